// Evidence, markers, notes and sensitivity shared by the section writers:
// the evidence item of an entry, the citations under a line, row
// identities, marker lists of unmapped lines, notes, pointers to persons and
// RESN. Citations are reduced to evidence items naming their source; the
// citation records themselves belong to the sources writer.
#include <algorithm>

#include "base/platform_sha256.h"
#include "base/text.h"
#include "converter/pvox_conversion.h"
#include "pelvox/cbor.h"
#include "pelvox/model.h"

namespace pvox_genealogy_service {
namespace {

// Builds text fragments for the output document and tallies what it meets along the way. Evidence
// runs from from() through evidence() and cite() to rowIdentity(), which hashes the parts with a
// running number kept in rowIdentities, so the order of calls decides which of several equal rows
// gets which identity. The marker methods walk child lines and leave the rendering to subtree(),
// while notesOf() and sensitivity() read the note and RESN lines. Counters, handled tags and row
// numbers live on the converter, so asking twice for the same evidence counts it twice.
bool listed(const std::vector<std::string_view>& tags, std::string_view tag) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Trimmed, and cut to 400 UTF-16 code units followed by an ellipsis.
std::string trimSays(std::string_view text) {
  std::string trimmed = base::trim(text);
  std::size_t units = 0;
  for (std::size_t i = 0; i < trimmed.size();) {
    const auto byte = static_cast<unsigned char>(trimmed[i]);
    // The lead byte gives the length of the UTF-8 sequence. A four-byte character takes two UTF-16
    // units, so after 399 ASCII letters it would make 401 and the cut falls before it, never
    // inside it.
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    const std::size_t add = length == 4 ? 2 : 1;
    if (units + add > 400) return trimmed.substr(0, i) + "\u2026";
    units += add;
    i += length;
  }
  return trimmed;
}

// Only says is quoted here. The other arguments are pasted as they stand, so callers must pass
// text that is valid bare.
std::string evidenceItem(std::string identity, std::string_view recordKey, std::string_view says,
                         std::string_view originality, std::string_view informant) {
  return "@" + identity + " { record -> @record/" + std::string(recordKey) + ", says " + q(trimSays(says)) +
         ", bearing :supports, originality :" + std::string(originality) + ", informant :" + std::string(informant) +
         ", directness :direct }";
}

}  // namespace

// Works on bytes: the escaped characters are all ASCII and cannot occur inside a multi-byte UTF-8
// sequence, so other text passes through whole.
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

// Blankness is judged on the trimmed text, but the text comes back untrimmed, so callers that need
// it trimmed do so themselves.
std::string firstNonEmpty(std::initializer_list<std::string_view> texts) {
  for (const std::string_view text : texts) {
    if (!base::trimView(text).empty()) return std::string(text);
  }
  return {};
}

// An empty key is no pointer and is not counted. The key "void" is what key() makes of @VOID@,
// which is counted apart from pointers to persons that do not exist.
std::string Conv::have(std::string_view personKey) {
  if (personKey.empty()) return {};
  if (individuals.contains(std::string(personKey))) return std::string(personKey);
  count(personKey == "void" ? "void-pointer" : "dangling-pointer");
  return {};
}

std::string Conv::rowIdentity(std::string_view kind, const std::vector<std::string>& parts) {
  std::vector<pelvox::ValuePtr> items;
  items.reserve(parts.size() + 3);
  items.push_back(pelvox::mk<pelvox::UText>("pelvox/gedcom/" + std::string(kind) + "-id/v1"));
  items.push_back(pelvox::mk<pelvox::UText>(label));
  for (const std::string& part : parts) items.push_back(pelvox::mk<pelvox::UText>(part));
  // The sequence is encoded first without a number, as the lookup key for repeats. The first
  // request for the same kind and parts gets 1, the next 2, and the number is then hashed in, so
  // equal rows still differ.
  std::string encoded = pelvox::encode(pelvox::mk<pelvox::USeq>(items));
  std::int64_t n = 1;
  if (std::int64_t* known = rowIdentities.findMutable(encoded)) {
    n = ++*known;
  } else {
    rowIdentities.insertOrAssign(std::move(encoded), 1);
  }
  items.push_back(pelvox::mk<pelvox::UInt>(n));
  return std::string(kind) + "/" + base::sha256Hex(pelvox::encode(pelvox::mk<pelvox::USeq>(std::move(items))));
}

std::string Conv::evidence(std::string_view recordKey, std::string_view says) {
  count("evidence");
  // The identity is hashed from the whole text, not the shortened one, so two long texts that
  // differ only after the cut keep separate identities.
  return evidenceItem(rowIdentity("evidence", {std::string(recordKey), std::string(says)}), recordKey, says,
                      "authored", "undetermined");
}

std::pair<std::string, bool> Conv::cite(const Node& citation) {
  read("SOUR");
  const std::string pointer(base::trimView(citation.value));
  std::string says = firstNonEmpty({citation.val("PAGE"), pointer});
  // A SOUR line whose value is not a pointer has no source record, so its evidence names the
  // record "file" instead.
  const std::string sourceRecord = pointer.starts_with('@') ? sourceKey(pointer) : "file";
  const std::string quay = base::trim(citation.val("QUAY"));
  const bool lifts = quay == "3";
  // QUAY 2, for example, gives original and secondary without lifting the confidence; a missing or
  // unknown value gives authored and undetermined.
  const std::string_view originality = quay == "3" || quay == "2" ? "original" : quay == "1" ? "derivative" : "authored";
  const std::string_view informant = quay == "3" ? "primary" : quay == "2" ? "secondary" : "undetermined";
  count("evidence");
  return {evidenceItem(rowIdentity("evidence", {sourceRecord, says}), sourceRecord, says, originality, informant),
          lifts};
}

// The record's own evidence comes first, then one item for each SOUR child. One citation with QUAY
// 3 is enough for :probable, and later ones do not lower it again. A null node means there are no
// citations to read.
std::pair<std::string, std::string> Conv::from(std::string_view recordKey, std::string_view says, const Node* node) {
  std::string items = evidence(recordKey, says);
  std::string confidence = ":possible";
  if (node) {
    for (const Node* child : node->children) {
      if (child->tag != "SOUR") continue;
      auto [item, lifts] = cite(*child);
      items += ", " + item;
      if (lifts) confidence = ":probable";
    }
  }
  return {std::move(items), std::move(confidence)};
}

std::vector<std::string> Conv::markersUnder(const Node& node, std::string_view prefix,
                                            const std::vector<std::string_view>& except) {
  std::vector<std::string> out;
  for (const Node* child : node.children) {
    // The exceptions apply to direct children only; what lies deeper is left to subtree(). With
    // the prefix "FILE." a DATE child is passed on as "FILE.DATE".
    if (listed(except, child->tag)) continue;
    std::vector<std::string> lines = subtree(*child, std::string(prefix) + child->tag);
    out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  }
  return out;
}

std::vector<std::string> Conv::markersExcept(const Node& node, const std::vector<std::string_view>& except) {
  return markersUnder(node, "", except);
}

std::vector<std::string> Conv::markersOf(const Node& node, const std::vector<std::string_view>& tags) {
  std::vector<std::string> out;
  for (const Node* child : node.children) {
    if (!listed(tags, child->tag)) continue;
    std::vector<std::string> lines = subtree(*child, child->tag);
    out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  }
  return out;
}

std::string Conv::notesOf(const Node& node) const {
  std::string out;
  for (const Node* child : node.children) {
    if (child->tag != "NOTE" && child->tag != "SNOTE") continue;
    std::string text = base::trim(child->value);
    // The length test keeps a lone "@" from passing as a pointer. A pointer to an unknown note
    // record stays in the output as its own text.
    if (text.size() >= 2 && text.front() == '@' && text.back() == '@') {
      if (const Node* const* record = noteRecords.find(text)) text = base::trim((*record)->value);
    }
    if (text.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += text;
  }
  return out;
}

std::string Conv::sensitivity(const Node& node, std::string_view indent) {
  const Node* resn = node.first("RESN");
  if (!resn) return {};
  handledTags.insertOrAssign("RESN", true);
  const std::string value = base::trim(resn->value);
  const std::string words = base::toLowerFull(value);
  bool restricted = false;
  bool living = false;
  std::size_t start = 0;
  // The bound is inclusive so that the word after the last comma is read too. For "locked,
  // privacy" the starts are 0 and 7, then 16, which is past the length of 15 and ends the loop.
  while (start <= words.size()) {
    std::size_t comma = words.find(',', start);
    if (comma == std::string::npos) comma = words.size();
    const std::string_view word = base::trimView(std::string_view(words).substr(start, comma - start));
    if (word == "confidential" || word == "locked") {
      restricted = true;
    } else if (word == "privacy") {
      living = true;
    } else if (!word.empty()) {
      count("restrictions-with-an-unknown-word");
    }
    start = comma + 1;
  }
  std::string out;
  // A legal restriction wins over privacy when both words occur, and then only one sensitivity is
  // written.
  if (restricted) {
    count("restrictions");
    out += std::string(indent) + "sensitivity :restricted-by-law\n";
    out += std::string(indent) + "authority " +
           q("the file marks this RESN " + value + " in " + fileName + ", and names no other authority") + "\n";
  } else if (living) {
    count("restrictions");
    out += std::string(indent) + "sensitivity :living\n";
  }
  return out;
}

std::vector<std::string> Conv::anchored(const Node& node, std::string_view tag,
                                        const std::vector<std::string_view>& except) {
  std::vector<std::string> out;
  for (const Node* line : node.children) {
    if (line->tag != tag) continue;
    std::vector<std::string> lines = markersUnder(*line, std::string(tag) + ".", except);
    // A line whose children are all excepted gives nothing. Otherwise its own marker goes ahead of
    // theirs, so that they can be read in context.
    if (lines.empty()) continue;
    out.push_back(marker(tag, line->value));
    out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  }
  return out;
}

}  // namespace pvox_genealogy_service
