/*
 * Checks the descendant report built from one small family tree, once as flat text and once as
 * document structure. The fixture feeds a builder call, and the resulting report is compared
 * through its plain text, its table rows and selected blocks of its content. Register and NGSQ
 * numbering share one expected text, so a difference between them has to be spelled out where it
 * occurs. Further tests cut the report off at one or two generations and cover a root without
 * relatives and a root id that is not in the tree.
 */
#include <gtest/gtest.h>

#include "reports/report_builders.h"
#include "reports/rich_document.h"
#include "reports_fixtures.h"
#include "tree_fixtures.h"

namespace {

using namespace reports_test;
using Rows = std::vector<std::vector<std::string>>;

// John Hall's descendants: two children who continue and one who does not,
// a partner without children, a family without a partner, and a cousin
// marriage (Mary Lee and George Hall, grandchildren of John) whose child Rose
// is listed under both parents.
GedcomDocument halls() {
  // The order of the family calls matters: John's families appear in the report as F1, F7, F6, the
  // order in which they are added here. Kit is the only child of F6, so his list starts again at
  // "i." although Ann and Tom come before him. Every person has a death event, and Eve's has
  // neither date nor place, which leads to the sentence "when and where are not recorded".
  return TreeBuilder()
      .person("@I1@", "John", "Hall", "M", event("1 JAN 1850", "Leeds"), event("1920"))
      .person("@I2@", "Mary", "Cole", "F", event("1855"), event("1930"))
      .person("@I3@", "Ann", "Hall", "F", event("2 MAY 1880", "Leeds"), event("1950"))
      .person("@I4@", "Tom", "Hall", "M", event("1882"), event("1960"))
      .person("@I5@", "Peter", "Lee", "M", event("1878"), event("1940"))
      .person("@I6@", "Mary", "Lee", "F", event("1901"), event("1980"))
      .person("@I7@", "Jane", "Ray", "F", std::nullopt, event("1965"))
      .person("@I8@", "George", "Hall", "M", event("1900"), event("1970"))
      .person("@I9@", "Rose", "Hall", "F", event("1925"), event("2000"))
      .person("@I10@", "Kit", "Hall", "M", event("1890"), event("1891"))
      .person("@I11@", "Eve", "Ray", "F", std::nullopt, event(std::nullopt))
      .person("@I12@", "Lily", "Hall", "F", event("1950"), event("2010"))
      .family("@F1@", "@I1@", "@I2@", {"@I3@", "@I4@"}, event("1 JUN 1875", "York"))
      .family("@F7@", "@I1@", "@I11@")
      .family("@F6@", "@I1@", std::nullopt, {"@I10@"})
      .family("@F2@", "@I5@", "@I3@", {"@I6@"})
      .family("@F3@", "@I4@", "@I7@", {"@I8@"})
      .family("@F5@", "@I8@", "@I6@", {"@I9@"}, event("BET 1920 AND 1921"))
      .family("@F8@", std::nullopt, "@I9@", {"@I12@"})
      .build();
}

// The default document is a temporary that lives until the end of the full expression calling
// build. A report stored in a variable outlives it, so RichReport must not keep references into
// the document.
RichReport build(int generations, DescendantNumbering numbering, const GedcomDocument& document = halls()) {
  return DescendantReportBuilder::build(document, "@I1@",
                                        ReportOptions{}.copyWith({.generations = generations, .numbering = numbering}),
                                        kToday);
}

// The lines both numberings share, with the numbers and marks of each.
std::string expectedText(bool ngsq) {
  // Returns std::string and not const char*, so that pick("4.", "5.") + " Mary Lee..." below is a
  // string concatenation.
  const auto pick = [ngsq](const char* reg, const char* ngsqText) { return std::string(ngsq ? ngsqText : reg); };
  // Register numbers only the children who get an entry of their own; NGSQ numbers each child. Kit
  // has no entry, so he is unnumbered in Register and takes 4 in NGSQ, which moves Mary Lee from 4
  // to 5, George from 5 to 6 and Rose from 6 to 7. A "+" marks a child whose entry follows. Rose
  // gets it under Mary, whose entry comes first; under George she has the same number without "+"
  // and a pointer to her entry.
  return joinLines({
      "Descendants of John Hall",
      pick("Up to 4 generations \u00b7 Register numbering", "Up to 4 generations \u00b7 NGSQ numbering"),
      "Generation 1",
      "1. John Hall was born on 1 JAN 1850 in Leeds. He died in 1920.",
      "He married Mary Cole (1855 \u2013 1930) on 1 JUN 1875 in York.",
      "Mary Cole was born in 1855. She died in 1930.",
      "Children of John Hall and Mary Cole:",
      "i. +2 Ann Hall (1880 \u2013 1950)",
      "ii. +3 Tom Hall (1882 \u2013 1960)",
      "He had a family with Eve Ray.",
      "Eve Ray died; when and where are not recorded.",
      "Children of John Hall:",
      pick("i. Kit Hall (1890 \u2013 1891)", "i. 4 Kit Hall (1890 \u2013 1891)"),
      "Generation 2",
      "2. Ann Hall was born on 2 MAY 1880 in Leeds. She died in 1950.",
      "She had a family with Peter Lee (1878 \u2013 1940).",
      "Peter Lee was born in 1878. He died in 1940.",
      "Children of Ann Hall and Peter Lee:",
      pick("i. +4 Mary Lee (1901 \u2013 1980)", "i. +5 Mary Lee (1901 \u2013 1980)"),
      "3. Tom Hall was born in 1882. He died in 1960.",
      "He had a family with Jane Ray (d. 1965).",
      "Jane Ray died in 1965.",
      "Children of Tom Hall and Jane Ray:",
      pick("i. +5 George Hall (1900 \u2013 1970)", "i. +6 George Hall (1900 \u2013 1970)"),
      "Generation 3",
      pick("4.", "5.") + " Mary Lee was born in 1901. She died in 1980.",
      "She married George Hall (1900 \u2013 1970) between 1920 and 1921.",
      "George Hall was born in 1900. He died in 1970.",
      "Children of Mary Lee and George Hall:",
      pick("i. +6 Rose Hall (1925 \u2013 2000)", "i. +7 Rose Hall (1925 \u2013 2000)"),
      pick("5.", "6.") + " George Hall was born in 1900. He died in 1970.",
      "He married Mary Lee (1901 \u2013 1980) between 1920 and 1921.",
      "Mary Lee was born in 1901. She died in 1980.",
      "Children of George Hall and Mary Lee:",
      pick("i. 6 Rose Hall (1925 \u2013 2000) (see 6)", "i. 7 Rose Hall (1925 \u2013 2000) (see 7)"),
      "Generation 4",
      pick("6.", "7.") + " Rose Hall was born in 1925. She died in 2000.",
      "Children of Rose Hall:",
      pick("i. Lily Hall (1950 \u2013 2010)", "i. 8 Lily Hall (1950 \u2013 2010)"),
  });
}

TEST(DescendantReportTest, RegisterAndNgsqOverOneFixture) {
  for (const bool ngsq : {false, true}) {
    const RichReport report = build(4, ngsq ? DescendantNumbering::ngsq : DescendantNumbering::register_);
    EXPECT_EQ(plainText(report), expectedText(ngsq)) << (ngsq ? "ngsq" : "register");
    EXPECT_EQ(report.id, "document/veldra-descendants-p-I1/v0");
    EXPECT_EQ(report.key, "report");
    EXPECT_EQ(report.title, "Descendants of John Hall");
    // Kit and Lily have no entries, so their number cells stay empty in Register.
    const std::string kit = ngsq ? "4" : "";
    const std::string lily = ngsq ? "8" : "";
    // Turns a Register number into the NGSQ one. Numbers 1 to 3 are given before Kit takes 4, so
    // they agree; from 4 on NGSQ is one ahead, as in n(5) = 6 for George.
    const auto n = [ngsq](int reg) { return std::to_string(ngsq && reg >= 4 ? reg + 1 : reg); };
    // Kit's row comes before Ann's although he is listed after her in the text: a child without an
    // entry is written right after the parent's row, and a continuing child waits for the row of
    // their own entry. Rose has two parents in the report but one row, and Lily appears as
    // generation 5 although the entries stop at 4.
    EXPECT_EQ(report.table.rows,
              (Rows{{"1", "1", "John Hall", "Male", "1 JAN 1850", "Leeds", "1920", ""},
                    {kit, "2", "Kit Hall", "Male", "1890", "", "1891", ""},
                    {"2", "2", "Ann Hall", "Female", "2 MAY 1880", "Leeds", "1950", ""},
                    {"3", "2", "Tom Hall", "Male", "1882", "", "1960", ""},
                    {n(4), "3", "Mary Lee", "Female", "1901", "", "1980", ""},
                    {n(5), "3", "George Hall", "Male", "1900", "", "1970", ""},
                    {n(6), "4", "Rose Hall", "Female", "1925", "", "2000", ""},
                    {lily, "5", "Lily Hall", "Female", "1950", "", "2010", ""}}))
        << (ngsq ? "ngsq" : "register");
    EXPECT_EQ(report.table.header, (std::vector<std::string>{"Number", "Generation", "Name", "Sex", "Born",
                                                             "Birth place", "Died", "Death place"}));
  }
}

// The shapes behind the text: a continuing child's number and name in bold,
// the link of a child seen before, the sections' identifiers.
TEST(DescendantReportTest, ListItemsAndSections) {
  using namespace rich_document;
  const RichReport report = build(4, DescendantNumbering::ngsq);
  const std::vector<ValuePtr> content = contentOf(report);
  ASSERT_EQ(content.size(), 6u);  // title, subtitle, four generations
  const ValuePtr bold = rdMap({{"weight", rdInt(700)}});
  // Index 3 is the second generation, because the title and the subtitle take indices 0 and 1.
  EXPECT_EQ(rd_reader::rdIdentifierOf(content[3]), "generation-2");
  EXPECT_EQ(show(rd_reader::rdGet(content[3], "name")), show(rdSeq({rdRun("Generation 2", nullptr, "heading")})));
  const std::vector<ValuePtr> second = rd_reader::rdAsSeq(rd_reader::rdGet(content[3], "children"));
  // Ann's entry, partner line, partner's vitals, intro, list.
  ASSERT_GE(second.size(), 5u);
  // The entry's identifier is the person id without its "@" signs and with "p-" in front; links
  // elsewhere in the document point to it.
  EXPECT_EQ(rd_reader::rdIdentifierOf(second[0]), "p-I3");
  // For a child who continues, number and name are both bold, and the years stay plain.
  EXPECT_EQ(show(second[4]),
            show(rdList({rdMap({{"block", rdSym("list-item")},
                                {"children", rdSeq({rdParagraph({rdRun("+5 ", bold), rdRun("Mary Lee", bold),
                                                                 rdRun(" (1901 \u2013 1980)")},
                                                                "body")})}})})));
  const std::vector<ValuePtr> third = rd_reader::rdAsSeq(rd_reader::rdGet(content[4], "children"));
  // The link goes to the identifier of Rose's own entry and shows her number, 7 in NGSQ.
  const ValuePtr link =
      rdMap({{"kind", rdSym("link")}, {"to", rdRef("p-I9")}, {"content", rdSeq({rdRun("7")})}});
  // George is the last entry of generation 3, so the last block is his list of children. Rose's
  // number is still bold here, but her name is plain because this mention is not the one that
  // leads on to her entry.
  EXPECT_EQ(show(third.back()),
            show(rdList({rdMap({{"block", rdSym("list-item")},
                                {"children", rdSeq({rdParagraph({rdRun("7 ", bold), rdRun("Rose Hall"),
                                                                 rdRun(" (1925 \u2013 2000)"), rdRun(" (see "), link,
                                                                 rdRun(")")},
                                                                "body")})}})})));
}

TEST(DescendantReportTest, GenerationLimits) {
  // One generation: the root's children carry no "+"; Register gives them no numbers.
  EXPECT_EQ(plainText(build(1, DescendantNumbering::register_)),
            joinLines({"Descendants of John Hall", "Up to 1 generations \u00b7 Register numbering", "Generation 1",
                       "1. John Hall was born on 1 JAN 1850 in Leeds. He died in 1920.",
                       "He married Mary Cole (1855 \u2013 1930) on 1 JUN 1875 in York.",
                       "Mary Cole was born in 1855. She died in 1930.", "Children of John Hall and Mary Cole:",
                       "i. Ann Hall (1880 \u2013 1950)", "ii. Tom Hall (1882 \u2013 1960)",
                       "He had a family with Eve Ray.", "Eve Ray died; when and where are not recorded.",
                       "Children of John Hall:", "i. Kit Hall (1890 \u2013 1891)"}));
  // NGSQ with two generations numbers the grandchildren without entries.
  const RichReport two = build(2, DescendantNumbering::ngsq);
  // Numbering runs one generation past the last entries: John is 1, Ann, Tom and Kit are 2 to 4,
  // and the grandchildren take 5 and 6. Neither has a "+", since no third generation follows.
  const std::string text = plainText(two);
  EXPECT_NE(text.find("i. 5 Mary Lee (1901 \u2013 1980)"), std::string::npos) << text;
  EXPECT_NE(text.find("i. 6 George Hall (1900 \u2013 1970)"), std::string::npos) << text;
  EXPECT_EQ(text.find("Generation 3"), std::string::npos) << text;
  // Title, subtitle and two generation sections.
  EXPECT_EQ(contentOf(two).size(), 4u);
  // All generations.
  EXPECT_EQ(rd_reader::rdRunsText(rd_reader::rdGet(contentOf(build(99, DescendantNumbering::ngsq))[1], "content")),
            "All generations \u00b7 NGSQ numbering");
}

TEST(DescendantReportTest, RootAloneAndMissingRoot) {
  // An empty date string has to read like a missing one, and an unknown sex must not matter when
  // no sentence needs a pronoun. The default options give four generations and Register numbering.
  const GedcomDocument solo = TreeBuilder().person("@S@", "Solo", "One", std::nullopt, std::nullopt, event("")).build();
  EXPECT_EQ(plainText(DescendantReportBuilder::build(solo, "@S@", ReportOptions{}, kToday)),
            joinLines({"Descendants of Solo One", "Up to 4 generations \u00b7 Register numbering", "Generation 1",
                       "1. Solo One died; when and where are not recorded."}));
  // The catch block is there to compare the message, which EXPECT_THROW would not do. FAIL makes
  // the test fail if the builder returns normally.
  try {
    DescendantReportBuilder::build(solo, "@X@", ReportOptions{}, kToday);
    FAIL() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "No person @X@ in this tree");
  }
}

}  // namespace
