// The interactive family chart: the whole rebuild (visible sets, layout,
// scene) with every person of a generated tree visible, and one 1920 x 1080
// frame of that canvas painted at scale 1, 0.55 and 0.2, away from its edge.
// A frame is what the chart widget paints on every pan step: the page's
// colour, then every curve, box and card that meets the view, nothing kept
// from the frame before but the cards' measured texts. The frame right after
// a change (a rebuild, then the first frame with no text measured yet) is
// measured too.
// The first rebuild and the first frame in the process are reported as
// "cold_ms" (run one benchmark alone for a cold figure).
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "screens/chart/family_chart_painter.h"
#include "screens/chart/family_tree_state.h"
#include "support/cold_call.h"

namespace {

// Descendants of one couple, seeded: each married person has 1 to 5
// children with a partner from outside, one in six a second partner too.
// Stops at `count` people.
GedcomDocument descendants(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<GedcomIndividual::Fields> people;
  std::vector<GedcomFamily::Fields> families;
  const auto person = [&]() {
    people.push_back({.id = "@I" + std::to_string(people.size() + 1) + "@", .givenName = "Given",
                      .surname = "Family"});
    return people.size() - 1;
  };
  const auto family = [&](std::size_t husband, std::size_t wife) {
    const std::string id = "@F" + std::to_string(families.size() + 1) + "@";
    families.push_back({.id = id, .husbandId = people[husband].id, .wifeId = people[wife].id});
    people[husband].spouseFamilyIds.push_back(id);
    people[wife].spouseFamilyIds.push_back(id);
    return families.size() - 1;
  };
  std::vector<std::size_t> generation{person()};
  while (people.size() < count && !generation.empty()) {
    std::vector<std::size_t> next;
    for (std::size_t parent : generation) {
      const int partners = std::uniform_int_distribution<int>(0, 5)(random) == 0 ? 2 : 1;
      for (int p = 0; p < partners && people.size() < count; ++p) {
        const std::size_t fam = family(parent, person());
        const int children = std::uniform_int_distribution<int>(1, 5)(random);
        for (int c = 0; c < children && people.size() < count; ++c) {
          const std::size_t child = person();
          families[fam].childrenIds.push_back(people[child].id);
          people[child].childFamilyIds.push_back(families[fam].id);
          next.push_back(child);
        }
      }
    }
    generation = std::move(next);
  }
  GedcomDocument::Fields fields;
  for (auto& p : people) fields.individuals.insertOrAssign(p.id, GedcomIndividual(p));
  for (auto& f : families) fields.families.insertOrAssign(f.id, GedcomFamily(f));
  return GedcomDocument(std::move(fields));
}

// A state over the tree with everybody's relatives open.
struct Chart {
  GedcomDocument doc;
  FamilyTreeState state{"@I1@"};
  explicit Chart(std::size_t count) : doc(descendants(count, 65)) {
    state.initExpansion(doc);
    for (const auto& [id, person] : doc.individuals()) {
      state.expandUp(id);
      state.expandDown(id);
    }
  }
};

void BM_ChartRebuild(benchmark::State& state) {
  Chart chart(static_cast<std::size_t>(state.range(0)));
  family_chart_painter::TextCache texts;
  bench_support::coldCall([&] {
    texts.reset(chart.state.build(chart.doc).cards.size());
    return 0;
  }).report(state);
  for (auto _ : state) {
    texts.reset(chart.state.build(chart.doc).cards.size());
  }
  state.counters["cards"] = static_cast<double>(chart.state.scene().cards.size());
  state.counters["cards/s"] = benchmark::Counter(static_cast<double>(chart.state.scene().cards.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ChartRebuild)->Arg(10000)->Unit(benchmark::kMillisecond);

// One 1920 x 1080 frame of the view at `scale`, its middle `offset` (view
// pixels) away from the canvas's middle, painted from scratch.
int paintView(QImage& frame, const ChartScene& scene, family_chart_painter::TextCache& texts, double scale,
              QPointF offset = {}) {
  QPainter painter(&frame);
  painter.fillRect(frame.rect(), QColor(0xF5, 0xED, 0xD8));
  const QPointF pan = QPointF(960 - scene.width / 2 * scale, 540 - scene.height / 2 * scale) - offset;
  painter.translate(pan);
  painter.scale(scale, scale);
  const QRectF clip(-pan.x() / scale, -pan.y() / scale, 1920 / scale, 1080 / scale);
  return family_chart_painter::paintCanvas(painter, scene, texts, clip);
}

// Frames while panning, `scale` given in hundredths: each frame moved 7 x 5
// pixels on from the one before, within 350 x 250 of the canvas's middle.
void BM_ChartFrame(benchmark::State& state) {
  Chart chart(10000);
  const ChartScene& scene = chart.state.build(chart.doc);
  const double scale = static_cast<double>(state.range(0)) / 100;
  QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  family_chart_painter::TextCache texts;
  texts.reset(scene.cards.size());
  int painted = 0;
  int step = 0;
  const auto panStep = [&] {
    step = (step + 1) % 100;
    painted = paintView(frame, scene, texts, scale, QPointF(7 * step - 350, 5 * step - 250));
    return painted;
  };
  bench_support::coldCall(panStep).report(state);
  for (auto _ : state) benchmark::DoNotOptimize(panStep());
  state.counters["cards_painted"] = painted;
  state.counters["canvas_w"] = scene.width;
  state.counters["canvas_h"] = scene.height;
}
BENCHMARK(BM_ChartFrame)->Arg(100)->Arg(55)->Arg(20)->Unit(benchmark::kMillisecond);

// A rebuild and the first frame after it, `scale` in hundredths: what a click
// that changes the chart waits for.
void BM_ChartRebuildAndFrame(benchmark::State& state) {
  Chart chart(10000);
  const double scale = static_cast<double>(state.range(0)) / 100;
  QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  family_chart_painter::TextCache texts;
  int painted = 0;
  const auto change = [&] {
    const ChartScene& scene = chart.state.build(chart.doc);
    texts.reset(scene.cards.size());
    painted = paintView(frame, scene, texts, scale);
    return painted;
  };
  bench_support::coldCall(change).report(state);
  for (auto _ : state) benchmark::DoNotOptimize(change());
  state.counters["cards_painted"] = painted;
}
BENCHMARK(BM_ChartRebuildAndFrame)->Arg(100)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
