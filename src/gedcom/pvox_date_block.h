#pragma once
// The body of a genealogy date block for a GEDCOM date text.
//
// This is the stand-in for the GEDCOM-to-document converter's date translation
// until that converter exists: the genealogy document write uses it when no
// date translation is injected, so that a date typed into the application is
// written in the same block form an imported date has. It reads the GEDCOM
// date grammar (calendar escapes, ABT/EST/CAL/BEF/AFT/BET…AND/FROM…TO/INT and
// date phrases, day-month-year and month-day-year, dual years) and gives the
// block's entries in the Pelvox text syntax, without braces:
//
//   calendar :gregorian, form :about, value 1850, within years 5
//
// Entries, in order: `calendar`, `form` (:on, :in, :about, :before, :after or
// :between), then `value` or `earliest` and `latest` (a year "1850", a month
// "0900-03" or a day "1900-01-05"), `within years <n>` for approximate dates
// when the tolerance is above 0, and `as-written` with the text as given when
// the reading alone is not faithful (a dual year, a regnal or unknown calendar,
// a phrase). A text the grammar does not cover gives its calendar (or
// :unknown), form :about, value 0, `within` with the tolerance and
// `as-written`. Pure; never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pvox_date_block {

// The block body for `dateText` with `withinYears` as the tolerance of
// approximate dates; nothing when the text is blank after trimming. The body
// always parses as the entries of a block.
std::optional<std::string> dateBlockBody(std::string_view dateText, std::int64_t withinYears);

}  // namespace pvox_date_block
