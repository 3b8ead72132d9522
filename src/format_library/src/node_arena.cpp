#include "node_arena.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace pelvox::internal {

namespace {
// Chunks stay well below the size the C library maps on its own: a chunk
// mapped for itself is unmapped when freed, so every parse after the first
// would fault its pages in again, while chunks from the ordinary heap are
// reused by the next document. A chunk aligned to its size takes up to twice
// its size from the C library, which must stay below that too.
constexpr std::size_t kLargestChunk = 32 * 1024;
// A large document is different: faulting its nodes in one 4 KiB page at a
// time costs more than building them on a fresh process. Once an arena has
// taken this much from the heap, it maps chunks of its own, each a power of
// two of at least two huge pages and aligned to its size, and asks the kernel
// to back them with huge pages (a hint; where none are available they are
// ordinary pages).
constexpr std::size_t kHeapBytesBeforeMapping = 1024 * 1024;
constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kMappedChunk = 2 * kHugePage;

// A chunk of `size` bytes (a power of two of at least `kHugePage`) aligned
// to its size, or null.
void* mapAligned(std::size_t size) {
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

// Mapped chunks of the usual size that arenas gave back, kept (up to
// `kKeptChunks`) for the next large document: a chunk taken from here is
// already faulted in, as chunks from the heap are. Arenas go on any thread.
// 512 MiB holds the whole arena of a 50,000-person document, so the
// background sync's repeated reads of a large tree fault nothing after the
// first; a smaller store served a small tree whole and a large one a slice.
constexpr std::size_t kKeptChunks = 128;
std::mutex keptMutex;
std::vector<void*>& keptChunks() {
  // Never destroyed: an arena may go after static destructors have run.
  static auto* chunks = [] {
    auto* list = new std::vector<void*>();
    list->reserve(kKeptChunks);  // so that keeping one never allocates
    return list;
  }();
  return *chunks;
}

void* takeKeptChunk() {
  const std::lock_guard lock(keptMutex);
  auto& kept = keptChunks();
  if (kept.empty()) return nullptr;
  void* chunk = kept.back();
  kept.pop_back();
  return chunk;
}

// Keeps a mapped chunk of the usual size, or unmaps it when enough are kept.
void giveBackMapped(void* chunk, std::size_t size) {
  if (size == kMappedChunk) {
    const std::lock_guard lock(keptMutex);
    auto& kept = keptChunks();
    if (kept.size() < kKeptChunks) {
      kept.push_back(chunk);
      return;
    }
  }
  munmap(chunk, size);
}
}  // namespace

NodeArena* NodeArena::create() { return new NodeArena(); }

char* NodeArena::grow(std::size_t bytes, std::size_t align) {
  const std::size_t header = (sizeof(Chunk) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  Chunk* chunk = nullptr;
  std::size_t size = 0;
  bool mapped = false;
  // Every chunk is a power of two in size and aligned to it (see `owning`).
  const std::size_t least = std::bit_ceil(header + bytes + align);
  if (heapBytes_ >= kHeapBytesBeforeMapping) {
    size = std::max(kMappedChunk, least);
    if (size == kMappedChunk) chunk = static_cast<Chunk*>(takeKeptChunk());
    if (chunk == nullptr) chunk = static_cast<Chunk*>(mapAligned(size));
    mapped = chunk != nullptr;
  }
  if (chunk == nullptr) {
    size = std::max(nextChunkSize_, least);
    nextChunkSize_ = std::min(nextChunkSize_ * 2, kLargestChunk);
    chunk = static_cast<Chunk*>(std::aligned_alloc(size, size));
    heapBytes_ += size;
  }
  if (chunk == nullptr) throw std::bad_alloc();
  chunk->previous = chunks_;
  chunk->arena = this;
  chunk->size = size;
  chunkBits_ = static_cast<std::uint8_t>(std::countr_zero(size));
  chunk->mapped = mapped;
  chunks_ = chunk;
  end_ = reinterpret_cast<char*>(chunk) + size;
  auto address = reinterpret_cast<std::uintptr_t>(chunk) + header;
  address = (address + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
  return reinterpret_cast<char*>(address);
}

void NodeArena::destroy() noexcept {
  Chunk* chunk = chunks_;
  while (chunk != nullptr) {
    Chunk* previous = chunk->previous;
#ifdef PELVOX_ARENA_ASAN
    ASAN_UNPOISON_MEMORY_REGION(chunk, chunk->size);
#endif
    if (chunk->mapped) {
      giveBackMapped(chunk, chunk->size);
    } else {
      std::free(chunk);
    }
    chunk = previous;
  }
  delete this;
}

}  // namespace pelvox::internal
