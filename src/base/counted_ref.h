#pragma once
// A handle to immutable data that counts its holders in the data itself.
//
// `T` carries a `mutable std::atomic<std::uint32_t> refs` that starts at 1 for
// the holder that made it. The handle is one pointer (no control block); a
// copy adds a holder, a move passes the pointer on and leaves the source
// empty, and the last holder to let go deletes the data.
#include <atomic>
#include <cstdint>
#include <memory>

namespace base {

template <typename T>
class CountedRef {
 public:
  CountedRef() noexcept = default;
  // Takes over data made with `new` whose count stands at 1.
  explicit CountedRef(std::unique_ptr<T> made) noexcept : p_(made.release()) {}
  CountedRef(const CountedRef& other) noexcept : p_(other.p_) { retain(); }
  CountedRef(CountedRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  CountedRef& operator=(const CountedRef& other) noexcept {
    // Retained before the old data is let go, so assigning a handle to itself
    // (or to another holder of the same data) never deletes it.
    const T* kept = other.p_;
    other.retain();
    release();
    p_ = kept;
    return *this;
  }
  CountedRef& operator=(CountedRef&& other) noexcept {
    if (this != &other) {
      release();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  ~CountedRef() { release(); }

  const T* get() const noexcept { return p_; }
  const T& operator*() const noexcept { return *p_; }
  const T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  void retain() const noexcept {
    if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    // The last holder sees every other holder's writes before it deletes.
    if (p_ && p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_;
    p_ = nullptr;
  }

  const T* p_ = nullptr;
};

}  // namespace base
