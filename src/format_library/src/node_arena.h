#pragma once
// The arena the parser allocates a document's values from. Library-internal.
//
// Every value read from one text lives in one arena: a run of large chunks
// handed out by bumping a cursor, so a node costs no allocation call of its
// own and the nodes of a tree lie next to each other. The values are still
// ordinary shared handles (`ValuePtr`): each node's control block holds an
// `ArenaAllocator` and returns its memory through it. The arena counts the
// nodes it holds; the last node to go frees all of it. So values stay
// immutable and shareable between trees and threads, and a node outliving its
// tree keeps the arena's memory alive until it goes too.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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

 private:
  struct Chunk {
    Chunk* previous;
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
  std::size_t heapBytes_ = 0;  // taken from the heap so far
  char* cursor_ = nullptr;
  char* end_ = nullptr;
};

// The creator's reference to an arena, given back when the holder goes.
struct ArenaRelease {
  void operator()(NodeArena* arena) const noexcept { arena->release(); }
};
using ArenaHandle = std::unique_ptr<NodeArena, ArenaRelease>;

// The allocator a node's control block keeps. Copies are plain pointers; the
// single deallocation of a node gives its reference back.
template <typename T>
struct ArenaAllocator {
  using value_type = T;
  explicit ArenaAllocator(NodeArena* arena) noexcept : arena(arena) {}
  template <typename U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena(other.arena) {}

  T* allocate(std::size_t n) { return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T* node, std::size_t n) noexcept {
#ifdef PELVOX_ARENA_ASAN
    // Under the address sanitizer a released node may not be touched again.
    ASAN_POISON_MEMORY_REGION(node, n * sizeof(T));
#else
    (void)node;
    (void)n;
#endif
    arena->release();
  }

  template <typename U>
  bool operator==(const ArenaAllocator<U>& other) const noexcept {
    return arena == other.arena;
  }

  NodeArena* arena;
};

// Builds a value in the arena, as `mk` does on the heap.
template <typename T, typename... Args>
std::shared_ptr<const T> mkIn(NodeArena* arena, Args&&... args) {
  return std::allocate_shared<const T>(ArenaAllocator<T>(arena), std::forward<Args>(args)...);
}

}  // namespace pelvox::internal
