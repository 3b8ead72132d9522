// Members of sequences (items matched across versions by identifier or by
// reference) and the combined order of a merged member sequence.
#include <algorithm>
#include <cstdint>
#include <queue>

#include "sequence_impl.h"

namespace pelvox::internal {

// Keys of up to 15 bytes are copied into the slot. A longer key leaves only the `kLong` mark, and
// its text is then read from `keys_`.
MemberMap::Slot::Slot(std::size_t hash, std::size_t member, std::string_view key)
    : hash(hash), member(member), length(key.size() <= kInline ? static_cast<std::uint8_t>(key.size()) : kLong) {
  if (length != kLong) std::copy(key.begin(), key.end(), text);
}

// The hash comparison settles most mismatches without touching text. A long key is compared
// through `keys[member]`, so member numbers must stay equal to indexes in `keys_`.
bool MemberMap::Slot::holds(std::string_view key, std::size_t keyHash, const std::vector<std::string>& keys) const {
  if (hash != keyHash) return false;
  if (length == kLong) return keys[member] == key;
  return length == key.size() && std::string_view(text, length) == key;
}

// Returns the key's slot, or the empty slot where it would go. The mask needs a power-of-two size:
// with 8 slots, hash 13 starts at slot 5. The loop ends because a table at most half full has an
// empty slot, so callers must not pass an empty table.
std::size_t MemberMap::slotOf(std::string_view key, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
    const Slot& slot = slots_[s];
    if (slot.member == kEmpty || slot.holds(key, hash, keys_)) return s;
  }
}

std::optional<std::size_t> MemberMap::find(std::string_view key, std::size_t hash) const {
  // Without a table the mask in slotOf would wrap around, so this case is answered first.
  if (slots_.empty()) return std::nullopt;
  const std::size_t member = slots_[slotOf(key, hash)].member;
  if (member == kEmpty) return std::nullopt;
  return member;
}

void MemberMap::reserve(std::size_t n) {
  keys_.reserve(n);
  hashes_.reserve(n);
  positions_.reserve(n);
  rehash(n);
}

void MemberMap::emptyTable(std::size_t n) {
  // Doubles from 8 until at least 2n slots exist: 4 members get 8 slots, 5 get 16.
  std::size_t size = 8;
  while (size < 2 * n) size *= 2;
  slots_.assign(size, Slot{});
}

// Does nothing when the table has room. Otherwise it builds a larger one from `keys_` and the
// stored hashes, so no key is hashed again.
void MemberMap::rehash(std::size_t n) {
  if (2 * n <= slots_.size() && !slots_.empty()) return;
  emptyTable(n);
  for (std::size_t member = 0; member < keys_.size(); ++member) {
    slots_[slotOf(keys_[member], hashes_[member])] = Slot(hashes_[member], member, keys_[member]);
  }
}

bool MemberMap::add(std::string key, std::size_t position) {
  const std::size_t hash = hashOf(key);
  return add(std::move(key), hash, position);
}

bool MemberMap::add(std::string key, std::size_t hash, std::size_t position) {
  // Growth must come before the slot is looked up, because it replaces the table and would leave
  // the reference dangling. A fifth member in 8 slots asks for room for 10 and gets 32 slots.
  if (2 * (keys_.size() + 1) > slots_.size()) rehash(2 * (keys_.size() + 1));
  Slot& slot = slots_[slotOf(key, hash)];
  if (slot.member != kEmpty) return false;
  // The slot copies a short key's text, so it is filled before the key is moved away. The current
  // key count becomes the member number.
  slot = Slot(hash, keys_.size(), key);
  keys_.push_back(std::move(key));
  hashes_.push_back(hash);
  positions_.push_back(position);
  return true;
}

std::optional<MemberMap> identifiedUnindexed(const USeq& sequence) {
  const auto& items = sequence.items();
  const std::size_t n = items.size();
  // Short independent steps, so that the processor waits on many items'
  // memory at once (the items of a reordered sequence lie anywhere).
  constexpr std::size_t kAhead = 8;
  MemberMap map;
  map.keys_.reserve(n);
  map.hashes_.reserve(n);
  map.positions_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Requests are staggered: step 0 asks for item 16, and step 8 reads that item to ask for its
    // annotations and inner value.
    if (i + 2 * kAhead < n) prefetchLine(items[i + 2 * kAhead].get());
    if (i + kAhead < n) {
      if (const auto* ahead = as<UAnnotated>(items[i + kAhead])) {
        prefetchLine(ahead->annotations().data());
        prefetchLine(ahead->value().get());
      }
    }
    // Points into the sequence's own annotation, so the name is copied only once the item has
    // passed every check.
    const std::string* name = nullptr;
    int collected = 0;
    for (const UValue* layer = items[i].get(); const auto* annotated = as<UAnnotated>(layer);
         layer = annotated->value().get()) {
      for (const auto& annotation : annotated->annotations()) {
        if (!annotation.isIdentifier()) continue;
        ++collected;
        name = &annotation.name();
      }
      if (collected > 1) return std::nullopt;
    }
    // A closing bracket would end an `[@name]` path segment early, so such a name cannot serve as
    // an identity.
    if (collected != 1 || name->empty() || name->find(']') != std::string::npos) return std::nullopt;
    map.keys_.push_back(*name);
    map.hashes_.push_back(MemberMap::hashOf(*name));
    map.positions_.push_back(i);
  }
  return map;
}

std::optional<MemberMap> identified(const USeq& sequence) {
  // The names first, then the lookup table, each pass with short independent
  // steps.
  auto map = identifiedUnindexed(sequence);
  if (!map) return std::nullopt;
  constexpr std::size_t kAhead = 8;
  const std::size_t n = map->size();
  // Sized once for all members, so the table does not grow in the loop and needs no check for
  // room.
  map->emptyTable(n);
  for (std::size_t member = 0; member < n; ++member) {
    if (member + kAhead < n) map->prefetch(map->hashes_[member + kAhead]);
    MemberMap::Slot& slot = map->slots_[map->slotOf(map->keys_[member], map->hashes_[member])];
    // An occupied slot means an earlier item has the same name, which makes the whole sequence
    // unidentified.
    if (slot.member != MemberMap::kEmpty) return std::nullopt;
    slot = MemberMap::Slot(map->hashes_[member], member, map->keys_[member]);
  }
  return map;
}

std::optional<MemberMap> members(const USeq& sequence) {
  if (auto map = identified(sequence)) return map;
  const auto& items = sequence.items();
  MemberMap map;
  // Reserving for every item up front keeps `add` from rebuilding the table in the loop.
  map.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The item itself must be the reference; an annotated one fails here and the sequence has no
    // members.
    const auto* reference = as<UReference>(items[i]);
    if (reference == nullptr) return std::nullopt;
    if (!map.add("->" + reference->name(), i)) return std::nullopt;
  }
  return map;
}

bool stringsSame(const std::vector<std::string>& a, const std::vector<std::string>& b) { return a == b; }

int compareCodePoints(std::string_view a, std::string_view b) {
  // UTF-8 byte order is code-point order; std::string_view compares bytes as
  // unsigned values and puts a proper prefix first.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Settles the order of the common keys first, then places added keys by a topological sort. With
// base a b, ours a n b and theirs a m b, the result is a m n b: m and n both wait for a, and the
// tie goes to m.
std::optional<std::vector<std::string>> mergeOrder(const std::vector<std::string>& base,
                                                   const std::vector<std::string>& ours,
                                                   const std::vector<std::string>& theirs,
                                                   const std::unordered_set<std::string>& kept) {
  auto keepOnly = [&](const std::vector<std::string>& list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& key : list) {
      if (kept.count(key) != 0) out.push_back(key);
    }
    return out;
  };
  const std::vector<std::string> a = keepOnly(base);
  const std::vector<std::string> b = keepOnly(ours);
  const std::vector<std::string> c = keepOnly(theirs);
  // The views point into `a`, which must outlive this set and stay unchanged.
  const std::unordered_set<std::string_view> common(a.begin(), a.end());
  auto commonOnly = [&](const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const auto& key : list) {
      if (common.count(key) != 0) out.push_back(key);
    }
    return out;
  };
  const std::vector<std::string> d = commonOnly(b);
  const std::vector<std::string> e = commonOnly(c);
  const std::vector<std::string>* order = nullptr;
  // With both sides restricted to common keys, a side equal to the base did not reorder, so the
  // other side's order wins. Base x y z, ours z x y and theirs x y z give z x y.
  if (stringsSame(d, e)) {
    order = &d;
  } else if (stringsSame(d, a)) {
    order = &e;
  } else if (stringsSame(e, a)) {
    order = &d;
  } else {
    return std::nullopt;
  }

  // Nodes are the kept keys; edges say "comes before".
  std::vector<std::string_view> names;
  names.reserve(kept.size());
  std::unordered_map<std::string_view, std::size_t> id;
  id.reserve(kept.size());
  // Nodes come from `kept`, so a key found in none of the lists still gets a place, by text order
  // alone.
  for (const auto& key : kept) {
    id.emplace(key, names.size());
    names.push_back(key);
  }
  std::vector<std::vector<std::size_t>> next(names.size());
  std::vector<std::size_t> incoming(names.size(), 0);
  std::unordered_set<std::uint64_t> seen;
  auto addEdge = [&](std::string_view from, std::string_view to) {
    const std::size_t x = id.at(from);
    const std::size_t y = id.at(to);
    // Ours and theirs can yield the same pair, which is counted once. Packing both numbers into 64
    // bits needs node numbers below 2^32.
    if (!seen.insert((static_cast<std::uint64_t>(x) << 32) | y).second) return;
    next[x].push_back(y);
    ++incoming[y];
  };
  for (std::size_t i = 0; i + 1 < order->size(); ++i) addEdge((*order)[i], (*order)[i + 1]);
  for (const auto* list : {&b, &c}) {
    for (std::size_t i = 0; i + 1 < list->size(); ++i) {
      const auto& x = (*list)[i];
      const auto& y = (*list)[i + 1];
      // Pairs of two common keys are skipped because the side that did not reorder would
      // contradict the chosen order. With base a b and ours b a, theirs' pair a b would close a
      // cycle.
      if (common.count(x) == 0 || common.count(y) == 0) addEdge(x, y);
    }
  }

  // Kahn's sort, always taking the ready key first in code-point order.
  auto later = [&](std::size_t x, std::size_t y) { return compareCodePoints(names[x], names[y]) > 0; };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> ready(later);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (incoming[i] == 0) ready.push(i);
  }
  std::vector<std::string> result;
  result.reserve(names.size());
  while (!ready.empty()) {
    const std::size_t x = ready.top();
    ready.pop();
    result.emplace_back(names[x]);
    for (std::size_t y : next[x]) {
      if (--incoming[y] == 0) ready.push(y);
    }
  }
  // Keys on a cycle, and those after it, never run out of incoming edges and are missing from the
  // result. Base a b, ours b a and theirs a n b give b before a, a before n and n before b, so
  // nothing is ever ready.
  if (result.size() < names.size()) return std::nullopt;
  return result;
}

}  // namespace pelvox::internal
