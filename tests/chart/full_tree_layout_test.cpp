/*
 * Checks computeFullLayout, which draws a whole document on one sheet: people joined by families
 * form components, each is laid out by itself around the person pickRoot chooses, and the results
 * are stacked downwards with larger ones first. The tests compare card and box positions, the gaps
 * between components and the sheet's size. They also cover the choice of root, the SVG made from
 * such a layout, an empty tree and a very long chain.
 */
#include "chart/full_tree_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "chart/chart_tree.h"
#include "chart/family_tree_svg.h"

namespace {

using chart_test::Family;
using chart_test::tree;
using family_tree_diagram::computeFullLayout;
using family_tree_diagram::pickRoot;

// The set keeps the order of insertion, and pickRoot depends on it: the same two people listed the
// other way round can give a different root.
FamilyLayout::IdSet idSet(const std::vector<std::string>& ids) {
  FamilyLayout::IdSet set;
  for (const auto& id : ids) set.insert(id);
  return set;
}

// Returns the ids in the map's own iteration order, so that the order can be compared as well as
// the positions.
std::vector<std::string> keys(const FamilyLayout::PointMap& map) {
  std::vector<std::string> out;
  for (const auto& [id, at] : map) out.push_back(id);
  return out;
}

// The top of a group's highest card and the bottom of its lowest element
// (card or family box).
struct Extent {
  // Starts inside out, so the first element replaces both values. lowest() is needed because min()
  // for a double is the smallest positive number, not the most negative.
  double top = std::numeric_limits<double>::max();
  double bottom = std::numeric_limits<double>::lowest();
};

Extent extentOf(const FamilyLayout& layout, const std::vector<std::string>& people,
                const std::vector<std::string>& families) {
  // Looking up with at() throws for an id without a position, so a person or family missing from
  // the layout fails the test. Family boxes can only lower the bottom; the top comes from the
  // cards alone.
  Extent e;
  for (const auto& id : people) {
    const ChartPoint at = layout.nodePos().at(id);
    e.top = std::min(e.top, at.y);
    e.bottom = std::max(e.bottom, at.y + FamilyLayout::kCardHeight);
  }
  for (const auto& id : families) {
    e.bottom = std::max(e.bottom, layout.unitPos().at(id).y + FamilyLayout::kBoxHeight);
  }
  return e;
}

TEST(FullTreeLayout, LargerGroupStandsAboveWith216Between) {
  // The small family comes first in the tree.
  const GedcomDocument doc = tree({"@F@", "@G@", "@H@", "@A@", "@B@", "@C@", "@D@", "@E@"},
                                  {{.id = "@F2@", .husband = "@F@", .wife = "@G@", .children = {"@H@"}},
                                   {.id = "@F1@", .husband = "@A@", .wife = "@B@", .children = {"@C@", "@D@", "@E@"}}});
  // A component brings its own margin of 48 above and below, and the sheet adds 48 around the
  // stack and 120 between components. That makes the first top row 48 + 48 = 96 and the gap from
  // the lowest element to the next card 48 + 120 + 48 = 216.
  const FamilyLayout layout = computeFullLayout(doc);
  const Extent five = extentOf(layout, {"@A@", "@B@", "@C@", "@D@", "@E@"}, {"@F1@"});
  const Extent three = extentOf(layout, {"@F@", "@G@", "@H@"}, {"@F2@"});
  EXPECT_EQ(five.top, 96);
  EXPECT_EQ(three.top - five.bottom, 216);
  EXPECT_EQ(layout.height(), three.bottom + 48 + 48);
  // Every person and family is visible, in the tree's order.
  EXPECT_EQ(std::vector<std::string>(layout.visibleIds().begin(), layout.visibleIds().end()),
            (std::vector<std::string>{"@F@", "@G@", "@H@", "@A@", "@B@", "@C@", "@D@", "@E@"}));
  EXPECT_EQ(std::vector<std::string>(layout.visibleFams().begin(), layout.visibleFams().end()),
            (std::vector<std::string>{"@F2@", "@F1@"}));
}

TEST(FullTreeLayout, ComponentOrder) {
  struct Case {
    const char* name;
    GedcomDocument doc;
    // The components' people, top to bottom.
    std::vector<std::vector<std::string>> order;
  };
  // In the first case the families are listed in the opposite order to the people, so the result
  // shows that ties follow the people. The last case has a family of children only, which still
  // joins them.
  const std::vector<Case> cases = {
      {"equal sizes keep tree order",
       tree({"@P@", "@Q@", "@X@", "@Y@"}, {{.id = "@F2@", .husband = "@X@", .wife = "@Y@"},
                                             {.id = "@F1@", .husband = "@P@", .wife = "@Q@"}}),
       {{"@P@", "@Q@"}, {"@X@", "@Y@"}}},
      {"people in no family come last, in tree order",
       tree({"@S1@", "@A@", "@S2@", "@B@", "@S3@"}, {{.id = "@F1@", .husband = "@A@", .children = {"@B@"}}}),
       {{"@A@", "@B@"}, {"@S1@"}, {"@S2@"}, {"@S3@"}}},
      {"a family joins its members through any of them",
       tree({"@K1@", "@K2@", "@M@", "@W@", "@O@"},
            {{.id = "@F1@", .children = {"@K1@", "@K2@"}}, {.id = "@F2@", .husband = "@M@", .wife = "@W@"}}),
       {{"@K1@", "@K2@"}, {"@M@", "@W@"}, {"@O@"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FamilyLayout layout = computeFullLayout(c.doc);
    // Nobody may be dropped, whether in a family or not.
    EXPECT_EQ(layout.nodePos().size(), c.doc.individuals().size());
    // The first component's top row stands at 96; each next one 216 or more
    // below the lowest card above (a family box may hang below the cards).
    double above = 96 - 216;
    for (const auto& group : c.order) {
      // Boxes are left out of this extent, so the measured gap can exceed 216, and the check below
      // is for at least that much.
      const Extent e = extentOf(layout, group, {});
      EXPECT_GE(e.top - above, 216) << group.front();
      above = e.bottom;
    }
    EXPECT_EQ(extentOf(layout, c.order.front(), {}).top, 96);
  }
}

TEST(FullTreeLayout, PickRoot) {
  // @C@ is the child of @P@, who is the child of @GP@; the tree lists the
  // child first.
  const GedcomDocument doc = tree({"@C@", "@P@", "@GP@", "@U@", "@L1@", "@L2@"},
                                  {{.id = "@F1@", .husband = "@P@", .children = {"@C@"}},
                                   {.id = "@F2@", .wife = "@GP@", .children = {"@P@"}},
                                   {.id = "@F3@", .husband = "@L1@", .children = {"@L2@"}},
                                   {.id = "@F4@", .husband = "@L2@", .children = {"@L1@"}}},
                                  {.childFamilies = {{"@U@", {"@F9@"}}}});
  // In the document above, @L1@ and @L2@ are each other's parent, so neither is without one and
  // the first in the set is taken. @U@ is the child of a family that has no record.
  struct Case {
    const char* name;
    std::vector<std::string> component;
    std::string root;
  };
  const std::vector<Case> cases = {
      {"first without a parent in the component", {"@C@", "@P@", "@GP@"}, "@GP@"},
      {"a parent outside the component does not count", {"@C@", "@U@"}, "@C@"},
      {"a missing child family does not count", {"@U@", "@C@"}, "@U@"},
      {"an id that names nobody", {"@C@", "@P@", "@Nobody@", "@GP@"}, "@Nobody@"},
      {"everyone has a parent: the first", {"@L2@", "@L1@"}, "@L2@"},
      {"empty", {}, ""},
  };
  // @Nobody@ wins over @GP@ because an id without a record has no known parent and comes earlier
  // in the set.
  for (const Case& c : cases) {
    EXPECT_EQ(pickRoot(doc, idSet(c.component)), c.root) << c.name;
  }
  // The whole-tree layout roots that component at the grandparent: three
  // generations, the grandparent on top.
  const FamilyLayout layout = computeFullLayout(tree({"@C@", "@P@", "@GP@"},
                                                     {{.id = "@F1@", .husband = "@P@", .children = {"@C@"}},
                                                      {.id = "@F2@", .wife = "@GP@", .children = {"@P@"}}}));
  EXPECT_EQ(layout.nodePos().at("@GP@").y, 96);
  // A generation is 252 high: a card of 112 and the space of 140 below it.
  EXPECT_EQ(layout.nodePos().at("@P@").y, 96 + 252);
  EXPECT_EQ(layout.nodePos().at("@C@").y, 96 + 2 * 252);
}

// Each component is laid out as the family chart lays out the whole tree with
// only that component visible, then moved down: checked against that
// reading on a tree with second partners, a family of one child, links to
// missing records and a family without members.
TEST(FullTreeLayout, EachComponentAsTheChartLaysItOut) {
  const GedcomDocument doc = tree(
      {"@S@", "@A@", "@B@", "@C@", "@D@", "@E@", "@K@", "@M@", "@N@"},
      {{.id = "@F1@", .husband = "@A@", .wife = "@B@", .children = {"@C@", "@Gone@"}},
       {.id = "@F2@", .husband = "@A@", .wife = "@D@", .children = {"@E@"}},
       {.id = "@F3@", .children = {"@K@"}},
       {.id = "@F4@", .husband = "@Gone@"},
       {.id = "@F5@", .husband = "@M@", .wife = "@N@"}},
      {.spouseFamilies = {{"@S@", {"@F5@", "@F9@"}}}, .childFamilies = {{"@K@", {"@F1@"}}}});
  const FamilyLayout whole = computeFullLayout(doc);

  struct Part {
    std::vector<std::string> people;
    std::vector<std::string> families;
  };
  // Components follow the members named in the family records. @S@ is given a link to @F5@, but
  // that family names only @M@ and @N@, so @S@ stands alone; likewise @K@ belongs with @F3@, not
  // @F1@. Of the two single people @S@ comes first by tree order, although @K@ has a family.
  const std::vector<Part> parts = {{{"@A@", "@B@", "@C@", "@D@", "@E@"}, {"@F1@", "@F2@"}},
                                   {{"@M@", "@N@"}, {"@F5@"}},
                                   {{"@S@"}, {}},
                                   {{"@K@"}, {"@F3@"}}};
  FamilyLayout::PointMap nodePos;
  FamilyLayout::PointMap unitPos;
  // This repeats the stacking by hand: start at the outer margin of 48, shift each part down by
  // the offset, then add its height and a gap of 120.
  double offset = 48;
  double widest = 0;
  for (const Part& part : parts) {
    const FamilyLayout::IdSet people = idSet(part.people);
    FamilyLayout one(doc, people, idSet(part.families));
    one.compute(pickRoot(doc, people));
    for (const auto& [id, at] : one.nodePos()) nodePos.insertOrAssign(id, ChartPoint{at.x, at.y + offset});
    for (const auto& [id, at] : one.unitPos()) unitPos.insertOrAssign(id, ChartPoint{at.x, at.y + offset});
    offset += one.height() + 120;
    widest = std::max(widest, one.width());
  }
  EXPECT_TRUE(whole.nodePos() == nodePos);
  EXPECT_TRUE(whole.unitPos() == unitPos);
  // The box ids must also come in the order that results from inserting one component after
  // another.
  EXPECT_EQ(keys(whole.unitPos()), keys(unitPos));
  EXPECT_EQ(whole.width(), widest + 48);
  // The loop adds a gap after the last part too, so one is taken off again before the lower margin
  // is added.
  EXPECT_EQ(whole.height(), offset - 120 + 48);
  // The only member @F4@ names has no record, so it belongs to no component and gets no box.
  EXPECT_FALSE(whole.unitPos().contains("@F4@"));
}

TEST(FullTreeLayout, EmptyTree) {
  const FamilyLayout layout = computeFullLayout(GedcomDocument());
  // With no component only the outer margins remain: 48 across, and 48 + 48 = 96 down.
  EXPECT_EQ(layout.width(), 48);
  EXPECT_EQ(layout.height(), 96);
  EXPECT_TRUE(layout.nodePos().empty());
  const std::string svg = family_tree_diagram::buildFullTreeSvg(GedcomDocument());
  EXPECT_NE(svg.find(R"(viewBox="0 0 48.0 96.0")"), std::string::npos);
  // The style and script mention .node as well, so the search uses the attribute as written on a
  // card.
  EXPECT_EQ(svg.find("class=\"node\""), std::string::npos);
}

TEST(FullTreeLayout, SvgHasNoRootCardAndWholeNames) {
  const std::string longName(200, 'x');
  GedcomDocument doc = tree({"@A@", "@B@"}, {{.id = "@F1@", .husband = "@A@", .children = {"@B@"}}});
  // Changing a copy of the present fields keeps the rest of @B@'s record as the tree helper made
  // it.
  GedcomIndividual::Fields fields = doc.individuals().at("@B@").fields();
  fields.givenName = longName;
  doc = doc.withIndividual(GedcomIndividual(fields));
  const std::string svg = family_tree_diagram::buildFullTreeSvg(doc);
  EXPECT_EQ(svg.find("#7a4f2d"), std::string::npos);
  EXPECT_NE(svg.find(">" + longName + "</text>"), std::string::npos);
  // The link from parent to child must still be drawn when no card is marked as root.
  EXPECT_NE(svg.find("<path "), std::string::npos);
}

// A chain of 20,000 generations groups and lays out without deep recursion.
TEST(FullTreeLayout, LongChainIsOneComponent) {
  constexpr int kPeople = 20000;
  std::vector<std::string> people;
  std::vector<Family> families;
  for (int i = 0; i < kPeople; ++i) people.push_back("@I" + std::to_string(i) + "@");
  // Families listed youngest first, so that the groups' links run long.
  for (int i = kPeople - 1; i > 0; --i) {
    // Family @F1@ joins @I0@ to @I1@, @F2@ joins @I1@ to @I2@, and so on up to @F19999@, so a
    // single missed join would split the chain.
    families.push_back({.id = "@F" + std::to_string(i) + "@", .husband = people[i - 1], .children = {people[i]}});
  }
  const FamilyLayout layout = computeFullLayout(tree(people, families));
  EXPECT_EQ(layout.nodePos().size(), static_cast<std::size_t>(kPeople));
  // @I0@ is the only person without a parent, so it must be the root and stand in the top row.
  EXPECT_EQ(layout.nodePos().at("@I0@").y, 96);
}

}  // namespace
