#pragma once
// The converter's own working parts, shared by its files and nothing else:
// the key rule, the text writers every section uses, and `Conv`, the state of
// one conversion. The GEDCOM line reader and its node tree are in
// line_reader.h.
//
// A conversion writes one section per topic, each in its own file:
// pvox_conversion_build.cpp (the document around the sections, the header,
// the shared writers), pvox_conversion_places.cpp, pvox_conversion_sources.cpp,
// pvox_conversion_persons.cpp, pvox_conversion_relations.cpp,
// pvox_conversion_events.cpp and pvox_conversion_media.cpp. The writers append
// entries to text buffers; keys given out go through `Conv::recordKeyFor` /
// `Conv::uniqueKey` so that no two entries of a section share a key, and every
// pointer is resolved through `Conv::keyOf`.
#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/ordered_map.h"
#include "converter/line_reader.h"
#include "converter/pvox_genealogy_service.h"
#include "gedcom/pvox_genealogy_dates.h"

namespace pvox_genealogy_service {

// The key a GEDCOM identifier or text has in the document: at-signs trimmed,
// full lower case, runs outside a-z and 0-9 made one "-", edges trimmed, "n"
// before a leading digit ("@I12@" gives "i12", "@1@" "n1", "@@" "").
std::string key(std::string_view text);
// The text with every leading and trailing `c` removed.
std::string_view trimRune(std::string_view text, char c);
// "genealogy/<key of the file name's stem>/v0".
std::string defaultLabel(std::string_view fileName);
// "2024-03-07".
std::string isoDate(const CalendarDate& date);

// The text in double quotes, backslashes and double quotes escaped.
std::string q(std::string_view text);
// Whether a text is written the same by `q` and by the format library, and
// reads back as itself: valid UTF-8 without control characters but the line
// feed (the library escapes tab and carriage return).
bool writtenAsQuoted(std::string_view text);
// A key as written in the document: bare when the lexer reads it back as the
// same word, quoted otherwise (empty, a literal such as "null" or "nan", or
// any other text that is no plain word).
std::string keyText(std::string_view key);
// Whether `keyText` writes a key bare: `keyText(key) == key`.
bool plainKey(std::string_view key);
// A symbol as written: ":name", or the quoted form for a name that would
// read as a literal or is no plain word.
std::string symbolText(std::string_view name);
// "GEDCOM <path>: <value>" (blank lines in the value folded, value trimmed),
// or "GEDCOM <path>" for an empty value.
std::string marker(std::string_view path, std::string_view value);
// The non-blank texts of every list, in order, with a blank line between.
std::string joinNotes(const std::vector<std::vector<std::string>>& lists);
// As `joinNotes` of one list.
std::string joinNoteList(const std::vector<std::string>& list);

// The tags a conversion counts and does not carry.
bool isDroppedByDesign(std::string_view tag);

// Whether a line with this tag is an event: a tag of the events table, or
// the generic EVEN.
bool isEventTag(std::string_view tag);

// One row of the declared table: a new symbol extending a closed set.
struct Declaration {
  std::string extends;
  std::string value;
  std::string means;
  std::string nearest;
};

// What is known of one place beyond its text.
struct PlaceInfo {
  std::string name;
  std::string type;
  std::string within;
  std::string coordinates;
  std::vector<std::string> names;
  std::vector<std::string> identifiers;
  std::vector<std::string> notes;
};

// The parts of a text between its commas, each trimmed, empty parts kept.
std::vector<std::string> splitCommas(std::string_view text);

// A coordinate read from MAP: the signed decimal as written and its
// precision ("0.001" for three decimals, "1" for none).
struct Coordinate {
  std::string value;
  std::string precision;
};
// Reads "N51.5" (with `positive` 'N', `negative` 'S'), "S33.8", "51.5" or
// ".5"; anything else, a sign or exponent included, reads as nothing.
std::optional<Coordinate> coordinate(std::string_view text, char positive, char negative);

// Whether a place text reads as a place of worship: one of the words church,
// chapel, cathedral, minster, "st" or "st." before a blank, saint, parish,
// temple, mosque, synagogue, meeting house, abbey or priory begins a word of
// it (ignoring case; the word may go on, so "Churchill" reads as one).
bool religiousPlace(std::string_view text);

// Generated prose quoting: line feed, tab and carriage return escaped as
// well as double quotes and backslashes.
std::string goQuote(std::string_view text);
// Trimmed, and cut to 400 UTF-16 units followed by "…" when longer; the cut
// never splits a surrogate pair.
std::string trimSays(std::string_view text);
// The first text whose trimmed form is not empty, untrimmed; "" for none.
std::string firstNonEmpty(std::initializer_list<std::string_view> texts);
// ":newspaper", ":database" or ":compiled-work" by the words of a title.
std::string sourceKind(std::string_view title);
std::string undefinedSourceNote(std::string_view pointer);

// One name form of a person.
struct NameRec {
  std::vector<std::string> parts;  // "| <quoted text> :<part type>"
  std::string text;                // as written
  std::string use;                 // a name-use symbol, ":legal"
  std::string what;                // the tag it came from; "" for the placeholder
  const Node* node = nullptr;      // whose SOUR lines cite it
  std::string note{};
  std::string romanisationOf{};  // for TRAN, ROMN and FONE: the NAME they render
  std::string scheme{};        // for TRAN, ROMN and FONE: language or type
};
// The part rows of a name line (slashes, GIVN, SURN and the other pieces)
// and its text as written.
std::pair<std::vector<std::string>, std::string> partsOf(const Node& name);
// The prefix and given rows of `parts` followed by `name` as a married name.
std::vector<std::string> marriedParts(const std::vector<std::string>& parts, std::string_view name);

// Keys handed out in one section of the document: a key already given is
// made unique by appending "-x" until it is free.
class UniqueKeys {
 public:
  std::string give(std::string key);
  bool contains(std::string_view key) const { return given_.contains(key); }
  void reserve(std::size_t count) { given_.reserve(count); }

 private:
  base::OrderedSet<std::string> given_;
};

template <typename V>
using TextMap = base::OrderedMap<std::string, V>;
using DateCtx = pvox_genealogy_dates::DateCtx;

// Values written in their canonical form as they are made, so that the
// canonical writer need not read them back: evidence items, records and
// citation records, each always laid out over several lines. In the built
// text each stands as the text `"<kMark><index><kMark>\n"`, which has no
// one-line form either, so that everything around it is laid out just as
// around the value; the canonical writer puts the value, at the stand-in's
// indent, in its place. Used only where no text of the conversion can hold
// `kMark`.
struct DirectValues {
  static constexpr char kMark = '\x1f';
  // A stand-in the canonical writer did not find where and as it expects
  // (see `canonicalText`); the conversion is then written without direct
  // values.
  class Mislaid : public std::logic_error {
   public:
    using std::logic_error::logic_error;
  };
  // Values are kept in chunks of about this size, so that the store never
  // grows by copying.
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  // Each value (but a short form, see `evidenceInto`): its first line, then
  // each further line after a NUL and a byte that gives its indent beyond the
  // first line's; held whole in one chunk.
  struct Span {
    std::size_t chunk = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  // Values of different pools never share a chunk: the records section's
  // values are written long before the evidence of the later sections, and
  // their chunks are released as soon as they are written.
  enum Pool : std::size_t { kEvidence, kRecords, kPools };
  std::vector<std::string> chunks;
  std::vector<Span> spans;
  std::array<std::size_t, kPools> open{};  // each pool's chunk, plus one; 0 for none
  // What the short forms of evidence items (see `evidenceInto`) gain when
  // they are laid out at indent 0.
  std::size_t shortFormGain = 0;

  std::size_t size() const { return spans.size(); }
  // The bytes held in all values.
  std::size_t bytes() const;
  // Starts a value with its first line and returns its stand-in.
  std::string begin(std::string_view head, Pool pool);
  // As `begin`, appending the stand-in to `out`.
  void beginInto(std::string& out, std::string_view head, Pool pool);
  // A further line, `indent` deeper than the first.
  void line(std::size_t indent, std::string_view text);
  // A block entry line: the key padded to the block's key column, a blank,
  // the value's one-line form.
  void entry(std::string_view key, std::size_t column, std::string_view value);
  // As `entry`, with the value the text `q` writes.
  void entryQuoted(std::string_view key, std::size_t column, std::string_view text);
  // Starts an entry line: the key, padded to `column`, and a space; gives the
  // text to append the value to.
  std::string& entryHead(std::string_view key, std::size_t column);
  // Closes the value with "}" under its first line.
  void end();
  // An evidence item, appending its stand-in to `out`. Most values of a
  // conversion are evidence items and all share one layout, so each is kept
  // in a short form, its varying texts only: a leading `kShortEvidence`,
  // then the identity, the record key, the text `says` (as `q` writes it
  // inside its quotes), the originality, the informant and the note (as
  // `says`; empty for none), each but the last ended by a NUL. `write` lays
  // it out. The texts hold no NUL: each is a key, a symbol or a text
  // `writtenAsQuoted`. An identity "evidence/<64 hexadecimal digits>", as
  // every row identity is, is kept as its 32 bytes instead, after a leading
  // `kPackedEvidence` in place of `kShortEvidence`.
  void evidenceInto(std::string& out, std::string_view identity, std::string_view recordKey, std::string_view says,
                    std::string_view originality, std::string_view informant, std::string_view note);
  static constexpr char kShortEvidence = '\1';
  static constexpr char kPackedEvidence = '\3';
  // A citation record without a date or picture, appending its stand-in to
  // `out`; kept in a short form as an evidence item is: a leading
  // `kShortCitation`, a byte that says how its locator is laid out, then the
  // source key and the page, web address, transcription, provenance and note
  // (each as `q` writes it inside its quotes; empty for none), each but the
  // last ended by a NUL.
  void citationInto(std::string& out, std::string_view sourceKey, std::string_view page, std::string_view url,
                    std::string_view transcription, std::string_view provenance, std::string_view note);
  static constexpr char kShortCitation = '\2';
  // Appends value `index` laid out at `indent` (its first line's indent
  // already written).
  void write(std::string& out, std::size_t index, std::size_t indent) const;
  // Takes over the values of `other`, made apart (on another thread), after
  // this store's own, and leaves `other` empty. Returns the index `other`'s
  // first value now has: the stand-ins made for `other`'s values name it
  // once that offset is added (see `renumberStandIns`).
  std::size_t absorb(DirectValues&& other);
};

// Adds `offset` to the index that every stand-in in `text` names.
void renumberStandIns(std::string& text, std::size_t offset);

// The stand-ins of a list of evidence items that are all written directly
// (see `DirectValues`), in order, each without its line feed and closing
// quote; nothing when any item is written in the built text.
std::optional<std::vector<std::string_view>> directStandIns(std::string_view list);
// The lines of a date block with this body as the format library lays it
// out: one line "{ <body> }" when that fits a one-line form, else the body's
// entries, their keys padded to the block's key column (the caller writes
// the braces). False, with `lines` empty, for a body this layout does not
// cover. The texts `lines` holds are written over, their room kept.
bool directDateLines(std::string_view body, std::vector<std::string>& lines);
// Writes the date block `directDateLines` laid out as the entry `key` of a
// direct value, its inner lines `indent` + 2 deep and its closing brace
// `indent` deep.
void writeDirectDate(DirectValues& direct, std::string_view key, std::size_t column, std::size_t indent,
                     const std::vector<std::string>& lines);
// Writes the opening of an assertion as the entry "assertion" of a direct
// value: its evidence list, each item a stand-in over two lines, and its
// confidence, at the assertion's keys' column (the width of "confidence").
// The caller writes any reason and the closing brace. `scratch` is reused.
void writeDirectAssertion(DirectValues& direct, std::size_t column, std::span<const std::string_view> evidence,
                          std::string_view confidence, std::string& scratch);

// The document text as the writers built it, kept in pieces: the frame (the
// header, the root entries, the declared table and the coverage) and the
// bodies of the eight sections, each cut where a writer's entries end. The
// pieces joined are the built text; `canonicalText` writes their canonical
// form one piece at a time.
struct Assembled {
  // A section's body is kept in pieces of whole entries (or list items) at
  // indent 4, each at least this long but the last, so that it is never
  // copied to grow and each piece can be released once it is written.
  static constexpr std::size_t kPiece = std::size_t{1} << 16;

  struct Section {
    std::size_t at = 0;  // where the body stands in the frame
    bool list = false;   // the body of a list ("[ … ]") rather than a block
    std::vector<std::string> pieces;

    // The piece the writers append to.
    // The first piece grows as it is written, so that a small section takes
    // no more than its text.
    std::string& text() {
      if (pieces.empty()) {
        pieces.emplace_back();
      } else if (pieces.back().size() >= kPiece) {
        pieces.emplace_back().reserve(kPiece + kPiece / 2);
      }
      return pieces.back();
    }
    bool empty() const {
      return std::all_of(pieces.begin(), pieces.end(), [](const std::string& piece) { return piece.empty(); });
    }
  };
  std::string frame;
  std::vector<Section> sections;
  // The most threads `canonicalText` writes on, the calling thread included
  // (0: its own choice); see `PvoxGedcomConversionOptions::threads`.
  std::size_t threads = 0;
  // Values the writers wrote in their canonical form at once (see
  // `DirectValues`); the sections name each by a stand-in.
  DirectValues direct;

  // The built text: the frame with every section's body in its place.
  std::string joined() const;
};

// The canonical text of an assembled document, the same as formatting the
// parse of its joined text; each section is parsed and formatted in pieces,
// which are released as they are written. Throws the format library's
// exception for a piece that does not parse, with its line in the joined
// text. Throws `DirectValues::Mislaid` when a direct value's stand-in is not
// laid out as expected or a direct value has none; a document without direct
// values never does.
std::string canonicalText(Assembled&& document);
// The canonical text of the document `assemble(direct)` gives. With `direct`
// on, a document whose direct values are mislaid (see above) is assembled
// again with them off, every value built: how the writer lays out its own
// values never makes a conversion fail.
std::string canonicalText(const std::function<Assembled(bool direct)>& assemble, bool direct);

// Hands the heap's free pages back to the system, where the C library
// would keep them: memory freed by one stage of a conversion then does not
// stay resident beside what the next stage allocates anew.
void releaseFreePages();

// How often each row identity was given so far, counted under a 96-bit hash
// of the identity's encoding rather than the encoding itself: a conversion
// gives one identity per row, so the table holds one small slot per row.
class IdentityOccurrences {
 public:
  // A key as the table counts it.
  struct Hash {
    std::uint64_t low = 0;
    std::uint32_t high = 0;
  };
  // The hash of `key`, its slot asked for ahead: the table is large and read
  // at random, so a caller has other work done before `next` reads it.
  Hash prepare(std::string_view key);
  // The occurrence of `key` now given: 1 the first time, then 2, 3, …
  std::int64_t next(std::string_view key) { return next(prepare(key)); }
  // The same for a key `prepare` hashed, with no occurrence given since.
  std::int64_t next(Hash hash);
  std::size_t size() const { return used_; }

 private:
  struct Slot {
    std::uint64_t low = 0;   // 0: an empty slot
    std::uint32_t high = 0;
    std::uint32_t count = 0;
  };
  void grow();
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// The identity digest of a row: the SHA-256, as hex, of the canonical
// encoding of the list of `texts` followed by the occurrence of that same list
// so far, which `occurrences` counts under the encoding of the texts alone.
std::string identityDigest(std::initializer_list<std::string_view> texts, TextMap<std::int64_t>& occurrences);

// The state of one conversion.
struct Conv {
  Conv(std::string fileName, std::string label, std::string scope, std::string documentDate,
       std::vector<std::string> warnings, PvoxGenealogyService::ReadMediaFunction readMedia, bool embedMedia);

  std::string fileName;
  std::string label;
  std::string scope;
  std::int64_t abtYears = 5;
  std::string documentDate;
  std::vector<std::string> warnings;
  TextMap<std::int64_t> counts;
  TextMap<std::int64_t> tagCensus;
  TextMap<std::int64_t> readCounts;
  TextMap<bool> handledTags;
  TextMap<const Node*> individuals;
  TextMap<std::string> placeKeys;
  std::vector<std::string> placeOrder;
  base::OrderedSet<std::string> parentSets;
  // The key of the last family a marriage event was written for.
  std::string marriedFamily;
  TextMap<Declaration> declarations;
  TextMap<std::int64_t> relationIdentities;
  TextMap<const Node*> sourceRecords;
  TextMap<std::string> sourceKeys;
  TextMap<std::string> sourceEntries;
  TextMap<std::string> sourceTitles;
  std::vector<std::string> sourceOrder;
  TextMap<std::string> citationKeys;
  // Whether evidence items are written directly (see `DirectValues`): only
  // when no input text holds its mark.
  bool directEvidence = false;
  // The most threads the conversion works on, the calling thread included
  // (0: the converter's choice); see `PvoxGedcomConversionOptions::threads`.
  std::size_t threads = 0;
  DirectValues direct;
  std::string citationRecords;
  std::vector<std::size_t> citationRecordEnds;  // where each record ends in `citationRecords`
  bool hasInlineCitations = false;
  TextMap<const Node*> noteRecords;
  TextMap<const Node*> repositoryRecords;
  base::OrderedSet<std::string> carriedRepositories;
  TextMap<const Node*> mediaRecords;
  TextMap<std::vector<std::string>> mediaKeysOfRecord;
  // The record key of each xref of `mediaRecordOrder`, at the same position.
  std::vector<std::string> mediaRecordKeys;
  std::vector<std::string> mediaRecordOrder;
  TextMap<std::string> inlineMediaKeys;
  TextMap<std::string> mediaEntries;
  TextMap<std::string> mediaTypes;
  TextMap<std::string> mediaTitles;
  TextMap<std::pair<std::int64_t, std::int64_t>> pictureSizes;
  TextMap<std::pair<std::int64_t, std::int64_t>> declaredSizes;
  std::vector<std::string> mediaOrder;
  PvoxGenealogyService::ReadMediaFunction readMedia;
  bool embedMedia = true;
  DateCtx dates;
  TextMap<std::vector<std::string>> asStated;
  TextMap<PlaceInfo> placeInfo;
  std::string placeForm;
  // The keys `splitPlace` gave, under the form's length, the form and the
  // text; and the buffer their keys are made in.
  TextMap<std::string> splitPlaces;
  std::string splitScratch;
  // How often each row identity was given so far (see `rowIdentity`).
  IdentityOccurrences rowIdentities;
  // Buffers the evidence and identity writers reuse from call to call, each
  // used by one writer only, so that a citation allocates little.
  std::string identityScratch;
  std::string citationScratch;
  std::string occurrenceScratch;
  std::string countedScratch;

  // The kinds of record whose keys are given from `recordKeys`.
  enum class RecordKind : char { kPerson = 'I', kFamily = 'F', kMedia = 'M' };
  struct XrefKey {
    std::string key;
    RecordKind kind = RecordKind::kPerson;
  };
  // Keys of the records section (persons, families, multimedia records,
  // citations); the key and kind of the first record of each xref; and,
  // under the kind's letter followed by the xref, the key of the first record
  // of a kind whose xref an earlier record of another kind already has (a
  // malformed file can give a family and a person one xref). Every pointer to
  // a person or family resolves through `keyOf`, and a multimedia record
  // keeps its own key in `mediaRecordKeys`.
  UniqueKeys recordKeys;
  TextMap<XrefKey> xrefKeys;
  TextMap<std::string> laterKindKeys;
  // Keys given in the other sections ("places", "sources", "events", "media").
  std::unordered_map<std::string, UniqueKeys> sectionKeys;
  // The read lines, when `record` may release each record's lines once its
  // entry is written: the records section is the last to read them (null:
  // the lines are kept).
  NodeStore* releasedLines = nullptr;

  // Raises a report counter and returns its new value.
  std::int64_t count(std::string_view name);
  // Raises the read count of a tag and returns its new value.
  std::int64_t read(std::string_view tag);
  // Adds what another conversion state counted (report counters, read
  // counts, handled tags, warnings) as if this one had counted it now.
  void takeCounts(const Conv& other);

  // The key for a record of `kind` named by `xref`: `key(xref)` made unique
  // among the record keys. The first record of each kind with an xref is the
  // one that pointers expecting that kind name.
  std::string recordKeyFor(std::string_view xref, RecordKind kind);
  // The key of the first record of `kind` with this xref, or null.
  const std::string* recordKeyOf(std::string_view xref, RecordKind kind) const;
  // The key of the record a pointer expecting `kind` names: the first record
  // of that kind with the xref, else the first record of any kind with it,
  // else "".
  std::string keyOf(std::string_view xref, RecordKind kind) const;

  // ---- Document assembly (pvox_conversion_build.cpp) ----
  // The document text in pieces (see `Assembled`).
  Assembled assemble(const std::vector<const Node*>& roots);
  // The whole built text: `assemble(roots).joined()`.
  std::string build(const std::vector<const Node*>& roots);
  // The marker lines of a node and everything below it (iterative).
  std::vector<std::string> subtree(const Node& node, std::string_view path);
  // A record's transcription: one line per GEDCOM line, depth first.
  static std::string flatten(const Node& node);
  void declare(std::string extends, std::string value, std::string means, std::string nearest);
  std::string importNote() const;
  static std::string headDate(std::string_view dateText, std::string_view fallback);

  // ---- Dates ----
  // The block body of a DATE line with its PHRASE and TIME, or nothing.
  std::optional<std::string> dateOf(const Node* dateNode, DateCtx& context);

  // ---- Places (pvox_conversion_places.cpp) ----
  std::string placeAt(const Node& node);
  std::string place(std::string_view text);
  // The key of the most specific level of a text split by a PLAC FORM, or ""
  // when the form does not fit (and its counter rises).
  std::string splitPlace(std::string_view text, std::string_view form);
  std::string splitPlaceOnce(std::string_view text, std::string_view form);
  // The details of a place key, created empty on first use.
  PlaceInfo& info(std::string_view placeKey);
  void placeBlock(std::string& out, std::string_view text, std::string_view key);

  // ---- Sources, records and citations (pvox_conversion_sources.cpp) ----
  std::string sourceKey(std::string_view pointer);
  // The record entry of an INDI, FAM or OBJE record; with `releasedLines`
  // set, the record's lines are released once it is written, so no line is
  // read after `record` has been called for its record.
  void record(std::string& out, std::string_view key, const Node& entry);
  // Marker lines of the children of `node` whose tags are not in `except`,
  // each subtree's path starting with `prefix` and the child's tag.
  std::vector<std::string> markersUnder(const Node& node, std::string_view prefix,
                                        const std::vector<std::string_view>& except = {});
  std::vector<std::string> markersExcept(const Node& node, const std::vector<std::string_view>& except);
  // Marker lines of the children whose tags are in `tags`.
  std::vector<std::string> markersOf(const Node& node, const std::vector<std::string_view>& tags);
  // The node's NOTE and SNOTE texts (note records resolved), joined by a
  // blank line.
  std::string notesOf(const Node& node);
  // One citation: its evidence item and whether it lifts the confidence to
  // :probable (QUAY 3). Writes the citation record the first time.
  std::pair<std::string, bool> cite(const Node& citation);
  // As `cite`, appending the evidence item to `out`.
  bool citeInto(std::string& out, const Node& citation);
  // The evidence list of one assertion (the entry's own record first, then
  // one item per SOUR under `node`) and its confidence symbol.
  std::pair<std::string, std::string> from(std::string_view recordKey, std::string_view says, const Node* node);
  // As `from`, with `note` on the first evidence item when not empty.
  std::pair<std::string, std::string> fromNoted(std::string_view recordKey, std::string_view says,
                                                const Node* node, std::string_view note);
  // A citation record without a date or picture, written directly; returns
  // its stand-in.
  std::string citationRecord(std::string_view sourceKeyText, std::string_view page, std::string_view url,
                             std::string_view transcription, std::string_view provenance, std::string_view note);
  // The evidence item citing one record.
  std::string evidence(std::string_view recordKey, std::string_view says, std::string_view note = {});
  void appendEvidence(std::string& out, std::string_view recordKey, std::string_view says, std::string_view note = {});
  // One evidence item with its identity, in the built text or as a stand-in
  // for the item written directly.
  std::string evidenceItem(std::string_view identity, std::string_view recordKey, std::string_view says,
                           std::string_view originality, std::string_view informant, std::string_view note);
  void appendEvidenceItem(std::string& out, std::string_view identity, std::string_view recordKey,
                          std::string_view says, std::string_view originality, std::string_view informant,
                          std::string_view note);
  // "<kind>/<64 hex digits>": the digest of the kind, the label, the parts
  // and the occurrence of that same identity so far.
  std::string rowIdentity(std::string_view kind, std::initializer_list<std::string_view> parts);
  void appendRowIdentity(std::string& out, std::string_view kind, std::initializer_list<std::string_view> parts);
  // The person key when it names a person, else "" (counted).
  std::string have(std::string_view personKey);

  // ---- Personas, persons and names (pvox_conversion_persons.cpp) ----
  void persona(std::string& out, std::string_view key, const Node& individual);
  // Writes a persona directly in its canonical form (see `DirectValues`):
  // `parts` are the first name's part rows, `stated` the as-stated rows
  // (what, value). False, with nothing written, for a persona this layout
  // does not cover.
  bool personaDirectly(std::string& out, std::string_view key, const std::vector<std::string>& parts,
                       std::string_view sex, const std::vector<std::pair<std::string_view, std::string_view>>& stated);
  void person(std::string& out, std::string_view key, const Node& individual);
  // How a link shows its picture: the framed key, the row's parts, primary.
  struct Frame {
    std::string key;
    std::vector<std::string> parts;
    bool primary = false;
  };
  // What a person entry written directly holds, gathered as its text is
  // built; `covered` false when the entry has a part the direct layout does
  // not write (restrictions, identifiers, same-as claims, evidenced sex,
  // transliterations).
  struct DirectPerson {
    using Assertion = std::pair<std::string, std::string>;  // evidence list, confidence
    struct Name {
      std::string identity;
      const std::vector<std::string>* parts = nullptr;
      std::string_view use;
      std::string_view note;
      Assertion assertion;
    };
    struct Attribute {
      std::string type;   // the attribute type's name
      std::string value;  // quoted
      std::string since;
      std::string until;
      std::string placeKey;
      Assertion assertion;
    };
    bool covered = true;
    Assertion unifies;
    std::vector<Name> names;
    std::vector<Attribute> attributes;
    std::vector<std::string> media;    // "-> @media/<key>"
    std::vector<std::string> framing;  // each row's one-line form
    std::vector<Frame> frames;         // each row's frame
    std::string note;
  };
  // Writes a person directly in its canonical form (see `DirectValues`);
  // false, with nothing written, for a person this layout does not cover.
  bool personDirectly(std::string& out, std::string_view key, const DirectPerson& person);
  // Every name form of an INDI, never empty.
  std::vector<NameRec> allNames(const Node& individual);
  // The use symbol of a NAME line, declaring a name use the file invents.
  std::string nameUse(const Node& name);
  // The sensitivity fields for a node's RESN, one per line starting with
  // `indent`; "" when there is none or it says nothing known.
  std::string sensitivity(const Node& node, std::string_view indent);
  // Identifier rows "| <scheme> <value>".
  std::vector<std::string> identifiers(const Node& individual);
  // Same-as claims of the ALIA pointers.
  std::vector<std::string> sameAs(std::string_view personKey, const Node& individual);
  // The attribute type of a FACT (declared).
  std::string factType(const Node& fact);
  // The since and until date bodies of an attribute's DATE text.
  std::pair<std::string, std::string> attributeSpan(std::string_view dateText);
  // Marker lines that keep the sub-lines of pointer lines tagged `tag`.
  std::vector<std::string> anchored(const Node& node, std::string_view tag,
                                    const std::vector<std::string_view>& except = {});

  // ---- Relations (pvox_conversion_relations.cpp) ----
  void familyRelations(std::string& out, std::string_view familyKey, const Node& family,
                       const TextMap<const Node*>& persons, DateCtx& context);
  void personAssociations(std::string& out, std::string_view personKey, const Node& individual);
  // Warns that a family record does not become a family of its own in the
  // document, saying what it names.
  void familyNotKept(const Node& family, std::string_view what);
  // The identity of a relation written for `entry` (its xref as written).
  std::string relationIdentity(const Node& entry, std::string_view type, std::string_view from, std::string_view to);
  // Marker lines kept in a union's note.
  std::vector<std::string> familyMarkers(const Node& family);
  // The union's formality word and the reason for it ("" when none).
  std::pair<std::string, std::string> formality(const Node& family);

  // ---- Events and attributes (pvox_conversion_events.cpp) ----
  void census(const std::vector<const Node*>& roots);
  void personEvents(std::string& out, std::string_view personKey, const Node& individual, DateCtx& context);
  void familyEvents(std::string& out, std::string_view familyKey, const Node& family, DateCtx& context);
  // The event type of a line, or nothing when the line is no event.
  std::optional<std::string> eventType(const Node& line);
  // The event type of a line that becomes an event entry: nothing for a line
  // that is no event, or one the file denies (its value "N", counted).
  std::optional<std::string> writtenEventType(const Node& line);
  // One event entry; `participants` are the owner's (person key, role).
  void eventBlock(std::string& out, std::string_view eventKey, std::string_view type,
                  const std::vector<std::pair<std::string, std::string>>& participants, const Node& line,
                  std::string_view recordKey, std::string_view says, DateCtx& context);
  // The participant blocks of an event's ASSO lines and their citations.
  std::pair<std::vector<std::string>, std::vector<std::string>> eventAssociations(const Node& line);
  // The arrival or departure sentence of a migration, or "".
  std::string migrationDirection(const Node& line);
  // The as-stated rows of an AGE given beside an event.
  void age(std::string_view personKey, std::string_view eventKey, const Node* ageLine);

  // ---- Media and framing (pvox_conversion_media.cpp) ----
  std::vector<std::string> recordMedia(std::string_view xref);
  // `key`, with "-x" appended while a media entry already has it.
  std::string freeMediaKey(std::string key) const;
  // The media and framing lines of an owner (a person, family or event),
  // each line after `indent`.
  void writeMedia(std::string& out, const Node& owner, std::string_view indent);
  // The links of an owner's OBJE lines and its framing rows.
  std::pair<std::vector<std::string>, std::vector<std::string>> mediaLinks(const Node& owner);
  // As above; with `frames`, also the frame of each framing row, in the
  // rows' order.
  std::pair<std::vector<std::string>, std::vector<std::string>> mediaLinks(const Node& owner,
                                                                           std::vector<Frame>* frames);
  // The media keys of an object written in place.
  std::vector<std::string> inlineMedia(const Node& object);
  // One media entry and its renditions; `recordKey` is "" for an object
  // written in place.
  void mediaEntry(std::string_view mediaKey, const Node& object, const Node& file, std::string_view recordKey,
                  bool firstOfRecord);
  Frame frame(const Node& link, const std::vector<std::string>& keys, bool namesRecord);
  // The crop as fractions of the picture ("" for the whole picture), or
  // nothing when no crop can be made. `fields`: left, top, width, height.
  std::optional<std::string> cropOf(const Node& crop, std::string_view mediaKey,
                                    const std::array<std::string_view, 4>& fields);
  std::string mediaKind(std::string_view kindText);
  // The digest and bytes lines of a file that can be read.
  void carryFile(std::string& out, std::string_view mediaKey, std::string_view path);
  // The bytes of a picture named as the file writes it, through `readMedia`.
  std::optional<std::string> readMediaFile(std::string_view path);
};

}  // namespace pvox_genealogy_service
