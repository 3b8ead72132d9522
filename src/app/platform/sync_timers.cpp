#include "app/platform/sync_timers.h"

#include <QPointer>
#include <QTimer>

namespace {

class QtSyncTimer final : public SyncTimer {
 public:
  QtSyncTimer(std::chrono::milliseconds delay, bool periodic, std::function<void()> onFire) : timer_(new QTimer) {
    timer_->setSingleShot(!periodic);
    timer_->setInterval(delay);
    QObject::connect(timer_, &QTimer::timeout, timer_, std::move(onFire));
    timer_->start();
  }
  // The timer may be the one whose timeout is running: it is deleted from
  // the event loop, never in place.
  ~QtSyncTimer() override { cancel(); }
  void cancel() override {
    if (!timer_) return;
    timer_->stop();
    timer_->deleteLater();
    timer_ = nullptr;
  }

 private:
  QPointer<QTimer> timer_;
};

}  // namespace

std::unique_ptr<SyncTimer> QtSyncTimers::start(std::chrono::milliseconds delay, bool periodic,
                                               std::function<void()> onFire) {
  return std::make_unique<QtSyncTimer>(delay, periodic, std::move(onFire));
}

QtSyncTimers& QtSyncTimers::instance() {
  static QtSyncTimers timers;
  return timers;
}
