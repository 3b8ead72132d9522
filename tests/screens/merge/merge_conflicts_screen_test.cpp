// The conflicts page: its texts, answers, passes and red line over small
// three-way merges, and the pending server conflict settled through it.
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>

#include "documents/pvox_genealogy_fixtures.h"
#include "pelvox/parser.h"
#include "screens/merge/merge_conflicts_screen.h"
#include "screens/support/screen_harness.h"

namespace {

using namespace screen_test;
using pelvox::ValuePtr;

// A body of Anna with a surname, a sex and the name of her place.
ValuePtr anna(std::string_view surname, std::string_view sex, std::string_view place) {
  // The arguments are pasted between quotes without escaping, so they must not hold quotes or
  // backslashes. All else is fixed: two bodies differ only where their arguments do.
  return pelvox::parse("%pelvox 1 genealogy\ngenealogy @doc/t {\n  persons {\n    p1 { names [{ parts [{ part "
                       "\"Anna\" }, { part \"" +
                       std::string(surname) + "\" }] }], sex \"" + std::string(sex) +
                       "\" }\n  }\n  places { ashby { name \"" + std::string(place) + "\" } }\n}\n")
      .body;
}

// Three conflicts: Anna's surname and sex, and the place's name.
DocumentMerge threeConflicts() {
  // The order is the original, mine, theirs. Each field has three different values, so neither
  // side can be taken without asking.
  return DocumentMerge::of(anna("Berg", "F", "Ashby"), anna("Bergstrom", "M", "Ashby parish"),
                           anna("Berge", "U", "Ashby village"));
}

DocumentMerge oneConflict() {
  // Surname and place are the same in all three bodies; only the sex, F, M and U, is in conflict.
  return DocumentMerge::of(anna("Berg", "F", "Ashby"), anna("Berg", "M", "Ashby"), anna("Berg", "U", "Ashby"));
}

// Makes an item by hand, with no merge behind it. The detail and the three display texts are
// fixed, as the tests using it look only at values and subjects.
MergeConflictItem item(const std::string& path, const std::string& subject, ValuePtr base, ValuePtr ours,
                       ValuePtr theirs) {
  return MergeConflictItem(pelvox::MergeConflict{path, base, ours, theirs}, subject, "Detail", "o", "m", "t");
}

ValuePtr text(const char* t) { return pelvox::mk<pelvox::UText>(t); }

// Pushes the page and keeps the result it is popped with.
QCoro::Task<void> pushAwaiting(PageStack& stack, QWidget* page, QVariant& result, bool& ended) {
  // The task runs at once as far as the push, so the page is on the stack when the call returns,
  // and callers can drop the task. It resumes when the page is popped and writes through the
  // references, so the caller's variables must still be alive then. The flag is set last: whoever
  // sees it can read the result.
  result = co_await stack.push(page);
  ended = true;
}

// A missing row also gives false, so false alone does not prove that the row exists.
bool chosen(QWidget* row) { return row && row->property("chosen").toBool(); }

TEST(MergeConflictsTextTest, SentencesCounterAndLabels) {
  // The other side's name goes into the sentence as given, and the number appears only from two
  // conflicts on.
  EXPECT_EQ(merge_conflicts::headerText(QStringLiteral("someone else"), 1),
            "You and someone else changed the same detail in different ways. Everything else has been combined. "
            "Choose which version of each to keep.");
  EXPECT_EQ(merge_conflicts::headerText(QStringLiteral("anna.pvox"), 3),
            "You and anna.pvox changed the same 3 details in different ways. Everything else has been combined. "
            "Choose which version of each to keep.");
  EXPECT_EQ(merge_conflicts::counterText(0, 3), "0 of 3 chosen");
  EXPECT_EQ(merge_conflicts::theirsLabel(QStringLiteral("someone else")), "SOMEONE ELSE");
}

TEST(MergeConflictsTextTest, ChoicesFollowWhetherTheOriginalDiffers) {
  struct Case {
    const char* name;
    ValuePtr base, ours, theirs;
    std::vector<MergePick> choices;
  };
  // The original is offered only if it equals neither side, since otherwise it would repeat a
  // choice. Null stands for an absent value and is compared like any other: absent before and on
  // my side makes mine the original, while two different additions leave "neither" as a third
  // choice. The order of the choices is checked too.
  const std::vector<Case> cases = {
      {"all three differ", text("a"), text("b"), text("c"), {MergePick::mine, MergePick::theirs, MergePick::original}},
      {"the original is mine", text("a"), text("a"), text("c"), {MergePick::mine, MergePick::theirs}},
      {"the original is theirs", text("a"), text("b"), text("a"), {MergePick::mine, MergePick::theirs}},
      {"absent before and on my side", nullptr, nullptr, text("c"), {MergePick::mine, MergePick::theirs}},
      {"added on both sides", nullptr, text("b"), text("c"), {MergePick::mine, MergePick::theirs, MergePick::original}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merge_conflicts::choicesOf(item("x", "s", c.base, c.ours, c.theirs)), c.choices);
  }
}

TEST(MergeConflictsTextTest, GroupsFollowTheFirstOccurrenceOfTheirSubject) {
  // Items 0 and 2 share a subject with another item between them, so grouping by neighbouring runs
  // would give four groups instead of three.
  const std::vector<MergeConflictItem> items = {
      item("a", "Anna Berg", text("1"), text("2"), text("3")), item("b", "Place: Ashby", text("1"), text("2"), text("3")),
      item("c", "Anna Berg", text("1"), text("2"), text("3")), item("d", "Erik", text("1"), text("2"), text("3"))};
  const std::vector<merge_conflicts::SubjectGroup> groups = merge_conflicts::groupBySubject(items);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].subject, "Anna Berg");
  // Groups hold positions in the input list, not copies of the items.
  EXPECT_EQ(groups[0].items, (std::vector<int>{0, 2}));
  EXPECT_EQ(groups[1].subject, "Place: Ashby");
  EXPECT_EQ(groups[1].items, (std::vector<int>{1}));
  EXPECT_EQ(groups[2].items, (std::vector<int>{3}));
}

TEST(MergeConflictsScreenTest, AnswersCountAndAllMineThenAllTheirsSwitchEveryCard) {
  TestSeams seams;
  MergeConflictsScreen screen(threeConflicts(), QStringLiteral("someone else"));
  screen.resize(800, 900);
  screen.show();
  ASSERT_EQ(screen.state().items().size(), 3u);
  EXPECT_EQ(screen.header(),
            "You and someone else changed the same 3 details in different ways. Everything else has been combined. "
            "Choose which version of each to keep.");
  // Three cards under two headings, as Anna's surname and sex share one.
  EXPECT_EQ(screen.headings(), (QStringList{"Anna Berg", "Place: Ashby"}));
  EXPECT_EQ(screen.counter(), "0 of 3 chosen");
  // Combining stays locked until each conflict has an answer: 0 and 1 of 3 are not enough, 3 of 3
  // is.
  EXPECT_FALSE(screen.combineButton()->isEnabled());
  QWidget* theirs = screen.choiceRow(0, MergePick::theirs);
  ASSERT_NE(theirs, nullptr);
  EXPECT_TRUE(theirs->findChild<QLabel*>() != nullptr);
  EXPECT_TRUE(theirs->accessibleName().startsWith("SOMEONE ELSE: ")) << theirs->accessibleName().toStdString();
  EXPECT_NE(screen.choiceRow(0, MergePick::original), nullptr) << "all three differ";

  click(screen.choiceRow(1, MergePick::theirs));
  EXPECT_EQ(screen.counter(), "1 of 3 chosen");
  EXPECT_TRUE(chosen(screen.choiceRow(1, MergePick::theirs)));
  EXPECT_FALSE(screen.combineButton()->isEnabled());

  // Also overrides the answer just given to card 1, so all three cards end on mine.
  click(screen.keepAllMineButton());
  EXPECT_EQ(screen.counter(), "3 of 3 chosen");
  EXPECT_TRUE(screen.combineButton()->isEnabled());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(chosen(screen.choiceRow(i, MergePick::mine))) << i;
  // Switching every card replaces the earlier answers, so the mine rows must lose their mark as
  // the theirs rows gain it.
  click(screen.takeAllTheirsButton());
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(chosen(screen.choiceRow(i, MergePick::theirs))) << i;
    EXPECT_FALSE(chosen(screen.choiceRow(i, MergePick::mine))) << i;
  }
  // The keyboard answers too.
  screen.choiceRow(2, MergePick::original)->setFocus();
  // Card 2 has an original row because Ashby, Ashby parish and Ashby village all differ. Choosing
  // it replaces the answer from the button above.
  QTest::keyClick(screen.choiceRow(2, MergePick::original), Qt::Key_Space);
  EXPECT_TRUE(chosen(screen.choiceRow(2, MergePick::original)));
}

TEST(MergeConflictsScreenTest, OneConflictSaysTheSameDetail) {
  MergeConflictsScreen screen(oneConflict(), QStringLiteral("anna.pvox"));
  EXPECT_TRUE(screen.header().startsWith("You and anna.pvox changed the same detail in different ways."));
  EXPECT_EQ(screen.counter(), "0 of 1 chosen");
}

TEST(MergeConflictsScreenTest, ApplyEndsStartsAPassOrShowsTheRedLine) {
  TestSeams seams;
  std::vector<std::function<DocumentMerge(const DocumentMerge&)>> answers;
  int calls = 0;
  // Stands in for the real merge: each pass uses up the next prepared answer, even one that
  // throws. The list is captured by reference, so answers can be added after the screen is made,
  // but each must be there before its combine().
  MergeConflictsState::Resolve resolve = [&](const DocumentMerge& merge, const MergeConflictsState::Answers&) {
    return answers.at(calls++)(merge);
  };
  MergeConflictsScreen screen(threeConflicts(), QStringLiteral("someone else"), resolve);

  // A failure keeps the answers and shows the red line, which stays while
  // answers change.
  answers.push_back([](const DocumentMerge&) -> DocumentMerge { throw std::runtime_error("the patch does not apply"); });
  click(screen.keepAllMineButton());
  screen.combine();
  // The exception's own text is put after the fixed sentence.
  EXPECT_EQ(screen.errorShown(), "These choices could not be combined: the patch does not apply");
  EXPECT_EQ(screen.counter(), "3 of 3 chosen");
  click(screen.choiceRow(0, MergePick::theirs));
  EXPECT_EQ(screen.errorShown(), "These choices could not be combined: the patch does not apply");

  // A pass that leaves conflicts starts again with no answers and no red line.
  answers.push_back([](const DocumentMerge&) { return oneConflict(); });
  // The failed pass kept its three answers, so this one can run without choosing again.
  screen.combine();
  EXPECT_EQ(screen.errorShown(), "");
  EXPECT_EQ(screen.counter(), "0 of 1 chosen");
  EXPECT_FALSE(screen.combineButton()->isEnabled());
  EXPECT_TRUE(screen.header().contains("the same detail"));
  // The headings come from the new merge, so the place has gone with its conflict.
  EXPECT_EQ(screen.headings(), (QStringList{"Anna Berg"}));

  // A pass without conflicts ends the page with the body.
  const ValuePtr done = anna("Berg", "M", "Ashby");
  // Three equal bodies leave nothing to conflict, and the merged body is that same value.
  answers.push_back([&](const DocumentMerge&) { return DocumentMerge::of(done, done, done); });
  PageStack stack;
  stack.pushPage(new QWidget());
  // Shares the resolver with the first screen, so its count goes on and this page gets the third
  // answer. The QPointer turns null by itself if the page is deleted once it is popped.
  QPointer<MergeConflictsScreen> page = new MergeConflictsScreen(oneConflict(), QStringLiteral("x"), resolve);
  QVariant result;
  bool ended = false;
  pushAwaiting(stack, page, result, ended);
  click(page->keepAllMineButton());
  page->combine();
  ASSERT_TRUE(waitUntil([&] { return ended; }));
  // Checked before reading, because value() on a result of another type would just give a null
  // pointer.
  ASSERT_TRUE(result.canConvert<ValuePtr>());
  EXPECT_TRUE(pelvox::equalValues(result.value<ValuePtr>(), done));
}

TEST(MergeConflictsScreenTest, NotNowAndBackReturnNothing) {
  TestSeams seams;
  for (const bool viaBack : {false, true}) {
    SCOPED_TRACE(viaBack ? "back" : "not now");
    PageStack stack;
    stack.pushPage(new QWidget());
    auto* page = new MergeConflictsScreen(threeConflicts(), QStringLiteral("someone else"));
    // Starts as a valid value, so an invalid one at the end shows that the pop really wrote an
    // empty result.
    QVariant result = QStringLiteral("untouched");
    bool ended = false;
    pushAwaiting(stack, page, result, ended);
    // Every conflict is answered before leaving, which shows that the answers are dropped and not
    // returned.
    click(page->keepAllMineButton());
    if (viaBack) {
      page->back();
    } else {
      click(page->notNowButton());
    }
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_FALSE(result.isValid());
  }
}

TEST(MergeConflictsScreenTest, RealMergeAllTheirsCombinesIntoTheirBody) {
  MergeConflictsScreen screen(threeConflicts(), QStringLiteral("anna.pvox"));
  // No resolver is passed in this test, so the answers go through the real merge.
  click(screen.takeAllTheirsButton());
  const ValuePtr combined = screen.state().apply();
  ASSERT_TRUE(combined);
  // Compares contents, not pointers. Taking theirs for all three conflicts must rebuild the third
  // body that threeConflicts() merges.
  EXPECT_TRUE(pelvox::equalValues(combined, anna("Berge", "U", "Ashby village")));
}

// The pending server conflict, settled from the bar's "Choose versions"
// through the page's own rows and "Combine": the server then holds the answer.
TEST(MergeConflictsFlowTest, ChooseVersionsSettlesTheServerConflict) {
  using namespace std::chrono_literals;
  ServerTrees remote;
  const std::string mine = pvox_genealogy_fixtures::kSmithFamilyDocument;
  const std::string tree = remote.add("Smiths", mine);
  ShellHarness h;
  remote.signIn(h);
  h.home()->openRecent(remote.recent(tree, "Smiths"));
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr; }));
  DashboardScreen* dashboard = h.dashboard();
  // Starts from the same text as mine, so the given name is the only difference. The 11 is the
  // length of part "John" with its quotes; replace() would throw if the text were not found.
  std::string theirs = mine;
  theirs.replace(theirs.find("part \"John\""), 11, "part \"Johann\"");
  // Changed on the server after the tree was opened, so the app still holds the older text as its
  // base.
  remote.server.setDocument(tree, theirs);
  // Both sides have now changed the same name: John became Jon here and Johann on the server,
  // which makes one conflict.
  h.trees().updateIndividual("@P1@", {.givenName = "Jon", .surname = "Smith"});
  // Moves the harness's timers on instead of waiting. The merge bar is expected only after this
  // step.
  h.timers.advance(1500ms);
  ASSERT_TRUE(waitUntil([&] { return dashboard->bar() == dashboard_screen::Bar::pendingMerge; }));

  click(dashboard->findChild<QPushButton*>(QStringLiteral("chooseVersions")));
  // The page is pushed on the navigator, over the whole dashboard, not into its pane.
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<MergeConflictsScreen*>(h.navigator().top()) != nullptr; }));
  auto* page = qobject_cast<MergeConflictsScreen*>(h.navigator().top());
  EXPECT_TRUE(page->header().startsWith("You and someone else changed the same detail"));
  QWidget* row = page->choiceRow(0, MergePick::theirs);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->accessibleName().startsWith("SOMEONE ELSE: "));
  click(row);
  click(page->combineButton());
  // Waits for both: the page has closed and the provider no longer holds a pending merge.
  ASSERT_TRUE(waitUntil([&] { return h.navigator().top() == dashboard && !h.trees().pendingMerge(); }));
  // Polled on its own, as the server may receive the settled text later than the page closes.
  ASSERT_TRUE(waitUntil([&] {
    const std::optional<std::string> stored = remote.server.document(tree);
    return stored && stored->find("\"Johann\"") != std::string::npos;
  }));
  // The open tree must take the chosen name too, not just the server's copy.
  EXPECT_EQ(h.trees().document()->individuals().find("@P1@")->givenName(), "Johann");
  settle();
  EXPECT_EQ(dashboard->bar(), dashboard_screen::Bar::none);
}

}  // namespace
