#pragma once
// Short animations timed by the shell's clock seam (`ShellSeams::now`), so
// that tests step them by moving the clock instead of waiting. The length
// goes through `ShellSeams::animationMs`: reduced motion or a zero scale ends
// an animation the moment it starts.
#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QTimer>
#include <functional>

class ShellAnimation : public QObject {
  Q_OBJECT

 public:
  // `onFrame` runs on every frame while the animation runs and once when it
  // ends (the owner repaints).
  ShellAnimation(std::function<void()> onFrame, QObject* parent = nullptr);

  // Starts again from 0; `ms` is the length before the seams apply.
  void start(int ms);
  void stop();
  // 0 to 1 by the clock seam; 1 once ended, and when never started.
  double progress() const;
  // True from `start` until the clock passes the end (or `stop`).
  bool running() const;
  // The length actually used, in milliseconds.
  int length() const { return length_; }

 private:
  void frame();

  std::function<void()> onFrame_;
  QTimer frames_;
  QDateTime started_;
  int length_ = 0;
  bool running_ = false;
};

namespace shell_animation {

// Ease-out curve (cubic) of a progress 0 to 1.
double easeOut(double t);

// The ink ripple of a click at `centre` inside `box`: a disc that grows from
// the click to the farthest corner while it fades out.
struct Ripple {
  QPointF centre;
  double radius = 0;
  // Opacity of the ripple colour, 0 to 1 of its own alpha.
  double opacity = 0;

  bool operator==(const Ripple&) const = default;
};
inline constexpr int kRippleMs = 400;
Ripple rippleAt(double progress, QPointF centre, const QRectF& box);

}  // namespace shell_animation
