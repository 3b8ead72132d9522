/*
 * Moves typed numeric arrays between their text, `^kind:shape [ elements ]`, and a tree of tagged
 * values. On the way in, the parser's `typedArray` packs elements into big-endian bytes and hands
 * them to `buildTypedArray`, which wraps the typed bytes in a shape tag and then in a mask tag,
 * each only when needed. On the way out, `readTypedArray` peels the tags in the reverse order,
 * refuses content that is not canonical, and yields the `TypedArray` that the inline and block
 * writers print from. Float texts are chosen to be the shortest that pack back to the same bits at
 * the element's width.
 */
#include "pelvox/typedarray.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/numbers.h"
#include "parser_impl.h"
#include "typedarray_impl.h"

namespace pelvox {

namespace {

constexpr std::uint64_t kShapeTag = 40;
constexpr std::uint64_t kMaskTag = 70107;
// Extents are held as unsigned 64-bit numbers but capped at 2^63 - 1, both when read from values
// and when parsed from text.
constexpr std::uint64_t kMaxExtent = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The columns are name, tag, element size in bytes, float, signed. The size drives offsets, shifts
// and range limits below, so a new row with another size also needs the `switch` statements on
// `kind.size` extended.
const std::vector<TypedArrayKind> kKinds = {
    {"u8", 64, 1, false, false},  {"u16", 65, 2, false, false}, {"u32", 66, 4, false, false},
    {"u64", 67, 8, false, false}, {"i8", 72, 1, false, true},   {"i16", 73, 2, false, true},
    {"i32", 74, 4, false, true},  {"i64", 75, 8, false, true},  {"f16", 80, 2, true, true},
    {"f32", 81, 4, true, true},   {"f64", 82, 8, true, true},
};

// The word for an RFC 8746 typed-array tag this format refuses, or null.
const char* refusedArrayTag(const Integer& tag) {
  // The tag can be of any size, so it is bounded before it is narrowed to 32 bits; otherwise a
  // huge tag could be mistaken for a small one. The bound only has to lie above 1040, the largest
  // tag tested.
  if (tag < 0 || tag > 2000) return nullptr;
  const auto t = tag.convert_to<std::uint32_t>();
  if (t == 68) return "uint8 clamped";
  if ((t >= 69 && t <= 71) || (t >= 77 && t <= 79) || (t >= 84 && t <= 86)) return "little-endian";
  if (t == 76) return "reserved by RFC 8746";
  if (t == 83 || t == 87) return "binary128";
  if (t == 1040) return "column-major";
  return nullptr;
}

std::string integerText(const Integer& value) {
  if (value >= std::numeric_limits<std::int64_t>::min() && value <= std::numeric_limits<std::int64_t>::max()) {
    return base::formatInt(value.convert_to<std::int64_t>());
  }
  return value.str();
}

std::string joinExtents(const std::vector<std::uint64_t>& shape) {
  std::string out;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) out.push_back('x');
    out += base::formatUInt(shape[i]);
  }
  return out;
}

// The product is taken in unbounded integers because a 64-bit one could wrap:
// 4294967296x4294967296 would come out as 0 and match an empty array. An extent of zero makes the
// product 0.
Integer extentProduct(const std::vector<std::uint64_t>& shape) {
  Integer product = 1;
  for (const auto extent : shape) product *= extent;
  return product;
}

// The caller guarantees that `offset + size` lies within `bytes` and that `size` is at most 8. The
// cast to unsigned char keeps a byte such as 0xFF from being sign-extended over the bytes already
// read. Bytes 01 02 give 258.
std::uint64_t readBigEndian(std::string_view bytes, std::size_t offset, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// Writes the low `size` bytes of `value`, highest first; bits above them are dropped. The loop
// tests before it decrements, so the unsigned index ends at 0 without wrapping.
void appendBigEndian(Bytes& out, std::uint64_t value, std::size_t size) {
  for (std::size_t i = size; i-- > 0;) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An optional minus sign and one or more decimal digits.
bool decimalInteger(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// An optional minus sign, digits with an optional fraction (at least one digit
// in all), and an optional exponent.
bool decimalNumber(std::string_view text) {
  // Digits before and after the point count together, so "5." and ".5" pass while "." and "-"
  // fail. Exponent digits are required once an `e` is seen, so "1e" fails, and the final
  // comparison rejects trailing characters.
  std::size_t p = 0;
  const std::size_t n = text.size();
  if (p < n && text[p] == '-') ++p;
  std::size_t digits = 0;
  while (p < n && isDigit(text[p])) ++p, ++digits;
  if (p < n && text[p] == '.') {
    ++p;
    while (p < n && isDigit(text[p])) ++p, ++digits;
  }
  if (digits == 0) return false;
  if (p < n && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    if (p < n && (text[p] == '+' || text[p] == '-')) ++p;
    if (p >= n || !isDigit(text[p])) return false;
    while (p < n && isDigit(text[p])) ++p;
  }
  return p == n;
}

std::string kindSuffix(const TypedArrayKind& kind) { return "^" + std::string(kind.name); }

// The extents of a tag-40 content, checked.
std::vector<std::uint64_t> readExtents(const USeq& extents) {
  if (extents.size() < 2) throw FormatError("a shape has at least two extents; a one-dimensional array carries none");
  std::vector<std::uint64_t> shape;
  shape.reserve(extents.size());
  for (const auto& item : extents.items()) {
    const auto* extent = as<UInt>(item);
    // The comparison is made on the unbounded integer, before the conversion to 64 bits. Zero is a
    // valid extent.
    if (extent == nullptr || extent->value() < 0 || extent->value() > kMaxExtent) {
      throw FormatError("an extent is a non-negative integer");
    }
    shape.push_back(extent->value().convert_to<std::uint64_t>());
  }
  return shape;
}

}  // namespace

const std::vector<TypedArrayKind>& typedArrayKinds() { return kKinds; }

std::optional<TypedArrayKind> typedArrayKindByName(std::string_view name) {
  for (const auto& kind : kKinds) {
    if (kind.name == name) return kind;
  }
  return std::nullopt;
}

std::optional<TypedArrayKind> typedArrayKindByTag(const Integer& tag) {
  // The bound keeps the conversion below from narrowing a tag that does not fit, which could then
  // match a row of the table by accident.
  if (tag < 0 || tag > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  const auto t = tag.convert_to<std::uint64_t>();
  for (const auto& kind : kKinds) {
    if (kind.tag == t) return kind;
  }
  return std::nullopt;
}

// Turns one element's text into exactly `kind.size` big-endian bytes or throws. Floats go through
// binary64 and are then narrowed; integers are parsed as a sign and a 64-bit magnitude, so that
// both 2^64 - 1 for u64 and -2^63 for i64 can be represented on the way.
Bytes packTypedArrayElement(const TypedArrayKind& kind, std::string_view text) {
  const std::string written(text);
  Bytes out;
  out.reserve(kind.size);
  if (kind.isFloat) {
    double x;
    if (text == "nan") {
      x = std::numeric_limits<double>::quiet_NaN();
    } else if (text == "inf") {
      x = std::numeric_limits<double>::infinity();
    } else if (text == "-inf") {
      x = -std::numeric_limits<double>::infinity();
    } else {
      std::optional<double> parsed;
      // The grammar is checked first, so spellings the number parser might know but this format
      // does not have are refused here.
      if (decimalNumber(text)) parsed = base::parseDouble(text);
      if (!parsed) throw FormatError(written + " is not a number");
      x = *parsed;
    }
    // Each width writes a single NaN pattern, the same one `canonicalFloatBits` accepts; any other
    // would be refused on reading. A finite number too large for f16 or f32 becomes infinity
    // instead of failing: 70000 as f16 is stored as 7C 00.
    switch (kind.size) {
      case 2: appendBigEndian(out, std::isnan(x) ? 0x7e00 : internal::taHalfBits(x), 2); break;
      case 4:
        appendBigEndian(out, std::isnan(x) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(internal::taToFloat(x)), 4);
        break;
      default: appendBigEndian(out, std::isnan(x) ? 0x7ff8000000000000ull : std::bit_cast<std::uint64_t>(x), 8);
    }
    return out;
  }
  // Tested before the digits so that the message can name the kind. It refuses by spelling, not by
  // value: "1.0" and "1e3" are not accepted as integers.
  if (text.find_first_of(".eE") != std::string_view::npos) {
    throw FormatError(written + " is not an integer, and " + kindSuffix(kind) + " holds integers");
  }
  if (!decimalInteger(text)) throw FormatError(written + " is not an integer");
  const bool negative = text.front() == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  // For a text of zeros the search finds nothing, and the minimum turns that into removing the
  // whole text. `digits` is then empty and the magnitude stays 0.
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  std::uint64_t magnitude = 0;
  const auto doesNotFit = [&] { return FormatError(written + " does not fit " + kindSuffix(kind)); };
  if (!digits.empty()) {
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // The text holds digits only by now, so a failure here means the magnitude is above 2^64 - 1.
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) throw doesNotFit();
  }
  const unsigned bits = static_cast<unsigned>(8 * kind.size);
  // Largest magnitude allowed on each side.
  const std::uint64_t unsignedMax = bits == 64 ? ~0ull : (1ull << bits) - 1;
  // For i8 the limits are 127 and 128, for u8 they are 255 and 0. "-0" therefore packs as 0 even
  // in an unsigned kind, because its magnitude does not exceed 0.
  const std::uint64_t positiveMax = kind.isSigned ? (1ull << (bits - 1)) - 1 : unsignedMax;
  const std::uint64_t negativeMax = kind.isSigned ? 1ull << (bits - 1) : 0;
  if (negative ? magnitude > negativeMax : magnitude > positiveMax) throw doesNotFit();
  // Two's complement: a negative value is stored as itself plus 2^bits.
  std::uint64_t stored = negative ? (~magnitude + 1) : magnitude;
  // At 64 bits no mask is needed, and shifting by 64 would be undefined. For i16, -1 starts as 64
  // one bits, is cut to 0xFFFF and is written as FF FF.
  if (bits < 64) stored &= (1ull << bits) - 1;
  appendBigEndian(out, stored, kind.size);
  return out;
}

// Nests from the inside out: typed bytes, then [ extents, typed array ], then [ bitmap, array ].
// `bytes` must hold `count` elements, with zero bytes at the positions in `missing`; neither is
// checked here, but `readTypedArray` refuses non-zero bits at a masked position.
Ref<const UTagged> buildTypedArray(const TypedArrayKind& kind,
                                               const std::optional<std::vector<std::uint64_t>>& shape, Bytes bytes,
                                               std::size_t count, const std::vector<std::size_t>& missing) {
  if (shape) {
    const Integer product = extentProduct(*shape);
    if (product != count) {
      throw FormatError("shape " + joinExtents(*shape) + " holds " + integerText(product) + " elements but " +
                        base::formatUInt(count) + " were written");
    }
  }
  // The indices are checked before the bitmap is touched, since the loop that clears bits uses
  // them as offsets without a further test.
  for (const auto index : missing) {
    if (index >= count) {
      throw FormatError("missing element " + base::formatUInt(index) + " is beyond the " + base::formatUInt(count) +
                        " elements");
    }
  }
  Ref<const UTagged> value = mk<UTagged>(kind.tag, mk<UBytes>(std::move(bytes)));
  if (shape) {
    std::vector<ValuePtr> extents;
    extents.reserve(shape->size());
    for (const auto extent : *shape) extents.push_back(mk<UInt>(Integer(extent)));
    value = mk<UTagged>(kShapeTag, mk<USeq>(std::vector<ValuePtr>{mk<USeq>(std::move(extents)), value}));
  }
  if (!missing.empty()) {
    // Bits are set only for positions below `count`, so the padding bits of the last byte stay
    // zero as the reader demands. Clearing is idempotent, so a repeated index does no harm. With
    // 10 elements and element 3 missing the bitmap is F7 03.
    Bytes bitmap((count + 7) / 8, '\0');
    for (std::size_t i = 0; i < count; ++i) bitmap[i / 8] = static_cast<char>(bitmap[i / 8] | (1 << (i % 8)));
    for (const auto index : missing) {
      bitmap[index / 8] = static_cast<char>(bitmap[index / 8] & ~(1 << (index % 8)));
    }
    value = mk<UTagged>(kMaskTag, mk<USeq>(std::vector<ValuePtr>{mk<UBytes>(std::move(bitmap)), value}));
  }
  return value;
}

std::string TypedArray::header() const {
  std::string out = "^";
  out += kind.name;
  if (shape) {
    out += ':';
    out += joinExtents(*shape);
  }
  return out;
}

// Bit i % 8 of byte i / 8, lowest bit first, is 1 for a present element. The mask is indexed
// without a bounds check, so its length must already match the count, which `readTypedArray`
// verifies before its first call.
bool TypedArray::present(std::size_t i) const {
  if (!mask) return true;
  return (static_cast<unsigned char>((*mask)[i / 8]) >> (i % 8)) & 1;
}

// Peels an optional mask, then an optional shape, then the typed bytes, moving `current` inward at
// each step. The checks that need the element count wait until the bytes have been measured.
TypedArray readTypedArray(const UTagged& tagged) {
  // Only the outermost tag gets this specific message; a refused tag under a mask or a shape fails
  // the more general checks below.
  if (const char* word = refusedArrayTag(tagged.tag())) {
    throw FormatError("tag " + integerText(tagged.tag()) + " is a " + word +
                      " typed array, which this format refuses: one encoding per value");
  }
  TypedArray array;
  const UTagged* current = &tagged;
  if (current->tag() == kMaskTag) {
    const auto* content = as<USeq>(current->value());
    const UBytes* bitmap = nullptr;
    const UTagged* inner = nullptr;
    if (content != nullptr && content->size() == 2) {
      bitmap = as<UBytes>(content->items()[0]);
      inner = as<UTagged>(content->items()[1]);
    }
    // Requiring the inner tag to differ from the mask tag rules out a mask within a mask. A mask
    // inside a shape is caught further down, where the shape's content must carry an element
    // type's own tag.
    if (bitmap == nullptr || inner == nullptr || inner->tag() == kMaskTag) {
      throw FormatError("a validity mask is [ bitmap, typed array ], once");
    }
    array.mask = bitmap->bytes();
    current = inner;
  }
  if (current->tag() == kShapeTag) {
    const auto* content = as<USeq>(current->value());
    const USeq* extents = nullptr;
    const UTagged* inner = nullptr;
    if (content != nullptr && content->size() == 2) {
      extents = as<USeq>(content->items()[0]);
      inner = as<UTagged>(content->items()[1]);
    }
    if (extents == nullptr || inner == nullptr || !typedArrayKindByTag(inner->tag())) {
      throw FormatError("tag 40 holds [ [ extents ], typed array ]");
    }
    array.shape = readExtents(*extents);
    current = inner;
  }
  const auto kind = typedArrayKindByTag(current->tag());
  if (!kind) throw FormatError("tag " + integerText(current->tag()) + " is not a typed array");
  array.kind = *kind;
  const auto* content = as<UBytes>(current->value());
  if (content == nullptr) throw FormatError("a typed array's content is a byte string");
  const Bytes& bytes = content->bytes();
  // Empty content passes and gives a count of 0.
  if (bytes.size() % kind->size != 0) {
    throw FormatError(base::formatUInt(bytes.size()) + " bytes is not a whole number of " + std::string(kind->name) +
                      " elements (" + base::formatUInt(kind->size) + " bytes each)");
  }
  array.count = bytes.size() / kind->size;
  // The text form has just one `nan`, so another NaN pattern would be lost when printed and read
  // again. For f16, 7E 00 passes while 7E 01 and FE 00 do not.
  if (kind->isFloat) {
    for (std::size_t i = 0; i < array.count; ++i) {
      if (!internal::canonicalFloatBits(*kind, bytes, i * kind->size)) {
        throw FormatError("element " + base::formatUInt(i) +
                          " is a NaN with a payload; the text has one NaN, so the bytes have one");
      }
    }
  }
  if (array.shape) {
    // An unbounded product is compared with the real count, so extents that multiply past 64 bits
    // are reported and cannot match by wrapping.
    const Integer product = extentProduct(*array.shape);
    if (product != array.count) {
      throw FormatError("shape " + joinExtents(*array.shape) + " holds " + integerText(product) +
                        " elements but the array has " + base::formatUInt(array.count));
    }
  }
  if (array.mask) {
    const Bytes& mask = *array.mask;
    const std::size_t needed = (array.count + 7) / 8;
    // This must come before the loop below, because `present` indexes the mask without checking.
    // Ten elements need (10 + 7) / 8 = 2 bytes.
    if (mask.size() != needed) {
      throw FormatError("the validity mask has " + base::formatUInt(mask.size()) + " bytes for " +
                        base::formatUInt(array.count) + " elements; " + base::formatUInt(needed) + " are needed");
    }
    bool anyMissing = false;
    for (std::size_t i = 0; i < array.count; ++i) {
      if (array.present(i)) continue;
      anyMissing = true;
      const auto element = std::string_view(bytes).substr(i * kind->size, kind->size);
      // The test is on raw bits, so a masked float holding negative zero is refused too. It leaves
      // one encoding for a missing element.
      if (element.find_first_not_of('\0') != std::string_view::npos) {
        throw FormatError("element " + base::formatUInt(i) +
                          " is masked as missing but holds non-zero bits; missing positions are zero");
      }
    }
    // The last byte exists here, since a count that is not a multiple of 8 needs at least one mask
    // byte. With 10 elements it uses bits 0 and 1, so shifting right by 2 must leave 0.
    if (array.count % 8 != 0) {
      const auto last = static_cast<unsigned char>(mask.back());
      if ((last >> (array.count % 8)) != 0) throw FormatError("the validity mask's padding bits are not zero");
    }
    // An empty array with a mask also ends here, as the loop found nothing missing.
    // `buildTypedArray` keeps the same rule by writing no mask when nothing is missing.
    if (!anyMissing) throw FormatError("a validity mask with every position present is not canonical; drop it");
  }
  array.bytes = bytes;
  return array;
}

namespace internal {

// Splits the text after the caret: "f32:2x3" gives the f32 kind and the extents 2 and 3, while
// "f32" gives no shape.
std::pair<TypedArrayKind, std::optional<std::vector<std::uint64_t>>> taParsePayload(std::string_view payload) {
  const auto colon = payload.find(':');
  const std::string_view name = payload.substr(0, colon);
  const auto kind = typedArrayKindByName(name);
  if (!kind) {
    throw FormatError("^" + std::string(name) +
                      " is not an element type; one of u8 u16 u32 u64 i8 i16 i32 i64 f16 f32 f64");
  }
  if (colon == std::string_view::npos) return {*kind, std::nullopt};
  std::vector<std::string_view> parts;
  std::string_view rest = payload.substr(colon + 1);
  // Each pass takes the text up to the next `x`. A trailing or doubled `x` leaves an empty part,
  // which is refused below.
  while (true) {
    const auto x = rest.find('x');
    parts.push_back(rest.substr(0, x));
    if (x == std::string_view::npos) break;
    rest.remove_prefix(x + 1);
  }
  if (parts.size() < 2) {
    throw FormatError(
        "a shape has at least two dimensions; a one-dimensional array's shape is its length, so leave it out");
  }
  std::vector<std::uint64_t> shape;
  shape.reserve(parts.size());
  for (const auto part : parts) {
    // Leading zeros are refused so that an extent has one spelling: "0" is accepted, "03" is not.
    const bool wellFormed = !part.empty() && std::all_of(part.begin(), part.end(), isDigit) &&
                            (part.size() == 1 || part.front() != '0');
    if (!wellFormed) {
      throw FormatError("\"" + std::string(part) + "\" is not an extent; a shape is extents joined by x, as 2x3");
    }
    const auto value = base::parseUInt64(part);
    if (!value || *value > kMaxExtent) {
      throw FormatError("\"" + std::string(part) + "\" is too large for an extent; an extent is at most " +
                        base::formatUInt(kMaxExtent));
    }
    shape.push_back(*value);
  }
  return {*kind, std::move(shape)};
}

// Looks at the tag alone; a value that passes can still be refused by `readTypedArray` for its
// content.
bool taIsArrayTag(const Integer& tag) {
  return tag == kShapeTag || tag == kMaskTag || typedArrayKindByTag(tag).has_value();
}

// ---- binary16 / binary32 conversions -------------------------------------

std::uint16_t taHalfBits(double x) {
  // Works on the bits of the binary64 and rounds to nearest, ties to even. The sign moves from bit
  // 63 to bit 15 and is kept in each result except NaN, which becomes the one pattern 0x7E00.
  const auto b = std::bit_cast<std::uint64_t>(x);
  const auto sign = static_cast<std::uint16_t>((b >> 48) & 0x8000);
  const int exponent = static_cast<int>((b >> 52) & 0x7FF);
  const std::uint64_t fraction = b & ((1ull << 52) - 1);
  if (exponent == 0x7FF) return fraction != 0 ? 0x7E00 : static_cast<std::uint16_t>(sign | 0x7C00);
  if (exponent == 0 && fraction == 0) return sign;
  // Changes the exponent bias from 1023 to 15, so 1.0 gets 15. From 31 up the magnitude is at
  // least 65536 and becomes infinity; from 0 down the result is subnormal or zero.
  int halfExponent = exponent - 1023 + 15;
  if (halfExponent >= 31) return static_cast<std::uint16_t>(sign | 0x7C00);
  if (halfExponent >= 1) {
    // Normal result: keep the top ten fraction bits, round on the other 42.
    std::uint64_t m = fraction >> 42;
    const std::uint64_t rest = fraction & ((1ull << 42) - 1);
    const std::uint64_t half = 1ull << 41;
    // A tie goes to the even neighbour: 1 + 2^-11 has m = 0 and stays 1, while 1 + 3 * 2^-11 has m
    // = 1 and goes up to 2.
    if (rest > half || (rest == half && (m & 1) != 0)) ++m;
    // Rounding carried out of the ten fraction bits, so the exponent goes up by one and may
    // overflow. 65520 has m = 1023 and an exact tie, which carries the exponent from 30 to 31 and
    // gives infinity.
    if (m == 1024) {
      m = 0;
      ++halfExponent;
      if (halfExponent >= 31) return static_cast<std::uint16_t>(sign | 0x7C00);
    }
    return static_cast<std::uint16_t>(sign | (halfExponent << 10) | m);
  }
  // Subnormal result: shift the 53-bit significand right.
  const std::uint64_t significand = fraction | (exponent != 0 ? 1ull << 52 : 0);
  // The value is significand * 2^(exponent - 1075) and the result counts units of 2^-24, which
  // leaves a right shift of 1051 - exponent. For 2^-24 the exponent is 999, the shift 52 and m =
  // 1.
  const int shift = 1051 - exponent;
  // Such a value is far below half a unit and rounds to zero with its sign; a shift of 64 or more
  // would also be undefined.
  if (shift >= 64) return sign;
  std::uint64_t m = significand >> shift;
  const std::uint64_t rest = significand & ((1ull << shift) - 1);
  const std::uint64_t half = 1ull << (shift - 1);
  if (rest > half || (rest == half && (m & 1) != 0)) ++m;
  // A carry into bit 10 is the smallest normal number, which this pattern already is.
  return static_cast<std::uint16_t>(sign | m);
}

double taHalfToDouble(std::uint16_t bits) {
  const double sign = (bits & 0x8000) != 0 ? -1.0 : 1.0;
  const int exponent = (bits >> 10) & 0x1F;
  const int fraction = bits & 0x3FF;
  // Subnormals have no implicit leading one and count units of 2^-24, so 0x0001 is 2^-24.
  // Multiplying by the sign keeps negative zero.
  if (exponent == 0) return sign * std::ldexp(static_cast<double>(fraction), -24);
  if (exponent == 31) return fraction == 0 ? sign * std::numeric_limits<double>::infinity()
                                           : std::numeric_limits<double>::quiet_NaN();
  return sign * std::ldexp(1.0 + fraction / 1024.0, exponent - 15);
}

// A cast of a double beyond the range of float is undefined, so overflow is decided by comparison
// first. The halfway point itself goes to infinity, because the largest binary32 has an odd
// significand and ties go to even.
float taToFloat(double x) {
  // Halfway between the largest binary32 and 2^128: from here on, round to infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
  if (x >= kOverflow) return std::numeric_limits<float>::infinity();
  if (x <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}

// True for a number or an infinity, and for a NaN only when it is the pattern
// `packTypedArrayElement` writes. The sign bit counts in that comparison, so a negative NaN fails.
bool canonicalFloatBits(const TypedArrayKind& kind, std::string_view bytes, std::size_t offset) {
  const std::uint64_t bits = readBigEndian(bytes, offset, kind.size);
  switch (kind.size) {
    case 2: return !((bits & 0x7C00) == 0x7C00 && (bits & 0x3FF) != 0) || bits == 0x7E00;
    case 4: return !((bits & 0x7F800000) == 0x7F800000 && (bits & 0x7FFFFF) != 0) || bits == 0x7FC00000;
    default:
      return !((bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (bits & 0xFFFFFFFFFFFFFull) != 0) ||
             bits == 0x7FF8000000000000ull;
  }
}

// ---- float texts -----------------------------------------------------------

std::pair<std::string, std::int64_t> taExactDecimal(double x) {
  // Returns digits and a power of ten whose product is exactly |x|; the caller restores the sign.
  // `x` must be finite, since an exponent field of all ones is not treated specially.
  const auto b = std::bit_cast<std::uint64_t>(std::fabs(x));
  const int exponentField = static_cast<int>(b >> 52);
  std::uint64_t significand = b & ((1ull << 52) - 1);
  int e = -1074;
  if (exponentField != 0) {
    significand |= 1ull << 52;
    e = exponentField - 1075;
  }
  // Zero has to leave before the loop below, which strips trailing zero bits and would never meet
  // a one bit.
  if (significand == 0) return {"0", 0};
  while ((significand & 1) == 0) {
    significand >>= 1;
    ++e;
  }
  // Since 2^-k = 5^k * 10^-k, multiplying by a power of five gives the exact decimal digits. 0.375
  // is 3 * 2^-3, so the digits are 3 * 125 = 375 with exponent -3.
  if (e < 0) {
    Integer digits = boost::multiprecision::pow(Integer(5), static_cast<unsigned>(-e));
    digits *= significand;
    return {digits.str(), e};
  }
  Integer digits = Integer(significand) << e;
  return {digits.str(), 0};
}

// Keeps `n` digits, at least one, and raises the exponent by the number dropped. "375" with
// exponent -3 and n = 2 is a tie after an odd 7, so it becomes "38e-2". A text already short
// enough is returned exact.
std::string taRoundHalfEven(const std::string& digits, std::int64_t exponent, std::size_t n) {
  if (digits.size() <= n) return digits + "e" + base::formatInt(exponent);
  std::string kept = digits.substr(0, n);
  exponent += static_cast<std::int64_t>(digits.size() - n);
  const char next = digits[n];
  bool up = next > '5';
  if (next == '5') {
    // A 5 is a tie only if nothing but zeros follows it; a later non-zero digit means more than
    // half, so it rounds up regardless of parity.
    const bool beyond = digits.find_first_not_of('0', n + 1) != std::string::npos;
    up = beyond || ((kept.back() - '0') % 2 != 0);
  }
  if (up) {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0) {
      // 99…9 became 100…0: one digit more, so drop the last and raise the exponent.
      kept.insert(kept.begin(), '1');
      kept.pop_back();
      ++exponent;
    } else {
      ++kept[i - 1];
    }
  }
  return kept + "e" + base::formatInt(exponent);
}

namespace {

// The shortest binary64 text in the layout of ECMAScript's Number::toString.
std::string ecmaNumberText(double x) {
  // Takes the shortest round-trip digits from `to_chars` and lays them out again. The caller has
  // dealt with zero, NaN and infinities, so there is a first digit and an `e` to find.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  std::string digits;
  for (const char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exponentText = text.substr(e + 1);
  if (!exponentText.empty() && exponentText.front() == '+') exponentText.remove_prefix(1);
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
  const int k = static_cast<int>(digits.size());
  // The value is 0.digits * 10^n, with k digits. 1500 has k = 2, n = 4 and gets two zeros; 1.5 has
  // n = 1 and is split by a point; 0.0015 has n = -2 and gets two zeros after "0."; 1e21 has n =
  // 22 and keeps its exponent.
  const int n = exponent + 1;
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(n));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(n - 1 >= 0 ? '+' : '-');
    out += base::formatInt(std::abs(n - 1));
  }
  return out;
}

// Compares the stored bits rather than the numbers, so zero and negative zero differ. A width
// other than 2 is treated as binary32.
bool sameElement(int width, double a, double b) {
  if (width == 2) return taHalfBits(a) == taHalfBits(b);
  return std::bit_cast<std::uint32_t>(taToFloat(a)) == std::bit_cast<std::uint32_t>(taToFloat(b));
}

}  // namespace

// For the narrow widths it tries one digit, then two and so on, until a text packs to the same
// element. The f32 nearest 0.1 is not exactly 0.1 as a double, but "1e-1" already yields its bits,
// so it prints as 0.1 without the extra digits a binary64 text would show.
std::string taFloatText(int width, double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (x == 0) return std::signbit(x) ? "-0" : "0";
  if (width == 2 || width == 4) {
    // Rounding starts from the exact decimal expansion each time, so no candidate inherits the
    // rounding of the one before.
    const auto [digits, exponent] = taExactDecimal(x);
    for (std::size_t n = 1; n <= 17; ++n) {
      std::string candidate = taRoundHalfEven(digits, exponent, n);
      if (x < 0) candidate.insert(candidate.begin(), '-');
      const double y = base::parseDouble(candidate).value_or(x);
      if (sameElement(width, y, x)) {
        // `x` becomes the double closest to the short text, so the layout step prints those few
        // digits.
        x = y;
        break;
      }
    }
  }
  return ecmaNumberText(x);
}

// ---- element texts, inline and block forms -------------------------------

void taAppendElementText(std::string& out, const TypedArray& array, std::size_t i) {
  if (!array.present(i)) {
    out += "null";
    return;
  }
  const TypedArrayKind& kind = array.kind;
  const std::uint64_t bits = readBigEndian(array.bytes, i * kind.size, kind.size);
  char buf[32];
  if (kind.isFloat) {
    double value;
    switch (kind.size) {
      case 2: value = taHalfToDouble(static_cast<std::uint16_t>(bits)); break;
      case 4: value = std::bit_cast<float>(static_cast<std::uint32_t>(bits)); break;
      default: value = std::bit_cast<double>(bits);
    }
    out += taFloatText(static_cast<int>(kind.size), value);
    return;
  }
  std::to_chars_result res;
  if (kind.isSigned) {
    // The shift moves the element's sign bit to bit 63, and the arithmetic shift back copies it
    // downward. An i8 byte FE is shifted by 56 each way and gives -2; for i64 the shift is 0.
    const unsigned shift = static_cast<unsigned>(64 - 8 * kind.size);
    // Sign-extend from the element's width.
    const auto value = static_cast<std::int64_t>(bits << shift) >> shift;
    res = std::to_chars(buf, buf + sizeof buf, value);
  } else {
    res = std::to_chars(buf, buf + sizeof buf, bits);
  }
  out.append(buf, res.ptr);
}

std::string taElementText(const TypedArray& array, std::size_t i) {
  std::string out;
  taAppendElementText(out, array, i);
  return out;
}

// Appends the one-line form if it takes at most `limit` bytes; otherwise it puts `out` back to its
// old length and returns false, so the caller can write another form.
bool taAppendInline(std::string& out, const TypedArray& array, std::size_t limit) {
  // Every text here is ASCII, so bytes are code points.
  const std::size_t start = out.size();
  // Written as a difference because `start + limit` would overflow for the unlimited case that
  // `taInlineText` passes.
  const auto tooWide = [&] { return out.size() - start > limit; };
  out += array.header();
  if (array.count == 0) {
    out += " []";
  } else {
    out += " [ ";
    // Stops at the first element that passes the limit, so a huge array is not formatted in full
    // only to be discarded.
    for (std::size_t i = 0; i < array.count && !tooWide(); ++i) {
      if (i > 0) out += ", ";
      taAppendElementText(out, array, i);
    }
    out += " ]";
  }
  if (tooWide()) {
    out.resize(start);
    return false;
  }
  return true;
}

std::string taInlineText(const UTagged& tagged) {
  std::string out;
  taAppendInline(out, readTypedArray(tagged), std::numeric_limits<std::size_t>::max());
  return out;
}

void taAppendBlock(std::string& out, const TypedArray& array, std::size_t indent) {
  std::uint64_t group = 10;
  // One row per run of the last dimension, so a 2x3 array prints two rows of three. The lower
  // bound of 1 keeps the modulo below from dividing by zero when the last extent is 0.
  if (array.shape) group = std::max<std::uint64_t>(array.shape->back(), 1);
  out += array.header();
  out += " [";
  for (std::size_t i = 0; i < array.count; ++i) {
    // A newline takes the place of the comma between rows. The header gets no indentation here;
    // only the rows and the closing bracket do.
    if (i % group == 0) {
      out.push_back('\n');
      out.append(indent + 2, ' ');
    } else {
      out += ", ";
    }
    taAppendElementText(out, array, i);
  }
  out.push_back('\n');
  out.append(indent, ' ');
  out.push_back(']');
}

std::string taBlockText(const UTagged& tagged, std::size_t indent) {
  std::string out;
  taAppendBlock(out, readTypedArray(tagged), indent);
  return out;
}

// ---- the parser's entry ----------------------------------------------------

// Under `CheckOnly` the array is still built, so that it fails exactly as a
// read that keeps it; it is dropped at once.
template <class Policy>
typename BasicParser<Policy>::Value BasicParser<Policy>::typedArray(const Token& arrayToken) {
  const std::string payload(arrayToken.text());
  std::pair<TypedArrayKind, std::optional<std::vector<std::uint64_t>>> parsed;
  // A `FormatError` from the payload has no place in the source text, so it is reported at the
  // array's own token.
  try {
    parsed = taParsePayload(payload);
  } catch (const FormatError& e) {
    errorAt(arrayToken, e.message());
  }
  const TypedArrayKind& kind = parsed.first;
  const std::string kindName = "^" + std::string(kind.name);
  if (current().type != TokenType::leftBracket) error("^" + payload + " must be followed by [ elements ]");
  next();
  Bytes bytes;
  std::size_t count = 0;
  std::vector<std::size_t> missing;
  while (true) {
    while (isSeparator()) next();  // comments inside the brackets are not kept
    const Token& t = current();
    if (t.type == TokenType::rightBracket) {
      next();
      break;
    }
    if (t.type == TokenType::eof) errorAt(arrayToken, "unclosed '['");
    switch (t.type) {
      case TokenType::number: {
        const std::string_view text = t.text();
        if (text.back() == 'f') {
          error(std::string(text) + " carries an f marker inside " + kindName + ", whose type is the marker");
        }
        try {
          bytes += packTypedArrayElement(kind, text);
        } catch (const FormatError& e) {
          error(e.message());
        }
        break;
      }
      case TokenType::nullLiteral:
        // The missing element still takes its full width in zero bytes, so element i stays at i *
        // size and the masked position holds the zeros `readTypedArray` requires. `count` includes
        // it, as the shape does.
        missing.push_back(count);
        bytes.append(kind.size, '\0');
        break;
      case TokenType::nan:
      case TokenType::inf:
      case TokenType::negativeInf: {
        if (!kind.isFloat) error("not an element of " + kindName);
        const char* text = t.type == TokenType::nan ? "nan" : t.type == TokenType::inf ? "inf" : "-inf";
        bytes += packTypedArrayElement(kind, text);
        break;
      }
      case TokenType::word:
        // "-inf" right before "]" (or another closer) lexes as a word; inside
        // the brackets it can only mean minus infinity.
        if (t.text() == "-inf") {
          if (!kind.isFloat) error("not an element of " + kindName);
          bytes += packTypedArrayElement(kind, "-inf");
          break;
        }
        error("expected a number or null inside " + kindName);
      default: error("expected a number or null inside " + kindName);
    }
    ++count;
    next();
    const auto after = current().type;
    // The closing bracket is accepted here as well, so the last element needs no separator after
    // it.
    if (after != TokenType::separator && after != TokenType::comment && after != TokenType::rightBracket) {
      error("a separator is required between items");
    }
  }
  try {
    // The shape can only be compared with the count once the elements have been read, so a
    // mismatch is reported at the array's token rather than at an element.
    ValuePtr array = buildTypedArray(kind, parsed.second, std::move(bytes), count, missing);
    if constexpr (kBuilds) {
      return array;
    } else {
      return {};
    }
  } catch (const FormatError& e) {
    errorAt(arrayToken, e.message());
  }
}

// The template's body lives in this source file, so both policies are instantiated explicitly; a
// further policy would need its own line here to link.
template BasicParser<BuildValues>::Value BasicParser<BuildValues>::typedArray(const Token&);
template BasicParser<CheckOnly>::Value BasicParser<CheckOnly>::typedArray(const Token&);

}  // namespace internal

}  // namespace pelvox
