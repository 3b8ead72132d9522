#pragma once
// Number <-> text helpers. Locale-independent: std::to_chars / std::from_chars.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Decimal text of an integer.
std::string formatInt(std::int64_t value);
std::string formatUInt(std::uint64_t value);

// Shortest text that reads back as the same double ("1e+21", "1.5e-07" style
// as std::to_chars gives it); "nan", "inf", "-inf" for the special values.
std::string formatDoubleShortest(double value);

// The shortest round-trip digits in scientific notation, as std::to_chars
// gives them ("1.2345678901234568e+20", "1e-07"); "nan", "inf", "-inf".
std::string formatDoubleShortestScientific(double value);

// Fixed notation with `digits` digits after the point.
std::string formatDoubleFixed(double value, int digits);

// Parses a whole text as a decimal integer with an optional leading '+' or '-';
// nothing on any other character or on overflow.
std::optional<std::int64_t> parseInt64(std::string_view text);
std::optional<std::uint64_t> parseUInt64(std::string_view text);

// Parses a whole text as a decimal floating-point literal (no hex floats, no
// "inf"/"nan"); out-of-range magnitudes give infinity or (signed) zero rather
// than failing.
std::optional<double> parseDouble(std::string_view text);

// Lower-case hexadecimal of a byte string.
std::string toHex(std::string_view bytes);

// The bytes that pairs of hexadecimal digits (either case) stand for; nothing
// for an odd length or a character that is not a hexadecimal digit.
std::optional<std::string> fromHex(std::string_view digits);

// The decimal text of `value` with zeros after the sign up to `width` digits
// ("0950", "-05").
std::string formatIntPadded(std::int64_t value, std::size_t width);

}  // namespace base
