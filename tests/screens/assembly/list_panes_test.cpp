// The people and family lists: counts and empty texts, the search field and
// the sort menu, state that survives rebuilds and a return from a person,
// another section starting afresh, and the family rows.
#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>

#include "screens/workspace/all_families_view.h"
#include "screens/workspace/all_people_view.h"
#include "screens/person/person_detail_screen.h"
#include "screens/support/screen_harness.h"

namespace {

using screen_test::openTree;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

// Runs the people and family pages inside a real dashboard, over one small tree. Each test opens
// kTree through the harness, switches to a page with section, acts on its search field, sort menu
// or rows, and then reads back the rows, count and empty text. Opening a person adds a second
// level to the dashboard's pane, so pane depth tells whether a click opened something. The tree
// holds the edge cases on purpose: an empty surname, people without a birth date, a family with
// only a wife, and a husband @I98@ who has no record.
const char* const kTree =
    "0 HEAD\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n1 BIRT\n2 DATE 1880\n2 PLAC Leeds\n"
    "0 @I2@ INDI\n1 NAME Mary /Jones/\n1 SEX F\n1 BIRT\n2 DATE 1818\n"
    "0 @I3@ INDI\n1 NAME Bob //\n1 SEX M\n"
    "0 @I4@ INDI\n1 NAME Jane /Brown/\n1 SEX F\n1 BIRT\n2 DATE 1901\n"
    "0 @I5@ INDI\n1 NAME Ann /Ash/\n1 SEX F\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I5@\n1 MARR\n2 DATE ABT 1850\n"
    "0 @F2@ FAM\n1 HUSB @I3@\n1 WIFE @I4@\n"
    "0 @F3@ FAM\n1 WIFE @I5@\n"
    "0 @F4@ FAM\n1 HUSB @I98@\n0 TRLR\n";

// Chooses a section as the sidebar would, waits until things settle and returns the page on top.
// The result is null when that page is not a View, so a caller should check it before relying on
// it.
template <typename View>
View* section(DashboardScreen* dashboard, NavItem item) {
  dashboard->onNavSelect(item);
  settle();
  return qobject_cast<View*>(dashboard->pane()->top());
}

// Reads the model rather than the screen, so rows scrolled out of sight are included, in list
// order.
QStringList rows(QListView* list) {
  QStringList out;
  for (int r = 0; r < list->model()->rowCount(); ++r) out << list->model()->index(r, 0).data().toString();
  return out;
}

// The name of the person whose page is on top, else the page's title.
QString topTitle(DashboardScreen* dashboard) {
  // A person's page is identified through its id, looked up in the open document. An id no longer
  // there gives an empty string, so a comparison with a name fails instead of crashing.
  if (auto* person = qobject_cast<PersonDetailScreen*>(dashboard->pane()->top())) {
    const GedcomProvider& trees = AppScope::of(person)->gedcomProvider();
    const GedcomIndividual* shown = trees.document()->individuals().find(person->personId());
    return shown ? QString::fromStdString(shown->fullName()) : QString();
  }
  auto* page = qobject_cast<PaneScaffold*>(dashboard->pane()->top());
  return page ? page->title()->fullText() : QString();
}

// visualRect is in viewport coordinates and the viewport is what receives mouse events, so the
// click goes there and not to the list itself. The row must be in view for it to land.
void clickRow(QListView* list, int row) {
  const QRect box = list->visualRect(list->model()->index(row, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

TEST(ListPanesTest, PeopleCountsSearchAndEmptyTexts) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  auto* people = section<AllPeopleView>(dashboard, NavItem::allPeople);
  ASSERT_NE(people, nullptr);
  // Watches the model through every filter change below and checks that its signals and indexes
  // stay consistent. In this mode a breach is logged as a warning and does not fail the test.
  QAbstractItemModelTester tester(people->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
  EXPECT_EQ(people->countText(), "5 of 5");
  EXPECT_EQ(rows(people->list()), (QStringList{"Ann Ash", "Jane Brown", "Bob", "Mary Jones", "John Smith"}));
  EXPECT_EQ(people->searchField()->placeholderText(), QStringLiteral("Search by name, place, year\u2026"));
  // A number matches within the birth year: 1818 and 1880 contain 18, while 1901 does not, and
  // people without a date drop out.
  people->searchField()->setText(QStringLiteral("18"));
  EXPECT_EQ(rows(people->list()), (QStringList{"Mary Jones", "John Smith"}));
  EXPECT_EQ(people->countText(), "2 of 5");
  // Matches the birth place, and in lower case, so the search covers more than names and ignores
  // case.
  people->searchField()->setText(QStringLiteral("leeds"));
  EXPECT_EQ(rows(people->list()), QStringList{"John Smith"});
  people->searchField()->setText(QStringLiteral("zzz"));
  EXPECT_EQ(people->emptyText(), "No people found");
  // The second number stays the size of the whole tree; only the first follows the search.
  EXPECT_EQ(people->countText(), "0 of 5");
  people->searchField()->clear();
  EXPECT_EQ(people->emptyText(), "");

  // Replaces the open tree with an empty one and puts a second dashboard over the first. With no
  // search typed, the empty text must say that there are no people yet rather than that none were
  // found.
  h.trees().createNew();
  settle();
  ShellHarness& same = h;
  auto* fresh = new DashboardScreen(same.scope());
  h.navigator().pushPage(fresh);
  settle();
  auto* none = section<AllPeopleView>(fresh, NavItem::allPeople);
  EXPECT_EQ(none->countText(), "0 of 0");
  EXPECT_EQ(none->emptyText(), "No people yet");
  auto* noFamilies = section<AllFamiliesView>(fresh, NavItem::allFamilies);
  EXPECT_EQ(noFamilies->emptyText(), "No families yet");
}

TEST(ListPanesTest, TheSortMenuSortsByBirthWithNoYearLast) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  auto* people = section<AllPeopleView>(dashboard, NavItem::allPeople);
  QToolButton* sort = people->sortButton();
  EXPECT_EQ(sort->text(), "Name");
  EXPECT_EQ(sort->toolTip(), "Sort by");
  QList<QAction*> entries = people->sortMenu()->actions();
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0]->text(), "Sort by Name");
  EXPECT_EQ(entries[1]->text(), "Sort by Birth Year");
  EXPECT_TRUE(entries[0]->isChecked());
  // Triggering the action does what choosing the entry does, without opening the menu. The button
  // then shows the short name, "Birth", not the entry's full text.
  entries[1]->trigger();
  EXPECT_EQ(sort->text(), "Birth");
  EXPECT_TRUE(entries[1]->isChecked());
  // By year: 1818, 1880, 1901. Ann and Bob have no birth date and come after everyone who has one.
  EXPECT_EQ(rows(people->list()), (QStringList{"Mary Jones", "John Smith", "Jane Brown", "Ann Ash", "Bob"}));
  entries[0]->trigger();
  EXPECT_EQ(rows(people->list()), (QStringList{"Ann Ash", "Jane Brown", "Bob", "Mary Jones", "John Smith"}));
}

TEST(ListPanesTest, QuerySortAndFocusSurviveRebuildsAndAReturnAndAnotherSectionResets) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  auto* people = section<AllPeopleView>(dashboard, NavItem::allPeople);
  people->searchField()->setFocus();
  // Focus arrives through the event loop, so the test waits for it; the later check that focus
  // survives the rebuild would mean nothing without it.
  ASSERT_TRUE(waitUntil([&] { return people->searchField()->hasFocus(); }));
  QTest::keyClicks(people->searchField(), QStringLiteral("s"));
  people->setSort(workspace_lists::PeopleSort::birth);
  // Ash, Jones and Smith contain an "s"; Jane Brown and Bob do not. Ann has no year and so comes
  // last.
  EXPECT_EQ(rows(people->list()), (QStringList{"Mary Jones", "John Smith", "Ann Ash"}));

  // A change of the tree rebuilds the same page in place.
  h.trees().addIndividual(tree_edits::NewIndividual{.givenName = "Sam", .surname = "Cole", .birthDate = "1700"});
  settle();
  // Compares pointers: the page must be the same object, not a new one with its state copied over.
  // Sam matches the "s" still in the field and his year, 1700, puts him first, making 4 of 6.
  EXPECT_EQ(dashboard->pane()->top(), people);
  EXPECT_EQ(people->query(), "s");
  EXPECT_EQ(people->sort(), workspace_lists::PeopleSort::birth);
  EXPECT_TRUE(people->searchField()->hasFocus());
  EXPECT_EQ(rows(people->list()).first(), "Sam Cole");
  EXPECT_EQ(people->countText(), "4 of 6");

  // Open a person and come back.
  clickRow(people->list(), 1);
  ASSERT_EQ(dashboard->pane()->depth(), 2);
  EXPECT_EQ(topTitle(dashboard), "Mary Jones");
  dashboard->back();
  settle();
  EXPECT_EQ(dashboard->pane()->top(), people);
  EXPECT_EQ(people->query(), "s");
  EXPECT_EQ(people->sort(), workspace_lists::PeopleSort::birth);

  // Another section and back: a fresh list.
  section<AllFamiliesView>(dashboard, NavItem::allFamilies);
  // The old pointer is not used from here on; the page on top now is read through this one, and
  // its query and sort must be back at their defaults.
  auto* again = section<AllPeopleView>(dashboard, NavItem::allPeople);
  EXPECT_EQ(again->query(), "");
  EXPECT_EQ(again->sort(), workspace_lists::PeopleSort::name);
}

TEST(ListPanesTest, FamilyRowsTextsOrderAndTaps) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  auto* families = section<AllFamiliesView>(dashboard, NavItem::allFamilies);
  ASSERT_NE(families, nullptr);
  QAbstractItemModelTester tester(families->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
  EXPECT_EQ(families->searchField()->placeholderText(), QStringLiteral("Search by name\u2026"));
  EXPECT_EQ(families->countText(), "4 of 4");
  // Bob has no surname: first, yet "The Brown Family"; the wife alone sorts under Ash.
  EXPECT_EQ(rows(families->list()),
            (QStringList{"Bob & Jane Brown", "Unknown Family", "Ann Ash", "John Smith & Mary Jones"}));
  const auto subtitle = [&](int row) {
    return families->model()->index(row, 0).data(FamilyListModel::subtitleRole).toString();
  };
  // The family name falls back to the wife's surname when the husband has none. Row 1 has no known
  // spouse, so its subtitle leaves out the name and starts with the child count.
  EXPECT_EQ(subtitle(0), QStringLiteral("The Brown Family \u00b7 0 children"));
  EXPECT_EQ(subtitle(1), QStringLiteral("0 children"));
  EXPECT_EQ(subtitle(3), QStringLiteral("The Smith Family \u00b7 1 child \u00b7 married ABT 1850"));

  // This family's only spouse points at a person who does not exist, so there is no page to open
  // and the depth stays at 1.
  clickRow(families->list(), 1);
  EXPECT_EQ(dashboard->pane()->depth(), 1) << "Unknown Family opens nothing";
  clickRow(families->list(), 2);
  ASSERT_EQ(dashboard->pane()->depth(), 2);
  EXPECT_EQ(topTitle(dashboard), "Ann Ash") << "the wife's page";
  dashboard->back();
  settle();

  families->searchField()->setText(QStringLiteral("MARY"));
  EXPECT_EQ(rows(families->list()), QStringList{"John Smith & Mary Jones"});
  // "Unknown Family" is only a shown title, not a name that can be searched for.
  families->searchField()->setText(QStringLiteral("unknown"));
  EXPECT_EQ(families->emptyText(), "No families found");
}

// Down in a list's search field moves the keyboard into the list, on its
// first row (or the row it was on); with no rows shown the key stays.
TEST(ListPanesTest, DownFromTheSearchFieldMovesIntoTheList) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  h.window().activateWindow();
  // Keyboard focus is given only in an active window, so every focus check below depends on this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window(), storage_test::kHangMs));
  struct Case {
    NavItem section;
    QString query;
    QString firstRow;
  };
  for (const Case& c : {Case{NavItem::allPeople, QStringLiteral("18"), QStringLiteral("Mary Jones")},
                        Case{NavItem::allFamilies, QString(), QStringLiteral("Bob & Jane Brown")}}) {
    dashboard->onNavSelect(c.section);
    settle();
    // Both pages are reached through their common base, so one loop body tests the two alike.
    auto* pane = dynamic_cast<ListPane*>(dashboard->pane()->top());
    ASSERT_NE(pane, nullptr);
    SCOPED_TRACE(pane->metaObject()->className());
    QLineEdit* search = pane->searchField();
    QAbstractItemView* list = pane->listView();
    search->setFocus();
    ASSERT_TRUE(waitUntil([&] { return search->hasFocus(); }));
    QTest::keyClicks(search, c.query);
    // "18" leaves two people, Mary Jones and John Smith, so the first Down can land on row 0 and
    // the second still has a row 1 to go to.
    QTest::keyClick(search, Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return list->hasFocus(); })) << "Down left the keyboard in the field";
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_EQ(list->currentIndex().data().toString(), c.firstRow);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1) << "Down in the list walks its rows";

    // Nothing listed: the key stays with the field.
    search->setFocus();
    ASSERT_TRUE(waitUntil([&] { return search->hasFocus(); }));
    search->setText(QStringLiteral("zzz"));
    QTest::keyClick(search, Qt::Key_Down);
    // Gives a wrongly moved focus time to show itself; checking at once could pass too early.
    settle();
    EXPECT_TRUE(search->hasFocus());
    search->clear();
  }
}

}  // namespace
