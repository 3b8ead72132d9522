// Every text of every output stays where it belongs: the wall chart's texts
// inside the sheet and their shield, its title clear of the corner ornaments
// and its ribbon line on the ribbon, in the scene the picture is painted from,
// in the SVG's text elements and in the PDF's text layer; the text reports'
// words on the page; and no two texts over each other anywhere. The fixtures
// are the real royal tree and a pedigree named in every script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "gedcom/gedcom_service.h"
#include "pdf_test_support.h"
#include "reports/graphic_svg.h"
#include "reports/pdf_page_model.h"
#include "reports/pdf_renderer.h"
#include "reports/rd_reader.h"
#include "reports/report_builders.h"
#include "reports/wall_chart.h"
#include "reports/wall_chart_kit.h"
#include "scripts_tree.h"
#include "support/test_support.h"

namespace {
namespace text_boxes {

using namespace reports_test;
using pelvox::ValuePtr;
using rd_reader::rdAsDouble;
using rd_reader::rdAsSeq;
using rd_reader::rdAsText;
using rd_reader::rdGet;
using rd_reader::rdSymbolName;

constexpr double kMmPerPt = 25.4 / 72;

// An upright box in the page's units, y growing downward.
struct Box {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  std::string text;
  double size = 0;
  bool turned = false;

  double midX() const { return (left + right) / 2; }
  double midY() const { return (top + bottom) / 2; }
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << '"' << box.text << "\" [" << box.left << ", " << box.top << " – " << box.right << ", "
             << box.bottom << "]";
}

// Two boxes over each other: they share more than a sliver across and more
// than a third of the lower one's height (a line's ascenders may reach into
// the descent of the line above).
bool overlap(const Box& a, const Box& b) {
  const double across = std::min(a.right, b.right) - std::max(a.left, b.left);
  const double down = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  const double height = std::min(a.bottom - a.top, b.bottom - b.top);
  return across > 0.02 * std::max(a.size, b.size) + 1e-6 && down > height / 3;
}

std::vector<std::string> overlaps(const std::vector<Box>& boxes) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      // The curved title's letters lean on each other's boxes by design.
      if (boxes[i].turned && boxes[j].turned) continue;
      if (overlap(boxes[i], boxes[j])) {
        std::ostringstream out;
        out << boxes[i] << " over " << boxes[j];
        found.push_back(out.str());
      }
    }
  }
  return found;
}

using Polygon = std::vector<std::pair<double, double>>;

bool inside(const Polygon& polygon, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const auto [xi, yi] = polygon[i];
    const auto [xj, yj] = polygon[j];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

struct Bounds {
  double left = 1e18, top = 1e18, right = -1e18, bottom = -1e18;
};
Bounds boundsOf(const Polygon& polygon) {
  Bounds b;
  for (const auto& [x, y] : polygon) {
    b.left = std::min(b.left, x);
    b.right = std::max(b.right, x);
    b.top = std::min(b.top, y);
    b.bottom = std::max(b.bottom, y);
  }
  return b;
}

// A text's box from its anchor (the middle of its baseline) and its advance
// in the face it is drawn with: from the capitals' height to the descenders.
Box textBox(std::string content, double x, double y, double size, bool bold, bool italic, bool turned) {
  const double width = report_renderers::pdfTextWidth(report_renderers::timesFont(bold, italic), size, content);
  return Box{x - width / 2, y - 0.7 * size, x + width / 2, y + 0.22 * size, std::move(content), size, turned};
}

// The scene's texts, as the picture paints them.
std::vector<Box> sceneBoxes(const std::vector<ValuePtr>& scene) {
  std::vector<Box> boxes;
  for (const ValuePtr& p : scene) {
    if (rdSymbolName(rdGet(p, "role")) != "text") continue;
    const auto number = [&](const char* key) { return rdAsDouble(rdGet(p, key)).value_or(NAN); };
    boxes.push_back(textBox(rdAsText(rdGet(p, "content")).value_or(""), number("x"), number("y"), number("size"),
                            rdSymbolName(rdGet(p, "weight")) == "bold", rdSymbolName(rdGet(p, "style")) == "italic",
                            rdGet(p, "transform") != nullptr));
  }
  return boxes;
}

std::string unescaped(std::string text) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}}) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// The SVG's text elements, read back from the SVG text.
std::vector<Box> svgBoxes(const std::string& svg) {
  std::vector<Box> boxes;
  const std::regex element("<text([^>]*)>([^<]*)</text>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
    const std::string attributes = (*it)[1];
    const auto attribute = [&](const std::string& name) -> std::optional<std::string> {
      const std::size_t at = attributes.find(" " + name + "=\"");
      if (at == std::string::npos) return std::nullopt;
      const std::size_t from = at + name.size() + 3;
      return attributes.substr(from, attributes.find('"', from) - from);
    };
    EXPECT_EQ(attribute("text-anchor").value_or(""), "middle");
    EXPECT_EQ(attribute("font-family").value_or("").rfind("'Liberation Serif'", 0), 0u) << attributes;
    boxes.push_back(textBox(unescaped((*it)[2]), std::stod(attribute("x").value_or("nan")),
                            std::stod(attribute("y").value_or("nan")), std::stod(attribute("font-size").value_or("0")),
                            attribute("font-weight") == "700", attribute("font-style") == "italic",
                            attribute("transform").has_value()));
  }
  return boxes;
}

struct PdfWords {
  double width = 0;
  double height = 0;
  std::vector<Box> words;
};

// The words of each page of a PDF with their boxes, as `pdftotext -bbox`
// reads them, in points.
std::vector<PdfWords> pdfWords(const std::string& pdf) {
  const ScratchDir dir("veldra-text-boxes");
  const std::string path = dir.file("boxes.pdf", pdf).string();
  std::vector<PdfWords> pages;
  std::istringstream lines(commandOutput("pdftotext -bbox " + path + " -"));
  for (std::string line; std::getline(lines, line);) {
    const auto number = [&](const char* key) {
      const std::size_t at = line.find(std::string(key) + "=\"");
      return at == std::string::npos ? NAN : std::stod(line.substr(at + std::strlen(key) + 2));
    };
    if (line.find("<page ") != std::string::npos) {
      pages.push_back({number("width"), number("height"), {}});
    } else if (const std::size_t open = line.find("<word "); open != std::string::npos && !pages.empty()) {
      const std::size_t from = line.find('>', open) + 1;
      Box box{number("xMin"), number("yMin"), number("xMax"), number("yMax"),
              unescaped(line.substr(from, line.find("</word>") - from))};
      box.size = (box.bottom - box.top) / 1.1;
      pages.back().words.push_back(std::move(box));
    }
  }
  return pages;
}

bool havePdftotext() { return haveTool("pdftotext"); }

// ---------------------------------------------------------------------------
// The wall chart.

// Five generations of ancestors, each named in another script, the subject's
// name the long Latin one (a 70-character title).
GedcomDocument scriptsPedigree() {
  TreeBuilder builder;
  for (int n = 1; n <= 31; ++n) {
    const Named& named = kNames[(n - 1) % kNames.size()];
    builder.person("@I" + std::to_string(n) + "@", named.given, named.surname, n % 2 ? "F" : "M",
                   event(std::to_string(1700 + 30 * (5 - wall_chart::detail::generationOf(n))), "Tbilisi, Georgia"),
                   event(std::to_string(1760 + 30 * (5 - wall_chart::detail::generationOf(n)))));
  }
  for (int n = 1; n <= 15; ++n) {
    builder.family("@F" + std::to_string(n) + "@", "@I" + std::to_string(2 * n) + "@",
                   "@I" + std::to_string(2 * n + 1) + "@", {"@I" + std::to_string(n) + "@"});
  }
  return builder.build();
}

const GedcomDocument* royalTree() {
  static const std::optional<GedcomDocument> tree = []() -> std::optional<GedcomDocument> {
    const std::optional<std::filesystem::path> dir = test_support::testdataDir();
    if (!dir) return std::nullopt;
    const std::filesystem::path file = *dir / "real" / "royal92.ged";
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return GedcomService::parse(bytes, file.filename().string());
  }();
  return tree ? &*tree : nullptr;
}

// The royal tree's person with the most recorded ancestors over five
// generations (the first such in id order).
std::string deepestPedigree(const GedcomDocument& tree) {
  std::string best;
  std::size_t most = 0;
  for (const auto& [id, person] : tree.individuals()) {
    const std::size_t count = WallChartBuilder::subjects(tree, id, 5).size();
    if (count > most) {
      most = count;
      best = id;
    }
  }
  return best;
}

enum class Road { drawn, bare, artwork };

const std::string kPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGN4eecAAAU3AoafU/m6AAAAAElFTkSuQmCC";

RichReport chartOf(const GedcomDocument& tree, const std::string& root, const std::string& paper, Road road) {
  ReportOptions options;
  options.type = ReportType::wallChart;
  options.generations = 5;
  options.paperId = paper;
  options.living = LivingPolicy::include;
  if (road == Road::drawn) return WallChartBuilder::build(tree, root, options, std::nullopt, std::nullopt, {}, kToday);
  return WallChartBuilder::build(tree, root, options, ChartArtwork::byId(road == Road::bare ? "oak-bare" : "oak"),
                                 kPng, {}, kToday);
}

// The fields the lettering stands on: the drawn shields' fields in the scene,
// or the painted oak's, made as the artwork's picture is drawn.
std::vector<Polygon> fieldsOf(const std::vector<ValuePtr>& scene, Road road, double W, double H) {
  std::vector<Polygon> fields;
  const auto pointsOf = [](const ValuePtr& polygon) {
    Polygon points;
    for (const ValuePtr& p : rdAsSeq(rdGet(polygon, "points"))) {
      points.emplace_back(rdAsDouble(rdGet(p, "x")).value_or(NAN), rdAsDouble(rdGet(p, "y")).value_or(NAN));
    }
    return points;
  };
  if (road != Road::artwork) {
    for (const ValuePtr& p : scene) {
      if (rdSymbolName(rdGet(p, "role")) == "polygon" && rdAsText(rdGet(rdGet(p, "fill"), "paint")) == "#fffaee" &&
          rdAsSeq(rdGet(p, "points")).size() > 100) {
        fields.push_back(pointsOf(p));
      }
    }
    return fields;
  }
  // The picture's field is as wide as the slot's lettering area, 1.32 times
  // as high, its top 0.066 of the height above the area's, drawn at the
  // shield's inset 0.86.
  const ChartArtwork oak = *ChartArtwork::byId("oak");
  for (const ChartSlot& slot : oak.slots) {
    const double areaHeight = slot.h * H;
    wall_chart::detail::Seat seat;
    seat.x = slot.cx * W;
    seat.y = slot.cy * H - areaHeight / 2 - 0.066 * areaHeight + 1.32 * areaHeight / 2;
    seat.width = slot.w * W / 0.86;
    seat.height = 1.32 * areaHeight / 0.86;
    fields.push_back(pointsOf(wall_chart::detail::shield(seat, "#fffaee", std::nullopt, 0, 0.86)));
  }
  return fields;
}

// Where each box of one output of a chart `W` by `H` stands: on the sheet,
// the title between the top corner ornaments (drawn), the ribbon's line on
// the ribbon, a shield's lettering inside its field; and none over another.
void expectBoxesInPlace(const std::vector<Box>& boxes, const std::vector<Polygon>& fields, Road road, double W,
                        double H, const std::string& output) {
  SCOPED_TRACE(output);
  ASSERT_FALSE(boxes.empty());
  std::size_t lettered = 0;
  for (const Box& box : boxes) {
    EXPECT_TRUE(box.left >= 0 && box.right <= W && box.top >= 0 && box.bottom <= H) << box << " leaves the sheet";
    if (box.text.starts_with("The Family of") && road == Road::drawn) {
      EXPECT_GE(box.left, 0.106 * W) << box << " reaches the left ornament";
      EXPECT_LE(box.right, 0.894 * W) << box << " reaches the right ornament";
    }
    if (box.turned) continue;
    for (const Polygon& field : fields) {
      const Bounds b = boundsOf(field);
      if (box.midX() < b.left || box.midX() > b.right || box.midY() < b.top || box.midY() > b.bottom) continue;
      ++lettered;
      EXPECT_TRUE(inside(field, box.left, box.midY()) && inside(field, box.right, box.midY()))
          << box << " crosses its shield's side";
      EXPECT_TRUE(inside(field, box.midX(), box.top) && inside(field, box.midX(), box.bottom))
          << box << " crosses its shield's top or foot";
    }
  }
  EXPECT_GT(lettered, 0u);
  if (road == Road::drawn) {
    // The ribbon's line sits on the band 0.62 W wide at 0.938 H.
    for (const Box& box : boxes) {
      if (box.midY() < 0.938 * H || box.midY() > 0.98 * H) continue;
      EXPECT_GE(box.left, 0.19 * W) << box << " leaves the ribbon";
      EXPECT_LE(box.right, 0.81 * W) << box << " leaves the ribbon";
    }
  }
  const std::vector<std::string> over = overlaps(boxes);
  EXPECT_TRUE(over.empty()) << over.size() << " overlaps, the first: " << over.front();
}

struct ChartCase {
  const char* tree;
  const char* paper;
  Road road;
};

class WallChartBoxesTest : public ::testing::TestWithParam<ChartCase> {};

TEST_P(WallChartBoxesTest, EveryTextStaysInItsPlaceInEveryOutput) {
  const ChartCase c = GetParam();
  GedcomDocument pedigree;
  const GedcomDocument* tree = nullptr;
  std::string root = "@I1@";
  if (std::string(c.tree) == "royal") {
    tree = royalTree();
    if (tree == nullptr) GTEST_SKIP() << "no royal tree under " << test_support::testdataDirText();
    static const std::string deepest = deepestPedigree(*tree);
    root = deepest;
  } else {
    pedigree = scriptsPedigree();
    tree = &pedigree;
  }
  const RichReport chart = chartOf(*tree, root, c.paper, c.road);
  const rd_reader::MapPtr source = graphic_svg::sceneOf(chart);
  const std::vector<ValuePtr> scene = rdAsSeq(rdGet(source, "scene"));
  const double W = rdAsDouble(rdGet(rdGet(source, "space"), "width")).value_or(NAN);
  const double H = rdAsDouble(rdGet(rdGet(source, "space"), "height")).value_or(NAN);
  const std::vector<Polygon> fields = fieldsOf(scene, c.road, W, H);

  // The scene, as the picture paints it: every text at least 6 pt.
  const std::vector<Box> painted = sceneBoxes(scene);
  for (const Box& box : painted) EXPECT_GE(box.size, wall_chart::detail::kSmallestPrintSize) << box;
  expectBoxesInPlace(painted, fields, c.road, W, H, "scene");
  expectBoxesInPlace(svgBoxes(graphic_svg::renderReportSvg(chart).value_or("")), fields, c.road, W, H, "SVG");

  if (!havePdftotext()) GTEST_SKIP() << "poppler-utils are not installed";
  const std::vector<PdfWords> pages = pdfWords(PdfReportRenderer().render(chart));
  ASSERT_EQ(pages.size(), 1u);
  std::vector<Box> words = pages[0].words;
  for (Box& word : words) {
    for (double* v : {&word.left, &word.top, &word.right, &word.bottom, &word.size}) *v *= kMmPerPt;
    // The curved title's letters are read as single turned letters.
    word.turned = c.road != Road::drawn && word.top < 0.2 * H;
  }
  expectBoxesInPlace(words, fields, c.road, pages[0].width * kMmPerPt, pages[0].height * kMmPerPt, "PDF");
}

INSTANTIATE_TEST_SUITE_P(Charts, WallChartBoxesTest,
                         ::testing::Values(ChartCase{"scripts", "a4", Road::drawn}, ChartCase{"scripts", "a2", Road::drawn},
                                           ChartCase{"royal", "a4", Road::drawn}, ChartCase{"royal", "a2", Road::drawn},
                                           ChartCase{"scripts", "a4", Road::bare}, ChartCase{"royal", "a2", Road::bare},
                                           ChartCase{"scripts", "a4", Road::artwork},
                                           ChartCase{"royal", "a2", Road::artwork}),
                         [](const ::testing::TestParamInfo<ChartCase>& info) {
                           const char* road = info.param.road == Road::drawn  ? "Drawn"
                                              : info.param.road == Road::bare ? "Bare"
                                                                              : "Artwork";
                           return std::string(info.param.tree) + "_" + info.param.paper + "_" + road;
                         });

// ---------------------------------------------------------------------------
// The text reports.

struct ReportCase {
  const char* tree;
  ReportType type;
  ReportPageSize page;
};

class TextReportBoxesTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(TextReportBoxesTest, EveryWordStaysOnThePageApartFromTheOthers) {
  if (!havePdftotext()) GTEST_SKIP() << "poppler-utils are not installed";
  const ReportCase c = GetParam();
  GedcomDocument scripts;
  const GedcomDocument* tree = nullptr;
  std::string root = "@I1@";
  if (std::string(c.tree) == "royal") {
    tree = royalTree();
    if (tree == nullptr) GTEST_SKIP() << "no royal tree under " << test_support::testdataDirText();
    static const std::string deepest = deepestPedigree(*tree);
    root = c.type == ReportType::ancestor ? deepest : tree->individuals().begin()->first;
  } else {
    scripts = scriptsTree();
    tree = &scripts;
  }
  const ReportOptions options = ReportOptions{}.copyWith(
      {.type = c.type, .generations = 6, .living = LivingPolicy::include, .pageSize = c.page});
  RichReport report;
  switch (c.type) {
    case ReportType::ancestor: report = AncestorReportBuilder::build(*tree, root, options, kToday); break;
    case ReportType::familyGroup: report = FamilyGroupReportBuilder::build(*tree, root, options, kToday); break;
    default: report = DescendantReportBuilder::build(*tree, root, options, kToday); break;
  }
  const std::vector<PdfWords> pages = pdfWords(PdfReportRenderer().render(report));
  ASSERT_FALSE(pages.empty());
  for (std::size_t n = 0; n < pages.size(); ++n) {
    SCOPED_TRACE("page " + std::to_string(n + 1));
    const PdfWords& page = pages[n];
    // Inside the page, clear of its edges by a quarter inch.
    for (const Box& word : page.words) {
      EXPECT_TRUE(word.left >= 18 && word.right <= page.width - 18 && word.top >= 18 &&
                  word.bottom <= page.height - 18)
          << word << " on a page of " << page.width << " × " << page.height;
    }
    const std::vector<std::string> over = overlaps(page.words);
    EXPECT_TRUE(over.empty()) << over.size() << " overlaps, the first: " << over.front();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reports, TextReportBoxesTest,
    ::testing::Values(ReportCase{"scripts", ReportType::descendant, ReportPageSize::a4},
                      ReportCase{"scripts", ReportType::ancestor, ReportPageSize::letter},
                      ReportCase{"scripts", ReportType::familyGroup, ReportPageSize::a4},
                      ReportCase{"royal", ReportType::descendant, ReportPageSize::letter},
                      ReportCase{"royal", ReportType::ancestor, ReportPageSize::a4},
                      ReportCase{"royal", ReportType::familyGroup, ReportPageSize::letter}),
    [](const ::testing::TestParamInfo<ReportCase>& info) {
      const char* type = info.param.type == ReportType::ancestor      ? "Ancestor"
                         : info.param.type == ReportType::familyGroup ? "FamilyGroup"
                                                                      : "Descendant";
      return std::string(info.param.tree) + "_" + type + "_" +
             (info.param.page == ReportPageSize::a4 ? "a4" : "letter");
    });

}  // namespace text_boxes
}  // namespace
