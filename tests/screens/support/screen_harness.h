#pragma once
// The offscreen harness of the screens' tests: the application window over
// real state objects in a temporary folder, fake dialogs and credential
// store, server-tree timers the test advances by hand, zero-length
// animations, frames run at once, and helpers for hover, waiting and finding
// what the window shows.
#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

#include "app/app_test_support.h"
#include "app/storage_test_support.h"
#include "app/sync_test_support.h"
#include "app/url_launcher_test_support.h"
#include "screens/workspace/dashboard_screen.h"
#include "screens/workspace/home_screen.h"
#include "screens/support/shell_stand_ins.h"
#include "widgets/launch_splash.h"
#include "screens/assembly/veldra_app.h"
#include "widgets/error_dialog.h"
#include "widgets/notice_host.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"
#include "widgets/shell_seams.h"

namespace screen_test {

// Runs the event loop until the condition holds or the time is up. The limit
// only ends a hung test (`storage_test::kHangMs`): a sanitizer build on a
// loaded machine can take seconds for a round trip through the fake storage
// server, and a condition that holds returns at once.
inline bool waitUntil(const std::function<bool()>& condition, int ms = storage_test::kHangMs) {
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return condition();
}

// Lets queued events (results of pages, deferred deletes) run.
inline void settle(int rounds = 5) {
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

inline void hover(QWidget* widget) {
  QEnterEvent enter(QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), widget->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(widget, &enter);
}

inline void unhover(QWidget* widget) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(widget, &leave);
}

inline void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, 4)); }

// Seams of a test: animations end at once, the clock is fixed, frames run on
// the next turn of the event loop.
struct TestSeams {
  ShellSeams saved = ShellSeams::current();
  TestSeams() {
    ShellSeams& s = ShellSeams::current();
    s.animationScale = 0;
    s.now = [] { return QDateTime(QDate(2024, 5, 1), QTime(12, 0)); };
    s.randomSeed = 7;
  }
  ~TestSeams() { ShellSeams::current() = saved; }
};

// Fake dialogs with a hook that runs while a pick is being answered, as if
// the user did something else meanwhile.
class HookedDialogs : public app_test::FakeFileDialogs {
 public:
  std::function<void()> whilePicking;
  QCoro::Task<std::optional<PickedFile>> pickFile(QString title, QStringList extensions) override {
    if (whilePicking) whilePicking();
    return FakeFileDialogs::pickFile(std::move(title), std::move(extensions));
  }
};

// The time limits of the window's storage client (each call) and of a
// browser sign-in. By default they end only a hung call, so that no answer of
// the fake server, however slow the machine, runs out of time; a test that
// needs the client to give up on a silent server, or a sign-in given up in
// the browser, sets `storage_test::kGiveUpLimit`.
struct HarnessLimits {
  std::chrono::milliseconds call{storage_test::kHangMs};
  std::chrono::milliseconds signIn{storage_test::kHangMs};
};

struct ShellHarness {
  TestSeams seams;
  QTemporaryDir tmp;
  std::filesystem::path dir{tmp.path().toStdString()};
  std::unique_ptr<JsonFilePreferences> prefs = std::make_unique<JsonFilePreferences>(tmp.filePath("prefs.json"));
  storage_test::MemorySecretStore secrets;
  // The browser of browser sign-in: opens nothing unless given a token.
  app_test::FakeLauncher launcher;
  HookedDialogs dialogs;
  sync_test::ManualTimers timers;
  std::unique_ptr<VeldraApp> app;

  explicit ShellHarness(int width = 1200, int height = 800, HarnessLimits limits = {}) {
    app = std::make_unique<VeldraApp>(AppScope::Factories{
        .auth =
            [this, limits] {
              return std::make_unique<AuthProvider>(AuthProvider::Services{
                  .preferences = prefs.get(),
                  .secrets = &secrets,
                  .launcher = &launcher,
                  .limits = {.call = limits.call, .transfer = limits.call},
                  .signInLimit = limits.signIn});
            },
        .gedcom =
            [this] {
              return std::make_unique<GedcomProvider>(GedcomProvider::Services{
                  .preferences = prefs.get(),
                  .dialogs = &dialogs,
                  // Opens finish on a later turn, as they do on a desktop.
                  .pauseAfterPick = std::chrono::milliseconds(1),
                  .today = [] { return CalendarDate{2024, 5, 1}; },
                  .timers = &timers});
            },
    });
    if (auto* splash = app->window().findChild<LaunchSplash*>()) splash->finish();
    app->window().resize(width, height);
    app->window().show();
    // A notice stays until it is closed: on a busy machine its few seconds
    // can pass before a test reads it. The notices' own tests turn this on.
    app->notices().setClosingOnTime(false);
    waitUntil([this] { return app->root().page() == RootScreen::Page::home; });
    settle();
  }

  // Open dialogs are closed first, so that the flows awaiting them end. Work
  // still running against a server (a push, a sign-out) ends before the test
  // does: it holds the storage client, whose network thread must not outlive
  // the application.
  ~ShellHarness() {
    for (OverlayLayer* layer : OverlayLayer::layersOf(&window())) layer->close();
    settle();
    const std::weak_ptr<DovrineClient> client = scope().authProvider().client();
    app.reset();
    timers.forgetAll();
    storage_test::expectClientLetGo(client);
  }

  QWidget& window() { return app->window(); }
  AppScope& scope() { return app->scope(); }
  GedcomProvider& trees() { return scope().gedcomProvider(); }
  ShellScreens& screens() { return scope().screens(); }
  PageStack& navigator() { return app->navigator(); }
  NoticeHost& notices() { return app->notices(); }
  HomeScreen* home() { return qobject_cast<HomeScreen*>(app->root().home()); }
  DashboardScreen* dashboard() { return qobject_cast<DashboardScreen*>(navigator().top()); }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  void resize(int width, int height = 800) {
    window().resize(width, height);
    settle();
  }

  // The open dialog of the window of the given kind, or null.
  template <typename T>
  T* dialog() {
    for (OverlayLayer* layer : OverlayLayer::layersOf(&window())) {
      if (auto* content = qobject_cast<T*>(layer->content())) return content;
    }
    return nullptr;
  }
  QString noticeText() { return notices().current() ? notices().current()->text : QString(); }
};

// A fake storage server on which "ann@example.org" has an account, and trees
// of hers on it.
struct ServerTrees {
  fake_server::FakeStorageServer server;
  std::string owner = server.addUser("ann@example.org", "pw", "Ann");

  // A tree of Ann's; without text the server holds no document for it.
  std::string add(const std::string& name, const std::optional<std::string>& text) {
    const std::string id = server.addRecord("trees", {{"name", name}}, owner);
    if (text) server.setDocument(id, *text);
    return id;
  }
  std::string documentPath(const std::string& id) const {
    return "/api/db/" + server.slug() + "/collections/trees/records/" + id + "/pvox/document";
  }
  MruEntry recent(const std::string& id, const std::string& name) const {
    return MruEntry{server.address().toStdString(), name, MruEntryType::remote, id};
  }
  // Signs the window's account in to this server.
  void signIn(ShellHarness& h) const {
    AuthProvider& auth = h.scope().authProvider();
    QCoro::waitFor(auth.setServerUrl(server.address().toStdString()));
    QCoro::waitFor(auth.signIn("ann@example.org", "pw"));
  }
};

inline const char* const kGedcom =
    "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n0 @I2@ INDI\n1 NAME Mary /Jones/\n1 SEX F\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n0 TRLR\n";

// Opens the GEDCOM text as "family.ged" and shows the workspace over it.
inline DashboardScreen* openTree(ShellHarness& h, const std::string& text = kGedcom) {
  app_test::writeAll(h.dir / "family.ged", text);
  EXPECT_TRUE(QCoro::waitFor(h.trees().loadFromPath(h.path("family.ged"))));
  auto* dashboard = new DashboardScreen(h.scope());
  h.navigator().pushPage(dashboard);
  settle();
  return dashboard;
}

}  // namespace screen_test
