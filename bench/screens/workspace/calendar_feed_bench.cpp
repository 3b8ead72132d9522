// The events calendar's lists, the statistics feed and a launch-splash frame
// over generated data: a tree of 20,000 to 100,000 people with births on every
// day of the year and deaths for a third of them, and a 1,920 by 1,080 window.
// The first call of each is measured cold (run one benchmark alone for that).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <map>
#include <random>

#include "support/cold_call.h"
#include "tree_state/anniversaries.h"
#include "tree_state/feed_figures.h"
#include "widgets/launch_splash.h"

namespace {

constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr CalendarDate kToday{2024, 12, 20};

// People in couples of four (husband, wife, two children); every tenth date
// is written as an approximate or ranged date, every fiftieth without a day.
GedcomDocument generatedTree(int people) {
  std::mt19937 random(20241220);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto date = [&](int i) {
    const std::string year = std::to_string(1700 + pick(320));
    const std::string month = kMonths[pick(12)];
    if (i % 50 == 0) return month + " " + year;
    const std::string day = std::to_string(1 + pick(31));
    if (i % 10 == 0) return "BET 1 JAN " + year + " AND " + day + " " + month + " " + year;
    return day + " " + month + " " + year;
  };
  GedcomDocument::Fields fields;
  fields.individuals.reserve(static_cast<std::size_t>(people));
  const char* surnames[] = {"Smith", "Brown", "Taylor", "Wood", "Jones", "Hughes", "Walker", "Wright"};
  for (int i = 1; i <= people; ++i) {
    GedcomIndividual::Fields person;
    person.id = "@I" + std::to_string(i) + "@";
    person.givenName = "Given" + std::to_string(pick(500));
    person.surname = std::string(surnames[pick(8)]) + (i % 7 == 0 ? std::to_string(pick(900)) : std::string());
    person.birth = GedcomEvent(GedcomEvent::Fields{.date = date(i)});
    if (i % 3 == 0) person.death = GedcomEvent(GedcomEvent::Fields{.date = date(i + 1)});
    std::string id = person.id;
    fields.individuals.insertOrAssign(std::move(id), GedcomIndividual(std::move(person)));
  }
  for (int f = 1; f * 4 <= people; ++f) {
    const int first = (f - 1) * 4 + 1;
    const auto id = [](int n) { return "@I" + std::to_string(n) + "@"; };
    GedcomFamily::Fields family{.id = "@F" + std::to_string(f) + "@", .husbandId = id(first), .wifeId = id(first + 1)};
    family.childrenIds = {id(first + 2), id(first + 3)};
    std::string key = family.id;
    fields.families.insertOrAssign(std::move(key), GedcomFamily(std::move(family)));
  }
  return GedcomDocument(std::move(fields));
}

const GedcomDocument& treeOf(int people) {
  static std::map<int, GedcomDocument> trees;
  auto found = trees.find(people);
  if (found == trees.end()) found = trees.emplace(people, generatedTree(people)).first;
  return found->second;
}

// Everything the calendar computes on a build: the events and its three
// lists with the groups of the two grouped ones.
std::size_t calendarLists(const GedcomDocument& tree) {
  const std::vector<anniversaries::CalendarEvent> events = anniversaries::buildEvents(tree);
  const auto today = anniversaries::todayEvents(events, kToday);
  const auto upcoming = anniversaries::upcomingEvents(events, kToday);
  const auto month = anniversaries::monthEvents(events, kToday.month);
  return today.size() + anniversaries::groups(upcoming).size() + anniversaries::groups(month).size() + month.size();
}

std::size_t feed(const GedcomDocument& tree) {
  const feed_figures::Feed figures = feed_figures::feed(tree, kToday.month, kToday.day);
  return figures.cards.size() + figures.counts.deceased;
}

// The first call in the process is measured cold and reported on every run.
template <typename F>
void measure(benchmark::State& state, F&& run, std::map<std::int64_t, bench_support::ColdCall>& colds) {
  const GedcomDocument& tree = treeOf(static_cast<int>(state.range(0)));
  auto cold = colds.find(state.range(0));
  if (cold == colds.end()) cold = colds.emplace(state.range(0), bench_support::coldCall([&] { return run(tree); })).first;
  for (auto _ : state) benchmark::DoNotOptimize(run(tree));
  cold->second.report(state);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CalendarLists(benchmark::State& state) {
  static std::map<std::int64_t, bench_support::ColdCall> colds;
  measure(state, calendarLists, colds);
}
void BM_StatsFeed(benchmark::State& state) {
  static std::map<std::int64_t, bench_support::ColdCall> colds;
  measure(state, feed, colds);
}
BENCHMARK(BM_CalendarLists)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatsFeed)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One splash frame at 1,920 by 1,080 with every picture, at a moment of the
// play: the tree growing with leaves in flight (0.3), nodes landing (0.6),
// the rise (0.9).
void BM_SplashFrame(benchmark::State& state) {
  static const launch_splash::Images images = launch_splash::loadImages();
  static const std::vector<launch_splash::Flight> flights = launch_splash::plan(5);
  const double t = static_cast<double>(state.range(0)) / 100.0;
  QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&frame);
    painter.fillRect(frame.rect(), QColor::fromRgba(launch_splash::kParchment));
    launch_splash::paintFrame(painter, t, QSizeF(frame.size()), flights, images);
  }
  state.counters["pictures"] = static_cast<double>(images.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SplashFrame)->Arg(30)->Arg(60)->Arg(90)->Unit(benchmark::kMillisecond);

}  // namespace
