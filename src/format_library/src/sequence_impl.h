#pragma once
// Which items of a sequence are the same item in two versions of it, and how
// the orders of two changed versions combine. Library-internal.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pelvox/model.h"

namespace pelvox::internal {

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
  std::optional<std::size_t> find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key).has_value(); }

 private:
  friend std::optional<MemberMap> identified(const USeq& sequence);
  friend std::optional<MemberMap> members(const USeq& sequence);
  // Adds a key; false when the map already has it.
  bool add(std::string key, std::size_t position);
  void reserve(std::size_t n);

  // The slot of a key: where the search for it starts, then the next ones
  // (open addressing); `end()` when the table is empty.
  std::size_t slotOf(std::string_view key, std::size_t hash) const;
  // Makes room for n members in the lookup table.
  void rehash(std::size_t n);

  // One slot of the lookup table: a member number and its key's hash, side by
  // side so that a lookup touches one slot and, on a hash match, one key.
  struct Slot {
    std::size_t hash = 0;
    std::size_t member = kEmpty;
  };
  static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);

  std::vector<std::string> keys_;
  std::vector<std::size_t> positions_;
  std::vector<Slot> slots_;  // a power of two long, at most half full
};

// The identity map of a sequence: every item carries exactly one identifier
// annotation (counted over all its annotation layers), none empty, none
// holding "]", no two alike; keys are the identifier names. Nothing when any
// item fails. An empty sequence is identified.
std::optional<MemberMap> identified(const USeq& sequence);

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
