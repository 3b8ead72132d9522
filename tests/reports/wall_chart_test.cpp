/*
 * Checks whole wall charts by building them from small trees and reading the finished scene back
 * as a flat list of primitives. The helpers at the top make the options, build a drawn or a
 * painted chart and pick out role, colour, point count and text, so the tests recognise a shield,
 * shadow, leaf or limb by its colour and number of points. List order is paint order, and several
 * tests rely on it. The last tests send the charts through the SVG and PDF renderers, and two of
 * them need command-line tools.
 */
#include "reports/wall_chart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <set>

#include "base/utf8.h"
#include "report_test_folders.h"
#include "reports/graphic_svg.h"
#include "reports/pdf_renderer.h"
#include "reports/rd_reader.h"
#include "reports/wall_chart_kit.h"
#include "tree_fixtures.h"

namespace {

using namespace reports_test;
using rd_reader::rdAsDouble;
using rd_reader::rdAsSeq;
using rd_reader::rdAsText;
using rd_reader::rdGet;
using rd_reader::rdSymbolName;
using pelvox::ValuePtr;

// A one-pixel parchment picture standing in for portraits and painted artworks.
const std::string kPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGN4eecAAAU3AoafU/m6AAAAAElFTkSuQmCC";

// The defaults, an A2 sheet and names only for the living, are what most size figures below
// assume: A2 is 420 by 594.
ReportOptions optionsOf(int generations, std::string paper = "a2", LivingPolicy living = LivingPolicy::nameOnly) {
  ReportOptions options;
  options.type = ReportType::wallChart;
  options.generations = generations;
  options.paperId = std::move(paper);
  options.living = living;
  return options;
}

// The root is fixed, so a tree passed here needs a person @I1@; an unknown root makes build throw.
RichReport drawn(const GedcomDocument& document, const ReportOptions& options,
                 const WallChartBuilder::Portraits& portraits = {}) {
  return WallChartBuilder::build(document, "@I1@", options, std::nullopt, std::nullopt, portraits, kToday);
}

// Like drawn(), but with an artwork and a picture for it. Both are needed: with an artwork id and
// no picture the builder falls back to the drawn chart, as the bare artwork test shows.
RichReport painted(const GedcomDocument& document, const ReportOptions& options, const std::string& artwork,
                   const WallChartBuilder::Portraits& portraits = {}) {
  return WallChartBuilder::build(document, "@I1@", options, ChartArtwork::byId(artwork), kPng, portraits, kToday);
}

std::vector<ValuePtr> sceneOf(const RichReport& report) {
  return rdAsSeq(rdGet(graphic_svg::sceneOf(report), "scene"));
}

// A missing or non-numeric value becomes NAN, which fails the near, equal and ordering checks
// instead of passing as 0.
double num(const ValuePtr& map, std::string_view key) { return rdAsDouble(rdGet(map, key)).value_or(NAN); }
std::string role(const ValuePtr& primitive) { return rdSymbolName(rdGet(primitive, "role")).value_or(""); }
// Gives an empty string when there is no fill or its paint is not text, so comparing with a colour
// is simply false.
std::string fillOf(const ValuePtr& primitive) { return rdAsText(rdGet(rdGet(primitive, "fill"), "paint")).value_or(""); }
std::string strokeOf(const ValuePtr& primitive) {
  return rdAsText(rdGet(rdGet(primitive, "stroke"), "paint")).value_or("");
}
std::size_t pointCount(const ValuePtr& primitive) { return rdAsSeq(rdGet(primitive, "points")).size(); }

std::vector<std::string> textsOf(const std::vector<ValuePtr>& scene) {
  std::vector<std::string> texts;
  for (const ValuePtr& p : scene) {
    if (role(p) == "text") texts.push_back(rdAsText(rdGet(p, "content")).value_or(""));
  }
  return texts;
}

std::size_t countIf(const std::vector<ValuePtr>& scene, const std::function<bool(const ValuePtr&)>& test) {
  return static_cast<std::size_t>(std::count_if(scene.begin(), scene.end(), test));
}

// A shield outline has 141 points: the start, 70 down the right side and 70 up the left. In the
// shadow colour there is one such polygon per seat, filled or empty, so counting them gives 2^g -
// 1 for g generations.
bool isShadow(const ValuePtr& p) { return role(p) == "polygon" && fillOf(p) == "#2c1e10" && pointCount(p) == 141; }

// The at() calls throw when the content or the description is empty, which fails the calling test.
std::string descriptionOf(const RichReport& report) {
  const auto content = rdAsSeq(rdGet(report.body, "content"));
  return rdAsText(rdAsSeq(rdGet(content.at(0), "description")).at(0)).value_or("");
}

double sheetHeight(const RichReport& report) {
  return rdAsDouble(rdGet(rdGet(graphic_svg::sceneOf(report), "space"), "height")).value_or(NAN);
}

// The subject, parents and grandparents with years 1802 to 1961.
GedcomDocument fourGenerations() {
  // Five people in three generations; on the mother's side nobody is known beyond her, so larger
  // charts have empty seats. The earliest year comes from "ABT 1802" and the latest from the
  // subject's death in 1961.
  return TreeBuilder()
      .person("@I1@", "Anna", "Weber", "F", event("12 MAR 1931", "Ulm, Germany"), event("1961"))
      .person("@I2@", "Karl", "Weber", "M", event("1900"), event("1950"))
      .person("@I3@", "Marie", "Abel", "F", event("1902"))
      .person("@I4@", "Johann", "Weber", "M", event("ABT 1802", "Bonn"), event("1870"))
      .person("@I5@", "Eva", "Zorn", "F")
      .family("@F1@", "@I2@", "@I3@", {"@I1@"})
      .family("@F2@", "@I4@", "@I5@", {"@I2@"})
      .build();
}

TEST(WallChartSubjectsTest, GenerationsCollapseAndMissingRoot) {
  const GedcomDocument tree = fourGenerations();
  // Asking for 1 still returns the parents, because two generations are the least a chart shows.
  EXPECT_EQ(WallChartBuilder::subjects(tree, "@I1@", 1), (std::vector<std::string>{"@I1@", "@I2@", "@I3@"}));
  EXPECT_EQ(WallChartBuilder::subjects(tree, "@I1@", 99),
            (std::vector<std::string>{"@I1@", "@I2@", "@I3@", "@I4@", "@I5@"}));
  // An unknown root comes back alone and without an error here, unlike in build().
  EXPECT_EQ(WallChartBuilder::subjects(tree, "@X9@", 4), (std::vector<std::string>{"@X9@"}));
  // Cousins married: the shared grandparents stand on both lines.
  const GedcomDocument collapse = TreeBuilder()
                                      .person("@I1@", "A", "X")
                                      .person("@I2@", "B", "X", "M")
                                      .person("@I3@", "C", "Y", "F")
                                      .person("@I4@", "D", "X", "M")
                                      .person("@I5@", "E", "X", "F")
                                      .family("@F1@", "@I2@", "@I3@", {"@I1@"})
                                      .family("@F2@", "@I4@", "@I5@", {"@I2@", "@I3@"})
                                      .build();
  // The list runs generation by generation, father before mother, and a person is repeated for
  // each seat held: @I4@ and @I5@ come once through the father and once through the mother.
  EXPECT_EQ(WallChartBuilder::subjects(collapse, "@I1@", 3),
            (std::vector<std::string>{"@I1@", "@I2@", "@I3@", "@I4@", "@I5@", "@I4@", "@I5@"}));
  // The first build has to succeed and the second to throw. If the first threw instead, the
  // message check would catch it, since that names @X9@.
  try {
    drawn(collapse, optionsOf(3));
    WallChartBuilder::build(collapse, "@X9@", optionsOf(3), std::nullopt, std::nullopt, {}, kToday);
    FAIL() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "No person @X9@ in this tree");
  }
}

TEST(WallChartDrawnTest, OnlyTheSubject) {
  const GedcomDocument tree = TreeBuilder().person("@I1@", "", "").build();
  const RichReport report = drawn(tree, optionsOf(4));
  const auto scene = sceneOf(report);
  // Four generations make 2^4 - 1 = 15 seats. The subject's name is empty, and the 14 ancestors
  // nobody knows are lettered "?", while the table lists the one real person.
  EXPECT_EQ(countIf(scene, isShadow), 15u);
  const auto texts = textsOf(scene);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "?"), 14);
  EXPECT_NE(descriptionOf(report).find("with 14 ancestors"), std::string::npos);
  EXPECT_EQ(report.table.rows.size(), 1u);
  EXPECT_EQ(report.title, "The Family of [Unknown]");
  // The person's id loses its @ signs on the way into the document id.
  EXPECT_EQ(report.id, "document/veldra-wall-chart-p-I1/v0");
  EXPECT_EQ(report.key, "chart");
  EXPECT_EQ(report.table.header.size(), 8u);
  // No years, no surnames: the bare subtitle and no ribbon.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "4 generations"), texts.end());
  // This is the colour of the ribbon's lettering, so a count of 0 means that no surname line was
  // written.
  EXPECT_EQ(countIf(scene, [](const ValuePtr& p) { return role(p) == "text" && fillOf(p) == "#f6ead1"; }), 0u);
  // Building twice must give the same text: the irregular look of the tree may not come from a
  // changing source.
  EXPECT_EQ(drawn(tree, optionsOf(4)).text(), report.text());
}

TEST(WallChartDrawnTest, GenerationsAreClamped) {
  const GedcomDocument tree = TreeBuilder().person("@I1@", "A", "B").build();
  struct Case {
    int asked;
    int shown;
  };
  // Requests are clamped to 2 to 5: 1 becomes 2 with 3 shadows, and 99 becomes 5 with 31. The
  // subtitle has to name the clamped number, not the one asked for.
  for (const Case& c : {Case{1, 2}, Case{2, 2}, Case{5, 5}, Case{7, 5}, Case{99, 5}}) {
    // The A1 sheet holds five generations at a legible size.
    const auto scene = sceneOf(drawn(tree, optionsOf(c.asked, "a1")));
    EXPECT_EQ(countIf(scene, isShadow), (1u << c.shown) - 1) << c.asked;
    const auto texts = textsOf(scene);
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::to_string(c.shown) + " generations"), texts.end()) << c.asked;
  }
}

TEST(WallChartDrawnTest, SubtitleSurnamesAndRaster) {
  const RichReport report = drawn(fourGenerations(), optionsOf(4));
  const auto texts = textsOf(sceneOf(report));
  EXPECT_NE(std::find(texts.begin(), texts.end(), "4 generations  \u00b7  1802 \u2013 1961"), texts.end());
  // Each surname appears once in sorted order, although three of the five people are called Weber.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Abel \u00b7 Weber \u00b7 Zorn"), texts.end());
  EXPECT_EQ(report.table.rows.size(), 5u);
  // The table keeps dates as they were entered, whereas the subtitle reduces them to years. The
  // death has no place, so the last cell is empty.
  EXPECT_EQ(report.table.rows[0],
            (std::vector<std::string>{"1", "1", "Anna Weber", "Female", "12 MAR 1931", "Ulm, Germany", "1961", ""}));
  const auto needs = rdAsSeq(rdGet(report.body, "requires"));
  EXPECT_EQ(needs.size(), 2u);
  // One portrait adds "raster" as a third requirement and puts exactly one image into the scene.
  const RichReport withPortrait = drawn(fourGenerations(), optionsOf(4), {{"@I4@", kPng}});
  EXPECT_EQ(rdSymbolName(rdAsSeq(rdGet(withPortrait.body, "requires")).at(2)), "raster");
  const auto scene = sceneOf(withPortrait);
  EXPECT_EQ(countIf(scene, [](const ValuePtr& p) { return role(p) == "image"; }), 1u);

  // One year only; more than six surnames, capitals before small letters.
  TreeBuilder builder;
  builder.person("@I1@", "A", "van Dyck", "F", event("1950"));
  const char* names[] = {"Zorn", "Abel", "de Vries", "Mayer", "Berg", "Ohm", "Kunz"};
  // The loop makes @I2@ to @I8@, but no family names @I8@, so Kunz is not on the chart and seven
  // surnames remain.
  for (int i = 0; i < 7; ++i) builder.person("@I" + std::to_string(i + 2) + "@", "P", names[i]);
  builder.family("@F1@", "@I2@", "@I3@", {"@I1@"})
      .family("@F2@", "@I4@", "@I5@", {"@I2@"})
      .family("@F3@", "@I6@", "@I7@", {"@I3@"});
  const auto many = textsOf(sceneOf(drawn(builder.build(), optionsOf(4))));
  EXPECT_NE(std::find(many.begin(), many.end(), "4 generations  \u00b7  1950"), many.end());
  // Sorted by character code, capitals come before small letters, so "de Vries" and "van Dyck" go
  // last. Only six surnames are taken, which drops "van Dyck", the subject's own.
  EXPECT_NE(std::find(many.begin(), many.end(), "Abel \u00b7 Berg \u00b7 Mayer \u00b7 Ohm \u00b7 Zorn \u00b7 de Vries"),
            many.end());
}

// The title and the surname ribbon of a drawn chart: their size and the
// extent the Times metrics give them, centred on the sheet.
struct Line {
  std::string text;
  double size = 0;
  double left = 0;
  double right = 0;
};
// Finds the first text that the test accepts. Its x is the middle of the line, so half the width
// lies on either side: "Abel" is 1.944 em wide, which at size 10 is 19.44, or 9.72 each way. The
// result is empty when nothing matches.
std::optional<Line> lineOf(const std::vector<ValuePtr>& scene, const std::function<bool(const std::string&)>& wanted) {
  for (const ValuePtr& p : scene) {
    const std::string content = rdAsText(rdGet(p, "content")).value_or("");
    if (role(p) != "text" || !wanted(content)) continue;
    const double size = num(p, "size");
    const double half = wall_chart::detail::textWidth(content) * size / 2;
    return Line{content, size, num(p, "x") - half, num(p, "x") + half};
  }
  return std::nullopt;
}

TEST(WallChartDrawnTest, TitleAndRibbonStayOnTheSheet) {
  const auto title = [](const std::string& t) { return t.starts_with("The Family of"); };
  const auto ribbon = [](const std::string& t) {
    // The subtitle also contains the middle dot, between the generations and the years, so it has
    // to be ruled out by its wording.
    return t.find("\u00b7") != std::string::npos && t.find("generations") == std::string::npos;
  };
  {
    // A short title and ribbon keep their sizes.
    const RichReport report = drawn(fourGenerations(), optionsOf(4));
    const double W = 420;
    const auto scene = sceneOf(report);
    // On A2 the full sizes are 17.64 for the title and 8.82 for the ribbon.
    EXPECT_NEAR(lineOf(scene, title)->size, 0.042 * W, 1e-9);
    EXPECT_EQ(lineOf(scene, ribbon)->text, "Abel \u00b7 Weber \u00b7 Zorn");
    EXPECT_NEAR(lineOf(scene, ribbon)->size, 0.021 * W, 1e-9);
  }
  // A title of 70 characters and six long surnames.
  TreeBuilder builder;
  // "The Family of " has 14 characters and this name 56, which makes the 70 checked below.
  builder.person("@I1@", "Ferdinand_I of_Hohenzollern-", "Sigmaringen zu Hohenzollern", "M", event("1865"));
  const char* names[] = {"Hohenzollern-Sigmaringen", "Sachsen-Coburg und Gotha", "Braganza-Bourbon",
                         "Wittelsbach-Leuchtenberg", "Habsburg-Lothringen", "Schleswig-Holstein"};
  for (int i = 0; i < 6; ++i) builder.person("@I" + std::to_string(i + 2) + "@", "P", names[i]);
  builder.family("@F1@", "@I2@", "@I3@", {"@I1@"})
      .family("@F2@", "@I4@", "@I5@", {"@I2@"})
      .family("@F3@", "@I6@", "@I7@", {"@I3@"});
  const GedcomDocument tree = builder.build();
  // The limits are shares of the width, so they must hold on a small, a middle and a large sheet
  // alike.
  for (const char* paper : {"a4", "a2", "a0"}) {
    const RichReport report = drawn(tree, optionsOf(3, paper));
    const double W = rdAsDouble(rdGet(rdGet(graphic_svg::sceneOf(report), "space"), "width")).value_or(NAN);
    const auto scene = sceneOf(report);
    const std::optional<Line> top = lineOf(scene, title);
    // Stops the test here when no title was found, because the lines below dereference it.
    ASSERT_TRUE(top);
    EXPECT_EQ(base::utf16Length(top->text), 70u);
    EXPECT_LT(top->size, 0.042 * W) << paper;
    // Clear of the frame's top corner ornaments, which reach 0.106 W in.
    EXPECT_GE(top->left, 0.106 * W) << paper;
    // The right limit mirrors the left one, 1 - 0.106 = 0.894. On A2 the title has to stay between
    // 44.52 and 375.48.
    EXPECT_LE(top->right, 0.894 * W) << paper;
    const std::optional<Line> foot = lineOf(scene, ribbon);
    ASSERT_TRUE(foot);
    // Inside the ribbon's band, which lies inside the sheet.
    EXPECT_GE(foot->left, 0.19 * W) << paper;
    // The band covers the middle 0.62 of the width, on A2 from 79.8 to 340.2.
    EXPECT_LE(foot->right, 0.81 * W) << paper;
    // A line that is still too long loses whole surnames from its end and closes with a blank and
    // an ellipsis, so no surname is cut in the middle.
    EXPECT_TRUE(foot->text.ends_with(" \u2026")) << foot->text;
    EXPECT_TRUE(foot->text.starts_with("Braganza-Bourbon \u00b7 Habsburg-Lothringen")) << foot->text;
  }
}

TEST(WallChartDrawnTest, LivingPeopleUnderThePolicies) {
  const GedcomDocument tree = TreeBuilder()
                                  .person("@I1@", "Lena", "Roth", "F", event("1990", "Ulm"))
                                  .person("@I2@", "Paul", "Roth", "M", event("1960", "Bonn"))
                                  .person("@I3@", "Old", "Roth", "F", event("1800"), event("1870"))
                                  .family("@F1@", "@I2@", "@I3@", {"@I1@"})
                                  .build();
  // A drawn chart treats both policies alike: a living person keeps the seat and the name under
  // exclude too. The artwork test further down shows that a painted oak leaves such a shield
  // empty.
  for (LivingPolicy policy : {LivingPolicy::nameOnly, LivingPolicy::exclude}) {
    const RichReport report = drawn(tree, optionsOf(2, "a2", policy), {{"@I1@", kPng}, {"@I3@", kPng}});
    const auto scene = sceneOf(report);
    const auto texts = textsOf(scene);
    // Lena and Paul have no death and were born 35 and 65 years before kToday, so they count as
    // living. The third person died in 1870.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "living"), 2);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Ulm"), 0);
    EXPECT_EQ(countIf(scene, [](const ValuePtr& p) { return role(p) == "ellipse" && fillOf(p) == "#ece0c6"; }), 2u);
    // Portraits were passed for @I1@ and @I3@, but the one of the living subject is held back,
    // which leaves a single image.
    EXPECT_EQ(countIf(scene, [](const ValuePtr& p) { return role(p) == "image"; }), 1u);
    ASSERT_EQ(report.table.rows.size(), 3u);
    // The table hides the dates and the place of a living person as well, but keeps name and sex.
    EXPECT_EQ(report.table.rows[0], (std::vector<std::string>{"1", "1", "Lena Roth", "Female", "", "", "", ""}));
    EXPECT_EQ(report.table.rows[2][4], "1800");
  }
}

// Seat centre and size read back from a body shield's outline.
struct ShieldBox {
  double x, y, width, height;
};

// Works a seat's box out from its outline. Point 0 lies 0.01 of the height below the top edge and
// point 70 is the lower tip, so they are 0.99 of the height apart. With y at 69.13 and 131.5 the
// height is 62.37 / 0.99 = 63, the top 68.5, the centre 100 and the width 63 / 1.26 = 50.
std::vector<ShieldBox> shieldsOf(const std::vector<ValuePtr>& scene) {
  std::vector<ShieldBox> boxes;
  for (const ValuePtr& p : scene) {
    // The stroke colour keeps the match to one polygon per seat, so that the seat's shadow, which
    // has as many points, is not counted again.
    if (role(p) != "polygon" || pointCount(p) != 141 || strokeOf(p) != "#5b4228") continue;
    const auto points = rdAsSeq(rdGet(p, "points"));
    const double first = num(points[0], "y");
    const double height = (num(points[70], "y") - first) / 0.99;
    const double top = first - 0.01 * height;
    boxes.push_back({num(points[0], "x"), top + height / 2, height / 1.26, height});
  }
  return boxes;
}

bool isLeaf(const ValuePtr& p) {
  static const std::set<std::string> colours{"#4c6b39", "#6a8b4a", "#8aa862", "#a8bf7f"};
  // Points and colour are both needed, because limbs and shields are polygons too but have 26 and
  // 141 points.
  return role(p) == "polygon" && pointCount(p) == 20 && colours.contains(fillOf(p));
}

TEST(WallChartTreeTest, TwoGenerations) {
  // The parents are unknown, yet their seats, limbs and twigs are drawn, so one person is enough
  // for the full count of a two-generation tree.
  const GedcomDocument tree = TreeBuilder().person("@I1@", "A", "B").build();
  const ReportOptions options = optionsOf(2);
  const RichReport report = drawn(tree, options);
  const auto scene = sceneOf(report);
  const double W = 420;
  const double H = 594;
  // One knot, under the subject's node.
  EXPECT_EQ(countIf(scene, [](const ValuePtr& p) { return role(p) == "ellipse" && fillOf(p) == "#9a7850"; }), 1u);
  // Limbs are 26-point polygons stroked in the bark colour: 12 roots, trunk,
  // light, 5 bark lines, 4 boughs each with a sprout of depth 2 (1 + 3 x 3
  // limbs), 3 stems, 2 limbs with 2 twigs of 3 limbs each, and three crown
  // sprouts of 3 limbs on each of the 2 parents.
  const std::size_t limbs = countIf(scene, [](const ValuePtr& p) {
    return role(p) == "polygon" && pointCount(p) == 26 && strokeOf(p) == "#5b4228";
  });
  // The sum is 12 + 2 + 5 + 44 + 3 + 14 + 18 = 98. A change to the way the tree branches has to be
  // carried into this formula.
  EXPECT_EQ(limbs, 12u + 2 + 5 + 4 * (1 + 1 + 3 * 3) + 3 + 2 * (1 + 2 * 3) + 2 * 3 * 3);

  const auto shields = shieldsOf(scene);
  ASSERT_EQ(shields.size(), 3u);
  std::size_t grass = 0;
  std::size_t lastLimb = 0;
  // The last limb divides the leaves by paint order: those before it belong to the ground and the
  // boughs, those after it to the crown around the shields.
  for (std::size_t i = 0; i < scene.size(); ++i) {
    if (role(scene[i]) == "polygon" && pointCount(scene[i]) == 26) lastLimb = i;
  }
  std::vector<ValuePtr> treeLeaves;
  for (std::size_t i = 0; i < scene.size(); ++i) {
    const ValuePtr& p = scene[i];
    if (!isLeaf(p)) continue;
    const auto points = rdAsSeq(rdGet(p, "points"));
    const double x = num(points[0], "x");
    const double y = num(points[0], "y");
    if (i < lastLimb) {
      // Grass is recognised by its stalk end on the ground line, 0.906 H = 538.164, which is
      // stored as 538.16. Comparing exactly works because both sides are rounded to hundredths.
      // Other early leaves are passed over.
      if (y == std::round(0.906 * H * 100) / 100) {
        ++grass;
        // The middle is left clear for the trunk: on A2 no blade starts nearer to the centre line
        // than 42 - 2.1 = 39.9, less 0.01 for rounding.
        EXPECT_GE(std::abs(x - W / 2), 0.1 * W - 0.005 * W - 0.01) << x;
      }
      continue;
    }
    treeLeaves.push_back(p);
    for (const ShieldBox& s : shields) {
      // A leaf may be near a shield in one direction but not in both. The margin around the box is
      // 0.022 W = 9.24 on A2, and 0.05 is taken off because the boxes are computed back from
      // rounded points.
      EXPECT_FALSE(std::abs(x - s.x) < 0.58 * s.width + 0.022 * W - 0.05 &&
                   std::abs(y - s.y) < 0.56 * s.height + 0.022 * W - 0.05)
          << "leaf at " << x << "," << y;
    }
  }
  // Blades are drawn in groups of three, so a remainder would mean that part of a group is
  // missing.
  EXPECT_EQ(grass % 3, 0u);
  EXPECT_GT(grass, 30u);
  // Keeps the loop below from passing on an empty or nearly empty list.
  ASSERT_GT(treeLeaves.size(), 20u);
  // Colours and outlines follow the leaves' positions after the removal.
  const char* colours[5] = {"#4c6b39", "#6a8b4a", "#6a8b4a", "#8aa862", "#a8bf7f"};
  // The index counts the leaves that are left. Leaf 6, for example, has colour 6 % 5 = 1 and an
  // outline since 6 % 3 = 0, while leaf 7 has the same green and no outline.
  for (std::size_t i = 0; i < treeLeaves.size(); ++i) {
    EXPECT_EQ(fillOf(treeLeaves[i]), colours[i % 5]) << i;
    EXPECT_EQ(rdGet(treeLeaves[i], "stroke") != nullptr, i % 3 == 0) << i;
  }
}

TEST(WallChartDrawnTest, EveryNumberIsInHundredths) {
  const auto scene = sceneOf(drawn(fourGenerations(), optionsOf(5, "a1")));
  // Goes down through maps and sequences and carries the nearest map key along, so that a failure
  // inside a list of points can still name the key.
  std::function<void(const ValuePtr&, const std::string&)> walk = [&](const ValuePtr& value, const std::string& key) {
    if (auto map = rd_reader::rdAsMap(value)) {
      for (const auto& entry : map->entries()) {
        const std::string& k = entry.key.text();
        // Opacity is written as given and the transform has finer decimals, such as 0.86603, so
        // neither follows the rule. The content is lettering, not a measure.
        if (k == "opacity" || k == "transform" || k == "content") continue;
        walk(entry.value, k);
      }
      return;
    }
    const auto seq = rdAsSeq(value);
    for (const ValuePtr& item : seq) walk(item, key);
    if (auto number = rdAsDouble(value); number && seq.empty()) {
      // A multiple of 0.01 is seldom exact in binary, hence the small tolerance after multiplying
      // by 100.
      EXPECT_NEAR(*number * 100, std::round(*number * 100), 1e-6) << key << " " << *number;
    }
  };
  for (const ValuePtr& p : scene) walk(p, "");
}

TEST(WallChartPaintedTest, BareArtwork) {
  const RichReport report = painted(fourGenerations(), optionsOf(4), "oak-bare");
  const auto scene = sceneOf(report);
  // A painted sheet keeps the paper's width and takes its height from the picture's proportions:
  // 420 / 0.70758 = 593.57 instead of 594.
  EXPECT_NEAR(sheetHeight(report), 593.57, 0.01);
  // The picture has to come first, or it would cover what is painted before it.
  EXPECT_EQ(role(scene.at(0)), "image");
  // No frame (unfilled rects) and no corner curls; the fleurs' bands remain.
  EXPECT_EQ(countIf(scene, [](const ValuePtr& p) {
              return (role(p) == "rect" && rdGet(p, "fill") == nullptr) || role(p) == "polyline";
            }),
            0u);
  // These are the fills of knots and bark on a drawn chart. Here the tree is part of the picture,
  // so nothing may be drawn in them.
  EXPECT_EQ(countIf(scene, [](const ValuePtr& p) { return fillOf(p) == "#9a7850" || fillOf(p) == "#5b4228"; }), 0u);
  EXPECT_EQ(countIf(scene, isShadow), 15u);
  const auto texts = textsOf(scene);
  for (const std::string& t : texts) EXPECT_EQ(t.find("generations"), std::string::npos);
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "Abel \u00b7 Weber \u00b7 Zorn"), texts.end());
  // The curved title is written letter by letter, each with its own turn, which is why many
  // primitives carry a transform.
  EXPECT_GT(countIf(scene, [](const ValuePtr& p) { return rdGet(p, "transform") != nullptr; }), 10u);
  const auto shields = shieldsOf(scene);
  const double H = sheetHeight(report);
  // The first shield is the subject's, low on the trunk, and the last belongs to the oldest
  // generation. The tolerance lets a seat stand up to 0.014 H, about 8.3, off its row, and 0.02
  // covers rounding.
  EXPECT_NEAR(shields.front().y, 0.70 * H, 0.014 * H + 0.02);
  EXPECT_NEAR(shields.back().y, 0.225 * H, 0.014 * H + 0.02);
  // "raster" only with portraits, also on a painted sheet.
  EXPECT_EQ(rdAsSeq(rdGet(report.body, "requires")).size(), 2u);

  // The painted oak without its picture: the drawn chart on the paper.
  const RichReport noPicture = WallChartBuilder::build(fourGenerations(), "@I1@", optionsOf(4),
                                                       ChartArtwork::byId("oak"), std::nullopt, {}, kToday);
  EXPECT_DOUBLE_EQ(sheetHeight(noPicture), 594);
  // Equal text means that the fallback leaves no trace of the artwork anywhere in the report, the
  // id included.
  EXPECT_EQ(noPicture.text(), drawn(fourGenerations(), optionsOf(4)).text());
}

TEST(WallChartArtworkTest, LettersThePaintedShields) {
  const ChartArtwork oak = *ChartArtwork::byId("oak");
  const GedcomDocument alone = TreeBuilder().person("@I1@", "Anna", "Weber", "F", event("1931"), event("1999")).build();
  const RichReport one = painted(alone, optionsOf(4), "oak", {{"@I1@", kPng}});
  EXPECT_EQ(one.table.rows.size(), 1u);
  // The wording is fixed, so one shield is also written as "1 shields".
  EXPECT_NE(descriptionOf(one).find("with 1 shields lettered"), std::string::npos);
  EXPECT_NEAR(sheetHeight(one), 593.57, 0.01);
  const auto scene = sceneOf(one);
  // No shield polygons: the one polygon is the light band under the title.
  EXPECT_EQ(countIf(scene, [](const ValuePtr& p) { return role(p) == "polygon"; }), 1u);
  EXPECT_EQ(countIf(scene, [](const ValuePtr& p) {
              return role(p) == "polygon" && rdAsText(rdGet(rdGet(p, "fill"), "paint")) == "#fffaee";
            }),
            1u);
  // One image is the artwork itself and the other the subject's portrait.
  EXPECT_EQ(countIf(scene, [](const ValuePtr& p) { return role(p) == "image"; }), 2u);
  const auto needs = rdAsSeq(rdGet(one.body, "requires"));
  // With a portrait a drawn chart has three requirements and "raster" is the third; this chart,
  // which draws no shields, has two.
  ASSERT_EQ(needs.size(), 2u);
  EXPECT_EQ(rdSymbolName(needs[1]), "raster");

  // A living subject: left out under exclude, lettered "living" under nameOnly.
  const GedcomDocument young = TreeBuilder().person("@I1@", "Lena", "Roth", "F", event("1990")).build();
  const RichReport excluded = painted(young, optionsOf(4, "a2", LivingPolicy::exclude), "oak", {{"@I1@", kPng}});
  // Under exclude the living subject is missing from both the shields and the table, but the title
  // still names her.
  EXPECT_TRUE(excluded.table.rows.empty());
  EXPECT_EQ(excluded.title, "The Family of Lena Roth");
  EXPECT_NE(descriptionOf(excluded).find("with 0 shields"), std::string::npos);
  const RichReport nameOnly = painted(young, optionsOf(4, "a2", LivingPolicy::nameOnly), "oak", {{"@I1@", kPng}});
  const auto lettered = sceneOf(nameOnly);
  // The one image is the artwork; the portrait of a living person is not drawn under nameOnly.
  EXPECT_EQ(countIf(lettered, [](const ValuePtr& p) { return role(p) == "image"; }), 1u);
  // The subject's name comes right after the picture, and the word "living" right after the name.
  // The checks below use these positions.
  ASSERT_EQ(role(lettered.at(1)), "text");
  const double H = 420 / 0.7075788061703555;
  // The slot's centre and height are fractions of the sheet height, so both are multiplied by H,
  // not by the width.
  const double cy = oak.slots[0].cy * H;
  const double sh = oak.slots[0].h * H;
  // The name's baseline lies 0.081 of the shield's height above its centre. The tolerance is just
  // over the 0.005 that rounding to hundredths can cost.
  EXPECT_NEAR(num(lettered[1], "y"), cy - 0.081 * sh, 0.006);
  EXPECT_EQ(rdAsText(rdGet(lettered[2], "content")), "living");
  EXPECT_EQ(nameOnly.table.rows[0], (std::vector<std::string>{"1", "1", "Lena Roth", "Female", "", "", "", ""}));

  // Generations 2 still letters the four painted generations.
  TreeBuilder full;
  // People are numbered as in an ancestor table: the father of n is 2n and the mother 2n + 1.
  // Seven families are thus enough to link 15 people, and @I7@ has the parents @I14@ and @I15@.
  for (int n = 1; n <= 15; ++n) {
    full.person(std::string("@I").append(std::to_string(n)).append("@"), std::string("P").append(std::to_string(n)), "S");
  }
  for (int n = 1; n <= 7; ++n) {
    full.family("@F" + std::to_string(n) + "@", "@I" + std::to_string(2 * n) + "@",
                "@I" + std::to_string(2 * n + 1) + "@", {"@I" + std::to_string(n) + "@"});
  }
  const RichReport four = painted(full.build(), optionsOf(2), "oak");
  // The requested 2 generations are ignored, because the painted oak has its own fixed shields.
  // Number 15, in the last row, stands in generation 4.
  ASSERT_EQ(four.table.rows.size(), 15u);
  EXPECT_EQ(four.table.rows[14][0], "15");
  EXPECT_EQ(four.table.rows[14][1], "4");
  EXPECT_EQ(four.text(), painted(full.build(), optionsOf(2), "oak").text());
}

// Five generations asked: each sheet shows the generations whose lettering
// stays at 6 pt or more and says so; no text of any chart on any sheet is
// smaller, however long the names.
TEST(WallChartLegibilityTest, EachSheetShowsTheGenerationsItCanLetterLegibly) {
  struct Case {
    const char* paper;
    int shown;
    // Null when the sheet holds everything that was asked for and no note is due.
    const char* note;
  };
  const Case cases[] = {
      {"a4", 3, "The A4 sheet holds 3 of the 5 generations with lettering of at least 6 pt; all 5 fit on the A1 sheet."},
      {"a3", 4, "The A3 sheet holds 4 of the 5 generations with lettering of at least 6 pt; all 5 fit on the A1 sheet."},
      {"a2", 4, "The A2 sheet holds 4 of the 5 generations with lettering of at least 6 pt; all 5 fit on the A1 sheet."},
      {"a1", 5, nullptr},
  };
  // Long names, places and titles that the fitting rules would shrink most.
  TreeBuilder builder;
  // 31 people fill five generations completely, so every seat has long lettering that could fall
  // below the smallest size.
  for (int n = 1; n <= 31; ++n) {
    builder.person("@I" + std::to_string(n) + "@", "Wilhelmina Charlotte Augusta Friederike",
                   "Schleswig-Holstein-Sonderburg-Glücksburg", n % 2 ? "F" : "M",
                   event("ABT 1700", "Sonderburg an der Schlei, Herzogtum Schleswig"), event("AFT 1790"));
  }
  for (int n = 1; n <= 15; ++n) {
    builder.family("@F" + std::to_string(n) + "@", "@I" + std::to_string(2 * n) + "@",
                   "@I" + std::to_string(2 * n + 1) + "@", {"@I" + std::to_string(n) + "@"});
  }
  const GedcomDocument tree = builder.build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper);
    // Nobody is hidden under include, so names, years and places are all lettered and measured.
    const ReportOptions options = optionsOf(5, c.paper, LivingPolicy::include);
    const std::optional<std::string> note = WallChartBuilder::legibilityNote(options);
    EXPECT_EQ(note.value_or(""), c.note ? c.note : "");
    const RichReport chart = drawn(tree, options);
    // The number of seats has to agree with the note: 3, 4 and 5 generations give 7, 15 and 31
    // shadows.
    EXPECT_EQ(countIf(sceneOf(chart), isShadow), (1u << c.shown) - 1);
    if (c.note) {
      // The note is also part of the chart's own description, not just something the caller can
      // ask for.
      EXPECT_NE(descriptionOf(chart).find(c.note), std::string::npos);
    }
    for (const RichReport& report :
         {chart, painted(tree, options, "oak-bare"), painted(tree, options, "oak")}) {
      for (const ValuePtr& p : sceneOf(report)) {
        if (role(p) == "text") {
          // Long texts have to be shortened once they reach this size. The same limit holds for
          // the drawn chart and for both kinds of painted sheet.
          EXPECT_GE(num(p, "size"), wall_chart::detail::kSmallestPrintSize) << rdAsText(rdGet(p, "content")).value_or("");
        }
      }
    }
  }
  // The painted oak letters its own four generations on any sheet: no note.
  EXPECT_FALSE(WallChartBuilder::legibilityNote(optionsOf(5, "a4").copyWith({.artworkId = "oak"})));
  // The bare oak gets its shields from the builder, so its generations depend on the sheet and a
  // note is due on A4.
  EXPECT_TRUE(WallChartBuilder::legibilityNote(optionsOf(5, "a4").copyWith({.artworkId = "oak-bare"})));
}

// The curved title on a painted oak lies on a light band that keeps it
// readable whatever the picture has beneath: at least 4.5:1 even over black.
TEST(WallChartPaintedTest, TheCurvedTitleReadsOnItsBand) {
  // Relative luminance as the web accessibility guidelines define it: each sRGB channel is made
  // linear, then weighted. Over black, blending comes down to multiplying the channel by alpha.
  // The index skips the "#", so i = 0, 1, 2 read the digits from positions 1, 3 and 5.
  const auto luminance = [](const std::string& hex, double alpha) {
    double l = 0;
    const double weights[] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
      // The band blended over black.
      const double c = alpha * std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
      l += weights[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return l;
  };
  const double band = luminance(wall_chart::detail::kBannerBand, wall_chart::detail::kBannerBandOpacity);
  const double ink = luminance(wall_chart::detail::kBannerInk, 1);
  // The band is the lighter colour and therefore stands on top. 4.5 is the guidelines' minimum
  // contrast for text of normal size.
  EXPECT_GE((band + 0.05) / (ink + 0.05), 4.5);

  for (const char* artwork : {"oak", "oak-bare"}) {
    SCOPED_TRACE(artwork);
    const auto scene = sceneOf(painted(fourGenerations(), optionsOf(4, "a1"), artwork));
    std::vector<std::pair<double, double>> outline;
    std::size_t bandAt = scene.size();
    for (std::size_t i = 0; i < scene.size(); ++i) {
      // Fill and opacity together identify the band. Comparing the opacity exactly works because
      // it is not rounded in the scene.
      if (role(scene[i]) != "polygon" || fillOf(scene[i]) != wall_chart::detail::kBannerBand ||
          num(scene[i], "opacity") != wall_chart::detail::kBannerBandOpacity) {
        continue;
      }
      // A second band would mix its points into the same outline and make the test for inside
      // meaningless.
      ASSERT_TRUE(outline.empty()) << "two bands";
      bandAt = i;
      for (const ValuePtr& p : rdAsSeq(rdGet(scene[i], "points"))) outline.emplace_back(num(p, "x"), num(p, "y"));
    }
    ASSERT_FALSE(outline.empty());
    std::size_t letters = 0;
    for (std::size_t i = 0; i < scene.size(); ++i) {
      // Turned texts are the letters of the curved title; the lettering of the shields carries no
      // transform and is skipped.
      if (role(scene[i]) != "text" || rdGet(scene[i], "transform") == nullptr) continue;
      ++letters;
      EXPECT_GT(i, bandAt) << "a letter painted under the band";
      // The letter's foot and its capitals' height lie on the band.
      const double x = num(scene[i], "x");
      const double y = num(scene[i], "y");
      const double size = num(scene[i], "size");
      // y grows downwards, so the top of a capital is at y minus 0.7 of the size. It is taken
      // straight up, without the letter's small turn.
      for (double up : {0.0, 0.7 * size}) {
        bool in = false;
        // Counts the edges crossed by a line going right from the point; an odd number means
        // inside. b trails a by one and starts at the last point, which closes the outline.
        for (std::size_t a = 0, b = outline.size() - 1; a < outline.size(); b = a++) {
          const auto [xa, ya] = outline[a];
          const auto [xb, yb] = outline[b];
          // An edge counts only when its ends lie on different sides of the height tested. This
          // also leaves out level edges, for which the division would be by zero.
          if ((ya > y - up) != (yb > y - up) && x < (xb - xa) * (y - up - ya) / (yb - ya) + xa) in = !in;
        }
        EXPECT_TRUE(in) << rdAsText(rdGet(scene[i], "content")).value_or("") << " at " << x << ", " << y - up;
      }
    }
    // Without a minimum the checks above would pass on a chart that has no curved title at all.
    EXPECT_GT(letters, 10u);
  }
}

TEST(WallChartBadInputTest, EveryChartBuildsWithValidText) {
  // Both characters take four bytes in UTF-8 and two units in UTF-16, so a cut at the wrong unit
  // would leave half a character and invalid text.
  const std::string astral = "\U0001D504\U0001F333";
  const std::string combining = "Jose\u0301 Mu\u0308ller";
  TreeBuilder builder;
  // Names of more than 300 letters, a name of blanks and places that begin with a comma or hold
  // nothing else. In @F2@ the person @I2@ is his own father, so following his line ends only
  // because the number of generations is limited.
  builder.person("@I1@", astral + std::string(300, 'a') + astral, astral, "F", event("1900", ",,,,"))
      .person("@I2@", combining, std::string(300, 'W'), "M", event("1870", astral + ", X"))
      .person("@I3@", "   ", "   ", "F", event("1871", "   , Y"))
      .family("@F1@", "@I2@", "@I3@", {"@I1@"})
      .family("@F2@", "@I2@", "@I3@", {"@I2@"});  // their own parents
  const GedcomDocument tree = builder.build();
  // The fewest and the most generations, on a small and a large sheet.
  for (int g : {2, 5}) {
    for (const char* paper : {"a4", "a1"}) {
      const std::vector<RichReport> reports{drawn(tree, optionsOf(g, paper), {{"@I2@", kPng}}),
                                            painted(tree, optionsOf(g, paper), "oak-bare"),
                                            painted(tree, optionsOf(g, paper), "oak", {{"@I1@", kPng}})};
      for (const RichReport& report : reports) {
        EXPECT_TRUE(base::isValidUtf8(report.text()));
        for (const std::string& t : textsOf(sceneOf(report))) EXPECT_TRUE(base::isValidUtf8(t)) << t;
        for (const auto& row : report.table.rows) {
          for (const std::string& cell : row) EXPECT_TRUE(base::isValidUtf8(cell));
        }
        const auto svg = graphic_svg::renderReportSvg(report);
        // Has to stop the test on failure, since the next line dereferences the result.
        ASSERT_TRUE(svg.has_value());
        EXPECT_TRUE(base::isValidUtf8(*svg));
      }
      // The drawing page of the PDF takes the same hostile texts.
      const std::string pdf = PdfReportRenderer().render(reports.front());
      // A search from the back limited to position 0 asks whether the text starts with the PDF
      // signature. Only the drawn chart goes through this renderer.
      EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    }
  }
}

// The shell's "command -v" ends with status 0 when it finds the tool; its output is thrown away.
bool haveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null").c_str()) == 0; }

TEST(WallChartOutputTest, SvgIsWellFormedAndRenders) {
  if (!haveTool("xmllint") || !haveTool("rsvg-convert")) GTEST_SKIP() << "xmllint or rsvg-convert is not installed";
  // The process id keeps test runs at the same time out of each other's folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("veldra-wall-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const GedcomDocument tree = fourGenerations();
  // Four generation counts, four sheets and three kinds make 48 charts, each checked by two
  // commands.
  for (int g = 2; g <= 5; ++g) {
    for (const char* paper : {"a4", "a3", "a2", "a1"}) {
      const std::vector<std::pair<std::string, RichReport>> charts{
          {"drawn", drawn(tree, optionsOf(g, paper), {{"@I1@", kPng}})},
          {"bare", painted(tree, optionsOf(g, paper), "oak-bare")},
          {"artwork", painted(tree, optionsOf(g, paper), "oak", {{"@I2@", kPng}})}};
      for (const auto& [kind, report] : charts) {
        const std::string name = kind + "-" + std::to_string(g) + "-" + paper;
        const std::filesystem::path svg = dir / (name + ".svg");
        // The unnamed stream is destroyed at the end of this statement. That closes the file, so
        // it is complete before the tools below read it.
        std::ofstream(svg, std::ios::binary) << *graphic_svg::renderReportSvg(report);
        EXPECT_EQ(std::system(("xmllint --noout " + svg.string()).c_str()), 0) << name;
        const std::filesystem::path png = dir / (name + ".png");
        EXPECT_EQ(std::system(("rsvg-convert -w 160 -o " + png.string() + " " + svg.string()).c_str()), 0) << name;
        // A successful exit alone does not prove that there is a picture. file_size throws if the
        // file is missing, and the limit rules out an empty one.
        EXPECT_GT(std::filesystem::file_size(png), 100u) << name;
      }
    }
  }
  // Failed EXPECT checks do not end the test, so the folder is removed after them too.
  std::filesystem::remove_all(dir);
}

// Pictures of a drawn, a bare and an artwork chart for people to look at.
TEST(WallChartOutputTest, WritesPicturesToLookAt) {
  if (!haveTool("rsvg-convert")) GTEST_SKIP() << "rsvg-convert is not installed";
  // Unlike the temporary folder above, this one is not removed at the end, so the pictures can be
  // opened after the run.
  const std::filesystem::path dir = report_test_folders::picturesDir();
  std::filesystem::create_directories(dir);
  const GedcomDocument tree = fourGenerations();
  const std::vector<std::pair<std::string, RichReport>> charts{
      {"drawn-4-a2", drawn(tree, optionsOf(4))},
      {"drawn-5-a1", drawn(tree, optionsOf(5, "a1"))},
      {"bare-4-a2", painted(tree, optionsOf(4), "oak-bare")},
      {"artwork-a2", painted(tree, optionsOf(4), "oak")}};
  for (const auto& [name, report] : charts) {
    const std::filesystem::path svg = dir / (name + ".svg");
    std::ofstream(svg, std::ios::binary) << *graphic_svg::renderReportSvg(report);
    const std::filesystem::path png = dir / (name + ".png");
    // Just the success of the conversion is checked here; how the chart looks is left to the
    // person who opens it.
    EXPECT_EQ(std::system(("rsvg-convert -w 1400 -o " + png.string() + " " + svg.string()).c_str()), 0) << name;
  }
}

}  // namespace
