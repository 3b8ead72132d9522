// The person picker filtering 50,000 people per keystroke: the search text
// changed (two texts alternate so that each is a change), the rows filtered
// and the list's model reset. The rows are painted by a delegate; the first
// build lower-cases every name once.
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/preferences.h"
#include "screens/person/person_picker.h"

namespace {

std::vector<GedcomIndividual> people(int count) {
  static const char* const kGiven[] = {"John", "Mary", "William", "Anne", "Thomas", "Jane", "\u00c9mile", "Sarah"};
  static const char* const kSurnames[] = {"Smith", "Lee", "Brown", "Taylor", "Walker", "Wright", "M\u00fcller", "Wood"};
  std::vector<GedcomIndividual> list;
  list.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    list.emplace_back(GedcomIndividual::Fields{.id = "@I" + std::to_string(i) + "@",
                                               .givenName = kGiven[(i * 7) % 8],
                                               .surname = kSurnames[(i * 5 + i / 8) % 8]});
  }
  return list;
}

void BM_PersonPickerKeystroke(benchmark::State& state) {
  QTemporaryDir tmp;
  JsonFilePreferences preferences{tmp.filePath(QStringLiteral("prefs.json"))};
  GedcomProvider provider{GedcomProvider::Services{.preferences = &preferences}};
  PersonPickerSpec spec;
  spec.people = people(static_cast<int>(state.range(0)));
  spec.searchHint = QStringLiteral("Search name\u2026");
  PersonPickerList picker(provider, std::move(spec));
  picker.resize(400, 800);
  bool flip = false;
  for (auto _ : state) {
    picker.searchField()->setText(flip ? QStringLiteral("smi") : QStringLiteral("ann"));
    flip = !flip;
  }
  state.counters["shown"] = picker.listView()->model()->rowCount();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_PersonPickerKeystroke)->Arg(50000)->Unit(benchmark::kMillisecond);
