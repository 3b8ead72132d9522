// Copy merges of the open tree with scripted dialogs, and pending merges of a
// server tree against the fake storage server.
#include <QCoro/QCoroTask>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <functional>

#include "app/open_tree/gedcom_provider.h"
#include "app/sync_test_support.h"
#include "app/app_test_support.h"
#include "documents/pvox_genealogy_fixtures.h"
#include "gate/pvox_gate.h"
#include "pelvox/format.h"
#include "pelvox/merge.h"
#include "pelvox/parser.h"

namespace {

using app_test::ProviderFixture;
using app_test::writeAll;
using namespace std::string_literals;

// The common ancestor in these merges and also the text openSmiths opens, so there the open tree
// equals the base and a change comes from the picked copy alone. It must stay above kTheirs:
// namespace-scope variables of one file are initialized in order, and kTheirs is computed from it.
const std::string kBase = pvox_genealogy_fixtures::kSmithFamilyDocument;

// Changes the first occurrence only. When the searched text is missing, the failure is recorded
// and the text comes back unchanged; calling replace with npos would throw std::out_of_range
// instead.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Their copy: John's note changed.
const std::string kTheirs = replaced(kBase, "note \"Weaver of Ashby\"", "note \"Weaver and clerk of Ashby\"");

// A failed ASSERT returns from this helper alone, and the calling test runs on. The macro also
// needs the void return type.
void openSmiths(ProviderFixture& f) {
  writeAll(f.dir / "smith.pvox", kBase);
  ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("smith.pvox"))));
}

// Queues the answer for one file dialog. prepareCopyMerge asks first for their copy and then for
// the common copy, so tests must queue the two picks in that order. It is a template because the
// local and the server fixture are separate types that both offer dialogs.
template <typename Fixture>
void pick(Fixture& f, const std::string& name, const std::string& text) {
  f.dialogs.picks.push_back(PickedFile{name, "/x/" + name, text});
}

TEST(GedcomProviderCopyMerge, OnlyAGenealogyDocumentCanTakePart) {
  ProviderFixture f;
  const std::string refusal =
      "Only a genealogy document (.pvox) can combine changes from another copy. Save this tree as one first.";
  // The refusal is checked in three states: nothing open, a new tree without a file, and a tree
  // opened from a .ged file.
  EXPECT_EQ(app_test::stateErrorOf(f.provider->prepareCopyMerge()), refusal);
  f.provider->createNew();
  EXPECT_EQ(app_test::stateErrorOf(f.provider->prepareCopyMerge()), refusal);
  writeAll(f.dir / "tree.ged", "0 @I1@ INDI\n1 NAME Ann /Lee/\n0 TRLR\n");
  ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("tree.ged"))));
  EXPECT_EQ(app_test::stateErrorOf(f.provider->prepareCopyMerge()), refusal);
  // No dialog was shown in any of the three states, so the kind of document is checked before the
  // user is asked for a file.
  EXPECT_EQ(f.dialogs.pickAsks, 0);
}

TEST(GedcomProviderCopyMerge, EitherCancelGivesNothing) {
  ProviderFixture f;
  openSmiths(f);
  // No pick is queued, so the first dialog is answered as cancelled and the second is never asked
  // for.
  EXPECT_FALSE(QCoro::waitFor(f.provider->prepareCopyMerge()));
  // Now the first dialog has an answer and the second finds the queue empty, which cancels at the
  // common copy.
  pick(f, "theirs.pvox", kTheirs);
  EXPECT_FALSE(QCoro::waitFor(f.provider->prepareCopyMerge()));
  // One ask from the first attempt plus two from the second. A count of 4 would mean that the
  // first attempt went on after its cancel.
  EXPECT_EQ(f.dialogs.pickAsks, 3);
  EXPECT_FALSE(f.provider->error());
  EXPECT_FALSE(f.provider->unsaved());
}

// Their copy and the common copy picked, merged and adopted: the combined
// tree is open, unsaved, with one notification.
template <typename Fixture>
void mergeTheirCopy(Fixture& f) {
  f.dialogs.picks.push_back(PickedFile{"theirs.pvox", "/x/theirs.pvox", kTheirs});
  f.dialogs.picks.push_back(PickedFile{"base.pvox", "/x/base.pvox", kBase});
  const std::optional<CopyMerge> copy = QCoro::waitFor(f.provider->prepareCopyMerge());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->theirName, "theirs.pvox");
  // John's note differs from the base in their copy alone, so there is no conflict to answer and
  // merged() already holds a body.
  EXPECT_TRUE(copy->merge.items().empty());
  ASSERT_TRUE(copy->merge.merged());
  EXPECT_TRUE(GedcomProvider::mergeObjections(copy->merge, copy->merge.merged()).empty());

  // Taken after the preparation, so that the difference below counts the adoption alone and not
  // the opening of the tree.
  const int before = f.notifications;
  // comparedTree is the tree the combination was made from. Adoption checks it against the open
  // tree and gives false when that has changed since, so it has to be passed on unchanged from the
  // preparation.
  EXPECT_TRUE(QCoro::waitFor(f.provider->adoptMergedCopy(copy->merge.merged(), copy->comparedTree)));
  EXPECT_EQ(f.provider->document()->individuals().at("@P1@").notes(), "Weaver and clerk of Ashby");
  EXPECT_TRUE(f.provider->unsaved());
  EXPECT_EQ(f.notifications - before, 1);
  EXPECT_EQ(f.provider->pvoxTree()->identifier(), "doc/smith-family");
}

TEST(GedcomProviderCopyMerge, ACleanMergeIsAdoptedUnsaved) {
  ProviderFixture f;
  openSmiths(f);
  mergeTheirCopy(f);
  EXPECT_FALSE(f.provider->client()) << "a local document has nothing to push";
}

TEST(GedcomProviderCopyMerge, AServerTreePushesTheCombinationAgainstTheSameBase) {
  sync_test::SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  // Base and revision are remembered before the merge because adoption must leave both alone: the
  // server has not seen the combination yet, and the later push is made against this same state.
  const pelvox::ValuePtr base = f.provider->syncBase();
  const auto revision = f.provider->revision();
  mergeTheirCopy(f);
  EXPECT_EQ(f.provider->syncBase(), base) << "the server's last known body is not changed";
  EXPECT_EQ(f.provider->revision(), revision);
  // Adoption itself writes nothing. The push waits for its timer, which moves only when the test
  // advances it.
  EXPECT_EQ(f.writes(f.tree), 0u);
  // Reaches the delay after which a change is pushed. The request and its answer still need the
  // event loop, hence the waiting on the next line.
  f.timers.advance(std::chrono::milliseconds(1500));
  ASSERT_TRUE(sync_test::waitUntil([&] { return !f.provider->unsaved(); }));
  EXPECT_EQ(f.server->requestsTo(f.patchPath(f.tree)).size(), 1u);
  EXPECT_NE(f.server->document(f.tree)->find("Weaver and clerk of Ashby"), std::string::npos);
}

TEST(GedcomProviderCopyMerge, AnEditWhileTheCombinationLoadsWins) {
  ProviderFixture f;
  openSmiths(f);
  pick(f, "theirs.pvox", kTheirs);
  pick(f, "base.pvox", kBase);
  const std::optional<CopyMerge> copy = QCoro::waitFor(f.provider->prepareCopyMerge());
  ASSERT_TRUE(copy);
  // The load runs on a worker; the edit lands before its result is taken.
  // The pool's one worker is held until then: a load that finished before
  // the awaiting started would otherwise be adopted before the edit.
  QThreadPool& pool = *QThreadPool::globalInstance();
  // The global pool is shared by the whole process, so its size is remembered here and put back
  // once the adoption is finished.
  const int threads = pool.maxThreadCount();
  pool.setMaxThreadCount(1);
  // Starts with no permits, so the worker's acquire blocks until release is called. The lambda
  // holds the semaphore by reference, which is why the worker is waited for before the test goes
  // on.
  QSemaphore hold;
  QFuture<void> holder = QtConcurrent::run([&hold] { hold.acquire(); });
  // A QCoro task starts running at the call, not at the await. The adoption therefore gets as far
  // as its load, which queues behind the held worker.
  QCoro::Task<bool> adopting = f.provider->adoptMergedCopy(copy->merge.merged(), copy->comparedTree);
  // Changes the open tree between the start of the adoption and its end, so the tree no longer
  // matches comparedTree when the load result is taken.
  f.provider->updateIndividual("@P2@", {.givenName = "Maria", .surname = "Smith"});
  hold.release();
  holder.waitForFinished();
  // Read after the edit, so the edit's own notification is not counted and the refused adoption
  // has to add none.
  const int before = f.notifications;
  EXPECT_FALSE(QCoro::waitFor(std::move(adopting)));
  pool.setMaxThreadCount(threads);
  EXPECT_EQ(f.provider->document()->individuals().at("@P2@").givenName(), "Maria");
  // Their note is absent: the refused combination was not applied in part.
  EXPECT_EQ(f.provider->document()->individuals().at("@P1@").notes(), "Weaver of Ashby");
  EXPECT_EQ(f.notifications, before);
}

// The tree replaced while the conflicts page waits, by an edit or by a newer
// server copy the poll adopted: the combination made from the older tree is
// refused, and the change stays.
TEST(GedcomProviderCopyMerge, ACombinationOfAnOlderTreeIsRefused) {
  using namespace std::chrono_literals;
  // Each change runs between preparing and adopting. Both must leave @P2@ named Maria, because the
  // checks after it are shared by the cases.
  struct Case {
    const char* name;
    std::function<void(sync_test::SyncFixture&)> change;
  } cases[] = {
      {"poll adopts a newer server copy",
       [](sync_test::SyncFixture& f) {
         f.server->setDocument(f.tree, f.serverCopyWith("part \"Mary\"", "part \"Maria\""));
         // Moves the timers far enough for the poll to run and find the newer server copy.
         f.timers.advance(30s);
         ASSERT_TRUE(sync_test::waitUntil([&] { return f.givenName("@P2@") == "Maria"; }));
         // Adopting a server copy leaves the tree saved, while the user's own rename leaves it
         // unsaved. That is why the shared part below compares with a remembered flag and not with
         // a fixed value.
         ASSERT_FALSE(f.provider->unsaved());
       }},
      {"own edit", [](sync_test::SyncFixture& f) { f.rename("@P2@", "Maria"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so neither the changed server copy nor the queued picks carry
    // over to the next one.
    sync_test::SyncFixture f;
    ASSERT_TRUE(f.open(f.tree));
    pick(f, "theirs.pvox", kTheirs);
    pick(f, "base.pvox", kBase);
    const std::optional<CopyMerge> copy = QCoro::waitFor(f.provider->prepareCopyMerge());
    ASSERT_TRUE(copy);
    c.change(f);
    const bool unsaved = f.provider->unsaved();
    const int before = f.notifications;
    EXPECT_FALSE(QCoro::waitFor(f.provider->adoptMergedCopy(copy->merge.merged(), copy->comparedTree)));
    EXPECT_EQ(f.givenName("@P2@"), "Maria");
    EXPECT_EQ(f.provider->document()->individuals().at("@P1@").notes(), "Weaver of Ashby");
    EXPECT_EQ(f.provider->unsaved(), unsaved);
    EXPECT_EQ(f.notifications, before);
    // Combined again, from the tree as it is now, it keeps both changes.
    pick(f, "theirs.pvox", kTheirs);
    pick(f, "base.pvox", kBase);
    const std::optional<CopyMerge> again = QCoro::waitFor(f.provider->prepareCopyMerge());
    ASSERT_TRUE(again);
    // The second preparation compared the tree that already has Maria, so comparedTree matches.
    // The name comes from the open tree and the note from their copy, two different details, so
    // both survive.
    EXPECT_TRUE(QCoro::waitFor(f.provider->adoptMergedCopy(again->merge.merged(), again->comparedTree)));
    EXPECT_EQ(f.givenName("@P2@"), "Maria");
    EXPECT_EQ(f.provider->document()->individuals().at("@P1@").notes(), "Weaver and clerk of Ashby");
  }
}

TEST(GedcomProviderCopyMerge, ObjectionsAreOnlyTheCombinationsOwn) {
  // Mine gives a record a kind the vocabulary does not know; the combination
  // also gives an event such a type.
  const std::string mineText =
      replaced(kBase, "kind :parish-register\n      made { calendar :gregorian, form :about",
               "kind :scrapbook\n      made { calendar :gregorian, form :about");
  // Built on mineText, so the combination carries two unknown words: scrapbook, which was already
  // in mine, and hatching, which is new.
  const std::string combinedText = replaced(mineText, "type :birth", "type :hatching");
  // Mine is the middle argument. The base and their copy are the same text here, so the merge
  // holds no change from the other side.
  const DocumentMerge merge =
      DocumentMerge::of(pelvox::parse(kBase).body, pelvox::parse(mineText).body, pelvox::parse(kBase).body);
  const pelvox::ValuePtr combined = pelvox::parse(combinedText).body;
  const std::vector<std::string> all = PvoxGate::check(combined).violations();
  const std::vector<std::string> mine = PvoxGate::check(merge.mine()).violations();
  // Without a violation in mine the test would prove nothing about leaving those out, and without
  // an additional one in the combination there would be nothing left to object to.
  ASSERT_FALSE(mine.empty());
  ASSERT_GT(all.size(), mine.size());
  const std::vector<std::string> objections = GedcomProvider::mergeObjections(merge, combined);
  ASSERT_FALSE(objections.empty());
  for (const std::string& objection : objections) {
    EXPECT_NE(objection.find("hatching"), std::string::npos) << objection;
    EXPECT_EQ(std::find(mine.begin(), mine.end(), objection), mine.end());
  }
  // Together with the loop this shows that the objections are all violations less those of mine:
  // none is lost and none is counted twice.
  EXPECT_EQ(objections.size() + mine.size(), all.size());
}

TEST(GedcomProviderCopyMerge, AnUnloadableCombinationChangesNothing) {
  ProviderFixture f;
  openSmiths(f);
  // A copy of the open tree. It is also passed as the compared tree below, so the adoption is not
  // refused for being out of date and has to fail in the load.
  const GedcomDocument before = *f.provider->document();
  // A body whose subject is no genealogy: it formats, but does not load.
  const pelvox::ValuePtr notGenealogy = pelvox::parse("%pelvox 1 genealogy\nthing { a 1 }\n").body;
  // (QCoro::waitFor does not return from a task that throws, so the failure
  // is caught inside a coroutine.)
  const auto attempt = [&]() -> QCoro::Task<bool> {
    try {
      co_await f.provider->adoptMergedCopy(notGenealogy, before);
    } catch (const std::exception&) {
      // True stands for a thrown failure. An ordinary return, whether the adoption gave true or
      // false, ends in the false below.
      co_return true;
    }
    co_return false;
  };
  EXPECT_TRUE(QCoro::waitFor(attempt()));
  // Compares addresses, not contents: the document still holds the very same individuals, so
  // nothing was rebuilt.
  EXPECT_EQ(&f.provider->document()->individuals(), &before.individuals());
  EXPECT_FALSE(f.provider->unsaved());
}


namespace pending {

using namespace std::chrono_literals;
using fake_server::Script;
using sync_test::SyncFixture;
using sync_test::waitUntil;

// A server tree whose push met one conflict: the server renamed John to
// Johann (and Mary to Maria, which merges), the user renamed him Jon.
struct PendingFixture : SyncFixture {
  PendingFixture() {
    EXPECT_TRUE(open(tree));
    std::string theirs = serverCopyWith("part \"John\"", "part \"Johann\"");
    // 11 is the length of the searched text with its quotes: part, a space, and Mary between two
    // quotes give 4 + 1 + 6.
    theirs.replace(theirs.find("part \"Mary\""), 11, "part \"Maria\"");
    // The server copy has to change before the push runs. The push then starts from an outdated
    // revision and is turned into a merge instead of being stored.
    server->setDocument(tree, theirs);
    rename("@P1@", "Jon");
    timers.advance(1500ms);
    EXPECT_TRUE(waitUntil([&] { return provider->pendingMerge().has_value(); }));
    // Drops the notice of this first conflict, so a notice seen later in a test comes from what
    // that test did.
    provider->clearSyncNotice();
  }

  // The pending merge with its one conflict answered.
  pelvox::ValuePtr resolvedWith(MergePick pick) {
    // Refreshes first, so edits a test made after the conflict are part of the resolved body. The
    // optional is dereferenced unchecked and needs a pending merge.
    const DocumentMerge merge = *provider->refreshPendingMerge();
    EXPECT_EQ(merge.items().size(), 1u);
    // An answer is the path of a conflict together with the side to take. With the single conflict
    // answered, merged() has a body.
    const DocumentMerge resolved = merge.resolve({{merge.items().at(0).conflict().path, pick}});
    EXPECT_TRUE(resolved.merged());
    return resolved.merged();
  }

  // Read straight from the fake server's record and not through the provider, so it can serve as
  // the independent value to compare provider->revision() with.
  std::string serverRevision() const { return server->record("trees", tree)->at("_revision").get<std::string>(); }

  // Settles, catching what the settling throws (QCoro::waitFor does not
  // return from a task that throws); the failure's text or none.
  std::optional<std::string> settle(pelvox::ValuePtr resolved) {
    const auto attempt = [&]() -> QCoro::Task<std::optional<std::string>> {
      try {
        co_await provider->settlePendingMerge(resolved);
      } catch (const std::exception& e) {
        co_return std::string(e.what());
      }
      // No text means success, so tests read EXPECT_FALSE(settle(...)) as "did not throw".
      co_return std::nullopt;
    };
    return QCoro::waitFor(attempt());
  }
};

// Searches the formatted text. Callers include the quotes in what they look for, so a name matches
// as a whole value and not as part of a longer one.
bool holds(const pelvox::ValuePtr& body, const std::string& text) {
  return pelvox::formatValue(body).find(text) != std::string::npos;
}

TEST(GedcomProviderPendingMerge, ARefreshTakesTheEditsMadeSinceTheConflict) {
  PendingFixture f;
  // The merge was made before the rename below, so it cannot know Bill yet. This makes the later
  // check meaningful.
  EXPECT_FALSE(holds(f.provider->pendingMerge()->mine(), "\"Bill\""));
  f.rename("@P3@", "Bill");
  const std::optional<DocumentMerge> refreshed = f.provider->refreshPendingMerge();
  ASSERT_TRUE(refreshed);
  EXPECT_TRUE(holds(refreshed->mine(), "\"Bill\""));
  EXPECT_TRUE(holds(refreshed->mine(), "\"Jon\""));
  EXPECT_TRUE(holds(refreshed->theirs(), "\"Johann\""));
  EXPECT_EQ(refreshed->items().size(), 1u);
  EXPECT_TRUE(holds(f.provider->pendingMerge()->mine(), "\"Bill\"")) << "the refreshed merge is the pending one";

  // No conflict: nothing to refresh.
  SyncFixture plain;
  ASSERT_TRUE(plain.open(plain.tree));
  EXPECT_FALSE(plain.provider->refreshPendingMerge());
}

TEST(GedcomProviderPendingMerge, SettlingWithTheServersVersionSendsNothingAndMarksSaved) {
  PendingFixture f;
  const pelvox::ValuePtr resolved = f.resolvedWith(MergePick::theirs);
  const std::int64_t generation = f.provider->editGeneration();
  f.server->clearLog();
  const int before = f.notifications;
  EXPECT_FALSE(f.settle(resolved));
  EXPECT_EQ(f.writes(f.tree), 0u) << "the server already holds this body";
  EXPECT_FALSE(f.provider->pendingMerge());
  EXPECT_FALSE(f.provider->unsaved());
  // Adopting the resolved tree counts as one edit, and the saved generation rises to the same
  // number although nothing is sent. From a generation of 4, both would end at 5.
  EXPECT_EQ(f.provider->editGeneration(), generation + 1);
  EXPECT_EQ(f.provider->savedGeneration(), generation + 1);
  EXPECT_GE(f.notifications - before, 2);
  EXPECT_EQ(f.givenName("@P1@"), "Johann");
  EXPECT_EQ(f.givenName("@P2@"), "Maria");
  EXPECT_EQ(f.provider->revision(), f.serverRevision());
  // The base is compared by content with what the server stores, since the two bodies were parsed
  // separately.
  EXPECT_TRUE(pelvox::equalValues(f.provider->syncBase(), pelvox::parse(*f.server->document(f.tree)).body));
  EXPECT_FALSE(f.provider->syncNotice());
}

TEST(GedcomProviderPendingMerge, SettlingWithMineSendsItAgainstTheServerCopy) {
  PendingFixture f;
  // Must be read before settling, because a successful push gives the record a new revision.
  const std::string theirRevision = f.serverRevision();
  const pelvox::ValuePtr resolved = f.resolvedWith(MergePick::mine);
  f.server->clearLog();
  EXPECT_FALSE(f.settle(resolved));
  const auto patches = f.server->requestsTo(f.patchPath(f.tree));
  ASSERT_EQ(patches.size(), 1u);
  // The push names the conflicting server copy as the one it replaces, in the quoted form of an
  // HTTP entity tag. With the older revision the server would report a conflict again.
  EXPECT_EQ(patches[0].header("If-Match"), "\"" + theirRevision + "\"");
  EXPECT_FALSE(f.provider->unsaved());
  EXPECT_EQ(f.givenName("@P1@"), "Jon");
  EXPECT_EQ(f.givenName("@P2@"), "Maria");
  const std::string stored = *f.server->document(f.tree);
  EXPECT_NE(stored.find("\"Jon\""), std::string::npos);
  EXPECT_NE(stored.find("\"Maria\""), std::string::npos);
  EXPECT_TRUE(pelvox::equalValues(f.provider->syncBase(), pelvox::parse(stored).body));

  // The next edit goes as a patch from there.
  f.rename("@P3@", "Bill");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); })) << f.provider->syncNotice().value_or("");
  // The log was cleared before settling, so the two requests are the settling push and this edit.
  EXPECT_EQ(f.server->requestsTo(f.patchPath(f.tree)).size(), 2u);
  EXPECT_NE(f.server->document(f.tree)->find("\"Bill\""), std::string::npos);
}

TEST(GedcomProviderPendingMerge, SettlingAfterTheServerMovedAgainGivesANewPendingMerge) {
  PendingFixture f;
  const pelvox::ValuePtr resolved = f.resolvedWith(MergePick::mine);
  // The server moves on after the answer was given: the resolution was made against Johann, while
  // the server now holds Hans.
  f.server->setDocument(f.tree, f.serverCopyWith("part \"Johann\"", "part \"Hans\""));
  EXPECT_FALSE(f.settle(resolved)) << "a stale settling push is no failure";
  ASSERT_TRUE(f.provider->pendingMerge());
  EXPECT_EQ(f.provider->pendingMerge()->items().size(), 1u);
  EXPECT_TRUE(holds(f.provider->pendingMerge()->theirs(), "\"Hans\""));
  EXPECT_EQ(f.provider->theirRevision(), f.serverRevision());
  EXPECT_EQ(*f.provider->syncNotice(),
            "You and someone else changed the same detail of this tree. Your changes are still here, not yet "
            "saved — choose which version to keep.");
  EXPECT_TRUE(f.provider->unsaved());
  EXPECT_EQ(f.givenName("@P1@"), "Jon");
  // The user's name stays in the open tree alone. The stale push did not overwrite Hans.
  EXPECT_EQ(f.server->document(f.tree)->find("\"Jon\""), std::string::npos);
}

TEST(GedcomProviderPendingMerge, AFailedSettlingPushPropagatesAfterAdoption) {
  PendingFixture f;
  const pelvox::ValuePtr resolved = f.resolvedWith(MergePick::mine);
  // Answers the settling push with an error. The later push to the same path succeeds, so the
  // scripted answer serves one request.
  f.server->script(Script{.method = "POST",
                          .path = f.patchPath(f.tree),
                          .status = 500,
                          .body = R"({"status":500,"message":"Disk full.","data":{}})"});
  EXPECT_EQ(f.settle(resolved), "Disk full.");
  EXPECT_FALSE(f.provider->pendingMerge());
  EXPECT_EQ(f.givenName("@P1@"), "Jon");
  EXPECT_EQ(f.givenName("@P2@"), "Maria") << "the resolved tree is adopted";
  EXPECT_TRUE(f.provider->unsaved());
  // The server copy was merged into the adopted tree, so its revision is the right one for the
  // next push even though this push failed.
  EXPECT_EQ(f.provider->revision(), f.serverRevision()) << "the server copy is the known server state";

  // The next edit pushes it.
  f.rename("@P3@", "Bill");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); })) << f.provider->syncNotice().value_or("");
  const std::string stored = *f.server->document(f.tree);
  EXPECT_NE(stored.find("\"Jon\""), std::string::npos);
  EXPECT_NE(stored.find("\"Bill\""), std::string::npos);
}

TEST(GedcomProviderPendingMerge, AnUnloadableResolutionLeavesTheConflictPending) {
  PendingFixture f;
  const pelvox::ValuePtr base = f.provider->syncBase();
  const auto revision = f.provider->revision();
  const pelvox::ValuePtr notGenealogy = pelvox::parse("%pelvox 1 genealogy\nthing { a 1 }\n").body;
  f.server->clearLog();
  // A returned text means that settling threw. Its wording is left open here.
  EXPECT_TRUE(f.settle(notGenealogy));
  EXPECT_TRUE(f.provider->pendingMerge());
  EXPECT_EQ(f.provider->syncBase(), base);
  EXPECT_EQ(f.provider->revision(), revision);
  EXPECT_EQ(f.givenName("@P1@"), "Jon");
  // The log is empty of reads as well as writes: the body fails to load before the server is
  // contacted.
  EXPECT_TRUE(f.server->log().empty());
}

TEST(GedcomProviderPendingMerge, ClearingTheNoticeDoesNotNotify) {
  PendingFixture f;
  f.rename("@P3@", "Bill");
  f.timers.advance(1500ms);  // conflicts again: a new notice
  ASSERT_TRUE(waitUntil([&] { return f.provider->syncNotice().has_value(); }));
  // Taken after the new notice has arrived, so its notification is not counted and clearing has to
  // add none.
  const int before = f.notifications;
  f.provider->clearSyncNotice();
  EXPECT_FALSE(f.provider->syncNotice());
  EXPECT_EQ(f.notifications, before);
}

}  // namespace pending

}  // namespace
