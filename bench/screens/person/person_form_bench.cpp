// The person form's father and mother lists on a generated tree of 50,000
// people: filled when the form opens (the whole form built) and filled again
// when the open tree notifies, with no one or one person changed. One model
// serves both lists; no widget is made per person.
#include <QComboBox>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <optional>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/preferences.h"
#include "screens/person/add_edit_person_screen.h"

namespace {

struct GeneratedTree {
  QTemporaryDir tmp;
  JsonFilePreferences prefs{tmp.filePath(QStringLiteral("prefs.json"))};
  std::unique_ptr<GedcomProvider> trees;

  explicit GeneratedTree(int people) {
    static const char* const kGiven[] = {"John", "Mary", "William", "Anne", "Thomas", "Jane", "\u00c9mile", "Sarah"};
    static const char* const kSurnames[] = {"Smith", "Lee", "Brown", "Taylor", "Walker", "Wright", "M\u00fcller", "Wood"};
    std::string text = "0 HEAD\n1 CHAR UTF-8\n";
    for (int i = 1; i <= people; ++i) {
      text += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME " + kGiven[(i * 7) % 8] + " /" + kSurnames[(i * 5 + i / 8) % 8] +
              "/\n1 BIRT\n2 DATE " + std::to_string(1700 + i % 300) + "\n";
      if (i % 3 == 0) text += "1 DEAT\n2 DATE " + std::to_string(1760 + i % 300) + "\n";
    }
    text += "0 TRLR\n";
    const std::string path = tmp.filePath(QStringLiteral("generated.ged")).toStdString();
    std::ofstream(path, std::ios::binary) << text;
    trees = std::make_unique<GedcomProvider>(GedcomProvider::Services{.preferences = &prefs});
    QCoro::waitFor(trees->loadFromPath(path));
  }
};

void BM_PersonFormOpens(benchmark::State& state) {
  GeneratedTree tree(static_cast<int>(state.range(0)));
  int offered = 0;
  for (auto _ : state) {
    AddEditPersonScreen form(*tree.trees, PersonFormIntent{});
    offered = form.parentDropdown(true)->count();
  }
  state.counters["offered"] = offered;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PersonFormOpens)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_PersonFormParentsFollowTheTree(benchmark::State& state) {
  GeneratedTree tree(static_cast<int>(state.range(0)));
  AddEditPersonScreen form(*tree.trees, PersonFormIntent{});
  form.resize(900, 800);
  for (auto _ : state) emit tree.trees->changed();
  state.counters["offered"] = form.parentDropdown(false)->count();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PersonFormParentsFollowTheTree)->Arg(50000)->Unit(benchmark::kMillisecond);

// A real change: one person renamed (so that their place in the lists
// moves) each time; the lists follow the open tree's notification. The
// timing holds the edit of the open tree too, which `form:0` times alone.
void BM_PersonFormParentsFollowAnEdit(benchmark::State& state) {
  GeneratedTree tree(static_cast<int>(state.range(0)));
  std::optional<AddEditPersonScreen> form;
  if (state.range(1)) {
    form.emplace(*tree.trees, PersonFormIntent{});
    form->resize(900, 800);
  }
  int round = 0;
  for (auto _ : state) {
    tree_edits::IndividualUpdate rename;
    rename.givenName = ++round % 2 ? "Zacharias" : "Aaron";
    rename.surname = "Smith";
    tree.trees->updateIndividual("@I777@", rename);
  }
  if (form) state.counters["offered"] = form->parentDropdown(false)->count();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PersonFormParentsFollowAnEdit)
    ->ArgNames({"people", "form"})
    ->Args({50000, 1})
    ->Args({50000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
