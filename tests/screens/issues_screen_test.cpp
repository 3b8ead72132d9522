// The issues page: its panels, which one starts open and their counts; the
// date rows and their fixes (places kept, one rebuild for "Fix all", posted so
// that no button is deleted inside its own slot); removing an empty union
// through its question; person taps; and the page with nothing to show.
#include <QPushButton>
#include <gtest/gtest.h>

#include "screens/issues_screen.h"
#include "screens/screen_harness.h"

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

// Goes through the dashboard's own button, so the page is opened in the pane as a user would open
// it. The result is null if another kind of page is on top.
IssuesScreen* openIssues(ShellHarness&, DashboardScreen* dashboard) {
  dashboard->actionButton(dashboard_screen::Action::issues)->click();
  settle();
  return qobject_cast<IssuesScreen*>(dashboard->pane()->top());
}

// Panels are found by an object name ending in the number of their kind. Null means that the page
// built no such panel. After a rebuild the panel has to be looked up again.
IssuePanel* panel(IssuesScreen* screen, issues_screen::Panel kind) {
  return screen->findChild<IssuePanel*>(QStringLiteral("panel-%1").arg(static_cast<int>(kind)));
}

std::vector<IssueRow*> rowsOf(QWidget* panel) {
  std::vector<IssueRow*> rows;
  for (IssueRow* row : panel->findChildren<IssueRow*>()) rows.push_back(row);
  return rows;
}

// Null when the row offers no such button, which is how the tests tell a date that cannot be
// fixed.
QPushButton* buttonOf(QWidget* row, const char* name) { return row->findChild<QPushButton*>(QLatin1String(name)); }

// The id must exist, as the result of find is dereferenced unchecked. Call it after an edit, not
// before, to read the current record.
const GedcomIndividual& person(ShellHarness& h, const std::string& id) {
  return *h.trees().document()->individuals().find(id);
}

// Finds the question among the window's overlay layers by the name of its content; null means that
// it is closed.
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
  // The tree has no media, and a panel without findings is left out, not shown empty.
  EXPECT_EQ(panel(screen, issues_screen::Panel::missingMedia), nullptr);
  IssuePanel* unions = panel(screen, issues_screen::Panel::emptyUnions);
  IssuePanel* dates = panel(screen, issues_screen::Panel::numericDates);
  ASSERT_TRUE(unions && dates);
  // Of the panels with findings, the first in the order pictures, unions, dates starts open. With
  // no pictures missing, that is the unions.
  EXPECT_TRUE(unions->expanded());
  EXPECT_FALSE(dates->expanded());
  // F1 and F2 count as empty, while F3 has a marriage. The five dates are John's two, Mary's,
  // Ann's and F3's.
  EXPECT_EQ(unions->badgeText(), "2");
  EXPECT_EQ(dates->badgeText(), "5");

  // The contradicting couple first, with the note on the partner's sex.
  const std::vector<IssueRow*> unionRows = rowsOf(unions);
  ASSERT_EQ(unionRows.size(), 2u);
  EXPECT_EQ(unionRows[0]->titleText(), "Bob Brown + Ann White");
  EXPECT_EQ(unionRows[0]->detailText(), "@F1@ \u00b7 a partner's recorded sex contradicts their slot");
  // John and Mary fit their slots, so this row gives the record id without a note.
  EXPECT_EQ(unionRows[1]->detailText(), "@F2@");
  EXPECT_FALSE(unionRows[0]->tappable());

  auto* fixAll = dates->findChild<QPushButton*>(QStringLiteral("fixAll"));
  ASSERT_NE(fixAll, nullptr);
  // The button counts fixable dates, not the badge's 5. In 13/6/1877 and 20/7/1930 the first
  // number is above 12 and can only be a day; 5/6, 1/2 and 2/3 can be read either way.
  EXPECT_EQ(fixAll->text(), "Fix all 2");
  const std::vector<IssueRow*> dateRows = rowsOf(dates);
  ASSERT_EQ(dateRows.size(), 5u);
  EXPECT_EQ(dateRows[0]->detailText(), "Birth: 13/6/1877 \u2192 13 JUN 1877");
  EXPECT_NE(buttonOf(dateRows[0], "fixDate"), nullptr);
  // The family without partners: an empty owner, no page to open.
  bool sawFamily = false;
  // The row is picked by its detail text. Without sawFamily the loop would pass even if no row
  // matched.
  for (IssueRow* row : dateRows) {
    if (!row->detailText().startsWith("Marriage")) continue;
    sawFamily = true;
    EXPECT_EQ(row->titleText(), "");
    EXPECT_FALSE(row->tappable());
    EXPECT_EQ(buttonOf(row, "fixDate"), nullptr);
    EXPECT_EQ(row->detailText(), "Marriage: 2/3/1850 \u00b7 the day and month could be either way round, or the day "
                                 "does not exist; correct it on their page");
  }
  EXPECT_TRUE(sawFamily);

  // A person's row opens the person page in the pane.
  dateRows[0]->setOnTap(nullptr);
  IssueRow* mary = nullptr;
  for (IssueRow* row : dateRows) {
    if (row->titleText() == "Mary Jones") mary = row;
  }
  ASSERT_NE(mary, nullptr);
  // The dates panel starts closed, and a real mouse click needs a row that is shown and laid out,
  // so it is opened and settled first.
  dates->setExpanded(true);
  settle();
  const int depth = dashboard->pane()->depth();
  QTest::mouseClick(mary, Qt::LeftButton, {}, QPoint(60, 10));
  settle();
  EXPECT_EQ(dashboard->pane()->depth(), depth + 1);
}

TEST(IssuesScreenTest, OnlyOneFixableDateShowsNoFixAll) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h,
                                        "0 HEAD\n0 @I1@ INDI\n1 NAME A /B/\n1 BIRT\n2 DATE 13/6/1877\n"
                                        "0 @I2@ INDI\n1 NAME C /D/\n1 BIRT\n2 DATE 5/6/1877\n0 TRLR\n");
  IssuesScreen* screen = openIssues(h, dashboard);
  IssuePanel* dates = panel(screen, issues_screen::Panel::numericDates);
  ASSERT_NE(dates, nullptr);
  // With no unions or pictures to list, the dates panel is the first with findings. Only 13/6 can
  // be fixed, and its row has a button of its own.
  EXPECT_TRUE(dates->expanded());
  EXPECT_EQ(dates->findChild<QPushButton*>(QStringLiteral("fixAll")), nullptr);
  EXPECT_EQ(rowsOf(dates).size(), 2u);
}

TEST(IssuesScreenTest, FixAndFixAllKeepPlacesAndRebuildOnceAfterTheSlot) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  IssuesScreen* screen = openIssues(h, dashboard);
  IssuePanel* dates = panel(screen, issues_screen::Panel::numericDates);
  // Opened by hand, since the unions panel is the one open by default. Only then does the check
  // after the rebuild show that the user's choice is kept.
  dates->setExpanded(true);
  const int before = screen->rebuilds();
  // The button is deleted by the rebuild; the rebuild runs after its slot.
  dates->findChild<QPushButton*>(QStringLiteral("fixAll"))->click();
  // Nothing has been rebuilt when click() returns, because the work is posted. settle() then lets
  // it run, and the two changed dates cost one rebuild, not two.
  EXPECT_EQ(screen->rebuilds(), before);
  settle();
  EXPECT_EQ(screen->rebuilds(), before + 1);
  const GedcomIndividual& john = person(h, "@I1@");
  EXPECT_EQ(john.birth()->date(), "13 JUN 1877");
  EXPECT_EQ(john.birth()->place(), "Leeds");
  EXPECT_EQ(john.death()->date(), "20 JUL 1930");
  EXPECT_EQ(john.death()->place(), "York");
  EXPECT_TRUE(h.trees().unsaved());
  // The rebuild replaced the panels, so the old pointer must not be used again.
  dates = panel(screen, issues_screen::Panel::numericDates);
  ASSERT_NE(dates, nullptr);
  // Five less the two fixed. The three left can be read either way, so "Fix all" goes as well.
  EXPECT_EQ(dates->badgeText(), "3");
  EXPECT_TRUE(dates->expanded()) << "the panel the user opened stays open";
  EXPECT_EQ(dates->findChild<QPushButton*>(QStringLiteral("fixAll")), nullptr);
}

TEST(IssuesScreenTest, FixOneDate) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  IssuesScreen* screen = openIssues(h, dashboard);
  IssuePanel* dates = panel(screen, issues_screen::Panel::numericDates);
  buttonOf(rowsOf(dates)[0], "fixDate")->click();
  settle();
  EXPECT_EQ(person(h, "@I1@").birth()->date(), "13 JUN 1877");
  EXPECT_EQ(person(h, "@I1@").birth()->place(), "Leeds");
  // John's other fixable date is left alone, so the badge falls only from 5 to 4.
  EXPECT_EQ(person(h, "@I1@").death()->date(), "20/7/1930");
  EXPECT_EQ(panel(screen, issues_screen::Panel::numericDates)->badgeText(), "4");
}

TEST(IssuesScreenTest, RemoveUnionAsksFirst) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  IssuesScreen* screen = openIssues(h, dashboard);
  // The row is looked up at each use because a rebuild replaces it. Index 1 is F2, the couple
  // listed after the contradicting one.
  const auto removeButton = [&] {
    return buttonOf(rowsOf(panel(screen, issues_screen::Panel::emptyUnions))[1], "removeUnion");
  };

  // Cancel, then a tap outside: the tree stays as it was.
  removeButton()->click();
  settle();
  OverlayLayer* layer = removeDialog(h);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->content()->findChild<QLabel*>(QStringLiteral("removeUnionText"))->text(),
            "John Smith + Mary Jones\n\nThe record @F2@ says they were partners and nothing else \u2014 no marriage, no "
            "children. Removing it leaves both people untouched.");
  layer->content()->findChild<QPushButton*>(QStringLiteral("removeUnionCancel"))->click();
  settle();
  EXPECT_EQ(removeDialog(h), nullptr);
  removeButton()->click();
  settle();
  removeDialog(h)->tapOutside();
  settle();
  // Neither way of declining may touch the tree, so the record is still there and nothing is
  // marked unsaved.
  EXPECT_NE(h.trees().document()->families().find("@F2@"), nullptr);
  EXPECT_FALSE(h.trees().unsaved());

  // A rebuild replaces the row while the question is open; Remove still removes.
  removeButton()->click();
  settle();
  const int rebuilds = screen->rebuilds();
  // Any edit would do here; it only has to rebuild the page beneath the open question.
  ASSERT_TRUE(h.trees().setEventDate(std::string("13 JUN 1877"), "birth", std::nullopt, std::string("@I1@")));
  settle();
  EXPECT_GT(screen->rebuilds(), rebuilds);
  // The row that asked is gone by now, so the dialog must carry what it needs to remove F2 by
  // itself.
  removeDialog(h)->content()->findChild<QPushButton*>(QStringLiteral("removeUnionConfirm"))->click();
  settle();
  EXPECT_EQ(h.trees().document()->families().find("@F2@"), nullptr);
  // Removing the family also takes its id out of both partners' records, while the people
  // themselves stay.
  EXPECT_TRUE(person(h, "@I1@").spouseFamilyIds().empty());
  EXPECT_TRUE(person(h, "@I2@").spouseFamilyIds().empty());
  EXPECT_EQ(panel(screen, issues_screen::Panel::emptyUnions)->badgeText(), "1");
}

TEST(IssuesScreenTest, MissingPicturesOpenFirstAndLocateGoesThroughTheEntry) {
  ShellHarness h;
  std::vector<std::string> asked;
  // Records which file was asked for and answers false, so the picture stays missing.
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
  // The couple of F1 is an empty union too, but missing pictures come first, so this panel starts
  // closed.
  EXPECT_FALSE(panel(screen, issues_screen::Panel::emptyUnions)->expanded());
  IssueRow* row = rowsOf(missing)[0];
  EXPECT_EQ(row->titleText(), "Ann Lee");
  EXPECT_EQ(row->detailText(), "gone/ann.jpg");
  buttonOf(row, "locate")->click();
  settle();
  EXPECT_EQ(asked, std::vector<std::string>{"gone/ann.jpg"});
  // The row is used again after settle(), which relies on a false answer not rebuilding the page.
  EXPECT_TRUE(row->tappable());
}

TEST(IssuesScreenTest, NothingToShow) {
  ShellHarness h;
  // Built directly, outside the pane and with no document loaded, so it has no back button, unlike
  // the page opened from the dashboard.
  IssuesScreen none(h.trees());
  EXPECT_NE(none.findChild<QWidget*>(QStringLiteral("noIssues")), nullptr);
  EXPECT_FALSE(none.backShown());
  // The month is written as a name, so this date is not a numeric one, and one person without a
  // family gives no union.
  DashboardScreen* dashboard = openTree(h, "0 HEAD\n0 @I1@ INDI\n1 NAME A /B/\n1 BIRT\n2 DATE 1 JAN 1900\n0 TRLR\n");
  IssuesScreen* screen = openIssues(h, dashboard);
  EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("noIssues")), nullptr);
  EXPECT_TRUE(screen->findings().empty());
}

}  // namespace
