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
#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gate/pvox_gate.h"
#include "models/parentage.h"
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

// The person key of a model individual, given `key`, what `state.keyOfXref`
// holds for the cross-reference (null for nothing): the individual must still
// be in the model and have a key. Every individual of the model has a key,
// and a keyed cross-reference the model no longer holds is a removed
// person's, so while nobody was removed the key alone answers.
const std::string* keyOfIndividual(const WriteState& state, const std::string& xref, const std::string* key) {
  if (key == nullptr || state.removedPersonKeys.empty()) return key;
  return state.model.individuals().contains(xref) ? key : nullptr;
}

// The person key of a family's partner (`keyOfIndividual`), looked up through
// `keys`, a walk over `state.keyOfXref`; null for no partner.
template <typename Keys>
const std::string* partnerKeyOf(const WriteState& state, Keys& keys, const std::optional<std::string>& xref) {
  return xref ? keyOfIndividual(state, *xref, keys.find(*xref)) : nullptr;
}

// A wanted couple or parent link: its two person keys and its formality or
// basis. `stated` is false for a parent link whose family records no basis,
// whose code is then the presumed one; `edited` is false for a parent link
// whose basis is the one the load read. `met` is set once a stored relation
// is found to hold a couple, so that it is not added again (parent links are
// marked so beside their table).
struct Wanted {
  std::string first;
  std::string second;
  std::string code;
  bool stated = true;
  bool edited = true;
  bool met = false;
  // For a parent link: the load carried it.
  bool carried = false;
};

constexpr std::string_view kPresumedBirth = "presumed-birth";

bool isBiological(const std::optional<std::string>& basis) {
  return basis == "gestational" || basis == "genetic" || basis == kPresumedBirth;
}

// The name of the reference under `key` (one leading "@" dropped), of any kind.
std::optional<std::string> referenceName(const ValuePtr& relation, std::string_view key) {
  const auto* reference = pelvox::as<pelvox::UReference>(bare(get(relation, key)));
  if (reference == nullptr) return std::nullopt;
  std::string_view name = reference->name();
  if (!name.empty() && name.front() == '@') name.remove_prefix(1);
  return std::string(name);
}

// The biological parent links of a relations sequence as a graph of
// reference names, and its loops: two names are on one loop when each is
// among the other's biological ancestors (strongly connected components,
// found without recursion in time linear in the links).
class BiologicalLinks {
 public:
  // Adds the link from parent to child.
  void add(std::string_view parent, std::string_view child) {
    const std::size_t from = node(parent);
    const std::size_t to = node(child);
    edges_[from].push_back(to);
  }

  // Adds the relation's link when it is a parent-of with a biological basis
  // between two references.
  void addRelation(const ValuePtr& relation) {
    if (!map(relation) || symbol(relation, "type") != "parent-of" || !isBiological(symbol(relation, "basis"))) return;
    const std::optional<std::string> from = referenceName(relation, "from");
    const std::optional<std::string> to = referenceName(relation, "to");
    if (from && to) add(*from, *to);
  }

  // True when a link from `parent` to `child` lies on a loop: the two are
  // one, or the child is among the parent's biological ancestors. Valid after
  // `findLoops`, for names added before it.
  bool onLoop(std::string_view parent, std::string_view child) const {
    if (parent == child) return true;
    const auto p = ids_.find(std::string(parent));
    const auto c = ids_.find(std::string(child));
    return p != ids_.end() && c != ids_.end() && component_[p->second] == component_[c->second];
  }

  // Tarjan's algorithm with an explicit stack.
  void findLoops() {
    const std::size_t n = edges_.size();
    constexpr std::size_t kUnseen = static_cast<std::size_t>(-1);
    std::vector<std::size_t> index(n, kUnseen);
    std::vector<std::size_t> low(n, 0);
    std::vector<bool> onStack(n, false);
    std::vector<std::size_t> stack;
    component_.assign(n, kUnseen);
    std::size_t counter = 0;
    std::size_t components = 0;
    std::vector<std::pair<std::size_t, std::size_t>> calls;  // node, next edge
    for (std::size_t root = 0; root < n; ++root) {
      if (index[root] != kUnseen) continue;
      calls.emplace_back(root, 0);
      while (!calls.empty()) {
        auto& [v, next] = calls.back();
        if (next == 0 && index[v] == kUnseen) {
          index[v] = low[v] = counter++;
          stack.push_back(v);
          onStack[v] = true;
        }
        if (next < edges_[v].size()) {
          const std::size_t w = edges_[v][next++];
          if (index[w] == kUnseen) {
            calls.emplace_back(w, 0);
          } else if (onStack[w]) {
            low[v] = std::min(low[v], index[w]);
          }
          continue;
        }
        if (low[v] == index[v]) {
          std::size_t w = kUnseen;
          do {
            w = stack.back();
            stack.pop_back();
            onStack[w] = false;
            component_[w] = components;
          } while (w != v);
          ++components;
        }
        const std::size_t done = v;
        calls.pop_back();
        if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[done]);
      }
    }
  }

 private:
  std::size_t node(std::string_view name) {
    const auto [it, fresh] = ids_.try_emplace(std::string(name), edges_.size());
    if (fresh) edges_.emplace_back();
    return it->second;
  }

  std::unordered_map<std::string, std::size_t> ids_;
  std::vector<std::vector<std::size_t>> edges_;
  std::vector<std::size_t> component_;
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

namespace {

// True when `family` names a couple its loaded version (null: none) did not.
bool isNewCouple(const GedcomFamily* loaded, const GedcomFamily& family) {
  if (loaded == nullptr) return true;
  return !((loaded->husbandId() == family.husbandId() && loaded->wifeId() == family.wifeId()) ||
           (loaded->husbandId() == family.wifeId() && loaded->wifeId() == family.husbandId()));
}

// The basis a family states for the parent link `key` (else the presumed
// one), whether it states one, and whether that differs from what the load
// showed in `loaded` (null for a family the load did not make; `unchanged`
// when the family is the loaded one, untouched).
struct LinkBasis {
  std::string_view code;
  bool stated = false;
  bool edited = false;
};

LinkBasis basisInFamily(const GedcomFamily& family, const GedcomFamily* loaded, bool unchanged,
                        const std::string& key) {
  const std::string* statedCode = family.parentageBasis().find(key);
  const std::string_view code = statedCode != nullptr ? std::string_view(*statedCode) : parentage::kPresumedBirth;
  bool edited = !unchanged;
  if (edited && loaded != nullptr) {
    const std::string* loadedCode = loaded->parentageBasis().find(key);
    edited = (loadedCode != nullptr) != (statedCode != nullptr) ||
             (loadedCode != nullptr ? std::string_view(*loadedCode) : parentage::kPresumedBirth) != code;
  }
  return LinkBasis{code, statedCode != nullptr, edited};
}

// The parent link as the model's family `link.family` still shows it, with
// the basis it states (else the presumed one) and whether that basis is not
// the one the load read; nothing once the family, the parent or the child
// in it is gone.
std::optional<Wanted> linkInFamily(const WriteState& state, const PvoxTree::FamilyLink& link) {
  const GedcomFamily* family = state.model.families().find(link.family);
  if (family == nullptr || (family->husbandId() != link.parentId && family->wifeId() != link.parentId)) {
    return std::nullopt;
  }
  const std::vector<std::string>& children = family->childrenIds();
  if (std::find(children.begin(), children.end(), link.childId) == children.end()) return std::nullopt;
  const GedcomFamily* loaded = state.tree.gedcom().families().find(link.family);
  const bool unchanged = loaded != nullptr && &loaded->fields() == &family->fields();
  const LinkBasis basis =
      basisInFamily(*family, loaded, unchanged, parentage::parentageKey(link.parentId, link.childId));
  return Wanted{.first = {}, .second = {}, .code = std::string(basis.code), .stated = basis.stated,
                .edited = basis.edited, .carried = true};
}

}  // namespace

bool isNewCouple(const PvoxTree& tree, const GedcomFamily& family) {
  return isNewCouple(tree.gedcom().families().find(family.id()), family);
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
  // The children's person keys (`keyOfIndividual`), in family order, looked
  // up in one batch: children are rarely in the key table's order.
  std::vector<std::string_view> childIds;
  for (const auto& [xref, family] : model.families()) {
    for (const std::string& childId : family.childrenIds()) childIds.emplace_back(childId);
  }
  std::vector<const std::string*> childKeys;
  childKeys.reserve(childIds.size());
  state.keyOfXref.forEachPosition(childIds, [&](std::size_t position) {
    childKeys.push_back(position < state.keyOfXref.size() ? &state.keyOfXref.entryAt(position).second : nullptr);
  });
  wantedUnions.reserve(model.families().size());
  wantedLinks.reserve(2 * childIds.size());
  // Partners and families come in the order of the key table and the loaded
  // families: those are walked in it.
  WalkLookup partnerKeys(state.keyOfXref);
  WalkLookup loadedFamilies(tree.gedcom().families());
  // The load carried the parent links of its families in this order too.
  WalkLookup carriedLinks(tree.carriedParentLinks());
  std::size_t nextChild = 0;
  for (const auto& [xref, family] : model.families()) {
    const std::string* husband = partnerKeyOf(state, partnerKeys, family.husbandId());
    const std::string* wife = partnerKeyOf(state, partnerKeys, family.wifeId());
    // The family as loaded, looked up once; a family the edits left alone
    // shares its fields with it.
    const GedcomFamily* loaded = loadedFamilies.find(family.id());
    const bool unchanged = loaded != nullptr && &loaded->fields() == &family.fields();
    if (husband && wife) {
      // A couple the document does not hold yet is written as a union even
      // when nobody said how formal it was: without one it would be gone
      // after a reload. The vocabulary needs a formality on every union, and
      // :undetermined is the one that says nothing.
      std::optional<std::string> formality = family.formality();
      if (!formality && !unchanged && isNewCouple(loaded, family)) formality = std::string(kUndetermined);
      if (formality) wantedUnions.insertOrAssign(pairOf(*husband, *wife), Wanted{*husband, *wife, *formality});
    }
    for (const std::string& childId : family.childrenIds()) {
      const std::string* child = keyOfIndividual(state, childId, childKeys[nextChild++]);
      if (child == nullptr) continue;
      for (const auto& [parent, parentId] : {std::pair{husband, family.husbandId()}, std::pair{wife, family.wifeId()}}) {
        if (parent == nullptr) continue;
        const LinkBasis basis =
            basisInFamily(family, loaded, unchanged, parentage::parentageKey(*parentId, childId));
        std::string pair = pairOf(*parent, *child);
        const bool carried = carriedLinks.contains(pair);
        wantedLinks.insertOrAssign(std::move(pair), Wanted{*parent, *child, std::string(basis.code), basis.stated,
                                                           basis.edited, false, carried});
      }
    }
  }

  const ValuePtr storedValue = get(body, "relations");
  const auto* stored = pelvox::as<pelvox::USeq>(bare(storedValue));
  const std::size_t count = stored ? stored->size() : 0;

  // The family the load made of each relation position (the first named).
  std::vector<const std::string*> familyOfPosition(count, nullptr);
  for (const auto& [family, position] : tree.unionOfFamily()) {
    if (position >= 0 && static_cast<std::uint64_t>(position) < count && !familyOfPosition[position]) {
      familyOfPosition[position] = &family;
    }
  }

  // The persons and type of each stored relation, read once: the pair
  // "from|to" (empty unless both are person references) and the length of
  // its `from`.
  enum class Type : std::uint8_t { other, spouseOf, parentOf };
  struct Ends {
    std::string pair;
    std::uint32_t fromSize = 0;
    Type type = Type::other;
    std::string_view from() const { return std::string_view(pair).substr(0, fromSize); }
    std::string_view to() const { return std::string_view(pair).substr(fromSize + 1); }
  };
  std::vector<Ends> ends(count);
  // The parent-of relations between two persons, by position, and their pairs.
  std::vector<std::size_t> linkItems;
  std::vector<std::string_view> linkPairs;
  for (std::size_t i = 0; i < count; ++i) {
    const ValuePtr& relation = stored->items()[i];
    const std::optional<std::string> from = ref(relation, "from", "person");
    const std::optional<std::string> to = ref(relation, "to", "person");
    if (!from || !to) continue;
    Ends& end = ends[i];
    end.pair = pairOf(*from, *to);
    end.fromSize = static_cast<std::uint32_t>(from->size());
    const std::optional<std::string> type = symbol(relation, "type");
    end.type = type == "spouse-of" ? Type::spouseOf : type == "parent-of" ? Type::parentOf : Type::other;
    if (end.type == Type::parentOf) linkItems.push_back(i);
  }
  linkPairs.reserve(linkItems.size());
  for (const std::size_t i : linkItems) linkPairs.emplace_back(ends[i].pair);
  // The wanted link each parent-of relation holds (its position in
  // `wantedLinks`, or the size for none), by position; looked up in one
  // batch, since relations are rarely stored in the order families want them.
  std::vector<std::size_t> wantedLinkAt(count, wantedLinks.size());
  {
    std::size_t k = 0;
    wantedLinks.forEachPosition(linkPairs, [&](std::size_t position) { wantedLinkAt[linkItems[k++]] = position; });
  }
  // Which wanted parent links a stored relation holds, by position.
  std::vector<std::uint8_t> linkMet(wantedLinks.size(), 0);
  // The stored unions usually come in the order the load carried them and
  // in that of the model's families: those tables are walked in it.
  WalkLookup spousePairs(tree.carriedSpousePairs());
  WalkLookup families(model.families());
  WalkLookup unionPartnerKeys(state.keyOfXref);
  // Whether the load carried the parent-of relation at `i`: known of the
  // links the model wants.
  const auto carriedLink = [&](std::size_t i, const std::string& pair) {
    const std::size_t position = wantedLinkAt[i];
    return position < wantedLinks.size() ? wantedLinks.entryAt(position).second.carried
                                         : tree.carriedParentLinks().contains(pair);
  };

  std::vector<ValuePtr> items;
  std::vector<std::vector<std::string>> comments;
  // Carried parent links stored without a basis, for which the model states
  // none either: positions in `items`, each to get the presumed basis below.
  std::vector<std::size_t> presumed;
  bool changed = false;
  items.reserve(count);
  comments.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const ValuePtr& relation = stored->items()[i];
    ValuePtr value = relation;
    if (!ends[i].pair.empty()) {
      const std::string& pair = ends[i].pair;
      const Type type = ends[i].type;
      if (!state.removedPersonKeys.empty() && (state.removedPersonKeys.contains(std::string(ends[i].from())) ||
                                               state.removedPersonKeys.contains(std::string(ends[i].to())))) {
        value = nullptr;
      } else if (type == Type::parentOf
                     ? !carriedLink(i, pair) && !spousePairs.contains(pair)
                     : !spousePairs.contains(pair) && !tree.carriedParentLinks().contains(pair)) {
        // Not carried into the model: kept as it is.
      } else if (type == Type::spouseOf) {
        if (const std::string* familyId = familyOfPosition[i]) {
          const GedcomFamily* family = families.find(*familyId);
          const std::string* husband = family ? partnerKeyOf(state, unionPartnerKeys, family->husbandId()) : nullptr;
          const std::string* wife = family ? partnerKeyOf(state, unionPartnerKeys, family->wifeId()) : nullptr;
          const MapPtr block = blockToEdit(relation);
          // A union whose formality the load could not read, and which the
          // model still has none for, stays: only a cleared formality drops it.
          const bool formalityKept = family && !family->formality() && !symbol(block, "formality");
          if (husband && wife && (family->formality() || formalityKept)) {
            for (const std::string& couple : {pairOf(*husband, *wife), pairOf(*wife, *husband)}) {
              if (Wanted* wanted = wantedUnions.findMutable(couple)) wanted->met = true;
            }
            const MapPtr edited = writeUnion(state, block, *family, family->formality());
            if (edited != block) value = rewrap(relation, edited);
          } else {
            value = nullptr;
          }
        }
      } else if (type == Type::parentOf) {
        const std::size_t position = wantedLinkAt[i];
        // One of several relations between a parent and a child was shown in
        // a family of its own, and takes that family's basis: the wanted link
        // of the pair holds the basis of its last family only.
        const PvoxTree::FamilyLink* shown = tree.familyOfRepeatedLink().find(static_cast<std::int64_t>(i));
        const std::optional<Wanted> inFamily = shown != nullptr ? linkInFamily(state, *shown) : std::nullopt;
        const Wanted* wanted = shown != nullptr ? (inFamily ? &*inFamily : nullptr)
                               : position < wantedLinks.size() ? &wantedLinks.entryAt(position).second
                                                               : nullptr;
        if (wanted != nullptr) {
          if (position < wantedLinks.size()) linkMet[position] = 1;
          const MapPtr block = blockToEdit(relation);
          const std::optional<std::string> storedBasis = symbol(block, "basis");
          // A basis the user did not change is not written over the stored one.
          if (!wanted->stated && !storedBasis) {
            presumed.push_back(items.size());
          } else if (storedBasis != wanted->code && (wanted->edited || !storedBasis)) {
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
    if (wanted.met) continue;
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

  for (std::size_t position = 0; position < wantedLinks.size(); ++position) {
    const auto& [pair, wanted] = wantedLinks.entryAt(position);
    if (linkMet[position] != 0) continue;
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

  // A carried parent link without a basis gets the presumed one, unless the
  // link lies on a loop of biological links, the presumed ones included: a
  // person stored as their own parent, or people as each other's ancestors.
  // Such a link stays as it is, so that saving never turns what the document
  // held into a parentage loop the vocabulary refuses.
  if (!presumed.empty()) {
    BiologicalLinks links;
    for (const ValuePtr& item : items) links.addRelation(item);
    std::vector<std::pair<std::string, std::string>> ends(presumed.size());
    for (std::size_t k = 0; k < presumed.size(); ++k) {
      const ValuePtr& relation = items[presumed[k]];
      ends[k] = {referenceName(relation, "from").value_or(""), referenceName(relation, "to").value_or("")};
      links.add(ends[k].first, ends[k].second);
    }
    links.findLoops();
    for (std::size_t k = 0; k < presumed.size(); ++k) {
      if (links.onLoop(ends[k].first, ends[k].second)) continue;
      const ValuePtr relation = items[presumed[k]];
      items[presumed[k]] =
          rewrap(relation, with(blockToEdit(relation), "basis", symbolValue(std::string(kPresumedBirth))));
      changed = true;
    }
  }

  // Nothing changed: the sequence stays as stored (an empty one goes).
  if (!changed) return stored && stored->size() == 0 ? nullptr : bare(storedValue);
  if (items.empty()) return nullptr;
  // The relations that stay keep their comments.
  while (!comments.empty() && comments.back().empty()) comments.pop_back();
  return mk<pelvox::USeq>(std::move(items), std::nullopt, std::move(comments));
}

}  // namespace pvox_genealogy_reader::detail
