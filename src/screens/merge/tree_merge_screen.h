#pragma once
// The full page on which the user reviews the merge of another family tree
// into the open one: a summary of the comparison, the review tab (the
// normalisation switches and one card per matched pair that still differs,
// with a choice for every differing field) and the new-people tab (the
// incoming people without a match, each of which can be left out). "Merge
// trees" hands the choices to `GedcomProvider::applyMerge` and closes the page
// with what it applied; "Cancel" and Back close it with nothing.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVariant>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/open_tree/gedcom_provider.h"
#include "screens/merge/tree_merge_state.h"
#include "widgets/tappable_card.h"

Q_DECLARE_METATYPE(AppliedMerge)

class MergeChoiceSwitch;
class MergeComposer;
class LazyColumn;

// A count and what it counts ("12 exact matches"); tappable ones (a click, or
// Enter, Return or Space with the focus) switch tabs and are underlined while
// their tab shows.
class MergeSummary : public TappableCard {
  Q_OBJECT
 public:
  // `one` and `many` name what is counted, for a count of one and any other.
  MergeSummary(const QString& icon, const QString& one, const QString& many, std::function<void()> onTap,
               QWidget* parent = nullptr);
  QString text() const;
  bool selected() const { return selected_; }
  void setSelected(bool on);
  void setCount(std::uint64_t count);

 protected:
  void tapped(QPointF at) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();
  QLabel* icon_;
  QLabel* text_;
  QString iconName_;
  QString one_;
  QString many_;
  std::function<void()> onTap_;
  bool selected_ = false;
};

// One conflicting field of a matched pair: the two values either side of the
// choice switch, the composer while both are kept, and the history box.
class MergeConflictRow : public QWidget {
  Q_OBJECT
 public:
  MergeConflictRow(tree_merge::MergeState& state, const MergePersonMatch& match, const MergeFieldConflict& conflict,
                   QWidget* parent = nullptr);
  const std::string& key() const { return key_; }
  MergeChoiceSwitch* choiceSwitch() const { return switch_; }
  QCheckBox* historyBox() const { return history_; }
  // The composer, or null while one side is chosen.
  MergeComposer* composer() const { return composer_; }

 private:
  void choose(const MergeSides& sides);
  void refresh();

  tree_merge::MergeState& state_;
  std::string key_;
  MergeFieldConflict conflict_;
  MergeChoiceSwitch* switch_;
  QWidget* composerSlot_;
  MergeComposer* composer_ = nullptr;
  QCheckBox* history_;
};

// One incoming person without a match; tapping it (or Enter, Return or Space
// with the focus) leaves the person out or takes them back.
class NewPersonCard : public TappableCard {
  Q_OBJECT
 public:
  NewPersonCard(tree_merge::MergeState& state, const GedcomIndividual& person, std::function<void()> onToggled,
                QWidget* parent = nullptr);
  const std::string& personId() const { return id_; }
  QCheckBox* checkBox() const { return check_; }
  QLabel* nameLabel() const { return name_; }
  QLabel* detailsLabel() const { return details_; }
  void toggle();

 protected:
  void tapped(QPointF at) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();
  tree_merge::MergeState& state_;
  std::string id_;
  std::function<void()> onToggled_;
  QLabel* avatar_;
  QLabel* name_;
  QLabel* details_;
  QCheckBox* check_;
};

class TreeMergeScreen : public QWidget {
  Q_OBJECT

 public:
  // `merge` is the plan and the open tree it was compared with; the screen
  // keeps that tree for `applyMerge`, whatever the re-comparisons.
  // `compare` stands in for the comparison a normalisation switch runs.
  TreeMergeScreen(GedcomProvider& trees, FileMerge merge, tree_merge::MergeState::Compare compare = {},
                  QWidget* parent = nullptr);
  ~TreeMergeScreen() override;

  const tree_merge::MergeState& state() const { return state_; }
  // The shown tab: 0 review, 1 new people.
  int currentTab() const;
  void showTab(int index);
  const std::array<MergeSummary*, 3>& summaries() const { return summaries_; }
  // The normalisation switches in the order of the panel (the
  // "Auto-accept more specific dates" switch first).
  const std::vector<QCheckBox*>& normalizationSwitches() const { return switches_; }
  QWidget* normalizationSection() const { return section_; }
  QLabel* newPeopleHeading() const { return heading_; }
  QPushButton* mergeButton() const { return merge_; }
  QPushButton* cancelButton() const { return cancel_; }
  // Builds every lazily built card now (tests and the tour).
  void buildAllCards();

 private:
  QWidget* buildNormalizationPanel();
  QWidget* matchCard(std::size_t index);
  QWidget* newPersonCard(std::size_t index);
  void changeNormalization(std::size_t flag, bool on);
  // Shows the current plan again: counts, cards, new people.
  void showPlan();
  void updateHeading();
  void merge();
  void close(QVariant result);

  GedcomProvider& trees_;
  GedcomDocument comparedTree_;
  tree_merge::MergeState state_;
  // The plan the cards show, and how many new people it lists.
  std::shared_ptr<const TreeMergePlan> shownPlan_;
  std::size_t newPeopleCount_ = 0;
  // The new people of `shownPlan_` in their order: sorted when their tab
  // builds its first card, empty until then.
  std::vector<const GedcomIndividual*> newPeople_;
  QStackedWidget* tabs_;
  std::array<MergeSummary*, 3> summaries_{};
  LazyColumn* review_;
  LazyColumn* people_;
  QWidget* panel_ = nullptr;
  QWidget* section_ = nullptr;
  std::vector<QCheckBox*> switches_;
  QLabel* heading_ = nullptr;
  QPushButton* merge_;
  QPushButton* cancel_;
};

namespace tree_merge_screen {

// Pushes the merge screen on the page stack that holds `context` and awaits
// it: what the merge applied, or none when it was cancelled or refused.
QCoro::Task<std::optional<AppliedMerge>> open(QWidget* context, GedcomProvider& trees, FileMerge merge);

}  // namespace tree_merge_screen
