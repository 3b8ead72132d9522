// The sharing page: loading, the e-mail list, the link, the summary and the
// overrides, saving and leaving, with scripted hooks; and a tree kept on the
// fake storage server shared through the page's own controls.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoro/QCoroTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/platform/app_errors.h"
#include "documents/pvox_genealogy_fixtures.h"
#include "gedcom/gedcom_service.h"
#include "screens/support/screen_harness.h"
#include "screens/server/share_tree_screen.h"
#include "widgets/choice_dialog.h"

namespace {

using namespace screen_test;

// 40 people: @D1@..@D30@ died long ago, @L1@..@L10@ were born in 1980 and
// have no death. Names are "Dead <n>" and "Live <n>", with a few others.
GedcomDocument fortyPeople(std::optional<std::string> filename = "family.ged") {
  // Built as GEDCOM text and parsed, so the tests count people the way a real file would give
  // them. The file name is optional because one loading case needs a tree without any.
  std::string text = "0 HEAD\n1 CHAR UTF-8\n";
  for (int i = 1; i <= 30; ++i) {
    text += "0 @D" + std::to_string(i) + "@ INDI\n1 NAME Dead /" + std::to_string(i) +
            "/\n1 BIRT\n2 DATE 1820\n1 DEAT\n2 DATE 1890\n";
  }
  // No DEAT record here. With the year scripted as 2024 these ten are 44 and count as living,
  // while the thirty above count as dead; the 30 of 40 in the summaries rests on this split.
  for (int i = 1; i <= 10; ++i) {
    text += "0 @L" + std::to_string(i) + "@ INDI\n1 NAME Live /" + std::to_string(i) + "/\n1 BIRT\n2 DATE 1980\n";
  }
  text += "0 TRLR\n";
  return GedcomService::parse(text, std::move(filename));
}

// Turns "@D1@" into "k@D1@", which is why the tests name overrides that way. Ids of the document
// and keys of the settings thus differ, and mixing them up makes a test fail.
std::optional<std::string> keyOf(const std::string& id) {
  if (id == "@D30@") return std::nullopt;  // one person without a key
  return "k" + id;
}

// The hooks a test scripts. Saves wait until released and then answer with
// the settings given an id, or fail with `saveFails`.
struct Scripted {
  std::optional<std::string> treeId = "t1";
  // The document hook hands out a pointer to the value held here, so the optional must not be
  // emptied while a state may still use that pointer.
  std::optional<GedcomDocument> document = fortyPeople();
  // May also throw, which stands for a load that fails. The default has an empty name, so the form
  // fills it from the document's file name.
  std::function<std::optional<TreeSharing>()> loaded = [] { return TreeSharing::unsaved("t1", ""); };
  std::optional<std::pair<QString, std::string>> site = std::make_pair(QStringLiteral("https://trees.example.org"), std::string("veldra"));
  // The spaces around the name are deliberate: the saved settings must carry "Ann Berg" without
  // them.
  std::optional<std::pair<std::string, std::string>> user = std::make_pair(std::string("  Ann Berg "), std::string("ann@example.org"));
  // What the page handed over, in order and before an id is given. Failing saves are recorded too.
  std::vector<TreeSharing> saves;
  // Set this before the click that saves. Once releaseSave is true it stays so, and later saves in
  // the same test no longer wait.
  bool holdSaves = false;
  bool releaseSave = false;
  std::optional<std::string> saveFails;

  // Free coroutines: their frames keep the script's address, not the hook
  // that started them.
  static QCoro::Task<std::optional<TreeSharing>> load(Scripted* self) { co_return self->loaded(); }
  // The settings come by value because the frame outlives the call while the save is held; a
  // reference could dangle by the time it resumes.
  static QCoro::Task<TreeSharing> save(Scripted* self, TreeSharing sharing) {
    // Recorded before the wait, so a test can look at the settings while the save is still
    // running.
    self->saves.push_back(sharing);
    while (self->holdSaves && !self->releaseSave) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    // Checked after the wait, so a save can be held first and fail afterwards.
    if (self->saveFails) throw StateError(*self->saveFails);
    co_return sharing.copyWith({.id = "share-1"});
  }

  // The lambdas keep this object's address, so it must not move while a hook may still run. They
  // read the fields at each call, so a test can change the user or the document between two steps.
  ShareTreeState::Hooks hooks() {
    return ShareTreeState::Hooks{
        .remoteTreeId = [this] { return treeId; },
        .load = [this] { return load(this); },
        .save = [this](TreeSharing sharing) { return save(this, std::move(sharing)); },
        .document = [this]() -> const GedcomDocument* { return document ? &*document : nullptr; },
        .personKey = keyOf,
        .site = [this] { return site; },
        .user = [this] { return user; },
        .currentYear = [] { return 2024; },
    };
  }
};

// The page's state alone, loaded.
std::unique_ptr<ShareTreeState> loadedState(Scripted& s) {
  auto state = std::make_unique<ShareTreeState>(s.hooks());
  // Runs the event loop until the load ends, so callers get a state that already has its form or
  // its message. Script the hooks first: a change made later is not seen by this load.
  QCoro::waitFor(state->load());
  return state;
}

// The page on the window's page stack, loaded.
ShareTreeScreen* pushed(ShellHarness& h, Scripted& s) {
  auto* screen = new ShareTreeScreen(s.hooks(), nullptr);
  h.navigator().pushPage(screen);
  // Nothing in this helper starts the load; the page does that itself, so the flag is all there is
  // to wait for.
  waitUntil([&] { return !screen->state().loading(); });
  settle();
  return screen;
}

TEST(ShareTreeStateTest, LoadingGivesTheFormOrWhyNot) {
  struct Case {
    const char* name;
    std::optional<std::string> treeId;
    std::function<std::optional<TreeSharing>()> loaded;
    std::optional<GedcomDocument> document;
    // Null means that the form is shown. Only then is nameAfter compared, so the empty names in
    // the rows with a message expect nothing.
    std::optional<QString> message;
    std::string nameAfter;
  };
  // The inner lambda copies the name, since it runs long after this call has returned.
  const auto unsaved = [](std::string name) {
    return [name] { return std::optional<TreeSharing>(TreeSharing::unsaved("t1", name)); };
  };
  // Missing settings and a load that throws give the same sentence; the exception's own text,
  // "offline", does not reach the message.
  const std::vector<Case> cases = {
      {"no server tree", std::nullopt, unsaved(""), fortyPeople(), share_tree::kNotServerTree, ""},
      {"no settings", "t1", [] { return std::optional<TreeSharing>(); }, fortyPeople(), share_tree::kNotSetUp, ""},
      {"a failure", "t1", []() -> std::optional<TreeSharing> { throw std::runtime_error("offline"); }, fortyPeople(),
       share_tree::kNotSetUp, ""},
      {"an empty name takes the file name", "t1", unsaved(""), fortyPeople("smiths.ged"), std::nullopt, "smiths.ged"},
      {"a tree without a file name", "t1", unsaved(""), fortyPeople(std::nullopt), std::nullopt, "New Family Tree"},
      {"no tree at all", "t1", unsaved(""), std::nullopt, std::nullopt, "New Family Tree"},
      {"a stored name stays", "t1", unsaved("Our tree"), fortyPeople(), std::nullopt, "Our tree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted s;
    s.treeId = c.treeId;
    s.loaded = c.loaded;
    s.document = c.document;
    auto state = loadedState(s);
    EXPECT_FALSE(state->loading());
    EXPECT_EQ(state->message(), c.message);
    // Taking the name from the file is not an edit, otherwise a page just opened would ask before
    // it closes.
    EXPECT_FALSE(state->dirty());
    if (!c.message) {
      ASSERT_TRUE(state->sharing());
      EXPECT_EQ(state->sharing()->name(), c.nameAfter);
    }
  }
}

TEST(ShareTreeStateTest, AddingAnEmail) {
  struct Case {
    const char* typed;
    ShareTreeState::EmailOutcome outcome;
    // The addresses this attempt should append, not the whole list, so the repeated one expects
    // none.
    std::vector<std::string> people;
    bool dirty;
  };
  using O = ShareTreeState::EmailOutcome;
  // Spaces at both ends are dropped, the no-break space U+00A0 and the em space U+2003 included,
  // and letters become lower case. A space inside or a second @ gets the address refused.
  const std::vector<Case> cases = {
      {" Ann@X.org ", O::added, {"ann@x.org"}, true},
      {"ann@x.org", O::repeated, {}, false},
      {"\u00a0BOB@Example.ORG\u2003", O::added, {"bob@example.org"}, true},
      {"a@b", O::refused, {}, false},
      {"a b@c.de", O::refused, {}, false},
      {"a@b@c.de", O::refused, {}, false},
      {"   ", O::blank, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Scripted s;
    s.loaded = [] { return std::optional<TreeSharing>(TreeSharing::unsaved("t1", "x").copyWith({.people = std::vector<std::string>{}})); };
    auto state = loadedState(s);
    if (std::string(c.typed) == "ann@x.org") {
      state->addEmail("ann@x.org");
      // Saved once, so that the repeat meets a clean form.
      QCoro::waitFor(state->save());
      ASSERT_FALSE(state->dirty());
    }
    const std::vector<std::string> before = state->sharing()->people();
    EXPECT_EQ(state->addEmail(c.typed), c.outcome);
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), c.people.begin(), c.people.end());
    EXPECT_EQ(state->sharing()->people(), expected);
    EXPECT_EQ(state->dirty(), c.dirty);
  }
}

// A link needs both parts: the id, which a share has only once it is saved, and the site's origin.
// The origin keeps its scheme and port, and without either part there is no link.
TEST(ShareTreeStateTest, TheLinkIsTheOriginWithTheAppPathAndTheShare) {
  const TreeSharing saved = TreeSharing::unsaved("t1", "x").copyWith({.id = "q7hm2kx0"});
  EXPECT_EQ(share_tree::linkFor(saved, QStringLiteral("https://trees.example.org:8443"), "veldra")->toStdString(),
            "https://trees.example.org:8443/apps/veldra/?shared=q7hm2kx0");
  EXPECT_EQ(share_tree::linkFor(saved, QStringLiteral("http://127.0.0.1:9000"), "fam")->toStdString(),
            "http://127.0.0.1:9000/apps/fam/?shared=q7hm2kx0");
  EXPECT_FALSE(share_tree::linkFor(TreeSharing::unsaved("t1", "x"), QStringLiteral("https://a.org"), "v"));
  EXPECT_FALSE(share_tree::linkFor(saved, std::nullopt, "v"));
}

TEST(ShareTreeStateTest, SummaryCountsFollowTheRulesAndOverrides) {
  Scripted s;
  auto state = loadedState(s);
  // A private tree with nobody named gets this one sentence in place of any counts.
  EXPECT_EQ(state->summary(), (QStringList{"Nobody else can open this tree yet."}));
  state->setAudience(TreeAudience::public_);
  state->addEmail("bob@example.org");
  // The 30 dead are open to everyone, the 10 living only to people shared with, so these see 30 +
  // 10 = 40. @D30@ has no key but is still counted by the rules.
  EXPECT_EQ(state->summary(), (QStringList{"Anyone with the link sees 30 of 40 people.",
                                           "Signed-in viewers see 30 of 40.", "People you share with see 40 of 40."}));
  // Without public access the line for the link goes, and the other two keep their counts.
  state->setAudience(TreeAudience::signedIn);
  EXPECT_EQ(state->summary(),
            (QStringList{"Signed-in viewers see 30 of 40.", "People you share with see 40 of 40."}));
  state->setAudience(TreeAudience::public_);
  state->setOverride("k@D1@", PersonAudience::onlyMe);
  // Live 1 was hidden from link viewers already, so the two overrides take only Dead 1 from them:
  // 30 - 1 = 29. People shared with lose both: 40 - 2 = 38.
  state->setOverride("k@L1@", PersonAudience::onlyMe);
  EXPECT_EQ(state->summary(), (QStringList{"Anyone with the link sees 29 of 40 people.",
                                           "Signed-in viewers see 29 of 40.", "People you share with see 38 of 40."}));
  // All 40 are now open by rule, less the two set to onlyMe: 38. An override wins over the rule.
  state->setLiving(PersonAudience::everyone);
  EXPECT_EQ(state->summary().front(), "Anyone with the link sees 38 of 40 people.");
  // Typing in the search does not compute it again.
  const int builds = state->summaryBuilds();
  for (const char* q : {"L", "Li", "Liv", "Live"}) {
    state->setQuery(QString::fromUtf8(q));
    state->summary();
  }
  EXPECT_EQ(state->summaryBuilds(), builds);
}

TEST(ShareTreeStateTest, OverridesAreListedByNameAndSearchFindsTheRest) {
  Scripted s;
  // None of the four has a birth or a death, and such people count as living, which decides the
  // audience Anna gets below.
  s.document = GedcomService::parse(
      "0 HEAD\n0 @I1@ INDI\n1 NAME bob //\n0 @I2@ INDI\n1 NAME Zed //\n0 @I3@ INDI\n1 NAME Ann //\n"
      "0 @I4@ INDI\n1 NAME Anna /Zorn/\n0 TRLR\n",
      "t.ged");
  // The key "gone" belongs to nobody in the document. The first audience given to PersonVisibility
  // is the one for the living, here shared.
  s.loaded = [] {
    PersonVisibility::Overrides people;
    people.insertOrAssign("k@I1@", PersonAudience::shared);
    people.insertOrAssign("k@I2@", PersonAudience::onlyMe);
    people.insertOrAssign("gone", PersonAudience::onlyMe);
    people.insertOrAssign("k@I3@", PersonAudience::everyone);
    return std::optional<TreeSharing>(TreeSharing::unsaved("t1", "x").copyWith(
        {.visibility = PersonVisibility(PersonAudience::shared, PersonAudience::everyone, people)}));
  };
  auto state = loadedState(s);
  std::vector<std::string> names;
  for (const auto& row : state->overrides()) names.push_back(row.person->name);
  // Capitals sort before small letters: "A" is 0x41, "Z" is 0x5A and "b" is 0x62, so bob comes
  // last.
  EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Zed", "bob"})) << "code-unit order; the unmatched one unlisted";

  // A query of spaces alone counts as empty and finds nobody, rather than everybody.
  state->setQuery(QStringLiteral("  "));
  EXPECT_TRUE(state->results().empty());
  state->setQuery(QStringLiteral("AN"));
  ASSERT_EQ(state->results().size(), 1u) << "Ann has an override already";
  EXPECT_EQ(state->results().front()->name, "Anna Zorn");
  // Adding gives the person an override equal to what the rules already grant, and clears the
  // query so that the result list closes.
  state->addOverride(*state->results().front());
  EXPECT_EQ(state->query(), "");
  EXPECT_EQ(state->sharing()->visibility().people().find("k@I4@")->index(), PersonAudience::shared)
      << "the audience Anna has now: living";
  // Null removes the override, so the person follows the rules again. Removing one must not sweep
  // out keys that match nobody.
  state->setOverride("k@I2@", std::nullopt);
  EXPECT_TRUE(state->sharing()->visibility().people().contains("gone")) << "kept in the settings";
  EXPECT_FALSE(state->sharing()->visibility().people().contains("k@I2@"));
}

TEST(ShareTreeStateTest, SearchGivesAtMostEight) {
  Scripted s;
  auto state = loadedState(s);
  state->setQuery(QStringLiteral("dead"));
  const auto results = state->results();
  // 29 people match, the 30 dead less the one without a key, and the list stops at eight. The
  // assertion also guards the indexing below.
  ASSERT_EQ(results.size(), 8u);
  EXPECT_EQ(results.front()->name, "Dead 1");
  EXPECT_EQ(results[1]->name, "Dead 10") << "by name in code-unit order";
  // Only @D30@ bears this name, so the empty list comes from the missing key and not from the
  // limit of eight.
  state->setQuery(QStringLiteral("dead 30"));
  EXPECT_TRUE(state->results().empty()) << "a person without a key takes no part";
}

TEST(ShareTreeScreenTest, TheFormShowsTheSettingsAndHidesTheLinkWhileEdited) {
  ShellHarness h;
  Scripted s;
  // A share with an id, not private and not edited: the link shows only when all three hold, and
  // the steps below break the last of them.
  s.loaded = [] {
    return std::optional<TreeSharing>(
        TreeSharing::unsaved("t1", "x").copyWith({.id = "s9", .audience = TreeAudience::public_}));
  };
  ShareTreeScreen* screen = pushed(h, s);
  EXPECT_TRUE(screen->audienceButton(TreeAudience::public_)->isChecked());
  EXPECT_FALSE(screen->saveButton()->isEnabled());
  EXPECT_EQ(screen->peopleShown(), QStringList());
  EXPECT_EQ(screen->shownLink(), "https://trees.example.org/apps/veldra/?shared=s9");
  click(screen->copyLinkButton());
  EXPECT_EQ(QApplication::clipboard()->text(), "https://trees.example.org/apps/veldra/?shared=s9");
  EXPECT_EQ(h.noticeText(), "Link copied");
  EXPECT_EQ(screen->noOverridesShown(), "Everybody follows the rules above.");

  // Real key events, so the field's own signals run. Return adds the address just as the button
  // does, and the field is emptied after it.
  QTest::keyClicks(screen->emailField(), " Ann@X.org ");
  QTest::keyClick(screen->emailField(), Qt::Key_Return);
  EXPECT_EQ(screen->peopleShown(), (QStringList{"ann@x.org"}));
  EXPECT_EQ(screen->emailField()->text(), "");
  EXPECT_FALSE(screen->linkVisible()) << "an edit hides the link";
  EXPECT_TRUE(screen->saveButton()->isEnabled());
  EXPECT_EQ(screen->removePersonButton(0)->accessibleName(), "Stop sharing with ann@x.org");

  // Removes "Link copied" first, so that the text read below can only come from the refused
  // address.
  h.notices().hideCurrent();
  QTest::keyClicks(screen->emailField(), "a@b");
  click(screen->addEmailButton());
  EXPECT_EQ(h.noticeText(), "That doesn't look like an email address.");
  // A refused address stays in the field, so that it can be corrected instead of typed again.
  EXPECT_EQ(screen->emailField()->text(), "a@b");

  click(screen->removePersonButton(0));
  EXPECT_EQ(screen->peopleShown(), QStringList());
  // With the last address gone the line about people you share with goes as well; the other counts
  // do not depend on it.
  EXPECT_EQ(screen->summaryShown(),
            (QStringList{"Anyone with the link sees 30 of 40 people.", "Signed-in viewers see 30 of 40."}));

  // The search matches parts of names, so "live 1" finds Live 10 too.
  QTest::keyClicks(screen->searchField(), "live 1");
  EXPECT_EQ(screen->resultsShown(), (QStringList{"Live 1", "Live 10"}));
  click(screen->resultAddButton(0));
  EXPECT_EQ(screen->searchField()->text(), "");
  EXPECT_EQ(screen->overridesShown(), (QStringList{"Live 1"}));
  EXPECT_EQ(screen->summaryShown().front(), "Anyone with the link sees 30 of 40 people.") << "Add keeps the counts";
  // Setting the index from code does not make a QComboBox emit activated; only a choice by the
  // user does. The signal is therefore sent by hand on the next line.
  screen->overrideMenu(0)->setCurrentIndex(0);
  emit screen->overrideMenu(0)->activated(0);
  // The first entry opens Live 1 to everyone: 30 dead and one living person make 31.
  EXPECT_EQ(screen->summaryShown().front(), "Anyone with the link sees 31 of 40 people.");
  click(screen->overrideCloseButton(0));
  EXPECT_EQ(screen->noOverridesShown(), "Everybody follows the rules above.");
}

TEST(ShareTreeScreenTest, SavingBuildsNameAndSharerAndHoldsTheFormMeanwhile) {
  ShellHarness h;
  Scripted s;
  s.holdSaves = true;
  ShareTreeScreen* screen = pushed(h, s);
  click(screen->audienceButton(TreeAudience::signedIn));
  ASSERT_TRUE(screen->saveButton()->isEnabled());
  click(screen->saveButton());
  // No wait is needed: the save coroutine runs straight away up to its first suspension, and it
  // records the settings before that.
  ASSERT_EQ(s.saves.size(), 1u);
  EXPECT_EQ(s.saves[0].name(), "family.ged");
  EXPECT_EQ(s.saves[0].sharedBy(), "Ann Berg");
  EXPECT_TRUE(screen->state().saving());
  EXPECT_FALSE(screen->saveButton()->isVisible());
  EXPECT_FALSE(screen->form()->isEnabled()) << "no edits while the save runs";
  // Goes past the disabled form straight to the state, which must refuse the edit itself.
  // Otherwise settings changed during a save could pass for saved.
  screen->state().setAudience(TreeAudience::public_);
  EXPECT_EQ(screen->state().sharing()->audience(), TreeAudience::signedIn);
  s.releaseSave = true;
  // The held save looks at the flag every millisecond by timer, so it can only finish while the
  // event loop runs, as it does in this wait.
  ASSERT_TRUE(waitUntil([&] { return !screen->state().saving(); }));
  EXPECT_FALSE(screen->state().dirty());
  EXPECT_EQ(h.noticeText(), "Saved. Viewers now see the tree as it is.");
  EXPECT_TRUE(screen->linkVisible());
  EXPECT_FALSE(screen->saveButton()->isEnabled());

  // Private and nobody named: the other notice; a user without a name gives
  // the e-mail.
  s.user = std::make_pair(std::string(" "), std::string("ann@example.org"));
  h.notices().hideCurrent();
  click(screen->audienceButton(TreeAudience::private_));
  click(screen->saveButton());
  ASSERT_TRUE(waitUntil([&] { return !screen->state().saving(); }));
  EXPECT_EQ(s.saves.back().sharedBy(), "ann@example.org");
  EXPECT_EQ(h.noticeText(), "Saved. Nobody else can open this tree.");
  // The share keeps its id from the first save, so the id alone does not bring up the link; the
  // audience counts as well.
  EXPECT_FALSE(screen->linkVisible()) << "not shared";
}

TEST(ShareTreeScreenTest, AFailedSaveKeepsTheEditsAndSave) {
  ShellHarness h;
  Scripted s;
  s.saveFails = "Only a tree open from the server can be shared.";
  ShareTreeScreen* screen = pushed(h, s);
  click(screen->audienceButton(TreeAudience::public_));
  click(screen->saveButton());
  // The save fails inside a coroutine, so the dialog is waited for. It shows the StateError's text
  // unchanged.
  ASSERT_TRUE(waitUntil([&] { return h.dialog<ErrorDialog>() != nullptr; }));
  EXPECT_EQ(h.dialog<ErrorDialog>()->errorText(), "Only a tree open from the server can be shared.");
  EXPECT_TRUE(h.dialog<ErrorDialog>()->findChild<QLabel*>() != nullptr);
  // After a failure the edit is still in the form and still unsaved, so Save can be pressed again
  // without redoing anything.
  EXPECT_TRUE(screen->state().dirty());
  EXPECT_EQ(screen->state().sharing()->audience(), TreeAudience::public_);
  EXPECT_TRUE(screen->saveButton()->isEnabled());
}

TEST(ShareTreeScreenTest, LeavingWithEditsAsksStayOrLeave) {
  ShellHarness h;
  Scripted s;
  // Clean: no question.
  ShareTreeScreen* clean = pushed(h, s);
  clean->back();
  settle();
  // Only the address is compared. The page has left the stack and may be deleted, so it must not
  // be used through this pointer any more.
  EXPECT_NE(h.navigator().top(), clean);
  EXPECT_EQ(h.dialog<ChoiceDialog>(), nullptr);

  ShareTreeScreen* screen = pushed(h, s);
  click(screen->audienceButton(TreeAudience::public_));
  screen->back();
  ASSERT_TRUE(waitUntil([&] { return h.dialog<ChoiceDialog>() != nullptr; }));
  EXPECT_EQ(h.dialog<ChoiceDialog>()->findChild<QLabel*>(QStringLiteral("choiceTitle"))->text(),
            "Leave without saving?");
  // The dialog has a cancel button, but it is hidden here, leaving Stay and Leave as the only
  // buttons to choose from. isVisibleTo asks about the button within the dialog, whatever the
  // state of the windows above.
  EXPECT_FALSE(h.dialog<ChoiceDialog>()->findChild<QPushButton*>(QStringLiteral("choiceCancel"))->isVisibleTo(
      h.dialog<ChoiceDialog>()));
  click(h.dialog<ChoiceDialog>()->findChild<QPushButton*>(QStringLiteral("choiceSecond")));  // Stay
  ASSERT_TRUE(waitUntil([&] { return h.dialog<ChoiceDialog>() == nullptr; }));
  settle();
  EXPECT_EQ(h.navigator().top(), screen);
  // Staying neither saves nor drops the edit, so the next attempt to leave must ask again.
  EXPECT_TRUE(screen->state().dirty());
  screen->back();
  ASSERT_TRUE(waitUntil([&] { return h.dialog<ChoiceDialog>() != nullptr; }));
  click(h.dialog<ChoiceDialog>()->findChild<QPushButton*>(QStringLiteral("choiceMain")));  // Leave
  ASSERT_TRUE(waitUntil([&] { return h.navigator().top() != screen; }));
}

// A tree kept on the fake storage server, shared with the link and one
// address through the page the workspace's entry opens.
TEST(ShareTreeFlowTest, AServerTreeIsSharedThroughThePage) {
  // Declared before the harness and so destroyed after it: the application goes first, while the
  // server it talks to still stands.
  ServerTrees remote;
  const std::string tree = remote.add("Smiths", std::string(pvox_genealogy_fixtures::kSmithFamilyDocument));
  ShellHarness h;
  remote.signIn(h);
  h.home()->openRecent(remote.recent(tree, "Smiths"));
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr; }));
  h.screens().openShareTree(h.dashboard());
  // The cast gives null while another page is on top, so this waits for the sharing page to
  // arrive.
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<ShareTreeScreen*>(h.navigator().top()) != nullptr; }));
  auto* screen = qobject_cast<ShareTreeScreen*>(h.navigator().top());
  ASSERT_TRUE(waitUntil([&] { return !screen->state().loading(); }));
  ASSERT_EQ(screen->shownMessage(), "") << screen->shownMessage().toStdString();
  click(screen->audienceButton(TreeAudience::public_));
  QTest::keyClicks(screen->emailField(), "Bob@Example.org");
  click(screen->addEmailButton());
  click(screen->saveButton());
  // A failed save also ends saving but leaves the form dirty, so only both flags together mean
  // success.
  ASSERT_TRUE(waitUntil([&] { return !screen->state().saving() && !screen->state().dirty(); }));
  ASSERT_TRUE(screen->state().sharing()->id());
  const std::string id = *screen->state().sharing()->id();
  // Reads the record from the server itself, so the checks below cover what was stored and not the
  // page's own copy. A missing field reads as "" and fails its comparison.
  const std::optional<nlohmann::json> record = remote.server.record("tree_sharing", id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->value("audience", ""), "public");
  EXPECT_EQ(record->value("treeId", ""), tree);
  EXPECT_EQ(record->value("sharedBy", ""), "Ann");
  EXPECT_EQ(screen->shownLink(), remote.server.origin() + "/apps/" + QString::fromStdString(remote.server.slug()) +
                                     "/?shared=" + QString::fromStdString(id));
}

}  // namespace
