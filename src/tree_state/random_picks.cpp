/*
 * Draws repeatable picks by shuffling positions with SeededRandom, then copies the records at
 * those positions out of the tree. People and families share one generator, so the order of the
 * two draws is part of the result. The recent lists use no randomness: found looks the given ids
 * up in order.
 */
#include "tree_state/random_picks.h"

#include <algorithm>
#include <numeric>
#include <utility>

std::uint64_t SeededRandom::next() {
  state_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint64_t SeededRandom::below(std::uint64_t bound) {
  // 2^64 mod bound, computed without 128-bit arithmetic.
  const std::uint64_t threshold = (0 - bound) % bound;
  // For bound 10 the threshold is 6, so outputs 0 to 5 are redrawn and each remainder keeps
  // equally many values. A bound of 0 would divide by zero; pick passes 2 or more.
  for (;;) {
    const std::uint64_t x = next();
    if (x >= threshold) return x % bound;
  }
}

namespace random_picks {

std::uint64_t seedFor(std::uint32_t shellSeed, int refreshCounter) {
  // The counter is narrowed to 32 unsigned bits first, since a negative one would otherwise
  // sign-extend over the shell seed.
  return (static_cast<std::uint64_t>(shellSeed) << 32) | static_cast<std::uint32_t>(refreshCounter);
}

std::vector<std::size_t> pick(std::size_t size, std::size_t n, SeededRandom& random) {
  if (size == 0) return {};
  std::vector<std::size_t> order(size);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The whole list is shuffled even for a small n, so the draws used up depend on the size and not
  // on n.
  for (std::size_t k = size; k >= 2; --k) {
    std::swap(order[k - 1], order[static_cast<std::size_t>(random.below(k))]);
  }
  order.resize(std::min(n, size));
  return order;
}

Picks pickRandom(const GedcomDocument& tree, std::uint64_t seed) {
  SeededRandom random(seed);
  Picks picks;
  const auto& people = tree.individuals();
  for (std::size_t p : pick(people.size(), kPeople, random)) picks.people.push_back(people.entryAt(p).second);
  const auto& families = tree.families();
  for (std::size_t p : pick(families.size(), kFamilies, random)) picks.families.push_back(families.entryAt(p).second);
  return picks;
}

namespace {
template <typename Record, typename Map>
std::vector<Record> found(const Map& map, const std::vector<std::string>& ids, std::size_t limit) {
  std::vector<Record> out;
  for (const std::string& id : ids) {
    // The limit counts records found, so ids missing from the tree take up no place.
    if (out.size() >= limit) break;
    if (const Record* record = map.find(id)) out.push_back(*record);
  }
  return out;
}
}  // namespace

std::vector<GedcomIndividual> recentPeople(const GedcomDocument& tree, const std::vector<std::string>& ids,
                                           std::size_t limit) {
  return found<GedcomIndividual>(tree.individuals(), ids, limit);
}

std::vector<GedcomFamily> recentFamilies(const GedcomDocument& tree, const std::vector<std::string>& ids,
                                         std::size_t limit) {
  return found<GedcomFamily>(tree.families(), ids, limit);
}

}  // namespace random_picks
