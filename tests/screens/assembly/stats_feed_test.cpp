// The statistics feed beside the pane: its panels over a tree, taps into the
// pane, and the On This Day sheet, whose rows open above the dashboard.
#include <QListView>
#include <gtest/gtest.h>

#include "screens/person/person_detail_screen.h"
#include "screens/support/screen_harness.h"
#include "screens/workspace/stats_feed.h"

namespace {

using screen_test::openTree;
using screen_test::settle;
using screen_test::ShellHarness;

// John was born and died on the same day of the year, which gives two events for 14 March. Mary's
// name contains markup to prove that it is displayed as text, and it has no surname between
// slashes.
const char* const kFeedTree =
    "0 HEAD\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n1 BIRT\n2 DATE 14 MAR 1850\n1 DEAT\n2 DATE 14 MAR 1920\n1 FAMS @F1@\n"
    "0 @I2@ INDI\n1 NAME Mary <b>Jones</b>\n1 SEX F\n1 BIRT\n2 DATE 1855\n1 FAMS @F1@\n"
    "0 @I3@ INDI\n1 NAME Tom /Smith/\n1 BIRT\n2 DATE 2 JAN 1880\n1 FAMC @F1@\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n0 TRLR\n";

// Gives null when the dashboard's feed is missing or of another type, so the tests check it before
// use.
StatsFeed* feedOf(DashboardScreen* dashboard) { return qobject_cast<StatsFeed*>(dashboard->feed()); }

TEST(StatsFeedTest, PanelsOverTheTree) {
  ShellHarness h;
  // The clock is fixed before the tree is opened, because the first panel is worked out from the
  // current date.
  ShellSeams::current().now = [] { return QDateTime(QDate(2024, 3, 14), QTime(9, 0)); };
  DashboardScreen* dashboard = openTree(h, kFeedTree);
  StatsFeed* feed = feedOf(dashboard);
  ASSERT_NE(feed, nullptr);
  ASSERT_TRUE(feed->isVisible()) << "the wide layout shows the feed";
  ASSERT_EQ(feed->cards().size(), 6u);
  // Both of John's events fall on this day, so one is named and "+1 more" stands for the other.
  // His 70 years are 1920 minus 1850. Smith counts John and Tom only, since Mary has no marked
  // surname.
  const std::vector<std::array<QString, 3>> expected = {
      {"ON THIS DAY \u00b7 MAR 14", "John Smith was born", "+1 more event \u2014 tap to see all"},
      {"NEWEST BORN", "Tom Smith", "Born 1880"},
      {"MOST CHILDREN", "Smith family", "1 child"},
      {"LONGEST LIVED", "John Smith", "Lived approximately 70 years (1850 \u2013 1920)"},
      {"EARLIEST ANCESTOR", "John Smith", "Born 1850"},
      {"MOST COMMON SURNAME", "Smith", "2 people"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(feed->cards()[i]->label(), expected[i][0]);
    EXPECT_EQ(feed->cards()[i]->value(), expected[i][1]);
    EXPECT_EQ(feed->cards()[i]->detail(), expected[i][2]);
  }
  EXPECT_FALSE(feed->cards()[5]->tappable());
  // A tappable panel tints under the pointer (at once with the tests' zero-length animations); an inert one does not.
  screen_test::hover(feed->cards()[1]);
  EXPECT_EQ(feed->cards()[1]->tint(), 1.0);
  screen_test::unhover(feed->cards()[1]);
  EXPECT_EQ(feed->cards()[1]->tint(), 0.0);
  screen_test::hover(feed->cards()[5]);
  EXPECT_EQ(feed->cards()[5]->tint(), 0.0);
  EXPECT_EQ(feed->statRows(), (std::vector<std::pair<QString, QString>>{{"Total individuals", "3"},
                                                                       {"Total families", "1"},
                                                                       {"With birth year", "3"},
                                                                       {"Deceased", "1"}}));
  // Tree texts are plain text.
  for (QLabel* label : feed->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
  }

  // A change of the tree refreshes the feed in place.
  h.trees().addIndividual(tree_edits::NewIndividual{.givenName = "Ann", .surname = "Smith"});
  settle();
  // The same object must still be in place: the panels are updated, not built again. With Ann
  // added, Smith goes from 2 to 3 and the individuals from 3 to 4.
  EXPECT_EQ(feedOf(dashboard), feed);
  EXPECT_EQ(feed->cards()[5]->value(), "Smith");
  EXPECT_EQ(feed->cards()[5]->detail(), "3 people");
  EXPECT_EQ(feed->statRows().front().second, "4");
}

TEST(StatsFeedTest, TapsOpenThePersonInThePaneAndTheSheetAboveTheDashboard) {
  ShellHarness h;
  // This date matches Tom's birth on 2 January 1880 and nothing else in the tree.
  ShellSeams::current().now = [] { return QDateTime(QDate(2024, 1, 2), QTime(9, 0)); };
  DashboardScreen* dashboard = openTree(h, kFeedTree);
  StatsFeed* feed = feedOf(dashboard);
  ASSERT_NE(feed, nullptr);
  // Newest born, by the mouse: the person's page in the pane.
  FeedCard* newest = feed->cards()[1];
  QTest::mouseClick(newest, Qt::LeftButton, {}, QPoint(20, 20));
  settle();
  // The pane starts with one page, so a depth of 2 means that exactly the person's page was added.
  ASSERT_EQ(dashboard->pane()->depth(), 2);
  ASSERT_NE(qobject_cast<PersonDetailScreen*>(dashboard->pane()->top()), nullptr);
  EXPECT_EQ(h.trees().document()->individuals().find(qobject_cast<PersonDetailScreen*>(dashboard->pane()->top())->personId())->fullName(),
            "Tom Smith");
  dashboard->back();
  settle();

  // One event today: no detail, yet a tap shows the sheet with "1 event".
  FeedCard* today = feed->cards()[0];
  EXPECT_EQ(today->value(), "Tom Smith was born");
  EXPECT_EQ(today->detail(), QString());
  ASSERT_TRUE(today->tappable());
  // Opened from the keyboard this time, which needs the focus on the card first.
  today->setFocus();
  QTest::keyClick(today, Qt::Key_Return);
  settle();
  auto* sheet = h.dialog<OnThisDaySheet>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->countText(), "1 event");
  // Taken while the sheet is open. The later below + 1 therefore holds only if the sheet is not
  // counted as a page itself.
  const int below = h.navigator().depth();
  QListView* rows = sheet->rows();
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(0, 0)).center());
  settle();
  EXPECT_EQ(h.dialog<OnThisDaySheet>(), nullptr) << "the sheet closes";
  ASSERT_EQ(h.navigator().depth(), below + 1) << "the person opens above the whole dashboard";
  ASSERT_NE(qobject_cast<PersonDetailScreen*>(h.navigator().top()), nullptr);
  EXPECT_EQ(h.trees().document()->individuals().find(qobject_cast<PersonDetailScreen*>(h.navigator().top())->personId())->fullName(),
            "Tom Smith");
  EXPECT_EQ(dashboard->pane()->depth(), 1) << "not in the pane";
}

TEST(StatsFeedTest, NoTapWithoutAHusbandOrWithoutEvents) {
  ShellHarness h;
  ShellSeams::current().now = [] { return QDateTime(QDate(2024, 6, 1), QTime(9, 0)); };
  // The family has a wife but no husband, and nobody has a date. The third panel still names Mary,
  // yet offers no tap, and the first has no events to list.
  DashboardScreen* dashboard = openTree(
      h, "0 HEAD\n0 @I1@ INDI\n1 NAME Mary /Jones/\n0 @I2@ INDI\n1 NAME Kid /Jones/\n"
         "0 @F1@ FAM\n1 WIFE @I1@\n1 CHIL @I2@\n0 TRLR\n");
  StatsFeed* feed = feedOf(dashboard);
  ASSERT_NE(feed, nullptr);
  EXPECT_EQ(feed->cards()[0]->label(), "ON THIS DAY");
  EXPECT_EQ(feed->cards()[0]->detail(), "Jun 1");
  EXPECT_FALSE(feed->cards()[0]->tappable());
  EXPECT_EQ(feed->cards()[2]->value(), "Mary Jones");
  EXPECT_FALSE(feed->cards()[2]->tappable());
  // The click is made anyway, to show that an inert panel opens nothing and the pane stays at its
  // first page.
  QTest::mouseClick(feed->cards()[2], Qt::LeftButton, {}, QPoint(20, 20));
  settle();
  EXPECT_EQ(dashboard->pane()->depth(), 1);
}

}  // namespace
