#include "chart/family_layout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "models/gedcom_links.h"

namespace {

constexpr std::uint32_t kNone = GedcomLinks::kNone;
constexpr double kHalfCard = FamilyLayout::kCardWidth / 2;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// One generation of a laid-out subtree: its smallest left edge and largest
// right edge. NaN in both while the subtree has nothing in that generation.
struct Extent {
  double left = kNan;
  double right = kNan;
  bool present() const { return !std::isnan(left); }
};

// The left and right contours of a subtree, one extent per generation over a
// run of generations that grows at either end (the descendant pass adds a
// parent above its children, the ancestor pass a family below its parents'
// families).
class Contour {
 public:
  bool empty() const { return count_ == 0; }

  const Extent* find(int gen) const {
    if (count_ == 0 || gen < low_ || gen >= low_ + static_cast<int>(count_)) return nullptr;
    const Extent& extent = rows_[head_ + static_cast<std::size_t>(gen - low_)];
    return extent.present() ? &extent : nullptr;
  }

  // Widens the generation's extent to take in [left, right].
  void include(int gen, double left, double right) {
    Extent& extent = slot(gen);
    if (!extent.present()) {
      extent = {left, right};
    } else {
      extent.left = std::min(extent.left, left);
      extent.right = std::max(extent.right, right);
    }
  }

  // The least distance `other` must move right so that, in every generation
  // both have, it starts at least `gap` right of this contour; 0 when none.
  double shiftToClear(const Contour& other, double gap) const {
    double shift = 0;
    if (count_ == 0 || other.count_ == 0) return shift;
    const int from = std::max(low_, other.low_);
    const int to = std::min(low_ + static_cast<int>(count_), other.low_ + static_cast<int>(other.count_));
    for (int gen = from; gen < to; ++gen) {
      const Extent* mine = find(gen);
      const Extent* theirs = other.find(gen);
      if (mine && theirs) shift = std::max(shift, mine->right - theirs->left + gap);
    }
    return shift;
  }

  // Takes in every extent of `other`, moved right by `dx`.
  void merge(const Contour& other, double dx) {
    for (std::size_t i = 0; i < other.count_; ++i) {
      const Extent& extent = other.rows_[other.head_ + i];
      if (extent.present()) include(other.low_ + static_cast<int>(i), extent.left + dx, extent.right + dx);
    }
  }

 private:
  Extent& slot(int gen) {
    if (count_ == 0) {
      if (rows_.empty()) rows_.assign(4, Extent{});
      head_ = rows_.size() / 2;
      low_ = gen;
      count_ = 1;
      rows_[head_] = Extent{};
      return rows_[head_];
    }
    if (gen < low_) {
      const std::size_t more = static_cast<std::size_t>(low_ - gen);
      if (head_ < more) {
        // Room in front for at least as many rows as there are.
        const std::size_t front = std::max(more, count_);
        std::vector<Extent> grown(front + rows_.size() - head_, Extent{});
        std::copy(rows_.begin() + static_cast<std::ptrdiff_t>(head_), rows_.end(),
                  grown.begin() + static_cast<std::ptrdiff_t>(front));
        rows_ = std::move(grown);
        head_ = front;
      }
      head_ -= more;
      std::fill_n(rows_.begin() + static_cast<std::ptrdiff_t>(head_), more, Extent{});
      low_ = gen;
      count_ += more;
    } else if (gen >= low_ + static_cast<int>(count_)) {
      const std::size_t more = static_cast<std::size_t>(gen - low_) + 1 - count_;
      const std::size_t end = head_ + count_;
      if (end + more > rows_.size()) rows_.resize(std::max(end + more, 2 * rows_.size()), Extent{});
      std::fill_n(rows_.begin() + static_cast<std::ptrdiff_t>(end), more, Extent{});
      count_ += more;
    }
    return rows_[head_ + static_cast<std::size_t>(gen - low_)];
  }

  std::vector<Extent> rows_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  int low_ = 0;
};

// The three functions that define a contour pass's tree.
struct PassRules {
  // Appends the node's children, in order (they may repeat or be placed).
  std::function<void(std::uint32_t node, std::vector<std::uint32_t>& out)> kids;
  std::function<double(std::uint32_t node)> widthOf;
  std::function<int(std::uint32_t node)> genOf;
};

// One layout of one document with its visible sets. Nodes of the contour
// passes are positions: a person's position in the document's individuals,
// or the number of individuals plus a family's position in its families.
class LayoutRun {
 public:
  LayoutRun(const GedcomDocument& doc, const FamilyLayout::IdSet& visibleIds, const FamilyLayout::IdSet& visibleFams)
      : links_(doc.links()),
        people_(doc.individuals().size()),
        families_(doc.families().size()),
        familyVisible_(families_, 0),
        person_(people_),
        node_(people_ + families_) {
    const auto& individuals = doc.individuals();
    visibleOrder_.reserve(visibleIds.size());
    individuals.forEachPosition(visibleIds, [&](std::size_t p) {
      if (p == people_) return;
      person_[p].visible = true;
      visibleOrder_.push_back(static_cast<std::uint32_t>(p));
    });
    doc.families().forEachPosition(visibleFams, [&](std::size_t f) {
      if (f == families_) return;
      familyVisible_[f] = 1;
      familyOrder_.push_back(static_cast<std::uint32_t>(f));
    });
  }

  bool visible(std::uint32_t person) const { return person != kNone && person_[person].visible; }

  // Lays out around the visible person `root`.
  void run(std::uint32_t root);

  // Cards and boxes in the order first placed: (position, top-left x, y).
  struct Placed {
    std::uint32_t position;
    double x;
    double y;
  };
  std::vector<Placed> cards() const {
    std::vector<Placed> out;
    out.reserve(cardOrder_.size());
    for (std::uint32_t p : cardOrder_) out.push_back({p, person_[p].cardX, person_[p].cardY});
    return out;
  }
  const std::vector<Placed>& boxes() const { return boxes_; }
  double width() const { return width_; }
  double height() const { return height_; }

 private:
  std::uint32_t familyNode(std::uint32_t family) const { return static_cast<std::uint32_t>(people_) + family; }

  std::optional<int> genOf(std::uint32_t person) const {
    if (person == kNone || !person_[person].hasGen) return std::nullopt;
    return person_[person].gen;
  }
  int genOr(std::uint32_t person, int fallback) const { return genOf(person).value_or(fallback); }
  double row(int gen) const { return (gen - minGen_) * FamilyLayout::kRowPitch + FamilyLayout::kMargin; }

  void bfsGens(std::uint32_t root);
  std::uint32_t parentFamily(std::uint32_t person) const;
  std::uint32_t descSpouse(std::uint32_t person) const;
  double famCoupleWidth(std::uint32_t family) const {
    return visible(links_.husband(family)) && visible(links_.wife(family)) ? FamilyLayout::kCoupleWidth
                                                                           : FamilyLayout::kCardWidth;
  }
  void descChildren(std::uint32_t person, std::vector<std::uint32_t>& out);

  // The contour layout of the tree below `start`; returns its contours.
  Contour tidy(std::uint32_t start, const PassRules& rules);
  // Moves `node` and every node laid out beneath it in this pass by dx.
  void shiftTree(std::uint32_t node, double dx);
  // Empties the centres, the placed set and the laid-out tree.
  void resetPass();
  void setCentre(std::uint32_t node, double x) {
    if (!node_[node].hasCentre) {
      node_[node].hasCentre = true;
      centreOrder_.push_back(node);
    }
    node_[node].centre = x;
  }
  double centreOr0(std::uint32_t node) const { return node_[node].hasCentre ? node_[node].centre : 0; }

  void placeCard(std::uint32_t person, double x, double y) {
    if (!person_[person].hasCard) {
      person_[person].hasCard = true;
      cardOrder_.push_back(person);
    }
    person_[person].cardX = x;
    person_[person].cardY = y;
  }
  void placeCouple(std::uint32_t husband, std::uint32_t wife, double cx, int defaultGen);
  void placeFamilyUnits();

  const GedcomLinks& links_;
  std::size_t people_;
  std::size_t families_;
  std::vector<char> familyVisible_;
  std::vector<std::uint32_t> visibleOrder_;
  std::vector<std::uint32_t> familyOrder_;

  // What the run knows of each person, in one array.
  struct PersonState {
    double cardX = 0;
    double cardY = 0;
    int gen = 0;
    bool hasGen = false;
    bool visible = false;
    bool hasCard = false;
  };
  std::vector<PersonState> person_;
  int minGen_ = 0;

  // The working state of a contour pass, per node.
  struct NodeState {
    double centre = 0;
    // The laid-out tree of the pass: the first child the node's own call
    // laid out, and the next such child of the same parent.
    std::uint32_t firstLaid = kNone;
    std::uint32_t nextLaid = kNone;
    // Marks for taking each child once.
    std::uint32_t seen = 0;
    bool hasCentre = false;
    bool placed = false;
  };
  std::vector<NodeState> node_;
  std::vector<std::uint32_t> centreOrder_;
  std::uint32_t seenMark_ = 0;

  std::vector<std::uint32_t> cardOrder_;
  std::vector<Placed> boxes_;
  double width_ = 0;
  double height_ = 0;
};

void LayoutRun::bfsGens(std::uint32_t root) {
  // A person keeps the generation of the entry dequeued first, which in a
  // queue is the entry enqueued first: the generation is recorded then, and
  // each person is queued once.
  std::vector<std::uint32_t> queue;
  queue.reserve(visibleOrder_.size());
  const auto enqueue = [&](std::uint32_t person, int gen) {
    if (!visible(person) || person_[person].hasGen) return;
    person_[person].hasGen = true;
    person_[person].gen = gen;
    queue.push_back(person);
  };
  enqueue(root, 0);
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t person = queue[head];
    const int gen = person_[person].gen;
    for (std::uint32_t family : links_.childFamilies(person)) {
      if (family == kNone) continue;
      enqueue(links_.husband(family), gen - 1);
      enqueue(links_.wife(family), gen - 1);
      for (std::uint32_t child : links_.children(family)) enqueue(child, gen);
    }
    for (std::uint32_t family : links_.spouseFamilies(person)) {
      if (family == kNone || !familyVisible_[family]) continue;
      const std::uint32_t husband = links_.husband(family);
      enqueue(husband == person ? links_.wife(family) : husband, gen);
      for (std::uint32_t child : links_.children(family)) enqueue(child, gen + 1);
    }
  }
  minGen_ = 0;
  for (std::uint32_t person : queue) minGen_ = std::min(minGen_, person_[person].gen);
}

std::uint32_t LayoutRun::parentFamily(std::uint32_t person) const {
  if (person == kNone) return kNone;
  for (std::uint32_t family : links_.childFamilies(person)) {
    if (family != kNone && familyVisible_[family] &&
        (visible(links_.husband(family)) || visible(links_.wife(family)))) {
      return family;
    }
  }
  return kNone;
}

std::uint32_t LayoutRun::descSpouse(std::uint32_t person) const {
  for (std::uint32_t family : links_.spouseFamilies(person)) {
    if (family == kNone || !familyVisible_[family]) continue;
    const std::uint32_t husband = links_.husband(family);
    const std::uint32_t partner = husband == person ? links_.wife(family) : husband;
    if (visible(partner)) return partner;
  }
  return kNone;
}

void LayoutRun::descChildren(std::uint32_t person, std::vector<std::uint32_t>& out) {
  const int own = genOr(person, 0);
  for (std::uint32_t family : links_.spouseFamilies(person)) {
    if (family == kNone || !familyVisible_[family]) continue;
    for (std::uint32_t child : links_.children(family)) {
      if (visible(child) && genOr(child, 0) > own) out.push_back(child);
    }
  }
}

void LayoutRun::resetPass() {
  const std::size_t nodes = people_ + families_;
  std::fill(node_.begin(), node_.end(), NodeState{});
  centreOrder_.clear();
  centreOrder_.reserve(nodes);
}

void LayoutRun::shiftTree(std::uint32_t node, double dx) {
  std::vector<std::uint32_t> stack{node};
  while (!stack.empty()) {
    const std::uint32_t current = stack.back();
    stack.pop_back();
    setCentre(current, centreOr0(current) + dx);
    for (std::uint32_t child = node_[current].firstLaid; child != kNone; child = node_[child].nextLaid) {
      stack.push_back(child);
    }
  }
}

Contour LayoutRun::tidy(std::uint32_t start, const PassRules& rules) {
  // One frame per node whose children are being laid out. The children of all
  // open frames share one stack, each frame owning the run from `kidsFrom`.
  struct Frame {
    std::uint32_t node;
    int gen;
    double width;
    std::size_t kidsFrom;
    std::size_t next;
    std::uint32_t lastLaid = kNone;
    Contour contour{};
  };
  std::vector<Frame> frames;
  std::vector<std::uint32_t> kids;
  std::vector<std::uint32_t> found;

  // Starts the node's layout: its contours when it is done at once (already
  // placed: empty; no children to lay out: its own extent), else none and a
  // new frame.
  const auto begin = [&](std::uint32_t node) -> std::optional<Contour> {
    if (node_[node].placed) return Contour{};
    node_[node].placed = true;
    const int gen = rules.genOf(node);
    const double width = rules.widthOf(node);
    found.clear();
    rules.kids(node, found);
    if (++seenMark_ == 0) {
      for (NodeState& state : node_) state.seen = 0;
      seenMark_ = 1;
    }
    const std::size_t from = kids.size();
    for (std::uint32_t kid : found) {
      if (node_[kid].placed || node_[kid].seen == seenMark_) continue;
      node_[kid].seen = seenMark_;
      kids.push_back(kid);
    }
    if (kids.size() == from) {
      setCentre(node, 0);
      Contour own;
      own.include(gen, -width / 2, width / 2);
      return own;
    }
    frames.push_back(Frame{node, gen, width, from, from});
    return std::nullopt;
  };

  // Takes in the contours of the frame's child laid out last.
  const auto adopt = [&](Frame& frame, std::uint32_t child, Contour&& contour) {
    if (!contour.empty()) {
      // The child's own call laid it out: it moves with this node.
      if (frame.lastLaid == kNone) {
        node_[frame.node].firstLaid = child;
      } else {
        node_[frame.lastLaid].nextLaid = child;
      }
      frame.lastLaid = child;
    }
    if (frame.next == frame.kidsFrom + 1) {
      frame.contour = std::move(contour);
      return;
    }
    const double shift = frame.contour.shiftToClear(contour, FamilyLayout::kGap);
    if (shift != 0) shiftTree(child, shift);
    frame.contour.merge(contour, shift);
  };

  std::optional<Contour> done = begin(start);
  while (!done) {
    Frame& frame = frames.back();
    if (frame.next < kids.size()) {
      const std::uint32_t child = kids[frame.next++];
      if (std::optional<Contour> childDone = begin(child)) adopt(frames.back(), child, std::move(*childDone));
      continue;
    }
    const double c = (centreOr0(kids[frame.kidsFrom]) + centreOr0(kids.back())) / 2;
    setCentre(frame.node, c);
    frame.contour.include(frame.gen, c - frame.width / 2, c + frame.width / 2);
    const std::uint32_t node = frame.node;
    Contour contour = std::move(frame.contour);
    kids.resize(frame.kidsFrom);
    frames.pop_back();
    if (frames.empty()) {
      done = std::move(contour);
    } else {
      adopt(frames.back(), node, std::move(contour));
    }
  }
  return std::move(*done);
}

void LayoutRun::placeCouple(std::uint32_t husband, std::uint32_t wife, double cx, int defaultGen) {
  const bool withHusband = visible(husband);
  const bool withWife = visible(wife);
  if (withHusband && withWife) {
    const double left = cx - FamilyLayout::kCoupleWidth / 2;
    placeCard(husband, left, row(genOr(husband, defaultGen)));
    placeCard(wife, left + FamilyLayout::kColumnStep, row(genOr(wife, defaultGen)));
  } else if (withHusband || withWife) {
    const std::uint32_t one = withHusband ? husband : wife;
    placeCard(one, cx - kHalfCard, row(genOr(one, defaultGen)));
  }
}

void LayoutRun::run(std::uint32_t root) {
  bfsGens(root);
  const int rootGen = 0;
  cardOrder_.reserve(visibleOrder_.size());

  // Descendant pass, from the root's parent family when it has one.
  const std::uint32_t rootFamily = parentFamily(root);
  const std::uint32_t rootFamNode = rootFamily == kNone ? kNone : familyNode(rootFamily);
  const PassRules descendants{
      [&](std::uint32_t node, std::vector<std::uint32_t>& out) {
        if (node == rootFamNode) {
          for (std::uint32_t child : links_.children(rootFamily)) {
            if (visible(child)) out.push_back(child);
          }
        } else {
          descChildren(node, out);
        }
      },
      [&](std::uint32_t node) {
        if (node == rootFamNode) return famCoupleWidth(rootFamily);
        return descSpouse(node) == kNone ? FamilyLayout::kCardWidth : FamilyLayout::kCoupleWidth;
      },
      [&](std::uint32_t node) { return node == rootFamNode ? rootGen - 1 : genOr(node, 0); }};
  resetPass();
  const std::uint32_t start = rootFamNode == kNone ? root : rootFamNode;
  tidy(start, descendants);
  const double descCentre = centreOr0(start);
  // The people of the descendant pass with their centres, children before
  // their parents.
  std::vector<std::pair<std::uint32_t, double>> descNodes;
  descNodes.reserve(centreOrder_.size());
  for (std::uint32_t node : centreOrder_) {
    if (node != rootFamNode) descNodes.emplace_back(node, node_[node].centre);
  }
  const double rootFamCentre = rootFamNode == kNone ? descCentre : centreOr0(rootFamNode);

  // Ancestor pass over the parent families of the root family's partners,
  // aligned on the root family's centre.
  std::vector<std::pair<std::uint32_t, double>> ancestors;
  if (rootFamily != kNone) {
    const auto ancKids = [&](std::uint32_t node, std::vector<std::uint32_t>& out) {
      const std::uint32_t family = node - static_cast<std::uint32_t>(people_);
      const std::uint32_t first = parentFamily(links_.husband(family));
      const std::uint32_t second = parentFamily(links_.wife(family));
      if (first != kNone) out.push_back(familyNode(first));
      if (second != kNone && second != first) out.push_back(familyNode(second));
    };
    std::vector<std::uint32_t> rootKids;
    ancKids(rootFamNode, rootKids);
    if (!rootKids.empty()) {
      const PassRules ancestorRules{
          ancKids,
          [&](std::uint32_t node) { return famCoupleWidth(node - static_cast<std::uint32_t>(people_)); },
          [&](std::uint32_t node) {
            const std::uint32_t family = node - static_cast<std::uint32_t>(people_);
            if (auto gen = genOf(links_.husband(family))) return *gen;
            return genOf(links_.wife(family)).value_or(rootGen - 1);
          }};
      resetPass();
      tidy(rootFamNode, ancestorRules);
      const double delta = descCentre - centreOr0(rootFamNode);
      for (std::uint32_t node : centreOrder_) {
        if (node == rootFamNode) continue;
        ancestors.emplace_back(node - static_cast<std::uint32_t>(people_), node_[node].centre + delta);
      }
    }
  }

  if (rootFamily != kNone) {
    placeCouple(links_.husband(rootFamily), links_.wife(rootFamily), rootFamCentre, rootGen - 1);
  }
  for (const auto& [person, centre] : descNodes) {
    const std::uint32_t spouse = descSpouse(person);
    const double left = centre - (spouse == kNone ? FamilyLayout::kCardWidth : FamilyLayout::kCoupleWidth) / 2;
    placeCard(person, left, row(genOr(person, rootGen)));
    if (spouse != kNone) {
      placeCard(spouse, left + FamilyLayout::kColumnStep, row(genOr(spouse, genOr(person, rootGen))));
    }
  }
  for (const auto& [family, centre] : ancestors) {
    placeCouple(links_.husband(family), links_.wife(family), centre, rootGen - 1);
  }

  // Visible people neither pass reached, in columns to the right.
  double x = FamilyLayout::kMargin;
  if (!cardOrder_.empty()) {
    double right = -std::numeric_limits<double>::infinity();
    for (std::uint32_t p : cardOrder_) right = std::max(right, person_[p].cardX);
    x = right + FamilyLayout::kColumnStep;
  }
  for (std::uint32_t person : visibleOrder_) {
    if (person_[person].hasCard) continue;
    placeCard(person, x, row(genOr(person, rootGen)));
    x += FamilyLayout::kColumnStep;
  }

  double minX = std::numeric_limits<double>::infinity();
  for (std::uint32_t p : cardOrder_) minX = std::min(minX, person_[p].cardX);
  if (minX < FamilyLayout::kMargin) {
    for (std::uint32_t p : cardOrder_) person_[p].cardX += FamilyLayout::kMargin - minX;
  }

  placeFamilyUnits();

  double right = 0;
  double bottom = 0;
  for (std::uint32_t p : cardOrder_) {
    right = std::max(right, person_[p].cardX + FamilyLayout::kCardWidth);
    bottom = std::max(bottom, person_[p].cardY + FamilyLayout::kCardHeight);
  }
  for (const Placed& box : boxes_) {
    right = std::max(right, box.x + FamilyLayout::kBoxWidth);
    bottom = std::max(bottom, box.y + FamilyLayout::kBoxHeight);
  }
  width_ = right + FamilyLayout::kMargin;
  height_ = bottom + FamilyLayout::kMargin;
}

void LayoutRun::placeFamilyUnits() {
  boxes_.clear();
  for (std::uint32_t family : familyOrder_) {
    const std::uint32_t husband = links_.husband(family);
    const std::uint32_t wife = links_.wife(family);
    const bool withHusband = husband != kNone && person_[husband].hasCard;
    const bool withWife = wife != kNone && person_[wife].hasCard;
    if (!withHusband && !withWife) continue;
    double cx = 0;
    if (withHusband && withWife) {
      cx = (person_[husband].cardX + person_[wife].cardX) / 2 + kHalfCard;
    } else {
      cx = person_[withHusband ? husband : wife].cardX + kHalfCard;
    }
    const double parentsTop = withHusband ? person_[husband].cardY : person_[wife].cardY;
    double childTop = parentsTop + FamilyLayout::kRowPitch;
    for (std::uint32_t child : links_.children(family)) {
      if (!visible(child)) continue;
      if (person_[child].hasCard) childTop = person_[child].cardY;
      break;
    }
    boxes_.push_back({family, cx - FamilyLayout::kBoxWidth / 2,
                      (parentsTop + FamilyLayout::kCardHeight + childTop) / 2 - FamilyLayout::kBoxHeight / 2});
  }
}

}  // namespace

FamilyLayout::FamilyLayout(GedcomDocument doc, IdSet visibleIds, IdSet visibleFams)
    : doc_(std::move(doc)), visibleIds_(std::move(visibleIds)), visibleFams_(std::move(visibleFams)) {}

FamilyLayout::FamilyLayout(GedcomDocument doc, IdSet visibleIds, IdSet visibleFams, PointMap nodePos,
                           PointMap unitPos, double width, double height)
    : doc_(std::move(doc)),
      visibleIds_(std::move(visibleIds)),
      visibleFams_(std::move(visibleFams)),
      nodePos_(std::move(nodePos)),
      unitPos_(std::move(unitPos)),
      width_(width),
      height_(height) {}

void FamilyLayout::compute(std::string_view rootId) {
  nodePos_.clear();
  unitPos_.clear();
  const auto& individuals = doc_.individuals();
  const std::size_t root = individuals.positionOf(rootId);
  if (root == individuals.size() || !visibleIds_.contains(rootId)) return;

  LayoutRun run(doc_, visibleIds_, visibleFams_);
  run.run(static_cast<std::uint32_t>(root));
  const auto cards = run.cards();
  nodePos_ = PointMap::build(cards.size(), [&](auto append) {
    for (const auto& card : cards) append(individuals.entryAt(card.position).first, ChartPoint{card.x, card.y});
  });
  const auto& families = doc_.families();
  unitPos_ = PointMap::build(run.boxes().size(), [&](auto append) {
    for (const auto& box : run.boxes()) append(families.entryAt(box.position).first, ChartPoint{box.x, box.y});
  });
  width_ = run.width();
  height_ = run.height();
}

ChartPoint FamilyLayout::nodeTop(std::string_view id) const {
  const ChartPoint& card = nodePos_.at(id);
  return {card.x + kCardWidth / 2, card.y};
}

ChartPoint FamilyLayout::nodeBottom(std::string_view id) const {
  const ChartPoint& card = nodePos_.at(id);
  return {card.x + kCardWidth / 2, card.y + kCardHeight};
}
