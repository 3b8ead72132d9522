// The tree merge screen over a large plan: 5,000 matched pairs to review (two
// conflicts each) and 20,000 new people. Opening: the screen made, shown and
// laid out, its first cards built. Rebuild: a normalisation switch turned,
// with the comparison stubbed to hand back a copy of the plan made outside
// the timing, so what is timed is the screen's own work (choices carried over,
// counts, cards, new people): once with the shown pairs as they were, once
// with the first changed.
#include <QApplication>
#include <QCheckBox>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/preferences.h"
#include "screens/merge/tree_merge_screen.h"
#include "support/cold_call.h"

namespace {

GedcomIndividual person(const std::string& id, const std::string& given, const std::string& surname,
                        const std::string& place) {
  return GedcomIndividual(GedcomIndividual::Fields{
      .id = id,
      .givenName = given,
      .surname = surname,
      .birth = GedcomEvent(GedcomEvent::Fields{.date = std::string("12 JAN 1927"), .place = place})});
}

const TreeMergePlan& bigPlan() {
  static const TreeMergePlan plan = [] {
    static const char* const kSurnames[] = {"Smith", "Lee", "Brown", "Taylor", "Walker", "M\u00fcller", "Wood"};
    GedcomDocument::Fields current;
    GedcomDocument::Fields incoming;
    TreeMergePlan p{.currentDocument = GedcomDocument(GedcomDocument::Fields{}),
                    .incomingDocument = GedcomDocument(GedcomDocument::Fields{}),
                    .matchedIds = {},
                    .toReview = {},
                    .exactMatchCount = 0,
                    .newPeopleCount = 0,
                    .normalizationOptions = NormalizationOptions()};
    for (int i = 1; i <= 25000; ++i) {
      const std::string id = "@I" + std::to_string(i) + "@";
      const std::string surname = kSurnames[i % 7];
      GedcomIndividual in = person(id, "Given" + std::to_string(i % 97), surname, "Leeds, Yorkshire");
      incoming.individuals.insertOrAssign(id, in);
      if (i > 5000) continue;
      GedcomIndividual open = person(id, "Given" + std::to_string(i % 97) + "-x", surname, "Leeds");
      current.individuals.insertOrAssign(id, open);
      p.matchedIds.insertOrAssign(id, id);
      p.toReview.push_back(MergePersonMatch{
          open, in,
          {MergeFieldConflict("givenName", "Given name", open.givenName(), in.givenName()),
           MergeFieldConflict("birthPlace", "Birth place", "Leeds", "Leeds, Yorkshire")}});
    }
    p.currentDocument = GedcomDocument(std::move(current));
    p.incomingDocument = GedcomDocument(std::move(incoming));
    p.newPeopleCount = 20000;
    return p;
  }();
  return plan;
}

struct Provider {
  QTemporaryDir tmp;
  JsonFilePreferences preferences{tmp.filePath(QStringLiteral("prefs.json"))};
  GedcomProvider provider{GedcomProvider::Services{.preferences = &preferences}};
};

void BM_TreeMergeScreenOpen(benchmark::State& state) {
  Provider p;
  const TreeMergePlan& plan = bigPlan();
  for (auto _ : state) {
    TreeMergeScreen screen(p.provider, FileMerge{plan, plan.currentDocument});
    screen.resize(1200, 800);
    screen.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(&screen);
  }
  state.counters["pairs"] = static_cast<double>(plan.toReview.size());
}
BENCHMARK(BM_TreeMergeScreenOpen)->Unit(benchmark::kMillisecond);

// Opening as the application does it: the plan handed over by move, as the
// comparison returns it, so its copy (the input) is made outside the timing.
// The first opening of the process is reported cold.
void BM_TreeMergeScreenOpenPlanMoved(benchmark::State& state) {
  Provider p;
  const TreeMergePlan& plan = bigPlan();
  const auto open = [&p](FileMerge merge) {
    auto screen = std::make_unique<TreeMergeScreen>(p.provider, std::move(merge));
    screen->resize(1200, 800);
    screen->show();
    QApplication::processEvents();
    return screen;
  };
  static std::optional<bench_support::ColdCall> cold;
  if (!cold) {
    FileMerge merge{plan, plan.currentDocument};
    cold = bench_support::coldCall([&] { return open(std::move(merge)); });
  }
  for (auto _ : state) {
    state.PauseTiming();
    FileMerge merge{plan, plan.currentDocument};
    state.ResumeTiming();
    benchmark::DoNotOptimize(open(std::move(merge)));
  }
  cold->report(state);
}
BENCHMARK(BM_TreeMergeScreenOpenPlanMoved)->Unit(benchmark::kMillisecond);

// A normalisation switch turned again and again. The stub hands back a copy
// made before the timing, as a comparison returns a plan of its own: the copy
// is the comparison's work, not the screen's. With `changeShown` every copy
// differs in the first pair's first conflict, so the cards shown are built
// again each time; without it they stay.
void rebuildAfterToggle(benchmark::State& state, bool changeShown, std::optional<bench_support::ColdCall>& cold) {
  Provider p;
  const TreeMergePlan& plan = bigPlan();
  std::optional<TreeMergePlan> next;
  int round = 0;
  const auto prepare = [&plan, &next, &round, changeShown] {
    next = plan;
    if (!changeShown) return;
    MergeFieldConflict& first = next->toReview[0].conflicts[0];
    first = MergeFieldConflict(first.field(), first.label(), first.currentValue(),
                               first.incomingValue() + std::to_string(++round));
  };
  TreeMergeScreen screen(p.provider, FileMerge{plan, plan.currentDocument},
                         [&plan, &next](const GedcomDocument&, const GedcomDocument&,
                                        const NormalizationOptions& options) {
                           TreeMergePlan same = next ? std::move(*next) : plan;
                           next.reset();
                           same.normalizationOptions = options;
                           return same;
                         });
  screen.resize(1200, 800);
  screen.show();
  QApplication::processEvents();
  QCheckBox* specificDates = screen.normalizationSwitches()[0];
  const auto toggle = [specificDates] {
    specificDates->click();
    QApplication::processEvents();
    return specificDates->isChecked();
  };
  // The first switch of the process, reported cold.
  if (!cold) {
    prepare();
    cold = bench_support::coldCall(toggle);
  }
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    benchmark::DoNotOptimize(toggle());
  }
  cold->report(state);
}

void BM_TreeMergeScreenRebuildAfterToggle(benchmark::State& state) {
  static std::optional<bench_support::ColdCall> cold;
  rebuildAfterToggle(state, false, cold);
}
BENCHMARK(BM_TreeMergeScreenRebuildAfterToggle)->Unit(benchmark::kMillisecond);

void BM_TreeMergeScreenRebuildCardsChanged(benchmark::State& state) {
  static std::optional<bench_support::ColdCall> cold;
  rebuildAfterToggle(state, true, cold);
}
BENCHMARK(BM_TreeMergeScreenRebuildCardsChanged)->Unit(benchmark::kMillisecond);

}  // namespace
