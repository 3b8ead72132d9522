/*
 * Turns one tree document into an edited one, leaving the given document unchanged. Edits that may
 * touch several records collect in a Draft: each step sees the changes of the steps before it, and
 * finish() builds the result. The link helpers write the family's side and the person's side one
 * after the other, so a person must be in the Draft before being linked. Edits of one record, such
 * as updateIndividual and setEventDate, skip the Draft and put the rebuilt record straight into
 * the document.
 */
#include "tree_state/tree_edits.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/numbers.h"
#include "base/text.h"
#include "models/parentage.h"

namespace tree_edits {

namespace {

using Ids = std::vector<std::string>;

bool contains(const Ids& ids, std::string_view id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Takes the list by value, so the caller's record stays as it was and the result can go into a
// copy. An id already listed is not added twice: appending "@F2@" to {"@F1@", "@F2@"} gives the
// same two ids.
Ids appended(Ids ids, const std::string& id) {
  if (!contains(ids, id)) ids.push_back(id);
  return ids;
}

// An edit in progress: each of the tree's two maps is copied once, on the
// first change to it, and the finished tree shares everything else. Pointers
// handed out by `person` and `family` are valid until the next change.
class Draft {
 public:
  // Keeps a reference to the document, not a copy, so the document must outlive the Draft. Both
  // counters start from the document's own.
  explicit Draft(const GedcomDocument& doc)
      : base_(doc), nextIndi_(doc.nextIndiNum()), nextFam_(doc.nextFamNum()) {}

  // Reads go to the copied map once there is one, else to the base. That is how a later link step
  // finds a person or family put by an earlier one.
  const GedcomDocument::IndividualMap& individuals() const { return people_ ? *people_ : base_.individuals(); }
  const GedcomDocument::FamilyMap& families() const { return families_ ? *families_ : base_.families(); }
  const GedcomIndividual* person(std::string_view id) const { return individuals().find(std::string(id)); }
  const GedcomFamily* family(std::string_view id) const { return families().find(std::string(id)); }
  std::int64_t nextIndiNum() const { return nextIndi_; }
  // Only builds the text and reserves nothing: two calls without a put between them return the
  // same id. Callers put the new family before anyone asks for another id.
  std::string nextFamilyId() const { return "@F" + std::to_string(nextFam_) + "@"; }

  void put(GedcomIndividual person) {
    if (!people_) people_.emplace(base_.individuals());
    // The counter is passed on with each stored id, because one edit may create several records
    // and each needs an id of its own.
    nextIndi_ = gedcom_document::raisedCounter(person.id(), "@I", nextIndi_);
    // The id is copied out first because the same call below moves the person away, and the order
    // in which arguments are evaluated is not fixed.
    std::string id = person.id();
    people_->insertOrAssign(std::move(id), std::move(person));
  }
  void put(GedcomFamily family) {
    if (!families_) families_.emplace(base_.families());
    nextFam_ = gedcom_document::raisedCounter(family.id(), "@F", nextFam_);
    std::string id = family.id();
    families_->insertOrAssign(std::move(id), std::move(family));
  }
  // The counter is left alone, so erasing a person does not bring their number back for the next
  // new one.
  void erasePerson(std::string_view id) {
    if (!people_) people_.emplace(base_.individuals());
    people_->erase(std::string(id));
  }
  void eraseFamily(std::string_view id) {
    if (!families_) families_.emplace(base_.families());
    families_->erase(std::string(id));
  }

  // Callable only on an rvalue, because it moves the copied maps out; the Draft must not be used
  // afterwards. A map that was not changed is left as the base has it, and with no change at all
  // the result is a plain copy of the base.
  GedcomDocument finish() && {
    GedcomDocument out = base_;
    if (people_) out = out.withIndividuals(std::move(*people_), nextIndi_);
    if (families_) out = out.withFamilies(std::move(*families_), nextFam_);
    return out;
  }

 private:
  const GedcomDocument& base_;
  // Empty until the first put or erase on that map. Being engaged is also what tells finish() that
  // the map has to be written back.
  std::optional<GedcomDocument::IndividualMap> people_;
  std::optional<GedcomDocument::FamilyMap> families_;
  std::int64_t nextIndi_;
  std::int64_t nextFam_;
};

GedcomFamily newFamily(std::string id, std::optional<std::string> husband, std::optional<std::string> wife, Ids children) {
  return GedcomFamily(GedcomFamily::Fields{.id = std::move(id),
                                           .husbandId = std::move(husband),
                                           .wifeId = std::move(wife),
                                           .childrenIds = std::move(children)});
}

// A family value with every field given (the copy operation cannot empty a slot).
GedcomFamily rebuilt(const GedcomFamily& family, std::optional<std::string> husband, std::optional<std::string> wife,
                     Ids children) {
  // Starts from all the fields, so whatever is not one of the three links, such as the marriage or
  // the formality, is carried over.
  GedcomFamily::Fields f = family.fields();
  f.husbandId = std::move(husband);
  f.wifeId = std::move(wife);
  f.childrenIds = std::move(children);
  return GedcomFamily(std::move(f));
}

// Writes only the person's side of the link. An id that names nobody is passed over silently, so
// the family may then name a spouse who has no record.
void addSpouseFamily(Draft& d, std::string_view personId, const std::string& familyId) {
  const GedcomIndividual* person = d.person(personId);
  if (!person || contains(person->spouseFamilyIds(), familyId)) return;
  // The new value is complete before put runs, so `person` is not read after the change that may
  // invalidate it. The same holds for the other helpers that pass a copyWith result to put.
  d.put(person->copyWith({.spouseFamilyIds = appended(person->spouseFamilyIds(), familyId)}));
}

void addChildFamily(Draft& d, std::string_view personId, const std::string& familyId) {
  const GedcomIndividual* person = d.person(personId);
  if (!person || contains(person->childFamilyIds(), familyId)) return;
  d.put(person->copyWith({.childFamilyIds = appended(person->childFamilyIds(), familyId)}));
}

// Sets the pair's basis; false when the family is missing or already has it.
bool applyBasis(Draft& d, std::string_view familyId, std::string_view parentId, std::string_view childId,
                std::string_view code) {
  const GedcomFamily* family = d.family(familyId);
  if (!family || family->basisFor(parentId, childId) == code) return false;
  GedcomFamily::Fields f = family->fields();
  const std::string key = parentage::parentageKey(parentId, childId);
  // Presumed birth is stored as the absence of an entry, so setting it erases the pair's key. Any
  // other code is written under the key, replacing an earlier one.
  if (code == parentage::kPresumedBirth) {
    f.parentageBasis.erase(key);
  } else {
    f.parentageBasis.insertOrAssign(key, std::string(code));
  }
  d.put(GedcomFamily(std::move(f)));
  return true;
}

// False means that nothing was put into the Draft: the family is missing or has this formality
// already. setUnionFormality turns that into an empty result.
bool applyFormality(Draft& d, std::string_view familyId, std::string_view code) {
  const GedcomFamily* family = d.family(familyId);
  if (!family || family->formality() == code) return false;
  d.put(family->copyWith({.formality = std::string(code)}));
  return true;
}

// Links the child to the first family, in map order, that has every parent given. With only a
// father "@I1@", a family of "@I1@" and any wife matches; with a mother "@I2@" as well, both
// places must match. When none fits, a new family is made and each given parent gets it in their
// own list.
void linkToParentFamily(Draft& d, const std::string& childId, const std::optional<std::string>& father,
                        const std::optional<std::string>& mother) {
  const GedcomFamily* found = nullptr;
  for (const auto& [id, family] : d.families()) {
    if (!family.husbandId() && !family.wifeId()) continue;
    if (father && family.husbandId() != father) continue;
    if (mother && family.wifeId() != mother) continue;
    found = &family;
    break;
  }
  std::string familyId;
  if (found) {
    // Copied before the put below, after which `found` may no longer point at a valid family.
    familyId = found->id();
    if (!contains(found->childrenIds(), childId)) {
      d.put(found->copyWith({.childrenIds = appended(found->childrenIds(), childId)}));
    }
  } else {
    familyId = d.nextFamilyId();
    d.put(newFamily(familyId, father, mother, {childId}));
    if (father) addSpouseFamily(d, *father, familyId);
    if (mother) addSpouseFamily(d, *mother, familyId);
  }
  // Runs for a found family too, even when it already lists the child, so a missing entry on the
  // person's side is filled in.
  addChildFamily(d, childId, familyId);
}

void linkAsSpouse(Draft& d, const std::string& newId, const std::string& otherId) {
  if (newId == otherId) return;
  const GedcomIndividual* self = d.person(newId);
  const GedcomIndividual* other = d.person(otherId);
  const std::optional<std::string> selfSex = self ? self->sex() : std::nullopt;
  const std::optional<std::string> otherSex = other ? other->sex() : std::nullopt;
  bool newIsHusband = true;
  // The first test wins, and either person's sex can decide. A new "M" is the husband whatever the
  // other is; a new person of unknown sex beside an "M" becomes the wife; when both are unknown
  // the new person is the husband.
  if (selfSex == "M" || otherSex == "F") {
    newIsHusband = true;
  } else if (selfSex == "F" || otherSex == "M") {
    newIsHusband = false;
  }
  const std::string familyId = d.nextFamilyId();
  // Always makes a new family, even if the other person already has one. To join an existing
  // family, fillFamilySpouse is used instead.
  d.put(newIsHusband ? newFamily(familyId, newId, otherId, {}) : newFamily(familyId, otherId, newId, {}));
  addSpouseFamily(d, newId, familyId);
  addSpouseFamily(d, otherId, familyId);
}

void addChildToFamily(Draft& d, const std::string& personId, const std::string& familyId) {
  const GedcomFamily* family = d.family(familyId);
  if (!family) return;
  if (!contains(family->childrenIds(), personId)) {
    d.put(family->copyWith({.childrenIds = appended(family->childrenIds(), personId)}));
  }
  // Done even when the family already listed the person, so both sides agree afterwards. Its own
  // check keeps the id from appearing twice.
  addChildFamily(d, personId, familyId);
}

// A place is free when it is empty or names no person of the tree: a stale id
// left by an outside edit must not make "add father" fill the wife's place.
bool placeIsFree(const Draft& d, const std::optional<std::string>& id) { return !id || !d.person(*id); }

void fillFamilySpouse(Draft& d, const std::string& personId, const std::string& familyId) {
  const GedcomFamily* family = d.family(familyId);
  if (!family) return;
  const bool husbandFree = placeIsFree(d, family->husbandId());
  const bool wifeFree = placeIsFree(d, family->wifeId());
  const GedcomIndividual* person = d.person(personId);
  const bool female = person && person->sex() == "F";
  bool asHusband;
  // A woman takes the wife's place if it is free; anyone else takes the husband's first. Each
  // falls back to the other place, so a woman joining a family whose wife is known is put in the
  // husband's place. With both places taken nothing changes.
  if (husbandFree && !(female && wifeFree)) {
    asHusband = true;
  } else if (wifeFree) {
    asHusband = false;
  } else {
    return;
  }
  GedcomFamily filled = asHusband ? rebuilt(*family, personId, family->wifeId(), family->childrenIds())
                                  : rebuilt(*family, family->husbandId(), personId, family->childrenIds());
  // The children are copied because `filled` is moved into the Draft next, and each applyBasis in
  // the loop below may replace the family again.
  const Ids children = filled.childrenIds();
  d.put(std::move(filled));
  addSpouseFamily(d, personId, familyId);
  // Drops any basis entry already stored for this person and a child of the family, so the new
  // spouse starts as presumed parent of each. addIndividual applies a given basis only to the new
  // person's own parents and to `childId`, not to these children.
  for (const std::string& child : children) applyBasis(d, familyId, personId, child, parentage::kPresumedBirth);
}

// The new person is the only parent in the new family: wife when the sex is "F", else husband. The
// family is put without children first, then addChildToFamily writes both sides, and the basis
// comes last because applyBasis needs the family to be in the Draft.
void linkAsParent(Draft& d, const std::string& newId, const std::string& childId, std::string_view basis) {
  if (newId == childId) return;
  const GedcomIndividual* self = d.person(newId);
  const bool female = self && self->sex() == "F";
  const std::string familyId = d.nextFamilyId();
  d.put(female ? newFamily(familyId, std::nullopt, newId, {}) : newFamily(familyId, newId, std::nullopt, {}));
  addSpouseFamily(d, newId, familyId);
  addChildToFamily(d, childId, familyId);
  applyBasis(d, familyId, newId, childId, basis);
}

void removeFamilyFrom(Draft& d, std::string_view familyId) {
  // Changed persons are gathered first and put after the loop, since a put during it would alter
  // or replace the map being walked.
  std::vector<GedcomIndividual> changed;
  for (const auto& [personId, person] : d.individuals()) {
    const bool spouse = contains(person.spouseFamilyIds(), familyId);
    const bool child = contains(person.childFamilyIds(), familyId);
    if (!spouse && !child) continue;
    Ids spouseIds = person.spouseFamilyIds();
    Ids childIds = person.childFamilyIds();
    // Removes every occurrence of the id, so a list that held it twice is clean afterwards.
    std::erase(spouseIds, familyId);
    std::erase(childIds, familyId);
    changed.push_back(person.copyWith({.spouseFamilyIds = std::move(spouseIds), .childFamilyIds = std::move(childIds)}));
  }
  for (GedcomIndividual& person : changed) d.put(std::move(person));
  d.eraseFamily(familyId);
}

std::optional<GedcomEvent> eventOf(const std::optional<std::string>& date, const std::optional<std::string>& place,
                                   std::optional<std::int64_t> within) {
  const bool hasDate = date && !date->empty();
  const bool hasPlace = place && !place->empty();
  // A tolerance alone makes no event: `within` 5 with no date and an empty place gives nothing.
  if (!hasDate && !hasPlace) return std::nullopt;
  return GedcomEvent(GedcomEvent::Fields{.date = date, .place = place, .withinYears = within});
}

bool hasDateOrPlace(const EventInput& input) {
  return (input.date && !input.date->empty()) || (input.place && !input.place->empty());
}

// Whether a given text is the stored one: the same, or absent and empty
// alike (the form shows an absent text as an empty one).
bool sameText(const std::optional<std::string>& stored, const std::optional<std::string>& given) {
  return stored.value_or(std::string()) == given.value_or(std::string());
}

// The stored event after a change of the form: set with a date or place
// gives the stored event with that date, place and tolerance (the lines
// under its line, and those under a date or place that stayed, are kept);
// clear removes it; anything else keeps it.
std::optional<GedcomEvent> changedEvent(const std::optional<GedcomEvent>& stored, const FieldChange<EventInput>& change) {
  const std::optional<EventInput> input = change.applyTo(std::nullopt);
  if (change.kind() == FieldChange<EventInput>::Kind::set && input && hasDateOrPlace(*input)) {
    // Starting from the stored fields is what keeps the extra lines. With no stored event it
    // starts from empty fields.
    GedcomEvent::Fields f = stored ? stored->fields() : GedcomEvent::Fields{};
    if (!sameText(f.date, input->date)) f.date = input->date;
    if (!sameText(f.place, input->place)) f.place = input->place;
    // Taken from the form without comparison, so an absent tolerance removes the stored one even
    // when date and place stay.
    f.withinYears = input->withinYears;
    return GedcomEvent(std::move(f));
  }
  if (change.kind() == FieldChange<EventInput>::Kind::clear) return std::nullopt;
  return stored;
}

bool sameEvent(const std::optional<GedcomEvent>& a, const std::optional<GedcomEvent>& b) {
  // Two absent events are equal; an absent and a present one differ. Past this line both can be
  // dereferenced.
  if (!a || !b) return a.has_value() == b.has_value();
  return a->date() == b->date() && a->place() == b->place() && a->withinYears() == b->withinYears() &&
         a->lineValue() == b->lineValue() && a->extraLines() == b->extraLines();
}

// Whether the update left everything the person form shows as it was.
bool sameAs(const GedcomIndividual& a, const GedcomIndividual& b) {
  return a.givenName() == b.givenName() && a.surname() == b.surname() && a.nameValue() == b.nameValue() &&
         a.sex() == b.sex() && a.notes() == b.notes() && sameEvent(a.birth(), b.birth()) &&
         sameEvent(a.death(), b.death());
}

constexpr const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// "3 MAR 2024".
std::string gedcomDate(const CalendarDate& date) {
  // A month outside 1 to 12 is written as JAN, which keeps the index within the table: month 12
  // reads entry 11, DEC.
  const int month = date.month >= 1 && date.month <= 12 ? date.month : 1;
  return base::formatInt(date.day) + " " + kMonths[month - 1] + " " + base::formatInt(date.year);
}

// Pads 0 to 9 only: 8 gives "08", 12 stays "12", and a negative number gets no zero.
std::string twoDigits(int n) { return (n >= 0 && n < 10 ? "0" : "") + base::formatInt(n); }

// "08:49:06".
std::string gedcomTime(const LocalMoment& now) {
  return twoDigits(now.hour) + ":" + twoDigits(now.minute) + ":" + twoDigits(now.second);
}

}  // namespace

Added addIndividual(const GedcomDocument& start, const NewIndividual& p) {
  Draft d(start);
  const std::string id = "@I" + std::to_string(d.nextIndiNum()) + "@";
  std::optional<GedcomEvent> birth = eventOf(p.birthDate, p.birthPlace, p.birthWithinYears);
  std::optional<GedcomEvent> death = eventOf(p.deathDate, p.deathPlace, p.deathWithinYears);
  // "Y" on the line says the person died when no date or place does.
  if (!death && p.deceased) death = GedcomEvent(GedcomEvent::Fields{.lineValue = "Y"});
  // Put before any link is made: the helpers look the person up in the Draft for their sex and
  // lists, and would skip the person's side if the record were not there yet.
  d.put(GedcomIndividual(GedcomIndividual::Fields{
      .id = id,
      .givenName = p.givenName,
      .surname = p.surname,
      .sex = p.sex,
      .birth = std::move(birth),
      .death = std::move(death),
      .notes = p.notes,
  }));

  if (p.fatherId || p.motherId) linkToParentFamily(d, id, p.fatherId, p.motherId);
  if (p.spouseId) linkAsSpouse(d, id, *p.spouseId);
  if (p.childFamilyId) addChildToFamily(d, id, *p.childFamilyId);
  if (p.spouseFamilyId) fillFamilySpouse(d, id, *p.spouseFamilyId);
  if (p.childId) linkAsParent(d, id, *p.childId, p.parentageBasis.value_or(std::string(parentage::kPresumedBirth)));

  if (p.parentageBasis) {
    // The pairs are copied out before any basis is set, because applyBasis changes the family map
    // this loop walks. A child of a family with both parents gives two pairs. The link to
    // `childId` is not among them; linkAsParent has set its basis already.
    std::vector<std::pair<std::string, std::string>> pairs;  // family, parent
    for (const auto& [familyId, family] : d.families()) {
      if (!contains(family.childrenIds(), id)) continue;
      if (family.husbandId()) pairs.emplace_back(familyId, *family.husbandId());
      if (family.wifeId()) pairs.emplace_back(familyId, *family.wifeId());
    }
    for (const auto& [familyId, parent] : pairs) applyBasis(d, familyId, parent, id, *p.parentageBasis);
  }
  if (p.unionFormality) {
    // Collected first for the same reason as the pairs above. The one-parent family made for
    // `childId` counts here too.
    std::vector<std::string> couples;
    for (const auto& [familyId, family] : d.families()) {
      if (family.husbandId() == id || family.wifeId() == id) couples.push_back(familyId);
    }
    for (const std::string& familyId : couples) applyFormality(d, familyId, *p.unionFormality);
  }
  return Added{std::move(d).finish(), id};
}

FieldChange<EventInput> eventChange(std::optional<std::string> date, std::optional<std::string> place,
                                    std::optional<std::int64_t> withinYears) {
  EventInput input{std::move(date), std::move(place), withinYears};
  // Two empty texts thus leave a stored event alone rather than clear it, and a tolerance given
  // without them is dropped.
  if (!hasDateOrPlace(input)) return FieldChange<EventInput>::keep();
  return FieldChange<EventInput>::set(std::move(input));
}

std::optional<GedcomDocument> updateIndividual(const GedcomDocument& doc, std::string_view id,
                                               const IndividualUpdate& u) {
  const GedcomIndividual* person = doc.individuals().find(std::string(id));
  if (!person) return std::nullopt;
  const std::optional<GedcomEvent> birth = changedEvent(person->birth(), u.birth);
  std::optional<GedcomEvent> death;
  const std::optional<EventInput> deathInput = u.death.applyTo(std::nullopt);
  // A date or place given for the death outranks `deceased`. Without one, `deceased` outranks a
  // clear: the person keeps an empty death instead of losing it. Only when `deceased` is false
  // does the change itself decide, in the last branch.
  if (u.death.kind() == FieldChange<EventInput>::Kind::set && deathInput && hasDateOrPlace(*deathInput)) {
    death = changedEvent(person->death(), u.death);
  } else if (u.deceased && person->isDeceased() && person->death()->isEmpty()) {
    // Already dead without a date or place: as stored.
    death = person->death();
  } else if (u.deceased) {
    // Marked dead without a date or place: an empty death that keeps what
    // stood under the stored one (a cause, a source), and says "Y" on its
    // line so that those lines do not take the death's place.
    death = GedcomEvent(GedcomEvent::Fields{
        .extraLines = person->death() ? person->death()->extraLines() : std::vector<std::string>{},
        .lineValue = "Y"});
  } else {
    death = changedEvent(person->death(), u.death);
  }
  GedcomIndividual::Fields f = person->fields();
  if (u.givenName != f.givenName || u.surname != f.surname) {
    f.nameValue = person->nameValueFor(u.givenName, u.surname);
    f.givenName = u.givenName;
    f.surname = u.surname;
  }
  f.sex = u.sex.applyTo(f.sex);
  // The form gives a note without the blanks at its ends.
  const std::optional<std::string> notes = u.notes.applyTo(f.notes);
  // With " born at sea " stored and "born at sea" given, the trimmed texts match and the stored
  // one stays, blanks included. An absent note on either side skips the comparison and takes the
  // new value.
  if (!notes || !f.notes || base::trim(*f.notes) != *notes) f.notes = notes;
  f.birth = birth;
  f.death = std::move(death);
  // Built from a copy of `f`, because `f` is needed again below if the person did change.
  GedcomIndividual changed(f);
  // Saving the form without a change leaves the old change record in place. The document is still
  // returned, so an empty result means only that the id is unknown.
  if (!sameAs(changed, *person)) {
    const LocalMoment now = u.changedAt.value_or(LocalMoment::systemNow());
    f.changeDate = gedcomDate(now.date);
    // The date has to be set before this line, which reads it. The time goes one level under the
    // date, as GEDCOM nests it: "3 TIME 08:49:06".
    f.changeDateLines = CarriedLines(*f.changeDate, {"3 TIME " + gedcomTime(now)});
    changed = GedcomIndividual(std::move(f));
  }
  return doc.withIndividual(changed);
}

std::optional<GedcomDocument> removeIndividual(const GedcomDocument& start, std::string_view id) {
  if (!start.individuals().contains(std::string(id))) return std::nullopt;
  Draft d(start);
  for (const auto& [familyId, family] : start.families()) {  // the tree before the edit: a snapshot
    const bool husband = family.husbandId() == id;
    const bool wife = family.wifeId() == id;
    const bool child = contains(family.childrenIds(), id);
    if (!husband && !wife && !child) continue;
    Ids children = family.childrenIds();
    if (auto it = std::find(children.begin(), children.end(), id); it != children.end()) children.erase(it);
    // Uses `rebuilt` because a place has to become empty, which copyWith cannot do. The other
    // spouse and the remaining children stay.
    d.put(rebuilt(family, husband ? std::nullopt : family.husbandId(), wife ? std::nullopt : family.wifeId(),
                  std::move(children)));
  }
  d.erasePerson(id);
  return std::move(d).finish();
}

std::optional<GedcomDocument> setEventDate(const GedcomDocument& doc, std::optional<std::string> date,
                                           std::string_view kind, const std::optional<std::string>& familyId,
                                           const std::optional<std::string>& personId) {
  // A person id counts only for "birth" and "death". With "marriage" it is ignored and the family
  // id decides; any other kind ends in the empty result at the bottom.
  if (personId && (kind == "birth" || kind == "death")) {
    const GedcomIndividual* person = doc.individuals().find(*personId);
    if (!person) return std::nullopt;
    const std::optional<GedcomEvent>& event = kind == "birth" ? person->birth() : person->death();
    if (!event) return std::nullopt;
    GedcomIndividual::Fields f = person->fields();
    (kind == "birth" ? f.birth : f.death) = event->copyWith(std::move(date));
    return doc.withIndividual(GedcomIndividual(std::move(f)));
  }
  if (familyId && kind == "marriage") {
    const GedcomFamily* family = doc.families().find(*familyId);
    if (!family || !family->marriage()) return std::nullopt;
    return doc.withFamily(family->copyWith({.marriage = family->marriage()->copyWith(std::move(date))}));
  }
  return std::nullopt;
}

std::optional<GedcomDocument> deleteEmptyFamily(const GedcomDocument& doc, std::string_view familyId) {
  const GedcomFamily* family = doc.families().find(std::string(familyId));
  // Husband and wife are not looked at: a couple without children or a marriage event counts as
  // empty, and removeFamily then takes the id out of their lists.
  if (!family || !family->childrenIds().empty() || family->marriage()) return std::nullopt;
  return removeFamily(doc, familyId);
}

std::optional<GedcomDocument> setUnionFormality(const GedcomDocument& doc, std::string_view familyId,
                                                std::string_view code) {
  Draft d(doc);
  // On false the Draft is dropped before anything was copied, so asking for the value already set
  // costs no map copy.
  if (!applyFormality(d, familyId, code)) return std::nullopt;
  return std::move(d).finish();
}

std::optional<GedcomDocument> setParentageBasis(const GedcomDocument& doc, std::string_view familyId,
                                                std::string_view parentId, std::string_view childId,
                                                std::string_view code) {
  Draft d(doc);
  if (!applyBasis(d, familyId, parentId, childId, code)) return std::nullopt;
  return std::move(d).finish();
}

GedcomDocument removeFamily(const GedcomDocument& doc, std::string_view familyId) {
  Draft d(doc);
  // There is no check that the family exists: an id left over in persons' lists is taken out even
  // when no family has it.
  removeFamilyFrom(d, familyId);
  return std::move(d).finish();
}

}  // namespace tree_edits
