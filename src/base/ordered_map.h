#pragma once
// Maps and sets that iterate in insertion order with O(1) lookup.
//
// Storing a value under a key that is already present replaces the value and
// keeps the key in its first position. Erasing a key closes the gap, so the
// remaining keys keep their relative order. Entries live in one vector (the
// order); a flat open-addressing index maps each key's hash to its position,
// so a lookup hashes the key once and compares it with at most a few entries,
// and storing a key allocates nothing but the vectors' growth.
//
// SharedOrderedMap keeps the same entries and index in shared chunks and
// pages instead, so that a copy of a large map is cheap and a copy that is
// changed copies only what it changes.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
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

// Slots of the index in one vector.
template <typename Slot>
class FlatSlots {
 public:
  std::size_t capacity() const noexcept { return slots_.size(); }
  const Slot& operator[](std::size_t i) const noexcept { return slots_[i]; }
  Slot& mutableAt(std::size_t i) noexcept { return slots_[i]; }
  // Every slot, to change in place.
  template <typename F>
  void forEachMutable(F f) noexcept {
    for (Slot& slot : slots_) f(slot);
  }
  void assignEmpty(std::size_t capacity) { slots_.assign(capacity, Slot{}); }
  void swap(FlatSlots& other) noexcept { slots_.swap(other.slots_); }
  void clear() noexcept { slots_.clear(); }

 private:
  std::vector<Slot> slots_;
};

// Slots of the index in pages that copies of the index share until one of
// them writes to a page. Copying the index copies only the page pointers.
template <typename Slot>
class PagedSlots {
 public:
  std::size_t capacity() const noexcept { return capacity_; }
  const Slot& operator[](std::size_t i) const noexcept { return pages_[i >> kPageShift][i & kPageMask]; }
  Slot& mutableAt(std::size_t i) { return own(i >> kPageShift)[i & kPageMask]; }
  template <typename F>
  void forEachMutable(F f) {
    const std::size_t size = pageSize();
    for (std::size_t page = 0; page < pages_.size(); ++page) {
      Slot* cells = own(page).get();
      for (std::size_t i = 0; i < size; ++i) f(cells[i]);
    }
  }
  void assignEmpty(std::size_t capacity) {
    capacity_ = capacity;
    pages_.clear();
    const std::size_t size = pageSize();
    pages_.reserve(capacity_ / size);
    for (std::size_t i = 0; i < capacity_; i += size) pages_.push_back(std::make_shared<Slot[]>(size));
  }
  void swap(PagedSlots& other) noexcept {
    pages_.swap(other.pages_);
    std::swap(capacity_, other.capacity_);
  }
  void clear() noexcept {
    pages_.clear();
    capacity_ = 0;
  }

 private:
  static constexpr std::size_t kPageShift = 12;
  static constexpr std::size_t kPageMask = (std::size_t{1} << kPageShift) - 1;
  using Page = std::shared_ptr<Slot[]>;

  // Capacities are powers of two: a small table is one page of its size.
  std::size_t pageSize() const noexcept { return std::min(capacity_, kPageMask + 1); }

  // The page, copied first when another index shares it. A page only this
  // index holds cannot gain another holder while this index is written.
  Page& own(std::size_t page) {
    Page& held = pages_[page];
    if (held.use_count() != 1) {
      const std::size_t size = pageSize();
      Page copy = std::make_shared<Slot[]>(size);
      std::copy(held.get(), held.get() + size, copy.get());
      held = std::move(copy);
    }
    return held;
  }

  std::vector<Page> pages_;
  std::size_t capacity_ = 0;
};

struct OrderedSlot {
  std::uint32_t hash = 0;
  std::uint32_t position = std::numeric_limits<std::uint32_t>::max();
};

// Positions of keys in an insertion-ordered sequence, found by hash. Linear
// probing over a power-of-two table that is at most three quarters full; each
// slot keeps 32 bits of the key's (mixed) hash, which choose its home slot, let
// probes skip most other keys without reading them and let the table grow
// without reading the keys again. Erasing shifts the following slots back, so
// there are no tombstones. The keys themselves stay in the owner's sequence.
// What a lookup gives for a key that is not there.
inline constexpr std::size_t kMissing = std::numeric_limits<std::size_t>::max();

template <typename Slots = FlatSlots<OrderedSlot>>
class OrderedIndex {
 public:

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
    if (slots_.capacity() == 0) return kMissing;
    const std::size_t mask = slots_.capacity() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const OrderedSlot& slot = slots_[i];
      if (slot.position == kEmpty) return kMissing;
      if (slot.hash == hash && matches(slot.position)) return slot.position;
    }
  }

  // Makes room for one more key; call before storing the entry, so that a
  // failure here changes nothing.
  void prepareInsert(std::size_t count) {
    if (count >= kEmpty) throw std::length_error("OrderedIndex: too many keys");
    if ((count + 1) * 4 > slots_.capacity() * 3) rebuild(std::max<std::size_t>(16, slots_.capacity() * 2));
  }

  // Records a key known to be absent at `position`; after prepareInsert it
  // fails only when a shared page cannot be copied.
  void insert(std::uint32_t hash, std::size_t position) {
    const std::size_t mask = slots_.capacity() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].position != kEmpty) i = (i + 1) & mask;
    slots_.mutableAt(i) = OrderedSlot{hash, static_cast<std::uint32_t>(position)};
  }

  // Forgets the key at `position` (present, with `hash`) and moves every later
  // position one place forward.
  void erase(std::uint32_t hash, std::size_t position) {
    const std::size_t mask = slots_.capacity() - 1;
    std::size_t hole = hash & mask;
    while (slots_[hole].position != position) hole = (hole + 1) & mask;
    // Shift back the following slots that may not stay behind the hole.
    for (std::size_t next = (hole + 1) & mask; slots_[next].position != kEmpty; next = (next + 1) & mask) {
      const std::size_t home = slots_[next].hash & mask;
      if (((next - home) & mask) >= ((next - hole) & mask)) {
        slots_.mutableAt(hole) = slots_[next];
        hole = next;
      }
    }
    slots_.mutableAt(hole).position = kEmpty;
    slots_.forEachMutable([position](OrderedSlot& slot) {
      if (slot.position != kEmpty && slot.position > position) --slot.position;
    });
  }

  // Asks for the home slot of `hash` ahead of a lookup or an insert.
  void prefetch(std::uint32_t hash) const noexcept {
    if (slots_.capacity() != 0) __builtin_prefetch(&slots_[hash & (slots_.capacity() - 1)]);
  }

  // The position in the home slot of `hash` when that slot holds the same
  // hash, else kMissing: the likely answer of a lookup, read without
  // comparing keys, so that a batch can ask for the entry ahead.
  std::size_t likelyPosition(std::uint32_t hash) const noexcept {
    if (slots_.capacity() == 0) return kMissing;
    const OrderedSlot& slot = slots_[hash & (slots_.capacity() - 1)];
    return slot.position != kEmpty && slot.hash == hash ? slot.position : kMissing;
  }

  // The position whose key `matches`; when there is none, records `position`
  // for the key and gives kMissing. One probe for both; call prepareInsert
  // (or reserve) first.
  template <typename Matches>
  std::size_t findOrInsert(std::uint32_t hash, std::size_t position, Matches matches) {
    const std::size_t mask = slots_.capacity() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const OrderedSlot& slot = slots_[i];
      if (slot.position == kEmpty) {
        slots_.mutableAt(i) = OrderedSlot{hash, static_cast<std::uint32_t>(position)};
        return kMissing;
      }
      if (slot.hash == hash && matches(slot.position)) return slot.position;
    }
  }

  void clear() noexcept { slots_.clear(); }

  // Room for `count` keys without growing.
  void reserve(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity * 3 < count * 4 + 4) capacity *= 2;
    if (capacity > slots_.capacity()) rebuild(capacity);
  }

 private:
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

  void rebuild(std::size_t capacity) {
    Slots old;
    old.assignEmpty(capacity);
    old.swap(slots_);
    const std::size_t mask = capacity - 1;
    for (std::size_t j = 0; j < old.capacity(); ++j) {
      const OrderedSlot& slot = old[j];
      if (slot.position == kEmpty) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].position != kEmpty) i = (i + 1) & mask;
      slots_.mutableAt(i) = slot;
    }
  }

  Slots slots_;
};

// The index's hash of a key (or of a value comparable with keys) and key
// equality, shared by OrderedMap and OrderedSet.
template <typename K>
struct OrderedKeyOps {
  template <typename Q>
  static std::uint32_t hashOf(const Q& key) {
    return OrderedIndex<>::mix(OrderedKeyHash<K>{}(key));
  }
  template <typename A, typename B>
  static bool equal(const A& a, const B& b) {
    return OrderedKeyEqual<K>{}(a, b);
  }
};

// Builds the (empty) `index` over the keys at positions 0 to count - 1,
// asking for the slots a few keys ahead; false, with the index incomplete,
// when a key repeats.
template <typename K, typename Index, typename KeyAt>
bool indexAll(Index& index, std::size_t count, KeyAt keyAt) {
  using Ops = OrderedKeyOps<K>;
  if (count == 0) return true;
  // Refuses as many keys as inserting them one by one would.
  index.prepareInsert(count - 1);
  index.reserve(count);
  constexpr std::size_t kAhead = 16;
  std::uint32_t hashes[kAhead];
  const auto hashAt = [&](std::size_t p) {
    hashes[p % kAhead] = Ops::hashOf(keyAt(p));
    index.prefetch(hashes[p % kAhead]);
  };
  for (std::size_t p = 0; p < count && p < kAhead; ++p) hashAt(p);
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint32_t hash = hashes[p % kAhead];
    if (p + kAhead < count) hashAt(p + kAhead);
    const auto matches = [&](std::size_t q) { return Ops::equal(keyAt(q), keyAt(p)); };
    if (index.findOrInsert(hash, p, matches) != kMissing) return false;
  }
  return true;
}

// The entries of a map in one vector.
template <typename T>
class FlatEntries {
 public:
  using const_iterator = typename std::vector<T>::const_iterator;

  std::size_t size() const noexcept { return entries_.size(); }
  const T& operator[](std::size_t p) const noexcept { return entries_[p]; }
  T& mutableAt(std::size_t p) noexcept { return entries_[p]; }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }
  void append(T entry) { entries_.push_back(std::move(entry)); }
  void erase(std::size_t p) { entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(p)); }
  void clear() noexcept { entries_.clear(); }
  void reserve(std::size_t count) { entries_.reserve(count); }
  friend bool operator==(const FlatEntries& a, const FlatEntries& b) { return a.entries_ == b.entries_; }

 private:
  std::vector<T> entries_;
};

// The entries of a map in chunks that copies of the map share until one of
// them writes to a chunk: copying costs one pointer per chunk, and changing one
// entry of a copy copies one chunk. Every chunk but the last is full.
template <typename T>
class ChunkedEntries {
  static constexpr std::size_t kShift = 8;
  static constexpr std::size_t kMask = (std::size_t{1} << kShift) - 1;
  using Chunk = std::vector<T>;

 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    const_iterator(const ChunkedEntries* owner, std::size_t position) : owner_(owner), position_(position) {}

    reference operator*() const { return (*owner_)[position_]; }
    pointer operator->() const { return &(*owner_)[position_]; }
    reference operator[](difference_type n) const { return (*owner_)[position_ + static_cast<std::size_t>(n)]; }
    const_iterator& operator++() {
      ++position_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++position_;
      return before;
    }
    const_iterator& operator--() {
      --position_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator before = *this;
      --position_;
      return before;
    }
    const_iterator& operator+=(difference_type n) {
      position_ = static_cast<std::size_t>(static_cast<difference_type>(position_) + n);
      return *this;
    }
    const_iterator& operator-=(difference_type n) { return *this += -n; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.position_) - static_cast<difference_type>(b.position_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.position_ == b.position_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.position_ <=> b.position_; }

   private:
    const ChunkedEntries* owner_ = nullptr;
    std::size_t position_ = 0;
  };

  std::size_t size() const noexcept { return size_; }
  const T& operator[](std::size_t p) const noexcept { return data_[p >> kShift][p & kMask]; }
  T& mutableAt(std::size_t p) { return own(p >> kShift)[p & kMask]; }
  const_iterator begin() const noexcept { return const_iterator(this, 0); }
  const_iterator end() const noexcept { return const_iterator(this, size_); }

  void append(T entry) {
    if ((size_ & kMask) == 0) {
      auto chunk = std::make_shared<Chunk>();
      // A map past its first chunk is large: give later chunks their full size.
      if (size_ > 0) chunk->reserve(kMask + 1);
      chunk->push_back(std::move(entry));
      data_.reserve(chunks_.size() + 1);
      chunks_.push_back(std::move(chunk));
      data_.push_back(chunks_.back()->data());
    } else {
      const std::size_t last = chunks_.size() - 1;
      own(last).push_back(std::move(entry));
      data_[last] = chunks_[last]->data();
    }
    ++size_;
  }

  // Closes the gap by moving the first entry of each later chunk to the end
  // of the chunk before it.
  void erase(std::size_t p) {
    const std::size_t first = p >> kShift;
    Chunk& chunk = own(first);
    chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(p & kMask));
    for (std::size_t c = first + 1; c < chunks_.size(); ++c) {
      Chunk& next = own(c);
      chunks_[c - 1]->push_back(std::move(next.front()));
      data_[c - 1] = chunks_[c - 1]->data();
      next.erase(next.begin());
    }
    if (chunks_.back()->empty()) {
      chunks_.pop_back();
      data_.pop_back();
    }
    --size_;
  }

  void clear() noexcept {
    chunks_.clear();
    data_.clear();
    size_ = 0;
  }
  void reserve(std::size_t count) {
    chunks_.reserve((count >> kShift) + 1);
    data_.reserve((count >> kShift) + 1);
  }

  friend bool operator==(const ChunkedEntries& a, const ChunkedEntries& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t c = 0; c < a.chunks_.size(); ++c) {
      if (a.chunks_[c] != b.chunks_[c] && *a.chunks_[c] != *b.chunks_[c]) return false;
    }
    return true;
  }

 private:
  // The chunk, copied first when another map shares it. A chunk only this map
  // holds cannot gain another holder while this map is written.
  Chunk& own(std::size_t c) {
    std::shared_ptr<Chunk>& held = chunks_[c];
    if (held.use_count() != 1) {
      auto copy = std::make_shared<Chunk>();
      copy->reserve(held->size() + 1);
      copy->insert(copy->end(), held->begin(), held->end());
      held = std::move(copy);
      data_[c] = held->data();
    }
    return *held;
  }

  std::vector<std::shared_ptr<Chunk>> chunks_;
  // Each chunk's first entry, so that a read follows one pointer.
  std::vector<T*> data_;
  std::size_t size_ = 0;
};

// How a map keeps its entries and its index.
struct FlatLayout {
  template <typename T>
  using Entries = FlatEntries<T>;
  using Slots = FlatSlots<OrderedSlot>;
};
struct SharedLayout {
  template <typename T>
  using Entries = ChunkedEntries<T>;
  using Slots = PagedSlots<OrderedSlot>;
};

}  // namespace detail

template <typename K, typename V, typename Layout = detail::FlatLayout>
class OrderedMap {
 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = std::pair<K, V>;
  using const_iterator = typename Layout::template Entries<value_type>::const_iterator;
  using iterator = const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> entries) {
    for (const auto& entry : entries) insertOrAssign(entry.first, entry.second);
  }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.size() == 0; }

  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

  // The entry at a position of the insertion order.
  const value_type& entryAt(std::size_t position) const {
    if (position >= entries_.size()) throw std::out_of_range("OrderedMap::entryAt: no such position");
    return entries_[position];
  }

  template <typename Q>
  bool contains(const Q& key) const {
    return lookup(key) != detail::kMissing;
  }

  // The value under `key`, or null.
  template <typename Q>
  const V* find(const Q& key) const {
    const std::size_t position = lookup(key);
    return position == detail::kMissing ? nullptr : &entries_[position].second;
  }
  template <typename Q>
  V* findMutable(const Q& key) {
    const std::size_t position = lookup(key);
    return position == detail::kMissing ? nullptr : &entries_.mutableAt(position).second;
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
    return position == detail::kMissing ? entries_.size() : position;
  }

  // Positions of many keys, each as positionOf gives it, passed to
  // `f(position)` in the order of `keys`. The index slots and entries are asked
  // for a few keys ahead, so that a large batch waits on memory for many
  // lookups at once rather than for each in turn.
  template <typename Keys, typename F>
  void forEachPosition(const Keys& keys, F f) const {
    constexpr std::size_t kSlotsAhead = 16;
    constexpr std::size_t kEntriesAhead = 8;
    // The hash of key j sits at j % kSlotsAhead until key j is looked up.
    std::uint32_t hashes[kSlotsAhead];
    auto lead = std::begin(keys);
    const auto stop = std::end(keys);
    std::size_t hashed = 0;
    const auto hashNext = [&] {
      const std::uint32_t hash = Ops::hashOf(*lead);
      hashes[hashed % kSlotsAhead] = hash;
      index_.prefetch(hash);
      ++lead;
      ++hashed;
    };
    while (hashed < kSlotsAhead && lead != stop) hashNext();
    std::size_t i = 0;
    for (auto it = std::begin(keys); it != stop; ++it, ++i) {
      if (i + kEntriesAhead < hashed) {
        const std::size_t likely = index_.likelyPosition(hashes[(i + kEntriesAhead) % kSlotsAhead]);
        if (likely != detail::kMissing) __builtin_prefetch(&entries_[likely]);
      }
      const std::size_t position =
          index_.find(hashes[i % kSlotsAhead], [&](std::size_t p) { return Ops::equal(entries_[p].first, *it); });
      f(position == detail::kMissing ? entries_.size() : position);
      if (lead != stop) hashNext();
    }
  }

  // A map of the entries `fill` appends: `fill` is called once with a function
  // `append(K key, V value)`, and the index is built after the last entry, in
  // one pass that asks for its slots a few keys ahead. The same map as
  // inserting each entry with insertOrAssign (a repeated key keeps its first
  // position and takes its last value), built faster when `count` entries or
  // more are appended at once.
  template <typename Fill>
  static OrderedMap build(std::size_t count, Fill fill) {
    OrderedMap map;
    map.entries_.reserve(count);
    fill([&map](K key, V value) { map.entries_.append(value_type(std::move(key), std::move(value))); });
    if (map.indexAll()) return map;
    // A key came twice: store the entries one by one instead.
    OrderedMap merged;
    merged.reserve(map.size());
    for (std::size_t p = 0; p < map.size(); ++p) {
      value_type& entry = map.entries_.mutableAt(p);
      merged.insertOrAssign(std::move(entry.first), std::move(entry.second));
    }
    return merged;
  }

  // Stores `value` under `key`: a new key goes last, an existing key keeps its
  // position. Returns true when the key was new.
  bool insertOrAssign(K key, V value) {
    const std::uint32_t hash = Ops::hashOf(key);
    const std::size_t position = index_.find(hash, [&](std::size_t p) { return Ops::equal(entries_[p].first, key); });
    if (position != detail::kMissing) {
      entries_.mutableAt(position).second = std::move(value);
      return false;
    }
    index_.prepareInsert(entries_.size());
    entries_.append(value_type(std::move(key), std::move(value)));
    index_.insert(hash, entries_.size() - 1);
    return true;
  }

  // Removes `key`; returns true when it was present. Costs time in proportion to
  // the entries after it and the size of the index.
  template <typename Q>
  bool erase(const Q& key) {
    const std::uint32_t hash = Ops::hashOf(key);
    const std::size_t position = index_.find(hash, [&](std::size_t p) { return Ops::equal(entries_[p].first, key); });
    if (position == detail::kMissing) return false;
    index_.erase(hash, position);
    entries_.erase(position);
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

  bool indexAll() {
    return detail::indexAll<K>(index_, entries_.size(), [this](std::size_t p) -> const K& { return entries_[p].first; });
  }

  typename Layout::template Entries<value_type> entries_;
  detail::OrderedIndex<typename Layout::Slots> index_;
};

// An OrderedMap whose copies share their storage until they are written:
// copying it costs a pointer per few hundred entries, and changing one entry
// of a copy copies only the chunk and index page that hold it. For large maps
// held by immutable snapshots that each edit copies.
template <typename K, typename V>
using SharedOrderedMap = OrderedMap<K, V, detail::SharedLayout>;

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
    return lookup(key) != detail::kMissing;
  }

  // A set of the keys `fill` appends, called once with a function
  // `append(K key)`; the index is built after the last key, as in
  // OrderedMap::build. The same set as inserting each key in turn (a repeated
  // key keeps its first position).
  template <typename Fill>
  static OrderedSet build(std::size_t count, Fill fill) {
    OrderedSet set;
    set.keys_.reserve(count);
    fill([&set](K key) { set.keys_.push_back(std::move(key)); });
    if (set.indexAll()) return set;
    OrderedSet merged;
    merged.reserve(set.size());
    for (K& key : set.keys_) merged.insert(std::move(key));
    return merged;
  }

  // Adds `key` last unless present; returns true when it was new.
  bool insert(K key) {
    const std::uint32_t hash = Ops::hashOf(key);
    if (index_.find(hash, [&](std::size_t p) { return Ops::equal(keys_[p], key); }) != detail::kMissing) {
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
    if (position == detail::kMissing) return false;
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

  bool indexAll() {
    return detail::indexAll<K>(index_, keys_.size(), [this](std::size_t p) -> const K& { return keys_[p]; });
  }

  std::vector<K> keys_;
  detail::OrderedIndex<> index_;
};

}  // namespace base
