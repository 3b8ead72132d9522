// The whole-tree PNG at its cap: a chart of 6,000 x 6,000 units filled with
// cards on the layout's pitch (888 cards), drawn at 12,000 x 12,000 pixels
// (576 MB). An iteration paints the picture and encodes it as the export
// does, on this thread, with its turns to the event loop between bands;
// "paint_ms" and "encode_ms" split the last one (wall), "paint_cpu_ms" and
// "encode_cpu_ms" give this thread's CPU time for each.
//
// The whole-tree export of 50,000 relatives (one family, three children to a
// couple, each child married to someone from outside), as the export runs it:
// laid out, painted and encoded on a worker while this thread runs its event
// loop. A timer every millisecond measures how long this thread is held at
// most ("longest_hold_ms", the window's thread in the application); "total_ms"
// is the whole export to its bytes. The cold figures are the first iteration
// of a fresh process (run it alone with --benchmark_filter).
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "chart/full_tree_layout.h"
#include "screens/chart/full_tree_export.h"
#include "support/cold_call.h"
#include "chart/relatives_tree.h"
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

using bench_trees::groupsOfRelatives;

void BM_FullTreeExportRelatives(benchmark::State& state) {
  app_theme::loadFonts();
  static const GedcomDocument doc = groupsOfRelatives(1, static_cast<int>(state.range(0)));
  double longest = 0;
  double total = 0;
  double firstLongest = -1;
  double firstTotal = -1;
  family_tree_diagram::RenderedPng last;
  for (auto _ : state) {
    QElapsedTimer sinceTick;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
      sinceTick.restart();
    });
    longest = 0;
    const auto start = std::chrono::steady_clock::now();
    sinceTick.start();
    ticks.start();
    last = QCoro::waitFor(family_tree_diagram::renderFullTreePicture(doc));
    ticks.stop();
    longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
    total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (firstLongest < 0) {
      firstLongest = longest;
      firstTotal = total;
    }
  }
  state.counters["cold_longest_hold_ms"] = firstLongest;
  state.counters["cold_total_ms"] = firstTotal;
  state.counters["longest_hold_ms"] = longest;
  state.counters["total_ms"] = total;
  state.counters["width_px"] = last.plan.size.width();
  state.counters["height_px"] = last.plan.size.height();
  state.counters["whole_width_px"] = last.plan.whole.width();
  state.counters["whole_height_px"] = last.plan.whole.height();
  state.counters["people_shown"] = last.peopleShown;
  state.counters["png_bytes"] = static_cast<double>(last.bytes.size());
}
BENCHMARK(BM_FullTreeExportRelatives)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(3);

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
