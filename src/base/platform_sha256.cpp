#include "base/platform_sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "base/numbers.h"

namespace base {

std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string sha256Hex(std::string_view bytes) { return toHex(sha256(bytes)); }

}  // namespace base
