// What a GEDCOM export of a loaded genealogy document cannot carry, counted
// construct by construct, and the pictures the document carries inside it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gate/pvox_gate.h"
#include "documents/pvox_genealogy_access.h"
#include "documents/pvox_genealogy_reader.h"
#include "documents/pvox_integrity.h"

namespace {

namespace detail = pvox_genealogy_reader::detail;
using pelvox::UMap;
using pelvox::USeq;
using pelvox::ValuePtr;

using Counts = base::OrderedMap<std::string, std::int64_t>;

// Adds `by` to the count of `key` (0 when absent) and returns the new count.
std::int64_t bump(Counts& counts, std::string_view key, std::int64_t by = 1) {
  if (std::int64_t* count = counts.findMutable(key)) {
    *count += by;
    return *count;
  }
  counts.insertOrAssign(std::string(key), by);
  return by;
}

// The number of entries of a block or items of a sequence; 0 for anything else.
std::int64_t sizeOf(const ValuePtr& value) {
  const ValuePtr bare = detail::bare(value);
  if (const auto* block = pelvox::as<UMap>(bare)) return static_cast<std::int64_t>(block->size());
  if (const auto* seq = pelvox::as<USeq>(bare)) return static_cast<std::int64_t>(seq->size());
  return 0;
}

bool has(const UMap& block, std::string_view key) { return block.indexOf(key).has_value(); }

bool symbolIs(const ValuePtr& block, std::string_view key, std::string_view name) {
  const auto symbol = detail::symbol(block, key);
  return symbol && *symbol == name;
}

// The counts of one block's own keys (not of what lies below it).
void countBlock(Counts& counts, const ValuePtr& value, const UMap& block) {
  if (has(block, "bearing") && has(block, "record")) {
    bump(counts, "evidence");
    if (symbolIs(value, "bearing", "absent")) bump(counts, "absent-evidence");
  }
  if (has(block, "confidence")) bump(counts, "confidence");
  if (has(block, "because")) bump(counts, "because");
  if (has(block, "conflicts")) bump(counts, "conflicts");
  if (has(block, "calendar")) {
    if (!symbolIs(value, "calendar", "gregorian")) bump(counts, "calendar");
    if (symbolIs(value, "form", "about")) bump(counts, "within");
  }
  if (has(block, "participants") && detail::list(value, "participants").size() > 2) {
    bump(counts, "extra-participants");
  }
  if (has(block, "locator")) bump(counts, "locators");
  if (has(block, "media-type")) {
    if (has(block, "rendition-of")) {
      bump(counts, "media-renditions");
    } else {
      if (has(block, "description")) bump(counts, "media-descriptions");
      if (has(block, "rights")) bump(counts, "media-rights");
      if (has(block, "bytes")) bump(counts, "media-bytes");
    }
  }
  if (has(block, "name") && has(block, "within")) bump(counts, "place-within");
  if (has(block, "sensitivity")) {
    bump(counts, "sensitivity");
    if (symbolIs(value, "sensitivity", "culturally-restricted") ||
        symbolIs(value, "sensitivity", "informant-restricted")) {
      bump(counts, "restricted");
    }
  }
  if (symbolIs(value, "type", "parent-of")) {
    const auto basis = detail::symbol(value, "basis");
    if (basis && *basis != "presumed-birth" && *basis != "adoptive" && *basis != "foster" && *basis != "legal") {
      bump(counts, "basis");
    } else if (basis && *basis != "presumed-birth") {
      // The export writes every parent link as a plain FAMC without PEDI, so
      // an adoptive, foster or legal link reads as a birth link.
      bump(counts, "pedi");
    }
  } else if (symbolIs(value, "type", "spouse-of")) {
    bump(counts, "formality");
  }
}

// Counts the constructs of `root` and of everything below it, blocks before
// their entries and in document order. Iterative, so any depth is safe.
void walk(Counts& counts, const ValuePtr& root) {
  std::vector<ValuePtr> stack{root};
  while (!stack.empty()) {
    const ValuePtr value = detail::bare(stack.back());
    stack.pop_back();
    if (const auto* block = pelvox::as<UMap>(value)) {
      countBlock(counts, value, *block);
      const auto& entries = block->entries();
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) stack.push_back(it->value);
    } else if (const auto* seq = pelvox::as<USeq>(value)) {
      const auto& items = seq->items();
      for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(*it);
    }
  }
}

}  // namespace

base::OrderedMap<std::string, std::int64_t> PvoxGenealogyReader::exportLosses(const PvoxTree& tree) {
  Counts counts;
  const auto subject = pvox_gate::pvoxSubjectEntry(tree.document().body);
  if (!subject) return counts;
  const ValuePtr body = detail::map(subject->value);
  if (!body) return counts;

  bump(counts, "personas", sizeOf(detail::get(body, "personas")));
  bump(counts, "groups", sizeOf(detail::get(body, "groups")));
  bump(counts, "searches", sizeOf(detail::get(body, "searches")));
  bump(counts, "dna", sizeOf(detail::get(body, "dna-tests")) + sizeOf(detail::get(body, "dna-matches")));
  bump(counts, "because", sizeOf(detail::get(body, "arguments")));

  if (const auto persons = detail::map(detail::get(body, "persons"))) {
    for (const auto& entry : persons->entries()) {
      if (detail::list(detail::get(entry.value, "unifies"), "of").size() >= 2) {
        bump(counts, "multi-persona-persons");
      }
    }
  }

  walk(counts, body);

  if (const auto events = detail::map(detail::get(body, "events"))) {
    for (const auto& entry : events->entries()) {
      const auto type = detail::symbol(entry.value, "type");
      if (type && (*type == "birth" || *type == "death" || *type == "marriage")) continue;
      bump(counts, "media-links", static_cast<std::int64_t>(detail::list(entry.value, "media").size()));
    }
  }
  if (const auto* relations = pelvox::as<USeq>(detail::bare(detail::get(body, "relations")))) {
    for (const auto& item : relations->items()) {
      if (symbolIs(item, "type", "spouse-of")) continue;
      bump(counts, "media-links", static_cast<std::int64_t>(detail::list(item, "media").size()));
    }
  }
  if (const auto records = detail::map(detail::get(body, "records"))) {
    for (const auto& entry : records->entries()) {
      if (detail::get(entry.value, "image")) bump(counts, "media-links");
    }
  }

  // What the export writes nothing of at all: it writes a person's first name,
  // birth and death, a couple's marriage and the links of families, and no
  // other event, attribute, name, source, record or question.
  const auto bumpAny = [&](std::string_view key, std::int64_t by) {
    if (by > 0) bump(counts, key, by);
  };
  if (const auto events = detail::map(detail::get(body, "events"))) {
    std::int64_t others = 0;
    for (const auto& entry : events->entries()) {
      const auto type = detail::symbol(entry.value, "type");
      if (!type || (*type != "birth" && *type != "death" && *type != "marriage")) ++others;
    }
    bumpAny("other-events", others);
  }
  if (const auto persons = detail::map(detail::get(body, "persons"))) {
    std::int64_t attributes = 0;
    std::int64_t extraNames = 0;
    for (const auto& entry : persons->entries()) {
      attributes += static_cast<std::int64_t>(detail::list(entry.value, "attributes").size());
      const auto names = static_cast<std::int64_t>(detail::list(entry.value, "names").size());
      if (names > 1) extraNames += names - 1;
    }
    bumpAny("attributes", attributes);
    bumpAny("extra-names", extraNames);
  }
  bumpAny("sources", sizeOf(detail::get(body, "sources")));
  bumpAny("records", sizeOf(detail::get(body, "records")));
  bumpAny("questions", sizeOf(detail::get(body, "questions")));
  return counts;
}

base::OrderedMap<std::string, SharedBytes> PvoxGenealogyReader::carriedMediaFiles(const PvoxTree& tree) {
  base::OrderedMap<std::string, SharedBytes> files;
  const UMap* body = pvox_integrity::pvoxBody(tree.document().body);
  if (body == nullptr) return files;
  const auto media = detail::map(body->get("media"));
  if (!media) return files;
  for (const auto& entry : media->entries()) {
    if (detail::get(entry.value, "rendition-of")) continue;
    const GedcomMedia picture = detail::projectMedia(entry.key.text(), entry.value);
    if (picture.bytes()) files.insertOrAssign(picture.exportPath(), picture.bytes());
  }
  return files;
}
