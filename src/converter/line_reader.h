#pragma once
// The converter's GEDCOM line reader: every line of a file becomes a node of
// a tree the reading owns. Internal to the converter (its files and tests).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pvox_genealogy_service {

struct Node;

// Whether two tags are the same text. Tags are short and most that differ
// differ in their first letter, which is tested before the bytes are compared.
inline bool sameTag(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a.compare(b) == 0));
}

// The children of a node: a run of its reading's child table closed by a null
// entry, so that a node spends one pointer on them. A node without children
// views a shared empty run.
class NodeChildren {
 public:
  using iterator = const Node* const*;
  using reverse_iterator = std::reverse_iterator<iterator>;

  NodeChildren() = default;
  explicit NodeChildren(iterator run) : run_(run) {}

  iterator begin() const { return run_; }
  iterator end() const {
    iterator at = run_;
    while (*at) ++at;
    return at;
  }
  reverse_iterator rbegin() const { return reverse_iterator(end()); }
  reverse_iterator rend() const { return reverse_iterator(begin()); }
  bool empty() const { return *run_ == nullptr; }
  std::size_t size() const { return static_cast<std::size_t>(end() - begin()); }
  const Node* front() const { return *run_; }
  const Node* operator[](std::size_t index) const { return run_[index]; }

 private:
  static constexpr const Node* kEmpty[1] = {nullptr};
  iterator run_ = kEmpty;
};

// One GEDCOM line with the lines below it. Nodes live in their `Parsed`'s
// arena, so that a tree of any depth is released without recursion. Their
// texts view the file text (the `Parsed`'s own copy of it, or the caller's
// text for `parseGedcomView`) or, for a value with CONC or CONT folded in and
// a line with a carriage return inside it, a text the `Parsed` keeps; their
// children are one run of the `Parsed`'s child table: a node owns no memory of
// its own. A large file has millions of nodes, so a node holds nothing more.
struct Node {
  std::int64_t level = 0;
  std::string_view xref;   // with its at-signs, or ""
  std::string_view tag;    // as written
  std::string_view value;  // untrimmed, CONT and CONC folded in; "" when none
  NodeChildren children;

  // The first child with this tag, or null.
  const Node* first(std::string_view tag) const;
  // The value of the first child with this tag, or "".
  std::string_view val(std::string_view tag) const;
  // The children whose tag is one of `tags`, in order.
  std::vector<const Node*> all(std::initializer_list<std::string_view> tags) const;
};

// The nodes of one reading, allocated in large chunks whose addresses never
// change, in the order they were made. A chunk is mapped for itself, 2 MiB,
// and all but the first are backed by huge pages where the system allows:
// a large file's millions of nodes then fault in 2 MiB at a time, not 4 KiB,
// while a small file touches only the pages its few nodes fill.
class NodeArena {
 public:
  NodeArena() = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  Node& make() {
    if (chunks_.empty() || used_ == kChunk) addChunk();
    return *new (chunks_.back().get() + used_++) Node();
  }
  std::size_t size() const { return chunks_.empty() ? 0 : (chunks_.size() - 1) * kChunk + used_; }
  // The node made `index`-th.
  Node& at(std::size_t index) { return chunks_[index / kChunk].get()[index % kChunk]; }
  // The index a node of this arena was made at (-1 for a node below every
  // chunk).
  std::size_t indexOf(const Node* node) const;
  // Frees the chunk that holds the node made `index`-th; its nodes must never
  // be read again.
  void freeChunkOf(std::size_t index) { chunks_[index / kChunk].reset(); }
  static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
  static constexpr std::size_t kChunk = kChunkBytes / sizeof(Node);

 private:
  struct Unmap {
    void operator()(Node* chunk) const;
  };
  void addChunk();

  std::vector<std::unique_ptr<Node, Unmap>> chunks_;
  std::size_t used_ = 0;
  // The chunks by address, for `indexOf`; made on first use.
  mutable std::vector<std::pair<const Node*, std::size_t>> byAddress_;
};

// What the nodes of one reading view: the file text (empty when they view the
// caller's), the texts made while reading (folded values, lines freed of
// carriage returns; a deque, so they never move), the child table and the
// nodes themselves.
struct NodeStore {
  std::string text;
  std::deque<std::string> texts;
  std::vector<const Node*> children;
  NodeArena arena;
  // The index of each record's first node, in file order: a record's nodes
  // are the run up to the next record's.
  std::vector<std::size_t> recordStarts;
  // For each chunk of the arena, how many of its nodes belong to INDI, FAM
  // and OBJE records whose entries `written` has not yet been told of.
  std::vector<std::uint32_t> unwritten;
  std::vector<bool> recordsWritten;  // by record, once `written` is first told

  // Tells the store that the entry of an INDI, FAM or OBJE record is written
  // and its lines are no longer read; a chunk whose nodes are all written
  // so is freed. Valid only once no line of any other record is read again.
  void written(const Node& record);
};

// Nesting deeper than this is refused: the marker lines of a subtree name
// the whole path down to every line, so their size grows with the square of
// the depth. Real files stay below a dozen levels.
inline constexpr std::size_t kMaxDepth = 1000;

// The line reader's result: the level-0 records in file order and the
// warnings in the order they arose.
struct Parsed {
  std::vector<const Node*> roots;
  std::vector<std::string> warnings;
  // The deepest nesting met (1 for a record without sub-lines), and the
  // first line nested deeper than kMaxDepth (0 for none).
  std::size_t depth = 0;
  std::size_t tooDeepLine = 0;
  std::unique_ptr<NodeStore> store = std::make_unique<NodeStore>();
};

// Reads GEDCOM text line by line into nodes; never refuses a file (what it
// cannot read becomes a warning). The nodes view a copy of `text` that the
// result keeps. Throws `PvoxConversionException` for a level
// number beyond 64 bits.
Parsed parseGedcom(std::string_view text);
// As `parseGedcom`, but the nodes view `text` itself, which must outlive the
// result: a conversion that holds the text anyway keeps no second copy.
Parsed parseGedcomView(std::string_view text);

}  // namespace pvox_genealogy_service
