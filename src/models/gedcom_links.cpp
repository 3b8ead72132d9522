/*
 * Resolves the ids that link people and families into integer positions, once, in the constructor.
 * One pass over the families fills the partners and children, a second over the people fills their
 * spouse and child families. Lists of varying length lie end to end in one vector, with a second
 * vector of start offsets that the accessors use to cut out a span.
 */
#include "models/gedcom_links.h"

#include <optional>
#include <stdexcept>

namespace {

// How many records ahead the reading asks for the next ones: each record
// lives in its own allocation.
constexpr std::size_t kAhead = 8;

template <typename Map>
std::uint32_t positionIn(const Map& map, const std::string& id) {
  // positionOf answers an unknown id with the map's size, which is turned into one marker that
  // does not depend on the map.
  const std::size_t position = map.positionOf(id);
  return position == map.size() ? GedcomLinks::kNone : static_cast<std::uint32_t>(position);
}

}  // namespace

GedcomLinks::GedcomLinks(const IndividualMap& individuals, const FamilyMap& families) {
  // Positions must stay below kNone, or a real record could be taken for a missing one.
  if (individuals.size() >= kNone || families.size() >= kNone) {
    throw std::length_error("GedcomLinks: too many records");
  }
  partners_.reserve(2 * families.size());
  childStart_.reserve(families.size() + 1);
  children_.reserve(families.size() * 2);
  for (std::size_t f = 0; f < families.size(); ++f) {
    if (f + kAhead < families.size()) __builtin_prefetch(&families.entryAt(f + kAhead).second.childrenIds());
    const GedcomFamily& family = families.entryAt(f).second;
    const auto partner = [&](const std::optional<std::string>& id) {
      return id ? positionIn(individuals, *id) : kNone;
    };
    partners_.push_back(partner(family.husbandId()));
    partners_.push_back(partner(family.wifeId()));
    childStart_.push_back(static_cast<std::uint32_t>(children_.size()));
    for (const auto& child : family.childrenIds()) children_.push_back(positionIn(individuals, child));
  }
  // The closing offset lets the last family be read like the others: families with 2, 0 and 3
  // children give the offsets 0, 2, 2, 5.
  childStart_.push_back(static_cast<std::uint32_t>(children_.size()));

  spouseStart_.reserve(individuals.size() + 1);
  childFamilyStart_.reserve(individuals.size() + 1);
  spouseFamilies_.reserve(individuals.size());
  childFamilies_.reserve(individuals.size());
  // Records of one family usually lie together: a run of the same family id
  // is looked up once.
  const std::string* lastId = nullptr;
  std::uint32_t lastPosition = kNone;
  const auto familyPosition = [&](const std::string& id) {
    // The null test forces the first lookup. lastId points at an id inside a person's own list,
    // which outlives the loop because the map holds the person.
    if (lastId == nullptr || *lastId != id) {
      lastId = &id;
      lastPosition = positionIn(families, id);
    }
    return lastPosition;
  };
  for (std::size_t p = 0; p < individuals.size(); ++p) {
    if (p + kAhead < individuals.size()) __builtin_prefetch(&individuals.entryAt(p + kAhead).second.spouseFamilyIds());
    const GedcomIndividual& person = individuals.entryAt(p).second;
    spouseStart_.push_back(static_cast<std::uint32_t>(spouseFamilies_.size()));
    for (const auto& id : person.spouseFamilyIds()) spouseFamilies_.push_back(familyPosition(id));
    childFamilyStart_.push_back(static_cast<std::uint32_t>(childFamilies_.size()));
    for (const auto& id : person.childFamilyIds()) childFamilies_.push_back(familyPosition(id));
  }
  spouseStart_.push_back(static_cast<std::uint32_t>(spouseFamilies_.size()));
  childFamilyStart_.push_back(static_cast<std::uint32_t>(childFamilies_.size()));
}
