#pragma once
// The page on which the owner of a tree kept on the storage server decides
// who can open it and which of its people each kind of viewer sees. The
// settings are edited in memory and written only by "Save".
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/gedcom_document.h"
#include "tree_state/shared_view.h"
#include "tree_state/tree_sharing.h"
#include "widgets/pane_scaffold.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace share_tree {

inline const QString kNotServerTree = QStringLiteral("Only a tree kept on the server can be shared.");
inline const QString kNotSetUp = QStringLiteral(
    "This server hasn't been set up for sharing yet. Its administrator can add it under Site administration "
    "\u2192 Update database.");
inline const QString kNotEmail = QStringLiteral("That doesn't look like an email address.");
inline const QString kNoName = QStringLiteral("New Family Tree");
inline const QString kSavedShared = QStringLiteral("Saved. Viewers now see the tree as it is.");
inline const QString kSavedPrivate = QStringLiteral("Saved. Nobody else can open this tree.");
inline constexpr std::size_t kMostResults = 8;

// The audience's title and explanation.
QString audienceTitle(TreeAudience audience);
QString audienceExplanation(TreeAudience audience);
// The per-person menus' short label.
QString shortLabel(PersonAudience audience);

// The address typed, trimmed and lower-cased.
std::string normalisedEmail(std::string_view typed);
// One or more characters that are neither "@" nor white space, "@", such
// characters, ".", such characters: the whole text.
bool looksLikeEmail(std::string_view address);

// The tree's name as saved: the file name, or "New Family Tree".
std::string treeName(const GedcomDocument* document);
// Who shares: the user's trimmed name, else the e-mail; empty without a user.
std::string sharedByOf(const std::optional<std::string>& name, const std::optional<std::string>& email);

// The share link: the origin with the path "/apps/<slug>/" and the single
// query parameter shared=<id>; none without an id or a site.
std::optional<QString> linkFor(const TreeSharing& sharing, const std::optional<QString>& origin,
                               const std::string& slug);

// The summary lines: one per view saving publishes, then the line for a tree
// nobody else can open.
QStringList summaryLines(const GedcomDocument& document, const TreeSharing& sharing,
                         const SharedView::PersonKeyFunction& personKey, int currentYear);

// A person of the tree with a key in its genealogy document, as the overrides
// card lists and searches them.
struct KeyedPerson {
  const GedcomIndividual* person;
  std::string key;
  std::string name;
  std::string lowerName;
};

// The people of the tree that have a key, ordered by full name in UTF-16
// code-unit order; prepared once per tree, so that a keystroke only walks
// the lower-cased names.
std::vector<KeyedPerson> keyedPeople(const GedcomDocument& document, const SharedView::PersonKeyFunction& personKey);

// The listed overrides: those whose key belongs to a keyed person, in the
// people's order.
struct OverrideRow {
  const KeyedPerson* person;
  PersonAudience audience;
};
std::vector<OverrideRow> overrideRows(const std::vector<KeyedPerson>& people, const PersonVisibility& visibility);

// The search results: none for a blank query; else the people whose
// lower-cased name holds the trimmed, lower-cased query and who have no
// override yet, at most eight.
std::vector<const KeyedPerson*> searchResults(const std::vector<KeyedPerson>& people,
                                              const PersonVisibility& visibility, std::string_view query);

// A person's name as the card shows it: the full name, or "(no name)".
QString shownName(const GedcomIndividual& person);

}  // namespace share_tree

// What the sharing page decides, without widgets. The open-tree and account
// reads and the server calls come in as hooks, so tests can hold and release
// them.
class ShareTreeState : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<std::optional<std::string>()> remoteTreeId;
    std::function<QCoro::Task<std::optional<TreeSharing>>()> load;
    std::function<QCoro::Task<TreeSharing>(TreeSharing)> save;
    // The open tree, or null.
    std::function<const GedcomDocument*()> document;
    SharedView::PersonKeyFunction personKey;
    // The server's origin and database slug; none without a server client.
    std::function<std::optional<std::pair<QString, std::string>>()> site;
    // The signed-in user's name and e-mail; none without a user.
    std::function<std::optional<std::pair<std::string, std::string>>()> user;
    std::function<int()> currentYear;
  };
  enum class EmailOutcome { blank, added, repeated, refused };

  explicit ShareTreeState(Hooks hooks, QObject* parent = nullptr);

  const std::optional<TreeSharing>& sharing() const { return sharing_; }
  bool loading() const { return loading_; }
  bool saving() const { return saving_; }
  bool dirty() const { return dirty_; }
  const std::optional<QString>& message() const { return message_; }
  const QString& query() const { return query_; }
  bool canSave() const { return dirty_ && !saving_; }

  QCoro::Task<void> load();
  // Saves; the outcome is told by `saved` or `saveFailed`.
  QCoro::Task<void> save();

  // Every change of the form goes through here; refused while a save runs,
  // since the saved settings would replace it.
  void edit(const std::function<TreeSharing(const TreeSharing&)>& change);
  void setAudience(TreeAudience audience);
  EmailOutcome addEmail(std::string_view typed);
  void removeEmail(const std::string& email);
  void setLiving(PersonAudience audience);
  void setOthers(PersonAudience audience);
  void setOverride(const std::string& key, std::optional<PersonAudience> audience);
  // Gives the person an override with the audience they have now and clears
  // the search.
  void addOverride(const share_tree::KeyedPerson& person);
  void setQuery(QString query);

  std::optional<QString> link() const;
  bool linkShown() const;
  // Needs an open tree; computed again only when the tree's people, the
  // rules, the overrides, the audience or whether anyone is named change.
  QStringList summary();
  std::vector<share_tree::OverrideRow> overrides();
  std::vector<const share_tree::KeyedPerson*> results();
  // How many times the summary was computed (for tests of the cache).
  int summaryBuilds() const { return summaryBuilds_; }

 signals:
  void changed();
  void saved(const QString& notice);
  void saveFailed(const QString& error);

 private:
  // The keyed people of the open tree, prepared again for a new tree.
  const std::vector<share_tree::KeyedPerson>& people();

  Hooks hooks_;
  std::optional<TreeSharing> sharing_;
  bool loading_ = true;
  bool saving_ = false;
  bool dirty_ = false;
  std::optional<QString> message_;
  QString query_;
  // Caches, each kept with a copy of the tree they were made from (the copy
  // keeps its maps alive, so their identity can be compared).
  std::optional<GedcomDocument> peopleTree_;
  std::vector<share_tree::KeyedPerson> people_;
  struct SummaryKey {
    PersonVisibility visibility;
    TreeAudience audience;
    bool anyone;
    int year;
    bool operator==(const SummaryKey&) const = default;
  };
  std::optional<GedcomDocument> summaryTree_;
  std::optional<SummaryKey> summaryKey_;
  QStringList summary_;
  int summaryBuilds_ = 0;
};

// The page, pushed on the window's page stack by `share_tree_screen::openShareTree`.
class ShareTreeScreen : public PaneScaffold {
  Q_OBJECT

 public:
  explicit ShareTreeScreen(QWidget* parent = nullptr);
  // With the state's hooks given (tests).
  ShareTreeScreen(ShareTreeState::Hooks hooks, QWidget* parent);

  ShareTreeState& state() { return *state_; }
  QPushButton* saveButton() const { return save_; }
  QLineEdit* emailField() const { return email_; }
  QPushButton* addEmailButton() const { return addEmail_; }
  QLineEdit* searchField() const { return search_; }
  QRadioButton* audienceButton(TreeAudience audience) const;
  QComboBox* livingMenu() const { return living_; }
  QComboBox* othersMenu() const { return others_; }
  QWidget* form() const { return form_; }
  QString shownMessage() const;
  QString shownLink() const;
  bool linkVisible() const;
  QToolButton* copyLinkButton() const { return copyLink_; }
  QStringList summaryShown() const;
  // The texts of the people rows, search rows and override rows.
  QStringList peopleShown() const;
  QStringList resultsShown() const;
  QStringList overridesShown() const;
  QString noOverridesShown() const;
  // "Add" of a search result, a person row's close button, an override's
  // menu and close button, by their row.
  QPushButton* resultAddButton(int row) const;
  QToolButton* removePersonButton(int row) const;
  QComboBox* overrideMenu(int row) const;
  QToolButton* overrideCloseButton(int row) const;

  void copyLink();

 private:
  void build();
  void rebuild();
  void rebuildPeople();
  void rebuildSummary();
  void rebuildOverrides();
  void addEmail();
  // Asks before leaving with unsaved edits.
  QCoro::Task<void> askToLeave();

  ShareTreeState* state_;
  QPushButton* save_ = nullptr;
  QWidget* saveSpinner_ = nullptr;
  QStackedLayout* pages_ = nullptr;
  QWidget* loadingPage_ = nullptr;
  QLabel* message_ = nullptr;
  QWidget* form_ = nullptr;
  std::vector<std::pair<TreeAudience, QRadioButton*>> audiences_;
  QLineEdit* email_ = nullptr;
  QPushButton* addEmail_ = nullptr;
  QWidget* peopleBox_ = nullptr;
  QVBoxLayout* peopleColumn_ = nullptr;
  QWidget* linkSection_ = nullptr;
  QLabel* link_ = nullptr;
  QToolButton* copyLink_ = nullptr;
  QComboBox* living_ = nullptr;
  QComboBox* others_ = nullptr;
  QWidget* summaryBox_ = nullptr;
  QLabel* summary_ = nullptr;
  QWidget* overridesSection_ = nullptr;
  QLineEdit* search_ = nullptr;
  QWidget* resultsBox_ = nullptr;
  QVBoxLayout* resultsColumn_ = nullptr;
  QWidget* overridesBox_ = nullptr;
  QVBoxLayout* overridesColumn_ = nullptr;
  QLabel* noOverrides_ = nullptr;
  bool leaving_ = false;
  bool asking_ = false;
};

namespace share_tree_screen {

// Pushes the sharing page onto the page stack above `context`.
void openShareTree(const QWidget* context);

}  // namespace share_tree_screen
