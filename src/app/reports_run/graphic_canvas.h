#pragma once
// A vector scene painted with QPainter: the PNG file of a wall chart and the
// preview on screen paint through the same functions, so the preview shows
// what the file holds. Pictures are data URIs, decoded once per scene before
// painting.
#include <QBrush>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QSizeF>
#include <QTransform>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "reports/rd_reader.h"

namespace graphic_canvas {

// A picture source text to its decoded picture (the first frame).
using SceneImages = std::map<std::string, QImage>;

// Pixels per scene unit of the PNG output (6 per millimetre for a wall chart).
inline constexpr double kPngScale = 6;
// The message of a drawing the PNG encoder gave nothing for.
inline constexpr const char* kNotEncoded = "the drawing could not be encoded";

// A scene read once into the painter's own terms: pens, colours, fonts, text
// lines and paths resolved in painting order, so that painting it again reads
// no scene value. The preview keeps one per scene and repaints from it.
class PaintList {
 public:
  PaintList() = default;
  explicit PaintList(const rd_reader::MapPtr& scene);
  // Paints the scene in scene units, as `paintScene` does.
  void paint(QPainter& painter, const SceneImages& images) const;
  // Paints the scene into `target` (antialiased, `toPixels` taking scene units
  // to its pixels) in bands of rows or of columns painted at once on several
  // threads, each band leaving out what lies wholly outside it: the same pixels
  // as `paint` gives. Called from the application's thread; `target` must not
  // be shared. `bands` 0 lets the picture's height and the processors choose
  // how many.
  void paintInBands(QImage& target, const QTransform& toPixels, const SceneImages& images, int bands = 0) const;
  // Has each thread that paints bands load the fonts of the list's texts, so
  // that the first paint in bands finds them loaded; returns at once (a paint
  // in bands started meanwhile waits for it). Called from the application's
  // thread.
  void preparePainters() const;
  std::size_t size() const { return steps_.size(); }

 private:
  struct Save {};
  struct Restore {};
  // A polygon or polyline keeps its points, which the painter draws as they
  // are (no path is made of them, and a list holding paths would keep Qt's
  // cached form of each); other shapes keep their path.
  // Shapes, pictures and texts keep the box they paint within, in the units
  // of their transform, so that a band leaves out those outside it.
  struct Shape {
    QRectF bounds;
    QPainterPath path;
    QPolygonF points;
    bool closed = false;
    std::optional<QBrush> fill;
    std::optional<QPen> stroke;
  };
  struct Image {
    QRectF bounds;
    QRectF box;
    std::string source;
  };
  // One line of text: its baseline's left end, the factor from the font's
  // reference size to the text's, and the line with its direction marks.
  struct Text {
    QRectF bounds;
    QPointF origin;
    double scale = 1;
    QFont font;
    QColor colour;
    bool rtl = false;
    QString line;
  };
  using Step = std::variant<Save, Restore, QTransform, Shape, Image, Text>;
  struct Reader;
  // Calls `visit(step, transform)` for each shape, picture and text in
  // painting order, with the transform it is painted under: `start` composed
  // with the transforms of the steps around it (followed here, with the
  // saves and restores).
  template <typename Visit>
  void forEachPlaced(const QTransform& start, Visit&& visit) const;
  // Paints the steps; with a band (pixels), leaves out the steps whose box
  // lies outside it.
  void paintSteps(QPainter& painter, const SceneImages& images, const QRect* band) const;
  // How a picture of `size` pixels is shared out among `bands` bands: rows
  // (across) or columns (down), whichever makes the dearest band cheapest,
  // by an estimate of what each step costs. `edges` holds the first pixel of
  // each band and the extent last; `dearest` is the dearest band's estimate.
  struct Bands {
    bool columns = false;
    std::vector<int> edges;
    double dearest = 0;
  };
  Bands bandsFor(const QTransform& toPixels, QSize size, int bands) const;
  std::vector<Step> steps_;
};

// Starts the threads that paint scenes in bands and has each paint a little
// of every kind of thing a scene holds, in the background, so that the first
// preview does not pay for setting them up. Called from the application's
// thread, some time before a preview (when the reports pane opens).
void warmPainters();
// Paints every element of the scene's "scene" sequence in scene units.
void paintScene(QPainter& painter, const rd_reader::MapPtr& scene, const SceneImages& images);
// The "space" width and height, 420 × 594 when missing.
QSizeF sceneSize(const rd_reader::MapPtr& scene);
// Every image source of the scene (groups walked) decoded once; a source that
// is no Base64 data URI or does not decode is left out.
QCoro::Task<SceneImages> decodeSceneImages(rd_reader::MapPtr scene);
// The PNG bytes of the scene at `kPngScale` pixels per unit, transparent where
// nothing is painted. Throws StateError `kNotEncoded` when no picture comes
// out (an empty or oversized sheet included).
QCoro::Task<std::string> renderScenePng(rd_reader::MapPtr scene);
// The bytes of a "data:…;base64,…" text, nothing for anything else.
std::optional<std::string> bytesOfDataUri(std::string_view text);

namespace detail {
// A paint text as a colour: "#" and hexadecimal digits, the last six being
// red, green and blue; black for anything else. Alpha is opaque.
QColor colour(std::string_view paint);
// The decoder's limit for one picture, in megabytes.
inline constexpr int kAllocationLimitMb = 256;
// The decoded picture, or a null image when it cannot be decoded within the
// limit.
QImage decodePicture(const std::string& bytes);
}  // namespace detail

}  // namespace graphic_canvas

// The preview of a scene: as wide as it is given, as high as the scene's
// aspect asks, the scene scaled to fit from the top-left corner over the
// view's background. It paints the scene at once and again when the scene's
// pictures have been decoded.
class SceneView : public QWidget {
  Q_OBJECT

 public:
  explicit SceneView(rd_reader::MapPtr scene, QWidget* parent = nullptr);
  // With the scene's paint list read already (on a worker, say).
  SceneView(rd_reader::MapPtr scene, graphic_canvas::PaintList list, QWidget* parent = nullptr);
  void setScene(rd_reader::MapPtr scene);
  const rd_reader::MapPtr& scene() const { return scene_; }
  const graphic_canvas::SceneImages& images() const { return images_; }
  // The factor from scene units to the view's pixels.
  double scale() const;
  int paints() const { return paints_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> decode();

  rd_reader::MapPtr scene_;
  graphic_canvas::PaintList list_;
  graphic_canvas::SceneImages images_;
  // The view's pixels, kept between paints.
  QImage frame_;
  int generation_ = 0;
  int paints_ = 0;
};
