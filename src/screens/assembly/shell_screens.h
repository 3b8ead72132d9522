#pragma once
// The application's assembly: the functions that put each screen into its
// slot of the screen table. This is the one place that names every screen.
#include "screens/shell/shell_screens.h"

namespace shell_screens {

// Every screen of the application: each `with…` below applied to an empty
// table, so that no slot is left empty.
ShellScreens all();

// The screens given, with the server-tree and background-save operations of
// `GedcomProvider` in place of whatever they held.
ShellScreens withOpenTreeState(ShellScreens screens);
// The screens given, with the events calendar as the "Events" section and the
// statistics feed in place of whatever they held.
ShellScreens withCalendarAndFeed(ShellScreens screens);

// The screens given, with the home pane and the people and family lists as
// the roots of their sections; other sections as the screens gave them.
ShellScreens withHomeAndLists(ShellScreens screens);

// The screens given, with the conflicts page settling the pending merge and
// the sharing page in place of whatever they held.
ShellScreens withSharingAndConflicts(ShellScreens screens);
// The screens given, with the tree merge screen as `treeMerge` and the merge
// flows behind the merge action (`chooseMerge`).
ShellScreens withTreeMerge(ShellScreens screens);
// The screens given, with the reports pane in place of whatever they held.
ShellScreens withReports(ShellScreens screens);
// The screens given, with the person avatar, the person picker, locating a
// missing picture, the photos page and the picture viewer in place of
// whatever they held.
ShellScreens withMediaViews(ShellScreens screens);
// The screens given, with the person page in place of whatever they held.
ShellScreens withPersonPages(ShellScreens screens);
// The screens given, with the interactive family chart as `familyChart`.
ShellScreens withFamilyChart(ShellScreens screens);
// The screens given, with the server connection, sign-in and tree-picker
// pages in place of whatever they held.
ShellScreens withServerScreens(ShellScreens screens);
// The screens given, with the account section, the own-person panel, the
// export sheet of the workspace, the database setup dialog and site
// administration in place of whatever they held.
ShellScreens withAccountScreens(ShellScreens screens);
// The screens given, with the clipping, import review and issues pages of the
// application's open-tree state in place of whatever they held.
ShellScreens withWorkspaceScreens(ShellScreens screens);
// The screens given, with the add-and-edit person form as `addPerson`.
ShellScreens withPersonForm(ShellScreens screens);
// The screens given, with the whole-tree export (SVG or PNG) in place of
// whatever they held.
ShellScreens withChartExports(ShellScreens screens);

}  // namespace shell_screens
