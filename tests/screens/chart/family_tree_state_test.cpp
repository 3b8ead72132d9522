// The family chart's rules without a widget: seeding the expansion, the
// visible people and families, the buttons, closing with pruning, re-rooting,
// the curves' ends and centring a card.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart/chart_tree.h"
#include "screens/chart/family_tree_state.h"

namespace {

using chart_test::Family;
using chart_test::tree;
using Ids = std::vector<std::string>;

// Keeps the set's own iteration order, so every comparison made through this also checks order.
// The orders expected below, such as R, P, M, are not alphabetical.
Ids ids(const FamilyTreeState::IdSet& set) { return Ids(set.begin(), set.end()); }

// Gives a pointer into scene.cards, usable only while that scene stays unchanged, or nullptr when
// the person has no card. Tests assert a card before they read through the pointer, or the run
// would crash instead of failing.
const ChartCard* cardOf(const ChartScene& scene, const std::string& id) {
  for (const ChartCard& card : scene.cards) {
    if (card.id == id) return &card;
  }
  return nullptr;
}

// A root with parents, a brother with his family, a child with a partner, a
// grandchild with a partner, and a great-grandchild with a child of their own.
GedcomDocument family() {
  // Each family entry is its id, two partners and the children. FR and FGG have one partner only,
  // and S comes before R among the children of FP.
  return tree({"R", "P", "M", "S", "T", "N", "C", "W", "G", "H", "GG", "GGG"},
              {{"FP", "P", "M", {"S", "R"}},
               {"FS", "S", "T", {"N"}},
               {"FR", "R", std::nullopt, {"C"}},
               {"FC", "C", "W", {"G"}},
               {"FG", "G", "H", {"GG"}},
               {"FGG", "GG", std::nullopt, {"GGG"}}});
}

// Five generations of fathers above the root: A1 is the father, A5 the
// great-great-great-grandfather.
GedcomDocument fathers() {
  // With one partner and one child in each family, no mothers or siblings appear, and the only
  // limit on what shows is the number of generations.
  return tree({"R", "A1", "A2", "A3", "A4", "A5"}, {{"F1", "A1", std::nullopt, {"R"}},
                                                    {"F2", "A2", std::nullopt, {"A1"}},
                                                    {"F3", "A3", std::nullopt, {"A2"}},
                                                    {"F4", "A4", std::nullopt, {"A3"}},
                                                    {"F5", "A5", std::nullopt, {"A4"}}});
}

TEST(FamilyTreeState, SeedsFourGenerationsUpThreeDownAndTheSiblings) {
  FamilyTreeState state("R");
  const GedcomDocument doc = family();
  state.initExpansion(doc);
  // P and M are expanded although they have no parents in the tree: the seed goes by generation,
  // not by whether there is anybody to show.
  EXPECT_EQ(ids(state.ancestorExpanded()), (Ids{"R", "P", "M"}));
  // The root, child and grandchild; the brother shows his family too.
  EXPECT_EQ(ids(state.descendantExpanded()), (Ids{"R", "C", "G", "S"}));
  // GGG is the one person missing. GG shows because G is expanded, but GG is not expanded, so the
  // child of GG stays hidden.
  EXPECT_EQ(ids(state.buildVisibleIds(doc)), (Ids{"R", "S", "P", "M", "C", "T", "N", "W", "G", "H", "GG"}));

  FamilyTreeState far("R");
  const GedcomDocument line = fathers();
  far.initExpansion(line);
  // An expanded person shows their parents, so four expanded people reach one generation further:
  // A3 brings in A4, while A4 is not in the set and A5 stays out.
  EXPECT_EQ(ids(far.ancestorExpanded()), (Ids{"R", "A1", "A2", "A3"}));
  const ChartScene& scene = far.build(line);
  // The great-great-grandfather shows with a closed up button; his father not.
  ASSERT_NE(cardOf(scene, "A4"), nullptr);
  EXPECT_EQ(cardOf(scene, "A5"), nullptr);
  EXPECT_TRUE(cardOf(scene, "A4")->upButton());
  EXPECT_TRUE(cardOf(scene, "A4")->hasHiddenParents);
  EXPECT_FALSE(cardOf(scene, "A4")->parentsExpanded);
}

// One visible member is not enough. The family counts when a visible partner is joined by the
// other partner or by a child.
TEST(FamilyTreeState, VisibleFamiliesNeedAVisiblePartnerOrChild) {
  const GedcomDocument doc = family();
  struct Case {
    const char* name;
    FamilyTreeState::IdSet visible;
    Ids families;
  };
  // People can belong to two families, so a case also checks the family left out. With C and W
  // visible, FC counts, but FR does not: C is its child and its only partner, R, is not visible.
  const Case cases[] = {
      {"a couple without children", {"C", "W"}, {"FC"}},
      {"a child without visible parents", {"G"}, {}},
      {"a parent and a child", {"C", "G"}, {"FC"}},
      {"a child and one parent", {"R", "C"}, {"FR"}},
      {"a lone partner", {"GG"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(FamilyTreeState::buildVisibleFams(doc, c.visible)), c.families) << c.name;
  }
}

TEST(FamilyTreeState, HiddenRelativesCountIdsThatNameNobody) {
  // The root's father is an id without a person; a spouse family lists a
  // child that names nobody.
  const GedcomDocument doc =
      tree({"R", "M", "K"}, {{"FP", "@GONE@", "M", {"R"}}, {"FR", "R", std::nullopt, {"K", "@LOST@"}}});
  FamilyTreeState state("R");
  // No initExpansion call comes first, yet M and K turn up as visible, so a first build opens the
  // root's relatives by itself.
  const ChartScene& scene = state.build(doc);
  EXPECT_EQ(ids(state.lastVisibleIds()), (Ids{"R", "M", "K"}));
  // M is visible, so the answer rests on @GONE@ alone: an id in the family that is not among the
  // visible ones counts as hidden, even if no person has it.
  EXPECT_TRUE(FamilyTreeState::hasUnloadedParents(doc, "R", state.lastVisibleIds()));
  EXPECT_TRUE(FamilyTreeState::hasUnloadedChildren(doc, "R", state.lastVisibleIds()));
  // The other way round, an id without a person has no parents to load, and asking about it is
  // answered with false.
  EXPECT_FALSE(FamilyTreeState::hasUnloadedParents(doc, "@GONE@", state.lastVisibleIds()));
  EXPECT_TRUE(cardOf(scene, "R")->hasHiddenParents);
  EXPECT_TRUE(cardOf(scene, "R")->hasHiddenChildren);
  EXPECT_EQ(cardOf(scene, "@GONE@"), nullptr);
}

TEST(FamilyTreeState, ARootAloneHasTwoOpenButtonsAndATapClosesOne) {
  const GedcomDocument doc = tree({"R"}, {});
  struct Case {
    const char* name;
    bool closeUp;
    bool upAfter;
    bool downAfter;
  };
  // A button shows while its side is expanded or has somebody hidden. R has no relatives, so
  // closing a side leaves neither reason and that button goes, while the other side keeps its own.
  for (const Case& c : {Case{"up", true, false, true}, Case{"down", false, true, false}}) {
    FamilyTreeState state("R");
    // Copied out of the scene, because the tap and the second build come before the last use of
    // the first state in a case.
    const ChartCard before = state.build(doc).cards.at(0);
    EXPECT_TRUE(before.upButton() && before.parentsExpanded) << c.name;
    EXPECT_TRUE(before.downButton() && before.childrenExpanded) << c.name;
    if (c.closeUp) {
      state.collapseUp(doc, "R");
    } else {
      state.collapseDown(doc, "R");
    }
    const ChartCard after = state.build(doc).cards.at(0);
    EXPECT_EQ(after.upButton(), c.upAfter) << c.name;
    EXPECT_EQ(after.downButton(), c.downAfter) << c.name;
    // The request to centre is still there after the build that followed the tap; it stays until
    // takePendingCenter is called.
    EXPECT_EQ(state.pendingCenterId(), "R") << c.name;
  }
}

TEST(FamilyTreeState, ClosingTheRootsParentsKeepsItsSiblingsInLeftoverColumns) {
  const GedcomDocument doc = family();
  FamilyTreeState state("R");
  state.build(doc);
  state.collapseUp(doc, "R");
  const ChartScene& scene = state.build(doc);
  EXPECT_EQ(cardOf(scene, "P"), nullptr);
  ASSERT_NE(cardOf(scene, "S"), nullptr);
  ASSERT_NE(cardOf(scene, "T"), nullptr);
  ASSERT_NE(cardOf(scene, "N"), nullptr);
  // Without their parents' family the brother stands to the right of all the
  // root's own line, in the root's row.
  const double rootRight = scene.layout->nodePos().at("R").x;
  for (const char* placed : {"C", "W", "G", "H", "GG"}) {
    EXPECT_GT(cardOf(scene, "S")->pos.x, cardOf(scene, placed)->pos.x) << placed;
  }
  EXPECT_GT(cardOf(scene, "S")->pos.x, rootRight);
  EXPECT_EQ(cardOf(scene, "S")->pos.y, cardOf(scene, "R")->pos.y);
  // Nobody hidden stays expanded.
  EXPECT_EQ(ids(state.ancestorExpanded()), Ids{});
}

TEST(FamilyTreeState, ReopeningAClosedChildLeavesTheGrandchildrensDescendantsHidden) {
  const GedcomDocument doc = family();
  FamilyTreeState state("R");
  state.build(doc);
  state.collapseDown(doc, "C");
  const ChartScene& closed = state.build(doc);
  // W is hidden as well: a partner shows through C's expanded family, not as a relative of the
  // root.
  for (const char* hidden : {"W", "G", "H", "GG"}) EXPECT_EQ(cardOf(closed, hidden), nullptr) << hidden;
  // Closing C also drops G from the expansion, which is why reopening C further down does not
  // bring back H and GG.
  EXPECT_FALSE(state.descendantExpanded().contains("G"));
  EXPECT_EQ(state.pendingCenterId(), "C");

  // Only C is added to the expansion. Its partner W and child G return, and G then has a closed
  // down button because H and GG are still hidden.
  state.expandDown("C");
  const ChartScene& open = state.build(doc);
  EXPECT_NE(cardOf(open, "W"), nullptr);
  ASSERT_NE(cardOf(open, "G"), nullptr);
  EXPECT_EQ(cardOf(open, "H"), nullptr);
  EXPECT_EQ(cardOf(open, "GG"), nullptr);
  EXPECT_TRUE(cardOf(open, "G")->downButton());
  EXPECT_FALSE(cardOf(open, "G")->childrenExpanded);
}

TEST(FamilyTreeState, ATapReRootsWithFreshExpansionAndTheRootsOwnDoesNothing) {
  const GedcomDocument doc = family();
  FamilyTreeState state("R");
  state.build(doc);
  // Emptied here and again after the collapse, which asks to centre C. Otherwise the check after
  // the tap on R could not tell an old request from a new one.
  state.takePendingCenter();
  state.collapseDown(doc, "C");
  state.takePendingCenter();

  EXPECT_FALSE(state.tap(doc, "R"));
  EXPECT_FALSE(state.pendingCenterId());

  EXPECT_TRUE(state.tap(doc, "P"));
  EXPECT_EQ(state.rootId(), "P");
  EXPECT_EQ(state.pendingCenterId(), "P");
  EXPECT_EQ(ids(state.ancestorExpanded()), Ids{"P"});
  // C's closed family opens again: the expansion is seeded afresh from P.
  EXPECT_EQ(ids(state.descendantExpanded()), (Ids{"P", "S", "R", "N", "C"}));
  // P is the root by now, so the same tap that worked before is refused.
  EXPECT_FALSE(state.tap(doc, "P"));
}

TEST(FamilyTreeState, ANewDocumentKeepsTheExpansionAndANewRootReseedsIt) {
  const GedcomDocument doc = family();
  FamilyTreeState state("R");
  state.build(doc);
  state.collapseDown(doc, "C");
  // The same root over a changed tree: the closed family stays closed.
  const GedcomDocument changed = doc.withIndividual(GedcomIndividual(GedcomIndividual::Fields{
      .id = "X", .givenName = "X"}));
  // R is the root already, so this must not seed the expansion again; C would open if it did.
  state.setHostRoot("R");
  const ChartScene& same = state.build(changed);
  EXPECT_EQ(cardOf(same, "W"), nullptr);
  EXPECT_FALSE(state.descendantExpanded().contains("C"));

  state.takePendingCenter();
  state.setHostRoot("P");
  EXPECT_EQ(state.pendingCenterId(), "P");
  state.build(changed);
  EXPECT_EQ(ids(state.ancestorExpanded()), Ids{"P"});
  // C was closed before the root changed, so finding it here shows that the old expansion was
  // replaced.
  EXPECT_TRUE(state.descendantExpanded().contains("C"));
}

TEST(FamilyTreeState, AnUnknownRootShowsNothing) {
  FamilyTreeState state("@NOBODY@");
  // The document is a temporary that is gone after this statement, so the checks below rely only
  // on what the scene and the state hold themselves.
  const ChartScene& scene = state.build(family());
  EXPECT_TRUE(scene.cards.empty());
  EXPECT_TRUE(scene.boxes.empty());
  EXPECT_EQ(scene.width, 0);
  EXPECT_EQ(scene.height, 0);
  EXPECT_TRUE(state.lastVisibleIds().empty());
}

TEST(FamilyTreeState, CyclesEnd) {
  // Each is the other's father.
  const GedcomDocument doc =
      tree({"A", "B"}, {{"FA", "B", std::nullopt, {"A"}}, {"FB", "A", std::nullopt, {"B"}}});
  FamilyTreeState state("A");
  // Going up from A leads to B and back to A. The walk has to stop at people it has already met,
  // and each of the two gets a single card although both are ancestor and descendant of the other.
  const ChartScene& scene = state.build(doc);
  EXPECT_EQ(ids(state.lastVisibleIds()), (Ids{"A", "B"}));
  EXPECT_EQ(scene.cards.size(), 2u);
}

TEST(FamilyTreeState, CurvesStepAroundTheButtons) {
  // The root has parents (its up button is open) and a child (its down
  // button is open); the parents have no button below, the child none above.
  const GedcomDocument doc =
      tree({"R", "P", "M", "C"}, {{"FP", "P", "M", {"R"}}, {"FR", "R", std::nullopt, {"C"}}});
  FamilyTreeState state("R");
  const ChartScene& scene = state.build(doc);
  const FamilyLayout& layout = *scene.layout;
  const ChartPoint fp = layout.unitPos().at("FP");
  const ChartPoint fr = layout.unitPos().at("FR");
  auto below = [](ChartPoint p, double by) { return ChartPoint{p.x, p.y + by}; };
  // FP gives two partner curves and one child curve, FR one of each, which makes five. They come
  // family by family, partners before children, and the cases below index them in that order.
  ASSERT_EQ(scene.curves.size(), 5u);
  struct Case {
    const char* name;
    ChartCurve curve;
    ChartPoint start;
    ChartPoint end;
  };
  // A partner's curve ends at the box's top, 36 units in from its left; a child's curve starts 22
  // units lower. Where a card has a button on that side, the curve's end moves 18 units away from
  // the card: up from the top, down from the bottom.
  const Case cases[] = {
      {"father to box", scene.curves[0], layout.nodeBottom("P"), {fp.x + 36, fp.y}},
      {"mother to box", scene.curves[1], layout.nodeBottom("M"), {fp.x + 36, fp.y}},
      {"box to the root, above its up button", scene.curves[2], {fp.x + 36, fp.y + 22},
       below(layout.nodeTop("R"), -18)},
      {"the root below its down button to the box", scene.curves[3], below(layout.nodeBottom("R"), 18),
       {fr.x + 36, fr.y}},
      {"box to the child without an up button", scene.curves[4], {fr.x + 36, fr.y + 22}, layout.nodeTop("C")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.curve.start, c.start) << c.name;
    EXPECT_EQ(c.curve.end, c.end) << c.name;
  }
}

TEST(FamilyTreeState, CentringPutsTheCardMidViewAtTheCurrentScale) {
  const GedcomDocument doc = family();
  FamilyTreeState state("R");
  const ChartScene& scene = state.build(doc);
  const ChartPoint card = scene.layout->nodePos().at("C");
  const auto before = state.controller().transform();
  // Before the first layout nothing moves.
  state.centerOn("C", *scene.layout);
  EXPECT_EQ(state.controller().transform(), before);

  state.setViewSize(800, 600);
  state.controller().zoomAt(0.5, 0, 0);
  state.centerOn("C", *scene.layout);
  const auto& t = state.controller().transform();
  EXPECT_DOUBLE_EQ(t.scale, 0.5);
  // A point is drawn at its position times the scale plus the offset, and 65 and 56 lead to the
  // card's middle. With card.x at 335 and scale 0.5, dx must be 400 - 200 = 200.
  EXPECT_DOUBLE_EQ((card.x + 65) * t.scale + t.dx, 400);
  EXPECT_DOUBLE_EQ((card.y + 56) * t.scale + t.dy, 300);
  // Nobody without a card: nothing moves.
  const auto kept = t;
  state.centerOn("@NOBODY@", *scene.layout);
  EXPECT_EQ(state.controller().transform(), kept);
}

TEST(FamilyTreeState, TheViewStopsAtItsScaleLimitsAndMargin) {
  FamilyTreeState state("R");
  // The limits for panning depend on the size of the scene and of the view, so both are set before
  // the view is moved.
  state.build(family());
  state.setViewSize(400, 300);
  PanZoomController& view = state.controller();
  view.zoomAt(100, 0, 0);
  EXPECT_DOUBLE_EQ(view.transform().scale, 2.5);
  view.zoomAt(0.0001, 0, 0);
  EXPECT_DOUBLE_EQ(view.transform().scale, 0.2);
  // Back to scale 1, so that the limits below can be written in plain scene units.
  view.setTransform({.scale = 1, .dx = 0, .dy = 0});
  view.panBy(5000, 5000);
  EXPECT_DOUBLE_EQ(view.transform().dx, 600);
  EXPECT_DOUBLE_EQ(view.transform().dy, 600);
  view.panBy(-50000, -50000);
  // The scene's far edge may go 600 past the view's far edge. A scene 1000 wide gives dx = 400 -
  // 1000 - 600 = -1200, which puts its right edge at -200.
  EXPECT_DOUBLE_EQ(view.transform().dx, 400 - state.scene().width - 600);
  EXPECT_DOUBLE_EQ(view.transform().dy, 300 - state.scene().height - 600);
}

}  // namespace
