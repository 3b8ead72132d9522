/*
 * Checks the rich_document writers by building values and reading them back. The number, date and
 * map tests cast to the pelvox node types to see the exact kind of value written. The run,
 * paragraph and block tests go through rd_reader and look at key order, symbols and reference
 * names, so a key that moves fails as surely as one that is missing.
 */
#include "reports/rich_document.h"

#include <gtest/gtest.h>

#include <cmath>

#include "reports/rd_reader.h"
#include "reports_fixtures.h"

namespace {

using namespace rich_document;
using namespace reports_test;

struct NumberCase {
  // Also the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  double value;
  // An integer result when `exponent` is absent, else the decimal.
  std::string mantissa;
  // Zero differs from absent: nearlyTwo expects a decimal with exponent 0, while three expects an
  // integer.
  std::optional<long long> exponent;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }


class RdNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(RdNumberTest, WritesIntegerOrRoundedDecimal) {
  const NumberCase& c = GetParam();
  const ValuePtr value = rdNumber(c.value);
  if (!c.exponent) {
    const auto* integer = pelvox::as<pelvox::UInt>(value);
    // ASSERT leaves the test here, because the next line dereferences the pointer.
    ASSERT_NE(integer, nullptr) << show(value);
    EXPECT_EQ(integer->value(), pelvox::Integer(c.mantissa));
  } else {
    const auto* dec = pelvox::as<pelvox::UDecimal>(value);
    ASSERT_NE(dec, nullptr) << show(value);
    EXPECT_EQ(dec->mantissa(), pelvox::Integer(c.mantissa));
    EXPECT_EQ(dec->exponent(), pelvox::Integer(*c.exponent));
  }
}

// The expected decimals are the value times a million, rounded, with trailing zeros dropped. For
// sixPlaces, 1234567890.1 rounds to 1234567890 and becomes 123456789 with exponent -5. nearlyTwo
// rounds to 2000000 and shrinks to 2 with exponent 0. A value of 0.4 millionths rounds to the
// integer 0, but 0.5 millionths rounds up to 1 with exponent -6. Doubles near largeFraction's
// scaled value lie 524288 apart, which is why its digits end in 475712 and not in 500000.
INSTANTIATE_TEST_SUITE_P(
    Table, RdNumberTest,
    ::testing::Values(NumberCase{"three", 3, "3", std::nullopt}, NumberCase{"threePointZero", 3.0, "3", std::nullopt},
                      NumberCase{"negativeWhole", -12.0, "-12", std::nullopt},
                      NumberCase{"half", 0.5, "5", -1}, NumberCase{"hundredth", 0.01, "1", -2},
                      NumberCase{"negativeQuarter", -0.25, "-25", -2}, NumberCase{"heading", 14.175, "14175", -3},
                      NumberCase{"cell", 9.450000000000001, "945", -2},
                      NumberCase{"sixPlaces", 1234.5678901, "123456789", -5},
                      NumberCase{"nearlyTwo", 2.0000001, "2", 0}, NumberCase{"tiny", 1e-7, "0", std::nullopt},
                      NumberCase{"fourTenMillionths", 0.0000004, "0", std::nullopt},
                      NumberCase{"halfMillionthRoundsAway", 0.0000005, "1", -6},
                      NumberCase{"wholeHuge", 1e20, "100000000000000000000", std::nullopt},
                      // Past 64 bits once scaled; the scaling is the double product.
                      NumberCase{"largeFraction", 4503599627370495.5, "4503599627370495475712", -6}),
    [](const auto& info) { return std::string(info.param.name); });

// NaN and infinity are expected as a plain 0, not as a special float.
TEST(RdNumberTest, IntegersAndNonFiniteValues) {
  EXPECT_EQ(show(rdNumber(std::int64_t{7})), "7");
  EXPECT_EQ(show(rdNumber(std::nan(""))), "0");
  EXPECT_EQ(show(rdNumber(INFINITY)), "0");
}

TEST(RdDateTest, PadsYearMonthAndDay) {
  const ValuePtr date = rdDate(CalendarDate{987, 3, 5});
  const auto* stamp = pelvox::as<pelvox::UTimestamp>(date);
  ASSERT_NE(stamp, nullptr);
  EXPECT_EQ(stamp->text(), "0987-03-05");
  EXPECT_EQ(pelvox::as<pelvox::UTimestamp>(rdDate(CalendarDate{2025, 12, 31}))->text(), "2025-12-31");
}

// Three entries go in and two come out: the null format is dropped, so a caller can list an
// optional part without testing for it first.
TEST(RdWritersTest, MapLeavesOutAbsentValuesAndKeepsOrder) {
  const ValuePtr map = rdMap({{"block", rdSym("table")}, {"format", nullptr}, {"name", rdSeq({txt("x")})}});
  const auto* m = pelvox::as<pelvox::UMap>(map);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ(m->entries()[0].key.text(), "block");
  EXPECT_EQ(m->entries()[1].key.text(), "name");
  EXPECT_TRUE(m->ordered());
  EXPECT_FALSE(m->hasComments());
}

// A run with neither format nor style shrinks to bare text. Either one turns it into a map of kind
// and text, with the extra key last.
TEST(RdWritersTest, RunShapes) {
  EXPECT_EQ(pelvox::as<pelvox::UText>(rdRun("x"))->text(), "x");
  const ValuePtr styled = rdRun("x", nullptr, "heading");
  const auto keys = rd_reader::rdFields(rd_reader::rdAsMap(styled));
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys.entryAt(0).first, "kind");
  EXPECT_EQ(rd_reader::rdSymbolName(keys.entryAt(0).second), "text");
  EXPECT_EQ(keys.entryAt(1).first, "text");
  EXPECT_EQ(keys.entryAt(2).first, "style");
  // The writer is given "heading" and adds the "styles." prefix itself; rdReference below keeps
  // its name as given.
  EXPECT_EQ(rd_reader::rdReferenceName(keys.entryAt(2).second), "styles.heading");

  const ValuePtr formatted = rdRun("x", rdMap({{"weight", rdInt(700)}}));
  const auto formattedKeys = rd_reader::rdFields(rd_reader::rdAsMap(formatted));
  ASSERT_EQ(formattedKeys.size(), 3u);
  EXPECT_EQ(formattedKeys.entryAt(2).first, "format");

  const auto reference = rd_reader::rdAsMap(rdReference("page-number"));
  EXPECT_EQ(rd_reader::rdSymbolName(rd_reader::rdGet(reference, "kind")), "reference");
  EXPECT_EQ(rd_reader::rdReferenceName(rd_reader::rdGet(reference, "to")), "page-number");
}

TEST(RdWritersTest, ParagraphWithAndWithoutIdentifier) {
  const ValuePtr bare = rdParagraph({txt("A")}, "body");
  EXPECT_NE(pelvox::as<pelvox::UMap>(bare), nullptr);
  EXPECT_EQ(rd_reader::rdIdentifierOf(bare), std::nullopt);

  const ValuePtr named = rdParagraph({txt("A")}, "body", nullptr, "p-I1");
  EXPECT_EQ(rd_reader::rdIdentifierOf(named), "p-I1");
  // The identifier is an annotation around the map, not a key in it, so unwrapping must give the
  // same text as the bare paragraph.
  EXPECT_EQ(show(rd_reader::rdUnwrap(named)), show(bare));
  const auto keys = rd_reader::rdFields(rd_reader::rdAsMap(named));
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys.entryAt(1).first, "style");
  EXPECT_EQ(rd_reader::rdReferenceName(keys.entryAt(1).second), "styles.body");
  EXPECT_EQ(keys.entryAt(2).first, "content");
}

TEST(RdWritersTest, BlockShapes) {
  // Joins the keys in their written order, each followed by a space, so one string comparison
  // covers both which keys exist and where they stand.
  const auto keysOf = [](const ValuePtr& value) {
    std::string keys;
    for (const auto& [key, v] : rd_reader::rdFields(rd_reader::rdAsMap(value))) keys += key + " ";
    return keys;
  };
  const ValuePtr section = rdSection({}, "generation-1", {txt("Generation 1")});
  EXPECT_EQ(rd_reader::rdIdentifierOf(section), "generation-1");
  EXPECT_EQ(keysOf(section), "block name children ");
  // The optional format goes between block and name, not at the end.
  EXPECT_EQ(keysOf(rdSection({}, "s", {}, rdMap({{"break-before", rdSym("page")}}))), "block format name children ");
  EXPECT_EQ(keysOf(rdTable({}, {})), "block name children ");
  EXPECT_EQ(keysOf(rdRow({})), "block children ");
  EXPECT_EQ(keysOf(rdRow({}, "header")), "block repeat children ");
  EXPECT_EQ(keysOf(rdHeaderCell({}, "row")), "block scope children ");
  EXPECT_EQ(keysOf(rdCaption({})), "block style content ");
  EXPECT_EQ(keysOf(rdList({})), "block numbering children ");
  // No numbering or style was passed in, so these references are the writers' defaults.
  EXPECT_EQ(rd_reader::rdReferenceName(rd_reader::rdGet(rdList({}), "numbering")), "numbering.children");
  EXPECT_EQ(rd_reader::rdReferenceName(rd_reader::rdGet(rdCaption({}), "style")), "styles.caption");
}

TEST(RdWritersTest, LengthsCarryTheirUnit) {
  EXPECT_EQ(rd_reader::rdUnitOf(rdMm(20)), "mm");
  EXPECT_EQ(rd_reader::rdUnitOf(rdPt(8)), "pt");
  EXPECT_EQ(rd_reader::rdUnitOf(rdEm(1.35)), "em");
  // Comparing the shown text checks unit and number together: 1.35 must be written as 135 × 10^-2.
  EXPECT_EQ(show(rdEm(1.35)), show(unitOf("em", decimal(135, -2))));
}

}  // namespace
