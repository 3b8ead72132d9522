#pragma once
// Merging two people or two families of the same tree into one, as the review
// of an importer's uncertain links asks, and how much of an uncertainty file
// concerns a tree. Pure functions over model snapshots.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "models/gedcom_document.h"
#include "models/uncertainty.h"

namespace record_merge {

// The kept person takes the dropped person's places in every family (a child
// listed twice is listed once, at its first place) and fills its gaps from
// the dropped person: the longer given name, a missing surname or sex, a
// birth or death without date and place, and both persons' notes. The
// dropped person's pictures, change notes and raw lines are not carried; the
// dropped person leaves the tree. Nothing when the ids are equal or either
// person is missing.
std::optional<GedcomDocument> mergeIndividuals(const GedcomDocument& doc, std::string_view keptId,
                                               std::string_view droppedId);

// The kept family takes the dropped family's partners (two different
// partners in one place are merged as people, the kept family's one kept),
// its children after its own, and its marriage when it has none with a date
// or place; the dropped family leaves the tree. Nothing when the ids are
// equal or either family is missing.
std::optional<GedcomDocument> mergeFamilies(const GedcomDocument& doc, std::string_view keptId,
                                            std::string_view droppedId);

// The person in the family's husband (or wife) place, and the family in the
// person's spouse families when missing. The tree as it was when the family
// is missing.
GedcomDocument setFamilySpouse(const GedcomDocument& doc, std::string_view familyId, std::string_view personId,
                               bool husband);

// The tree after applying the reviewer's chosen candidate of an item:
// "parentage" keeps the subject person and drops the candidate person,
// "death-identity" keeps the candidate person and drops the subject's death
// person, "marriage-family" keeps the candidate family and drops the
// subject's family. Nothing when the candidate or an id is missing, an id
// names no record of the tree, the two ids are equal, or the type is another.
// Throws UncertaintyFormatException for an id that is not a text.
std::optional<GedcomDocument> applyUncertainty(const GedcomDocument& doc, const UncertaintyItem& item);

// (covered, total): the items of which some person or family id (of the
// subject or of any candidate) names a record of the tree; none covered
// without a tree. Throws UncertaintyFormatException for an id that is not a text.
std::pair<std::int64_t, std::int64_t> coverageFor(const GedcomDocument* doc, const std::vector<UncertaintyItem>& items);

}  // namespace record_merge
