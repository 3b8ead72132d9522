// The rules over the subject block as a whole: the walk over every value
// (references and row identities), parentage loops, sibling conflicts, conditional root keys,
// coverage and clipping.
//
// The walk over every value keeps its own stack, so a document of any depth
// is safe. Parentage loops are found as the
// strongly connected components of the biological parentage graph (an
// iterative Tarjan walk), in time linear in the number of records.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "base/numbers.h"
#include "base/utf8.h"
#include "gate/pvox_gate_checker.h"

namespace pvox_gate {

using pelvox::UMap;
using pelvox::USeq;
using pelvox::UValue;

namespace {

constexpr std::string_view kCollectionKinds[] = {"source", "record", "place",    "persona",  "person",    "event",
                                                 "group",  "search", "argument", "dna-test", "dna-match", "media"};

// The position of a collection kind in kCollectionKinds, or its size.
std::size_t collectionKindIndex(std::string_view kind) {
  return static_cast<std::size_t>(std::find(std::begin(kCollectionKinds), std::end(kCollectionKinds), kind) -
                                  std::begin(kCollectionKinds));
}

bool isBiological(std::string_view basis) {
  return basis == "gestational" || basis == "genetic" || basis == "presumed-birth";
}

bool lessText(const std::string& a, const std::string& b) { return base::lessUtf16(a, b); }

constexpr std::string_view kCoverageKeys[] = {"depth", "as-of", "method", "omits", "unresolved", "note"};
constexpr std::string_view kCoverageRequired[] = {"depth", "as-of", "method", "omits"};
constexpr std::string_view kClippingKeys[] = {"of",       "digest", "seeds", "ancestors", "descendants",
                                              "includes", "at",     "by",    "note",      "media"};
constexpr std::string_view kClippingRequired[] = {"of",          "digest",   "seeds", "ancestors",
                                                  "descendants", "includes", "at"};

}  // namespace

// ---- The walk over every value ---------------------------------------------

void Checker::walkDocument(const Block& subject) {
  walkEntries(subject, {}, {subject.size(), 0});
  judgeIdentifiers();
}

void Checker::walkEntries(const Block& subject, WalkCut from, WalkCut to) {
  // One open container, the position of the child being visited and the
  // position the walk stops at. The location of a value is built from the
  // open containers only when a sentence or an identifier needs it: most
  // values have neither.
  struct Frame {
    const Value* container;
    std::size_t next;
    std::size_t end;
    bool relationItems;
  };
  constexpr std::size_t kAll = static_cast<std::size_t>(-1);
  std::vector<Frame> stack;
  std::string_view rootKey;

  // The references met, recorded a few references later in the order met:
  // the slot each one needs is fetched meanwhile.
  constexpr std::size_t kAhead = 8;
  std::array<std::pair<std::string_view, std::size_t>, kAhead> pending;
  std::size_t pendingCount = 0;
  const auto record = [&](std::string_view name) {
    const std::size_t hash = InsertionSet::hashOf(name);
    referenced.prefetch(hash);
    if (pendingCount == kAhead) {
      referenced.add(pending[0].first, pending[0].second);
      std::move(pending.begin() + 1, pending.end(), pending.begin());
      --pendingCount;
    }
    pending[pendingCount++] = {name, hash};
  };

  const auto location = [&] {
    std::string where(rootKey);
    for (const Frame& frame : stack) {
      const std::size_t i = frame.next - 1;
      if (frame.container->kind() == pelvox::ValueKind::map) {
        where += '.';
        where += static_cast<const UMap*>(frame.container)->entries()[i].key.text();
      } else {
        where += '[';
        where += base::formatUInt(static_cast<std::uint64_t>(i));
        where += ']';
      }
    }
    return where;
  };

  // The walk reads every node of the tree once, scattered over the arena:
  // asking for a container's first children together, as it is opened, lets
  // their reads overlap instead of waiting for each in turn. Past those, each
  // step to the next child asks for the one kAheadChildren further on, so a
  // long block or list keeps that many reads in flight to its end.
  static constexpr std::size_t kAheadChildren = 16;
  const auto prefetchChildren = [](const auto& children, std::size_t first, const auto& node) {
    const std::size_t n = std::min<std::size_t>(children.size(), first + kAheadChildren);
    for (std::size_t i = first; i < n; ++i) __builtin_prefetch(node(children[i]));
  };
  // Opens a block or a list, from its child `first` on.
  const auto open = [&](const Value* value, std::size_t first) {
    if (value->kind() == pelvox::ValueKind::map) {
      stack.push_back({value, first, kAll, false});
      prefetchChildren(static_cast<const UMap*>(value)->entries(), first,
                       [](const auto& entry) { return entry.value.get(); });
    } else {
      stack.push_back({value, first, kAll, stack.empty() && rootKey == "relations"});
      prefetchChildren(static_cast<const USeq*>(value)->items(), first, [](const auto& item) { return item.get(); });
    }
  };

  // Handles the annotation layers of one value, records it when it is a
  // reference and opens it when it is a block or a list.
  const auto visit = [&](const Value* value, bool relationTest) {
    while (const auto* annotated = pelvox::as<pelvox::UAnnotated>(value)) {
      for (const auto& annotation : annotated->annotations()) {
        if (!annotation.isIdentifier()) continue;
        const std::string& n = annotation.name();
        if (relationTest) {
          constexpr std::string_view prefix = "relation/";
          const std::string_view token = n.size() > prefix.size() && n.compare(0, prefix.size(), prefix) == 0
                                             ? std::string_view(n).substr(prefix.size())
                                             : std::string_view();
          if (token.empty() || token.find(']') != std::string_view::npos) {
            err(cat(
                location(), ": is identified @", n,
                ", and a relation's identifier is @relation/<token> with a token that is not empty and holds no ]"));
          }
        }
        identifiersMet_.emplace_back(n, location());
      }
      value = annotated->value().get();
      relationTest = false;
    }
    if (value == nullptr) return;
    switch (value->kind()) {
      case pelvox::ValueKind::reference:
        // As `ref` records it.
        if (const auto name = _refName(value); name && !name->empty()) record(*name);
        break;
      case pelvox::ValueKind::map:
      case pelvox::ValueKind::seq:
        open(value, 0);
        break;
      default:
        break;  // tagged and extension contents are not walked
    }
  };

  const auto entries = subject.entries();
  for (std::size_t e = from.entry; e < entries.size() && (e < to.entry || (e == to.entry && to.item > 0)); ++e) {
    const auto& entry = entries[e];
    if (entry.key.text() == "conforms") continue;
    rootKey = entry.key.text();
    stack.clear();
    if (e == from.entry && from.item > 0) {
      // The entry's own layers were met by the walk before the cut.
      open(_bare(entry.value.get()), from.item);
    } else {
      visit(entry.value.get(), false);
    }
    if (e == to.entry && !stack.empty()) stack.front().end = to.item;
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const std::size_t i = frame.next++;
      if (frame.container->kind() == pelvox::ValueKind::map) {
        const auto& children = static_cast<const UMap*>(frame.container)->entries();
        if (i >= std::min(children.size(), frame.end)) {
          stack.pop_back();
          continue;
        }
        if (i + kAheadChildren < children.size()) __builtin_prefetch(children[i + kAheadChildren].value.get());
        visit(children[i].value.get(), false);
      } else {
        const auto& items = static_cast<const USeq*>(frame.container)->items();
        if (i >= std::min(items.size(), frame.end)) {
          stack.pop_back();
          continue;
        }
        if (i + kAheadChildren < items.size()) __builtin_prefetch(items[i + kAheadChildren].get());
        visit(items[i].get(), frame.relationItems);
      }
    }
  }
  for (std::size_t i = 0; i < pendingCount; ++i) referenced.add(pending[i].first, pending[i].second);
}

void Checker::judgeIdentifiers() {
  // Identifier name -> the location where it was first met.
  std::unordered_map<std::string_view, std::string_view> firstSeen;
  for (const auto& [name, where] : identifiersMet_) {
    const auto [found, isNew] = firstSeen.emplace(name, where);
    if (!isNew) err(cat(where, ": repeats @", name, ", which already identifies ", found->second));
  }
  identifiersMet_.clear();
}

void Checker::takeWalk(Checker&& later) {
  // Each name's slot is asked for a few names ahead of its adding.
  const auto& names = later.referenced.items();
  constexpr std::size_t kAhead = 8;
  std::array<std::size_t, kAhead> hashes{};
  for (std::size_t i = 0; i < std::min(kAhead, names.size()); ++i) {
    hashes[i] = InsertionSet::hashOf(names[i]);
    referenced.prefetch(hashes[i]);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t hash = hashes[i % kAhead];
    if (i + kAhead < names.size()) {
      hashes[i % kAhead] = InsertionSet::hashOf(names[i + kAhead]);
      referenced.prefetch(hashes[i % kAhead]);
    }
    referenced.add(names[i], hash);
  }
  identifiersMet_.insert(identifiersMet_.end(), std::make_move_iterator(later.identifiersMet_.begin()),
                         std::make_move_iterator(later.identifiersMet_.end()));
  violations.insert(violations.end(), std::make_move_iterator(later.violations.begin()),
                    std::make_move_iterator(later.violations.end()));
}

// ---- The reference names, summed up ----------------------------------------

Checker::ReferenceSummary Checker::summariseReferences() const {
  constexpr std::size_t kKinds = std::size(kCollectionKinds);
  constexpr unsigned char kNoKind = 0xff;
  ReferenceSummary summary;
  summary.byKind.assign(kKinds, 0);
  // The collection kind of every name, by its position.
  std::vector<unsigned char> kindOf(referenced.size(), kNoKind);
  referenced.eachInTable([&](std::string_view name, std::size_t position) {
    const std::size_t slash = name.find('/');
    if (slash == std::string_view::npos) return;
    const std::size_t kind = collectionKindIndex(name.substr(0, slash));
    if (kind == kKinds) return;
    kindOf[position] = static_cast<unsigned char>(kind);
    ++summary.byKind[kind];
  });

  // The names the collections define: rather than looking every name up in
  // its collection's key index, each entry of a collection whose kind is
  // referenced looks its "<kind>/<key>" up among the names, a block of
  // entries at a time, so that the reads of their keys and of the names'
  // slots overlap.
  std::vector<bool> resolved(referenced.size(), false);
  std::vector<std::size_t> resolvedByKind(kKinds, 0);
  constexpr std::size_t kBlock = 32;
  std::string names[kBlock];
  std::size_t hashes[kBlock];
  for (const auto& [kindName, collection] : defined.collections()) {
    const std::size_t kind = collectionKindIndex(kindName);
    if (kind == kKinds || summary.byKind[kind] == 0) continue;
    const auto entries = collection->entries();
    for (std::size_t begin = 0; begin < entries.size(); begin += kBlock) {
      const std::size_t n = std::min(kBlock, entries.size() - begin);
      for (std::size_t i = 0; i < n; ++i) __builtin_prefetch(&entries[begin + i].key.text());
      for (std::size_t i = 0; i < n; ++i) {
        names[i] = cat(kindName, "/", entries[begin + i].key.text());
        hashes[i] = InsertionSet::hashOf(names[i]);
        referenced.prefetch(hashes[i]);
      }
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t position = referenced.positionOf(names[i], hashes[i]);
        if (position == InsertionSet::npos || resolved[position]) continue;
        resolved[position] = true;
        ++resolvedByKind[kind];
      }
    }
  }
  if (resolvedByKind != summary.byKind) {
    const auto& items = referenced.items();
    for (std::size_t position = 0; position < items.size(); ++position) {
      if (kindOf[position] != kNoKind && !resolved[position]) summary.unresolved.emplace_back(items[position]);
    }
    std::sort(summary.unresolved.begin(), summary.unresolved.end(), lessText);
  }
  summary.ready = true;
  return summary;
}

Checker::ReferenceSummary& Checker::referenceSummary(ReferenceSummary& fresh) {
  if (summary_.ready) return summary_;
  fresh = summariseReferences();
  return fresh;
}

// ---- Parentage loops -------------------------------------------------------

namespace {

// The parent-of records grouped by child: the records of the child named at
// position c are records[begin[c]] to records[begin[c + 1]], in document
// order (indexes into the checker's records).
struct RecordsByChild {
  std::vector<std::uint32_t> begin;
  std::vector<std::uint32_t> records;

  std::span<const std::uint32_t> of(std::size_t child) const {
    return {records.data() + begin[child], records.data() + begin[child + 1]};
  }
};

// Groups the records that `keep` accepts by child, for `names` names.
template <typename Keep>
RecordsByChild recordsByChild(std::size_t names, const std::vector<Checker::ParentRecord>& records, Keep&& keep) {
  RecordsByChild grouped;
  grouped.begin.assign(names + 1, 0);
  for (const auto& record : records) {
    if (keep(record)) ++grouped.begin[record.child + 1];
  }
  for (std::size_t c = 0; c < names; ++c) grouped.begin[c + 1] += grouped.begin[c];
  grouped.records.resize(grouped.begin[names]);
  std::vector<std::uint32_t> next(grouped.begin.begin(), grouped.begin.end() - 1);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (keep(records[i])) grouped.records[next[records[i].child]++] = static_cast<std::uint32_t>(i);
  }
  return grouped;
}

}  // namespace

void Checker::parentageLoops() {
  // The graph: one node per name, an edge from a child to each parent it has
  // under a biological basis. A name with no records as a child has no edges
  // out, so it can lie on no loop.
  const std::size_t n = parentageNames.size();
  const RecordsByChild biological =
      recordsByChild(n, parentRecords, [](const ParentRecord& record) { return isBiological(record.basis); });
  std::vector<bool> selfLoop(n, false);
  for (const auto& record : parentRecords) {
    if (record.parent == record.child && isBiological(record.basis)) selfLoop[record.child] = true;
  }
  const auto parentAt = [&](std::size_t edge) -> std::size_t { return parentRecords[biological.records[edge]].parent; };

  // Tarjan's strongly connected components with an explicit call stack. A
  // child is among their own ancestors exactly when its component holds
  // another child too, or it is its own parent.
  constexpr std::size_t kUnvisited = static_cast<std::size_t>(-1);
  std::vector<std::size_t> order(n, kUnvisited);
  std::vector<std::size_t> low(n, 0);
  std::vector<bool> onStack(n, false);
  std::vector<std::size_t> component;
  std::vector<std::pair<std::size_t, std::size_t>> calls;  // (node, next edge)
  std::vector<bool> onLoop(n, false);
  std::size_t counter = 0;

  for (std::size_t root = 0; root < n; ++root) {
    if (order[root] != kUnvisited) continue;
    calls.emplace_back(root, biological.begin[root]);
    order[root] = low[root] = counter++;
    component.push_back(root);
    onStack[root] = true;
    while (!calls.empty()) {
      auto& [node, edge] = calls.back();
      if (edge < biological.begin[node + 1]) {
        const std::size_t next = parentAt(edge++);
        if (order[next] == kUnvisited) {
          order[next] = low[next] = counter++;
          component.push_back(next);
          onStack[next] = true;
          calls.emplace_back(next, biological.begin[next]);
        } else if (onStack[next]) {
          low[node] = std::min(low[node], order[next]);
        }
        continue;
      }
      const std::size_t done = node;
      calls.pop_back();
      if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[done]);
      if (low[done] != order[done]) continue;
      // `done` is the root of a component: everything above it on the stack.
      const auto first = std::find(component.rbegin(), component.rend(), done).base() - 1;
      const bool loop = component.end() - first > 1 || selfLoop[done];
      for (auto it = first; it != component.end(); ++it) {
        onStack[*it] = false;
        if (loop) onLoop[*it] = true;
      }
      component.erase(first, component.end());
    }
  }

  std::vector<std::string> names;
  for (std::size_t c = 0; c < n; ++c) {
    if (onLoop[c]) names.emplace_back(parentageNames.items()[c]);
  }
  std::sort(names.begin(), names.end(), lessText);
  for (const auto& name : names)
    err(cat("relations: @", name, " is among their own ancestors under a biological parentage"));
}

// ---- Sibling conflicts -----------------------------------------------------

void Checker::siblingConflicts() {
  if (siblingPairs.empty()) return;
  const auto& names = parentageNames.items();
  const RecordsByChild byChild = recordsByChild(names.size(), parentRecords, [](const ParentRecord&) { return true; });
  const auto parentOf = [&](std::uint32_t record) { return parentRecords[record].parent; };
  // Per child: parent position -> position of its first record, built on demand.
  std::unordered_map<std::size_t, std::unordered_map<std::uint32_t, std::size_t>> firstRecordOf;
  const auto parentPositions = [&](std::size_t child) -> const std::unordered_map<std::uint32_t, std::size_t>& {
    auto [found, isNew] = firstRecordOf.try_emplace(child);
    if (isNew) {
      const auto records = byChild.of(child);
      for (std::size_t i = 0; i < records.size(); ++i) found->second.try_emplace(parentOf(records[i]), i);
    }
    return found->second;
  };
  // The position of a child with records among the names, or npos.
  const auto childAt = [&](std::string_view name) {
    const std::size_t position = parentageNames.positionOf(name, InsertionSet::hashOf(name));
    return position != InsertionSet::npos && !byChild.of(position).empty() ? position : InsertionSet::npos;
  };
  // Pairs already compared without a shared parent.
  std::unordered_map<std::size_t, std::unordered_map<std::size_t, bool>> compared;

  for (const auto& [a, b] : siblingPairs) {
    const std::size_t ia = childAt(a);
    const std::size_t ib = childAt(b);
    if (ia == InsertionSet::npos || ib == InsertionSet::npos) continue;
    if (!compared[ia].emplace(ib, true).second) continue;
    const auto recordsA = byChild.of(ia);
    const auto recordsB = byChild.of(ib);
    // The first record of a, in order, whose parent some record of b names.
    std::size_t shared = recordsA.size();
    if (recordsA.size() <= recordsB.size()) {
      const auto& parentsB = parentPositions(ib);
      for (std::size_t i = 0; i < recordsA.size() && shared == recordsA.size(); ++i) {
        if (parentsB.count(parentOf(recordsA[i])) != 0) shared = i;
      }
    } else {
      const auto& parentsA = parentPositions(ia);
      for (const std::uint32_t record : recordsB) {
        const auto found = parentsA.find(parentOf(record));
        if (found != parentsA.end()) shared = std::min(shared, found->second);
      }
    }
    if (shared < recordsA.size()) {
      err(cat("relations: an authored :sibling-of between @", a, " and @", b, ", who share the asserted parent @",
              names[parentOf(recordsA[shared])]));
      return;
    }
  }
}

// ---- Conditional root keys -------------------------------------------------

void Checker::conditionalRootKeys(const Block& subject) {
  struct Required {
    std::string_view key;
    std::string_view kind;
    std::string_view reason;
    bool marked;
  };
  // In ascending order of the key text.
  std::array<Required, 5> required{{
      {"media", "media", "a person, event, relation or record links a picture", false},
      {"naming-practices", "", "a name names a practice", false},
      {"personas", "persona", "a person unifies a persona", false},
      {"places", "place", "an event, attribute or record names a place", false},
      {"records", "record", "an evidence entry or an event cites a record", false},
  }};
  ReferenceSummary fresh;
  const ReferenceSummary& summary = referenceSummary(fresh);
  for (auto& row : required) {
    if (!row.kind.empty() && summary.byKind[collectionKindIndex(row.kind)] != 0) row.marked = true;
  }
  if (namingPractices.empty()) {
    for (const auto& [key, total] : counts) {
      if (key == "names" && total > 0) required[1].marked = true;
    }
  }
  for (const auto& row : required) {
    if (row.marked && !_has(&subject, row.key)) err(cat("the document: :", row.key, " is required — ", row.reason));
  }
}

// ---- Coverage --------------------------------------------------------------

void Checker::coverage(const Block& subject) {
  if (!_has(&subject, "coverage")) return;
  const Block* block = _block(_at(&subject, "coverage"));
  if (block == nullptr) {
    err("coverage: expected a block");
    return;
  }
  keys(*block, kCoverageKeys, "coverage");
  require(*block, "coverage", kCoverageRequired);

  ReferenceSummary fresh;
  ReferenceSummary& summary = referenceSummary(fresh);
  unresolved = std::move(summary.unresolved);
  summary.unresolved.clear();
  const auto n = static_cast<std::int64_t>(unresolved.size());
  setCount("unresolved", n);

  std::string listing;
  for (std::size_t i = 0; i < unresolved.size(); ++i) {
    if (i > 0) listing += ", ";
    listing += '@';
    listing += unresolved[i];
  }
  const pelvox::Integer* declaredCount = _int(_at(block, "unresolved"));
  const std::string count = base::formatInt(n);
  if (n >= 1 && declaredCount == nullptr) {
    err(cat("coverage: ", count, " distinct references resolve to nothing and :unresolved is absent (", listing, ")"));
  } else if (n >= 1 && *declaredCount != n) {
    err(cat("coverage: :unresolved says ", declaredCount->str(), " and ", count,
            " distinct references resolve to nothing (", listing, ")"));
  } else if (n == 0 && declaredCount != nullptr && *declaredCount != 0) {
    err(cat("coverage: :unresolved says ", declaredCount->str(), " and every reference resolves"));
  }
}

// ---- Clipping --------------------------------------------------------------

void Checker::clipping(const Block& subject) {
  if (!_has(&subject, "clipping")) return;
  const Block* block = _block(_at(&subject, "clipping"));
  if (block == nullptr) {
    err("clipping: expected a block");
    return;
  }
  count("clippings");
  keys(*block, kClippingKeys, "clipping");
  require(*block, "clipping", kClippingRequired);

  if (const auto* held = _entry(block, "of")) {
    const auto name = _refName(held->value.get());
    if (!name || name->empty()) err("clipping.of: expected a reference to the document this was cut from");
  }
  if (_has(block, "digest") && pelvox::as<pelvox::UHash>(_bare(_at(block, "digest"))) == nullptr) {
    err("clipping.digest: expected the hash of the document this was cut from, written #algorithm:hex");
  }
  if (const auto* held = _entry(block, "seeds")) {
    const USeq* seeds = _list(held->value.get());
    if (seeds == nullptr || seeds->items().empty()) {
      err("clipping.seeds: expected at least one person — a cut around nobody");
    } else {
      for (std::size_t i = 0; i < seeds->items().size(); ++i) {
        const Path at = index("clipping.seeds", i);
        const std::string_view name = refTo(seeds->items()[i].get(), "person", at);
        if (!name.empty() && !defined.contains(name)) {
          err(cat(at, ": @", name, " is not a person in this document, and every seed of a clipping is kept"));
        }
      }
    }
  }
  for (const std::string_view key : {std::string_view("ancestors"), std::string_view("descendants")}) {
    if (!_has(block, key)) continue;
    const Value* generations = _at(block, key);
    if (const pelvox::Integer* number = _int(generations)) {
      if (*number < 0) err(cat("clipping.", key, ": ", number->str(), " generations — write :all for no limit"));
    } else if (const std::string* symbol = _symName(generations); symbol == nullptr || *symbol != "all") {
      err(cat("clipping.", key, ": expected a number of generations or :all"));
    }
  }
  if (const auto* held = _entry(block, "includes")) {
    if (const USeq* includes = _list(held->value.get())) {
      for (std::size_t i = 0; i < includes->items().size(); ++i) {
        sym(includes->items()[i].get(), sets::clippingIncludes, index("clipping.includes", i));
      }
    } else {
      err("clipping.includes: expected a list, which may be empty");
    }
  }
  if (const auto* held = _entry(block, "media")) {
    const std::string* symbol = _symName(held->value.get());
    if (symbol == nullptr || (*symbol != "whole" && *symbol != "renditions")) {
      err("clipping.media: expected :whole or :renditions");
    }
  } else if (_has(&subject, "media")) {
    err("clipping: :media is required where a clipping carries media — say whether pictures travelled :whole or as "
        ":renditions");
  }
  if (_has(block, "at") && pelvox::as<pelvox::UTimestamp>(_bare(_at(block, "at"))) == nullptr) {
    err("clipping.at: expected the date the cut was taken");
  }
  for (const auto& name : unresolved) {
    const auto parts = _split(name);
    if (parts && parts->first == "person") continue;
    const std::string_view kind = parts ? parts->first : std::string_view();
    err(cat("clipping: @", name, " resolves to nothing — a clipping may leave only PERSONS outside its cut, and a ",
            kind, " that something kept rests on must come with it"));
  }
}

}  // namespace pvox_gate
