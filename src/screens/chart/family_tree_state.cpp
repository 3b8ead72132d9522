/*
 * Turns two sets of opened people and a family document into a scene of cards, boxes and curves. A
 * build seeds the sets if the root is new, walks outwards from the root to collect the visible
 * people, derives the families from them, lays both out and then places the drawing. Gestures
 * change only the sets, the root and the person waiting to be centred, so the scene stays as it
 * was until the next build. Centring comes after that build, because it needs the new card
 * positions and a known view size.
 */
#include "screens/chart/family_tree_state.h"

#include <utility>

namespace {

using IdSet = FamilyTreeState::IdSet;

const GedcomIndividual* personOf(const GedcomDocument& doc, const std::string& id) {
  return doc.individuals().find(id);
}

const GedcomFamily* familyOf(const GedcomDocument& doc, const std::string& id) { return doc.families().find(id); }

// Adds `id` to the set and the queue when it names a person and is new.
void reach(const GedcomDocument& doc, const std::optional<std::string>& id, IdSet& visible,
           std::vector<std::string>& queue) {
  // The insert into `visible` is also the duplicate check: an id enters the queue only the first
  // time it is reached, so loops in the family data cannot keep the walk going.
  if (id && personOf(doc, *id) && visible.insert(*id)) queue.push_back(*id);
}

// A partner the family does not record is not hidden; only a recorded id that is missing from the
// visible set counts.
bool hiddenPartner(const std::optional<std::string>& id, const IdSet& visible) {
  return id && !visible.contains(*id);
}

// The set without the ids `keep` says no to, in its order.
IdSet filtered(const IdSet& set, const IdSet& keep) {
  IdSet result;
  result.reserve(set.size());
  for (const auto& id : set) {
    if (keep.contains(id)) result.insert(id);
  }
  return result;
}

}  // namespace

FamilyTreeState::FamilyTreeState(std::string rootId) : rootId_(std::move(rootId)), pendingCenterId_(rootId_) {}

// Everyone placed in a set shows one generation beyond themselves. Four ancestor passes therefore
// open the root, parents, grandparents and great-grandparents, which brings
// great-great-grandparents into view with their own parents still closed. Three descendant passes
// likewise open down to the grandchildren and show the great-grandchildren.
void FamilyTreeState::initExpansion(const GedcomDocument& doc) {
  ancestorExpanded_ = IdSet{rootId_};
  descendantExpanded_ = IdSet{rootId_};
  seeded_ = true;
  // Each pass expands its frontier and gathers the next generation. A person
  // reached again (a cousin marriage) already gave their relatives to an
  // earlier, deeper-reaching pass, so the walk passes them over.
  const auto passes = [&](int count, IdSet& expanded, auto&& next) {
    std::vector<std::string> frontier{rootId_};
    IdSet seen;
    for (int pass = 0; pass < count && !frontier.empty(); ++pass) {
      std::vector<std::string> following;
      for (const auto& id : frontier) {
        if (!seen.insert(id)) continue;
        expanded.insert(id);
        if (const GedcomIndividual* person = personOf(doc, id)) next(*person, following);
      }
      // The next generation is gathered apart and swapped in only here, so that one pass stays one
      // generation and `count` limits the depth.
      frontier = std::move(following);
    }
  };
  passes(4, ancestorExpanded_, [&](const GedcomIndividual& person, std::vector<std::string>& following) {
    for (const auto& famId : person.childFamilyIds()) {
      const GedcomFamily* family = familyOf(doc, famId);
      if (!family) continue;
      if (family->husbandId()) following.push_back(*family->husbandId());
      if (family->wifeId()) following.push_back(*family->wifeId());
    }
  });
  passes(3, descendantExpanded_, [&](const GedcomIndividual& person, std::vector<std::string>& following) {
    for (const auto& famId : person.spouseFamilyIds()) {
      const GedcomFamily* family = familyOf(doc, famId);
      if (!family) continue;
      following.insert(following.end(), family->childrenIds().begin(), family->childrenIds().end());
    }
  });
  // Brothers and sisters are opened downwards only, and their children are not opened, so each
  // sibling shows partners and children but no grandchildren. They come from the families the root
  // is a child in; a parent's children by another partner are not among them.
  if (const GedcomIndividual* root = personOf(doc, rootId_)) {
    for (const auto& famId : root->childFamilyIds()) {
      const GedcomFamily* family = familyOf(doc, famId);
      if (!family) continue;
      for (const auto& child : family->childrenIds()) {
        if (child != rootId_) descendantExpanded_.insert(child);
      }
    }
  }
}

// Walks breadth first from the root, letting each person reach relatives only in the directions
// they are opened. An opened person who cannot be reached from the root adds nothing, which is
// what lets `pruneHidden` drop such entries without changing the view.
IdSet FamilyTreeState::buildVisibleIds(const GedcomDocument& doc) const {
  IdSet visible;
  const GedcomIndividual* root = personOf(doc, rootId_);
  if (!root) return visible;
  std::vector<std::string> queue{rootId_};
  visible.insert(rootId_);
  // Siblings are reached before the walk and without asking whether the root is opened upwards, so
  // they stay visible when the root's parents are closed.
  for (const auto& famId : root->childFamilyIds()) {
    const GedcomFamily* family = familyOf(doc, famId);
    if (!family) continue;
    for (const auto& child : family->childrenIds()) {
      reach(doc, child, visible, queue);
    }
  }
  IdSet processed;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    // A copy, not a reference: `reach` appends to the queue while this id is in use, and a growing
    // vector may move its elements.
    const std::string id = queue[next];
    if (!processed.insert(id)) continue;
    const GedcomIndividual* person = personOf(doc, id);
    if (!person) continue;
    if (ancestorExpanded_.contains(id)) {
      for (const auto& famId : person->childFamilyIds()) {
        const GedcomFamily* family = familyOf(doc, famId);
        if (!family) continue;
        reach(doc, family->husbandId(), visible, queue);
        reach(doc, family->wifeId(), visible, queue);
      }
    }
    // Partners come with the downward direction, so closing a person downwards can hide the
    // partner as well as the children.
    if (descendantExpanded_.contains(id)) {
      for (const auto& famId : person->spouseFamilyIds()) {
        const GedcomFamily* family = familyOf(doc, famId);
        if (!family) continue;
        reach(doc, family->husbandId() == id ? family->wifeId() : family->husbandId(), visible, queue);
        for (const auto& child : family->childrenIds()) reach(doc, child, visible, queue);
      }
    }
  }
  return visible;
}

// A family needs two visible members to be shown: a child with a parent, or a partner with the
// other partner or a child. A visible couple both name the same family, and the set keeps it once.
IdSet FamilyTreeState::buildVisibleFams(const GedcomDocument& doc, const IdSet& visible) {
  IdSet fams;
  for (const auto& id : visible) {
    const GedcomIndividual* person = personOf(doc, id);
    if (!person) continue;
    for (const auto& famId : person->childFamilyIds()) {
      const GedcomFamily* family = familyOf(doc, famId);
      if (!family) continue;
      const bool parentShown = (family->husbandId() && visible.contains(*family->husbandId())) ||
                               (family->wifeId() && visible.contains(*family->wifeId()));
      if (parentShown) fams.insert(famId);
    }
    for (const auto& famId : person->spouseFamilyIds()) {
      const GedcomFamily* family = familyOf(doc, famId);
      if (!family) continue;
      const auto& other = family->husbandId() == id ? family->wifeId() : family->husbandId();
      bool shown = other && visible.contains(*other);
      for (const auto& child : family->childrenIds()) shown = shown || visible.contains(child);
      if (shown) fams.insert(famId);
    }
  }
  return fams;
}

bool FamilyTreeState::hasUnloadedParents(const GedcomDocument& doc, const std::string& id, const IdSet& visible) {
  const GedcomIndividual* person = personOf(doc, id);
  if (!person) return false;
  for (const auto& famId : person->childFamilyIds()) {
    const GedcomFamily* family = familyOf(doc, famId);
    if (family && (hiddenPartner(family->husbandId(), visible) || hiddenPartner(family->wifeId(), visible))) {
      return true;
    }
  }
  return false;
}

bool FamilyTreeState::hasUnloadedChildren(const GedcomDocument& doc, const std::string& id, const IdSet& visible) {
  const GedcomIndividual* person = personOf(doc, id);
  if (!person) return false;
  for (const auto& famId : person->spouseFamilyIds()) {
    const GedcomFamily* family = familyOf(doc, famId);
    if (!family) continue;
    if (hiddenPartner(family->husbandId() == id ? family->wifeId() : family->husbandId(), visible)) return true;
    for (const auto& child : family->childrenIds()) {
      if (!visible.contains(child)) return true;
    }
  }
  return false;
}

const ChartScene& FamilyTreeState::build(const GedcomDocument& doc) {
  // Openings made before the first build, or between a new host root and the next build, are
  // replaced by this seeding.
  if (!seeded_) initExpansion(doc);
  IdSet visible = buildVisibleIds(doc);
  IdSet fams = buildVisibleFams(doc, visible);
  auto layout = std::make_shared<FamilyLayout>(doc, visible, fams);
  layout->compute(rootId_);

  ChartScene scene;
  scene.layout = layout;
  scene.width = layout->width();
  scene.height = layout->height();
  // Cards keep bare pointers to people, so these must come from the layout's own document, which
  // the scene holds on to, and not from the caller's `doc`.
  const GedcomDocument& shown = layout->doc();
  scene.cards.reserve(layout->nodePos().size());
  // These two sets repeat the cards' button rule by person id, because the curves below look up
  // partners and children by id.
  IdSet up;
  IdSet down;
  for (const auto& id : visible) {
    const bool hiddenParents = hasUnloadedParents(shown, id, visible);
    const bool hiddenChildren = hasUnloadedChildren(shown, id, visible);
    const bool parentsOpen = ancestorExpanded_.contains(id);
    const bool childrenOpen = descendantExpanded_.contains(id);
    if (hiddenParents || parentsOpen) up.insert(id);
    if (hiddenChildren || childrenOpen) down.insert(id);
    const ChartPoint* pos = layout->nodePos().find(id);
    if (!pos) continue;
    scene.cards.push_back(ChartCard{.id = id,
                                    .person = personOf(shown, id),
                                    .pos = *pos,
                                    .isRoot = id == rootId_,
                                    .hasHiddenParents = hiddenParents,
                                    .parentsExpanded = parentsOpen,
                                    .hasHiddenChildren = hiddenChildren,
                                    .childrenExpanded = childrenOpen});
  }
  for (const auto& famId : fams) {
    const ChartPoint* box = layout->unitPos().find(famId);
    if (!box) continue;
    const GedcomFamily* family = familyOf(shown, famId);
    std::string date;
    if (family && family->marriage() && family->marriage()->date()) date = *family->marriage()->date();
    scene.boxes.push_back(ChartBox{famId, *box, std::move(date)});
    if (!family) continue;
    const ChartPoint top{box->x + FamilyLayout::kBoxWidth / 2, box->y};
    const ChartPoint bottom{box->x + FamilyLayout::kBoxWidth / 2, box->y + FamilyLayout::kBoxHeight};
    for (const auto* partner : {&family->husbandId(), &family->wifeId()}) {
      if (!*partner || !layout->nodePos().contains(**partner)) continue;
      // Curves meet the outer edge of a button, not the card behind it. With y growing downwards
      // and a button 18 high, a partner whose card ends at 100 starts the curve at 118, and a
      // child whose card begins at 300 receives it at 282.
      ChartPoint start = layout->nodeBottom(**partner);
      if (down.contains(**partner)) start.y += kButtonHeight;
      scene.curves.push_back(ChartCurve{start, top});
    }
    for (const auto& child : family->childrenIds()) {
      if (!layout->nodePos().contains(child)) continue;
      ChartPoint end = layout->nodeTop(child);
      if (up.contains(child)) end.y -= kButtonHeight;
      scene.curves.push_back(ChartCurve{bottom, end});
    }
  }
  // Scene and visible sets are replaced together at the end, as the SVG export reads the layout
  // and both sets as one matching group. References obtained from `scene()` show the new content
  // from here on.
  scene_ = std::move(scene);
  lastVisibleIds_ = std::move(visible);
  lastVisibleFams_ = std::move(fams);
  controller_.setContentSize(scene_.width, scene_.height);
  return scene_;
}

void FamilyTreeState::setHostRoot(const std::string& rootId) {
  if (rootId == rootId_) return;
  rootId_ = rootId;
  // No document is at hand here, so seeding is left to the next build; `tap` has one and seeds at
  // once.
  seeded_ = false;
  pendingCenterId_ = rootId_;
}

bool FamilyTreeState::tap(const GedcomDocument& doc, const std::string& id) {
  if (id == rootId_) return false;
  rootId_ = id;
  initExpansion(doc);
  pendingCenterId_ = id;
  return true;
}

// Runs after an id has been erased, so the walk already sees the closed state. Say root, parent
// and grandparent are all opened upwards: closing the root hides the other two and drops their
// entries, and reopening the root then shows the parent but not the grandparent. People still
// reached by another path keep their expansion.
void FamilyTreeState::pruneHidden(const GedcomDocument& doc) {
  const IdSet visible = buildVisibleIds(doc);
  ancestorExpanded_ = filtered(ancestorExpanded_, visible);
  descendantExpanded_ = filtered(descendantExpanded_, visible);
}

void FamilyTreeState::collapseUp(const GedcomDocument& doc, const std::string& id) {
  ancestorExpanded_.erase(id);
  pruneHidden(doc);
  pendingCenterId_ = id;
}

void FamilyTreeState::collapseDown(const GedcomDocument& doc, const std::string& id) {
  descendantExpanded_.erase(id);
  pruneHidden(doc);
  pendingCenterId_ = id;
}

void FamilyTreeState::setViewSize(double width, double height) {
  viewSize_ = std::make_pair(width, height);
  controller_.setViewSize(width, height);
}

// Taking the id clears it, so one request centres once and later frames leave the user's panning
// alone.
std::optional<std::string> FamilyTreeState::takePendingCenter() { return std::exchange(pendingCenterId_, std::nullopt); }

void FamilyTreeState::centerOn(const std::string& id, const FamilyLayout& layout) {
  if (!viewSize_) return;
  const ChartPoint* pos = layout.nodePos().find(id);
  if (!pos) return;
  const double s = controller_.transform().scale;
  // The offset is half the view minus the scaled card centre. In a view 800 wide at scale 0.5, a
  // card centred at x 1000 gives 400 - 500 = -100, which puts that centre at 1000 * 0.5 - 100 =
  // 400, the middle.
  controller_.setTransform(PanZoomController::Transform{
      .scale = s,
      .dx = viewSize_->first / 2 - (pos->x + FamilyLayout::kCardWidth / 2) * s,
      .dy = viewSize_->second / 2 - (pos->y + FamilyLayout::kCardHeight / 2) * s});
}
