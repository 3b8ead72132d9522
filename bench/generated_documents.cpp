/*
 * Builds the benchmark input by appending to one string: a header, a block per person, an events
 * table with a row per person, then relations that point back to earlier persons. All varying
 * values come from one seeded generator, so adding or removing a draw changes the values that
 * follow it. Callers of the cached form share one text per size, made with the default seed.
 */
#include "generated_documents.h"

#include <map>
#include <random>

namespace bench_support {

namespace {
const char* const kGiven[] = {"Anna", "Johan", "Maria", "Erik", "Karin", "Lars", "Élise", "Søren", "Ingrid", "Per"};
const char* const kSurnames[] = {"Berg", "Lund", "Holm", "Strand", "Dahl", "Åberg", "Nyström", "Wiklund"};
const char* const kPlaces[] = {"Uppsala", "Bergen", "Århus", "Göteborg", "Turku", "Tromsø"};

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }
}  // namespace

std::string generateGenealogyText(int persons, std::uint32_t seed) {
  std::mt19937 rng(seed);
  // Yields 0 to n - 1, so n must be above zero.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  std::string out;
  out.reserve(static_cast<std::size_t>(persons) * 420);
  out += "%pelvox 1 genealogy\n-- generated for benchmarks\ngenealogy {\n  conforms -> @vocab/genealogy/v0\n";
  out += "  persons {\n";
  for (int i = 1; i <= persons; ++i) {
    const int year = 1700 + pick(300);
    out += "    p" + std::to_string(i) + " person @p" + std::to_string(i) + " {\n";
    out += "      names [\n        { given \"" + std::string(kGiven[pick(10)]) + "\", surname \"" +
           kSurnames[pick(8)] + "\", type :birth }\n      ]\n";
    out += std::string("      sex ") + (pick(2) ? ":female" : ":male") + "\n";
    // Days stop at 28, so the date exists in every month; `two` pads the parts, giving for example
    // 1850-02-07.
    out += "      born " + std::to_string(year) + "-" + two(1 + pick(12)) + "-" + two(1 + pick(28)) + "\n";
    out += "      confidence 0." + std::to_string(1 + pick(9)) + "5\n";
    out += "      note \"Recorded in the parish book, page " + std::to_string(pick(500)) + ".\\nSee also the census.\"\n";
    out += "      digest #sha256:" + std::string(16, "0123456789abcdef"[pick(16)]) + "\n";
    out += "    }\n";
  }
  out += "  }\n  events [\n    | id type date place person\n";
  for (int i = 1; i <= persons; ++i) {
    out += "    | \"e" + std::to_string(i) + "\" :birth " + std::to_string(1700 + pick(300)) + " \"" +
           kPlaces[pick(6)] + "\" -> @p" + std::to_string(i) + "\n";
  }
  out += "  ]\n  relations [\n";
  // Starts at 2 because person 1 has nobody before it. The parent is drawn from 1 to i - 1 (for i
  // = 2 it must be p1), so no chain of parents loops.
  for (int i = 2; i <= persons; ++i) {
    out += "    { type :parent, from -> @p" + std::to_string(1 + pick(i - 1)) + ", to -> @p" + std::to_string(i) +
           ", weight " + std::to_string(pick(100)) + " }\n";
  }
  out += "  ]\n}\n";
  return out;
}

const std::string& genealogyText(int persons) {
  // Map nodes stay put, so references handed out earlier survive later insertions.
  static std::map<int, std::string> cache;
  auto it = cache.find(persons);
  if (it == cache.end()) it = cache.emplace(persons, generateGenealogyText(persons)).first;
  return it->second;
}

}  // namespace bench_support
