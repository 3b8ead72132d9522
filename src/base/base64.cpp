/*
 * Decodes Base64 in one of two ways: `strict` works on whole groups of four characters, `lenient`
 * on a running bit buffer that lets it skip characters anywhere. Both give nullopt at the first
 * character they reject, so partial output never gets out.
 */
#include "base/base64.h"

#include <cstdint>

namespace base {

namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=') {
        ++pad;
        v[j] = 0;
      } else {
        // Once padding has begun, only more "=" may follow within the group.
        if (pad > 0) return std::nullopt;
        v[j] = sextet(c);
        if (v[j] < 0) return std::nullopt;
      }
    }
    if (pad > 2 || (pad > 0 && i + 4 != text.size())) return std::nullopt;
    // Four 6-bit values make 24 bits. "TWE=" gives 19, 22, 4 and 0, so n is 0x4D6100; with one
    // "=", two bytes come out: "Ma".
    const std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                            (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

std::optional<std::string> lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=' || c == '\n' || c == '\r' || c == ' ') continue;
    const int value = sextet(c);
    if (value < 0) return std::nullopt;
    // At most 6 bits are left over before a character adds 6, so 24 bits are ample; the mask drops
    // bits already written.
    buffer = ((buffer << 6) | static_cast<std::uint32_t>(value)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text, Base64Rules rules) {
  return rules == Base64Rules::strict ? strict(text) : lenient(text);
}

}  // namespace base
