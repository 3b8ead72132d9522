// The converter's GEDCOM line reader: nodes, folding of CONC and CONT, the
// line pattern's white space, and the warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "converter/line_reader.h"
#include "converter/pvox_conversion.h"

namespace {

using pvox_genealogy_service::Node;
using pvox_genealogy_service::Parsed;
using pvox_genealogy_service::parseGedcom;

// The nodes as one line each, indented by depth: "level xref tag|value|".
std::string dump(const Parsed& parsed) {
  std::string out;
  // An explicit stack replaces recursion. Roots and children are pushed last to first, so that
  // they are popped, and printed, in file order.
  std::vector<std::pair<const Node*, std::size_t>> pending;
  for (auto root = parsed.roots.rbegin(); root != parsed.roots.rend(); ++root) pending.emplace_back(*root, 0);
  while (!pending.empty()) {
    // The pair is copied, because pop_back on the next line destroys the element it came from.
    const auto [node, depth] = pending.back();
    pending.pop_back();
    // The indent shows the depth in the tree, the number the level written in the file. They
    // differ when levels jump: "3 X" directly under a level 0 line is printed at depth 1.
    out += std::string(depth * 2, ' ') + std::to_string(node->level);
    if (!node->xref.empty()) out += " " + std::string(node->xref);
    out += " " + std::string(node->tag) + "|" + std::string(node->value) + "|\n";
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
      pending.emplace_back(*child, depth + 1);
    }
  }
  return out;
}

// One input with the exact dump and the exact warnings it must give. An empty warnings list is a
// check too: the reader must then stay silent.
struct LineCase {
  const char* name;
  std::string text;
  std::string nodes;
  std::vector<std::string> warnings;
};

// Shown by its name in test listings.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class LineReader : public testing::TestWithParam<LineCase> {};

TEST_P(LineReader, ReadsNodesAndWarnings) {
  const LineCase& c = GetParam();
  const Parsed parsed = parseGedcom(c.text);
  EXPECT_EQ(dump(parsed), c.nodes);
  EXPECT_EQ(parsed.warnings, c.warnings);
}

// The dump shared by the cases that vary only line ends, byte order marks or blank lines, none of
// which may reach the nodes. The blank before the last bar of NAME belongs to the value and must
// survive.
const std::string kRecord = "0 @I1@ INDI|x|\n  1 NAME|John /Smith/ |\n0 TRLR||\n";

// Carriage returns are dropped wherever they stand, and only a line feed ends a line, so "0
// HEAD\r1 SOUR x" is one line with the tag HEAD1. One blank separates tag and value and any
// further blank is kept: "w" and "CONC  ith" give "w ith". CONT puts a line break before its text,
// CONC nothing. A continuation joins the open line one level above it, even after a sibling: the
// level 2 CONC after DATE extends the NOTE at level 1. A parent is the nearest open line of a
// lower level, so levels may jump.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineReader,
    testing::Values(
        LineCase{"LineFeeds", "0 @I1@ INDI x\n1 NAME John /Smith/ \n0 TRLR\n", kRecord, {}},
        LineCase{"CarriageReturnLineFeeds", "0 @I1@ INDI x\r\n1 NAME John /Smith/ \r\n0 TRLR\r\n", kRecord, {}},
        LineCase{"MixedLineEnds", "0 @I1@ INDI x\r\n1 NAME John /Smith/ \n0 TRLR\r", kRecord, {}},
        LineCase{"CarriageReturnsInsideALine", "0 @I1@ IN\rDI x\n1 NAME John /Smith/ \n\r0 TRLR", kRecord, {}},
        LineCase{"ByteOrderMarksOnAnyLine",
                 "\xEF\xBB\xBF"
                 "0 @I1@ INDI x\n\xEF\xBB\xBF"
                 "1 NAME John /Smith/ \n0 TRLR\n",
                 kRecord,
                 {}},
        LineCase{"BlankLinesAreSkippedSilently", "\n   \n0 @I1@ INDI x\n\t\n1 NAME John /Smith/ \n0 TRLR\n\n", kRecord,
                 {}},
        LineCase{"ConcKeepsTheBlankAfterTheSeparator", "0 NOTE w\n1 CONC  ith\n1 CONT\n1 CONT and more",
                 "0 NOTE|w ith\n\nand more|\n", {}},
        LineCase{"ContinuationsJoinTheOpenLineOfTheirLevel", "0 @I1@ INDI\n1 NOTE a\n2 CONT b\n2 DATE 1900\n2 CONC c",
                 "0 @I1@ INDI||\n  1 NOTE|a\nbc|\n    2 DATE|1900|\n", {}},
        LineCase{"ContinuationsOfTwoOpenLinesStayApart", "0 NOTE a\n1 _X b\n2 CONC c\n1 CONC d\n1 _Y e\n2 CONT f",
                 "0 NOTE|ad|\n  1 _X|bc|\n  1 _Y|e\nf|\n", {}},
        LineCase{"ContinuationOfALineWithACarriageReturnInside", "0 NOTE a\rb\n1 CONT c\r\n1 CONC d\r",
                 "0 NOTE|ab\ncd|\n", {}},
        LineCase{"ChildrenOfEachLineInFileOrder", "0 A\n1 B\n2 C\n1 D\n2 E\n3 F\n2 G\n0 H\n1 I\n0 J",
                 "0 A||\n  1 B||\n    2 C||\n  1 D||\n    2 E||\n      3 F||\n    2 G||\n0 H||\n  1 I||\n0 J||\n", {}},
        LineCase{"ContAsTheFirstLine", "1 CONT x\n0 HEAD", "0 HEAD||\n", {"line 1: CONT with nothing above it"}},
        LineCase{"ContAtLevelZeroIsDroppedQuietly", "0 HEAD x\n0 CONT y\n", "0 HEAD|x|\n", {}},
        LineCase{"LinesWithNoParent",
                 "1 BIRT\n2 DATE 1900\n0 HEAD",
                 "0 HEAD||\n",
                 {"line 1: level 1 with no parent", "line 2: level 2 with no parent"}},
        LineCase{"LevelsMayJump", "0 @F1@ FAM\n3 X a\n1 Y b\n02 Z c", "0 @F1@ FAM||\n  3 X|a|\n  1 Y|b|\n    2 Z|c|\n",
                 {}},
        LineCase{"NoBlankAfterTheXref",
                 "0 @I1@INDI\n0 HEAD",
                 "0 HEAD||\n",
                 {"line 1 is not a GEDCOM line and was skipped: \"0 @I1@INDI\""}},
        LineCase{"NotALineAtAll",
                 "0 HEAD\nhello there\n0 @@ INDI\n1 NAME\xE2\x80\xA8x\xE2\x80\xA8y",
                 "0 HEAD||\n",
                 {"line 2 is not a GEDCOM line and was skipped: \"hello there\"",
                  "line 3 is not a GEDCOM line and was skipped: \"0 @@ INDI\"",
                  "line 4 is not a GEDCOM line and was skipped: \"1 NAME\xE2\x80\xA8x\xE2\x80\xA8y\""}},
        // \s is ECMAScript's: U+FEFF, no-break and ideographic spaces count,
        // U+0085 does not; a line separator may be the one separator but not
        // part of the value.
        LineCase{"UnicodeSpacesSeparate",
                 "\xEF\xBB\xBF\xEF\xBB\xBF"
                 "0\xC2\xA0@I1@\xE3\x80\x80INDI\xE2\x80\xA8x\n1\xEF\xBB\xBFNAME\xC2\xA0y",
                 "0 @I1@ INDI|x|\n  1 NAME|y|\n", {}},
        LineCase{"NextLineIsNoSpace",
                 "0\xC2\x85HEAD",
                 "",
                 {"line 1 is not a GEDCOM line and was skipped: \"0\xC2\x85HEAD\""}},
        LineCase{"ValueKeepsOtherSpaces", "0 NOTE \xC2\x85 a\t", "0 NOTE|\xC2\x85 a\t|\n", {}},
        LineCase{"CarriageReturnsOnlyMakeOneLine", "0 HEAD\r1 SOUR x\r", "0 HEAD1|SOUR x|\n", {}},
        LineCase{"EmptyFile", "", "", {}},
        LineCase{"ReplacementCharactersAreCounted",
                 "0 NOTE \xEF\xBF\xBD\xEF\xBF\xBD\nbad \xEF\xBF\xBD line\n",
                 "0 NOTE|\xEF\xBF\xBD\xEF\xBF\xBD|\n",
                 {"line 2 is not a GEDCOM line and was skipped: \"bad \xEF\xBF\xBD line\"",
                  "the file contains 3 Unicode replacement characters: its accented text was already destroyed before "
                  "it was exported, and no importer can recover it. The corruption is carried through verbatim rather "
                  "than guessed at"}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(LineReader, ALevelBeyondSixtyFourBitsFailsTheConversion) {
  // A level too large to hold throws, while other malformed lines only add a warning and are
  // skipped.
  EXPECT_THROW(parseGedcom("0 HEAD\n99999999999999999999 NOTE x\n"), PvoxConversionException);
  // This is 2^63 - 1, which still fits. The line has no parent, but that alone never throws.
  EXPECT_NO_THROW(parseGedcom("9223372036854775807 NOTE x\n"));
}

TEST(LineReader, NodeLookups) {
  const Parsed parsed = parseGedcom("0 @I1@ INDI\n1 NAME A\n1 SEX M\n1 NAME B\n1 BIRT\n");
  const Node& individual = *parsed.roots.at(0);
  ASSERT_NE(individual.first("NAME"), nullptr);
  EXPECT_EQ(individual.first("NAME")->value, "A");
  EXPECT_EQ(individual.first("DEAT"), nullptr);
  // val gives an empty text both for a child without a value (BIRT) and for a missing child
  // (DEAT). Code that must tell them apart has to ask first, which returns null only for the
  // missing one.
  EXPECT_EQ(individual.val("SEX"), "M");
  EXPECT_EQ(individual.val("BIRT"), "");
  EXPECT_EQ(individual.val("DEAT"), "");
  // all takes several tags and returns every child that has one of them, here both names and the
  // birth but not SEX.
  const std::vector<const Node*> names = individual.all({"NAME", "BIRT"});
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[1]->value, "B");
  EXPECT_EQ(names[2]->tag, "BIRT");
}

// The nodes stay readable after the text they were read from is gone.
TEST(LineReader, NodesOutliveTheTextTheyWereReadFrom) {
  // The text is held by a pointer so that it can be destroyed while the nodes are still in use.
  // The name is too long for a string's internal buffer, so its characters really are freed, and a
  // node still pointing at them would read released memory. The CONT line covers a value put
  // together from two lines as well.
  auto text = std::make_unique<std::string>("0 @I1@ INDI\n1 NAME A long enough name /to live on the heap/\n2 CONT more\n");
  const Parsed parsed = parseGedcom(*text);
  text.reset();
  ASSERT_EQ(parsed.roots.size(), 1u);
  EXPECT_EQ(parsed.roots[0]->xref, "@I1@");
  EXPECT_EQ(parsed.roots[0]->val("NAME"), "A long enough name /to live on the heap/\nmore");
}

// A tree of any depth is read and released without recursion.
TEST(LineReader, HundredThousandNestedLevels) {
  std::string text = "0 HEAD\n";
  for (int level = 1; level <= 100000; ++level) text += std::to_string(level) + " _X v\n";
  const Parsed parsed = parseGedcom(text);
  // Levels 0 to 100000 make 100001 nested nodes.
  EXPECT_EQ(parsed.depth, 100001u);
  // Line n holds level n - 1 and so lies at depth n, which makes line kMaxDepth + 1 the first one
  // beyond the limit. The reader only notes that line: it neither throws nor warns.
  EXPECT_EQ(parsed.tooDeepLine, pvox_genealogy_service::kMaxDepth + 1);
  EXPECT_TRUE(parsed.warnings.empty());
}

// A conversion may release the lines of each person, family and multimedia
// record once its record entry is written. Over records of every kind mixed
// across many chunks of nodes, that changes nothing in the document, and every
// such record is counted off exactly once.
TEST(LineReader, RecordsReleasedAsTheirEntriesAreWrittenLeaveTheDocumentAlone) {
  std::string text = "0 HEAD\n1 SOUR Test\n0 @S1@ SOUR\n1 TITL Register\n";
  // Each person brings about ten lines: enough people for several chunks.
  const int people = static_cast<int>(pvox_genealogy_service::NodeArena::kChunk / 2);
  // A new level 0 line ends the record before it, so the order of these pieces matters. The
  // pointer to a note is written while the person is still open, and the note record follows it.
  // Each pointer therefore comes before the record it names, and the kinds alternate all through
  // the file.
  for (int i = 1; i <= people; ++i) {
    const std::string n = std::to_string(i);
    text += "0 @I" + n + "@ INDI\n1 NAME Ann" + n + " /Smith/\n1 BIRT\n2 DATE " + std::to_string(1800 + i % 200) +
            "\n2 PLAC Town" + std::to_string(i % 300) + "\n2 SOUR @S1@\n3 PAGE " + n + "\n";
    if (i % 3 == 0) text += "1 NOTE @N" + n + "@\n0 @N" + n + "@ NOTE Note " + n + "\n1 CONT more\n";
    if (i % 5 == 0) text += "1 OBJE @O" + n + "@\n0 @O" + n + "@ OBJE\n1 FILE p" + n + ".jpg\n";
    // Every second person closes a family with the person before: person 6 is the wife in F6 and
    // person 5 the husband.
    if (i % 2 == 0) {
      text += "0 @F" + n + "@ FAM\n1 HUSB @I" + std::to_string(i - 1) + "@\n1 WIFE @I" + n + "@\n1 MARR\n";
    }
  }
  text += "0 TRLR\n";
  namespace svc = pvox_genealogy_service;
  const auto converted = [&](bool release) {
    // Each run parses the text anew, because the releasing run gives up its nodes while it writes.
    const Parsed parsed = parseGedcom(text);
    svc::Conv conv("smith.ged", svc::defaultLabel("smith.ged"), "", "2024-03-07", {}, {}, true);
    conv.directEvidence = true;
    // The conversion gets a plain pointer to a store that parsed owns. parsed is declared before
    // conv, so it is destroyed after it.
    if (release) conv.releasedLines = parsed.store.get();
    std::string document = svc::canonicalText(conv.assemble(parsed.roots));
    if (release) {
      const std::vector<std::uint32_t>& unwritten = parsed.store->unwritten;
      EXPECT_GT(unwritten.size(), 4u);
      // All counts must have come down to zero. A record that was missed would leave a count above
      // zero, and one counted off twice would wrap the unsigned number round to a huge one.
      EXPECT_EQ(std::count(unwritten.begin(), unwritten.end(), 0u), static_cast<std::ptrdiff_t>(unwritten.size()));
    }
    return document;
  };
  // The complete canonical texts are compared, so a line released too early shows up as a
  // difference wherever its content is missing.
  EXPECT_EQ(converted(true), converted(false));
}

}  // namespace
