// The issues page: its panels, which one starts open and their counts; the
// date rows and their fixes (places kept, one rebuild for "Fix all", posted so
// that no list is deleted inside its own mouse or key handler); removing an
// empty union through its question; person taps; the keys of a list; and the
// page with nothing to show. Rows are clicked where they are painted.
#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

#include "screens/tree_tools/issues_screen.h"
#include "screens/support/screen_harness.h"

namespace {

using screen_test::openTree;
using screen_test::settle;
using screen_test::ShellHarness;

// Five numeric dates (two fixable, both John's), two empty unions (Bob is
// recorded female in a husband's slot), a marriage of a family without
// partners.
const char* const kTree =
    "0 HEAD\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n1 BIRT\n2 DATE 13/6/1877\n2 PLAC Leeds\n"
    "1 DEAT\n2 DATE 20/7/1930\n2 PLAC York\n"
    "0 @I2@ INDI\n1 NAME Mary /Jones/\n1 SEX F\n1 BIRT\n2 DATE 5/6/1877\n"
    "0 @I3@ INDI\n1 NAME Bob /Brown/\n1 SEX F\n"
    "0 @I4@ INDI\n1 NAME Ann /White/\n1 SEX F\n1 BIRT\n2 DATE 1/2/1900\n"
    "0 @F1@ FAM\n1 HUSB @I3@\n1 WIFE @I4@\n"
    "0 @F2@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n"
    "0 @F3@ FAM\n1 MARR\n2 DATE 2/3/1850\n0 TRLR\n";

// Opens the page through the dashboard's button and takes whatever lies on top of the pane; the
// cast gives null when that is some other page.
IssuesScreen* openIssues(ShellHarness&, DashboardScreen* dashboard) {
  dashboard->actionButton(dashboard_screen::Action::issues)->click();
  settle();
  return qobject_cast<IssuesScreen*>(dashboard->pane()->top());
}

// Finds a panel by its object name, which ends in the enum value's number. Null means the page has
// no such panel. Tests look it up again after a rebuild.
IssuePanel* panel(IssuesScreen* screen, issues_screen::Panel kind) {
  return screen->findChild<IssuePanel*>(QStringLiteral("panel-%1").arg(static_cast<int>(kind)));
}

IssueList* listOf(QWidget* panel) { return panel->findChild<IssueList*>(); }

// The panel opened and laid out, so that its rows have their places.
IssueList* openList(IssuesScreen* screen, issues_screen::Panel kind) {
  IssuePanel* shown = panel(screen, kind);
  shown->setExpanded(true);
  settle();
  return listOf(shown);
}

// Gives the first row with exactly this title, or -1. John has two rows in kTree, so his name
// would reach only the first; the empty title finds the partnerless family.
int rowTitled(IssueList* list, const QString& title) {
  for (int i = 0; i < list->rowCount(); ++i) {
    if (list->row(i).title == title) return i;
  }
  return -1;
}

// The rectangles are in the viewport's coordinates, so the click goes there. A failed assertion
// leaves only this helper; the calling test carries on.
void clickButton(IssueList* list, int row) {
  ASSERT_FALSE(list->buttonRect(row).isEmpty());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->buttonRect(row).center());
}

void tapRow(IssueList* list, int row) {
  // This point is left of the button, which the painting test holds to more than 60 pixels from
  // the row's left edge.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).topLeft() + QPoint(60, 10));
}

const GedcomIndividual& person(ShellHarness& h, const std::string& id) {
  // The lookup is dereferenced unchecked, so the id must be in the open tree.
  return *h.trees().document()->individuals().find(id);
}

// Null means the question is not open, which is how the tests see it closed.
OverlayLayer* removeDialog(ShellHarness& h) {
  for (OverlayLayer* layer : OverlayLayer::layersOf(&h.window())) {
    if (layer->content()->objectName() == "removeUnionDialog") return layer;
  }
  return nullptr;
}

TEST(IssuesScreenTest, PanelsCountsAndRowTexts) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  IssuesScreen* screen = openIssues(h, dashboard);
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->backShown());
  // kTree has no OBJE, so this panel is not built and the unions start open.
  EXPECT_EQ(panel(screen, issues_screen::Panel::missingMedia), nullptr);
  IssuePanel* unions = panel(screen, issues_screen::Panel::emptyUnions);
  IssuePanel* dates = panel(screen, issues_screen::Panel::numericDates);
  ASSERT_TRUE(unions && dates);
  EXPECT_TRUE(unions->expanded());
  EXPECT_FALSE(dates->expanded());
  // F1 and F2 hold two partners and nothing else; F3 has no partners, so it shows only through its
  // marriage date. The five dates are John's birth and death, the births of Mary and Ann, and that
  // marriage.
  EXPECT_EQ(unions->badgeText(), "2");
  EXPECT_EQ(dates->badgeText(), "5");

  // The contradicting couple first, with the note on the partner's sex.
  IssueList* unionRows = listOf(unions);
  ASSERT_EQ(unionRows->rowCount(), 2);
  EXPECT_EQ(unionRows->row(0).title, "Bob Brown + Ann White");
  EXPECT_EQ(unionRows->row(0).detail, "@F1@ \u00b7 a partner's recorded sex contradicts their slot");
  EXPECT_EQ(unionRows->row(0).icon, "exclamation-mark");
  EXPECT_EQ(unionRows->row(1).detail, "@F2@");
  EXPECT_EQ(unionRows->row(1).icon, "unlink");
  EXPECT_EQ(unionRows->row(0).button, "Remove");
  EXPECT_FALSE(unionRows->row(0).onTap);

  auto* fixAll = dates->findChild<QPushButton*>(QStringLiteral("fixAll"));
  ASSERT_NE(fixAll, nullptr);
  // In 13/6/1877 and 20/7/1930 the first number is above 12, so it can only be a day. The other
  // three, such as 5/6/1877, read either way and get no fix.
  EXPECT_EQ(fixAll->text(), "Fix all 2");
  IssueList* dateRows = listOf(dates);
  ASSERT_EQ(dateRows->rowCount(), 5);
  EXPECT_EQ(dateRows->row(0).detail, "Birth: 13/6/1877 \u2192 13 JUN 1877");
  EXPECT_EQ(dateRows->row(0).button, "Fix");
  // The family without partners: an empty owner, no page to open.
  bool sawFamily = false;
  // The row is searched for by its text, not by position; sawFamily fails the test if no row
  // matches and the checks inside never run.
  for (int i = 0; i < dateRows->rowCount(); ++i) {
    const issues_screen::Row& row = dateRows->row(i);
    if (!row.detail.startsWith("Marriage")) continue;
    sawFamily = true;
    EXPECT_EQ(row.title, "");
    EXPECT_FALSE(row.onTap);
    EXPECT_EQ(row.button, "");
    EXPECT_EQ(row.detail, "Marriage: 2/3/1850 \u00b7 the day and month could be either way round, or the day "
                          "does not exist; correct it on their page");
  }
  EXPECT_TRUE(sawFamily);

  // A person's row opens the person page in the pane; the partnerless
  // family's row opens nothing.
  dateRows = openList(screen, issues_screen::Panel::numericDates);
  // The pane's depth tells whether a tap opened a page.
  const int depth = dashboard->pane()->depth();
  tapRow(dateRows, rowTitled(dateRows, ""));
  settle();
  EXPECT_EQ(dashboard->pane()->depth(), depth);
  const int mary = rowTitled(dateRows, "Mary Jones");
  ASSERT_GE(mary, 0);
  tapRow(dateRows, mary);
  settle();
  EXPECT_EQ(dashboard->pane()->depth(), depth + 1);
}

TEST(IssuesScreenTest, RowsArePaintedInsideTheListAsTallAsItsRows) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  IssuesScreen* screen = openIssues(h, dashboard);
  IssueList* dates = openList(screen, issues_screen::Panel::numericDates);
  EXPECT_EQ(dates->height(), 5 * dates->rowHeight());
  for (int i = 0; i < dates->rowCount(); ++i) {
    const QRect row = dates->rowRect(i);
    EXPECT_EQ(row.height(), dates->rowHeight());
    EXPECT_TRUE(dates->viewport()->rect().contains(row)) << i;
    // A button lies inside its row, clear of the badge.
    const QRect button = dates->buttonRect(i);
    // Only John's two rows have a button; the other three rectangles must be empty. The 60 pixels
    // are what tapRow counts on to miss the button.
    EXPECT_EQ(button.isEmpty(), dates->row(i).button.isEmpty()) << i;
    if (!button.isEmpty()) {
      EXPECT_TRUE(row.contains(button)) << i;
      EXPECT_GT(button.left(), row.left() + 60) << i;
    }
  }
}

// A panel's head opens and closes it by a click, and by Enter, Return or
// Space once it has the focus.
TEST(IssuesScreenTest, APanelHeadOpensByClickAndKeys) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  IssuesScreen* screen = openIssues(h, dashboard);
  IssuePanel* dates = panel(screen, issues_screen::Panel::numericDates);
  ASSERT_NE(dates, nullptr);
  QWidget* head = dates->findChild<QWidget*>(QStringLiteral("panelHead"));
  ASSERT_NE(head, nullptr);
  EXPECT_FALSE(dates->expanded());
  screen_test::click(head);
  EXPECT_TRUE(dates->expanded());
  screen_test::click(head);
  EXPECT_FALSE(dates->expanded());
  head->setFocus();
  ASSERT_TRUE(head->hasFocus()) << "the head takes the focus";
  bool open = false;
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(head, key);
    // Each key flips the panel: Space opens it, Return closes it, Enter opens it again, so a key
    // that did nothing fails at its own step.
    open = !open;
    EXPECT_EQ(dates->expanded(), open) << key;
  }
}

// Two numeric dates but one fix: 13 can only be a day, while 5/6 reads either way. With no
// families or pictures, the dates panel is the only one and starts open.
TEST(IssuesScreenTest, OnlyOneFixableDateShowsNoFixAll) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h,
                                        "0 HEAD\n0 @I1@ INDI\n1 NAME A /B/\n1 BIRT\n2 DATE 13/6/1877\n"
                                        "0 @I2@ INDI\n1 NAME C /D/\n1 BIRT\n2 DATE 5/6/1877\n0 TRLR\n");
  IssuesScreen* screen = openIssues(h, dashboard);
  IssuePanel* dates = panel(screen, issues_screen::Panel::numericDates);
  ASSERT_NE(dates, nullptr);
  EXPECT_TRUE(dates->expanded());
  EXPECT_EQ(dates->findChild<QPushButton*>(QStringLiteral("fixAll")), nullptr);
  EXPECT_EQ(listOf(dates)->rowCount(), 2);
}

TEST(IssuesScreenTest, FixAndFixAllKeepPlacesAndRebuildOnceAfterTheSlot) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  IssuesScreen* screen = openIssues(h, dashboard);
  IssuePanel* dates = panel(screen, issues_screen::Panel::numericDates);
  dates->setExpanded(true);
  const int before = screen->rebuilds();
  // The button is deleted by the rebuild; the rebuild runs after its slot.
  dates->findChild<QPushButton*>(QStringLiteral("fixAll"))->click();
  // click() runs the slot before it returns, so an unchanged count proves that the rebuild was
  // posted. settle() lets it run, and two fixed dates add only one rebuild.
  EXPECT_EQ(screen->rebuilds(), before);
  settle();
  EXPECT_EQ(screen->rebuilds(), before + 1);
  const GedcomIndividual& john = person(h, "@I1@");
  EXPECT_EQ(john.birth()->date(), "13 JUN 1877");
  EXPECT_EQ(john.birth()->place(), "Leeds");
  EXPECT_EQ(john.death()->date(), "20 JUL 1930");
  EXPECT_EQ(john.death()->place(), "York");
  EXPECT_TRUE(h.trees().unsaved());
  // The old pointer belongs to the page before the rebuild. Five dates less John's two leaves 3,
  // none of them fixable, so the button is gone.
  dates = panel(screen, issues_screen::Panel::numericDates);
  ASSERT_NE(dates, nullptr);
  EXPECT_EQ(dates->badgeText(), "3");
  EXPECT_TRUE(dates->expanded()) << "the panel the user opened stays open";
  EXPECT_EQ(dates->findChild<QPushButton*>(QStringLiteral("fixAll")), nullptr);
}

TEST(IssuesScreenTest, FixOneDate) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  IssuesScreen* screen = openIssues(h, dashboard);
  IssueList* dates = openList(screen, issues_screen::Panel::numericDates);
  const int depth = dashboard->pane()->depth();
  // Row 0 is John's birth. His death is just as fixable but must keep its text, so the badge falls
  // only from 5 to 4.
  clickButton(dates, 0);
  settle();
  EXPECT_EQ(dashboard->pane()->depth(), depth) << "the button is not a tap on the row";
  EXPECT_EQ(person(h, "@I1@").birth()->date(), "13 JUN 1877");
  EXPECT_EQ(person(h, "@I1@").birth()->place(), "Leeds");
  EXPECT_EQ(person(h, "@I1@").death()->date(), "20/7/1930");
  EXPECT_EQ(panel(screen, issues_screen::Panel::numericDates)->badgeText(), "4");
}

TEST(IssuesScreenTest, RemoveUnionAsksFirst) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  IssuesScreen* screen = openIssues(h, dashboard);
  // Row 1 is F2, because the contradicting couple comes first. The list is looked up at each call,
  // since a rebuild may have replaced it; its panel is open from the start.
  const auto removeButton = [&] {
    clickButton(listOf(panel(screen, issues_screen::Panel::emptyUnions)), 1);
  };

  // Cancel, then a tap outside: the tree stays as it was.
  removeButton();
  settle();
  OverlayLayer* layer = removeDialog(h);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->content()->findChild<QLabel*>(QStringLiteral("removeUnionText"))->text(),
            "John Smith + Mary Jones\n\nThe record @F2@ says they were partners and nothing else \u2014 no marriage, no "
            "children. Removing it leaves both people untouched.");
  layer->content()->findChild<QPushButton*>(QStringLiteral("removeUnionCancel"))->click();
  settle();
  EXPECT_EQ(removeDialog(h), nullptr);
  removeButton();
  settle();
  removeDialog(h)->tapOutside();
  settle();
  EXPECT_NE(h.trees().document()->families().find("@F2@"), nullptr);
  EXPECT_FALSE(h.trees().unsaved());

  // A rebuild replaces the row while the question is open; Remove still removes.
  removeButton();
  settle();
  const int rebuilds = screen->rebuilds();
  // Editing John's birth behind the open question makes the page rebuild. The dialog must still
  // act on the family it asked about, not on a row that has gone.
  ASSERT_TRUE(h.trees().setEventDate(std::string("13 JUN 1877"), "birth", std::nullopt, std::string("@I1@")));
  settle();
  EXPECT_GT(screen->rebuilds(), rebuilds);
  removeDialog(h)->content()->findChild<QPushButton*>(QStringLiteral("removeUnionConfirm"))->click();
  settle();
  EXPECT_EQ(h.trees().document()->families().find("@F2@"), nullptr);
  // Neither partner may keep the id of the removed family. F1 is still there, which gives the
  // badge of 1.
  EXPECT_TRUE(person(h, "@I1@").spouseFamilyIds().empty());
  EXPECT_TRUE(person(h, "@I2@").spouseFamilyIds().empty());
  EXPECT_EQ(panel(screen, issues_screen::Panel::emptyUnions)->badgeText(), "1");
}

TEST(IssuesScreenTest, MissingPicturesOpenFirstAndLocateGoesThroughTheEntry) {
  ShellHarness h;
  std::vector<std::string> asked;
  // Stands in for the real locate step: notes the path and answers false. asked is captured by
  // reference, so it must outlive every click that reaches this.
  h.screens().locateMissingMedia = [&asked](QWidget*, GedcomProvider&, const GedcomMedia& media) -> QCoro::Task<bool> {
    asked.push_back(media.file());
    co_return false;
  };
  DashboardScreen* dashboard = openTree(h,
                                        "0 HEAD\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 OBJE\n2 FILE gone/ann.jpg\n2 FORM jpg\n"
                                        "0 @I2@ INDI\n1 NAME Bob /Lee/\n0 @F1@ FAM\n1 HUSB @I2@\n1 WIFE @I1@\n0 TRLR\n");
  IssuesScreen* screen = openIssues(h, dashboard);
  IssuePanel* missing = panel(screen, issues_screen::Panel::missingMedia);
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(missing->expanded());
  // Bob and Ann's childless, unmarried family makes a unions panel too, but missing pictures come
  // before it.
  EXPECT_FALSE(panel(screen, issues_screen::Panel::emptyUnions)->expanded());
  IssueList* rows = listOf(missing);
  EXPECT_EQ(rows->detailLines(), 1);
  EXPECT_EQ(rows->row(0).title, "Ann Lee");
  EXPECT_EQ(rows->row(0).detail, "gone/ann.jpg");
  EXPECT_EQ(rows->row(0).button, "Locate");
  clickButton(rows, 0);
  settle();
  // One click must mean one call. The list pointer is used again below, which relies on the answer
  // false causing no rebuild.
  EXPECT_EQ(asked, std::vector<std::string>{"gone/ann.jpg"});
  EXPECT_TRUE(rows->row(0).onTap);
}

// Arrows move between rows, Space presses the current row's button (the
// rebuild it causes comes after the key's handler), Return opens the row.
TEST(IssuesScreenTest, KeysMoveBetweenRowsPressTheButtonAndOpenTheRow) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  IssuesScreen* screen = openIssues(h, dashboard);
  IssueList* dates = openList(screen, issues_screen::Panel::numericDates);
  dates->setFocus();
  // Keys act on the current row, so it is set by hand; the assertion after Down and Up makes sure
  // Space presses row 0, John's birth.
  dates->setCurrentIndex(dates->model()->index(0, 0));
  QTest::keyClick(dates, Qt::Key_Down);
  EXPECT_EQ(dates->currentIndex().row(), 1);
  QTest::keyClick(dates, Qt::Key_Up);
  ASSERT_EQ(dates->currentIndex().row(), 0);
  const int rebuilds = screen->rebuilds();
  QTest::keyClick(dates, Qt::Key_Space);
  EXPECT_EQ(screen->rebuilds(), rebuilds);
  settle();
  EXPECT_EQ(screen->rebuilds(), rebuilds + 1);
  EXPECT_EQ(person(h, "@I1@").birth()->date(), "13 JUN 1877");

  dates = openList(screen, issues_screen::Panel::numericDates);
  // The fix left four rows, so Mary is found by title in the new list.
  const int mary = rowTitled(dates, "Mary Jones");
  ASSERT_GE(mary, 0);
  dates->setFocus();
  dates->setCurrentIndex(dates->model()->index(mary, 0));
  const int depth = dashboard->pane()->depth();
  QTest::keyClick(dates, Qt::Key_Space);
  settle();
  EXPECT_EQ(dashboard->pane()->depth(), depth) << "Mary's row has no button";
  QTest::keyClick(dates, Qt::Key_Return);
  settle();
  EXPECT_EQ(dashboard->pane()->depth(), depth + 1);
}

TEST(IssuesScreenTest, NothingToShow) {
  ShellHarness h;
  // Built with no tree open and outside any pane. Declared after the harness, it is destroyed
  // before the provider it was given.
  IssuesScreen none(h.trees());
  EXPECT_NE(none.findChild<QWidget*>(QStringLiteral("noIssues")), nullptr);
  EXPECT_FALSE(none.backShown());
  // 1 JAN 1900 names its month, so it is not numeric, and a lone person without pictures gives no
  // other finding.
  DashboardScreen* dashboard = openTree(h, "0 HEAD\n0 @I1@ INDI\n1 NAME A /B/\n1 BIRT\n2 DATE 1 JAN 1900\n0 TRLR\n");
  IssuesScreen* screen = openIssues(h, dashboard);
  EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("noIssues")), nullptr);
  EXPECT_TRUE(screen->findings().empty());
}

}  // namespace
