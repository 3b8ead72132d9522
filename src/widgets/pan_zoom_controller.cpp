/*
 * Holds a scale and an offset that map content to view: on each axis, view = content * scale +
 * offset. Every change of the sizes or the transformation ends in `keepValid`, so callers may pass
 * values beyond the limits.
 */
#include "widgets/pan_zoom_controller.h"

#include <algorithm>

// Raising the maximum to the minimum and the margin to 0 keeps the bounds of the later
// `std::clamp` calls in order, as it requires.
PanZoomController::PanZoomController(double minScale, double maxScale, double margin)
    : minScale_(minScale), maxScale_(std::max(minScale, maxScale)), margin_(std::max(0.0, margin)) {}

void PanZoomController::setContentSize(double width, double height) {
  contentWidth_ = std::max(0.0, width);
  contentHeight_ = std::max(0.0, height);
  keepValid();
}

void PanZoomController::setViewSize(double width, double height) {
  viewWidth_ = std::max(0.0, width);
  viewHeight_ = std::max(0.0, height);
  keepValid();
}

void PanZoomController::setTransform(Transform transform) {
  transform_ = transform;
  keepValid();
}

void PanZoomController::zoomAt(double factor, double x, double y) {
  if (!(factor > 0)) return;
  const double scale = std::clamp(transform_.scale * factor, minScale_, maxScale_);
  // The factor left after limiting. From scale 1 and offset 0, doubling about x = 100 gives the
  // offset 100 - 100 * 2 = -100, and content point 100 still lands on 200 - 100 = 100.
  const double applied = scale / transform_.scale;
  transform_.dx = x - (x - transform_.dx) * applied;
  transform_.dy = y - (y - transform_.dy) * applied;
  transform_.scale = scale;
  keepValid();
}

void PanZoomController::panBy(double dx, double dy) {
  transform_.dx += dx;
  transform_.dy += dy;
  keepValid();
}

void PanZoomController::reset() {
  transform_ = Transform{};
  transform_.dx = (viewWidth_ - contentWidth_) / 2;
  transform_.dy = (viewHeight_ - contentHeight_) / 2;
  keepValid();
}

void PanZoomController::toContent(double viewX, double viewY, double& contentX, double& contentY) const {
  contentX = (viewX - transform_.dx) / transform_.scale;
  contentY = (viewY - transform_.dy) / transform_.scale;
}

double PanZoomController::keepAxis(double offset, double content, double view, double margin) {
  // Content narrower than the view (with its margins) sits centred; wider
  // content may move until the margin beyond its edge reaches the view's edge.
  if (content + 2 * margin <= view) return (view - content) / 2;
  // View 400, content 800 and margin 50 allow offsets from -450 to 50. The test above ensures that
  // the lower bound is below the upper.
  return std::clamp(offset, view - content - margin, margin);
}

void PanZoomController::keepValid() {
  // Negated so that a NaN scale becomes the minimum too. The scale is settled first because the
  // offsets depend on the scaled sizes.
  if (!(transform_.scale >= minScale_)) transform_.scale = minScale_;
  if (transform_.scale > maxScale_) transform_.scale = maxScale_;
  transform_.dx = keepAxis(transform_.dx, contentWidth_ * transform_.scale, viewWidth_, margin_);
  transform_.dy = keepAxis(transform_.dy, contentHeight_ * transform_.scale, viewHeight_, margin_);
}
