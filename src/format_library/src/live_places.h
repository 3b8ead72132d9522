#pragma once
// A count of live places in a fixed order, shared by the diff's reordering
// plan and the check that settles its moves. Library-internal.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelvox::internal {

// The live places of a fixed order: one bit per place, and a Fenwick tree
// over the words' counts, for the number of live places before a place. Both
// stay small enough for the processor's nearest cache (a tree over every
// place would not, and a plan or a check asks it in random order once per
// moved member).
class LivePlaces {
 public:
  explicit LivePlaces(std::size_t n) : bits_(n / 64 + 1, 0), tree_(n / 64 + 2, 0) {}
  bool live(std::size_t place) const { return ((bits_[place / 64] >> (place % 64)) & 1U) != 0; }
  void add(std::size_t place) { flip(place, 1); }
  void remove(std::size_t place) { flip(place, static_cast<std::uint32_t>(-1)); }
  std::size_t before(std::size_t place) const {
    const std::size_t word = place / 64;
    std::size_t n = static_cast<std::size_t>(std::popcount(bits_[word] & ((std::uint64_t{1} << (place % 64)) - 1)));
    for (std::size_t i = word; i > 0; i -= i & (~i + 1)) n += tree_[i];
    return n;
  }
  // Calls f with each live place, in order; stops when f returns false.
  template <typename F>
  bool each(F f) const {
    for (std::size_t w = 0; w < bits_.size(); ++w) {
      for (std::uint64_t word = bits_[w]; word != 0; word &= word - 1) {
        if (!f(w * 64 + static_cast<std::size_t>(std::countr_zero(word)))) return false;
      }
    }
    return true;
  }

 private:
  void flip(std::size_t place, std::uint32_t delta) {
    const std::size_t word = place / 64;
    bits_[word] ^= std::uint64_t{1} << (place % 64);
    for (std::size_t i = word + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  }
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint32_t> tree_;
};

}  // namespace pelvox::internal
