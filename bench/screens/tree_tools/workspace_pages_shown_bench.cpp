// The workspace pages as the user meets them, shown offscreen so that layout
// and painting count: the issues page opened on 1,000 numeric dates (cold:
// the first page of the process) and rebuilt after a fix, and a keystroke in
// the clipping page's member search over 10,000 people with everyone shown
// (the filter, the list's model and its layout and paint).
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <random>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/preferences.h"
#include "screens/tree_tools/issues_screen.h"
#include "screens/tree_tools/tree_clipping_screen.h"
#include "support/cold_call.h"

namespace {

// A provider with a tree read from GEDCOM text in a temporary folder.
struct OpenTree {
  QTemporaryDir tmp;
  JsonFilePreferences prefs{tmp.filePath(QStringLiteral("prefs.json"))};
  GedcomProvider trees{GedcomProvider::Services{.preferences = &prefs}};

  explicit OpenTree(const std::string& text) {
    const std::string path = tmp.filePath(QStringLiteral("tree.ged")).toStdString();
    std::ofstream(path, std::ios::binary) << text;
    QCoro::waitFor(trees.loadFromPath(path));
  }
};

// `people` people with a numeric birth date each.
std::string numericDates(int people) {
  std::string text = "0 HEAD\n1 CHAR UTF-8\n";
  for (int i = 1; i <= people; ++i) {
    text += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME P" + std::to_string(i) + " /Smith/\n1 BIRT\n2 DATE " +
            std::to_string(13 + i % 15) + "/" + std::to_string(1 + i % 12) + "/1877\n";
  }
  return text + "0 TRLR\n";
}

// Couples with one child each; every person named.
std::string couples(int people) {
  std::mt19937 random(5);
  static const char* const kGiven[] = {"John", "Mary", "William", "Anne", "Thomas", "Jane", "\u00c9mile", "Sarah"};
  static const char* const kSurnames[] = {"Smith", "Lee", "Brown", "Taylor", "Walker", "Wright", "M\u00fcller", "Wood"};
  std::string text = "0 HEAD\n1 CHAR UTF-8\n";
  for (int i = 1; i <= people; ++i) {
    text += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME " + kGiven[random() % 8] + " /" + kSurnames[random() % 8] +
            "/\n";
  }
  for (int f = 1; f * 3 <= people; ++f) {
    text += "0 @F" + std::to_string(f) + "@ FAM\n1 HUSB @I" + std::to_string(f * 3 - 2) + "@\n1 WIFE @I" +
            std::to_string(f * 3 - 1) + "@\n1 CHIL @I" + std::to_string(f * 3) + "@\n";
  }
  return text + "0 TRLR\n";
}

void settle() {
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

void BM_IssuesPageShown(benchmark::State& state) {
  OpenTree open(numericDates(static_cast<int>(state.range(0))));
  static std::map<std::int64_t, bench_support::ColdCall> colds;
  auto cold = colds.find(state.range(0));
  if (cold == colds.end()) {
    cold = colds
               .emplace(state.range(0), bench_support::coldCall([&] {
                          auto screen = std::make_unique<IssuesScreen>(open.trees);
                          screen->resize(1000, 800);
                          screen->show();
                          // The numeric dates open: the only panel.
                          settle();
                          return screen;
                        }))
               .first;
  }
  IssuesScreen screen(open.trees);
  screen.resize(1000, 800);
  screen.show();
  settle();
  for (auto _ : state) {
    screen.rebuild();
    settle();
  }
  cold->second.report(state);
  state.counters["issues"] = static_cast<double>(screen.findings().dates.size());
}
BENCHMARK(BM_IssuesPageShown)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ClippingScreenKeystroke(benchmark::State& state) {
  OpenTree open(couples(static_cast<int>(state.range(0))));
  TreeClippingScreen screen(open.trees, std::string("@I1@"));
  screen.resize(1000, 800);
  screen.show();
  screen.state().setShowEveryone(true);
  screen.rebuild();
  settle();
  int key = 0;
  const auto keystroke = [&] {
    QLineEdit* search = screen.searchField();
    const QString text = key++ % 2 ? QStringLiteral("smi") : QStringLiteral("smit");
    search->setText(text);
    emit search->textEdited(text);
    QApplication::processEvents();
    return key;
  };
  static std::map<std::int64_t, bench_support::ColdCall> colds;
  auto cold = colds.find(state.range(0));
  if (cold == colds.end()) cold = colds.emplace(state.range(0), bench_support::coldCall(keystroke)).first;
  for (auto _ : state) benchmark::DoNotOptimize(keystroke());
  cold->second.report(state);
}
BENCHMARK(BM_ClippingScreenKeystroke)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
