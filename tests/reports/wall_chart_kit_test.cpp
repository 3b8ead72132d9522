#include "reports/wall_chart_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "base/utf8.h"
#include "reports/pdf_page_model.h"
#include "reports/rd_reader.h"
#include "tree_fixtures.h"

namespace {

using namespace wall_chart::detail;
using rd_reader::rdAsDouble;
using rd_reader::rdAsSeq;
using rd_reader::rdAsText;
using rd_reader::rdGet;
using rd_reader::rdSymbolName;

double numberAt(const ValuePtr& map, std::string_view key) { return rdAsDouble(rdGet(map, key)).value_or(NAN); }

std::vector<std::string> keysOf(const ValuePtr& map) {
  std::vector<std::string> keys;
  for (const auto& entry : rd_reader::rdAsMap(map)->entries()) keys.push_back(entry.key.text());
  return keys;
}

GedcomIndividual personOf(std::string given, std::string surname, std::optional<GedcomEvent> birth = {},
                          std::optional<GedcomEvent> death = {}) {
  GedcomIndividual::Fields fields;
  fields.id = "@I1@";
  fields.givenName = std::move(given);
  fields.surname = std::move(surname);
  fields.birth = std::move(birth);
  fields.death = std::move(death);
  return GedcomIndividual(std::move(fields));
}

TEST(WallChartWobbleTest, SeedsAndOverflow) {
  struct Case {
    std::int64_t seed;
    double expected;
  };
  for (const Case& c : {Case{0, -1.0}, Case{1, 0.522}, Case{2, 0.044}, Case{-1, -0.522}}) {
    EXPECT_NEAR(wobble(c.seed, 3.0), 3.0 * c.expected, 1e-12) << c.seed;
  }
  EXPECT_NEAR(wobble(1), 0.522, 1e-12);
  for (std::int64_t seed : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                            std::int64_t{7'000'000'000'000}, std::int64_t{-123'456'789'012'345}}) {
    const double value = wobble(seed, 2.0);
    EXPECT_GE(value, -2.0) << seed;
    EXPECT_LT(value, 2.0) << seed;
  }
}

TEST(WallChartPrimitivesTest, KeyOrdersAndRounding) {
  EXPECT_EQ(keysOf(rect(1, 2, 3, 4, {.fill = "#fff", .stroke = "#000", .strokeWidth = 0.125})),
            (std::vector<std::string>{"role", "x", "y", "width", "height", "fill", "stroke"}));
  EXPECT_EQ(keysOf(ellipse(1, 2, 3, 4)), (std::vector<std::string>{"role", "cx", "cy", "rx", "ry"}));
  EXPECT_EQ(keysOf(polygon({pt(0, 0)}, std::nullopt, 0.123456, "#000", 1)),
            (std::vector<std::string>{"role", "points", "fill", "stroke", "opacity"}));
  EXPECT_EQ(keysOf(image("data:x", 0, 0, 1, 1)),
            (std::vector<std::string>{"role", "x", "y", "width", "height", "source"}));
  EXPECT_EQ(keysOf(text("a", "#000", 1, 2, 3, {.italic = true, .transform = turn(0.1, 1, 2), .weight = "bold"})),
            (std::vector<std::string>{"role", "x", "y", "content", "font", "size", "anchor", "weight", "style",
                                      "fill", "transform"}));
  // Halves away from zero to hundredths; opacity stays as given.
  const ValuePtr box = rect(1.125, -1.125, 2.3449, 0.125, {.stroke = "#000", .strokeWidth = 0.375});
  EXPECT_DOUBLE_EQ(numberAt(box, "x"), 1.13);
  EXPECT_DOUBLE_EQ(numberAt(box, "y"), -1.13);
  EXPECT_DOUBLE_EQ(numberAt(box, "width"), 2.34);
  EXPECT_DOUBLE_EQ(numberAt(box, "height"), 0.13);
  EXPECT_DOUBLE_EQ(numberAt(rdGet(box, "stroke"), "width"), 0.38);
  EXPECT_DOUBLE_EQ(numberAt(polygon({}, "#000", 0.123456), "opacity"), 0.123456);
  EXPECT_EQ(rdSymbolName(rdGet(rdGet(polygon({}, std::nullopt), "fill"), "paint")), "none");
  const auto font = rdAsSeq(rdGet(text("a", "#000", 0, 0, 1, {.faces = {"Times New Roman", "Times"}}), "font"));
  // The Times-metric face the texts are measured for comes first.
  ASSERT_EQ(font.size(), 4u);
  EXPECT_EQ(rdAsText(font[0]), "Liberation Serif");
  EXPECT_EQ(rdAsText(font[1]), "Times New Roman");
  EXPECT_EQ(rdSymbolName(font[3]), "serif");
}

TEST(WallChartPrimitivesTest, TurnAboutAPoint) {
  const ValuePtr t = turn(std::numbers::pi / 6, 100, 50);
  EXPECT_DOUBLE_EQ(numberAt(t, "a"), 0.86603);
  EXPECT_DOUBLE_EQ(numberAt(t, "b"), 0.5);
  EXPECT_DOUBLE_EQ(numberAt(t, "c"), -0.5);
  EXPECT_DOUBLE_EQ(numberAt(t, "d"), 0.86603);
  EXPECT_DOUBLE_EQ(numberAt(t, "e"), 38.4);
  EXPECT_DOUBLE_EQ(numberAt(t, "f"), -43.3);
}

TEST(WallChartShapesTest, ShieldOutline) {
  const Seat seat{.number = 1, .generation = 1, .person = std::nullopt, .x = 100, .y = 100, .width = 50, .height = 63};
  const auto points = rdAsSeq(rdGet(shield(seat, "#fff", std::nullopt, 0), "points"));
  ASSERT_EQ(points.size(), 141u);
  // T = 100 - 31.5: the first point 0.01 H below the top edge on the centre line.
  EXPECT_DOUBLE_EQ(numberAt(points[0], "x"), 100);
  EXPECT_DOUBLE_EQ(numberAt(points[0], "y"), 69.13);
  // The shoulder: the second segment ends at v 0.064, the third starts lower.
  EXPECT_DOUBLE_EQ(numberAt(points[20], "x"), 121.5);
  EXPECT_DOUBLE_EQ(numberAt(points[20], "y"), 72.53);
  EXPECT_GT(numberAt(points[21], "y") - numberAt(points[20], "y"), 0.8);
  // Down the right side to the point, then up the left side as its mirror.
  EXPECT_DOUBLE_EQ(numberAt(points[70], "y"), 131.5);
  EXPECT_DOUBLE_EQ(numberAt(points[71], "x"), 100);
  EXPECT_NEAR(numberAt(points[140], "x"), 200 - numberAt(points[1], "x"), 0.011);
  EXPECT_EQ(rdGet(shield(seat, "#fff", std::nullopt, 0), "stroke"), nullptr);
  // The inset shield keeps the seat's centre.
  const auto inset = rdAsSeq(rdGet(shield(seat, std::nullopt, "#000", 1, 0.5), "points"));
  EXPECT_DOUBLE_EQ(numberAt(inset[70], "y"), 115.75);
}

TEST(WallChartShapesTest, OrnamentsCountTheirPrimitives) {
  const auto fleurs = fleur("#c9a", 10, 10, 2);
  ASSERT_EQ(fleurs.size(), 5u);
  EXPECT_EQ(rdSymbolName(rdGet(fleurs[3], "role")), "rect");
  const auto corners = corner(5, 5, 1, -1, "#c9a", 30);
  ASSERT_EQ(corners.size(), 5u);
  EXPECT_EQ(rdSymbolName(rdGet(corners[0], "role")), "polyline");
  EXPECT_EQ(rdAsSeq(rdGet(corners[0], "points")).size(), 19u);
  EXPECT_EQ(rdSymbolName(rdGet(rdGet(corners[0], "stroke"), "cap")), "round");
  EXPECT_DOUBLE_EQ(numberAt(rdGet(corners[0], "stroke"), "width"), 1.65);
  const auto acorns = acorn(0, 0, 2, 0.3);
  ASSERT_EQ(acorns.size(), 3u);
  EXPECT_EQ(rdSymbolName(rdGet(acorns[2], "role")), "polygon");
  const ValuePtr plain = leaf(0, 0, 0, "#4c6b39", std::nullopt, 10);
  const auto points = rdAsSeq(rdGet(plain, "points"));
  ASSERT_EQ(points.size(), 20u);
  // The stalk end and the tip each appear twice.
  EXPECT_DOUBLE_EQ(numberAt(points[9], "x"), 10);
  EXPECT_DOUBLE_EQ(numberAt(points[10], "x"), 10);
  EXPECT_DOUBLE_EQ(numberAt(points[19], "x"), 0);
  EXPECT_EQ(rdGet(plain, "stroke"), nullptr);
  EXPECT_DOUBLE_EQ(numberAt(rdGet(leaf(0, 0, 0, "#000", 0.9, 10, "#5b4228"), "stroke"), "width"), 0.35);
}

TEST(WallChartLetteringTest, CharWidths) {
  EXPECT_DOUBLE_EQ(charWidth(char32_t(U'W')), 0.944);
  EXPECT_DOUBLE_EQ(charWidth(char32_t(U'\'')), 0.18);
  EXPECT_DOUBLE_EQ(charWidth(char32_t(U'\u00e9')), 0.5);
  EXPECT_DOUBLE_EQ(charWidth(char32_t(U' ')), 0.25);
  EXPECT_DOUBLE_EQ(charWidth(char32_t(U'7')), 0.5);
  // A pair advances by the sum of its two units.
  EXPECT_DOUBLE_EQ(charWidth(char32_t(0x1D504)), 1.0);
}

TEST(WallChartLetteringTest, FitLine) {
  const std::string thirty = "Abcdefghijklmn opqrstuvwxyzABC";
  ASSERT_EQ(base::utf16Length(thirty), 30u);
  EXPECT_EQ(fitLine(thirty, 10, 2), (NameLine{1.36, "Abcdefghijklmn\u2026"}));
  EXPECT_EQ(fitLine(thirty, 10, 2, false), (NameLine{1.36, thirty}));
  EXPECT_EQ(fitLine("Ulm", 10, 2), (NameLine{2, "Ulm"}));
  EXPECT_NEAR(fitLine(thirty, 25, 2).size, 1.84, 1e-12);
  // n below 2 keeps the first character.
  EXPECT_EQ(fitLine(thirty, 0.5, 2).text, "A");
}

TEST(WallChartLetteringTest, FitName) {
  const std::string name = "Anna Maria Louisa Smith-Jones";
  EXPECT_EQ(fitName(name, 8, 1), (NameLine{0.76, "A. M. L. Smith-Jones"}));
  EXPECT_EQ(fitName(name, 5, 1), (NameLine{0.76, "Smith-Jones"}));
  EXPECT_EQ(fitName(name, 3, 1), (NameLine{0.76, "Anna M\u2026"}));
  EXPECT_EQ(fitName(name, 40, 1), (NameLine{1, name}));
  // One long word is cut, never abbreviated; trailing blanks stay.
  EXPECT_EQ(fitName("Wolfeschlegelsteinhausen", 3, 1).text, "Wolfes\u2026");
  // Neither the initials nor the last word fit: the whole text is cut.
  EXPECT_EQ(fitName("Abcde fghijklmnopq", 3, 1).text, "Abcde \u2026");
}

// With a smallest size the fitting rules stop shrinking there and shorten
// the line instead; letters wider than the rules' estimate (Chinese,
// Japanese, Korean) are counted by their drawn advance.
TEST(WallChartLetteringTest, SmallestSizeAndWideLetters) {
  const std::string thirty = "Abcdefghijklmn opqrstuvwxyzABC";
  struct Case {
    const char* name;
    NameLine line;
    NameLine expected;
  };
  const Case cases[] = {
      // 10 / (0.44 × 1.5) = 15 units: 14 letters and "…".
      {"fitLine cut at the smallest size", fitLine(thirty, 10, 2, true, 1.5), {1.5, "Abcdefghijklmn\u2026"}},
      {"fitLine uncut stays whole at the smallest size", fitLine(thirty, 10, 2, false, 1.5), {1.5, thirty}},
      {"fitLine fits at the smallest size", fitLine(thirty, 20, 2, true, 1.5), {1.5, thirty}},
      {"fitLine above the smallest size as the rules say", fitLine(thirty, 25, 2, true, 1.5), {1.84, thirty}},
      // Capacity 7.36 / (0.47 × 0.9) = 17.4 units: the initials form (20)
      // does not fit, the last word does.
      {"fitName shortens at the smallest size", fitName("Anna Maria Louisa Smith-Jones", 8, 1, 0.9),
       {0.9, "Smith-Jones"}},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.line.size, c.expected.size, 1e-9) << c.name;
    EXPECT_EQ(c.line.text, c.expected.text) << c.name;
  }
  // Every name line of a long name at the smallest size or above.
  for (const NameLine& line :
       nameLines(personOf("Wilhelmina Charlotte Augusta", "Schleswig-Holstein-Sonderburg"), 5, 1, 0.95)) {
    EXPECT_GE(line.size, 0.95) << line.text;
  }
  // Seven Japanese letters and a blank are drawn about 7.25 ems wide, not
  // 8 × 0.47: the name is set smaller or shortened so that it keeps to its
  // width (the rules' 0.92 budget and the shield's margins take up the rest).
  const std::string japanese = "\u82b1\u5b50\u3055\u304f\u3089 \u5c71\u7530";
  for (const double maxWidth : {4.0, 6.0, 8.0}) {
    const NameLine name = fitName(japanese, maxWidth, 1);
    EXPECT_LE(report_renderers::pdfTextWidth(report_renderers::PdfFont::timesRoman, name.size, name.text),
              maxWidth + 1e-9)
        << maxWidth << " " << name.text;
    // The rules count "…" as one unit, as they do after Latin letters.
    const NameLine line = fitLine(japanese, maxWidth, 1);
    std::string letters = line.text;
    if (letters.ends_with("\u2026")) letters.resize(letters.size() - 3);
    EXPECT_LE(report_renderers::pdfTextWidth(report_renderers::PdfFont::timesRoman, line.size, letters),
              maxWidth + 1e-9)
        << maxWidth << " " << line.text;
  }
  // By code units alone it would stand whole at full size in 8 mm.
  EXPECT_LT(fitName(japanese, 8, 1).size, 1);
  // Greek is drawn about as wide as Latin: counted by its code units.
  EXPECT_EQ(fitName("\u03a0\u03b1\u03c0\u03b1\u03b4\u03cc\u03c0\u03bf\u03c5\u03bb\u03bf\u03c2", 6.2, 1),
            (NameLine{1, "\u03a0\u03b1\u03c0\u03b1\u03b4\u03cc\u03c0\u03bf\u03c5\u03bb\u03bf\u03c2"}));
}

// No cut or letter splits a surrogate pair; lengths still count code units.
TEST(WallChartLetteringTest, SurrogatePairsStayWhole) {
  const std::string fraktur = "\U0001D504\U0001D505\U0001D506\U0001D507\U0001D508\U0001D509";  // 12 units
  struct Case {
    const char* name;
    NameLine line;
    std::string expected;
  };
  const std::string lineText = "Abcdefghijklmn\U0001D504opqrstuvwxyzAB";  // 14 + 2 + 14 units
  ASSERT_EQ(base::utf16Length(lineText), 30u);
  const Case cases[] = {
      // fitLine would cut 15 units: the pair at units 15-16 is dropped whole.
      {"fitLine cut before a low surrogate", fitLine(lineText, 10, 2), "Abcdefghijklmn\u2026"},
      {"fitLine first character", fitLine("\U0001D504bc", 0.1, 2), "\U0001D504"},
      {"fitName even cut", fitName(fraktur, 3, 1), "\U0001D504\U0001D505\U0001D506\u2026"},
      {"fitName odd cut backs off", fitName(fraktur, 2.5, 1), "\U0001D504\U0001D505\u2026"},
      {"fitName first character", fitName(fraktur, 0.5, 1), "\U0001D504"},
      {"fitName initial", fitName("\U0001D504nna Maria Louisa Smith-Jones", 8.2, 1),
       "\U0001D504. M. L. Smith-Jones"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.line.text, c.expected) << c.name;
    EXPECT_TRUE(base::isValidUtf8(c.line.text)) << c.name;
  }
  const auto lines = nameLines(personOf("\U0001D504nna \U0001D505aria \U0001D506heresia", "Smith"), 6, 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "\U0001D504nna \U0001D505. \U0001D506.");

  // The curved title writes a pair as one letter advancing by both units.
  const auto letters = bannerTitle("A\U0001D504", 420, 593);
  ASSERT_EQ(letters.size(), 2u);
  EXPECT_EQ(rdAsText(rdGet(letters[1], "content")), "\U0001D504");
  const double d = std::min(0.034 * 420, 0.38 * 420 / 1.722);
  const double radius = 1.043 * 420;
  const double theta = (0.5 * d - 1.722 * d / 2 + 0.722 * d) / radius;
  EXPECT_DOUBLE_EQ(numberAt(letters[1], "x"), hundredths(210 + radius * std::sin(theta)));
}

TEST(WallChartLetteringTest, NameLines) {
  const auto two = nameLines(personOf("Maria Anna Theresia", "Smith"), 5, 1);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], (NameLine{0.9, "Maria A. T."}));
  EXPECT_EQ(two[1], (NameLine{0.9, "Smith"}));
  const auto fits = nameLines(personOf("Maria", "Smith"), 5, 1);
  EXPECT_EQ(fits, (std::vector<NameLine>{{1, "Maria Smith"}}));
  const GedcomIndividual noGiven = personOf("  ", "Wolfeschlegelsteinhausenbergerdorff");
  const auto one = nameLines(noGiven, 5, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], fitName(noGiven.fullName(), 5, 1));
}

TEST(WallChartLetteringTest, ShortPlace) {
  using reports_test::event;
  EXPECT_EQ(shortPlace(personOf("A", "B", event("1900", "Ulm, W\u00fcrttemberg, Germany"))), "Ulm");
  EXPECT_EQ(shortPlace(personOf("A", "B", event("1900", ", Bavaria"))), "");
  EXPECT_EQ(shortPlace(personOf("A", "B", event("1900", "  "))), std::nullopt);
  EXPECT_EQ(shortPlace(personOf("A", "B")), std::nullopt);
}

TEST(WallChartLetteringTest, LetterWritesNamesYearsAndPlace) {
  using reports_test::event;
  const GedcomIndividual person =
      personOf("Johann", "Weber", event("3 MAR 1802", "Ulm, Germany"), event("1870", "Bonn"));
  Lettering lettering{.person = &person, .hidden = false, .nameColour = "#111", .mutedColour = "#777",
                      .showPlace = true, .bottom = 200, .top = 100, .cx = 50, .height = 60, .maxWidth = 60,
                      .base = 100};
  const auto contents = [](const std::vector<ValuePtr>& texts) {
    std::vector<std::string> out;
    for (const ValuePtr& t : texts) out.push_back(rdAsText(rdGet(t, "content")).value_or("?"));
    return out;
  };
  const auto shown = letter(lettering);
  EXPECT_EQ(contents(shown), (std::vector<std::string>{"Johann Weber", person.lifespan(), "Ulm"}));
  EXPECT_DOUBLE_EQ(numberAt(shown[0], "y"), hundredths(100 + 0.85 * 0.14 * 60));
  EXPECT_EQ(rdSymbolName(rdGet(shown[2], "style")), "italic");
  lettering.hidden = true;
  const auto hidden = letter(lettering);
  EXPECT_EQ(contents(hidden), (std::vector<std::string>{"Johann Weber", "living"}));
  EXPECT_EQ(rdSymbolName(rdGet(hidden[1], "style")), "italic");
  lettering.hidden = false;
  lettering.showPlace = false;
  EXPECT_EQ(letter(lettering).size(), 2u);
  // A place starting with a comma writes an empty line.
  const GedcomIndividual comma = personOf("A", "B", event(std::nullopt, ", Bavaria"));
  lettering.person = &comma;
  lettering.showPlace = true;
  EXPECT_EQ(contents(letter(lettering)), (std::vector<std::string>{"A B", ""}));
}

TEST(WallChartLetteringTest, RibbonLineShrinksThenStopsAtAWholeSurname) {
  // "Abel" is 1.944 em wide, " · " 1.0 em (blanks 0.25, the dot 0.5).
  const std::vector<std::string> three{"Abel", "Abel", "Abel"};
  const double line = 3 * 1.944 + 2 * 1.0;
  struct Case {
    double maxWidth;
    NameLine expected;
  };
  const std::vector<Case> cases{
      {100, {10, "Abel \u00b7 Abel \u00b7 Abel"}},                  // fits: unchanged
      {0.8 * line * 10, {8, "Abel \u00b7 Abel \u00b7 Abel"}},       // shrinks
      {0.7 * line * 10 - 0.01, {7, "Abel \u00b7 Abel \u2026"}},      // stops after two surnames
      {5 * (1.944 + 0.75), {5, "Abel \u2026"}},                 // the first surname shrinks further
  };
  for (const Case& c : cases) {
    const NameLine got = ribbonLine(three, c.maxWidth, 10);
    EXPECT_EQ(got.text, c.expected.text) << c.maxWidth;
    EXPECT_NEAR(got.size, c.expected.size, 1e-9) << c.maxWidth;
    EXPECT_LE(textWidth(got.text) * got.size, c.maxWidth + 1e-9);
  }
  EXPECT_NEAR(fittedSize("Abel", 10, 100), 10, 1e-12);
  EXPECT_NEAR(fittedSize("Abel", 10, 9.72), 5, 1e-12);
}

TEST(WallChartLetteringTest, BannerTitle) {
  EXPECT_TRUE(bannerTitle("    ", 420, 594).empty());
  const auto letters = bannerTitle("A A", 420, 594);
  ASSERT_EQ(letters.size(), 2u);
  const auto font = rdAsSeq(rdGet(letters[0], "font"));
  ASSERT_EQ(font.size(), 4u);
  EXPECT_EQ(rdAsText(font[0]), "Liberation Serif");
  EXPECT_EQ(rdAsText(font[2]), "Times");
  // Centred: the two letters of equal width mirror each other about the middle.
  EXPECT_NEAR(numberAt(letters[0], "x") + numberAt(letters[1], "x"), 420, 0.02);
  EXPECT_NEAR(numberAt(letters[0], "y"), numberAt(letters[1], "y"), 0.02);
  EXPECT_GT(numberAt(letters[0], "y"), 0.0872 * 594);
  EXPECT_DOUBLE_EQ(numberAt(letters[0], "size"), hundredths(0.034 * 420));
  // A long title shrinks to 38 per cent of the sheet.
  const auto long_ = bannerTitle(std::string(200, 'x'), 420, 594);
  EXPECT_DOUBLE_EQ(numberAt(long_[0], "size"), hundredths(0.38 * 420 / 100));
}

TEST(WallChartTreePiecesTest, CurvesAndWidths) {
  EXPECT_DOUBLE_EQ(limbWidth(1, 100), 5.2);
  EXPECT_NEAR(limbWidth(2, 100), 3.432, 1e-12);
  EXPECT_EQ(arc(0, 0, 5, 5, 10, 0).size(), 27u);
  const auto samples = sampleCurve({0, 0}, {1, 0}, {2, 0}, {3, 0});
  ASSERT_EQ(samples.size(), 13u);
  EXPECT_DOUBLE_EQ(samples[12].point.x, 3);
  EXPECT_DOUBLE_EQ(samples[0].angle, 0);
  const auto outline = rdAsSeq(rdGet(limbFrom(samples, "#9a7850", 2, 1, 0.1), "points"));
  ASSERT_EQ(outline.size(), 26u);
  EXPECT_DOUBLE_EQ(numberAt(outline[0], "y"), 1);
  EXPECT_DOUBLE_EQ(numberAt(outline[12], "y"), 0.5);
  EXPECT_DOUBLE_EQ(numberAt(outline[25], "y"), -1);
  EXPECT_EQ(generationOf(1), 1);
  EXPECT_EQ(generationOf(3), 2);
  EXPECT_EQ(generationOf(7), 3);
  EXPECT_EQ(generationOf(8), 4);
  EXPECT_EQ(generationOf(15), 4);
}

}  // namespace
