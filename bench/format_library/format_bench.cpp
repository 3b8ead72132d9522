// Canonical formatter throughput on generated genealogy-like documents, in
// bytes of text written per second. The document is parsed once, outside the
// timed loop.
#include <benchmark/benchmark.h>

#include "support/generated_documents.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"

namespace {

void BM_Format(benchmark::State& state) {
  const std::string& text = bench_support::genealogyText(static_cast<int>(state.range(0)));
  const pelvox::PelvoxDocument doc = pelvox::parse(text);
  std::size_t written = 0;
  for (auto _ : state) {
    std::string out = pelvox::formatDocument(doc);
    written = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(written));
  state.counters["persons"] = static_cast<double>(state.range(0));
  state.counters["output_bytes"] = static_cast<double>(written);
}
BENCHMARK(BM_Format)->Arg(1000)->Arg(10000)->Arg(50000)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace
