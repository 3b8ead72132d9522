// Typed arrays: reading them from text, building and reading back their tagged
// form, element packing (binary16 and binary32 rounding) and the texts written.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/numbers.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "pelvox/typedarray.h"

namespace {

using namespace pelvox;

// A compact picture of a value tree: tags as tag(content), bytes in hex,
// sequences in brackets, integers in decimal.
std::string describe(const ValuePtr& v) {
  // Recurses into the content, so nested forms print in one line: a masked array comes out as
  // 70107([05, 64(010003)]). Types not handled below, such as texts and annotated values, give
  // "<other>", which no expected picture contains.
  if (const auto* t = as<UTagged>(v)) return t->tag().str() + "(" + describe(t->value()) + ")";
  if (const auto* b = as<UBytes>(v)) return base::toHex(b->bytes());
  if (const auto* i = as<UInt>(v)) return i->value().str();
  if (const auto* s = as<USeq>(v)) {
    std::string out = "[";
    for (std::size_t k = 0; k < s->size(); ++k) out += (k > 0 ? ", " : "") + describe(s->items()[k]);
    return out + "]";
  }
  return "<other>";
}

// Parses the text as the entry `x` of a block and returns that entry's value; a syntax error
// escapes as the parser's exception.
ValuePtr read(const std::string& arrayText) {
  const auto doc = parse("x " + arrayText);
  return as<UMap>(doc.body)->get("x");
}

// The element texts written back, through the formatter.
std::string written(const std::string& arrayText) { return formatValue(read(arrayText)); }

// Takes two digits at a time, so "0102" gives the bytes 1 and 2 and an empty text gives no bytes.
// A leftover single digit would be dropped, so the literals need an even length.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Together with the three helpers below, assembles tagged trees directly, bypassing both the
// parser and `buildTypedArray`. That lets the tests hold forms the text cannot express, such as a
// mask inside a mask.
ValuePtr tagged(std::uint64_t tag, ValuePtr content) { return mk<UTagged>(tag, std::move(content)); }
ValuePtr bytesValue(std::string_view hexText) { return mk<UBytes>(hex(hexText)); }
ValuePtr seq(std::vector<ValuePtr> items) { return mk<USeq>(std::move(items)); }
ValuePtr integer(std::int64_t v) { return mk<UInt>(v); }

// The value must be a tagged one, since the cast result is dereferenced unchecked. The closing
// text stands for success and lets a test state that a form is accepted.
std::string readBackMessage(const ValuePtr& v) {
  try {
    readTypedArray(*as<UTagged>(v));
  } catch (const FormatError& e) {
    return e.message();
  }
  return "<read back>";
}

TEST(TypedArray, ReadingTextGivesTheTaggedForm) {
  struct Case {
    std::string text;
    // In the notation of `describe`: tag numbers in decimal, bytes in hex.
    std::string value;
    std::string writtenBack;  // empty: not checked
  };
  // Elements are packed high byte first, so 256 as i16 is 0100. A null is stored as zero bytes,
  // and its bit in the mask is clear; bits count from the lowest, so `1, null, 3` has the mask 05
  // (binary 101). The mask wraps the shape, and the shape wraps the bytes. Floats are written back
  // with the fewest digits that read back to the same bits, which is why 65504 returns as 65500.
  // 16777217 is 2^24 + 1, a tie that binary32 rounds to the even 16777216.
  const std::vector<Case> cases = {
      {"^u8 [1, 2, 255]", "64(0102ff)", "^u8 [ 1, 2, 255 ]"},
      {"^i16 [-1, 256]", "73(ffff0100)", "^i16 [ -1, 256 ]"},
      {"^u8:2x2 [1, 2, 3, 4]", "40([[2, 2], 64(01020304)])", "^u8:2x2 [ 1, 2, 3, 4 ]"},
      {"^u8 [1, null, 3]", "70107([05, 64(010003)])", "^u8 [ 1, null, 3 ]"},
      {"^u8 [null, null]", "70107([00, 64(0000)])", "^u8 [ null, null ]"},
      {"^u8 []", "64()", "^u8 []"},
      {"^u8:0x5 []", "40([[0, 5], 64()])", "^u8:0x5 []"},
      {"^u8:2x2 [1, null, 3, 4]", "70107([0d, 40([[2, 2], 64(01000304)])])", "^u8:2x2 [ 1, null, 3, 4 ]"},
      {"^f16 [1.5, nan, -inf]", "80(3e007e00fc00)", "^f16 [ 1.5, nan, -inf ]"},
      {"^f16 [0.1]", "80(2e66)", "^f16 [ 0.1 ]"},
      {"^f16 [65504]", "80(7bff)", "^f16 [ 65500 ]"},
      {"^f16 [65520]", "80(7c00)", "^f16 [ inf ]"},
      {"^f16 [70000]", "80(7c00)", "^f16 [ inf ]"},
      {"^f16 [-0]", "80(8000)", "^f16 [ -0 ]"},
      {"^f32 [3.14159274]", "81(40490fdb)", "^f32 [ 3.1415927 ]"},
      {"^f32 [16777217]", "81(4b800000)", "^f32 [ 16777216 ]"},
      {"^f32 [1e39, -1e39, nan]", "81(7f800000ff8000007fc00000)", "^f32 [ inf, -inf, nan ]"},
      {"^f64 [1e400]", "82(7ff0000000000000)", "^f64 [ inf ]"},
      {"^u64 [18446744073709551615, 0]", "67(ffffffffffffffff0000000000000000)",
       "^u64 [ 18446744073709551615, 0 ]"},
      {"^i64 [-9223372036854775808, -0]", "75(80000000000000000000000000000000)",
       "^i64 [ -9223372036854775808, 0 ]"},
      {"^i32 [-2147483648, 2147483647]", "74(800000007fffffff)", "^i32 [ -2147483648, 2147483647 ]"},
      // Line breaks and comments between elements; the comments are dropped.
      {"^u8 [\n  1 -- one\n  -- between\n  2,\n]", "64(0102)", "^u8 [ 1, 2 ]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ValuePtr v = read(c.text);
    EXPECT_EQ(describe(v), c.value);
    // The reader enforces one encoding per value, so this shows that what the parser builds is
    // already in the form the reader accepts.
    EXPECT_NO_THROW(readTypedArray(*as<UTagged>(v)));
    if (!c.writtenBack.empty()) {
      EXPECT_EQ(formatValue(v), c.writtenBack);
    }
  }
}

TEST(TypedArray, CommentsInsideTheBracketsAttachToNothing) {
  // The comment stands after an element and right before the entry `y`, so if it leaked out of the
  // brackets it would land on `y` (entry 1) or among the block's trailing comments. Both are
  // checked to be empty.
  const auto doc = parse("x ^u8 [1 -- one\n]\ny 2");
  const auto* map = as<UMap>(doc.body);
  EXPECT_TRUE(map->entries()[1].comments().empty());
  EXPECT_TRUE(map->trailingComments().empty());
}

TEST(TypedArray, MalformedTextFailsAtTheOffendingToken) {
  struct Case {
    std::string text;  // after "x "
    std::string message;
    // Both count from 1 and include the "x " put in front. In `x ^u8 [256]` the header starts at
    // column 3 and the element at column 8.
    std::int64_t line, column;
  };
  // The position tells what is at fault. A bad element is reported at the element itself; a bad
  // type name, a bad shape, a wrong count and an unclosed bracket at the header, column 3; a
  // missing "[" at whatever stands in its place, be it a comma, a comment or the line break. Text
  // ending right after an element lacks a separator, reported at the end, while text ending after
  // a comma is an unclosed bracket. 9223372036854775807x2 multiplies to 18446744073709551614,
  // which must appear in full, not wrapped into a negative number.
  const std::vector<Case> cases = {
      {"^u8 [256]", "256 does not fit ^u8", 1, 8},
      {"^i8 [-129]", "-129 does not fit ^i8", 1, 8},
      {"^i8 [127, 128]", "128 does not fit ^i8", 1, 13},
      {"^u16 [-1]", "-1 does not fit ^u16", 1, 9},
      {"^u64 [18446744073709551616]", "18446744073709551616 does not fit ^u64", 1, 9},
      {"^u8 [1.0]", "1.0 is not an integer, and ^u8 holds integers", 1, 8},
      {"^u8 [1e2]", "1e2 is not an integer, and ^u8 holds integers", 1, 8},
      {"^f32 [1.5f]", "1.5f carries an f marker inside ^f32, whose type is the marker", 1, 9},
      {"^u8 [nan]", "not an element of ^u8", 1, 8},
      {"^i16 [1, -inf]", "not an element of ^i16", 1, 12},
      {"^u8 [1, -inf]", "not an element of ^u8", 1, 11},  // "-inf" before "]" is a word
      {"^u8 [true]", "expected a number or null inside ^u8", 1, 8},
      {"^u8 [\"1\"]", "expected a number or null inside ^u8", 1, 8},
      {"^u8 [[1]]", "expected a number or null inside ^u8", 1, 8},
      {"^u8 [1 2]", "a separator is required between items", 1, 10},
      {"^u8 [1, 2,", "unclosed '['", 1, 3},
      {"^u8 [\n1,\n", "unclosed '['", 1, 3},
      {"^u8 [1, 2", "a separator is required between items", 1, 12},
      {"^u8:6 [1, 2, 3, 4, 5, 6]",
       "a shape has at least two dimensions; a one-dimensional array's shape is its length, so leave it out", 1, 3},
      {"^u8: [1]",
       "a shape has at least two dimensions; a one-dimensional array's shape is its length, so leave it out", 1, 3},
      {"^u8:2x02 [1, 2, 3, 4]", "\"02\" is not an extent; a shape is extents joined by x, as 2x3", 1, 3},
      {"^u8:2x [1, 2]", "\"\" is not an extent; a shape is extents joined by x, as 2x3", 1, 3},
      {"^u8:2x-1 [1, 2]", "\"-1\" is not an extent; a shape is extents joined by x, as 2x3", 1, 3},
      {"^u12 [1]", "^u12 is not an element type; one of u8 u16 u32 u64 i8 i16 i32 i64 f16 f32 f64", 1, 3},
      {"^U8 [1]", "^U8 is not an element type; one of u8 u16 u32 u64 i8 i16 i32 i64 f16 f32 f64", 1, 3},
      {"^u12:2x2 [1]", "^u12 is not an element type; one of u8 u16 u32 u64 i8 i16 i32 i64 f16 f32 f64", 1, 3},
      {"^u8:2x3 [1, 2, 3, 4, 5]", "shape 2x3 holds 6 elements but 5 were written", 1, 3},
      {"^u8:9223372036854775807x2 [1]", "shape 9223372036854775807x2 holds 18446744073709551614 elements but 1 were written",
       1, 3},
      {"^u8:99999999999999999999x2 []",
       "\"99999999999999999999\" is too large for an extent; an extent is at most 9223372036854775807", 1, 3},
      {"^u8\n[1]", "^u8 must be followed by [ elements ]", 1, 6},
      {"^u8:2x2, [1, 2, 3, 4]", "^u8:2x2 must be followed by [ elements ]", 1, 10},
      {"^u8 -- c\n[1]", "^u8 must be followed by [ elements ]", 1, 7},
      {"^u8 1", "^u8 must be followed by [ elements ]", 1, 7},
  };
  // Read into values, and only checked: both fail alike.
  const std::vector<void (*)(const std::string&)> readers = {
      [](const std::string& text) { (void)parse(text); },
      [](const std::string& text) { checkParses(text); },
  };
  for (const auto& read : readers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      try {
        // `read` is the loop's function here and hides the helper of that name. Its argument gets
        // the same "x " prefix that the expected columns count.
        read("x " + c.text);
        // Records the failure without leaving the test, so the remaining cases still run.
        ADD_FAILURE() << "parsed";
      } catch (const PelvoxException& e) {
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.line(), c.line);
        EXPECT_EQ(e.column(), c.column);
      }
    }
  }
}

TEST(TypedArray, ErrorsOnLaterLinesCarryTheirLine) {
  try {
    parse("a 1\nx ^u8 [\n  1,\n  300\n]");
    FAIL();
  } catch (const PelvoxException& e) {
    // `toString` puts line and column before the message. The 300 stands on the fourth line after
    // two spaces, hence 4:3.
    EXPECT_EQ(e.toString(), "4:3: 300 does not fit ^u8");
  }
}

TEST(TypedArray, RfcExampleOfAShapedArray) {
  // RFC 8746 Figure 1: a 2x3 array of uint16, row-major, big-endian.
  const ValuePtr v = read("^u16:2x3 [2, 4, 8, 4, 16, 256]");
  // Six elements of two bytes each, high byte first: 2 becomes 0002 and 256 becomes 0100. The
  // extents stay ordinary integers beside the bytes.
  EXPECT_EQ(describe(v), "40([[2, 3], 65(000200040008000400100100)])");
  const TypedArray array = readTypedArray(*as<UTagged>(v));
  EXPECT_EQ(array.header(), "^u16:2x3");
  // Counts elements, not bytes: 12 bytes at 2 per element.
  EXPECT_EQ(array.count, 6u);
  // RFC 8746 Figure 2: tag 40 over a plain array is not this format's form.
  const ValuePtr plain = tagged(40, seq({seq({integer(2), integer(3)}),
                                         seq({integer(2), integer(4), integer(8), integer(4), integer(16), integer(256)})}));
  EXPECT_EQ(readBackMessage(plain), "tag 40 holds [ [ extents ], typed array ]");
  // The formatter refuses the value too; it does not fall back on some other way of writing tag
  // 40.
  EXPECT_THROW(formatValue(plain), FormatError);
}

TEST(TypedArray, ReadingBackRefusesEveryOtherForm) {
  // The common tail of the messages for tags that RFC 8746 assigns but this format does not take.
  // Tags outside that group, such as 1000, get the shorter "is not a typed array".
  const std::string refusal = " typed array, which this format refuses: one encoding per value";
  struct Case {
    ValuePtr value;
    std::string message;
  };
  // A valid array of the two elements 1 and 2. Used as the inner part of several cases, it leaves
  // the wrapper around it as the thing that is wrong.
  const ValuePtr u8 = tagged(64, bytesValue("0102"));
  // Masks are checked bit by bit against the elements. Over two elements, 01 marks element 1 as
  // missing, so its byte 02 must have been zero; 05 sets bit 2, which belongs to no element; 03
  // marks both present and is therefore redundant, as is an empty mask over an empty array. A mask
  // inside tag 40 is refused because the mask belongs outside the shape. An extent of 2^63 is one
  // past the largest allowed. For NaN, a set sign bit (ffc00000) counts as a payload too.
  const std::vector<Case> cases = {
      {tagged(68, bytesValue("01")), "tag 68 is a uint8 clamped" + refusal},
      {tagged(69, bytesValue("0100")), "tag 69 is a little-endian" + refusal},
      {tagged(79, bytesValue("00")), "tag 79 is a little-endian" + refusal},
      {tagged(86, bytesValue("00")), "tag 86 is a little-endian" + refusal},
      {tagged(76, bytesValue("00")), "tag 76 is a reserved by RFC 8746" + refusal},
      {tagged(83, bytesValue("00")), "tag 83 is a binary128" + refusal},
      {tagged(87, bytesValue("00")), "tag 87 is a binary128" + refusal},
      {tagged(1040, seq({seq({integer(1), integer(2)}), u8})), "tag 1040 is a column-major" + refusal},
      {tagged(1000, bytesValue("00")), "tag 1000 is not a typed array"},
      {tagged(70107, seq({bytesValue("01"), tagged(68, bytesValue("00"))})), "tag 68 is not a typed array"},
      {tagged(64, mk<UText>("x")), "a typed array's content is a byte string"},
      {tagged(65, bytesValue("0102030405")), "5 bytes is not a whole number of u16 elements (2 bytes each)"},
      {tagged(81, bytesValue("7fc00001")), "element 0 is a NaN with a payload; the text has one NaN, so the bytes have one"},
      {tagged(81, bytesValue("00000000ffc00000")),
       "element 1 is a NaN with a payload; the text has one NaN, so the bytes have one"},
      {tagged(80, bytesValue("7e01")), "element 0 is a NaN with a payload; the text has one NaN, so the bytes have one"},
      {tagged(82, bytesValue("7ff8000000000001")),
       "element 0 is a NaN with a payload; the text has one NaN, so the bytes have one"},
      // Validity masks.
      {tagged(70107, seq({bytesValue("01")})), "a validity mask is [ bitmap, typed array ], once"},
      {tagged(70107, seq({mk<UText>("x"), u8})), "a validity mask is [ bitmap, typed array ], once"},
      {tagged(70107, seq({bytesValue("01"), tagged(70107, seq({bytesValue("01"), u8}))})),
       "a validity mask is [ bitmap, typed array ], once"},
      {tagged(70107, seq({bytesValue("0100"), u8})), "the validity mask has 2 bytes for 2 elements; 1 are needed"},
      {tagged(70107, seq({bytesValue("01"), tagged(64, bytesValue("0102"))})),
       "element 1 is masked as missing but holds non-zero bits; missing positions are zero"},
      {tagged(70107, seq({bytesValue("05"), tagged(64, bytesValue("0100"))})),
       "the validity mask's padding bits are not zero"},
      {tagged(70107, seq({bytesValue("03"), u8})),
       "a validity mask with every position present is not canonical; drop it"},
      {tagged(70107, seq({bytesValue(""), tagged(64, bytesValue(""))})),
       "a validity mask with every position present is not canonical; drop it"},
      // Shapes.
      {tagged(40, seq({seq({integer(1), integer(2)}), tagged(70107, seq({bytesValue("01"), u8}))})),
       "tag 40 holds [ [ extents ], typed array ]"},
      {tagged(40, seq({seq({integer(2)}), u8})),
       "a shape has at least two extents; a one-dimensional array carries none"},
      {tagged(40, seq({seq({integer(-1), integer(2)}), u8})), "an extent is a non-negative integer"},
      {tagged(40, seq({seq({mk<UText>("1"), integer(2)}), u8})), "an extent is a non-negative integer"},
      {tagged(40, seq({seq({mk<UInt>(Integer(1) << 63), integer(0)}), tagged(64, bytesValue(""))})),
       "an extent is a non-negative integer"},
      {tagged(40, seq({seq({integer(2), integer(2)}), u8})), "shape 2x2 holds 4 elements but the array has 2"},
  };
  for (const auto& c : cases) {
    // Labels the case by its expected message, as the value itself has no short text.
    SCOPED_TRACE(c.message);
    EXPECT_EQ(readBackMessage(c.value), c.message);
  }
  // Infinities are not NaNs.
  EXPECT_EQ(readBackMessage(tagged(81, bytesValue("7f800000ff800000"))), "<read back>");
}

TEST(TypedArray, FormattingAMalformedTypedArrayFailsAndWritesNothing) {
  // One byte cannot hold a two-byte u16 element. The faulty entry follows a good one, so the
  // failure comes after formatting has had something valid to work on.
  const auto doc = PelvoxDocument{std::nullopt,
                                  mk<UMap>(std::vector<MapEntry>{{"a", integer(1)}, {"b", tagged(65, bytesValue("01"))}})};
  try {
    formatDocument(doc);
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_EQ(e.message(), "1 bytes is not a whole number of u16 elements (2 bytes each)");
  }
  // A long one, in an unordered block and in a sequence, fails the same way.
  const ValuePtr longBad = tagged(65, mk<UBytes>(Bytes(101, '\x01')));
  // 101 is odd, so the length is again no multiple of two. The closing `false` is what makes this
  // block unordered.
  for (const ValuePtr& holder : std::vector<ValuePtr>{mk<UMap>(std::vector<MapEntry>{{"b", longBad}, {"a", integer(1)}}, std::vector<std::string>{}, false),
                                 seq({integer(1), longBad})}) {
    try {
      formatValue(holder);
      // Does not end the test, so the sequence is still tried if the block wrongly formats.
      ADD_FAILURE() << "formatted";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.message(), "101 bytes is not a whole number of u16 elements (2 bytes each)");
    }
  }
}

TEST(TypedArray, ReadBackFormKeepsKindShapeMaskAndCount) {
  const TypedArray array = readTypedArray(*as<UTagged>(read("^i16:2x2 [1, null, -3, 4]")));
  EXPECT_EQ(array.kind.name, "i16");
  // Stops here if the shape is absent, because the next line dereferences it; the mask below is
  // guarded the same way.
  ASSERT_TRUE(array.shape.has_value());
  EXPECT_EQ(*array.shape, (std::vector<std::uint64_t>{2, 2}));
  ASSERT_TRUE(array.mask.has_value());
  // 0d is binary 1101: positions 0, 2 and 3 are present, and the clear bit is the null at position
  // 1.
  EXPECT_EQ(base::toHex(*array.mask), "0d");
  // The null keeps its two bytes as zeros, so element k starts at byte 2k whether or not others
  // are missing. -3 is fffd in two's complement.
  EXPECT_EQ(base::toHex(array.bytes), "00010000fffd0004");
  // Missing elements count as well, which keeps the count equal to the product of the extents.
  EXPECT_EQ(array.count, 4u);
  EXPECT_FALSE(array.present(1));
  EXPECT_TRUE(array.present(2));
}

TEST(TypedArray, KindLookups) {
  // Eight integer kinds, signed and unsigned in four widths, and three float kinds.
  EXPECT_EQ(typedArrayKinds().size(), 11u);
  EXPECT_EQ(typedArrayKindByName("f16")->tag, 80u);
  EXPECT_FALSE(typedArrayKindByName("U8").has_value());
  EXPECT_FALSE(typedArrayKindByName("").has_value());
  EXPECT_EQ(typedArrayKindByTag(75)->name, "i64");
  // Tag 68 is the clamped uint8 that the reader refuses, so it has no kind although it lies
  // between tags that do.
  EXPECT_FALSE(typedArrayKindByTag(68).has_value());
  // A tag too wide for 64 bits gives an empty result instead of being cut down to a smaller
  // number. The negative one below would hit u8 if its sign were lost.
  EXPECT_FALSE(typedArrayKindByTag(Integer(1) << 70).has_value());
  EXPECT_FALSE(typedArrayKindByTag(-64).has_value());
}

TEST(TypedArray, PackingElements) {
  // Dereferences the lookup without a check, so the name has to be one of the known kinds.
  const auto kind = [](const char* name) { return *typedArrayKindByName(name); };
  // Goes from text straight to the bytes of one element, without parser or array around it, so
  // rounding is tested by itself.
  const auto packed = [&](const char* name, std::string_view text) {
    return base::toHex(packTypedArrayElement(kind(name), text));
  };
  // binary16: rounding to nearest, ties to even, at the edges of the range.
  EXPECT_EQ(packed("f16", "65504"), "7bff");
  // 65504 is the largest finite binary16 value, and the next step would be 65536, with 65520
  // halfway. Anything below the halfway point goes down to 65504; the tie itself rounds to the
  // even neighbour, which is out of range and becomes infinity.
  EXPECT_EQ(packed("f16", "65519.99"), "7bff");
  EXPECT_EQ(packed("f16", "65520"), "7c00");
  EXPECT_EQ(packed("f16", "-65520"), "fc00");
  EXPECT_EQ(packed("f16", "5.960464477539063e-8"), "0001");    // smallest subnormal, 2^-24
  EXPECT_EQ(packed("f16", "2.9802322387695312e-8"), "0000");   // 2^-25: a tie, to even (zero)
  EXPECT_EQ(packed("f16", "2.98023224e-8"), "0001");           // just above the tie
  EXPECT_EQ(packed("f16", "8.940696716308594e-8"), "0002");    // 1.5 × 2^-24: a tie, to even (2)
  EXPECT_EQ(packed("f16", "6.10053539276123046875e-5"), "0400");    // 1023.5 × 2^-24 carries into the normals
  // The step above 1 in binary16 is 2^-10, or 0.0009765625, so this is exactly the next value
  // after 3c00. The two cases below lie halfway between steps and go to the even pattern, once
  // down and once up.
  EXPECT_EQ(packed("f16", "1.0009765625"), "3c01");
  EXPECT_EQ(packed("f16", "1.00048828125"), "3c00");           // tie between 1 and 1 + 2^-10, to even
  EXPECT_EQ(packed("f16", "1.00146484375"), "3c02");           // tie, to even (up)
  EXPECT_EQ(packed("f16", "nan"), "7e00");
  EXPECT_EQ(packed("f16", "-0"), "8000");
  // Far below half the smallest subnormal, so it becomes zero without an error, just as too large
  // a number becomes infinity.
  EXPECT_EQ(packed("f16", "1e-30"), "0000");
  // binary32 and binary64.
  EXPECT_EQ(packed("f32", "3.4028235e38"), "7f7fffff");
  EXPECT_EQ(packed("f32", "3.40282356e38"), "7f7fffff");     // below the halfway point to 2^128
  // The halfway point between the largest finite binary32 value and 2^128 is about 3.40282357e38
  // cut just below that figure (3.402823567...e38), so this text lies slightly above it and
  // overflows, while the one before lies below.
  EXPECT_EQ(packed("f32", "3.40282357e38"), "7f800000");
  EXPECT_EQ(packed("f32", "nan"), "7fc00000");
  EXPECT_EQ(packed("f64", "nan"), "7ff8000000000000");
  EXPECT_EQ(packed("f64", "-inf"), "fff0000000000000");
  EXPECT_EQ(packed("f64", "1e-400"), "0000000000000000");
  // Integers.
  EXPECT_EQ(packed("u8", "-0"), "00");
  EXPECT_EQ(packed("i8", "-128"), "80");
  EXPECT_EQ(packed("u16", "65535"), "ffff");
  EXPECT_EQ(packed("i32", "-1"), "ffffffff");
  // Leading zeros are accepted and do not count towards the size: the value is 2^32 - 1, the
  // largest u32.
  EXPECT_EQ(packed("u32", "0004294967295"), "ffffffff");
  const auto message = [&](const char* name, std::string_view text) {
    try {
      packTypedArrayElement(kind(name), text);
    } catch (const FormatError& e) {
      return e.message();
    }
    return std::string("<packed>");
  };
  EXPECT_EQ(message("u8", "abc"), "abc is not an integer");
  // The message quotes the text as given, so for an empty one it begins with the space.
  EXPECT_EQ(message("u8", ""), " is not an integer");
  EXPECT_EQ(message("f32", "abc"), "abc is not a number");
  // Infinity is spelled `inf`; the long name is not taken as a number.
  EXPECT_EQ(message("f32", "Infinity"), "Infinity is not a number");
  EXPECT_EQ(message("i64", "9223372036854775808"), "9223372036854775808 does not fit ^i64");
  EXPECT_EQ(message("i64", "-9223372036854775809"), "-9223372036854775809 does not fit ^i64");
  // Thirty digits exceed any 64-bit type, yet the text is recognised as an integer and refused for
  // its range, not for its form.
  EXPECT_EQ(message("u8", "123456789012345678901234567890"), "123456789012345678901234567890 does not fit ^u8");
}

TEST(TypedArray, BuildingChecksShapeAndMissingIndices) {
  const auto u8 = *typedArrayKindByName("u8");
  try {
    // Two bytes with a count of 2 agree with each other, so the shape, which asks for 6 elements,
    // is the one thing wrong.
    buildTypedArray(u8, std::vector<std::uint64_t>{2, 3}, hex("0102"), 2, {});
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_EQ(e.message(), "shape 2x3 holds 6 elements but 2 were written");
  }
  // A missing index past the end would set a bit outside the mask.
  EXPECT_THROW(buildTypedArray(u8, std::nullopt, hex("0000"), 2, {2}), FormatError);
  // Eleven elements need two mask bytes. Clearing bits 0 and 3 turns ff into f6; the second byte
  // covers elements 8 to 10, and with 8 missing it is 06, its five padding bits staying zero. The
  // bytes at 0, 3 and 8 are zero, as missing positions have to be, and the 9 belongs to element
  // 10, which is present.
  const auto built = buildTypedArray(u8, std::nullopt, hex("0000000000000000000009"), 11, {0, 3, 8});
  EXPECT_EQ(describe(built), "70107([f606, 64(0000000000000000000009)])");
  EXPECT_NO_THROW(readTypedArray(*built));
}

TEST(TypedArray, FloatElementTexts) {
  // Plain digits are used from 0.000001 up to below 1e21, and exponents beyond on either side,
  // with an explicit plus sign for large ones. The list is too wide for one line, hence the block
  // form.
  EXPECT_EQ(written("^f64 [100, 1e21, 1e-7, 0.000001, -0, 0.5, 1.5e300, 123456789012345680000]"),
            "^f64 [\n  100, 1e+21, 1e-7, 0.000001, -0, 0.5, 1.5e+300, 123456789012345680000\n]");
  // The stored value is 2^-24, and one digit is enough to read it back, because its neighbours are
  // 0 and about 1.2e-7.
  EXPECT_EQ(written("^f16 [5.960464477539063e-8]"), "^f16 [ 6e-8 ]");
  EXPECT_EQ(written("^f16 [0.333]"), "^f16 [ 0.333 ]");
  EXPECT_EQ(written("^f16 [-2.5, 1024, 0.00006103515625]"), "^f16 [ -2.5, 1024, 0.00006104 ]");
  // 1e-45 is stored as the smallest binary32 subnormal, about 1.4e-45, and the single digit 1
  // still rounds to it.
  EXPECT_EQ(written("^f32 [0.1, 1e-45, 3.4028235e38]"), "^f32 [ 0.1, 1e-45, 3.4028235e+38 ]");
  EXPECT_EQ(written("^f32 [1.17549435e-38]"), "^f32 [ 1.1754944e-38 ]");
}

TEST(TypedArray, BlockFormGroupsByTheLastExtentOrByTen) {
  std::string elements;
  // Joins 1 to 25 with commas. Without a shape, the block form below breaks them into rows of ten,
  // leaving five for the last row.
  for (int i = 1; i <= 25; ++i) elements += (i > 1 ? ", " : "") + base::formatInt(i);
  EXPECT_EQ(formatDocument(parse("x ^u8 [" + elements + "]")),
            "x ^u8 [\n"
            "  1, 2, 3, 4, 5, 6, 7, 8, 9, 10\n"
            "  11, 12, 13, 14, 15, 16, 17, 18, 19, 20\n"
            "  21, 22, 23, 24, 25\n"
            "]\n");
  // Here the last extent, 4, sets the row length. The null takes a place in its row like a number,
  // and the nested entry indents the rows by one more level.
  EXPECT_EQ(formatDocument(parse("m {\n  y ^i16:3x4 [100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, null]\n}")),
            "m {\n"
            "  y ^i16:3x4 [\n"
            "    100, 200, 300, 400\n"
            "    500, 600, 700, 800\n"
            "    900, 1000, 1100, null\n"
            "  ]\n"
            "}\n");
  // A header wider than the budget with no elements still reads back.
  const std::string wide = "x ^u8:0x9223372036854775807x9223372036854775807x9223372036854775807 []";
  // The zero extent makes the element count 0, so empty brackets match the shape, even though the
  // product of the other extents alone would not fit 64 bits.
  const std::string text = formatDocument(parse(wide));
  EXPECT_EQ(text, "x ^u8:0x9223372036854775807x9223372036854775807x9223372036854775807 [\n]\n");
  // Formatting the parsed output again must change nothing, so the broken bracket pair has to
  // parse back to the same shape.
  EXPECT_EQ(formatDocument(parse(text)), text);
}

TEST(TypedArray, InlineFormKeepsToTheBudget) {
  // 18 one-digit elements: "^u8 [ " + 18 digits + 17 ", " + " ]" = 6 + 18 + 34 + 2 = 60 > 56.
  std::string fits = "^u8 [ 1";
  // Sixteen more elements after the first make 17: 6 + 17 + 16 × 2 + 2 = 57 characters, one over
  // the budget of 56.
  for (int i = 0; i < 16; ++i) fits += ", 1";
  fits += " ]";  // 17 elements: 57 wide
  EXPECT_EQ(fits.size(), 57u);
  // Being one character too wide, the array must come out in another form than the single line.
  EXPECT_NE(written(fits), fits);
  std::string exact = "^u8 [ 100";
  // The first element has three digits this time: 6 + 3 + 15 × 3 + 2 = 56, exactly the budget,
  // which still counts as fitting.
  for (int i = 0; i < 15; ++i) exact += ", 1";
  exact += " ]";
  EXPECT_EQ(exact.size(), 56u);
  EXPECT_EQ(written(exact), exact);
}

TEST(TypedArray, NestedDeepTypedArrayIsNotCountedByItsContent) {
  // A null plus a shape gives the deepest tagged form there is: a mask around a shape around the
  // bytes, each with its own tag and sequence.
  ValuePtr v = read("^u8:1x1 [null]");
  // Adds 1023 sequences around the array. The depth of 1024 asserted next therefore leaves exactly
  // one level for the array, whatever its tagged form nests inside.
  for (int i = 1; i < 1024; ++i) v = seq({v});
  EXPECT_EQ(valueDepth(v), 1024);
  const std::string text = formatValue(v);
  // Searches for the array's text and leaves the layout of the many brackets around it open.
  EXPECT_NE(text.find("^u8:1x1 [ null ]"), std::string::npos);
}

}  // namespace
