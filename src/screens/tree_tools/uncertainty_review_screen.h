#pragma once
// The review of an outside importer's uncertain links: load its uncertainties
// file, filter the items by type and decision, and confirm (applied to the
// open tree), reject or skip each. `ReviewState` holds the loaded file and the
// filters without widgets; `UncertaintyReviewScreen` shows it in the pane, its
// items as cards painted by `ReviewCardDelegate` in a list view, so that only
// the rows on screen are drawn and a decision repaints only its own row.
#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QStyledItemDelegate>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/platform/file_dialogs.h"
#include "models/uncertainty.h"
#include "screens/shell/shell_screens.h"
#include "widgets/posted_call.h"
#include "widgets/pane_scaffold.h"

class QLabel;
class QListView;
class QVBoxLayout;
class QToolButton;

class ReviewState {
 public:
  struct Tally {
    std::size_t confirmed = 0;
    std::size_t decided = 0;
    std::size_t total = 0;
  };
  struct Chip {
    std::string value;
    QString label;
  };

  const std::optional<UncertaintyDoc>& doc() const { return doc_; }
  const std::optional<std::string>& fileName() const { return fileName_; }
  const std::optional<std::string>& error() const { return error_; }
  bool loading() const { return loading_; }
  const std::string& filter() const { return filter_; }
  bool hideDecided() const { return hideDecided_; }

  // What reading a picked file gave: nothing picked, a document, or the
  // text of its refusal.
  struct Loaded {
    bool picked = false;
    std::string fileName;
    std::optional<UncertaintyDoc> doc;
    std::optional<std::string> error;
  };

  // A load starts: the error goes.
  void startLoad();
  // Reads the dialog's answer; touches no state, so it runs on a worker.
  static Loaded read(const std::optional<PickedFile>& picked);
  // The load ends: nothing picked changes nothing; a document becomes the
  // review (the filter back to "all"); a failure becomes the error, the
  // review shown before kept.
  void finishLoad(Loaded loaded);
  void finishLoad(const std::optional<PickedFile>& picked) { finishLoad(read(picked)); }

  void setFilter(std::string filter) { filter_ = std::move(filter); }
  void setHideDecided(bool on) { hideDecided_ = on; }
  // Indexes of the items both filters let through, in file order.
  std::vector<std::size_t> visible() const;
  // Over the whole file, whatever the filters.
  Tally tally() const;
  // "All (<n>)", then one chip per type the file counts, in its order.
  std::vector<Chip> chips() const;
  // Records a decision; a confirmation is applied by `apply`, and one it
  // refuses (or that throws) becomes "skipped". True when it was refused.
  bool decide(std::size_t index, UncertaintyDecision decision,
              const std::function<bool(const UncertaintyItem&)>& apply);
  void choose(std::size_t index, std::int64_t candidate);

 private:
  std::optional<UncertaintyDoc> doc_;
  std::optional<std::string> fileName_;
  std::optional<std::string> error_;
  bool loading_ = false;
  std::string filter_ = "all";
  bool hideDecided_ = false;
};

namespace uncertainty_review_screen {

QString typeLabel(const std::string& type);
QRgb typeColour(const std::string& type);
// "Likely · 78%", "Possible · 70%", "Tentative · 0%".
QString confidence(double score);
// A candidate's own "score" as a percentage; 0 when it has none or it is not a number.
QString candidateScore(const Candidate& candidate);
QString tallyText(const ReviewState::Tally& tally);
// The coverage band: none, or the red band without a tree, or the amber one
// when fewer than half of the items name records of the tree.
struct Banner {
  QRgb colour;
  QString icon;
  QString text;
};
std::optional<Banner> banner(bool treeOpen, std::int64_t covered, std::int64_t total, const QString& treeName);
QString decisionText(UncertaintyDecision decision);
QRgb decisionColour(UncertaintyDecision decision);
inline const QString kRefused =
    QStringLiteral("Could not apply \u2014 the records may already have been merged, or this tree doesn't match.");

}  // namespace uncertainty_review_screen

// The items the filters let through, one row each, in file order. Its roles
// give what a card shows, as text.
class ReviewItemsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    itemRole = Qt::UserRole + 1,  // the item's index in the file
    badgeRole,                    // the type's label in upper case
    confidenceRole,               // "Likely · 78%"
    decisionRole,                 // the decision chip's text; empty while pending
    summaryRole,
    radiosRole,                   // whether the candidates have radio buttons
    candidateSummariesRole,       // QStringList
    candidateScoresRole,          // QStringList, "90%"
    evidenceRole,                 // "Sources: …", empty without evidence
    informationalRole,            // the italic line of a pending item that cannot be decided
    actionsRole,                  // QStringList of the card's buttons: confirm, reject, skip, undo
  };

  explicit ReviewItemsModel(const ReviewState& state, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The rows again, after a filter changed or another file loaded.
  void reload();
  // An item was decided or its candidate chosen: its row is repainted, or
  // leaves when the filters no longer let it through.
  void itemChanged(std::size_t item);
  std::size_t itemAt(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  std::optional<int> rowOf(std::size_t item) const;

 private:
  const ReviewState& state_;
  std::vector<std::size_t> rows_;
};

// Paints an item's card and answers clicks on its buttons and radio buttons.
// The height of a card is kept per item and width, so laying the list out
// again after one decision measures only that card.
class ReviewCardDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  ReviewCardDelegate(const ReviewState& state, QListView* view);
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // Where an action of the card in `row` lies: "confirm", "reject", "skip",
  // "undo", or "candidate<i>" (the radio button of candidate i); empty when
  // the card has none.
  QRect actionRect(const QModelIndex& index, const QRect& row, const QString& action) const;
  // The card's height is measured again.
  void forget(std::size_t item);

 signals:
  void decided(std::size_t item, UncertaintyDecision decision);
  void chosen(std::size_t item, std::int64_t candidate);

 private:
  struct Geometry;
  Geometry geometry(const UncertaintyItem& item, const QRect& row) const;
  int width() const;

  const ReviewState& state_;
  QListView* view_;
  QFont badgeFont_, smallFont_, summaryFont_, candidateFont_, scoreFont_, evidenceFont_, infoFont_, buttonFont_;
  // Item → (width, height) of its card.
  mutable std::unordered_map<std::size_t, std::pair<int, int>> heights_;
};

class UncertaintyReviewScreen : public PaneScaffold, public PanePage {
  Q_OBJECT

 public:
  UncertaintyReviewScreen(GedcomProvider& trees, FileDialogs& dialogs, QWidget* parent = nullptr);

  void refresh() override;
  void rebuild();
  ReviewState& state() { return state_; }
  QToolButton* loadAnother() const { return loadAnother_; }
  // The list of cards (none while the start page or "Nothing to show" is up).
  QListView* cards() const { return cards_; }
  ReviewCardDelegate* cardDelegate() const { return delegate_; }
  QCoro::Task<void> load();
  void decide(std::size_t index, UncertaintyDecision decision);

 private:
  QWidget* buildEmpty();
  QWidget* buildReview();
  QWidget* buildHeader();
  QWidget* buildBanner();
  void update(const std::function<void()>& change);
  // After a decision or a choice: its row, the tally, and the list itself
  // when it became empty.
  void itemChanged(std::size_t index);
  // The coverage band again, after the open tree changed.
  void refreshBanner();

  GedcomProvider& trees_;
  FileDialogs& dialogs_;
  ReviewState state_;
  QWidget* holder_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* reviewColumn_ = nullptr;
  QWidget* banner_ = nullptr;
  QLabel* tally_ = nullptr;
  QListView* cards_ = nullptr;
  ReviewItemsModel* model_ = nullptr;
  ReviewCardDelegate* delegate_ = nullptr;
  QToolButton* loadAnother_ = nullptr;
  PostedCall rebuildLater_{this, [this] { rebuild(); }};
  PostedCall bannerLater_{this, [this] { refreshBanner(); }};
};
