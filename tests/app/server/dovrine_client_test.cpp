// The storage client's transport and session against the fake server: what
// goes on the wire, how refusals and transport failures read, the limits and
// the session's life.
#include <QNetworkRequest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/storage_test_support.h"

// Reaches the client's private transport.
struct DovrineClientProbe {
  // Sends `body` as the collection's calls do, with the outgoing request built
  // inside the co_await expression; `body` is the caller's, so a reference
  // released one time too many frees the caller's bytes.
  static QCoro::Task<int> put(std::shared_ptr<DovrineClient> client, std::string path, const QByteArray& body) {
    // The path is relative to the database's root, and the empty braces stand for no query.
    QNetworkRequest request(client->resolve(path, {}));
    // `deliver` is called directly here, so the session's token has to be added by hand before the
    // request goes out.
    client->authorise(request);
    // The `Outgoing` is a temporary inside the awaited expression, so it has to live in the
    // coroutine's frame until the answer is there. It shares the caller's bytes by reference
    // count, which is what the release test watches.
    const DovrineClient::Response response =
        co_await client->deliver(request, DovrineClient::Outgoing{"PUT", body}, client->limits_.transfer);
    co_return response.status;
  }
};

namespace {

using fake_server::Script;
using storage_test::ClientFixture;
using storage_test::run;

// `rest` is inserted as it stands, so expected paths must already be written in their encoded
// form.
std::string apiPath(const ClientFixture& f, const std::string& rest) { return "/api/db/" + f.server->slug() + "/" + rest; }

TEST(DovrineWireTest, HeadersInOrderWithQuotedIfMatchAndBearer) {
  ClientFixture f;
  f.signedIn();
  const std::string tree = f.server->addRecord("trees", {{"name", "T"}}, f.client->user()->id);
  f.server->setDocument(tree, "%pelvox 0 genealogy/t/v0\n\nt { a 1 }\n");
  f.server->clearLog();
  // Copied out of the server's record, because the header is compared with it after the call.
  const auto revision = *f.server->record("trees", tree)->at("_revision").get_ptr<const std::string*>();
  // The patch is nonsense and its outcome is not looked at; the test is about the headers the call
  // sends.
  auto patched = run(f.client->collection("trees").patchDocument(tree, "not a patch", revision));
  ASSERT_FALSE(f.server->log().empty());
  const auto& request = f.server->log().back();
  std::vector<std::string> ours;
  for (const std::string& name : request.headerNames()) {
    // Picks out the headers set by the client, since the network library adds others of its own.
    // The order is kept, so this checks sequence as well as presence.
    if (name == "accept" || name == "if-match" || name == "authorization" || name == "content-type") ours.push_back(name);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"accept", "if-match", "authorization", "content-type"}));
  EXPECT_EQ(request.header("If-Match"), "\"" + revision + "\"");
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(request.header("Authorization")->rfind("Bearer token-", 0), 0u);
}

TEST(DovrineWireTest, NoBearerOnSignInTicketsAndPublicCalls) {
  ClientFixture f;
  f.signedIn();
  // Without a token in hand, the missing header below would prove nothing.
  ASSERT_TRUE(f.client->token());
  f.server->clearLog();
  run(f.client->signIn("ann@example.org", "pw"));
  run(f.client->registrationOpen());
  run(f.client->oauthProviders());
  run(f.client->serverVersion());
  const std::string ticket = f.server->addTicket("bytes");
  const auto bytes = run(f.client->ticketBytes(ticket));
  EXPECT_EQ(bytes.value, QByteArray("bytes"));
  // One request for each of the five calls. The indices used below depend on this count and on the
  // order of the calls.
  ASSERT_EQ(f.server->log().size(), 5u);
  for (const auto& request : f.server->log()) {
    EXPECT_FALSE(request.header("Authorization")) << request.target;
  }
  EXPECT_FALSE(f.server->log().back().header("Accept")) << "a ticket carries no headers of its own";
  // The version is asked from the server as a whole, outside the database's own path.
  EXPECT_EQ(f.server->log()[3].path, "/api");
}

TEST(DovrineWireTest, QueryValuesAndSegmentsAreEncoded) {
  ClientFixture f;
  const DovrineUser user = f.signedIn();
  // The value holds characters with a meaning of their own in a query: a raw `+` may be read as a
  // blank, `&` would start a new parameter and `=` would separate a name from its value.
  f.server->addRecord("media", {{"treeId", "a+b&c=d"}}, user.id);
  f.server->clearLog();
  const auto found = run(f.client->collection("media").list(
      std::vector<std::string>{"id", "treeId"},
      {dovrine_client::dovrineEq("treeId", "a+b&c=d"), "-updated"}));
  ASSERT_TRUE(found.value) << found.message().value_or("");
  EXPECT_EQ(found.value->size(), 1u) << "the server read the filter back intact";
  // One record fits on one page, so the first logged request is the whole listing.
  const auto& list = f.server->log().front();
  EXPECT_EQ(list.queryValue("filter"), "treeId = \"a+b&c=d\"");
  EXPECT_NE(list.query.find("%2B"), std::string::npos) << list.query;
  EXPECT_NE(list.query.find("%26"), std::string::npos) << list.query;
  EXPECT_NE(list.query.find("%3D"), std::string::npos) << list.query;
  // The start of the query is compared as raw text to fix the order of the parameters, which the
  // decoded values would not show.
  EXPECT_EQ(list.query.rfind("page=1&perPage=200&filter=", 0), 0u) << list.query;
  EXPECT_NE(list.query.find("&sort=-updated&fields=id%2CtreeId"), std::string::npos) << list.query;

  f.server->clearLog();
  run(f.client->collection("media").fileBytes("a/b c", "my file/x.jpg"));
  run(f.client->runFunction("open/shared tree"));
  // With its slashes encoded the id stays one segment, so the dots cannot climb to another path.
  run(f.client->collection("trees").get("id/../x"));
  ASSERT_EQ(f.server->log().size(), 3u);
  EXPECT_EQ(f.server->log()[0].path, apiPath(f, "collections/media/records/a%2Fb%20c/files/my%20file%2Fx.jpg"));
  EXPECT_EQ(f.server->log()[1].path, apiPath(f, "functions/open%2Fshared%20tree"));
  EXPECT_EQ(f.server->log()[2].path, apiPath(f, "collections/trees/records/id%2F..%2Fx"));
  // No fields were asked for, so this is the default of `get`: just enough to know that the record
  // exists and at which revision.
  EXPECT_EQ(f.server->log()[2].queryValue("fields"), "id,_revision");
}

struct RefusalCase {
  const char* name;
  int status;
  const char* body;
  const char* kind;
  const char* message;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, ReadAsTheirKind) {
  ClientFixture f;
  const RefusalCase& c = GetParam();
  // The function's name is arbitrary, since the script answers for its path.
  f.server->script(Script{.method = "POST", .path = apiPath(f, "functions/probe"), .status = c.status, .body = c.body});
  const auto outcome = run(f.client->runFunction("probe"));
  EXPECT_EQ(outcome.kind(), c.kind);
  EXPECT_EQ(outcome.message(), c.message);
  // The status is kept for every kind in the table, so a caller can still tell a 404 from a 503
  // when both read as `dovrine`.
  EXPECT_EQ(outcome.status(), std::optional<int>(c.status));
}

// A special kind needs more than the status. A 412 is `stale` only with the code `stale`, and a
// 409 is `stale-patch` only with that code and a digest that is text. A `message` is used only if
// it is a string in a readable JSON object; otherwise the sentence is built from the status, as in
// `Dovrine returned 503.` for an empty body.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        RefusalCase{"Stale412", 412, R"({"message":"Changed.","data":{"code":"stale","revision":"r2"}})", "stale", "Changed."},
        RefusalCase{"Plain412", 412, R"({"message":"Nope."})", "dovrine", "Nope."},
        RefusalCase{"StalePatch409", 409, R"({"message":"Moved on.","data":{"code":"stale","digest":"sha256:ab"}})",
                    "stale-patch", "Moved on."},
        RefusalCase{"Stale409WithoutDigest", 409, R"({"message":"Moved on.","data":{"code":"stale"}})", "dovrine",
                    "Moved on."},
        RefusalCase{"Stale409NumberDigest", 409, R"({"data":{"code":"stale","digest":5}})", "dovrine",
                    "Dovrine returned 409."},
        RefusalCase{"NumberMessage", 400, R"({"message":42})", "dovrine", "Dovrine returned 400."},
        RefusalCase{"ListBody", 500, R"([1,2])", "dovrine", "Dovrine returned 500."},
        RefusalCase{"NotJson", 502, "<html>bad gateway</html>", "dovrine", "Dovrine returned 502."},
        RefusalCase{"NotUtf8", 400, "{\"message\":\"\xff\"}", "dovrine", "Dovrine returned 400."},
        RefusalCase{"Empty", 503, "", "dovrine", "Dovrine returned 503."},
        RefusalCase{"NotFound", 404, R"({"message":"No such function."})", "dovrine", "No such function."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DovrineRefusalTest, Unauthorised401EndsTheSessionOnlyWhenAuthenticated) {
  ClientFixture f;
  f.signedIn();
  // Signing in has stored the token, so the checks on the store below start from one entry.
  ASSERT_EQ(f.secrets.entries.count(f.entry()), 1u);
  // Sign-in is sent without the token: its 401 clears nothing.
  f.server->script(Script{.path = apiPath(f, "auth/login"), .status = 401, .body = R"({"message":"Who?"})"});
  const auto signIn = run(f.client->signIn("ann@example.org", "wrong"));
  EXPECT_EQ(signIn.message(), "Who?");
  EXPECT_TRUE(f.client->token());
  EXPECT_EQ(f.secrets.entries.count(f.entry()), 1u);
  // A ticket never ends the session.
  f.server->script(Script{.path = apiPath(f, "tickets/t1"), .status = 401, .body = R"({"message":"Expired."})"});
  EXPECT_EQ(run(f.client->ticketBytes(apiPath(f, "tickets/t1"))).message(), "Expired.");
  EXPECT_TRUE(f.client->token());
  // An authenticated call's 401 clears token, user and the stored token, and still fails.
  f.server->script(Script{.path = apiPath(f, "functions/probe"), .status = 401, .body = R"({"message":"Gone."})"});
  // The call still reports its own error; ending the session is a side effect that a caller has to
  // notice through `token()` or `user()`.
  const auto call = run(f.client->runFunction("probe"));
  EXPECT_EQ(call.message(), "Gone.");
  EXPECT_EQ(call.status(), 401);
  EXPECT_FALSE(f.client->token());
  EXPECT_FALSE(f.client->user());
  EXPECT_EQ(f.secrets.entries.count(f.entry()), 0u);
}

TEST(DovrineRefusalTest, EmptyAnswerThroughSendAndSendAny) {
  ClientFixture f;
  f.signedIn();
  f.server->script(Script{.path = apiPath(f, "functions/probe"), .status = 204});
  // The call succeeded, so the outcome has a value, and the optional inside it is empty because
  // there was no body.
  const auto any = run(f.client->runFunction("probe"));
  ASSERT_TRUE(any.value);
  EXPECT_FALSE(*any.value) << "sendAny gives none";
  f.server->script(Script{.path = apiPath(f, "auth/registration"), .status = 204});
  // The missing field reads as open, so an empty answer does not hide the registration.
  EXPECT_EQ(run(f.client->registrationOpen()).value, true) << "send gives an empty object";
  f.server->script(Script{.path = apiPath(f, "collections"), .status = 200, .body = "[1,2]"});
  const auto collections = run(f.client->collections());
  ASSERT_TRUE(collections.value);
  EXPECT_TRUE(collections.value->empty()) << "a list through send reads as an empty object";
}

TEST(DovrineRefusalTest, MalformedAnswersAreNoDovrineException) {
  ClientFixture f;
  f.signedIn();
  const auto records = apiPath(f, "collections/trees/records");
  // JSON that can be read but has the wrong shape is an error, while text that is not JSON is
  // treated like an empty answer. A cut-off body on status 200 therefore lists no records and
  // reports no error.
  struct Case {
    const char* body;
    const char* kind;
  } cases[] = {
      {R"({"items":[1],"totalPages":1})", "malformed"},
      {R"({"items":"x"})", "malformed"},
      {"{\"items\": [", "none"},  // not JSON: an empty object, so no items
  };
  for (const Case& c : cases) {
    f.server->script(Script{.method = "GET", .path = records, .status = 200, .body = c.body});
    EXPECT_EQ(run(f.client->collection("trees").list()).kind(), c.kind) << c.body;
  }
  f.server->script(Script{.method = "GET", .path = apiPath(f, "auth/me"), .status = 200, .body = R"({"id":5})"});
  // Restoring starts from the stored token; with none there, nothing would be sent and the script
  // would not be met.
  f.secrets.entries[f.entry()] = *f.client->token();
  EXPECT_EQ(run(f.client->restoreSession()).kind(), "malformed");
  // 100000 nested lists are valid JSON, but a reader that recursed once per level could exhaust
  // the stack. The client must give up on the depth and still finish the call.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  f.server->script(Script{.path = apiPath(f, "functions/deep"), .status = 200, .body = QByteArray::fromStdString(deep)});
  const auto nested = run(f.client->runFunction("deep"));
  ASSERT_TRUE(nested.value);
  EXPECT_FALSE(*nested.value) << "too deep to read: none";
}

TEST(DovrineSessionTest, SignInSentencesAndStoredToken) {
  ClientFixture f;
  f.server->addUser("ann@example.org", "pw", "Ann");
  const auto user = run(f.client->signIn("ann@example.org", "pw"));
  ASSERT_TRUE(user.value);
  EXPECT_EQ(user.value->email, "ann@example.org");
  // The stored token and the one in memory have to agree, or the next start would restore a
  // different session.
  EXPECT_EQ(f.secrets.entries.at(f.entry()), *f.client->token());
  // A token without a user is not a session, so the sign-up fails although the status is 200.
  f.server->script(Script{.path = apiPath(f, "auth/register"), .status = 200, .body = R"({"token":"t"})"});
  EXPECT_EQ(run(f.client->signUp("b@example.org", "pw")).message(), "The server did not return a session.");
  // The provider's own error text is passed on unchanged.
  EXPECT_EQ(run(f.client->completeOAuth({{"error", "access_denied"}})).message(), "access_denied");
  // An empty token counts as a missing one and is refused with its own sentence.
  EXPECT_EQ(run(f.client->completeOAuth({{"token", ""}})).message(), "The provider did not return a session.");
  // A token from the browser is not taken on trust: it is tried against the server, which does not
  // know this one.
  const auto bad = run(f.client->completeOAuth({{"token", "forged"}}));
  EXPECT_EQ(bad.message(), "Sign in first.");
  EXPECT_FALSE(f.client->token()) << "a refused browser token is dropped";
  EXPECT_EQ(f.secrets.entries.count(f.entry()), 0u) << "its 401 ended the session it replaced; nothing is stored";
  // Issued by the fake itself, so this time the same check succeeds and the token is stored.
  const std::string good = f.server->tokenFor("ann@example.org");
  EXPECT_EQ(run(f.client->completeOAuth({{"token", good}})).value->email, "ann@example.org");
  EXPECT_EQ(f.secrets.entries.at(f.entry()), good);
  run(f.client->signOut());
  EXPECT_FALSE(f.client->token());
  EXPECT_EQ(f.secrets.entries.count(f.entry()), 0u);
  // The server is told as well; forgetting the token locally would leave its session open.
  EXPECT_EQ(f.server->log().back().path, apiPath(f, "auth/logout"));
}

TEST(DovrineSessionTest, RestoreSession) {
  {
    ClientFixture f;  // nothing stored, or an empty token: nothing is sent
    run(f.client->restoreSession());
    f.secrets.entries[f.entry()] = "";
    run(f.client->restoreSession());
    EXPECT_TRUE(f.server->log().empty());
  }
  {
    ClientFixture f;  // restored
    f.server->addUser("ann@example.org", "pw", "Ann");
    // Puts a valid token in the store without signing in, as if an earlier run had left it there.
    f.secrets.entries[f.entry()] = f.server->tokenFor("ann@example.org");
    EXPECT_FALSE(run(f.client->restoreSession()).error);
    EXPECT_EQ(f.client->user()->name, "Ann");
  }
  {
    ClientFixture f;  // refused: the stored token is deleted, no error
    f.secrets.entries[f.entry()] = "stale-token";
    EXPECT_FALSE(run(f.client->restoreSession()).error);
    EXPECT_FALSE(f.client->token());
    EXPECT_EQ(f.secrets.entries.count(f.entry()), 0u);
  }
  {
    ClientFixture f;  // unreachable: the error propagates, the stored token stays
    f.secrets.entries[f.entry()] = "kept-token";
    // The connection breaks before the first byte of the answer, so the client cannot know whether
    // the token is still good.
    f.server->script(Script{.path = apiPath(f, "auth/me"), .status = 200, .body = "{}", .dropAfterResponseBytes = 0});
    const auto outcome = run(f.client->restoreSession());
    EXPECT_EQ(outcome.kind(), "network");
    // The token is dropped from memory but kept in the store, so a later start with a working
    // network can try it again.
    EXPECT_FALSE(f.client->token());
    EXPECT_EQ(f.secrets.entries[f.entry()], "kept-token");
  }
}

TEST(DovrineSessionTest, ConfigPlanSentences) {
  ClientFixture f;
  f.server->configBlocked = {"drop collection trees"};
  // The blanks around the key are trimmed before it is sent, as the header checked below shows.
  // The call uses this key and not a user's session, as nobody is signed in.
  const auto blocked = run(f.client->planConfig({{"schema.json", "{}"}}, "  service-key-1 "));
  ASSERT_TRUE(blocked.value) << blocked.message().value_or("");
  EXPECT_EQ(blocked.value->blocked, (std::vector<std::string>{"drop collection trees"})) << "409 reads as a plan";
  EXPECT_EQ(f.server->log().back().header("Authorization"), "Bearer service-key-1");
  f.server->configBlocked.clear();
  const auto applied = run(f.client->applyConfig({{"schema.json", "{}"}}, "service-key-1"));
  ASSERT_TRUE(applied.value);
  EXPECT_TRUE(applied.value->applied);
  EXPECT_EQ(f.server->configFiles().at("schema.json"), "{}");
  for (const char* key : {"", "wrong"}) {
    const auto refused = run(f.client->planConfig({}, key));
    // One sentence covers an empty key and a wrong one.
    EXPECT_EQ(refused.message(), "That isn't this database's service key.");
    EXPECT_EQ(refused.status(), std::string(key).empty() ? 403 : 403);
  }
  f.server->script(Script{.path = apiPath(f, "config/plan"), .status = 401, .body = "{}"});
  EXPECT_EQ(run(f.client->planConfig({}, "k")).status(), 401);
  // A list is valid JSON but not a plan. It has to fail, because reading it as an empty object
  // would look like a plan with nothing to do.
  f.server->script(Script{.path = apiPath(f, "config/plan"), .status = 200, .body = "[]"});
  EXPECT_EQ(run(f.client->planConfig({}, "k")).message(), "The server returned no plan.");
}

TEST(DovrineLimitTest, SlowAndSilentServersRunOutOfTime) {
  // 200 ms keeps the test short, and the scripted delay of 1500 ms is well beyond it.
  ClientFixture f({.call = std::chrono::milliseconds(200), .transfer = std::chrono::milliseconds(200)});
  f.server->script(Script{.path = apiPath(f, "auth/registration"), .delay = std::chrono::milliseconds(1500)});
  EXPECT_EQ(run(f.client->registrationOpen()).message(), "The server did not respond in time.");
  // A server that accepts the request and stays quiet must end in the same sentence as one that is
  // merely slow.
  f.server->script(Script{.path = apiPath(f, "auth/registration"), .silent = true});
  const auto silent = run(f.client->registrationOpen());
  EXPECT_EQ(silent.kind(), "network");
  EXPECT_EQ(silent.message(), "The server did not respond in time.");
}

TEST(DovrineLimitTest, DropWhileSendingABodyAboveTheLimit) {
  // 262144 bytes is 256 KiB. A drop at exactly that size is still an ordinary network error, and
  // one byte more makes it an interrupted upload.
  for (const qint64 size : {qint64(262144), qint64(262145)}) {
    ClientFixture f;
    f.signedIn();
    const std::string tree = f.server->addRecord("trees", {{"name", "T"}}, f.client->user()->id);
    const std::string path = apiPath(f, "collections/trees/records/" + tree + "/pvox/document");
    // The connection breaks after 1000 bytes of the request, long before either body is through.
    f.server->script(Script{.method = "PUT", .path = path, .times = -1, .dropAfterRequestBytes = 1000});
    const auto outcome = run(f.client->collection("trees").putDocument(tree, std::string(size, 'x')));
    if (size == 262144) {
      EXPECT_EQ(outcome.kind(), "network");
      // Only the start is fixed; the rest of the message is the transport's own wording.
      EXPECT_EQ(outcome.message()->rfind("Cannot reach server: ", 0), 0u) << *outcome.message();
    } else {
      EXPECT_EQ(outcome.kind(), "upload-interrupted");
    }
  }
}

TEST(DovrineTransportTest, SentBytesAreReleasedOnce) {
  ClientFixture f;
  // The body is 300000 times the letter x, which is no document, so the fake must store it without
  // parsing it.
  f.server->parseDocuments = false;
  f.signedIn();
  const std::string tree = f.server->addRecord("trees", {{"name", "T"}}, f.client->user()->id);
  const std::string path = "collections/trees/records/" + tree + "/pvox/document";
  // Qt shares the bytes between copies and counts the holders. The request holds them too while it
  // runs, so a wrong count would show on this very object.
  const QByteArray body(300000, 'x');
  // Repeated, because one release too many may go unnoticed the first time and do damage when the
  // memory is used again.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(run(DovrineClientProbe::put(f.client, path, body)).value, 200);
    // Objects given to `deleteLater` are freed only when such events are handled. Without this
    // step, a finished reply could still hold the bytes and the check for a single owner would
    // fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only this test holds the bytes again, and they are intact.
    EXPECT_TRUE(body.isDetached());
    // Compares with a fresh array, since a copy of `body` would share the same memory and match
    // even if it were damaged.
    EXPECT_EQ(body, QByteArray(300000, 'x'));
  }
  EXPECT_EQ(f.server->document(tree)->size(), 300000u);
}

TEST(DovrineLimitTest, ClosedClientFailsAsTransport) {
  ClientFixture f;
  // Two seconds keep the call open well past the 50 ms after which the client is closed.
  f.server->script(Script{.path = apiPath(f, "auth/registration"), .delay = std::chrono::milliseconds(2000)});
  // The call has to be under way before the client is closed, so it is started here and awaited
  // later.
  auto pending = storage_test::outcomeTask(f.client->registrationOpen());
  QTimer::singleShot(50, [&] { f.client->close(); });
  // Waiting runs an event loop, and both the timer and the network need one. The task is moved in
  // because it can have only one owner.
  const auto outcome = QCoro::waitFor(std::move(pending));
  EXPECT_EQ(outcome.kind(), "network");
  // A call made after closing fails with an error as well; it neither hangs nor opens the client
  // again.
  EXPECT_EQ(run(f.client->registrationOpen()).message()->rfind("Cannot reach server: ", 0), 0u);
}

}  // namespace
