#pragma once
// The PDF renderer benchmarks' loop: renders a report once per iteration and
// reports its pages, its file size and PDF bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "reports/pdf_page_model.h"
#include "reports/pdf_renderer.h"

namespace reports_bench {

inline void renderPdf(benchmark::State& state, const RichReport& report) {
  const auto pages = static_cast<double>(report_renderers::layoutReport(report).pages.size());
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string pdf = PdfReportRenderer().render(report);
    bytes = pdf.size();
    benchmark::DoNotOptimize(pdf.data());
  }
  state.counters["pages"] = pages;
  state.counters["pages/s"] = benchmark::Counter(pages * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

}  // namespace reports_bench
