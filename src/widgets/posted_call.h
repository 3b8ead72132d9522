#pragma once
// A call that runs on a later turn of the event loop; the requests made before
// it runs make one call. Pages rebuild through it, so that a control is never
// deleted inside its own slot and a burst of notifications rebuilds once.
#include <QMetaObject>
#include <QObject>
#include <functional>

class PostedCall {
 public:
  // `owner` holds the call: nothing runs once it is gone.
  PostedCall(QObject* owner, std::function<void()> call) : owner_(owner), call_(std::move(call)) {}
  PostedCall(const PostedCall&) = delete;
  PostedCall& operator=(const PostedCall&) = delete;

  void request() {
    if (posted_) return;
    posted_ = true;
    QMetaObject::invokeMethod(
        owner_,
        [this] {
          posted_ = false;
          call_();
        },
        Qt::QueuedConnection);
  }
  bool pending() const { return posted_; }

 private:
  QObject* owner_;
  std::function<void()> call_;
  bool posted_ = false;
};
