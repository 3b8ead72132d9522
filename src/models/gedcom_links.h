#pragma once
// The links between the people and families of a document as positions in
// its maps (insertion order), so that walks over a whole tree do integer work
// instead of looking ids up. Built from one pair of maps and never changed.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "base/ordered_map.h"
#include "models/gedcom_family.h"
#include "models/gedcom_individual.h"

class GedcomLinks {
 public:
  using IndividualMap = base::SharedOrderedMap<std::string, GedcomIndividual>;
  using FamilyMap = base::SharedOrderedMap<std::string, GedcomFamily>;

  // The position of an id that names no record of the map.
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  // Throws std::length_error when a map holds kNone records or more.
  GedcomLinks(const IndividualMap& individuals, const FamilyMap& families);

  // The person the family's first or second partner id names, or kNone
  // (also when the family has no such partner).
  std::uint32_t husband(std::size_t family) const { return partners_[2 * family]; }
  std::uint32_t wife(std::size_t family) const { return partners_[2 * family + 1]; }
  // One position per id of the family's children, in their order.
  std::span<const std::uint32_t> children(std::size_t family) const {
    return {children_.data() + childStart_[family], children_.data() + childStart_[family + 1]};
  }
  // One family position per id of the person's spouse and child family ids.
  std::span<const std::uint32_t> spouseFamilies(std::size_t person) const {
    return {spouseFamilies_.data() + spouseStart_[person], spouseFamilies_.data() + spouseStart_[person + 1]};
  }
  std::span<const std::uint32_t> childFamilies(std::size_t person) const {
    return {childFamilies_.data() + childFamilyStart_[person],
            childFamilies_.data() + childFamilyStart_[person + 1]};
  }

 private:
  std::vector<std::uint32_t> partners_;
  std::vector<std::uint32_t> childStart_;
  std::vector<std::uint32_t> children_;
  std::vector<std::uint32_t> spouseStart_;
  std::vector<std::uint32_t> spouseFamilies_;
  std::vector<std::uint32_t> childFamilyStart_;
  std::vector<std::uint32_t> childFamilies_;
};
