/*
 * Trims, case-maps and JSON-quotes UTF-8 text. Trimming decodes code points inward from both ends
 * and yields a view into the caller's bytes, which `trim` copies. Both case functions go through
 * `mapCase`, which flips bits in pure ASCII and hands other text to ICU.
 */
#include "base/text.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/errorcode.h>
#include <unicode/unistr.h>

#include "base/unicode.h"
#include "base/utf8.h"

namespace base {

bool isTrimmable(char32_t cp) { return cp == 0xFEFF || isWhiteSpace(cp); }

std::string_view trimView(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!isTrimmable(decodeUtf8(text, next))) break;
    start = next;
  }
  std::size_t end = text.size();
  // `end` stops at `start`, so text made only of white space gives an empty view.
  while (end > start) {
    // Step back to the start of the last code point.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 && end - begin < 4) --begin;
    // The decoded code point must finish exactly at `end`. For the bytes 61 C2 A0, `begin` steps
    // back from A0 to C2, U+00A0 is decoded up to `end`, and both bytes are dropped together.
    std::size_t probe = begin;
    const char32_t cp = decodeUtf8(text, probe);
    if (probe != end) begin = end - 1;  // malformed tail: treat the byte alone
    if (probe != end || !isTrimmable(cp)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::string trim(std::string_view text) { return std::string(trimView(text)); }

namespace {
// ASCII text maps byte by byte, as the full mapping maps it (no ASCII letter
// has a special case mapping in the root locale); other text goes to ICU.
template <typename Fn>
std::string mapCase(std::string_view text, char from, Fn fn) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out) {
      // Upper and lower case ASCII letters differ only in bit 0x20, so one flip serves both
      // directions: 0x61 becomes 0x41 and the reverse.
      if (c >= from && c <= from + 25) c = static_cast<char>(c ^ 0x20);
    }
    return out;
  }
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  fn(source);
  std::string out;
  source.toUTF8String(out);
  return out;
}
}  // namespace

std::string toUpperFull(std::string_view text) {
  return mapCase(text, 'a', [](icu::UnicodeString& s) { s.toUpper(icu::Locale::getRoot()); });
}

std::string toLowerFull(std::string_view text) {
  return mapCase(text, 'A', [](icu::UnicodeString& s) { s.toLower(icu::Locale::getRoot()); });
}

std::string jsonQuote(std::string_view text) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char ch : text) {
    // Unsigned, so the bytes of multi-byte characters (0x80 and up) do not count as below 0x20 and
    // are copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace base
