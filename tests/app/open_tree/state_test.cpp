// Edits, recent files and the user's own person through the open-tree state.
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/media_storage.h"
#include "app/app_test_support.h"
#include "app/sync_test_support.h"

namespace {

using app_test::ProviderFixture;
using app_test::writeAll;
using namespace std::string_literals;

// Checks how edits, the recent-files list and the choice of the user's own person change a
// provider's document, its stored preferences and its notification count. Tests of local trees
// write the couple below to a temporary file or start an empty tree, and run each asynchronous
// call to its end with waitFor before looking at the result. Tests of server trees use the sync
// fixture, whose timers move only by hand, so that scheduled polls and pushes can be counted. Ann
// is @I1@ and the wife in @F1@, Bob is @I2@ and the husband; expected ids and names rest on this.
constexpr const char* kGedcom =
    "0 @I1@ INDI\n1 NAME Ann /Lee/\n1 SEX F\n1 FAMS @F1@\n"
    "0 @I2@ INDI\n1 NAME Bob /Lee/\n1 SEX M\n1 FAMS @F1@\n"
    "0 @F1@ FAM\n1 HUSB @I2@\n1 WIFE @I1@\n0 TRLR\n";

// Adding must return an id, so it throws when it cannot work, while the other edits simply return.
// Both refusals are covered: no document at all, and a document opened as a shared view.
TEST(GedcomProviderEdits, AddingNeedsATreeThatMayBeChanged) {
  ProviderFixture f;
  try {
    f.provider->addIndividual({.givenName = "A"});
    FAIL() << "no tree";
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), "No document loaded");
    EXPECT_STREQ(e.what(), "Bad state: No document loaded");
  }
  f.provider->showSharedView(GedcomService::parse(kGedcom, "shared.ged"), OpenedSharedTree{"Ann"});
  // Counted after the view is shown, so the notification for opening it does not hide one from a
  // refused edit.
  const int before = f.notifications;
  try {
    f.provider->addIndividual({.givenName = "A"});
    FAIL() << "view-only";
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), "This tree was shared with you to look at, not to change.");
  }
  // Every other edit does nothing in a shared view.
  f.provider->updateIndividual("@I1@", {.givenName = "X"});
  f.provider->removeIndividual("@I1@");
  f.provider->setUnionFormality("@F1@", "civil");
  EXPECT_FALSE(f.provider->deleteEmptyFamily("@F1@"));
  EXPECT_EQ(f.notifications, before);
  EXPECT_FALSE(f.provider->unsaved());
  EXPECT_EQ(f.provider->document()->individuals().at("@I1@").givenName(), "Ann");
}

TEST(GedcomProviderEdits, AnAppliedEditCommitsOnce) {
  ProviderFixture f;
  f.provider->createNew();
  struct Step {
    const char* name;
    std::function<void(GedcomProvider&)> edit;
  };
  // The steps build on each other and must keep this order. The first person of the empty tree
  // gets @I1@, and the spouse link makes @F1@ although nobody has the id @I9@. The date step needs
  // the birth event that the add step made from 1900, because setEventDate returns false without
  // one.
  const std::vector<Step> steps = {
      {"add", [](GedcomProvider& p) { p.addIndividual({.givenName = "A", .birthDate = "1900", .spouseId = "@I9@"}); }},
      {"update", [](GedcomProvider& p) { p.updateIndividual("@I1@", {.givenName = "B"}); }},
      {"date", [](GedcomProvider& p) { EXPECT_TRUE(p.setEventDate("1901", "birth", std::nullopt, "@I1@")); }},
      {"remove", [](GedcomProvider& p) {
         p.removeIndividual("@I1@");
       }},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].name);
    // Taken anew for each step, so a step that notified twice, for example once for the person and
    // once for the spouse link, would show as 2.
    const int before = f.notifications;
    steps[i].edit(*f.provider);
    EXPECT_EQ(f.notifications - before, 1);
    EXPECT_TRUE(f.provider->unsaved());
  }
  // The family the spouse link made is empty now and can go.
  const int before = f.notifications;
  EXPECT_TRUE(f.provider->deleteEmptyFamily("@F1@"));
  EXPECT_EQ(f.notifications - before, 1);
}

TEST(GedcomProviderEdits, EveryEditOfAServerTreeSchedulesAPush) {
  sync_test::SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  const std::string added = f.provider->addIndividual({.givenName = "A", .birthDate = "1900"});
  f.provider->updateIndividual(added, {.givenName = "B"});
  EXPECT_TRUE(f.provider->setEventDate("1901", "birth", std::nullopt, added));
  f.provider->removeIndividual(added);
  // One add, one update, one date and one removal make 4. The count rises with each edit even
  // though the debounce folds them into a single push.
  EXPECT_EQ(f.provider->editGeneration(), 4);
  EXPECT_EQ(f.timers.pending(), 2) << "the poll and one push timer, restarted by each edit";
  // The linking steps leave the push to the edit they belong to.
  f.provider->setUnionFormality("@F1@", "civil");
  // Still 4, so a caller that only sets a formality has scheduled no push by itself; the push
  // comes with the surrounding edit.
  EXPECT_EQ(f.provider->editGeneration(), 4);
}

TEST(GedcomProviderEdits, CodeStepsAndNoOpsNotifyNobody) {
  ProviderFixture f;
  writeAll(f.dir / "a.ged", kGedcom);
  ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("a.ged"))));
  // Loading may notify, so the count starts after it.
  const int before = f.notifications;

  // No-ops: nothing changes, nobody hears of it.
  f.provider->updateIndividual("@I9@", {.givenName = "X"});
  f.provider->removeIndividual("@I9@");
  EXPECT_FALSE(f.provider->setEventDate("1900", "birth", std::nullopt, "@I1@"));  // no birth event
  EXPECT_FALSE(f.provider->deleteEmptyFamily("@F9@"));
  f.provider->setUnionFormality("@F9@", "civil");
  // Must be checked before the code steps below, which do set the unsaved flag.
  EXPECT_FALSE(f.provider->unsaved());

  // The code steps mark the tree unsaved only.
  f.provider->setUnionFormality("@F1@", "civil");
  f.provider->setParentageBasis("@F1@", "@I2@", "@I1@", "adoptive");
  EXPECT_TRUE(f.provider->unsaved());
  EXPECT_EQ(f.provider->document()->families().at("@F1@").formality(), "civil");
  EXPECT_EQ(f.notifications, before);
  EXPECT_EQ(f.provider->editGeneration(), 0);
}

TEST(GedcomProviderEdits, RemovingTheOwnPersonClearsTheChoice) {
  ProviderFixture f;
  writeAll(f.dir / "a.ged", kGedcom);
  ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("a.ged"))));
  QCoro::waitFor(f.provider->setMeId("@I1@"s));
  // Preferences are keyed by the file's full path, so each file has its own choice. This also
  // proves the key existed before the removal is expected to delete it.
  ASSERT_EQ(f.prefs->getString("me_id_" + f.path("a.ged")), "@I1@");
  f.provider->removeIndividual("@I1@");
  EXPECT_FALSE(f.provider->meId());
  EXPECT_FALSE(f.prefs->getString("me_id_" + f.path("a.ged")));
  EXPECT_FALSE(f.prefs->getString("me_name_" + f.path("a.ged")));
  // Removal also clears the reference from the family, so @F1@ is left with only its husband.
  EXPECT_FALSE(f.provider->document()->families().at("@F1@").wifeId());
}

TEST(GedcomProviderRecent, TheListAndTheOwnPersonRoundTripThroughTheStore) {
  ProviderFixture f;
  // Eleven files against a limit of ten: after t0 to t10 the list runs from t10 down to t1.
  for (int i = 0; i < 11; ++i) {
    const std::string name = std::string("t").append(std::to_string(i)).append(".ged");
    writeAll(f.dir / name, kGedcom);
    ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path(name))));
  }
  // Opening a listed file again moves it to the front and adds no second entry, giving t5, t10,
  // t9, t8, t7, t6, t4, t3, t2, t1.
  ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("t5.ged"))));
  QCoro::waitFor(f.provider->setMeId("@I2@"s));
  EXPECT_EQ(f.prefs->getString("me_name_" + f.path("t5.ged")), "Bob Lee");

  // A new run reads the same list and finds the own person again.
  auto prefs = f.reopenedPrefs();
  GedcomProvider next({.preferences = prefs.get(), .dialogs = &f.dialogs, .pauseAfterPick = {}});
  const auto mru = next.mruList();
  ASSERT_EQ(mru.size(), 10u);
  EXPECT_EQ(mru.front(), (MruEntry{f.path("t5.ged"), "t5.ged"}));
  EXPECT_EQ(mru.back().path, f.path("t1.ged"));  // t0 was pushed out
  ASSERT_TRUE(QCoro::waitFor(next.loadFromPath(f.path("t5.ged"))));
  EXPECT_EQ(next.meId(), "@I2@");

  next.removeMruEntry(f.path("t3.ged"));
  EXPECT_EQ(next.mruList().size(), 9u);
  // The removal must reach the store as well, or the entry would return on the next run.
  EXPECT_EQ(mru_entry::fromStored(*prefs->getStringList("mru_files")).size(), 9u);
}

TEST(GedcomProviderRecent, AStaleStoredNameClearsTheChoice) {
  ProviderFixture f;
  writeAll(f.dir / "a.ged", kGedcom);
  const std::string path = f.path("a.ged");
  // The name is a check on the id: @I2@ is Bob Lee in the file, so the stored Robert Lee does not
  // match and both keys are dropped.
  f.prefs->setString("me_id_" + path, "@I2@");
  f.prefs->setString("me_name_" + path, "Robert Lee");  // the file was changed elsewhere
  ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(path)));
  EXPECT_FALSE(f.provider->meId());
  EXPECT_FALSE(f.prefs->getString("me_id_" + path));
  EXPECT_FALSE(f.prefs->getString("me_name_" + path));

  // A stored id without a name is taken, and its name stored now.
  f.prefs->setString("me_id_" + path, "@I1@");
  ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(path)));
  EXPECT_EQ(f.provider->meId(), "@I1@");
  EXPECT_EQ(f.prefs->getString("me_name_" + path), "Ann Lee");
}

TEST(GedcomProviderRecent, ANewTreeKeepsItsOwnPersonInMemoryOnly) {
  ProviderFixture f;
  f.provider->createNew();
  const std::string id = f.provider->addIndividual({.givenName = "Me"});
  QCoro::waitFor(f.provider->setMeId(id));
  EXPECT_EQ(f.provider->meId(), id);
  // A second new tree can hand out the same ids again, so a choice carried over could point at a
  // different person.
  f.provider->createNew();
  EXPECT_FALSE(f.provider->meId());
}

TEST(GedcomProviderRecent, RecentPeopleNotify) {
  ProviderFixture f;
  const int before = f.notifications;
  f.provider->recordIndividualView("@I1@");
  f.provider->recordIndividualView("@I2@");
  // Viewing @I1@ again moves it to the front without a duplicate, and still notifies. No document
  // is loaded here, so the list takes ids without looking them up.
  f.provider->recordIndividualView("@I1@");
  EXPECT_EQ(f.provider->recentIndividualIds(), (std::vector<std::string>{"@I1@", "@I2@"}));
  EXPECT_EQ(f.notifications - before, 3);
}

TEST(GedcomProviderServer, EndingTheModeForgetsThePictureHookAndTheTimers) {
  sync_test::SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  // A stand-alone loader replaces the one set by opening the tree; leaving the mode has to clear
  // the hook whatever it holds.
  remoteMediaLoader() = [](GedcomMedia) -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; };
  // Only the poll is waiting, since no edit has scheduled a push.
  EXPECT_EQ(f.timers.pending(), 1);
  f.provider->createNew();
  EXPECT_EQ(f.timers.pending(), 0);
  EXPECT_FALSE(remoteMediaLoader());
  EXPECT_FALSE(f.provider->remoteTreeId());
}

TEST(GedcomProviderServer, AProviderThatGoesTakesItsPictureHookAlong) {
  sync_test::SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  ASSERT_TRUE(remoteMediaLoader());
  // A provider that opened no server tree leaves the hook alone.
  { GedcomProvider idle(GedcomProvider::Services{.dialogs = &f.dialogs, .timers = &f.timers}); }
  EXPECT_TRUE(remoteMediaLoader());
  // Destroying the provider that opened the server tree must clear the global hook, which would
  // otherwise outlive it.
  f.provider.reset();
  EXPECT_FALSE(remoteMediaLoader());
}

}  // namespace
