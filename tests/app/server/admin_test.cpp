// The dashboard client against the fake server's administration endpoints.
#include "app/server/admin.h"

#include <gtest/gtest.h>

#include "app/storage_test_support.h"

namespace {

using fake_server::FakeStorageServer;
using fake_server::Script;
using storage_test::run;

// Drives the administration client against an in-process fake server and checks both sides of each
// exchange: the outcome `run` hands back, and the request the server logged. A fixture owns one
// server and one client pointed at its origin, so tests share no state. Most tests sign in first,
// because the cookie and the CSRF token that sign-in leaves in the client are what later calls
// send. Where the fake's own answer is not enough, a test queues a `Script` for a path just before
// the call that should meet it.
struct AdminFixture {
  std::unique_ptr<FakeStorageServer> server;
  std::shared_ptr<DovrineAdmin> admin;

  // The server has to exist before the address is built, since its origin goes into the address.
  // The slug is copied into the server first and moved into the address last; moving it earlier
  // would leave the server with an emptied name.
  explicit AdminFixture(std::string slug = "veldra") : server(std::make_unique<FakeStorageServer>(slug)) {
    admin = std::make_shared<DovrineAdmin>(DovrineAddress(QUrl(server->origin()), std::move(slug)));
  }
  // Fits the default slug alone; a test with another slug has to spell out its paths.
  std::string db() const { return "/api/admin/databases/veldra"; }
  // The blanks around the e-mail are deliberate: the login body checked in the first test must
  // arrive without them. A failed assertion here returns from this helper, not from the test that
  // called it.
  void signIn() { ASSERT_FALSE(run(admin->signIn(" admin@example.org ", "admin-password")).error); }
  // Needs at least one logged request, as `back()` on an empty log is undefined.
  const fake_server::LoggedRequest& last() const { return server->log().back(); }
};

TEST(DovrineAdminTest, SignInKeepsCookieAndTokenAndNeverSendsTheTokenToLogin) {
  AdminFixture f;
  f.signIn();
  EXPECT_EQ(f.last().path, "/api/admin/login");
  EXPECT_EQ(f.last().body, QByteArray(R"({"email":"admin@example.org","password":"admin-password"})"));
  ASSERT_TRUE(f.admin->cookie());
  ASSERT_TRUE(f.admin->csrfToken());
  EXPECT_EQ(f.admin->email(), "admin@example.org");
  EXPECT_FALSE(f.admin->role());
  // Copied, because the second sign-in replaces the cookie and both the old and the new value are
  // compared below.
  const std::string held = *f.admin->cookie();
  // Signing in again while a token is held is what gives the missing header below its meaning; on
  // a first sign-in there would be no token to leave out.
  f.signIn();
  EXPECT_FALSE(f.last().header("X-CSRF-Token")) << "sign-in is not mutating";
  EXPECT_EQ(f.last().header("Cookie"), "dovrine_admin=" + held);
  EXPECT_NE(f.admin->cookie(), held) << "the new session's cookie replaces it";
  EXPECT_TRUE(*run(f.admin->resume()).value);

  const auto refused = run(f.admin->signIn("admin@example.org", "wrong"));
  EXPECT_EQ(refused.message(), "Wrong e-mail or password.");
  EXPECT_EQ(refused.status(), 400);
}

// The dashboard's answers are JSON: one of more than 8 MiB is cut off with a
// sentence, whether announced or streamed without a length.
TEST(DovrineAdminTest, AnOversizedAnswerFailsWithASentence) {
  AdminFixture f;
  f.signIn();
  const std::string users = f.db() + "/users";
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced);
    // The counter runs on across both rounds, so each round measures the difference from its own
    // start.
    const qint64 before = f.server->streamedBytes();
    // Streams 256 MiB, 32 times the ceiling, once with a length header and once without, so the
    // second round can be refused only by counting the bytes as they come.
    f.server->script(Script{.path = users, .status = 200, .streamLength = qint64(256) << 20, .withoutLength = !announced});
    EXPECT_EQ(run(f.admin->users()).message(), "The server's answer is larger than the 8 MB this call accepts.");
    // The bound is far looser than 8 MiB because the server may already have handed over bytes
    // that sit in buffers when the client gives up. 64 MiB still proves that the 256 MiB were not
    // read through.
    EXPECT_LT(f.server->streamedBytes() - before, qint64(64) << 20) << "the client stopped reading";
  }
  // Both scripts are used up by now, so the fake gives its normal answer and shows that a cut-off
  // call does not spoil the next one.
  EXPECT_FALSE(run(f.admin->users()).error);
}

TEST(DovrineAdminTest, CookieHeaderRules) {
  AdminFixture f;
  f.signIn();
  const std::string cookie = *f.admin->cookie();
  const std::string session = f.db() + "/users";
  f.server->script(Script{.path = session, .status = 200, .body = "{}",
                          .headers = {{"Set-Cookie", "theme=dark; Path=/"}}});
  run(f.admin->users());
  EXPECT_EQ(f.admin->cookie(), cookie) << "other cookies leave it";
  // The value ends at the comma: `fresh,1` is kept as `fresh`.
  f.server->script(Script{.path = session, .status = 200, .body = "{}",
                          .headers = {{"Set-Cookie", "dovrine_admin=fresh,1; Path=/"}}});
  run(f.admin->users());
  EXPECT_EQ(f.admin->cookie(), "fresh");
  f.server->script(Script{.path = session, .status = 500, .body = "{}",
                          .headers = {{"Set-Cookie", "dovrine_admin=; Max-Age=0"}}});
  run(f.admin->users());
  EXPECT_FALSE(f.admin->cookie()) << "an empty value forgets it, whatever the status";
}

TEST(DovrineAdminTest, RefusalsAnd401) {
  AdminFixture f;
  f.signIn();
  const std::string users = f.db() + "/users";
  // `message` is a number here, so it is passed over and the text in `error` is used.
  f.server->script(Script{.path = users, .status = 400, .body = R"({"error":"Bad page.","message":5})"});
  EXPECT_EQ(run(f.admin->users()).message(), "Bad page.");
  // A body that is not JSON gives no sentence, so one is made from the status.
  f.server->script(Script{.path = users, .status = 502, .body = "<html>"});
  EXPECT_EQ(run(f.admin->users()).message(), "Dovrine returned 502.");
  f.server->script(Script{.path = users, .status = 401, .body = R"({"message":"Expired."})"});
  const auto expired = run(f.admin->users());
  EXPECT_EQ(expired.status(), 401);
  EXPECT_FALSE(f.admin->cookie());
  EXPECT_FALSE(f.admin->csrfToken());
  EXPECT_EQ(f.admin->email(), "admin@example.org") << "e-mail and role stay";
  // From here the log counts just the resume and the sign-out. The one request expected at the end
  // is the resume's, which is sent even without a cookie.
  f.server->clearLog();
  EXPECT_FALSE(*run(f.admin->resume()).value) << "false on a refusal";
  ASSERT_FALSE(run(f.admin->signOut()).error);
  EXPECT_EQ(f.server->log().size(), 1u) << "sign-out without a token sends nothing";
}

TEST(DovrineAdminTest, SignOutForgetsTheSession) {
  AdminFixture f;
  f.signIn();
  // Has to be read before sign-out, which clears it.
  const std::string token = *f.admin->csrfToken();
  ASSERT_FALSE(run(f.admin->signOut()).error);
  EXPECT_EQ(f.last().path, "/api/admin/logout");
  EXPECT_EQ(f.last().header("X-CSRF-Token"), token);
  EXPECT_FALSE(f.admin->cookie());
  EXPECT_FALSE(f.admin->csrfToken());
  // Unlike a 401, which keeps the e-mail, signing out drops it too.
  EXPECT_FALSE(f.admin->email());
  EXPECT_FALSE(*run(f.admin->resume()).value);
}

TEST(DovrineAdminTest, UsersAndRegistration) {
  AdminFixture f;
  f.server->addUser("ann@example.org", "pw", "Ann");
  f.signIn();
  const auto users = run(f.admin->users());
  ASSERT_EQ(users.value->size(), 1u);
  const DovrineAccount& ann = users.value->front();
  EXPECT_EQ(ann.email, "ann@example.org");
  EXPECT_EQ(ann.name, "Ann");
  EXPECT_TRUE(ann.verified);
  EXPECT_EQ(ann.activeSessions, 1);
  ASSERT_TRUE(ann.created);
  EXPECT_EQ(ann.created->toUTC().date().year(), 2024);
  EXPECT_EQ(f.last().queryValue("page"), "1");
  EXPECT_EQ(f.last().queryValue("perPage"), "100");
  EXPECT_FALSE(f.last().header("X-CSRF-Token")) << "reads carry no token";

  // Missing fields take empty defaults, and an unreadable date such as `soon` reads as no date
  // instead of failing the whole account.
  const DovrineAccount sparse = DovrineAccount::fromJson(DovrineJson::parse(R"({"created":"soon"})"));
  EXPECT_EQ(sparse.id, "");
  EXPECT_FALSE(sparse.verified);
  EXPECT_FALSE(sparse.created);
  EXPECT_EQ(sparse.activeSessions, 0);

  EXPECT_TRUE(*run(f.admin->registrationOpen()).value);
  ASSERT_FALSE(run(f.admin->setRegistrationOpen(false)).error);
  EXPECT_EQ(f.last().method, "PUT");
  EXPECT_EQ(f.last().path, f.db() + "/auth/registration");
  EXPECT_EQ(f.last().header("X-CSRF-Token"), f.admin->csrfToken());
  EXPECT_EQ(f.last().body, QByteArray(R"({"registration":"closed"})"));
  EXPECT_FALSE(*run(f.admin->registrationOpen()).value);
}

TEST(DovrineAdminTest, WelcomeScreenCreatesItsRecordThenPatchesIt) {
  AdminFixture f;
  f.signIn();
  EXPECT_TRUE(*run(f.admin->welcomeScreen()).value) << "no settings record reads on";
  EXPECT_EQ(f.last().queryValue("perPage"), "1");
  ASSERT_FALSE(run(f.admin->setWelcomeScreen(false)).error);
  // The write looks for an existing record first; finding none, it creates one, and the later
  // write patches that one.
  EXPECT_EQ(f.last().method, "POST");
  EXPECT_EQ(f.last().path, f.db() + "/collections/site_settings/records");
  EXPECT_EQ(f.last().body, QByteArray(R"({"inductionEnabled":false})"));
  EXPECT_EQ(f.last().header("X-CSRF-Token"), f.admin->csrfToken());
  EXPECT_FALSE(*run(f.admin->welcomeScreen()).value);
  ASSERT_FALSE(run(f.admin->setWelcomeScreen(true)).error);
  EXPECT_EQ(f.last().method, "PATCH");
  EXPECT_TRUE(*run(f.admin->welcomeScreen()).value);

  // The record's id is one encoded path segment.
  f.server->script(Script{.method = "GET", .path = f.db() + "/collections/site_settings/records", .status = 200,
                          .body = R"({"items":[{"id":"a/b c","inductionEnabled":true}]})"});
  // The outcome is ignored, since the scripted id matches no stored record. What counts is the
  // path: `a/b c` must become `a%2Fb%20c`, or the slash would split the id into two segments.
  run(f.admin->setWelcomeScreen(false));
  EXPECT_EQ(f.last().path, f.db() + "/collections/site_settings/records/a%2Fb%20c");
}

TEST(DovrineAdminTest, PlansAreReadAlsoFromA409) {
  AdminFixture f;
  f.signIn();
  const std::map<std::string, std::string> files = {{"dovrine.json", "{}"}};
  const auto plan = run(f.admin->planConfig(files));
  ASSERT_TRUE(plan.value);
  EXPECT_EQ(plan.value->actions, std::vector<std::string>{"create dovrine.json"});
  EXPECT_EQ(f.last().path, f.db() + "/config/plan");
  EXPECT_EQ(f.last().body, QByteArray(R"({"files":{"dovrine.json":"{}"}})"));
  ASSERT_FALSE(run(f.admin->applyConfig(files)).error);
  // With the same files already applied nothing is left to do, so the plan counts as up to date.
  EXPECT_TRUE(run(f.admin->planConfig(files)).value->upToDate());

  f.server->configBlocked = {"drops a field"};
  // The blocked answer must come back as a value with its reasons, not as an error, so that a
  // caller can show what blocks it.
  const auto blocked = run(f.admin->applyConfig({{"dovrine.json", "{\"v\":2}"}}));
  ASSERT_TRUE(blocked.value) << blocked.message().value_or("");
  EXPECT_EQ(blocked.value->blocked, std::vector<std::string>{"drops a field"});
  EXPECT_EQ(blocked.value->message, "The configuration is blocked.");
  EXPECT_FALSE(blocked.value->applied);
}

TEST(DovrineAdminTest, TheSlugIsOneEncodedSegment) {
  // The blank and the slash would both change the path if sent raw; they must arrive as `%20` and
  // `%2F`.
  AdminFixture f("family trees/2");
  f.signIn();
  EXPECT_TRUE(*run(f.admin->registrationOpen()).value);
  EXPECT_EQ(f.last().path, "/api/admin/databases/family%20trees%2F2/auth/registration");
}

}  // namespace
