/*
 * Fills one record of callbacks with the concrete pages, dialogs and flows of the application, so
 * that code holding the record can open them without including their headers. Each step takes the
 * record by value, sets its own fields and hands it on. Nothing is built during assembly; widgets
 * are created when a callback runs. They are made without a parent being passed, so the caller has
 * to take ownership of what it receives. Only `section` is set by two steps, the later one
 * wrapping the earlier.
 */
#include "screens/assembly/shell_screens.h"

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/file_dialogs.h"
#include "screens/server/account_section.h"
#include "screens/server/admin_screen.h"
#include "screens/workspace/all_families_view.h"
#include "screens/workspace/all_people_view.h"
#include "screens/workspace/dashboard_main.h"
#include "screens/server/database_setup_dialog.h"
#include "screens/workspace/events_view.h"
#include "screens/workspace/export_sheet.h"
#include "screens/chart/family_tree_diagram.h"
#include "screens/chart/full_tree_export.h"
#include "screens/tree_tools/issues_screen.h"
#include "screens/person/add_edit_person_screen.h"
#include "screens/person/locate_missing_media.h"
#include "screens/server/login_screen.h"
#include "screens/person/manage_media_screen.h"
#include "screens/merge/merge_conflicts_screen.h"
#include "screens/merge/merge_flows.h"
#include "screens/person/person_detail_screen.h"
#include "screens/person/person_picker.h"
#include "screens/tree_tools/reports_screen.h"
#include "screens/server/server_config_screen.h"
#include "screens/server/share_tree_screen.h"
#include "screens/workspace/stats_feed.h"
#include "screens/tree_tools/tree_clipping_screen.h"
#include "screens/merge/tree_merge_screen.h"
#include "screens/server/tree_picker_screen.h"
#include "screens/tree_tools/uncertainty_review_screen.h"
#include "screens/shell/app_scope.h"
#include "widgets/media_view.h"
#include "widgets/person_avatar.h"

namespace shell_screens {

// Starts from an empty record and moves it through every step. The order decides only how
// `section` is nested: a request for events passes the home and lists handler first and then
// reaches the calendar's. A new step that sets `section` must also keep the previous handler, or
// those pages disappear.
ShellScreens all() {
  ShellScreens s;
  s = withOpenTreeState(std::move(s));
  s = withCalendarAndFeed(std::move(s));
  s = withHomeAndLists(std::move(s));
  s = withSharingAndConflicts(std::move(s));
  s = withTreeMerge(std::move(s));
  s = withReports(std::move(s));
  s = withMediaViews(std::move(s));
  s = withServerScreens(std::move(s));
  s = withWorkspaceScreens(std::move(s));
  s = withAccountScreens(std::move(s));
  s = withChartExports(std::move(s));
  s = withFamilyChart(std::move(s));
  s = withPersonPages(std::move(s));
  s = withPersonForm(std::move(s));
  return s;
}

ShellScreens withOpenTreeState(ShellScreens screens) {
  // Passes on the provider's task without being a coroutine itself. Adding a `co_await` here would
  // make it one, and `return` would then have to become `co_return`.
  screens.loadTree = [](GedcomProvider& trees, std::shared_ptr<DovrineClient> client,
                        TreeMeta tree) -> QCoro::Task<void> {
    return trees.loadTree(std::move(client), std::move(tree));
  };
  // With no return type written, the lambda returns the notice by value, even if the provider
  // hands out a reference.
  screens.syncNotice = [](GedcomProvider& trees) { return trees.syncNotice(); };
  // Clearing does not notify: the frame clears the notice while it rebuilds
  // for the change that brought it.
  screens.clearSyncNotice = [](GedcomProvider& trees) { trees.clearSyncNotice(); };
  // An empty result means that no merge is pending, while 0 means a pending merge without items;
  // callers must keep the two apart.
  screens.pendingMergeConflicts = [](GedcomProvider& trees) -> std::optional<int> {
    if (!trees.pendingMerge()) return std::nullopt;
    return static_cast<int>(trees.pendingMerge()->items().size());
  };
  return screens;
}

ShellScreens withCalendarAndFeed(ShellScreens screens) {
  // The capture moves the previous handler out before the new one is assigned, so the field can
  // wrap its own old value. Assigning first would lose that handler.
  screens.section = [others = std::move(screens.section)](NavItem section, GedcomProvider& trees,
                                                          int refreshCounter) -> QWidget* {
    if (section == NavItem::events) return new EventsView(trees);
    // The previous handler may be unset, and calling an empty std::function throws, hence the
    // test. Null tells the caller that no step offers a page for this section.
    return others ? others(section, trees, refreshCounter) : nullptr;
  };
  screens.statsFeed = [](GedcomProvider& trees) -> QWidget* { return new StatsFeed(trees); };
  return screens;
}

ShellScreens withHomeAndLists(ShellScreens screens) {
  // Wraps the handler in the same way as `withCalendarAndFeed`. Of the pages made here only the
  // dashboard receives `refreshCounter`; the lists are built from the provider alone.
  screens.section = [other = std::move(screens.section)](NavItem section, GedcomProvider& trees,
                                                         int refreshCounter) -> QWidget* {
    switch (section) {
      case NavItem::dashboard:
        return new DashboardMain(trees, refreshCounter);
      case NavItem::allPeople:
        return new AllPeopleView(trees);
      case NavItem::allFamilies:
        return new AllFamiliesView(trees);
      default:
        return other ? other(section, trees, refreshCounter) : nullptr;
    }
  };
  return screens;
}

ShellScreens withSharingAndConflicts(ShellScreens screens) {
  // The flows start from the widget given, and the callback returns nothing, so a caller learns no
  // outcome from it.
  screens.settlePendingMerge = [](QWidget* dashboard) { merge_conflicts::settlePendingMerge(dashboard); };
  screens.openShareTree = [](QWidget* context) { share_tree_screen::openShareTree(context); };
  return screens;
}

ShellScreens withTreeMerge(ShellScreens screens) {
  screens.chooseMerge = [](QWidget* dashboard) { merge_flows::chooseMerge(dashboard); };
  // The merge is taken by value and moved on into the task, so the callback keeps no copy and
  // needs nothing from the caller's object afterwards.
  screens.treeMerge = [](QWidget* context, GedcomProvider& trees,
                         FileMerge merge) -> QCoro::Task<std::optional<AppliedMerge>> {
    return tree_merge_screen::open(context, trees, std::move(merge));
  };
  return screens;
}

ShellScreens withAccountScreens(ShellScreens screens) {
  screens.accountSection = [](AuthProvider& auth, bool iconMode, bool viewOnly) -> QWidget* {
    return new AccountSection(auth, iconMode, viewOnly);
  };
  // The panel is not shown in icon mode.
  screens.mePanel = [](GedcomProvider& trees, bool iconMode) -> QWidget* {
    if (!iconMode) return new MePanel(trees);
    // Returns a hidden empty widget instead of null, so a caller can place the result in its
    // layout in both modes without a test.
    auto* none = new QWidget();
    none->hide();
    return none;
  };
  screens.openExportSheet = [](QWidget* dashboard) { export_sheet::openExportSheet(dashboard); };
  // The client is passed as shared ownership and moved along, which saves a second count and
  // leaves no extra reference behind in the callback.
  screens.databaseSetup = [](QWidget* context, std::shared_ptr<DovrineClient> client,
                             bool updating) -> QCoro::Task<bool> {
    return database_setup_dialog::showDatabaseSetupDialog(context, std::move(client), updating);
  };
  screens.siteAdmin = [](const DovrineAddress& address) -> QWidget* { return new AdminScreen(address); };
  return screens;
}

ShellScreens withWorkspaceScreens(ShellScreens screens) {
  // These factories take no state object: the application has one scope,
  // which `AppScope::of` finds without a widget.
  screens.issues = []() -> QWidget* { return new IssuesScreen(AppScope::of(nullptr)->gedcomProvider()); };
  // The scope is looked up when the page is opened, not while the record is assembled. It must
  // exist by then, because the pointer is dereferenced without a test.
  screens.clipping = [](std::optional<std::string> seedId) -> QWidget* {
    return new TreeClippingScreen(AppScope::of(nullptr)->gedcomProvider(), std::move(seedId));
  };
  screens.review = []() -> QWidget* {
    GedcomProvider& trees = AppScope::of(nullptr)->gedcomProvider();
    // The state object's own dialogs when it was given some, as the other
    // pages that pick files use.
    static NativeFileDialogs native;
    return new UncertaintyReviewScreen(trees, trees.dialogs() ? *trees.dialogs() : native);
  };
  return screens;
}

ShellScreens withReports(ShellScreens screens) {
  screens.reports = [](GedcomProvider& trees) -> QWidget* { return new ReportsScreen(trees); };
  return screens;
}

ShellScreens withMediaViews(ShellScreens screens) {
  screens.personAvatar = [](GedcomProvider& trees, const GedcomIndividual& person, double size,
                            QWidget* fallback) -> QWidget* {
    // The media directory is read from the provider at each call, so an avatar gets the directory
    // in force when it is made.
    return PersonAvatar::make(person, size, fallback, trees.gedcomDirectory());
  };
  screens.personPicker = [](GedcomProvider& trees, PersonPickerSpec spec) -> QWidget* {
    return new PersonPickerList(trees, std::move(spec));
  };
  screens.locateMissingMedia = [](QWidget* context, GedcomProvider& trees,
                                  const GedcomMedia& media) -> QCoro::Task<bool> {
    return media_view::locateMissingMedia(context, trees, media);
  };
  screens.manageMedia = [](GedcomProvider& trees, const std::string& personId) -> QWidget* {
    return new ManageMediaScreen(trees, personId);
  };
  // Unlike the avatar, the viewer gets its base directory from the caller, so it needs no
  // provider.
  screens.mediaViewer = [](const GedcomMedia& media, const std::optional<std::string>& baseDir) -> QWidget* {
    return new MediaViewer(media, baseDir);
  };
  return screens;
}

ShellScreens withPersonPages(ShellScreens screens) {
  screens.personDetail = [](GedcomProvider& trees, const std::string& personId) -> QWidget* {
    return new PersonDetailScreen(trees, personId);
  };
  return screens;
}

ShellScreens withPersonForm(ShellScreens screens) {
  // The application has one scope, which `AppScope::of` finds without a widget.
  screens.addPerson = [](PersonFormIntent intent) -> QWidget* {
    return new AddEditPersonScreen(AppScope::of(nullptr)->gedcomProvider(), std::move(intent));
  };
  return screens;
}

ShellScreens withFamilyChart(ShellScreens screens) {
  // `onOpenPerson` moves into the diagram, so whatever it captures must stay valid for as long as
  // the diagram may call it.
  screens.familyChart = [](GedcomProvider& trees, const std::string& rootId,
                           std::function<void(const std::string&)> onOpenPerson) -> QWidget* {
    return new FamilyTreeDiagram(trees, rootId, std::move(onOpenPerson));
  };
  return screens;
}

ShellScreens withServerScreens(ShellScreens screens) {
  // These pages receive neither provider nor client, so the callbacks can run before a tree is
  // open.
  screens.serverConfig = []() -> QWidget* { return new ServerConfigScreen(); };
  screens.login = [](bool closeWithResult) -> QWidget* { return new LoginScreen(closeWithResult); };
  screens.treePicker = []() -> QWidget* { return new TreePickerScreen(); };
  return screens;
}

ShellScreens withChartExports(ShellScreens screens) {
  // The format is taken by value and moved on, so the task does not depend on a string of the
  // caller. The context and the provider go by pointer and reference and must stay alive while the
  // task uses them.
  screens.exportFullTree = [](QWidget* context, GedcomProvider& trees,
                              std::string format) -> QCoro::Task<std::optional<std::string>> {
    return family_tree_diagram::exportFullTree(context, trees, std::move(format));
  };
  return screens;
}

}  // namespace shell_screens
