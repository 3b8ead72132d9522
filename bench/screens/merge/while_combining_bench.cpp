// Adopting a combined copy of a converted 50,000-person genealogy document
// under the "Combining the changes…" dialog: the re-load runs on a worker
// thread, so the window's event loop keeps turning. Reported: the longest gap
// between two turns of a 5 ms timer on the UI thread (max_stall_ms) while the
// adoption runs, the UI thread's own CPU time within that gap
// (max_stall_cpu_ms: what the UI thread did, the rest is time the system gave
// to other threads), the most CPU time the UI thread spent between two turns
// (max_turn_cpu_ms: its longest own work), and the adoption's time; the
// cold_ figures are those of the first adoption (the dialog made for the
// first time), the warm_ ones the worst of the later adoptions. The loop waits for events as
// the application's does, so that it does not spin against the worker.
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <fstream>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/preferences.h"
#include "screens/merge/merge_conflicts_screen.h"
#include "support/generated_documents.h"
#include "screens/support/shown_window.h"

namespace {

// The calling thread's CPU time in milliseconds.
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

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
  // A merge starts from a window that shows text: its fonts are loaded. The
  // window's first paint (its backing store made and filled) belongs to
  // opening the window, not to the adoption: it is done before the clock starts.
  bench_support::showPainted(window, {1200, 800}, QStringLiteral("Family tree"));
  double worstStall = 0;
  double worstStallCpu = 0;
  double worstTurnCpu = 0;
  // The first adoption (the dialog made for the first time) and the later ones.
  bool cold = true;
  double coldStall = 0;
  double coldTurnCpu = 0;
  double warmStall = 0;
  double warmTurnCpu = 0;
  for (auto _ : state) {
    double turnCpu = 0;
    const pelvox::ValuePtr body = provider.pvoxTree()->document().body;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    double lastCpu = threadCpuMs();
    double stall = 0;
    double stallCpu = 0;
    const auto tick = [&] {
      const qint64 now = clock.elapsed();
      const double cpu = threadCpuMs();
      turnCpu = std::max(turnCpu, cpu - lastCpu);
      if (static_cast<double>(now - last) > stall) {
        stall = static_cast<double>(now - last);
        stallCpu = cpu - lastCpu;
      }
      last = now;
      lastCpu = cpu;
    };
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, tick);
    ticks.start();
    bool done = false;
    // The combination is made against the open tree as it stands, so it is adopted.
    [](QWidget* window, GedcomProvider& provider, pelvox::ValuePtr body, bool& done) -> QCoro::Task<void> {
      GedcomDocument compared = *provider.document();
      co_await merge_conflicts::whileCombining(
          window, [](GedcomProvider& trees, pelvox::ValuePtr combined, GedcomDocument tree) -> QCoro::Task<void> {
            co_await trees.adoptMergedCopy(std::move(combined), std::move(tree));
          }(provider, std::move(body), std::move(compared)));
      done = true;
    }(&window, provider, body, done);
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    tick();
    if (stall > worstStall) {
      worstStall = stall;
      worstStallCpu = stallCpu;
    }
    worstTurnCpu = std::max(worstTurnCpu, turnCpu);
    if (cold) {
      coldStall = stall;
      coldTurnCpu = turnCpu;
      cold = false;
    } else {
      warmStall = std::max(warmStall, stall);
      warmTurnCpu = std::max(warmTurnCpu, turnCpu);
    }
  }
  state.counters["max_stall_ms"] = worstStall;
  state.counters["max_stall_cpu_ms"] = worstStallCpu;
  state.counters["max_turn_cpu_ms"] = worstTurnCpu;
  state.counters["cold_stall_ms"] = coldStall;
  state.counters["cold_turn_cpu_ms"] = coldTurnCpu;
  state.counters["warm_stall_ms"] = warmStall;
  state.counters["warm_turn_cpu_ms"] = warmTurnCpu;
}
BENCHMARK(BM_AdoptMergedCopyUnderDialog)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
