// Collections, records and tree documents against the fake server.
#include <gtest/gtest.h>

#include "app/storage_test_support.h"
#include "pelvox/format.h"
#include "pelvox/merge.h"
#include "pelvox/parser.h"
#include "pelvox/patch.h"

namespace {

using fake_server::Script;
using storage_test::ClientFixture;
using storage_test::run;

// Exercises the storage client's record listings, uploads, tree documents and server functions
// against a fake server, partly with the fake's real storage and partly with scripted answers. A
// script is tied to a path and is met by the next matching call, so it must be queued before that
// call, and several for one path are met in the order they were queued. Document tests build on a
// fixture that is already signed in and owns one tree. Revisions link the steps: a write returns a
// new one, and a later write that names an old one is refused.
std::string apiPath(const ClientFixture& f, const std::string& rest) { return "/api/db/" + f.server->slug() + "/" + rest; }

TEST(DovrineCollectionTest, PagingStopsWithoutTotalPagesAndAtAnEmptyPage) {
  ClientFixture f;
  f.signedIn();
  const std::string records = apiPath(f, "collections/trees/records");
  // Without `totalPages` the client cannot know of further pages, so it must stop after this one.
  f.server->script(Script{.method = "GET", .path = records, .status = 200, .body = R"({"items":[{"id":"a"},{"id":"b"}]})"});
  const auto single = run(f.client->collection("trees").list());
  ASSERT_TRUE(single.value);
  EXPECT_EQ(single.value->size(), 2u);
  // The log was not cleared after signing in, hence two entries for one page.
  EXPECT_EQ(f.server->log().size(), 2u) << "sign-in and one page";

  f.server->clearLog();
  f.server->script(Script{.method = "GET", .path = records, .status = 200, .body = R"({"items":[{"id":"a"}],"totalPages":3})"});
  // The count still promises three pages, but an empty page ends the listing; page 3 is never
  // asked for, which the log size below confirms.
  f.server->script(Script{.method = "GET", .path = records, .status = 200, .body = R"({"items":[],"totalPages":3})"});
  const auto stopped = run(f.client->collection("trees").list());
  EXPECT_EQ(stopped.value->size(), 1u);
  ASSERT_EQ(f.server->log().size(), 2u);
  EXPECT_EQ(f.server->log()[1].queryValue("page"), "2");

  // A later page's failure fails the whole listing.
  f.server->script(Script{.method = "GET", .path = records, .status = 200, .body = R"({"items":[{"id":"a"}],"totalPages":2})"});
  // The first page succeeded, yet its record is not returned: a caller gets the error instead of a
  // listing that looks complete.
  f.server->script(Script{.method = "GET", .path = records, .status = 500, .body = R"({"message":"Broken."})"});
  EXPECT_EQ(run(f.client->collection("trees").list()).message(), "Broken.");
}

TEST(DovrineCollectionTest, RealPagingAndOwnership) {
  ClientFixture f;
  const DovrineUser ann = f.signedIn();
  const std::string bob = f.server->addUser("bob@example.org", "pw");
  // 450 records at 200 to a page make pages of 200, 200 and 50, hence the three requests expected
  // below.
  for (int i = 0; i < 450; ++i) f.server->addRecord("trees", {{"name", std::string("T").append(std::to_string(i))}}, ann.id);
  f.server->addRecord("trees", {{"name", "Bob's"}}, bob);
  f.server->clearLog();
  const auto all = run(f.client->collection("trees").list(std::vector<std::string>{"id", "name"}));
  ASSERT_TRUE(all.value) << all.message().value_or("");
  EXPECT_EQ(all.value->size(), 450u) << "users see only their own records";
  EXPECT_EQ(f.server->log().size(), 3u);
  // The last index checks that the pages are joined in order: `T449` is the 450th record added and
  // sits on the third page.
  EXPECT_EQ((*all.value)[449]["name"], DovrineJson("T449"));
  EXPECT_FALSE((*all.value)[0]["_revision"]) << "fields limit the answer";

  EXPECT_FALSE(*run(f.client->collection("media").first()).value) << "first on an empty collection";
  // The filter must match the whole name, as `T70` to `T79` also begin with `T7`.
  const auto firstTree = run(f.client->collection("trees").first(std::nullopt, dovrine_client::dovrineEq("name", "T7")));
  // There are two layers here: the outcome's value says the call worked, and the optional inside
  // it says a record was found. An empty collection fills the first and leaves the second empty.
  ASSERT_TRUE(*firstTree.value);
  EXPECT_EQ((**firstTree.value)["name"], DovrineJson("T7"));
}

TEST(DovrineCollectionTest, SiteSettingsArePublic) {
  ClientFixture f;
  // No owner is given and nobody signs in, so the read below works without a session, while the
  // same client is refused the trees with a 401.
  f.server->addRecord("site_settings", {{"inductionEnabled", false}});
  const auto settings = run(f.client->collection("site_settings").first());
  ASSERT_TRUE(settings.value) << settings.message().value_or("");
  EXPECT_EQ((**settings.value)["inductionEnabled"], DovrineJson(false));
  EXPECT_EQ(run(f.client->collection("trees").list()).status(), 401);
}

TEST(DovrineCollectionTest, CreateUpdateDeleteAndFiles) {
  ClientFixture f;
  f.signedIn();
  auto trees = f.client->collection("trees");
  // `_revision` is asked for by name, since listed fields limit the answer and the update below is
  // compared with this revision.
  const auto created = run(trees.create({{"name", "Mine"}}, std::vector<std::string>{"id", "name", "updated", "_revision"}));
  ASSERT_TRUE(created.value) << created.message().value_or("");
  const std::string id = created.value->id();
  const auto updated = run(trees.update(id, {{"name", "Renamed"}}));
  EXPECT_EQ((*updated.value)["name"], DovrineJson("Renamed"));
  EXPECT_NE(updated.value->revision(), created.value->revision());
  EXPECT_EQ(run(trees.get(id)).value->revision(), updated.value->revision());
  EXPECT_FALSE(run(trees.remove(id)).error);
  EXPECT_EQ(run(trees.get(id)).status(), 404);

  // The length is given because of the binary content: 31 written characters plus the literal's
  // closing zero make 32. The line break followed by dashes resembles a multipart boundary, and
  // the upload must carry it through unchanged.
  const QByteArray picture("\x89PNG\r\n\x1a\nbytes\r\n--not-a-boundary", 32);
  // The quotes in the file name would end the quoted name in the part's header, so they are
  // replaced: `my "pic".png` is stored as `my _pic_.png`.
  const auto withFile = run(f.client->collection("media").createWithFile(
      {{"treeId", "t1"}, {"digest", "sha256:00"}, {"mime", "image/png"}}, picture,
      std::vector<std::string>{"id", "digest", "file"}, "my \"pic\".png", "image/png"));
  ASSERT_TRUE(withFile.value) << withFile.message().value_or("");
  const std::string file = (*withFile.value)["file"]->get<std::string>();
  EXPECT_EQ(file, "my _pic_.png") << "quotes never reach the part's header";
  // Fetches by the name the server stored, not by the name that was passed in.
  EXPECT_EQ(run(f.client->collection("media").fileBytes(withFile.value->id(), file)).value, picture);
  // `rfind` with position 0 can match only at the start, so a result of 0 means the header begins
  // with this text.
  EXPECT_EQ(f.server->log().back().header("Authorization")->rfind("Bearer ", 0), 0u);
}

// A signed-in client with one tree of its own and no document yet. Tests use `path` to script
// answers for that tree's document and to compare with the log.
struct DocumentFixture : ClientFixture {
  std::string tree;
  std::string path;
  // Signing in has to come first, because the tree's owner is read from the client's user; without
  // an owner that matches, the tree would not be visible to this client.
  explicit DocumentFixture(DovrineClient::Limits limits = {}) : ClientFixture(limits) {
    signedIn();
    tree = server->addRecord("trees", {{"name", "T"}}, client->user()->id);
    path = "/api/db/" + server->slug() + "/collections/trees/records/" + tree + "/pvox/document";
  }
  // Read from the server on every call, because a document write changes it. A test that needs the
  // earlier value must keep a copy before writing.
  std::string revision() const { return server->record("trees", tree)->at("_revision").get<std::string>(); }
};

TEST(DovrineDocumentTest, ReadsRevisionAndDigestHeaders) {
  DocumentFixture f;
  auto trees = f.client->collection("trees");
  EXPECT_EQ(run(trees.getDocument(f.tree)).status(), 404) << "no document yet";
  // Switches the fake from answering 404 to answering with an empty text. The revision is then
  // still the tree's own, but there is no digest.
  f.server->emptyDocumentWhenNone = true;
  const auto empty = run(trees.getDocument(f.tree));
  ASSERT_TRUE(empty.value);
  EXPECT_EQ(empty.value->text, "");
  EXPECT_EQ(empty.value->revision, f.revision());
  EXPECT_EQ(empty.value->digest, "");

  // An ETag is reduced to the bare revision: `W/"r1"` loses the weak mark and the quotes and gives
  // `r1`. Absent headers read as empty strings, not as a failure.
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string revision, digest;
  } cases[] = {
      {{{"ETag", "W/\"r1\""}, {"x-pvox-digest", "sha256:ab"}}, "r1", "sha256:ab"},
      {{{"ETag", "\"r2\""}}, "r2", ""},
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    f.server->script(Script{.method = "GET", .path = f.path, .status = 200, .body = "t 1\n", .headers = c.headers});
    const auto read = run(trees.getDocument(f.tree));
    ASSERT_TRUE(read.value);
    EXPECT_EQ(read.value->revision, c.revision);
    EXPECT_EQ(read.value->digest, c.digest);
    EXPECT_EQ(read.value->text, "t 1\n");
  }
  // The byte C3 opens a two-byte UTF-8 sequence and `(` cannot continue it, so the text is not
  // valid UTF-8 and is refused instead of being altered on reading.
  f.server->script(Script{.method = "GET", .path = f.path, .status = 200, .body = "\xc3("});
  EXPECT_EQ(run(trees.getDocument(f.tree)).kind(), "malformed");
}

TEST(DovrineDocumentTest, PutWithAndWithoutIfMatch) {
  DocumentFixture f;
  auto trees = f.client->collection("trees");
  const std::string text = "%pelvox 0 genealogy/t/v0\n\nt { a 1 }\n";
  // No revision is passed, so the write is unconditional and carries no `If-Match`.
  const auto imported = run(trees.putDocument(f.tree, text));
  ASSERT_TRUE(imported.value) << imported.message().value_or("");
  EXPECT_FALSE(f.server->log().back().header("If-Match"));
  EXPECT_EQ(f.server->log().back().header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(imported.value->revision, f.revision());
  const auto read = run(trees.getDocument(f.tree));
  EXPECT_EQ(read.value->text, text);
  EXPECT_EQ(read.value->digest, imported.value->digest);

  // The revision is passed bare and the client adds the quotes that an entity tag needs in the
  // header.
  const auto stale = run(trees.putDocument(f.tree, text, "r-old"));
  EXPECT_EQ(stale.kind(), "stale");
  EXPECT_EQ(f.server->log().back().header("If-Match"), "\"r-old\"");
  // Uses the revision read before the stale attempt; it still matches because a refused write
  // changes nothing.
  const auto current = run(trees.putDocument(f.tree, "%pelvox 0 genealogy/t/v0\n\nt { a 2 }\n", read.value->revision));
  ASSERT_TRUE(current.value);
  EXPECT_NE(current.value->revision, read.value->revision) << "every write changes the revision";
}

TEST(DovrineDocumentTest, PatchAppliesOrIsStale) {
  DocumentFixture f;
  auto trees = f.client->collection("trees");
  const std::string text = "%pelvox 0 genealogy/t/v0\n\nt { a 1 }\n";
  f.server->setDocument(f.tree, text);
  // The patch is made from parsed values, not from text lines, and is then written out as a
  // document of its own, which is the form the server takes.
  const auto from = pelvox::parse(text).body;
  const auto to = pelvox::parse("t { a 2 }\n").body;
  const std::string patch = pelvox::formatDocument(pelvox::diffValues(from, to).toDocument());
  const auto applied = run(trees.patchDocument(f.tree, patch, f.revision()));
  ASSERT_TRUE(applied.value) << applied.message().value_or("");
  // Compares values, not text, since the server may lay out the patched document differently.
  EXPECT_TRUE(pelvox::equalValues(pelvox::parse(*f.server->document(f.tree)).body, to));
  EXPECT_EQ(applied.value->revision, f.revision());

  // No revision is sent, so the refusal can come only from the patch itself: it was made against
  // `a 1`, and the document now holds `a 2`.
  const auto again = run(trees.patchDocument(f.tree, patch, std::nullopt));
  EXPECT_EQ(again.kind(), "stale-patch") << "its base is no longer current";
  EXPECT_EQ(again.status(), 409);
  // The patch is out of date here as well, but the wrong revision is what gets reported, as
  // `stale` and not as `stale-patch`.
  EXPECT_EQ(run(trees.patchDocument(f.tree, patch, "r-old")).kind(), "stale");
}

// Small ceilings (64 KiB for JSON, 1 MiB for transfers) against answers of
// 64 MiB: each call fails with the sentence as soon as the announced length
// or the bytes read pass its ceiling, and the client keeps working.
TEST(DovrineAnswerCeilingTest, OversizedAnswersFailEarlyWithASentence) {
  using namespace std::chrono_literals;
  // A streamed answer stalls once it has brought its ceiling and one read
  // buffer more: the client can only refuse from what it received, since a
  // client that waited for the rest would run into its time limit and say so
  // instead. The limits only end a client that waits (the test then fails).
  constexpr qint64 kJsonCeiling = 64 << 10;
  constexpr qint64 kTransferCeiling = 1 << 20;
  constexpr qint64 kReadBuffer = 1 << 20;
  // The sign-in in the fixture runs under these small ceilings too. Limits of 60 seconds are far
  // beyond what a refusal needs, so a time-out would show up as a different sentence.
  DocumentFixture f(DovrineLimits{
      .call = 60s, .transfer = 60s, .answerBytes = kJsonCeiling, .transferBytes = kTransferCeiling});
  const std::string records = apiPath(f, "collections/trees/records");
  // Cuts the document suffix off the tree's path to get the record's path, then names a file below
  // it.
  const std::string file = f.path.substr(0, f.path.size() - std::string("/pvox/document").size()) + "/files/big.png";
  const std::string json = "The server's answer is larger than the 64 KB this call accepts.";
  const std::string transfer = "The server's answer is larger than the 1 MB this call accepts.";
  constexpr qint64 kHuge = qint64(64) << 20;
  // 64 KiB plus 1 MiB, that is 1114112 bytes. If the client's read buffer grew past `kReadBuffer`,
  // the stall could come before the client has seen enough to refuse.
  constexpr qint64 kJsonStall = kJsonCeiling + kReadBuffer;
  constexpr qint64 kTransferStall = kTransferCeiling + kReadBuffer;
  auto trees = f.client->collection("trees");
  const auto list = [&] { return run(trees.list()); };
  const auto document = [&] { return run(trees.getDocument(f.tree)); };
  const auto picture = [&] { return run(f.client->collection("trees").fileBytes(f.tree, "big.png")); };
  // A body of kHuge filler bytes without a length, stalled after `stall` bytes.
  const auto unmeasured = [&](const std::string& path, int status, qint64 stall) {
    // Leaves out the length so that the client has to count, and stalls so that it cannot reach
    // the end of the answer.
    return Script{.path = path, .status = status, .streamLength = kHuge, .withoutLength = true, .stallAfter = stall};
  };
  // The first case sends two bytes but announces 64 MiB, so it can fail only on the announced
  // length. The case with status 500 shows that an error body is held to the ceiling of the call
  // that asked for it, here the transfer ceiling, and that the size sentence takes the place of
  // the usual one for a refusal.
  struct Case {
    const char* name;
    Script script;
    std::function<std::optional<std::string>()> call;
    std::string message;
  } cases[] = {
      {"JsonAnnouncedOnly", Script{.path = records, .status = 200, .body = "{}", .announcedLength = kHuge},
       [&] { return list().message(); }, json},
      {"JsonStreamedWithoutLength", unmeasured(records, 200, kJsonStall), [&] { return list().message(); }, json},
      {"DocumentAnnounced", Script{.path = f.path, .status = 200, .streamLength = kHuge, .stallAfter = kTransferStall},
       [&] { return document().message(); }, transfer},
      {"DocumentStreamedWithoutLength", unmeasured(f.path, 200, kTransferStall), [&] { return document().message(); },
       transfer},
      {"RefusalStreamedWithoutLength", unmeasured(f.path, 500, kTransferStall), [&] { return document().message(); },
       transfer},
      {"FileStreamedWithoutLength", unmeasured(file, 200, kTransferStall), [&] { return picture().message(); },
       transfer},
  };
  // Not const, because the script is moved out of the case.
  for (Case& c : cases) {
    f.server->script(std::move(c.script));
    EXPECT_EQ(c.call(), c.message) << c.name;
  }

  // An answer at its ceiling passes, and the client still works.
  f.server->script(Script{.path = f.path, .status = 200, .streamLength = 1 << 20});
  // 1 << 20 bytes is exactly the transfer ceiling: the limit is inclusive, and one more byte would
  // be too many.
  const auto atCeiling = document();
  ASSERT_TRUE(atCeiling.value) << atCeiling.message().value_or("");
  EXPECT_EQ(atCeiling.value->text.size(), std::size_t(1) << 20);
  // A listing runs under the JSON ceiling, so this checks the other kind of call after the
  // refusals as well.
  EXPECT_TRUE(list().value);
}

TEST(DovrineFunctionTest, SharedTreesAndTickets) {
  ClientFixture f;
  const DovrineUser ann = f.signedIn();
  f.server->sharedTrees = {{"items", {{{"share", "s1"}, {"name", "T"}, {"sharedBy", "Bob"}, {"level", "shared"}}}}};
  const auto shared = run(f.client->runFunction("shared_trees"));
  ASSERT_TRUE(shared.value && *shared.value);
  EXPECT_EQ((**shared.value)["items"][0]["share"], "s1");
  // A function called without arguments still sends an empty object, not an empty body.
  EXPECT_EQ(f.server->log().back().body, QByteArray("{}"));

  const std::string tree = f.server->addRecord("trees", {{"name", "T"}}, ann.id);
  // Both the share and the view belong to someone else, so a plain listing would not show them to
  // this user; the function is the way in.
  const std::string share =
      f.server->addRecord("tree_sharing", {{"treeId", tree}, {"audience", "signed-in"}}, "someone-else");
  const std::string view = f.server->addRecord("tree_views", {{"treeId", tree}, {"level", "signed-in"}}, "someone-else");
  f.server->addFile("tree_views", view, "view-signed-in.json", "t 1\n");
  const auto opened = run(f.client->runFunction("open_shared_tree", DovrineJson{{"share", share}}));
  // The function answers with a path on the server, not with the content. That path is the ticket,
  // and it is fetched in a second call.
  const std::string ticket = (**opened.value)["document"].get<std::string>();
  EXPECT_EQ(run(f.client->ticketBytes(ticket)).value, QByteArray("t 1\n"));
  const std::string full = f.server->origin().toStdString() + ticket;
  EXPECT_EQ(run(f.client->ticketBytes(full)).value, QByteArray("t 1\n")) << "a full address is taken whole";
  // An address taken whole must not lead to local files or built-in resources, so other schemes
  // are refused with an error.
  for (const char* local : {"file:///etc/passwd", "qrc:/x"}) {
    EXPECT_EQ(run(f.client->ticketBytes(local)).kind(), "dovrine") << local;
  }
}

}  // namespace
