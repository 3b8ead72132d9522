#include "screens/chart/family_chart_painter.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/text.h"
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
constexpr double kCircle = 42;

struct Fonts {
  QFont initials = chartFont(TextStyle{app_theme::kPlayfair, 15, 700, std::nullopt});
  QFont name = chartFont(TextStyle{app_theme::kLato, 11, 700, std::nullopt});
  QFont surname = chartFont(TextStyle{app_theme::kLato, 9, 600, 0.8});
  QFont lifespan = chartFont(TextStyle{app_theme::kLato, 9, 400, std::nullopt});
  QFont date = chartFont(TextStyle{app_theme::kLato, 7, 600, std::nullopt});
  double nameHeight = QFontMetricsF(name).height();
  double surnameHeight = QFontMetricsF(surname).height();
  double lifespanHeight = QFontMetricsF(lifespan).height();
};

const Fonts& fonts() {
  static const Fonts shared;
  return shared;
}

QColor colour(QRgb rgb) { return QColor::fromRgba(rgb); }

QString elided(const QString& text, const QFont& font, double width) { return fitLine(text, font, width); }

// One fitted line centred in `rect`. Should the painter find it wider than
// the rect after all (a font it falls back to), it stands at the side the
// text starts from, so that only its end is lost.
void drawLine(QPainter& painter, const QRectF& rect, const QString& text) {
  Qt::Alignment align = Qt::AlignCenter;
  if (QFontMetricsF(painter.font()).horizontalAdvance(text) > rect.width()) {
    align = Qt::AlignVCenter | (text.isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
  }
  painter.drawText(rect, align, text);
}

bool meets(const QRectF& clip, const QRectF& rect) { return clip.isNull() || clip.intersects(rect); }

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
  const double half = chevronUp ? -2.5 : 2.5;
  QPainterPath chevron;
  chevron.moveTo(c.x() - 5, c.y() - half);
  chevron.lineTo(c.x(), c.y() + half);
  chevron.lineTo(c.x() + 5, c.y() - half);
  painter.setPen(QPen(colour(kGold), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(chevron);
}

void paintCard(QPainter& painter, const ChartCard& card, const CardTexts& texts, Hover hover, int index) {
  const bool hovered = hover.card == index;
  const std::optional<std::string> noSex;
  const auto& sex = card.person ? card.person->sex() : noSex;
  const QRgb sexInk = app_theme::sexColour(sex);
  const CardLook look = cardLook(card.isRoot, hovered && hover.part == CardPart::card, sex);
  const QRectF rect = cardRect(card);

  // The shadow, 2 below the card, softened by a wider faint edge.
  const QRgb shadow = card.isRoot                                     ? app_theme::withOpacity(kBrown, 0.18)
                      : hovered && hover.part == CardPart::card ? app_theme::withOpacity(kBrown, 0.08)
                                                                      : QRgb(0x18000000);
  painter.setPen(Qt::NoPen);
  QColor soft = colour(shadow);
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
  double height = kCircle + 6 + f.nameHeight;
  if (!texts.surname.isEmpty()) height += f.surnameHeight;
  if (!texts.lifespan.isEmpty()) height += 3 + f.lifespanHeight;
  double y = rect.top() + (rect.height() - height) / 2;
  const double cx = rect.center().x();
  const QRectF circle(cx - kCircle / 2, y, kCircle, kCircle);
  painter.setPen(QPen(colour(app_theme::withOpacity(sexInk, 0.45)), 1.5));
  painter.setBrush(colour(app_theme::withOpacity(sexInk, 0.15)));
  painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
  painter.setPen(colour(sexInk));
  painter.setFont(f.initials);
  painter.drawText(circle, Qt::AlignCenter, texts.initials);
  y += kCircle + 6;
  const double left = rect.left() + 10;
  painter.setPen(colour(kNameInk));
  painter.setFont(f.name);
  drawLine(painter, QRectF(left, y, kTextWidth, f.nameHeight), texts.name);
  y += f.nameHeight;
  if (!texts.surname.isEmpty()) {
    painter.setPen(colour(kSurnameInk));
    painter.setFont(f.surname);
    drawLine(painter, QRectF(left, y, kTextWidth, f.surnameHeight), texts.surname);
    y += f.surnameHeight;
  }
  if (!texts.lifespan.isEmpty()) {
    painter.setPen(colour(kLifespanInk));
    painter.setFont(f.lifespan);
    drawLine(painter, QRectF(left, y + 3, kTextWidth, f.lifespanHeight), texts.lifespan);
  }

  if (card.upButton()) {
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

QFont chartFont(const TextStyle& style) {
  QFont font = style.font();
  if (!style.letterSpacing) font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  return font;
}

const QFont& lineFont(family_tree_diagram::CardLine line) {
  using family_tree_diagram::CardLine;
  const Fonts& f = fonts();
  switch (line) {
    case CardLine::name:
      return f.name;
    case CardLine::surname:
      return f.surname;
    case CardLine::lifespan:
      break;
  }
  return f.lifespan;
}

QString fitLine(const QString& text, const QFont& font, double width) {
  const QFontMetricsF metrics(font);
  // The width the line takes laid out as `QPainter::drawText` lays it out.
  const auto laidWidth = [&](const QString& line) {
    return metrics.boundingRect(QRectF(0, 0, width, metrics.height()), Qt::AlignCenter, line).width();
  };
  // Eliding measures a letter-spaced line a little short of its layout, so
  // such a line may come out too wide: it is cut again, shorter.
  QString shown = metrics.elidedText(text, Qt::ElideRight, width);
  for (double limit = width; laidWidth(shown) > width && limit > 0;) {
    limit -= std::max(1.0, laidWidth(shown) - width);
    shown = metrics.elidedText(text, Qt::ElideRight, limit);
  }
  return shown;
}

std::string fitCardLine(family_tree_diagram::CardLine line, std::string_view text) {
  const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return fitLine(whole, lineFont(line), kTextWidth).toStdString();
}

CardTexts cardTexts(const GedcomIndividual& person) {
  using family_tree_diagram::CardLine;
  CardTexts texts;
  texts.initials = QString::fromStdString(person.initials());
  const std::string& line = person.givenName().empty() ? person.surname() : person.givenName();
  texts.name = elided(QString::fromStdString(line), lineFont(CardLine::name), kTextWidth);
  if (!person.givenName().empty() && !person.surname().empty()) {
    texts.surname = elided(QString::fromStdString(base::toUpperFull(person.surname())), lineFont(CardLine::surname),
                           kTextWidth);
  }
  texts.lifespan = elided(QString::fromStdString(person.lifespan()), lineFont(CardLine::lifespan), kTextWidth);
  return texts;
}

CardLook cardLook(bool isRoot, bool hovered, const std::optional<std::string>& sex) {
  if (isRoot) return {app_theme::withOpacity(kBrown, 0.1), kBrown, 2.5};
  if (hovered) return {app_theme::withOpacity(kBrown, 0.04), app_theme::withOpacity(kBrown, 0.5), 1.5};
  return {kCardFill, app_theme::withOpacity(app_theme::sexColour(sex), 0.35), 1.5};
}

ButtonLook buttonLook(bool active, bool hovered) {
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
  const auto [left, right] = std::minmax({c[0].x(), c[1].x(), c[2].x(), c[3].x()});
  const auto [top, bottom] = std::minmax({c[0].y(), c[1].y(), c[2].y(), c[3].y()});
  return {left, top, right, bottom};
}

// The two halves of a cubic, split at its middle (de Casteljau).
std::pair<Cubic, Cubic> halves(const Cubic& c) {
  const QPointF a = (c[0] + c[1]) / 2, b = (c[1] + c[2]) / 2, d = (c[2] + c[3]) / 2;
  const QPointF ab = (a + b) / 2, bd = (b + d) / 2;
  const QPointF mid = (ab + bd) / 2;
  return {Cubic{c[0], a, ab, mid}, Cubic{mid, bd, d, c[3]}};
}

// Appends the pieces of `whole` that come within `keep`, in order along the
// curve; a piece that follows one appended continues its line. Halving stops
// at a fixed depth, so the list of pieces to look at stays short.
void appendWithin(QPainterPath& path, const Cubic& whole, const QRectF& keep, double finest) {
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
      open = false;
      continue;
    }
    const bool inside =
        s.left >= keep.left() && s.right <= keep.right() && s.top >= keep.top() && s.bottom <= keep.bottom();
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
  return upButtonRect(card).translated(0, FamilyLayout::kCardHeight + FamilyTreeState::kButtonHeight);
}

QRectF cardFootprint(const ChartCard& card) {
  QRectF rect = cardRect(card).adjusted(-2, -2, 2, 4);
  if (card.upButton()) rect.setTop(upButtonRect(card).top() - 1);
  if (card.downButton()) rect.setBottom(downButtonRect(card).bottom() + 1);
  return rect;
}

const CardTexts& TextCache::of(const ChartCard& card, std::size_t index) {
  if (index >= texts_.size()) texts_.resize(index + 1);
  auto& slot = texts_[index];
  if (!slot) slot = card.person ? cardTexts(*card.person) : CardTexts{};
  return *slot;
}

namespace {

constexpr double kCurvePen = 1.6;

// Hairlines drawn by hand: a line one device pixel wide, its ink shared
// between the two pixels nearest its middle in each column (or row) it
// crosses and weakened by `opacity` (the pen's width on the device), the way
// the painter draws a pen no wider than a pixel. The painter hands every pair
// of pixels to its blending on its own, so a long thin line costs a call per
// pixel; here each pixel is one byte of coverage, and the coverage is put
// onto the device in one picture at the end. All lines have one colour, so laying them over each
// other in coverage and then the colour over the device gives what laying
// each line over the device in turn gives.
class Hairlines {
 public:
  Hairlines(const QRect& area, double opacity)
      : area_(area.isValid() ? area : QRect()),
        ink_(static_cast<int>(256 * std::clamp(opacity, 0.0, 1.0))),
        stride_(static_cast<std::size_t>(area_.width()) + 2),
        coverage_(stride_ * (static_cast<std::size_t>(area_.height()) + 2), 0) {}

  // A path of moves, lines and cubics, mapped onto the device by `toDevice`
  // (pixel centres at .5).
  void add(const QPainterPath& path, const QTransform& toDevice) {
    QPointF at;
    for (int i = 0; i < path.elementCount(); ++i) {
      const QPainterPath::Element e = path.elementAt(i);
      if (e.isMoveTo()) {
        at = toDevice.map(QPointF(e.x, e.y));
      } else if (e.isLineTo()) {
        const QPointF to = toDevice.map(QPointF(e.x, e.y));
        line(at, to);
        at = to;
      } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
        const QPointF c1 = toDevice.map(QPointF(e.x, e.y));
        const QPointF c2 = toDevice.map(QPointF(path.elementAt(i + 1).x, path.elementAt(i + 1).y));
        const QPointF to = toDevice.map(QPointF(path.elementAt(i + 2).x, path.elementAt(i + 2).y));
        cubic(at, c1, c2, to);
        at = to;
        i += 2;
      }
    }
  }

  // Lays the lines in `ink` over the painter's device.
  void paint(QPainter& painter, QRgb ink) const {
    const QRect used = QRect(QPoint(left_, top_), QPoint(right_, bottom_)) & QRect(QPoint(), area_.size());
    if (used.isEmpty()) return;
    std::array<QRgb, 256> shade{};
    for (int a = 0; a < 256; ++a) {
      shade[static_cast<std::size_t>(a)] = qRgba(qRed(ink) * a / 255, qGreen(ink) * a / 255, qBlue(ink) * a / 255, a);
    }
    QImage image(used.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < used.height(); ++y) {
      const std::uint8_t* from = cell(used.left(), used.top() + y);
      auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < used.width(); ++x) to[x] = shade[from[x]];
    }
    // The picture goes onto the device pixel for pixel, whatever the view's
    // transformation.
    painter.save();
    const QTransform worldToDevice = painter.worldTransform().inverted() * painter.deviceTransform();
    painter.setWorldTransform(worldToDevice.inverted());
    painter.drawImage(used.topLeft() + area_.topLeft(), image);
    painter.restore();
  }

 private:
  // The coverage of the area's pixel (x, y); a margin of one pixel all round
  // takes what falls just outside.
  std::uint8_t* cell(int x, int y) {
    return &coverage_[static_cast<std::size_t>(y + 1) * stride_ + static_cast<std::size_t>(x + 1)];
  }
  const std::uint8_t* cell(int x, int y) const {
    return &coverage_[static_cast<std::size_t>(y + 1) * stride_ + static_cast<std::size_t>(x + 1)];
  }

  // Lays `ink` (0 to 255) over a pixel's coverage, as one stroke of ink over
  // another.
  static void lay(std::uint8_t& c, int ink) {
    const int added = (255 - c) * ink + 128;
    c = static_cast<std::uint8_t>(c + ((added + (added >> 8)) >> 8));
  }

  // One straight piece in device pixels: every column (or row, when steeper)
  // whose middle lies in [a, b) along the longer direction gets one pixel's
  // worth of ink, shared by the two pixels nearest the line's middle there.
  void line(QPointF a, QPointF b) {
    a -= area_.topLeft();
    b -= area_.topLeft();
    const bool steep = std::abs(b.y() - a.y()) > std::abs(b.x() - a.x());
    double u0 = steep ? a.y() : a.x(), v0 = steep ? a.x() : a.y();
    double u1 = steep ? b.y() : b.x(), v1 = steep ? b.x() : b.y();
    if (u0 == u1) return;
    if (u0 > u1) {
      std::swap(u0, u1);
      std::swap(v0, v1);
    }
    const int along = steep ? area_.height() : area_.width();
    const int across = steep ? area_.width() : area_.height();
    const int first = static_cast<int>(std::max(0.0, std::ceil(u0 - 0.5)));
    const int last = static_cast<int>(std::min(static_cast<double>(along), std::ceil(u1 - 0.5)));
    if (first >= last) return;
    const double slope = (v1 - v0) / (u1 - u0);
    // The line's middle across, less half a pixel, in 1/65536 of a pixel.
    constexpr double kOne = 65536;
    const double start = v0 + (first + 0.5 - u0) * slope - 0.5;
    if (std::abs(start) > 1e6 || std::abs(slope) > 1) return;
    std::int64_t v = std::llround(start * kOne);
    const std::int64_t step = std::llround(slope * kOne);
    const std::ptrdiff_t alongStep = steep ? static_cast<std::ptrdiff_t>(stride_) : 1;
    const std::ptrdiff_t acrossStep = steep ? 1 : static_cast<std::ptrdiff_t>(stride_);
    std::uint8_t* origin = cell(0, 0);
    for (int u = first; u < last; ++u, v += step) {
      const auto row = static_cast<int>(v >> 16);
      // Rows -1 and `across` fall in the margin.
      if (row < -1 || row >= across) continue;
      const int share = static_cast<int>((v >> 8) & 0xFF);
      std::uint8_t* pixel = origin + u * alongStep + row * acrossStep;
      lay(pixel[0], ((255 - share) * ink_) >> 8);
      lay(pixel[acrossStep], (share * ink_) >> 8);
    }
    // What the piece may have inked, for the picture's bounds.
    const int low = static_cast<int>(std::floor(std::min(v0, v1))) - 1;
    const int high = static_cast<int>(std::ceil(std::max(v0, v1))) + 1;
    (steep ? left_ : top_) = std::min(steep ? left_ : top_, low);
    (steep ? right_ : bottom_) = std::max(steep ? right_ : bottom_, high);
    (steep ? top_ : left_) = std::min(steep ? top_ : left_, first);
    (steep ? bottom_ : right_) = std::max(steep ? bottom_ : right_, last - 1);
  }

  // A cubic in straight pieces that stray from it by at most a quarter pixel.
  void cubic(QPointF p0, QPointF p1, QPointF p2, QPointF p3) {
    const QPointF d1 = p0 - 2 * p1 + p2, d2 = p1 - 2 * p2 + p3;
    const double bend = std::max(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
    constexpr double kTolerance = 0.25;
    const int pieces = std::clamp(static_cast<int>(std::ceil(std::sqrt(0.75 * bend / kTolerance))), 1, 4096);
    QPointF from = p0;
    for (int k = 1; k <= pieces; ++k) {
      const double t = static_cast<double>(k) / pieces, s = 1 - t;
      const QPointF to = k == pieces ? p3 : s * s * s * p0 + 3 * s * s * t * p1 + 3 * s * t * t * p2 + t * t * t * p3;
      line(from, to);
      from = to;
    }
  }

  QRect area_;
  // The ink of a pixel wholly under the line, in 1/256.
  int ink_;
  std::size_t stride_;
  std::vector<std::uint8_t> coverage_;
  // The area's pixels (their own coordinates) any line may have inked.
  int top_ = std::numeric_limits<int>::max();
  int bottom_ = std::numeric_limits<int>::min();
  int left_ = std::numeric_limits<int>::max();
  int right_ = std::numeric_limits<int>::min();
};

// The curves' pen on the device when it is no wider than a pixel there and
// the view only moves and scales: its width in device pixels.
std::optional<double> hairlineWidth(const QTransform& toDevice) {
  if (toDevice.type() > QTransform::TxScale || toDevice.m11() <= 0 || toDevice.m22() <= 0) return std::nullopt;
  const double width = kCurvePen * std::max(toDevice.m11(), toDevice.m22());
  if (width > 1) return std::nullopt;
  return width;
}

// The device pixels a paint within `clip` (canvas units; all of them when
// null) covers. A widget paints into its window's picture, away from its
// corner, so the device is the engine's: the part being repainted there, or
// else the whole of it.
QRect deviceArea(const QPainter& painter, const QRectF& clip) {
  const QPaintEngine* engine = painter.paintEngine();
  QRect area = engine->systemClip().boundingRect();
  if (area.isEmpty()) {
    const QPaintDevice* device = engine->paintDevice();
    if (!device) return {};
    // Pictures count their own pixels; other devices count in units of their
    // pixel ratio.
    const bool inPixels = device->devType() == QInternal::Image || device->devType() == QInternal::Pixmap;
    const double ratio = inPixels ? 1 : device->devicePixelRatio();
    area = QRect(0, 0, static_cast<int>(std::ceil(device->width() * ratio)),
                 static_cast<int>(std::ceil(device->height() * ratio)));
  }
  if (!clip.isNull()) area &= painter.deviceTransform().mapRect(clip).toAlignedRect().adjusted(-1, -1, 1, 1);
  return area;
}

}  // namespace

int paintCanvas(QPainter& painter, const ChartScene& scene, TextCache& texts, const QRectF& clip, Hover hover) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(QPen(colour(kCurve), kCurvePen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  // A curve reaching far beyond the clip is stroked only where it comes near
  // it: the pen and two device pixels of antialiasing around the clip.
  const double scale = std::sqrt(std::abs(painter.worldTransform().determinant()));
  const double reach = kCurvePen + (scale > 0 ? 2 / scale : 0);
  const QRectF keep = clip.adjusted(-reach, -reach, reach, reach);
  // Zoomed out, the curves are hairlines, drawn by hand.
  const QTransform toDevice = painter.deviceTransform();
  const QPaintEngine* engine = painter.paintEngine();
  const std::optional<double> hairline =
      engine && engine->type() == QPaintEngine::Raster ? hairlineWidth(toDevice) : std::nullopt;
  std::optional<Hairlines> hairlines;
  if (hairline) hairlines.emplace(deviceArea(painter, clip), *hairline);
  for (const ChartCurve& curve : scene.curves) {
    const QRectF bounds = curveBounds(curve);
    if (!meets(clip, bounds)) continue;
    const QPainterPath path = clip.isNull() || keep.contains(bounds) ? curvePath(curve.start, curve.end)
                                                                     : curvePathWithin(curve.start, curve.end, keep);
    if (hairlines) {
      hairlines->add(path, toDevice);
    } else {
      painter.drawPath(path);
    }
  }
  if (hairlines) hairlines->paint(painter, kCurve);
  for (const ChartBox& box : scene.boxes) {
    const QRectF rect(box.pos.x, box.pos.y, FamilyLayout::kBoxWidth, FamilyLayout::kBoxHeight);
    if (meets(clip, rect)) paintBox(painter, box);
  }
  int painted = 0;
  for (std::size_t i = 0; i < scene.cards.size(); ++i) {
    const ChartCard& card = scene.cards[i];
    if (!meets(clip, cardFootprint(card))) continue;
    paintCard(painter, card, texts.of(card, i), hover, static_cast<int>(i));
    ++painted;
  }
  painter.restore();
  return painted;
}

}  // namespace family_chart_painter
