// A GEDCOM file converted to a document in a process of its own, as the
// converter benchmark's parallel ceiling runs several at once.
//
//   veldra_convert_process FILE
//
// Reads the file, converts it (every picture served from memory, as in the
// benchmark) and prints the wall time of the conversion in nanoseconds and
// the size of the text written. The text is not released: ending the
// process returns its memory at once.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_picture.h"
#include "converter/pvox_genealogy_service.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text = std::move(bytes).str();
  const PvoxGedcomConversionOptions options{.readMedia = bench_picture::readPicture,
                                            .today = [] { return CalendarDate{2024, 3, 7}; }};
  const auto start = std::chrono::steady_clock::now();
  const PvoxConversionResult result = PvoxGenealogyService::convertGedcom(text, true, "bench.ged", options);
  const auto stop = std::chrono::steady_clock::now();
  std::printf("%lld %zu\n", static_cast<long long>(std::chrono::nanoseconds(stop - start).count()), result.text.size());
  std::fflush(stdout);
  std::_Exit(result.text.empty() ? 1 : 0);
}
