#pragma once
// The family chart's rules without a widget: which people and families are
// visible from the two expanded sets, which cards carry up and down buttons,
// what the buttons and a tap do to the expansion, the view transformation and
// centring a card in the view. `FamilyTreeDiagram` shows what `build` returns
// and hands the user's gestures back here.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chart/family_layout.h"
#include "widgets/pan_zoom_controller.h"

// One person card of a rebuild: its layout position (the card's own top-left
// corner, buttons outside it) and what its buttons show.
struct ChartCard {
  std::string id;
  const GedcomIndividual* person = nullptr;
  ChartPoint pos;
  bool isRoot = false;
  bool hasHiddenParents = false;
  bool parentsExpanded = false;
  bool hasHiddenChildren = false;
  bool childrenExpanded = false;

  bool upButton() const { return hasHiddenParents || parentsExpanded; }
  bool downButton() const { return hasHiddenChildren || childrenExpanded; }
};

// One family-unit box: its top-left corner and the marriage date it shows
// (empty for none).
struct ChartBox {
  std::string familyId;
  ChartPoint pos;
  std::string date;
};

// One curve between a partner and a box or a box and a child.
struct ChartCurve {
  ChartPoint start;
  ChartPoint end;
};

// What one rebuild draws, in canvas units: curves below boxes below cards.
// The layout keeps the document the cards point into alive.
struct ChartScene {
  std::shared_ptr<const FamilyLayout> layout;
  std::vector<ChartCurve> curves;
  std::vector<ChartBox> boxes;
  std::vector<ChartCard> cards;
  double width = 0;
  double height = 0;
};

class FamilyTreeState {
 public:
  using IdSet = FamilyLayout::IdSet;

  static constexpr double kMinScale = 0.2;
  static constexpr double kMaxScale = 2.5;
  static constexpr double kViewMargin = 600;
  // The expand buttons' size; a button stands against its card's edge.
  static constexpr double kButtonWidth = 24;
  static constexpr double kButtonHeight = 18;

  // The chart starts at `rootId`; the expansion is seeded from it at the first
  // build and the first frame centres its card.
  explicit FamilyTreeState(std::string rootId);

  const std::string& rootId() const { return rootId_; }
  const IdSet& ancestorExpanded() const { return ancestorExpanded_; }
  const IdSet& descendantExpanded() const { return descendantExpanded_; }

  // Replaces both expanded sets with ones seeded from the root: four
  // generations of ancestors, three of descendants, and the root's brothers
  // and sisters with their families.
  void initExpansion(const GedcomDocument& doc);
  // The people shown for the expanded sets, in the order they were reached;
  // only ids that name a person, none when the root names nobody.
  IdSet buildVisibleIds(const GedcomDocument& doc) const;
  // The families shown among visible people, in visible-person order.
  static IdSet buildVisibleFams(const GedcomDocument& doc, const IdSet& visible);
  // Whether a partner of a parent family (or a partner or child of a spouse
  // family) is not visible; an id naming nobody still counts as hidden.
  static bool hasUnloadedParents(const GedcomDocument& doc, const std::string& id, const IdSet& visible);
  static bool hasUnloadedChildren(const GedcomDocument& doc, const std::string& id, const IdSet& visible);

  // Lays the chart out anew from `doc` and keeps the layout and the visible
  // sets as the last rebuild's. Seeds the expansion first when the root is new.
  const ChartScene& build(const GedcomDocument& doc);
  const ChartScene& scene() const { return scene_; }
  const std::shared_ptr<const FamilyLayout>& lastLayout() const { return scene_.layout; }
  const IdSet& lastVisibleIds() const { return lastVisibleIds_; }
  const IdSet& lastVisibleFams() const { return lastVisibleFams_; }

  // The host shows another person: a new root id reseeds the expansion and
  // centres its card after the next frame; the same id changes nothing.
  void setHostRoot(const std::string& rootId);
  // A tap on a card: another person becomes the root with fresh expansion and
  // is centred after the next frame; true when that happened (a tap on the
  // root does nothing).
  bool tap(const GedcomDocument& doc, const std::string& id);
  // The buttons. Opening leaves the view; closing drops the expansion of
  // everyone it hides and centres the card after the next frame.
  void expandUp(const std::string& id) { ancestorExpanded_.insert(id); }
  void expandDown(const std::string& id) { descendantExpanded_.insert(id); }
  void collapseUp(const GedcomDocument& doc, const std::string& id);
  void collapseDown(const GedcomDocument& doc, const std::string& id);
  // "Recentre on root": the root's card is centred after the next frame.
  void recentre() { pendingCenterId_ = rootId_; }

  // The view: its size as of the last layout, the transformation, the person
  // to centre after the next frame.
  void setViewSize(double width, double height);
  const std::optional<std::pair<double, double>>& viewSize() const { return viewSize_; }
  PanZoomController& controller() { return controller_; }
  const PanZoomController& controller() const { return controller_; }
  const std::optional<std::string>& pendingCenterId() const { return pendingCenterId_; }
  // Clears and returns the person to centre.
  std::optional<std::string> takePendingCenter();
  // Centres the person's card at the current scale; nothing before the first
  // layout or when the person has no card in `layout`.
  void centerOn(const std::string& id, const FamilyLayout& layout);

  // True while a chart export runs; a second save request is then ignored.
  bool exporting() const { return exporting_; }
  void setExporting(bool exporting) { exporting_ = exporting; }

 private:
  void pruneHidden(const GedcomDocument& doc);

  std::string rootId_;
  IdSet ancestorExpanded_;
  IdSet descendantExpanded_;
  bool seeded_ = false;
  PanZoomController controller_{kMinScale, kMaxScale, kViewMargin};
  std::optional<std::pair<double, double>> viewSize_;
  std::optional<std::string> pendingCenterId_;
  bool exporting_ = false;
  ChartScene scene_;
  IdSet lastVisibleIds_;
  IdSet lastVisibleFams_;
};
