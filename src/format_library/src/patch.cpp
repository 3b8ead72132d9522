// Patch operations: their shape, and applying them to a value through a
// draft (`applyOperations`, `edit`, `editValues`) or checking what they produce.
#include "pelvox/patch.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include <boost/container/small_vector.hpp>

#include "cbor_impl.h"
#include "live_places.h"
#include "merge_impl.h"
#include "patch_impl.h"
#include "pelvox/merge.h"
#include "pelvox/path.h"
#include "pelvox/sha256.h"
#include "sequence_impl.h"

namespace pelvox {

void PatchOperation::validate() const {
  internal::Segments path;
  internal::Segments to;
  internal::validateOperation(*this, path, to);
}

namespace internal {

void validateOperation(const PatchOperation& operation, Segments& path, Segments& to) {
  parsePath(operation.path(), path);
  const std::string& op = operation.op();
  const bool hasWas = operation.was() != nullptr;
  const bool hasNow = operation.now() != nullptr;
  const bool hasTo = operation.to().has_value();
  bool shapeOk = false;
  if (op == "set") {
    shapeOk = hasWas && hasNow && !hasTo;
  } else if (op == "add") {
    shapeOk = !hasWas && hasNow && !hasTo;
  } else if (op == "drop") {
    shapeOk = hasWas && !hasNow && !hasTo;
  } else if (op == "move") {
    shapeOk = !hasWas && !hasNow && hasTo;
  }
  if (!shapeOk) throw PatchException("invalid " + op + " operands");
  if (op == "set" && equalValues(operation.was(), operation.now())) throw PatchException("set must change content");
  if (op != "set" && operation.path().empty()) throw PatchException("only set can address the root");
  to.clear();
  if (hasTo) {
    parsePath(*operation.to(), to);
    if (operation.to()->empty()) throw PatchException("cannot move to root");
  }
}

namespace {

// Applying a list of operations works on a draft: the containers that the
// operations reach are copied once into mutable nodes owned by the draft,
// edited in place as often as the operations say, and turned back into
// values at the end. Everything the operations do not reach stays shared.
// A patch of k operations in a block of n entries thus costs O(n + k) rather
// than O(n) per operation.
struct Draft;

// A value in the draft: a shared value, or a container owned by the draft.
struct Node {
  ValuePtr value;
  std::unique_ptr<Draft> draft;
};

struct DraftEntry {
  UTextKey key;
  Node value;
  std::vector<std::string> comments;
  bool removed = false;
};

// One item of a sequence in the draft.
struct SeqItem {
  Node node;
  std::vector<std::string> comments;
  struct SeqBlock* block = nullptr;
  bool live = true;
  // Its value was replaced, so its names may no longer be the ones it had.
  bool replaced = false;
};

struct SeqBlock {
  std::vector<SeqItem*> items;
  std::size_t index = 0;  // its place among the blocks
};

// The items of a sequence in the draft, in blocks of at most 256 (emptied
// blocks stay; a reordering of many items ran faster with these than with
// blocks of 128), with a Fenwick tree over the blocks' sizes, so that an
// insertion, a removal or finding an item's position touches one short block
// and O(log n) counts rather than O(n) items; and an index from identifier names to the
// items that carry them, built on the first lookup by identity. A patch that
// moves every item of a long sequence thus applies in about O(n log n)
// rather than O(n²).
class SeqItems {
 public:
  void assign(const USeq& sequence);
  std::size_t size() const { return size_; }
  SeqItem& at(std::size_t k);
  std::size_t positionOf(const SeqItem& item) const;
  void insert(std::size_t k, Node node);
  void erase(SeqItem& item);
  // Takes the item out of its place and puts it at position k of the items
  // that remain. Like a drop and an add, the item loses its comment lines; it
  // keeps its node and its names.
  void move(SeqItem& item, std::size_t k);
  void replace(SeqItem& item, Node node);
  // The live items that carry an identifier annotation of that name on any
  // layer: the first one and how many, counted up to two.
  struct Carriers {
    SeqItem* first = nullptr;
    int count = 0;
  };
  Carriers carrying(std::string_view name);
  // Takes the identity map of the sequence just assigned, so that lookups of
  // its items use it instead of indexing their names.
  void seed(const MemberMap& members);
  // Says which member of the identity map the next lookups likely name (or
  // MemberMap::kEmpty): a lookup of that member's own key then finds it
  // without the map's table.
  void expect(std::size_t member) { expected_ = member; }
  // Starts loading a seeded member's item position, the first step of the
  // three below.
  void prefetchPosition(std::size_t member) const {
    if (seed_ != nullptr && member < seed_->size()) seed_->prefetchPosition(member);
  }
  // Then what a lookup of that member will read: its key and both cache
  // lines of its item.
  void prefetchMember(std::size_t member) const {
    if (const SeqItem* item = seeded(member)) {
      prefetchLine(&seed_->keys()[member]);
      prefetchLine(item);
      prefetchLine(reinterpret_cast<const char*>(item + 1) - 1);
    }
  }
  // The next step, once the item is loaded: the start of its block's list,
  // where its position is looked for.
  void prefetchPlace(std::size_t member) const {
    const SeqItem* item = seeded(member);
    if (item != nullptr && item->block != nullptr) prefetchLine(item->block->items.data());
  }

  template <typename F>
  void forEach(F&& f) {
    for (auto& block : blocks_) {
      for (SeqItem* item : block->items) f(*item);
    }
  }

 private:
  static constexpr std::size_t kSplit = 256;
  // The original item of a seeded member, or nothing.
  const SeqItem* seeded(std::size_t member) const {
    if (seed_ == nullptr || member >= seed_->size()) return nullptr;
    return &pool_[seed_->position(member)];
  }
  SeqItem& make(Node node, std::vector<std::string> comments);
  // Puts an item at position k (0 to size) and splits its block when full.
  void place(std::size_t k, SeqItem& item);
  // Takes an item out of its block.
  void unplace(SeqItem& item);
  // Where the item is in its block's list.
  std::vector<SeqItem*>::iterator placeInBlock(SeqItem& item);
  void addNames(SeqItem& item);

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  std::deque<SeqItem> pool_;
  void renumberFrom(std::size_t b);
  // Changes block b's size by delta, keeping the counts current.
  void resize(std::size_t b, std::ptrdiff_t delta);
  // The number of items in the blocks before block b.
  std::size_t before(std::size_t b) const;
  // The block that holds position k, and k's offset in it: with `insert`, the
  // first block whose end is at or after k (an insertion at a block's end
  // stays in that block); otherwise the block holding item k (k < size).
  std::pair<std::size_t, std::size_t> locate(std::size_t k, bool insert) const;
  void recount() const;

  std::vector<std::unique_ptr<SeqBlock>> blocks_;
  std::vector<std::size_t> sizes_;
  // A Fenwick tree over `sizes_` (counts_[i] covers the blocks i - lowbit(i)
  // to i - 1), rebuilt on first use after blocks are added or removed.
  mutable std::vector<std::size_t> counts_;
  mutable bool countsStale_ = true;
  std::size_t size_ = 0;
  bool indexed_ = false;
  // The identity map of the assigned sequence: each member's original item
  // is pool_[position]. Items added or replaced later are in `names_`.
  const MemberMap* seed_ = nullptr;
  std::size_t expected_ = MemberMap::kEmpty;
  // Nearly every name is carried by one item: the list holds that one in place.
  std::unordered_map<std::string, boost::container::small_vector<SeqItem*, 1>, NameHash, std::equal_to<>> names_;
  // The last lookup that found exactly one item, until the items change: a
  // move looks its item up several times in a row.
  std::string lastName_;
  SeqItem* lastItem_ = nullptr;
  // The item `positionOf` found last and its place in its block, until the
  // blocks change: a move finds its item's position, then takes it out.
  mutable const SeqItem* lastPlaced_ = nullptr;
  mutable std::size_t lastOffset_ = 0;
};

// Where the live entries of one key text are: the first one, and how many.
struct KeySlot {
  std::size_t first = 0;
  std::size_t count = 0;
};

struct Draft {
  ValueKind kind = ValueKind::null;
  // block: the entries of `source` at positions 0 to n - 1, with `changed`
  // holding the values the operations reached or replaced, then the `added`
  // entries at positions n, n + 1, ... Removed entries are only marked, so
  // positions never change. Until the first addition or removal `source`'s
  // own key index answers lookups; `index` is built only then.
  ValuePtr source;
  std::unordered_map<std::size_t, Node> changed;
  std::deque<DraftEntry> added;
  std::vector<bool> removed;
  std::unordered_map<std::string_view, KeySlot> index;
  bool reshaped = false;
  // sequence
  SeqItems seq;
  std::optional<std::vector<std::string>> columns;
  // annotated
  std::vector<Annotation> annotations;
  Node inner;

  const UMap& map() const { return static_cast<const UMap&>(*source); }
  std::size_t sourceSize() const { return map().size(); }
  const std::string& keyAt(std::size_t p) const {
    return p < sourceSize() ? map().entries()[p].key.asText() : added[p - sourceSize()].key.asText();
  }
  bool isRemoved(std::size_t p) const {
    return p < sourceSize() ? (!removed.empty() && removed[p]) : added[p - sourceSize()].removed;
  }

  // The value node at a position, made on first use.
  Node& nodeAt(std::size_t p) {
    if (p >= sourceSize()) return added[p - sourceSize()].value;
    auto [it, fresh] = changed.try_emplace(p);
    if (fresh) it->second.value = map().entries()[p].value;
    return it->second;
  }

  // The live entries of a key: the first one and how many, or nothing.
  std::optional<KeySlot> slot(std::string_view key) const {
    if (!reshaped) {
      auto first = map().indexOf(key);
      if (!first) return std::nullopt;
      KeySlot s{*first, 1};
      if (map().hasDuplicateKeys()) {
        for (std::size_t i = *first + 1; i < sourceSize(); ++i) {
          if (map().entries()[i].key.asText() == key) ++s.count;
        }
      }
      return s;
    }
    auto it = index.find(key);
    if (it == index.end() || it->second.count == 0) return std::nullopt;
    return it->second;
  }

  void reshape() {
    if (reshaped) return;
    reshaped = true;
    removed.assign(sourceSize(), false);
    index.reserve(sourceSize() + 1);
    for (std::size_t i = 0; i < sourceSize(); ++i) {
      KeySlot& s = index[map().entries()[i].key.asText()];
      if (s.count == 0) s.first = i;
      ++s.count;
    }
  }

  void append(UTextKey key, Node value) {
    reshape();
    added.push_back(DraftEntry{std::move(key), std::move(value), {}});
    KeySlot& s = index[added.back().key.asText()];
    if (s.count == 0) s.first = sourceSize() + added.size() - 1;
    ++s.count;
  }

  void remove(std::size_t position) {
    reshape();
    const std::string& key = keyAt(position);
    if (position < sourceSize()) {
      removed[position] = true;
      changed.erase(position);
    } else {
      added[position - sourceSize()].removed = true;
      added[position - sourceSize()].value = Node{};
    }
    KeySlot& s = index[key];
    --s.count;
    if (s.count > 0 && s.first == position) {
      for (std::size_t i = position + 1; i < sourceSize() + added.size(); ++i) {
        if (!isRemoved(i) && keyAt(i) == key) {
          s.first = i;
          break;
        }
      }
    }
  }
};

// Makes the node's container (block, sequence or annotated value) owned by
// the draft; other values stay as they are.
void thaw(Node& node) {
  if (node.draft || !node.value) return;
  const ValuePtr& value = node.value;
  auto draft = std::make_unique<Draft>();
  draft->kind = value->kind();
  switch (value->kind()) {
    case ValueKind::map: {
      draft->source = value;
      break;
    }
    case ValueKind::seq: {
      const auto& sequence = static_cast<const USeq&>(*value);
      draft->seq.assign(sequence);
      draft->columns = sequence.columns();
      break;
    }
    case ValueKind::annotated: {
      const auto& annotated = static_cast<const UAnnotated&>(*value);
      draft->annotations = annotated.annotations();
      draft->inner = Node{annotated.value(), nullptr};
      break;
    }
    default:
      return;
  }
  node.draft = std::move(draft);
  node.value = nullptr;
}

// Turns the node back into a value, in place, and returns it. Iterative.
const ValuePtr& freeze(Node& root) {
  if (!root.draft) return root.value;
  // Post-order over owned nodes: a node is built once all its owned
  // children are values again.
  std::vector<std::pair<Node*, bool>> stack;
  stack.emplace_back(&root, false);
  while (!stack.empty()) {
    auto [node, childrenDone] = stack.back();
    Draft& draft = *node->draft;
    if (!childrenDone) {
      stack.back().second = true;
      switch (draft.kind) {
        case ValueKind::map:
          for (auto& [position, child] : draft.changed) {
            if (child.draft) stack.emplace_back(&child, false);
          }
          for (auto& entry : draft.added) {
            if (!entry.removed && entry.value.draft) stack.emplace_back(&entry.value, false);
          }
          break;
        case ValueKind::seq:
          draft.seq.forEach([&](SeqItem& item) {
            if (item.node.draft) stack.emplace_back(&item.node, false);
          });
          break;
        default:
          if (draft.inner.draft) stack.emplace_back(&draft.inner, false);
          break;
      }
      continue;
    }
    stack.pop_back();
    ValuePtr built;
    switch (draft.kind) {
      case ValueKind::map: {
        const UMap& source = draft.map();
        std::vector<MapEntry> entries;
        entries.reserve(source.size() + draft.added.size());
        for (std::size_t i = 0; i < source.size(); ++i) {
          if (draft.isRemoved(i)) continue;
          const MapEntry& entry = source.entries()[i];
          auto it = draft.changed.find(i);
          entries.emplace_back(entry.key, it != draft.changed.end() ? std::move(it->second.value) : entry.value,
                               entry.comments());
        }
        for (auto& entry : draft.added) {
          if (!entry.removed) entries.emplace_back(std::move(entry.key), std::move(entry.value.value), std::move(entry.comments));
        }
        auto map = mk<UMap>(std::move(entries), source.trailingComments(), source.ordered());
        // When the keys stayed as they were, the encoder's key order carries over.
        internal::inheritKeyOrder(source, *map);
        built = std::move(map);
        break;
      }
      case ValueKind::seq: {
        std::vector<ValuePtr> items;
        std::vector<std::vector<std::string>> comments;
        items.reserve(draft.seq.size());
        comments.reserve(draft.seq.size());
        draft.seq.forEach([&](SeqItem& item) {
          items.push_back(std::move(item.node.value));
          comments.push_back(std::move(item.comments));
        });
        built = mk<USeq>(std::move(items), std::move(draft.columns), std::move(comments));
        break;
      }
      default:
        built = mk<UAnnotated>(std::move(draft.annotations), std::move(draft.inner.value));
        break;
    }
    node->draft.reset();
    node->value = std::move(built);
  }
  return root.value;
}

// A place in the draft for reading: an owned node, or a value inside a
// shared subtree.
struct Ref {
  Node* node = nullptr;
  const ValuePtr* value = nullptr;

  static Ref of(Node& n) { return n.draft ? Ref{&n, nullptr} : Ref{nullptr, &n.value}; }
  const Draft* draft() const { return node != nullptr ? node->draft.get() : nullptr; }
  ValueKind kind() const { return node != nullptr ? node->draft->kind : (*value)->kind(); }
};

Ref lookThrough(Ref ref) {
  for (;;) {
    if (const Draft* draft = ref.draft()) {
      if (draft->kind != ValueKind::annotated) return ref;
      ref = Ref::of(ref.node->draft->inner);
    } else {
      const auto* annotated = as<UAnnotated>(*ref.value);
      if (annotated == nullptr) return ref;
      ref = Ref{nullptr, &annotated->value()};
    }
  }
}

bool carries(Node& item, std::string_view name) {
  Ref layer = Ref::of(item);
  for (;;) {
    const std::vector<Annotation>* annotations = nullptr;
    Ref next;
    if (const Draft* draft = layer.draft()) {
      if (draft->kind != ValueKind::annotated) return false;
      annotations = &draft->annotations;
      next = Ref::of(layer.node->draft->inner);
    } else {
      const auto* annotated = as<UAnnotated>(*layer.value);
      if (annotated == nullptr) return false;
      annotations = &annotated->annotations();
      next = Ref{nullptr, &annotated->value()};
    }
    for (const auto& annotation : *annotations) {
      if (annotation.isIdentifier() && annotation.name() == name) return true;
    }
    layer = next;
  }
}

void collectNames(Node& item, std::vector<std::string_view>& names) {
  Ref layer = Ref::of(item);
  for (;;) {
    const std::vector<Annotation>* annotations = nullptr;
    Ref next;
    if (const Draft* draft = layer.draft()) {
      if (draft->kind != ValueKind::annotated) return;
      annotations = &draft->annotations;
      next = Ref::of(layer.node->draft->inner);
    } else {
      const auto* annotated = as<UAnnotated>(*layer.value);
      if (annotated == nullptr) return;
      annotations = &annotated->annotations();
      next = Ref{nullptr, &annotated->value()};
    }
    for (const auto& annotation : *annotations) {
      if (annotation.isIdentifier()) names.push_back(annotation.name());
    }
    layer = next;
  }
}

void SeqItems::assign(const USeq& sequence) {
  const auto& items = sequence.items();
  const auto& comments = sequence.comments();
  const std::size_t per = kSplit / 2;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i % per == 0) {
      blocks_.push_back(std::make_unique<SeqBlock>());
      blocks_.back()->items.reserve(std::min(per, items.size() - i));
      blocks_.back()->index = blocks_.size() - 1;
      sizes_.push_back(0);
    }
    SeqItem& item = make(Node{items[i], nullptr}, i < comments.size() ? comments[i] : std::vector<std::string>{});
    item.block = blocks_.back().get();
    blocks_.back()->items.push_back(&item);
    ++sizes_.back();
  }
  size_ = items.size();
}

SeqItem& SeqItems::make(Node node, std::vector<std::string> comments) {
  pool_.push_back(SeqItem{std::move(node), std::move(comments), nullptr, true});
  return pool_.back();
}

void SeqItems::recount() const {
  const std::size_t n = sizes_.size();
  counts_.assign(n + 1, 0);
  for (std::size_t i = 1; i <= n; ++i) {
    counts_[i] += sizes_[i - 1];
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= n) counts_[parent] += counts_[i];
  }
  countsStale_ = false;
}

void SeqItems::resize(std::size_t b, std::ptrdiff_t delta) {
  sizes_[b] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(sizes_[b]) + delta);
  if (countsStale_) return;
  for (std::size_t i = b + 1; i < counts_.size(); i += i & (~i + 1)) {
    counts_[i] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(counts_[i]) + delta);
  }
}

std::size_t SeqItems::before(std::size_t b) const {
  if (countsStale_) recount();
  std::size_t n = 0;
  for (std::size_t i = b; i > 0; i -= i & (~i + 1)) n += counts_[i];
  return n;
}

std::pair<std::size_t, std::size_t> SeqItems::locate(std::size_t k, bool insert) const {
  if (countsStale_) recount();
  // The last block count p whose blocks hold fewer than k items (with
  // `insert`) or at most k items: block p is the one sought.
  const std::size_t n = sizes_.size();
  std::size_t p = 0;
  std::size_t rest = k;
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  for (; step > 0; step /= 2) {
    const std::size_t next = p + step;
    if (next <= n && (insert ? counts_[next] < rest : counts_[next] <= rest)) {
      p = next;
      rest -= counts_[next];
    }
  }
  if (p >= n) {
    if (!insert || n == 0) throw std::logic_error("sequence position out of range");
    // Past the end: the last block, as a walk over the blocks would end.
    p = n - 1;
    rest = k - before(p);
  }
  return {p, rest};
}

SeqItem& SeqItems::at(std::size_t k) {
  if (k >= size_) throw std::logic_error("sequence position out of range");
  const auto [b, offset] = locate(k, false);
  return *blocks_[b]->items[offset];
}

std::size_t SeqItems::positionOf(const SeqItem& item) const {
  const SeqBlock& block = *item.block;
  const auto it = std::find(block.items.begin(), block.items.end(), &item);
  const auto offset = static_cast<std::size_t>(it - block.items.begin());
  lastPlaced_ = &item;
  lastOffset_ = offset;
  return before(block.index) + offset;
}

std::vector<SeqItem*>::iterator SeqItems::placeInBlock(SeqItem& item) {
  SeqBlock& block = *item.block;
  if (lastPlaced_ == &item) return block.items.begin() + static_cast<std::ptrdiff_t>(lastOffset_);
  return std::find(block.items.begin(), block.items.end(), &item);
}

void SeqItems::renumberFrom(std::size_t b) {
  for (; b < blocks_.size(); ++b) blocks_[b]->index = b;
}

void SeqItems::insert(std::size_t k, Node node) {
  lastItem_ = nullptr;
  SeqItem& item = make(std::move(node), {});
  place(k, item);
  if (indexed_) addNames(item);
}

void SeqItems::place(std::size_t k, SeqItem& item) {
  if (blocks_.empty()) {
    blocks_.push_back(std::make_unique<SeqBlock>());
    sizes_.push_back(0);
    countsStale_ = true;
  }
  const auto [b, offset] = locate(k, true);
  SeqBlock& block = *blocks_[b];
  lastPlaced_ = nullptr;
  block.items.insert(block.items.begin() + static_cast<std::ptrdiff_t>(offset), &item);
  item.block = &block;
  resize(b, 1);
  ++size_;
  if (block.items.size() > kSplit) {
    // A full block gives items to the next one when that has room: no block
    // is added, so the blocks keep their numbers and the counts stay current
    // (a reordering fills the block at its insertion point over and over).
    if (b + 1 < blocks_.size()) {
      SeqBlock& next = *blocks_[b + 1];
      const std::size_t given = std::min(block.items.size() / 2, (kSplit - std::min(kSplit, next.items.size())) / 2);
      if (given >= kSplit / 8) {
        const auto from = block.items.end() - static_cast<std::ptrdiff_t>(given);
        for (auto it = from; it != block.items.end(); ++it) (*it)->block = &next;
        next.items.insert(next.items.begin(), from, block.items.end());
        block.items.erase(from, block.items.end());
        resize(b, -static_cast<std::ptrdiff_t>(given));
        resize(b + 1, static_cast<std::ptrdiff_t>(given));
        return;
      }
    }
    auto half = std::make_unique<SeqBlock>();
    const auto middle = block.items.begin() + static_cast<std::ptrdiff_t>(block.items.size() / 2);
    half->items.assign(middle, block.items.end());
    block.items.erase(middle, block.items.end());
    for (SeqItem* moved : half->items) moved->block = half.get();
    sizes_[b] = block.items.size();
    sizes_.insert(sizes_.begin() + static_cast<std::ptrdiff_t>(b + 1), half->items.size());
    countsStale_ = true;
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b + 1), std::move(half));
    renumberFrom(b + 1);
  }
}

void SeqItems::unplace(SeqItem& item) {
  SeqBlock& block = *item.block;
  block.items.erase(placeInBlock(item));
  lastPlaced_ = nullptr;
  item.block = nullptr;
  --size_;
  // An emptied block stays (the counts skip it): a reordering empties most
  // of the blocks it starts with, and taking each out would rebuild the counts.
  resize(block.index, -1);
}

void SeqItems::erase(SeqItem& item) {
  lastItem_ = nullptr;
  unplace(item);
  item.live = false;
  item.node = Node{};
  item.comments.clear();
}

void SeqItems::move(SeqItem& item, std::size_t k) {
  // The item stays live under the same names, so the one-entry cache holds.
  if (k >= size_) throw PatchException("index out of range");
  unplace(item);
  item.comments.clear();
  place(k, item);
}

void SeqItems::replace(SeqItem& item, Node node) {
  lastItem_ = nullptr;
  item.node = std::move(node);
  item.replaced = true;
  // The names the item had before stay listed; lookups check them again.
  if (indexed_) addNames(item);
}

void SeqItems::addNames(SeqItem& item) {
  std::vector<std::string_view> names;
  collectNames(item.node, names);
  for (const auto name : names) {
    auto it = names_.find(name);
    if (it == names_.end()) it = names_.try_emplace(std::string(name)).first;
    auto& list = it->second;
    if (list.empty() || list.back() != &item) list.push_back(&item);
  }
}

void SeqItems::seed(const MemberMap& members) {
  if (members.size() != size_ || pool_.size() != size_) return;
  seed_ = &members;
  indexed_ = true;
}

SeqItems::Carriers SeqItems::carrying(std::string_view name) {
  // The expected member of the identity map, while no item added or replaced
  // since carries a name: its original item, live and holding its own value,
  // is then the one carrier (keys are unique in the map).
  if (seed_ != nullptr && names_.empty() && expected_ < seed_->size() && seed_->keys()[expected_] == name) {
    SeqItem& item = pool_[seed_->position(expected_)];
    if (item.live && !item.replaced) return Carriers{&item, 1};
  }
  if (lastItem_ != nullptr && lastName_ == name) return Carriers{lastItem_, 1};
  if (!indexed_) {
    indexed_ = true;
    names_.reserve(size_);
    forEach([&](SeqItem& item) { addNames(item); });
  }
  Carriers found;
  SeqItem* original = nullptr;
  if (seed_ != nullptr) {
    // Keys are unique in the map: the expected member is the one when its
    // key is the name.
    const bool expected = expected_ < seed_->size() && seed_->keys()[expected_] == name;
    if (const auto k = expected ? std::optional<std::size_t>(expected_) : seed_->find(name)) {
      SeqItem& item = pool_[seed_->position(*k)];
      if (item.live && (!item.replaced || carries(item.node, name))) {
        original = &item;
        found = Carriers{original, 1};
      }
    }
  }
  const auto it = names_.empty() ? names_.end() : names_.find(name);
  if (it != names_.end()) {
    // Drop entries that no longer hold: removed items, replaced values.
    auto& list = it->second;
    std::size_t kept = 0;
    for (SeqItem* item : list) {
      if (!item->live || item == original || !carries(item->node, name)) continue;
      if (std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(kept), item) !=
          list.begin() + static_cast<std::ptrdiff_t>(kept)) {
        continue;
      }
      list[kept++] = item;
    }
    list.resize(kept);
    if (kept > 0) {
      if (found.count == 0) found.first = list.front();
      found.count = std::min(2, found.count + static_cast<int>(kept));
    }
  }
  if (found.count == 1) {
    lastName_.assign(name);
    lastItem_ = found.first;
  }
  return found;
}

// `internal::index` for an owned sequence.
std::size_t draftIndex(Draft& sequence, const Segment& segment, bool insert) {
  if (segment.kind == Segment::Kind::identity) {
    const auto found = sequence.seq.carrying(segment.text);
    if (found.count != 1) throw PatchException("identity missing or ambiguous");
    if (!insert) return sequence.seq.positionOf(*found.first);
  }
  if (segment.kind != Segment::Kind::index) {
    throw PatchException("sequence requires numeric position (or unique identity for lookup)");
  }
  const std::int64_t n = segment.position;
  const auto size = static_cast<std::int64_t>(sequence.seq.size());
  if (n < 0 || n > size || (n == size && !insert)) throw PatchException("index out of range");
  return static_cast<std::size_t>(n);
}

// The item a segment names in an owned sequence, for reading or changing it.
SeqItem& draftItem(Draft& sequence, const Segment& segment) {
  if (segment.kind == Segment::Kind::identity) {
    const auto found = sequence.seq.carrying(segment.text);
    if (found.count != 1) throw PatchException("identity missing or ambiguous");
    return *found.first;
  }
  return sequence.seq.at(draftIndex(sequence, segment, false));
}

// One lookup step (`internal::get`) in the draft.
Ref draftGet(Ref ref, const Segment& segment) {
  ref = lookThrough(ref);
  if (ref.node == nullptr) return Ref{nullptr, &get(*ref.value, segment)};
  Draft& draft = *ref.node->draft;
  if (draft.kind == ValueKind::map && segment.kind == Segment::Kind::key) {
    const auto s = draft.slot(segment.text);
    if (!s || s->count != 1) throw PatchException("key missing or ambiguous");
    return Ref::of(draft.nodeAt(s->first));
  }
  if (draft.kind != ValueKind::seq) throw PatchException("path does not address a container");
  return Ref::of(draftItem(draft, segment).node);
}

Ref draftValueAt(Node& root, const Segments& segments) {
  Ref ref = Ref::of(root);
  for (const auto& segment : segments) ref = draftGet(ref, segment);
  return ref;
}

// The value at a place, frozen first when the draft owns it.
ValuePtr valueOf(Ref ref) { return ref.node != nullptr ? freeze(*ref.node) : *ref.value; }

// `internal::resolvePath` in the draft, into `resolved` (whose room is reused
// from one operation to the next).
void draftResolve(Node& root, const Segments& segments, Segments& resolved) {
  resolved.clear();
  resolved.reserve(segments.size());
  Ref current = Ref::of(root);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    const Ref container = lookThrough(current);
    if (container.kind() == ValueKind::seq && segment.kind == Segment::Kind::identity) {
      const std::size_t position = container.node != nullptr
                                       ? draftIndex(*container.node->draft, segment, false)
                                       : index(static_cast<const USeq&>(**container.value), segment);
      resolved.push_back(Segment::index(static_cast<std::int64_t>(position)));
    } else {
      resolved.push_back(segment);
    }
    if (i + 1 < segments.size()) current = draftGet(current, segment);
  }
}

// Owns the containers along all but the last segment of a non-empty path,
// looking through annotated layers, and returns the draft of the container
// the last segment addresses (nothing when that value is not a container).
Draft* draftParent(Node& root, const Segments& segments) {
  Node* current = &root;
  for (std::size_t depth = 0;; ++depth) {
    thaw(*current);
    while (current->draft && current->draft->kind == ValueKind::annotated) {
      current = &current->draft->inner;
      thaw(*current);
    }
    Draft* draft = current->draft.get();
    if (depth + 1 == segments.size()) return draft;
    const Segment& segment = segments[depth];
    if (draft != nullptr && draft->kind == ValueKind::map && segment.kind == Segment::Kind::key) {
      const auto s = draft->slot(segment.text);
      if (!s) throw PatchException("key missing");
      current = &draft->nodeAt(s->first);
      continue;
    }
    if (draft == nullptr || draft->kind != ValueKind::seq) throw PatchException("path does not address a container");
    current = &draftItem(*draft, segment).node;
  }
}

// One set, add or drop in the draft: owns the containers along the path and
// changes the last one in place.
void draftEdit(Node& root, const Segments& segments, EditKind kind, const ValuePtr& newValue) {
  if (segments.empty()) {
    root = Node{newValue, nullptr};
    return;
  }
  Draft* draft = draftParent(root, segments);
  const Segment& segment = segments.back();
  if (draft != nullptr && draft->kind == ValueKind::map && segment.kind == Segment::Kind::key) {
    const auto s = draft->slot(segment.text);
    if (kind == EditKind::add) {
      if (s) throw PatchException("add key already exists");
      draft->append(UTextKey(segment.text), Node{newValue, nullptr});
      return;
    }
    if (!s) throw PatchException("key missing");
    if (kind == EditKind::drop) {
      draft->remove(s->first);
    } else {
      draft->nodeAt(s->first) = Node{newValue, nullptr};
    }
    return;
  }
  if (draft == nullptr || draft->kind != ValueKind::seq) throw PatchException("path does not address a container");
  if (kind == EditKind::add) {
    draft->seq.insert(draftIndex(*draft, segment, true), Node{newValue, nullptr});
    return;
  }
  SeqItem& item = draftItem(*draft, segment);
  if (kind == EditKind::drop) {
    draft->seq.erase(item);
  } else {
    draft->seq.replace(item, Node{newValue, nullptr});
  }
}

// A move to a numeric position of the sequence it leaves: the item keeps its
// draft node and its names rather than being dropped and added again. False
// (nothing done) when the move is not of that kind.
bool draftMoveWithin(Node& root, const Segments& from, const Segments& to) {
  if (from.empty() || from.size() != to.size() || to.back().kind != Segment::Kind::index ||
      !std::equal(from.begin(), from.end() - 1, to.begin())) {
    return false;
  }
  Draft* draft = draftParent(root, from);
  if (draft == nullptr || draft->kind != ValueKind::seq) return false;
  SeqItem& item = draftItem(*draft, from.back());
  const std::int64_t n = to.back().position;
  if (n < 0) throw PatchException("index out of range");
  draft->seq.move(item, static_cast<std::size_t>(n));
  return true;
}

// A move between two positions of the root sequence, once it is owned (all of
// a reordering diff's check): finds the item once for both the check that it
// does not stay where it is and the move, with the failures and their order of
// the general path (resolving both paths, then `draftMoveWithin`). False
// (nothing done) for any other move.
bool draftMoveAtRoot(Node& root, const Segment& from, const Segment& to) {
  if (!root.draft || root.draft->kind != ValueKind::seq || to.kind != Segment::Kind::index ||
      (from.kind != Segment::Kind::identity && from.kind != Segment::Kind::index)) {
    return false;
  }
  Draft& draft = *root.draft;
  SeqItem* item = nullptr;
  if (from.kind == Segment::Kind::identity) {
    const auto found = draft.seq.carrying(from.text);
    if (found.count != 1) throw PatchException("identity missing or ambiguous");
    item = found.first;
    const std::size_t position = draft.seq.positionOf(*item);
    if (to.position >= 0 && static_cast<std::size_t>(to.position) == position) {
      throw PatchException("cannot move into itself or its descendant");
    }
  } else {
    if (from.position == to.position) throw PatchException("cannot move into itself or its descendant");
    item = &draft.seq.at(draftIndex(draft, from, false));
  }
  if (to.position < 0) throw PatchException("index out of range");
  draft.seq.move(*item, static_cast<std::size_t>(to.position));
  return true;
}

}  // namespace

ValuePtr edit(const ValuePtr& value, const Segments& segments, EditKind kind, const ValuePtr& newValue) {
  Node root{value, nullptr};
  draftEdit(root, segments, kind, newValue);
  return freeze(root);
}

namespace {

// Reads an operation's paths into `path` and `to`, validating it unless it has
// been validated already (validating parses the paths that applying uses).
void readOperation(const PatchOperation& operation, Validation validation, Segments& path, Segments& to) {
  if (validation == Validation::done) {
    parsePath(operation.path(), path);
    if (operation.to()) parsePath(*operation.to(), to);
  } else {
    validateOperation(operation, path, to);
  }
}

// Applies the operations to the draft `root` (see `applyOperations`), leaving
// it unfrozen.
void applyInDraft(Node& root, const std::vector<PatchOperation>& operations, Validation validation,
                  const MemberMap* members, const std::vector<std::size_t>* hints) {
  if (members != nullptr && !operations.empty() && root.value && root.value->kind() == ValueKind::seq) {
    thaw(root);
    root.draft->seq.seed(*members);
  }
  Segments segments;
  Segments to;
  Segments from;
  Segments target;
  // A long patch of a seeded sequence (a diff's own check) names its items
  // in any order, and `hints` says which member each operation names: the
  // memory their lookups will need is requested a few operations ahead, in
  // three steps (the member's position, its key and item, the start of the
  // item's block), each reading what the one before requested.
  constexpr std::size_t kFarthest = 24, kFar = 12, kNear = 4;
  const bool hinted = hints != nullptr && hints->size() == operations.size();
  std::size_t j = 0;
  bool valid = false;  // operation j has validated
  try {
    for (; j < operations.size(); ++j) {
      const PatchOperation& operation = operations[j];
      valid = false;
      readOperation(operation, validation, segments, to);
      valid = true;
      if (hinted && root.draft != nullptr && root.draft->kind == ValueKind::seq) {
        SeqItems* seeded = &root.draft->seq;
        if (j + kFarthest < operations.size()) seeded->prefetchPosition((*hints)[j + kFarthest]);
        if (j + kFar < operations.size()) seeded->prefetchMember((*hints)[j + kFar]);
        if (j + kNear < operations.size()) seeded->prefetchPlace((*hints)[j + kNear]);
        seeded->expect((*hints)[j]);
      }
      if (operation.was()) {
        const ValuePtr found = valueOf(draftValueAt(root, segments));
        if (!equalValues(found, operation.was())) throw PatchException("was mismatch at " + operation.path());
      }
      const std::string& op = operation.op();
      if (op == "move") {
        if (segments.size() == 1 && to.size() == 1 && draftMoveAtRoot(root, segments[0], to[0])) continue;
        draftResolve(root, segments, from);
        draftResolve(root, to, target);
        if (target.size() >= from.size() && std::equal(from.begin(), from.end(), target.begin())) {
          throw PatchException("cannot move into itself or its descendant");
        }
        if (draftMoveWithin(root, segments, to)) continue;
        const ValuePtr taken = valueOf(draftValueAt(root, segments));
        draftEdit(root, segments, EditKind::drop, nullptr);
        draftEdit(root, to, EditKind::add, taken);
      } else {
        const EditKind kind = op == "set" ? EditKind::set : (op == "add" ? EditKind::add : EditKind::drop);
        draftEdit(root, segments, kind, operation.now());
      }
    }
  } catch (...) {
    // Operation j failed to validate or to apply. Where every operation is to
    // be valid before any applies, an invalid later one is the failure.
    if (validation == Validation::allFirst && valid) {
      for (std::size_t k = j + 1; k < operations.size(); ++k) validateOperation(operations[k], segments, to);
    }
    throw;
  }
}

// Whether the value the draft `root` stands for would, once frozen, be
// `same` as `target`, answered without building it. The containers the
// operations reached are compared where they lie in the draft, entry by entry
// and item by item as `same` compares blocks and sequences; everything else
// goes to `same`, which settles shared subtrees by address. After a small
// edit of a large block this costs one pass over the block's entries rather
// than a copy of the block (and the memory it takes). False also where only
// encodings could settle it (a tagged target): the caller then freezes the
// draft and compares the value itself.
bool draftSame(Node& root, const ValuePtr& target) {
  std::vector<std::pair<Node*, const ValuePtr*>> stack;
  std::vector<std::pair<std::size_t, Node*>> touched;
  stack.emplace_back(&root, &target);
  while (!stack.empty()) {
    const auto [node, other] = stack.back();
    stack.pop_back();
    if (!node->draft) {
      if (!same(node->value, *other)) return false;
      continue;
    }
    Draft& draft = *node->draft;
    const UValue* y = other->get();
    if (y == nullptr || y->kind() != draft.kind) return false;
    // A drafted child waits on the stack; a shared one is compared at once.
    auto sameAs = [&](Node& child, const ValuePtr& value) {
      if (!child.draft) return child.value.get() == value.get() || same(child.value, value);
      stack.emplace_back(&child, &value);
      return true;
    };
    switch (draft.kind) {
      case ValueKind::map: {
        const auto& my = static_cast<const UMap&>(*y);
        const auto& ey = my.entries();
        const auto& ex = draft.map().entries();
        // The target's entry of the key of the q-th entry of the frozen block:
        // the one at the same place when its key matches, else by key.
        std::size_t q = 0;
        auto match = [&](const UKey& key) -> const MapEntry* {
          if (q >= ey.size()) return nullptr;
          const std::size_t at = q++;
          if (sameKeyText(ey[at].key, key)) return &ey[at];
          const auto j = my.indexOf(key.asText());
          return j ? &ey[*j] : nullptr;
        };
        touched.clear();
        for (auto& [position, child] : draft.changed) touched.emplace_back(position, &child);
        std::sort(touched.begin(), touched.end(),
                  [](const auto& l, const auto& r) { return l.first < r.first; });
        auto next = touched.begin();
        for (std::size_t i = 0; i < ex.size(); ++i) {
          if (draft.isRemoved(i)) continue;
          const MapEntry* m = match(ex[i].key);
          if (m == nullptr) return false;
          if (next != touched.end() && next->first == i) {
            if (!sameAs(*(next++)->second, m->value)) return false;
          } else if (ex[i].value.get() != m->value.get() && !same(ex[i].value, m->value)) {
            return false;
          }
        }
        for (auto& entry : draft.added) {
          if (entry.removed) continue;
          const MapEntry* m = match(entry.key);
          if (m == nullptr || !sameAs(entry.value, m->value)) return false;
        }
        if (q != ey.size()) return false;
        break;
      }
      case ValueKind::seq: {
        const auto& iy = static_cast<const USeq&>(*y).items();
        if (draft.seq.size() != iy.size()) return false;
        std::size_t q = 0;
        bool ok = true;
        draft.seq.forEach([&](SeqItem& item) {
          if (ok) ok = q < iy.size() && sameAs(item.node, iy[q++]);
        });
        if (!ok || q != iy.size()) return false;
        break;
      }
      default: {
        const auto& ay = static_cast<const UAnnotated&>(*y);
        if (!annotationsSame(draft.annotations, ay.annotations()) || !sameAs(draft.inner, ay.value())) return false;
        break;
      }
    }
  }
  return true;
}

}  // namespace

ValuePtr applyOperations(const ValuePtr& value, const std::vector<PatchOperation>& operations, bool validated,
                         const MemberMap* members, const std::vector<std::size_t>* hints) {
  Node root{value, nullptr};
  applyInDraft(root, operations, validated ? Validation::done : Validation::each, members,
               validated ? hints : nullptr);
  return freeze(root);
}

namespace {

// Below this many operations the draft is as quick.
constexpr std::size_t kSettledRun = 256;

}  // namespace

bool movesSettled(const ValuePtr& value, const std::vector<PatchOperation>& operations, const ValuePtr& target,
                  const MemberMap& members, const std::vector<std::size_t>& hints, const PlannedPlaces& places,
                  Validation validation) {
  using Place = std::uint32_t;
  constexpr Place kNone = PlannedPlaces::kNone;
  if (!value || value->kind() != ValueKind::seq || !target || target->kind() != ValueKind::seq) return false;
  const auto& items = static_cast<const USeq&>(*value).items();
  const auto& wanted = static_cast<const USeq&>(*target).items();
  const std::size_t n = items.size();
  const std::size_t count = places.count;
  if (operations.empty() || members.size() != n || wanted.size() != n || places.member.size() != n ||
      hints.size() != operations.size() || places.operation.size() != operations.size()) {
    return false;
  }
  // Before any move the members lie in item order, their places ascending.
  std::vector<Place> at(places.member);
  std::vector<Place> holder(count, kNone);
  LivePlaces live(count);
  for (std::size_t k = 0; k < n; ++k) {
    if (members.position(k) != k || at[k] >= count || (k > 0 && at[k] <= at[k - 1])) return false;
    live.add(at[k]);
    holder[at[k]] = static_cast<Place>(k);
  }
  Segments segments;
  Segments to;
  try {
    for (std::size_t j = 0; j < operations.size(); ++j) {
      const PatchOperation& operation = operations[j];
      // The members are named in any order: their keys and places are
      // requested a few operations ahead.
      if (j + 8 < operations.size() && hints[j + 8] < n) {
        prefetchLine(&members.keys()[hints[j + 8]]);
        prefetchLine(&at[hints[j + 8]]);
      }
      readOperation(operation, validation, segments, to);
      if (operation.was() || operation.op() != "move" || segments.size() != 1 || to.size() != 1 ||
          segments[0].kind != Segment::Kind::identity || to[0].kind != Segment::Kind::index) {
        return false;
      }
      // The member the draft's lookup answers with: the expected one, when
      // its key is the name (keys are unique in the map).
      const std::size_t k = hints[j];
      if (k >= n || members.keys()[k] != segments[0].text) return false;
      const Place from = at[k];
      const std::int64_t position = to[0].position;
      if (position < 0 || static_cast<std::size_t>(position) == live.before(from)) return false;
      const Place into = places.operation[j];
      if (into >= count || live.live(into)) return false;
      live.remove(from);
      if (live.before(into) != static_cast<std::size_t>(position)) return false;
      live.add(into);
      holder[from] = kNone;
      holder[into] = static_cast<Place>(k);
      at[k] = into;
    }
  } catch (...) {
    return false;  // the draft reports it
  }
  std::size_t q = 0;
  return live.each([&](std::size_t place) {
    const ValuePtr& item = items[holder[place]];
    const ValuePtr& other = wanted[q++];
    return item.get() == other.get() || same(item, other);
  });
}

bool producesTarget(const ValuePtr& value, const std::vector<PatchOperation>& operations, const ValuePtr& target,
                    const MemberMap* members, const std::vector<std::size_t>* hints, Validation validation,
                    const PlannedPlaces* places) {
  if (places != nullptr && members != nullptr && hints != nullptr && operations.size() >= kSettledRun &&
      movesSettled(value, operations, target, *members, *hints, *places, validation)) {
    return true;
  }
  Node root{value, nullptr};
  applyInDraft(root, operations, validation == Validation::each ? Validation::allFirst : validation, members, hints);
  if (draftSame(root, target)) return true;
  const ValuePtr& applied = freeze(root);
  return same(applied, target) || equalValues(applied, target);
}

}  // namespace internal

PatchEdit editValues(const ValuePtr& value, const std::vector<PatchOperation>& operations,
                     const std::optional<std::string>& /*intent*/) {
  valueDigest(value);
  ValuePtr result = internal::applyOperations(value, operations);
  valueDigest(result);
  return PatchEdit{std::move(result)};
}

}  // namespace pelvox
