#pragma once
// The family chart's one canvas painter: curves, family-unit boxes and person
// cards with their up and down buttons, in canvas units, onto any QPainter.
// The diagram paints the part of the canvas its view shows through it; the
// PNG export paints the whole canvas into a picture.
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/family_tree_svg.h"
#include "screens/chart/family_tree_state.h"
#include "theme/app_theme.h"

namespace family_chart_painter {

// How wide a card's text lines may be: the card less 10 on either side.
inline constexpr double kTextWidth = FamilyLayout::kCardWidth - 2 * 10;

// A font of the chart: the style's, with its letter spacing set even where
// the style has none. A font that leaves the spacing unset takes the
// application's on a painter, and would be drawn wider than it was measured.
QFont chartFont(const TextStyle& style);
// The fonts of a card's lines.
const QFont& lineFont(family_tree_diagram::CardLine line);
// `text` on one line no wider than `width` in `font`, cut at its end with
// "…" when wider; never cut at its start, whatever its direction.
QString fitLine(const QString& text, const QFont& font, double width);
// A card's line fitted to the card as the painter fits it: what the SVG
// writer is handed, so that the SVG shows the names the screen shows.
std::string fitCardLine(family_tree_diagram::CardLine line, std::string_view text);

// The texts of a card: initials, the name line (the given name, else the
// surname), the surname line in capitals (only with both names) and the
// lifespan (empty for none).
struct CardTexts {
  QString initials;
  QString name;
  QString surname;
  QString lifespan;
};
CardTexts cardTexts(const GedcomIndividual& person);

// The looks that carry meaning.
struct CardLook {
  QRgb fill;
  QRgb border;
  double borderWidth;
};
// Root cards keep their look while hovered.
CardLook cardLook(bool isRoot, bool hovered, const std::optional<std::string>& sex);
struct ButtonLook {
  QRgb fill;
  QRgb border;
};
ButtonLook buttonLook(bool active, bool hovered);

// The two control points and the ends of a curve, and the curve as a path.
QPainterPath curvePath(ChartPoint start, ChartPoint end);
// The parts of that curve that come within `keep`: the curve is halved until
// each piece lies wholly outside `keep` (left out), wholly inside it, or is no
// bigger than a quarter of it. The pieces are the curve's own, so stroking the
// path paints inside `keep` what stroking the whole curve paints; pieces that
// follow each other stay one line.
QPainterPath curvePathWithin(ChartPoint start, ChartPoint end, const QRectF& keep);

// Where a card's parts stand on the canvas: the card itself, and its buttons
// centred against its top and bottom edges (shown or not).
QRectF cardRect(const ChartCard& card);
QRectF upButtonRect(const ChartCard& card);
QRectF downButtonRect(const ChartCard& card);
// The card with the buttons it shows: what a repaint of the card covers.
QRectF cardFootprint(const ChartCard& card);

// What the pointer is over: a card (by its place in the scene's cards) and,
// when over one of its buttons, which.
enum class CardPart { card, upButton, downButton };
struct Hover {
  int card = -1;
  CardPart part = CardPart::card;
  friend bool operator==(const Hover&, const Hover&) = default;
};

// The cards' texts measured and cut once, on first paint, by the card's place.
class TextCache {
 public:
  void reset(std::size_t cards) { texts_.assign(cards, std::nullopt); }
  const CardTexts& of(const ChartCard& card, std::size_t index);

 private:
  std::vector<std::optional<CardTexts>> texts_;
};

// Paints the scene's curves, boxes and cards that meet `clip` (canvas units;
// the whole canvas when null), in that order. Nothing is painted behind them.
// Returns the number of cards painted. On a raster device where the curves'
// pen is a device pixel wide or less (zoomed out), the curves are drawn by
// hand as the painter draws such hairlines, far faster than its own stroking.
int paintCanvas(QPainter& painter, const ChartScene& scene, TextCache& texts, const QRectF& clip = {},
                 Hover hover = {});

}  // namespace family_chart_painter
