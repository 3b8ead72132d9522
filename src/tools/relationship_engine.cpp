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
// Holds a copy of the document handle, which keeps the snapshot's maps alive,
// so the views into them stay valid.
class LinkIndex {
 public:
  explicit LinkIndex(const GedcomDocument& document) : doc_(document) { build(); }

  // A person's node is their position in the tree's order (found through the
  // tree's own index); ids of nobody come after them.
  std::int32_t nodeOf(std::string_view id) const {
    const std::size_t position = doc_.individuals().positionOf(id);
    if (position < personCount_) return static_cast<std::int32_t>(position);
    auto it = absent_.find(id);
    return it == absent_.end() ? -1 : it->second;
  }

  std::string_view personId(std::int32_t node) const {
    auto n = static_cast<std::size_t>(node);
    return n < personCount_ ? std::string_view(doc_.individuals().entryAt(n).first) : absentIds_[n - personCount_];
  }
  // A family's number is its position in the tree's order.
  std::string_view familyId(std::int32_t family) const {
    return doc_.families().entryAt(static_cast<std::size_t>(family)).first;
  }

  // The first shortest path from `from` to `to` in the expansion order, as
  // edges; nothing when none has at most 16 steps.
  std::optional<std::vector<Edge>> shortestPath(std::int32_t from, std::int32_t to);

 private:
  void build();
  // The node of an id a family names, numbering it when it names nobody.
  std::int32_t nodeFor(std::string_view id) {
    const std::size_t position = doc_.individuals().positionOf(id);
    if (position < personCount_) return static_cast<std::int32_t>(position);
    auto [it, added] = absent_.try_emplace(id, static_cast<std::int32_t>(personCount_ + absentIds_.size()));
    if (added) absentIds_.push_back(id);
    return it->second;
  }

  std::pair<const Edge*, const Edge*> out(std::int32_t node) const {
    auto n = static_cast<std::size_t>(node);
    if (n >= personCount_) return {nullptr, nullptr};
    return {out_.data() + outStart_[n], out_.data() + outStart_[n + 1]};
  }
  // The same edges' targets alone, which the distance searches read.
  std::pair<const std::int32_t*, const std::int32_t*> outTo(std::int32_t node) const {
    auto n = static_cast<std::size_t>(node);
    if (n >= personCount_) return {nullptr, nullptr};
    return {outTo_.data() + outStart_[n], outTo_.data() + outStart_[n + 1]};
  }
  std::pair<const std::int32_t*, const std::int32_t*> in(std::int32_t node) const {
    auto n = static_cast<std::size_t>(node);
    return {in_.data() + inStart_[n], in_.data() + inStart_[n + 1]};
  }

  // What one search knows of a node; valid when its stamp is the search's.
  // Kept together so that a node's distances share one cache line.
  struct Mark {
    std::uint32_t stamp = 0;
    // Distance from the start and to the end, level on a shortest path; -1
    // when not known.
    std::int8_t from = -1;
    std::int8_t to = -1;
    std::int8_t level = -1;
    bool reached = false;
  };
  Mark& mark(std::int32_t node) {
    Mark& m = marks_[static_cast<std::size_t>(node)];
    if (m.stamp != now_) m = Mark{now_};
    return m;
  }

  GedcomDocument doc_;
  std::size_t personCount_ = 0;
  // Ids that families name and the tree lacks, numbered after the persons.
  std::vector<std::string_view> absentIds_;
  std::unordered_map<std::string_view, std::int32_t> absent_;
  std::vector<std::uint32_t> outStart_;
  std::vector<Edge> out_;
  std::vector<std::int32_t> outTo_;
  std::vector<std::uint32_t> inStart_;
  std::vector<std::int32_t> in_;

  // Scratch of the searches.
  std::uint32_t now_ = 0;
  std::vector<Mark> marks_;
  // The edge through which the restricted search reached a node.
  std::vector<std::uint32_t> reachedBy_;
};

void LinkIndex::build() {
  const auto& individuals = doc_.individuals();
  const auto& families = doc_.families();
  personCount_ = individuals.size();

  // Each family's members as nodes, looked up once: husband, wife (-1 when
  // not set), then the children.
  struct Members {
    std::int32_t husband = -1;
    std::int32_t wife = -1;
    std::uint32_t childrenStart = 0;
    std::uint32_t childrenEnd = 0;
  };
  std::vector<Members> members;
  members.reserve(families.size());
  std::vector<std::int32_t> children;
  for (const auto& entry : families) {
    const GedcomFamily& family = entry.second;
    Members m;
    if (family.husbandId()) m.husband = nodeFor(*family.husbandId());
    if (family.wifeId()) m.wife = nodeFor(*family.wifeId());
    m.childrenStart = static_cast<std::uint32_t>(children.size());
    for (const std::string& child : family.childrenIds()) children.push_back(nodeFor(child));
    m.childrenEnd = static_cast<std::uint32_t>(children.size());
    members.push_back(m);
  }

  outStart_.reserve(personCount_ + 1);
  std::int32_t node = 0;
  for (const auto& entry : individuals) {
    const GedcomIndividual& person = entry.second;
    const std::int32_t self = node++;
    outStart_.push_back(static_cast<std::uint32_t>(out_.size()));
    for (const std::string& familyId : person.childFamilyIds()) {
      const std::size_t f = families.positionOf(familyId);
      if (f == families.size()) continue;
      const Members& m = members[f];
      const auto fam = static_cast<std::int32_t>(f);
      if (m.husband >= 0) out_.push_back({m.husband, fam, kParent, kHintM});
      if (m.wife >= 0) out_.push_back({m.wife, fam, kParent, kHintF});
    }
    for (const std::string& familyId : person.spouseFamilyIds()) {
      const std::size_t f = families.positionOf(familyId);
      if (f == families.size()) continue;
      const Members& m = members[f];
      const auto fam = static_cast<std::int32_t>(f);
      for (std::uint32_t c = m.childrenStart; c < m.childrenEnd; ++c) {
        out_.push_back({children[c], fam, kChild, kNoHint});
      }
      // Ids are unique per node, so "not the person" compares nodes.
      if (m.husband >= 0 && m.husband != self) out_.push_back({m.husband, fam, kSpouse, kHintM});
      if (m.wife >= 0 && m.wife != self) out_.push_back({m.wife, fam, kSpouse, kHintF});
    }
  }
  outStart_.push_back(static_cast<std::uint32_t>(out_.size()));

  const std::size_t nodeCount = personCount_ + absentIds_.size();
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

  marks_.assign(nodeCount, Mark{});
  reachedBy_.assign(nodeCount, 0);
  outTo_.reserve(out_.size());
  for (const Edge& e : out_) outTo_.push_back(e.to);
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
    std::fill(marks_.begin(), marks_.end(), Mark{});
    now_ = 1;
  }

  std::vector<std::vector<std::int32_t>> fromLevels{{from}};
  std::vector<std::int32_t> toFrontier{to};
  mark(from).from = 0;
  mark(to).to = 0;
  int fromDepth = 0;
  int toDepth = 0;
  int best = std::numeric_limits<int>::max();
  while (best == std::numeric_limits<int>::max()) {
    if (fromDepth + toDepth >= kMaxSteps || fromLevels.back().empty() || toFrontier.empty()) return std::nullopt;
    // Expand the side with the smaller frontier.
    if (fromLevels.back().size() <= toFrontier.size()) {
      std::vector<std::int32_t> next;
      for (std::int32_t u : fromLevels.back()) {
        auto [begin, end] = outTo(u);
        for (const std::int32_t* w = begin; w != end; ++w) {
          Mark& m = mark(*w);
          if (m.from >= 0) continue;
          m.from = static_cast<std::int8_t>(fromDepth + 1);
          next.push_back(*w);
          if (m.to >= 0) best = std::min(best, fromDepth + 1 + m.to);
        }
      }
      ++fromDepth;
      fromLevels.push_back(std::move(next));
    } else {
      std::vector<std::int32_t> next;
      for (std::int32_t w : toFrontier) {
        auto [begin, end] = in(w);
        for (const std::int32_t* u = begin; u != end; ++u) {
          Mark& m = mark(*u);
          if (m.to >= 0) continue;
          m.to = static_cast<std::int8_t>(toDepth + 1);
          next.push_back(*u);
          if (m.from >= 0) best = std::min(best, m.from + toDepth + 1);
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
    Mark& m = mark(v);
    if (m.to == length - meet) {
      m.level = static_cast<std::int8_t>(meet);
      onPath[static_cast<std::size_t>(meet)].push_back(v);
    }
  }
  for (int level = meet - 1; level >= 0; --level) {
    for (std::int32_t w : onPath[static_cast<std::size_t>(level) + 1]) {
      auto [begin, end] = in(w);
      for (const std::int32_t* u = begin; u != end; ++u) {
        Mark& m = mark(*u);
        if (m.level >= 0 || m.from != level) continue;
        m.level = static_cast<std::int8_t>(level);
        onPath[static_cast<std::size_t>(level)].push_back(*u);
      }
    }
  }
  for (int level = meet + 1; level <= length; ++level) {
    for (std::int32_t u : onPath[static_cast<std::size_t>(level) - 1]) {
      auto [begin, end] = outTo(u);
      for (const std::int32_t* w = begin; w != end; ++w) {
        Mark& m = mark(*w);
        if (m.level >= 0 || m.to != length - level) continue;
        m.level = static_cast<std::int8_t>(level);
        onPath[static_cast<std::size_t>(level)].push_back(*w);
      }
    }
  }

  // The restricted search from the start, in expansion order.
  std::vector<std::int32_t> level{from};
  mark(from).reached = true;
  for (int depth = 0; depth < length; ++depth) {
    std::vector<std::int32_t> next;
    for (std::int32_t u : level) {
      auto [begin, end] = out(u);
      for (const Edge* e = begin; e != end; ++e) {
        Mark& m = mark(e->to);
        if (m.reached || m.level != depth + 1) continue;
        m.reached = true;
        reachedBy_[static_cast<std::size_t>(e->to)] = static_cast<std::uint32_t>(e - out_.data());
        next.push_back(e->to);
      }
    }
    level = std::move(next);
  }

  std::vector<Edge> path;
  for (std::int32_t node = to; node != from;) {
    const std::uint32_t edge = reachedBy_[static_cast<std::size_t>(node)];
    path.push_back(out_[edge]);
    // The edge's source: the person whose edge range holds it.
    auto source =
        std::upper_bound(outStart_.begin(), outStart_.begin() + static_cast<std::ptrdiff_t>(personCount_) + 1, edge);
    node = static_cast<std::int32_t>(source - outStart_.begin() - 1);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// One step as a search finds it: views into the tree or the arguments.
struct FoundStep {
  std::uint8_t type;
  std::uint8_t hint;
  std::string_view person;
  std::string_view family;
};

// The plain breadth-first search over the tree's own maps, in the expansion
// order, for a snapshot asked about for the first time (close relatives are
// found at once, with no index to build). Gives up, deciding nothing, once
// more than `budget` persons would be expanded.
struct DirectResult {
  bool decided = false;
  std::optional<std::vector<FoundStep>> path;
};

DirectResult directSearch(const GedcomDocument& doc, std::string_view from, std::string_view to, std::size_t budget) {
  struct Reached {
    FoundStep step;
    std::int32_t previous;
    int depth;
  };
  std::vector<Reached> reached{{FoundStep{kParent, kNoHint, from, {}}, -1, 0}};
  std::unordered_map<std::string_view, std::int32_t> seen{{from, 0}};
  std::size_t expanded = 0;
  // Reached in order of their distance, so the list is the search's queue.
  for (std::size_t i = 0; i < reached.size(); ++i) {
    const std::string_view id = reached[i].step.person;
    const int depth = reached[i].depth;
    if (id == to) {
      std::vector<FoundStep> path;
      for (auto at = static_cast<std::int32_t>(i); at > 0; at = reached[static_cast<std::size_t>(at)].previous) {
        path.push_back(reached[static_cast<std::size_t>(at)].step);
      }
      std::reverse(path.begin(), path.end());
      return {true, std::move(path)};
    }
    const GedcomIndividual* person = doc.individuals().find(id);
    if (depth == kMaxSteps || !person) continue;
    if (++expanded > budget) return {};
    auto reach = [&](std::uint8_t type, std::uint8_t hint, std::string_view next, std::string_view family) {
      if (seen.try_emplace(next, static_cast<std::int32_t>(reached.size())).second) {
        reached.push_back({{type, hint, next, family}, static_cast<std::int32_t>(i), depth + 1});
      }
    };
    for (const std::string& familyId : person->childFamilyIds()) {
      const GedcomFamily* family = doc.families().find(familyId);
      if (!family) continue;
      if (family->husbandId()) reach(kParent, kHintM, *family->husbandId(), familyId);
      if (family->wifeId()) reach(kParent, kHintF, *family->wifeId(), familyId);
    }
    for (const std::string& familyId : person->spouseFamilyIds()) {
      const GedcomFamily* family = doc.families().find(familyId);
      if (!family) continue;
      for (const std::string& child : family->childrenIds()) reach(kChild, kNoHint, child, familyId);
      if (family->husbandId() && *family->husbandId() != id) reach(kSpouse, kHintM, *family->husbandId(), familyId);
      if (family->wifeId() && *family->wifeId() != id) reach(kSpouse, kHintF, *family->wifeId(), familyId);
    }
  }
  return {true, std::nullopt};
}

// Persons a first question on a snapshot may expand before the link index is
// built instead.
constexpr std::size_t kDirectBudget = 2048;

// The last snapshot asked about on this thread, and its link index once a
// second question (or a large first one) called for it.
struct Memo {
  std::optional<GedcomDocument> document;
  std::unique_ptr<LinkIndex> index;

  bool isFor(const GedcomDocument& doc) const {
    return document && &document->individuals() == &doc.individuals() && &document->families() == &doc.families();
  }
};

Memo& memo() {
  thread_local Memo last;
  return last;
}

std::string_view bySex(const std::optional<std::string>& sex, std::string_view male, std::string_view female,
                       std::string_view neutral) {
  if (sex == "M") return male;
  if (sex == "F") return female;
  return neutral;
}

}  // namespace

std::optional<RelationshipEngine::Path> RelationshipEngine::findPath(const GedcomDocument& document,
                                                                     std::string_view fromId, std::string_view toId) {
  if (fromId == toId) return std::nullopt;
  Memo& last = memo();
  std::vector<FoundStep> found;
  if (!last.isFor(document)) {
    last.index.reset();
    last.document = document;
    DirectResult direct = directSearch(document, fromId, toId, kDirectBudget);
    if (direct.decided) {
      if (!direct.path) return std::nullopt;
      found = std::move(*direct.path);
    }
  }
  if (found.empty()) {
    if (!last.index) last.index = std::make_unique<LinkIndex>(document);
    LinkIndex& index = *last.index;
    const std::int32_t from = index.nodeOf(fromId);
    const std::int32_t to = index.nodeOf(toId);
    if (from < 0 || to < 0) return std::nullopt;
    auto edges = index.shortestPath(from, to);
    if (!edges) return std::nullopt;
    for (const Edge& e : *edges) found.push_back({e.type, e.hint, index.personId(e.to), index.familyId(e.family)});
  }
  Path path;
  path.reserve(found.size());
  for (const FoundStep& f : found) {
    Step step{f.type == kParent  ? StepType::parent
              : f.type == kChild ? StepType::child
                                 : StepType::spouse,
              std::string(f.person), std::nullopt, std::string(f.family)};
    if (f.hint != kNoHint) step.sexHint.emplace(1, f.hint == kHintM ? 'M' : 'F');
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
