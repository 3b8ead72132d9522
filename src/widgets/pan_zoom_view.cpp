/*
 * Shows one child widget scaled and moved by a controller. Wheel, drag, resize and the setters
 * change the controller first and then call `place`, which really resizes the child instead of
 * painting it through a transform. A change made directly on the controller shows only at the next
 * `place`.
 */
#include "widgets/pan_zoom_view.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

PanZoomView::PanZoomView(QWidget* content, double minScale, double maxScale, double margin, QWidget* parent)
    : QWidget(parent), controller_(minScale, maxScale, margin), content_(content) {
  content_->setParent(this);
  // Presses on the content pan the view as well.
  content_->installEventFilter(this);
  // Presses fall through to the view, so drag positions come in the view's coordinates, which do
  // not shift as the content moves.
  content_->setAttribute(Qt::WA_TransparentForMouseEvents);
  setCursor(Qt::OpenHandCursor);
}

void PanZoomView::setTransform(PanZoomController::Transform transform) {
  controller_.setTransform(transform);
  place();
}

void PanZoomView::zoomAt(double factor, QPointF at) {
  controller_.zoomAt(factor, at.x(), at.y());
  place();
}

// Only the geometry is rounded; the controller keeps the fractions, so small steps add up exactly.
void PanZoomView::place() {
  const auto& t = controller_.transform();
  content_->setGeometry(QRect(static_cast<int>(std::lround(t.dx)), static_cast<int>(std::lround(t.dy)),
                              static_cast<int>(std::lround(width() * t.scale)),
                              static_cast<int>(std::lround(height() * t.scale))));
}

// At scale 1 the content is as large as the view, so with margin 0 it cannot be panned until it is
// zoomed in.
void PanZoomView::resizeEvent(QResizeEvent*) {
  controller_.setViewSize(width(), height());
  controller_.setContentSize(width(), height());
  place();
}

void PanZoomView::wheelEvent(QWheelEvent* event) {
  // A usual wheel notch reports 120: one notch scales by 1.2, two by 1.44, one back by about 0.83.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) zoomAt(std::pow(1.2, steps), event->position());
  event->accept();
}

void PanZoomView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  last_ = event->position();
  setCursor(Qt::ClosedHandCursor);
}

void PanZoomView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const QPointF step = event->position() - last_;
  // Updated even when a limit stops the pan, so dragging back takes effect at once.
  last_ = event->position();
  controller_.panBy(step.x(), step.y());
  place();
}

void PanZoomView::mouseReleaseEvent(QMouseEvent*) {
  dragging_ = false;
  setCursor(Qt::OpenHandCursor);
}

bool PanZoomView::eventFilter(QObject* watched, QEvent* event) {
  // The content keeps the size the view gives it.
  if (watched == content_ && event->type() == QEvent::LayoutRequest) place();
  return QWidget::eventFilter(watched, event);
}
