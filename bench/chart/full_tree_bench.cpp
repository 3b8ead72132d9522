// The whole-tree export's pure part: grouping, laying out and stacking every
// component, then writing the SVG, for 10,000 people in 100 families of
// relatives (100 people each), 10,000 people in no family (10,000 components
// of one), and 20,000 people in 200 families of relatives. The cold figures
// are the first call of the process; run one benchmark alone
// (--benchmark_filter) for them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "chart/family_tree_svg.h"
#include "chart/full_tree_layout.h"
#include "models/gedcom_document.h"
#include "support/cold_call.h"
#include "chart/relatives_tree.h"

namespace {

using bench_trees::groupsOfRelatives;

const GedcomDocument& tree(int groups, int groupSize) {
  static std::map<std::pair<int, int>, GedcomDocument> trees;
  const std::pair<int, int> key{groups, groupSize};
  auto found = trees.find(key);
  if (found == trees.end()) found = trees.emplace(key, groupsOfRelatives(groups, groupSize)).first;
  return found->second;
}

// Layout and SVG together, as the export makes them; the layout alone is
// reported beside them.
void BM_FullTreeSvg(benchmark::State& state) {
  const GedcomDocument& doc = tree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  static std::map<const GedcomDocument*, bench_support::ColdCall> colds;
  auto found = colds.find(&doc);
  if (found == colds.end()) {
    found = colds.emplace(&doc, bench_support::coldCall([&] { return family_tree_diagram::buildFullTreeSvg(doc); }))
                .first;
  }
  found->second.report(state);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string svg = family_tree_diagram::buildFullTreeSvg(doc);
    bytes = svg.size();
    benchmark::DoNotOptimize(svg);
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(doc.individuals().size()));
}
BENCHMARK(BM_FullTreeSvg)
    ->Args({100, 100})
    ->Args({10000, 1})
    ->Args({200, 100})
    ->ArgNames({"components", "people_each"})
    ->Unit(benchmark::kMillisecond);

void BM_FullTreeLayout(benchmark::State& state) {
  const GedcomDocument& doc = tree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    const FamilyLayout layout = family_tree_diagram::computeFullLayout(doc);
    benchmark::DoNotOptimize(layout);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(doc.individuals().size()));
}
BENCHMARK(BM_FullTreeLayout)
    ->Args({100, 100})
    ->Args({10000, 1})
    ->Args({200, 100})
    ->ArgNames({"components", "people_each"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
