// The dashboard frame: widths, the pane, sections, titles, view-only trees,
// the merge bar and the background-save notice.
#include <QToolButton>
#include <gtest/gtest.h>

#include "screens/support/screen_harness.h"
#include "screens/workspace/sidebar_item.h"
#include "theme/app_theme.h"

namespace {

using dashboard_screen::Action;
using dashboard_screen::Arrangement;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::openTree;
using screen_test::waitUntil;

// The screen is pushed by hand, since openTree() would bring a document along. With none loaded
// pane() is null, so back() has no pane pages to pop and must leave at once, which takes the
// navigator from depth 2 to 1.
TEST(DashboardScreenTest, NoDocumentLoaded) {
  ShellHarness h;
  auto* dashboard = new DashboardScreen(h.scope());
  h.navigator().pushPage(dashboard);
  EXPECT_TRUE(dashboard->showsNoDocument());
  EXPECT_EQ(dashboard->pane(), nullptr);
  dashboard->back();
  EXPECT_EQ(h.navigator().depth(), 1);
}

TEST(DashboardScreenTest, WidthsChooseTheNavigationAndThePaneSurvivesResizing) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h);
  // openPerson() is given a page that sits in the pane, so the new page lands on the pane's stack
  // and not on the navigator's.
  dashboard_screen::openPerson(dashboard->pane()->top(), "@I1@");
  ASSERT_EQ(dashboard->pane()->depth(), 2);
  QWidget* person = dashboard->pane()->top();
  struct Case {
    int width;
    Arrangement arrangement;
    bool feed;
  };
  // The widths stand on both sides of each boundary: 901 and up gives the full sidebar, 601 to 900
  // the icon sidebar, 600 and down the compact form. The last case jumps from compact straight
  // back to 1200, so the pane has to survive the return trip as well.
  for (const Case& c : {Case{902, Arrangement::sidebar, true}, Case{901, Arrangement::sidebar, true},
                        Case{900, Arrangement::iconSidebar, false}, Case{601, Arrangement::iconSidebar, false},
                        Case{600, Arrangement::compact, false}, Case{1200, Arrangement::sidebar, true}}) {
    // The body is the window's width.
    h.resize(c.width);
    EXPECT_EQ(dashboard->arrangement(), c.arrangement) << c.width;
    EXPECT_EQ(dashboard->feed()->isVisible(), c.feed) << c.width;
    // Compares pointers, because a rebuilt page could look the same and still have lost its state.
    EXPECT_EQ(dashboard->pane()->top(), person) << "the pane's pages survive at " << c.width;
    EXPECT_EQ(dashboard->pane()->depth(), 2);
  }
  // The same boundaries asked of the plain function, so that a failure tells a wrong threshold
  // from a window that did not follow it.
  EXPECT_EQ(dashboard_screen::arrangementFor(901), Arrangement::sidebar);
  EXPECT_EQ(dashboard_screen::arrangementFor(900), Arrangement::iconSidebar);
  EXPECT_EQ(dashboard_screen::arrangementFor(601), Arrangement::iconSidebar);
  EXPECT_EQ(dashboard_screen::arrangementFor(600), Arrangement::compact);
}

TEST(DashboardScreenTest, BackPopsThePaneThenLeaves) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h);
  dashboard->openInPane(new QLabel(QStringLiteral("one")));
  dashboard->openInPane(new QLabel(QStringLiteral("two")));
  // The pane holds three pages here, its root and the two labels. maybePop() answers false because
  // the navigator keeps its own page, yet the request is used up by the pane, which goes from 3 to
  // 2.
  EXPECT_FALSE(h.navigator().maybePop()) << "the dashboard stays; its pane goes back";
  EXPECT_EQ(dashboard->pane()->depth(), 2);
  dashboard->back();
  EXPECT_EQ(dashboard->pane()->depth(), 1);
  // The navigator still holds home and dashboard. Only with the pane down at its root does the
  // next back() reach the navigator.
  EXPECT_EQ(h.navigator().depth(), 2);
  dashboard->back();
  EXPECT_EQ(h.navigator().depth(), 1) << "the third back leaves the workspace";
}

TEST(DashboardScreenTest, ReselectingDropsPushedPagesAndRefreshWaitsForDashboard) {
  ShellHarness h;
  std::vector<std::pair<NavItem, int>> built;
  auto standIn = h.screens().section;
  // Wraps the harness's own builder: each call is recorded with its counter and then passed on, so
  // the pane still gets a real page. It has to be in place before openTree(), which builds the
  // root page.
  h.screens().section = [&](NavItem section, GedcomProvider& trees, int counter) {
    built.emplace_back(section, counter);
    return standIn(section, trees, counter);
  };
  DashboardScreen* dashboard = openTree(h);
  dashboard->onNavSelect(NavItem::events);
  dashboard->openInPane(new QLabel(QStringLiteral("pushed")));
  // Choosing the section that is already current still acts: the pushed label goes and the
  // section's root page is left alone in the pane.
  dashboard->onNavSelect(NavItem::events);
  EXPECT_EQ(dashboard->pane()->depth(), 1);
  QWidget* events = dashboard->pane()->top();
  // With Events showing, refresh() only raises the counter to 1. The number reaches a page when
  // the Dashboard section is next built, hence the recorded pair of dashboard and 1 below.
  dashboard->refresh();
  EXPECT_EQ(dashboard->refreshCounter(), 1);
  EXPECT_EQ(dashboard->pane()->top(), events) << "the events pane stays";
  dashboard->onNavSelect(NavItem::dashboard);
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(built.back(), std::make_pair(NavItem::dashboard, 1)) << "new picks when Dashboard is chosen";
  dashboard->openInPane(new QLabel(QStringLiteral("above the home pane")));
  // With Dashboard current, refresh() rebuilds at once: the page on top is dropped and the builder
  // is called with counter 2.
  dashboard->refresh();
  EXPECT_EQ(dashboard->pane()->depth(), 1);
  EXPECT_EQ(built.back(), std::make_pair(NavItem::dashboard, 2));
}

TEST(DashboardScreenTest, PanePagesRefreshInPlaceOnEveryChange) {
  ShellHarness h;
  h.screens().section = [](NavItem, GedcomProvider& trees, int) -> QWidget* {
    GedcomProvider* provider = &trees;
    // Runs again at every refresh, long after the builder has returned, so it holds the provider
    // and asks for document() anew each time. A document kept from the first call would go on
    // showing 2 people.
    return new StandInPage(QStringLiteral("Counts"), {}, [provider] {
      return dashboard_screen::subtitle(*provider->document(), false);
    });
  };
  DashboardScreen* dashboard = openTree(h);
  auto* root = dynamic_cast<StandInPage*>(dashboard->pane()->top());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(dashboard->subtitleText(), "2 people \u00b7 1 family");
  h.trees().addIndividual(tree_edits::NewIndividual{.givenName = "Ann", .surname = "Smith"});
  EXPECT_EQ(dashboard->pane()->top(), root) << "the same page, not a new one";
  // At least one refresh, not exactly one: a single edit may notify more than once, and the page
  // only has to end up with current text.
  EXPECT_GE(root->refreshes(), 1);
  EXPECT_TRUE(root->text().startsWith(QStringLiteral("3 people")));
  EXPECT_EQ(dashboard->subtitleText(), "3 people \u00b7 1 family \u00b7 unsaved");
}

// The label is in no pane, so openPerson() falls back on the navigator: root, label and person
// page make depth 3. No document is loaded, so the id matches nobody and the page is pushed all
// the same.
TEST(DashboardScreenTest, OpenPersonOutsideThePaneUsesTheNearestStack) {
  ShellHarness h;
  auto* page = new QLabel(QStringLiteral("outside"));
  h.navigator().pushPage(page);
  dashboard_screen::openPerson(page, "@I9@");
  EXPECT_EQ(h.navigator().depth(), 3);
}

TEST(DashboardScreenTest, ViewOnlyTreesHideWhatWouldChangeThem) {
  ShellHarness h;
  // Reports three conflicts whatever the provider holds, also after the switch to the shared tree
  // below. That makes the later check one of precedence: the view-only bar has to win over a merge
  // that is still reported.
  h.scope().screens().pendingMergeConflicts = [](GedcomProvider&) -> std::optional<int> { return 3; };
  DashboardScreen* dashboard = openTree(h);
  EXPECT_EQ(dashboard->bar(), dashboard_screen::Bar::pendingMerge);
  EXPECT_EQ(dashboard->barText(),
            "You and someone else changed the same 3 details. Your changes are not saved yet.");
  // isVisibleTo() asks whether the button would show if the dashboard did, so the answer depends
  // on the button's own hiding and not on the state of the window.
  for (Action a : dashboard_screen::actionsShown(false)) EXPECT_TRUE(dashboard->actionButton(a)->isVisibleTo(dashboard));
  EXPECT_NE(dashboard->navigation()->findChild<QPushButton*>(QStringLiteral("addPerson")), nullptr);

  // A copy, so that the document handed over is not the one inside the provider whose state the
  // call replaces.
  GedcomDocument tree = *h.trees().document();
  h.trees().showSharedView(tree, OpenedSharedTree{"Ann <Smith>"});
  settle();
  EXPECT_EQ(dashboard->bar(), dashboard_screen::Bar::viewOnly) << "only the view-only bar";
  // The angle brackets in the name must come through as typed, not be taken for markup.
  EXPECT_EQ(dashboard->barText(), "Shared with you by Ann <Smith> \u00b7 view only");
  for (Action a : {Action::refresh, Action::exportImage, Action::reports}) {
    EXPECT_TRUE(dashboard->actionButton(a)->isVisibleTo(dashboard));
  }
  for (Action a : {Action::issues, Action::clip, Action::merge, Action::save}) {
    EXPECT_FALSE(dashboard->actionButton(a)->isVisibleTo(dashboard)) << dashboard_screen::tooltip(a).toStdString();
  }
  // findChild() finds hidden children too, so null means the button was not built at all, which is
  // stricter than the visibility checks above.
  EXPECT_EQ(dashboard->navigation()->findChild<QPushButton*>(QStringLiteral("addPerson")), nullptr);
  // Without a name the "by" part goes as well, so no gap is left before the dot.
  EXPECT_EQ(dashboard_screen::viewOnlyText(""), "Shared with you \u00b7 view only");
}

TEST(DashboardScreenTest, TitlesAndTheMergeBarsWording) {
  // A single conflict is worded without a number, where three give "the same 3 details".
  EXPECT_EQ(dashboard_screen::pendingMergeText(1),
            "You and someone else changed the same detail. Your changes are not saved yet.");
  EXPECT_EQ(dashboard_screen::barFor(false, std::nullopt), dashboard_screen::Bar::none);
  ShellHarness h;
  h.trees().createNew();
  auto* dashboard = new DashboardScreen(h.scope());
  h.navigator().pushPage(dashboard);
  EXPECT_EQ(dashboard->titleText(), "New Family Tree");
  // Zero takes the plural in both counts, and a tree just created is not marked unsaved.
  EXPECT_EQ(dashboard->subtitleText(), "0 people \u00b7 0 families");
}

TEST(DashboardScreenTest, TheSyncNoticeIsShownOnceWithChooseWhileAMergeIsPending) {
  ShellHarness h;
  std::optional<std::string> pending = std::string("Someone else saved this tree.");
  int settles = 0;
  // Gives the same text at every call until clearSyncNotice resets it, so a frame that showed the
  // notice without clearing it would show it again at the next rebuild.
  h.screens().syncNotice = [&](GedcomProvider&) { return pending; };
  h.screens().clearSyncNotice = [&](GedcomProvider&) { pending.reset(); };
  h.screens().pendingMergeConflicts = [](GedcomProvider&) -> std::optional<int> { return 1; };
  h.screens().settlePendingMerge = [&](QWidget*) { ++settles; };
  DashboardScreen* dashboard = openTree(h);
  ASSERT_TRUE(waitUntil([&] { return h.notices().current().has_value(); }));
  EXPECT_EQ(h.noticeText(), "Someone else saved this tree.");
  EXPECT_EQ(h.notices().current()->durationMs, 8000);
  EXPECT_EQ(h.notices().current()->actionLabel, "Choose");
  // Each new person is a change that updates the frame. A repeated notice would queue up behind
  // the one on show, which is why waiting() is checked and not current().
  for (int i = 0; i < 3; ++i) h.trees().addIndividual(tree_edits::NewIndividual{.givenName = "X"});
  settle();
  EXPECT_EQ(h.notices().queue().waiting(), 0U) << "shown once";
  h.notices().triggerAction();
  EXPECT_EQ(settles, 1);
  (void)dashboard;
}

TEST(DashboardScreenTest, AServerConflictsNoticeIsShownOnceWithChoose) {
  using namespace std::chrono_literals;
  // Declared before the harness and so destroyed after it: the server is there for as long as the
  // shell may talk to it.
  screen_test::ServerTrees remote;
  const std::string mine = pvox_genealogy_fixtures::kSmithFamilyDocument;
  const std::string tree = remote.add("Smiths", mine);
  ShellHarness h;
  int settles = 0;
  // Only the settling is replaced. The notice and the conflict count come from the real provider,
  // unlike in the test above.
  h.screens().settlePendingMerge = [&](QWidget*) { ++settles; };
  remote.signIn(h);
  h.home()->openRecent(remote.recent(tree, "Smiths"));
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr; }));
  DashboardScreen* dashboard = h.dashboard();
  EXPECT_EQ(dashboard->bar(), dashboard_screen::Bar::none);

  // Someone else renames John on the server while he is renamed here too.
  std::string theirs = mine;
  // The 11 characters are the whole of part "John" with its quotes: 4 + 1 + 6. Only the first
  // match changes.
  theirs.replace(theirs.find("part \"John\""), 11, "part \"Johann\"");
  remote.server.setDocument(tree, theirs);
  // John is now Johann on the server and Jon here, one detail changed on both sides, which leads
  // to the singular wording below.
  h.trees().updateIndividual("@P1@", {.givenName = "Jon", .surname = "Smith"});
  h.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return h.notices().current().has_value(); }));
  EXPECT_EQ(h.noticeText(),
            "You and someone else changed the same detail of this tree. Your changes are still here, not yet saved "
            "\u2014 choose which version to keep.");
  EXPECT_EQ(h.notices().current()->durationMs, 8000);
  EXPECT_EQ(h.notices().current()->actionLabel, "Choose");
  // The notice is still on the screen while the provider no longer holds it, so later rebuilds
  // find nothing to show.
  EXPECT_FALSE(h.trees().syncNotice()) << "taken by the frame";
  EXPECT_EQ(dashboard->bar(), dashboard_screen::Bar::pendingMerge);
  EXPECT_EQ(dashboard->barText(), "You and someone else changed the same detail. Your changes are not saved yet.");

  // Later changes rebuild the frame without showing the notice again.
  h.trees().updateIndividual("@P1@", {.givenName = "Jonathan", .surname = "Smith"});
  settle();
  EXPECT_EQ(h.notices().queue().waiting(), 0U);
  h.notices().triggerAction();
  EXPECT_EQ(settles, 1);
  EXPECT_FALSE(h.notices().current());
}

TEST(DashboardScreenTest, SelectingASectionChangesTheSidebarOver150ms) {
  QDateTime clock(QDate(2024, 5, 1), QTime(12, 0));
  ShellHarness h;
  ShellSeams& seams = ShellSeams::current();
  // Progress is read from this clock, so it moves only where the test moves it. The clock is
  // declared before the harness because the seam keeps a reference to it.
  seams.now = [&clock] { return clock; };
  seams.animationScale = 1;
  DashboardScreen* dashboard = openTree(h);
  ASSERT_EQ(dashboard->sectionItems().size(), 4u);
  SidebarItem* home = dashboard->sectionItems()[0].second;
  SidebarItem* events = dashboard->sectionItems()[1].second;
  EXPECT_EQ(home->selectionShown(), 1);
  EXPECT_EQ(events->selectionShown(), 0);

  QTest::mouseClick(events, Qt::LeftButton);
  EXPECT_EQ(dashboard->section(), NavItem::events);
  // A sidebar rebuilt on the click would lose the running change, so the item must be the same
  // object.
  ASSERT_EQ(dashboard->sectionItems()[1].second, events) << "the sidebar stays while it changes";
  EXPECT_TRUE(events->isCurrent());
  EXPECT_EQ(events->selectionShown(), 0);
  // Half of 150 ms: one item has come up from 0 to 0.5 while the other has gone down from 1 to
  // 0.5.
  clock = clock.addMSecs(75);
  EXPECT_DOUBLE_EQ(events->selectionShown(), 0.5);
  EXPECT_DOUBLE_EQ(home->selectionShown(), 0.5);
  clock = clock.addMSecs(75);
  EXPECT_EQ(events->selectionShown(), 1);
  EXPECT_EQ(home->selectionShown(), 0);

  // A change during a change starts from what is shown.
  QTest::mouseClick(home, Qt::LeftButton);
  clock = clock.addMSecs(30);
  EXPECT_DOUBLE_EQ(home->selectionShown(), 0.2);
  QTest::mouseClick(events, Qt::LeftButton);
  // The click came with events at 0.8 and home at 0.2. A full 150 ms starts from there, so after
  // 75 ms half the remaining way is done: 0.8 + 0.2 / 2 = 0.9 and 0.2 - 0.2 / 2 = 0.1.
  clock = clock.addMSecs(75);
  EXPECT_DOUBLE_EQ(events->selectionShown(), 0.9);
  EXPECT_DOUBLE_EQ(home->selectionShown(), 0.1);

  // Reduced motion: the new look at once.
  seams.reducedMotion = [] { return true; };
  // Clicked in the middle of a change, with the clock standing still: both items must jump to
  // their end values.
  QTest::mouseClick(home, Qt::LeftButton);
  EXPECT_EQ(home->selectionShown(), 1);
  EXPECT_EQ(events->selectionShown(), 0);
}

TEST(DashboardScreenTest, TheSidebarLookBetweenOtherAndCurrent) {
  const ColourScheme& c = AppTheme::theme().colours;
  const sidebar_item::Look other = sidebar_item::lookAt(0);
  EXPECT_EQ(other.colour, c.onSurfaceVariant);
  // Only the alpha is compared, since the colour under a fully transparent fill cannot be seen.
  EXPECT_EQ(qAlpha(other.background), 0);
  EXPECT_EQ(qAlpha(other.bar), 0);
  EXPECT_EQ(other.weight, 500);
  const sidebar_item::Look current = sidebar_item::lookAt(1);
  EXPECT_EQ(current.colour, c.primary);
  EXPECT_EQ(current.background, app_theme::withOpacity(c.primary, 0.12));
  EXPECT_EQ(current.bar, c.primary);
  EXPECT_EQ(current.weight, 700);
}

}  // namespace
