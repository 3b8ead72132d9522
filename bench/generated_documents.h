#pragma once
// Generated genealogy-like Pelvox documents for benchmarks: persons with names,
// events, places and relations, in block, sequence and table syntax.
#include <cstdint>
#include <string>

namespace bench_support {

// A document text with `persons` persons; the same seed gives the same text.
std::string generateGenealogyText(int persons, std::uint32_t seed = 42);

// The cached text for a person count (generated once per process).
const std::string& genealogyText(int persons);

}  // namespace bench_support
