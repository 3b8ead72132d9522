/*
 * Shows queued messages one after another in a single bar at the bottom of a window. The queue
 * decides which notice is current, and present() makes the bar match it: text, action button,
 * timer, place, or hidden when there is none. The timer, the dismiss button and the action all end
 * in hideCurrent(), which moves the queue on. A handle forwards to the host for as long as the
 * host exists.
 */
#include "widgets/notice_host.h"

#include <QEvent>
#include <QHBoxLayout>

#include "theme/app_theme.h"

// With A, B and C raised in a row, A becomes current and returns true; B and C wait and return
// false, so the bar is left as it is.
bool NoticeQueue::raise(Notice notice) {
  if (current_) {
    waiting_.push_back(std::move(notice));
    return false;
  }
  current_ = std::move(notice);
  return true;
}

// Harmless when nothing is shown: the reset does nothing and the result is false.
bool NoticeQueue::closeCurrent() {
  current_.reset();
  if (waiting_.empty()) return false;
  current_ = std::move(waiting_.front());
  waiting_.pop_front();
  return true;
}

NoticeHost::NoticeHost(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("noticeHost"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#noticeHost { background: %1; border-radius: 8px; }"
                               "QLabel { color: white; font-family: '%2'; font-size: 14px; }"
                               "QPushButton { background: transparent; color: %3; padding: 6px 10px; }")
                    .arg(app_theme::css(ink::text), app_theme::kLato, app_theme::css(0xFFF5D58A)));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 8, 10);
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("noticeText"));
  // Plain text, so markup characters in a message appear as typed.
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  row->addWidget(text_, 1);
  action_ = new QPushButton(this);
  action_->setObjectName(QStringLiteral("noticeAction"));
  connect(action_, &QPushButton::clicked, this, &NoticeHost::triggerAction);
  row->addWidget(action_);
  close_ = new QPushButton(this);
  close_->setObjectName(QStringLiteral("noticeDismiss"));
  close_->setIcon(app_theme::icon(QStringLiteral("x"), 0xFFFFFFFF, 14));
  close_->setToolTip(QStringLiteral("Dismiss"));
  connect(close_, &QPushButton::clicked, this, &NoticeHost::hideCurrent);
  row->addWidget(close_);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &NoticeHost::hideCurrent);
  window->installEventFilter(this);
  hide();
}

void NoticeHost::show(Notice notice) {
  if (queue_.raise(std::move(notice))) present();
}

void NoticeHost::hideCurrent() {
  // Stopped first: a next notice with an action starts no timer, and one left running would close
  // it.
  timer_.stop();
  queue_.closeCurrent();
  present();
}

void NoticeHost::triggerAction() {
  if (!current()) return;
  // Copied before hideCurrent(), which destroys the current notice. The action runs last, so a
  // notice it raises shows at once if none was waiting, else joins the end of the queue.
  std::function<void()> action = current()->action;
  hideCurrent();
  if (action) action();
}

int NoticeHost::remainingMs() const { return timer_.isActive() ? timer_.remainingTime() : -1; }

void NoticeHost::setClosingOnTime(bool on) {
  closingOnTime_ = on;
  if (!on) {
    timer_.stop();
  } else if (current() && !current()->hasAction() && !timer_.isActive()) {
    // Gives the full duration again, however long the notice has been up.
    timer_.start(current()->durationMs);
  }
}

void NoticeHost::present() {
  const std::optional<Notice>& notice = queue_.current();
  if (!notice) {
    QWidget::hide();
    return;
  }
  text_->setText(notice->text);
  action_->setVisible(notice->hasAction());
  action_->setText(notice->actionLabel);
  if (!notice->hasAction() && closingOnTime_) timer_.start(notice->durationMs);
  place();
  raise();
  QWidget::show();
}

void NoticeHost::place() {
  QWidget* window = parentWidget();
  if (!window) return;
  const int width = qMin(560, window->width() - 32);
  // A window 1000 wide gives 560, one 400 wide gives 368, and a very narrow one gives 120. The
  // width is fixed before adjustSize() so that the height follows the wrapped text, and the move
  // needs that height.
  setFixedWidth(qMax(120, width));
  adjustSize();
  move((window->width() - this->width()) / 2, window->height() - height() - 16);
}

bool NoticeHost::eventFilter(QObject* watched, QEvent* event) {
  // The window already has its new size when this event arrives. The event is passed on, so the
  // window still handles it.
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

NoticeHost* NoticeHost::of(const QWidget* widget) {
  if (!widget) return nullptr;
  return widget->window()->findChild<NoticeHost*>(QString(), Qt::FindDirectChildrenOnly);
}

void NoticeHandle::show(const QString& text, int durationMs) const { show(Notice{text, durationMs, {}, {}}); }

void NoticeHandle::show(Notice notice) const {
  if (host_) host_->show(std::move(notice));
}

void NoticeHandle::hideCurrent() const {
  if (host_) host_->hideCurrent();
}
