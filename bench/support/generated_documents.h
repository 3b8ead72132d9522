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

// A document written in the genealogy vocabulary @vocab/genealogy/v0: sources,
// records, personas, places, persons with names, sex claims and evidence,
// birth events with date blocks, parent-of relations, and one picture per
// person (every twentieth carries its bytes with a sha256 digest, drawn from
// a small pool, so the same bytes recur). The same seed gives the same text.
std::string generateVocabularyText(int persons, std::uint32_t seed = 42);

// The cached vocabulary text for a person count.
const std::string& vocabularyText(int persons);

// A genealogy document shaped as a GEDCOM conversion writes it, so that the
// document load projects all of it: persons unifying one persona each (sex as
// recorded and the NAME as stated), names whose parts carry `part` texts,
// notes, births and (for half of them) deaths with the person as :subject,
// couples joined by spouse-of relations with a formality and a began date and
// by marriage events naming both spouses, two parent-of relations per child,
// places and records with evidence. The same seed gives the same text.
std::string generateConvertedText(int persons, std::uint32_t seed = 42);

// The cached converted text for a person count.
const std::string& convertedText(int persons);

}  // namespace bench_support
