/*
 * Fills the slots of a `ShellScreens` value with functions that build the real screens. Each
 * `with...` function takes the value, replaces the slots it knows and returns it, so the calls can
 * be nested in one expression. Slots are simply overwritten, except `section`, which is chained:
 * `withCalendarAndFeed` and `withHomeAndLists` keep the function they found and pass on the panes
 * they do not build. No widget is made while the slots are being filled; that happens when a slot
 * is called.
 */
#include "screens/shell_screens.h"

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/file_dialogs.h"
#include "screens/account_section.h"
#include "screens/admin_screen.h"
#include "screens/all_families_view.h"
#include "screens/all_people_view.h"
#include "screens/dashboard_main.h"
#include "screens/database_setup_dialog.h"
#include "screens/events_view.h"
#include "screens/export_sheet.h"
#include "screens/family_tree_diagram.h"
#include "screens/full_tree_export.h"
#include "screens/issues_screen.h"
#include "screens/locate_missing_media.h"
#include "screens/login_screen.h"
#include "screens/manage_media_screen.h"
#include "screens/merge_conflicts_screen.h"
#include "screens/merge_flows.h"
#include "screens/person_detail_screen.h"
#include "screens/person_picker.h"
#include "screens/reports_screen.h"
#include "screens/server_config_screen.h"
#include "screens/share_tree_screen.h"
#include "screens/stats_feed.h"
#include "screens/tree_clipping_screen.h"
#include "screens/tree_merge_screen.h"
#include "screens/tree_picker_screen.h"
#include "screens/uncertainty_review_screen.h"
#include "screens/veldra_app.h"
#include "widgets/media_view.h"
#include "widgets/person_avatar.h"

namespace shell_screens {

ShellScreens withOpenTreeState(ShellScreens screens) {
  // The lambda is no coroutine itself: it passes on the task that the provider returns, and moves
  // the client and the tree along instead of copying them.
  screens.loadTree = [](GedcomProvider& trees, std::shared_ptr<DovrineClient> client,
                        TreeMeta tree) -> QCoro::Task<void> {
    return trees.loadTree(std::move(client), std::move(tree));
  };
  screens.syncNotice = [](GedcomProvider& trees) { return trees.syncNotice(); };
  // Clearing does not notify: the frame clears the notice while it rebuilds
  // for the change that brought it.
  screens.clearSyncNotice = [](GedcomProvider& trees) { trees.clearSyncNotice(); };
  // No value means that no merge is waiting, which differs from a waiting merge without items:
  // that one gives 0, and one with three items gives 3.
  screens.pendingMergeConflicts = [](GedcomProvider& trees) -> std::optional<int> {
    if (!trees.pendingMerge()) return std::nullopt;
    return static_cast<int>(trees.pendingMerge()->items().size());
  };
  return screens;
}

ShellScreens withCalendarAndFeed(ShellScreens screens) {
  // The earlier `section` is moved into the new lambda before the slot is assigned, so the lambda
  // owns it and does not call itself. Whether this function or `withHomeAndLists` is applied first
  // makes no difference to the result, as they answer for different panes.
  screens.section = [others = std::move(screens.section)](NavItem section, GedcomProvider& trees,
                                                          int refreshCounter) -> QWidget* {
    if (section == NavItem::events) return new EventsView(trees);
    // An empty `std::function` throws when called, hence the test. With nothing underneath, an
    // unknown pane gives `nullptr`, which the caller must be ready for.
    return others ? others(section, trees, refreshCounter) : nullptr;
  };
  screens.statsFeed = [](GedcomProvider& trees) -> QWidget* { return new StatsFeed(trees); };
  return screens;
}

ShellScreens withHomeAndLists(ShellScreens screens) {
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
        // Panes outside these three go down the chain: with `withCalendarAndFeed` applied first,
        // `NavItem::events` misses the cases here and ends in `EventsView`.
        return other ? other(section, trees, refreshCounter) : nullptr;
    }
  };
  return screens;
}

ShellScreens withSharingAndConflicts(ShellScreens screens) {
  screens.settlePendingMerge = [](QWidget* dashboard) { merge_conflicts::settlePendingMerge(dashboard); };
  screens.openShareTree = [](QWidget* context) { share_tree_screen::openShareTree(context); };
  return screens;
}

ShellScreens withTreeMerge(ShellScreens screens) {
  screens.chooseMerge = [](QWidget* dashboard) { merge_flows::chooseMerge(dashboard); };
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
    // Icon mode gets a hidden widget without a parent, not `nullptr`, so the caller can place the
    // result the same way in both modes.
    if (!iconMode) return new MePanel(trees);
    auto* none = new QWidget();
    none->hide();
    return none;
  };
  screens.openExportSheet = [](QWidget* dashboard) { export_sheet::openExportSheet(dashboard); };
  screens.databaseSetup = [](QWidget* context, std::shared_ptr<DovrineClient> client,
                             bool updating) -> QCoro::Task<bool> {
    return database_setup_dialog::showDatabaseSetupDialog(context, std::move(client), updating);
  };
  screens.siteAdmin = [](const DovrineAddress& address) -> QWidget* { return new AdminScreen(address); };
  return screens;
}

// The scope is looked up when a screen is built, not when the slot is filled, so these slots may
// be set before the scope exists. It must exist by the time one is called, because the pointer is
// used without a test.
ShellScreens withWorkspaceScreens(ShellScreens screens) {
  // These factories take no state object: the application has one scope,
  // which `AppScope::of` finds without a widget.
  screens.issues = []() -> QWidget* { return new IssuesScreen(AppScope::of(nullptr)->gedcomProvider()); };
  screens.clipping = [](std::optional<std::string> seedId) -> QWidget* {
    return new TreeClippingScreen(AppScope::of(nullptr)->gedcomProvider(), std::move(seedId));
  };
  screens.review = []() -> QWidget* {
    GedcomProvider& trees = AppScope::of(nullptr)->gedcomProvider();
    // The state object's own dialogs when it was given some, as the other
    // pages that pick files use.
    static NativeFileDialogs native;
    // `native` is made on the first call and lives until the program ends, so it outlives any
    // screen that keeps a reference to it. The provider's own dialogs must likewise last as long
    // as a screen uses them.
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
    // Only the folder of the open tree is taken from `trees`; the person and the fallback come
    // from the caller.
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

ShellScreens withFamilyChart(ShellScreens screens) {
  screens.familyChart = [](GedcomProvider& trees, const std::string& rootId,
                           std::function<void(const std::string&)> onOpenPerson) -> QWidget* {
    return new FamilyTreeDiagram(trees, rootId, std::move(onOpenPerson));
  };
  return screens;
}

ShellScreens withServerScreens(ShellScreens screens) {
  screens.serverConfig = []() -> QWidget* { return new ServerConfigScreen(); };
  screens.login = [](bool closeWithResult) -> QWidget* { return new LoginScreen(closeWithResult); };
  screens.treePicker = []() -> QWidget* { return new TreePickerScreen(); };
  return screens;
}

ShellScreens withChartExports(ShellScreens screens) {
  screens.exportFullTree = [](QWidget* context, GedcomProvider& trees,
                              std::string format) -> QCoro::Task<std::optional<std::string>> {
    return family_tree_diagram::exportFullTree(context, trees, std::move(format));
  };
  return screens;
}

}  // namespace shell_screens
