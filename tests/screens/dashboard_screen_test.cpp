// The dashboard frame: widths, the pane, sections, titles, view-only trees,
// the merge bar and the background-save notice.
#include <QToolButton>
#include <gtest/gtest.h>

#include "screens/screen_harness.h"

namespace {

using dashboard_screen::Action;
using dashboard_screen::Arrangement;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

// Loads the fixture before building the page, so the dashboard starts with a document and a pane.
// It ends as the second page on the navigator, above the harness's own first page.
DashboardScreen* openTree(ShellHarness& h) {
  app_test::writeAll(h.dir / "family.ged", screen_test::kGedcom);
  EXPECT_TRUE(QCoro::waitFor(h.trees().loadFromPath(h.path("family.ged"))));
  auto* dashboard = new DashboardScreen(h.scope());
  h.navigator().pushPage(dashboard);
  settle();
  return dashboard;
}

// Without a document there is no pane to go back in, so the first back() leaves the page: depth 2
// falls to 1.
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
  // A second page in the pane gives the loop something to lose: a pane rebuilt on resizing would
  // change both the depth and this pointer.
  dashboard_screen::openPerson(dashboard->pane()->top(), "@I1@");
  ASSERT_EQ(dashboard->pane()->depth(), 2);
  QWidget* person = dashboard->pane()->top();
  struct Case {
    int width;
    Arrangement arrangement;
    bool feed;
  };
  // The widths sit on both sides of each boundary: 901 is still a full sidebar and 900 is not, 601
  // still has icons and 600 is compact. The last step, 600 to 1200, checks that the pane also
  // survives growing again.
  for (const Case& c : {Case{902, Arrangement::sidebar, true}, Case{901, Arrangement::sidebar, true},
                        Case{900, Arrangement::iconSidebar, false}, Case{601, Arrangement::iconSidebar, false},
                        Case{600, Arrangement::compact, false}, Case{1200, Arrangement::sidebar, true}}) {
    // The body is the window's width.
    h.resize(c.width);
    EXPECT_EQ(dashboard->arrangement(), c.arrangement) << c.width;
    EXPECT_EQ(dashboard->feed()->isVisible(), c.feed) << c.width;
    EXPECT_EQ(dashboard->pane()->top(), person) << "the pane's pages survive at " << c.width;
    EXPECT_EQ(dashboard->pane()->depth(), 2);
  }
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
  // The pane holds its root and two labels. The false result means only that the navigator kept
  // its page; the pane still went from 3 to 2.
  EXPECT_FALSE(h.navigator().maybePop()) << "the dashboard stays; its pane goes back";
  EXPECT_EQ(dashboard->pane()->depth(), 2);
  dashboard->back();
  EXPECT_EQ(dashboard->pane()->depth(), 1);
  EXPECT_EQ(h.navigator().depth(), 2);
  // The pane is down to its root, so this back() goes to the navigator instead.
  dashboard->back();
  EXPECT_EQ(h.navigator().depth(), 1) << "the third back leaves the workspace";
}

TEST(DashboardScreenTest, ReselectingDropsPushedPagesAndRefreshWaitsForDashboard) {
  ShellHarness h;
  std::vector<std::pair<NavItem, int>> built;
  // The harness's builder is copied before it is replaced, because the recorder still needs it to
  // make the page. Calling the member from inside the recorder would recurse.
  auto standIn = h.screens().section;
  h.screens().section = [&](NavItem section, GedcomProvider& trees, int counter) {
    built.emplace_back(section, counter);
    return standIn(section, trees, counter);
  };
  DashboardScreen* dashboard = openTree(h);
  dashboard->onNavSelect(NavItem::events);
  dashboard->openInPane(new QLabel(QStringLiteral("pushed")));
  // Selecting the section already shown drops the label pushed above it, taking the pane from 2 to
  // 1.
  dashboard->onNavSelect(NavItem::events);
  EXPECT_EQ(dashboard->pane()->depth(), 1);
  QWidget* events = dashboard->pane()->top();
  // On Events a refresh only raises the counter to 1. That number reaches the builder when
  // Dashboard is next selected, hence the pair (dashboard, 1) below.
  dashboard->refresh();
  EXPECT_EQ(dashboard->refreshCounter(), 1);
  EXPECT_EQ(dashboard->pane()->top(), events) << "the events pane stays";
  dashboard->onNavSelect(NavItem::dashboard);
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(built.back(), std::make_pair(NavItem::dashboard, 1)) << "new picks when Dashboard is chosen";
  dashboard->openInPane(new QLabel(QStringLiteral("above the home pane")));
  // With Dashboard selected the rebuild happens at once: the pushed label goes and the builder
  // gets counter 2.
  dashboard->refresh();
  EXPECT_EQ(dashboard->pane()->depth(), 1);
  EXPECT_EQ(built.back(), std::make_pair(NavItem::dashboard, 2));
}

TEST(DashboardScreenTest, PanePagesRefreshInPlaceOnEveryChange) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h);
  auto* root = dynamic_cast<StandInPage*>(dashboard->pane()->top());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(dashboard->subtitleText(), "2 people \u00b7 1 families");
  h.trees().addIndividual(tree_edits::NewIndividual{.givenName = "Ann", .surname = "Smith"});
  EXPECT_EQ(dashboard->pane()->top(), root) << "the same page, not a new one";
  // A lower bound, so one edit may refresh the page more than once.
  EXPECT_GE(root->refreshes(), 1);
  EXPECT_TRUE(root->text().startsWith(QStringLiteral("3 people")));
  EXPECT_EQ(dashboard->subtitleText(), "3 people \u00b7 1 families \u00b7 unsaved");
}

TEST(DashboardScreenTest, OpenPersonOutsideThePaneUsesTheNearestStack) {
  ShellHarness h;
  auto* page = new QLabel(QStringLiteral("outside"));
  h.navigator().pushPage(page);
  // The label sits straight on the navigator with no pane around it, so the person page lands
  // there: the first page, the label and the person make 3. No tree is loaded, so the id matches
  // nobody, and the page is pushed all the same.
  dashboard_screen::openPerson(page, "@I9@");
  EXPECT_EQ(h.navigator().depth(), 3);
}

TEST(DashboardScreenTest, ViewOnlyTreesHideWhatWouldChangeThem) {
  ShellHarness h;
  // This answer stays in force for the whole test, so the later view-only bar also shows that
  // view-only wins over a pending merge.
  h.scope().screens().pendingMergeConflicts = [](GedcomProvider&) -> std::optional<int> { return 3; };
  DashboardScreen* dashboard = openTree(h);
  EXPECT_EQ(dashboard->bar(), dashboard_screen::Bar::pendingMerge);
  EXPECT_EQ(dashboard->barText(),
            "You and someone else changed the same 3 details. Your changes are not saved yet.");
  // isVisibleTo asks whether the button would show if the dashboard did, so the check does not
  // depend on what hides the dashboard itself.
  for (Action a : dashboard_screen::actionsShown(false)) EXPECT_TRUE(dashboard->actionButton(a)->isVisibleTo(dashboard));
  EXPECT_NE(dashboard->navigation()->findChild<QPushButton*>(QStringLiteral("addPerson")), nullptr);

  // A copy, so that the argument does not refer into the provider that is about to switch to it.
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
  EXPECT_EQ(dashboard->navigation()->findChild<QPushButton*>(QStringLiteral("addPerson")), nullptr);
  EXPECT_EQ(dashboard_screen::viewOnlyText(""), "Shared with you \u00b7 view only");
}

TEST(DashboardScreenTest, TitlesAndTheMergeBarsWording) {
  // A single conflict leaves the number out, where three read "the same 3 details".
  EXPECT_EQ(dashboard_screen::pendingMergeText(1),
            "You and someone else changed the same detail. Your changes are not saved yet.");
  EXPECT_EQ(dashboard_screen::barFor(false, std::nullopt), dashboard_screen::Bar::none);
  ShellHarness h;
  h.trees().createNew();
  auto* dashboard = new DashboardScreen(h.scope());
  h.navigator().pushPage(dashboard);
  EXPECT_EQ(dashboard->titleText(), "New Family Tree");
  EXPECT_EQ(dashboard->subtitleText(), "0 people \u00b7 0 families");
}

TEST(DashboardScreenTest, TheSyncNoticeIsShownOnceWithChooseWhileAMergeIsPending) {
  ShellHarness h;
  std::optional<std::string> pending = std::string("Someone else saved this tree.");
  int settles = 0;
  // The notice is offered until clearSyncNotice empties it. A dashboard that showed it without
  // clearing it would find the same text again at the next change.
  h.screens().syncNotice = [&](GedcomProvider&) { return pending; };
  h.screens().clearSyncNotice = [&](GedcomProvider&) { pending.reset(); };
  h.screens().pendingMergeConflicts = [](GedcomProvider&) -> std::optional<int> { return 1; };
  h.screens().settlePendingMerge = [&](QWidget*) { ++settles; };
  DashboardScreen* dashboard = openTree(h);
  ASSERT_TRUE(waitUntil([&] { return h.notices().current().has_value(); }));
  EXPECT_EQ(h.noticeText(), "Someone else saved this tree.");
  EXPECT_EQ(h.notices().current()->durationMs, 8000);
  EXPECT_EQ(h.notices().current()->actionLabel, "Choose");
  // Each edit changes the tree and gives the dashboard another chance to queue the notice; an
  // empty queue shows that it did not.
  for (int i = 0; i < 3; ++i) h.trees().addIndividual(tree_edits::NewIndividual{.givenName = "X"});
  settle();
  EXPECT_EQ(h.notices().queue().waiting(), 0U) << "shown once";
  h.notices().triggerAction();
  EXPECT_EQ(settles, 1);
  (void)dashboard;
}

}  // namespace
