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
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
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

class UValue;

namespace internal {
// Frees a value whose last handle went (on the heap, or back to its arena).
void destroyValue(const UValue* value) noexcept;
struct ValueAccess;
}  // namespace internal

// The abstract base of every value. It declares no operations of its own; every
// library operation is a free function that dispatches on `kind()`.
//
// A value carries its own reference count, so a handle to it (`Ref`) is one
// pointer and a value costs no separate control block: a large document
// holds millions of them.
class UValue {
 public:
  virtual ~UValue() = default;
  UValue(const UValue&) = delete;
  UValue& operator=(const UValue&) = delete;
  ValueKind kind() const { return kind_; }

 protected:
  explicit UValue(ValueKind kind) : kind_(kind) {}

 private:
  friend struct internal::ValueAccess;
  // The handles held to this value. Values never change, so the count is the
  // only thing that does; it is mutable so that a handle to a const value
  // can count.
  mutable std::atomic<std::uint32_t> refs_{0};
  ValueKind kind_;
  // For a value built in the parser's arena, the base-2 logarithm of the
  // size of the arena chunk holding it (chunks are aligned to their size, so
  // the chunk is found from the value's address); 0 for a value on the heap.
  std::uint8_t arenaChunkBits_ = 0;
  // A derived kind's first members (a block's flags) take the two bytes after
  // these, which would otherwise be padding.
};

namespace internal {
struct ValueAccess {
  static void retain(const UValue* value) noexcept { value->refs_.fetch_add(1, std::memory_order_relaxed); }
  static void release(const UValue* value) noexcept {
    // The sole holder may go without an atomic exchange: nobody else can
    // take a new handle to the value meanwhile.
    if (value->refs_.load(std::memory_order_acquire) == 1 ||
        value->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      destroyValue(value);
    }
  }
  static std::uint32_t count(const UValue* value) noexcept { return value->refs_.load(std::memory_order_acquire); }
  static std::uint8_t arenaChunkBits(const UValue* value) noexcept { return value->arenaChunkBits_; }
  static void setArenaChunkBits(UValue* value, std::uint8_t bits) noexcept { value->arenaChunkBits_ = bits; }
  // Counts the first handle of a value just built, which no other thread can
  // see yet: a plain store rather than an atomic exchange.
  static void countFirst(const UValue* value) noexcept { value->refs_.store(1, std::memory_order_relaxed); }
  // Takes `n` handles at once, for a holder that hands them out one by one
  // without counting each (the parser's scalar pool).
  static void retainMany(const UValue* value, std::uint32_t n) noexcept {
    value->refs_.fetch_add(n, std::memory_order_relaxed);
  }
  // Gives back `n` handles at once (those taken by `retainMany` and not
  // handed out, with the holder's own); frees the value when they were the last.
  static void releaseMany(const UValue* value, std::uint32_t n) noexcept {
    if (value->refs_.fetch_sub(n, std::memory_order_acq_rel) == n) destroyValue(value);
  }
};
}  // namespace internal

// A counted handle to a value, shared like a `std::shared_ptr` (copying it
// holds the value, the last handle to go frees it) and as small as a plain
// pointer. `T` is a value kind, usually const: `Ref<const UMap>`.
template <typename T>
class Ref {
 public:
  using element_type = T;

  constexpr Ref() noexcept = default;
  constexpr Ref(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)
  // Holds `value`, a value built by `mk` or read by the parser (which may
  // already be held elsewhere: the count is the value's own). Never a value
  // that something else owns: the last handle to go frees it.
  explicit Ref(T* value) noexcept : value_(value) {
    if (value_ != nullptr) internal::ValueAccess::retain(value_);
  }
  Ref(const Ref& other) noexcept : Ref(other.value_) {}
  Ref(Ref&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) noexcept : Ref(other.get()) {}  // NOLINT(google-explicit-constructor)
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& other) noexcept : value_(other.detach()) {}  // NOLINT(google-explicit-constructor)
  ~Ref() {
    if (value_ != nullptr) internal::ValueAccess::release(value_);
  }

  Ref& operator=(const Ref& other) noexcept {
    Ref(other).swap(*this);
    return *this;
  }
  Ref& operator=(Ref&& other) noexcept {
    Ref(std::move(other)).swap(*this);
    return *this;
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref& operator=(const Ref<U>& other) noexcept {
    Ref(other).swap(*this);
    return *this;
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref& operator=(Ref<U>&& other) noexcept {
    Ref(std::move(other)).swap(*this);
    return *this;
  }
  Ref& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  T* get() const noexcept { return value_; }
  T& operator*() const noexcept { return *value_; }
  T* operator->() const noexcept { return value_; }
  explicit operator bool() const noexcept { return value_ != nullptr; }
  void reset() noexcept { Ref().swap(*this); }
  void swap(Ref& other) noexcept { std::swap(value_, other.value_); }
  // The handles held to the value (0 for none); as with `shared_ptr`, only a
  // hint while other threads hold it too.
  long use_count() const noexcept { return value_ != nullptr ? static_cast<long>(internal::ValueAccess::count(value_)) : 0; }

  // Gives up the handle without dropping its count (for a conversion).
  T* detach() noexcept {
    T* value = value_;
    value_ = nullptr;
    return value;
  }
  // Takes over one count already held for `value`.
  static Ref adopt(T* value) noexcept {
    Ref ref;
    ref.value_ = value;
    return ref;
  }

  template <typename U>
  friend bool operator==(const Ref& a, const Ref<U>& b) noexcept {
    return a.get() == b.get();
  }
  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.value_ == nullptr; }
  template <typename U>
  friend auto operator<=>(const Ref& a, const Ref<U>& b) noexcept {
    return std::compare_three_way()(static_cast<const void*>(a.get()), static_cast<const void*>(b.get()));
  }

 private:
  T* value_ = nullptr;
};

template <typename T, typename U>
Ref<T> static_pointer_cast(const Ref<U>& value) noexcept {
  return Ref<T>(static_cast<T*>(value.get()));
}
template <typename T, typename U>
Ref<T> dynamic_pointer_cast(const Ref<U>& value) noexcept {
  return Ref<T>(dynamic_cast<T*>(value.get()));
}

using ValuePtr = Ref<const UValue>;

namespace internal {
// Containers hand their children to this on destruction, so that releasing a
// tree of any depth never recurses deeper than one level.
void releaseLater(ValuePtr& child);

// The encoder's record of a container's canonical encoding (defined by it).
struct EncodingMemo;

// A slot where the encoder keeps a container's encoding once written, so that
// an unchanged subtree is copied rather than encoded again. Filled at most
// once and never changed after, so it may be read from any thread. It also
// carries one mark, set once a whole-tree check found the container
// encodable: values never change, so the mark holds for the container's life
// and dies with it.
class EncodingMemoSlot {
 public:
  EncodingMemoSlot() = default;
  EncodingMemoSlot(const EncodingMemoSlot&) = delete;
  EncodingMemoSlot& operator=(const EncodingMemoSlot&) = delete;
  ~EncodingMemoSlot();

  const EncodingMemo* get() const {
    return reinterpret_cast<const EncodingMemo*>(bits_.load(std::memory_order_acquire) & ~kPassedCheck);
  }
  // Takes ownership of `memo` and keeps it unless the slot is already filled;
  // returns the memo the slot holds afterwards.
  const EncodingMemo* offer(const EncodingMemo* memo) const;

  bool passedCheck() const { return (bits_.load(std::memory_order_acquire) & kPassedCheck) != 0; }
  void markPassedCheck() const { bits_.fetch_or(kPassedCheck, std::memory_order_acq_rel); }

 private:
  // A memo is allocated with at least pointer alignment, so its lowest bit
  // is free for the mark.
  static constexpr std::uintptr_t kPassedCheck = 1;
  mutable std::atomic<std::uintptr_t> bits_{0};
};
}  // namespace internal

// Builds a value: `mk<UText>("x")`.
template <typename T, typename... Args>
Ref<const T> mk(Args&&... args) {
  const T* value = new T(std::forward<Args>(args)...);
  internal::ValueAccess::countFirst(value);
  return Ref<const T>::adopt(value);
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

// Comment lines kept with an entry or a block. Nearly every entry has none, so
// the lines are held out of line and an empty list costs one null pointer;
// otherwise it reads as the list of lines it holds.
class CommentLines {
 public:
  using value_type = std::string;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;

  CommentLines() = default;
  CommentLines(std::vector<std::string> lines)  // NOLINT(google-explicit-constructor): stands for the list
      : lines_(lines.empty() ? nullptr : std::make_unique<const std::vector<std::string>>(std::move(lines))) {}
  CommentLines(const CommentLines& other)
      : lines_(other.lines_ ? std::make_unique<const std::vector<std::string>>(*other.lines_) : nullptr) {}
  CommentLines(CommentLines&&) noexcept = default;
  CommentLines& operator=(const CommentLines& other) {
    if (this != &other) *this = CommentLines(other);
    return *this;
  }
  CommentLines& operator=(CommentLines&&) noexcept = default;
  ~CommentLines() = default;

  const std::vector<std::string>& lines() const { return lines_ ? *lines_ : none(); }
  operator const std::vector<std::string>&() const { return lines(); }  // NOLINT(google-explicit-constructor)
  bool empty() const { return !lines_; }
  std::size_t size() const { return lines_ ? lines_->size() : 0; }
  const_iterator begin() const { return lines().begin(); }
  const_iterator end() const { return lines().end(); }
  const std::string& operator[](std::size_t i) const { return lines()[i]; }

  friend bool operator==(const CommentLines& a, const CommentLines& b) { return a.lines() == b.lines(); }
  friend bool operator==(const CommentLines& a, const std::vector<std::string>& b) { return a.lines() == b; }

 private:
  // Read for every entry and block without lines: constant-initialised,
  // so reading it costs no call and no guard.
  static const std::vector<std::string>& none() { return kNone; }
  static const std::vector<std::string> kNone;
  std::unique_ptr<const std::vector<std::string>> lines_;
};

namespace internal {
// A key's text, shared by the keys copied from one another (and by the keys
// of one text that the parser reads): a large document repeats a few key
// texts millions of times, so a key is one pointer. Counted; never changed.
struct KeyText {
  explicit KeyText(std::string text) : text(std::move(text)) {}
  std::atomic<std::size_t> refs{1};
  const std::string text;
};
// The key text of an entry written after comment lines, with those lines: a
// text of its own (nearly every entry has no comment lines, so an entry
// holds its lines through its key rather than in a field of its own).
struct CommentedKeyText : KeyText {
  CommentedKeyText(std::string text, CommentLines lines) : KeyText(std::move(text)), lines(std::move(lines)) {}
  const CommentLines lines;
};
// A key's reference to its text: a `KeyText`, or a `CommentedKeyText` with
// the lowest bit set (both are allocated with at least pointer alignment).
inline constexpr std::uintptr_t kCommentedKey = 1;
inline KeyText* keyTextOf(std::uintptr_t bits) noexcept { return reinterpret_cast<KeyText*>(bits & ~kCommentedKey); }
inline void retain(KeyText* text) noexcept {
  if (text != nullptr) text->refs.fetch_add(1, std::memory_order_relaxed);
}
inline void release(KeyText* text) noexcept {
  if (text != nullptr && text->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete text;
}
inline void retainKey(std::uintptr_t bits) noexcept { retain(keyTextOf(bits)); }
inline void releaseKey(std::uintptr_t bits) noexcept {
  KeyText* text = keyTextOf(bits);
  if (text == nullptr || text->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if ((bits & kCommentedKey) != 0) {
    delete static_cast<CommentedKeyText*>(text);
  } else {
    delete text;
  }
}
const std::string& emptyKeyText() noexcept;
// The lines of an entry without any (constant-initialised, like `none()`).
inline const CommentLines kNoCommentLines;
}  // namespace internal

// A map key. Every key has a text form; two keys are the same exactly when
// their texts are equal. `UTextKey` is the only kind.
class UKey {
 public:
  const std::string& asText() const {
    const internal::KeyText* text = internal::keyTextOf(text_);
    return text != nullptr ? text->text : internal::emptyKeyText();
  }

  UKey(const UKey& other) noexcept : text_(other.text_) { internal::retainKey(text_); }
  UKey(UKey&& other) noexcept : text_(other.text_) { other.text_ = 0; }
  UKey& operator=(const UKey& other) noexcept {
    internal::retainKey(other.text_);
    internal::releaseKey(text_);
    text_ = other.text_;
    return *this;
  }
  UKey& operator=(UKey&& other) noexcept {
    if (this != &other) {
      internal::releaseKey(text_);
      text_ = other.text_;
      other.text_ = 0;
    }
    return *this;
  }
  ~UKey() { internal::releaseKey(text_); }

 protected:
  explicit UKey(std::string text) : text_(reinterpret_cast<std::uintptr_t>(new internal::KeyText(std::move(text)))) {}
  // Takes over one reference to `text`.
  explicit UKey(internal::KeyText* text) noexcept : text_(reinterpret_cast<std::uintptr_t>(text)) {}

 private:
  friend struct MapEntry;
  // The comment lines of the entry this key belongs to (see `MapEntry`); a
  // copy of the key carries them along, though only an entry reads them.
  const CommentLines& entryComments() const {
    return (text_ & internal::kCommentedKey) != 0
               ? static_cast<const internal::CommentedKeyText*>(internal::keyTextOf(text_))->lines
               : internal::kNoCommentLines;
  }
  void setEntryComments(CommentLines lines);

  // The text (null only once moved from, which reads as the empty text),
  // tagged when it carries an entry's comment lines.
  std::uintptr_t text_;
};

class UTextKey : public UKey {
 public:
  explicit UTextKey(std::string text) : UKey(std::move(text)) {}
  // Takes over one reference to `text` (for the parser's shared key texts).
  explicit UTextKey(internal::KeyText* text) noexcept : UKey(text) {}
  const std::string& text() const { return asText(); }
};

inline const std::vector<std::string> CommentLines::kNone;

// A read-only run of a container's children, in order: what `UMap::entries()`
// and `USeq::items()` hand out. It points into the container (whose children
// may live in a vector or beside the node in the parser's arena) and is valid
// as long as the container is. A caller that needs a list of its own converts
// it to a vector, which copies.
template <typename T>
class ListView {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = const T&;
  using const_reference = const T&;
  using pointer = const T*;
  using const_pointer = const T*;
  using iterator = const T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<const T*>;
  using const_reverse_iterator = reverse_iterator;

  constexpr ListView() noexcept = default;
  constexpr ListView(const T* data, std::size_t size) noexcept : data_(data), size_(size) {}
  ListView(const std::vector<T>& list) noexcept  // NOLINT(google-explicit-constructor): reads a vector alike
      : data_(list.data()), size_(list.size()) {}

  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  const T* cbegin() const noexcept { return begin(); }
  const T* cend() const noexcept { return end(); }
  reverse_iterator rbegin() const noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() const noexcept { return reverse_iterator(begin()); }
  const T* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  const T& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("ListView::at");
    return data_[i];
  }
  const T& front() const noexcept { return data_[0]; }
  const T& back() const noexcept { return data_[size_ - 1]; }

  // A copy as a vector of its own.
  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }  // NOLINT(google-explicit-constructor)

 private:
  const T* data_ = nullptr;
  std::size_t size_ = 0;
};

namespace internal {
// The children of a container read from text: constructed in place in the
// parser's arena, next to their node. The container that takes them destroys
// them and frees nothing (the arena goes with its last node).
template <typename T>
struct ArenaRun {
  T* data = nullptr;
  std::size_t size = 0;
};
}  // namespace internal

// One entry of a block. `comments()` are the comment lines written before the
// entry; an empty text stands for a line holding only the comment marker.
// The lines are held by the key (an entry with lines has a key text of its
// own), so an entry is two pointers.
struct MapEntry {
  MapEntry(std::string key, ValuePtr value, std::vector<std::string> comments = {})
      : key(UTextKey(std::move(key))), value(std::move(value)) {
    setComments(std::move(comments));
  }
  MapEntry(std::string key, ValuePtr value, CommentLines comments)
      : key(UTextKey(std::move(key))), value(std::move(value)) {
    setComments(std::move(comments));
  }
  MapEntry(UTextKey key, ValuePtr value, std::vector<std::string> comments = {})
      : key(std::move(key)), value(std::move(value)) {
    setComments(std::move(comments));
  }
  MapEntry(UTextKey key, ValuePtr value, CommentLines comments) : key(std::move(key)), value(std::move(value)) {
    setComments(std::move(comments));
  }

  const CommentLines& comments() const { return key.entryComments(); }
  void setComments(CommentLines lines) {
    // Most entries have no lines, and their keys carry none.
    if (lines.empty() && key.entryComments().empty()) return;
    key.setEntryComments(std::move(lines));
  }

  UTextKey key;
  ValuePtr value;
};

// A block of key-value pairs in stored order. `ordered` says whether the
// canonical formatter keeps that order (true) or chooses its own (false).
// A key index is built at construction, so lookups in large blocks are O(1).
//
// A block built from another one's keys that differs from it in a few
// entries only is held as an overlay: the other block (shared), and the
// positions where this one's entries differ with those entries. It shares
// the other block's key index, and lists its entries as one vector only when
// `entries()` is first asked for. Every member reads the same either way.
// The entries of a block read from text lie in the parser's arena beside the
// node rather than in a vector of their own; they read the same too.
class UMap final : public UValue {
 public:
  static constexpr ValueKind kKind = ValueKind::map;
  explicit UMap(std::vector<MapEntry> entries = {}, std::vector<std::string> trailingComments = {},
                bool ordered = true);
  // A block built from another one's keys (a merge or an edit that changes
  // values only): when `entries` hold the keys of `keysOf`'s entries at the
  // same positions, the key index is copied rather than built.
  UMap(std::vector<MapEntry> entries, const UMap& keysOf, std::vector<std::string> trailingComments, bool ordered);
  // The same, holding `keysOf`: when `entries` hold its keys at the same
  // positions and only a few entries differ from its entries (in value object
  // or comment lines), the block is an overlay of `keysOf`.
  UMap(std::vector<MapEntry> entries, Ref<const UMap> keysOf, std::vector<std::string> trailingComments,
       bool ordered);
  // `keysOf`'s entries with those at the given positions replaced (sorted
  // positions, each at most once, each entry with the key `keysOf` has
  // there; throws std::invalid_argument otherwise).
  UMap(Ref<const UMap> keysOf, std::vector<std::pair<std::size_t, MapEntry>> replaced,
       std::vector<std::string> trailingComments, bool ordered);
  // A block read from text: takes over the entries built in the parser's arena.
  UMap(internal::ArenaRun<MapEntry> entries, std::vector<std::string> trailingComments, bool ordered);
  ~UMap() override;

  ListView<MapEntry> entries() const {
    if (overlaid_) [[unlikely]]
      return overlayEntries();
    return own();
  }
  const std::vector<std::string>& trailingComments() const {
    if (!overlaid_ && !sided_) [[likely]]
      return internal::kNoCommentLines.lines();
    return heldTrailingComments();
  }
  bool ordered() const { return ordered_; }
  std::size_t size() const { return overlaid_ ? overlaySize() : ownSize(); }
  // The entry at position i (< size()), without listing an overlay's entries.
  const MapEntry& entryAt(std::size_t i) const;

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

  // The block this one is an overlay of (never an overlay itself), or null.
  const UMap* overlayOf() const;
  // An overlay's positions whose entries differ from those of `overlayOf()`,
  // ascending; empty for a block that is not an overlay.
  const std::vector<std::uint32_t>& overlayPositions() const;

 private:
  struct Overlay;
  struct Side;

  // The flags and the index mask first: they fit in the padding after the
  // base's kind, which keeps the node small.
  bool ordered_ : 1;
  bool hasDuplicateKeys_ : 1 = false;
  bool overlaid_ : 1 = false;  // `overlay_` rather than `index_` is held
  bool sided_ : 1 = false;     // `side_` rather than `index_` is held
  bool inArena_ : 1 = false;   // the entries lie in the parser's arena
  // The key index, only for blocks past a few entries: `indexMask() + 1` slots
  // (a power of two, at most half full) of open addressing, each the position
  // + 1 of the first entry of a key or 0 when empty, then a hash tag per slot.
  std::uint8_t indexBits_ = 0;  // log2 of the slots, 0 without an index
  std::size_t indexMask() const { return (std::size_t{1} << indexBits_) - 1; }
  // The entries (none for an overlay): a run in the parser's arena for a
  // block read from text, else an array of the block's own.
  internal::ArenaRun<MapEntry> run_;
  // Owned, one pointer so that the node stays small: the key index of a
  // plain block (or null); for a block with trailing comment lines (rare)
  // those lines and the index; for an overlay what it holds, its trailing
  // lines included.
  union {
    std::uint32_t* index_ = nullptr;
    Side* side_;
    Overlay* overlay_;
  };
  internal::EncodingMemoSlot encodingMemo_;

  // Takes over `entries` as the block's own array.
  void adopt(std::vector<MapEntry> entries);
  // Keeps the trailing lines (after the entries and the index are in place);
  // frees what the block holds should that fail (its entries only when
  // `ownEntries`).
  void attachTrailing(std::vector<std::string> trailingComments, bool ownEntries);
  // Frees the entries (when `ownEntries` and not an overlay) and the index
  // or side record: a constructor that fails.
  void freeHeld(bool ownEntries) noexcept;
  const std::vector<std::string>& heldTrailingComments() const;
  std::uint32_t* indexArray() const { return overlaid_ ? nullptr : sided_ ? sideIndex() : index_; }
  std::uint32_t* sideIndex() const;
  void setIndexArray(std::uint32_t* index);
  // `keysDiffer`: the caller knows no two entries share a key (a small block
  // is then not scanned for a repeated one).
  void buildIndex(bool keysDiffer = false);
  // `buildIndex` for a block holding its own entries, which it frees should
  // that fail.
  void buildIndexOrUndo();
  // Shares `keys`'s key index (same keys at the same positions); frees the held entries should that fail.
  void copyIndexOf(const UMap& keys);
  // Becomes `under`'s entries with `positions` replaced by `changed`: an
  // overlay when few differ, else a plain block.
  void build(Ref<const UMap> under, std::vector<std::uint32_t> positions, std::vector<MapEntry> changed);
  const std::vector<MapEntry>& overlayEntries() const;
  std::size_t overlaySize() const;
  // The entries this block holds itself (none for an overlay).
  ListView<MapEntry> own() const { return ListView<MapEntry>(run_.data, run_.size); }
  std::size_t ownSize() const { return run_.size; }
};

// A sequence. `columns` holds the column keys of a table read from text;
// the i-th list of `comments` holds the comment lines before item i (the list
// may be shorter than the items).
class USeq final : public UValue {
 public:
  static constexpr ValueKind kKind = ValueKind::seq;
  explicit USeq(std::vector<ValuePtr> items = {}, std::optional<std::vector<std::string>> columns = std::nullopt,
                std::vector<std::vector<std::string>> comments = {});
  // A sequence read from text: takes over the items built in the parser's arena.
  USeq(internal::ArenaRun<ValuePtr> items, std::optional<std::vector<std::string>> columns,
       std::vector<std::vector<std::string>> comments);
  ~USeq() override;

  ListView<ValuePtr> items() const { return ListView<ValuePtr>(run_.data, run_.size); }
  const std::optional<std::vector<std::string>>& columns() const;
  const std::vector<std::vector<std::string>>& comments() const;
  std::size_t size() const { return run_.size; }
  // The comment lines before item i (empty beyond the end of `comments`).
  const std::vector<std::string>& commentsAt(std::size_t i) const;
  bool hasComments() const;
  // For the encoder only.
  const internal::EncodingMemoSlot& encodingMemo() const { return encodingMemo_; }

 private:
  // The columns and comments, held out of line: most sequences have neither.
  struct Extras {
    std::optional<std::vector<std::string>> columns;
    std::vector<std::vector<std::string>> comments;
  };
  bool inArena_ = false;  // the items lie in the parser's arena
  // The items: a run in the parser's arena for a sequence read from text,
  // else an array of the sequence's own.
  internal::ArenaRun<ValuePtr> run_;
  std::unique_ptr<const Extras> extras_;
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

template <typename T>
struct std::hash<pelvox::Ref<T>> {
  std::size_t operator()(const pelvox::Ref<T>& value) const noexcept { return std::hash<T*>()(value.get()); }
};
