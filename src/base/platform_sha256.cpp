#include "base/platform_sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "base/numbers.h"

namespace base {

std::string sha256(std::string_view bytes) {
  // Fetched once: looking the algorithm up again for every digest costs as
  // much as hashing a short text.
  static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!kSha256 || EVP_Digest(bytes.data(), bytes.size(), digest, &length, kSha256, nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string sha256Hex(std::string_view bytes) { return toHex(sha256(bytes)); }

}  // namespace base
