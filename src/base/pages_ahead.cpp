/*
 * Maps memory aligned to its own size for huge pages, and runs a helper thread that populates a
 * large buffer's pages in steps ahead of the writer. The constructor sets the range before it
 * starts the thread, so `run` reads those fields without a lock. Writer and thread then
 * communicate through two atomics, the stop flag and the reached count. `finish` and the
 * destructor both go through `stop`, which joins the thread.
 */
#include "base/pages_ahead.h"

#include <algorithm>
#include <system_error>

#include <sys/mman.h>
#include <unistd.h>

namespace base {

namespace {

// Buffers below this size fault in quickly enough on the writer's path.
constexpr std::size_t kSmallest = std::size_t(8) << 20;
// One request at a time, so that a stop is heeded soon.
constexpr std::uintptr_t kStep = std::uintptr_t(4) << 20;

}  // namespace

void* mapLargePages(std::size_t size) {
  // Twice the size always contains one aligned block. For a size of 0x200000 and a mapping at
  // 0x1000, the block starts at 0x200000; 0x1FF000 bytes before it and 0x1000 after it are
  // unmapped.
  void* raw = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const auto aligned = (start + size - 1) & ~(static_cast<std::uintptr_t>(size) - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::size_t tail = start + 2 * size - (aligned + size);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  auto* chunk = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(chunk, size, MADV_HUGEPAGE);
#endif
  return chunk;
}

PagesAhead::PagesAhead([[maybe_unused]] char* begin, [[maybe_unused]] std::size_t size, std::size_t window)
    : window_(window) {
#ifdef MADV_POPULATE_WRITE
  if (size < kSmallest) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return;
  // The start rounds up and the end rounds down, so pages partly outside the buffer are left
  // alone.
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(begin) + size) & ~(page - 1);
  if (last <= first) return;
  begin_ = begin;
  first_ = first;
  last_ = last;
  page_ = page;
  try {
    thread_ = std::thread([this, first, last] { run(first, last); });
  } catch (const std::system_error&) {
    // No thread: the writer faults its pages in as it writes.
  }
#endif
}

PagesAhead::~PagesAhead() { stop(); }

void PagesAhead::finish([[maybe_unused]] const char* begin, [[maybe_unused]] std::size_t used) {
  if (!thread_.joinable()) return;
  stop();
  if (begin != begin_) return;
#ifdef MADV_DONTNEED
  // Rounded up, so the page holding the last used byte keeps its contents. The thread is already
  // joined and cannot populate the dropped pages again.
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + used + page_ - 1) & ~(page_ - 1);
  if (from >= first_ && from < last_) madvise(reinterpret_cast<void*>(from), last_ - from, MADV_DONTNEED);
#endif
}

void PagesAhead::run([[maybe_unused]] std::uintptr_t first, [[maybe_unused]] std::uintptr_t last) {
#ifdef MADV_POPULATE_WRITE
  for (std::uintptr_t at = first; at < last && !stop_.load(std::memory_order_relaxed); at += kStep) {
    const std::size_t length = std::min<std::uintptr_t>(kStep, last - at);
    // Within the window past what the writer reached; `stop` wakes a wait.
    while (window_ != 0) {
      const std::size_t reached = reached_.load(std::memory_order_acquire);
      if (stop_.load(std::memory_order_relaxed)) return;
      // With a page-aligned buffer and an 8 MiB window, the steps at 0 and 4 MiB run at once; the
      // step at 8 MiB waits until 4 MiB are reached.
      if (at + length <= reinterpret_cast<std::uintptr_t>(begin_) + reached + window_) break;
      reached_.wait(reached, std::memory_order_acquire);
    }
    if (madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) != 0) return;
  }
#endif
}

void PagesAhead::stop() {
  stop_.store(true, std::memory_order_relaxed);
  if (window_ != 0) {
    // The changed value ends a wait in `run`. Its release order makes the stop flag visible to the
    // acquiring load, so `run` returns before it adds this huge count to an address.
    reached_.store(~std::size_t{0}, std::memory_order_release);
    reached_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

}  // namespace base
