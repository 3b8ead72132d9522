// The relations pass of the genealogy document write.
//
// A couple is a `spouse-of` relation and a parent link a `parent-of` relation
// between two persons. The pass writes the model's families back onto exactly
// the relations the load carried into the model: a union takes the family's
// formality and marriage date, a parent link the family's parentage basis. A
// carried relation the model no longer has is dropped (the integrity check
// then decides whether the save may lose it), and each couple and parent link
// the model has and the document lacks is added with evidence. Relations the
// load did not carry stay as they are.
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gate/pvox_gate.h"
#include "documents/pvox_genealogy_write.h"

namespace pvox_genealogy_reader::detail {
namespace {

using pelvox::mk;

std::string pairOf(std::string_view a, std::string_view b) {
  std::string pair(a);
  pair += '|';
  pair += b;
  return pair;
}

// The person key of a model individual: the individual must still be in the
// model and have a key.
const std::string* keyOfIndividual(const WriteState& state, const std::optional<std::string>& xref) {
  if (!xref || !state.model.individuals().contains(*xref)) return nullptr;
  return state.keyOfXref.find(*xref);
}

// A wanted couple or parent link: its two person keys and its formality or basis.
struct Wanted {
  std::string first;
  std::string second;
  std::string code;
};

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  if (text && !text->empty()) return text;
  return std::nullopt;
}

// The marriage date the load showed for a loaded family: that of its
// marriage event when it had one, else that of its union's `began`.
std::optional<std::string> loadedMarriageDate(const WriteState& state, const std::string& family,
                                              const MapPtr& unionBlock) {
  if (const std::string* eventKey = state.tree.marriageEventOfFamily().find(family)) {
    const std::optional<pelvox::MapEntry> subject = pvox_gate::pvoxSubjectEntry(state.tree.document().body);
    if (!subject) return std::nullopt;
    return dateString(get(get(get(subject->value, "events"), *eventKey), "date"));
  }
  return dateString(get(unionBlock, "began"));
}

// The union with the formality (when given) and the marriage date written.
// `began` is written only when the model's marriage date is not the one the
// load showed for the family, so an unedited family never rewrites it.
MapPtr writeUnion(const WriteState& state, MapPtr unionBlock, const GedcomFamily& family,
                  const std::optional<std::string>& formality) {
  if (formality && symbol(unionBlock, "formality") != formality) {
    unionBlock = with(unionBlock, "formality", symbolValue(*formality));
  }
  const std::optional<std::string> date = family.marriage() ? nonEmpty(family.marriage()->date()) : std::nullopt;
  const ValuePtr began = get(unionBlock, "began");
  if (date && began) {
    const bool loaded = state.tree.familyXrefs().contains(family.id());
    if (!loaded || nonEmpty(loadedMarriageDate(state, family.id(), unionBlock)) != date) {
      const ValuePtr block = dateBlock(state, *date, began, std::nullopt);
      if (block != began) unionBlock = with(unionBlock, "began", block);
    }
  }
  return unionBlock;
}

constexpr std::string_view kUndetermined = "undetermined";

MapPtr blockToEdit(const ValuePtr& relation) {
  MapPtr block = map(relation);
  if (!block) throw std::invalid_argument("a carried relation that is not a block");
  return block;
}

}  // namespace

bool isNewCouple(const PvoxTree& tree, const GedcomFamily& family) {
  const GedcomFamily* loaded = tree.gedcom().families().find(family.id());
  if (loaded == nullptr) return true;
  return !((loaded->husbandId() == family.husbandId() && loaded->wifeId() == family.wifeId()) ||
           (loaded->husbandId() == family.wifeId() && loaded->wifeId() == family.husbandId()));
}

MapPtr editUnion(const WriteState& state, const MapPtr& unionBlock, const GedcomFamily& family,
                 const std::string& formality) {
  return writeUnion(state, unionBlock, family, formality);
}

ValuePtr newRelation(WriteState& state, KeyValues entries) {
  return identified(state, "relation", block(std::move(entries)));
}

ValuePtr editRelations(WriteState& state, const MapPtr& body) {
  const GedcomDocument& model = state.model;
  const PvoxTree& tree = state.tree;

  // The couples and parent links the model wants, in the order first wanted;
  // a later family with the same pair overrides the formality or basis.
  base::OrderedMap<std::string, Wanted> wantedUnions;
  base::OrderedMap<std::string, Wanted> wantedLinks;
  for (const auto& [xref, family] : model.families()) {
    const std::string* husband = keyOfIndividual(state, family.husbandId());
    const std::string* wife = keyOfIndividual(state, family.wifeId());
    if (husband && wife) {
      // A couple the document does not hold yet is written as a union even
      // when nobody said how formal it was: without one it would be gone
      // after a reload. The vocabulary needs a formality on every union, and
      // :undetermined is the one that says nothing.
      std::optional<std::string> formality = family.formality();
      if (!formality && isNewCouple(tree, family)) formality = std::string(kUndetermined);
      if (formality) wantedUnions.insertOrAssign(pairOf(*husband, *wife), Wanted{*husband, *wife, *formality});
    }
    for (const std::string& childId : family.childrenIds()) {
      const std::string* child = keyOfIndividual(state, childId);
      if (child == nullptr) continue;
      for (const auto& [parent, parentId] : {std::pair{husband, family.husbandId()}, std::pair{wife, family.wifeId()}}) {
        if (parent == nullptr) continue;
        wantedLinks.insertOrAssign(pairOf(*parent, *child), Wanted{*parent, *child, family.basisFor(*parentId, childId)});
      }
    }
  }

  // The family the load made of each relation position.
  std::unordered_map<std::int64_t, std::string> familyOfPosition;
  for (const auto& [family, position] : tree.unionOfFamily()) familyOfPosition.try_emplace(position, family);

  const ValuePtr storedValue = get(body, "relations");
  const auto* stored = pelvox::as<pelvox::USeq>(bare(storedValue));

  std::vector<ValuePtr> items;
  std::vector<std::vector<std::string>> comments;
  std::unordered_set<std::string> handled;
  std::unordered_set<std::string> kept;
  bool changed = false;
  const std::size_t count = stored ? stored->size() : 0;
  for (std::size_t i = 0; i < count; ++i) {
    const ValuePtr& relation = stored->items()[i];
    ValuePtr value = relation;
    const std::optional<std::string> from = ref(relation, "from", "person");
    const std::optional<std::string> to = ref(relation, "to", "person");
    if (from && to) {
      const std::string pair = pairOf(*from, *to);
      const std::optional<std::string> type = symbol(relation, "type");
      if (state.removedPersonKeys.contains(*from) || state.removedPersonKeys.contains(*to)) {
        value = nullptr;
      } else if (!tree.carriedParentLinks().contains(pair) && !tree.carriedSpousePairs().contains(pair)) {
        // Not carried into the model: kept as it is.
      } else if (type == "spouse-of") {
        const auto position = familyOfPosition.find(static_cast<std::int64_t>(i));
        if (position != familyOfPosition.end()) {
          const GedcomFamily* family = model.families().find(position->second);
          const std::string* husband = family ? keyOfIndividual(state, family->husbandId()) : nullptr;
          const std::string* wife = family ? keyOfIndividual(state, family->wifeId()) : nullptr;
          const MapPtr block = blockToEdit(relation);
          // A union whose formality the load could not read, and which the
          // model still has none for, stays: only a cleared formality drops it.
          const bool formalityKept = family && !family->formality() && !symbol(block, "formality");
          if (husband && wife && (family->formality() || formalityKept)) {
            handled.insert(pairOf(*husband, *wife));
            handled.insert(pairOf(*wife, *husband));
            const MapPtr edited = writeUnion(state, block, *family, family->formality());
            if (edited != block) value = rewrap(relation, edited);
          } else {
            value = nullptr;
          }
        }
      } else if (type == "parent-of") {
        if (const Wanted* wanted = wantedLinks.find(pair)) {
          kept.insert(pair);
          const MapPtr block = blockToEdit(relation);
          if (symbol(block, "basis") != wanted->code) {
            value = rewrap(relation, with(block, "basis", symbolValue(wanted->code)));
          }
        } else {
          value = nullptr;
        }
      }
    }
    if (value != relation) changed = true;
    if (!value) continue;
    items.push_back(std::move(value));
    comments.push_back(stored->commentsAt(i));
  }

  for (const auto& [pair, wanted] : wantedUnions) {
    if (handled.contains(pair)) continue;
    const std::string& a = wanted.first;
    const std::string& b = wanted.second;
    const std::string says = "Entered in veldra: a union of " + a + " and " + b;
    const std::string recordKey = state.store.ensure("veldra-union-" + a + "-" + b, pair, says);
    items.push_back(newRelation(state, {
                                           {"type", symbolValue("spouse-of")},
                                           {"from", referenceValue("person/" + a)},
                                           {"to", referenceValue("person/" + b)},
                                           {"formality", symbolValue(wanted.code)},
                                           {"assertion", assertion(state, recordKey, says)},
                                       }));
    changed = true;
  }

  for (const auto& [pair, wanted] : wantedLinks) {
    if (kept.contains(pair)) continue;
    const std::string& p = wanted.first;
    const std::string& c = wanted.second;
    const std::string says = "Entered in veldra: " + p + " is a parent of " + c;
    const std::string recordKey = state.store.ensure("veldra-parent-" + p + "-" + c, pair, says);
    items.push_back(newRelation(state, {
                                           {"type", symbolValue("parent-of")},
                                           {"from", referenceValue("person/" + p)},
                                           {"to", referenceValue("person/" + c)},
                                           {"basis", symbolValue(wanted.code)},
                                           {"assertion", assertion(state, recordKey, says)},
                                       }));
    changed = true;
  }

  // Nothing changed: the sequence stays as stored (an empty one goes).
  if (!changed) return stored && stored->size() == 0 ? nullptr : bare(storedValue);
  if (items.empty()) return nullptr;
  // The relations that stay keep their comments.
  while (!comments.empty() && comments.back().empty()) comments.pop_back();
  return mk<pelvox::USeq>(std::move(items), std::nullopt, std::move(comments));
}

}  // namespace pvox_genealogy_reader::detail
