// SHA-256 (FIPS 180-4) and the value digest with its cache of hash states.
#include "pelvox/sha256.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "cbor_impl.h"
#include "pelvox/cbor.h"
#include "sha256_impl.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define PELVOX_SHA_EXTENSIONS 1
#endif

namespace pelvox {

namespace {

constexpr std::array<std::uint32_t, 8> kInitialWords = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

std::uint32_t loadBig(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// Compresses the 64-byte block at `block` into `words`. The message schedule
// lives in a fixed array on the stack, so a block costs no allocation.
void compressOne(std::array<std::uint32_t, 8>& words, const unsigned char* block) {
  std::uint32_t w[64];
  for (int t = 0; t < 16; ++t) w[t] = loadBig(block + 4 * t);
  for (int t = 16; t < 64; ++t) {
    const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  std::uint32_t a = words[0], b = words[1], c = words[2], d = words[3];
  std::uint32_t e = words[4], f = words[5], g = words[6], h = words[7];
  for (int t = 0; t < 64; ++t) {
    const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRoundConstants[t] + w[t];
    const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  words[0] += a;
  words[1] += b;
  words[2] += c;
  words[3] += d;
  words[4] += e;
  words[5] += f;
  words[6] += g;
  words[7] += h;
}

void compressPortable(std::array<std::uint32_t, 8>& words, const unsigned char* blocks, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) compressOne(words, blocks + 64 * i);
}

#if defined(PELVOX_SHA_EXTENSIONS)
// The same compression through the processor's SHA-256 instructions. The
// state is kept as the two lanes the instructions work on (A B E F and
// C D G H) while the blocks are hashed.
__attribute__((target("sha,sse4.1,ssse3"))) void compressWithExtensions(std::array<std::uint32_t, 8>& words,
                                                                         const unsigned char* blocks,
                                                                         std::size_t count) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&words[0])), 0xB1);
  __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&words[4])), 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (std::size_t b = 0; b < count; ++b) {
    const unsigned char* block = blocks + 64 * b;
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    // The message schedule four words at a time, in a ring of four.
    __m128i w[4];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
      __m128i x;
      if (i < 4) {
        x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), byteSwap);
      } else {
        x = _mm_sha256msg1_epu32(w[i & 3], w[(i + 1) & 3]);
        x = _mm_add_epi32(x, _mm_alignr_epi8(w[(i + 3) & 3], w[(i + 2) & 3], 4));
        x = _mm_sha256msg2_epu32(x, w[(i + 3) & 3]);
      }
      w[i & 3] = x;
      const __m128i k = _mm_add_epi32(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * i])));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(k, 0x0E));
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&words[0]), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&words[4]), _mm_alignr_epi8(dchg, feba, 8));
}

bool hasShaExtensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool ssse3 = (c & (1U << 9)) != 0;
  const bool sse41 = (c & (1U << 19)) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return ssse3 && sse41 && (b & (1U << 29)) != 0;
}
#endif

using CompressBlocks = void (*)(std::array<std::uint32_t, 8>&, const unsigned char*, std::size_t);

CompressBlocks fastestCompress() {
#if defined(PELVOX_SHA_EXTENSIONS)
  if (hasShaExtensions()) return compressWithExtensions;
#endif
  return compressPortable;
}

// Set by tests to run the portable compression on a processor that has the
// instructions.
std::atomic<bool> portableOnly{false};

// Compresses `count` consecutive 64-byte blocks into `words`.
void compress(std::array<std::uint32_t, 8>& words, const unsigned char* blocks, std::size_t count = 1) {
  static const CompressBlocks fastest = fastestCompress();
  (portableOnly.load(std::memory_order_relaxed) ? compressPortable : fastest)(words, blocks, count);
}

// The digest cache: the last two large encodings, most recently used first,
// each with the hash state at every 64 KiB boundary of it (entry k after the
// first k × 64 KiB bytes) and its digest. Two, because a change is digested
// and then diffed against the value it replaced: the second lookup of either
// finds it whole. Entries are replaced whole under the lock; the hashing
// itself runs outside it. `value` is the value the encoding was made of (null
// for an encoding given as bytes): values never change, so asking again for
// that very value answers from the entry without encoding or comparing
// anything, and the entry keeps the value alive, so its address cannot be
// taken by another one meanwhile.
struct DigestCacheEntry {
  std::shared_ptr<const internal::EncodedPieces> encoding;
  std::shared_ptr<const std::vector<Sha256>> checkpoints;
  Bytes digest;
  ValuePtr value;
};

struct DigestCache {
  std::mutex mutex;
  std::array<DigestCacheEntry, 2> entries;
};

DigestCache& digestCache() {
  static DigestCache cache;
  return cache;
}

std::atomic<std::uint64_t> hashedByCache{0};

}  // namespace

Sha256::Sha256() : words_(kInitialWords) {}

void Sha256::add(std::string_view bytes, std::size_t start, std::size_t end) {
  if (end == std::string_view::npos) end = bytes.size();
  if (start > end || end > bytes.size()) throw std::out_of_range("Sha256::add: range outside the bytes");
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start;
  std::size_t n = end - start;
  total_ += n;
  if (waiting_ > 0) {
    const std::size_t take = std::min(64 - waiting_, n);
    std::memcpy(buffer_.data() + waiting_, p, take);
    waiting_ += take;
    p += take;
    n -= take;
    if (waiting_ < 64) return;
    compress(words_, buffer_.data());
    waiting_ = 0;
  }
  if (n >= 64) {
    compress(words_, p, n / 64);
    p += n - n % 64;
    n %= 64;
  }
  if (n > 0) std::memcpy(buffer_.data(), p, n);
  waiting_ = n;
}

Bytes Sha256::close() const {
  std::array<std::uint32_t, 8> words = words_;
  unsigned char area[128] = {};
  const std::size_t areaSize = waiting_ + 9 > 64 ? 128 : 64;
  std::memcpy(area, buffer_.data(), waiting_);
  area[waiting_] = 0x80;
  const std::uint64_t bits = total_ * 8;
  for (int i = 0; i < 8; ++i) area[areaSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  compress(words, area, areaSize / 64);
  Bytes digest(32, '\0');
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<char>(words[i] >> 24);
    digest[4 * i + 1] = static_cast<char>(words[i] >> 16);
    digest[4 * i + 2] = static_cast<char>(words[i] >> 8);
    digest[4 * i + 3] = static_cast<char>(words[i]);
  }
  return digest;
}

namespace sha256 {

Bytes sha256(std::string_view bytes) {
  Sha256 state;
  state.add(bytes);
  return state.close();
}

}  // namespace sha256

namespace internal {

std::size_t commonPrefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  // Large agreeing runs are compared a page at a time, then the page where
  // they part word by word, then byte by byte.
  constexpr std::size_t kPage = 4096;
  while (i + kPage <= n && std::memcmp(a.data() + i, b.data() + i, kPage) == 0) i += kPage;
  while (i + 8 <= n) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
    i += 8;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

namespace {

// Adds the pieces' bytes from `from` to the end.
void addPieces(Sha256& state, const EncodedPieces& encoding, std::size_t from = 0) {
  std::size_t at = 0;
  for (const std::string_view piece : encoding.pieces()) {
    if (at + piece.size() > from) {
      const std::size_t skip = from > at ? from - at : 0;
      state.add(piece, skip);
    }
    at += piece.size();
  }
}

Bytes digestDirectly(const EncodedPieces& encoding) {
  Sha256 state;
  addPieces(state, encoding);
  return state.close();
}

}  // namespace

Bytes digestOfEncoding(std::shared_ptr<const Bytes> encoding) {
  if (encoding->size() < kDigestCacheThreshold) return sha256::sha256(*encoding);
  return digestOfPieces(EncodedPieces::of(std::move(encoding)));
}

namespace {

// The digest of that value when the cache holds it, the entry moved first.
std::optional<Bytes> knownDigestOf(const ValuePtr& value) {
  DigestCache& cache = digestCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  for (std::size_t i = 0; i < cache.entries.size(); ++i) {
    if (!cache.entries[i].value || cache.entries[i].value.get() != value.get()) continue;
    if (i > 0) std::swap(cache.entries[0], cache.entries[i]);
    return cache.entries[0].digest;
  }
  return std::nullopt;
}

Bytes digestThroughCache(std::shared_ptr<const EncodedPieces> encoding, ValuePtr value);

}  // namespace

Bytes digestOfPieces(std::shared_ptr<const EncodedPieces> encoding) {
  return digestThroughCache(std::move(encoding), nullptr);
}

namespace {

Bytes digestThroughCache(std::shared_ptr<const EncodedPieces> encoding, ValuePtr value) {
  const std::size_t n = encoding->size();
  if (n < kDigestCacheThreshold) return digestDirectly(*encoding);

  DigestCache& cache = digestCache();
  std::array<DigestCacheEntry, 2> known;
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    known = cache.entries;
  }

  // Pieces that both encodings share (the kept encodings of unchanged
  // subtrees) agree without being compared byte by byte. The entry sharing
  // the longest prefix is resumed from; one equal to the encoding answers.
  std::size_t shared = 0;
  std::size_t best = known.size();
  for (std::size_t i = 0; i < known.size(); ++i) {
    if (!known[i].encoding) continue;
    const std::size_t agree = commonPrefix(*known[i].encoding, *encoding);
    if (agree == n && agree == known[i].encoding->size()) {
      std::lock_guard<std::mutex> lock(cache.mutex);
      if (cache.entries[i].encoding == known[i].encoding) {
        // The value asked for now is the one likelier to be asked again.
        if (value) std::swap(cache.entries[i].value, value);
        if (i > 0) std::swap(cache.entries[0], cache.entries[i]);
      }
      return known[i].digest;
    }
    if (best == known.size() || agree > shared) {
      shared = agree;
      best = i;
    }
  }
  const std::shared_ptr<const std::vector<Sha256>> lastCheckpoints =
      best < known.size() ? known[best].checkpoints : nullptr;

  auto checkpoints = std::make_shared<std::vector<Sha256>>();
  checkpoints->reserve(n / kDigestCheckpointSpacing + 1);
  if (!lastCheckpoints || lastCheckpoints->empty()) {
    checkpoints->emplace_back();
  } else {
    const std::size_t k = std::min(shared / kDigestCheckpointSpacing, lastCheckpoints->size() - 1);
    checkpoints->assign(lastCheckpoints->begin(), lastCheckpoints->begin() + static_cast<std::ptrdiff_t>(k) + 1);
  }
  Sha256 state = checkpoints->back().copy();
  const std::size_t resume = (checkpoints->size() - 1) * kDigestCheckpointSpacing;
  // Hash the pieces from `resume` on, keeping the state at every boundary.
  std::size_t position = resume;
  std::size_t at = 0;
  for (const std::string_view piece : encoding->pieces()) {
    const std::size_t pieceEnd = at + piece.size();
    while (position < pieceEnd) {
      const std::size_t boundary = (position / kDigestCheckpointSpacing + 1) * kDigestCheckpointSpacing;
      const std::size_t end = std::min(boundary, pieceEnd);
      state.add(piece, position - at, end - at);
      position = end;
      if (position == boundary) checkpoints->push_back(state.copy());
    }
    at = pieceEnd;
  }
  hashedByCache.fetch_add(n - resume, std::memory_order_relaxed);
  Bytes digest = state.close();

  DigestCacheEntry dropped{std::move(encoding), std::move(checkpoints), digest, std::move(value)};
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    // The new entry goes first and the older one falls out; it is released
    // after the lock (it may hold a large tree).
    std::swap(cache.entries[1], dropped);
    std::swap(cache.entries[0], cache.entries[1]);
  }
  known = {};
  return digest;
}

}  // namespace

std::uint64_t digestCacheHashedBytes() { return hashedByCache.load(std::memory_order_relaxed); }

void useOnlyPortableSha256(bool portable) { portableOnly.store(portable, std::memory_order_relaxed); }

}  // namespace internal

Bytes valueDigest(const ValuePtr& value) {
  if (value) {
    if (std::optional<Bytes> known = internal::knownDigestOf(value)) return *std::move(known);
  }
  return internal::digestThroughCache(internal::EncodedPieces::of(value), value);
}

}  // namespace pelvox
