/*
 * Writes an account of what a GEDCOM export leaves out as Pelvox source text and returns it in
 * canonical layout. The counts come from PvoxGenealogyReader::exportLosses, two constant tables
 * fix the wording and order of the rows, and the row key joins the two. The identifier is checked
 * before it is spliced in bare, and other variable text is quoted or slugged first. The finished
 * text is parsed and formatted again, so a splice that breaks the syntax ends in an exception
 * instead of a malformed manifest.
 */
#include "documents/pvox_loss_manifest.h"

#include <array>
#include <cstdint>

#include "base/numbers.h"
#include "base/platform_sha256.h"
#include "base/text.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "documents/pvox_genealogy_write.h"

namespace {

// One constant row of a table: the count key, the construct column and the
// last column.
struct Row {
  // Joins the row to its count and is not itself written; the other two columns are.
  std::string_view key;
  std::string_view construct;
  std::string_view text;
};

// Rows come out in this order, including those whose count is 0. A key must be spelled as
// exportLosses spells it, since a mismatch raises no error and reads as 0. The array size has to
// follow the rows: too small does not compile, too large leaves empty rows that would still be
// written.
constexpr std::array<Row, 29> kLostRows{{
    {"personas", "personas", "nothing. There is no such record"},
    {"multi-persona-persons", "a person unifying several personas",
     "one INDI, in which the identification is no longer visible"},
    {"evidence", "an assertion's evidence set",
     "SOUR citations, where the evidence's record maps to a source; nothing otherwise"},
    {"confidence", "confidence",
     "QUAY, for the three values that have one. A :disproved assertion is never emitted: GEDCOM cannot say "
     "`this is wrong and is kept as a finding`"},
    {"because", ":because and :arguments", "a NOTE, in prose"},
    {"conflicts", ":conflicts", "nothing; emitted as a NOTE"},
    {"searches", ":searches", "nothing. The research log does not survive export in any form"},
    {"absent-evidence", "an :absent evidence entry", "a NO structure in 7.0; nothing in 5.5.1"},
    {"basis", ":basis outside PEDI's four",
     "PEDI for the four it has, and _FREL/_MREL beyond them. :gestational, :genetic, :donor, :reputed and "
     ":legal all become `birth` or nothing"},
    {"formality", ":formality", "nothing typed. A MARR is emitted only for :civil and :religious"},
    {"extra-participants", "an event with more than two participants",
     "the event, with the participants GEDCOM has slots for"},
    {"place-within", "a place's :within", "a comma-joined PLAC string"},
    {"calendar", "a date's :calendar", "an escape, for the five calendars GEDCOM knows"},
    {"within", ":within on an :about date",
     "nothing. ABT carries no tolerance, so it is lost on every approximate date"},
    {"sensitivity", ":sensitivity and :authority", "RESN, coarsely"},
    {"locators", "typed :locator elements", "a PAGE string"},
    {"groups", "groups", "nothing. A household has no GEDCOM representation that is not a lie about a family"},
    {"media-links",
     "a picture linked from an event other than a birth, death or marriage, from a relation other than a "
     "union, or as a record's :image",
     "nothing. This export writes an OBJE only under a person, their birth, death and marriage, and a union"},
    {"media-descriptions", "a :media entry's :description", "nothing. An OBJE has no slot for it"},
    {"media-rights", "a :media entry's :rights", "nothing. An OBJE has no slot for it"},
    {"media-bytes", "a :media entry's carried :bytes",
     "a file beside the GEDCOM at the entry's path, only when the save is asked to write it; otherwise nothing"},
    {"media-renditions", "a rendition of a picture",
     "nothing. GEDCOM has no copy of a picture, and a second OBJE is a second picture"},
    {"pedi", "an :adoptive, :foster or :legal parent link",
     "a FAMC without PEDI, which reads as a birth link. This export writes no PEDI"},
    {"other-events", "an event other than a birth, death or marriage",
     "nothing. This export writes a BIRT, DEAT and MARR and no other event"},
    {"attributes", "a person's :attributes", "nothing. This export writes no attribute"},
    {"extra-names", "a person's names after the first", "nothing. This export writes one NAME, from the first name"},
    {"sources", "sources", "nothing. This export writes no SOUR record"},
    {"records", "records", "nothing. This export writes no record a source holds"},
    {"questions", ":questions", "nothing. An open question has no GEDCOM representation"},
}};

// Looked up in the same counts as the lost rows, but written under :refused with a reason in the
// last column.
constexpr std::array<Row, 2> kRefusedRows{{
    {"dna", "DNA tests and matches",
     "they carry consent terms GEDCOM cannot carry, so exporting them strips the consent and keeps the data"},
    {"restricted", "culturally and informant-restricted items",
     "GEDCOM cannot carry :authority, so the export would remove the restriction while preserving the content"},
}};

// Names the vocabulary the export was read under; the same in every manifest
// (the SHA-256 of the text "vocab/genealogy/v0").
constexpr std::string_view kVocabularyDigest =
    "sha-256:aa54896d97d7af346af3b59e730d945dde0b3f9a9cc9a6d64067566acdaa10e3";

// The escaped bytes are the UTF-8 form of an em dash. The space after the last one ends the hex
// escape; a hex digit there would be read as part of it.
constexpr std::string_view kNote =
    "Every count above is of instances in the document named by :source, not of lines in the GEDCOM file. "
    "A count of zero means the document held none of that construct, not that the export carried it. "
    "The two rows under :refused were withheld deliberately: GEDCOM can carry their content and cannot carry "
    "the consent or the authority attached to it, so exporting them would strip the protection and keep the "
    "data \xE2\x80\x94 an-export-is-a-disclosure.";

// Where the reference to the document stands in the manifest text (the
// "about" line), so that a refused identifier fails where an empty one does.
constexpr std::int64_t kAboutLine = 11;
// Counted from 1: two spaces, "about" in columns 3 to 7 and two more spaces put the arrow at
// column 10. Both constants must change when build gains or loses a line above "about" or shifts
// its indent.
constexpr std::int64_t kAboutColumn = 10;

// The count under `key`; a key that was never counted counts 0.
std::int64_t countOf(const base::OrderedMap<std::string, std::int64_t>& counts, std::string_view key) {
  const std::int64_t* found = counts.find(key);
  return found != nullptr ? *found : 0;
}

}  // namespace

// Works on bytes, which is safe for UTF-8 because no byte of a multi-byte character equals a quote
// or a backslash. For example, a"b (3 bytes) becomes "a\"b" (6 bytes).
std::string PvoxLossManifest::q(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// A non-ASCII letter is several bytes outside the kept ranges, so it falls into one run with its
// neighbours: "Ab/É9" gives "ab-9". Different identifiers can therefore share a slug.
std::string PvoxLossManifest::slug(std::string_view identifier) {
  const std::string lower = base::toLowerFull(identifier);
  std::string out;
  out.reserve(lower.size());
  bool inRun = false;
  for (const char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
      inRun = false;
    } else if (!inRun) {
      out.push_back('-');
      inRun = true;
    }
  }
  const std::size_t first = out.find_first_not_of('-');
  // Covers both an empty string and one made of dashes alone. It must come before substr, which
  // throws when the start lies past the end.
  if (first == std::string::npos) return "document";
  const std::size_t last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

std::string PvoxLossManifest::build(const PvoxTree& tree, std::string_view documentText,
                                    const std::optional<std::string>& fileName,
                                    const GedcomService::TodayFunction& today) {
  const std::string& id = tree.identifier();
  // The identifier is spliced into the text below; anything but one word could
  // end the reference early and add entries of its own.
  if (!id.empty() && !pelvox::isWord(id)) {
    // An empty identifier is let through here and reaches the parser as a reference without a
    // name, which is refused there.
    throw pelvox::PelvoxException("the document identifier is not one word", kAboutLine, kAboutColumn);
  }
  // Calling an empty std::function would throw, so it is tested first.
  const CalendarDate date = today ? today() : CalendarDate::systemToday();
  const auto counts = PvoxGenealogyReader::exportLosses(tree);
  // Taken over the exact bytes passed in, so the same document in another layout gives another
  // digest.
  const std::string digest = "sha-256:" + base::sha256Hex(documentText);
  const std::string s = slug(id);

  std::string text;
  text += "%pelvox 0 gen-loss/" + s + "/v0\n\n";
  text += "-- What a GEDCOM export of @" + id + " does not carry.\n";
  text += "-- Required by the-loss-manifest-is-required of\n";
  text += "-- @mapping/genealogy/gedcom/v0: without it an exported file is\n";
  text += "-- indistinguishable from a file that never held the material.\n\n";
  text += "gen-loss @gen-loss/" + s + "/v0 {\n";
  text += "  title  " + q("What the GEDCOM export of " + id + " lost") + "\n";
  text += "  status :draft\n";
  // The identifier stands unquoted here, which is why it has to be a single word.
  text += "  about  -> @" + id + "\n";
  text += "  at     " + pvox_genealogy_reader::detail::iso(date) + "\n";
  text += "  target " + q("GEDCOM 5.5.1") + "\n";
  text += "  source {\n";
  text += "    document " + q(id) + "\n";
  text += "    digest   " + q(digest) + "\n";
  // Left out when no name is given; an empty name is still written, as "".
  if (fileName) text += "    file     " + q(*fileName) + "\n";
  text += "  }\n\n";
  text += "  read-under {\n";
  // The digest on the next line is that of this very name, so the two must change together.
  text += "    vocabulary " + q("vocab/genealogy/v0") + "\n";
  text += "    digest     " + q(kVocabularyDigest) + "\n";
  text += "    mapping    " + q("mapping/genealogy/gedcom/v0") + "\n";
  text += "    profile    " + q("gen/target/veldra/v0") + "\n";
  text += "  }\n\n";
  // Generic because the two tables are arrays of different sizes and so of different types. The
  // cells must keep the order of the column header written before each call: construct, count,
  // text.
  auto rows = [&](const auto& table) {
    for (const Row& row : table) {
      text += "    | " + q(row.construct) + " " + base::formatInt(countOf(counts, row.key)) + " " + q(row.text) + "\n";
    }
  };
  text += "  lost [\n";
  text += "    | construct count what-gedcom-does-with-it\n";
  rows(kLostRows);
  text += "  ]\n\n";
  text += "  refused [\n";
  text += "    | construct count why\n";
  rows(kRefusedRows);
  text += "  ]\n\n";
  text += "  note " + q(kNote) + "\n";
  text += "}\n";

  // The alignment above need not be exact, since the formatter lays the text out anew.
  return pelvox::formatDocument(pelvox::parse(text));
}
