// The whole-tree PNG at its cap: a chart of 6,000 x 6,000 units filled with
// cards on the layout's pitch (888 cards), drawn at 12,000 x 12,000 pixels
// (576 MB). An iteration paints the picture and encodes it as the export
// does, on this thread, with its turns to the event loop between bands;
// "paint_ms" and "encode_ms" split the last one (wall), "paint_cpu_ms" and
// "encode_cpu_ms" give this thread's CPU time for each.
#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "chart/full_tree_layout.h"
#include "screens/chart/full_tree_export.h"
#include "support/cold_call.h"
#include "theme/app_theme.h"

namespace {

GedcomDocument cardsOnAGrid(int columns, int rows, FamilyLayout::PointMap& nodePos) {
  GedcomDocument::Fields fields;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const std::string id = "@I" + std::to_string(r * columns + c + 1) + "@";
      fields.individuals.insertOrAssign(
          id, GedcomIndividual(GedcomIndividual::Fields{.id = id,
                                                        .givenName = "Wilhelmina Augusta",
                                                        .surname = "Vandermeulen",
                                                        .sex = (c % 2) ? "F" : "M",
                                                        .birth = GedcomEvent(GedcomEvent::Fields{.date = "1850"})}));
      nodePos.insertOrAssign(id, ChartPoint{48.0 + c * FamilyLayout::kColumnStep, 48.0 + r * FamilyLayout::kRowPitch});
    }
  }
  return GedcomDocument(std::move(fields));
}

void runPng(benchmark::State& state, const FamilyLayout& layout, const GedcomDocument& doc) {
  app_theme::loadFonts();
  const QSize size = family_tree_diagram::pngPixelSize(layout.width(), layout.height());
  double paintMs = 0;
  double encodeMs = 0;
  double paintCpuMs = 0;
  double encodeCpuMs = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double startCpu = bench_support::threadCpuMs();
    auto painted = start;
    double paintedCpu = startCpu;
    const QByteArray png = QCoro::waitFor(family_tree_diagram::renderLayoutPng(layout, doc, [&](double done) {
      if (done < 1) return;
      painted = std::chrono::steady_clock::now();
      paintedCpu = bench_support::threadCpuMs();
    }));
    const auto encoded = std::chrono::steady_clock::now();
    bytes = static_cast<std::size_t>(png.size());
    paintMs = std::chrono::duration<double, std::milli>(painted - start).count();
    encodeMs = std::chrono::duration<double, std::milli>(encoded - painted).count();
    paintCpuMs = paintedCpu - startCpu;
    encodeCpuMs = bench_support::threadCpuMs() - paintedCpu;
  }
  state.counters["width_px"] = size.width();
  state.counters["height_px"] = size.height();
  state.counters["png_bytes"] = static_cast<double>(bytes);
  state.counters["paint_ms"] = paintMs;
  state.counters["encode_ms"] = encodeMs;
  state.counters["paint_cpu_ms"] = paintCpuMs;
  state.counters["encode_cpu_ms"] = encodeCpuMs;
}

void BM_FullTreePngCappedGrid(benchmark::State& state) {
  FamilyLayout::PointMap nodePos;
  // 37 columns and 24 rows reach 6,000 units each way with the margins.
  const GedcomDocument doc = cardsOnAGrid(37, 24, nodePos);
  const FamilyLayout layout(doc, {}, {}, std::move(nodePos), {}, 6000, 6000);
  runPng(state, layout, doc);
}
BENCHMARK(BM_FullTreePngCappedGrid)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
