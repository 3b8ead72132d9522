#pragma once
// The page on which the user settles the conflicts a three-way merge of two
// genealogy document bodies left open: one answer per conflict, combined by
// `DocumentMerge::resolve`, the combined body handed back to whoever opened
// the page. It never touches the open tree.
#include <QCoro/QCoroTask>
#include <QMetaType>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tree_state/document_merge.h"
#include "widgets/pane_scaffold.h"

Q_DECLARE_METATYPE(pelvox::ValuePtr)

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace merge_conflicts {

// "You and <other> changed the same detail in different ways. …".
QString headerText(const QString& otherName, int conflicts);
// "<k> of <n> chosen".
QString counterText(int chosen, int total);
// The label of the other side's row: its name in upper case.
QString theirsLabel(const QString& otherName);
inline const QString kNeitherLabel = QStringLiteral("NEITHER \u2014 KEEP IT AS IT WAS");
inline const QString kOtherSideOfServer = QStringLiteral("someone else");

// The items grouped by subject: the groups in the order their subject first
// occurs, each with its items' indexes in item order.
struct SubjectGroup {
  std::string subject;
  std::vector<int> items;
};
std::vector<SubjectGroup> groupBySubject(const std::vector<MergeConflictItem>& items);

// The answers a card offers, in order: mine, theirs, and the original only
// when it differs from both sides.
std::vector<MergePick> choicesOf(const MergeConflictItem& item);

// The text of the dialog about problems that only the combination has: the
// first 12, and how many more.
QString objectionsText(const std::vector<std::string>& problems);

// The combined body of `merge`: its own when nothing conflicts, else what the
// conflicts page, pushed above `context` with the other side named
// `otherName`, gives; none when the page was left unfinished.
QCoro::Task<pelvox::ValuePtr> resolveConflicts(QWidget* context, const DocumentMerge& merge, QString otherName);
// Whether the combined body is kept: true without asking when it has no
// problem that neither side had, else the user's answer to the question.
QCoro::Task<bool> acceptObjections(QWidget* context, const DocumentMerge& merge, const pelvox::ValuePtr& body);

// Runs `operation` under the modal "Combining the changes…" dialog, which
// neither a tap outside nor Escape closes. The dialog closes when the
// operation ends, whether the screen that started it is still shown or not;
// a failure goes on to the caller.
inline const QString kCombiningText = QStringLiteral("Combining the changes\u2026");
QCoro::Task<void> whileCombining(QWidget* context, QCoro::Task<void> operation);

// Settles the pending server conflict of the open tree from the workspace
// `dashboard`: the conflicts page above it (the other side named "someone
// else") when the merge needs answers, the question about new problems, then
// `GedcomProvider::settlePendingMerge`. Nothing without a pending conflict.
QCoro::Task<void> settlePendingMerge(QWidget* dashboard);

}  // namespace merge_conflicts

// What the page decides, without widgets: the current pass, the answers and
// the red line.
class MergeConflictsState {
 public:
  using Answers = std::map<std::string, MergePick>;
  using Resolve = std::function<DocumentMerge(const DocumentMerge& merge, const Answers& answers)>;

  // `resolve` defaults to `DocumentMerge::resolve`.
  explicit MergeConflictsState(DocumentMerge merge, Resolve resolve = {});

  const DocumentMerge& merge() const { return merge_; }
  const std::vector<MergeConflictItem>& items() const { return merge_.items(); }
  const Answers& picks() const { return picks_; }
  std::optional<MergePick> pickOf(const MergeConflictItem& item) const;
  const std::optional<QString>& error() const { return error_; }
  // Counts the passes: raised when a combination leaves new conflicts.
  int pass() const { return pass_; }
  int chosen() const;
  bool allAnswered() const;

  void pick(const MergeConflictItem& item, MergePick answer);
  // Answers every conflict of the pass alike.
  void pickAll(MergePick answer);
  // Combines the answers: the body when no conflict is left; none when a new
  // pass starts (answers and red line cleared) or the combination failed
  // (red line set, answers kept).
  pelvox::ValuePtr apply();

 private:
  DocumentMerge merge_;
  Resolve resolve_;
  Answers picks_;
  std::optional<QString> error_;
  int pass_ = 0;
};

// The page. Pushed on the window's page stack; popped with the combined body
// (a QVariant holding a pelvox::ValuePtr) by "Combine", with nothing by "Not
// now" or Back.
class MergeConflictsScreen : public PaneScaffold {
  Q_OBJECT

 public:
  MergeConflictsScreen(DocumentMerge merge, QString otherName, MergeConflictsState::Resolve resolve = {},
                       QWidget* parent = nullptr);

  MergeConflictsState& state() { return state_; }
  QString header() const;
  QString counter() const;
  QString errorShown() const;
  QPushButton* combineButton() const { return combine_; }
  QPushButton* notNowButton() const { return notNow_; }
  QPushButton* keepAllMineButton() const { return allMine_; }
  QPushButton* takeAllTheirsButton() const { return allTheirs_; }
  // The choice row of one item and answer, or null when not offered.
  QWidget* choiceRow(int item, MergePick answer) const;
  // The subject headings shown, in order.
  QStringList headings() const;

  // "Combine".
  void combine();

 private:
  void rebuild();
  void rebuildList();

  MergeConflictsState state_;
  QString otherName_;
  QLabel* header_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* listColumn_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* counter_ = nullptr;
  QPushButton* allMine_ = nullptr;
  QPushButton* allTheirs_ = nullptr;
  QPushButton* notNow_ = nullptr;
  QPushButton* combine_ = nullptr;
  // Keyed by item index and answer.
  std::map<std::pair<int, MergePick>, QWidget*> rows_;
  std::vector<QLabel*> headings_;
  // The pass the list was built for.
  int listedPass_ = -1;
};
