// The tour: every screen of the shell over a fixture tree, grabbed offscreen
// at 1,200 and 500 px wide (a few also at 360) into PNG files of the folder
// given (default "tour" in the working folder). Popup windows open over the
// window (the save menu) are drawn into the picture where they stand.
#include <QLineEdit>
#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QPainter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QTemporaryDir>
#include <QTextStream>
#include <fstream>
#include <functional>

#include "app/fake_storage_server.h"
#include "app/platform/file_dialogs.h"
#include "app/platform/preferences.h"
#include "app/account/secure_token_storage.h"
#include "screens/person/add_edit_person_screen.h"
#include "screens/server/account_section.h"
#include "screens/server/admin_screen.h"
#include "screens/workspace/all_people_view.h"
#include "screens/server/database_setup_dialog.h"
#include "screens/person/crop_photo_screen.h"
#include "screens/workspace/dashboard_screen.h"
#include "screens/chart/full_tree_export.h"
#include "screens/person/person_detail_screen.h"
#include "screens/tree_tools/reports_screen.h"
#include "screens/workspace/home_screen.h"
#include "screens/server/login_screen.h"
#include "screens/merge/merge_conflicts_screen.h"
#include "screens/server/rename_tree_dialog.h"
#include "screens/server/share_tree_screen.h"
#include "screens/server/shared_link_screen.h"
#include "screens/server/tree_picker_screen.h"
#include "screens/assembly/shell_screens.h"
#include "screens/assembly/veldra_app.h"
#include "widgets/error_dialog.h"
#include "widgets/notice_host.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"
#include "widgets/pane_scaffold.h"
#include "screens/workspace/save_menu_button.h"
#include "screens/workspace/events_view.h"
#include "screens/chart/family_tree_diagram.h"
#include "screens/workspace/stats_feed.h"
#include "screens/tree_tools/issues_screen.h"
#include "screens/tree_tools/tree_clipping_screen.h"
#include "screens/merge/tree_merge_screen.h"
#include "screens/tree_tools/uncertainty_review_screen.h"
#include "widgets/merge_choice_switch.h"
#include "widgets/launch_splash.h"
#include "widgets/shell_seams.h"
#include "pelvox/parser.h"

namespace {

// No keychain on the tour: nothing is stored.
class NoSecrets : public SecretStore {
 public:
  // None of these bodies awaits anything, so each task is already finished when the caller
  // receives it. A read finds nothing, and a write or a delete reports failure.
  QCoro::Task<std::optional<std::string>> readSecret(std::string) override { co_return std::nullopt; }
  QCoro::Task<bool> writeSecret(std::string, std::string) override { co_return false; }
  QCoro::Task<bool> deleteSecret(std::string) override { co_return false; }
};

// Every dialog is cancelled.
class NoDialogs : public FileDialogs {
 public:
  // An empty optional is what a cancelled dialog gives back, so the code that asked takes its
  // cancel path and no window waits for a click.
  QCoro::Task<std::optional<PickedFile>> pickFile(QString, QStringList) override { co_return std::nullopt; }
  QCoro::Task<std::optional<std::string>> saveFile(QString, QString, QStringList) override { co_return std::nullopt; }
};

// The review's open dialog hands over one uncertainties file.
class ReviewDialogs : public NoDialogs {
 public:
  // Overrides opening alone; saving is still cancelled by the base class. The text travels inside
  // the PickedFile, so the path need not exist on disk. The last item has neither subject nor
  // candidates, which shows how the page draws an item with little in it.
  QCoro::Task<std::optional<PickedFile>> pickFile(QString, QStringList) override {
    co_return PickedFile{"uncertainties.json", "/tour/uncertainties.json",
                         R"({"schema":"tarnic.uncertainties","counts":{"byType":{"parentage":2,"death-identity":1}},
"items":[{"type":"parentage","summary":"Is William Smith the son of John Smith and Mary Jones?","score":0.82,
"subject":{"id":"@I1@"},"candidates":[{"id":"@I3@","name":"William Smith","birth":"1841","score":0.82},
{"id":"@I5@","name":"Thomas Smith","birth":"1855","score":0.41}],"evidence":["1851 census","Baptism register"]},
{"type":"parentage","summary":"Is Jane Smith the daughter of Henry Taylor?","score":0.64,"subject":{"id":"@I9@"},
"candidates":[{"id":"@I10@","name":"Jane Smith","score":0.64}]},
{"type":"death-identity","summary":"Does the burial of 1890 belong to George Smith?","score":0.71,
"subject":{"deathIndividualId":"@I7@"},"candidates":[{"id":"@I7@","name":"George Smith","score":0.71}]},
{"type":"family-span","summary":"The children of F2 span 31 years","score":0.5}]})"};
  }
};

// A tree with something to fix on the issues page.
const char* const kIssuesTree =
    "0 HEAD\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n1 BIRT\n2 DATE 13/6/1877\n2 PLAC Leeds\n1 DEAT\n2 DATE 5/6/1930\n"
    "1 OBJE\n2 FILE photos/john.jpg\n2 FORM jpg\n"
    "0 @I2@ INDI\n1 NAME Mary /Jones/\n1 SEX F\n1 BIRT\n2 DATE 20/7/1880\n"
    "0 @I3@ INDI\n1 NAME Robert /Brown/\n1 SEX F\n"
    "0 @I4@ INDI\n1 NAME Alice /Wood/\n1 SEX F\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n"
    "0 @F2@ FAM\n1 HUSB @I3@\n1 WIFE @I4@\n0 TRLR\n";

// Builds a tree of twelve people and three families. Ids come from the position in the table, so a
// row added in the middle would shift the ids that the families below and the steps in main refer
// to. Thomas, Robert and Alice (I5, I11 and I12) belong to no family.
std::string fixtureGedcom() {
  const char* const people[][3] = {
      {"John", "Smith", "M"},  {"Mary", "Jones", "F"},  {"William", "Smith", "M"}, {"Ann", "Smith", "F"},
      {"Thomas", "Smith", "M"}, {"Elizabeth", "Brown", "F"}, {"George", "Smith", "M"}, {"Sarah", "Smith", "F"},
      {"Henry", "Taylor", "M"}, {"Jane", "Smith", "F"},  {"Robert", "Smith", "M"}, {"Alice", "Wood", "F"}};
  std::string text = "0 HEAD\n1 CHAR UTF-8\n";
  int n = 0;
  for (const auto& p : people) {
    // Counted up before use, so ids start at @I1@. Births are seven years apart: John, n = 1, gets
    // 1827 and William, n = 3, gets 1841, the year the review's file gives for him too.
    ++n;
    text += "0 @I" + std::to_string(n) + "@ INDI\n1 NAME " + p[0] + " /" + p[1] + "/\n1 SEX " + p[2] +
            "\n1 BIRT\n2 DATE " + std::to_string(1820 + n * 7) + "\n2 PLAC Ashby\n";
  }
  text += "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n1 CHIL @I4@\n1 MARR\n2 DATE 12 JUN 1845\n";
  text += "0 @F2@ FAM\n1 HUSB @I3@\n1 WIFE @I6@\n1 CHIL @I7@\n1 CHIL @I8@\n";
  // The closing TRLR record is part of this last piece, so another family has to be added before
  // it.
  text += "0 @F3@ FAM\n1 HUSB @I9@\n1 WIFE @I4@\n1 CHIL @I10@\n0 TRLR\n";
  return text;
}

// The window as the user sees it: its own picture with every popup window
// open over it drawn in place.
QImage picture(QWidget& window) {
  // Grabbing a widget draws it and its children; a popup is a window of its own and would be
  // missing, hence the loop below.
  QImage image = window.grab().toImage();
  QPainter painter(&image);
  const QPoint origin = window.mapToGlobal(QPoint(0, 0));
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // Takes in open popups and nothing else: hidden windows, and windows of another type such as
    // tooltips, stay out of the picture.
    if (top == &window || !top->isVisible() || top->windowType() != Qt::Popup) continue;
    // Both positions are global, so their difference is the popup's place in the picture: with the
    // window at (100, 50) and a popup at (900, 90) it is drawn at (800, 40).
    painter.drawPixmap(top->mapToGlobal(QPoint(0, 0)) - origin, top->grab());
  }
  return image;
}

// Wraps a value in a task that is finished from the start, for hooks that must return a task but
// have nothing to wait for.
template <typename T>
QCoro::Task<T> ready(T value) {
  co_return value;
}

// Runs the event loop for at least 120 ms so that posted layouts, repaints and short timers are
// done before a picture is taken. It waits for a length of time, not for a result: slower work
// needs its task awaited, a condition polled or several rounds.
void settle() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 120) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the QApplication, which picks its platform plugin while it is constructed.
  // It replaces whatever value the environment already had, so no window ever reaches a real
  // screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("tour");
  QDir().mkpath(out);
  // Set before the app is built, so that the scale already holds when the first widgets are made.
  ShellSeams::current().animationScale = 0;
  // Declared ahead of the preferences and the app. Locals are destroyed in reverse order, so the
  // folder is removed after everything that keeps its files there is gone.
  QTemporaryDir tmp;
  JsonFilePreferences preferences(tmp.filePath(QStringLiteral("prefs.json")));
  NoSecrets secrets;
  NoDialogs dialogs;
  const std::string treePath = tmp.filePath(QStringLiteral("Smith family.ged")).toStdString();
  {
    // The inner block closes the stream, which writes out what is buffered; without it the load
    // further down could read a file that is cut short. Binary mode keeps the line ends as they
    // are written.
    std::ofstream file(treePath, std::ios::binary);
    file << fixtureGedcom();
  }
  // Both factories capture locals by reference, and the providers they make keep pointers to them.
  // The preferences, secrets and dialogs must therefore be declared before the app and outlive it.
  // Both providers share one preferences file.
  VeldraApp app(AppScope::Factories{
      .auth = [&] { return std::make_unique<AuthProvider>(AuthProvider::Services{.preferences = &preferences, .secrets = &secrets}); },
      .gedcom = [&] { return std::make_unique<GedcomProvider>(GedcomProvider::Services{.preferences = &preferences, .dialogs = &dialogs}); },
  });
  // The splash is ended at once so that it does not cover the first pictures. The search gives
  // null when there is no splash in the window.
  if (auto* splash = app.window().findChild<LaunchSplash*>()) splash->finish();
  QWidget& window = app.window();
  window.show();
  AppScope& scope = app.scope();
  GedcomProvider& trees = scope.gedcomProvider();
  PageStack& navigator = app.navigator();
  // Paths of the pictures that were really saved. Its size is printed at the end and decides the
  // exit code.
  QStringList written;

  // `prepare` runs after each resize, for what a resize would close or move.
  const auto shootAt = [&](const QString& name, std::initializer_list<int> widths,
                           const std::function<void()>& prepare) {
    // Takes one picture per width, each 800 high, named after the step and the width, such as
    // 01-home-empty-500.png. The window keeps the last width afterwards, so whatever follows runs
    // in the narrow layout until something resizes it again.
    for (int width : widths) {
      window.resize(width, 800);
      settle();
      // Runs after the resize has settled, and its own effects get a second settle. With more than
      // one width it runs more than once, so a callback that opens a sheet usually has to close
      // the earlier one first.
      if (prepare) {
        prepare();
        settle();
      }
      const QString path = QStringLiteral("%1/%2-%3.png").arg(out, name).arg(width);
      // A picture that cannot be saved is left out of the list and the tour goes on.
      if (picture(window).save(path)) written << path;
    }
  };
  const auto shoot = [&](const QString& name) { shootAt(name, {1200, 500}, {}); };
  // Looks up the top page on each call, because the tour keeps replacing its dashboards and a
  // stored pointer would go stale. It gives null when another page is on top, so callers must have
  // popped back to the dashboard first.
  const auto dashboard = [&] { return qobject_cast<DashboardScreen*>(navigator.top()); };

  // The window as the application opens it: 1,200 by 800.
  window.resize(1200, 800);
  settle();
  if (window.grab().save(out + QStringLiteral("/00-window-as-opened.png"))) written << out + QStringLiteral("/00-window-as-opened.png");
  shootAt(QStringLiteral("01-home-empty"), {1200, 500, 360}, {});
  // Blocks in a nested event loop until the tree is loaded, so that the dashboard made on the next
  // line finds a document.
  QCoro::waitFor(trees.loadFromPath(treePath));
  navigator.pushPage(new DashboardScreen(scope));
  settle();
  shootAt(QStringLiteral("02-dashboard-home"), {1200, 700, 500, 360}, {});
  dashboard()->onNavSelect(NavItem::events);
  shoot(QStringLiteral("03-dashboard-events"));
  dashboard()->onNavSelect(NavItem::allPeople);
  shoot(QStringLiteral("04-dashboard-people"));
  dashboard()->onNavSelect(NavItem::allFamilies);
  shoot(QStringLiteral("05-dashboard-families"));
  // The people list searched and sorted by birth; a search that finds nobody.
  dashboard()->onNavSelect(NavItem::allPeople);
  if (auto* people = qobject_cast<AllPeopleView*>(dashboard()->pane()->top())) {
    // Finds the eight Smiths among the fixture's twelve people; no other name or place in it
    // contains "sm".
    people->searchField()->setText(QStringLiteral("sm"));
    people->setSort(workspace_lists::PeopleSort::birth);
    shoot(QStringLiteral("05b-dashboard-people-searched"));
    people->searchField()->setText(QStringLiteral("nobody"));
    shoot(QStringLiteral("05c-dashboard-people-none-found"));
  }
  // The home pane with people viewed lately.
  for (const char* id : {"@I3@", "@I5@", "@I1@"}) trees.recordIndividualView(id);
  dashboard()->onNavSelect(NavItem::dashboard);
  shoot(QStringLiteral("05d-dashboard-home-recent"));
  dashboard_screen::openPerson(dashboard()->pane()->top(), "@I1@");
  shoot(QStringLiteral("06-dashboard-person-in-pane"));
  // Opens the menu again for each width, since a resize may close it or leave it in the old place.
  shootAt(QStringLiteral("07-save-menu"), {1200, 500}, [&] {
    auto* button = dashboard()->findChild<SaveMenuButton*>();
    button->openMenu();
    // The offscreen screen is smaller than the window and pushes the popup
    // inside it; a desktop leaves it where the button asked.
    button->menu()->move(button->mapToGlobal(QPoint(button->width() - button->menu()->width(), button->height())));
  });
  // A popup that stays open would be drawn into every later picture.
  dashboard()->findChild<SaveMenuButton*>()->menu()->close();
  scope.screens().openExportSheet(dashboard());
  shoot(QStringLiteral("08-export-sheet"));
  // Sheets and dialogs live in layers over the window and stay until closed, so each step clears
  // its own before the next picture.
  for (OverlayLayer* layer : OverlayLayer::layersOf(&window)) layer->close();
  settle();
  // The compact bar's sheet: adding, reviewing and the account.
  shootAt(QStringLiteral("08b-more-sheet"), {500, 360}, [&] { dashboard()->openMore(); });
  for (OverlayLayer* layer : OverlayLayer::layersOf(&window)) layer->close();
  settle();
  // The reports pane, a text report's preview and a wall chart's, drawn and on
  // the painted oak.
  dashboard()->openInPane(scope.screens().reports(trees));
  shoot(QStringLiteral("08c-reports"));
  if (auto* reports = dashboard()->findChild<ReportsScreen*>()) {
    // Waiting for the preview to be built keeps the picture from showing a half-finished one.
    QCoro::waitFor(reports->preview());
    shoot(QStringLiteral("08d-report-preview-text"));
    for (OverlayLayer* layer : OverlayLayer::layersOf(&window)) layer->close();
    // The preview's layer is closed by now, so the next picture shows the form itself with the
    // wall chart's settings.
    reports->chooseType(ReportType::wallChart);
    shoot(QStringLiteral("08e-reports-wall-chart"));
    QCoro::waitFor(reports->preview());
    shoot(QStringLiteral("08f-report-preview-chart"));
    for (OverlayLayer* layer : OverlayLayer::layersOf(&window)) layer->close();
    // Works on a copy of the current options and changes the artwork alone, so the other settings
    // stay the same as in the drawn chart before it and the two previews can be compared.
    ReportOptions onOak = reports->state().options;
    onOak.artworkId = "oak";
    reports->changeOptions(onOak);
    QCoro::waitFor(reports->preview());
    shoot(QStringLiteral("08g-report-preview-oak"));
    for (OverlayLayer* layer : OverlayLayer::layersOf(&window)) layer->close();
    settle();
  }

  // A pending merge with a background-save notice.
  scope.screens().pendingMergeConflicts = [](GedcomProvider&) -> std::optional<int> { return 3; };
  std::optional<std::string> syncText = std::string("Someone else saved this tree while you worked.");
  // The hooks share `syncText` by reference: once the clearing hook has run, the next question for
  // a notice gets an empty answer.
  scope.screens().syncNotice = [&](GedcomProvider&) { return syncText; };
  scope.screens().clearSyncNotice = [&](GedcomProvider&) { syncText.reset(); };
  navigator.popToFirst();
  // A fresh dashboard instead of the old one, which was built while the earlier hooks were in
  // place.
  navigator.pushPage(new DashboardScreen(scope));
  settle();
  shoot(QStringLiteral("09-dashboard-pending-merge"));
  // Hidden by hand, or the notice could still be standing in the next picture.
  app.notices().hideCurrent();

  // The same tree shared with the user, view-only.
  scope.screens().pendingMergeConflicts = [](GedcomProvider&) -> std::optional<int> { return std::nullopt; };
  // Hands the open document back in as a tree shared by someone else; the people stay the same and
  // the access changes.
  trees.showSharedView(*trees.document(), OpenedSharedTree{"Ann Smith"});
  settle();
  shoot(QStringLiteral("10-dashboard-view-only"));

  navigator.popToFirst();
  settle();
  shoot(QStringLiteral("11-home-recent"));
  // The message carries markup characters so that the picture shows how the dialog prints text
  // that looks like HTML.
  error_dialog::showErrorDialog(&window, QStringLiteral("Failed to load file: <b>x</b>.ged: no such file"),
                                QStringLiteral("Could not open file"));
  shoot(QStringLiteral("12-error-dialog"));
  for (OverlayLayer* layer : OverlayLayer::layersOf(&window)) layer->close();
  settle();
  NoticeHandle(&window).show(
      QStringLiteral("This document does not conform to the genealogy vocabulary: 1 violation. Veldra reports them "
                     "and does not repair them, and a save will not add to them."),
      10000);
  shoot(QStringLiteral("13-home-notice"));
  app.notices().hideCurrent();
  // Nobody answers the question. It stays open for both widths and is dismissed when the layers
  // are closed below.
  SaveMenuButton::askAboutMedia(&window, save_menu::kCarryTitle, save_menu::kCarryText, QStringLiteral("Link to them"),
                                QStringLiteral("Carry them"));
  shoot(QStringLiteral("14-carry-question"));
  for (OverlayLayer* layer : OverlayLayer::layersOf(&window)) layer->close();
  settle();

  // The events calendar and the feed on 14 March over a tree with dated
  // births and deaths; the On This Day sheet; splash frames.
  ShellSeams::current().now = [] { return QDateTime(QDate(2024, 3, 14), QTime(10, 0)); };
  const std::string calendarPath = tmp.filePath(QStringLiteral("Calendar family.ged")).toStdString();
  {
    std::ofstream file(calendarPath, std::ios::binary);
    // John's birth and Mary's death both fall on 14 March, the fixed today. Four dates follow
    // within thirty days: 20 March, 31 March, 2 April and 3 April. Ann's birth names a month
    // without a day, and the fifth person's long name tests the width of a row.
    file << "0 HEAD\n1 CHAR UTF-8\n"
            "0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n1 BIRT\n2 DATE 14 MAR 1850\n1 DEAT\n2 DATE 2 APR 1921\n"
            "1 FAMS @F1@\n0 @I2@ INDI\n1 NAME Mary /Jones/\n1 SEX F\n1 BIRT\n2 DATE 20 MAR 1855\n1 DEAT\n"
            "2 DATE 14 MAR 1930\n1 FAMS @F1@\n0 @I3@ INDI\n1 NAME William /Smith/\n1 SEX M\n1 BIRT\n"
            "2 DATE 3 APR 1880\n1 FAMC @F1@\n0 @I4@ INDI\n1 NAME Ann /Smith/\n1 SEX F\n1 BIRT\n2 DATE MAR 1882\n"
            "1 FAMC @F1@\n0 @I5@ INDI\n1 NAME Bartholomew Alexander /Montgomery-Fitzwilliam/\n1 BIRT\n"
            "2 DATE 31 MAR 1890\n0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n1 CHIL @I4@\n0 TRLR\n";
  }
  QCoro::waitFor(trees.loadFromPath(calendarPath));
  // William, the son of John and Mary, becomes the user's own person, so these pages have someone
  // to relate the others to.
  QCoro::waitFor(trees.setMeId(std::string("@I3@")));
  navigator.pushPage(new DashboardScreen(scope));
  settle();
  dashboard()->onNavSelect(NavItem::events);
  // Tab 0 is today, 1 the next thirty days and 2 the month. It does nothing when the pane shows
  // another page.
  const auto eventsTab = [&](int tab) {
    if (auto* events = qobject_cast<EventsView*>(dashboard()->pane()->top())) events->tabs()->setCurrentIndex(tab);
  };
  shootAt(QStringLiteral("15-events-today"), {1200, 1000, 500}, [&] { eventsTab(0); });
  shootAt(QStringLiteral("15-events-next-30-days"), {1200, 1000, 500}, [&] { eventsTab(1); });
  shootAt(QStringLiteral("15-events-month"), {1200, 1000, 500}, [&] { eventsTab(2); });
  // Closes the sheet of the previous width before opening a new one; otherwise the second picture
  // would show two layers on top of each other.
  shootAt(QStringLiteral("16-on-this-day-sheet"), {1200, 500}, [&] {
    for (OverlayLayer* layer : OverlayLayer::layersOf(&window)) layer->close();
    settle();
    if (auto* feed = qobject_cast<StatsFeed*>(dashboard()->feed())) feed->showAllToday();
  });
  for (OverlayLayer* layer : OverlayLayer::layersOf(&window)) layer->close();
  settle();
  // The workspace pages: a clipping around John, the import review, the issues.
  window.resize(1200, 800);
  dashboard()->onNavSelect(NavItem::dashboard);
  settle();
  dashboard()->openInPane(new TreeClippingScreen(trees, std::string("@I1@")));
  shoot(QStringLiteral("18-clipping"));
  if (auto* clipping = qobject_cast<TreeClippingScreen*>(dashboard()->pane()->top())) {
    clipping->state().setAncestors(0);
    clipping->state().setDescendants(0);
    clipping->state().setSiblings(false);
    clipping->state().addSeed("@I9@");
    clipping->state().setShowEveryone(true);
    // The settings were changed on the state object directly, so the page is rebuilt by hand
    // before the picture.
    clipping->rebuild();
    shoot(QStringLiteral("18b-clipping-two-pieces"));
  }
  ReviewDialogs reviewDialogs;
  auto* review = new UncertaintyReviewScreen(trees, reviewDialogs);
  dashboard()->openInPane(review);
  shoot(QStringLiteral("19-review-start"));
  // Loads through ReviewDialogs, which hands over its built-in file at once. The settle that
  // follows lets the items arrive, since there must be something to decide on in the next step.
  review->load();
  settle();
  review->decide(2, UncertaintyDecision::rejected);
  shoot(QStringLiteral("19b-review"));
  // The person form: adding, editing John (an approximate birth shows its
  // tolerance field), adding John's father with its banner, a blank name.
  dashboard()->openInPane(scope.screens().addPerson(PersonFormIntent{}));
  shoot(QStringLiteral("26-person-form-add"));
  PersonFormIntent editJohn;
  editJohn.personId = "@I1@";
  dashboard()->openInPane(scope.screens().addPerson(editJohn));
  settle();
  if (auto* form = qobject_cast<AddEditPersonScreen*>(dashboard()->pane()->top())) {
    // Typed into the field but not submitted, so the tree itself keeps John's exact birth date.
    form->field(AddEditPersonScreen::Field::birthDate)->setText(QStringLiteral("ABT 1827"));
  }
  shoot(QStringLiteral("26b-person-form-edit"));
  PersonFormIntent father;
  father.parentOfId = "@I1@";
  father.presetSex = "M";
  father.title = "Add Father";
  father.subtitle = "Father of John Smith";
  dashboard()->openInPane(scope.screens().addPerson(father));
  shoot(QStringLiteral("26c-person-form-add-father"));
  // The name fields are still empty, so submitting leaves the form open with its error showing and
  // adds nobody.
  if (auto* form = qobject_cast<AddEditPersonScreen*>(dashboard()->pane()->top())) form->submit();
  shoot(QStringLiteral("26d-person-form-name-error"));
  {
    const std::string issuesPath = tmp.filePath(QStringLiteral("Issues family.ged")).toStdString();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the load below reads it.
    std::ofstream(issuesPath, std::ios::binary) << kIssuesTree;
    QCoro::waitFor(trees.loadFromPath(issuesPath));
    settle();
    dashboard()->openInPane(scope.screens().issues());
    shoot(QStringLiteral("20-issues"));
    dashboard()->openInPane(new IssuesScreen(trees));
    // Swaps in an empty tree while the issues page is open, which shows the page following the
    // change down to its empty state.
    trees.createNew();
    shoot(QStringLiteral("20b-issues-none"));
  }
  {
    const launch_splash::Images images = launch_splash::loadImages();
    // One plan serves all frames, so they show the same flights at different moments and can be
    // read as a sequence.
    const std::vector<launch_splash::Flight> flights = launch_splash::plan(2024);
    for (int width : {1200, 500}) {
      for (int percent : {5, 20, 35, 50, 65, 80, 90, 100}) {
        // A new QImage holds undefined pixels, so the whole frame is filled with the background
        // before anything is painted over it.
        QImage frame(width, 800, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&frame);
        painter.fillRect(frame.rect(), QColor::fromRgba(launch_splash::kParchment));
        // The percentages become a progress from 0.05 to 1.0. The frames are painted straight into
        // images, without the window or a running animation.
        launch_splash::paintFrame(painter, percent / 100.0, QSizeF(frame.size()), flights, images);
        // The painter lets go of the image before it is saved.
        painter.end();
        // The percentage is padded to three digits, so that 17-splash-005 sorts ahead of
        // 17-splash-100 and the files list in the order of time.
        const QString path = QStringLiteral("%1/17-splash-%2-%3.png").arg(out).arg(percent, 3, 10, QLatin1Char('0')).arg(width);
        if (frame.save(path)) written << path;
      }
    }
  }

  // The conflicts page over three conflicts of two subjects, fresh and with
  // every card answered; the sharing page over the calendar tree with its
  // settings scripted; its sentence for a tree not kept on a server; the
  // shared-link page without a server.
  {
    // Builds a document with one person and one place. The arguments go into quoted strings as
    // they are, so they must not contain a quote or a backslash.
    const auto body = [](const std::string& surname, const std::string& sex, const std::string& place) {
      return pelvox::parse("%pelvox 1 genealogy\ngenealogy @doc/t {\n  persons {\n    p1 { names [{ parts [{ part "
                           "\"Anna\" }, { part \"" + surname + "\" }] }], sex \"" + sex + "\" }\n  }\n"
                           "  places { ashby { name \"" + place + "\" } }\n}\n")
          .body;
    };
    // Surname, sex and place each have a different value in all three bodies, such as F, M and U,
    // so no two sides agree and each field stays a conflict. The given name is the same in all
    // three and raises none.
    auto* conflicts = new MergeConflictsScreen(
        DocumentMerge::of(body("Berg", "F", "Ashby"), body("Bergstrom", "M", "Ashby parish"),
                          body("Berge", "U", "Ashby village")),
        merge_conflicts::kOtherSideOfServer);
    navigator.pushPage(conflicts);
    shoot(QStringLiteral("18-merge-conflicts"));
    conflicts->keepAllMineButton()->click();
    shoot(QStringLiteral("18b-merge-conflicts-answered"));
    navigator.pop();
    settle();
  }
  {
    PersonVisibility::Overrides overrides;
    // The key must be built the way the personKey hook below builds it, a "k" before the id;
    // otherwise the override would not apply to I5.
    overrides.insertOrAssign("k@I5@", PersonAudience::onlyMe);
    const TreeSharing sharing = TreeSharing::unsaved("t1", "Calendar family.ged")
                                    .copyWith({.id = "q7hm2kx0",
                                               .audience = TreeAudience::public_,
                                               .people = std::vector<std::string>{"mary.jones@example.org"},
                                               .visibility = PersonVisibility(PersonAudience::shared,
                                                                              PersonAudience::everyone, overrides)});
    // Stands in for a server: each hook answers at once from fixed values or from the open tree,
    // and saving gives back what it was handed. The year is fixed to match the clock set for the
    // calendar.
    ShareTreeState::Hooks hooks{
        .remoteTreeId = [] { return std::optional<std::string>("t1"); },
        .load = [sharing] { return ready(std::optional<TreeSharing>(sharing)); },
        .save = [](TreeSharing s) { return ready(std::move(s)); },
        .document = [&trees]() -> const GedcomDocument* { return trees.document() ? &*trees.document() : nullptr; },
        .personKey = [](const std::string& id) { return std::optional<std::string>("k" + id); },
        .site = [] { return std::make_optional(std::make_pair(QStringLiteral("https://trees.example.org"), std::string("veldra"))); },
        .user = [] { return std::make_optional(std::make_pair(std::string("Ann Smith"), std::string("ann@example.org"))); },
        .currentYear = [] { return 2024; },
    };
    auto* share = new ShareTreeScreen(hooks, nullptr);
    navigator.pushPage(share);
    shoot(QStringLiteral("19-share-tree"));
    share->searchField()->setText(QStringLiteral("smith"));
    shootAt(QStringLiteral("19b-share-tree-search"), {1200, 500}, [&] {
      // Scrolls to the end after each resize, because the new width changes how far the page can
      // scroll and an earlier maximum would no longer be the bottom.
      for (QScrollArea* area : share->findChildren<QScrollArea*>()) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
      }
    });
    navigator.pop();
    settle();
    // The sharing page has been popped, so the dashboard is on top again and can serve as the
    // starting point.
    share_tree_screen::openShareTree(dashboard());
    shoot(QStringLiteral("19c-share-tree-local-file"));
    navigator.pop();
    settle();
  }
  navigator.popToFirst();
  settle();
  // Opens a shared link while no server address is set, the state being pictured. Clearing the
  // value two steps on ends it, so that the following pages are not covered.
  app.sharedLink().setValue(QStringLiteral("q7hm2kx0"));
  shoot(QStringLiteral("20-shared-link-no-site"));
  app.sharedLink().setValue(std::nullopt);
  settle();
  // The tree merge screen: the review tab, a composer open on a place and a
  // date, and the new people with one left out.
  {
    const std::string mergePath = tmp.filePath(QStringLiteral("Merge family.ged")).toStdString();
    {
      std::ofstream file(mergePath, std::ios::binary);
      file << "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Mary-Ann /Smith/\n1 SEX F\n1 BIRT\n2 DATE 12 JAN 1927\n"
              "2 PLAC Leeds\n1 DEAT\n2 DATE 1 FEB 1990\n0 @I2@ INDI\n1 NAME John /Brown/\n1 SEX M\n1 BIRT\n"
              "2 DATE 1901\n0 @I3@ INDI\n1 NAME Edith /Cole/\n1 SEX F\n0 TRLR\n";
    }
    QCoro::waitFor(trees.loadFromPath(mergePath));
    navigator.popToFirst();
    navigator.pushPage(new DashboardScreen(scope));
    settle();
    // Compared with the file above, Mary Ann differs in name, birth and death and John in sex,
    // Edith is the same, and I4 to I6 have no counterpart. Odd case such as "1 feb 1991" and "bob"
    // gives the clean-up rules something to work on.
    const GedcomDocument incoming = GedcomService::parse(
        "0 HEAD\n0 @I1@ INDI\n1 NAME Mary Ann /Smith/\n1 SEX F\n1 BIRT\n2 DATE ABT 12 JAN 1927\n"
        "2 PLAC Leeds, West Yorkshire, England, LS1 4AP\n1 DEAT\n2 DATE 1 feb 1991\n0 @I2@ INDI\n"
        "1 NAME John /Brown/\n1 SEX F\n1 BIRT\n2 DATE 1901\n0 @I3@ INDI\n1 NAME Edith /Cole/\n1 SEX F\n"
        "0 @I4@ INDI\n1 NAME Ann /smith/\n1 BIRT\n2 DATE 1931\n2 PLAC Leeds\n0 @I5@ INDI\n1 NAME bob /Smith/\n"
        "0 @I6@ INDI\n1 NAME Carl /Adams/\n1 DEAT\n2 PLAC York\n0 TRLR\n",
        "incoming.ged");
    scope.screens().treeMerge(dashboard(), trees,
                              FileMerge{TreeMergeService::compare(*trees.document(), incoming), *trees.document()});
    settle();
    if (auto* merge = qobject_cast<TreeMergeScreen*>(navigator.top())) {
      shoot(QStringLiteral("20-merge-review"));
      // Unfolds the part that lists normalized values by clicking its header, found by object
      // name; renaming the object would break this step.
      merge->findChild<QToolButton*>(QStringLiteral("normalizationHeader"))->click();
      // Makes the cards that are not on show yet, so that the search for rows on the next line
      // finds all of them.
      merge->buildAllCards();
      for (MergeConflictRow* row : merge->findChildren<MergeConflictRow*>()) {
        // Picks the second choice on Mary Ann's birth place and birth date through the switch
        // itself, as a user's click would.
        if (row->key() == "@I1@:birthPlace" || row->key() == "@I1@:birthDate") row->choiceSwitch()->segment(1)->click();
      }
      settle();
      shootAt(QStringLiteral("21-merge-composer"), {1200, 500}, [&] {
        for (MergeConflictRow* row : merge->findChildren<MergeConflictRow*>()) {
          if (row->key() == "@I1@:birthPlace") {
            // Brings the row into view after each resize, since the cards above it change height
            // with the width.
            if (auto* area = qobject_cast<QScrollArea*>(merge->findChild<QWidget*>(QStringLiteral("reviewTab")))) {
              area->ensureWidgetVisible(row, 0, 0);
            }
          }
        }
      });
      merge->showTab(1);
      settle();
      // Turns the first card off, so the picture has one person left out among those taken in.
      if (NewPersonCard* card = merge->findChild<NewPersonCard*>()) card->toggle();
      shoot(QStringLiteral("22-merge-new-people"));
    }
  }
  // A person's photos, the empty photos page, the framing editor, the viewer
  // and the person picker.
  QCoro::waitFor(trees.loadFromPath(treePath));
  {
    // The media paths below are relative to the folder of the tree file, which lies in the
    // temporary folder.
    QDir(QString::fromStdString(*trees.gedcomDirectory())).mkpath(QStringLiteral("media"));
    const auto paint = [&](const QString& name, int width, int height, QColor from, QColor to) {
      QImage image(width, height, QImage::Format_RGB32);
      QPainter painter(&image);
      QLinearGradient gradient(0, 0, width, height);
      gradient.setColorAt(0, from);
      gradient.setColorAt(1, to);
      painter.fillRect(image.rect(), gradient);
      painter.setBrush(QColor(250, 235, 210));
      painter.setPen(Qt::NoPen);
      painter.drawEllipse(QPointF(width * 0.5, height * 0.4), height * 0.18, height * 0.22);
      painter.end();
      image.save(QString::fromStdString(*trees.gedcomDirectory()) + QStringLiteral("/media/") + name);
    };
    paint(QStringLiteral("portrait.jpg"), 1000, 700, QColor(90, 60, 40), QColor(200, 170, 120));
    paint(QStringLiteral("wedding.png"), 800, 600, QColor(40, 60, 90), QColor(180, 190, 210));
    // The order of these calls matters, because later steps refer to the pictures by position: 0
    // is this portrait and 1 the wedding picture.
    trees.addMedia("@I1@", GedcomMedia(GedcomMedia::Fields{.file = "media/portrait.jpg", .title = "John in 1850",
                                                           .crop = MediaCrop({0.3, 0.1, 0.3, 0.3}), .primary = true}));
    trees.addMedia("@I1@", GedcomMedia(GedcomMedia::Fields{.file = "media/wedding.png"}));
    // No such picture was painted, nor one for the census below, so these two show how the page
    // treats entries it cannot draw. The long name tests the caption's width.
    trees.addMedia("@I1@", GedcomMedia(GedcomMedia::Fields{.file = "media/letter of a very long name from the parish.jpg"}));
    trees.addMedia("@I1@", GedcomMedia(GedcomMedia::Fields{.file = "media/census.pdf", .title = "Census 1851"}));
  }
  navigator.popToFirst();
  navigator.pushPage(new DashboardScreen(scope));
  settle();
  navigator.pushPage(scope.screens().manageMedia(trees, "@I1@"));
  settle();
  shoot(QStringLiteral("21-photos"));
  navigator.pushPage(scope.screens().manageMedia(trees, "@I2@"));
  settle();
  shoot(QStringLiteral("22-photos-empty"));
  navigator.pop();
  navigator.pushPage(new CropPhotoScreen(trees, "@I1@", 0));
  // Fifty rounds of 120 ms give the framing page at least six seconds to load its picture.
  for (int i = 0; i < 50; ++i) settle();
  shoot(QStringLiteral("23-framing"));
  navigator.pop();
  // Position 1 is the wedding picture added above.
  navigator.pushPage(scope.screens().mediaViewer(trees.document()->individuals().find("@I1@")->media()[1],
                                                 trees.gedcomDirectory()));
  settle();
  shoot(QStringLiteral("24-viewer"));
  navigator.pop();
  {
    // Chosen person, own person and current person are three different people, so each marking can
    // be seen apart from the others. Picking does nothing here.
    PersonPickerSpec spec;
    spec.people = trees.document()->sortedIndividuals();
    spec.selectedId = "@I3@";
    spec.meId = "@I2@";
    spec.currentPerson = *trees.document()->individuals().find("@I1@");
    spec.onPick = [](const GedcomIndividual&) {};
    spec.searchHint = QStringLiteral("Search name\u2026");
    auto* page = new PaneScaffold(QStringLiteral("Choose a person"), QStringLiteral("users"), {},
                                  scope.screens().personPicker(trees, spec));
    navigator.pushPage(page);
    settle();
    shoot(QStringLiteral("25-person-picker"));
    navigator.pop();
  }
  // The person page: each tab of a person with pictures and relatives (seen
  // by his son), a person with neither, and an id the tree lacks.
  {
    navigator.popToFirst();
    navigator.pushPage(new DashboardScreen(scope));
    settle();
    // The opened person, John, is then the father of the user's own person, which lets his page
    // name the relationship.
    QCoro::waitFor(trees.setMeId(std::string("@I3@")));
    dashboard()->onNavSelect(NavItem::allPeople);
    dashboard_screen::openPerson(dashboard()->pane()->top(), "@I1@");
    settle();
    if (auto* page = qobject_cast<PersonDetailScreen*>(dashboard()->pane()->top())) {
      shoot(QStringLiteral("26-person-details"));
      page->selectTab(person_page::Tab::familyTree);
      shoot(QStringLiteral("26b-person-family-tree"));
      page->selectTab(person_page::Tab::timeline);
      shoot(QStringLiteral("26c-person-timeline"));
      page->selectTab(person_page::Tab::details);
    }
    dashboard_screen::openPerson(dashboard()->pane()->top(), "@I3@");
    settle();
    if (auto* page = qobject_cast<PersonDetailScreen*>(dashboard()->pane()->top())) {
      page->selectTab(person_page::Tab::timeline);
      shoot(QStringLiteral("26d-person-timeline-own"));
    }
    // I12 has no family and no pictures.
    dashboard_screen::openPerson(dashboard()->pane()->top(), "@I12@");
    shoot(QStringLiteral("26e-person-alone"));
    // The fixture ends at I12, so this id finds nobody.
    dashboard_screen::openPerson(dashboard()->pane()->top(), "@I99@");
    shoot(QStringLiteral("26f-person-missing"));
    // The same person in a tree shared with the user, view-only: "Set as me"
    // alone in the header.
    navigator.popToFirst();
    // The dashboard and person page are made anew below, after the tree has become view-only.
    trees.showSharedView(*trees.document(), OpenedSharedTree{"Ann Smith"});
    navigator.pushPage(new DashboardScreen(scope));
    settle();
    dashboard()->onNavSelect(NavItem::allPeople);
    dashboard_screen::openPerson(dashboard()->pane()->top(), "@I1@");
    shoot(QStringLiteral("26g-person-view-only"));
    navigator.popToFirst();
  }
  // The family chart: four generations of ancestors above a root with a
  // brother's family, a person without relatives, the root's parents closed
  // (the brother's family in the leftover columns), the save menu and the
  // busy save tool.
  {
    const std::string chartPath = tmp.filePath(QStringLiteral("Chart family.ged")).toStdString();
    {
      std::string text = "0 HEAD\n1 CHAR UTF-8\n";
      // Person k (1-based, pedigree numbering) has parents 2k and 2k + 1.
      for (int k = 1; k < 32; ++k) {
        // Even numbers are fathers and odd ones mothers, with the root, number 1, a man. Numbers 1
        // to 31 make five rows: the root and four generations above.
        const bool man = k == 1 || k % 2 == 0;
        text += "0 @A" + std::to_string(k) + "@ INDI\n1 NAME " + (man ? "Edward" : "Margaret") + std::to_string(k) +
                " /" + (k < 16 ? "Hale" : "Ashdown") + "/\n1 SEX " + (man ? "M" : "F") + "\n1 BIRT\n2 DATE " +
                std::to_string(1950 - 28 * static_cast<int>(std::log2(k))) + "\n";
        // Family Pk holds the parents of person k, so the top row, 16 to 31, has none. A person is
        // a partner in P(k / 2): 4 and 5 both belong to P2, whose child is 2.
        if (k < 16) text += "1 FAMC @P" + std::to_string(k) + "@\n";
        if (k > 1) text += "1 FAMS @P" + std::to_string(k / 2) + "@\n";
      }
      text += "0 @S@ INDI\n1 NAME Arthur /Hale/\n1 SEX M\n1 FAMC @P1@\n1 FAMS @FS@\n";
      text += "0 @W@ INDI\n1 NAME Joan /Price/\n1 SEX F\n1 FAMS @FS@\n";
      text += "0 @N@ INDI\n1 NAME Lucy /Hale/\n1 SEX F\n1 FAMC @FS@\n";
      text += "0 @LONE@ INDI\n1 NAME Agnes /Thorne/\n1 SEX F\n1 BIRT\n2 DATE 1901\n";
      for (int k = 1; k < 16; ++k) {
        // Repeats from the family's side the links the person records already carry, so both must
        // change together. P1 also takes in the root's brother. Marriages fall five years before
        // the child's birth: 1945 for P1, whose child was born in 1950.
        text += "0 @P" + std::to_string(k) + "@ FAM\n1 HUSB @A" + std::to_string(2 * k) + "@\n1 WIFE @A" +
                std::to_string(2 * k + 1) + "@\n1 CHIL @A" + std::to_string(k) + "@\n" + (k == 1 ? "1 CHIL @S@\n" : "") +
                "1 MARR\n2 DATE " + std::to_string(1945 - 28 * static_cast<int>(std::log2(k))) + "\n";
      }
      text += "0 @FS@ FAM\n1 HUSB @S@\n1 WIFE @W@\n1 CHIL @N@\n1 MARR\n2 DATE 3 MAY 1975\n0 TRLR\n";
      std::ofstream file(chartPath, std::ios::binary);
      file << text;
    }
    QCoro::waitFor(trees.loadFromPath(chartPath));
    navigator.popToFirst();
    // Pushes a page with the chart and gives back the diagram inside it, or null when there is
    // none. The diagram belongs to the page, so the pointer must not be used once the page is
    // popped.
    const auto showChart = [&](const std::string& root) {
      auto* page = new PaneScaffold(QStringLiteral("Family Tree"), QStringLiteral("binary-tree"), {},
                                    scope.screens().familyChart(trees, root, [](const std::string&) {}));
      navigator.pushPage(page);
      settle();
      return page->findChild<FamilyTreeDiagram*>();
    };
    showChart("@LONE@");
    shoot(QStringLiteral("chart-01-root-alone"));
    navigator.pop();
    const auto clickAt = [](QWidget* widget, QPointF at) {
      for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // A release reports no button as still held, unlike the press before it; a widget that
        // checks the held buttons depends on that difference.
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
      }
    };
    FamilyTreeDiagram* chart = showChart("@A1@");
    shoot(QStringLiteral("chart-02-four-generations-up"));
    if (chart) {
      // Away from the root, then back with the tool.
      QWheelEvent out(QPointF(100, 100), chart->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -400),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      // Sent directly, so the chart has handled the wheel before the next line. A turn of -400 is
      // a little over three notches of 120 toward the user.
      QApplication::sendEvent(chart, &out);
      settle();
      shoot(QStringLiteral("chart-03-zoomed-out"));
      // The button's place comes from the chart, since zooming moves it, and there may be none to
      // click.
      if (const auto up = chart->buttonCentre("@A1@", true)) {
        clickAt(chart, *up);
        settle();
      }
      shoot(QStringLiteral("chart-04-leftover-columns"));
      shootAt(QStringLiteral("chart-05-save-menu"), {1200, 500}, [&] {
        clickAt(chart->saveTool(), QPointF(20, 20));
      });
      chart->saveMenu()->close();
      // Switches the busy look on without exporting, so it lasts as long as the two pictures need.
      chart->setExporting(true);
      shoot(QStringLiteral("chart-06-busy-save-tool"));
      chart->setExporting(false);
    }
    navigator.popToFirst();
    // Puts the first fixture back, because the steps after this one count on its people.
    QCoro::waitFor(trees.loadFromPath(treePath));
    settle();
  }
  // The server screens against a fake storage server: connection, sign-in
  // (with an error and browser sign-in), and the tree picker's states and
  // dialogs.
  {
    const auto closeLayers = [&] {
      for (OverlayLayer* layer : OverlayLayer::layersOf(&window)) layer->close();
      settle();
    };
    // Keeps the event loop running until the condition holds or five seconds have passed. It does
    // not tell which of the two happened, so callers look at the state themselves.
    const auto waitFor = [](const std::function<bool()>& condition) {
      QElapsedTimer clock;
      clock.start();
      while (!condition() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    ShellSeams::current().now = [] { return QDateTime(QDate(2024, 5, 1), QTime(12, 0)); };
    // Lives just as long as this block, which is why the block ends by signing out and
    // disconnecting: the app must not keep the address of a server that is gone.
    fake_server::FakeStorageServer server;
    // One sign-in provider has no display name and a relative start address, the other has both in
    // full, so the login page shows each form.
    server.oauthProviders = {{{"provider", "google"}, {"start", "oauth/google"}},
                             {{"provider", "forge"}, {"displayName", "Forge"}, {"start", "https://forge.example/s"}}};
    const std::string owner = server.addUser("ann@example.org", "password1", "Ann");
    AuthProvider& auth = scope.authProvider();
    navigator.popToFirst();
    navigator.pushPage(scope.screens().serverConfig());
    shoot(QStringLiteral("server-01-connect"));
    QCoro::waitFor(auth.setServerUrl(server.address().toStdString()));
    navigator.replacePage(scope.screens().login(false));
    settle();
    if (auto* login = qobject_cast<LoginScreen*>(navigator.top())) {
      login->form()->emailField()->setText(QStringLiteral("ann@example.org"));
      login->form()->passwordField()->setText(QStringLiteral("not-her-password"));
      // A wrong password through the form itself, so that the error appears where a user would see
      // it. The real sign-in below goes straight to the provider.
      QCoro::waitFor(login->form()->submit());
    }
    shoot(QStringLiteral("server-02-sign-in"));
    QCoro::waitFor(auth.signIn("ann@example.org", "password1"));
    // Makes a new picker for each state, because the server's answer has been changed in between.
    // It waits until the page has left its loading view before taking the picture.
    const auto showPicker = [&](const QString& name) {
      navigator.popToFirst();
      navigator.pushPage(scope.screens().treePicker());
      settle();
      auto* picker = qobject_cast<TreePickerScreen*>(navigator.top());
      waitFor([&] { return picker && picker->view() != TreePickerScreen::View::loading; });
      settle();
      shoot(name);
      return picker;
    };
    showPicker(QStringLiteral("server-03-picker-empty"));
    // The picker's request for the list of trees is answered with this failure: a 404 leads to the
    // setup view here, and a 500 to the error view below.
    server.script(fake_server::Script{.method = "GET",
                                      .path = "/api/db/veldra/collections/trees/records",
                                      .status = 404,
                                      .body = R"({"message":"Not found."})"});
    showPicker(QStringLiteral("server-04-picker-setup"));
    server.script(fake_server::Script{.method = "GET",
                                      .path = "/api/db/veldra/collections/trees/records",
                                      .status = 500,
                                      .body = R"({"message":"The database is being restarted."})"});
    showPicker(QStringLiteral("server-05-picker-error"));
    // Shared trees are set while the account still owns none, so the picker shows that part alone.
    server.sharedTrees = {{"items", {{{"share", "s1"}, {"name", "Jones family"}, {"sharedBy", "Bea Jones"}}}}};
    showPicker(QStringLiteral("server-06-picker-only-shared"));
    // A short name and a very long one, to see how a row copes with both.
    for (const char* name : {"Smith family", "Lee family of Ashby and the many places they lived after 1850"}) {
      const std::string id = server.addRecord("trees", {{"name", name}}, owner);
      server.setDocument(id, "%pelvox 1 genealogy\n");
    }
    server.collectionDefinitions = nlohmann::ordered_json::array();
    TreePickerScreen* picker = showPicker(QStringLiteral("server-07-picker-lists-drift"));
    server.version = "0.21.0";
    showPicker(QStringLiteral("server-08-picker-old-server"));
    server.version = "0.23.0";
    // Looks the picker up again: the call above replaced the page, so the earlier pointer refers
    // to one that has been popped.
    if (picker = qobject_cast<TreePickerScreen*>(navigator.top()); picker) {
      picker->createTree();
      shoot(QStringLiteral("server-09-new-tree-dialog"));
      closeLayers();
      rename_tree_dialog::showRenameTreeDialog(picker, trees, "Smith family", auth.client(), "x");
      shoot(QStringLiteral("server-10-rename-dialog"));
      closeLayers();
      // Opens the question and leaves it unanswered; closing the layers takes the place of a
      // reply, so nothing is deleted.
      picker->deleteTree(TreeMeta{"x", "Smith family", {}});
      shoot(QStringLiteral("server-11-delete-dialog"));
      closeLayers();
      // No import is running. The steps are set by hand, so each stage stands still for its
      // picture.
      auto* progress = new ImportProgressView();
      progress->setStep(tree_picker_screen::uploadStep("pictures", 1, 3));
      overlay::showDialog(picker, progress, false);
      shoot(QStringLiteral("server-12-import-progress"));
      progress->setStep({QStringLiteral("Reading Smith family.ged\u2026"), std::nullopt});
      shoot(QStringLiteral("server-13-import-reading"));
      closeLayers();
    }
    server.addRecord("site_settings", {{"inductionEnabled", false}});
    // The record was put straight into the server's store, so the app has to ask again before it
    // knows of it.
    QCoro::waitFor(auth.refreshSiteSettings());
    // The answer takes 3,000 ms, far longer than the 120 ms settle before each of the two
    // pictures, so both catch the picker while it is loading. For the same reason showPicker,
    // which waits for loading to end, is not used here.
    server.script(fake_server::Script{.method = "GET",
                                      .path = "/api/db/veldra/collections/trees/records",
                                      .times = -1,
                                      .delay = std::chrono::milliseconds(3000)});
    navigator.popToFirst();
    navigator.pushPage(scope.screens().treePicker());
    shoot(QStringLiteral("server-14-picker-bare-loading"));
    closeLayers();
    navigator.popToFirst();
    QCoro::waitFor(auth.signOut());
    QCoro::waitFor(auth.disconnectServer());
    settle();
  }

  {
    // The whole-tree export of the fixture: the busy panel while its PNG is
    // painted, and the PNG itself.
    QCoro::waitFor(trees.loadFromPath(treePath));
    navigator.popToFirst();
    navigator.pushPage(new DashboardScreen(scope));
    settle();
    for (int width : {1200, 500}) {
      window.resize(width, 800);
      settle();
      // The export starts here and is waited for after the picture. The picture is taken directly,
      // because another settle would run the event loop and could let the export finish and the
      // busy panel go.
      QCoro::Task<std::optional<std::string>> exporting = scope.screens().exportFullTree(dashboard(), trees, "png");
      const QString path = QStringLiteral("%1/26-whole-tree-export-busy-%2.png").arg(out).arg(width);
      if (picture(window).save(path)) written << path;
      // Lets this export end before the next width starts another.
      QCoro::waitFor(std::move(exporting));
    }
    const QByteArray png = QCoro::waitFor(family_tree_diagram::renderFullTreePng(*trees.document()));
    QFile file(out + QStringLiteral("/26-whole-tree.png"));
    // Counted when every byte was written, so a file cut short does not pass as a picture.
    if (file.open(QIODevice::WriteOnly) && file.write(png) == png.size()) written << file.fileName();
  }

  // The workspace's account section and own-person panel signed out, with
  // the server and sign-in sheets, signed in (full, icon mode, the compact
  // bar's sheet), view-only; the own-person picker; the combining dialog;
  // the database setup dialog and site administration against a fake server.
  {
    AuthProvider& auth = scope.authProvider();
    const auto closeAll = [&] {
      for (OverlayLayer* layer : OverlayLayer::layersOf(&window)) layer->close();
      settle();
    };
    const auto workspace = [&] {
      navigator.popToFirst();
      navigator.pushPage(new DashboardScreen(scope));
      settle();
    };
    // At 600 and below the account section sits in the compact bar's sheet, which has to be
    // opened; wider windows show it in the sidebar.
    const auto sidebarOrMore = [&] {
      if (window.width() <= 600) dashboard()->openMore();
    };
    QCoro::waitFor(trees.loadFromPath(treePath));
    // Earlier steps chose an own person; clearing it gives the panel its empty state.
    QCoro::waitFor(trees.setMeId(std::nullopt));
    workspace();
    shootAt(QStringLiteral("account-01-signed-out"), {1200, 800, 500}, sidebarOrMore);
    closeAll();
    // The sheet is closed and opened again for each width, so the layers do not pile up.
    shootAt(QStringLiteral("account-02-server-sheet"), {1200, 500}, [&] {
      closeAll();
      account_section::showServerConfig(dashboard());
    });
    closeAll();
    shootAt(QStringLiteral("account-03-me-picker-none-chosen"), {1200, 500}, [&] {
      closeAll();
      account_section::pickMe(dashboard());
    });
    closeAll();
    QCoro::waitFor(trees.setMeId(std::string("@I1@")));
    trees.recordIndividualView("@I3@");
    settle();
    shootAt(QStringLiteral("account-04-me-picker-chosen"), {1200, 500}, [&] {
      closeAll();
      account_section::pickMe(dashboard());
    });
    closeAll();

    fake_server::FakeStorageServer server;
    // The long account name shows how the sidebar and the sheet deal with text wider than they
    // are.
    server.addUser("ann.smith.family.historian@example.org", "password1", "Ann");
    // A server is known from here on but nobody is signed in, which is a state of its own between
    // the two others.
    QCoro::waitFor(auth.setServerUrl(server.address().toStdString()));
    settle();
    shootAt(QStringLiteral("account-05-unauthenticated"), {1200, 800, 500}, sidebarOrMore);
    closeAll();
    shootAt(QStringLiteral("account-06-login-sheet"), {1200, 500}, [&] {
      closeAll();
      account_section::showLogin(dashboard());
    });
    closeAll();
    QCoro::waitFor(auth.signIn("ann.smith.family.historian@example.org", "password1"));
    // Set by hand and not granted by the server, so that the administrator's entry shows.
    auth.setSiteAdmin(true);
    settle();
    shootAt(QStringLiteral("account-07-signed-in"), {1200, 800, 500}, sidebarOrMore);
    closeAll();
    bool combined = false;
    // The task waits on a flag, so the dialog stays open until the pictures are taken. The flag is
    // passed as a parameter instead of captured: a capture would live in the lambda object, which
    // is gone after this statement while the coroutine still runs.
    merge_conflicts::whileCombining(dashboard(), [](const bool& done) -> QCoro::Task<void> {
      while (!done) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }(combined));
    shoot(QStringLiteral("account-08-combining-dialog"));
    combined = true;
    // Three turns of the 20 ms poll, so the task sees the flag and ends before the flag goes out
    // of scope.
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(60)));
    closeAll();
    trees.showSharedView(*trees.document(), OpenedSharedTree{"Bea Jones"});
    settle();
    shootAt(QStringLiteral("account-09-view-only"), {1200, 800, 500}, sidebarOrMore);
    closeAll();

    // The database setup dialog: the key, the plan, a blocked plan.
    const auto setup = [&](bool updating) {
      auto* dialog = new DatabaseSetupDialog(auth.client(), updating);
      overlay::showDialog(&window, dialog, false);
      settle();
      // A QPointer turns null when the dialog is deleted, as happens once its layer is closed,
      // where a plain pointer would dangle.
      return QPointer<DatabaseSetupDialog>(dialog);
    };
    shootAt(QStringLiteral("setup-01-key"), {1200, 500}, [&] {
      closeAll();
      // The key is typed but not sent, which separates this picture from the refused one.
      setup(false)->keyField()->setText(QStringLiteral("wrong"));
    });
    shootAt(QStringLiteral("setup-02-refused"), {1200, 500}, [&] {
      closeAll();
      QPointer<DatabaseSetupDialog> dialog = setup(false);
      dialog->keyField()->setText(QStringLiteral("wrong"));
      // Waits for the server's answer, so the refusal is on the page before the picture.
      QCoro::waitFor(dialog->review());
    });
    shootAt(QStringLiteral("setup-03-plan"), {1200, 500}, [&] {
      closeAll();
      QPointer<DatabaseSetupDialog> dialog = setup(true);
      // The fake server's own key, so the review gets past the refusal and reaches the plan.
      dialog->keyField()->setText(QString::fromStdString(server.serviceKey));
      QCoro::waitFor(dialog->review());
    });
    server.configBlocked = {"The trees collection holds records of another shape; it cannot be changed."};
    shootAt(QStringLiteral("setup-04-blocked"), {1200, 500}, [&] {
      closeAll();
      QPointer<DatabaseSetupDialog> dialog = setup(false);
      dialog->keyField()->setText(QString::fromStdString(server.serviceKey));
      QCoro::waitFor(dialog->review());
    });
    closeAll();
    // Cleared so that the update on the administration page below is not blocked as well.
    server.configBlocked.clear();

    // Site administration: the sign-in form with an error, then the settings.
    navigator.popToFirst();
    auto* admin = new AdminScreen(auth.client()->address());
    navigator.pushPage(admin);
    settle();
    // Gives the page time for its first requests, which it starts by itself and hands out no task
    // for.
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(200)));
    admin->emailField()->setText(QStringLiteral("admin@example.org"));
    admin->passwordField()->setText(QStringLiteral("wrong"));
    QCoro::waitFor(admin->signIn());
    shoot(QStringLiteral("admin-01-sign-in-error"));
    // The address field keeps its text after the error, so replacing the password is enough.
    admin->passwordField()->setText(QString::fromStdString(server.adminPassword));
    QCoro::waitFor(admin->signIn());
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(300)));
    shoot(QStringLiteral("admin-02-settings"));
    QCoro::waitFor(admin->updateDatabase());
    // The notice is hidden so that the picture shows the settings page without it.
    app.notices().hideCurrent();
    shoot(QStringLiteral("admin-03-up-to-date"));
    navigator.popToFirst();
    settle();
    // Given a close callback, the leading button is "Go to the site".
    navigator.pushPage(new AdminScreen(auth.client()->address(), [] {}));
    settle();
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(200)));
    shoot(QStringLiteral("admin-04-go-to-the-site"));
    navigator.popToFirst();
    settle();
    // Signs out and disconnects while this block's server still exists.
    QCoro::waitFor(auth.signOut());
    QCoro::waitFor(auth.disconnectServer());
    settle();
  }

  QTextStream(stdout) << "tour: wrote " << written.size() << " pictures to " << out << "\n";
  // One saved picture is enough for exit code 0; the printed count is what shows that some are
  // missing.
  return written.isEmpty() ? 1 : 0;
}
