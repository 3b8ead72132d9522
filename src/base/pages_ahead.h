#pragma once
// Fresh memory that costs its writer little to fault in: mappings backed by
// huge pages, and a large buffer's pages faulted in ahead of its writer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace base {

// A fresh mapping of `size` bytes (a power of two of at least one huge page,
// 2 MiB) aligned to its size, which the kernel is asked to back with huge
// pages (a hint; where none are available they are ordinary pages); null when
// the system has no room. Given back with `munmap(chunk, size)`.
void* mapLargePages(std::size_t size);

// Faults in the pages of a large output buffer on a thread of its own, from
// the front, while the writer fills it. Writing text is much slower than
// the kernel's zeroing of fresh pages, so the thread stays ahead and the
// writer rarely meets a page it has to wait for; without it the zeroing of
// a buffer of hundreds of megabytes lies on the write's own path. The
// thread only asks the kernel to make pages present (MADV_POPULATE_WRITE
// never changes what a page holds); where the kernel lacks that, or no
// thread can start, the writer faults its pages in itself. The destructor
// stops and joins the thread, so it never outlives the buffer. A buffer is
// usually sized generously; `finish` gives back the whole pages past the
// text that the thread faulted in, so the text holds no more memory than it
// would if only the writer had touched its pages.
//
// With a `window`, the thread stays at most that many bytes ahead of what
// the writer last said it `reached`: a writer that frees its inputs as it
// goes then does not hold the whole buffer's pages beside them.
class PagesAhead {
 public:
  PagesAhead(char* begin, std::size_t size, std::size_t window = 0);
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;
  ~PagesAhead();

  // Stops the thread and gives back the whole pages it faulted in past the
  // first `used` bytes of the buffer, which now starts at `begin`; nothing
  // when the buffer has moved (the text outgrew it).
  void finish(const char* begin, std::size_t used);
  // The writer has filled the first `used` bytes of the buffer (only heeded
  // with a window).
  void reached(std::size_t used) {
    if (window_ == 0) return;
    reached_.store(used, std::memory_order_release);
    reached_.notify_one();
  }

 private:
  void run(std::uintptr_t first, std::uintptr_t last);
  void stop();

  const char* begin_ = nullptr;
  std::uintptr_t first_ = 0;
  std::uintptr_t last_ = 0;
  std::uintptr_t page_ = 0;
  std::size_t window_ = 0;
  std::atomic<std::size_t> reached_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace base
