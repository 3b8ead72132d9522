// Background synchronisation of an open server tree against the fake server.
#include <gtest/gtest.h>

#include "app/platform/data_files.h"
#include "app/sync_test_support.h"
#include "pelvox/merge.h"
#include "pelvox/parser.h"
#include "base/utf8.h"
#include "documents/pvox_remote_document.h"

namespace {

using namespace sync_test;
using fake_server::Script;

// Drives an open server tree through edits, pushes, polls, merges, leaving and quitting, and
// compares the provider's state with what the fake server received and stored. An edit raises the
// edit generation and restarts a 1,500 ms debounce; the push that follows sends the difference
// from the sync base, and a confirmed one raises the saved generation. A push refused as stale
// fetches the server copy and merges, then either retries or leaves a conflict for the user.
// Timers move only by advance, while server answers take real time, so tests first advance and
// then wait. Scripted answers have to be set before the request they are meant for.
TEST(GedcomProviderSync, EditsWithinTheDebounceGoAsOnePatch) {
  SyncFixture f;
  ASSERT_TRUE(f.open(f.tree)) << *f.provider->error();
  const auto revision = f.provider->revision();
  ASSERT_TRUE(revision);
  for (const char* name : {"Jon", "Jonny", "Johnny"}) {
    f.rename("@P1@", name);
    f.timers.advance(500ms);
  }
  EXPECT_EQ(f.provider->editGeneration(), 3);
  f.timers.advance(999ms);  // 1,499 ms after the third edit
  EXPECT_EQ(f.writes(f.tree), 0u);
  EXPECT_TRUE(f.provider->unsaved());
  const int before = f.notifications;
  f.timers.advance(1ms);
  ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); }));
  EXPECT_EQ(f.writes(f.tree), 1u);
  EXPECT_EQ(f.server->requestsTo(f.patchPath(f.tree)).size(), 1u);
  EXPECT_EQ(f.provider->savedGeneration(), 3);
  EXPECT_GT(f.notifications, before) << "a confirmed push tells the screens";
  EXPECT_NE(f.provider->revision(), revision);
  EXPECT_NE(f.server->document(f.tree)->find("Johnny"), std::string::npos);
  EXPECT_TRUE(pelvox::equalValues(f.provider->syncBase(), pelvox::parse(*f.server->document(f.tree)).body));
}

// Covers an edit made while an earlier push is still under way. The second push must wait for the
// first, and must not be lost or doubled.
TEST(GedcomProviderSync, AnEditDuringAPushCausesExactlyOneMore) {
  SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  // The 300 ms delay keeps the first push running long enough for the second edit and its whole
  // debounce to pass.
  f.server->script(Script{.method = "POST", .path = f.patchPath(f.tree), .delay = 300ms});
  f.rename("@P1@", "Jon");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return f.provider->pushRunning(); }));
  f.rename("@P1@", "Jonny");
  f.timers.advance(1500ms);  // the flush finds the push running and asks for one more
  ASSERT_TRUE(waitUntil([&] { return !f.provider->pushRunning() && !f.provider->unsaved(); }));
  EXPECT_EQ(f.writes(f.tree), 2u);
  // The first push can confirm only generation 1, because Jonny was typed after its text was
  // taken. The second confirms generation 2.
  EXPECT_EQ(f.provider->savedGeneration(), 2);
  EXPECT_NE(f.server->document(f.tree)->find("Jonny"), std::string::npos);
  // Leaves time for a surplus third push to show up before the writes are counted again.
  QTest::qWait(50);
  EXPECT_EQ(f.writes(f.tree), 2u);
}

TEST(GedcomProviderSync, ABodyTheServerHoldsSendsNothingAndIsSaved) {
  SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  f.rename("@P1@", "Jon");
  // Undoing the first rename by hand makes the body equal to the sync base, so the difference is
  // empty. The edit count is still 2, and the saved generation has to catch up with it without a
  // request, or the tree would stay unsaved forever.
  f.rename("@P1@", "John");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); }));
  EXPECT_EQ(f.writes(f.tree), 0u);
  EXPECT_EQ(f.provider->savedGeneration(), 2);
}

// The patch text the next push would send.
std::size_t pendingPatchLength(const GedcomProvider& p) {
  const std::string text = PvoxGenealogyReader::write(*p.pvoxTree(), *p.document(), true);
  return base::utf16Length(pvox_remote_document::patchTextBetween(p.syncBase(), pelvox::parse(text).body));
}

// Pins the switch from patch to whole document at exactly 1,500,000 units: that length still goes
// as a patch, one unit more does not.
TEST(GedcomProviderSync, PatchUpToItsLimitThenTheWholeDocument) {
  SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  // The names are the same on every call, so patches differ only in the length of the note. The
  // letter x takes one unit and needs no escaping, so each added letter lengthens the patch by
  // one.
  const auto noteOf = [&](std::size_t length) {
    f.provider->updateIndividual("@P2@", {.givenName = "Mary", .surname = "Smith", .notes = FieldChange<std::string>::set(std::string(length, 'x'))});
  };
  noteOf(1000);
  // What the patch holds besides the note text. If a 1,000 letter note gave a patch of 1,080
  // units, the overhead would be 80, and a note of 1,499,920 letters would reach the limit
  // exactly.
  const std::size_t overhead = pendingPatchLength(*f.provider) - 1000;
  struct Case {
    std::size_t patchLength;
    bool whole;
  };
  for (const Case c : {Case{1500000, false}, Case{1500001, true}}) {
    SCOPED_TRACE(c.patchLength);
    noteOf(c.patchLength - overhead);
    // Guards the arithmetic: if the overhead changed with the note's length, the case would test
    // the wrong side of the limit.
    ASSERT_EQ(pendingPatchLength(*f.provider), c.patchLength);
    // Drops the requests of the previous case and of its clean-up push, so the counts below belong
    // to this push alone.
    f.server->clearLog();
    f.timers.advance(1500ms);
    ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); })) << f.provider->syncNotice().value_or("");
    // A whole document goes to another path, so it counts as a write but not as a patch request.
    EXPECT_EQ(f.server->requestsTo(f.patchPath(f.tree)).size(), c.whole ? 0u : 1u);
    EXPECT_EQ(f.writes(f.tree), 1u);
    // Back to no note, so the next case adds one again.
    f.provider->updateIndividual("@P2@", {.givenName = "Mary", .surname = "Smith", .notes = FieldChange<std::string>::clear()});
    f.timers.advance(1500ms);
    ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); }));
  }
}

// The two sides change different people, so the merge needs no decision from the user.
TEST(GedcomProviderSync, AStalePushMergesCleanlyAndShowsBothChanges) {
  SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  f.server->setDocument(f.tree, f.serverCopyWith("part \"Mary\"", "part \"Maria\""));
  // Read after the server copy was replaced, so this is the revision that makes the first push
  // stale and that the retry has to name.
  const std::string theirRevision = f.server->record("trees", f.tree)->at("_revision").get<std::string>();
  f.rename("@P1@", "Jon");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); })) << f.provider->syncNotice().value_or("");
  const auto patches = f.server->requestsTo(f.patchPath(f.tree));
  // The first patch is refused because it names the old revision; the second is sent after the
  // merge.
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[1].header("If-Match"), "\"" + theirRevision + "\"") << "the retry names the server copy";
  EXPECT_EQ(f.givenName("@P1@"), "Jon");
  // The merged result must reach the open document too, not only the server.
  EXPECT_EQ(f.givenName("@P2@"), "Maria");
  EXPECT_FALSE(f.provider->syncNotice());
  const std::string stored = *f.server->document(f.tree);
  EXPECT_NE(stored.find("\"Jon\""), std::string::npos);
  EXPECT_NE(stored.find("\"Maria\""), std::string::npos);
}

// Only one automatic retry is made. When that is refused as well, the push stops with a notice, so
// two quick editors cannot keep it looping.
TEST(GedcomProviderSync, StaleAgainAfterACleanMergeLeavesTheEditsWithANotice) {
  SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  const QByteArray stale = R"({"status":412,"message":"The tree changed.","data":{"code":"stale"}})";
  // Two refusals cover the first push and the retry after the merge. The stored document never
  // changes, which is why the merge in between finds no conflict.
  f.server->script(Script{.method = "POST", .path = f.patchPath(f.tree), .times = 2, .status = 412, .body = stale});
  f.rename("@P1@", "Jon");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return f.provider->syncNotice().has_value(); }));
  EXPECT_EQ(*f.provider->syncNotice(),
            "Someone else saved this tree again while your changes were being merged. Your changes are still here "
            "and will be saved with your next edit.");
  EXPECT_TRUE(f.provider->unsaved());
  EXPECT_EQ(f.givenName("@P1@"), "Jon");
}

// Both sides rename John and William, each to something different, so neither version can be
// chosen automatically.
TEST(GedcomProviderSync, ConflictsWaitForTheUserAndPollsAdoptNothing) {
  SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  std::string theirs = f.serverCopyWith("part \"John\"", "part \"Johann\"");
  // 14 is the length of the replaced text, part "William" with its space and quotes.
  theirs.replace(theirs.find("part \"William\""), 14, "part \"Wilhelm\"");
  f.server->setDocument(f.tree, theirs);
  f.rename("@P1@", "Jon");
  f.rename("@P3@", "Bill");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return f.provider->pendingMerge().has_value(); }));
  EXPECT_EQ(f.provider->pendingMerge()->items().size(), 2u);
  EXPECT_EQ(*f.provider->syncNotice(),
            "You and someone else changed the same 2 details of this tree. Your changes are still here, not yet "
            "saved — choose which version to keep.");
  // The revision of their copy is kept with the pending merge, so it is known which server state
  // the choice is about.
  EXPECT_EQ(f.provider->theirRevision(), f.server->record("trees", f.tree)->at("_revision").get<std::string>());
  EXPECT_TRUE(f.provider->unsaved());

  f.server->clearLog();
  // Long enough for a poll to fall due. Adopting a copy now would throw away the unsaved names, so
  // the poll must not even ask.
  f.timers.advance(30s);
  QTest::qWait(100);
  EXPECT_TRUE(f.server->log().empty()) << "a poll with unsaved edits asks nothing";
  EXPECT_EQ(f.givenName("@P1@"), "Jon");
}

// Follows one open tree through five polls or pushes in a row; each part starts from the names the
// part before it left behind.
TEST(GedcomProviderSync, ThePollAdoptsANewerCopyOnlyWithoutUnsavedEdits) {
  SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  f.server->clearLog();
  f.timers.advance(30s);
  ASSERT_TRUE(waitUntil([&] { return !f.server->log().empty(); }));
  QTest::qWait(50);
  // A poll first reads the tree's record and compares revisions. Only a different revision leads
  // to the larger request for the document.
  EXPECT_TRUE(f.server->requestsTo(f.documentPath(f.tree)).empty()) << "the same revision fetches no document";

  f.server->setDocument(f.tree, f.serverCopyWith("part \"Mary\"", "part \"Maria\""));
  f.timers.advance(30s);
  ASSERT_TRUE(waitUntil([&] { return f.givenName("@P2@") == "Maria"; }));
  EXPECT_EQ(f.provider->revision(), f.server->record("trees", f.tree)->at("_revision").get<std::string>());

  // A copy that arrives after an edit is dropped.
  f.server->setDocument(f.tree, f.serverCopyWith("part \"Maria\"", "part \"Marie\""));
  // Holds the document back for 300 ms, so the rename below falls between the poll's first request
  // and the arrival of the copy.
  f.server->script(Script{.method = "GET", .path = f.documentPath(f.tree), .delay = 300ms});
  f.server->clearLog();
  f.timers.advance(30s);
  ASSERT_TRUE(waitUntil([&] { return !f.server->log().empty(); }));
  f.rename("@P1@", "Jon");
  // Twice the delay, so the copy has surely arrived by the time the names are checked. Mary's new
  // name Marie must not appear yet.
  QTest::qWait(600);
  EXPECT_EQ(f.givenName("@P2@"), "Maria");
  EXPECT_EQ(f.givenName("@P1@"), "Jon");

  // The edit's push merges with the newer copy.
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); }));
  // The dropped copy is not lost: the push is stale against it, fetches it again and merges Marie
  // with Jon.
  EXPECT_EQ(f.givenName("@P2@"), "Marie");

  // A malformed copy is ignored.
  f.server->script(Script{.method = "GET",
                          .path = "/api/db/" + f.server->slug() + "/collections/trees/records/" + f.tree,
                          .status = 200,
                          .body = R"({"id":"x","_revision":"r-new"})"});
  f.server->script(Script{.method = "GET", .path = f.documentPath(f.tree), .status = 200, .body = "genealogy {"});
  f.server->clearLog();
  f.timers.advance(30s);
  // Two requests are the record and then the document, so the broken copy has been asked for. The
  // wait after it lets the answer be handled.
  ASSERT_TRUE(waitUntil([&] { return f.server->log().size() >= 2; }));
  QTest::qWait(200);
  EXPECT_EQ(f.givenName("@P1@"), "Jon");
  EXPECT_EQ(f.givenName("@P2@"), "Marie");
  // A failed poll stays silent, since the user asked for nothing and a later poll can try again.
  EXPECT_FALSE(f.provider->error());
  EXPECT_FALSE(f.provider->syncNotice());
}

TEST(GedcomProviderSync, RefusedWritesBecomeNotices) {
  SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  f.server->script(Script{.method = "POST",
                          .path = f.patchPath(f.tree),
                          .status = 500,
                          .body = R"({"status":500,"message":"Disk full.","data":{}})"});
  f.rename("@P1@", "Jon");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return f.provider->syncNotice().has_value(); }));
  EXPECT_EQ(*f.provider->syncNotice(), "Could not save to the server: Disk full.");
  EXPECT_TRUE(f.provider->unsaved());
  // Cleared so that the next wait ends on a new notice and not on this one.
  f.provider->clearSyncNotice();

  // A server copy that does not read is not adopted.
  const QByteArray stale = R"({"status":412,"message":"The tree changed.","data":{"code":"stale"}})";
  // The refusal as stale starts a merge, which then has to read a server copy that is cut off. The
  // merge ends there with the local edit intact.
  f.server->script(Script{.method = "POST", .path = f.patchPath(f.tree), .status = 412, .body = stale});
  f.server->script(Script{.method = "GET", .path = f.documentPath(f.tree), .status = 200, .body = "genealogy {"});
  f.rename("@P1@", "Jonny");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return f.provider->syncNotice().has_value(); }));
  EXPECT_TRUE(f.provider->syncNotice()->starts_with("Could not save to the server: ")) << *f.provider->syncNotice();
  EXPECT_EQ(f.givenName("@P1@"), "Jonny");
}

TEST(GedcomProviderSync, AWriteTheGateRefusesIsNotSent) {
  SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  // An empty formality is what the gate rejects. Setting it schedules no push, so the rename below
  // is needed to start one.
  f.provider->setUnionFormality("@F1@", "");
  f.rename("@P1@", "Jon");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return f.provider->syncNotice().has_value(); }));
  EXPECT_TRUE(f.provider->syncNotice()->starts_with("Could not save to the server: the gate refuses this document"))
      << *f.provider->syncNotice();
  // The check runs before sending, so the refusal costs no request and the server's copy stays as
  // it was.
  EXPECT_EQ(f.writes(f.tree), 0u);
  EXPECT_TRUE(f.provider->unsaved());
}

// A late answer must be matched to the tree it was asked for. Both trees start from the same
// document, so Maria appearing in the second one would prove that the answer went astray.
TEST(GedcomProviderSync, APollAnsweredAfterTheTreeWasLeftReachesNothing) {
  SyncFixture f;
  const std::string other = f.addTree("Other", pvox_genealogy_fixtures::kSmithFamilyDocument);
  ASSERT_TRUE(f.open(f.tree));
  f.server->setDocument(f.tree, f.serverCopyWith("part \"Mary\"", "part \"Maria\""));
  f.server->script(Script{.method = "GET", .path = f.documentPath(f.tree), .delay = 300ms});
  f.server->clearLog();
  f.timers.advance(30s);
  // Leaves the first tree only once its document request is under way; leaving earlier would not
  // test a late answer.
  ASSERT_TRUE(waitUntil([&] { return !f.server->requestsTo(f.documentPath(f.tree)).empty(); }));
  ASSERT_TRUE(f.open(other, "Other"));
  const auto revision = f.provider->revision();
  const int notified = f.notifications;
  // Outlasts the 300 ms delay, so the late copy arrives while the other tree is open.
  QTest::qWait(500);
  EXPECT_EQ(f.givenName("@P2@"), "Mary");
  EXPECT_EQ(f.provider->remoteTreeId(), other);
  EXPECT_EQ(f.provider->revision(), revision);
  EXPECT_EQ(f.notifications, notified);
}

TEST(GedcomProviderSync, LeavingSendsTheOwedPushAndNothingReachesTheNextTree) {
  SyncFixture f;
  const std::string other = f.addTree("Other", pvox_genealogy_fixtures::kSmithFamilyDocument);
  ASSERT_TRUE(f.open(f.tree));
  f.rename("@P1@", "Jon");
  f.timers.advance(1000ms);  // the push is still scheduled
  // Only 1,000 of the 1,500 ms have passed, so the timer has not fired. Opening another tree sends
  // the owed push at once instead of dropping it.
  ASSERT_TRUE(f.open(other, "Other"));
  ASSERT_TRUE(waitUntil([&] { return f.writes(f.tree) == 1; }));
  ASSERT_TRUE(waitUntil([&] { return f.server->document(f.tree)->find("\"Jon\"") != std::string::npos; }));
  EXPECT_EQ(f.givenName("@P1@"), "John") << "the next tree is untouched";
  EXPECT_EQ(f.provider->editGeneration(), 0);
  // Well past the rest of the old debounce. A timer that survived the change would now push the
  // first tree's edit to the second tree.
  f.timers.advance(5s);
  EXPECT_EQ(f.writes(other), 0u);

  // A push that waits for its answer when the tree is left keeps its answer.
  f.server->script(Script{.method = "POST", .path = f.patchPath(other), .delay = 300ms});
  f.rename("@P2@", "Maria");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return f.provider->pushRunning(); }));
  // Leaves while the request is waiting for its answer. The push still completes on the server,
  // but its answer must not give the new local tree a revision.
  f.provider->createNew();
  const auto revisionAfterLeaving = f.provider->revision();
  ASSERT_TRUE(waitUntil([&] { return f.writes(other) == 1; }));
  // Counts from the arrival of the write and outlasts the 300 ms delay, so the answer has come in
  // before the checks.
  QTest::qWait(400);
  EXPECT_FALSE(revisionAfterLeaving);
  EXPECT_FALSE(f.provider->revision());
  EXPECT_FALSE(f.provider->unsaved());
  EXPECT_TRUE(f.provider->document()->individuals().empty());
}

TEST(GedcomProviderSync, QuittingWaitsForTheOwedPush) {
  SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  f.server->script(Script{.method = "POST", .path = f.patchPath(f.tree), .delay = 200ms});
  f.rename("@P1@", "Jon");
  // No timer is advanced: quitting sends the scheduled push itself and returns only after the
  // delayed answer. It also ends the server mode, as the last check shows.
  QCoro::waitFor(f.provider->finishBeforeQuit());
  EXPECT_EQ(f.writes(f.tree), 1u);
  EXPECT_NE(f.server->document(f.tree)->find("\"Jon\""), std::string::npos);
  EXPECT_FALSE(f.provider->remoteTreeId());
}

TEST(GedcomProviderSync, QuittingGivesUpWhenTheOwedPushTimesOut) {
  sync_test::SyncFixture f;
  // The server will never answer, so the client needs a time limit, or the wait for quitting would
  // not end.
  f.useClientThatGivesUp();
  ASSERT_TRUE(f.open(f.tree));
  f.server->script(Script{.method = "POST", .path = f.patchPath(f.tree), .silent = true});
  f.rename("@P1@", "Jon");
  QCoro::waitFor(f.provider->finishBeforeQuit());
  // The request counts as a write although it was never carried out, which the next check of the
  // stored document confirms.
  EXPECT_EQ(f.writes(f.tree), 1u);
  EXPECT_EQ(f.server->document(f.tree)->find("\"Jon\""), std::string::npos);
  // What did not reach the server is kept, and the user is told where.
  const std::vector<std::string> kept = f.keptDocuments();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], f.keptFolder.path().toStdString() + "/Smiths.pvox");
  ASSERT_TRUE(f.provider->syncNotice());
  EXPECT_TRUE(f.provider->syncNotice()->starts_with("Your changes to Smiths could not be saved to the server, so they "
                                                    "were kept in " + kept[0] + ". "))
      << *f.provider->syncNotice();
  // Reads the kept file back, because a file that exists but does not load, or lacks the edit,
  // would be no use to the user.
  EXPECT_EQ(PvoxGenealogyReader::load(data_files::readLocalFile(kept[0]), "Smiths.pvox").gedcom().individuals().at("@P1@").givenName(),
            "Jon");
}

// The other person renames Mary to Maria and the first edit is Jon. The edit made during the merge
// either touches a third person, and fits on top, or touches Mary as well, and becomes a conflict.
TEST(GedcomProviderSync, EditsDuringACleanMergeAreCarriedOntoIt) {
  struct Case {
    const char* person;
    const char* given;
    bool conflicts;  // with the other person's change
  };
  for (const Case c : {Case{"@P3@", "Bill", false}, Case{"@P2@", "Marie", true}}) {
    SCOPED_TRACE(c.given);
    SyncFixture f;
    ASSERT_TRUE(f.open(f.tree));
    f.server->setDocument(f.tree, f.serverCopyWith("part \"Mary\"", "part \"Maria\""));
    // Delays the server copy, which opens the gap between the refused push and the merge in which
    // the extra edit is made.
    f.server->script(Script{.method = "GET", .path = f.documentPath(f.tree), .delay = 300ms});
    f.rename("@P1@", "Jon");
    f.timers.advance(1500ms);
    // The push is stale; while the server copy comes, one more edit.
    ASSERT_TRUE(waitUntil([&] { return !f.server->requestsTo(f.documentPath(f.tree)).empty(); }));
    f.rename(c.person, c.given);
    // The first write is the stale push, the second the retry with the merged text. The extra edit
    // was made too late for the first and is checked here only in the open document.
    ASSERT_TRUE(waitUntil([&] { return f.writes(f.tree) == 2 && !f.provider->pushRunning(); }));
    EXPECT_EQ(f.givenName("@P1@"), "Jon");
    EXPECT_EQ(f.givenName(c.person), c.given);
    if (c.conflicts) {
      ASSERT_TRUE(f.provider->pendingMerge());
      EXPECT_EQ(f.provider->pendingMerge()->items().size(), 1u);
      EXPECT_EQ(*f.provider->syncNotice(),
                "You and someone else changed the same detail of this tree. Your changes are still here, not yet "
                "saved — choose which version to keep.");
    } else {
      EXPECT_EQ(f.givenName("@P2@"), "Maria") << "the tree shows the other person's change";
    }
    // The edit's own push overwrites nothing of the other person's.
    f.timers.advance(1500ms);
    ASSERT_TRUE(waitUntil([&] { return f.writes(f.tree) >= 3 && !f.provider->pushRunning(); }));
    // The third push saves Bill, but it cannot settle Marie against Maria, so that edit stays
    // unsaved until the user chooses.
    EXPECT_EQ(f.provider->unsaved(), c.conflicts);
    const std::string stored = *f.server->document(f.tree);
    EXPECT_NE(stored.find("\"Jon\""), std::string::npos);
    EXPECT_NE(stored.find("\"Maria\""), std::string::npos);
    // Bill is stored only in the case that uses him, and Marie in neither: a conflicting name
    // never replaces Maria on the server.
    EXPECT_EQ(stored.find("\"Bill\"") != std::string::npos, !c.conflicts);
    EXPECT_EQ(stored.find("\"Marie\""), std::string::npos);
  }
}

// A failed push must not count as delivered. The edit stays owed, and leaving the tree sends it a
// second time.
TEST(GedcomProviderSync, LeavingAfterAFailedPushStillSendsTheEdits) {
  const QByteArray refusal = R"({"status":500,"message":"Disk full.","data":{}})";
  // A server error, an unavailable server, and no answer within the time limit.
  for (const Script& failing : {Script{.method = "POST", .status = 500, .body = refusal},
                                Script{.method = "POST", .status = 503, .body = refusal},
                                Script{.method = "POST", .silent = true}}) {
    // A silent script has no status, so its trace shows 0.
    SCOPED_TRACE(failing.status.value_or(0));
    SyncFixture f;
    if (failing.silent) f.useClientThatGivesUp();
    const std::string other = f.addTree("Other", pvox_genealogy_fixtures::kSmithFamilyDocument);
    ASSERT_TRUE(f.open(f.tree));
    // The path contains the id of a tree that exists only once this round's fixture is built, so
    // it is filled in on a copy.
    Script first = failing;
    first.path = f.patchPath(f.tree);
    f.server->script(first);
    f.rename("@P1@", "Jon");
    f.timers.advance(1500ms);
    ASSERT_TRUE(waitUntil([&] { return f.provider->syncNotice().has_value(); }));
    ASSERT_TRUE(f.provider->unsaved());
    f.provider->clearSyncNotice();
    ASSERT_TRUE(f.open(other, "Other"));
    // The failure was scripted for one request, so this second write is answered normally and
    // stored.
    ASSERT_TRUE(waitUntil([&] { return f.writes(f.tree) == 2; }));
    ASSERT_TRUE(waitUntil([&] { return f.server->document(f.tree)->find("\"Jon\"") != std::string::npos; }));
    QTest::qWait(50);
    // With the edits delivered there is nothing to report and nothing to keep in a file.
    EXPECT_FALSE(f.provider->syncNotice());
    EXPECT_TRUE(f.keptDocuments().empty());
  }
}

// Four cases: a mergeable and a conflicting change, each with leaving for another tree and with
// quitting. Mergeable edits reach the server; conflicting ones go to a file, because nobody is
// left to choose a version.
TEST(GedcomProviderSync, LeavingMergesTheOwedPushAndKeepsWhatCannotBeSent) {
  struct Case {
    const char* before;  // the name the other person changes
    const char* after;
    bool conflicts;      // with the edit of John
    bool quit;           // quitting, else opening another tree
  };
  for (const Case c : {Case{"Mary", "Maria", false, false}, Case{"Mary", "Maria", false, true},
                       Case{"John", "Johann", true, false}, Case{"John", "Johann", true, true}}) {
    SCOPED_TRACE(std::string(c.after) + (c.quit ? " quit" : " leave"));
    const bool conflicts = c.conflicts;
    SyncFixture f;
    const std::string other = f.addTree("Other", pvox_genealogy_fixtures::kSmithFamilyDocument);
    ASSERT_TRUE(f.open(f.tree));
    f.server->setDocument(f.tree, f.serverCopyWith("part \"" + std::string(c.before) + "\"",
                                                   "part \"" + std::string(c.after) + "\""));
    f.rename("@P1@", "Jon");
    // Without a conflict no timer is advanced, so the push is still only scheduled when the tree
    // is left, and leaving has to do the merge itself.
    if (conflicts) {
      // The conflict is found by a push and waits for the user.
      f.timers.advance(1500ms);
      ASSERT_TRUE(waitUntil([&] { return f.provider->pendingMerge().has_value(); }));
      // Removes the conflict notice, so that a notice seen later comes from leaving the tree.
      f.provider->clearSyncNotice();
    }
    if (c.quit) {
      QCoro::waitFor(f.provider->finishBeforeQuit());
    } else {
      ASSERT_TRUE(f.open(other, "Other"));
      // Opening another tree does not wait for the owed push, unlike quitting, so the outcome has
      // to be awaited: a notice for a conflict, or else the stored name.
      ASSERT_TRUE(waitUntil([&] { return conflicts ? f.provider->syncNotice().has_value()
                                                   : f.server->document(f.tree)->find("\"Jon\"") != std::string::npos; }));
    }
    const std::string stored = *f.server->document(f.tree);
    EXPECT_NE(stored.find(std::string("\"").append(c.after).append("\"")), std::string::npos) << "the other person's change stays";
    if (!conflicts) {
      EXPECT_NE(stored.find("\"Jon\""), std::string::npos) << "the owed push is merged";
      EXPECT_FALSE(f.provider->syncNotice());
      EXPECT_TRUE(f.keptDocuments().empty());
      continue;
    }
    const std::vector<std::string> kept = f.keptDocuments();
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(f.provider->syncNotice());
    EXPECT_EQ(*f.provider->syncNotice(), "Your changes to Smiths could not be saved to the server, so they were kept in " +
                                             kept[0] + ". You and someone else changed the same detail of this tree.");
    const PvoxTree keptTree = PvoxGenealogyReader::load(data_files::readLocalFile(kept[0]), "Smiths.pvox");
    // The kept file holds the user's version, Jon, while the server keeps Johann.
    EXPECT_EQ(keptTree.gedcom().individuals().at("@P1@").givenName(), "Jon");
  }
}

// A success answer without a revision leaves it unknown what the server now holds. The edit is
// therefore treated as unsaved, and the next push has to find out the current revision.
TEST(GedcomProviderSync, AWriteAnsweredWithoutARevisionIsNotSaved) {
  SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  const auto revision = f.provider->revision();
  f.server->script(Script{.method = "POST", .path = f.patchPath(f.tree), .status = 200, .body = "{}"});
  f.rename("@P1@", "Jon");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return f.provider->syncNotice().has_value(); }));
  EXPECT_EQ(*f.provider->syncNotice(),
            "Could not save to the server: Malformed answer: The server's answer to a save names no revision.");
  EXPECT_TRUE(f.provider->unsaved());
  // The old revision stays in place; it is not replaced by an empty one.
  EXPECT_EQ(f.provider->revision(), revision);
  f.provider->clearSyncNotice();

  // Someone else saves; the next write asks for the revision first and merges.
  f.server->setDocument(f.tree, f.serverCopyWith("part \"Mary\"", "part \"Maria\""));
  // Cleared so that the first entry of the log is the first request of the next push.
  f.server->clearLog();
  f.rename("@P3@", "Bill");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); })) << f.provider->syncNotice().value_or("");
  ASSERT_FALSE(f.server->log().empty());
  // A poll asks nothing while edits are unsaved, so this request for the record belongs to the
  // push.
  EXPECT_EQ(f.server->log().front().method, "GET");
  EXPECT_EQ(f.server->log().front().path, "/api/db/" + f.server->slug() + "/collections/trees/records/" + f.tree);
  // A patch without If-Match would be applied to whatever the server holds, and could overwrite
  // Maria unnoticed.
  for (const auto& patch : f.server->requestsTo(f.patchPath(f.tree))) EXPECT_TRUE(patch.header("If-Match"));
  const std::string stored = *f.server->document(f.tree);
  // Jon from the unconfirmed push, Bill from the new edit and Maria from the other person must all
  // survive the merge.
  for (const char* name : {"\"Jon\"", "\"Bill\"", "\"Maria\""}) {
    EXPECT_NE(stored.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(f.givenName("@P2@"), "Maria");
}

}  // namespace
