/*
 * Pins down how TimelineDate reads free date text into a year with optional month and day, and how
 * such dates are ordered, recognised as approximate and written back as GEDCOM text. Many checks
 * pass through show, which flattens a result into one string so that a missing date, month or day
 * can be seen in a plain comparison. The parse cases form a table run as separately named tests,
 * while the other tests call the class directly. The last test closes the loop by feeding the text
 * from gedcom back into parse.
 */
#include "tools/timeline_date.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// A date as "Y", "Y-M" or "Y-M-D" (unpadded), or "none".
std::string show(const std::optional<TimelineDate>& date) {
  if (!date) return "none";
  std::string out = std::to_string(date->year());
  // Presence is tested, not value, so a month holding 0 would still be printed.
  if (date->month()) out.append("-").append(std::to_string(*date->month()));
  if (date->day()) out.append("-").append(std::to_string(*date->day()));
  return out;
}

// The name becomes the end of the generated test name, so it must be unique within the table and
// hold only letters and digits. The expected text is in the form that show produces.
struct ParseCase {
  const char* name;
  std::optional<std::string> text;
  const char* expected;
};

class TimelineDateParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TimelineDateParse, Reads) {
  const ParseCase& c = GetParam();
  std::optional<std::string_view> text;
  // A null case leaves the view unset, so parse receives null and not an empty text. The view
  // points into the string owned by the case, which outlives the call.
  if (c.text) text = *c.text;
  EXPECT_EQ(show(TimelineDate::parse(text)), c.expected) << (c.text ? *c.text : "(null)");
}

// In slashed dates with the year last, only a part above 12 settles the order: 25/03 and 03/25
// both give 25 March, but 12/03 could be either and 25/13 has no possible month, so just the year
// remains. With the year first the order is fixed, yet 1850/13/12 still falls back to the year.
// The hyphenated ISO form is not range-checked and keeps 1850-13-40. The last literal is split
// before "1850" because a hex escape would otherwise swallow the digits after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimelineDateParse,
    ::testing::Values(
        ParseCase{"Null", std::nullopt, "none"}, ParseCase{"Blank", "  \t ", "none"},
        ParseCase{"OnlyEscapeAndParentheses", "@#DJULIAN@ (unknown)", "none"},
        ParseCase{"EscapeLowerCase", "@#djulian@ 12 mar 1850", "1850-3-12"},
        ParseCase{"ParenthesesRemoved", "(about) 1850 (1851)", "1850"},
        ParseCase{"UnclosedParenthesisKept", "(about 1850", "1850"},
        ParseCase{"IsoOutOfRangeUnchecked", "1850-13-40", "1850-13-40"}, ParseCase{"IsoMonthOnly", "1850-3", "1850-3"},
        ParseCase{"IsoWithTime", "1850-03-12T10:00", "1850-3-12"}, ParseCase{"IsoShortParts", "1850-3-12", "1850-3-12"},
        ParseCase{"IsoThreeDigitDayStopsAtTwo", "1850-03-123", "1850-3-12"},
        ParseCase{"NumericBothSmallYearAlone", "12/03/1850", "1850"},
        ParseCase{"NumericDayFirst", "25/03/1850", "1850-3-25"},
        ParseCase{"NumericMonthFirst", "03/25/1850", "1850-3-25"}, ParseCase{"NumericOutOfRange", "32/03/1850", "1850"},
        ParseCase{"NumericBothAboveTwelve", "25/13/1850", "1850"},
        ParseCase{"NumericHyphenYearLast", "5-25-1850", "1850-5-25"},
        ParseCase{"NumericYearFirstNotRealDay", "1850/02/30", "1850-2-30"},
        ParseCase{"NumericYearFirstDots", "1850.3.12", "1850-3-12"},
        ParseCase{"NumericYearFirstMixed", "1850/3.12", "1850-3-12"},
        ParseCase{"NumericYearFirstOutOfRange", "1850/13/12", "1850"},
        ParseCase{"GedcomQualified", "ABT 12 MAR 1850", "1850-3-12"},
        ParseCase{"GedcomLowerCase", "abt 12 mar 1850", "1850-3-12"}, ParseCase{"MonthOnly", "BEF MAR 1850", "1850-3"},
        ParseCase{"SeptWord", "Sept 1850", "1850-9"}, ParseCase{"MarchWord", "12 March 1850", "1850-3-12"},
        ParseCase{"RangeFirstYear", "BET 1850 AND 1860", "1850"},
        ParseCase{"PeriodFirstYear", "FROM 1900 TO 1910", "1900"}, ParseCase{"Hyphenated", "12-MAR-1850", "1850-3-12"},
        ParseCase{"DayBeforeYearIsNoMonth", "MARCH 12, 1850", "1850"}, ParseCase{"AndIsNoMonth", "AND 1850", "1850"},
        ParseCase{"UnknownMonthNoDay", "12 XYZ 1850", "1850"}, ParseCase{"DayOutOfRange", "32 MAR 1850", "1850-3"},
        ParseCase{"ShortMonthWord", "12 MA 1850", "1850"}, ParseCase{"ThreeDigitYear", "850", "850"},
        ParseCase{"DualYear", "1750/51", "1750"}, ParseCase{"DualYearWithMonth", "11 FEB 1750/51", "1750-2-11"},
        ParseCase{"FiveDigitsNoYear", "12 MAR 18500", "none"}, ParseCase{"NoYear", "ABT MAR", "none"},
        ParseCase{"NonBreakingSpaceSplits",
                  "12\xC2\xA0MAR\xC2\xA0"
                  "1850",
                  "1850-3-12"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// The numeric reader is narrower than parse: it refuses ISO hyphens and month words. A fourth part
// rejects the whole text instead of being cut off.
TEST(TimelineDateNumeric, OnlyTheTwoNumericShapes) {
  EXPECT_EQ(show(TimelineDate::numeric(" 25/03/1850 ")), "1850-3-25");
  EXPECT_EQ(show(TimelineDate::numeric("1850/3/12")), "1850-3-12");
  EXPECT_EQ(show(TimelineDate::numeric("1850-03-12")), "none");
  EXPECT_EQ(show(TimelineDate::numeric("12 MAR 1850")), "none");
  EXPECT_EQ(show(TimelineDate::numeric("1850/3/12/1")), "none");
}

// The exact order puts a bare year before its 1 January; the coarse order compares just the parts
// both dates have, so those two are equal. Coarse equality does not carry over: under that rule
// 1850-3 equals both 1850-3-1 and 1850-3-2, which differ from each other, so it cannot serve as a
// sort order.
TEST(TimelineDateOrder, TotalAndCoarse) {
  TimelineDate year(1850);
  TimelineDate firstDay(1850, 1, 1);
  EXPECT_LT(year.compareTo(firstDay), 0);
  EXPECT_EQ(year.compareCoarse(firstDay), 0);
  EXPECT_EQ(firstDay.compareCoarse(year), 0);
  EXPECT_LT(TimelineDate(1850, 3).compareCoarse(TimelineDate(1850, 4, 2)), 0);
  EXPECT_EQ(TimelineDate(1850, 3).compareCoarse(TimelineDate(1850, 3, 30)), 0);
  EXPECT_GT(TimelineDate(1850, 3, 2).compareCoarse(TimelineDate(1850, 3, 1)), 0);
  EXPECT_LT(TimelineDate(1849, 12, 31).compareCoarse(year), 0);
  EXPECT_EQ(TimelineDate(1850, 3, 12).compareTo(TimelineDate(1850, 3, 12)), 0);

  auto odd = TimelineDate::parse("1850-13-40");
  ASSERT_TRUE(odd);
  // Impossible parts still sort by their numbers: month 13 comes after December 1850 and before
  // 1851.
  EXPECT_GT(odd->compareTo(TimelineDate(1850, 12, 31)), 0);
  EXPECT_LT(odd->compareTo(TimelineDate(1851)), 0);
}

TEST(TimelineDateOrder, SortsDirectly) {
  std::vector<TimelineDate> dates = {TimelineDate(1850, 3, 1), TimelineDate(1850), TimelineDate(1849, 12),
                                     TimelineDate(1850, 3)};
  std::sort(dates.begin(), dates.end());
  std::vector<std::string> shown;
  for (const auto& d : dates) shown.push_back(show(d));
  EXPECT_EQ(shown, (std::vector<std::string>{"1849-12", "1850", "1850-3", "1850-3-1"}));
}

// An underscore counts as part of a word and a hyphen does not, so "1850-to" matches while
// "ABT_1850" fails. "TOM" fails because TO is only its beginning.
TEST(TimelineDateApproximate, WholeQualifierWordsInAnyCase) {
  EXPECT_TRUE(TimelineDate::isApproximate("Abt 1850"));
  EXPECT_TRUE(TimelineDate::isApproximate("bet 1850 and 1860"));
  EXPECT_TRUE(TimelineDate::isApproximate("from 1900"));
  EXPECT_TRUE(TimelineDate::isApproximate("INT 1850 (said so)"));
  EXPECT_TRUE(TimelineDate::isApproximate("1850-to"));
  EXPECT_FALSE(TimelineDate::isApproximate("1850"));
  EXPECT_FALSE(TimelineDate::isApproximate("TOM"));
  EXPECT_FALSE(TimelineDate::isApproximate("ABT_1850"));
  EXPECT_FALSE(TimelineDate::isApproximate(std::nullopt));
}

// A text needs a full date that exists in the calendar. The year 1900 has no 29 February because
// it divides by 100 but not by 400, whereas 2000 has one.
TEST(TimelineDateGedcom, OnlyForRealDays) {
  EXPECT_EQ(TimelineDate(1850, 3, 5).gedcom(), "5 MAR 1850");
  EXPECT_EQ(TimelineDate(850, 1, 5).gedcom(), "5 JAN 850");
  EXPECT_EQ(TimelineDate(2000, 2, 29).gedcom(), "29 FEB 2000");
  EXPECT_EQ(TimelineDate(1904, 2, 29).gedcom(), "29 FEB 1904");
  EXPECT_EQ(TimelineDate(1850, 12, 31).gedcom(), "31 DEC 1850");
  EXPECT_EQ(TimelineDate(1900, 2, 29).gedcom(), std::nullopt);
  EXPECT_EQ(TimelineDate(1850, 4, 31).gedcom(), std::nullopt);
  EXPECT_EQ(TimelineDate(1850, 13, 40).gedcom(), std::nullopt);
  EXPECT_EQ(TimelineDate(1850, 3, 0).gedcom(), std::nullopt);
  EXPECT_EQ(TimelineDate(1850, 0, 1).gedcom(), std::nullopt);
  EXPECT_EQ(TimelineDate(1850, 3).gedcom(), std::nullopt);
  EXPECT_EQ(TimelineDate(1850).gedcom(), std::nullopt);
  EXPECT_EQ(TimelineDate::parse("0850-01-05")->gedcom(), "5 JAN 850");
}

}  // namespace

namespace {

TEST(TimelineDateGedcom, ReadsBackAsTheSameDay) {
  // Every real day of leap and common years has a text that reads back.
  for (int year : {1850, 1852, 1900, 2000}) {
    int days = 0;
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 31; ++day) {
        TimelineDate date(year, month, day);
        auto text = date.gedcom();
        // A refused date is skipped without failing here, so the count after the loops is what
        // exposes a real day wrongly refused. For 1850, 372 combinations are tried and 365 must
        // remain.
        if (!text) continue;
        ++days;
        auto again = TimelineDate::parse(*text);
        ASSERT_TRUE(again) << *text;
        EXPECT_EQ(again->compareTo(date), 0) << *text;
        EXPECT_EQ(again->day(), day) << *text;
      }
    }
    // This short leap-year test is enough for the four years listed; adding another century year
    // such as 2100 would need the full rule.
    EXPECT_EQ(days, year % 4 == 0 && year != 1900 ? 366 : 365) << year;
  }
}

}  // namespace
