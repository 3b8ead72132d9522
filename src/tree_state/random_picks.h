#pragma once
// The home pane's picks: people and families drawn at random from the open
// tree, and the people and families the user looked at last. The generator is
// the project's own, so that the same seed and the same lists give the same
// picks on every platform and standard library.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "models/gedcom_document.h"

// SplitMix64: a 64-bit state advanced by a fixed odd step, each output
// scrambled by two multiply-xorshift rounds.
class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform in [0, bound) for a bound above 0: outputs below 2^64 mod bound
  // are drawn again, so that no remainder is favoured.
  std::uint64_t below(std::uint64_t bound);

 private:
  std::uint64_t state_;
};

namespace random_picks {

inline constexpr std::size_t kPeople = 8;
inline constexpr std::size_t kFamilies = 6;
inline constexpr std::size_t kRecentPeople = 8;
inline constexpr std::size_t kRecentFamilies = 6;

// The seed of one round of picks: the shell's seed in the high half, the
// dashboard's refresh counter in the low half.
std::uint64_t seedFor(std::uint32_t shellSeed, int refreshCounter);

// The positions of a list of `size` shuffled backwards (for k from `size`
// down to 2, positions k − 1 and `below(k)` swap), the first min(n, size) of
// them in shuffled order. An empty list draws nothing.
std::vector<std::size_t> pick(std::size_t size, std::size_t n, SeededRandom& random);

struct Picks {
  std::vector<GedcomIndividual> people;
  std::vector<GedcomFamily> families;
};

// 8 people, then 6 families, in stored order before shuffling, from one
// generator seeded with `seed`.
Picks pickRandom(const GedcomDocument& tree, std::uint64_t seed);

// Each id to its record in the tree, ids that name nothing dropped, the first
// `limit` kept, in the order given (newest first).
std::vector<GedcomIndividual> recentPeople(const GedcomDocument& tree, const std::vector<std::string>& ids,
                                           std::size_t limit = kRecentPeople);
std::vector<GedcomFamily> recentFamilies(const GedcomDocument& tree, const std::vector<std::string>& ids,
                                         std::size_t limit = kRecentFamilies);

}  // namespace random_picks
