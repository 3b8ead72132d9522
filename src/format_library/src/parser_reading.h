#pragma once
// The parser's reading functions: a template over what it makes of the text
// (see `BuildValues` and `CheckOnly` in parser_impl.h). Each policy is
// instantiated in a file of its own (parser.cpp builds values,
// parser_check.cpp only checks), so that the checking reader's code does not
// change how the compiler lays out the building one.
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <type_traits>

#include "base/numbers.h"
#include "parser_impl.h"

namespace pelvox::internal {

namespace {

bool isBoundaryToken(TokenType t) {
  return t == TokenType::separator || t == TokenType::comment || t == TokenType::rightBrace ||
         t == TokenType::rightBracket || t == TokenType::eof;
}

[[noreturn, gnu::cold, gnu::noinline]] void failExtensionWithoutValue(const std::string& name, std::uint32_t line,
                                                                    std::uint32_t column) {
  throw PelvoxException("extension !" + name + " needs a value", line, column);
}

[[noreturn, gnu::cold, gnu::noinline]] void failDuplicateKey(std::string_view key, std::uint32_t line,
                                                           std::uint32_t column) {
  throw PelvoxException("duplicate key \"" + std::string(key) + "\"", line, column);
}

// Raises the parser's depth for the duration of one value.
class DepthGuard {
 public:
  explicit DepthGuard(std::int64_t& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  std::int64_t& depth_;
};

// The hash the parser's tables use: keys and scalars are mostly a few bytes,
// which this mixes inline (two loads and a multiply) rather than through the
// library's byte-string hash.
[[gnu::always_inline]] inline std::uint64_t quickHash(std::string_view text) {
  const std::size_t n = text.size();
  if (n > 16) return std::hash<std::string_view>{}(text);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::uint64_t a = 0, b = 0;
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t x = 0, y = 0;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    a = x;
    b = y;
  } else if (n > 0) {
    a = static_cast<std::uint64_t>(p[0]) << 16 | static_cast<std::uint64_t>(p[n / 2]) << 8 | p[n - 1];
  }
  const unsigned __int128 m = static_cast<unsigned __int128>(a ^ 0xa0761d6478bd642fULL ^ n) * (b ^ 0xe7037ed1a0b428dbULL);
  return static_cast<std::uint64_t>(m >> 64) ^ static_cast<std::uint64_t>(m);
}

// Whether the first and last `sizeof(Word)` bytes at `a` and `b` agree, for a
// `size` between one and two words: together they cover every byte.
template <typename Word>
[[gnu::always_inline]] inline bool sameEnds(const char* a, const char* b, std::size_t size) {
  Word a0, a1, b0, b1;
  std::memcpy(&a0, a, sizeof(Word));
  std::memcpy(&a1, a + size - sizeof(Word), sizeof(Word));
  std::memcpy(&b0, b, sizeof(Word));
  std::memcpy(&b1, b + size - sizeof(Word), sizeof(Word));
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// Whether `size` bytes at `a` and `b` are the same. Keys and scalars are mostly
// a few bytes: two overlapping loads from each side decide them inline, where a
// call to memcmp would cost more than the comparison.
[[gnu::always_inline]] inline bool sameBytes(const char* a, const char* b, std::size_t size) {
  if (size > 16) return std::memcmp(a, b, size) == 0;
  if (size >= 8) return sameEnds<std::uint64_t>(a, b, size);
  if (size >= 4) return sameEnds<std::uint32_t>(a, b, size);
  for (std::size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

[[gnu::always_inline]] inline bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
}

}  // namespace

// Detects a repeated key among a block's entries: a scan while the block is
// small, a hash set once it grows. Also tells whether the block's keys go
// through the parse's key pool.
class KeyCheck {
 public:
  // Whether the block's next key goes through the parse's key pool. A block
  // whose first `kTried` keys were mostly new to the pool is keyed by ids
  // (persons, records); its other keys would only fill the pool, so they get
  // texts of their own.
  bool pooled() const { return found_ * 4 >= kTried || tried_ < kTried; }
  // Whether a block of `count` keys so far is still checked by a scan (its
  // keys so far then all went through the pool).
  static bool scanned(std::size_t count) { return count < kLinear; }
  // Whether an entry of the block so far has comment lines (and so a key
  // text of its own rather than the pool's).
  bool anyCommented() const { return commented_; }
  void noteCommented() { commented_ = true; }
  void count(bool found) {
    if (tried_ == kTried) return;
    ++tried_;
    found_ += found ? 1 : 0;
  }

  // True when `key` is not among `entries` (which hold every key seen so far,
  // in order; `key` is to be the next). Past a few entries the keys are found
  // through an open-addressing table of positions into `entries`, so nothing
  // is copied.
  template <class Entry>
  bool fresh(std::span<const Entry> entries, std::string_view key) {
    if (entries.size() < kLinear) {
      for (const auto& e : entries) {
        if (sameText(textOf(e), key)) return false;
      }
      return true;
    }
    return freshAfter(entries, key, begin(entries, key));
  }

  // `fresh` in two steps, for a block past the scan (`scanned` false): `begin`
  // indexes the entries not yet in the table and starts fetching the slot
  // where `key` would be, and returns its hash; `freshAfter` then looks, once
  // other work has given the fetch time. `key` may be another view of the
  // same text.
  template <class Entry>
  std::size_t begin(std::span<const Entry> entries, std::string_view key) {
    while (indexed_ < entries.size()) {
      if ((indexed_ + 1) * 2 > slots_.size()) grow(entries);
      if (indexed_ == pendingAt_) {
        // The key checked last: its slot was found then.
        slots_[pendingSlot_] = slotFor(pendingHash_, ++indexed_);
        continue;
      }
      const std::string_view known = textOf(entries[indexed_]);
      const std::size_t hash = hashOf(known);
      slots_[slotOf(entries, known, hash)] = slotFor(hash, ++indexed_);
    }
    const std::size_t hash = hashOf(key);
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    return hash;
  }
  template <class Entry>
  bool freshAfter(std::span<const Entry> entries, std::string_view key, std::size_t hash) {
    if (slots_.empty()) return true;
    const std::size_t i = slotOf(entries, key, hash);
    if (slots_[i] != 0) return false;
    // The key is to be the next entry: when it is indexed, it goes here.
    pendingAt_ = entries.size();
    pendingSlot_ = i;
    pendingHash_ = hash;
    return true;
  }

 private:
  static std::size_t hashOf(std::string_view key) { return quickHash(key); }
  static std::string_view textOf(const MapEntry& entry) { return entry.key.asText(); }
  static std::string_view textOf(std::string_view key) { return key; }
  // A slot: the high half of the key's hash above (so that most other keys in
  // the way are passed over without reading them), its position + 1 below.
  static std::uint64_t slotFor(std::size_t hash, std::size_t position) {
    return (static_cast<std::uint64_t>(hash >> 32) << 32) | position;
  }
  // The slot holding `key`, or the empty slot where it would go.
  template <class Entry>
  std::size_t slotOf(std::span<const Entry> entries, std::string_view key, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    std::size_t i = hash & mask;
    while (slots_[i] != 0 && (static_cast<std::uint32_t>(slots_[i] >> 32) != tag ||
                              !sameText(textOf(entries[static_cast<std::uint32_t>(slots_[i]) - 1]), key))) {
      i = (i + 1) & mask;
    }
    return i;
  }
  template <class Entry>
  void grow(std::span<const Entry> entries) {
    pendingAt_ = kNone;
    slots_.assign(slots_.empty() ? 32 : slots_.size() * 2, 0);
    for (std::size_t k = 0; k < indexed_; ++k) {
      const std::string_view known = textOf(entries[k]);
      const std::size_t hash = hashOf(known);
      slots_[slotOf(entries, known, hash)] = slotFor(hash, k + 1);
    }
  }

  static constexpr std::size_t kLinear = 8;
  static constexpr std::uint32_t kTried = 64;
  static_assert(kLinear <= kTried, "the scanned keys are all pooled");
  std::uint32_t tried_ = 0;  // keys looked up in the pool (up to `kTried`)
  std::uint32_t found_ = 0;  // of which already there
  bool commented_ = false;
  std::vector<std::uint64_t> slots_;  // see `slotFor`; 0 when empty
  std::size_t indexed_ = 0;           // entries[0, indexed_) are in the table
  // The position of the entry last found fresh, with its empty slot and its
  // hash, until the table grows; `kNone` for none.
  static constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t pendingAt_ = kNone;
  std::size_t pendingSlot_ = 0;
  std::size_t pendingHash_ = 0;
};

namespace {

// Moves the scratch stack's top entries, from `base` on, into a vector of
// exactly their number, and drops them from the stack.
template <typename T>
std::vector<T> takeFrom(std::vector<T>& stack, std::size_t base) {
  std::vector<T> taken(std::make_move_iterator(stack.begin() + static_cast<std::ptrdiff_t>(base)),
                       std::make_move_iterator(stack.end()));
  stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
  return taken;
}

// The scratch stack's top children, from `base` on, moved into a run in the
// arena (right before the node that will hold them) and dropped from the
// stack. Until `release` hands the run to that node, the holder owns it and
// destroys it on the way out.
template <typename T>
class RunHolder {
 public:
  RunHolder(NodeArena* arena, std::vector<T>& stack, std::size_t base) {
    static_assert(std::is_nothrow_move_constructible_v<T>);
    const std::size_t count = stack.size() - base;
    if (count == 0) return;
    run_.data = static_cast<T*>(arena->allocateRun(count * sizeof(T), alignof(T)));
    std::uninitialized_move(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end(), run_.data);
    run_.size = count;
    stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
  }
  RunHolder(const RunHolder&) = delete;
  RunHolder& operator=(const RunHolder&) = delete;
  ~RunHolder() { std::destroy_n(run_.data, run_.size); }

  const ArenaRun<T>& run() const { return run_; }
  void release() { run_ = {}; }

 private:
  ArenaRun<T> run_;
};

}  // namespace

template <class Policy>
BasicParser<Policy>::BasicParser(Lexer& lexer) : lexer_(lexer) {
  if constexpr (kBuilds) arena_.reset(NodeArena::create());
  lexer_.next(current_);
}

template <class Policy>
const Token& BasicParser<Policy>::peekNext() {
  if (!ahead_) ahead_ = current_.type == TokenType::eof ? current_ : lexer_.next();
  return *ahead_;
}

template <class Policy>
Token BasicParser<Policy>::next() {
  Token taken = std::move(current_);
  advance();
  return taken;
}

template <class Policy>
void BasicParser<Policy>::advance() {
  if (ahead_) {
    current_ = std::move(*ahead_);
    ahead_.reset();
  } else if (current_.type != TokenType::eof) {
    lexer_.next(current_);
  }
}

template <class Policy>
void BasicParser<Policy>::error(std::string message) const {
  errorAt(current(), std::move(message));
}

template <class Policy>
void BasicParser<Policy>::errorAt(const Token& token, std::string message) const {
  throw PelvoxException(std::move(message), token.line, token.column);
}

template <class Policy>
void BasicParser<Policy>::expect(TokenType type, const char* message) {
  if (current().type != type) error(message);
  advance();
}

template <class Policy>
bool BasicParser<Policy>::isSeparator() const {
  const auto t = current().type;
  return t == TokenType::separator || t == TokenType::comment;
}

template <class Policy>
bool BasicParser<Policy>::isBoundary() const {
  return isBoundaryToken(current().type);
}

template <class Policy>
bool BasicParser<Policy>::nextIsBoundary() {
  if (current_.type == TokenType::eof) return true;
  return isBoundaryToken(peekNext().type);
}

template <class Policy>
void BasicParser<Policy>::separatorsAndComments() {
  while (true) {
    const Token& t = current();
    if (t.type == TokenType::separator) {
      advance();
    } else if (t.type == TokenType::comment) {
      if constexpr (kBuilds) pending_.emplace_back(t.text());
      advance();
    } else {
      return;
    }
  }
}

template <class Policy>
typename BasicParser<Policy>::Document BasicParser<Policy>::document() {
  try {
    return documentInner();
  } catch (const PelvoxException&) {
    // A lexer failure ends reading at once: it is the first failure, and the
    // lexer cannot go on from inside the token that failed.
    if (lexer_.failed()) throw;
    // The whole text counts as lexed before parsing: a lexer failure further
    // on is the one to report.
    while (lexer_.next().type != TokenType::eof) {
    }
    throw;
  }
}

template <class Policy>
typename BasicParser<Policy>::Document BasicParser<Policy>::documentInner() {
  if constexpr (kBuilds) {
    PelvoxDocument doc;
    if (current().type == TokenType::header) {
      doc.header = lexer_.parsedHeader();
      advance();
    }
    separatorsAndComments();
    doc.body = pairsUntil(false);
    return doc;
  } else {
    if (current().type == TokenType::header) advance();
    separatorsAndComments();
    pairsUntil(false);
    return {};
  }
}

template <class Policy>
typename BasicParser<Policy>::Block BasicParser<Policy>::pairsUntil(bool braced) {
  if constexpr (kBuilds) {
    const std::size_t base = entryStack_.size();
    KeyCheck keys;
    while (true) {
      separatorsAndComments();
      if ((braced && current().type == TokenType::rightBrace) || current().type == TokenType::eof) break;
      UTextKey key = pairKey(base, keys);
      std::vector<std::string> comments = std::move(pending_);
      pending_.clear();
      ValuePtr value = annotatedValue();
      if (current().type == TokenType::comment) {
        comments.emplace_back(current().text());
        advance();
      }
      if (!comments.empty()) keys.noteCommented();
      entryStack_.emplace_back(std::move(key), std::move(value), std::move(comments));
      const auto t = current().type;
      if (!(t == TokenType::separator || t == TokenType::comment || t == TokenType::eof ||
            (braced && t == TokenType::rightBrace))) {
        error("expected a newline or comma after the key-value pair");
      }
    }
    std::vector<std::string> trailing = std::move(pending_);
    pending_.clear();
    RunHolder<MapEntry> entries(arena_.get(), entryStack_, base);
    auto block = mkIn<UMap>(arena_.get(), entries.run(), std::move(trailing), true);
    entries.release();
    return block;
  } else {
    const std::size_t base = keyStack_.size();
    const std::size_t resolvedBase = resolvedKeys_.size();
    KeyCheck keys;
    while (true) {
      separatorsAndComments();
      if ((braced && current().type == TokenType::rightBrace) || current().type == TokenType::eof) break;
      checkKey(base, keys);
      annotatedValue();
      if (current().type == TokenType::comment) advance();
      const auto t = current().type;
      if (!(t == TokenType::separator || t == TokenType::comment || t == TokenType::eof ||
            (braced && t == TokenType::rightBrace))) {
        error("expected a newline or comma after the key-value pair");
      }
    }
    keyStack_.resize(base);
    resolvedKeys_.resize(resolvedBase);
    return {};
  }
}

template <class Policy>
UTextKey BasicParser<Policy>::pairKey(std::size_t base, KeyCheck& keys) {
  const Token& keyToken = current();
  if (keyToken.type != TokenType::word && keyToken.type != TokenType::string) {
    error("expected a map key (bare word or string)");
  }
  const std::string_view text = keyToken.text();
  const std::span<const MapEntry> entries(entryStack_.data() + base, entryStack_.size() - base);
  if (keys.scanned(entries.size())) {
    // The block's first keys all come from the pool, which holds one text
    // per key: a key new to the pool is new to the block, and one it held
    // is repeated exactly when an entry shares its text.
    bool found = false;
    UTextKey key = keys_.get(text, found);
    keys.count(found);
    if (found) {
      const std::string* const shared = &key.asText();
      if (!keys.anyCommented()) {
        for (const auto& e : entries) {
          if (&e.key.asText() == shared) error("duplicate key \"" + std::string(text) + "\"");
        }
      } else {
        for (const auto& e : entries) {
          // An entry with comment lines holds a key text of its own.
          const std::string& seen = e.key.asText();
          if (&seen == shared || (!e.comments().empty() && seen == text)) {
            error("duplicate key \"" + std::string(text) + "\"");
          }
        }
      }
    }
    advance();
    return key;
  }
  // The key's slot in the block's table is fetched while the next token is
  // read, and checked after. Failing then gives the same failure as before
  // it: a lexer failure in that token is reported first either way.
  const std::size_t hash = keys.begin(entries, text);
  const std::uint32_t line = keyToken.line, column = keyToken.column;
  UTextKey key = [&] {
    if (!keys.pooled()) return UTextKey(std::string{text});
    bool found = false;
    UTextKey pooled = keys_.get(text, found);
    keys.count(found);
    return pooled;
  }();
  advance();
  // The token's text is gone with the token: the key holds its own.
  if (!keys.freshAfter(entries, std::string_view(key.asText()), hash)) [[unlikely]] {
    failDuplicateKey(key.asText(), line, column);
  }
  return key;
}

template <class Policy>
void BasicParser<Policy>::checkKey(std::size_t base, KeyCheck& keys) {
  const Token& keyToken = current();
  if (keyToken.type != TokenType::word && keyToken.type != TokenType::string) {
    error("expected a map key (bare word or string)");
  }
  std::string_view text = keyToken.text();
  const std::span<const std::string_view> entries(keyStack_.data() + base, keyStack_.size() - base);
  if (!keys.fresh(entries, text)) error("duplicate key \"" + std::string(text) + "\"");
  // A view into the source text outlives the token; a resolved text is kept
  // until its block ends.
  if (keyToken.ownsText) text = resolvedKeys_.emplace_back(text);
  keyStack_.push_back(text);
  advance();
}

template <class Policy>
std::vector<Annotation> BasicParser<Policy>::annotations() {
  std::vector<Annotation> annotations;
  while (true) {
    const Token& t = current();
    if (t.type == TokenType::word) {
      annotations.push_back(SymbolAnnotation(std::string(t.text())));
      advance();
    } else if (t.type == TokenType::identifier && !nextIsBoundary()) {
      annotations.push_back(IdentifierAnnotation(std::string(t.text())));
      advance();
    } else {
      break;
    }
  }
  if (isBoundary()) {
    if (annotations.empty()) error("expected a value");
    const std::string& name = annotations.back().name();
    error("annotation \"" + name + "\" has no value \u2014 did you mean \":" + name + "\"?");
  }
  return annotations;
}

template <class Policy>
void BasicParser<Policy>::checkAnnotations() {
  std::string name;
  bool any = false;
  while (true) {
    const Token& t = current();
    if (t.type == TokenType::word || (t.type == TokenType::identifier && !nextIsBoundary())) {
      name.assign(current().text());
      any = true;
      advance();
    } else {
      break;
    }
  }
  if (isBoundary()) {
    if (!any) error("expected a value");
    error("annotation \"" + name + "\" has no value \u2014 did you mean \":" + name + "\"?");
  }
}

template <class Policy>
typename BasicParser<Policy>::Value BasicParser<Policy>::annotatedValue() {
  if constexpr (kBuilds) {
    // Only a word or an identifier can start an annotation, and a value can
    // only start at a token that is not a boundary: any other token goes
    // straight to the value.
    const auto t = current().type;
    if (t != TokenType::word && t != TokenType::identifier && !isBoundaryToken(t)) return value();
    std::vector<Annotation> annotations = this->annotations();
    ValuePtr inner = value();
    if (annotations.empty()) return inner;
    return mkIn<UAnnotated>(arena_.get(), std::move(annotations), std::move(inner));
  } else {
    checkAnnotations();
    return value();
  }
}

template <class Policy>
typename BasicParser<Policy>::Value BasicParser<Policy>::value() {
  if (depth_ >= kMaxDepth) error("nesting deeper than 1024");
  DepthGuard guard(depth_);
  return valueInner();
}

template <class Policy>
typename BasicParser<Policy>::Value BasicParser<Policy>::valueInner() {
  switch (current().type) {
    case TokenType::leftBrace: {
      advance();
      auto block = pairsUntil(true);
      expect(TokenType::rightBrace, "expected '}'");
      if constexpr (kBuilds) {
        return block;
      } else {
        return {};
      }
    }
    case TokenType::leftBracket:
      advance();
      return sequenceOrTable();
    case TokenType::extension: {
      const std::uint32_t line = current().line, column = current().column;
      if constexpr (kBuilds) {
        std::string name(next().text());
        if (isBoundary()) failExtensionWithoutValue(name, line, column);
        return mkIn<UExtension>(arena_.get(), std::move(name), annotatedValue());
      } else {
        const Token extension = next();
        if (isBoundary()) failExtensionWithoutValue(std::string(extension.text()), line, column);
        return annotatedValue();
      }
    }
    default:
      return scalar();
  }
}

template <class Policy>
typename BasicParser<Policy>::Value BasicParser<Policy>::scalar() {
  // The value is built from the current token, which is then passed; only a
  // typed array goes on reading from the tokens after its own.
  const Token& t = current();
  if constexpr (!kBuilds) {
    // Every scalar token stands for a value; none of them can fail once lexed.
    switch (t.type) {
      case TokenType::number:
      case TokenType::string:
      case TokenType::timestamp:
      case TokenType::symbol:
      case TokenType::identifier:
      case TokenType::reference:
      case TokenType::hash:
      case TokenType::bytes:
      case TokenType::trueLiteral:
      case TokenType::falseLiteral:
      case TokenType::nullLiteral:
      case TokenType::nan:
      case TokenType::inf:
      case TokenType::negativeInf: break;
      case TokenType::array: {
        const Token arrayToken = next();
        return typedArray(arrayToken);
      }
      default: errorAt(t, "expected a value");
    }
    advance();
    return {};
  } else {
    ValuePtr value;
    switch (t.type) {
      case TokenType::number: value = numberValue(t.text(), arena_.get()); break;
      case TokenType::string:
      case TokenType::timestamp:
      case TokenType::symbol:
      case TokenType::identifier:
      case TokenType::reference: value = scalars_.get(t.type, t.text(), arena_.get()); break;
      case TokenType::hash: value = mkIn<UHash>(arena_.get(), std::string(t.text()), Bytes(t.bytes())); break;
      case TokenType::bytes: value = mkIn<UBytes>(arena_.get(), Bytes(t.bytes())); break;
      case TokenType::array: {
        const Token arrayToken = next();
        return typedArray(arrayToken);
      }
      case TokenType::trueLiteral: value = mkIn<UBool>(arena_.get(), true); break;
      case TokenType::falseLiteral: value = mkIn<UBool>(arena_.get(), false); break;
      case TokenType::nullLiteral: value = mkIn<UNull>(arena_.get()); break;
      case TokenType::nan: value = mkIn<UFloat>(arena_.get(), std::numeric_limits<double>::quiet_NaN()); break;
      case TokenType::inf: value = mkIn<UFloat>(arena_.get(), std::numeric_limits<double>::infinity()); break;
      case TokenType::negativeInf:
        value = mkIn<UFloat>(arena_.get(), -std::numeric_limits<double>::infinity());
        break;
      default: errorAt(t, "expected a value");
    }
    advance();
    return value;
  }
}

template <class Policy>
typename BasicParser<Policy>::Value BasicParser<Policy>::sequenceOrTable() {
  separatorsAndComments();
  if (current().type == TokenType::pipe) return table();
  if constexpr (kBuilds) {
    const std::size_t itemBase = itemStack_.size();
    const std::size_t commentBase = commentStack_.size();
    bool anyComment = false;
    while (current().type != TokenType::rightBracket) {
      if (current().type == TokenType::eof) error("unterminated sequence; expected ']'");
      std::vector<std::string> itemComments = std::move(pending_);
      pending_.clear();
      itemStack_.push_back(annotatedValue());
      if (current().type == TokenType::comment) {
        itemComments.emplace_back(current().text());
        advance();
      }
      const auto t = current().type;
      if (t != TokenType::separator && t != TokenType::comment && t != TokenType::rightBracket) {
        error("expected a newline or comma between sequence values");
      }
      anyComment = anyComment || !itemComments.empty();
      commentStack_.push_back(std::move(itemComments));
      separatorsAndComments();
    }
    advance();  // "]"
    std::vector<std::vector<std::string>> comments;
    if (anyComment) {
      comments = takeFrom(commentStack_, commentBase);
    } else {
      commentStack_.erase(commentStack_.begin() + static_cast<std::ptrdiff_t>(commentBase), commentStack_.end());
    }
    RunHolder<ValuePtr> items(arena_.get(), itemStack_, itemBase);
    ValuePtr sequence = mkIn<USeq>(arena_.get(), items.run(), std::nullopt, std::move(comments));
    items.release();
    return sequence;
  } else {
    while (current().type != TokenType::rightBracket) {
      if (current().type == TokenType::eof) error("unterminated sequence; expected ']'");
      annotatedValue();
      if (current().type == TokenType::comment) advance();
      const auto t = current().type;
      if (t != TokenType::separator && t != TokenType::comment && t != TokenType::rightBracket) {
        error("expected a newline or comma between sequence values");
      }
      separatorsAndComments();
    }
    advance();  // "]"
    return {};
  }
}

template <class Policy>
typename BasicParser<Policy>::Value BasicParser<Policy>::table() {
  advance();  // "|"
  std::vector<std::string> columns;
  while (!isSeparator() && current().type != TokenType::rightBracket) {
    const Token& t = current();
    if (t.type != TokenType::word && t.type != TokenType::string) error("table headers must be bare or quoted keys");
    std::string key(t.text());
    for (const auto& c : columns) {
      if (c == key) error("duplicate table key \"" + key + "\"");
    }
    columns.push_back(std::move(key));
    advance();
  }
  if (columns.empty()) error("table header needs at least one column");
  separatorsAndComments();
  const std::string count = base::formatUInt(columns.size());
  if constexpr (kBuilds) {
    std::vector<UTextKey> columnKeys;
    columnKeys.reserve(columns.size());
    bool found = false;
    for (const auto& column : columns) columnKeys.push_back(keys_.get(column, found));
    const std::size_t rowBase = itemStack_.size();
    std::vector<std::vector<std::string>> comments;
    bool anyComment = false;
    while (current().type != TokenType::rightBracket) {
      if (current().type != TokenType::pipe) error("expected '|' at the start of a table row");
      advance();
      const std::size_t entryBase = entryStack_.size();
      for (const auto& column : columnKeys) {
        if (isBoundary()) error("table row has fewer than " + count + " cells");
        ValuePtr cell = annotatedValue();
        entryStack_.emplace_back(column, std::move(cell));
      }
      const auto t = current().type;
      if (t != TokenType::separator && t != TokenType::comment && t != TokenType::rightBracket) {
        error("table row has more than " + count + " cells");
      }
      std::vector<std::string> rowComments;
      if (t == TokenType::comment) {
        rowComments.emplace_back(current().text());
        advance();
        anyComment = true;
      }
      RunHolder<MapEntry> entries(arena_.get(), entryStack_, entryBase);
      itemStack_.push_back(mkIn<UMap>(arena_.get(), entries.run(), std::vector<std::string>{}, false));
      entries.release();
      comments.push_back(std::move(rowComments));
      separatorsAndComments();
    }
    advance();  // "]"
    if (!anyComment) comments.clear();
    RunHolder<ValuePtr> rows(arena_.get(), itemStack_, rowBase);
    ValuePtr sequence = mkIn<USeq>(arena_.get(), rows.run(), std::move(columns), std::move(comments));
    rows.release();
    return sequence;
  } else {
    while (current().type != TokenType::rightBracket) {
      if (current().type != TokenType::pipe) error("expected '|' at the start of a table row");
      advance();
      for (std::size_t cell = 0; cell < columns.size(); ++cell) {
        if (isBoundary()) error("table row has fewer than " + count + " cells");
        annotatedValue();
      }
      const auto t = current().type;
      if (t != TokenType::separator && t != TokenType::comment && t != TokenType::rightBracket) {
        error("table row has more than " + count + " cells");
      }
      if (t == TokenType::comment) advance();
      separatorsAndComments();
    }
    advance();  // "]"
    return {};
  }
}

}  // namespace pelvox::internal
