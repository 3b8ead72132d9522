// Sharing the open server tree: its settings, when its views are published,
// the trees shared with the user and opening one of them.
#include <gtest/gtest.h>

#include "app/platform/media_storage.h"
#include "app/sync_test_support.h"
#include "documents/pvox_genealogy_fixtures.h"

namespace {

using namespace sync_test;
using fake_server::Json;
using fake_server::Script;
using storage_test::run;

const std::string kOnlyServerTrees = "other: Bad state: Only a tree open from the server can be shared.";

// Adds the sharing collections to the sync fixture. Publishing is observed through the server's
// request log, so the tests see what was sent and when, not just which records remain at the end.
struct SharingFixture : SyncFixture {
  // Scripts and published() use whole paths, with the slug of the database. The calls to
  // requestsTo in these tests give only the tail of such a path.
  std::string api(const std::string& rest) const { return "/api/db/" + server->slug() + "/" + rest; }
  std::string views() const { return api("collections/tree_views/records"); }
  std::string sharings() const { return api("collections/tree_sharing/records"); }

  // A saved sharing of the tree with one address.
  std::string share(const std::string& treeId, const std::string& audience = "private") {
    // Even with the audience "private" this counts as shared, because one person is listed. The id
    // of the new record is returned.
    return server->addRecord("tree_sharing",
                             {{"treeId", treeId},
                              {"name", "The Smiths"},
                              {"sharedBy", "Ann"},
                              {"audience", audience},
                              {"people", Json::array({{{"email", "bob@x"}}})}},
                             client->user()->id);
  }
  // The view files uploaded so far, as text.
  std::vector<std::string> published() const {
    // Clearing the server's log also resets this list. Each entry is the whole request body, so
    // the tests search it for text and do not compare it.
    std::vector<std::string> files;
    for (const auto& request : server->log()) {
      if (request.method == "POST" && request.path == views()) files.push_back(request.body.toStdString());
    }
    return files;
  }
  // Finishes the publishes started by timers or by leaving a tree.
  void settle() { QTest::qWait(300); }
};

// The first three cases name the fixture's tree and are refused because of what is open. The last
// has a server tree open but passes the settings of another one.
TEST(GedcomProviderSharing, OnlyTheOpenServerTreeCanBeShared) {
  SharingFixture f;
  const TreeSharing other = TreeSharing::unsaved("elsewhere", "Other");
  struct Case {
    const char* name;
    std::function<void()> open;
    TreeSharing sharing;
  };
  const std::vector<Case> cases = {
      {"nothing open", [] {}, TreeSharing::unsaved(f.tree, "Smiths")},
      {"a new tree", [&] { f.provider->createNew(); }, TreeSharing::unsaved(f.tree, "Smiths")},
      {"a shared view",
       [&] { f.provider->showSharedView(GedcomDocument{}, OpenedSharedTree{"Bob"}); },
       TreeSharing::unsaved(f.tree, "Smiths")},
      {"another server tree", [&] { ASSERT_TRUE(f.open(f.tree)); }, other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    // Opening a tree reads its sharing, so the log is emptied after it. What stays empty then
    // shows that saveSharing refuses before it asks the server.
    f.server->clearLog();
    EXPECT_EQ(run(f.provider->saveSharing(c.sharing)).message(), kOnlyServerTrees);
    EXPECT_TRUE(f.server->requestsTo("/collections/tree_sharing/records").empty());
  }
}

TEST(GedcomProviderSharing, SavingPublishesAtOnceWithThePersonKeys) {
  SharingFixture f;
  ASSERT_TRUE(f.open(f.tree));
  ASSERT_TRUE(f.provider->sharing());
  // A tree that was never shared still has settings to edit: an unsaved value with the tree's id
  // and name, and no record id.
  EXPECT_EQ(*f.provider->sharing(), TreeSharing::unsaved(f.tree, "Smiths")) << "no record yet";
  // The key "p2" is not the document's id "@P2@". Visibility is stored by key, so a caller has to
  // translate first, and an unknown person gives no key.
  EXPECT_EQ(f.provider->personKeyOf("@P2@"), "p2");
  EXPECT_FALSE(f.provider->personKeyOf("@P9@"));

  // Mary is hidden by her key; the others are shown to the people it is
  // shared with.
  const TreeSharing edited = f.provider->sharing()->copyWith(
      {.people = std::vector<std::string>{"bob@x"},
       .visibility = PersonVisibility(PersonAudience::everyone, PersonAudience::everyone,
                                      {{"p2", PersonAudience::onlyMe}})});
  const int before = f.notifications;
  const auto saved = run(f.provider->saveSharing(edited));
  ASSERT_TRUE(saved.value) << saved.message().value_or("");
  ASSERT_TRUE(saved.value->id());
  // The provider keeps the saved value with its new record id, so that a later save can update the
  // record.
  EXPECT_EQ(f.provider->sharing(), saved.value);
  EXPECT_GT(f.notifications, before);
  // No timer was moved since the save, so the file was sent as part of saveSharing and not by the
  // delayed publish.
  const auto files = f.published();
  ASSERT_EQ(files.size(), 1u) << "the shared view";
  EXPECT_NE(files[0].find("\"@P1@\""), std::string::npos);
  // The hidden person's quoted id must not occur anywhere in the file, which also rules out a
  // reference left in a family.
  EXPECT_EQ(files[0].find("\"@P2@\""), std::string::npos);

  // Without a genealogy document there are no keys.
  f.provider->createNew();
  EXPECT_FALSE(f.provider->personKeyOf("@P1@"));
}

TEST(GedcomProviderSharing, ServerRefusalsReadAsNothing) {
  SharingFixture f;
  // A scripted answer serves one request and is then used up. The first call gets the 500 and
  // reads as an empty list; the second reaches the list set below.
  f.server->script(Script{.method = "POST", .path = f.api("functions/shared_trees"), .status = 500,
                          .body = R"({"status":500,"message":"Down.","data":{}})"});
  const auto entries = run(f.provider->sharedWithMe(f.client));
  ASSERT_TRUE(entries.value) << entries.message().value_or("");
  EXPECT_TRUE(entries.value->empty());
  f.server->sharedTrees = Json::parse(R"({"items":[{"share":"s1","name":"Lees","sharedBy":"Bob"}]})");
  EXPECT_EQ(*run(f.provider->sharedWithMe(f.client)).value, (std::vector<SharedTreeEntry>{{"s1", "Lees", "Bob"}}));

  // The tree still opens when its sharing cannot be read, without settings.
  f.server->script(Script{.method = "GET", .path = f.sharings(), .status = 403,
                          .body = R"({"status":403,"message":"No.","data":{}})"});
  ASSERT_TRUE(f.open(f.tree));
  // No value here means that the settings could not be read. That differs from a tree never
  // shared, which has an unsaved value.
  EXPECT_FALSE(f.provider->sharing());
  f.server->script(Script{.method = "GET", .path = f.sharings(), .status = 403,
                          .body = R"({"status":403,"message":"No.","data":{}})"});
  // The refusal is again no error of the call, only an empty answer. With the script used up, the
  // next call reads the settings and fills sharing().
  EXPECT_FALSE(*run(f.provider->loadSharing()).value);
  EXPECT_TRUE(*run(f.provider->loadSharing()).value) << "read again";
  EXPECT_TRUE(f.provider->sharing());
}

// Two delays follow each other: 1500 ms from the edit to the push, then 20 s from the confirmed
// push to the publish.
TEST(GedcomProviderSharing, AConfirmedPushPublishesTwentySecondsLater) {
  SharingFixture f;
  f.share(f.tree);
  ASSERT_TRUE(f.open(f.tree));
  ASSERT_TRUE(f.provider->sharing()->isShared());
  f.rename("@P1@", "Jon");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); }));
  f.timers.advance(10s);
  // An edit the server already holds sends nothing but restarts the 20 s.
  f.rename("@P1@", "Jon");
  f.timers.advance(1500ms);
  // This edit sends no request, so the log cannot show when it is done. The saved generation
  // reaching 2 does, and the 20 s count again from there.
  ASSERT_TRUE(waitUntil([&] { return f.provider->savedGeneration() == 2; }));
  // Now 10 + 1.5 + 18 = 29.5 s have passed since the first push but only 18 s since the second. A
  // timer that was not restarted would have published already; the 2 s below complete the 20.
  f.timers.advance(18s);
  f.settle();
  EXPECT_TRUE(f.published().empty());
  f.timers.advance(2s);
  ASSERT_TRUE(waitUntil([&] { return f.published().size() == 1u; }));
  EXPECT_NE(f.published()[0].find("\"Jon\""), std::string::npos);
  f.timers.advance(60s);
  f.settle();
  EXPECT_EQ(f.published().size(), 1u) << "once";

  // A private tree shared with nobody has nothing to publish after a push.
  const auto turnedOff = run(f.provider->saveSharing(
      f.provider->sharing()->copyWith({.audience = TreeAudience::private_, .people = std::vector<std::string>{}})));
  ASSERT_TRUE(turnedOff.value);
  // Takes the requests made by the save itself out of the log, so that only the push below can add
  // to it.
  f.server->clearLog();
  f.rename("@P1@", "Johnny");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); }));
  // Well past the 20 s, so a publish that was wrongly scheduled would have started.
  f.timers.advance(30s);
  f.settle();
  EXPECT_TRUE(f.server->requestsTo("/collections/tree_views/records").empty());
}

TEST(GedcomProviderSharing, LeavingPublishesTheDueUpdateOfTheTreeLeft) {
  SharingFixture f;
  // Both trees start from the same document. Only the edit to "Jon" tells them apart, which makes
  // a mix-up of the two visible in the file and in the open document.
  const std::string other = f.addTree("Lees", pvox_genealogy_fixtures::kSmithFamilyDocument);
  f.share(f.tree);
  ASSERT_TRUE(f.open(f.tree));
  f.rename("@P1@", "Jon");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); }));
  // Only 5 of the 20 s have passed, so the publish is still due when the tree is left.
  f.timers.advance(5s);
  // No status is given, so the upload succeeds but takes 200 ms. The publish of the old tree is
  // then still running while the other one opens, and it must work on what it took along.
  f.server->script(Script{.method = "POST", .path = f.views(), .delay = 200ms});
  ASSERT_TRUE(f.open(other, "Lees"));
  ASSERT_TRUE(waitUntil([&] { return f.published().size() == 1u; }));
  f.settle();
  EXPECT_NE(f.published()[0].find("\"Jon\""), std::string::npos) << "the tree left, as it was left";
  // No request about views may name the newly opened tree, which was never shared.
  for (const auto& request : f.server->requestsTo("/collections/tree_views/records")) {
    EXPECT_EQ(request.query.find(other), std::string::npos);
  }
  EXPECT_FALSE(f.provider->error());
  EXPECT_EQ(f.provider->sharing(), TreeSharing::unsaved(other, "Lees"));
  // The new tree shows its own "John", not the edit made in the tree that was left.
  EXPECT_EQ(f.givenName("@P1@"), "John");
  f.timers.advance(60s);
  f.settle();
  EXPECT_EQ(f.published().size(), 1u) << "the timer went with the tree";

  // Disposing publishes nothing.
  ASSERT_TRUE(f.open(f.tree));
  f.rename("@P1@", "Jonathan");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); }));
  // A publish is due again at this point, but disposing drops it. The count below stays at 1,
  // which is the file from the first part.
  f.provider->dispose();
  f.timers.advance(60s);
  f.settle();
  EXPECT_EQ(f.published().size(), 1u);
}

// The timers are not moved after the push, so the 20 s are still running. finishBeforeQuit has to
// start the publish itself and not just wait for one.
TEST(GedcomProviderSharing, QuittingWaitsForTheDuePublish) {
  SharingFixture f;
  f.share(f.tree);
  ASSERT_TRUE(f.open(f.tree));
  f.rename("@P1@", "Jon");
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return !f.provider->unsaved(); }));
  f.server->script(Script{.method = "POST", .path = f.views(), .delay = 200ms});
  QCoro::waitFor(f.provider->finishBeforeQuit());
  // Checked without a further wait: the file must have been sent by the time finishBeforeQuit
  // returns.
  EXPECT_EQ(f.published().size(), 1u);
  EXPECT_EQ(f.server->log().back().method, "POST") << "no old views to delete";
}

TEST(GedcomProviderSharing, RenamingATreeRenamesItsSharing) {
  SharingFixture f;
  const std::string sharing = f.share(f.tree);
  ASSERT_TRUE(f.open(f.tree));
  // The trimmed name goes to the tree's record, to its sharing record and to the settings held by
  // the provider.
  ASSERT_TRUE(run(f.provider->renameTree(f.client, f.tree, " Smith family ")).value);
  EXPECT_EQ(f.server->record("tree_sharing", sharing)->at("name"), "Smith family");
  EXPECT_EQ(f.provider->sharing()->name(), "Smith family");
  // Only the name changes; a rename that wrote fresh settings would lose the people.
  EXPECT_EQ(f.provider->sharing()->people(), (std::vector<std::string>{"bob@x"}));

  // A tree never shared gets no sharing record; a refused sharing rename
  // leaves the tree renamed.
  const std::string lees = f.addTree("Lees", std::nullopt);
  ASSERT_TRUE(run(f.provider->renameTree(f.client, lees, "Lee family")).value);
  // The one record is that of the first tree. Renaming a tree must not start to share it.
  EXPECT_EQ(run(f.client->collection("tree_sharing").list()).value->size(), 1u);
  f.server->script(Script{.method = "PATCH", .path = f.sharings() + "/" + sharing, .status = 500,
                          .body = R"({"status":500,"message":"Down.","data":{}})"});
  const auto renamed = run(f.provider->renameTree(f.client, f.tree, "Smiths of Ashby"));
  ASSERT_TRUE(renamed.value) << renamed.message().value_or("");
  EXPECT_EQ(f.server->record("trees", f.tree)->at("name"), "Smiths of Ashby");
  EXPECT_EQ(f.provider->document()->filename(), "Smiths of Ashby");
  // After the refusal the provider keeps the name the server still has for the sharing, so the two
  // names differ while the tree's own is new.
  EXPECT_EQ(f.provider->sharing()->name(), "Smith family");
}

TEST(GedcomProviderSharing, DeletingUnsharesFirst) {
  SharingFixture f;
  // Each doomed tree gets one record in each collection the deletion touches. The log is emptied
  // last, so only requests of the deletion are counted.
  const auto prepare = [&] {
    const std::string tree = f.addTree("Doomed", std::nullopt);
    f.share(tree);
    f.server->addRecord("tree_views", {{"treeId", tree}, {"level", "shared"}}, f.client->user()->id);
    f.server->addRecord("media", {{"treeId", tree}}, f.client->user()->id);
    f.server->clearLog();
    return tree;
  };
  const std::string tree = prepare();
  ASSERT_FALSE(run(f.provider->deleteTree(f.client, tree)).error);
  std::vector<std::string> order;
  for (const auto& request : f.server->log()) {
    if (request.method != "DELETE") continue;
    // Cuts the path down to the collection: what follows "collections/" up to the next slash, for
    // example "tree_views" from "tree_views/records/" and an id.
    const std::string collection = request.path.substr(f.api("collections/").size());
    order.push_back(collection.substr(0, collection.find('/')));
  }
  // The views go first and the tree last. If a deletion stops halfway, no published view can
  // outlive its tree.
  EXPECT_EQ(order, (std::vector<std::string>{"tree_views", "tree_sharing", "media", "trees"}));

  // A server without sharing answers 404 and the tree still goes; any other
  // refusal stops the deletion before anything is deleted.
  struct Case {
    const char* name;
    int status;
    bool deleted;
  };
  for (const Case& c : {Case{"no sharing collection", 404, true}, Case{"refused", 500, false}}) {
    SCOPED_TRACE(c.name);
    const std::string next = prepare();
    // Reading the views is where unsharing meets the refusal. The body says status 0 in both
    // cases, so the HTTP status alone decides the outcome.
    f.server->script(Script{.method = "GET", .path = f.views(), .status = c.status,
                            .body = R"({"status":0,"message":"No.","data":{}})"});
    const auto outcome = run(f.provider->deleteTree(f.client, next));
    EXPECT_EQ(!outcome.error, c.deleted) << outcome.message().value_or("");
    EXPECT_EQ(f.server->record("trees", next).has_value(), !c.deleted);
    std::size_t deletes = 0;
    // The comparison adds 1 for each DELETE. After the 404 the whole unsharing step is skipped,
    // which leaves two deletes of the four seen above.
    for (const auto& request : f.server->log()) deletes += request.method == "DELETE";
    EXPECT_EQ(deletes, c.deleted ? 2u : 0u) << "the picture and the tree, or nothing";
  }
}

// Ann shares the Smiths with Bob, who then signs in.
struct SharedWithBob : SharingFixture {
  // The id of the saved sharing record, which is what openSharedTree takes.
  std::string shareId;
  // The digest of the first picture of @P1@, the key under which an opened view lists the ticket
  // for it.
  std::string digest;

  // Uses EXPECT and not ASSERT because a fatal assertion returns from the function, which a
  // constructor does not allow. The provider still holds the owner's tree when this ends; only the
  // client has changed its user.
  SharedWithBob() {
    EXPECT_TRUE(open(tree));
    const auto saved = run(provider->saveSharing(provider->sharing()->copyWith(
        {.sharedBy = "Ann", .people = std::vector<std::string>{"bob@x"}})));
    shareId = *saved.value->id();
    digest = *provider->document()->individuals().at("@P1@").media().at(0).digest();
    // Has to come before the sign-out, since the record is given to the user who is signed in now.
    const std::string media = server->addRecord("media", {{"treeId", tree}, {"digest", digest}}, client->user()->id);
    server->addFile("media", media, "john.png", "PNG BYTES");
    server->addUser("bob@x", "pw", "Bob");
    EXPECT_TRUE(run(client->signOut()).value);
    EXPECT_TRUE(run(client->signIn("bob@x", "pw")).value);
  }
  std::vector<fake_server::LoggedRequest> ticketFetches() const {
    std::vector<fake_server::LoggedRequest> out;
    // Pictures of a shared view are fetched by ticket, so the path is enough to tell them from
    // other requests.
    for (const auto& request : server->log()) {
      if (request.path.find("/tickets/") != std::string::npos) out.push_back(request);
    }
    return out;
  }
};

TEST(GedcomProviderSharing, ASharedTreeOpensViewOnlyWithItsPictures) {
  SharedWithBob f;
  f.provider->createNew();
  QCoro::waitFor(f.provider->openSharedTree(f.client, f.shareId));
  ASSERT_FALSE(f.provider->error()) << *f.provider->error();
  ASSERT_TRUE(f.provider->sharedView());
  EXPECT_EQ(f.provider->sharedView()->sharedBy, "Ann");
  EXPECT_EQ(f.provider->document()->individuals().size(), 3u);
  // View only means that nothing is left to write with or to poll: no client, no editable tree and
  // no pending timer. An edit throws at once and is not dropped silently.
  EXPECT_FALSE(f.provider->client()) << "nothing to push to";
  EXPECT_FALSE(f.provider->pvoxTree());
  EXPECT_EQ(f.timers.pending(), 0);
  EXPECT_THROW(f.provider->addIndividual({.givenName = "Eve"}), StateError);

  const GedcomMedia picture = f.provider->document()->individuals().at("@P1@").media().at(0);
  ASSERT_TRUE(media_storage::isRemoteMedia(picture));
  f.server->clearLog();
  // Two views ask at once: one fetch.
  auto first = remoteMediaLoader()(picture);
  // The second call is made before the first is awaited, so it has to join the fetch under way.
  // The third below comes after both and is served from what was kept, hence one fetch for three
  // calls.
  auto second = remoteMediaLoader()(picture);
  EXPECT_EQ(QCoro::waitFor(std::move(first)), "PNG BYTES");
  EXPECT_EQ(QCoro::waitFor(std::move(second)), "PNG BYTES");
  EXPECT_EQ(QCoro::waitFor(remoteMediaLoader()(picture)), "PNG BYTES");
  EXPECT_EQ(f.ticketFetches().size(), 1u);
  // A picture the view has no ticket for, or without a digest: nothing, unasked.
  const GedcomMedia unknown(GedcomMedia::Fields{.file = "x.png", .digest = "sha256:00"});
  EXPECT_FALSE(QCoro::waitFor(remoteMediaLoader()(unknown)));
  EXPECT_FALSE(QCoro::waitFor(remoteMediaLoader()(GedcomMedia(GedcomMedia::Fields{.file = "y.png"}))));
  EXPECT_EQ(f.ticketFetches().size(), 1u);

  // Leaving the view empties the loader.
  f.provider->createNew();
  // The loader is found through a free function and not through the provider, so the provider has
  // to take it back when the view is left.
  EXPECT_FALSE(remoteMediaLoader());
  EXPECT_FALSE(f.provider->sharedView());
}

TEST(GedcomProviderSharing, AFailedPictureFetchIsTriedAgain) {
  SharedWithBob f;
  QCoro::waitFor(f.provider->openSharedTree(f.client, f.shareId));
  ASSERT_TRUE(f.provider->sharedView());
  const GedcomMedia picture = f.provider->document()->individuals().at("@P1@").media().at(0);
  f.server->clearLog();
  // The view maps a digest to the path of its ticket, so the same text can be used to script the
  // failure.
  const std::string ticket = f.provider->sharedView()->pictures.at(f.digest);
  f.server->script(Script{.method = "GET", .path = ticket, .status = 500,
                          .body = R"({"status":500,"message":"No.","data":{}})"});
  // The failed fetch gives no bytes and is not remembered. The next call asks again and succeeds,
  // which makes two fetches.
  EXPECT_FALSE(QCoro::waitFor(remoteMediaLoader()(picture)));
  EXPECT_EQ(QCoro::waitFor(remoteMediaLoader()(picture)), "PNG BYTES");
  EXPECT_EQ(f.ticketFetches().size(), 2u);
}

TEST(GedcomProviderSharing, AProviderThatGoesTakesItsPictureHookAlong) {
  SharedWithBob f;
  QCoro::waitFor(f.provider->openSharedTree(f.client, f.shareId));
  ASSERT_TRUE(f.provider->sharedView());
  // Makes sure that a loader was set, otherwise the last check would hold without proving
  // anything.
  ASSERT_TRUE(remoteMediaLoader());
  // The hook outlives the object unless the destructor clears it, and a later call would then
  // reach a provider that is gone.
  f.provider.reset();
  EXPECT_FALSE(remoteMediaLoader());
}

// The same share id leads to two results depending on who is signed in: the recipient gets a view,
// the owner the tree itself with editing, sharing settings and polling.
TEST(GedcomProviderSharing, OnesOwnShareOpensAsAServerTree) {
  SharedWithBob f;
  ASSERT_TRUE(run(f.client->signOut()).value);
  ASSERT_TRUE(run(f.client->signIn("ann@example.org", "pw")).value);
  f.provider->createNew();
  QCoro::waitFor(f.provider->openSharedTree(f.client, f.shareId));
  ASSERT_FALSE(f.provider->error()) << *f.provider->error();
  EXPECT_FALSE(f.provider->sharedView());
  EXPECT_EQ(f.provider->remoteTreeId(), f.tree);
  // The tree's own name, read from the server tree and not from a view.
  EXPECT_EQ(f.provider->document()->filename(), "Smiths");
  EXPECT_TRUE(f.provider->sharing()->id());
  EXPECT_EQ(f.timers.pending(), 1) << "polling";
}

TEST(GedcomProviderSharing, OpeningFailures) {
  SharedWithBob f;
  // This ticket leads to valid JSON that is an array and so cannot be a shared view.
  const std::string bad = f.server->addTicket("[1,2]");
  struct Case {
    const char* name;
    Json answer;
    std::string error;
  };
  // A refusal can come with status 200 and an error field; its message is then shown as it stands.
  // A view that cannot be read gets the general sentence, of which only the start is compared.
  const std::vector<Case> cases = {
      {"not shared", Json{{"error", "not-shared"}, {"message", "Ask Ann."}}, "Ask Ann."},
      {"not a view", Json{{"document", bad}}, "Failed to open the shared tree: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round needs a server tree of its own to leave, because the failure of the round before
    // ended without one.
    ASSERT_TRUE(f.open(f.addTree("Mine", pvox_genealogy_fixtures::kSmithFamilyDocument), "Mine"));
    f.server->script(Script{.method = "POST", .path = f.api("functions/open_shared_tree"), .status = 200,
                            .body = QByteArray::fromStdString(c.answer.dump())});
    const int before = f.notifications;
    QCoro::waitFor(f.provider->openSharedTree(f.client, "s1"));
    ASSERT_TRUE(f.provider->error());
    EXPECT_TRUE(f.provider->error()->starts_with(c.error)) << *f.provider->error();
    EXPECT_FALSE(f.provider->sharedView());
    EXPECT_FALSE(f.provider->remoteTreeId()) << "the tree before was left";
    // Listeners must hear at least two changes, so a single notice for the final error would not
    // be enough.
    EXPECT_GE(f.notifications, before + 2);
    f.provider->clearError();
  }
}

TEST(GedcomProviderSharing, AShareAnsweredAfterSomethingElseOpenedIsDropped) {
  SharedWithBob f;
  // The answer itself is the normal one, only 300 ms late. The share is thus dropped because
  // something else was opened and not because of an error.
  f.server->script(Script{.method = "POST", .path = f.api("functions/open_shared_tree"), .delay = 300ms});
  // The coroutine starts at the call and runs until it waits for the server, so createNew below
  // falls in the middle of the opening.
  auto opening = f.provider->openSharedTree(f.client, f.shareId);
  f.provider->createNew();
  // Waits until the late answer has been handled; checking earlier would prove nothing about it.
  QCoro::waitFor(std::move(opening));
  EXPECT_FALSE(f.provider->sharedView());
  EXPECT_TRUE(f.provider->document()->individuals().empty());
  EXPECT_FALSE(remoteMediaLoader());
}

}  // namespace
