// The workspace's account section and own-person panel: the entries by
// account state, the sheets that connect and sign in, signing out of a
// server tree, and choosing the user's own person.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "documents/pvox_genealogy_fixtures.h"
#include "gedcom/gedcom_service.h"
#include "screens/server/account_section.h"
#include "screens/server/login_screen.h"
#include "screens/support/screen_harness.h"
#include "screens/server/share_tree_screen.h"
#include "screens/server/tree_picker_screen.h"
#include "tree_state/tree_edits.h"

namespace {

using account_section::Entry;
using screen_test::click;
using screen_test::openTree;
using screen_test::ServerTrees;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

TEST(AccountSectionRulesTest, EntriesFollowTheAccountStateAndTheOpenTree) {
  struct Case {
    const char* name;
    account_section::AccountView view;
    std::vector<Entry> expected;
  };
  using S = AuthState;
  const std::vector<Case> cases{
      {"unknown", {.state = S::unknown}, {}},
      {"offline", {.state = S::offline}, {Entry::connect}},
      {"unauthenticated", {.state = S::unauthenticated, .hasClient = true}, {Entry::signIn, Entry::disconnect}},
      {"local file", {.state = S::authenticated, .hasClient = true}, {Entry::email, Entry::myTrees, Entry::signOut}},
      {"local file, admin",
       {.state = S::authenticated, .hasClient = true, .siteAdmin = true},
       {Entry::email, Entry::myTrees, Entry::siteAdmin, Entry::signOut}},
      {"own server tree",
       {.state = S::authenticated, .hasClient = true, .ownServerTree = true},
       {Entry::email, Entry::myTrees, Entry::renameTree, Entry::shareTree, Entry::signOut}},
      {"icon mode",
       {.state = S::authenticated, .iconMode = true, .hasClient = true, .ownServerTree = true, .siteAdmin = true},
       {Entry::myTrees, Entry::renameTree, Entry::shareTree, Entry::siteAdmin, Entry::signOut}},
      {"view only",
       {.state = S::authenticated, .viewOnly = true, .hasClient = true, .ownServerTree = true},
       {Entry::email, Entry::signOut}},
      {"view only, admin",
       {.state = S::authenticated, .viewOnly = true, .hasClient = true, .siteAdmin = true},
       {Entry::email, Entry::siteAdmin, Entry::signOut}},
  };
  for (const Case& c : cases) EXPECT_EQ(account_section::entries(c.view), c.expected) << c.name;
}

TEST(AccountSectionRulesTest, OwnPersonAndPersonViewed) {
  const GedcomDocument tree = GedcomService::parse(screen_test::kGedcom, std::nullopt);
  EXPECT_EQ(account_section::ownPerson(&tree, std::nullopt), nullptr);
  EXPECT_EQ(account_section::ownPerson(&tree, std::string("@I9@")), nullptr) << "a dangling id names nobody";
  ASSERT_NE(account_section::ownPerson(&tree, std::string("@I2@")), nullptr);
  EXPECT_EQ(account_section::ownPerson(nullptr, std::string("@I2@")), nullptr);

  struct Case {
    std::vector<std::string> recent;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{{{}, std::nullopt},
                                {{"@I2@", "@I1@"}, "@I2@"},
                                // Only the latest counts: a deleted person is not replaced by the next.
                                {{"@I9@", "@I1@"}, std::nullopt}};
  for (const Case& c : cases) {
    const std::optional<GedcomIndividual> viewed = account_section::personViewed(tree, c.recent);
    EXPECT_EQ(viewed ? std::optional(viewed->id()) : std::nullopt, c.expected);
  }
}

AccountSection* accountSection(ShellHarness& h) {
  return h.dashboard() ? h.dashboard()->findChild<AccountSection*>() : nullptr;
}

QPushButton* entryButton(ShellHarness& h, Entry entry) {
  AccountSection* section = accountSection(h);
  return section ? section->button(entry) : nullptr;
}

template <typename T>
T* inSheet(ShellHarness& h) {
  for (OverlayLayer* layer : OverlayLayer::layersOf(&h.window())) {
    if (auto* found = layer->content()->findChild<T*>()) return found;
  }
  return nullptr;
}

// Connecting and signing in through the sheets, as a user does from the
// sidebar of a local tree.
TEST(AccountSectionTest, ConnectAndSignInThroughTheSheets) {
  ServerTrees remote;
  ShellHarness h;
  openTree(h);
  ASSERT_EQ(accountSection(h)->shown(), std::vector<Entry>{Entry::connect});

  // A bare word is refused by the field; nothing is sent.
  click(entryButton(h, Entry::connect));
  ServerConfigSheet* sheet = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (sheet = inSheet<ServerConfigSheet>(h)); }));
  EXPECT_EQ(sheet->addressField()->text(), "http://");
  sheet->addressField()->setText("server");
  click(sheet->connectButton());
  settle();
  EXPECT_EQ(sheet->message(), "Enter a valid URL");
  EXPECT_FALSE(sheet->busy());

  // A host and port pass the field (read as a scheme) but the state refuses
  // them: the sheet closes and "Connect to server" stays.
  sheet->addressField()->setText("localhost:8090");
  click(sheet->connectButton());
  ASSERT_TRUE(waitUntil([&] { return inSheet<ServerConfigSheet>(h) == nullptr; }));
  EXPECT_EQ(h.scope().authProvider().error(), std::optional<std::string>("Enter an http or https address"));
  ASSERT_EQ(accountSection(h)->shown(), std::vector<Entry>{Entry::connect});

  click(entryButton(h, Entry::connect));
  ASSERT_TRUE(waitUntil([&] { return (sheet = inSheet<ServerConfigSheet>(h)); }));
  sheet->addressField()->setText(remote.server.address());
  click(sheet->connectButton());
  ASSERT_TRUE(waitUntil([&] { return inSheet<ServerConfigSheet>(h) == nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return accountSection(h)->shown() == std::vector{Entry::signIn, Entry::disconnect}; }));

  // A wrong password keeps the sheet open with the state's error.
  click(entryButton(h, Entry::signIn));
  SignInForm* form = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (form = inSheet<SignInForm>(h)); }));
  EXPECT_EQ(form->heading(), "Sign in");
  EXPECT_EQ(form->serverLine(), remote.server.address());
  EXPECT_EQ(form->rememberBox(), nullptr) << "the sheet has no remember box";
  form->emailField()->setText("ann@example.org");
  form->passwordField()->setText("wrong-password");
  click(form->mainButton());
  ASSERT_TRUE(waitUntil([&] { return !form->busy() && !form->errorText().isEmpty(); }));
  EXPECT_EQ(inSheet<SignInForm>(h), form);

  // The right one closes it; the section shows the signed-in entries of a
  // local file: no rename, no sharing.
  remote.server.addUser("bea@example.org", "long-password", "Bea");
  form->emailField()->setText("  bea@example.org ");
  form->passwordField()->setText("long-password");
  click(form->mainButton());
  ASSERT_TRUE(waitUntil([&] { return inSheet<SignInForm>(h) == nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return h.scope().authProvider().state() == AuthState::authenticated; }));
  settle();
  EXPECT_EQ(accountSection(h)->shown(), (std::vector{Entry::email, Entry::myTrees, Entry::signOut}));
  EXPECT_EQ(accountSection(h)->emailLine(), "bea@example.org");

  // "My trees" puts the tree picker in the workspace's place.
  click(entryButton(h, Entry::myTrees));
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<TreePickerScreen*>(h.navigator().top()) != nullptr; }));
}

TEST(AccountSectionTest, IconModeShowsTooltipsWithoutTheEmailOrThePanel) {
  ServerTrees remote;
  ShellHarness h(800);
  remote.signIn(h);
  h.scope().authProvider().setSiteAdmin(true);
  openTree(h);
  ASSERT_EQ(h.dashboard()->arrangement(), dashboard_screen::Arrangement::iconSidebar);
  AccountSection* section = accountSection(h);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->shown(), (std::vector{Entry::myTrees, Entry::siteAdmin, Entry::signOut}));
  EXPECT_EQ(section->emailLine(), "");
  EXPECT_EQ(section->button(Entry::siteAdmin)->toolTip(), "Site administration");
  EXPECT_EQ(h.dashboard()->findChild<MePanel*>(), nullptr);

  h.resize(1200);
  EXPECT_NE(h.dashboard()->findChild<MePanel*>(), nullptr);
  EXPECT_EQ(accountSection(h)->emailLine(), "ann@example.org");
  EXPECT_EQ(accountSection(h)->button(Entry::signOut)->toolTip(), "");
}

// A server tree of the user's own: renaming and sharing are offered, and the
// sharing page opens above the workspace.
TEST(AccountSectionTest, AServerTreeOffersRenameAndTheSharingPage) {
  ServerTrees remote;
  const std::string tree = remote.add("Smiths", std::string(pvox_genealogy_fixtures::kSmithFamilyDocument));
  ShellHarness h;
  remote.signIn(h);
  h.home()->openRecent(remote.recent(tree, "Smiths"));
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return entryButton(h, Entry::shareTree) != nullptr; }));
  EXPECT_NE(entryButton(h, Entry::renameTree), nullptr);
  click(entryButton(h, Entry::shareTree));
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<ShareTreeScreen*>(h.navigator().top()) != nullptr; }));
}

// Sign out from a server tree with an edit the server has not yet received:
// the push goes first, with the token, and only then the sign-out; the user
// is home at once.
TEST(AccountSectionTest, SignOutSendsTheOwedPushBeforeTheSignOut) {
  ServerTrees remote;
  const std::string tree = remote.add("Smiths", std::string(pvox_genealogy_fixtures::kSmithFamilyDocument));
  ShellHarness h;
  remote.signIn(h);
  h.home()->openRecent(remote.recent(tree, "Smiths"));
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr && entryButton(h, Entry::signOut) != nullptr; }));
  h.trees().addIndividual(tree_edits::NewIndividual{.givenName = "Zed", .surname = "Quill"});
  // The push is answered slowly: a sign-out sent alongside would end its token first.
  remote.server.script({.method = "", .path = remote.documentPath(tree), .delay = std::chrono::milliseconds(400)});
  remote.server.clearLog();
  click(entryButton(h, Entry::signOut));
  settle();
  EXPECT_EQ(h.navigator().depth(), 1) << "home at once";
  ASSERT_TRUE(waitUntil([&] { return h.scope().authProvider().state() == AuthState::unauthenticated; }));
  const std::vector<fake_server::LoggedRequest>& log = remote.server.log();
  std::optional<std::size_t> push, logout;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].path.find(tree) != std::string::npos && log[i].method != "GET" && !push) push = i;
    if (log[i].path.ends_with("/auth/logout")) logout = i;
  }
  ASSERT_TRUE(push) << "the edit was not pushed";
  ASSERT_TRUE(logout);
  EXPECT_LT(*push, *logout);
  EXPECT_TRUE(log[*push].header("Authorization").has_value());
  const std::optional<std::string> stored = remote.server.document(tree);
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->find("Quill"), std::string::npos) << "the push was refused";
}

// The own-person panel: a dangling id reads "Not set" and opens the picker;
// an own person opens their page; the picker is given the people, the own
// person and the person being viewed.
TEST(MePanelTest, TapsOpenThePickerOrThePageAndThePickerSetsTheOwnPerson) {
  ShellHarness h;
  std::optional<PersonPickerSpec> given;
  const auto real = h.screens().personPicker;
  h.screens().personPicker = [&](GedcomProvider& trees, PersonPickerSpec spec) {
    given = spec;
    return real(trees, std::move(spec));
  };
  openTree(h);
  QCoro::waitFor(h.trees().setMeId(std::string("@I9@")));
  settle();
  MePanel* panel = h.dashboard()->findChild<MePanel*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->nameText(), account_section::kNotSet);
  EXPECT_EQ(panel->changeButton(), nullptr);
  click(panel);
  ASSERT_TRUE(waitUntil([&] { return given.has_value(); }));
  EXPECT_EQ(given->people.size(), 2u);
  EXPECT_EQ(given->searchHint, QStringLiteral("Search name\u2026"));
  EXPECT_FALSE(given->currentPerson) << "no person page visited yet";
  EXPECT_TRUE(given->headerItems.empty()) << "nothing to clear without an own person";
  // Picking sets the own person and closes the sheet.
  given->onPick(*h.trees().document()->individuals().find("@I2@"));
  ASSERT_TRUE(waitUntil([&] { return OverlayLayer::layersOf(&h.window()).isEmpty(); }));
  ASSERT_TRUE(waitUntil([&] { return h.trees().meId() == std::optional<std::string>("@I2@"); }));
  settle();

  panel = h.dashboard()->findChild<MePanel*>();
  EXPECT_EQ(panel->nameText(), "Mary Jones");
  ASSERT_NE(panel->changeButton(), nullptr);
  EXPECT_EQ(panel->changeButton()->toolTip(), "Change who you are");
  click(panel);
  settle();
  EXPECT_EQ(h.dashboard()->pane()->depth(), 2) << "the own person's page opens in the pane";

  // The pencil opens the picker with "Currently viewing" and the clear row.
  h.trees().recordIndividualView("@I1@");
  settle();
  given.reset();
  click(h.dashboard()->findChild<MePanel*>()->changeButton());
  ASSERT_TRUE(waitUntil([&] { return given.has_value(); }));
  EXPECT_EQ(given->meId, std::optional<std::string>("@I2@"));
  EXPECT_EQ(given->selectedId, std::optional<std::string>("@I2@"));
  ASSERT_TRUE(given->currentPerson);
  EXPECT_EQ(given->currentPerson->id(), "@I1@");
  ASSERT_EQ(given->headerItems.size(), 1u);
  auto* clear = qobject_cast<QPushButton*>(given->headerItems[0]);
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->text(), account_section::kClearMe);
  click(clear);
  ASSERT_TRUE(waitUntil([&] { return !h.trees().meId().has_value(); }));
  ASSERT_TRUE(waitUntil([&] { return OverlayLayer::layersOf(&h.window()).isEmpty(); }));
}

}  // namespace
