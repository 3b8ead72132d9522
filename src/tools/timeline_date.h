#pragma once
// A calendar date read from the free date texts of the family tree (GEDCOM
// dates such as "ABT 12 MAR 1850", ISO dates, dates written as numbers),
// whose month and day may be unknown. Used for ordering, ages, the life
// window and the living test.
//
// A plain value: no validation when made, so the ISO reading can give a month
// of 13 or a day of 40; ordering copes with that and `gedcom` gives nothing.
// There is no value equality: dates are compared with `compareTo` (total) or
// `compareCoarse` (unknown parts compare equal).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TimelineDate {
 public:
  explicit TimelineDate(int year, std::optional<int> month = std::nullopt, std::optional<int> day = std::nullopt)
      : year_(year), month_(month), day_(day) {}

  int year() const { return year_; }
  // 1 to 12 from the numeric and word forms; unchecked from the ISO form.
  const std::optional<int>& month() const { return month_; }
  // 1 to 31 from the numeric and word forms; unchecked from the ISO form.
  // Never set without a month by the parsers.
  const std::optional<int>& day() const { return day_; }

  // Reads a date text: calendar escapes ("@#DJULIAN@") and parenthesised runs
  // are ignored, then the ISO form ("1850-03-12", anything may follow), the
  // numeric forms (`numeric`) and the word form ("ABT 12 MAR 1850": the first
  // three- or four-digit year, the month word just before it and the day just
  // before that) are tried in that order. Nothing when no year is found.
  static std::optional<TimelineDate> parse(std::optional<std::string_view> text);

  // The two numeric shapes only, on the trimmed text: year first
  // ("1850/3/12", "1850.3.12") or year last ("25/3/1850", "3-25-1850"). With
  // the year last, the month and day are kept only when exactly one of the
  // two numbers is above 12 (the order can be told); a number out of range
  // keeps the year alone. Nothing for any other text.
  static std::optional<TimelineDate> numeric(std::string_view text);

  // True when the text holds one of the whole words ABT, EST, CAL, BEF, AFT,
  // BET, FROM, TO, INT in any letter case; false for nothing.
  static bool isApproximate(std::optional<std::string_view> text);

  // Total order on year × 10,000 + month × 100 + day, unknown parts counted as
  // 0: a year alone sorts before the days of that year. Negative, 0 or positive.
  int compareTo(const TimelineDate& other) const;

  // Order in which an unknown month or day compares equal to any: different
  // years by year; then, when both months are known, by month; then, when
  // both days are known, by day.
  int compareCoarse(const TimelineDate& other) const;

  // "5 MAR 1850": the day, the month as JAN to DEC and the year, without
  // leading zeros. Nothing unless month and day are known and name a real day
  // of the proleptic Gregorian calendar.
  std::optional<std::string> gedcom() const;

  // The `compareTo` order, so that lists of dates sort directly.
  friend bool operator<(const TimelineDate& a, const TimelineDate& b) { return a.compareTo(b) < 0; }

 private:
  std::int64_t sortKey() const;

  int year_;
  std::optional<int> month_;
  std::optional<int> day_;
};
