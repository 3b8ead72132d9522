#pragma once
// Birth and death dates as anniversaries: the month and day read from a raw
// GEDCOM date text, the events calendar's three lists (today, the next 30
// days, this month) and their group keys and row subtitles. Pure: the caller
// hands in the tree and today's local date.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/calendar_date.h"
#include "models/gedcom_document.h"

namespace anniversaries {

// What a date text says of the month and day, as written: the month of the
// last of the tokens "jan" to "dec" (case aside), the day of the last token
// that reads as a whole number from 1 to 31 (leading zeros allowed), or none.
struct MonthDay {
  int month = 1;
  std::optional<int> day;
  bool operator==(const MonthDay&) const = default;
};
// Nothing without a month (full month names and other forms have none).
std::optional<MonthDay> readMonthDay(std::string_view dateText);
std::optional<MonthDay> readMonthDay(const std::optional<std::string>& dateText);

// A day of the calendar's year 2000 (a leap year), with whether the text gave
// the day: a missing day reads as day 1, a day past its month's end carries
// into the next month (31 APR is 1 May).
struct CalendarDay {
  int month = 1;
  int day = 1;
  bool dayKnown = false;
  bool operator==(const CalendarDay&) const = default;
};
std::optional<CalendarDay> calendarDay(const std::optional<std::string>& dateText);

// Whether the text names both a month and a day, equal to `month` and `day`
// as written (no carry: 31 APR is never 1 May).
bool fallsOn(const std::optional<std::string>& dateText, int month, int day);

// `date` moved by `days` calendar days (local dates: no clock hours involved).
CalendarDate addDays(CalendarDate date, int days);

// "Jan" to "Dec"; "January" to "December".
std::string shortMonth(int month);
std::string longMonth(int month);
// "<Mon> <D>", as "Mar 5".
std::string dayKey(int month, int day);

// One anniversary. It points into the tree it was built from, which must
// outlive it; the title is made only when asked for.
struct CalendarEvent {
  const GedcomIndividual* person = nullptr;
  bool isBirth = true;
  CalendarDay date;
  std::optional<int> year;

  // "<full name> — born" or "<full name> — died".
  std::string title() const;
  const std::string& personId() const;
};

// For each person in stored order, the birth then the death whose date text
// gives a month.
std::vector<CalendarEvent> buildEvents(const GedcomDocument& tree);

// Events with a known day on today's month and day, in built order.
std::vector<CalendarEvent> todayEvents(const std::vector<CalendarEvent>& events, CalendarDate today);
// The smallest j from 1 to 366 for which today plus j days has the event's
// month and day; 999 when none has.
int daysUntil(const CalendarEvent& event, CalendarDate today);
// Events with a known day, not today, within the next 30 days; nearest first
// (equal distances keep built order).
std::vector<CalendarEvent> upcomingEvents(const std::vector<CalendarEvent>& events, CalendarDate today);
// Every event of `month`, by day (no known day sorting as day 1), equal days
// in built order.
std::vector<CalendarEvent> monthEvents(const std::vector<CalendarEvent>& events, int month);

// The groups of a list: each "<Mon> <D>" key in order of its first event,
// with the positions of its events.
std::vector<std::pair<std::string, std::vector<std::size_t>>> groups(const std::vector<CalendarEvent>& events);

// A row's subtitle: "Born <year> · your <term>", "Born <year>", "Your <term>"
// ("Died" for a death), or none without year and term.
std::optional<std::string> subtitle(const CalendarEvent& event, const std::optional<std::string>& term);

}  // namespace anniversaries
