#pragma once
// Internal to the gate (included only by its own files and their tests): the state of
// one gate run, the rule primitives, the value accessors and the closed sets.
//
// Every rule is a member of `Checker`. The run and the primitives live in
// pvox_gate_checker.cpp; each group of rules has a file of its own:
//   pvox_gate_shared.cpp    assertion, evidence, date, sensitivity
//   pvox_gate_media.cpp     media, mediaRefs, framing, crop, _fraction
//   pvox_gate_persons.cpp   persons, name, attribute, sameAs
//   pvox_gate_events.cpp    events, relations
//   pvox_gate_sources.cpp   sources, records, places, personas
//   pvox_gate_research.cpp  groups, dna, arguments, searched, questions
//   pvox_gate_document.cpp  walkDocument and the cross-document rules
//
// Accessors accept null and values of any kind; they look through annotations
// and give nothing (null, an empty view) for a value of another kind. Rules
// never recurse on the document's own nesting: they follow the vocabulary's
// fixed shape, so the depth of a run does not depend on the input. A rule that
// walks arbitrary nesting (walkDocument) must keep its own stack.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pelvox/model.h"

namespace pvox_gate {

// ---- Value accessors -------------------------------------------------------

// The value with every annotation wrapper removed (null stays null).
inline const pelvox::UValue* _bare(const pelvox::UValue* v) {
  while (const auto* annotated = pelvox::as<pelvox::UAnnotated>(v)) v = annotated->value().get();
  return v;
}
// The value stripped, when it is a block / a list.
inline const pelvox::UMap* _block(const pelvox::UValue* v) { return pelvox::as<pelvox::UMap>(_bare(v)); }
inline const pelvox::USeq* _list(const pelvox::UValue* v) { return pelvox::as<pelvox::USeq>(_bare(v)); }
// The items of `_list(v)` that are blocks once stripped, in order.
std::vector<const pelvox::UMap*> _rows(const pelvox::UValue* v);
// Runs `rule(row, i)` on each item of `_list(v)` that is a block once
// stripped, in order, `i` counting those rows only; gives their number. The
// same rows as `_rows`, without a list of them.
template <typename Rule>
std::size_t eachRow(const pelvox::UValue* v, Rule&& rule);
// The first entry with this key, or null: one lookup where a rule asks whether
// the key is present and then reads its value.
const pelvox::MapEntry* _entry(const pelvox::UMap* b, std::string_view key);
// The value of the first entry with this key (null when absent).
const pelvox::UValue* _at(const pelvox::UMap* b, std::string_view key);
const pelvox::UValue* _at(const pelvox::UValue* b, std::string_view key);
bool _has(const pelvox::UMap* b, std::string_view key);
// The text / symbol name / integer of the value stripped, or null.
const std::string* _str(const pelvox::UValue* v);
inline const std::string* _symName(const pelvox::UValue* v) {
  const auto* symbol = pelvox::as<pelvox::USymbol>(_bare(v));
  return symbol != nullptr ? &symbol->name() : nullptr;
}
const pelvox::Integer* _int(const pelvox::UValue* v);
// The name of a reference with one leading "@" removed, or nothing.
inline std::optional<std::string_view> _refName(const pelvox::UValue* v) {
  const auto* reference = pelvox::as<pelvox::UReference>(_bare(v));
  if (reference == nullptr) return std::nullopt;
  std::string_view name = reference->name();
  if (!name.empty() && name.front() == '@') name.remove_prefix(1);
  return name;
}
// (kind, key) around the first "/", or nothing when the name holds none.
std::optional<std::pair<std::string_view, std::string_view>> _split(std::string_view name);
// The number of a crop edge (an integer or a decimal), or nothing.
std::optional<double> _fraction(const pelvox::UValue* value);

template <typename Rule>
std::size_t eachRow(const pelvox::UValue* v, Rule&& rule) {
  std::size_t n = 0;
  if (const auto* seq = _list(v)) {
    for (const auto& item : seq->items()) {
      if (const pelvox::UMap* row = _block(item.get())) rule(*row, n++);
    }
  }
  return n;
}

// ---- Texts -----------------------------------------------------------------

// Concatenates texts (string, string_view or literal) into one string.
template <typename... Parts>
std::string cat(const Parts&... parts) {
  const std::string_view views[] = {std::string_view(parts)...};
  std::size_t size = 0;
  for (const auto& v : views) size += v.size();
  std::string out;
  out.reserve(size);
  for (const auto& v : views) out.append(v);
  return out;
}
// A location in the document ("persons.i1.names[0]"), built for every rule
// that runs and needed only when one fails: kept in place while short, so
// that building one costs no allocation.
class Path {
 public:
  Path() = default;
  explicit Path(std::string_view text) { append(text); }
  Path(const Path& other) { append(other.view()); }
  Path& operator=(const Path& other) {
    if (this != &other) {
      size_ = 0;
      onHeap_ = false;
      heap_.clear();
      append(other.view());
    }
    return *this;
  }

  void append(std::string_view text) {
    if (!onHeap_ && size_ + text.size() <= kInline) {
      if (!text.empty()) std::memcpy(inline_ + size_, text.data(), text.size());
      size_ += text.size();
      return;
    }
    if (!onHeap_) {
      heap_.assign(inline_, size_);
      onHeap_ = true;
    }
    heap_.append(text);
  }
  std::string_view view() const { return onHeap_ ? std::string_view(heap_) : std::string_view(inline_, size_); }
  operator std::string_view() const { return view(); }  // NOLINT: a location reads as its text
  std::string str() const { return std::string(view()); }
  bool operator==(std::string_view text) const { return view() == text; }

 private:
  static constexpr std::size_t kInline = 112;
  char inline_[kInline];
  std::size_t size_ = 0;
  bool onHeap_ = false;
  std::string heap_;
};

// "<first><second>" in place (a tally's key, say).
inline Path joined(std::string_view first, std::string_view second) {
  Path path(first);
  path.append(second);
  return path;
}

// "<where>.<key>" and "<where>[<i>]".
Path dot(std::string_view where, std::string_view key);
Path index(std::string_view where, std::size_t i);

// The violation sentences in UTF-16 code unit order (the order of a result).
// From kManySentences on, the ASCII sentences are sorted by their bytes on
// their own and merged with the rest.
inline constexpr std::size_t kManySentences = 4096;
std::vector<std::string> sortedByUtf16(std::vector<std::string> sentences);

// A text of up to 16 bytes as its size and two words read from it: the first
// and last eight bytes (from 8 bytes on), the first and last four (from 4),
// else its first, middle and last byte. Two such texts are equal exactly when
// these are, so a remembered key or symbol is tested against a text with a
// few loads rather than a call to compare bytes.
struct ShortText {
  static constexpr std::size_t kMax = 16;
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  std::size_t size = kMax + 1;  // past kMax: no short text

  static ShortText of(std::string_view text) {
    ShortText words;
    if (text.size() > kMax) return words;
    words.size = text.size();
    read(text, words.head, words.tail);
    return words;
  }
  // True when `text` is the short text these words hold.
  bool is(std::string_view text) const {
    if (text.size() != size || size > kMax) return false;
    std::uint64_t h = 0;
    std::uint64_t t = 0;
    read(text, h, t);
    return h == head && t == tail;
  }

 private:
  static void read(std::string_view text, std::uint64_t& head, std::uint64_t& tail) {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n >= 8) {
      std::memcpy(&head, p, 8);
      std::memcpy(&tail, p + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t first = 0;
      std::uint32_t last = 0;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + n - 4, 4);
      head = first | (std::uint64_t{last} << 32);
      tail = 0;
    } else if (n != 0) {
      head = static_cast<unsigned char>(p[0]) | (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
             (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
      tail = 0;
    } else {
      head = tail = 0;
    }
  }
};

// ---- Closed sets and key lists ---------------------------------------------

using Keys = std::span<const std::string_view>;

struct ClosedSet {
  std::string_view name;
  Keys members;
  bool contains(std::string_view symbol) const;
};

namespace sets {
extern const ClosedSet statuses, clippingIncludes, mediaKinds, sensitivityValues, confidenceValues, assertionStates,
    conflictHandlings, evidenceBearings, evidenceOriginalities, evidenceInformants, evidenceDirectnesses, calendars,
    dateForms, namePartTypes, nameUses, attributeTypes, sameAsClaims, eventTypes, separationManners, eventRoles,
    relationTypes, parentageBases, unionFormalities, sourceKinds, recordKinds, placeTypes, containmentPurposes,
    groupTypes, dnaTestTypes, searchMethods, searchResults, questionStates;
}  // namespace sets

// The names of the closed sets a :declared row may extend.
bool isExtendableSet(std::string_view name);

// ---- The fields of one block -----------------------------------------------

// The position of a key in a rule's key list, found while compiling.
consteval std::size_t slot(Keys keys, std::string_view key) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return i;
  }
  throw "the key is not in the list";
}

// The positions of the listed keys in a rule's key list, as bits.
consteval std::uint32_t slots(Keys keys, Keys listed) {
  std::uint32_t bits = 0;
  for (const std::string_view key : listed) bits |= std::uint32_t{1} << slot(keys, key);
  return bits;
}

// A block's entries read in one pass against a rule's key list: the first
// entry of each listed key, by the key's position in the list. A rule reads
// its fields from here rather than looking each key up in the block.
class Fields {
 public:
  static constexpr std::size_t kMaxKeys = 16;

  const pelvox::MapEntry* operator[](std::size_t position) const { return found_[position]; }
  const pelvox::UValue* at(std::size_t position) const {
    return found_[position] != nullptr ? found_[position]->value.get() : nullptr;
  }
  bool has(std::size_t position) const { return found_[position] != nullptr; }
  Keys keys() const { return keys_; }

 private:
  friend class Checker;
  Keys keys_;
  const pelvox::MapEntry* found_[kMaxKeys] = {};
};

// ---- Small ordered containers ----------------------------------------------

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// A set of texts that remembers the order they were first added. It holds
// views: every text added must outlive the run (the reference names it holds
// are views into the document, which the caller keeps alive). Looked up in an
// open-addressing table of positions, since every reference of a document
// passes through it.
class InsertionSet {
 public:
  // Adds the text unless present; true when it was new.
  bool add(std::string_view text) { return add(text, hashOf(text)); }
  // The same, with the text's hash computed beforehand (see `prefetch`).
  bool add(std::string_view text, std::size_t hash);
  // The position of the text among the items, added first when absent.
  std::size_t insert(std::string_view text) { return insert(text, hashOf(text)); }
  std::size_t insert(std::string_view text, std::size_t hash);
  static std::size_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }
  // Asks the processor for the slot a text of this hash starts at, so that an
  // add a little later finds it at hand.
  void prefetch(std::size_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  // Makes room for `n` texts at once, so that adding them grows no table.
  void reserve(std::size_t n);
  bool contains(std::string_view text) const;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // The position of the text among the items (its hash computed beforehand),
  // or npos.
  std::size_t positionOf(std::string_view text, std::size_t hash) const {
    if (slots_.empty()) return npos;
    const Slot& slot = slots_[find(text, hash)];
    return slot.position != 0 ? slot.position - 1 : npos;
  }
  // Runs `f(text, position)` on every item, in the table's order rather than
  // the items' order: a short text is read from its slot, so a pass over all
  // of them reads the table from end to end and touches no document value.
  template <typename F>
  void eachInTable(F&& f) const {
    for (const Slot& slot : slots_) {
      if (slot.position == 0) continue;
      f(slot.size != kLong ? std::string_view(slot.text, slot.size) : items_[slot.position - 1], slot.position - 1);
    }
  }
  const std::vector<std::string_view>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }

 private:
  // A short text (most reference names) is copied into its slot, so that a
  // lookup reads the slot alone; a longer one is compared with its item.
  static constexpr std::size_t kInline = 15;
  static constexpr unsigned char kLong = 0xff;
  struct Slot {
    std::size_t hash = 0;
    std::size_t position = 0;  // 0 for an empty slot, else the item's position + 1
    char text[kInline] = {};
    unsigned char size = 0;  // the text's size when copied, else kLong
  };
  bool holds(const Slot& slot, std::string_view text, std::size_t hash) const;
  // The slot holding the text, or the empty slot where it would go.
  std::size_t find(std::string_view text, std::size_t hash) const;
  void grow();
  // Lays the table out anew with `size` slots (a power of two).
  void rehash(std::size_t size);

  std::vector<std::string_view> items_;
  std::vector<Slot> slots_;  // a power of two in size, at most half full
};

// The entities of the twelve keyed collections of the root, by name
// "<kind>/<key>". Looked up in the collections' own key indexes, so nothing
// is copied however large the document.
class DefinedEntities {
 public:
  // Records the block of one keyed collection and the kind of its entries.
  void add(std::string_view kind, const pelvox::UMap* collection);
  // True when the name is "<kind>/<key>" and that collection has the key.
  bool contains(std::string_view name) const;
  std::size_t count(std::string_view name) const { return contains(name) ? 1 : 0; }
  // The collections recorded, with their kinds, in the order added.
  const std::vector<std::pair<std::string_view, const pelvox::UMap*>>& collections() const { return collections_; }

 private:
  std::vector<std::pair<std::string_view, const pelvox::UMap*>> collections_;
};

// ---- The state of one run --------------------------------------------------

class Checker {
 public:
  using Block = pelvox::UMap;
  using Value = pelvox::UValue;

  // Runs every rule over the subject block, in the fixed order of the gate.
  // On a large document the walk over every value, and the relations rules
  // with the parentage loops and sibling conflicts, run beside the other
  // collections, each on a checker of its own; the result is the same as when
  // they run one after another.
  void run(const Block& subject);

  // -- Collections of the run (read and filled by the rules) --
  std::vector<std::string> violations;
  std::vector<std::pair<std::string, std::int64_t>> counts;  // in first-counted order
  DefinedEntities defined;                                   // "<kind>/<key>" of every keyed-collection entry
  InsertionSet referenced;  // reference names, "@" dropped, first-met order (views into the document)
  TextSet declared;         // "<set name>/<symbol>" admitted by :declared
  TextSet namingPractices;  // entry keys of :naming-practices
  // The parent-of records of the relations: every child and parent they name
  // (views into the document), and each record as the positions of its two
  // names there with its basis, in document order.
  struct ParentRecord {
    std::uint32_t child;
    std::uint32_t parent;
    std::string_view basis;
  };
  InsertionSet parentageNames;
  std::vector<ParentRecord> parentRecords;
  // Records that `parent` is a parent of `child` under `basis` (all three
  // views that outlive the run).
  void recordParent(std::string_view child, std::string_view parent, std::string_view basis);
  std::vector<std::pair<std::string_view, std::string_view>> siblingPairs;  // views into the document
  TextMap<bool> argumentHasSearches;    // argument key -> whether it has :searches
  std::vector<std::string> unresolved;  // sorted; set by the coverage rule
  TextSet renditions;                   // "media/<key>" of every rendition

  // -- Primitives --
  void err(std::string sentence) { violations.push_back(std::move(sentence)); }
  // Adds `by` to the key's tally (created at 0) and returns the new total.
  std::int64_t count(std::string_view key, std::int64_t by = 1);
  // Sets the key's tally (created when absent).
  void setCount(std::string_view key, std::int64_t value);
  // "<where>: key :<k> is not defined by this vocabulary" for every key outside `allowed`.
  void keys(const Block& block, Keys allowed, std::string_view where);
  // "<where>: :<k> is required" for every listed key the block lacks.
  void require(const Block& block, std::string_view where, Keys required);
  // The block's fields under a key list of at most Fields::kMaxKeys keys, with
  // "<where>: key :<k> is not defined by this vocabulary" for every other key.
  Fields fields(const Block& block, Keys allowed, std::string_view where);
  // "<where>: :<k> is required" for every key of `required` (bits of positions
  // in the fields' key list, see `slots`) the block lacks.
  void require(const Fields& fields, std::string_view where, std::uint32_t required);
  // The closed-set test; gives the symbol's name, or an empty view when not a symbol.
  std::string_view sym(const Value* value, const ClosedSet& set, std::string_view where);
  // The same at "<where>.<key>", a location built only when a sentence needs it.
  std::string_view sym(const Value* value, const ClosedSet& set, std::string_view where, std::string_view key);
  // Records a reference's name in `referenced`; gives it, or an empty view.
  std::string_view ref(const Value* value, std::string_view where);
  std::string_view ref(const Value* value, std::string_view where, std::string_view /*key*/) { return ref(value, where); }
  // `ref`, then the kind test; gives the name, or an empty view. With a key,
  // the location is "<where>.<key>", built only when a sentence needs it.
  std::string_view refTo(const Value* value, std::string_view kind, std::string_view where,
                         std::string_view key = {});
  // Runs `rule(block, "<where>.<key>")` on every entry of a keyed collection.
  template <typename Rule>
  void each(const Value* value, std::string_view where, Rule&& rule) {
    const Block* collection = _block(value);
    if (collection == nullptr) {
      err(cat(where, ": expected a keyed block"));
      return;
    }
    for (const auto& entry : collection->entries()) {
      const Path at = dot(where, entry.key.text());
      const Block* item = _block(entry.value.get());
      if (item == nullptr) {
        err(cat(at, ": expected a block"));
        continue;
      }
      rule(*item, at);
    }
  }

  // -- Shared sub-rules (pvox_gate_shared.cpp) --
  void assertion(const Value* value, std::string_view where);
  std::string_view evidence(const Value* value, std::string_view where);  // the bearing's name
  void date(const Value* value, std::string_view where);
  void sensitivity(const Block& block, std::string_view where);
  // The same, given the block's :sensitivity entry (or null) and whether it has :authority.
  void sensitivity(const pelvox::MapEntry* held, bool hasAuthority, std::string_view where);

  // -- Media (pvox_gate_media.cpp) --
  void media(const Value* value);
  void mediaRefs(const Block& owner, std::string_view where);
  void framing(const Block& owner, std::string_view where);
  // The same, given the owner's :media and :framing entries (null when absent).
  void mediaRefs(const pelvox::MapEntry* media, const pelvox::MapEntry* framingHeld, std::string_view where);
  void framing(const pelvox::MapEntry* held, const pelvox::MapEntry* media, std::string_view where);
  void crop(const Value* value, std::string_view where);

  // -- Persons (pvox_gate_persons.cpp) --
  void persons(const Value* value);
  void name(const Value* value, std::string_view where, bool assertionRequired);
  void attribute(const Value* value, std::string_view where);
  void sameAs(const Value* value, std::string_view where);

  // -- Events and relations (pvox_gate_events.cpp) --
  void events(const Value* value);
  void relations(const Value* value);

  // -- Sources, records, places, personas (pvox_gate_sources.cpp) --
  void sources(const Value* value);
  void records(const Value* value);
  void places(const Value* value);
  void personas(const Value* value);

  // -- Groups, DNA, arguments, searches, questions (pvox_gate_research.cpp) --
  void groups(const Value* value);
  void dna(const Value* value, Keys allowed, std::string_view kind);
  void arguments(const Value* value);
  void searched(const Value* value, std::string_view where);
  void questions(const Value* value);

  // -- References and cross-document rules (pvox_gate_document.cpp) --
  // Every value under the subject's entries but :conforms, in document order:
  // records each reference and checks the identifiers rows carry.
  void walkDocument(const Block& subject);
  // A place in the walk's order: a root entry, and an item of its block or
  // list (0 for the whole entry).
  struct WalkCut {
    std::size_t entry = 0;
    std::size_t item = 0;
  };
  // The walk over the values from `from` up to `to` (the items of a cut
  // entry before the cut are not walked): records the references, and the
  // identifiers met in order for `judgeIdentifiers`.
  void walkEntries(const Block& subject, WalkCut from, WalkCut to);
  // "<location>: repeats @<name>, ..." for every identifier met after the
  // first with its name, in the order the walks met them.
  void judgeIdentifiers();
  // Takes over the reference names and identifiers of a walk over the
  // values after this checker's walk, as if this checker had walked them too.
  void takeWalk(Checker&& later);
  void parentageLoops();
  void siblingConflicts();
  void conditionalRootKeys(const Block& subject);
  void coverage(const Block& subject);
  void clipping(const Block& subject);

  // -- Hashing --
  // The SHA-256 of carried bytes, computed once per distinct content per run
  // (the bytes live in the document, which outlives the run). Null when the
  // platform hash fails; the caller then treats the digest as not matching.
  const std::string* sha256Of(const pelvox::UBytes& bytes);

 private:
  void declaredRows(const Value* value);
  // A checker for rules run beside this one: it reads the tables filled
  // before the collections (declared symbols, naming practices, renditions,
  // arguments, defined entities) as copies, and starts with no violations or counts.
  Checker branch() const;
  // Takes over a branch's violations, parentage records and sibling pairs,
  // and its tallies as if its rules had run when this checker's counts held
  // `mark` keys.
  void absorb(Checker&& side, std::size_t mark);

  // What the rules across the document need of the reference names: how
  // many names there are of each collection kind, and the sorted names no
  // entity defines (what `coverage` lists). `run` has it worked out on the
  // thread of the walk that recorded the names, while the collections are
  // still being checked, and keeps it in `summary_` for those rules; a rule
  // run on its own works it out from the names it has then.
  struct ReferenceSummary {
    bool ready = false;
    std::vector<std::size_t> byKind;  // by position in the collection kinds
    std::vector<std::string> unresolved;
  };
  ReferenceSummary summary_;
  // The identifiers the walk met, with where, in the order met.
  std::vector<std::pair<std::string_view, std::string>> identifiersMet_;
  ReferenceSummary summariseReferences() const;
  // The summary `run` left, or one worked out now into `fresh`.
  ReferenceSummary& referenceSummary(ReferenceSummary& fresh);

  // False while `run` goes through the collections: the walk over every value
  // that follows records every reference those rules meet, so `ref` leaves it
  // to the walk. (A rule run on its own records what it meets.)
  bool recordReferences_ = true;

  // The position of the key's tally in `counts`, created at 0 when absent.
  std::size_t tally(std::string_view key);

  TextMap<std::size_t> countIndex_;
  // The tallies' positions, looked up before `countIndex_`: the few keys a
  // run counts over and over are found here by a hash of their first and last
  // bytes. It takes keys until half full; later keys are found in the map.
  struct CountSlot {
    std::uint64_t hash = 0;
    std::size_t position = 0;  // 0 for an empty slot, else the tally's position + 1
    ShortText key;             // the tally's key, when short
  };
  static constexpr std::size_t kCountSlots = 256;
  std::vector<CountSlot> countSlots_ = std::vector<CountSlot>(kCountSlots);
  std::size_t countSlotsUsed_ = 0;
  std::unordered_map<std::string_view, std::string> sha256ByContent_;
  std::unordered_map<const pelvox::UBytes*, const std::string*> sha256ByValue_;
  // The position of a key text in a rule's key list, as `fields` found it
  // last (the list's size when the key is not in it). Entries read from text
  // share one key text object per distinct text, so a text object met again
  // with the same list is looked up by the two addresses, and its text
  // compared with the one key at the remembered position rather than with
  // every key before it.
  struct KeyPosition {
    const std::string* text = nullptr;
    const std::string_view* keys = nullptr;
    std::size_t position = 0;
    ShortText key;  // the key at `position`, when short, to test the text against
  };
  static constexpr std::size_t kKeyPositions = 256;
  std::vector<KeyPosition> keyPositions_ = std::vector<KeyPosition>(kKeyPositions);
  std::size_t keyPosition(Keys keys, const std::string& text);
  // The symbol texts a closed set was last found to hold, by the addresses of
  // the text and the set: parsed symbols of one text share one value, so a
  // symbol met again is tested against its remembered words rather than
  // against the set's members one by one. Like the key positions, only a
  // guess tested against the text.
  struct KnownMember {
    const std::string* text = nullptr;
    const ClosedSet* set = nullptr;
    ShortText symbol;
  };
  static constexpr std::size_t kKnownMembers = 256;
  std::vector<KnownMember> knownMembers_ = std::vector<KnownMember>(kKnownMembers);
  // True when the set holds the symbol (the closed set alone, not :declared).
  bool inSet(const ClosedSet& set, const std::string& symbol);
};

}  // namespace pvox_gate
