// The steps of one background push after a one-person edit of a converted
// tree: writing the model into its genealogy document (as the push does, a
// document whose body shares what the edit left alone with the loaded one),
// parsing the text, the value digest of the body and the patch against the
// last pushed body. Run at 10,000 and 50,000 persons: write and parse should
// grow linearly; the diff should cost in proportion to the edit, and the patch
// should hold only the changed paths ("patch_bytes"). "same_patch" is 1 when
// the patch equals the one between the bodies read back from text, as the
// push made them before. The "iterations:1" runs, first in a fresh process,
// are the cold figures. `BM_SyncPushGrowth` sets the two sizes side by side.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "documents/pvox_genealogy_reader.h"
#include "documents/pvox_remote_document.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "support/generated_documents.h"
#include "tree_state/tree_edits.h"

namespace {

struct Edited {
  PvoxTree tree;
  GedcomDocument model;
  pelvox::ValuePtr base;  // the body as pushed before the edit
  std::string text;       // the written document after the edit
  pelvox::ValuePtr body;  // the body the push sends
  bool samePatch = false;
  // Bodies of further edits of the same person, each written afresh, as the
  // digests of successive pushes meet them.
  std::vector<pelvox::ValuePtr> laterBodies;
};

// The tree loaded and one person (the middle one) renamed and written.
Edited editedTree(int persons) {
  const std::string& text = bench_support::convertedText(persons);
  PvoxTree tree = PvoxGenealogyReader::load(text);
  const GedcomDocument& model = tree.gedcom();
  const std::string id = model.individuals().entryAt(model.individuals().size() / 2).first;
  GedcomDocument edited = *tree_edits::updateIndividual(model, id, {.givenName = "Edited", .surname = "Person"});
  pelvox::ValuePtr base = tree.document().body;
  pelvox::PelvoxDocument written = PvoxGenealogyReader::writeDocument(tree, edited, true);
  std::string writtenText = pelvox::formatDocument(written);
  const bool samePatch = pvox_remote_document::patchTextBetween(base, written.body) ==
                         pvox_remote_document::patchTextBetween(base, pelvox::parse(writtenText).body);
  std::vector<pelvox::ValuePtr> laterBodies;
  for (const char* given : {"Later", "Later still", "Last"}) {
    const GedcomDocument later = *tree_edits::updateIndividual(model, id, {.givenName = given, .surname = "Person"});
    laterBodies.push_back(PvoxGenealogyReader::writeDocument(tree, later, true).body);
  }
  return Edited{std::move(tree),  std::move(edited), std::move(base),
                std::move(writtenText), written.body, samePatch, std::move(laterBodies)};
}

const Edited& cached(int persons) {
  static std::map<int, Edited> trees;
  auto it = trees.find(persons);
  if (it == trees.end()) it = trees.emplace(persons, editedTree(persons)).first;
  return it->second;
}

void counters(benchmark::State& state, const Edited& e) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(e.text.size()));
  state.counters["persons"] = static_cast<double>(state.range(0));
  state.counters["patch_bytes"] =
      static_cast<double>(pvox_remote_document::patchTextBetween(e.base, e.body).size());
  state.counters["document_bytes"] = static_cast<double>(e.text.size());
  state.counters["same_patch"] = e.samePatch ? 1 : 0;
}

void BM_SyncPushWrite(benchmark::State& state) {
  const Edited& e = cached(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pelvox::PelvoxDocument document = PvoxGenealogyReader::writeDocument(e.tree, e.model, true);
    benchmark::DoNotOptimize(document);
  }
  counters(state, e);
}
BENCHMARK(BM_SyncPushWrite)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_SyncPushParse(benchmark::State& state) {
  const Edited& e = cached(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pelvox::PelvoxDocument document = pelvox::parse(e.text);
    benchmark::DoNotOptimize(document);
  }
  counters(state, e);
}
BENCHMARK(BM_SyncPushParse)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The growth of write and parse from 10,000 to 50,000 persons, the two sizes
// alternating in one process (which size goes first alternates too), so that
// a slow spell of the machine falls on both sides of a ratio alike. The
// "first_" ratios are those of each size's first timed run in the process.
void BM_SyncPushGrowth(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const Edited& small = cached(10000);
  const Edited& large = cached(50000);
  const auto timed = [](auto&& step) {
    const auto start = Clock::now();
    step();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  const auto write = [&timed](const Edited& e) {
    return timed([&e] {
      pelvox::PelvoxDocument document = PvoxGenealogyReader::writeDocument(e.tree, e.model, true);
      benchmark::DoNotOptimize(document);
    });
  };
  const auto parse = [&timed](const Edited& e) {
    return timed([&e] {
      pelvox::PelvoxDocument document = pelvox::parse(e.text);
      benchmark::DoNotOptimize(document);
    });
  };
  std::array<double, 4> sums{};   // write small, write large, parse small, parse large
  std::array<double, 4> first{};
  bool smallFirst = true;
  for (auto _ : state) {
    std::array<double, 4> t{};
    if (smallFirst) {
      t[0] = write(small), t[1] = write(large), t[2] = parse(small), t[3] = parse(large);
    } else {
      t[1] = write(large), t[0] = write(small), t[3] = parse(large), t[2] = parse(small);
    }
    if (first[0] == 0) first = t;
    for (std::size_t i = 0; i < t.size(); ++i) sums[i] += t[i];
    smallFirst = !smallFirst;
    state.SetIterationTime(t[0] + t[1] + t[2] + t[3]);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["write_10k_ms"] = sums[0] / n * 1e3;
  state.counters["write_50k_ms"] = sums[1] / n * 1e3;
  state.counters["parse_10k_ms"] = sums[2] / n * 1e3;
  state.counters["parse_50k_ms"] = sums[3] / n * 1e3;
  state.counters["write_growth"] = sums[1] / sums[0];
  state.counters["parse_growth"] = sums[3] / sums[2];
  state.counters["first_write_growth"] = first[1] / first[0];
  state.counters["first_parse_growth"] = first[3] / first[2];
}
BENCHMARK(BM_SyncPushGrowth)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SyncPushDigest(benchmark::State& state) {
  const Edited& e = cached(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string digest = pvox_remote_document::digestHex(e.body);
    benchmark::DoNotOptimize(digest);
  }
  counters(state, e);
}
BENCHMARK(BM_SyncPushDigest)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The digest as a push meets it: the body is new (another edit each time, so
// neither it nor its encoding is among the cache's last two) and the last
// large value digested was the body before the edit.
void BM_SyncPushDigestAfterEdit(benchmark::State& state) {
  const Edited& e = cached(static_cast<int>(state.range(0)));
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string before = pvox_remote_document::digestHex(e.base);
    benchmark::DoNotOptimize(before);
    const pelvox::ValuePtr& body = e.laterBodies[next++ % e.laterBodies.size()];
    state.ResumeTiming();
    std::string digest = pvox_remote_document::digestHex(body);
    benchmark::DoNotOptimize(digest);
  }
  counters(state, e);
}
BENCHMARK(BM_SyncPushDigestAfterEdit)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_SyncPushDiff(benchmark::State& state) {
  const Edited& e = cached(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string patch = pvox_remote_document::patchTextBetween(e.base, e.body);
    benchmark::DoNotOptimize(patch);
  }
  counters(state, e);
}
BENCHMARK(BM_SyncPushDiff)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncPushDiff)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
