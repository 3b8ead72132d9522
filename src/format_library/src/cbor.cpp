// The canonical CBOR encoder. A first walk measures the encoding so that the
// output buffer is allocated once at its size; the second walk writes it. The
// only other working memory is one stack of map keys shared by all the maps
// being written, each sorting its own slice in place, so a large document is
// encoded with a handful of allocations besides the memos below.
//
// A container whose encoding is of middling size keeps it (its memo), so that
// encoding a tree again, or an edited tree that shares most of its subtrees,
// copies the unchanged subtrees' bytes instead of walking them.
#include "pelvox/cbor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/utf8.h"
#include "cbor_impl.h"
#include "sha256_impl.h"

namespace pelvox {

namespace internal {

// The encoding of a large container as a list of pieces: the kept bytes of
// its descendants where they lie, and the bytes between them in a buffer of
// its own. It spans `height` levels, like kept bytes, and `covered` of its
// `size` bytes lie in its descendants' kept bytes. The views, then the
// buffer, follow the record in the same allocation.
struct PieceLayout {
  std::int64_t height;
  std::size_t size;
  std::size_t covered;
  std::size_t count;

  const std::string_view* pieces() const { return reinterpret_cast<const std::string_view*>(this + 1); }
  static void drop(const PieceLayout* layout) {
    if (layout != nullptr) ::operator delete(const_cast<PieceLayout*>(layout));
  }
};
static_assert(std::is_trivially_destructible_v<PieceLayout>);
static_assert(std::is_trivially_copyable_v<std::string_view>);
static_assert(sizeof(PieceLayout) % alignof(std::string_view) == 0);

// What the encoder keeps for a container, in one of two forms.
//
// Bytes: the container's encoding as written at a level outside any CBOR tag,
// where it does not depend on the level, and the number of levels the
// container spans (1 for the container alone), so that placing the bytes at
// another level still meets the depth limit exactly where walking the tree
// would. The bytes follow the record in the same allocation.
//
// Large: for a container of many entries or items that keeps no bytes. For a
// block, the positions of its entries in length-first key order (`size` of
// them, 32 bits each, after the record); it depends only on the keys, and its
// presence also says that the keys are distinct and need no repair, so
// writing the block again needs no sort. A sequence keeps no order (`size`
// 0). Once the container has been written in pieces outside tags, `layout`
// holds those pieces, so that writing it again visits none of its children.
struct EncodingMemo {
  std::int64_t height;
  std::size_t size;
  bool large;
  mutable std::atomic<const PieceLayout*> layout{nullptr};

  bool hasBytes() const { return !large; }
  std::string_view bytes() const { return {reinterpret_cast<const char*>(this + 1), size}; }
  const std::uint32_t* order() const { return reinterpret_cast<const std::uint32_t*>(this + 1); }
  const PieceLayout* pieces() const { return large ? layout.load(std::memory_order_acquire) : nullptr; }

  static const EncodingMemo* make(std::string_view bytes, std::int64_t height) {
    void* place = ::operator new(sizeof(EncodingMemo) + bytes.size());
    auto* memo = new (place) EncodingMemo{height, bytes.size(), false};
    if (!bytes.empty()) std::memcpy(reinterpret_cast<char*>(memo + 1), bytes.data(), bytes.size());
    return memo;
  }
  // A memo of `size` bytes that `fill` writes.
  template <typename Fill>
  static const EncodingMemo* make(std::size_t size, std::int64_t height, Fill&& fill) {
    void* place = ::operator new(sizeof(EncodingMemo) + size);
    auto* memo = new (place) EncodingMemo{height, size, false};
    fill(reinterpret_cast<char*>(memo + 1));
    return memo;
  }
  // A large memo; `count` entry positions in key order for a block, none for
  // a sequence.
  static const EncodingMemo* makeLarge(const std::uint32_t* order, std::size_t count) {
    void* place = ::operator new(sizeof(EncodingMemo) + count * sizeof(std::uint32_t));
    auto* memo = new (place) EncodingMemo{0, count, true};
    if (count > 0) std::memcpy(reinterpret_cast<char*>(memo + 1), order, count * sizeof(std::uint32_t));
    return memo;
  }
  // Keeps `layout` unless one is kept already; returns the one kept.
  const PieceLayout* offerLayout(const PieceLayout* offered) const {
    const PieceLayout* expected = nullptr;
    if (layout.compare_exchange_strong(expected, offered, std::memory_order_acq_rel, std::memory_order_acquire)) {
      return offered;
    }
    PieceLayout::drop(offered);
    return expected;
  }
  static void drop(const EncodingMemo* memo) {
    if (memo == nullptr) return;
    if (memo->large) PieceLayout::drop(memo->layout.load(std::memory_order_acquire));
    ::operator delete(const_cast<EncodingMemo*>(memo));
  }
};
static_assert(std::is_trivially_destructible_v<EncodingMemo>);
static_assert(sizeof(EncodingMemo) % alignof(std::uint32_t) == 0);
static_assert(std::atomic<const PieceLayout*>::is_always_lock_free);

EncodingMemoSlot::~EncodingMemoSlot() { EncodingMemo::drop(get()); }

const EncodingMemo* EncodingMemoSlot::offer(const EncodingMemo* memo) const {
  const auto bits = reinterpret_cast<std::uintptr_t>(memo);
  std::uintptr_t expected = bits_.load(std::memory_order_acquire);
  while ((expected & ~kPassedCheck) == 0) {
    // Keep the check mark, which another thread may set meanwhile.
    if (bits_.compare_exchange_weak(expected, bits | (expected & kPassedCheck), std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
      return memo;
    }
  }
  // Another thread wrote the same subtree first; its bytes are the same.
  EncodingMemo::drop(memo);
  return reinterpret_cast<const EncodingMemo*>(expected & ~kPassedCheck);
}

}  // namespace internal

namespace {

// The largest CBOR argument.
constexpr std::uint64_t kMaxUint64 = std::numeric_limits<std::uint64_t>::max();

// The content of a tagged value is encoded at this level, far below the root's
// 1, so the typed array under a tag never counts towards the tree's limit.
// Levels inside tags count on from here, and a second limit applies to them:
// content may lie at most kMaxDepth levels below the outermost tag.
constexpr std::int64_t kTagContentLevel = -(std::int64_t{1} << 30);

// Tags of the library's own kinds.
constexpr std::uint64_t kTagSymbol = 70100;
constexpr std::uint64_t kTagAnnotated = 70101;
constexpr std::uint64_t kTagIdentifier = 70102;
constexpr std::uint64_t kTagReference = 70103;
constexpr std::uint64_t kTagHash = 70104;
constexpr std::uint64_t kTagExtension = 70105;
constexpr std::uint64_t kTagTimestamp = 70106;

// The sizes of encoding a container keeps. Below the lower bound writing the
// bytes again costs about as much as copying them; above the upper bound the
// container is large enough that its children's memos do the work, and a copy
// of it would add its whole size to the memory of every version of an edited
// tree. A container keeps a memo only when at least half its bytes lie outside
// the memos of its descendants: every memo then owns at least half of its
// bytes alone, so all memos together hold at most twice the encoding, however
// deep the tree nests.
constexpr std::size_t kMemoMinBytes = 64;
constexpr std::size_t kMemoMaxBytes = std::size_t{1} << 20;
// A block of at least this many entries that keeps no bytes keeps its key
// order instead, so that writing it again (after an edit of one of its values,
// say) needs no sort.
constexpr std::size_t kOrderMemoMinEntries = 64;

// Keeps the helpers that need sizeable locals (big integers, repaired texts)
// out of the recursive walk, so each level of nesting costs a small frame.
#if defined(_MSC_VER)
#define PELVOX_NOINLINE __declspec(noinline)
#else
#define PELVOX_NOINLINE __attribute__((noinline))
#endif

// A hint to fetch the next value of a container while the current one is
// written: a large tree is spread over memory, and walking it waits on loads.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

[[noreturn]] void fail(const char* message) { throw PelvoxException(message, 1, 1); }

bool isAscii(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t any = 0;
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    any |= word;
    p += 8;
    n -= 8;
  }
  while (n > 0) {
    any |= static_cast<unsigned char>(*p);
    ++p;
    --n;
  }
  return (any & 0x8080808080808080ULL) == 0;
}

// The text's UTF-8 with every malformed part replaced by U+FFFD: an encoded
// surrogate (ED A0..BF xx, the trace of an unpaired UTF-16 surrogate) becomes
// one U+FFFD, any other malformed byte one U+FFFD each.
std::string repairedUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t pos = 0;
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  while (pos < s.size()) {
    if (byteAt(pos) == 0xED && pos + 2 < s.size() && byteAt(pos + 1) >= 0xA0 && byteAt(pos + 1) <= 0xBF &&
        byteAt(pos + 2) >= 0x80 && byteAt(pos + 2) <= 0xBF) {
      base::appendUtf8(out, base::kReplacementCharacter);
      pos += 3;
      continue;
    }
    base::appendUtf8(out, base::decodeUtf8(s, pos));
  }
  return out;
}

// Big-endian magnitude of a non-negative integer, without leading zero bytes.
Bytes magnitudeBytes(const Integer& n) {
  Bytes out;
  boost::multiprecision::export_bits(n, std::back_inserter(out), 8);
  if (out.size() == 1 && out[0] == 0) out.clear();
  return out;
}

bool sameFloat(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Binary32 to binary16, round to nearest, ties to even. Only finite inputs
// reach it (NaN and the infinities are written before).
std::uint16_t float32ToHalf(float x) {
  const auto f = std::bit_cast<std::uint32_t>(x);
  const auto sign = static_cast<std::uint16_t>((f >> 16) & 0x8000U);
  const std::uint32_t exponent = (f >> 23) & 0xFFU;
  std::uint32_t fraction = f & 0x7FFFFFU;
  if (exponent == 0xFF) return static_cast<std::uint16_t>(sign | 0x7C00U | (fraction != 0 ? 0x200U : 0U));
  const int e = static_cast<int>(exponent) - 127 + 15;
  if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00U);
  if (e <= 0) {
    // Subnormal result (or zero): the significand in units of 2^-24.
    if (e < -10) return sign;
    fraction |= 0x800000U;
    const int shift = 14 - e;
    std::uint32_t half = fraction >> shift;
    const std::uint32_t rest = fraction & ((1U << shift) - 1U);
    const std::uint32_t halfway = 1U << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1U) != 0)) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (fraction >> 13);
  const std::uint32_t rest = fraction & 0x1FFFU;
  // A carry out of the fraction raises the exponent; out of exponent 30 it
  // gives exactly the pattern of infinity.
  if (rest > 0x1000U || (rest == 0x1000U && (half & 1U) != 0)) ++half;
  return static_cast<std::uint16_t>(sign | half);
}

double halfToDouble(std::uint16_t h) {
  const bool negative = (h & 0x8000U) != 0;
  const int exponent = (h >> 10) & 0x1F;
  const int fraction = h & 0x3FF;
  double magnitude;
  if (exponent == 0) {
    magnitude = std::ldexp(static_cast<double>(fraction), -24);
  } else if (exponent == 31) {
    magnitude = fraction == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
  } else {
    magnitude = std::ldexp(static_cast<double>(1024 + fraction), exponent - 25);
  }
  return negative ? -magnitude : magnitude;
}

// The shortest exact width of a float: 2, 4 or 8 bytes, with the binary16 or
// binary32 pattern when it is the shorter one. NaN and the infinities take 2.
struct FloatForm {
  int width;
  std::uint16_t half;
  std::uint32_t single;
};

FloatForm floatForm(double x) {
  if (std::isnan(x)) return {2, 0x7E00, 0};  // every NaN, whatever its sign and payload
  if (std::isinf(x)) return {2, static_cast<std::uint16_t>(x > 0 ? 0x7C00 : 0xFC00), 0};
  // A magnitude beyond binary32's range is never exact in it (and converting
  // it would not be defined).
  if (std::fabs(x) <= static_cast<double>(std::numeric_limits<float>::max())) {
    const auto single = static_cast<float>(x);
    if (sameFloat(static_cast<double>(single), x)) {
      const std::uint16_t half = float32ToHalf(single);
      if (sameFloat(halfToDouble(half), x)) return {2, half, 0};
      return {4, 0, std::bit_cast<std::uint32_t>(single)};
    }
  }
  return {8, 0, 0};
}

// The output buffer: one string, written through a count, whose capacity
// doubles when a write does not fit. The result is the written part of the
// same string, so nothing is copied at the end.
class Sink {
 public:
  explicit Sink(std::size_t capacity) { buffer_.resize(std::max<std::size_t>(capacity, 16)); }

  void add(std::uint8_t byte) {
    if (count_ == buffer_.size()) room(1);
    buffer_[count_++] = static_cast<char>(byte);
  }
  void addAll(std::string_view bytes) {
    room(bytes.size());
    if (!bytes.empty()) std::memcpy(buffer_.data() + count_, bytes.data(), bytes.size());
    count_ += bytes.size();
  }
  // A text whose code units are all below 128, one byte each.
  void addAscii(std::string_view text) { addAll(text); }

  // Space for k more bytes; the caller then writes through `cursor` and
  // reports the count with `advance`.
  void room(std::size_t k) {
    if (buffer_.size() - count_ >= k) return;
    if (k > buffer_.max_size() - count_) throw std::length_error("encoding too large");
    std::size_t capacity = buffer_.size();
    while (capacity - count_ < k) capacity = capacity > buffer_.max_size() / 2 ? buffer_.max_size() : capacity * 2;
    buffer_.resize(capacity);
  }
  char* cursor() { return buffer_.data() + count_; }
  void advance(std::size_t n) { count_ += n; }
  std::size_t size() const { return count_; }
  // Forgets the bytes written from `n` on.
  void truncate(std::size_t n) { count_ = n; }
  const char* data() const { return buffer_.data(); }
  // The bytes written since `start`.
  std::string_view since(std::size_t start) const { return {buffer_.data() + start, count_ - start}; }

  Bytes bytes() && {
    buffer_.resize(count_);
    return std::move(buffer_);
  }

 private:
  std::string buffer_;
  std::size_t count_ = 0;
};

// The size of a head with argument n.
std::size_t headSize(std::uint64_t n) {
  if (n <= 23) return 1;
  if (n <= 0xFF) return 2;
  if (n <= 0xFFFF) return 3;
  if (n <= 0xFFFFFFFFULL) return 5;
  return 9;
}

// How many bytes the encoding of a tree takes, computed without writing it,
// so that the output is allocated once at its final size: growing a large
// buffer step by step costs a fresh allocation, a copy and fresh pages per
// step, which is more than the walk. Only a capacity hint: a tree that the
// encoder refuses, or one too deep to measure, gives some number and the
// buffer grows as needed.
class SizeMeter {
 public:
  std::size_t measure(const UValue* v, std::int64_t level);

 private:
  // The UTF-8 bytes as held; a malformed text, whose repair makes it longer,
  // only makes the hint short.
  static std::size_t textSize(std::string_view s) { return headSize(s.size()) + s.size(); }
  PELVOX_NOINLINE static std::size_t integerSize(const Integer& n);
  static std::size_t floatSize(double x);
  PELVOX_NOINLINE static std::size_t scalarSize(const UValue* v);
};

// A map key waiting to be sorted: its UTF-8 bytes (the encoded key is the text
// head followed by them) and the entry it belongs to.
struct PendingKey {
  const char* data;
  std::size_t size;
  std::size_t entry;
};

// Length-first order of encoded text keys: a longer text has a head at least
// as long, so comparing the byte counts and then the bytes gives the order of
// the whole encodings.
bool lengthFirst(const PendingKey& a, const PendingKey& b) {
  if (a.size != b.size) return a.size < b.size;
  return a.size != 0 && std::memcmp(a.data, b.data, a.size) < 0;
}

bool sameKey(const PendingKey& a, const PendingKey& b) {
  return a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0);
}

// Appends the keys of a block as the encoder writes them: a key that is not
// UTF-8 as its repaired text, kept in `repairedTexts` (whose texts stay put as
// it grows). True when some key needed repair.
bool appendPendingKeys(const UMap& m, std::vector<PendingKey>& keys, std::deque<std::string>& repairedTexts) {
  const auto& entries = m.entries();
  bool repaired = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& key = entries[i].key.asText();
    if (isAscii(key) || base::isValidUtf8(key)) {
      keys.push_back({key.data(), key.size(), i});
    } else {
      const std::string& text = repairedTexts.emplace_back(repairedUtf8(key));
      keys.push_back({text.data(), text.size(), i});
      repaired = true;
    }
  }
  return repaired;
}

// A run of the output: bytes of the sink from `at` (when `memo` is null), or
// the bytes of a kept encoding.
struct RawPiece {
  const char* memo;
  std::size_t at;
  std::size_t size;
};

class Encoder {
 public:
  // Writes one contiguous encoding.
  explicit Encoder(std::size_t capacity) : sink_(capacity) {}
  // Writes pieces: kept encodings are referred to, not copied, and the sink
  // holds only the bytes written afresh.
  struct Pieces {};
  explicit Encoder(Pieces) : sink_(256), pieces_(true) {}

  // Writes the value at `level` and returns how many levels it spans.
  std::int64_t value(const UValue* v, std::int64_t level);
  Bytes bytes() && { return std::move(sink_).bytes(); }
  // Piece mode: the runs written, in order, and the sink's bytes they refer to.
  std::vector<RawPiece> takePieces() {
    flushRun();
    return std::move(raw_);
  }
  // How many bytes the whole encoding has so far.
  std::size_t position() const { return sink_.size() + memoBytes_; }

 private:
  PELVOX_NOINLINE void scalar(const UValue* v);
  PELVOX_NOINLINE void annotations(const UAnnotated& annotated);
  void major(unsigned majorType, std::uint64_t n);
  PELVOX_NOINLINE void majorBig(unsigned majorType, const Integer& n);
  void unsignedBytes(std::uint64_t n, int width);
  void word(std::uint32_t n);
  PELVOX_NOINLINE void integer(const Integer& n);
  PELVOX_NOINLINE void floating(double x);
  PELVOX_NOINLINE void text(std::string_view s);
  void byteString(std::string_view b);
  std::int64_t map(const UMap& m, std::int64_t level, const internal::EncodingMemo** order = nullptr);
  std::int64_t seq(const USeq& s, std::int64_t level);
  // Writes a container outside tags through its memo, filling the memo when
  // the container has none yet.
  template <typename Container>
  std::int64_t memoised(const Container& c, std::int64_t level);
  PELVOX_NOINLINE std::int64_t copyMemo(const internal::EncodingMemo& memo, std::int64_t level);
  PELVOX_NOINLINE std::int64_t copyLayout(const internal::PieceLayout& layout, std::int64_t level);
  // Where a container's bytes begin.
  struct Mark {
    std::size_t sinkAt;
    std::size_t pieces;
    std::size_t runStart;
    std::size_t memoBytes;
  };
  Mark mark() const { return {sink_.size(), raw_.size(), runStart_, memoBytes_}; }
  PELVOX_NOINLINE void keep(const internal::EncodingMemoSlot& slot, const Mark& start, std::size_t covered,
                            std::int64_t height);
  // Piece mode: keeps the pieces written since `start` as the large memo's
  // layout, and refers to the layout's pieces from then on.
  PELVOX_NOINLINE void keepLayout(const internal::EncodingMemo& memo, const Mark& start, std::size_t covered,
                                  std::int64_t height);
  // Piece mode: ends the current run of fresh bytes.
  void flushRun() {
    if (sink_.size() > runStart_) raw_.push_back({nullptr, runStart_, sink_.size() - runStart_});
    runStart_ = sink_.size();
  }
  // Pushes the map's keys onto `keys_` in length-first order and returns
  // where they start; fails on a repeated key. When `order` is given and the
  // map is large and its keys need no repair, it receives the key order as a
  // memo the caller owns.
  PELVOX_NOINLINE std::size_t sortedKeys(const UMap& m, const internal::EncodingMemo** order);
  // Writes the map with its entries in the kept key order.
  std::int64_t mapInOrder(const UMap& m, const internal::EncodingMemo& order, std::int64_t level);

  Sink sink_;
  // Piece mode: the runs closed so far, where the open run of fresh bytes
  // starts in the sink, and how many bytes the kept encodings in `raw_` hold.
  bool pieces_ = false;
  std::vector<RawPiece> raw_;
  std::size_t runStart_ = 0;
  std::size_t memoBytes_ = 0;
  // Keys of the maps being written, innermost map last; each map sorts its own
  // slice and drops it when done.
  std::vector<PendingKey> keys_;
  // Repaired key texts of those maps (a deque keeps the texts in place as it
  // grows, so the pointers in `keys_` stay valid).
  std::deque<std::string> repairedKeys_;
  // How many CBOR tag numbers (`UTagged`) have been written: a container with
  // one inside spans levels counted from the tag, so it keeps no memo.
  std::size_t tags_ = 0;
  // How many of the bytes written so far lie inside memos (copied from one or
  // kept in one).
  std::size_t covered_ = 0;
};

void Encoder::unsignedBytes(std::uint64_t n, int width) {
  char* out = sink_.cursor();
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>(n & 0xFFU);
    n >>= 8;
  }
  sink_.advance(static_cast<std::size_t>(width));
}

void Encoder::word(std::uint32_t n) { unsignedBytes(n, 4); }

void Encoder::major(unsigned majorType, std::uint64_t n) {
  sink_.room(9);
  const auto initial = static_cast<std::uint8_t>(majorType << 5);
  char* out = sink_.cursor();
  if (n <= 23) {
    out[0] = static_cast<char>(initial | n);
    sink_.advance(1);
  } else if (n <= 0xFF) {
    out[0] = static_cast<char>(initial | 24U);
    out[1] = static_cast<char>(n);
    sink_.advance(2);
  } else if (n <= 0xFFFF) {
    out[0] = static_cast<char>(initial | 25U);
    sink_.advance(1);
    unsignedBytes(n, 2);
  } else if (n <= 0xFFFFFFFFULL) {
    out[0] = static_cast<char>(initial | 26U);
    sink_.advance(1);
    word(static_cast<std::uint32_t>(n));
  } else {
    out[0] = static_cast<char>(initial | 27U);
    sink_.advance(1);
    word(static_cast<std::uint32_t>(n >> 32));
    word(static_cast<std::uint32_t>(n));
  }
}

void Encoder::majorBig(unsigned majorType, const Integer& n) {
  // A negative tag number has no CBOR form at all; it is refused rather than
  // written as some other head.
  if (n.sign() < 0) fail("CBOR tag number is negative");
  if (n > kMaxUint64) fail("CBOR argument exceeds 64 bits");
  major(majorType, static_cast<std::uint64_t>(n));
}

void Encoder::integer(const Integer& n) {
  // Most integers fit one 64-bit limb: read it straight from the backend.
  const auto& backend = n.backend();
  if constexpr (sizeof(*backend.limbs()) == 8) {
    if (backend.size() == 1) {
      const std::uint64_t magnitude = backend.limbs()[0];
      if (!backend.sign() || magnitude == 0) {
        major(0, magnitude);
      } else {
        major(1, magnitude - 1);
      }
      return;
    }
  }
  if (n.sign() >= 0) {
    if (n <= kMaxUint64) {
      major(0, static_cast<std::uint64_t>(n));
    } else {
      sink_.add(0xC2);
      byteString(magnitudeBytes(n));
    }
    return;
  }
  const Integer argument = -1 - n;
  if (argument <= kMaxUint64) {
    major(1, static_cast<std::uint64_t>(argument));
  } else {
    sink_.add(0xC3);
    byteString(magnitudeBytes(argument));
  }
}

void Encoder::floating(double x) {
  const FloatForm form = floatForm(x);
  sink_.room(9);
  if (form.width == 2) {
    sink_.add(0xF9);
    unsignedBytes(form.half, 2);
  } else if (form.width == 4) {
    sink_.add(0xFA);
    word(form.single);
  } else {
    sink_.add(0xFB);
    const auto bits = std::bit_cast<std::uint64_t>(x);
    word(static_cast<std::uint32_t>(bits >> 32));
    word(static_cast<std::uint32_t>(bits));
  }
}

void Encoder::text(std::string_view s) {
  if (isAscii(s)) {
    major(3, s.size());
    sink_.addAscii(s);
  } else if (base::isValidUtf8(s)) {
    major(3, s.size());
    sink_.addAll(s);
  } else {
    const std::string repaired = repairedUtf8(s);
    major(3, repaired.size());
    sink_.addAll(repaired);
  }
}

void Encoder::byteString(std::string_view b) {
  major(2, b.size());
  sink_.addAll(b);
}

std::size_t Encoder::sortedKeys(const UMap& m, const internal::EncodingMemo** order) {
  const auto& entries = m.entries();
  const std::size_t first = keys_.size();
  const bool repaired = appendPendingKeys(m, keys_, repairedKeys_);
  const auto begin = keys_.begin() + static_cast<std::ptrdiff_t>(first);
  if (entries.empty()) return first;  // (begin + 1 would step past an empty, possibly unallocated list)
  if (entries.size() <= 12) {
    // Insertion sort: most maps are small records.
    for (auto it = begin + 1; it < keys_.end(); ++it) {
      const PendingKey key = *it;
      auto hole = it;
      while (hole != begin && lengthFirst(key, *(hole - 1))) {
        *hole = *(hole - 1);
        --hole;
      }
      *hole = key;
    }
  } else {
    std::sort(begin, keys_.end(), lengthFirst);
  }
  if (std::adjacent_find(begin, keys_.end(), sameKey) != keys_.end()) fail("map contains duplicate keys");
  if (order != nullptr && !repaired && entries.size() >= kOrderMemoMinEntries &&
      entries.size() <= std::numeric_limits<std::uint32_t>::max()) {
    std::vector<std::uint32_t> positions(entries.size());
    for (std::size_t j = 0; j < entries.size(); ++j) positions[j] = static_cast<std::uint32_t>(keys_[first + j].entry);
    *order = internal::EncodingMemo::makeLarge(positions.data(), positions.size());
  }
  return first;
}

std::int64_t Encoder::mapInOrder(const UMap& m, const internal::EncodingMemo& order, std::int64_t level) {
  const auto& entries = m.entries();
  const std::size_t n = entries.size();
  const std::uint32_t* positions = order.order();
  major(5, n);
  std::int64_t below = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const MapEntry& entry = entries[positions[j]];
    if (j + 1 < n) prefetch(entries[positions[j + 1]].value.get());
    const std::string& key = entry.key.asText();
    major(3, key.size());
    sink_.addAll(key);
    below = std::max(below, value(entry.value.get(), level + 1));
  }
  return below + 1;
}

std::int64_t Encoder::map(const UMap& m, std::int64_t level, const internal::EncodingMemo** order) {
  if (const internal::EncodingMemo* memo = m.encodingMemo().get(); memo != nullptr && memo->large) {
    return mapInOrder(m, *memo, level);
  }
  const auto& entries = m.entries();
  const std::size_t n = entries.size();
  const std::size_t firstRepaired = repairedKeys_.size();
  const std::size_t first = sortedKeys(m, order);
  major(5, n);
  std::int64_t below = 0;
  for (std::size_t j = 0; j < n; ++j) {
    // Copied out: writing the value may grow `keys_`.
    const PendingKey key = keys_[first + j];
    major(3, key.size);
    sink_.addAll(std::string_view(key.data, key.size));
    if (j + 1 < n) prefetch(entries[keys_[first + j + 1].entry].value.get());
    below = std::max(below, value(entries[key.entry].value.get(), level + 1));
  }
  keys_.resize(first);
  while (repairedKeys_.size() > firstRepaired) repairedKeys_.pop_back();
  return below + 1;
}

std::int64_t Encoder::seq(const USeq& s, std::int64_t level) {
  const auto& items = s.items();
  major(4, items.size());
  std::int64_t below = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i + 1 < items.size()) prefetch(items[i + 1].get());
    below = std::max(below, value(items[i].get(), level + 1));
  }
  return below + 1;
}

std::int64_t Encoder::copyMemo(const internal::EncodingMemo& memo, std::int64_t level) {
  // The deepest value of the subtree lies at level + height - 1; walking it
  // would have failed there, and nothing else in it can fail.
  if (level + memo.height - 1 > kMaxDepth) fail("value nested deeper than 1024");
  if (pieces_) {
    if (memo.size > 0) {
      flushRun();
      raw_.push_back({memo.bytes().data(), 0, memo.size});
      memoBytes_ += memo.size;
    }
  } else {
    sink_.addAll(memo.bytes());
  }
  covered_ += memo.size;
  return memo.height;
}

void Encoder::keep(const internal::EncodingMemoSlot& slot, const Mark& start, std::size_t covered,
                   std::int64_t height) {
  const std::size_t size = position() - (start.sinkAt + start.memoBytes);
  if (size < kMemoMinBytes || size > kMemoMaxBytes) return;
  const std::size_t inDescendants = covered_ - covered;
  if (size - inDescendants < size - size / 2) return;
  if (!pieces_) {
    slot.offer(internal::EncodingMemo::make(sink_.since(start.sinkAt), height));
    covered_ = covered + size;
    return;
  }
  // The container's bytes are the sink's from `start.sinkAt` on, with the
  // kept encodings of its descendants in between.
  const internal::EncodingMemo* memo = internal::EncodingMemo::make(size, height, [&](char* out) {
    const char* fresh = sink_.data();
    std::size_t from = start.sinkAt;
    for (std::size_t i = start.pieces; i < raw_.size(); ++i) {
      const RawPiece& piece = raw_[i];
      if (piece.memo != nullptr) {
        std::memcpy(out, piece.memo, piece.size);
        out += piece.size;
      } else if (piece.at + piece.size > from) {
        const std::size_t begin = std::max(piece.at, from);
        std::memcpy(out, fresh + begin, piece.at + piece.size - begin);
        out += piece.at + piece.size - begin;
      }
    }
    from = std::max(from, runStart_);
    if (sink_.size() > from) std::memcpy(out, fresh + from, sink_.size() - from);
  });
  const internal::EncodingMemo* kept = slot.offer(memo);
  // Another thread may have kept the block's key order first; the pieces
  // then stay as they are.
  if (!kept->hasBytes()) return;
  // Refer to the kept bytes in place of the pieces they were made of.
  raw_.resize(start.pieces);
  sink_.truncate(start.sinkAt);
  runStart_ = start.runStart;
  memoBytes_ = start.memoBytes;
  flushRun();
  raw_.push_back({kept->bytes().data(), 0, kept->size});
  memoBytes_ += kept->size;
  covered_ = covered + size;
}

std::int64_t Encoder::copyLayout(const internal::PieceLayout& layout, std::int64_t level) {
  if (level + layout.height - 1 > kMaxDepth) fail("value nested deeper than 1024");
  const std::string_view* pieces = layout.pieces();
  if (pieces_) {
    flushRun();
    raw_.reserve(raw_.size() + layout.count);
    for (std::size_t i = 0; i < layout.count; ++i) raw_.push_back({pieces[i].data(), 0, pieces[i].size()});
    memoBytes_ += layout.size;
  } else {
    sink_.room(layout.size);
    for (std::size_t i = 0; i < layout.count; ++i) sink_.addAll(pieces[i]);
  }
  covered_ += layout.covered;
  return layout.height;
}

void Encoder::keepLayout(const internal::EncodingMemo& memo, const Mark& start, std::size_t covered,
                         std::int64_t height) {
  // The pieces since `start`: fresh runs clipped to the container's bytes.
  std::size_t count = 0;
  std::size_t fresh = 0;
  const auto visit = [&](auto&& piece) {
    for (std::size_t i = start.pieces; i < raw_.size(); ++i) {
      const RawPiece& p = raw_[i];
      if (p.memo != nullptr) {
        piece(p.memo, p.size, false);
      } else if (p.at + p.size > start.sinkAt) {
        const std::size_t begin = std::max(p.at, start.sinkAt);
        piece(sink_.data() + begin, p.at + p.size - begin, true);
      }
    }
    const std::size_t from = std::max(start.sinkAt, runStart_);
    if (sink_.size() > from) piece(sink_.data() + from, sink_.size() - from, true);
  };
  visit([&](const char*, std::size_t size, bool isFresh) {
    ++count;
    if (isFresh) fresh += size;
  });
  void* place = ::operator new(sizeof(internal::PieceLayout) + count * sizeof(std::string_view) + fresh);
  auto* layout = new (place) internal::PieceLayout{height, position() - (start.sinkAt + start.memoBytes),
                                                   covered_ - covered, count};
  auto* views = reinterpret_cast<std::string_view*>(layout + 1);
  char* buffer = reinterpret_cast<char*>(views + count);
  std::size_t k = 0;
  visit([&](const char* data, std::size_t size, bool isFresh) {
    if (isFresh) {
      std::memcpy(buffer, data, size);
      new (views + k) std::string_view(buffer, size);
      buffer += size;
    } else {
      new (views + k) std::string_view(data, size);
    }
    ++k;
  });
  const internal::PieceLayout* kept = memo.offerLayout(layout);
  // Refer to the kept pieces in place of those written.
  raw_.resize(start.pieces);
  sink_.truncate(start.sinkAt);
  runStart_ = start.runStart;
  memoBytes_ = start.memoBytes;
  flushRun();
  covered_ = covered;
  copyLayout(*kept, 1);
}

template <typename Container>
std::int64_t Encoder::memoised(const Container& c, std::int64_t level) {
  const internal::EncodingMemoSlot& slot = c.encodingMemo();
  const internal::EncodingMemo* memo = slot.get();
  if (memo != nullptr) {
    if (memo->hasBytes()) return copyMemo(*memo, level);
    if (const internal::PieceLayout* layout = memo->pieces()) return copyLayout(*layout, level);
  }
  const Mark start = mark();
  const std::size_t tags = tags_;
  const std::size_t covered = covered_;
  std::int64_t height;
  if constexpr (std::is_same_v<Container, UMap>) {
    if (memo != nullptr) {
      height = mapInOrder(c, *memo, level);
    } else {
      const internal::EncodingMemo* order = nullptr;
      try {
        height = map(c, level, &order);
      } catch (...) {
        internal::EncodingMemo::drop(order);
        throw;
      }
      // Reached only when the whole subtree was written without an error.
      if (tags_ == tags) keep(slot, start, covered, height);
      if (order != nullptr && slot.get() == nullptr) {
        slot.offer(order);
      } else {
        internal::EncodingMemo::drop(order);
      }
    }
  } else {
    height = seq(c, level);
    if (memo == nullptr) {
      if (tags_ == tags) keep(slot, start, covered, height);
      if (c.size() >= kOrderMemoMinEntries && slot.get() == nullptr) {
        slot.offer(internal::EncodingMemo::makeLarge(nullptr, 0));
      }
    }
  }
  if (pieces_ && tags_ == tags) {
    const internal::EncodingMemo* now = slot.get();
    if (now != nullptr && now->large && now->pieces() == nullptr) keepLayout(*now, start, covered, height);
  }
  return height;
}

void Encoder::scalar(const UValue* v) {
  switch (v->kind()) {
    case ValueKind::null:
      sink_.add(0xF6);
      return;
    case ValueKind::boolean:
      sink_.add(static_cast<const UBool*>(v)->value() ? 0xF5 : 0xF4);
      return;
    case ValueKind::integer:
      integer(static_cast<const UInt*>(v)->value());
      return;
    case ValueKind::decimal: {
      const auto* decimal = static_cast<const UDecimal*>(v);
      sink_.add(0xC4);
      sink_.add(0x82);
      integer(decimal->exponent());
      integer(decimal->mantissa());
      return;
    }
    case ValueKind::floating:
      floating(static_cast<const UFloat*>(v)->value());
      return;
    case ValueKind::text:
      text(static_cast<const UText*>(v)->text());
      return;
    case ValueKind::bytes:
      byteString(static_cast<const UBytes*>(v)->bytes());
      return;
    case ValueKind::symbol:
      major(6, kTagSymbol);
      text(static_cast<const USymbol*>(v)->name());
      return;
    case ValueKind::identifier:
      major(6, kTagIdentifier);
      text(static_cast<const UIdentifier*>(v)->name());
      return;
    case ValueKind::reference:
      major(6, kTagReference);
      text(static_cast<const UReference*>(v)->name());
      return;
    case ValueKind::hash: {
      const auto* hash = static_cast<const UHash*>(v);
      major(6, kTagHash);
      sink_.add(0x82);
      text(hash->algorithm());
      byteString(hash->digest());
      return;
    }
    case ValueKind::timestamp:
      major(6, kTagTimestamp);
      text(static_cast<const UTimestamp*>(v)->text());
      return;
    default:
      throw std::logic_error("pelvox::encode: unknown value kind");
  }
}

// The head of an annotated value and its annotations, up to the value.
void Encoder::annotations(const UAnnotated& annotated) {
  const auto& list = annotated.annotations();
  if (list.empty()) fail("annotated value has no annotations");
  major(6, kTagAnnotated);
  sink_.add(0x82);
  major(4, list.size());
  for (const auto& annotation : list) {
    major(6, annotation.isIdentifier() ? kTagIdentifier : kTagSymbol);
    text(annotation.name());
  }
}

std::int64_t Encoder::value(const UValue* v, std::int64_t level) {
  if (v == nullptr) throw std::invalid_argument("pelvox::encode: null value in the tree");
  // Outside tags the level counts from the root; inside them it counts on from
  // kTagContentLevel, so the distance below the outermost tag is bounded too.
  if (level > kMaxDepth || (level < 0 && level - kTagContentLevel >= kMaxDepth)) {
    fail("value nested deeper than 1024");
  }
  // Memos are used and filled only outside tags, where levels count from the
  // root and a subtree's bytes are the same at every level.
  switch (v->kind()) {
    case ValueKind::seq: {
      const auto& s = *static_cast<const USeq*>(v);
      return level > 0 ? memoised(s, level) : seq(s, level);
    }
    case ValueKind::map: {
      const auto& m = *static_cast<const UMap*>(v);
      return level > 0 ? memoised(m, level) : map(m, level);
    }
    case ValueKind::annotated: {
      const auto* annotated = static_cast<const UAnnotated*>(v);
      annotations(*annotated);
      return value(annotated->value().get(), level + 1) + 1;
    }
    case ValueKind::extension: {
      const auto* extension = static_cast<const UExtension*>(v);
      major(6, kTagExtension);
      sink_.add(0x82);
      text(extension->name());
      return value(extension->value().get(), level + 1) + 1;
    }
    case ValueKind::tagged: {
      const auto* tagged = static_cast<const UTagged*>(v);
      majorBig(6, tagged->tag());
      ++tags_;
      // The first tag on the way down restarts the count; tags inside it do not.
      return value(tagged->value().get(), level < 0 ? level + 1 : kTagContentLevel) + 1;
    }
    default:
      scalar(v);
      return 1;
  }
}

// Saturating sum, so that a tree sharing one subtree many times cannot wrap
// the count around.
std::size_t plus(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

std::size_t SizeMeter::integerSize(const Integer& n) {
  const auto& backend = n.backend();
  if constexpr (sizeof(*backend.limbs()) == 8) {
    if (backend.size() == 1) {
      const std::uint64_t magnitude = backend.limbs()[0];
      return headSize(!backend.sign() || magnitude == 0 ? magnitude : magnitude - 1);
    }
  }
  const Integer argument = n.sign() >= 0 ? n : Integer(-1 - n);
  if (argument <= kMaxUint64) return headSize(static_cast<std::uint64_t>(argument));
  const std::size_t bytes = boost::multiprecision::msb(argument) / 8 + 1;
  return 1 + headSize(bytes) + bytes;
}

std::size_t SizeMeter::floatSize(double x) { return 1 + static_cast<std::size_t>(floatForm(x).width); }

std::size_t SizeMeter::scalarSize(const UValue* v) {
  constexpr std::size_t kLibraryTagHead = 5;
  switch (v->kind()) {
    case ValueKind::null:
    case ValueKind::boolean:
      return 1;
    case ValueKind::integer:
      return integerSize(static_cast<const UInt*>(v)->value());
    case ValueKind::decimal: {
      const auto* decimal = static_cast<const UDecimal*>(v);
      return 2 + integerSize(decimal->exponent()) + integerSize(decimal->mantissa());
    }
    case ValueKind::floating:
      return floatSize(static_cast<const UFloat*>(v)->value());
    case ValueKind::text:
      return textSize(static_cast<const UText*>(v)->text());
    case ValueKind::bytes: {
      const std::size_t n = static_cast<const UBytes*>(v)->bytes().size();
      return headSize(n) + n;
    }
    case ValueKind::symbol:
      return kLibraryTagHead + textSize(static_cast<const USymbol*>(v)->name());
    case ValueKind::identifier:
      return kLibraryTagHead + textSize(static_cast<const UIdentifier*>(v)->name());
    case ValueKind::reference:
      return kLibraryTagHead + textSize(static_cast<const UReference*>(v)->name());
    case ValueKind::timestamp:
      return kLibraryTagHead + textSize(static_cast<const UTimestamp*>(v)->text());
    case ValueKind::hash: {
      const auto* hash = static_cast<const UHash*>(v);
      return kLibraryTagHead + 1 + textSize(hash->algorithm()) + headSize(hash->digest().size()) +
             hash->digest().size();
    }
    default:
      return 0;
  }
}

std::size_t SizeMeter::measure(const UValue* v, std::int64_t level) {
  constexpr std::size_t kLibraryTagHead = 5;
  // Where the encoder fails, the hint needs no more.
  if (v == nullptr || level > kMaxDepth || (level < 0 && level - kTagContentLevel >= kMaxDepth)) return 0;
  switch (v->kind()) {
    case ValueKind::seq: {
      const auto* s = static_cast<const USeq*>(v);
      if (const internal::EncodingMemo* memo = s->encodingMemo().get(); memo != nullptr && level > 0) {
        if (memo->hasBytes()) return memo->size;
        if (const internal::PieceLayout* layout = memo->pieces()) return layout->size;
      }
      const auto& items = s->items();
      std::size_t total = headSize(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i + 1 < items.size()) prefetch(items[i + 1].get());
        total = plus(total, measure(items[i].get(), level + 1));
      }
      return total;
    }
    case ValueKind::map: {
      const auto* m = static_cast<const UMap*>(v);
      if (const internal::EncodingMemo* memo = m->encodingMemo().get(); memo != nullptr && level > 0) {
        if (memo->hasBytes()) return memo->size;
        if (const internal::PieceLayout* layout = memo->pieces()) return layout->size;
      }
      const auto& entries = m->entries();
      std::size_t total = headSize(entries.size());
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size()) prefetch(entries[i + 1].value.get());
        total = plus(total, textSize(entries[i].key.asText()) + measure(entries[i].value.get(), level + 1));
      }
      return total;
    }
    case ValueKind::annotated: {
      const auto* annotated = static_cast<const UAnnotated*>(v);
      std::size_t total = kLibraryTagHead + 1 + headSize(annotated->annotations().size());
      for (const auto& annotation : annotated->annotations()) total += kLibraryTagHead + textSize(annotation.name());
      return plus(total, measure(annotated->value().get(), level + 1));
    }
    case ValueKind::extension: {
      const auto* extension = static_cast<const UExtension*>(v);
      return plus(kLibraryTagHead + 1 + textSize(extension->name()), measure(extension->value().get(), level + 1));
    }
    case ValueKind::tagged: {
      const auto* tagged = static_cast<const UTagged*>(v);
      const Integer& tag = tagged->tag();
      const std::size_t head = tag.sign() >= 0 && tag <= kMaxUint64 ? headSize(static_cast<std::uint64_t>(tag)) : 9;
      return plus(head, measure(tagged->value().get(), level < 0 ? level + 1 : kTagContentLevel));
    }
    default:
      return scalarSize(v);
  }
}

// Walks a value as the encoder writes it and fails where and as the encoder
// would, but writes nothing and fills no memo. A container with kept bytes or
// pieces was written whole before, so only its depth is checked, as the
// encoder does when it copies them. A node that is the very node `checked`
// holds at the same place is passed over: `checked` was checked at the same
// levels before, so nothing in that subtree can fail.
class EncodableCheck {
 public:
  void value(const UValue* v, const UValue* checked, std::int64_t level);

 private:
  // True when the encoder would copy the container's kept encoding.
  static bool kept(const internal::EncodingMemoSlot& slot, std::int64_t level);
  void map(const UMap& m, const UMap* checked, std::int64_t level);
  // Fails as `Encoder::sortedKeys` does for a repeated key, and leaves the
  // order in which the encoder visits the entries in `order` when some key
  // needs repair (the repaired texts sort differently); otherwise `order`
  // stays empty and the length-first order of the keys themselves holds.
  void keyOrder(const UMap& m, std::vector<std::size_t>& order);
};

bool EncodableCheck::kept(const internal::EncodingMemoSlot& slot, std::int64_t level) {
  const internal::EncodingMemo* memo = slot.get();
  if (memo == nullptr) return false;
  std::int64_t height = 0;
  if (memo->hasBytes()) {
    height = memo->height;
  } else if (const internal::PieceLayout* layout = memo->pieces()) {
    height = layout->height;
  } else {
    return false;
  }
  if (level + height - 1 > kMaxDepth) fail("value nested deeper than 1024");
  return true;
}

void EncodableCheck::value(const UValue* v, const UValue* checked, std::int64_t level) {
  if (v == nullptr) throw std::invalid_argument("pelvox::encode: null value in the tree");
  if (level > kMaxDepth || (level < 0 && level - kTagContentLevel >= kMaxDepth)) {
    fail("value nested deeper than 1024");
  }
  if (v == checked) return;
  switch (v->kind()) {
    case ValueKind::seq: {
      const auto& s = *static_cast<const USeq*>(v);
      if (level > 0 && kept(s.encodingMemo(), level)) return;
      const USeq* other = as<USeq>(checked);
      const auto& items = s.items();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i + 1 < items.size()) prefetch(items[i + 1].get());
        value(items[i].get(), other != nullptr && i < other->size() ? other->items()[i].get() : nullptr, level + 1);
      }
      return;
    }
    case ValueKind::map: {
      const auto& m = *static_cast<const UMap*>(v);
      if (level > 0 && kept(m.encodingMemo(), level)) return;
      map(m, as<UMap>(checked), level);
      return;
    }
    case ValueKind::annotated: {
      const auto* annotated = static_cast<const UAnnotated*>(v);
      if (annotated->annotations().empty()) fail("annotated value has no annotations");
      const auto* other = as<UAnnotated>(checked);
      value(annotated->value().get(), other != nullptr ? other->value().get() : nullptr, level + 1);
      return;
    }
    case ValueKind::extension: {
      const auto* extension = static_cast<const UExtension*>(v);
      const auto* other = as<UExtension>(checked);
      value(extension->value().get(), other != nullptr ? other->value().get() : nullptr, level + 1);
      return;
    }
    case ValueKind::tagged: {
      const auto* tagged = static_cast<const UTagged*>(v);
      if (tagged->tag().sign() < 0) fail("CBOR tag number is negative");
      if (tagged->tag() > kMaxUint64) fail("CBOR argument exceeds 64 bits");
      const auto* other = as<UTagged>(checked);
      value(tagged->value().get(), other != nullptr ? other->value().get() : nullptr,
            level < 0 ? level + 1 : kTagContentLevel);
      return;
    }
    case ValueKind::null:
    case ValueKind::boolean:
    case ValueKind::integer:
    case ValueKind::decimal:
    case ValueKind::floating:
    case ValueKind::text:
    case ValueKind::bytes:
    case ValueKind::symbol:
    case ValueKind::identifier:
    case ValueKind::reference:
    case ValueKind::hash:
    case ValueKind::timestamp:
      return;
  }
  throw std::logic_error("pelvox::encode: unknown value kind");
}

void EncodableCheck::keyOrder(const UMap& m, std::vector<std::size_t>& order) {
  const auto& entries = m.entries();
  bool repair = false;
  for (const MapEntry& entry : entries) {
    const std::string& key = entry.key.asText();
    if (!isAscii(key) && !base::isValidUtf8(key)) {
      repair = true;
      break;
    }
  }
  if (!repair) {
    // Unrepaired keys are written as they are: two are alike exactly when
    // their texts are.
    if (m.hasDuplicateKeys()) fail("map contains duplicate keys");
    return;
  }
  std::deque<std::string> texts;
  std::vector<PendingKey> keys;
  keys.reserve(entries.size());
  appendPendingKeys(m, keys, texts);
  std::stable_sort(keys.begin(), keys.end(), lengthFirst);
  if (std::adjacent_find(keys.begin(), keys.end(), sameKey) != keys.end()) fail("map contains duplicate keys");
  order.reserve(keys.size());
  for (const PendingKey& key : keys) order.push_back(key.entry);
}

void EncodableCheck::map(const UMap& m, const UMap* checked, std::int64_t level) {
  if (checked != nullptr && internal::sharesKeys(m, *checked)) {
    // The keys are those `checked` passed with, at the same positions, and
    // the entries are its entries except where either block, as an overlay,
    // differs from the block underneath: only those can fail.
    std::vector<std::uint32_t> candidates(m.overlayPositions());
    const auto& more = checked->overlayPositions();
    const std::size_t middle = candidates.size();
    candidates.insert(candidates.end(), more.begin(), more.end());
    std::inplace_merge(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(middle), candidates.end());
    std::exception_ptr failure;
    std::size_t failures = 0;
    for (std::size_t k = 0; k < candidates.size() && failures < 2; ++k) {
      const std::size_t i = candidates[k];
      if (k > 0 && candidates[k - 1] == i) continue;
      const UValue* here = m.entryAt(i).value.get();
      const UValue* there = checked->entryAt(i).value.get();
      if (here == there) continue;
      try {
        value(here, there, level + 1);
      } catch (...) {
        failure = std::current_exception();
        ++failures;
      }
    }
    if (failures == 0) return;
    if (failures == 1) std::rethrow_exception(failure);
    // Several fail: the walk below meets them in the encoder's order.
  }
  const auto& entries = m.entries();
  const auto counterpart = [&](std::size_t i) -> const UValue* {
    if (checked == nullptr) return nullptr;
    const auto& others = checked->entries();
    const UValue* v = entries[i].value.get();
    // Versions of a block mostly keep their entries in place.
    if (i < others.size() && others[i].value.get() == v) return v;
    const auto j = checked->indexOf(entries[i].key.asText());
    return j ? others[*j].value.get() : nullptr;
  };
  std::vector<std::size_t> order;
  const internal::EncodingMemo* memo = m.encodingMemo().get();
  if (memo == nullptr || !memo->large) keyOrder(m, order);
  if (!order.empty()) {
    for (const std::size_t i : order) value(entries[i].value.get(), counterpart(i), level + 1);
    return;
  }
  // The encoder writes the entries in the length-first order of their keys
  // (kept in the memo, or that of the unrepaired keys) and stops at the first
  // failure. The entries are checked in stored order instead, which needs no
  // sort; should several fail, the failure of the key that comes first in
  // that order is the one the encoder meets.
  std::exception_ptr first;
  PendingKey firstKey{nullptr, 0, 0};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& key = entries[i].key.asText();
    const PendingKey here{key.data(), key.size(), i};
    if (first && !lengthFirst(here, firstKey)) continue;
    if (i + 1 < entries.size()) prefetch(entries[i + 1].value.get());
    try {
      value(entries[i].value.get(), counterpart(i), level + 1);
    } catch (...) {
      first = std::current_exception();
      firstKey = here;
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace

Bytes encode(const ValuePtr& value) {
  const std::size_t size = SizeMeter().measure(value.get(), 1);
  if (size >= kMemoMaxBytes) {
    // A large tree is written in pieces, which keeps the pieces of its large
    // containers for the next time, and then joined.
    const auto encoded = internal::EncodedPieces::of(value);
    Bytes out(encoded->size(), '\0');
    char* at = out.data();
    for (const std::string_view piece : encoded->pieces()) {
      std::memcpy(at, piece.data(), piece.size());
      at += piece.size();
    }
    return out;
  }
  Encoder encoder(size);
  encoder.value(value.get(), 1);
  return std::move(encoder).bytes();
}

namespace internal {

std::shared_ptr<const EncodedPieces> EncodedPieces::of(const ValuePtr& value) {
  Encoder encoder{Encoder::Pieces{}};
  encoder.value(value.get(), 1);
  const std::vector<RawPiece> raw = encoder.takePieces();
  auto out = std::make_shared<EncodedPieces>();
  out->fresh_ = std::move(encoder).bytes();
  out->value_ = value;
  out->pieces_.reserve(raw.size());
  for (const RawPiece& piece : raw) {
    out->pieces_.emplace_back(piece.memo != nullptr ? piece.memo : out->fresh_.data() + piece.at, piece.size);
    out->size_ += piece.size;
  }
  return out;
}

std::shared_ptr<const EncodedPieces> EncodedPieces::of(std::shared_ptr<const Bytes> bytes) {
  auto out = std::make_shared<EncodedPieces>();
  if (!bytes->empty()) out->pieces_.emplace_back(*bytes);
  out->size_ = bytes->size();
  out->bytes_ = std::move(bytes);
  return out;
}

std::size_t commonPrefix(const EncodedPieces& a, const EncodedPieces& b) {
  const auto& pa = a.pieces();
  const auto& pb = b.pieces();
  std::size_t i = 0, j = 0;    // the current pieces
  std::size_t oa = 0, ob = 0;  // offsets inside them
  std::size_t agreed = 0;
  while (i < pa.size() && j < pb.size()) {
    const std::size_t n = std::min(pa[i].size() - oa, pb[j].size() - ob);
    const char* x = pa[i].data() + oa;
    const char* y = pb[j].data() + ob;
    // The same kept bytes on both sides agree without a look.
    if (x != y) {
      const std::size_t same = commonPrefix(std::string_view(x, n), std::string_view(y, n));
      if (same < n) return agreed + same;
    }
    agreed += n;
    oa += n;
    ob += n;
    if (oa == pa[i].size()) {
      ++i;
      oa = 0;
    }
    if (ob == pb[j].size()) {
      ++j;
      ob = 0;
    }
  }
  return agreed;
}

bool equalEncodings(const ValuePtr& a, const ValuePtr& b) {
  if (SizeMeter().measure(a.get(), 1) < kMemoMaxBytes) return encode(a) == encode(b);
  const auto x = EncodedPieces::of(a);
  const auto y = EncodedPieces::of(b);
  return sameEncoding(*x, *y);
}

void checkEncodable(const ValuePtr& value) { EncodableCheck().value(value.get(), nullptr, 1); }

void checkEncodable(const ValuePtr& value, const ValuePtr& checked) {
  EncodableCheck().value(value.get(), checked.get(), 1);
}

void inheritKeyOrder(const UMap& source, const UMap& target) {
  const EncodingMemo* memo = source.encodingMemo().get();
  if (memo == nullptr || !memo->large || target.encodingMemo().get() != nullptr) return;
  if (memo->size != source.size() || source.size() != target.size()) return;
  if (sharesKeys(source, target)) {
    target.encodingMemo().offer(EncodingMemo::makeLarge(memo->order(), memo->size));
    return;
  }
  const auto& from = source.entries();
  const auto& to = target.entries();
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (!sameKeyText(from[i].key, to[i].key)) return;
  }
  target.encodingMemo().offer(EncodingMemo::makeLarge(memo->order(), memo->size));
}

bool keepsKeyOrder(const UMap& map) {
  const EncodingMemo* memo = map.encodingMemo().get();
  return memo != nullptr && memo->large && memo->size == map.size() && memo->size > 0;
}

}  // namespace internal

}  // namespace pelvox
