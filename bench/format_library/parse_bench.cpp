// Parse throughput on generated genealogy-like documents.
#include <benchmark/benchmark.h>

#include "support/generated_documents.h"
#include "pelvox/parser.h"

namespace {

void BM_Parse(benchmark::State& state) {
  const std::string& text = bench_support::genealogyText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto doc = pelvox::parse(text);
    benchmark::DoNotOptimize(doc);
    // Releasing the tree is not part of parsing.
    state.PauseTiming();
    doc.body.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["persons"] = static_cast<double>(state.range(0));
}
// A minimum time gives several runs at the largest size, so that first-touch page
// faults of the fresh heap do not dominate the figure.
BENCHMARK(BM_Parse)->Arg(1000)->Arg(10000)->Arg(50000)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace
