#pragma once
// The interactive family chart: the cards, boxes and curves of the open tree
// around one person, panned and zoomed, with up and down buttons that open
// and close generations person by person. A tap makes a person the root, a
// long press opens their page; the tools recentre the root and save the chart
// as a picture. The rules live in `FamilyTreeState`; this widget paints its
// scene through the one canvas painter and follows the open tree's changes.
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "screens/chart/family_chart_painter.h"
#include "screens/chart/family_tree_state.h"
#include "widgets/posted_call.h"

class GedcomProvider;
class QMenu;
class ProgressRing;

namespace family_tree_diagram {

// The pixel ratio of a view PNG: pictures up to 6000 on their longer side
// are saved at twice their size, larger ones at exactly 6000.
double pngPixelRatio(double width, double height);
// The picture of the whole canvas at that ratio, transparent where nothing
// is drawn; a null picture when it cannot be allocated.
QImage renderCanvas(const ChartScene& scene, double ratio);

}  // namespace family_tree_diagram

// A 40 x 40 tool face: an icon, or a turning ring while busy. It takes every
// press made on it, so that no click on a tool reaches the chart below.
class ChartToolFace : public QWidget {
  Q_OBJECT

 public:
  ChartToolFace(const QString& icon, const QString& tooltip, QWidget* parent);
  void setBusy(bool busy);
  bool busy() const { return busy_; }

 signals:
  void tapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QPixmap icon_;
  ProgressRing* ring_;
  bool busy_ = false;
  bool hovered_ = false;
};

class FamilyTreeDiagram : public QWidget {
  Q_OBJECT

 public:
  using OpenPerson = std::function<void(const std::string& personId)>;

  // Long presses last this long.
  static constexpr int kLongPressMs = 500;
  // The tools stand in a column this wide at the right; the chart is shown
  // left of it, so that no tool ever covers a card.
  static constexpr int kToolRail = 64;

  FamilyTreeDiagram(GedcomProvider& trees, std::string rootId, OpenPerson onOpenPerson, QWidget* parent = nullptr);

  // The host shows another person: a new root reseeds the expansion.
  void setRootId(const std::string& rootId);

  FamilyTreeState& state() { return state_; }
  const ChartScene& scene() const { return state_.scene(); }
  // Where a canvas point stands in the widget, by the current transformation.
  QPointF toView(ChartPoint point) const;
  // The widget point over the centre of a card, by person id; none without one.
  std::optional<QPointF> cardCentre(const std::string& id) const;
  std::optional<QPointF> buttonCentre(const std::string& id, bool up) const;

  // The part of the widget that shows the chart: all but the tools' column.
  QRect chartArea() const;
  // Whether a press is under way (between a press on the chart and its
  // release).
  bool pressUnderWay() const { return pressAt_.has_value(); }

  ChartToolFace* recentreTool() const { return recentre_; }
  ChartToolFace* saveTool() const { return save_; }
  QMenu* saveMenu() const { return menu_; }
  QWidget* legend() const { return legend_; }
  // The number of person cards the last paint drew in the view.
  int paintedCards() const { return paintedCards_; }
  // The area the last repaint request covered (hover repaints only a card).
  QRect lastUpdateRect() const { return lastUpdate_; }

  // The two save actions of the "Save chart" menu.
  QCoro::Task<void> savePng();
  QCoro::Task<void> saveSvg();
  // Marks an export as running: the save tool turns into a ring.
  void setExporting(bool exporting);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  GedcomDocument document() const;
  void rebuild();
  void centreWhenPending();
  void placeOverlays();
  void openSaveMenu();
  family_chart_painter::Hover hitTest(QPointF viewPoint) const;
  void setHover(family_chart_painter::Hover hover);
  void repaintCard(int index);
  QRectF toView(const QRectF& canvasRect) const;
  QCoro::Task<void> exportBytes(QByteArray bytes, QString extension, QString title);

  GedcomProvider& trees_;
  OpenPerson onOpenPerson_;
  FamilyTreeState state_;
  family_chart_painter::TextCache texts_;
  family_chart_painter::Hover hover_;
  PostedCall followTree_;
  // The press under way: where it started, the card or button under it, and
  // whether it became a drag or a long press.
  std::optional<QPointF> pressAt_;
  QPointF lastMove_;
  family_chart_painter::Hover pressed_;
  bool dragging_ = false;
  bool longPressed_ = false;
  QTimer longPress_;
  ChartToolFace* recentre_;
  ChartToolFace* save_;
  QMenu* menu_;
  QFrame* legend_;
  int paintedCards_ = 0;
  QRect lastUpdate_;
};
