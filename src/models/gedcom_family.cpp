/*
 * Keeps a family's fields in one shared read-only block, with a flag beside it that marks a family
 * still identical to its source text.
 */
#include "models/gedcom_family.h"

#include <utility>

#include "models/parentage.h"

GedcomFamily::GedcomFamily() : GedcomFamily(Fields{}) {}

GedcomFamily::GedcomFamily(Fields fields) : d_(std::make_shared<const Fields>(std::move(fields))) {}

GedcomFamily GedcomFamily::asRead(Fields fields) {
  GedcomFamily family(std::move(fields));
  // Without source text there is nothing to give back, so the flag stays false.
  family.asRead_ = !family.d_->source.empty();
  return family;
}

GedcomFamily GedcomFamily::copyWith(CopyOptions o) const {
  Fields f = *d_;
  // An absent option keeps the partner, so clearing one means building from changed fields.
  if (o.husbandId) f.husbandId = std::move(o.husbandId);
  if (o.wifeId) f.wifeId = std::move(o.wifeId);
  if (o.childrenIds) f.childrenIds = std::move(*o.childrenIds);
  if (o.marriage) f.marriage = std::move(o.marriage);
  if (o.formality) f.formality = std::move(o.formality);
  if (o.parentageBasis) f.parentageBasis = std::move(*o.parentageBasis);
  // This constructor leaves the as-read flag false, even when no option was given.
  return GedcomFamily(std::move(f));
}

std::string GedcomFamily::basisFor(std::string_view parentId, std::string_view childId) const {
  const std::string* code = d_->parentageBasis.find(parentage::parentageKey(parentId, childId));
  return code ? *code : std::string(parentage::kPresumedBirth);
}
