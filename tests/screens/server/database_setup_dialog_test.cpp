// The database setup dialog against the fake storage server: the key's
// checks, the plan, blocked plans, applying, and the key kept only in the
// field.
#include <QCoro/QCoroTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/server/dovrine_client.h"
#include "app/server/veldra_schema.h"
#include "screens/server/database_setup_dialog.h"
#include "screens/support/screen_harness.h"

namespace {

using namespace std::chrono_literals;
using screen_test::click;
using screen_test::settle;
using screen_test::HarnessLimits;
using screen_test::ShellHarness;
using screen_test::waitUntil;

// A std::map is ordered by path, so "collections/trees.json" comes before "dovrine.json" however
// the entries are written here. The plan lines and the server's stored files are compared against
// this content later.
const std::map<std::string, std::string> kFiles{{"dovrine.json", "{}"}, {"collections/trees.json", "{\"name\":1}"}};

// Members are destroyed in reverse order, so the client reference and the shell go before the
// server they talk to. An empty answer means the current dialog is still open; once it closes,
// answer holds true or false.
struct SetupFixture {
  fake_server::FakeStorageServer server;
  ShellHarness h;
  std::shared_ptr<DovrineClient> client;
  std::optional<bool> answer;
  DatabaseSetupDialog* dialog = nullptr;

  // The wait finishes the address change before client is read, so the dialogs get the client as
  // it stands after the server was set. The limits go to the shell, for tests that need the client
  // to give up early.
  explicit SetupFixture(HarnessLimits limits = {}) : h(1200, 800, limits) {
    QCoro::waitFor(h.scope().authProvider().setServerUrl(server.address().toStdString()));
    client = h.scope().authProvider().client();
  }

  // Opens the dialog with the fixture's configuration files.
  void open(bool updating, std::function<std::map<std::string, std::string>()> files = [] { return kFiles; }) {
    dialog = new DatabaseSetupDialog(client, updating, std::move(files));
    // The lambda captures nothing and takes the fixture as a parameter: parameters are kept in the
    // coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement. The coroutine resumes when the dialog closes and writes through the pointer, so
    // the fixture has to be alive then.
    [](SetupFixture* f, QWidget* dialog) -> QCoro::Task<void> {
      const QVariant result = co_await overlay::showDialog(&f->h.window(), dialog, false);
      // A dialog closed without a result gives an invalid QVariant, which is recorded as false and
      // not left empty. Tests can therefore wait on has_value() for any way of closing.
      f->answer = result.isValid() && result.toBool();
    }(this, dialog);
    settle();
  }
  // Adds up plan and apply requests, so zero proves that a press never reached the configuration
  // endpoints at all.
  std::size_t configRequests() const { return server.requestsTo("/config/plan").size() + server.requestsTo("/config/apply").size(); }
};

TEST(DatabaseSetupTextTest, TitlesAndThePrimaryButton) {
  EXPECT_EQ(database_setup_dialog::title(true), "Update this database for Veldra");
  EXPECT_EQ(database_setup_dialog::title(false), "Set up this database for Veldra");
  DovrineConfigPlan plan;
  plan.actions = {"create trees"};
  DovrineConfigPlan blocked = plan;
  // The copy keeps its "create trees" action, so the last case shows that a blocked item outweighs
  // pending actions: the label is nullopt, not "Update Database".
  blocked.blocked = {"trees has records"};
  struct Case {
    bool updating;
    std::optional<DovrineConfigPlan> plan;
    std::optional<QString> expected;
  };
  for (const Case& c : std::vector<Case>{{false, std::nullopt, "Review changes"},
                                         {true, std::nullopt, "Review changes"},
                                         {false, plan, "Setup Database"},
                                         {true, plan, "Update Database"},
                                         {true, blocked, std::nullopt}}) {
    EXPECT_EQ(database_setup_dialog::primaryLabel(c.updating, c.plan), c.expected);
  }
}

// All steps share one dialog and one server log, so their order matters: the request count near
// the end includes the earlier attempts.
TEST(DatabaseSetupDialogTest, KeyChecksAndFailuresKeepTheKey) {
  SetupFixture f;
  f.open(false);
  // Blank: no request.
  f.dialog->keyField()->setText("   ");
  click(f.dialog->primaryButton());
  settle();
  EXPECT_EQ(f.dialog->message(), database_setup_dialog::kNoKey);
  EXPECT_EQ(f.configRequests(), 0u);

  // Refused key: the server's sentence, the key still there and in no text.
  f.dialog->keyField()->setText("wrong-key-123");
  click(f.dialog->primaryButton());
  ASSERT_TRUE(waitUntil([&] { return !f.dialog->busy() && !f.dialog->message().isEmpty(); }));
  EXPECT_EQ(f.dialog->message(), "That isn't this database's service key.");
  EXPECT_EQ(f.dialog->keyField()->text(), "wrong-key-123");
  EXPECT_TRUE(f.dialog->keyField()->isEnabled());

  // A server that gives no plan.
  f.server.script({.path = "/api/db/veldra/config/plan", .status = 200, .body = "[]"});
  click(f.dialog->primaryButton());
  // The refusal's sentence may still be showing, so waiting for any message could end too early;
  // the wait asks for a different text.
  ASSERT_TRUE(waitUntil([&] { return !f.dialog->busy() && f.dialog->message() != "That isn't this database's service key."; }));
  EXPECT_EQ(f.dialog->message(), "The server returned no plan.");

  // Showing and hiding the key keeps its text.
  click(f.dialog->eyeButton());
  EXPECT_EQ(f.dialog->keyField()->echoMode(), QLineEdit::Normal);
  click(f.dialog->eyeButton());
  EXPECT_EQ(f.dialog->keyField()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(f.dialog->keyField()->text(), "wrong-key-123");
  EXPECT_FALSE(f.answer.has_value()) << "still open";

  // Enter while busy does nothing more.
  f.dialog->keyField()->setText(QString::fromStdString(f.server.serviceKey));
  f.server.script({.path = "/api/db/veldra/config/plan", .delay = 300ms});
  // The scripted delay holds the plan request open long enough for the second Enter to arrive
  // while the first is running.
  QTest::keyClick(f.dialog->keyField(), Qt::Key_Return);
  // Nothing is awaited between the key press and this check, so the dialog has to become busy
  // within the key event itself. That is what lets it ignore the next press.
  ASSERT_TRUE(f.dialog->busy());
  QTest::keyClick(f.dialog->keyField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !f.dialog->busy(); }));
  // Three in total: the refused key, the "[]" answer and this one. The blank key sent none, and a
  // second request from the repeated Enter would make it four.
  EXPECT_EQ(f.server.requestsTo("/config/plan").size(), 3u) << "one request for two presses";
  ASSERT_TRUE(f.dialog->plan());
  EXPECT_FALSE(f.dialog->keyField()->isEnabled()) << "the key locks once a plan shows";

  // The key was never stored in the preferences.
  QFile prefs(f.h.tmp.filePath("prefs.json"));
  // If no preferences file can be opened, there is nothing to search and the check is skipped.
  if (prefs.open(QIODevice::ReadOnly)) {
    EXPECT_FALSE(prefs.readAll().contains("wrong-key-123"));
  }
}

TEST(DatabaseSetupDialogTest, ReviewThenApplyClosesWithTrue) {
  SetupFixture f;
  f.open(true);
  EXPECT_EQ(f.dialog->primaryButton()->text(), "Review changes");
  f.dialog->keyField()->setText(QString::fromStdString(f.server.serviceKey));
  click(f.dialog->primaryButton());
  ASSERT_TRUE(waitUntil([&] { return f.dialog->plan().has_value(); }));
  EXPECT_EQ(f.dialog->planHeading(), "This will:");
  // The changes come in path order, followed by the closing assurance as a line of its own.
  EXPECT_EQ(f.dialog->planLines(), (QStringList{"create collections/trees.json", "create dovrine.json",
                                                "Nothing already in the database is removed."}));
  EXPECT_EQ(f.dialog->primaryButton()->text(), "Update Database");
  click(f.dialog->primaryButton());
  ASSERT_TRUE(waitUntil([&] { return f.answer.has_value(); }));
  EXPECT_TRUE(*f.answer);
  EXPECT_EQ(f.server.configFiles(), kFiles);
  const std::vector<fake_server::LoggedRequest> applied = f.server.requestsTo("/config/apply");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].header("Authorization"), "Bearer " + f.server.serviceKey);

  // Up to date: "Review changes" closes with true at once.
  f.answer.reset();
  // The first dialog's files are now on the server, so this plan has nothing to change. The answer
  // was reset first, since the old true would end the wait below at once.
  f.open(false);
  f.dialog->keyField()->setText(QString::fromStdString(f.server.serviceKey));
  click(f.dialog->primaryButton());
  ASSERT_TRUE(waitUntil([&] { return f.answer.has_value(); }));
  EXPECT_TRUE(*f.answer);
  // Still the single apply from the first dialog: an empty plan closes without sending another.
  EXPECT_EQ(f.server.requestsTo("/config/apply").size(), 1u);
}

TEST(DatabaseSetupDialogTest, BlockedPlansAndFailedApplies) {
  SetupFixture f;
  f.server.configBlocked = {"The trees collection has records of another shape."};
  f.open(false);
  f.dialog->keyField()->setText(QString::fromStdString(f.server.serviceKey));
  click(f.dialog->primaryButton());
  ASSERT_TRUE(waitUntil([&] { return f.dialog->plan().has_value(); }));
  EXPECT_EQ(f.dialog->planHeading(), "This setup cannot be applied:");
  EXPECT_EQ(f.dialog->planLines().first(), "The trees collection has records of another shape.");
  // isHidden() tells that the button itself was hidden, whatever the visibility of its parents.
  EXPECT_TRUE(f.dialog->primaryButton()->isHidden()) << "only Cancel remains";
  click(f.dialog->cancelButton());
  ASSERT_TRUE(waitUntil([&] { return f.answer.has_value(); }));
  EXPECT_FALSE(*f.answer);

  // A plan the server did not apply, with and without its message.
  for (const auto& [body, expected] :
       std::vector<std::pair<QByteArray, QString>>{
           {R"({"actions":[{"kind":"create","name":"x"}],"applied":false,"message":"Locked."})", "Locked."},
           {R"({"actions":[{"kind":"create","name":"x"}],"applied":false})", database_setup_dialog::kNothingChanged}}) {
    // With the block lifted, the server makes a normal plan for the review step; only the apply
    // answer is scripted, after the plan has arrived.
    f.server.configBlocked.clear();
    f.answer.reset();
    f.open(false);
    f.dialog->keyField()->setText(QString::fromStdString(f.server.serviceKey));
    click(f.dialog->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return f.dialog->plan().has_value(); }));
    f.server.script({.path = "/api/db/veldra/config/apply", .status = 200, .body = body});
    click(f.dialog->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return !f.dialog->busy() && !f.dialog->message().isEmpty(); }));
    EXPECT_EQ(f.dialog->message(), expected);
    // The review listed the fixture's files, so "create x" shows that the dialog now displays the
    // plan from the apply answer. Status 200 alone does not close it: "applied" is false, so
    // answer stays empty.
    EXPECT_EQ(f.dialog->planLines().first(), "create x");
    EXPECT_FALSE(f.answer.has_value());
    f.dialog->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return f.answer.has_value(); }));
  }
}

TEST(DatabaseSetupDialogTest, AMissingConfigurationAndAnUnreachableServerAreSaid) {
  // The client gives up on the silent server below.
  SetupFixture f({.call = storage_test::kGiveUpLimit});
  // The files come from a callback, here one that loads from a resource path with no
  // configuration. The failure shows as a message after the press, before any request is made.
  f.open(false, []() -> std::map<std::string, std::string> {
    return veldra_schema::loadVeldraConfig(QStringLiteral(":/nowhere/"));
  });
  // Any non-blank key will do; a blank one would stop at the missing-key message before the files
  // matter.
  f.dialog->keyField()->setText("k");
  click(f.dialog->primaryButton());
  ASSERT_TRUE(waitUntil([&] { return !f.dialog->message().isEmpty(); }));
  EXPECT_EQ(f.dialog->message(), "This build of Veldra was made without its Dovrine configuration.");
  EXPECT_EQ(f.configRequests(), 0u);
  f.dialog->cancelButton()->click();
  settle();

  // The default files are used this time, so the press gets as far as the silent server and ends
  // only when the client's call limit runs out.
  f.open(false);
  f.dialog->keyField()->setText("k");
  f.server.script({.path = "/api/db/veldra/config/plan", .silent = true});
  click(f.dialog->primaryButton());
  ASSERT_TRUE(waitUntil([&] { return !f.dialog->busy() && !f.dialog->message().isEmpty(); }));
  EXPECT_EQ(f.dialog->message(), database_setup_dialog::kCannotReach);
  EXPECT_EQ(f.dialog->keyField()->text(), "k");
}

}  // namespace
