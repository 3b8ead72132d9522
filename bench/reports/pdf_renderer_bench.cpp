// The PDF renderer over generated text reports: entries with lists of
// children and fact tables, about ten entries a page.
#include <benchmark/benchmark.h>

#include "pdf_bench_support.h"
#include "reports/pdf_page_model.h"
#include "reports/pdf_renderer.h"
#include "reports/report_template.h"
#include "reports/rich_document.h"

namespace {

using namespace rich_document;

// Gives the same blocks for the same count, with no random input: every entry is a numbered
// paragraph, followed by a list when i is even and by a table when it is odd. With 1000 entries
// that makes 500 lists and 500 tables.
RichReport generatedReport(int entries) {
  std::vector<pelvox::ValuePtr> blocks;
  const auto text = [](std::string value) { return pelvox::mk<pelvox::UText>(std::move(value)); };
  for (int i = 0; i < entries; ++i) {
    const std::string n = std::to_string(i + 1);
    blocks.push_back(rdParagraph({rdRun(n + ". ", nullptr, std::string("entry")),
                                  rdRun("Person " + n + " was born on 2 May 1880 in Leeds, Yorkshire, England, and "
                                        "died on 4 June 1950 in York, where the family had lived for many years.")},
                                 "entry"));
    // Entry 1 (i = 0) gets the items "Child 0 of 1" to "Child 2 of 1"; entry 2 gets the first
    // table.
    if (i % 2 == 0) {
      std::vector<pelvox::ValuePtr> items;
      for (int c = 0; c < 3; ++c) {
        items.push_back(rdMap({{"block", rdSym("list-item")},
                               {"children", rdSeq({rdParagraph({rdRun("Child " + std::to_string(c) + " of " + n)},
                                                               "body")})}}));
      }
      blocks.push_back(rdList(std::move(items)));
    } else {
      // Both columns use the same cell shape; only the paragraph style tells a key from its value.
      const auto cell = [&](std::string value, const char* style) {
        return rdMap({{"block", rdSym("table-cell")},
                      {"children", rdSeq({rdParagraph({rdRun(std::move(value))}, style)})}});
      };
      blocks.push_back(rdTable({rdCaption({rdRun("Facts")}),
                                rdRow({cell("Born", "key-cell"), cell("2 May 1880, Leeds", "cell")}),
                                rdRow({cell("Died", "key-cell"), cell("4 June 1950, York", "cell")})},
                               {text("Facts")}));
    }
  }
  // A fixed date keeps the input equal from one run to the next.
  const auto body = ReportTemplate::byId("classic").document(CalendarDate{2025, 3, 5}, std::move(blocks),
                                                             ReportPageSize::a4, "s", "Generated report");
  // The cast is unchecked, so it relies on the template's document being a map at its root.
  return RichReport{"document/veldra-report-bench/v0", "report", "Generated report",
                    pelvox::static_pointer_cast<const pelvox::UMap>(body), {}};
}

// The report is built as an argument, before the timed loop starts, and lives until the call
// returns.
void BM_PdfRender(benchmark::State& state) {
  reports_bench::renderPdf(state, generatedReport(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_PdfRender)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Times layout alone, on the same reports as BM_PdfRender, so the two figures can be set side by
// side.
void BM_PdfLayout(benchmark::State& state) {
  const RichReport report = generatedReport(static_cast<int>(state.range(0)));
  double pages = 0;
  for (auto _ : state) {
    pages = static_cast<double>(report_renderers::layoutReport(report).pages.size());
  }
  // The report stays the same, so the last pass's page count stands for each pass: 100 pages over
  // 20 iterations in 2 seconds give 1000 pages/s.
  state.counters["pages/s"] = benchmark::Counter(pages * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PdfLayout)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
