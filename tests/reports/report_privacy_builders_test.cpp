// The living-person policy across the three text reports: one tree with a
// living root (Liz), a living partner (Sam), a living child (Kim) and a living
// ancestor (Dan), each report under each policy.
#include <gtest/gtest.h>

#include <functional>

#include "reports/report_builders.h"
#include "tree_fixtures.h"

namespace {

using namespace reports_test;
using Rows = std::vector<std::vector<std::string>>;

// The dead are placed among the living on purpose: Eva is Liz's mother, Abe Fox is a child of Liz
// and Sam, and Abe Young is the father of living Dan. A policy must therefore hide one person
// without losing the next. Ned has a death but no birth, and Bea is a living partner seen only
// through Abe Fox. Changing a date here can move someone between living and dead and alter the
// expected texts below.
GedcomDocument youngs() {
  TreeBuilder tree;
  tree.person("@L1@", "Liz", "Young", "F", event("1980"))
      .person("@L2@", "Dan", "Young", "M", event("1950"))
      .person("@L3@", "Eva", "Old", "F", event("1890"), event("1960"))
      .person("@L4@", "Sam", "Fox", "M", event("1979"))
      .person("@L5@", "Kim", "Fox", "F", event("2005"))
      .person("@L6@", "Ned", "Old", "M", std::nullopt, event("1930"))
      .person("@L7@", "Abe", "Fox", "M", event("1900"), event("1980"))
      .person("@L8@", "Abe", "Young", "M", event("1900"), event("1970"))
      .person("@L13@", "Bea", "Zee", "F", event("1990"))
      .family("@LF1@", "@L2@", "@L3@", {"@L1@"}, event("1 MAY 1975", "Bath"))
      .family("@LF2@", "@L4@", "@L1@", {"@L5@", "@L7@"}, event("2000", "York"))
      .family("@LF3@", "@L6@", std::nullopt, {"@L3@"})
      .family("@LF4@", "@L8@", std::nullopt, {"@L2@"})
      .family("@LF7@", "@L7@", "@L13@");
  // The note belongs to a living person, so it should appear under include and under neither of
  // the other two policies.
  tree.fields("@L1@").notes = "Liz's notes.";
  return tree.build();
}

using Builder = std::function<RichReport(const GedcomDocument&, const std::string&, const ReportOptions&,
                                         const CalendarDate&)>;

// One report under one policy, with the complete text expected from it and a summary of its side
// table.
struct PrivacyCase {
  const char* name;
  // Holding the builder as a std::function lets one test body run all three report classes.
  Builder build;
  LivingPolicy policy;
  // The whole report, one string for each line of its plain text.
  std::vector<std::string> text;
  // Name and birth date of each side-table row.
  std::vector<std::string> rows;
};
void PrintTo(const PrivacyCase& c, std::ostream* os) { *os << c.name; }

const Builder kDescendants = DescendantReportBuilder::build;
const Builder kAncestors = AncestorReportBuilder::build;
const Builder kFamilies = FamilyGroupReportBuilder::build;

// These cases run as Table/BuilderPrivacyTest, while the plain tests further down run as
// BuilderPrivacyTest, so a filter on one of the names does not select the other.
class BuilderPrivacyTest : public ::testing::TestWithParam<PrivacyCase> {};

TEST_P(BuilderPrivacyTest, LivingPeople) {
  const PrivacyCase& c = GetParam();
  // Notes are requested under each policy, so a living person's note that slipped through would
  // appear in the text.
  const RichReport report =
      c.build(youngs(), "@L1@", ReportOptions{}.copyWith({.living = c.policy, .includeNotes = true}), kToday);
  // The full text is compared, so an extra line about a living person fails as surely as a missing
  // one.
  EXPECT_EQ(plainText(report), joinLines(c.text));
  std::vector<std::string> rows;
  // Two leading columns come first, which puts the name at index 2 and the birth date at index 4.
  // A withheld or unknown date leaves the blank at the end, as in "Liz Young ", and the expected
  // strings must keep it.
  for (const auto& row : report.table.rows) rows.push_back(row[2] + " " + row[4]);
  EXPECT_EQ(rows, c.rows);
}

// The lines of a partner's fact table as plain text, label and value joined by a bar. An empty
// value still leaves the bar and a blank. Sam is nobody's child in this tree, so both parents are
// empty.
const std::vector<std::string> kFactsSam{"Husband", "Name | Sam Fox",     "Sex | Male",   "Born | 1979",
                                         "Birth place | ", "Died | ", "Death place | ", "Father | ", "Mother | "};
// Liz's parents come from @LF1@, where she is the child.
const std::vector<std::string> kFactsLiz{"Wife",           "Name | Liz Young",  "Sex | Female",
                                         "Born | 1980",    "Birth place | ",    "Died | ",
                                         "Death place | ", "Father | Dan Young", "Mother | Eva Old"};

// Joins groups of lines in order, so the shared fact tables can sit in the middle of an expected
// text.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Under nameOnly living people keep their names and family links but lose dates, marriage details
// and notes. Under exclude living relatives go: Kim drops out and Abe Fox moves from "ii." to
// "i.", while Liz, as the root, is still named in the title. Ancestor numbers are fixed by
// position, a father having twice his child's number and a mother one more. So when Dan (2) is
// left out, his father Abe Young still appears as 4, and Ned, father of Eva (3), stays 6. In the
// sheet's children table Bea vanishes as a spouse.
INSTANTIATE_TEST_SUITE_P(
    Table, BuilderPrivacyTest,
    ::testing::Values(
        PrivacyCase{"descendantInclude",
                    kDescendants,
                    LivingPolicy::include,
                    {"Descendants of Liz Young", "Up to 4 generations \u00b7 Register numbering", "Generation 1",
                     "1. Liz Young was born in 1980.", "She married Sam Fox (b. 1979) in 2000 in York.",
                     "Sam Fox was born in 1979.", "Children of Liz Young and Sam Fox:", "i. Kim Fox (b. 2005)",
                     "ii. Abe Fox (1900 \u2013 1980)", "Liz's notes."},
                    {"Liz Young 1980", "Kim Fox 2005", "Abe Fox 1900"}},
        PrivacyCase{"descendantNameOnly",
                    kDescendants,
                    LivingPolicy::nameOnly,
                    {"Descendants of Liz Young", "Up to 4 generations \u00b7 Register numbering", "Generation 1",
                     "1. Liz Young. Details are withheld for a living person.", "She married Sam Fox.",
                     "Children of Liz Young and Sam Fox:", "i. Kim Fox", "ii. Abe Fox (1900 \u2013 1980)"},
                    {"Liz Young ", "Kim Fox ", "Abe Fox 1900"}},
        PrivacyCase{"descendantExclude",
                    kDescendants,
                    LivingPolicy::exclude,
                    {"Descendants of Liz Young", "Up to 4 generations \u00b7 Register numbering", "Generation 1",
                     "1. Liz Young. Details are withheld for a living person.", "Children of Liz Young:",
                     "i. Abe Fox (1900 \u2013 1980)"},
                    {"Liz Young ", "Abe Fox 1900"}},
        PrivacyCase{"ancestorInclude",
                    kAncestors,
                    LivingPolicy::include,
                    {"Ancestors of Liz Young", "Up to 4 generations", "Generation 1", "1. Liz Young was born in 1980.",
                     "She was the child of Dan Young (2) and Eva Old (3).", "Liz's notes.", "Generation 2",
                     "2. Dan Young was born in 1950.", "He was the child of Abe Young (4).",
                     "He married Eva Old (3) on 1 MAY 1975 in Bath.", "3. Eva Old was born in 1890. She died in 1960.",
                     "She was the child of Ned Old (6).", "Generation 3",
                     "4. Abe Young was born in 1900. He died in 1970.", "6. Ned Old died in 1930."},
                    {"Liz Young 1980", "Dan Young 1950", "Eva Old 1890", "Abe Young 1900", "Ned Old "}},
        PrivacyCase{"ancestorNameOnly",
                    kAncestors,
                    LivingPolicy::nameOnly,
                    {"Ancestors of Liz Young", "Up to 4 generations", "Generation 1",
                     "1. Liz Young. Details are withheld for a living person.",
                     "She was the child of Dan Young (2) and Eva Old (3).", "Generation 2",
                     "2. Dan Young. Details are withheld for a living person.", "He was the child of Abe Young (4).",
                     "3. Eva Old was born in 1890. She died in 1960.", "She was the child of Ned Old (6).",
                     "Generation 3", "4. Abe Young was born in 1900. He died in 1970.", "6. Ned Old died in 1930."},
                    {"Liz Young ", "Dan Young ", "Eva Old 1890", "Abe Young 1900", "Ned Old "}},
        PrivacyCase{"ancestorExclude",
                    kAncestors,
                    LivingPolicy::exclude,
                    {"Ancestors of Liz Young", "Up to 4 generations", "Generation 1",
                     "1. Liz Young. Details are withheld for a living person.", "She was the child of Eva Old (3).",
                     "Generation 2", "3. Eva Old was born in 1890. She died in 1960.",
                     "She was the child of Ned Old (6).", "Generation 3",
                     "4. Abe Young was born in 1900. He died in 1970.", "6. Ned Old died in 1930."},
                    {"Liz Young ", "Eva Old 1890", "Abe Young 1900", "Ned Old "}},
        PrivacyCase{"familyGroupInclude",
                    kFamilies,
                    LivingPolicy::include,
                    concat({{"Family Group Sheets for Liz Young", "Family of Sam Fox and Liz Young"},
                            kFactsSam,
                            kFactsLiz,
                            {"Marriage", "Date | 2000", "Place | York", "Children",
                             "# | Name | Sex | Born | Birth place | Died | Spouses", "1 | Kim Fox | Female | 2005 |  |  | ",
                             "2 | Abe Fox | Male | 1900 |  | 1980 | Bea Zee"}}),
                    {"Sam Fox 1979", "Liz Young 1980", "Kim Fox 2005", "Abe Fox 1900"}},
        PrivacyCase{"familyGroupNameOnly",
                    kFamilies,
                    LivingPolicy::nameOnly,
                    {"Family Group Sheets for Liz Young", "Family of Sam Fox and Liz Young", "Husband",
                     "Name | Sam Fox", "Details | Withheld (living)", "Father | ", "Mother | ", "Wife",
                     "Name | Liz Young", "Details | Withheld (living)", "Father | Dan Young", "Mother | Eva Old",
                     "Children", "# | Name | Sex | Born | Birth place | Died | Spouses",
                     "1 | Kim Fox | Female |  |  |  | ", "2 | Abe Fox | Male | 1900 |  | 1980 | Bea Zee"},
                    {"Sam Fox ", "Liz Young ", "Kim Fox ", "Abe Fox 1900"}},
        PrivacyCase{"familyGroupExclude",
                    kFamilies,
                    LivingPolicy::exclude,
                    {"Family Group Sheets for Liz Young", "Family of Living and Living", "Husband",
                     "Name | Withheld (living)", "Wife", "Name | Withheld (living)", "Children",
                     "# | Name | Sex | Born | Birth place | Died | Spouses", "1 | Abe Fox | Male | 1900 |  | 1980 | "},
                    {"Abe Fox 1900"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Under `exclude` a sheet names living parents and partners as "Living".
TEST(BuilderPrivacyTest, LivingParentsOnASheet) {
  // The id is that of a family, not a person: the builder takes either, and this gives the sheet
  // for that one couple.
  const RichReport report = FamilyGroupReportBuilder::build(
      youngs(), "@LF7@", ReportOptions{}.copyWith({.living = LivingPolicy::exclude}), kToday);
  const std::string text = plainText(report);
  // The dead husband keeps his name in the title and in his own table, while his wife Bea, born in
  // 1990, becomes "Living" in the title.
  EXPECT_NE(text.find("Family of Abe Fox and Living\nHusband\nName | Abe Fox\n"), std::string::npos) << text;
  // Sam and Liz, the husband's parents, are both living. Their rows stay with "Living" as the
  // value, and Bea's own table says that her name is withheld.
  EXPECT_NE(text.find("Father | Living\nMother | Living\nWife\nName | Withheld (living)"), std::string::npos) << text;
}

// A repeated ancestor who is living and left out is not named again.
TEST(BuilderPrivacyTest, RepeatedLivingAncestorUnderExclude) {
  // Gus, living, is the father of both parents (numbers 4 and 6); he has no
  // dates, and his children's births place him within living memory.
  const GedcomDocument document = TreeBuilder()
                                      .person("@C@", "Cy", "Kin", "M", event("2012"), event("2013"))
                                      .person("@P@", "Pa", "Kin", "M", event("1990"), event("2020"))
                                      .person("@M@", "Ma", "Kin", "F", event("1992"), event("2021"))
                                      .person("@G@", "Gus", "Kin", "M")
                                      .family("@F1@", "@P@", "@M@", {"@C@"})
                                      .family("@F2@", "@G@", std::nullopt, {"@P@", "@M@"})
                                      .build();
  // Builds the same tree's report under a given policy, so the two results differ by the policy
  // alone.
  const auto textUnder = [&](LivingPolicy policy) {
    return plainText(
        AncestorReportBuilder::build(document, "@C@", ReportOptions{}.copyWith({.living = policy}), kToday));
  };
  // Shows first that the tree really reaches the repeated ancestor. Cy is 1, his parents are 2 and
  // 3, and the father of each is 4 and 6, so Gus comes up twice. Without this check the absence
  // tested below could pass for the wrong reason.
  EXPECT_NE(textUnder(LivingPolicy::nameOnly).find("6. Gus Kin is the same person as 4."), std::string::npos);
  const std::string excluded = textUnder(LivingPolicy::exclude);
  // Neither his own entry nor the sentence pointing from 6 back to 4 may give his name.
  EXPECT_EQ(excluded.find("Gus"), std::string::npos) << excluded;
  // Gus is the one person recorded in that generation, so with him left out its heading must go
  // too.
  EXPECT_EQ(excluded.find("Generation 3"), std::string::npos) << excluded;
}

}  // namespace
