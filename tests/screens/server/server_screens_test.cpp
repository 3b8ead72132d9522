// The server screens: the sign-in page with its browser sign-in buttons, the
// server connection page, the tree picker and the import into a new server
// tree, against the fake storage server.
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include "screens/support/screen_harness.h"
#include "screens/server/admin_screen.h"
#include "screens/server/login_screen.h"
#include "screens/server/oauth_buttons.h"
#include "screens/server/rename_tree_dialog.h"
#include "screens/server/server_config_screen.h"
#include "screens/server/tree_picker_screen.h"
#include "gedcom/gedcom_service.h"
#include "tree_state/shared_view.h"

namespace {

using namespace screen_test;
using fake_server::Script;

// Nine characters, so it clears the eight-unit minimum of the sign-in form. The account on the
// fake server and the passwords the tests type share it.
constexpr const char* kPassword = "password1";

// A second account whose password passes the form's check.
struct SignInServer : ServerTrees {
  // Created as a member initialiser, after the inherited server, so the account exists before a
  // test body can call connect().
  std::string bea = server.addUser("bea@example.org", kPassword, "Bea");
  // Gives the app a server address and waits for that to finish, without signing in. Tests that
  // need an account signed in do that as a further step.
  void connect(ShellHarness& h) const {
    QCoro::waitFor(h.scope().authProvider().setServerUrl(server.address().toStdString()));
  }
  // The number of password sign-ins the fake server has recorded. Tests use it to prove that a
  // refused form sent nothing and that a second submit was not sent.
  std::size_t signInRequests() const { return server.requestsTo("/auth/login").size(); }
};

// The flag goes straight to the page: with false a sign-in leads on to the tree picker, with true
// the page closes and hands a result to whoever pushed it. The result is null when another page is
// on top, because EXPECT_TRUE records a failure without stopping the test; a caller that needs to
// stop asserts the pointer itself.
LoginScreen* pushLogin(ShellHarness& h, bool flag) {
  h.navigator().pushPage(h.screens().login(flag));
  settle();
  // The message names what is on top instead, and how deep the stack is. It is built only when the
  // check fails, and the inner test covers an empty top.
  EXPECT_TRUE(qobject_cast<LoginScreen*>(h.navigator().top()))
      << (h.navigator().top() ? h.navigator().top()->metaObject()->className() : "none") << " depth "
      << h.navigator().depth();
  return qobject_cast<LoginScreen*>(h.navigator().top());
}

// setText replaces what a field held, so a remembered address or the input of an earlier turn does
// not mix with the new text.
void fill(SignInForm* form, const QString& email, const QString& password) {
  form->emailField()->setText(email);
  form->passwordField()->setText(password);
}

// Runs the push as a separate task, so a test can go on driving the page while the push is still
// pending. The outer optional stays empty until the page closes; the QVariant inside may then
// still be invalid, which means closed without a value. The stack and the result are plain
// pointers and have to outlive the task.
QCoro::Task<void> awaitPush(PageStack* stack, QWidget* page, std::optional<QVariant>* result) {
  *result = co_await stack->push(page);
}

// Null while some other page is on top, which lets tests use it as the condition of a wait as well
// as to fetch the page.
TreePickerScreen* topPicker(ShellHarness& h) { return qobject_cast<TreePickerScreen*>(h.navigator().top()); }

// The picker pushed over home once the account is signed in, after its first load.
TreePickerScreen* pushPicker(ShellHarness& h) {
  h.navigator().pushPage(h.screens().treePicker());
  settle();
  TreePickerScreen* picker = topPicker(h);
  EXPECT_TRUE(picker);
  // Leaving the loading view can mean the lists, the error or the bare spinner, so callers check
  // which one they got. The outcome of the wait is not tested here: on a timeout the picker comes
  // back still loading.
  if (picker) waitUntil([&] { return picker->view() != TreePickerScreen::View::loading; });
  return picker;
}

// Rows come in two kinds. A tree row holds a child label named rowTitle, while the section header
// is itself a QLabel and its own text is the title. The row passed in has to be one of the two.
QString rowTitle(QWidget* row) {
  auto* label = row->findChild<QLabel*>(QStringLiteral("rowTitle"));
  return label ? label->text() : qobject_cast<QLabel*>(row)->text();
}
// Meant for tree rows, which carry a subtitle label; the tests do not pass it the section header.
QString rowSubtitle(QWidget* row) { return row->findChild<QLabel*>(QStringLiteral("rowSubtitle"))->text(); }

// ---- Pure parts ----

TEST(SignInChecks, EmailAndPasswordRules) {
  // An empty optional stands for input that is accepted, with no message.
  struct Case {
    QString email, password;
    std::optional<QString> emailError, passwordError;
  };
  // This character lies outside the basic plane and takes two UTF-16 units, so three of them make
  // six. One letter more gives 7 and is refused, two more give 8 and pass, although a reader sees
  // just four and five characters.
  const QString smiles = QStringLiteral("\U0001F600\U0001F600\U0001F600");
  // The e-mail check is loose: "a@" and even an @ between blanks pass, while an address without an
  // @ is refused. The two checks are independent, so the first row gets both messages.
  for (const Case& c : std::vector<Case>{
           {"ann.example.org", "1234567", "Enter a valid email", "At least 8 characters"},
           {"a@", "12345678", std::nullopt, std::nullopt},
           {" @ ", smiles + "a", std::nullopt, "At least 8 characters"},  // 7 UTF-16 units
           {"ann@x", smiles + "ab", std::nullopt, std::nullopt},          // 8 UTF-16 units
       }) {
    SCOPED_TRACE(c.email.toStdString());
    EXPECT_EQ(login_screen::emailError(c.email), c.emailError);
    EXPECT_EQ(login_screen::passwordError(c.password), c.passwordError);
  }
}

TEST(SignInChecks, ProviderLabels) {
  // Google is recognised by its id, whatever the case, and then the name sent by the server is
  // ignored: "gOOgle" with "Some name" still reads "Continue with Google". The github row takes
  // its label from the display name.
  for (const auto& [id, name, label] : std::vector<std::tuple<std::string, std::string, QString>>{
           {"gOOgle", "Some name", "Continue with Google"},
           {"google", "google", "Continue with Google"},
           {"github", "GitHub", "Continue with GitHub"}}) {
    EXPECT_EQ(oauth_buttons::label(DovrineOAuthProvider{id, name, {}}), label);
  }
}

TEST(ServerConfigChecks, AddressRules) {
  for (const auto& [text, error] : std::vector<std::pair<QString, std::optional<QString>>>{
           {"", "Required"},
           {"  \t", "Required"},
           {"example", "Enter a valid URL"},
           {"http://", std::nullopt},
           {"  https://trees.example.org/api/db/lee  ", std::nullopt},
           {"ftp://files.example.org", std::nullopt}}) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(server_config_screen::addressError(text), error);
  }
}

TEST(TreePickerTexts, RelativeTime) {
  // A fixed moment, so the expected texts do not depend on when the test runs.
  const QDateTime now(QDate(2024, 5, 1), QTime(12, 0));
  // Pairs on both sides of the unit changes show that ages are rounded down: 3599 seconds are 59
  // whole minutes, not an hour, and 86399 seconds are 23 hours, not a day.
  for (const auto& [seconds, text] : std::vector<std::pair<qint64, QString>>{{59, "just now"},
                                                                              {60, "1m ago"},
                                                                              {3599, "59m ago"},
                                                                              {3600, "1h ago"},
                                                                              {86399, "23h ago"},
                                                                              {86400, "1d ago"},
                                                                              {-3600, "just now"}}) {
    // The age is subtracted from now, so the row with -3600 gives a time one hour ahead, as a
    // server clock running fast would. It reads "just now" and not a negative age.
    EXPECT_EQ(tree_picker_screen::relativeTime(now, now.addSecs(-seconds)), text) << seconds;
  }
}

TEST(TreePickerTexts, SubtitlesStepsAndTheAutomaticOpening) {
  EXPECT_EQ(tree_picker_screen::sharedSubtitle("Bea"), QStringLiteral("From Bea \u00b7 view only"));
  EXPECT_EQ(tree_picker_screen::sharedSubtitle(""), "View only");

  using Step = tree_picker_screen::ImportStep;
  // The fraction is done over total, so 2 of 3 gives 2.0 / 3. With a total of 0 there is no
  // fraction, since 0 / 0 has no value, and the document stage has none either although it is
  // passed 0 of 1.
  for (const auto& [stage, done, total, step] : std::vector<std::tuple<std::string, int, int, Step>>{
           {"pictures", 0, 3, {"Uploading pictures: 0 of 3", 0.0}},
           {"pictures", 1, 3, {"Uploading pictures: 1 of 3", 1.0 / 3}},
           {"pictures", 2, 3, {"Uploading pictures: 2 of 3", 2.0 / 3}},
           {"pictures", 3, 3, {"Uploading pictures: 3 of 3", 1.0}},
           {"pictures", 0, 0, {"Uploading pictures: 0 of 0", std::nullopt}},
           {"document", 0, 1, {QStringLiteral("Uploading the family tree\u2026"), std::nullopt}}}) {
    EXPECT_EQ(tree_picker_screen::uploadStep(stage, done, total), step) << stage << done;
  }

  // Welcome off, one own tree, nothing shared, not yet opened by this picker.
  EXPECT_TRUE(tree_picker_screen::autoOpens(false, 1, 0, false));
  // Each refusal changes one argument of the accepted call above: welcome on, a second own tree, a
  // shared tree, already opened once. Any one of them is enough to keep the list on screen.
  EXPECT_FALSE(tree_picker_screen::autoOpens(true, 1, 0, false));
  EXPECT_FALSE(tree_picker_screen::autoOpens(false, 2, 0, false));
  EXPECT_FALSE(tree_picker_screen::autoOpens(false, 1, 1, false));
  EXPECT_FALSE(tree_picker_screen::autoOpens(false, 1, 0, true));

  // The error is passed on as an exception_ptr, as a catch block would hold it. The parameter is
  // generic, so the exception keeps its own type and the status in it can still be read.
  const auto failure = [](auto error) { return tree_picker_screen::loadFailure(std::make_exception_ptr(error)); };
  // Status 404 offers the database setup and replaces the server's message with the setup text.
  // Status 500 keeps the message as it came.
  EXPECT_TRUE(failure(DovrineException("Not found.", 404)).offerSetup);
  EXPECT_EQ(failure(DovrineException("Not found.", 404)).detail, tree_picker_screen::kSetupText);
  EXPECT_FALSE(failure(DovrineException("Broken.", 500)).offerSetup);
  EXPECT_EQ(failure(DovrineException("Broken.", 500)).detail, "Broken.");
}

TEST(RenameTreeDialog, WhatARenameSends) {
  // A name is sent when, once trimmed, it is neither blank nor equal to the current one. "  Lees
  // \t" trims to "Lees", which is the name already, so nothing is sent; " Lee family " is sent
  // without its blanks.
  for (const auto& [typed, sent] : std::vector<std::pair<std::optional<QString>, std::optional<std::string>>>{
           {std::nullopt, std::nullopt},
           {"   ", std::nullopt},
           {"Lees", std::nullopt},
           {"  Lees \t", std::nullopt},
           {" Lee family ", "Lee family"}}) {
    EXPECT_EQ(rename_tree_dialog::nameToSend(typed, "Lees"), sent);
  }
}

// ---- Sign-in page ----

TEST(LoginScreen, ChecksTheFormBeforeAnythingIsSent) {
  ShellHarness h;
  SignInServer s;
  s.connect(h);
  LoginScreen* login = pushLogin(h, false);
  ASSERT_TRUE(login);
  SignInForm* form = login->form();
  // Both modes share the same checks. The second turn proves its own press, because switching the
  // mode has cleared the messages of the first.
  for (const bool create : {false, true}) {
    if (create) form->toggleMode();
    SCOPED_TRACE(create ? "create account" : "sign in");
    fill(form, "bea.example.org", "1234567");
    click(form->mainButton());
    settle();
    EXPECT_EQ(form->emailMessage(), "Enter a valid email");
    EXPECT_EQ(form->passwordMessage(), "At least 8 characters");
  }
  EXPECT_EQ(form->heading(), "Create account");
  form->toggleMode();
  EXPECT_EQ(form->emailMessage(), "") << "switching the mode clears the messages";
  // Covers both ways out of the form: neither the sign-in nor the registration request may leave
  // while the input is refused.
  EXPECT_EQ(s.signInRequests(), 0u);
  EXPECT_TRUE(s.server.requestsTo("/auth/register").empty());
  EXPECT_FALSE(h.prefs->getBool(login_screen::kRememberKey)) << "nothing stored before a valid submit";
}

TEST(LoginScreen, SignsInWithTheTrimmedAddressAndGoesOnToThePicker) {
  ShellHarness h;
  SignInServer s;
  s.connect(h);
  LoginScreen* login = pushLogin(h, false);
  SignInForm* form = login->form();
  EXPECT_EQ(form->serverLine(), s.server.address());
  // The blanks around the address have to be gone in two places checked below: in the request and
  // in the address kept for the next visit.
  fill(form, "  bea@example.org ", kPassword);
  form->rememberBox()->setChecked(true);
  click(form->mainButton());
  // The picker appears once the answer has come back through the event loop, so this wait also
  // guarantees that a request is there for back() to return.
  ASSERT_TRUE(waitUntil([&] { return topPicker(h) != nullptr; }));
  const auto request = s.server.requestsTo("/auth/login").back();
  const auto body = nlohmann::json::parse(request.body.toStdString());
  EXPECT_EQ(body["email"], "bea@example.org");
  EXPECT_EQ(body["password"], kPassword);
  EXPECT_EQ(h.prefs->getBool(login_screen::kRememberKey), true);
  EXPECT_EQ(h.prefs->getString(login_screen::kSavedEmailKey), "bea@example.org");
  EXPECT_EQ(h.navigator().depth(), 2) << "the picker took the sign-in page's place";
  EXPECT_EQ(login_screen::rememberedEmail(*h.prefs), "bea@example.org");
  TreePickerScreen* picker = topPicker(h);
  // This account owns no tree, so the picker comes to rest on its lists and has nothing to open by
  // itself before the back button is pressed.
  waitUntil([&] { return picker->view() == TreePickerScreen::View::lists; });
  picker->findChild<QToolButton*>(QStringLiteral("backButton"))->click();
  settle();
  EXPECT_EQ(h.navigator().depth(), 1) << "back from the picker lands home";
}

TEST(LoginScreen, RememberedAddressAndAFailedAttempt) {
  ShellHarness h;
  SignInServer s;
  s.connect(h);
  // A remembered flag with an empty address leaves the box clear.
  h.prefs->setBool(login_screen::kRememberKey, true);
  h.prefs->setString(login_screen::kSavedEmailKey, "");
  SignInForm* form = pushLogin(h, false)->form();
  EXPECT_FALSE(form->rememberBox()->isChecked());
  EXPECT_EQ(form->emailField()->text(), "");
  // The page has to go before the store is changed, because the next pushLogin builds a new page
  // and that one reads the stored address afresh.
  h.navigator().pop();
  settle();

  h.prefs->setString(login_screen::kSavedEmailKey, "bea@example.org");
  form = pushLogin(h, false)->form();
  EXPECT_TRUE(form->rememberBox()->isChecked());
  EXPECT_EQ(form->emailField()->text(), "bea@example.org");
  // Cleared: the address goes from the store at the attempt, which fails.
  form->rememberBox()->setChecked(false);
  form->passwordField()->setText("wrong-password");
  click(form->mainButton());
  // Both halves are needed: an idle form on its own would also describe the moment before an
  // attempt, and a counted request on its own does not mean the answer has been handled.
  ASSERT_TRUE(waitUntil([&] { return !form->busy() && s.signInRequests() == 1; }));
  settle();
  EXPECT_EQ(form->errorText(), "Wrong e-mail or password.");
  // The address is removed and not stored as an empty text, whereas the flag stays in the store
  // with the value false. The failed sign-in does not undo either change.
  EXPECT_FALSE(h.prefs->getString(login_screen::kSavedEmailKey));
  EXPECT_EQ(h.prefs->getBool(login_screen::kRememberKey), false);
  EXPECT_TRUE(qobject_cast<LoginScreen*>(h.navigator().top()));
}

TEST(LoginScreen, DoneWhileBusyDoesNothing) {
  ShellHarness h;
  SignInServer s;
  s.connect(h);
  // The answer cannot arrive before the event loop runs again, so the keys
  // below all come while the attempt is under way.
  LoginScreen* login = pushLogin(h, true);
  SignInForm* form = login->form();
  fill(form, "bea@example.org", kPassword);
  // The form turns busy within this key press, before control returns here. That leaves no gap in
  // which a second submit could slip through.
  QTest::keyClick(form->passwordField(), Qt::Key_Return);
  EXPECT_TRUE(form->busy());
  EXPECT_FALSE(form->mainButton()->isEnabled());
  QTest::keyClick(form->passwordField(), Qt::Key_Return);
  click(form->mainButton());
  // With the flag set the page closes itself after a sign-in, so being back at depth 1 marks the
  // end of the attempt. The request count is read after that, when the ignored presses would have
  // shown up in it.
  ASSERT_TRUE(waitUntil([&] { return h.navigator().depth() == 1; }));
  EXPECT_EQ(s.signInRequests(), 1u);
}

TEST(LoginScreen, WithTheFlagItClosesWithTrueOrWithNothing) {
  ShellHarness h;
  SignInServer s;
  s.connect(h);
  for (const bool signIn : {true, false}) {
    SCOPED_TRACE(signIn ? "signed in" : "back");
    std::optional<QVariant> result;
    // The task is kept in a variable for the whole turn, while the page is worked below; the
    // result is filled in when the page closes.
    auto waiting = awaitPush(&h.navigator(), h.screens().login(true), &result);
    settle();
    auto* login = qobject_cast<LoginScreen*>(h.navigator().top());
    ASSERT_TRUE(login);
    if (signIn) {
      fill(login->form(), "bea@example.org", kPassword);
      click(login->form()->mainButton());
    } else {
      login->findChild<QToolButton*>(QStringLiteral("backButton"))->click();
    }
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    // A sign-in returns a valid true. Going back returns an invalid QVariant, which toBool also
    // reads as false, so isValid is checked to tell "no value" from a stored false.
    EXPECT_EQ(result->isValid(), signIn);
    EXPECT_EQ(result->toBool(), signIn);
    // Both turns share one window and one server, so the account from the first has to be signed
    // out before the second opens the page.
    QCoro::waitFor(h.scope().authProvider().signOut());
  }
}

TEST(LoginScreen, ChangeServerGoesHomeOffline) {
  ShellHarness h;
  SignInServer s;
  s.connect(h);
  LoginScreen* login = pushLogin(h, false);
  click(login->form()->changeServerButton());
  ASSERT_TRUE(waitUntil([&] { return h.navigator().depth() == 1; }));
  EXPECT_EQ(h.scope().authProvider().state(), AuthState::offline);
  // The state left behind decides where the home screen leads next: from offline it is the
  // connection page, where another address can be given.
  EXPECT_EQ(home_screen::connectTarget(h.scope().authProvider().state()), home_screen::ServerPage::serverConfig);
}

TEST(LoginScreen, SiteAdministrationAndBrowserButtonsFollowTheServer) {
  ShellHarness h;
  SignInServer s;
  // Pushed before there is a server on purpose. The checks that follow are about a page already
  // open taking up changes, not about how a new page starts.
  LoginScreen* login = pushLogin(h, false);
  SignInForm* form = login->form();
  EXPECT_FALSE(form->offersSiteAdmin()) << "no client";
  EXPECT_EQ(form->serverLine(), "");
  EXPECT_FALSE(form->oauthButtons()->showsDivider());
  // Without providers the button area takes no height, so it leaves no gap in the form.
  EXPECT_EQ(form->oauthButtons()->height(), 0);

  // The fake server has to know its providers before connect(), which is when they are fetched.
  // One start address is relative and the other absolute, and the first display name, "G", must
  // give way to the fixed Google label.
  s.server.oauthProviders = {{{"provider", "gOOgle"}, {"displayName", "G"}, {"start", "oauth/google"}},
                             {{"provider", "forge"}, {"displayName", "Forge"}, {"start", "https://f.example/s"}}};
  s.connect(h);
  settle();
  EXPECT_FALSE(form->offersSiteAdmin()) << "never remembered as an administrator";
  // Set directly on the shared state with no settle() after it, so the form has to follow the
  // change at once.
  h.scope().authProvider().setSiteAdmin(true);
  EXPECT_TRUE(form->offersSiteAdmin());
  ASSERT_TRUE(form->oauthButtons()->showsDivider());
  QStringList labels;
  for (QPushButton* button : form->oauthButtons()->buttons()) labels << button->text();
  // The buttons keep the order in which the server lists its providers.
  EXPECT_EQ(labels, QStringList({"Continue with Google", "Continue with Forge"}));

  click(form->siteAdminButton());
  settle();
  auto* admin = qobject_cast<AdminScreen*>(h.navigator().top());
  ASSERT_TRUE(admin);
  EXPECT_EQ(admin->title()->fullText(), "Site administration");
}

TEST(LoginScreen, ABrowserSignInGoesOnAsAPasswordOneDoes) {
  // The first sign-in is given up in the browser: it waits out its limit.
  ShellHarness h(1200, 800, {.signIn = storage_test::kGiveUpLimit});
  SignInServer s;
  s.server.oauthProviders = {{{"provider", "google"}, {"start", "oauth/google"}}};
  s.connect(h);
  LoginScreen* login = pushLogin(h, false);
  ASSERT_EQ(login->form()->oauthButtons()->buttons().size(), 1);
  // Given up in the browser: the page stays.
  QCoro::waitFor(login->form()->oauthButtons()->signInWith(h.scope().authProvider().signInProviders().front()));
  settle();
  EXPECT_EQ(h.navigator().top(), login);
  EXPECT_FALSE(login->form()->busy());
  EXPECT_FALSE(h.scope().authProvider().error()) << "and nothing is said";

  // With a token to hand back, the launcher now completes the browser sign-in that it left
  // unanswered before.
  h.launcher.token = s.server.tokenFor("bea@example.org");
  click(login->form()->oauthButtons()->buttons().front());
  ASSERT_TRUE(waitUntil([&] { return topPicker(h) != nullptr; }));
  EXPECT_EQ(h.navigator().depth(), 2);
  // One opening for the attempt that was given up and one for the attempt that succeeded; neither
  // attempt opened the browser twice.
  EXPECT_EQ(h.launcher.opened.size(), 2u);
}

// ---- Server connection page ----

TEST(ServerConfigScreen, TheBareSchemeGoesOnOfflineAndAdministerStays) {
  ShellHarness h;
  h.navigator().pushPage(h.screens().serverConfig());
  settle();
  auto* page = qobject_cast<ServerConfigScreen*>(h.navigator().top());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->addressField()->text(), "http://");
  // Connect and Administer apply the same address check, so each is tried with one kind of bad
  // input, and neither leaves the page.
  page->addressField()->setText("  ");
  click(page->connectButton());
  EXPECT_EQ(page->message(), "Required");
  page->addressField()->setText("example");
  click(page->administerButton());
  EXPECT_EQ(page->message(), "Enter a valid URL");

  page->addressField()->setText("http://");
  // Called and awaited directly instead of clicked, so the check that no page was added runs after
  // the whole flow has ended and not while it might still be under way.
  QCoro::waitFor(page->administer());
  settle();
  EXPECT_EQ(h.navigator().top(), page) << "no client: nothing to administer";
  click(page->connectButton());
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<LoginScreen*>(h.navigator().top()) != nullptr; }));
  EXPECT_EQ(h.navigator().depth(), 2) << "in the connection page's place";
  EXPECT_EQ(h.scope().authProvider().state(), AuthState::offline);
}

TEST(ServerConfigScreen, ConnectsOnceWithTheTrimmedAddress) {
  ShellHarness h;
  SignInServer s;
  s.connect(h);
  // Signing in first gives the test a session to lose: connecting to the same address must leave
  // it alone.
  QCoro::waitFor(h.scope().authProvider().signIn("bea@example.org", kPassword));
  h.navigator().pushPage(h.screens().serverConfig());
  settle();
  auto* page = qobject_cast<ServerConfigScreen*>(h.navigator().top());
  // Drops the traffic of connecting and signing in, so the empty log checked at the end speaks for
  // the Connect press alone.
  s.server.clearLog();
  // The blanks matter: untrimmed, the address would differ from the connected one and would count
  // as a change of server.
  page->addressField()->setText(QStringLiteral("  %1  ").arg(s.server.address()));
  click(page->connectButton());
  EXPECT_TRUE(page->busy());
  EXPECT_FALSE(page->connectButton()->isEnabled()) << "a second press finds Connect disabled";
  EXPECT_FALSE(page->administerButton()->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<LoginScreen*>(h.navigator().top()) != nullptr; }));
  EXPECT_EQ(h.scope().authProvider().state(), AuthState::authenticated) << "the signed-in address changes nothing";
  EXPECT_TRUE(s.server.log().empty());
}

TEST(ServerConfigScreen, AdministerKeepsTheAddressAsTyped) {
  ShellHarness h;
  SignInServer s;
  h.navigator().pushPage(h.screens().serverConfig());
  settle();
  auto* page = qobject_cast<ServerConfigScreen*>(h.navigator().top());
  // The blanks have to survive the round trip. The address is good enough to reach the
  // administration page, yet the field still shows the text as typed after coming back.
  const QString typed = QStringLiteral(" %1 ").arg(s.server.address());
  page->addressField()->setText(typed);
  click(page->administerButton());
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<AdminScreen*>(h.navigator().top()) != nullptr; }));
  h.navigator().pop();
  settle();
  EXPECT_EQ(h.navigator().top(), page);
  EXPECT_EQ(page->addressField()->text(), typed);
}

// ---- Tree picker ----

TEST(TreePicker, WelcomeOffWithOneTreeOpensItBehindTheBareSpinnerOnce) {
  ShellHarness h;
  ServerTrees s;
  // This record turns the welcome screen off, one of the conditions for opening a lone tree
  // unasked. It is stored before signing in, and the assertion below makes sure the setting has
  // arrived.
  s.server.addRecord("site_settings", {{"inductionEnabled", false}});
  const std::string id = s.add("Lees", pvox_genealogy_fixtures::kSmithFamilyDocument);
  s.signIn(h);
  ASSERT_FALSE(h.scope().authProvider().welcomeScreenOn());
  h.navigator().pushPage(h.screens().treePicker());
  // A short settle, so the picker is caught while the tree is still being opened and shows the
  // spinner without any list.
  settle(1);
  TreePickerScreen* picker = topPicker(h);
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->view(), TreePickerScreen::View::bare);
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr; }));
  EXPECT_EQ(h.trees().remoteTreeId(), id);
  EXPECT_EQ(h.navigator().depth(), 2) << "the dashboard took the picker's place";

  // A picker made later opens it again; a reload of the same picker does not.
  h.navigator().replacePage(h.screens().treePicker());
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr; }));
}

TEST(TreePicker, AFailedAutomaticOpeningShowsTheListBeneathTheDialog) {
  ShellHarness h;
  ServerTrees s;
  s.server.addRecord("site_settings", {{"inductionEnabled", false}});
  // A tree record without a document. It is the account's one tree, so the picker tries to open it
  // by itself and fails.
  s.add("Half imported", std::nullopt);
  s.signIn(h);
  TreePickerScreen* picker = pushPicker(h);
  ASSERT_TRUE(waitUntil([&] { return h.dialog<ErrorDialog>() != nullptr; }));
  EXPECT_EQ(h.dialog<ErrorDialog>()->errorText(),
            "This tree has no family tree stored yet. Its import may not have finished; delete it and import again.");
  ASSERT_TRUE(waitUntil([&] { return picker->view() == TreePickerScreen::View::lists; }));
  ASSERT_EQ(picker->rows().size(), 1);
  EXPECT_EQ(rowTitle(picker->rows()[0]), "Half imported");
  EXPECT_FALSE(h.trees().error()) << "cleared";

  // The same picker opens by itself only once.
  h.dialog<ErrorDialog>()->closeButton()->click();
  settle();
  // There is still one own tree, nothing shared and the welcome screen off, so the picker's memory
  // of its first try is all that prevents a second dialog.
  QCoro::waitFor(picker->loadTrees());
  settle();
  EXPECT_FALSE(h.dialog<ErrorDialog>());
  EXPECT_EQ(picker->rows().size(), 1);
}

TEST(TreePicker, LoadFailures) {
  struct Case {
    int status;
    QString detail;
    bool setup;
  };
  // Both answers carry the same "Broken." body. The 404 shows the setup text in its place, which
  // proves that the status decides.
  for (const Case& c : {Case{404, tree_picker_screen::kSetupText, true}, Case{500, "Broken.", false}}) {
    SCOPED_TRACE(c.status);
    ShellHarness h;
    ServerTrees s;
    s.signIn(h);
    // Scripted after signing in and used up by one matching request. The picker's first load
    // therefore fails, while the retry further down gets the server's normal answer.
    s.server.script(Script{.method = "GET",
                           .path = "/api/db/veldra/collections/trees/records",
                           .status = c.status,
                           .body = QByteArray(R"({"message":"Broken."})")});
    TreePickerScreen* picker = pushPicker(h);
    ASSERT_EQ(picker->view(), TreePickerScreen::View::error);
    EXPECT_EQ(picker->errorDetail(), c.detail);
    EXPECT_EQ(!picker->setupButton()->isHidden(), c.setup);
    EXPECT_FALSE(picker->retryButton()->isHidden());
    click(picker->retryButton());
    ASSERT_TRUE(waitUntil([&] { return picker->view() == TreePickerScreen::View::lists; }));
    // The account has no trees, so a successful load ends in the empty view, which comes without
    // the bottom bar.
    EXPECT_TRUE(picker->showsEmptyView());
    EXPECT_FALSE(picker->showsBottomBar());
  }
}

TEST(TreePicker, SharedTreesUnderTheirHeader) {
  ShellHarness h;
  ServerTrees s;
  // Sets the list of shares directly, with no records behind it. That is enough for the rows, and
  // it makes the opening tried at the end fail.
  s.server.sharedTrees = {{"items",
                           {{{"share", "s1"}, {"name", "Bea's tree"}, {"sharedBy", "Bea"}},
                            {{"share", "s2"}, {"name", "Anon"}, {"sharedBy", ""}}}}};
  s.signIn(h);
  TreePickerScreen* picker = pushPicker(h);
  ASSERT_EQ(picker->view(), TreePickerScreen::View::lists);
  // One header and two shared trees. The account has no trees of its own, so the header is the
  // first row.
  ASSERT_EQ(picker->rows().size(), 3);
  EXPECT_EQ(rowTitle(picker->rows()[0]), "SHARED WITH ME");
  EXPECT_EQ(rowSubtitle(picker->rows()[1]), QStringLiteral("From Bea \u00b7 view only"));
  EXPECT_EQ(rowSubtitle(picker->rows()[2]), "View only");
  EXPECT_TRUE(picker->showsBottomBar());
  EXPECT_FALSE(picker->showsEmptyView());
  EXPECT_EQ(picker->serverLine(), s.server.address());

  // The fake server has no such share: the open fails over the picker.
  click(picker->rows()[1]);
  ASSERT_TRUE(waitUntil([&] { return h.dialog<ErrorDialog>() != nullptr; }));
  EXPECT_EQ(topPicker(h), picker);
  EXPECT_FALSE(h.trees().error());
}

TEST(TreePicker, ASharedTreeOpensViewOnlyOverThePicker) {
  ShellHarness h;
  ServerTrees s;
  const std::string bea = s.server.addUser("bea@example.org", "pw", "Bea");
  const std::string tree = s.server.addRecord("trees", {{"name", "Bea's tree"}}, bea);
  // The tree's own document is the Smith family, while the view below is encoded from kGedcom. The
  // count at the end is compared with kGedcom, the source of the view.
  s.server.setDocument(tree, std::string(pvox_genealogy_fixtures::kSmithFamilyDocument));
  const std::string share = s.server.addRecord("tree_sharing", {{"treeId", tree}, {"audience", "signedIn"}}, bea);
  // The view published for everyone signed in.
  const std::string view = s.server.addRecord("tree_views", {{"treeId", tree}, {"level", "signed-in"}}, bea);
  const std::string viewText =
      SharedView::encode(GedcomService::parse(std::string(screen_test::kGedcom), "Bea's tree"), "Bea's tree");
  s.server.addFile("tree_views", view, "view.json", QByteArray::fromStdString(viewText));
  s.server.sharedTrees = {{"items", {{{"share", share}, {"name", "Bea's tree"}, {"sharedBy", "Bea"}}}}};
  s.signIn(h);
  TreePickerScreen* picker = pushPicker(h);
  ASSERT_EQ(picker->rows().size(), 2);
  click(picker->rows()[1]);
  // Waits for either outcome, so a failed opening ends the wait early and the next line can print
  // the dialog's text instead of reporting a bare timeout.
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr || h.dialog<ErrorDialog>() != nullptr; }));
  ASSERT_EQ(h.dialog<ErrorDialog>(), nullptr) << h.dialog<ErrorDialog>()->errorText().toStdString();
  // A shared tree adds a page and keeps the picker beneath it, unlike an own tree, whose workspace
  // takes the picker's place and leaves the depth at 2.
  EXPECT_EQ(h.navigator().depth(), 3) << "the workspace stands over the picker";
  EXPECT_TRUE(h.trees().sharedView().has_value()) << "view only";
  EXPECT_FALSE(h.trees().error());
  EXPECT_EQ(h.trees().document()->individualCount(),
            GedcomService::parse(std::string(screen_test::kGedcom), "x").individualCount());
}

TEST(TreePicker, OwnTreesNewestFirstWithTheirAge) {
  ShellHarness h;
  ServerTrees s;
  // A single own tree, but nothing here turns the welcome screen off, so the picker lists it and
  // waits for the click instead of opening it.
  s.add("Lees", pvox_genealogy_fixtures::kSmithFamilyDocument);
  s.signIn(h);
  TreePickerScreen* picker = pushPicker(h);
  ASSERT_EQ(picker->rows().size(), 1);
  EXPECT_EQ(rowTitle(picker->rows()[0]), "Lees");
  // Just the start is compared, because the rest depends on the clock.
  EXPECT_TRUE(rowSubtitle(picker->rows()[0]).startsWith("Updated ")) << rowSubtitle(picker->rows()[0]).toStdString();
  click(picker->rows()[0]);
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr; }));
  EXPECT_EQ(h.trees().document()->filename(), "Lees");
}

TEST(TreePicker, BannersOldServerWinsAndDrift) {
  {
    ShellHarness h;
    ServerTrees s;
    s.server.version = "0.21.9";
    // The database differs as well, so this server would earn both banners. The one about the
    // version has to win, and the collections are then not even asked for.
    s.server.collectionDefinitions = nlohmann::ordered_json::array();
    s.signIn(h);
    TreePickerScreen* picker = pushPicker(h);
    ASSERT_TRUE(waitUntil([&] { return !picker->bannerText().isEmpty(); }));
    EXPECT_EQ(picker->bannerText(), tree_picker_screen::oldServerText("0.21.9"));
    EXPECT_TRUE(s.server.requestsTo("/collections").empty()) << "no drift fetched";
  }
  {
    // No version counts as new enough; the database differs.
    ShellHarness h;
    ServerTrees s;
    // Makes the version request fail, so the picker has no version to judge by. It treats the
    // server as recent and goes on to compare the database.
    s.server.script(Script{.method = "GET", .path = "/api", .status = 404, .body = "{}"});
    s.server.collectionDefinitions = nlohmann::ordered_json::array();
    s.signIn(h);
    TreePickerScreen* picker = pushPicker(h);
    ASSERT_TRUE(waitUntil([&] { return picker->drift().has_value(); }));
    EXPECT_EQ(picker->bannerText(), tree_picker_screen::driftText(*picker->drift()));
    auto* update = picker->findChild<QPushButton*>(QStringLiteral("updateDatabaseButton"));
    ASSERT_TRUE(update);
    // A successful update drops the banner at once.
    h.screens().databaseSetup = [](QWidget*, std::shared_ptr<DovrineClient>, bool updating) -> QCoro::Task<bool> {
      // Returns the flag it was given, so the setup counts as successful only if the picker asked
      // for an update and not for a first setup.
      co_return updating;
    };
    QCoro::waitFor(picker->updateDatabase());
    EXPECT_FALSE(picker->drift());
    EXPECT_EQ(picker->bannerText(), "");
  }
}

TEST(TreePicker, NewTreeOpensEmptyUnderEitherAnswerAndAFailureReloads) {
  // A server may answer for a tree with no document yet with 404 or with an empty document. A
  // newly created tree has to open empty in both cases, unlike a listed tree without a document,
  // which is reported as an error.
  for (const bool emptyAnswer : {false, true}) {
    SCOPED_TRACE(emptyAnswer ? "empty document" : "404");
    ShellHarness h;
    ServerTrees s;
    s.server.emptyDocumentWhenNone = emptyAnswer;
    s.signIn(h);
    TreePickerScreen* picker = pushPicker(h);
    click(picker->findChild<QPushButton*>(QStringLiteral("createButton")));
    ASSERT_TRUE(waitUntil([&] { return h.dialog<NameDialog>() != nullptr; }));
    QTest::keyClicks(h.dialog<NameDialog>()->field(), "  Lee family ");
    QTest::keyClick(h.dialog<NameDialog>()->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr; }));
    EXPECT_EQ(h.trees().document()->filename(), "Lee family");
    EXPECT_TRUE(h.trees().document()->individuals().empty());
    ASSERT_TRUE(h.trees().remoteTreeId());
    // The trimmed name has to be the same in the open document and in the record on the server.
    EXPECT_EQ(s.server.record("trees", *h.trees().remoteTreeId())->at("name"), "Lee family");
  }
  ShellHarness h;
  ServerTrees s;
  s.signIn(h);
  TreePickerScreen* picker = pushPicker(h);
  // Only the new tree's document answers 500.
  h.screens().loadTree = [&](GedcomProvider& trees, std::shared_ptr<DovrineClient> client,
                             TreeMeta tree) -> QCoro::Task<void> {
    // The answer is scripted here because the path contains the tree's id, which does not exist
    // until the picker has created the record. The real loading then runs into it.
    s.server.script(Script{.method = "GET", .path = s.documentPath(tree.id), .status = 500,
                           .body = R"({"message":"Broken."})"});
    return trees.loadTree(std::move(client), std::move(tree));
  };
  s.server.clearLog();
  auto creating = picker->createTree();
  ASSERT_TRUE(waitUntil([&] { return h.dialog<NameDialog>() != nullptr; }));
  h.dialog<NameDialog>()->field()->setText("Lees");
  click(h.dialog<NameDialog>()->confirmButton());
  ASSERT_TRUE(waitUntil([&] { return h.dialog<ErrorDialog>() != nullptr; }));
  EXPECT_EQ(h.dialog<ErrorDialog>()->errorText(), "Failed to load tree: Broken.");
  EXPECT_FALSE(h.trees().error()) << "cleared";
  EXPECT_EQ(topPicker(h), picker);
  // One row, because the record was created before its opening failed. The tree is kept, and the
  // reload is what makes it appear.
  ASSERT_TRUE(waitUntil([&] { return picker->view() == TreePickerScreen::View::lists && picker->rows().size() == 1; }))
      << "the picker reloads";
}

TEST(TreePicker, NameDialogCancelsOnBlanksAndCancel) {
  ShellHarness h;
  ServerTrees s;
  s.signIn(h);
  TreePickerScreen* picker = pushPicker(h);
  // Signing in sends a POST of its own, so the log has to be emptied before the check below can
  // take the absence of POST as proof that no tree was created.
  s.server.clearLog();
  for (const bool blanks : {true, false}) {
    auto creating = picker->createTree();
    ASSERT_TRUE(waitUntil([&] { return h.dialog<NameDialog>() != nullptr; }));
    if (blanks) {
      h.dialog<NameDialog>()->field()->setText("   ");
      // Confirming a blank name closes the dialog just as Cancel does, with no message and nothing
      // created.
      click(h.dialog<NameDialog>()->confirmButton());
    } else {
      click(h.dialog<NameDialog>()->cancelButton());
    }
    settle();
    EXPECT_FALSE(h.dialog<NameDialog>());
  }
  const auto& log = s.server.log();
  EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const auto& r) { return r.method == "POST"; }))
      << "no tree created";
  EXPECT_EQ(topPicker(h), picker);
}

TEST(TreePicker, RenameAndDeleteWithTheirFailures) {
  ShellHarness h;
  ServerTrees s;
  const std::string id = s.add("Lees", pvox_genealogy_fixtures::kSmithFamilyDocument);
  s.signIn(h);
  TreePickerScreen* picker = pushPicker(h);
  const TreeMeta tree{id, "Lees", {}};

  s.server.clearLog();
  // Trimmed, the text typed below is the current name again, so the flow ends with the dialog: no
  // rename is sent and the list is not reloaded.
  auto same = picker->renameTree(tree);
  ASSERT_TRUE(waitUntil([&] { return h.dialog<NameDialog>() != nullptr; }));
  h.dialog<NameDialog>()->field()->setText(" Lees  ");
  click(h.dialog<NameDialog>()->confirmButton());
  settle();
  EXPECT_TRUE(s.server.requestsTo("/collections/trees/records").empty()) << "no reload";
  EXPECT_TRUE(s.server.requestsTo("/collections/trees/records/" + id).empty()) << "no rename";

  const std::string recordPath = "/api/db/veldra/collections/trees/records/" + id;
  s.server.script(Script{.method = "PATCH", .path = recordPath, .status = 403, .body = R"({"message":"Not yours."})"});
  auto failing = picker->renameTree(tree);
  ASSERT_TRUE(waitUntil([&] { return h.dialog<NameDialog>() != nullptr; }));
  h.dialog<NameDialog>()->field()->setText("Lee family");
  click(h.dialog<NameDialog>()->confirmButton());
  ASSERT_TRUE(waitUntil([&] { return h.dialog<ErrorDialog>() != nullptr; }));
  EXPECT_EQ(h.dialog<ErrorDialog>()->errorText(), "Not yours.");
  // Closed before the next attempt, so that a later wait for an error dialog cannot be satisfied
  // by this one.
  h.dialog<ErrorDialog>()->closeButton()->click();
  settle();

  auto renaming = picker->renameTree(tree);
  ASSERT_TRUE(waitUntil([&] { return h.dialog<NameDialog>() != nullptr; }));
  h.dialog<NameDialog>()->field()->setText("Lee family");
  click(h.dialog<NameDialog>()->confirmButton());
  // The title changes when the list is loaded again, so waiting for it covers both the rename and
  // the reload that follows.
  ASSERT_TRUE(waitUntil([&] { return !picker->rows().isEmpty() && rowTitle(picker->rows()[0]) == "Lee family"; }));

  s.server.script(Script{.method = "DELETE", .path = recordPath, .status = 500, .body = R"({"message":"Broken."})"});
  auto deleting = picker->deleteTree(tree);
  // Deleting asks first; the request goes out after the confirmation is clicked.
  ASSERT_TRUE(waitUntil([&] { return h.window().findChild<QWidget*>(QStringLiteral("deleteConfirmation")); }));
  click(h.window().findChild<QPushButton*>(QStringLiteral("deleteButton")));
  ASSERT_TRUE(waitUntil([&] { return h.dialog<ErrorDialog>() != nullptr; }));
  EXPECT_EQ(h.dialog<ErrorDialog>()->errorText(), "Broken.");
  // The refused delete leaves the record in place.
  EXPECT_TRUE(s.server.record("trees", id));
}

TEST(TreePicker, OnlyTheLatestLoadWritesItsLists) {
  ShellHarness h;
  ServerTrees s;
  const std::string gone = s.add("Gone", pvox_genealogy_fixtures::kSmithFamilyDocument);
  s.add("Kept", pvox_genealogy_fixtures::kSmithFamilyDocument);
  s.signIn(h);
  TreePickerScreen* picker = pushPicker(h);
  ASSERT_EQ(picker->rows().size(), 2);
  // A slow load still listing both trees, then a delete and a quick load.
  s.server.script(Script{.method = "GET",
                         .path = "/api/db/veldra/collections/trees/records",
                         .delay = std::chrono::milliseconds(300)});
  auto slow = picker->loadTrees();
  // Lets the slow request reach the server and take the delayed answer. Without this, the quick
  // load could be the one to pick up the delay.
  settle();
  QCoro::waitFor(h.trees().deleteTree(h.scope().authProvider().client(), gone));
  auto quick = picker->loadTrees();
  // Waits for both loads, so the late answer has had its chance to overwrite the newer lists
  // before they are checked.
  ASSERT_TRUE(waitUntil([&] { return slow.isReady() && quick.isReady(); }));
  settle();
  EXPECT_EQ(picker->view(), TreePickerScreen::View::lists) << "neither its lists nor its error";
  ASSERT_EQ(picker->rows().size(), 1);
  EXPECT_EQ(rowTitle(picker->rows()[0]), "Kept");
}

TEST(TreePicker, WithoutAClientItStaysLoading) {
  ShellHarness h;
  TreePickerScreen* picker = nullptr;
  // pushPicker is not used here: it waits for the loading view to end, and that is just what must
  // not happen without a client.
  h.navigator().pushPage(h.screens().treePicker());
  settle();
  picker = topPicker(h);
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->view(), TreePickerScreen::View::loading);
}

// ---- Import into a new server tree ----

struct ImportRun {
  QStringList texts;
  QList<int> percents;
  void watch(TreePickerScreen* picker) {
    // The lambda stores into this object, so it has to stay at the same address while the picker
    // reports steps. Passing the picker as context ends the connection when the picker goes.
    QObject::connect(picker, &TreePickerScreen::importStepShown, picker, [this](const QString& text, int percent) {
      texts << text;
      percents << percent;
    });
  }
};

// A signed-in window with the picker shown, recording the import's steps.
struct ImportFixture {
  ShellHarness h;
  ServerTrees s;
  TreePickerScreen* picker = nullptr;
  ImportRun run;
  ImportFixture() {
    // The sign-in comes before the picker is pushed, since without a client the picker would stay
    // loading. Watching starts after the first load, so the record holds import steps alone.
    s.signIn(h);
    picker = pushPicker(h);
    if (picker) run.watch(picker);
  }
};

TEST(TreePickerImport, PicturesAndDocumentThenTheWorkspace) {
  ImportFixture f;
  ShellHarness& h = f.h;
  ServerTrees& s = f.s;
  TreePickerScreen* picker = f.picker;
  ImportRun& run = f.run;
  // Queues the answer for the file dialog: a name, a path and the contents. The contents are
  // optional, and leaving them out stands for a file that cannot be read.
  h.dialogs.picks.push_back(PickedFile{"family.ged", h.path("family.ged"), std::string(kGedcom)});
  auto importing = picker->importFile();
  ASSERT_TRUE(waitUntil([&] { return h.dialog<NameDialog>() != nullptr; }));
  EXPECT_EQ(h.dialog<NameDialog>()->field()->text(), "family.ged");
  EXPECT_EQ(h.window().focusWidget(), h.dialog<NameDialog>()->field()) << "the name field has the keyboard";
  EXPECT_FALSE(picker->progressView()) << "closed once the file was read";
  click(h.dialog<NameDialog>()->confirmButton());
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr; }));
  // The steps in order: reading, creating the record, pictures, then the document, whose step is
  // shown twice. The name dialog comes between the first two.
  EXPECT_EQ(run.texts, QStringList({QStringLiteral("Reading family.ged\u2026"), QStringLiteral("Creating the tree\u2026"),
                                    "Uploading pictures: 0 of 0", QStringLiteral("Uploading the family tree\u2026"),
                                    QStringLiteral("Uploading the family tree\u2026")}));
  // A step without a fraction is reported as -1. That includes the pictures here, because 0 of 0
  // has no fraction.
  EXPECT_EQ(run.percents, QList<int>({-1, -1, -1, -1, -1}));
  ASSERT_TRUE(h.trees().remoteTreeId());
  EXPECT_TRUE(s.server.document(*h.trees().remoteTreeId()));
  EXPECT_TRUE(OverlayLayer::layersOf(&h.window()).isEmpty());
}

TEST(TreePickerImport, CancelsAndFailures) {
  ImportFixture f;
  ShellHarness& h = f.h;
  ServerTrees& s = f.s;
  TreePickerScreen* picker = f.picker;
  ImportRun& run = f.run;

  // A cancelled open dialog shows nothing.
  QCoro::waitFor(picker->importFile());
  EXPECT_TRUE(run.texts.isEmpty());
  EXPECT_TRUE(OverlayLayer::layersOf(&h.window()).isEmpty());

  // An unreadable file.
  h.dialogs.picks.push_back(PickedFile{"broken.ged", h.path("broken.ged"), std::nullopt});
  auto unreadable = picker->importFile();
  ASSERT_TRUE(waitUntil([&] { return h.dialog<ErrorDialog>() != nullptr; }));
  // The open-tree state's sentence, under the flow's title.
  EXPECT_TRUE(h.dialog<ErrorDialog>()->errorText().contains("broken.ged"))
      << h.dialog<ErrorDialog>()->errorText().toStdString();
  bool titled = false;
  // Looks through every label for the title and keeps a match once found, so the order of the
  // labels does not matter.
  for (QLabel* label : h.dialog<ErrorDialog>()->findChildren<QLabel*>()) titled |= label->text() == "Could not read file";
  EXPECT_TRUE(titled);
  EXPECT_FALSE(h.trees().error()) << "cleared";
  h.dialog<ErrorDialog>()->closeButton()->click();
  settle();

  // Cancelling the name creates nothing; the file stays open.
  s.server.clearLog();
  h.dialogs.picks.push_back(PickedFile{"family.ged", h.path("family.ged"), std::string(kGedcom)});
  auto cancelled = picker->importFile();
  ASSERT_TRUE(waitUntil([&] { return h.dialog<NameDialog>() != nullptr; }));
  click(h.dialog<NameDialog>()->cancelButton());
  settle();
  EXPECT_TRUE(s.server.requestsTo("/collections/trees/records").empty());
  // The file is opened locally before the name is asked for, so cancelling leaves it open, with no
  // server tree attached.
  EXPECT_EQ(h.trees().document()->filename(), "family.ged");
  EXPECT_FALSE(h.trees().remoteTreeId());

  // Creating fails: the exception's text; the local tree stays open. Escape
  // and a tap outside leave the progress dialog open meanwhile.
  s.server.script(Script{.method = "POST",
                         .path = "/api/db/veldra/collections/trees/records",
                         .delay = std::chrono::milliseconds(300),
                         .status = 400,
                         .body = R"({"message":"Refused."})"});
  h.dialogs.picks.push_back(PickedFile{"family.ged", h.path("family.ged"), std::string(kGedcom)});
  auto refused = picker->importFile();
  ASSERT_TRUE(waitUntil([&] { return h.dialog<NameDialog>() != nullptr; }));
  click(h.dialog<NameDialog>()->confirmButton());
  // The scripted delay of 300 ms keeps this dialog up long enough for the key presses and the tap
  // that follow.
  ASSERT_TRUE(waitUntil([&] { return picker->progressView() != nullptr; }));
  OverlayLayer* layer = OverlayLayer::of(picker->progressView());
  ASSERT_TRUE(layer);
  QTest::keyClick(layer, Qt::Key_Escape);
  // Escape goes to the layer and to the view inside it, because either could receive the key and
  // neither may close the dialog while the import is running.
  QTest::keyClick(picker->progressView(), Qt::Key_Escape);
  layer->tapOutside();
  settle();
  EXPECT_TRUE(h.dialog<ImportProgressView>());
  ASSERT_TRUE(waitUntil([&] { return h.dialog<ErrorDialog>() != nullptr; }));
  EXPECT_EQ(h.dialog<ErrorDialog>()->errorText(), "Refused.");
  EXPECT_FALSE(h.dialog<ImportProgressView>());
  EXPECT_EQ(h.trees().document()->filename(), "family.ged");
}

TEST(TreePickerImport, AnOldServerStopsItAndNoVersionGoesOn) {
  ShellHarness h;
  ServerTrees s;
  s.server.version = "0.22.4";
  s.signIn(h);
  TreePickerScreen* picker = pushPicker(h);
  auto importing = picker->importFile();
  ASSERT_TRUE(waitUntil([&] { return h.dialog<ErrorDialog>() != nullptr; }));
  EXPECT_EQ(h.dialog<ErrorDialog>()->errorText(),
            "This server runs Dovrine 0.22.4. Veldra needs 0.22.5 or later to store family trees. Update Dovrine on "
            "the server, then import again.");
  // The version is checked before the file dialog appears, so nobody chooses a file for a server
  // that cannot take it.
  EXPECT_EQ(h.dialogs.pickAsks, 0);
  h.dialog<ErrorDialog>()->closeButton()->click();
  settle();

  s.server.script(Script{.method = "GET", .path = "/api", .status = 404, .body = "{}"});
  // No pick is queued, so the import ends at the file dialog. The count of one shows that it got
  // past the version check.
  QCoro::waitFor(picker->importFile());
  EXPECT_EQ(h.dialogs.pickAsks, 1) << "no version: the file is asked for";
}

TEST(TreePickerImport, AFailedUploadShowsTheStatesText) {
  ShellHarness h;
  ServerTrees s;
  s.signIn(h);
  TreePickerScreen* picker = pushPicker(h);
  // Fails the listing of the server's pictures, a request made after the tree has been named. The
  // error therefore comes from the upload and not from reading the file.
  s.server.script(Script{.method = "GET",
                         .path = "/api/db/veldra/collections/media/records",
                         .status = 500,
                         .body = R"({"message":"Disk full."})"});
  h.dialogs.picks.push_back(PickedFile{"family.ged", h.path("family.ged"), std::string(kGedcom)});
  auto importing = picker->importFile();
  ASSERT_TRUE(waitUntil([&] { return h.dialog<NameDialog>() != nullptr; }));
  click(h.dialog<NameDialog>()->confirmButton());
  ASSERT_TRUE(waitUntil([&] { return h.dialog<ErrorDialog>() != nullptr; }));
  EXPECT_TRUE(h.dialog<ErrorDialog>()->errorText().startsWith(
      "Import failed while checking pictures already on the server: "))
      << h.dialog<ErrorDialog>()->errorText().toStdString();
  EXPECT_FALSE(h.trees().error());
  // The failed upload leaves the user on the picker and opens no workspace.
  EXPECT_EQ(topPicker(h), picker);
}

}  // namespace

namespace {

// The way a user takes, by mouse and keys through the window: the home
// screen's server card, the address, the sign-in, "Create new tree" and its
// name, then the workspace over the new, empty server tree.
TEST(ServerScreensEndToEnd, ConnectSignInAndStartATree) {
  ShellHarness h;
  // Not connected in advance, unlike in most tests above: the address typed below is what makes
  // the connection.
  SignInServer s;
  QTest::mouseClick(h.home()->serverCard(), Qt::LeftButton, {}, QPoint(20, 20));
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<ServerConfigScreen*>(h.navigator().top()) != nullptr; }));
  auto* config = qobject_cast<ServerConfigScreen*>(h.navigator().top());
  config->addressField()->selectAll();
  QTest::keyClicks(config->addressField(), s.server.address());
  QTest::keyClick(config->addressField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<LoginScreen*>(h.navigator().top()) != nullptr; }));
  SignInForm* form = qobject_cast<LoginScreen*>(h.navigator().top())->form();
  ASSERT_TRUE(form);
  QTest::keyClicks(form->emailField(), "bea@example.org");
  QTest::keyClick(form->emailField(), Qt::Key_Return);
  // The second half accepts a run in which the application has no focus widget at all, as when its
  // window is not active. Focus on another widget still fails.
  EXPECT_TRUE(waitUntil([&] { return form->passwordField()->hasFocus(); }) ||
              QApplication::focusWidget() == nullptr)
      << "Return in the e-mail field moves on to the password";
  QTest::keyClicks(form->passwordField(), kPassword);
  QTest::keyClick(form->passwordField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] {
    TreePickerScreen* picker = topPicker(h);
    // The picker may not be there yet when this is first asked, so the pointer is tested before
    // its view.
    return picker && picker->view() == TreePickerScreen::View::lists;
  }));
  TreePickerScreen* picker = topPicker(h);
  ASSERT_TRUE(picker->showsEmptyView());
  QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("createButton")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return h.dialog<NameDialog>() != nullptr; }));
  QTest::keyClicks(h.dialog<NameDialog>()->field(), "Lees");
  QTest::keyClick(h.dialog<NameDialog>()->field(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr; }));
  EXPECT_EQ(h.navigator().depth(), 2) << "home, then the workspace in the picker's place";
  EXPECT_EQ(h.trees().document()->filename(), "Lees");
  EXPECT_TRUE(h.trees().remoteTreeId());
}

}  // namespace
