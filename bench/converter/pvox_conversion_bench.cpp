// GEDCOM to document conversion on generated files of 1,000, 10,000 and
// 100,000 individuals (about half as many families): the line reader alone,
// the assembly of the document text from the read lines, and the whole
// conversion (reading, assembly, the canonical text written section by
// section),
// beside the model's own GEDCOM read of the same file; and how fast the
// conversion's work could go if it were split over threads.
//
// The files mix every date form, take places from a pool under a PLAC FORM
// header, give every fact one or two citations (a fifth of them repeating an
// earlier one exactly), and carry notes and pictures framed by crops. The
// pictures are served from memory through the reader, so a conversion reads
// and measures each one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_picture.h"
#include "converter/pvox_conversion.h"
#include "converter/pvox_genealogy_service.h"
#include "gedcom/gedcom_service.h"
#include "support/processes.h"

namespace {

constexpr const char* kGiven[] = {"John", "Mary", "William", "Elizabeth", "Thomas", "Anne", "James", "Sarah"};
constexpr const char* kSurnames[] = {"Smith", "Taylor", "Brown", "Wilson", "Evans", "Walker", "Wright", "Hughes"};
constexpr const char* kCounties[] = {"Yorkshire", "Somerset", "Lancashire", "Kent", "Devon", "Norfolk"};
constexpr const char* kCountries[] = {"England", "Ireland", "Scotland", "Wales"};
constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr const char* kOccupations[] = {"Farmer", "Weaver", "Miner", "Clerk", "Teacher", "Blacksmith"};

class Generator {
 public:
  explicit Generator(int individuals, std::uint32_t seed = 11) : n_(individuals), random_(seed) {
    for (int p = 0; p < 400; ++p) {
      std::string place = "Town" + std::to_string(p) + ", " + kCounties[p % 6] + ", " + kCountries[p % 4];
      // A few places that do not fit the form.
      if (p % 25 == 0) place = "Parish of St Ann" + std::to_string(p);
      places_.push_back(std::move(place));
    }
  }

  std::string text() {
    out_ = "0 HEAD\n1 SOUR Bench\n1 DATE 5 JAN 2020\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n";
    out_ += "1 PLAC\n2 FORM City, County, Country\n";
    const int sources = std::max(5, n_ / 50);
    for (int s = 1; s <= sources; ++s) {
      out_ += "0 @S" + std::to_string(s) + "@ SOUR\n1 TITL Register of parish " + std::to_string(s) +
              "\n1 AUTH Clerk " + std::to_string(s) + "\n";
    }
    const int pictures = std::max(1, n_ / 10);
    for (int o = 1; o <= pictures; ++o) {
      out_ += "0 @O" + std::to_string(o) + "@ OBJE\n1 FILE photos/p" + std::to_string(o) +
              ".png\n2 FORM png\n3 TYPE photo\n2 TITL Portrait " + std::to_string(o) + "\n";
    }
    sources_ = sources;
    pictures_ = pictures;
    const int families = n_ / 2;
    for (int i = 1; i <= n_; ++i) individual(i, families);
    for (int f = 1; f <= families; ++f) family(f);
    out_ += "0 @N1@ NOTE A note shared by many people, kept once as a record.\n";
    out_ += "0 TRLR\n";
    return std::move(out_);
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
  std::string year() { return std::to_string(1650 + pick(350)); }
  std::string day() { return std::to_string(1 + pick(28)) + " " + kMonths[pick(12)] + " " + year(); }

  // Every date form: exact, month and year, year, ranges and periods,
  // approximations, dual years, interpreted, phrases, other calendars.
  std::string date() {
    switch (pick(14)) {
      case 0: return "ABT " + year();
      case 1: return "BEF " + day();
      case 2: return "AFT " + year();
      case 3: return "BET " + year() + " AND " + std::to_string(2000 + pick(20));
      case 4: return "FROM " + day() + " TO " + std::to_string(2000 + pick(20));
      case 5: return std::string(kMonths[pick(12)]) + " " + year();
      case 6: return year();
      case 7: return std::to_string(1 + pick(28)) + " FEB 17" + std::to_string(10 + pick(40)) + "/" +
                     std::to_string(11 + pick(40));
      case 8: return "INT " + day() + " (about Candlemas)";
      case 9: return "(the winter of the great frost)";
      case 10: return "@#DJULIAN@ " + day();
      case 11: return "EST " + year();
      case 12: return "CAL " + year();
      default: return day();
    }
  }

  // One or two citations; a fifth of them repeat one written before.
  void citations(int level) {
    const int count = 1 + pick(2);
    for (int c = 0; c < count; ++c) {
      std::string text;
      if (!written_.empty() && pick(5) == 0) {
        text = written_[static_cast<std::size_t>(pick(static_cast<int>(written_.size())))];
      } else {
        text = " SOUR @S" + std::to_string(1 + pick(sources_)) + "@\n";
        text += "+1 PAGE folio " + std::to_string(1 + pick(400)) + ", entry " + std::to_string(1 + pick(60)) + "\n";
        if (pick(3) == 0) text += "+1 QUAY " + std::to_string(pick(4)) + "\n";
        if (pick(4) == 0) text += "+1 DATA\n+2 TEXT Entered in the register by the curate.\n";
        if (written_.size() < 4096) written_.push_back(text);
      }
      // Write at this level: "+k" becomes level + k.
      std::size_t start = 0;
      bool first = true;
      while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line(text.data() + start, end - start);
        if (first) {
          out_ += std::to_string(level);
          out_ += line;
        } else {
          out_ += std::to_string(level + (line[1] - '0'));
          out_ += line.substr(2);
        }
        out_ += '\n';
        first = false;
        start = end + 1;
      }
    }
  }

  void event(const char* tag, bool withPlace) {
    out_ += std::string("1 ") + tag + "\n2 DATE " + date() + "\n";
    if (withPlace) out_ += "2 PLAC " + places_[static_cast<std::size_t>(pick(static_cast<int>(places_.size())))] + "\n";
    citations(2);
  }

  void individual(int i, int families) {
    out_ += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME " + kGiven[pick(8)] + " /" + kSurnames[pick(8)] + "/\n";
    if (i % 7 == 0) out_ += "2 GIVN " + std::string(kGiven[pick(8)]) + "\n";
    citations(2);
    out_ += i % 2 ? "1 SEX M\n" : "1 SEX F\n";
    event("BIRT", true);
    if (i % 2 == 0) event("DEAT", true);
    if (i % 3 == 0) event("BURI", true);
    if (i % 4 == 0) {
      out_ += "1 OCCU " + std::string(kOccupations[pick(6)]) + "\n2 DATE " + date() + "\n";
      citations(2);
    }
    if (i % 6 == 0) event("RESI", true);
    const int spouseFamily = (i + 1) / 2;
    if (spouseFamily <= families) out_ += "1 FAMS @F" + std::to_string(spouseFamily) + "@\n";
    if (i > 4) {
      const int childOf = (i - 1) / 4;
      if (childOf >= 1 && childOf <= families) out_ += "1 FAMC @F" + std::to_string(childOf) + "@\n";
    }
    if (i % 5 == 0) {
      out_ += "1 NOTE Lived most of a long life in the parish and is buried in the churchyard beside the\n";
      out_ += "2 CONC  family of the first wife.\n2 CONT Source: parish register.\n";
    }
    if (i % 11 == 0) out_ += "1 NOTE @N1@\n";
    if (i % 3 == 0) {
      out_ += "1 OBJE @O" + std::to_string(1 + pick(pictures_)) + "@\n2 CROP\n3 LEFT " + std::to_string(pick(100)) +
              "\n3 TOP " + std::to_string(pick(100)) + "\n3 WIDTH " + std::to_string(100 + pick(200)) +
              "\n3 HEIGHT " + std::to_string(100 + pick(150)) + "\n";
      if (i % 9 == 0) out_ += "2 _PRIM Y\n";
    }
    if (i % 2 == 0) out_ += "1 CHAN\n2 DATE " + day() + "\n";
  }

  void family(int f) {
    out_ += "0 @F" + std::to_string(f) + "@ FAM\n1 HUSB @I" + std::to_string(2 * f - 1) + "@\n1 WIFE @I" +
            std::to_string(2 * f) + "@\n";
    event("MARR", true);
    if (f % 20 == 0) event("DIV", false);
    for (int c = 4 * f + 1; c <= 4 * f + 4 && c <= n_; ++c) out_ += "1 CHIL @I" + std::to_string(c) + "@\n";
    if (f % 8 == 0) out_ += "1 OBJE\n2 FILE photos/f" + std::to_string(f) + ".png\n2 FORM png\n";
  }

  int n_;
  std::mt19937 random_;
  std::vector<std::string> places_;
  std::vector<std::string> written_;
  std::string out_;
  int sources_ = 0;
  int pictures_ = 0;
};

const std::string& gedcomText(int individuals) {
  static std::map<int, std::string> cache;
  auto it = cache.find(individuals);
  if (it == cache.end()) it = cache.emplace(individuals, Generator(individuals).text()).first;
  return it->second;
}

const PvoxGedcomConversionOptions& options() {
  static const PvoxGedcomConversionOptions value{.readMedia = bench_picture::readPicture,
                                                 .today = [] { return CalendarDate{2024, 3, 7}; }};
  return value;
}

double megabytes(long kilobytes) { return static_cast<double>(kilobytes) / 1024.0; }

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void report(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["file_MB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}

void BM_ConverterLineReader(benchmark::State& state) {
  const std::string& text = gedcomText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pvox_genealogy_service::Parsed parsed = pvox_genealogy_service::parseGedcom(text);
    benchmark::DoNotOptimize(parsed.roots.data());
  }
  report(state, text);
}
BENCHMARK(BM_ConverterLineReader)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The document from read lines, in the pieces the canonical writer reads:
// every writer, without the line reader and the canonical text. "built_MB":
// the built text and the values written directly.
void BM_ConverterAssembly(benchmark::State& state) {
  const std::string& text = gedcomText(static_cast<int>(state.range(0)));
  const pvox_genealogy_service::Parsed parsed = pvox_genealogy_service::parseGedcom(text);
  std::size_t builtSize = 0;
  for (auto _ : state) {
    pvox_genealogy_service::Conv conv("bench.ged", pvox_genealogy_service::defaultLabel("bench.ged"), "", "2024-03-07",
                                      parsed.warnings, options().readMedia, true);
    // As a conversion of this text assembles it: the bulky values written
    // directly.
    conv.directEvidence = true;
    pvox_genealogy_service::Assembled built = conv.assemble(parsed.roots);
    builtSize = built.frame.size() + built.direct.bytes();
    for (const auto& section : built.sections) {
      for (const std::string& piece : section.pieces) builtSize += piece.size();
    }
    benchmark::DoNotOptimize(built.frame.data());
  }
  report(state, text);
  state.counters["built_MB"] = static_cast<double>(builtSize) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ConverterAssembly)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ConverterConvertGedcom(benchmark::State& state) {
  const std::string& text = gedcomText(static_cast<int>(state.range(0)));
  const long before = peakKilobytes();
  for (auto _ : state) {
    PvoxConversionResult result = PvoxGenealogyService::convertGedcom(text, true, "bench.ged", options());
    benchmark::DoNotOptimize(result.text.data());
  }
  report(state, text);
  // The process's high-water mark: meaningful for the first benchmark run in
  // a process (--benchmark_filter on one size).
  state.counters["peak_MB"] = megabytes(peakKilobytes());
  state.counters["peak_rise_MB"] = megabytes(peakKilobytes() - before);
}
BENCHMARK(BM_ConverterConvertGedcom)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The model's own GEDCOM read of the same file.
void BM_ConverterModelRead(benchmark::State& state) {
  const std::string& text = gedcomText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    GedcomDocument document = GedcomService::parse(text, "bench.ged");
    benchmark::DoNotOptimize(&document);
  }
  report(state, text);
}
BENCHMARK(BM_ConverterModelRead)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A whole conversion and the model's read, alternately in one loop, so that
// both meet the same load; "ratio" is conversion time over read time.
void BM_ConverterVersusModelRead(benchmark::State& state) {
  const std::string& text = gedcomText(static_cast<int>(state.range(0)));
  double convertSeconds = 0;
  double readSeconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    {
      GedcomDocument document = GedcomService::parse(text, "bench.ged");
      benchmark::DoNotOptimize(&document);
    }
    const auto t1 = std::chrono::steady_clock::now();
    {
      PvoxConversionResult result = PvoxGenealogyService::convertGedcom(text, true, "bench.ged", options());
      benchmark::DoNotOptimize(result.text.data());
    }
    const auto t2 = std::chrono::steady_clock::now();
    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    convertSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double mb = static_cast<double>(text.size()) / 1e6 * static_cast<double>(state.iterations());
  state.counters["ratio"] = convertSeconds / readSeconds;
  state.counters["convert_MBps"] = mb / convertSeconds;
  state.counters["read_MBps"] = mb / readSeconds;
}
BENCHMARK(BM_ConverterVersusModelRead)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The conversion with its thread setting (`threads`: 1, 2, 4, 8, and 0, the
// converter's own choice, which conversions use unless told), each
// iteration a fresh process (veldra_convert_process --workers K), beside
// `cat` of the file (a process) and the model's own read (in this process),
// in the same iteration so that the load falls on all three alike. The text
// written must have the digest of the conversion on one thread (run first,
// once, when the 1-thread case has not run in this process): a different
// text fails the benchmark. Counters: `MBps` of input by the median wall
// time, `x_read` the conversion's wall time over the model read's, `x_cat`
// over `cat`'s, `peak_x_file` the conversion process's peak resident size
// over the file's size, `load` the machine's one-minute load at the start.
void BM_ConverterOnThreads(benchmark::State& state) {
  const std::string& text = gedcomText(static_cast<int>(state.range(0)));
  const auto threads = static_cast<std::size_t>(state.range(1));
  static std::map<int, std::string> files;
  std::string& file = files[static_cast<int>(state.range(0))];
  if (file.empty()) {
    file = bench_support::temporaryPath("threads-" + std::to_string(state.range(0)) + ".ged");
    std::ofstream(file, std::ios::binary) << text;
    static const int removed = std::atexit([] {
      for (const auto& [n, path] : files) std::remove(path.c_str());
    });
    (void)removed;
  }
  struct Run {
    double wall = 0;
    std::string digest;
    long peakKilobytes = 0;
  };
  const auto convert = [&](std::size_t setting) {
    std::string output;
    bench_support::runProcess({VELDRA_CONVERT_PROCESS, "--workers", std::to_string(setting), file}, &output);
    std::istringstream figures(output);
    long long nanoseconds = 0;
    std::size_t size = 0;
    Run run;
    figures >> nanoseconds >> size >> run.digest >> run.peakKilobytes;
    run.wall = static_cast<double>(nanoseconds) / 1e9;
    return run;
  };
  static std::map<int, std::string> oneThreadDigests;
  std::string& expected = oneThreadDigests[static_cast<int>(state.range(0))];
  if (expected.empty() && threads != 1) expected = convert(1).digest;
  double load = 0;
  getloadavg(&load, 1);
  bench_support::runProcess({"/bin/cat", file});  // into the page cache
  std::vector<double> walls;
  double convertSeconds = 0;
  double readSeconds = 0;
  double catSeconds = 0;
  long peak = 0;
  for (auto _ : state) {
    catSeconds += bench_support::runProcess({"/bin/cat", file}).wall;
    const auto t0 = std::chrono::steady_clock::now();
    {
      GedcomDocument document = GedcomService::parse(text, "bench.ged");
      benchmark::DoNotOptimize(&document);
    }
    readSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const Run run = convert(threads);
    if (expected.empty()) expected = run.digest;
    if (run.digest != expected) {
      state.SkipWithError("the text differs from the conversion on one thread");
      return;
    }
    state.SetIterationTime(run.wall);
    walls.push_back(run.wall);
    convertSeconds += run.wall;
    peak = std::max(peak, run.peakKilobytes);
  }
  std::sort(walls.begin(), walls.end());
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  state.counters["MBps"] = megabytes / walls[walls.size() / 2];
  state.counters["MBps_best"] = megabytes / walls.front();
  state.counters["x_read"] = convertSeconds / readSeconds;
  state.counters["x_cat"] = convertSeconds / catSeconds;
  state.counters["peak_x_file"] = static_cast<double>(peak) * 1024.0 / static_cast<double>(text.size());
  state.counters["load"] = load;
}
BENCHMARK(BM_ConverterOnThreads)
    ->ArgsProduct({{100000}, {1, 2, 4, 8, 0}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What any split of the conversion over threads could reach on this machine:
// the file cut into `slices` smaller files, each holding a share of the
// persons and families and all the other records (header, sources,
// pictures, notes), all converted at once, each by `convertGedcom` in a
// process of its own (veldra_convert_process), with nothing shared or
// ordered between them. The texts are not the document (keys, running
// numbers and first-seen orders restart in every part), so this is a ceiling
// on speed, not a way to convert: a real split also needs one ordered pass
// for those choices and one text at the end. The time is the slowest part's
// conversion, as its process measures it (one slice: the whole file in a
// fresh process); "wall_ms" also counts starting the processes and reading
// the files; "parts_MB": the texts written.
void BM_ConverterSlicesInParallel(benchmark::State& state) {
  const std::string& text = gedcomText(static_cast<int>(state.range(0)));
  const auto slices = static_cast<std::size_t>(state.range(1));
  // The file's records (each from its level-0 line to the next), sorted
  // into persons, families and the others.
  std::vector<std::string_view> persons;
  std::vector<std::string_view> families;
  std::string others;
  std::string_view trailer;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = text.find("\n0 ", at);
    next = next == std::string::npos ? text.size() : next + 1;
    const std::string_view record(text.data() + at, next - at);
    const std::string_view head = record.substr(0, record.find('\n'));
    if (head.ends_with(" INDI")) {
      persons.push_back(record);
    } else if (head.ends_with(" FAM")) {
      families.push_back(record);
    } else if (head == "0 TRLR") {
      trailer = record;
    } else {
      others += record;
    }
    at = next;
  }
  const std::string stem = bench_support::temporaryPath("part-");
  std::vector<std::string> files;
  for (std::size_t part = 0; part < slices; ++part) {
    std::string body = others;
    for (const auto* records : {&persons, &families}) {
      for (std::size_t i = records->size() * part / slices; i < records->size() * (part + 1) / slices; ++i) {
        body += (*records)[i];
      }
    }
    body += trailer;
    files.push_back(stem + std::to_string(part) + ".ged");
    std::ofstream(files.back(), std::ios::binary) << body;
  }
  double wallSeconds = 0;
  std::size_t written = 0;
  for (auto _ : state) {
    std::vector<bench_support::StartedProcess> started;
    for (const std::string& file : files) started.push_back(bench_support::startProcess({VELDRA_CONVERT_PROCESS, file}, true));
    double slowest = 0;
    double wall = 0;
    written = 0;
    for (bench_support::StartedProcess& process : started) {
      std::string output;
      wall = std::max(wall, bench_support::finishProcess(process, &output).wall);
      std::istringstream figures(output);
      double nanoseconds = 0;
      std::size_t size = 0;
      figures >> nanoseconds >> size;
      slowest = std::max(slowest, nanoseconds / 1e9);
      written += size;
    }
    state.SetIterationTime(slowest);
    wallSeconds += wall;
  }
  for (const std::string& file : files) std::remove(file.c_str());
  report(state, text);
  state.counters["parts_MB"] = static_cast<double>(written) / (1024.0 * 1024.0);
  state.counters["wall_ms"] = wallSeconds * 1000.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ConverterSlicesInParallel)
    ->Args({100000, 1})
    ->Args({100000, 6})
    ->Args({100000, 8})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same ceiling in one process: the file's lines read once, its records
// cut into parts as above, each part assembled and written on a thread of
// its own, nothing shared or ordered between them (veldra_convert_process
// --threads). The time is the slowest part's; `read_ms` is the reading of
// the lines, which this leaves out. With the third argument 1 each thread's
// heap is grown in whole steps that the C library advises into large pages
// (its padding of a new heap set to a heap's whole size); with 0 a thread's
// heap grows page by page, as a process's threads do by default.
void BM_ConverterSlicesOnThreads(benchmark::State& state) {
  const std::string& text = gedcomText(static_cast<int>(state.range(0)));
  const auto slices = static_cast<std::size_t>(state.range(1));
  const std::string file = bench_support::temporaryPath("whole.ged");
  std::ofstream(file, std::ios::binary) << text;
  const char* current = std::getenv("GLIBC_TUNABLES");
  std::string tunables = std::string("GLIBC_TUNABLES=") + (current ? current : "");
  if (state.range(2) != 0) {
    if (tunables.back() != '=') tunables += ':';
    tunables += "glibc.malloc.top_pad=67108864";
  }
  double readSeconds = 0;
  double wallSeconds = 0;
  std::size_t written = 0;
  for (auto _ : state) {
    std::string output;
    bench_support::runProcess(
        {"/usr/bin/env", tunables, VELDRA_CONVERT_PROCESS, "--threads", std::to_string(slices), file}, &output);
    std::istringstream figures(output);
    double read = 0;
    double slowest = 0;
    double wall = 0;
    figures >> read >> slowest >> wall >> written;
    state.SetIterationTime(slowest / 1e9);
    readSeconds += read / 1e9;
    wallSeconds += wall / 1e9;
  }
  std::remove(file.c_str());
  report(state, text);
  state.counters["parts_MB"] = static_cast<double>(written) / (1024.0 * 1024.0);
  state.counters["read_ms"] = readSeconds * 1000.0 / static_cast<double>(state.iterations());
  state.counters["wall_ms"] = wallSeconds * 1000.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ConverterSlicesOnThreads)
    ->Args({100000, 1, 1})
    ->Args({100000, 8, 0})
    ->Args({100000, 8, 1})
    ->Args({100000, 12, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
