// The GEDCOM reader's plumbing (see reader_support.h).
#include "gedcom/reader_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace reader_support {

// The end of the text's first line: CR LF, a lone CR or LF (also when the
// text has a single line). The reader reads lone CRs as line feeds.
std::string firstLineEnd(std::string_view text) {
  const std::size_t end = text.find_first_of("\r\n");
  if (end == std::string_view::npos || text[end] == '\n') return "\n";
  return end + 1 < text.size() && text[end + 1] == '\n' ? "\r\n" : "\r";
}

// The start of the first line after the one `pos` is in that reads as a
// level-0 line, or `size`. The lines there are the lines `forEachRecord`
// meets: a line starts after LF, after CR LF and after a CR that no LF
// follows.
std::size_t nextLevelZeroLine(const char* data, std::size_t pos, std::size_t size) {
  GedcomLine line;
  while (pos < size) {
    pos = lineEnd(data, pos, size);
    if (pos == size) break;
    pos += (data[pos] == '\r' && pos + 1 < size && data[pos + 1] == '\n') ? 2 : 1;
    const std::size_t end = lineEnd(data, pos, size);
    if (gedcom_line::tokenize(std::string_view(data + pos, end - pos), line) && line.level == 0) return pos;
  }
  return size;
}

// The text in parts that each pass can read on its own, one part for each
// processor up to a few and none smaller than about `kBytesPerPart`. Each
// part but the first starts with a level-0 line, which ends any record
// before it, so reading the parts one after another meets the same records
// as reading the whole text.
std::vector<std::string_view> textParts(std::string_view text) {
  constexpr std::size_t kBytesPerPart = 256 * 1024;
  constexpr std::size_t kMaxParts = 8;
  const std::size_t hardware = std::thread::hardware_concurrency();
  const std::size_t count = std::max<std::size_t>(1, std::min({hardware, kMaxParts, text.size() / kBytesPerPart}));
  std::vector<std::string_view> parts;
  parts.reserve(count);
  std::size_t begin = 0;
  for (std::size_t k = 1; k < count && begin < text.size(); ++k) {
    const std::size_t cut = nextLevelZeroLine(text.data(), std::max(begin, text.size() * k / count), text.size());
    parts.push_back(text.substr(begin, cut - begin));
    begin = cut;
  }
  parts.push_back(text.substr(begin));
  return parts;
}

// The size of the steps in which `growThreadHeap` grows a heap: below the
// largest size the C library learns to keep in its heaps (32 MiB).
constexpr std::size_t kHeapStep = 30 * 1024 * 1024;
constexpr std::size_t kPageBytes = 4096;
#if defined(__linux__)
// The C library maps each thread's heap apart, at a multiple of this size.
constexpr std::size_t kThreadHeapBytes = std::size_t{64} << 20;
// The kernel's synchronous making of a large page out of a range's small
// ones (Linux 6.1 on; an older kernel refuses the advice and nothing changes).
#ifdef MADV_COLLAPSE
constexpr int kCollapse = MADV_COLLAPSE;
#else
constexpr int kCollapse = 25;
#endif
#endif

// Lets blocks of up to `bytes` (at most kHeapStep) come from the threads'
// heaps. The C library maps a block above a threshold apart from its heaps,
// and raises the threshold to the size of such a block when it is given back;
// a block of that size is taken and given back here, untouched but for its
// first page. The threshold stays raised for the rest of the process.
void letHeapsHold(std::size_t bytes) {
  if (bytes <= kPageBytes) return;
  // Volatile, so that the pair is not taken out as having no effect.
  void* volatile probe = std::malloc(std::min(bytes, kHeapStep));
  std::free(probe);
}

// Readies the heap of the calling thread for about `bytes` of small blocks,
// after `letHeapsHold(bytes)`.
//
// A thread other than the first gets a heap of its own from the C library,
// which grows it as blocks are taken, by as little as a page at a time, each
// step a call into the kernel, and each page faulting on its first write
// (some 35,000 faults for the parts of a 200,000-person text, each holding
// up the other threads' faults). Here the heap is grown in a few large steps
// instead: blocks just below the threshold come from the heap, which grows
// by all of each in one step. Their inner whole large pages are marked for
// large pages while they are held and still untouched, so the records that
// follow fill large pages, one fault for each 2 MiB, where the system allows
// it. Given back, the room stays in the heap for the records that follow,
// and for the next read. The heap of the thread that calls the reader is
// grown the same way (the C library's main heap when that is the program's
// first thread), so that its records fill large pages too. Elsewhere
// (another C library, a heap that already has the room) this only takes and
// frees the blocks.
void growThreadHeap(std::size_t bytes) {
  constexpr std::size_t kMostBytes = 48 * 1024 * 1024;
  [[maybe_unused]] constexpr std::size_t kLargePage = std::size_t{2} << 20;
  std::size_t left = std::min(bytes, kMostBytes);
  std::vector<void*> blocks;
  while (left > kPageBytes) {
    const std::size_t step = std::min(left, kHeapStep);
    left -= step;
    // A page below the threshold, so that the block is not mapped apart.
    const std::size_t size = step - kPageBytes;
    void* const block = std::malloc(size);
    if (block == nullptr) break;
    blocks.push_back(block);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    const std::uintptr_t shared = first - kLargePage;
    if (blocks.size() == 1 && first > begin && first <= begin + size && shared % kThreadHeapBytes == 0) {
      // The block starts in the first large page of a thread's heap, which
      // also holds the heap's own header, already in small pages: that page
      // is made one large page now, or it would fill by 512 faults. (Once
      // large, asking again changes nothing; the main heap's pages are left
      // as they are.)
      madvise(reinterpret_cast<void*>(shared), kLargePage, MADV_HUGEPAGE);
      madvise(reinterpret_cast<void*>(shared), kLargePage, kCollapse);
    }
#endif
  }
  // Given back in the order taken, each joins the free one before it, and
  // the last joins them all to the heap's free top in one piece.
  for (void* block : blocks) std::free(block);
}

}  // namespace reader_support
