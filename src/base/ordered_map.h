#pragma once
// Maps and sets that iterate in insertion order with O(1) lookup.
//
// Storing a value under a key that is already present replaces the value and
// keeps the key in its first position. Erasing a key closes the gap, so the
// remaining keys keep their relative order. Entries live in one vector (the
// order); a flat open-addressing index maps each key's hash to its position,
// so a lookup hashes the key once and compares it with at most a few entries,
// and storing a key allocates nothing but the vectors' growth.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// Hash and equality for the index. Text keys are looked up by string_view too,
// so no temporary string is built for a lookup.
template <typename K>
struct OrderedKeyHash : std::hash<K> {};
template <typename K>
struct OrderedKeyEqual : std::equal_to<K> {};

template <>
struct OrderedKeyHash<std::string> {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};
template <>
struct OrderedKeyEqual<std::string> {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

namespace detail {

// Positions of keys in an insertion-ordered vector, found by hash. Linear
// probing over a power-of-two table that is at most three quarters full; each
// slot keeps 32 bits of the key's (mixed) hash, which choose its home slot, let
// probes skip most other keys without reading them and let the table grow
// without reading the keys again. Erasing shifts the following slots back, so
// there are no tombstones. The keys themselves stay in the owner's vector.
class OrderedIndex {
 public:
  static constexpr std::size_t kMissing = std::numeric_limits<std::size_t>::max();

  // The mixed hash of a key; every bit depends on every bit of `raw`, so
  // patterned hashes (identity hashes of integers) spread as well as text ones.
  static std::uint32_t mix(std::size_t raw) noexcept {
    std::uint64_t x = static_cast<std::uint64_t>(raw);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return static_cast<std::uint32_t>(x);
  }

  // The position whose key `matches`, or kMissing.
  template <typename Matches>
  std::size_t find(std::uint32_t hash, Matches matches) const {
    if (slots_.empty()) return kMissing;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.position == kEmpty) return kMissing;
      if (slot.hash == hash && matches(slot.position)) return slot.position;
    }
  }

  // Makes room for one more key; call before storing the entry, so that a
  // failure here changes nothing.
  void prepareInsert(std::size_t count) {
    if (count >= kEmpty) throw std::length_error("OrderedIndex: too many keys");
    if ((count + 1) * 4 > slots_.size() * 3) rebuild(std::max<std::size_t>(16, slots_.size() * 2));
  }

  // Records a key known to be absent at `position`; never fails after
  // prepareInsert.
  void insert(std::uint32_t hash, std::size_t position) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].position != kEmpty) i = (i + 1) & mask;
    slots_[i] = Slot{hash, static_cast<std::uint32_t>(position)};
  }

  // Forgets the key at `position` (present, with `hash`) and moves every later
  // position one place forward.
  void erase(std::uint32_t hash, std::size_t position) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = hash & mask;
    while (slots_[hole].position != position) hole = (hole + 1) & mask;
    // Shift back the following slots that may not stay behind the hole.
    for (std::size_t next = (hole + 1) & mask; slots_[next].position != kEmpty; next = (next + 1) & mask) {
      const std::size_t home = slots_[next].hash & mask;
      if (((next - home) & mask) >= ((next - hole) & mask)) {
        slots_[hole] = slots_[next];
        hole = next;
      }
    }
    slots_[hole].position = kEmpty;
    for (Slot& slot : slots_) {
      if (slot.position != kEmpty && slot.position > position) --slot.position;
    }
  }

  void clear() noexcept { slots_.clear(); }

  // Room for `count` keys without growing.
  void reserve(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity * 3 < count * 4 + 4) capacity *= 2;
    if (capacity > slots_.size()) rebuild(capacity);
  }

 private:
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t position = kEmpty;
  };

  void rebuild(std::size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    const std::size_t mask = capacity - 1;
    for (const Slot& slot : old) {
      if (slot.position == kEmpty) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].position != kEmpty) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
};

// The index's hash of a key (or of a value comparable with keys) and key
// equality, shared by OrderedMap and OrderedSet.
template <typename K>
struct OrderedKeyOps {
  template <typename Q>
  static std::uint32_t hashOf(const Q& key) {
    return OrderedIndex::mix(OrderedKeyHash<K>{}(key));
  }
  template <typename A, typename B>
  static bool equal(const A& a, const B& b) {
    return OrderedKeyEqual<K>{}(a, b);
  }
};

}  // namespace detail

template <typename K, typename V>
class OrderedMap {
 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = std::pair<K, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;
  using iterator = const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> entries) {
    for (const auto& entry : entries) insertOrAssign(entry.first, entry.second);
  }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }

  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

  // The entry at a position of the insertion order.
  const value_type& entryAt(std::size_t position) const { return entries_.at(position); }

  template <typename Q>
  bool contains(const Q& key) const {
    return lookup(key) != detail::OrderedIndex::kMissing;
  }

  // The value under `key`, or null.
  template <typename Q>
  const V* find(const Q& key) const {
    const std::size_t position = lookup(key);
    return position == detail::OrderedIndex::kMissing ? nullptr : &entries_[position].second;
  }
  template <typename Q>
  V* findMutable(const Q& key) {
    const std::size_t position = lookup(key);
    return position == detail::OrderedIndex::kMissing ? nullptr : &entries_[position].second;
  }

  // The value under `key`; throws std::out_of_range when it is missing.
  template <typename Q>
  const V& at(const Q& key) const {
    const V* value = find(key);
    if (!value) throw std::out_of_range("OrderedMap::at: no such key");
    return *value;
  }

  // Position of `key` in the insertion order, or size() when it is missing.
  template <typename Q>
  std::size_t positionOf(const Q& key) const {
    const std::size_t position = lookup(key);
    return position == detail::OrderedIndex::kMissing ? entries_.size() : position;
  }

  // Stores `value` under `key`: a new key goes last, an existing key keeps its
  // position. Returns true when the key was new.
  bool insertOrAssign(K key, V value) {
    const std::uint32_t hash = Ops::hashOf(key);
    const std::size_t position = index_.find(hash, [&](std::size_t p) { return Ops::equal(entries_[p].first, key); });
    if (position != detail::OrderedIndex::kMissing) {
      entries_[position].second = std::move(value);
      return false;
    }
    index_.prepareInsert(entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
    index_.insert(hash, entries_.size() - 1);
    return true;
  }

  // Removes `key`; returns true when it was present. Costs time in proportion to
  // the entries after it and the size of the index.
  template <typename Q>
  bool erase(const Q& key) {
    const std::uint32_t hash = Ops::hashOf(key);
    const std::size_t position = index_.find(hash, [&](std::size_t p) { return Ops::equal(entries_[p].first, key); });
    if (position == detail::OrderedIndex::kMissing) return false;
    index_.erase(hash, position);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    return true;
  }

  void clear() noexcept {
    entries_.clear();
    index_.clear();
  }

  void reserve(std::size_t count) {
    entries_.reserve(count);
    index_.reserve(count);
  }

  // Equal when both hold the same keys in the same order with equal values.
  friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.entries_ == b.entries_; }

 private:
  using Ops = detail::OrderedKeyOps<K>;
  template <typename Q>
  std::size_t lookup(const Q& key) const {
    return index_.find(Ops::hashOf(key), [&](std::size_t p) { return Ops::equal(entries_[p].first, key); });
  }

  std::vector<value_type> entries_;
  detail::OrderedIndex index_;
};

template <typename K>
class OrderedSet {
 public:
  using value_type = K;
  using const_iterator = typename std::vector<K>::const_iterator;
  using iterator = const_iterator;

  OrderedSet() = default;
  OrderedSet(std::initializer_list<K> keys) {
    for (const auto& key : keys) insert(key);
  }

  std::size_t size() const noexcept { return keys_.size(); }
  bool empty() const noexcept { return keys_.empty(); }
  const_iterator begin() const noexcept { return keys_.begin(); }
  const_iterator end() const noexcept { return keys_.end(); }
  const K& at(std::size_t position) const { return keys_.at(position); }

  template <typename Q>
  bool contains(const Q& key) const {
    return lookup(key) != detail::OrderedIndex::kMissing;
  }

  // Adds `key` last unless present; returns true when it was new.
  bool insert(K key) {
    const std::uint32_t hash = Ops::hashOf(key);
    if (index_.find(hash, [&](std::size_t p) { return Ops::equal(keys_[p], key); }) != detail::OrderedIndex::kMissing) {
      return false;
    }
    index_.prepareInsert(keys_.size());
    keys_.push_back(std::move(key));
    index_.insert(hash, keys_.size() - 1);
    return true;
  }

  template <typename Q>
  bool erase(const Q& key) {
    const std::uint32_t hash = Ops::hashOf(key);
    const std::size_t position = index_.find(hash, [&](std::size_t p) { return Ops::equal(keys_[p], key); });
    if (position == detail::OrderedIndex::kMissing) return false;
    index_.erase(hash, position);
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(position));
    return true;
  }

  void clear() noexcept {
    keys_.clear();
    index_.clear();
  }

  // Room for `count` keys without growing.
  void reserve(std::size_t count) {
    keys_.reserve(count);
    index_.reserve(count);
  }

  friend bool operator==(const OrderedSet& a, const OrderedSet& b) { return a.keys_ == b.keys_; }

 private:
  using Ops = detail::OrderedKeyOps<K>;
  template <typename Q>
  std::size_t lookup(const Q& key) const {
    return index_.find(Ops::hashOf(key), [&](std::size_t p) { return Ops::equal(keys_[p], key); });
  }

  std::vector<K> keys_;
  detail::OrderedIndex index_;
};

}  // namespace base
