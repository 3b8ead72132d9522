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

// The person with the given and family parts of its first name set to the
// model's, each only when asked. A first name that is not a block, or that
// has no parts sequence, leaves `names` as it is.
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
  bool changed = false;
  const auto setPart = [&](std::string_view type, const std::string& value) {
    const std::optional<std::size_t> position = partOfType(items, type);
    if (!position) return;
    ValuePtr& item = items[*position];
    item = rewrap(item, with(map(item), "part", textValue(value)));
    changed = true;
  };
  if (writeGiven) setPart("given", individual.givenName());
  if (writeFamily) setPart("family", individual.surname());
  if (!changed) return person;

  const ValuePtr newParts =
      rewrap(storedParts, mk<pelvox::USeq>(std::move(items), parts->columns(), parts->comments()));
  std::vector<ValuePtr> nameItems = names->items();
  nameItems.front() = rewrap(storedFirst, with(first, "parts", newParts));
  return with(person, "names", rewrap(storedNames, sequence(std::move(nameItems))));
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
  if (!persons) throw pelvox::FormatError("the genealogy body has no persons block");

  std::vector<pelvox::MapEntry> entries;
  entries.reserve(persons->size() + state.newPersons.size());
  bool changed = false;
  for (const auto& entry : persons->entries()) {
    const std::string& key = entry.key.text();
    if (state.removedPersonKeys.count(key) != 0) {
      changed = true;
      continue;
    }
    const std::string* xref = state.xrefOfKey.find(key);
    const GedcomIndividual* individual = xref ? state.model.individuals().find(*xref) : nullptr;
    if (individual == nullptr) {
      entries.push_back(entry);
      continue;
    }
    // A stored person that is not a block has nowhere to take an edit; like a
    // first name that is not a block, it is left as it is.
    const MapPtr stored = map(entry.value);
    const MapPtr edited =
        stored ? editPerson(stored, *individual, state.tree.gedcom().individuals().find(*xref)) : stored;
    if (edited == stored) {
      entries.push_back(entry);
      continue;
    }
    entries.emplace_back(entry.key, rewrap(entry.value, edited), entry.comments);
    changed = true;
  }

  for (const auto& [key, xref] : state.newPersons) {
    const GedcomIndividual& individual = state.model.individuals().at(xref);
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
        block({{"of", sequence({referenceValue("persona/" + key)})}, {"assertion", assertion(state, recordKey, says)}});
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
  const MapPtr newPersons = mk<pelvox::UMap>(std::move(entries), persons->trailingComments(), true);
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
