// The workspace's whole-tree export sheet and the "Combining the changes…"
// dialog that the merge flows wait under.
#include <QCoro/QCoroTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

#include "screens/workspace/export_sheet.h"
#include "screens/merge/merge_conflicts_screen.h"
#include "screens/support/screen_harness.h"

namespace {

using namespace std::chrono_literals;
using screen_test::click;
using screen_test::openTree;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

// Null while no sheet exists, which lets a test poll for its appearance.
QWidget* exportSheet(ShellHarness& h) { return h.window().findChild<QWidget*>(QStringLiteral("exportSheet")); }

TEST(ExportSheetTest, ATreeWithoutPeopleGetsANoticeAndNoSheet) {
  ShellHarness h;
  // openTree would bring people with it, so this test makes an empty tree and pushes the workspace
  // itself.
  h.trees().createNew();
  auto* dashboard = new DashboardScreen(h.scope());
  h.navigator().pushPage(dashboard);
  settle();
  click(dashboard->actionButton(dashboard_screen::Action::exportImage));
  settle();
  EXPECT_EQ(h.noticeText(), export_sheet::kNoPeople);
  EXPECT_TRUE(OverlayLayer::layersOf(&h.window()).isEmpty());
}

// The sheet's buttons run the export through a fake save dialog: saved,
// cancelled, failed.
TEST(ExportSheetTest, TheSheetExportsAndSaysHowItWent) {
  struct Case {
    const char* button;
    std::optional<std::string> savedPath;  // none: the dialog is cancelled
    bool fails;
    QString notice;  // empty: none after the progress notice
  };
  // The notice names only the file, not its folder. The last case throws before the dialog is
  // asked, so its missing path plays no part.
  const std::vector<Case> cases{
      {"exportSvg", "/tmp/x.svg", false, "Saved: x.svg"},
      {"exportPng", "/tmp/y.png", false, "Saved: y.png"},
      {"exportPng", std::nullopt, false, ""},
      {"exportSvg", std::nullopt, true, "Export failed: The chart could not be drawn."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + c.notice.toStdString());
    ShellHarness h;
    DashboardScreen* dashboard = openTree(h);
    std::string askedFormat;
    // Holds the export open, so the closed sheet and the progress notice can be checked while it
    // runs.
    bool release = false;
    h.dialogs.saves.push_back(c.savedPath);
    h.screens().exportFullTree = [&](QWidget*, GedcomProvider&,
                                     std::string format) -> QCoro::Task<std::optional<std::string>> {
      // Noted before the first wait, so the test can tell that the export has started although it
      // is still held.
      askedFormat = format;
      while (!release) co_await QCoro::sleepFor(5ms);
      if (c.fails) throw std::runtime_error("The chart could not be drawn.");
      const std::optional<std::string> path =
          co_await h.dialogs.saveFile(QStringLiteral("Export"), QStringLiteral("family_tree.") + QString::fromStdString(format), {});
      if (!path) co_return std::nullopt;
      // For "/tmp/x.svg" the last slash is at 4, so the name starts at 5: "x.svg". Without a slash
      // npos + 1 wraps to 0 and the whole string is kept.
      co_return path->substr(path->rfind('/') + 1);
    };
    click(dashboard->actionButton(dashboard_screen::Action::exportImage));
    ASSERT_TRUE(waitUntil([&] { return exportSheet(h) != nullptr; }));
    click(exportSheet(h)->findChild<QPushButton*>(QString::fromLatin1(c.button)));
    ASSERT_TRUE(waitUntil([&] { return !askedFormat.empty(); }));
    EXPECT_EQ(askedFormat, std::string(c.button) == "exportSvg" ? "svg" : "png");
    EXPECT_TRUE(OverlayLayer::layersOf(&h.window()).isEmpty()) << "the sheet closes first";
    EXPECT_EQ(h.noticeText(), export_sheet::kExporting);
    EXPECT_EQ(h.notices().current()->durationMs, 30000) << "shown for 30 s";
    release = true;
    // Any change ends the wait: the result's text replaces the progress text, or, after a
    // cancelled dialog, the notice goes and the text is empty.
    ASSERT_TRUE(waitUntil([&] { return h.noticeText() != export_sheet::kExporting; }));
    EXPECT_EQ(h.noticeText(), c.notice);
  }
}

// Waits until `done` is set.
QCoro::Task<void> until(const bool& done, bool fails = false) {
  while (!done) co_await QCoro::sleepFor(5ms);
  // Thrown only after `done` is set, so the dialog is already up when the failure arrives. `done`
  // is held by reference and has to outlive the task.
  if (fails) throw std::runtime_error("The copy could not be loaded.");
}

QWidget* combiningDialog(ShellHarness& h) {
  return h.window().findChild<QWidget*>(QStringLiteral("combiningDialog"));
}

TEST(WhileCombiningTest, OnlyTheOperationClosesTheDialog) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h);
  bool done = false;
  bool ended = false;
  // The lambda captures nothing on purpose of lifetime: captures would live in the temporary
  // lambda, which is gone after this statement, while parameters are kept in the coroutine's frame
  // until it ends. The references among them point to locals of the test.
  [](QWidget* context, const bool& done, bool& ended) -> QCoro::Task<void> {
    co_await merge_conflicts::whileCombining(context, until(done));
    ended = true;
  }(dashboard, done, ended);
  ASSERT_TRUE(waitUntil([&] { return combiningDialog(h) != nullptr; }));
  OverlayLayer* layer = OverlayLayer::of(combiningDialog(h));
  ASSERT_NE(layer, nullptr);
  // The dialog has to say something while it blocks the window.
  EXPECT_FALSE(layer->findChild<QLabel*>()->text().isEmpty());
  layer->tapOutside();
  QTest::keyClick(layer, Qt::Key_Escape);
  settle();
  EXPECT_NE(combiningDialog(h), nullptr) << "neither a tap outside nor Escape closes it";
  // Ends the awaited operation; `ended` is set only once whileCombining itself has returned.
  done = true;
  ASSERT_TRUE(waitUntil([&] { return ended; }));
  settle();
  EXPECT_EQ(combiningDialog(h), nullptr);
}

// The workspace gone while the operation runs: the dialog still closes, and a
// failure still reaches the caller.
TEST(WhileCombiningTest, TheDialogClosesWhenTheWorkspaceHasGoneAndFailuresGoOn) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h);
  bool done = false;
  std::optional<std::string> failure;
  bool ended = false;
  [](QWidget* context, const bool& done, std::optional<std::string>& failure, bool& ended) -> QCoro::Task<void> {
    // Nothing awaits this task, so the exception is caught inside it and handed to the test
    // through `failure`.
    try {
      co_await merge_conflicts::whileCombining(context, until(done, true));
    } catch (const std::exception& e) {
      failure = e.what();
    }
    ended = true;
  }(dashboard, done, failure, ended);
  ASSERT_TRUE(waitUntil([&] { return combiningDialog(h) != nullptr; }));
  // Takes the workspace away while the operation still waits, so the `context` given to
  // whileCombining is no longer there when it ends.
  h.navigator().popToFirst();
  settle();
  done = true;
  // Reached on success and on failure alike, since `ended` is set after the catch block; `failure`
  // then tells which it was.
  ASSERT_TRUE(waitUntil([&] { return ended; }));
  settle();
  EXPECT_EQ(failure, std::optional<std::string>("The copy could not be loaded."));
  EXPECT_EQ(combiningDialog(h), nullptr) << "no modal left over the home screen";
}

}  // namespace
