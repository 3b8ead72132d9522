/*
 * Converts integers and doubles to and from decimal text, and byte strings to and from
 * hexadecimal. The decimal formatters write into stack buffers with std::to_chars, and the parsers
 * accept a text only when std::from_chars consumes it to the end. Padded output builds on
 * formatUInt, and fixed notation falls back to the shortest form. The functions share no mutable
 * state and can be called in any order.
 */
#include "base/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace base {

std::string formatInt(std::int64_t value) {
  // The longest result, "-9223372036854775808", takes 20 characters, so the conversion cannot run
  // out of room. to_chars writes no terminator; res.ptr marks the end.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string formatUInt(std::uint64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string formatDoubleShortest(double value) {
  // to_chars may add a sign or payload to a NaN, so the special values get fixed spellings first.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string formatDoubleShortestScientific(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  return std::string(buf, res.ptr);
}

std::string formatDoubleFixed(double value, int digits) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The largest doubles have 309 integer digits; with sign and point, 201 decimals still fit. A
  // longer result falls back to the shortest form, which may be scientific.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
  if (res.ec != std::errc()) return formatDoubleShortest(value);
  return std::string(buf, res.ptr);
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
  // from_chars rejects a leading '+', so one is removed here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parseUInt64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  std::uint64_t value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parseDouble(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Checked before the range error, so "1e999x" fails instead of giving infinity. It also means
  // the code below sees only well-formed digits, point and exponent.
  if (res.ptr != text.data() + text.size()) return std::nullopt;
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value unset on range errors: decide by the decimal
    // magnitude, the position of the first significant digit plus the exponent.
    const bool negative = text.front() == '-';
    std::string_view digits = negative || text.front() == '+' ? text.substr(1) : text;
    const auto e = digits.find_first_of("eE");
    long long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view ex = digits.substr(e + 1);
      const bool exNegative = !ex.empty() && ex.front() == '-';
      if (!ex.empty() && (ex.front() == '-' || ex.front() == '+')) ex.remove_prefix(1);
      for (const char c : ex) {
        // The cap keeps a very long exponent from overflowing.
        exponent = std::min<long long>(exponent * 10 + (c - '0'), 1LL << 40);
      }
      if (exNegative) exponent = -exponent;
      digits = digits.substr(0, e);
    }
    const auto point = digits.find('.');
    const std::string_view intPart = digits.substr(0, point);
    const std::string_view fracPart = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    const auto firstInt = intPart.find_first_not_of('0');
    long long magnitude;
    if (firstInt != std::string_view::npos) {
      // "123e400" gives 400 + 3 = 403, so infinity; "0.001e-400" gives -400 - 2 = -402, so zero.
      magnitude = exponent + static_cast<long long>(intPart.size() - firstInt);
    } else {
      const auto firstFrac = fracPart.find_first_not_of('0');
      magnitude = firstFrac == std::string_view::npos ? -1 : exponent - static_cast<long long>(firstFrac);
    }
    // Range errors lie far from 1, so the sign of the magnitude is enough to decide. "-1e-400"
    // gives -0.0.
    const double result = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -result : result;
  }
  if (res.ec != std::errc()) return std::nullopt;
  return value;
}

std::string toHex(std::string_view bytes) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    // A plain char may be signed, and a byte such as 0xE9 would then give a negative table index.
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::optional<std::string> fromHex(std::string_view digits) {
  // An empty text passes and gives an empty string.
  if (digits.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = nibble(digits[i]);
    const int low = nibble(digits[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "4a" gives 4 * 16 + 10 = 74.
    out.push_back(static_cast<char>((high << 4) | low));
  }
  return out;
}

std::string formatIntPadded(std::int64_t value, std::size_t width) {
  const bool negative = value < 0;
  // Negating as unsigned also handles the minimum, whose magnitude 2^63 does not fit std::int64_t.
  // The width excludes the sign, and longer numbers are not cut.
  std::string digits = formatUInt(negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

}  // namespace base
