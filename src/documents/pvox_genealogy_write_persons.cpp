// The persons pass of the genealogy document write, the evidence every new
// fact gets, the application record store, and the naming practice and
// application source that typed facts rest on.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/numbers.h"
#include "pelvox/model.h"
#include "documents/pvox_genealogy_access.h"
#include "documents/pvox_genealogy_write.h"

namespace pvox_genealogy_reader::detail {

using pelvox::mk;

namespace {

constexpr std::string_view kAsEnteredMeans =
    "what a user of this application typed into a given name field and a family name field. It is a fact "
    "about the form they filled in and not a finding about the person";

constexpr std::string_view kSourceNote =
    "The application's own store, which is a source like any other. A person typed into a form has no record "
    "behind them, so the entry the user made IS the record and what they typed is evidence of what they typed. "
    "See an-application-database-is-a-source of @mapping/genealogy/gedcom/v0.\n\n"
    "THREE CHOICES ARE THE APPLICATION'S AND NOT THE USER'S, and they are the same three the import declares, "
    "because the same date writer and the same defaults produce both. A date typed here is read as :gregorian, "
    "which is wrong for every pre-1752 English date and cannot be detected from what was typed. An approximate "
    "date is given a five-year tolerance unless the person entering it says otherwise. And every assertion is "
    ":possible, because what a user typed is evidence of what they typed and of nothing further.";

ValuePtr sequence(std::vector<ValuePtr> items) { return mk<pelvox::USeq>(std::move(items)); }

// The position of the name part of `type` that the load reads: the first
// block of that type with a non-empty `part` text, else the first block of
// that type.
std::optional<std::size_t> partOfType(const std::vector<ValuePtr>& parts, std::string_view type) {
  std::optional<std::size_t> firstOfType;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!map(parts[i]) || symbol(parts[i], "type") != type) continue;
    if (!firstOfType) firstOfType = i;
    const std::optional<std::string> part = text(parts[i], "part");
    if (part && !part->empty()) return i;
  }
  return firstOfType;
}

// The position of the part that takes a typed name of `type` ("given" or
// "family"): the part the load reads; else the first part marked unknown of
// that kind (":unknown-given", ":unknown-family"), which a person first saved
// without that name holds.
std::optional<std::size_t> partToWrite(const std::vector<ValuePtr>& parts, std::string_view type) {
  if (const auto position = partOfType(parts, type)) return position;
  return partOfType(parts, "unknown-" + std::string(type));
}

// A new name part row of `type` holding `value`, with the entries in the
// order of the table's columns when it has them.
ValuePtr newPart(const pelvox::USeq& parts, std::string_view type, const std::string& value) {
  const std::optional<std::vector<std::string>>& columns = parts.columns();
  const bool partFirst = columns && !columns->empty() && columns->front() == "part";
  if (partFirst) return block({{"part", textValue(value)}, {"type", symbolValue(std::string(type))}});
  return block({{"type", symbolValue(std::string(type))}, {"part", textValue(value)}});
}

// The person with the given and family parts of its first name set to the
// model's, each only when asked. A part marked unknown takes a typed name and
// becomes a part of that kind; a name with no part of the kind gets one (a
// given part before the first family part, a family part at the end) when the
// typed name is not empty. A first name that is not a block, or that has no
// parts sequence, leaves `names` as it is.
MapPtr withNameParts(const MapPtr& person, const GedcomIndividual& individual, bool writeGiven, bool writeFamily) {
  const ValuePtr storedNames = person->get("names");
  const auto* names = pelvox::as<pelvox::USeq>(bare(storedNames));
  if (names == nullptr || names->size() == 0) return person;
  const ValuePtr& storedFirst = names->items().front();
  const MapPtr first = map(storedFirst);
  if (!first) return person;
  const ValuePtr storedParts = first->get("parts");
  const auto* parts = pelvox::as<pelvox::USeq>(bare(storedParts));
  if (parts == nullptr) return person;

  std::vector<ValuePtr> items = parts->items();
  std::vector<std::vector<std::string>> comments;
  for (std::size_t i = 0; i < items.size(); ++i) comments.push_back(parts->commentsAt(i));
  bool changed = false;
  const auto setPart = [&](std::string_view type, const std::string& value) {
    const std::optional<std::size_t> position = partToWrite(items, type);
    if (position) {
      ValuePtr& item = items[*position];
      MapPtr part = with(map(item), "part", textValue(value));
      // An unknown part that now holds a name is a part of that kind.
      if (!value.empty() && symbol(part, "type") != type) part = with(part, "type", symbolValue(std::string(type)));
      item = rewrap(item, part);
      changed = true;
      return;
    }
    if (value.empty()) return;
    std::size_t at = items.size();
    if (type == "given") {
      for (std::size_t i = 0; i < items.size(); ++i) {
        const auto partType = symbol(items[i], "type");
        if (partType == "family" || partType == "unknown-family") {
          at = i;
          break;
        }
      }
    }
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), newPart(*parts, type, value));
    comments.insert(comments.begin() + static_cast<std::ptrdiff_t>(at), std::vector<std::string>{});
    changed = true;
  };
  if (writeGiven) setPart("given", individual.givenName());
  if (writeFamily) setPart("family", individual.surname());
  if (!changed) return person;

  while (!comments.empty() && comments.back().empty()) comments.pop_back();
  const ValuePtr newParts =
      rewrap(storedParts, mk<pelvox::USeq>(std::move(items), parts->columns(), std::move(comments)));
  std::vector<ValuePtr> nameItems = names->items();
  nameItems.front() = rewrap(storedFirst, with(first, "parts", newParts));
  return with(person, "names", rewrap(storedNames, sequence(std::move(nameItems))));
}

// A key for a new entry made from a text that holds a person key: every ASCII
// character that a reference cannot hold becomes "-", so that an odd person
// key does not make the entry unnamable.
std::string referableKey(std::string text) {
  for (char& c : text) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || c == '.' || c == '/' || c == '+' || static_cast<unsigned char>(c) >= 0x80;
    if (!word) c = '-';
  }
  return text;
}

// The given name and surname the load reads from a person: of its first name,
// the first non-empty part of type given and of type family.
std::pair<std::string, std::string> namesRead(const MapPtr& person) {
  std::pair<std::string, std::string> read;
  const auto* names = pelvox::as<pelvox::USeq>(bare(person->get("names")));
  if (names == nullptr || names->size() == 0) return read;
  bool haveGiven = false;
  bool haveFamily = false;
  for (const ValuePtr& part : list(names->items().front(), "parts")) {
    const auto type = symbol(part, "type");
    std::string value = text(part, "part").value_or(std::string());
    if (value.empty()) continue;
    if (type == "given" && !haveGiven) {
      read.first = std::move(value);
      haveGiven = true;
    } else if (type == "family" && !haveFamily) {
      read.second = std::move(value);
      haveFamily = true;
    }
  }
  return read;
}

// The person with a typed name that its stored names cannot take written
// where the load reads it: with no names, a first name as entered and with
// evidence; into a first name without parts, parts of the typed name; and
// when the stored parts would still read otherwise, a first name as entered
// before the stored ones. A first name that is not a block, or names that are
// not a sequence, cannot take it without moving what was stored: refused.
MapPtr withTypedName(WriteState& state, const std::string& key, const MapPtr& person,
                     const GedcomIndividual& individual) {
  const auto refuse = [&](std::string_view why) -> MapPtr {
    throw pelvox::FormatError("the name typed for the person \"" + key + "\" cannot be written: " + std::string(why) +
                              "; nothing was written");
  };
  const ValuePtr storedNames = person->get("names");
  const auto* names = pelvox::as<pelvox::USeq>(bare(storedNames));
  if (storedNames && names == nullptr) return refuse("the person's names is not a sequence");
  if (names != nullptr && names->size() != 0) {
    const ValuePtr& storedFirst = names->items().front();
    const MapPtr first = map(storedFirst);
    if (!first) return refuse("the person's first name is not a block");
    if (!first->get("parts")) {
      std::vector<ValuePtr> items = names->items();
      items.front() = rewrap(storedFirst, with(first, "parts", nameParts(individual)));
      return with(person, "names", rewrap(storedNames, mk<pelvox::USeq>(std::move(items), names->columns(),
                                                                         names->comments())));
    }
    if (!pelvox::as<pelvox::USeq>(bare(first->get("parts")))) return refuse("the first name's parts are not a sequence");
  }
  const std::string says = "Entered in veldra: the name of " + key + ", " + individual.fullName();
  const std::string recordKey = state.store.ensure(referableKey("veldra-" + key + "-name"), key, says);
  const std::string nameId = "name/" + state.uuid4();
  const ValuePtr name = mk<pelvox::UAnnotated>(std::vector<pelvox::Annotation>{pelvox::IdentifierAnnotation(nameId)},
                                               block({{"parts", nameParts(individual)},
                                                      {"practice", symbolValue("as-entered")},
                                                      {"use", symbolValue("as-recorded")},
                                                      {"assertion", assertion(state, recordKey, says)}}));
  state.addedAsEntered = true;
  std::vector<ValuePtr> items{name};
  std::vector<std::vector<std::string>> comments{{}};
  if (names != nullptr) {
    for (std::size_t i = 0; i < names->size(); ++i) {
      items.push_back(names->items()[i]);
      comments.push_back(names->commentsAt(i));
    }
  }
  while (!comments.empty() && comments.back().empty()) comments.pop_back();
  return with(person, "names",
              rewrap(storedNames, mk<pelvox::USeq>(std::move(items), std::nullopt, std::move(comments))));
}

// True when the persona records what a user typed into this application:
// its `in-record` names a record of the source veldra.
bool isApplicationPersona(const ValuePtr& persona, const MapPtr& records) {
  const std::optional<std::string> record = ref(persona, "in-record", "record");
  return record && records && ref(records->get(*record), "in", "source") == "veldra";
}

// The person with a changed sex written. The sex lives on the persona the
// load reads it from; a persona that records a source is never rewritten, so
// a typed sex goes on the application's own persona: the person's first
// persona when it is one, else a new one put first among those it unifies.
MapPtr withSexWritten(WriteState& state, const MapPtr& body, const std::string& key, const MapPtr& person,
                      const GedcomIndividual& individual, const GedcomIndividual* projected) {
  const std::optional<std::string>& sex = individual.sex();
  if (!sex || (projected != nullptr && projected->sex() == sex)) return person;
  const MapPtr personas = map(body->get("personas"));
  const MapPtr records = map(body->get("records"));
  if (const auto* keys = state.tree.personasOfPerson().find(key); keys != nullptr && personas) {
    for (const std::string& personaKey : *keys) {
      const ValuePtr stored = personas->get(personaKey);
      if (!stored) continue;
      if (isApplicationPersona(stored, records) && map(stored)) {
        state.editedPersonas.insertOrAssign(personaKey,
                                            rewrap(stored, with(map(stored), "sex-as-recorded", textValue(*sex))));
        return person;
      }
      break;
    }
  }

  const ValuePtr storedUnifies = person->get("unifies");
  const MapPtr unifies = map(storedUnifies);
  if (storedUnifies && !unifies) {
    throw pelvox::FormatError("the sex typed for the person \"" + key +
                              "\" cannot be written: the person's unifies is not a block; nothing was written");
  }
  std::string personaKey = referableKey(key + "-sex");
  while (state.keyInUse(personaKey)) personaKey += "-x";
  const ValuePtr personaReference = referenceValue("persona/" + personaKey);
  state.personaKeysGiven.insert(personaKey);
  const std::string says = "Entered in veldra: the sex of " + key + ", " + *sex;
  const std::string recordKey = state.store.ensure(referableKey("veldra-" + key + "-sex"), key, says);
  state.newPersonas.emplace_back(
      personaKey, block({{"in-record", referenceValue("record/" + recordKey)},
                         {"as-named", block({{"parts", nameParts(individual)},
                                             {"practice", symbolValue("as-entered")},
                                             {"use", symbolValue("as-recorded")}})},
                         {"role", symbolValue("subject")},
                         {"sex-as-recorded", textValue(*sex)}}));
  state.addedAsEntered = true;

  if (!unifies) {
    return with(person, "unifies",
                block({{"of", sequence({personaReference})}, {"assertion", assertion(state, recordKey, says)}}));
  }
  const ValuePtr storedOf = unifies->get("of");
  const auto* of = pelvox::as<pelvox::USeq>(bare(storedOf));
  if (storedOf && of == nullptr) {
    throw pelvox::FormatError("the sex typed for the person \"" + key +
                              "\" cannot be written: the personas it unifies are not a sequence; nothing was written");
  }
  std::vector<ValuePtr> items{personaReference};
  std::vector<std::vector<std::string>> comments{{}};
  if (of != nullptr) {
    for (std::size_t i = 0; i < of->size(); ++i) {
      items.push_back(of->items()[i]);
      comments.push_back(of->commentsAt(i));
    }
  }
  while (!comments.empty() && comments.back().empty()) comments.pop_back();
  const ValuePtr newOf = rewrap(storedOf, mk<pelvox::USeq>(std::move(items), std::nullopt, std::move(comments)));
  return with(person, "unifies", rewrap(storedUnifies, with(unifies, "of", newOf)));
}

}  // namespace

std::string iso(const CalendarDate& date) {
  return base::formatIntPadded(date.year, 4) + "-" + base::formatIntPadded(date.month, 2) + "-" +
         base::formatIntPadded(date.day, 2);
}

ValuePtr identified(WriteState& state, std::string_view prefix, ValuePtr block) {
  std::vector<pelvox::Annotation> annotations{pelvox::IdentifierAnnotation(std::string(prefix) + "/" + state.uuid4())};
  return mk<pelvox::UAnnotated>(std::move(annotations), std::move(block));
}

ValuePtr evidence(WriteState& state, std::string_view recordKey, std::string_view says) {
  return identified(state, "evidence",
                    block({{"record", referenceValue("record/" + std::string(recordKey))},
                           {"says", textValue(std::string(says))},
                           {"bearing", symbolValue("supports")},
                           {"originality", symbolValue("authored")},
                           {"informant", symbolValue("undetermined")},
                           {"directness", symbolValue("direct")}}));
}

ValuePtr assertion(WriteState& state, std::string_view recordKey, std::string_view says) {
  return block({{"from", sequence({evidence(state, recordKey, says)})}, {"confidence", symbolValue("possible")}});
}

ValuePtr nameParts(const GedcomIndividual& individual) {
  const std::string& given = individual.givenName();
  const std::string& surname = individual.surname();
  std::vector<ValuePtr> rows{
      block({{"part", textValue(given)}, {"type", symbolValue(given.empty() ? "unknown-given" : "given")}}),
      block({{"part", textValue(surname)}, {"type", symbolValue(surname.empty() ? "unknown-family" : "family")}}),
  };
  return mk<pelvox::USeq>(std::move(rows), std::vector<std::string>{"part", "type"});
}

MapPtr noteOf(const MapPtr& person, const GedcomIndividual& individual) {
  const std::optional<std::string>& notes = individual.notes();
  if (notes && !notes->empty()) return with(person, "note", textValue(*notes));
  return without(person, "note");
}

MapPtr editPerson(const MapPtr& person, const GedcomIndividual& individual, const GedcomIndividual* projected) {
  // Only what the model changed since the load is written, so a part or a
  // note the load could not read survives a save without edits.
  const bool givenChanged = projected == nullptr || projected->givenName() != individual.givenName();
  const bool familyChanged = projected == nullptr || projected->surname() != individual.surname();
  const bool notesChanged = projected == nullptr || projected->notes() != individual.notes();
  MapPtr result = person;
  if (givenChanged || familyChanged) result = withNameParts(result, individual, givenChanged, familyChanged);
  if (notesChanged) result = noteOf(result, individual);
  return result;
}

std::string AppStore::ensure(const std::string& key, const std::string& id, const std::string& transcription) {
  used_ = true;
  if (stored_->indexOf(key) || addedKeys_.count(key) != 0) return key;
  const ValuePtr locator = mk<pelvox::USeq>(
      std::vector<ValuePtr>{
          block({{"element", textValue("application")}, {"value", textValue("veldra")}}),
          block({{"element", textValue("id")}, {"value", textValue(id)}}),
      },
      std::vector<std::string>{"element", "value"});
  const ValuePtr made = block(
      {{"calendar", symbolValue("gregorian")}, {"form", symbolValue("on")}, {"value", timestampValue(iso(now_))}});
  added_.emplace_back(key, block({{"in", referenceValue("source/veldra")},
                                  {"locator", locator},
                                  {"kind", symbolValue("compiled")},
                                  {"made", made},
                                  {"transcription", textValue(transcription)}}));
  addedKeys_.insert(key);
  return key;
}

MapPtr editPersons(WriteState& state, const MapPtr& body) {
  const ValuePtr storedPersons = body->get("persons");
  const MapPtr persons = map(storedPersons);
  if (!persons) {
    // Nothing of the model came from such a `persons`, so there is nothing to
    // edit; a new person has nowhere to go.
    if (state.newPersons.empty()) return body;
    throw pelvox::FormatError("the genealogy body's persons is not a block, so the new person " +
                              state.newPersons.entryAt(0).second + " cannot be added to it; nothing was written");
  }

  std::vector<pelvox::MapEntry> entries;
  entries.reserve(persons->size() + state.newPersons.size());
  bool changed = false;
  // The persons block, the key tables and both models' individuals are
  // usually in one order: walked in it.
  WalkLookup xrefs(state.xrefOfKey);
  WalkLookup individuals(state.model.individuals());
  WalkLookup loaded(state.tree.gedcom().individuals());
  for (const auto& entry : persons->entries()) {
    const std::string& key = entry.key.text();
    if (state.removedPersonKeys.count(key) != 0) {
      changed = true;
      continue;
    }
    const std::string* xref = xrefs.find(key);
    const GedcomIndividual* individual = xref ? individuals.find(*xref) : nullptr;
    if (individual == nullptr) {
      entries.push_back(entry);
      continue;
    }
    // A stored person that is not a block has nowhere to take an edit; like a
    // first name that is not a block, it is left as it is.
    const MapPtr stored = map(entry.value);
    const GedcomIndividual* projected = loaded.find(*xref);
    MapPtr edited = stored ? editPerson(stored, *individual, projected) : stored;
    if (edited) {
      const bool namesTyped = projected == nullptr || projected->givenName() != individual->givenName() ||
                              projected->surname() != individual->surname();
      if (namesTyped && namesRead(edited) != std::pair(individual->givenName(), individual->surname())) {
        edited = withTypedName(state, key, edited, *individual);
      }
      edited = withSexWritten(state, body, key, edited, *individual, projected);
    }
    if (edited == stored) {
      entries.push_back(entry);
      continue;
    }
    entries.emplace_back(entry.key, rewrap(entry.value, edited), entry.comments());
    changed = true;
  }

  for (const auto& [key, xref] : state.newPersons) {
    const GedcomIndividual& individual = state.model.individuals().at(xref);
    // Refuses a key that no reference can name before anything cites it.
    const ValuePtr personaReference = referenceValue("persona/" + key);
    const std::string says = "Entered in veldra: " + individual.fullName();
    const std::string recordKey = state.store.ensure("veldra-" + key, xref, says);
    const ValuePtr parts = nameParts(individual);

    KeyValues persona{
        {"in-record", referenceValue("record/" + recordKey)},
        {"as-named",
         block({{"parts", parts}, {"practice", symbolValue("as-entered")}, {"use", symbolValue("as-recorded")}})},
        {"role", symbolValue("subject")},
    };
    if (individual.sex()) persona.emplace_back("sex-as-recorded", textValue(*individual.sex()));
    // A new key is never a persona key, so the persona is simply added.
    state.newPersonas.emplace_back(key, block(std::move(persona)));

    const ValuePtr unifies =
        block({{"of", sequence({personaReference})}, {"assertion", assertion(state, recordKey, says)}});
    // Identities are drawn in the order they are written.
    const std::string nameId = "name/" + state.uuid4();
    const ValuePtr name = mk<pelvox::UAnnotated>(std::vector<pelvox::Annotation>{pelvox::IdentifierAnnotation(nameId)},
                                                 block({{"parts", parts},
                                                        {"practice", symbolValue("as-entered")},
                                                        {"use", symbolValue("as-recorded")},
                                                        {"assertion", assertion(state, recordKey, says)}}));
    const MapPtr person = editPerson(block({{"unifies", unifies}, {"names", sequence({name})}}), individual, nullptr);
    entries.emplace_back(key, person);
    changed = true;
  }

  if (!changed) return body;
  // Usually the stored keys with a few persons edited: an overlay of them.
  const MapPtr newPersons = mk<pelvox::UMap>(std::move(entries), persons, persons->trailingComments(), true);
  return with(body, "persons", rewrap(storedPersons, newPersons));
}

MapPtr withNamingPractice(const MapPtr& body) {
  const ValuePtr stored = body->get("naming-practices");
  const MapPtr practices = with(sectionToAddTo(body, "naming-practices"), "as-entered",
                                block({{"means", textValue(std::string(kAsEnteredMeans))},
                                       {"order", sequence({symbolValue("given"), symbolValue("family")})},
                                       {"inherited", sequence({symbolValue("family")})}}));
  return with(body, "naming-practices", rewrap(stored, practices));
}

MapPtr withApplicationSource(const MapPtr& body, const CalendarDate& today) {
  const ValuePtr stored = body->get("sources");
  const MapPtr sources = with(sectionToAddTo(body, "sources"), "veldra",
                              block({{"kind", symbolValue("compiled-work")},
                                     {"title", textValue("veldra, this application")},
                                     {"author", textValue("the user of this application")},
                                     {"date", timestampValue(iso(today))},
                                     {"reference", textValue("veldra")},
                                     {"note", textValue(std::string(kSourceNote))}}));
  return with(body, "sources", rewrap(stored, sources));
}

}  // namespace pvox_genealogy_reader::detail
