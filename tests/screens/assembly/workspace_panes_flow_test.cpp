// The home pane and the lists as a user drives them in the application
// window: the mouse on the sidebar, rows, menus, cards and the back arrow,
// the keyboard in the search field and on the list.
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include "screens/workspace/all_families_view.h"
#include "screens/workspace/all_people_view.h"
#include "screens/workspace/dashboard_main.h"
#include "screens/person/person_detail_screen.h"
#include "screens/support/screen_harness.h"
#include "screens/workspace/sidebar_item.h"

namespace {

using screen_test::openTree;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

std::string tree() {
  std::string text = "0 HEAD\n1 CHAR UTF-8\n";
  const char* const names[] = {"John /Smith/", "Mary /Jones/", "Ann /Smith/", "Tom /Brown/", "Eve /Wood/",
                               "Sam /Cole/",   "Amy /Hart/",   "Ned /Ash/",   "Kit /Lane/"};
  int n = 0;
  for (const char* name : names) {
    ++n;
    text += "0 @I" + std::to_string(n) + "@ INDI\n1 NAME " + name + "\n1 BIRT\n2 DATE " + std::to_string(1900 - n) +
            "\n";
  }
  return text + "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n0 TRLR\n";
}

// The name of the person whose page is on top, else the page's title.
QString paneTitle(DashboardScreen* dashboard) {
  if (auto* person = qobject_cast<PersonDetailScreen*>(dashboard->pane()->top())) {
    GedcomProvider& trees = AppScope::of(person)->gedcomProvider();
    const GedcomIndividual* shown = trees.document()->individuals().find(person->personId());
    return shown ? QString::fromStdString(shown->fullName()) : QString();
  }
  auto* page = qobject_cast<PaneScaffold*>(dashboard->pane()->top());
  return page ? page->title()->fullText() : QString();
}

void clickSection(DashboardScreen* dashboard, NavItem item) {
  for (const auto& [section, entry] : dashboard->sectionItems()) {
    if (section == item) QTest::mouseClick(entry, Qt::LeftButton);
  }
  settle();
}

TEST(WorkspacePanesFlowTest, SearchSortOpenAPersonAndComeBack) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, tree());
  clickSection(dashboard, NavItem::allPeople);
  auto* people = qobject_cast<AllPeopleView*>(dashboard->pane()->top());
  ASSERT_NE(people, nullptr);

  // Type into the search field as a user does.
  QApplication::setActiveWindow(&h.window());
  QTest::mouseClick(people->searchField(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return people->searchField()->hasFocus(); }));
  QTest::keyClicks(people->searchField(), QStringLiteral("SMI"));
  EXPECT_EQ(people->countText(), "2 of 9");

  // Sort by birth year from the menu, chosen with the keyboard.
  QTest::mouseClick(people->sortButton(), Qt::LeftButton);
  QMenu* menu = people->sortMenu();
  ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return people->sort() == workspace_lists::PeopleSort::birth; }));
  EXPECT_EQ(people->sortButton()->text(), "Birth");
  EXPECT_EQ(people->list()->model()->index(0, 0).data().toString(), "Ann Smith") << "born 1897, before John (1899)";

  // Down to the second row and Enter opens John's page in the pane.
  people->list()->setFocus();
  QTest::keyClick(people->list(), Qt::Key_Down);
  QTest::keyClick(people->list(), Qt::Key_Down);
  QTest::keyClick(people->list(), Qt::Key_Return);
  ASSERT_EQ(dashboard->pane()->depth(), 2);
  EXPECT_EQ(paneTitle(dashboard), "John Smith");

  // The page's back arrow returns to the list as it was.
  auto* back = dashboard->pane()->top()->findChild<QToolButton*>(QStringLiteral("backButton"));
  ASSERT_NE(back, nullptr);
  QTest::mouseClick(back, Qt::LeftButton);
  settle();
  ASSERT_EQ(dashboard->pane()->top(), people);
  EXPECT_EQ(people->query(), "SMI");
  EXPECT_EQ(people->countText(), "2 of 9");
  EXPECT_EQ(people->sort(), workspace_lists::PeopleSort::birth);

  // A click on a row opens that person.
  const QRect first = people->list()->visualRect(people->list()->model()->index(0, 0));
  QTest::mouseClick(people->list()->viewport(), Qt::LeftButton, {}, first.center());
  EXPECT_EQ(paneTitle(dashboard), "Ann Smith");

  // The families section, then the people again: a fresh list.
  clickSection(dashboard, NavItem::allFamilies);
  ASSERT_NE(qobject_cast<AllFamiliesView*>(dashboard->pane()->top()), nullptr);
  clickSection(dashboard, NavItem::allPeople);
  auto* fresh = qobject_cast<AllPeopleView*>(dashboard->pane()->top());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->query(), "");
  EXPECT_EQ(fresh->countText(), "9 of 9");
}

TEST(WorkspacePanesFlowTest, DragTheCardsThenOpenOneAndRefreshThePicks) {
  ShellHarness h(700);
  DashboardScreen* dashboard = openTree(h, tree());
  auto* home = qobject_cast<DashboardMain*>(dashboard->pane()->top());
  ASSERT_NE(home, nullptr);
  std::vector<HomeCard*> cards = home->cardsOf(QStringLiteral("Random Individuals"));
  ASSERT_EQ(cards.size(), 8u);
  auto* scroll = home->findChild<CardScroll*>();
  ASSERT_NE(scroll, nullptr);

  // Drag the row leftwards with the mouse: it scrolls, and nothing opens.
  QWidget* viewport = scroll->viewport();
  const QPoint start(viewport->width() - 20, 60);
  QTest::mousePress(viewport, Qt::LeftButton, {}, start);
  for (int step = 1; step <= 10; ++step) QTest::mouseMove(viewport, start - QPoint(step * 100, 0));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, start - QPoint(1000, 0));
  EXPECT_GT(scroll->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(dashboard->pane()->depth(), 1);

  // The last card, now in view, opens on a click.
  HomeCard* last = cards.back();
  ASSERT_TRUE(last->visibleRegion().boundingRect().contains(QPoint(40, 40)));
  QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(40, 40));
  ASSERT_EQ(dashboard->pane()->depth(), 2);
  const GedcomIndividual* person = h.trees().document()->individuals().find(*last->opens());
  EXPECT_EQ(paneTitle(dashboard), QString::fromStdString(person->fullName()));

  // "Refresh random picks" replaces the person page with new picks.
  QTest::mouseClick(dashboard->actionButton(dashboard_screen::Action::refresh), Qt::LeftButton);
  settle();
  ASSERT_EQ(dashboard->pane()->depth(), 1);
  auto* again = qobject_cast<DashboardMain*>(dashboard->pane()->top());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->seed(), 1);
}

}  // namespace
