#pragma once
// The trees the signed-in user keeps on the storage server and those shared
// with them: open, create, rename, delete, import a file into a new tree, and
// the banners about an old server or a database set up for an older version.
// `tree_picker_screen` holds what needs no widget (texts, the automatic
// opening's rule, the upload steps); `TreePickerScreen` shows the lists and
// runs the flows (the import's in tree_picker_import.cpp).
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tree_state/tree_sharing.h"
#include "app/server/tree_meta.h"
#include "tree_state/schema_check.h"

class AppScope;
class DovrineClient;
class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace tree_picker_screen {

// "just now" under a minute (or in the future), then "<m>m ago", "<h>h ago",
// "<d>d ago"; each division truncates.
QString relativeTime(const QDateTime& now, const QDateTime& updated);
// "From <name> · view only", or "View only" without a name.
QString sharedSubtitle(const std::string& sharedBy);
QString oldServerText(const std::string& version);
QString driftText(const SchemaDrift& drift);
// The sentence of a server too old to store trees, for the import.
QString serverNeedsUpdatingText(const std::string& version);
inline const QString kSetupText = QStringLiteral(
    "This database doesn't have Veldra's collections yet. If you own it, you can set it up now; otherwise ask "
    "its owner.");

// The error state of a failed load: the detail, and whether the database
// can be set up (the server has no trees collection: 404).
struct LoadFailure {
  QString detail;
  bool offerSetup = false;
};
LoadFailure loadFailure(std::exception_ptr error);

// Whether a load opens the only tree by itself.
bool autoOpens(bool welcomeScreenOn, std::size_t ownTrees, std::size_t sharedTrees, bool autoOpened);

// One step of the import's progress dialog; no fraction: indeterminate.
struct ImportStep {
  QString text;
  std::optional<double> fraction;
  friend bool operator==(const ImportStep&, const ImportStep&) = default;
};
// The step an upload report gives.
ImportStep uploadStep(const std::string& stage, std::int64_t done, std::int64_t total);

// The name question: the trimmed text, or none (cancelled, dismissed, blank).
QCoro::Task<std::optional<std::string>> askName(QWidget* context, QString hint, QString title, QString initial = {});

}  // namespace tree_picker_screen

// The import's progress dialog: a bar with a fraction, else a busy
// indicator, above the step's text. Neither Escape nor a tap outside closes it.
class ImportProgressView : public QWidget {
  Q_OBJECT

 public:
  explicit ImportProgressView(QWidget* parent = nullptr);
  void setStep(const tree_picker_screen::ImportStep& step);
  const tree_picker_screen::ImportStep& step() const { return step_; }
  // The bar's value in percent; -1 while indeterminate.
  int percent() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  tree_picker_screen::ImportStep step_;
  class QProgressBar* bar_;
  QLabel* text_;
};

class TreePickerScreen : public QWidget {
  Q_OBJECT

 public:
  enum class View { bare, loading, error, lists };
  // The picker finds the application's state through its window and loads
  // when first shown.
  explicit TreePickerScreen(QWidget* parent = nullptr);

  View view() const { return view_; }
  const std::optional<std::vector<TreeMeta>>& ownTrees() const { return own_; }
  const std::vector<SharedTreeEntry>& sharedTrees() const { return shared_; }
  const std::optional<SchemaDrift>& drift() const { return drift_; }
  const std::optional<std::string>& oldServerVersion() const { return oldVersion_; }
  // The banner's text; empty without one.
  QString bannerText() const;
  QString errorDetail() const;
  QPushButton* setupButton() const { return setup_; }
  QPushButton* retryButton() const { return retry_; }
  // The rows of the list, the header included, top to bottom.
  QList<QWidget*> rows() const;
  bool showsEmptyView() const;
  bool showsBottomBar() const;
  QString serverLine() const;
  bool offersSiteAdmin() const;
  // The import's progress dialog while open.
  ImportProgressView* progressView() const { return progress_; }

  // The flows; each checks after every wait that the picker is still shown.
  QCoro::Task<void> loadTrees();
  QCoro::Task<void> openTree(TreeMeta tree);
  QCoro::Task<void> openShared(SharedTreeEntry entry);
  QCoro::Task<void> createTree();
  QCoro::Task<void> renameTree(TreeMeta tree);
  QCoro::Task<void> deleteTree(TreeMeta tree);
  QCoro::Task<void> updateDatabase();
  QCoro::Task<void> setupDatabase();
  QCoro::Task<void> importFile();

 signals:
  // The import's progress dialog shows a step.
  void importStepShown(const QString& text, int percent);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> checkSchema(std::shared_ptr<DovrineClient> client);
  void rebuild();
  void rebuildLists();
  void replaceWithDashboard();
  bool shown() const;
  void showProgress(const tree_picker_screen::ImportStep& step);
  void closeProgress();

  AppScope* scope_ = nullptr;
  std::optional<std::vector<TreeMeta>> own_;
  std::vector<SharedTreeEntry> shared_;
  bool loading_ = true;
  std::exception_ptr error_;
  std::optional<SchemaDrift> drift_;
  std::optional<std::string> oldVersion_;
  bool autoOpened_ = false;
  // Each load takes the next number; only the latest writes its outcome.
  std::uint64_t generation_ = 0;
  View view_ = View::loading;

  QStackedLayout* outer_;
  QWidget* framed_;
  QLabel* serverLine_;
  QToolButton* admin_;
  QStackedLayout* body_;
  QLabel* errorDetail_;
  QPushButton* setup_;
  QPushButton* retry_;
  QWidget* lists_;
  QVBoxLayout* listsLayout_;
  QLabel* banner_ = nullptr;
  QWidget* listArea_ = nullptr;
  QWidget* bottomBar_ = nullptr;
  QWidget* emptyView_ = nullptr;
  QList<QWidget*> rows_;
  QPointer<ImportProgressView> progress_;
};
