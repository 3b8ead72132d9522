// The three-way merge of a converted tree's bodies after two one-person
// edits, one on each side, at 10,000 and 50,000 persons; the goal is a merge
// in proportion to the edits. Two shapes of input (the second argument):
//   0: both sides written from the loaded tree, so they hold the loaded
//      values the edits left alone (the user's body of a pending or copy
//      merge is written this way);
//   1: both sides read from their texts, sharing nothing with the base (a
//      picked copy or a fetched server copy).
// The "iterations:1" runs, first in a fresh process, are the cold figures.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

#include "documents/pvox_genealogy_reader.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "support/generated_documents.h"
#include "tree_state/document_merge.h"
#include "tree_state/tree_edits.h"

namespace {

struct Sides {
  pelvox::ValuePtr base;
  pelvox::ValuePtr mine;
  pelvox::ValuePtr theirs;
  std::size_t documentBytes = 0;
};

// The loaded tree with the person at `position` renamed, written.
pelvox::ValuePtr editedBody(const PvoxTree& tree, std::size_t position, const std::string& given, bool readBack) {
  const GedcomDocument& model = tree.gedcom();
  const std::string id = model.individuals().entryAt(position).first;
  const GedcomDocument edited = *tree_edits::updateIndividual(model, id, {.givenName = given, .surname = "Person"});
  const pelvox::PelvoxDocument written = PvoxGenealogyReader::writeDocument(tree, edited, true);
  return readBack ? pelvox::parse(pelvox::formatDocument(written)).body : written.body;
}

const Sides& sides(int persons, bool readBack) {
  static std::map<std::pair<int, bool>, Sides> cache;
  const auto key = std::make_pair(persons, readBack);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  const std::string& text = bench_support::convertedText(persons);
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  const std::size_t count = tree.gedcom().individuals().size();
  Sides made{readBack ? pelvox::parse(text).body : tree.document().body, editedBody(tree, count / 3, "Mine", readBack),
             editedBody(tree, 2 * count / 3, "Theirs", readBack), text.size()};
  return cache.emplace(key, std::move(made)).first->second;
}

void BM_DocumentMergeOf(benchmark::State& state) {
  const Sides& s = sides(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::size_t conflicts = 0;
  bool clean = false;
  for (auto _ : state) {
    DocumentMerge merge = DocumentMerge::of(s.base, s.mine, s.theirs);
    conflicts = merge.items().size();
    clean = merge.merged() != nullptr;
    benchmark::DoNotOptimize(merge);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.documentBytes));
  state.counters["persons"] = static_cast<double>(state.range(0));
  state.counters["conflicts"] = static_cast<double>(conflicts);
  state.counters["clean"] = clean ? 1 : 0;
}
BENCHMARK(BM_DocumentMergeOf)
    ->Args({10000, 0})
    ->Args({50000, 0})
    ->Args({10000, 1})
    ->Args({50000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentMergeOf)
    ->Args({10000, 0})
    ->Args({50000, 0})
    ->Args({10000, 1})
    ->Args({50000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
