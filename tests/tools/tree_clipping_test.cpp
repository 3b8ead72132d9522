/*
 * Exercises the cutting of a family tree down to chosen people. A ClippingRule holds seed people
 * and how far to walk from them; resolve turns it into an ordered list of ids, and clip takes such
 * a set and builds a smaller document along with a record of the links it cut. Further tests count
 * the unconnected groups in a tree, check the wording of a rule and check how a rule is recorded
 * for a Pvox document. The trees come from small builders, and many expected lists check order as
 * well as content.
 */
#include "tools/tree_clipping.h"

#include <gtest/gtest.h>

#include "documents/pvox_genealogy_fixtures.h"
#include "tools/tree_test_support.h"

namespace {

using tree_test::listOf;
using Ids = std::vector<std::string>;

// Four generations:
//   A + A2 (F1) → P, Q
//   X + Y (F4) → PW
//   P + PW (F2) → B, C
//   B + BW (F3) → D
//   Z + BW (F5), BW's other partner
// plus a family F6 naming a family and a person that do not exist.
GedcomDocument fourGenerations() {
  // A person row gives the id, the families where they are a partner and then those where they are
  // a child; a family row gives husband, wife and children. Links are therefore written on both
  // sides and must be kept in step when the tree is changed. The deliberate dangling references
  // are Q's child family "F-missing" and F3's child "nobody", which the walks have to pass over.
  return tree_test::tree(
      {
          {"A", {"F1"}, {}},
          {"A2", {"F1"}, {}},
          {"P", {"F2"}, {"F1"}},
          {"Q", {}, {"F1", "F-missing"}},
          {"X", {"F4"}, {}},
          {"Y", {"F4"}, {}},
          {"PW", {"F2"}, {"F4"}},
          {"B", {"F3"}, {"F2"}},
          {"C", {}, {"F2"}},
          {"BW", {"F3", "F5"}, {}},
          {"D", {}, {"F3"}},
          {"Z", {"F5"}, {}},
      },
      {
          {"F1", "A", "A2", {"P", "Q"}},
          {"F4", "X", "Y", {"PW"}},
          {"F2", "P", "PW", {"B", "C"}},
          {"F3", "B", "BW", {"D", "nobody"}},
          {"F5", "Z", "BW", {}},
      });
}

// The order of the list matters, because seeds and kept ids are expected back in the order given
// here.
PersonIdSet ids(std::initializer_list<std::string> list) { return PersonIdSet(list); }

// The rule's arguments are the seeds, generations up, generations down, siblings and spouses,
// where -1 means no limit and 0 means none. Results come out in stages: seeds, ancestors,
// descendants, and after those the siblings or partners. A person found in one stage is not listed
// again in a later one.
TEST(TreeClippingResolve, FollowsTheRuleFromTheSeeds) {
  struct Case {
    const char* name;
    ClippingRule rule;
    Ids expected;
  };
  // Ancestors are gathered one generation at a time, husband before wife. From D the walk finds B
  // and BW, then P and PW, then A and A2 through P, and X and Y through PW. Z is never reached
  // that way, since F5 has no child. In the partner case B brings in BW, but BW does not bring in
  // Z, her partner in F5.
  const Case cases[] = {
      {"no seed in the tree gives nothing, whatever else is asked", ClippingRule(ids({"nobody"}), -1, -1, true, true),
       {}},
      {"seeds alone, in seed order, unknown ones dropped", ClippingRule(ids({"B", "nobody", "A"}), 0, 0, false, false),
       {"B", "A"}},
      // P is found as B's parent first, so the walk down from A does not go
      // through P again: C (B's sister) is not reached.
      {"an ancestor found upwards is not expanded downwards", ClippingRule(ids({"A", "B"}), 1, 2, false, false),
       {"A", "B", "P", "PW", "Q", "D"}},
      {"siblings of the seeds only", ClippingRule(ids({"A", "B"}), 1, 2, true, false),
       {"A", "B", "P", "PW", "Q", "D", "C"}},
      {"all ancestors", ClippingRule(ids({"D"}), -1, 0, false, false), {"D", "B", "BW", "P", "PW", "A", "A2", "X", "Y"}},
      {"one generation of descendants", ClippingRule(ids({"A"}), 0, 1, false, false), {"A", "P", "Q"}},
      {"all descendants", ClippingRule(ids({"X"}), 0, -1, false, false), {"X", "PW", "B", "C", "D"}},
      {"partners of everyone selected, not partners of partners", ClippingRule(ids({"B"}), 0, 0, false, true),
       {"B", "BW"}},
      {"partners after descendants", ClippingRule(ids({"P"}), 0, 1, false, true), {"P", "B", "C", "PW", "BW"}},
  };
  const GedcomDocument document = fourGenerations();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listOf(TreeClipping::resolve(document, c.rule)), c.expected);
  }
}

// A family survives here when at least two of its members are kept, whether two partners or a
// partner and a child. Each part below selects a different pair and checks what remains of the
// family around it.
TEST(TreeClippingClip, KeepsFamiliesThatStillJoinTwoPeople) {
  const GedcomDocument document = fourGenerations();

  // Both partners kept, no child: the family stays whole but for its children.
  const ClippingResult couple = TreeClipping::clip(document, ids({"A", "A2", "ghost"}));
  EXPECT_EQ(listOf(couple.keptIds()), (Ids{"A", "A2"}));
  ASSERT_EQ(couple.familyCount(), 1u);
  const GedcomFamily& f1 = *couple.document().families().find("F1");
  // The marriage, the "civil" formality and the "1 DIV Y" line seen below are not in the rows of
  // fourGenerations; tree_test::tree supplies them to the families it builds.
  EXPECT_TRUE(f1.marriage().has_value());
  EXPECT_EQ(f1.formality(), "civil");
  EXPECT_TRUE(f1.childrenIds().empty());
  // A cut link is a member of a surviving family who was left out. "ghost" was never in the tree,
  // so it counts neither as kept nor as cut.
  EXPECT_EQ(*couple.cutLinks().find("F1"), (Ids{"P", "Q"}));
  EXPECT_EQ(couple.cutLinkCount(), 2u);
  EXPECT_FALSE(couple.document().filename().has_value());

  // One partner and one child: kept without marriage and formality.
  const ClippingResult parentAndChild = TreeClipping::clip(document, ids({"P", "B"}), "tree.ged");
  EXPECT_EQ(parentAndChild.document().filename(), "tree.ged");
  // F1 and F3 lose members too, but they are dropped whole, so F2 alone has an entry here.
  ASSERT_EQ(parentAndChild.cutLinks().size(), 1u);
  const GedcomFamily& f2 = *parentAndChild.document().families().find("F2");
  EXPECT_EQ(f2.husbandId(), "P");
  EXPECT_FALSE(f2.wifeId().has_value());
  EXPECT_EQ(f2.childrenIds(), (Ids{"B"}));
  EXPECT_FALSE(f2.marriage().has_value());
  EXPECT_FALSE(f2.formality().has_value());
  EXPECT_EQ(f2.extraLines(), (Ids{"1 DIV Y"}));
  // Left-out partners are listed before left-out children: PW was the wife, C a child.
  EXPECT_EQ(*parentAndChild.cutLinks().find("F2"), (Ids{"PW", "C"}));
  // F1 (only P kept) and F3 (only B kept) are gone, with them from the lists.
  const GedcomIndividual& p = *parentAndChild.document().individuals().find("P");
  EXPECT_TRUE(p.childFamilyIds().empty());
  EXPECT_EQ(p.spouseFamilyIds(), (Ids{"F2"}));
  const GedcomIndividual& b = *parentAndChild.document().individuals().find("B");
  EXPECT_EQ(b.childFamilyIds(), (Ids{"F2"}));
  EXPECT_TRUE(b.spouseFamilyIds().empty());
  EXPECT_EQ(parentAndChild.cutLinkCount(), 2u);
  EXPECT_EQ(parentAndChild.personCount(), 2u);
  EXPECT_EQ(parentAndChild.familyCount(), 1u);
}

// A family with one partner slot empty loses nobody when its members are
// kept, yet the marriage and formality still go: they need both partners.
TEST(TreeClippingClip, SinglePartnerFamilyDropsTheUnionEvenWithNobodyCut) {
  const GedcomDocument document =
      tree_test::tree({{"M", {"F1"}, {}}, {"K", {}, {"F1"}}}, {{"F1", std::nullopt, "M", {"K"}}});
  const ClippingResult result = TreeClipping::clip(document, ids({"M", "K"}));
  const GedcomFamily& f1 = *result.document().families().find("F1");
  EXPECT_EQ(f1.wifeId(), "M");
  EXPECT_EQ(f1.childrenIds(), (Ids{"K"}));
  EXPECT_FALSE(f1.marriage().has_value());
  EXPECT_FALSE(f1.formality().has_value());
  // Losing the union does not touch the family's other lines, so the divorce line stays although
  // the marriage is gone.
  EXPECT_EQ(f1.extraLines(), (Ids{"1 DIV Y"}));
  // The empty husband slot is not a lost person, so nothing counts as cut.
  EXPECT_EQ(result.cutLinkCount(), 0u);
}

// A family that loses a member is rebuilt; the lines read under the links of
// the members who stay (a partner's preference, a child's relation codes)
// stay with them, those of the members left out go.
TEST(TreeClippingClip, RebuiltFamilyKeepsTheLinesOfItsKeptMembers) {
  GedcomFamily::Fields fields{.id = "F1", .husbandId = "H", .wifeId = "W", .childrenIds = {"K", "L"}};
  // Each group of carried lines names the member it belongs to, which is how the lines can follow
  // a person when others leave the family. The family is built by hand because the rows used for
  // tree_test::tree have no place for them.
  fields.husbandLines = CarriedLines("H", {"2 _PREF Y"});
  fields.wifeLines = CarriedLines("W", {"2 _PREF N"});
  fields.childLines = {CarriedLines("K", {"2 _FREL Adopted"}), CarriedLines("L", {"2 _MREL Step"})};
  GedcomDocument::Fields documentFields;
  for (const char* id : {"H", "W"}) documentFields.individuals.insertOrAssign(id, tree_test::person({id, {"F1"}, {}}));
  for (const char* id : {"K", "L"}) documentFields.individuals.insertOrAssign(id, tree_test::person({id, {}, {"F1"}}));
  // The fields are moved from here, so all lines must be set on them before this point.
  documentFields.families.insertOrAssign("F1", GedcomFamily(std::move(fields)));
  const GedcomDocument document(std::move(documentFields));

  const ClippingResult result = TreeClipping::clip(document, ids({"H", "K"}));
  const GedcomFamily& f1 = *result.document().families().find("F1");
  EXPECT_EQ(*result.cutLinks().find("F1"), (Ids{"W", "L"}));
  EXPECT_EQ(f1.husbandLines().lines(), (Ids{"2 _PREF Y"}));
  EXPECT_TRUE(f1.wifeLines().empty());
  // This stops the test before the indexing below could read past an empty list.
  ASSERT_EQ(f1.childLines().size(), 1u);
  EXPECT_EQ(f1.childLines()[0].owner(), "K");
  EXPECT_EQ(f1.childLines()[0].lines(), (Ids{"2 _FREL Adopted"}));
}

// A basis key joins a parent id and a child id with a bar. With @I1@ and @I3@ kept, "@I2@|@I3@"
// goes for want of its parent and "@I1@|@I4@" for want of its child. The selected "@I12x@" names
// nobody and must not disturb the result.
TEST(TreeClippingClip, ParentageBasisKeepsOnlyPairsOfKeptPeople) {
  GedcomDocument::Fields fields;
  for (const char* id : {"@I1@", "@I2@", "@I3@", "@I4@"}) {
    fields.individuals.insertOrAssign(id, tree_test::person({id, {}, {"@F1@"}}));
  }
  GedcomFamily::BasisMap basis;
  basis.insertOrAssign("@I1@|@I3@", "adoptive");
  basis.insertOrAssign("@I2@|@I3@", "foster");
  basis.insertOrAssign("@I1@|@I4@", "step");
  // A key with a third part is not a pair, so it is dropped even though both people it starts with
  // are kept.
  basis.insertOrAssign("@I1@|@I3@|x", "adoptive");
  fields.families.insertOrAssign(
      "@F1@", GedcomFamily(GedcomFamily::Fields{
                  .id = "@F1@", .husbandId = "@I1@", .wifeId = "@I2@", .childrenIds = {"@I3@", "@I4@"}, .parentageBasis = basis}));
  const ClippingResult result = TreeClipping::clip(GedcomDocument(std::move(fields)), ids({"@I1@", "@I3@", "@I12x@"}));
  const auto& kept = result.document().families().find("@F1@")->parentageBasis();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(*kept.find("@I1@|@I3@"), "adoptive");
}

// The kept ids are the selection in its own order, less the ids that name
// nobody wherever they stand; the kept people follow the same order.
TEST(TreeClippingClip, KeptIdsFollowTheSelection) {
  struct Case {
    const char* name;
    PersonIdSet selected;
    Ids kept;
  };
  const GedcomDocument document = fourGenerations();
  // "F1" is a family id, so as a selected person it is dropped just like "ghost". An empty
  // selection is valid and yields a document without people.
  const Case cases[] = {
      {"every id a person, not in document order", ids({"D", "A", "BW"}), {"D", "A", "BW"}},
      {"unknown ids first, between and last", ids({"ghost", "C", "nobody", "B", "F1"}), {"C", "B"}},
      {"nobody known", ids({"ghost"}), {}},
      {"empty selection", ids({}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClippingResult result = TreeClipping::clip(document, c.selected);
    EXPECT_EQ(listOf(result.keptIds()), c.kept);
    Ids people;
    // The document lists its people in the order they were put in, so this checks that clip adds
    // them by selection: D, A, BW, although the tree declares A, BW, D.
    for (const auto& [id, person] : result.document().individuals()) people.push_back(id);
    EXPECT_EQ(people, c.kept);
  }
}

// Each counter is one more than the highest number found in the kept ids, with people and families
// counted apart. Keeping @I3@ and @I12@ gives 13, compared as numbers and not as text, and @F2@
// survives with them, giving 3. In the other cases @F2@ is dropped, so the family counter starts
// again at 1.
TEST(TreeClippingClip, CountersFollowTheKeptIds) {
  struct Case {
    const char* name;
    PersonIdSet selected;
    std::int64_t nextIndiNum;
    std::int64_t nextFamNum;
  };
  // @I3@ and @I12@ share @F2@; @I1@ is alone; "x@I7@y" holds a number inside.
  const GedcomDocument document = tree_test::tree(
      {{"@I3@", {"@F2@"}, {}}, {"@I12@", {"@F2@"}, {}}, {"@I1@", {}, {}}, {"x@I7@y", {}, {}}, {"A", {}, {}},
       {"@I99999999999999999999@", {}, {}}},
      {{"@F2@", "@I3@", "@I12@", {}}});
  const Case cases[] = {
      {"highest kept numbers", ids({"@I3@", "@I12@"}), 13, 3},
      {"a number anywhere in the id", ids({"x@I7@y", "@I1@"}), 8, 1},
      {"no numbered id", ids({"A"}), 1, 1},
      {"a number too large to read counts 0", ids({"@I99999999999999999999@", "@I1@"}), 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClippingResult result = TreeClipping::clip(document, c.selected);
    EXPECT_EQ(result.document().nextIndiNum(), c.nextIndiNum);
    EXPECT_EQ(result.document().nextFamNum(), c.nextFamNum);
  }
}

TEST(TreeClippingClip, PrunesLinksToWhatWasLeftOut) {
  struct Case {
    const char* name;
    Ids lines;
    Ids expected;
  };
  const Case cases[] = {
      {"a link to a family not kept, with its deeper lines",
       {"1 FAMS @F9@", "2 NOTE under it", "3 CONT deeper", "1 OCCU Weaver"},
       {"1 OCCU Weaver"}},
      {"an association with a kept person stays", {"1 ASSO @K2@", "2 RELA friend"}, {"1 ASSO @K2@", "2 RELA friend"}},
      {"an association with someone left out goes",
       {"1 ASSO @I99@", "2 RELA godfather", "1 EDUC School"},
       {"1 EDUC School"}},
      {"a link to a kept family stays, blanks allowed", {"  1   FAMC   @F1@ extra"}, {"  1   FAMC   @F1@ extra"}},
      {"a line without a level ends the dropped run",
       {"1 FAMC @F9@", "NOTE without level", "2 X"},
       {"NOTE without level", "2 X"}},
      {"only level-1 links count", {"2 FAMS @F9@", "1 FAMSX @F9@", "1 FAMS @@"}, {"2 FAMS @F9@", "1 FAMSX @F9@", "1 FAMS @@"}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both people share @F1@ and both are kept, so the family survives the clip; that is why links
    // to it stay in the cases below.
    const GedcomDocument document = tree_test::tree(
        {{"K1", {"@F1@"}, {}, c.lines}, {"@K2@", {"@F1@"}, {}}}, {{"@F1@", "K1", "@K2@", {}}});
    const ClippingResult result = TreeClipping::clip(document, ids({"K1", "@K2@"}));
    EXPECT_EQ(result.document().individuals().find("K1")->extraLines(), c.expected);
  }
}

// People belong to one group when a chain of shared families joins them. In the four-generation
// tree Z hangs on through BW, a partner in both F3 and F5. In the last case a and child form one
// group and b, who lists no family, another; the unknown "ghost" adds none.
TEST(TreeClippingComponents, CountsUnconnectedGroups) {
  struct Case {
    const char* name;
    GedcomDocument document;
    std::size_t expected;
  };
  const Case cases[] = {
      {"empty tree", GedcomDocument::empty(), 0},
      {"one connected tree", fourGenerations(), 1},
      {"two couples with no family between them",
       tree_test::tree({{"a", {"F1"}}, {"b", {"F1"}}, {"c", {"F2"}}, {"d", {"F2"}}},
                       {{"F1", "a", "b"}, {"F2", "c", "d"}}),
       2},
      {"a person in no family is a group of their own",
       tree_test::tree({{"a", {"F1"}}, {"b", {"F1"}}, {"loner"}}, {{"F1", "a", "b"}}), 2},
      {"links through a family the other side does not list",
       tree_test::tree({{"a", {"F1"}}, {"b"}, {"child", {}, {"F1"}}}, {{"F1", "a", std::nullopt, {"child", "ghost"}}}),
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TreeClipping::componentCount(c.document), c.expected);
  }
}

// The walks read links the document builds once; every edit must see its
// own links, not those of the document it came from.
TEST(TreeClippingComponents, EditedDocumentsWalkTheirOwnLinks) {
  const GedcomDocument two = tree_test::tree({{"a", {"F1"}}, {"b", {"F1"}}, {"c", {"F2"}}, {"d", {"F2"}}},
                                             {{"F1", "a", "b"}, {"F2", "c", "d"}});
  // These first walks matter: they make the document build its links before it is edited, so a
  // copy that carried old links along would give wrong results below.
  ASSERT_EQ(TreeClipping::componentCount(two), 2u);
  const ClippingRule rule(ids({"a"}), 0, -1, false, true);
  ASSERT_EQ(listOf(TreeClipping::resolve(two, rule)), (Ids{"a", "b"}));

  // "c" becomes a child of F1 and the families join into one group.
  const GedcomFamily& f1 = *two.families().find("F1");
  // The new link is written on both sides, in F1's children and in c's child families. Since c
  // also stays a partner in F2, the two families become one group.
  const GedcomDocument joined = two.withFamily(f1.copyWith({.childrenIds = std::vector<std::string>{"c"}}))
                                    .withIndividual(two.individuals().find("c")->copyWith(
                                        {.childFamilyIds = std::vector<std::string>{"F1"}}));
  EXPECT_EQ(TreeClipping::componentCount(joined), 1u);
  // The walk down from a finds c through F1, and then partners are added: b for a, and d for c.
  EXPECT_EQ(listOf(TreeClipping::resolve(joined, rule)), (Ids{"a", "c", "b", "d"}));
  // In the edited tree a and c are parent and child in F1, so that family is kept. In the source
  // tree no family holds both, and the same selection keeps none.
  EXPECT_EQ(TreeClipping::clip(joined, ids({"a", "c"})).familyCount(), 1u);
  // The document it came from keeps its own.
  EXPECT_EQ(TreeClipping::componentCount(two), 2u);
  EXPECT_EQ(TreeClipping::clip(two, ids({"a", "c"})).familyCount(), 0u);

  // Removing F2 leaves d alone beside a, b and c, and removing c leaves a and b beside d. With no
  // families each of the four people is a group, with no people there is none, and a new file name
  // changes nothing.
  const struct {
    const char* name;
    GedcomDocument document;
    std::size_t expected;
  } edits[] = {
      {"without a family", joined.withoutFamily("F2"), 2},
      {"without a person", joined.withoutIndividual("c"), 2},
      {"families replaced", joined.withFamilies({}, 1), 4},
      {"people replaced", joined.withIndividuals({}, 1), 0},
      {"renamed", joined.copyWith(std::string("x.ged")), 1},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    EXPECT_EQ(TreeClipping::componentCount(edit.document), edit.expected);
  }
}

// A count of 0 reads as "no", -1 as "all", and just 1 takes the singular. Siblings and spouses are
// named only when asked for, in that order. The seeds play no part in the wording, so an empty set
// will do.
TEST(ClippingRuleDescription, NamesGenerationsAndIncludes) {
  struct Case {
    std::int64_t ancestors;
    std::int64_t descendants;
    bool siblings;
    bool spouses;
    const char* expected;
  };
  const Case cases[] = {
      {2, 0, true, false, "2 generations of ancestors, no descendants, siblings"},
      {1, -1, true, true, "1 generation of ancestors, all descendants, siblings, spouses"},
      {-1, 1, false, true, "all ancestors, 1 generation of descendants, spouses"},
      {0, 3, false, false, "no ancestors, 3 generations of descendants"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClippingRule({}, c.ancestors, c.descendants, c.siblings, c.spouses).description(), c.expected);
  }
}

// The seeds are recorded as given, including the one that names nobody, while the reach holds just
// people who were found. The reach also uses the Pvox document's own keys, such as "p3", and not
// the GEDCOM ids used for the seeds.
TEST(TreeClippingDocumentRule, RecordsTheRuleWithTheKeysItReaches) {
  const PvoxTree tree = PvoxGenealogyReader::load(pvox_genealogy_fixtures::kSmithFamilyDocument);
  // @P3@ is William (p3); one generation up reaches John (p1) and Mary (p2).
  const ClippingRule rule(ids({"@P3@", "@NOBODY@"}), 1, 0, false, false);
  const PvoxClipRule recorded = TreeClipping::documentRule(tree, rule);
  EXPECT_EQ(recorded.seeds, (Ids{"@P3@", "@NOBODY@"}));
  EXPECT_EQ(recorded.ancestors, 1);
  EXPECT_EQ(recorded.descendants, 0);
  EXPECT_EQ(recorded.description, "1 generation of ancestors, no descendants");
  EXPECT_EQ(recorded.reach, (Ids{"p3", "p1", "p2"}));
}

}  // namespace
