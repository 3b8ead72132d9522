// The events calendar in the workspace: its tabs and lists by the local date,
// the calendar-day stepping across a short day, the rows' relationship
// texts, and a user's way through it with the mouse and keys.
#include <QTabBar>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "screens/workspace/events_view.h"
#include "screens/person/person_detail_screen.h"
#include "screens/support/screen_harness.h"
#include "screens/workspace/sidebar_item.h"

namespace {

using screen_test::openTree;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

// A father, his son (marked "me" where a test wants it) and others, with
// births and deaths around the turn of the year.
const char* const kCalendarTree =
    "0 HEAD\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n1 BIRT\n2 DATE 5 JAN 1900\n1 DEAT\n2 DATE 20 DEC 1970\n1 FAMS @F1@\n"
    "0 @I2@ INDI\n1 NAME Tom /Smith/\n1 SEX M\n1 BIRT\n2 DATE 31 DEC 1930\n1 FAMC @F1@\n"
    "0 @I3@ INDI\n1 NAME Ann /Wood/\n1 SEX F\n1 BIRT\n2 DATE DEC 1910\n"
    "0 @I4@ INDI\n1 NAME Sue /Wood/\n1 SEX F\n1 BIRT\n2 DATE 14 MAR\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 CHIL @I2@\n0 TRLR\n";

void setNow(const QDateTime& now) {
  ShellSeams::current().now = [now] { return now; };
}

EventsView* openEvents(ShellHarness&, DashboardScreen* dashboard) {
  dashboard->onNavSelect(NavItem::events);
  settle();
  return qobject_cast<EventsView*>(dashboard->pane()->top());
}

QStringList rowsOf(EventList* list) {
  QStringList rows;
  EventListModel* model = list->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row);
    if (index.data(EventListModel::headerRole).toBool()) {
      rows << QStringLiteral("# ") + index.data(EventListModel::titleRole).toString();
    } else {
      const QString sub = index.data(EventListModel::subtitleRole).toString();
      rows << index.data(EventListModel::titleRole).toString() + (sub.isEmpty() ? QString() : " | " + sub);
    }
  }
  return rows;
}

TEST(EventsViewTest, TabsListsAndRelationshipTexts) {
  ShellHarness h;
  setNow(QDateTime(QDate(2024, 12, 20), QTime(9, 0)));
  DashboardScreen* dashboard = openTree(h, kCalendarTree);
  EventsView* events = openEvents(h, dashboard);
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events->tabs()->tabText(0), "Today (1)");
  EXPECT_EQ(events->tabs()->tabText(1), "Next 30 Days (2)");
  EXPECT_EQ(events->tabs()->tabText(2), "December");
  EXPECT_EQ(events->tabs()->currentIndex(), 0);
  // No "me": no relationship anywhere.
  EXPECT_EQ(rowsOf(events->list(0)), QStringList{"John Smith \u2014 died | Died 1970"});
  EXPECT_EQ(rowsOf(events->list(1)), (QStringList{"# Dec 31", "Tom Smith \u2014 born | Born 1930", "# Jan 5",
                                                  "John Smith \u2014 born | Born 1900"}));
  EXPECT_EQ(rowsOf(events->list(2)), (QStringList{"# Dec 1", "Ann Wood \u2014 born | Born 1910", "# Dec 20",
                                                  "John Smith \u2014 died | Died 1970", "# Dec 31",
                                                  "Tom Smith \u2014 born | Born 1930"}));

  // Tom is "me": his father's rows say so, his own row does not.
  QCoro::waitFor(h.trees().setMeId(std::string("@I2@")));
  settle();
  EXPECT_EQ(dashboard->pane()->top(), events) << "refreshed in place";
  EXPECT_EQ(rowsOf(events->list(1)), (QStringList{"# Dec 31", "Tom Smith \u2014 born | Born 1930", "# Jan 5",
                                                  "John Smith \u2014 born | Born 1900 \u00b7 your father"}));

  // A date without a year: only the term; in March, Sue's day.
  setNow(QDateTime(QDate(2025, 3, 1), QTime(9, 0)));
  QCoro::waitFor(h.trees().setMeId(std::string("@I4@")));
  settle();
  EXPECT_EQ(rowsOf(events->list(2)), (QStringList{"# Mar 14", "Sue Wood \u2014 born"}));
  QCoro::waitFor(h.trees().setMeId(std::string("@I1@")));
  settle();
  EXPECT_EQ(rowsOf(events->list(1)), (QStringList{"# Mar 14", "Sue Wood \u2014 born"})) << "no path, no term";
  EXPECT_TRUE(events->list(0)->showsEmpty());
  EXPECT_EQ(events->list(0)->emptyText(), "No births or deaths recorded on Mar 1");
  EXPECT_EQ(events->tabs()->tabText(2), "March");
}

TEST(EventsViewTest, EmptyTexts) {
  ShellHarness h;
  setNow(QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
  DashboardScreen* dashboard = openTree(h);
  EventsView* events = openEvents(h, dashboard);
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events->tabs()->tabText(0), "Today (0)");
  EXPECT_EQ(events->tabs()->tabText(1), "Next 30 Days (0)");
  const QString texts[] = {"No births or deaths recorded on May 1", "No events in the next 30 days", "No events in May"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(events->list(i)->showsEmpty());
    EXPECT_EQ(events->list(i)->emptyText(), texts[i]);
  }
}

// The day before clocks go forward has 23:30 as its late evening; 24 hours
// on is already the day after tomorrow. Tomorrow's anniversaries stay.
TEST(EventsViewTest, NextThirtyDaysStepsCalendarDaysAcrossAShortDay) {
  const QTimeZone london("Europe/London");
  if (!london.isValid()) GTEST_SKIP() << "no time zone data";
  ShellHarness h;
  const QDateTime lateEvening(QDate(2024, 3, 30), QTime(23, 30), london);
  ASSERT_EQ(lateEvening.addSecs(24 * 3600).date(), QDate(2024, 4, 1)) << "31 March 2024 is a 23-hour day there";
  setNow(lateEvening);
  DashboardScreen* dashboard = openTree(
      h, "0 HEAD\n0 @I1@ INDI\n1 NAME Ann /Wood/\n1 BIRT\n2 DATE 31 MAR 1900\n"
         "0 @I2@ INDI\n1 NAME Bob /Wood/\n1 BIRT\n2 DATE 29 APR 1900\n0 TRLR\n");
  EventsView* events = openEvents(h, dashboard);
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(rowsOf(events->list(1)), (QStringList{"# Mar 31", "Ann Wood \u2014 born | Born 1900", "# Apr 29",
                                                  "Bob Wood \u2014 born | Born 1900"}));
  EXPECT_EQ(events->tabs()->tabText(1), "Next 30 Days (2)");
}

// The way a user goes: "Events" in the sidebar, the second tab, a row with the
// mouse; back; a row by the keyboard; the tab survives a change of the tree;
// another section and back starts on Today again.
TEST(EventsViewTest, ThroughTheMouseAndKeys) {
  ShellHarness h;
  setNow(QDateTime(QDate(2024, 12, 20), QTime(9, 0)));
  DashboardScreen* dashboard = openTree(h, kCalendarTree);
  SidebarItem* eventsItem = nullptr;
  for (const auto& [item, entry] : dashboard->sectionItems()) {
    if (item == NavItem::events) eventsItem = entry;
  }
  ASSERT_NE(eventsItem, nullptr);
  QTest::mouseClick(eventsItem, Qt::LeftButton);
  settle();
  auto* events = qobject_cast<EventsView*>(dashboard->pane()->top());
  ASSERT_NE(events, nullptr);
  QTabBar* tabs = events->tabs();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  settle();
  EXPECT_EQ(tabs->currentIndex(), 1);
  EventList* upcoming = events->list(1);
  ASSERT_TRUE(upcoming->view()->isVisible());
  const QModelIndex john = upcoming->indexOfEvent(1);
  ASSERT_EQ(john.data(EventListModel::personRole).toString(), "@I1@");
  QTest::mouseClick(upcoming->view()->viewport(), Qt::LeftButton, {}, upcoming->view()->visualRect(john).center());
  settle();
  ASSERT_EQ(dashboard->pane()->depth(), 2) << "the person opens in the pane";
  auto* person = qobject_cast<PersonDetailScreen*>(dashboard->pane()->top());
  ASSERT_NE(person, nullptr);
  EXPECT_EQ(person->personId(), "@I1@");
  dashboard->back();
  settle();
  ASSERT_EQ(dashboard->pane()->top(), events);
  EXPECT_EQ(tabs->currentIndex(), 1) << "back keeps the tab";

  upcoming->view()->setFocus();
  upcoming->view()->setCurrentIndex(upcoming->indexOfEvent(0));
  QTest::keyClick(upcoming->view(), Qt::Key_Return);
  settle();
  ASSERT_EQ(dashboard->pane()->depth(), 2);
  ASSERT_NE(qobject_cast<PersonDetailScreen*>(dashboard->pane()->top()), nullptr);
  EXPECT_EQ(h.trees().document()->individuals().find(qobject_cast<PersonDetailScreen*>(dashboard->pane()->top())->personId())->fullName(),
            "Tom Smith");
  dashboard->back();
  settle();

  h.trees().addIndividual(tree_edits::NewIndividual{.givenName = "New", .surname = "Person"});
  settle();
  EXPECT_EQ(dashboard->pane()->top(), events);
  EXPECT_EQ(tabs->currentIndex(), 1) << "a change of the tree keeps the tab";

  dashboard->onNavSelect(NavItem::allPeople);
  dashboard->onNavSelect(NavItem::events);
  settle();
  auto* again = qobject_cast<EventsView*>(dashboard->pane()->top());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->tabs()->currentIndex(), 0) << "coming back starts on Today";
}

}  // namespace
