// The structural diff: the patch operations that turn one value into another
// (`diffValues`, `internal::planDiff`), checked against their target.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cbor_impl.h"
#include "live_places.h"
#include "merge_impl.h"
#include "patch_impl.h"
#include "pelvox/merge.h"
#include "pelvox/patch.h"
#include "pelvox/sha256.h"
#include "sequence_impl.h"

namespace pelvox {

namespace {

std::vector<int> digestNumbers(const Bytes& digest) {
  std::vector<int> out;
  out.reserve(digest.size());
  for (unsigned char byte : digest) out.push_back(byte);
  return out;
}

using internal::identityPath;
using internal::indexPath;
using internal::keyPath;
using internal::MemberMap;

constexpr std::size_t kStays = static_cast<std::size_t>(-1);

// The plan's own counters and member numbers are 32 bits wide, so that its
// arrays, read in random order, take half the cache (a sequence has far fewer
// than 2^32 items: each is a value of its own).
using PlanIndex = std::uint32_t;
constexpr PlanIndex kNoPlace = static_cast<PlanIndex>(-1);

// The first place in the sorted `sorted` whose value is not below `value`
// (std::lower_bound without branches: in a long random run of searches the
// processor cannot guess which way each step goes).
std::size_t lowerBound(const std::vector<PlanIndex>& sorted, PlanIndex value) {
  if (sorted.empty()) return 0;
  const PlanIndex* base = sorted.data();
  std::size_t length = sorted.size();
  while (length > 1) {
    const std::size_t half = length / 2;
    base = base[half - 1] < value ? base + half : base;
    length -= half;
  }
  return static_cast<std::size_t>(base - sorted.data()) + (*base < value ? 1 : 0);
}

// The ranks ending the best increasing runs of each length, ascending, as a
// longest-run search keeps them, with the number of them below a rank.
class RunTails {
 public:
  std::size_t size() const { return ranks_.size(); }
  // The number of tails whose rank is below `rank`.
  std::size_t below(PlanIndex rank) const {
    const std::size_t n = ranks_.size();
    if (n == 0 || ranks_.back() < rank) return n;
    if (n > kCounted) return lowerBound(ranks_, rank);
    // The whole groups below it, then the tails below it in the next group:
    // plain counting loops, which the compiler turns into vector compares
    // (a binary search waits on each step's load, in a random order).
    std::size_t groups = 0;
    for (const PlanIndex last : lasts_) groups += last < rank ? 1 : 0;
    const std::size_t begin = groups * kGroup;
    const std::size_t end = std::min(n, begin + kGroup);
    std::size_t at = begin;
    for (std::size_t q = begin; q < end; ++q) at += ranks_[q] < rank ? 1 : 0;
    return at;
  }
  // Puts the rank at `at` (at most `size()`).
  void set(std::size_t at, PlanIndex rank) {
    if (at == ranks_.size()) {
      ranks_.push_back(rank);
    } else {
      ranks_[at] = rank;
    }
    if (at % kGroup == kGroup - 1) {
      if (at / kGroup == lasts_.size()) {
        lasts_.push_back(rank);
      } else {
        lasts_[at / kGroup] = rank;
      }
    }
  }

 private:
  static constexpr std::size_t kGroup = 32;
  static constexpr std::size_t kCounted = 64 * kGroup;
  std::vector<PlanIndex> ranks_;
  std::vector<PlanIndex> lasts_;  // the last rank of each whole group
};

// Plans the adds and moves that turn the members of a (its dropped members
// already removed) into the order of b. The members that keep their place
// are a longest run of a's kept members that b leaves in a's order, so no
// plan has fewer moves; every other member of b is added, or moved, right
// after the member that precedes it in b (at the front for b's first).
// Returns, for each member of b, the position its operation names, or kStays.
// `inA` gives, for each member of b, its member number in a or kStays;
// `inB` says which members of a b keeps.
//
// O(n log n). The slots of the final order are the staying members, the new
// slots of the added and moved ones, and the dead slots that moved members
// leave: the members of b that follow a staying member (or start b) and do
// not stay take new slots right after it, in b's order, and before the dead
// slots of the ranks up to the next staying member. When member i of b takes
// its new slot, the members of b before it are all in place, the later ones
// that stay come after it, and the later moved ones still hold their old
// slots: its position is i plus the number of those old slots placed before
// its new one, counted from the end of b backwards with a Fenwick tree.
// When `oldOfA` and `newOfB` are given, they receive each member of a's old
// place (PlannedPlaces::kNone for one b does not keep) and each member of b's
// new place (kNone for one that stays); the result is the number of places.
std::vector<std::size_t> placeMembers(const std::vector<std::size_t>& inA, const std::vector<char>& inB,
                                      std::vector<PlanIndex>* oldOfA = nullptr,
                                      std::vector<PlanIndex>* newOfB = nullptr, PlanIndex* places = nullptr) {
  const std::size_t m = inA.size();
  if (inB.size() + m >= kNoPlace) throw std::length_error("sequence too long to compare");
  // The rank of each kept member of a in a's order, by member of a.
  std::vector<PlanIndex> rankOfA(inB.size(), kNoPlace);
  PlanIndex kept = 0;
  for (std::size_t k = 0; k < inB.size(); ++k) {
    if (inB[k] != 0) rankOfA[k] = kept++;
  }
  std::vector<PlanIndex> rank(m, kNoPlace);
  for (std::size_t i = 0; i < m; ++i) {
    if (inA[i] != kStays) rank[i] = rankOfA[inA[i]];
  }
  // A longest strictly increasing run of ranks in b's order (patience).
  std::vector<PlanIndex> tails;  // b positions ending the best run of each length
  RunTails tailRanks;            // their ranks, apart for the search
  std::vector<PlanIndex> previous(m, kNoPlace);
  for (std::size_t i = 0; i < m; ++i) {
    if (rank[i] == kNoPlace) continue;
    const std::size_t at = tailRanks.below(rank[i]);
    if (at != 0) previous[i] = tails[at - 1];
    if (at == tails.size()) {
      tails.push_back(static_cast<PlanIndex>(i));
    } else {
      tails[at] = static_cast<PlanIndex>(i);
    }
    tailRanks.set(at, rank[i]);
  }
  std::vector<char> stays(m, 0);
  for (PlanIndex i = tails.empty() ? kNoPlace : tails.back(); i != kNoPlace; i = previous[i]) stays[i] = 1;

  // The places of the final order: `newPlace` of each member of b that does
  // not stay, `oldPlace` of each kept member of a by rank.
  std::vector<PlanIndex> newPlace(m, kNoPlace);
  std::vector<PlanIndex> oldPlace(kept, kNoPlace);
  PlanIndex order = 0;
  PlanIndex nextRank = 0;  // the ranks below it are placed
  auto deadUpTo = [&](PlanIndex r) {
    for (; nextRank < r; ++nextRank) oldPlace[nextRank] = order++;
  };
  for (std::size_t i = 0; i < m; ++i) {
    if (stays[i] == 0) {
      newPlace[i] = order++;
      continue;
    }
    deadUpTo(rank[i]);
    oldPlace[rank[i]] = order++;
    nextRank = rank[i] + 1;
  }
  deadUpTo(kept);
  if (oldOfA != nullptr) {
    oldOfA->assign(inB.size(), kNoPlace);
    for (std::size_t k = 0; k < inB.size(); ++k) {
      if (rankOfA[k] != kNoPlace) (*oldOfA)[k] = oldPlace[rankOfA[k]];
    }
    *places = order;
  }

  internal::LivePlaces movedLater(order);
  std::vector<std::size_t> placed(m, kStays);
  for (std::size_t i = m; i-- > 0;) {
    if (newPlace[i] == kNoPlace) continue;
    placed[i] = i + movedLater.before(newPlace[i]);
    if (rank[i] != kNoPlace) movedLater.add(oldPlace[rank[i]]);
  }
  if (newOfB != nullptr) *newOfB = std::move(newPlace);
  return placed;
}

// The diff walk, with an explicit stack of open containers instead of
// recursion. Operations are emitted depth first: each container finishes its
// own operations, those inside its kept entries and items included, before
// its parent goes on.
class Differ {
 public:
  explicit Differ(std::vector<PatchOperation>& operations) : operations_(operations) {}
  void run(const ValuePtr& from, const ValuePtr& to);
  // The identity map of `from` when it is an identified sequence compared
  // by identity; applying the operations can use it.
  const MemberMap* rootMembers() const { return rootMembers_ ? &*rootMembers_ : nullptr; }
  // With `rootMembers`: for each operation, the member of that map its path
  // names first, or MemberMap::kEmpty (see `applyOperations`).
  const std::vector<std::size_t>* rootHints() const { return rootMembers_ ? &hints_ : nullptr; }
  // With `rootMembers`: the plan's places of the root sequence's members and
  // of each move of its items (see `producesTarget`).
  const internal::PlannedPlaces* rootPlaces() const { return rootMembers_ ? &places_ : nullptr; }
  std::optional<MemberMap> takeRootMembers() { return std::move(rootMembers_); }
  std::vector<std::size_t> takeRootHints() { return std::move(hints_); }
  internal::PlannedPlaces takeRootPlaces() { return std::move(places_); }

 private:
  struct Frame {
    enum class Kind : std::uint8_t { annotated, block, byPosition, byIdentity };
    Kind kind;
    ValuePtr a, b;
    std::string path;
    int phase = 0;
    std::size_t next = 0;
    std::size_t mark = 0;  // annotated: the operation count when it was opened
    std::optional<MemberMap> ia, ib;
    // byIdentity: for each member of b, its member number in a or kStays;
    // for each member of a, whether b keeps it.
    std::vector<std::size_t> inA;
    std::vector<char> inB;
    // byIdentity: for each member of b, the position its add or move puts it
    // at, or kStays.
    std::vector<std::size_t> placed;
    // byIdentity at the root: for each member of b, its new place in the plan.
    std::vector<PlanIndex> newPlace;
  };

  // Looks each member of b up in a once (`inA`, `inB`); false when two
  // members of b have one name (b is then not identified).
  static bool matchMembers(Frame& frame);
  // Compares a and b at `path`: emits at once, or opens a frame and returns
  // true.
  bool visit(const ValuePtr& a, const ValuePtr& b, std::string path);
  // Goes on with the frame; true when it opened a child frame, false when
  // the frame is done.
  bool step(Frame& frame);
  void close(Frame& frame);
  void emitSet(const std::string& path, const ValuePtr& a, const ValuePtr& b);

  // Marks the operations emitted since the last mark as naming this member
  // of the root sequence (operations inside a member's item name it too).
  void noteRoot(std::size_t member) { hints_.resize(operations_.size(), member); }

  std::vector<PatchOperation>& operations_;
  std::vector<std::unique_ptr<Frame>> stack_;
  std::optional<MemberMap> rootMembers_;
  std::vector<std::size_t> hints_;
  internal::PlannedPlaces places_;
};

bool Differ::matchMembers(Frame& frame) {
  const MemberMap& ia = *frame.ia;
  const MemberMap& ib = *frame.ib;
  frame.inA.assign(ib.size(), kStays);
  frame.inB.assign(ia.size(), 0);
  // b's names not in a; b's names in a are told apart by their member of a.
  std::unordered_set<std::string_view> added;
  for (std::size_t i = 0; i < ib.size(); ++i) {
    if (i + 8 < ib.size()) ia.prefetch(ib.hashAt(i + 8));
    if (const auto k = ia.find(ib.keys()[i], ib.hashAt(i))) {
      if (frame.inB[*k] != 0) return false;
      frame.inA[i] = *k;
      frame.inB[*k] = 1;
    } else if (!added.insert(ib.keys()[i]).second) {
      return false;
    }
  }
  return true;
}

void Differ::emitSet(const std::string& path, const ValuePtr& a, const ValuePtr& b) {
  // Two values that are not structurally the same can still be one value
  // (texts that differ only in malformed UTF-8 both encode the replacement
  // character); no operation can express that, and none is needed.
  if (equalValues(a, b)) return;
  operations_.emplace_back("set", path, a, b);
}

bool Differ::visit(const ValuePtr& a, const ValuePtr& b, std::string path) {
  if (internal::same(a, b)) return false;
  const ValueKind kind = a->kind();
  if (kind == b->kind()) {
    auto frame = std::make_unique<Frame>();
    frame->a = a;
    frame->b = b;
    frame->path = std::move(path);
    switch (kind) {
      case ValueKind::annotated:
        if (internal::annotationsSame(static_cast<const UAnnotated&>(*a).annotations(),
                                      static_cast<const UAnnotated&>(*b).annotations())) {
          frame->kind = Frame::Kind::annotated;
          frame->mark = operations_.size();
          stack_.push_back(std::move(frame));
          return true;
        }
        break;
      case ValueKind::map:
        frame->kind = Frame::Kind::block;
        stack_.push_back(std::move(frame));
        return true;
      case ValueKind::seq:
        frame->ia = internal::identified(static_cast<const USeq&>(*a));
        if (frame->ia) frame->ib = internal::identifiedUnindexed(static_cast<const USeq&>(*b));
        if (frame->ia && frame->ib && matchMembers(*frame)) {
          frame->kind = Frame::Kind::byIdentity;
        } else {
          frame->kind = Frame::Kind::byPosition;
          frame->ia.reset();
          frame->ib.reset();
        }
        stack_.push_back(std::move(frame));
        return true;
      default:
        break;
    }
    path = std::move(frame->path);
  }
  emitSet(path, a, b);
  return false;
}

bool Differ::step(Frame& frame) {
  switch (frame.kind) {
    case Frame::Kind::annotated: {
      if (frame.phase != 0) return false;
      frame.phase = 1;
      return visit(static_cast<const UAnnotated&>(*frame.a).value(), static_cast<const UAnnotated&>(*frame.b).value(),
                   frame.path);
    }
    case Frame::Kind::block: {
      const auto& ma = static_cast<const UMap&>(*frame.a);
      const auto& mb = static_cast<const UMap&>(*frame.b);
      const auto& ea = ma.entries();
      const auto& eb = mb.entries();
      if (frame.phase == 0) {
        // Drops and changes inside kept entries, in a's order.
        while (frame.next < ea.size()) {
          const std::size_t i = frame.next++;
          const std::string& key = ea[i].key.asText();
          const MapEntry* match = nullptr;
          if (i < eb.size() && internal::sameKeyText(eb[i].key, ea[i].key)) {
            match = &eb[i];
          } else if (auto j = mb.indexOf(key)) {
            match = &eb[*j];
          }
          if (match == nullptr) {
            operations_.emplace_back("drop", keyPath(frame.path, key), ea[i].value);
          } else if (ea[i].value.get() != match->value.get()) {
            if (visit(ea[i].value, match->value, keyPath(frame.path, key))) return true;
          }
        }
        frame.phase = 1;
        frame.next = 0;
      }
      // Then the additions, in b's order.
      for (; frame.next < eb.size(); ++frame.next) {
        const std::string& key = eb[frame.next].key.asText();
        const bool inA = (frame.next < ea.size() && internal::sameKeyText(ea[frame.next].key, eb[frame.next].key)) ||
                         ma.indexOf(key);
        if (!inA) operations_.emplace_back("add", keyPath(frame.path, key), nullptr, eb[frame.next].value);
      }
      return false;
    }
    case Frame::Kind::byPosition: {
      const auto& ia = static_cast<const USeq&>(*frame.a).items();
      const auto& ib = static_cast<const USeq&>(*frame.b).items();
      const std::size_t n = std::min(ia.size(), ib.size());
      while (frame.next < n) {
        const std::size_t j = frame.next++;
        if (ia[j].get() != ib[j].get() && visit(ia[j], ib[j], indexPath(frame.path, j))) return true;
      }
      // Drops from the end, so the remaining positions stay valid; then adds.
      for (std::size_t j = ia.size(); j-- > n;) operations_.emplace_back("drop", indexPath(frame.path, j), ia[j]);
      for (std::size_t i = n; i < ib.size(); ++i) {
        operations_.emplace_back("add", indexPath(frame.path, i), nullptr, ib[i]);
      }
      return false;
    }
    case Frame::Kind::byIdentity: {
      const auto& sa = static_cast<const USeq&>(*frame.a);
      const auto& sb = static_cast<const USeq&>(*frame.b);
      const MemberMap& ia = *frame.ia;
      const MemberMap& ib = *frame.ib;
      const bool root = stack_.size() == 1;
      // The operations inside the last member's item, made since this frame
      // last stepped.
      if (root && frame.next > 0) noteRoot(frame.inA[frame.next - 1]);
      if (frame.phase == 0) {
        for (std::size_t k = 0; k < ia.size(); ++k) {
          if (frame.inB[k] == 0) {
            operations_.emplace_back("drop", identityPath(frame.path, ia.keys()[k]), sa.items()[ia.position(k)]);
            if (root) noteRoot(k);
          }
        }
        if (root) {
          frame.placed = placeMembers(frame.inA, frame.inB, &places_.member, &frame.newPlace, &places_.count);
        } else {
          frame.placed = placeMembers(frame.inA, frame.inB);
        }
        frame.phase = 1;
        // Room for an operation per member; grown at least twofold so that
        // many small sequences do not reallocate the list each time.
        const std::size_t wanted = operations_.size() + ib.size();
        if (wanted > operations_.capacity()) operations_.reserve(std::max(wanted, 2 * operations_.capacity()));
      }
      while (frame.next < ib.size()) {
        const std::size_t i = frame.next++;
        // The kept members' items of a lie anywhere in a: their places are
        // requested a few members ahead, the position first, then the item.
        if (i + 16 < ib.size() && frame.inA[i + 16] != kStays) ia.prefetchPosition(frame.inA[i + 16]);
        if (i + 8 < ib.size() && frame.inA[i + 8] != kStays) {
          internal::prefetchLine(&sa.items()[ia.position(frame.inA[i + 8])]);
        }
        const std::string& name = ib.keys()[i];
        const ValuePtr& itemB = sb.items()[ib.position(i)];
        const std::size_t k = frame.inA[i];
        const std::size_t at = frame.placed[i];
        if (k == kStays) {
          operations_.emplace_back("add", indexPath(frame.path, at), nullptr, itemB);
          if (root) noteRoot(MemberMap::kEmpty);
          continue;
        }
        if (at != kStays) {
          operations_.emplace_back("move", identityPath(frame.path, name), nullptr, nullptr, indexPath(frame.path, at));
          if (root) {
            places_.operation.resize(operations_.size(), kNoPlace);
            places_.operation.back() = frame.newPlace[i];
          }
        }
        const ValuePtr& itemA = sa.items()[ia.position(k)];
        if (itemA.get() != itemB.get() && visit(itemA, itemB, identityPath(frame.path, name))) return true;
        if (root) noteRoot(k);
      }
      return false;
    }
  }
  return false;
}

void Differ::close(Frame& frame) {
  if (frame.kind != Frame::Kind::annotated) return;
  // When the contents had to be replaced whole, replace the whole annotated
  // value instead (a set at a path replaces the value there with its
  // annotations).
  const bool replacedWhole =
      std::any_of(operations_.begin() + static_cast<std::ptrdiff_t>(frame.mark), operations_.end(),
                  [&](const PatchOperation& operation) { return operation.path() == frame.path; });
  if (!replacedWhole) return;
  operations_.erase(operations_.begin() + static_cast<std::ptrdiff_t>(frame.mark), operations_.end());
  emitSet(frame.path, frame.a, frame.b);
}

void Differ::run(const ValuePtr& from, const ValuePtr& to) {
  if (!visit(from, to, std::string())) return;
  while (!stack_.empty()) {
    Frame& frame = *stack_.back();
    if (step(frame)) continue;
    close(frame);
    if (stack_.size() == 1 && frame.kind == Frame::Kind::byIdentity) rootMembers_ = std::move(frame.ia);
    stack_.pop_back();
  }
  hints_.resize(operations_.size(), MemberMap::kEmpty);
  places_.operation.resize(operations_.size(), kNoPlace);
}

}  // namespace

namespace internal {

DiffPlan planDiff(const ValuePtr& from, const ValuePtr& to) {
  DiffPlan plan;
  Differ differ(plan.operations);
  differ.run(from, to);
  plan.members = differ.takeRootMembers();
  if (plan.members) {
    plan.hints = differ.takeRootHints();
    plan.places = differ.takeRootPlaces();
  }
  return plan;
}

}  // namespace internal

DocumentPatch diffValues(const ValuePtr& from, const ValuePtr& to) {
  const Bytes fromDigest = valueDigest(from);
  const Bytes toDigest = valueDigest(to);
  std::vector<PatchOperation> operations;
  Differ differ(operations);
  differ.run(from, to);
  // The operations are validated as the check applies them (each path is
  // parsed once for both), with the failures a validating constructor and
  // then the check would report, in that order.
  DocumentPatch patch = internal::PatchAccess::withOperationsUnvalidated(
      digestNumbers(fromDigest), digestNumbers(toDigest), std::move(operations), "veldra edit");
  if (!internal::producesTarget(from, patch.operations(), to, differ.rootMembers(), differ.rootHints(),
                                internal::Validation::each, differ.rootPlaces())) {
    throw PatchException("diff plan does not produce its target");
  }
  return patch;
}

}  // namespace pelvox
