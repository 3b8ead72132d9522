#pragma once
// Helpers shared by the gate's tests: parsed values that outlive every check,
// sorted sentence lists, counts read off a checker, and the case row type.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pelvox/parser.h"
#include "gate/pvox_gate_checker.h"

namespace pvox_gate_test {

// The value of the entry `v` of a one-entry document "v <text>". Parsed
// values are kept for the whole test run: a checker holds views into the
// document it checks (the reference names it collects).
inline pelvox::ValuePtr value(const std::string& text) {
  // Never destroyed: values must not be released during static destruction.
  static auto* kept = new std::vector<pelvox::ValuePtr>();
  const auto doc = pelvox::parse("v " + text + "\n");
  kept->push_back(pelvox::as<pelvox::UMap>(doc.body)->get("v"));
  return kept->back();
}

inline std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The count under `key`, or -1 when it was never counted.
inline std::int64_t countOf(const pvox_gate::Checker& checker, const std::string& key) {
  for (const auto& [name, total] : checker.counts) {
    if (name == key) return total;
  }
  return -1;
}

// A subject block whose root is complete, with `extra` entries added inside.
inline std::string documentText(const std::string& extra) {
  return "genealogy {\n"
         "  conforms -> @vocab/genealogy/v0\n"
         "  title \"Family\"\n"
         "  status :draft\n"
         "  at 2024-01-01\n"
         "  researcher \"R\"\n"
         "  scope \"S\"\n"
         "  sources {}\n"
         "  persons {}\n"
         "  coverage { depth 1, as-of 2024-01-01, method \"m\", omits \"o\" }\n" +
         extra + "}\n";
}

// One row of a sentence table: an input text and the sentences it gives.
struct Case {
  std::string text;
  std::vector<std::string> expected;
};

}  // namespace pvox_gate_test
