// The whole-tree export's pure part: grouping, laying out and stacking every
// component, then writing the SVG, for 10,000 people in 100 families of
// relatives (100 people each), 10,000 people in no family (10,000 components
// of one), and 20,000 people in 200 families of relatives. The cold figures
// are the first call of the process; run one benchmark alone
// (--benchmark_filter) for them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "chart/family_tree_svg.h"
#include "chart/full_tree_layout.h"
#include "models/gedcom_document.h"
#include "support/cold_call.h"

namespace {

// Unrelated groups of `groupSize` relatives each, one group after another in
// the tree: a founding couple, three children to every couple, each child
// married to someone from outside, until the group is full. A group size of
// 1 gives people without families.
GedcomDocument groupsOfRelatives(int groups, int groupSize) {
  struct Person {
    std::string id;
    std::string given;
    std::vector<std::string> spouseOf;
    std::vector<std::string> childOf;
  };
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
    const auto room = [&] { return static_cast<int>(people.size() - first) < groupSize; };
    const std::size_t founder = addPerson("Founder");
    if (!room()) continue;
    std::vector<std::size_t> generation{marry(founder, addPerson("Partner"))};
    while (room() && !generation.empty()) {
      std::vector<std::size_t> next;
      for (std::size_t couple : generation) {
        for (int c = 0; c < 3 && room(); ++c) {
          const std::size_t child = addPerson("Child");
          couples[couple].children.push_back(child);
          people[child].childOf.push_back(couples[couple].id);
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

const GedcomDocument& tree(int groups, int groupSize) {
  static std::map<std::pair<int, int>, GedcomDocument> trees;
  const std::pair<int, int> key{groups, groupSize};
  auto found = trees.find(key);
  if (found == trees.end()) found = trees.emplace(key, groupsOfRelatives(groups, groupSize)).first;
  return found->second;
}

// Layout and SVG together, as the export makes them; the layout alone is
// reported beside them.
void BM_FullTreeSvg(benchmark::State& state) {
  const GedcomDocument& doc = tree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  static std::map<const GedcomDocument*, bench_support::ColdCall> colds;
  auto found = colds.find(&doc);
  if (found == colds.end()) {
    found = colds.emplace(&doc, bench_support::coldCall([&] { return family_tree_diagram::buildFullTreeSvg(doc); }))
                .first;
  }
  found->second.report(state);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string svg = family_tree_diagram::buildFullTreeSvg(doc);
    bytes = svg.size();
    benchmark::DoNotOptimize(svg);
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(doc.individuals().size()));
}
BENCHMARK(BM_FullTreeSvg)
    ->Args({100, 100})
    ->Args({10000, 1})
    ->Args({200, 100})
    ->ArgNames({"components", "people_each"})
    ->Unit(benchmark::kMillisecond);

void BM_FullTreeLayout(benchmark::State& state) {
  const GedcomDocument& doc = tree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    const FamilyLayout layout = family_tree_diagram::computeFullLayout(doc);
    benchmark::DoNotOptimize(layout);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(doc.individuals().size()));
}
BENCHMARK(BM_FullTreeLayout)
    ->Args({100, 100})
    ->Args({10000, 1})
    ->Args({200, 100})
    ->ArgNames({"components", "people_each"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
