/*
 * Puts a dialog or a bottom sheet over a whole window and lets a coroutine wait for its result.
 * The layer takes over the content, covers the window with a scrim, follows its size and moves the
 * keyboard focus inside. Outside taps, Escape, a sheet dragged low and overlay::close() all lead
 * to OverlayLayer::close(), which reports through a shared completion object. That object outlives
 * the layer, so the waiting task can still finish after the layer is deleted.
 */
#include "widgets/overlay.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/notice_host.h"
#include "widgets/page_stack.h"

namespace {

// The first field of `content` in its tab order that takes the keyboard.
QWidget* firstField(QWidget* content) {
  // The focus chain is a ring through the whole window, so widgets outside the content are skipped
  // and the walk ends on returning to it. The guard bounds the loop should the ring never come
  // back.
  QWidget* w = content->nextInFocusChain();
  for (int guard = 0; w && w != content && guard < 10000; ++guard, w = w->nextInFocusChain()) {
    if (!content->isAncestorOf(w) || !w->isVisibleTo(content) || !w->isEnabled()) continue;
    if (!(w->focusPolicy() & Qt::TabFocus)) continue;
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
        qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w)) {
      return w;
    }
  }
  return nullptr;
}

}  // namespace

// None means the sheet should close. With a minimum of 0.25 and a maximum of 0.9, 0.2 gives none,
// 0.5 stays 0.5 and 0.95 gives 0.9; the minimum itself also closes.
std::optional<double> SheetFractions::dragTo(double fraction) const {
  if (fraction <= minimum) return std::nullopt;
  return std::min(fraction, maximum);
}

OverlayLayer::OverlayLayer(QWidget* window, QWidget* content, Kind kind, bool dismissOnTapOutside,
                           SheetFractions sheet)
    : QWidget(window),
      content_(content),
      kind_(kind),
      dismissOnTapOutside_(dismissOnTapOutside),
      sheet_(sheet),
      fraction_(sheet.initial),
      completion_(std::make_shared<PageCompletion>()) {
  setObjectName(QStringLiteral("overlayLayer"));
  // Taken before the content is shown: a content that focuses its own field
  // when shown would otherwise be remembered as the place to go back to.
  focusBefore_ = window->focusWidget();
  // The layer becomes the content's parent, so deleting the layer deletes the content too.
  content_->setParent(this);
  content_->setAutoFillBackground(true);
  if (kind_ == Kind::sheet) {
    handle_ = new QWidget(this);
    handle_->setObjectName(QStringLiteral("sheetHandle"));
    handle_->setFixedSize(40, 4);
    handle_->setAttribute(Qt::WA_StyledBackground);
    handle_->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(app_theme::css(ink::ornament)));
    handle_->installEventFilter(this);
  }
  window->installEventFilter(this);
  place();
  show();
  raise();
  // Notices float above dialogs.
  if (NoticeHost* notices = NoticeHost::of(window); notices && notices->isVisible()) notices->raise();
  // The keyboard starts in the layer: where the content put it when shown,
  // else on its first field, else on the content itself.
  QWidget* focused = window->focusWidget();
  if (!focused || !content_->isAncestorOf(focused)) {
    if (QWidget* field = firstField(content_)) {
      field->setFocus(Qt::PopupFocusReason);
    } else {
      content_->setFocus();
    }
  }
}

OverlayLayer::~OverlayLayer() {
  // A layer destroyed without close(), for example along with its window, still reports an empty
  // result, so the waiting task does not hang.
  if (!closed_) emit completion_->finished(QVariant());
}

void OverlayLayer::close(QVariant result) {
  if (closed_) return;
  // Set before anything else, so a second call made during the steps below returns at once and the
  // result is reported a single time.
  closed_ = true;
  hide();
  // Follows hide(), since hiding a widget that holds the focus can move it elsewhere.
  if (focusBefore_ && focusBefore_->isVisible()) focusBefore_->setFocus(Qt::OtherFocusReason);
  // Deferred because close() can be called from this layer's own event handlers or from a widget
  // inside it, which must outlive the call.
  deleteLater();
  // Comes last, so whoever resumes here finds the layer hidden and marked closed, and the earlier
  // focus given back where possible.
  emit completion_->finished(result);
}

void OverlayLayer::dragSheetTo(double fraction) {
  if (kind_ != Kind::sheet) return;
  const std::optional<double> kept = sheet_.dragTo(fraction);
  if (!kept) {
    close();
    return;
  }
  fraction_ = *kept;
  place();
}

void OverlayLayer::tapOutside() {
  if (dismissOnTapOutside_) close();
}

void OverlayLayer::place() {
  QWidget* window = parentWidget();
  setGeometry(window->rect());
  if (kind_ == Kind::dialog) {
    // In a window 800 wide, a hint of 100 gives 280, 400 stays 400 and 900 gives 560. A window 300
    // wide limits the content to 252, and the next line never lets it go below 200.
    const int width = qMin(qMax(content_->sizeHint().width(), 280), qMin(560, window->width() - 48));
    content_->setFixedWidth(qMax(200, width));
    // Asked after the width is fixed, as wrapped text needs more height when narrow. Content
    // without a height for its width answers zero or less, and its size hint is used.
    const int height = qMin(content_->heightForWidth(content_->width()) > 0
                                ? content_->heightForWidth(content_->width())
                                : content_->sizeHint().height(),
                            window->height() - 48);
    content_->resize(content_->width(), qMax(40, height));
    content_->move((window->width() - content_->width()) / 2, (window->height() - content_->height()) / 2);
  } else {
    // For a window 800 high and a fraction of 0.5, the sheet starts at 400, the handle sits at 406
    // and the content fills 416 to 800. The 16 pixels on top are kept for the handle.
    const int height = static_cast<int>(window->height() * fraction_);
    content_->setGeometry(0, window->height() - height + 16, window->width(), height - 16);
    handle_->move((window->width() - handle_->width()) / 2, window->height() - height + 6);
    handle_->raise();
  }
}

void OverlayLayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(AppTheme::theme().colours.scrim));
  if (kind_ == Kind::sheet) {
    const int sheetHeight = static_cast<int>(height() * fraction_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(ink::card));
    // Drawn 20 pixels past the bottom edge, so the lower rounded corners are cut off and only the
    // top ones show.
    painter.drawRoundedRect(QRect(0, height() - sheetHeight, width(), sheetHeight + 20), 20, 20);
  }
}

void OverlayLayer::mousePressEvent(QMouseEvent* event) {
  if (!content_->geometry().contains(event->position().toPoint())) tapOutside();
}

void OverlayLayer::keyPressEvent(QKeyEvent* event) {
  // Reaches the layer when the focused widget inside has not used the key. It closes the layer
  // even where outside taps do not.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  if (watched == handle_ && event->type() == QEvent::MouseMove) {
    const auto* move = static_cast<QMouseEvent*>(event);
    // Measured against the layer through global coordinates, because the handle itself moves with
    // the sheet. In a layer 1000 high, a pointer at 300 gives 1 - 0.3 = 0.7.
    const double y = mapFromGlobal(move->globalPosition().toPoint()).y();
    dragSheetTo(1.0 - y / qMax(1, height()));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Starts with the widget itself and climbs its parents, so the innermost layer wins; null gives
// null.
OverlayLayer* OverlayLayer::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* layer = qobject_cast<OverlayLayer*>(const_cast<QWidget*>(w))) return layer;
  }
  return nullptr;
}

QList<OverlayLayer*> OverlayLayer::layersOf(const QWidget* widget) {
  QList<OverlayLayer*> open;
  if (!widget) return open;
  for (OverlayLayer* layer : widget->window()->findChildren<OverlayLayer*>(QString(), Qt::FindDirectChildrenOnly)) {
    // A closed layer stays a child of the window until its deferred deletion runs, so it is left
    // out here.
    if (!layer->closed_) open.append(layer);
  }
  return open;
}

namespace overlay {

namespace {
// Takes the shared pointer by value, so the coroutine keeps the signal's sender alive while it
// waits. QCoro starts a task at once, so it is already listening when the caller gets it.
QCoro::Task<QVariant> awaitLayer(std::shared_ptr<PageCompletion> completion) {
  QVariant result = co_await qCoro(completion.get(), &PageCompletion::finished);
  co_return result;
}
}  // namespace

QCoro::Task<QVariant> showDialog(const QWidget* context, QWidget* content, bool dismissOnTapOutside) {
  auto* layer = new OverlayLayer(context->window(), content, OverlayLayer::Kind::dialog, dismissOnTapOutside, {});
  return awaitLayer(layer->completion());
}

// The layer is on screen before the task is returned. Sheets always close on an outside tap, while
// dialogs leave that to the caller.
QCoro::Task<QVariant> showSheet(const QWidget* context, QWidget* content, SheetFractions fractions) {
  auto* layer = new OverlayLayer(context->window(), content, OverlayLayer::Kind::sheet, true, fractions);
  return awaitLayer(layer->completion());
}

void close(const QWidget* widget, QVariant result) {
  // Does nothing for a widget that is in no layer.
  if (OverlayLayer* layer = OverlayLayer::of(widget)) layer->close(std::move(result));
}

}  // namespace overlay
