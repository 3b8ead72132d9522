// Site administration against the fake storage server's dashboard: the
// session, the settings, the accounts, the database check and update, and
// the session ended with the page.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "screens/server/admin_screen.h"
#include "widgets/error_dialog.h"
#include "screens/support/screen_harness.h"

namespace {

using screen_test::click;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

TEST(AdminScreenTextTest, SignedInLineAndAccountRows) {
  EXPECT_EQ(admin_screen::signedInText(std::string("a@b"), std::string("superuser"), "host", "slug"),
            QStringLiteral("Signed in as a@b (superuser) \u00b7 host \u00b7 slug"));
  EXPECT_EQ(admin_screen::signedInText(std::nullopt, std::nullopt, "host", "veldra"),
            QStringLiteral("Signed in as an administrator \u00b7 host \u00b7 veldra"));

  const QDateTime created = QDateTime(QDate(2026, 3, 5), QTime(12, 0)).toUTC();
  struct Case {
    DovrineAccount account;
    QString title;
    QString subtitle;
  };
  const std::vector<Case> cases{
      {{.email = "a@b.org", .name = "Ann", .verified = true, .created = created}, "Ann",
       QStringLiteral("a@b.org \u00b7 joined 2026-03-05")},
      {{.email = "a@b.org", .verified = true}, "a@b.org", ""},
      {{.email = "a@b.org", .verified = false, .created = created}, "a@b.org",
       QStringLiteral("email not verified \u00b7 joined 2026-03-05")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(admin_screen::accountTitle(c.account), c.title);
    EXPECT_EQ(admin_screen::accountSubtitle(c.account), c.subtitle);
  }
  EXPECT_EQ(admin_screen::sessionsText(1), "1 active session");
  EXPECT_EQ(admin_screen::sessionsText(2), "2 active sessions");
}

const std::string kAdminDb = "/api/admin/databases/veldra";

struct AdminFixture {
  fake_server::FakeStorageServer server;
  ShellHarness h;
  QPointer<AdminScreen> screen;

  AdminFixture() { QCoro::waitFor(h.scope().authProvider().setServerUrl(server.address().toStdString())); }
  // The page goes first and its sign-out is answered while the server still
  // runs: a request left open would keep the client's network thread alive
  // past the application.
  ~AdminFixture() {
    if (!screen || h.navigator().pageOf(screen) == nullptr) return;
    const std::shared_ptr<DovrineAdmin> admin = screen->admin();
    h.navigator().pop();
    settle();
    waitUntil([&] { return !admin->csrfToken(); });
  }
  void open(std::function<void()> onClose = {}) {
    screen = new AdminScreen(*DovrineAddress::parse(server.address().toStdString()), std::move(onClose));
    h.navigator().pushPage(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->view() != AdminScreen::View::resuming; }));
  }
  void signIn(const QString& password = "admin-password") {
    screen->emailField()->setText(" admin@example.org ");
    screen->passwordField()->setText(password);
    click(screen->signInButton());
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
  }
  // Every flow of the page has ended: the database check and whatever the
  // last button started.
  void settled() { ASSERT_TRUE(waitUntil([&] { return !screen->busy() && !screen->checking(); })); }
  void signedIn() {
    open();
    signIn();
    settled();
    ASSERT_EQ(screen->view(), AdminScreen::View::settings);
  }
  // The shown tool button of this name; the settings of an earlier build
  // wait hidden for their deletion.
  QToolButton* shownButton(const QString& name) {
    for (QToolButton* button : screen->findChildren<QToolButton*>(name)) {
      if (button->isVisible()) return button;
    }
    return nullptr;
  }
  // The open error dialog with this title, or null.
  ErrorDialog* dialogTitled(const QString& title) {
    auto* dialog = h.dialog<ErrorDialog>();
    if (!dialog) return nullptr;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      if (label->text() == title) return dialog;
    }
    return nullptr;
  }
  void closeDialog() {
    ASSERT_NE(h.dialog<ErrorDialog>(), nullptr);
    click(h.dialog<ErrorDialog>()->closeButton());
    ASSERT_TRUE(waitUntil([&] { return h.dialog<ErrorDialog>() == nullptr; }));
  }
};

TEST(AdminScreenTest, SignInShowsTheSettingsAndTheAccounts) {
  AdminFixture f;
  f.server.addUser("ann@example.org", "pw", "Ann");
  f.h.scope().authProvider().setSiteAdmin(true);
  f.open();
  EXPECT_EQ(f.screen->view(), AdminScreen::View::signInForm) << "no session";
  EXPECT_TRUE(f.h.scope().authProvider().siteAdmin()) << "the remembered flag is not changed";

  f.signIn("wrong");
  EXPECT_EQ(f.screen->view(), AdminScreen::View::signInForm);
  EXPECT_EQ(f.screen->errorText(), "Wrong e-mail or password.");
  EXPECT_EQ(f.screen->emailField()->text(), " admin@example.org ");
  EXPECT_EQ(f.screen->passwordField()->text(), "wrong");

  // No settings collection on the site: the welcome switch reads on.
  f.server.script({.method = "GET", .path = "/api/admin/databases/veldra/collections/site_settings/records",
                   .status = 404, .body = R"({"message":"Missing collection."})"});
  f.signIn();
  f.settled();
  ASSERT_EQ(f.screen->view(), AdminScreen::View::settings);
  EXPECT_EQ(f.screen->passwordField()->text(), "");
  EXPECT_EQ(f.screen->errorText(), "");
  EXPECT_EQ(f.screen->signedInLine(), QStringLiteral("Signed in as admin@example.org \u00b7 127.0.0.1 \u00b7 veldra"));
  EXPECT_TRUE(f.screen->welcomeSwitch()->isChecked());
  EXPECT_TRUE(f.screen->registrationSwitch()->isChecked());
  EXPECT_EQ(f.screen->accountLines(),
            QStringList{QStringLiteral("Ann | ann@example.org \u00b7 joined 2024-05-01 | 1 active session")});
  for (const fake_server::LoggedRequest& request : f.server.log()) {
    if (request.path.starts_with("/api/admin/databases")) {
      EXPECT_TRUE(request.header("Cookie").has_value());
    }
  }
}

TEST(AdminScreenTest, SignOutClearsTheFlagAndTheSessionEndsWithThePage) {
  AdminFixture f;
  f.open();
  f.signIn();
  f.settled();
  // "Sign out" clears the remembered flag.
  ASSERT_TRUE(f.h.scope().authProvider().siteAdmin());
  click(f.screen->signOutButton());
  ASSERT_TRUE(waitUntil([&] { return f.screen->view() == AdminScreen::View::signInForm; }));
  settle();
  EXPECT_FALSE(f.h.scope().authProvider().siteAdmin());

  // Leaving the page ends the dashboard session; the flag stays as it was.
  f.signIn();
  f.settled();
  f.server.clearLog();
  f.h.navigator().pop();
  settle();
  ASSERT_TRUE(waitUntil([&] { return !f.server.requestsTo("/api/admin/logout").empty(); }));
  EXPECT_TRUE(f.h.scope().authProvider().siteAdmin());
}

// A switch shows what the server holds after the change, never what was
// asked for; a refused change says "Not changed" and leaves the value.
TEST(AdminScreenTest, SwitchesShowTheValueReadBackAndARefusalIsNotChanged) {
  AdminFixture f;
  f.signedIn();
  ASSERT_TRUE(f.screen->registrationSwitch()->isChecked());
  ASSERT_TRUE(f.screen->registrationSwitch()->isEnabled());

  f.server.script({.method = "PUT", .path = kAdminDb + "/auth/registration", .status = 500,
                   .body = R"({"message":"The settings are locked."})"});
  click(f.screen->registrationSwitch());
  ASSERT_TRUE(waitUntil([&] { return f.dialogTitled("Not changed") != nullptr && !f.screen->busy(); }));
  EXPECT_EQ(f.h.dialog<ErrorDialog>()->errorText(), "The settings are locked.");
  EXPECT_TRUE(f.screen->registrationSwitch()->isChecked());
  EXPECT_EQ(f.server.registration, "open");
  f.closeDialog();

  // The server takes the request but keeps its value: the switch stays on.
  f.server.script({.method = "PUT", .path = kAdminDb + "/auth/registration", .status = 200, .body = "{}"});
  click(f.screen->registrationSwitch());
  f.settled();
  EXPECT_TRUE(f.screen->registrationSwitch()->isChecked());

  click(f.screen->registrationSwitch());
  f.settled();
  EXPECT_EQ(f.server.registration, "closed");
  EXPECT_FALSE(f.screen->registrationSwitch()->isChecked());
  EXPECT_TRUE(f.screen->registrationSwitch()->isEnabled()) << "busy lasts until the change has ended";

  // The welcome screen: the first change makes the settings record, and the
  // account state sees the new value at once.
  ASSERT_TRUE(f.h.scope().authProvider().welcomeScreenOn());
  click(f.screen->welcomeSwitch());
  f.settled();
  EXPECT_FALSE(f.screen->welcomeSwitch()->isChecked());
  EXPECT_FALSE(f.h.scope().authProvider().welcomeScreenOn());
  EXPECT_EQ(f.h.dialog<ErrorDialog>(), nullptr);
}

// The card follows the plan: needs updating, then up to date after the
// update; a server that cannot check; blocked items disable the update.
TEST(AdminScreenTest, DatabaseCheckAndUpdate) {
  AdminFixture f;
  f.signedIn();
  QStringList card = f.screen->databaseCard();
  ASSERT_GE(card.size(), 3);
  EXPECT_EQ(card[0], "The database needs updating");
  EXPECT_EQ(card[1], "This version of Veldra needs these changes:");
  EXPECT_TRUE(card[2].startsWith(QStringLiteral("\u2022 ")));
  ASSERT_NE(f.screen->updateButton(), nullptr);
  ASSERT_TRUE(f.screen->updateButton()->isEnabled());

  click(f.screen->updateButton());
  // The notice lasts 4 s: it is read when it shows, not after the flow.
  ASSERT_TRUE(waitUntil([&] { return f.h.noticeText() == "The database is up to date."; }));
  f.settled();
  EXPECT_FALSE(f.server.configFiles().empty());
  EXPECT_EQ(f.screen->databaseCard(),
            (QStringList{"Database is up to date", "It has everything this version of Veldra needs."}));
  EXPECT_EQ(f.screen->updateButton(), nullptr);

  f.server.script({.method = "POST", .path = kAdminDb + "/config/plan", .status = 404, .body = "{}"});
  click(f.shownButton("checkAgain"));
  f.settled();
  EXPECT_EQ(f.screen->databaseCard(), (QStringList{"Couldn't check the database", admin_screen::kCannotCheck}));

  f.server.configBlocked = {"The trees collection has another owner."};
  click(f.shownButton("checkAgain"));
  f.settled();
  card = f.screen->databaseCard();
  ASSERT_FALSE(card.isEmpty());
  EXPECT_EQ(card[0], "The database needs updating");
  EXPECT_EQ(card.last(), "The trees collection has another owner.");
  ASSERT_NE(f.screen->updateButton(), nullptr);
  EXPECT_FALSE(f.screen->updateButton()->isEnabled());
}

// What the update says follows the plan the server gives back.
TEST(AdminScreenTest, TheUpdateSaysUpToDateOnlyForAnAppliedOrUpToDatePlan) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    QString notice;       // empty: no notice
    QString dialogText;   // empty: no dialog
  };
  const std::vector<Case> cases{
      {"applied", 200, R"({"actions":[{"kind":"create","name":"a"}],"applied":true})",
       "The database is up to date.", ""},
      {"nothing to do", 200, R"({"actions":[],"applied":false})", "The database is up to date.", ""},
      {"not applied, with a message", 200,
       R"({"actions":[{"kind":"create","name":"a"}],"applied":false,"message":"Applying is turned off."})", "",
       "Applying is turned off."},
      {"not applied, silent", 200, R"({"actions":[{"kind":"create","name":"a"}],"applied":false})", "",
       "Nothing was changed."},
      {"blocked", 409, R"({"actions":[],"blocked":["One.","Two."],"applied":false,"message":"Blocked."})", "",
       "One. Two."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdminFixture f;
    f.signedIn();
    ASSERT_NE(f.screen->updateButton(), nullptr);
    f.server.script({.method = "POST", .path = kAdminDb + "/config/apply", .status = c.status, .body = c.body});
    click(f.screen->updateButton());
    if (!c.notice.isEmpty()) {
      EXPECT_TRUE(waitUntil([&] { return f.h.noticeText() == c.notice; }));
    } else {
      ASSERT_TRUE(waitUntil([&] { return f.dialogTitled("The database was not updated") != nullptr; }));
      EXPECT_EQ(f.h.dialog<ErrorDialog>()->errorText(), c.dialogText);
    }
    f.settled();
    if (c.notice.isEmpty()) {
      EXPECT_NE(f.h.noticeText(), "The database is up to date.");
    } else {
      EXPECT_EQ(f.h.dialog<ErrorDialog>(), nullptr);
    }
  }
}

// A 401 on any dashboard request ends the session: the sign-in form comes
// back with the dashboard's message, and signing in again shows the settings.
TEST(AdminScreenTest, A401BringsBackTheSignInForm) {
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    const char* button;  // what the user presses
  };
  const std::vector<Case> cases{
      {"refresh", "GET", kAdminDb + "/auth/registration", "refreshAccounts"},
      {"check again", "POST", kAdminDb + "/config/plan", "checkAgain"},
      {"a switch", "PUT", kAdminDb + "/auth/registration", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdminFixture f;
    f.signedIn();
    if (std::string(c.name) == "check again") {
      // "Check again" shows once the database is up to date.
      click(f.screen->updateButton());
      f.settled();
    }
    f.server.script({.method = c.method, .path = c.path, .status = 401, .body = R"({"message":"Session expired."})"});
    QWidget* button = c.button ? f.shownButton(c.button)
                               : static_cast<QWidget*>(f.screen->registrationSwitch());
    ASSERT_NE(button, nullptr);
    click(button);
    ASSERT_TRUE(waitUntil([&] { return f.screen->view() == AdminScreen::View::signInForm; }));
    f.settled();
    if (f.h.dialog<ErrorDialog>()) f.closeDialog();
    EXPECT_EQ(f.screen->view(), AdminScreen::View::signInForm);
    EXPECT_TRUE(f.screen->emailField()->isVisible());
    EXPECT_FALSE(f.screen->signOutButton()->isVisible());
    EXPECT_TRUE(f.h.scope().authProvider().siteAdmin()) << "only \"Sign out\" clears the remembered flag";

    f.signIn();
    f.settled();
    EXPECT_EQ(f.screen->view(), AdminScreen::View::settings);
    EXPECT_TRUE(f.screen->registrationSwitch()->isVisible());
  }
}

// With a close callback the leading button reads "Go to the site" and calls
// it; without one it is the usual back button.
TEST(AdminScreenTest, TheCloseCallbackTakesThePlaceOfBack) {
  AdminFixture f;
  int closed = 0;
  f.open([&] { ++closed; });
  auto* leading = f.screen->findChild<QToolButton*>("paneBack");
  ASSERT_NE(leading, nullptr);
  EXPECT_TRUE(leading->isVisible());
  EXPECT_EQ(leading->toolTip(), "Go to the site");
  click(leading);
  settle();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(f.h.navigator().top(), f.screen.data()) << "the callback decides where to go";

  f.h.navigator().pop();
  settle();
  f.open();
  leading = f.screen->findChild<QToolButton*>("paneBack");
  EXPECT_EQ(leading->toolTip(), "Back");
}

}  // namespace
