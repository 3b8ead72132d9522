#pragma once
// The animated overlay that greets the user once per run: on a parchment
// layer a gold glow lights at the seed of a tree, the tree grows outwards,
// eleven leaves and seven nodes fly in from beyond the window's edges, the
// finished logo rises and the wordmark fades in. The picture holds 1,100 ms,
// then the layer fades in 450 ms. A tap ends it by the fade; reduced motion
// skips it. `launch_splash` holds the plan and the picture of every instant,
// a pure function of the moment, the window size and the plan.
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <array>
#include <map>
#include <optional>
#include <vector>

class QPainter;
class ShellAnimation;

namespace launch_splash {

inline constexpr int kPlayMs = 3600;
inline constexpr int kHoldMs = 1100;
inline constexpr int kFadeMs = 450;
inline constexpr QRgb kParchment = 0xFFF5EDD8;
inline constexpr QRgb kGold = 0xFFB8872A;
// The logo box is 0.8944 times as wide as high; logo and wordmark together
// are 1.3893 logo heights high and 1.04492752 wide.
inline constexpr double kAspect = 0.8944;
inline constexpr double kWithWordmark = 1.3893;
inline constexpr double kWordmarkWidth = 1.04492752;

// An image asset and its rectangle in logo units: fractions of the logo box's
// width (x) and height (y) from its top left.
struct LogoPiece {
  QString asset;
  QRectF rect;
};
const std::array<LogoPiece, 11>& leaves();
const std::array<LogoPiece, 7>& nodes();
const LogoPiece& tree();
const LogoPiece& wordmark();
inline constexpr QPointF kSeed{0.4994, 0.8616};
// Every asset, tree and wordmark first.
std::vector<QString> assets();

// Progress of t through [a, b], clamped to 0 to 1.
double span(double t, double a, double b);
enum class Curve { easeIn, easeOut, easeInOutSine, easeInOutCubic, easeOutCubic, easeOutBack };
// The timing curve's value at x (0 to 1).
double ease(Curve curve, double x);

// The journey of one piece. Start and duration are fractions of the play;
// the angle is in window coordinates (y down); the distance is in window
// longer sides.
struct Flight {
  LogoPiece piece;
  bool node = false;
  bool topNode = false;
  double start = 0, duration = 0, angle = 0, distance = 0, bend = 0, spin = 0;
};
// The eighteen flights: the leaves shuffled, then the nodes 5, 6, 3, 4, 1, 2,
// 0; the same seed plans the same flights on every platform.
std::vector<Flight> plan(quint32 seed);

// The logo box at t in a window: its height and width, its origin (risen by
// the rise `e`), and the seed point.
struct LogoBox {
  double height = 0, width = 0, x0 = 0, y0 = 0, rise = 0;
  QPointF seed;
  // A rectangle in logo units placed in the window.
  QRectF place(const QRectF& units) const;
};
LogoBox logoBox(double t, QSizeF window);

// One drawn copy of a piece: its centre, opacity, scale about its centre and
// turn (radians).
struct PieceDraw {
  QPointF centre;
  double opacity = 0, scale = 1, turn = 0;
};
struct RippleDraw {
  QPointF centre;
  double diameter = 0, opacity = 0, stroke = 0;
};
// What one flight draws at t, in drawing order: the trail (faintest first),
// the ripple, the piece. Nothing before its start.
struct FlightDraw {
  std::vector<PieceDraw> trail;
  std::optional<RippleDraw> ripple;
  std::optional<PieceDraw> piece;
};
FlightDraw flightAt(const Flight& flight, double t, const QRectF& target, QSizeF window);

// The seed glow's strength (0 for none) and radius.
struct Glow {
  double strength = 0, radius = 0;
};
Glow glowAt(double t, double logoWidth);
// How far the tree has grown, 0 to 1.
double treeGrowth(double t);

using Images = std::map<QString, QImage>;
// Draws the picture at t over the whole window (the parchment included); a
// missing image is skipped.
void paintFrame(QPainter& painter, double t, QSizeF window, const std::vector<Flight>& flights, const Images& images);
// Reads every asset from the application's resources; a failed one is left out.
Images loadImages();

}  // namespace launch_splash

// The splash over its child (the application's page stack), once; then only
// the child.
class LaunchSplash : public QWidget {
  Q_OBJECT

 public:
  explicit LaunchSplash(QWidget* child, QWidget* parent = nullptr);
  ~LaunchSplash() override;

  // While not done: the layer lies over the child.
  bool splashShown() const { return !done_; }
  // Ends the splash by the fade (a tap does the same); nothing while fading.
  void finish();

  bool started() const { return started_; }
  bool loading() const { return loading_; }
  bool playing() const;
  bool holding() const { return holding_; }
  bool fading() const { return fadeStarted_ && !done_; }
  // The play's value while the picture shows, none before the play starts.
  std::optional<double> playValue() const;
  QWidget* layer() const { return layer_; }
  const std::vector<launch_splash::Flight>& flights();
  void paintLayer(QPainter& painter);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void start();
  void loaded(launch_splash::Images images);
  void setDone();

  QWidget* layer_;
  ShellAnimation* play_;
  ShellAnimation* hold_;
  ShellAnimation* fade_;
  std::vector<launch_splash::Flight> flights_;
  launch_splash::Images images_;
  bool started_ = false;
  bool loading_ = false;
  bool playStarted_ = false;
  bool holding_ = false;
  bool fadeStarted_ = false;
  bool done_ = false;
};
