#pragma once
// A read document as an edit leaves it: every person and family rebuilt from
// its fields, without the text it was read from, and no file layout. The
// writer then writes each record by its own rules, in its own order.
#include <utility>

#include "models/gedcom_document.h"

inline GedcomDocument ruleWritten(const GedcomDocument& doc) {
  GedcomDocument::Fields f{.filename = doc.filename(),
                           .nextIndiNum = doc.nextIndiNum(),
                           .nextFamNum = doc.nextFamNum(),
                           .headerLines = doc.headerLines(),
                           .passthroughRecords = doc.passthroughRecords()};
  for (const auto& [id, person] : doc.individuals()) {
    GedcomIndividual::Fields fields = person.fields();
    fields.source = {};
    f.individuals.insertOrAssign(id, GedcomIndividual(std::move(fields)));
  }
  for (const auto& [id, family] : doc.families()) {
    GedcomFamily::Fields fields = family.fields();
    fields.source = {};
    f.families.insertOrAssign(id, GedcomFamily(std::move(fields)));
  }
  return GedcomDocument(std::move(f));
}
