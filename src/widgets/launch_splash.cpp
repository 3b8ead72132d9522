/*
 * Plays a launch animation on a layer above the child widget. `start` makes a random plan of
 * flights and decodes the pictures on another thread; `loaded` then starts the play. Each frame is
 * worked out afresh from the play's progress `t`: `logoBox`, `glowAt`, `treeGrowth` and `flightAt`
 * give positions and strengths, and `paintFrame` draws them. The callbacks of three animations
 * lead from play to hold to fade, and `finish` goes straight to the fade from any earlier stage.
 * The state flags keep a stage from starting twice.
 */
#include "widgets/launch_splash.h"

#include <QFutureWatcher>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "widgets/shell_animation.h"
#include "widgets/shell_seams.h"

namespace launch_splash {

namespace {

constexpr double kTau = 2 * std::numbers::pi;

// The four numbers are edges, not a width and height, as fractions of the logo box;
// `LogoBox::place` turns them into window positions.
LogoPiece piece(const char* asset, double left, double top, double right, double bottom) {
  return LogoPiece{QString::fromLatin1(asset), QRectF(QPointF(left, top), QPointF(right, bottom))};
}

// Uniform numbers in [0, 1) from the standard Mersenne Twister's raw output,
// which the standard fixes, so a seed plans alike everywhere.
class Draws {
 public:
  explicit Draws(quint32 seed) : engine_(seed) {}
  // The engine gives 32-bit numbers, so dividing by 2^32 keeps even the largest one below 1.
  double next() { return static_cast<double>(engine_()) / 4294967296.0; }
  double between(double a, double b) { return a + next() * (b - a); }
  // Returns a signed turn in radians. The size is drawn before the direction, and swapping the two
  // draws would change the plan a seed gives.
  double spin(double minTurns, double maxTurns) {
    const double magnitude = between(minTurns, maxTurns);
    return (next() < 0.5 ? 1.0 : -1.0) * magnitude * kTau;
  }

 private:
  std::mt19937 engine_;
};

// A cubic Bézier timing curve through (0, 0), (x1, y1), (x2, y2), (1, 1).
double bezier(double x1, double y1, double x2, double y2, double x) {
  // Input outside 0 to 1 is held at the ends, which are returned exactly.
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // One coordinate of the curve: the start is 0, so its term drops out, and the end is 1, so its
  // term is s cubed alone.
  const auto at = [](double p1, double p2, double s) {
    const double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  // x(s) rises monotonically from 0 to 1: bisection finds s.
  double lo = 0, hi = 1, s = x;
  // Forty halvings narrow the bracket to 2^-40, far finer than a pixel.
  for (int i = 0; i < 40; ++i) {
    s = (lo + hi) / 2;
    if (at(x1, x2, s) < x) {
      lo = s;
    } else {
      hi = s;
    }
  }
  return at(y1, y2, (lo + hi) / 2);
}

// A quadratic curve: `m` 0 gives p0, 1 gives p2, and 0.5 mixes a quarter of p0, half of p1 and a
// quarter of p2.
QPointF bezierPoint(QPointF p0, QPointF p1, QPointF p2, double m) {
  return (1 - m) * (1 - m) * p0 + 2 * (1 - m) * m * p1 + m * m * p2;
}

// A picture that is absent or null is skipped and the rest of the frame is still drawn. The
// painter's opacity stays changed afterwards, so callers set or restore their own.
void drawImage(QPainter& painter, const Images& images, const QString& asset, const QRectF& rect, double opacity) {
  const auto found = images.find(asset);
  if (found == images.end() || found->second.isNull()) return;
  painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
  painter.drawImage(rect, found->second);
}

void drawPiece(QPainter& painter, const Images& images, const QString& asset, const QSizeF& size,
               const PieceDraw& draw, double baseOpacity) {
  // Moving the origin to the centre first makes the piece turn and grow about its own middle. The
  // turn is in radians, while QPainter takes degrees.
  painter.save();
  painter.translate(draw.centre);
  painter.rotate(draw.turn * 180.0 / std::numbers::pi);
  painter.scale(draw.scale, draw.scale);
  drawImage(painter, images, asset, QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()),
            baseOpacity * draw.opacity);
  painter.restore();
}

// The picture scaled smoothly to `size` device pixels, made once for each
// picture and size: the logo keeps its size through the whole play, so every
// frame after the first draws the tree without scaling it again.
const QImage& scaledOnce(const QImage& picture, QSize size) {
  // The cache holds one picture for the whole program, without a lock, so calls must stay on one
  // thread. The returned reference shows another picture after a call with a different source or
  // size.
  static QImage scaled;
  static qint64 source = 0;
  if (scaled.isNull() || source != picture.cacheKey() || scaled.size() != size) {
    scaled = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    source = picture.cacheKey();
  }
  return scaled;
}

}  // namespace

const std::array<LogoPiece, 11>& leaves() {
  static const std::array<LogoPiece, 11> all = {
      piece("assets/branding/splash/leaf_0.png", 0.6392, 0.0376, 0.7282, 0.1751),
      piece("assets/branding/splash/leaf_1.png", 0.2718, 0.0376, 0.3657, 0.1751),
      piece("assets/branding/splash/leaf_2.png", 0.3528, 0.2185, 0.4628, 0.3126),
      piece("assets/branding/splash/leaf_3.png", 0.5372, 0.2185, 0.6489, 0.3111),
      piece("assets/branding/splash/leaf_4.png", 0.8544, 0.2475, 1.0, 0.3314),
      piece("assets/branding/splash/leaf_5.png", 0.0, 0.2475, 0.1424, 0.3285),
      piece("assets/branding/splash/leaf_6.png", 0.4887, 0.3777, 0.5728, 0.5051),
      piece("assets/branding/splash/leaf_7.png", 0.7864, 0.4993, 0.9175, 0.5832),
      piece("assets/branding/splash/leaf_8.png", 0.0809, 0.4935, 0.2233, 0.5861),
      piece("assets/branding/splash/leaf_9.png", 0.699, 0.5137, 0.7799, 0.6193),
      piece("assets/branding/splash/leaf_10.png", 0.2201, 0.5137, 0.301, 0.6193),
  };
  return all;
}

const std::array<LogoPiece, 7>& nodes() {
  static const std::array<LogoPiece, 7> all = {
      piece("assets/branding/splash/node_0.png", 0.3819, -0.0014, 0.6198, 0.2113),
      piece("assets/branding/splash/node_1.png", 0.1197, 0.1317, 0.3155, 0.3068),
      piece("assets/branding/splash/node_2.png", 0.6877, 0.1317, 0.8835, 0.3068),
      piece("assets/branding/splash/node_3.png", 0.2735, 0.3111, 0.4046, 0.4283),
      piece("assets/branding/splash/node_4.png", 0.5971, 0.3111, 0.7282, 0.4283),
      piece("assets/branding/splash/node_5.png", -0.0032, 0.3459, 0.1635, 0.495),
      piece("assets/branding/splash/node_6.png", 0.8398, 0.3459, 1.0065, 0.495),
  };
  return all;
}

const LogoPiece& tree() {
  static const LogoPiece p = piece("assets/branding/splash/tree.png", 0.1246, 0.2084, 0.8754, 1.0);
  return p;
}

// The wordmark begins at 1.0, the logo box's lower edge, and reaches past the box on both sides.
const LogoPiece& wordmark() {
  static const LogoPiece p = piece("assets/branding/splash/wordmark.png", -0.0825, 1.0, 1.0858, 1.3893);
  return p;
}

// The same strings are the resource paths in `loadImages` and the keys that drawing looks up.
std::vector<QString> assets() {
  std::vector<QString> all{tree().asset, wordmark().asset};
  for (const LogoPiece& p : leaves()) all.push_back(p.asset);
  for (const LogoPiece& p : nodes()) all.push_back(p.asset);
  return all;
}

// Gives how far `t` has come from `a` to `b`, held to 0 to 1: span(0.88, 0.80, 0.96) is 0.5. `b`
// must be greater than `a`.
double span(double t, double a, double b) { return std::clamp((t - a) / (b - a), 0.0, 1.0); }

double ease(Curve curve, double x) {
  switch (curve) {
    case Curve::easeIn:
      return bezier(0.42, 0.0, 1.0, 1.0, x);
    case Curve::easeOut:
      return bezier(0.0, 0.0, 0.58, 1.0, x);
    case Curve::easeInOutSine:
      return bezier(0.445, 0.05, 0.55, 0.95, x);
    case Curve::easeInOutCubic:
      return bezier(0.645, 0.045, 0.355, 1.0, x);
    case Curve::easeOutCubic:
      return bezier(0.215, 0.61, 0.355, 1.0, x);
    case Curve::easeOutBack:
      // The control value 1.275 lifts the curve above 1 before it settles, so a piece briefly
      // grows past its full size.
      return bezier(0.175, 0.885, 0.32, 1.275, x);
  }
  return x;
}

// Every draw comes from one sequence in a fixed order, so adding, removing or moving one changes
// all that follow for the same seed.
std::vector<Flight> plan(quint32 seed) {
  Draws draw(seed);
  std::vector<Flight> flights;
  std::array<int, 11> order{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // A Fisher-Yates shuffle: each place from the last down swaps with a random place at or before
  // it, and `min` keeps `j` from passing `i`.
  for (int i = 10; i > 0; --i) {
    const int j = std::min(i, static_cast<int>(draw.next() * (i + 1)));
    std::swap(order[i], order[j]);
  }
  const double n = 11;
  for (int i = 0; i < 11; ++i) {
    Flight f;
    f.piece = leaves()[order[i]];
    // The latest leaf starts by about 0.556 and flies at most 0.22, so all leaves have landed
    // before the logo begins to rise at 0.80.
    f.start = 0.18 + i * 0.38 / n + draw.between(0, 0.03);
    f.duration = draw.between(0.17, 0.22);
    f.angle = draw.between(0, kTau);
    f.distance = draw.between(0.6, 0.9);
    f.bend = draw.between(-0.45, 0.45);
    f.spin = draw.spin(1.0, 2.2);
    flights.push_back(f);
  }
  // The nodes arrive from the lowest pair up to node 0 at the top, which comes last.
  const int nodeOrder[] = {5, 6, 3, 4, 1, 2, 0};
  for (int i = 0; i < 7; ++i) {
    Flight f;
    f.piece = nodes()[nodeOrder[i]];
    f.node = true;
    f.topNode = nodeOrder[i] == 0;
    // The last node starts near 0.642 and flies for 0.24, so it is still in the air when the rise
    // begins at 0.80; the others have landed by then.
    f.start = 0.27 + 0.062 * i + draw.between(-0.01, 0.01);
    f.duration = f.topNode ? 0.24 : 0.2;
    f.angle = draw.between(0, kTau);
    f.distance = draw.between(0.65, 0.95);
    f.bend = draw.between(-0.35, 0.35);
    f.spin = draw.spin(0.4, 0.9);
    flights.push_back(f);
  }
  return flights;
}

QRectF LogoBox::place(const QRectF& units) const {
  return QRectF(x0 + units.left() * width, y0 + units.top() * height, units.width() * width, units.height() * height);
}

LogoBox logoBox(double t, QSizeF window) {
  const double W = window.width(), H = window.height();
  LogoBox box;
  // The smallest of three limits wins: 0.68 of the window's height for logo and wordmark together,
  // 0.84 of its width for the wordmark, and 380.
  box.height = std::min({0.68 * H / kWithWordmark, 0.84 * W / kWordmarkWidth, 380.0});
  box.width = kAspect * box.height;
  box.rise = ease(Curve::easeInOutCubic, span(t, 0.80, 0.96));
  box.x0 = (W - box.width) / 2;
  const double c = (H - box.height) / 2;
  // Slides from the logo centred alone, at `rise` 0, to the logo and wordmark centred as one
  // block, at `rise` 1.
  box.y0 = c + ((H - kWithWordmark * box.height) / 2 - c) * box.rise;
  box.seed = QPointF(box.x0 + kSeed.x() * box.width, box.y0 + kSeed.y() * box.height);
  return box;
}

// Before its start a flight returns an empty result and nothing is drawn. After its end the pose
// is clamped, so the piece rests on its target. The target is passed in for each frame, which lets
// a piece follow the logo as it rises.
FlightDraw flightAt(const Flight& flight, double t, const QRectF& target, QSizeF window) {
  FlightDraw out;
  const double a = (t - flight.start) / flight.duration;
  if (a <= 0) return out;
  const QPointF p2 = target.center();
  const double reach = flight.distance * std::max(window.width(), window.height());
  const QPointF p0 = p2 + QPointF(std::cos(flight.angle), std::sin(flight.angle)) * reach;
  const QPointF d = p2 - p0;
  // The middle control point is pushed sideways from the midpoint by `bend` times the distance:
  // for d = (100, 0) and bend 0.45 it moves by (0, 45).
  const QPointF p1 = (p0 + p2) / 2 + QPointF(-d.y(), d.x()) * flight.bend;
  // A piece fades in over the first 12% of its flight.
  const double o = std::clamp(a / 0.12, 0.0, 1.0);
  const auto pose = [&](double u, double opacity) {
    const double clamped = std::clamp(u, 0.0, 1.0);
    const double m = ease(Curve::easeOutCubic, clamped);
    // The remaining turn shrinks with the distance still to go, so the piece lands upright; its
    // scale goes from 0.35 to 1.
    return PieceDraw{bezierPoint(p0, p1, p2, m), opacity, 0.35 + 0.65 * ease(Curve::easeOutBack, clamped),
                     flight.spin * (1 - m)};
  };
  if (a < 1) {
    // Three ghosts trail by 0.21, 0.14 and 0.07 of the flight, the farthest first so that nearer
    // ones lie on top. At a = 0.1 only the nearest has set out. After landing there are none.
    for (int n = 3; n >= 1; --n) {
      if (a - 0.07 * n > 0) out.trail.push_back(pose(a - 0.07 * n, o * 0.22 / n));
    }
  }
  if (flight.node) {
    const double length = flight.topNode ? 0.14 : 0.09;
    // The ripple starts when 80% of the flight is done: a start of 0.27 and a duration of 0.2 give
    // a ring from 0.43 to 0.52.
    const double x = (t - (flight.start + 0.8 * flight.duration)) / length;
    if (x > 0 && x < 1) {
      const double grow = flight.topNode ? 1.1 : 0.7;
      out.ripple = RippleDraw{p2, target.width() * (1 + grow * ease(Curve::easeOut, x)), 0.7 * (1 - x),
                              flight.topNode ? 3.0 : 2.0};
    }
  }
  out.piece = pose(a, o);
  return out;
}

Glow glowAt(double t, double logoWidth) {
  // The glow brightens until 0.07, holds until 0.12 and is gone by 0.34, while its radius grows
  // from 0.12 to 0.22 of the logo's width.
  const double g = span(t, 0, 0.07);
  const double f = span(t, 0.12, 0.34);
  return Glow{ease(Curve::easeOut, g) * (1 - ease(Curve::easeIn, f)), logoWidth * (0.12 + 0.1 * g)};
}

double treeGrowth(double t) { return ease(Curve::easeInOutSine, span(t, 0.04, 0.32)); }

void paintFrame(QPainter& painter, double t, QSizeF window, const std::vector<Flight>& flights, const Images& images) {
  // setOpacity replaces the painter's value instead of multiplying it, so the caller's opacity,
  // which carries the fade, is kept here and worked into each drawing step.
  const double base = painter.opacity();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const LogoBox box = logoBox(t, window);
  const QColor gold = QColor::fromRgba(kGold);

  if (const Glow glow = glowAt(t, box.width); glow.strength > 0) {
    QRadialGradient gradient(box.seed, glow.radius);
    QColor centre = gold;
    centre.setAlphaF(std::clamp(0.45 * glow.strength, 0.0, 1.0));
    QColor rim = gold;
    rim.setAlphaF(0);
    gradient.setColorAt(0, centre);
    gradient.setColorAt(1, rim);
    painter.setOpacity(base);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(box.seed, glow.radius, glow.radius);
  }

  if (const double p = treeGrowth(t); p > 0) {
    const auto found = images.find(tree().asset);
    if (found != images.end() && !found->second.isNull()) {
      const QRectF rect = box.place(tree().rect);
      double reach = 0;
      // The distance to the farthest corner is the radius at which the circle around the seed
      // covers the whole tree.
      for (const QPointF& corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
        reach = std::max(reach, std::hypot(corner.x() - box.seed.x(), corner.y() - box.seed.y()));
      }
      const double feather = 0.12 * box.height;
      // The lower bound keeps the division by `radius` below from meeting zero.
      const double radius = std::max(p * (reach + feather), 0.01);
      // The tree drawn into a picture of its own, then cut by the mask.
      const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
      const QSize device = (rect.size() * ratio).toSize().expandedTo(QSize(1, 1));
      // The copy is what gets cut; cutting the cached picture itself would spoil the next frames.
      QImage grown = scaledOnce(found->second, device).copy();
      grown.setDevicePixelRatio(ratio);
      {
        // This painter must end before `grown` is drawn, hence the block of its own.
        QPainter cut(&grown);
        QRadialGradient mask(box.seed - rect.topLeft(), radius);
        mask.setColorAt(0, Qt::black);
        // The solid part ends one feather inside the rim. With reach 400 and feather 40, p = 1
        // gives radius 440 and a stop at 400/440, so every corner is fully shown.
        mask.setColorAt(std::clamp(std::max(0.0, (p * (reach + feather) - feather) / radius), 0.0, 1.0), Qt::black);
        mask.setColorAt(1, Qt::transparent);
        // This mode keeps the tree's own colours and multiplies them by the mask's alpha, so black
        // serves only as an opaque value.
        cut.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        cut.fillRect(QRectF(QPointF(0, 0), rect.size()), mask);
      }
      painter.setOpacity(base);
      painter.drawImage(rect.topLeft(), grown);
    }
  }

  // Two passes over the flights put every node above every leaf, whatever the order of the plan.
  for (bool nodesNow : {false, true}) {
    for (const Flight& flight : flights) {
      if (flight.node != nodesNow) continue;
      const QRectF target = box.place(flight.piece.rect);
      const FlightDraw draw = flightAt(flight, t, target, window);
      for (const PieceDraw& ghost : draw.trail) drawPiece(painter, images, flight.piece.asset, target.size(), ghost, base);
      if (draw.ripple) {
        QColor ring = gold;
        ring.setAlphaF(std::clamp(draw.ripple->opacity, 0.0, 1.0));
        painter.setOpacity(base);
        painter.setPen(QPen(ring, draw.ripple->stroke));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(draw.ripple->centre, draw.ripple->diameter / 2, draw.ripple->diameter / 2);
      }
      if (draw.piece) drawPiece(painter, images, flight.piece.asset, target.size(), *draw.piece, base);
    }
  }

  // The wordmark fades in as the logo rises, starting 18 units below its place.
  if (box.rise > 0) {
    drawImage(painter, images, wordmark().asset, box.place(wordmark().rect).translated(0, (1 - box.rise) * 18),
              base * box.rise);
  }
  painter.restore();
}

// Runs on a worker thread, which is why it uses QImage and not QPixmap. Pictures that fail to load
// are left out of the map.
Images loadImages() {
  Images images;
  for (const QString& asset : assets()) {
    QImage image(QStringLiteral(":/") + asset);
    if (!image.isNull()) images.emplace(asset, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  return images;
}

}  // namespace launch_splash

namespace {

// The parchment layer: it takes every tap, and a tap ends the splash.
class SplashLayer : public QWidget {
 public:
  explicit SplashLayer(LaunchSplash* splash) : QWidget(splash), splash_(splash) {
    setObjectName(QStringLiteral("launchSplash"));
    setAccessibleName(QStringLiteral("Veldra"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    splash_->paintLayer(painter);
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Accepting the press keeps it from going on to the parent widget.
    event->accept();
    splash_->finish();
  }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

 private:
  LaunchSplash* splash_;
};

}  // namespace

LaunchSplash::LaunchSplash(QWidget* child, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
  // The layer stays outside the layout, so that it can cover the child instead of sharing the
  // space with it.
  layer_ = new SplashLayer(this);
  play_ = new ShellAnimation(
      [this] {
        layer_->update();
        // A play that has started but no longer runs has ended. The other flags let the hold begin
        // once, and not after a tap has already started the fade.
        if (playStarted_ && !play_->running() && !holding_ && !fadeStarted_ && !done_) {
          // The picture is complete: it holds, then fades.
          holding_ = true;
          hold_->start(launch_splash::kHoldMs);
        }
      },
      this);
  hold_ = new ShellAnimation(
      [this] {
        if (holding_ && !hold_->running()) finish();
      },
      this);
  fade_ = new ShellAnimation(
      [this] {
        layer_->update();
        if (fadeStarted_ && !fade_->running() && !done_) setDone();
      },
      this);
  layer_->raise();
}

LaunchSplash::~LaunchSplash() {
  // With these values the conditions in all three callbacks are false, so one that runs during
  // destruction starts no further stage.
  holding_ = false;
  fadeStarted_ = false;
  done_ = true;
}

bool LaunchSplash::playing() const { return playStarted_ && play_->running(); }

std::optional<double> LaunchSplash::playValue() const {
  if (!playStarted_) return std::nullopt;
  return play_->progress();
}

const std::vector<launch_splash::Flight>& LaunchSplash::flights() {
  // A new plan every run.
  if (flights_.empty()) flights_ = launch_splash::plan(QRandomGenerator::global()->generate());
  return flights_;
}

// Called by a tap and by the end of the hold; once the fade has begun, further calls change
// nothing. `holding_` is cleared before the stop, so a callback run by it could not enter here
// again.
void LaunchSplash::finish() {
  if (holding_) {
    holding_ = false;
    hold_->stop();
  }
  if (fadeStarted_ || done_) return;
  fadeStarted_ = true;
  fade_->start(launch_splash::kFadeMs);
}

void LaunchSplash::setDone() {
  done_ = true;
  // Once hidden, the layer no longer takes the taps meant for the child.
  layer_->hide();
}

void LaunchSplash::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can be shown many times, but the splash starts only at the first.
  if (!started_) start();
}

void LaunchSplash::start() {
  started_ = true;
  // The setting is a function that may be empty, so it is tested before it is called. With reduced
  // motion no picture is loaded and the child shows at once.
  if (ShellSeams::current().reducedMotion && ShellSeams::current().reducedMotion()) {
    setDone();
    return;
  }
  if (done_) return;
  flights();
  loading_ = true;
  // Every picture is decoded before the first frame, off the interface thread.
  auto* watcher = new QFutureWatcher<launch_splash::Images>(this);
  // Connected before the future is set, so that its end cannot be missed; with `this` as context
  // the handler is not run for a destroyed splash.
  connect(watcher, &QFutureWatcher<launch_splash::Images>::finished, this, [this, watcher] {
    // Deletion waits for the event loop, so the watcher's result can still be read in the next
    // line.
    watcher->deleteLater();
    loaded(watcher->result());
  });
  watcher->setFuture(QtConcurrent::run(&launch_splash::loadImages));
}

void LaunchSplash::loaded(launch_splash::Images images) {
  loading_ = false;
  images_ = std::move(images);
  // A tap while loading has begun the fade: the animation never starts.
  if (done_ || fadeStarted_ || !isVisible()) return;
  playStarted_ = true;
  play_->start(launch_splash::kPlayMs);
}

void LaunchSplash::paintLayer(QPainter& painter) {
  const double fade = fadeStarted_ ? fade_->progress() : 0.0;
  // The fade applies to the background and, through the painter's opacity, to the whole frame.
  // Until the play starts only the plain background is drawn.
  painter.setOpacity(1.0 - fade);
  painter.fillRect(layer_->rect(), QColor::fromRgba(launch_splash::kParchment));
  if (playStarted_) launch_splash::paintFrame(painter, play_->progress(), QSizeF(layer_->size()), flights_, images_);
}

void LaunchSplash::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout sizes the layer, so it is fitted to the splash here.
  layer_->setGeometry(rect());
}
