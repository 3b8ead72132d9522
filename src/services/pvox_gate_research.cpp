// The rules of the root collections :groups, :dna-tests, :dna-matches,
// :arguments and :searches, and of the root :questions list.
//
// Not written yet: each rule is an empty hook. `searched` is called by the run
// for every entry of a keyed :searches block and by the evidence rule for a
// search written inline; the run itself reports a :searches that is not a block.
#include "services/pvox_gate_checker.h"

namespace pvox_gate {

void Checker::groups(const Value* /*value*/) {}

void Checker::dna(const Value* /*value*/, Keys /*allowed*/, std::string_view /*kind*/) {}

void Checker::arguments(const Value* /*value*/) {}

void Checker::searched(const Value* /*value*/, std::string_view /*where*/) {}

void Checker::questions(const Value* /*value*/) {}

}  // namespace pvox_gate
