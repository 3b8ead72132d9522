// The theme and the shared screen elements.
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "screens/support/screen_harness.h"
#include "theme/app_theme.h"
#include "widgets/heritage_divider.h"
#include "widgets/section_label.h"
#include "widgets/pane_scaffold.h"

namespace {

using screen_test::settle;
using screen_test::waitUntil;

// Colours are written as 0xAARRGGBB: the scrim's alpha of 0x80 makes it about half transparent.
// The background is checked twice because the theme's own value and the Qt palette's Window colour
// must agree.
TEST(AppThemeTest, PaletteTypeScaleAndSectionLabel) {
  const ThemeData& t = AppTheme::theme();
  EXPECT_EQ(t.colours.primary, 0xFF7A4F2DU);
  EXPECT_EQ(t.colours.scrim, 0x80000000U);
  EXPECT_EQ(t.colours.background, 0xFFF5EDD8U);
  EXPECT_EQ(t.palette.color(QPalette::Window).rgba(), 0xFFF5EDD8U);
  EXPECT_EQ(t.text.displayLarge.family, "Playfair Display");
  EXPECT_EQ(t.text.displayLarge.size, 57);
  EXPECT_EQ(t.text.displayLarge.letterSpacing, -0.25);
  EXPECT_EQ(t.text.titleLarge.weight, 600);
  EXPECT_EQ(t.text.titleMedium.family, "Lato");
  EXPECT_EQ(t.text.labelSmall.colour, 0xFFAA8C6EU);
  const TextStyle label = AppTheme::sectionLabel();
  EXPECT_EQ(label.family, "Lato");
  EXPECT_EQ(label.size, 11);
  EXPECT_EQ(label.weight, 700);
  EXPECT_EQ(label.letterSpacing, 1.2);
  EXPECT_EQ(label.colour, 0xFFB8872AU);
}

TEST(AppThemeTest, BundledFontsAndTintedIcons) {
  // Fonts have to be registered before the families are looked up in the next lines.
  EXPECT_TRUE(app_theme::loadFonts());
  EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Lato")));
  EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Playfair Display")));
  const QImage icon = app_theme::iconPixmap(QStringLiteral("home"), 0xFF9B2335, 24, 1).toImage();
  bool tinted = false;
  for (int y = 0; y < icon.height() && !tinted; ++y) {
    for (int x = 0; x < icon.width(); ++x) {
      const QRgb p = icon.pixel(x, y);
      // Only fully opaque pixels are compared, since the smoothed edges of an icon are partly
      // transparent. The first opaque one ends both loops; `tinted` stays false for a blank icon,
      // which would otherwise pass unnoticed.
      if (qAlpha(p) == 255) {
        EXPECT_EQ(p, 0xFF9B2335U);
        tinted = true;
        break;
      }
    }
  }
  EXPECT_TRUE(tinted) << "the icon is drawn in the tint";
}

TEST(AppThemeTest, SexColoursCompareExactly) {
  struct Case {
    std::optional<std::string> sex;
    QRgb three;
    QRgb two;
  };
  // Only the exact "M" and "F" have colours of their own. For "m", "U", an empty text or no value,
  // the three-way function gives a third colour, while the two-way one gives the same colour as
  // for "F".
  for (const Case& c : {Case{"M", 0xFF4A6FA5, 0xFF4A6FA5}, Case{"F", 0xFF9B4A6A, 0xFF9B4A6A},
                        Case{"m", 0xFF8A7A6A, 0xFF9B4A6A}, Case{"U", 0xFF8A7A6A, 0xFF9B4A6A},
                        Case{"", 0xFF8A7A6A, 0xFF9B4A6A}, Case{std::nullopt, 0xFF8A7A6A, 0xFF9B4A6A}}) {
    EXPECT_EQ(app_theme::sexColour(c.sex), c.three) << c.sex.value_or("none");
    EXPECT_EQ(app_theme::sexColourTwoWay(c.sex), c.two) << c.sex.value_or("none");
  }
}

TEST(PaneScaffoldTest, BackOnlyWhenThereIsAPageBelowAndTheVetoHolds) {
  screen_test::TestSeams seams;
  PageStack stack;
  stack.resize(600, 400);
  auto* lone = new PaneScaffold(QStringLiteral("Alone"), QString(), {}, new QWidget());
  stack.pushPage(lone);
  stack.show();
  EXPECT_FALSE(lone->backShown());
  // The header's left padding depends on the back button: 24 without it, 6 with it.
  EXPECT_EQ(lone->headerLeftPadding(), 24);
  EXPECT_FALSE(lone->hasIcon());

  auto* pushed = new PaneScaffold(QStringLiteral("Pushed"), QStringLiteral("users"), {}, new QWidget());
  stack.pushPage(pushed);
  settle();
  EXPECT_TRUE(pushed->backShown());
  EXPECT_EQ(pushed->headerLeftPadding(), 6);
  EXPECT_TRUE(pushed->hasIcon());
  // What counts is whether a page lies below this one, not how deep the stack is: `lone` is still
  // the first page although the stack now holds two.
  EXPECT_FALSE(lone->backShown());

  bool allow = false;
  PageStack::setVeto(pushed, [&] { return allow; });
  // back() goes through the veto, so the first call leaves the depth at 2 and the second, once
  // `allow` is true, brings it to 1.
  pushed->back();
  EXPECT_EQ(stack.depth(), 2) << "the page refused";
  allow = true;
  pushed->back();
  EXPECT_EQ(stack.depth(), 1);
}

TEST(PaneScaffoldTest, ALongTitleIsCutOnOneLineAndReadAsTyped) {
  screen_test::TestSeams seams;
  PageStack stack;
  stack.resize(300, 200);
  // The markup is there to be shown as typed, and the 200 wide letters cannot fit a stack 300
  // pixels wide, so the title has to be cut.
  const QString title = QStringLiteral("<b>x</b> ") + QString(200, QLatin1Char('W'));
  auto* page = new PaneScaffold(title, QString(), {}, new QWidget());
  stack.pushPage(page);
  stack.show();
  settle();
  EXPECT_EQ(page->title()->fullText(), title);
  EXPECT_TRUE(page->title()->shownText().endsWith(QChar(0x2026)));
  EXPECT_TRUE(page->title()->shownText().startsWith(QStringLiteral("<b>x</b>")));
  EXPECT_EQ(page->title()->textFormat(), Qt::PlainText);
  // A title that wrapped instead of being cut would make the header taller than this.
  EXPECT_LT(page->header()->height(), 80) << "one line";
}

TEST(SectionLabelTest, LabelsAreUpperCased) {
  EXPECT_EQ(SectionLabel(QStringLiteral("Recent people"), QStringLiteral("users")).shownText(), "RECENT PEOPLE");
  // Upper-casing can lengthen a text: "ß" becomes "SS", so six letters turn into seven.
  EXPECT_EQ(HeritageDivider(QStringLiteral("Straße")).shownText(), "STRASSE");
}

TEST(ErrorDialogTest, CopyPutsTheExactTextOnTheClipboardForTwoSeconds) {
  screen_test::ShellHarness h;
  // The markup and the line break show that the message reaches both the label and the clipboard
  // unchanged, with no tag interpreted.
  const QString text = QStringLiteral("Failed to load file: <b>x</b>.ged\nline 2");
  error_dialog::showErrorDialog(&h.window(), std::runtime_error(text.toStdString()), QStringLiteral("Could not open file"));
  ErrorDialog* dialog = h.dialog<ErrorDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("errorText"))->text(), text);
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("errorText"))->textFormat(), Qt::PlainText);
  // Sentences for the user, in the theme's text font (not a monospaced block).
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("errorText"))->font().family(),
            AppTheme::theme().text.bodyMedium.font().family());
  EXPECT_EQ(dialog->actionButton(), nullptr) << "no way out unless a screen offers one";
  EXPECT_EQ(dialog->copyButton()->text(), "Copy");
  screen_test::click(dialog->copyButton());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
  EXPECT_EQ(dialog->copyButton()->text(), "Copied!");
  // The wait runs the event loop until the button's label has changed back by itself.
  EXPECT_TRUE(waitUntil([&] { return dialog->copyButton()->text() == "Copy"; }));

  // Closing within the 2 s after Copy does no harm.
  screen_test::click(dialog->copyButton());
  screen_test::click(dialog->closeButton());
  // Waits just over the 2 s, so that the moment for changing the label back passes after the
  // dialog was closed. `dialog` must not be used from here on; the harness is asked for an open
  // one instead.
  QTest::qWait(2200);
  EXPECT_EQ(h.dialog<ErrorDialog>(), nullptr);
}

}  // namespace
