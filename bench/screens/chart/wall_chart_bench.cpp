// The drawn pedigree wall chart of five generations (31 people with names,
// dates and places): painted 640 px wide, as the reports pane's preview paints
// it, and saved as A2 and A1 PNG files. The first call of each is measured
// cold (run one benchmark alone for that). "CPU" is the calling thread's time:
// the preview's bands, painted on threads of their own, and Qt's own helper
// threads are left out (the preview's figures are wall time).
#include <benchmark/benchmark.h>

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <cmath>
#include <map>
#include <string>

#include "app/reports_run/graphic_canvas.h"
#include "app/reports_run/report_engine_runner.h"
#include "reports/graphic_svg.h"
#include "support/cold_call.h"
#include "screens/support/shown_window.h"

namespace {

// Person n of the full pedigree: its father is 2n, its mother 2n + 1, up to
// the fifth generation (n = 16..31 have no parents).
GedcomDocument fiveGenerationTree() {
  const char* surnames[] = {"Hall", "Stone", "Whitaker", "Ashdown", "Fairweather", "Llewellyn", "Marchbanks", "Oakes"};
  const char* places[] = {"Hebden Bridge, Yorkshire, England", "Ballarat, Victoria, Australia",
                          "Saint-Jean-de-Luz, Pyrénées-Atlantiques, France", "Providence, Rhode Island, USA"};
  const auto id = [](int n) { return "@I" + std::to_string(n) + "@"; };
  GedcomDocument::Fields fields;
  for (int n = 1; n <= 31; ++n) {
    GedcomIndividual::Fields person;
    person.id = id(n);
    const int generation = static_cast<int>(std::log2(n));
    person.givenName = n % 2 == 0 ? "William Frederick" : "Margaret Elizabeth";
    person.surname = surnames[(n / 2) % 8];
    person.sex = n == 1 ? "F" : n % 2 == 0 ? "M" : "F";
    const int born = 1960 - 28 * generation;
    person.birth = GedcomEvent(GedcomEvent::Fields{.date = std::to_string(n % 28 + 1) + " MAR " + std::to_string(born),
                                                   .place = places[n % 4]});
    if (n > 1) person.death = GedcomEvent(GedcomEvent::Fields{.date = std::to_string(born + 71)});
    if (n < 16) person.childFamilyIds = {"@F" + std::to_string(n) + "@"};
    if (n > 1) person.spouseFamilyIds = {"@F" + std::to_string(n / 2) + "@"};
    fields.individuals.insertOrAssign(id(n), GedcomIndividual(std::move(person)));
  }
  for (int n = 1; n < 16; ++n) {
    GedcomFamily::Fields family{.id = "@F" + std::to_string(n) + "@", .husbandId = id(2 * n), .wifeId = id(2 * n + 1)};
    family.childrenIds = {id(n)};
    std::string key = family.id;
    fields.families.insertOrAssign(std::move(key), GedcomFamily(std::move(family)));
  }
  return GedcomDocument(std::move(fields));
}

const RichReport& chartOn(const char* paper) {
  static std::map<std::string, RichReport> charts;
  auto found = charts.find(paper);
  if (found == charts.end()) {
    ReportOptions options;
    options.type = ReportType::wallChart;
    options.generations = 5;
    options.paperId = paper;
    found = charts.emplace(paper, ReportEngine::build(fiveGenerationTree(), "@I1@", options, std::nullopt, {})).first;
  }
  return found->second;
}

// The preview: the scene's view 640 px wide in a window, painted as the
// window paints it (in bands on several threads, then shown). As in the
// reports pane when a preview opens, the window has painted a text and the
// painting threads were set up a while before; the view is given the paint
// list read with its scene on a worker (outside the clock). The cold call is
// the view's first paint in a fresh process: the list's fonts handed to the
// painting threads as the list arrives, the view made and shown, and its
// paint started at once, waiting for them.
void BM_WallChartPainted640(benchmark::State& state) {
  const rd_reader::MapPtr scene = graphic_svg::sceneOf(chartOn("a2"));
  QWidget window;
  bench_support::showPainted(window, {680, 1000}, QStringLiteral("Ancestors of Ann Hall"));
  // The reports pane sets up the painting threads when it opens, a while
  // before any preview.
  graphic_canvas::warmPainters();
  QThread::msleep(300);
  graphic_canvas::PaintList list(scene);
  SceneView* view = nullptr;
  const auto firstPaint = [&] {
    list.preparePainters();
    view = new SceneView(scene, std::move(list), &window);
    view->setGeometry(20, 60, 640, view->heightForWidth(640));
    view->show();
    view->repaint();
    return view->paints();
  };
  static const bench_support::ColdCall cold = bench_support::coldCall(firstPaint);
  if (!view) view = new SceneView(scene, graphic_canvas::PaintList(scene), &window);
  view->setGeometry(20, 60, 640, view->heightForWidth(640));
  view->show();
  for (auto _ : state) view->repaint();
  if (view->paints() < 1) state.SkipWithError("the view did not paint");
  cold.report(state);
}
BENCHMARK(BM_WallChartPainted640)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same paint on the calling thread alone, in one piece (as a PNG file is
// painted): the work the bands share out.
void BM_WallChartPainted640OneThread(benchmark::State& state) {
  const rd_reader::MapPtr scene = graphic_svg::sceneOf(chartOn("a2"));
  static const graphic_canvas::PaintList list(scene);
  const QSizeF size = graphic_canvas::sceneSize(scene);
  const double scale = 640 / size.width();
  QImage picture(640, static_cast<int>(std::ceil(size.height() * scale)), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.scale(scale, scale);
    list.paint(painter, {});
  }
}
BENCHMARK(BM_WallChartPainted640OneThread)->Unit(benchmark::kMillisecond);

// Reading the scene into the paint list: once per scene, on a worker before a
// preview shows, and once for a PNG file.
void BM_WallChartPaintList(benchmark::State& state) {
  const rd_reader::MapPtr scene = graphic_svg::sceneOf(chartOn("a2"));
  static const bench_support::ColdCall cold =
      bench_support::coldCall([&] { return graphic_canvas::PaintList(scene).size(); });
  for (auto _ : state) benchmark::DoNotOptimize(graphic_canvas::PaintList(scene).size());
  cold.report(state);
}
BENCHMARK(BM_WallChartPaintList)->Unit(benchmark::kMillisecond);

std::string png(const char* paper) {
  return QCoro::waitFor(ReportEngine::render(chartOn(paper), ReportFormat::png));
}

// Argument 2: A2, 1: A1.
void BM_WallChartPng(benchmark::State& state) {
  const char* paper = state.range(0) == 2 ? "a2" : "a1";
  chartOn(paper);
  static std::map<std::int64_t, bench_support::ColdCall> colds;
  auto cold = colds.find(state.range(0));
  if (cold == colds.end()) cold = colds.emplace(state.range(0), bench_support::coldCall([&] { return png(paper); })).first;
  std::size_t bytes = 0;
  for (auto _ : state) bytes = png(paper).size();
  cold->second.report(state);
  state.counters["png_mb"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_WallChartPng)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
