// Value equality, structural sameness and the three-way merge.
#include "pelvox/merge.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>

#include "cbor_impl.h"
#include "merge_impl.h"
#include "path_impl.h"
#include "pelvox/cbor.h"
#include "sequence_impl.h"

namespace pelvox {

namespace internal {

namespace {

// How the structural comparison treats what it cannot settle by itself.
enum class Mode : std::uint8_t {
  // Sameness: texts by code units; kinds without a structural rule are
  // compared by their encodings.
  structural,
  // The first pass of `equalValues`: answers "equal" only when the encodings
  // are certainly equal; every doubt (and every value the encoder would
  // refuse) answers "not shown equal", and the caller then compares encodings.
  guarded,
};

bool encodedEqual(const ValuePtr& a, const ValuePtr& b) { return a.get() == b.get() || encode(a) == encode(b); }

bool floatsSame(double x, double y) {
  // The encoding writes every NaN alike and every other double exactly.
  if (std::isnan(x) && std::isnan(y)) return true;
  return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}

bool compareTrees(const ValuePtr& a, const ValuePtr& b, Mode mode) {
  struct Pair {
    const ValuePtr* a;
    const ValuePtr* b;
    std::int64_t level;
  };
  const bool guarded = mode == Mode::guarded;
  std::vector<Pair> stack;
  stack.push_back({&a, &b, 1});
  while (!stack.empty()) {
    const Pair pair = stack.back();
    stack.pop_back();
    const UValue* x = pair.a->get();
    const UValue* y = pair.b->get();
    if (x == y) continue;  // one subtree held by both
    if (x == nullptr || y == nullptr) return false;
    if (guarded && pair.level > kMaxDepth) return false;
    if (x->kind() != y->kind()) {
      // Values of different kinds never encode alike, except that a tagged
      // value can spell out the encoding of another kind.
      if (guarded || (x->kind() != ValueKind::tagged && y->kind() != ValueKind::tagged)) return false;
      if (!encodedEqual(*pair.a, *pair.b)) return false;
      continue;
    }
    const std::int64_t below = pair.level + 1;
    switch (x->kind()) {
      case ValueKind::map: {
        const auto& mx = static_cast<const UMap&>(*x);
        const auto& my = static_cast<const UMap&>(*y);
        if (mx.size() != my.size()) return false;
        if (guarded && (mx.hasDuplicateKeys() || my.hasDuplicateKeys())) return false;
        const auto& ex = mx.entries();
        const auto& ey = my.entries();
        for (std::size_t i = 0; i < ex.size(); ++i) {
          const std::string& key = ex[i].key.asText();
          const MapEntry* match = nullptr;
          if (sameKeyText(ey[i].key, ex[i].key)) {
            match = &ey[i];
          } else if (auto j = my.indexOf(key)) {
            match = &ey[*j];
          } else {
            return false;
          }
          if (ex[i].value.get() != match->value.get()) stack.push_back({&ex[i].value, &match->value, below});
        }
        break;
      }
      case ValueKind::seq: {
        const auto& ix = static_cast<const USeq&>(*x).items();
        const auto& iy = static_cast<const USeq&>(*y).items();
        if (ix.size() != iy.size()) return false;
        for (std::size_t i = ix.size(); i-- > 0;) {
          if (ix[i].get() != iy[i].get()) stack.push_back({&ix[i], &iy[i], below});
        }
        break;
      }
      case ValueKind::annotated: {
        const auto& ax = static_cast<const UAnnotated&>(*x);
        const auto& ay = static_cast<const UAnnotated&>(*y);
        if (guarded && (ax.annotations().empty() || ay.annotations().empty())) return false;
        if (!annotationsSame(ax.annotations(), ay.annotations())) return false;
        stack.push_back({&ax.value(), &ay.value(), below});
        break;
      }
      case ValueKind::extension: {
        const auto& ex = static_cast<const UExtension&>(*x);
        const auto& ey = static_cast<const UExtension&>(*y);
        if (guarded) {
          if (ex.name() != ey.name()) return false;
          stack.push_back({&ex.value(), &ey.value(), below});
        } else if (!encodedEqual(*pair.a, *pair.b)) {
          return false;
        }
        break;
      }
      case ValueKind::text:
        if (static_cast<const UText&>(*x).text() != static_cast<const UText&>(*y).text()) return false;
        break;
      case ValueKind::integer:
        if (static_cast<const UInt&>(*x).value() != static_cast<const UInt&>(*y).value()) return false;
        break;
      case ValueKind::null:
        break;
      case ValueKind::boolean:
        if (static_cast<const UBool&>(*x).value() != static_cast<const UBool&>(*y).value()) return false;
        break;
      case ValueKind::bytes:
        if (static_cast<const UBytes&>(*x).bytes() != static_cast<const UBytes&>(*y).bytes()) return false;
        break;
      case ValueKind::symbol:
        if (static_cast<const USymbol&>(*x).name() != static_cast<const USymbol&>(*y).name()) return false;
        break;
      case ValueKind::identifier:
        if (static_cast<const UIdentifier&>(*x).name() != static_cast<const UIdentifier&>(*y).name()) return false;
        break;
      case ValueKind::reference:
        if (static_cast<const UReference&>(*x).name() != static_cast<const UReference&>(*y).name()) return false;
        break;
      case ValueKind::hash: {
        const auto& hx = static_cast<const UHash&>(*x);
        const auto& hy = static_cast<const UHash&>(*y);
        if (hx.algorithm() != hy.algorithm() || hx.digest() != hy.digest()) return false;
        break;
      }
      case ValueKind::floating:
        if (!floatsSame(static_cast<const UFloat&>(*x).value(), static_cast<const UFloat&>(*y).value())) return false;
        break;
      case ValueKind::decimal: {
        const auto& dx = static_cast<const UDecimal&>(*x);
        const auto& dy = static_cast<const UDecimal&>(*y);
        if (dx.exponent() != dy.exponent() || dx.mantissa() != dy.mantissa()) return false;
        break;
      }
      case ValueKind::timestamp: {
        const auto& tx = static_cast<const UTimestamp&>(*x).text();
        if (tx != static_cast<const UTimestamp&>(*y).text() && (guarded || !encodedEqual(*pair.a, *pair.b))) {
          return false;
        }
        break;
      }
      case ValueKind::tagged:
        // A tagged value encodes the same wherever it stands (its content's
        // levels are not counted), so it can be encoded on its own.
        if (!encodedEqual(*pair.a, *pair.b)) return false;
        break;
    }
  }
  return true;
}

}  // namespace

bool annotationsSame(const std::vector<Annotation>& a, const std::vector<Annotation>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind() != b[i].kind() || a[i].name() != b[i].name()) return false;
  }
  return true;
}

bool same(const ValuePtr& a, const ValuePtr& b) { return compareTrees(a, b, Mode::structural); }

}  // namespace internal

bool equalValues(const ValuePtr& a, const ValuePtr& b) {
  if (!a || !b) return a.get() == b.get();
  if (a.get() == b.get() || internal::compareTrees(a, b, internal::Mode::guarded)) {
    // The structure skips the subtrees both values hold, and those may be
    // values the encoder refuses (a repeated key, an annotated value without
    // annotations, too deep a tree). The two sides agree everywhere else, at
    // the same levels, so checking one side checks both.
    internal::checkEncodable(a);
    return true;
  }
  // Large encodings are compared in pieces: the kept encodings of subtrees
  // both values hold are not compared byte by byte.
  return internal::equalEncodings(a, b);
}

namespace {

using internal::MemberMap;

// The path of a spot, built only when a conflict or a container needs it.
struct SpotPath {
  // `self`: the parent's own path (the root, or the contents of an annotated
  // value); `key`: a block entry; `member`: a member of a sequence.
  enum class Kind : std::uint8_t { self, key, member };
  const std::string* parent = nullptr;
  Kind kind = Kind::self;
  std::string_view text;

  std::string str() const {
    switch (kind) {
      case Kind::self:
        return *parent;
      case Kind::key:
        return internal::keyPath(*parent, text);
      case Kind::member:
        break;
    }
    // A member key is an identifier, or "->" and a reference's target.
    std::string out(*parent);
    out += text.starts_with("->") ? "[" : "[@";
    out += text;
    out += ']';
    return out;
  }
};

// One key of a merged block with its entry in each version (null where a
// version lacks the key), and the position of ours' entry (ours' size when
// ours lacks the key).
struct BlockKey {
  std::string_view key;
  const MapEntry* base;
  const MapEntry* ours;
  const MapEntry* theirs;
  std::size_t at;
};

// The entry of `key` in `map`, trying position `hint` before the key index
// (versions of a block mostly keep their entries in place).
const MapEntry* entryOf(const UMap& map, std::string_view key, std::size_t hint) {
  const auto& entries = map.entries();
  if (hint < entries.size()) {
    const std::string& there = entries[hint].key.asText();
    // Keys copied from one another share their text.
    if ((there.data() == key.data() && there.size() == key.size()) || there == key) return &entries[hint];
  }
  auto i = map.indexOf(key);
  return i ? &entries[*i] : nullptr;
}

// The keys of a merged block in merge order: ours' keys in ours' order, then
// the keys only theirs has in theirs' order, then those only base has.
void collectKeys(const UMap& b, const UMap& o, const UMap& t, std::vector<BlockKey>& keys) {
  keys.reserve(o.size() + 8);
  const auto& eo = o.entries();
  for (std::size_t i = 0; i < eo.size(); ++i) {
    const std::string& key = eo[i].key.asText();
    keys.push_back({key, entryOf(b, key, i), &eo[i], entryOf(t, key, i), i});
  }
  const auto& et = t.entries();
  for (std::size_t i = 0; i < et.size(); ++i) {
    const std::string& key = et[i].key.asText();
    if (entryOf(o, key, i) == nullptr) keys.push_back({key, entryOf(b, key, i), nullptr, &et[i], eo.size()});
  }
  const auto& eb = b.entries();
  for (std::size_t i = 0; i < eb.size(); ++i) {
    const std::string& key = eb[i].key.asText();
    if (entryOf(o, key, i) == nullptr && entryOf(t, key, i) == nullptr) {
      keys.push_back({key, &eb[i], nullptr, nullptr, eo.size()});
    }
  }
}

// The pairs of versions a block scan answers for.
enum class Pairing : std::uint8_t { oursTheirs, baseOurs, baseTheirs };

// Three blocks without repeated keys, read once: which pairs of the three are
// the same (`internal::same`), and which keys need a merge step of their own.
// Most keys of a large block hold one and the same value object in all three
// versions; those are passed over without being recorded, so what the scan
// keeps is in proportion to the differences. The values that differ are
// compared only when a pair is asked about, and each pair at most once.
class BlockScan {
 public:
  BlockScan(const UMap& b, const UMap& o, const UMap& t);
  // Three blocks with the keys of one block at the same positions (that
  // block or overlays of it): only the `candidates` positions, where some of
  // them differ from it, are read.
  BlockScan(const UMap& b, const UMap& o, const UMap& t, const std::vector<std::uint32_t>& candidates);

  // Whether the pair holds the same keys with the same values; `compare`
  // decides for one key whose two values are different objects.
  template <typename Compare>
  bool sameValues(Pairing pairing, Compare&& compare) {
    const auto which = static_cast<std::size_t>(pairing);
    std::optional<bool>& answer = answers_[which];
    if (!answer) {
      const Pair& pair = pairs_[which];
      const MapEntry* BlockKey::*x = pairing == Pairing::oursTheirs ? &BlockKey::ours : &BlockKey::base;
      const MapEntry* BlockKey::*y = pairing == Pairing::baseOurs ? &BlockKey::ours : &BlockKey::theirs;
      bool result = pair.sameKeys;
      for (std::size_t i = 0; result && i < pair.differing.size(); ++i) {
        const BlockKey& key = diffs_[pair.differing[i]];
        result = compare(key, pairing, *(key.*x), *(key.*y));
      }
      answer = result;
    }
    return *answer;
  }

  // The keys that need a merge step, in merge order: ours' keys whose entry
  // in theirs is missing or holds another object (or that hold no value),
  // then the keys ours lacks and theirs has. Every other key of ours merges
  // to ours' own entry.
  std::vector<BlockKey> steps() const {
    std::vector<BlockKey> out;
    for (const BlockKey& key : diffs_) {
      if (key.ours == nullptr ? key.theirs != nullptr
                              : key.theirs == nullptr || key.ours->value.get() != key.theirs->value.get() ||
                                    !key.ours->value) {
        out.push_back(key);
      }
    }
    return out;
  }

 private:
  // For one pair: whether both blocks hold the same keys, and the keys (in
  // `diffs_`) where their values are different objects.
  struct Pair {
    bool sameKeys;
    std::vector<std::uint32_t> differing;
  };
  static void note(Pair& pair, const MapEntry* x, const MapEntry* y, std::size_t at) {
    if (!pair.sameKeys) return;
    if (x == nullptr || y == nullptr) {
      pair.sameKeys = false;
      pair.differing.clear();
    } else if (x->value.get() != y->value.get()) {
      pair.differing.push_back(static_cast<std::uint32_t>(at));
    }
  }
  Pair& pair(Pairing pairing) { return pairs_[static_cast<std::size_t>(pairing)]; }

  // Every key that is not held by all three versions with one value object,
  // in merge order.
  std::vector<BlockKey> diffs_;
  std::array<Pair, 3> pairs_;
  std::array<std::optional<bool>, 3> answers_;
};

BlockScan::BlockScan(const UMap& b, const UMap& o, const UMap& t)
    : pairs_{Pair{o.size() == t.size(), {}}, Pair{b.size() == o.size(), {}}, Pair{b.size() == t.size(), {}}} {
  // With distinct keys and blocks of one size, every key of one found in the
  // other means both hold the same keys, matched one to one.
  Pair& ot = pair(Pairing::oursTheirs);
  Pair& bo = pair(Pairing::baseOurs);
  Pair& bt = pair(Pairing::baseTheirs);
  const auto& eo = o.entries();
  const auto& et = t.entries();
  const auto& eb = b.entries();
  std::size_t inBase = 0;
  std::size_t inTheirs = 0;
  for (std::size_t i = 0; i < eo.size(); ++i) {
    // Most keys of a large block: at one position in all three versions,
    // holding one object.
    const UValue* held = eo[i].value.get();
    if (held != nullptr && i < eb.size() && i < et.size() && eb[i].value.get() == held &&
        et[i].value.get() == held && internal::sameKeyText(eb[i].key, eo[i].key) &&
        internal::sameKeyText(et[i].key, eo[i].key)) {
      ++inBase;
      ++inTheirs;
      continue;
    }
    const std::string& key = eo[i].key.asText();
    const MapEntry* base = entryOf(b, key, i);
    const MapEntry* theirs = entryOf(t, key, i);
    inBase += base != nullptr ? 1 : 0;
    inTheirs += theirs != nullptr ? 1 : 0;
    const UValue* value = eo[i].value.get();
    if (value != nullptr && base != nullptr && theirs != nullptr && base->value.get() == value &&
        theirs->value.get() == value) {
      continue;
    }
    const std::size_t at = diffs_.size();
    diffs_.push_back({key, base, &eo[i], theirs, i});
    note(ot, &eo[i], theirs, at);
    note(bo, base, &eo[i], at);
    if (base != nullptr || theirs != nullptr) note(bt, base, theirs, at);
  }
  // Keys are distinct: when ours holds all of theirs' (or base's) keys, there
  // are none left to add.
  for (std::size_t i = 0; inTheirs < et.size() && i < et.size(); ++i) {
    const std::string& key = et[i].key.asText();
    if (entryOf(o, key, i) != nullptr) continue;
    const MapEntry* base = entryOf(b, key, i);
    const std::size_t at = diffs_.size();
    diffs_.push_back({key, base, nullptr, &et[i], eo.size()});
    note(ot, nullptr, &et[i], at);
    note(bt, base, &et[i], at);
  }
  for (std::size_t i = 0; inBase < eb.size() && i < eb.size(); ++i) {
    const std::string& key = eb[i].key.asText();
    if (entryOf(o, key, i) != nullptr || entryOf(t, key, i) != nullptr) continue;
    const std::size_t at = diffs_.size();
    diffs_.push_back({key, &eb[i], nullptr, nullptr, eo.size()});
    note(bo, &eb[i], nullptr, at);
    note(bt, &eb[i], nullptr, at);
  }
}

BlockScan::BlockScan(const UMap& b, const UMap& o, const UMap& t, const std::vector<std::uint32_t>& candidates)
    : pairs_{Pair{true, {}}, Pair{true, {}}, Pair{true, {}}} {
  Pair& ot = pair(Pairing::oursTheirs);
  Pair& bo = pair(Pairing::baseOurs);
  Pair& bt = pair(Pairing::baseTheirs);
  for (const std::uint32_t i : candidates) {
    const MapEntry& eb = b.entryAt(i);
    const MapEntry& eo = o.entryAt(i);
    const MapEntry& et = t.entryAt(i);
    const UValue* held = eo.value.get();
    if (held != nullptr && eb.value.get() == held && et.value.get() == held) continue;
    const std::size_t at = diffs_.size();
    diffs_.push_back({eo.key.asText(), &eb, &eo, &et, i});
    note(ot, &eo, &et, at);
    note(bo, &eb, &eo, at);
    note(bt, &eb, &et, at);
  }
}

// The positions where blocks that share one block's keys may differ: where
// any of them, as an overlay, differs from that block. Nothing when they do
// not share one block's keys.
std::optional<std::vector<std::uint32_t>> overlayCandidates(const UMap& b, const UMap& o, const UMap& t) {
  const auto keysOf = [](const UMap& map) { return map.overlayOf() != nullptr ? map.overlayOf() : &map; };
  const UMap* under = keysOf(o);
  if (keysOf(b) != under || keysOf(t) != under) return std::nullopt;
  std::vector<std::uint32_t> out;
  for (const UMap* map : {&b, &o, &t}) {
    const auto& positions = map->overlayPositions();
    const std::size_t middle = out.size();
    out.insert(out.end(), positions.begin(), positions.end());
    std::inplace_merge(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(middle), out.end());
  }
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The scan of three blocks: of the positions where they may differ, when they
// share one block's keys; of all their entries otherwise.
std::unique_ptr<BlockScan> scanBlocks(const UMap& b, const UMap& o, const UMap& t) {
  if (auto candidates = overlayCandidates(b, o, t)) return std::make_unique<BlockScan>(b, o, t, *candidates);
  return std::make_unique<BlockScan>(b, o, t);
}

// A block the block scan can read: a map without repeated keys.
const UMap* scannable(const ValuePtr& value) {
  const auto* map = as<UMap>(value);
  return map != nullptr && !map->hasDuplicateKeys() ? map : nullptr;
}

const ValuePtr& valueOf(const MapEntry* entry) {
  static const ValuePtr absent;
  return entry != nullptr ? entry->value : absent;
}

// The merge, with an explicit stack of open containers instead of recursion.
class Merger {
 public:
  ValuePtr run(const ValuePtr& base, const ValuePtr& ours, const ValuePtr& theirs);
  std::vector<MergeConflict> takeConflicts() { return std::move(conflicts_); }

 private:
  struct Frame {
    enum class Kind : std::uint8_t { annotated, block, sequence };
    Kind kind;
    ValuePtr b, o, t;
    std::string path;
    std::size_t next = 0;  // the next child to start
    // block: the keys that need a merge step in merge order, the entries kept
    // so far, and how many of ours' entries are behind (kept or stepped)
    std::vector<BlockKey> keys;
    std::vector<MapEntry> entries;
    std::size_t oursDone = 0;
    // block whose three versions share one block's keys: every step is at a
    // position of ours, and the merged entries replace ours' there (`entries`
    // stays unused); `dropped` when a step merged to nothing
    bool overlay = false;
    bool dropped = false;
    std::vector<std::pair<std::size_t, MapEntry>> replaced;
    // sequence: members of the three versions, the member keys in merge order
    // and the result of each member
    std::optional<MemberMap> bm, om, tm;
    std::vector<std::string_view> memberKeys;
    std::vector<ValuePtr> results;
    std::size_t conflictMark = 0;
    // annotated: the merged contents
    ValuePtr inner;
  };

  struct Outcome {
    bool opened = false;  // a frame was pushed; its result comes later
    ValuePtr value;
  };

  // A scan kept from comparing a block's versions, for when the merge
  // reaches those versions.
  struct KeptScan {
    std::array<const UValue*, 3> versions;
    std::unique_ptr<BlockScan> scan;
  };

  Outcome start(const ValuePtr& b, const ValuePtr& o, const ValuePtr& t, const SpotPath& path);
  // Starts the next child of the frame; false when it has no more children.
  bool startChild(Frame& frame, Outcome& outcome);
  void accept(Frame& frame, ValuePtr value);
  ValuePtr finish(Frame& frame);
  // Moves ours' entries before position `end` that are not yet behind into
  // the frame's entries.
  static void keepOurs(Frame& frame, std::size_t end);
  // Whether the pair of the three versions are the same (`internal::same`).
  // Blocks are compared through a scan of all three that is kept for when
  // the merge reaches them, so that a large block is read once; the blocks
  // inside are followed so for `depth` up to `kKeptScanDepth`.
  bool sameIn(const ValuePtr& b, const ValuePtr& o, const ValuePtr& t, Pairing pairing, int depth);
  std::unique_ptr<BlockScan> takeScan(const UValue* b, const UValue* o, const UValue* t);

  std::vector<std::unique_ptr<Frame>> stack_;
  std::vector<MergeConflict> conflicts_;
  std::vector<KeptScan> kept_;
};

// How many levels of blocks `sameIn` follows through kept scans, and how
// many kept scans wait at once.
constexpr int kKeptScanDepth = 4;
constexpr std::size_t kKeptScanMax = 16;

bool Merger::sameIn(const ValuePtr& b, const ValuePtr& o, const ValuePtr& t, Pairing pairing, int depth) {
  const ValuePtr* vb = &b;
  const ValuePtr* vo = &o;
  const ValuePtr* vt = &t;
  const ValuePtr* x = pairing == Pairing::oursTheirs ? vo : vb;
  const ValuePtr* y = pairing == Pairing::baseOurs ? vo : vt;
  // Annotated values are the same when their annotations are and their
  // contents are.
  for (;;) {
    if (x->get() == y->get()) return true;
    if (!*x || !*y) return false;
    const auto* ab = as<UAnnotated>(*vb);
    const auto* ao = as<UAnnotated>(*vo);
    const auto* at = as<UAnnotated>(*vt);
    if (ab == nullptr || ao == nullptr || at == nullptr) break;
    const UAnnotated* ax = pairing == Pairing::oursTheirs ? ao : ab;
    const UAnnotated* ay = pairing == Pairing::baseOurs ? ao : at;
    if (!internal::annotationsSame(ax->annotations(), ay->annotations())) return false;
    vb = &ab->value();
    vo = &ao->value();
    vt = &at->value();
    x = pairing == Pairing::oursTheirs ? vo : vb;
    y = pairing == Pairing::baseOurs ? vo : vt;
  }
  const UMap* mb = scannable(*vb);
  const UMap* mo = scannable(*vo);
  const UMap* mt = scannable(*vt);
  if (depth < kKeptScanDepth && mb != nullptr && mo != nullptr && mt != nullptr) {
    const std::array<const UValue*, 3> versions{mb, mo, mt};
    BlockScan* scan = nullptr;
    for (const KeptScan& kept : kept_) {
      if (kept.versions == versions) scan = kept.scan.get();
    }
    if (scan == nullptr && kept_.size() < kKeptScanMax) {
      kept_.push_back({versions, scanBlocks(*mb, *mo, *mt)});
      scan = kept_.back().scan.get();
    }
    if (scan != nullptr) {
      // With distinct keys, two blocks are the same exactly when the scan
      // finds their keys and values the same.
      return scan->sameValues(pairing, [this, depth](const BlockKey& key, Pairing p, const MapEntry&, const MapEntry&) {
        return sameIn(valueOf(key.base), valueOf(key.ours), valueOf(key.theirs), p, depth + 1);
      });
    }
  }
  return internal::same(*x, *y);
}

std::unique_ptr<BlockScan> Merger::takeScan(const UValue* b, const UValue* o, const UValue* t) {
  const std::array<const UValue*, 3> versions{b, o, t};
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->versions == versions) {
      std::unique_ptr<BlockScan> scan = std::move(it->scan);
      kept_.erase(it);
      return scan;
    }
  }
  return nullptr;
}

Merger::Outcome Merger::start(const ValuePtr& b, const ValuePtr& o, const ValuePtr& t, const SpotPath& path) {
  if (o.get() == t.get()) return {false, o};
  const UMap* mb = scannable(b);
  const UMap* mo = scannable(o);
  const UMap* mt = scannable(t);
  if (mb != nullptr && mo != nullptr && mt != nullptr) {
    std::unique_ptr<BlockScan> scan = takeScan(mb, mo, mt);
    if (!scan) scan = scanBlocks(*mb, *mo, *mt);
    const auto compare = [this](const BlockKey& key, Pairing pairing, const MapEntry&, const MapEntry&) {
      return sameIn(valueOf(key.base), valueOf(key.ours), valueOf(key.theirs), pairing, 1);
    };
    if (scan->sameValues(Pairing::oursTheirs, compare)) return {false, o};
    if (scan->sameValues(Pairing::baseOurs, compare)) return {false, t};
    if (scan->sameValues(Pairing::baseTheirs, compare)) return {false, o};
    auto frame = std::make_unique<Frame>();
    frame->b = b;
    frame->o = o;
    frame->t = t;
    frame->kind = Frame::Kind::block;
    frame->path = path.str();
    frame->keys = scan->steps();
    frame->overlay = overlayCandidates(*mb, *mo, *mt).has_value();
    if (frame->overlay) {
      frame->replaced.reserve(frame->keys.size());
    } else {
      std::size_t added = 0;
      for (const BlockKey& key : frame->keys) added += key.ours == nullptr ? 1 : 0;
      frame->entries.reserve(mo->size() + added);
    }
    stack_.push_back(std::move(frame));
    return {true, nullptr};
  }
  if (sameIn(b, o, t, Pairing::oursTheirs, 0)) return {false, o};
  if (sameIn(b, o, t, Pairing::baseOurs, 0)) return {false, t};
  if (sameIn(b, o, t, Pairing::baseTheirs, 0)) return {false, o};
  if (b && o && t && b->kind() == o->kind() && b->kind() == t->kind()) {
    auto frame = std::make_unique<Frame>();
    frame->b = b;
    frame->o = o;
    frame->t = t;
    switch (b->kind()) {
      case ValueKind::annotated: {
        const auto& ab = static_cast<const UAnnotated&>(*b).annotations();
        if (!internal::annotationsSame(static_cast<const UAnnotated&>(*o).annotations(), ab) ||
            !internal::annotationsSame(static_cast<const UAnnotated&>(*t).annotations(), ab)) {
          break;
        }
        frame->kind = Frame::Kind::annotated;
        frame->path = path.str();
        stack_.push_back(std::move(frame));
        return {true, nullptr};
      }
      case ValueKind::map: {
        frame->kind = Frame::Kind::block;
        frame->path = path.str();
        collectKeys(static_cast<const UMap&>(*b), static_cast<const UMap&>(*o), static_cast<const UMap&>(*t),
                    frame->keys);
        frame->entries.reserve(frame->keys.size());
        stack_.push_back(std::move(frame));
        return {true, nullptr};
      }
      case ValueKind::seq: {
        frame->bm = internal::members(static_cast<const USeq&>(*b));
        if (!frame->bm) break;
        frame->om = internal::members(static_cast<const USeq&>(*o));
        if (!frame->om) break;
        frame->tm = internal::members(static_cast<const USeq&>(*t));
        if (!frame->tm) break;
        frame->kind = Frame::Kind::sequence;
        frame->path = path.str();
        auto& keys = frame->memberKeys;
        for (const auto& key : frame->bm->keys()) keys.push_back(key);
        for (const auto& key : frame->om->keys()) {
          if (!frame->bm->contains(key)) keys.push_back(key);
        }
        for (const auto& key : frame->tm->keys()) {
          if (!frame->bm->contains(key) && !frame->om->contains(key)) keys.push_back(key);
        }
        frame->results.reserve(keys.size());
        frame->conflictMark = conflicts_.size();
        stack_.push_back(std::move(frame));
        return {true, nullptr};
      }
      default:
        break;
    }
  }
  conflicts_.push_back(MergeConflict{path.str(), b, o, t});
  return {false, nullptr};
}

void Merger::keepOurs(Frame& frame, std::size_t end) {
  if (frame.overlay || end <= frame.oursDone) return;
  const auto& eo = static_cast<const UMap&>(*frame.o).entries();
  frame.entries.insert(frame.entries.end(), eo.begin() + static_cast<std::ptrdiff_t>(frame.oursDone),
                       eo.begin() + static_cast<std::ptrdiff_t>(end));
  frame.oursDone = end;
}

bool Merger::startChild(Frame& frame, Outcome& outcome) {
  switch (frame.kind) {
    case Frame::Kind::annotated: {
      if (frame.next > 0) return false;
      ++frame.next;
      outcome = start(static_cast<const UAnnotated&>(*frame.b).value(), static_cast<const UAnnotated&>(*frame.o).value(),
                      static_cast<const UAnnotated&>(*frame.t).value(), SpotPath{&frame.path, SpotPath::Kind::self, {}});
      return true;
    }
    case Frame::Kind::block: {
      const std::size_t oursSize = static_cast<const UMap&>(*frame.o).size();
      if (frame.next >= frame.keys.size()) {
        keepOurs(frame, oursSize);
        return false;
      }
      const BlockKey& key = frame.keys[frame.next++];
      // The keys between two steps merge to ours' entries as they are.
      keepOurs(frame, key.at);
      if (key.at < oursSize) frame.oursDone = key.at + 1;
      outcome = start(valueOf(key.base), valueOf(key.ours), valueOf(key.theirs),
                      SpotPath{&frame.path, SpotPath::Kind::key, key.key});
      return true;
    }
    case Frame::Kind::sequence: {
      if (frame.next >= frame.memberKeys.size()) return false;
      const std::string_view key = frame.memberKeys[frame.next++];
      auto item = [&](const ValuePtr& sequence, const std::optional<MemberMap>& map) -> ValuePtr {
        auto i = map->find(key);
        return i ? static_cast<const USeq&>(*sequence).items()[map->position(*i)] : nullptr;
      };
      outcome = start(item(frame.b, frame.bm), item(frame.o, frame.om), item(frame.t, frame.tm),
                      SpotPath{&frame.path, SpotPath::Kind::member, key});
      return true;
    }
  }
  return false;
}

void Merger::accept(Frame& frame, ValuePtr value) {
  switch (frame.kind) {
    case Frame::Kind::annotated:
      frame.inner = std::move(value);
      break;
    case Frame::Kind::block: {
      const BlockKey& key = frame.keys[frame.next - 1];
      if (frame.overlay) {
        if (value) {
          frame.replaced.emplace_back(key.at, MapEntry(key.ours->key, std::move(value), key.ours->comments()));
        } else {
          frame.dropped = true;
        }
        break;
      }
      if (!value) break;
      // The key and comment lines of ours' entry, else of theirs'.
      const MapEntry* source = key.ours != nullptr ? key.ours : key.theirs;
      if (source != nullptr) {
        frame.entries.emplace_back(source->key, std::move(value), source->comments());
      } else {
        frame.entries.emplace_back(std::string(key.key), std::move(value));
      }
      break;
    }
    case Frame::Kind::sequence:
      frame.results.push_back(std::move(value));
      break;
  }
}

ValuePtr Merger::finish(Frame& frame) {
  switch (frame.kind) {
    case Frame::Kind::annotated:
      if (!frame.inner) return nullptr;
      return mk<UAnnotated>(static_cast<const UAnnotated&>(*frame.o).annotations(), frame.inner);
    case Frame::Kind::block: {
      const auto& mo = static_cast<const UMap&>(*frame.o);
      Ref<const UMap> merged;
      if (frame.overlay && !frame.dropped) {
        // Ours' entries with the merged ones in their places.
        merged = mk<UMap>(static_pointer_cast<const UMap>(frame.o), std::move(frame.replaced),
                          mo.trailingComments(), mo.ordered());
      } else {
        if (frame.overlay) {
          // Ours' entries, the merged ones in their places, without the keys
          // that merged to nothing.
          // Steps and merged entries come in ascending positions.
          std::size_t step = 0;
          std::size_t k = 0;
          frame.entries.reserve(mo.size());
          for (std::size_t i = 0; i < mo.size(); ++i) {
            if (step < frame.keys.size() && frame.keys[step].at == i) {
              ++step;
              if (k < frame.replaced.size() && frame.replaced[k].first == i) {
                frame.entries.push_back(std::move(frame.replaced[k++].second));
              }
            } else {
              frame.entries.push_back(mo.entryAt(i));
            }
          }
        }
        // Usually ours' keys at ours' positions: ours' key index then serves.
        merged = mk<UMap>(std::move(frame.entries), mo, mo.trailingComments(), mo.ordered());
      }
      // Usually ours' keys in ours' order: then the encoder's key order of
      // ours holds for the merged block too.
      internal::inheritKeyOrder(mo, *merged);
      return merged;
    }
    case Frame::Kind::sequence:
      break;
  }
  // A conflict inside a member leaves the sequence out without a conflict of
  // its own.
  if (conflicts_.size() > frame.conflictMark) return nullptr;
  std::unordered_set<std::string> kept;
  std::unordered_map<std::string_view, std::size_t> resultOf;
  for (std::size_t i = 0; i < frame.memberKeys.size(); ++i) {
    if (!frame.results[i]) continue;
    kept.emplace(frame.memberKeys[i]);
    resultOf.emplace(frame.memberKeys[i], i);
  }
  auto order = internal::mergeOrder(frame.bm->keys(), frame.om->keys(), frame.tm->keys(), kept);
  if (!order) {
    conflicts_.push_back(MergeConflict{frame.path, frame.b, frame.o, frame.t});
    return nullptr;
  }
  const auto& so = static_cast<const USeq&>(*frame.o);
  const auto& st = static_cast<const USeq&>(*frame.t);
  std::vector<ValuePtr> items;
  std::vector<std::vector<std::string>> comments;
  items.reserve(order->size());
  comments.reserve(order->size());
  bool anyComment = false;
  for (const auto& key : *order) {
    items.push_back(frame.results[resultOf.at(key)]);
    if (auto i = frame.om->find(key)) {
      comments.push_back(so.commentsAt(frame.om->position(*i)));
    } else if (auto j = frame.tm->find(key)) {
      comments.push_back(st.commentsAt(frame.tm->position(*j)));
    } else {
      comments.emplace_back();
    }
    anyComment = anyComment || !comments.back().empty();
  }
  if (!anyComment) comments.clear();
  return mk<USeq>(std::move(items), so.columns(), std::move(comments));
}

ValuePtr Merger::run(const ValuePtr& base, const ValuePtr& ours, const ValuePtr& theirs) {
  const std::string root;
  Outcome outcome = start(base, ours, theirs, SpotPath{&root, SpotPath::Kind::self, {}});
  if (!outcome.opened) return outcome.value;
  ValuePtr returned;
  bool hasReturned = false;
  while (!stack_.empty()) {
    Frame& frame = *stack_.back();
    if (hasReturned) {
      accept(frame, std::move(returned));
      hasReturned = false;
    }
    bool opened = false;
    Outcome child;
    while (startChild(frame, child)) {
      if (child.opened) {
        opened = true;
        break;
      }
      accept(frame, std::move(child.value));
    }
    if (opened) continue;
    returned = finish(frame);
    hasReturned = true;
    stack_.pop_back();
  }
  return returned;
}

// The slot of a container's check mark, or null for other kinds.
const internal::EncodingMemoSlot* checkMarkOf(const UValue* value) {
  if (const auto* map = as<UMap>(value)) return &map->encodingMemo();
  if (const auto* seq = as<USeq>(value)) return &seq->encodingMemo();
  return nullptr;
}

// Checks the value unless it passed before; `checked` passed before it, and
// the subtrees the value shares with it at the same place are not walked. A
// value never changes, so a container that passed stays encodable: merging
// again over the same versions (a merge resolved and run again, a pending
// merge settled, a merge after the load's check) need not walk it again. The
// mark lives in the container itself, so it holds nothing alive and goes
// with it.
void checkEncodable(const ValuePtr& value, const ValuePtr& checked) {
  const internal::EncodingMemoSlot* mark = checkMarkOf(value.get());
  if (mark != nullptr && mark->passedCheck()) return;
  internal::checkEncodable(value, checked);
  if (mark != nullptr) mark->markPassedCheck();
}

}  // namespace

void prepareMerge(const ValuePtr& value) { checkEncodable(value, nullptr); }

MergeResult mergeValues(const ValuePtr& base, const ValuePtr& ours, const ValuePtr& theirs) {
  // Every input must be encodable before anything is merged, and the first
  // failure in the order base, ours, theirs is the one reported. Once base
  // has passed, the subtrees the other two share with it at the same place
  // need no second look.
  checkEncodable(base, nullptr);
  checkEncodable(ours, base);
  checkEncodable(theirs, base);
  Merger merger;
  ValuePtr value = merger.run(base, ours, theirs);
  auto conflicts = merger.takeConflicts();
  if (!conflicts.empty()) value = nullptr;
  return MergeResult(std::move(value), std::move(conflicts));
}

}  // namespace pelvox
