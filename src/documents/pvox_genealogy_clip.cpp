// The clipping of a loaded genealogy document: the kept persons with every
// entry that kept entries refer to, cut out of the document itself so that
// what the tree does not show travels with them, relabelled as a clipping of
// the source and checked by the vocabulary gate.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/numbers.h"
#include "base/platform_sha256.h"
#include "base/text.h"
#include "base/utf8.h"
#include "pelvox/format.h"
#include "gate/pvox_gate.h"
#include "documents/pvox_genealogy_access.h"
#include "documents/pvox_genealogy_reader.h"
#include "documents/pvox_genealogy_write.h"

namespace {

using namespace pvox_genealogy_reader::detail;
using pelvox::mk;

// The keyed sections of a genealogy body and the kind word their references use.
constexpr std::pair<std::string_view, std::string_view> kSections[] = {
    {"sources", "source"},     {"records", "record"},     {"places", "place"},          {"personas", "persona"},
    {"persons", "person"},     {"events", "event"},       {"groups", "group"},          {"searches", "search"},
    {"arguments", "argument"}, {"dna-tests", "dna-test"}, {"dna-matches", "dna-match"}, {"media", "media"},
};

// The plural is not regular, "search" belongs to "searches" and "media" to "media", so it is
// looked up and not built. The view returned points into the constant table and does not expire.
std::optional<std::string_view> sectionOfKind(std::string_view kind) {
  for (const auto& [section, sectionKind] : kSections) {
    if (sectionKind == kind) return section;
  }
  return std::nullopt;
}

// Drops one "@" at most, and the result is a view into the name passed in.
std::string_view withoutAt(std::string_view name) {
  if (!name.empty() && name.front() == '@') name.remove_prefix(1);
  return name;
}

// The text of a reference value (annotations looked through), one leading "@" dropped.
std::optional<std::string_view> referenceText(const ValuePtr& value) {
  const auto* reference = pelvox::as<pelvox::UReference>(bare(value));
  if (reference == nullptr) return std::nullopt;
  // The view points into the reference's name, so it must not outlive the value.
  return withoutAt(reference->name());
}

// Every reference "<kind>/<key>" of the twelve kinds in the value, in the
// order met, walking blocks (entry values) and sequences through annotations.
std::vector<std::string> gatherRefs(const ValuePtr& value) {
  std::vector<std::string> refs;
  // An explicit stack takes the place of recursion, so deep nesting does not use up the call
  // stack. The pointers are borrowed, and the caller keeps the value alive meanwhile.
  std::vector<const pelvox::UValue*> stack{value.get()};
  while (!stack.empty()) {
    const pelvox::UValue* current = stack.back();
    stack.pop_back();
    while (const auto* annotated = pelvox::as<pelvox::UAnnotated>(current)) current = annotated->value().get();
    if (current == nullptr) continue;
    if (const auto* block = pelvox::as<pelvox::UMap>(current)) {
      const auto& entries = block->entries();
      // Pushed back to front, because the stack hands out the last one first; this way entries are
      // met in source order. Sequence items below do the same.
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) stack.push_back(it->value.get());
    } else if (const auto* sequence = pelvox::as<pelvox::USeq>(current)) {
      const auto& items = sequence->items();
      for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(it->get());
    } else if (const auto* reference = pelvox::as<pelvox::UReference>(current)) {
      const std::string_view name = withoutAt(reference->name());
      const std::size_t slash = name.find('/');
      // A name without a slash, or with nothing before it, has no kind. "@person/ann" becomes
      // "person/ann" with the slash at 6, so its kind is "person". Repeats are kept, and callers
      // that need single keys remove them through sets.
      if (slash == std::string_view::npos || slash == 0) continue;
      if (sectionOfKind(name.substr(0, slash))) refs.emplace_back(name);
    }
  }
  return refs;
}

// The selected entries of each section, in the order the sections were first
// given an entry; keys in selection order.
class Selection {
 public:
  // True when the key was not selected before.
  bool select(std::string_view section, const std::string& key) {
    base::OrderedSet<std::string>* keys = sections_.findMutable(section);
    if (keys == nullptr) {
      // The set is looked up again after being added, so that keys points at the one stored in the
      // map. This first entry also fixes the section's place in the order.
      sections_.insertOrAssign(std::string(section), {});
      keys = sections_.findMutable(section);
    }
    // The result matters to clip: it pushes an entry for following only when this says the key is
    // new, which is what ends circular references.
    return keys->insert(key);
  }
  bool contains(std::string_view section, std::string_view key) const {
    // A section that was never given an entry counts as having nothing selected.
    const auto* keys = sections_.find(section);
    return keys != nullptr && keys->contains(key);
  }
  const base::OrderedMap<std::string, base::OrderedSet<std::string>>& sections() const { return sections_; }
  std::size_t count(std::string_view section) const {
    const auto* keys = sections_.find(section);
    return keys == nullptr ? 0 : keys->size();
  }

 private:
  base::OrderedMap<std::string, base::OrderedSet<std::string>> sections_;
};

// True when a kept entry's references name a kept person or one of the personas they unify.
bool namesKept(const ValuePtr& value, const base::OrderedSet<std::string>& keptPersons,
               const base::OrderedSet<std::string>& personas) {
  for (const auto& ref : gatherRefs(value)) {
    const std::string_view name = ref;
    // The slash belongs to the prefix, so "persona/x" does not pass for a person. The lengths cut
    // off are those of the prefixes, 7 and 8. One match is enough and ends the search.
    if (name.starts_with("person/") && keptPersons.contains(name.substr(7))) return true;
    if (name.starts_with("persona/") && personas.contains(name.substr(8))) return true;
  }
  return false;
}

// The block with only the selected entries, in source order, with the media
// changes applied (`edit`) and `appended` entries after them.
template <typename Edit>
MapPtr keepSelected(const MapPtr& section, const base::OrderedSet<std::string>* keys, Edit edit,
                    std::vector<pelvox::MapEntry> appended = {}) {
  std::vector<pelvox::MapEntry> entries;
  // Walking the source, and not the selection, is what keeps source order. Key and comments are
  // taken over, and `edit` decides the value alone.
  for (const auto& entry : section->entries()) {
    // Null keys mean nothing in the section was selected. The block then holds just the appended
    // entries, or none, but does not disappear.
    if (keys == nullptr || !keys->contains(entry.key.text())) continue;
    entries.emplace_back(entry.key, edit(entry.key.text(), entry.value), entry.comments());
  }
  for (auto& entry : appended) entries.push_back(std::move(entry));
  return mk<pelvox::UMap>(std::move(entries), section->trailingComments(), section->ordered());
}

// The value without the block entries and sequence items that are references
// to `targets`; containers off the changed paths are shared. Sequences that
// lose items lose their item comments too.
ValuePtr stripRefs(const ValuePtr& value, const std::unordered_set<std::string>& targets) {
  if (!value) return value;
  // Looks through annotations, so an annotated reference goes together with its annotations.
  // Targets are written without the "@", as in "media/p1".
  const auto isTarget = [&](const ValuePtr& item) {
    const auto name = referenceText(item);
    return name && targets.count(std::string(*name)) != 0;
  };
  switch (value->kind()) {
    case pelvox::ValueKind::annotated: {
      const auto* annotated = pelvox::as<pelvox::UAnnotated>(value);
      ValuePtr inner = stripRefs(annotated->value(), targets);
      // An untouched subtree comes back as the very same pointer, so comparing pointers tells a
      // container whether anything below it changed.
      if (inner == annotated->value()) return value;
      return mk<pelvox::UAnnotated>(annotated->annotations(), std::move(inner));
    }
    case pelvox::ValueKind::map: {
      const auto* block = pelvox::as<pelvox::UMap>(value);
      std::vector<pelvox::MapEntry> entries;
      entries.reserve(block->size());
      bool changed = false;
      for (const auto& entry : block->entries()) {
        // The whole entry goes, key and comments included, since a key without its reference would
        // say nothing.
        if (isTarget(entry.value)) {
          changed = true;
          continue;
        }
        ValuePtr stripped = stripRefs(entry.value, targets);
        if (stripped != entry.value) changed = true;
        entries.emplace_back(entry.key, std::move(stripped), entry.comments());
      }
      if (!changed) return value;
      return mk<pelvox::UMap>(std::move(entries), block->trailingComments(), block->ordered());
    }
    case pelvox::ValueKind::seq: {
      const auto* sequence = pelvox::as<pelvox::USeq>(value);
      std::vector<ValuePtr> items;
      items.reserve(sequence->size());
      bool changed = false;
      for (const auto& item : sequence->items()) {
        // Later items move up by one for each that is dropped, so item numbers are not stable
        // across this call.
        if (isTarget(item)) {
          changed = true;
          continue;
        }
        ValuePtr stripped = stripRefs(item, targets);
        if (stripped != item) changed = true;
        items.push_back(std::move(stripped));
      }
      if (!changed) return value;
      return mk<pelvox::USeq>(std::move(items), sequence->columns());
    }
    default:
      // A reference met here is returned even when it is a target, because removing it is up to
      // the container around it.
      return value;
  }
}

// The value with every identifier annotation naming `identifier`; one is
// added to the outermost layer when there is none (or a layer of its own).
ValuePtr relabelled(const ValuePtr& value, const std::string& identifier) {
  // Collected from the outermost layer inwards, and `lists` below follows the same order, so its
  // front belongs to the outermost layer.
  std::vector<const pelvox::UAnnotated*> layers;
  for (const auto* annotated = pelvox::as<pelvox::UAnnotated>(value); annotated != nullptr;
       annotated = pelvox::as<pelvox::UAnnotated>(annotated->value())) {
    layers.push_back(annotated);
  }
  // The value below all layers, which the new layers are wrapped around; the source's own layers
  // are not changed.
  ValuePtr inner = layers.empty() ? value : layers.back()->value();
  bool named = false;
  std::vector<std::vector<pelvox::Annotation>> lists;
  for (const auto* layer : layers) {
    std::vector<pelvox::Annotation> annotations;
    for (const auto& annotation : layer->annotations()) {
      if (annotation.isIdentifier()) {
        annotations.push_back(pelvox::IdentifierAnnotation(identifier));
        named = true;
      } else {
        annotations.push_back(annotation);
      }
    }
    lists.push_back(std::move(annotations));
  }
  if (!named) {
    // A value without annotations gets one empty list first, which becomes the layer that holds
    // the new identifier.
    if (lists.empty()) lists.emplace_back();
    lists.front().push_back(pelvox::IdentifierAnnotation(identifier));
  }
  // Wraps from the innermost list outwards, so the front of `lists` ends up outermost again.
  for (auto it = lists.rbegin(); it != lists.rend(); ++it) inner = mk<pelvox::UAnnotated>(std::move(*it), inner);
  return inner;
}

std::string plural(std::int64_t count, std::string_view one, std::string_view many) {
  // A count of 1 takes the singular and any other the plural: "1 person", "0 people".
  return base::formatInt(count) + " " + std::string(count == 1 ? one : many);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const auto& part : parts) {
    // The separator is written once there is text before it, so empty parts at the start leave no
    // stray separator.
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// "@person/a, @person/b" of the keys, sorted.
std::string personList(std::vector<std::string> keys) {
  // Sorting makes the sentence independent of the order in which people were selected. The keys
  // are a copy, so the caller's order is untouched.
  std::sort(keys.begin(), keys.end(), base::lessUtf16);
  for (auto& key : keys) key = "@person/" + key;
  return joined(keys, ", ");
}

// The key a new thumbnail of `mediaKey` takes: "-thumbnail", else
// "-thumbnail-2", "-thumbnail-3" … until free.
std::string thumbnailKey(const std::string& mediaKey, const MapPtr& media,
                         const std::unordered_set<std::string>& made) {
  // Both places have to be checked: thumbnails made earlier in the same run are not in the section
  // yet.
  const auto taken = [&](const std::string& key) { return media->indexOf(key) || made.count(key) != 0; };
  std::string key = mediaKey + "-thumbnail";
  // With "p1-thumbnail" taken the next try is "p1-thumbnail-2", then "p1-thumbnail-3". The count
  // starts at 2 because the name without a number stands for the first.
  for (std::int64_t n = 2; taken(key); ++n) key = mediaKey + "-thumbnail-" + base::formatInt(n);
  return key;
}

// The root with the subject entry's value replaced (its key, place and comments kept).
MapPtr withSubject(const MapPtr& root, const std::string& subjectKey, ValuePtr value) {
  // Works on a copy of the entries, so the given root stays as it was. The first entry with the
  // key is replaced; without one the result equals the root.
  std::vector<pelvox::MapEntry> entries = root->entries();
  for (auto& entry : entries) {
    if (entry.key.text() == subjectKey) {
      entry.value = std::move(value);
      break;
    }
  }
  return mk<pelvox::UMap>(std::move(entries), root->trailingComments(), root->ordered());
}

}  // namespace

PvoxClipResult::PvoxClipResult(std::string text, std::int64_t personCount, std::int64_t eventCount,
                               std::int64_t relationCount, SectionCounts sectionCounts, std::int64_t outsideCount)
    : text_(std::move(text)),
      personCount_(personCount),
      eventCount_(eventCount),
      relationCount_(relationCount),
      sectionCounts_(std::move(sectionCounts)),
      outsideCount_(outsideCount) {}

std::string PvoxClipResult::summary() const {
  // Reads like "12 people, 8 relations, 3 events, 5 sources, 2 people named outside the cut".
  // Relations, events and people outside are left out when zero; the section counts are printed as
  // they were handed in.
  std::vector<std::string> parts{plural(personCount_, "person", "people")};
  if (relationCount_ > 0) parts.push_back(base::formatInt(relationCount_) + " relations");
  if (eventCount_ > 0) parts.push_back(base::formatInt(eventCount_) + " events");
  for (const auto& [section, count] : sectionCounts_) parts.push_back(base::formatInt(count) + " " + section);
  if (outsideCount_ > 0) parts.push_back(plural(outsideCount_, "person", "people") + " named outside the cut");
  return joined(parts, ", ");
}

// Chooses the entries first, then makes thumbnails, assembles a new body in source order, removes
// dangling references, and finally has the gate check the result before it becomes text. The tree
// is read and not changed, since each step builds new values. Throws std::invalid_argument when
// the tree lacks the expected blocks, and PvoxGateException when the check turns up added
// violations.
PvoxClipResult PvoxGenealogyReader::clip(const PvoxTree& tree, const base::OrderedSet<std::string>& selected,
                                         const PvoxPictureLoader& loader, const PvoxClipRule& rule,
                                         std::string_view scope, bool thumbnails, const PvoxClipEffects& effects) {
  // ---- Selection ----
  const CalendarDate today = effects.today ? effects.today() : CalendarDate::systemToday();
  const MapPtr root = map(tree.document().body);
  if (!root) throw std::invalid_argument("not a loaded genealogy document: the root is not a block");
  const std::optional<pelvox::MapEntry> subject = pvox_gate::pvoxSubjectEntry(root);
  if (!subject) throw std::invalid_argument("not a loaded genealogy document: no body");
  const MapPtr body = map(subject->value);
  if (!body) throw std::invalid_argument("not a loaded genealogy document: the body is not a block");
  const MapPtr persons = map(body->get("persons"));
  if (!persons) throw std::invalid_argument("not a loaded genealogy document: no persons block");

  base::OrderedMap<std::string, std::string> seedKeys;  // seed key -> seed id
  for (const auto& seed : rule.seeds) {
    const std::string* key = tree.personKeyOfXref().find(seed);
    // A seed counts when its id leads to a key that the persons block really holds. When two ids
    // lead to the same key, the first is kept.
    if (key != nullptr && persons->indexOf(*key) && !seedKeys.contains(*key)) seedKeys.insertOrAssign(*key, seed);
  }
  base::OrderedSet<std::string> keptPersons;
  for (const auto& key : selected) {
    // Keys without an entry are dropped here, so later steps can take it that each kept person
    // exists.
    if (persons->indexOf(key)) keptPersons.insert(key);
  }
  // Seeds are kept even when the selection left them out, because the clipping describes itself as
  // taken around them.
  for (const auto& [key, id] : seedKeys) keptPersons.insert(key);

  Selection selection;
  for (const auto& key : keptPersons) selection.select("persons", key);

  // One kept end is enough: a relation to someone outside the cut stays, with that person's
  // reference unresolved.
  std::vector<ValuePtr> keptRelations;
  const auto* relations = pelvox::as<pelvox::USeq>(bare(body->get("relations")));
  if (relations != nullptr) {
    for (const auto& relation : relations->items()) {
      for (const std::string_view end : {"from", "to"}) {
        const auto name = referenceText(get(relation, end));
        if (name && name->starts_with("person/") && keptPersons.contains(name->substr(7))) {
          keptRelations.push_back(relation);
          // Without this a relation between two kept people would be listed twice.
          break;
        }
      }
    }
  }

  base::OrderedSet<std::string> personas;
  const MapPtr personaSection = map(body->get("personas"));
  for (const auto& entry : persons->entries()) {
    if (!keptPersons.contains(entry.key.text())) continue;
    for (const auto& item : list(get(entry.value, "unifies"), "of")) {
      const auto name = referenceText(item);
      if (!name || !name->starts_with("persona/")) continue;
      const std::string key(name->substr(8));
      // The key is remembered even when the personas section has no such entry, because events may
      // still name it. It is selected only when the entry exists, since the following step fetches
      // the entries of all selected keys.
      personas.insert(key);
      if (personaSection && personaSection->indexOf(key)) selection.select("personas", key);
    }
  }

  // Entries of these four sections come in because they point at a kept person or persona.
  // Sources, places, records and the like come in the other way round, by being pointed at from
  // something kept.
  for (const std::string_view section : {"events", "groups", "dna-tests", "dna-matches"}) {
    const MapPtr entries = map(body->get(section));
    if (!entries) continue;
    for (const auto& entry : entries->entries()) {
      if (namesKept(entry.value, keptPersons, personas)) selection.select(section, entry.key.text());
    }
  }

  // Questions may be a sequence or a keyed block. For a sequence the positions are remembered, as
  // comments are found by position; for a block the keys are.
  const ValuePtr questionsValue = bare(body->get("questions"));
  std::vector<std::size_t> keptQuestionItems;
  std::vector<std::string> keptQuestionKeys;
  std::vector<ValuePtr> questionValues;
  if (const auto* questions = pelvox::as<pelvox::USeq>(questionsValue)) {
    for (std::size_t i = 0; i < questions->size(); ++i) {
      if (namesKept(questions->items()[i], keptPersons, personas)) {
        keptQuestionItems.push_back(i);
        questionValues.push_back(questions->items()[i]);
      }
    }
  } else if (const MapPtr questionBlock = map(questionsValue)) {
    for (const auto& entry : questionBlock->entries()) {
      if (namesKept(entry.value, keptPersons, personas)) {
        keptQuestionKeys.push_back(entry.key.text());
        questionValues.push_back(entry.value);
      }
    }
  }

  // Following references from everything kept so far.
  std::vector<ValuePtr> stack;
  // The selected keys were each checked against their section when they were chosen, so both the
  // block and the entry are there to be fetched.
  for (const auto& [section, keys] : selection.sections()) {
    const MapPtr entries = map(body->get(section));
    for (const auto& key : keys) stack.push_back(entries->get(key));
  }
  stack.insert(stack.end(), keptRelations.begin(), keptRelations.end());
  stack.insert(stack.end(), questionValues.begin(), questionValues.end());
  while (!stack.empty()) {
    // Taken off the stack as an owning reference, because gatherRefs walks it through borrowed
    // pointers.
    const ValuePtr value = std::move(stack.back());
    stack.pop_back();
    for (const auto& ref : gatherRefs(value)) {
      const std::size_t slash = ref.find('/');
      const std::string_view kind = std::string_view(ref).substr(0, slash);
      // People are not followed. Otherwise one relation or event would pull in the next person,
      // then that person's events, and the cut would grow far past the selection.
      if (kind == "person") continue;
      // Taken without a check, because gatherRefs returns names of known kinds alone.
      const std::string_view section = *sectionOfKind(kind);
      const MapPtr entries = map(body->get(section));
      // Cut at the first slash, so a key that contains slashes itself stays whole.
      const std::string key = ref.substr(slash + 1);
      // A reference to an entry the source does not hold adds nothing here; it is dealt with by
      // the passes near the end.
      if (!entries || !entries->indexOf(key)) continue;
      // An event that names a place whose entry names a source brings in the place first and the
      // source on a later turn. An entry is pushed once, when it is new, so the loop ends even if
      // entries refer to each other.
      if (selection.select(section, key)) stack.push_back(entries->get(key));
    }
  }

  // Renditions of selected pictures.
  const MapPtr media = map(body->get("media"));
  // The keys of original pictures that have a smaller version, stored or newly made. It prevents
  // second thumbnails, and later decides whose full bytes may go.
  std::unordered_set<std::string> rendered;
  if (media) {
    // Gathered first and selected after the walk, so that a rendition added here does not count as
    // a selected picture while the walk is still going on.
    std::vector<std::string> renditions;
    for (const auto& entry : media->entries()) {
      const auto of = mediaKey(get(entry.value, "rendition-of"));
      if (of && selection.contains("media", *of)) {
        renditions.push_back(entry.key.text());
        rendered.insert(*of);
      }
    }
    for (const auto& key : renditions) selection.select("media", key);
  }

  // ---- Thumbnails ----
  std::vector<pelvox::MapEntry> thumbnailEntries;
  std::int64_t thumbnailCount = 0;
  if (thumbnails && media) {
    std::unordered_set<std::string> made;
    for (const auto& entry : persons->entries()) {
      if (!keptPersons.contains(entry.key.text())) continue;
      const std::vector<ValuePtr> pictures = list(entry.value, "media");
      if (pictures.empty()) continue;
      // Just the first picture of a kept person gets a thumbnail, and none is made where a
      // rendition is already there.
      const auto key = mediaKey(pictures.front());
      if (!key || rendered.count(*key) != 0) continue;
      const ValuePtr pictured = media->get(*key);
      // A picture that is itself a rendition needs no smaller version of its own.
      if (!pictured || get(pictured, "rendition-of")) continue;
      const GedcomMedia picture = projectMedia(*key, pictured);
      std::optional<std::string> bytes;
      // Bytes held in the document come first; the loader is asked when there are none and the
      // entry names a file.
      if (picture.bytes()) {
        bytes = *picture.bytes();
      } else if (loader && !base::trimView(picture.file()).empty()) {
        bytes = loader(picture.file());
      }
      // Missing bytes, no thumbnail maker or a failed attempt leave the person without a thumbnail
      // and do not stop the clipping.
      if (!bytes || !effects.makeThumbnail) continue;
      std::optional<PvoxThumbnail> thumbnail = effects.makeThumbnail(*bytes, 256, 80);
      if (!thumbnail) continue;
      std::string thumbnailKeyText = thumbnailKey(*key, media, made);
      made.insert(thumbnailKeyText);
      // Has to be computed before the bytes are moved into the new entry below.
      const std::string digest = base::sha256(thumbnail->bytes);
      thumbnailEntries.emplace_back(
          std::move(thumbnailKeyText),
          block({{"media-type", textValue(thumbnail->mediaType)},
                 {"bytes", mk<pelvox::UBytes>(std::move(thumbnail->bytes))},
                 {"digest", mk<pelvox::UHash>("sha256", digest)},
                 {"rendition-of", referenceValue("media/" + *key)},
                 {"title", textValue("Thumbnail of " + picture.displayName())}}));
      // Two people may share a first picture: the second then finds it here and makes no
      // duplicate.
      rendered.insert(*key);
      ++thumbnailCount;
    }
  }

  // ---- Adjustment note and coverage sentence ----
  std::optional<std::string> note;
  {
    // A set, so that repeats in the rule's list do not inflate the number quoted in the note.
    base::OrderedSet<std::string> reach;
    for (const auto& key : rule.reach) reach.insert(key);
    std::vector<std::string> added;
    std::vector<std::string> leftOut;
    for (const auto& key : keptPersons) {
      if (!reach.contains(key)) added.push_back(key);
    }
    for (const auto& key : reach) {
      if (!keptPersons.contains(key)) leftOut.push_back(key);
    }
    // With a reach of a and b and with a and c kept, the note says "added @person/c; left out
    // @person/b", and that the rule takes 2 people and the clipping holds 2. When both sets match
    // there is no note.
    if (!added.empty() || !leftOut.empty()) {
      std::vector<std::string> parts;
      if (!added.empty()) parts.push_back("added " + personList(added));
      if (!leftOut.empty()) parts.push_back("left out " + personList(leftOut));
      note = "Adjusted by hand after the rule: " + joined(parts, "; ") + ". The rule alone takes " +
             plural(static_cast<std::int64_t>(reach.size()), "person", "people") + " and this clipping holds " +
             base::formatInt(static_cast<std::int64_t>(keptPersons.size())) + ".";
    }
  }
  const std::string& sourceId = tree.identifier();
  // A trailing "/v0" moves behind the new suffix: "smith/v0" and "smith" both become
  // "smith-clipping/v0". Three is the length of "/v0".
  const std::string newId =
      (sourceId.ends_with("/v0") ? sourceId.substr(0, sourceId.size() - 3) : sourceId) + "-clipping/v0";
  std::vector<std::string> seedNames;
  for (const auto& [key, id] : seedKeys) {
    const GedcomIndividual* person = tree.gedcom().individuals().find(id);
    // Falls back to the key when the tree has no individual under the seed's id.
    seedNames.push_back(person != nullptr ? person->fullName() : key);
  }
  const ValuePtr coverageValue = body->get("coverage");
  // A source without a coverage block starts from an empty one, so the sentence below has a place
  // to go. The stored value is kept beside it for rewrapping.
  const MapPtr sourceCoverage = map(coverageValue) ? map(coverageValue) : mk<pelvox::UMap>();
  // The source's own statement is quoted at the end because this text replaces it in the coverage
  // block; without that it would be lost.
  const std::string omits =
      "THIS IS A CLIPPING, and what it leaves out is everyone in @" + sourceId + " the cut did not reach: " +
      base::formatInt(static_cast<std::int64_t>(keptPersons.size())) + " of that document's " +
      base::formatInt(static_cast<std::int64_t>(persons->size())) + " people are here, taken around " +
      joined(seedNames, " and ") + " \u2014 " + rule.description +
      ". A relation or event that reaches someone left out is kept, with that person's reference unresolved, so an "
      "unresolved person here is outside the cut and NOT unknown. What the source document itself omits: " +
      text(sourceCoverage, "omits").value_or(std::string());

  // ---- Assembly ----
  std::vector<pelvox::MapEntry> entries;
  entries.reserve(body->size() + 2);
  // Walks the source body, so entries keep their order, and those that are neither section,
  // relations nor questions are carried over untouched.
  for (const auto& entry : body->entries()) {
    const std::string& name = entry.key.text();
    ValuePtr value = entry.value;
    const MapPtr block = map(value);
    const bool isSection = std::any_of(std::begin(kSections), std::end(kSections),
                                       [&](const auto& section) { return section.first == name; });
    // A section whose value is not a block cannot be cut by key and stays as it is.
    if (isSection && block) {
      const base::OrderedSet<std::string>* keys = selection.sections().find(name);
      if (name == "media") {
        value = rewrap(value, keepSelected(
                                  block, keys,
                                  [&](const std::string& key, const ValuePtr& stored) -> ValuePtr {
                                    // The full bytes go only when thumbnails were asked for, the
                                    // picture has a rendition, and a file name still says where
                                    // the original is. Otherwise the stored value stays.
                                    if (!thumbnails || rendered.count(key) == 0 || !get(stored, "file")) return stored;
                                    return rewrap(stored, without(map(stored), "bytes"));
                                  },
                                  std::move(thumbnailEntries)));
      } else {
        value = rewrap(value, keepSelected(block, keys, [](const std::string&, const ValuePtr& stored) {
                         return stored;
                       }));
      }
    } else if (name == "relations" && relations != nullptr) {
      // Takes a copy of the list, since its size is still needed for the result at the end.
      value = rewrap(value, mk<pelvox::USeq>(keptRelations, relations->columns()));
    } else if (name == "questions") {
      if (const auto* questions = pelvox::as<pelvox::USeq>(questionsValue)) {
        std::vector<ValuePtr> items;
        std::vector<std::vector<std::string>> comments;
        for (const std::size_t i : keptQuestionItems) {
          items.push_back(questions->items()[i]);
          // Comments are fetched by the old position, because the kept items get new ones: keeping
          // items 1 and 3 makes them 0 and 1.
          comments.push_back(questions->commentsAt(i));
        }
        value = rewrap(value, mk<pelvox::USeq>(std::move(items), questions->columns(), std::move(comments)));
      } else if (const MapPtr questionBlock = map(questionsValue)) {
        base::OrderedSet<std::string> keys;
        for (const auto& key : keptQuestionKeys) keys.insert(key);
        value = rewrap(value, keepSelected(questionBlock, &keys, [](const std::string&, const ValuePtr& stored) {
                         return stored;
                       }));
      }
    }
    entries.emplace_back(entry.key, std::move(value), entry.comments());
  }
  MapPtr newBody = mk<pelvox::UMap>(std::move(entries), body->trailingComments(), body->ordered());
  // Set before the clipping block is added, because that one is placed after "scope".
  newBody = with(newBody, "scope", textValue(std::string(scope)));

  KeyValues clipping;
  clipping.emplace_back("of", referenceValue(sourceId));
  // Ties the clipping to the exact source it was cut from, beside the source's identifier.
  clipping.emplace_back("digest", mk<pelvox::UHash>("sha256", tree.sourceDigest()));
  std::vector<ValuePtr> seedRefs;
  for (const auto& [key, id] : seedKeys) seedRefs.push_back(referenceValue("person/" + key));
  clipping.emplace_back("seeds", mk<pelvox::USeq>(std::move(seedRefs)));
  const auto generations = [](std::int64_t count) -> ValuePtr {
    // The count -1 stands for no limit and is written as the symbol "all"; a count of 2 is written
    // as the integer 2.
    return count == -1 ? symbolValue("all") : mk<pelvox::UInt>(count);
  };
  clipping.emplace_back("ancestors", generations(rule.ancestors));
  clipping.emplace_back("descendants", generations(rule.descendants));
  std::vector<ValuePtr> includes;
  if (rule.siblings) includes.push_back(symbolValue("siblings"));
  if (rule.spouses) includes.push_back(symbolValue("spouses"));
  clipping.emplace_back("includes", mk<pelvox::USeq>(std::move(includes)));
  // Says whether smaller versions were asked for; left out when the source has no media block to
  // speak of.
  if (media) clipping.emplace_back("media", symbolValue(thumbnails ? "renditions" : "whole"));
  clipping.emplace_back("at", timestampValue(iso(today)));
  clipping.emplace_back("by", textValue("veldra"));
  if (note) clipping.emplace_back("note", textValue(*note));
  newBody = withAfter(newBody, "scope", "clipping", block(std::move(clipping)));

  const MapPtr coverage = with(sourceCoverage, "omits", textValue(omits));
  // Rewrapped around the stored value and not set bare, and the other entries of the source's
  // coverage come along.
  newBody = with(newBody, "coverage", rewrap(coverageValue, coverage));

  // A new identifier is needed because the cut body is no longer the document that the old one
  // names.
  MapPtr newRoot = withSubject(root, subject->key.text(), relabelled(rewrap(subject->value, newBody), newId));

  // Up to four passes removing references to entries that are not here,
  // other than to persons (people outside the cut stay named).
  for (int pass = 0; pass < 4; ++pass) {
    // Gathered afresh on each pass from the current root, and the loop ends early once nothing but
    // people is unresolved.
    std::unordered_set<std::string> targets;
    for (auto& ref : pvox_genealogy_reader::unresolvedReferences(newRoot)) {
      if (!ref.starts_with("person/")) targets.insert(std::move(ref));
    }
    if (targets.empty()) break;
    newRoot = map(stripRefs(newRoot, targets));
  }
  // Taken after the last pass, so it describes the document as it will be written. Storing the
  // count below adds no reference, so the list stays valid for the result too.
  const std::vector<std::string> unresolved = pvox_genealogy_reader::unresolvedReferences(newRoot);
  {
    // Looked up again, because the passes above may have rebuilt the root and the body in it.
    const std::optional<pelvox::MapEntry> newSubject = pvox_gate::pvoxSubjectEntry(newRoot);
    const MapPtr strippedBody = map(newSubject->value);
    const ValuePtr storedCoverage = strippedBody->get("coverage");
    const MapPtr coverageBlock = map(storedCoverage);
    // The source's own count was carried over with its coverage and would be wrong here, so it is
    // replaced, or removed when nothing is unresolved.
    const MapPtr counted =
        unresolved.empty()
            ? without(coverageBlock, "unresolved")
            : with(coverageBlock, "unresolved", mk<pelvox::UInt>(static_cast<std::int64_t>(unresolved.size())));
    newRoot = withSubject(newRoot, newSubject->key.text(),
                          rewrap(newSubject->value, with(strippedBody, "coverage", rewrap(storedCoverage, counted))));
  }

  // ---- The gate ----
  const PvoxGateResult result = PvoxGate::check(newRoot);
  std::vector<std::string> added = addedViolations(tree, result);
  // Judged by the violations that addedViolations reports against the tree, not by the full
  // result, so that the clipping is not refused for what the source already had. The exception
  // carries just those, with the counts of the whole check.
  if (!added.empty()) throw PvoxGateException(PvoxGateResult(std::move(added), result.counts()));

  // ---- Text and counts ----
  pelvox::PelvoxHeader header;
  // Keeps the source's format version, or 0 when it had no header; the label matches the
  // identifier set above.
  header.version = tree.document().header ? tree.document().header->version : 0;
  header.label = newId;
  std::string text = pelvox::formatDocument(pelvox::PelvoxDocument{header, newRoot});

  PvoxClipResult::SectionCounts sectionCounts;
  for (const auto& [section, keys] : selection.sections()) {
    // These two are handed to the result as numbers of their own and would otherwise show up twice
    // in the summary.
    if (section == "persons" || section == "events") continue;
    std::int64_t count = static_cast<std::int64_t>(keys.size());
    sectionCounts.insertOrAssign(section, count);
  }
  // New thumbnails were appended and not selected, so they are added here: 5 selected media
  // entries and 2 thumbnails give 7.
  if (std::int64_t* mediaCount = sectionCounts.findMutable("media")) *mediaCount += thumbnailCount;
  std::int64_t outside = 0;
  for (const auto& ref : unresolved) {
    // Other kinds can remain if four passes were not enough, so people are picked out by prefix.
    if (ref.starts_with("person/")) ++outside;
  }
  return PvoxClipResult(std::move(text), static_cast<std::int64_t>(keptPersons.size()),
                        static_cast<std::int64_t>(selection.count("events")),
                        static_cast<std::int64_t>(keptRelations.size()), std::move(sectionCounts), outside);
}
