// The three published views of a generated tree: choosing the people, the
// cut (clipping, families, header, the scan for cited records), the encoding
// and the decoding of each view. Generated trees of 10,000 and 50,000 people
// with passthrough source and note records that the people cite; the cost
// should grow linearly.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "gedcom/gedcom_service.h"
#include "tree_state/shared_view.h"

namespace {

constexpr int kYear = 2026;

// Couples with two children each, births spread over two centuries (about
// half the people living), every third person citing a source that cites a
// note, and a header with a submitter.
std::string generatedGedcom(int people) {
  std::string text = "0 HEAD\n1 SOUR Veldra\n1 SUBM @U1@\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n";
  const int families = people / 4;
  for (int i = 1; i <= people; ++i) {
    const std::string id = std::to_string(i);
    text += "0 @I" + id + "@ INDI\n1 NAME Given" + id + " /Surname" + std::to_string(i % 97) + "/\n";
    text += "1 SEX " + std::string(i % 2 ? "M" : "F") + "\n";
    text += "1 BIRT\n2 DATE " + std::to_string(1826 + (i * 37) % 200) + "\n2 PLAC Town " + std::to_string(i % 50) + "\n";
    if (i % 5 == 0) text += "1 DEAT\n2 DATE " + std::to_string(1900 + i % 100) + "\n";
    if (i % 3 == 0) text += "1 SOUR @S" + std::to_string(i % 500 + 1) + "@\n2 PAGE p. " + id + "\n";
    // Person i belongs to family (i - 1) / 4 + 1 as a partner (first two) or a child.
    const int family = (i - 1) / 4 + 1;
    if (family <= families) text += ((i - 1) % 4 < 2 ? "1 FAMS @F" : "1 FAMC @F") + std::to_string(family) + "@\n";
  }
  for (int f = 1; f <= families; ++f) {
    const int first = (f - 1) * 4 + 1;
    text += "0 @F" + std::to_string(f) + "@ FAM\n1 HUSB @I" + std::to_string(first) + "@\n1 WIFE @I" +
            std::to_string(first + 1) + "@\n1 CHIL @I" + std::to_string(first + 2) + "@\n1 CHIL @I" +
            std::to_string(first + 3) + "@\n1 MARR\n2 DATE 1900\n";
  }
  for (int s = 1; s <= 500; ++s) {
    text += "0 @S" + std::to_string(s) + "@ SOUR\n1 TITL Register " + std::to_string(s) + "\n1 NOTE @N" +
            std::to_string(s) + "@\n";
    text += "0 @N" + std::to_string(s) + "@ NOTE Transcribed\n";
  }
  text += "0 @U1@ SUBM\n1 NAME Ann\n0 TRLR\n";
  return text;
}

const GedcomDocument& generatedTree(int people) {
  static std::map<int, GedcomDocument> trees;
  auto it = trees.find(people);
  if (it == trees.end()) it = trees.emplace(people, GedcomService::parse(generatedGedcom(people), "bench.ged")).first;
  return it->second;
}

void BM_SharedViews(benchmark::State& state) {
  const GedcomDocument& tree = generatedTree(static_cast<int>(state.range(0)));
  const PersonVisibility& visibility = PersonVisibility::defaults();
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (ViewLevel level : ViewLevel::all()) {
      const PersonIdSet ids = SharedView::visibleIds(tree, visibility, level, {}, kYear);
      const GedcomDocument view = SharedView::cut(tree, ids);
      const std::string file = SharedView::encode(view, "Bench");
      const GedcomDocument read = SharedView::decode(file, "Bench");
      benchmark::DoNotOptimize(read.individualCount());
      bytes += file.size();
    }
  }
  state.counters["people/s"] =
      benchmark::Counter(static_cast<double>(state.range(0)) * 3, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["view_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SharedViews)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The parts separately at 50,000 people, for the shared view (everyone).
void BM_SharedViewParts(benchmark::State& state) {
  const GedcomDocument& tree = generatedTree(50000);
  const PersonIdSet ids = SharedView::visibleIds(tree, PersonVisibility::defaults(), ViewLevel::shared, {}, kYear);
  const GedcomDocument view = SharedView::cut(tree, ids);
  const std::string file = SharedView::encode(view, "Bench");
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: benchmark::DoNotOptimize(SharedView::cut(tree, ids).individualCount()); break;
      case 1: benchmark::DoNotOptimize(SharedView::encode(view, "Bench").size()); break;
      default: benchmark::DoNotOptimize(SharedView::decode(file, "Bench").individualCount()); break;
    }
  }
  state.SetLabel(state.range(0) == 0 ? "cut" : state.range(0) == 1 ? "encode" : "decode");
}
BENCHMARK(BM_SharedViewParts)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
