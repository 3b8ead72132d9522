// The application entry and root screen, offscreen.
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QMessageBox>
#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/storage_test_support.h"
#include "app/sync_test_support.h"
#include "screens/server/shared_link_screen.h"
#include "widgets/launch_splash.h"
#include "screens/assembly/veldra_app.h"

namespace {

using storage_test::MemorySecretStore;

// The factories capture this fixture and hand out pointers into it, so a test declares it before
// its scope or app, which is then destroyed first. `tmp` comes before `prefs` because the
// preferences path lies inside it.
struct AppFixture {
  QTemporaryDir tmp;
  std::unique_ptr<JsonFilePreferences> prefs = std::make_unique<JsonFilePreferences>(tmp.filePath("prefs.json"));
  MemorySecretStore secrets;
  app_test::FakeFileDialogs dialogs;
  // Counts the calls of the GEDCOM factory, which shows whether a page has made the provider yet.
  int gedcomMade = 0;

  AppScope::Factories factories() {
    return AppScope::Factories{
        .auth =
            [this] {
              // With these limits a call to a silent server ends after 5 s, far below the 120 s
              // after which a wait counts as hung.
              return std::make_unique<AuthProvider>(AuthProvider::Services{
                  .preferences = prefs.get(),
                  .secrets = &secrets,
                  .limits = {.call = storage_test::kGiveUpLimit, .transfer = storage_test::kGiveUpLimit}});
            },
        .gedcom =
            [this] {
              ++gedcomMade;
              return std::make_unique<GedcomProvider>(
                  GedcomProvider::Services{.preferences = prefs.get(), .dialogs = &dialogs});
            },
    };
  }
};

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int ms = storage_test::kHangMs) {
  // The condition is checked before the clock, and once more after the loop, so one that comes
  // true in the last round still counts. `processEvents` returns when nothing is queued, so this
  // polls and needs no event to wake it.
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return condition();
}

TEST(RootScreenTest, ProgressWhileUnknownThenHomeWithoutAnAddress) {
  AppFixture f;
  AppScope scope(f.factories());
  SharedLinkNotifier link;
  RootScreen root(scope, link);
  EXPECT_TRUE(scope.hasAuthProvider()) << "the root reads the account state";
  EXPECT_EQ(scope.authProvider().state(), AuthState::offline) << "no saved address: offline once preferences are read";
  EXPECT_EQ(root.page(), RootScreen::Page::home);
  EXPECT_EQ(f.gedcomMade, 1) << "the home screen's recent files read the open-tree state";
}

TEST(RootScreenTest, UnreachableServerKeepsTheProgressPageUntilInitGivesUp) {
  AppFixture f;
  auto server = std::make_unique<fake_server::FakeStorageServer>();
  // The server accepts connections but leaves this one path unanswered, so only the client's own
  // time limit can end the request.
  server->script(fake_server::Script{.path = "/api/db/veldra/auth/oauth", .silent = true});
  // Saved before the scope exists, since the account state takes its server address from the
  // preferences.
  f.prefs->setString("veldra_server_url", server->address().toStdString());
  // Weak, and declared outside the block: it must not keep the client alive itself, yet must still
  // be there to check after the scope and the root are gone.
  std::weak_ptr<DovrineClient> client;
  {
    AppScope scope(f.factories());
    SharedLinkNotifier link;
    RootScreen root(scope, link);
    EXPECT_EQ(root.page(), RootScreen::Page::progress);
    EXPECT_FALSE(scope.hasGedcomProvider()) << "not made before a page reads it";
    ASSERT_TRUE(waitUntil([&] { return root.page() == RootScreen::Page::home; }));
    EXPECT_EQ(scope.authProvider().state(), AuthState::unauthenticated);
    EXPECT_TRUE(scope.hasGedcomProvider());
    client = scope.authProvider().client();
  }
  // The request the server never answers ends with it, within the test.
  storage_test::expectClientLetGo(client, &server);
}

TEST(RootScreenTest, SharedLinkShowsItsScreenUntilDone) {
  AppFixture f;
  AppScope scope(f.factories());
  SharedLinkNotifier link;
  RootScreen root(scope, link);
  // A null string is a set value, unlike the empty optional expected after `done()`, and still
  // must not open the link screen.
  link.setValue(QString());
  EXPECT_EQ(root.page(), RootScreen::Page::home) << "an empty link is no link";
  link.setValue(QStringLiteral("share-1"));
  EXPECT_EQ(root.page(), RootScreen::Page::sharedLink);
  auto* screen = root.findChild<SharedLinkScreen*>();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->link(), "share-1");
  screen->done();
  EXPECT_FALSE(link.value());
  EXPECT_EQ(root.page(), RootScreen::Page::home);
}

TEST(VeldraAppTest, WindowAndSplash) {
  AppFixture f;
  VeldraApp app(f.factories());
  EXPECT_EQ(app.window().windowTitle(), "Veldra");
  auto* splash = app.window().findChild<LaunchSplash*>();
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(splash->splashShown());
  splash->finish();
  EXPECT_EQ(app.root().page(), RootScreen::Page::home);
}

TEST(VeldraAppTest, ClosingTheWindowKeepsUnsentEditsAndSaysWhere) {
  using namespace std::chrono_literals;
  sync_test::SyncFixture f;
  // Opened before the server's copy changes, so the provider starts from "John". The server then
  // says "Johann" and the rename says "Jon": both sides changed the same name, which cannot be
  // merged without the user.
  ASSERT_TRUE(f.open(f.tree));
  // A conflict waits for the user when the window is closed.
  f.server->setDocument(f.tree, f.serverCopyWith("part \"John\"", "part \"Johann\""));
  f.rename("@P1@", "Jon");
  // Fires the timers due within 1.5 s of the edit, the push among them. Its answer comes over the
  // network, so the conflict shows only once the event loop has run.
  f.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return f.provider->pendingMerge().has_value(); }));
  f.provider->clearSyncNotice();
  // The GEDCOM factory moves the fixture's provider out, so it can give it only once. The app is
  // declared after the fixture and goes first, taking the provider with it while the timers and
  // the folder it uses still exist.
  VeldraApp app(AppScope::Factories{
      .auth = [&] {
        return std::make_unique<AuthProvider>(
            AuthProvider::Services{.preferences = f.prefs.get(), .secrets = &f.secrets});
      },
      .gedcom = [&] { return std::move(f.provider); },
  });
  // Makes sure the scope holds the provider with the conflict before the window closes.
  // `f.provider` is null from here on.
  app.scope().gedcomProvider();
  app.window().show();
  app.window().close();
  EXPECT_TRUE(app.window().isVisible()) << "held open until the owed push is answered";
  QMessageBox* box = nullptr;
  // Looked up anew each round, because the box appears only after the event loop has run for a
  // while.
  ASSERT_TRUE(waitUntil([&] {
    box = app.window().findChild<QMessageBox*>(QStringLiteral("unsentChanges"));
    return box && box->isVisible();
  }));
  // Read before the box is answered: the edits must be on disk by the time the message names their
  // path.
  const std::vector<std::string> kept = f.keptDocuments();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(box->text().toStdString(), "Your changes to Smiths could not be saved to the server, so they were kept in " +
                                           kept[0] + ". You and someone else changed the same detail of this tree.");
  EXPECT_TRUE(app.window().isVisible());
  box->accept();
  ASSERT_TRUE(waitUntil([&] { return !app.window().isVisible(); }));
}

}  // namespace
