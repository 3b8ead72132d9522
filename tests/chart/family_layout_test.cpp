#include "chart/family_layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "chart/chart_tree.h"

namespace {

using chart_test::Family;
using chart_test::tree;

struct Placed {
  std::string id;
  double x;
  double y;
  friend bool operator==(const Placed&, const Placed&) = default;
};

void PrintTo(const Placed& placed, std::ostream* out) {
  *out << placed.id << " (" << placed.x << ", " << placed.y << ")";
}

// The map's entries in its order.
std::vector<Placed> entries(const FamilyLayout::PointMap& map) {
  std::vector<Placed> out;
  for (const auto& [id, point] : map) out.push_back({id, point.x, point.y});
  return out;
}

FamilyLayout::IdSet idSet(const std::vector<std::string>& ids) {
  FamilyLayout::IdSet set;
  for (const auto& id : ids) set.insert(id);
  return set;
}

struct LayoutCase {
  const char* name;
  GedcomDocument doc;
  std::string root;
  // Everyone, or everyone but these.
  std::vector<std::string> hiddenPeople;
  std::vector<std::string> hiddenFamilies;
  std::vector<Placed> cards;
  std::vector<Placed> boxes;
  double width;
  double height;
};

FamilyLayout laidOut(const LayoutCase& c) {
  FamilyLayout::IdSet people;
  for (const auto& id : chart_test::allPeople(c.doc)) {
    if (std::find(c.hiddenPeople.begin(), c.hiddenPeople.end(), id) == c.hiddenPeople.end()) people.insert(id);
  }
  FamilyLayout::IdSet families;
  for (const auto& id : chart_test::allFamilies(c.doc)) {
    if (std::find(c.hiddenFamilies.begin(), c.hiddenFamilies.end(), id) == c.hiddenFamilies.end()) families.insert(id);
  }
  FamilyLayout layout(c.doc, people, families);
  layout.compute(c.root);
  return layout;
}

// Grandparents on both sides, each line with its own parent family; with
// `cousins`, the father's father and the mother's father are brothers, sons
// of one family (FG) laid out once, on the husband's side.
GedcomDocument grandparents(bool cousins) {
  std::vector<std::string> people = {"R", "H", "W", "H1", "H2", "W1", "W2"};
  std::vector<Family> families = {
      {"F0", "H", "W", {"R"}}, {"FH", "H1", "H2", {"H"}}, {"FW", "W1", "W2", {"W"}}};
  if (cousins) {
    people.insert(people.end(), {"GA", "GB"});
    families.push_back({"FG", "GA", "GB", {"H1", "W1"}});
  }
  return tree(people, families);
}

TEST(FamilyLayoutCompute, PlacesCardsBoxesAndCanvas) {
  const LayoutCase cases[] = {
      {"a root alone", tree({"R"}, {}), "R", {}, {}, {{"R", 48, 48}}, {}, 226, 208},
      {"a root with both parents: the parents' row on top, the box half-way",
       tree({"R", "H", "W"}, {{"F", "H", "W", {"R"}}}),
       "R",
       {},
       {},
       {{"H", 48, 48}, {"W", 210, 48}, {"R", 129, 300}},
       {{"F", 158, 219}},
       388,
       460},
      {"two single children stand 162 apart under their centred parents",
       tree({"A", "B", "H", "W"}, {{"F", "H", "W", {"A", "B"}}}),
       "A",
       {},
       {},
       {{"H", 48, 48}, {"W", 210, 48}, {"A", 48, 300}, {"B", 210, 300}},
       {{"F", 158, 219}},
       388,
       460},
      {"parents hidden: the layout starts at the root, no box above it",
       tree({"R", "S", "C", "P", "Q"}, {{"F", "P", "Q", {"R"}}, {"G", "R", "S", {"C"}}}),
       "R",
       {"P", "Q"},
       {},
       {{"C", 129, 300}, {"R", 48, 48}, {"S", 210, 48}},
       {{"G", 158, 219}},
       388,
       460},
      {"a visible child of a family without visible partners: no box",
       tree({"R", "P", "Q"}, {{"F", "P", "Q", {"R"}}}),
       "R",
       {"P", "Q"},
       {},
       {{"R", 48, 48}},
       {},
       226,
       208},
      // The first family's partner stands beside the root, the children of
      // both families below; the second partner takes the first free column.
      {"a second partner in the leftover columns",
       tree({"R", "S1", "S2", "C1", "C2"}, {{"G1", "R", "S1", {"C1"}}, {"G2", "R", "S2", {"C2"}}}),
       "R",
       {},
       {},
       {{"C1", 48, 300}, {"C2", 210, 300}, {"R", 48, 48}, {"S1", 210, 48}, {"S2", 372, 48}},
       {{"G1", 158, 219}, {"G2", 239, 219}},
       550,
       460},
      // Both parents' parent families side by side, 32 apart, aligned so that
      // the root's parent family keeps its centre.
      {"four grandparents: the ancestor pass joined at the parents' family",
       grandparents(false),
       "R",
       {},
       {},
       {{"H", 210, 300}, {"W", 372, 300}, {"R", 291, 552}, {"H1", 48, 48}, {"H2", 210, 48}, {"W1", 372, 48},
        {"W2", 534, 48}},
       {{"F0", 320, 471}, {"FH", 158, 219}, {"FW", 482, 219}},
       712,
       712},
      {"cousins who married: their shared grandparents once, on the husband's side",
       grandparents(true),
       "R",
       {},
       {},
       {{"H", 210, 552},
        {"W", 372, 552},
        {"R", 291, 804},
        {"GA", 48, 48},
        {"GB", 210, 48},
        {"H1", 48, 300},
        {"H2", 210, 300},
        {"W1", 372, 300},
        {"W2", 534, 300}},
       {{"F0", 320, 723}, {"FH", 158, 471}, {"FW", 482, 471}, {"FG", 158, 219}},
       712,
       964},
      // X is a child of both A's and B's families: laid out under A, whose
      // line comes first; B's line moves right without taking X along.
      {"a person reached by two descendant lines, laid out under the first",
       tree({"R", "S", "A", "A2", "B", "B2", "X", "Y"},
            {{"G", "R", "S", {"A", "B"}}, {"GA", "A", "A2", {"X"}}, {"GB", "B", "B2", {"X", "Y"}}}),
       "R",
       {},
       {},
       {{"X", 129, 552},
        {"A", 48, 300},
        {"A2", 210, 300},
        {"Y", 453, 552},
        {"B", 372, 300},
        {"B2", 534, 300},
        {"R", 210, 48},
        {"S", 372, 48}},
       {{"G", 320, 219}, {"GA", 158, 471}, {"GB", 482, 471}},
       712,
       712},
      // X (A's son) married Y (B's daughter). X's line places X with Y at his
      // right; B's line, placed later, puts Y under B and X at her right.
      // The later writes win, and X and Y keep the places in the map of
      // their first writes.
      {"cousins who married below the root: the later line's writes win",
       tree({"R", "S", "A", "A2", "B", "B2", "X", "Y", "Z"}, {{"G", "R", "S", {"A", "B"}},
                                                              {"GA", "A", "A2", {"X"}},
                                                              {"GB", "B", "B2", {"Y"}},
                                                              {"GX", "X", "Y", {"Z"}}}),
       "R",
       {},
       {},
       {{"Z", 129, 804},
        {"X", 534, 552},
        {"Y", 372, 552},
        {"A", 48, 300},
        {"A2", 210, 300},
        {"B", 372, 300},
        {"B2", 534, 300},
        {"R", 210, 48},
        {"S", 372, 48}},
       {{"G", 320, 219}, {"GA", 158, 471}, {"GB", 482, 471}, {"GX", 482, 723}},
       712,
       964},
      {"an uncle of the root stands in the leftover columns, in his generation's row",
       tree({"R", "H", "W", "U"}, {{"F", "H", "W", {"R"}}, {"FH", std::nullopt, std::nullopt, {"H", "U"}}}),
       "R",
       {},
       {},
       {{"H", 48, 48}, {"W", 210, 48}, {"R", 129, 300}, {"U", 372, 48}},
       {{"F", 158, 219}},
       550,
       460},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FamilyLayout layout = laidOut(c);
    EXPECT_EQ(entries(layout.nodePos()), c.cards);
    EXPECT_EQ(entries(layout.unitPos()), c.boxes);
    EXPECT_EQ(layout.width(), c.width);
    EXPECT_EQ(layout.height(), c.height);
  }
}

TEST(FamilyLayoutCompute, RootThatIsNotAVisiblePersonLaysOutNothing) {
  const GedcomDocument doc = tree({"R", "H", "W"}, {{"F", "H", "W", {"R"}}});
  FamilyLayout fresh(doc, idSet({"H", "W"}), idSet({"F"}));
  fresh.compute("R");
  EXPECT_TRUE(fresh.nodePos().empty());
  EXPECT_TRUE(fresh.unitPos().empty());
  EXPECT_EQ(fresh.width(), 0);
  EXPECT_EQ(fresh.height(), 0);

  // A later call empties the maps but keeps the canvas of the last layout.
  FamilyLayout again(doc, idSet({"R", "H", "W", "nobody"}), idSet({"F"}));
  again.compute("R");
  ASSERT_EQ(again.nodePos().size(), 3u);
  again.compute("R");
  EXPECT_EQ(entries(again.nodePos()), (std::vector<Placed>{{"H", 48, 48}, {"W", 210, 48}, {"R", 129, 300}}));
  for (const char* root : {"nobody", "unknown"}) {
    again.compute(root);
    EXPECT_TRUE(again.nodePos().empty()) << root;
    EXPECT_TRUE(again.unitPos().empty()) << root;
    EXPECT_EQ(again.width(), 388) << root;
    EXPECT_EQ(again.height(), 460) << root;
  }
}

TEST(FamilyLayoutCompute, AnchorsAreTheCardsTopAndBottomCentres) {
  FamilyLayout layout(tree({"R"}, {}), idSet({"R"}), {});
  layout.compute("R");
  EXPECT_EQ(layout.nodeTop("R"), (ChartPoint{113, 48}));
  EXPECT_EQ(layout.nodeBottom("R"), (ChartPoint{113, 160}));
  EXPECT_THROW(layout.nodeTop("nobody"), std::out_of_range);
}

// Links to people and families that do not exist, and visible ids that name
// nobody, are passed over.
TEST(FamilyLayoutBadInput, MissingPeopleAndFamiliesAreSkipped) {
  chart_test::ExtraLinks extra;
  extra.childFamilies["R"] = {"F-missing"};
  extra.spouseFamilies["R"] = {"G-missing"};
  const GedcomDocument doc =
      tree({"R", "C"},
           {{"F", "ghost-father", std::nullopt, {"R", "ghost-sister"}}, {"G", "R", "ghost-wife", {"ghost", "C"}}}, extra);
  FamilyLayout layout(doc, idSet({"ghost", "R", "ghost-wife", "C"}), idSet({"F-missing", "F", "G", "G-missing"}));
  layout.compute("R");
  EXPECT_EQ(entries(layout.nodePos()), (std::vector<Placed>{{"C", 48, 300}, {"R", 48, 48}}));
  EXPECT_EQ(entries(layout.unitPos()), (std::vector<Placed>{{"G", 77, 219}}));
  EXPECT_EQ(layout.width(), 226);
  EXPECT_EQ(layout.height(), 460);
}

TEST(FamilyLayoutBadInput, PersonTheirOwnAncestorTerminates) {
  // A is B's father and B is A's father; C's parents are A and B's son D.
  const GedcomDocument doc = tree({"A", "B", "D", "C"}, {{"FA", "B", std::nullopt, {"A"}},
                                                          {"FB", "A", std::nullopt, {"B"}},
                                                          {"FC", "A", "D", {"C"}},
                                                          {"FD", "B", std::nullopt, {"D"}}});
  for (const char* root : {"A", "B", "C", "D"}) {
    SCOPED_TRACE(root);
    FamilyLayout layout(doc, chart_test::allPeople(doc), chart_test::allFamilies(doc));
    layout.compute(root);
    EXPECT_EQ(layout.nodePos().size(), 4u);
    EXPECT_GT(layout.width(), 0);
  }
}

// The contour passes keep their own stacks: chains far deeper than a thread's
// stack allows for recursion lay out.
TEST(FamilyLayoutBadInput, TenThousandGenerationChainsLayOut) {
  constexpr int kGenerations = 10000;
  const auto id = [](int i) { return std::string("P").append(std::to_string(i)); };
  std::vector<std::string> people;
  std::vector<Family> families;
  for (int i = 0; i <= kGenerations; ++i) people.push_back(id(i));
  // P0 is the top; each family has one parent and, in front of the next link
  // of the chain, a leaf child at the top, so that the chain below is moved
  // by one shift of its whole subtree.
  people.push_back("leaf");
  families.push_back({"F0", id(0), std::nullopt, {"leaf", id(1)}});
  for (int i = 1; i < kGenerations; ++i) {
    families.push_back({std::string("F").append(std::to_string(i)), id(i), std::nullopt, {id(i + 1)}});
  }
  const GedcomDocument doc = tree(people, families);
  const double bottomRow = 48 + 252.0 * kGenerations;

  FamilyLayout down(doc, chart_test::allPeople(doc), chart_test::allFamilies(doc));
  down.compute(id(0));
  ASSERT_EQ(down.nodePos().size(), people.size());
  EXPECT_EQ(down.nodePos().at(id(0)), (ChartPoint{129, 48}));
  EXPECT_EQ(down.nodePos().at("leaf"), (ChartPoint{48, 300}));
  EXPECT_EQ(down.nodePos().at(id(kGenerations)), (ChartPoint{210, bottomRow}));
  EXPECT_EQ(down.height(), bottomRow + 112 + 48);

  // From the bottom the same chain is the root's ancestry: the ancestor pass
  // walks every generation up.
  FamilyLayout up(doc, chart_test::allPeople(doc), chart_test::allFamilies(doc));
  up.compute(id(kGenerations));
  ASSERT_EQ(up.nodePos().size(), people.size());
  EXPECT_EQ(up.nodePos().at(id(kGenerations)), (ChartPoint{48, bottomRow}));
  EXPECT_EQ(up.nodePos().at(id(0)), (ChartPoint{48, 48}));
  EXPECT_EQ(up.unitPos().size(), static_cast<std::size_t>(kGenerations));
}

}  // namespace
