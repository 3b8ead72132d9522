#pragma once
// The edits of the open tree as pure functions: each takes the tree and
// returns the edited tree, or nothing when the edit does not apply (a missing
// person or family, an id that does not fit, a value already set). The
// open-tree state checks its modes, calls these and commits the result.
//
// Links are kept on both sides: a family lists its husband, wife and children;
// a person lists the families they are a spouse or a child in. Each side is
// added only when missing, at the end.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/calendar_date.h"
#include "models/field_change.h"
#include "models/gedcom_document.h"

namespace tree_edits {

// A person to add with the links the person form asks for.
struct NewIndividual {
  std::string givenName{};
  std::string surname{};
  std::optional<std::string> sex{};
  std::optional<std::string> notes{};
  std::optional<std::string> birthDate{};
  std::optional<std::string> birthPlace{};
  std::optional<std::int64_t> birthWithinYears{};
  std::optional<std::string> deathDate{};
  std::optional<std::string> deathPlace{};
  std::optional<std::int64_t> deathWithinYears{};
  // With no death date and place: an empty death event marks the person dead.
  bool deceased = false;
  // The new person becomes their child (the first family of the two, else a new one).
  std::optional<std::string> fatherId{};
  std::optional<std::string> motherId{};
  // A new family of the new person and this spouse.
  std::optional<std::string> spouseId{};
  // The new person joins this family as a child.
  std::optional<std::string> childFamilyId{};
  // The new person takes the free spouse place of this family.
  std::optional<std::string> spouseFamilyId{};
  // A new family in which the new person is this person's parent.
  std::optional<std::string> childId{};
  // Applied to the new person's links to their parents and to `childId`.
  std::optional<std::string> parentageBasis{};
  // Applied to every family where the new person is husband or wife.
  std::optional<std::string> unionFormality{};
};

struct Added {
  GedcomDocument document;
  std::string id;
};

// The tree with the new person ("@I<next>@") and the links made in this
// order: parents, spouse, child family, spouse family, child; then the basis
// and the formality. A link id that names nobody adds only the sides that exist.
Added addIndividual(const GedcomDocument& doc, const NewIndividual& person);

// A birth or death as the person form gives it.
struct EventInput {
  std::optional<std::string> date{};
  std::optional<std::string> place{};
  std::optional<std::int64_t> withinYears{};
};

// The change the plain arguments ask for: set when the date or the place is
// not empty, else keep.
FieldChange<EventInput> eventChange(std::optional<std::string> date, std::optional<std::string> place,
                                    std::optional<std::int64_t> withinYears);

struct IndividualUpdate {
  std::string givenName{};
  std::string surname{};
  FieldChange<std::string> sex{};
  FieldChange<std::string> notes{};
  // Set with a date or place: a new event that keeps the stored event's extra
  // lines; set with neither, or keep: the stored event stays; clear: none.
  FieldChange<EventInput> birth{};
  FieldChange<EventInput> death{};
  // Unless the death is set with a date or place: an empty death event that
  // keeps the stored death's extra lines.
  bool deceased = false;
  // When the change was made, for the person's change record; absent: the
  // system clock's now.
  std::optional<LocalMoment> changedAt{};
};

// The tree with the person updated. What the update gives as it was stored
// keeps the stored spelling and the lines under it (a note that differs only
// in the blanks at its ends, an event whose date and place are the same);
// a changed given name or surname is put into the stored NAME value, whose
// other parts keep their spelling. When anything changed, the person's
// change record gets the date and time of `changedAt`. Nothing when no
// person has the id.
std::optional<GedcomDocument> updateIndividual(const GedcomDocument& doc, std::string_view id,
                                               const IndividualUpdate& update);

// The tree without the person: emptied from the husband and wife places of
// their families and taken (first occurrence) out of their children; families
// left empty stay. Nothing when no person has the id.
std::optional<GedcomDocument> removeIndividual(const GedcomDocument& doc, std::string_view id);

// The date of a person's "birth" or "death" (with a person id), or of a
// family's "marriage"; place, extra lines and tolerance kept. Nothing when the
// event does not exist or the combination does not fit.
std::optional<GedcomDocument> setEventDate(const GedcomDocument& doc, std::optional<std::string> date,
                                           std::string_view kind, const std::optional<std::string>& familyId,
                                           const std::optional<std::string>& personId);

// The tree without a family that has no children and no marriage event; the
// spouses stay. Nothing otherwise.
std::optional<GedcomDocument> deleteEmptyFamily(const GedcomDocument& doc, std::string_view familyId);

// Nothing when the family is missing or already has that formality.
std::optional<GedcomDocument> setUnionFormality(const GedcomDocument& doc, std::string_view familyId,
                                                std::string_view code);

// "presumed-birth" removes the pair's entry; nothing when the family is
// missing or the pair already has that basis.
std::optional<GedcomDocument> setParentageBasis(const GedcomDocument& doc, std::string_view familyId,
                                                std::string_view parentId, std::string_view childId,
                                                std::string_view code);

// The tree without the family and without its id in any person's lists.
GedcomDocument removeFamily(const GedcomDocument& doc, std::string_view familyId);

}  // namespace tree_edits
