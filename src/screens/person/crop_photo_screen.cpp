/*
 * Decodes one picture linked to a person, lets the user drag and resize a square over it, and
 * writes the result back as that link's framing. The constructor copies the media item and starts
 * decode(), which ends on either the failure label or showEditor(), so the area, the preview and
 * the footer buttons exist only after a successful decode. FramingArea holds the square in pixels
 * of the decoded picture and converts to the screen through placement(); its squareChanged signal
 * repaints the preview. save() converts the square by that same decoded size, and store() looks
 * the item up again in the current document before writing.
 */
#include "screens/person/crop_photo_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/open_tree/gedcom_provider.h"
#include "theme/app_theme.h"
#include "widgets/media_view.h"
#include "widgets/page_stack.h"

namespace {

// Diameter of the corner handle in widget pixels, shared by the painting and the hit test so that
// both cover the same circle.
constexpr double kHandle = 28;
// The editor decodes the picture to fit in this many device pixels at most.
const QSize kLargestShown(2048, 2048);
constexpr QRgb kPrimaryBrown = 0xFF7A4F2D;

// The round preview of what "Save framing" would store.
class FramingPreview : public QWidget {
 public:
  FramingPreview(const QImage& picture, const FramingArea* area, QWidget* parent)
      : QWidget(parent), picture_(picture), area_(area) {
    setObjectName(QStringLiteral("framingPreview"));
    setFixedSize(64, 64);
  }

 protected:
  // The square goes through the conversion save() uses and then back to a source rectangle for a
  // 64 by 64 target, so the preview shows the framing itself and not just the square on screen.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const GedcomMedia framed =
        GedcomMedia().withCrop(media_framing::framingOf(area_->square(), picture_.width(), picture_.height()));
    const auto source = media_framing::regionSource(framed.crop(), picture_.width(), picture_.height(), 64, 64);
    QPainterPath circle;
    // Inset by 1 so that the 2-pixel ring, centred on this edge, reaches radius 31 + 1 = 32 and is
    // not cut off by the 64-pixel widget.
    circle.addEllipse(QRectF(1, 1, 62, 62));
    // Without a source region only the ring is drawn.
    if (source) {
      // The cut filling the preview, laid as the circle's brush.
      const QImage cut = picture_.copy(QRectF(source->left, source->top, source->width, source->height).toRect())
                             .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      painter.setPen(Qt::NoPen);
      // A texture brush starts at the widget's origin and repeats from there; the cut is scaled to
      // the widget's full 64 by 64, so a single tile lies under the circle.
      painter.setBrush(QBrush(cut));
      painter.drawPath(circle);
    }
    painter.setPen(QPen(QColor(255, 255, 255, 61), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(circle);
  }

 private:
  QImage picture_;
  // Borrowed, and read afresh at each paint, so a plain update() is enough to follow the square.
  const FramingArea* area_;
};

QPushButton* footerButton(const QString& text, bool filled, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(filled ? QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; "
                                                "padding: 8px 16px; font-weight: 600; }")
                                     .arg(app_theme::css(kPrimaryBrown))
                               : QStringLiteral("QPushButton { background: transparent; color: #dddddd; border: none; "
                                                "padding: 8px 12px; }"));
  return button;
}

}  // namespace

FramingArea::FramingArea(QImage picture, media_framing::Square square, QWidget* parent)
    : QWidget(parent), picture_(std::move(picture)), square_(square) {
  setObjectName(QStringLiteral("framingArea"));
  // Delivers mouse moves with no button held, which the cursor choice in mouseMoveEvent() depends
  // on.
  setMouseTracking(true);
  setMinimumSize(120, 120);
}

// Worked out from the current widget size on each call, so resizing the window leaves square_
// untouched.
media_framing::Placement FramingArea::placement() const {
  return media_framing::placeInArea(picture_.width(), picture_.height(), width(), height());
}

// Picture pixels become widget pixels as origin + position * scale. With origin (50, 0) and scale
// 0.5, a square at (100, 40) with side 200 is shown at (100, 20) with side 100.
QRectF FramingArea::squareOnScreen() const {
  const auto p = placement();
  return QRectF(p.originX + square_.left * p.scale, p.originY + square_.top * p.scale, square_.side * p.scale,
                square_.side * p.scale);
}

QPointF FramingArea::handleCentre() const { return squareOnScreen().bottomRight(); }

// An empty value keeps the present square, and an equal one returns early, so a step that changes
// nothing causes neither a repaint nor a signal.
void FramingArea::setSquare(std::optional<media_framing::Square> square) {
  if (!square || *square == square_) return;
  square_ = *square;
  update();
  emit squareChanged();
}

void FramingArea::moveBy(QPointF step) {
  const double s = placement().scale;
  // Written as a negated comparison so that NaN is turned away along with zero and negative scales
  // before the divisions below.
  if (!(s > 0)) return;
  // Screen steps are divided by the scale: 30 widget pixels at scale 0.5 move the square by 60
  // picture pixels.
  setSquare(media_framing::moved(square_, step.x() / s, step.y() / s, picture_.width(), picture_.height()));
}

void FramingArea::resizeBy(QPointF step) {
  const double s = placement().scale;
  if (!(s > 0)) return;
  // The mean of both axes gives one change of side, so the shape stays square: a drag of (30, 10)
  // at scale 0.5 passes 20 / 0.5 = 40, while (10, -10) passes 0.
  setSquare(media_framing::resized(square_, (step.x() + step.y()) / 2 / s, picture_.width(), picture_.height()));
}

FramingArea::Drag FramingArea::dragAt(QPointF point) const {
  const QPointF handle = handleCentre();
  // Tested before the square because the handle's circle overlaps the square's corner; in the
  // other order, a press on that overlap would move the square instead of resizing it.
  if (QLineF(point, handle).length() <= kHandle / 2) return Drag::resize;
  if (squareOnScreen().contains(point)) return Drag::move;
  return Drag::none;
}

void FramingArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  drag_ = dragAt(event->position());
  last_ = event->position();
}

void FramingArea::mouseMoveEvent(QMouseEvent* event) {
  const QPointF step = event->position() - last_;
  // Updated on hover moves too, so each step is the distance since the previous event and not
  // since the press.
  last_ = event->position();
  switch (drag_) {
    case Drag::move:
      moveBy(step);
      break;
    case Drag::resize:
      resizeBy(step);
      break;
    // The cursor is chosen only while no drag runs, so it does not flicker when the pointer leaves
    // the square during one.
    case Drag::none:
      switch (dragAt(event->position())) {
        case Drag::resize:
          setCursor(Qt::SizeFDiagCursor);
          break;
        case Drag::move:
          setCursor(Qt::SizeAllCursor);
          break;
        case Drag::none:
          unsetCursor();
          break;
      }
      break;
  }
}

void FramingArea::mouseReleaseEvent(QMouseEvent*) { drag_ = Drag::none; }

void FramingArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setClipRect(rect());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const auto p = placement();
  painter.drawImage(QRectF(p.originX, p.originY, picture_.width() * p.scale, picture_.height() * p.scale), picture_);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF square = squareOnScreen();
  QPainterPath shade;
  // With the odd-even rule, points inside both the rectangle and the ellipse count twice and stay
  // unfilled, which leaves the circle clear in the shade.
  shade.setFillRule(Qt::OddEvenFill);
  shade.addRect(QRectF(rect()));
  shade.addEllipse(square);
  painter.fillPath(shade, QColor(0, 0, 0, 153));
  painter.setPen(QPen(QColor(255, 255, 255, 138), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(square);
  painter.setPen(QPen(Qt::white, 2));
  painter.drawEllipse(square);
  painter.setPen(QPen(QColor::fromRgba(kPrimaryBrown), 3));
  painter.setBrush(Qt::white);
  // Radius 14 - 1.5 = 12.5 plus half of the 3-pixel pen makes 14, the same reach dragAt() tests.
  painter.drawEllipse(handleCentre(), kHandle / 2 - 1.5, kHandle / 2 - 1.5);
}

CropPhotoScreen::CropPhotoScreen(GedcomProvider& trees, std::string personId, int index, QWidget* parent)
    : QWidget(parent), trees_(trees), personId_(std::move(personId)), index_(index) {
  setObjectName(QStringLiteral("cropPhotoScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#cropPhotoScreen { background: black; } #cropFooter { background: #111111; }"));
  const GedcomIndividual* person = trees_.document() ? trees_.document()->individuals().find(personId_) : nullptr;
  // A missing person or an index outside the list leaves item_ empty, and decode() then ends on
  // the failure label.
  if (person && index_ >= 0 && index_ < static_cast<int>(person->media().size())) {
    item_ = person->media()[static_cast<std::size_t>(index_)];
    // Either form of crop counts as framed; this later decides whether "Use whole photo" is shown.
    framedAtOpening_ = item_->crop() || item_->pixelCrop();
  }
  if (person) personName_ = QString::fromStdString(person->fullName());
  baseDir_ = trees_.gedcomDirectory();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QWidget(this);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(6, 6, 16, 6);
  auto* back = new QToolButton(bar);
  back->setObjectName(QStringLiteral("cropBack"));
  back->setIcon(app_theme::icon(QStringLiteral("arrow-left"), 0xFFFFFFFF, 22));
  back->setAutoRaise(true);
  back->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
  back->setToolTip(QStringLiteral("Back"));
  connect(back, &QToolButton::clicked, this, [this] {
    if (PageStack* stack = PageStack::of(this)) stack->maybePop();
  });
  barRow->addWidget(back);
  title_ = app_theme::plainLabel(personName_.isEmpty() ? QStringLiteral("Frame this person")
                                                       : QStringLiteral("Frame ") + personName_,
                                 AppTheme::theme().text.titleMedium.withColour(0xFFFFFFFF), bar);
  barRow->addWidget(title_, 1);
  column->addWidget(bar);

  body_ = new QStackedWidget(this);
  auto* spinner = new MediaLoading(body_);
  // The first page added to a QStackedWidget becomes the current one, so the loading view shows
  // until decode() switches pages.
  body_->addWidget(spinner);
  failure_ = app_theme::plainLabel(kCannotFrame, AppTheme::theme().text.bodyMedium.withColour(0xFFBDBDBD), body_);
  failure_->setAlignment(Qt::AlignCenter);
  failure_->setWordWrap(true);
  failure_->setContentsMargins(32, 0, 32, 0);
  body_->addWidget(failure_);
  editorPage_ = new QWidget(body_);
  auto* editorColumn = new QVBoxLayout(editorPage_);
  editorColumn->setContentsMargins(0, 0, 0, 0);
  editorColumn->setSpacing(0);
  body_->addWidget(editorPage_);
  column->addWidget(body_, 1);

  // These two have no initialiser in the class, and hint() and useWholeShown() test them for null
  // before the editor is built.
  hint_ = nullptr;
  useWhole_ = nullptr;
  // Must come last: the coroutine runs at once up to its first suspension, and without an item it
  // finishes inside this call, using body_ and failure_.
  decode();
}

QCoro::Task<void> CropPhotoScreen::decode() {
  // Becomes null if the screen is destroyed while the picture loads. Between the await and the
  // check below, only locals are touched.
  QPointer<CropPhotoScreen> self(this);
  QImage picture;
  std::optional<media_framing::Square> square;
  try {
    if (item_) {
      // Decoded on a worker, at most the size the editor can show; the
      // framing is kept as fractions, so the picture's own size plays no part.
      picture_loader::Picture decoded =
          co_await media_view::loadFramedPicture(*item_, baseDir_, kLargestShown, picture_loader::Fill::contain);
      picture = decoded.image;
      if (!picture.isNull()) square = media_framing::initialSquare(picture.width(), picture.height(), decoded.frame);
    }
  } catch (...) {
    // A failed load is treated like an unreadable picture: no square means the failure label.
    square.reset();
  }
  if (!self) co_return;
  decoded_ = true;
  if (!square) {
    body_->setCurrentWidget(failure_);
    co_return;
  }
  showEditor(picture, *square);
}

void CropPhotoScreen::showEditor(QImage picture, media_framing::Square square) {
  // Kept at its decoded size because the square is measured in these pixels; save() needs the same
  // width and height to convert it.
  picture_ = picture;
  auto* editorColumn = static_cast<QVBoxLayout*>(editorPage_->layout());
  area_ = new FramingArea(picture, square, editorPage_);
  editorColumn->addWidget(area_, 1);
  auto* footer = new QWidget(editorPage_);
  footer->setObjectName(QStringLiteral("cropFooter"));
  footer->setAttribute(Qt::WA_StyledBackground);
  auto* footerColumn = new QVBoxLayout(footer);
  footerColumn->setContentsMargins(16, 12, 16, 12);
  auto* top = new QHBoxLayout();
  top->setSpacing(14);
  // Created after area_, whose pointer it takes.
  preview_ = new FramingPreview(picture, area_, footer);
  top->addWidget(preview_);
  const QString name = personName_.isEmpty() ? QStringLiteral("the person") : personName_;
  hint_ = app_theme::plainLabel(QStringLiteral("Drag the square onto %1; drag its corner to resize. Only this person "
                                               "sees this framing — the photo itself is not changed.")
                                    .arg(name),
                                AppTheme::theme().text.bodySmall.withColour(0xFFBDBDBD), footer);
  hint_->setWordWrap(true);
  top->addWidget(hint_, 1);
  footerColumn->addLayout(top);
  auto* buttons = new QHBoxLayout();
  useWhole_ = footerButton(QStringLiteral("Use whole photo"), false, footer);
  useWhole_->setObjectName(QStringLiteral("useWholePhoto"));
  useWhole_->setVisible(framedAtOpening_);
  buttons->addWidget(useWhole_);
  buttons->addStretch(1);
  auto* cancelButton = footerButton(QStringLiteral("Cancel"), false, footer);
  cancelButton->setObjectName(QStringLiteral("cropCancel"));
  buttons->addWidget(cancelButton);
  auto* saveButton = footerButton(QStringLiteral("Save framing"), true, footer);
  saveButton->setObjectName(QStringLiteral("saveFraming"));
  buttons->addWidget(saveButton);
  footerColumn->addLayout(buttons);
  editorColumn->addWidget(footer);
  // QWidget::update is overloaded, so the version without arguments has to be picked explicitly.
  connect(area_, &FramingArea::squareChanged, preview_, qOverload<>(&QWidget::update));
  connect(useWhole_, &QPushButton::clicked, this, &CropPhotoScreen::useWhole);
  connect(cancelButton, &QPushButton::clicked, this, &CropPhotoScreen::cancel);
  connect(saveButton, &QPushButton::clicked, this, &CropPhotoScreen::save);
  body_->setCurrentWidget(editorPage_);
}

QString CropPhotoScreen::failureText() const {
  return body_->currentWidget() == failure_ ? failure_->text() : QString();
}

QString CropPhotoScreen::title() const { return title_->text(); }
QString CropPhotoScreen::hint() const { return hint_ ? hint_->text() : QString(); }
// isHidden() reports only the button's own state, so the answer holds even while the screen itself
// is not visible.
bool CropPhotoScreen::useWholeShown() const { return useWhole_ && !useWhole_->isHidden(); }

void CropPhotoScreen::store(std::optional<MediaCrop> framing) {
  // Looked up anew instead of keeping the constructor's pointer, since the document may have been
  // changed or replaced while the editor was open.
  const GedcomIndividual* person = trees_.document() ? trees_.document()->individuals().find(personId_) : nullptr;
  if (!person || !item_) return;
  // Searches the present media list with both the opening index and the copied item; when no
  // position is found, nothing is written.
  const auto at = media_framing::storeIndex(person->media(), static_cast<std::size_t>(std::max(0, index_)), *item_);
  if (at) trees_.setMediaCrop(personId_, static_cast<std::int64_t>(*at), framing);
}

void CropPhotoScreen::save() {
  // Before the editor exists there is no square to store, so the call does nothing and the page
  // stays open.
  if (!area_) return;
  store(media_framing::framingOf(area_->square(), picture_.width(), picture_.height()));
  if (PageStack* stack = PageStack::of(this)) stack->pop(true);
}

void CropPhotoScreen::useWhole() {
  // An empty framing is passed on to setMediaCrop() in place of a crop.
  store(std::nullopt);
  if (PageStack* stack = PageStack::of(this)) stack->pop(true);
}

void CropPhotoScreen::cancel() {
  if (PageStack* stack = PageStack::of(this)) stack->pop(false);
}
