// The sharing page's summary and a search keystroke over 50,000 generated
// people (half of them dead, a tenth living, the rest of unknown birth, each
// with a key in the genealogy document), with the audience public and one
// address named, so that the summary counts all three views. The first call
// of each is measured cold (run one benchmark alone for that).
#include <benchmark/benchmark.h>

#include <map>
#include <random>

#include "screens/server/share_tree_screen.h"
#include "support/cold_call.h"

namespace {

GedcomDocument sharingTree(int people) {
  std::mt19937 random(20240501);
  const char* surnames[] = {"Smith", "Brown", "Taylor", "Wood", "Jones", "Hughes", "Walker", "Wright"};
  GedcomDocument::Fields fields;
  fields.individuals.reserve(static_cast<std::size_t>(people));
  for (int i = 1; i <= people; ++i) {
    GedcomIndividual::Fields person;
    person.id = "@I" + std::to_string(i) + "@";
    person.givenName = "Given" + std::to_string(random() % 500);
    person.surname = surnames[random() % 8];
    if (i % 2 == 0) {
      person.birth = GedcomEvent(GedcomEvent::Fields{.date = std::to_string(1700 + random() % 200)});
      person.death = GedcomEvent(GedcomEvent::Fields{.date = "1920"});
    } else if (i % 10 == 1) {
      person.birth = GedcomEvent(GedcomEvent::Fields{.date = std::to_string(1950 + random() % 60)});
    }
    std::string id = person.id;
    fields.individuals.insertOrAssign(std::move(id), GedcomIndividual(std::move(person)));
  }
  return GedcomDocument(std::move(fields));
}

const GedcomDocument& treeOf(int people) {
  static std::map<int, GedcomDocument> trees;
  auto found = trees.find(people);
  if (found == trees.end()) found = trees.emplace(people, sharingTree(people)).first;
  return found->second;
}

std::optional<std::string> keyOf(const std::string& id) { return "k" + id; }

TreeSharing settings() {
  PersonVisibility::Overrides overrides;
  for (int i = 1; i <= 200; i += 7) overrides.insertOrAssign("k@I" + std::to_string(i) + "@", PersonAudience::onlyMe);
  return TreeSharing::unsaved("t1", "x").copyWith(
      {.audience = TreeAudience::public_,
       .people = std::vector<std::string>{"bob@example.org"},
       .visibility = PersonVisibility(PersonAudience::shared, PersonAudience::everyone, overrides)});
}

// The first call in the process is measured cold and reported on every run.
template <typename F>
void measure(benchmark::State& state, std::map<std::int64_t, bench_support::ColdCall>& colds, F&& run) {
  auto cold = colds.find(state.range(0));
  if (cold == colds.end()) cold = colds.emplace(state.range(0), bench_support::coldCall(run)).first;
  for (auto _ : state) benchmark::DoNotOptimize(run());
  cold->second.report(state);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SharingSummary(benchmark::State& state) {
  const GedcomDocument& tree = treeOf(static_cast<int>(state.range(0)));
  const TreeSharing sharing = settings();
  static std::map<std::int64_t, bench_support::ColdCall> colds;
  measure(state, colds, [&] { return share_tree::summaryLines(tree, sharing, keyOf, 2024).size(); });
}
BENCHMARK(BM_SharingSummary)->Arg(50000)->Unit(benchmark::kMillisecond);

// One keystroke: the results for the query typed so far, over the keyed
// people prepared once for the tree (a query that matches late, so the walk
// goes far).
void BM_SharingSearchKeystroke(benchmark::State& state) {
  const GedcomDocument& tree = treeOf(static_cast<int>(state.range(0)));
  static std::map<std::int64_t, std::vector<share_tree::KeyedPerson>> prepared;
  auto people = prepared.find(state.range(0));
  if (people == prepared.end()) people = prepared.emplace(state.range(0), share_tree::keyedPeople(tree, keyOf)).first;
  const PersonVisibility visibility = settings().visibility();
  static std::map<std::int64_t, bench_support::ColdCall> colds;
  measure(state, colds, [&] { return share_tree::searchResults(people->second, visibility, "n499 wri").size(); });
}
BENCHMARK(BM_SharingSearchKeystroke)->Arg(50000)->Unit(benchmark::kMillisecond);

// Preparing the keyed people, once per tree (the first search of a tree).
void BM_SharingKeyedPeople(benchmark::State& state) {
  const GedcomDocument& tree = treeOf(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(share_tree::keyedPeople(tree, keyOf).size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SharingKeyedPeople)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
