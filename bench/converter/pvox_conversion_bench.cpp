// GEDCOM to document conversion: the line reader alone, and a whole
// conversion (reading, assembly, the canonical parse and format at the end),
// on generated files of 10,000 and 200,000 individuals (about 38 MB at the
// larger size).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>

#include "converter/pvox_conversion.h"
#include "converter/pvox_genealogy_service.h"

namespace {

constexpr const char* kGiven[] = {"John", "Mary", "William", "Elizabeth", "Thomas", "Anne"};
constexpr const char* kSurnames[] = {"Smith", "Taylor", "Brown", "Wilson", "Evans", "Walker"};
constexpr const char* kPlaces[] = {"Leeds, Yorkshire", "Bath, Somerset", "Cork, Ireland", "Perth, Scotland"};
constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Couples with two children each; every person with a name, sex, birth and
// change date, some with deaths, notes continued over CONC and CONT lines,
// and CRLF line ends throughout.
std::string generateGedcom(int individuals, std::uint32_t seed = 11) {
  std::mt19937 random(seed);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };
  const auto date = [&] {
    return std::to_string(1 + pick(28)) + " " + kMonths[pick(12)] + " " + std::to_string(1700 + pick(300));
  };
  std::string out = "0 HEAD\r\n1 SOUR Bench\r\n1 DATE 5 JAN 2020\r\n1 GEDC\r\n2 VERS 5.5.1\r\n1 CHAR UTF-8\r\n";
  for (int i = 1; i <= individuals; ++i) {
    out += "0 @I" + std::to_string(i) + "@ INDI\r\n1 NAME " + kGiven[pick(6)] + " /" + kSurnames[pick(6)] + "/\r\n";
    out += i % 2 ? "1 SEX M\r\n" : "1 SEX F\r\n";
    out += "1 BIRT\r\n2 DATE " + date() + "\r\n2 PLAC " + kPlaces[pick(4)] + "\r\n";
    if (i % 3 == 0) out += "1 DEAT\r\n2 DATE ABT " + std::to_string(1750 + pick(250)) + "\r\n";
    const int family = (i - 1) / 4 + 1;
    if ((i - 1) % 4 < 2) {
      out += "1 FAMS @F" + std::to_string(family) + "@\r\n";
    } else if (family > 1) {
      out += "1 FAMC @F" + std::to_string(family - 1) + "@\r\n";
    }
    if (i % 10 == 0) {
      out += "1 NOTE Lived most of a long life in the parish and is buried in the churchyard beside the\r\n";
      out += "2 CONC  family of the first wife.\r\n2 CONT Source: parish register.\r\n";
    }
    if (i % 2 == 0) out += "1 CHAN\r\n2 DATE " + date() + "\r\n";
  }
  for (int f = 1; f <= individuals / 4; ++f) {
    const int first = (f - 1) * 4 + 1;
    out += "0 @F" + std::to_string(f) + "@ FAM\r\n1 HUSB @I" + std::to_string(first) + "@\r\n1 WIFE @I" +
           std::to_string(first + 1) + "@\r\n1 MARR\r\n2 DATE " + date() + "\r\n1 CHIL @I" +
           std::to_string(first + 2) + "@\r\n1 CHIL @I" + std::to_string(first + 3) + "@\r\n";
  }
  out += "0 TRLR\r\n";
  return out;
}

const std::string& gedcomText(int individuals) {
  static std::map<int, std::string> cache;
  auto it = cache.find(individuals);
  if (it == cache.end()) it = cache.emplace(individuals, generateGedcom(individuals)).first;
  return it->second;
}

void report(benchmark::State& state, const std::string& text, int individuals) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(individuals) * 1.25 *
                                                       static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_ConverterLineReader(benchmark::State& state) {
  const int individuals = static_cast<int>(state.range(0));
  const std::string& text = gedcomText(individuals);
  for (auto _ : state) {
    pvox_genealogy_service::Parsed parsed = pvox_genealogy_service::parseGedcom(text);
    benchmark::DoNotOptimize(parsed.roots.data());
  }
  report(state, text, individuals);
}
BENCHMARK(BM_ConverterLineReader)->Arg(10000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_ConverterConvertGedcom(benchmark::State& state) {
  const int individuals = static_cast<int>(state.range(0));
  const std::string& text = gedcomText(individuals);
  const PvoxGedcomConversionOptions options{.today = [] { return CalendarDate{2024, 3, 7}; }};
  for (auto _ : state) {
    PvoxConversionResult result = PvoxGenealogyService::convertGedcom(text, false, "bench.ged", options);
    benchmark::DoNotOptimize(result.text.data());
  }
  report(state, text, individuals);
}
BENCHMARK(BM_ConverterConvertGedcom)->Arg(10000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
