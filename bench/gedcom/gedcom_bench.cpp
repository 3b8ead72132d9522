// GEDCOM read and write throughput on generated files of 10,000 and 200,000
// individuals (about 35 MB at the larger size).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gedcom/gedcom_service.h"
#include "support/processes.h"

namespace {

constexpr const char* kGiven[] = {"John", "Mary", "William", "Elizabeth", "Thomas", "Anne", "James", "Sarah",
                                  "Robert", "Margaret", "Henry", "Jane"};
constexpr const char* kSurnames[] = {"Smith", "Taylor", "Brown", "Wilson", "Evans", "Walker",
                                     "Wright", "Green", "Hall", "Wood", "Clarke", "Hughes"};
constexpr const char* kPlaces[] = {"Leeds, Yorkshire", "Bath, Somerset", "Cork, Ireland", "Perth, Scotland"};
constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// A lineage-linked GEDCOM text: couples with two children each, every person
// with a name, sex, birth and change date, some with deaths, notes, pictures
// and occupations. With `carried`, the lines that stand under modelled lines
// are added as real files have them: coordinates under places, citations
// under dates and notes, relation codes under children.
std::string generateGedcom(int individuals, bool carried = false, std::uint32_t seed = 7) {
  std::mt19937 random(seed);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };
  std::string out = "0 HEAD\n1 SOUR Bench\n1 GEDC\n2 VERS 5.5.1\n2 FORM LINEAGE-LINKED\n1 CHAR UTF-8\n";
  const int families = individuals / 4;
  const auto date = [&] {
    return std::to_string(1 + pick(28)) + " " + kMonths[pick(12)] + " " + std::to_string(1700 + pick(300));
  };
  for (int i = 1; i <= individuals; ++i) {
    const std::string given = kGiven[pick(12)];
    const std::string surname = kSurnames[pick(12)];
    out += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME " + given + " /" + surname + "/\n";
    out += i % 2 ? "1 SEX M\n" : "1 SEX F\n";
    out += "1 BIRT\n2 DATE " + date() + "\n";
    if (carried && i % 3 == 0) out += "3 SOUR @S1@\n4 PAGE p. 12\n";
    out += std::string("2 PLAC ") + kPlaces[pick(4)] + "\n";
    if (carried) out += "3 MAP\n4 LATI N53.8\n4 LONG W1.55\n";
    if (i % 3 == 0) out += "1 DEAT\n2 DATE " + date() + "\n";
    const int family = (i - 1) / 4 + 1;
    if ((i - 1) % 4 < 2) {
      out += "1 FAMS @F" + std::to_string(family) + "@\n";
    } else if (family > 1) {
      out += "1 FAMC @F" + std::to_string(family - 1) + "@\n";
    }
    if (i % 5 == 0) out += "1 OCCU Farmer\n2 DATE 1851\n";
    if (i % 10 == 0) {
      out += "1 NOTE Lived most of a long life in the parish and is buried in the churchyard beside the\n";
      out += "2 CONC  family of the first wife.\n2 CONT Source: parish register.\n";
      if (carried) out += "2 SOUR @S1@\n";
    }
    if (i % 11 == 0) out += "1 OBJE\n2 FILE photos/p" + std::to_string(i) + ".jpg\n2 FORM jpg\n2 CROP\n3 TOP 10\n3 LEFT 20\n2 _PRIM Y\n";
    if (i % 2 == 0) out += "1 CHAN\n2 DATE " + date() + "\n";
  }
  for (int f = 1; f <= families; ++f) {
    const int first = (f - 1) * 4 + 1;
    out += "0 @F" + std::to_string(f) + "@ FAM\n1 HUSB @I" + std::to_string(first) + "@\n1 WIFE @I" +
           std::to_string(first + 1) + "@\n1 MARR\n2 DATE " + date() + "\n2 PLAC " + kPlaces[pick(4)] + "\n";
    if (f < families) {
      out += "1 CHIL @I" + std::to_string(first + 6) + "@\n";
      if (carried) out += "2 _FREL Natural\n2 _MREL Natural\n";
      out += "1 CHIL @I" + std::to_string(first + 7) + "@\n";
      if (carried) out += "2 _FREL Adopted\n2 _MREL Natural\n";
    }
  }
  out += "0 @S1@ SOUR\n1 TITL Parish registers\n0 TRLR\n";
  return out;
}

const std::string& gedcomText(int individuals, bool carried = false) {
  static std::map<std::pair<int, bool>, std::string> cache;
  auto& text = cache[{individuals, carried}];
  if (text.empty()) text = generateGedcom(individuals, carried);
  return text;
}

void parse(benchmark::State& state, bool carried) {
  const std::string& text = gedcomText(static_cast<int>(state.range(0)), carried);
  // One untimed read first: the first touch of fresh heap pages is costly on
  // some machines and would otherwise dominate the single run at the largest size.
  { auto warm = GedcomService::parse(text, "bench.ged"); }
  for (auto _ : state) {
    auto doc = GedcomService::parse(text, "bench.ged");
    benchmark::DoNotOptimize(doc);
    // Releasing the tree is not part of reading.
    state.PauseTiming();
    doc = GedcomDocument();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * state.range(0) * 1.25,
                                                   benchmark::Counter::kIsRate);
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_GedcomParse(benchmark::State& state) { parse(state, false); }

// The same people with coordinates, citations and relation codes under
// their modelled lines.
void BM_GedcomParseCarried(benchmark::State& state) { parse(state, true); }

void BM_GedcomSerialize(benchmark::State& state) {
  const std::string& text = gedcomText(static_cast<int>(state.range(0)));
  const GedcomDocument doc = GedcomService::parse(text, "bench.ged");
  const auto today = [] { return CalendarDate{.year = 2024, .month = 3, .day = 3}; };
  std::size_t written = 0;
  { auto warm = GedcomService::serialize(doc, {}, today); }
  for (auto _ : state) {
    std::string out = GedcomService::serialize(doc, {}, today);
    written = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(written));
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * state.range(0) * 1.25,
                                                   benchmark::Counter::kIsRate);
  state.counters["MB"] = static_cast<double>(written) / 1e6;
}

// ---- The whole process ------------------------------------------------------
// A GEDCOM file opened by a program that does nothing else (read the bytes,
// decode, parse: veldra_gedcom_read_process) against `cat FILE > /dev/null`,
// both run as processes, one after the other in every iteration so that the
// load of the machine falls on both alike. The file is in the page cache.

// The 200,000-person file, written once to the temporary folder.
const std::string& benchFile(int individuals) {
  static std::map<int, std::string> paths;
  std::string& path = paths[individuals];
  if (path.empty()) {
    path = bench_support::temporaryPath(std::to_string(individuals) + ".ged");
    std::ofstream(path, std::ios::binary) << gedcomText(individuals);
    static const int removed = std::atexit([] {
      for (const auto& [n, file] : paths) std::remove(file.c_str());
    });
    (void)removed;
  }
  return path;
}

using bench_support::ProcessTimes;
using bench_support::runProcess;

// Wall-time ratios, and processor-time ratios beside them (on a loaded
// machine the processor time says more about the program than the wall time).
void BM_GedcomReadProcess(benchmark::State& state) {
  const std::string& file = benchFile(static_cast<int>(state.range(0)));
  runProcess({"/bin/cat", file});  // into the page cache
  std::vector<double> ratios;
  ProcessTimes catTotal;
  ProcessTimes readTotal;
  for (auto _ : state) {
    const ProcessTimes cat = runProcess({"/bin/cat", file});
    const ProcessTimes read = runProcess({VELDRA_GEDCOM_READ_PROCESS, file});
    state.SetIterationTime(read.wall);
    catTotal.wall += cat.wall;
    catTotal.cpu += cat.cpu;
    readTotal.wall += read.wall;
    readTotal.cpu += read.cpu;
    ratios.push_back(read.wall / cat.wall);
  }
  std::sort(ratios.begin(), ratios.end());
  const double n = static_cast<double>(state.iterations());
  state.counters["cat ms"] = catTotal.wall / n * 1e3;
  state.counters["x cat"] = readTotal.wall / catTotal.wall;
  state.counters["x cat min"] = ratios.front();
  state.counters["x cat max"] = ratios.back();
  state.counters["cpu ms"] = readTotal.cpu / n * 1e3;
  state.counters["cat cpu ms"] = catTotal.cpu / n * 1e3;
  state.counters["x cat cpu"] = readTotal.cpu / catTotal.cpu;
  state.counters["MB"] = static_cast<double>(gedcomText(static_cast<int>(state.range(0))).size()) / 1e6;
}

// The first read in a process against the reads that follow it there, by
// wall time and by processor time.
void BM_GedcomFirstRead(benchmark::State& state) {
  const std::string& file = benchFile(static_cast<int>(state.range(0)));
  runProcess({"/bin/cat", file});
  std::vector<double> ratios;
  double firstTotal = 0;
  double repeatedTotal = 0;
  double firstCpu = 0;
  double repeatedCpu = 0;
  for (auto _ : state) {
    std::string output;
    runProcess({VELDRA_GEDCOM_READ_PROCESS, file, "3"}, &output);
    std::istringstream lines(output);
    double wall[3] = {};
    double cpu[3] = {};
    for (int i = 0; i < 3; ++i) lines >> wall[i] >> cpu[i];
    const double repeated = std::min(wall[1], wall[2]);
    state.SetIterationTime(wall[0] / 1e9);
    firstTotal += wall[0];
    repeatedTotal += repeated;
    firstCpu += cpu[0];
    repeatedCpu += std::min(cpu[1], cpu[2]);
    ratios.push_back(wall[0] / repeated);
  }
  std::sort(ratios.begin(), ratios.end());
  const double n = static_cast<double>(state.iterations());
  state.counters["repeated ms"] = repeatedTotal / n / 1e6;
  state.counters["first/repeated"] = firstTotal / repeatedTotal;
  state.counters["min"] = ratios.front();
  state.counters["max"] = ratios.back();
  state.counters["first/repeated cpu"] = firstCpu / repeatedCpu;
}

BENCHMARK(BM_GedcomReadProcess)->Arg(200000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GedcomFirstRead)->Arg(200000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_GedcomParse)->Arg(10000)->Arg(200000)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GedcomParseCarried)->Arg(200000)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GedcomSerialize)->Arg(10000)->Arg(200000)->MinTime(3.0)->Unit(benchmark::kMillisecond);

}  // namespace
