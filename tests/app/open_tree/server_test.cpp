// Server trees: listing, creating, renaming, deleting and opening them, and
// the user's own person of a server tree.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/sync_test_support.h"

namespace {

using namespace sync_test;
using fake_server::Script;
using storage_test::run;

// The fixture's own tree, the record without a name and the 200 trees of the loop make the 202
// expected entries. The first page holds 200 and the second the last two, so a listing that
// stopped after one page would miss trees.
TEST(GedcomProviderServerTrees, ListingReadsEveryPageWithFallbacks) {
  SyncFixture f;
  // This record has no name and a date that cannot be parsed. Neither may fail the listing: the
  // name falls back to "Untitled" and the date to the epoch, which is 0 in milliseconds.
  f.server->addRecord("trees", {{"updated", "not a date"}}, f.client->user()->id);
  for (int i = 0; i < 200; ++i) f.addTree(std::string("T").append(std::to_string(i)), std::nullopt);
  const auto listed = run(f.provider->listTrees(f.client));
  ASSERT_TRUE(listed.value) << listed.message().value_or("");
  ASSERT_EQ(listed.value->size(), 202u);
  EXPECT_EQ(f.server->requestsTo("/collections/trees/records").size(), 2u) << "two pages of 200";
  const auto untitled = std::find_if(listed.value->begin(), listed.value->end(),
                                     [](const TreeMeta& m) { return m.name == "Untitled"; });
  ASSERT_NE(untitled, listed.value->end());
  EXPECT_EQ(untitled->updated.toMSecsSinceEpoch(), 0);
  // Both pages need the same sort order or trees could repeat or go missing between them; the
  // query is checked on the first request.
  const auto request = f.server->requestsTo("/collections/trees/records").front();
  EXPECT_EQ(request.queryValue("sort"), "-updated");
  EXPECT_EQ(request.queryValue("fields"), "id,name,updated,_revision");
}

// Creating and renaming treat spaces differently: a new name goes to the server as given, while a
// rename cuts the spaces at both ends and refuses a name that has nothing left.
TEST(GedcomProviderServerTrees, CreateAndRename) {
  SyncFixture f;
  const auto created = run(f.provider->createTree(f.client, " Lees "));
  ASSERT_TRUE(created.value) << created.message().value_or("");
  EXPECT_EQ(created.value->name, " Lees ") << "sent unchanged";

  // The log is emptied here so that the check after the loop counts only the two refused renames.
  // It stays empty because the name is checked before any request goes out.
  f.server->clearLog();
  for (const char* blank : {"", "  \t "}) {
    const auto refused = run(f.provider->renameTree(f.client, created.value->id, blank));
    // The exception does not leave run(); it is kept in the outcome, which is asked for its type
    // and its message.
    EXPECT_TRUE(refused.threw<std::invalid_argument>());
    EXPECT_EQ(refused.message(), "other: A tree needs a name");
  }
  EXPECT_TRUE(f.server->log().empty());

  // Renaming the open tree: its name, its recent entry and the revision the
  // next push names.
  ASSERT_TRUE(f.open(f.tree));
  // The outer spaces go and the inner one stays, so "  Smith family " becomes "Smith family" in
  // the answer, the document and the recent entry alike.
  const auto renamed = run(f.provider->renameTree(f.client, f.tree, "  Smith family "));
  ASSERT_TRUE(renamed.value);
  EXPECT_EQ(renamed.value->name, "Smith family");
  EXPECT_EQ(f.provider->document()->filename(), "Smith family");
  EXPECT_EQ(f.provider->mruList().front().name, "Smith family");
  EXPECT_EQ(f.provider->mruList().front().treeId, f.tree);
  // The rename gives the server's record a new revision. The provider has to take it over, because
  // a push that named the revision from before the rename would be refused.
  EXPECT_EQ(f.provider->revision(), f.server->record("trees", f.tree)->at("_revision").get<std::string>());
  // An edit is pushed once the timers have moved 1500 ms. Exactly one patch request means the
  // first attempt was accepted, since a stale revision would have cost another round.
  f.rename("@P1@", "Jon");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); }));
  EXPECT_EQ(f.server->requestsTo(f.patchPath(f.tree)).size(), 1u) << "not refused as stale";
}

// The two media records differ only in their treeId, so the test shows that the deletion picks
// pictures by tree and not everything the user owns.
TEST(GedcomProviderServerTrees, DeleteRemovesThePicturesThenTheTree) {
  SyncFixture f;
  const std::string picture = f.server->addRecord("media", {{"treeId", f.tree}}, f.client->user()->id);
  const std::string elsewhere = f.server->addRecord("media", {{"treeId", "other"}}, f.client->user()->id);
  EXPECT_FALSE(run(f.provider->deleteTree(f.client, f.tree)).error);
  EXPECT_FALSE(f.server->record("media", picture));
  EXPECT_TRUE(f.server->record("media", elsewhere));
  EXPECT_FALSE(f.server->record("trees", f.tree));
}

// A load can fail before or after the new tree is adopted. Before that point the provider ends up
// bound to no server tree; after it the tree stays open and only the error is reported.
TEST(GedcomProviderServerTrees, OpeningFailuresAndWhatStaysBound) {
  SyncFixture f;
  const std::string none = f.addTree("Empty", std::nullopt);
  const std::string noDocument =
      "This tree has no family tree stored yet. Its import may not have finished; delete it and import again.";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string error;
  };
  // The cases run in order on one fixture. The flag set by the second stays on during the third,
  // where the scripted 403 answers the document request instead, and it is cleared after the loop.
  const std::vector<Case> cases = {
      {"404", [] {}, noDocument},
      {"empty", [&] { f.server->emptyDocumentWhenNone = true; }, noDocument},
      {"refused",
       [&] {
         f.server->script(Script{.method = "GET",
                                 .path = f.documentPath(none),
                                 .status = 403,
                                 .body = R"({"status":403,"message":"Not yours.","data":{}})"});
       },
       "Failed to load tree: Not yours."},
  };
  // Starts from a local document, so the first case has no server tree to leave.
  f.provider->createNew();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    EXPECT_FALSE(f.open(none, "Empty"));
    EXPECT_EQ(f.provider->error(), c.error);
    EXPECT_FALSE(f.provider->remoteTreeId()) << "a failure before adoption ends the server-tree mode";
    EXPECT_FALSE(f.provider->client());
  }
  f.server->emptyDocumentWhenNone = false;

  // Parsing is switched off just while the text is stored, because it breaks off inside the
  // persons block and is no complete document. Only the start of the error is compared, as the
  // rest is the detail of the failure.
  f.server->parseDocuments = false;
  f.server->setDocument(none, "%pelvox 1 genealogy\ngenealogy { persons {");
  f.server->parseDocuments = true;
  EXPECT_FALSE(f.open(none, "Empty"));
  EXPECT_TRUE(f.provider->error()->starts_with("Failed to load tree: ")) << *f.provider->error();

  // A failure after adoption keeps the new tree open and connected.
  f.server->addRecord("user_preferences", {{"type", "tree_me"}, {"treeId", f.tree}, {"meId", 7}},
                      f.client->user()->id);
  EXPECT_FALSE(f.open(f.tree));
  EXPECT_TRUE(f.provider->error()->starts_with("Failed to load tree: ")) << *f.provider->error();
  EXPECT_EQ(f.provider->remoteTreeId(), f.tree);
  EXPECT_TRUE(f.provider->document()->individuals().contains("@P1@"));
}

// A tree made just now holds no document: under either answer it opens as
// an empty tree bound to the new record, and its first edit stores it whole.
TEST(GedcomProviderServerTrees, AJustCreatedTreeOpensEmptyAndItsFirstEditStoresIt) {
  // Each round builds a new fixture and opens a filled tree first, so that persons left over from
  // the previous tree would show up in the empty one.
  for (const bool emptyAnswer : {false, true}) {
    SCOPED_TRACE(emptyAnswer ? "empty document" : "404");
    SyncFixture f;
    ASSERT_TRUE(f.open(f.tree));
    f.server->emptyDocumentWhenNone = emptyAnswer;
    const auto created = run(f.provider->createTree(f.client, "Lees"));
    ASSERT_TRUE(created.value);
    EXPECT_TRUE(created.value->justCreated);
    // The value returned by createTree is passed on as it is, because its justCreated flag is what
    // lets loadTree accept a missing document.
    QCoro::waitFor(f.provider->loadTree(f.client, *created.value));
    EXPECT_FALSE(f.provider->error()) << *f.provider->error();
    EXPECT_EQ(f.provider->remoteTreeId(), created.value->id);
    ASSERT_TRUE(f.provider->document());
    EXPECT_EQ(f.provider->document()->filename(), "Lees");
    EXPECT_TRUE(f.provider->document()->individuals().empty()) << "not the previous tree";
    // Opening as an empty tree does not count as an edit, so nothing is stored until the user
    // changes something.
    EXPECT_FALSE(f.provider->unsaved());

    const std::string id = f.provider->addIndividual({.givenName = "Ann", .surname = "Lee"});
    f.timers.advance(1500ms);
    ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); }));
    // The text is read from the server and not from the provider, which proves that the edit
    // arrived there.
    const std::optional<std::string> stored = f.server->document(created.value->id);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("Ann"), std::string::npos);
    EXPECT_FALSE(f.provider->syncNotice()) << *f.provider->syncNotice();
    // The next edit goes as a patch against what is now stored.
    f.rename(id, "Anne");
    f.timers.advance(1500ms);
    ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); }));
    // The log was not cleared in this round, so the single patch belongs to the rename. Had the
    // first edit gone out as a patch too, there would be two.
    EXPECT_EQ(f.server->requestsTo(f.patchPath(created.value->id)).size(), 1u);
  }
}

// Opened otherwise, a tree without a document keeps the sentence about an
// unfinished import, and any other failure of a new tree is the load error.
TEST(GedcomProviderServerTrees, ATreeNotJustCreatedOrAFailingOneStillFails) {
  SyncFixture f;
  const auto created = run(f.provider->createTree(f.client, "Lees"));
  ASSERT_TRUE(created.value);
  TreeMeta listed = *created.value;
  // Only the flag differs from the value createTree returned, so the flag alone decides between an
  // empty tree and the error.
  listed.justCreated = false;
  QCoro::waitFor(f.provider->loadTree(f.client, listed));
  EXPECT_EQ(f.provider->error(),
            "This tree has no family tree stored yet. Its import may not have finished; delete it and import again.");
  EXPECT_FALSE(f.provider->remoteTreeId());

  // Removes the first error, so the next check cannot be met by a leftover.
  f.provider->clearError();
  f.server->script(Script{.method = "GET",
                          .path = f.documentPath(created.value->id),
                          .status = 500,
                          .body = R"({"status":500,"message":"Broken.","data":{}})"});
  // This time the flag is set, yet a 500 is no sign of a missing document and must not open an
  // empty tree over what the server may hold.
  QCoro::waitFor(f.provider->loadTree(f.client, *created.value));
  EXPECT_EQ(f.provider->error(), "Failed to load tree: Broken.");
  EXPECT_FALSE(f.provider->remoteTreeId());
}

TEST(GedcomProviderServerTrees, AnOpenTreeIsARecentFileAndPolls) {
  SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  // The whole entry is compared: server address, name, kind and tree id. The address and id
  // together are needed to find the tree again.
  EXPECT_EQ(f.provider->mruList().front(),
            (MruEntry{f.client->address().toString(), "Smiths", MruEntryType::remote, f.tree}));
  EXPECT_EQ(f.provider->document()->filename(), "Smiths");
  EXPECT_FALSE(f.provider->unsaved());
  EXPECT_FALSE(f.provider->filePath());
  // One timer after opening means that no push is waiting beside the poll.
  EXPECT_EQ(f.timers.pending(), 1) << "the poll";
}

TEST(GedcomProviderOwnPerson, StoredInThePreferenceRecordOfTheTree) {
  SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  f.server->clearLog();
  // Clearing an own person that was never set looks for a record and stops. The count covers every
  // method, so a needless POST would make it 2.
  QCoro::waitFor(f.provider->setMeId(std::nullopt));
  EXPECT_TRUE(f.server->requestsTo("/collections/user_preferences/records").size() == 1u)
      << "only the lookup: no own person, no record";

  QCoro::waitFor(f.provider->setMeId(std::string("@P1@")));
  // The earlier lookup is still in the log, so the last request is taken, not the first.
  const auto records = f.server->requestsTo("/collections/user_preferences/records");
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().method, "POST");
  const auto created = nlohmann::json::parse(records.back().body.toStdString());
  EXPECT_EQ(created["meId"], "@P1@");
  // The name is stored beside the id, so that a later load can tell whether the id still means the
  // same person.
  EXPECT_EQ(created["meName"], "John Smith");
  EXPECT_EQ(created["type"], "tree_me");

  // The known record is updated in place.
  QCoro::waitFor(f.provider->setMeId(std::string("@P2@")));
  EXPECT_EQ(f.server->log().back().method, "PATCH");

  // Reopening reads it back; a record whose name no longer fits stays unread.
  ASSERT_TRUE(f.open(f.tree));
  EXPECT_EQ(f.provider->meId(), "@P2@");
  // The person @P2@ still exists but is now called Maria, so the stored name no longer matches.
  // Without that check the id alone would pick whoever holds it now.
  f.server->setDocument(f.tree, f.serverCopyWith("part \"Mary\"", "part \"Maria\""));
  ASSERT_TRUE(f.open(f.tree));
  EXPECT_FALSE(f.provider->meId());
}

TEST(GedcomProviderOwnPerson, ARecordGoneFromTheServerIsFoundAgainByItsTree) {
  SyncFixture f;
  // This record has no meName, and the id is accepted all the same: there is no name that could
  // disagree.
  const std::string first = f.server->addRecord(
      "user_preferences", {{"type", "tree_me"}, {"treeId", f.tree}, {"meId", "@P1@"}}, f.client->user()->id);
  ASSERT_TRUE(f.open(f.tree));
  ASSERT_EQ(f.provider->meId(), "@P1@");
  // Another device replaced the record the tree was opened with.
  ASSERT_FALSE(run(f.client->collection("user_preferences").remove(first)).error);
  const std::string second = f.server->addRecord(
      "user_preferences", {{"type", "tree_me"}, {"treeId", f.tree}, {"meId", "@P1@"}}, f.client->user()->id);
  f.server->clearLog();
  // The provider still knows the first record. Its update fails because the record is gone, the
  // lookup by tree finds the second, and the update is repeated on that one.
  QCoro::waitFor(f.provider->setMeId(std::string("@P2@")));
  std::vector<std::string> calls;
  for (const auto& request : f.server->requestsTo("")) {
    // Each path is cut at the collection name, so the comparison does not depend on the server's
    // address prefix.
    const auto at = request.path.find("user_preferences");
    if (at != std::string::npos) calls.push_back(request.method + " " + request.path.substr(at));
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"PATCH user_preferences/records/" + first,
                                             "GET user_preferences/records",
                                             "PATCH user_preferences/records/" + second}));
  EXPECT_EQ(f.server->record("user_preferences", second)->at("meId"), "@P2@");
  EXPECT_EQ(run(f.client->collection("user_preferences").list()).value->size(), 1u) << "nothing created";
}

}  // namespace
