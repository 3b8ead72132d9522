// The home pane: random picks that survive rebuilds and change on "Refresh
// random picks", the empty hints, recently viewed people, the family cards'
// texts, hover, and rows of cards dragged with the mouse.
#include <QScrollBar>
#include <gtest/gtest.h>

#include "screens/workspace/dashboard_main.h"
#include "screens/person/person_detail_screen.h"
#include "screens/support/screen_harness.h"
#include "tree_state/random_picks.h"

namespace {

using screen_test::openTree;
using screen_test::settle;
using screen_test::ShellHarness;

// Ten people (I2 a wife without a given name, I3 deceased) and three
// families: a couple with one child, a wife alone, partners not in the tree.
std::string tenPeople() {
  std::string text = "0 HEAD\n1 CHAR UTF-8\n";
  text += "0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n1 BIRT\n2 DATE 1818\n";
  // No given name between the 1 NAME tag and the slashes, so only the surname is left to show.
  text += "0 @I2@ INDI\n1 NAME /Brown/\n1 SEX F\n";
  // The death has a place but no date: the person counts as deceased although no year can be
  // shown.
  text += "0 @I3@ INDI\n1 NAME Ann /Smith/\n1 SEX F\n1 BIRT\n2 DATE 1850\n1 DEAT\n2 PLAC Leeds\n";
  for (int i = 4; i <= 10; ++i) {
    // The surname carries a piece of markup, to show that cards print it as it stands.
    text += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME P" + std::to_string(i) + " /<b>Wood/\n";
  }
  text += "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n";
  text += "0 @F2@ FAM\n1 WIFE @I3@\n";
  // Neither partner's record exists, so this family has nobody to name or to open.
  text += "0 @F3@ FAM\n1 HUSB @I98@\n1 WIFE @I99@\n0 TRLR\n";
  return text;
}

std::vector<std::string> idsOf(const std::vector<GedcomIndividual>& people) {
  std::vector<std::string> out;
  for (const GedcomIndividual& p : people) out.push_back(p.id());
  return out;
}

// Null when the page on top is another one than the home pane.
DashboardMain* home(DashboardScreen* dashboard) { return qobject_cast<DashboardMain*>(dashboard->pane()->top()); }

std::vector<std::string> opened(const std::vector<HomeCard*>& cards) {
  std::vector<std::string> out;
  // A card that opens nothing gives "-", so the result keeps one entry for each card, in the
  // cards' order.
  for (HomeCard* card : cards) out.push_back(card->opens().value_or("-"));
  return out;
}

// The name of the person whose page is on top, else the page's title.
QString topTitle(DashboardScreen* dashboard) {
  // A person page is identified through the tree by its id, and gives an empty name if that person
  // is no longer there.
  if (auto* person = qobject_cast<PersonDetailScreen*>(dashboard->pane()->top())) {
    const GedcomProvider& trees = AppScope::of(person)->gedcomProvider();
    const GedcomIndividual* shown = trees.document()->individuals().find(person->personId());
    return shown ? QString::fromStdString(shown->fullName()) : QString();
  }
  auto* page = qobject_cast<PaneScaffold*>(dashboard->pane()->top());
  return page ? page->title()->fullText() : QString();
}

TEST(HomePaneTest, PicksSurviveRebuildsAndChangeOnRefresh) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, tenPeople());
  DashboardMain* pane = home(dashboard);
  ASSERT_NE(pane, nullptr);
  // Nobody has been viewed yet, so there is no section for recently viewed people.
  EXPECT_EQ(pane->sectionTitles(), (QStringList{"Random Individuals", "Random Families"}));
  const std::vector<std::string> first = opened(pane->cardsOf(QStringLiteral("Random Individuals")));
  // Eight of the ten people are picked, which leaves room for another seed to choose differently.
  ASSERT_EQ(first.size(), 8u);
  // Seed 0 mixed with the shell's seed (7 in tests), from the stored order.
  const random_picks::Picks expected =
      random_picks::pickRandom(*h.trees().document(), random_picks::seedFor(7, 0));
  // The vectors are compared element by element, so the order of the cards has to match as well as
  // the choice.
  EXPECT_EQ(first, idsOf(expected.people));
  EXPECT_EQ(opened(pane->cardsOf(QStringLiteral("Random Families"))).size(), 3u);

  // An edit that adds or removes nobody rebuilds the same page with the same cards.
  h.trees().updateIndividual("@I4@", tree_edits::IndividualUpdate{.givenName = "Renamed"});
  settle();
  // The same object, not just the same kind of page: the edit refreshed it in place.
  EXPECT_EQ(home(dashboard), pane);
  EXPECT_EQ(opened(pane->cardsOf(QStringLiteral("Random Individuals"))), first);
  h.resize(700);
  EXPECT_EQ(opened(pane->cardsOf(QStringLiteral("Random Individuals"))), first);

  // "Refresh random picks" draws with the next seed.
  QTest::mouseClick(dashboard->actionButton(dashboard_screen::Action::refresh), Qt::LeftButton);
  settle();
  // Fetched again, because the refresh may have put another page in the old one's place; `pane` is
  // not used after this.
  DashboardMain* next = home(dashboard);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->seed(), 1);
  // Not left to chance: the shell's seed is fixed in tests, so seeds 0 and 1 give the same two
  // draws on every run.
  EXPECT_NE(opened(next->cardsOf(QStringLiteral("Random Individuals"))), first);
}

TEST(HomePaneTest, AnEmptyTreeShowsBothHintsAndFewPeopleAreAllShown) {
  ShellHarness h;
  h.trees().createNew();
  auto* dashboard = new DashboardScreen(h.scope());
  h.navigator().pushPage(dashboard);
  settle();
  // Both sections are empty, and each shows its own hint.
  EXPECT_EQ(home(dashboard)->emptyHints(), (QStringList{"No individuals to display", "No families to display"}));
  h.trees().addIndividual(tree_edits::NewIndividual{.givenName = "Ann"});
  h.trees().addIndividual(tree_edits::NewIndividual{.givenName = "Bob"});
  settle();
  auto cards = home(dashboard)->cardsOf(QStringLiteral("Random Individuals"));
  // Fewer people than the eight places, so both have a card and only the families' hint is left.
  EXPECT_EQ(cards.size(), 2u);
  EXPECT_EQ(home(dashboard)->emptyHints(), QStringList{"No families to display"});
}

TEST(HomePaneTest, RecentlyViewedSkipsDeletedPeopleNewestFirst) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, tenPeople());
  // Viewed in the order 1 to 10, which makes @I10@ the newest.
  for (int i = 1; i <= 10; ++i) h.trees().recordIndividualView("@I" + std::to_string(i) + "@");
  h.trees().removeIndividual("@I9@");
  settle();
  DashboardMain* pane = home(dashboard);
  EXPECT_EQ(pane->sectionTitles().last(), "Recently Viewed Individuals");
  // Without @I9@ nine people are left, and the eight newest end at @I2@. Had the deleted person
  // used up a place, the list would stop at @I3@ with seven cards.
  EXPECT_EQ(opened(pane->cardsOf(QStringLiteral("Recently Viewed Individuals"))),
            (std::vector<std::string>{"@I10@", "@I8@", "@I7@", "@I6@", "@I5@", "@I4@", "@I3@", "@I2@"}));
}

TEST(HomePaneTest, CardsShowTheirTextsPlainAndUnknownFamiliesAreInert) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, tenPeople());
  DashboardMain* pane = home(dashboard);
  std::map<std::string, FamilyCard*> families;
  for (HomeCard* card : pane->cardsOf(QStringLiteral("Random Families"))) {
    auto* family = qobject_cast<FamilyCard*>(card);
    // Keyed by the person the card opens: the husband for the couple, the wife where she is alone,
    // and "none" for the family whose partners are not in the tree.
    families[family->opens().value_or("none")] = family;
  }
  ASSERT_EQ(families.size(), 3u);
  EXPECT_EQ(families["@I1@"]->title(), "John & Brown") << "a wife without a given name is named in full";
  EXPECT_EQ(families["@I1@"]->heading(), "The Smith Family");
  EXPECT_EQ(families["@I1@"]->foot(), "1 child");
  EXPECT_EQ(families["@I3@"]->title(), "Ann Smith");
  EXPECT_EQ(families["@I3@"]->foot(), "0 children");
  FamilyCard* unknown = families["none"];
  EXPECT_EQ(unknown->title(), "Unknown Family");
  EXPECT_EQ(unknown->heading(), "Family");
  // Both ways in are tried, the direct call and a real click, and neither may push a page.
  unknown->tap();
  QTest::mouseClick(unknown, Qt::LeftButton);
  EXPECT_EQ(dashboard->pane()->depth(), 1) << "a family without partners opens nothing";

  for (HomeCard* card : pane->cardsOf(QStringLiteral("Random Individuals"))) {
    auto* person = qobject_cast<IndividualCard*>(card);
    if (person->opens() == "@I3@") {
      // The dot follows from the death record alone, while the lifespan shows just the birth
      // because the death has no year.
      EXPECT_TRUE(person->deceasedDot());
      EXPECT_EQ(person->lifespan(), "b. 1850");
    }
    if (person->opens() == "@I5@") {
      EXPECT_EQ(person->name(), "P5 <b>Wood");
      auto* name = person->findChild<QLabel*>(QStringLiteral("cardName"));
      // With automatic format detection a label could take "<b>" for rich text and drop it from
      // the name.
      EXPECT_EQ(name->textFormat(), Qt::PlainText);
      EXPECT_FALSE(person->deceasedDot());
    }
  }
}

TEST(HomePaneTest, HoverTintsACardAndADragScrollsWithoutOpening) {
  ShellHarness h(500);
  DashboardScreen* dashboard = openTree(h, tenPeople());
  DashboardMain* pane = home(dashboard);
  std::vector<HomeCard*> cards = pane->cardsOf(QStringLiteral("Random Individuals"));
  ASSERT_EQ(cards.size(), 8u);
  screen_test::hover(cards[0]);
  EXPECT_TRUE(cards[0]->hovered());
  EXPECT_EQ(cards[0]->hoverShown(), 1.0);
  screen_test::unhover(cards[0]);
  EXPECT_EQ(cards[0]->hoverShown(), 0.0);

  // Three steps up from the card: the widget that holds the row, the scroll area's viewport, and
  // the scroll area itself. The cast below fails if that nesting changes.
  auto* row = cards[0]->parentWidget()->parentWidget()->parentWidget();
  auto* scroll = qobject_cast<CardScroll*>(row);
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->horizontalScrollBar()->maximum(), 0) << "eight cards do not fit 500 px";
  // Pressed at x = 100 and moved to x = 20: 80 pixels to the left, so the row, which starts at 0,
  // scrolls to 80.
  QTest::mousePress(cards[1], Qt::LeftButton, {}, QPoint(100, 50));
  // A move has no button as its cause, but the left one has to be reported as held, or it would be
  // a plain hover and not a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(20, 50), cards[1]->mapToGlobal(QPointF(20, 50)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(cards[1], &move);
  QTest::mouseRelease(cards[1], Qt::LeftButton, {}, QPoint(20, 50));
  EXPECT_EQ(scroll->horizontalScrollBar()->value(), 80);
  EXPECT_EQ(dashboard->pane()->depth(), 1) << "a drag opens no card";

  // A click without movement on the same card still opens it, so the drag has left nothing behind.
  QTest::mouseClick(cards[1], Qt::LeftButton, {}, QPoint(40, 40));
  ASSERT_EQ(dashboard->pane()->depth(), 2);
  const GedcomIndividual* person = h.trees().document()->individuals().find(*cards[1]->opens());
  EXPECT_EQ(topTitle(dashboard), QString::fromStdString(person->fullName()));
}

}  // namespace

namespace {

TEST(HomePaneTest, CardsAndRowsAskForThePersonsAvatar) {
  ShellHarness h;
  std::vector<std::pair<std::string, double>> asked;
  // The hook is handed a ready fallback widget and returns the one to show. As it does not use the
  // fallback, it deletes it.
  h.screens().personAvatar = [&](GedcomProvider&, const GedcomIndividual& person, double size, QWidget* fallback) {
    asked.emplace_back(person.id(), size);
    delete fallback;
    auto* picture = new QLabel(QStringLiteral("portrait"));
    picture->setObjectName(QStringLiteral("portrait"));
    return picture;
  };
  DashboardScreen* dashboard = openTree(h, tenPeople());
  EXPECT_FALSE(asked.empty());
  for (const auto& [id, size] : asked) EXPECT_EQ(size, 36) << id;
  // One portrait for each of the eight individual cards.
  EXPECT_EQ(home(dashboard)->findChildren<QLabel*>(QStringLiteral("portrait")).size(), 8);
  // Forgets the requests from the cards, so the first size seen below comes from the list of
  // people.
  asked.clear();
  dashboard->onNavSelect(NavItem::allPeople);
  settle();
  auto* people = dashboard->pane()->top();
  // Rows ask for the avatar while they are painted, and grab() forces a painting without waiting
  // for the screen.
  people->grab();
  ASSERT_FALSE(asked.empty()) << "the rows draw the avatar";
  EXPECT_EQ(asked.front().second, 28);
}

// Names too long for a card are cut with an ellipsis, each line measured in
// the font the label paints with (the theme's letter spacing included), so
// that no line runs past the card's edge.
TEST(HomePaneTest, LongCardNamesAreCutWithAnEllipsis) {
  struct Couple {
    const char* husband;
    const char* wife;
  };
  // A short pair, a long one that can break at spaces, and one of single long words that offer no
  // place to break.
  const std::vector<Couple> couples{
      {"Robert Eugene", "Mary Ann"},
      {"Bartholomew Alexander", "Wilhelmina Josephine Catherine"},
      {"Maximilianbartholomew", "Wilhelminajosephinecatherine"},
  };
  std::string text = "0 HEAD\n1 CHAR UTF-8\n";
  for (std::size_t i = 0; i < couples.size(); ++i) {
    const std::string n = std::to_string(i);
    text += "0 @H" + n + "@ INDI\n1 NAME " + couples[i].husband + " /Whitfield-Barrington/\n1 SEX M\n";
    text += "0 @W" + n + "@ INDI\n1 NAME " + couples[i].wife + " /Oakenshaw/\n1 SEX F\n";
    text += "0 @F" + n + "@ FAM\n1 HUSB @H" + n + "@\n1 WIFE @W" + n + "@\n";
  }
  text += "0 TRLR\n";
  ShellHarness h(500);
  DashboardScreen* dashboard = openTree(h, text);
  DashboardMain* pane = home(dashboard);
  std::vector<QLabel*> labels;
  for (HomeCard* card : pane->cardsOf(QStringLiteral("Random Families"))) {
    labels.push_back(card->findChild<QLabel*>(QStringLiteral("cardTitle")));
  }
  for (HomeCard* card : pane->cardsOf(QStringLiteral("Random Individuals"))) {
    labels.push_back(card->findChild<QLabel*>(QStringLiteral("cardName")));
  }
  // Three couples make three family cards and six people, and six is within the eight places, so
  // every name is on a card.
  ASSERT_EQ(labels.size(), 9u);
  int cut = 0;
  for (QLabel* label : labels) {
    ASSERT_NE(label, nullptr);
    // The line breaks are part of the label's text, so each line can be measured by itself.
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    EXPECT_LE(lines.size(), 2) << label->text().toStdString();
    const QFontMetrics metrics(label->font());
    for (const QString& line : lines) {
      // Measured with the label's own font against the space inside its margins, which is what the
      // text really has.
      EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width()) << line.toStdString();
    }
    // Only the last line can carry the ellipsis (U+2026), since the cut comes at the end of the
    // name.
    if (lines.last().endsWith(QChar(0x2026))) ++cut;
  }
  // Without this a card wide enough for every name would pass the width checks without showing
  // that anything is cut.
  EXPECT_GE(cut, 2) << "the long couples and names are cut, not clipped";
}

}  // namespace
