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

void appendSha256Hex(std::string& out, std::string_view bytes) {
  static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  // One hashing state per thread, reset for each text.
  struct Context {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
  };
  thread_local const Context state;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!kSha256 || !state.context || EVP_DigestInit_ex2(state.context, kSha256, nullptr) != 1 ||
      EVP_DigestUpdate(state.context, bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(state.context, digest, &length) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  // The digits gathered on the stack and appended at once: writing them
  // through the string one by one costs as much as the hashing state's
  // set-up.
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[2 * EVP_MAX_MD_SIZE];
  for (unsigned int i = 0; i < length; ++i) {
    digits[2 * i] = kHex[digest[i] >> 4];
    digits[2 * i + 1] = kHex[digest[i] & 15];
  }
  out.append(digits, 2 * std::size_t{length});
}

}  // namespace base
