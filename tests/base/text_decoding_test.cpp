#include <gtest/gtest.h>

#include <string>

#include "base/text_decoding.h"
#include "base/utf8.h"

namespace {

struct Case {
  const char* name;
  std::string bytes;
  std::string text;
};

template <std::size_t N>
void expectAll(const Case (&cases)[N]) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = base::decodeText(c.bytes);
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(base::isValidUtf8(text));
    // Bytes handed over decode the same.
    EXPECT_EQ(base::decodeText(std::string(c.bytes)), c.text);
  }
}

// Two bytes per code unit, in either order.
std::string utf16(std::u16string_view units, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
  }
  return out;
}

const std::string kAnselHead = "0 HEAD\r\n1 CHAR ANSEL\r\n2 VERS ANSI Z39.47-1985\r\n0 @I1@ INDI\r\n1 NAME ";
const std::string kIbmHead = "0 HEAD\n1 CHAR IBMPC\n0 @I1@ INDI\n1 NAME ";
const std::string kAnsiHead = "0 HEAD\n1 CHAR ANSI\n0 @I1@ INDI\n1 NAME ";

TEST(TextDecoding, Utf8IsTakenAsItIsAfterOneByteOrderMark) {
  const Case cases[] = {
      {"empty", "", ""},
      {"plain", "plain", "plain"},
      {"accented", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"mark skipped", "\xEF\xBB\xBF" "0 HEAD", "0 HEAD"},
      {"second mark kept", "\xEF\xBB\xBF\xEF\xBB\xBF" "x", "\xEF\xBB\xBF" "x"},
      // Valid UTF-8 wins over whatever the header says.
      {"declared ANSEL but UTF-8", kAnselHead + "Ren\xC3\xA9", kAnselHead + "Ren\xC3\xA9"},
  };
  expectAll(cases);
}

TEST(TextDecoding, Utf16WithAByteOrderMark) {
  const std::u16string name = u"0 HEAD\r\n1 NAME Ren\u00E9 /\u0141\u00F3d\u017A/ \U0001D504";
  const std::string expected = "0 HEAD\r\n1 NAME Ren\xC3\xA9 /\xC5\x81\xC3\xB3" "d\xC5\xBA/ \xF0\x9D\x94\x84";
  const Case cases[] = {
      {"little-endian", utf16(name, false), expected},
      {"big-endian", utf16(name, true), expected},
      {"only the mark", "\xFF\xFE", ""},
      {"unpaired high surrogate", utf16(u"a\xD800" "b", false), "a\xEF\xBF\xBD" "b"},
      {"unpaired low surrogate", utf16(u"\xDC00", true), "\xEF\xBF\xBD"},
      {"high surrogate at the end", utf16(u"a\xD834", false), "a\xEF\xBF\xBD"},
      {"odd last byte", utf16(u"a", false) + "b", "a\xEF\xBF\xBD"},
  };
  expectAll(cases);
}

TEST(TextDecoding, AnselPlacesMarksAfterTheirLetterAndComposes) {
  const Case cases[] = {
      {"acute", kAnselHead + "Ren\xE2" "e /Dupont/", kAnselHead + "Ren\xC3\xA9 /Dupont/"},
      {"caron and acute", kAnselHead + "Anton\xE2in /Dvo\xE9r\xE2" "ak/",
       kAnselHead + "Anton\xC3\xADn /Dvo\xC5\x99\xC3\xA1k/"},
      {"specials", kAnselHead + "/\xA1\xE2od\xE2z/ \xB2ystein \xA6uvre \xB9",
       kAnselHead + "/\xC5\x81\xC3\xB3" "d\xC5\xBA/ \xC3\xB8ystein \xC5\x92uvre \xC2\xA3"},
      // Two marks on one letter compose to the one character that has both.
      {"two marks", kAnselHead + "Nguy\xF2\xE3" "en", kAnselHead + "Nguy\xE1\xBB\x87n"},
      {"umlaut capital", kAnselHead + "\xE8" "Ostergaard", kAnselHead + "\xC3\x96stergaard"},
      // A mark without a precomposed form stays combining, after its letter.
      {"no precomposed form", kAnselHead + "\xF2q", kAnselHead + "q\xCC\xA3"},
      {"midline", kAnselHead + "\xCD", kAnselHead + "e\xCC\xB5"},
      {"undefined byte", kAnselHead + "a\x80" "b\xAF", kAnselHead + "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"mark at the end", kAnselHead + "e\xE2", kAnselHead + "e\xEF\xBF\xBD"},
      {"mark before a line break", kAnselHead + "e\xE2\r\n1 SEX M", kAnselHead + "e\xEF\xBF\xBD\r\n1 SEX M"},
      {"declared in lower case", "0 HEAD\n1 CHAR ansel\n1 NOTE \xE2" "a", "0 HEAD\n1 CHAR ansel\n1 NOTE \xC3\xA1"},
  };
  expectAll(cases);
  // A long run of marks with nothing to stand on never fails.
  EXPECT_EQ(base::decodeAnsel(std::string(100000, '\xE2')).size(), 300000u);
}

TEST(TextDecoding, CodePage437AndWindows1252) {
  const Case cases[] = {
      {"IBMPC", kIbmHead + "Hans /M\x81ller/ Pe\xA4" "a \x82", kIbmHead + "Hans /M\xC3\xBCller/ Pe\xC3\xB1" "a \xC3\xA9"},
      {"IBMPC box drawing", kIbmHead + "\xC9\xCD\xBB", kIbmHead + "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
      {"ANSI is Windows-1252", kAnsiHead + "Fran\xE7ois \x93" "Frank\x94 \x96 C\x9C" "ur \x80",
       kAnsiHead + "Fran\xC3\xA7ois \xE2\x80\x9C" "Frank\xE2\x80\x9D \xE2\x80\x93 C\xC5\x93ur \xE2\x82\xAC"},
      {"undefined bytes read as Latin-1", kAnsiHead + "\x81\x8D\x8F\x90\x9D",
       kAnsiHead + "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"no header", "caf\xE9 \x85", "caf\xC3\xA9 \xE2\x80\xA6"},
      {"UTF-8 declared but not UTF-8", "0 HEAD\n1 CHAR UTF-8\n1 NOTE \xE9", "0 HEAD\n1 CHAR UTF-8\n1 NOTE \xC3\xA9"},
      // Only the header's own level-1 CHAR line counts.
      {"CHAR outside the header", "0 @I1@ INDI\n1 CHAR ANSEL\n1 NOTE \xE2" "a",
       "0 @I1@ INDI\n1 CHAR ANSEL\n1 NOTE \xC3\xA2" "a"},
      {"CHAR at level 2", "0 HEAD\n2 CHAR ANSEL\n1 NOTE \xE8", "0 HEAD\n2 CHAR ANSEL\n1 NOTE \xC3\xA8"},
      {"mark before bytes that are not UTF-8", "\xEF\xBB\xBF" "\xE9", "\xC3\xA9"},
  };
  expectAll(cases);
}

TEST(TextDecoding, DeclaredCharacterSet) {
  const struct {
    const char* bytes;
    const char* charset;
  } cases[] = {
      {"0 HEAD\n1 SOUR X\n1 CHAR  ANSEL \n", "ANSEL"},
      {"\xEF\xBB\xBF" "0 HEAD\r1 CHAR UTF-8\r", "UTF-8"},
      {"  0 HEAD\n\t1 CHAR IBMPC\n", "IBMPC"},
      {"0 HEAD\n0 @I1@ INDI\n1 CHAR ANSEL\n", ""},
      {"0 @I1@ INDI\n1 CHAR ANSEL\n", ""},
      {"0 HEAD\n1 CHAR\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(base::declaredCharacterSet(c.bytes), c.charset);
  }
}

}  // namespace
