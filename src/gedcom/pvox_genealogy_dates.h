#pragma once
// GEDCOM date texts as the bodies of genealogy date blocks.
//
// One translation serves both the GEDCOM-to-document converter (every DATE
// line of an imported file) and the genealogy document write (a date typed
// into the application), so that edited and imported events carry the same
// date form. It reads the GEDCOM date grammar — calendar escapes, INT with a
// phrase, date phrases, ABT/ABOUT/EST/CAL/BEF/BEFORE/AFT/AFTER/BET…AND/
// FROM…TO/TO, day-month-year and month-day-year, dual years — and writes the
// block's entries in the Pelvox text syntax, without braces:
//
//   calendar :gregorian, form :about, value 1850, within years 5
//
// Entries, in order: `calendar`, `form` (:on, :in, :about, :before, :after or
// :between), then `value` or `earliest` and `latest` (a year "1850", a month
// "0900-03", a day "1900-01-05", a day with a time "1900-01-05T09:30:00"),
// `within years <n>` for approximate dates when the tolerance is above 0, an
// optional `derived-from` link to the record a computed date belongs to, and
// `as-written` with the text as given when the reading alone is not faithful
// (a dual year, a regnal or unknown calendar, a phrase). A text the grammar
// does not cover gives its calendar (or :unknown), form :about, value 0,
// `within years` with the tolerance and `as-written`. Nothing here fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pvox_genealogy_dates {

// The date context of one conversion (or of one `dateBlockBody` call): the
// tolerance of approximate dates, the record the dates being read belong to,
// and the counters that reach a conversion's report.
struct DateCtx {
  std::int64_t abtYears = 5;
  // The key of the record a computed (EST, CAL) date is derived from; "" for none.
  std::string recordKey;
  std::int64_t assumedGregorian = 0;
  std::int64_t unparseableDate = 0;
  std::int64_t dualDated = 0;
  std::int64_t approximated = 0;
};

// A translated date: the block body and notes on how it was read.
struct DateOut {
  std::string text;
  std::vector<std::string> notes;
};

// A plain date value ("1900", "1900-03", "1900-03-05"), "" when the words are
// no plain date; `dualYear` when its year was written as a dual year.
struct Simple {
  std::string text;
  bool dualYear = false;
};

// The block body of a GEDCOM date text, counting into `context`; nothing when
// the text is blank after trimming.
std::optional<DateOut> date(std::string_view dateText, DateCtx& context);

// The block body of a date text with `withinYears` as the tolerance, read on a
// fresh context whose counters are dropped; nothing when the text is blank.
std::optional<std::string> dateBlockBody(std::string_view dateText, std::int64_t withinYears);

// The body with the time of day of a TIME line added to an exact date (form
// :on), and whether a time was added; the body unchanged otherwise.
std::pair<std::string, bool> withTime(std::string_view body, std::string_view timeText);

// A year, a month and year, or a full date in either order of day and month.
Simple simple(std::string_view text);

// The text in double quotes: every backslash doubled, then every double quote
// preceded by a backslash; everything else (line feeds included) unchanged.
std::string quote(std::string_view text);

// A text that reads as a whole number padded with zeros to four digits; any
// other text unchanged.
std::string padYear(std::string_view text);

}  // namespace pvox_genealogy_dates
