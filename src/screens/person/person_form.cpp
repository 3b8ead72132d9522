/*
 * Carries a person form's data from the intent or an existing person, through a `Values`, to the
 * record that adds or updates an individual. `startValues` seeds the form and `filledFrom` lays a
 * person over that; at the end `newIndividual` reads the values together with the intent, while
 * `individualUpdate` compares them with the values the form was filled with. The intent also
 * decides which relationship question is asked. The functions keep no state between calls, so the
 * caller must hold on to both the intent and the filled values.
 */
#include "screens/person/person_form.h"


#include "base/numbers.h"
#include "base/text.h"
#include "models/parentage.h"

namespace person_form {
namespace {

// Text of blanks alone counts as absent, which makes this the form's one test for an empty field.
std::optional<std::string> present(std::string_view text) {
  std::string trimmed = base::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string toleranceText(const std::optional<GedcomEvent>& event) {
  if (!event || !event->withinYears()) return {};
  return base::formatInt(*event->withinYears());
}

// A tolerance is left out on purpose of the test: alone it does not make an event.
bool hasDateOrPlace(std::string_view date, std::string_view place) {
  return present(date) || present(place);
}

// A tolerance that does not parse becomes none here, without an error.
tree_edits::EventInput eventInput(std::string_view date, std::string_view place, std::string_view within) {
  return tree_edits::EventInput{present(date), present(place), tolerance(within)};
}

}  // namespace

Values startValues(const PersonFormIntent& intent) {
  Values values;
  values.sex = intent.presetSex;
  values.fatherId = intent.fatherId;
  values.motherId = intent.motherId;
  return values;
}

// Father, mother, parentage basis and union formality pass through from `v` untouched; a preset
// sex is overwritten, even by none.
Values filledFrom(Values v, const GedcomIndividual& person) {
  v.givenName = person.givenName();
  v.surname = person.surname();
  const std::optional<GedcomEvent>& birth = person.birth();
  const std::optional<GedcomEvent>& death = person.death();
  v.birthDate = birth ? birth->date().value_or("") : "";
  v.birthPlace = birth ? birth->place().value_or("") : "";
  v.deathDate = death ? death->date().value_or("") : "";
  v.deathPlace = death ? death->place().value_or("") : "";
  v.notes = person.notes().value_or("");
  v.birthTolerance = toleranceText(birth);
  v.deathTolerance = toleranceText(death);
  v.sex = person.sex();
  v.deceased = person.isDeceased();
  return v;
}

// The blank in each prefix keeps longer words from matching. "abt 1900" becomes "ABT 1900" and
// passes; "ABT " alone loses its blank to the trim and does not.
bool isApproximate(std::string_view date) {
  const std::string text = base::toUpperFull(base::trim(date));
  for (std::string_view prefix : {"ABT ", "ABOUT ", "EST ", "CAL "}) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

std::optional<std::int64_t> tolerance(std::string_view text) {
  const std::string trimmed = base::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return base::parseInt64(trimmed);
}

std::optional<std::string> nameError(std::string_view givenName, std::string_view surname) {
  if (present(givenName) || present(surname)) return std::nullopt;
  return std::string(kNameError);
}

bool isAddingChild(const PersonFormIntent& intent) {
  return intent.fatherId || intent.motherId || intent.childOfFamilyId;
}
bool isAddingParent(const PersonFormIntent& intent) { return intent.parentOfId.has_value(); }
bool isAddingSpouse(const PersonFormIntent& intent) { return intent.spouseOfId || intent.spouseFamilyId; }
bool hasRelationshipIntent(const PersonFormIntent& intent) {
  return isAddingChild(intent) || isAddingParent(intent) || isAddingSpouse(intent);
}

// A code such as "X" read from the tree selects no chip, while none and "U" both select the
// unknown one.
bool chipSelected(SexChip chip, const std::optional<std::string>& sex) {
  switch (chip) {
    case SexChip::male: return sex == "M";
    case SexChip::female: return sex == "F";
    case SexChip::unknown: return !sex || sex == "U";
  }
  return false;
}

// Tapping the selected male or female chip clears the sex. The unknown chip gives none, not "U",
// so tapping it replaces a "U" read from the tree.
std::optional<std::string> afterTap(SexChip chip, const std::optional<std::string>& sex) {
  switch (chip) {
    case SexChip::male: return sex == "M" ? std::nullopt : std::optional<std::string>("M");
    case SexChip::female: return sex == "F" ? std::nullopt : std::optional<std::string>("F");
    case SexChip::unknown: return std::nullopt;
  }
  return sex;
}

// A child or parent link takes precedence over a spouse link, and with both child and parent links
// the label is the parent's. Each option's `value` is the code, its `label` only the shown text.
std::optional<RelationshipQuestion> relationshipQuestion(const PersonFormIntent& intent) {
  if (intent.personId) return std::nullopt;
  const bool child = isAddingChild(intent);
  const bool parent = isAddingParent(intent);
  if (!child && !parent && !isAddingSpouse(intent)) return std::nullopt;
  RelationshipQuestion question;
  question.heading = child || parent ? "Parentage" : "The union";
  if (!child && !parent) {
    question.label = "What kind of union is this?";
    question.formality = true;
    for (const UnionFormality& f : UnionFormality::all()) {
      question.options.push_back({std::string(f.label), std::nullopt, std::string(f.code)});
    }
    return question;
  }
  question.label = parent ? "How is this person their parent?" : "How is this person their child?";
  for (const ParentageBasis& b : ParentageBasis::all()) {
    question.options.push_back({std::string(b.label), std::string(b.meaning), std::string(b.code)});
  }
  return question;
}

bool showsParents(const PersonFormIntent& intent) { return !intent.personId && !hasRelationshipIntent(intent); }

std::string personOptionText(const GedcomIndividual& person) {
  std::string text = person.fullName();
  const std::string lifespan = person.lifespan();
  if (!lifespan.empty()) text += "  (" + lifespan + ")";
  return text;
}

tree_edits::NewIndividual newIndividual(const PersonFormIntent& intent, const Values& v) {
  tree_edits::NewIndividual p;
  p.givenName = base::trim(v.givenName);
  p.surname = base::trim(v.surname);
  p.sex = v.sex;
  p.notes = present(v.notes);
  p.birthDate = present(v.birthDate);
  p.birthPlace = present(v.birthPlace);
  p.birthWithinYears = tolerance(v.birthTolerance);
  // Death texts stay in `v` when the switch is turned off, so they must be held back here.
  if (v.deceased) {
    p.deathDate = present(v.deathDate);
    p.deathPlace = present(v.deathPlace);
    p.deathWithinYears = tolerance(v.deathTolerance);
  }
  p.deceased = v.deceased;
  // Parents come from the values, since the form can choose them; the other links come straight
  // from the intent.
  p.fatherId = v.fatherId;
  p.motherId = v.motherId;
  p.spouseId = intent.spouseOfId;
  p.childFamilyId = intent.childOfFamilyId;
  p.spouseFamilyId = intent.spouseFamilyId;
  p.childId = intent.parentOfId;
  // The intent decides this, not `v`: a father picked in a form without a relationship intent
  // leaves the basis at its default.
  if (isAddingChild(intent) || isAddingParent(intent)) p.parentageBasis = v.parentageBasis;
  if (isAddingSpouse(intent)) p.unionFormality = v.unionFormality;
  return p;
}

// `filled` must be the values from before the user's changes. A field left unassigned means no
// change, unlike `clear()`. Names are assigned each time, even when empty.
tree_edits::IndividualUpdate individualUpdate(const Values& v, const Values& filled) {
  tree_edits::IndividualUpdate u;
  u.givenName = base::trim(v.givenName);
  u.surname = base::trim(v.surname);
  // With "M" filled and none now, the sex is cleared; with none before and after, it is left
  // alone.
  if (v.sex) {
    u.sex = *v.sex;
  } else if (filled.sex) {
    u.sex = FieldChange<std::string>::clear();
  }
  if (std::optional<std::string> notes = present(v.notes)) {
    u.notes = std::move(*notes);
  } else if (present(filled.notes)) {
    u.notes = FieldChange<std::string>::clear();
  }
  // Emptying date and place clears a filled birth even if a tolerance such as "2" is still in its
  // field.
  if (hasDateOrPlace(v.birthDate, v.birthPlace)) {
    u.birth = eventInput(v.birthDate, v.birthPlace, v.birthTolerance);
  } else if (hasDateOrPlace(filled.birthDate, filled.birthPlace)) {
    u.birth = FieldChange<tree_edits::EventInput>::clear();
  }
  u.deceased = v.deceased;
  if (v.deceased) {
    // Without a date or place the switch alone marks the person dead.
    if (hasDateOrPlace(v.deathDate, v.deathPlace)) u.death = eventInput(v.deathDate, v.deathPlace, v.deathTolerance);
  } else if (filled.deceased) {
    u.death = FieldChange<tree_edits::EventInput>::clear();
  }
  return u;
}

}  // namespace person_form
