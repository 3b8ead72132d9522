// The events and places passes of the genealogy document write.
//
// The model knows three events: a person's birth and death and a family's
// marriage. The events pass finds the stored event each model event came from
// and writes the model's date and place into it, keeps every other event,
// drops the events and participants of removed persons, and adds an event with
// evidence for each model event no stored event carries. The places pass adds
// a place for each place text of the model that no stored place is named by.
//
// A stored event is edited only where the model differs from what the load
// read from it: a date or place the model did not change stays exactly as
// stored, even when the load could not read it or when another stored place
// has the same name.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/numbers.h"
#include "base/text.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "gedcom/pvox_genealogy_dates.h"
#include "gate/pvox_gate.h"
#include "documents/pvox_genealogy_write.h"

namespace pvox_genealogy_reader::detail {
namespace {

using pelvox::mk;

constexpr std::int64_t kDefaultWithinYears = 5;

// An event's type: its `type` symbol, or "other".
std::string typeOf(const ValuePtr& event) { return symbol(event, "type").value_or("other"); }

// The keys k of the participants whose `who` is the reference person/k, in order.
std::vector<std::string> personParticipants(const ValuePtr& event) {
  std::vector<std::string> keys;
  for (const ValuePtr& item : list(event, "participants")) {
    if (auto key = ref(item, "who", "person")) keys.push_back(std::move(*key));
  }
  return keys;
}

// A text that is set and not empty, else nothing.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  if (text && !text->empty()) return text;
  return std::nullopt;
}

// Place key to the name the load shows for it: its `name` text, or the key.
base::OrderedMap<std::string, std::string> placeNames(const MapPtr& body) {
  base::OrderedMap<std::string, std::string> names;
  if (const MapPtr places = map(get(body, "places"))) {
    for (const auto& entry : places->entries()) {
      const std::string& key = entry.key.text();
      if (names.contains(key)) continue;
      names.insertOrAssign(key, text(entry.value, "name").value_or(key));
    }
  }
  return names;
}

// What the load read from a stored event: its date text, tolerance and place text.
struct Projection {
  std::optional<std::string> date;
  std::optional<std::int64_t> withinYears;
  std::optional<std::string> place;
};

Projection projectionOf(const ValuePtr& event, const base::OrderedMap<std::string, std::string>& names) {
  Projection projection;
  const ValuePtr date = get(event, "date");
  projection.date = dateString(date);
  projection.withinYears = withinYears(date);
  if (const auto key = ref(event, "place", "place")) {
    const std::string* name = names.find(*key);
    projection.place = name ? *name : *key;
  }
  return projection;
}

// The event block with `date` and `place` set from the model event; with a
// projection, only the fields where the model differs from it.
MapPtr writeEvent(const WriteState& state, MapPtr event, const GedcomEvent& modelEvent, const PlaceKeys& keys,
                  const Projection* projected) {
  const std::optional<std::string> date = nonEmpty(modelEvent.date());
  const bool dateChanged = projected == nullptr || date != nonEmpty(projected->date) ||
                           (date && modelEvent.withinYears() != projected->withinYears);
  if (dateChanged) {
    if (date) {
      event = with(event, "date", dateBlock(state, *date, get(event, "date"), modelEvent.withinYears()));
    } else {
      event = without(event, "date");
    }
  }
  const std::optional<std::string> place = nonEmpty(modelEvent.place());
  if (projected == nullptr || place != nonEmpty(projected->place)) {
    const std::string* key = place ? keys.find(*place) : nullptr;
    if (key != nullptr) {
      event = with(event, "place", referenceValue("place/" + *key));
      state.placesReferenced.insert(*place);
    } else {
      event = without(event, "place");
    }
  }
  return event;
}

// The "Entered in veldra: …" text of a new event, with its date and place.
std::string says(std::string lead, const GedcomEvent& modelEvent) {
  if (const auto date = nonEmpty(modelEvent.date())) lead += ", " + *date;
  if (const auto place = nonEmpty(modelEvent.place())) lead += ", " + *place;
  return lead;
}

// The first free key of `base`, `base`-2, `base`-3, … among the entry keys.
std::string freeKey(const std::string& base, const std::unordered_set<std::string>& keys) {
  if (!keys.contains(base)) return base;
  for (std::int64_t n = 2;; ++n) {
    std::string key = base + "-" + base::formatInt(n);
    if (!keys.contains(key)) return key;
  }
}

// A new event of `type` with one participant per person key in `role`,
// citing the record, then its date and place.
MapPtr newEvent(WriteState& state, std::string_view type, const std::vector<std::string>& persons,
                std::string_view role, const std::string& recordKey, const std::string& statement,
                const GedcomEvent& modelEvent, const PlaceKeys& keys) {
  std::vector<ValuePtr> participants;
  participants.reserve(persons.size());
  for (const std::string& person : persons) {
    participants.push_back(identified(
        state, "participant",
        block({{"who", referenceValue("person/" + person)}, {"role", symbolValue(std::string(role))}})));
  }
  const MapPtr event = block({
      {"type", symbolValue(std::string(type))},
      {"participants", mk<pelvox::USeq>(std::move(participants))},
      {"of-record", referenceValue("record/" + recordKey)},
      {"assertion", assertion(state, recordKey, statement)},
  });
  return writeEvent(state, event, modelEvent, keys, nullptr);
}

// The model's birth and death of one person, each only when set and not empty.
struct PersonEvents {
  std::string key;
  // The key's number among the persons (`PersonSlots`).
  std::size_t slot = 0;
  std::optional<GedcomEvent> birth;
  std::optional<GedcomEvent> death;

  const std::optional<GedcomEvent>& of(std::string_view type) const {
    static const std::optional<GedcomEvent> kNone;
    if (type == "birth") return birth;
    if (type == "death") return death;
    return kNone;
  }
};

std::optional<GedcomEvent> setAndNotEmpty(const std::optional<GedcomEvent>& event) {
  if (event && !event->isEmpty()) return event;
  return std::nullopt;
}

// The model's event of a type to write for a person: a birth when it says
// something; a death whenever it is set, since an empty death says the
// person died.
std::optional<GedcomEvent> toWrite(const std::optional<GedcomEvent>& event, std::string_view type) {
  return type == "death" ? event : setAndNotEmpty(event);
}

struct MarriageToWrite {
  std::string family;
  GedcomEvent marriage;
  std::vector<std::string> spouses;
  // Written as a new event: the family is new, its two partners are not the
  // pair the load made it of, or its union cannot hold the marriage.
  bool fresh = false;
  bool used = false;
};

// True when the marriage of a loaded family that had no marriage event cannot
// be held by its union's `began`: the family has no union with `began`, or
// the marriage has a place. `loadedRelations` are the items of the loaded
// body's `relations`.
bool needsMarriageEvent(const WriteState& state, pelvox::ListView<ValuePtr> loadedRelations,
                        const std::string& family, const GedcomEvent& marriage) {
  if (marriage.place() && !marriage.place()->empty()) return true;
  const std::int64_t* position = state.tree.unionOfFamily().find(family);
  if (position == nullptr || *position < 0 || static_cast<std::size_t>(*position) >= loadedRelations.size()) {
    return true;
  }
  return get(loadedRelations[static_cast<std::size_t>(*position)], "began") == nullptr;
}

// The items of the loaded body's `relations`, read in place: the loaded
// document holds them for as long as the tree lives.
pelvox::ListView<ValuePtr> loadedRelationsOf(const PvoxTree& tree) {
  const std::optional<pelvox::MapEntry> subject = pvox_gate::pvoxSubjectEntry(tree.document().body);
  if (!subject) return {};
  const auto* relations = pelvox::as<pelvox::USeq>(bare(get(subject->value, "relations")));
  return relations != nullptr ? relations->items() : pelvox::ListView<ValuePtr>();
}

// 0 for a birth, 1 for a death, else nothing: the two types a person has
// one own event of.
std::optional<std::size_t> personalType(std::string_view type) {
  if (type == "birth") return 0;
  if (type == "death") return 1;
  return std::nullopt;
}

// Dense numbers for person keys: a key of the persons block numbers as its
// position there, any other key (a reference to a person the block does not
// hold) as the next number past the block. Tables over persons are vectors
// indexed by these numbers.
class PersonSlots {
 public:
  explicit PersonSlots(MapPtr persons)
      : persons_(std::move(persons)), blockSize_(persons_ ? persons_->size() : 0) {}

  std::size_t of(std::string_view key) {
    if (persons_) {
      // Keys usually come in the block's order: the entry after the last
      // one found, and that one again, are tried before the block's index
      // (which alone knows the first of a repeated key).
      for (const std::size_t position : {next_, next_ - 1}) {
        if (position < blockSize_ && !persons_->hasDuplicateKeys() && persons_->entryAt(position).key.text() == key) {
          next_ = position + 1;
          return position;
        }
      }
      if (const auto position = persons_->indexOf(key)) {
        next_ = *position + 1;
        return *position;
      }
    }
    return others_.try_emplace(std::string(key), blockSize_ + others_.size()).first->second;
  }
  std::size_t blockSize() const { return blockSize_; }

 private:
  MapPtr persons_;
  std::size_t blockSize_;
  std::size_t next_ = 0;
  std::unordered_map<std::string, std::size_t> others_;
};

// The element of `table` at `slot`, growing the table to hold it.
template <class T>
T& at(std::vector<T>& table, std::size_t slot) {
  if (slot >= table.size()) table.resize(slot + 1);
  return table[slot];
}

}  // namespace

std::optional<std::string> defaultDateBlockBody(std::string_view dateText, std::int64_t withinYears) {
  return pvox_genealogy_dates::dateBlockBody(dateText, withinYears);
}

ValuePtr inlineBlock(std::string_view body) {
  std::string text = "%pelvox 0 scratch/date/v0\n\nscratch { date { ";
  text += body;
  text += " } }\n";
  const pelvox::PelvoxDocument document = pelvox::parse(text);
  const MapPtr root = map(document.body);
  ValuePtr date;
  if (root && root->size() != 0) date = get(root->entries().front().value, "date");
  if (!map(date)) throw pelvox::FormatError("a date block body that gives no date block");
  return date;
}

ValuePtr dateBlock(const WriteState& state, const std::string& dateText, const ValuePtr& stored,
                   std::optional<std::int64_t> within) {
  if (stored && dateString(stored) == dateText && (!within || withinYears(stored) == within)) return stored;
  const std::int64_t tolerance = within.value_or(kDefaultWithinYears);
  const std::optional<std::string> body =
      state.dateBlockBody ? state.dateBlockBody(dateText, tolerance) : defaultDateBlockBody(dateText, tolerance);
  if (body) {
    // The block carries the text as typed whenever its reading would give
    // the user another text back (FROM…TO read as BET…AND, "01 JAN" as
    // "1 JAN", a CAL or a calendar escape dropped).
    const ValuePtr translated = inlineBlock(*body);
    if (dateString(translated) == dateText) return translated;
    return with(map(translated), "as-written", textValue(dateText));
  }
  return block({
      {"calendar", symbolValue("unknown")},
      {"form", symbolValue("about")},
      {"value", mk<pelvox::UInt>(0)},
      {"within", mk<pelvox::UAnnotated>(std::vector<pelvox::Annotation>{pelvox::SymbolAnnotation("years")},
                                         mk<pelvox::UInt>(tolerance))},
      {"as-written", textValue(dateText)},
  });
}

MapPtr editEvent(const WriteState& state, const MapPtr& event, const GedcomEvent& modelEvent,
                 const PlaceKeys& placeKeys) {
  return writeEvent(state, event, modelEvent, placeKeys, nullptr);
}

ValuePtr dropParticipants(const ValuePtr& event, const std::unordered_set<std::string>& removedPersonKeys) {
  if (removedPersonKeys.empty()) return event;
  const MapPtr eventBlock = map(event);
  if (!eventBlock) return event;
  const ValuePtr stored = eventBlock->get("participants");
  const auto* participants = pelvox::as<pelvox::USeq>(bare(stored));
  if (participants == nullptr) return event;
  std::vector<ValuePtr> kept;
  std::vector<std::vector<std::string>> comments;
  kept.reserve(participants->size());
  for (std::size_t i = 0; i < participants->size(); ++i) {
    const ValuePtr& item = participants->items()[i];
    const auto who = ref(item, "who", "person");
    if (who && removedPersonKeys.contains(*who)) continue;
    kept.push_back(item);
    comments.push_back(participants->commentsAt(i));
  }
  if (kept.size() == participants->size()) return event;
  if (kept.empty()) return nullptr;
  // The items that stay keep their comments; the table keeps its columns.
  while (!comments.empty() && comments.back().empty()) comments.pop_back();
  const ValuePtr remaining = mk<pelvox::USeq>(std::move(kept), participants->columns(), std::move(comments));
  return rewrap(event, with(eventBlock, "participants", rewrap(stored, remaining)));
}

std::vector<std::string> placeStrings(const GedcomDocument& model) {
  std::vector<std::string> texts;
  std::unordered_set<std::string> seen;
  auto add = [&](const std::optional<GedcomEvent>& event) {
    if (!event || !event->place() || event->place()->empty()) return;
    if (seen.insert(*event->place()).second) texts.push_back(*event->place());
  };
  for (const auto& [id, individual] : model.individuals()) {
    add(individual.birth());
    add(individual.death());
  }
  for (const auto& [id, family] : model.families()) add(family.marriage());
  return texts;
}

PlaceKeys placeKeys(const MapPtr& body, const GedcomDocument& model) {
  PlaceKeys keys;
  std::unordered_set<std::string> given;
  if (const MapPtr places = map(get(body, "places"))) {
    for (const auto& entry : places->entries()) {
      const std::string& key = entry.key.text();
      given.insert(key);
      // A place whose key no reference can name is left to itself: its name
      // gets a place of its own.
      if (!pelvox::isWord(key)) continue;
      keys.insertOrAssign(text(entry.value, "name").value_or(key), key);
    }
  }
  for (const std::string& place : placeStrings(model)) {
    if (keys.contains(place)) continue;
    std::string key;
    bool dash = false;
    for (const char c : base::toLowerFull(place)) {
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        if (dash && !key.empty()) key += '-';
        dash = false;
        key += c;
      } else {
        dash = true;
      }
    }
    if (key.empty()) key = "place-" + base::formatUInt(keys.size() + 1);
    if (key.front() >= '0' && key.front() <= '9') key = "n" + key;
    while (given.contains(key)) key += "-x";
    given.insert(key);
    keys.insertOrAssign(place, std::move(key));
  }
  return keys;
}

ValuePtr editEvents(WriteState& state, const MapPtr& body) {
  static const GedcomEvent kNoEvent;
  const GedcomDocument& model = state.model;
  const PvoxTree& tree = state.tree;
  const PlaceKeys keys = placeKeys(body, model);
  const base::OrderedMap<std::string, std::string> names = placeNames(body);

  PersonSlots slots(map(get(body, "persons")));

  // The model events of each keyed person, in model order, and the position
  // + 1 in that list of each person's (by number; 0 for none).
  std::vector<PersonEvents> personEvents;
  std::vector<std::uint32_t> eventsOfSlot(slots.blockSize());
  WalkLookup keysOfXrefs(state.keyOfXref);
  for (const auto& [xref, individual] : model.individuals()) {
    const std::string* key = keysOfXrefs.find(xref);
    if (key == nullptr) continue;
    PersonEvents events{*key, slots.of(*key), toWrite(individual.birth(), "birth"),
                        toWrite(individual.death(), "death")};
    if (!events.birth && !events.death) continue;
    std::uint32_t& index = at(eventsOfSlot, events.slot);
    if (index != 0) {
      personEvents[index - 1] = std::move(events);
    } else {
      personEvents.push_back(std::move(events));
      index = static_cast<std::uint32_t>(personEvents.size());
    }
  }

  // The marriages to write: of families whose marriage the load took from an
  // event, and new ones (below) for new couples and for loaded couples whose
  // union cannot hold their marriage.
  std::vector<MarriageToWrite> marriages;
  const pelvox::ListView<ValuePtr> loadedRelations = loadedRelationsOf(tree);
  for (const auto& [xref, family] : model.families()) {
    const std::optional<GedcomEvent> marriage = setAndNotEmpty(family.marriage());
    if (!marriage) continue;
    std::vector<std::string> spouses;
    for (const auto& spouse : {family.husbandId(), family.wifeId()}) {
      if (!spouse || !model.individuals().contains(*spouse)) continue;
      if (const std::string* key = state.keyOfXref.find(*spouse)) spouses.push_back(*key);
    }
    if (spouses.empty()) continue;
    // A loaded family that is now another couple has a marriage of its own:
    // the stored marriage event is the marriage of the pair it names.
    const bool loaded = tree.familyXrefs().contains(xref);
    bool fresh = !loaded || (spouses.size() == 2 && isNewCouple(tree, family));
    if (loaded && !fresh && !tree.marriageEventOfFamily().contains(xref)) {
      // A loaded family without a marriage event keeps its marriage in its
      // union's `began`, which holds a date and no place. A marriage that
      // cannot go there gets an event of its own.
      if (!needsMarriageEvent(state, loadedRelations, xref, *marriage)) continue;
      fresh = true;
    }
    marriages.push_back(MarriageToWrite{xref, *marriage, std::move(spouses), fresh});
  }

  // The loaded marriage each stored marriage event carries: the first in
  // order of the families whose marriage the load took from that event.
  std::unordered_map<std::string_view, std::size_t> marriageOfEvent;
  for (std::size_t i = 0; i < marriages.size(); ++i) {
    if (marriages[i].fresh) continue;
    if (const std::string* event = tree.marriageEventOfFamily().find(marriages[i].family)) {
      marriageOfEvent.try_emplace(*event, i);
    }
  }

  const ValuePtr storedValue = get(body, "events");
  const MapPtr stored = map(storedValue);

  // Each person's own birth and death, as the load chose them: the first
  // event of the type in document order that the person owns. By person
  // number, the event's position + 1 (0 for none).
  std::array<std::vector<std::uint32_t>, 2> ownEvent;
  // The persons whose own birth or death has been met, by person number.
  std::array<std::vector<std::uint8_t>, 2> written;
  for (std::size_t t = 0; t < 2; ++t) {
    ownEvent[t].resize(slots.blockSize());
    written[t].resize(slots.blockSize());
  }
  const pelvox::ListView<pelvox::MapEntry> storedEntries = stored ? stored->entries() : pelvox::ListView<pelvox::MapEntry>();
  // Per stored event: its kind (0 birth, 1 death, 2 marriage, 3 any other)
  // and, for a birth or death, the numbers of its owners in order, at
  // ownerSlots[ownerBegin[i]] up to ownerSlots[ownerBegin[i + 1]].
  constexpr std::uint8_t kMarriage = 2;
  constexpr std::uint8_t kOther = 3;
  std::vector<std::uint8_t> kindOf(storedEntries.size());
  std::vector<std::size_t> ownerBegin(storedEntries.size() + 1);
  std::vector<std::size_t> ownerSlots;
  ownerSlots.reserve(storedEntries.size());
  for (std::size_t i = 0; i < storedEntries.size(); ++i) {
    ownerBegin[i] = ownerSlots.size();
    const std::string type = typeOf(storedEntries[i].value);
    const std::optional<std::size_t> t = personalType(type);
    if (!t) {
      kindOf[i] = type == "marriage" ? kMarriage : kOther;
      continue;
    }
    kindOf[i] = static_cast<std::uint8_t>(*t);
    for (const std::string& owner : eventOwners(storedEntries[i].value)) {
      const std::size_t slot = slots.of(owner);
      ownerSlots.push_back(slot);
      std::uint32_t& own = at(ownEvent[*t], slot);
      if (own == 0) own = static_cast<std::uint32_t>(i + 1);
    }
  }
  ownerBegin[storedEntries.size()] = ownerSlots.size();

  std::vector<pelvox::MapEntry> entries;
  bool changed = false;
  if (stored) {
    entries.reserve(storedEntries.size());
    for (std::size_t i = 0; i < storedEntries.size(); ++i) {
      const pelvox::MapEntry& entry = storedEntries[i];
      const std::string& eventKey = entry.key.text();
      const auto allRemoved = [&](const std::vector<std::string>& persons) {
        if (persons.empty()) return false;
        for (const std::string& person : persons) {
          if (!state.removedPersonKeys.contains(person)) return false;
        }
        return true;
      };
      // An event goes with its people, and with the people whose own fact it
      // is: a removed child's birth must not become the birth of a parent
      // named in it.
      if (!state.removedPersonKeys.empty() &&
          (allRemoved(personParticipants(entry.value)) || allRemoved(eventOwners(entry.value)))) {
        changed = true;
        continue;
      }
      ValuePtr value = dropParticipants(entry.value, state.removedPersonKeys);
      if (!value) {
        changed = true;
        continue;
      }

      const GedcomEvent* modelEvent = nullptr;
      if (kindOf[i] == kMarriage) {
        if (const auto found = marriageOfEvent.find(eventKey); found != marriageOfEvent.end()) {
          MarriageToWrite& marriage = marriages[found->second];
          if (!marriage.used) {
            marriage.used = true;
            modelEvent = &marriage.marriage;
          }
        }
      } else if (kindOf[i] != kOther) {
        const std::size_t t = kindOf[i];
        const std::string_view type = t == 0 ? "birth" : "death";
        // The persons whose own event of this type this is: the first of
        // them whose model event differs from the stored one gives the edit.
        std::vector<const GedcomEvent*> candidates;
        // The owners' keys, read only when a person without the event needs one.
        std::optional<std::vector<std::string>> owners;
        for (std::size_t j = ownerBegin[i]; j < ownerBegin[i + 1]; ++j) {
          const std::size_t slot = ownerSlots[j];
          const std::uint32_t own = at(ownEvent[t], slot);
          if (own == 0 || storedEntries[own - 1].key.text() != eventKey || at(written[t], slot) != 0) continue;
          at(written[t], slot) = 1;
          const std::uint32_t index = at(eventsOfSlot, slot);
          const PersonEvents* events = index != 0 ? &personEvents[index - 1] : nullptr;
          if (events != nullptr && events->of(type)) {
            candidates.push_back(&*events->of(type));
            continue;
          }
          if (!owners) owners = eventOwners(entry.value);
          if (state.individualOfKey((*owners)[j - ownerBegin[i]]) != nullptr) {
            // The person is still in the model and no longer has the event:
            // its date and place go, the event and its people stay.
            candidates.push_back(&kNoEvent);
          }
        }
        if (!candidates.empty()) {
          modelEvent = candidates.front();
          if (candidates.size() > 1) {
            const Projection projected = projectionOf(value, names);
            for (const GedcomEvent* candidate : candidates) {
              if (nonEmpty(candidate->date()) != nonEmpty(projected.date) ||
                  candidate->withinYears() != projected.withinYears ||
                  nonEmpty(candidate->place()) != nonEmpty(projected.place)) {
                modelEvent = candidate;
                break;
              }
            }
          }
        }
      }

      if (modelEvent != nullptr) {
        if (const MapPtr event = map(value)) {
          const Projection projected = projectionOf(value, names);
          const MapPtr edited = writeEvent(state, event, *modelEvent, keys, &projected);
          if (edited != event) value = rewrap(value, edited);
        }
      }
      if (value != entry.value) changed = true;
      entries.emplace_back(entry.key, std::move(value), entry.comments());
    }
  }

  // The keys of the entries so far, gathered when the first new event needs
  // a key of its own.
  std::unordered_set<std::string> entryKeys;
  bool keysGathered = false;
  const auto entryKeysSoFar = [&]() -> std::unordered_set<std::string>& {
    if (!keysGathered) {
      entryKeys.reserve(entries.size() + 1);
      for (const auto& entry : entries) entryKeys.insert(entry.key.text());
      keysGathered = true;
    }
    return entryKeys;
  };

  // New births and deaths.
  for (const PersonEvents& events : personEvents) {
    const std::string& person = events.key;
    for (const std::string_view type : {std::string_view("birth"), std::string_view("death")}) {
      const std::optional<GedcomEvent>& modelEvent = events.of(type);
      if (!modelEvent || at(written[*personalType(type)], events.slot) != 0) continue;
      std::string key = freeKey(person + "-" + std::string(type), entryKeysSoFar());
      const std::string statement = says("Entered in veldra: the " + std::string(type) + " of " + person, *modelEvent);
      const std::string recordKey = state.store.ensure("veldra-" + person + "-" + std::string(type), person, statement);
      entryKeys.insert(key);
      entries.emplace_back(std::move(key),
                           newEvent(state, type, {person}, "subject", recordKey, statement, *modelEvent, keys));
      changed = true;
    }
  }

  // New marriages: of new families, and of loaded families whose union
  // cannot hold the marriage.
  for (const MarriageToWrite& marriage : marriages) {
    if (marriage.used || !marriage.fresh) continue;
    const std::string& first = marriage.spouses.front();
    std::string key = freeKey(first + "-marriage", entryKeysSoFar());
    std::string lead = "Entered in veldra: the marriage of ";
    for (std::size_t i = 0; i < marriage.spouses.size(); ++i) {
      if (i > 0) lead += " and ";
      lead += marriage.spouses[i];
    }
    const std::string statement = says(std::move(lead), marriage.marriage);
    const std::string recordKey = state.store.ensure("veldra-" + first + "-marriage", first, statement);
    entryKeys.insert(key);
    entries.emplace_back(std::move(key), newEvent(state, "marriage", marriage.spouses, "spouse", recordKey,
                                                  statement, marriage.marriage, keys));
    changed = true;
  }

  // Nothing changed: the section stays as stored (an empty block goes).
  if (!changed) return stored && stored->size() == 0 ? nullptr : bare(storedValue);
  if (entries.empty()) return nullptr;
  std::vector<std::string> trailing = stored ? stored->trailingComments() : std::vector<std::string>{};
  return mk<pelvox::UMap>(std::move(entries), std::move(trailing), true);
}

ValuePtr editPlaces(const WriteState& state, const MapPtr& body) {
  const ValuePtr storedValue = get(body, "places");
  const MapPtr stored = map(storedValue);
  std::unordered_set<std::string> known;
  if (stored) {
    for (const auto& entry : stored->entries()) {
      if (pelvox::isWord(entry.key.text())) known.insert(text(entry.value, "name").value_or(entry.key.text()));
    }
  }
  const PlaceKeys keys = placeKeys(body, state.model);
  std::vector<pelvox::MapEntry> added;
  for (const std::string& place : placeStrings(state.model)) {
    // Only a place the write refers to is added: a place text the load took
    // from a reference to a place the document does not define stays as it
    // was until an edit names it.
    if (known.contains(place) || !state.placesReferenced.contains(place)) continue;
    const std::string* key = keys.find(place);
    if (key == nullptr) continue;
    added.emplace_back(*key, block({
                                 {"name", textValue(place)},
                                 {"type", symbolValue("unlocated")},
                                 {"as-recorded", mk<pelvox::USeq>(std::vector<ValuePtr>{textValue(place)})},
                             }));
  }
  if (added.empty()) return stored && stored->size() == 0 ? nullptr : bare(storedValue);
  std::vector<pelvox::MapEntry> entries = stored ? std::vector<pelvox::MapEntry>(stored->entries()) : std::vector<pelvox::MapEntry>{};
  for (auto& entry : added) entries.push_back(std::move(entry));
  std::vector<std::string> trailing = stored ? stored->trailingComments() : std::vector<std::string>{};
  const bool ordered = stored ? stored->ordered() : true;
  return mk<pelvox::UMap>(std::move(entries), std::move(trailing), ordered);
}

}  // namespace pvox_genealogy_reader::detail
