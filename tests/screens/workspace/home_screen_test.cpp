// The home screen: arrangement, server card, recent files and the open flows.
#include <gtest/gtest.h>

#include "screens/support/screen_harness.h"

namespace {

using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

// A document that does not conform and holds content the tree does not show.
const char* const kOddDocument = "genealogy {\npersons { p { names [] } }\ngroups [{}]\n}\n";

// Writes the file and queues the same text as the dialog's pick, then opens it. The copy on disk
// is what a later openRecent() reads. True means that an outcome came up, which may be the error
// dialog, so callers that need the workspace check for it. With a dashboard or dialog already up,
// the wait would end at once.
bool openLocal(ShellHarness& h, const std::string& name, const std::string& text) {
  app_test::writeAll(h.dir / name, text);
  h.dialogs.picks.push_back(PickedFile{name, h.path(name), text});
  h.home()->openFile();
  return waitUntil([&] { return h.dashboard() != nullptr || h.dialog<ErrorDialog>() != nullptr; });
}

TEST(HomeScreenTest, StackedAt720SideBySideAt721) {
  ShellHarness h;
  EXPECT_FALSE(h.home()->isStacked());
  // 720 still counts as stacked and 721 does not. The order goes from narrow to wide and back to
  // narrow, so the arrangement has to change in both directions on one live screen.
  for (const auto& [width, stacked] : std::vector<std::pair<int, bool>>{{720, true}, {721, false}, {360, true}}) {
    h.resize(width);
    // The screen takes the full window width, which is what lets the boundary be stated in window
    // widths.
    EXPECT_EQ(h.home()->width(), width);
    EXPECT_EQ(h.home()->isStacked(), stacked) << width;
    EXPECT_EQ(home_screen::stacked(width), stacked);
  }
}

TEST(HomeScreenTest, ServerCardFollowsTheAccountStateAndPicksItsPage) {
  ShellHarness h;
  EXPECT_EQ(h.home()->serverCard()->title(), "Connect to Remote Veldra");
  EXPECT_EQ(h.home()->serverCard()->subtitle(), "Sign in to sync your trees");
  // The signed-in wording is asked of the plain function, so no server is needed for it.
  EXPECT_EQ(home_screen::serverCard(AuthState::authenticated).title, "My trees on the server");
  struct Case {
    AuthState state;
    home_screen::ServerPage page;
  };
  // Without a usable server state, unknown or offline, the card leads to the server settings. A
  // reachable account state picks between the login and the list of trees.
  for (const Case& c : {Case{AuthState::unknown, home_screen::ServerPage::serverConfig},
                        Case{AuthState::offline, home_screen::ServerPage::serverConfig},
                        Case{AuthState::unauthenticated, home_screen::ServerPage::login},
                        Case{AuthState::authenticated, home_screen::ServerPage::treePicker}}) {
    EXPECT_EQ(home_screen::connectTarget(c.state), c.page);
  }
  // The card changes in place when the account state notifies.
  QCoro::waitFor(h.scope().authProvider().setServerUrl("http://127.0.0.1:9"));
  // Setting the address alone moves the state to unauthenticated, so a click on the card now leads
  // to the login and not to the server settings.
  EXPECT_EQ(h.scope().authProvider().state(), AuthState::unauthenticated);
  std::vector<bool> flags;
  // Records the flag the login page is built with. From the card it is false; a recent server tree
  // that needs a sign-in passes true.
  h.screens().login = [&](bool flag) {
    flags.push_back(flag);
    return new QLabel(QStringLiteral("login"));
  };
  screen_test::click(h.home()->serverCard());
  EXPECT_EQ(flags, std::vector<bool>{false});
  EXPECT_EQ(h.navigator().depth(), 2);
}

TEST(HomeScreenTest, HoverTintsCardsAndRevealsRemovalWhichNeverOpens) {
  ShellHarness h;
  // Opening a file and going back is what puts an entry among the recent files.
  ASSERT_TRUE(openLocal(h, "family.ged", screen_test::kGedcom));
  h.navigator().popToFirst();
  settle();
  ASSERT_EQ(h.home()->tiles().size(), 1);
  MruTile* tile = h.home()->tiles()[0];
  EXPECT_EQ(tile->nameText(), "family.ged");
  // isHidden() reads the button's own flag, so the answer does not depend on whether its parents
  // are on the screen.
  EXPECT_TRUE(tile->removeButton()->isHidden());
  screen_test::hover(tile);
  EXPECT_TRUE(tile->hovered());
  EXPECT_FALSE(tile->removeButton()->isHidden());
  screen_test::unhover(tile);
  EXPECT_TRUE(tile->removeButton()->isHidden());
  screen_test::hover(h.home()->openCard());
  EXPECT_TRUE(h.home()->openCard()->hovered());

  // The button shows only while its tile is hovered, and the pointer has just been on the card, so
  // the tile is hovered again before the click.
  screen_test::hover(tile);
  screen_test::click(tile->removeButton());
  settle();
  // The button lies inside a tile that opens on a click. Depth 1 shows that its click was not
  // taken as one on the tile as well.
  EXPECT_EQ(h.navigator().depth(), 1) << "removing does not open";
  EXPECT_TRUE(h.home()->tiles().isEmpty());
  EXPECT_TRUE(h.home()->showsEmptyRecent());
}

TEST(HomeScreenTest, CancellingTheOpenDialogShowsNothing) {
  ShellHarness h;
  // No pick is queued, so the dialog comes back empty-handed. The count of asks proves that it was
  // put up at all, without which the checks after it would pass for nothing.
  h.home()->openFile();
  settle();
  EXPECT_EQ(h.dialogs.pickAsks, 1);
  EXPECT_EQ(h.navigator().depth(), 1);
  EXPECT_EQ(h.dialog<ErrorDialog>(), nullptr);
  EXPECT_FALSE(h.notices().current());
}

TEST(HomeScreenTest, ADeletedRecentFileIsReportedAndOfferedForRemoval) {
  ShellHarness h;
  // The name holds markup, and the title, the tile and the error text must each show it as typed,
  // not in bold.
  ASSERT_TRUE(openLocal(h, "<b>x.ged", screen_test::kGedcom));
  EXPECT_EQ(h.dashboard()->titleText(), "<b>x.ged");
  h.navigator().popToFirst();
  settle();
  std::filesystem::remove(h.dir / "<b>x.ged");
  ASSERT_EQ(h.home()->tiles().size(), 1);
  EXPECT_EQ(h.home()->tiles()[0]->nameText(), "<b>x.ged");
  // Used twice, and takes the entry from the tile anew each time, since the tiles may have been
  // rebuilt in between. ASSERT macros cannot stand in a lambda that returns a value, so it may
  // return null and its callers check.
  const auto failToOpen = [&] {
    h.home()->openRecent(h.home()->tiles()[0]->entry());
    EXPECT_TRUE(waitUntil([&] { return h.dialog<ErrorDialog>() != nullptr; }));
    return h.dialog<ErrorDialog>();
  };
  ErrorDialog* dialog = failToOpen();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("errorTitle"))->text(), "Could not open file");
  EXPECT_EQ(dialog->errorText(), QStringLiteral("\u201c<b>x.ged\u201d could not be opened because it is no longer "
                                                "where it was. It may have been moved, renamed or deleted; open it "
                                                "from where it is now."));
  EXPECT_FALSE(h.trees().error()) << "cleared once shown";
  ASSERT_NE(dialog->actionButton(), nullptr);
  EXPECT_EQ(dialog->actionButton()->text(), "Remove from recent files");
  screen_test::click(dialog->closeButton());
  settle();
  EXPECT_EQ(h.home()->tiles().size(), 1) << "closing keeps the entry";
  EXPECT_EQ(h.navigator().depth(), 1);

  // The second failure brings the same offer again. This time it is accepted, which closes the
  // dialog and removes the entry in one step.
  dialog = failToOpen();
  ASSERT_NE(dialog, nullptr);
  screen_test::click(dialog->actionButton());
  settle();
  EXPECT_EQ(h.dialog<ErrorDialog>(), nullptr);
  EXPECT_TRUE(h.home()->tiles().isEmpty());
  EXPECT_TRUE(h.home()->showsEmptyRecent());
}

TEST(HomeScreenTest, ARecentFileThatIsThereButUnreadableOffersNoRemoval) {
  ShellHarness h;
  ASSERT_TRUE(openLocal(h, "family.ged", screen_test::kGedcom));
  h.navigator().popToFirst();
  settle();
  // The file stays where it was and only its content changes, so the failure is about what it
  // holds. The entry may be good again later, and the dialog has no action button.
  app_test::writeAll(h.dir / "family.ged", "Dear Ann, this is a letter.\n");
  h.home()->openRecent(h.home()->tiles()[0]->entry());
  ASSERT_TRUE(waitUntil([&] { return h.dialog<ErrorDialog>() != nullptr; }));
  ErrorDialog* dialog = h.dialog<ErrorDialog>();
  EXPECT_TRUE(dialog->errorText().contains(QStringLiteral("not a GEDCOM file"))) << dialog->errorText().toStdString();
  EXPECT_EQ(dialog->actionButton(), nullptr);
}

TEST(HomeScreenTest, WhileATreeIsReadTheScreenSaysSoAndRefusesAnotherOpen) {
  ShellHarness h;
  ASSERT_TRUE(openLocal(h, "family.ged", screen_test::kGedcom));
  h.navigator().popToFirst();
  settle();
  EXPECT_EQ(h.home()->busyText(), "");
  EXPECT_TRUE(h.home()->openCard()->isEnabled());
  // No settle() follows: the busy text and the disabled card must be in place by the time
  // openRecent() returns, before the event loop runs again.
  h.home()->openRecent(h.home()->tiles()[0]->entry());
  // The read runs on a worker: the window shows what it does meanwhile.
  EXPECT_EQ(h.home()->busyText(), QStringLiteral("Opening family.ged\u2026"));
  EXPECT_FALSE(h.home()->openCard()->isEnabled());
  screen_test::click(h.home()->openCard());
  // The one ask was made by openLocal() at the start.
  EXPECT_EQ(h.dialogs.pickAsks, 1) << "the disabled card asks for no file";
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr; }));
  EXPECT_EQ(h.home()->busyText(), "");
  EXPECT_TRUE(h.home()->openCard()->isEnabled());
}

TEST(HomeScreenTest, LoadReportNoticeOnlyForADocumentWithSomethingToSay) {
  {
    // Has a scope of its own, so this shell is gone before the next one is made.
    ShellHarness h;
    ASSERT_TRUE(openLocal(h, "family.ged", screen_test::kGedcom));
    EXPECT_FALSE(h.notices().current()) << "no notice for GEDCOM";
  }
  ShellHarness h;
  ASSERT_TRUE(openLocal(h, "odd.pvox", kOddDocument));
  // openLocal() also returns true for an error dialog, so the notice is asserted before its text
  // is read.
  ASSERT_TRUE(h.notices().current());
  const QString text = h.noticeText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("This document does not conform to the genealogy vocabulary: ")))
      << text.toStdString();
  // Both findings, the failed conformance and the content that is not shown, are joined in one
  // text, so the queue behind it stays empty.
  EXPECT_TRUE(text.contains(QStringLiteral(" This document also holds ")));
  EXPECT_EQ(h.notices().current()->durationMs, 10000);
  EXPECT_EQ(h.notices().queue().waiting(), 0U) << "one notice";
}

TEST(HomeScreenTest, RecentServerTreeSignedOutAsksForSignInAndBackOpensNothing) {
  ShellHarness h;
  std::vector<TreeMeta> loads;
  // Stands in for the real loading: it records the tree asked for and finishes at once. The tree
  // is taken by value, so the coroutine has its own copy.
  h.screens().loadTree = [&](GedcomProvider&, std::shared_ptr<DovrineClient>, TreeMeta tree) -> QCoro::Task<void> {
    loads.push_back(tree);
    co_return;
  };
  std::vector<bool> flags;
  h.screens().login = [&](bool flag) {
    flags.push_back(flag);
    return new QLabel(QStringLiteral("login"));
  };
  const MruEntry entry{"http://127.0.0.1:9/api/db/veldra", "Shared tree", MruEntryType::remote, "t1"};
  h.home()->openRecent(entry);
  ASSERT_TRUE(waitUntil([&] { return h.navigator().depth() == 2; }));
  EXPECT_EQ(flags, std::vector<bool>{true});
  // Going back gives the login page no result, which counts as not signed in. The settling after
  // it lets a mistaken load come up before the list is checked.
  h.navigator().maybePop();
  settle(10);
  EXPECT_TRUE(loads.empty());
  EXPECT_EQ(h.navigator().depth(), 1);

  // Signed in this time: the tree is asked for with the current local time.
  h.home()->openRecent(entry);
  ASSERT_TRUE(waitUntil([&] { return h.navigator().depth() == 2; }));
  // The page's result of true is enough to go on: the test itself never changes the account state.
  h.navigator().pop(QVariant(true));
  ASSERT_TRUE(waitUntil([&] { return !loads.empty(); }));
  EXPECT_EQ(loads[0].id, "t1");
  EXPECT_EQ(loads[0].name, "Shared tree");
  // Compared with the seam's clock, not the system's, so the check holds as long as that clock
  // gives the same time at both reads.
  EXPECT_EQ(loads[0].updated, ShellSeams::current().now());
}

TEST(HomeScreenTest, RecentServerTreeOpensFromTheServerOrSaysWhyNot) {
  screen_test::ServerTrees remote;
  const std::string smiths = remote.add("Smiths", std::string(pvox_genealogy_fixtures::kSmithFamilyDocument));
  // Registered without a document, which has to be told apart from a tree that fails to load.
  const std::string empty = remote.add("Half imported", std::nullopt);
  const std::string broken = remote.add("Broken", std::string(pvox_genealogy_fixtures::kSmithFamilyDocument));
  // Only the request for this tree's document is answered with 500. The message in the body must
  // reach the user after "Failed to load tree: ".
  remote.server.script(fake_server::Script{.method = "GET",
                                           .path = remote.documentPath(broken),
                                           .status = 500,
                                           .body = R"({"status":500,"message":"Disk on fire.","data":{}})"});
  struct Case {
    std::string id;
    std::string name;
    std::string error;  // empty: the workspace opens
  };
  for (const Case& c :
       {Case{smiths, "Smiths", ""},
        Case{empty, "Half imported",
             "This tree has no family tree stored yet. Its import may not have finished; delete it and import again."},
        Case{broken, "Broken", "Failed to load tree: Disk on fire."}}) {
    SCOPED_TRACE(c.name);
    // A new shell for each case, so that a dashboard or dialog of the case before cannot end the
    // wait early. The server is shared by all three.
    ShellHarness h;
    remote.signIn(h);
    ASSERT_EQ(h.scope().authProvider().state(), AuthState::authenticated);
    h.home()->openRecent(remote.recent(c.id, c.name));
    // Waits for either outcome, so a wrong one fails in the checks below and not by running out of
    // time.
    ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr || h.dialog<ErrorDialog>() != nullptr; }));
    if (c.error.empty()) {
      EXPECT_EQ(h.dashboard()->titleText(), "Smiths");
      EXPECT_EQ(h.dashboard()->subtitleText(), "3 people \u00b7 1 family");
      EXPECT_EQ(h.trees().remoteTreeId(), c.id);
      // Opening from the server has to leave an entry among the recent files too, under the tree's
      // name and not its id.
      h.navigator().popToFirst();
      settle();
      ASSERT_EQ(h.home()->tiles().size(), 1);
      EXPECT_EQ(h.home()->tiles()[0]->nameText(), "Smiths");
      continue;
    }
    ErrorDialog* dialog = h.dialog<ErrorDialog>();
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("errorTitle"))->text(), "Could not open tree");
    EXPECT_EQ(dialog->errorText().toStdString(), c.error);
    EXPECT_FALSE(h.trees().error()) << "cleared once shown";
    EXPECT_FALSE(h.trees().remoteTreeId()) << "a tree that did not open leaves no server connection";
    EXPECT_EQ(h.navigator().depth(), 1);
  }
}

TEST(HomeScreenTest, ResultsAfterTheScreenLeftAreDropped) {
  ShellHarness h;
  app_test::writeAll(h.dir / "family.ged", screen_test::kGedcom);
  // A valid file is picked, so the open would succeed if the result were not dropped.
  h.dialogs.picks.push_back(PickedFile{"family.ged", h.path("family.ged"), std::string(screen_test::kGedcom)});
  // The home screen leaves while the open dialog is up.
  h.dialogs.whilePicking = [&] { h.navigator().replaceAll(new QLabel(QStringLiteral("elsewhere"))); };
  h.home()->openFile();
  settle(10);
  EXPECT_EQ(h.navigator().depth(), 1);
  // The home screen also sat at depth 1, so the depth alone proves nothing; the label's text shows
  // which page is there.
  EXPECT_EQ(qobject_cast<QLabel*>(h.navigator().top())->text(), "elsewhere");
  EXPECT_EQ(h.dashboard(), nullptr);
  EXPECT_FALSE(h.notices().current());
}

TEST(HomeScreenTest, NewTreeOpensTheDashboardWithItsWayBack) {
  ShellHarness h;
  screen_test::click(h.home()->newCard());
  // No wait is needed: a new tree reads nothing, and the workspace is up when the click returns.
  ASSERT_NE(h.dashboard(), nullptr);
  EXPECT_EQ(h.dashboard()->titleText(), "New Family Tree");
  // The back arrow is there at once, before anything rebuilds the frame.
  auto* back = h.dashboard()->findChild<QToolButton*>(QStringLiteral("appBack"));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->isVisible());
  screen_test::click(back);
  EXPECT_EQ(h.navigator().depth(), 1);
  // The way back ends at the home page the shell started with, not at a new one.
  EXPECT_EQ(h.navigator().top(), &h.app->root());
}

TEST(HomeScreenTest, ACardClickRipplesByTheClockUnlessMotionIsReduced) {
  QDateTime clock(QDate(2024, 5, 1), QTime(12, 0));
  ShellHarness h;
  ShellSeams& seams = ShellSeams::current();
  seams.now = [&clock] { return clock; };
  struct Case {
    double scale;
    bool reduced;
    int halfway;  // ms to half the ripple; 0: no ripple at all
  };
  // The full ripple lasts 400 ms times the scale, so half of it is 200 ms at scale 1 and 400 ms at
  // scale 2. Reduced motion and a scale of 0 each give no ripple, even when the other setting
  // would allow one.
  for (const Case& c : {Case{1, false, 200}, Case{2, false, 400}, Case{1, true, 0}, Case{0, false, 0}}) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << (c.reduced ? ", reduced motion" : ""));
    seams.animationScale = c.scale;
    seams.reducedMotion = [reduced = c.reduced] { return reduced; };
    // A card for each case, so no ripple is carried over. It lives on the stack as a child of the
    // window, and its destructor takes it out of the window before the harness goes.
    ActionCard card(QStringLiteral("folder-open"), QStringLiteral("Open"), QStringLiteral("A file"), 0xFF7A4F2D,
                    &h.window());
    card.setGeometry(0, 0, 400, 80);
    card.show();
    int runs = 0;
    QObject::connect(&card, &ActionCard::activated, [&runs] { ++runs; });
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(runs, 1) << "the action runs whatever the motion";
    if (c.halfway == 0) {
      EXPECT_FALSE(card.ripple());
      continue;
    }
    std::optional<shell_animation::Ripple> ripple = card.ripple();
    ASSERT_TRUE(ripple);
    EXPECT_EQ(ripple->centre, QPointF(40, 30));
    // The clock has not moved since the click, so the ripple is there at progress 0, centred on
    // the point that was pressed.
    EXPECT_EQ(ripple->radius, 0);
    clock = clock.addMSecs(c.halfway);
    ripple = card.ripple();
    ASSERT_TRUE(ripple);
    EXPECT_EQ(*ripple, shell_animation::rippleAt(0.5, QPointF(40, 30), card.box()));
    EXPECT_GT(ripple->radius, 0);
    // The second half brings the clock exactly to the end, and the ripple is already gone at that
    // moment, not one step later.
    clock = clock.addMSecs(c.halfway);
    EXPECT_FALSE(card.ripple()) << "over";
  }
}

TEST(HomeScreenTest, TheRippleReachesTheFarthestCornerThenFades) {
  const QRectF box(0, 0, 300, 400);
  const QPointF corner(0, 0);
  EXPECT_DOUBLE_EQ(shell_animation::rippleAt(0, corner, box).radius, 0);
  // From one corner of a 300 by 400 box to the opposite one is 500. The radius is there at 0.75
  // and the same at 1, so the growth is over while the fade still runs.
  EXPECT_DOUBLE_EQ(shell_animation::rippleAt(0.75, corner, box).radius, 500) << "300-400-500";
  EXPECT_DOUBLE_EQ(shell_animation::rippleAt(1, corner, box).radius, 500);
  EXPECT_DOUBLE_EQ(shell_animation::rippleAt(0.5, corner, box).opacity, 1);
  // The opacity is still 1 at 0.5 and reaches 0 at 1, so 0.75 is halfway through the fade.
  EXPECT_DOUBLE_EQ(shell_animation::rippleAt(0.75, corner, box).opacity, 0.5);
  EXPECT_DOUBLE_EQ(shell_animation::rippleAt(1, corner, box).opacity, 0);
  // From the middle each corner is 150 across and 200 down or up, which makes 250: the radius
  // follows the farthest corner from the press, not the size of the box.
  EXPECT_DOUBLE_EQ(shell_animation::rippleAt(0.75, QPointF(150, 200), box).radius, 250) << "from the middle";
}

}  // namespace
