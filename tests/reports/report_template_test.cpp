/*
 * Checks the templates that give a report its look, and the document form of a finished report. A
 * template's document() joins title, optional subtitle and blocks with its styles and pages, and
 * documentOf() wraps the result so that RdDocument can read it back. Sizes, style bases, page
 * masters and the order of the content are checked in that way. The last tests build a small
 * descendants report by hand and compare its value, its plain text and its full text, the last
 * with a golden file.
 */
#include "reports/report_template.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "report_test_folders.h"
#include "reports/rd_reader.h"
#include "reports/report_engine.h"
#include "reports/rich_document.h"
#include "reports_fixtures.h"

namespace {

using namespace rd_reader;
using namespace rich_document;
using namespace reports_test;

// Handed to each document() call here, so the text compared with the golden file doesn't follow
// the clock.
const CalendarDate kBuilt{2025, 3, 5};

// Uses the same shape as RichReport::value(), a map whose one entry is "report".
RdDocument documentOf(const ValuePtr& body) { return RdDocument::of(rdMap({{"report", body}})); }

// The lookup gives a usable template even where the id matches none, so callers need no error
// path. The catalogue is read by position below, so its order matters as well as its size.
TEST(ReportTemplateTest, ByIdFallsBackToClassic) {
  EXPECT_EQ(ReportTemplate::byId("plain").id, "plain");
  EXPECT_EQ(ReportTemplate::byId("plain").family, "sans");
  EXPECT_EQ(ReportTemplate::byId("heirloom").frame, "cameo");
  EXPECT_EQ(ReportTemplate::byId("").id, "classic");
  EXPECT_EQ(ReportTemplate::byId("Classic").id, "classic");
  ASSERT_EQ(ReportTemplate::catalogue().size(), 3u);
  EXPECT_EQ(ReportTemplate::catalogue()[0].description, "A serif page in the app\u2019s own colours.");
}

TEST(ReportTemplateTest, DerivedSizesFollowTheNumberRule) {
  // Reads the size from the style's own properties in a full document, without resolving a base
  // style. The style must be in the table, since the result of find() is used directly.
  const auto sizeOf = [](const char* templateId, const char* style) {
    const RdTable styles = documentOf(ReportTemplate::byId(templateId).document(kBuilt, {}, ReportPageSize::a4, "s", "t"))
                               .styles();
    return rdGet(rdGet(*styles.find(style), "properties"), "size");
  };
  // The sizes are multiples of 10.5 pt for classic and 10 pt for plain: title 2, heading 1.35,
  // subtitle 0.95, cell 0.9 and caption 0.8. So classic's heading is 10.5 * 1.35 = 14.175, given
  // here as 14175 * 10^-3, and plain's is 13.5.
  const std::vector<std::tuple<const char*, const char*, ValuePtr>> rows{
      {"classic", "title", unitOf("pt", integer(21))},       {"classic", "subtitle", unitOf("pt", decimal(9975, -3))},
      {"classic", "heading", unitOf("pt", decimal(14175, -3))}, {"classic", "caption", unitOf("pt", decimal(84, -1))},
      {"classic", "cell", unitOf("pt", decimal(945, -2))},      {"heirloom", "heading", unitOf("pt", decimal(14175, -3))},
      {"plain", "title", unitOf("pt", integer(20))},           {"plain", "subtitle", unitOf("pt", decimal(95, -1))},
      {"plain", "heading", unitOf("pt", decimal(135, -1))},     {"plain", "caption", unitOf("pt", integer(8))},
      {"plain", "cell", unitOf("pt", integer(9))},             {"plain", "running", unitOf("pt", integer(8))},
  };
  for (const auto& [templateId, style, expected] : rows) {
    // Compares the written form, so the same number in another notation would fail.
    EXPECT_EQ(show(sizeOf(templateId, style)), show(expected)) << templateId << " " << style;
  }
  // 10 * 0.9 comes out whole, and must then be held as an integer rather than as a decimal such as
  // 9.0.
  const ValuePtr cell = sizeOf("plain", "cell");
  EXPECT_NE(pelvox::as<pelvox::UInt>(rdUnwrap(cell)), nullptr);
}

TEST(ReportTemplateTest, OnlyHeaderAndKeyCellsHaveABase) {
  const RdTable table = RdDocument::of(rdMap({{"report", rdMap({{"styles", ReportTemplate::byId("classic").styles()}})}}))
                            .styles();
  // Stops the test if the size is wrong, which keeps the loop below within the table.
  ASSERT_EQ(table.size(), 12u);
  // The table keeps its order, and each position is compared with this list, so a new style needs
  // its place here and in the count.
  const std::vector<std::string> names{"title", "subtitle", "heading", "body",      "entry",    "intro",
                                       "withheld", "caption", "cell",   "head-cell", "key-cell", "running"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& [name, style] = table.entryAt(i);
    EXPECT_EQ(name, names[i]);
    // No value means that the style has no "based-on" reference.
    const auto base = rdReferenceName(rdGet(style, "based-on"));
    if (name == "head-cell" || name == "key-cell") {
      EXPECT_EQ(base, "styles.cell") << name;
    } else {
      EXPECT_EQ(base, std::nullopt) << name;
    }
  }
  // A header cell resolves to the cell's padding, bold, on the tint.
  const RdFormat headCell = rdResolve(rdMap({{"style", rdRef("styles.head-cell")}}), RdFormat(), table);
  EXPECT_EQ(headCell.integer("weight"), 700);
  EXPECT_EQ(headCell.text("fill"), "#f1e8d6");
  EXPECT_EQ(headCell.length("padding"), 3.0);
  EXPECT_NEAR(headCell.size(), 9.45, 1e-9);
}

TEST(ReportTemplateTest, PagesOfLetterAndA4) {
  // Both page masters of a size must share its width and height; only the paper changes between
  // the two rounds.
  for (const auto& [size, width, height] : {std::tuple{ReportPageSize::letter, 215.9, 279.4},
                                             std::tuple{ReportPageSize::a4, 210.0, 297.0}}) {
    const RdDocument doc = documentOf(rdMap({{"pages", ReportTemplate::byId("plain").pages(size)}}));
    const RdTable pages = doc.pages();
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& [name, master] : pages) {
      const ValuePtr extent = rdGet(master, "extent");
      EXPECT_EQ(show(rdGet(extent, "width")), show(rdMm(width))) << name;
      EXPECT_EQ(show(rdGet(extent, "height")), show(rdMm(height))) << name;
      // The margin of 18 mm is checked in points, 18 * 72 / 25.4, or about 51.02.
      EXPECT_NEAR(*rdPoints(rdGet(rdGet(master, "margins"), "before")), 18 * 72 / 25.4, 1e-9);
    }
    // The first page has a master of its own, without a header; the other pages use the one that
    // applies to all.
    EXPECT_EQ(rdSymbolName(rdGet(doc.masterFor(true), "applies-to")), "first");
    EXPECT_EQ(rdSymbolName(rdGet(doc.masterFor(false), "applies-to")), "all");
    EXPECT_EQ(rdGet(doc.masterFor(true), "header"), nullptr);
    // Page numbers give no plain text, so only the fixed words of the footer remain, with two
    // spaces where the first number would stand.
    EXPECT_EQ(rdPlainText(documentOf(rdMap({{"content", rdGet(doc.masterFor(false), "footer")}}))), "Page  of ");
  }
}

TEST(ReportTemplateTest, DocumentContentStartsWithTitleThenOptionalSubtitle) {
  const ReportTemplate& look = ReportTemplate::byId("classic");
  const ValuePtr block = rdParagraph({txt("Entry")}, "entry");
  // The fourth argument, "s" here, shows up neither in the content nor in the plain text.
  const RdDocument plain = documentOf(look.document(kBuilt, {block, block}, ReportPageSize::a4, "s", "Title"));
  const auto content = plain.content();
  // The title and two blocks: without a subtitle no empty paragraph takes its place.
  ASSERT_EQ(content.size(), 3u);
  EXPECT_EQ(rdReferenceName(rdGet(content[0], "style")), "styles.title");
  EXPECT_EQ(content[1], block);
  EXPECT_EQ(rdPlainText(plain), "Title\nEntry\nEntry");

  const RdDocument withSubtitle =
      documentOf(look.document(kBuilt, {block}, ReportPageSize::a4, "s", "Title", std::string("Four generations")));
  ASSERT_EQ(withSubtitle.content().size(), 3u);
  EXPECT_EQ(rdReferenceName(rdGet(withSubtitle.content()[1], "style")), "styles.subtitle");
  EXPECT_EQ(rdPlainText(withSubtitle), "Title\nFour generations\nEntry");
  EXPECT_EQ(withSubtitle.title(), "Title");
  EXPECT_EQ(withSubtitle.language(), "en");
  EXPECT_EQ(withSubtitle.root().symbol("family"), "serif");
  // A line height relative to the text size is resolved to points: 10.5 * 1.35 = 14.175.
  EXPECT_NEAR(*withSubtitle.root().length("line-height"), 14.175, 1e-9);
}

// ---- The document text of a small report ----

RichReport smallReport() {
  // Puts the report together by hand, without a builder, so the tests below depend on the template
  // and the document form alone.
  const ReportTemplate& look = ReportTemplate::byId("classic");
  const ValuePtr entry = rdParagraph({rdRun("1.", rdMap({{"weight", rdInt(700)}})), txt(" Ada Byron, b. 1815.")},
                                     "entry", nullptr, "p-I1");
  // The item has no marker of its own; the "i." in the plain text comes from the list's numbering,
  // whereas the entry's "1." is written out as a run. The link names p-I2, which no block here
  // carries, and that is no obstacle to writing the text.
  const ValuePtr children =
      rdList({rdMap({{"block", rdSym("list-item")},
                     {"children", rdSeq({rdParagraph({rdMap({{"kind", rdSym("link")},
                                                               {"to", rdRef("p-I2")},
                                                               {"content", rdSeq({txt("Byron King")})}})},
                                                     "body")})}})});
  const ValuePtr section = rdSection({entry, children}, "generation-1", {txt("Generation 1")});
  // The title goes into the body here and into the report's own field below; the two are set
  // separately.
  ValuePtr body = look.document(kBuilt, {section}, ReportPageSize::a4,
                                "Descendants of Ada Byron from a family tree kept in Veldra.", "Descendants of Ada Byron");
  RichReport report;
  report.id = "document/veldra-descendants-p-I1/v0";
  report.key = "report";
  report.title = "Descendants of Ada Byron";
  report.body = pelvox::static_pointer_cast<const pelvox::UMap>(body);
  return report;
}

TEST(RichReportTest, ValueIsTheBodyUnderTheDocumentIdentifier) {
  const RichReport report = smallReport();
  // The value is a map with the one key "report", and the document identifier is attached to that
  // entry's value, not to the map around it.
  const auto value = rdAsMap(report.value());
  ASSERT_EQ(value->size(), 1u);
  EXPECT_EQ(value->entries()[0].key.text(), "report");
  EXPECT_EQ(rdIdentifierOf(value->entries()[0].value), "document/veldra-descendants-p-I1/v0");
  EXPECT_EQ(RdDocument::of(report.value()).body(), report.body);
  // The plain text gives each block its own line, in document order, with the section's title
  // before its content and the marker in front of the list item.
  EXPECT_EQ(rdPlainText(RdDocument::of(report.value())),
            "Descendants of Ada Byron\nGeneration 1\n1. Ada Byron, b. 1815.\ni. Byron King");
}

TEST(RichReportTest, TextMatchesTheGolden) {
  const std::string text = smallReport().text();
  // The text has to open with the format line that carries the identifier, followed by an empty
  // line. Checking this first shows a wrong header apart from a difference further down in the
  // golden file.
  EXPECT_EQ(text.rfind("%pelvox 0 document/veldra-descendants-p-I1/v0\n\n", 0), 0u);
  const std::filesystem::path golden = report_test_folders::goldenDir() / "small_report.pvox";
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(text, expected.str());
}

}  // namespace
