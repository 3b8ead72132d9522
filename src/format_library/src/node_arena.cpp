#include "node_arena.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "base/pages_ahead.h"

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

// Mapped chunks of the usual size, ready for use: those arenas gave back,
// kept (up to `kKeptChunks`) for the next large document, and those faulted
// in ahead of use (below). A chunk taken from here is already faulted in, as
// chunks from the heap are. Arenas go on any thread.
// 512 MiB holds the whole arena of a 50,000-person document, so the
// background sync's repeated reads of a large tree fault nothing after the
// first; a smaller store served a small tree whole and a large one a slice.
constexpr std::size_t kKeptChunks = 128;

// Faulting a fresh chunk in (the kernel zeroing its pages) costs about as much
// as filling it with nodes, so a large document in a fresh process spent half
// its parse in the kernel. While an arena is taking mapped chunks, a worker
// thread maps and faults in the next few ahead of it and puts them in the
// store; the arena takes a ready one and maps its own only when none is. The
// lead grows with the chunks the arena has taken (an arena that took n is
// likely to take n more), up to `kMostAhead`: what the worker prepares beyond
// the arena's last chunk stays in the store for the next document.
constexpr std::size_t kMostAhead = 2;

struct ChunkStore {
  std::mutex mutex;
  std::vector<void*> ready;
  std::condition_variable wake;  // the worker waits here for an arena's request
  std::size_t wanted = 0;        // ready chunks (and those being made) the worker works toward
  std::size_t inMaking = 0;      // being mapped and faulted in by the worker
  bool workerStarted = false;
};

ChunkStore& chunkStore() {
  // Never destroyed: an arena may go after static destructors have run, and
  // the worker, never joined, may still be running when the process exits.
  static auto* store = [] {
    auto* created = new ChunkStore();
    created->ready.reserve(kKeptChunks);  // so that keeping one never allocates
    return created;
  }();
  return *store;
}

// Faults every page of a fresh chunk in.
void faultIn(void* chunk, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  if (madvise(chunk, size, MADV_POPULATE_WRITE) == 0) return;
#endif
  // A kernel without it: writing one byte a page faults the page in (the
  // memory is zero already, and stays so).
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  auto* bytes = static_cast<volatile char*>(chunk);
  for (std::size_t offset = 0; offset < size; offset += page) bytes[offset] = 0;
}

[[noreturn]] void prepareChunks(ChunkStore* store) {
  std::unique_lock lock(store->mutex);
  for (;;) {
    store->wake.wait(lock, [store] { return store->ready.size() + store->inMaking < store->wanted; });
    ++store->inMaking;
    lock.unlock();
    void* chunk = base::mapLargePages(kMappedChunk);
    if (chunk != nullptr) faultIn(chunk, kMappedChunk);
    lock.lock();
    --store->inMaking;
    if (chunk == nullptr) {
      // Out of address space: leave the arenas to map their own.
      store->wanted = 0;
    } else if (store->ready.size() < kKeptChunks) {
      store->ready.push_back(chunk);
    } else {
      lock.unlock();
      munmap(chunk, kMappedChunk);
      lock.lock();
    }
  }
}

// A ready chunk of the usual size, or null; either way asks the worker to
// have `ahead` more ready.
void* takeReadyChunk(std::size_t ahead) {
  ChunkStore& store = chunkStore();
  void* chunk = nullptr;
  bool wakeWorker = false;
  {
    const std::lock_guard lock(store.mutex);
    if (!store.ready.empty()) {
      chunk = store.ready.back();
      store.ready.pop_back();
    }
    store.wanted = std::min(ahead, kKeptChunks);
    wakeWorker = store.ready.size() + store.inMaking < store.wanted;
    if (wakeWorker && !store.workerStarted) {
      store.workerStarted = true;
      try {
        std::thread(prepareChunks, &store).detach();
      } catch (...) {
        // No thread to be had: every arena maps its own chunks, as it can.
        wakeWorker = false;
      }
    }
  }
  if (wakeWorker) store.wake.notify_one();
  return chunk;
}

// Keeps a mapped chunk of the usual size, or unmaps it when enough are kept.
void giveBackMapped(void* chunk, std::size_t size) {
  if (size == kMappedChunk) {
    ChunkStore& store = chunkStore();
    const std::lock_guard lock(store.mutex);
    if (store.ready.size() < kKeptChunks) {
      store.ready.push_back(chunk);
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
    if (size == kMappedChunk) {
      ++mappedChunks_;
      chunk = static_cast<Chunk*>(takeReadyChunk(std::min(mappedChunks_, kMostAhead)));
    }
    if (chunk == nullptr) chunk = static_cast<Chunk*>(base::mapLargePages(size));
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
