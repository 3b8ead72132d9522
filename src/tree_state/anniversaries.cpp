/*
 * Reads the month and day out of raw GEDCOM date text, turns a tree's births and deaths into
 * calendar events, and selects, sorts and groups those events. buildEvents comes first and sends
 * each date through calendarDay; the list functions then copy the events that fit out of the list
 * they are given. Event days belong to the leap year 2000, while distances from today are worked
 * out on real dates through a running day count. Nothing is kept between calls, but copied events
 * still point into the tree.
 */
#include "tree_state/anniversaries.h"

#include <algorithm>
#include <array>

namespace anniversaries {

namespace {

constexpr std::array<std::string_view, 12> kMonthTokens = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 12> kShort = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kLong = {"January", "February", "March",     "April",   "May",      "June",
                                                    "July",    "August",   "September", "October", "November", "December"};

// Lists the ASCII white space itself, so splitting does not depend on the C locale as std::isspace
// does.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The month number of a token, 0 for none.
int monthOf(std::string_view token) {
  // "March" and "Mar." are no month here, and leave the choice to the other tokens.
  if (token.size() != 3) return 0;
  const char folded[3] = {lower(token[0]), lower(token[1]), lower(token[2])};
  for (std::size_t i = 0; i < kMonthTokens.size(); ++i) {
    if (std::string_view(folded, 3) == kMonthTokens[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The value of an all-digit token from 1 to 31, else 0. Leading zeros are
// skipped, so any length of them reads without overflow.
int dayOf(std::string_view token) {
  if (token.empty()) return 0;
  for (char c : token) {
    if (c < '0' || c > '9') return 0;
  }
  std::size_t i = 0;
  while (i < token.size() && token[i] == '0') ++i;
  const std::string_view digits = token.substr(i);
  // More than two digits cannot be a day, which keeps a year such as "1850" out. "007" gives 7 and
  // "00" gives 0.
  if (digits.empty() || digits.size() > 2) return 0;
  const int value = digits.size() == 1 ? digits[0] - '0' : (digits[0] - '0') * 10 + (digits[1] - '0');
  return value <= 31 ? value : 0;
}

bool isLeap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be from 1 to 12, as it indexes the table unchecked.
int daysIn(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t dayNumber(std::int64_t y, int m, int d) {
  // January and February count as the last months of the year before, which puts a leap day at the
  // very end of the counted year.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Division rounds toward zero, so negative years are
  // shifted first: year -1 gives era -1 and yoe 399, where a plain division would leave yoe
  // negative.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the counted year is 1969: era 4, yoe 369, doy 306 and doe 135080, so 584388 +
  // 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

CalendarDate fromDayNumber(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing by 365. The last term matters for the final day of an
  // era: doe 146096 gives 145999 / 365 = 399, and without it 146000 / 365 would give year 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts from March as 0, so 10 and 11 are January and February; they belong to the next
  // civil year, which the (m <= 2) below adds back.
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return CalendarDate{static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

bool sameDay(const CalendarEvent& event, const CalendarDate& date) {
  return event.date.month == date.month && event.date.day == date.day;
}

}  // namespace

std::optional<MonthDay> readMonthDay(std::string_view text) {
  int month = 0;
  int day = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    if (i == start) break;
    const std::string_view token = text.substr(start, i - start);
    // Later tokens overwrite earlier ones, month and day each on its own: "BET 3 JAN 1900 AND 5
    // MAR 1901" gives 5 March, and "5 JAN 1900 AND MAR 1901" does too.
    if (const int m = monthOf(token)) month = m;
    if (const int d = dayOf(token)) day = d;
  }
  if (month == 0) return std::nullopt;
  MonthDay result{month, std::nullopt};
  if (day != 0) result.day = day;
  return result;
}

std::optional<MonthDay> readMonthDay(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return readMonthDay(std::string_view(*text));
}

std::optional<CalendarDay> calendarDay(const std::optional<std::string>& text) {
  const std::optional<MonthDay> read = readMonthDay(text);
  if (!read) return std::nullopt;
  CalendarDay day{read->month, read->day.value_or(1), read->day.has_value()};
  // Past the month's end the days run on into the next month (of 2000).
  if (const int length = daysIn(2000, day.month); day.day > length) {
    day.day -= length;
    // December has 31 days and dayOf gives at most 31, so the carry cannot reach month 13.
    day.month += 1;
  }
  return day;
}

bool fallsOn(const std::optional<std::string>& text, int month, int day) {
  const std::optional<MonthDay> read = readMonthDay(text);
  // Goes by readMonthDay and not calendarDay, so a text without a day matches nothing instead of
  // standing for day 1.
  return read && read->day && read->month == month && *read->day == day;
}

CalendarDate addDays(CalendarDate date, int days) {
  // The day count takes care of month and year ends: 31 December 2023 plus 1 is 1 January 2024. A
  // negative `days` moves back.
  return fromDayNumber(dayNumber(date.year, date.month, date.day) + days);
}

// A month out of range gives an empty string, never a read outside the table.
std::string shortMonth(int month) { return month >= 1 && month <= 12 ? std::string(kShort[month - 1]) : std::string(); }
std::string longMonth(int month) { return month >= 1 && month <= 12 ? std::string(kLong[month - 1]) : std::string(); }

std::string dayKey(int month, int day) { return shortMonth(month) + " " + std::to_string(day); }

std::string CalendarEvent::title() const {
  // `person` must be set; a default-made event has a null one.
  return person->fullName() + (isBirth ? " \u2014 born" : " \u2014 died");
}

const std::string& CalendarEvent::personId() const { return person->id(); }

std::vector<CalendarEvent> buildEvents(const GedcomDocument& tree) {
  std::vector<CalendarEvent> events;
  // At most a birth and a death each: one allocation, no regrowth.
  events.reserve(2 * tree.individuals().size());
  for (const auto& entry : tree.individuals()) {
    // Must stay a reference: the events keep this address after the function returns.
    const GedcomIndividual& person = entry.second;
    const auto add = [&](const std::optional<GedcomEvent>& event, bool isBirth) {
      if (!event) return;
      const std::optional<CalendarDay> day = calendarDay(event->date());
      if (!day) return;
      events.push_back(CalendarEvent{&person, isBirth, *day, isBirth ? person.birthYear() : person.deathYear()});
    };
    add(person.birth(), true);
    add(person.death(), false);
  }
  return events;
}

std::vector<CalendarEvent> todayEvents(const std::vector<CalendarEvent>& events, CalendarDate today) {
  std::vector<CalendarEvent> kept;
  for (const CalendarEvent& event : events) {
    // Without the dayKnown test, dates that give only a month would all turn up on the 1st, the
    // day calendarDay fills in.
    if (event.date.dayKnown && sameDay(event, today)) kept.push_back(event);
  }
  return kept;
}

int daysUntil(const CalendarEvent& event, CalendarDate today) {
  // Calendar days, not clock hours: a day of 23 or 25 hours is still one day.
  const std::int64_t base = dayNumber(today.year, today.month, today.day);
  // Starts at 1, so an event on today's day gets its distance to next year, not 0. 29 February can
  // lie beyond 366 days: from 1 March 2025 the loop finds none and 999 is returned.
  for (int j = 1; j <= 366; ++j) {
    if (sameDay(event, fromDayNumber(base + j))) return j;
  }
  return 999;
}

std::vector<CalendarEvent> upcomingEvents(const std::vector<CalendarEvent>& events, CalendarDate today) {
  // Each of the next 30 days, by month and day, with its distance.
  std::array<int, 13 * 32> distance{};
  const std::int64_t base = dayNumber(today.year, today.month, today.day);
  for (int j = 30; j >= 1; --j) {
    const CalendarDate d = fromDayNumber(base + j);
    distance[d.month * 32 + d.day] = j;
  }
  // Pointers are sorted with their distances, so events are copied once, in final order. They
  // point into `events`, which stays unchanged here.
  std::vector<std::pair<int, const CalendarEvent*>> kept;
  for (const CalendarEvent& event : events) {
    if (!event.date.dayKnown || sameDay(event, today)) continue;
    if (const int j = distance[event.date.month * 32 + event.date.day]) kept.emplace_back(j, &event);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CalendarEvent> sorted;
  sorted.reserve(kept.size());
  for (const auto& [j, event] : kept) sorted.push_back(*event);
  return sorted;
}

std::vector<CalendarEvent> monthEvents(const std::vector<CalendarEvent>& events, int month) {
  std::vector<CalendarEvent> kept;
  for (const CalendarEvent& event : events) {
    // An event without a known day still belongs to its month, so dayKnown is not tested.
    if (event.date.month == month) kept.push_back(event);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const CalendarEvent& a, const CalendarEvent& b) { return a.date.day < b.date.day; });
  return kept;
}

std::vector<std::pair<std::string, std::vector<std::size_t>>> groups(const std::vector<CalendarEvent>& events) {
  std::vector<std::pair<std::string, std::vector<std::size_t>>> result;
  // A day of the year names its group: month × 32 + day.
  std::array<int, 13 * 32> groupOf;
  // -1 marks a day without a group, as 0 is the first group's position. Positions stay valid while
  // `result` grows, which pointers to its elements would not.
  groupOf.fill(-1);
  for (std::size_t i = 0; i < events.size(); ++i) {
    int& index = groupOf[events[i].date.month * 32 + events[i].date.day];
    if (index < 0) {
      index = static_cast<int>(result.size());
      result.emplace_back(dayKey(events[i].date.month, events[i].date.day), std::vector<std::size_t>{});
    }
    result[index].second.push_back(i);
  }
  return result;
}

std::optional<std::string> subtitle(const CalendarEvent& event, const std::optional<std::string>& term) {
  const std::string verb = event.isBirth ? "Born" : "Died";
  if (event.year && term) return verb + " " + std::to_string(*event.year) + " \u00b7 your " + *term;
  if (event.year) return verb + " " + std::to_string(*event.year);
  if (term) return "Your " + *term;
  return std::nullopt;
}

}  // namespace anniversaries
