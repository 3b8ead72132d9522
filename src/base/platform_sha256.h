#pragma once
// SHA-256 of byte strings through the platform's libcrypto. Files, texts and
// picture bytes are hashed here; the format library's value digests use the
// library's own SHA-256 instead.
#include <string>
#include <string_view>

namespace base {

// The 32-byte digest.
std::string sha256(std::string_view bytes);

// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// Appends the digest's 64 hexadecimal digits to `out`. For callers that hash
// many short texts: the hashing state is made once per thread and reused.
void appendSha256Hex(std::string& out, std::string_view bytes);

}  // namespace base
