// The tour: every screen of the shell over a fixture tree, grabbed offscreen
// at 1,200 and 500 px wide (a few also at 360) into PNG files of the folder
// given (default "tour" in the working folder). Popup windows open over the
// window (the save menu) are drawn into the picture where they stand.
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <fstream>
#include <functional>

#include "app/platform/file_dialogs.h"
#include "app/platform/preferences.h"
#include "app/account/secure_token_storage.h"
#include "screens/all_people_view.h"
#include "screens/dashboard_screen.h"
#include "screens/reports_screen.h"
#include "screens/home_screen.h"
#include "screens/shell_stand_ins.h"
#include "screens/veldra_app.h"
#include "widgets/error_dialog.h"
#include "widgets/notice_host.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"
#include "screens/save_menu_button.h"
#include "screens/events_view.h"
#include "screens/stats_feed.h"
#include "widgets/launch_splash.h"
#include "widgets/shell_seams.h"

namespace {

// No keychain on the tour: nothing is stored.
class NoSecrets : public SecretStore {
 public:
  QCoro::Task<std::optional<std::string>> readSecret(std::string) override { co_return std::nullopt; }
  QCoro::Task<bool> writeSecret(std::string, std::string) override { co_return false; }
  QCoro::Task<bool> deleteSecret(std::string) override { co_return false; }
};

// Every dialog is cancelled.
class NoDialogs : public FileDialogs {
 public:
  QCoro::Task<std::optional<PickedFile>> pickFile(QString, QStringList) override { co_return std::nullopt; }
  QCoro::Task<std::optional<std::string>> saveFile(QString, QString, QStringList) override { co_return std::nullopt; }
};

std::string fixtureGedcom() {
  const char* const people[][3] = {
      {"John", "Smith", "M"},  {"Mary", "Jones", "F"},  {"William", "Smith", "M"}, {"Ann", "Smith", "F"},
      {"Thomas", "Smith", "M"}, {"Elizabeth", "Brown", "F"}, {"George", "Smith", "M"}, {"Sarah", "Smith", "F"},
      {"Henry", "Taylor", "M"}, {"Jane", "Smith", "F"},  {"Robert", "Smith", "M"}, {"Alice", "Wood", "F"}};
  std::string text = "0 HEAD\n1 CHAR UTF-8\n";
  int n = 0;
  for (const auto& p : people) {
    ++n;
    text += "0 @I" + std::to_string(n) + "@ INDI\n1 NAME " + p[0] + " /" + p[1] + "/\n1 SEX " + p[2] +
            "\n1 BIRT\n2 DATE " + std::to_string(1820 + n * 7) + "\n2 PLAC Ashby\n";
  }
  text += "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n1 CHIL @I4@\n1 MARR\n2 DATE 12 JUN 1845\n";
  text += "0 @F2@ FAM\n1 HUSB @I3@\n1 WIFE @I6@\n1 CHIL @I7@\n1 CHIL @I8@\n";
  text += "0 @F3@ FAM\n1 HUSB @I9@\n1 WIFE @I4@\n1 CHIL @I10@\n0 TRLR\n";
  return text;
}

// The window as the user sees it: its own picture with every popup window
// open over it drawn in place.
QImage picture(QWidget& window) {
  QImage image = window.grab().toImage();
  QPainter painter(&image);
  const QPoint origin = window.mapToGlobal(QPoint(0, 0));
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top == &window || !top->isVisible() || top->windowType() != Qt::Popup) continue;
    painter.drawPixmap(top->mapToGlobal(QPoint(0, 0)) - origin, top->grab());
  }
  return image;
}

void settle() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 120) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("tour");
  QDir().mkpath(out);
  ShellSeams::current().animationScale = 0;
  QTemporaryDir tmp;
  JsonFilePreferences preferences(tmp.filePath(QStringLiteral("prefs.json")));
  NoSecrets secrets;
  NoDialogs dialogs;
  const std::string treePath = tmp.filePath(QStringLiteral("Smith family.ged")).toStdString();
  {
    std::ofstream file(treePath, std::ios::binary);
    file << fixtureGedcom();
  }
  VeldraApp app(AppScope::Factories{
      .auth = [&] { return std::make_unique<AuthProvider>(AuthProvider::Services{.preferences = &preferences, .secrets = &secrets}); },
      .gedcom = [&] { return std::make_unique<GedcomProvider>(GedcomProvider::Services{.preferences = &preferences, .dialogs = &dialogs}); },
  });
  if (auto* splash = app.window().findChild<LaunchSplash*>()) splash->finish();
  QWidget& window = app.window();
  window.show();
  AppScope& scope = app.scope();
  GedcomProvider& trees = scope.gedcomProvider();
  PageStack& navigator = app.navigator();
  QStringList written;

  // `prepare` runs after each resize, for what a resize would close or move.
  const auto shootAt = [&](const QString& name, std::initializer_list<int> widths,
                           const std::function<void()>& prepare) {
    for (int width : widths) {
      window.resize(width, 800);
      settle();
      if (prepare) {
        prepare();
        settle();
      }
      const QString path = QStringLiteral("%1/%2-%3.png").arg(out, name).arg(width);
      if (picture(window).save(path)) written << path;
    }
  };
  const auto shoot = [&](const QString& name) { shootAt(name, {1200, 500}, {}); };
  const auto dashboard = [&] { return qobject_cast<DashboardScreen*>(navigator.top()); };

  // The window as the application opens it: 1,200 by 800.
  window.resize(1200, 800);
  settle();
  if (window.grab().save(out + QStringLiteral("/00-window-as-opened.png"))) written << out + QStringLiteral("/00-window-as-opened.png");
  shootAt(QStringLiteral("01-home-empty"), {1200, 500, 360}, {});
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
  shootAt(QStringLiteral("07-save-menu"), {1200, 500}, [&] {
    auto* button = dashboard()->findChild<SaveMenuButton*>();
    button->openMenu();
    // The offscreen screen is smaller than the window and pushes the popup
    // inside it; a desktop leaves it where the button asked.
    button->menu()->move(button->mapToGlobal(QPoint(button->width() - button->menu()->width(), button->height())));
  });
  dashboard()->findChild<SaveMenuButton*>()->menu()->close();
  scope.screens().openExportSheet(dashboard());
  shoot(QStringLiteral("08-export-sheet"));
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
    QCoro::waitFor(reports->preview());
    shoot(QStringLiteral("08d-report-preview-text"));
    for (OverlayLayer* layer : OverlayLayer::layersOf(&window)) layer->close();
    reports->chooseType(ReportType::wallChart);
    shoot(QStringLiteral("08e-reports-wall-chart"));
    QCoro::waitFor(reports->preview());
    shoot(QStringLiteral("08f-report-preview-chart"));
    for (OverlayLayer* layer : OverlayLayer::layersOf(&window)) layer->close();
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
  scope.screens().syncNotice = [&](GedcomProvider&) { return syncText; };
  scope.screens().clearSyncNotice = [&](GedcomProvider&) { syncText.reset(); };
  navigator.popToFirst();
  navigator.pushPage(new DashboardScreen(scope));
  settle();
  shoot(QStringLiteral("09-dashboard-pending-merge"));
  app.notices().hideCurrent();

  // The same tree shared with the user, view-only.
  scope.screens().pendingMergeConflicts = [](GedcomProvider&) -> std::optional<int> { return std::nullopt; };
  trees.showSharedView(*trees.document(), OpenedSharedTree{"Ann Smith"});
  settle();
  shoot(QStringLiteral("10-dashboard-view-only"));

  navigator.popToFirst();
  settle();
  shoot(QStringLiteral("11-home-recent"));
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
    file << "0 HEAD\n1 CHAR UTF-8\n"
            "0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n1 BIRT\n2 DATE 14 MAR 1850\n1 DEAT\n2 DATE 2 APR 1921\n"
            "1 FAMS @F1@\n0 @I2@ INDI\n1 NAME Mary /Jones/\n1 SEX F\n1 BIRT\n2 DATE 20 MAR 1855\n1 DEAT\n"
            "2 DATE 14 MAR 1930\n1 FAMS @F1@\n0 @I3@ INDI\n1 NAME William /Smith/\n1 SEX M\n1 BIRT\n"
            "2 DATE 3 APR 1880\n1 FAMC @F1@\n0 @I4@ INDI\n1 NAME Ann /Smith/\n1 SEX F\n1 BIRT\n2 DATE MAR 1882\n"
            "1 FAMC @F1@\n0 @I5@ INDI\n1 NAME Bartholomew Alexander /Montgomery-Fitzwilliam/\n1 BIRT\n"
            "2 DATE 31 MAR 1890\n0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n1 CHIL @I4@\n0 TRLR\n";
  }
  QCoro::waitFor(trees.loadFromPath(calendarPath));
  QCoro::waitFor(trees.setMeId(std::string("@I3@")));
  navigator.pushPage(new DashboardScreen(scope));
  settle();
  dashboard()->onNavSelect(NavItem::events);
  const auto eventsTab = [&](int tab) {
    if (auto* events = qobject_cast<EventsView*>(dashboard()->pane()->top())) events->tabs()->setCurrentIndex(tab);
  };
  shootAt(QStringLiteral("15-events-today"), {1200, 1000, 500}, [&] { eventsTab(0); });
  shootAt(QStringLiteral("15-events-next-30-days"), {1200, 1000, 500}, [&] { eventsTab(1); });
  shootAt(QStringLiteral("15-events-month"), {1200, 1000, 500}, [&] { eventsTab(2); });
  shootAt(QStringLiteral("16-on-this-day-sheet"), {1200, 500}, [&] {
    for (OverlayLayer* layer : OverlayLayer::layersOf(&window)) layer->close();
    settle();
    if (auto* feed = qobject_cast<StatsFeed*>(dashboard()->feed())) feed->showAllToday();
  });
  for (OverlayLayer* layer : OverlayLayer::layersOf(&window)) layer->close();
  settle();
  {
    const launch_splash::Images images = launch_splash::loadImages();
    const std::vector<launch_splash::Flight> flights = launch_splash::plan(2024);
    for (int width : {1200, 500}) {
      for (int percent : {5, 20, 35, 50, 65, 80, 90, 100}) {
        QImage frame(width, 800, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&frame);
        painter.fillRect(frame.rect(), QColor::fromRgba(launch_splash::kParchment));
        launch_splash::paintFrame(painter, percent / 100.0, QSizeF(frame.size()), flights, images);
        painter.end();
        const QString path = QStringLiteral("%1/17-splash-%2-%3.png").arg(out).arg(percent, 3, 10, QLatin1Char('0')).arg(width);
        if (frame.save(path)) written << path;
      }
    }
  }

  QTextStream(stdout) << "tour: wrote " << written.size() << " pictures to " << out << "\n";
  return written.isEmpty() ? 1 : 0;
}
