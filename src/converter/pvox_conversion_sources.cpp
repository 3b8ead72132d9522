// Sources, records and citations: the source registry and entries, the
// record entry of every person, family and multimedia record, citation
// records, evidence lists and row identities; with the shared readers of
// marker lines and notes.
#include <algorithm>

#include "base/platform_sha256.h"
#include "base/text.h"
#include "base/utf8.h"
#include "pelvox/cbor.h"
#include "pelvox/model.h"
#include "converter/pvox_conversion.h"

namespace pvox_genealogy_service {
namespace {

bool among(std::string_view tag, const std::vector<std::string_view>& tags) {
  return std::any_of(tags.begin(), tags.end(), [tag](std::string_view one) { return sameTag(one, tag); });
}

void append(std::vector<std::string>& out, std::vector<std::string> lines) {
  out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

}  // namespace

// Only direct children are held against `except`, and an excepted child takes its own sub-lines
// out with it. That is why callers that lift a line's value into a field often call this again on
// that line, as `sourceKey` does for PUBL and CALN. The prefix goes in front of each child's tag:
// "REPO." with a child CALN is passed on as "REPO.CALN".
std::vector<std::string> Conv::markersUnder(const Node& node, std::string_view prefix,
                                            const std::vector<std::string_view>& except) {
  std::vector<std::string> out;
  for (const Node* child : node.children) {
    if (among(child->tag, except)) continue;
    append(out, subtree(*child, std::string(prefix) + std::string(child->tag)));
  }
  return out;
}

std::vector<std::string> Conv::markersExcept(const Node& node, const std::vector<std::string_view>& except) {
  return markersUnder(node, "", except);
}

// The counterpart of `markersExcept`: it keeps the named tags instead of leaving them out, and
// follows the order of the children, not the order of `tags`.
std::vector<std::string> Conv::markersOf(const Node& node, const std::vector<std::string_view>& tags) {
  std::vector<std::string> out;
  for (const Node* child : node.children) {
    if (among(child->tag, tags)) append(out, subtree(*child, child->tag));
  }
  return out;
}

std::string Conv::notesOf(const Node& node) {
  std::string out;
  for (const Node* child : node.children) {
    if (child->tag != "NOTE" && child->tag != "SNOTE") continue;
    std::string text = base::trim(child->value);
    // A value enclosed in @ signs is taken as a pointer to a note record, and the record's text
    // stands in its place. When no such record is known, the pointer itself stays as the text, so
    // the reference is still carried. The length test keeps a lone "@" from counting as both its
    // own opening and closing sign.
    if (text.size() >= 2 && text.front() == '@' && text.back() == '@') {
      if (const Node* const* note = noteRecords.find(text)) text = base::trim((*note)->value);
    }
    // Tested after the lookup, so that a note record with blank text adds no empty paragraph
    // either.
    if (text.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += text;
  }
  return out;
}

namespace {

constexpr std::string_view kIndent = "      ";

void field(std::string& out, std::string_view name, std::string_view value) {
  out += kIndent;
  out += name;
  out += ' ';
  out += value;
  out += '\n';
}

std::string lower(std::string_view text) { return base::toLowerFull(text); }

// Whether a date reads as a plain "YYYY-MM-DD" date.
bool plainDate(std::string_view text) {
  // The length is tested first so that positions 4 and 7 exist. Only the shape is checked, not the
  // ranges of month and day.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

}  // namespace

// Decides whether a text may go through the direct writer: valid UTF-8, and no control character
// below 0x20 except the newline. A tab or a carriage return therefore sends the whole entry down
// the `q` path. An empty text passes, which callers rely on for optional fields such as a note
// that is absent.
bool writtenAsQuoted(std::string_view text) {
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\n';
  });
  return plain && base::isValidUtf8(text);
}

// Working byte by byte does not harm UTF-8: every byte of a multi-byte character is 0x80 or above,
// so none can match an escaped ASCII character. Control characters without a case of their own are
// copied as they are.
std::string goQuote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  out += '"';
  return out;
}

// The limit is counted in UTF-16 units after trimming, and the ellipsis comes on top of it: a text
// of 500 ASCII letters comes back as 400 letters and one more character.
std::string trimSays(std::string_view text) {
  const std::string_view trimmed = base::trimView(text);
  if (base::utf16Length(trimmed) <= 400) return std::string(trimmed);
  // The cut never splits a surrogate pair: a character that would straddle
  // unit 400 is left out whole.
  return base::cutUtf16(trimmed, 400) + "\u2026";
}

// Blankness is judged on the trimmed text, but the text is returned with its outer spaces. If
// every candidate is blank the result is empty.
std::string firstNonEmpty(std::initializer_list<std::string_view> texts) {
  for (const std::string_view text : texts) {
    if (!base::trimView(text).empty()) return std::string(text);
  }
  return {};
}

std::string sourceKind(std::string_view title) {
  const std::string low = lower(title);
  // The order decides when several words match: "Newspaper Index" becomes `:newspaper`. The space
  // in " index" below asks for the word inside the title, so "Parish Index" is a database while
  // "Index of Wills" falls through to `:compiled-work`.
  if (low.find("newspaper") != std::string::npos || low.find("gazette") != std::string::npos) return ":newspaper";
  if (low.find("database") != std::string::npos || low.find(" index") != std::string::npos) return ":database";
  return ":compiled-work";
}

std::string undefinedSourceNote(std::string_view pointer) {
  return "The file cites this source as " + std::string(pointer) +
         " and does not contain it, so nothing is known of it except that it was cited.";
}

// Gives the key of a cited source and, the first time a pointer is seen, also writes its registry
// entry. Later calls for the same pointer return at once, so the counts, markers and entry are
// produced once per pointer. A source that is not cited through here gets no entry from this
// method.
std::string Conv::sourceKey(std::string_view pointer) {
  if (const std::string* known = sourceKeys.find(pointer)) return *known;
  std::string wanted = key(pointer);
  // "file" and "inline" are taken: `record` points at `@source/file`, and `citeInto` uses "inline"
  // for citations that carry their source as plain text. A pointer whose key comes out as "file"
  // asks for "source-file" instead.
  if (wanted.empty() || wanted == "file" || wanted == "inline") wanted = "source-" + wanted;
  // Two pointers that differ only in punctuation would share a key; the later
  // one is made unique so that the document still reads.
  std::string given = sectionKeys["sources"].give(std::move(wanted));
  // Both registrations happen after the lookup has failed, so `sourceOrder` holds each pointer
  // once, in the order of first use.
  sourceKeys.insertOrAssign(std::string(pointer), given);
  sourceOrder.emplace_back(pointer);

  std::string body;
  std::string title;
  if (const Node* const* found = sourceRecords.find(pointer)) {
    const Node& source = **found;
    // The pointer is the last resort, so a source record with neither title nor abbreviation still
    // has something to be called by.
    title = firstNonEmpty({source.val("TITL"), source.val("ABBR"), pointer});
    field(body, "kind", sourceKind(title));
    field(body, "title", q(title));
    if (!source.val("AUTH").empty()) field(body, "author", q(source.val("AUTH")));
    if (!source.val("PUBL").empty()) field(body, "publisher", q(source.val("PUBL")));
    // The tags left out here are those handled separately in this method. ABBR is not among them,
    // so it stays among the markers even when it has served as the title. The sub-lines of PUBL
    // come back through the next statement, since leaving out PUBL drops them as well.
    std::vector<std::string> markers = markersExcept(source, {"TITL", "AUTH", "PUBL", "REPO", "NOTE", "SNOTE"});
    for (const Node* publ : source.all({"PUBL"})) append(markers, markersUnder(*publ, "PUBL."));
    bool firstRepo = true;
    for (const Node* repo : source.all({"REPO"})) {
      const std::string pointed = base::trim(repo->value);
      const Node* const* repoRecord = pointed.starts_with('@') ? repositoryRecords.find(pointed) : nullptr;
      // The repository and reference fields are filled from the first REPO line alone, because an
      // entry has one of each. The flag is cleared even if that line yields no name, so a later
      // line does not take its place. A value without a leading @ is itself the name; a pointer to
      // an unknown repository yields no repository field.
      if (firstRepo) {
        firstRepo = false;
        std::string repository;
        if (!pointed.starts_with('@')) {
          repository = pointed;
        } else if (repoRecord) {
          repository = base::trim((*repoRecord)->val("NAME"));
        }
        if (!repository.empty()) field(body, "repository", q(repository));
        const std::string reference = base::trim(repo->val("CALN"));
        if (!reference.empty()) field(body, "reference", q(reference));
      }
      // CALN's value may already be in the reference field, so it is left out here and its
      // sub-lines are added on their own under "REPO.CALN.".
      append(markers, markersUnder(*repo, "REPO.", {"CALN"}));
      for (const Node* caln : repo->all({"CALN"})) append(markers, markersUnder(*caln, "REPO.CALN."));
      if (repoRecord) {
        // Several sources may point to one repository. Its NAME lines are reported to `read` just
        // once, on the first visit, while its other lines are repeated as markers in each source
        // that points to it.
        if (!carriedRepositories.contains(pointed)) {
          carriedRepositories.insert(pointed);
          for (std::size_t i = 0; i < (*repoRecord)->all({"NAME"}).size(); ++i) read("NAME");
        }
        append(markers, markersUnder(**repoRecord, "REPOSITORY.", {"NAME"}));
      }
    }
    const std::string note = joinNotes({{notesOf(source)}, markers});
    if (!note.empty()) field(body, "note", q(note));
  } else {
    // A pointer without a source record still gets an entry, so that the citation records which
    // refer to its key have something to refer to.
    title = "the source the file cites as " + std::string(pointer);
    field(body, "kind", ":compiled-work");
    field(body, "title", q(title));
    field(body, "note", q(undefinedSourceNote(pointer)));
    count("undefined-sources");
  }
  // The two maps use different keys: entries are filed by the file's pointer, titles by the given
  // key, because `citeInto` holds only the key when it looks a title up.
  sourceEntries.insertOrAssign(std::string(pointer), "    " + keyText(given) + " {\n" + body + "    }\n");
  sourceTitles.insertOrAssign(given, title);
  count("sources");
  return given;
}

// Writes one record entry: its source is the file itself, its locator names the file and the
// record's xref, and its transcription is the whole record flattened. The same fields are laid out
// by one of two routes, the direct writer or the `field` calls, so a field added to one belongs in
// the other too.
void Conv::record(std::string& out, std::string_view recordKey, const Node& entry) {
  // The records section is the last to read a record's lines: they may go
  // once its entry is written.
  struct Release {
    // Doing this in a destructor covers both the early return of the direct route and the normal
    // end, and puts it after the last use of `entry`. A null store means that nothing is released.
    NodeStore* lines;
    const Node& entry;
    ~Release() {
      if (lines) lines->written(entry);
    }
  } release{releasedLines, entry};
  const Node* chan = entry.first("CHAN");
  const Node* chanDate = chan ? chan->first("DATE") : nullptr;
  // The date of the last change dates the record; without one, the document's own date is used,
  // which also serves as the fallback inside `headDate`.
  const std::string made =
      chanDate && !chanDate->value.empty() ? headDate(chanDate->value, documentDate) : documentDate;
  const std::string transcription = flatten(entry);
  std::string note;
  if (chan) {
    std::vector<std::string> markers;
    // When the change date comes out equal to the document date, the `made` field looks just as it
    // would with no change date at all. The marker keeps the written date so that the two cases
    // can be told apart.
    if (chanDate && headDate(chanDate->value, "") == documentDate) markers.push_back(marker("CHAN.DATE", chanDate->value));
    append(markers, markersUnder(*chan, "CHAN.", {"DATE"}));
    note = joinNotes({markers});
  }
  count("records");
  out += "    ";
  out += keyText(recordKey);
  out += ' ';
  // One unsuitable text is enough to send the entire entry to the second route. The date has a
  // test of its own because it is inserted bare, without quoting.
  if (directEvidence && plainDate(made) && writtenAsQuoted(fileName) && writtenAsQuoted(entry.xref) &&
      writtenAsQuoted(transcription) && writtenAsQuoted(note)) {
    // Laid out as the format library lays it out: the keys' column is the
    // width of "transcription"; the locator, a table of two rows.
    constexpr std::size_t kColumn = 13;
    direct.beginInto(out, "{", DirectValues::kRecords);
    direct.entry("in", kColumn, "-> @source/file");
    direct.entry("locator", kColumn, "[");
    direct.line(4, "| element value");
    // The two spaces line the second column up with the header: `"file"` is six characters plus
    // two spaces, and `element` is seven plus one, eight in both rows.
    direct.line(4, "| \"file\"  " + q(fileName));
    direct.line(4, "| \"xref\"  " + q(entry.xref));
    direct.line(2, "]");
    direct.entry("kind", kColumn, ":compiled");
    direct.entry("made", kColumn, "{ calendar :gregorian, form :on, value " + made + " }");
    direct.entryQuoted("transcription", kColumn, transcription);
    if (!note.empty()) direct.entryQuoted("note", kColumn, note);
    direct.end();
    out += '\n';
    return;
  }
  std::string body;
  field(body, "in", "-> @source/file");
  field(body, "locator", "[ | element value, | \"file\" " + q(fileName) + ", | \"xref\" " + q(entry.xref) + " ]");
  field(body, "kind", ":compiled");
  field(body, "made", "{ calendar :gregorian, form :on, value " + made + " }");
  field(body, "transcription", q(transcription));
  if (!note.empty()) field(body, "note", q(note));
  out += "{\n";
  out += body;
  out += "    }\n";
}

// Wraps `citeInto` for callers that want the item as a string of its own; the flag tells whether
// the citation's QUAY is 3.
std::pair<std::string, bool> Conv::cite(const Node& citation) {
  std::string item;
  const bool lifts = citeInto(item, citation);
  return {std::move(item), lifts};
}

namespace {

// The tags of a citation's lines that it carries in fields of its own (or
// drops), and of its DATA line.
const std::vector<std::string_view> kCitationOwnTags = {"PAGE",  "DATA", "QUAY",  "NOTE", "SNOTE",
                                                        "OBJE",  "_APID", "_HPID", "_WPID"};
// These three go into fields of the citation record. The sub-lines of TEXT and DATE are gathered
// separately in `citeInto`.
const std::vector<std::string_view> kCitationDataTags = {"TEXT", "WWW", "DATE"};

// Appends `items` joined by `separator`.
void appendJoined(std::string& out, const std::vector<std::string>& items, std::string_view separator) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
}

// The non-blank texts of `notes` and `markers`, in order, with a blank line
// between (as `joinNotes`).
std::string notesAndMarkers(std::string notes, const std::vector<std::string>& markers) {
  // With no markers to merge, the notes are returned untouched and no lists are built for
  // `joinNotes`.
  if (markers.empty()) return base::trimView(notes).empty() ? std::string() : notes;
  return joinNotes({{std::move(notes)}, markers});
}

}  // namespace

// Appends one evidence item to `out` and, as a side effect, adds a citation record to
// `citationRecords` unless an identical one exists. Any number of evidence items may thus point to
// one record. The result is true for QUAY 3 alone, which `fromNoted` uses to raise the confidence.
bool Conv::citeInto(std::string& out, const Node& citation) {
  read("SOUR");
  std::string sourceKeyText;
  std::string_view inlineText;
  // A pointer registers its source through `sourceKey`. Plain text shares the one source "inline",
  // so the text itself must stay part of the record's identity below, or all such citations would
  // merge.
  if (citation.value.starts_with('@')) {
    sourceKeyText = sourceKey(citation.value);
  } else {
    hasInlineCitations = true;
    sourceKeyText = "inline";
    inlineText = base::trimView(citation.value);
  }
  const std::string_view page = base::trimView(citation.val("PAGE"));
  const Node* data = citation.first("DATA");
  // These are views into the citation's own lines, not copies, so the node has to stay in place
  // until the end of the method.
  std::string_view text;
  std::string_view url;
  std::string_view date;
  if (data) {
    text = data->val("TEXT");
    url = base::trimView(data->val("WWW"));
    date = data->val("DATE");
  }
  std::vector<std::string> apids;
  std::vector<std::string> hpids;
  for (const Node* child : citation.children) {
    if (child->tag != "_APID" && child->tag != "_HPID" && child->tag != "_WPID") continue;
    const std::string_view value = base::trimView(child->value);
    if (value.empty()) continue;
    // An _APID value is kept bare and gets its tag back when the provenance is written. The other
    // two tags share one list and carry their names from the start, so they stay distinguishable.
    if (child->tag == "_APID") {
      apids.emplace_back(value);
    } else {
      std::string hpid(child->tag);
      hpid += ' ';
      hpid += value;
      hpids.push_back(std::move(hpid));
    }
  }
  std::vector<std::string> markers = markersExcept(citation, kCitationOwnTags);
  if (data) {
    // The values of TEXT, WWW and DATE have been read above, so they are left out here; the lines
    // below TEXT and DATE are then added with their full paths.
    append(markers, markersUnder(*data, "DATA.", kCitationDataTags));
    for (const Node* textLine : data->children) {
      if (textLine->tag == "TEXT") append(markers, markersUnder(*textLine, "DATA.TEXT."));
    }
    if (const Node* dateLine = data->first("DATE")) append(markers, markersUnder(*dateLine, "DATA.DATE."));
  }
  const std::string note = notesAndMarkers(notesOf(citation), markers);
  // A citation keeps only the links to its pictures: how a link frames its
  // picture is counted, not written.
  std::vector<std::string> mediaRefs;
  if (citation.first("OBJE")) {
    auto links = mediaLinks(citation);
    mediaRefs = std::move(links.first);
    for (std::size_t i = 0; i < links.second.size(); ++i) count("citation-media-framing");
  }

  // What makes two citations the same record: every field, joined.
  std::string& identity = citationScratch;
  // The scratch buffer is reused to spare an allocation per citation. It must stay untouched until
  // the insertion into `citationKeys` below. The \x01 after each part keeps the boundaries: page
  // "ab" with text "c" must not match page "a" with text "bc".
  identity.clear();
  for (const std::string_view part : {std::string_view(sourceKeyText), inlineText, page, text, url, date}) {
    identity += part;
    identity += '\x01';
  }
  // The length is given explicitly because a view made from the bare literal would end at the NUL
  // and be empty, running neighbouring values together.
  appendJoined(identity, apids, std::string_view("\0", 1));
  identity += '\x01';
  appendJoined(identity, hpids, std::string_view("\0", 1));
  identity += '\x01';
  identity += note;
  identity += '\x01';
  appendJoined(identity, mediaRefs, ",");
  std::string citeKey;
  if (const std::string* known = citationKeys.find(identity)) {
    citeKey = *known;
  } else {
    // The number comes from the count of distinct records so far, not of citations: for three
    // citations of which two are alike, "cite-1" and "cite-2" are asked for. `identity` is
    // inserted after this, so the count does not yet include it.
    citeKey = recordKeys.give("cite-" + std::to_string(citationKeys.size() + 1));
    citationKeys.insertOrAssign(identity, citeKey);
    // Text quoted under DATA takes precedence over the inline source text; the view stays empty if
    // both are blank.
    const std::string_view transcription = !base::trimView(text).empty() ? text
                                           : !base::trimView(inlineText).empty() ? inlineText
                                                                                  : std::string_view();
    std::string provenanceText;
    for (const std::string& apid : apids) {
      if (!provenanceText.empty()) provenanceText += '\n';
      provenanceText += "_APID ";
      provenanceText += apid;
    }
    for (const std::string& hpid : hpids) {
      if (!provenanceText.empty()) provenanceText += '\n';
      provenanceText += hpid;
    }
    const bool hasProvenance = !apids.empty() || !hpids.empty();
    // The direct route takes neither a date nor pictures, so a citation with either goes through
    // the fields below, as does one whose key or texts do not qualify.
    if (directEvidence && base::trimView(date).empty() && mediaRefs.empty() && plainKey(sourceKeyText) &&
        writtenAsQuoted(page) && writtenAsQuoted(url) && writtenAsQuoted(transcription) &&
        writtenAsQuoted(provenanceText) && writtenAsQuoted(note)) {
      citationRecords += "    ";
      citationRecords += keyText(citeKey);
      citationRecords += ' ';
      citationRecords += citationRecord(sourceKeyText, page, url, transcription, provenanceText, note);
      citationRecords += '\n';
    } else {
      std::string body;
      field(body, "in", "-> @source/" + keyText(sourceKeyText));
      // The page row is written even when the page is empty, so the locator table has at least one
      // row; the url row appears only when there is a url.
      std::string locator = "[ | element value, | \"page\" " + q(page);
      if (!url.empty()) locator += ", | \"url\" " + q(url);
      field(body, "locator", locator + " ]");
      field(body, "kind", ":compiled");
      std::optional<pvox_genealogy_dates::DateOut> converted;
      if (!base::trimView(date).empty()) converted = pvox_genealogy_dates::date(date, dates);
      // Without a converted date the field is still written, as a value 0 in an unknown calendar,
      // with wording that says the citation gave none.
      field(body, "made",
            "{ " +
                (converted ? converted->text
                           : "calendar :unknown, form :about, value 0, within years 0, as-written " +
                                 q("not stated by the citation")) +
                " }");
      if (!transcription.empty()) field(body, "transcription", q(transcription));
      if (hasProvenance) field(body, "provenance", q(provenanceText));
      if (!mediaRefs.empty()) {
        // The field holds a single picture, so the first is written and each further one is
        // counted.
        field(body, "image", mediaRefs.front());
        for (std::size_t i = 1; i < mediaRefs.size(); ++i) count("citation-images-beyond-the-first");
      }
      if (!note.empty()) field(body, "note", q(note));
      citationRecords += "    " + keyText(citeKey) + " {\n" + body + "    }\n";
    }
    // Holds the offset just past each record, which allows the joined text to be divided at record
    // boundaries. It must be pushed once per record and after its last byte, on both routes.
    citationRecordEnds.push_back(citationRecords.size());
    count("citation-records");
  }

  // QUAY is not part of the identity above: two citations that differ only in it share one record
  // and differ in their evidence items. Any value other than 1, 2 or 3, blank included, leaves the
  // defaults; 1 changes the originality and leaves the informant undetermined.
  const std::string_view quay = base::trimView(citation.val("QUAY"));
  std::string_view originality = ":authored";
  std::string_view informant = ":undetermined";
  if (quay == "3") {
    originality = ":original";
    informant = ":primary";
  } else if (quay == "2") {
    originality = ":original";
    informant = ":secondary";
  } else if (quay == "1") {
    originality = ":derivative";
  }
  // Declared outside the condition because `says` may become a view of it and is read until the
  // item has been written.
  std::string fallback;
  std::string_view says;
  for (const std::string_view candidate : {page, text, inlineText, std::string_view(note)}) {
    if (!base::trimView(candidate).empty()) {
      says = candidate;
      break;
    }
  }
  // A view that was not assigned has a null data pointer, whereas a chosen candidate is non-blank
  // and so points at real text. This tells "none found" without another flag.
  if (says.data() == nullptr) {
    fallback = "a citation of ";
    if (const std::string* known = sourceTitles.find(sourceKeyText)) fallback += *known;
    if (!base::trimView(fallback).empty()) says = fallback;
  }
  count("evidence");
  std::string& identityText = identityScratch;
  identityText.clear();
  // The identity is built from the full `says`, while the item shows it trimmed and cut to 400
  // units. Two long texts that differ only after the cut therefore get identities from different
  // parts.
  appendRowIdentity(identityText, "evidence", {citeKey, says});
  appendEvidenceItem(out, identityText, citeKey, says, originality, informant, {});
  return quay == "3";
}

// Expects a key that passes `plainKey` and texts that pass `writtenAsQuoted`, as `citeInto` tests
// before calling.
std::string Conv::citationRecord(std::string_view sourceKeyText, std::string_view page, std::string_view url,
                                 std::string_view transcription, std::string_view provenance, std::string_view note) {
  std::string standIn;
  direct.citationInto(standIn, sourceKeyText, page, url, transcription, provenance, note);
  return standIn;
}

std::string Conv::evidence(std::string_view recordKey, std::string_view says, std::string_view note) {
  std::string item;
  appendEvidence(item, recordKey, says, note);
  return item;
}

// Writes the evidence for a record of the converter's own, with fixed originality and informant.
// The note is not part of the identity, so two rows that differ only in the note are told apart by
// their occurrence number.
void Conv::appendEvidence(std::string& out, std::string_view recordKey, std::string_view says, std::string_view note) {
  count("evidence");
  std::string& identity = identityScratch;
  identity.clear();
  appendRowIdentity(identity, "evidence", {recordKey, says});
  appendEvidenceItem(out, identity, recordKey, says, ":authored", ":undetermined", note);
}

std::string Conv::evidenceItem(std::string_view identity, std::string_view recordKey, std::string_view says,
                               std::string_view originality, std::string_view informant, std::string_view note) {
  std::string item;
  appendEvidenceItem(item, identity, recordKey, says, originality, informant, note);
  return item;
}

// Writes the item in one of two ways, directly or piece by piece with `q`. It neither counts the
// item nor forms its identity: the callers do both beforehand.
void Conv::appendEvidenceItem(std::string& out, std::string_view identity, std::string_view recordKey,
                              std::string_view says, std::string_view originality, std::string_view informant,
                              std::string_view note) {
  // What `trimSays` gives, without a copy when nothing is cut.
  std::string cut;
  std::string_view saysText = base::trimView(says);
  // The cheap byte count comes first: a UTF-8 text has no more UTF-16 units than bytes, so up to
  // 400 bytes nothing can need cutting and the units need not be counted.
  if (saysText.size() > 400 && base::utf16Length(saysText) > 400) {
    cut = trimSays(says);
    saysText = cut;
  }
  const bool plainRecord = plainKey(recordKey);
  if (directEvidence && plainRecord && writtenAsQuoted(saysText) && writtenAsQuoted(note)) {
    direct.evidenceInto(out, identity, recordKey, saysText, originality, informant, note);
    return;
  }
  out += '@';
  out += identity;
  out += " { record -> @record/";
  if (plainRecord) {
    out += recordKey;
  } else {
    out += keyText(recordKey);
  }
  out += ", says ";
  out += q(saysText);
  out += ", bearing :supports, originality ";
  out += originality;
  out += ", informant ";
  out += informant;
  out += ", directness :direct";
  if (!note.empty()) {
    out += ", note ";
    out += q(note);
  }
  out += " }";
}

std::pair<std::string, std::string> Conv::from(std::string_view recordKey, std::string_view says, const Node* node) {
  return fromNoted(recordKey, says, node, {});
}

// Returns the evidence list and the confidence that follows from it: `:possible`, or `:probable`
// as soon as one SOUR line directly under `node` has QUAY 3. A null node gives just the first item
// and `:possible`.
std::pair<std::string, std::string> Conv::fromNoted(std::string_view recordKey, std::string_view says,
                                                    const Node* node, std::string_view note) {
  // The entry's own evidence comes first and carries the note.
  std::string list;
  appendEvidence(list, recordKey, says, note);
  std::string confidence = ":possible";
  if (node) {
    bool lifted = false;
    for (const Node* sour : node->children) {
      if (sour->tag != "SOUR") continue;
      // The separator needs no test for a first item, because the entry's own evidence is already
      // in the list.
      list += ", ";
      if (citeInto(list, *sour)) lifted = true;
    }
    if (lifted) confidence = ":probable";
  }
  return {std::move(list), std::move(confidence)};
}

namespace {

// The head of a canonical CBOR item: its major type and count.
void cborHead(std::string& out, unsigned major, std::uint64_t n) {
  // The major type fills the top three bits, and the low five hold either the count itself or a
  // code for the number of bytes that follow. A text (major 3) of 5 bytes starts with 0x65, one of
  // 200 bytes with 0x78 0xC8.
  const auto initial = static_cast<char>(major << 5);
  int bytes = 0;
  if (n <= 23) {
    out.push_back(static_cast<char>(initial | static_cast<char>(n)));
    return;
  }
  if (n <= 0xFF) {
    out.push_back(static_cast<char>(initial | 24));
    bytes = 1;
  } else if (n <= 0xFFFF) {
    out.push_back(static_cast<char>(initial | 25));
    bytes = 2;
  } else if (n <= 0xFFFFFFFFULL) {
    out.push_back(static_cast<char>(initial | 26));
    bytes = 4;
  } else {
    out.push_back(static_cast<char>(initial | 27));
    bytes = 8;
  }
  // The count follows with its highest byte first: 300 under major 3 gives 0x79 0x01 0x2C.
  // Canonical form requires the shortest head, hence the ascending tests above.
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
}

}  // namespace

// Gives a SHA-256 digest of the texts and of how often this same list has been seen in
// `occurrences`: 1 the first time, 2 the next. Equal lists thus get different digests, and those
// depend on the order of the calls, so callers must keep that order stable for stable results.
std::string identityDigest(std::initializer_list<std::string_view> texts, TextMap<std::int64_t>& occurrences) {
  // A text that is not valid UTF-8 is repaired by the encoder: such lists go
  // through the values themselves.
  if (!std::all_of(texts.begin(), texts.end(), [](std::string_view text) { return base::isValidUtf8(text); })) {
    std::vector<pelvox::ValuePtr> items;
    for (const std::string_view text : texts) items.push_back(pelvox::mk<pelvox::UText>(std::string(text)));
    const pelvox::Bytes encoded = pelvox::encode(pelvox::mk<pelvox::USeq>(items));
    // The map is keyed by the encoding without the occurrence; with it, no repeat would be
    // recognised.
    std::int64_t occurrence = 1;
    if (std::int64_t* seen = occurrences.findMutable(encoded)) {
      occurrence = ++*seen;
    } else {
      occurrences.insertOrAssign(encoded, 1);
    }
    items.push_back(pelvox::mk<pelvox::UInt>(occurrence));
    return base::sha256Hex(pelvox::encode(pelvox::mk<pelvox::USeq>(std::move(items))));
  }
  // The list's encoding: an array head, then each text's head and bytes.
  std::string encoded;
  // Nine bytes is the longest head, one initial byte and eight of count, so the reservation covers
  // the list whatever its lengths.
  std::size_t size = 9;
  for (const std::string_view text : texts) size += text.size() + 9;
  encoded.reserve(size + 9);
  cborHead(encoded, 4, texts.size());
  for (const std::string_view text : texts) {
    cborHead(encoded, 3, text.size());
    encoded += text;
  }
  std::int64_t occurrence = 1;
  if (std::int64_t* seen = occurrences.findMutable(encoded)) {
    occurrence = ++*seen;
  } else {
    occurrences.insertOrAssign(encoded, 1);
  }
  // With the occurrence: one more item in the head, the count at the end.
  std::string counted;
  counted.reserve(encoded.size() + 18);
  cborHead(counted, 4, texts.size() + 1);
  // Finds the length of the old array head so that it can be skipped and replaced. For two texts
  // the encoding starts with 0x82; the counted list starts with 0x83, goes on from the old byte 1
  // and ends with 0x01 on the first occurrence. The second argument of `append` is a start
  // position here, not a length.
  std::size_t head = 1;
  if (texts.size() > 23) head = texts.size() > 0xFF ? 3 : 2;
  counted.append(encoded, head);
  cborHead(counted, 0, static_cast<std::uint64_t>(occurrence));
  std::string digest;
  base::appendSha256Hex(digest, counted);
  return digest;
}

namespace {

// Builds the word from single bytes, lowest first, so the result depends neither on the machine's
// byte order nor on the alignment of the pointer.
std::uint64_t load64(const char* bytes) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | static_cast<unsigned char>(bytes[i]);
  return word;
}

// `r` must lie between 1 and 63, since a shift by 64 is undefined; the calls here use 27 to 33.
std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Spreads each input bit over the whole word. Zero stays zero, so an empty text hashes to zero in
// both halves.
std::uint64_t finalMix(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

// A 128-bit hash of a text (MurmurHash3, x64 128-bit variant, seed 0).
std::pair<std::uint64_t, std::uint64_t> hash128(std::string_view text) {
  constexpr std::uint64_t c1 = 0x87c37b91114253d5ULL;
  constexpr std::uint64_t c2 = 0x4cf5ad432745937fULL;
  std::uint64_t h1 = 0;
  std::uint64_t h2 = 0;
  const std::size_t blocks = text.size() / 16;
  for (std::size_t i = 0; i < blocks; ++i) {
    std::uint64_t k1 = load64(text.data() + 16 * i);
    std::uint64_t k2 = load64(text.data() + 16 * i + 8);
    k1 *= c1;
    k1 = rotl(k1, 31);
    k1 *= c2;
    h1 ^= k1;
    h1 = rotl(h1, 27);
    h1 += h2;
    h1 = h1 * 5 + 0x52dce729;
    k2 *= c2;
    k2 = rotl(k2, 33);
    k2 *= c1;
    h2 ^= k2;
    h2 = rotl(h2, 31);
    h2 += h1;
    h2 = h2 * 5 + 0x38495ab5;
  }
  const char* tail = text.data() + 16 * blocks;
  const std::size_t rest = text.size() & 15;
  std::uint64_t k1 = 0;
  std::uint64_t k2 = 0;
  // The remaining 0 to 15 bytes are loaded lowest first, the first eight into `k1` and the others
  // into `k2`. A text of 20 bytes is one full block and a rest of 4, which touches `k1` alone.
  for (std::size_t i = rest; i > 8; --i) k2 = (k2 << 8) | static_cast<unsigned char>(tail[i - 1]);
  for (std::size_t i = std::min<std::size_t>(rest, 8); i > 0; --i) k1 = (k1 << 8) | static_cast<unsigned char>(tail[i - 1]);
  if (rest > 8) {
    k2 *= c2;
    k2 = rotl(k2, 33);
    k2 *= c1;
    h2 ^= k2;
  }
  if (rest > 0) {
    k1 *= c1;
    k1 = rotl(k1, 31);
    k1 *= c2;
    h1 ^= k1;
  }
  // The length separates texts whose tails load alike: "a" and "a" followed by a NUL both give
  // `k1` = 0x61.
  h1 ^= text.size();
  h2 ^= text.size();
  h1 += h2;
  h2 += h1;
  h1 = finalMix(h1);
  h2 = finalMix(h2);
  h1 += h2;
  h2 += h1;
  return {h1, h2};
}

}  // namespace

// Has to come before `next`: it creates the table on first use and keeps at least a quarter of the
// slots empty, which lets the probing in `next` end. With 1024 slots, the call made when 768 are
// in use doubles the table. The returned hash holds no slot number, so it stays valid if the table
// grows before `next` is called.
IdentityOccurrences::Hash IdentityOccurrences::prepare(std::string_view key) {
  if (4 * (used_ + 1) > 3 * slots_.size()) grow();
  const auto [first, second] = hash128(key);
  // 0 marks an empty slot.
  const Hash hash{first == 0 ? 1 : first, static_cast<std::uint32_t>(second >> 32)};
  // Asks for the slot's memory early, so that it can arrive while the caller is still putting the
  // row's bytes together.
  __builtin_prefetch(&slots_[static_cast<std::size_t>(hash.low) & (slots_.size() - 1)]);
  return hash;
}

// Counts one more occurrence and returns the new count, starting at 1. Collisions move on to the
// next slot, wrapping at the end. Keys are compared by the 96 bits of hash kept in the slot; the
// text itself is not stored.
std::int64_t IdentityOccurrences::next(Hash hash) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(hash.low) & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.low == 0) {
      slot = Slot{hash.low, hash.high, 1};
      ++used_;
      return 1;
    }
    if (slot.low == hash.low && slot.high == hash.high) return ++slot.count;
  }
}

void IdentityOccurrences::grow() {
  std::vector<Slot> old = std::move(slots_);
  // The size must stay a power of two, because `size - 1` serves as the mask that picks a slot.
  slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.low == 0) continue;
    // Each slot has to be placed anew, since the wider mask can change its position. Entries in
    // the old table are all distinct, so looking for an empty slot is enough and `used_` does not
    // change.
    std::size_t i = static_cast<std::size_t>(slot.low) & mask;
    while (slots_[i].low != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

std::string Conv::rowIdentity(std::string_view kind, std::initializer_list<std::string_view> parts) {
  std::string identity;
  // The 65 are the slash and the 64 hex digits of the digest.
  identity.reserve(kind.size() + 65);
  appendRowIdentity(identity, kind, parts);
  return identity;
}

// Appends "<kind>/" and the SHA-256 of the list of prefix, label, parts and occurrence, without
// clearing `out`. For kind "evidence" with two parts, the list has five items (0x85) and a prefix
// of 28 bytes (0x78 0x1C). Neither `out` nor any part may lie in `occurrenceScratch` or
// `countedScratch`, which are overwritten here.
void Conv::appendRowIdentity(std::string& out, std::string_view kind, std::initializer_list<std::string_view> parts) {
  constexpr std::string_view kPrefixHead = "pelvox/gedcom/";
  constexpr std::string_view kPrefixTail = "-id/v1";
  // The occurrences are counted under the kind and the encoding of the parts:
  // the prefix follows from the kind and the label is the same for every
  // row, so this counts exactly what counting the whole list would, with far
  // shorter keys.
  std::string& occurrenceKey = occurrenceScratch;
  occurrenceKey.assign(kind);
  // Ends the kind, so that its last letters cannot run into the encoded parts; the copy into
  // `counted` skips kind and NUL together.
  occurrenceKey += '\0';
  std::string& counted = countedScratch;
  counted.clear();
  const bool valid = base::isValidUtf8(label) &&
                     std::all_of(parts.begin(), parts.end(), [](std::string_view part) { return base::isValidUtf8(part); });
  IdentityOccurrences::Hash hash;
  if (valid) {
    std::size_t partsSize = 0;
    for (const std::string_view part : parts) partsSize += part.size() + 9;
    occurrenceKey.reserve(occurrenceKey.size() + partsSize);
    for (const std::string_view part : parts) {
      cborHead(occurrenceKey, 3, part.size());
      occurrenceKey += part;
    }
    hash = rowIdentities.prepare(occurrenceKey);
    // The list "<prefix>", label, parts…, occurrence: the prefix is
    // "pelvox/gedcom/<kind>-id/v1".
    counted.reserve(kPrefixHead.size() + kind.size() + kPrefixTail.size() + label.size() + partsSize + 30);
    cborHead(counted, 4, parts.size() + 3);
    cborHead(counted, 3, kPrefixHead.size() + kind.size() + kPrefixTail.size());
    counted += kPrefixHead;
    counted += kind;
    counted += kPrefixTail;
    cborHead(counted, 3, label.size());
    counted += label;
    // Reuses the parts already encoded for the key, starting behind the kind and its NUL.
    counted.append(occurrenceKey, kind.size() + 1);
  } else {
    // A text that is not valid UTF-8 is repaired by the encoder: the list
    // goes through the values themselves.
    std::string prefix(kPrefixHead);
    prefix += kind;
    prefix += kPrefixTail;
    std::vector<pelvox::ValuePtr> items;
    items.push_back(pelvox::mk<pelvox::UText>(prefix));
    items.push_back(pelvox::mk<pelvox::UText>(label));
    // The size of the encoded pair of prefix and label is also the offset at which the parts begin
    // in the longer list, as both heads are one byte long. Adding the parts before this
    // measurement would spoil the offset.
    const std::size_t leading = pelvox::encode(pelvox::mk<pelvox::USeq>(items)).size();
    for (const std::string_view part : parts) items.push_back(pelvox::mk<pelvox::UText>(std::string(part)));
    const pelvox::Bytes encoded = pelvox::encode(pelvox::mk<pelvox::USeq>(items));
    // Both lists' heads take one byte: fewer than 24 items.
    occurrenceKey.append(encoded.begin() + static_cast<std::ptrdiff_t>(leading), encoded.end());
    // The encoded list lacks the occurrence, so its head is replaced by one that counts one item
    // more, and the copy starts after the old head byte.
    cborHead(counted, 4, parts.size() + 3);
    counted.append(encoded.begin() + 1, encoded.end());
    hash = rowIdentities.prepare(occurrenceKey);
  }
  // Rows of equal kind and parts receive 1, 2 and so on in the order of the calls, so a change in
  // the order of conversion can change which row gets which identity.
  const std::int64_t occurrence = rowIdentities.next(hash);
  cborHead(counted, 0, static_cast<std::uint64_t>(occurrence));
  out += kind;
  out += '/';
  base::appendSha256Hex(out, counted);
}

// Lets a key through only if such a person exists; otherwise it counts the failed reference and
// returns an empty key. An empty key is returned without being counted. The lookup comes before
// the test for "void", so a person filed under that key would be found.
std::string Conv::have(std::string_view personKey) {
  if (personKey.empty()) return {};
  if (individuals.find(personKey)) return std::string(personKey);
  count(personKey == "void" ? "void-pointer" : "dangling-pointer");
  return {};
}

}  // namespace pvox_genealogy_service
