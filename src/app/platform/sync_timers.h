#pragma once
// The timers of a server tree's background work (the push debounce, the poll,
// the publish debounce) behind a seam, so tests run them on a clock they
// advance by hand.
#include <chrono>
#include <functional>
#include <memory>

// A started timer; destroying or cancelling it stops it for good.
class SyncTimer {
 public:
  virtual ~SyncTimer() = default;
  virtual void cancel() = 0;
};

class SyncTimers {
 public:
  virtual ~SyncTimers() = default;
  // Calls `onFire` once after `delay`, or every `delay` when `periodic`.
  virtual std::unique_ptr<SyncTimer> start(std::chrono::milliseconds delay, bool periodic,
                                           std::function<void()> onFire) = 0;
};

// The event loop's timers.
class QtSyncTimers final : public SyncTimers {
 public:
  std::unique_ptr<SyncTimer> start(std::chrono::milliseconds delay, bool periodic,
                                   std::function<void()> onFire) override;
  static QtSyncTimers& instance();
};
