/*
 * Checks the two lists that LifeTimeline::build returns for one person of a GEDCOM tree: the
 * entries placed by date and the undated ones. A test builds a document, either the large shared
 * lifeTree() or a small one of its own, asks for a person's timeline and looks entries up by their
 * visible title. Titles therefore serve as keys, and a change of wording in the builder shows up
 * here as a missing entry. The dates in the fixtures are picked to fall just on one side or the
 * other of a birthday, the parents' marriage or the death, so changing one can move the expected
 * result of several tests.
 */
#include "tools/life_timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/tree_fixture.h"

namespace {

using tools_test::event;
using tools_test::TreeFixture;

// Keeps order and duplicates, so comparing the result with a full list pins the sequence as well
// as the content, and also proves that nothing else was listed.
std::vector<std::string> titles(const std::vector<TimelineEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.title);
  return out;
}

// Finds the first entry with exactly this title, or null if there is none. The pointer leads into
// the vector passed in, so the timeline has to stay alive and unchanged while it is used; the
// tests keep it in a local variable and assert the pointer before reading through it.
const TimelineEntry* byTitle(const std::vector<TimelineEntry>& entries, std::string_view title) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const TimelineEntry& e) { return e.title == title; });
  return it == entries.end() ? nullptr : &*it;
}

// The pointer converts to bool, which tells presence but not number. Tests that care about an
// entry being listed once count the titles instead.
bool has(const std::vector<TimelineEntry>& entries, std::string_view title) { return byTitle(entries, title); }

// Thomas Smith, born 12 MAR 1850, died 5 JUN 1920, with parents married in
// 1845, siblings, a father who married again, two marriages of his own and
// descendants over five generations.
GedcomDocument lifeTree() {
  // People given no surname here appear as Smith in the titles the tests expect.
  TreeFixture t;
  // The baptism shares the day of birth and the burial the day of death, to test the order within
  // a day. The residence on 11 MAR 1880 and the census on 12 MAR 1880 lie on either side of the
  // thirtieth birthday, and the Foretold event of 1849 comes before the birth.
  t.person({.id = "me",
            .given = "Thomas",
            .sex = "M",
            .birth = event("12 MAR 1850", "Leeds"),
            .death = event("5 JUN 1920"),
            .extraLines = {"1 BAPM", "2 DATE 12 MAR 1850", "1 BURI", "2 DATE 5 JUN 1920", "2 PLAC Leeds",
                           "1 OCCU Carpenter", "2 CONT Joiner", "1 RESI Y", "1 NOTE A note", "2 DATE 1860", "1 RESI",
                           "2 DATE 11 MAR 1880", "1 CENS", "2 DATE 12 MAR 1880", "1 EDUC", "2 DATE 1880", "1 EVEN",
                           "2 TYPE Foretold", "2 DATE 1849"}});
  // Parents: a husband without sex, married 1845.
  t.person({.id = "dad", .given = "William", .death = event("1870")})
      .person({.id = "mum", .given = "Ann", .surname = "Brown", .sex = "F"})
      .person({.id = "sibold", .given = "Old", .sex = "M", .birth = event("1844")})
      .person({.id = "sis", .given = "Sarah", .sex = "F", .birth = event("1 JAN 1848")})
      .person({.id = "bro", .given = "Bob", .sex = "M", .birth = event("1 JUN 1849")})
      .person({.id = "late", .given = "Late", .birth = event("1930")})
      .person({.id = "jane", .given = "Jane", .surname = "Doe", .sex = "F"})
      .person({.id = "halfbro", .given = "Hal", .sex = "M", .birth = event("1876")})
      .person({.id = "gf", .given = "George", .sex = "M", .birth = event("1800"), .death = event("1860")})
      .person({.id = "ggm", .given = "Greta", .death = event("1855")})
      .person({.id = "wife", .given = "Mary", .surname = "Jones", .sex = "F", .birth = event("1855")})
      .person({.id = "son", .given = "John", .sex = "M", .birth = event("1876"), .death = event("1950")})
      .person({.id = "g2", .given = "G2", .sex = "F", .birth = event("1890")})
      .person({.id = "g3", .given = "G3", .sex = "M", .birth = event("1900")})
      .person({.id = "g4", .given = "G4", .sex = "M", .birth = event("1910")})
      .person({.id = "g5", .given = "G5", .sex = "M", .birth = event("1919")});
  // F3 and F4 both list the son, so he can be reached twice, and the wife of F4 is an id without a
  // person. F1 lists its children out of birth order, so the timeline can't rely on the order of
  // the links. The couple events sit in the extra lines of the families, not of the persons.
  t.family({.id = "F0", .husband = "gf", .children = {"dad"}})
      .family({.id = "F00", .wife = "ggm", .children = {"gf"}})
      .family({.id = "F1",
               .husband = "dad",
               .wife = "mum",
               .children = {"sibold", "me", "sis", "bro", "late"},
               .marriage = event("1845")})
      .family({.id = "F2", .husband = "dad", .wife = "jane", .children = {"halfbro"}, .marriage = event("1875")})
      .family({.id = "F3",
               .husband = "me",
               .wife = "wife",
               .children = {"son"},
               .marriage = event("1875"),
               .extraLines = {"1 DIV", "2 DATE 1890", "1 ENGA", "2 DATE 1874", "1 EVEN", "2 TYPE Handfasting",
                              "2 DATE 1875", "1 MARB"}})
      .family({.id = "F4",
               .husband = "me",
               .wife = "@NOBODY@",
               .children = {"son"},
               .marriage = event("1895"),
               .extraLines = {"1 ENGA", "2 DATE 1894", "1 DIVF", "2 PLAC York"}})
      .family({.id = "F5", .husband = "son", .children = {"g2"}, .marriage = event("1900")})
      .family({.id = "F6", .wife = "g2", .children = {"g3"}})
      .family({.id = "F7", .husband = "g3", .children = {"g4"}})
      .family({.id = "F8", .husband = "g4", .children = {"g5"}});
  return t.build();
}

TEST(LifeTimeline, UnknownPersonGivesEmptyLists) {
  // An id that names nobody is a valid question: it gives a timeline with both lists empty, not an
  // error.
  auto timeline = LifeTimeline::build(lifeTree(), "@NOBODY@");
  EXPECT_TRUE(timeline.entries.empty());
  EXPECT_TRUE(timeline.undated.empty());
}

TEST(LifeTimeline, OwnEventsFromRawLines) {
  auto timeline = LifeTimeline::build(lifeTree(), "me");
  // Undated: the occupation with its continued value and a couple event
  // with a place alone; RESI Y and the NOTE give nothing.
  ASSERT_EQ(titles(timeline.undated), (std::vector<std::string>{"Occupation", "Divorce filed"}));
  // The CONT line is joined to the value of its OCCU line with a line break between them.
  EXPECT_EQ(timeline.undated[0].description, "Carpenter\nJoiner");
  EXPECT_TRUE(timeline.undated[0].isSelf);
  EXPECT_EQ(timeline.undated[0].category, TimelineCategory::occupation);
  EXPECT_FALSE(has(timeline.entries, "Note"));

  // Foretold is dated 1849 against a birth in 1850. The years before birth are kept for other
  // people's events, as with the sister in YearsBeforeBirthAndTheWindow, so an own event this
  // early carries no figure at all.
  const TimelineEntry* foretold = byTitle(timeline.entries, "Foretold");
  ASSERT_TRUE(foretold);  // EVEN takes its TYPE as the title
  EXPECT_EQ(foretold->category, TimelineCategory::other);
  // An own event before the birth shows neither figure.
  EXPECT_EQ(foretold->age, std::nullopt);
  EXPECT_EQ(foretold->yearsBeforeBirth, std::nullopt);
  EXPECT_FALSE(foretold->approximate);

  const TimelineEntry* buried = byTitle(timeline.entries, "Buried");
  ASSERT_TRUE(buried);
  EXPECT_EQ(buried->category, TimelineCategory::burial);
  // The rank is pinned as a number here and for the parents' marriage, which has 0, so renumbering
  // the ranks means changing both tests.
  EXPECT_EQ(buried->rank, 9);
  EXPECT_EQ(buried->place, "Leeds");
  EXPECT_EQ(buried->dateText, "5 JUN 1920");
  // An own event that involves nobody else names no person; a relative's entry or a marriage to a
  // known spouse does.
  EXPECT_EQ(buried->personId, std::nullopt);
}

TEST(LifeTimeline, ReadsEventBlocksFromRawLines) {
  TreeFixture t;
  // These lines make up four level 1 blocks: the occupation, the fair, the bare residence and the
  // burial. A block lasts until the next line of level 1 or 0, and the order of the lines matters,
  // since several of them test what the one before left open.
  t.person({.id = "p",
            .given = "P",
            .birth = event("1850"),
            .extraLines = {
                "  1 occu Car",  // leading blanks, tag in any case
                "2 CONC pen",    // joined without a break
                "2 cont ter",    // a break, whatever the case
                "2 DATE 1880",   // the first date counts
                "2 DATE 1890",
                "3 DATE 1900",         // deeper lines are ignored
                "not a line",          // skipped
                "1 @E1@ EVEN  Fair ",  // a cross-reference before the tag
                "2 TYPE Fair day",
                "2 PLAC  York ",
                "0 TRLR",       // level 0 closes the block
                "2 DATE 1870",  // no open block
                "1 RESI",       // a value-less block without date or place
                "1 BURI Y",     // "Y" is no description
                "2 DATE 1899",
            }});
  auto timeline = LifeTimeline::build(t.build(), "p");
  const TimelineEntry* occupation = byTitle(timeline.entries, "Occupation");
  ASSERT_TRUE(occupation);
  // "Car" and "pen" join directly to "Carpen", then the lower-case cont adds a line break and
  // "ter".
  EXPECT_EQ(occupation->description, "Carpen\nter");
  EXPECT_EQ(occupation->dateText, "1880");
  // The date 1870 follows the level 0 line, so it does not belong to the fair. With a place but no
  // date the fair goes to the undated list. Its TYPE gives the title, and its own value, trimmed
  // of blanks, becomes the description.
  const TimelineEntry* fair = byTitle(timeline.undated, "Fair day");
  ASSERT_TRUE(fair);
  EXPECT_EQ(fair->description, "Fair");
  EXPECT_EQ(fair->place, "York");
  const TimelineEntry* buried = byTitle(timeline.entries, "Buried");
  ASSERT_TRUE(buried);
  EXPECT_EQ(buried->description, std::nullopt);
  // Comparing both lists whole also shows that the bare RESI block and the line that can't be
  // parsed left no entry behind.
  EXPECT_EQ(titles(timeline.entries), (std::vector<std::string>{"Born", "Occupation", "Buried"}));
  EXPECT_EQ(titles(timeline.undated), (std::vector<std::string>{"Fair day"}));
}

TEST(LifeTimeline, AgesAtTheBoundaries) {
  auto timeline = LifeTimeline::build(lifeTree(), "me");
  // The age in full years, and whether it is marked approximate because a date is not exact
  // enough.
  struct Expect {
    const char* title;
    int age;
    bool approximate;
  };
  // Counted from 12 MAR 1850: the residence is one day short of the thirtieth birthday and gives
  // 29, the census on the birthday gives 30. Education has the year 1880 alone, so its age is the
  // plain difference of the years, 30, and is marked approximate.
  for (const Expect& e : {Expect{"Born", 0, false}, Expect{"Residence", 29, false}, Expect{"Census", 30, false},
                          Expect{"Education", 30, true}, Expect{"Died", 70, false}}) {
    const TimelineEntry* entry = byTitle(timeline.entries, e.title);
    ASSERT_TRUE(entry) << e.title;
    // The age is optional, so this comparison also fails when no age was given.
    EXPECT_EQ(entry->age, e.age) << e.title;
    EXPECT_EQ(entry->approximate, e.approximate) << e.title;
    EXPECT_EQ(entry->yearsBeforeBirth, std::nullopt) << e.title;
  }
}

TEST(LifeTimeline, BirthApproximation) {
  struct Case {
    const char* birth;
    bool approximate;
  };
  // The birth entry is measured against its own date, so the age is 0 in each case and the flag
  // depends on the date's precision alone. A month with a year is precise enough; a bare year is
  // not, and ABT makes even a full date approximate.
  for (const Case& c :
       {Case{"12 MAR 1850", false}, Case{"MAR 1850", false}, Case{"1850", true}, Case{"ABT 12 MAR 1850", true}}) {
    TreeFixture t;
    t.person({.id = "p", .given = "P", .birth = event(c.birth)});
    auto timeline = LifeTimeline::build(t.build(), "p");
    // Asserted, not just expected, because the lines below index the first entry.
    ASSERT_EQ(timeline.entries.size(), 1u);
    EXPECT_EQ(timeline.entries[0].age, 0) << c.birth;
    EXPECT_EQ(timeline.entries[0].approximate, c.approximate) << c.birth;
  }
}

TEST(LifeTimeline, BirthPlaceWithoutDateIsUndatedAndGivesNoAges) {
  TreeFixture t;
  // The residence has a usable date, but without a birth date there is nothing to count from. It
  // is still listed among the dated entries, just without an age and not marked approximate.
  t.person({.id = "p", .given = "P", .birth = event(std::nullopt, "York"), .extraLines = {"1 RESI", "2 DATE 1880"}});
  auto timeline = LifeTimeline::build(t.build(), "p");
  ASSERT_EQ(titles(timeline.undated), (std::vector<std::string>{"Born"}));
  EXPECT_EQ(timeline.undated[0].place, "York");
  EXPECT_EQ(timeline.undated[0].dateText, std::nullopt);
  ASSERT_EQ(titles(timeline.entries), (std::vector<std::string>{"Residence"}));
  EXPECT_EQ(timeline.entries[0].age, std::nullopt);
  EXPECT_FALSE(timeline.entries[0].approximate);
}

TEST(LifeTimeline, YearsBeforeBirthAndTheWindow) {
  auto timeline = LifeTimeline::build(lifeTree(), "me");
  const TimelineEntry* sis = byTitle(timeline.entries, "Birth of sister Sarah Smith");
  ASSERT_TRUE(sis);
  // From 1 JAN 1848 to 12 MAR 1850 two full years pass.
  EXPECT_EQ(sis->yearsBeforeBirth, 2);
  EXPECT_EQ(sis->age, std::nullopt);
  EXPECT_EQ(sis->personId, "sis");
  EXPECT_FALSE(sis->isSelf);
  const TimelineEntry* bro = byTitle(timeline.entries, "Birth of brother Bob Smith");
  ASSERT_TRUE(bro);
  // Bob was born on 1 JUN 1849, about nine months before Thomas. No full year has passed, and the
  // figure is a present 0, which is different from having no figure.
  EXPECT_EQ(bro->yearsBeforeBirth, 0);

  // Born before the parents married, or after the person's death: left out.
  EXPECT_FALSE(has(timeline.entries, "Birth of brother Old Smith"));
  // Late was born in 1930 and John died in 1950, both after the death in 1920 that ends the
  // window.
  EXPECT_FALSE(has(timeline.entries, "Birth of sibling Late Smith"));
  EXPECT_FALSE(has(timeline.entries, "Death of son John Smith"));
  // An ancestor's birth before the window; the deaths within it.
  EXPECT_FALSE(has(timeline.entries, "Birth of paternal grandfather George Smith"));
  // George was born in 1800, before the marriage of 1845 that opens the window, and died in 1860.
  // Each event is judged by its own date, so one person can have one event left out and another
  // kept.
  EXPECT_TRUE(has(timeline.entries, "Death of paternal grandfather George Smith"));

  const TimelineEntry* married = byTitle(timeline.entries, "Parents married");
  ASSERT_TRUE(married);
  EXPECT_EQ(married->description, "William Smith & Ann Brown");
  EXPECT_EQ(married->personId, std::nullopt);
  EXPECT_EQ(married->rank, 0);
  // 1850 minus 1845. The marriage has a year alone, hence the approximate flag.
  EXPECT_EQ(married->yearsBeforeBirth, 5);
  EXPECT_TRUE(married->approximate);
  EXPECT_EQ(timeline.entries.front().title, "Parents married");
}

TEST(LifeTimeline, WindowStartsAtBirthWithoutParentsMarriage) {
  TreeFixture t;
  // F1 has no marriage, so the window opens on 12 MAR 1850 itself. FEB 1850 ends before that day
  // and is left out, while the bare year 1850 is let in and sorts ahead of the full date.
  t.person({.id = "p", .given = "P", .birth = event("12 MAR 1850")})
      .person({.id = "same", .given = "Same", .sex = "F", .birth = event("1850")})
      .person({.id = "before", .given = "Before", .sex = "F", .birth = event("FEB 1850")})
      .family({.id = "F1", .children = {"before", "p", "same"}});
  auto timeline = LifeTimeline::build(t.build(), "p");
  // A year alone counts as inside its year.
  EXPECT_EQ(titles(timeline.entries), (std::vector<std::string>{"Birth of sister Same Smith", "Born"}));
}

TEST(LifeTimeline, OrderOnOneDay) {
  auto timeline = LifeTimeline::build(lifeTree(), "me");
  const auto order = titles(timeline.entries);
  // A title that is not in the list gets the position one past the last entry.
  auto pos = [&](const std::string& title) { return std::find(order.begin(), order.end(), title) - order.begin(); };
  EXPECT_LT(pos("Born"), pos("Baptised"));
  // The two must be neighbours: both fall on 5 JUN 1920, and no other entry may come between them.
  EXPECT_EQ(pos("Died") + 1, pos("Buried"));
  EXPECT_EQ(order.back(), "Buried");
}

TEST(LifeTimeline, CoupleEvents) {
  auto timeline = LifeTimeline::build(lifeTree(), "me");
  const TimelineEntry* married = byTitle(timeline.entries, "Married Mary Jones");
  ASSERT_TRUE(married);
  EXPECT_TRUE(married->isSelf);
  EXPECT_EQ(married->personId, "wife");
  EXPECT_EQ(married->category, TimelineCategory::marriage);
  // The spouse's name is added to the couple event's title. For an EVEN line the TYPE takes the
  // place of the event name, which gives "Handfasting Mary Jones".
  for (const char* title : {"Divorced Mary Jones", "Engaged to Mary Jones", "Handfasting Mary Jones"}) {
    const TimelineEntry* e = byTitle(timeline.entries, title);
    ASSERT_TRUE(e) << title;
    EXPECT_EQ(e->personId, "wife") << title;
    EXPECT_TRUE(e->isSelf) << title;
  }
  EXPECT_EQ(byTitle(timeline.entries, "Divorced Mary Jones")->category, TimelineCategory::divorce);
  EXPECT_EQ(byTitle(timeline.entries, "Engaged to Mary Jones")->category, TimelineCategory::engagement);
  // A couple event without date or place gives nothing.
  EXPECT_FALSE(has(timeline.entries, "Marriage banns with Mary Jones"));
  EXPECT_FALSE(has(timeline.undated, "Marriage banns with Mary Jones"));
  // Without a known spouse: no name, the final word dropped.
  const TimelineEntry* second = byTitle(timeline.entries, "Married");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->personId, std::nullopt);
  // "Engaged to" loses its "to" when there is no name to follow it. This one comes from F4, whose
  // wife id names nobody.
  EXPECT_TRUE(has(timeline.entries, "Engaged"));
  const TimelineEntry* filed = byTitle(timeline.undated, "Divorce filed");
  ASSERT_TRUE(filed);
  EXPECT_EQ(filed->place, "York");
  // The spouse's birth is a relative's entry.
  const TimelineEntry* wifeBirth = byTitle(timeline.entries, "Birth of wife Mary Jones");
  ASSERT_TRUE(wifeBirth);
  EXPECT_FALSE(wifeBirth->isSelf);
  // An age on a relative's entry is that of Thomas at the time: 1855 minus 1850.
  EXPECT_EQ(wifeBirth->age, 5);
}

TEST(LifeTimeline, DescendantsAndParentsSide) {
  auto timeline = LifeTimeline::build(lifeTree(), "me");
  const auto all = titles(timeline.entries);
  // The son is reached through two families and listed once.
  EXPECT_EQ(std::count(all.begin(), all.end(), "Birth of son John Smith"), 1);
  // The marriage of 1900 is stored in F5, where John is the husband, and not in the families that
  // list him as a child.
  const TimelineEntry* sonMarried = byTitle(timeline.entries, "Son John Smith married");
  ASSERT_TRUE(sonMarried);
  EXPECT_EQ(sonMarried->personId, "son");
  EXPECT_EQ(sonMarried->category, TimelineCategory::marriage);
  // One "great-" is written per generation up to two of them, then they are counted, with the
  // multiplication sign given as its UTF-8 bytes. The space after the escape is needed to end it,
  // since a hex escape takes in further hex digits.
  for (const char* title : {"Birth of granddaughter G2 Smith", "Birth of great-grandson G3 Smith",
                            "Birth of great-great-grandson G4 Smith", "Birth of 3\xC3\x97 great-grandson G5 Smith"}) {
    EXPECT_TRUE(has(timeline.entries, title)) << title;
  }
  // A husband without sex is the father, on the paternal side; the parent's
  // birth is not listed.
  const TimelineEntry* fatherDied = byTitle(timeline.entries, "Death of father William Smith");
  ASSERT_TRUE(fatherDied);
  EXPECT_EQ(fatherDied->personId, "dad");
  EXPECT_EQ(fatherDied->category, TimelineCategory::death);
  // The marriage is dated 1875 although William's death is recorded in 1870. It is expected all
  // the same, because the window comes from the life of Thomas and not from that of the relative.
  EXPECT_TRUE(has(timeline.entries, "Father William Smith married Jane Doe"));
  EXPECT_TRUE(has(timeline.entries, "Birth of half-brother Hal Smith"));
  // An ancestor without sex in the wife slot.
  EXPECT_TRUE(has(timeline.entries, "Death of paternal great-grandmother Greta Smith"));
}

TEST(LifeTimeline, ParentsSlotsAndSexes) {
  // A husband recorded "F" is the mother and on the maternal side; a sibling
  // in two child families is listed once, under the first.
  TreeFixture t;
  // Wendy's "U" falls back on the wife slot and gives "mother", while Hilda, a grandparent with
  // "U", gets the neutral word. Hilda is on the maternal side because her child Hannah counts as a
  // mother, whatever slot Hannah is in.
  t.person({.id = "p", .given = "P", .birth = event("1850")})
      .person({.id = "h", .given = "Hannah", .sex = "F", .death = event("1860")})
      .person({.id = "w", .given = "Wendy", .sex = "U", .death = event("1861")})
      .person({.id = "hm", .given = "Hilda", .sex = "U", .death = event("1862")})
      .person({.id = "s", .given = "Sam", .birth = event("1852")})
      .family({.id = "F1", .husband = "h", .wife = "w", .children = {"p", "s"}})
      .family({.id = "F2", .children = {"s", "p"}})
      .family({.id = "F3", .husband = "hm", .children = {"h"}});
  auto timeline = LifeTimeline::build(t.build(), "p");
  EXPECT_EQ(titles(timeline.entries),
            (std::vector<std::string>{"Born", "Birth of sibling Sam Smith", "Death of mother Hannah Smith",
                                      "Death of mother Wendy Smith", "Death of maternal grandparent Hilda Smith"}));
}

TEST(LifeTimeline, LoopsInTheLinksTerminate) {
  // Each is the other's parent and child, and a family lists itself twice.
  TreeFixture t;
  // F1 makes A his own child and the parent of B, and F2 makes B the parent of both. A search up
  // or down that did not remember whom it had met would go round for ever.
  t.person({.id = "a", .given = "A", .sex = "M", .birth = event("1850")})
      .person({.id = "b", .given = "B", .sex = "F", .birth = event("1851")})
      .family({.id = "F1", .husband = "a", .children = {"b", "a"}})
      .family({.id = "F2", .husband = "b", .wife = "a", .children = {"a", "b"}});
  GedcomDocument doc = t.build();
  // Taken as a copy, so it stays valid when doc is replaced on the next line. The new list repeats
  // F1 and adds a family id that does not exist.
  GedcomIndividual a = doc.individuals().at("a");
  doc = doc.withIndividual(a.copyWith({.spouseFamilyIds = std::vector<std::string>{"F1", "F2", "F1", "@F404@"}}));
  auto timeline = LifeTimeline::build(doc, "a");
  EXPECT_TRUE(has(timeline.entries, "Born"));
  const auto all = titles(timeline.entries);
  // B is a child in F1, which is now listed twice, and in F2 as well, yet her birth appears once.
  EXPECT_EQ(std::count(all.begin(), all.end(), "Birth of daughter B Smith"), 1);
}

}  // namespace
