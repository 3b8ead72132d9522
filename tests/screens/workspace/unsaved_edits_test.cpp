// The question about unsaved edits where the window leaves, closes or
// replaces a tree: a save that fails keeps the window and says why, "Don't
// Save" is asked only once, and a tree left by a way that did not ask is
// asked about before another replaces it.
#include <gtest/gtest.h>

#include "screens/workspace/save_menu_button.h"
#include "screens/support/screen_harness.h"
#include "widgets/choice_dialog.h"

namespace {

using screen_test::click;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

struct UnsavedFixture {
  ShellHarness h;
  DashboardScreen* dashboard = nullptr;

  UnsavedFixture() {
    app_test::writeAll(h.dir / "sub" / "family.ged", screen_test::kGedcom);
    EXPECT_TRUE(QCoro::waitFor(h.trees().loadFromPath((h.dir / "sub" / "family.ged").string())));
    dashboard = new DashboardScreen(h.scope());
    h.navigator().pushPage(dashboard);
    settle();
    h.trees().addIndividual({.givenName = "Edith"});
  }

  ChoiceDialog* question() { return h.dialog<ChoiceDialog>(); }
  ::testing::AssertionResult answer(const char* button) {
    if (!waitUntil([&] { return question() != nullptr; })) return ::testing::AssertionFailure() << "nothing asked";
    click(question()->findChild<QPushButton*>(QLatin1String(button)));
    if (!waitUntil([&] { return question() == nullptr; })) return ::testing::AssertionFailure() << "still asking";
    return ::testing::AssertionSuccess();
  }
};

TEST(UnsavedEditsTest, TheQuestionNamesTheTree) {
  UnsavedFixture f;
  EXPECT_EQ(save_menu::treeName(f.h.trees()), "family.ged");
  EXPECT_TRUE(save_menu::mustAskBeforeLeaving(f.h.trees()));
  f.h.trees().createNew();
  EXPECT_EQ(save_menu::treeName(f.h.trees()), "New Family Tree");
  EXPECT_FALSE(save_menu::mustAskBeforeLeaving(f.h.trees())) << "nothing to save yet";
  EXPECT_EQ(save_menu::unsavedText(QStringLiteral("kedit.ged")),
            QStringLiteral("Your changes to \u201ckedit.ged\u201d are not saved yet. If you don't save them, they are "
                           "lost."));
}

// Closing with "Save" when the save fails: the window stays, the failure
// names the file, and the edits stay unsaved.
TEST(UnsavedEditsTest, AFailedSaveKeepsTheWindowOpen) {
  UnsavedFixture f;
  std::filesystem::remove_all(f.h.dir / "sub");
  f.h.window().close();
  ASSERT_TRUE(f.answer("choiceMain"));
  ASSERT_TRUE(waitUntil([&] { return f.h.notices().current().has_value(); }));
  EXPECT_EQ(f.h.noticeText(), QStringLiteral("\u201cfamily.ged\u201d could not be saved because its folder no longer "
                                             "exists. Choose another folder and save again."));
  settle();
  EXPECT_TRUE(f.h.window().isVisible());
  EXPECT_TRUE(f.h.trees().unsaved());
  EXPECT_EQ(f.h.dashboard(), f.dashboard);
}

// "Don't Save" on leaving drops the edits: the home screen then opens another
// tree without asking again.
TEST(UnsavedEditsTest, DontSaveIsAskedOnce) {
  UnsavedFixture f;
  f.dashboard->back();
  ASSERT_TRUE(f.answer("choiceSecond"));
  ASSERT_TRUE(waitUntil([&] { return f.h.navigator().depth() == 1; }));
  EXPECT_FALSE(f.h.trees().unsaved());
  EXPECT_EQ(app_test::readAll(f.h.dir / "sub" / "family.ged"), screen_test::kGedcom) << "nothing written";
  f.h.home()->createNew();
  ASSERT_TRUE(waitUntil([&] { return f.h.dashboard() != nullptr; }));
  EXPECT_EQ(f.question(), nullptr);
  EXPECT_EQ(f.h.trees().document()->individualCount(), 0u);
}

// A tree left without the question (the stack emptied from elsewhere) is
// asked about before the home screen replaces it.
TEST(UnsavedEditsTest, TheHomeScreenAsksBeforeReplacingAnUnsavedTree) {
  UnsavedFixture f;
  f.h.navigator().popToFirst();
  settle();
  f.h.home()->createNew();
  ASSERT_TRUE(f.answer("choiceCancel"));
  settle();
  EXPECT_EQ(f.h.navigator().depth(), 1) << "Cancel keeps the tree";
  EXPECT_EQ(f.h.trees().document()->filename(), "family.ged");
  EXPECT_TRUE(f.h.trees().unsaved());

  f.h.home()->openRecent(f.h.trees().mruList().front());
  ASSERT_TRUE(f.answer("choiceMain"));
  ASSERT_TRUE(waitUntil([&] { return f.h.dashboard() != nullptr; }));
  EXPECT_NE(app_test::readAll(f.h.dir / "sub" / "family.ged").find("1 NAME Edith"), std::string::npos)
      << "saved before the file was opened again";
  EXPECT_EQ(f.h.trees().document()->individualCount(), 3u);
  EXPECT_FALSE(f.h.trees().unsaved());
}

}  // namespace
