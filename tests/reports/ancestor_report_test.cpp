/*
 * Builds ancestor reports from small trees made in memory and compares their text, table rows and
 * links. Numbering starts at 1 for the root, and the father of person n is 2n and the mother 2n +
 * 1, so an unknown parent leaves a gap. Someone reached a second time gets a short entry that
 * links to the first one, and no second table row. Expected texts hold the whole report, so a
 * change to any sentence shows up here.
 */
#include <gtest/gtest.h>

#include "reports/report_builders.h"
#include "reports/rich_document.h"
#include "reports_fixtures.h"
#include "tree_fixtures.h"

namespace {

using namespace reports_test;
using Rows = std::vector<std::vector<std::string>>;

// Rob Hall's ancestors. William (4) and Robert (6) are brothers, so their
// parents George and Grace stand at 8/9 and again at 12/13. Sarah (5) has a
// mother but no father in her birth family; William's marriage has neither
// date nor place; Robert's family has no marriage event.
GedcomDocument halls() {
  // A family takes the father, the mother, the children and an optional marriage event. The empty
  // event on @FJ@ still yields "He married Sarah Cole (5).", while @FA@ has no event and yields no
  // marriage sentence. Clara's family has a date and a place but no husband, and her entry does
  // not mention a marriage either.
  return TreeBuilder()
      .person("@R@", "Rob", "Hall", "M", event("1880"), event("1950"))
      .person("@J@", "John", "Hall", "M", event("1850", "Leeds"), event("4 MAR 1920"))
      .person("@A@", "Ann", "Lee", "F", event("1852"), event("1930"))
      .person("@W@", "William", "Hall", "M", event("1820"), event("1890"))
      .person("@S@", "Sarah", "Cole", "F", event("1825"), event("1895"))
      .person("@RL@", "Robert", "Lee", "M", event("1822"), event("1880"))
      .person("@RU@", "Ruth", "Lee", "F", event("1826"), event("1900"))
      .person("@G@", "George", "Hall", "M", event("1790"), event("1860"))
      .person("@GR@", "Grace", "Hall", "F", event("1795"), event("1865"))
      .person("@C@", "Clara", "Cole", "F", std::nullopt, event("1870"))
      .person("@AD@", "Adam", "Hall", "M", std::nullopt, event("1800"))
      .family("@FP@", "@J@", "@A@", {"@R@"}, event("1 JUN 1875", "York"))
      .family("@FJ@", "@W@", "@S@", {"@J@"}, event(std::nullopt))
      .family("@FA@", "@RL@", "@RU@", {"@A@"})
      .family("@FG@", "@G@", "@GR@", {"@W@", "@RL@"}, event("1815"))
      .family("@FS@", std::nullopt, "@C@", {"@S@"}, event("1820", "Bath"))
      .family("@FA2@", "@AD@", std::nullopt, {"@G@"})
      .build();
}

// Changes only the generation limit and leaves the other options at their defaults. The default
// document is built afresh for each call and lives until the call ends, which is enough because
// the report is returned by value.
RichReport build(int generations, const GedcomDocument& document = halls(), const std::string& root = "@R@") {
  return AncestorReportBuilder::build(document, root, ReportOptions{}.copyWith({.generations = generations}), kToday);
}

TEST(AncestorReportTest, GenerationsWithPedigreeCollapse) {
  const RichReport report = build(5);
  // Sarah (5) has no known father, so 10 is skipped and her mother is 11. The line of George stops
  // at his repeat: his father Adam is listed as 16 but not again as 24, though that would still be
  // generation 5. A marriage is told in the husband's entry and not repeated in the wife's.
  EXPECT_EQ(plainText(report),
            joinLines({
                "Ancestors of Rob Hall",
                "Up to 5 generations",
                "Generation 1",
                "1. Rob Hall was born in 1880. He died in 1950.",
                "He was the child of John Hall (2) and Ann Lee (3).",
                "Generation 2",
                "2. John Hall was born in 1850 in Leeds. He died on 4 MAR 1920.",
                "He was the child of William Hall (4) and Sarah Cole (5).",
                "He married Ann Lee (3) on 1 JUN 1875 in York.",
                "3. Ann Lee was born in 1852. She died in 1930.",
                "She was the child of Robert Lee (6) and Ruth Lee (7).",
                "Generation 3",
                "4. William Hall was born in 1820. He died in 1890.",
                "He was the child of George Hall (8) and Grace Hall (9).",
                "He married Sarah Cole (5).",
                "5. Sarah Cole was born in 1825. She died in 1895.",
                "She was the child of Clara Cole (11).",
                "6. Robert Lee was born in 1822. He died in 1880.",
                "He was the child of George Hall (12) and Grace Hall (13).",
                "7. Ruth Lee was born in 1826. She died in 1900.",
                "Generation 4",
                "8. George Hall was born in 1790. He died in 1860.",
                "He was the child of Adam Hall (16).",
                "He married Grace Hall (9) in 1815.",
                "9. Grace Hall was born in 1795. She died in 1865.",
                "11. Clara Cole died in 1870.",
                "12. George Hall is the same person as 8.",
                "13. Grace Hall is the same person as 9.",
                "Generation 5",
                "16. Adam Hall died in 1800.",
            }));
  // The id carries the root's record id without its @ signs.
  EXPECT_EQ(report.id, "document/veldra-ancestors-p-R/v0");
  EXPECT_EQ(report.title, "Ancestors of Rob Hall");
  std::vector<std::string> numbers;
  // The first two columns are the ancestor's number and the generation, so "11/4" is number 11 in
  // generation 4.
  for (const auto& row : report.table.rows) numbers.push_back(row[0] + "/" + row[1]);
  // The generation follows from the number: 8 to 15 are generation 4, and 16 starts generation 5.
  // The repeats 12 and 13 have no rows, so each person is in the table once.
  EXPECT_EQ(numbers, (std::vector<std::string>{"1/1", "2/2", "3/2", "4/3", "5/3", "6/3", "7/3", "8/4", "9/4", "11/4",
                                               "16/5"}));
  // The columns after the generation are name, sex, birth date and place, then death date and
  // place. The last is empty because John's death has no place.
  EXPECT_EQ(report.table.rows[1], (std::vector<std::string>{"2", "2", "John Hall", "Male", "1850", "Leeds",
                                                            "4 MAR 1920", ""}));

  // The repeated number links to the first one's entry.
  using namespace rich_document;
  // Index 5 is the Generation 4 section. Its last child is the entry for 13, so the one before it
  // is the entry for 12.
  const std::vector<ValuePtr> fourth = rd_reader::rdAsSeq(rd_reader::rdGet(contentOf(report)[5], "children"));
  // The link shows the number 8 but points to "p-G", which is formed from George's record id and
  // not from his number.
  EXPECT_EQ(show(fourth[fourth.size() - 2]),
            show(rdParagraph({rdRun("12. George Hall", rdMap({{"weight", rdInt(700)}})),
                              rdRun(" is the same person as "),
                              rdMap({{"kind", rdSym("link")}, {"to", rdRef("p-G")}, {"content", rdSeq({rdRun("8")})}}),
                              rdRun(".")},
                             "entry")));
}

TEST(AncestorReportTest, OneGenerationAndARootWithoutParents) {
  // The limit cuts off entries, not references: John and Ann are still named with their numbers 2
  // and 3, although neither has an entry here.
  EXPECT_EQ(plainText(build(1)), joinLines({"Ancestors of Rob Hall", "Up to 1 generations", "Generation 1",
                                            "1. Rob Hall was born in 1880. He died in 1950.",
                                            "He was the child of John Hall (2) and Ann Lee (3)."}));
  // A limit of 99 reads as "All generations". Adam has no recorded parents, so the report ends
  // after his own entry.
  EXPECT_EQ(plainText(build(99, halls(), "@AD@")),
            joinLines({"Ancestors of Adam Hall", "All generations", "Generation 1", "1. Adam Hall died in 1800."}));
  // Caught by hand because the message is checked too, not just the exception type.
  try {
    build(4, halls(), "@NOBODY@");
    FAIL() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "No person @NOBODY@ in this tree");
  }
}

// A line of 99 generations of fathers: the numbers pass 2^64 and stay exact.
TEST(AncestorReportTest, NumbersBeyondSixtyFourBits) {
  TreeBuilder tree;
  // Person i is the ancestor i steps above the root and so gets number 2^i in generation i + 1.
  for (int i = 0; i < 100; ++i) {
    tree.person("@P" + std::to_string(i) + "@", "Gen" + std::to_string(i), "Line", "M", std::nullopt, event("1700"));
  }
  // The bound is i + 1 < 100 because each family links person i to father i + 1, and the last
  // person, 99, has no father.
  for (int i = 0; i + 1 < 100; ++i) {
    tree.family("@F" + std::to_string(i) + "@", "@P" + std::to_string(i + 1) + "@", std::nullopt,
                {"@P" + std::to_string(i) + "@"});
  }
  // The tree holds 100 generations and the limit is 99, so person 99 gets no row.
  const RichReport report = build(99, tree.build(), "@P0@");
  ASSERT_EQ(report.table.rows.size(), 99u);
  // Row 64 is 2^64, the first number that no longer fits an unsigned 64-bit integer; wrapped
  // arithmetic would give 0.
  EXPECT_EQ(report.table.rows[64][0], "18446744073709551616");
  // This is 2^98, written out in full. A double could hold the value, but the next odd number, a
  // mother's, would be rounded.
  EXPECT_EQ(report.table.rows[98][0], "316912650057057350374175801344");
  EXPECT_EQ(report.table.rows[98][1], "99");
  const std::string text = plainText(report);
  // This sentence stands in the entry of Gen97, whose number 2^97 is doubled to name the father.
  // The next check finds the same number at the head of Gen98's own entry.
  EXPECT_NE(text.find("He was the child of Gen98 Line (316912650057057350374175801344)."), std::string::npos);
  EXPECT_NE(text.find("316912650057057350374175801344. Gen98 Line died in 1700."), std::string::npos);
}

}  // namespace
