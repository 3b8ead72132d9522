// The account state against the fake server, and the token store.
#include <QFile>
#include <gtest/gtest.h>

#include "app/account/auth_provider.h"
#include "app/storage_test_support.h"
#include "app/url_launcher_test_support.h"

namespace {

using fake_server::Script;
using storage_test::MemorySecretStore;
using storage_test::run;

using app_test::FakeLauncher;

// Joins an AuthProvider to preferences in a temporary folder, a secret store in memory, a fake
// launcher and a fake server. The provider gets plain pointers to the first three, so they are
// declared before it and outlive it. It is not told the server's address: a test does that through
// setServerUrl, or through the preferences before init.
struct AuthFixture {
  QTemporaryDir tmp;
  std::unique_ptr<JsonFilePreferences> prefs = std::make_unique<JsonFilePreferences>(tmp.filePath("prefs.json"));
  MemorySecretStore secrets;
  FakeLauncher launcher;
  std::unique_ptr<fake_server::FakeStorageServer> server = std::make_unique<fake_server::FakeStorageServer>();
  std::unique_ptr<AuthProvider> auth;
  // Counts the changed signals; the tests compare it before and after a call to see how often
  // listeners were told.
  int notifications = 0;

  // The limit on a browser sign-in can be shortened by a test that wants it to run out.
  explicit AuthFixture(std::chrono::milliseconds signInLimit = std::chrono::milliseconds(storage_test::kHangMs)) {
    auth = std::make_unique<AuthProvider>(AuthProvider::Services{
        .preferences = prefs.get(),
        .secrets = &secrets,
        .launcher = &launcher,
        .limits = {.call = std::chrono::milliseconds(storage_test::kHangMs),
                   .transfer = std::chrono::milliseconds(storage_test::kHangMs)},
        .signInLimit = signInLimit,
    });
    QObject::connect(auth.get(), &AuthProvider::changed, [this] { ++notifications; });
  }
  ~AuthFixture() {
    // A weak pointer, so that the fixture does not itself keep alive the client whose release is
    // checked after the provider is gone.
    const std::weak_ptr<DovrineClient> client = auth->client();
    auth.reset();
    storage_test::expectClientLetGo(client, &server);
  }
  AuthFixture(const AuthFixture&) = delete;
  AuthFixture& operator=(const AuthFixture&) = delete;
  std::string address() const { return server->address().toStdString(); }
  std::string entry() const { return secure_token_storage::entryName(address()); }
  // The full request path on this fixture's server, as scripts need it to match: "auth/me" becomes
  // "/api/db/", the slug, then "/auth/me".
  std::string path(const std::string& rest) const { return "/api/db/" + server->slug() + "/" + rest; }
};

// Without a saved address init ends offline, and it tells listeners so exactly once.
TEST(AuthInitTest, OfflineWithoutAnAddress) {
  AuthFixture f;
  EXPECT_EQ(f.auth->state(), AuthState::unknown);
  run(f.auth->init());
  EXPECT_EQ(f.auth->state(), AuthState::offline);
  EXPECT_FALSE(f.auth->client());
  EXPECT_EQ(f.notifications, 1);
}

// A saved address and a token stored under that address's entry are all that init needs to sign in
// without a password.
TEST(AuthInitTest, RestoresTheStoredSessionOrStaysSignedOut) {
  AuthFixture f;
  f.server->addUser("ann@example.org", "pw", "Ann");
  f.prefs->setString("veldra_server_url", f.address());
  f.secrets.entries[f.entry()] = f.server->tokenFor("ann@example.org");
  run(f.auth->init());
  EXPECT_EQ(f.auth->state(), AuthState::authenticated);
  EXPECT_EQ(f.auth->user()->name, "Ann");
  EXPECT_EQ(f.auth->serverUrl(), f.address());
}

TEST(AuthInitTest, UnauthenticatedWhenUnreachable) {
  AuthFixture f;
  // Taken before the server is destroyed, because address() asks the server for it.
  const std::string address = f.address();
  f.server.reset();  // nobody listens there now
  f.prefs->setString("veldra_server_url", address);
  f.secrets.entries[secure_token_storage::entryName(address)] = "kept";
  run(f.auth->init());
  EXPECT_EQ(f.auth->state(), AuthState::unauthenticated);
  EXPECT_FALSE(f.auth->error()) << "start-up failures show no error";
  EXPECT_TRUE(f.auth->signInProviders().empty());
  // An unreachable server says nothing about the token, so it must stay for a later start.
  EXPECT_EQ(f.secrets.entries.at(secure_token_storage::entryName(address)), "kept");
}

// Blank text means no server and gives no error, while text that is not an http or https address
// gives a sentence. Both drop the client and the saved address.
TEST(AuthServerUrlTest, AddressesThatAreNoAddress) {
  AuthFixture f;
  run(f.auth->setServerUrl(f.address()));
  ASSERT_TRUE(f.auth->client());
  struct Case {
    const char* text;
    std::optional<std::string> error;
  } cases[] = {{"   ", std::nullopt}, {"", std::nullopt}, {"ftp://h.example", "Enter an http or https address"},
               {"not an address", "Enter an http or https address"}};
  for (const Case& c : cases) {
    // Each round starts connected with a saved address, so the checks below show what the case
    // itself removed, and the count covers its one notification.
    run(f.auth->setServerUrl(f.address()));
    const int before = f.notifications;
    run(f.auth->setServerUrl(c.text));
    EXPECT_EQ(f.auth->state(), AuthState::offline) << c.text;
    EXPECT_EQ(f.auth->error(), c.error) << c.text;
    EXPECT_FALSE(f.auth->client());
    EXPECT_FALSE(f.prefs->getString("veldra_server_url"));
    EXPECT_EQ(f.notifications, before + 1);
  }
}

TEST(AuthServerUrlTest, SameAddressWhileSignedInChangesNothingElseReconnects) {
  AuthFixture f;
  f.server->addUser("ann@example.org", "pw");
  // The spaces and the closing slash are trimmed before the address is saved, as the next check
  // shows.
  run(f.auth->setServerUrl("  " + f.address() + "/ "));
  EXPECT_EQ(f.prefs->getString("veldra_server_url"), f.address());
  EXPECT_EQ(f.auth->state(), AuthState::unauthenticated);
  // Holding the old client keeps its memory in use, so a new client cannot turn up at the same
  // address and pass for the old one.
  const auto first = f.auth->client();
  run(f.auth->setServerUrl(f.address()));
  EXPECT_NE(f.auth->client(), first) << "unauthenticated: a new client";
  run(f.auth->signIn("ann@example.org", "pw"));
  ASSERT_EQ(f.auth->state(), AuthState::authenticated);
  const auto signedIn = f.auth->client();
  const int before = f.notifications;
  // With the log emptied here, an empty log afterwards proves that setting the same address sent
  // no request.
  f.server->clearLog();
  run(f.auth->setServerUrl(f.address()));
  EXPECT_EQ(f.auth->client(), signedIn);
  EXPECT_EQ(f.notifications, before);
  EXPECT_TRUE(f.server->log().empty());

  // Another client of the same address picks up the stored session.
  AuthFixture other;
  // This fixture's own server is not used: with the copied secrets it connects to the first one's
  // server and is signed in by the stored token alone.
  other.server.reset();
  other.secrets.entries = f.secrets.entries;
  run(other.auth->setServerUrl(f.address()));
  EXPECT_EQ(other.auth->state(), AuthState::authenticated);
}

// Two changes of address overlap, and the later one has to decide the result even though the
// earlier one's answer arrives after it.
TEST(AuthServerUrlTest, AnAddressChangedWhileARestoreWaitsWins) {
  AuthFixture f;
  fake_server::FakeStorageServer second("other");
  f.server->addUser("ann@example.org", "pw", "Ann");
  f.secrets.entries[f.entry()] = f.server->tokenFor("ann@example.org");
  // The answer about the user is held back for 600 ms and the second address is set after 100 ms,
  // so the change falls into the wait.
  f.server->script(Script{.method = "GET", .path = f.path("auth/me"), .delay = std::chrono::milliseconds(600)});
  auto slow = storage_test::outcomeTask(f.auth->setServerUrl(f.address()));
  QTimer::singleShot(100, [&] { (void)storage_test::outcomeTask(f.auth->setServerUrl(second.address().toStdString())); });
  QCoro::waitFor(std::move(slow));
  EXPECT_EQ(f.auth->serverUrl(), second.address().toStdString());
  // No token is stored for the second address, so being signed in here could only come from the
  // first server's late answer.
  EXPECT_EQ(f.auth->state(), AuthState::unauthenticated);
  EXPECT_FALSE(f.auth->user()) << "the first address's user is not adopted";
}

// One failing answer to a password sign-in and the sentence the user should see. When drop is set
// the connection is cut, so the status and body of that row do not arrive.
struct SignInCase {
  const char* name;
  std::optional<int> status;
  const char* body;
  bool drop;
  const char* error;
};

class AuthSignInErrors : public ::testing::TestWithParam<SignInCase> {};

TEST_P(AuthSignInErrors, ReadAsSentences) {
  AuthFixture f;
  run(f.auth->setServerUrl(f.address()));
  const SignInCase& c = GetParam();
  Script s{.method = "POST", .path = f.path("auth/login"), .status = c.status, .body = c.body};
  // Zero bytes of the response are let through, which the client should report as a server it
  // cannot reach.
  if (c.drop) s.dropAfterResponseBytes = 0;
  f.server->script(s);
  // Read after connecting, so that only the sign-in's own notification is counted.
  const int before = f.notifications;
  run(f.auth->signIn("ann@example.org", "pw"));
  EXPECT_EQ(f.auth->error(), c.error);
  EXPECT_EQ(f.auth->state(), AuthState::unauthenticated);
  EXPECT_EQ(f.notifications, before + 1);
}

// The rows show which text wins: a 404 gets a fixed sentence in spite of the server's message, a
// 400 shows the server's message, a 500 without one shows its status, and a 200 without a token is
// still an error. The last argument names the tests after the rows, so the names have to be unique
// and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, AuthSignInErrors,
    ::testing::Values(SignInCase{"Unreachable", 200, "{}", true, "Cannot reach server"},
                      SignInCase{"NotFound", 404, R"({"message":"No database."})", false, "No veldra database at this address"},
                      SignInCase{"Refused", 400, R"({"message":"Wrong e-mail or password."})", false,
                                 "Wrong e-mail or password."},
                      SignInCase{"NoMessage", 500, "", false, "Dovrine returned 500."},
                      SignInCase{"NoSession", 200, R"({"record":{"id":"u"}})", false, "The server did not return a session."}),
    [](const auto& info) { return std::string(info.param.name); });

// Before an address is set, signing in only leaves an error and signing out leaves the state
// offline. Once connected, signing up signs the new user in, and signing out also removes the
// stored token.
TEST(AuthSignInTest, WithoutAClientAndSignOut) {
  AuthFixture f;
  run(f.auth->signIn("a", "b"));
  EXPECT_EQ(f.auth->error(), "Not connected to a server.");
  run(f.auth->signOut());
  EXPECT_EQ(f.auth->state(), AuthState::offline);
  f.server->addUser("ann@example.org", "pw");
  run(f.auth->setServerUrl(f.address()));
  run(f.auth->signUp("new@example.org", "pw"));
  EXPECT_EQ(f.auth->state(), AuthState::authenticated);
  EXPECT_FALSE(f.auth->error());
  run(f.auth->signOut());
  EXPECT_EQ(f.auth->state(), AuthState::unauthenticated);
  EXPECT_FALSE(f.auth->user());
  EXPECT_EQ(f.secrets.entries.count(f.entry()), 0u);
}

TEST(AuthSignInTest, BrowserSignInCompletesOrEndsQuietlyWithoutAnAnswer) {
  AuthFixture f;
  f.server->addUser("ann@example.org", "pw", "Ann");
  run(f.auth->setServerUrl(f.address()));
  // The token that the fake launcher has ready for the browser sign-in.
  f.launcher.token = f.server->tokenFor("ann@example.org");
  const DovrineOAuthProvider provider{"google", "Google", QUrl("https://auth.example.org/google")};
  run(f.auth->signInWith(provider));
  EXPECT_EQ(f.auth->state(), AuthState::authenticated);
  EXPECT_EQ(f.auth->user()->name, "Ann");
  ASSERT_EQ(f.launcher.opened.size(), 1u);

  // This launcher is given no token and the limit is 200 ms, so the wait runs out. State, error
  // and notification count must then be as they were before.
  AuthFixture late(std::chrono::milliseconds(200));
  run(late.auth->setServerUrl(late.address()));
  const int before = late.notifications;
  run(late.auth->signInWith(provider));
  EXPECT_FALSE(late.auth->error()) << "a sign-in given up in the browser shows nothing";
  EXPECT_EQ(late.auth->state(), AuthState::unauthenticated);
  EXPECT_EQ(late.notifications, before);
}

TEST(AuthPublicConfigTest, ProvidersSortedAndWelcomeFlag) {
  AuthFixture f;
  // Five entries go in and three come out: the one with a file address and the one without a start
  // are left out. The google entry comes first, and Beta stands before alpha, as capitals do by
  // character code.
  f.server->oauthProviders = {{{"provider", "alpha"}, {"start", "https://a.example/start"}},
                              {{"provider", "google"}, {"start", "oauth/google"}},
                              {{"provider", "Beta"}, {"start", "https://b.example/start"}},
                              {{"provider", "local"}, {"start", "file:///etc/passwd"}},
                              {{"provider", "nostart"}}};
  f.server->addRecord("site_settings", {{"inductionEnabled", nullptr}});
  run(f.auth->setServerUrl(f.address()));
  std::vector<std::string> names;
  for (const auto& p : f.auth->signInProviders()) names.push_back(p.displayName);
  EXPECT_EQ(names, (std::vector<std::string>{"google", "Beta", "alpha"}));
  // A relative start is resolved against the server's address.
  EXPECT_EQ(f.auth->signInProviders()[0].start.toString().toStdString(),
            f.server->address().toStdString() + "/oauth/google");
  EXPECT_TRUE(f.auth->welcomeScreenOn()) << "null keeps the welcome screen";

  // Only a JSON false turns the welcome screen off; a missing value, true and the text "false"
  // leave it on.
  struct Case {
    fake_server::Json settings;
    bool welcome;
  } cases[] = {{fake_server::Json::object(), true}, {{{"inductionEnabled", true}}, true},
               {{{"inductionEnabled", false}}, false}, {{{"inductionEnabled", "false"}}, true}};
  for (const Case& c : cases) {
    // A new server for each case, so that it holds only that case's settings record.
    AuthFixture g;
    g.server->addRecord("site_settings", c.settings);
    run(g.auth->setServerUrl(g.address()));
    EXPECT_EQ(g.auth->welcomeScreenOn(), c.welcome) << c.settings.dump();
  }
}

// The flag is saved under a preferences key that contains the server's address, so changing
// servers must not carry it over. After each change the test calls checkSiteAdmin before it reads
// the flag.
TEST(AuthSiteAdminTest, FlagPerAddress) {
  AuthFixture f;
  f.auth->setSiteAdmin(true);
  EXPECT_TRUE(f.auth->siteAdmin()) << "without a client only the value changes";
  f.auth->setSiteAdmin(false);
  run(f.auth->setServerUrl(f.address()));
  f.auth->setSiteAdmin(true);
  EXPECT_EQ(f.prefs->getBool("veldra_site_admin|" + f.address()), true);
  fake_server::FakeStorageServer other("other");
  run(f.auth->setServerUrl(other.address().toStdString()));
  f.auth->checkSiteAdmin();
  EXPECT_FALSE(f.auth->siteAdmin()) << "another address has its own flag";
  // Back at the first address the flag is true again without being set, so it was kept there all
  // along.
  run(f.auth->setServerUrl(f.address()));
  f.auth->checkSiteAdmin();
  EXPECT_TRUE(f.auth->siteAdmin());
  f.auth->setSiteAdmin(false);
  EXPECT_FALSE(f.prefs->getBool("veldra_site_admin|" + f.address()));
}

// The token store: per-address entries, taking over an older version's
// token, and no credential service.
TEST(TokenStoreTest, TakesOverOnlyTheAddressOwnToken) {
  QTemporaryDir tmp;
  JsonFilePreferences prefs(tmp.filePath("p.json"));
  MemorySecretStore secrets;
  const std::string address = "https://h.example/api/db/veldra";
  const std::string entry = "veldra_auth_token@" + address;
  auto store = secure_token_storage::createTokenStorage(address, secrets, prefs);

  prefs.setString("veldra_auth_token", "shared-token");
  // The read gives an outcome whose value is itself an optional token: the star opens the outcome,
  // and the check asks whether a token is inside.
  EXPECT_FALSE(*run(store->read()).value) << "the shared name names no server";
  EXPECT_EQ(prefs.getString("veldra_auth_token"), "shared-token");

  // A token under the address's own name is moved, not copied: the read returns it, puts it in the
  // secret store and removes it from the preferences.
  prefs.setString(entry, "own-token");
  EXPECT_EQ(*run(store->read()).value, "own-token");
  EXPECT_EQ(secrets.entries.at(entry), "own-token");
  EXPECT_FALSE(prefs.getString(entry)) << "taken out of the preferences";

  run(store->write("new-token"));
  EXPECT_EQ(secrets.entries.at(entry), "new-token");
  EXPECT_FALSE(prefs.getString("veldra_auth_token")) << "a write clears the shared name";
  run(store->remove());
  EXPECT_FALSE(*run(store->read()).value);
}

// With the secret store unavailable, a token found in the preferences is still returned but is
// removed from there, and a new sign-in holds its token in the client only.
TEST(TokenStoreTest, WithoutACredentialServiceTheSessionLastsThisRun) {
  storage_test::ClientFixture f;
  f.secrets.available = false;
  f.server->addUser("ann@example.org", "pw");
  f.prefs->setString(f.entry(), "left-over");
  auto store = secure_token_storage::createTokenStorage(f.client->address().toString(), f.secrets, *f.prefs);
  EXPECT_EQ(*run(store->read()).value, "left-over");
  EXPECT_FALSE(f.prefs->getString(f.entry())) << "never kept in the clear";
  EXPECT_TRUE(run(f.client->signIn("ann@example.org", "pw")).value);
  EXPECT_TRUE(f.client->token()) << "signed in for this run";
  // Reads the file itself instead of asking the preferences object, to show that neither the old
  // token nor the new one is on disk.
  QFile file(f.tmp.filePath("prefs.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray stored = file.readAll();
  EXPECT_FALSE(stored.contains("left-over"));
  EXPECT_FALSE(stored.contains(QByteArray::fromStdString(*f.client->token())));
}

}  // namespace
