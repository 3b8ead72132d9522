// Relationship naming on a densely linked tree of 100,000 people: 1,000
// random pairs per iteration, warm (the snapshot's link index already built)
// and on a fresh snapshot (the index built by the first question). Also the
// life timeline of random people in the same tree.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "models/gedcom_document.h"
#include "tools/life_timeline.h"
#include "tools/relationship_engine.h"

namespace {

constexpr int kPeople = 100000;
constexpr int kPairs = 1000;

std::string personId(int i) { return "@I" + std::to_string(i + 1) + "@"; }

// Generations 25 years apart, births spread over ten years; lives of 40 to
// 80 years.
int birthYear(int i) { return 1500 + i / 4000 * 25 + i % 10; }

// Generations of 4,000 people, born 25 years apart. Almost everyone marries within their
// generation, one in five a second time; every person of a later generation
// is a child of a random family of the one before, so cousins, in-laws and
// step-relations of every degree link the whole tree.
GedcomDocument denseTree(int people, std::uint32_t seed = 11) {
  constexpr int kGeneration = 4000;
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };

  struct Family {
    std::string id;
    std::optional<int> husband;
    std::optional<int> wife;
    std::vector<int> children;
  };
  std::vector<Family> families;
  std::vector<std::vector<std::string>> spouseOf(static_cast<std::size_t>(people));
  std::vector<std::vector<std::string>> childOf(static_cast<std::size_t>(people));
  std::vector<int> previousFamilies;
  for (int start = 0; start < people; start += kGeneration) {
    const int end = std::min(people, start + kGeneration);
    // Children of the previous generation's families.
    if (!previousFamilies.empty()) {
      for (int p = start; p < end; ++p) {
        Family& f = families[static_cast<std::size_t>(
            previousFamilies[static_cast<std::size_t>(pick(static_cast<int>(previousFamilies.size())))])];
        f.children.push_back(p);
        childOf[static_cast<std::size_t>(p)].push_back(f.id);
      }
    }
    previousFamilies.clear();
    // Couples: even ids are men, odd ids women.
    auto marry = [&](int husband, int wife) {
      Family f{"@F" + std::to_string(families.size() + 1) + "@", husband, wife, {}};
      spouseOf[static_cast<std::size_t>(husband)].push_back(f.id);
      spouseOf[static_cast<std::size_t>(wife)].push_back(f.id);
      previousFamilies.push_back(static_cast<int>(families.size()));
      families.push_back(std::move(f));
    };
    for (int p = start; p + 1 < end; p += 2) {
      if (pick(10) != 0) marry(p, p + 1);
    }
    for (int p = start; p + 1 < end; p += 2) {
      const int other = start + 1 + 2 * pick((end - start) / 2);
      if (pick(5) == 0 && other < end && other != p + 1) marry(p, other);
    }
  }

  GedcomDocument::Fields fields;
  for (int i = 0; i < people; ++i) {
    const std::string id = personId(i);
    fields.individuals.insertOrAssign(
        id, GedcomIndividual(GedcomIndividual::Fields{
                .id = id,
                .givenName = "Given" + std::to_string(i % 97),
                .surname = "Surname" + std::to_string(i % 389),
                .sex = i % 2 == 0 ? "M" : "F",
                .birth = GedcomEvent(
                    GedcomEvent::Fields{.date = std::to_string(1 + i % 28) + " MAR " + std::to_string(birthYear(i))}),
                .death = GedcomEvent(GedcomEvent::Fields{.date = std::to_string(birthYear(i) + 40 + i % 41)}),
                .spouseFamilyIds = spouseOf[static_cast<std::size_t>(i)],
                .childFamilyIds = childOf[static_cast<std::size_t>(i)],
            }));
  }
  for (const Family& f : families) {
    std::vector<std::string> children;
    for (int c : f.children) children.push_back(personId(c));
    std::optional<std::string> husband = f.husband ? std::optional<std::string>(personId(*f.husband)) : std::nullopt;
    std::optional<std::string> wife = f.wife ? std::optional<std::string>(personId(*f.wife)) : std::nullopt;
    fields.families.insertOrAssign(
        f.id, GedcomFamily(GedcomFamily::Fields{
                  .id = f.id,
                  .husbandId = husband,
                  .wifeId = wife,
                  .childrenIds = std::move(children),
                  .marriage = GedcomEvent(
                      GedcomEvent::Fields{.date = std::to_string(birthYear(*f.husband) + 22 + f.children.size())})}));
  }
  return GedcomDocument(std::move(fields));
}

const GedcomDocument& tree() {
  static const GedcomDocument doc = denseTree(kPeople);
  return doc;
}

std::vector<std::pair<std::string, std::string>> randomPairs(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < kPairs; ++i) {
    pairs.emplace_back(personId(static_cast<int>(random() % kPeople)), personId(static_cast<int>(random() % kPeople)));
  }
  return pairs;
}

// Describes every pair; the counters give how many were named and the
// milliseconds spent on named pairs and on pairs further than 16 steps apart
// (whose searches run to the limit), in the last iteration.
void describeAll(benchmark::State& state, const GedcomDocument& doc,
                 const std::vector<std::pair<std::string, std::string>>& pairs) {
  int named = 0;
  double namedMs = 0;
  double unnamedMs = 0;
  for (const auto& [from, to] : pairs) {
    const auto start = std::chrono::steady_clock::now();
    auto term = RelationshipEngine::describe(doc, from, to);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    (term ? namedMs : unnamedMs) += ms;
    named += term.has_value();
    benchmark::DoNotOptimize(term);
  }
  state.counters["named"] = named;
  state.counters["namedMs"] = namedMs;
  state.counters["unnamedMs"] = unnamedMs;
}

void BM_DescribeRandomPairs(benchmark::State& state) {
  const GedcomDocument& doc = tree();
  const auto pairs = randomPairs(5);
  RelationshipEngine::describe(doc, pairs[0].first, pairs[0].second);  // builds the link index
  for (auto _ : state) describeAll(state, doc, pairs);
  state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_DescribeRandomPairs)->Unit(benchmark::kMillisecond);

// Each iteration asks about a new snapshot (one person replaced), so the
// first question builds the link index.
void BM_DescribeRandomPairsFreshSnapshot(benchmark::State& state) {
  const GedcomDocument& base = tree();
  const auto pairs = randomPairs(6);
  // Snapshots are released outside the timed part.
  std::vector<GedcomDocument> snapshots;
  for (auto _ : state) {
    state.PauseTiming();
    snapshots.push_back(base.withIndividual(base.individuals().at(personId(0))));
    state.ResumeTiming();
    describeAll(state, snapshots.back(), pairs);
  }
  RelationshipEngine::describe(base, pairs[0].first, pairs[0].second);
  snapshots.clear();
  state.SetItemsProcessed(state.iterations() * kPairs);
}
// A fixed count of iterations: every snapshot is kept until the end.
BENCHMARK(BM_DescribeRandomPairsFreshSnapshot)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first question about a new snapshot: a person and a parent (found by
// the direct search), or a random pair (mostly through the link index).
void BM_DescribeFirstQuestion(benchmark::State& state) {
  const GedcomDocument& base = tree();
  const std::string child = personId(kPeople - 1);
  const std::string parent = *base.families().at(base.individuals().at(child).childFamilyIds().at(0)).husbandId();
  const auto pairs = randomPairs(7);
  std::vector<GedcomDocument> snapshots;
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    snapshots.push_back(base.withIndividual(base.individuals().at(personId(0))));
    state.ResumeTiming();
    if (state.range(0) == 0) {
      benchmark::DoNotOptimize(RelationshipEngine::describe(snapshots.back(), child, parent));
    } else {
      benchmark::DoNotOptimize(RelationshipEngine::describe(snapshots.back(), pairs[i].first, pairs[i].second));
      ++i;
    }
  }
  RelationshipEngine::describe(base, child, parent);
  snapshots.clear();
}
// Argument 0: a parent; 1: random pairs. A fixed count of iterations: every
// snapshot is kept until the end.
BENCHMARK(BM_DescribeFirstQuestion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LifeTimeline(benchmark::State& state) {
  const GedcomDocument& doc = tree();
  std::mt19937 random(9);
  std::int64_t entries = 0;
  for (auto _ : state) {
    auto timeline = LifeTimeline::build(doc, personId(static_cast<int>(random() % kPeople)));
    entries += static_cast<std::int64_t>(timeline.entries.size());
    benchmark::DoNotOptimize(timeline);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["entries"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LifeTimeline)->Unit(benchmark::kMicrosecond);

}  // namespace
