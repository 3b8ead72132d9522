// Tree tools on generated trees: merge matching of two 20,000-person trees
// (names in ASCII, and the same trees with names in several scripts), and
// clipping selection, clipping and group counting on 100,000 people, with the
// document's link index they share.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/cold_call.h"
#include "tools/tree_clipping.h"
#include "tools/tree_merge_service.h"

namespace {

constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr const char* kPlaces[] = {"leeds, yorkshire", "Bath,  Somerset", "cork , ireland", "Perth, Scotland",
                                   "London, Middlesex, England"};

// Name pools of equal sizes, so that the two kinds of trees differ only in
// their names.
std::vector<std::string> asciiGiven() {
  return {"John",  "Mary",   "William", "Elizabeth", "Thomas", "Anne",   "James", "Sarah",   "Robert", "Margaret",
          "Henry", "Jane",   "George",  "Alice",     "Edward", "Ellen",  "Peter", "Agnes",   "Hugh",   "Joan",
          "Simon", "Isabel", "Walter",  "Emma",      "Ralph",  "Cecily", "Roger", "Matilda", "Adam",   "Juliana"};
}
std::vector<std::string> asciiSurnames() {
  return {"Smith", "Taylor", "Brown",  "Wilson",  "Evans",  "Walker",  "Wright", "Green",  "Hall",   "Wood",
          "Clarke", "Hughes", "Turner", "Hill",    "Cooper", "Ward",    "Baker",  "Harris", "Lewis",  "Young",
          "King",   "Lee",    "Allen",  "Carter",  "Mills",  "Fisher",  "Mason",  "Cole",   "Webb",   "Shaw"};
}
std::vector<std::string> scriptGiven() {
  return {"Jürgen", "José",   "Łukasz", "Ægir",  "Zoë",   "Иван",   "Анна",    "Мария", "Пётр",   "Ольга",
          "Γιώργος", "Ελένη", "Νίκος",  "דוד",    "שרה",   "محمد",   "فاطمة",   "太郎",   "花子",    "伟",
          "明",     "Nguyễn", "Søren",  "Ørjan", "Ðorđe", "Şükrü", "Čestmír", "Ľudo",  "Ŕehor",  "Ȟana"};
}
std::vector<std::string> scriptSurnames() {
  return {"Müller",  "García",    "Wójcik",  "Østergaard", "Brontë", "Петров", "Смирнова", "Шевченко",
          "Кузнецов", "Попова",   "Νίκου",   "Παπαδόπουλος", "Γεωργίου", "כהן",    "לוי",      "حسن",
          "علي",     "山田",       "佐藤",     "王",          "李",     "Văn",    "Jørgensen", "Åberg",
          "Đurić",   "Öztürk",    "Dvořák",  "Šťastný",    "Łęcki",  "Ƶaba"};
}

// A tree of `count` people in families of four: a couple and two children
// who stay single; the husband of family f (from the second on) is a child of
// family f / 2, so the families form one branching lineage. Every person has
// a birth, some a death; `seed` picks names, dates and places.
GedcomDocument generateTree(int count, const std::vector<std::string>& given, const std::vector<std::string>& surnames,
                            std::string_view idPrefix, std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto personId = [&](int n) { return "@" + std::string(idPrefix) + std::to_string(n) + "@"; };
  const auto familyId = [](int f) { return "@F" + std::to_string(f) + "@"; };
  const int families = count / 4;
  GedcomDocument::Fields fields;
  fields.individuals.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    GedcomIndividual::Fields person;
    person.id = personId(i);
    person.givenName = given[pick(given.size())];
    person.surname = surnames[pick(surnames.size())];
    person.sex = i % 2 ? "M" : "F";
    person.birth = GedcomEvent(GedcomEvent::Fields{
        .date = std::to_string(1 + pick(28)) + " " + kMonths[pick(12)] + " " + std::to_string(1700 + pick(300)),
        .place = std::string(kPlaces[pick(5)])});
    if (i % 3 == 0) person.death = GedcomEvent(GedcomEvent::Fields{.date = std::to_string(1750 + pick(270))});
    const int family = (i - 1) / 4 + 1;
    const int role = (i - 1) % 4;
    if (family <= families) {
      if (role < 2) person.spouseFamilyIds.push_back(familyId(family));
      if (role == 0 && family > 1) person.childFamilyIds.push_back(familyId(family / 2));
      if (role >= 2) person.childFamilyIds.push_back(familyId(family));
    }
    std::string id = person.id;
    fields.individuals.insertOrAssign(std::move(id), GedcomIndividual(std::move(person)));
  }
  for (int f = 1; f <= families; ++f) {
    const int first = (f - 1) * 4 + 1;
    GedcomFamily::Fields family{.id = familyId(f), .husbandId = personId(first), .wifeId = personId(first + 1)};
    family.childrenIds = {personId(first + 2), personId(first + 3)};
    for (const int child : {2 * f, 2 * f + 1}) {
      if (child <= families) family.childrenIds.push_back(personId((child - 1) * 4 + 1));
    }
    std::string id = family.id;
    fields.families.insertOrAssign(std::move(id), GedcomFamily(std::move(family)));
  }
  fields.nextIndiNum = count + 1;
  fields.nextFamNum = families + 1;
  return GedcomDocument(std::move(fields));
}

// The incoming tree: the open tree's people under other ids, one in ten with
// the birth date written as numbers, one in twenty with another birth place,
// one in ten replaced by someone new.
GedcomDocument incomingCopy(const GedcomDocument& open, const std::vector<std::string>& given,
                            const std::vector<std::string>& surnames) {
  std::mt19937 random(99);
  GedcomDocument::Fields fields;
  int n = 0;
  for (const auto& [id, person] : open.individuals()) {
    ++n;
    GedcomIndividual::Fields copy = person.fields();
    copy.id = "@N" + std::to_string(n) + "@";
    copy.spouseFamilyIds.clear();
    copy.childFamilyIds.clear();
    if (n % 10 == 3) {
      copy.givenName = given[random() % given.size()] + "x";
    } else if (n % 10 == 1 && copy.birth) {
      // "12 MAR 1850" as "12/3/1850".
      const std::string date = *copy.birth->date();
      const std::size_t first = date.find(' ');
      const std::size_t second = date.find(' ', first + 1);
      const std::string month = date.substr(first + 1, second - first - 1);
      int number = 1;
      for (int m = 0; m < 12; ++m) {
        if (month == kMonths[m]) number = m + 1;
      }
      copy.birth = copy.birth->copyWith(date.substr(0, first) + "/" + std::to_string(number) + "/" + date.substr(second + 1));
    } else if (n % 20 == 7 && copy.birth) {
      GedcomEvent::Fields birth = copy.birth->fields();
      birth.place = "Somewhere Else";
      copy.birth = GedcomEvent(std::move(birth));
    }
    (void)surnames;
    std::string copyId = copy.id;
    fields.individuals.insertOrAssign(std::move(copyId), GedcomIndividual(std::move(copy)));
  }
  return GedcomDocument(std::move(fields));
}

void compareTrees(benchmark::State& state, const std::vector<std::string>& given,
                  const std::vector<std::string>& surnames) {
  const int people = static_cast<int>(state.range(0));
  const GedcomDocument open = generateTree(people, given, surnames, "I", 7);
  const GedcomDocument incoming = incomingCopy(open, given, surnames);
  std::int64_t matched = 0;
  for (auto _ : state) {
    const TreeMergePlan plan = TreeMergeService::compare(open, incoming);
    matched = static_cast<std::int64_t>(plan.matchedIds.size());
    benchmark::DoNotOptimize(plan);
  }
  state.counters["matched"] = static_cast<double>(matched);
  state.SetItemsProcessed(state.iterations() * people * 2);
}

void BM_TreeMergeCompareAscii(benchmark::State& state) { compareTrees(state, asciiGiven(), asciiSurnames()); }
void BM_TreeMergeCompareScripts(benchmark::State& state) { compareTrees(state, scriptGiven(), scriptSurnames()); }
BENCHMARK(BM_TreeMergeCompareAscii)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeMergeCompareScripts)->Arg(20000)->Unit(benchmark::kMillisecond);

// Every base name with every ending: 900 given names and 900 surnames, so
// that the names' folding is paid some thousand times per comparison.
std::vector<std::string> combined(const std::vector<std::string>& bases, const std::vector<std::string>& endings) {
  std::vector<std::string> names;
  for (const auto& base : bases) {
    for (const auto& ending : endings) names.push_back(base + ending);
  }
  return names;
}
const std::vector<std::string> kAsciiEndings = {"", "a", "e", "o", "in", "el", "an", "on", "er", "et",
                                                "ie", "y", "is", "us", "ot", "ard", "ey", "ia", "il", "ow",
                                                "ner", "son", "ton", "ley", "by", "ham", "ford", "well", "more", "ing"};
const std::vector<std::string> kScriptEndings = {"", "ко", "ов", "ич", "ос", "ης", "ה", "ון", "ي", "ان",
                                                 "子", "郎", "明", "华", "ë", "ø", "ß", "ő", "ñ", "ç",
                                                 "ий", "ая", "ού", "ια", "ית", "ية", "之", "美", "ć", "ž"};
void BM_TreeMergeCompareAsciiManyNames(benchmark::State& state) {
  compareTrees(state, combined(asciiGiven(), kAsciiEndings), combined(asciiSurnames(), kAsciiEndings));
}
void BM_TreeMergeCompareScriptsManyNames(benchmark::State& state) {
  compareTrees(state, combined(scriptGiven(), kScriptEndings), combined(scriptSurnames(), kScriptEndings));
}
BENCHMARK(BM_TreeMergeCompareAsciiManyNames)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeMergeCompareScriptsManyNames)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_TreeMergeApply(benchmark::State& state) {
  const int people = static_cast<int>(state.range(0));
  const GedcomDocument open = generateTree(people, asciiGiven(), asciiSurnames(), "I", 7);
  const GedcomDocument incoming = generateTree(people, asciiGiven(), asciiSurnames(), "N", 8);
  const TreeMergePlan plan = TreeMergeService::compare(open, incoming);
  for (auto _ : state) {
    GedcomDocument merged = TreeMergeService::apply(plan, {}, {}, {}, {}, [] { return CalendarDate{2026, 1, 1}; });
    benchmark::DoNotOptimize(merged);
  }
  state.SetItemsProcessed(state.iterations() * people * 2);
}
BENCHMARK(BM_TreeMergeApply)->Arg(20000)->Unit(benchmark::kMillisecond);

const GedcomDocument& largeTree() {
  static const GedcomDocument tree = generateTree(100000, asciiGiven(), asciiSurnames(), "I", 11);
  return tree;
}

// The first walk over a document builds its link index: measured on its own
// ("links_cold_…"), before the cold call of the walk itself ("cold_…"); the
// first call of a freshly loaded document costs both.
void reportColdLinks(benchmark::State& state, const GedcomDocument& tree) {
  static const bench_support::ColdCall cold = bench_support::coldCall([&] { return &tree.links(); });
  state.counters["links_cold_ms"] = cold.wallMs;
  state.counters["links_cold_cpu_ms"] = cold.cpuMs;
  state.counters["links_cold_faults"] = cold.pageFaults;
}

void BM_TreeClippingResolve(benchmark::State& state) {
  const GedcomDocument& tree = largeTree();
  // The husband of the second family: all ancestors, all descendants (half
  // the tree), brothers and sisters and partners.
  const ClippingRule rule(PersonIdSet{"@I5@"}, -1, -1, true, true);
  reportColdLinks(state, tree);
  static const bench_support::ColdCall cold = bench_support::coldCall([&] { return TreeClipping::resolve(tree, rule); });
  cold.report(state);
  std::size_t reached = 0;
  for (auto _ : state) {
    const PersonIdSet selected = TreeClipping::resolve(tree, rule);
    reached = selected.size();
    benchmark::DoNotOptimize(selected);
  }
  state.counters["reached"] = static_cast<double>(reached);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tree.individuals().size()));
}
BENCHMARK(BM_TreeClippingResolve)->Unit(benchmark::kMillisecond);

void BM_TreeClippingClip(benchmark::State& state) {
  const GedcomDocument& tree = largeTree();
  // Every other couple and their children: many families lose members.
  PersonIdSet selected;
  int n = 0;
  for (const auto& [id, person] : tree.individuals()) {
    if ((n++ / 4) % 2 == 0) selected.insert(id);
  }
  reportColdLinks(state, tree);
  static const bench_support::ColdCall cold = bench_support::coldCall([&] { return TreeClipping::clip(tree, selected); });
  cold.report(state);
  for (auto _ : state) {
    const ClippingResult result = TreeClipping::clip(tree, selected);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tree.individuals().size()));
}
BENCHMARK(BM_TreeClippingClip)->Unit(benchmark::kMillisecond);

void BM_TreeClippingComponentCount(benchmark::State& state) {
  const GedcomDocument& tree = largeTree();
  reportColdLinks(state, tree);
  static const bench_support::ColdCall cold = bench_support::coldCall([&] { return TreeClipping::componentCount(tree); });
  cold.report(state);
  std::size_t groups = 0;
  for (auto _ : state) {
    groups = TreeClipping::componentCount(tree);
    benchmark::DoNotOptimize(groups);
  }
  state.counters["groups"] = static_cast<double>(groups);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tree.individuals().size()));
}
BENCHMARK(BM_TreeClippingComponentCount)->Unit(benchmark::kMillisecond);

// The link index the walks above read, built once per document: the first
// walk over a document just edited pays this on top of its own time.
void BM_TreeLinksBuild(benchmark::State& state) {
  const GedcomDocument& tree = largeTree();
  for (auto _ : state) {
    const GedcomLinks links(tree.individuals(), tree.families());
    benchmark::DoNotOptimize(links);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tree.individuals().size()));
}
BENCHMARK(BM_TreeLinksBuild)->Unit(benchmark::kMillisecond);

}  // namespace
