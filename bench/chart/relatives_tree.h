/*
 * Builds a GedcomDocument of artificial families without random numbers, so the same two arguments
 * give the same document. The groups are first grown in two plain vectors, people and couples,
 * where a couple refers to its members by index and a person to families by id. Once every group
 * is done, both vectors are copied into the document's fields and the indices become ids. The
 * groups share the two vectors, which keeps ids unique across the whole tree.
 */
#pragma once
// A seeded tree for the whole-tree benchmarks: groups of relatives.
#include <string>
#include <utility>
#include <vector>

#include "models/gedcom_document.h"

namespace bench_trees {

// Unrelated groups of `groupSize` relatives each, one group after another in
// the tree: a founding couple, three children to every couple, each child
// married to someone from outside, until the group is full. A group size of
// 1 gives people without families.
inline GedcomDocument groupsOfRelatives(int groups, int groupSize) {
  struct Person {
    std::string id;
    std::string given;
    std::vector<std::string> spouseOf;
    std::vector<std::string> childOf;
  };
  // Holds positions in the people vector, not pointers, because adding a person can move the
  // vector's elements.
  struct Couple {
    std::string id;
    std::size_t husband;
    std::size_t wife;
    std::vector<std::size_t> children;
  };
  std::vector<Person> people;
  std::vector<Couple> couples;
  const auto addPerson = [&](const std::string& given) {
    people.push_back({"@I" + std::to_string(people.size() + 1) + "@", given, {}, {}});
    return people.size() - 1;
  };
  const auto marry = [&](std::size_t husband, std::size_t wife) {
    couples.push_back({"@F" + std::to_string(couples.size() + 1) + "@", husband, wife, {}});
    people[husband].spouseOf.push_back(couples.back().id);
    people[wife].spouseOf.push_back(couples.back().id);
    return couples.size() - 1;
  };
  for (int g = 0; g < groups; ++g) {
    const std::size_t first = people.size();
    // Counts from the group's first person, so the limit applies to this group and not to the
    // whole vector.
    const auto room = [&] { return static_cast<int>(people.size() - first) < groupSize; };
    const std::size_t founder = addPerson("Founder");
    if (!room()) continue;
    std::vector<std::size_t> generation{marry(founder, addPerson("Partner"))};
    while (room() && !generation.empty()) {
      std::vector<std::size_t> next;
      for (std::size_t couple : generation) {
        // With a group size of 100 the total grows to 2, 8, 26 and 80 people generation by
        // generation; the next generation stops after 20 more, at the first child of its fourth
        // couple.
        for (int c = 0; c < 3 && room(); ++c) {
          const std::size_t child = addPerson("Child");
          couples[couple].children.push_back(child);
          people[child].childOf.push_back(couples[couple].id);
          // The child may have taken the last place, so room is asked again: a group of 3 ends as
          // founder, partner and one unmarried child.
          if (room()) next.push_back(marry(child, addPerson("Spouse")));
        }
      }
      generation = std::move(next);
    }
  }
  GedcomDocument::Fields fields;
  for (const Person& p : people) {
    fields.individuals.insertOrAssign(
        p.id, GedcomIndividual(GedcomIndividual::Fields{.id = p.id,
                                                        .givenName = p.given,
                                                        .surname = "Family",
                                                        .birth = GedcomEvent(GedcomEvent::Fields{.date = "1900"}),
                                                        .spouseFamilyIds = p.spouseOf,
                                                        .childFamilyIds = p.childOf}));
  }
  for (const Couple& c : couples) {
    std::vector<std::string> children;
    for (std::size_t child : c.children) children.push_back(people[child].id);
    fields.families.insertOrAssign(c.id, GedcomFamily(GedcomFamily::Fields{.id = c.id,
                                                                           .husbandId = people[c.husband].id,
                                                                           .wifeId = people[c.wife].id,
                                                                           .childrenIds = children}));
  }
  return GedcomDocument(std::move(fields));
}

}  // namespace bench_trees
