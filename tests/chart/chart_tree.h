#pragma once
// Small family trees for the chart tests: people in a given order, families
// with their partners and children, and each person's spouse-family and
// child-family lists filled from the families in the order they are given.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/family_layout.h"
#include "models/gedcom_document.h"

namespace chart_test {

struct Family {
  std::string id;
  std::optional<std::string> husband{};
  std::optional<std::string> wife{};
  std::vector<std::string> children{};
};

// Family ids a person lists beyond those derived from the families (such as
// ids that name no family), appended after them.
struct ExtraLinks {
  std::map<std::string, std::vector<std::string>> spouseFamilies{};
  std::map<std::string, std::vector<std::string>> childFamilies{};
};

inline GedcomDocument tree(const std::vector<std::string>& people, const std::vector<Family>& families,
                           const ExtraLinks& extra = {}) {
  std::map<std::string, std::vector<std::string>> spouseOf = extra.spouseFamilies;
  std::map<std::string, std::vector<std::string>> childOf = extra.childFamilies;
  std::map<std::string, std::vector<std::string>> derivedSpouse;
  std::map<std::string, std::vector<std::string>> derivedChild;
  GedcomDocument::Fields fields;
  for (const Family& family : families) {
    if (family.husband) derivedSpouse[*family.husband].push_back(family.id);
    if (family.wife && family.wife != family.husband) derivedSpouse[*family.wife].push_back(family.id);
    for (const auto& child : family.children) derivedChild[child].push_back(family.id);
    fields.families.insertOrAssign(family.id, GedcomFamily(GedcomFamily::Fields{.id = family.id,
                                                                                .husbandId = family.husband,
                                                                                .wifeId = family.wife,
                                                                                .childrenIds = family.children}));
  }
  for (const auto& id : people) {
    std::vector<std::string> spouses = derivedSpouse[id];
    spouses.insert(spouses.end(), spouseOf[id].begin(), spouseOf[id].end());
    std::vector<std::string> parents = derivedChild[id];
    parents.insert(parents.end(), childOf[id].begin(), childOf[id].end());
    fields.individuals.insertOrAssign(id, GedcomIndividual(GedcomIndividual::Fields{
                                              .id = id, .givenName = id, .spouseFamilyIds = spouses,
                                              .childFamilyIds = parents}));
  }
  return GedcomDocument(std::move(fields));
}

inline FamilyLayout::IdSet allPeople(const GedcomDocument& doc) {
  FamilyLayout::IdSet ids;
  for (const auto& [id, person] : doc.individuals()) ids.insert(id);
  return ids;
}

inline FamilyLayout::IdSet allFamilies(const GedcomDocument& doc) {
  FamilyLayout::IdSet ids;
  for (const auto& [id, family] : doc.families()) ids.insert(id);
  return ids;
}

}  // namespace chart_test
