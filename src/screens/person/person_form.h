#pragma once
// The add-and-edit person form without widgets: what it holds, how it reads
// its fields (approximate dates, tolerances, the sex chips, the one name
// rule), which relationship question an add-relative intent brings, and the
// values it hands to `GedcomProvider::addIndividual` and `updateIndividual`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/gedcom_individual.h"
#include "screens/shell/shell_screens.h"
#include "tree_state/tree_edits.h"

namespace person_form {

inline constexpr std::string_view kNameError = "Enter at least a given name or surname";

// What the form holds for the person: the nine texts as typed, the sex, the
// "Deceased" switch, and the links it chooses for a new person.
struct Values {
  std::string givenName{};
  std::string surname{};
  std::string birthDate{};
  std::string birthPlace{};
  std::string deathDate{};
  std::string deathPlace{};
  std::string notes{};
  std::string birthTolerance{};
  std::string deathTolerance{};
  // "M", "F", "U", another code read from the tree, or none.
  std::optional<std::string> sex{};
  bool deceased = false;
  std::optional<std::string> fatherId{};
  std::optional<std::string> motherId{};
  std::string parentageBasis{"presumed-birth"};
  std::string unionFormality{"undetermined"};

  bool operator==(const Values&) const = default;
};

// The values a form opened with `intent` starts with: the preset sex and the
// intent's father and mother.
Values startValues(const PersonFormIntent& intent);
// `start` filled from the person: names, birth, death, notes, tolerances,
// sex and the deceased flag.
Values filledFrom(Values start, const GedcomIndividual& person);

// The date, trimmed and upper-cased, begins with "ABT", "ABOUT", "EST" or
// "CAL" and a blank.
bool isApproximate(std::string_view date);
// The trimmed text as a whole number; none when empty, not a number (a
// fraction, a letter) or beyond the range.
std::optional<std::int64_t> tolerance(std::string_view text);
// The given-names field's error, none when the names pass.
std::optional<std::string> nameError(std::string_view givenName, std::string_view surname);

// The modes an intent gives a new person.
bool hasRelationshipIntent(const PersonFormIntent& intent);
bool isAddingChild(const PersonFormIntent& intent);
bool isAddingParent(const PersonFormIntent& intent);
bool isAddingSpouse(const PersonFormIntent& intent);

// The sex selector: which chip shows selected, and the sex after a tap.
enum class SexChip { male, female, unknown };
bool chipSelected(SexChip chip, const std::optional<std::string>& sex);
std::optional<std::string> afterTap(SexChip chip, const std::optional<std::string>& sex);

struct ChoiceOption {
  std::string label;
  std::optional<std::string> note;
  std::string value;
};

// The relationship section: its heading, the dropdown's label and options,
// and whether it chooses the union formality (else the parentage basis).
struct RelationshipQuestion {
  std::string heading;
  std::string label;
  std::vector<ChoiceOption> options;
  bool formality = false;
};
// The section of a form adding with `intent`; none without one.
std::optional<RelationshipQuestion> relationshipQuestion(const PersonFormIntent& intent);
// The parents section shows only when adding without a relationship intent.
bool showsParents(const PersonFormIntent& intent);

// A person in the father and mother lists: the full name, then two blanks and
// the lifespan in parentheses when there is one.
std::string personOptionText(const GedcomIndividual& person);

// The new person of a form adding with `intent`.
tree_edits::NewIndividual newIndividual(const PersonFormIntent& intent, const Values& values);
// The edit of a form filled with `filled`. A part the form was filled with
// and the user emptied (birth date and place, notes, "Deceased" off, the sex
// none) is cleared; a part that was empty and stays empty is kept, so a
// birth or death without date and place, never shown, survives. Death fields
// hidden by the switch are not read; a tolerance hidden by its date is.
tree_edits::IndividualUpdate individualUpdate(const Values& values, const Values& filled);

}  // namespace person_form
