#pragma once
// The framing editor: the user chooses which square of one of a person's
// pictures is their portrait. The framing is stored on the person's link to
// the picture; the picture file never changes. Closes with true when it
// stored a change, false on "Cancel".
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointF>
#include <QWidget>
#include <optional>
#include <string>

#include "models/gedcom_media.h"
#include "tree_state/media_framing.h"

class GedcomProvider;
class QLabel;
class QPushButton;
class QStackedWidget;

inline const QString kCannotFrame =
    QStringLiteral("This picture could not be opened here, so it cannot be framed. Locate the file first.");

// The picture with its shade, the square, the circle and the corner handle;
// drags on the square move it, drags on the handle resize it.
class FramingArea : public QWidget {
  Q_OBJECT

 public:
  FramingArea(QImage picture, media_framing::Square square, QWidget* parent = nullptr);
  const media_framing::Square& square() const { return square_; }
  media_framing::Placement placement() const;
  // The square and the handle on screen.
  QRectF squareOnScreen() const;
  QPointF handleCentre() const;
  // Drag steps in screen pixels.
  void moveBy(QPointF step);
  void resizeBy(QPointF step);

 signals:
  void squareChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  enum class Drag { none, move, resize };
  Drag dragAt(QPointF point) const;
  void setSquare(std::optional<media_framing::Square> square);

  QImage picture_;
  media_framing::Square square_;
  Drag drag_ = Drag::none;
  QPointF last_;
};

class CropPhotoScreen : public QWidget {
  Q_OBJECT

 public:
  CropPhotoScreen(GedcomProvider& trees, std::string personId, int index, QWidget* parent = nullptr);

  // The decode has ended (with a picture or none).
  bool decoded() const { return decoded_; }
  FramingArea* area() const { return area_; }
  // The sentence shown when the picture cannot be framed, else empty.
  QString failureText() const;
  QString title() const;
  QString hint() const;
  bool useWholeShown() const;
  // The buttons' actions.
  void save();
  void useWhole();
  void cancel();

 private:
  QCoro::Task<void> decode();
  void showEditor(QImage picture, media_framing::Square square);
  // Stores the framing on the picture opened (mended: not blindly on the index).
  void store(std::optional<MediaCrop> framing);

  GedcomProvider& trees_;
  std::string personId_;
  int index_;
  std::optional<GedcomMedia> item_;
  std::optional<std::string> baseDir_;
  QString personName_;
  bool framedAtOpening_ = false;
  bool decoded_ = false;
  QImage picture_;
  QStackedWidget* body_;
  QLabel* failure_;
  QWidget* editorPage_;
  FramingArea* area_ = nullptr;
  QWidget* preview_ = nullptr;
  QLabel* title_;
  QLabel* hint_;
  QPushButton* useWhole_;
};
