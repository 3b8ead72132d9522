// The tree merge screen in the window, over the real open-tree state and a
// real comparison: the summary and its tabs, the normalisation panel, the
// choice switches and history boxes, the composer driven by mouse and keys,
// the new people, and what "Merge trees", "Cancel" and Back hand back.
#include <QLineEdit>
#include <functional>
#include <memory>
#include <QToolButton>
#include <gtest/gtest.h>

#include "screens/support/screen_harness.h"
#include "screens/merge/tree_merge_composer.h"
#include "screens/support/tree_merge_fixture.h"
#include "screens/merge/tree_merge_screen.h"
#include "theme/app_theme.h"
#include "widgets/merge_choice_switch.h"
#include "widgets/pane_scaffold.h"

namespace {

using screen_test::openTree;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

// The screen opened through its shell entry over the dashboard, and what it
// closed with once it has.
struct MergeScreen {
  // Declared first because the dashboard is opened from it in the initialiser list, and members
  // are initialised in the order of their declaration.
  ShellHarness h;
  DashboardScreen* dashboard;
  // The outer optional is filled when the flow ends; the inner one is empty when it ended without
  // a merge. It is shared because the coroutine that writes it holds its own reference and does
  // not depend on this object's lifetime.
  std::shared_ptr<std::optional<std::optional<AppliedMerge>>> closed =
      std::make_shared<std::optional<std::optional<AppliedMerge>>>();
  // Null when something other than the merge screen is on top after opening, which is why tests
  // assert it. Once the flow has closed, the pointer is no longer to be followed.
  TreeMergeScreen* screen = nullptr;

  // The incoming tree comes first and the current one second, the reverse of the order in which
  // the screen shows them.
  explicit MergeScreen(const char* incoming = merge_fixture::kIncoming, const char* current = merge_fixture::kCurrent)
      : h(1200, 900), dashboard(openTree(h, current)) {
    // The bytes travel in the pick itself, and it must be queued before prepareMergeFromFile asks
    // for a file.
    h.dialogs.picks.push_back(PickedFile{"incoming.ged", "/x/incoming.ged", std::string(incoming)});
    std::optional<FileMerge> merge = QCoro::waitFor(h.trees().prepareMergeFromFile());
    EXPECT_TRUE(merge);
    // The lambda captures nothing on purpose. Parameters are moved or copied into the coroutine's
    // frame and live as long as it does, while captures would live in the lambda object, a
    // temporary that is gone at the end of this statement although the coroutine is still
    // suspended.
    [](QCoro::Task<std::optional<AppliedMerge>> task,
       std::shared_ptr<std::optional<std::optional<AppliedMerge>>> out) -> QCoro::Task<void> {
      *out = co_await std::move(task);
    }(h.screens().treeMerge(dashboard, h.trees(), std::move(*merge)), closed);
    settle();
    screen = qobject_cast<TreeMergeScreen*>(h.navigator().top());
  }

  // A screen still open is closed, so the flow awaiting it ends.
  ~MergeScreen() {
    // Pops only when the merge screen is still the top one; after a merge, a cancel or Back the
    // top is another screen, which must stay.
    if (!isClosed() && h.navigator().top() == screen) h.navigator().pop();
    settle();
  }

  bool isClosed() const { return closed->has_value(); }
  // Both "still open" and "closed without merging" come back as nullopt, so isClosed has to be
  // checked first to tell them apart.
  std::optional<AppliedMerge> result() const { return closed->value_or(std::nullopt); }

  // Finds a conflict's row by its key, "person id:field", after having every card built, since a
  // row further down might not exist yet. Rows hidden themselves are passed over, but not those
  // merely on a tab that is not shown. Returns null when there is no such row.
  MergeConflictRow* row(const std::string& key) {
    screen->buildAllCards();
    settle();
    for (MergeConflictRow* r : screen->findChildren<MergeConflictRow*>()) {
      if (r->key() == key && !r->isHidden()) return r;
    }
    return nullptr;
  }
  std::vector<NewPersonCard*> people() {
    screen->buildAllCards();
    std::vector<NewPersonCard*> cards;
    for (NewPersonCard* c : screen->findChildren<NewPersonCard*>()) {
      if (!c->isHidden()) cards.push_back(c);
    }
    // findChildren gives the order of the object tree, not of the screen, so the cards are sorted
    // by height to let tests index them from the top.
    std::sort(cards.begin(), cards.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return cards;
  }
  // Segment 0 is the current side, 1 both and 2 the incoming side. The composer appears only once
  // both are chosen, hence the settle before it is asked for. The key must name an existing row,
  // as it is not checked for null here.
  MergeComposer* keepBoth(const std::string& key) {
    MergeConflictRow* r = row(key);
    screen_test::click(r->choiceSwitch()->segment(1));
    settle();
    return r->composer();
  }
};

// The screen made straight over the fixture's plan, its comparison stubbed:
// every re-comparison hands back the opened plan, changed by `change` when
// one is set.
struct StubbedScreen {
  // Members are destroyed in reverse order, so the screen, declared last, goes before the harness
  // whose trees it refers to and before the plan and the function its comparison reads.
  ShellHarness h{1200, 900};
  std::optional<TreeMergePlan> opened;
  // Read at every re-comparison, so a test may set it after the screen is made. It gets a fresh
  // copy of the opened plan each time, so changes do not add up from one comparison to the next.
  std::function<void(TreeMergePlan&)> change;
  std::unique_ptr<TreeMergeScreen> screen;

  StubbedScreen() {
    openTree(h, merge_fixture::kCurrent);
    h.dialogs.picks.push_back(PickedFile{"incoming.ged", "/x/incoming.ged", std::string(merge_fixture::kIncoming)});
    std::optional<FileMerge> merge = QCoro::waitFor(h.trees().prepareMergeFromFile());
    // Leaves the screen null, which the tests assert before they use it.
    if (!merge) return;
    // Copied now because the merge is moved into the screen in the next statement.
    opened = merge->plan;
    // The comparison captures this object's address, so the object has to stay where it was
    // constructed for as long as the screen lives.
    screen = std::make_unique<TreeMergeScreen>(
        h.trees(), std::move(*merge),
        [this](const GedcomDocument&, const GedcomDocument&, const NormalizationOptions& options) {
          TreeMergePlan next = *opened;
          // The plan answers with the options that were asked for, although its conflicts are
          // still those of the opened plan.
          next.normalizationOptions = options;
          if (change) change(next);
          return next;
        });
    screen->resize(1200, 900);
    screen->show();
    settle();
  }
};

// Lists the chips in palette order whether they are selected or not; what is selected shows in
// previewText instead.
QStringList chipTexts(const MergeComposer* composer) {
  QStringList texts;
  for (const MergeChip* chip : composer->chips()) texts << chip->text();
  return texts;
}

// Carries `chip` with the mouse to `at` inside `onto` and lets go.
void drag(MergeChip* chip, QWidget* onto, QPoint at) {
  QTest::mousePress(chip, Qt::LeftButton, {}, QPoint(6, 6));
  // The first move, 24 right and 14 down from the press, is what turns the press into a drag;
  // without it the release could count as a tap, which toggles the chip.
  QTest::mouseMove(chip, QPoint(30, 20));
  // All the events go to the chip that was pressed, so the target's point is translated through
  // global coordinates into that chip's own.
  const QPoint there = chip->mapFromGlobal(onto->mapToGlobal(at));
  QTest::mouseMove(chip, there);
  QTest::mouseRelease(chip, Qt::LeftButton, {}, there);
  settle();
}

TEST(TreeMergeScreen, SummaryTabsAndPanel) {
  MergeScreen m;
  ASSERT_TRUE(m.screen);
  TreeMergeScreen* s = m.screen;
  EXPECT_EQ(s->findChild<PaneScaffold*>()->title()->fullText(), "Merge family trees");
  EXPECT_EQ(s->summaries()[0]->text(), "1 exact match");
  EXPECT_EQ(s->summaries()[1]->text(), "2 to review");
  EXPECT_EQ(s->summaries()[2]->text(), "3 new people");
  // The exact matches have no tab of their own, so indexes shift by one: summary 1 leads to tab 0
  // and summary 2 to tab 1.
  EXPECT_FALSE(s->summaries()[0]->tappable());
  EXPECT_EQ(s->currentTab(), 0);
  EXPECT_TRUE(s->summaries()[1]->selected());

  screen_test::click(s->summaries()[2]);
  EXPECT_EQ(s->currentTab(), 1);
  EXPECT_TRUE(s->summaries()[2]->selected());
  EXPECT_FALSE(s->summaries()[1]->selected());
  // A click on the exact matches must change nothing; it is tried from tab 1 so that a wrong jump
  // to tab 0 would show.
  screen_test::click(s->summaries()[0]);
  EXPECT_EQ(s->currentTab(), 1);
  screen_test::click(s->summaries()[1]);
  EXPECT_EQ(s->currentTab(), 0);

  // "Auto-accept more specific dates" (off) above the collapsed section of
  // the other seven (on).
  const std::vector<QCheckBox*>& switches = s->normalizationSwitches();
  // An ASSERT, because the checks below index up to 7.
  ASSERT_EQ(switches.size(), 8u);
  EXPECT_EQ(switches[0]->accessibleName(), "Auto-accept more specific dates");
  EXPECT_FALSE(switches[0]->isChecked());
  EXPECT_TRUE(switches[0]->isVisible());
  for (std::size_t i = 1; i < 8; ++i) {
    EXPECT_TRUE(switches[i]->isChecked());
    EXPECT_FALSE(switches[i]->isVisible());
  }
  auto* header = s->findChild<QToolButton*>(QStringLiteral("normalizationHeader"));
  screen_test::click(header);
  EXPECT_TRUE(switches[7]->isVisible());

  // Titles exist only on cards that have been built, so all are built first. The current tree's
  // name stands left of the arrow, the incoming one right.
  s->buildAllCards();
  QStringList titles;
  for (QLabel* title : s->findChildren<QLabel*>(QStringLiteral("matchTitle"))) titles << title->text();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Mary-Ann Smith \u2194 Mary Ann Smith"),
                                 QStringLiteral("John Brown \u2194 John Brown")}));
}

TEST(TreeMergeScreen, EmptyTabsSayWhy) {
  // Merging the tree with itself leaves neither a conflict nor a new person, so both tabs are
  // empty.
  MergeScreen m(merge_fixture::kCurrent);
  TreeMergeScreen* s = m.screen;
  ASSERT_TRUE(s);
  EXPECT_EQ(s->summaries()[1]->text(), "0 to review");
  EXPECT_EQ(s->summaries()[2]->text(), "0 new people");
  QStringList texts;
  for (QLabel* label : s->findChildren<QLabel*>(QStringLiteral("emptyTabText"))) texts << label->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("No conflicting records. The trees are ready to merge.")));
  EXPECT_TRUE(texts.contains(
      QStringLiteral("No new people \u2014 every incoming record matched an existing person.")));
  EXPECT_TRUE(s->normalizationSwitches()[0]->isVisible());
  // isVisible would be false here anyway, since the second tab is not shown; isHidden tells that
  // the heading itself was hidden.
  EXPECT_TRUE(s->newPeopleHeading()->isHidden());
}

TEST(TreeMergeScreen, NewPeopleAreListedAndLeftOut) {
  MergeScreen m;
  TreeMergeScreen* s = m.screen;
  s->showTab(1);
  settle();
  const std::vector<NewPersonCard*> cards = m.people();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0]->nameLabel()->text(), "Carl Adams");
  EXPECT_EQ(cards[1]->nameLabel()->text(), "Ann smith");
  EXPECT_EQ(cards[2]->nameLabel()->text(), "bob Smith");
  EXPECT_EQ(cards[0]->detailsLabel()->text(), QStringLiteral("d. (date unknown)   \u00B7   d. York"));
  EXPECT_FALSE(cards[1]->detailsLabel()->isVisible());
  EXPECT_EQ(s->newPeopleHeading()->text(), "3 OF 3 PEOPLE WILL BE ADDED");

  screen_test::click(cards[1]);
  EXPECT_EQ(s->newPeopleHeading()->text(), "2 OF 3 PEOPLE WILL BE ADDED");
  EXPECT_FALSE(cards[1]->checkBox()->isChecked());
  EXPECT_EQ(cards[1]->nameLabel()->palette().color(QPalette::WindowText), QColor::fromRgba(ink::muted));
  // The summary counts the people found, not those still ticked, so leaving one out changes only
  // the heading.
  EXPECT_EQ(s->summaries()[2]->text(), "3 new people");
  // The box lies inside the card, which toggles on a click too; the click must count once, or the
  // two toggles would cancel out.
  screen_test::click(cards[1]->checkBox());
  EXPECT_TRUE(cards[1]->checkBox()->isChecked());
  EXPECT_EQ(s->newPeopleHeading()->text(), "3 OF 3 PEOPLE WILL BE ADDED");

  // Left out people stay left out across a re-comparison.
  screen_test::click(m.people()[2]);
  s->normalizationSwitches()[0]->click();
  settle();
  EXPECT_FALSE(m.people()[2]->checkBox()->isChecked());
  EXPECT_EQ(s->newPeopleHeading()->text(), "2 OF 3 PEOPLE WILL BE ADDED");
}

// A re-comparison that leaves the incoming people and the matches as they
// were keeps the new people's cards; one that changes the matches lists them
// again.
TEST(TreeMergeScreen, NewPeopleStayUntilTheMatchesChange) {
  StubbedScreen stubbed;
  ASSERT_TRUE(stubbed.screen);
  TreeMergeScreen& screen = *stubbed.screen;
  bool dropMatch = false;
  stubbed.change = [&dropMatch](TreeMergePlan& next) {
    if (!dropMatch) return;
    // With one pair gone its incoming person is new again, so the 3 new people become 4. The key
    // is copied because erasing destroys the entry that holds it.
    const std::string first = next.matchedIds.begin()->first;
    next.matchedIds.erase(first);
  };
  screen.showTab(1);
  screen.buildAllCards();
  settle();
  const QList<NewPersonCard*> cards = screen.findChildren<NewPersonCard*>();
  ASSERT_EQ(cards.size(), 3);
  cards[0]->toggle();
  EXPECT_EQ(screen.newPeopleHeading()->text(), "2 OF 3 PEOPLE WILL BE ADDED");

  screen.normalizationSwitches()[0]->click();
  settle();
  // The lists hold pointers, so equality means the very same widgets in the same order, not just
  // cards that look alike.
  EXPECT_EQ(screen.findChildren<NewPersonCard*>(), cards);
  EXPECT_EQ(screen.newPeopleHeading()->text(), "2 OF 3 PEOPLE WILL BE ADDED");

  dropMatch = true;
  screen.normalizationSwitches()[0]->click();
  settle();
  // The list was made anew, so its cards have to be built before they can be counted.
  screen.buildAllCards();
  EXPECT_EQ(screen.findChildren<NewPersonCard*>().size(), 4);
  // The person left out earlier is still left out: 4 listed less 1 gives 3.
  EXPECT_EQ(screen.newPeopleHeading()->text(), "3 OF 4 PEOPLE WILL BE ADDED");
}

// A re-comparison keeps the review cards whose pairs read as they did, with
// what was chosen on them, and builds again from the first that changed.
TEST(TreeMergeScreen, ReviewCardsStayWhileTheirPairsReadTheSame) {
  StubbedScreen stubbed;
  ASSERT_TRUE(stubbed.screen);
  TreeMergeScreen& screen = *stubbed.screen;
  // The change below reaches for toReview[1], so there must be two pairs.
  ASSERT_EQ(stubbed.opened->toReview.size(), 2u);
  bool changeSecond = false;
  stubbed.change = [&changeSecond](TreeMergePlan& next) {
    if (!changeSecond) return;
    MergeFieldConflict& c = next.toReview[1].conflicts[0];
    // The conflict is replaced whole, with only its incoming value altered. The field stays, and
    // so does the key, which lets rowOf find the new row under the old name.
    c = MergeFieldConflict(c.field(), c.label(), c.currentValue(), c.incomingValue() + "?");
  };
  // Unlike MergeScreen::row, this builds nothing and waits for nothing, so it sees the rows just
  // as the re-comparison left them.
  const auto rowOf = [&screen](const std::string& key) -> MergeConflictRow* {
    for (MergeConflictRow* r : screen.findChildren<MergeConflictRow*>()) {
      if (r->key() == key && !r->isHidden()) return r;
    }
    return nullptr;
  };
  MergeConflictRow* place = rowOf("@I1@:birthPlace");
  MergeConflictRow* sex = rowOf("@I2@:sex");
  ASSERT_TRUE(place && sex);
  screen_test::click(place->choiceSwitch()->segment(1));
  settle();
  ASSERT_TRUE(place->composer());

  screen.normalizationSwitches()[0]->click();
  settle();
  EXPECT_EQ(rowOf("@I1@:birthPlace"), place);
  EXPECT_EQ(rowOf("@I2@:sex"), sex);
  EXPECT_EQ(place->choiceSwitch()->shownIndex(), 1);
  ASSERT_TRUE(place->composer());
  EXPECT_EQ(place->composer()->previewText(), "Leeds, Yorkshire");

  changeSecond = true;
  screen.normalizationSwitches()[0]->click();
  settle();
  EXPECT_EQ(rowOf("@I1@:birthPlace"), place);
  MergeConflictRow* rebuilt = rowOf("@I2@:sex");
  ASSERT_TRUE(rebuilt);
  // The old row may already be deleted, so its pointer is only compared and never followed.
  EXPECT_NE(rebuilt, sex);
  // Four rows on the first card (given name, birth date, birth place, death date) and one for sex.
  // Hidden rows are counted too, so a leftover would make it six.
  EXPECT_EQ(screen.findChildren<MergeConflictRow*>().size(), 5) << "the changed card's old rows are gone";
}

// The summary's counts and the new people's cards answer the keyboard as a
// click: Enter, Return or Space while they have the focus.
TEST(TreeMergeScreen, SummariesAndNewPeopleAnswerKeys) {
  MergeScreen m;
  TreeMergeScreen* s = m.screen;
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    // Back to the first tab on each round; otherwise the second and third keys would pass without
    // doing anything.
    s->showTab(0);
    s->summaries()[2]->setFocus();
    QTest::keyClick(s->summaries()[2], key);
    EXPECT_EQ(s->currentTab(), 1) << key;
  }
  // Only a focus that came by the keyboard is drawn.
  s->summaries()[2]->clearFocus();
  s->summaries()[2]->setFocus(Qt::MouseFocusReason);
  EXPECT_FALSE(s->summaries()[2]->keyboardFocus());
  // Qt sends no focus event when the focused widget is given the focus again, so it is cleared
  // first to let the new reason arrive.
  s->summaries()[2]->clearFocus();
  s->summaries()[2]->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(s->summaries()[2]->keyboardFocus());
  EXPECT_EQ(s->summaries()[0]->focusPolicy(), Qt::NoFocus) << "the exact matches are not a tab";
  // The key is sent straight to the widget although it cannot take the focus, and the tab must
  // still stay as it was.
  QTest::keyClick(s->summaries()[0], Qt::Key_Return);
  EXPECT_EQ(s->currentTab(), 1);

  settle();
  NewPersonCard* card = m.people()[0];
  card->setFocus();
  QTest::keyClick(card, Qt::Key_Space);
  EXPECT_FALSE(card->checkBox()->isChecked());
  EXPECT_EQ(s->newPeopleHeading()->text(), "2 OF 3 PEOPLE WILL BE ADDED");
  QTest::keyClick(card, Qt::Key_Return);
  EXPECT_TRUE(card->checkBox()->isChecked());
}

TEST(TreeMergeScreen, OneNewPersonLeftOut) {
  // The only incoming person matches nobody in the current tree. The noun follows the number
  // listed, 1, not the number included, 0, hence "0 OF 1 PERSON".
  MergeScreen m("0 HEAD\n0 @I9@ INDI\n1 NAME Ann /smith/\n0 TRLR\n");
  m.screen->showTab(1);
  screen_test::click(m.people()[0]);
  EXPECT_EQ(m.screen->newPeopleHeading()->text(), "0 OF 1 PERSON WILL BE ADDED");
}

TEST(TreeMergeScreen, SwitchesAndHistoryBoxes) {
  MergeScreen m;
  MergeConflictRow* sex = m.row("@I2@:sex");
  ASSERT_TRUE(sex);
  MergeChoiceSwitch* sw = sex->choiceSwitch();
  EXPECT_EQ(sw->accessibleName(), "Choose merged value");
  EXPECT_FALSE(sw->segment(1)->isEnabled());
  EXPECT_EQ(sw->segment(1)->toolTip(), "Both values cannot be kept for this field");
  // A click on the disabled segment is ignored: the choice stays on the left side and no composer
  // opens.
  screen_test::click(sw->segment(1));
  EXPECT_EQ(m.screen->state().choices().at("@I2@:sex"), MergeSides{MergeSide::left});
  EXPECT_FALSE(sex->composer());

  MergeConflictRow* place = m.row("@I1@:birthPlace");
  // The incoming side is preselected here because its place is the longer one.
  EXPECT_EQ(place->choiceSwitch()->shownIndex(), 2);
  EXPECT_EQ(place->choiceSwitch()->segment(1)->toolTip(), "Keep both values");
  EXPECT_TRUE(place->historyBox()->isEnabled());
  EXPECT_FALSE(place->historyBox()->isChecked());
  screen_test::click(place->historyBox());
  EXPECT_TRUE(m.screen->state().historyKeys().contains("@I1@:birthPlace"));
  // Going from one single side to the other keeps the tick; only keeping both clears it.
  screen_test::click(place->choiceSwitch()->segment(0));
  EXPECT_TRUE(place->historyBox()->isChecked());
  screen_test::click(place->choiceSwitch()->segment(1));
  settle();
  EXPECT_FALSE(place->historyBox()->isEnabled());
  EXPECT_FALSE(place->historyBox()->isChecked());
  ASSERT_TRUE(place->composer());
  EXPECT_EQ(place->composer()->previewText(), "Leeds, Yorkshire");
  screen_test::click(place->choiceSwitch()->segment(2));
  settle();
  EXPECT_FALSE(place->composer());
  EXPECT_TRUE(place->historyBox()->isEnabled());
  // The tick given before both were kept does not come back; the box is merely enabled again.
  EXPECT_FALSE(place->historyBox()->isChecked());
}

TEST(TreeMergeScreen, ComposerByMouseAndKeys) {
  MergeScreen m;
  MergeComposer* date = m.keepBoth("@I1@:birthDate");
  ASSERT_TRUE(date);
  // The current date's words come first, then those only the incoming date has, which is why ABT
  // stands last until it is moved.
  EXPECT_EQ(chipTexts(date), (QStringList{"12", "JAN", "1927", "ABT"}));
  EXPECT_EQ(date->previewText(), "12 JAN 1927 ABT");

  // "ABT" carried onto "12".
  drag(date->chips()[3], date->chips()[0], QPoint(4, 15));
  EXPECT_EQ(chipTexts(date), (QStringList{"ABT", "12", "JAN", "1927"}));
  EXPECT_EQ(date->previewText(), "ABT 12 JAN 1927");
  EXPECT_FALSE(m.screen->state().draggingKey());

  // A chip carried onto another composer's chip is refused.
  MergeComposer* place = m.keepBoth("@I1@:birthPlace");
  ASSERT_TRUE(place);
  date = m.row("@I1@:birthDate")->composer();
  // Both fields must come through unchanged, as a chip may only be dropped within its own field.
  drag(date->chips()[0], place->chips()[0], QPoint(4, 15));
  EXPECT_EQ(chipTexts(date), (QStringList{"ABT", "12", "JAN", "1927"}));
  EXPECT_EQ(chipTexts(place), (QStringList{"Leeds", "Yorkshire"}));

  // "Yorkshire" dropped on the append target of "Leeds": one chip, then split.
  MergeChip* yorkshire = place->chips()[1];
  // Done by hand instead of with drag(), because the append target has to be looked at in
  // mid-drag, before the release.
  QTest::mousePress(yorkshire, Qt::LeftButton, {}, QPoint(6, 6));
  QTest::mouseMove(yorkshire, QPoint(30, 20));
  QToolButton* append = place->chips()[0]->appendTarget();
  ASSERT_TRUE(append->isVisible());
  const QPoint there = yorkshire->mapFromGlobal(append->mapToGlobal(QPoint(8, 8)));
  QTest::mouseMove(yorkshire, there);
  QTest::mouseRelease(yorkshire, Qt::LeftButton, {}, there);
  settle();
  EXPECT_EQ(chipTexts(place), (QStringList{"Leeds Yorkshire"}));
  EXPECT_EQ(place->previewText(), "Leeds Yorkshire");
  // One button for each gap between words: "Leeds Yorkshire" has two words and so a single place
  // to split.
  ASSERT_EQ(place->chips()[0]->splitButtons().size(), 1u);
  screen_test::click(place->chips()[0]->splitButtons()[0]);
  settle();
  EXPECT_EQ(chipTexts(place), (QStringList{"Leeds", "Yorkshire"}));
  EXPECT_EQ(place->previewText(), "Leeds, Yorkshire");

  // A tap unselects; with nothing selected the preview is empty.
  screen_test::click(place->chips()[0]);
  settle();
  screen_test::click(place->chips()[1]);
  settle();
  EXPECT_EQ(place->previewText(), "");
  // The empty text is stored as the chosen value; a missing entry would mean something else.
  EXPECT_EQ(m.screen->state().customValues().at("@I1@:birthPlace"), "");

  // Typed text leads the palette; leaving the field shows it joined.
  auto* line = qobject_cast<QLineEdit*>(place->preview());
  ASSERT_TRUE(line);
  // The line is empty after the two taps above, so the keys make up the whole text. The state
  // takes the cleaned value at once, while the line keeps what was typed until the field is left,
  // so typing is not disturbed.
  QTest::keyClicks(line, "Leeds ,  Yorkshire");
  EXPECT_EQ(m.screen->state().customValues().at("@I1@:birthPlace"), "Leeds, Yorkshire");
  EXPECT_EQ(line->text(), "Leeds ,  Yorkshire");
  QFocusEvent leave(QEvent::FocusOut);
  // Sent directly, so the check does not depend on the window really losing the focus.
  QApplication::sendEvent(line, &leave);
  EXPECT_EQ(line->text(), "Leeds, Yorkshire");
}

TEST(TreeMergeScreen, NotesAreRowsThatMove) {
  // The incoming tree is the first argument. Its lines are "Second", a blank and "Third"; the
  // current note has "First line" and "Second". The blank is dropped and "Second" appears once,
  // which leaves three rows.
  MergeScreen m("0 HEAD\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 NOTE Second\n2 CONT \n2 CONT Third\n0 TRLR\n",
                "0 HEAD\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 NOTE First line\n2 CONT Second\n0 TRLR\n");
  MergeComposer* notes = m.keepBoth("@I1@:notes");
  ASSERT_TRUE(notes);
  std::vector<MergeNoteRow*> rows = notes->noteRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(notes->previewText(), "First line\nSecond\nThird");
  EXPECT_TRUE(notes->chips().empty());

  // The first row carried to the lower half of the last.
  MergeNoteRow* first = rows[0];
  QTest::mousePress(first, Qt::LeftButton, {}, QPoint(60, 10));
  QTest::mouseMove(first, QPoint(60, 30));
  // The point lies in the lower half of the last row, so the drop goes after that row rather than
  // before it.
  const QPoint there = first->mapFromGlobal(rows[2]->mapToGlobal(QPoint(60, 40)));
  QTest::mouseMove(first, there);
  QTest::mouseRelease(first, Qt::LeftButton, {}, there);
  settle();
  EXPECT_EQ(notes->previewText(), "Second\nThird\nFirst line");

  // Unticking a row leaves its line out.
  screen_test::click(notes->noteRows()[1]->checkBox());
  settle();
  EXPECT_EQ(notes->previewText(), "Second\nFirst line");
}

TEST(TreeMergeScreen, MergeAppliesOnceAndCloses) {
  MergeScreen m;
  m.keepBoth("@I1@:birthPlace");
  screen_test::click(m.people()[0]);  // Carl Adams left out
  screen_test::click(m.screen->mergeButton());
  ASSERT_TRUE(waitUntil([&] { return m.isClosed(); }));
  ASSERT_TRUE(m.result());
  EXPECT_TRUE(m.result()->applied);
  // Of 3 new people one was left out, so 2 are added. The 3 matched are 1 exact match and 2
  // reviewed pairs, and the tree grows from 3 to 5.
  EXPECT_EQ(m.result()->peopleAdded, 2);
  EXPECT_EQ(m.result()->peopleMatched, 3);
  const GedcomDocument& tree = *m.h.trees().document();
  EXPECT_EQ(tree.individuals().size(), 5u);
  EXPECT_EQ(*tree.individuals().at("@I1@").birth()->place(), "Leeds, Yorkshire");
  EXPECT_TRUE(m.h.trees().unsaved());
  EXPECT_EQ(m.h.navigator().top(), m.dashboard);
}

TEST(TreeMergeScreen, CancelAndBackLeaveTheTree) {
  for (const bool back : {false, true}) {
    MergeScreen m;
    const GedcomDocument before = *m.h.trees().document();
    if (back) {
      m.screen->findChild<PaneScaffold*>()->back();
    } else {
      screen_test::click(m.screen->cancelButton());
    }
    ASSERT_TRUE(waitUntil([&] { return m.isClosed(); })) << back;
    EXPECT_FALSE(m.result()) << back;
    // Addresses are compared, not contents: the copy shares its people with the open document, so
    // the same address shows that the open tree's people were never replaced.
    EXPECT_EQ(&m.h.trees().document()->individuals(), &before.individuals()) << back;
    EXPECT_FALSE(m.h.trees().unsaved());
  }
}

TEST(TreeMergeScreen, AStaleOrViewOnlyTreeIsNotMerged) {
  for (const bool viewOnly : {false, true}) {
    MergeScreen m;
    if (viewOnly) {
      // The very same document is shown again as a shared view, so the refusal comes from the
      // view-only state and not from different people.
      m.h.trees().showSharedView(*m.h.trees().document(), OpenedSharedTree{"Ann"});
    } else {
      // The tree changed under the screen (an edit, or a newer server copy).
      m.h.trees().updateIndividual("@I3@", {.givenName = "Edie", .surname = "Cole"});
    }
    screen_test::click(m.screen->mergeButton());
    ASSERT_TRUE(waitUntil([&] { return m.isClosed(); })) << viewOnly;
    EXPECT_FALSE(m.result()) << viewOnly;
    EXPECT_EQ(m.h.noticeText(), viewOnly ? "This tree is view-only, so nothing was merged."
                                         : "The tree changed while you were reviewing, so nothing was merged.");
    // The edit renames a person without adding one, so 3 is the count before the merge in both
    // rounds.
    EXPECT_EQ(m.h.trees().document()->individuals().size(), 3u);
  }
}

TEST(TreeMergeScreen, IncomingTextsArePlain) {
  MergeScreen m("0 HEAD\n0 @I1@ INDI\n1 NAME <b>Ann<i> /Smith/\n1 DEAT\n2 PLAC <i>York</i>\n0 TRLR\n");
  m.screen->showTab(1);
  const std::vector<NewPersonCard*> cards = m.people();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0]->nameLabel()->text(), "<b>Ann<i> Smith");
  // QLabel guesses the format by default and would render text like this as rich text; plain
  // format shows the tags as typed.
  EXPECT_EQ(cards[0]->nameLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(cards[0]->detailsLabel()->textFormat(), Qt::PlainText);
}

}  // namespace
