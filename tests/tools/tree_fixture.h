/*
 * Gathers person and family specs through chained calls and turns them into a GedcomDocument in
 * build. Families are the sole source of links, so build first collects each person's families
 * from them, then adds the people with those lists, then the families. Nothing is resolved before
 * build, so people and families may be declared in either order. Ids are not checked: a family may
 * name someone never declared.
 */
#pragma once
// A small builder of family trees for the tool tests: people and families are
// declared, and each person's spouse-family and child-family lists are filled
// from the families in the order they were declared.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/gedcom_document.h"

namespace tools_test {

// The result always holds an event, even without date or place, which differs from a person having
// no event.
inline std::optional<GedcomEvent> event(std::optional<std::string> date, std::optional<std::string> place = {}) {
  return GedcomEvent(GedcomEvent::Fields{.date = std::move(date), .place = std::move(place)});
}

struct PersonSpec {
  std::string id;
  std::string given;
  std::string surname = "Smith";
  std::optional<std::string> sex = std::nullopt;
  std::optional<GedcomEvent> birth = std::nullopt;
  std::optional<GedcomEvent> death = std::nullopt;
  std::vector<std::string> extraLines = {};
  std::vector<GedcomMedia> media = {};
};

struct FamilySpec {
  std::string id;
  std::optional<std::string> husband = std::nullopt;
  std::optional<std::string> wife = std::nullopt;
  std::vector<std::string> children = {};
  std::optional<GedcomEvent> marriage = std::nullopt;
  std::vector<std::string> extraLines = {};
};

class TreeFixture {
 public:
  TreeFixture& person(PersonSpec spec) {
    // The id is copied here because the move below empties spec. Declaring an id again replaces
    // its spec but adds a second entry, so build adds that person twice with the same data.
    order_.push_back(spec.id);
    people_[spec.id] = std::move(spec);
    return *this;
  }
  TreeFixture& family(FamilySpec spec) {
    families_.push_back(std::move(spec));
    return *this;
  }

  GedcomDocument build() const {
    std::map<std::string, std::vector<std::string>> spouseOf;
    std::map<std::string, std::vector<std::string>> childOf;
    for (const auto& f : families_) {
      if (f.husband) spouseOf[*f.husband].push_back(f.id);
      if (f.wife) spouseOf[*f.wife].push_back(f.id);
      for (const auto& c : f.children) childOf[c].push_back(f.id);
    }
    GedcomDocument doc;
    for (const auto& id : order_) {
      // The person method fills both containers together, so this lookup finds every id.
      const PersonSpec& p = people_.at(id);
      // The edit returns a new document, so the result must be assigned back.
      doc = doc.withIndividual(GedcomIndividual(GedcomIndividual::Fields{
          .id = p.id,
          .givenName = p.given,
          .surname = p.surname,
          .sex = p.sex,
          .birth = p.birth,
          .death = p.death,
          .spouseFamilyIds = spouseOf[id],
          .childFamilyIds = childOf[id],
          .media = p.media,
          .extraLines = p.extraLines,
      }));
    }
    for (const auto& f : families_) {
      doc = doc.withFamily(GedcomFamily(GedcomFamily::Fields{.id = f.id,
                                                             .husbandId = f.husband,
                                                             .wifeId = f.wife,
                                                             .childrenIds = f.children,
                                                             .marriage = f.marriage,
                                                             .extraLines = f.extraLines}));
    }
    return doc;
  }

 private:
  // Keeps the order of declaration, which the map, sorted by id, would lose.
  std::vector<std::string> order_;
  std::map<std::string, PersonSpec> people_;
  std::vector<FamilySpec> families_;
};

}  // namespace tools_test
