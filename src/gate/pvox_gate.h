#pragma once
// The genealogy vocabulary gate: checks a genealogy document value against
// @vocab/genealogy/v0 and reports every violation as one sentence.
//
// The gate is pure: it reads only its argument, keeps nothing between calls and
// never repairs the document. Its rules live in the pvox_gate_*.cpp files; the
// checker they share is the internal header pvox_gate_checker.h.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelvox/model.h"

// The verdict of one gate run.
class PvoxGateResult {
 public:
  // Tallies of what was checked, in the order each key was first counted.
  using Counts = std::vector<std::pair<std::string, std::int64_t>>;

  // `violations` is taken as given (the gate hands them over sorted).
  PvoxGateResult(std::vector<std::string> violations, Counts counts);

  // Every violation sentence, sorted by UTF-16 code units; duplicates stay.
  const std::vector<std::string>& violations() const { return violations_; }
  const Counts& counts() const { return counts_; }
  // The tally of one key, or nothing when it was never counted.
  std::optional<std::int64_t> count(std::string_view key) const;
  // The four rules the gate cannot decide, always the same texts in the same order.
  const std::vector<std::string>& unenforced() const;

  // True when there is no violation.
  bool conforms() const { return violations_.empty(); }
  // "conforms — 1 sources, 2 persons" or "the gate refuses this document — 3 violations".
  std::string summary() const;

 private:
  std::vector<std::string> violations_;
  Counts counts_;
};

// A refused save: carries the result that explains it.
class PvoxGateException : public std::exception {
 public:
  explicit PvoxGateException(PvoxGateResult result);
  const PvoxGateResult& result() const { return result_; }
  // The summary, then each violation on a line of its own indented by two blanks.
  std::string toString() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  PvoxGateResult result_;
  std::string text_;
};

class PvoxGate {
 public:
  // Checks a document value (normally the body of a parsed document). Never
  // throws, whatever the value holds; null children are read as absent.
  static PvoxGateResult check(const pelvox::ValuePtr& document);
};

namespace pvox_gate {

// The entry of a document body that the vocabulary governs: the one entry
// that is not a presentation view (or the only entry, when every entry is a
// view). Nothing when the value is not a block or no single entry qualifies.
std::optional<pelvox::MapEntry> pvoxSubjectEntry(const pelvox::ValuePtr& value);

}  // namespace pvox_gate
