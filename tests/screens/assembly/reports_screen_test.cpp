/*
 * Checks the report page at two levels: plain functions and the state object through tables of
 * inputs and results, then the live page inside a shell harness that stands in for the window, the
 * file dialogs and the notices. A page test opens a tree, acts through a named control or a method
 * of the page, lets the event loop settle, and reads back state, widgets, notices or written
 * files. The form is rebuilt on a change, so controls are looked up by object name again after
 * each step instead of being kept. Answers to the save dialog are queued before the report is
 * created, and a run with no queued answer counts as a cancelled dialog.
 */
#include "screens/tree_tools/reports_screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QWheelEvent>

#include "app/reports_run/graphic_canvas.h"
#include "screens/person/person_picker.h"
#include "screens/support/screen_harness.h"
#include "widgets/choice_dialog.h"

// The bundled chart artworks taken out of the resources and put back.
void removeChartArtworks() { Q_CLEANUP_RESOURCE(veldra_chart_artworks); }
// Both helpers stand outside the anonymous namespace because the Qt resource macros declare an
// external function at the place of use. Inside a namespace they would name a function that does
// not exist there, and the link would fail.
void restoreChartArtworks() { Q_INIT_RESOURCE(veldra_chart_artworks); }

namespace {

using namespace reports_screen;
using screen_test::ShellHarness;
using screen_test::settle;
using screen_test::waitUntil;

// A family of three generations: Ann Hall with her parents and a grandfather.
const char* const kHalls =
    "0 HEAD\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Ann /Hall/\n1 SEX F\n1 BIRT\n2 DATE 1900\n1 DEAT\n2 DATE 1970\n1 FAMC @F1@\n"
    "0 @I2@ INDI\n1 NAME John /Hall/\n1 SEX M\n1 BIRT\n2 DATE 1870\n1 DEAT\n2 DATE 1940\n1 FAMS @F1@\n1 FAMC @F2@\n"
    "0 @I3@ INDI\n1 NAME Mary /Stone/\n1 SEX F\n1 BIRT\n2 DATE 1872\n1 DEAT\n2 DATE 1950\n1 FAMS @F1@\n"
    "0 @I4@ INDI\n1 NAME Tom /Hall/\n1 SEX M\n1 BIRT\n2 DATE 1840\n1 DEAT\n2 DATE 1900\n1 FAMS @F2@\n"
    "0 @F1@ FAM\n1 HUSB @I2@\n1 WIFE @I3@\n1 CHIL @I1@\n"
    "0 @F2@ FAM\n1 HUSB @I4@\n1 CHIL @I2@\n0 TRLR\n";

TEST(ReportsStateTest, ChoicesTable) {
  // A current value outside the fixed 1 to 5 is added ahead of 99, so 7 can still be shown as
  // selected. A value already in the list, such as 4, is not repeated.
  EXPECT_EQ(generationChoices(7), (std::vector<int>{1, 2, 3, 4, 5, 7, 99}));
  EXPECT_EQ(generationChoices(4), (std::vector<int>{1, 2, 3, 4, 5, 99}));
  EXPECT_EQ(generationLabel(99), QStringLiteral("All"));
  EXPECT_EQ(generationLabel(7), QStringLiteral("7"));
  // An unlisted value is inserted in ascending order, 95 between 90 and 100, while 100 is already
  // there and leaves the list as it is.
  EXPECT_EQ(livingYearChoices(95), (std::vector<int>{70, 80, 90, 95, 100, 110, 120}));
  EXPECT_EQ(livingYearChoices(100), (std::vector<int>{70, 80, 90, 100, 110, 120}));
  // The vectors are compared in order, so these rows fix the order of the formats as well as their
  // presence. The wall chart has png and svg, which the ancestor report lacks.
  EXPECT_EQ(formatsFor(ReportType::wallChart),
            (std::vector<ReportFormat>{ReportFormat::pdf, ReportFormat::png, ReportFormat::svg, ReportFormat::html,
                                       ReportFormat::pvox, ReportFormat::csv}));
  EXPECT_EQ(formatsFor(ReportType::ancestor),
            (std::vector<ReportFormat>{ReportFormat::pdf, ReportFormat::html, ReportFormat::csv, ReportFormat::pvox}));
}

TEST(ReportsStateTest, StartingRootTable) {
  using Ids = std::vector<std::string>;
  // The given person wins even though the recent list does not contain I7. Only without one is the
  // first recent id used, and with neither there is no root.
  EXPECT_EQ(startingRoot(std::string("I7"), Ids{"I2"}), "I7");
  EXPECT_EQ(startingRoot(std::nullopt, Ids{"I2", "I3"}), "I2");
  EXPECT_EQ(startingRoot(std::nullopt, Ids{}), std::nullopt);
}

TEST(ReportsStateTest, FileNameTable) {
  // An extension counts as present only when it is the last one, and its case is ignored:
  // Chart.PNG stays as typed, while chart.png.txt gains a second .png.
  const std::tuple<const char*, const char*, const char*> rows[] = {
      {"/tmp/chart", "png", "/tmp/chart.png"},
      {"/tmp/Chart.PNG", "png", "/tmp/Chart.PNG"},
      {"/tmp/chart.png.txt", "png", "/tmp/chart.png.txt.png"},
      {"C:\\Reports\\ann", "pdf", "C:\\Reports\\ann.pdf"},
  };
  for (const auto& [path, extension, result] : rows) EXPECT_EQ(withExtension(path, extension), result);
  // Forward slashes and backslashes both separate segments, whatever the platform, and a name
  // without either comes back whole.
  EXPECT_EQ(lastSegment("/tmp/chart"), "chart");
  EXPECT_EQ(lastSegment("C:\\Reports\\ann"), "ann");
  EXPECT_EQ(lastSegment("plain"), "plain");
}

TEST(ReportsStateTest, RowsShownTable) {
  // The wall and family options are copies with single fields replaced, so what is not named in
  // copyWith has the same defaults in all three.
  ReportOptions descendant;
  ReportOptions wall = descendant.copyWith({.type = ReportType::wallChart});
  ReportOptions family = descendant.copyWith({.type = ReportType::familyGroup, .living = LivingPolicy::include});
  // The seven flags are matched by position, so reordering the fields of RowsShown would change
  // what these rows mean. Between pdf and csv for the same options only the last flag differs.
  EXPECT_EQ(rowsShown(descendant, ReportFormat::pdf), (RowsShown{true, true, true, true, false, false, true}));
  EXPECT_EQ(rowsShown(descendant, ReportFormat::csv), (RowsShown{true, true, true, true, false, false, false}));
  EXPECT_EQ(rowsShown(wall, ReportFormat::pdf), (RowsShown{true, false, true, false, true, true, false}));
  EXPECT_EQ(rowsShown(family, ReportFormat::html), (RowsShown{false, false, false, false, false, false, true}));
}

TEST(ReportsStateTest, FormatFollowsTheTypeAndPresetsClear) {
  ReportsState state;
  EXPECT_EQ(state.selectedPresetId, std::string(kStartingPreset));
  EXPECT_EQ(state.options.generations, 4);
  EXPECT_EQ(state.options.living, LivingPolicy::nameOnly);
  EXPECT_FALSE(state.canDeletePreset());
  state.applyPreset("builtin:wall-chart");
  EXPECT_EQ(state.options.type, ReportType::wallChart);
  // The descendant report cannot be written as svg, so the change of type falls back to pdf.
  // Changing an option also drops the selected preset.
  state.format = ReportFormat::svg;
  state.setOptions(state.options.copyWith({.type = ReportType::descendant}));
  EXPECT_EQ(state.format, ReportFormat::pdf);
  EXPECT_FALSE(state.selectedPresetId);
  // The counterpart of the svg case: csv exists for both types, so the change of type keeps it.
  state.format = ReportFormat::csv;
  state.setOptions(state.options.copyWith({.type = ReportType::wallChart}));
  EXPECT_EQ(state.format, ReportFormat::csv);
  // The preset carries 7 generations in its own copy of the options; the state takes that value
  // over only when the preset is applied.
  ReportPreset mine{"user:1", "Mine", state.options.copyWith({.generations = 7}), false};
  state.presets.push_back(mine);
  state.applyPreset("user:1");
  EXPECT_TRUE(state.canDeletePreset());
  EXPECT_EQ(state.initialPresetName(), QStringLiteral("Mine"));
  EXPECT_EQ(state.options.generations, 7);
}

// Shared setup for the page tests. The screen pointer stays null until open() or the test itself
// sets it, and every helper below open() dereferences it, so none may be called earlier.
struct ReportsScreenFixture : ::testing::Test {
  ShellHarness h;
  ReportsScreen* screen = nullptr;

  // The tree, the user's own person when given, then the screen.
  void open(std::optional<std::string> me = std::nullopt) {
    // The order matters: the page settles on its starting person when it is constructed, so the
    // tree and the user's own person must be in place before that.
    screen_test::openTree(h, kHalls);
    if (me) QCoro::waitFor(h.trees().setMeId(me));
    screen = new ReportsScreen(h.trees());
    h.dashboard()->openInPane(screen);
    settle();
  }
  // Returns null when no such control exists. The result should not be kept across a change, since
  // the rebuilt form holds new widgets under the same names.
  template <typename T>
  T* find(const QString& name) { return screen->findChild<T*>(name); }
  // Asks whether the widget would be visible if the page were, so the state of the window does not
  // matter. A row that was never built and a row that is hidden both give false.
  bool shown(const QString& name) {
    auto* widget = screen->findChild<QWidget*>(name);
    return widget && widget->isVisibleTo(screen);
  }
  // Creation runs on after create() returns, and the end of busy marks its completion. Not usable
  // when a question dialog will appear, because busy then lasts until somebody answers. A failed
  // assertion here leaves only this helper, not the calling test.
  void createAndWait() {
    screen->create();
    ASSERT_TRUE(waitUntil([this] { return !screen->state().busy; }));
    settle();
  }
  // Picks an entry by its exact text. Setting the index from code does not emit activated, which
  // Qt keeps for a choice made by the user, so it is emitted by hand. The combo may be replaced as
  // a result and is not touched afterwards.
  void choose(const QString& box, const QString& text) {
    auto* combo = find<QComboBox>(box);
    ASSERT_TRUE(combo) << box.toStdString();
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    settle();
  }
};

TEST_F(ReportsScreenFixture, StartsFromMeThenTheMostRecentThenNobody) {
  screen_test::openTree(h, kHalls);
  // The views are recorded with @I2@ last, so @I2@ is the most recent one and is expected as the
  // root.
  h.trees().recordIndividualView("@I3@");
  h.trees().recordIndividualView("@I2@");
  // Built directly and never placed in a pane, so nothing else owns it and the test deletes it.
  auto* recent = new ReportsScreen(h.trees());
  EXPECT_EQ(recent->state().rootId, "@I2@");
  delete recent;
  QCoro::waitFor(h.trees().setMeId(std::string("@I1@")));
  // The recorded views are still there, so getting @I1@ shows that the user's own person takes
  // precedence over them.
  auto* me = new ReportsScreen(h.trees());
  EXPECT_EQ(me->state().rootId, "@I1@");
  EXPECT_EQ(me->findChild<QLabel*>(QStringLiteral("rootName"))->text(), QStringLiteral("Ann Hall"));
  delete me;
}

TEST_F(ReportsScreenFixture, WithoutAPersonBothButtonsAskForOne) {
  open();
  EXPECT_EQ(find<QLabel>(QStringLiteral("rootName"))->text(), QStringLiteral("Choose a person"));
  createAndWait();
  EXPECT_EQ(h.noticeText(), kChooseRoot);
  // The missing person is noticed before the save dialog is opened, so no file name is ever asked
  // for.
  EXPECT_TRUE(h.dialogs.saveAsks.empty());
  // Clears the first notice; otherwise the check after the preview would pass on the text left by
  // create().
  h.notices().hideCurrent();
  screen->preview();
  ASSERT_TRUE(waitUntil([this] { return !screen->state().busy; }));
  EXPECT_EQ(h.noticeText(), kChooseRoot);
}

TEST_F(ReportsScreenFixture, NoTreeShowsItsSentence) {
  // No tree is opened in the harness, and the page is a local one that never reaches the fixture's
  // pointer, so it is deleted here.
  auto* page = new ReportsScreen(h.trees());
  auto* label = page->findChild<QLabel*>(QStringLiteral("reportsNoTree"));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), kNoTree);
  delete page;
}

TEST_F(ReportsScreenFixture, RowsFollowTheOptions) {
  open();
  // The page starts with living people shown by name only, for which the years limit matters;
  // including everything makes that row pointless.
  EXPECT_TRUE(shown(QStringLiteral("livingYears")));
  EXPECT_TRUE(shown(QStringLiteral("pageSize")));
  choose(QStringLiteral("living"), QStringLiteral("Include everything"));
  EXPECT_FALSE(shown(QStringLiteral("livingYears")));
  EXPECT_FALSE(screen->state().selectedPresetId);
  // An index of -1 selects nothing, which is what makes a combo box show its placeholder text.
  EXPECT_EQ(find<QComboBox>(QStringLiteral("presetBox"))->currentIndex(), -1);
  EXPECT_EQ(find<QComboBox>(QStringLiteral("presetBox"))->placeholderText(), kCustomSettings);
  find<QToolButton>(QStringLiteral("format-csv"))->click();
  settle();
  EXPECT_FALSE(shown(QStringLiteral("pageSize")));
  EXPECT_TRUE(shown(QStringLiteral("formatNote")));
  find<QRadioButton>(QStringLiteral("type-wallChart"))->click();
  settle();
  // The wall chart can also be written as csv, so the format survives the change of type. The png
  // button is offered although csv is the one selected.
  EXPECT_EQ(screen->state().format, ReportFormat::csv);
  EXPECT_FALSE(shown(QStringLiteral("pageSize")));
  EXPECT_TRUE(shown(QStringLiteral("artwork")));
  EXPECT_TRUE(shown(QStringLiteral("format-png")));
  // Chosen so that the next change of type starts from a format the ancestor report does not have
  // and must fall back to pdf.
  find<QToolButton>(QStringLiteral("format-svg"))->click();
  settle();
  find<QRadioButton>(QStringLiteral("type-ancestor"))->click();
  settle();
  EXPECT_EQ(screen->state().format, ReportFormat::pdf);
  EXPECT_FALSE(shown(QStringLiteral("format-png")));
  choose(QStringLiteral("living"), QStringLiteral("Leave them out"));
  choose(QStringLiteral("generations"), QStringLiteral("All"));
  // The entry labelled All is stored as the number 99.
  EXPECT_EQ(screen->state().options.generations, 99);
}

// The form is made anew on every change; a change made from the keyboard
// leaves the focus on the control that made it.
TEST_F(ReportsScreenFixture, AChangeFromTheKeyboardKeepsTheFocus) {
  open(std::string("@I1@"));
  // Keyboard focus belongs to the active window, so without this the application would report no
  // focus widget.
  h.window().activateWindow();
  auto* wall = find<QRadioButton>(QStringLiteral("type-wallChart"));
  ASSERT_TRUE(wall);
  wall->setFocus();
  QTest::keyClick(wall, Qt::Key_Space);
  settle();
  ASSERT_EQ(screen->state().options.type, ReportType::wallChart);
  // Focus is read from the application and compared by name, because the control that now has it
  // is a new object with the old name. The earlier pointer serves only as an address to compare
  // with and must not be dereferenced.
  QWidget* focused = QApplication::focusWidget();
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->objectName(), QStringLiteral("type-wallChart"));
  EXPECT_NE(focused, wall) << "the form was made anew";
  auto* places = find<QCheckBox>(QStringLiteral("places"));
  ASSERT_TRUE(places);
  places->setFocus();
  QTest::keyClick(places, Qt::Key_Space);
  settle();
  ASSERT_TRUE(QApplication::focusWidget());
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("places"));

  // Preview from the keyboard: the button is disabled while the report is
  // built, and has the focus again when the preview closes with Escape.
  auto* preview = find<QPushButton>(QStringLiteral("previewButton"));
  ASSERT_TRUE(preview);
  preview->setFocus();
  QTest::keyClick(preview, Qt::Key_Space);
  // The type is the wall chart by now, so the preview shows a drawing and its view can serve as
  // the sign that it is open.
  ASSERT_TRUE(waitUntil([this] { return h.window().findChild<SceneView*>() != nullptr; }));
  settle();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  // Waits until the view no longer exists, since the overlay may be removed some turns after the
  // key press.
  ASSERT_TRUE(waitUntil([this] { return h.window().findChild<SceneView*>() == nullptr; }));
  ASSERT_TRUE(QApplication::focusWidget());
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("previewButton"));

  // A format chosen with the mouse: the click gives the focus to the form's
  // scroll area (its buttons take the focus only from Tab), which hands it
  // on; it stays in the pane, not on the window's back button.
  auto* pdf = find<QToolButton>(QStringLiteral("format-pdf"));
  ASSERT_TRUE(pdf);
  QTest::mouseClick(pdf, Qt::LeftButton);
  settle();
  ASSERT_TRUE(QApplication::focusWidget());
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("reportsScroll"));

  // While another window is active (a file dialog that has just closed), the
  // window keeps the control it will give the focus to when it is active again.
  find<QPushButton>(QStringLiteral("previewButton"))->setFocus();
  // A second top-level window takes the activation away, so the rebuild below happens while the
  // page's window is inactive.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other, storage_test::kHangMs));
  // click() is used instead of a simulated mouse press, so the form is rebuilt without the focus
  // moving to what lies under the pointer.
  find<QToolButton>(QStringLiteral("format-svg"))->click();
  settle();
  // The window's own focusWidget() remembers its focused child even while the window is inactive;
  // the application-wide one would not report it here.
  ASSERT_TRUE(h.window().focusWidget());
  EXPECT_EQ(h.window().focusWidget()->objectName(), QStringLiteral("previewButton"));
}

// The wheel over a choice without the focus leaves it, and the choice lets
// the event go (the window system's wheel events then scroll the form); once
// the choice has the focus, the wheel turns it.
TEST_F(ReportsScreenFixture, TheWheelPassesOverAChoiceWithoutTheFocus) {
  open(std::string("@I1@"));
  // Sends one wheel step to the centre of the widget and returns whether the widget accepted it.
  // Angles are in eighths of a degree, so -120 is 15 degrees, the usual single notch, turned
  // towards the user.
  const auto wheelOver = [](QWidget* widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    settle();
    return wheel.isAccepted();
  };
  auto* living = find<QComboBox>(QStringLiteral("living"));
  ASSERT_TRUE(living);
  const LivingPolicy before = screen->state().options.living;
  EXPECT_FALSE(wheelOver(living)) << "left for the form to scroll";
  EXPECT_EQ(screen->state().options.living, before) << "the choice stays";
  EXPECT_FALSE(living->hasFocus());

  // The combo box can have the focus only in an active window, so the activation is awaited before
  // the focus is set.
  h.window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window(), storage_test::kHangMs));
  living->setFocus();
  wheelOver(living);
  EXPECT_NE(screen->state().options.living, before) << "a focused choice turns";
}

TEST_F(ReportsScreenFixture, PresetsSaveSelectAndDelete) {
  open();
  // A blank name saves nothing.
  screen->savePreset();
  settle();
  auto* dialog = h.window().findChild<QLineEdit*>(QStringLiteral("presetName"));
  ASSERT_TRUE(dialog);
  // Spaces alone count as blank once trimmed, so the list must still have just the built-in
  // presets.
  dialog->setText(QStringLiteral("   "));
  QTest::keyClick(dialog, Qt::Key_Return);
  settle();
  EXPECT_EQ(screen->state().presets.size(), ReportPreset::builtIns().size());
  // Moves the options away from the starting preset, so that the saved preset holds a value that
  // can be recognised after it has been deleted.
  choose(QStringLiteral("generations"), QStringLiteral("2"));
  screen->savePreset();
  settle();
  dialog = h.window().findChild<QLineEdit*>(QStringLiteral("presetName"));
  ASSERT_TRUE(dialog);
  dialog->setText(QStringLiteral("  Two generations "));
  h.window().findChild<QPushButton*>(QStringLiteral("presetSave"))->click();
  ASSERT_TRUE(waitUntil([this] { return screen->state().presets.size() == ReportPreset::builtIns().size() + 1; }));
  settle();
  EXPECT_EQ(screen->state().presets.back().name, "Two generations");
  EXPECT_EQ(screen->state().selectedPresetId, screen->state().presets.back().id);
  EXPECT_EQ(find<QComboBox>(QStringLiteral("presetBox"))->currentText(), QStringLiteral("Two generations"));
  EXPECT_TRUE(shown(QStringLiteral("presetDeleteButton")));
  // Stored in the preferences, read again by a new screen.
  EXPECT_EQ(ReportsScreen(h.trees()).state().presets.size(), ReportPreset::builtIns().size() + 1);
  // Deleting removes the preset and its selection but leaves the options it had set, hence
  // generations still being 2 below.
  find<QToolButton>(QStringLiteral("presetDeleteButton"))->click();
  ASSERT_TRUE(waitUntil([this] { return screen->state().presets.size() == ReportPreset::builtIns().size(); }));
  settle();
  EXPECT_FALSE(screen->state().selectedPresetId);
  EXPECT_EQ(screen->state().options.generations, 2);
  EXPECT_FALSE(shown(QStringLiteral("presetDeleteButton")));
  // An option change hides the delete button of a selected user preset.
  choose(QStringLiteral("presetBox"), QStringLiteral("Ancestors, 5 generations"));
  EXPECT_EQ(screen->state().options.type, ReportType::ancestor);
}

TEST_F(ReportsScreenFixture, CreatesTheFileWithItsExtension) {
  open();
  screen->pickRoot();
  settle();
  auto* picker = h.window().findChild<PersonPickerList*>();
  ASSERT_TRUE(picker);
  // The position among the shown names is used as the row in the list's model, so both must have
  // the same order.
  const int ann = static_cast<int>(picker->shownNames().indexOf(QStringLiteral("Ann Hall")));
  ASSERT_GE(ann, 0);
  QListView* list = picker->listView();
  // Items are painted in the viewport and visualRect() is in its coordinates, so the click has to
  // go there and not to the list itself.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(ann, 0)).center());
  ASSERT_TRUE(waitUntil([this] { return screen->state().rootId == std::optional<std::string>("@I1@"); }));
  settle();
  EXPECT_EQ(find<QLabel>(QStringLiteral("rootName"))->text(), QStringLiteral("Ann Hall"));

  find<QRadioButton>(QStringLiteral("type-wallChart"))->click();
  choose(QStringLiteral("sheet"), QStringLiteral("A4 (210 × 297)"));
  find<QToolButton>(QStringLiteral("format-png"))->click();
  settle();
  // The answer has no extension on purpose: the page must add .png to the file, while the notice
  // repeats the name as it was given.
  h.dialogs.saves.push_back(h.path("chart"));
  createAndWait();
  ASSERT_EQ(h.dialogs.saveAsks.size(), 1u);
  EXPECT_EQ(h.dialogs.saveAsks[0].title, "Save Pedigree wall chart");
  EXPECT_EQ(h.dialogs.saveAsks[0].extensions, std::vector<std::string>{"png"});
  EXPECT_EQ(h.noticeText(), QStringLiteral("Report saved: chart"));
  const QImage written(QString::fromStdString(h.path("chart.png")));
  // Six pixels for each millimetre of A4: 210 × 6 = 1260 and 297 × 6 = 1782.
  EXPECT_EQ(written.size(), QSize(1260, 1782));
  // The typed name must not exist as a second file beside chart.png.
  EXPECT_FALSE(std::filesystem::exists(h.dir / "chart"));

  // The extension is already there in capitals, so the name is used unchanged.
  h.dialogs.saves.push_back(h.path("Chart.PNG"));
  createAndWait();
  EXPECT_TRUE(std::filesystem::exists(h.dir / "Chart.PNG"));
  EXPECT_EQ(h.noticeText().isEmpty(), false);
}

// A sheet too small for the generations asked says how many it holds, and
// which sheet holds them all.
TEST_F(ReportsScreenFixture, TheSheetSaysHowManyGenerationsItHolds) {
  open();
  find<QRadioButton>(QStringLiteral("type-wallChart"))->click();
  settle();
  choose(QStringLiteral("sheet"), QStringLiteral("A4 (210 × 297)"));
  // The numbers in the expected note hold only for 4 generations and no artwork, so changed
  // defaults stop the test here instead of at the wording.
  ASSERT_EQ(screen->state().options.generations, 4);
  ASSERT_FALSE(screen->state().options.artworkId);
  QLabel* note = find<QLabel>(QStringLiteral("sheetNote"));
  ASSERT_TRUE(note);
  EXPECT_EQ(note->text(), QStringLiteral("The A4 sheet holds 3 of the 4 generations with lettering of at least 6 pt; "
                                         "all 4 fit on the A3 sheet."));
  // A3 holds all four generations, so the label is not merely hidden but absent from the form.
  choose(QStringLiteral("sheet"), QStringLiteral("A3 (297 × 420)"));
  EXPECT_FALSE(find<QLabel>(QStringLiteral("sheetNote")));
}

TEST_F(ReportsScreenFixture, AskesBeforeReplacingTheFileTheExtensionNames) {
  open(std::string("@I4@"));
  find<QToolButton>(QStringLiteral("format-csv"))->click();
  settle();
  // The save dialog answers "people", which does not exist; the file really at risk is people.csv,
  // so the page itself has to ask.
  app_test::writeAll(h.dir / "people.csv", "kept");
  h.dialogs.saves.push_back(h.path("people"));
  // Called directly because createAndWait() would wait for busy to end while the question is still
  // open.
  screen->create();
  ASSERT_TRUE(waitUntil([this] { return h.dialog<ChoiceDialog>() != nullptr; }));
  // The second button declines and the main button further down replaces; either way busy has to
  // end.
  h.dialog<ChoiceDialog>()->findChild<QPushButton*>(QStringLiteral("choiceSecond"))->click();
  ASSERT_TRUE(waitUntil([this] { return !screen->state().busy; }));
  EXPECT_EQ(app_test::readAll(h.dir / "people.csv"), "kept");
  h.dialogs.saves.push_back(h.path("people"));
  screen->create();
  ASSERT_TRUE(waitUntil([this] { return h.dialog<ChoiceDialog>() != nullptr; }));
  h.dialog<ChoiceDialog>()->findChild<QPushButton*>(QStringLiteral("choiceMain"))->click();
  ASSERT_TRUE(waitUntil([this] { return !screen->state().busy; }));
  // The three bytes are the UTF-8 byte order mark at the start of the csv, which shows that the
  // old content was replaced.
  EXPECT_TRUE(app_test::readAll(h.dir / "people.csv").starts_with("\xEF\xBB\xBF"));
  EXPECT_EQ(h.noticeText(), QStringLiteral("Report saved: people"));
}

TEST_F(ReportsScreenFixture, FailuresAreToldAndBusyEnds) {
  open(std::string("@I1@"));
  // A cancelled dialog: nothing written, nothing said.
  createAndWait();
  // No answer was queued, so the dialog was shown once and cancelled.
  EXPECT_EQ(h.dialogs.saveAsks.size(), 1u);
  EXPECT_TRUE(h.noticeText().isEmpty());
  // A folder that is not there.
  h.dialogs.saves.push_back(h.path("missing/folder/report"));
  createAndWait();
  EXPECT_TRUE(h.noticeText().startsWith(QStringLiteral("Could not create the report: "))) << h.noticeText().toStdString();
  h.notices().hideCurrent();
  // A wall chart on an artwork whose picture is not among the resources
  // fails in the build; with the picture back it is saved.
  find<QRadioButton>(QStringLiteral("type-wallChart"))->click();
  choose(QStringLiteral("artwork"), QStringLiteral("Painted oak, bare"));
  // The artworks are gone only while this one report is made. Even when the wait in
  // createAndWait() fails, control comes back here, so they are put back for the tests that
  // follow.
  removeChartArtworks();
  createAndWait();
  restoreChartArtworks();
  // The build comes before the file name matters: no answer is queued for this run, and a
  // cancelled dialog would have said nothing. The wording also differs from that of the failed
  // write above.
  EXPECT_EQ(h.noticeText(), QStringLiteral("Could not build the report: The chart's picture "
                                           "assets/charts/oak-pedigree-bare.png is missing."));
  EXPECT_FALSE(screen->state().busy);
  h.notices().hideCurrent();
  h.dialogs.saves.push_back(h.path("chart"));
  createAndWait();
  EXPECT_EQ(h.noticeText(), QStringLiteral("Report saved: chart"));
  EXPECT_GT(QFileInfo(QString::fromStdString(h.path("chart.pdf"))).size(), 0);
}

TEST_F(ReportsScreenFixture, NoticesStillShowAfterTheScreenClosed) {
  open(std::string("@I1@"));
  find<QToolButton>(QStringLiteral("format-csv"))->click();
  settle();
  // The existing file forces the question about replacing it, which holds the creation at a known
  // point where the page can be removed.
  app_test::writeAll(h.dir / "after.csv", "old");
  h.dialogs.saves.push_back(h.path("after"));
  screen->create();
  ASSERT_TRUE(waitUntil([this] { return h.dialog<ChoiceDialog>() != nullptr; }));
  EXPECT_TRUE(screen->state().busy);
  // The task must finish without the page. Its busy flag went with it, so the wait below watches
  // the notice instead, and the cleared pointer shows that the fixture's helpers are out of use
  // from here on.
  delete screen;
  screen = nullptr;
  h.dialog<ChoiceDialog>()->findChild<QPushButton*>(QStringLiteral("choiceMain"))->click();
  ASSERT_TRUE(waitUntil([this] { return !h.noticeText().isEmpty(); }));
  EXPECT_EQ(h.noticeText(), QStringLiteral("Report saved: after"));
  EXPECT_NE(app_test::readAll(h.dir / "after.csv"), "old");
}

TEST_F(ReportsScreenFixture, PreviewsShowTextOrTheDrawing) {
  // The starting report type is previewed as text; only after the switch to the wall chart is
  // there a drawing to look for.
  open(std::string("@I4@"));
  screen->preview();
  ASSERT_TRUE(waitUntil([this] { return h.window().findChild<QWidget*>(QStringLiteral("reportPreview")); }));
  settle();
  auto* text = h.window().findChild<QTextEdit*>(QStringLiteral("previewText"));
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Tom Hall")));
  EXPECT_FALSE(screen->state().busy);
  h.window().findChild<QPushButton*>(QStringLiteral("previewClose"))->click();
  settle();
  find<QRadioButton>(QStringLiteral("type-wallChart"))->click();
  settle();
  screen->preview();
  ASSERT_TRUE(waitUntil([this] { return h.window().findChild<SceneView*>() != nullptr; }));
  settle();
  auto* view = h.window().findChild<SceneView*>();
  EXPECT_GT(view->width(), 400);
  // The drawing is 420 units wide and fitted to the width of the view, so a view 840 pixels wide
  // would have a scale of 2.
  EXPECT_NEAR(view->scale(), view->width() / 420.0, 0.01);
}

// The whole flow through the window: the application bar's Reports button,
// the type tile and the format chosen with the mouse, the file created.
TEST_F(ReportsScreenFixture, RealWindowCreatesAReport) {
  // open() is not used, because the page has to come from the application bar. It is then stored
  // in the fixture's pointer so that find() works on it.
  screen_test::openTree(h, kHalls);
  QCoro::waitFor(h.trees().setMeId(std::string("@I1@")));
  QToolButton* reports = h.dashboard()->actionButton(dashboard_screen::Action::reports);
  ASSERT_TRUE(reports);
  QTest::mouseClick(reports, Qt::LeftButton);
  settle();
  screen = h.window().findChild<ReportsScreen*>();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(screen->isVisible());
  auto* ancestor = find<QRadioButton>(QStringLiteral("type-ancestor"));
  // Clicked 8 pixels from the left edge, over the button's mark: a radio button reacts only within
  // its click area, which need not reach the middle of a wide tile.
  QTest::mouseClick(ancestor, Qt::LeftButton, {}, QPoint(8, ancestor->height() / 2));
  settle();
  EXPECT_EQ(screen->state().options.type, ReportType::ancestor);
  QTest::mouseClick(find<QToolButton>(QStringLiteral("format-html")), Qt::LeftButton);
  settle();
  h.dialogs.saves.push_back(h.path("ancestors"));
  auto* create = find<QPushButton>(QStringLiteral("createButton"));
  QTest::mouseClick(create, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([this] { return !h.noticeText().isEmpty(); }));
  EXPECT_EQ(h.noticeText(), QStringLiteral("Report saved: ancestors"));
  EXPECT_NE(app_test::readAll(h.dir / "ancestors.html").find("Ann Hall"), std::string::npos);
  // The proposed name is made of the report type, the person and the format's extension, with
  // underscores for spaces.
  EXPECT_EQ(h.dialogs.saveAsks.back().proposedName, "Ancestors_of_Ann_Hall.html");
}

}  // namespace
