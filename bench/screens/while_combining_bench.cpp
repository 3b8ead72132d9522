// Adopting a combined copy of a converted 50,000-person genealogy document
// under the "Combining the changes…" dialog: the re-load runs on a worker
// thread, so the window's event loop keeps turning. Reported: the longest gap
// between two turns of a 5 ms timer on the UI thread (max_stall_ms) while the
// adoption runs, and the adoption's time.
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <fstream>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/preferences.h"
#include "screens/merge_conflicts_screen.h"
#include "support/generated_documents.h"

namespace {

void BM_AdoptMergedCopyUnderDialog(benchmark::State& state) {
  QTemporaryDir tmp;
  JsonFilePreferences preferences(tmp.filePath(QStringLiteral("prefs.json")));
  GedcomProvider provider(GedcomProvider::Services{.preferences = &preferences});
  const std::string path = tmp.filePath(QStringLiteral("tree.pvox")).toStdString();
  std::ofstream(path, std::ios::binary) << bench_support::convertedText(static_cast<int>(state.range(0)));
  if (!QCoro::waitFor(provider.loadFromPath(path))) {
    state.SkipWithError("the document did not load");
    return;
  }
  QWidget window;
  window.resize(1200, 800);
  window.show();
  QApplication::processEvents();
  double worstStall = 0;
  for (auto _ : state) {
    const pelvox::ValuePtr body = provider.pvoxTree()->document().body;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    double stall = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      stall = std::max(stall, static_cast<double>(now - last));
      last = now;
    });
    ticks.start();
    bool done = false;
    [](QWidget* window, GedcomProvider& provider, pelvox::ValuePtr body, bool& done) -> QCoro::Task<void> {
      co_await merge_conflicts::whileCombining(window, provider.adoptMergedCopy(std::move(body)));
      done = true;
    }(&window, provider, body, done);
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    stall = std::max(stall, static_cast<double>(clock.elapsed() - last));
    worstStall = std::max(worstStall, stall);
  }
  state.counters["max_stall_ms"] = worstStall;
}
BENCHMARK(BM_AdoptMergedCopyUnderDialog)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
