/*
 * Checks the summary cards of a family feed: what each one says, how ties fall and what it shows
 * when there is nothing to tell. The tests write GEDCOM records as text, parse them and read the
 * cards back, through cardOf when a single panel matters. People and family records meet only
 * through ids: number n becomes @In@, and HUSB, WIFE and CHIL lines refer to it. The month and day
 * are passed in, with 5 March as cardOf's default.
 */
#include "tree_state/feed_figures.h"

#include <gtest/gtest.h>

#include <map>

#include "gedcom/gedcom_service.h"
#include "tree_state/anniversaries.h"

namespace {

using feed_figures::Card;
using feed_figures::Panel;

GedcomDocument parse(const std::string& records) {
  return GedcomService::parse("0 HEAD\n1 CHAR UTF-8\n" + records + "0 TRLR\n", std::nullopt);
}

// A person record: name, then optional birth and death date texts.
std::string person(int n, const std::string& name, const std::string& born = {}, const std::string& died = {}) {
  std::string text = "0 @I" + std::to_string(n) + "@ INDI\n1 NAME " + name + "\n";
  // An empty date leaves out the whole event, so the person has no birth or death record at all,
  // not one without a date.
  if (!born.empty()) text += "1 BIRT\n2 DATE " + born + "\n";
  if (!died.empty()) text += "1 DEAT\n2 DATE " + died + "\n";
  return text;
}

Card cardOf(const GedcomDocument& tree, Panel panel, int month = 3, int day = 5) {
  for (const Card& card : feed_figures::cards(tree, month, day)) {
    // Returns a copy, because the list of cards lives only as long as the loop.
    if (card.panel == panel) return card;
  }
  ADD_FAILURE() << "no such panel";
  // ADD_FAILURE only records the failure; a blank card lets the caller's own checks go on.
  return {};
}

TEST(FeedFiguresTest, EmptyTree) {
  const GedcomDocument tree = parse("");
  const std::vector<Card> cards = feed_figures::cards(tree, 3, 5);
  // An empty tree still gets its six cards, in a fixed order. Only the first has a detail, as the
  // date is known without any people. Stopping on a wrong size also keeps expected[i] in range
  // below.
  ASSERT_EQ(cards.size(), 6u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ON THIS DAY", "No events found"},          {"NEWEST BORN", "No birth years recorded"},
      {"MOST CHILDREN", "No families yet"},         {"LONGEST LIVED", "Not enough data"},
      {"EARLIEST ANCESTOR", "No birth years recorded"}, {"MOST COMMON SURNAME", "No surnames recorded"}};
  for (std::size_t i = 0; i < cards.size(); ++i) {
    EXPECT_EQ(cards[i].label, expected[i].first);
    EXPECT_EQ(cards[i].value, expected[i].second);
    EXPECT_EQ(cards[i].personId, std::nullopt);
    EXPECT_FALSE(cards[i].opensSheet);
    EXPECT_EQ(cards[i].detail, i == 0 ? std::optional<std::string>("Mar 5") : std::nullopt) << i;
  }
  EXPECT_EQ(cards[5].accent, 0xFFAA8C6Eu);
  EXPECT_EQ(feed_figures::counts(tree), (feed_figures::Counts{0, 0, 0, 0}));
}

TEST(FeedFiguresTest, OnThisDay) {
  struct Case {
    std::string records;
    std::string label, value;
    std::optional<std::string> detail;
  };
  // The detail counts the events beyond the first. In the second case Ann, Bob ("05" is day 5) and
  // Di match, Di because a range gives its last month and day; Cy has no dates. Three events leave
  // "+2 more".
  const Case cases[] = {
      // Born and died today: two events, birth first.
      {person(1, "Ann /Wood/", "5 MAR 1900", "5 MAR 1970"), "ON THIS DAY \u00b7 MAR 5", "Ann Wood was born",
       "+1 more event \u2014 tap to see all"},
      {person(1, "Ann /Wood/", "5 MAR 1900") + person(2, "Bob /Wood/", "05 MAR") + person(3, "Cy /Wood/") +
           person(4, "Di /Wood/", "", "BET 1 JAN 1900 AND 5 MAR 1901"),
       "ON THIS DAY \u00b7 MAR 5", "Ann Wood was born", "+2 more events \u2014 tap to see all"},
      // One event: no detail.
      {person(1, "Ann /Wood/", "14 FEB 1900", "5 MAR 1970"), "ON THIS DAY \u00b7 MAR 5", "Ann Wood passed away",
       std::nullopt},
      // No day, a full month name, another day: none.
      {person(1, "Ann /Wood/", "MAR 1900") + person(2, "Bob /Wood/", "5 March 1900") + person(3, "Cy /C/", "4 MAR"),
       "ON THIS DAY", "No events found", "Mar 5"},
  };
  for (const Case& c : cases) {
    const Card card = cardOf(parse(c.records), Panel::onThisDay);
    EXPECT_EQ(card.label, c.label);
    EXPECT_EQ(card.value, c.value);
    EXPECT_EQ(card.detail, c.detail) << c.value;
    // Only a card with an event opens the sheet, and its label then carries the date.
    EXPECT_EQ(card.opensSheet, c.label != "ON THIS DAY");
  }
  const GedcomDocument both = parse(person(1, "Ann /Wood/", "5 MAR 1900", "5 MAR 1970"));
  EXPECT_EQ(feed_figures::onThisDay(both, 3, 5),
            (std::vector<feed_figures::OnThisDayEvent>{{"Ann Wood was born", "@I1@"}, {"Ann Wood passed away", "@I1@"}}));
}

// The counts inside the panels' texts are written by the caller's number
// writer (the window's groups digits by locale).
TEST(FeedFiguresTest, CountsInTextsGoThroughTheGivenNumberWriter) {
  const GedcomDocument tree = parse(person(1, "A /Brown/", "5 MAR 1900") + person(2, "B /Brown/", "5 MAR 1901") +
                                    person(3, "C /Brown/", "5 MAR 1902") +
                                    "0 @F1@ FAM\n1 HUSB @I1@\n1 CHIL @I2@\n1 CHIL @I3@\n");
  // The brackets mark the numbers that went through the writer. Three people born on 5 March give
  // one headline and <2> more, the family has <2> children and Brown has <3> bearers.
  const auto marked = [](std::uint64_t n) { return "<" + std::to_string(n) + ">"; };
  std::map<Panel, std::optional<std::string>> details;
  for (const Card& card : feed_figures::feed(tree, 3, 5, marked).cards) details[card.panel] = card.detail;
  EXPECT_EQ(details[Panel::onThisDay], "+<2> more events \u2014 tap to see all");
  EXPECT_EQ(details[Panel::mostChildren], "<2> children");
  EXPECT_EQ(details[Panel::mostCommonSurname], "<3> people");
}

// One reader serves both; only the calendar carries 31 April into May.
TEST(FeedFiguresTest, ThirtyFirstOfAprilIsTheCalendarsFirstOfMayOnly) {
  const GedcomDocument tree = parse(person(1, "Ann /Wood/", "", "31 APR 1900"));
  EXPECT_TRUE(feed_figures::onThisDay(tree, 5, 1).empty());
  const auto today = anniversaries::todayEvents(anniversaries::buildEvents(tree), CalendarDate{2024, 5, 1});
  ASSERT_EQ(today.size(), 1u);
  EXPECT_EQ(today[0].title(), "Ann Wood \u2014 died");
}

TEST(FeedFiguresTest, PeoplePanelsAndTies) {
  struct Case {
    std::string name;
    std::string records;
    Panel panel;
    std::string value;
    std::optional<std::string> detail;
    std::optional<std::string> personId;
  };
  // Newest needs a year above 0, while earliest accepts 0000 and prints it as 0. ABT and AFT are
  // ignored, so 1920 minus 1850 gives 70 years, and a span has to be above 0 to count. Surnames
  // are compared by case, so smith and Smith have two bearers each. In the equal-counts case Smith
  // reaches three first, at person 5, yet Brown wins because its first bearer comes earlier.
  const Case cases[] = {
      {"newest tie to first", person(1, "Ann /A/", "1950") + person(2, "Bob /B/", "1950"), Panel::newestBorn,
       "Ann A", "Born 1950", "@I1@"},
      {"years 0000: none newest", person(1, "Ann /A/", "0000") + person(2, "Bob /B/", "0000"), Panel::newestBorn,
       "No birth years recorded", std::nullopt, std::nullopt},
      {"years 0000: first earliest", person(1, "Ann /A/", "0000") + person(2, "Bob /B/", "0000"),
       Panel::earliestAncestor, "Ann A", "Born 0", "@I1@"},
      {"earliest smallest", person(1, "Ann /A/", "1900") + person(2, "Bob /B/", "ABT 1850") + person(3, "Cy /C/", "1850"),
       Panel::earliestAncestor, "Bob B", "Born 1850", "@I2@"},
      {"ABT to AFT", person(1, "Ann /A/", "ABT 1850", "AFT 1920") + person(2, "Bob /B/", "1900", "1950"),
       Panel::longestLived, "Ann A", "Lived approximately 70 years (1850 \u2013 1920)", "@I1@"},
      {"death before birth never wins", person(1, "Ann /A/", "1950", "1900") + person(2, "Bob /B/", "1900", "1901"),
       Panel::longestLived, "Bob B", "Lived approximately 1 year (1900 \u2013 1901)", "@I2@"},
      {"only spans of 0 or less", person(1, "Ann /A/", "1950", "1900") + person(2, "Bob /B/", "1900", "1900"),
       Panel::longestLived, "Not enough data", std::nullopt, std::nullopt},
      {"surnames by case", person(1, "A /smith/") + person(2, "B /Smith/") + person(3, "C /Smith/") +
           person(4, "D /smith/") + person(5, "E /Brown/"),
       Panel::mostCommonSurname, "smith", "2 people", std::nullopt},
      {"equal counts: first bearer", person(1, "A /Brown/") + person(2, "B /Smith/") + person(3, "C /Smith/") +
           person(4, "D /Brown/") + person(5, "E /Smith/") + person(6, "F /Brown/"),
       Panel::mostCommonSurname, "Brown", "3 people", std::nullopt},
      {"one bearer", person(1, "A /Brown/") + person(2, "B"), Panel::mostCommonSurname, "Brown", "1 person",
       std::nullopt},
  };
  for (const Case& c : cases) {
    const Card card = cardOf(parse(c.records), c.panel);
    EXPECT_EQ(card.value, c.value) << c.name;
    EXPECT_EQ(card.detail, c.detail) << c.name;
    EXPECT_EQ(card.personId, c.personId) << c.name;
  }
}

TEST(FeedFiguresTest, MostChildren) {
  // Al has no surname, and there is no person 9; the cases below rely on both.
  const std::string people = person(1, "John /Smith/") + person(2, "Mary /Jones/") + person(3, "Kid /Smith/") +
                             person(4, "Kid2 /Smith/") + person(5, "Al") ;
  struct Case {
    std::string name;
    std::string families;
    std::string value;
    std::optional<std::string> detail;
    std::optional<std::string> tap;
  };
  // With both partners known the card reads as a family, named by the husband's surname or, for
  // Al, by his given name. A husband id without a person counts as no husband, so Mary stands
  // alone. The tap leads to the husband and is absent without him. Kid may be a child of two
  // families and counts in each. A family without children is treated as none.
  const Case cases[] = {
      {"both partners", "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n", "Smith family", "1 child", "@I1@"},
      {"husband without surname", "0 @F1@ FAM\n1 HUSB @I5@\n1 WIFE @I2@\n1 CHIL @I3@\n", "Al family", "1 child",
       "@I5@"},
      {"wife only: no tap", "0 @F1@ FAM\n1 HUSB @I9@\n1 WIFE @I2@\n1 CHIL @I3@\n1 CHIL @I4@\n", "Mary Jones",
       "2 children", std::nullopt},
      {"neither partner", "0 @F1@ FAM\n1 CHIL @I3@\n", "Unknown family", "1 child", std::nullopt},
      {"ties to the first", "0 @F1@ FAM\n1 WIFE @I2@\n1 CHIL @I3@\n0 @F2@ FAM\n1 HUSB @I1@\n1 CHIL @I4@\n",
       "Mary Jones", "1 child", std::nullopt},
      {"more children wins", "0 @F1@ FAM\n1 WIFE @I2@\n1 CHIL @I3@\n0 @F2@ FAM\n1 HUSB @I1@\n1 CHIL @I4@\n1 CHIL @I3@\n",
       "John Smith", "2 children", "@I1@"},
      {"no children", "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n", "No families yet", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const Card card = cardOf(parse(people + c.families), Panel::mostChildren);
    EXPECT_EQ(card.value, c.value) << c.name;
    EXPECT_EQ(card.detail, c.detail) << c.name;
    EXPECT_EQ(card.personId, c.tap) << c.name;
  }
}

TEST(FeedFiguresTest, Counts) {
  // The people differ in how much is recorded: A has both years, B a birth with a month but no
  // year, C a death known only by its place and D one stated by a plain Y.
  const GedcomDocument tree =
      parse(person(1, "A /A/", "1900", "1950") + person(2, "B /B/", "MAR") + "0 @I3@ INDI\n1 NAME C\n1 DEAT\n2 PLAC Ashby\n" +
            "0 @I4@ INDI\n1 NAME D\n1 DEAT Y\n" + "0 @F1@ FAM\n1 HUSB @I1@\n");
  EXPECT_EQ(feed_figures::counts(tree), (feed_figures::Counts{4, 1, 1, 3}));
}

}  // namespace
