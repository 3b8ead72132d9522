// The open-tree state's costs above the bare load: opening a converted
// genealogy document and a GEDCOM file through GedcomProvider::loadFromPath
// against PvoxGenealogyReader::load and GedcomService::parse of the same text,
// and one edit of a large open tree. Built as veldra_app_bench (it links Qt).
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/preferences.h"
#include "base/text_decoding.h"
#include "support/generated_documents.h"

namespace {

// Couples with two children each; every person named, sexed and born.
std::string generateGedcom(int individuals) {
  // A fixed seed gives the same sequence on every run, so timings from separate runs are of the
  // same text.
  std::mt19937 random(7);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };
  static const char* const kGiven[] = {"John", "Mary", "William", "Anne", "Thomas", "Jane"};
  static const char* const kSurnames[] = {"Smith", "Lee", "Brown", "Taylor", "Walker", "Wright"};
  std::string out = "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n";
  for (int i = 1; i <= individuals; ++i) {
    out += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME " + kGiven[pick(6)] + " /" + kSurnames[pick(6)] + "/\n";
    out += i % 2 ? "1 SEX M\n" : "1 SEX F\n";
    out += "1 BIRT\n2 DATE " + std::to_string(1 + pick(28)) + " MAR " + std::to_string(1700 + pick(300)) + "\n";
    // Persons come in blocks of four: the first two are the couple of their block's family, the
    // last two are children of the family before. Person 7 is in block 2 and so a child of F1;
    // persons 3 and 4 have no earlier family and get no link.
    const int family = (i - 1) / 4 + 1;
    if ((i - 1) % 4 < 2) out += "1 FAMS @F" + std::to_string(family) + "@\n";
    else if (family > 1) out += "1 FAMC @F" + std::to_string(family - 1) + "@\n";
  }
  const int families = individuals / 4;
  for (int f = 1; f <= families; ++f) {
    const int first = (f - 1) * 4 + 1;
    out += "0 @F" + std::to_string(f) + "@ FAM\n1 HUSB @I" + std::to_string(first) + "@\n1 WIFE @I" +
           std::to_string(first + 1) + "@\n";
    // Mirrors the FAMC lines above: for F1, first is 1 and the children are 7 and 8, the last two
    // of block 2. The last family has no block after it, so it gets no children.
    if (f < families) out += "1 CHIL @I" + std::to_string(first + 6) + "@\n1 CHIL @I" + std::to_string(first + 7) + "@\n";
  }
  return out + "0 TRLR\n";
}

struct Files {
  QTemporaryDir tmp;
  std::string path(const std::string& name) const { return tmp.filePath(QString::fromStdString(name)).toStdString(); }
  std::string write(const std::string& name, const std::string& text) const {
    const std::string p = path(name);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned. Binary mode keeps the line ends as they are in the text.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
};

Files& files() {
  static Files f;
  return f;
}

// The benchmark library may call a benchmark function several times while it settles the iteration
// count; the text is generated once per size. Adding another size does not move a map's entries,
// so references returned earlier stay valid.
const std::string& gedcomText(int n) {
  static std::map<int, std::string> cache;
  auto& text = cache[n];
  if (text.empty()) text = generateGedcom(n);
  return text;
}

// A provider with a preferences file and no dialogs.
struct Provider {
  // Declared before the provider, which is given its address: members are built in this order and
  // destroyed in reverse.
  JsonFilePreferences prefs{files().tmp.filePath("prefs.json")};
  GedcomProvider provider{GedcomProvider::Services{.preferences = &prefs, .dialogs = nullptr}};
};

void BM_BareParseGedcom(benchmark::State& state) {
  const std::string& text = gedcomText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The document is also freed within the iteration, so its destruction is timed too.
    GedcomDocument doc = GedcomService::parse(base::decodeText(text), "tree.ged");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  // Counts persons only; the 50,000 family records that come with 200,000 persons are not in this
  // rate.
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_OpenGedcomFile(benchmark::State& state) {
  const std::string& text = gedcomText(static_cast<int>(state.range(0)));
  const std::string path = files().write("tree" + std::to_string(state.range(0)) + ".ged", text);
  // One provider serves the whole loop, so from the second iteration on a tree is opened over the
  // one already loaded.
  Provider p;
  for (auto _ : state) {
    if (!QCoro::waitFor(p.provider.loadFromPath(path))) state.SkipWithError("open failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_BareLoadDocument(benchmark::State& state) {
  const std::string& text = bench_support::convertedText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    PvoxTree tree = PvoxGenealogyReader::load(base::decodeText(text), "tree.pvox");
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_OpenDocumentFile(benchmark::State& state) {
  const std::string& text = bench_support::convertedText(static_cast<int>(state.range(0)));
  const std::string path = files().write("tree" + std::to_string(state.range(0)) + ".pvox", text);
  Provider p;
  for (auto _ : state) {
    if (!QCoro::waitFor(p.provider.loadFromPath(path))) state.SkipWithError(p.provider.error().value_or("").c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// One edit of an open tree: a person added beside a spouse, and a person updated.
template <bool document>
void BM_EditLargeTree(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = document ? files().write("edit" + std::to_string(n) + ".pvox", bench_support::convertedText(n))
                                    : files().write("edit" + std::to_string(n) + ".ged", gedcomText(n));
  Provider p;
  // Loading stays outside the timed loop, and the return keeps a failed load from reaching the
  // document access below.
  if (!QCoro::waitFor(p.provider.loadFromPath(path))) {
    state.SkipWithError("open failed");
    return;
  }
  const std::string someone = p.provider.document()->individuals().entryAt(0).first;
  int round = 0;
  for (auto _ : state) {
    // Even rounds add and odd rounds update, so the reported time averages the two kinds of edit.
    // They pile up on one provider: each is applied to what the earlier ones left.
    if (round++ % 2 == 0) {
      p.provider.addIndividual({.givenName = "New", .sex = "F", .birthDate = "1900", .spouseId = someone});
    } else {
      p.provider.updateIndividual(someone, {.givenName = "Renamed", .surname = "Smith",
                                            .birth = tree_edits::eventChange("1 MAR 1901", "Leeds", std::nullopt)});
    }
  }
}

}  // namespace

BENCHMARK(BM_BareParseGedcom)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenGedcomFile)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLoadDocument)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDocumentFile)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditLargeTree<false>)->Name("BM_EditGedcomTree")->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditLargeTree<true>)->Name("BM_EditDocumentTree")->Arg(50000)->Unit(benchmark::kMillisecond);

// QCoro::waitFor runs a Qt event loop, so the application object has to exist before the first
// benchmark; hence a main here in place of the benchmark library's own.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Initialize has already taken out the flags it knows, so anything left over ends the run before
  // measuring starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
