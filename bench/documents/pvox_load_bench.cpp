// The genealogy document load on a generated converted document: the whole
// load (parse, projection onto the family tree, not-shown counts, source
// digest and the gate), and its parse and gate alone on the same text, so the
// projection's share can be read off as the difference. Run at 10,000 and
// 50,000 persons to see that the cost grows linearly.
#include <benchmark/benchmark.h>

#include <map>

#include "support/generated_documents.h"
#include "pelvox/parser.h"
#include "gate/pvox_gate.h"
#include "documents/pvox_genealogy_reader.h"

namespace {

void setCounters(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["persons"] = static_cast<double>(state.range(0));
}

void BM_PvoxLoadConverted(benchmark::State& state) {
  const std::string& text = bench_support::convertedText(static_cast<int>(state.range(0)));
  {
    // Untimed warm-up run; it also checks that the generated document is read as intended.
    const PvoxTree tree = PvoxGenealogyReader::load(text);
    if (tree.gedcom().individualCount() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("the generated document did not project every person");
      return;
    }
    state.counters["families"] = static_cast<double>(tree.gedcom().families().size());
    state.counters["violations"] = static_cast<double>(tree.report().gate().violations().size());
  }
  for (auto _ : state) {
    PvoxTree tree = PvoxGenealogyReader::load(text);
    benchmark::DoNotOptimize(tree);
  }
  setCounters(state, text);
}
BENCHMARK(BM_PvoxLoadConverted)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_PvoxLoadConvertedParseOnly(benchmark::State& state) {
  const std::string& text = bench_support::convertedText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pelvox::PelvoxDocument document = pelvox::parse(text);
    benchmark::DoNotOptimize(document);
  }
  setCounters(state, text);
}
BENCHMARK(BM_PvoxLoadConvertedParseOnly)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_PvoxLoadConvertedGateOnly(benchmark::State& state) {
  const std::string& text = bench_support::convertedText(static_cast<int>(state.range(0)));
  const pelvox::PelvoxDocument document = pelvox::parse(text);
  for (auto _ : state) {
    PvoxGateResult result = PvoxGate::check(document.body);
    benchmark::DoNotOptimize(result);
  }
  setCounters(state, text);
}
BENCHMARK(BM_PvoxLoadConvertedGateOnly)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
