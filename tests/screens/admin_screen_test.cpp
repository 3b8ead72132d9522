// Site administration against the fake storage server's dashboard: the
// session, the settings, the accounts, the database check and update, and
// the session ended with the page.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "screens/admin_screen.h"
#include "screens/screen_harness.h"

namespace {

using screen_test::click;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

// Checks the text helpers alone, with no server or screen. When e-mail and role are both nullopt,
// the line falls back to "an administrator" and drops the parentheses.
TEST(AdminScreenTextTest, SignedInLineAndAccountRows) {
  EXPECT_EQ(admin_screen::signedInText(std::string("a@b"), std::string("superuser"), "host", "slug"),
            QStringLiteral("Signed in as a@b (superuser) \u00b7 host \u00b7 slug"));
  EXPECT_EQ(admin_screen::signedInText(std::nullopt, std::nullopt, "host", "veldra"),
            QStringLiteral("Signed in as an administrator \u00b7 host \u00b7 veldra"));

  // Noon keeps the calendar day the same in local time and in UTC for offsets under twelve hours,
  // so the expected "2026-03-05" does not hang on the machine's time zone.
  const QDateTime created = QDateTime(QDate(2026, 3, 5), QTime(12, 0)).toUTC();
  struct Case {
    DovrineAccount account;
    QString title;
    QString subtitle;
  };
  // The e-mail appears once per row: with a name it opens the subtitle, without one it becomes the
  // title and is left out below. A missing creation date drops the "joined" part, so the second
  // case expects an empty subtitle.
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

// Members are destroyed in reverse order, so the harness goes before the server it talks to. The
// screen pointer stays null until open() has run.
struct AdminFixture {
  fake_server::FakeStorageServer server;
  ShellHarness h;
  AdminScreen* screen = nullptr;

  // Waits for the address to be stored, so it is in place before a test builds the screen.
  AdminFixture() { QCoro::waitFor(h.scope().authProvider().setServerUrl(server.address().toStdString())); }
  void open() {
    screen = new AdminScreen(*DovrineAddress::parse(server.address().toStdString()));
    h.navigator().pushPage(screen);
    // A failed ASSERT here returns from this helper only; the calling test carries on.
    ASSERT_TRUE(waitUntil([&] { return screen->view() != AdminScreen::View::resuming; }));
  }
  void signIn(const QString& password = "admin-password") {
    // The surrounding spaces are deliberate: a failed attempt must leave them in the field, while
    // the signed-in line must show the address without them.
    screen->emailField()->setText(" admin@example.org ");
    screen->passwordField()->setText(password);
    click(screen->signInButton());
    // Waits for the attempt to finish, whether it succeeded or was refused, so callers check the
    // view themselves.
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
  }
  // Also waits for checking() to end, which signIn() does not.
  void settled() { ASSERT_TRUE(waitUntil([&] { return !screen->busy() && !screen->checking(); })); }
};

TEST(AdminScreenTest, SignInShowsTheSettingsAndTheAccounts) {
  AdminFixture f;
  f.server.addUser("ann@example.org", "pw", "Ann");
  // Sets the flag without any session, so opening the page must show the form and still leave the
  // flag alone.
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
  // The log covers the whole test, so the scripted 404 request must carry a cookie too.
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
  // Empties the log so that a logout request from the earlier sign-out cannot satisfy the wait
  // below.
  f.server.clearLog();
  // From here the checks use the server and the auth provider, not the screen pointer, because its
  // page has been popped.
  f.h.navigator().pop();
  settle();
  ASSERT_TRUE(waitUntil([&] { return !f.server.requestsTo("/api/admin/logout").empty(); }));
  EXPECT_TRUE(f.h.scope().authProvider().siteAdmin());
}

}  // namespace
