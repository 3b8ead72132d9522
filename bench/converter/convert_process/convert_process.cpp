// A GEDCOM file converted to a document in a process of its own, as the
// converter benchmark's parallel ceilings run it.
//
//   veldra_convert_process FILE
//   veldra_convert_process --workers K FILE
//   veldra_convert_process --threads K FILE
//
// The first form reads the file, converts it (every picture served from
// memory, as in the benchmark) and prints the wall time of the conversion in
// nanoseconds and the size of the text written.
//
// The form with --workers converts it the same way with the conversion's
// thread setting K (0: the converter's choice), and prints the wall time and
// the size as above, then the SHA-256 of the text written (hexadecimal) and
// the process's peak resident size in KiB.
//
// The second reads the file's lines once and cuts its records into K parts,
// each holding a share of the persons and families and all the other
// records; each part is then assembled and written on a thread of its own,
// all at once, with nothing shared or ordered between them. It prints the
// wall time of the reading, of the slowest part and of all the parts, in
// nanoseconds, and the size of all the texts written: what a conversion
// split over threads in one process could reach at best.
//
// Texts are not released: ending the process returns their memory at once.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/platform_sha256.h"
#include "bench_picture.h"
#include "converter/pvox_conversion.h"
#include "converter/pvox_genealogy_service.h"

namespace {

using Clock = std::chrono::steady_clock;

long long nanosecondsSince(Clock::time_point start) {
  return static_cast<long long>(std::chrono::nanoseconds(Clock::now() - start).count());
}

// `workers`: the conversion's thread setting, and whether to print the
// digest and peak as well.
int convertWhole(const std::string& text, std::optional<std::size_t> workers) {
  const PvoxGedcomConversionOptions options{.readMedia = bench_picture::readPicture,
                                            .today = [] { return CalendarDate{2024, 3, 7}; },
                                            .threads = workers.value_or(0)};
  const auto start = Clock::now();
  const PvoxConversionResult result = PvoxGenealogyService::convertGedcom(text, true, "bench.ged", options);
  const long long wall = nanosecondsSince(start);
  if (workers) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%lld %zu %s %ld\n", wall, result.text.size(), base::sha256Hex(result.text).c_str(), usage.ru_maxrss);
  } else {
    std::printf("%lld %zu\n", wall, result.text.size());
  }
  std::fflush(stdout);
  std::_Exit(result.text.empty() ? 1 : 0);
}

int convertOnThreads(const std::string& text, std::size_t parts) {
  namespace conversion = pvox_genealogy_service;
  const auto readStart = Clock::now();
  const conversion::Parsed lines = conversion::parseGedcomView(text);
  const long long read = nanosecondsSince(readStart);
  std::vector<const conversion::Node*> others;
  std::vector<const conversion::Node*> persons;
  std::vector<const conversion::Node*> families;
  for (const conversion::Node* root : lines.roots) {
    if (root->tag == "INDI") {
      persons.push_back(root);
    } else if (root->tag == "FAM") {
      families.push_back(root);
    } else {
      others.push_back(root);
    }
  }
  std::vector<std::vector<const conversion::Node*>> roots(parts, others);
  for (std::size_t part = 0; part < parts; ++part) {
    for (const auto* records : {&persons, &families}) {
      for (std::size_t i = records->size() * part / parts; i < records->size() * (part + 1) / parts; ++i) {
        roots[part].push_back((*records)[i]);
      }
    }
  }
  std::vector<std::string> texts(parts);
  std::vector<long long> times(parts);
  const auto start = Clock::now();
  {
    std::vector<std::jthread> threads;
    for (std::size_t part = 0; part < parts; ++part) {
      threads.emplace_back([&, part] {
        conversion::Conv conv("bench.ged", conversion::defaultLabel("bench.ged"), "", "2024-03-07", {},
                              bench_picture::readPicture, true);
        conv.directEvidence = true;
        texts[part] = conversion::canonicalText(conv.assemble(roots[part]));
        times[part] = nanosecondsSince(start);
      });
    }
  }
  const long long wall = nanosecondsSince(start);
  long long slowest = 0;
  std::size_t size = 0;
  for (std::size_t part = 0; part < parts; ++part) {
    slowest = std::max(slowest, times[part]);
    size += texts[part].size();
  }
  std::printf("%lld %lld %lld %zu\n", read, slowest, wall, size);
  std::fflush(stdout);
  std::_Exit(size == 0 ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  const bool threads = argc == 4 && std::string_view(argv[1]) == "--threads";
  const bool workers = argc == 4 && std::string_view(argv[1]) == "--workers";
  const std::size_t parts = threads ? std::strtoull(argv[2], nullptr, 10) : 1;
  if ((argc != 2 && !threads && !workers) || parts == 0) {
    std::fprintf(stderr, "usage: %s [--threads K | --workers K] FILE\n", argv[0]);
    return 2;
  }
  const char* const path = argv[argc - 1];
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  const std::string text = std::move(bytes).str();
  if (threads) return convertOnThreads(text, parts);
  return convertWhole(text, workers ? std::optional<std::size_t>(std::strtoull(argv[2], nullptr, 10)) : std::nullopt);
}
