#include "tools/relationship_engine.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "base/numbers.h"

namespace {

constexpr int kMaxSteps = 16;

enum : std::uint8_t { kParent, kChild, kSpouse };
enum : std::uint8_t { kNoHint, kHintM, kHintF };

struct Edge {
  std::int32_t to;
  std::int32_t family;
  std::uint8_t type;
  std::uint8_t hint;
};

// The links of one tree snapshot as numbered nodes: every person of the tree
// (in the tree's order), then every id a family names that the tree lacks
// (reachable, never expanded). Each person's edges are stored in the order
// the search expands them: through each child family its husband then its
// wife (parent steps), then through each spouse family its children (child
// steps), its husband and its wife other than the person (spouse steps).
// The reverse lists hold, for each node, the persons with an edge into it.
//
// Holds a copy of the document, which keeps the snapshot's maps alive, so the
// views into them stay valid and the maps' addresses identify the snapshot.
class LinkIndex {
 public:
  explicit LinkIndex(const GedcomDocument& document) : doc_(document) { build(); }

  bool isFor(const GedcomDocument& document) const {
    return &document.individuals() == &doc_.individuals() && &document.families() == &doc_.families();
  }

  std::int32_t nodeOf(std::string_view id) const {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? -1 : it->second;
  }

  std::string_view personId(std::int32_t node) const { return ids_[static_cast<std::size_t>(node)]; }
  std::string_view familyId(std::int32_t family) const { return familyIds_[static_cast<std::size_t>(family)]; }

  // The first shortest path from `from` to `to` in the expansion order, as
  // edges; nothing when none has at most 16 steps.
  std::optional<std::vector<Edge>> shortestPath(std::int32_t from, std::int32_t to);

 private:
  void build();
  std::int32_t nodeFor(std::string_view id) {
    auto [it, added] = nodes_.try_emplace(id, static_cast<std::int32_t>(ids_.size()));
    if (added) ids_.push_back(id);
    return it->second;
  }

  std::pair<const Edge*, const Edge*> out(std::int32_t node) const {
    auto n = static_cast<std::size_t>(node);
    if (n >= personCount_) return {nullptr, nullptr};
    return {out_.data() + outStart_[n], out_.data() + outStart_[n + 1]};
  }
  std::pair<const std::int32_t*, const std::int32_t*> in(std::int32_t node) const {
    auto n = static_cast<std::size_t>(node);
    return {in_.data() + inStart_[n], in_.data() + inStart_[n + 1]};
  }

  // Per-node marks of one search, valid when their stamp is the current one.
  struct Marks {
    std::vector<std::uint32_t> stamp;
    std::vector<std::int8_t> value;
    bool has(std::int32_t node, std::uint32_t now) const { return stamp[static_cast<std::size_t>(node)] == now; }
    std::int8_t get(std::int32_t node) const { return value[static_cast<std::size_t>(node)]; }
    void set(std::int32_t node, std::uint32_t now, int v) {
      stamp[static_cast<std::size_t>(node)] = now;
      value[static_cast<std::size_t>(node)] = static_cast<std::int8_t>(v);
    }
  };

  GedcomDocument doc_;
  std::size_t personCount_ = 0;
  std::vector<std::string_view> ids_;
  std::vector<std::string_view> familyIds_;
  std::unordered_map<std::string_view, std::int32_t> nodes_;
  std::vector<std::uint32_t> outStart_;
  std::vector<Edge> out_;
  std::vector<std::uint32_t> inStart_;
  std::vector<std::int32_t> in_;

  // Scratch of the searches.
  std::uint32_t now_ = 0;
  Marks fromDist_;
  Marks toDist_;
  Marks onPath_;
  std::vector<std::uint32_t> reachedStamp_;
  std::vector<std::uint32_t> reachedBy_;
};

void LinkIndex::build() {
  const auto& individuals = doc_.individuals();
  const auto& families = doc_.families();
  std::unordered_map<std::string_view, std::int32_t> familyOf;
  familyOf.reserve(families.size());
  for (const auto& [id, family] : families) {
    familyOf.emplace(id, static_cast<std::int32_t>(familyIds_.size()));
    familyIds_.push_back(id);
  }
  nodes_.reserve(individuals.size() + individuals.size() / 8);
  for (const auto& entry : individuals) nodeFor(entry.first);
  personCount_ = ids_.size();

  outStart_.reserve(personCount_ + 1);
  for (const auto& [id, person] : individuals) {
    outStart_.push_back(static_cast<std::uint32_t>(out_.size()));
    for (const std::string& familyId : person.childFamilyIds()) {
      auto f = familyOf.find(familyId);
      if (f == familyOf.end()) continue;
      const GedcomFamily& family = *families.find(familyId);
      if (family.husbandId()) out_.push_back({nodeFor(*family.husbandId()), f->second, kParent, kHintM});
      if (family.wifeId()) out_.push_back({nodeFor(*family.wifeId()), f->second, kParent, kHintF});
    }
    for (const std::string& familyId : person.spouseFamilyIds()) {
      auto f = familyOf.find(familyId);
      if (f == familyOf.end()) continue;
      const GedcomFamily& family = *families.find(familyId);
      for (const std::string& child : family.childrenIds()) out_.push_back({nodeFor(child), f->second, kChild, kNoHint});
      if (family.husbandId() && *family.husbandId() != id) {
        out_.push_back({nodeFor(*family.husbandId()), f->second, kSpouse, kHintM});
      }
      if (family.wifeId() && *family.wifeId() != id) {
        out_.push_back({nodeFor(*family.wifeId()), f->second, kSpouse, kHintF});
      }
    }
  }
  outStart_.push_back(static_cast<std::uint32_t>(out_.size()));

  const std::size_t nodeCount = ids_.size();
  inStart_.assign(nodeCount + 1, 0);
  for (const Edge& e : out_) ++inStart_[static_cast<std::size_t>(e.to) + 1];
  for (std::size_t i = 0; i < nodeCount; ++i) inStart_[i + 1] += inStart_[i];
  in_.resize(out_.size());
  std::vector<std::uint32_t> fill(inStart_.begin(), inStart_.end() - 1);
  for (std::size_t u = 0; u < personCount_; ++u) {
    for (std::uint32_t e = outStart_[u]; e < outStart_[u + 1]; ++e) {
      in_[fill[static_cast<std::size_t>(out_[e].to)]++] = static_cast<std::int32_t>(u);
    }
  }

  for (Marks* marks : {&fromDist_, &toDist_, &onPath_}) {
    marks->stamp.assign(nodeCount, 0);
    marks->value.assign(nodeCount, 0);
  }
  reachedStamp_.assign(nodeCount, 0);
  reachedBy_.assign(nodeCount, 0);
}

// A breadth-first search from both ends finds the length d of a shortest
// path and one level where the two searches meet. The nodes on shortest paths
// (distance from the start plus distance to the end equal to d) are then
// gathered level by level outwards from that meeting level. Every person one
// level before a node on a shortest path, with an edge into it, is on one
// too, so a plain breadth-first search from the start restricted to those
// nodes reaches each of them first through the same edge as an unrestricted
// search would: the path found is the unrestricted search's path.
std::optional<std::vector<Edge>> LinkIndex::shortestPath(std::int32_t from, std::int32_t to) {
  if (++now_ == 0) {
    for (Marks* marks : {&fromDist_, &toDist_, &onPath_}) std::fill(marks->stamp.begin(), marks->stamp.end(), 0);
    std::fill(reachedStamp_.begin(), reachedStamp_.end(), 0);
    now_ = 1;
  }
  const std::uint32_t now = now_;

  std::vector<std::vector<std::int32_t>> fromLevels{{from}};
  std::vector<std::int32_t> toFrontier{to};
  fromDist_.set(from, now, 0);
  toDist_.set(to, now, 0);
  int fromDepth = 0;
  int toDepth = 0;
  int best = std::numeric_limits<int>::max();
  while (best == std::numeric_limits<int>::max()) {
    if (fromDepth + toDepth >= kMaxSteps || fromLevels.back().empty() || toFrontier.empty()) return std::nullopt;
    if (fromLevels.back().size() <= toFrontier.size()) {
      std::vector<std::int32_t> next;
      for (std::int32_t u : fromLevels.back()) {
        auto [begin, end] = out(u);
        for (const Edge* e = begin; e != end; ++e) {
          if (fromDist_.has(e->to, now)) continue;
          fromDist_.set(e->to, now, fromDepth + 1);
          next.push_back(e->to);
          if (toDist_.has(e->to, now)) best = std::min(best, fromDepth + 1 + toDist_.get(e->to));
        }
      }
      ++fromDepth;
      fromLevels.push_back(std::move(next));
    } else {
      std::vector<std::int32_t> next;
      for (std::int32_t w : toFrontier) {
        auto [begin, end] = in(w);
        for (const std::int32_t* u = begin; u != end; ++u) {
          if (toDist_.has(*u, now)) continue;
          toDist_.set(*u, now, toDepth + 1);
          next.push_back(*u);
          if (fromDist_.has(*u, now)) best = std::min(best, fromDist_.get(*u) + toDepth + 1);
        }
      }
      ++toDepth;
      toFrontier = std::move(next);
    }
  }
  const int length = best;

  // The meeting level: both distances are known there for every node on a
  // shortest path.
  const int meet = std::min(fromDepth, length);
  std::vector<std::vector<std::int32_t>> onPath(static_cast<std::size_t>(length) + 1);
  for (std::int32_t v : fromLevels[static_cast<std::size_t>(meet)]) {
    if (toDist_.has(v, now) && toDist_.get(v) == length - meet) {
      onPath_.set(v, now, meet);
      onPath[static_cast<std::size_t>(meet)].push_back(v);
    }
  }
  for (int level = meet - 1; level >= 0; --level) {
    for (std::int32_t w : onPath[static_cast<std::size_t>(level) + 1]) {
      auto [begin, end] = in(w);
      for (const std::int32_t* u = begin; u != end; ++u) {
        if (onPath_.has(*u, now) || !fromDist_.has(*u, now) || fromDist_.get(*u) != level) continue;
        onPath_.set(*u, now, level);
        onPath[static_cast<std::size_t>(level)].push_back(*u);
      }
    }
  }
  for (int level = meet + 1; level <= length; ++level) {
    for (std::int32_t u : onPath[static_cast<std::size_t>(level) - 1]) {
      auto [begin, end] = out(u);
      for (const Edge* e = begin; e != end; ++e) {
        if (onPath_.has(e->to, now) || !toDist_.has(e->to, now) || toDist_.get(e->to) != length - level) continue;
        onPath_.set(e->to, now, level);
        onPath[static_cast<std::size_t>(level)].push_back(e->to);
      }
    }
  }

  // The restricted search from the start, in expansion order.
  std::vector<std::int32_t> level{from};
  reachedStamp_[static_cast<std::size_t>(from)] = now;
  for (int depth = 0; depth < length; ++depth) {
    std::vector<std::int32_t> next;
    for (std::int32_t u : level) {
      auto [begin, end] = out(u);
      for (const Edge* e = begin; e != end; ++e) {
        auto w = static_cast<std::size_t>(e->to);
        if (reachedStamp_[w] == now || !onPath_.has(e->to, now) || onPath_.get(e->to) != depth + 1) continue;
        reachedStamp_[w] = now;
        reachedBy_[w] = static_cast<std::uint32_t>(e - out_.data());
        next.push_back(e->to);
      }
    }
    level = std::move(next);
  }

  std::vector<Edge> path;
  for (std::int32_t node = to; node != from;) {
    const Edge& e = out_[reachedBy_[static_cast<std::size_t>(node)]];
    path.push_back(e);
    // The edge's source: the person whose edge range holds it.
    auto source = std::upper_bound(outStart_.begin(), outStart_.begin() + static_cast<std::ptrdiff_t>(personCount_) + 1,
                                   reachedBy_[static_cast<std::size_t>(node)]);
    node = static_cast<std::int32_t>(source - outStart_.begin() - 1);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// The index of the last snapshot asked about on this thread.
LinkIndex& indexFor(const GedcomDocument& document) {
  thread_local std::unique_ptr<LinkIndex> last;
  if (!last || !last->isFor(document)) {
    last.reset();
    last = std::make_unique<LinkIndex>(document);
  }
  return *last;
}

std::string_view bySex(const std::optional<std::string>& sex, std::string_view male, std::string_view female,
                       std::string_view neutral) {
  if (sex == "M") return male;
  if (sex == "F") return female;
  return neutral;
}

}  // namespace

std::optional<RelationshipEngine::Path> RelationshipEngine::findPath(const GedcomDocument& document,
                                                                     std::string_view fromId,
                                                                     std::string_view toId) {
  LinkIndex& index = indexFor(document);
  const std::int32_t from = index.nodeOf(fromId);
  const std::int32_t to = index.nodeOf(toId);
  if (from < 0 || to < 0 || from == to) return std::nullopt;
  auto edges = index.shortestPath(from, to);
  if (!edges) return std::nullopt;
  Path path;
  path.reserve(edges->size());
  for (const Edge& e : *edges) {
    Step step{e.type == kParent ? StepType::parent : e.type == kChild ? StepType::child : StepType::spouse,
              std::string(index.personId(e.to)), std::nullopt, std::string(index.familyId(e.family))};
    if (e.hint == kHintM) step.sexHint = "M";
    if (e.hint == kHintF) step.sexHint = "F";
    path.push_back(std::move(step));
  }
  return path;
}

std::optional<std::string> RelationshipEngine::sexOf(const GedcomDocument& document, const Step& step) {
  if (const GedcomIndividual* person = document.individuals().find(step.personId)) {
    if (person->sex() == "M" || person->sex() == "F") return person->sex();
  }
  return step.sexHint;
}

std::string RelationshipEngine::stepTerm(const Step& step, const GedcomDocument& document) {
  const auto sex = sexOf(document, step);
  switch (step.type) {
    case StepType::parent:
      return std::string(bySex(sex, "father", "mother", "parent"));
    case StepType::child:
      return std::string(bySex(sex, "son", "daughter", "child"));
    case StepType::spouse:
      break;
  }
  return std::string(bySex(sex, "husband", "wife", "spouse"));
}

std::string RelationshipEngine::ord(int n) {
  switch (n) {
    case 1:
      return "1st";
    case 2:
      return "2nd";
    case 3:
      return "3rd";
    default:
      return base::formatInt(n) + "th";
  }
}

std::string RelationshipEngine::greats(int n) { return n == 1 ? "great-" : base::formatInt(n) + "x great-"; }

std::string RelationshipEngine::bloodName(int up, int down, const std::optional<std::string>& sex) {
  auto word = [&](std::string_view male, std::string_view female, std::string_view neutral) {
    return std::string(bySex(sex, male, female, neutral));
  };
  if (down == 0) {
    if (up == 1) return word("father", "mother", "parent");
    std::string prefix = up >= 3 ? greats(up - 2) : "";
    return prefix + word("grandfather", "grandmother", "grandparent");
  }
  if (up == 0) {
    if (down == 1) return word("son", "daughter", "child");
    std::string prefix = down >= 3 ? greats(down - 2) : "";
    return prefix + word("grandson", "granddaughter", "grandchild");
  }
  if (up == 1 && down == 1) return word("brother", "sister", "sibling");
  if (down == 1) {
    std::string prefix = up >= 3 ? greats(up - 2) : "";
    return prefix + word("uncle", "aunt", "uncle/aunt");
  }
  if (up == 1) {
    std::string prefix = down >= 3 ? greats(down - 2) : "";
    return prefix + word("nephew", "niece", "nephew/niece");
  }
  std::string cousin = ord(std::min(up, down) - 1) + " cousin";
  const int removed = up > down ? up - down : down - up;
  if (removed == 0) return cousin;
  std::string times = removed == 1 ? "once" : removed == 2 ? "twice" : base::formatInt(removed) + " times";
  return cousin + " " + times + " removed";
}

std::vector<RelationshipEngine::Seg> RelationshipEngine::segment(const Path& path, const GedcomDocument& document) {
  std::vector<Seg> segments;
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i].type == StepType::spouse) {
      auto sex = sexOf(document, path[i]);
      segments.push_back({std::string(bySex(sex, "husband", "wife", "spouse")), SegKind::spouse, sex});
      ++i;
      continue;
    }
    int up = 0;
    int down = 0;
    while (i < path.size() && path[i].type == StepType::parent) {
      ++up;
      ++i;
    }
    while (i < path.size() && path[i].type == StepType::child) {
      ++down;
      ++i;
    }
    auto sex = sexOf(document, path[i - 1]);
    SegKind kind = SegKind::other;
    if (up == 1 && down == 0) kind = SegKind::parent;
    if (up == 0 && down == 1) kind = SegKind::child;
    if (up == 1 && down == 1) kind = SegKind::sibling;
    segments.push_back({bloodName(up, down, sex), kind, sex});
  }
  return segments;
}

std::optional<std::string> RelationshipEngine::combine(const Seg& previous, const Seg& current) {
  auto word = [&](std::string_view male, std::string_view female, std::string_view neutral) {
    return std::optional<std::string>(bySex(current.sex, male, female, neutral));
  };
  if (current.kind == SegKind::spouse) {
    switch (previous.kind) {
      case SegKind::parent:
        return word("step-father", "step-mother", "step-parent");
      case SegKind::child:
        return word("son-in-law", "daughter-in-law", "child-in-law");
      case SegKind::sibling:
        return word("brother-in-law", "sister-in-law", "sibling-in-law");
      default:
        return std::nullopt;
    }
  }
  if (previous.kind == SegKind::spouse) {
    switch (current.kind) {
      case SegKind::parent:
        return word("father-in-law", "mother-in-law", "parent-in-law");
      case SegKind::child:
        return word("step-son", "step-daughter", "step-child");
      case SegKind::sibling:
        return word("brother-in-law", "sister-in-law", "sibling-in-law");
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::vector<std::string> RelationshipEngine::merge(const std::vector<Seg>& segments) {
  std::vector<std::string> terms;
  const Seg* previous = nullptr;
  for (const Seg& seg : segments) {
    if (previous) {
      if (auto fused = combine(*previous, seg)) {
        terms.back() = std::move(*fused);
        previous = nullptr;  // a fused word never fuses again
        continue;
      }
    }
    terms.push_back(seg.term);
    previous = &seg;
  }
  return terms;
}

std::optional<std::string> RelationshipEngine::describePath(const Path& path, const GedcomDocument& document) {
  const auto terms = merge(segment(path, document));
  if (terms.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    out += terms[i];
    if (i + 1 < terms.size()) out += "'s ";
  }
  return out;
}

std::optional<std::string> RelationshipEngine::describe(const GedcomDocument& document, std::string_view fromId,
                                                        std::string_view toId) {
  if (fromId == toId) return "yourself";
  auto path = findPath(document, fromId, toId);
  if (!path || path->empty()) return std::nullopt;
  return describePath(*path, document);
}

std::vector<RelationshipHop> RelationshipEngine::explain(const GedcomDocument& document, std::string_view fromId,
                                                         std::string_view toId) {
  std::vector<RelationshipHop> hops;
  if (fromId == toId) return hops;
  auto path = findPath(document, fromId, toId);
  if (!path) return hops;

  std::optional<std::string> previousSex;
  auto add = [&](const Step& reached, std::string word, const std::string& familyId) {
    const GedcomIndividual* person = document.individuals().find(reached.personId);
    std::string_view possessive = "your";
    if (!hops.empty()) possessive = bySex(previousSex, "his", "her", "their");
    hops.push_back({reached.personId, person ? person->fullName() : reached.personId,
                    std::string(possessive) + " " + word, familyId});
    previousSex = person ? person->sex() : std::nullopt;
  };

  for (std::size_t i = 0; i < path->size(); ++i) {
    const Step& step = (*path)[i];
    if (step.type == StepType::parent && i + 1 < path->size() && (*path)[i + 1].type == StepType::child) {
      const Step& child = (*path)[i + 1];
      std::string word(bySex(sexOf(document, child), "brother", "sister", "sibling"));
      if (!step.familyId.empty() && !child.familyId.empty() && step.familyId != child.familyId) word = "half-" + word;
      add(child, std::move(word), child.familyId);
      ++i;
      continue;
    }
    add(step, stepTerm(step, document), step.familyId);
  }
  return hops;
}
