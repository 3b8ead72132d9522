// The genealogy document load: parses the text, projects the genealogy body
// onto a family tree, counts what the tree does not show and runs the gate.
// Also the load report's sentences and the tree's inherited violations.
#include "documents/pvox_genealogy_reader.h"

#include <algorithm>
#include <future>
#include <limits>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/numbers.h"
#include "base/platform_sha256.h"
#include "base/text.h"
#include "documents/pvox_genealogy_access.h"
#include "models/parentage.h"
#include "pelvox/parser.h"

namespace acc = pvox_genealogy_reader::detail;
using pelvox::ValuePtr;

// ---- PvoxLoadReport -------------------------------------------------------

PvoxLoadReport::PvoxLoadReport() : gate_({}, {}) {}

PvoxLoadReport::PvoxLoadReport(NotShown notShown, PvoxGateResult gate)
    : notShown_(std::move(notShown)), gate_(std::move(gate)) {}

std::optional<std::string> PvoxLoadReport::notShownSentence() const {
  if (notShown_.empty()) return std::nullopt;
  std::string sentence = "This document also holds ";
  bool first = true;
  for (const auto& [label, count] : notShown_) {
    if (!first) sentence += ", ";
    first = false;
    sentence += base::formatInt(count);
    sentence += ' ';
    sentence += label;
  }
  sentence += ", which veldra keeps and does not display.";
  return sentence;
}

std::optional<std::string> PvoxLoadReport::gateSentence() const {
  const std::size_t n = gate_.violations().size();
  if (n == 0) return std::nullopt;
  std::string sentence = "This document does not conform to @vocab/genealogy/v0: ";
  sentence += base::formatUInt(n);
  sentence += n == 1 ? " violation" : " violations";
  sentence += ". veldra reports them and does not repair them, and a save will not add to them.";
  return sentence;
}

// ---- PvoxTree ---------------------------------------------------------------

PvoxTree::PvoxTree(Fields fields) : d_(std::make_shared<const Fields>(std::move(fields))) {}

base::OrderedSet<std::string> PvoxTree::inheritedViolations() const {
  base::OrderedSet<std::string> violations;
  for (const std::string& violation : d_->report.gate().violations()) violations.insert(violation);
  return violations;
}

// ---- The load ---------------------------------------------------------------

namespace {

// A family being made: its two partner slots (person keys; nothing for an
// empty slot, since "" is a key a document may use).
struct FamilyInMaking {
  std::optional<std::string> first;
  std::optional<std::string> second;
};

// The body's research sections counted as not shown, with their labels, in order.
constexpr std::pair<std::string_view, std::string_view> kCountedSections[] = {
    {"groups", "groups"},       {"searches", "searches"},   {"questions", "questions"},
    {"arguments", "arguments"}, {"dna-tests", "dna tests"}, {"dna-matches", "dna matches"},
};

// Entries of a block or items of a sequence; 0 for any other value.
std::int64_t sizeOfSection(const ValuePtr& value) {
  const ValuePtr stripped = acc::bare(value);
  if (const auto* block = pelvox::as<pelvox::UMap>(stripped)) return static_cast<std::int64_t>(block->size());
  if (const auto* sequence = pelvox::as<pelvox::USeq>(stripped)) return static_cast<std::int64_t>(sequence->size());
  return 0;
}

std::int64_t entriesOf(const acc::MapPtr& block) { return block ? static_cast<std::int64_t>(block->size()) : 0; }

// The text upper-cased by the full Unicode mapping; ASCII text, the usual
// case, is mapped byte by byte, which gives the same result.
std::string upperCased(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return base::toUpperFull(text);
  }
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string idOf(std::string_view key) {
  std::string id = "@";
  id += upperCased(key);
  id += '@';
  return id;
}

// The id of the family made at a position (from 0): "@F1@" for the first.
std::string familyId(std::size_t position) { return "@F" + base::formatUInt(position + 1) + "@"; }

// The group signature of a list of person keys: the keys sorted, each written
// with its length before it, so that two different lists never share one
// (keys may hold any character, "|" included).
std::string sig(std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end());
  std::string signature;
  for (const std::string& key : keys) {
    signature += base::formatUInt(key.size());
    signature += ':';
    signature += key;
  }
  return signature;
}

// The keys without repeats, in the order first met.
std::vector<std::string> withoutRepeats(const std::vector<std::string>& keys) {
  std::vector<std::string> result;
  std::unordered_set<std::string> seen;
  for (const std::string& key : keys) {
    if (seen.insert(key).second) result.push_back(key);
  }
  return result;
}

// One load: the working tables and the steps that fill them and the tree.
class Loader {
 public:
  Loader(acc::MapPtr body, PvoxTree::Fields& tree) : body_(std::move(body)), tree_(tree) {}

  void run(std::optional<std::string> filename);

 private:
  void readPlaces();
  void readPersons();
  void readEvents();
  void buildIndividuals();
  void readRelations();
  void ensure(const std::vector<std::string>& group);
  void buildFamilies();
  void releaseAfterFamilies();
  PvoxLoadReport::NotShown countNotShown() const;

  std::optional<std::string> sexOf(const std::string& key) const;
  const std::string& idFor(const std::string& key) const { return idOfKey_.at(key); }
  std::optional<GedcomEvent> eventFor(const std::string& key, std::string_view type) const;
  GedcomEvent eventOf(const ValuePtr& event) const;

  acc::MapPtr body_;
  PvoxTree::Fields& tree_;
  acc::MapPtr persons_;
  acc::MapPtr personas_;
  acc::MapPtr events_;
  acc::MapPtr records_;
  acc::MediaSection media_{nullptr};

  std::unordered_map<std::string, std::string> placeNames_;
  std::unordered_set<std::string> personKeys_;
  // Person key to its individual id, unique per key.
  std::unordered_map<std::string, std::string> idOfKey_;
  // Person key to (event type, position in :events): the first event of each
  // type the person owns. (A parsed block has no repeated keys, so a position
  // names the one event of its key.)
  std::unordered_map<std::string, std::vector<std::pair<std::string, std::size_t>>> typeEvents_;
  // Group signature to the positions in :events of its marriage events.
  std::unordered_map<std::string, std::vector<std::size_t>> marriagesByGroup_;

  // Individuals in the making, by id, in the order first stored.
  base::OrderedMap<std::string, GedcomIndividual::Fields> individuals_;

  std::vector<std::pair<std::string, std::string>> spousePairs_;
  // Child key to its parents' keys (repeats kept), children in the order first met.
  base::OrderedMap<std::string, std::vector<std::string>> parentsOf_;
  // "parent|child" to the basis symbol of the link.
  std::unordered_map<std::string, std::string> basisOf_;
  // Group signature to the position of its first union in `relations`.
  base::OrderedMap<std::string, std::int64_t> unionOf_;
  std::vector<ValuePtr> relations_;
  std::int64_t outsideCut_ = 0;

  base::OrderedMap<std::string, FamilyInMaking> families_;
  GedcomDocument::FamilyMap familyMap_;
};

void Loader::run(std::optional<std::string> filename) {
  persons_ = acc::map(body_->get("persons"));
  personas_ = acc::map(body_->get("personas"));
  events_ = acc::map(body_->get("events"));
  records_ = acc::map(body_->get("records"));
  media_ = acc::MediaSection(acc::map(body_->get("media")));

  readPlaces();
  readPersons();
  readEvents();
  buildIndividuals();
  readRelations();

  // Families: the couples first, then each child's whole parent set.
  for (const auto& [from, to] : spousePairs_) ensure({from, to});
  for (const auto& [child, parents] : parentsOf_) ensure(withoutRepeats(parents));
  buildFamilies();
  // The working tables nothing reads from here on go before the tree's
  // individuals are made, so that those can take their memory.
  releaseAfterFamilies();

  // The individuals' fields are moved into the tree: nothing reads them after this.
  std::vector<std::string> ids;
  ids.reserve(individuals_.size());
  auto individuals = GedcomDocument::IndividualMap::build(individuals_.size(), [&](auto append) {
    for (std::size_t position = 0; position < individuals_.size(); ++position) {
      const std::string& id = individuals_.entryAt(position).first;
      ids.push_back(id);
      append(id, GedcomIndividual(std::move(*individuals_.findMutable(id))));
    }
  });
  individuals_ = {};
  const std::int64_t highest = acc::highest(ids);
  GedcomDocument::Fields document;
  document.filename = std::move(filename);
  document.individuals = std::move(individuals);
  document.families = std::move(familyMap_);
  document.nextIndiNum = highest == std::numeric_limits<std::int64_t>::max() ? highest : highest + 1;
  document.nextFamNum = static_cast<std::int64_t>(families_.size()) + 1;
  tree_.gedcom = GedcomDocument(std::move(document));

  for (const auto& [signature, position] : unionOf_) {
    tree_.unionOfFamily.insertOrAssign(familyId(families_.positionOf(signature)), position);
  }
  tree_.report = PvoxLoadReport(countNotShown(), PvoxGateResult({}, {}));
}

void Loader::readPlaces() {
  const acc::MapPtr places = acc::map(body_->get("places"));
  if (!places) return;
  placeNames_.reserve(places->size());
  for (const pelvox::MapEntry& entry : places->entries()) {
    const std::string& key = entry.key.text();
    placeNames_.insert_or_assign(key, acc::text(entry.value, "name").value_or(key));
  }
}

void Loader::readPersons() {
  if (!persons_) return;
  tree_.personKeyOfXref.reserve(persons_->size());
  tree_.personasOfPerson.reserve(persons_->size());
  // Ids: the key upper-cased. Keys that differ only in case would share one,
  // and one person would hide the other, so a later key whose id is taken
  // gets "-X" appended until the id is one no key has.
  // The tables hold about one entry per person: sized once, not regrown.
  idOfKey_.reserve(persons_->size());
  personKeys_.reserve(persons_->size());
  std::unordered_set<std::string> natural;
  natural.reserve(persons_->size());
  for (const pelvox::MapEntry& entry : persons_->entries()) natural.insert(idOf(entry.key.text()));
  std::unordered_set<std::string> given;
  given.reserve(persons_->size());
  // The last id handed out for each upper-cased id, so that many keys of one
  // spelling do not each walk the "-X" chain from its start.
  std::unordered_map<std::string, std::string> lastOf;
  lastOf.reserve(persons_->size());
  for (const pelvox::MapEntry& entry : persons_->entries()) {
    const std::string& key = entry.key.text();
    if (idOfKey_.contains(key)) continue;
    const std::string upper = idOf(key);
    std::string id = upper;
    if (given.contains(id)) {
      const auto last = lastOf.find(upper);
      std::string stem = (last == lastOf.end() ? upper : last->second).substr(1);
      stem.pop_back();
      do {
        stem += "-X";
        id = "@" + stem + "@";
      } while (natural.contains(id) || given.contains(id));
    }
    given.insert(id);
    lastOf.insert_or_assign(upper, id);
    idOfKey_.emplace(key, std::move(id));
  }
  for (const pelvox::MapEntry& entry : persons_->entries()) {
    const std::string& key = entry.key.text();
    tree_.personKeyOfXref.insertOrAssign(idFor(key), key);
    std::vector<std::string> personas;
    const ValuePtr unifies = acc::get(entry.value, "unifies");
    for (const ValuePtr& item : acc::list(unifies, "of")) {
      const auto* reference = pelvox::as<pelvox::UReference>(acc::bare(item));
      if (reference == nullptr) continue;
      const std::string_view name = reference->name();
      if (name.substr(0, 8) == "persona/") personas.emplace_back(name.substr(8));
    }
    tree_.personasOfPerson.insertOrAssign(key, std::move(personas));
    personKeys_.insert(key);
  }
}

void Loader::readEvents() {
  if (!events_) return;
  if (persons_) typeEvents_.reserve(persons_->size());
  for (std::size_t position = 0; position < events_->size(); ++position) {
    const pelvox::MapEntry& entry = events_->entries()[position];
    const std::string type = acc::symbol(entry.value, "type").value_or("other");
    // Only the subject of an event with a subject takes it as their own.
    for (const std::string& person : acc::eventOwners(entry.value)) {
      auto& owned = typeEvents_[person];
      const bool known = std::any_of(owned.begin(), owned.end(), [&](const auto& held) { return held.first == type; });
      if (!known) owned.emplace_back(type, position);
    }
    if (type == "marriage") {
      std::vector<std::string> group;
      for (const ValuePtr& item : acc::list(entry.value, "participants")) {
        if (auto person = acc::ref(item, "who", "person")) group.push_back(std::move(*person));
      }
      marriagesByGroup_[sig(std::move(group))].push_back(position);
    }
  }
}

void Loader::buildIndividuals() {
  if (!persons_) return;
  individuals_.reserve(persons_->size());
  for (const pelvox::MapEntry& entry : persons_->entries()) {
    const std::string& key = entry.key.text();
    const ValuePtr& person = entry.value;
    GedcomIndividual::Fields fields;
    fields.id = idFor(key);

    const ValuePtr names = acc::bare(acc::get(person, "names"));
    if (const auto* sequence = pelvox::as<pelvox::USeq>(names); sequence != nullptr && sequence->size() > 0) {
      bool haveGiven = false;
      bool haveSurname = false;
      for (const ValuePtr& part : acc::list(sequence->items().front(), "parts")) {
        const auto type = acc::symbol(part, "type");
        std::string text = acc::text(part, "part").value_or(std::string());
        if (text.empty()) continue;
        if (type == "given" && !haveGiven) {
          fields.givenName = std::move(text);
          haveGiven = true;
        } else if (type == "family" && !haveSurname) {
          fields.surname = std::move(text);
          haveSurname = true;
        }
      }
    }

    if (const auto* personas = tree_.personasOfPerson.find(key); personas != nullptr && personas_) {
      for (const std::string& personaKey : *personas) {
        const ValuePtr persona = personas_->get(personaKey);
        if (!persona) continue;
        if (!fields.sex) fields.sex = acc::text(persona, "sex-as-recorded");
        if (!fields.nameValue) {
          for (const ValuePtr& stated : acc::list(persona, "as-stated")) {
            if (acc::text(stated, "what") != "NAME") continue;
            if (auto value = acc::text(stated, "value")) {
              fields.nameValue = std::move(value);
              break;
            }
          }
        }
        if (fields.sex && fields.nameValue) break;
      }
    }

    fields.birth = eventFor(key, "birth");
    fields.death = eventFor(key, "death");
    fields.notes = acc::text(person, "note");
    fields.media = acc::personMedia(person, media_);
    std::string id = fields.id;
    individuals_.insertOrAssign(std::move(id), std::move(fields));
  }
}

std::optional<std::string> Loader::sexOf(const std::string& key) const {
  const auto id = idOfKey_.find(key);
  if (id == idOfKey_.end()) return std::nullopt;
  const GedcomIndividual::Fields* individual = individuals_.find(id->second);
  if (individual == nullptr || !individual->sex) return std::nullopt;
  return upperCased(*individual->sex);
}

std::optional<GedcomEvent> Loader::eventFor(const std::string& key, std::string_view type) const {
  const auto owned = typeEvents_.find(key);
  if (owned == typeEvents_.end()) return std::nullopt;
  for (const auto& [heldType, position] : owned->second) {
    if (heldType != type) continue;
    return eventOf(events_->entries()[position].value);
  }
  return std::nullopt;
}

GedcomEvent Loader::eventOf(const ValuePtr& event) const {
  GedcomEvent::Fields fields;
  const ValuePtr date = acc::get(event, "date");
  fields.date = acc::dateString(date);
  if (auto place = acc::ref(event, "place", "place")) {
    const auto named = placeNames_.find(*place);
    fields.place = named == placeNames_.end() ? std::move(*place) : named->second;
  }
  fields.extraLines = acc::objeLines(2, acc::list(event, "media"), media_.map(), acc::list(event, "framing"));
  fields.withinYears = acc::withinYears(date);
  return GedcomEvent(std::move(fields));
}

void Loader::readRelations() {
  relations_ = acc::list(body_, "relations");
  const bool clipped = body_->indexOf("clipping").has_value();
  for (std::size_t i = 0; i < relations_.size(); ++i) {
    const ValuePtr& relation = relations_[i];
    const auto from = acc::ref(relation, "from", "person");
    const auto to = acc::ref(relation, "to", "person");
    if (!from || !to) continue;
    if (!personKeys_.contains(*from) || !personKeys_.contains(*to)) {
      if (clipped) ++outsideCut_;
      continue;
    }
    const auto type = acc::symbol(relation, "type");
    if (type == "spouse-of") {
      spousePairs_.emplace_back(*from, *to);
      tree_.carriedSpousePairs.insert(*from + "|" + *to);
      tree_.carriedSpousePairs.insert(*to + "|" + *from);
      const std::string signature = sig({*from, *to});
      if (!unionOf_.contains(signature)) unionOf_.insertOrAssign(signature, static_cast<std::int64_t>(i));
    } else if (type == "parent-of") {
      if (auto* parents = parentsOf_.findMutable(*to)) {
        parents->push_back(*from);
      } else {
        parentsOf_.insertOrAssign(*to, {*from});
      }
      if (auto basis = acc::symbol(relation, "basis")) basisOf_.insert_or_assign(*from + "|" + *to, std::move(*basis));
    }
  }
}

void Loader::ensure(const std::vector<std::string>& group) {
  const std::string signature = sig(group);
  if (families_.contains(signature)) return;
  FamilyInMaking family;
  std::vector<const std::string*> waiting;
  for (const std::string& person : group) {
    const auto sex = sexOf(person);
    if (sex == "M" && !family.first) {
      family.first = person;
    } else if (sex == "F" && !family.second) {
      family.second = person;
    } else {
      waiting.push_back(&person);
    }
  }
  for (const std::string* person : waiting) {
    if (!family.first) {
      family.first = *person;
    } else if (!family.second) {
      family.second = *person;
    }
  }
  families_.insertOrAssign(signature, std::move(family));
}

void Loader::buildFamilies() {
  // Each child joins the family of its whole parent set.
  std::unordered_map<std::string, std::vector<std::string>> childrenOf;
  for (const auto& [child, parents] : parentsOf_) childrenOf[sig(withoutRepeats(parents))].push_back(child);

  // Each family id goes straight onto its members, in the order the families are made.
  const auto joinFamily = [this](const std::string& individualId, const std::string& familyXref,
                                 std::vector<std::string> GedcomIndividual::Fields::*list) {
    if (auto* individual = individuals_.findMutable(individualId)) (individual->*list).push_back(familyXref);
  };
  familyMap_.reserve(families_.size());
  for (std::size_t position = 0; position < families_.size(); ++position) {
    const auto& [signature, slots] = families_.entryAt(position);
    const std::string id = familyId(position);
    tree_.familyXrefs.insert(id);
    GedcomFamily::Fields family;
    family.id = id;
    if (slots.first) family.husbandId = idFor(*slots.first);
    if (slots.second) family.wifeId = idFor(*slots.second);

    const std::int64_t* unionPosition = unionOf_.find(signature);
    const ValuePtr unionRelation =
        unionPosition != nullptr ? relations_[static_cast<std::size_t>(*unionPosition)] : nullptr;

    if (const auto marriages = marriagesByGroup_.find(signature); marriages != marriagesByGroup_.end()) {
      const pelvox::MapEntry& event = events_->entries()[marriages->second.front()];
      family.marriage = eventOf(event.value);
      tree_.marriageEventOfFamily.insertOrAssign(id, event.key.text());
    } else if (unionRelation) {
      if (const ValuePtr began = acc::get(unionRelation, "began")) {
        family.marriage = GedcomEvent(GedcomEvent::Fields{
            .date = acc::dateString(began),
            .place = std::nullopt,
            .extraLines = {},
            .withinYears = acc::withinYears(began),
        });
      }
    }
    if (unionRelation) family.formality = acc::symbol(unionRelation, "formality");

    if (const auto children = childrenOf.find(signature); children != childrenOf.end()) {
      for (const std::string& child : children->second) {
        const std::string childId = idFor(child);
        family.childrenIds.push_back(childId);
        joinFamily(childId, id, &GedcomIndividual::Fields::childFamilyIds);
        // The partners' ids are the family's husband and wife ids, found once above.
        for (const auto& [parent, parentId] : {std::pair(&slots.first, &family.husbandId),
                                               std::pair(&slots.second, &family.wifeId)}) {
          if (!*parent) continue;
          const std::string link = **parent + "|" + child;
          tree_.carriedParentLinks.insert(link);
          if (const auto basis = basisOf_.find(link); basis != basisOf_.end()) {
            family.parentageBasis.insertOrAssign(parentage::parentageKey(**parentId, childId), basis->second);
          }
        }
      }
    }
    if (unionRelation) {
      family.extraLines =
          acc::objeLines(1, acc::list(unionRelation, "media"), media_.map(), acc::list(unionRelation, "framing"));
    }
    if (family.husbandId) joinFamily(*family.husbandId, id, &GedcomIndividual::Fields::spouseFamilyIds);
    if (family.wifeId) joinFamily(*family.wifeId, id, &GedcomIndividual::Fields::spouseFamilyIds);
    familyMap_.insertOrAssign(id, GedcomFamily(std::move(family)));
  }
}

void Loader::releaseAfterFamilies() {
  placeNames_ = {};
  personKeys_ = {};
  idOfKey_ = {};
  typeEvents_ = {};
  marriagesByGroup_ = {};
  spousePairs_ = {};
  parentsOf_ = {};
  basisOf_ = {};
}

PvoxLoadReport::NotShown Loader::countNotShown() const {
  PvoxLoadReport::NotShown counts;
  const auto enter = [&](std::string_view label, std::int64_t count) {
    if (count >= 1) counts.insertOrAssign(std::string(label), count);
  };
  enter("personas", entriesOf(personas_));
  enter("records", entriesOf(records_));
  enter("sources", entriesOf(acc::map(body_->get("sources"))));

  std::int64_t attributes = 0;
  if (persons_) {
    for (const pelvox::MapEntry& entry : persons_->entries()) {
      attributes += static_cast<std::int64_t>(acc::list(entry.value, "attributes").size());
    }
  }
  enter("attributes", attributes);

  std::int64_t otherEvents = 0;
  std::int64_t pictures = 0;
  if (events_) {
    for (const pelvox::MapEntry& entry : events_->entries()) {
      const auto type = acc::symbol(entry.value, "type");
      if (type != "birth" && type != "death" && type != "marriage") ++otherEvents;
      pictures += static_cast<std::int64_t>(acc::list(entry.value, "media").size());
    }
  }
  enter("other events", otherEvents);

  for (const auto& [key, label] : kCountedSections) enter(label, sizeOfSection(body_->get(key)));
  enter("declared extensions", static_cast<std::int64_t>(acc::list(body_, "declared").size()));
  enter("relations reaching outside the cut", outsideCut_);

  for (const ValuePtr& relation : relations_) {
    pictures += static_cast<std::int64_t>(acc::list(relation, "media").size());
  }
  if (records_) {
    for (const pelvox::MapEntry& entry : records_->entries()) {
      if (acc::get(entry.value, "image")) ++pictures;
    }
  }
  enter("pictures linked from events, unions and records", pictures);
  return counts;
}

// What the worker thread gives: the gate's result and the digest of the text.
struct GateAndDigest {
  PvoxGateResult gate;
  std::string digest;
};

// The gate of the document, then the digest of its text, on a thread of its
// own, which holds its own reference to the document (the text is the
// caller's, which waits for the thread before it returns); both run here
// instead when no thread can be started.
std::future<GateAndDigest> startGate(const pelvox::ValuePtr& document, std::string_view text) {
  try {
    return std::async(std::launch::async, [document, text] {
      PvoxGateResult gate = PvoxGate::check(document);
      return GateAndDigest{std::move(gate), base::sha256(text)};
    });
  } catch (const std::system_error&) {
    std::promise<GateAndDigest> done;
    done.set_value(GateAndDigest{PvoxGate::check(document), base::sha256(text)});
    return done.get_future();
  }
}

}  // namespace

PvoxTree PvoxGenealogyReader::load(std::string_view text, std::optional<std::string> filename) {
  PvoxTree::Fields tree;
  tree.document = pelvox::parse(text);

  const auto subject = pvox_gate::pvoxSubjectEntry(tree.document.body);
  if (!subject) throw pelvox::FormatError("not a genealogy document: no body");
  acc::MapPtr body = acc::map(subject->value);
  if (!body) throw pelvox::FormatError("not a genealogy document: the body is not a block");
  if (!body->indexOf("persons")) throw pelvox::FormatError("not a genealogy document: it has no :persons");

  if (tree.document.header && tree.document.header->label) tree.identifier = *tree.document.header->label;
  if (const auto* annotated = pelvox::as<pelvox::UAnnotated>(subject->value)) {
    for (const pelvox::Annotation& annotation : annotated->annotations()) {
      if (annotation.isIdentifier()) tree.identifier = annotation.name();
    }
  }

  // The gate reads only the parsed document, which nothing changes from here
  // on, so it runs on a worker thread beside the projection, and the digest
  // of the text after it. Their results are the same whenever they finish; a
  // failure of the projection is still the one reported (the worker is
  // waited for, and its result dropped).
  const pelvox::ValuePtr& document = tree.document.body;
  std::future<GateAndDigest> worker = startGate(document, text);
  Loader(std::move(body), tree).run(std::move(filename));
  GateAndDigest done = worker.get();
  tree.sourceDigest = std::move(done.digest);
  tree.report = PvoxLoadReport(tree.report.notShown(), std::move(done.gate));
  return PvoxTree(std::move(tree));
}
