// Sharing settings, published views and opening a share, against the fake server.
#include <gtest/gtest.h>

#include "app/storage_test_support.h"
#include "app/server/sharing_service.h"
#include "gedcom/gedcom_service.h"

namespace {

using fake_server::Json;
using fake_server::Script;
using storage_test::ClientFixture;
using storage_test::run;

// Checks TreeSharingService through a client signed in to a fake server, judging it by the
// outcomes returned, the requests logged and the records left behind. Settings live in
// tree_sharing; publish turns them and a tree into one tree_views record per level, and open asks
// a server function for a ticket to the view's document. Each test builds its own fixture, so
// neither log nor store carries over. Tests that compare positions in the log seed first, clear
// it, make the call, and read it before any viewsOf, whose own listing would add to it. The fixed
// year keeps results independent of the clock.
constexpr int kYear = 2026;

// A dead man with a photo and his living wife.
constexpr const char* kTree = R"(0 HEAD
1 SUBM @U1@
0 @I1@ INDI
1 NAME John /Smith/
1 DEAT
2 DATE 1970
1 FAMS @F1@
0 @I2@ INDI
1 NAME Mary /Jones/
1 BIRT
2 DATE 1950
1 FAMS @F1@
0 @F1@ FAM
1 HUSB @I1@
1 WIFE @I2@
0 TRLR
)";

// Attaches the photos by building changed copies, as john is a reference into the parsed document
// and withIndividual returns a new one. The digests come in the order bb, aa, so a sorted picture
// list can be told from one in tree order.
GedcomDocument tree() {
  GedcomDocument document = GedcomService::parse(kTree, "smiths.ged");
  const GedcomIndividual& john = document.individuals().at("@I1@");
  const GedcomMedia photo(GedcomMedia::Fields{.file = "john.jpg", .digest = "sha256:bb"});
  const GedcomMedia other(GedcomMedia::Fields{.file = "j2.jpg", .digest = "sha256:aa"});
  return document.withIndividual(john.copyWith({.media = std::vector<GedcomMedia>{photo, other}}));
}

// The base class and then the members are built in order, so the client exists and Ann is signed
// in before the service is made.
struct SharingFixture : ClientFixture {
  DovrineUser ann = signedIn();
  TreeSharingService service{client, [] { return kYear; }};

  std::string apiPath(const std::string& rest) const { return "/api/db/" + server->slug() + "/" + rest; }
  std::string views() const { return apiPath("collections/tree_views/records"); }
  std::string sharings() const { return apiPath("collections/tree_sharing/records"); }
  // Methods and paths of the logged requests to the views, in order.
  std::vector<std::string> viewCalls() const {
    std::vector<std::string> calls;
    for (const auto& request : server->log()) {
      // Cutting off the common prefix leaves "GET " for a listing, "POST " for a create and
      // "DELETE /" plus the id for a single record; the blank after the method stays.
      if (request.path.starts_with(views())) calls.push_back(request.method + " " + request.path.substr(views().size()));
    }
    return calls;
  }
  // Puts a view straight into the store, owned by Ann and without a file, to stand for one left by
  // an earlier publish. Returns the new id.
  std::string addView(const std::string& treeId, const std::string& level) {
    return server->addRecord("tree_views", {{"treeId", treeId}, {"level", level}}, ann.id);
  }
  // Lists through the client with a treeId filter. The tests rely on the records coming back in
  // the order they were created.
  std::vector<Json> viewsOf(const std::string& treeId) {
    std::vector<Json> out;
    const auto listed = run(client->collection("tree_views").list(std::nullopt, DovrineListOptions(dovrine_client::dovrineEq("treeId", treeId))));
    for (const auto& record : *listed.value) out.push_back(record.json());
    return out;
  }
  // No tree_sharing record stands behind the id s1; publish works from the settings it is handed.
  TreeSharing sharing(TreeAudience audience, std::vector<std::string> people, std::string name = "Smiths") {
    return TreeSharing(TreeSharing::Fields{
        .id = "s1", .treeId = "t1", .name = std::move(name), .audience = audience, .people = std::move(people)});
  }
};

// An unsaved value has no id, so the first save creates a record and returns a value with its id.
// Saving a copy of that value then updates the same record.
TEST(TreeSharingServiceTest, LoadWithoutRecordThenSaveCreatesOnceAndUpdates) {
  SharingFixture f;
  const auto loaded = run(f.service.load("t1", "Smiths"));
  ASSERT_TRUE(loaded.value);
  EXPECT_EQ(*loaded.value, TreeSharing::unsaved("t1", "Smiths"));

  const auto first = run(f.service.save(loaded.value->copyWith({.people = std::vector<std::string>{"bob@x"}})));
  ASSERT_TRUE(first.value) << first.message().value_or("");
  ASSERT_TRUE(first.value->id());
  const auto second = run(f.service.save(first.value->copyWith({.audience = TreeAudience::public_})));
  ASSERT_TRUE(second.value);
  EXPECT_EQ(second.value->id(), first.value->id());

  // Saving settings alone writes no views.
  const auto stored = f.viewsOf("t1");
  EXPECT_TRUE(stored.empty());
  const auto records = run(f.client->collection("tree_sharing").list());
  ASSERT_EQ(records.value->size(), 1u);
  EXPECT_EQ((*records.value)[0].json()["audience"], "public");
  int creates = 0;
  // Each match adds true as 1. The whole path must be equal, so a request to a single record below
  // the collection does not count.
  for (const auto& request : f.server->log()) creates += request.method == "POST" && request.path == f.sharings();
  EXPECT_EQ(creates, 1) << "created once";
  // With a record in place the name argument is not used: the result equals the second saved value
  // and still carries Smiths.
  EXPECT_EQ(run(f.service.load("t1", "ignored")).value, second.value);
}

// unshare lists the tree's views and deletes them one by one, and only then looks up and deletes
// the sharing record, so the settings do not vanish while views are still up.
TEST(TreeSharingServiceTest, UnshareDeletesViewsThenSharing) {
  SharingFixture f;
  const std::string v1 = f.addView("t1", "public");
  const std::string v2 = f.addView("t1", "shared");
  const std::string other = f.addView("t2", "public");
  const std::string s1 = f.server->addRecord("tree_sharing", {{"treeId", "t1"}}, f.ann.id);
  // Anything logged during setup goes, so that log()[0] below is the first request of unshare.
  f.server->clearLog();

  ASSERT_FALSE(run(f.service.unshare("t1")).error);
  std::vector<std::string> calls;
  for (const auto& request : f.server->log()) calls.push_back(request.method + " " + request.path);
  // Comparing the whole log pins the order and also proves that nothing else was sent, such as a
  // DELETE for the view of t2.
  EXPECT_EQ(calls, (std::vector<std::string>{"GET " + f.views(), "DELETE " + f.views() + "/" + v1,
                                             "DELETE " + f.views() + "/" + v2, "GET " + f.sharings(),
                                             "DELETE " + f.sharings() + "/" + s1}));
  EXPECT_EQ(f.server->log()[0].queryValue("fields"), "id");
  EXPECT_EQ(f.server->log()[0].queryValue("filter"), "treeId = \"t1\"");
  EXPECT_TRUE(f.server->record("tree_views", other));
}

// An entry needs a share that is text: the object without one, the one with the number 5 and the
// bare string are passed over, so five items give two entries. A missing name becomes "Family
// tree" and a missing sharedBy stays empty.
TEST(TreeSharingServiceTest, SharedWithMeSkipsItemsWithoutAShare) {
  SharingFixture f;
  f.server->sharedTrees = Json::parse(
      R"({"items":[{"share":"s1","name":"Smiths","sharedBy":"Bob","level":"shared"},{"name":"no share"},)"
      R"({"share":5},"text",{"share":"s2"}]})");
  const auto entries = run(f.service.sharedWithMe());
  EXPECT_EQ(*entries.value, (std::vector<SharedTreeEntry>{{"s1", "Smiths", "Bob"}, {"s2", "Family tree", ""}}));
  EXPECT_EQ(f.server->log().back().body, QByteArray("{}"));

  // An answer that is no object, here a bare array, counts as no shares rather than as an error.
  f.server->sharedTrees = Json::array();
  EXPECT_TRUE(run(f.service.sharedWithMe()).value->empty());
}

// A public audience plus one named person needs three levels: public, signed-in and shared. With
// one old view that makes one listing, three creates and one delete, five calls in all.
TEST(TreeSharingServiceTest, PublishCreatesEachLevelThenDeletesTheOldViews) {
  SharingFixture f;
  const std::string old = f.addView("t1", "shared");
  f.server->clearLog();
  ASSERT_FALSE(run(f.service.publish(f.sharing(TreeAudience::public_, {"bob@x"}), tree())).error);

  const auto calls = f.viewCalls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0], "GET ");
  EXPECT_EQ(calls[1], "POST ");
  EXPECT_EQ(calls[3], "POST ");
  EXPECT_EQ(calls[4], "DELETE /" + old) << "old views go after the new ones exist";
  EXPECT_EQ(f.server->log().front().queryValue("fields"), "id,level");

  const auto stored = f.viewsOf("t1");
  ASSERT_EQ(stored.size(), 3u);
  std::vector<std::string> levels;
  for (const Json& view : stored) levels.push_back(view["level"]);
  EXPECT_EQ(levels, (std::vector<std::string>{"public", "signed-in", "shared"}));
  EXPECT_EQ(stored[0]["file"], "view-public.json");
  // The digests are sorted, although the tree holds bb before aa.
  EXPECT_EQ(stored[0]["pictures"], Json::parse(R"(["sha256:aa","sha256:bb"])"));

  const auto bytes = run(f.client->collection("tree_views").fileBytes(stored[0]["id"], "view-public.json"));
  const GedcomDocument publicView = SharedView::decode(bytes.value->toStdString(), "x");
  EXPECT_EQ(publicView.individuals().size(), 1u) << "the living wife is not public";
  const auto shared = run(f.client->collection("tree_views").fileBytes(stored[2]["id"], "view-shared.json"));
  // Mary, born in 1950 and with no death recorded, would be at most 76 in 2026 and counts as
  // living. The shared view keeps her, so it has two people.
  EXPECT_EQ(SharedView::decode(shared.value->toStdString(), "x").individuals().size(), 2u);
  // The name written into the file comes from the settings; the tree itself was parsed as
  // smiths.ged.
  EXPECT_NE(shared.value->indexOf("\"name\":\"Smiths\""), -1);
}

// A private audience with no people leaves no level to publish, so the listing is followed by just
// the two deletes: 1 + 2 = 3 calls.
TEST(TreeSharingServiceTest, PrivateWithNobodyDeletesEveryViewAndCreatesNone) {
  SharingFixture f;
  f.addView("t1", "public");
  f.addView("t1", "signed-in");
  f.server->clearLog();
  ASSERT_FALSE(run(f.service.publish(f.sharing(TreeAudience::private_, {}), tree())).error);
  const auto calls = f.viewCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].substr(0, 6), "DELETE");
  EXPECT_EQ(calls[2].substr(0, 6), "DELETE");
  EXPECT_TRUE(f.viewsOf("t1").empty());
}

// Old views are deleted only once the creates have succeeded. The refused POST ends the run before
// that, so the store still holds the one old view, and the server's own message reaches the
// caller.
TEST(TreeSharingServiceTest, AFailedPublishKeepsTheOldViews) {
  SharingFixture f;
  const std::string old = f.addView("t1", "shared");
  f.server->script(Script{.method = "POST", .path = f.views(), .status = 500, .body = R"({"message":"Full."})"});
  const auto failed = run(f.service.publish(f.sharing(TreeAudience::signedIn, {"bob@x"}), tree()));
  EXPECT_EQ(failed.message(), "Full.");
  const auto stored = f.viewsOf("t1");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["id"], old);
}

// While one publish of a tree runs, a newer call takes the place of the one already waiting. The
// superseded call still completes, without an error of its own.
TEST(TreeSharingServiceTest, PublishesOfOneTreeRunOneAtATimeAndTheLatestWaitingOneWins) {
  SharingFixture f;
  f.addView("t1", "shared");
  f.server->clearLog();
  // The first publish's listing is slow, so the others arrive while it runs.
  f.server->script(Script{.method = "GET", .path = f.views(), .delay = std::chrono::milliseconds(300)});
  auto first = storage_test::outcomeTask(f.service.publish(f.sharing(TreeAudience::signedIn, {}, "A"), tree()));
  auto second = storage_test::outcomeTask(f.service.publish(f.sharing(TreeAudience::signedIn, {}, "B"), tree()));
  // A second service on the same client joins the same queue, so the waiting place is not kept per
  // service object.
  TreeSharingService another(f.client, [] { return kYear; });
  auto third = storage_test::outcomeTask(another.publish(f.sharing(TreeAudience::public_, {}, "C"), tree()));
  // All three are started before the first wait. waitFor runs the event loop, which lets the
  // delayed answer arrive and the queued publish go on.
  const auto a = QCoro::waitFor(std::move(first));
  const auto b = QCoro::waitFor(std::move(second));
  const auto c = QCoro::waitFor(std::move(third));
  EXPECT_FALSE(a.error);
  EXPECT_FALSE(b.error);
  EXPECT_FALSE(c.error);

  // Two runs, one after the other: A, then C; B never ran.
  const auto calls = f.viewCalls();
  // A has one level: GET, POST and a DELETE of the seeded view. C is public with no people, so it
  // has two: GET, two POSTs and a DELETE of A's view. That is 3 + 4 = 7.
  ASSERT_EQ(calls.size(), 7u) << ::testing::PrintToString(calls);
  EXPECT_EQ(calls[0], "GET ");
  EXPECT_EQ(calls[1], "POST ");
  EXPECT_EQ(calls[2].substr(0, 6), "DELETE");
  EXPECT_EQ(calls[3], "GET ");
  const auto stored = f.viewsOf("t1");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["level"], "public");
  const auto bytes = run(f.client->collection("tree_views").fileBytes(stored[0]["id"], "view-public.json"));
  // The name inside the file confirms that the content came from C's settings.
  EXPECT_NE(bytes.value->indexOf("\"name\":\"C\""), -1);
}

// B waits behind A and is replaced by C, so B reports what C's run gave, even a failure. Otherwise
// B's caller would take the publish as done when nothing newer than A was stored.
TEST(TreeSharingServiceTest, ASupersededPublishEndsWithTheOutcomeOfTheOneThatRan) {
  SharingFixture f;
  f.server->script(Script{.method = "GET", .path = f.views(), .delay = std::chrono::milliseconds(300)});
  auto first = storage_test::outcomeTask(f.service.publish(f.sharing(TreeAudience::signedIn, {}, "A"), tree()));
  auto second = storage_test::outcomeTask(f.service.publish(f.sharing(TreeAudience::signedIn, {}, "B"), tree()));
  auto third = storage_test::outcomeTask(f.service.publish(f.sharing(TreeAudience::signedIn, {}, "C"), tree()));
  // The first publish's create succeeds; the second create (C's) is refused.
  f.server->script(Script{.method = "POST", .path = f.views(), .status = std::nullopt});
  // A script answers one request. The one before this has no status, so it lets A's create through
  // and is used up, which leaves this refusal for C. Both are spent by the time D publishes.
  f.server->script(Script{.method = "POST", .path = f.views(), .status = 507, .body = R"({"message":"No room."})"});
  const auto a = QCoro::waitFor(std::move(first));
  const auto b = QCoro::waitFor(std::move(second));
  const auto c = QCoro::waitFor(std::move(third));
  EXPECT_FALSE(a.error);
  EXPECT_EQ(b.message(), "No room.");
  EXPECT_EQ(c.message(), "No room.");
  // A later publish runs at once: the lane is free again.
  EXPECT_FALSE(run(f.service.publish(f.sharing(TreeAudience::signedIn, {}, "D"), tree())).error);
}

// One answer of the open function that yields no tree, with the error expected from it.
struct OpenCase {
  // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  std::string answer;
  std::string message;
  // Follows from the error code in the body; empty when the answer is not a JSON object.
  std::optional<int> status;
};

class TreeSharingOpenRefused : public ::testing::TestWithParam<OpenCase> {};

// The HTTP status is 200 in each case, so the refusal has to be read from the body, and the status
// expected is not that of the response.
TEST_P(TreeSharingOpenRefused, GivesTheServersReason) {
  SharingFixture f;
  f.server->script(Script{.method = "POST", .path = f.apiPath("functions/open_shared_tree"), .status = 200,
                          .body = QByteArray::fromStdString(GetParam().answer)});
  const auto opened = run(f.service.open("s1"));
  EXPECT_EQ(opened.kind(), "dovrine");
  EXPECT_EQ(opened.message(), GetParam().message);
  EXPECT_EQ(opened.status(), GetParam().status);
}

// The code sign-in gives 401, not-shared 403 and the unlisted code gone 404. A message is passed
// on only if it is text: the number 7 falls back to the standard sentence.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeSharingOpenRefused,
    ::testing::Values(
        OpenCase{"sign_in", R"({"error":"sign-in"})", "This tree cannot be opened.", 401},
        OpenCase{"not_shared", R"({"error":"not-shared","message":"Ask Ann."})", "Ask Ann.", 403},
        OpenCase{"other_error", R"({"error":"gone","message":7})", "This tree cannot be opened.", 404},
        OpenCase{"not_an_object", R"(["owner"])", "The server did not say how to open this tree.", std::nullopt},
        OpenCase{"empty_answer", "", "The server did not say how to open this tree.", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Opening a share of one's own tree ends in an OwnSharedTree exception instead of a view. The
// sharing record here has no name, so Smiths must come from the trees record.
TEST(TreeSharingServiceTest, OpenOwnShare) {
  SharingFixture f;
  const std::string treeId = f.server->addRecord("trees", {{"name", "Smiths"}}, f.ann.id);
  const std::string share = f.server->addRecord("tree_sharing", {{"treeId", treeId}}, f.ann.id);
  const auto opened = run(f.service.open(share));
  // Must hold before the rethrow: std::rethrow_exception requires a non-null pointer, and another
  // exception type would escape the catch below.
  ASSERT_TRUE(opened.threw<OwnSharedTree>());
  try {
    std::rethrow_exception(opened.error);
  } catch (const OwnSharedTree& own) {
    EXPECT_EQ(own.treeId(), treeId);
    EXPECT_EQ(own.name(), "Smiths");
  }
}

// Runs the whole path with two users: Ann saves and publishes, then Bob opens the share through
// the same client and service, which act for whoever is signed in at the time.
TEST(TreeSharingServiceTest, OpenAViewSharedWithMe) {
  SharingFixture f;
  const std::string treeId = f.server->addRecord("trees", {{"name", "Smiths"}}, f.ann.id);
  // Goes in without an id; the returned value carries the one given on creation, which Bob opens
  // later.
  const TreeSharing saved = *run(f.service.save(TreeSharing(TreeSharing::Fields{
                                     .treeId = treeId, .name = "The Smiths", .sharedBy = "Ann", .people = {"bob@x"}})))
                                 .value;
  ASSERT_FALSE(run(f.service.publish(saved, tree())).error);
  // This picture has a record but no file, so it gets no entry in the opened pictures; only bb
  // does.
  f.server->addRecord("media", {{"treeId", treeId}, {"digest", "sha256:aa"}}, f.ann.id);
  f.server->addFile("media", f.server->addRecord("media", {{"treeId", treeId}, {"digest", "sha256:bb"}}, f.ann.id),
                    "john.jpg", "JPEG");

  f.server->addUser("bob@x", "pw", "Bob");
  ASSERT_TRUE(run(f.client->signOut()).value);
  ASSERT_TRUE(run(f.client->signIn("bob@x", "pw")).value);
  const auto opened = run(f.service.open(*saved.id()));
  ASSERT_TRUE(opened.value) << opened.message().value_or("");
  EXPECT_EQ(opened.value->sharedBy, "Ann");
  EXPECT_EQ(opened.value->document.filename(), "The Smiths");
  EXPECT_EQ(opened.value->document.individuals().size(), 2u);
  ASSERT_EQ(opened.value->pictures.size(), 1u);
  // pictures maps a digest to a ticket, and the ticket alone is enough to fetch the bytes.
  EXPECT_EQ(run(f.client->ticketBytes(opened.value->pictures.at("sha256:bb"))).value, QByteArray("JPEG"));
}

// With no name in the answer, the file name falls back to "Family tree"; the "Stored name" inside
// the document is not used.
TEST(TreeSharingServiceTest, OpenWithoutANameAndWithOddPictures) {
  SharingFixture f;
  const std::string ticket = f.server->addTicket(QByteArray::fromStdString(
      SharedView::encode(SharedView::cut(tree(), PersonIdSet{"@I1@"}), "Stored name")));
  // Each inner pair starts with a string, so the JSON library builds objects here, not arrays. The
  // number 5 is no ticket, and that picture is dropped.
  const Json answer = {{"document", ticket}, {"pictures", {{"sha256:aa", "/t/1"}, {"sha256:bb", 5}}}};
  f.server->script(Script{.method = "POST", .path = f.apiPath("functions/open_shared_tree"), .status = 200,
                          .body = QByteArray::fromStdString(answer.dump())});
  const auto opened = run(f.service.open("s1"));
  ASSERT_TRUE(opened.value) << opened.message().value_or("");
  EXPECT_EQ(opened.value->document.filename(), "Family tree");
  EXPECT_EQ(opened.value->sharedBy, "");
  EXPECT_EQ(opened.value->pictures, (std::map<std::string, std::string>{{"sha256:aa", "/t/1"}}));
  EXPECT_EQ(f.server->requestsTo("functions/open_shared_tree").front().body, QByteArray(R"({"share":"s1"})"));

  // Valid JSON but not an object, so the failure comes from decoding the fetched document, not
  // from the function's answer.
  const std::string bad = f.server->addTicket("[1,2]");
  f.server->script(Script{.method = "POST", .path = f.apiPath("functions/open_shared_tree"), .status = 200,
                          .body = QByteArray::fromStdString(Json{{"document", bad}}.dump())});
  EXPECT_EQ(run(f.service.open("s1")).message(), "other: This is not a shared family tree.");
}

}  // namespace
