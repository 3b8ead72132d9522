// The All People and All Families lists on a generated tree: the filter and
// sort as a fresh build after a change of the tree computes them (cold: the
// sorted people and their lower-cased texts made anew), as a keystroke
// computes them (warm: the index kept for the same tree), and the pane's
// whole refresh (the list's model reset with the result). Compare 20,000
// with 100,000 people for linearity.
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <random>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/preferences.h"
#include "screens/workspace/all_people_view.h"
#include "tree_state/workspace_lists.h"

namespace {

// Couples with two children each; every person named, sexed, born in a place.
GedcomDocument generatedTree(int people) {
  std::mt19937 random(11);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };
  static const char* const kGiven[] = {"John", "Mary", "William", "Anne", "Thomas", "Jane", "\u00c9mile", "Sarah"};
  static const char* const kSurnames[] = {"Smith", "Lee", "Brown", "Taylor", "Walker", "Wright", "M\u00fcller", "Wood"};
  static const char* const kPlaces[] = {"Leeds", "York", "Ashby", "Paris", "Bremen", "Dublin"};
  GedcomDocument::Fields fields;
  for (int i = 1; i <= people; ++i) {
    const std::string id = "@I" + std::to_string(i) + "@";
    GedcomEvent birth(GedcomEvent::Fields{
        .date = std::to_string(1 + pick(28)) + " MAR " + std::to_string(1700 + pick(320)),
        .place = std::string(kPlaces[pick(6)])});
    fields.individuals.insertOrAssign(
        id, GedcomIndividual(GedcomIndividual::Fields{.id = id,
                                                      .givenName = kGiven[pick(8)],
                                                      .surname = kSurnames[pick(8)],
                                                      .sex = std::string(i % 2 ? "M" : "F"),
                                                      .birth = pick(10) ? std::optional(birth) : std::nullopt}));
  }
  for (int f = 1; f * 4 <= people; ++f) {
    const std::string id = "@F" + std::to_string(f) + "@";
    fields.families.insertOrAssign(
        id, GedcomFamily(GedcomFamily::Fields{.id = id,
                                              .husbandId = "@I" + std::to_string(f * 4 - 3) + "@",
                                              .wifeId = "@I" + std::to_string(f * 4 - 2) + "@",
                                              .childrenIds = {"@I" + std::to_string(f * 4 - 1) + "@"}}));
  }
  return GedcomDocument(std::move(fields));
}

const GedcomDocument& tree(int people) {
  static std::map<int, GedcomDocument> trees;
  auto it = trees.find(people);
  if (it == trees.end()) it = trees.emplace(people, generatedTree(people)).first;
  return it->second;
}

void count(benchmark::State& state, std::size_t shown) {
  state.counters["shown"] = static_cast<double>(shown);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A query that keeps about a third: years with 18 and names with "an".
void BM_AllPeopleFilterSortCold(benchmark::State& state) {
  const GedcomDocument& t = tree(static_cast<int>(state.range(0)));
  std::size_t shown = 0;
  for (auto _ : state) {
    workspace_lists::PeopleList list = workspace_lists::allPeople(t, "18", workspace_lists::PeopleSort::birth);
    shown = list.shown.size();
    benchmark::DoNotOptimize(list);
  }
  count(state, shown);
}

void BM_AllPeopleNameOrderCold(benchmark::State& state) {
  const GedcomDocument& t = tree(static_cast<int>(state.range(0)));
  std::size_t shown = 0;
  for (auto _ : state) {
    workspace_lists::PeopleList list = workspace_lists::allPeople(t, "", workspace_lists::PeopleSort::name);
    shown = list.shown.size();
    benchmark::DoNotOptimize(list);
  }
  count(state, shown);
}

void BM_AllPeopleKeystrokeWarm(benchmark::State& state) {
  const GedcomDocument& t = tree(static_cast<int>(state.range(0)));
  workspace_lists::ListSearch search;
  search.people(t, "1", workspace_lists::PeopleSort::name);
  std::size_t shown = 0;
  for (auto _ : state) {
    workspace_lists::PeopleList list = search.people(t, "18", workspace_lists::PeopleSort::birth);
    shown = list.shown.size();
    benchmark::DoNotOptimize(list);
  }
  count(state, shown);
}

void BM_AllFamiliesFilterSortCold(benchmark::State& state) {
  const GedcomDocument& t = tree(static_cast<int>(state.range(0)));
  std::size_t shown = 0;
  for (auto _ : state) {
    workspace_lists::FamilyList list = workspace_lists::allFamilies(t, "an");
    shown = list.shown.size();
    benchmark::DoNotOptimize(list);
  }
  count(state, shown);
}

// The open-tree state over the generated tree, written as GEDCOM and opened.
struct OpenTree {
  QTemporaryDir tmp;
  JsonFilePreferences preferences{tmp.filePath(QStringLiteral("prefs.json"))};
  GedcomProvider provider{GedcomProvider::Services{.preferences = &preferences}};

  explicit OpenTree(int people) {
    const GedcomDocument& t = tree(people);
    std::string text = "0 HEAD\n1 CHAR UTF-8\n";
    for (const auto& [id, p] : t.individuals()) {
      text += "0 " + id + " INDI\n1 NAME " + p.givenName() + " /" + p.surname() + "/\n1 SEX " + *p.sex() + "\n";
      if (p.birth()) text += "1 BIRT\n2 DATE " + *p.birth()->date() + "\n2 PLAC " + *p.birth()->place() + "\n";
    }
    text += "0 TRLR\n";
    const std::string path = tmp.filePath(QStringLiteral("tree.ged")).toStdString();
    std::ofstream(path, std::ios::binary) << text;
    QCoro::waitFor(provider.loadFromPath(path));
  }
};

void BM_AllPeopleViewKeystroke(benchmark::State& state) {
  OpenTree open(static_cast<int>(state.range(0)));
  AllPeopleView view(open.provider);
  view.resize(600, 800);
  view.setSort(workspace_lists::PeopleSort::birth);
  bool flip = false;
  for (auto _ : state) {
    // Each text change is one refresh; two texts alternate so each is a change.
    view.searchField()->setText(flip ? QStringLiteral("18") : QStringLiteral("17"));
    flip = !flip;
  }
  state.counters["shown"] = view.model()->rowCount();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_AllPeopleFilterSortCold)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllPeopleNameOrderCold)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllPeopleKeystrokeWarm)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllFamiliesFilterSortCold)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllPeopleViewKeystroke)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
