// GEDCOM dates as date block bodies: the grammar through `dateBlockBody`, and
// DATE lines with their record, PHRASE and TIME through `Conv::dateOf`.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "converter/pvox_conversion.h"
#include "converter/pvox_genealogy_service.h"
#include "pelvox/parser.h"

namespace {

namespace svc = pvox_genealogy_service;

// The counters a date raises: assumed-gregorian, unparseable-date,
// dual-dated, approximated.
struct Counters {
  // The rows below fill these four by position with braces like {1, 0, 0, 1}. Since they share one
  // type, reordering them would still compile but change what each row expects. The zero defaults
  // leave a fresh value equal to kNone.
  std::int64_t assumed = 0, unparseable = 0, dual = 0, approximated = 0;
  // Compares all four members, so a row also fails when a counter it expects to stay at zero has
  // been raised.
  bool operator==(const Counters&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup, so it has to stay in the namespace
// of Counters. Without it a failed comparison would show raw bytes instead of, say, {1, 0, 0, 1}.
std::ostream& operator<<(std::ostream& out, const Counters& c) {
  return out << "{" << c.assumed << ", " << c.unparseable << ", " << c.dual << ", " << c.approximated << "}";
}

// Copies the four counters out of the context the converter updates, so that they can be compared
// in one step. The order of the returned list has to follow the declaration order in Counters.
Counters countersOf(const svc::DateCtx& context) {
  return {context.assumedGregorian, context.unparseableDate, context.dualDated, context.approximated};
}

// One row of the grammar table, filled by position: an input text with its tolerance, and the
// block body and counters it must give.
struct DateCase {
  // Becomes the last part of the test's name, so it has to be unique within the table and made of
  // letters, digits or underscores; GoogleTest rejects anything else.
  const char* name;
  // May hold raw UTF-8 bytes. A C++ hex escape takes in every hex digit after it, which is why the
  // row with "1900" straight after such bytes splits its literal in two.
  std::string text;
  // Tolerance in years for approximate dates. At 0 an ABOUT date leaves out its "within years"
  // part, but a bare phrase such as "(spring)" still writes "within years 0".
  std::int64_t within;
  // Holds nullopt when the text gives no block at all, as for empty or blank input. Unreadable
  // text is different: it still gives a body, with value 0 and the text kept as as-written.
  std::optional<std::string> body;
  // What one conversion adds to a new context. The form does not settle it: "ABT 1900" and "INT
  // 1900" both give :about, but the latter leaves approximated at 0.
  Counters counters;
};

// Shown by its name in test listings.
void PrintTo(const DateCase& c, std::ostream* out) { *out << c.name; }

class DateGrammar : public testing::TestWithParam<DateCase> {};

// Runs each row through two entry points: dateBlockBody is checked for the text it returns, then
// date is called with a context of its own so that the counters can be read, which the first call
// does not expose.
TEST_P(DateGrammar, GivesTheBlockBody) {
  const DateCase& c = GetParam();
  EXPECT_EQ(PvoxGenealogyService::dateBlockBody(c.text, c.within), c.body);
  svc::DateCtx context;
  // Both calls must work with the same tolerance, so the row's value goes into the context before
  // the date is read.
  context.abtYears = c.within;
  const auto out = pvox_genealogy_dates::date(c.text, context);
  EXPECT_EQ(countersOf(context), c.counters);
  // Every body is the inside of a date block.
  if (c.body) {
    // Comparing strings would also accept a row whose expected text is not valid syntax, so the
    // body is wrapped in a block and parsed. This also holds the parser to accepting unchecked
    // days such as 1900-02-31.
    EXPECT_NO_THROW(pelvox::parse("date { " + *c.body + " }\n")) << *c.body;
  }
}

// The usual result for a date that names no calendar. It counts once for each date line, not for
// each year: "BET 1900 AND 1910" raises it by one.
constexpr Counters kAssumed{1, 0, 0, 0};
// Nothing raised: either there was no date, or a calendar escape settled the calendar and the date
// was exact.
constexpr Counters kNone{0, 0, 0, 0};

// Two years joined by a slash are read as one when the second follows the first: 1750/51 and
// 1750/1751 give 1751, and 1699/00 gives 1700, all Julian with the text kept. 1750/52 has a gap
// and 1752/53 is too late, so both end as unreadable. A Gregorian escape overrides the Julian
// reading, and then neither the text nor the dual counter is touched. A range with one bad half is
// unreadable as a whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateGrammar,
    testing::Values(
        DateCase{"Day", "5 JAN 1900", 5, "calendar :gregorian, form :on, value 1900-01-05", kAssumed},
        DateCase{"Month", "JAN 1900", 5, "calendar :gregorian, form :in, value 1900-01", kAssumed},
        DateCase{"Year", "1900", 5, "calendar :gregorian, form :in, value 1900", kAssumed},
        DateCase{"ShortYear", "900", 5, "calendar :gregorian, form :in, value 900", kAssumed},
        DateCase{"ShortYearWithMonthIsPadded", "MAR 900", 5, "calendar :gregorian, form :in, value 0900-03", kAssumed},
        DateCase{"LeadingZerosDropped", "0900", 5, "calendar :gregorian, form :in, value 900", kAssumed},
        DateCase{"MonthDayYear", "January 5th 1900", 5, "calendar :gregorian, form :on, value 1900-01-05", kAssumed},
        DateCase{"SeptAndAFullStop", "5 Sept. 1900", 5, "calendar :gregorian, form :on, value 1900-09-05", kAssumed},
        DateCase{"NoCheckAgainstTheMonth", "31 FEB 1900", 5, "calendar :gregorian, form :on, value 1900-02-31",
                 kAssumed},
        DateCase{"About", "ABT 1900", 5, "calendar :gregorian, form :about, value 1900, within years 5",
                 {1, 0, 0, 1}},
        DateCase{"AboutInAnyCase", "abt 1900", 10, "calendar :gregorian, form :about, value 1900, within years 10",
                 {1, 0, 0, 1}},
        DateCase{"AboutWithNoTolerance", "ABOUT 1900", 0, "calendar :gregorian, form :about, value 1900",
                 {1, 0, 0, 1}},
        DateCase{"EstimatedWithNoRecord", "EST 1900", 5,
                 "calendar :gregorian, form :about, value 1900, within years 5", {1, 0, 0, 1}},
        DateCase{"CalculatedWithNoRecord", "CAL 1900", 5, "calendar :gregorian, form :in, value 1900", kAssumed},
        DateCase{"Before", "BEF 1900", 5, "calendar :gregorian, form :before, value 1900", kAssumed},
        DateCase{"After", "AFTER 3 MAR 1900", 5, "calendar :gregorian, form :after, value 1900-03-03", kAssumed},
        DateCase{"Between", "BET 1900 AND 1910", 5, "calendar :gregorian, form :between, earliest 1900, latest 1910",
                 kAssumed},
        DateCase{"BetweenInLowerCase", "between jan 1900 and 1910", 5,
                 "calendar :gregorian, form :between, earliest 1900-01, latest 1910", kAssumed},
        DateCase{"FromTo", "FROM 1900 TO 1910", 5, "calendar :gregorian, form :between, earliest 1900, latest 1910",
                 kAssumed},
        DateCase{"FromAlone", "FROM 1900", 5, "calendar :gregorian, form :after, value 1900", kAssumed},
        DateCase{"To", "TO 1910", 5, "calendar :gregorian, form :before, value 1910", kAssumed},
        DateCase{"FromWithABadHalf", "FROM 1900 TO soon", 5,
                 "calendar :unknown, form :about, value 0, within years 5, as-written \"FROM 1900 TO soon\"",
                 {0, 1, 0, 0}},
        DateCase{"BetweenWithoutAnd", "BET 1900", 5,
                 "calendar :unknown, form :about, value 0, within years 5, as-written \"BET 1900\"", {0, 1, 0, 0}},
        DateCase{"JulianEscape", "@#DJULIAN@ 5 JAN 1700", 5, "calendar :julian, form :on, value 1700-01-05", kNone},
        DateCase{"RegnalEscapeKeepsTheText", "@#DROMAN@ 5 JAN 1700", 5,
                 "calendar :regnal, form :on, value 1700-01-05, as-written \"@#DROMAN@ 5 JAN 1700\"", kNone},
        DateCase{"WordEscape", "french_r 1 MAR 1800", 5, "calendar :french-republican, form :on, value 1800-03-01",
                 kNone},
        DateCase{"EscapeBeforeAKeyword", "@#DHEBREW@ ABT 5000", 3,
                 "calendar :hebrew, form :about, value 5000, within years 3", {0, 0, 0, 1}},
        DateCase{"UnknownEscapeUnreadable", "@#DUNKNOWN@ sometime", 5,
                 "calendar :unknown, form :about, value 0, within years 5, as-written \"@#DUNKNOWN@ sometime\"",
                 {0, 1, 0, 0}},
        DateCase{"EscapeKeepsItsCalendarWhenUnreadable", "@#DJULIAN@ Lady Day", 5,
                 "calendar :julian, form :about, value 0, within years 5, as-written \"@#DJULIAN@ Lady Day\"",
                 {0, 1, 0, 0}},
        DateCase{"DualYear", "11 FEB 1750/51", 5,
                 "calendar :julian, form :on, value 1751-02-11, as-written \"11 FEB 1750/51\"", {0, 0, 1, 0}},
        DateCase{"DualYearAcrossACentury", "1699/00", 5, "calendar :julian, form :in, value 1700, as-written \"1699/00\"",
                 {0, 0, 1, 0}},
        DateCase{"DualYearInFull", "1750/1751", 5,
                 "calendar :julian, form :in, value 1751, as-written \"1750/1751\"", {0, 0, 1, 0}},
        DateCase{"DualYearUnderAnEscape", "@#DGREGORIAN@ 11 FEB 1750/51", 5,
                 "calendar :gregorian, form :on, value 1751-02-11", kNone},
        DateCase{"DualBetween", "BET 1750/51 AND 1760", 5,
                 "calendar :julian, form :between, earliest 1751, latest 1760, as-written \"BET 1750/51 AND 1760\"",
                 {0, 0, 1, 0}},
        DateCase{"NoDualYearAfter1751", "1752/53", 5,
                 "calendar :unknown, form :about, value 0, within years 5, as-written \"1752/53\"", {0, 1, 0, 0}},
        DateCase{"NoDualYearWithAGap", "1750/52", 5,
                 "calendar :unknown, form :about, value 0, within years 5, as-written \"1750/52\"", {0, 1, 0, 0}},
        DateCase{"InterpretedWithAPhrase", "INT 1900 (about when the war ended)", 5,
                 "calendar :gregorian, form :about, value 1900, within years 5, as-written \"INT 1900 (about when the "
                 "war ended)\"",
                 kAssumed},
        DateCase{"InterpretedWithoutAPhrase", "INT 1900", 5,
                 "calendar :gregorian, form :about, value 1900, within years 5", kAssumed},
        DateCase{"InterpretedWithNoDate", "INT (a guess)", 5,
                 "calendar :unknown, form :about, value 0, within years 5, as-written \"INT (a guess)\"",
                 {0, 1, 0, 0}},
        DateCase{"Phrase", "(spring, year unknown)", 5,
                 "calendar :unknown, form :about, value 0, within years 5, as-written \"(spring, year unknown)\"",
                 {0, 0, 0, 1}},
        DateCase{"PhraseWithNoTolerance", "(spring)", 0,
                 "calendar :unknown, form :about, value 0, within years 0, as-written \"(spring)\"", {0, 0, 0, 1}},
        DateCase{"NotADate", "Easter 1900", 5,
                 "calendar :unknown, form :about, value 0, within years 5, as-written \"Easter 1900\"", {0, 1, 0, 0}},
        DateCase{"KeywordNeedsItsBlank", "ABT1900", 5,
                 "calendar :unknown, form :about, value 0, within years 5, as-written \"ABT1900\"", {0, 1, 0, 0}},
        DateCase{"YearOutOfRange", "10000", 5,
                 "calendar :unknown, form :about, value 0, within years 5, as-written \"10000\"", {0, 1, 0, 0}},
        DateCase{"QuotesAndBackslashesEscaped", "  say \"1900\" \\ ", 5,
                 "calendar :unknown, form :about, value 0, within years 5, as-written \"say \\\"1900\\\" \\\\\"",
                 {0, 1, 0, 0}},
        DateCase{"UnicodeSpacesSplitWords", "5\xC2\xA0JAN\xE3\x80\x80" "1900", 5,
                 "calendar :gregorian, form :on, value 1900-01-05", kAssumed},
        DateCase{"KeywordsInFullUpperCase", "e\xEF\xAC\x86 1900", 5,
                 "calendar :gregorian, form :about, value 1900, within years 5", {1, 0, 0, 1}},
        DateCase{"Blank", "   ", 5, std::nullopt, kNone}, DateCase{"Empty", "", 5, std::nullopt, kNone}),
    [](const testing::TestParamInfo<DateCase>& info) { return std::string(info.param.name); });

// DATE lines of an event of the person i12: the record link of computed
// dates, the PHRASE and the TIME below the DATE.
struct DateLineCase {
  const char* name;
  // Each line carries its own level number and line break, because the text is appended to the
  // record unchanged. Left empty, the event has no DATE.
  std::string lines;  // the lines below "1 BIRT"
  std::optional<std::string> body;
  Counters counters;
};

// Shown by its name in test listings.
void PrintTo(const DateLineCase& c, std::ostream* out) { *out << c.name; }

class DateLine : public testing::TestWithParam<DateLineCase> {};

// Takes the path from GEDCOM text through the parser and a converter to the body, which brings in
// what the bare grammar cannot see: the record key and the lines below DATE.
TEST_P(DateLine, GivesTheBlockBody) {
  const DateLineCase& c = GetParam();
  // Kept in a local variable because the node pointer taken below refers into this parsed tree.
  const svc::Parsed parsed = svc::parseGedcom("0 @I12@ INDI\n1 BIRT\n" + c.lines);
  // No tolerance is set here, so the "within years 5" in the rows comes from the converter's own
  // settings.
  svc::Conv conv("t.ged", "genealogy/t/v0", "", "2024-03-07", {}, {}, true);
  // Has to be set before dateOf runs, since CAL and EST dates build their link from it:
  // "derived-from -> @record/i12". The grammar rows set no key and so expect no link.
  conv.dates.recordKey = "i12";
  // The fixed prefix guarantees the record and its BIRT, but not the DATE. In the NoDate row the
  // lookup result goes on unchecked, and dateOf must answer with nullopt.
  const svc::Node* date = parsed.roots.at(0)->first("BIRT")->first("DATE");
  EXPECT_EQ(conv.dateOf(date, conv.dates), c.body);
  // Reads the same context that was passed to dateOf, so it must come after that call.
  EXPECT_EQ(countersOf(conv.dates), c.counters);
  if (c.body) {
    EXPECT_NO_THROW(pelvox::parse("date { " + *c.body + " }\n")) << *c.body;
  }
}

// A TIME is joined only to an exact day: 9:30 becomes T09:30:00 on 5 JAN 1900, but is dropped for
// a month or an AFT date. The shape is checked, not the range, so 930 and 123:30 are ignored while
// 99:99:99 passes. A PHRASE becomes the as-written text unless the date already supplied one, as
// "Easter 1900" does. Standing alone it counts as unparseable, unlike a phrase in brackets on the
// DATE line, which counts as approximated.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateLine,
    testing::Values(
        DateLineCase{"NoDate", "", std::nullopt, kNone},
        DateLineCase{"EmptyDate", "2 DATE\n", std::nullopt, kNone},
        DateLineCase{"Calculated", "2 DATE CAL 1900\n",
                     "calendar :gregorian, form :in, value 1900, derived-from -> @record/i12", kAssumed},
        DateLineCase{"Estimated", "2 DATE EST 1900\n",
                     "calendar :gregorian, form :about, value 1900, within years 5, derived-from -> @record/i12",
                     {1, 0, 0, 1}},
        DateLineCase{"EstimatedDualYear", "2 DATE EST 1750/51\n",
                     "calendar :julian, form :about, value 1751, within years 5, as-written \"EST 1750/51\", "
                     "derived-from -> @record/i12",
                     {0, 0, 1, 1}},
        DateLineCase{"OtherDatesNameNoRecord", "2 DATE ABT 1900\n",
                     "calendar :gregorian, form :about, value 1900, within years 5", {1, 0, 0, 1}},
        DateLineCase{"TimeOfDay", "2 DATE 5 JAN 1900\n3 TIME 9:30\n",
                     "calendar :gregorian, form :on, value 1900-01-05T09:30:00", kAssumed},
        DateLineCase{"TimeWithFractionAndZone", "2 DATE 5 JAN 1900\n3 TIME  14:05:07.25Z \n",
                     "calendar :gregorian, form :on, value 1900-01-05T14:05:07.25Z", kAssumed},
        DateLineCase{"TimeOnAMonthChangesNothing", "2 DATE JAN 1900\n3 TIME 9:30\n",
                     "calendar :gregorian, form :in, value 1900-01", kAssumed},
        DateLineCase{"TimeOnAnAfterDateChangesNothing", "2 DATE AFT 5 JAN 1900\n3 TIME 9:30\n",
                     "calendar :gregorian, form :after, value 1900-01-05", kAssumed},
        DateLineCase{"MalformedTimes", "2 DATE 5 JAN 1900\n3 TIME 930\n",
                     "calendar :gregorian, form :on, value 1900-01-05", kAssumed},
        DateLineCase{"TimeWithThreeHourDigits", "2 DATE 5 JAN 1900\n3 TIME 123:30\n",
                     "calendar :gregorian, form :on, value 1900-01-05", kAssumed},
        DateLineCase{"HoursAreNotRangeChecked", "2 DATE 5 JAN 1900\n3 TIME 99:99:99\n",
                     "calendar :gregorian, form :on, value 1900-01-05T99:99:99", kAssumed},
        DateLineCase{"PhraseAlone", "2 DATE\n3 PHRASE  in his youth \n",
                     "calendar :unknown, form :about, value 0, within years 5, as-written \"in his youth\"",
                     {0, 1, 0, 0}},
        DateLineCase{"PhraseBesideADate", "2 DATE 1900\n3 PHRASE the census year\n",
                     "calendar :gregorian, form :in, value 1900, as-written \"the census year\"", kAssumed},
        DateLineCase{"PhraseBesideAnAsWritten", "2 DATE Easter 1900\n3 PHRASE the census year\n",
                     "calendar :unknown, form :about, value 0, within years 5, as-written \"Easter 1900\"",
                     {0, 1, 0, 0}},
        DateLineCase{"PhraseAndTime", "2 DATE 5 JAN 1900\n3 PHRASE dawn\n3 TIME 06:00\n",
                     "calendar :gregorian, form :on, value 1900-01-05T06:00:00, as-written \"dawn\"", kAssumed}),
    [](const testing::TestParamInfo<DateLineCase>& info) { return std::string(info.param.name); });

// Uses 10 rather than the 5 found in most rows, so a tolerance fixed inside the converter would
// show up here.
TEST(DateBlockBody, UsesTheToleranceItIsGiven) {
  EXPECT_EQ(PvoxGenealogyService::dateBlockBody("ABT 1900", 10),
            "calendar :gregorian, form :about, value 1900, within years 10");
}

}  // namespace
