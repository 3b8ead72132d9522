/*
 * Pins down how GEDCOM date texts become entries of a birthday and death-day calendar. The list
 * tests go one way: a small tree is parsed from text, buildEvents turns its dates into events, and
 * the today, upcoming, month and group functions work on those. Two readings of a date are kept
 * apart: readMonthDay and fallsOn take the day as written, while calendarDay fills in a missing
 * day and carries an impossible one into the next month. The current date is passed in by the
 * test.
 */
#include "tree_state/anniversaries.h"

#include <gtest/gtest.h>

#include "gedcom/gedcom_service.h"

namespace {

using anniversaries::CalendarDay;
using anniversaries::CalendarEvent;
using anniversaries::MonthDay;

// One person per entry: a name and a birth date text (or a death date text
// after "died:").
GedcomDocument treeOf(const std::vector<std::pair<std::string, std::string>>& people) {
  std::string text = "0 HEAD\n1 CHAR UTF-8\n";
  int n = 0;
  for (const auto& [name, date] : people) {
    text += "0 @I" + std::to_string(++n) + "@ INDI\n1 NAME " + name + "\n";
    if (date.starts_with("died:")) {
      text += "1 DEAT\n2 DATE " + date.substr(5) + "\n";
    } else {
      text += "1 BIRT\n2 DATE " + date + "\n";
    }
  }
  return GedcomService::parse(text + "0 TRLR\n", std::nullopt);
}

std::vector<std::string> titles(const std::vector<CalendarEvent>& events) {
  std::vector<std::string> out;
  for (const CalendarEvent& e : events) out.push_back(e.title());
  return out;
}

TEST(AnniversariesTest, RawReaderTakesTheLastMonthAndTheLastDay) {
  struct Case {
    const char* text;
    std::optional<MonthDay> read;
  };
  // Month and day are found separately, each by its last match. In "BET 1 JAN 1900 AND 31 DEC
  // 1901" the last month is DEC and the last number from 1 to 31 is 31, giving {12, 31}; the years
  // are out of range. Without a month there is no result at all, but a month without a usable day
  // still counts.
  const Case cases[] = {
      {"14 MAR 1900", MonthDay{3, 14}},
      {"14 MAR 05", MonthDay{3, 5}},  // a two-digit number is a day
      {"14 mar", MonthDay{3, 14}},
      {"MAR 1900", MonthDay{3, std::nullopt}},  // a four-digit year is never the day
      {"BET 1 JAN 1900 AND 31 DEC 1901", MonthDay{12, 31}},
      {"BET 1 MAR 1900 AND 14 MAR 1900", MonthDay{3, 14}},
      {"ABT 07 Jun 1850", MonthDay{6, 7}},
      {"  \t14\n  APR   ", MonthDay{4, 14}},
      {"0000000000031 JAN", MonthDay{1, 31}},  // leading zeros allowed, any number of them
      {"32 JAN 1900", MonthDay{1, std::nullopt}},
      {"0 JAN", MonthDay{1, std::nullopt}},
      {"14 March 1900", std::nullopt},  // full month names are not months
      {"1900-03-14", std::nullopt},
      {"14/03/1900", std::nullopt},
      {"MAR.", std::nullopt},
      {"14 1900", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(anniversaries::readMonthDay(std::string_view(c.text)), c.read) << c.text;
  EXPECT_EQ(anniversaries::readMonthDay(std::optional<std::string>()), std::nullopt);
}

TEST(AnniversariesTest, ReaderSurvivesHugeAndOddTexts) {
  std::string many;
  // Multiples of 7 become JUL, the other numbers stay. 31 is no multiple of 7, so it survives, and
  // the final JUL stands at 19999, far behind the day it is paired with.
  for (int i = 0; i < 20000; ++i) many += i % 7 == 0 ? "JUL " : std::to_string(i) + " ";
  // The last number up to 31 is 31 itself; the many larger ones are no days.
  EXPECT_EQ(anniversaries::readMonthDay(std::string_view(many)), (MonthDay{7, 31}));
  // A run of 100000 digits fits no integer type, so the reader has to drop it as a day without
  // overflowing and still find the month.
  EXPECT_EQ(anniversaries::readMonthDay(std::string_view(std::string(100000, '9') + " dec")),
            (MonthDay{12, std::nullopt}));
  EXPECT_EQ(anniversaries::readMonthDay(std::string_view("\xff\xfe NOV \x80 3")), (MonthDay{11, 3}));
}

TEST(AnniversariesTest, CalendarAddsDayOneAndCarriesPastTheMonthEnd) {
  struct Case {
    const char* text;
    std::optional<CalendarDay> day;
  };
  // The flag tells whether the text named a usable day. April has 30 days, so 31 APR becomes 1
  // May; February counts 29 here, so 30 FEB becomes 1 March. A bare month is placed on its first
  // day with the flag false.
  const Case cases[] = {
      {"14 MAR 05", CalendarDay{3, 5, true}},
      {"31 APR 1900", CalendarDay{5, 1, true}},
      {"30 FEB 1900", CalendarDay{3, 1, true}},
      {"29 FEB 1960", CalendarDay{2, 29, true}},  // the calendar's year is a leap year
      {"31 DEC 1900", CalendarDay{12, 31, true}},
      {"MAR 1900", CalendarDay{3, 1, false}},
      {"1900-03-14", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(anniversaries::calendarDay(std::string(c.text)), c.day) << c.text;
}

TEST(AnniversariesTest, OnThisDayTakesTheDateAsWritten) {
  // On 1 May the calendar's Today holds 31 APR; the feed never does.
  EXPECT_FALSE(anniversaries::fallsOn(std::string("31 APR 1900"), 5, 1));
  EXPECT_TRUE(anniversaries::fallsOn(std::string("31 APR 1900"), 4, 31));
  EXPECT_TRUE(anniversaries::fallsOn(std::string("14 MAR"), 3, 14));
  // calendarDay puts a bare month on the 1st, but here no written day means no match.
  EXPECT_FALSE(anniversaries::fallsOn(std::string("MAR 1900"), 3, 1));
  EXPECT_FALSE(anniversaries::fallsOn(std::string("14 March 1900"), 3, 14));
  EXPECT_FALSE(anniversaries::fallsOn(std::nullopt, 3, 14));
}

TEST(AnniversariesTest, AddDaysStepsCalendarDays) {
  struct Case {
    CalendarDate from;
    int days;
    CalendarDate to;
  };
  // From 20 December, 11 days reach the 31st and the other 5 end on 5 January. 1900 is no leap
  // year although 4 divides it, while 2000 is one, and a negative count steps back across the new
  // year.
  const Case cases[] = {
      {{2024, 12, 20}, 16, {2025, 1, 5}},
      {{2023, 2, 28}, 1, {2023, 3, 1}},
      {{2024, 2, 28}, 1, {2024, 2, 29}},
      {{2000, 2, 28}, 1, {2000, 2, 29}},
      {{1900, 2, 28}, 1, {1900, 3, 1}},
      {{2024, 3, 30}, 1, {2024, 3, 31}},
      {{2024, 1, 1}, -1, {2023, 12, 31}},
  };
  for (const Case& c : cases) {
    const CalendarDate got = anniversaries::addDays(c.from, c.days);
    EXPECT_EQ(std::tie(got.year, got.month, got.day), std::tie(c.to.year, c.to.month, c.to.day))
        << c.from.year << "-" << c.from.month << "-" << c.from.day << " + " << c.days;
  }
}

TEST(AnniversariesTest, EventsInStoredOrderBirthBeforeDeath) {
  const GedcomDocument tree = GedcomService::parse(
      "0 HEAD\n0 @I1@ INDI\n1 NAME Ann /Wood/\n1 BIRT\n2 DATE 14 MAR 1900\n1 DEAT\n2 DATE 2 JAN 1970\n"
      "0 @I2@ INDI\n1 NAME Bob /Wood/\n1 BIRT\n2 DATE 1901\n1 DEAT\n2 DATE 14 MAR\n0 TRLR\n",
      std::nullopt);
  // Four dates give three events, because Bob's birth, 1901, names no month. The order follows the
  // people, not the calendar: Ann's death in January stays behind her birth in March.
  const std::vector<CalendarEvent> events = anniversaries::buildEvents(tree);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(titles(events), (std::vector<std::string>{"Ann Wood \u2014 born", "Ann Wood \u2014 died",
                                                      "Bob Wood \u2014 died"}));
  EXPECT_EQ(events[0].year, 1900);
  EXPECT_EQ(events[1].year, 1970);
  EXPECT_FALSE(events[1].isBirth);
  EXPECT_EQ(events[2].year, std::nullopt);
  EXPECT_EQ(events[2].personId(), "@I2@");
}

TEST(AnniversariesTest, TheThreeLists) {
  const GedcomDocument tree = treeOf({{"Ann /A/", "5 JAN 1900"},
                                      {"Dec /D/", "31 DEC 1901"},
                                      {"Tod /T/", "20 DEC 1902"},
                                      {"Mid /M/", "DEC 1903"},
                                      {"Far /F/", "20 JAN 1904"},
                                      {"Out /O/", "21 JAN 1905"},
                                      {"Day /Y/", "21 DEC 1906"},
                                      {"Tod2 /T/", "died:20 DEC 1960"}});
  const std::vector<CalendarEvent> events = anniversaries::buildEvents(tree);
  const CalendarDate today{2024, 12, 20};
  EXPECT_EQ(titles(anniversaries::todayEvents(events, today)),
            (std::vector<std::string>{"Tod T \u2014 born", "Tod2 T \u2014 died"}));
  // Counted from 20 December, Day is 1 day ahead, Dec 11 and Ann 16. Far, at 31 days, falls just
  // outside.
  const std::vector<CalendarEvent> upcoming = anniversaries::upcomingEvents(events, today);
  // 5 January follows 31 December; today's and the day-less stay out; 30 days reach 19 January.
  EXPECT_EQ(titles(upcoming), (std::vector<std::string>{"Day Y \u2014 born", "Dec D \u2014 born", "Ann A \u2014 born"}));
  EXPECT_EQ(anniversaries::daysUntil(upcoming[2], today), 16);
  EXPECT_EQ(anniversaries::daysUntil(upcoming[0], today), 1);
  // Sorted by calendar day, so Mid's bare December counts as the 1st and comes first; Tod and Tod2
  // share the 20th and keep their stored order.
  EXPECT_EQ(titles(anniversaries::monthEvents(events, 12)),
            (std::vector<std::string>{"Mid M \u2014 born", "Tod T \u2014 born", "Tod2 T \u2014 died",
                                      "Day Y \u2014 born", "Dec D \u2014 born"}));
  // Today itself is a year away: 366 days across a leap year.
  EXPECT_EQ(anniversaries::daysUntil(events[2], CalendarDate{2023, 12, 20}), 366);
}

TEST(AnniversariesTest, LeapDayOnlyInLeapYearsAndFebruary) {
  const std::vector<CalendarEvent> events = anniversaries::buildEvents(treeOf({{"Leap /L/", "29 FEB 1960"}}));
  ASSERT_EQ(events.size(), 1u);
  // Covers all of 2023. Even on 31 December the 30 days ahead end on 30 January 2024, short of the
  // leap day.
  for (int d = 0; d < 365; ++d) {
    const CalendarDate day = anniversaries::addDays(CalendarDate{2023, 1, 1}, d);
    EXPECT_TRUE(anniversaries::todayEvents(events, day).empty());
    EXPECT_TRUE(anniversaries::upcomingEvents(events, day).empty()) << day.month << "/" << day.day;
  }
  EXPECT_EQ(anniversaries::todayEvents(events, CalendarDate{2024, 2, 29}).size(), 1u);
  EXPECT_EQ(anniversaries::upcomingEvents(events, CalendarDate{2024, 2, 10}).size(), 1u);
  EXPECT_EQ(anniversaries::monthEvents(events, 2).size(), 1u);
  EXPECT_EQ(anniversaries::groups(events).front().first, "Feb 29");
}

TEST(AnniversariesTest, GroupsInOrderOfFirstEvent) {
  const std::vector<CalendarEvent> events = anniversaries::monthEvents(
      anniversaries::buildEvents(
          treeOf({{"A /A/", "5 MAR 1900"}, {"B /B/", "MAR 1900"}, {"C /C/", "1 MAR 1900"}, {"D /D/", "5 MAR"}})),
      3);
  // Each group holds positions in the list passed in, not in the tree. That list is already sorted
  // by day, as B, C, A, D, so the 1st gets 0 and 1 and the 5th gets 2 and 3.
  const auto grouped = anniversaries::groups(events);
  ASSERT_EQ(grouped.size(), 2u);
  EXPECT_EQ(grouped[0].first, "Mar 1");
  EXPECT_EQ(grouped[0].second, (std::vector<std::size_t>{0, 1}));  // the day-less March among the 1st
  EXPECT_EQ(grouped[1].first, "Mar 5");
  EXPECT_EQ(grouped[1].second, (std::vector<std::size_t>{2, 3}));
}

TEST(AnniversariesTest, Subtitles) {
  // The person is null in all three events, so subtitle has to manage with the year, the kind of
  // event and the relation.
  CalendarEvent birth{nullptr, true, {}, 1900};
  CalendarEvent death{nullptr, false, {}, 1970};
  CalendarEvent yearless{nullptr, true, {}, std::nullopt};
  EXPECT_EQ(anniversaries::subtitle(birth, std::string("grandfather")), "Born 1900 \u00b7 your grandfather");
  EXPECT_EQ(anniversaries::subtitle(death, std::string("wife's brother")), "Died 1970 \u00b7 your wife's brother");
  EXPECT_EQ(anniversaries::subtitle(birth, std::nullopt), "Born 1900");
  EXPECT_EQ(anniversaries::subtitle(death, std::nullopt), "Died 1970");
  // With no year the relation opens the line and takes a capital; with neither there is no
  // subtitle.
  EXPECT_EQ(anniversaries::subtitle(yearless, std::string("mother")), "Your mother");
  EXPECT_EQ(anniversaries::subtitle(yearless, std::nullopt), std::nullopt);
}

}  // namespace
