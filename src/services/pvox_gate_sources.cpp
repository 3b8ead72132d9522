// The rules of the root collections :sources, :records, :places and :personas.
//
// Not written yet: each rule is an empty hook that the run calls.
#include "services/pvox_gate_checker.h"

namespace pvox_gate {

void Checker::sources(const Value* /*value*/) {}

void Checker::records(const Value* /*value*/) {}

void Checker::places(const Value* /*value*/) {}

void Checker::personas(const Value* /*value*/) {}

}  // namespace pvox_gate
