#include "node_arena.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace pelvox::internal {

namespace {
// Chunks stay well below the size the C library maps on its own: a chunk
// mapped for itself is unmapped when freed, so every parse after the first
// would fault its pages in again, while chunks from the ordinary heap are
// reused by the next document.
constexpr std::size_t kLargestChunk = 64 * 1024;
}  // namespace

NodeArena* NodeArena::create() { return new NodeArena(); }

char* NodeArena::grow(std::size_t bytes, std::size_t align) {
  const std::size_t header = (sizeof(Chunk) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  const std::size_t size = std::max(nextChunkSize_, header + bytes + align);
  nextChunkSize_ = std::min(nextChunkSize_ * 2, kLargestChunk);
  auto* chunk = static_cast<Chunk*>(std::malloc(size));
  if (chunk == nullptr) {
    refs_.fetch_sub(1, std::memory_order_relaxed);  // the node that asked is not built
    throw std::bad_alloc();
  }
  chunk->previous = chunks_;
  chunk->size = size;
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
    std::free(chunk);
    chunk = previous;
  }
  delete this;
}

}  // namespace pelvox::internal
