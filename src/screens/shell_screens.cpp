#include "screens/shell_screens.h"

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/file_dialogs.h"
#include "screens/all_families_view.h"
#include "screens/all_people_view.h"
#include "screens/dashboard_main.h"
#include "screens/events_view.h"
#include "screens/issues_screen.h"
#include "screens/stats_feed.h"
#include "screens/tree_clipping_screen.h"
#include "screens/uncertainty_review_screen.h"
#include "screens/veldra_app.h"

namespace shell_screens {

ShellScreens withOpenTreeState(ShellScreens screens) {
  screens.loadTree = [](GedcomProvider& trees, std::shared_ptr<DovrineClient> client,
                        TreeMeta tree) -> QCoro::Task<void> {
    return trees.loadTree(std::move(client), std::move(tree));
  };
  screens.syncNotice = [](GedcomProvider& trees) { return trees.syncNotice(); };
  // Clearing does not notify: the frame clears the notice while it rebuilds
  // for the change that brought it.
  screens.clearSyncNotice = [](GedcomProvider& trees) { trees.clearSyncNotice(); };
  screens.pendingMergeConflicts = [](GedcomProvider& trees) -> std::optional<int> {
    if (!trees.pendingMerge()) return std::nullopt;
    return static_cast<int>(trees.pendingMerge()->items().size());
  };
  return screens;
}

ShellScreens withCalendarAndFeed(ShellScreens screens) {
  screens.section = [others = std::move(screens.section)](NavItem section, GedcomProvider& trees,
                                                          int refreshCounter) -> QWidget* {
    if (section == NavItem::events) return new EventsView(trees);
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
        return other ? other(section, trees, refreshCounter) : nullptr;
    }
  };
  return screens;
}

ShellScreens withWorkspaceScreens(ShellScreens screens) {
  // These factories take no state object: the application has one scope,
  // which `AppScope::of` finds without a widget.
  screens.issues = []() -> QWidget* { return new IssuesScreen(AppScope::of(nullptr)->gedcomProvider()); };
  screens.clipping = []() -> QWidget* { return new TreeClippingScreen(AppScope::of(nullptr)->gedcomProvider()); };
  screens.review = []() -> QWidget* {
    static NativeFileDialogs dialogs;
    return new UncertaintyReviewScreen(AppScope::of(nullptr)->gedcomProvider(), dialogs);
  };
  return screens;
}

}  // namespace shell_screens
