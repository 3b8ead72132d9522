// The workspace as narrow windows, the keyboard and the eye meet it: every
// destination at every width, the save key, Tab order, names for the icons,
// counts grouped by the locale, the contrast of the bar's icons and of the
// view-only bar, and the person page's title.
#include <QPushButton>
#include <QToolButton>
#include <cmath>
#include <map>
#include <gtest/gtest.h>

#include "screens/server/account_section.h"
#include "screens/person/person_detail_screen.h"
#include "screens/support/screen_harness.h"
#include "screens/workspace/sidebar_item.h"
#include "theme/app_theme.h"
#include "screens/workspace/save_menu_button.h"

namespace {

using dashboard_screen::Action;
using dashboard_screen::Arrangement;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::openTree;
using screen_test::waitUntil;

// The page title of the pane's top page.
QString paneTitle(DashboardScreen* dashboard) {
  // A page is a scaffold or holds one.
  QWidget* top = dashboard->pane()->top();
  // An empty pane gives a null `top`; the cast passes that through and the second test keeps
  // findChild from being called on it, so the title comes back empty. A page that only holds a
  // scaffold is searched through its descendants.
  auto* page = qobject_cast<PaneScaffold*>(top);
  if (!page && top) page = top->findChild<PaneScaffold*>();
  return page ? page->title()->fullText() : QString();
}

// WCAG 2 contrast of two opaque colours.
double contrast(QRgb a, QRgb b) {
  // Relative luminance: each channel is made linear first, then weighted by how bright the eye
  // finds it. The weights add up to 1, so black gives 0 and white gives 1.
  const auto luminance = [](QRgb c) {
    const auto channel = [](int v) {
      const double s = v / 255.0;
      // Very dark values follow a straight line and the rest a power curve. Channel value 10 is
      // 0.0392 and takes the line; 11 is 0.0431 and takes the curve.
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
  };
  const double x = luminance(a), y = luminance(b);
  // The lighter colour is always on top of the fraction, so the order of the arguments does not
  // matter. Equal colours give 1, white and black give 1.05 / 0.05 = 21.
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// `top` laid over the opaque `below`.
QRgb over(QRgb top, QRgb below) {
  // The alpha as a share from 0 to 1. With alpha 51 the share is 0.2, so a channel of 200 over 100
  // becomes 200 * 0.2 + 100 * 0.8 = 120.
  const double t = qAlpha(top) / 255.0;
  const auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x * t + y * (1 - t))); };
  // qRgb makes the result opaque, which contrast() relies on: it reads the three channels and
  // ignores alpha.
  return qRgb(mix(qRed(top), qRed(below)), mix(qGreen(top), qGreen(below)), mix(qBlue(top), qBlue(below)));
}

TEST(DashboardReachTest, EveryDestinationIsReachableAtEveryWidth) {
  ShellHarness h;
  // Set before openTree builds the workspace, so the navigation gets this label where the account
  // section goes and the loop below can find it by its object name.
  h.screens().accountSection = [](AuthProvider&, bool, bool) -> QWidget* {
    auto* account = new QLabel(QStringLiteral("Account"));
    account->setObjectName(QStringLiteral("account"));
    return account;
  };
  DashboardScreen* dashboard = openTree(h);
  // 901 and 900, and 601 and 600, are neighbours, so a switch of arrangement that is off by one
  // pixel there shows up. One harness goes through all the widths, so a live workspace is
  // rearranged each time, not a fresh one built.
  for (int width : {1200, 901, 900, 601, 600, 500, 360}) {
    SCOPED_TRACE(width);
    h.resize(width);
    // A top-level widget does not shrink below its minimum size. Without this check a refused
    // resize would leave the rest of the loop testing a wider window than the trace says.
    ASSERT_EQ(h.window().width(), width) << "the window can be this narrow";
    // Nothing of the application bar or the navigation lies outside the window.
    for (QWidget* control : dashboard->findChildren<QAbstractButton*>()) {
      // Buttons that are hidden in this arrangement have no meaningful place, and buttons on an
      // overlay belong to neither the bar nor the navigation.
      if (!control->isVisibleTo(&h.window()) || OverlayLayer::of(control)) continue;
      // A widget's own geometry is relative to its parent, so the corner is mapped to window
      // coordinates before it is compared with the window's rectangle.
      const QRect box(control->mapTo(&h.window(), QPoint(0, 0)), control->size());
      EXPECT_TRUE(h.window().rect().contains(box)) << control->objectName().toStdString() << " "
                                                   << control->accessibleName().toStdString();
    }
    // The widget searched for the account, import and add controls: the navigation itself at wide
    // sizes, the content of the More sheet in the compact arrangement.
    QWidget* reach = dashboard->navigation();
    int sections = 0;
    if (dashboard->arrangement() == Arrangement::compact) {
      // Each visible chip adds 1, so a chip that exists but is hidden does not count. More has an
      // object name of its own and is checked apart.
      for (auto* chip : reach->findChildren<QToolButton*>(QStringLiteral("navChip"))) sections += chip->isVisible();
      EXPECT_EQ(sections, 4) << "the four sections and More";
      auto* more = reach->findChild<QToolButton*>(QStringLiteral("moreChip"));
      ASSERT_NE(more, nullptr);
      EXPECT_TRUE(more->isVisible());
      screen_test::click(more);
      settle();
      ASSERT_EQ(OverlayLayer::layersOf(&h.window()).size(), 1);
      // From here on the shared checks look inside the sheet, which must therefore stay open until
      // the add button is clicked.
      reach = OverlayLayer::layersOf(&h.window())[0]->content();
    } else {
      sections = static_cast<int>(dashboard->sectionItems().size());
      EXPECT_EQ(sections, 4);
    }
    ASSERT_NE(reach->findChild<QLabel*>(QStringLiteral("account")), nullptr);
    EXPECT_TRUE(reach->findChild<QLabel*>(QStringLiteral("account"))->isVisible());
    ASSERT_NE(reach->findChild<QPushButton*>(QStringLiteral("reviewImports")), nullptr);
    auto* add = reach->findChild<QPushButton*>(QStringLiteral("addPerson"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isVisible());
    // Clicked in both arrangements. In the compact one this also has to close the sheet, which the
    // check for leftover layers below confirms.
    screen_test::click(add);
    settle();
    EXPECT_EQ(paneTitle(dashboard), "Add Person");
    EXPECT_TRUE(OverlayLayer::layersOf(&h.window()).isEmpty()) << "the sheet closes on the way";
    // Leaves the Add Person page, so the next width starts from the same page and the pages do not
    // pile up in the pane.
    dashboard->back();
  }
}

TEST(DashboardReachTest, TheNarrowSheetOffersNoAddingOnAViewOnlyTreeAndEscapeClosesIt) {
  ShellHarness h(500);
  DashboardScreen* dashboard = openTree(h);
  h.window().activateWindow();
  // Only an active window has a focus widget, and the Escape key below is sent to that widget.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window(), storage_test::kHangMs));
  // A copy, because the document belongs to the provider, which is about to be told to show
  // something else.
  GedcomDocument tree = *h.trees().document();
  h.trees().showSharedView(tree, OpenedSharedTree{"Ann Smith"});
  settle();
  dashboard->openMore();
  settle();
  ASSERT_EQ(OverlayLayer::layersOf(&h.window()).size(), 1);
  QWidget* sheet = OverlayLayer::layersOf(&h.window())[0]->content();
  // The buttons must not exist at all: findChild also finds hidden and disabled ones, so merely
  // hiding them would fail here.
  EXPECT_EQ(sheet->findChild<QPushButton*>(QStringLiteral("addPerson")), nullptr);
  EXPECT_EQ(sheet->findChild<QPushButton*>(QStringLiteral("reviewImports")), nullptr);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  // Sent to whatever holds the focus, as a real key press would be, so the key has to find its way
  // from there to the sheet.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_TRUE(OverlayLayer::layersOf(&h.window()).isEmpty());
}

TEST(DashboardReachTest, TheSaveKeyRunsTheMenusSaveAndTheIconsHaveNames) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h);
  h.window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window(), storage_test::kHangMs));
  for (Action action : dashboard_screen::actionsShown(false)) {
    QToolButton* button = dashboard->actionButton(action);
    EXPECT_EQ(button->accessibleName(), dashboard_screen::tooltip(action));
    EXPECT_EQ(button->toolTip(), dashboard_screen::tooltip(action));
    // A test of the flag, not of equality, since policies such as StrongFocus include Tab focus
    // along with others.
    EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
  }

  // A GEDCOM tree: the key saves GEDCOM into its own file, without a dialog;
  // with Shift it asks for a name.
  QTest::keyClick(&h.window(), Qt::Key_S, Qt::ControlModifier);
  // The save finishes later than the key press, so the test waits for its notice instead of
  // looking at once.
  ASSERT_TRUE(waitUntil([&] { return h.notices().current().has_value(); }));
  EXPECT_EQ(h.noticeText(), "Family tree saved");
  EXPECT_TRUE(h.dialogs.saveAsks.empty());
  // The next save shows the same text. If this notice stayed, the next wait would end at once on
  // the old one.
  h.notices().hideCurrent();
  // The fake dialog's answer has to be queued before the key that opens the dialog.
  h.dialogs.saves.push_back(h.path("saved.ged"));
  QTest::keyClick(&h.window(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(waitUntil([&] { return h.notices().current().has_value(); }));
  EXPECT_EQ(h.noticeText(), "Family tree saved");
  // One request in all: the one from Ctrl+Shift+S. The proposed name is the file the tree was
  // opened from, while the answer sends the save to another file.
  ASSERT_EQ(h.dialogs.saveAsks.size(), 1U);
  EXPECT_EQ(h.dialogs.saveAsks[0].proposedName, h.path("family.ged"));
  EXPECT_TRUE(std::filesystem::exists(h.dir / "saved.ged"));
  h.notices().hideCurrent();

  // Not while a dialog is open, and not on a tree the user may only look at.
  error_dialog::showErrorDialog(&h.window(), QStringLiteral("x"), QStringLiteral("Could not open file"));
  settle();
  QTest::keyClick(&h.window(), Qt::Key_S, Qt::ControlModifier);
  settle();
  // With the error dialog closed, the last key press meets only the view-only tree, so the two
  // cases stay apart.
  for (OverlayLayer* layer : OverlayLayer::layersOf(&h.window())) layer->close();
  settle();
  GedcomDocument tree = *h.trees().document();
  h.trees().showSharedView(tree, OpenedSharedTree{"Ann Smith"});
  settle();
  QTest::keyClick(&h.window(), Qt::Key_S, Qt::ControlModifier);
  settle();
  // Still the single request from Ctrl+Shift+S, so neither of the last two key presses opened a
  // save dialog.
  EXPECT_EQ(h.dialogs.saveAsks.size(), 1U);
}

TEST(DashboardReachTest, TabWalksTheBarThenTheNavigationThenThePane) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h);
  h.window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window(), storage_test::kHangMs));
  // Focus starts on the refresh button, which has to be the first entry of `expected`, since step
  // 0 is compared before any Tab is pressed.
  dashboard->actionButton(Action::refresh)->setFocus(Qt::TabFocusReason);
  std::vector<QWidget*> expected;
  for (Action action : dashboard_screen::actionsShown(false)) expected.push_back(dashboard->actionButton(action));
  // The own-person panel heads the sidebar.
  expected.push_back(dashboard->navigation()->findChild<MePanel*>());
  // The sections are expected in the order in which sectionItems() lists them, so that order and
  // the Tab order have to agree.
  for (const auto& [item, entry] : dashboard->sectionItems()) expected.push_back(entry);
  expected.push_back(dashboard->navigation()->findChild<QPushButton*>(QStringLiteral("addPerson")));
  expected.push_back(dashboard->navigation()->findChild<QPushButton*>(QStringLiteral("reviewImports")));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(QApplication::focusWidget(), expected[i]) << "step " << i;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  // The order holds after the navigation is built again for another width.
  h.resize(500);
  // Save has to be the last stop of the bar, because a single Tab from it must land on a chip of
  // the narrow navigation.
  dashboard->actionButton(Action::save)->setFocus(Qt::TabFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "navChip");
}

TEST(DashboardReachTest, CountsAreGroupedTheWayTheLocaleWritesNumbers) {
  ShellHarness h;
  std::string text = "0 HEAD\n1 CHAR UTF-8\n";
  // More than a thousand people, so that a group separator is needed in the count.
  for (int i = 1; i <= 1234; ++i) text += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME P /Q/\n";
  text += "0 TRLR\n";
  DashboardScreen* dashboard = openTree(h, text);
  EXPECT_EQ(dashboard->subtitleText(), "1,234 people \u00b7 0 families");
  // A default-constructed QLocale takes the default of this moment. It is put back at the end,
  // since the default is shared by the whole process and would change the numbers in later tests.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // Only the grouping follows the locale: German writes a dot, while the words stay as they are.
  // The second argument adds the "unsaved" part.
  EXPECT_EQ(dashboard_screen::subtitle(*h.trees().document(), true), "1.234 people \u00b7 0 families \u00b7 unsaved");
  QLocale::setDefault(saved);
}

// An icon of the bar stays white on a darker ground while the pointer is over
// it: the icon at least 3:1 against the ground beside it.
TEST(DashboardReachTest, AHoveredBarIconKeepsItsContrast) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h);
  for (Action action : dashboard_screen::actionsShown(false)) {
    QToolButton* button = dashboard->actionButton(action);
    for (const bool hovered : {false, true}) {
      // Sets the hover state directly, so no real pointer is needed and its position cannot
      // disturb the picture.
      button->setAttribute(Qt::WA_UnderMouse, hovered);
      // As the bar shows it: on the bar's own background.
      const QImage image = button->parentWidget()->grab(button->geometry()).toImage();
      // Two pixels from the left edge at half height: beside the icon, but still on the button's
      // own ground.
      const QRgb ground = image.pixel(2, image.height() / 2);
      // Starting from the ground means that an icon which does not stand out leaves a contrast of
      // 1, and the check fails.
      QRgb lightest = ground;
      // The 16 by 16 square in the middle. In a picture 40 wide it runs from 20 - 8 = 12 to 27;
      // QRect's right and bottom are the last pixels inside, hence the `<=` in the loops.
      const QRect icon(image.width() / 2 - 8, image.height() / 2 - 8, 16, 16);
      for (int y = icon.top(); y <= icon.bottom(); ++y) {
        for (int x = icon.left(); x <= icon.right(); ++x) {
          // The lightest pixel stands for the icon's colour, because the pixels along its edges
          // are blended with the ground.
          if (qGray(image.pixel(x, y)) > qGray(lightest)) lightest = image.pixel(x, y);
        }
      }
      EXPECT_GE(contrast(lightest, ground), 3.0)
          << dashboard_screen::tooltip(action).toStdString() << (hovered ? ", hovered" : "");
    }
    button->setAttribute(Qt::WA_UnderMouse, false);
  }
}

TEST(DashboardReachTest, TheViewOnlyBarReadsAtAAContrast) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h);
  GedcomDocument tree = *h.trees().document();
  h.trees().showSharedView(tree, OpenedSharedTree{"Ann Smith"});
  settle();
  // The band lies over the workspace's parchment.
  const QRgb band = over(dashboard_screen::viewOnlyBackground(), ink::page);
  // 4.5:1 is the AA minimum for text of normal size; the icons above need only 3:1.
  EXPECT_GE(contrast(dashboard_screen::viewOnlyInk(), band), 4.5);
  auto* text = dashboard->findChild<QLabel*>(QStringLiteral("frameBarText"));
  ASSERT_NE(text, nullptr);
  // A colour set by the style or a style sheet reaches the palette only when the widget is
  // polished, which otherwise may wait until it is first shown.
  text->ensurePolished();
  EXPECT_EQ(text->palette().color(text->foregroundRole()).rgb(),
            QColor::fromRgba(dashboard_screen::viewOnlyInk()).rgb());
}

TEST(DashboardReachTest, OpeningAPersonPushesTheirPageOnThePane) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h);
  dashboard_screen::openPerson(dashboard->pane()->top(), "@I1@");
  auto* page = qobject_cast<PersonDetailScreen*>(dashboard->pane()->top());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->personId(), "@I1@");
  EXPECT_FALSE(page->showsMissing());
  // Called from the person page that the first call pushed, with an id the tree does not have: a
  // page still opens and says the person is missing.
  dashboard_screen::openPerson(dashboard->pane()->top(), "@I99@");
  page = qobject_cast<PersonDetailScreen*>(dashboard->pane()->top());
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->showsMissing());
}

}  // namespace

TEST(DashboardReachTest, TheNarrowChipsReachEverySectionAndBack) {
  ShellHarness h(1200);
  DashboardScreen* dashboard = openTree(h);
  // The workspace is built wide and then narrowed, so the chips under test come from a change of
  // arrangement and not from the first build.
  h.resize(500);
  settle();
  ASSERT_EQ(dashboard->arrangement(), Arrangement::compact);
  // Looks the chip up afresh by its label each time, so no pointer is kept across a change of
  // section. Gives null when no chip has the label.
  const auto chipOf = [&](NavItem item) -> QToolButton* {
    for (auto* chip : dashboard->navigation()->findChildren<QToolButton*>(QStringLiteral("navChip"))) {
      if (chip->text() == dashboard_screen::chipLabel(item)) return chip;
    }
    return nullptr;
  };
  const std::map<NavItem, std::string> pages{{NavItem::dashboard, "DashboardMain"},
                                             {NavItem::events, "EventsView"},
                                             {NavItem::allPeople, "AllPeopleView"},
                                             {NavItem::allFamilies, "AllFamiliesView"}};
  // No section follows itself, so each click has to change the page. The dashboard is returned to
  // in between, and events is reached twice.
  for (NavItem item : {NavItem::events, NavItem::dashboard, NavItem::allPeople, NavItem::dashboard,
                       NavItem::allFamilies, NavItem::events}) {
    SCOPED_TRACE(pages.at(item));
    QToolButton* chip = chipOf(item);
    ASSERT_NE(chip, nullptr);
    const QPoint centre = chip->mapTo(&h.window(), chip->rect().center());
    // childAt gives the topmost visible child at the point, so a widget lying over the chip would
    // be found instead. Null also fails, since the chip is no ancestor of null.
    QWidget* under = h.window().childAt(centre);
    EXPECT_TRUE(under == chip || chip->isAncestorOf(under))
        << "the chip is not covered: " << (under ? under->metaObject()->className() : "nothing") << " "
        << (under ? under->objectName().toStdString() : "");
    screen_test::click(chip);
    settle();
    EXPECT_EQ(dashboard->section(), item);
    ASSERT_NE(dashboard->pane()->top(), nullptr);
    EXPECT_EQ(dashboard->pane()->top()->metaObject()->className(), pages.at(item));
  }
}
