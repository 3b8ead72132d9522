#pragma once
// Which items of a sequence are the same item in two versions of it, and how
// the orders of two changed versions combine. Library-internal.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pelvox/model.h"

namespace pelvox::internal {

// Asks for the cache line at `p` without waiting for it: the processor goes
// on with the work after it while the line arrives. An asm statement on x86:
// GCC counts `__builtin_prefetch` as free of side effects, takes a function
// that only prefetches for a pure one and drops the calls to it.
inline void prefetchLine(const void* p) {
  if (p == nullptr) return;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

// The members of a sequence in item order: each member's key and the position
// of its item, with a lookup by key. Movable; not copied (it can be large).
class MemberMap {
 public:
  MemberMap() = default;
  MemberMap(const MemberMap&) = delete;
  MemberMap& operator=(const MemberMap&) = delete;
  MemberMap(MemberMap&&) = default;
  MemberMap& operator=(MemberMap&&) = default;

  const std::vector<std::string>& keys() const { return keys_; }
  std::size_t size() const { return keys_.size(); }
  // The item position of the i-th member.
  std::size_t position(std::size_t i) const { return positions_[i]; }
  // The member number of a key, or nothing.
  std::optional<std::size_t> find(std::string_view key) const { return find(key, hashOf(key)); }
  // The same, with the key's `hashOf` already known.
  std::optional<std::size_t> find(std::string_view key, std::size_t hash) const;
  bool contains(std::string_view key) const { return find(key).has_value(); }
  // The hash of the i-th member's key (`hashOf`), kept from when it was added.
  std::size_t hashAt(std::size_t i) const { return hashes_[i]; }
  static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }
  // Asks for the table slot where a lookup of a key of this hash starts: a
  // long run of lookups in random order otherwise waits on memory once per
  // key.
  void prefetch(std::size_t hash) const {
    if (!slots_.empty()) prefetchLine(&slots_[hash & (slots_.size() - 1)]);
  }
  // Asks for the i-th member's position.
  void prefetchPosition(std::size_t i) const { prefetchLine(&positions_[i]); }
  static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);

 private:
  friend std::optional<MemberMap> identifiedUnindexed(const USeq& sequence);
  friend std::optional<MemberMap> identified(const USeq& sequence);
  friend std::optional<MemberMap> members(const USeq& sequence);
  // Adds a key; false when the map already has it.
  bool add(std::string key, std::size_t position);
  bool add(std::string key, std::size_t hash, std::size_t position);
  void reserve(std::size_t n);

  // The slot of a key: where the search for it starts, then the next ones
  // (open addressing); `end()` when the table is empty.
  std::size_t slotOf(std::string_view key, std::size_t hash) const;
  // Makes room for n members in the lookup table.
  void rehash(std::size_t n);
  // An empty lookup table with room for n members.
  void emptyTable(std::size_t n);

  // One slot of the lookup table: a member number, its key's hash and, when
  // short enough, the key itself, so that a lookup touches one slot only.
  struct Slot {
    static constexpr std::size_t kInline = 15;
    static constexpr std::uint8_t kLong = 255;  // `length` of a key kept in `keys_` only
    Slot() = default;
    Slot(std::size_t hash, std::size_t member, std::string_view key);
    // True when this slot's member has this key (`keys` holds the long ones).
    bool holds(std::string_view key, std::size_t hash, const std::vector<std::string>& keys) const;

    std::size_t hash = 0;
    std::size_t member = kEmpty;
    char text[kInline] = {};
    std::uint8_t length = 0;
  };

  std::vector<std::string> keys_;
  std::vector<std::size_t> hashes_;
  std::vector<std::size_t> positions_;
  std::vector<Slot> slots_;  // a power of two long, at most half full
};

// The identity map of a sequence: every item carries exactly one identifier
// annotation (counted over all its annotation layers), none empty, none
// holding "]", no two alike; keys are the identifier names. Nothing when any
// item fails. An empty sequence is identified.
std::optional<MemberMap> identified(const USeq& sequence);

// The same members without the lookup table (`find` finds nothing) and without
// the check that no two keys are alike: for a caller that looks each of them up
// in another map and finds repeats itself. Nothing when an item fails
// otherwise.
std::optional<MemberMap> identifiedUnindexed(const USeq& sequence);

// The identity map when the sequence is identified; otherwise, when every item
// is a plain (unannotated) reference and no two refer to the same target, a
// map keyed by "->" and the target name. Nothing otherwise.
std::optional<MemberMap> members(const USeq& sequence);

// The order of the kept members of a merged sequence, from the base's, ours'
// and theirs' member keys: the common members in the order the side that
// reordered them chose (nothing when both reordered them differently), the
// added members after their neighbours, ties broken by code-point order.
// Nothing when the constraints form a cycle.
std::optional<std::vector<std::string>> mergeOrder(const std::vector<std::string>& base,
                                                   const std::vector<std::string>& ours,
                                                   const std::vector<std::string>& theirs,
                                                   const std::unordered_set<std::string>& kept);

// Same length and equal texts position by position.
bool stringsSame(const std::vector<std::string>& a, const std::vector<std::string>& b);

// Code-point order of two UTF-8 texts (byte order): negative, zero, positive.
int compareCodePoints(std::string_view a, std::string_view b);

}  // namespace pelvox::internal
