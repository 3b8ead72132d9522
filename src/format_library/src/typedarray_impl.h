#pragma once
// Typed-array helpers shared by the parser and the canonical formatter.
// Library-internal.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelvox/model.h"
#include "pelvox/typedarray.h"

namespace pelvox::internal {

// The payload of an `array` token ("u8", "f32:2x3") as its kind and shape.
// Throws FormatError.
std::pair<TypedArrayKind, std::optional<std::vector<std::uint64_t>>> taParsePayload(std::string_view payload);

// True for the eleven kind tags, 40 (shape) and 70107 (validity mask).
bool taIsArrayTag(const Integer& tag);

// The text of element i: "null" when masked as missing, else the number.
std::string taElementText(const TypedArray& array, std::size_t i);
void taAppendElementText(std::string& out, const TypedArray& array, std::size_t i);

// The one-line form "^u8 [ 1, 2 ]" ("^u8 []" when empty).
std::string taInlineText(const UTagged& tagged);
// Appends the one-line form to `out` when it is at most `limit` code points
// wide; otherwise leaves `out` as it was and returns false. Stops as soon as
// the limit is passed, so a long array is never written out in full.
bool taAppendInline(std::string& out, const TypedArray& array, std::size_t limit);

// The block form: the header and " [", then the elements in groups (one row
// of the shape, or ten, per line) at indent + 2, then the indent and "]".
// The first line carries no indent of its own.
std::string taBlockText(const UTagged& tagged, std::size_t indent);
void taAppendBlock(std::string& out, const TypedArray& array, std::size_t indent);

// The shortest decimal text that stands for the element (width 2 or 4 bytes)
// or the binary64 (width 8), laid out as ECMAScript's Number::toString does:
// 100, 0.5, 1e+21, 1e-7; "nan", "inf", "-inf", "0", "-0".
std::string taFloatText(int width, double x);

// The exact decimal expansion of |x| (finite): digits D and a power of ten E
// with |x| = D × 10^E.
std::pair<std::string, std::int64_t> taExactDecimal(double x);
// D × 10^E rounded to n significant digits, ties to even, as "digits" "e" exponent.
std::string taRoundHalfEven(const std::string& digits, std::int64_t exponent, std::size_t n);

// IEEE 754 binary64 → binary16 pattern, round to nearest, ties to even; any
// NaN gives 7e00.
std::uint16_t taHalfBits(double x);
// binary16 pattern → binary64, exactly.
double taHalfToDouble(std::uint16_t bits);
// binary64 → binary32, round to nearest, ties to even; out of range gives an
// infinity of the same sign.
float taToFloat(double x);

// False when the element at `offset` of a float kind is a NaN other than the
// one allowed (positive, quiet, no payload); true otherwise.
bool canonicalFloatBits(const TypedArrayKind& kind, std::string_view bytes, std::size_t offset);

}  // namespace pelvox::internal
