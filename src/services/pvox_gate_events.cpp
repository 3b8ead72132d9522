// The rules of the root :events collection and the root :relations list.
//
// Not written yet: both rules are empty hooks that the run calls. The full
// rules check events (participants, dates, places, assertions, media links
// through mediaRefs) and relations, and fill `parentage` and `siblingPairs`
// for the cross-document rules.
#include "services/pvox_gate_checker.h"

namespace pvox_gate {

void Checker::events(const Value* /*value*/) {}

void Checker::relations(const Value* /*value*/) {}

}  // namespace pvox_gate
