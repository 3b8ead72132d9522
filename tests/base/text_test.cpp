#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/numbers.h"
#include "base/platform_sha256.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace {

TEST(Utf8, DecodesAndReplacesMalformedBytes) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80\xFF\xE2\x82";
  std::vector<char32_t> cps;
  for (char32_t cp : base::CodePoints(text)) cps.push_back(cp);
  EXPECT_EQ(cps, (std::vector<char32_t>{U'a', U'\u00E9', U'\U0001F600', 0xFFFD, 0xFFFD, 0xFFFD}));
  EXPECT_FALSE(base::isValidUtf8(text));
  EXPECT_TRUE(base::isValidUtf8("a\xC3\xA9\xEF\xBF\xBD"));
  EXPECT_FALSE(base::isValidUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(base::isValidUtf8("\xC0\xAF"));      // overlong
  EXPECT_EQ(base::encodeUtf8(0xD800), "\xEF\xBF\xBD");
}

// Runs of ASCII are checked several bytes at a time; a sequence anywhere
// after such a run, and one cut off by the end, is still seen.
TEST(Utf8, ValidityAfterRunsOfAscii) {
  for (std::size_t before = 0; before <= 17; ++before) {
    for (std::size_t after : {0u, 1u, 9u}) {
      SCOPED_TRACE(std::to_string(before) + " before, " + std::to_string(after) + " after");
      const std::string a(before, 'a');
      const std::string b(after, 'b');
      EXPECT_TRUE(base::isValidUtf8(a + "\xC3\xA9" + b));
      EXPECT_TRUE(base::isValidUtf8(a + "\xF0\x9F\x98\x80" + b));
      EXPECT_FALSE(base::isValidUtf8(a + "\xC0\xAF" + b));
      EXPECT_FALSE(base::isValidUtf8(a + "\xFF" + b));
      EXPECT_FALSE(base::isValidUtf8(a + "\xE2\x82"));
    }
  }
}

TEST(Utf8, Utf16LengthOrderAndCut) {
  EXPECT_EQ(base::utf16Length("a\U0001F600\u00E9"), 4u);
  EXPECT_EQ(base::codePointCount("a\U0001F600\u00E9"), 3u);
  // U+1F600 is a surrogate pair in UTF-16 and sorts before U+FF5E there,
  // although it is the larger code point.
  EXPECT_LT(base::compareUtf16("\U0001F600", "\uFF5E"), 0);
  EXPECT_GT(std::string("\U0001F600"), std::string("\uFF5E"));
  EXPECT_LT(base::compareUtf16("ab", "abc"), 0);
  EXPECT_EQ(base::compareUtf16("abc", "abc"), 0);
  EXPECT_EQ(base::cutUtf16("a\U0001F600b", 2), "a");
  EXPECT_EQ(base::cutUtf16("a\U0001F600b", 3), "a\U0001F600");
}

TEST(Unicode, Categories) {
  EXPECT_TRUE(base::isLetter(U'\u00E9'));
  EXPECT_TRUE(base::isNumber(U'\u0663'));
  EXPECT_TRUE(base::isMark(U'\u0301'));
  EXPECT_FALSE(base::isLetterNumberOrMark(U'\u20AC'));
  EXPECT_TRUE(base::isEcmaWhiteSpace(U'\u00A0'));
  EXPECT_TRUE(base::isEcmaWhiteSpace(U'\uFEFF'));
  EXPECT_FALSE(base::isEcmaWhiteSpace(U'\u0085'));
  EXPECT_TRUE(base::isWhiteSpace(U'\u0085'));
}

// Below U+0080 white space is decided without the property tables: exactly
// tab to carriage return and space, not the separators U+001C to U+001F.
TEST(Unicode, AsciiWhiteSpace) {
  for (char32_t cp = 0; cp < 0x80; ++cp) {
    const bool expected = (cp >= U'\t' && cp <= U'\r') || cp == U' ';
    EXPECT_EQ(base::isWhiteSpace(cp), expected) << static_cast<unsigned>(cp);
  }
  EXPECT_TRUE(base::isWhiteSpace(U'\u00A0'));
  EXPECT_TRUE(base::isWhiteSpace(U'\u3000'));
  EXPECT_FALSE(base::isWhiteSpace(U'\u0080'));
}

TEST(Text, TrimAndCase) {
  EXPECT_EQ(base::trim("\u00A0\t a b \r\n\uFEFF"), "a b");
  EXPECT_EQ(base::trim("   "), "");
  EXPECT_EQ(base::toUpperFull("stra\u00DFe"), "STRASSE");
  EXPECT_EQ(base::toLowerFull("\u0130"), "i\u0307");
  // ASCII maps letter by letter; the neighbours of the letters stay.
  EXPECT_EQ(base::toUpperFull("@az[`AZ{ 09~"), "@AZ[`AZ{ 09~");
  EXPECT_EQ(base::toLowerFull("@az[`AZ{ 09~"), "@az[`az{ 09~");
  EXPECT_EQ(base::toLowerFull("Smith \u00C9MILE"), "smith \u00e9mile");
  EXPECT_EQ(base::jsonQuote("a\"\\\n\x01="), "\"a\\\"\\\\\\n\\u0001=\"");
}

TEST(Numbers, FormatAndParse) {
  EXPECT_EQ(base::formatDoubleShortest(0.1), "0.1");
  EXPECT_EQ(base::formatDoubleShortest(1e21), "1e+21");
  EXPECT_EQ(base::parseInt64("-42"), -42);
  EXPECT_EQ(base::parseInt64("9223372036854775808"), std::nullopt);
  EXPECT_EQ(base::parseInt64(""), std::nullopt);
  EXPECT_EQ(base::parseDouble("2.5"), 2.5);
  EXPECT_EQ(base::parseDouble("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(base::parseDouble("-1e-400"), -0.0);
  EXPECT_TRUE(std::signbit(*base::parseDouble("-1e-400")));
  EXPECT_EQ(base::parseDouble("0.00001e-400"), 0.0);
  EXPECT_EQ(base::parseDouble("100000e-400"), 0.0);
  EXPECT_EQ(base::parseDouble(std::string("1").append(400, '0') + "e-10"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(base::toHex("\x01\xAB"), "01ab");
}

TEST(Numbers, HexDigitsAndPaddedIntegers) {
  EXPECT_EQ(base::fromHex("01aBff"), std::optional<std::string>(std::string("\x01\xAB\xFF")));
  EXPECT_EQ(base::fromHex(""), std::optional<std::string>(""));
  EXPECT_EQ(base::fromHex("abc"), std::nullopt);  // odd length
  EXPECT_EQ(base::fromHex("0g"), std::nullopt);
  EXPECT_EQ(base::formatIntPadded(950, 4), "0950");
  EXPECT_EQ(base::formatIntPadded(-5, 2), "-05");
  EXPECT_EQ(base::formatIntPadded(12345, 4), "12345");
  EXPECT_EQ(base::formatIntPadded(std::numeric_limits<std::int64_t>::min(), 2), "-9223372036854775808");
}

TEST(PlatformSha256, KnownVectors) {
  EXPECT_EQ(base::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(base::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(base::sha256("abc").size(), 32u);
}

// The reused hashing state starts afresh for every text: a long text, then a
// short one, each gives its own digest, after what `out` already held.
TEST(PlatformSha256, AppendedDigestsOfSuccessiveTexts) {
  const std::string longText(100000, 'x');
  std::string out = "kind/";
  base::appendSha256Hex(out, longText);
  EXPECT_EQ(out, "kind/" + base::sha256Hex(longText));
  out.clear();
  base::appendSha256Hex(out, "abc");
  base::appendSha256Hex(out, "");
  EXPECT_EQ(out,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
