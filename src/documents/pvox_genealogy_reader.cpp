// The genealogy document load: parses the text, projects the genealogy body
// onto a family tree, counts what the tree does not show and runs the gate.
// Also the load report's sentences and the tree's inherited violations.
#include "documents/pvox_genealogy_reader.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <type_traits>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/numbers.h"
#include "base/platform_sha256.h"
#include "base/text.h"
#include "documents/pvox_genealogy_access.h"
#include "models/parentage.h"
#include "pelvox/merge.h"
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
  sentence += ", which Veldra keeps and does not display.";
  return sentence;
}

std::optional<std::string> PvoxLoadReport::gateSentence() const {
  const std::size_t n = gate_.violations().size();
  if (n == 0) return std::nullopt;
  std::string sentence = "This document does not conform to the genealogy vocabulary: ";
  sentence += base::formatUInt(n);
  sentence += n == 1 ? " violation" : " violations";
  sentence += ". Veldra reports them and does not repair them, and a save will not add to them.";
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

// A person's position in :persons; for a key given more than once (only code
// can build such a block) the position of its first entry.
using Person = std::uint32_t;
constexpr Person kNoPerson = std::numeric_limits<Person>::max();
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// A family being made: its two partner slots (persons; kNoPerson for an
// empty slot).
struct FamilyInMaking {
  Person first = kNoPerson;
  Person second = kNoPerson;
};

constexpr std::string_view kOutsideCut = "relations reaching outside the cut";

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

// The group signature of a list of persons: their positions sorted, four
// bytes each, so that two groups share one exactly when they hold the same
// persons the same number of times. Groups of up to three fit in the
// string's own storage.
std::string sig(std::vector<Person> group) {
  std::sort(group.begin(), group.end());
  std::string signature(group.size() * sizeof(Person), '\0');
  for (std::size_t i = 0; i < group.size(); ++i) {
    std::memcpy(signature.data() + i * sizeof(Person), &group[i], sizeof(Person));
  }
  return signature;
}

// Two persons as one number, the same in either order.
std::uint64_t pairOf(Person a, Person b) {
  if (a > b) std::swap(a, b);
  return (std::uint64_t{a} << 32) | b;
}

// The person keys that take an event as their own, as `acc::eventOwners`
// gives them, handed to `take` one by one without copies.
template <typename Take>
void forEachOwner(const ValuePtr& event, Take take) {
  const auto participants = acc::itemsOf(event, "participants");
  if (!participants) return;
  const auto isSubject = [](const ValuePtr& item) {
    const std::string* role = acc::symbolOf(item, "role");
    return role != nullptr && *role == "subject";
  };
  const bool hasSubject = std::any_of(participants->begin(), participants->end(), isSubject);
  for (const ValuePtr& item : *participants) {
    if (hasSubject && !isSubject(item)) continue;
    if (const auto key = acc::refOf(item, "who", "person")) take(*key);
  }
}

// Runs `work` here, at once, and hands its result over as a ready future:
// what it throws comes out of the future's `get`, as from a worker's.
template <typename Work>
auto runHere(Work& work) -> std::future<decltype(work())> {
  std::promise<decltype(work())> done;
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      done.set_value();
    } else {
      done.set_value(work());
    }
  } catch (...) {
    done.set_exception(std::current_exception());
  }
  return done.get_future();
}

// `work` on a thread of its own; run here instead when no thread can be
// started. The caller waits for the result before anything `work` reads goes.
template <typename Work>
auto startWorker(Work work) -> std::future<decltype(work())> {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return runHere(work);
  }
}

// `startWorker` when `beside` holds; otherwise `work` runs here, at once.
template <typename Work>
auto startWorkerIf(bool beside, Work work) -> std::future<decltype(work())> {
  if (beside) return startWorker(std::move(work));
  return runHere(work);
}

// A document with at least this many persons is projected partly on a
// worker thread; below it, starting one costs more than it saves.
constexpr std::size_t kPersonsForWorker = 2048;

// A text at least this long has its digest, gate check and merge base worked
// out on threads of their own beside the load; a shorter one loads in less
// time than the threads take to start, and has them worked out in turn.
constexpr std::size_t kTextForWorkers = std::size_t{256} << 10;

// One load: the working tables and the steps that fill them and the tree.
// The tables are by person position in :persons and by family position.
class Loader {
 public:
  Loader(acc::MapPtr body, PvoxTree::Fields& tree) : body_(std::move(body)), tree_(tree) {}

  void run(std::optional<std::string> filename);

 private:
  // A parent-of relation to a child: the parent, its basis symbol (null
  // for none, and always null when keys hold "|": see `basisOfLink_`), its
  // position in `relations`, and whether the child has another relation
  // from the same parent.
  struct ParentLink {
    Person parent;
    const std::string* basis;
    std::size_t relation;
    bool repeated = false;
  };
  // The parents a child has in one family: one, or a couple, with the
  // bases of their links.
  struct ParentSet {
    ParentLink first;
    ParentLink second{kNoPerson, nullptr, kNone};
    std::vector<Person> group() const {
      return second.parent == kNoPerson ? std::vector<Person>{first.parent}
                                        : std::vector<Person>{first.parent, second.parent};
    }
    bool sameParents(const ParentSet& other) const {
      return (first.parent == other.first.parent && second.parent == other.second.parent) ||
             (first.parent == other.second.parent && second.parent == other.first.parent);
    }
    // The parent's link, or null.
    const ParentLink* linkOf(Person parent) const {
      if (parent == first.parent) return &first;
      return parent == second.parent ? &second : nullptr;
    }
  };
  // A child in a family, with the set of parents that placed it there.
  struct ChildInFamily {
    Person child;
    ParentSet parents;
  };

  void readPlaces();
  void readPersons();
  void readPersonas();
  void readEvents();
  // The individuals in person order; when `beside` holds, the later half of
  // the persons is made on a worker of its own.
  GedcomDocument::IndividualMap buildIndividuals(bool beside);
  void readRelations();
  std::size_t makeFamily(const std::vector<Person>& group);
  std::size_t ensure(const std::vector<Person>& group, std::size_t occurrence);
  std::vector<ParentSet> parentSetsOf(const std::vector<ParentLink>& links) const;
  void makeFamilies();
  void placeInFamilies();
  void buildFamilies();
  void releaseAfterFamilies();
  // What the tree does not show, counted with labels in the report's order;
  // the relations reaching outside the cut are left at 0, to be filled in
  // by `notShownOf` once the relations are read.
  using NotShownTally = std::vector<std::pair<std::string_view, std::int64_t>>;
  NotShownTally tallyNotShown() const;
  PvoxLoadReport::NotShown notShownOf(const NotShownTally& tally) const;

  // The person keyed `key`, or kNoPerson.
  Person personOf(std::string_view key) const;
  const std::string& keyOf(Person person) const { return persons_->entries()[person].key.text(); }
  std::optional<std::string> sexOf(Person person) const;
  GedcomIndividual::Fields individualOf(Person person, const pelvox::MapEntry& entry);
  std::optional<GedcomEvent> eventAt(std::size_t position) const;
  GedcomEvent eventOf(const ValuePtr& event) const;

  acc::MapPtr body_;
  PvoxTree::Fields& tree_;
  acc::MapPtr persons_;
  acc::MapPtr personas_;
  acc::MapPtr events_;
  acc::MapPtr records_;
  acc::MediaSection media_{nullptr};

  std::unordered_map<std::string, std::string> placeNames_;
  // By person: its individual id (unique per key; empty for a later entry of
  // a repeated key), its first birth and death events (positions in :events).
  std::vector<std::string> ids_;
  std::vector<std::size_t> birthOf_;
  std::vector<std::size_t> deathOf_;
  // Group signature to the positions in :events of its marriage events, in order.
  std::unordered_map<std::string, std::vector<std::size_t>> marriagesOfGroup_;
  // The lone partner of each marriage event that names one person and the
  // record it comes from, in the order of :events; one per person and record.
  std::vector<Person> loneMarriages_;
  // The person and record of each such marriage met (signature and record name).
  std::unordered_set<std::string> loneRecords_;

  // By person: the sex and the NAME its personas record, and the families it belongs to
  // (positions; kNone for no child family), in the order the families are made.
  // Most persons are a child in one family at most: the families after the
  // first are kept apart, for the few that are a child in more.
  std::vector<std::optional<std::string>> sexOf_;
  std::vector<std::optional<std::string>> nameValueOf_;
  std::vector<std::size_t> childFamilyOf_;
  std::unordered_map<Person, std::vector<std::uint32_t>> laterChildFamiliesOf_;
  std::vector<std::vector<std::uint32_t>> spouseFamiliesOf_;

  // Spouse-of relations between defined persons: the two persons and the
  // relation's position in `relations`.
  struct SpousePair {
    Person from;
    Person to;
    std::size_t relation;
  };
  std::vector<SpousePair> spousePairs_;
  // The pairs of persons a union joins (`pairOf`).
  std::unordered_set<std::uint64_t> couples_;
  // By child: its parent links in relation order, repeats kept; and the
  // children in the order first met.
  std::vector<std::vector<ParentLink>> parentsOf_;
  std::vector<Person> children_;
  // When some key holds "|", links are told apart by their "parent|child"
  // text, as the carried links are: link text to its basis symbol.
  bool barInKeys_ = false;
  std::unordered_map<std::string, const std::string*> basisOfLink_;
  std::optional<pelvox::ListView<ValuePtr>> relations_;
  std::int64_t outsideCut_ = 0;

  // Families: signature to the positions of its families in the order made
  // (a couple with several unions has several), and by position the
  // partners, the position in `relations` of its union (kNone when the
  // family was made from a parent set) and the children.
  std::unordered_map<std::string, std::vector<std::size_t>> familiesOfGroup_;
  std::vector<FamilyInMaking> families_;
  std::vector<std::size_t> unionOf_;
  std::vector<std::vector<ChildInFamily>> childrenOf_;
  GedcomDocument::FamilyMap familyMap_;
};

void Loader::run(std::optional<std::string> filename) {
  persons_ = acc::map(body_->get("persons"));
  personas_ = acc::map(body_->get("personas"));
  events_ = acc::map(body_->get("events"));
  records_ = acc::map(body_->get("records"));
  media_ = acc::MediaSection(acc::map(body_->get("media")));

  const bool large = persons_ && persons_->size() >= kPersonsForWorker;
  NotShownTally notShown;
  readPlaces();
  readPersons();
  // The events and the relations fill tables of their own and read only the
  // persons' positions: the events are read on a worker beside the rest.
  {
    // What the tree does not show reads only the document: it is counted there too.
    std::future<NotShownTally> events = startWorkerIf(large, [this] {
      readEvents();
      return tallyNotShown();
    });
    readPersonas();
    readRelations();
    notShown = events.get();
  }

  makeFamilies();
  placeInFamilies();

  // Each individual is made whole, its families known, and goes straight into
  // the tree's table: no second copy of the persons is held. The individuals
  // are made on a worker while the families are: the two read the same
  // tables and write none the other reads.
  const std::int64_t highest = acc::highest(ids_);
  std::future<GedcomDocument::IndividualMap> madeIndividuals =
      startWorkerIf(large, [this, large] { return buildIndividuals(large); });
  buildFamilies();
  releaseAfterFamilies();
  GedcomDocument::IndividualMap individuals = madeIndividuals.get();
  ids_ = {};
  sexOf_ = {};
  nameValueOf_ = {};
  birthOf_ = {};
  deathOf_ = {};
  childFamilyOf_ = {};
  laterChildFamiliesOf_ = {};
  spouseFamiliesOf_ = {};
  GedcomDocument::Fields document;
  document.filename = std::move(filename);
  document.individuals = std::move(individuals);
  document.families = std::move(familyMap_);
  document.nextIndiNum = highest == std::numeric_limits<std::int64_t>::max() ? highest : highest + 1;
  document.nextFamNum = static_cast<std::int64_t>(families_.size()) + 1;
  tree_.gedcom = GedcomDocument(std::move(document));

  // The families made from unions come first, in the order of their unions.
  for (std::size_t family = 0; family < unionOf_.size() && unionOf_[family] != kNone; ++family) {
    tree_.unionOfFamily.insertOrAssign(familyId(family), static_cast<std::int64_t>(unionOf_[family]));
  }
  tree_.report = PvoxLoadReport(notShownOf(notShown), PvoxGateResult({}, {}));
}

Person Loader::personOf(std::string_view key) const {
  if (!persons_) return kNoPerson;
  const auto position = persons_->indexOf(key);
  return position ? static_cast<Person>(*position) : kNoPerson;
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
  const std::size_t count = persons_->size();
  if (count >= kNoPerson) throw std::length_error("too many persons");
  const auto& entries = persons_->entries();
  // The tables hold one entry per person: sized once, not regrown.
  ids_.resize(count);
  birthOf_.assign(count, kNone);
  deathOf_.assign(count, kNone);
  sexOf_.resize(count);
  nameValueOf_.resize(count);
  childFamilyOf_.assign(count, kNone);
  spouseFamiliesOf_.resize(count);
  parentsOf_.resize(count);

  // The personas each person unifies need no ids: they are listed on a worker
  // while the ids are made.
  std::future<void> personas = startWorkerIf(count >= kPersonsForWorker, [this, count, &entries] {
    tree_.personasOfPerson = base::OrderedMap<std::string, std::vector<std::string>>::build(count, [&](auto append) {
      for (const pelvox::MapEntry& entry : entries) {
        std::vector<std::string> personas;
        const ValuePtr unifies = acc::get(entry.value, "unifies");
        if (const auto of = acc::itemsOf(unifies, "of")) {
          for (const ValuePtr& item : *of) {
            const auto* reference = pelvox::as<pelvox::UReference>(acc::bare(item));
            if (reference == nullptr) continue;
            const std::string_view name = reference->name();
            if (name.substr(0, 8) == "persona/") personas.emplace_back(name.substr(8));
          }
        }
        append(entry.key.text(), std::move(personas));
      }
    });
  });

  // Ids: the key upper-cased. Keys that differ only in case would share one,
  // and one person would hide the other, so a later key whose id is taken
  // gets "-X" appended until the id is one no key has.
  std::unordered_set<std::string_view> given;
  given.reserve(count);
  // The ids of all keys, made only when two keys first meet on one.
  std::unordered_set<std::string> natural;
  // The last id handed out for an upper-cased id taken more than once, so
  // that many keys of one spelling do not each walk the "-X" chain from its start.
  std::unordered_map<std::string, std::string> lastOf;
  for (std::size_t person = 0; person < count; ++person) {
    const std::string& key = entries[person].key.text();
    barInKeys_ = barInKeys_ || key.find('|') != std::string::npos;
    if (persons_->hasDuplicateKeys() && personOf(key) != person) continue;
    std::string id = idOf(key);
    if (given.contains(id)) {
      if (natural.empty()) {
        natural.reserve(count);
        for (const pelvox::MapEntry& entry : entries) natural.insert(idOf(entry.key.text()));
      }
      const std::string upper = std::move(id);
      const auto last = lastOf.find(upper);
      std::string stem = (last == lastOf.end() ? upper : last->second).substr(1);
      stem.pop_back();
      do {
        stem += "-X";
        id = "@" + stem + "@";
      } while (natural.contains(id) || given.contains(id));
      lastOf.insert_or_assign(upper, id);
    }
    ids_[person] = std::move(id);
    given.insert(ids_[person]);
  }

  // Entry order, a repeated key's later entry replacing its earlier value in place.
  tree_.personKeyOfXref = base::OrderedMap<std::string, std::string>::build(count, [&](auto append) {
    for (std::size_t person = 0; person < count; ++person) {
      const std::string& key = entries[person].key.text();
      append(ids_[personOf(key)], key);
    }
  });
  personas.get();
}

void Loader::readEvents() {
  if (!events_) return;
  const auto& entries = events_->entries();
  for (std::size_t position = 0; position < entries.size(); ++position) {
    const ValuePtr& event = entries[position].value;
    const std::string* type = acc::symbolOf(event, "type");
    // Only the subject of an event with a subject takes it as their own.
    std::vector<std::size_t>* firstOf = nullptr;
    if (type != nullptr && *type == "birth") firstOf = &birthOf_;
    if (type != nullptr && *type == "death") firstOf = &deathOf_;
    if (firstOf != nullptr) {
      forEachOwner(event, [&](std::string_view key) {
        const Person person = personOf(key);
        if (person != kNoPerson && (*firstOf)[person] == kNone) (*firstOf)[person] = position;
      });
    }
    if (type != nullptr && *type == "marriage") {
      // A group with someone who is not a person matches no family.
      std::vector<Person> group;
      bool allPersons = true;
      if (const auto participants = acc::itemsOf(event, "participants")) {
        for (const ValuePtr& item : *participants) {
          const auto key = acc::refOf(item, "who", "person");
          if (!key) continue;
          const Person person = personOf(*key);
          if (person == kNoPerson) allPersons = false;
          group.push_back(person);
        }
      }
      if (allPersons && group.size() == 1) {
        // A marriage of one person from a family record: the first of each
        // record is that record's family's (see `makeFamilies`); a later one
        // of the same record is left out, as a couple's second marriage of
        // one union is.
        if (const auto record = acc::refOf(event, "of-record", "record")) {
          std::string lone = sig(group);
          lone.append(*record);
          if (!loneRecords_.insert(std::move(lone)).second) continue;
          loneMarriages_.push_back(group.front());
        }
      }
      if (allPersons) marriagesOfGroup_[sig(std::move(group))].push_back(position);
    }
  }
}

void Loader::readPersonas() {
  if (!persons_ || !personas_) return;
  const auto& entries = persons_->entries();
  for (std::size_t position = 0; position < entries.size(); ++position) {
    // The personas of the key's last entry (the one the table keeps), which
    // without repeated keys is the entry at the same position.
    const std::vector<std::string>* personas = nullptr;
    if (persons_->hasDuplicateKeys()) {
      const std::string& key = entries[position].key.text();
      if (personOf(key) != position) continue;
      personas = tree_.personasOfPerson.find(key);
    } else {
      personas = &tree_.personasOfPerson.entryAt(position).second;
    }
    if (personas == nullptr) continue;
    // The sex recorded by the first persona that records one, and the NAME
    // stated by the first that states one.
    std::optional<std::string>& sex = sexOf_[position];
    std::optional<std::string>& nameValue = nameValueOf_[position];
    for (const std::string& personaKey : *personas) {
      const ValuePtr persona = personas_->get(personaKey);
      if (!persona) continue;
      if (!sex) sex = acc::text(persona, "sex-as-recorded");
      if (!nameValue) {
        if (const auto statements = acc::itemsOf(persona, "as-stated")) {
          for (const ValuePtr& stated : *statements) {
            if (acc::text(stated, "what") != "NAME") continue;
            if (auto value = acc::text(stated, "value")) {
              nameValue = std::move(value);
              break;
            }
          }
        }
      }
      if (sex && nameValue) break;
    }
  }
}

GedcomDocument::IndividualMap Loader::buildIndividuals(bool beside) {
  if (!persons_) return {};
  const auto& entries = persons_->entries();
  // A key given more than once takes the fields of its last entry.
  std::vector<std::size_t> lastEntry;
  if (persons_->hasDuplicateKeys()) {
    lastEntry.resize(entries.size());
    for (std::size_t position = 0; position < entries.size(); ++position) {
      lastEntry[personOf(entries[position].key.text())] = position;
    }
  }
  std::size_t count = 0;
  for (const std::string& id : ids_) count += id.empty() ? 0 : 1;
  // The individuals of the persons in [from, to), with their positions.
  using Made = std::vector<std::pair<Person, GedcomIndividual>>;
  const auto make = [&](std::size_t from, std::size_t to) {
    Made made;
    made.reserve(to - from);
    for (std::size_t position = from; position < to; ++position) {
      if (ids_[position].empty()) continue;
      const Person person = static_cast<Person>(position);
      const pelvox::MapEntry& entry = entries[lastEntry.empty() ? position : lastEntry[position]];
      made.emplace_back(person, GedcomIndividual(individualOf(person, entry)));
    }
    return made;
  };
  // The later half is made on a worker of its own; each person's tables are
  // read and moved from by one thread only.
  const std::size_t half = beside ? entries.size() / 2 : entries.size();
  std::future<Made> later = startWorkerIf(beside, [&] { return make(half, entries.size()); });
  Made earlier = make(0, half);
  Made rest = later.get();
  return GedcomDocument::IndividualMap::build(count, [&](auto append) {
    for (Made* part : {&earlier, &rest}) {
      for (auto& [person, individual] : *part) {
        std::string id = ids_[person];
        append(std::move(id), std::move(individual));
      }
    }
  });
}

GedcomIndividual::Fields Loader::individualOf(Person own, const pelvox::MapEntry& entry) {
  const ValuePtr& person = entry.value;
  GedcomIndividual::Fields fields;
  fields.id = ids_[own];

  const ValuePtr names = acc::bare(acc::get(person, "names"));
  if (const auto* sequence = pelvox::as<pelvox::USeq>(names); sequence != nullptr && sequence->size() > 0) {
    bool haveGiven = false;
    bool haveSurname = false;
    if (const auto parts = acc::itemsOf(sequence->items().front(), "parts")) {
      for (const ValuePtr& part : *parts) {
        const std::string* type = acc::symbolOf(part, "type");
        if (type == nullptr) continue;
        const bool isGiven = *type == "given" && !haveGiven;
        const bool isSurname = *type == "family" && !haveSurname;
        if (!isGiven && !isSurname) continue;
        std::string text = acc::text(part, "part").value_or(std::string());
        if (text.empty()) continue;
        if (isGiven) {
          fields.givenName = std::move(text);
          haveGiven = true;
        } else {
          fields.surname = std::move(text);
          haveSurname = true;
        }
      }
    }
  }

  // Both are read once per person; each individual is made once.
  fields.sex = std::move(sexOf_[own]);
  fields.nameValue = std::move(nameValueOf_[own]);

  fields.birth = eventAt(birthOf_[own]);
  fields.death = eventAt(deathOf_[own]);
  fields.notes = acc::text(person, "note");
  fields.media = acc::personMedia(person, media_);
  if (childFamilyOf_[own] != kNone) {
    fields.childFamilyIds.push_back(familyId(childFamilyOf_[own]));
    if (const auto later = laterChildFamiliesOf_.find(own); later != laterChildFamiliesOf_.end()) {
      for (const std::uint32_t family : later->second) fields.childFamilyIds.push_back(familyId(family));
    }
  }
  fields.spouseFamilyIds.reserve(spouseFamiliesOf_[own].size());
  for (const std::uint32_t family : spouseFamiliesOf_[own]) fields.spouseFamilyIds.push_back(familyId(family));
  return fields;
}

std::optional<std::string> Loader::sexOf(Person person) const {
  const std::optional<std::string>& sex = sexOf_[person];
  if (!sex) return std::nullopt;
  return upperCased(*sex);
}

std::optional<GedcomEvent> Loader::eventAt(std::size_t position) const {
  if (position == kNone) return std::nullopt;
  return eventOf(events_->entries()[position].value);
}

GedcomEvent Loader::eventOf(const ValuePtr& event) const {
  GedcomEvent::Fields fields;
  const ValuePtr date = acc::get(event, "date");
  fields.date = acc::dateString(date);
  if (const auto place = acc::refOf(event, "place", "place")) {
    const auto named = placeNames_.find(std::string(*place));
    fields.place = named == placeNames_.end() ? std::string(*place) : named->second;
  }
  const auto media = acc::itemsOf(event, "media");
  if (media && !media->empty()) {
    fields.extraLines = acc::objeLines(2, *media, media_.map(), acc::list(event, "framing"));
  }
  fields.withinYears = acc::withinYears(date);
  return GedcomEvent(std::move(fields));
}

void Loader::readRelations() {
  static const std::vector<ValuePtr> kNoRelations;
  relations_ = acc::itemsOf(body_, "relations");
  if (!relations_) relations_ = pelvox::ListView<ValuePtr>(kNoRelations);
  const bool clipped = body_->indexOf("clipping").has_value();
  for (std::size_t i = 0; i < relations_->size(); ++i) {
    const ValuePtr& relation = (*relations_)[i];
    const auto from = acc::refOf(relation, "from", "person");
    const auto to = acc::refOf(relation, "to", "person");
    if (!from || !to) continue;
    const Person fromPerson = personOf(*from);
    const Person toPerson = personOf(*to);
    if (fromPerson == kNoPerson || toPerson == kNoPerson) {
      if (clipped) ++outsideCut_;
      continue;
    }
    const std::string* type = acc::symbolOf(relation, "type");
    if (type == nullptr) continue;
    if (*type == "spouse-of") {
      spousePairs_.push_back(SpousePair{fromPerson, toPerson, i});
      std::string pair;
      pair.reserve(from->size() + to->size() + 1);
      pair.append(*from).append("|").append(*to);
      tree_.carriedSpousePairs.insert(std::move(pair));
      pair.clear();
      pair.append(*to).append("|").append(*from);
      tree_.carriedSpousePairs.insert(std::move(pair));
    } else if (*type == "parent-of") {
      std::vector<ParentLink>& links = parentsOf_[toPerson];
      if (links.empty()) children_.push_back(toPerson);
      const std::string* basis = acc::symbolOf(relation, "basis");
      if (basis != nullptr && barInKeys_) {
        std::string link;
        link.reserve(from->size() + to->size() + 1);
        link.append(*from).append("|").append(*to);
        basisOfLink_.insert_or_assign(std::move(link), basis);
        basis = nullptr;
      }
      links.push_back(ParentLink{fromPerson, basis, i});
    }
  }
}

// Each union is a family of its own, so a couple married twice keeps both
// marriages. Each child then joins a family for every set of its parents:
// the child's parent links, in relation order, are grouped so that a set
// holds one parent, or two when a union joins them; a parent linked again
// (a second family of the child, such as an adoptive one) starts another
// set. The k-th set of one group that a child has belongs to the group's
// k-th family, so the children of one couple share its family and a child
// twice in one couple's families joins both.
void Loader::makeFamilies() {
  familiesOfGroup_.reserve(spousePairs_.size() + children_.size());
  couples_.reserve(spousePairs_.size());
  for (const SpousePair& pair : spousePairs_) {
    unionOf_[makeFamily({pair.from, pair.to})] = pair.relation;
    couples_.insert(pairOf(pair.from, pair.to));
  }
  for (const Person child : children_) {
    std::vector<ParentLink>& links = parentsOf_[child];
    for (ParentLink& link : links) {
      const auto same = [&](const ParentLink& other) { return other.parent == link.parent; };
      link.repeated = std::count_if(links.begin(), links.end(), same) > 1;
    }
    const std::vector<ParentSet> sets = parentSetsOf(links);
    for (std::size_t k = 0; k < sets.size(); ++k) {
      const ParentSet& set = sets[k];
      const auto occurrence = static_cast<std::size_t>(std::count_if(
          sets.begin(), sets.begin() + static_cast<std::ptrdiff_t>(k),
          [&](const ParentSet& earlier) { return earlier.sameParents(set); }));
      childrenOf_[ensure(set.group(), occurrence)].push_back(ChildInFamily{child, set});
    }
  }
  // A marriage of one partner (a family record naming one spouse and no
  // child) states no relation, yet it is a family: the k-th such marriage of
  // a person is the person's k-th single-partner family, made after the
  // others when the relations made fewer.
  std::unordered_map<Person, std::size_t> seen;
  for (const Person partner : loneMarriages_) {
    ensure({partner}, seen[partner]++);
  }
  loneMarriages_ = {};
  loneRecords_ = {};
}

std::vector<Loader::ParentSet> Loader::parentSetsOf(const std::vector<ParentLink>& links) const {
  std::vector<ParentSet> sets;
  sets.reserve(links.size());
  for (const ParentLink& link : links) {
    const auto joined = std::find_if(sets.begin(), sets.end(), [&](const ParentSet& set) {
      return set.second.parent == kNoPerson && set.first.parent != link.parent &&
             couples_.contains(pairOf(set.first.parent, link.parent));
    });
    if (joined != sets.end()) {
      joined->second = link;
    } else {
      sets.push_back(ParentSet{link});
    }
  }
  return sets;
}

std::size_t Loader::ensure(const std::vector<Person>& group, std::size_t occurrence) {
  if (const auto found = familiesOfGroup_.find(sig(group));
      found != familiesOfGroup_.end() && occurrence < found->second.size()) {
    return found->second[occurrence];
  }
  return makeFamily(group);
}

std::size_t Loader::makeFamily(const std::vector<Person>& group) {
  familiesOfGroup_[sig(group)].push_back(families_.size());
  FamilyInMaking family;
  std::vector<Person> waiting;
  for (const Person person : group) {
    const auto sex = sexOf(person);
    if (sex == "M" && family.first == kNoPerson) {
      family.first = person;
    } else if (sex == "F" && family.second == kNoPerson) {
      family.second = person;
    } else {
      waiting.push_back(person);
    }
  }
  for (const Person person : waiting) {
    if (family.first == kNoPerson) {
      family.first = person;
    } else if (family.second == kNoPerson) {
      family.second = person;
    }
  }
  families_.push_back(family);
  unionOf_.push_back(kNone);
  childrenOf_.emplace_back();
  return families_.size() - 1;
}

void Loader::placeInFamilies() {
  for (std::size_t position = 0; position < families_.size(); ++position) {
    for (const ChildInFamily& member : childrenOf_[position]) {
      std::size_t& first = childFamilyOf_[member.child];
      if (first == kNone) {
        first = position;
      } else {
        laterChildFamiliesOf_[member.child].push_back(static_cast<std::uint32_t>(position));
      }
    }
    const FamilyInMaking& slots = families_[position];
    if (slots.first != kNoPerson) spouseFamiliesOf_[slots.first].push_back(static_cast<std::uint32_t>(position));
    if (slots.second != kNoPerson) spouseFamiliesOf_[slots.second].push_back(static_cast<std::uint32_t>(position));
  }
}

void Loader::buildFamilies() {
  // The marriage events of a group, in order, go to its families in the
  // order made: the first event to the first family, and so on.
  std::vector<std::size_t> marriageOf(families_.size(), kNone);
  for (const auto& [signature, events] : marriagesOfGroup_) {
    if (const auto families = familiesOfGroup_.find(signature); families != familiesOfGroup_.end()) {
      for (std::size_t k = 0; k < events.size() && k < families->second.size(); ++k) {
        marriageOf[families->second[k]] = events[k];
      }
    }
  }
  marriagesOfGroup_ = {};
  familiesOfGroup_ = {};

  tree_.familyXrefs.reserve(families_.size());
  tree_.marriageEventOfFamily.reserve(families_.size());
  std::vector<GedcomFamily> made;
  made.reserve(families_.size());
  for (std::size_t position = 0; position < families_.size(); ++position) {
    const FamilyInMaking& slots = families_[position];
    const std::string id = familyId(position);
    tree_.familyXrefs.insert(id);
    GedcomFamily::Fields family;
    family.id = id;
    if (slots.first != kNoPerson) family.husbandId = ids_[slots.first];
    if (slots.second != kNoPerson) family.wifeId = ids_[slots.second];

    const ValuePtr unionRelation = unionOf_[position] != kNone ? (*relations_)[unionOf_[position]] : nullptr;

    if (marriageOf[position] != kNone) {
      const pelvox::MapEntry& event = events_->entries()[marriageOf[position]];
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

    for (const auto& [child, set] : childrenOf_[position]) {
      const std::string& childId = ids_[child];
      family.childrenIds.push_back(childId);
      // The partners' ids are the family's husband and wife ids, found once above.
      for (const auto& [parent, parentId] :
           {std::pair(slots.first, &family.husbandId), std::pair(slots.second, &family.wifeId)}) {
        if (parent == kNoPerson) continue;
        const std::string& childKey = keyOf(child);
        const std::string& parentKey = keyOf(parent);
        std::string link;
        link.reserve(parentKey.size() + childKey.size() + 1);
        link.append(parentKey).append("|").append(childKey);
        const ParentLink* own = set.linkOf(parent);
        const std::string* basis = own != nullptr ? own->basis : nullptr;
        if (barInKeys_) {
          if (const auto held = basisOfLink_.find(link); held != basisOfLink_.end()) basis = held->second;
        }
        if (own != nullptr && own->repeated) {
          tree_.familyOfRepeatedLink.insertOrAssign(static_cast<std::int64_t>(own->relation),
                                                    PvoxTree::FamilyLink{id, **parentId, childId});
        }
        tree_.carriedParentLinks.insert(std::move(link));
        if (basis != nullptr) {
          family.parentageBasis.insertOrAssign(parentage::parentageKey(**parentId, childId), *basis);
        }
      }
    }
    if (unionRelation) {
      family.extraLines =
          acc::objeLines(1, acc::list(unionRelation, "media"), media_.map(), acc::list(unionRelation, "framing"));
    }
    made.emplace_back(std::move(family));
  }
  familyMap_ = GedcomDocument::FamilyMap::build(made.size(), [&](auto append) {
    for (std::size_t position = 0; position < made.size(); ++position) {
      append(familyId(position), std::move(made[position]));
    }
  });
}

void Loader::releaseAfterFamilies() {
  spousePairs_ = {};
  couples_ = {};
  parentsOf_ = {};
  children_ = {};
  childrenOf_ = {};
  basisOfLink_ = {};
}

Loader::NotShownTally Loader::tallyNotShown() const {
  NotShownTally counts;
  const auto enter = [&](std::string_view label, std::int64_t count) { counts.emplace_back(label, count); };
  const auto countOf = [](const ValuePtr& value, std::string_view key) {
    return static_cast<std::int64_t>(acc::countOf(value, key));
  };
  enter("personas", entriesOf(personas_));
  enter("records", entriesOf(records_));
  enter("sources", entriesOf(acc::map(body_->get("sources"))));

  std::int64_t attributes = 0;
  if (persons_) {
    for (const pelvox::MapEntry& entry : persons_->entries()) attributes += countOf(entry.value, "attributes");
  }
  enter("attributes", attributes);

  std::int64_t otherEvents = 0;
  std::int64_t pictures = 0;
  if (events_) {
    for (const pelvox::MapEntry& entry : events_->entries()) {
      const std::string* type = acc::symbolOf(entry.value, "type");
      if (type == nullptr || (*type != "birth" && *type != "death" && *type != "marriage")) ++otherEvents;
      pictures += countOf(entry.value, "media");
    }
  }
  enter("other events", otherEvents);

  for (const auto& [key, label] : kCountedSections) enter(label, sizeOfSection(body_->get(key)));
  enter("declared extensions", countOf(body_, "declared"));
  enter(kOutsideCut, 0);

  if (const auto relations = acc::itemsOf(body_, "relations")) {
    for (const ValuePtr& relation : *relations) pictures += countOf(relation, "media");
  }
  if (records_) {
    for (const pelvox::MapEntry& entry : records_->entries()) {
      if (acc::get(entry.value, "image")) ++pictures;
    }
  }
  enter("pictures linked from events, unions and records", pictures);
  return counts;
}

PvoxLoadReport::NotShown Loader::notShownOf(const NotShownTally& tally) const {
  PvoxLoadReport::NotShown counts;
  for (const auto& [label, tallied] : tally) {
    const std::int64_t count = label == kOutsideCut ? outsideCut_ : tallied;
    if (count >= 1) counts.insertOrAssign(std::string(label), count);
  }
  return counts;
}

}  // namespace

PvoxTree PvoxGenealogyReader::load(std::string_view text, std::optional<std::string> filename) {
  // The digest of the text needs nothing else, so it is worked out on a
  // thread of its own beside the parse; a text that does not load still waits
  // for it, and its result is dropped.
  const bool beside = text.size() >= kTextForWorkers;
  std::future<std::string> digest = startWorkerIf(beside, [text] { return base::sha256(text); });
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
  // on, so it runs on a worker thread beside the projection, holding its own
  // reference to the document. Its result is the same whenever it finishes; a
  // failure of the projection is still the one reported (the worker is
  // waited for, and its result dropped).
  std::future<PvoxGateResult> gate =
      startWorkerIf(beside, [document = tree.document.body] { return PvoxGate::check(document); });
  // A tree's body is the base of every later three-way merge of it (a stale
  // save, a pending or copy merge), which must first show it encodable: that
  // walk of the whole body is made here, beside the projection, once. A body
  // that cannot be encoded loads all the same; its merges report it.
  std::future<void> mergeable = startWorkerIf(beside, [document = tree.document.body] {
    try {
      pelvox::prepareMerge(document);
    } catch (const pelvox::PelvoxException&) {
    }
  });
  Loader(std::move(body), tree).run(std::move(filename));
  PvoxGateResult verdict = gate.get();
  mergeable.get();
  tree.sourceDigest = digest.get();
  tree.report = PvoxLoadReport(tree.report.notShown(), std::move(verdict));
  return PvoxTree(std::move(tree));
}
