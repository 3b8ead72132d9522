// The workspace's merge flows: the sheet that chooses the merge, another
// family tree picked and compared (or not), and a copy that cannot be
// combined. The whole way through the merge screen is in real_window_test.
#include <QLocale>
#include <QPushButton>
#include <gtest/gtest.h>

#include "screens/merge/merge_flows.h"
#include "screens/support/screen_harness.h"
#include "screens/merge/tree_merge_screen.h"
#include "widgets/overlay.h"

namespace {

using screen_test::openTree;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

TEST(MergeFlowsTextTest, NoticesAndTheCopyLine) {
  EXPECT_EQ(merge_flows::treesMergedText(3, 12), "Trees merged: 3 people added and 12 matched.");
  EXPECT_EQ(merge_flows::treesMergedText(0, 0), "Trees merged: 0 people added and 0 matched.");
  // Counts are grouped as the locale writes numbers, and the noun agrees with one.
  const QLocale saved;
  // The default locale belongs to the whole process, so the one in force is saved first and put
  // back after the check. EXPECT rather than ASSERT lets a failed check still reach that line;
  // otherwise later tests would inherit US grouping.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(merge_flows::treesMergedText(1888, 1122), "Trees merged: 1,888 people added and 1,122 matched.");
  QLocale::setDefault(saved);
  EXPECT_EQ(merge_flows::treesMergedText(1, 1), "Trees merged: 1 person added and 1 matched.");
  // The flag only chooses the sentence: true gives the plain one, false adds that there was
  // nothing both sides had changed.
  EXPECT_EQ(merge_flows::combinedText("theirs.pvox", true), "Combined with theirs.pvox. Save to keep it.");
  EXPECT_EQ(merge_flows::combinedText("theirs.pvox", false),
            "Combined with theirs.pvox: nothing you both changed. Save to keep it.");
  EXPECT_EQ(merge_flows::copyLine(false), "Needs this tree saved as a genealogy document (.pvox).");
  EXPECT_TRUE(merge_flows::copyLine(true).startsWith("Combine a fellow researcher's changes"));
}

TEST(MergeFlowsTest, AGedcomTreeOffersNoCopyAndDismissingTheSheetRunsNothing) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h);
  h.screens().chooseMerge(dashboard);
  // The sheet's layer is waited for rather than expected at once. Exactly one layer means that
  // index 0 below is the sheet.
  ASSERT_TRUE(waitUntil([&] { return OverlayLayer::layersOf(&h.window()).size() == 1; }));
  QWidget* sheet = OverlayLayer::layersOf(&h.window())[0]->content();
  auto* copy = sheet->findChild<QPushButton*>(QStringLiteral("mergeAnotherCopy"));
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->isEnabled());
  auto* line = copy->findChild<QLabel*>(QStringLiteral("entryLine"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), "Needs this tree saved as a genealogy document (.pvox).");
  OverlayLayer::layersOf(&h.window())[0]->close();
  // The waiting flow must see the sheet closed before the counters are read, or a late request for
  // a file would go unnoticed.
  settle();
  EXPECT_EQ(h.dialogs.pickAsks, 0) << "no file is asked for";
  EXPECT_TRUE(h.noticeText().isEmpty());
}

TEST(MergeFlowsTest, ACancelledPickShowsNothingAndAnUnreadableFileSaysSoOnce) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h);
  // Cancelled: nothing at all.
  h.screens().chooseMerge(dashboard);
  QPushButton* another = nullptr;
  // The assignment is the condition: the wait ends once the button is found, and the pointer is
  // then already set for the click.
  ASSERT_TRUE(waitUntil([&] { return (another = h.window().findChild<QPushButton*>(QStringLiteral("mergeAnotherTree"))); }));
  screen_test::click(another);
  // No pick has been queued, so the dialog counts the request and answers as if cancelled.
  ASSERT_TRUE(waitUntil([&] { return h.dialogs.pickAsks == 1; }));
  settle();
  EXPECT_TRUE(h.noticeText().isEmpty());
  EXPECT_EQ(qobject_cast<TreeMergeScreen*>(h.navigator().top()), nullptr);

  // A file without its bytes cannot be compared: the state's text, shown once
  // and cleared.
  h.dialogs.picks.push_back(PickedFile{"other.ged", h.path("other.ged"), std::nullopt});
  // Started directly, without the sheet. The queued pick has a name and a path, but std::nullopt
  // where the bytes would be.
  merge_flows::startMerge(dashboard);
  ASSERT_TRUE(waitUntil([&] { return !h.noticeText().isEmpty(); }));
  EXPECT_TRUE(h.noticeText().startsWith("Could not compare trees: ")) << h.noticeText().toStdString();
  EXPECT_TRUE(h.noticeText().contains("Could not read file content"));
  // The error was taken out of the open-tree state when the notice showed it, so nothing can show
  // it a second time.
  EXPECT_FALSE(h.trees().error().has_value());
  EXPECT_EQ(qobject_cast<TreeMergeScreen*>(h.navigator().top()), nullptr);
}

TEST(MergeFlowsTest, ACopyOfAGedcomTreeCannotBeCombined) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h);
  // Called directly, past the button that the sheet disables, so the flow itself has to refuse,
  // and before it asks for a file: pickAsks stays 0.
  merge_flows::mergeCopy(dashboard);
  ASSERT_TRUE(waitUntil([&] { return !h.noticeText().isEmpty(); }));
  EXPECT_TRUE(h.noticeText().startsWith("Could not combine: Only a genealogy document (.pvox) can combine"));
  EXPECT_EQ(h.dialogs.pickAsks, 0);
}

}  // namespace
