// The workspace pages on generated trees: a keystroke in the clipping's member
// search with everyone in the tree shown (the filter over the whole tree, the
// clipping itself from the cache), and the issues page's body built for a
// tree with 1,000 numeric dates.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/preferences.h"
#include "screens/tree_tools/issues_screen.h"
#include "screens/tree_tools/tree_clipping_screen.h"

namespace {

// Couples with one child each; every person named.
GedcomDocument generatedTree(int people) {
  // The fixed seed gives the same names on each run, so timings of two runs compare the same tree.
  std::mt19937 random(5);
  static const char* const kGiven[] = {"John", "Mary", "William", "Anne", "Thomas", "Jane", "\u00c9mile", "Sarah"};
  static const char* const kSurnames[] = {"Smith", "Lee", "Brown", "Taylor", "Walker", "Wright", "M\u00fcller", "Wood"};
  GedcomDocument::Fields fields;
  for (int i = 1; i <= people; ++i) {
    const std::string id = "@I" + std::to_string(i) + "@";
    fields.individuals.insertOrAssign(id, GedcomIndividual(GedcomIndividual::Fields{
                                              .id = id, .givenName = kGiven[random() % 8], .surname = kSurnames[random() % 8]}));
  }
  // Family f takes persons 3f-2, 3f-1 and 3f as husband, wife and child, so family 2 has 4, 5 and
  // 6. A remainder belongs to no family: 10,000 people make 3,333 families and leave person 10,000
  // alone.
  for (int f = 1; f * 3 <= people; ++f) {
    const std::string id = "@F" + std::to_string(f) + "@";
    fields.families.insertOrAssign(
        id, GedcomFamily(GedcomFamily::Fields{.id = id,
                                              .husbandId = "@I" + std::to_string(f * 3 - 2) + "@",
                                              .wifeId = "@I" + std::to_string(f * 3 - 1) + "@",
                                              .childrenIds = {"@I" + std::to_string(f * 3) + "@"}}));
  }
  return GedcomDocument(std::move(fields));
}

void BM_ClippingSearchKeystrokeEveryoneShown(benchmark::State& state) {
  const GedcomDocument tree = generatedTree(static_cast<int>(state.range(0)));
  ClippingState clipping;
  clipping.addSeed("@I1@");
  clipping.setShowEveryone(true);
  // Asked for once after the seed and the option are set, so that the first computation falls
  // outside the timed loop.
  const ClippingResult* result = clipping.clipping(tree);
  std::size_t shown = 0;
  int key = 0;
  for (auto _ : state) {
    // "smit" comes first because key starts at 0, then the two texts alternate, so each iteration
    // sets a query different from the one before. Of the names in the tables only Smith contains
    // either text, case aside.
    clipping.setQuery(key++ % 2 ? "smi" : "smit");
    const std::vector<GedcomIndividual> rows = clipping.members(tree, *clipping.clipping(tree));
    shown = rows.size();
    benchmark::DoNotOptimize(rows);
  }
  benchmark::DoNotOptimize(result);
  state.counters["shown"] = static_cast<double>(shown);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClippingSearchKeystrokeEveryoneShown)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_IssuesBody(benchmark::State& state) {
  QTemporaryDir tmp;
  std::string text = "0 HEAD\n1 CHAR UTF-8\n";
  for (int i = 1; i <= state.range(0); ++i) {
    // Days run from 13 to 27 and months from 1 to 12, so the first number cannot be a month:
    // person 1 gets 14/2/1877 and person 15 gets 13/4/1877.
    text += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME P" + std::to_string(i) + " /Smith/\n1 BIRT\n2 DATE " +
            std::to_string(13 + i % 15) + "/" + std::to_string(1 + i % 12) + "/1877\n";
  }
  text += "0 TRLR\n";
  const std::string path = tmp.filePath(QStringLiteral("issues.ged")).toStdString();
  // The unnamed stream is closed at the end of this statement, so the whole text is in the file
  // before the load below reads it.
  std::ofstream(path, std::ios::binary) << text;
  JsonFilePreferences prefs(tmp.filePath(QStringLiteral("prefs.json")));
  GedcomProvider trees(GedcomProvider::Services{.preferences = &prefs});
  QCoro::waitFor(trees.loadFromPath(path));
  IssuesScreen screen(trees);
  screen.resize(1000, 800);
  for (auto _ : state) {
    screen.rebuild();
    // The replaced body goes as it would on the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Read once after the loop, this shows beside the time how many numeric dates the page really
  // found.
  state.counters["issues"] = static_cast<double>(screen.findings().dates.size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IssuesBody)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
