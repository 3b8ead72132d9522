#pragma once
// The workspace around the open tree: an application bar with the tree's name,
// counts and actions; an optional view-only or pending-merge bar; navigation
// by width (sidebar, icon sidebar or compact bar); the pane, a page stack of
// its own in which every workspace screen opens; and on wide windows the
// statistics feed. `dashboard_screen` holds what needs no widget.
#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screens/workspace/save_menu_button.h"
#include "screens/shell/shell_screens.h"

class AppScope;
class ElidedLabel;
class GedcomDocument;
class PageStack;
class QLabel;
class QToolButton;
class SidebarItem;

namespace dashboard_screen {

enum class Arrangement { sidebar, iconSidebar, compact };
// More than 900: sidebar and feed; more than 600: icon sidebar; else compact.
Arrangement arrangementFor(int width);

QString title(const GedcomDocument& tree);
QString subtitle(const GedcomDocument& tree, bool unsaved);

// The application bar's actions, in order.
enum class Action { refresh, exportImage, reports, issues, clip, merge, save };
std::vector<Action> actionsShown(bool viewOnly);
QString tooltip(Action action);

enum class Bar { none, viewOnly, pendingMerge };
Bar barFor(bool viewOnly, std::optional<int> pendingConflicts);
QString viewOnlyText(const std::string& sharedBy);
QString pendingMergeText(int conflicts);
// "the same detail" for one conflict, else "the same <n> details".
QString sameDetailsText(int conflicts);
// The view-only bar's band (the theme's tertiary colour at 25 % opacity) and
// the ink of its text and icon, dark enough to read on it.
QRgb viewOnlyBackground();
QRgb viewOnlyInk();
inline constexpr int kSyncNoticeMs = 8000;

// The section labels of the sidebar and of the compact bar.
QString sidebarLabel(NavItem item);
QString chipLabel(NavItem item);
QString icon(NavItem item);
// The compact bar's last chip: the add-new buttons and the account section,
// which the narrow bar has no room for, in a sheet.
inline const QString kMoreLabel = QStringLiteral("More");

// Pushes the person page for `personId` onto the pane above `context`, or
// without one onto the nearest page stack.
void openPerson(const QWidget* context, const std::string& personId);

}  // namespace dashboard_screen

class DashboardScreen : public QWidget {
  Q_OBJECT

 public:
  explicit DashboardScreen(AppScope& scope, QWidget* parent = nullptr);

  NavItem section() const { return section_; }
  int refreshCounter() const { return refreshCounter_; }
  // The pane's page stack; null while no tree is open.
  PageStack* pane() const { return pane_; }
  dashboard_screen::Arrangement arrangement() const { return arrangement_; }
  bool showsNoDocument() const { return noDocument_ != nullptr; }
  QString titleText() const;
  QString subtitleText() const;
  // The application bar's action buttons by tooltip, shown or not.
  QToolButton* actionButton(dashboard_screen::Action action) const;
  dashboard_screen::Bar bar() const { return barShown_; }
  // What a running save or export is doing, as the busy strip shows it;
  // empty while none runs.
  QString busyText() const;
  QString barText() const;
  QWidget* feed() const { return feed_; }
  QWidget* navigation() const { return nav_; }
  // The sidebar's section items, in order; none with the compact bar.
  const std::vector<std::pair<NavItem, SidebarItem*>>& sectionItems() const { return sectionItems_; }

  // The compact bar's sheet with the add-new buttons and the account section.
  void openMore();
  void openInPane(QWidget* page);
  // Shows another section; the pane's pages are asked first, and a page
  // with unsaved edits may keep the section as it is.
  void onNavSelect(NavItem section);
  void refresh();
  // A back request: pops the pane, else leaves the workspace.
  void back();

  // The pane of the workspace that holds `widget`, or null.
  static PageStack* paneOf(const QWidget* widget);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Follows the page stack the dashboard is pushed onto, so that the back
  // arrow shows as soon as a page lies below it.
  void followStack();
  void showBackWhenBelow();
  void buildFrame();
  void buildNoDocument();
  void rebuild();
  void rebuildNavigation();
  void placeBody();
  QWidget* sectionWidget(NavItem section);
  // Shows the section in the pane, dropping the pages above it.
  void showSection(NavItem section);
  // Runs `step` (which drops the pane's pages) once every page of the pane
  // that asks has agreed to go; nothing when one stays.
  QCoro::Task<void> afterPaneAgrees(std::function<void()> step);
  void showSyncNotice();
  void saveByKey(save_menu::SaveTarget target);
  // The back request's last word: a local tree with unsaved edits is left
  // only after "Save" (once saved) or "Don't Save"; the question is asked
  // and the request refused meanwhile.
  bool mayLeave();
  QCoro::Task<void> askBeforeLeaving();
  // The "Add Person" and "Review Imports" buttons, each opening its page in
  // the pane.
  std::vector<SidebarItem*> addNewButtons(bool iconMode, QWidget* parent);
  // The keyboard walks the application bar, the navigation, then the pane.
  void orderTabs();

  AppScope& scope_;
  // The unsaved-edits question is open; its answer let the workspace go.
  bool asking_ = false;
  bool leaving_ = false;
  NavItem section_ = NavItem::dashboard;
  int refreshCounter_ = 0;
  dashboard_screen::Arrangement arrangement_ = dashboard_screen::Arrangement::sidebar;
  dashboard_screen::Bar barShown_ = dashboard_screen::Bar::none;

  QWidget* noDocument_ = nullptr;
  QWidget* appBar_ = nullptr;
  QToolButton* appBack_ = nullptr;
  ElidedLabel* title_ = nullptr;
  ElidedLabel* subtitle_ = nullptr;
  std::vector<std::pair<dashboard_screen::Action, QToolButton*>> actions_;
  QWidget* busy_ = nullptr;
  QLabel* busyLabel_ = nullptr;
  QWidget* barHolder_ = nullptr;
  QLabel* barText_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* nav_ = nullptr;
  std::vector<std::pair<NavItem, SidebarItem*>> sectionItems_;
  QWidget* navLine_ = nullptr;
  PageStack* pane_ = nullptr;
  QWidget* feedLine_ = nullptr;
  QWidget* feed_ = nullptr;
};
