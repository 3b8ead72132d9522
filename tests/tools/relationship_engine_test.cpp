/*
 * Checks how RelationshipEngine finds and words the link between two people: describe gives one
 * term for the whole relation, explain gives the path hop by hop. Fixed trees and tables of cases
 * cover the wording, from in-laws to removed cousins, and the 16-step limit. The last test covers
 * the choice of path: it compares explain with a simple breadth-first search written here, on
 * random trees with broken links. The two must agree on ties as well as on length, so the order in
 * which neighbours are visited is part of what is tested.
 */
#include "tools/relationship_engine.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tools/tree_fixture.h"

namespace {

using tools_test::FamilySpec;
using tools_test::PersonSpec;
using tools_test::TreeFixture;

// Three generations around "me" with in-laws, a step-mother, a step-son, a
// half-brother and a stranger in a tree of their own.
GedcomDocument familyTree() {
  // The given name equals the id, so a hop's name shows at once who was reached. mum, cousin and
  // kid have no recorded sex, to test where a term comes from the slot in the family and where it
  // stays neutral.
  TreeFixture t;
  for (const auto& [id, sex] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"me", "M"},          {"dad", "M"},         {"mum", std::nullopt},
           {"step", "F"},        {"bro", "M"},         {"halfbro", "M"},
           {"gf", "M"},          {"gm", "F"},          {"ggf", "M"},
           {"gggf", "M"},        {"gfbro", "M"},       {"wife", "F"},
           {"wifedad", "M"},     {"wifemum", "F"},     {"wifesis", "F"},
           {"wifebro", "M"},     {"wifeex", "M"},      {"stepson", "M"},
           {"son", "M"},         {"daughter", "F"},    {"soninlaw", "M"},
           {"browife", "F"},     {"bwmum", "F"},       {"broson", "M"},
           {"brograndson", "M"}, {"uncle", "M"},       {"cousin", std::nullopt},
           {"cousinchild", "F"}, {"gfbroson", "M"},    {"gfbrograndson", "M"},
           {"stranger", "M"},    {"kid", std::nullopt}}) {
    t.person({.id = id, .given = id, .sex = sex});
  }
  // F3 also lists "ghost", a child for whom no person exists. F2 and F5 supply the step relations:
  // a second wife of dad, and a former husband of wife with a son. The stranger is in no family at
  // all.
  t.family({.id = "F0", .husband = "gf", .wife = "gm", .children = {"dad", "uncle"}})
      .family({.id = "F1", .husband = "dad", .wife = "mum", .children = {"me", "bro"}})
      .family({.id = "F2", .husband = "dad", .wife = "step", .children = {"halfbro"}})
      .family({.id = "F3", .husband = "me", .wife = "wife", .children = {"son", "daughter", "kid", "ghost"}})
      .family({.id = "F4", .husband = "wifedad", .wife = "wifemum", .children = {"wife", "wifesis", "wifebro"}})
      .family({.id = "F5", .husband = "wifeex", .wife = "wife", .children = {"stepson"}})
      .family({.id = "F6", .husband = "bro", .wife = "browife", .children = {"broson"}})
      .family({.id = "F7", .wife = "bwmum", .children = {"browife"}})
      .family({.id = "F8", .husband = "soninlaw", .wife = "daughter"})
      .family({.id = "F9", .husband = "broson", .children = {"brograndson"}})
      .family({.id = "F10", .husband = "ggf", .children = {"gf", "gfbro"}})
      .family({.id = "F11", .husband = "gggf", .children = {"ggf"}})
      .family({.id = "F12", .husband = "uncle", .children = {"cousin"}})
      .family({.id = "F13", .husband = "cousin", .children = {"cousinchild"}})
      .family({.id = "F14", .husband = "gfbro", .children = {"gfbroson"}})
      .family({.id = "F15", .husband = "gfbroson", .children = {"gfbrograndson"}});
  return t.build();
}

// The expected term says what `to` is to `from`, so swapping the two changes it: me to dad is
// "father", dad to me is "son". No value means that no relation is found. The name becomes part of
// the test's name, so it must be unique and made of letters and digits.
struct DescribeCase {
  const char* name;
  const char* from;
  const char* to;
  std::optional<std::string> expected;
};

class DescribeInFamily : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeInFamily, NamesTheRelation) {
  // Built when the first case runs and shared by the later ones in the same process, so the cases
  // also ask many questions of one unchanged document.
  static const GedcomDocument doc = familyTree();
  const DescribeCase& c = GetParam();
  EXPECT_EQ(RelationshipEngine::describe(doc, c.from, c.to), c.expected) << c.from << " -> " << c.to;
}

// Blood terms follow from the steps up to the common ancestor and down again. me reaches ggf in 3
// steps, and from there gfbroson is 2 down, a 1st cousin once removed, and gfbrograndson 3 down, a
// 2nd cousin. A sibling's spouse and a spouse's sibling fuse into one in-law word. That word is
// not fused a second time, so the mother of browife is named with a possessive.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeInFamily,
    ::testing::Values(
        DescribeCase{"Yourself", "me", "me", "yourself"}, DescribeCase{"Stranger", "me", "stranger", std::nullopt},
        DescribeCase{"UnknownId", "me", "nobody", std::nullopt},
        DescribeCase{"FromUnknownId", "nobody", "me", std::nullopt}, DescribeCase{"Father", "me", "dad", "father"},
        DescribeCase{"MotherBySlot", "me", "mum", "mother"}, DescribeCase{"StepMother", "me", "step", "step-mother"},
        DescribeCase{"StepSon", "me", "stepson", "step-son"},
        DescribeCase{"FatherInLaw", "me", "wifedad", "father-in-law"},
        DescribeCase{"SonInLaw", "me", "soninlaw", "son-in-law"},
        DescribeCase{"BrothersWife", "me", "browife", "sister-in-law"},
        DescribeCase{"WifesSister", "me", "wifesis", "sister-in-law"},
        DescribeCase{"FusedWordDoesNotFuseAgain", "me", "bwmum", "sister-in-law's mother"},
        DescribeCase{"Grandfather", "me", "gf", "grandfather"},
        DescribeCase{"GreatGrandfather", "me", "ggf", "great-grandfather"},
        DescribeCase{"TwoTimesGreatGrandfather", "me", "gggf", "2x great-grandfather"},
        DescribeCase{"GreatUncle", "me", "gfbro", "great-uncle"},
        DescribeCase{"GreatNephew", "me", "brograndson", "great-nephew"},
        DescribeCase{"FirstCousin", "me", "cousin", "1st cousin"},
        DescribeCase{"CousinsChild", "me", "cousinchild", "1st cousin once removed"},
        DescribeCase{"ParentsCousin", "me", "gfbroson", "1st cousin once removed"},
        DescribeCase{"SecondCousin", "me", "gfbrograndson", "2nd cousin"},
        DescribeCase{"ChildWithoutSex", "me", "kid", "child"},
        DescribeCase{"HalfBrotherIsBrother", "me", "halfbro", "brother"},
        DescribeCase{"ReverseSon", "dad", "me", "son"}, DescribeCase{"MissingPersonByLink", "me", "ghost", "child"},
        DescribeCase{"SpouseChain", "wifesis", "me", "brother-in-law"}),
    [](const ::testing::TestParamInfo<DescribeCase>& info) { return std::string(info.param.name); });

// A blood line: "me" is `up` generations below a
// common ancestor and the other person `down` generations below it through
// another child. Only husband slots are used; the other person's recorded sex
// is `sex`.
GedcomDocument chainTree(int up, int down, const std::optional<std::string>& sex) {
  TreeFixture t;
  // Person 0 of either line is the shared root, so both lines can be numbered from 1 downwards.
  auto name = [](char line, int i) { return i == 0 ? std::string("root") : line + std::to_string(i); };
  // With no steps down the root is itself the other person, and so takes the sex under test.
  t.person({.id = "root", .given = "root", .sex = down == 0 ? sex : std::optional<std::string>("M")});
  for (int i = 1; i <= up; ++i) t.person({.id = name('a', i), .given = name('a', i), .sex = "M"});
  for (int i = 1; i <= down; ++i) {
    // Only the last person of the line is the one asked about; those in between are plain "M".
    t.person({.id = name('b', i), .given = name('b', i), .sex = i == down ? sex : std::optional<std::string>("M")});
  }
  // The root's own family joins the two lines. A line of length 0 adds no child, so the root is
  // then one end of the relation.
  std::vector<std::string> rootChildren;
  if (up > 0) rootChildren.push_back("a1");
  if (down > 0) rootChildren.push_back("b1");
  t.family({.id = "Froot", .husband = "root", .children = rootChildren});
  // Stops one short of `up`, since the last person has no child. For up = 3, Fa1 links a1 to a2
  // and Fa2 links a2 to a3, while Froot has already linked root to a1.
  for (int i = 1; i < up; ++i)
    t.family({.id = "Fa" + std::to_string(i), .husband = name('a', i), .children = {name('a', i + 1)}});
  for (int i = 1; i < down; ++i) {
    t.family({.id = "Fb" + std::to_string(i), .husband = name('b', i), .children = {name('b', i + 1)}});
  }
  return t.build();
}

// Generations from the asking person up to the common ancestor and from there down to the other
// one. Their sum is the length of the path.
struct BloodCase {
  int up;
  int down;
  std::optional<std::string> sex;
  std::optional<std::string> expected;
};

class DescribeBloodLine : public ::testing::TestWithParam<BloodCase> {};

TEST_P(DescribeBloodLine, NamesByGenerations) {
  const BloodCase& c = GetParam();
  const GedcomDocument doc = chainTree(c.up, c.down, c.sex);
  // An end with no steps is the root, as there is no a0 or b0 in the tree.
  const std::string from = c.up == 0 ? "root" : "a" + std::to_string(c.up);
  const std::string to = c.down == 0 ? "root" : "b" + std::to_string(c.down);
  EXPECT_EQ(RelationshipEngine::describe(doc, from, to), c.expected);
}

// For cousins the smaller number less one gives the degree and the difference gives the removal: 5
// up and 2 down is a 1st cousin 3 times removed. In a direct line of n generations the word
// "great" stands n - 2 times, so 16 gives 14x. Paths of 16 steps are named, be they 8 and 8 or 16
// and 0, and those of 17 are not. Without a recorded sex the husband slot still gives "father",
// but a child, sibling or uncle has no slot to go by and gets a neutral word.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeBloodLine,
    ::testing::Values(BloodCase{1, 0, "F", "mother"}, BloodCase{1, 0, std::nullopt, "father"},
                      BloodCase{2, 0, "F", "grandmother"}, BloodCase{3, 0, "M", "great-grandfather"},
                      BloodCase{5, 0, "M", "3x great-grandfather"}, BloodCase{0, 1, std::nullopt, "child"},
                      BloodCase{0, 2, "F", "granddaughter"}, BloodCase{0, 3, "M", "great-grandson"},
                      BloodCase{0, 4, std::nullopt, "2x great-grandchild"}, BloodCase{1, 1, std::nullopt, "sibling"},
                      BloodCase{1, 1, "F", "sister"}, BloodCase{2, 1, std::nullopt, "uncle/aunt"},
                      BloodCase{3, 1, "F", "great-aunt"}, BloodCase{4, 1, "M", "2x great-uncle"},
                      BloodCase{1, 2, "F", "niece"}, BloodCase{1, 3, std::nullopt, "great-nephew/niece"},
                      BloodCase{1, 4, "M", "2x great-nephew"}, BloodCase{2, 2, "M", "1st cousin"},
                      BloodCase{2, 3, "F", "1st cousin once removed"}, BloodCase{3, 2, "F", "1st cousin once removed"},
                      BloodCase{3, 3, "M", "2nd cousin"}, BloodCase{2, 4, "M", "1st cousin twice removed"},
                      BloodCase{5, 2, "M", "1st cousin 3 times removed"}, BloodCase{4, 4, "M", "3rd cousin"},
                      BloodCase{6, 5, "M", "4th cousin once removed"}, BloodCase{8, 8, "M", "7th cousin"},
                      BloodCase{16, 0, "M", "14x great-grandfather"}, BloodCase{0, 16, "F", "14x great-granddaughter"},
                      BloodCase{9, 8, "M", std::nullopt}, BloodCase{17, 0, "M", std::nullopt},
                      BloodCase{0, 17, "M", std::nullopt}),
    [](const ::testing::TestParamInfo<BloodCase>& info) {
      const auto& c = info.param;
      // The sex is part of the name because the same pair of numbers occurs with different sexes,
      // such as 1 and 1; without it two tests would share a name.
      return "Up" + std::to_string(c.up) + "Down" + std::to_string(c.down) + (c.sex ? "Sex" + *c.sex : "NoSex");
    });

// Reduces the hops to their words, in path order, for comparing a whole path at once.
std::vector<std::string> terms(const std::vector<RelationshipHop>& hops) {
  std::vector<std::string> out;
  for (const auto& hop : hops) out.push_back(hop.term);
  return out;
}

TEST(RelationshipExplain, HopsWithPossessives) {
  const GedcomDocument doc = familyTree();
  // An empty list stands both for the same person and for no relation. describe tells the two
  // apart, with "yourself" for the one and no value for the other.
  EXPECT_TRUE(RelationshipEngine::explain(doc, "me", "me").empty());
  EXPECT_TRUE(RelationshipEngine::explain(doc, "me", "stranger").empty());

  auto hops = RelationshipEngine::explain(doc, "me", "wifebro");
  // The first hop starts from the asker and takes "your"; a later one takes its possessive from
  // the person reached just before it, here the wife.
  EXPECT_EQ(terms(hops), (std::vector<std::string>{"your wife", "her brother"}));
  ASSERT_EQ(hops.size(), 2u);
  EXPECT_EQ(hops[0].personId, "wife");
  EXPECT_EQ(hops[0].name, "wife Smith");
  // A hop carries the family that links it to the previous person: F3 is the marriage, F4 the
  // family in which wife and wifebro are both children.
  EXPECT_EQ(hops[0].familyId, "F3");
  EXPECT_EQ(hops[1].personId, "wifebro");
  EXPECT_EQ(hops[1].familyId, "F4");

  EXPECT_EQ(terms(RelationshipEngine::explain(doc, "me", "bwmum")),
            (std::vector<std::string>{"your brother", "his wife", "her mother"}));
  // Brother and nephew's son: the step up to the parent and the step down to the brother count as
  // one hop, and the parent is not mentioned.
  EXPECT_EQ(terms(RelationshipEngine::explain(doc, "me", "brograndson")),
            (std::vector<std::string>{"your brother", "his son", "his son"}));
}

TEST(RelationshipExplain, HalfSiblingOnlyThroughAnotherFamily) {
  const GedcomDocument doc = familyTree();
  auto half = RelationshipEngine::explain(doc, "me", "halfbro");
  ASSERT_EQ(half.size(), 1u);
  // The way up from me runs through F1 and the way down to halfbro through F2. The differing
  // families make it a half-sibling, and the hop reports the one it came down by. describe calls
  // the same person just "brother".
  EXPECT_EQ(half[0].term, "your half-brother");
  EXPECT_EQ(half[0].familyId, "F2");
  EXPECT_EQ(terms(RelationshipEngine::explain(doc, "me", "bro")), (std::vector<std::string>{"your brother"}));
}

TEST(RelationshipExplain, PossessiveUsesRecordedSexOnly) {
  // The wife has no recorded sex: describe reads her slot, explain's
  // possessive does not.
  TreeFixture t;
  // The wife's sex is left out on purpose. The word "wife" can be taken from her slot in F1, but
  // the possessive of the next hop can't, and becomes "their".
  t.person({.id = "me", .given = "Tom", .sex = "M"})
      .person({.id = "wife", .given = "Ann"})
      .person({.id = "wifedad", .given = "Bob", .sex = "M"})
      .person({.id = "wifebro", .given = "Dan", .sex = "M"})
      .family({.id = "F1", .husband = "me", .wife = "wife"})
      .family({.id = "F2", .husband = "wifedad", .children = {"wife", "wifebro"}});
  const GedcomDocument doc = t.build();
  EXPECT_EQ(terms(RelationshipEngine::explain(doc, "me", "wifebro")),
            (std::vector<std::string>{"your wife", "their brother"}));
  EXPECT_EQ(RelationshipEngine::describe(doc, "me", "wife"), "wife");
  EXPECT_EQ(RelationshipEngine::describe(doc, "me", "wifebro"), "brother-in-law");
}

TEST(RelationshipExplain, MissingPersonNamedById) {
  const GedcomDocument doc = familyTree();
  auto hops = RelationshipEngine::explain(doc, "me", "ghost");
  ASSERT_EQ(hops.size(), 1u);
  // ghost is known from the child list of F3 alone, so there is no name to show and the id takes
  // its place.
  EXPECT_EQ(hops[0].name, "ghost");
  EXPECT_EQ(hops[0].term, "your child");
}

TEST(RelationshipEngine, FollowsTheSnapshotAsked) {
  // The link index is kept for the last tree; a changed tree is read afresh.
  GedcomDocument doc = familyTree();
  // The first question, asked so that an index of this tree exists before the changed one is used.
  EXPECT_EQ(RelationshipEngine::describe(doc, "me", "stranger"), std::nullopt);
  // Only one side of the link is added: the stranger's own record does not mention F99. The
  // relation can still be found from me, going down through the family.
  GedcomFamily linked(GedcomFamily::Fields{.id = "F99", .husbandId = "me", .childrenIds = {"stranger"}});
  GedcomIndividual me = doc.individuals().at("me");
  auto spouseFamilies = me.spouseFamilyIds();
  spouseFamilies.push_back("F99");
  // Both changes are needed: the family must exist in the document, and me must list it for the
  // search to get there. doc itself is left as it was.
  GedcomDocument changed = doc.withFamily(linked).withIndividual(me.copyWith({.spouseFamilyIds = spouseFamilies}));
  EXPECT_EQ(RelationshipEngine::describe(changed, "me", "stranger"), "son");
  // Going back to the first tree after the changed one shows that an answer does not carry over in
  // either direction.
  EXPECT_EQ(RelationshipEngine::describe(doc, "me", "stranger"), std::nullopt);
}

TEST(RelationshipEngine, WideFirstQuestion) {
  // The first question on a snapshot that reaches thousands of people before
  // the answer is answered the same.
  GedcomDocument::Fields fields;
  // The answer lies behind the last of 3000 children, so a search from the root meets the other
  // 2999 first.
  std::vector<std::string> children;
  for (int i = 0; i < 3000; ++i) children.push_back("@C" + std::to_string(i) + "@");
  // Builds the records directly, with links given for both directions. Nobody has a recorded sex,
  // which is why the terms below are neutral.
  auto person = [&](const std::string& id, std::vector<std::string> spouse, std::vector<std::string> child) {
    fields.individuals.insertOrAssign(
        id, GedcomIndividual(GedcomIndividual::Fields{
                .id = id, .givenName = id, .spouseFamilyIds = std::move(spouse), .childFamilyIds = std::move(child)}));
  };
  person("@ROOT@", {"@F1@"}, {});
  // The last child alone has a family of its own, F2, which leads on to the grandchild.
  for (const auto& c : children)
    person(c, c == children.back() ? std::vector<std::string>{"@F2@"} : std::vector<std::string>{}, {"@F1@"});
  person("@GRAND@", {}, {"@F2@"});
  fields.families.insertOrAssign(
      "@F1@", GedcomFamily(GedcomFamily::Fields{.id = "@F1@", .husbandId = "@ROOT@", .childrenIds = children}));
  fields.families.insertOrAssign(
      "@F2@", GedcomFamily(GedcomFamily::Fields{.id = "@F2@", .wifeId = children.back(), .childrenIds = {"@GRAND@"}}));
  const GedcomDocument doc(std::move(fields));
  EXPECT_EQ(RelationshipEngine::describe(doc, "@ROOT@", "@GRAND@"), "grandchild");
  // Two steps up from the grandchild, through C2999 to the root, and one down to another child.
  EXPECT_EQ(RelationshipEngine::describe(doc, "@GRAND@", "@C5@"), "uncle/aunt");
  // Puts an unchanged person back to get a second document of equal content, so that explain too
  // begins on a document not asked about before.
  const GedcomDocument copy = doc.withIndividual(doc.individuals().at("@C1@"));
  auto hops = RelationshipEngine::explain(copy, "@C7@", "@GRAND@");
  // The path has three steps, up to the root, down to C2999 and down again, but up and down
  // through the root merge into one sibling hop.
  ASSERT_EQ(hops.size(), 2u);
  EXPECT_EQ(hops[0].term, "your sibling");
  EXPECT_EQ(hops[1].term, "their child");
}

// ---- The path found is the first shortest one in the expansion order ----

// The search as the plain one-directional breadth-first search: returns the
// hops (person reached, family) that `explain` reports for its path.
std::vector<std::pair<std::string, std::string>> referenceHops(const GedcomDocument& doc, const std::string& from,
                                                               const std::string& to) {
  // One link of the path: how and through which family `person` was reached, and from whom. The
  // last field lets the path be walked backwards from the target.
  struct Step {
    int type;  // 0 parent, 1 child, 2 spouse
    std::string person;
    std::string family;
    std::string from;
  };
  // Each reached person with the step that reached it and its distance.
  std::map<std::string, std::pair<Step, int>> reached{{from, {Step{}, 0}}};
  std::deque<std::string> queue{from};
  while (!queue.empty()) {
    std::string id = queue.front();
    queue.pop_front();
    // The step that reached an id is fixed when it is queued, so stopping once the target's turn
    // comes loses nothing.
    if (id == to) break;
    const int distance = reached[id].second;
    const GedcomIndividual* person = doc.individuals().find(id);
    // Someone 16 steps away can still be the target but is not expanded, which gives the limit on
    // path length. An id without a record can likewise be reached through a family, but leads
    // nowhere.
    if (distance == 16 || !person) continue;
    // The order in which neighbours are added decides between equally short paths: parents first,
    // with the husband before the wife, then for one family after another the children followed by
    // the spouse. It must match the engine's order, or the comparison fails on ties.
    std::vector<Step> next;
    for (const auto& fid : person->childFamilyIds()) {
      // A person may name a family that does not exist; such a link is passed over.
      const GedcomFamily* f = doc.families().find(fid);
      if (!f) continue;
      if (f->husbandId()) next.push_back({0, *f->husbandId(), fid, id});
      if (f->wifeId()) next.push_back({0, *f->wifeId(), fid, id});
    }
    for (const auto& fid : person->spouseFamilyIds()) {
      const GedcomFamily* f = doc.families().find(fid);
      if (!f) continue;
      for (const auto& c : f->childrenIds()) next.push_back({1, c, fid, id});
      // Skips the person's own slot, as nobody is their own spouse. The children need no such
      // check, because an id already reached is refused below.
      if (f->husbandId() && *f->husbandId() != id) next.push_back({2, *f->husbandId(), fid, id});
      if (f->wifeId() && *f->wifeId() != id) next.push_back({2, *f->wifeId(), fid, id});
    }
    for (const Step& s : next) {
      // emplace does nothing if the id is already there, so the first way found to a person stays,
      // and each id is queued at most once.
      if (reached.emplace(s.person, std::make_pair(s, distance + 1)).second) queue.push_back(s.person);
    }
  }
  std::vector<Step> steps;
  // Checked with count first, because the operator[] used below would add an entry for an id that
  // was not reached.
  if (from != to && reached.count(to)) {
    // Follows the links from the target back to the start, putting each step at the front so that
    // the result runs forwards.
    for (std::string id = to; id != from; id = reached[id].first.from) steps.insert(steps.begin(), reached[id].first);
  }
  std::vector<std::pair<std::string, std::string>> hops;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // A parent step followed by a child step is told as one sibling hop, with the person and
    // family of the child step. Up, up, down, down thus becomes three hops: parent, the parent's
    // sibling, and that sibling's child.
    if (steps[i].type == 0 && i + 1 < steps.size() && steps[i + 1].type == 1) {
      hops.emplace_back(steps[i + 1].person, steps[i + 1].family);
      ++i;
    } else {
      hops.emplace_back(steps[i].person, steps[i].family);
    }
  }
  return hops;
}

// A crowded random tree with the untidiness of real files: links stated on
// one side only, ids that name nobody, a person listed twice in one family.
GedcomDocument randomTree(std::uint32_t seed, int people, int families) {
  // The engine's sequence is fixed by the standard, so a seed gives the same tree everywhere. The
  // remainder is used in place of a standard distribution, whose results may differ between
  // libraries.
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };
  auto pid = [](int i) { return "@I" + std::to_string(i) + "@"; };
  // The links of each person, indexed by number. They are collected while the families are made,
  // and the persons are built afterwards from the finished lists.
  std::vector<std::vector<std::string>> spouseOf(static_cast<std::size_t>(people));
  std::vector<std::vector<std::string>> childOf(static_cast<std::size_t>(people));
  GedcomDocument::Fields doc;
  std::vector<GedcomFamily> fams;
  for (int f = 0; f < families; ++f) {
    const std::string fid = "@F" + std::to_string(f) + "@";
    GedcomFamily::Fields fields{.id = fid};
    // About one family in ten has no husband, and about one husband in twenty is an id that names
    // nobody.
    if (pick(10) > 0) fields.husbandId = pick(20) == 0 ? "@X" + std::to_string(f) + "@" : pid(pick(people));
    if (pick(10) > 0) fields.wifeId = pid(pick(people));
    // Zero to three children, drawn without regard to who is already in the family. Someone may
    // turn up as their own parent or in a loop of descent, which the search has to survive.
    for (int c = pick(4); c > 0; --c) fields.childrenIds.push_back(pick(30) == 0 ? "@Y@" : pid(pick(people)));
    if (pick(15) == 0 && !fields.childrenIds.empty()) fields.childrenIds.push_back(fields.childrenIds.front());
    // Writes the family into the person's own list. Ids not starting with "@I" have no record and
    // are skipped. About one link in twelve is left out, so that the family names the person but
    // not the other way round.
    auto link = [&](const std::optional<std::string>& id, std::vector<std::vector<std::string>>& lists) {
      if (!id || id->rfind("@I", 0) != 0 || pick(12) == 0) return;  // sometimes one-sided
      // stoi stops at the closing sign, so "@I12@" gives 12.
      lists[static_cast<std::size_t>(std::stoi(id->substr(2)))].push_back(fid);
    };
    link(fields.husbandId, spouseOf);
    link(fields.wifeId, spouseOf);
    for (const auto& c : fields.childrenIds) link(c, childOf);
    fams.emplace_back(fields);
  }
  for (int i = 0; i < people; ++i) {
    auto& spouse = spouseOf[static_cast<std::size_t>(i)];
    // Now and then a person lists a family that does not exist.
    if (pick(25) == 0) spouse.push_back("@Fnone@");
    // About a third have no recorded sex; the others are split evenly between "M" and "F".
    doc.individuals.insertOrAssign(pid(i), GedcomIndividual(GedcomIndividual::Fields{
                                               .id = pid(i),
                                               .givenName = "P" + std::to_string(i),
                                               .sex = pick(3) == 0 ? std::optional<std::string>()
                                                                   : std::optional<std::string>(pick(2) ? "M" : "F"),
                                               .spouseFamilyIds = spouse,
                                               .childFamilyIds = childOf[static_cast<std::size_t>(i)]}));
  }
  for (const auto& f : fams) doc.families.insertOrAssign(f.id(), f);
  return GedcomDocument(std::move(doc));
}

TEST(RelationshipEngine, PathIsTheFirstShortestInExpansionOrder) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    // Sparse trees give long paths (up to the 16-step limit), crowded ones
    // many equally short paths.
    const int people = seed % 2 ? 300 : 120;
    const int families = seed % 2 ? 140 : 110;
    const GedcomDocument doc = randomTree(seed, people, families);
    // A generator apart from the tree's, so the questions asked don't shift when the way trees are
    // built changes.
    std::mt19937 random(seed * 7919u);
    int named = 0;
    for (int i = 0; i < 300; ++i) {
      const std::string from = "@I" + std::to_string(random() % static_cast<std::uint32_t>(people)) + "@";
      std::string to = "@I" + std::to_string(random() % static_cast<std::uint32_t>(people)) + "@";
      // Six of the 300 questions ask for the child id that has no person, which can be reached
      // through a family's child list.
      if (i % 50 == 0) to = "@Y@";
      const auto expected = referenceHops(doc, from, to);
      std::vector<std::pair<std::string, std::string>> actual;
      for (const auto& hop : RelationshipEngine::explain(doc, from, to))
        actual.emplace_back(hop.personId, hop.familyId);
      // Persons and families are compared, not words, since the reference search knows nothing of
      // terms. The message gives what is needed to repeat a failing question.
      ASSERT_EQ(actual, expected) << "seed " << seed << ": " << from << " -> " << to;
      // describe has to find a term exactly when explain finds a path, apart from the same person,
      // who has a term but no hops.
      EXPECT_EQ(RelationshipEngine::describe(doc, from, to).has_value(), from == to || !expected.empty());
      if (!expected.empty()) ++named;
    }
    // Guards against a comparison of empty lists: if the random trees fell apart into unconnected
    // people, the checks above would pass without testing a path.
    EXPECT_GT(named, 30) << "seed " << seed;
  }
}

}  // namespace
