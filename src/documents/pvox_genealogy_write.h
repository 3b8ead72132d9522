#pragma once
// Library-internal: the working state of one genealogy document write and the
// edit steps that share it. `PvoxGenealogyReader::write` (pvox_genealogy_writer.cpp)
// creates one `WriteState`, runs the passes in order over the genealogy body
// and drops the state when it returns:
//   persons (pvox_genealogy_write_persons.cpp), media (…_write_media.cpp),
//   the naming practice, personas, events and places (…_write_events.cpp),
//   relations (…_write_relations.cpp), records and the application source.
//
// Every step builds new values and leaves its inputs unchanged. A block given
// to a step is the stripped block (annotations looked through); the step that
// replaces a stored value wraps the new one again in the stored annotations
// (`rewrap`).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/ordered_map.h"
#include "models/gedcom_document.h"
#include "models/gedcom_event.h"
#include "models/gedcom_family.h"
#include "models/gedcom_individual.h"
#include "models/gedcom_media.h"
#include "pelvox/model.h"
#include "models/calendar_date.h"
#include "gate/pvox_gate.h"
#include "documents/pvox_genealogy_access.h"
#include "documents/pvox_genealogy_reader.h"

namespace pvox_genealogy_reader {

// The targets of the references in a genealogy document's root value (one
// leading "@" dropped) that name an entity of one of the twelve keyed
// collections ("person/…", "place/…", …) that the document does not define;
// each once, sorted by UTF-16 code units.
std::vector<std::string> unresolvedReferences(const pelvox::ValuePtr& root);

}  // namespace pvox_genealogy_reader

namespace pvox_genealogy_reader::detail {

// A checked write: the document and its canonical text.
struct WrittenDocument {
  pelvox::PelvoxDocument document;
  std::string text;
};

// The write behind `PvoxGenealogyReader::write` and `writeDocument`.
WrittenDocument writeChecked(const PvoxTree& tree, const GedcomDocument& doc, bool gate,
                             const PvoxWriteEffects& effects);

// A key and its value, for building blocks in a given order.
using KeyValue = std::pair<std::string, ValuePtr>;
using KeyValues = std::vector<KeyValue>;
// Place text of the model to place key.
using PlaceKeys = base::OrderedMap<std::string, std::string>;
// The body of a genealogy date block for a GEDCOM date text and a tolerance
// in years, or nothing for a blank text.
using DateBlockBodyFunction =
    std::function<std::optional<std::string>(std::string_view dateText, std::int64_t withinYears)>;

// ---- Lookups during a walk ----------------------------------------------

// Lookups into one ordered map or set (base::OrderedMap, SharedOrderedMap,
// OrderedSet) during a walk whose keys mostly come in the table's own order,
// as when the persons block, the key tables and the model's individuals were
// all filled from one document. Each lookup first compares the key with the
// two entries after the last one found and with that one, and hashes only
// when none holds it, so such a walk reads the table front to back: a large
// table is then not read at random, which would wait on memory for most
// lookups. The answers are those of the table's own lookup.
template <typename Table>
class WalkLookup {
 public:
  explicit WalkLookup(const Table& table) : table_(table) {}

  // The value under `key` (maps only), or null.
  template <typename T = Table>
  auto find(std::string_view key) -> decltype(&std::declval<const T&>().entryAt(0).second) {
    const std::size_t position = positionOf(key);
    return position < table_.size() ? &table_.entryAt(position).second : nullptr;
  }

  bool contains(std::string_view key) {
    if constexpr (kIsMap) {
      return positionOf(key) < table_.size();
    } else {
      // A set gives no positions: a key found by hashing leaves the walk
      // where it was.
      return near(key) < table_.size() || table_.contains(key);
    }
  }

 private:
  static constexpr bool kIsMap = requires(const Table& table) { table.entryAt(0).first; };

  std::string_view keyAt(std::size_t position) const {
    if constexpr (kIsMap) {
      return table_.entryAt(position).first;
    } else {
      return table_.at(position);
    }
  }

  // The position of `key` among the entry after the last one found, the one
  // after that and the last one found again; the table's size when none.
  std::size_t near(std::string_view key) {
    const std::size_t size = table_.size();
    for (const std::size_t position : {next_, next_ + 1, next_ - 1}) {
      if (position < size && keyAt(position) == key) {
        next_ = position + 1;
        return position;
      }
    }
    return size;
  }

  // The position of `key` (maps only), or the table's size when it is missing.
  std::size_t positionOf(std::string_view key) {
    std::size_t position = near(key);
    if (position < table_.size()) return position;
    position = table_.positionOf(key);
    if (position < table_.size()) next_ = position + 1;
    return position;
  }

  const Table& table_;
  std::size_t next_ = 0;
};

// ---- Building values ----------------------------------------------------

ValuePtr textValue(std::string text);
ValuePtr symbolValue(std::string name);
// A reference written -> @name.
ValuePtr referenceValue(std::string name);
// A timestamp such as 2026-03-05.
ValuePtr timestampValue(std::string text);

// ---- Block editing ------------------------------------------------------

// Every entry of `key` gets `value`, keeping its key, comments and place; when
// there is none, a new entry without comments is appended. Trailing comments
// and the order flag stay.
MapPtr with(const MapPtr& block, std::string_view key, ValuePtr value);
// The block without the entries of `key`; trailing comments and order flag stay.
MapPtr without(const MapPtr& block, std::string_view key);
// `without` for a null value, else `with`.
MapPtr withOrWithout(const MapPtr& block, std::string_view key, ValuePtr valueOrNull);
// A new block of these entries in this order, without comments, written in entry order.
MapPtr block(KeyValues entries);
// The body's section `key` as a block to add to: the stored block, or an
// empty one when there is none. A stored value of another kind holds what
// the write cannot read, so it is never replaced: throws pelvox::FormatError.
MapPtr sectionToAddTo(const MapPtr& body, std::string_view key);
// `replacement` wrapped in every annotation layer of `old`; `replacement`
// itself when `old` is not annotated.
ValuePtr rewrap(const ValuePtr& old, ValuePtr replacement);

// ---- The write's working state ------------------------------------------

// The application's own record store: what the user typed into the
// application is a record of the source `veldra`, kept in the body's
// `records` block.
class AppStore {
 public:
  AppStore(MapPtr records, CalendarDate now);

  // Marks the store used; when `records` has no entry `key`, appends the
  // application record under it (`id` in its locator, `transcription`, made
  // on `now`). Returns `key`. A stored record stays as it is.
  std::string ensure(const std::string& key, const std::string& id, const std::string& transcription);

  // The records block: the stored one followed by every record `ensure` added.
  MapPtr records() const;
  // True when `ensure` added at least one record.
  bool added() const { return !added_.empty(); }
  const CalendarDate& now() const { return now_; }
  // True once `ensure` was called, whether or not it added a record.
  bool used() const { return used_; }

 private:
  MapPtr stored_;
  // Added records, kept apart so that adding many costs no copy of the block each.
  std::vector<pelvox::MapEntry> added_;
  std::unordered_set<std::string> addedKeys_;
  CalendarDate now_;
  bool used_ = false;
};

// Everything one write works with besides the body it edits.
struct WriteState {
  WriteState(const PvoxTree& tree, const GedcomDocument& model, CalendarDate today, std::function<std::string()> uuid4,
             DateBlockBodyFunction dateBlockBody, MapPtr records);

  const PvoxTree& tree;
  // The edited family tree.
  const GedcomDocument& model;
  // The local date, read once; every date the write stamps is this one.
  CalendarDate today;
  // Draws a fresh version-4 UUID.
  std::function<std::string()> uuid4;
  DateBlockBodyFunction dateBlockBody;

  // Cross-reference to person key: the loaded ones, then one new key for
  // each individual of the model that had none, in model order.
  base::OrderedMap<std::string, std::string> keyOfXref;
  // Person key to cross-reference, from the loaded keys alone.
  base::OrderedMap<std::string, std::string> xrefOfKey;
  // The keys given out to new persons, in the order given, with their
  // cross-references (new key to cross-reference).
  base::OrderedMap<std::string, std::string> newPersons;
  // Loaded persons whose cross-reference is no longer in the model.
  std::unordered_set<std::string> removedPersonKeys;
  // The personas those persons unified that no staying person unifies.
  std::unordered_set<std::string> removedPersonas;
  AppStore store;
  // The personas of new persons, in the order given, for the body's personas block.
  std::vector<pelvox::MapEntry> newPersonas;
  // Stored personas the write changed (the application's own, which record
  // what the user typed), by key.
  base::OrderedMap<std::string, ValuePtr> editedPersonas;
  // The loaded persons and personas blocks (null where absent or not a block),
  // whose keys are in use.
  MapPtr loadedPersons;
  MapPtr loadedPersonas;
  // Keys given out to new personas.
  std::unordered_set<std::string> personaKeysGiven;
  // True when the key is in use: a key of the loaded persons or personas
  // block, a loaded person key or one given out, so that a new person or
  // persona never takes it. Answered from the blocks' own key indexes and the
  // key tables, so no set of every key is built.
  bool keyInUse(std::string_view key) const;
  // True once the write added a persona whose name is as the user entered it.
  bool addedAsEntered = false;
  // The place texts the events pass wrote a place reference for; the places
  // pass gives a place to those no stored place is named by.
  mutable std::unordered_set<std::string> placesReferenced;

  // The individual of the model with that person key (loaded or new), or null.
  const GedcomIndividual* individualOfKey(std::string_view key) const;
};

// ---- Persons, names, evidence (pvox_genealogy_write_persons.cpp) --------

// The text YYYY-MM-DD: year padded to four digits, month and day to two.
std::string iso(const CalendarDate& date);
// `block` annotated @<prefix>/<uuid4>.
ValuePtr identified(WriteState& state, std::string_view prefix, ValuePtr block);
// The evidence entry @evidence/<uuid4> citing record/<recordKey> with `says`.
ValuePtr evidence(WriteState& state, std::string_view recordKey, std::string_view says);
// The block of a new assertion: `from` one evidence entry, `confidence` :possible.
ValuePtr assertion(WriteState& state, std::string_view recordKey, std::string_view says);
// The name parts table of an individual (columns part and type).
ValuePtr nameParts(const GedcomIndividual& individual);
// `note` set to the individual's notes when not empty, else removed.
MapPtr noteOf(const MapPtr& person, const GedcomIndividual& individual);
// The person block with the model's given name, surname and notes written
// into it. With `projected` (the individual the load made of this person),
// only what differs from it is written; null writes all of it (new persons).
// A first name that is not a block leaves `names` as it is.
MapPtr editPerson(const MapPtr& person, const GedcomIndividual& individual, const GedcomIndividual* projected);
// The persons pass: the body with its persons block edited, new persons
// appended and their personas collected in `state.newPersonas`.
MapPtr editPersons(WriteState& state, const MapPtr& body);
// The body with the naming practice `as-entered` set.
MapPtr withNamingPractice(const MapPtr& body);
// The body with the application source `veldra` set, dated `today`.
MapPtr withApplicationSource(const MapPtr& body, const CalendarDate& today);

// ---- Whole-document steps (pvox_genealogy_writer.cpp) -------------------
// The violations of `result` that the loaded document did not already have,
// in the gate's order. A violation counts as had when the loaded document had
// one with the same text, or one that differs only in the positions of list
// items ("relations[3]" for "relations[2]"), as often as it had those: a save
// that drops an item (a removed person's relations, participants, pictures)
// moves the violations of the items after it without adding any.
std::vector<std::string> addedViolations(const PvoxTree& tree, const PvoxGateResult& result);


// The root block with the subject entry's value replaced by `body` (wrapped
// in the old value's annotations).
MapPtr rootWithBody(const MapPtr& root, const pelvox::MapEntry& subject, const MapPtr& body);
// The body declaring `conforms -> @vocab/genealogy/v0` first.
MapPtr declared(const MapPtr& body);
// The body with `coverage.unresolved` kept exact when the loaded count was
// exact. `loadedRoot` is the root of `tree`'s document.
MapPtr keepUnresolvedExact(const PvoxTree& tree, const MapPtr& loadedRoot, const pelvox::MapEntry& subject,
                           const MapPtr& body);

// ---- Events and places (pvox_genealogy_write_events.cpp) ----------------

// The date translation used when the write is given none.
std::optional<std::string> defaultDateBlockBody(std::string_view dateText, std::int64_t withinYears);
// The events pass: the new events block, or null when it ends empty.
ValuePtr editEvents(WriteState& state, const MapPtr& body);
// The event with `date` and `place` set from the model event.
MapPtr editEvent(const WriteState& state, const MapPtr& event, const GedcomEvent& modelEvent,
                 const PlaceKeys& placeKeys);
// The event without the participants that are removed persons; null when
// every participant was dropped.
ValuePtr dropParticipants(const ValuePtr& event, const std::unordered_set<std::string>& removedPersonKeys);
// A date block for the date text: the stored one when it already says the
// same, else the converter's.
ValuePtr dateBlock(const WriteState& state, const std::string& dateText, const ValuePtr& stored,
                   std::optional<std::int64_t> withinYears);
// The block `date` that a date block body text describes.
ValuePtr inlineBlock(std::string_view body);
// The places pass: the new places block, or null when it ends empty.
ValuePtr editPlaces(const WriteState& state, const MapPtr& body);
// The place texts of the model, each once, in the order first met.
std::vector<std::string> placeStrings(const GedcomDocument& model);
// Place text to place key: the stored places' names, then new keys.
PlaceKeys placeKeys(const MapPtr& body, const GedcomDocument& model);

// ---- Relations and unions (pvox_genealogy_write_relations.cpp) ----------

// True when the family's two partners are not the pair the load made it of:
// a new family, or a loaded one whose partners changed.
bool isNewCouple(const PvoxTree& tree, const GedcomFamily& family);

// The relations pass: the new relations sequence, or null when it ends empty.
ValuePtr editRelations(WriteState& state, const MapPtr& body);
// The union with the family's formality and marriage date.
MapPtr editUnion(const WriteState& state, const MapPtr& unionBlock, const GedcomFamily& family,
                 const std::string& formality);
// A new relation block of these entries, annotated @relation/<uuid4>.
ValuePtr newRelation(WriteState& state, KeyValues entries);

// ---- Media and framing (pvox_genealogy_write_media.cpp) -----------------

// The media pass: the body with new persons and media blocks where anything changed.
MapPtr editMedia(const WriteState& state, const MapPtr& body);
// `framing` set to the rows (after `media` when new), or removed for nothing.
MapPtr withFraming(const MapPtr& person, const std::optional<std::vector<ValuePtr>>& rows);
// `key` set in place, else inserted right after `afterKey`, else appended.
MapPtr withAfter(const MapPtr& block, std::string_view afterKey, std::string_view key, ValuePtr value);
// The framing row of a picture, or null when it has nothing to say.
ValuePtr frameRow(std::string_view mediaKey, const GedcomMedia& picture, bool first);
// The hash value of a digest text "algorithm:hex", or null (also for an
// empty digest or an algorithm the text syntax cannot write). Throws
// pelvox::FormatError for a digit pair that is not hexadecimal; the media
// pass itself reads picture digests without failing.
ValuePtr hashOf(const std::optional<std::string>& digestText);
// A fraction as an integer or an exact decimal of at most six places; null
// for a fraction that is not finite.
ValuePtr decimal(double fraction);
// The media type of a picture ("image/jpeg", …, "application/octet-stream").
std::string mediaTypeOf(const GedcomMedia& picture);

}  // namespace pvox_genealogy_reader::detail
