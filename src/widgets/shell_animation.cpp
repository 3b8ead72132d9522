/*
 * Times an animation by the clock seam instead of counting frames. start notes the time and the
 * length, a 16 ms timer does no more than drive the callback, and progress divides the time passed
 * by the length, so late ticks do not slow the animation. The free functions turn a progress value
 * into an eased one and into the ripple of a click.
 */
#include "widgets/shell_animation.h"

#include <QLineF>
#include <algorithm>

#include "widgets/shell_seams.h"

ShellAnimation::ShellAnimation(std::function<void()> onFrame, QObject* parent)
    : QObject(parent), onFrame_(std::move(onFrame)) {
  frames_.setInterval(16);
  connect(&frames_, &QTimer::timeout, this, &ShellAnimation::frame);
}

void ShellAnimation::start(int ms) {
  const ShellSeams& seams = ShellSeams::current();
  length_ = std::max(0, seams.animationMs(ms));
  started_ = seams.now();
  // With a length of 0 nothing runs and progress is 1 at once; the callback below still fires, so
  // the owner draws the end state.
  running_ = length_ > 0;
  if (running_) {
    frames_.start();
  } else {
    frames_.stop();
  }
  if (onFrame_) onFrame_();
}

void ShellAnimation::stop() {
  if (!running_) return;
  running_ = false;
  frames_.stop();
  if (onFrame_) onFrame_();
}

double ShellAnimation::progress() const {
  if (!running_ || length_ <= 0) return 1.0;
  const qint64 elapsed = started_.msecsTo(ShellSeams::current().now());
  // A clock that went back counts as no time passed.
  return std::clamp(static_cast<double>(elapsed) / length_, 0.0, 1.0);
}

bool ShellAnimation::running() const { return running_ && progress() < 1.0; }

void ShellAnimation::frame() {
  // The run is ended before the callback, so the last frame already sees running() as false.
  if (progress() >= 1.0) {
    running_ = false;
    frames_.stop();
  }
  if (onFrame_) onFrame_();
}

namespace shell_animation {

double easeOut(double t) {
  t = std::clamp(t, 0.0, 1.0);
  const double u = 1.0 - t;
  return 1.0 - u * u * u;
}

Ripple rippleAt(double progress, QPointF centre, const QRectF& box) {
  double farthest = 0;
  for (const QPointF& corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
    farthest = std::max(farthest, QLineF(centre, corner).length());
  }
  const double t = std::clamp(progress, 0.0, 1.0);
  Ripple ripple;
  ripple.centre = centre;
  // The disc is full-sized at three quarters of the time. At t = 0.375 the eased value is 1 - 0.5³
  // = 0.875 of the radius; at t = 0.75 the radius is whole and the opacity down to 0.5.
  ripple.radius = farthest * easeOut(std::min(1.0, t / 0.75));
  // Full strength while it spreads, then fading to nothing.
  ripple.opacity = t <= 0.5 ? 1.0 : 1.0 - (t - 0.5) / 0.5;
  return ripple;
}

}  // namespace shell_animation
