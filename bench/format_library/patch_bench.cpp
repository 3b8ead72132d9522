// Diff, merge and equality on generated genealogy-like documents, where one
// or two persons changed and everything else is shared between the versions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/cold_call.h"
#include "support/generated_documents.h"
#include "pelvox/format.h"
#include "pelvox/merge.h"
#include "pelvox/parser.h"
#include "pelvox/patch.h"
#include "pelvox/path.h"
#include "pelvox/sha256.h"

namespace {

using namespace pelvox;

std::string personPath(int person, const std::string& key) {
  return "genealogy.persons.p" + std::to_string(person) + "." + key;
}

// The document body for a person count, parsed once per process.
const ValuePtr& documentBody(int persons) {
  static std::map<int, ValuePtr> cache;
  auto it = cache.find(persons);
  if (it == cache.end()) it = cache.emplace(persons, parse(bench_support::genealogyText(persons)).body).first;
  return it->second;
}

// The body with one person's note replaced (shares everything else).
ValuePtr withNote(const ValuePtr& body, int person, const std::string& note) {
  const std::string path = personPath(person, "note");
  return editValues(body, {PatchOperation("set", path, valueAt(body, path), mk<UText>(note))}).value;
}

void setCounters(benchmark::State& state, int persons) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * persons);
  state.counters["persons"] = persons;
}

// Diff after one edit of a late person: digests of both bodies, the walk, and
// the check that applies the patch.
void BM_DiffOneEdit(benchmark::State& state) {
  const int persons = static_cast<int>(state.range(0));
  const ValuePtr& from = documentBody(persons);
  const ValuePtr to = withNote(from, persons - 1, "Edited.");
  std::size_t operations = 0;
  for (auto _ : state) {
    auto patch = diffValues(from, to);
    operations = patch.operations().size();
    benchmark::DoNotOptimize(patch);
  }
  state.counters["operations"] = static_cast<double>(operations);
  setCounters(state, persons);
}
BENCHMARK(BM_DiffOneEdit)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The part of a diff that does not depend on the change: the value digest of
// one body (a diff takes two).
void BM_DigestOfBody(benchmark::State& state) {
  const int persons = static_cast<int>(state.range(0));
  const ValuePtr& body = documentBody(persons);
  // Alternate two bodies so the one-entry digest cache never answers a repeat.
  const ValuePtr other = withNote(body, persons - 1, "Other.");
  bool flip = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(valueDigest(flip ? body : other));
    flip = !flip;
  }
  setCounters(state, persons);
}
BENCHMARK(BM_DigestOfBody)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A merge of two disjoint edits (an early and a late person).
void BM_MergeDisjointEdits(benchmark::State& state) {
  const int persons = static_cast<int>(state.range(0));
  const ValuePtr& base = documentBody(persons);
  const ValuePtr ours = withNote(base, persons - 1, "Ours.");
  const ValuePtr theirs = withNote(base, 2, "Theirs.");
  for (auto _ : state) {
    auto result = mergeValues(base, ours, theirs);
    if (!result.conflicts().empty()) state.SkipWithError("unexpected conflict");
    benchmark::DoNotOptimize(result);
  }
  setCounters(state, persons);
}
BENCHMARK(BM_MergeDisjointEdits)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Equality of two trees that share all but one subtree, which is an equal
// copy (built apart, so only its content can show it equal).
void BM_EqualSharingAllButOne(benchmark::State& state) {
  const int persons = static_cast<int>(state.range(0));
  const ValuePtr& a = documentBody(persons);
  const std::string path = "genealogy.persons.p" + std::to_string(persons - 1);
  const ValuePtr original = valueAt(a, path);
  const ValuePtr copy = as<UMap>(parse("p " + formatValue(original)).body)->get("p");
  const ValuePtr placeholder = mk<UNull>();
  const ValuePtr b = editValues(a, {PatchOperation("set", path, original, placeholder),
                                    PatchOperation("set", path, placeholder, copy)})
                         .value;
  for (auto _ : state) {
    const bool equal = equalValues(a, b);
    if (!equal) state.SkipWithError("not equal");
    benchmark::DoNotOptimize(equal);
  }
  setCounters(state, persons);
}
BENCHMARK(BM_EqualSharingAllButOne)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Equality of two trees that differ in one person: the structure cannot show
// them equal, so the encodings decide.
void BM_EqualDifferingInOne(benchmark::State& state) {
  const int persons = static_cast<int>(state.range(0));
  const ValuePtr& a = documentBody(persons);
  const ValuePtr b = withNote(a, persons - 1, "Edited.");
  for (auto _ : state) {
    const bool equal = equalValues(a, b);
    if (equal) state.SkipWithError("equal");
    benchmark::DoNotOptimize(equal);
  }
  setCounters(state, persons);
}
BENCHMARK(BM_EqualDifferingInOne)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// One edit through `editValues` (two digests and the copied path).
void BM_EditOnePerson(benchmark::State& state) {
  const int persons = static_cast<int>(state.range(0));
  const ValuePtr& body = documentBody(persons);
  const std::string path = personPath(persons - 1, "note");
  const std::vector<PatchOperation> operations{PatchOperation("set", path, valueAt(body, path), mk<UText>("New."))};
  for (auto _ : state) benchmark::DoNotOptimize(editValues(body, operations));
  setCounters(state, persons);
}
BENCHMARK(BM_EditOnePerson)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

using namespace pelvox;

// An identified sequence of small person-like blocks, `@p<i> { … }`, as a
// document's relations or persons list is.
std::vector<ValuePtr> identifiedItems(int count) {
  std::vector<ValuePtr> items;
  items.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::vector<MapEntry> entries;
    entries.emplace_back("name", mk<UText>("Person " + std::to_string(i)));
    entries.emplace_back("born", mk<UInt>(1800 + i % 200));
    entries.emplace_back("kind", mk<USymbol>("parent"));
    items.push_back(mk<UAnnotated>(std::vector<Annotation>{IdentifierAnnotation(std::string("p").append(std::to_string(i)))},
                                   mk<UMap>(std::move(entries))));
  }
  return items;
}

enum class Reorder : std::int64_t { reversed, shuffled, oneEdit };

// The diff of an identified sequence against the same items reversed,
// shuffled (seeded), or in the same order with one item's block changed.
// Arg 0: the item count; arg 1: the reordering; arg 2: 1 for fresh values in
// every iteration (nothing encoded before: a cold diff), 0 to reuse them
// (their encodings are kept: warm). The counters "cold_ms", "cold_cpu_ms" and
// "cold_faults" give the first diff of the process, on values just made
// (run one benchmark alone for that figure).
void BM_DiffReorderedSequence(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto reorder = static_cast<Reorder>(state.range(1));
  const bool fresh = state.range(2) != 0;
  auto make = [&] {
    std::vector<ValuePtr> items = identifiedItems(count);
    std::vector<ValuePtr> target = items;
    switch (reorder) {
      case Reorder::reversed: std::reverse(target.begin(), target.end()); break;
      case Reorder::shuffled: std::shuffle(target.begin(), target.end(), std::mt19937(42)); break;
      case Reorder::oneEdit: {
        const std::size_t k = target.size() / 2;
        std::vector<MapEntry> entries{MapEntry("name", mk<UText>("Edited")), MapEntry("born", mk<UInt>(1)),
                                      MapEntry("kind", mk<USymbol>("parent"))};
        target[k] = mk<UAnnotated>(std::vector<Annotation>{IdentifierAnnotation(std::string("p").append(std::to_string(k)))},
                                   mk<UMap>(std::move(entries)));
        break;
      }
    }
    return std::pair<ValuePtr, ValuePtr>(mk<USeq>(std::move(items)), mk<USeq>(std::move(target)));
  };
  auto values = make();
  static std::map<std::vector<std::int64_t>, bench_support::ColdCall> cold;
  const std::vector<std::int64_t> args{state.range(0), state.range(1), state.range(2)};
  if (cold.find(args) == cold.end()) {
    cold.emplace(args, bench_support::coldCall([&] { return diffValues(values.first, values.second); }));
    if (fresh) values = make();
  }
  cold.at(args).report(state);
  std::size_t operations = 0;
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      values = make();
      state.ResumeTiming();
    }
    auto patch = diffValues(values.first, values.second);
    operations = patch.operations().size();
    benchmark::DoNotOptimize(patch);
  }
  state.counters["operations"] = static_cast<double>(operations);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_DiffReorderedSequence)
    ->ArgNames({"items", "order", "cold"})
    ->ArgsProduct({{5000, 50000}, {0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
