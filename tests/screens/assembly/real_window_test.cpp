// The application window as a user meets it: started as the program's entry
// starts it, with the real file dialogs (Qt's own dialog on the offscreen
// platform), driven through the dialogs a user sees. A file is opened by
// typing its path, saved as GEDCOM and exported as a genealogy document, the
// export opened again, a picture renamed .ged refused, and the way home taken.
#include <QApplication>
#include <QDir>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/account/auth_provider.h"
#include "app/platform/file_dialogs.h"
#include "app/open_tree/gedcom_provider.h"
#include "app/account/oauth_io.h"
#include "app/platform/preferences.h"
#include "models/media_storage.h"
#include "app/storage_test_support.h"
#include "app/account/secure_token_storage.h"
#include "screens/person/add_edit_person_screen.h"
#include "screens/person/person_body.h"
#include "screens/person/person_detail_screen.h"
#include "screens/workspace/all_people_view.h"
#include "screens/workspace/dashboard_screen.h"
#include "screens/workspace/sidebar_item.h"
#include "screens/workspace/home_screen.h"
#include "widgets/launch_splash.h"
#include "widgets/media_view.h"
#include "screens/merge/tree_merge_screen.h"
#include "widgets/merge_choice_switch.h"
#include "screens/assembly/veldra_app.h"
#include "support/test_support.h"
#include "widgets/choice_dialog.h"
#include "widgets/error_dialog.h"
#include "widgets/notice_host.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"
#include "screens/workspace/save_menu_button.h"

namespace {

bool waitUntil(const std::function<bool()>& condition, int ms = storage_test::kHangMs) {
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return condition();
}

std::string readAll(const std::filesystem::path& path) { return test_support::readFile(path); }

// The application as the entry builds it, over a preferences file in a
// temporary folder.
struct RealWindow {
  QTemporaryDir tmp;
  std::filesystem::path dir{tmp.path().toStdString()};
  JsonFilePreferences preferences{tmp.filePath(QStringLiteral("preferences.json"))};
  KeychainSecretStore secrets;
  DesktopUrlLauncher launcher;
  NativeFileDialogs dialogs;
  std::unique_ptr<VeldraApp> app;

  RealWindow() {
    app = std::make_unique<VeldraApp>(AppScope::Factories{
        .auth =
            [this] {
              return std::make_unique<AuthProvider>(
                  AuthProvider::Services{.preferences = &preferences, .secrets = &secrets, .launcher = &launcher});
            },
        .gedcom =
            [this] {
              return std::make_unique<GedcomProvider>(
                  GedcomProvider::Services{.preferences = &preferences, .dialogs = &dialogs});
            },
    });
    app->window().show();
    app->window().activateWindow();
  }

  ~RealWindow() {
    // A dialog left open by a failed step is closed, so the flows awaiting it end.
    if (QWidget* modal = QApplication::activeModalWidget()) {
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }
    for (OverlayLayer* layer : OverlayLayer::layersOf(&app->window())) layer->close();
    QCoreApplication::processEvents();
    app.reset();
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }
  HomeScreen* home() { return qobject_cast<HomeScreen*>(app->root().home()); }
  QString noticeText() { return app->notices().current() ? app->notices().current()->text : QString(); }
  DashboardScreen* dashboard() { return qobject_cast<DashboardScreen*>(app->navigator().top()); }
  ErrorDialog* errorDialog() {
    for (OverlayLayer* layer : OverlayLayer::layersOf(&app->window())) {
      if (auto* dialog = qobject_cast<ErrorDialog*>(layer->content())) return dialog;
    }
    return nullptr;
  }
};

// The file dialog the window shows, found as a user's tool finds it: the
// active modal widget.
QFileDialog* shownFileDialog() {
  QFileDialog* dialog = nullptr;
  waitUntil([&] {
    dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    return dialog != nullptr && dialog->isVisible();
  });
  return dialog;
}

// Types the path into the dialog's file name field and presses its accept
// button ("Open" or "Save").
::testing::AssertionResult typeAndAccept(const std::string& path, QDialogButtonBox::StandardButton accept) {
  QFileDialog* dialog = shownFileDialog();
  if (!dialog) return ::testing::AssertionFailure() << "no file dialog came up";
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  if (!name || !buttons || !buttons->button(accept)) return ::testing::AssertionFailure() << "not Qt's file dialog";
  // Keys go to the focused field of the active dialog, as a user's do.
  QApplication::setActiveWindow(dialog);
  name->setFocus();
  if (!waitUntil([&] { return name->hasFocus(); })) return ::testing::AssertionFailure() << "no focus";
  name->selectAll();
  QTest::keyClicks(name, QString::fromStdString(path));
  QPushButton* button = buttons->button(accept);
  if (!waitUntil([&] { return button->isEnabled(); })) return ::testing::AssertionFailure() << "accept stays disabled";
  QTest::mouseClick(button, Qt::LeftButton);
  if (!waitUntil([&] { return QApplication::activeModalWidget() != dialog; })) {
    return ::testing::AssertionFailure() << "the dialog stayed open with " << name->text().toStdString();
  }
  return ::testing::AssertionSuccess();
}

// Opens the save menu and chooses its entry: 0 the genealogy document, 1
// GEDCOM, 2 the tree's own format under a new name.
void chooseFromSaveMenu(DashboardScreen* dashboard, int entry) {
  auto* button = dashboard->findChild<SaveMenuButton*>();
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return button->menu()->isVisible(); }));
  ASSERT_EQ(button->menu()->actions().size(), 3);
  QAction* action = button->menu()->actions().at(entry);
  button->menu()->hide();
  action->trigger();
}

// The home screen shown and the launch splash ended by itself.
::testing::AssertionResult homeAfterTheSplash(RealWindow& w) {
  if (!waitUntil([&] { return w.app->root().page() == RootScreen::Page::home; })) {
    return ::testing::AssertionFailure() << "the home screen did not show";
  }
  auto* splash = w.app->window().findChild<LaunchSplash*>();
  if (!waitUntil([&] { return !splash->splashShown(); })) {
    return ::testing::AssertionFailure() << "the splash did not end by itself";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult openThroughTheDialog(RealWindow& w, const std::string& path) {
  QTest::mouseClick(w.home()->openCard(), Qt::LeftButton, {}, QPoint(10, 10));
  return typeAndAccept(path, QDialogButtonBox::Open);
}

TEST(RealWindowTest, OpenSaveExportReopenRefuseAndGoHome) {
  VELDRA_REQUIRE_TESTDATA(testdata);
  const std::filesystem::path sample = testdata / "gedcom" / "samples-555" / "555SAMPLE.GED";
  const std::filesystem::path picture = testdata / "gedcom" / "media" / "ImgFile.PNG";
  ASSERT_TRUE(std::filesystem::exists(sample) && std::filesystem::exists(picture));

  RealWindow w;
  ASSERT_TRUE(homeAfterTheSplash(w));

  // Open: Home, "Open GEDCOM File", type the path, press Open.
  ASSERT_TRUE(openThroughTheDialog(w, sample.string()));
  ASSERT_TRUE(waitUntil([&] { return w.dashboard() != nullptr; })) << "no tree opened";
  DashboardScreen* dashboard = w.dashboard();
  EXPECT_EQ(dashboard->titleText(), "555SAMPLE.GED");
  EXPECT_EQ(dashboard->subtitleText(), QStringLiteral("3 people \u00b7 2 families"));
  auto* back = dashboard->findChild<QToolButton*>(QStringLiteral("appBack"));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->isVisible()) << "a freshly opened tree has its way home";

  // Save as GEDCOM through the save dialog.
  const std::string saved = w.path("saved.ged");
  chooseFromSaveMenu(dashboard, 2);
  ASSERT_TRUE(typeAndAccept(saved, QDialogButtonBox::Save));
  ASSERT_TRUE(waitUntil([&] { return w.noticeText() == "Family tree saved"; })) << "no GEDCOM saved";
  w.app->notices().hideCurrent();
  const std::string gedcom = readAll(saved);
  // The sample's byte-order mark and CR LF line ends come back as they were read.
  EXPECT_TRUE(gedcom.starts_with("\xEF\xBB\xBF" "0 HEAD\r\n")) << gedcom.substr(0, 40);
  EXPECT_TRUE(gedcom.ends_with("0 TRLR\r\n"));
  ASSERT_TRUE(waitUntil([&] { return dashboard->titleText() == "saved.ged"; }));

  // Export as a genealogy document through the save dialog.
  const std::string exported = w.path("exported.pvox");
  chooseFromSaveMenu(dashboard, 0);
  // A tree with pictures is asked whether to carry them; carrying is the main choice.
  waitUntil([&] {
    return QApplication::activeModalWidget() != nullptr || !OverlayLayer::layersOf(dashboard).isEmpty();
  });
  for (OverlayLayer* layer : OverlayLayer::layersOf(dashboard)) {
    if (auto* question = qobject_cast<ChoiceDialog*>(layer->content())) {
      QTest::mouseClick(question->findChild<QPushButton*>(QStringLiteral("choiceMain")), Qt::LeftButton);
    }
  }
  ASSERT_TRUE(typeAndAccept(exported, QDialogButtonBox::Save));
  ASSERT_TRUE(waitUntil([&] { return w.noticeText().startsWith(QStringLiteral("Exported as a Pelvox genealogy document")); }))
      << "no genealogy document written";
  w.app->notices().hideCurrent();
  EXPECT_TRUE(readAll(exported).starts_with("%pelvox")) << readAll(exported).substr(0, 40);

  // Home by the back arrow, then the export opens again.
  QTest::mouseClick(back, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return w.app->navigator().depth() == 1; }));
  ASSERT_TRUE(openThroughTheDialog(w, exported));
  ASSERT_TRUE(waitUntil([&] { return w.dashboard() != nullptr; })) << "the export did not open";
  EXPECT_EQ(w.dashboard()->titleText(), "exported.pvox");
  // (The document folds the second family, the father and the same child
  // without a mother, into the first; the people all come back.)
  EXPECT_TRUE(w.dashboard()->subtitleText().startsWith(QStringLiteral("3 people \u00b7 ")))
      << w.dashboard()->subtitleText().toStdString();
  QTest::mouseClick(w.dashboard()->findChild<QToolButton*>(QStringLiteral("appBack")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return w.app->navigator().depth() == 1; }));

  // A picture renamed .ged is refused in words and not remembered.
  const std::string renamed = w.path("photo.ged");
  std::filesystem::copy_file(picture, renamed);
  ASSERT_TRUE(openThroughTheDialog(w, renamed));
  ASSERT_TRUE(waitUntil([&] { return w.errorDialog() != nullptr; })) << "no refusal shown";
  EXPECT_EQ(w.errorDialog()->errorText(),
            QStringLiteral("\u201cphoto.ged\u201d holds no family-tree records, so it is not a GEDCOM file. Choose a "
                           "GEDCOM file (.ged) or a genealogy document (.pvox)."));
  QTest::mouseClick(w.errorDialog()->closeButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return w.errorDialog() == nullptr; }));
  EXPECT_EQ(w.app->navigator().depth(), 1) << "still home";
  const std::vector<MruEntry> recent = w.app->scope().gedcomProvider().mruList();
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].name, "exported.pvox");
  for (const MruEntry& entry : recent) EXPECT_NE(entry.name, "photo.ged");
}

// The question a window asks about unsaved edits, or null.
ChoiceDialog* unsavedQuestion(RealWindow& w) {
  for (OverlayLayer* layer : OverlayLayer::layersOf(&w.app->window())) {
    if (auto* question = qobject_cast<ChoiceDialog*>(layer->content())) return question;
  }
  return nullptr;
}

QString questionTitle(ChoiceDialog* question) {
  return question->findChild<QLabel*>(QStringLiteral("choiceTitle"))->text();
}

void answer(ChoiceDialog* question, const char* button) {
  QTest::mouseClick(question->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
}

const char* const kTreeWithPicture =
    "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 SEX F\n1 OBJE\n2 FILE media/ann.png\n2 FORM png\n"
    "0 @I2@ INDI\n1 NAME Bob /Lee/\n0 TRLR\n";

// Leaving the workspace or closing the window with unsaved edits asks,
// naming the tree: "Cancel" keeps everything, "Save" writes the tree's own
// file in place and then closes the window.
TEST(RealWindowTest, LeavingOrClosingWithUnsavedEditsAsks) {
  RealWindow w;
  ASSERT_TRUE(homeAfterTheSplash(w));
  const std::string file = w.path("kedit.ged");
  std::ofstream(file, std::ios::binary) << kTreeWithPicture;
  ASSERT_TRUE(openThroughTheDialog(w, file));
  ASSERT_TRUE(waitUntil([&] { return w.dashboard() != nullptr; }));
  DashboardScreen* dashboard = w.dashboard();
  GedcomProvider& trees = w.app->scope().gedcomProvider();
  trees.addIndividual({.givenName = "Edith"});
  ASSERT_TRUE(waitUntil([&] { return dashboard->subtitleText().endsWith(QStringLiteral("unsaved")); }));

  // The back arrow asks; "Cancel" stays in the workspace.
  QTest::mouseClick(dashboard->findChild<QToolButton*>(QStringLiteral("appBack")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return unsavedQuestion(w) != nullptr; })) << "leaving did not ask";
  EXPECT_EQ(questionTitle(unsavedQuestion(w)), QStringLiteral("Save the changes to \u201ckedit.ged\u201d?"));
  EXPECT_EQ(unsavedQuestion(w)->findChild<QPushButton*>(QStringLiteral("choiceSecond"))->text(), "Don't Save");
  EXPECT_EQ(unsavedQuestion(w)->findChild<QPushButton*>(QStringLiteral("choiceMain"))->text(), "Save");
  answer(unsavedQuestion(w), "choiceCancel");
  ASSERT_TRUE(waitUntil([&] { return unsavedQuestion(w) == nullptr; }));
  EXPECT_EQ(w.dashboard(), dashboard) << "still in the workspace";

  // Closing the window (Alt+F4, the title bar's close) asks the same; "Cancel" keeps it open.
  w.app->window().close();
  ASSERT_TRUE(waitUntil([&] { return unsavedQuestion(w) != nullptr; })) << "closing did not ask";
  answer(unsavedQuestion(w), "choiceCancel");
  ASSERT_TRUE(waitUntil([&] { return unsavedQuestion(w) == nullptr; }));
  QTest::qWait(50);
  EXPECT_TRUE(w.app->window().isVisible());
  EXPECT_TRUE(trees.unsaved());
  EXPECT_EQ(readAll(file), kTreeWithPicture);

  // "Save" writes the opened file in place, without a dialog, and the window closes.
  w.app->window().close();
  ASSERT_TRUE(waitUntil([&] { return unsavedQuestion(w) != nullptr; }));
  answer(unsavedQuestion(w), "choiceMain");
  ASSERT_TRUE(waitUntil([&] { return !w.app->window().isVisible(); })) << "the window stayed after the save";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no save dialog";
  EXPECT_NE(readAll(file).find("1 NAME Edith"), std::string::npos);
  EXPECT_FALSE(trees.unsaved());
}

// The person form asks before typed text is dropped: Back asks, "Cancel"
// keeps the form and the text, Back again and "Discard" leaves; another
// section of the sidebar asks the same.
TEST(RealWindowTest, LeavingThePersonFormWithTypedTextAsks) {
  RealWindow w;
  w.app->window().resize(1200, 800);
  ASSERT_TRUE(homeAfterTheSplash(w));
  const std::string file = w.path("form.ged");
  std::ofstream(file, std::ios::binary) << kTreeWithPicture;
  ASSERT_TRUE(openThroughTheDialog(w, file));
  ASSERT_TRUE(waitUntil([&] { return w.dashboard() != nullptr; }));
  DashboardScreen* dashboard = w.dashboard();
  QApplication::setActiveWindow(&w.app->window());
  const auto openForm = [&]() -> AddEditPersonScreen* {
    auto* add = dashboard->findChild<QPushButton*>(QStringLiteral("addPerson"));
    if (!add || !waitUntil([&] { return add->isVisible(); })) return nullptr;
    QTest::mouseClick(add, Qt::LeftButton);
    AddEditPersonScreen* form = nullptr;
    if (!waitUntil([&] { return (form = qobject_cast<AddEditPersonScreen*>(dashboard->pane()->top())) && form->isVisible(); }))
      return nullptr;
    QLineEdit* given = form->field(AddEditPersonScreen::Field::givenName);
    QTest::mouseClick(given, Qt::LeftButton);
    given->setFocus();
    QTest::keyClicks(given, QStringLiteral("Clara"));
    return form;
  };
  const auto leaveQuestion = [&]() -> ChoiceDialog* {
    ChoiceDialog* question = nullptr;
    waitUntil([&] { return (question = unsavedQuestion(w)) && question->isVisible(); });
    return question;
  };
  QToolButton* back = dashboard->findChild<QToolButton*>(QStringLiteral("appBack"));
  ASSERT_NE(back, nullptr);

  QPointer<AddEditPersonScreen> form = openForm();
  ASSERT_TRUE(form);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QTest::mouseClick(back, Qt::LeftButton);
    ChoiceDialog* question = leaveQuestion();
    ASSERT_NE(question, nullptr) << "Back did not ask";
    EXPECT_EQ(questionTitle(question), QStringLiteral("Leave without saving?"));
    answer(question, "choiceCancel");
    ASSERT_TRUE(waitUntil([&] { return unsavedQuestion(w) == nullptr; }));
    // The answer reaches the form on the next turn of the event loop (an
    // awaited signal resumes through a queued call); a person's next click
    // comes after it, and so does the test's.
    QCoreApplication::processEvents();
    ASSERT_TRUE(form);
    EXPECT_EQ(dashboard->pane()->top(), form.data()) << "Cancel keeps the form";
    EXPECT_EQ(form->field(AddEditPersonScreen::Field::givenName)->text(), QStringLiteral("Clara"));
  }
  QTest::mouseClick(back, Qt::LeftButton);
  ChoiceDialog* question = leaveQuestion();
  ASSERT_NE(question, nullptr) << "Back after Cancel did not ask";
  answer(question, "choiceSecond");
  ASSERT_TRUE(waitUntil([&] { return !form; })) << "Discard did not leave the form";
  EXPECT_EQ(w.dashboard(), dashboard) << "Discard leaves the form, not the workspace";
  GedcomProvider& trees = w.app->scope().gedcomProvider();
  EXPECT_EQ(trees.document()->individuals().size(), 2u) << "nothing was added";

  // Another section of the sidebar asks the same; Discard shows that section.
  form = openForm();
  ASSERT_TRUE(form);
  SidebarItem* people = nullptr;
  for (auto* item : dashboard->findChildren<SidebarItem*>()) {
    if (item->text() == QStringLiteral("All People") && item->isVisible()) people = item;
  }
  ASSERT_NE(people, nullptr);
  QTest::mouseClick(people, Qt::LeftButton);
  question = leaveQuestion();
  ASSERT_NE(question, nullptr) << "another section did not ask";
  answer(question, "choiceCancel");
  ASSERT_TRUE(waitUntil([&] { return unsavedQuestion(w) == nullptr; }));
  QCoreApplication::processEvents();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->field(AddEditPersonScreen::Field::givenName)->text(), QStringLiteral("Clara"));
  QTest::mouseClick(people, Qt::LeftButton);
  question = leaveQuestion();
  ASSERT_NE(question, nullptr) << "the section after Cancel did not ask";
  answer(question, "choiceSecond");
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<AllPeopleView*>(dashboard->pane()->top()) != nullptr; }));
  EXPECT_TRUE(waitUntil([&] { return !form; })) << "the form went with the section it was on";
  EXPECT_EQ(trees.document()->individuals().size(), 2u);
}

// Ctrl+S writes the opened file in place, its picture still found beside it;
// Ctrl+Shift+S asks, starting in the tree's folder with its name, and brings
// the picture into the new folder; the Open dialog then starts there too.
TEST(RealWindowTest, SaveKeysWriteInPlaceAndSaveAsStartsInTheTreesFolder) {
  VELDRA_REQUIRE_TESTDATA(testdata);
  const std::filesystem::path picture = testdata / "gedcom" / "media" / "ImgFile.PNG";
  RealWindow w;
  ASSERT_TRUE(homeAfterTheSplash(w));
  // The tree and its picture in one folder, the copy in another.
  QTemporaryDir other;
  const std::filesystem::path y = other.path().toStdString();
  std::filesystem::create_directories(w.dir / "media");
  std::filesystem::copy_file(picture, w.dir / "media" / "ann.png");
  const std::string file = w.path("kedit.ged");
  std::ofstream(file, std::ios::binary) << kTreeWithPicture;
  ASSERT_TRUE(openThroughTheDialog(w, file));
  ASSERT_TRUE(waitUntil([&] { return w.dashboard() != nullptr; }));
  GedcomProvider& trees = w.app->scope().gedcomProvider();
  trees.addIndividual({.givenName = "Edith"});

  QApplication::setActiveWindow(&w.app->window());
  QTest::keyClick(&w.app->window(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return w.noticeText() == "Family tree saved"; }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no save dialog";
  w.app->notices().hideCurrent();
  const std::string written = readAll(file);
  EXPECT_NE(written.find("1 NAME Edith"), std::string::npos);
  EXPECT_NE(written.find("2 FILE media/ann.png"), std::string::npos);
  EXPECT_EQ(trees.filePath(), file);
  EXPECT_FALSE(trees.unsaved());
  EXPECT_FALSE(w.dashboard()->subtitleText().endsWith(QStringLiteral("unsaved")));
  EXPECT_TRUE(std::filesystem::exists(media_storage::resolveMediaPath("media/ann.png", trees.gedcomDirectory())))
      << "the picture is still found beside the tree";
  for (const auto& entry : std::filesystem::directory_iterator(w.dir)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "kedit.ged" || name == "media" || name == "preferences.json")
        << name << " was left beside the tree";
  }

  // Save as: the dialog starts in the tree's folder with its name.
  QTest::keyClick(&w.app->window(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  QFileDialog* dialog = shownFileDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(std::filesystem::path(dialog->directory().absolutePath().toStdString()), w.dir);
  EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("kedit.ged"));
  const std::string copy = (y / "copy.ged").string();
  ASSERT_TRUE(typeAndAccept(copy, QDialogButtonBox::Save));
  ASSERT_TRUE(waitUntil([&] { return w.noticeText() == "Family tree saved"; }));
  EXPECT_EQ(trees.filePath(), copy);
  EXPECT_EQ(readAll(y / "media" / "ann.png"), readAll(picture)) << "the picture came along";
  EXPECT_EQ(media_storage::resolveMediaPath("media/ann.png", trees.gedcomDirectory()), (y / "media" / "ann.png").string());

  // Home, and the Open dialog starts in the folder of the tree.
  QTest::mouseClick(w.dashboard()->findChild<QToolButton*>(QStringLiteral("appBack")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return w.app->navigator().depth() == 1; }));
  QTest::mouseClick(w.home()->openCard(), Qt::LeftButton, {}, QPoint(10, 10));
  dialog = shownFileDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(std::filesystem::path(dialog->directory().absolutePath().toStdString()), y);
  dialog->reject();
}

// A save dialog cancelled with Escape leaves the recent files working: back
// home, a click on a recent file opens it.
TEST(RealWindowTest, RecentFilesOpenAfterACancelledSaveDialog) {
  VELDRA_REQUIRE_TESTDATA(testdata);
  const std::filesystem::path sample = testdata / "gedcom" / "samples-555" / "555SAMPLE.GED";
  RealWindow w;
  ASSERT_TRUE(homeAfterTheSplash(w));
  ASSERT_TRUE(openThroughTheDialog(w, sample.string()));
  ASSERT_TRUE(waitUntil([&] { return w.dashboard() != nullptr; }));
  QTest::mouseClick(w.dashboard()->findChild<QToolButton*>(QStringLiteral("appBack")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return w.app->navigator().depth() == 1; }));

  // A new tree's first save asks; Escape cancels it.
  QTest::mouseClick(w.home()->newCard(), Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_TRUE(waitUntil([&] { return w.dashboard() != nullptr; }));
  QApplication::setActiveWindow(&w.app->window());
  QTest::keyClick(&w.app->window(), Qt::Key_S, Qt::ControlModifier);
  QFileDialog* dialog = shownFileDialog();
  ASSERT_NE(dialog, nullptr) << "a new tree's save asks";
  EXPECT_NE(dialog->directory().absolutePath(), QDir::currentPath()) << "not in the working folder";
  QApplication::setActiveWindow(dialog);
  QTest::keyClick(dialog, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
  // The cancelled save ends on a later turn of the event loop.
  ASSERT_TRUE(waitUntil([&] { return !w.app->scope().gedcomProvider().busy(); }));

  QTest::mouseClick(w.dashboard()->findChild<QToolButton*>(QStringLiteral("appBack")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return w.app->navigator().depth() == 1; }));
  ASSERT_FALSE(w.home()->tiles().isEmpty());
  MruTile* tile = w.home()->tiles().front();
  EXPECT_EQ(tile->entry().name, "555SAMPLE.GED");
  EXPECT_TRUE(tile->isEnabled()) << "the recent files are taken up again";
  ASSERT_TRUE(waitUntil([&] { return tile->isVisible(); }));
  QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 10));
  ASSERT_TRUE(waitUntil([&] { return w.dashboard() != nullptr; })) << "the recent file did not open";
  EXPECT_EQ(w.dashboard()->titleText(), "555SAMPLE.GED");
}

// Another file merged in: the file picked in the real dialog, the merge
// screen's switch and "Merge trees" pressed with the mouse, the tree grown.
TEST(RealWindowTest, MergeAnotherFileThroughTheScreen) {
  VELDRA_REQUIRE_TESTDATA(testdata);
  const std::filesystem::path sample = testdata / "gedcom" / "samples-555" / "555SAMPLE.GED";
  RealWindow w;
  ASSERT_TRUE(homeAfterTheSplash(w));
  ASSERT_TRUE(openThroughTheDialog(w, sample.string()));
  ASSERT_TRUE(waitUntil([&] { return w.dashboard() != nullptr; }));
  const std::string incoming = w.path("cousins.ged");
  std::ofstream(incoming, std::ios::binary) << "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Robert Eugene /Williams/\n"
                                               "1 SEX F\n0 @I2@ INDI\n1 NAME Zed /Quill/\n0 TRLR\n";

  GedcomProvider& trees = w.app->scope().gedcomProvider();
  // The merge action, "Another family tree" on its sheet, then the real open
  // dialog.
  QTest::mouseClick(w.dashboard()->actionButton(dashboard_screen::Action::merge), Qt::LeftButton);
  QPushButton* another = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    return (another = w.app->window().findChild<QPushButton*>(QStringLiteral("mergeAnotherTree"))) &&
           another->isVisible();
  }));
  EXPECT_FALSE(w.app->window().findChild<QPushButton*>(QStringLiteral("mergeAnotherCopy"))->isEnabled())
      << "a GEDCOM tree has no copy to combine";
  QTest::mouseClick(another, Qt::LeftButton);
  ASSERT_TRUE(typeAndAccept(incoming, QDialogButtonBox::Open));
  TreeMergeScreen* screen = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (screen = qobject_cast<TreeMergeScreen*>(w.app->navigator().top())); }));
  ASSERT_TRUE(waitUntil([&] { return screen->findChild<MergeConflictRow*>() != nullptr; }));
  auto* sex = screen->findChild<MergeConflictRow*>();
  EXPECT_EQ(sex->key(), "@I1@:sex");
  QTest::mouseClick(sex->choiceSwitch()->segment(2), Qt::LeftButton);
  QTest::mouseClick(screen->mergeButton(), Qt::LeftButton);
  NoticeHost* notices = w.app->window().findChild<NoticeHost*>();
  ASSERT_NE(notices, nullptr);
  ASSERT_TRUE(waitUntil([&] { return notices->current().has_value(); }));
  EXPECT_EQ(notices->current()->text, QStringLiteral("Trees merged: 1 person added and 1 matched."));
  EXPECT_EQ(w.dashboard()->subtitleText().left(8), QStringLiteral("4 people"));
  for (const auto& [id, person] : trees.document()->individuals()) {
    if (person.surname() == "Williams" && person.givenName() == "Robert Eugene") {
      EXPECT_EQ(person.sex(), "F");
    }
  }
}

// A person added from the workspace: "Add Person" clicked, a name and a birth
// date typed into the form, the main button clicked, and the person found in
// the people list.
TEST(RealWindowTest, AddAPersonFromTheWorkspaceAndFindThemInThePeopleList) {
  VELDRA_REQUIRE_TESTDATA(testdata);
  const std::filesystem::path sample = testdata / "gedcom" / "samples-555" / "555SAMPLE.GED";
  RealWindow w;
  w.app->window().resize(1200, 800);
  ASSERT_TRUE(homeAfterTheSplash(w));
  ASSERT_TRUE(openThroughTheDialog(w, sample.string()));
  ASSERT_TRUE(waitUntil([&] { return w.dashboard() != nullptr; }));
  DashboardScreen* dashboard = w.dashboard();

  auto* add = dashboard->findChild<QPushButton*>(QStringLiteral("addPerson"));
  ASSERT_TRUE(add && add->isVisible());
  QTest::mouseClick(add, Qt::LeftButton);
  AddEditPersonScreen* form = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (form = qobject_cast<AddEditPersonScreen*>(dashboard->pane()->top())); }));
  ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
  QApplication::setActiveWindow(&w.app->window());
  const auto typeInto = [](QLineEdit* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton);
    field->setFocus();
    QTest::keyClicks(field, text);
  };
  typeInto(form->field(AddEditPersonScreen::Field::givenName), QStringLiteral("Ada Grace"));
  typeInto(form->field(AddEditPersonScreen::Field::surname), QStringLiteral("Lovell"));
  typeInto(form->field(AddEditPersonScreen::Field::birthDate), QStringLiteral("12 MAR 1901"));
  QTest::mouseClick(form->mainButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return dashboard->pane()->top() != form; })) << "the form stayed open";
  EXPECT_EQ(dashboard->subtitleText().left(8), QStringLiteral("4 people"));

  SidebarItem* people = nullptr;
  for (auto* item : dashboard->findChildren<SidebarItem*>()) {
    if (item->text() == QStringLiteral("All People") && item->isVisible()) people = item;
  }
  ASSERT_NE(people, nullptr);
  QTest::mouseClick(people, Qt::LeftButton);
  AllPeopleView* list = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (list = qobject_cast<AllPeopleView*>(dashboard->pane()->top())); }));
  bool found = false;
  for (int row = 0; row < list->model()->rowCount(); ++row) {
    const QModelIndex index = list->model()->index(row);
    if (index.data().toString() == QStringLiteral("Ada Grace Lovell")) {
      found = true;
      EXPECT_EQ(index.data(PersonListModel::lifespanRole).toString(), QStringLiteral("b. 1901"));
    }
  }
  EXPECT_TRUE(found) << "the new person is not in the people list";
}

// The whole-tree export through Qt's own save dialog: a name typed without
// its extension is written as a PNG of the whole tree, and the name comes back
// as typed.
TEST(RealWindowTest, WholeTreeExportThroughTheSaveDialog) {
  VELDRA_REQUIRE_TESTDATA(testdata);
  const std::filesystem::path sample = testdata / "gedcom" / "samples-555" / "555SAMPLE.GED";
  RealWindow w;
  ASSERT_TRUE(waitUntil([&] { return w.app->root().page() == RootScreen::Page::home; }));
  ASSERT_TRUE(openThroughTheDialog(w, sample.string()));
  ASSERT_TRUE(waitUntil([&] { return w.dashboard() != nullptr; })) << "no tree opened";
  GedcomProvider& trees = w.app->scope().gedcomProvider();
  QCoro::Task<std::optional<std::string>> exporting =
      w.app->scope().screens().exportFullTree(w.dashboard(), trees, "png");
  ASSERT_TRUE(typeAndAccept(w.path("whole tree"), QDialogButtonBox::Save));
  EXPECT_EQ(QCoro::waitFor(std::move(exporting)), std::optional<std::string>("whole tree"));
  QImage picture;
  ASSERT_TRUE(picture.load(QString::fromStdString(w.path("whole tree.png")), "PNG"));
  EXPECT_GT(picture.width(), 200);
  EXPECT_EQ(picture.pixelColor(1, 1), QColor::fromRgba(0xFFF5EDD8));
}

// The window's keys as a user presses them: Ctrl+O in the workspace brings
// up the Open dialog and the chosen tree's workspace replaces the old one;
// Escape closes the full-window picture viewer, then goes back from a
// person's page to the list; Alt+Left goes back the same way, and from the
// list to home, as the back arrow does.
TEST(RealWindowTest, KeysOpenFromTheWorkspaceCloseTheViewerAndGoBack) {
  RealWindow w;
  ASSERT_TRUE(homeAfterTheSplash(w));
  const std::string first = w.path("first.ged");
  std::ofstream(first, std::ios::binary) << "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Cy /Orr/\n0 TRLR\n";
  const std::string pictured = w.path("pictured.ged");
  std::ofstream(pictured, std::ios::binary) << kTreeWithPicture;
  std::filesystem::create_directories(w.dir / "media");
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  ASSERT_TRUE(picture.save(QString::fromStdString(w.path("media/ann.png")), "PNG"));

  ASSERT_TRUE(openThroughTheDialog(w, first));
  ASSERT_TRUE(waitUntil([&] { return w.dashboard() != nullptr; }));
  QPointer<DashboardScreen> old = w.dashboard();

  // A key goes to the widget that has the keyboard, else to the window.
  const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QApplication::setActiveWindow(&w.app->window());
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != &w.app->window()) target = &w.app->window();
    QTest::keyClick(target, key, modifiers);
  };

  // Ctrl+O from the workspace: Qt's own Open dialog, then the other tree.
  press(Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(typeAndAccept(pictured, QDialogButtonBox::Open));
  ASSERT_TRUE(waitUntil([&] { return !old && w.dashboard() != nullptr; })) << "the old workspace stayed";
  DashboardScreen* dashboard = w.dashboard();
  EXPECT_EQ(dashboard->titleText(), "pictured.ged");
  EXPECT_EQ(w.app->navigator().depth(), 2) << "one workspace over home";

  // Ann's page from the people list, and her picture in the viewer.
  SidebarItem* peopleItem = nullptr;
  for (auto* item : dashboard->findChildren<SidebarItem*>()) {
    if (item->text() == QStringLiteral("All People") && item->isVisible()) peopleItem = item;
  }
  ASSERT_NE(peopleItem, nullptr);
  QTest::mouseClick(peopleItem, Qt::LeftButton);
  AllPeopleView* people = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (people = qobject_cast<AllPeopleView*>(dashboard->pane()->top())); }));
  const auto openAnn = [&] {
    ASSERT_TRUE(waitUntil([&] { return people->isVisible() && people->model()->rowCount() == 2; }));
    int row = 0;
    while (people->model()->index(row).data().toString() != QStringLiteral("Ann Lee")) ++row;
    const QRect box = people->list()->visualRect(people->model()->index(row));
    QTest::mouseClick(people->list()->viewport(), Qt::LeftButton, {}, box.center());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<PersonDetailScreen*>(dashboard->pane()->top()) != nullptr; }));
  };
  openAnn();
  auto* ann = qobject_cast<PersonDetailScreen*>(dashboard->pane()->top());
  ASSERT_TRUE(waitUntil([&] { return ann->body()->thumbnails().size() == 1 && ann->body()->thumbnails()[0]->isVisible(); }));
  QTest::mouseClick(ann->body()->thumbnails()[0], Qt::LeftButton, {}, QPoint(54, 40));
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<MediaViewer*>(w.app->navigator().top()) != nullptr; }))
      << "the viewer did not open";

  // Escape: the viewer closes, then the person's page goes back to the list.
  press(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return w.app->navigator().top() == dashboard; })) << "the viewer stayed";
  EXPECT_EQ(dashboard->pane()->top(), ann) << "one Escape, one step";
  press(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return dashboard->pane()->top() == people; })) << "Escape did not go back";

  // Alt+Left: from Ann's page to the list, then from the list to home.
  openAnn();
  press(Qt::Key_Left, Qt::AltModifier);
  ASSERT_TRUE(waitUntil([&] { return dashboard->pane()->top() == people; })) << "Alt+Left did not go back";
  press(Qt::Key_Left, Qt::AltModifier);
  ASSERT_TRUE(waitUntil([&] { return w.app->navigator().depth() == 1; })) << "the list did not go home";
  EXPECT_EQ(w.app->root().page(), RootScreen::Page::home);
}

}  // namespace
