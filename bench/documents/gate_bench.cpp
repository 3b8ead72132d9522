// The vocabulary gate on generated documents: the genealogy-like document and
// one written in the vocabulary itself (with carried pictures whose bytes
// recur). The documents are parsed once, outside the timed loop.
#include <benchmark/benchmark.h>

#include <map>

#include "support/generated_documents.h"
#include "pelvox/parser.h"
#include "gate/pvox_gate.h"

namespace {

const pelvox::ValuePtr& parsedBody(const std::string& text) {
  // Never destroyed: value trees are not released during static destruction.
  static auto* cache = new std::map<const std::string*, pelvox::ValuePtr>();
  auto it = cache->find(&text);
  if (it == cache->end()) it = cache->emplace(&text, pelvox::parse(text).body).first;
  return it->second;
}

void runGate(benchmark::State& state, const std::string& text) {
  const pelvox::ValuePtr& body = parsedBody(text);
  std::size_t violations = 0;
  for (auto _ : state) {
    PvoxGateResult result = PvoxGate::check(body);
    violations = result.violations().size();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["persons"] = static_cast<double>(state.range(0));
  state.counters["violations"] = static_cast<double>(violations);
}

void BM_GateCheckGenealogyLike(benchmark::State& state) {
  runGate(state, bench_support::genealogyText(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_GateCheckGenealogyLike)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_GateCheckVocabulary(benchmark::State& state) {
  runGate(state, bench_support::vocabularyText(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_GateCheckVocabulary)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- Loss check ------------------------------------------------------------

#include "base/numbers.h"
#include "documents/pvox_integrity.h"

namespace {

// The loss check between two separate parses of the same vocabulary document
// (nothing shared, so every entry and relation line is compared), and with a
// tenth of the persons removed from the "after" side's excuses list.
void BM_IntegrityLossesVocabulary(benchmark::State& state) {
  const std::string& text = bench_support::vocabularyText(static_cast<int>(state.range(0)));
  const pelvox::ValuePtr& before = parsedBody(text);
  static auto* afterCopies = new std::map<const std::string*, pelvox::ValuePtr>();
  auto found = afterCopies->find(&text);
  if (found == afterCopies->end()) found = afterCopies->emplace(&text, pelvox::parse(text).body).first;
  const pelvox::ValuePtr& after = found->second;
  std::unordered_set<std::string> removed;
  if (state.range(1) != 0) {
    for (std::int64_t i = 1; i <= state.range(0); i += 10) removed.insert(std::string("p").append(base::formatInt(i)));
  }
  std::size_t lost = 0;
  for (auto _ : state) {
    PvoxLossReport report = PvoxIntegrity::losses(before, after, removed);
    lost = report.entities().size() + report.relations().size();
    benchmark::DoNotOptimize(report);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["persons"] = static_cast<double>(state.range(0));
  state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_IntegrityLossesVocabulary)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
