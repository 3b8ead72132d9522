// The import review with 2,000 items: the window's time to show a loaded file
// (the state set, the page built and painted once) and to take one decision
// (the card's row and the tally updated, painted once). Items/s counts items
// of the file shown per second on load, decisions per second on deciding.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <string>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/preferences.h"
#include "models/uncertainty_file.h"
#include "screens/tree_tools/uncertainty_review_screen.h"
#include "screens/support/shown_window.h"

namespace {

class NoDialogs : public FileDialogs {
 public:
  QCoro::Task<std::optional<PickedFile>> pickFile(QString, QStringList) override { co_return std::nullopt; }
  QCoro::Task<std::optional<std::string>> saveFile(QString, QString, QStringList) override { co_return std::nullopt; }
};

// Items of the four listed types in turn, each with two candidates, a
// summary that wraps and evidence.
std::string reviewFile(int items) {
  static const char* kTypes[] = {"parentage", "marriage-family", "death-identity", "family-span"};
  std::string text = R"({"schema":"tarnic.uncertainties","counts":{"byType":{"parentage":)" +
                     std::to_string((items + 3) / 4) + R"(,"marriage-family":)" + std::to_string((items + 2) / 4) +
                     R"(,"death-identity":)" + std::to_string((items + 1) / 4) + R"(,"family-span":)" +
                     std::to_string(items / 4) + R"(}},"items":[)";
  for (int i = 0; i < items; ++i) {
    if (i) text += ',';
    const std::string n = std::to_string(i);
    text += R"({"type":")" + std::string(kTypes[i % 4]) + R"(","summary":"Is person )" + n +
            R"( the child of the couple married in the parish of Saint Mary in the year of the census?","score":0.)" +
            std::to_string(60 + i % 40) + R"(,"subject":{"id":"@I)" + n + R"(@"},"candidates":[{"id":"@I)" +
            std::to_string(i + 1) + R"(@","name":"John Smith","score":0.9},{"id":"@I)" + std::to_string(i + 2) +
            R"(@","name":"Tom Smith","score":0.4}],"evidence":["1881 census","Parish book"]})";
  }
  return text + "]}";
}

struct Review {
  QWidget window;
  QTemporaryDir tmp;
  JsonFilePreferences prefs{tmp.filePath(QStringLiteral("prefs.json"))};
  GedcomProvider trees{GedcomProvider::Services{.preferences = &prefs}};
  NoDialogs dialogs;
  UncertaintyReviewScreen* screen = new UncertaintyReviewScreen(trees, dialogs, &window);

  Review() {
    screen->resize(1000, 800);
    bench_support::showPainted(window, QSize(1000, 800), QStringLiteral("Review"));
    screen->resize(1000, 800);
  }
  void load(const std::string& bytes) {
    screen->state().startLoad();
    screen->state().finishLoad(PickedFile{"uncertainties.json", "/tmp/uncertainties.json", bytes});
    screen->rebuild();
    // The page's first frame: laid out and painted.
    QApplication::processEvents();
    window.repaint();
  }
};

void BM_ReviewLoad(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  Review r;
  const std::string bytes = reviewFile(items);
    for (auto _ : state) {
    r.load(bytes);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_ReviewLoad)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// Reading the file alone (decoding, parsing, the model): the part of a load
// that runs on a worker.
void BM_ReviewRead(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const std::string bytes = reviewFile(items);
  for (auto _ : state) benchmark::DoNotOptimize(uncertainty_file::read(bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ReviewRead)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ReviewDecide(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  Review r;
  r.load(reviewFile(items));
  std::size_t next = 0;
  for (auto _ : state) {
    // Reject and undo in turn, through the items shown first.
    const std::size_t item = (next / 2) % 8;
    r.screen->decide(item, next % 2 ? UncertaintyDecision::pending : UncertaintyDecision::rejected);
    ++next;
    QApplication::processEvents();
    r.window.repaint();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReviewDecide)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
