// Document assembly: the records sorted and filed, the header read, the
// section writers driven in order, and the document written around their
// sections; with the small writers every section shares (markers, subtrees,
// notes, transcriptions, the declared table, the import note) and the
// reading of DATE lines.
#include <algorithm>
#include <charconv>
#include <future>
#include <system_error>

#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"
#include "converter/pvox_conversion.h"

namespace pvox_genealogy_service {
namespace {

// subtree skips a node with one of these tags together with everything below it, and adds a single
// dropped-by-design count however many lines hung from it.
constexpr std::string_view kDroppedByDesign[] = {"SUBN",  "ANCI",  "DESI",   "_FOOT", "_WT_USER", "_USER", "_CLON",
                                                 "_ENCR", "_ATL",  "_CREA",  "_MSER", "_SIZE",    "_STYPE", "_TID",
                                                 "_PID",  "_LKID", "_ENV",   "_TREE", "_PARM",    "_DATE"};

// These tags are tallied in readCounts as subtree and the submitter loop pass over them. The match
// is exact, unlike the sameTag comparison used for the dropped tags.
bool isReadCounted(std::string_view tag) { return tag == "NAME" || tag == "SOUR" || tag == "ADDR" || tag == "OBJE"; }

// Added to the warnings by assemble when neither the header's submitter nor its corporation yields
// a name.
constexpr std::string_view kUnknownAuthorWarning =
    "the file names no submitter, so :researcher is `unknown-author`. See an-unattributed-file-says-so";

constexpr std::string_view kSlashParseMeans =
    "the FILE's assumption: one or more given names and an inherited family name, the family name written between "
    "slashes or in a SURN substructure. It is a fact about the file and not a finding about the people in it";

constexpr std::string_view kCoverageMethod =
    "Converted whole from a GEDCOM file by veldra. Nothing here was read from a record: every assertion is the "
    "file's, at :possible unless a citation lifts it, with one evidence entry citing the file's own entry for the "
    "person or family concerned and one more for each citation the file gives.";

constexpr std::string_view kCoverageOmits =
    "Nothing was deliberately left out: the file was converted whole. What is ABSENT is everything the file never "
    "had \u2014 no citation is resolved to the register it cites, no search is recorded, no reasoning is written, "
    "and no place is located. A reader should treat this document as a starting point that carries its own "
    "provenance, not as research.";

constexpr std::string_view kInlineNote =
    "A GEDCOM citation may describe its source in its own words instead of pointing at a SOUR record. Each such "
    "citation is a :record here, and this entry exists only to hold them.";

// How many person and family records a file needs before they are written on
// a thread of their own beside the other sections. A file of some hundreds of
// kilobytes has about this many; below it a thread costs more to start than
// it saves, and the large files the converter is tuned for stay well above.
constexpr std::size_t kRecordsOnAThread = 1000;

// What the header record says.
struct Header {
  // Starts as the file name. The header's SOUR replaces it with its NAME line if that has text, or
  // else with its own value.
  std::string sourceName;
  std::string corporation;
  // Held as written, so it may be a pointer such as @U1@ until step 4 of assemble looks for the
  // record it names.
  std::string submitter;
  std::string rights;
  // Markers for the header's lines, which end up in the note of the `file` source.
  std::vector<std::string> lines;
};

// Appends "<indent><key> <value>\n".
void entry(std::string& out, std::string_view indent, std::string_view key, std::string_view value) {
  out += indent;
  out += key;
  out += ' ';
  out += value;
  out += '\n';
}

// Appends a block entry whose body is already indented.
void blockEntry(std::string& out, std::string_view indent, std::string_view key, std::string_view body) {
  out += indent;
  out += key;
  out += " {\n";
  out += body;
  out += indent;
  out += "}\n";
}

}  // namespace

bool isDroppedByDesign(std::string_view tag) {
  return std::any_of(std::begin(kDroppedByDesign), std::end(kDroppedByDesign),
                     [tag](std::string_view dropped) { return sameTag(dropped, tag); });
}

std::string marker(std::string_view path, std::string_view value) {
  std::string folded;
  folded.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    folded.push_back(value[i]);
    // The first break of the pair has been kept, so stepping over the second is what removes the
    // blank line.
    if (value[i] == '\n' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
  }
  const std::string_view trimmed = base::trimView(folded);
  std::string out = "GEDCOM ";
  out += path;
  // A line with no value, or one of blanks alone, leaves just its path, with no colon trailing
  // after it.
  if (!trimmed.empty()) {
    out += ": ";
    out += trimmed;
  }
  return out;
}

// The separator is written before a text and not after it, and blank texts are passed over first,
// so no separator is doubled or left at the end. {{"a", ""}, {"b"}} gives "a\n\nb". The texts
// themselves are not trimmed.
std::string joinNotes(const std::vector<std::vector<std::string>>& lists) {
  std::string out;
  for (const auto& list : lists) {
    for (const std::string& text : list) {
      if (base::trimView(text).empty()) continue;
      if (!out.empty()) out += "\n\n";
      out += text;
    }
  }
  return out;
}

// Same rule as joinNotes for a single list, which spares the caller copying it into an outer
// vector.
std::string joinNoteList(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& text : list) {
    if (base::trimView(text).empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += text;
  }
  return out;
}

Conv::Conv(std::string fileName_, std::string label_, std::string scope_, std::string documentDate_,
           std::vector<std::string> warnings_, PvoxGenealogyService::ReadMediaFunction readMedia_, bool embedMedia_)
    : fileName(std::move(fileName_)),
      label(std::move(label_)),
      scope(std::move(scope_)),
      documentDate(std::move(documentDate_)),
      warnings(std::move(warnings_)),
      readMedia(std::move(readMedia_)),
      embedMedia(embedMedia_) {
  // Dates are written with the context's tolerance while importNote prints abtYears, so the two
  // must agree or the note would misstate the document.
  dates.abtYears = abtYears;
}

// Returns the total after adding one, so the first call for a name gives 1.
std::int64_t Conv::count(std::string_view name) {
  std::int64_t* n = counts.findMutable(name);
  if (!n) {
    counts.insertOrAssign(std::string(name), 1);
    return 1;
  }
  return ++*n;
}

// Merges the tallies of a conversion state that wrote part of the document: totals are added (3
// and 2 give 5), handled tags are united and warnings go after those already here. The direct
// values are not part of this; assemble moves them separately because the text that refers to them
// has to be renumbered.
void Conv::takeCounts(const Conv& other) {
  const auto add = [](TextMap<std::int64_t>& into, const TextMap<std::int64_t>& from) {
    for (const auto& [name, n] : from) {
      if (std::int64_t* mine = into.findMutable(name)) {
        *mine += n;
      } else {
        into.insertOrAssign(name, n);
      }
    }
  };
  add(counts, other.counts);
  add(readCounts, other.readCounts);
  for (const auto& [tag, handled] : other.handledTags) handledTags.insertOrAssign(tag, handled);
  warnings.insert(warnings.end(), other.warnings.begin(), other.warnings.end());
}

// Works as count does, but in a tally of its own for lines read, so that these stay apart from the
// counts of what was written.
std::int64_t Conv::read(std::string_view tag) {
  std::int64_t* n = readCounts.findMutable(tag);
  if (!n) {
    readCounts.insertOrAssign(std::string(tag), 1);
    return 1;
  }
  return ++*n;
}

namespace {

// The GEDCOM tag of a kind of record.
std::string_view recordTag(Conv::RecordKind kind) {
  switch (kind) {
    case Conv::RecordKind::kPerson:
      return "INDI";
    case Conv::RecordKind::kFamily:
      return "FAM";
    case Conv::RecordKind::kMedia:
      return "OBJE";
  }
  // Reached by no enumerator above; it gives a value outside them an empty tag.
  return {};
}

}  // namespace

// Claims a key for a record and remembers which xref it answers to. The first record with an xref
// owns it in xrefKeys. A later one of another kind is filed in laterKindKeys, and a later one of
// the same kind gets its own key but leaves pointers resolving to the first. Each call claims a
// new key, so it must run once per record.
std::string Conv::recordKeyFor(std::string_view xref, RecordKind kind) {
  // References name records by bare keys, so a record's key must stand bare:
  // a record without an xref, or with one of no letter or digit, is keyed
  // "record", and an xref that reads as a literal ("@TRUE@") gets "-x".
  std::string bare = key(xref);
  if (bare.empty()) {
    bare = "record";
  } else if (!plainKey(bare)) {
    bare += "-x";
  }
  std::string given = recordKeys.give(std::move(bare));
  if (const XrefKey* first = xrefKeys.find(xref)) {
    if (first->kind != kind) {
      // The kind goes in front of the xref as one character, so one map can hold the same xref for
      // several kinds. recordKeyOf has to build its lookup key in the same way.
      std::string later(1, static_cast<char>(kind));
      later += xref;
      // Testing before inserting keeps the earliest record of the later kind and gives one warning
      // for each xref and kind, however many records repeat it.
      if (!laterKindKeys.contains(later)) {
        laterKindKeys.insertOrAssign(std::move(later), given);
        warnings.push_back("the file gives the xref " + std::string(xref) + " to records of two kinds, " +
                           std::string(recordTag(first->kind)) + " and " + std::string(recordTag(kind)) +
                           ": each pointer names the record of the kind its tag expects");
      }
    }
  } else {
    xrefKeys.insertOrAssign(std::string(xref), XrefKey{given, kind});
  }
  return given;
}

// The strict lookup: null unless a record of exactly this kind has the xref. The result points
// into this object's maps and is not a copy.
const std::string* Conv::recordKeyOf(std::string_view xref, RecordKind kind) const {
  const XrefKey* first = xrefKeys.find(xref);
  if (!first) return nullptr;
  if (first->kind == kind) return &first->key;
  // Files that reuse no xref across kinds leave this map empty, and the return here spares them
  // building a key string.
  if (laterKindKeys.empty()) return nullptr;
  std::string later(1, static_cast<char>(kind));
  later += xref;
  return laterKindKeys.find(later);
}

// The lenient lookup: when no record of the wanted kind has the xref, it gives the key of the
// first record that does. A family pointer to an xref held by a person alone yields that person's
// key, and an unknown xref yields an empty string.
std::string Conv::keyOf(std::string_view xref, RecordKind kind) const {
  const XrefKey* first = xrefKeys.find(xref);
  if (!first) return {};
  if (first->kind == kind) return first->key;
  const std::string* ofKind = recordKeyOf(xref, kind);
  return ofKind ? *ofKind : first->key;
}

// Turns a node and its descendants into markers, parents before children and in file order. A SOUR
// under HEAD with a VERS below it gives the paths HEAD.SOUR and HEAD.SOUR.VERS. The pending list
// replaces recursion, so deep nesting does not use up the call stack. It also marks tags as
// handled and adds to the counts, so calling it twice on a node counts its lines twice.
std::vector<std::string> Conv::subtree(const Node& node, std::string_view path) {
  std::vector<std::string> out;
  std::vector<std::pair<const Node*, std::string>> pending;
  pending.emplace_back(&node, std::string(path));
  while (!pending.empty()) {
    auto [current, currentPath] = std::move(pending.back());
    pending.pop_back();
    // This test comes before the tag is marked as handled and before the children are queued,
    // which is how a dropped node takes its whole branch with it. If the starting node is dropped,
    // the result is empty.
    if (isDroppedByDesign(current->tag)) {
      count("dropped-by-design");
      continue;
    }
    handledTags.insertOrAssign(std::string(current->tag), true);
    if (isReadCounted(current->tag)) read(current->tag);
    out.push_back(marker(currentPath, current->value));
    // The list is popped from its end, so children are pushed last to first to come out in file
    // order.
    for (auto child = current->children.rbegin(); child != current->children.rend(); ++child) {
      pending.emplace_back(*child, currentPath + "." + std::string((*child)->tag));
    }
  }
  return out;
}

// Writes a node back as GEDCOM lines, one for each node: level, xref if there is one, tag, value.
// Unlike subtree it keeps the dropped tags and touches no count. A level 1 NOTE with the value
// "a\nb" becomes "1 NOTE a / b", so a value cannot be mistaken for several lines.
std::string Conv::flatten(const Node& node) {
  std::string out;
  // Room for a record of a few dozen lines, so that most never grow.
  out.reserve(1024);
  std::vector<const Node*> pending{&node};
  while (!pending.empty()) {
    const Node* current = pending.back();
    pending.pop_back();
    // Longer than any 64-bit integer with its sign, so the conversion cannot run out of room and
    // its error code is not looked at.
    char digits[24];
    const auto level = std::to_chars(digits, digits + sizeof digits, current->level);
    out.append(digits, level.ptr);
    if (!current->xref.empty()) {
      out += ' ';
      out += current->xref;
    }
    out += ' ';
    out += current->tag;
    if (!current->value.empty()) {
      out += ' ';
      // The value's lines, joined by " / ".
      std::string_view rest = current->value;
      for (std::size_t at = rest.find('\n'); at != std::string_view::npos; at = rest.find('\n')) {
        out += rest.substr(0, at);
        out += " / ";
        rest.remove_prefix(at + 1);
      }
      // What follows the last line break, or the whole value when it had none.
      out += rest;
    }
    out += '\n';
    for (auto child = current->children.rbegin(); child != current->children.rend(); ++child) pending.push_back(*child);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Records one row of the declared table. The key is "extends/value", so declaring the same pair
// again replaces the row and does not add a second.
void Conv::declare(std::string extends, std::string value, std::string means, std::string nearest) {
  // Built first because the next statement moves both strings away.
  std::string rowKey = extends + "/" + value;
  declarations.insertOrAssign(std::move(rowKey),
                              Declaration{std::move(extends), std::move(value), std::move(means), std::move(nearest)});
}

// The text of the converter's general statements, used in both the `file` source's note and the
// coverage note. The tolerance is the one part filled in; the rest is fixed prose describing rules
// applied elsewhere, so a change to such a rule, for example which QUAY lifts an assertion, needs
// the matching sentence changed here.
std::string Conv::importNote() const {
  const std::string n = base::formatInt(abtYears);
  return "Imported by veldra under @mapping/genealogy/gedcom/v0.\n\n"
         "FOUR CHOICES ARE THE CONVERTER'S AND NOT THE FILE'S. An ABT date is given a " +
         n +
         "-year tolerance. A date with no calendar escape is read as :gregorian, which is wrong for every pre-1752 "
         "English date and cannot be detected. A union's :formality is inferred :religious where the marriage place "
         "name reads as a place of worship \u2014 those carry a :because naming the place \u2014 and :civil "
         "otherwise. And every assertion is :possible unless a citation for it carries QUAY 3, because a compiled "
         "tree states facts and says little about what they rest on.\n\n"
         "THREE THINGS ARE TRUE OF EVERY ENTITY HERE AND ARE SAID ONLY HERE. Each :record is one 0-level GEDCOM "
         "record, and its :made is that record's own CHAN date where it had one and this file's date where it did "
         "not. Each :place is one distinct PLAC string, typed :unlocated and NOT split at its commas \u2014 the "
         "commas are not a hierarchy and the file states no PLAC FORM. Each person unifies exactly one persona, "
         "because one imported record depicts one person and the unification asserts nothing beyond that.\n\n"
         "A :parent-of carries a :because only where the file qualified the link itself, through PEDI or _FREL or "
         "_MREL. An unqualified link is :presumed-birth, which is PEDI's own default and is a presumption stated as "
         "one.\n\n"
         "A SOUR CITATION IS A :record INSIDE THE SOURCE IT NAMES. Its kind is :compiled, because a citation does "
         "not say what kind of record it reads; its :made is unstated unless the citation's DATA DATE gives one; "
         "and the assertion that cites it carries a second evidence entry pointing at it. Identical citations share "
         "one record. A source the file cites and does not contain is a :source that says so, and a citation that "
         "names no source record is held under the source `inline`.\n\n"
         "MEDIA. Each FILE of an OBJE record, or of an OBJE written in place, is a :media entry, keyed by the "
         "record's xref where it had one. A link from a person, an event, a union or a citation is a reference to "
         "that entry, and says nothing about who a picture shows. A CROP, a TITL or a _PRIM under a link is a "
         ":framing row beside the :media it frames, the crop as fractions of the picture's own size, and the "
         "picture _PRIM marks is listed first. Wherever the file was found beside the GEDCOM its :bytes are carried "
         "with their :digest, unless the import was asked to refer to the files by path, in which case only the "
         ":digest is written; a file that was not found has neither.";
}

// Completes a header date to a full day, since the document's date needs one. The dashes tell how
// much was given: 1999-05-02 stays, 1999-05 becomes 1999-05-01, and a bare 1999 becomes
// 1999-01-01. Text with no plain date in it gives the fallback.
std::string Conv::headDate(std::string_view dateText, std::string_view fallback) {
  const pvox_genealogy_dates::Simple plain = pvox_genealogy_dates::simple(dateText);
  if (plain.text.empty()) return std::string(fallback);
  const auto dashes = std::count(plain.text.begin(), plain.text.end(), '-');
  if (dashes == 2) return plain.text;
  if (dashes == 1) return plain.text + "-01";
  return pvox_genealogy_dates::padYear(plain.text) + "-01-01";
}

// Gives the body of a date entry, from the line's value if it has one and otherwise from its
// PHRASE. No node, or a node with neither, gives nullopt, so the caller can leave the entry out.
// Counters go to the caller's context.
std::optional<std::string> Conv::dateOf(const Node* dateNode, DateCtx& context) {
  if (!dateNode) return std::nullopt;
  const std::string phrase(base::trimView(dateNode->val("PHRASE")));
  if (!base::trimView(dateNode->value).empty()) {
    std::optional<pvox_genealogy_dates::DateOut> out = pvox_genealogy_dates::date(dateNode->value, context);
    std::string body = out ? std::move(out->text) : std::string();
    // The date text may already carry an as-written part; the check keeps the phrase from adding a
    // second one.
    if (!phrase.empty() && body.find("as-written") == std::string::npos) body += ", as-written " + q(phrase);
    auto [timed, added] = pvox_genealogy_dates::withTime(body, dateNode->val("TIME"));
    if (added) body = std::move(timed);
    return body;
  }
  // Words alone cannot be placed in time, so the entry says so with an unknown calendar and value
  // 0, keeps the words as written, and is counted as unparseable.
  if (!phrase.empty()) {
    ++context.unparseableDate;
    return "calendar :unknown, form :about, value 0, within years " + base::formatInt(context.abtYears) +
           ", as-written " + q(phrase);
  }
  return std::nullopt;
}

// Runs the whole conversion. Steps 1 to 9 settle what the writers look up: keys, the document's
// date, and the records behind pointers. The section writers then fill separate bodies, and the
// frame is written around them. Their order matters, because a pointer may name a record that
// stands later in the file. Call it once per object: it adds to the counts and moves out the
// direct values.
Assembled Conv::assemble(const std::vector<const Node*>& roots) {
  // 1. Sort the records.
  // Keys are unique, so the maps keep the records in file order.
  TextMap<const Node*>& persons = individuals;
  TextMap<const Node*> families;
  // The number of top-level records is an upper bound here, as HEAD, TRLR and others take no key
  // in this loop.
  recordKeys.reserve(roots.size());
  xrefKeys.reserve(roots.size());
  std::vector<const Node*> others;
  const Node* head = nullptr;
  for (const Node* root : roots) {
    if (root->tag == "INDI") {
      persons.insertOrAssign(recordKeyFor(root->xref, RecordKind::kPerson), root);
    } else if (root->tag == "FAM") {
      families.insertOrAssign(recordKeyFor(root->xref, RecordKind::kFamily), root);
    } else if (root->tag == "HEAD") {
      // Should a file hold several HEAD records, the last one is used.
      head = root;
    } else if (root->tag != "TRLR") {
      // Kept in file order; the steps below each pick from this list by tag.
      others.push_back(root);
    }
  }

  // 2. The tag census.
  census(roots);

  // 3. The header.
  Header header;
  header.sourceName = fileName;
  if (head) {
    if (const Node* sour = head->first("SOUR")) {
      read("SOUR");
      if (!sour->val("NAME").empty()) {
        header.sourceName = sour->val("NAME");
      } else if (!sour->value.empty()) {
        header.sourceName = sour->value;
      }
      header.corporation = base::trim(sour->val("CORP"));
    }
    if (const Node* date = head->first("DATE"); date && !date->value.empty()) {
      // The returned date is not used. The call is made for its effect on the `dates` context,
      // whose counters are reported in step 15.
      pvox_genealogy_dates::date(date->value, dates);
      // The file's own date overrides the one passed to the constructor, which remains as the
      // fallback. This has to precede the writers, and the copy of documentDate handed to
      // peopleRecords.
      documentDate = headDate(date->value, documentDate);
    }
    header.submitter = head->val("SUBM");
    header.rights = base::trim(head->val("COPR"));
    if (const Node* plac = head->first("PLAC")) placeForm = base::trim(plac->val("FORM"));
    // Every child is kept as markers, including those whose values were picked out above, so the
    // note shows the header whole.
    for (const Node* child : head->children) {
      std::vector<std::string> lines = subtree(*child, "HEAD." + std::string(child->tag));
      header.lines.insert(header.lines.end(), std::make_move_iterator(lines.begin()),
                          std::make_move_iterator(lines.end()));
    }
  }

  // 4. The researcher.
  std::string researcher = header.submitter;
  for (const Node* record : others) {
    // While researcher still holds the pointer @U1@, a SUBM record with that xref matches and its
    // NAME takes the pointer's place. A record with a blank NAME changes nothing.
    if (record->tag != "SUBM" || record->xref.empty() || record->xref != researcher) continue;
    const std::string name = base::trim(record->val("NAME"));
    if (!name.empty()) researcher = name;
  }
  // Still starting with @ means no record gave a name. It is cleared so that the pointer is not
  // printed as an author and the corporation gets its turn.
  if (researcher.starts_with('@')) researcher.clear();
  if (researcher.empty()) researcher = header.corporation;
  if (researcher.empty()) {
    warnings.emplace_back(kUnknownAuthorWarning);
    researcher = "unknown-author";
  }

  // 5. The scope.
  const std::string scopeText =
      !scope.empty() ? scope
                     : "Everything in " + fileName +
                           ", converted whole. The file's own coverage is not stated by the file and is not known.";

  // 6. File the records that pointers name.
  for (const Node* record : others) {
    // Without an xref no pointer can reach the record, so there is nothing to file it under. Where
    // two records of a tag share an xref, the later one replaces the earlier.
    if (record->xref.empty()) continue;
    if (record->tag == "SOUR") {
      sourceRecords.insertOrAssign(std::string(record->xref), record);
    } else if (record->tag == "NOTE" || record->tag == "SNOTE") {
      noteRecords.insertOrAssign(std::string(record->xref), record);
    } else if (record->tag == "REPO") {
      repositoryRecords.insertOrAssign(std::string(record->xref), record);
    } else if (record->tag == "OBJE") {
      mediaRecords.insertOrAssign(std::string(record->xref), record);
    }
  }

  // 7. Sources defined by records come before those only cited.
  for (const Node* record : others) {
    if (record->tag != "SOUR" || record->xref.empty()) continue;
    read("SOUR");
    sourceKey(record->xref);
  }

  // 8. Multimedia records.
  for (const Node* record : others) {
    if (record->tag != "OBJE" || record->xref.empty()) continue;
    read("OBJE");
    recordMedia(record->xref);
  }

  // 9. Submitter records are counted, not carried.
  for (const Node* record : others) {
    if (record->tag != "SUBM" && record->tag != "SUBN") continue;
    // Starts from the children, so the record's own line is not counted. Unlike subtree, which
    // counts a dropped branch once, this loop counts every line beneath the record.
    std::vector<const Node*> pending(record->children.rbegin(), record->children.rend());
    while (!pending.empty()) {
      const Node* line = pending.back();
      pending.pop_back();
      handledTags.insertOrAssign(std::string(line->tag), true);
      if (isReadCounted(line->tag)) read(line->tag);
      count("dropped-by-design");
      pending.insert(pending.end(), line->children.rbegin(), line->children.rend());
    }
  }

  // The records of persons and families are written on a thread of their
  // own while the sections below are: each reads only its record's lines and
  // what is settled by now (the record keys, the document's date), into a
  // conversion state of its own whose counts and direct values are taken
  // over, in order, where one pass would have written them. When no thread
  // can be started they are written there instead.
  Conv peopleRecords(fileName, label, scope, documentDate, {}, readMedia, embedMedia);
  peopleRecords.directEvidence = directEvidence;
  Assembled::Section records;
  // Captures by reference, so until the thread is done the code below may read persons and
  // families but must not change them, and must leave `records` and peopleRecords alone.
  const auto writePeopleRecords = [&] {
    for (const auto& [k, individual] : persons) peopleRecords.record(records.text(), k, *individual);
    for (const auto& [k, family] : families) peopleRecords.record(records.text(), k, *family);
  };
  // A few records are written below, on this thread: starting a thread for
  // them costs more than it saves.
  std::future<void> peopleRecordsWritten;
  // The sum counts: 600 persons and 400 families reach the threshold. Setting threads to 1 keeps
  // all the work on this thread.
  if (persons.size() + families.size() >= kRecordsOnAThread && threads != 1) {
    try {
      // If the thread cannot start, the future stays invalid and the work is done further down. A
      // future from std::async waits in its destructor, and this one is declared after the state
      // the thread writes to, so if a section writer throws, the thread has ended before that
      // state is destroyed.
      peopleRecordsWritten = std::async(std::launch::async, writePeopleRecords);
    } catch (const std::system_error&) {
    }
  }

  // 10 to 13. The sections of persons, events and relations.
  Assembled::Section personas;
  Assembled::Section personsSection;
  Assembled::Section events;
  Assembled::Section relations;
  // A list section is enclosed in square brackets, the others in braces.
  relations.list = true;
  for (const auto& [k, individual] : persons) {
    person(personsSection.text(), k, *individual);
    personEvents(events.text(), k, *individual, dates);
  }
  // Family events follow all personal events in the same section, and the one `dates` context is
  // passed throughout, so its counters add up over all these loops.
  for (const auto& [k, family] : families) {
    familyEvents(events.text(), k, *family, dates);
    familyRelations(relations.text(), k, *family, persons, dates);
  }
  for (const auto& [k, individual] : persons) {
    personAssociations(relations.text(), k, *individual);
  }
  // Written last but placed ahead of the persons in the document; each section has its own body,
  // so the order of writing need not be the order of appearance.
  for (const auto& [k, individual] : persons) {
    persona(personas.text(), k, *individual);
  }

  // 14. The document.
  Assembled document;
  document.threads = threads;
  std::string& out = document.frame;
  // Writes a section's key and its empty body; `body` is written in place
  // of it when the pieces are joined.
  const auto section = [&](std::string_view key, Assembled::Section&& body) {
    // The frame holds the key and both brackets, and `at` marks the spot just after the opening
    // line. For "  events {\n", 11 characters, starting at offset 100, it is 111. Sections have to
    // be added as the frame grows, since joined relies on rising offsets.
    out += "  ";
    out += key;
    out += body.list ? " [\n" : " {\n";
    body.at = out.size();
    out += body.list ? "  ]\n" : "  }\n";
    document.sections.push_back(std::move(body));
  };
  out += "%pelvox 0 " + label + "\n\n";
  out += "-- Converted from GEDCOM by veldra, under\n"
         "-- @mapping/genealogy/gedcom/v0. Every assertion here is the FILE's, not the\n"
         "-- converter's, and every one of them is :possible unless a citation lifts it:\n"
         "-- an imported tree states facts and says little about what they rest on.\n\n";
  out += "genealogy @" + label + " {\n";
  entry(out, "  ", "conforms", "-> @vocab/genealogy/v0");
  entry(out, "  ", "title", q("Converted from " + fileName));
  entry(out, "  ", "status", ":draft");
  entry(out, "  ", "at", documentDate);
  entry(out, "  ", "researcher", q(researcher));
  entry(out, "  ", "scope", q(scopeText));
  if (!header.rights.empty()) entry(out, "  ", "rights", q(header.rights));
  out += "\n  naming-practices {\n    gedcom-slash-parse {\n";
  entry(out, "      ", "means", q(kSlashParseMeans));
  entry(out, "      ", "order", "[ :given, :family ]");
  entry(out, "      ", "inherited", "[ :family ]");
  out += "    }\n  }\n\n";

  // The REPO records no source carries travel in the file source's note.
  std::vector<std::string> fileLines = std::move(header.lines);
  for (const Node* record : others) {
    // Has to run after the sources are settled, because a repository already carried by one of
    // them is left out here.
    if (record->tag != "REPO" || record->xref.empty() || carriedRepositories.contains(record->xref)) continue;
    std::vector<std::string> lines = subtree(*record, "REPO");
    // The first marker is the record's own line, which says nothing of its xref. Replacing it
    // gives "GEDCOM REPO: @R1@", which shows which repository the lines after it belong to.
    if (!lines.empty()) lines.front() = marker("REPO", record->xref);
    fileLines.insert(fileLines.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  }

  // Built once for its two uses, in the `file` source and in the coverage block.
  const std::string note = importNote();
  {
    Assembled::Section sources;
    std::string file;
    entry(file, "      ", "kind", ":compiled-work");
    entry(file, "      ", "title", q(header.sourceName));
    entry(file, "      ", "author", q(researcher));
    entry(file, "      ", "date", documentDate);
    entry(file, "      ", "reference", q(fileName));
    if (!header.rights.empty()) entry(file, "      ", "rights", q(header.rights));
    entry(file, "      ", "note", q(joinNotes({{note}, fileLines})));
    blockEntry(sources.text(), "    ", "file", file);
    count("sources");
    // The map is read through sourceOrder, which fixes the order in the document; a pointer with
    // no written entry is passed over.
    for (const std::string& pointer : sourceOrder) {
      if (const std::string* text = sourceEntries.find(pointer)) {
        sources.text() += *text;
      }
    }
    // The `inline` source exists just when some citation named no source record.
    if (hasInlineCitations) {
      std::string inlineSource;
      entry(inlineSource, "      ", "kind", ":compiled-work");
      entry(inlineSource, "      ", "title", q("Citations the file writes in place, naming no source record"));
      entry(inlineSource, "      ", "note", q(kInlineNote));
      blockEntry(sources.text(), "    ", "inline", inlineSource);
      count("sources");
    }
    section("sources", std::move(sources));
  }

  {
    // A valid future means the thread was started. get waits for it and rethrows here anything it
    // threw; otherwise the same work runs now.
    if (peopleRecordsWritten.valid()) {
      peopleRecordsWritten.get();
    } else {
      writePeopleRecords();
    }
    takeCounts(peopleRecords);
    // The records written apart number their direct values within their own state. absorb adds
    // those values to this object's and tells where the first landed, and the loop below shifts
    // the numbers in the text to match. This must precede the media records, which are appended to
    // the same section and already use this object's numbering.
    const std::size_t firstValue = direct.absorb(std::move(peopleRecords.direct));
    for (std::string& piece : records.pieces) renumberStandIns(piece, firstValue);
    // Placed after the thread has finished and after the event, relation and persona loops, since
    // all of them read these lines.
    if (releasedLines) {
      // Nothing reads the lines of persons and families any more.
      for (const auto& [k, individual] : persons) releasedLines->written(*individual);
      for (const auto& [k, family] : families) releasedLines->written(*family);
    }
    // mediaRecordOrder and mediaRecordKeys run in parallel: entry i of one belongs to entry i of
    // the other.
    for (std::size_t i = 0; i < mediaRecordOrder.size(); ++i) {
      if (const Node* const* media = mediaRecords.find(mediaRecordOrder[i])) {
        record(records.text(), mediaRecordKeys[i], **media);
      }
    }
    // citationRecords is one long string and the ends say where each record stops: ends of 120 and
    // 300 give the ranges 0 to 120 and 120 to 300. text() is asked for again for each record, so
    // each is appended whole.
    std::size_t from = 0;
    for (const std::size_t end : citationRecordEnds) {
      records.text().append(citationRecords, from, end - from);
      from = end;
    }
    // Swapping with an empty temporary releases the memory at once, which clear need not do.
    std::string().swap(citationRecords);
    section("records", std::move(records));
  }

  // Places, media, events, relations and the declared table are left out when they have nothing to
  // show, whereas sources, records, personas and persons are written even if empty.
  if (!placeOrder.empty()) {
    Assembled::Section places;
    for (const std::string& text : placeOrder) {
      // at requires a key for every text in placeOrder, so the two must be filled together.
      placeBlock(places.text(), text, placeKeys.at(text));
      count("places");
    }
    section("places", std::move(places));
  }
  if (!mediaOrder.empty()) {
    Assembled::Section media;
    for (const std::string& k : mediaOrder) {
      if (const std::string* text = mediaEntries.find(k)) {
        media.text() += *text;
      }
    }
    section("media", std::move(media));
  }
  section("personas", std::move(personas));
  section("persons", std::move(personsSection));
  if (!events.empty()) section("events", std::move(events));
  if (!relations.empty()) section("relations", std::move(relations));
  if (!declarations.empty()) {
    std::vector<const Declaration*> rows;
    for (const auto& [rowKey, row] : declarations) rows.push_back(&row);
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting positions leaves the map as it is. rows was filled in the map's own order, so
    // position i means the same row in both. The order by UTF-16 key makes the table independent
    // of which declaration came first, and unique keys leave no ties.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return base::lessUtf16(declarations.entryAt(a).first, declarations.entryAt(b).first);
    });
    out += "  declared [\n    | extends value means nearest\n";
    for (const std::size_t i : order) {
      const Declaration& row = *rows[i];
      out += "    | " + q(row.extends) + " " + symbolText(row.value) + " " + q(row.means) + " " +
             symbolText(row.nearest) + "\n";
      count("declarations");
    }
    out += "  ]\n";
  }
  {
    // Like the declared table, this small block goes straight into the frame and is not a section
    // body.
    std::string coverage;
    entry(coverage, "    ", "depth", ":outline");
    entry(coverage, "    ", "as-of", documentDate);
    entry(coverage, "    ", "method", q(kCoverageMethod));
    entry(coverage, "    ", "omits", q(kCoverageOmits));
    entry(coverage, "    ", "note", q(note));
    blockEntry(out, "  ", "coverage", coverage);
  }
  out += "}\n";

  // 15. The date counters.
  counts.insertOrAssign("assumed-gregorian", dates.assumedGregorian);
  counts.insertOrAssign("unparseable-date", dates.unparseableDate);
  counts.insertOrAssign("dual-dated", dates.dualDated);
  counts.insertOrAssign("approximated", dates.approximated);
  document.direct = std::move(direct);
  return document;
}

std::string Conv::build(const std::vector<const Node*>& roots) { return assemble(roots).joined(); }

// Weaves the section bodies into the frame. With sections at 50 and 120 it writes frame 0 to 50,
// the first body, frame 50 to 120, the second body, then the rest. The offsets must not decrease,
// or the unsigned difference would wrap round.
std::string Assembled::joined() const {
  // The full length is added up first so that the string is allocated once, which matters for
  // large documents.
  std::size_t size = frame.size();
  for (const Section& section : sections) {
    for (const std::string& piece : section.pieces) size += piece.size();
  }
  std::string out;
  out.reserve(size);
  std::size_t from = 0;
  for (const Section& section : sections) {
    out.append(frame, from, section.at - from);
    for (const std::string& piece : section.pieces) out += piece;
    from = section.at;
  }
  // The frame after the last insertion point: that section's closing bracket and whatever follows
  // it.
  out.append(frame, from);
  return out;
}

}  // namespace pvox_genealogy_service
