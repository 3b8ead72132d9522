// The save law of genealogy documents: for fixture documents and sequences
// of the edits the open tree makes, every save loads again, the reloaded tree
// shows every edit, and a second save without edits gives the same text byte
// for byte. Sequences come from a seeded generator; a failing one is shrunk
// to a small reproducer, and reproducers are kept below as regression cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "models/gedcom_document.h"
#include "models/parentage.h"
#include "pelvox/format.h"
#include "pelvox/model.h"
#include "gate/pvox_gate.h"
#include "documents/pvox_genealogy_access.h"
#include "documents/pvox_genealogy_fixtures.h"
#include "documents/pvox_genealogy_reader.h"
#include "documents/pvox_integrity.h"

namespace {

namespace acc = pvox_genealogy_reader::detail;
using Id = std::optional<std::string>;

// ---- The edits of the open tree ---------------------------------------------
//
// The operations the person form, the person page and the issues screen call,
// made the way the open tree makes them: new immutable values through the
// model's copy operations, links recorded on both sides.

struct NewPerson {
  // Names are stored as given, also when empty: updateIndividual overwrites both every time, so a
  // caller who wants to keep a name must pass the stored one, as Law::form does.
  std::string given;
  std::string surname;
  // On an update, no value leaves the stored sex alone, while a set value replaces it. The notes
  // follow the same rule.
  std::optional<std::string> sex;
  std::optional<std::string> notes;
  std::string birthDate, birthPlace;
  // Tolerance in years for the birth date. It reaches the event only together with a date or a
  // place; alone it creates no event. deathWithin works the same way.
  std::optional<std::int64_t> birthWithin;
  std::string deathDate, deathPlace;
  std::optional<std::int64_t> deathWithin;
  // Read only when the death date and place are both blank. It then gives the person a death event
  // with no fields set, which is how the model says "dead, nothing more known".
  bool deceased = false;
  // Links to people and families already in the tree. addIndividual runs a separate link step for
  // each one that is set; updateIndividual ignores them.
  Id father, mother, spouse, childFamily, spouseFamily, child;
  // Used by addIndividual for the link made through `child`, and for the links to the parents in
  // every family that lists the new person as a child. Without it a `child` link counts as
  // presumed birth.
  std::optional<std::string> basis;
  std::optional<std::string> formality;
};

// Holds one document value and replaces it whole on each edit. Because every assignment to doc_
// ends the life of the value before it, methods copy what they still need first (fields(),
// snapshot()) and use no pointer into the old document afterwards. A link lives in two places, the
// family's slots and the person's family lists, and the link helpers update both.
class TreeEdits {
 public:
  explicit TreeEdits(GedcomDocument doc) : doc_(std::move(doc)) {}
  const GedcomDocument& doc() const { return doc_; }

  std::string addIndividual(const NewPerson& p) {
    const std::string id = "@I" + std::to_string(doc_.nextIndiNum()) + "@";
    GedcomIndividual::Fields f;
    f.id = id;
    f.givenName = p.given;
    f.surname = p.surname;
    f.sex = p.sex;
    f.notes = p.notes;
    if (!p.birthDate.empty() || !p.birthPlace.empty()) f.birth = event(p.birthDate, p.birthPlace, {}, p.birthWithin);
    if (!p.deathDate.empty() || !p.deathPlace.empty()) {
      f.death = event(p.deathDate, p.deathPlace, {}, p.deathWithin);
    } else if (p.deceased) {
      f.death = GedcomEvent();
    }
    // The person must be in doc_ before the links are made: sexOf and addFamilyTo look it up by
    // id, and addFamilyTo does nothing for an unknown one.
    doc_ = doc_.withIndividual(GedcomIndividual(f));
    if (p.father || p.mother) linkToParentFamily(id, p.father, p.mother);
    if (p.spouse) linkAsSpouse(id, *p.spouse);
    if (p.childFamily) addChildToFamily(id, *p.childFamily);
    if (p.spouseFamily) fillFamilySpouse(id, *p.spouseFamily);
    if (p.child) linkAsParent(id, *p.child, p.basis.value_or(std::string(parentage::kPresumedBirth)));
    if (p.basis) {
      // Runs after the links, when the families that list the new person exist. It walks a
      // snapshot because setParentageBasis replaces doc_ inside the loop.
      for (const auto& [fid, family] : snapshot()) {
        if (!contains(family.childrenIds(), id)) continue;
        for (const Id& parent : {family.husbandId(), family.wifeId()}) {
          if (parent) setParentageBasis(fid, *parent, id, *p.basis);
        }
      }
    }
    if (p.formality) {
      // Reaches each family in which the new person fills a spouse slot, whether that came from
      // `spouse`, `spouseFamily` or `child`.
      for (const auto& [fid, family] : snapshot()) {
        if (family.husbandId() == id || family.wifeId() == id) setUnionFormality(fid, *p.formality);
      }
    }
    return id;
  }

  // The form passes every field; blank birth or death fields keep the stored event.
  void updateIndividual(const std::string& id, const NewPerson& p) {
    // An unknown id leaves the document as it was.
    const GedcomIndividual* stored = doc_.individuals().find(id);
    if (stored == nullptr) return;
    GedcomIndividual::Fields f = stored->fields();
    if (!p.birthDate.empty() || !p.birthPlace.empty()) {
      // The new event is built from the form's fields, so the stored extra lines have to be
      // carried over by hand or the edit would drop them. The tolerance comes from the form and
      // not from the stored event.
      f.birth = event(p.birthDate, p.birthPlace, stored->birth() ? stored->birth()->extraLines() : Lines{},
                      p.birthWithin);
    }
    if (!p.deathDate.empty() || !p.deathPlace.empty()) {
      f.death = event(p.deathDate, p.deathPlace, stored->death() ? stored->death()->extraLines() : Lines{},
                      p.deathWithin);
    } else if (p.deceased) {
      f.death = GedcomEvent();
    }
    // nameValue belongs to the names as they were stored, so it is dropped as soon as either part
    // differs; with both parts unchanged it stays.
    if (p.given != stored->givenName() || p.surname != stored->surname()) f.nameValue.reset();
    f.givenName = p.given;
    f.surname = p.surname;
    if (p.sex) f.sex = p.sex;
    if (p.notes) f.notes = p.notes;
    doc_ = doc_.withIndividual(GedcomIndividual(f));
  }

  // Clears the person from both spouse slots and the children of every family before dropping the
  // person. A family left empty this way stays in the document; deleteEmptyFamily is a separate
  // edit.
  void removeIndividual(const std::string& id) {
    for (const auto& [fid, family] : snapshot()) {
      GedcomFamily::Fields f = family.fields();
      bool touched = false;
      if (f.husbandId == id) f.husbandId.reset(), touched = true;
      if (f.wifeId == id) f.wifeId.reset(), touched = true;
      if (const auto it = std::find(f.childrenIds.begin(), f.childrenIds.end(), id); it != f.childrenIds.end()) {
        f.childrenIds.erase(it);
        touched = true;
      }
      if (touched) doc_ = doc_.withFamily(GedcomFamily(f));
    }
    doc_ = doc_.withoutIndividual(id);
  }

  // Changes the date of an event that is already there. It returns false and changes nothing when
  // the person, the family or the event is absent, or when the kind does not go with the id given;
  // it never creates an event.
  bool setEventDate(const std::string& date, std::string_view kind, const Id& familyId, const Id& personId) {
    if (personId && (kind == "birth" || kind == "death")) {
      const GedcomIndividual* person = doc_.individuals().find(*personId);
      if (person == nullptr) return false;
      GedcomIndividual::Fields f = person->fields();
      // A reference into the local copy f, so the assignment below changes f, which is then stored
      // as a new individual.
      std::optional<GedcomEvent>& event = kind == "birth" ? f.birth : f.death;
      if (!event) return false;
      event = event->copyWith(date);
      doc_ = doc_.withIndividual(GedcomIndividual(f));
      return true;
    }
    if (familyId && kind == "marriage") {
      const GedcomFamily* family = doc_.families().find(*familyId);
      if (family == nullptr || !family->marriage()) return false;
      GedcomFamily::Fields f = family->fields();
      f.marriage = f.marriage->copyWith(date);
      doc_ = doc_.withFamily(GedcomFamily(f));
      return true;
    }
    return false;
  }

  bool deleteEmptyFamily(const std::string& id) {
    const GedcomFamily* family = doc_.families().find(id);
    // Empty here means without children and without a marriage event. Spouses do not prevent the
    // deletion; their links are removed below.
    if (family == nullptr || !family->childrenIds().empty() || family->marriage()) return false;
    // Copied out first, because withIndividual replaces doc_ while the second loop is running.
    std::vector<GedcomIndividual> people;
    for (const auto& [pid, person] : doc_.individuals()) people.push_back(person);
    for (const GedcomIndividual& person : people) {
      if (!contains(person.spouseFamilyIds(), id) && !contains(person.childFamilyIds(), id)) continue;
      GedcomIndividual::Fields f = person.fields();
      // Both lists are cleared, so no person still names the family once it is gone.
      std::erase(f.spouseFamilyIds, id);
      std::erase(f.childFamilyIds, id);
      doc_ = doc_.withIndividual(GedcomIndividual(f));
    }
    doc_ = doc_.withoutFamily(id);
    return true;
  }

  void setUnionFormality(const std::string& familyId, const std::string& code) {
    const GedcomFamily* family = doc_.families().find(familyId);
    if (family == nullptr || family->formality() == code) return;
    doc_ = doc_.withFamily(family->copyWith({.formality = code}));
  }

  void setParentageBasis(const std::string& familyId, const std::string& parent, const std::string& child,
                         const std::string& code) {
    // Presumed birth is stored as the absence of an entry, so choosing it erases the key and any
    // other code is written to the map. An unknown family, or a code already in force, leaves the
    // document untouched.
    const GedcomFamily* family = doc_.families().find(familyId);
    if (family == nullptr || family->basisFor(parent, child) == code) return;
    GedcomFamily::BasisMap bases = family->parentageBasis();
    const std::string key = parentage::parentageKey(parent, child);
    if (code == parentage::kPresumedBirth) {
      bases.erase(key);
    } else {
      bases.insertOrAssign(key, code);
    }
    doc_ = doc_.withFamily(family->copyWith({.parentageBasis = std::move(bases)}));
  }

 private:
  using Lines = std::vector<std::string>;

  static bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }

  static GedcomEvent event(const std::string& date, const std::string& place, Lines extra,
                           std::optional<std::int64_t> within) {
    return GedcomEvent(GedcomEvent::Fields{
        .date = date, .place = place, .extraLines = std::move(extra), .withinYears = within});
  }

  std::vector<std::pair<std::string, GedcomFamily>> snapshot() const {
    // Copies of all families, so that callers can replace doc_ while they loop over them.
    std::vector<std::pair<std::string, GedcomFamily>> families;
    for (const auto& [id, family] : doc_.families()) families.emplace_back(id, family);
    return families;
  }

  std::string newFamilyId() const { return "@F" + std::to_string(doc_.nextFamNum()) + "@"; }

  void addFamilyTo(const Id& personId, const std::string& familyId, bool asSpouse) {
    // Writes the person's side of a family link. No id, an unknown person or a family already
    // listed leaves everything as it is, so callers need not check first.
    if (!personId) return;
    const GedcomIndividual* person = doc_.individuals().find(*personId);
    if (person == nullptr) return;
    GedcomIndividual::Fields f = person->fields();
    std::vector<std::string>& ids = asSpouse ? f.spouseFamilyIds : f.childFamilyIds;
    if (contains(ids, familyId)) return;
    ids.push_back(familyId);
    doc_ = doc_.withIndividual(GedcomIndividual(f));
  }

  void linkToParentFamily(const std::string& child, const Id& father, const Id& mother) {
    std::string familyId;
    // Takes the first family that agrees with each parent given; a parent not given does not
    // count. With father @I1@ and no mother, the first family whose husband is @I1@ is used,
    // whoever the wife is.
    for (const auto& [fid, family] : doc_.families()) {
      if (!family.husbandId() && !family.wifeId()) continue;
      if (father && family.husbandId() != father) continue;
      if (mother && family.wifeId() != mother) continue;
      familyId = fid;
      break;
    }
    if (!familyId.empty()) {
      const GedcomFamily& family = doc_.families().at(familyId);
      if (!contains(family.childrenIds(), child)) {
        std::vector<std::string> children = family.childrenIds();
        children.push_back(child);
        doc_ = doc_.withFamily(family.copyWith({.childrenIds = std::move(children)}));
      }
    } else {
      familyId = newFamilyId();
      // No family agrees, so a new one is made with the child already in it. The parents then get
      // their side of the link, and the child's side is written below for both branches.
      doc_ = doc_.withFamily(GedcomFamily(
          GedcomFamily::Fields{.id = familyId, .husbandId = father, .wifeId = mother, .childrenIds = {child}}));
      addFamilyTo(father, familyId, true);
      addFamilyTo(mother, familyId, true);
    }
    addFamilyTo(child, familyId, false);
  }

  std::optional<std::string> sexOf(const std::string& id) const {
    const GedcomIndividual* person = doc_.individuals().find(id);
    return person ? person->sex() : std::nullopt;
  }

  void linkAsSpouse(const std::string& id, const std::string& other) {
    if (id == other) return;
    const auto mine = sexOf(id);
    const auto theirs = sexOf(other);
    bool husband = true;
    // The first test that holds decides. The person takes the husband slot when male or when the
    // other is female, the wife slot when female or when the other is male, and the husband slot
    // when neither sex tells.
    if (mine == "M" || theirs == "F") {
      husband = true;
    } else if (mine == "F" || theirs == "M") {
      husband = false;
    }
    // A new family is made even when the two already share one, which is why differences() has to
    // allow for several families of one couple.
    const std::string familyId = newFamilyId();
    doc_ = doc_.withFamily(GedcomFamily(GedcomFamily::Fields{
        .id = familyId, .husbandId = husband ? id : other, .wifeId = husband ? other : id}));
    addFamilyTo(id, familyId, true);
    addFamilyTo(other, familyId, true);
  }

  void addChildToFamily(const std::string& id, const std::string& familyId) {
    const GedcomFamily* family = doc_.families().find(familyId);
    if (family == nullptr) return;
    // The two sides are checked separately, so a child already in the family still gets a missing
    // entry in its own list.
    if (!contains(family->childrenIds(), id)) {
      std::vector<std::string> children = family->childrenIds();
      children.push_back(id);
      doc_ = doc_.withFamily(family->copyWith({.childrenIds = std::move(children)}));
    }
    addFamilyTo(id, familyId, false);
  }

  void fillFamilySpouse(const std::string& id, const std::string& familyId) {
    const GedcomFamily* family = doc_.families().find(familyId);
    if (family == nullptr) return;
    GedcomFamily::Fields f = family->fields();
    // The husband slot is tried first, except for a woman while the wife slot is free. A woman
    // joining a family that already has a wife therefore takes a free husband slot; with both
    // slots taken nothing is linked.
    if (!f.husbandId && !(sexOf(id) == "F" && !f.wifeId)) {
      f.husbandId = id;
    } else if (!f.wifeId) {
      f.wifeId = id;
    } else {
      return;
    }
    doc_ = doc_.withFamily(GedcomFamily(f));
    addFamilyTo(id, familyId, true);
    // Iterates the children in the local copy f, since setParentageBasis may replace doc_. The new
    // parent starts with presumed birth towards each child.
    for (const std::string& child : f.childrenIds) {
      setParentageBasis(familyId, id, child, std::string(parentage::kPresumedBirth));
    }
  }

  void linkAsParent(const std::string& id, const std::string& child, const std::string& basis) {
    if (id == child) return;
    const std::string familyId = newFamilyId();
    const bool wife = sexOf(id) == "F";
    // The family with its single spouse has to be stored first: addChildToFamily and
    // setParentageBasis look it up by id and do nothing when it is absent.
    doc_ = doc_.withFamily(GedcomFamily(GedcomFamily::Fields{
        .id = familyId, .husbandId = wife ? Id() : Id(id), .wifeId = wife ? Id(id) : Id()}));
    addFamilyTo(id, familyId, true);
    addChildToFamily(child, familyId);
    setParentageBasis(familyId, id, child, basis);
  }

  GedcomDocument doc_;
};

// ---- Generated edits ----------------------------------------------------------

enum class Op { add, update, remove, setDate, deleteFamily, formality, basis, save };

// One edit. Its choices are numbers read modulo what the tree holds when the
// edit is applied, so any subsequence of edits is still a valid sequence.
struct Edit {
  Op op;
  // Raw random numbers; apply() and form() decide which bits choose what. Read as an index into
  // the seventeen kNames, 20 gives 20 % 17 = 3, "Mary Ann".
  std::uint32_t a = 0, b = 0, c = 0, d = 0, e = 0;
};

// Texts as users type them, and texts the text syntax could take for
// something else (literals, numbers, timestamps, a symbol after a literal).
const std::vector<std::string> kNames = {"",     "Ann",        "John",       "Mary Ann",   "José",  "O'Brien",
                                         "de la Cruz", "Smith", "\"Quoted\"", "back\\slash", "Zoë-Jane", "b -inf:x",
                                         "-inf", "true",       "12:30",      "1901-03-04", "line\nbreak"};
const std::vector<std::optional<std::string>> kSexes = {std::nullopt, "M", "F", "U"};
// Some entries mean the same but are written differently, such as "01 JAN 1850" and "1 JAN 1850".
// compareEvent compares dates as text, so the written form has to survive a save, not just its
// meaning.
const std::vector<std::string> kDates = {"",
                                         "1850",
                                         "01 JAN 1850",
                                         "1 JAN 1850",
                                         "JAN 1850",
                                         "ABT 1850",
                                         "EST 1850",
                                         "CAL 1850",
                                         "BEF 1850",
                                         "AFT 1850",
                                         "BET 1850 AND 1860",
                                         "FROM 1850 TO 1860",
                                         "FROM 1850",
                                         "TO 1860",
                                         "@#DJULIAN@ 1700",
                                         "1 MAR 1700/01",
                                         "INT 1850 (about then)",
                                         "(spring, perhaps)",
                                         "  1850  "};
const std::vector<std::string> kPlaces = {"", "Ashby", "London", "St. Mary's, London", "1 High St", "!!!", "nan", "-inf :x"};

std::vector<std::string> codes(bool formalities) {
  // Built from the model's own lists, so a code added there is generated here without further
  // change.
  std::vector<std::string> result;
  if (formalities) {
    for (const auto& entry : UnionFormality::all()) result.emplace_back(entry.code);
  } else {
    for (const auto& entry : ParentageBasis::all()) result.emplace_back(entry.code);
  }
  return result;
}

// `values` must not be empty, as the modulo would divide by zero. The result refers into `values`:
// with a temporary such as codes(false) it must be used or copied within the same statement.
template <typename T>
const T& pick(const std::vector<T>& values, std::uint32_t n) {
  return values[n % values.size()];
}

bool approximate(const std::string& date) {
  // Looks for upper-case words with a blank after them, anywhere in the text: "INT 1850 (about
  // then)" counts through "INT ", while "CAL 1850" does not.
  for (const char* word : {"ABT ", "EST ", "ABOUT ", "INT "}) {
    if (date.find(word) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::int64_t> withinFor(const std::string& date, std::uint32_t n) {
  // Only approximate dates get a tolerance, and of those about a third get none: n % 3 of 0 gives
  // none, 1 gives 3 years and 2 gives 10.
  if (!approximate(date) || n % 3 == 0) return std::nullopt;
  return n % 3 == 1 ? 3 : 10;
}

std::vector<Edit> generate(std::mt19937& random, std::size_t count) {
  std::vector<Edit> edits;
  // One roll from 0 to 99 picks the operation, so the bounds below are running sums of
  // percentages: 22 add, 22 update, 7 remove, 12 setDate, 4 deleteFamily, 6 formality, 6 basis and
  // the last 21 save.
  std::uniform_int_distribution<int> ops(0, 99);
  for (std::size_t i = 0; i < count; ++i) {
    const int roll = ops(random);
    Op op = roll < 22   ? Op::add
            : roll < 44 ? Op::update
            : roll < 51 ? Op::remove
            : roll < 63 ? Op::setDate
            : roll < 67 ? Op::deleteFamily
            : roll < 73 ? Op::formality
            : roll < 79 ? Op::basis
                        : Op::save;
    // The numbers are drawn inside braces, which evaluate from left to right. In a call with
    // parentheses their order would be open, and one seed could give different edits from one
    // build to the next.
    edits.push_back(Edit{op, static_cast<std::uint32_t>(random()), static_cast<std::uint32_t>(random()),
                         static_cast<std::uint32_t>(random()), static_cast<std::uint32_t>(random()),
                         static_cast<std::uint32_t>(random())});
  }
  return edits;
}

std::string describe(const std::vector<Edit>& edits) {
  // Indexed by the number of the Op, so the names must stay in the order of the enum. The output
  // has the form of an edit list in ShrunkReproducers and can be pasted there.
  static const char* kOps[] = {"add", "update", "remove", "setDate", "deleteFamily", "formality", "basis", "save"};
  std::ostringstream out;
  for (const Edit& edit : edits) {
    out << "{Op::" << kOps[static_cast<int>(edit.op)] << ", " << edit.a << "u, " << edit.b << "u, " << edit.c
        << "u, " << edit.d << "u, " << edit.e << "u},\n";
  }
  return out.str();
}

// ---- What a tree shows ----------------------------------------------------------

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  // Makes empty text equal to no text, so that a blank field which comes back absent does not
  // count as a lost edit.
  if (text && !text->empty()) return text;
  return std::nullopt;
}

// The count of parents each child has over all families.
std::map<std::string, std::set<std::string>> parentsOf(const GedcomDocument& doc) {
  // Sets, so a parent found in two families of a child counts once. Parents who are not in the
  // tree are left out.
  std::map<std::string, std::set<std::string>> parents;
  for (const auto& [id, family] : doc.families()) {
    for (const std::string& child : family.childrenIds()) {
      for (const Id& parent : {family.husbandId(), family.wifeId()}) {
        if (parent && doc.individuals().contains(*parent)) parents[child].insert(*parent);
      }
    }
  }
  return parents;
}

// Facts of a tree in terms of document person keys.
struct Facts {
  // "parent|child" to basis (a later family overrides).
  std::map<std::string, std::string> links;
  // "a|b" (a < b) to the families of that couple.
  std::map<std::string, std::vector<const GedcomFamily*>> couples;
};

// Both trees are described through keyOf, because a reload may number people anew while document
// keys stay comparable. The couples hold pointers into `doc`, which must therefore outlive the
// result.
Facts factsOf(const GedcomDocument& doc, const std::function<std::string(const std::string&)>& keyOf) {
  Facts facts;
  for (const auto& [id, family] : doc.families()) {
    const auto present = [&](const Id& person) { return person && doc.individuals().contains(*person); };
    for (const std::string& child : family.childrenIds()) {
      if (!doc.individuals().contains(child)) continue;
      for (const Id& parent : {family.husbandId(), family.wifeId()}) {
        if (present(parent)) facts.links[keyOf(*parent) + "|" + keyOf(child)] = family.basisFor(*parent, child);
      }
    }
    if (present(family.husbandId()) && present(family.wifeId())) {
      std::string a = keyOf(*family.husbandId());
      std::string b = keyOf(*family.wifeId());
      // Sorted so that a couple has one name whichever slot each person fills: husband "bo" with
      // wife "anna" gives "anna|bo".
      if (b < a) std::swap(a, b);
      facts.couples[a + "|" + b].push_back(&family);
    }
  }
  return facts;
}

// The person keys of the loaded body's persons and personas blocks.
std::set<std::string> keysInUse(const PvoxTree& tree) {
  std::set<std::string> keys;
  if (const auto subject = pvox_gate::pvoxSubjectEntry(tree.document().body)) {
    // Keys of both blocks count as taken, so the key worked out for a new person avoids personas
    // too. Keys the load gave to people are added below.
    for (const char* section : {"persons", "personas"}) {
      if (const auto block = acc::map(acc::get(subject->value, section))) {
        for (const auto& entry : block->entries()) keys.insert(entry.key.text());
      }
    }
  }
  for (const auto& [xref, key] : tree.personKeyOfXref()) keys.insert(key);
  return keys;
}

void compareEvent(std::vector<std::string>& out, const std::string& what, const std::optional<GedcomEvent>& want,
                  const std::optional<GedcomEvent>& got, bool presenceCounts) {
  const auto date = [](const std::optional<GedcomEvent>& e) { return e ? nonEmpty(e->date()) : std::nullopt; };
  const auto place = [](const std::optional<GedcomEvent>& e) { return e ? nonEmpty(e->place()) : std::nullopt; };
  // Date and place are compared as text, with blank equal to absent. An event that exists without
  // either is seen only when presenceCounts is set, as it is for deaths, where an empty event
  // still says that the person died.
  if (date(want) != date(got)) {
    out.push_back(what + " date: want " + date(want).value_or("<none>") + ", got " + date(got).value_or("<none>"));
  }
  if (place(want) != place(got)) {
    out.push_back(what + " place: want " + place(want).value_or("<none>") + ", got " +
                  place(got).value_or("<none>"));
  }
  if (presenceCounts && want.has_value() != got.has_value()) {
    out.push_back(what + (want ? " is gone" : " appeared"));
  }
  // The tolerance is checked one way: a model that gives one with an approximate date must get it
  // back. One on any other date is not expected to survive, and one that appears is not reported.
  if (want && got && date(want) && approximate(*date(want)) && want->withinYears() &&
      want->withinYears() != got->withinYears()) {
    out.push_back(what + " tolerance changed");
  }
}

// What the reloaded tree fails to show of the model that was written.
std::vector<std::string> differences(const PvoxTree& before, const GedcomDocument& model, const PvoxTree& after) {
  std::vector<std::string> out;
  // Model cross-reference to document key, the way the write gives keys out.
  std::map<std::string, std::string> keyOfXref;
  std::set<std::string> inUse = keysInUse(before);
  for (const auto& [xref, individual] : model.individuals()) {
    // People who were loaded keep their document key; the steps below are for people added since.
    if (const std::string* key = before.personKeyOfXref().find(xref)) {
      keyOfXref[xref] = *key;
      continue;
    }
    // A new person's key is the cross-reference without @ signs and in lower case: "@I7@" becomes
    // "i7", or "i7-x" if that is taken, then "i7-x-x". Each key is reserved at once, so the next
    // new person cannot get it too.
    std::string stripped;
    for (const char c : xref) {
      if (c != '@') stripped += c;
    }
    std::string key = base::toLowerFull(stripped);
    if (key.empty()) key = "person";
    while (inUse.contains(key)) key += "-x";
    inUse.insert(key);
    keyOfXref[xref] = key;
  }
  std::map<std::string, std::string> idOfKey;
  for (const auto& [id, key] : after.personKeyOfXref()) idOfKey[key] = id;

  const GedcomDocument& reloaded = after.gedcom();
  for (const auto& [xref, want] : model.individuals()) {
    const std::string& key = keyOfXref[xref];
    const auto id = idOfKey.find(key);
    const GedcomIndividual* got = id == idOfKey.end() ? nullptr : reloaded.individuals().find(id->second);
    if (got == nullptr) {
      out.push_back("person " + key + " is gone");
      continue;
    }
    const std::string who = "person " + key;
    if (want.givenName() != got->givenName()) out.push_back(who + " given name " + got->givenName());
    if (want.surname() != got->surname()) out.push_back(who + " surname " + got->surname());
    if (want.sex() != got->sex()) out.push_back(who + " sex " + got->sex().value_or("<none>"));
    if (nonEmpty(want.notes()) != nonEmpty(got->notes())) out.push_back(who + " notes");
    compareEvent(out, who + " birth", want.birth(), got->birth(), false);
    compareEvent(out, who + " death", want.death(), got->death(), true);
  }
  // The loop above looked up each model person, so a differing count shows people the reload
  // added.
  if (reloaded.individuals().size() != model.individuals().size()) out.push_back("a person appeared");

  const Facts wanted = factsOf(model, [&](const std::string& xref) { return keyOfXref[xref]; });
  const Facts got = factsOf(reloaded, [&](const std::string& id) { return after.personKeyOfXref().at(id); });
  for (const auto& [link, basis] : wanted.links) {
    const auto found = got.links.find(link);
    if (found == got.links.end()) {
      out.push_back("parent link " + link + " is gone");
    } else if (found->second != basis) {
      out.push_back("parent link " + link + " basis " + found->second + ", want " + basis);
    }
  }
  // The other direction: a link the model does not have must not turn up in the reloaded tree.
  for (const auto& [link, basis] : got.links) {
    if (!wanted.links.contains(link)) out.push_back("parent link " + link + " appeared");
  }
  // Couples are checked only from the model's side. The load makes one family of a child's whole
  // parent set, so two parents from separate families can rightly come back as a couple.
  for (const auto& [couple, families] : wanted.couples) {
    const auto found = got.couples.find(couple);
    if (found == got.couples.end()) {
      out.push_back("couple " + couple + " is gone");
      continue;
    }
    if (families.size() != 1) continue;  // two families of one couple are one after a reload
    const GedcomFamily& want = *families.front();
    const GedcomFamily& have = *found->second.front();
    // A union without a formality may come back as "undetermined"; any other difference counts.
    if (want.formality() != have.formality() && !(!want.formality() && have.formality() == "undetermined")) {
      out.push_back("couple " + couple + " formality " + have.formality().value_or("<none>"));
    }
    compareEvent(out, "couple " + couple + " marriage", want.marriage(), have.marriage(), false);
  }
  return out;
}

// ---- The law ----------------------------------------------------------------------

struct Fixture {
  std::string name;
  std::string text;
};

// Documents other programs could write: odd keys (blanks, quotes, colons,
// case), personas, a name marked unknown, names the load cannot read, and
// date blocks of every form.
const std::string kOddDocument = R"pvox(%pelvox 1 genealogy
genealogy @doc/odd {
  naming-practices { given-family { note "given names, then the family name" } }
  sources { s1 { kind :register, title "Register" } }
  records { r1 { in -> @source/s1, kind :parish-register } }
  places { "st mary" { name "St Mary" }, york { name "York" } }
  personas {
    pa1 { in-record -> @record/r1, role :subject, sex-as-recorded "F" }
    pa2 { in-record -> @record/r1, role :subject, sex-as-recorded "M" }
    pa3 { in-record -> @record/r1, role :subject }
  }
  persons {
    anna { unifies { of [-> @persona/pa1, -> @persona/pa3] }, names [{ parts [{ type :given, part "Anna" }, { type :unknown-family, part "" }] }] }
    Anna { names [{ parts [{ type :unknown-given, part "" }, { type :family, part "Berg" }] }] }
    "Anna Smith" { names [{ parts [{ type :given, part "Ann" }] }] }
    "o'neil" {}
    "x:y" { names ["just text"] }
    bo { unifies { of [-> @persona/pa2] }, names [] }
    cy { names [{ practice :given-family }, { parts [{ type :given, part "Cy" }] }], note ["not", "text"] }
  }
  events {
    e1 { type :birth, participants [{ who -> @person/anna, role :subject }], date { calendar :julian, form :between, earliest "1700-03", latest 1701 } }
    e2 { type :birth, participants [{ who -> @person/bo, role :subject }, { who -> @person/anna, role :mother }], date { calendar :gregorian, form :about, value 1730, within { years 2 } }, place -> @place/york }
    e3 { type :death, participants [{ who -> @person/anna }], date { calendar :gregorian, form :before, value 1790-12-01T10:00 } }
    e4 { type :marriage, participants [{ who -> @person/anna, role :spouse }, { who -> @person/bo, role :spouse }], date { as-written "FROM 1750 TO 1751", calendar :gregorian, form :between, earliest 1750, latest 1751 } }
    e5 { type :census, participants [{ who -> @person/cy }] }
  }
  relations [
    { type :spouse-of, from -> @person/anna, to -> @person/bo }
    { type :parent-of, from -> @person/anna, to -> @person/cy, basis :foster }
    { type :sibling-of, from -> @person/bo, to -> @person/cy }
  ]
}
)pvox";

const std::string kSequencePersons = R"pvox(%pelvox 1 genealogy
genealogy { persons [{ name "kept as it stands" }], events { e1 { type :census } } }
)pvox";

const std::string kEmpty = "genealogy { persons {} }\n";

std::vector<Fixture> fixtures() {
  // ShrunkReproducers finds its fixtures by these names and save() reads them as well, so a new
  // name has to be carried over there.
  return {{"smith", pvox_genealogy_fixtures::kSmithFamilyDocument},
          {"odd", kOddDocument},
          {"sequence", kSequencePersons},
          {"empty", kEmpty}};
}

// Effects fixed at one day; identities count up through `counter`, which
// lives as long as the sequence of saves, so that no two saves share one.
PvoxWriteEffects fixedEffects(const std::shared_ptr<int>& counter) {
  PvoxWriteEffects effects;
  // A fixed day, so that two writes of the same tree cannot differ by date.
  effects.today = [] { return CalendarDate{.year = 2026, .month = 3, .day = 5}; };
  effects.uuid4 = [counter] {
    char text[40];
    // The text has 24 fixed characters and 12 hex digits; with the closing NUL that is 37 bytes
    // and fits the 40. The counter is raised before it is printed, so the first identity ends in
    // 1.
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012x", ++*counter);
    return std::string(text);
  };
  return effects;
}

// The quoted key of a refusal's message, or "".
std::string quotedKey(const std::string& message) {
  // Takes what stands between the first two double quotes: a message with "a b" in it gives a b.
  // With fewer than two quotes the result is empty.
  const std::size_t open = message.find('"');
  const std::size_t close = open == std::string::npos ? std::string::npos : message.find('"', open + 1);
  return close == std::string::npos ? std::string() : message.substr(open + 1, close - open - 1);
}

// Runs one edit sequence against one fixture. tree_ is the document as last loaded and edits_ the
// model built on it; edits change only edits_, and save() writes it against tree_, checks the
// result and makes the reloaded tree the base for the edits that follow. Results are failure
// texts, and no value means that the law held. The fixture is kept by reference and must outlive
// the object.
class Law {
 public:
  explicit Law(const Fixture& fixture) : fixture_(fixture) {}

  // The first violation of the law for this sequence of edits, or nothing.
  std::optional<std::string> check(const std::vector<Edit>& edits) {
    try {
      tree_ = PvoxGenealogyReader::load(fixture_.text);
    } catch (const std::exception& error) {
      return std::string("the fixture does not load: ") + error.what();
    }
    edits_ = TreeEdits(tree_.gedcom());
    deletedLoadedFamily_ = false;
    for (const Edit& edit : edits) {
      if (edit.op == Op::save) {
        if (auto failure = save()) return failure;
      } else {
        apply(edit);
      }
    }
    // A last save after the loop, so edits behind the last Op::save are checked too, and a
    // sequence without any save still tests one.
    return save();
  }

  std::int64_t saves() const { return saves_; }

 private:
  // No value is returned both for a save that passes all checks and for a refusal that is allowed.
  // The handlers go from the particular exceptions to std::exception, since an earlier general one
  // would catch them all.
  std::optional<std::string> save() {
    ++saves_;
    const GedcomDocument model = edits_.doc();
    std::string text;
    try {
      text = PvoxGenealogyReader::write(tree_, model, true, fixedEffects(uuids_));
    } catch (const PvoxDataLossException& error) {
      // Only an emptied family the document held as a union may be refused as a loss.
      if (!deletedLoadedFamily_) return std::string("refused as a loss: ") + error.what();
      return revert();
    } catch (const pelvox::FormatError& error) {
      // A refusal must name a key no reference can write, or a persons section that is no block.
      const std::string message = error.what();
      const bool sequence = fixture_.name == "sequence" && message.find("persons is not a block") != std::string::npos;
      // Or a name, sex or person the document's own shape has no place for.
      const bool shape = message.find(" is not a ") != std::string::npos;
      const std::string key = quotedKey(message);
      // A refusal that quotes a key passes only if isWord turns that key down, such as one with a
      // blank in it. A refusal over a plain word, or one that quotes nothing, is a failure unless
      // one of the two cases above applies.
      if (!sequence && !shape && (key.empty() || pelvox::isWord(key))) return "refused: " + message;
      return revert();
    } catch (const std::exception& error) {
      return std::string("the save failed: ") + error.what();
    }
    PvoxTree reloaded;
    try {
      reloaded = PvoxGenealogyReader::load(text);
    } catch (const std::exception& error) {
      return std::string("the saved text does not load: ") + error.what() + "\n" + text;
    }
    // tree_ must still be the tree from before this save, because its keys tell which people are
    // new. It is replaced only after all checks have passed.
    const std::vector<std::string> lost = differences(tree_, model, reloaded);
    if (!lost.empty()) {
      std::string failure = "the reloaded tree does not show every edit:";
      for (const std::string& line : lost) failure += "\n  " + line;
      return failure + "\n" + text;
    }
    try {
      // The identity counter runs on instead of starting over, so an identity needlessly drawn
      // again would differ from the first one and show up in the text.
      const std::string again = PvoxGenealogyReader::write(reloaded, reloaded.gedcom(), true, fixedEffects(uuids_));
      if (again != text) return "a second save without edits changed the text:\n" + text + "\n----\n" + again;
    } catch (const std::exception& error) {
      return std::string("a second save without edits failed: ") + error.what();
    }
    // Later edits build on the reloaded tree, so losses that show only after several saves can be
    // found as well.
    tree_ = reloaded;
    edits_ = TreeEdits(tree_.gedcom());
    deletedLoadedFamily_ = false;
    return std::nullopt;
  }

  // A refused save changes nothing: the edits since the last save are dropped.
  std::optional<std::string> revert() {
    edits_ = TreeEdits(tree_.gedcom());
    deletedLoadedFamily_ = false;
    return std::nullopt;
  }

  Id person(std::uint32_t n) const {
    const auto& individuals = edits_.doc().individuals();
    // Nothing to choose from in an empty tree; the modulo below would divide by zero. Callers then
    // skip the edit or leave the link out.
    if (individuals.size() == 0) return std::nullopt;
    return individuals.entryAt(n % individuals.size()).first;
  }

  Id family(std::uint32_t n) const {
    const auto& families = edits_.doc().families();
    if (families.size() == 0) return std::nullopt;
    return families.entryAt(n % families.size()).first;
  }

  // Parents per child stay at most two: the load makes one family of a
  // child's whole parent set and has two slots for it.
  bool parentsFit(const std::vector<std::string>& children, std::size_t more) const {
    const auto parents = parentsOf(edits_.doc());
    for (const std::string& child : children) {
      const auto found = parents.find(child);
      // With `more` at 1, a child with one known parent passes (1 + 1 = 2) and a child with two
      // does not.
      if ((found == parents.end() ? 0 : found->second.size()) + more > 2) return false;
    }
    return true;
  }

  NewPerson form(const Edit& edit, const GedcomIndividual* current) const {
    NewPerson p;
    // An update starts from the stored names, because updateIndividual writes both each time; a
    // new person gets random ones. The shifts take different bits of one number, so that the
    // choices vary separately.
    p.given = current ? current->givenName() : pick(kNames, edit.a);
    p.surname = current ? current->surname() : pick(kNames, edit.a >> 8);
    // For an update, fields % 7 chooses the one thing that changes: 0 given name, 1 surname, 2
    // sex, 3 notes, 4 birth, 5 death, 6 both names. A new person gets all of them.
    const std::uint32_t fields = edit.b;
    if (current && fields % 7 == 0) p.given = pick(kNames, edit.a);
    if (current && fields % 7 == 1) p.surname = pick(kNames, edit.a >> 8);
    if (!current || fields % 7 == 2) p.sex = pick(kSexes, edit.a >> 16);
    if (!current || fields % 7 == 3) {
      p.notes = pick(kNames, edit.c);
    }
    if (!current || fields % 7 == 4) {
      p.birthDate = pick(kDates, edit.c >> 4);
      p.birthPlace = pick(kPlaces, edit.c >> 10);
      p.birthWithin = withinFor(p.birthDate, edit.c >> 16);
    }
    if (!current || fields % 7 == 5) {
      // One in three gets a drawn date and place, one in three only the deceased flag, and the
      // rest no death entry.
      if (edit.d % 3 == 0) {
        p.deathDate = pick(kDates, edit.d >> 4);
        p.deathPlace = pick(kPlaces, edit.d >> 10);
        p.deathWithin = withinFor(p.deathDate, edit.d >> 16);
      }
      p.deceased = edit.d % 3 == 1;
    }
    if (current && fields % 7 == 6) {
      p.given = pick(kNames, edit.a);
      p.surname = pick(kNames, edit.a >> 8);
    }
    return p;
  }

  void apply(const Edit& edit) {
    const GedcomDocument& doc = edits_.doc();
    switch (edit.op) {
      case Op::add: {
        NewPerson p = form(edit, nullptr);
        // Picks how the new person is tied to the tree: 1 to 6 are the cases below, and 0 leaves
        // the person without links.
        switch (edit.e % 7) {
          case 1:
            p.father = person(edit.e >> 3);
            if (edit.e % 2 == 0) p.mother = person(edit.e >> 11);
            // Two draws can hit the same person, who must not fill both parent slots.
            if (p.father == p.mother) p.mother.reset();
            break;
          case 2: p.mother = person(edit.e >> 3); break;
          case 3: p.spouse = person(edit.e >> 3); break;
          case 4: p.childFamily = family(edit.e >> 3); break;
          case 5:
            p.spouseFamily = family(edit.e >> 3);
            // A new spouse becomes a parent of every child in the family, so each child needs room
            // for one more; otherwise the link is dropped and the person is added alone.
            if (p.spouseFamily && !parentsFit(doc.families().at(*p.spouseFamily).childrenIds(), 1)) {
              p.spouseFamily.reset();
            }
            break;
          case 6:
            p.child = person(edit.e >> 3);
            // The same limit for the one child that would gain a parent.
            if (p.child && !parentsFit({*p.child}, 1)) p.child.reset();
            break;
          default: break;
        }
        // About one new person in four gets a basis and one in five a formality; higher bits of
        // the same number choose the code.
        if (edit.b % 4 == 0) p.basis = pick(codes(false), edit.b >> 4);
        if (edit.b % 5 == 0) p.formality = pick(codes(true), edit.b >> 12);
        edits_.addIndividual(p);
        break;
      }
      case Op::update:
        if (const Id id = person(edit.e)) edits_.updateIndividual(*id, form(edit, &doc.individuals().at(*id)));
        break;
      case Op::remove:
        if (const Id id = person(edit.e)) edits_.removeIndividual(*id);
        break;
      case Op::setDate: {
        const std::string& date = pick(kDates, edit.a);
        // b % 3 of 2 dates a marriage, 0 a birth and 1 a death. The returned bool is not needed:
        // without such an event the edit does nothing.
        if (edit.b % 3 == 2) {
          edits_.setEventDate(date, "marriage", family(edit.e), std::nullopt);
        } else {
          edits_.setEventDate(date, edit.b % 3 == 0 ? "birth" : "death", std::nullopt, person(edit.e));
        }
        break;
      }
      case Op::deleteFamily:
        if (const Id id = family(edit.e); id && edits_.deleteEmptyFamily(*id)) {
          // Set only for a family the loaded document held, and kept until the next save or
          // revert. A family made and deleted between two saves was never in the document, so it
          // excuses no refusal.
          deletedLoadedFamily_ = deletedLoadedFamily_ || tree_.familyXrefs().contains(*id);
        }
        break;
      case Op::formality:
        if (const Id id = family(edit.e)) edits_.setUnionFormality(*id, pick(codes(true), edit.a));
        break;
      case Op::basis:
        if (const Id id = family(edit.e)) {
          const GedcomFamily& f = doc.families().at(*id);
          // An even number takes the husband slot, an odd one the wife slot. An empty slot or a
          // family without children leaves nothing to set.
          const Id parent = edit.a % 2 == 0 ? f.husbandId() : f.wifeId();
          if (parent && !f.childrenIds().empty()) {
            edits_.setParentageBasis(*id, *parent, pick(f.childrenIds(), edit.b), pick(codes(false), edit.c));
          }
        }
        break;
      // Not reached from check(), which handles saves itself; listed so that the switch names
      // every Op.
      case Op::save: break;
    }
  }

  const Fixture& fixture_;
  PvoxTree tree_;
  TreeEdits edits_{GedcomDocument()};
  bool deletedLoadedFamily_ = false;
  std::int64_t saves_ = 0;
  // Shared with the effects handed to each write, so the count goes on through all saves of this
  // object.
  std::shared_ptr<int> uuids_ = std::make_shared<int>(0);
};

// The sequence with as many edits left out as still fail the law.
std::vector<Edit> shrink(const Fixture& fixture, std::vector<Edit> edits) {
  // Tries to leave out each edit in turn, from the last to the first, and keeps a shorter sequence
  // that still fails. Passes repeat until one removes nothing, so at the end no single edit can be
  // dropped. `edits` has to fail at the start, and each trial gets a fresh Law so that no state
  // carries over.
  bool smaller = true;
  while (smaller) {
    smaller = false;
    for (std::size_t i = edits.size(); i-- > 0;) {
      std::vector<Edit> fewer = edits;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
      if (Law(fixture).check(fewer)) {
        edits = std::move(fewer);
        smaller = true;
      }
    }
  }
  return edits;
}

TEST(PvoxWriteLaw, GeneratedEditSequences) {
  constexpr std::uint32_t kSeed = 20261214;
  constexpr int kSequencesPerFixture = 150;
  std::int64_t sequences = 0;
  std::int64_t saves = 0;
  for (const Fixture& fixture : fixtures()) {
    // Seeded anew for each fixture, so all of them see the same sequences, whatever the order or
    // number of fixtures.
    std::mt19937 random(kSeed);
    for (int run = 0; run < kSequencesPerFixture; ++run) {
      // Between 1 and 14 edits. The length is drawn before generate() runs, as arguments are
      // evaluated before the call.
      const std::vector<Edit> edits = generate(random, 1 + random() % 14);
      Law law(fixture);
      const std::optional<std::string> failure = law.check(edits);
      ++sequences;
      saves += law.saves();
      if (failure) {
        const std::vector<Edit> small = shrink(fixture, edits);
        // The shrunk sequence is checked again for its message, as it may break the law in another
        // way than the full one did. It still fails, so there is a value to read.
        FAIL() << "fixture " << fixture.name << ", run " << run << ": " << *Law(fixture).check(small)
               << "\nreproducer:\n"
               << describe(small);
      }
    }
  }
  RecordProperty("sequences", static_cast<int>(sequences));
  RecordProperty("saves", static_cast<int>(saves));
  std::printf("save law: %lld sequences, %lld saves\n", static_cast<long long>(sequences),
              static_cast<long long>(saves));
}

// Sequences the generator once found failing, shrunk, kept as they were found.
TEST(PvoxWriteLaw, ShrunkReproducers) {
  struct Regression {
    std::string name;
    std::string fixture;
    std::vector<Edit> edits;
  };
  // The numbers are read as in any sequence. In the first case 3311778531 % 7 is 5, so the new
  // person joins a family as spouse. In the second 1801916507 % 7 is 6, so both names change, and
  // 1503488563 % 17 is 12, which makes the given name "-inf".
  const std::vector<Regression> cases = {
      {"a new person fills the wife slot a removed person left in a married family",
       "smith",
       {{Op::remove, 3776010204u, 1558963863u, 154156496u, 1417412613u, 1397581891u},
        {Op::add, 215432311u, 2193401864u, 2210207241u, 3142530880u, 3311778531u}}},
      {"a name typed for a person whose first name has no parts",
       "odd",
       {{Op::update, 1503488563u, 1801916507u, 2245432378u, 2761459145u, 975499432u}}},
  };
  for (const Regression& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Fixture& fixture : fixtures()) {
      if (fixture.name != c.fixture) continue;
      EXPECT_EQ(Law(fixture).check(c.edits), std::nullopt) << describe(c.edits);
    }
  }
}

}  // namespace
