/*
 * Turns short brace-written specs into model objects. tree() passes each spec to person() or
 * family(), files the result under the spec's id and moves the filled fields into one document.
 * Ids are copied as given: naming a family in a person's spouseFamilies adds no husband or wife to
 * that family, so a test that needs a link both ways writes it in both specs.
 */
#pragma once
// Small family trees for the tree tool tests, built from compact descriptions.
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/gedcom_document.h"

namespace tree_test {

struct PersonSpec {
  std::string id;
  std::vector<std::string> spouseFamilies{};
  std::vector<std::string> childFamilies{};
  std::vector<std::string> extraLines{};
};

struct FamilySpec {
  std::string id;
  std::optional<std::string> husband{};
  std::optional<std::string> wife{};
  std::vector<std::string> children{};
};

// The id makes the given name distinct, so id I1 reads GivenI1, while the surname is the same for
// everyone.
inline GedcomIndividual person(const PersonSpec& spec) {
  return GedcomIndividual(GedcomIndividual::Fields{.id = spec.id,
                                                   .givenName = "Given" + spec.id,
                                                   .surname = "Family",
                                                   .spouseFamilyIds = spec.spouseFamilies,
                                                   .childFamilyIds = spec.childFamilies,
                                                   .extraLines = spec.extraLines});
}

// Marriage, extra line and formality are fixed, so two families differ only in id, partners and
// children.
inline GedcomFamily family(const FamilySpec& spec) {
  return GedcomFamily(GedcomFamily::Fields{.id = spec.id,
                                           .husbandId = spec.husband,
                                           .wifeId = spec.wife,
                                           .childrenIds = spec.children,
                                           .marriage = GedcomEvent(GedcomEvent::Fields{.date = "1 JAN 1900"}),
                                           .extraLines = {"1 DIV Y"},
                                           .formality = "civil"});
}

inline GedcomDocument tree(std::initializer_list<PersonSpec> people, std::initializer_list<FamilySpec> families) {
  GedcomDocument::Fields fields;
  for (const auto& spec : people) fields.individuals.insertOrAssign(spec.id, person(spec));
  for (const auto& spec : families) fields.families.insertOrAssign(spec.id, family(spec));
  return GedcomDocument(std::move(fields));
}

// Keeps the container's own iteration order, so an expected list has to follow that order too.
template <typename Set>
std::vector<std::string> listOf(const Set& set) {
  return std::vector<std::string>(set.begin(), set.end());
}

}  // namespace tree_test
