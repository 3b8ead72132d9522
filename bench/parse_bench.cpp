// Parse throughput on generated genealogy-like documents.
#include <benchmark/benchmark.h>

#include "generated_documents.h"
#include "pelvox/parser.h"

namespace {

void BM_Parse(benchmark::State& state) {
  const std::string& text = bench_support::genealogyText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The parsed document is destroyed at the end of each pass, inside the timed loop, so the
    // figure includes releasing the tree; building the text, done before the loop, is not counted.
    auto doc = pelvox::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["persons"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_Parse)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
