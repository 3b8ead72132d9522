/*
 * Builds the source maps of vector scenes for tests to render. sceneWith wraps a list of
 * primitives in a sheet with its unit, axis and precision, and the small helpers make the points
 * and paints that go into them. everyRoleScene uses them all to fill one sheet with overlapping
 * features: nested children, transforms, opacities, an embedded picture and text outside ASCII.
 */
#pragma once
// Vector scenes shared by the SVG and PDF tests.
#include <string>
#include <vector>

#include "reports/rich_document.h"
#include "reports_fixtures.h"

namespace reports_test {

// An 8 × 4 PNG: two red columns, four blue, two green.
inline const std::string kStripesPng =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAECAIAAAA8r+mnAAAAGklEQVR4nGO4IycHRBo2J+BIboENEDFQTwIA6c4jUQy7GHUAAAAASUVORK5CYII=";

// The source map of an A2 sheet in millimetres holding the primitives.
inline ValuePtr sceneWith(std::vector<ValuePtr> primitives) {
  using namespace rich_document;
  // Plain numbers in the primitives are meant in this space's unit, with y growing down from the
  // top. The precision names steps of 1 × 10^-2 with half-even rounding, under which 0.125 goes to
  // 0.12 and 0.135 to 0.14.
  return rdMap({{"space", rdMap({{"width", rdMm(420)}, {"height", rdMm(594)}, {"unit", rdSym("mm")},
                                 {"y-axis", rdSym("down")}})},
                {"precision", rdMap({{"coordinate", decimal(1, -2)}, {"rounding", rdSym("half-even")}})},
                {"scene", rdSeq(std::move(primitives))}});
}

// Whole coordinates become integers and others decimals, because rdNumber picks the kind by value.
inline ValuePtr point(double x, double y) {
  using namespace rich_document;
  return rdMap({{"x", rdNumber(x)}, {"y", rdNumber(y)}});
}

// Writes the paint as text, so it suits colours only; the keyword none is a symbol and the
// polyline below spells it out.
inline ValuePtr paintOf(const char* colour) { return rich_document::rdMap({{"paint", txt(colour)}}); }

// A scene using every role and every key, with large areas of colour.
inline ValuePtr everyRoleScene() {
  using namespace rich_document;
  // The six numbers are a matrix in SVG's order: x' = ax + cy + e and y' = bx + dy + f. The text's
  // matrix is a turn of 30 degrees, cosine 0.86603 and sine 0.5, and takes its anchor (280, 380)
  // to about (280, 380.19), so it turns almost in place.
  const auto turn = [](double a, double b, double c, double d, double e, double f) {
    return rdMap({{"a", rdNumber(a)}, {"b", rdNumber(b)}, {"c", rdNumber(c)}, {"d", rdNumber(d)},
                  {"e", rdNumber(e)}, {"f", rdNumber(f)}});
  };
  // The first rectangle covers the whole sheet and must stay first to lie beneath the rest. It
  // gives its size with a unit where others use plain numbers, so both spellings occur. The second
  // writes out SVG's defaults: butt, miter and opacity 1. The polygon's fill has two opacities,
  // together 0.75 × 0.9 = 0.675. The picture is twice as wide as high but its box is square, so
  // fitting matters. The ampersand needs escaping in SVG. The group moves its children down by
  // 460, so its rectangle spans 460 to 560, still inside the height of 594.
  return sceneWith({
      rdMap({{"role", rdSym("rect")}, {"x", rdNumber(0)}, {"y", rdNumber(0)}, {"width", rdMm(420)},
             {"height", rdMm(594)}, {"fill", paintOf("#f1e8d6")}}),
      rdMap({{"role", rdSym("rect")}, {"x", rdNumber(20)}, {"y", rdNumber(20)}, {"width", rdNumber(180)},
             {"height", rdNumber(120)}, {"radius", rdNumber(12)},
             {"fill", rdMap({{"paint", txt("#6b1d2a")}, {"opacity", rdNumber(0.9)}})},
             {"stroke", rdMap({{"paint", txt("#000000")}, {"width", rdNumber(2)}, {"cap", rdSym("butt")},
                               {"join", rdSym("miter")}, {"opacity", rdNumber(1)}})},
             {"opacity", rdNumber(1)}}),
      rdMap({{"role", rdSym("ellipse")}, {"cx", rdNumber(310)}, {"cy", rdNumber(80)}, {"rx", rdNumber(80)},
             {"ry", rdNumber(50)}, {"fill", paintOf("#4c6b39")},
             {"stroke", rdMap({{"paint", txt("#2b2118")}, {"width", rdNumber(3)}})}}),
      rdMap({{"role", rdSym("line")}, {"x1", rdNumber(20)}, {"y1", rdNumber(170)}, {"x2", rdNumber(400)},
             {"y2", rdNumber(170)},
             {"stroke", rdMap({{"paint", txt("#1a1a1a")}, {"width", rdNumber(4)}, {"cap", rdSym("round")}})}}),
      rdMap({{"role", rdSym("polyline")}, {"points", rdSeq({point(20, 200), point(120, 260), point(220, 200)})},
             {"fill", rdMap({{"paint", rdSym("none")}})},
             {"stroke", rdMap({{"paint", txt("#b8922f")}, {"width", rdNumber(5)}, {"cap", rdSym("round")}})}}),
      rdMap({{"role", rdSym("polygon")},
             {"points", rdSeq({point(250, 200), point(400, 200), point(400, 300), point(250, 300)})},
             {"fill", rdMap({{"paint", txt("#7a6a58")}, {"opacity", rdNumber(0.75)}})},
             {"stroke", rdMap({{"paint", txt("#4c6b39")}, {"width", rdNumber(0.35)}, {"join", rdSym("round")}})},
             {"opacity", rdNumber(0.9)}}),
      rdMap({{"role", rdSym("image")}, {"x", rdNumber(20)}, {"y", rdNumber(320)}, {"width", rdNumber(120)},
             {"height", rdNumber(120)}, {"source", txt(kStripesPng)}}),
      rdMap({{"role", rdSym("text")}, {"x", rdNumber(280)}, {"y", rdNumber(380)}, {"content", txt("Zo\u00eb & Ann")},
             {"font", rdSeq({txt("Times New Roman"), txt("Times"), rdSym("serif")})}, {"size", rdNumber(14)},
             {"anchor", rdSym("middle")}, {"weight", rdSym("bold")}, {"style", rdSym("italic")},
             {"direction", rdSym("ltr")}, {"fill", paintOf("#2b2118")},
             {"transform", turn(0.86603, 0.5, -0.5, 0.86603, 227.51, -88.9)}}),
      rdMap({{"role", rdSym("group")},
             {"fill", paintOf("#5b4228")},
             {"stroke", rdMap({{"paint", txt("#000000")}, {"width", rdNumber(1)}})},
             {"opacity", rdNumber(0.8)},
             {"transform", turn(1, 0, 0, 1, 0, 460)},
             {"children", rdSeq({
                              rdMap({{"role", rdSym("rect")}, {"x", rdNumber(20)}, {"y", rdNumber(0)},
                                     {"width", rdNumber(380)}, {"height", rdNumber(100)},
                                     {"fill", paintOf("#2f4f6f")}}),
                              rdMap({{"role", rdSym("text")}, {"x", rdNumber(210)}, {"y", rdNumber(60)},
                                     {"content", txt("Generations \u2013 1900\u20262000")},
                                     {"font", rdSeq({rdSym("sans")})}, {"size", rdNumber(16)},
                                     {"anchor", rdSym("middle")}, {"weight", rdSym("medium")},
                                     {"fill", paintOf("#ffffff")}}),
                          })}}),
  });
}

}  // namespace reports_test
