#pragma once
// The arena the parser allocates a document's values from. Library-internal.
//
// Every value read from one text lives in one arena: a run of large chunks
// handed out by bumping a cursor, so a node costs no allocation call of its
// own and the nodes of a tree lie next to each other. The values are still
// ordinary counted values (`ValuePtr`): each carries the size of its chunk,
// and every chunk is aligned to its size and starts with a header naming its
// arena, so a value that goes finds its arena from its own address. The
// arena counts the nodes it holds; the last node to go frees all of it. So
// values stay immutable and shareable between trees and threads, and a node
// outliving its tree keeps the arena's memory alive until it goes too.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define PELVOX_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELVOX_ARENA_ASAN 1
#endif
#endif
#ifdef PELVOX_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "pelvox/model.h"

namespace pelvox::internal {

class NodeArena {
 public:
  // A new arena holding one reference, the creator's (give it back with `release`).
  static NodeArena* create();
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // Memory for one node; counts a reference. Only the creating thread allocates.
  void* allocate(std::size_t bytes, std::size_t align) {
    void* start = allocateRun(bytes, align);
    refs_.fetch_add(1, std::memory_order_relaxed);
    return start;
  }
  // Memory for the children a node holds beside it (its entries or items);
  // counts no reference: the node that holds them keeps the arena.
  void* allocateRun(std::size_t bytes, std::size_t align) {
    // Room is judged on addresses as integers: before the first chunk the
    // cursor is null, and no offset may be applied to a null pointer.
    auto address = reinterpret_cast<std::uintptr_t>(cursor_);
    address = (address + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(end_);
    char* start = address > end || end - address < bytes ? grow(bytes, align) : reinterpret_cast<char*>(address);
    cursor_ = start + bytes;
    return start;
  }
  // Gives back one reference (a node, or the creator's); the last frees the arena.
  void release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
  }
  // The base-2 logarithm of the size of the chunk the last allocation came from.
  std::uint8_t chunkBits() const noexcept { return chunkBits_; }
  // The arena of a node in a chunk of 2^chunkBits bytes.
  static NodeArena* owning(const void* node, std::uint8_t chunkBits) noexcept {
    const auto start = reinterpret_cast<std::uintptr_t>(node) & ~((std::uintptr_t{1} << chunkBits) - 1);
    return reinterpret_cast<const Chunk*>(start)->arena;
  }

 private:
  // At the start of every chunk, which is aligned to its size (a power of two).
  struct Chunk {
    Chunk* previous;
    NodeArena* arena;
    std::size_t size;
    bool mapped;  // mapped for itself (else from the heap)
  };
  NodeArena() = default;
  ~NodeArena() = default;
  char* grow(std::size_t bytes, std::size_t align);
  void destroy() noexcept;

  std::atomic<std::size_t> refs_{1};
  Chunk* chunks_ = nullptr;
  std::size_t nextChunkSize_ = 4 * 1024;
  std::size_t heapBytes_ = 0;     // taken from the heap so far
  std::size_t mappedChunks_ = 0;  // chunks of the usual mapped size taken so far
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::uint8_t chunkBits_ = 0;
};

// The creator's reference to an arena, given back when the holder goes.
struct ArenaRelease {
  void operator()(NodeArena* arena) const noexcept { arena->release(); }
};
using ArenaHandle = std::unique_ptr<NodeArena, ArenaRelease>;

// Builds a value in the arena, as `mk` does on the heap. The value counts
// one reference of the arena until it goes (`destroyValue`).
template <typename T, typename... Args>
Ref<const T> mkIn(NodeArena* arena, Args&&... args) {
  void* memory = arena->allocate(sizeof(T), alignof(T));
  const std::uint8_t chunkBits = arena->chunkBits();
  T* value = nullptr;
  try {
    value = ::new (memory) T(std::forward<Args>(args)...);
  } catch (...) {
    arena->release();
    throw;
  }
  ValueAccess::setArenaChunkBits(value, chunkBits);
  ValueAccess::countFirst(value);
  return Ref<const T>::adopt(value);
}

}  // namespace pelvox::internal
