/*
 * Shows the family chart in a widget: it paints the visible part of the scene, turns clicks,
 * drags, wheel and pinch into changes of the tree state, and renders a whole scene to an image.
 * Input that changes which cards are shown goes on to rebuild(), which lays the scene out again;
 * panning and zooming change just the state's transform and ask for a repaint. Painting and hit
 * tests share that transform in opposite directions. Hover and press are remembered as a card's
 * place in the scene, so they hold for one layout and are cleared with it.
 */
#include "screens/chart/family_tree_diagram.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidgetAction>
#include <cmath>

#include "app/open_tree/gedcom_provider.h"
#include "theme/app_theme.h"
#include "widgets/progress_ring.h"
#include "widgets/shell_seams.h"

using family_chart_painter::CardPart;
using family_chart_painter::Hover;

namespace family_tree_diagram {

// Pixels per canvas unit for the picture. Up to 6000 units on the longer side the ratio is 2, so
// 3000 by 1000 gives 6000 by 2000 pixels; beyond that the longer side is scaled to 6000 pixels, so
// 12000 units give 0.5.
double pngPixelRatio(double width, double height) {
  const double longer = std::max(width, height);
  return longer > 6000 ? 6000 / longer : 2;
}

QImage renderCanvas(const ChartScene& scene, double ratio) {
  // Rounded up so that a fraction of a pixel at the edge isn't lost. The small subtraction absorbs
  // floating-point error: a product of 6000.0000000001 would otherwise become 6001 and add an
  // empty row or column.
  const QSize size(static_cast<int>(std::ceil(scene.width * ratio - 1e-6)),
                   static_cast<int>(std::ceil(scene.height * ratio - 1e-6)));
  // The result is a null image both for a scene without area and when the pixels can't be
  // allocated, so a caller has to test for it before use.
  if (size.isEmpty()) return {};
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  // A new QImage's pixels are uninitialised, and the painter puts nothing behind the cards, so
  // without this the gaps would show leftover memory.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.scale(ratio, ratio);
  family_chart_painter::TextCache texts;
  family_chart_painter::paintCanvas(painter, scene, texts);
  return image;
}

}  // namespace family_tree_diagram

namespace {

constexpr int kToolSize = 40;
constexpr int kEdge = 12;

// Builds one row of the save menu. `value` travels as the action's data and is what the menu's
// triggered handler reads to choose the format; the row widget is shown in place of the action's
// text.
QWidgetAction* menuItem(const QString& value, const QString& icon, const QString& title, const QString& subtitle,
                        QMenu* menu) {
  auto* action = new QWidgetAction(menu);
  auto* row = new QWidget(menu);
  row->setFixedHeight(48);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 0, 16, 0);
  layout->setSpacing(12);
  auto* glyph = new QLabel(row);
  glyph->setPixmap(app_theme::iconPixmap(icon, ink::brown, 20));
  layout->addWidget(glyph);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  // The stretches above and below keep the two text lines together in the middle of the 48-pixel
  // row.
  texts->addStretch();
  texts->addWidget(app_theme::plainLabel(title, TextStyle{app_theme::kLato, 13, 600, std::nullopt, ink::text}, row));
  texts->addWidget(
      app_theme::plainLabel(subtitle, TextStyle{app_theme::kLato, 10, 400, std::nullopt, ink::secondaryText}, row));
  texts->addStretch();
  layout->addLayout(texts, 1);
  action->setDefaultWidget(row);
  action->setText(title);
  action->setData(value);
  return action;
}

QFrame* makeLegend(QWidget* parent) {
  auto* legend = new QFrame(parent);
  legend->setObjectName(QStringLiteral("chartLegend"));
  // The selector names the frame itself, so the border and background aren't inherited by the
  // labels, which are frames too.
  legend->setStyleSheet(QStringLiteral("#chartLegend { background: %1; border: 1px solid %2; border-radius: 8px; }")
                            .arg(app_theme::css(app_theme::withOpacity(ink::card, 0.92)), app_theme::css(ink::hairline)));
  auto* rows = new QVBoxLayout(legend);
  rows->setContentsMargins(10, 8, 10, 8);
  rows->setSpacing(3);
  const std::pair<const char*, QString> entries[] = {
      {"hand-click", QStringLiteral("Click \u2014 re-centre on person")},
      {"external-link", QStringLiteral("Right-click or long click \u2014 open details")},
      {"arrows-vertical", QStringLiteral("Click \u25B2 / \u25BC \u2014 load more generations")},
      {"zoom-pan", QStringLiteral("Wheel or pinch \u2014 zoom")},
  };
  for (const auto& [icon, text] : entries) {
    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    auto* glyph = new QLabel(legend);
    glyph->setPixmap(app_theme::iconPixmap(QString::fromLatin1(icon), ink::secondaryText, 11));
    row->addWidget(glyph);
    auto* label = app_theme::plainLabel(text, TextStyle{app_theme::kLato, 10, 400, std::nullopt, ink::secondaryText},
                                        legend);
    label->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    row->addWidget(label);
    rows->addLayout(row);
  }
  // The legend lies over the chart, so clicks, drags and the wheel must pass through it to the
  // diagram beneath.
  legend->setAttribute(Qt::WA_TransparentForMouseEvents);
  return legend;
}

}  // namespace

ChartToolFace::ChartToolFace(const QString& icon, const QString& tooltip, QWidget* parent)
    : QWidget(parent),
      icon_(app_theme::iconPixmap(icon, ink::brown, 20, 2.0)),
      ring_(new ProgressRing(ink::brown, 18, 2, this)) {
  setFixedSize(kToolSize, kToolSize);
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  // 11 + 18 + 11 = 40 centres the ring in the tool.
  ring_->setGeometry(11, 11, 18, 18);
  ring_->hide();
}

// A busy tool shows the ring instead of its icon and ignores clicks, but stays an enabled widget,
// so it still swallows presses.
void ChartToolFace::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  ring_->setVisible(busy);
  setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
  update();
}

void ChartToolFace::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor::fromRgba(ink::hairline), 1));
  painter.setBrush(QColor::fromRgba(hovered_ && !busy_ ? ink::headerBand : ink::card));
  // Inset by half a pixel so that the one-pixel outline fills whole pixels: on a 40-pixel tool it
  // runs from 0.5 to 39.5 and covers the outermost ones without being cut off.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  if (!busy_) painter.drawPixmap(QRectF(10, 10, 20, 20), icon_, QRectF(icon_.rect()));
}

// A press on a tool is the tool's own: left to its parent, it would start a
// press on the card below, whose long press would open that person's page
// while the tool's menu is open.
void ChartToolFace::mousePressEvent(QMouseEvent* event) { event->accept(); }

// Qt delivers the second press of a double click here instead of as a press, so it has to be kept
// from the chart as well.
void ChartToolFace::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

// The widget pressed keeps receiving the mouse until release, even outside its bounds, so the
// position check lets a user cancel by sliding off the tool.
void ChartToolFace::mouseReleaseEvent(QMouseEvent* event) {
  if (!busy_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
}

void ChartToolFace::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void ChartToolFace::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

// The tools and legend are placed by hand rather than by a layout, in resizeEvent. The rebuild()
// at the end lays out the chart at once, while centring waits until the state has a view size.
FamilyTreeDiagram::FamilyTreeDiagram(GedcomProvider& trees, std::string rootId, OpenPerson onOpenPerson,
                                     QWidget* parent)
    : QWidget(parent),
      trees_(trees),
      onOpenPerson_(std::move(onOpenPerson)),
      state_(std::move(rootId)),
      followTree_(this, [this] { rebuild(); }),
      recentre_(new ChartToolFace(QStringLiteral("focus-2"), QStringLiteral("Recentre on root"), this)),
      save_(new ChartToolFace(QStringLiteral("download"), QStringLiteral("Save chart"), this)),
      menu_(new QMenu(this)),
      legend_(makeLegend(this)) {
  setObjectName(QStringLiteral("familyTreeDiagram"));
  // Without tracking, moves arrive just while a button is held, and cards would never light up
  // under the pointer.
  setMouseTracking(true);
  // Tells Qt not to clear the background first, so paintEvent has to fill every pixel of the area
  // it is given.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(200, 200);
  recentre_->setObjectName(QStringLiteral("chartRecentreTool"));
  save_->setObjectName(QStringLiteral("chartSaveTool"));
  menu_->setObjectName(QStringLiteral("chartSaveMenu"));
  QAction* png = menuItem(QStringLiteral("png"), QStringLiteral("photo"), QStringLiteral("PNG image"),
                          QStringLiteral("Pixel snapshot"), menu_);
  QAction* svg = menuItem(QStringLiteral("svg"), QStringLiteral("chart-line"), QStringLiteral("SVG (vector)"),
                          QStringLiteral("Scalable + navigable"), menu_);
  menu_->addAction(png);
  menu_->addAction(svg);
  connect(menu_, &QMenu::triggered, this, [this](QAction* action) {
    if (action->data().toString() == QStringLiteral("png")) {
      savePng();
    } else {
      saveSvg();
    }
  });
  connect(recentre_, &ChartToolFace::tapped, this, [this] {
    state_.recentre();
    rebuild();
  });
  connect(save_, &ChartToolFace::tapped, this, &FamilyTreeDiagram::openSaveMenu);
  longPress_.setSingleShot(true);
  longPress_.setInterval(kLongPressMs);
  connect(&longPress_, &QTimer::timeout, this, [this] {
    if (pressed_.card < 0 || pressed_.part != CardPart::card) return;
    // Set before the callback, so that the release ending this long press isn't also taken as a
    // tap.
    longPressed_ = true;
    // A copy, because the callback may lead to a rebuild that replaces the cards while the id is
    // still in use.
    const std::string id = scene().cards[static_cast<std::size_t>(pressed_.card)].id;
    if (onOpenPerson_) onOpenPerson_(id);
  });
  connect(&trees_, &GedcomProvider::changed, this, [this] { followTree_.request(); });
  rebuild();
}

// Returns a copy, or an empty document when no tree is open, so callers needn't handle a missing
// one.
GedcomDocument FamilyTreeDiagram::document() const {
  return trees_.document() ? *trees_.document() : GedcomDocument::empty();
}

void FamilyTreeDiagram::setRootId(const std::string& rootId) {
  // Setting the root already held leaves the layout and the view as they are.
  if (rootId == state_.rootId()) return;
  state_.setHostRoot(rootId);
  rebuild();
}

// Has to follow any change to the state that alters the cards. The scene is built first because
// the text cache is sized from it; hover and press are cleared because their places refer to the
// old cards. If a button is held meanwhile, its release does nothing, though a drag can go on.
void FamilyTreeDiagram::rebuild() {
  state_.build(document());
  texts_.reset(scene().cards.size());
  hover_ = {};
  pressed_ = {};
  longPress_.stop();
  centreWhenPending();
  update();
}

void FamilyTreeDiagram::centreWhenPending() {
  // Until there is a view size the request stays pending, and resizeEvent tries again.
  if (!state_.viewSize() || !state_.pendingCenterId()) return;
  const std::string id = *state_.takePendingCenter();
  // Centred with this rebuild's layout, once the frame is drawn.
  ShellSeams::current().afterNextFrame(this, [this, id, layout = state_.lastLayout()] {
    if (!isVisible() || !layout) return;
    state_.centerOn(id, *layout);
    update();
  });
}

// Canvas to view: at scale 0.5 and dx 100, canvas x 300 lands at 250.
QPointF FamilyTreeDiagram::toView(ChartPoint point) const {
  const auto& t = state_.controller().transform();
  return QPointF(point.x * t.scale + t.dx, point.y * t.scale + t.dy);
}

QRectF FamilyTreeDiagram::toView(const QRectF& canvasRect) const {
  const auto& t = state_.controller().transform();
  return QRectF(canvasRect.x() * t.scale + t.dx, canvasRect.y() * t.scale + t.dy, canvasRect.width() * t.scale,
                canvasRect.height() * t.scale);
}

std::optional<QPointF> FamilyTreeDiagram::cardCentre(const std::string& id) const {
  for (const ChartCard& card : scene().cards) {
    if (card.id == id) return toView(family_chart_painter::cardRect(card)).center();
  }
  return std::nullopt;
}

// Empty when the person isn't on the chart, and also when their card doesn't show that button.
std::optional<QPointF> FamilyTreeDiagram::buttonCentre(const std::string& id, bool up) const {
  for (const ChartCard& card : scene().cards) {
    if (card.id != id || !(up ? card.upButton() : card.downButton())) continue;
    return toView(up ? family_chart_painter::upButtonRect(card) : family_chart_painter::downButtonRect(card)).center();
  }
  return std::nullopt;
}

// The view less the tools' column on the right, never negative in width. Painting, hit tests and
// the state's view size share it, so a centred card stands in the middle of what can be seen.
QRect FamilyTreeDiagram::chartArea() const { return QRect(0, 0, std::max(0, width() - kToolRail), height()); }

void FamilyTreeDiagram::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), QColor::fromRgba(ink::page));
  const QRect area = chartArea();
  // The tools' column, set off from the chart by a hairline.
  painter.fillRect(QRect(area.right() + 1, 0, 1, height()), QColor::fromRgba(ink::hairline));
  const QRect shown = event->rect() & area;
  // Stops a repaint of the tools' column alone. An empty overlap must not reach paintCanvas, which
  // takes a null clip as the whole canvas.
  if (shown.isEmpty()) return;
  // Set before the transform, so it is in widget pixels and keeps cards out of the tools' column
  // at any zoom.
  painter.setClipRect(area);
  const auto& t = state_.controller().transform();
  // Translate comes before scale to match toView(); the other way round, the offset would be
  // scaled too.
  painter.translate(t.dx, t.dy);
  painter.scale(t.scale, t.scale);
  // The exposed area taken back to canvas units: at scale 0.5 and dx 100, view x 150 to 250
  // becomes canvas 100 to 300, so cards outside it can be skipped.
  const QRectF view = QRectF(shown).translated(-t.dx, -t.dy);
  const QRectF clip(view.x() / t.scale, view.y() / t.scale, view.width() / t.scale, view.height() / t.scale);
  paintedCards_ = family_chart_painter::paintCanvas(painter, scene(), texts_, clip, hover_);
}

void FamilyTreeDiagram::resizeEvent(QResizeEvent*) {
  // The view size must be stored before centreWhenPending(), which does nothing without one.
  state_.setViewSize(chartArea().width(), height());
  placeOverlays();
  centreWhenPending();
}

void FamilyTreeDiagram::placeOverlays() {
  recentre_->move(width() - kEdge - kToolSize, kEdge);
  save_->move(width() - kEdge - kToolSize, kEdge + kToolSize + 8);
  // Sized first, since its place is worked out from its own width and height, back from the bottom
  // right corner.
  legend_->adjustSize();
  legend_->move(width() - kEdge - legend_->width(), height() - kEdge - legend_->height());
}

Hover FamilyTreeDiagram::hitTest(QPointF viewPoint) const {
  // Cards hidden under the tools' column are out of reach.
  if (!QRectF(chartArea()).contains(viewPoint)) return {};
  double x = 0;
  double y = 0;
  state_.controller().toContent(viewPoint.x(), viewPoint.y(), x, y);
  const QPointF at(x, y);
  const auto& cards = scene().cards;
  // The last painted lies on top.
  for (int i = static_cast<int>(cards.size()) - 1; i >= 0; --i) {
    const ChartCard& card = cards[static_cast<std::size_t>(i)];
    // Buttons are tested before the card because they straddle its edges: a point on the half
    // inside the card belongs to the button.
    if (card.upButton() && family_chart_painter::upButtonRect(card).contains(at)) return {i, CardPart::upButton};
    if (card.downButton() && family_chart_painter::downButtonRect(card).contains(at)) return {i, CardPart::downButton};
    if (family_chart_painter::cardRect(card).contains(at)) return {i, CardPart::card};
  }
  return {};
}

void FamilyTreeDiagram::repaintCard(int index) {
  // Also covers -1, the place used for no card, so setHover() can pass either end of a change
  // unchecked.
  if (index < 0 || index >= static_cast<int>(scene().cards.size())) return;
  const QRect area =
      toView(family_chart_painter::cardFootprint(scene().cards[static_cast<std::size_t>(index)])).toAlignedRect();
  // Two pixels more on each side take in edges painted just outside the footprint.
  lastUpdate_ = area.adjusted(-2, -2, 2, 2);
  update(lastUpdate_);
}

void FamilyTreeDiagram::setHover(Hover hover) {
  if (hover == hover_) return;
  const Hover before = hover_;
  hover_ = hover;
  // The card left behind is repainted to lose its hover look. A move between parts of one card
  // needs a single repaint.
  repaintCard(before.card);
  if (hover.card != before.card) repaintCard(hover.card);
  setCursor(hover.card >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void FamilyTreeDiagram::mousePressEvent(QMouseEvent* event) {
  // pressAt_ is set for as long as the left button is down, so a right click during a press or
  // drag is ignored.
  if (event->button() == Qt::RightButton && !pressAt_) {
    // A right click on a card opens the person, as a long click does.
    const Hover at = hitTest(event->position());
    if (at.card >= 0 && at.part == CardPart::card && onOpenPerson_) {
      onOpenPerson_(scene().cards[static_cast<std::size_t>(at.card)].id);
    }
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  pressAt_ = event->position();
  lastMove_ = event->position();
  pressed_ = hitTest(event->position());
  dragging_ = false;
  longPressed_ = false;
  // Holding an up or down button isn't a long press; it stays a plain click however long it lasts.
  if (pressed_.card >= 0 && pressed_.part == CardPart::card) longPress_.start();
}

void FamilyTreeDiagram::mouseMoveEvent(QMouseEvent* event) {
  if (!pressAt_) {
    setHover(hitTest(event->position()));
    return;
  }
  // Smaller moves are ignored, so a slightly shaky click still counts. The distance is the sum of
  // both axes: with a limit of 10, 6 across and 4 down starts a drag.
  if (!dragging_ && (event->position() - *pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
    dragging_ = true;
    longPress_.stop();
  }
  if (!dragging_) return;
  // lastMove_ is still the press point when a drag begins, so the first pan makes up the distance
  // already moved and the canvas stays under the pointer.
  const QPointF delta = event->position() - lastMove_;
  lastMove_ = event->position();
  state_.controller().panBy(delta.x(), delta.y());
  update();
}

void FamilyTreeDiagram::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressAt_) return;
  pressAt_.reset();
  longPress_.stop();
  const Hover pressed = std::exchange(pressed_, Hover{});
  // A click counts when it neither dragged nor became a long press, and ends on the same part of
  // the same card where it began.
  if (dragging_ || longPressed_ || pressed.card < 0 || hitTest(event->position()) != pressed) return;
  // Copied, so that the card stays valid while the calls below change the state.
  const ChartCard card = scene().cards[static_cast<std::size_t>(pressed.card)];
  const GedcomDocument doc = document();
  switch (pressed.part) {
    case CardPart::card:
      // A tap that reports no change skips the rebuild, keeping the present layout.
      if (!state_.tap(doc, card.id)) return;
      break;
    case CardPart::upButton:
      if (card.parentsExpanded) {
        state_.collapseUp(doc, card.id);
      } else {
        state_.expandUp(card.id);
      }
      break;
    case CardPart::downButton:
      if (card.childrenExpanded) {
        state_.collapseDown(doc, card.id);
      } else {
        state_.expandDown(card.id);
      }
      break;
  }
  rebuild();
}

void FamilyTreeDiagram::wheelEvent(QWheelEvent* event) {
  const QPoint steps = event->angleDelta();
  if (steps.y() == 0) return;
  // Exponential, so equal steps multiply alike: a usual notch of 120 zooms by about 1.2 and -120
  // by about 0.84, which undoes it. The pointer's position is the fixed point.
  state_.controller().zoomAt(std::pow(1.0015, steps.y()), event->position().x(), event->position().y());
  update();
  event->accept();
}

bool FamilyTreeDiagram::event(QEvent* event) {
  // A touchpad's pinch zooms about the fingers, as the wheel does about the pointer.
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      const QPointF at = mapFromGlobal(gesture->globalPosition());
      // The gesture's value is the change since its last event, so 0.05 becomes a factor of 1.05.
      state_.controller().zoomAt(1.0 + gesture->value(), at.x(), at.y());
      update();
      event->accept();
      return true;
    }
  }
  // Everything else must go to the base class, which hands paint, mouse and wheel events to their
  // handlers.
  return QWidget::event(event);
}

void FamilyTreeDiagram::leaveEvent(QEvent*) { setHover({}); }

void FamilyTreeDiagram::openSaveMenu() {
  if (state_.exporting()) return;
  // Lines up the right edges: for a 40-pixel tool and a 200-pixel menu, x is -160. The size hint
  // is used because the menu may not have been laid out before its first showing.
  menu_->popup(save_->mapToGlobal(QPoint(save_->width() - menu_->sizeHint().width(), save_->height() + 4)));
}

// Keeps the state's flag, which blocks the save menu, in step with the tool's ring. Call it with
// false however an export ends, or saving stays blocked.
void FamilyTreeDiagram::setExporting(bool exporting) {
  state_.setExporting(exporting);
  save_->setBusy(exporting);
  save_->setToolTip(exporting ? QString() : QStringLiteral("Save chart"));
}
