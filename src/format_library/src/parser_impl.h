#pragma once
// The recursive-descent parser over the lexer's tokens. Library-internal: the
// typed-array reader continues reading from the same token list.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lexer.h"
#include "node_arena.h"
#include "pelvox/model.h"

namespace pelvox::internal {

// Repeated scalars of one text share a node. Values never change and are
// compared by content, so the thousandth `:direct` or `-> @record/r1` read
// from a document can be the same node as the first: it costs the block that
// holds it one handle rather than a node of its own. Only the kinds whose
// node is just its text are shared (texts up to `kLongest` bytes, symbols,
// identifiers, references, timestamps). The pool is a fixed table of recent
// scalars, one per slot. A value takes a slot when it comes a second time, and
// a holder that has been found again keeps its slot through one miss, so a
// frequent value is not pushed out by passing ones.
// Each kind keeps a tally over windows of `kWindow` lookups; when fewer than
// one in eight found a node (ids, dates and notes that are all different),
// that kind skips the pool for the next `kPause` scalars, then tries again:
// a document of all-different values pays almost nothing for the pool.
class ScalarPool {
 public:
  ScalarPool() = default;
  ScalarPool(const ScalarPool&) = delete;
  ScalarPool& operator=(const ScalarPool&) = delete;
  ~ScalarPool();

  // The node of this token's kind and text: the one in its slot when that
  // matches, else a new one from the arena.
  ValuePtr get(TokenType type, std::string_view text, NodeArena* arena);

  static constexpr std::size_t kLongest = 64;
  // The table starts small, so that a short text costs little, and doubles
  // each time it has had four lookups per slot, up to `kSlots`.
  static constexpr std::size_t kFirstSlots = 256;
  static constexpr std::size_t kSlots = 16 * 1024;
  static constexpr std::uint32_t kWindow = 1024;
  static constexpr std::uint32_t kPause = 16 * 1024;
  // A holder is counted once when it takes its slot, for this many handles,
  // which the pool then hands out without an atomic count each; the part not
  // handed out is given back when the holder leaves its slot.
  static constexpr std::uint32_t kBudget = std::uint32_t{1} << 24;

 private:
  struct Slot {
    ValuePtr value;  // the pool's own handle; null when empty
    // The node's text, kept here so that a lookup compares lengths without
    // reading the node and needs no dispatch on its kind.
    const char* data = nullptr;
    std::uint32_t handed = 0;  // handles handed out of the holder's budget
    std::uint8_t size = 0;     // at most `kLongest`
    TokenType type = TokenType::eof;
    bool found = false;  // found again since it last kept its node through a miss
  };
  static_assert(kLongest <= 255, "a pooled text's size fits a slot");
  // Lets go of a slot's holder, giving back the part of its budget not
  // handed out; the slot is left empty.
  static void release(Slot& slot);
  struct Tally {
    std::uint32_t lookups = 0;  // in the current window
    std::uint32_t found = 0;
    std::uint32_t skip = 0;  // scalars still to build without the pool
  };

  void grow();

  // The hashes of a slot: its holder's, and the last text's that missed there.
  // They sit side by side, apart from the nodes, so that a miss reads one
  // small table and no node.
  struct Hashes {
    std::uint32_t holder = 0;  // the low bits of the hash of a slot's text
    std::uint32_t seen = 0;    // the hash of the last text that missed there
  };
  // As many of each as there are slots.
  std::vector<Slot> slots_;
  std::vector<Hashes> hashes_;
  std::array<Tally, 5> tallies_{};
  std::size_t lookups_ = 0;  // while the table may still grow
};

// The key texts of one parse: every key of one text shares one `KeyText`.
// A key text is counted once when the pool makes it, for all the keys the
// pool may hand out (`kBudget`), and the references not handed out are given
// back when the pool goes: a key costs no atomic count of its own. The pool
// lives no longer than its parse, so no other thread sees a text before its
// count is settled, and a key dropped during the parse (a refused text) only
// lowers a count that still holds the budget.
class KeyPool {
 public:
  KeyPool() = default;
  KeyPool(const KeyPool&) = delete;
  KeyPool& operator=(const KeyPool&) = delete;
  ~KeyPool();

  // The shared key of this text; `found` says whether the pool held it already.
  UTextKey get(std::string_view text, bool& found);

 private:
  struct Slot {
    KeyText* text = nullptr;  // the pool's own reference; null when empty
    std::uint64_t handed = 0;  // keys handed out of the budget
    std::size_t size = 0;
    std::uint32_t hash = 0;
    // The slot (+ 1) of the key asked for after this one the last time; 0
    // for none yet.
    std::uint32_t next = 0;
    // The text's first bytes (all of a key of up to `kHead` bytes), so that
    // a lookup compares them here rather than through the key text's node.
    char head[16] = {};
  };
  static constexpr std::size_t kHead = sizeof(Slot::head);
  static constexpr std::uint64_t kBudget = std::uint64_t{1} << 48;
  void grow();
  static bool holds(const Slot& slot, std::string_view text);
  UTextKey hand(std::size_t i);

  std::vector<Slot> slots_;  // open addressing, a power of two, at most half full
  std::size_t used_ = 0;
  std::size_t last_ = 0;  // the slot (+ 1) of the key handed out last; 0 for none
};

// What a reading makes of the text: `BuildValues` builds the document's values;
// `CheckOnly` builds nothing and keeps only what the checks need (the keys of
// the open blocks, a table's columns, the nesting depth), so that it accepts
// and refuses exactly the texts the building reading does, with the same
// failure, at a fraction of the memory.
struct BuildValues {};
struct CheckOnly {};

// Stands for a value read under `CheckOnly`.
struct NoValue {};

// Reads tokens from the lexer as it goes, holding the current token and at
// most one token of lookahead.
template <class Policy>
class BasicParser {
 public:
  static constexpr bool kBuilds = std::is_same_v<Policy, BuildValues>;
  using Value = std::conditional_t<kBuilds, ValuePtr, NoValue>;
  using Block = std::conditional_t<kBuilds, Ref<const UMap>, NoValue>;
  using Document = std::conditional_t<kBuilds, PelvoxDocument, NoValue>;

  explicit BasicParser(Lexer& lexer);
  BasicParser(const BasicParser&) = delete;
  BasicParser& operator=(const BasicParser&) = delete;

  // Reads the whole document. A lexer failure anywhere in the text wins over
  // a parser failure, as if the text had been lexed before parsing.
  Document document();

  // Reads the bracketed elements after an `array` token (the current token is
  // the one after it) and returns the tagged value. Defined with typed arrays.
  Value typedArray(const Token& arrayToken);

  const Token& current() const { return current_; }
  // The token after the current one (read on demand).
  const Token& peekNext();
  // Takes the current token and advances.
  Token next();
  // Advances past the current token (as `next` without handing it out).
  void advance();
  // Failures are kept out of line so that the recursive reading functions keep
  // small stack frames (1024 nested values must fit any thread's stack).
  [[noreturn, gnu::cold, gnu::noinline]] void error(std::string message) const;
  [[noreturn, gnu::cold, gnu::noinline]] void errorAt(const Token& token, std::string message) const;
  void expect(TokenType type, const char* message);
  void separatorsAndComments();

  bool isSeparator() const;
  bool isBoundary() const;
  bool nextIsBoundary();

 private:
  Document documentInner();
  Block pairsUntil(bool braced);
  [[gnu::noinline]] UTextKey pairKey(std::size_t base, class KeyCheck& keys);
  [[gnu::noinline]] void checkKey(std::size_t base, class KeyCheck& keys);
  [[gnu::noinline]] std::vector<Annotation> annotations();
  [[gnu::noinline]] void checkAnnotations();
  [[gnu::noinline]] Value scalar();
  Value annotatedValue();
  // Inlined into `annotatedValue`, its one caller.
  [[gnu::always_inline]] inline Value value();
  Value valueInner();
  Value sequenceOrTable();
  Value table();

  Lexer& lexer_;
  Token current_;
  std::optional<Token> ahead_;
  std::int64_t depth_ = 0;
  std::vector<std::string> pending_;
  // The values read are allocated here (see node_arena.h); none under `CheckOnly`.
  ArenaHandle arena_;
  ScalarPool scalars_;
  KeyPool keys_;
  // Scratch stacks: the entries, items and item comments of the blocks and
  // sequences being read, innermost on top. A finished container takes its
  // own range off the top into a vector of exactly its size.
  std::vector<MapEntry> entryStack_;
  std::vector<ValuePtr> itemStack_;
  std::vector<std::vector<std::string>> commentStack_;
  // Under `CheckOnly`: the key texts of the open blocks, innermost on top,
  // and the keys whose text the lexer resolved (escapes), which the views
  // above point into.
  std::vector<std::string_view> keyStack_;
  std::deque<std::string> resolvedKeys_;
};

using Parser = BasicParser<BuildValues>;

// Converts a number token's text: "…f" a float, no "." / "e" an integer,
// otherwise an exact decimal. Allocated in `arena` when one is given.
ValuePtr numberValue(std::string_view text, NodeArena* arena = nullptr);

}  // namespace pelvox::internal
