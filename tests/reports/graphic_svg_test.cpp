/*
 * Compares the SVG text written for hand-made scenes, mostly character by character, so a change
 * in spacing, attribute order or rounding shows up here. Most tests wrap a few primitives in a
 * scene, render it and strip the fixed lines around the body. Others look at the root element, at
 * the number and escape helpers directly, and at how a report's first figure with a scene is
 * found. The last test hands a rendered file to xmllint and rsvg-convert, to confirm that real
 * parsers accept the output.
 */
#include "reports/graphic_svg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "reports/rich_document.h"
#include "reports_fixtures.h"
#include "scene_fixtures.h"

namespace {

using namespace rich_document;
using namespace reports_test;
using graphic_svg::renderSceneSvg;
using rd_reader::MapPtr;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line break and adds no empty line after a final one, so the last element for
  // a whole document is "</svg>".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines written for the scene's primitives (between the title and "</svg>").
std::string body(const ValuePtr& scene) {
  const std::vector<std::string> lines = linesOf(renderSceneSvg(rd_reader::rdAsMap(scene), "t"));
  std::string out;
  for (std::size_t i = 3; i + 1 < lines.size(); ++i) out += lines[i] + "\n";
  return out;
}

// Takes its argument by value so that callers can pass a braced list and the vector can be moved
// on.
std::string bodyOf(std::vector<ValuePtr> primitives) { return body(sceneWith(std::move(primitives))); }

TEST(GraphicSvgTest, NumberFormat) {
  const double inf = std::numeric_limits<double>::infinity();
  // Whole numbers are written without decimals, others with two. 9.975 and 2.675 give 9.97 and
  // 2.67 because the nearest doubles lie just below those decimals; 0.125 is an exact tie and goes
  // to the even digit, 0.12. A negative value that rounds to zero loses its sign, so -0.004
  // becomes "0.00", while -0.0 counts as a whole number and becomes "0".
  const std::vector<std::pair<double, std::string>> rows{
      {420.0, "420"},        {-3, "-3"},          {12.5, "12.50"},     {0.3333, "0.33"},
      {9.975, "9.97"},       {0.125, "0.12"},     {-0.0, "0"},         {-0.004, "0.00"},
      {1e20, "1" + std::string(20, '0')},       {inf, "Infinity"},   {-inf, "-Infinity"},
      {std::nan(""), "NaN"}, {2.675, "2.67"},     {-20.5, "-20.50"}};
  for (const auto& [value, expected] : rows) EXPECT_EQ(graphic_svg::detail::n(value), expected) << value;
  // The largest doubles are written in full, digit by digit.
  EXPECT_EQ(graphic_svg::detail::n(1e300).size(), 301u);
  // The largest double has 309 digits before the point, and the minus sign makes 310. A short
  // fixed buffer would cut such a number off.
  EXPECT_EQ(graphic_svg::detail::n(-std::numeric_limits<double>::max()).size(), 310u);
}

TEST(GraphicSvgTest, EscapeReplacesTheSixCharacters) {
  // The text has to be replaced in one pass: escaping "&" after "<" would turn "&lt;" into
  // "&amp;lt;".
  EXPECT_EQ(graphic_svg::detail::escape("a&b<c>d\"e'f/g"), "a&amp;b&lt;c&gt;d&quot;e&#39;f&#47;g");
  EXPECT_EQ(graphic_svg::detail::escape("Zo\u00eb plain"), "Zo\u00eb plain");
}

// What both scene readers make of odd values, seen through the SVG writer.
TEST(GraphicSvgTest, SceneReadingTable) {
  struct Row {
    const char* name;
    std::vector<ValuePtr> primitives;
    std::string expected;
  };
  // Only x varies between the cases that use this helper; the other fields are fixed so that the
  // expected text differs in one place.
  const auto rectAt = [](ValuePtr x) {
    return rdMap({{"role", rdSym("rect")}, {"x", std::move(x)}, {"y", rdNumber(0)}, {"width", rdNumber(1)},
                  {"height", rdNumber(1)}});
  };
  // A shape without a fill gets fill="none" written out, because SVG would otherwise paint it
  // black.
  const std::string rect12 = "<rect x=\"12\" y=\"0\" width=\"1\" height=\"1\" fill=\"none\"/>\n";
  // Odd input never stops the drawing. Numbers may be integers, decimals, floats or millimetres,
  // and text in a number's place reads as 0 without being parsed. Primitives with an unlisted role
  // are skipped and their neighbours kept, but a malformed point stays in its list as 0,0. A paint
  // given as text is copied, the symbol none gives "none", other symbols give "currentColor" and a
  // number gives "none". The decimal with exponent 1000000000 ends as Infinity, and the one with
  // -1000000000 as 0; its rx is still written because the radius field is present.
  const std::vector<Row> rows{
      {"integer", {rectAt(integer(12))}, rect12},
      {"exact decimal 12.00", {rectAt(decimal(1200, -2))}, rect12},
      {"float 12.0", {rectAt(floating(12.0))}, rect12},
      {"12 mm", {rectAt(rdMm(12))}, rect12},
      {"text is no number", {rectAt(txt("12"))}, "<rect x=\"0\" y=\"0\" width=\"1\" height=\"1\" fill=\"none\"/>\n"},
      {"unlisted role between two rects",
       {rectAt(integer(1)), rdMap({{"role", rdSym("path")}, {"d", txt("M0 0")}}), rectAt(integer(2))},
       "<rect x=\"1\" y=\"0\" width=\"1\" height=\"1\" fill=\"none\"/>\n"
       "<rect x=\"2\" y=\"0\" width=\"1\" height=\"1\" fill=\"none\"/>\n"},
      {"not a map, no role", {txt("rect"), rdMap({{"x", rdNumber(1)}})}, ""},
      {"transform with e and f only",
       {rdMap({{"role", rdSym("line")}, {"transform", rdMap({{"e", rdNumber(5)}, {"f", rdNumber(-2.5)}})}})},
       "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"0\" fill=\"none\" transform=\"matrix(0 0 0 0 5 -2.5)\"/>\n"},
      {"paint #12 and a symbol",
       {rdMap({{"role", rdSym("ellipse")},
               {"fill", rdMap({{"paint", txt("#12")}})},
               {"stroke", rdMap({{"paint", rdSym("gold")}})}})},
       "<ellipse cx=\"0\" cy=\"0\" rx=\"0\" ry=\"0\" fill=\"#12\" stroke=\"currentColor\"/>\n"},
      {"paint :none and a number",
       {rdMap({{"role", rdSym("ellipse")},
               {"fill", rdMap({{"paint", rdSym("none")}})},
               {"stroke", rdMap({{"paint", rdNumber(3)}})}})},
       "<ellipse cx=\"0\" cy=\"0\" rx=\"0\" ry=\"0\" fill=\"none\" stroke=\"none\"/>\n"},
      {"polygon without points", {rdMap({{"role", rdSym("polygon")}})}, "<polygon points=\"\" fill=\"none\"/>\n"},
      {"points that are not maps or lack a coordinate",
       {rdMap({{"role", rdSym("polyline")},
               {"points", rdSeq({txt("p"), rdMap({{"y", rdNumber(2.25)}}), rdMap({{"x", rdNumber(3)}})})}})},
       "<polyline points=\"0,0 0,2.25 3,0\" fill=\"none\"/>\n"},
      {"group children in order, a non-map child skipped",
       {rectAt(integer(1)),
        rdMap({{"role", rdSym("group")},
               {"opacity", rdNumber(0.5)},
               {"children", rdSeq({rectAt(integer(2)), integer(7), rectAt(integer(3))})}}),
        rectAt(integer(4))},
       "<rect x=\"1\" y=\"0\" width=\"1\" height=\"1\" fill=\"none\"/>\n<g fill=\"none\" opacity=\"0.50\">\n"
       "<rect x=\"2\" y=\"0\" width=\"1\" height=\"1\" fill=\"none\"/>\n"
       "<rect x=\"3\" y=\"0\" width=\"1\" height=\"1\" fill=\"none\"/>\n</g>\n"
       "<rect x=\"4\" y=\"0\" width=\"1\" height=\"1\" fill=\"none\"/>\n"},
      {"huge and infinite numbers",
       {rdMap({{"role", rdSym("rect")},
               {"x", floating(std::numeric_limits<double>::infinity())},
               {"y", decimal(1, 1000000000)},
               {"width", floating(-1e20)},
               {"radius", decimal(5, -1000000000)}})},
       "<rect x=\"Infinity\" y=\"Infinity\" width=\"-100000000000000000000\" height=\"0\" rx=\"0\" fill=\"none\"/>\n"},
  };
  // The row's name is printed on failure, since the compared strings alone do not tell which case
  // broke.
  for (const Row& row : rows) EXPECT_EQ(bodyOf(row.primitives), row.expected) << row.name;
}

TEST(GraphicSvgTest, RootElement) {
  const auto rootOf = [](ValuePtr space) {
    return linesOf(renderSceneSvg(rd_reader::rdAsMap(rdMap({{"space", std::move(space)}, {"scene", rdSeq({})}})),
                                  "t"))[1];
  };
  const std::string ns = "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\"";
  // The mm unit adds a physical width and height, always with a decimal as in "420.0mm", while
  // viewBox uses the ordinary number format and has plain 420. One viewBox unit is therefore one
  // millimetre.
  EXPECT_EQ(rootOf(rdMap({{"width", rdMm(420)}, {"height", rdMm(594)}, {"unit", rdSym("mm")}})),
            ns + " width=\"420.0mm\" height=\"594.0mm\" viewBox=\"0 0 420 594\">");
  // Without a unit the drawing has proportions but no physical size, so width and height are left
  // out; the unit "user" in the next case has the same effect.
  EXPECT_EQ(rootOf(rdMap({{"width", rdNumber(297)}, {"height", rdNumber(420)}})), ns + " viewBox=\"0 0 297 420\">");
  EXPECT_EQ(rootOf(rdMap({{"width", rdNumber(10.5)}, {"height", rdNumber(20)}, {"unit", rdSym("user")}})),
            ns + " viewBox=\"0 0 10.50 20\">");
  // The same value is formatted in two ways: 215.9 is "215.9mm" as a size and "215.90" in the
  // viewBox.
  EXPECT_EQ(rootOf(rdMap({{"width", rdNumber(215.9)}, {"height", rdNumber(0.1)}, {"unit", rdSym("mm")}})),
            ns + " width=\"215.9mm\" height=\"0.1mm\" viewBox=\"0 0 215.90 0.10\">");
  // No extent at all: the A2 sheet.
  EXPECT_EQ(rootOf(nullptr), ns + " viewBox=\"0 0 420 594\">");
  // An unreadable width and a missing height fall back to 420 and 594, and the mm unit still
  // applies.
  EXPECT_EQ(rootOf(rdMap({{"width", txt("wide")}, {"unit", rdSym("mm")}})),
            ns + " width=\"420.0mm\" height=\"594.0mm\" viewBox=\"0 0 420 594\">");
}

TEST(GraphicSvgTest, WholeDocumentOfAnA2Sheet) {
  // Mixes a millimetre value with plain numbers: rdMm(10) is written as a bare 10, in the same
  // viewBox units as the rest.
  const ValuePtr rect = rdMap({{"role", rdSym("rect")},
                               {"x", rdMm(10)},
                               {"y", rdNumber(20.5)},
                               {"width", rdNumber(30)},
                               {"height", rdNumber(40)},
                               {"fill", rdMap({{"paint", txt("#5b4228")}})}});
  // The only comparison of a complete file, including the XML declaration and the final line
  // break. The title goes through the same escaping as text content.
  EXPECT_EQ(renderSceneSvg(rd_reader::rdAsMap(sceneWith({rect})), "Kin & Co / 1900"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"420.0mm\" height=\"594.0mm\" "
            "viewBox=\"0 0 420 594\">\n"
            "<title>Kin &amp; Co &#47; 1900</title>\n"
            "<rect x=\"10\" y=\"20.50\" width=\"30\" height=\"40\" fill=\"#5b4228\"/>\n"
            "</svg>\n");
}

TEST(GraphicSvgTest, PrimitivesAsTheWallChartWritesThem) {
  const ValuePtr polygon = rdMap({{"role", rdSym("polygon")},
                                  {"points", rdSeq({rdMap({{"x", rdNumber(1)}, {"y", rdNumber(2)}}),
                                                    rdMap({{"x", rdNumber(3.5)}, {"y", rdNumber(4)}})})},
                                  {"fill", rdMap({{"paint", rdSym("none")}})},
                                  {"stroke", rdMap({{"paint", txt("#4c6b39")},
                                                    {"width", rdNumber(0.35)},
                                                    {"join", rdSym("round")}})},
                                  {"opacity", rdNumber(0.8)}});
  // Attributes come in a fixed order: geometry, fill, stroke and its details, then opacity. Whole
  // coordinates keep their short form even beside a fractional one, as in "3.50,4".
  EXPECT_EQ(bodyOf({polygon}),
            "<polygon points=\"1,2 3.50,4\" fill=\"none\" stroke=\"#4c6b39\" stroke-width=\"0.35\" "
            "stroke-linejoin=\"round\" opacity=\"0.80\"/>\n");

  // The matrix turns the text by 30 degrees about its own anchor point (100, 50). For x this gives
  // 0.86603 * 100 - 0.5 * 50 + 38.4, which is about 100, so the anchor stays where it is.
  const ValuePtr turned = rdMap({{"role", rdSym("text")},
                                 {"x", rdNumber(100)},
                                 {"y", rdNumber(50)},
                                 {"content", txt("Ann <Hall> & \"Jo\" O'Neil")},
                                 {"font", rdSeq({txt("Times New Roman"), txt("Times"), rdSym("serif")})},
                                 {"size", rdNumber(4.2)},
                                 {"anchor", rdSym("middle")},
                                 {"weight", rdSym("bold")},
                                 {"style", rdSym("italic")},
                                 {"fill", rdMap({{"paint", txt("#2b2118")}})},
                                 {"transform", rdMap({{"a", rdNumber(0.86603)},
                                                      {"b", rdNumber(0.5)},
                                                      {"c", rdNumber(-0.5)},
                                                      {"d", rdNumber(0.86603)},
                                                      {"e", rdNumber(38.4)},
                                                      {"f", rdNumber(-43.3)}})}});
  // Matrix values keep their digits instead of being cut to two decimals: 0.87 for 0.86603 would
  // shift and scale the turned text. Named fonts are put in single quotes because the attribute
  // itself uses double ones, and the symbol serif expands to a list of fallbacks, even if that
  // repeats a name.
  EXPECT_EQ(bodyOf({turned}),
            "<text x=\"100\" y=\"50\" font-size=\"4.20\" font-family=\"'Times New Roman', 'Times', Georgia, "
            "'Times New Roman', serif\" text-anchor=\"middle\" font-weight=\"700\" font-style=\"italic\" "
            "fill=\"#2b2118\" transform=\"matrix(0.86603 0.5 -0.5 0.86603 38.4 -43.3)\">"
            "Ann &lt;Hall&gt; &amp; &quot;Jo&quot; O&#39;Neil</text>\n");
}

TEST(GraphicSvgTest, TextSettings) {
  // Appends the extra fields to a minimal text primitive, so each row below states just the
  // settings it is about.
  const auto textWith = [](std::vector<RdField> extra) {
    std::vector<RdField> fields{{"role", rdSym("text")}, {"x", rdNumber(1)}, {"y", rdNumber(2)}};
    for (auto& field : extra) fields.push_back(std::move(field));
    return bodyOf({rdMap(std::move(fields))});
  };
  // Ends inside the open font-family attribute. Each row that uses it must therefore begin with
  // the closing quote, which leaves the font list empty.
  const std::string head = "<text x=\"1\" y=\"2\" font-size=\"0\" font-family=\"";
  // Settings count only as symbols with a known value: the text "end" adds no anchor, and the
  // style oblique adds no font-style. The weight light is written as 400 and medium as 500. Text
  // without a fill gets no fill attribute, unlike the shapes, so it keeps SVG's default paint and
  // stays visible. The generic fonts sans and mono expand to their own fallback lists.
  const std::vector<std::pair<std::vector<RdField>, std::string>> rows{
      {{}, head + "\"></text>\n"},
      {{{"anchor", rdSym("centre")}}, head + "\" text-anchor=\"middle\"></text>\n"},
      {{{"anchor", rdSym("end")}, {"weight", rdSym("medium")}}, head + "\" text-anchor=\"end\" font-weight=\"500\"></text>\n"},
      {{{"anchor", txt("end")}, {"weight", rdSym("light")}, {"style", rdSym("oblique")}},
       head + "\" font-weight=\"400\"></text>\n"},
      {{{"font", rdSeq({rdSym("sans")})}}, "<text x=\"1\" y=\"2\" font-size=\"0\" font-family=\"system-ui, sans-serif\"></text>\n"},
      {{{"font", rdSeq({txt("Menlo"), rdSym("mono")})}},
       "<text x=\"1\" y=\"2\" font-size=\"0\" font-family=\"'Menlo', ui-monospace, monospace\"></text>\n"},
      {{{"fill", rdMap({{"paint", txt("#000000")}, {"opacity", rdNumber(0.25)}})},
        {"stroke", rdMap({{"paint", txt("#ffffff")}, {"cap", rdSym("square")}})}},
       head + "\" fill=\"#000000\" fill-opacity=\"0.25\" stroke=\"#ffffff\" stroke-linecap=\"square\"></text>\n"},
      // A paint that tries to leave its attribute stays inside it.
      {{{"fill", rdMap({{"paint", txt("red\" onload=\"x")}})}}, head + "\" fill=\"red&quot; onload=&quot;x\"></text>\n"},
  };
  for (const auto& [fields, expected] : rows) EXPECT_EQ(textWith(fields), expected);
}

TEST(GraphicSvgTest, ImagesAndRoundedRects) {
  // The image's fill and opacity do not appear in the output, and an image without a source still
  // gets an empty href. The slashes in the data URL are escaped like any others; an XML parser
  // turns "&#47;" back into "/", so the URL is intact when read. "slice" makes the picture cover
  // its whole frame, cropping what overhangs.
  EXPECT_EQ(bodyOf({rdMap({{"role", rdSym("image")},
                           {"x", rdNumber(1)},
                           {"y", rdNumber(2)},
                           {"width", rdNumber(3)},
                           {"height", rdNumber(4)},
                           {"source", txt("data:image/png;base64,AB/C")},
                           {"fill", rdMap({{"paint", txt("#123456")}})},
                           {"opacity", rdNumber(0.5)}}),
                    rdMap({{"role", rdSym("image")}}),
                    rdMap({{"role", rdSym("rect")}, {"radius", rdNumber(2)}})}),
            "<image x=\"1\" y=\"2\" width=\"3\" height=\"4\" preserveAspectRatio=\"xMidYMid slice\" "
            "href=\"data:image&#47;png;base64,AB&#47;C\"/>\n"
            "<image x=\"0\" y=\"0\" width=\"0\" height=\"0\" preserveAspectRatio=\"xMidYMid slice\" href=\"\"/>\n"
            "<rect x=\"0\" y=\"0\" width=\"0\" height=\"0\" rx=\"2\" fill=\"none\"/>\n");
}

TEST(GraphicSvgTest, DeepGroupsStopAtTheLimit) {
  // Starts with the rect and wraps it from the inside out, so the rect ends up below more groups
  // than the writer will follow.
  ValuePtr group = rdMap({{"role", rdSym("rect")}});
  for (int i = 0; i < graphic_svg::detail::kMaxGroupDepth + 5; ++i) {
    group = rdMap({{"role", rdSym("group")}, {"children", rdSeq({group})}});
  }
  const std::string svg = bodyOf({group});
  EXPECT_EQ(svg.find("<rect"), std::string::npos);
  // Each group that is written takes two lines, its opening and its closing tag; a limit of 3
  // would give 6. An exact count shows that the groups up to the limit are kept and properly
  // closed, and that nothing deeper is written.
  EXPECT_EQ(linesOf(svg).size(), 2u * graphic_svg::detail::kMaxGroupDepth);
}

TEST(GraphicSvgTest, SceneOfFindsTopLevelFiguresOnly) {
  const ValuePtr scene = sceneWith({});
  // Assembles a report by hand, without a builder, so that the content can hold blocks in odd
  // places. The table stays empty because rendering a figure does not need it. The cast is needed
  // since rdMap returns a general value pointer, while the report holds a map.
  const auto reportOf = [](std::vector<ValuePtr> content) {
    return RichReport{"document/veldra-chart-x/v0", "chart", "T",
                      pelvox::static_pointer_cast<const pelvox::UMap>(
                          rdMap({{"title", txt("T")}, {"content", rdSeq(std::move(content))}})),
                      {}};
  };
  const ValuePtr figure = rdMap({{"block", rdSym("figure")}, {"source", scene}});
  // A source that has a space but no scene entry, which must not count as a drawing.
  const ValuePtr figureNoScene = rdMap({{"block", rdSym("figure")}, {"source", rdMap({{"space", rdMap({})}})}});
  const ValuePtr section = rdSection({figure}, "s", {rdRun("S")});
  // The section's figure has a proper scene, so it is only the nesting that keeps it from being
  // found. The lookup then gives null, and rendering gives an empty optional instead of a blank
  // drawing.
  EXPECT_EQ(graphic_svg::sceneOf(reportOf({section})), nullptr);
  EXPECT_FALSE(graphic_svg::renderReportSvg(reportOf({section})).has_value());
  EXPECT_FALSE(graphic_svg::renderReportSvg(reportOf({rdParagraph({rdRun("x")}, "body")})).has_value());
  const ValuePtr annotated = identified("fig", figure);
  // The search passes over a figure without a scene and a block that is plain text, and it sees
  // through the identifier wrapped around the third one.
  EXPECT_EQ(graphic_svg::sceneOf(reportOf({figureNoScene, txt("x"), annotated})), rd_reader::rdAsMap(scene));
  const auto svg = graphic_svg::renderReportSvg(reportOf({figure}));
  ASSERT_TRUE(svg.has_value());
  // The SVG title is taken from the report.
  EXPECT_NE(svg->find("<title>T</title>"), std::string::npos);
  // A scene entry whose value is not a sequence still counts.
  const ValuePtr odd = rdMap({{"block", rdSym("figure")}, {"source", rdMap({{"scene", txt("none")}})}});
  EXPECT_NE(graphic_svg::sceneOf(reportOf({odd})), nullptr);
}

// The shell's "command -v" exits with 0 if it finds the program. The name is put into the command
// unquoted, so pass plain program names only.
bool haveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null").c_str()) == 0; }

TEST(GraphicSvgTest, FixtureWithEveryRolePassesXmllintAndRenders) {
  // GTEST_SKIP leaves the test at once, so a machine without these tools reports a skip and not a
  // failure.
  if (!haveTool("xmllint") || !haveTool("rsvg-convert")) GTEST_SKIP() << "xmllint or rsvg-convert is not installed";
  // The process id in the folder name keeps test processes that run at the same time out of each
  // other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("veldra-svg-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path svgPath = dir / "scene.svg";
  {
    // The inner block closes the stream, so the file is completely written before xmllint opens
    // it. Binary mode keeps the line breaks as the writer produced them.
    std::ofstream out(svgPath, std::ios::binary);
    out << renderSceneSvg(rd_reader::rdAsMap(everyRoleScene()), "Every role & key / \u00e9");
  }
  // With --noout xmllint prints no document; its exit status alone tells whether the file is
  // well-formed.
  EXPECT_EQ(std::system(("xmllint --noout " + svgPath.string()).c_str()), 0);
  const std::filesystem::path pngPath = dir / "scene.png";
  EXPECT_EQ(std::system(("rsvg-convert -w 120 -o " + pngPath.string() + " " + svgPath.string()).c_str()), 0);
  // A small lower bound that rules out an empty image file, without fixing a size that could vary
  // between renderer versions.
  EXPECT_GT(std::filesystem::file_size(pngPath), 100u);
  // The checks above use EXPECT and not ASSERT, so a failed one still reaches this clean-up.
  std::filesystem::remove_all(dir);
}

}  // namespace
