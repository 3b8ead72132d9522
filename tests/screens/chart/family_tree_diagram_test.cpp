// The family chart widget, driven as a user would: the first frame, taps,
// long presses, the buttons, the wheel, "Recentre on root", following the
// tree, the cards' texts and looks, and the view PNG's size and background.
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>
#include <QWheelEvent>
#include <fstream>
#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/open_tree/gedcom_provider.h"
#include "screens/chart/family_tree_diagram.h"
#include "screens/support/screen_harness.h"
#include "screens/workspace/dashboard_screen.h"
#include "theme/app_theme.h"
#include "tree_state/tree_edits.h"
#include "widgets/notice_host.h"

namespace {

using screen_test::settle;
using screen_test::waitUntil;

// Three generations: Paul (@P@) and Mary (@M@) are the parents of Rose (@R@) through @FP@, and
// Carl (@C@) is Rose's child through @FR@. That family has neither a husband nor a marriage date.
// Tests lean on these gaps and links, so a change here shifts what they expect: closing above Rose
// hides Paul, closing below her hides Carl, and @FR@ must show an empty date.
constexpr const char* kTree = R"(0 HEAD
1 CHAR UTF-8
0 @R@ INDI
1 NAME Rose /Smith/
1 SEX F
1 FAMC @FP@
1 FAMS @FR@
0 @P@ INDI
1 NAME Paul /Smith/
1 SEX M
1 FAMS @FP@
0 @M@ INDI
1 NAME Mary /Jones/
1 SEX F
1 FAMS @FP@
0 @C@ INDI
1 NAME Carl /Smith/
1 SEX M
1 FAMC @FR@
0 @FP@ FAM
1 HUSB @P@
1 WIFE @M@
1 CHIL @R@
1 MARR
2 DATE 12 MAR 1901
0 @FR@ FAM
1 WIFE @R@
1 CHIL @C@
0 TRLR
)";

// Sends the event straight to the widget, so its handler has finished when this returns. `at` is
// in the widget's own coordinates. `buttons` is what is held once the event has happened: the left
// button for a press or a drag, none for a release or a hover.
void mouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// `steps` is the vertical angle delta in eighths of a degree, 120 to a notch of a common wheel, so
// -240 is two notches towards the user. The pixel delta stays null, leaving the angle as the sole
// measure of the turn.
void wheel(QWidget* widget, QPointF at, int steps) {
  QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, steps), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

// Fake dialogs with a hook that runs while the save dialog is open.
class SaveDialogs : public app_test::FakeFileDialogs {
 public:
  std::function<void()> whileSaving;
  QCoro::Task<std::optional<std::string>> saveFile(QString title, QString proposedName,
                                                   QStringList extensions) override {
    // This function is no coroutine itself, so the hook runs at the call, before the base class
    // takes its scripted answer. A test that sets no hook gets the plain fake.
    if (whileSaving) whileSaving();
    return FakeFileDialogs::saveFile(std::move(title), std::move(proposedName), std::move(extensions));
  }
};

// The order of the members matters. The folder comes first because the paths below are built from
// it, and the provider comes last because it holds raw pointers to the preferences and the
// dialogs: it is destroyed before them, and the folder goes after them all.
struct Provider {
  QTemporaryDir tmp;
  std::filesystem::path dir{tmp.path().toStdString()};
  std::unique_ptr<JsonFilePreferences> prefs = std::make_unique<JsonFilePreferences>(tmp.filePath("prefs.json"));
  SaveDialogs dialogs;
  std::unique_ptr<GedcomProvider> provider = std::make_unique<GedcomProvider>(GedcomProvider::Services{
      .preferences = prefs.get(), .dialogs = &dialogs, .pauseAfterPick = std::chrono::milliseconds(0)});
  std::string path(const std::string& name) const { return (dir / name).string(); }
};

// A chart on `kTree` in an 800 x 600 window, with the notices and the opened persons recorded. The
// window is declared after `f`, so it is destroyed first and takes its children with it while the
// provider the chart refers to is still alive. It also has to stand before `notices`, which is
// constructed with it as parent.
struct ChartFixture {
  screen_test::TestSeams seams;
  Provider f;
  QWidget window;
  NoticeHost* notices;
  FamilyTreeDiagram* chart = nullptr;
  std::vector<std::string> opened;

  explicit ChartFixture(const std::string& root = "@R@", bool show = true) : notices(new NoticeHost(&window)) {
    {
      // The enclosing block closes the stream, so the text is on disk before the provider reads
      // it.
      std::ofstream file(f.path("tree.ged"), std::ios::binary);
      file << kTree;
    }
    // Runs the event loop until the load is done, so the chart below is built on a loaded tree.
    EXPECT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("tree.ged"))));
    chart = new FamilyTreeDiagram(*f.provider, root, [this](const std::string& id) { opened.push_back(id); },
                                  &window);
    // No layout manages the chart, so it is sized by hand along with the window; the fixed points
    // used by the tests count on this size.
    window.resize(800, 600);
    chart->resize(800, 600);
    // Without being shown the chart gets no first frame, which is the state the "Chart not ready"
    // case needs.
    if (show) window.show();
    settle();
  }

  // Empty when no notice is up, which lets tests wait for one by polling for text.
  QString notice() const { return notices->current() ? notices->current()->text : QString(); }
  std::string read(const std::string& name) const {
    std::ifstream file(f.path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  // A card that is not on the chart gives (-1, -1), a point outside the widget, so a comparison
  // with a real position fails instead of an empty optional being read.
  QPointF centre(const std::string& id) const { return chart->cardCentre(id).value_or(QPointF(-1, -1)); }
  // Press and release follow at once on the same point, so this is neither a drag nor a long
  // press. Positions should be asked for again afterwards, as a click may lay out the chart anew
  // and move its view.
  void click(QPointF at) {
    mouse(chart, QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(chart, QEvent::MouseButtonRelease, at, Qt::NoButton);
    settle();
  }
};

void expectNear(QPointF actual, QPointF expected) {
  EXPECT_NEAR(actual.x(), expected.x(), 0.01);
  EXPECT_NEAR(actual.y(), expected.y(), 0.01);
}

// The middle of the part of the widget that shows the chart (left of the
// tools' column): 368, 300 in an 800 x 600 chart.
QPointF middle(const FamilyTreeDiagram* chart) { return QRectF(chart->chartArea()).center(); }

TEST(FamilyTreeDiagram, TheFirstFrameAndRecentreCentreTheRootAtTheCurrentScale) {
  ChartFixture c;
  expectNear(c.centre("@R@"), middle(c.chart));
  // Away by the wheel and a drag, then back at the new scale.
  wheel(c.chart, QPointF(100, 100), -240);
  // Drags the canvas by 55 across and 85 down, starting near the corner, away from the root's
  // card.
  mouse(c.chart, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton);
  mouse(c.chart, QEvent::MouseMove, QPointF(60, 90), Qt::LeftButton);
  mouse(c.chart, QEvent::MouseButtonRelease, QPointF(60, 90), Qt::NoButton);
  const double scale = c.chart->state().controller().transform().scale;
  EXPECT_LT(scale, 1);
  // Proves that the view has really left the root; otherwise the check after the recentring could
  // pass with a button that does nothing.
  EXPECT_GT(QLineF(c.centre("@R@"), middle(c.chart)).length(), 10);
  EXPECT_EQ(c.chart->state().rootId(), "@R@");
  QTest::mouseClick(c.chart->recentreTool(), Qt::LeftButton);
  settle();
  expectNear(c.centre("@R@"), middle(c.chart));
  EXPECT_DOUBLE_EQ(c.chart->state().controller().transform().scale, scale);
}

TEST(FamilyTreeDiagram, TheWheelStopsAtTheScaleLimits) {
  ChartFixture c;
  // Far more turning than the range needs, so the exact equality shows the scale held at its limit
  // and not merely near it. The second loop then crosses the whole range, from 2.5 down to 0.2.
  for (int i = 0; i < 40; ++i) wheel(c.chart, QPointF(400, 300), 240);
  EXPECT_DOUBLE_EQ(c.chart->state().controller().transform().scale, 2.5);
  for (int i = 0; i < 40; ++i) wheel(c.chart, QPointF(400, 300), -240);
  EXPECT_DOUBLE_EQ(c.chart->state().controller().transform().scale, 0.2);
}

TEST(FamilyTreeDiagram, AClickReRootsAndCentresALongPressOpens) {
  ChartFixture c;
  // Clicking the present root leaves it the root.
  c.click(c.centre("@R@"));
  EXPECT_EQ(c.chart->state().rootId(), "@R@");

  c.click(c.centre("@P@"));
  EXPECT_EQ(c.chart->state().rootId(), "@P@");
  expectNear(c.centre("@P@"), middle(c.chart));
  EXPECT_TRUE(c.opened.empty());

  // Asked for after the re-rooting, which has moved Rose's card away from the middle.
  const QPointF child = c.centre("@R@");
  mouse(c.chart, QEvent::MouseButtonPress, child, Qt::LeftButton);
  // The button stays down while the event loop runs, giving the long press time to fire. The
  // release that follows must not count as a click as well, or Rose would become the root.
  EXPECT_TRUE(waitUntil([&] { return !c.opened.empty(); }));
  mouse(c.chart, QEvent::MouseButtonRelease, child, Qt::NoButton);
  settle();
  EXPECT_EQ(c.opened, std::vector<std::string>{"@R@"});
  // The long press opened the page; it did not re-root.
  EXPECT_EQ(c.chart->state().rootId(), "@P@");
}

// The legend speaks of a mouse, and what it promises works: a right click on a
// card opens the person without re-rooting; on the background it does nothing.
TEST(FamilyTreeDiagram, TheLegendsMouseWordsHold) {
  ChartFixture c;
  QStringList texts;
  for (const QLabel* label : c.chart->legend()->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) texts << label->text();
  }
  EXPECT_EQ(texts, (QStringList{QStringLiteral("Click \u2014 re-centre on person"),
                                QStringLiteral("Right-click or long click \u2014 open details"),
                                QStringLiteral("Click \u25B2 / \u25BC \u2014 load more generations"),
                                QStringLiteral("Wheel or pinch \u2014 zoom")}));

  const std::string root = c.chart->state().rootId();
  // A point in the chart's corner, clear of the cards.
  QTest::mouseClick(c.chart, Qt::RightButton, {}, QPoint(2, 2));
  EXPECT_TRUE(c.opened.empty());
  QTest::mouseClick(c.chart, Qt::RightButton, {}, c.centre("@R@").toPoint());
  EXPECT_EQ(c.opened, std::vector<std::string>{"@R@"});
  EXPECT_EQ(c.chart->state().rootId(), root);
}

TEST(FamilyTreeDiagram, ButtonsCloseAndOpenClosingCentresOpeningLeavesTheView) {
  ChartFixture c;
  // The flag picks the side of the card: true is the button towards the parents, whose click hides
  // Paul, and false the one towards the children. The assertion guards the dereference on the next
  // line.
  ASSERT_TRUE(c.chart->buttonCentre("@R@", true));
  c.click(*c.chart->buttonCentre("@R@", true));
  EXPECT_FALSE(c.chart->cardCentre("@P@"));
  expectNear(c.centre("@R@"), middle(c.chart));

  const auto before = c.chart->state().controller().transform();
  // The button's place is looked up again, since closing has changed the layout. The whole
  // transform is compared afterwards, so neither a pan nor a zoom may come with the opening.
  c.click(*c.chart->buttonCentre("@R@", true));
  EXPECT_TRUE(c.chart->cardCentre("@P@"));
  EXPECT_EQ(c.chart->state().controller().transform(), before);
}

TEST(FamilyTreeDiagram, HoveringRepaintsOnlyThatCard) {
  ChartFixture c;
  const QPointF child = c.centre("@C@");
  mouse(c.chart, QEvent::MouseMove, child, Qt::NoButton);
  // Read straight after the move, with no settling in between, so that it is the area the hover
  // itself asked for. The bounds below leave room for one card and its surroundings, far less than
  // the 800 x 600 chart.
  const QRect area = c.chart->lastUpdateRect();
  EXPECT_TRUE(area.contains(child.toPoint()));
  EXPECT_LT(area.width(), 150);
  EXPECT_LT(area.height(), 170);
}

TEST(FamilyTreeDiagram, ANewTreeKeepsTheExpansion) {
  ChartFixture c;
  c.click(*c.chart->buttonCentre("@R@", false));
  EXPECT_FALSE(c.chart->cardCentre("@C@"));
  // Changes the document through the provider alone; the chart has to notice it by itself, and
  // must keep Rose's children closed when it rebuilds.
  c.f.provider->updateIndividual("@P@", tree_edits::IndividualUpdate{.givenName = "Peter", .surname = "Smith"});
  settle();
  EXPECT_FALSE(c.chart->cardCentre("@C@"));
  // Stays false if Paul's card is missing too, so the final check covers both his presence and his
  // new name.
  bool renamed = false;
  for (const ChartCard& card : c.chart->scene().cards) {
    if (card.id == "@P@") renamed = card.person->givenName() == "Peter";
  }
  EXPECT_TRUE(renamed);
}

TEST(FamilyTreeDiagram, AnUnknownRootShowsAnEmptyCanvasWithToolsAndLegend) {
  ChartFixture c("@NOBODY@");
  EXPECT_EQ(c.chart->scene().width, 0);
  EXPECT_EQ(c.chart->scene().height, 0);
  EXPECT_TRUE(c.chart->recentreTool()->isVisible());
  EXPECT_TRUE(c.chart->saveTool()->isVisible());
  EXPECT_TRUE(c.chart->legend()->isVisible());
}

TEST(FamilyTreeDiagram, BoxesShowTheMarriageDateAsStored) {
  ChartFixture c;
  std::map<std::string, std::string> dates;
  for (const ChartBox& box : c.chart->scene().boxes) dates[box.familyId] = box.date;
  // A family without a marriage date still has its box, with an empty text. Keying by family makes
  // the order of the boxes irrelevant.
  EXPECT_EQ(dates, (std::map<std::string, std::string>{{"@FP@", "12 MAR 1901"}, {"@FR@", ""}}));
}

// The name line never stays blank while there is a surname: with no given name the surname moves
// up to it in its own case ("van Dyke") and the second line is empty. In its usual place the
// surname is in capitals. Initials are capitals as well, with "?" when both names are empty.
TEST(FamilyChartPainter, CardTexts) {
  struct Case {
    std::string given;
    std::string surname;
    QString initials;
    QString name;
    QString surnameLine;
  };
  const Case cases[] = {
      {"", "", "?", "", ""},
      {"", "van Dyke", "V", "van Dyke", ""},
      {"Ann", "Smith", "AS", "Ann", "SMITH"},
      {"Ann", "", "A", "Ann", ""},
  };
  for (const Case& c : cases) {
    const auto texts = family_chart_painter::cardTexts(
        GedcomIndividual(GedcomIndividual::Fields{.id = "@I@", .givenName = c.given, .surname = c.surname}));
    EXPECT_EQ(texts.initials, c.initials) << c.given << "/" << c.surname;
    EXPECT_EQ(texts.name, c.name) << c.given << "/" << c.surname;
    EXPECT_EQ(texts.surname, c.surnameLine) << c.given << "/" << c.surname;
  }
}

// The rows pin an order of precedence for the border: being the root wins over being hovered, and
// hovering wins over the sex. Only the exact letters "M" and "F" have colours of their own.
TEST(FamilyChartPainter, CardLooks) {
  using family_chart_painter::cardLook;
  struct Case {
    const char* name;
    bool root;
    bool hovered;
    std::optional<std::string> sex;
    QRgb border;
    double width;
  };
  const Case cases[] = {
      {"a man", false, false, "M", app_theme::withOpacity(0xFF4A6FA5, 0.35), 1.5},
      {"a woman", false, false, "F", app_theme::withOpacity(0xFF9B4A6A, 0.35), 1.5},
      {"lower-case m is neither", false, false, "m", app_theme::withOpacity(0xFF8A7A6A, 0.35), 1.5},
      {"no sex", false, false, std::nullopt, app_theme::withOpacity(0xFF8A7A6A, 0.35), 1.5},
      {"hovered", false, true, "M", app_theme::withOpacity(0xFF7A4F2D, 0.5), 1.5},
      {"the root", true, false, "M", 0xFF7A4F2D, 2.5},
      {"the root hovered", true, true, "M", 0xFF7A4F2D, 2.5},
  };
  for (const Case& c : cases) {
    const auto look = cardLook(c.root, c.hovered, c.sex);
    EXPECT_EQ(look.border, c.border) << c.name;
    EXPECT_EQ(look.borderWidth, c.width) << c.name;
  }
  EXPECT_EQ(cardLook(true, true, "F").fill, cardLook(true, false, "F").fill);
}

// The ratios behind the three rows are 0.8, 2 and 2: 7500 x 0.8 = 6000 and 3000 x 0.8 = 2400,
// while 5000 x 2 = 10000 and 226 x 2 = 452.
TEST(FamilyTreeDiagram, ViewPngSizes) {
  struct Case {
    double width;
    double height;
    int pixelsWide;
    int pixelsHigh;
  };
  for (const Case& c : {Case{7500, 3000, 6000, 2400}, Case{5000, 3000, 10000, 6000}, Case{226, 208, 452, 416}}) {
    const double ratio = family_tree_diagram::pngPixelRatio(c.width, c.height);
    EXPECT_EQ(std::lround(c.width * ratio), c.pixelsWide) << c.width;
    EXPECT_EQ(std::lround(c.height * ratio), c.pixelsHigh) << c.width;
  }
}

TEST(FamilyTreeDiagram, ASmallViewPngKeepsEmptyAreasTransparent) {
  const GedcomDocument doc(GedcomDocument::Fields{
      .individuals = {{"@R@", GedcomIndividual(GedcomIndividual::Fields{.id = "@R@", .givenName = "Ann"})}}});
  FamilyTreeState state("@R@");
  const ChartScene& scene = state.build(doc);
  const QImage picture = family_tree_diagram::renderCanvas(scene, 2);
  // One card makes a canvas of 226 x 208, doubled by the ratio of 2. The pixel (226, 208) is
  // therefore the middle of the picture, on the card, and (2, 2) lies in the margin.
  ASSERT_EQ(picture.size(), QSize(452, 416));
  EXPECT_EQ(qAlpha(picture.pixel(2, 2)), 0);
  EXPECT_GT(qAlpha(picture.pixel(226, 208)), 0);
  // An empty canvas has no picture.
  EXPECT_TRUE(family_tree_diagram::renderCanvas(FamilyTreeState("@X@").build(doc), 2).isNull());
}

TEST(FamilyTreeDiagram, TheSaveMenuWritesThePngAndTheSvg) {
  ChartFixture c;
  ASSERT_EQ(c.chart->saveMenu()->actions().size(), 2);
  EXPECT_EQ(c.chart->saveMenu()->actions()[0]->text(), "PNG image");
  EXPECT_EQ(c.chart->saveMenu()->actions()[1]->text(), "SVG (vector)");

  // The picked name has no extension: the file is written as Smith.png, while the notice repeats
  // the name as picked.
  c.f.dialogs.saves.push_back(c.f.path("Smith"));
  c.chart->saveMenu()->actions()[0]->trigger();
  EXPECT_TRUE(waitUntil([&] { return !c.notice().isEmpty(); }));
  EXPECT_EQ(c.notice(), "Chart saved: Smith");
  const std::string png = c.read("Smith.png");
  // A PNG file starts with one non-text byte followed by these three letters, hence the offset of
  // 1.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  ASSERT_EQ(c.f.dialogs.saveAsks.size(), 1u);
  EXPECT_EQ(c.f.dialogs.saveAsks[0].title, "Save chart as PNG");
  EXPECT_EQ(c.f.dialogs.saveAsks[0].proposedName, "family_tree_smith.png");
  EXPECT_EQ(c.f.dialogs.saveAsks[0].extensions, std::vector<std::string>{"png"});
  EXPECT_FALSE(c.chart->state().exporting());

  // The first notice has to go, or the next wait would end at once on the old text.
  c.notices->hideCurrent();
  // An extension in capitals counts as one, so nothing is added to the name.
  c.f.dialogs.saves.push_back(c.f.path("Smith.SVG"));
  c.chart->saveMenu()->actions()[1]->trigger();
  EXPECT_TRUE(waitUntil([&] { return !c.notice().isEmpty(); }));
  EXPECT_EQ(c.notice(), "Chart saved: Smith.SVG");
  EXPECT_NE(c.read("Smith.SVG").find("<svg"), std::string::npos);
  EXPECT_EQ(c.f.dialogs.saveAsks.back().title, "Save chart as SVG");
}

TEST(FamilyTreeDiagram, WhileSavingTheToolShowsARingAndOpensNoMenu) {
  ChartFixture c;
  bool busy = false;
  // Starts as the opposite of what is expected, like `busy`, so the test fails if the hook never
  // runs.
  bool menuOpened = true;
  bool secondAsked = false;
  c.f.dialogs.whileSaving = [&] {
    busy = c.chart->saveTool()->busy() && c.chart->state().exporting();
    QTest::mouseClick(c.chart->saveTool(), Qt::LeftButton);
    menuOpened = c.chart->saveMenu()->isVisible();
    // A second request while one runs is ignored.
    const auto asked = c.f.dialogs.saveAsks.size();
    c.chart->savePng();
    // Measured against the count taken just before the call, so it does not matter whether the
    // first save's own question has been recorded yet.
    secondAsked = c.f.dialogs.saveAsks.size() != asked;
  };
  // No path stands for a dialog the user cancelled.
  c.f.dialogs.saves.push_back(std::nullopt);
  QCoro::waitFor(c.chart->savePng());
  EXPECT_TRUE(busy);
  EXPECT_FALSE(menuOpened);
  EXPECT_FALSE(secondAsked);
  // Cancelled: quietly not busy any more.
  EXPECT_FALSE(c.chart->state().exporting());
  EXPECT_FALSE(c.chart->saveTool()->busy());
  EXPECT_TRUE(c.notice().isEmpty());
}

TEST(FamilyTreeDiagram, SaveFailuresAreNoticed) {
  {
    // Never laid out: no canvas to picture yet.
    ChartFixture c("@R@", false);
    QCoro::waitFor(c.chart->savePng());
    EXPECT_EQ(c.notice(), "Could not save chart: Chart not ready");
    // The failure comes before the dialog, so the user is not asked for a name in vain.
    EXPECT_TRUE(c.f.dialogs.saveAsks.empty());
  }
  {
    ChartFixture c("@NOBODY@");
    // This chart has been shown, but its canvas is 0 x 0 and yields a null picture, hence a
    // different message from the one above.
    QCoro::waitFor(c.chart->savePng());
    EXPECT_EQ(c.notice(), "Could not save chart: Could not encode image");
  }
  {
    ChartFixture c;
    c.f.dialogs.saves.push_back(c.f.path("missing-folder/chart"));
    QCoro::waitFor(c.chart->saveSvg());
    // Just the beginning is compared, as the reason for the failed write follows it.
    EXPECT_TRUE(c.notice().startsWith("Could not save chart: ")) << c.notice().toStdString();
    EXPECT_FALSE(c.chart->state().exporting());
  }
}

TEST(FamilyTreeDiagram, ThePickedRowsOfTheRealMenuSave) {
  ChartFixture c;
  QTest::mouseClick(c.chart->saveTool(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return c.chart->saveMenu()->isVisible(); }));
  c.f.dialogs.saves.push_back(c.f.path("view"));
  QMenu* menu = c.chart->saveMenu();
  // The rectangle is in the menu's own coordinates, as the click below expects, and the menu has
  // to be open by then.
  const QRect row = menu->actionGeometry(menu->actions()[0]);
  QTest::mouseClick(menu, Qt::LeftButton, {}, row.center());
  EXPECT_TRUE(waitUntil([&] { return !c.notice().isEmpty(); }));
  EXPECT_EQ(c.notice(), "Chart saved: view");
}

// At 500 px, on a person's "Family Tree" tab: at rest the tools stand beside
// the chart, not on a card; with a card dragged under "Save chart", a real
// click on the tool opens its menu and nothing else: the press does not reach
// the chart (no long press to open the card's page, no drag left hanging).
TEST(FamilyTreeDiagram, AClickOnSaveChartOverACardOpensTheMenuAndNotThePerson) {
  screen_test::ShellHarness h(500, 800);
  DashboardScreen* dashboard = screen_test::openTree(h, kTree);
  dashboard_screen::openPerson(dashboard->pane()->top(), "@R@");
  settle();
  QWidget* page = dashboard->pane()->top();
  QTabBar* tabs = nullptr;
  for (QTabBar* bar : page->findChildren<QTabBar*>()) {
    // The page may hold other tab bars, so the right one is known by the text of its second tab.
    if (bar->count() > 1 && bar->tabText(1) == "Family Tree") tabs = bar;
  }
  ASSERT_NE(tabs, nullptr);
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  FamilyTreeDiagram* chart = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    // Looked up afresh on each poll, as the chart may not exist yet. A centring still pending
    // would move the cards after their positions had been read, so the wait lasts until none is
    // left.
    chart = page->findChild<FamilyTreeDiagram*>();
    return chart && chart->isVisible() && !chart->state().pendingCenterId() && chart->cardCentre("@R@");
  }));
  settle();
  expectNear(chart->cardCentre("@R@").value_or(QPointF()), middle(chart));

  // At rest no card lies under a tool: the tools stand outside the chart's area.
  ChartToolFace* save = chart->saveTool();
  for (QWidget* tool : {static_cast<QWidget*>(chart->recentreTool()), static_cast<QWidget*>(save)}) {
    EXPECT_FALSE(chart->chartArea().intersects(tool->geometry()));
  }

  // The mother's card dragged to where the tool stands.
  const QPointF toolCentre = QRectF(save->geometry()).center();
  const QPointF from = *chart->cardCentre("@M@");
  // Moves the view by the distance between the two centres. The controller is driven directly, so
  // the repaint is requested by hand on the next line.
  chart->state().controller().panBy(toolCentre.x() - from.x(), toolCentre.y() - from.y());
  chart->update();
  settle();
  expectNear(*chart->cardCentre("@M@"), toolCentre);
  const auto transform = chart->state().controller().transform();

  QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
  ASSERT_TRUE(waitUntil([&] { return chart->saveMenu()->isVisible(); }));
  EXPECT_FALSE(chart->pressUnderWay());
  chart->saveMenu()->hide();
  settle();
  // With no button held this must change nothing; a press left hanging in the chart would turn the
  // move into a drag and alter the transform recorded before the click.
  QTest::mouseMove(chart, chart->chartArea().center());
  settle();
  EXPECT_EQ(chart->state().controller().transform(), transform);
  EXPECT_EQ(chart->state().rootId(), "@R@");
  // The same page is still on top, so no person's page was opened over it.
  EXPECT_EQ(dashboard->pane()->top(), page);
}

}  // namespace
