// The rules of the root :persons collection and of names, attributes and
// same-as claims.
//
// Not written yet: each rule below is an empty hook that the run calls, so a
// person entry is not checked beyond the root rules. The full rule set (keys,
// unifies, names, sex and gender claims, attributes, identity claims, the
// owner's media links through mediaRefs, and the counts persons, names,
// attributes, identity-claims, unified-personas) replaces these bodies.
#include "services/pvox_gate_checker.h"

namespace pvox_gate {

void Checker::persons(const Value* /*value*/) {}

void Checker::name(const Value* /*value*/, std::string_view /*where*/, bool /*assertionRequired*/) {}

void Checker::attribute(const Value* /*value*/, std::string_view /*where*/) {}

void Checker::sameAs(const Value* /*value*/, std::string_view /*where*/) {}

}  // namespace pvox_gate
