// The rules over the subject block as a whole: the reference walk, row
// identities, parentage loops, sibling conflicts, conditional root keys,
// coverage and clipping.
//
// Not written yet: each rule is an empty hook that the run calls after every
// collection rule, in this order. walkRefs and rowIdentities walk nesting of
// any depth and must keep their own stack rather than recurse. coverage sets
// the count "unresolved" through setCount and fills `unresolved`.
#include "services/pvox_gate_checker.h"

namespace pvox_gate {

void Checker::walkRefs(const Value* /*value*/, std::string_view /*where*/) {}

void Checker::rowIdentities(const Block& /*subject*/) {}

void Checker::parentageLoops() {}

void Checker::siblingConflicts() {}

void Checker::conditionalRootKeys(const Block& /*subject*/) {}

void Checker::coverage(const Block& /*subject*/) {}

void Checker::clipping(const Block& /*subject*/) {}

}  // namespace pvox_gate
