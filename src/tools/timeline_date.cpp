/*
 * Turns free date text into a year with an optional month and day, then orders such values or
 * writes them back as text. Parsing normalises the text once and hands it to three readers in
 * turn; the first that finds a year wins. The readers walk the text with a shared cursor that the
 * small digit and separator helpers move only when they succeed. Values are not checked against
 * the calendar until they are written out, so ordering also has to work for a month of 13.
 */
#include "tools/timeline_date.h"

#include <array>
#include <vector>

#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"

namespace {

// The index plus one is the month number, both when reading and when writing. The entries are
// upper case, so text must be upper-cased before it is matched against them.
constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// A plain range test does not depend on the locale and accepts negative char values, which the
// bytes of non-ASCII UTF-8 text can be.
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a short run of ASCII digits (at most four, so no overflow).
int digitsValue(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Reads `min` to `max` ASCII digits at `pos` (as many as there are, greedily)
// and advances past them; nothing when fewer than `min` stand there.
std::optional<int> readDigits(std::string_view text, std::size_t& pos, std::size_t min, std::size_t max) {
  std::size_t end = pos;
  while (end < text.size() && end - pos < max && isAsciiDigit(text[end])) ++end;
  // The cursor is still untouched here, so a failed read consumes nothing.
  if (end - pos < min) return std::nullopt;
  int value = digitsValue(text.substr(pos, end - pos));
  pos = end;
  return value;
}

bool readOneOf(std::string_view text, std::size_t& pos, std::string_view separators) {
  if (pos >= text.size() || separators.find(text[pos]) == std::string_view::npos) return false;
  ++pos;
  return true;
}

// Replaces every match of `open`, a run without `close`, and `close` by one
// blank: "@#D[^@]*@" and "\([^)]*\)".
std::string blankOutRuns(std::string_view text, std::string_view open, char close) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = text.find(open, pos);
    if (start == std::string_view::npos) break;
    // The search starts behind the whole opener; otherwise the "@" that begins "@#D" would be
    // taken as its own end.
    std::size_t end = text.find(close, start + open.size());
    // An opener that is never closed stays in the text, along with everything after it.
    if (end == std::string_view::npos) break;
    out.append(text.substr(pos, start - pos));
    // The blank keeps neighbours apart: "12(about)MAR" becomes "12 MAR", not "12MAR".
    out.push_back(' ');
    pos = end + 1;
  }
  out.append(text.substr(pos));
  return out;
}

// "^(\d{4})-(\d{1,2})(?:-(\d{1,2}))?": nothing need follow, anything may.
std::optional<TimelineDate> isoForm(std::string_view text) {
  std::size_t pos = 0;
  auto year = readDigits(text, pos, 4, 4);
  if (!year || !readOneOf(text, pos, "-")) return std::nullopt;
  auto month = readDigits(text, pos, 1, 2);
  if (!month) return std::nullopt;
  std::optional<int> day;
  std::size_t afterMonth = pos;
  // The day is optional: "1850-03-xx" still gives March 1850.
  if (readOneOf(text, pos, "-")) {
    day = readDigits(text, pos, 1, 2);
    if (!day) pos = afterMonth;
  }
  return TimelineDate(*year, month, day);
}

// The slash is left out on purpose of splitting, so that a double year such as "1750/51" reaches
// yearPiece in one piece.
bool isSplitter(char32_t cp) { return cp == ',' || cp == '.' || cp == '-' || base::isTrimmable(cp); }

// The pieces between runs of blanks, commas, full stops and hyphens.
std::vector<std::string_view> splitPieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  std::size_t start = 0;
  while (pos < text.size()) {
    // Decoding moves the cursor past the character, so its start is kept: a piece must end before
    // a splitter of several bytes.
    std::size_t at = pos;
    char32_t cp = base::decodeUtf8(text, pos);
    if (isSplitter(cp)) {
      // Two splitters in a row leave nothing between them, so no empty piece is stored.
      if (at > start) pieces.push_back(text.substr(start, at - start));
      start = pos;
    }
  }
  if (text.size() > start) pieces.push_back(text.substr(start));
  return pieces;
}

// "^(\d{3,4})(?:/\d{1,2})?$": the year of a piece such as "1850" or "1750/51".
std::optional<int> yearPiece(std::string_view piece) {
  std::size_t pos = 0;
  auto year = readDigits(piece, pos, 3, 4);
  if (!year) return std::nullopt;
  if (pos == piece.size()) return year;
  // The digits after the slash are checked but dropped: "1750/51" counts as 1750.
  if (!readOneOf(piece, pos, "/") || !readDigits(piece, pos, 1, 2) || pos != piece.size()) return std::nullopt;
  return year;
}

// A month word: its first three characters name the month ("MARCH", "SEPT").
std::optional<int> monthPiece(std::string_view piece) {
  if (piece.size() < 3) return std::nullopt;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (piece.substr(0, 3) == kMonths[i]) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

// Looks backwards from the first year piece. "ABT 12 MAR 1850" splits into four pieces; the year
// is at index 3, the month at 2 and the day at 1. "BET 1850 AND 1860" gives 1850.
std::optional<TimelineDate> wordForm(std::string_view text) {
  auto pieces = splitPieces(text);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    auto year = yearPiece(pieces[i]);
    if (!year) continue;
    std::optional<int> month;
    std::optional<int> day;
    if (i >= 1) month = monthPiece(pieces[i - 1]);
    // A number is taken as a day only when a month word follows it, so a day never appears without
    // a month.
    if (month && i >= 2) {
      auto value = base::parseInt64(pieces[i - 2]);
      if (value && *value >= 1 && *value <= 31) day = static_cast<int>(*value);
    }
    return TimelineDate(*year, month, day);
  }
  return std::nullopt;
}

// 2000 is a leap year, 1900 is not.
bool isLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table, so callers must have checked that it is 1 to 12.
int daysInMonth(std::int64_t year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeapYear(year)) return 29;
  return kDays[static_cast<std::size_t>(month - 1)];
}

// True when `word` is one of the qualifiers, compared without regard to ASCII case.
bool isQualifier(std::string_view word) {
  static constexpr std::array<std::string_view, 9> kQualifiers = {"ABT", "EST",  "CAL", "BEF", "AFT",
                                                                  "BET", "FROM", "TO",  "INT"};
  for (std::string_view qualifier : kQualifiers) {
    // Equal lengths make this a whole-word match and keep the index below within both strings.
    if (qualifier.size() != word.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i) {
      char c = word[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == qualifier[i];
    }
    if (same) return true;
  }
  return false;
}

// Digits and the underscore belong to a word, so "ABT 1850" holds the word ABT but "ABT1850" does
// not.
bool isAsciiWordChar(char c) { return isAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

}  // namespace

std::optional<TimelineDate> TimelineDate::parse(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  // Upper-casing comes first because the escape opener and the month names are matched in upper
  // case.
  std::string upper = base::toUpperFull(*text);
  std::string cleaned = blankOutRuns(blankOutRuns(upper, "@#D", '@'), "(", ')');
  std::string_view trimmed = base::trimView(cleaned);
  if (trimmed.empty()) return std::nullopt;
  // The order matters: the word form splits at hyphens and full stops, so it would reduce
  // "1850-03-12" or "25.3.1850" to the year alone.
  if (auto iso = isoForm(trimmed)) return iso;
  if (auto number = numeric(trimmed)) return number;
  return wordForm(trimmed);
}

std::optional<TimelineDate> TimelineDate::numeric(std::string_view text) {
  std::string_view trimmed = base::trimView(text);

  // Year first: "^(\d{4})[/.](\d{1,2})[/.](\d{1,2})$".
  {
    std::size_t pos = 0;
    auto year = readDigits(trimmed, pos, 4, 4);
    std::optional<int> second;
    std::optional<int> third;
    if (year && readOneOf(trimmed, pos, "/.") && (second = readDigits(trimmed, pos, 1, 2)) &&
        readOneOf(trimmed, pos, "/.") && (third = readDigits(trimmed, pos, 1, 2)) && pos == trimmed.size()) {
      // Both numbers must be in range, or neither is kept: "1850/13/5" gives 1850.
      if (*second >= 1 && *second <= 12 && *third >= 1 && *third <= 31) return TimelineDate(*year, second, third);
      return TimelineDate(*year);
    }
  }

  // Year last: "^(\d{1,2})[/.\-](\d{1,2})[/.\-](\d{4})$".
  std::size_t pos = 0;
  auto a = readDigits(trimmed, pos, 1, 2);
  std::optional<int> b;
  std::optional<int> year;
  if (!a || !readOneOf(trimmed, pos, "/.-") || !(b = readDigits(trimmed, pos, 1, 2)) ||
      !readOneOf(trimmed, pos, "/.-") || !(year = readDigits(trimmed, pos, 4, 4)) || pos != trimmed.size()) {
    return std::nullopt;
  }
  if (*a < 1 || *a > 31 || *b < 1 || *b > 31) return TimelineDate(*year);
  // "3-25-1850" has a = 3 and b = 25, so it is month 3, day 25; "25/3/1850" reaches the same date
  // through the next line.
  if (*a <= 12 && *b > 12) return TimelineDate(*year, a, b);
  if (*a > 12 && *b <= 12) return TimelineDate(*year, b, a);
  // Both at most 12 (the order cannot be told) or both above 12.
  return TimelineDate(*year);
}

bool TimelineDate::isApproximate(std::optional<std::string_view> text) {
  if (!text) return false;
  std::string_view t = *text;
  std::size_t pos = 0;
  while (pos < t.size()) {
    if (!isAsciiWordChar(t[pos])) {
      ++pos;
      continue;
    }
    std::size_t start = pos;
    while (pos < t.size() && isAsciiWordChar(t[pos])) ++pos;
    if (isQualifier(t.substr(start, pos - start))) return true;
  }
  return false;
}

// 12 March 1850 gives 18500312. Month and day have at most two digits when parsed, so even 99 and
// 99 add 9999 and cannot spill into the next year.
std::int64_t TimelineDate::sortKey() const {
  return static_cast<std::int64_t>(year_) * 10000 + static_cast<std::int64_t>(month_.value_or(0)) * 100 +
         day_.value_or(0);
}

int TimelineDate::compareTo(const TimelineDate& other) const {
  std::int64_t a = sortKey();
  std::int64_t b = other.sortKey();
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Equality here does not carry over: 1850 equals both March and April 1850, which differ from each
// other. Sorting therefore needs compareTo.
int TimelineDate::compareCoarse(const TimelineDate& other) const {
  auto order = [](int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); };
  if (year_ != other.year_) return order(year_, other.year_);
  if (!month_ || !other.month_) return 0;
  if (*month_ != *other.month_) return order(*month_, *other.month_);
  if (!day_ || !other.day_) return 0;
  return order(*day_, *other.day_);
}

std::optional<std::string> TimelineDate::gedcom() const {
  if (!month_ || !day_) return std::nullopt;
  int month = *month_;
  int day = *day_;
  // The month is tested before daysInMonth uses it as an index. A date such as 30 February ends
  // here.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year_, month)) return std::nullopt;
  std::string out = base::formatInt(day);
  out += ' ';
  out += kMonths[static_cast<std::size_t>(month - 1)];
  out += ' ';
  out += base::formatInt(year_);
  return out;
}
