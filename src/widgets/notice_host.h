#pragma once
// Floating notices of one window: shown one at a time in the order raised. A
// notice without an action closes after its duration (4 s unless given); one
// with an action ("Undo", "Choose") stays until the action is used, it is
// dismissed, or a screen hides it. `NoticeQueue` is the order and the rules,
// `NoticeHost` the floating bar over the window, `NoticeHandle` a reference to
// the host that a flow takes before a wait and may use after its screen left.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>

struct Notice {
  QString text;
  int durationMs = 4000;
  // An action label makes the notice stay until acted on or dismissed.
  QString actionLabel;
  std::function<void()> action;

  bool hasAction() const { return !actionLabel.isEmpty(); }
};

// The notices of one window, without widgets.
class NoticeQueue {
 public:
  // Queues the notice; true when it became the shown one.
  bool raise(Notice notice);
  // Closes the shown notice and shows the next; true when another is shown.
  bool closeCurrent();
  const std::optional<Notice>& current() const { return current_; }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  std::optional<Notice> current_;
  std::deque<Notice> waiting_;
};

class NoticeHost : public QWidget {
  Q_OBJECT

 public:
  // Made over `window` (a top-level widget), following its size.
  explicit NoticeHost(QWidget* window);

  void show(Notice notice);
  // Closes the shown notice (the next one follows).
  void hideCurrent();
  // Runs the shown notice's action and closes it.
  void triggerAction();
  const std::optional<Notice>& current() const { return queue_.current(); }
  const NoticeQueue& queue() const { return queue_; }
  // The remaining time of the shown notice's timer; -1 without one.
  int remainingMs() const;
  // On by default. Off, a notice without an action stays until it is closed
  // (tests: a few seconds can pass on a busy machine before a test looks).
  void setClosingOnTime(bool on);

  // The host of the window that holds `widget`, or null.
  static NoticeHost* of(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void present();
  void place();

  NoticeQueue queue_;
  QTimer timer_;
  bool closingOnTime_ = true;
  QLabel* text_;
  QPushButton* action_;
  QPushButton* close_;
};

// The notice area of a window, taken before a wait: it stays usable after the
// screen that took it has gone, and does nothing once the window has gone.
class NoticeHandle {
 public:
  NoticeHandle() = default;
  explicit NoticeHandle(const QWidget* context) : host_(NoticeHost::of(context)) {}
  void show(const QString& text, int durationMs = 4000) const;
  void show(Notice notice) const;
  void hideCurrent() const;
  NoticeHost* host() const { return host_; }

 private:
  QPointer<NoticeHost> host_;
};
