#pragma once
// Maps and sets that iterate in insertion order with O(1) lookup.
//
// Storing a value under a key that is already present replaces the value and
// keeps the key in its first position. Erasing a key closes the gap, so the
// remaining keys keep their relative order. Entries live in one vector (the
// order) and an unordered index maps each key to its position.
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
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
    return index_.find(key) != index_.end();
  }

  // The value under `key`, or null.
  template <typename Q>
  const V* find(const Q& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  template <typename Q>
  V* findMutable(const Q& key) {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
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
    const auto it = index_.find(key);
    return it == index_.end() ? entries_.size() : it->second;
  }

  // Stores `value` under `key`: a new key goes last, an existing key keeps its
  // position. Returns true when the key was new.
  bool insertOrAssign(K key, V value) {
    // One hash lookup: try to claim the next position for the key.
    const auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (!inserted) {
      entries_[it->second].second = std::move(value);
      return false;
    }
    try {
      entries_.emplace_back(std::move(key), std::move(value));
    } catch (...) {
      index_.erase(it);
      throw;
    }
    return true;
  }

  // Removes `key`; returns true when it was present. Costs time in proportion to
  // the entries after it.
  template <typename Q>
  bool erase(const Q& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return false;
    const std::size_t position = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    for (std::size_t i = position; i < entries_.size(); ++i) index_[entries_[i].first] = i;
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
  std::vector<value_type> entries_;
  std::unordered_map<K, std::size_t, OrderedKeyHash<K>, OrderedKeyEqual<K>> index_;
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
    return index_.find(key) != index_.end();
  }

  // Adds `key` last unless present; returns true when it was new.
  bool insert(K key) {
    if (index_.find(key) != index_.end()) return false;
    index_.emplace(key, keys_.size());
    keys_.push_back(std::move(key));
    return true;
  }

  template <typename Q>
  bool erase(const Q& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return false;
    const std::size_t position = it->second;
    index_.erase(it);
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(position));
    for (std::size_t i = position; i < keys_.size(); ++i) index_[keys_[i]] = i;
    return true;
  }

  void clear() noexcept {
    keys_.clear();
    index_.clear();
  }

  friend bool operator==(const OrderedSet& a, const OrderedSet& b) { return a.keys_ == b.keys_; }

 private:
  std::vector<K> keys_;
  std::unordered_map<K, std::size_t, OrderedKeyHash<K>, OrderedKeyEqual<K>> index_;
};

}  // namespace base
