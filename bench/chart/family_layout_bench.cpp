// The family chart's layout with every person and family visible: seeded
// generated trees of 10,000 and 20,000 people (up to six children per family,
// second partners, cousins who marry), laid out from a child of the founding
// couple so that the descendant pass reaches nearly everyone; and a pedigree
// of 13 generations (8,191 people) laid out from its youngest person, all
// ancestor pass. Each iteration makes a new record and computes it, as the
// diagram does on every rebuild. Run one benchmark alone
// (--benchmark_filter) for its cold figures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "chart/family_layout.h"
#include "models/gedcom_document.h"
#include "support/cold_call.h"

namespace {

struct Person {
  std::string id;
  std::vector<std::string> spouseFamilies;
  std::vector<std::string> childFamilies;
};

struct Family {
  std::string id;
  std::optional<std::size_t> husband;
  std::optional<std::size_t> wife;
  std::vector<std::size_t> children;
};

class TreeBuilder {
 public:
  std::size_t person() {
    people_.push_back({"@I" + std::to_string(people_.size() + 1) + "@", {}, {}});
    return people_.size() - 1;
  }
  std::size_t family(std::optional<std::size_t> husband, std::optional<std::size_t> wife) {
    const std::string id = "@F" + std::to_string(families_.size() + 1) + "@";
    if (husband) people_[*husband].spouseFamilies.push_back(id);
    if (wife) people_[*wife].spouseFamilies.push_back(id);
    families_.push_back({id, husband, wife, {}});
    return families_.size() - 1;
  }
  void child(std::size_t family, std::size_t person) {
    families_[family].children.push_back(person);
    people_[person].childFamilies.push_back(families_[family].id);
  }
  std::size_t people() const { return people_.size(); }
  const std::string& personId(std::size_t person) const { return people_[person].id; }

  GedcomDocument document() const {
    GedcomDocument::Fields fields;
    for (const Person& p : people_) {
      fields.individuals.insertOrAssign(
          p.id, GedcomIndividual(GedcomIndividual::Fields{.id = p.id,
                                                          .givenName = "Given",
                                                          .surname = "Family",
                                                          .spouseFamilyIds = p.spouseFamilies,
                                                          .childFamilyIds = p.childFamilies}));
    }
    const auto idOf = [&](std::optional<std::size_t> p) -> std::optional<std::string> {
      if (!p) return std::nullopt;
      return people_[*p].id;
    };
    for (const Family& f : families_) {
      std::vector<std::string> children;
      for (std::size_t c : f.children) children.push_back(people_[c].id);
      fields.families.insertOrAssign(f.id, GedcomFamily(GedcomFamily::Fields{.id = f.id,
                                                                             .husbandId = idOf(f.husband),
                                                                             .wifeId = idOf(f.wife),
                                                                             .childrenIds = children}));
    }
    return GedcomDocument(std::move(fields));
  }

 private:
  std::vector<Person> people_;
  std::vector<Family> families_;
};

// A document and the person to lay it out from.
struct ChartTree {
  GedcomDocument doc;
  std::string root;
};

// Generation by generation from one founding couple: each family of the
// generation before gets 0 to 6 children; four in five children marry, one
// in ten of those a cousin of another family of the same generation, the
// others someone from outside; one in seven has a second partner from
// outside. Stops at exactly `count` people.
ChartTree generatedTree(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
  TreeBuilder tree;
  std::vector<std::size_t> generation{tree.family(tree.person(), tree.person())};
  std::optional<std::size_t> root;
  while (tree.people() < count && !generation.empty()) {
    // (child, its family) of this generation, in order.
    std::vector<std::pair<std::size_t, std::size_t>> children;
    for (std::size_t family : generation) {
      const int k = std::uniform_int_distribution<int>(0, 6)(random);
      for (int i = 0; i < k && tree.people() < count; ++i) {
        const std::size_t child = tree.person();
        tree.child(family, child);
        children.emplace_back(child, family);
        if (!root) root = child;
      }
    }
    if (children.empty() && tree.people() < count) {
      // A generation without children: give the last family one.
      const std::size_t child = tree.person();
      tree.child(generation.back(), child);
      children.emplace_back(child, generation.back());
    }
    std::vector<std::size_t> next;
    std::vector<char> married(children.size(), 0);
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (married[i] || !chance(0.8)) continue;
      married[i] = 1;
      std::optional<std::size_t> partner;
      if (chance(0.1)) {
        // A cousin: an unmarried child of another family, later in the row.
        for (std::size_t j = i + 1; j < children.size(); ++j) {
          if (!married[j] && children[j].second != children[i].second) {
            married[j] = 1;
            partner = children[j].first;
            break;
          }
        }
      }
      if (!partner && tree.people() < count) partner = tree.person();
      next.push_back(tree.family(children[i].first, partner));
      if (chance(1.0 / 7) && tree.people() < count) next.push_back(tree.family(children[i].first, tree.person()));
    }
    generation = std::move(next);
  }
  return {tree.document(), tree.personId(root.value_or(0))};
}

// The youngest person with every ancestor for `generations` generations.
ChartTree pedigree(int generations) {
  TreeBuilder tree;
  const std::size_t root = tree.person();
  std::vector<std::size_t> row{root};
  for (int g = 1; g < generations; ++g) {
    std::vector<std::size_t> parents;
    for (std::size_t child : row) {
      const std::size_t father = tree.person();
      const std::size_t mother = tree.person();
      tree.child(tree.family(father, mother), child);
      parents.push_back(father);
      parents.push_back(mother);
    }
    row = std::move(parents);
  }
  return {tree.document(), tree.personId(root)};
}

FamilyLayout::IdSet everyPerson(const GedcomDocument& doc) {
  return FamilyLayout::IdSet::build(doc.individuals().size(), [&](auto append) {
    for (const auto& [id, person] : doc.individuals()) append(id);
  });
}

FamilyLayout::IdSet everyFamily(const GedcomDocument& doc) {
  return FamilyLayout::IdSet::build(doc.families().size(), [&](auto append) {
    for (const auto& [id, family] : doc.families()) append(id);
  });
}

FamilyLayout layOut(const ChartTree& tree, const FamilyLayout::IdSet& people, const FamilyLayout::IdSet& families) {
  FamilyLayout layout(tree.doc, people, families);
  layout.compute(tree.root);
  return layout;
}

// The first call of the process for this tree ("cold_ms"), after the
// document's link index was built on its own ("links_cold_ms"), then warm
// iterations. The cold figures are taken once per tree: the benchmark function
// runs several times.
void runLayout(benchmark::State& state, const ChartTree& tree) {
  struct Cold {
    bench_support::ColdCall links;
    bench_support::ColdCall layout;
  };
  static std::map<const ChartTree*, Cold> colds;
  const FamilyLayout::IdSet people = everyPerson(tree.doc);
  const FamilyLayout::IdSet families = everyFamily(tree.doc);
  auto found = colds.find(&tree);
  if (found == colds.end()) {
    Cold cold;
    cold.links = bench_support::coldCall([&] { return &tree.doc.links(); });
    cold.layout = bench_support::coldCall([&] { return layOut(tree, people, families); });
    found = colds.emplace(&tree, cold).first;
  }
  state.counters["links_cold_ms"] = found->second.links.wallMs;
  found->second.layout.report(state);
  std::size_t cards = 0;
  for (auto _ : state) {
    const FamilyLayout layout = layOut(tree, people, families);
    cards = layout.nodePos().size();
    benchmark::DoNotOptimize(layout);
  }
  state.counters["cards"] = static_cast<double>(cards);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(people.size()));
}

// Trees made once per size, so that every run of a benchmark lays out the
// same document.
const ChartTree& generated(std::int64_t people) {
  static std::map<std::int64_t, ChartTree> trees;
  auto found = trees.find(people);
  if (found == trees.end()) found = trees.emplace(people, generatedTree(static_cast<std::size_t>(people), 65)).first;
  return found->second;
}

void BM_FamilyLayoutGenerated(benchmark::State& state) {
  runLayout(state, generated(state.range(0)));
}
BENCHMARK(BM_FamilyLayoutGenerated)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_FamilyLayoutPedigree(benchmark::State& state) {
  static const ChartTree tree = pedigree(static_cast<int>(state.range(0)));
  runLayout(state, tree);
}
BENCHMARK(BM_FamilyLayoutPedigree)->Arg(13)->Unit(benchmark::kMillisecond);

}  // namespace
