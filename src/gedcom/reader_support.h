#pragma once
// The GEDCOM reader's plumbing, internal to it: finding line ends and
// records in the text, cutting the text into parts read at the same time,
// running those parts on threads, and readying each thread's heap for the
// records it builds. Nothing here knows what a record means.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <future>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "gedcom/gedcom_line.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace reader_support {

using gedcom_line::GedcomLine;
using Lines = std::span<const GedcomLine>;

// A hint that `address` is about to be read: large tables are read in an
// order their layout does not follow, and each lookup would otherwise wait on memory.
inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

// The end of the physical line starting at `pos`: the first CR or LF, or `size`.
// Sixteen bytes are tested at a time where the processor can, else eight.
inline std::size_t lineEnd(const char* data, std::size_t pos, std::size_t size) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  while (size - pos >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const int marks = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
    if (marks != 0) return pos + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(marks)));
    pos += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (size - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, data + pos, 8);
      const std::uint64_t lf = word ^ (kOnes * '\n');
      const std::uint64_t cr = word ^ (kOnes * '\r');
      // The lowest marked byte is the first zero byte of `lf` or `cr`;
      // higher marks may be false, and are not used.
      const std::uint64_t marks = (((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHigh;
      if (marks != 0) return pos + static_cast<std::size_t>(std::countr_zero(marks) / 8);
      pos += 8;
    }
  }
  while (pos < size && data[pos] != '\n' && data[pos] != '\r') ++pos;
  return pos;
}

// From `pos`, the start of a line, past every line that begins with a digit
// 1 to 9: the start of the first line that does not, or `size`. Sixteen
// bytes are tested at a time where the processor can. A CR LF pair may be
// taken here as two line ends, which leaves an empty line between them; an
// empty line is never read, so the records come out the same.
inline std::size_t skipDeeperLines(const char* data, std::size_t pos, std::size_t size) {
  const auto deeper = [](char c) { return c >= '1' && c <= '9'; };
  if (pos >= size || !deeper(data[pos])) return pos;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i belowOne = _mm_set1_epi8('0');
  const __m128i aboveNine = _mm_set1_epi8(':');
  // Each byte and the byte after it; bytes of 0x80 and above compare as
  // negative, so they never count as digits.
  while (size - pos >= 17) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 1));
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr));
    const __m128i digits = _mm_and_si128(_mm_cmpgt_epi8(next, belowOne), _mm_cmplt_epi8(next, aboveNine));
    const int marks = _mm_movemask_epi8(_mm_andnot_si128(digits, ends));
    if (marks != 0) return pos + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(marks))) + 1;
    pos += 16;
  }
#endif
  for (; pos < size; ++pos) {
    if (data[pos] != '\n' && data[pos] != '\r') continue;
    if (pos + 1 == size || !deeper(data[pos + 1])) return pos + 1;
  }
  return size;
}

// The end of the text's first line: CR LF, a lone CR or LF (also when the
// text has a single line). The reader reads lone CRs as line feeds.
std::string firstLineEnd(std::string_view text);

// The start of the first line after the one `pos` is in that reads as a
// level-0 line, or `size`. The lines there are the lines `forEachRecord`
// meets: a line starts after LF, after CR LF and after a CR that no LF
// follows.
std::size_t nextLevelZeroLine(const char* data, std::size_t pos, std::size_t size);

// The text in parts that each pass can read on its own, one part for each
// processor up to eight and none smaller than about 256 KiB. Each
// part but the first starts with a level-0 line, which ends any record
// before it, so reading the parts one after another meets the same records
// as reading the whole text.
std::vector<std::string_view> textParts(std::string_view text);

// Lets blocks of up to `bytes` (at most 30 MiB, `kHeapStep` in the source)
// come from the threads' heaps. The C library maps a block above a threshold
// apart from its heaps, and raises the threshold to the size of such a block
// when it is given back; a block of that size is taken and given back here,
// untouched but for its first page. The threshold stays raised for the rest
// of the process.
void letHeapsHold(std::size_t bytes);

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
void growThreadHeap(std::size_t bytes);

// Calls `onRecord` with each level-0 line and the deeper lines after it; lines
// that cannot be read, lines outside any record and the trailer line are left
// out. Lines end at CR LF, LF or a lone CR. One buffer is reused, and each
// line is tokenized straight into it.
//
// `wants` is asked with each record's first line; the deeper lines of a record
// it does not want are not tokenized when they start with a digit 1 to 9, as
// such a line can neither open nor close a record; a run of them is passed
// over in one scan.
template <typename Wants, typename OnRecord>
void forEachRecord(std::string_view text, Wants&& wants, OnRecord&& onRecord) {
  std::vector<GedcomLine> record;
  record.reserve(64);
  bool inRecord = false;
  bool skipping = false;
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (pos < size) {
    if (skipping) {
      pos = skipDeeperLines(data, pos, size);
      if (pos == size) break;
    }
    const std::size_t end = lineEnd(data, pos, size);
    const std::string_view physical(data + pos, end - pos);
    pos = end;
    if (pos < size) pos += (data[pos] == '\r' && pos + 1 < size && data[pos + 1] == '\n') ? 2 : 1;

    if (skipping) {
      std::size_t first = 0;
      while (first < physical.size() && (physical[first] == ' ' || physical[first] == '\t')) ++first;
      if (first < physical.size() && physical[first] >= '1' && physical[first] <= '9') continue;
    }
    GedcomLine& line = record.emplace_back();
    if (!gedcom_line::tokenize(physical, line)) {
      record.pop_back();
      continue;
    }
    if (line.level > 0) {
      if (!inRecord || skipping) record.pop_back();
      continue;
    }
    // A level-0 line opens a record; a negative level closes one and is dropped.
    const GedcomLine head = line;
    record.pop_back();
    if (inRecord && !skipping) onRecord(Lines(record));
    record.clear();
    inRecord = false;
    skipping = false;
    if (head.level == 0 && head.tag != "TRLR") {
      record.push_back(head);
      inRecord = true;
      skipping = !wants(head);
    }
  }
  if (inRecord && !skipping) onRecord(Lines(record));
}

// Calls `work(k)` for every `k` below `count`: 0 on this thread, the others
// on threads of their own where they can be started, else on this one; each
// thread first readies its heap for `heapBytes(k)` (this one for part 0
// when there are others, so that its records and the serial steps between
// the passes fill large pages too).
// Returns when all are done; an exception of any is passed on.
template <typename HeapBytes, typename Work>
void runParts(std::size_t count, HeapBytes&& heapBytes, Work&& work) {
  std::vector<std::future<void>> started;
  started.reserve(count > 0 ? count - 1 : 0);
  std::size_t mostHeapBytes = 0;
  for (std::size_t k = 1; k < count; ++k) mostHeapBytes = std::max(mostHeapBytes, heapBytes(k));
  letHeapsHold(mostHeapBytes);
  for (std::size_t k = 1; k < count; ++k) {
    try {
      started.push_back(std::async(std::launch::async, [&work, &heapBytes, k] {
        growThreadHeap(heapBytes(k));
        work(k);
      }));
    } catch (const std::system_error&) {
      break;
    }
  }
  if (count > 1) growThreadHeap(heapBytes(0));
  if (count > 0) work(0);
  for (std::size_t k = 1; k < count; ++k) {
    if (k <= started.size()) {
      started[k - 1].get();
    } else {
      work(k);
    }
  }
}

}  // namespace reader_support
