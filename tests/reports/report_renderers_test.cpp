/*
 * Checks the HTML and CSV text that report_renderers produces, character by character where the
 * layout counts. The inner helpers for style attributes, runs and dates are tried first on values
 * built by hand. Whole pages follow: reportOf() wraps a body in a report, renderReportHtml() turns
 * it into a page, and the result is searched for full lines or compared as a block. Two tests
 * start from small family trees and go through a report builder, one checked against a golden file
 * and one giving an SVG drawing. The CSV test needs only a ReportTable.
 */
#include "reports/report_renderers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "report_test_folders.h"
#include "reports/report_builders.h"
#include "reports/report_template.h"
#include "reports/rich_document.h"
#include "reports/wall_chart.h"
#include "reports_fixtures.h"
#include "tree_fixtures.h"

namespace {

using namespace report_renderers;
using namespace rd_reader;
using namespace rich_document;
using namespace reports_test;

// The cast is static and doesn't check the kind of value, so the body must be a map.
RichReport reportOf(ValuePtr body, std::string title = "T") {
  RichReport report;
  report.id = "document/veldra-test-p-X/v0";
  report.key = "report";
  report.title = std::move(title);
  report.body = pelvox::static_pointer_cast<const pelvox::UMap>(std::move(body));
  return report;
}

// The line feeds are dropped, and one at the very end adds no empty line, so a missing final line
// break can't be seen in the result.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Compares whole lines, so a page fails when an element shares its line with another or is
// indented, even if the text is there.
bool hasLine(const std::string& page, const std::string& line) {
  for (const auto& candidate : linesOf(page)) {
    if (candidate == line) return true;
  }
  return false;
}

// A key given twice keeps its last value.
RdFormat formatOf(std::vector<RdField> fields) {
  RdTable table;
  for (auto& [key, value] : fields) table.insertOrAssign(key, value);
  return RdFormat(std::move(table));
}

TEST(HtmlStyleAttributeTest, Declarations) {
  struct Row {
    const char* name;
    std::vector<RdField> format;
    // True for a block element, false for a run of text. Alignment, padding and fill are written
    // only for blocks.
    bool block;
    const char* css;
  };
  // Values that change nothing are left out: weights under 600, upright, start and a space of 0.
  // Line height is written only along with a size, as a plain factor. Millimetres become points,
  // 10 * 72 / 25.4 = 28.35. The "order" row lists fill first and size third, yet the result runs
  // size, colour, margin, background: the order is the renderer's, not that of the fields.
  const std::vector<Row> rows{
      {"empty", {}, true, ""},
      {"boldFrom600", {{"weight", rdInt(600)}}, true, "font-weight:700"},
      {"notBoldBelow", {{"weight", rdInt(599)}, {"slant", rdSym("upright")}}, true, ""},
      {"italicColour", {{"slant", rdSym("italic")}, {"colour", txt("#123456")}}, false,
       "font-style:italic;color:#123456"},
      {"sans", {{"family", rdSym("sans")}}, false, "font-family:system-ui, sans-serif"},
      {"mono", {{"family", rdSym("mono")}}, false, "font-family:ui-monospace, monospace"},
      {"otherFamily", {{"family", rdSym("fancy")}}, false, "font-family:Georgia, 'Times New Roman', serif"},
      {"blockOnlyLeftOutOfRuns", {{"align", rdSym("end")}, {"padding", rdPt(3)}, {"fill", txt("#eeeeee")}}, false, ""},
      {"alignEnd", {{"align", rdSym("end")}}, true, "text-align:right"},
      {"alignCenter", {{"align", rdSym("center")}}, true, "text-align:center"},
      {"alignStart", {{"align", rdSym("start")}}, true, ""},
      {"lineHeightNeedsSize", {{"line-height", rdEm(1.35)}}, true, ""},
      {"lineHeight", {{"size", rdPt(20)}, {"line-height", rdEm(1.35)}}, true, "font-size:20pt;line-height:1.35"},
      {"spacesAbove0", {{"space-before", rdPt(0)}, {"space-after", rdPt(3)}, {"indent-start", rdMm(10)}}, true,
       "margin-bottom:3pt;padding-left:28.35pt"},
      {"fillAndPadding", {{"padding", rdPt(3)}, {"fill", txt("#f1e8d6")}}, true, "padding:3pt;background:#f1e8d6"},
      {"order",
       {{"fill", txt("#000000")}, {"colour", txt("#111111")}, {"size", rdPt(9.45)}, {"space-before", rdPt(4)}},
       true, "font-size:9.45pt;color:#111111;margin-top:4pt;background:#000000"},
  };
  for (const Row& row : rows) EXPECT_EQ(report_renderers::detail::styleAttribute(formatOf(row.format), row.block), row.css) << row.name;
}

TEST(HtmlRunsTest, RunKinds) {
  // Left empty, so the formatting can come only from the runs themselves.
  const RdTable styles;
  // One run of each kind in a single sequence, so the expected text also shows what vanishes. An
  // empty format adds no span, a link without a target points to "#", and the slash is escaped in
  // text and in href alike. The page number, the marker and the bare integer give nothing, while
  // the identified text gives its content, "z".
  const ValuePtr runs = rdSeq({txt("a<b>&\"c'/"), rdRun("bold", rdMap({{"weight", rdInt(700)}})), rdRun("plain", rdMap({})),
                               rdMap({{"kind", rdSym("link")}, {"to", rdRef("p-a/b")}, {"content", rdSeq({txt("1")})}}),
                               rdMap({{"kind", rdSym("link")}, {"content", rdSeq({txt("2")})}}),
                               rdMap({{"kind", rdSym("break")}}), rdMap({{"kind", rdSym("tab")}}),
                               rdReference("page-number"), rdMap({{"kind", rdSym("marker")}, {"text", txt("m")}}),
                               rdInt(5), identified("x", txt("z"))});
  EXPECT_EQ(report_renderers::detail::runsHtml(runs, RdFormat(), styles),
            "a&lt;b&gt;&amp;&quot;c&#39;&#47;<span style=\"font-weight:700\">bold</span>plain"
            "<a href=\"#p-a&#47;b\">1</a><a href=\"#\">2</a><br>&emsp;z");
}

TEST(HtmlDayTest, ClosingLineDate) {
  struct Row {
    ValuePtr value;
    const char* day;
  };
  // Text is rewritten only if it has three numeric parts and a month from 1 to 12; otherwise it
  // comes back unchanged. The day loses its leading zero but the year keeps it, so "0987-1-7"
  // gives "7 Jan 0987". A time after the date is dropped. Values that are neither a timestamp nor
  // text, null included, give an empty string.
  const std::vector<Row> rows{
      {mk<pelvox::UTimestamp>("2024-03-05"), "5 Mar 2024"},
      {mk<pelvox::UTimestamp>("2024-12-31T10:00"), "31 Dec 2024"},
      {txt("0987-1-7"), "7 Jan 0987"},
      {txt("2024-13-05"), "2024-13-05"},
      {txt("2024-00-05"), "2024-00-05"},
      {txt("20240305"), "20240305"},
      {txt("2024-03"), "2024-03"},
      {txt("2024-x3-05"), "2024-x3-05"},
      {rdInt(5), ""},
      {nullptr, ""},
  };
  for (const Row& row : rows) EXPECT_EQ(report_renderers::detail::day(row.value), row.day) << show(row.value);
}

// A body of nested sections and plain paragraphs, without a template.
TEST(HtmlPageTest, HeadingLevelsAndBareParagraphs) {
  ValuePtr inner = rdParagraph({txt("deep")}, "none");
  // Wraps from the inside out: s6 is made first and ends up deepest, s1 last and outermost. A
  // section's heading is one level below its depth, so S1 is an h2, and it stops at h6, which S5
  // and S6 share.
  for (int level = 6; level >= 1; --level) {
    inner = rdSection({inner}, "s" + std::to_string(level), {txt("S" + std::to_string(level))});
  }
  const std::string page = renderReportHtml(reportOf(rdMap({{"content", rdSeq({inner})}})));
  // The body has no locale, pages, defaults or date, so these lines also fix what stands in for
  // them: English, A4 with 20mm margins, an empty main style and nothing after "Generated by
  // Veldra on".
  for (const char* line : {"<section id=\"s1\">", "<h2 style=\"\">S1</h2>", "<h3 style=\"\">S2</h3>",
                           "<h4 style=\"\">S3</h4>", "<h5 style=\"\">S4</h5>", "<h6 style=\"\">S5</h6>",
                           "<h6 style=\"\">S6</h6>", "<p>deep</p>", "</section>",
                           "<html lang=\"en\"><head><meta charset=\"utf-8\">",
                           "@page { size: A4; margin: 20mm; }</style>", "</head><body><main style=\"\">",
                           "<footer class=\"generated\">Generated by Veldra on </footer>", "</main></body></html>"}) {
    EXPECT_TRUE(hasLine(page, line)) << line << "\n" << page;
  }
  // Checked apart, because splitting into lines hides whether the last one is ended.
  EXPECT_EQ(page.back(), '\n');
}

TEST(HtmlPageTest, LanguageDirectionAndPages) {
  const auto pageWith = [](std::vector<RdField> fields) { return renderReportHtml(reportOf(rdMap(std::move(fields)))); };
  // Only right-to-left text gets a dir attribute; ltr is left out as the default of HTML. The
  // language is escaped like any other attribute value.
  EXPECT_TRUE(hasLine(pageWith({{"locale", rdMap({{"language", txt("cy")}, {"direction", rdSym("rtl")}})}}),
                      "<html lang=\"cy\" dir=\"rtl\"><head><meta charset=\"utf-8\">"));
  EXPECT_TRUE(hasLine(pageWith({{"locale", rdMap({{"language", txt("a\"b")}, {"direction", rdSym("ltr")}})}}),
                      "<html lang=\"a&quot;b\"><head><meta charset=\"utf-8\">"));
  const ReportTemplate& classic = ReportTemplate::byId("classic");
  EXPECT_TRUE(hasLine(pageWith({{"pages", classic.pages(ReportPageSize::a4)}}),
                      "@page { size: 210mm 297mm; margin: 20mm; }</style>"));
  // A fraction is written with two decimals and a whole number with none: 215.9 becomes 215.90mm,
  // while 210 above stays 210mm.
  EXPECT_TRUE(hasLine(pageWith({{"pages", classic.pages(ReportPageSize::letter)}}),
                      "@page { size: 215.90mm 279.40mm; margin: 20mm; }</style>"));
  // A master without height or margins.
  EXPECT_TRUE(hasLine(pageWith({{"pages", rdMap({{"only", rdMap({{"applies-to", rdSym("all")},
                                                                  {"extent", rdMap({{"width", rdMm(100)}})}})}})}}),
                      "@page { size: 100mm 297mm; margin: 20mm; }</style>"));
  // The defaults go on the main element, from where the blocks inherit them through CSS.
  EXPECT_TRUE(hasLine(pageWith({{"defaults", classic.defaults()}}),
                      "</head><body><main style=\"font-size:10.50pt;color:#2b2118;font-family:Georgia, 'Times New "
                      "Roman', serif;line-height:1.35\">"));
}

TEST(HtmlPageTest, TablesListsAndOtherBlocks) {
  // The text among the rows and the text among the cells must both be dropped. The span is 25 *
  // 10^-1 = 2.5 columns, which is rounded to a colspan of 3.
  const ValuePtr table = rdMap(
      {{"block", rdSym("table")},
       {"children",
        rdSeq({rdCaption({txt("Cap")}),
               rdRow({rdHeaderCell({rdParagraph({txt("K")}, "x")}, "row"),
                      rdMap({{"block", rdSym("table-cell")},
                             {"span", rdMap({{"columns", decimal(25, -1)}})},
                             {"children", rdSeq({rdParagraph({txt("V")}, "x")})}}),
                      txt("not a cell")}),
               txt("not a row")})}});
  // The list finds its numbering by reference, and upper-alpha gives "A." and "B."; the second
  // item has no children but keeps its marker. A caption outside a table becomes a paragraph, a
  // group gives its children without a wrapper, and the empty figure and the term block give
  // nothing.
  const ValuePtr body = rdMap(
      {{"numbering", rdMap({{"kids", rdMap({{"style", rdSym("upper-alpha")}})}})},
       {"content",
        rdSeq({identified("t1", table),
               rdMap({{"block", rdSym("list")},
                      {"numbering", rdRef("numbering.kids")},
                      {"children", rdSeq({rdMap({{"block", rdSym("list-item")},
                                                 {"children", rdSeq({rdParagraph({txt("A")}, "x")})}}),
                                          rdMap({{"block", rdSym("list-item")}})})}}),
               rdMap({{"block", rdSym("separator")}}), rdCaption({txt("loose")}),
               rdMap({{"block", rdSym("group")}, {"children", rdSeq({rdParagraph({txt("g")}, "x")})}}),
               rdMap({{"block", rdSym("figure")}}), rdMap({{"block", rdSym("term")}, {"content", rdSeq({txt("t")})}}),
               rdParagraph({txt("broken")}, "x", rdMap({{"break-before", rdSym("page")}}), "p-1")})}});
  const std::string page = renderReportHtml(reportOf(body));
  // 16 is the length of the searched text with its line break, so the blocks start right after it.
  const std::string blocks = page.substr(page.find("<main style=\"\">\n") + 16);
  EXPECT_EQ(blocks.substr(0, blocks.find("<footer")),
            "<table id=\"t1\">\n"
            "<caption style=\"\">Cap</caption>\n"
            "<tr>\n"
            "<th scope=\"row\"><p>K</p>\n</th>\n"
            "<td colspan=\"3\"><p>V</p>\n</td>\n"
            "</tr>\n"
            "</table>\n"
            "<ul class=\"children\">\n"
            "<li><span class=\"marker\">A.</span><span>\n<p>A</p>\n</span></li>\n"
            "<li><span class=\"marker\">B.</span><span>\n</span></li>\n"
            "</ul>\n"
            "<hr>\n"
            "<p>loose</p>\n"
            "<p>g</p>\n"
            "<p id=\"p-1\" class=\"page-break\">broken</p>\n");
}

// A small descendant report's whole page.
TEST(HtmlPageTest, SmallReportGolden) {
  // The name with an apostrophe and angle brackets brings escaping into the golden page.
  const GedcomDocument document = TreeBuilder()
                                      .person("@I1@", "Ann", "Hall", "F", event("2 MAY 1880", "Leeds"), event("1950"))
                                      .person("@I2@", "Tom", "Lee", "M", std::nullopt, event("1940"))
                                      .person("@I3@", "Kit", "O'Lee <Jr>", "M", event("1901"), event("1980"))
                                      .family("@F1@", "@I2@", "@I1@", {"@I3@"})
                                      .build();
  // The fixed day keeps the page the same from run to run, as the golden file needs.
  const RichReport report =
      DescendantReportBuilder::build(document, "@I1@", ReportOptions{}.copyWith({.generations = 1}), kToday);
  const std::string page = renderReportHtml(report);
  const std::filesystem::path golden = report_test_folders::goldenDir() / "small_report.html";
  // Binary mode keeps line ends as they are, so the comparison covers them too.
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(page, expected.str());
}

// A drawing gives its SVG inside a minimal page: no XML declaration, the svg
// element on the line after "</head><body>", one empty line before the end.
TEST(HtmlPageTest, DrawingPage) {
  const GedcomDocument document = TreeBuilder()
                                      .person("@I1@", "Ann", "Hall <&>", "F", event("2 MAY 1880", "Leeds"))
                                      .person("@I2@", "Tom", "Hall", "M")
                                      .family("@F1@", "@I2@", std::nullopt, {"@I1@"})
                                      .build();
  ReportOptions options;
  options.type = ReportType::wallChart;
  options.paperId = "a4";
  const RichReport report = WallChartBuilder::build(document, "@I1@", options, std::nullopt, std::nullopt, {}, kToday);
  const std::string page = renderReportHtml(report);
  EXPECT_EQ(page.find("<?xml"), std::string::npos);
  // rfind() with position 0 can match only at the start, so this tests the beginning of the page.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_TRUE(hasLine(page, "<title>The Family of Ann Hall &lt;&amp;&gt;</title>"));
  const std::size_t body = page.find("</head><body>\n");
  ASSERT_NE(body, std::string::npos);
  // 14 is the length of "</head><body>" with its line break, so no XML declaration or space may
  // stand before the svg element.
  EXPECT_EQ(page.compare(body + 14, 4, "<svg"), 0);
  const std::string tail = "</svg>\n\n</body></html>\n";
  ASSERT_GE(page.size(), tail.size());
  EXPECT_EQ(page.substr(page.size() - tail.size()), tail);

  // All checks above have run by now; only the check of well-formed XML needs the tool. A zero
  // exit status means that the shell found it.
  if (std::system("command -v xmllint >/dev/null") != 0) GTEST_SKIP() << "xmllint is not installed";
  // The process id keeps test runs at the same time from writing to one file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("veldra-drawing-" + std::to_string(::getpid()) + ".svg");
  {
    // The stream lives in its own block so that it is flushed and closed before xmllint reads the
    // file.
    std::ofstream out(file, std::ios::binary);
    // Cuts out the svg element alone. The tail's first 7 characters, "</svg>" and its line break,
    // belong to the drawing, so they are added back to the end before the start is taken off to
    // give a length.
    out << page.substr(body + 14, page.size() - tail.size() + 7 - (body + 14));
  }
  EXPECT_EQ(std::system(("xmllint --noout " + file.string()).c_str()), 0);
  std::filesystem::remove(file);
}

TEST(CsvTest, CellsAndLines) {
  ReportTable table;
  table.header = {"a", "b"};
  // A cell that starts with =, +, @, a tab or a carriage return gets an apostrophe in front, so
  // that a spreadsheet takes it as text; "-5" stays a number, and the = inside "a=b" doesn't
  // count. Commas, quotes and line breaks put the cell in quotes, with the apostrophe inside them.
  table.rows = {{"=1+2", "-5"}, {"x,y", "@a,b"}, {"say \"hi\"", ""}, {"\tt", "\rr"}, {"+1", "line\nbreak"},
                {"a=b", "caf\u00e9"}};
  // The page starts with the UTF-8 byte order mark and ends each row, the last included, with CR
  // LF. A line break inside a cell stays as it was.
  EXPECT_EQ(renderCsv(table),
            "\xEF\xBB\xBF"
            "a,b\r\n"
            "'=1+2,-5\r\n"
            "\"x,y\",\"'@a,b\"\r\n"
            "\"say \"\"hi\"\"\",\r\n"
            "'\tt,\"'\rr\"\r\n"
            "'+1,\"line\nbreak\"\r\n"
            "a=b,caf\u00e9\r\n");
  // A table without rows still gives the mark and its header.
  EXPECT_EQ(renderCsv(ReportTable{{"h1", "h2"}, {}}), "\xEF\xBB\xBFh1,h2\r\n");
}

}  // namespace
