/*
 * Checks family group sheets built from one fixture, either for a family id or for a person id. A
 * family id gives one sheet; a person id gives one sheet for each family in which that person is a
 * partner. Sheets are compared as plain text and as document blocks, while the flat table of the
 * same report is compared row by row, because the two treat unknown dates, hidden places and
 * repeated persons differently. The helpers rebuild the fixture for each report, so the tests
 * share no state.
 */
#include <gtest/gtest.h>

#include "reports/report_builders.h"
#include "reports/rich_document.h"
#include "reports_fixtures.h"
#include "tree_fixtures.h"

namespace {

using namespace reports_test;
using Rows = std::vector<std::vector<std::string>>;

// Hugh Hall is a partner in three families: with Wendy (married, two
// children), with Gwen (no marriage event) and with Iris (a marriage without
// a date). A fourth family has children and no partners.
GedcomDocument halls() {
  // Each odd family serves one case. FH gives Hugh the parents shown on his sheets, and FD and FD2
  // give Dan two partners for the Spouses column. FAM2 has no marriage event, whereas FAM3 has one
  // with a place and no date. Wendy's death event is empty, which is not the same as having none:
  // her sheet says "Deceased".
  return TreeBuilder()
      .person("@H@", "Hugh", "Hall", "M", event("3 APR 1850", "York"), event("1910", "Leeds"))
      .person("@W@", "Wendy", "Ash", "F", event("1852"), event(std::nullopt))
      .person("@OH@", "Old", "Hall", "M", std::nullopt, event("1870"))
      .person("@OW@", "Old", "Wife", "F", std::nullopt, event("1871"))
      .person("@C1@", "Cara", "Hall", "F", event("1876", "York"), event("1950"))
      .person("@C2@", "Dan", "Hall", "M", event("1878"), event("1940"))
      .person("@E@", "Eve", "Ray", "F", std::nullopt, event("1930"))
      .person("@FY@", "Fay", "Fox", "F", std::nullopt, event("1931"))
      .person("@GW@", "Gwen", "Bell", "F", std::nullopt, event("1900"))
      .person("@IR@", "Iris", "Nye", "F", std::nullopt, event("1901"))
      .person("@K1@", "Kay", "Orr", "F", std::nullopt, event("1920"))
      .person("@K2@", "Lou", "Orr", "M", std::nullopt, event("1921"))
      .person("@L@", "Lone", "Person", "M", std::nullopt, event("1900"))
      .family("@FH@", "@OH@", "@OW@", {"@H@"})
      .family("@FAM1@", "@H@", "@W@", {"@C1@", "@C2@"}, event("1875", "Bath"))
      .family("@FAM2@", "@H@", "@GW@")
      .family("@FAM3@", "@H@", "@IR@", {}, event(std::nullopt, "Hull"))
      .family("@FD@", "@C2@", "@E@")
      .family("@FD2@", "@C2@", "@FY@")
      .family("@FX@", std::nullopt, std::nullopt, {"@K1@", "@K2@"})
      .build();
}

// The id may name a family or a person, and the builder decides which kind of report to make. The
// document is gone when this function returns, so the report has to own what it holds.
RichReport build(const std::string& id, bool places = true) {
  return FamilyGroupReportBuilder::build(halls(), id, ReportOptions{}.copyWith({.includePlaces = places}), kToday);
}

// Works on its own copy of the content, so removing the title leaves the report unchanged. What
// remains is one block per sheet, or the single message of a person without families.
std::vector<pelvox::ValuePtr> sections(const RichReport& report) {
  std::vector<pelvox::ValuePtr> content = contentOf(report);
  content.erase(content.begin());  // the title
  return content;
}

TEST(FamilyGroupReportTest, OneFamilyAsASheet) {
  const RichReport report = build("@FAM1@");
  EXPECT_EQ(report.title, "Family Group Sheet");
  EXPECT_EQ(report.id, "document/veldra-family-group-p-FAM1/v0");
  // A missing value keeps its row with an empty cell, as in Wendy's "Birth place | ", so the two
  // partner tables have the same rows. Dan's partners from both of his families are joined with a
  // comma in one cell.
  EXPECT_EQ(plainText(report), joinLines({"Family Group Sheet",
                                          "Family of Hugh Hall and Wendy Ash",
                                          "Husband",
                                          "Name | Hugh Hall",
                                          "Sex | Male",
                                          "Born | 3 APR 1850",
                                          "Birth place | York",
                                          "Died | 1910",
                                          "Death place | Leeds",
                                          "Father | Old Hall",
                                          "Mother | Old Wife",
                                          "Wife",
                                          "Name | Wendy Ash",
                                          "Sex | Female",
                                          "Born | 1852",
                                          "Birth place | ",
                                          "Died | Deceased",
                                          "Death place | ",
                                          "Father | ",
                                          "Mother | ",
                                          "Marriage",
                                          "Date | 1875",
                                          "Place | Bath",
                                          "Children",
                                          "# | Name | Sex | Born | Birth place | Died | Spouses",
                                          "1 | Cara Hall | Female | 1876 | York | 1950 | ",
                                          "2 | Dan Hall | Male | 1878 |  | 1940 | Eve Ray, Fay Fox"}));
  const std::vector<pelvox::ValuePtr> sheets = sections(report);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(rd_reader::rdIdentifierOf(sheets[0]), "family-p-FAM1");
  // The first sheet carries no page break, because it follows the title on the same page.
  EXPECT_EQ(rd_reader::rdGet(sheets[0], "format"), nullptr);
  // Wendy's Died cell is empty here although her sheet says "Deceased": the rows carry recorded
  // dates and no wording. Parents, marriage and spouses have no columns in this table.
  EXPECT_EQ(report.table.rows, (Rows{{"@FAM1@", "Husband", "Hugh Hall", "Male", "3 APR 1850", "York", "1910", "Leeds"},
                                     {"@FAM1@", "Wife", "Wendy Ash", "Female", "1852", "", "", ""},
                                     {"@FAM1@", "Child", "Cara Hall", "Female", "1876", "York", "1950", ""},
                                     {"@FAM1@", "Child", "Dan Hall", "Male", "1878", "", "1940", ""}}));
  EXPECT_EQ(report.table.header,
            (std::vector<std::string>{"Family", "Role", "Name", "Sex", "Born", "Birth place", "Died", "Death place"}));
}

// The table shapes: key cells as row headers, the children's header row.
TEST(FamilyGroupReportTest, TableShapes) {
  using namespace rich_document;
  const std::vector<ValuePtr> tables = rd_reader::rdAsSeq(rd_reader::rdGet(sections(build("@FAM1@"))[0], "children"));
  // Husband, wife, marriage and children, in that order; the indices below rely on it.
  ASSERT_EQ(tables.size(), 4u);
  EXPECT_EQ(show(rd_reader::rdGet(tables[0], "name")), show(rdSeq({rdRun("Husband of this family")})));
  // Element 0 is the caption, so element 1 is the first row. The expected value cell comes from
  // the builder's own cells helper, which leaves the key cell, its style and its "row" scope as
  // the part spelled out here.
  EXPECT_EQ(show(rd_reader::rdAsSeq(rd_reader::rdGet(tables[0], "children"))[1]),
            show(rdRow({rdHeaderCell({rdParagraph({rdRun("Name")}, "key-cell")}, "row"),
                        report_builders::detail::cells({"Hugh Hall"})[0]})));
  const std::vector<ValuePtr> children = rd_reader::rdAsSeq(rd_reader::rdGet(tables[3], "children"));
  EXPECT_EQ(show(children[0]), show(rdCaption({rdRun("Children")})));
  // The header row sits in a group marked to repeat, which lets a long list of children show its
  // column titles again on a new page.
  EXPECT_EQ(show(rd_reader::rdGet(children[1], "repeat")), show(rdSym("header")));
  EXPECT_EQ(show(rd_reader::rdAsSeq(rd_reader::rdGet(children[1], "children"))[0]),
            show(rdHeaderCell({rdParagraph({rdRun("#")}, "head-cell")}, "column")));
}

TEST(FamilyGroupReportTest, APersonWithThreeFamilies) {
  const RichReport report = build("@H@");
  EXPECT_EQ(report.title, "Family Group Sheets for Hugh Hall");
  EXPECT_EQ(report.id, "document/veldra-family-group-p-H/v0");
  const std::vector<pelvox::ValuePtr> sheets = sections(report);
  ASSERT_EQ(sheets.size(), 3u);
  const std::vector<std::string> ids{"family-p-FAM1", "family-p-FAM2", "family-p-FAM3"};
  // Sheets follow the order of the families in the fixture. From the second one on, each asks for
  // a page break before it; for the first, show prints the absent format as "<null>".
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(rd_reader::rdIdentifierOf(sheets[k]), ids[k]);
    EXPECT_EQ(show(rd_reader::rdGet(sheets[k], "format")),
              k == 0 ? "<null>" : show(rich_document::rdMap({{"break-before", rich_document::rdSym("page")}})));
  }
  const std::string text = plainText(report);
  // No marriage event: no marriage table. A marriage without a date: an empty Date.
  EXPECT_NE(text.find("Family of Hugh Hall and Gwen Bell\nHusband"), std::string::npos);
  // The husband's table runs straight into the wife's, so nothing is printed between his last row
  // and her caption.
  EXPECT_NE(text.find("Mother | Old Wife\nWife\nName | Gwen Bell"), std::string::npos);
  // Only the husband's and wife's tables remain: with no marriage event and no children, those two
  // tables are left out instead of being shown empty.
  EXPECT_EQ(rd_reader::rdAsSeq(rd_reader::rdGet(sheets[1], "children")).size(), 2u);
  EXPECT_NE(text.find("Marriage\nDate | \nPlace | Hull"), std::string::npos) << text;
  // Hugh has one row, under the first family.
  EXPECT_EQ(report.table.rows, (Rows{{"@FAM1@", "Husband", "Hugh Hall", "Male", "3 APR 1850", "York", "1910", "Leeds"},
                                     {"@FAM1@", "Wife", "Wendy Ash", "Female", "1852", "", "", ""},
                                     {"@FAM1@", "Child", "Cara Hall", "Female", "1876", "York", "1950", ""},
                                     {"@FAM1@", "Child", "Dan Hall", "Male", "1878", "", "1940", ""},
                                     {"@FAM2@", "Wife", "Gwen Bell", "Female", "", "", "1900", ""},
                                     {"@FAM3@", "Wife", "Iris Nye", "Female", "", "", "1901", ""}}));
}

TEST(FamilyGroupReportTest, WithoutPlaces) {
  const RichReport report = build("@FAM1@", false);
  const std::string text = plainText(report);
  // Hiding places removes the Birth place column itself, from the header as well as from the rows.
  // The text before the line break is Cara's empty Spouses cell.
  EXPECT_NE(text.find("# | Name | Sex | Born | Died | Spouses\n1 | Cara Hall | Female | 1876 | 1950 | \n"),
            std::string::npos)
      << text;
  // The search is case-sensitive, so both spellings are needed: "Birth place" and "Death place"
  // contain the small one, the marriage row "Place" the capital one.
  EXPECT_EQ(text.find("place"), std::string::npos) << text;
  EXPECT_EQ(text.find("Place"), std::string::npos) << text;
  // The flat table keeps its eight columns and blanks the places, so York and Leeds become empty
  // strings and the later columns do not shift.
  EXPECT_EQ(report.table.rows[0],
            (std::vector<std::string>{"@FAM1@", "Husband", "Hugh Hall", "Male", "3 APR 1850", "", "1910", ""}));
  EXPECT_EQ(report.table.header.size(), 8u);
}

TEST(FamilyGroupReportTest, NoPartnersNoFamiliesAndNothing) {
  // Without partners there is no name for the heading, so the family id stands in, and the
  // children's table is the only one on the sheet.
  const RichReport orphans = build("@FX@");
  EXPECT_EQ(plainText(orphans), joinLines({"Family Group Sheet", "Family @FX@", "Children",
                                           "# | Name | Sex | Born | Birth place | Died | Spouses",
                                           "1 | Kay Orr | Female |  |  | 1920 | ", "2 | Lou Orr | Male |  |  | 1921 | "}));
  EXPECT_EQ(rd_reader::rdIdentifierOf(sections(orphans)[0]), "family-p-FX");
  // A person who is a partner in no family gets a title and one sentence, not an error.
  EXPECT_EQ(plainText(build("@L@")),
            joinLines({"Family Group Sheets for Lone Person", "No families are recorded for Lone Person."}));
  // The error is kept for an id that matches neither a person nor a family; its message has to
  // name both possibilities and repeat the id.
  try {
    build("@Q@");
    FAIL() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "No person or family @Q@ in this tree");
  }
}

}  // namespace
