/*
 * Paints the chart on screen and gives the rectangles its cards and buttons occupy, all in layout
 * units. paintCanvas is the way in: it strokes the curves, then the family boxes, then the cards,
 * so that cards cover the lines beneath them, and it skips whatever misses the clip. Colours come
 * from cardLook and buttonLook, which depend on state alone, while names are shortened once by
 * cardTexts and kept in a TextCache between paintings. Fonts are built on first use and shared by
 * measuring and drawing, so a shortened text fits the font it is drawn in.
 */
#include "screens/family_chart_painter.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <utility>

#include "chart/chart_curves.h"
#include "theme/app_theme.h"

namespace family_chart_painter {

namespace {

constexpr QRgb kBrown = 0xFF7A4F2D;
constexpr QRgb kGold = 0xFFB8872A;
constexpr QRgb kCurve = 0xFFCFB88A;
constexpr QRgb kCardFill = 0xFFFCF8EF;
constexpr QRgb kNameInk = 0xFF2E1A0E;
constexpr QRgb kSurnameInk = 0xFF7A5C44;
constexpr QRgb kLifespanInk = 0xFFAA8C6E;
constexpr double kCardRadius = 12;
// Leaves 10 units free at each side; paintCard starts its text lines at the same 10, so the two
// must change together.
constexpr double kTextWidth = FamilyLayout::kCardWidth - 2 * 10;
constexpr double kCircle = 42;

// Members are initialised in the order they are declared, and the heights measure the fonts above
// them. Moving a height above its font would read a font not yet built.
struct Fonts {
  QFont initials = TextStyle{app_theme::kPlayfair, 15, 700, std::nullopt}.font();
  QFont name = TextStyle{app_theme::kLato, 11, 700, std::nullopt}.font();
  QFont surname = TextStyle{app_theme::kLato, 9, 600, 0.8}.font();
  QFont lifespan = TextStyle{app_theme::kLato, 9, 400, std::nullopt}.font();
  QFont date = TextStyle{app_theme::kLato, 7, 600, std::nullopt}.font();
  double nameHeight = QFontMetricsF(name).height();
  double surnameHeight = QFontMetricsF(surname).height();
  double lifespanHeight = QFontMetricsF(lifespan).height();
};

const Fonts& fonts() {
  static const Fonts shared;
  return shared;
}

QColor colour(QRgb rgb) { return QColor::fromRgba(rgb); }

QString elided(const QString& text, const QFont& font, double width) {
  return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
}

// A null clip (zero width and height) means no clipping, so everything meets it. Otherwise a
// rectangle without width or height meets nothing, because QRectF::intersects is false for it.
bool meets(const QRectF& clip, const QRectF& rect) { return clip.isNull() || clip.intersects(rect); }

// Bounds the four control points, which enclose the cubic, so the result can be larger than the
// curve but never too small. The margin also gives a straight vertical or horizontal line some
// width and height; without it, meets would reject that line.
QRectF curveBounds(const ChartCurve& curve) {
  const auto points = chart_curves::curveCtrl(curve.start, curve.end);
  double left = points[0].x, right = points[0].x, top = points[0].y, bottom = points[0].y;
  for (const ChartPoint& p : points) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  // The pen's width around the line.
  return QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-1, -1, 1, 1);
}

void paintButton(QPainter& painter, const QRectF& rect, bool chevronUp, bool active, bool hovered) {
  const ButtonLook look = buttonLook(active, hovered);
  painter.setPen(QPen(colour(look.border), 1));
  painter.setBrush(colour(look.fill));
  painter.drawRoundedRect(rect, 4, 4);
  // The chevron, 14 high, in the middle.
  const QPointF c = rect.center();
  // The sign of half turns the chevron. With y growing downwards, -2.5 puts the ends 2.5 below the
  // centre and the tip 2.5 above it, pointing up; 2.5 does the reverse.
  const double half = chevronUp ? -2.5 : 2.5;
  QPainterPath chevron;
  chevron.moveTo(c.x() - 5, c.y() - half);
  chevron.lineTo(c.x(), c.y() + half);
  chevron.lineTo(c.x() + 5, c.y() - half);
  painter.setPen(QPen(colour(kGold), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(chevron);
}

// Paints from back to front: shadow, fill and border, circle, texts, buttons. `index` must be the
// card's place in the scene, since that is what hover.card is compared with.
void paintCard(QPainter& painter, const ChartCard& card, const CardTexts& texts, Hover hover, int index) {
  const bool hovered = hover.card == index;
  const std::optional<std::string> noSex;
  const auto& sex = card.person ? card.person->sex() : noSex;
  const QRgb sexInk = app_theme::sexColour(sex);
  // The card counts as hovered only when the pointer is on its body; over a button, just that
  // button lights up.
  const CardLook look = cardLook(card.isRoot, hovered && hover.part == CardPart::card, sex);
  const QRectF rect = cardRect(card);

  // The shadow, 2 below the card, softened by a wider faint edge.
  const QRgb shadow = card.isRoot                                     ? app_theme::withOpacity(kBrown, 0.18)
                      : hovered && hover.part == CardPart::card ? app_theme::withOpacity(kBrown, 0.08)
                                                                      : QRgb(0x18000000);
  painter.setPen(Qt::NoPen);
  QColor soft = colour(shadow);
  // The wider edge lies under the full shadow, so it shows as a rim at half strength. Its corner
  // radius grows by the same 1.5 as its sides, which keeps the corners parallel.
  soft.setAlphaF(soft.alphaF() / 2);
  painter.setBrush(soft);
  painter.drawRoundedRect(rect.translated(0, 2).adjusted(-1.5, -1.5, 1.5, 1.5), kCardRadius + 1.5, kCardRadius + 1.5);
  painter.setBrush(colour(shadow));
  painter.drawRoundedRect(rect.translated(0, 2), kCardRadius, kCardRadius);
  // A fill that is not opaque would show the shadow through it.
  if (qAlpha(look.fill) < 255) {
    painter.setBrush(colour(kCardFill));
    painter.drawRoundedRect(rect, kCardRadius, kCardRadius);
  }
  painter.setPen(QPen(colour(look.border), look.borderWidth));
  painter.setBrush(colour(look.fill));
  painter.drawRoundedRect(rect, kCardRadius, kCardRadius);

  const Fonts& f = fonts();
  // Adds up the lines that will be drawn, to centre the block in the card. Each amount here must
  // match a step of y below, or the block drifts off centre: 42 + 6 for the circle and its gap,
  // then the name, and the other lines only when present.
  double height = kCircle + 6 + f.nameHeight;
  if (!texts.surname.isEmpty()) height += f.surnameHeight;
  if (!texts.lifespan.isEmpty()) height += 3 + f.lifespanHeight;
  double y = rect.top() + (rect.height() - height) / 2;
  const double cx = rect.center().x();
  const QRectF circle(cx - kCircle / 2, y, kCircle, kCircle);
  painter.setPen(QPen(colour(app_theme::withOpacity(sexInk, 0.45)), 1.5));
  painter.setBrush(colour(app_theme::withOpacity(sexInk, 0.15)));
  // Drawn inwards by half the 1.5 pen, so the stroke's outer edge stays within the 42 unit circle.
  painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
  painter.setPen(colour(sexInk));
  painter.setFont(f.initials);
  painter.drawText(circle, Qt::AlignCenter, texts.initials);
  y += kCircle + 6;
  const double left = rect.left() + 10;
  painter.setPen(colour(kNameInk));
  painter.setFont(f.name);
  painter.drawText(QRectF(left, y, kTextWidth, f.nameHeight), Qt::AlignCenter, texts.name);
  y += f.nameHeight;
  if (!texts.surname.isEmpty()) {
    painter.setPen(colour(kSurnameInk));
    painter.setFont(f.surname);
    painter.drawText(QRectF(left, y, kTextWidth, f.surnameHeight), Qt::AlignCenter, texts.surname);
    y += f.surnameHeight;
  }
  if (!texts.lifespan.isEmpty()) {
    painter.setPen(colour(kLifespanInk));
    painter.setFont(f.lifespan);
    painter.drawText(QRectF(left, y + 3, kTextWidth, f.lifespanHeight), Qt::AlignCenter, texts.lifespan);
  }

  if (card.upButton()) {
    // Collapsed, this chevron points up, away from the card, and expanded it points back; the
    // lower button mirrors this, so it passes childrenExpanded without the negation.
    paintButton(painter, upButtonRect(card), !card.parentsExpanded, card.parentsExpanded,
                hovered && hover.part == CardPart::upButton);
  }
  if (card.downButton()) {
    paintButton(painter, downButtonRect(card), card.childrenExpanded, card.childrenExpanded,
                hovered && hover.part == CardPart::downButton);
  }
}

void paintBox(QPainter& painter, const ChartBox& box) {
  const QRectF rect(box.pos.x, box.pos.y, FamilyLayout::kBoxWidth, FamilyLayout::kBoxHeight);
  painter.setPen(QPen(colour(app_theme::withOpacity(kGold, 0.45)), 1));
  painter.setBrush(colour(app_theme::withOpacity(kGold, 0.12)));
  painter.drawRoundedRect(rect, 5, 5);
  if (box.date.empty()) return;
  painter.setPen(colour(kGold));
  painter.setFont(fonts().date);
  const QRectF inner = rect.adjusted(4, 0, -4, 0);
  painter.drawText(inner, Qt::AlignCenter, elided(QString::fromStdString(box.date), fonts().date, inner.width()));
}

}  // namespace

CardTexts cardTexts(const GedcomIndividual& person) {
  const Fonts& f = fonts();
  CardTexts texts;
  texts.initials = QString::fromStdString(person.initials());
  // Without a given name the surname moves up to the name line, and the surname line stays empty
  // so that it is not shown twice.
  const std::string& line = person.givenName().empty() ? person.surname() : person.givenName();
  texts.name = elided(QString::fromStdString(line), f.name, kTextWidth);
  if (!person.givenName().empty() && !person.surname().empty()) {
    // Capitals are made before the text is shortened, because they are wider and the width must be
    // measured on what is drawn.
    texts.surname = elided(QString::fromStdString(person.surname()).toUpper(), f.surname, kTextWidth);
  }
  texts.lifespan = elided(QString::fromStdString(person.lifespan()), f.lifespan, kTextWidth);
  return texts;
}

// The root's look wins over hovering. Root and hover fills are translucent, which is why paintCard
// puts an opaque fill under them.
CardLook cardLook(bool isRoot, bool hovered, const std::optional<std::string>& sex) {
  if (isRoot) return {app_theme::withOpacity(kBrown, 0.1), kBrown, 2.5};
  if (hovered) return {app_theme::withOpacity(kBrown, 0.04), app_theme::withOpacity(kBrown, 0.5), 1.5};
  return {kCardFill, app_theme::withOpacity(app_theme::sexColour(sex), 0.35), 1.5};
}

ButtonLook buttonLook(bool active, bool hovered) {
  // Both states together must be tested first, or active alone would hide the hover. Active gives
  // 0.28, hovered 0.2, both 0.45, neither 0.08. The border puts hover first: 0.85 whether active
  // or not.
  const double fill = active && hovered ? 0.45 : active ? 0.28 : hovered ? 0.2 : 0.08;
  const double border = hovered ? 0.85 : active ? 0.6 : 0.35;
  return {app_theme::withOpacity(kGold, fill), app_theme::withOpacity(kGold, border)};
}

QPainterPath curvePath(ChartPoint start, ChartPoint end) {
  const auto p = chart_curves::curveCtrl(start, end);
  QPainterPath path(QPointF(p[0].x, p[0].y));
  path.cubicTo(QPointF(p[1].x, p[1].y), QPointF(p[2].x, p[2].y), QPointF(p[3].x, p[3].y));
  return path;
}

namespace {

using Cubic = std::array<QPointF, 4>;

struct Span {
  double left, top, right, bottom;
};

// The box of a cubic's four points, which holds the whole cubic.
Span spanOf(const Cubic& c) {
  // The list form of minmax returns values; the two-argument form would return references to these
  // temporary coordinates.
  const auto [left, right] = std::minmax({c[0].x(), c[1].x(), c[2].x(), c[3].x()});
  const auto [top, bottom] = std::minmax({c[0].y(), c[1].y(), c[2].y(), c[3].y()});
  return {left, top, right, bottom};
}

// The two halves of a cubic, split at its middle (de Casteljau).
std::pair<Cubic, Cubic> halves(const Cubic& c) {
  // For x values 0, 0, 8, 8 this gives a = 0, b = 4, d = 8, then ab = 2, bd = 6 and mid = 4: the
  // halves run 0, 0, 2, 4 and 4, 6, 8, 8. Both share mid exactly, so they join without a gap.
  const QPointF a = (c[0] + c[1]) / 2, b = (c[1] + c[2]) / 2, d = (c[2] + c[3]) / 2;
  const QPointF ab = (a + b) / 2, bd = (b + d) / 2;
  const QPointF mid = (ab + bd) / 2;
  return {Cubic{c[0], a, ab, mid}, Cubic{mid, bd, d, c[3]}};
}

// Appends the pieces of `whole` that come within `keep`, in order along the
// curve; a piece that follows one appended continues its line. Halving stops
// at a fixed depth, so the list of pieces to look at stays short.
void appendWithin(QPainterPath& path, const Cubic& whole, const QRectF& keep, double finest) {
  // Each split takes one piece off the list and adds two one level deeper, so at most 41 pieces
  // wait at once.
  constexpr int kMaxDepth = 40;
  struct Piece {
    Cubic cubic;
    int depth;
  };
  std::vector<Piece> pending{{whole, 0}};
  bool open = false;
  while (!pending.empty()) {
    const Piece piece = pending.back();
    pending.pop_back();
    const Span s = spanOf(piece.cubic);
    if (s.right < keep.left() || s.left > keep.right() || s.bottom < keep.top() || s.top > keep.bottom()) {
      // Ends the current line, so the next piece kept starts with moveTo. Otherwise its cubic
      // would start from the last point appended and draw a false stroke across the gap.
      open = false;
      continue;
    }
    const bool inside =
        s.left >= keep.left() && s.right <= keep.right() && s.top >= keep.top() && s.bottom <= keep.bottom();
    // A piece crossing the edge of `keep` is taken whole once its box is this small, rather than
    // being halved towards the edge for ever.
    const bool small = s.right - s.left <= finest && s.bottom - s.top <= finest;
    if (inside || small || piece.depth == kMaxDepth) {
      if (!open) path.moveTo(piece.cubic[0]);
      path.cubicTo(piece.cubic[1], piece.cubic[2], piece.cubic[3]);
      open = true;
      continue;
    }
    auto [first, second] = halves(piece.cubic);
    // The first half is taken next.
    pending.push_back({second, piece.depth + 1});
    pending.push_back({first, piece.depth + 1});
  }
}

}  // namespace

QPainterPath curvePathWithin(ChartPoint start, ChartPoint end, const QRectF& keep) {
  const auto p = chart_curves::curveCtrl(start, end);
  const Cubic cubic{QPointF(p[0].x, p[0].y), QPointF(p[1].x, p[1].y), QPointF(p[2].x, p[2].y),
                    QPointF(p[3].x, p[3].y)};
  QPainterPath path;
  // For a `keep` of 800 x 600, crossing pieces are split until they measure at most 200 each way,
  // so what is appended overhangs the area by no more than that, unless the depth limit comes
  // first.
  appendWithin(path, cubic, keep, std::max(keep.width(), keep.height()) / 4);
  return path;
}

QRectF cardRect(const ChartCard& card) {
  return QRectF(card.pos.x, card.pos.y, FamilyLayout::kCardWidth, FamilyLayout::kCardHeight);
}

QRectF upButtonRect(const ChartCard& card) {
  return QRectF(card.pos.x + (FamilyLayout::kCardWidth - FamilyTreeState::kButtonWidth) / 2,
                card.pos.y - FamilyTreeState::kButtonHeight, FamilyTreeState::kButtonWidth,
                FamilyTreeState::kButtonHeight);
}

QRectF downButtonRect(const ChartCard& card) {
  // The upper button's top is one button height above the card, so moving it by card height plus
  // button height sets its top on the card's lower edge.
  return upButtonRect(card).translated(0, FamilyLayout::kCardHeight + FamilyTreeState::kButtonHeight);
}

QRectF cardFootprint(const ChartCard& card) {
  // Covers all that paintCard draws: the soft shadow reaches 1.5 sideways and 2 + 1.5 = 3.5 below,
  // and the root's 2.5 border 1.25 outwards. A larger shadow or border needs larger margins, or
  // cards at the clip's edge are skipped while still partly visible.
  QRectF rect = cardRect(card).adjusted(-2, -2, 2, 4);
  if (card.upButton()) rect.setTop(upButtonRect(card).top() - 1);
  if (card.downButton()) rect.setBottom(downButtonRect(card).bottom() + 1);
  return rect;
}

// Texts are kept by index alone and a filled slot is not made again here, so one cache fits one
// order of cards. Use the reference before the next call, which may resize the store.
const CardTexts& TextCache::of(const ChartCard& card, std::size_t index) {
  if (index >= texts_.size()) texts_.resize(index + 1);
  auto& slot = texts_[index];
  if (!slot) slot = card.person ? cardTexts(*card.person) : CardTexts{};
  return *slot;
}

int paintCanvas(QPainter& painter, const ChartScene& scene, TextCache& texts, const QRectF& clip, Hover hover) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  constexpr double kCurvePen = 1.6;
  painter.setPen(QPen(colour(kCurve), kCurvePen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  // A curve reaching far beyond the clip is stroked only where it comes near
  // it: the pen and two device pixels of antialiasing around the clip.
  const double scale = std::sqrt(std::abs(painter.worldTransform().determinant()));
  const double reach = kCurvePen + (scale > 0 ? 2 / scale : 0);
  const QRectF keep = clip.adjusted(-reach, -reach, reach, reach);
  for (const ChartCurve& curve : scene.curves) {
    const QRectF bounds = curveBounds(curve);
    if (!meets(clip, bounds)) continue;
    painter.drawPath(clip.isNull() || keep.contains(bounds) ? curvePath(curve.start, curve.end)
                                                            : curvePathWithin(curve.start, curve.end, keep));
  }
  for (const ChartBox& box : scene.boxes) {
    const QRectF rect(box.pos.x, box.pos.y, FamilyLayout::kBoxWidth, FamilyLayout::kBoxHeight);
    if (meets(clip, rect)) paintBox(painter, box);
  }
  int painted = 0;
  for (std::size_t i = 0; i < scene.cards.size(); ++i) {
    const ChartCard& card = scene.cards[i];
    if (!meets(clip, cardFootprint(card))) continue;
    // `i` counts skipped cards too, since both the cached texts and the hover refer to places in
    // the whole scene.
    paintCard(painter, card, texts.of(card, i), hover, static_cast<int>(i));
    ++painted;
  }
  painter.restore();
  return painted;
}

}  // namespace family_chart_painter
