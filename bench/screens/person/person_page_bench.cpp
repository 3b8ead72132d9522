// The person page on a generated tree of 50,000 people: one rebuild (the
// header with the relationship to the own person, and the tab shown) as a
// change of the open tree causes it, for the details and the timeline tabs.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fstream>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/preferences.h"
#include "screens/person/person_detail_screen.h"

namespace {

// A pedigree: family k joins person 2k and 2k + 1 as the parents of person
// k, each family with a marriage; everyone born, dated and with an occupation.
std::string pedigree(int people) {
  std::string text = "0 HEAD\n1 CHAR UTF-8\n";
  const auto id = [](int n) { return "@I" + std::to_string(n) + "@"; };
  for (int n = 1; n <= people; ++n) {
    text += "0 " + id(n) + " INDI\n1 NAME Person" + std::to_string(n) + " /Smith/\n1 SEX " + (n % 2 ? "F" : "M") +
            "\n1 BIRT\n2 DATE " + std::to_string(1990 - 25 * (31 - __builtin_clz(static_cast<unsigned>(n)))) +
            "\n2 PLAC York\n1 OCCU Miller\n";
    if (2 * n + 1 <= people) text += "1 FAMC @F" + std::to_string(n) + "@\n";
    if (n > 1) text += "1 FAMS @F" + std::to_string(n / 2) + "@\n";
  }
  for (int f = 1; 2 * f + 1 <= people; ++f) {
    text += "0 @F" + std::to_string(f) + "@ FAM\n1 HUSB " + id(2 * f) + "\n1 WIFE " + id(2 * f + 1) +
            "\n1 MARR\n2 DATE 1900\n1 CHIL " + id(f) + "\n";
  }
  return text + "0 TRLR\n";
}

void BM_PersonPageRebuild(benchmark::State& state) {
  QTemporaryDir tmp;
  const std::string path = tmp.filePath(QStringLiteral("pedigree.ged")).toStdString();
  std::ofstream(path, std::ios::binary) << pedigree(50000);
  JsonFilePreferences prefs(tmp.filePath(QStringLiteral("prefs.json")));
  GedcomProvider trees(GedcomProvider::Services{.preferences = &prefs});
  QCoro::waitFor(trees.loadFromPath(path));
  // The own person is the pedigree's root, the page's person 14 generations up.
  QCoro::waitFor(trees.setMeId(std::string("@I1@")));
  PersonDetailScreen page(trees, "@I20000@");
  page.resize(1000, 800);
  page.selectTab(static_cast<person_page::Tab>(state.range(0)));
  for (auto _ : state) {
    emit trees.changed();
    // The replaced parts go as they would on the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  state.SetLabel(page.relationshipText().toStdString());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PersonPageRebuild)->ArgName("tab")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
