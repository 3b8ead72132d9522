#pragma once
// The transformation of a pan-and-zoom viewer without a widget: a scale and
// an offset mapping content coordinates to view coordinates, kept within the
// scale limits and so that the view never leaves the content plus a free
// margin. The viewer reads and replaces it; content smaller than the view
// sits centred.
#include <cstdint>

class PanZoomController {
 public:
  struct Transform {
    double scale = 1;
    double dx = 0;
    double dy = 0;
    friend bool operator==(const Transform&, const Transform&) = default;
  };

  PanZoomController(double minScale, double maxScale, double margin = 0);

  // The sizes the transformation is kept against; keeps it valid.
  void setContentSize(double width, double height);
  void setViewSize(double width, double height);

  const Transform& transform() const { return transform_; }
  // Replaces the transformation, then keeps it within the limits.
  void setTransform(Transform transform);
  // Scales by `factor` about the view point (x, y), which stays over the same
  // content point unless a limit stops it.
  void zoomAt(double factor, double x, double y);
  void panBy(double dx, double dy);
  // Back to scale 1, centred.
  void reset();

  double minScale() const { return minScale_; }
  double maxScale() const { return maxScale_; }
  // The content point under a view point.
  void toContent(double viewX, double viewY, double& contentX, double& contentY) const;

 private:
  void keepValid();
  static double keepAxis(double offset, double content, double view, double margin);

  double minScale_;
  double maxScale_;
  double margin_;
  double contentWidth_ = 0;
  double contentHeight_ = 0;
  double viewWidth_ = 0;
  double viewHeight_ = 0;
  Transform transform_;
};
