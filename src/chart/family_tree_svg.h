#pragma once
// The family chart as a self-contained SVG document: the cards, family boxes
// and curves of a `FamilyLayout`, with a small embedded script that lets a web
// browser pan, zoom and centre a clicked card. Pure: texts in, text out.
//
// Numbers are written with exactly one decimal (`n`), colours as "#rrggbb"
// (`svgHex`), texts from the tree escaped for XML (`escapeXml`). See
// docs/chart.md for the document's shape.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/chart_point.h"
#include "chart/family_layout.h"
#include "models/gedcom_document.h"

namespace family_tree_diagram {

// A number in fixed-point form with one decimal, to the nearest tenth, in the
// same form under every locale: 48 -> "48.0", 310.5 -> "310.5", -16 -> "-16.0".
std::string n(double value);

// A colour 0xAARRGGBB as "#" and six lower-case hex digits; alpha is dropped.
std::string svgHex(std::uint32_t argb);

// A text from the tree made safe as XML content or attribute value: "&", "<",
// ">", the double quote and "'" become "&amp;", "&lt;", "&gt;", "&quot;" and
// "&#39;"; characters XML 1.0 forbids (C0 controls but tab, line feed and
// carriage return; surrogates, which well-formed UTF-8 never holds; U+FFFE and
// U+FFFF) and bytes that are no UTF-8 are dropped.
std::string escapeXml(std::string_view text);

// The path data of the chart's curve from `start` to `end`:
// "M x0,y0 C x1,y1 x2,y2 x3,y3" over the points of chart_curves::curveCtrl,
// without blanks after the letters M, with one before C.
std::string curveD(ChartPoint start, ChartPoint end);

// The curves of one family whose box stands at `unit`, as (start, end)
// pairs: from the bottom centre of each partner's card (husband first) to the
// box's top centre, then from the box's bottom centre to the top centre of
// each child's card, in the children's order; people without a card are
// passed over.
std::vector<std::pair<ChartPoint, ChartPoint>> familyCurves(const GedcomFamily& family, ChartPoint unit,
                                                           const FamilyLayout::PointMap& nodePos);

// The script element: pans on drag, zooms on the wheel around the pointer,
// centres a clicked card ("node" groups with data-cx and data-cy) by
// transforming the group with the id "viewport".
std::string_view svgScript();

// The text lines of a card below its initials.
enum class CardLine { name, surname, lifespan };
// Fits a card's line to the card: the text as written (the surname line
// already in capitals), cut at its end with "…" where it is wider than the
// card's text. Text measure needs fonts, so the caller that has them hands it
// in; the painter of the screen and PNG fits with the same measure.
using FitCardLine = std::function<std::string(CardLine line, std::string_view text)>;

// The SVG document of a laid-out chart, UTF-8, every element on its own line.
// The curves and boxes of `families` and the cards of `people` are drawn in
// those sets' order; ids without a position or a record are passed over. The
// card of `rootId` is drawn as the root ("" for none). A card's lines are
// passed through `fit` when given (its title keeps the full name); without
// it they are written whole.
std::string buildFamilyTreeSvg(const GedcomDocument& doc, const FamilyLayout& layout, std::string_view rootId,
                               const FamilyLayout::IdSet& families, const FamilyLayout::IdSet& people,
                               const FitCardLine& fit = {});

// The name a save dialog proposes for a chart rooted at `rootId`:
// "family_tree_" + the root's surname (else given name) lower-cased + "." +
// extension; "chart" for a root without either name, "family" for a root id
// that names nobody. "/" and "\" in the name become "_", so the proposal is
// never a path; nothing else changes.
std::string fileName(const GedcomDocument& doc, std::string_view rootId, std::string_view extension);

}  // namespace family_tree_diagram
