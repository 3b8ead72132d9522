#pragma once
// The GEDCOM reader's table of ids to slot numbers, internal to the reader.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "gedcom/reader_support.h"

namespace slot_table {

using reader_support::prefetch;


// Texts to numbers: each new key gets the next number (the table's size).
// The open-addressed array holds, per entry, the high half of the key's hash
// and its number, eight bytes, so a lookup reads one small entry and, when
// the halves agree, the key it names; the keys stand beside it by number. The
// keys are views; their texts must outlive the table. Numbers are held in 32
// bits: every key is an id of at least a few bytes in a text held in memory.
class SlotTable {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Keys are short ids ("@I123@"), read here eight bytes at a time and
  // mixed so that the low bits, which pick the entry, depend on every byte.
  static std::uint64_t hashOf(std::string_view key) {
    constexpr std::uint64_t kMultiplier = 0xff51afd7ed558ccdULL;
    std::uint64_t hash = 0x9e3779b97f4a7c15ULL ^ key.size();
    const char* bytes = key.data();
    std::size_t left = key.size();
    for (; left >= 8; bytes += 8, left -= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes, 8);
      hash = (hash ^ word) * kMultiplier;
      hash ^= hash >> 32;
    }
    if (left > 0) {
      std::uint64_t word = 0;
      for (std::size_t k = 0; k < left; ++k) word |= std::uint64_t{static_cast<unsigned char>(bytes[k])} << (8 * k);
      hash = (hash ^ word) * kMultiplier;
    }
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ULL;
    hash ^= hash >> 33;
    return hash;
  }

  std::size_t size() const { return keys_.size(); }

  void reserve(std::size_t count) {
    if (count > entries_.size() / 2) rehash(count);
    keys_.reserve(count);
  }

  // The number of `key`, giving it the next number first when the key is
  // new; the flag tells whether it was.
  std::pair<std::size_t, bool> insert(std::string_view key) { return insert(key, hashOf(key)); }
  // The same with the key's `hashOf`.
  std::pair<std::size_t, bool> insert(std::string_view key, std::uint64_t hash) {
    if ((keys_.size() + 1) * 2 > entries_.size()) rehash(keys_.size() + 1);
    const std::size_t mask = entries_.size() - 1;
    const std::uint32_t tag = tagOf(hash);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Entry& entry = entries_[i];
      if (entry.number == kEmpty) {
        const std::size_t number = keys_.size();
        entry = Entry{tag, static_cast<std::uint32_t>(number)};
        keys_.push_back(key);
        return {number, true};
      }
      if (entry.tag == tag && keys_[entry.number] == key) return {entry.number, false};
    }
  }

  // The number of `key`, or kNone.
  std::size_t find(std::string_view key) const {
    if (keys_.empty()) return kNone;
    const std::uint64_t hash = hashOf(key);
    const std::size_t mask = entries_.size() - 1;
    const std::uint32_t tag = tagOf(hash);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Entry& entry = entries_[i];
      if (entry.number == kEmpty) return kNone;
      if (entry.tag == tag && keys_[entry.number] == key) return entry.number;
    }
  }

  // A hint that `key` is about to be looked up: its entry is asked for.
  void prefetchSlot(std::string_view key) const { prefetchEntry(hashOf(key)); }

  // Inserts `keyAt(0)` up to `keyAt(count - 1)` in that order and calls
  // `onSlot(i, number, fresh)` for each. The entries of later keys, then the
  // keys they name, then those keys' texts are fetched a few keys ahead, so
  // the lookups wait on memory together rather than one after another.
  template <typename KeyAt, typename OnSlot>
  void insertAll(std::size_t count, KeyAt&& keyAt, OnSlot&& onSlot) {
    constexpr std::size_t kFar = 16;
    constexpr std::size_t kMiddle = 8;
    constexpr std::size_t kNear = 4;
    std::uint64_t hashes[kFar];
    reserve(size() + std::min(count, kFar));
    for (std::size_t i = 0; i < count && i < kFar; ++i) {
      hashes[i] = hashOf(keyAt(i));
      prefetchEntry(hashes[i]);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (i + kMiddle < count) prefetchKey(hashes[(i + kMiddle) % kFar]);
      if (i + kNear < count) prefetchText(hashes[(i + kNear) % kFar]);
      const auto [number, fresh] = insert(keyAt(i), hashes[i % kFar]);
      onSlot(i, number, fresh);
      if (i + kFar < count) {
        hashes[i % kFar] = hashOf(keyAt(i + kFar));
        prefetchEntry(hashes[i % kFar]);
      }
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = static_cast<std::uint32_t>(-1);

  struct Entry {
    std::uint32_t tag = 0;
    std::uint32_t number = kEmpty;
  };

  static std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

  const Entry* entryOf(std::uint64_t hash) const {
    return entries_.empty() ? nullptr : &entries_[hash & (entries_.size() - 1)];
  }

  void prefetchEntry(std::uint64_t hash) const {
    if (const Entry* entry = entryOf(hash)) prefetch(entry);
  }

  // The key of the entry the hash picks, when it is the key's; a later key
  // usually is new and finds its entry empty.
  void prefetchKey(std::uint64_t hash) const {
    const Entry* entry = entryOf(hash);
    if (entry && entry->number != kEmpty && entry->tag == tagOf(hash) && entry->number < keys_.size()) {
      prefetch(&keys_[entry->number]);
    }
  }

  void prefetchText(std::uint64_t hash) const {
    const Entry* entry = entryOf(hash);
    if (entry && entry->number != kEmpty && entry->tag == tagOf(hash) && entry->number < keys_.size()) {
      prefetch(keys_[entry->number].data());
    }
  }

  // Room for at least twice `count` entries, a power of two.
  void rehash(std::size_t count) {
    std::size_t size = 16;
    while (size / 2 < count) size *= 2;
    std::vector<Entry> fresh(size);
    const std::size_t mask = size - 1;
    for (std::size_t number = 0; number < keys_.size(); ++number) {
      const std::uint64_t hash = hashOf(keys_[number]);
      std::size_t i = hash & mask;
      while (fresh[i].number != kEmpty) i = (i + 1) & mask;
      fresh[i] = Entry{tagOf(hash), static_cast<std::uint32_t>(number)};
    }
    entries_.swap(fresh);
  }

  std::vector<Entry> entries_;
  // Each key by its number.
  std::vector<std::string_view> keys_;
};

}  // namespace slot_table
