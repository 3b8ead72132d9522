#pragma once
// Dialogs and bottom sheets inside the window: each lies on a scrim over the
// whole window and is awaited (QCoro) for the result it is closed with, an
// invalid QVariant when dismissed. No nested event loop: the flow that opened
// it is suspended, the rest of the window keeps running.
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <memory>

class PageCompletion;

// Heights of a bottom sheet as fractions of the window. Dragging to the
// minimum or below closes it; above the maximum stops at the maximum.
struct SheetFractions {
  double initial = 0.5;
  double minimum = 0.25;
  double maximum = 1.0;

  // The fraction a drag to `fraction` leaves, or none when it closes the sheet.
  std::optional<double> dragTo(double fraction) const;
};

// One scrim layer with its content: a centred dialog or a bottom sheet.
class OverlayLayer : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { dialog, sheet };
  OverlayLayer(QWidget* window, QWidget* content, Kind kind, bool dismissOnTapOutside, SheetFractions sheet);
  // A layer that goes with its window is dismissed, so its awaiter ends.
  ~OverlayLayer() override;

  // Closes the layer with `result`.
  void close(QVariant result = {});
  QWidget* content() const { return content_; }
  Kind kind() const { return kind_; }
  bool dismissOnTapOutside() const { return dismissOnTapOutside_; }
  // The sheet's height fraction now.
  double sheetFraction() const { return fraction_; }
  // A drag of the sheet's handle to this fraction of the window's height.
  void dragSheetTo(double fraction);
  // A tap on the scrim outside the content.
  void tapOutside();
  std::shared_ptr<PageCompletion> completion() const { return completion_; }

  // The layer that holds `widget`, or null.
  static OverlayLayer* of(const QWidget* widget);
  // Open layers of the window that holds `widget`, bottom first.
  static QList<OverlayLayer*> layersOf(const QWidget* widget);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // Escape closes the layer, as a tap outside a sheet does.
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QWidget* content_;
  Kind kind_;
  bool dismissOnTapOutside_;
  SheetFractions sheet_;
  double fraction_ = 0;
  bool closed_ = false;
  std::shared_ptr<PageCompletion> completion_;
  QWidget* handle_ = nullptr;
  // Where the keyboard was before the layer opened; it goes back there.
  QPointer<QWidget> focusBefore_;
};

namespace overlay {

// Shows `content` as a dialog over the window of `context` and awaits its
// result. A tap outside closes it when `dismissOnTapOutside`.
QCoro::Task<QVariant> showDialog(const QWidget* context, QWidget* content, bool dismissOnTapOutside = true);
// Shows `content` as a bottom sheet over the window of `context`.
QCoro::Task<QVariant> showSheet(const QWidget* context, QWidget* content, SheetFractions fractions);
// Closes the dialog or sheet that holds `widget` with `result`.
void close(const QWidget* widget, QVariant result = {});

}  // namespace overlay
