// Review, merge and clipping operations of the open tree.
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <functional>

#include "app/open_tree/gedcom_provider.h"
#include "app/app_test_support.h"
#include "documents/pvox_genealogy_fixtures.h"

namespace {

using app_test::ProviderFixture;
using app_test::readAll;
using app_test::writeAll;
using namespace std::string_literals;
using Ids = std::vector<std::string>;

// Jo Smith (@I1@, a birth with only a note under it) and John without a
// surname (@I2@) are both children of Ned's family @F1@; Ned also has
// @F2@ with Mae, married in 1890, whose children are Zed (also in @F1@) and
// Viv; John is the husband of @F3@, Al and Mae the couple of @F4@.
constexpr const char* kReview =
    "0 @I1@ INDI\n1 NAME Jo /Smith/\n1 BIRT\n2 NOTE born at home\n1 NOTE kept note\n1 FAMC @F1@\n"
    "0 @I2@ INDI\n1 NAME John //\n1 SEX M\n1 BIRT\n2 DATE 1900\n2 PLAC York\n1 DEAT\n2 DATE 1970\n"
    "1 NOTE dropped note\n1 FAMC @F1@\n1 FAMS @F3@\n"
    "0 @I3@ INDI\n1 NAME Kit /Smith/\n1 FAMC @F1@\n"
    "0 @I4@ INDI\n1 NAME Ned /Smith/\n1 SEX M\n1 FAMS @F1@\n1 FAMS @F2@\n"
    "0 @I5@ INDI\n1 NAME Mae /Smith/\n1 SEX F\n1 FAMS @F2@\n1 FAMS @F4@\n"
    "0 @I6@ INDI\n1 NAME Zed /Smith/\n1 FAMC @F1@\n1 FAMC @F2@\n"
    "0 @I7@ INDI\n1 NAME Viv /Smith/\n1 FAMC @F2@\n"
    "0 @I8@ INDI\n1 NAME Al /Smith/\n1 FAMS @F4@\n"
    "0 @F1@ FAM\n1 HUSB @I4@\n1 CHIL @I1@\n1 CHIL @I2@\n1 CHIL @I3@\n1 CHIL @I6@\n"
    "0 @F2@ FAM\n1 HUSB @I4@\n1 WIFE @I5@\n1 CHIL @I6@\n1 CHIL @I7@\n1 MARR\n2 DATE 1890\n"
    "0 @F3@ FAM\n1 HUSB @I2@\n"
    "0 @F4@ FAM\n1 HUSB @I8@\n1 WIFE @I5@\n0 TRLR\n";

// The JSON goes through UncertaintyItem::fromJson, but the chosen index is set afterwards. That
// lets a case hold an index that fits no candidate, such as -1, or 1 with a single candidate, and
// leave the refusal to applyUncertainty.
UncertaintyItem item(const std::string& type, UncertaintyJson subject, UncertaintyJson candidates,
                     std::int64_t chosen = 0) {
  UncertaintyItem out = UncertaintyItem::fromJson(
      UncertaintyJson{{"type", type}, {"subject", std::move(subject)}, {"candidates", std::move(candidates)}});
  out.setChosen(chosen);
  return out;
}

// The reference points into the document the provider holds at the time of the call. Look the
// record up again after each operation instead of keeping it across one.
const GedcomIndividual& indi(const GedcomProvider& p, const std::string& id) {
  return p.document()->individuals().at(id);
}
const GedcomFamily& fam(const GedcomProvider& p, const std::string& id) { return p.document()->families().at(id); }

// ASSERT_TRUE returns from this helper, not from the calling test, so after a failed load the
// caller still runs on with the failure recorded. The name matters where a test reads it back: the
// clipping tests derive the proposed file name from it.
void openReview(ProviderFixture& f, const std::string& name = "tree.ged") {
  writeAll(f.dir / name, kReview);
  ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path(name))));
}

// John merged into Jo, whichever way the item names them.
void expectJohnInJo(const GedcomProvider& p) {
  // Shared by two cases that reach the same merge from opposite sides, so the result must not
  // depend on which of the two was the subject. @I1@ is the record that survives and @I2@ must be
  // gone.
  EXPECT_FALSE(p.document()->individuals().find("@I2@"s));
  const GedcomIndividual& jo = indi(p, "@I1@");
  // The merged name takes a part from each record: the given name from "John //" and the surname
  // from "Jo /Smith/". gedcomName further down must agree with the two parts.
  EXPECT_EQ(jo.givenName(), "John");
  EXPECT_EQ(jo.surname(), "Smith");
  EXPECT_EQ(jo.sex(), "M");
  // Jo's own birth holds just a note, so an existing but undated event must still take the date
  // and place from John's. The death is absent on Jo and comes over whole.
  ASSERT_TRUE(jo.birth());
  EXPECT_EQ(jo.birth()->date(), "1900");
  EXPECT_EQ(jo.birth()->place(), "York");
  ASSERT_TRUE(jo.death());
  EXPECT_EQ(jo.death()->date(), "1970");
  // Notes are joined rather than chosen between: the kept record's text first, then the dropped
  // record's, with a line break between them.
  EXPECT_EQ(jo.notes(), "kept note\ndropped note");
  EXPECT_EQ(jo.gedcomName(), "John /Smith/");
  EXPECT_EQ(jo.spouseFamilyIds(), (Ids{"@F3@"}));
  EXPECT_EQ(jo.childFamilyIds(), (Ids{"@F1@"}));
  // Both were children of @F1@, so replacing @I2@ by @I1@ must not list @I1@ twice: @I1@ @I2@ @I3@
  // @I6@ becomes @I1@ @I3@ @I6@. The link is checked from the person's side and from the family's,
  // since GEDCOM stores both.
  EXPECT_EQ(fam(p, "@F1@").childrenIds(), (Ids{"@I1@", "@I3@", "@I6@"}));
  EXPECT_EQ(fam(p, "@F3@").husbandId(), "@I1@");
}

TEST(GedcomProviderReview, ApplyingAnUncertainLink) {
  using J = UncertaintyJson;
  // An empty check doubles as the expected result: the loop turns it into the false that
  // applyUncertainty must return. A case with a check expects true and then inspects the tree.
  struct Case {
    const char* name;
    UncertaintyItem item;
    std::function<void(const GedcomProvider&)> check;  // none: the item does not apply
  };
  // The refused cases come first, then the merges. Which side survives depends on the type:
  // parentage keeps the subject @I1@, while death-identity has @I2@ as its subject and keeps the
  // candidate. Its chosen index 1 picks @I1@, the second candidate, past @I9@, which is not in the
  // tree.
  const std::vector<Case> cases = {
      {"the candidate is the subject", item("parentage", J{{"id", "@I1@"}}, J::array({J{{"id", "@I1@"}}})), {}},
      {"the chosen index is past the end", item("parentage", J{{"id", "@I1@"}}, J::array({J{{"id", "@I2@"}}}), 1),
       {}},
      {"the chosen index is -1", item("parentage", J{{"id", "@I1@"}}, J::array({J{{"id", "@I2@"}}}), -1), {}},
      {"no candidates", item("parentage", J{{"id", "@I1@"}}, J::array()), {}},
      {"a candidate without an id", item("parentage", J{{"id", "@I1@"}}, J::array({J{{"name", "x"}}})), {}},
      {"an id not in the tree", item("parentage", J{{"id", "@I1@"}}, J::array({J{{"id", "@I99@"}}})), {}},
      {"person ids as families",
       item("marriage-family", J{{"marriageFamilyId", "@I1@"}}, J::array({J{{"familyId", "@I2@"}}})), {}},
      {"another type", item("name-variant", J{{"id", "@I1@"}}, J::array({J{{"id", "@I2@"}}})), {}},
      {"parentage keeps the subject", item("parentage", J{{"id", "@I1@"}}, J::array({J{{"id", "@I2@"}}})),
       expectJohnInJo},
      {"death-identity keeps the candidate",
       item("death-identity", J{{"deathIndividualId", "@I2@"}}, J::array({J{{"id", "@I9@"}}, J{{"id", "@I1@"}}}), 1),
       expectJohnInJo},
      {"families with the same husband",
       item("marriage-family", J{{"marriageFamilyId", "@F2@"}}, J::array({J{{"familyId", "@F1@"}}})),
       [](const GedcomProvider& p) {
         // @F2@ is folded into the candidate @F1@. Ned is the husband in both, so no people are
         // merged and the count stays at 8.
         EXPECT_FALSE(p.document()->families().find("@F2@"s));
         EXPECT_EQ(p.document()->individuals().size(), 8u);
         const GedcomFamily& kept = fam(p, "@F1@");
         EXPECT_EQ(kept.husbandId(), "@I4@");
         // @F1@ had neither a wife nor a marriage, so both come from @F2@.
         EXPECT_EQ(kept.wifeId(), "@I5@");
         // The children are a union in which the kept family's order comes first. @I6@ is in both
         // lists and appears once, and @I7@ is added at the end.
         EXPECT_EQ(kept.childrenIds(), (Ids{"@I1@", "@I2@", "@I3@", "@I6@", "@I7@"}));
         ASSERT_TRUE(kept.marriage());
         EXPECT_EQ(kept.marriage()->date(), "1890");
         EXPECT_EQ(indi(p, "@I4@").spouseFamilyIds(), (Ids{"@F1@"}));
         // Mae's list was @F2@, @F4@. The dropped family is removed and the kept one appended, so
         // the new entry stands last instead of taking the old one's place.
         EXPECT_EQ(indi(p, "@I5@").spouseFamilyIds(), (Ids{"@F4@", "@F1@"}));
         EXPECT_EQ(indi(p, "@I6@").childFamilyIds(), (Ids{"@F1@"}));
         EXPECT_EQ(indi(p, "@I7@").childFamilyIds(), (Ids{"@F1@"}));
       }},
      {"two husbands are merged, an empty wife place filled",
       item("marriage-family", J{{"marriageFamilyId", "@F4@"}}, J::array({J{{"familyId", "@F3@"}}})),
       [](const GedcomProvider& p) {
         // The husbands differ here, Al in @F4@ and John in @F3@, so merging the families also
         // merges the people. John survives because his family is the one kept.
         EXPECT_FALSE(p.document()->families().find("@F4@"s));
         EXPECT_FALSE(p.document()->individuals().find("@I8@"s));
         EXPECT_EQ(fam(p, "@F3@").husbandId(), "@I2@");
         EXPECT_EQ(fam(p, "@F3@").wifeId(), "@I5@");
         // John has no surname of his own and takes Smith from Al, while his given name stays.
         EXPECT_EQ(indi(p, "@I2@").givenName(), "John");
         EXPECT_EQ(indi(p, "@I2@").surname(), "Smith");
         // Al's @F4@ turns into @F3@, which John already had, so it must not be listed a second
         // time.
         EXPECT_EQ(indi(p, "@I2@").spouseFamilyIds(), (Ids{"@F3@"}));
         EXPECT_EQ(indi(p, "@I5@").spouseFamilyIds(), (Ids{"@F2@", "@F3@"}));
       }},
  };
  // Each case gets a fresh fixture, because a merge changes the tree and sets the unsaved mark
  // that the next case relies on being clear.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderFixture f;
    openReview(f);
    // A copy of the document still refers to the same record maps. The address comparisons below
    // use this: they hold while the provider keeps those very maps, and would fail even if it
    // rebuilt equal ones.
    const GedcomDocument before = *f.provider->document();
    const int notified = f.notifications;
    EXPECT_EQ(f.provider->applyUncertainty(c.item), static_cast<bool>(c.check));
    if (c.check) {
      c.check(*f.provider);
      EXPECT_TRUE(f.provider->unsaved());
      // A merge may touch people, families and links, yet listeners hear of it once, when it is
      // complete.
      EXPECT_EQ(f.notifications - notified, 1);
    } else {
      EXPECT_FALSE(f.provider->unsaved());
      EXPECT_EQ(f.notifications, notified);
      EXPECT_EQ(&f.provider->document()->individuals(), &before.individuals());
      EXPECT_EQ(&f.provider->document()->families(), &before.families());
    }
  }
}

// The same item does apply to an opened file, as the parentage case above shows, so the refusals
// here come from the state of the provider. The first call is made before there is a tree, the
// second on a shared view.
TEST(GedcomProviderReview, NoTreeOrAViewOnlyTreeAppliesNothing) {
  using J = UncertaintyJson;
  const UncertaintyItem merge = item("parentage", J{{"id", "@I1@"}}, J::array({J{{"id", "@I2@"}}}));
  ProviderFixture f;
  EXPECT_FALSE(f.provider->applyUncertainty(merge));
  f.provider->showSharedView(GedcomService::parse(kReview, "shared.ged"), OpenedSharedTree{"Ann"});
  EXPECT_FALSE(f.provider->applyUncertainty(merge));
  EXPECT_TRUE(f.provider->document()->individuals().find("@I2@"s));
}

TEST(GedcomProviderReview, AnIdThatIsNotTextFailsAndChangesNothing) {
  using J = UncertaintyJson;
  ProviderFixture f;
  openReview(f);
  // One wrong kind of value for each place an id is read from: a number in the subject, an array
  // in a candidate and a boolean as a family id. Such an item is malformed and throws, unlike an
  // id that is merely unknown, which gives false.
  const std::vector<UncertaintyItem> items = {
      item("parentage", J{{"id", 5}}, J::array({J{{"id", "@I2@"}}})),
      item("parentage", J{{"id", "@I1@"}}, J::array({J{{"id", J::array()}}})),
      item("marriage-family", J{{"marriageFamilyId", "@F2@"}}, J::array({J{{"familyId", true}}})),
  };
  for (const UncertaintyItem& bad : items) {
    EXPECT_THROW(f.provider->applyUncertainty(bad), UncertaintyFormatException);
    // Coverage reads every id, even after one that names a record.
    EXPECT_THROW(f.provider->coverageFor({item("parentage", J{{"id", "@I1@"}}, J::array()), bad}),
                 UncertaintyFormatException);
  }
  // Checked after all three items, so an exception must leave neither a half-made merge nor the
  // unsaved mark behind.
  EXPECT_FALSE(f.provider->unsaved());
  EXPECT_EQ(f.provider->document()->individuals().size(), 8u);
}

// The pair is the number of items that name at least one record of the tree, then the number of
// items. Of the four, the first names nothing known, the second names @F3@, the third @I7@ and the
// fourth @F1@, which gives 3 of 4.
TEST(GedcomProviderReview, Coverage) {
  using J = UncertaintyJson;
  // The third item has chosen index 0, which points at the unknown @X2@, and it still counts
  // through @I7@. Coverage looks at every candidate, not just the chosen one.
  const std::vector<UncertaintyItem> items = {
      item("parentage", J{{"id", "@X1@"}}, J::array({J{{"id", "@X2@"}, {"familyId", "@X3@"}}})),
      item("marriage-family", J{{"marriageFamilyId", "@F3@"}}, J::array()),
      item("parentage", J::object(), J::array({J{{"id", "@X2@"}}, J{{"id", "@I7@"}}})),
      item("death-identity", J{{"deathIndividualId", "@F1@"}}, J::array()),
  };
  ProviderFixture f;
  // Without a tree nothing can be found, but the items are still counted.
  EXPECT_EQ(f.provider->coverageFor(items), (std::pair<std::int64_t, std::int64_t>{0, 4}));
  openReview(f);
  EXPECT_EQ(f.provider->coverageFor({}), (std::pair<std::int64_t, std::int64_t>{0, 0}));
  // A family id under a person key still names a record of the tree.
  EXPECT_EQ(f.provider->coverageFor(items), (std::pair<std::int64_t, std::int64_t>{3, 4}));
}

TEST(GedcomProviderReview, AnOwnPersonMergedAwayIsTolerated) {
  using J = UncertaintyJson;
  ProviderFixture f;
  openReview(f);
  QCoro::waitFor(f.provider->setMeId("@I2@"s));
  f.provider->recordIndividualView("@I2@");
  ASSERT_TRUE(f.provider->applyUncertainty(item("parentage", J{{"id", "@I1@"}}, J::array({J{{"id", "@I2@"}}}))));
  // Neither the own person nor the recent list follows the merge to @I1@, so code that reads these
  // ids must cope with one that has no record.
  EXPECT_EQ(f.provider->meId(), "@I2@");
  EXPECT_EQ(f.provider->recentIndividualIds().front(), "@I2@");
  f.dialogs.saves.push_back(f.path("saved.ged"));
  EXPECT_TRUE(QCoro::waitFor(f.provider->saveToFile(false)));
  // Searching the whole text covers the record, the links to it and any trace of the own person:
  // the dropped id must not reach the file in any role.
  EXPECT_EQ(readAll(f.dir / "saved.ged").find("@I2@"), std::string::npos);
}

// ---- merging another file ----

constexpr const char* kIncoming =
    "0 @I1@ INDI\n1 NAME Kit /Smith/\n1 BIRT\n2 DATE 1905\n0 @I2@ INDI\n1 NAME Newt /Smith/\n0 TRLR\n";

TEST(GedcomProviderMergeFile, ComparingLeavesTheTreeAlone) {
  ProviderFixture f;
  // With no tree to compare against, the call ends before the file dialog, which the count of 0
  // proves.
  EXPECT_FALSE(QCoro::waitFor(f.provider->prepareMergeFromFile()));
  EXPECT_EQ(f.dialogs.pickAsks, 0);

  openReview(f);
  const int before = f.notifications;
  // Cancelled: no failure.
  EXPECT_FALSE(QCoro::waitFor(f.provider->prepareMergeFromFile()));
  EXPECT_FALSE(f.provider->error());
  // The content travels with the pick, so the path need not exist on disk. The capital extension
  // is accepted too.
  f.dialogs.picks.push_back(PickedFile{"in.GED", "/x/in.GED", std::string(kIncoming)});
  const std::optional<FileMerge> merge = QCoro::waitFor(f.provider->prepareMergeFromFile());
  ASSERT_TRUE(merge);
  // Ids belong to their own file. The incoming @I1@ is Kit and matches the open tree's @I3@, not
  // its @I1@, who is Jo. Newt is new although his @I2@ is also John's id in the open tree.
  const TreeMergePlan* plan = &merge->plan;
  EXPECT_EQ(plan->matchedIds.size(), 1u);
  EXPECT_EQ(plan->matchedIds.at("@I1@"), "@I3@");
  EXPECT_EQ(plan->newPeopleCount, 1);
  EXPECT_EQ(f.notifications, before);
  EXPECT_FALSE(f.provider->unsaved());
  EXPECT_FALSE(f.provider->error());
  // The tree handed back is the open tree the plan was made from, so the
  // merge is adopted onto it.
  EXPECT_TRUE(f.provider->applyMerge(merge->plan, {}, {}, {}, {}, merge->comparedTree).applied);
}

TEST(GedcomProviderMergeFile, AnUnreadablePickIsAFailureToCompare) {
  ProviderFixture f;
  openReview(f);
  // A pick without content means the file was chosen but could not be read. Unlike a cancelled
  // dialog, this sets an error and notifies.
  f.dialogs.picks.push_back(PickedFile{"in.ged", "/x/in.ged", std::nullopt});
  const int before = f.notifications;
  EXPECT_FALSE(QCoro::waitFor(f.provider->prepareMergeFromFile()));
  EXPECT_EQ(f.provider->error(), "Could not compare trees: Could not read file content");
  EXPECT_EQ(f.notifications - before, 1);
  EXPECT_EQ(f.provider->document()->individuals().size(), 8u);
}

// The open tree of a fresh fixture compared with kIncoming.
struct Compared {
  ProviderFixture f;
  // A copy, not a pointer into the provider, so it still describes the compared tree after a test
  // has edited the open one.
  GedcomDocument tree;
  TreeMergePlan plan;
  Compared() {
    writeAll(f.dir / "tree.ged", kReview);
    // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
    // does not allow.
    EXPECT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("tree.ged"))));
    f.dialogs.picks.push_back(PickedFile{"in.ged", "/x/in.ged", std::string(kIncoming)});
    tree = *f.provider->document();
    plan = QCoro::waitFor(f.provider->prepareMergeFromFile())->plan;
  }
};

TEST(GedcomProviderMergeFile, ApplyingAdoptsOnlyOntoTheComparedTree) {
  {
    Compared c;
    const int before = c.f.notifications;
    const AppliedMerge applied = c.f.provider->applyMerge(c.plan, {}, {}, {}, {}, c.tree);
    EXPECT_TRUE(applied.applied);
    // Kit is matched and takes the birth of 1905 that @I3@ lacked. Newt is added, so 8 people
    // become 9.
    EXPECT_EQ(applied.peopleAdded, 1);
    EXPECT_EQ(applied.peopleMatched, 1);
    EXPECT_EQ(c.f.provider->document()->individuals().size(), 9u);
    EXPECT_EQ(indi(*c.f.provider, "@I3@").birth()->date(), "1905");
    EXPECT_TRUE(c.f.provider->unsaved());
    EXPECT_EQ(c.f.notifications - before, 1);
  }
  {
    Compared c;
    TreeMergeService::KeySet excluded;
    // The excluded key is an id of the incoming file, so this leaves out Newt and not John. The
    // match of Kit is unaffected.
    excluded.insert("@I2@");
    const AppliedMerge applied = c.f.provider->applyMerge(c.plan, {}, {}, excluded, {}, c.tree);
    EXPECT_TRUE(applied.applied);
    EXPECT_EQ(applied.peopleAdded, 0);
    EXPECT_EQ(applied.peopleMatched, 1);
  }
  {
    // An edit after the comparison (or a poll that adopted a newer copy)
    // makes the plan stale: applying it would undo that change.
    Compared c;
    c.f.provider->updateIndividual("@I5@", {.givenName = "May", .surname = "Smith"});
    const int before = c.f.notifications;
    EXPECT_FALSE(c.f.provider->applyMerge(c.plan, {}, {}, {}, {}, c.tree).applied);
    // A tree parsed afresh from the same text is refused as well, since it is not the open tree
    // either. After both calls Mae's new name must stand and Newt must not have been added.
    EXPECT_FALSE(c.f.provider->applyMerge(c.plan, {}, {}, {}, {}, GedcomService::parse(kReview, "tree.ged")).applied);
    EXPECT_EQ(indi(*c.f.provider, "@I5@").givenName(), "May");
    EXPECT_EQ(c.f.provider->document()->individuals().size(), 8u);
    EXPECT_EQ(c.f.notifications, before);
  }
  {
    Compared c;
    // The view shows the very tree the plan was made from, so the plan is not stale here. What
    // refuses the merge is that the view cannot be edited.
    c.f.provider->showSharedView(c.tree, OpenedSharedTree{"Ann"});
    EXPECT_FALSE(c.f.provider->applyMerge(c.plan, {}, {}, {}, {}, c.tree).applied);
    EXPECT_EQ(c.f.provider->document()->individuals().size(), 8u);
  }
}

// ---- clipping ----

ClippingRule ruleFor(std::initializer_list<std::string> seeds) { return ClippingRule(PersonIdSet(seeds), 0, 0, false, false); }

TEST(GedcomProviderClipping, AGedcomTreeIsConvertedAndWritten) {
  ProviderFixture f;
  // The stem of the proposed name keeps its case and loses the extension, even one in capitals:
  // "Smith.GED" gives "Smith-clipping.pvox".
  openReview(f, "Smith.GED");
  const ClippingResult clipping = TreeClipping::clip(*f.provider->document(), PersonIdSet({"@I4@", "@I5@"}));
  // The chosen name has no extension, so ".pvox" is appended and the result is read from out.pvox
  // below.
  f.dialogs.saves.push_back(f.path("out"));
  const std::optional<std::string> written =
      QCoro::waitFor(f.provider->exportClipping(clipping, ruleFor({"@I4@"}), "Ned and Mae", false));
  ASSERT_TRUE(written) << f.provider->error().value_or("");
  EXPECT_TRUE(written->starts_with("Clipping written — ")) << *written;
  ASSERT_EQ(f.dialogs.saveAsks.size(), 1u);
  EXPECT_EQ(f.dialogs.saveAsks[0].title, "Export clipping as Pelvox genealogy");
  EXPECT_EQ(f.dialogs.saveAsks[0].proposedName, "Smith-clipping.pvox");
  EXPECT_EQ(f.dialogs.saveAsks[0].extensions, (Ids{"pvox"}));
  const std::string text = readAll(f.dir / "out.pvox");
  const PvoxTree loaded = PvoxGenealogyReader::load(text, "out.pvox");
  EXPECT_EQ(loaded.gedcom().individuals().size(), 2u);
  EXPECT_NE(text.find("Ned and Mae"), std::string::npos);
  // The open tree is not touched.
  EXPECT_FALSE(f.provider->unsaved());
  EXPECT_EQ(f.provider->filePath(), f.path("Smith.GED"));
  EXPECT_FALSE(f.provider->error());
}

TEST(GedcomProviderClipping, EmptyCancelledAndFailedWrites) {
  ProviderFixture f;
  openReview(f);
  const ClippingResult empty = TreeClipping::clip(*f.provider->document(), PersonIdSet({"@NOBODY@"}));
  int before = f.notifications;
  EXPECT_FALSE(QCoro::waitFor(f.provider->exportClipping(empty, ruleFor({"@NOBODY@"}), "scope", false)));
  EXPECT_EQ(f.provider->error(), "The clipping is empty, so nothing was written.");
  EXPECT_EQ(f.notifications - before, 1);
  // An empty clipping is refused before the user is asked for a name.
  EXPECT_TRUE(f.dialogs.saveAsks.empty());

  f.provider->clearError();
  const ClippingResult one = TreeClipping::clip(*f.provider->document(), PersonIdSet({"@I4@"}));
  before = f.notifications;
  // No answer is queued, so the dialog counts as cancelled. That is not a failure: no error is
  // set, though listeners are notified twice.
  EXPECT_FALSE(QCoro::waitFor(f.provider->exportClipping(one, ruleFor({"@I4@"}), "scope", false)));
  EXPECT_FALSE(f.provider->error());
  EXPECT_EQ(f.notifications - before, 2);
  EXPECT_EQ(f.dialogs.saveAsks.back().proposedName, "tree-clipping.pvox");

  f.dialogs.saves.push_back(f.path("missing-folder/out.pvox"));
  EXPECT_FALSE(QCoro::waitFor(f.provider->exportClipping(one, ruleFor({"@I4@"}), "scope", false)));
  ASSERT_TRUE(f.provider->error());
  EXPECT_EQ(f.provider->error(),
            "\u201cout.pvox\u201d could not be saved because its folder no longer exists. Choose another folder and "
            "save again.");

  // A new tree proposes the default stem.
  f.provider->createNew();
  f.provider->addIndividual({.givenName = "Solo"});
  const ClippingResult solo = TreeClipping::clip(*f.provider->document(), PersonIdSet({"@I1@"}));
  // The queued answer was used up by the failed write, so this dialog is cancelled again. The
  // result does not matter, as just the proposed name is checked.
  QCoro::waitFor(f.provider->exportClipping(solo, ruleFor({"@I1@"}), "scope", false));
  EXPECT_EQ(f.dialogs.saveAsks.back().proposedName, "family_tree-clipping.pvox");
}

TEST(GedcomProviderClipping, ADocumentBackedTreeIsClippedByPersonKey) {
  ProviderFixture f;
  writeAll(f.dir / "smith.pvox", pvox_genealogy_fixtures::kSmithFamilyDocument);
  ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("smith.pvox"))));
  ASSERT_TRUE(f.provider->pvoxTree());
  const GedcomDocument& tree = *f.provider->document();
  // Makes sure @P1@ has a key, so that the single person written below is this one and @NOKEY@ is
  // the one left out.
  ASSERT_TRUE(f.provider->pvoxTree()->personKeyOfXref().find("@P1@"s));

  // A kept id without a key in the document is left out without a failure.
  const ClippingResult clipping(tree, PersonIdSet({"@P1@", "@NOKEY@"}), {});
  // An extension in capitals counts as already given, so no second ".pvox" is appended.
  f.dialogs.saves.push_back(f.path("john.PVOX"));
  const std::optional<std::string> written =
      QCoro::waitFor(f.provider->exportClipping(clipping, ruleFor({"@P1@"}), "John alone", false));
  ASSERT_TRUE(written) << f.provider->error().value_or("");
  EXPECT_TRUE(written->starts_with("Clipping written — 1 person, ")) << *written;
  EXPECT_EQ(f.dialogs.saveAsks[0].proposedName, "smith-clipping.pvox");
  const PvoxTree loaded = PvoxGenealogyReader::load(readAll(f.dir / "john.PVOX"));
  EXPECT_EQ(loaded.gedcom().individuals().size(), 1u);
  EXPECT_FALSE(f.provider->unsaved());

  // The vocabulary's refusal comes before the dialog and writes nothing.
  const std::size_t asked = f.dialogs.saveAsks.size();
  // The answer is queued on purpose: if the dialog were reached, the export would have a place to
  // write to and the checks below would notice. The clipping is the one just written, so the
  // refusal comes from the rule, whose seed is not among the people kept.
  f.dialogs.saves.push_back(f.path("refused.pvox"));
  EXPECT_FALSE(QCoro::waitFor(f.provider->exportClipping(clipping, ruleFor({"@NOBODY@"}), "nobody", false)));
  ASSERT_TRUE(f.provider->error());
  EXPECT_TRUE(f.provider->error()->starts_with(
      "This clipping would produce a document the vocabulary refuses, so nothing was written:\n"))
      << *f.provider->error();
  EXPECT_EQ(f.dialogs.saveAsks.size(), asked);
  EXPECT_FALSE(std::filesystem::exists(f.dir / "refused.pvox"));
}

// Where the clipping of a three-person document may go: never over the
// open tree's own file, and over a file its appended ".pvox" names only when
// the user says so.
TEST(GedcomProviderClipping, NeverOverTheTreesOwnFileNorAnotherFileUnasked) {
  const std::string ownRefusal =
      "Failed to write the clipping: smith.pvox is the open tree's own file, so nothing was written over it. Choose "
      "another name.";
  struct Case {
    const char* name;
    const char* chosen;
    // An answer is given just where the appended extension leads to an existing file, because the
    // dialog asked about the name without it. Answering no ends the export without an error.
    std::optional<bool> replaceAnswer;  // none: no question expected
    std::optional<std::string> error;
    bool written;
  } cases[] = {
      {"the tree's file as chosen", "smith.pvox", std::nullopt, ownRefusal, false},
      {"the tree's file by the appended extension", "smith", std::nullopt, ownRefusal, false},
      {"the tree's file through a link", "alias.pvox", std::nullopt,
       "Failed to write the clipping: alias.pvox is the open tree's own file, so nothing was written over it. "
       "Choose another name.",
       false},
      {"another file by the appended extension, kept", "letters", false, std::nullopt, false},
      {"another file by the appended extension, replaced", "letters", true, std::nullopt, true},
      {"another file as chosen (the dialog asked)", "letters.pvox", std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderFixture f;
    app_test::ReplaceAnswers replace;
    writeAll(f.dir / "smith.pvox", pvox_genealogy_fixtures::kSmithFamilyDocument);
    // The link has another name but leads to the tree's own file, so comparing names or paths as
    // text would not be enough to protect it.
    std::filesystem::create_symlink(f.dir / "smith.pvox", f.dir / "alias.pvox");
    writeAll(f.dir / "letters.pvox", "letters");
    ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("smith.pvox"))));
    const ClippingResult clipping(*f.provider->document(), PersonIdSet({"@P1@"}), {});
    f.dialogs.saves.push_back(f.path(c.chosen));
    if (c.replaceAnswer) replace.answers.push_back(*c.replaceAnswer);
    const std::optional<std::string> done =
        QCoro::waitFor(f.provider->exportClipping(clipping, ruleFor({"@P1@"}), "John alone", false));
    EXPECT_EQ(done.has_value(), c.written);
    EXPECT_EQ(f.provider->error(), c.error);
    // The question must name the file that would be replaced, "letters.pvox", and not the
    // "letters" that was typed.
    EXPECT_EQ(replace.asked, c.replaceAnswer ? Ids{"letters.pvox"} : Ids{});
    EXPECT_EQ(readAll(f.dir / "smith.pvox"), pvox_genealogy_fixtures::kSmithFamilyDocument);
    // Ties the file to the result in both directions: its old content survives exactly when
    // nothing was written.
    EXPECT_EQ(readAll(f.dir / "letters.pvox") == "letters", !c.written);
    EXPECT_EQ(f.provider->document()->individuals().size(), 3u);
    EXPECT_FALSE(f.provider->unsaved());
  }
}

TEST(GedcomProviderClipping, TheNoteFollowsWhatBacksTheTree) {
  ProviderFixture f;
  openReview(f);
  EXPECT_EQ(f.provider->clippingNote(),
            "The chosen people are carried over with their events, and with the sources and notes the file cites. "
            "Links to people left out are cut at the edge. The original file is untouched.");
  writeAll(f.dir / "smith.pvox", pvox_genealogy_fixtures::kSmithFamilyDocument);
  // The second file is opened in the same provider, so the note must come from the tree open now
  // and not be kept from the first.
  ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("smith.pvox"))));
  EXPECT_EQ(f.provider->clippingNote(),
            "The chosen people are carried over as this genealogy document writes them, together with everything "
            "they cite — personas, events, records, sources, places and arguments. A link to somebody left out is "
            "kept, naming a person the clipping does not hold, and the clipping records the rule it was cut by. "
            "The original document is untouched.");
}

}  // namespace
