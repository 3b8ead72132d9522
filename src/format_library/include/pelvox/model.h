#pragma once
// The Pelvox value model: immutable values under `UValue`, map entries and keys,
// annotations, the document with its header, and the library's error types.
//
// Values never change once built. Containers hold their children by shared
// handle, so an edit builds new containers along the changed path and shares
// the rest. Nothing here defines equality: two values are the same when their
// canonical encodings are byte-identical (`pelvox::equalValues`).
#include <atomic>
#include <boost/multiprecision/cpp_int.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelvox {

// An integer of any size.
using Integer = boost::multiprecision::cpp_int;
// A byte string (each char one byte).
using Bytes = std::string;

enum class ValueKind : std::uint8_t {
  map,
  seq,
  text,
  integer,
  floating,
  decimal,
  boolean,
  null,
  bytes,
  symbol,
  identifier,
  reference,
  hash,
  timestamp,
  tagged,
  extension,
  annotated,
};

// The abstract base of every value. It declares no operations of its own; every
// library operation is a free function that dispatches on `kind()`.
class UValue {
 public:
  virtual ~UValue() = default;
  UValue(const UValue&) = delete;
  UValue& operator=(const UValue&) = delete;
  ValueKind kind() const { return kind_; }

 protected:
  explicit UValue(ValueKind kind) : kind_(kind) {}

 private:
  ValueKind kind_;
};

using ValuePtr = std::shared_ptr<const UValue>;

namespace internal {
// Containers hand their children to this on destruction, so that releasing a
// tree of any depth never recurses deeper than one level.
void releaseLater(ValuePtr& child);

// The encoder's record of a container's canonical encoding (defined by it).
struct EncodingMemo;

// A slot where the encoder keeps a container's encoding once written, so that
// an unchanged subtree is copied rather than encoded again. Filled at most
// once and never changed after, so it may be read from any thread.
class EncodingMemoSlot {
 public:
  EncodingMemoSlot() = default;
  EncodingMemoSlot(const EncodingMemoSlot&) = delete;
  EncodingMemoSlot& operator=(const EncodingMemoSlot&) = delete;
  ~EncodingMemoSlot();

  const EncodingMemo* get() const { return memo_.load(std::memory_order_acquire); }
  // Takes ownership of `memo` and keeps it unless the slot is already filled;
  // returns the memo the slot holds afterwards.
  const EncodingMemo* offer(const EncodingMemo* memo) const;

 private:
  mutable std::atomic<const EncodingMemo*> memo_{nullptr};
};
}  // namespace internal

// Builds a value: `mk<UText>("x")`.
template <typename T, typename... Args>
std::shared_ptr<const T> mk(Args&&... args) {
  return std::make_shared<const T>(std::forward<Args>(args)...);
}

// The value as kind T, or null when it is of another kind (or null itself).
template <typename T>
const T* as(const UValue* value) {
  return value != nullptr && value->kind() == T::kKind ? static_cast<const T*>(value) : nullptr;
}
template <typename T>
const T* as(const ValuePtr& value) {
  return as<T>(value.get());
}

// A map key. Every key has a text form; two keys are the same exactly when
// their texts are equal. `UTextKey` is the only kind.
class UKey {
 public:
  const std::string& asText() const { return text_; }

 protected:
  explicit UKey(std::string text) : text_(std::move(text)) {}

 private:
  std::string text_;
};

class UTextKey : public UKey {
 public:
  explicit UTextKey(std::string text) : UKey(std::move(text)) {}
  const std::string& text() const { return asText(); }
};

// One entry of a block. `comments` are the comment lines written before the
// entry; an empty text stands for a line holding only the comment marker.
struct MapEntry {
  MapEntry(std::string key, ValuePtr value, std::vector<std::string> comments = {})
      : key(UTextKey(std::move(key))), value(std::move(value)), comments(std::move(comments)) {}
  MapEntry(UTextKey key, ValuePtr value, std::vector<std::string> comments = {})
      : key(std::move(key)), value(std::move(value)), comments(std::move(comments)) {}

  UTextKey key;
  ValuePtr value;
  std::vector<std::string> comments;
};

// A block of key-value pairs in stored order. `ordered` says whether the
// canonical formatter keeps that order (true) or chooses its own (false).
// A key index is built at construction, so lookups in large blocks are O(1).
class UMap final : public UValue {
 public:
  static constexpr ValueKind kKind = ValueKind::map;
  explicit UMap(std::vector<MapEntry> entries = {}, std::vector<std::string> trailingComments = {},
                bool ordered = true);
  ~UMap() override;

  const std::vector<MapEntry>& entries() const { return entries_; }
  const std::vector<std::string>& trailingComments() const { return trailingComments_; }
  bool ordered() const { return ordered_; }
  std::size_t size() const { return entries_.size(); }

  // True when there are trailing comments or any entry has a comment line.
  bool hasComments() const;

  // The position of the first entry with this key text, or nothing.
  std::optional<std::size_t> indexOf(std::string_view key) const;
  // The value of the first entry with this key text, or null.
  ValuePtr get(std::string_view key) const;
  // True when two entries share a key text (only code can build such a map).
  bool hasDuplicateKeys() const { return hasDuplicateKeys_; }
  // For the encoder only.
  const internal::EncodingMemoSlot& encodingMemo() const { return encodingMemo_; }

 private:
  std::vector<MapEntry> entries_;
  std::vector<std::string> trailingComments_;
  bool ordered_;
  bool hasDuplicateKeys_ = false;
  // Key text -> first position; only for blocks past a few entries.
  std::unique_ptr<const std::unordered_map<std::string_view, std::size_t>> index_;
  internal::EncodingMemoSlot encodingMemo_;
};

// A sequence. `columns` holds the column keys of a table read from text;
// the i-th list of `comments` holds the comment lines before item i (the list
// may be shorter than the items).
class USeq final : public UValue {
 public:
  static constexpr ValueKind kKind = ValueKind::seq;
  explicit USeq(std::vector<ValuePtr> items = {}, std::optional<std::vector<std::string>> columns = std::nullopt,
                std::vector<std::vector<std::string>> comments = {})
      : UValue(kKind), items_(std::move(items)), columns_(std::move(columns)), comments_(std::move(comments)) {}
  ~USeq() override;

  const std::vector<ValuePtr>& items() const { return items_; }
  const std::optional<std::vector<std::string>>& columns() const { return columns_; }
  const std::vector<std::vector<std::string>>& comments() const { return comments_; }
  std::size_t size() const { return items_.size(); }
  // The comment lines before item i (empty beyond the end of `comments`).
  const std::vector<std::string>& commentsAt(std::size_t i) const;
  bool hasComments() const;
  // For the encoder only.
  const internal::EncodingMemoSlot& encodingMemo() const { return encodingMemo_; }

 private:
  std::vector<ValuePtr> items_;
  std::optional<std::vector<std::string>> columns_;
  std::vector<std::vector<std::string>> comments_;
  internal::EncodingMemoSlot encodingMemo_;
};

class UText final : public UValue {
 public:
  static constexpr ValueKind kKind = ValueKind::text;
  explicit UText(std::string text) : UValue(kKind), text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class UInt final : public UValue {
 public:
  static constexpr ValueKind kKind = ValueKind::integer;
  explicit UInt(Integer value) : UValue(kKind), value_(std::move(value)) {}
  explicit UInt(std::int64_t value) : UValue(kKind), value_(value) {}
  explicit UInt(int value) : UValue(kKind), value_(value) {}
  const Integer& value() const { return value_; }

 private:
  Integer value_;
};

class UFloat final : public UValue {
 public:
  static constexpr ValueKind kKind = ValueKind::floating;
  explicit UFloat(double value) : UValue(kKind), value_(value) {}
  double value() const { return value_; }

 private:
  double value_;
};

// The exact decimal mantissa × 10^exponent, not normalised.
class UDecimal final : public UValue {
 public:
  static constexpr ValueKind kKind = ValueKind::decimal;
  UDecimal(Integer exponent, Integer mantissa)
      : UValue(kKind), exponent_(std::move(exponent)), mantissa_(std::move(mantissa)) {}
  UDecimal(std::int64_t exponent, std::int64_t mantissa) : UValue(kKind), exponent_(exponent), mantissa_(mantissa) {}
  const Integer& exponent() const { return exponent_; }
  const Integer& mantissa() const { return mantissa_; }

 private:
  Integer exponent_;
  Integer mantissa_;
};

class UBool final : public UValue {
 public:
  static constexpr ValueKind kKind = ValueKind::boolean;
  explicit UBool(bool value) : UValue(kKind), value_(value) {}
  bool value() const { return value_; }

 private:
  bool value_;
};

class UNull final : public UValue {
 public:
  static constexpr ValueKind kKind = ValueKind::null;
  UNull() : UValue(kKind) {}
};

class UBytes final : public UValue {
 public:
  static constexpr ValueKind kKind = ValueKind::bytes;
  explicit UBytes(Bytes bytes) : UValue(kKind), bytes_(std::move(bytes)) {}
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// Base of the kinds that are just a name.
template <ValueKind K>
class UNamed : public UValue {
 public:
  static constexpr ValueKind kKind = K;
  explicit UNamed(std::string name) : UValue(K), name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// A symbol, written :name.
class USymbol final : public UNamed<ValueKind::symbol> {
  using UNamed::UNamed;
};
// An identifier, written @name (`name` without the at sign).
class UIdentifier final : public UNamed<ValueKind::identifier> {
  using UNamed::UNamed;
};
// A reference to an identifier, written -> @name.
class UReference final : public UNamed<ValueKind::reference> {
  using UNamed::UNamed;
};

// A digest with the name of its algorithm, written #algorithm:hex.
class UHash final : public UValue {
 public:
  static constexpr ValueKind kKind = ValueKind::hash;
  UHash(std::string algorithm, Bytes digest)
      : UValue(kKind), algorithm_(std::move(algorithm)), digest_(std::move(digest)) {}
  const std::string& algorithm() const { return algorithm_; }
  const Bytes& digest() const { return digest_; }

 private:
  std::string algorithm_;
  Bytes digest_;
};

// A date, year and month, date-time or time of day, kept exactly as written.
class UTimestamp final : public UValue {
 public:
  static constexpr ValueKind kKind = ValueKind::timestamp;
  explicit UTimestamp(std::string text) : UValue(kKind), text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A value under a CBOR tag number (non-negative).
class UTagged final : public UValue {
 public:
  static constexpr ValueKind kKind = ValueKind::tagged;
  UTagged(Integer tag, ValuePtr value) : UValue(kKind), tag_(std::move(tag)), value_(std::move(value)) {}
  UTagged(std::uint64_t tag, ValuePtr value) : UValue(kKind), tag_(tag), value_(std::move(value)) {}
  UTagged(int tag, ValuePtr value) : UValue(kKind), tag_(tag), value_(std::move(value)) {}
  ~UTagged() override;
  const Integer& tag() const { return tag_; }
  const ValuePtr& value() const { return value_; }

 private:
  Integer tag_;
  ValuePtr value_;
};

// A value under a named extension, written !name value.
class UExtension final : public UValue {
 public:
  static constexpr ValueKind kKind = ValueKind::extension;
  UExtension(std::string name, ValuePtr value) : UValue(kKind), name_(std::move(name)), value_(std::move(value)) {}
  ~UExtension() override;
  const std::string& name() const { return name_; }
  const ValuePtr& value() const { return value_; }

 private:
  std::string name_;
  ValuePtr value_;
};

// An annotation written before a value: a bare word (`SymbolAnnotation`) or an
// identifier (`IdentifierAnnotation`, `name` without the at sign).
class Annotation {
 public:
  enum class Kind : std::uint8_t { symbol, identifier };
  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  bool isIdentifier() const { return kind_ == Kind::identifier; }

 protected:
  Annotation(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

 private:
  Kind kind_;
  std::string name_;
};

class SymbolAnnotation : public Annotation {
 public:
  explicit SymbolAnnotation(std::string name) : Annotation(Kind::symbol, std::move(name)) {}
};

class IdentifierAnnotation : public Annotation {
 public:
  explicit IdentifierAnnotation(std::string name) : Annotation(Kind::identifier, std::move(name)) {}
};

// A value with annotations (at least one; the encoder refuses an empty list).
class UAnnotated final : public UValue {
 public:
  static constexpr ValueKind kKind = ValueKind::annotated;
  UAnnotated(std::vector<Annotation> annotations, ValuePtr value)
      : UValue(kKind), annotations_(std::move(annotations)), value_(std::move(value)) {}
  ~UAnnotated() override;
  const std::vector<Annotation>& annotations() const { return annotations_; }
  const ValuePtr& value() const { return value_; }

 private:
  std::vector<Annotation> annotations_;
  ValuePtr value_;
};

struct PelvoxHeader {
  std::int64_t version = 0;  // never negative
  std::optional<std::string> label;
};

// A document: an optional header and a body (a block when read from text).
struct PelvoxDocument {
  std::optional<PelvoxHeader> header;
  ValuePtr body;
};

// The error of the text format and of the value checks, with the position of
// the offending text (line and column from 1; columns count code points).
class PelvoxException : public std::exception {
 public:
  PelvoxException(std::string message, std::int64_t line = 1, std::int64_t column = 1);
  const std::string& message() const { return message_; }
  std::int64_t line() const { return line_; }
  std::int64_t column() const { return column_; }
  // "3:7: expected a value"
  std::string toString() const;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string message_;
  std::int64_t line_;
  std::int64_t column_;
  std::string text_;
};

// The error of paths, patches and diffs.
class PatchException : public std::exception {
 public:
  explicit PatchException(std::string message);
  const std::string& message() const { return message_; }
  // "PatchException: " and the message.
  std::string toString() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string message_;
  std::string text_;
};

// The library's plain error of malformed input: a message without position.
class FormatError : public std::exception {
 public:
  explicit FormatError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The greatest nesting level of a value tree: a lone scalar is 1, a map of
// scalars 2; an annotation and an extension add a level; tagged content is not
// visited. Exact up to 1024; past that some number above 1024 is returned as
// soon as one is found. Iterative, so any depth is safe.
std::int64_t valueDepth(const ValuePtr& value);

// The nesting limit shared by the parser, the formatter and the encoder.
inline constexpr std::int64_t kMaxDepth = 1024;

}  // namespace pelvox
