#pragma once
// The contract between the shell and its screens: the screen table through
// which the shell opens the server, sign-in and tree-picker pages, the
// workspace's panes, the person views, the merge, export, review, issue,
// clipping and report screens, and the open-tree state's server-tree
// operations, and the types those slots speak. Each slot is a factory or a
// function, so that tests can put their own in its place; the application's
// assembly (`shell_screens::all`) fills every slot.
#include <QCoro/QCoroTask>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/server/tree_meta.h"
#include "models/gedcom_individual.h"

class DovrineAddress;
class DovrineClient;
class GedcomProvider;
class GedcomMedia;
class AuthProvider;
struct FileMerge;
struct AppliedMerge;

// The workspace's four sections, in this order.
enum class NavItem { dashboard, events, allPeople, allFamilies };

// A page of the workspace pane that shows the open tree; the frame asks it to
// show the current tree again after every change, keeping its own state.
class PanePage {
 public:
  virtual ~PanePage() = default;
  virtual void refresh() = 0;
};

// What a person picker offers and whom it tells: the people in the order
// shown, the chosen one (highlighted and check-marked), the user's own person
// (badged "YOU"), the person being viewed (pinned above the list), the rows
// placed between the search field and the list, and the search field's hint.
// The picker never closes anything itself: `onPick` decides.
struct PersonPickerSpec {
  std::vector<GedcomIndividual> people;
  std::optional<std::string> selectedId;
  std::optional<std::string> meId;
  std::optional<GedcomIndividual> currentPerson;
  std::function<void(const GedcomIndividual&)> onPick;
  std::vector<QWidget*> headerItems;
  QString searchHint;
  // Where the list keeps its scroll position between pickers, when given.
  std::shared_ptr<int> scrollPosition{};
};

// What the add-and-edit person form is opened for: the person to edit (none
// adds a new person), the relatives a new person is linked to at once, the
// sex it starts with, and the pane's heading and banner line.
struct PersonFormIntent {
  std::optional<std::string> personId;
  std::optional<std::string> fatherId;
  std::optional<std::string> motherId;
  std::optional<std::string> spouseOfId;
  std::optional<std::string> childOfFamilyId;
  std::optional<std::string> spouseFamilyId;
  std::optional<std::string> parentOfId;
  std::optional<std::string> presetSex;
  std::optional<std::string> title;
  std::optional<std::string> subtitle;
};

struct ShellScreens {
  // Pages pushed by the home screen.
  std::function<QWidget*()> serverConfig;
  // The sign-in page; with `closeWithResult` it closes with true after a
  // sign-in, else it replaces itself with the tree picker.
  std::function<QWidget*(bool closeWithResult)> login;
  std::function<QWidget*()> treePicker;
  // The database setup dialog for the client's database (`updating`: it is
  // set up but differs); true when it set the database up.
  std::function<QCoro::Task<bool>(QWidget* context, std::shared_ptr<DovrineClient> client, bool updating)>
      databaseSetup;
  // Site administration of a server, pushed as a page.
  std::function<QWidget*(const DovrineAddress& address)> siteAdmin;
  // Opens a server tree (`GedcomProvider::loadTree`); the outcome is in the
  // state object (`error` on failure).
  std::function<QCoro::Task<void>(GedcomProvider& trees, std::shared_ptr<DovrineClient> client, TreeMeta tree)>
      loadTree;

  // The workspace: section roots, the feed and the sidebar's panels.
  std::function<QWidget*(NavItem section, GedcomProvider& trees, int refreshCounter)> section;
  std::function<QWidget*(GedcomProvider& trees)> statsFeed;
  std::function<QWidget*(GedcomProvider& trees, bool iconMode)> mePanel;
  std::function<QWidget*(AuthProvider& auth, bool iconMode, bool viewOnly)> accountSection;
  // A person's round portrait `size` across, or `fallback` itself (as the
  // caller sized it) when the person has no picture to show. It takes
  // `fallback`: a portrait returned in its place owns or deletes it.
  std::function<QWidget*(GedcomProvider& trees, const GedcomIndividual& person, double size, QWidget* fallback)>
      personAvatar;
  // A searchable list of people that fills the height its parent gives it.
  std::function<QWidget*(GedcomProvider& trees, PersonPickerSpec spec)> personPicker;
  // Lets the user point to a picture file that cannot be found and imports
  // it; true only when a picture was imported.
  std::function<QCoro::Task<bool>(QWidget* context, GedcomProvider& trees, const GedcomMedia& media)>
      locateMissingMedia;
  // The page that keeps one person's pictures (pushed by the person page),
  // and one picture full-size in a zoomable viewer.
  std::function<QWidget*(GedcomProvider& trees, const std::string& personId)> manageMedia;
  std::function<QWidget*(const GedcomMedia& media, const std::optional<std::string>& baseDir)> mediaViewer;
  // The family chart of the person page's "Family Tree" tab, starting at
  // `rootId` in the open tree; it follows the tree's changes itself and hands
  // the id of a person the user asks to open to `onOpenPerson`.
  std::function<QWidget*(GedcomProvider& trees, const std::string& rootId,
                         std::function<void(const std::string& personId)> onOpenPerson)>
      familyChart;
  // Saves every person of the open tree in one picture ("svg", else PNG),
  // asking where: the saved file's name, none when the user cancelled.
  // Failures are thrown for the caller to show.
  std::function<QCoro::Task<std::optional<std::string>>(QWidget* context, GedcomProvider& trees, std::string format)>
      exportFullTree;
  // Pages the workspace opens in its pane.
  std::function<QWidget*(GedcomProvider& trees, const std::string& personId)> personDetail;
  std::function<QWidget*(PersonFormIntent intent)> addPerson;
  std::function<QWidget*(GedcomProvider& trees)> reports;
  std::function<QWidget*()> issues;
  // The clipping page, started from `seedId` when given.
  std::function<QWidget*(std::optional<std::string> seedId)> clipping;
  std::function<QWidget*()> review;
  // Flows started from the application bar, given the dashboard.
  std::function<void(QWidget* dashboard)> openExportSheet;
  std::function<void(QWidget* dashboard)> chooseMerge;
  std::function<void(QWidget* dashboard)> settlePendingMerge;
  // Opens the sharing page of the open server tree above `context`.
  std::function<void(QWidget* context)> openShareTree;
  // The merge screen for a file compared with the open tree, pushed as a full
  // page on the stack that holds `context`: what the merge applied, none when
  // it was cancelled or refused.
  std::function<QCoro::Task<std::optional<AppliedMerge>>(QWidget* context, GedcomProvider& trees, FileMerge merge)>
      treeMerge;
  // The background-save notice and the pending merge of the open-tree state.
  // Clearing the notice does not notify: the frame clears it while it rebuilds.
  std::function<std::optional<std::string>(GedcomProvider& trees)> syncNotice;
  std::function<void(GedcomProvider& trees)> clearSyncNotice;
  // The number of conflict items of the pending merge, none without one.
  std::function<std::optional<int>(GedcomProvider& trees)> pendingMergeConflicts;
};
