// The home screen as the keyboard and small windows meet it: the logo scaled
// whole, the standard keys (from the workspace too), Tab through cards and
// recent files, and Escape on the top dialog.
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

#include "screens/support/screen_harness.h"
#include "widgets/choice_dialog.h"

namespace {

using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

// The box of what a widget paints, without its background.
QRect paintedBox(QWidget* widget) {
  QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 0) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// Gives the window the keyboard, as the desktop does for the front window.
void activate(ShellHarness& h) {
  h.window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window(), storage_test::kHangMs));
}

TEST(HomeScreenReachTest, TheLogoShrinksWholeAndIsNeverCut) {
  // The logo's drawing is square; a cut one is not.
  for (const QSize size : {QSize(1200, 800), QSize(721, 420), QSize(500, 800), QSize(500, 600), QSize(360, 640)}) {
    ShellHarness h(size.width(), size.height());
    QWidget* logo = h.home()->findChild<QWidget*>(QStringLiteral("logo"));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->accessibleName(), "Veldra");
    const QRect drawn = paintedBox(logo);
    ASSERT_FALSE(drawn.isEmpty()) << size.width() << "x" << size.height();
    EXPECT_LE(std::abs(drawn.width() - drawn.height()), 2)
        << size.width() << "x" << size.height() << ": drawn " << drawn.width() << "x" << drawn.height();
    EXPECT_LE(drawn.height(), 180);
    EXPECT_TRUE(logo->rect().contains(drawn));
  }
}

TEST(HomeScreenReachTest, StandardKeysStartANewTreeAndOpenAFile) {
  ShellHarness h;
  activate(h);
  QTest::keyClick(&h.window(), Qt::Key_N, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr; }));
  EXPECT_EQ(h.dashboard()->titleText(), "New Family Tree");
  h.navigator().popToFirst();
  settle();

  app_test::writeAll(h.dir / "family.ged", screen_test::kGedcom);
  h.dialogs.picks.push_back(PickedFile{"family.ged", h.path("family.ged"), std::string(screen_test::kGedcom)});
  QTest::keyClick(&h.window(), Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr; }));
  EXPECT_EQ(h.dialogs.pickAsks, 1);
  EXPECT_EQ(h.dashboard()->titleText(), "family.ged");

  // The same keys work from the workspace: the new tree's workspace takes
  // the old one's place.
  app_test::writeAll(h.dir / "other.ged", screen_test::kGedcom);
  h.dialogs.picks.push_back(PickedFile{"other.ged", h.path("other.ged"), std::string(screen_test::kGedcom)});
  QPointer<DashboardScreen> first = h.dashboard();
  QTest::keyClick(&h.window(), Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return !first && h.dashboard() != nullptr; }));
  EXPECT_EQ(h.dialogs.pickAsks, 2);
  EXPECT_EQ(h.dashboard()->titleText(), "other.ged");
  EXPECT_EQ(h.navigator().depth(), 2);

  // Over unsaved edits Ctrl+N asks first: "Cancel" keeps the tree, "Don't
  // Save" starts the new one.
  h.trees().addIndividual({.givenName = "Edith"});
  settle();
  const auto answer = [&](const char* button) {
    ChoiceDialog* question = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (question = h.dialog<ChoiceDialog>()) != nullptr; })) << "no question";
    if (!question) return;
    QTest::mouseClick(question->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
  };
  QTest::keyClick(&h.window(), Qt::Key_N, Qt::ControlModifier);
  answer("choiceCancel");
  settle();
  EXPECT_TRUE(h.trees().unsaved());
  EXPECT_EQ(h.dashboard()->titleText(), "other.ged");
  QTest::keyClick(&h.window(), Qt::Key_N, Qt::ControlModifier);
  answer("choiceSecond");
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() && h.dashboard()->titleText() == "New Family Tree"; }));
  EXPECT_EQ(h.navigator().depth(), 2);
}

TEST(HomeScreenReachTest, TabWalksTheCardsThenTheRecentFilesAndKeysActOnThem) {
  ShellHarness h;
  for (const char* name : {"one.ged", "two.ged"}) {
    app_test::writeAll(h.dir / name, screen_test::kGedcom);
    ASSERT_TRUE(QCoro::waitFor(h.trees().loadFromPath(h.path(name))));
  }
  settle();
  activate(h);
  const QList<MruTile*> tiles = h.home()->tiles();
  ASSERT_EQ(tiles.size(), 2);
  h.home()->openCard()->setFocus(Qt::TabFocusReason);
  const std::vector<QWidget*> order{h.home()->openCard(), h.home()->newCard(), h.home()->serverCard(),
                                    tiles[0],           tiles[0]->removeButton(), tiles[1],
                                    tiles[1]->removeButton()};
  for (std::size_t i = 0; i < order.size(); ++i) {
    ASSERT_EQ(QApplication::focusWidget(), order[i])
        << "step " << i << ": " << QApplication::focusWidget()->metaObject()->className();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  for (ActionCard* card : {h.home()->openCard(), h.home()->newCard(), h.home()->serverCard()}) {
    EXPECT_EQ(card->accessibleName(), card->title());
  }

  // The removal shows while the keyboard is on its tile, and Space on it removes.
  tiles[1]->setFocus(Qt::TabFocusReason);
  EXPECT_FALSE(tiles[1]->removeButton()->isHidden());
  EXPECT_TRUE(tiles[0]->removeButton()->isHidden());
  QTest::keyClick(tiles[1], Qt::Key_Tab);
  QTest::keyClick(tiles[1]->removeButton(), Qt::Key_Space);
  settle();
  ASSERT_EQ(h.home()->tiles().size(), 1);
  EXPECT_EQ(h.navigator().depth(), 1) << "removing does not open";

  // Enter on a tile opens it; Enter on a card runs its action.
  QTest::keyClick(h.home()->tiles()[0], Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr; }));
  h.navigator().popToFirst();
  settle();
  QTest::keyClick(h.home()->newCard(), Qt::Key_Enter);
  ASSERT_TRUE(waitUntil([&] { return h.dashboard() != nullptr; }));
  EXPECT_EQ(h.dashboard()->titleText(), "New Family Tree");
}

TEST(HomeScreenReachTest, EscapeClosesTheTopDialogThenTheOneBelow) {
  ShellHarness h;
  activate(h);
  error_dialog::showErrorDialog(&h.window(), QStringLiteral("first"), QStringLiteral("Could not open file"));
  error_dialog::showErrorDialog(&h.window(), QStringLiteral("second"), QStringLiteral("Could not open file"));
  settle();
  ASSERT_EQ(OverlayLayer::layersOf(&h.window()).size(), 2);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  const QList<OverlayLayer*> left = OverlayLayer::layersOf(&h.window());
  ASSERT_EQ(left.size(), 1);
  EXPECT_EQ(qobject_cast<ErrorDialog*>(left[0]->content())->errorText(), "first");
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_TRUE(OverlayLayer::layersOf(&h.window()).isEmpty());

  // The keyboard taken away from the dialog: Escape still closes it, and
  // opens nothing below.
  error_dialog::showErrorDialog(&h.window(), QStringLiteral("third"), QStringLiteral("Could not open file"));
  settle();
  h.home()->openCard()->setFocus();
  ASSERT_TRUE(waitUntil([&] { return h.home()->openCard()->hasFocus(); }));
  QTest::keyClick(h.home()->openCard(), Qt::Key_Escape);
  settle();
  EXPECT_TRUE(OverlayLayer::layersOf(&h.window()).isEmpty());
  EXPECT_EQ(h.navigator().depth(), 1);
  // With no dialog left, Ctrl+N works again.
  QTest::keyClick(&h.window(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_TRUE(waitUntil([&] { return h.dashboard() != nullptr; }));
}

}  // namespace
