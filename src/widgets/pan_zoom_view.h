#pragma once
// A pan-and-zoom viewer: one content element, first the size of the view,
// scaled and moved by a PanZoomController. The wheel zooms about the pointer,
// a drag pans.
#include <QPointF>
#include <QWidget>

#include "widgets/pan_zoom_controller.h"

class PanZoomView : public QWidget {
  Q_OBJECT

 public:
  // The view takes the content.
  PanZoomView(QWidget* content, double minScale, double maxScale, double margin = 0, QWidget* parent = nullptr);
  PanZoomController& controller() { return controller_; }
  QWidget* content() const { return content_; }
  // Replaces the transformation and places the content by it.
  void setTransform(PanZoomController::Transform transform);
  void zoomAt(double factor, QPointF at);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  PanZoomController controller_;
  QWidget* content_;
  bool dragging_ = false;
  QPointF last_;
};
