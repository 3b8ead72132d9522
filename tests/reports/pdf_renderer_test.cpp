/*
 * Checks the finished PDF and the pages made from drawings. Reports are built here, laid out with
 * layoutReport to inspect the page model, and rendered to bytes that command line tools read back,
 * so the file is judged by an independent reader. One group covers a text report on a template,
 * with its header, footer and embedded fonts; the other covers a scene that fills a single page,
 * compared by numbers and then by pixels with the SVG of the same report. Tests that need a tool
 * skip themselves when it is not installed.
 */
#include "reports/pdf_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pdf_test_support.h"
#include "reports/graphic_svg.h"
#include "reports/pdf_page_model.h"
#include "reports/report_template.h"
#include "scene_fixtures.h"

namespace {

using namespace rich_document;
using namespace reports_test;
using namespace report_renderers;

const CalendarDate kBuilt{2025, 3, 5};
// Three words, two of them with characters outside ASCII. The word positions checked below count
// on the three: on each page the body text starts at the word with index 3.
const std::string kTitle = "Zo\u00eb Hall\u2019s family";

// A template document with enough paragraphs for three pages.
RichReport threePageReport() {
  // Tries growing numbers of paragraphs and returns the first report that fills three pages, so
  // the test does not depend on how many lines the template puts on a page.
  const ReportTemplate& look = ReportTemplate::byId("classic");
  for (int count = 20; count < 400; count += 2) {
    std::vector<ValuePtr> blocks;
    for (int i = 0; i < count; ++i) {
      blocks.push_back(rdParagraph({rdRun("Paragraph " + std::to_string(i) +
                                          " tells of the family and the places where it lived for many years.")},
                                   "body"));
    }
    // The blocks are moved into the document, which is why each round builds them again. The title
    // goes in twice: into the document, where it is printed, and into the report.
    RichReport report = reportOf(look.document(kBuilt, std::move(blocks), ReportPageSize::a4, "s", kTitle), kTitle);
    if (layoutReport(report).pages.size() == 3) return report;
  }
  // Reached if the page count jumps past three or stays below it for every number tried; the tests
  // cannot go on without such a report.
  throw std::logic_error("no count gives three pages");
}

// The box is in points, with y measured downward from the top of the page.
struct Word {
  double xMin, yMin, xMax, yMax;
  std::string text;
};

// The words of each page, as `pdftotext -bbox` places them.
std::vector<std::vector<Word>> wordsOf(const std::string& xhtml) {
  std::vector<std::vector<Word>> pages;
  std::size_t pos = 0;
  // Stops at each "<" and looks at the tag that starts there. Other tags, closing ones included,
  // are stepped over by the increment at the end.
  while ((pos = xhtml.find("<", pos)) != std::string::npos) {
    if (xhtml.compare(pos, 6, "<page ") == 0) {
      pages.emplace_back();
    } else if (xhtml.compare(pos, 6, "<word ") == 0 && !pages.empty()) {
      const std::size_t close = xhtml.find('>', pos);
      const std::size_t end = xhtml.find("</word>", close);
      const std::string tag = xhtml.substr(pos, close - pos);
      // Reads the number after the attribute's opening quote; stod stops by itself at the closing
      // one.
      const auto attr = [&](const std::string& name) {
        const std::size_t at = tag.find(name + "=\"");
        return std::stod(tag.substr(at + name.size() + 2));
      };
      std::string text = xhtml.substr(close + 1, end - close - 1);
      // The ampersand must come last. Done first, "&amp;lt;" would become "&lt;" and then "<",
      // although the text reads "&lt;".
      for (const auto& [entity, character] : std::vector<std::pair<std::string, std::string>>{
               {"&apos;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        for (std::size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, entity.size(), character);
      }
      pages.back().push_back({attr("xMin"), attr("yMin"), attr("xMax"), attr("yMax"), std::move(text)});
    }
    ++pos;
  }
  return pages;
}

TEST(PdfRendererTest, ThreePagesOnTheTemplateMasters) {
  if (!haveTool("pdfinfo") || !haveTool("pdftotext") || !haveTool("pdffonts")) {
    GTEST_SKIP() << "poppler-utils are not installed";
  }
  const RichReport report = threePageReport();
  const std::string bytes = PdfReportRenderer().render(report);
  ASSERT_EQ(bytes.compare(0, 5, "%PDF-"), 0);
  const ScratchDir dir("veldra-pdf");
  const auto path = dir.file("report.pdf", bytes).string();

  // The added line break lets the first line match as well, since a field is looked up as a line
  // break, its name and a colon. "Title" inside another line is thus not mistaken for the field.
  const std::string info = "\n" + commandOutput("pdfinfo " + path);
  const auto field = [&](const std::string& name) {
    const std::size_t at = info.find("\n" + name + ":");
    if (at == std::string::npos) return std::string();
    // From the line break, the name's length plus two leads past the colon; the spaces that align
    // the column are then skipped. "Pages:    3" gives "3".
    const std::size_t start = info.find_first_not_of(' ', at + name.size() + 2);
    return info.substr(start, info.find('\n', start) - start);
  };
  EXPECT_EQ(field("Pages"), "3");
  EXPECT_EQ(field("Page size"), "595.276 x 841.89 pts (A4)");
  EXPECT_EQ(field("Title"), kTitle);

  const auto pages = wordsOf(commandOutput("pdftotext -bbox " + path + " -"));
  ASSERT_EQ(pages.size(), 3u);
  // The template's margins in millimetres turned into points, at 72 points to 25.4 mm. The text
  // area runs from 51.02 down to 790.87 and ends at 538.58 on the right.
  const double textTop = 18 / 25.4 * 72;
  const double textRight = 595.2756 - 20 / 25.4 * 72;
  const double textBottom = 841.8898 - 18 / 25.4 * 72;
  const double centre = 595.2756 / 2;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const auto& words = pages[p];
    ASSERT_GE(words.size(), 5u);
    // The footer: "Page N of 3", centred, the page's lowest line.
    const Word& last = words.back();
    ASSERT_GE(words.size(), 4u);
    // The footer has four words and is listed last, so it begins four words from the end.
    const Word& page = words[words.size() - 4];
    EXPECT_EQ(page.text + " " + words[words.size() - 3].text + " " + words[words.size() - 2].text + " " + last.text,
              "Page " + std::to_string(p + 1) + " of 3");
    // The middle between the footer's left and right edge must be the middle of the page, whatever
    // the width of the number.
    EXPECT_NEAR((page.xMin + last.xMax) / 2, centre, 0.5);
    EXPECT_LE(last.yMax, textBottom + 0.5);
    EXPECT_GT(last.yMin, textBottom - 14);
    const auto count = [&](const std::string& text) {
      return std::count_if(words.begin(), words.end(), [&](const Word& w) { return w.text == text; });
    };
    // The first page carries no header, so the title is counted once there, in the body. On later
    // pages the single title must be the header, which shows that the body does not repeat it.
    if (p == 0) {
      // The title once, as the first body line at the top of the text area.
      EXPECT_EQ(count("Zo\u00eb"), 1);
      EXPECT_EQ(words[0].text, "Zo\u00eb");
      EXPECT_GE(words[0].yMin, textTop - 1);
      EXPECT_EQ(words[3].text, "Paragraph");
    } else {
      // The header: the title at the right of the text area, above the body.
      EXPECT_EQ(words[0].text + " " + words[1].text + " " + words[2].text, kTitle);
      EXPECT_NEAR(words[2].xMax, textRight, 0.5);
      EXPECT_GE(words[0].yMin, textTop - 1);
      EXPECT_LT(words[2].yMax, words[3].yMin);
      EXPECT_EQ(words[3].text, "Paragraph");
      EXPECT_EQ(count("Zo\u00eb"), 1);
    }
  }

  const std::string fonts = commandOutput("pdffonts " + path);
  std::istringstream lines(fonts);
  std::string line;
  int listed = 0;
  while (std::getline(lines, line)) {
    // The tool prints a row of column names and a row of dashes before the fonts.
    if (line.starts_with("name") || line.starts_with("----")) continue;
    ++listed;
    // A subset ("ABCDEF+") of a face with the Times advances, embedded.
    EXPECT_NE(line.find("+LiberationSerif"), std::string::npos) << line;
    // Two neighbouring columns, embedded and subset, must both say yes.
    EXPECT_NE(line.find(" yes yes "), std::string::npos) << line;
  }
  // The checks in the loop would pass with no font listed at all, so the count is checked as well.
  EXPECT_GE(listed, 2);
}

// A report whose whole content is one figure. Its scene becomes the page itself, without the flow
// of lines that text reports go through.
RichReport drawingReport(const ValuePtr& scene, ValuePtr pages) {
  return reportOf(rdMap({{"title", txt("Wall \u2013 chart")},
                         {"pages", std::move(pages)},
                         {"content", rdSeq({rdMap({{"block", rdSym("figure")}, {"source", scene}})})}}),
                  "Wall \u2013 chart");
}

// A page of 420 by 594 mm with a footer that a drawing page must leave out; its text is searched
// for below.
ValuePtr a2Master() {
  return rdMap({{"first", rdMap({{"extent", rdMap({{"width", rdMm(420)}, {"height", rdMm(594)}})},
                                 {"margins", rdMap({{"start", rdMm(0)}})},
                                 {"applies-to", rdSym("first")},
                                 {"footer", rdSeq({para("never drawn")})}})}});
}

TEST(PdfRendererTest, DrawingPageModel) {
  {
    const PdfPageModel model = layoutReport(drawingReport(everyRoleScene(), a2Master()));
    ASSERT_EQ(model.pages.size(), 1u);
    // 420 / 25.4 * 72 = 1190.55 points, and 594 mm give 1683.78 in the same way.
    EXPECT_NEAR(model.pages[0].width, 1190.55, 0.01);
    EXPECT_NEAR(model.pages[0].height, 1683.78, 0.01);
    EXPECT_EQ(model.title, "Wall \u2013 chart");
    EXPECT_EQ(findText(model.pages[0], "never drawn"), nullptr);
    // Texts are kept as written and set in the face their family asks for.
    const PdfText* generations = findText(model.pages[0], "Generations \u2013 1900\u20262000");
    ASSERT_NE(generations, nullptr);
    EXPECT_EQ(generations->font, PdfFont::helvetica);
    const PdfText* names = findText(model.pages[0], "Zo\u00eb & Ann");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->font, PdfFont::timesBoldItalic);
    // The picture covers its 120 mm square: the 2:1 picture is 240 wide,
    // centred, and cut off at the box.
    const std::vector<PdfImage> images = itemsOf<PdfImage>(model.pages[0]);
    ASSERT_EQ(images.size(), 1u);
    // Positions inside a drawing stay in the scene's own units, not in points. To cover a box 120
    // high, a 2:1 picture is 240 wide; centred on 20 + 60 = 80 it starts at 80 - 120 = -40. The
    // clip is the box itself and cuts 60 off each side.
    EXPECT_NEAR(images[0].width, 240, 1e-6);
    EXPECT_NEAR(images[0].x, 20 - 60, 1e-6);
    EXPECT_EQ(images[0].clip, (std::array<double, 4>{20, 320, 120, 120}));
  }
  {
    // No master: 1191 × 1684; a 100 × 50 scene is fitted to the width and
    // centred vertically.
    const ValuePtr scene = rdMap({{"space", rdMap({{"width", rdNumber(100)}, {"height", rdNumber(50)}})},
                                  {"scene", rdSeq({rdMap({{"role", rdSym("rect")}, {"width", rdNumber(100)},
                                                          {"height", rdNumber(50)}, {"fill", paintOf("#000000")}})})}});
    const PdfPageModel model = layoutReport(drawingReport(scene, nullptr));
    ASSERT_EQ(model.pages.size(), 1u);
    EXPECT_EQ(model.pages[0].width, 1191);
    EXPECT_EQ(model.pages[0].height, 1684);
    const std::vector<PdfPath> paths = itemsOf<PdfPath>(model.pages[0]);
    ASSERT_EQ(paths.size(), 1u);
    // The scale is the smaller of 1191 / 100 = 11.91 and 1684 / 50 = 33.68, so the width decides.
    // The scene is then 50 * 11.91 = 595.5 high, and half of the remaining 1088.5 is the vertical
    // shift of 544.25.
    EXPECT_NEAR(paths[0].matrix[0], 11.91, 1e-9);
    EXPECT_NEAR(paths[0].matrix[4], 0, 1e-9);
    EXPECT_NEAR(paths[0].matrix[5], (1684 - 595.5) / 2, 1e-9);
  }
}

// Infinite, huge or unreadable values in a scene must not stop the report: what cannot be drawn is
// left out and the page is still written.
TEST(PdfRendererTest, DrawingsWithOddValuesStillRender) {
  const double inf = std::numeric_limits<double>::infinity();
  // The shapes cover an infinite position, sizes up to 1e300, an enormous font, a transform with
  // an infinite entry, two unreadable pictures and a polygon of a single point.
  const ValuePtr scene = sceneWith({
      rdMap({{"role", rdSym("rect")}, {"x", floating(inf)}, {"width", rdNumber(10)}, {"height", rdNumber(10)},
             {"fill", paintOf("#000000")}}),
      rdMap({{"role", rdSym("rect")}, {"x", floating(1e300)}, {"y", floating(-1e300)}, {"width", floating(1e300)},
             {"height", rdNumber(10)}, {"fill", paintOf("#000000")},
             {"stroke", rdMap({{"paint", txt("#ff0000")}, {"width", rdNumber(1e6)}})}}),
      rdMap({{"role", rdSym("text")}, {"x", rdNumber(10)}, {"y", rdNumber(10)}, {"size", floating(1e9)},
             {"content", txt("big")}}),
      rdMap({{"role", rdSym("text")}, {"x", rdNumber(10)}, {"y", rdNumber(10)}, {"size", rdNumber(5)},
             {"content", txt("turned")},
             {"transform", rdMap({{"a", floating(inf)}, {"d", rdNumber(1)}})}}),
      // A picture that is not a PNG, and one that only starts like one.
      rdMap({{"role", rdSym("image")}, {"width", rdNumber(10)}, {"height", rdNumber(10)}, {"source", txt("data:,x")}}),
      rdMap({{"role", rdSym("image")}, {"width", rdNumber(10)}, {"height", rdNumber(10)},
             {"source", txt("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAgAAAAECAIAAAA8r+mnAAAAGklEQVR4nGO4")}}),
      rdMap({{"role", rdSym("polygon")}, {"points", rdSeq({point(0, 0)})}, {"fill", paintOf("#000000")}}),
  });
  const RichReport report = drawingReport(scene, nullptr);
  const PdfPageModel model = layoutReport(report);
  ASSERT_EQ(model.pages.size(), 1u);
  // A text whose transform is not finite has no place on the page, so it is missing from the
  // model, as are both pictures.
  EXPECT_EQ(findText(model.pages[0], "turned"), nullptr);
  EXPECT_TRUE(itemsOf<PdfImage>(model.pages[0]).empty());
  // Rendering goes through the whole writer, so the huge values that stay in the model must also
  // come through there without an exception.
  const std::string bytes = PdfReportRenderer().render(report);
  EXPECT_EQ(bytes.compare(0, 5, "%PDF-"), 0);
}

// A binary PPM (P6) picture.
struct Pixmap {
  // Three bytes for each pixel, red, green and blue, row by row from the top with nothing between
  // rows.
  int width = 0, height = 0;
  std::string pixels;
};
Pixmap readPpm(const std::string& bytes) {
  Pixmap out;
  std::istringstream in(bytes);
  std::string magic;
  int maximum = 0;
  in >> magic >> out.width >> out.height >> maximum;
  // One whitespace character separates the header from the pixels. Left in the stream, it would
  // shift every colour by one byte.
  in.get();
  // Reads raw bytes. Formatted input would skip pixel values that happen to equal a space or a
  // line break.
  out.pixels.assign(std::istreambuf_iterator<char>(in), {});
  return out;
}

// Draws the same report through the PDF renderer and through the SVG renderer and compares the two
// pictures pixel by pixel.
TEST(PdfRendererTest, DrawingPageMatchesTheSvg) {
  if (!haveTool("pdftoppm") || !haveTool("rsvg-convert")) GTEST_SKIP() << "pdftoppm or rsvg-convert is missing";
  const RichReport report = drawingReport(everyRoleScene(), a2Master());
  const ScratchDir dir("veldra-drawing");
  const auto pdf = dir.file("chart.pdf", PdfReportRenderer().render(report)).string();
  const auto svg = dir.file("chart.svg", *graphic_svg::renderReportSvg(report)).string();
  const std::string svgPdf = (dir.path() / "svg.pdf").string();
  // The SVG is turned into a PDF first, so that both pictures are rasterised by the same program
  // with the same settings and differences come from the drawings.
  ASSERT_EQ(std::system(("rsvg-convert -f pdf -o " + svgPdf + " " + svg).c_str()), 0);
  // Half a pixel per millimetre: the 420 by 594 mm page becomes 210 by 297 pixels.
  const std::string scale = " -scale-to-x 210 -scale-to-y 297 -singlefile ";
  const Pixmap ours = readPpm(commandOutput("pdftoppm" + scale + pdf));
  const Pixmap theirs = readPpm(commandOutput("pdftoppm" + scale + svgPdf));
  ASSERT_EQ(ours.width, 210);
  ASSERT_EQ(ours.height, 297);
  // The loop below uses one index for both pictures, so their sizes must agree before it runs.
  ASSERT_EQ(ours.pixels.size(), theirs.pixels.size());
  ASSERT_EQ(ours.pixels.size(), 210u * 297u * 3u);
  double total = 0;
  for (std::size_t i = 0; i < ours.pixels.size(); ++i) {
    // char may be signed, in which case a full 255 would read as -1; the cast restores the range
    // of 0 to 255.
    total += std::abs(static_cast<unsigned char>(ours.pixels[i]) - static_cast<unsigned char>(theirs.pixels[i]));
  }
  // Divided by the number of bytes and by 255, the result lies between 0 for equal pictures and 1.
  // The limit of 0.02 allows about 5 of 255 steps per colour on average.
  const double mean = total / static_cast<double>(ours.pixels.size()) / 255.0;
  RecordProperty("meanPixelDifference", std::to_string(mean));
  std::printf("drawing page: mean pixel difference %.4f\n", mean);
  EXPECT_LT(mean, 0.02);
  // The middle of the picture's box shows the blue middle of the picture.
  const std::size_t at = (static_cast<std::size_t>(380 * 297 / 594) * 210 + 80 * 210 / 420) * 3;
  // The box's middle is at 80, 380 mm, which is column 40 in row 190, so its red byte has the
  // index (190 * 210 + 40) * 3 = 119820 and its blue byte stands two further. This catches a
  // missing picture, which the mean over the whole page might hide.
  EXPECT_LT(static_cast<unsigned char>(ours.pixels[at]), 100);
  EXPECT_GT(static_cast<unsigned char>(ours.pixels[at + 2]), 150);
}

}  // namespace
