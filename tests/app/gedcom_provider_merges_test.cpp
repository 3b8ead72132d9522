// Copy merges of the open tree with scripted dialogs.
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include "app/gedcom_provider.h"
#include "app/sync_test_support.h"
#include "app_test_support.h"
#include "documents/pvox_genealogy_fixtures.h"
#include "gate/pvox_gate.h"
#include "pelvox/parser.h"

namespace {

using app_test::ProviderFixture;
using app_test::writeAll;
using namespace std::string_literals;

// Merges another copy into an open genealogy document and checks what the provider takes over.
// `prepareCopyMerge` asks for two files, their copy and then the common base, and
// `adoptMergedCopy` loads the combined body as the open tree. The open tree and the base are both
// `kBase`, and `kTheirs` differs from it in one note, so the clean merges carry a single change.
// `kBase` must stay above `kTheirs`, which is built from it while the constants are initialised
// from top to bottom.
const std::string kBase = pvox_genealogy_fixtures::kSmithFamilyDocument;

// Replaces the first occurrence only. A `from` that is missing fails the test and returns the text
// unchanged, so a changed fixture document shows up here and not as a puzzling merge result.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Their copy: John's note changed.
const std::string kTheirs = replaced(kBase, "note \"Weaver of Ashby\"", "note \"Weaver and clerk of Ashby\"");

// Returns void because ASSERT_TRUE needs it; a failed assertion leaves this helper only, and the
// calling test runs on.
void openSmiths(ProviderFixture& f) {
  writeAll(f.dir / "smith.pvox", kBase);
  ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("smith.pvox"))));
}

// Picks are taken in the order queued, so their copy must be queued before the base.
void pick(ProviderFixture& f, const std::string& name, const std::string& text) {
  f.dialogs.picks.push_back(PickedFile{name, "/x/" + name, text});
}

TEST(GedcomProviderCopyMerge, OnlyAGenealogyDocumentCanTakePart) {
  ProviderFixture f;
  const std::string refusal =
      "Only a genealogy document (.pvox) can combine changes from another copy. Save this tree as one first.";
  // Refused in three states: no tree at all, a new tree, and a tree opened from GEDCOM.
  EXPECT_EQ(app_test::stateErrorOf(f.provider->prepareCopyMerge()), refusal);
  f.provider->createNew();
  EXPECT_EQ(app_test::stateErrorOf(f.provider->prepareCopyMerge()), refusal);
  writeAll(f.dir / "tree.ged", "0 @I1@ INDI\n1 NAME Ann /Lee/\n0 TRLR\n");
  ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("tree.ged"))));
  EXPECT_EQ(app_test::stateErrorOf(f.provider->prepareCopyMerge()), refusal);
  // The refusal comes before any dialog, so the user is not asked for files in vain.
  EXPECT_EQ(f.dialogs.pickAsks, 0);
}

TEST(GedcomProviderCopyMerge, EitherCancelGivesNothing) {
  ProviderFixture f;
  openSmiths(f);
  EXPECT_FALSE(QCoro::waitFor(f.provider->prepareCopyMerge()));
  pick(f, "theirs.pvox", kTheirs);
  EXPECT_FALSE(QCoro::waitFor(f.provider->prepareCopyMerge()));
  // The first call stops at its first dialog; the second gets their copy and stops at the base: 1
  // + 2 = 3.
  EXPECT_EQ(f.dialogs.pickAsks, 3);
  EXPECT_FALSE(f.provider->error());
  EXPECT_FALSE(f.provider->unsaved());
}

// A clean merge in a local document or a server tree (`F` is the fixture of either).
template <typename F>
void expectCleanMergeAdopted(F& f) {
  f.dialogs.picks.push_back(PickedFile{"theirs.pvox", "/x/theirs.pvox", kTheirs});
  f.dialogs.picks.push_back(PickedFile{"base.pvox", "/x/base.pvox", kBase});
  const std::optional<CopyMerge> copy = QCoro::waitFor(f.provider->prepareCopyMerge());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->theirName, "theirs.pvox");
  // Mine equals the base, so their note is the only change and nothing is left to decide.
  EXPECT_TRUE(copy->merge.items().empty());
  ASSERT_TRUE(copy->merge.merged());
  EXPECT_TRUE(GedcomProvider::mergeObjections(copy->merge, copy->merge.merged()).empty());

  // Kept to show that adopting a merge does not touch the sync base, which must go on standing for
  // what the server holds.
  const pelvox::ValuePtr syncBase = f.provider->syncBase();
  const int before = f.notifications;
  QCoro::waitFor(f.provider->adoptMergedCopy(copy->merge.merged()));
  EXPECT_EQ(f.provider->document()->individuals().at("@P1@").notes(), "Weaver and clerk of Ashby");
  EXPECT_TRUE(f.provider->unsaved());
  EXPECT_EQ(f.notifications - before, 1);
  EXPECT_EQ(f.provider->syncBase(), syncBase) << "the server's copy is not the merge's";
  EXPECT_EQ(f.provider->pvoxTree()->identifier(), "doc/smith-family");
}

TEST(GedcomProviderCopyMerge, ACleanMergeIsAdoptedUnsaved) {
  {
    SCOPED_TRACE("local document");
    ProviderFixture f;
    openSmiths(f);
    expectCleanMergeAdopted(f);
  }
  {
    SCOPED_TRACE("server tree");
    sync_test::SyncFixture f;
    ASSERT_TRUE(f.open(f.tree));
    expectCleanMergeAdopted(f);
    // The merged tree goes to the server as an edit.
    f.timers.advance(std::chrono::milliseconds(1500));
    // Moving the timers by hand only starts the write; the exchange with the server runs through
    // the event loop, so its end has to be waited for.
    ASSERT_TRUE(sync_test::waitUntil([&] { return !f.provider->unsaved(); }));
    // The whole merge goes up as one write.
    EXPECT_EQ(f.writes(f.tree), 1u);
    EXPECT_NE(f.server->document(f.tree)->find("Weaver and clerk of Ashby"), std::string::npos);
  }
}

TEST(GedcomProviderCopyMerge, AnEditWhileTheCombinationLoadsWins) {
  ProviderFixture f;
  openSmiths(f);
  pick(f, "theirs.pvox", kTheirs);
  pick(f, "base.pvox", kBase);
  const std::optional<CopyMerge> copy = QCoro::waitFor(f.provider->prepareCopyMerge());
  ASSERT_TRUE(copy);
  // The load runs on a worker; the edit lands before its result is taken.
  QCoro::Task<void> adopting = f.provider->adoptMergedCopy(copy->merge.merged());
  // A QCoro task starts running when it is called, so the load is already under way when this edit
  // is made.
  f.provider->updateIndividual("@P2@", {.givenName = "Maria", .surname = "Smith"});
  // Taken after the edit, so that the edit's own notification is not counted; the dropped result
  // must add none.
  const int before = f.notifications;
  QCoro::waitFor(std::move(adopting));
  EXPECT_EQ(f.provider->document()->individuals().at("@P2@").givenName(), "Maria");
  // The note is still the old one: the merge is dropped whole, not mixed with the edit.
  EXPECT_EQ(f.provider->document()->individuals().at("@P1@").notes(), "Weaver of Ashby");
  EXPECT_EQ(f.notifications, before);
}

TEST(GedcomProviderCopyMerge, ObjectionsAreOnlyTheCombinationsOwn) {
  // Mine gives a record a kind the vocabulary does not know; the combination
  // also gives an event such a type.
  const std::string mineText =
      replaced(kBase, "kind :parish-register\n      made { calendar :gregorian, form :about",
               "kind :scrapbook\n      made { calendar :gregorian, form :about");
  const std::string combinedText = replaced(mineText, "type :birth", "type :hatching");
  // The middle argument is mine; the other two are the unchanged base, so the scrapbook kind
  // counts as my own doing.
  const DocumentMerge merge =
      DocumentMerge::of(pelvox::parse(kBase).body, pelvox::parse(mineText).body, pelvox::parse(kBase).body);
  // Built by hand from my text, so it carries both violations: the scrapbook kind from mine and
  // the hatching type that only the combination has.
  const pelvox::ValuePtr combined = pelvox::parse(combinedText).body;
  const std::vector<std::string> all = PvoxGate::check(combined).violations();
  const std::vector<std::string> mine = PvoxGate::check(merge.mine()).violations();
  // Without a violation in mine there would be nothing to filter out, and the checks below would
  // prove little.
  ASSERT_FALSE(mine.empty());
  ASSERT_GT(all.size(), mine.size());
  const std::vector<std::string> objections = GedcomProvider::mergeObjections(merge, combined);
  ASSERT_FALSE(objections.empty());
  for (const std::string& objection : objections) {
    EXPECT_NE(objection.find("hatching"), std::string::npos) << objection;
    EXPECT_EQ(std::find(mine.begin(), mine.end(), objection), mine.end());
  }
  // The objections and my own violations add up to all of them, so none is lost or reported twice.
  EXPECT_EQ(objections.size() + mine.size(), all.size());
}

TEST(GedcomProviderCopyMerge, AnUnloadableCombinationChangesNothing) {
  ProviderFixture f;
  openSmiths(f);
  // The copy shares its individuals with the open document, which lets the address comparison
  // below show that the tree was not replaced, not even by an equal one.
  const GedcomDocument before = *f.provider->document();
  // A body whose subject is no genealogy: it formats, but does not load.
  const pelvox::ValuePtr notGenealogy = pelvox::parse("%pelvox 1 genealogy\nthing { a 1 }\n").body;
  // (QCoro::waitFor does not return from a task that throws, so the failure
  // is caught inside a coroutine.)
  const auto attempt = [&]() -> QCoro::Task<bool> {
    try {
      co_await f.provider->adoptMergedCopy(notGenealogy);
    } catch (const std::exception&) {
      co_return true;
    }
    co_return false;
  };
  // True means that the load threw; a silent return would give false.
  EXPECT_TRUE(QCoro::waitFor(attempt()));
  EXPECT_EQ(&f.provider->document()->individuals(), &before.individuals());
  EXPECT_FALSE(f.provider->unsaved());
}

}  // namespace
