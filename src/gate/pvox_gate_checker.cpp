// The gate's run: value accessors, rule primitives, closed sets, the root of
// the subject block and the :declared rows.
#include "gate/pvox_gate_checker.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <iterator>
#include <system_error>

#include "base/numbers.h"
#include "base/platform_sha256.h"

namespace pvox_gate {

using pelvox::UMap;
using pelvox::UValue;

// ---- Accessors -------------------------------------------------------------

std::vector<const UMap*> _rows(const UValue* v) {
  // Only the items that are blocks are kept, in list order, so a position in the result counts
  // blocks alone: for a list of one text and then one block, the block is at 0. A value that is no
  // list gives an empty result, not an error.
  std::vector<const UMap*> rows;
  if (const auto* seq = _list(v)) {
    for (const auto& item : seq->items()) {
      if (const UMap* row = _block(item.get())) rows.push_back(row);
    }
  }
  return rows;
}

// The entry itself, for callers that must tell an absent key from a present one: `_at` gives a
// null pointer for a missing key and for an entry that holds no value alike. The pointer leads
// into the block's own entries, so it is good only while the block lives unchanged.
const pelvox::MapEntry* _entry(const UMap* b, std::string_view key) {
  if (b == nullptr) return nullptr;
  const auto position = b->indexOf(key);
  return position ? &b->entries()[*position] : nullptr;
}

const UValue* _at(const UMap* b, std::string_view key) {
  const pelvox::MapEntry* entry = _entry(b, key);
  return entry != nullptr ? entry->value.get() : nullptr;
}

const UValue* _at(const UValue* b, std::string_view key) { return _at(_block(b), key); }

bool _has(const UMap* b, std::string_view key) { return b != nullptr && b->indexOf(key).has_value(); }

const std::string* _str(const UValue* v) {
  const auto* text = pelvox::as<pelvox::UText>(_bare(v));
  return text != nullptr ? &text->text() : nullptr;
}

const pelvox::Integer* _int(const UValue* v) {
  const auto* integer = pelvox::as<pelvox::UInt>(_bare(v));
  return integer != nullptr ? &integer->value() : nullptr;
}

// Cuts at the first slash only, so "person/a/b" gives "person" and "a/b", and a name without a
// slash gives nothing. Both halves are views into `name` and must not outlive its characters.
std::optional<std::pair<std::string_view, std::string_view>> _split(std::string_view name) {
  const auto slash = name.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::make_pair(name.substr(0, slash), name.substr(slash + 1));
}

// ---- Texts -----------------------------------------------------------------

Path dot(std::string_view where, std::string_view key) {
  Path path(where);
  path.append(".");
  path.append(key);
  return path;
}

// Appends a position in brackets: `index("declared", 12)` gives "declared[12]". The digits are
// written from the back of the buffer, since `% 10` yields the last digit first; 24 characters are
// enough for the 20 digits of the largest 64-bit number.
Path index(std::string_view where, std::size_t i) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* start = end;
  do {
    *--start = static_cast<char>('0' + i % 10);
    // The test comes after the division, so that 0 still writes its one digit.
    i /= 10;
  } while (i != 0);
  Path path(where);
  path.append("[");
  path.append(std::string_view(start, static_cast<std::size_t>(end - start)));
  path.append("]");
  return path;
}

// ---- Closed sets -----------------------------------------------------------

bool ClosedSet::contains(std::string_view symbol) const {
  // A plain scan from front to back, as the sets are short. `Checker::inSet` remembers the members
  // it has found, so that a symbol met again through the same text object usually skips this scan.
  return std::find(members.begin(), members.end(), symbol) != members.end();
}

namespace {
// clang-format off
constexpr std::string_view kStatuses[] = {"draft", "provisional", "stable"};
constexpr std::string_view kClippingIncludes[] = {"siblings", "spouses"};
constexpr std::string_view kMediaKinds[] = {
    "photo", "document", "certificate", "manuscript", "newspaper", "magazine", "book", "tombstone", "map", "card",
    "film", "fiche", "electronic", "audio", "video", "other"};
constexpr std::string_view kSensitivityValues[] = {
    "public", "living", "restricted-by-law", "culturally-restricted", "informant-restricted"};
constexpr std::string_view kConfidenceValues[] = {"proved", "probable", "possible", "speculative", "disproved"};
constexpr std::string_view kAssertionStates[] = {"current", "superseded", "retracted"};
constexpr std::string_view kConflictHandlings[] = {"outweighed", "explained", "both-may-be-true", "unresolved"};
constexpr std::string_view kEvidenceBearings[] = {"supports", "contradicts", "absent"};
constexpr std::string_view kEvidenceOriginalities[] = {"original", "derivative", "authored"};
constexpr std::string_view kEvidenceInformants[] = {"primary", "secondary", "undetermined"};
constexpr std::string_view kEvidenceDirectnesses[] = {"direct", "indirect", "negative"};
constexpr std::string_view kCalendars[] = {
    "gregorian", "julian", "hebrew", "islamic", "french-republican", "chinese", "regnal", "unknown"};
constexpr std::string_view kDateForms[] = {"on", "in", "before", "after", "between", "about"};
constexpr std::string_view kNamePartTypes[] = {
    "given", "family", "patronymic", "matronymic", "nasab", "kunya", "nisba", "laqab", "particle", "generational",
    "married", "religious", "regnal", "nickname", "suffix", "prefix", "unknown-given", "unknown-family"};
constexpr std::string_view kNameUses[] = {
    "legal", "as-recorded", "called-by", "assumed", "transliteration", "standardised"};
constexpr std::string_view kAttributeTypes[] = {
    "occupation", "residence", "religion", "nationality", "legal-status", "title", "education", "literacy",
    "military", "property", "health", "description", "caste-or-community"};
constexpr std::string_view kSameAsClaims[] = {"same-as", "possibly-same-as", "not-same-as"};
constexpr std::string_view kEventTypes[] = {
    "birth", "baptism", "coming-of-age", "betrothal", "marriage", "separation", "death", "burial", "probate",
    "will-made", "census-enumeration", "migration", "naturalisation", "military-service", "occupation-recorded",
    "residence-recorded", "apprenticeship", "ordination", "adoption", "guardianship", "manumission", "sale",
    "land-transaction", "court-appearance", "institution-entry", "institution-exit", "other"};
constexpr std::string_view kSeparationManners[] = {
    "divorce", "annulment", "dissolution", "judicial-separation", "separation-recorded", "undetermined"};
constexpr std::string_view kEventRoles[] = {
    "subject", "spouse", "parent", "mother", "father", "child", "sibling", "officiant", "witness", "informant",
    "godparent", "midwife", "enumerator", "head-of-household", "household-member", "enslaver", "enslaved",
    "employer", "employee", "executor", "legatee", "attorney", "deponent", "accused", "mentioned"};
constexpr std::string_view kRelationTypes[] = {
    "parent-of", "spouse-of", "sibling-of", "guardian-of", "godparent-of", "milk-kin-of", "enslaver-of",
    "master-of", "employer-of", "household-with", "associate-of"};
constexpr std::string_view kParentageBases[] = {
    "gestational", "genetic", "presumed-birth", "legal", "adoptive", "step", "foster", "donor", "reputed",
    "unspecified"};
constexpr std::string_view kUnionFormalities[] = {
    "civil", "religious", "customary", "common-law", "cohabiting", "concubinage", "irregular", "undetermined"};
constexpr std::string_view kSourceKinds[] = {
    "archive-series", "register", "book", "periodical", "newspaper", "database", "website", "film",
    "manuscript-collection", "monument", "personal-papers", "interview", "compiled-work"};
constexpr std::string_view kRecordKinds[] = {
    "civil-registration", "parish-register", "census", "will-or-probate", "land-or-deed", "court", "military",
    "migration", "institutional", "monument", "newspaper", "directory-or-list", "family-record", "oral", "genetic",
    "compiled", "index"};
constexpr std::string_view kPlaceTypes[] = {
    "dwelling", "settlement", "parish", "district", "county", "country", "region", "institution", "cemetery",
    "vessel", "at-sea", "body-of-water", "unlocated"};
constexpr std::string_view kContainmentPurposes[] = {
    "civil", "ecclesiastical", "registration", "judicial", "military", "postal", "modern", "geographic"};
constexpr std::string_view kGroupTypes[] = {
    "household", "vessel-company", "institution-roll", "congregation", "enumeration", "descent-group",
    "migrating-party", "holding"};
constexpr std::string_view kDnaTestTypes[] = {"autosomal", "y-str", "y-snp", "mitochondrial", "x"};
constexpr std::string_view kSearchMethods[] = {
    "page-by-page", "every-name-index", "name-index", "partial-index", "enquiry-to-holder"};
constexpr std::string_view kSearchResults[] = {"nothing", "candidates", "found"};
constexpr std::string_view kQuestionStates[] = {"open", "answered", "abandoned"};
// clang-format on
}  // namespace

namespace sets {
// The first text of each set is more than a label: messages quote it, and `Checker::sym` puts it
// before the slash when it looks a symbol up among the declared ones. For a set that documents may
// extend it must therefore match its spelling in `kExtendableSets` letter for letter. `constinit`
// has the sets ready before any code runs, so no order of static initialisation matters.
constinit const ClosedSet statuses{"statuses", kStatuses};
constinit const ClosedSet clippingIncludes{"clipping-includes", kClippingIncludes};
constinit const ClosedSet mediaKinds{"media-kinds", kMediaKinds};
constinit const ClosedSet sensitivityValues{"sensitivity-values", kSensitivityValues};
constinit const ClosedSet confidenceValues{"confidence-values", kConfidenceValues};
constinit const ClosedSet assertionStates{"assertion states", kAssertionStates};
constinit const ClosedSet conflictHandlings{"conflict handlings", kConflictHandlings};
constinit const ClosedSet evidenceBearings{"evidence bearings", kEvidenceBearings};
constinit const ClosedSet evidenceOriginalities{"evidence originalities", kEvidenceOriginalities};
constinit const ClosedSet evidenceInformants{"evidence informants", kEvidenceInformants};
constinit const ClosedSet evidenceDirectnesses{"evidence directnesses", kEvidenceDirectnesses};
constinit const ClosedSet calendars{"calendars", kCalendars};
constinit const ClosedSet dateForms{"date forms", kDateForms};
constinit const ClosedSet namePartTypes{"name-part-types", kNamePartTypes};
constinit const ClosedSet nameUses{"name-uses", kNameUses};
constinit const ClosedSet attributeTypes{"attribute-types", kAttributeTypes};
constinit const ClosedSet sameAsClaims{"same-as claims", kSameAsClaims};
constinit const ClosedSet eventTypes{"event-types", kEventTypes};
constinit const ClosedSet separationManners{"separation-manners", kSeparationManners};
constinit const ClosedSet eventRoles{"event-roles", kEventRoles};
constinit const ClosedSet relationTypes{"relation-types", kRelationTypes};
constinit const ClosedSet parentageBases{"parentage-bases", kParentageBases};
constinit const ClosedSet unionFormalities{"union formalities", kUnionFormalities};
constinit const ClosedSet sourceKinds{"source-kinds", kSourceKinds};
constinit const ClosedSet recordKinds{"record-kinds", kRecordKinds};
constinit const ClosedSet placeTypes{"place-types", kPlaceTypes};
constinit const ClosedSet containmentPurposes{"containment-purposes", kContainmentPurposes};
constinit const ClosedSet groupTypes{"group-types", kGroupTypes};
constinit const ClosedSet dnaTestTypes{"dna test types", kDnaTestTypes};
constinit const ClosedSet searchMethods{"search methods", kSearchMethods};
constinit const ClosedSet searchResults{"search results", kSearchResults};
constinit const ClosedSet questionStates{"question states", kQuestionStates};
}  // namespace sets

namespace {
// The sets a `:declared` row may name in `:extends`, spelled as in the `ClosedSet` objects above.
// A set left out here, such as "confidence-values", makes such a row an error.
constexpr std::string_view kExtendableSets[] = {
    "event-types",  "event-roles",          "relation-types", "parentage-bases",   "attribute-types",
    "record-kinds", "place-types",          "group-types",    "name-part-types",   "name-uses",
    "calendars",    "containment-purposes", "source-kinds",   "clipping-includes", "media-kinds"};
}  // namespace

bool isExtendableSet(std::string_view name) {
  return std::find(std::begin(kExtendableSets), std::end(kExtendableSets), name) != std::end(kExtendableSets);
}

// ---- Ordered containers ----------------------------------------------------

bool InsertionSet::holds(const Slot& slot, std::string_view text, std::size_t hash) const {
  // Comparing the hashes first turns away nearly every other text without reading its characters.
  // The slot must be a filled one: the lookup of a long text takes `position - 1`, which has no
  // meaning for an empty slot.
  if (slot.hash != hash) return false;
  // Short texts are kept in the slot itself, so they are compared without a step into `items_`.
  // The slot of a long text has `kLong` for its size, which must stay a value that no short text
  // can have.
  if (text.size() <= kInline) return slot.size == text.size() && std::memcmp(slot.text, text.data(), text.size()) == 0;
  if (slot.size != kLong) return false;
  const std::string_view item = items_[slot.position - 1];
  return item.data() == text.data() || item == text;
}

// Gives the slot that holds the text or, if none does, the empty slot where it belongs; the caller
// tells the two apart by `position`. The search goes on slot by slot from the hash and wraps at
// the end. It ends because `insert` keeps at least half the slots empty, and the mask works only
// for a table whose size is a power of two.
std::size_t InsertionSet::find(std::string_view text, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (true) {
    const Slot& slot = slots_[i];
    if (slot.position == 0 || holds(slot, text, hash)) return i;
    i = (i + 1) & mask;
  }
}

void InsertionSet::grow() { rehash(slots_.empty() ? 64 : slots_.size() * 2); }

// Builds the table anew with `size` slots, a power of two. The hash kept in each slot gives its
// new place, so no text is read again, and no texts are compared, since those already in the set
// are distinct. `items_` is left alone, so positions handed out earlier stay valid.
void InsertionSet::rehash(std::size_t size) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(size, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.position == 0) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].position != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

// Makes room for `n` texts without a later rehash. The table is to be at most half full, so 100
// texts need 200 slots and get the next power of two, 256. A table that is already as large is
// kept, never shrunk.
void InsertionSet::reserve(std::size_t n) {
  std::size_t size = 64;
  while (size < 2 * n) size *= 2;
  if (size > slots_.size()) rehash(size);
}

// True when the text is new. A new text gets the position that was the size before the call, while
// a known one gets a smaller position, so one comparison tells them apart.
bool InsertionSet::add(std::string_view text, std::size_t hash) {
  const std::size_t before = items_.size();
  return insert(text, hash) == before;
}

// Gives the position of the text in order of first insertion, adding it if it is new. `hash` must
// be what `hashOf` gives for the text, since `contains` looks it up by that.
std::size_t InsertionSet::insert(std::string_view text, std::size_t hash) {
  // Growing must come before the search, as it moves the slots and would leave the reference below
  // dangling. With 64 slots the 32nd text still fits, (31 + 1) * 2 being 64, and the 33rd doubles
  // the table to 128.
  if ((items_.size() + 1) * 2 > slots_.size()) grow();
  Slot& slot = slots_[find(text, hash)];
  if (slot.position != 0) return slot.position - 1;
  items_.push_back(text);
  slot.hash = hash;
  // Positions are stored one higher than they are, so that 0 can mark an empty slot.
  slot.position = items_.size();
  if (text.size() <= kInline) {
    std::memcpy(slot.text, text.data(), text.size());
    slot.size = static_cast<unsigned char>(text.size());
  } else {
    slot.size = kLong;
  }
  return items_.size() - 1;
}

bool InsertionSet::contains(std::string_view text) const {
  // Before the first insertion there are no slots, and `find` would compute its mask from a size
  // of zero and read past the end.
  if (slots_.empty()) return false;
  return slots_[find(text, hashOf(text))].position != 0;
}

// A missing collection is left out here, so readers of `collections_` need no test for null, among
// them the sum of sizes in `Checker::run`. Names of its kind then count as undefined.
void DefinedEntities::add(std::string_view kind, const pelvox::UMap* collection) {
  if (collection != nullptr) collections_.emplace_back(kind, collection);
}

// Looks up a name such as "person/p1": the part before the slash picks the collection, the rest
// must be one of its keys. The first collection of that kind decides, so a kind should be added
// once. A name without a slash is not defined.
bool DefinedEntities::contains(std::string_view name) const {
  const auto parts = _split(name);
  if (!parts) return false;
  for (const auto& [kind, collection] : collections_) {
    if (kind == parts->first) return collection->indexOf(parts->second).has_value();
  }
  return false;
}

// ---- Primitives ------------------------------------------------------------

namespace {

// A quick hash of a tally's key: its size and its first and last eight bytes,
// which tell apart the keys one run counts ("confidence:possible" and
// "confidence:probable" differ in their last bytes).
std::uint64_t countKeyHash(std::string_view key) {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  // From 8 to 15 bytes the two halves overlap, which does no harm. A shorter key goes into `head`
  // alone, padded with zeros. Keys that still end up with the same hash are told apart by `tally`,
  // which compares the texts.
  if (key.size() >= 8) {
    std::memcpy(&head, key.data(), 8);
    std::memcpy(&tail, key.data() + key.size() - 8, 8);
  } else if (!key.empty()) {
    std::memcpy(&head, key.data(), key.size());
  }
  std::uint64_t h = (head * 0x9E3779B97F4A7C15ULL) ^ ((tail + key.size()) * 0xC2B2AE3D27D4EB4FULL);
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 32);
}

}  // namespace

// Adds to the tally and gives the new total. A key not counted before starts at zero and takes its
// place at the end of `counts`, even when `by` is zero; `absorb` relies on this to keep the order
// of the keys.
std::int64_t Checker::count(std::string_view key, std::int64_t by) {
  auto& total = counts[tally(key)].second;
  total += by;
  return total;
}

void Checker::setCount(std::string_view key, std::int64_t value) { counts[tally(key)].second = value; }

// Gives the key's position in `counts`, adding it with a zero if it is new. A small table of fixed
// size answers for most keys, and `countIndex_` knows every key. A position is given and not a
// reference, because `counts` may move its elements as it grows.
std::size_t Checker::tally(std::string_view key) {
  const std::uint64_t hash = countKeyHash(key);
  const std::size_t mask = kCountSlots - 1;
  std::size_t i = hash & mask;
  while (countSlots_[i].position != 0) {
    const CountSlot& slot = countSlots_[i];
    // A short key is compared with the copy in the slot. A longer one is not held there in full,
    // so it is compared with the key in `counts`.
    if (slot.hash == hash &&
        (slot.key.size <= ShortText::kMax ? slot.key.is(key) : counts[slot.position - 1].first == key)) {
      return slot.position - 1;
    }
    i = (i + 1) & mask;
  }
  // A miss in the slots does not prove the key new: once the table is half full, later keys are
  // known to the index alone.
  auto found = countIndex_.find(key);
  if (found == countIndex_.end()) {
    found = countIndex_.emplace(std::string(key), counts.size()).first;
    counts.emplace_back(std::string(key), 0);
  }
  // The table never grows; filling no more than half of it guarantees the probing loop above an
  // empty slot to stop at. `i` is still the empty slot where that loop ended, so the key can go
  // there directly.
  if ((countSlotsUsed_ + 1) * 2 <= kCountSlots) {
    countSlots_[i] = {hash, found->second + 1, ShortText::of(key)};
    ++countSlotsUsed_;
  }
  return found->second;
}


// Reports each undefined key in the order of the document. It suits blocks that are looked at
// once; `fields` does the same check and also hands back the entries it found.
void Checker::keys(const Block& block, Keys allowed, std::string_view where) {
  for (const auto& entry : block.entries()) {
    const std::string& key = entry.key.text();
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      err(cat(where, ": key :", key, " is not defined by this vocabulary"));
    }
  }
}

namespace {

// The first of the two memo slots for a pair of addresses: a multiplicative
// hash, so that the few pairs a run meets over and over rarely share slots.
std::size_t memoSlot(const void* a, const void* b, std::size_t slots) {
  const std::uint64_t bits = (reinterpret_cast<std::uintptr_t>(a) * 0x9E3779B97F4A7C15ULL) ^
                             (reinterpret_cast<std::uintptr_t>(b) * 0xC2B2AE3D27D4EB4FULL);
  // The high bits are used because multiplication mixes upwards. `slots` must be a power of two;
  // `slots - 2` then also clears the lowest bit, so with 8 slots the result is 0, 2, 4 or 6 and
  // the second slot of the pair always exists.
  return static_cast<std::size_t>(bits >> 40) & (slots - 2);
}

}  // namespace

// Gives the position of the text among `keys`, or `keys.size()` if it is not one of them. Only
// hits are answered from memory: a remembered miss fails the test `k.position < keys.size()`, so
// an undefined key is searched for in full each time.
std::size_t Checker::keyPosition(Keys keys, const std::string& text) {
  // Two slots per pair of addresses, the one found last first: two pairs
  // that meet in one slot take turns in it without pushing each other out.
  KeyPosition* known = &keyPositions_[memoSlot(&text, keys.data(), kKeyPositions)];
  // The remembered position is only a first guess, tested against the text:
  // a checker may outlive a document whose key text objects it remembers.
  for (std::size_t way = 0; way < 2; ++way) {
    const KeyPosition& k = known[way];
    // Both addresses must match and the text must be equal as well, since the address of a freed
    // text may by now belong to another key.
    if (k.text == &text && k.keys == keys.data() && k.position < keys.size() &&
        (k.key.size <= ShortText::kMax ? k.key.is(text) : keys[k.position] == text)) {
      return k.position;
    }
  }
  std::size_t i = 0;
  while (i < keys.size() && keys[i] != text) ++i;
  known[1] = known[0];
  known[0] = {&text, keys.data(), i, i < keys.size() ? ShortText::of(keys[i]) : ShortText()};
  return i;
}

// Remembers members only, never a failed lookup, so a symbol outside the set is scanned for at
// each call. The stored copy of the symbol is compared too, because its address alone may have
// been taken over by a different text.
bool Checker::inSet(const ClosedSet& set, const std::string& symbol) {
  KnownMember* known = &knownMembers_[memoSlot(&symbol, &set, kKnownMembers)];
  for (std::size_t way = 0; way < 2; ++way) {
    if (known[way].text == &symbol && known[way].set == &set && known[way].symbol.is(symbol)) return true;
  }
  if (!set.contains(symbol)) return false;
  // Only short members are remembered: a longer one is tested in full each time.
  if (symbol.size() <= ShortText::kMax) {
    known[1] = known[0];
    known[0] = {&symbol, &set, ShortText::of(symbol)};
  }
  return true;
}

// Sorts the entries of a block by the position of their key in `allowed`, in one pass, so that
// rules can ask for a field by number. Those numbers follow the order of the `allowed` array:
// reordering it means changing the numbers and the masks given to `require` with it.
Fields Checker::fields(const Block& block, Keys allowed, std::string_view where) {
  Fields fields;
  fields.keys_ = allowed;
  for (const auto& entry : block.entries()) {
    const std::string& key = entry.key.text();
    const std::size_t i = keyPosition(allowed, key);
    if (i == allowed.size()) {
      err(cat(where, ": key :", key, " is not defined by this vocabulary"));
    } else if (fields.found_[i] == nullptr) {
      fields.found_[i] = &entry;
    }
  }
  return fields;
}

// Bit i of `required` stands for the key at position i of the fields, so 5, binary 101, asks for
// the keys at 0 and 2. Only the first 32 keys can be asked for in this way. The loop stops once no
// bits are left.
void Checker::require(const Fields& fields, std::string_view where, std::uint32_t required) {
  for (std::size_t i = 0; required != 0; ++i, required >>= 1) {
    if ((required & 1) != 0 && !fields.has(i)) err(cat(where, ": :", fields.keys()[i], " is required"));
  }
}

// Asks only that the key is there; what its value holds is left to the rules for that key.
void Checker::require(const Block& block, std::string_view where, Keys required) {
  for (const auto& key : required) {
    if (!_has(&block, key)) err(cat(where, ": :", key, " is required"));
  }
}

// Admits a member of the set or a symbol that a `:declared` row adds to it, so `declaredRows` must
// have run before any set that can be extended is checked. The result is empty only if the value
// is no symbol or an empty one: an unknown symbol is reported and still given back, so that the
// caller can go on with it.
std::string_view Checker::sym(const Value* value, const ClosedSet& set, std::string_view where) {
  const std::string* name = _symName(value);
  if (name == nullptr) {
    err(cat(where, ": expected a symbol from ", set.name));
    return {};
  }
  if (inSet(set, *name)) return *name;
  // This is the same text that `declaredRows` inserts: a row extending "event-types" with the
  // value `knighting` is found as "event-types/knighting". Testing the set first spares building
  // it for ordinary members.
  if (declared.count(cat(set.name, "/", *name)) != 0) return *name;
  err(cat(where, ": :", *name, " is in neither ", set.name, " nor :declared"));
  return *name;
}

std::string_view Checker::sym(const Value* value, const ClosedSet& set, std::string_view where,
                              std::string_view key) {
  // The common case, a member of the set, needs no location.
  if (const std::string* name = _symName(value); name != nullptr && inSet(set, *name)) return *name;
  // The full check repeats the lookup, but only for declared symbols and for errors, and only then
  // is the location text built.
  return sym(value, set, dot(where, key));
}

// Reports nothing itself: a value that is no reference gives an empty name, and the caller decides
// whether that is an error. The name is noted as referenced unless `run` has switched recording
// off while another checker gathers the names.
std::string_view Checker::ref(const Value* value, std::string_view /*where*/) {
  const auto name = _refName(value);
  if (!name || name->empty()) return {};
  if (recordReferences_) referenced.add(*name);
  return *name;
}

std::string_view Checker::refTo(const Value* value, std::string_view kind, std::string_view where,
                                std::string_view key) {
  const std::string_view name = ref(value, where);
  // The location is "<where>" alone when no key is given, else "<where>.<key>".
  const std::string_view dotted = key.empty() ? std::string_view() : std::string_view(".");
  if (name.empty()) {
    err(cat(where, dotted, key, ": expected a reference to a ", kind, ", not an inline value"));
    return {};
  }
  // A reference of the wrong kind is reported, yet its name is still returned, unlike that of an
  // inline value. A name without a slash has no kind to compare and passes; whether the entity
  // exists is not asked here.
  if (const auto parts = _split(name); parts && parts->first != kind) {
    err(cat(where, dotted, key, ": expected a reference to a ", kind, ", got @", name));
  }
  return name;
}

// Two memories save hashing: one by the address of the value, one by its content, so that equal
// bytes in two places are hashed once. The result is a null pointer if hashing fails; that is not
// remembered, so the next call tries again.
const std::string* Checker::sha256Of(const pelvox::UBytes& bytes) {
  if (const auto known = sha256ByValue_.find(&bytes); known != sha256ByValue_.end()) return known->second;
  const std::string_view content = bytes.bytes();
  auto found = sha256ByContent_.find(content);
  if (found == sha256ByContent_.end()) {
    std::string digest;
    try {
      digest = base::sha256(content);
    } catch (...) {
      return nullptr;  // the platform hash failed
    }
    found = sha256ByContent_.emplace(content, std::move(digest)).first;
  }
  // A pointer to the digest inside `sha256ByContent_` is kept here and given to callers, so that
  // map must leave its elements in place as it grows.
  sha256ByValue_.emplace(&bytes, &found->second);
  return &found->second;
}

// ---- The run ---------------------------------------------------------------

namespace {

constexpr std::string_view kRootKeys[] = {"conforms",    "title",     "status",    "at",        "researcher",
                                          "scope",       "sources",   "records",   "places",    "personas",
                                          "persons",     "events",    "relations", "groups",    "dna-tests",
                                          "dna-matches", "arguments", "searches",  "questions", "naming-practices",
                                          "declared",    "coverage",  "rights",    "doc",       "follows",
                                          "clipping",    "media"};
constexpr std::string_view kRequiredRootKeys[] = {"conforms", "title",   "status",  "at",      "researcher",
                                                  "scope",    "sources", "persons", "coverage"};

// The twelve keyed collections of the root and the kind of entity each holds.
constexpr std::pair<std::string_view, std::string_view> kKeyedCollections[] = {
    {"sources", "source"},     {"records", "record"},     {"places", "place"},          {"personas", "persona"},
    {"persons", "person"},     {"events", "event"},       {"groups", "group"},          {"searches", "search"},
    {"arguments", "argument"}, {"dna-tests", "dna-test"}, {"dna-matches", "dna-match"}, {"media", "media"}};

constexpr std::string_view kDnaTestKeys[] = {"tester",     "type",     "provider",   "on",  "consent",
                                             "haplogroup", "coverage", "identifier", "note"};
constexpr std::string_view kDnaMatchKeys[] = {
    "between", "shared-total", "largest-segment", "segment-count", "genetic-distance", "as-of", "by", "note"};

// Without the leading @, as `_refName` gives names; only the messages write it.
constexpr std::string_view kConformsTo = "vocab/genealogy/v0";

// A document whose collections hold at least this many entries in all is
// checked on three threads: below it, starting them costs more than it saves.
constexpr std::size_t kLargeDocument = 4096;

// Counts just the direct children of each root entry, which is cheap. Texts and other single
// values add nothing, and nested values are not looked into.
bool isLarge(const pelvox::UMap& subject) {
  std::size_t entries = 0;
  for (const auto& entry : subject.entries()) {
    const pelvox::UValue* value = _bare(entry.value.get());
    if (const auto* block = pelvox::as<pelvox::UMap>(value)) entries += block->size();
    if (const auto* list = pelvox::as<pelvox::USeq>(value)) entries += list->size();
  }
  return entries >= kLargeDocument;
}

// `work` on a thread of its own when `beside` holds and a thread can be
// started; otherwise run here, at once. The caller waits for the result
// before anything `work` reads goes.
template <typename Work>
std::future<void> startBeside(bool beside, Work work) {
  // When the thread cannot be started, the exception is dropped and the work runs below, so a
  // caller gets a finished future either way. An exception thrown by `work` itself reaches the
  // caller through `get()` when it ran on a thread, but straight from this call when it ran here.
  if (beside) {
    try {
      return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
    }
  }
  std::promise<void> done;
  work();
  done.set_value();
  return done.get_future();
}

// The values under a value, itself included.
std::size_t valuesUnder(const pelvox::UValue* value) {
  std::size_t count = 0;
  // A list of values still to visit, in place of recursion, so deep nesting cannot exhaust the
  // call stack. The order of visits does not matter to a count.
  std::vector<const pelvox::UValue*> open{value};
  while (!open.empty()) {
    const pelvox::UValue* at = _bare(open.back());
    open.pop_back();
    ++count;
    if (const auto* block = pelvox::as<pelvox::UMap>(at)) {
      for (const auto& entry : block->entries()) open.push_back(entry.value.get());
    } else if (const auto* list = pelvox::as<pelvox::USeq>(at)) {
      for (const auto& item : list->items()) open.push_back(item.get());
    }
  }
  return count;
}

// Where a large document's walk is split: after about half the values, in
// the order walked. The values of a block or list of the root are reckoned
// from a few of its children, taken evenly through it.
Checker::WalkCut walkCut(const pelvox::UMap& subject) {
  constexpr std::size_t kSamples = 16;
  const auto entries = subject.entries();
  // The children of each root entry, and the values reckoned per child.
  std::vector<std::pair<std::size_t, double>> sizes;
  double total = 0;
  for (const auto& entry : entries) {
    const pelvox::UValue* value = _bare(entry.value.get());
    std::size_t children = 0;
    double perChild = 0;
    const auto sample = [&](const auto& list, const auto& node) {
      children = list.size();
      if (children == 0) return;
      const std::size_t n = std::min(kSamples, children);
      std::size_t counted = 0;
      // Spreads the samples over the whole list: with 100 children and 16 samples, k = 0, 1 and 15
      // take children 0, 6 and 93. With 16 children or fewer each is counted, and the reckoning is
      // exact.
      for (std::size_t k = 0; k < n; ++k) counted += valuesUnder(node(list[k * children / n]));
      perChild = static_cast<double>(counted) / static_cast<double>(n);
    };
    if (const auto* block = pelvox::as<pelvox::UMap>(value)) {
      sample(block->entries(), [](const auto& child) { return child.value.get(); });
    } else if (const auto* list = pelvox::as<pelvox::USeq>(value)) {
      sample(list->items(), [](const auto& child) { return child.get(); });
    }
    sizes.emplace_back(children, perChild);
    total += static_cast<double>(children) * perChild;
  }
  double before = 0;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const auto [children, perChild] = sizes[e];
    const double values = static_cast<double>(children) * perChild;
    // Finds the first root entry that passes the halfway mark. With entries reckoned at 100
    // children of 5 values and 300 children of 5, the total is 2000: the first ends exactly at 500
    // and is passed, the second crosses 1000, and (1000 - 500) / 5 puts the cut at its child 100.
    // An entry without children cannot cross the mark, so `perChild` is not zero here and
    // `children - 1` does not wrap.
    if (2 * (before + values) > total) {
      const auto item = static_cast<std::size_t>((total / 2 - before) / perChild);
      return {e, std::min(item, children - 1)};
    }
    before += values;
  }
  // Reached only when no root entry has children: the cut then lies at the end, and the first part
  // is the whole walk.
  return {entries.size(), 0};
}

}  // namespace

// Runs every rule over one document. The early steps fill the tables the later ones read (defined
// entities, declared symbols, renditions, arguments with searches), and they must be complete
// before step 10, where they are copied into other checkers. Findings are joined in a fixed
// sequence, whichever thread ends first.
void Checker::run(const Block& subject) {
  // 1. Root keys.
  keys(subject, kRootKeys, "the document");
  require(subject, "the document", kRequiredRootKeys);

  // 2. Conformance.
  if (const auto* held = _entry(&subject, "conforms")) {
    // A missing `:conforms` was already reported with the required keys, so only one that is
    // present is judged.
    const auto name = _refName(held->value.get());
    if (!name || *name != kConformsTo) {
      err("conforms: expected -> @vocab/genealogy/v0, the vocabulary this block is written in");
    }
  }

  // 3. Status, before the :declared rows are read: no declaration admits a status.
  if (const auto* held = _entry(&subject, "status")) sym(held->value.get(), sets::statuses, "status");

  // 4. Defined entities.
  for (const auto& [rootKey, kind] : kKeyedCollections) defined.add(kind, _block(_at(&subject, rootKey)));

  // 5. Naming practices.
  if (const Block* practices = _block(_at(&subject, "naming-practices"))) {
    for (const auto& entry : practices->entries()) namingPractices.insert(entry.key.text());
  }

  // 6. Declared extensions.
  declaredRows(_at(&subject, "declared"));

  // 7. Renditions.
  if (const Block* mediaBlock = _block(_at(&subject, "media"))) {
    for (const auto& entry : mediaBlock->entries()) {
      if (_has(_block(entry.value.get()), "rendition-of")) renditions.insert(cat("media/", entry.key.text()));
    }
  }

  // 8. Arguments with searches.
  if (const Block* argumentBlock = _block(_at(&subject, "arguments"))) {
    for (const auto& entry : argumentBlock->entries()) {
      if (const Block* argument = _block(entry.value.get())) {
        argumentHasSearches.emplace(entry.key.text(), _has(argument, "searches"));
      }
    }
  }

  // 9. Collections. Their references are recorded by the walk of step 10,
  // which meets every one of them.
  recordReferences_ = false;
  // 10. References and row identities, in one walk over every value. The
  // walk reads nothing the collections fill, so on a large document it runs
  // beside them, in two halves cut at about half the values (`walkCut`),
  // each on a checker and a thread of its own; the relations rules run on
  // another, followed there by the two rules of step 11 that read only what
  // the relations record (parentage loops, sibling conflicts). Once both
  // halves are done, the second half's thread adds its names to the first's,
  // judges the identifiers both met, and sums the names up for the rules
  // across the document (conditional root keys, coverage). All their
  // findings are taken over below.
  const bool beside = isLarge(subject);
  // On a small document the cut is the end of the subject: the first walk covers everything and
  // the second nothing, so the same code serves both cases.
  const WalkCut cut = beside ? walkCut(subject) : WalkCut{subject.size(), 0};
  Checker walker;
  Checker laterWalker;
  walker.defined = defined;
  std::size_t entities = 0;
  for (const auto& [kind, collection] : defined.collections()) entities += collection->size();
  std::future<void> walkedFirst = startBeside(beside, [&] {
    // Most reference names of a large document name entities of the keyed
    // collections: room for as many names as they hold, at once.
    if (beside) walker.referenced.reserve(entities);
    walker.walkEntries(subject, {}, cut);
  });
  // The locals are declared in an order that matters when something throws: a future from
  // `std::async` waits for its thread when destroyed, and destruction runs backwards. So this one
  // is finished before `walkedFirst` and the two walkers, which its thread uses, go away.
  std::future<void> walked = startBeside(beside, [&] {
    if (beside) laterWalker.referenced.reserve(entities / 2);
    laterWalker.walkEntries(subject, cut, {subject.size(), 0});
    // Until the first half is done its thread still writes to `walker`, so nothing may be merged
    // into it earlier. If that half already ran in place, the wait returns at once.
    walkedFirst.wait();
    walker.takeWalk(std::move(laterWalker));
    walker.judgeIdentifiers();
    walker.summary_ = walker.summariseReferences();
  });
  const auto* relationsHeld = _entry(&subject, "relations");
  // Taken only after steps 4 to 8, since it works on copies of their tables. It shares no tallies
  // or findings with this checker, so the two can run at once without locks.
  Checker side = branch();
  std::future<void> sided = startBeside(beside, [&] {
    if (relationsHeld != nullptr) side.relations(relationsHeld->value.get());
    side.parentageLoops();
    side.siblingConflicts();
  });
  if (const auto* held = _entry(&subject, "sources")) sources(held->value.get());
  if (const auto* held = _entry(&subject, "records")) records(held->value.get());
  if (const auto* held = _entry(&subject, "places")) places(held->value.get());
  if (const auto* held = _entry(&subject, "personas")) personas(held->value.get());
  if (const auto* held = _entry(&subject, "persons")) persons(held->value.get());
  if (const auto* held = _entry(&subject, "events")) events(held->value.get());
  // The relations come here in the order of the rules.
  const std::size_t mark = counts.size();
  if (const auto* held = _entry(&subject, "groups")) groups(held->value.get());
  if (const auto* held = _entry(&subject, "dna-tests")) dna(held->value.get(), kDnaTestKeys, "dna-test");
  if (const auto* held = _entry(&subject, "dna-matches")) dna(held->value.get(), kDnaMatchKeys, "dna-match");
  if (const auto* held = _entry(&subject, "arguments")) arguments(held->value.get());
  if (const auto* held = _entry(&subject, "searches")) {
    if (const Block* searchBlock = _block(held->value.get())) {
      for (const auto& entry : searchBlock->entries()) searched(entry.value.get(), dot("searches", entry.key.text()));
    } else {
      err("searches: expected a keyed block, so that an evidence entry can reference one");
    }
  }
  if (const auto* held = _entry(&subject, "questions")) questions(held->value.get());
  if (const auto* held = _entry(&subject, "media")) media(held->value.get());
  sided.get();
  // The second half's thread waits for the first: it is asked first.
  walked.get();
  // `get()` empties the future, and the second half's thread may still call `wait()` on it until
  // `walked.get()` has returned.
  walkedFirst.get();
  absorb(std::move(side), mark);
  // Replaces the names here rather than adding to them: recording was off while the collections
  // were checked, so the walk has the full list.
  referenced = std::move(walker.referenced);
  summary_ = std::move(walker.summary_);
  violations.insert(violations.end(), std::make_move_iterator(walker.violations.begin()),
                    std::make_move_iterator(walker.violations.end()));
  recordReferences_ = true;

  // 11. Cross-document rules (the parentage loops and sibling conflicts were
  // found with the relations, above).
  conditionalRootKeys(subject);
  coverage(subject);
  clipping(subject);
  // A rule run on its own after this sums up the names it then has.
  summary_ = ReferenceSummary{};
}

// A checker for part of the rules, with this one's tables but with no findings, tallies or
// parentage records of its own yet. Starting these empty lets `absorb` add everything the branch
// holds without counting anything twice. A table that its rules read must be copied here.
Checker Checker::branch() const {
  Checker side;
  side.defined = defined;
  side.declared = declared;
  side.namingPractices = namingPractices;
  side.renditions = renditions;
  side.argumentHasSearches = argumentHasSearches;
  side.recordReferences_ = recordReferences_;
  return side;
}

// Takes over what a branch found. Its work must be finished, and `mark` must be the size of
// `counts` at the point where the branch's rules belong in the order.
void Checker::absorb(Checker&& side, std::size_t mark) {
  violations.insert(violations.end(), std::make_move_iterator(side.violations.begin()),
                    std::make_move_iterator(side.violations.end()));
  // The tallies in the order their keys were first counted had the side's
  // rules run when `mark` keys were counted here: the keys before the mark,
  // the side's new keys, then this checker's later keys.
  if (!side.counts.empty()) {
    // With keys a, b, c here, a mark of 2 and b, d in the branch, c is set aside, b is added to
    // the b already here, d goes to the end and c follows: a, b, d, c. The later tallies must be
    // moved out before the resize drops them.
    std::vector<std::pair<std::string, std::int64_t>> later(std::make_move_iterator(counts.begin() + mark),
                                                            std::make_move_iterator(counts.end()));
    counts.resize(mark);
    // The index and the slots hold positions in `counts`, which are about to change for the keys
    // after the mark, so both are emptied and built up again. The loop below restores the index;
    // the slots fill as keys are counted.
    countIndex_.clear();
    countSlots_.assign(kCountSlots, CountSlot{});
    countSlotsUsed_ = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) countIndex_.emplace(counts[i].first, i);
    for (const auto& [key, total] : side.counts) count(key, total);
    for (const auto& [key, total] : later) count(key, total);
  }
  // Only the relations rules record parentage and sibling pairs.
  if (parentRecords.empty() && siblingPairs.empty()) {
    parentageNames = std::move(side.parentageNames);
    parentRecords = std::move(side.parentRecords);
    siblingPairs = std::move(side.siblingPairs);
  } else {
    // The records name child and parent by their position in the branch's own list of names. Those
    // numbers mean nothing here, so each is turned back into its name and inserted into this
    // checker's list, which gives the position of a known name or adds a new one.
    const auto& names = side.parentageNames.items();
    for (const ParentRecord& record : side.parentRecords) {
      parentRecords.push_back({static_cast<std::uint32_t>(parentageNames.insert(names[record.child])),
                               static_cast<std::uint32_t>(parentageNames.insert(names[record.parent])), record.basis});
    }
    siblingPairs.insert(siblingPairs.end(), side.siblingPairs.begin(), side.siblingPairs.end());
  }
}

// Fills `declared` with texts of the form "set/symbol", which `sym` looks up. A row without a
// usable `:extends` or `:value` is reported and skipped, as there is nothing to build that text
// from; here `:extends` is a text and `:value` a symbol.
void Checker::declaredRows(const Value* value) {
  const auto rows = _rows(value);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Block& row = *rows[i];
    const Path where = index("declared", i);
    const std::string* extends = _str(_at(&row, "extends"));
    const std::string* symbol = _symName(_at(&row, "value"));
    if (extends == nullptr || extends->empty() || symbol == nullptr || symbol->empty()) {
      err(cat(where, ": :extends and :value are required"));
      continue;
    }
    if (!isExtendableSet(*extends)) {
      err(cat(where, ": :extends names \"", *extends, "\", which is not a closed set of this vocabulary"));
    }
    if (!_has(&row, "nearest")) err(cat(where, ": :nearest is required — an extension no other consumer can act on"));
    if (!_has(&row, "means")) err(cat(where, ": :means is required"));
    // A row with one of the other errors is still entered, so its symbol is not reported again at
    // each use. Two equal rows make one entry in the set but count as two declarations.
    declared.insert(cat(*extends, "/", *symbol));
    count("declarations");
  }
}

}  // namespace pvox_gate
