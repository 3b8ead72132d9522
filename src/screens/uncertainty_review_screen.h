#pragma once
// The review of an outside importer's uncertain links: load its uncertainties
// file, filter the items by type and decision, and confirm (applied to the
// open tree), reject or skip each. `ReviewState` holds the loaded file and the
// filters without widgets; `UncertaintyReviewScreen` shows it in the pane.
#include <QColor>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/file_dialogs.h"
#include "models/uncertainty.h"
#include "screens/shell_screens.h"
#include "widgets/posted_call.h"
#include "widgets/pane_scaffold.h"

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

  // A load starts: the error goes.
  void startLoad();
  // The dialog's answer: nothing picked ends the load and changes nothing; a
  // file is read and becomes the review (the filter back to "all"), or its
  // failure becomes the error, the review shown before kept.
  void finishLoad(const std::optional<PickedFile>& picked);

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

class UncertaintyReviewScreen : public PaneScaffold, public PanePage {
  Q_OBJECT

 public:
  UncertaintyReviewScreen(GedcomProvider& trees, FileDialogs& dialogs, QWidget* parent = nullptr);

  void refresh() override;
  void rebuild();
  ReviewState& state() { return state_; }
  QToolButton* loadAnother() const { return loadAnother_; }
  QCoro::Task<void> load();
  void decide(std::size_t index, UncertaintyDecision decision);

 private:
  QWidget* buildEmpty();
  QWidget* buildReview();
  QWidget* buildHeader();
  QWidget* buildBanner();
  QWidget* buildCard(std::size_t index);
  void update(const std::function<void()>& change);

  GedcomProvider& trees_;
  FileDialogs& dialogs_;
  ReviewState state_;
  QWidget* holder_ = nullptr;
  QWidget* content_ = nullptr;
  QToolButton* loadAnother_ = nullptr;
  PostedCall rebuildLater_{this, [this] { rebuild(); }};
};
