// The genealogy document write: the driver that runs the passes over the
// genealogy body in order, the block-editing primitives they share, the
// coverage and conformance bookkeeping, and the two refusals.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/uuid.h"
#include "base/text.h"
#include "base/utf8.h"
#include "pelvox/format.h"
#include "pelvox/merge.h"
#include "pelvox/parser.h"
#include "gate/pvox_gate.h"
#include "documents/pvox_genealogy_access.h"
#include "documents/pvox_genealogy_reader.h"
#include "documents/pvox_genealogy_write.h"
#include "documents/pvox_integrity.h"

namespace pvox_genealogy_reader::detail {

namespace {

// The text with every list position ("[12]") written as "[]".
std::string withoutPositions(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] != '[') continue;
    std::size_t j = i + 1;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j > i + 1 && j < text.size() && text[j] == ']') i = j - 1;
  }
  return out;
}

}  // namespace

std::vector<std::string> addedViolations(const PvoxTree& tree, const PvoxGateResult& result) {
  std::unordered_map<std::string, std::size_t> had;
  std::unordered_map<std::string, std::size_t> hadMoved;
  for (const std::string& violation : tree.report().gate().violations()) {
    ++had[violation];
    ++hadMoved[withoutPositions(violation)];
  }
  // Violations with the very text first, so that one that stayed in place is
  // never counted as another that moved.
  const std::vector<std::string>& found = result.violations();
  std::vector<bool> matched(found.size(), false);
  for (std::size_t i = 0; i < found.size(); ++i) {
    const auto same = had.find(found[i]);
    if (same == had.end() || same->second == 0) continue;
    --same->second;
    --hadMoved[withoutPositions(found[i])];
    matched[i] = true;
  }
  std::vector<std::string> added;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (matched[i]) continue;
    const auto moved = hadMoved.find(withoutPositions(found[i]));
    if (moved != hadMoved.end() && moved->second > 0) {
      --moved->second;
    } else {
      added.push_back(found[i]);
    }
  }
  return added;
}

using pelvox::mk;

ValuePtr textValue(std::string text) { return mk<pelvox::UText>(std::move(text)); }
ValuePtr symbolValue(std::string name) { return mk<pelvox::USymbol>(std::move(name)); }
ValuePtr referenceValue(std::string name) {
  // A reference is written -> @name and read back only when the name is one
  // word of the text syntax; there is no quoted form. Anything else would be
  // saved as text that can never be opened again.
  if (!pelvox::isWord(name)) {
    const std::size_t slash = name.find('/');
    const std::string kind = slash == std::string::npos ? std::string("entity") : name.substr(0, slash);
    const std::string key = slash == std::string::npos ? name : name.substr(slash + 1);
    throw pelvox::FormatError("the " + kind + " key \"" + key +
                              "\" cannot be written in a reference, which holds only letters, digits, marks and "
                              "_-./+ characters; nothing was written");
  }
  return mk<pelvox::UReference>(std::move(name));
}
ValuePtr timestampValue(std::string text) { return mk<pelvox::UTimestamp>(std::move(text)); }

MapPtr with(const MapPtr& block, std::string_view key, ValuePtr value) {
  std::vector<pelvox::MapEntry> entries;
  std::vector<std::string> trailing;
  bool ordered = true;
  bool found = false;
  if (block) {
    entries = block->entries();
    trailing = block->trailingComments();
    ordered = block->ordered();
    for (auto& entry : entries) {
      if (entry.key.text() == key) {
        entry.value = value;
        found = true;
      }
    }
  }
  if (!found) entries.emplace_back(std::string(key), std::move(value));
  return mk<pelvox::UMap>(std::move(entries), std::move(trailing), ordered);
}

MapPtr without(const MapPtr& block, std::string_view key) {
  if (!block) return mk<pelvox::UMap>();
  if (!block->indexOf(key)) return block;
  std::vector<pelvox::MapEntry> entries;
  entries.reserve(block->size());
  for (const auto& entry : block->entries()) {
    if (entry.key.text() != key) entries.push_back(entry);
  }
  return mk<pelvox::UMap>(std::move(entries), block->trailingComments(), block->ordered());
}

MapPtr withOrWithout(const MapPtr& block, std::string_view key, ValuePtr valueOrNull) {
  return valueOrNull ? with(block, key, std::move(valueOrNull)) : without(block, key);
}

MapPtr block(KeyValues entries) {
  std::vector<pelvox::MapEntry> built;
  built.reserve(entries.size());
  for (auto& [key, value] : entries) built.emplace_back(std::move(key), std::move(value));
  return mk<pelvox::UMap>(std::move(built), std::vector<std::string>{}, true);
}

MapPtr sectionToAddTo(const MapPtr& body, std::string_view key) {
  const ValuePtr stored = bare(body->get(key));
  if (!stored) return mk<pelvox::UMap>();
  if (const MapPtr section = map(stored)) return section;
  throw pelvox::FormatError("the genealogy body's " + std::string(key) +
                            " is not a block, so the write cannot add to it");
}

ValuePtr rewrap(const ValuePtr& old, ValuePtr replacement) {
  // Collect the layers outermost first, then wrap from the innermost out.
  std::vector<const pelvox::UAnnotated*> layers;
  for (const auto* annotated = pelvox::as<pelvox::UAnnotated>(old); annotated != nullptr;
       annotated = pelvox::as<pelvox::UAnnotated>(annotated->value())) {
    layers.push_back(annotated);
  }
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    replacement = mk<pelvox::UAnnotated>((*it)->annotations(), std::move(replacement));
  }
  return replacement;
}

AppStore::AppStore(MapPtr records, CalendarDate now)
    : stored_(records ? std::move(records) : mk<pelvox::UMap>()), now_(now) {}

MapPtr AppStore::records() const {
  if (added_.empty()) return stored_;
  std::vector<pelvox::MapEntry> entries = stored_->entries();
  entries.insert(entries.end(), added_.begin(), added_.end());
  return mk<pelvox::UMap>(std::move(entries), stored_->trailingComments(), stored_->ordered());
}

WriteState::WriteState(const PvoxTree& tree, const GedcomDocument& model, CalendarDate today,
                       std::function<std::string()> uuid4, DateBlockBodyFunction dateBlockBody, MapPtr records)
    : tree(tree),
      model(model),
      today(today),
      uuid4(std::move(uuid4)),
      dateBlockBody(std::move(dateBlockBody)),
      store(std::move(records), today) {}

bool WriteState::keyInUse(std::string_view key) const {
  return (loadedPersons && loadedPersons->indexOf(key)) || (loadedPersonas && loadedPersonas->indexOf(key)) ||
         xrefOfKey.contains(key) || newPersons.contains(key) ||
         (!personaKeysGiven.empty() && personaKeysGiven.count(std::string(key)) != 0);
}

const GedcomIndividual* WriteState::individualOfKey(std::string_view key) const {
  if (const std::string* xref = xrefOfKey.find(key)) return model.individuals().find(*xref);
  if (const std::string* xref = newPersons.find(key)) return model.individuals().find(*xref);
  return nullptr;
}

MapPtr rootWithBody(const MapPtr& root, const pelvox::MapEntry& subject, const MapPtr& body) {
  std::vector<pelvox::MapEntry> entries = root->entries();
  const std::optional<std::size_t> position = root->indexOf(subject.key.text());
  if (!position) throw std::invalid_argument("the document root has no entry " + subject.key.text());
  pelvox::MapEntry& entry = entries[*position];
  entry.value = rewrap(entry.value, body);
  return mk<pelvox::UMap>(std::move(entries), root->trailingComments(), root->ordered());
}

namespace {

constexpr std::string_view kVocabulary = "vocab/genealogy/v0";

// The keyed collections of a genealogy body and the kind of their entries.
constexpr std::pair<std::string_view, std::string_view> kCollections[] = {
    {"sources", "source"},     {"records", "record"},     {"places", "place"},          {"personas", "persona"},
    {"persons", "person"},     {"events", "event"},       {"groups", "group"},          {"searches", "search"},
    {"arguments", "argument"}, {"dna-tests", "dna-test"}, {"dna-matches", "dna-match"}, {"media", "media"},
};

// `coverage.unresolved` of a body; 0 when absent or not an integer.
pelvox::Integer statedUnresolved(const ValuePtr& body) {
  const auto* integer = pelvox::as<pelvox::UInt>(bare(get(get(body, "coverage"), "unresolved")));
  return integer != nullptr ? integer->value() : pelvox::Integer(0);
}

}  // namespace

MapPtr declared(const MapPtr& body) {
  static const ValuePtr kConforms = referenceValue(std::string(kVocabulary));
  const ValuePtr stated = body->get("conforms");
  if (stated && pelvox::equalValues(stated, kConforms)) return body;
  std::vector<pelvox::MapEntry> entries;
  entries.reserve(body->size() + 1);
  entries.emplace_back(std::string("conforms"), kConforms);
  for (const auto& entry : body->entries()) {
    if (entry.key.text() != "conforms" && entry.key.text() != "written-against") entries.push_back(entry);
  }
  return mk<pelvox::UMap>(std::move(entries), body->trailingComments(), body->ordered());
}

namespace {

// The collection a reference names and its target ("person/p1", one leading
// "@" dropped), or nothing when it names none of the keyed collections.
std::optional<std::pair<std::size_t, std::string_view>> collectionTarget(const pelvox::UReference& reference) {
  std::string_view target = reference.name();
  if (!target.empty() && target.front() == '@') target.remove_prefix(1);
  const std::size_t slash = target.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view kind = target.substr(0, slash);
  const auto* collection = std::find_if(std::begin(kCollections), std::end(kCollections),
                                        [&](const auto& known) { return known.second == kind; });
  if (collection == std::end(kCollections)) return std::nullopt;
  return std::pair{static_cast<std::size_t>(collection - std::begin(kCollections)), target};
}

// Calls `visit` with every reference to a keyed collection under `value`, in
// document order; depth-first over an explicit stack, so any nesting is safe.
template <typename Visit>
void forEachCollectionReference(const pelvox::UValue* value, Visit&& visit) {
  std::vector<const pelvox::UValue*> stack{value};
  while (!stack.empty()) {
    value = stack.back();
    stack.pop_back();
    if (value == nullptr) continue;
    switch (value->kind()) {
      case pelvox::ValueKind::annotated:
        stack.push_back(pelvox::as<pelvox::UAnnotated>(value)->value().get());
        break;
      case pelvox::ValueKind::map: {
        const auto& entries = pelvox::as<pelvox::UMap>(value)->entries();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) stack.push_back(it->value.get());
        break;
      }
      case pelvox::ValueKind::seq: {
        const auto& items = pelvox::as<pelvox::USeq>(value)->items();
        for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(it->get());
        break;
      }
      case pelvox::ValueKind::reference:
        if (const auto target = collectionTarget(*pelvox::as<pelvox::UReference>(value))) {
          visit(target->first, target->second);
        }
        break;
      default:
        break;
    }
  }
}

// The keyed collections of a root's genealogy body (null where absent or not a block).
std::array<MapPtr, std::size(kCollections)> collectionsOf(const ValuePtr& root) {
  std::array<MapPtr, std::size(kCollections)> collections;
  if (const auto subject = pvox_gate::pvoxSubjectEntry(bare(root))) {
    for (std::size_t k = 0; k < std::size(kCollections); ++k) {
      collections[k] = map(get(subject->value, kCollections[k].first));
    }
  }
  return collections;
}

bool defines(const MapPtr& collection, std::string_view target) {
  return collection && collection->indexOf(target.substr(target.find('/') + 1));
}

// What the writes from one loaded document need of its references: how often
// each target is named and how many targets are unresolved.
struct LoadedReferences {
  std::unordered_map<std::string, std::size_t> uses;
  std::size_t unresolved = 0;
};

LoadedReferences loadedReferencesOf(const ValuePtr& root) {
  LoadedReferences loaded;
  forEachCollectionReference(root.get(), [&](std::size_t, std::string_view target) {
    auto found = loaded.uses.find(std::string(target));
    if (found == loaded.uses.end()) found = loaded.uses.emplace(std::string(target), 0).first;
    ++found->second;
  });
  const auto collections = collectionsOf(root);
  for (const auto& [target, uses] : loaded.uses) {
    const std::string_view kind = std::string_view(target).substr(0, target.find('/'));
    for (std::size_t k = 0; k < std::size(kCollections); ++k) {
      if (kCollections[k].second == kind && !defines(collections[k], target)) ++loaded.unresolved;
    }
  }
  return loaded;
}

// The references of a loaded document depend on its text alone, and every
// write from the same loaded tree asks for them again: they are kept for the
// last two texts, by their digest.
std::shared_ptr<const LoadedReferences> loadedReferences(const PvoxTree& tree, const ValuePtr& loadedRoot) {
  constexpr std::size_t kKept = 2;
  static std::mutex mutex;
  static std::vector<std::pair<std::string, std::shared_ptr<const LoadedReferences>>> kept;  // newest last
  const std::string& digest = tree.sourceDigest();
  if (digest.empty()) return std::make_shared<const LoadedReferences>(loadedReferencesOf(loadedRoot));
  {
    const std::lock_guard lock(mutex);
    for (const auto& [text, references] : kept) {
      if (text == digest) return references;
    }
  }
  auto references = std::make_shared<const LoadedReferences>(loadedReferencesOf(loadedRoot));
  const std::lock_guard lock(mutex);
  if (kept.size() == kKept) kept.erase(kept.begin());
  kept.emplace_back(digest, references);
  return references;
}

// The change in how often each target is named, from `before` to `after`.
// Values both hold are skipped; what differs is paired by key (blocks) or
// position (sequences) and compared further down, and what has no partner is
// counted whole. A walk over an explicit stack of pairs.
std::unordered_map<std::string_view, std::int64_t> referenceChanges(const ValuePtr& before, const ValuePtr& after) {
  std::unordered_map<std::string_view, std::int64_t> changes;
  const auto count = [&changes](const pelvox::UValue* value, std::int64_t by) {
    forEachCollectionReference(value, [&](std::size_t, std::string_view target) { changes[target] += by; });
  };
  const auto stripped = [](const pelvox::UValue* value) {
    while (value != nullptr && value->kind() == pelvox::ValueKind::annotated) {
      value = pelvox::as<pelvox::UAnnotated>(value)->value().get();
    }
    return value;
  };
  std::vector<std::pair<const pelvox::UValue*, const pelvox::UValue*>> stack{{before.get(), after.get()}};
  while (!stack.empty()) {
    auto [was, now] = stack.back();
    stack.pop_back();
    was = stripped(was);
    now = stripped(now);
    if (was == now) continue;
    if (was != nullptr && now != nullptr && was->kind() == pelvox::ValueKind::map &&
        now->kind() == pelvox::ValueKind::map) {
      const auto& wasEntries = pelvox::as<pelvox::UMap>(was)->entries();
      const auto& nowEntries = pelvox::as<pelvox::UMap>(now)->entries();
      bool sameKeys = wasEntries.size() == nowEntries.size();
      for (std::size_t i = 0; sameKeys && i < wasEntries.size(); ++i) {
        sameKeys = wasEntries[i].key.text() == nowEntries[i].key.text();
      }
      if (sameKeys) {
        for (std::size_t i = 0; i < wasEntries.size(); ++i) {
          stack.emplace_back(wasEntries[i].value.get(), nowEntries[i].value.get());
        }
        continue;
      }
      std::vector<bool> paired(wasEntries.size(), false);
      const auto* wasMap = pelvox::as<pelvox::UMap>(was);
      for (const auto& entry : nowEntries) {
        const std::optional<std::size_t> at = wasMap->indexOf(entry.key.text());
        if (at && !paired[*at]) {
          paired[*at] = true;
          stack.emplace_back(wasEntries[*at].value.get(), entry.value.get());
        } else {
          count(entry.value.get(), 1);
        }
      }
      for (std::size_t i = 0; i < wasEntries.size(); ++i) {
        if (!paired[i]) count(wasEntries[i].value.get(), -1);
      }
      continue;
    }
    if (was != nullptr && now != nullptr && was->kind() == pelvox::ValueKind::seq &&
        now->kind() == pelvox::ValueKind::seq) {
      const auto& wasItems = pelvox::as<pelvox::USeq>(was)->items();
      const auto& nowItems = pelvox::as<pelvox::USeq>(now)->items();
      const std::size_t both = std::min(wasItems.size(), nowItems.size());
      for (std::size_t i = 0; i < both; ++i) stack.emplace_back(wasItems[i].get(), nowItems[i].get());
      for (std::size_t i = both; i < wasItems.size(); ++i) count(wasItems[i].get(), -1);
      for (std::size_t i = both; i < nowItems.size(); ++i) count(nowItems[i].get(), 1);
      continue;
    }
    count(was, -1);
    count(now, 1);
  }
  return changes;
}

// The number of unresolved references of `root`, a root made from the loaded
// one by a write: the loaded count, corrected for the targets whose uses or
// whose definition the write changed.
std::size_t unresolvedAfterWrite(const LoadedReferences& loaded, const ValuePtr& loadedRoot, const ValuePtr& root) {
  std::unordered_map<std::string_view, std::int64_t> changes = referenceChanges(loadedRoot, root);
  const auto wasCollections = collectionsOf(loadedRoot);
  const auto nowCollections = collectionsOf(root);
  // Targets whose definition may have come or gone, with no change in uses.
  for (std::size_t k = 0; k < std::size(kCollections); ++k) {
    const MapPtr& was = wasCollections[k];
    const MapPtr& now = nowCollections[k];
    if (was == now) continue;
    const auto note = [&](const MapPtr& from, const MapPtr& other) {
      if (!from) return;
      for (const auto& entry : from->entries()) {
        if (other && other->indexOf(entry.key.text())) continue;
        std::string target = std::string(kCollections[k].second) + "/" + entry.key.text();
        // Only a target some reference names can be unresolved.
        const auto uses = loaded.uses.find(target);
        if (uses == loaded.uses.end()) continue;
        changes.try_emplace(uses->first, 0);
      }
    };
    note(was, now);
    note(now, was);
  }
  std::int64_t count = static_cast<std::int64_t>(loaded.unresolved);
  for (const auto& [target, change] : changes) {
    const std::string_view kind = target.substr(0, target.find('/'));
    std::size_t k = 0;
    while (kCollections[k].second != kind) ++k;
    const auto found = loaded.uses.find(std::string(target));
    const std::int64_t usesBefore = found == loaded.uses.end() ? 0 : static_cast<std::int64_t>(found->second);
    if (usesBefore > 0 && !defines(wasCollections[k], target)) --count;
    if (usesBefore + change > 0 && !defines(nowCollections[k], target)) ++count;
  }
  return static_cast<std::size_t>(count);
}

}  // namespace

MapPtr keepUnresolvedExact(const PvoxTree& tree, const MapPtr& loadedRoot, const pelvox::MapEntry& subject,
                           const MapPtr& body) {
  const MapPtr coverage = map(body->get("coverage"));
  if (!coverage) return body;
  const ValuePtr loadedBody = subject.value;
  // A count that was not exact when loaded stays as it was.
  const std::shared_ptr<const LoadedReferences> loaded = loadedReferences(tree, loadedRoot);
  if (statedUnresolved(loadedBody) != pelvox::Integer(loaded->unresolved)) return body;
  const std::size_t count = unresolvedAfterWrite(*loaded, loadedRoot, rootWithBody(loadedRoot, subject, body));
  if (statedUnresolved(body) == pelvox::Integer(count)) return body;
  const MapPtr newCoverage = count == 0 ? without(coverage, "unresolved")
                                        : with(coverage, "unresolved", mk<pelvox::UInt>(pelvox::Integer(count)));
  return with(body, "coverage", rewrap(body->get("coverage"), newCoverage));
}

}  // namespace pvox_genealogy_reader::detail

namespace pvox_genealogy_reader {

std::vector<std::string> unresolvedReferences(const pelvox::ValuePtr& root) {
  using namespace detail;
  const auto collections = collectionsOf(root);
  std::unordered_set<std::string_view> seen;
  std::vector<std::string> unresolved;
  forEachCollectionReference(root.get(), [&](std::size_t k, std::string_view target) {
    if (defines(collections[k], target) || !seen.insert(target).second) return;
    unresolved.emplace_back(target);
  });
  std::sort(unresolved.begin(), unresolved.end(), base::lessUtf16);
  return unresolved;
}

}  // namespace pvox_genealogy_reader

namespace {

using pvox_genealogy_reader::detail::MapPtr;
using pvox_genealogy_reader::detail::ValuePtr;

// The key a new person gets from its cross-reference: every "@" removed,
// lower-cased, "person" when nothing is left, "-x" appended while in use.
std::string newPersonKey(std::string_view xref, const pvox_genealogy_reader::detail::WriteState& state) {
  std::string stripped;
  stripped.reserve(xref.size());
  for (const char c : xref) {
    if (c != '@') stripped.push_back(c);
  }
  std::string key = base::toLowerFull(stripped);
  if (key.empty()) key = "person";
  while (state.keyInUse(key)) key += "-x";
  return key;
}

// The value of `key` in the body, set to `value` wrapped in the stored
// value's annotations (in place, or appended). A stored value of another kind
// than `value` is never replaced: what it holds was not read.
MapPtr withSection(const MapPtr& body, std::string_view key, const ValuePtr& value) {
  using namespace pvox_genealogy_reader::detail;
  const ValuePtr stored = body->get(key);
  if (const ValuePtr bareStored = bare(stored); bareStored && bareStored->kind() != value->kind()) {
    throw pelvox::FormatError("the genealogy body's " + std::string(key) + " is not a " +
                              (value->kind() == pelvox::ValueKind::seq ? "sequence" : "block") +
                              ", so the write cannot change it");
  }
  return with(body, key, rewrap(stored, value));
}

// The body with `key` set to the pass's result, or without `key` when the
// pass gives nothing. A result that is the stored value itself leaves the body
// as it is, and so does a pass that gives nothing over a stored value of
// another kind than it reads (`kind`).
MapPtr withSectionOrWithout(const MapPtr& body, std::string_view key, const ValuePtr& value, pelvox::ValueKind kind) {
  using namespace pvox_genealogy_reader::detail;
  const ValuePtr stored = body->get(key);
  if (!value) {
    const ValuePtr bareStored = bare(stored);
    return bareStored && bareStored->kind() == kind ? without(body, key) : body;
  }
  if (stored && bare(stored) == value) return body;
  return withSection(body, key, value);
}

}  // namespace

std::string PvoxGenealogyReader::write(const PvoxTree& tree, const GedcomDocument& doc, bool gate) {
  return write(tree, doc, gate, PvoxWriteEffects{});
}

std::string PvoxGenealogyReader::write(const PvoxTree& tree, const GedcomDocument& doc, bool gate,
                                       const PvoxWriteEffects& effects) {
  return pvox_genealogy_reader::detail::writeChecked(tree, doc, gate, effects).text;
}

pelvox::PelvoxDocument PvoxGenealogyReader::writeDocument(const PvoxTree& tree, const GedcomDocument& doc, bool gate) {
  return writeDocument(tree, doc, gate, PvoxWriteEffects{});
}

pelvox::PelvoxDocument PvoxGenealogyReader::writeDocument(const PvoxTree& tree, const GedcomDocument& doc, bool gate,
                                                          const PvoxWriteEffects& effects) {
  return std::move(pvox_genealogy_reader::detail::writeChecked(tree, doc, gate, effects).document);
}

namespace pvox_genealogy_reader::detail {

WrittenDocument writeChecked(const PvoxTree& tree, const GedcomDocument& doc, bool gate,
                             const PvoxWriteEffects& effects) {

  // 1. The clock, once; the root, its subject entry and the body.
  const CalendarDate today = effects.today ? effects.today() : CalendarDate::systemToday();
  const ValuePtr& loadedRootValue = tree.document().body;
  const MapPtr loadedRoot = map(loadedRootValue);
  if (!loadedRoot) throw std::invalid_argument("not a loaded genealogy document: the root is not a block");
  const std::optional<pelvox::MapEntry> subject = pvox_gate::pvoxSubjectEntry(loadedRoot);
  if (!subject) throw std::invalid_argument("not a loaded genealogy document: no body");
  MapPtr body = map(subject->value);
  if (!body) throw std::invalid_argument("not a loaded genealogy document: the body is not a block");
  // A `persons` of another kind loads with no individuals; the write keeps
  // it as it is and refuses only an edit that would have to add to it.
  if (!body->get("persons")) throw std::invalid_argument("not a loaded genealogy document: no persons");

  std::function<std::string()> uuid4 = effects.uuid4;
  if (!uuid4) uuid4 = [] { return base::systemUuidSource().nextUuid(); };
  DateBlockBodyFunction dateBlockBody = effects.dateBlockBody;
  if (!dateBlockBody) dateBlockBody = defaultDateBlockBody;

  // 4. The application store over the body's records (opened here, filled by the passes).
  WriteState state(tree, doc, today, std::move(uuid4), std::move(dateBlockBody), map(body->get("records")));

  // 2. Person keys: the loaded ones, then one for each individual without.
  // Keys in use are those of these blocks and of the key tables (see
  // `WriteState::keyInUse`).
  state.loadedPersons = map(body->get("persons"));
  state.loadedPersonas = map(body->get("personas"));
  state.keyOfXref.reserve(std::max(tree.personKeyOfXref().size(), doc.individuals().size()));
  state.xrefOfKey.reserve(tree.personKeyOfXref().size());
  for (const auto& [xref, key] : tree.personKeyOfXref()) {
    state.keyOfXref.insertOrAssign(xref, key);
    state.xrefOfKey.insertOrAssign(key, xref);
  }
  for (const auto& [xref, individual] : doc.individuals()) {
    if (state.keyOfXref.contains(xref)) continue;
    std::string key = newPersonKey(xref, state);
    state.keyOfXref.insertOrAssign(xref, key);
    state.newPersons.insertOrAssign(key, xref);
  }

  // 3. Removed persons and the personas they unified. A persona that a person
  // who stays unifies too stays with that person.
  for (const auto& [xref, key] : tree.personKeyOfXref()) {
    if (!doc.individuals().contains(xref)) state.removedPersonKeys.insert(key);
  }
  // With nobody removed, no persona goes.
  if (!state.removedPersonKeys.empty()) {
    std::unordered_set<std::string> keptPersonas;
    for (const auto& [key, personas] : tree.personasOfPerson()) {
      auto& into = state.removedPersonKeys.count(key) != 0 ? state.removedPersonas : keptPersonas;
      into.insert(personas.begin(), personas.end());
    }
    for (const auto& persona : keptPersonas) state.removedPersonas.erase(persona);
  }

  // 5. Persons.
  body = editPersons(state, body);
  // 6. Media.
  body = editMedia(state, body);
  // 7. The naming practice of typed names.
  if (!state.newPersons.empty() || state.addedAsEntered) body = withNamingPractice(body);
  // 8. Personas: the stored ones without those of removed persons, then the new ones.
  if (const MapPtr stored = map(body->get("personas"));
      !state.newPersonas.empty() || !state.editedPersonas.empty() || (stored && !state.removedPersonas.empty())) {
    std::vector<pelvox::MapEntry> entries;
    bool dropped = false;
    if (stored) {
      for (const auto& entry : stored->entries()) {
        if (state.removedPersonas.count(entry.key.text()) != 0) {
          dropped = true;
        } else if (const ValuePtr* edited = state.editedPersonas.find(entry.key.text())) {
          entries.emplace_back(entry.key, *edited, entry.comments());
          dropped = true;
        } else {
          entries.push_back(entry);
        }
      }
    }
    if (dropped || !state.newPersonas.empty()) {
      entries.insert(entries.end(), state.newPersonas.begin(), state.newPersonas.end());
      const MapPtr personas = stored
                                  ? mk<pelvox::UMap>(std::move(entries), stored->trailingComments(), stored->ordered())
                                  : mk<pelvox::UMap>(std::move(entries));
      body = withSection(body, "personas", personas);
    }
  }
  // 9. to 11. Events, places, relations.
  const ValuePtr events = editEvents(state, body);
  body = withSectionOrWithout(body, "events", events, pelvox::ValueKind::map);
  const ValuePtr places = editPlaces(state, body);
  body = withSectionOrWithout(body, "places", places, pelvox::ValueKind::map);
  const ValuePtr relations = editRelations(state, body);
  body = withSectionOrWithout(body, "relations", relations, pelvox::ValueKind::seq);
  // 12. Records the store added.
  if (state.store.added()) body = withSection(body, "records", state.store.records());
  // 13. The application source, when any new fact cites the store.
  if (state.store.used()) body = withApplicationSource(body, state.today);
  // 14. to 16. Coverage, conformance, root.
  body = keepUnresolvedExact(tree, loadedRoot, *subject, body);
  body = declared(body);
  const ValuePtr root = rewrap(loadedRootValue, rootWithBody(loadedRoot, *subject, body));

  if (gate) {
    // 17. Losses first, so that a save that both drops and breaks reports the loss.
    PvoxLossReport losses = PvoxIntegrity::losses(loadedRootValue, root, state.removedPersonKeys);
    if (!losses.isEmpty()) throw PvoxDataLossException(std::move(losses));
    // 18. Only violations the loaded document did not have refuse the save.
    const PvoxGateResult result = PvoxGate::check(root);
    std::vector<std::string> added = addedViolations(tree, result);
    if (!added.empty()) throw PvoxGateException(PvoxGateResult(std::move(added), result.counts()));
  }

  // 19. The loaded header (if any) and the new root.
  WrittenDocument written{pelvox::PelvoxDocument{tree.document().header, root}, {}};
  written.text = pelvox::formatDocument(written.document);
  // A save must open again: text that does not read back is never handed out
  // to be stored. The check reads the text as a load would, without building
  // the document a second time.
  try {
    pelvox::checkParses(written.text);
  } catch (const pelvox::PelvoxException& error) {
    throw pelvox::FormatError(std::string("the saved text would not open again (") + error.what() +
                              "); nothing was written");
  }
  return written;
}

}  // namespace pvox_genealogy_reader::detail
