#pragma once
// The statistics feed, the "INSIGHTS" column at the right of the wide
// workspace: what happened on today's month and day, the newest born, the
// family with most children, the longest lived, the earliest ancestor, the
// most common surname and the tree's counts, computed afresh from the open
// tree on every refresh. Panels that name a person open that person's page in
// the pane; the On This Day panel opens a sheet of all of today's events over
// the whole window, whose rows open the person above the dashboard.
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "screens/shell/shell_screens.h"
#include "tree_state/feed_figures.h"
#include "widgets/tappable_card.h"

class GedcomProvider;
class PageStack;
class ShellAnimation;
class QListView;
class QScrollArea;
class QVBoxLayout;

// One panel: icon and label at the top, the value, the optional detail. It
// reacts to a tap (and to Enter or Space with the keyboard) only with a tap
// callback; without one it is inert.
class FeedCard : public TappableCard {
  Q_OBJECT

 public:
  FeedCard(const QString& icon, const feed_figures::Card& card, std::function<void()> onTap,
           QWidget* parent = nullptr);
  QString label() const { return label_->text(); }
  QString value() const { return value_->text(); }
  // Empty without a detail.
  QString detail() const { return detail_->isHidden() ? QString() : detail_->text(); }
  void tap();
  // How far the hover tint has come in, 0 to 1.
  double tint() const { return hoverShown(); }

 protected:
  void tapped(QPointF at) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* label_;
  QLabel* value_;
  QLabel* detail_;
  std::function<void()> onTap_;
};

// The sheet of today's events: a header with the date and "<n> events", then
// a row per event; a tap on a row closes the sheet and opens the person on
// the page stack given.
class OnThisDaySheet : public QWidget {
  Q_OBJECT

 public:
  OnThisDaySheet(std::vector<feed_figures::OnThisDayEvent> events, const QString& day, PageStack* stack,
                 QWidget* parent = nullptr);
  QString countText() const { return count_->text(); }
  QListView* rows() const { return rows_; }
  void openRow(int row);

 private:
  std::vector<feed_figures::OnThisDayEvent> events_;
  QPointer<PageStack> stack_;
  QLabel* count_;
  QListView* rows_;
};

class StatsFeed : public QWidget, public PanePage {
  Q_OBJECT

 public:
  explicit StatsFeed(GedcomProvider& trees, QWidget* parent = nullptr);
  void refresh() override;

  // The six panels in order, then the counts' rows as label and value.
  const std::vector<FeedCard*>& cards() const { return cards_; }
  std::vector<std::pair<QString, QString>> statRows() const;
  // Opens the On This Day sheet over the window.
  void showAllToday();

 private:
  GedcomProvider& trees_;
  QScrollArea* scroll_;
  QWidget* column_ = nullptr;
  std::vector<FeedCard*> cards_;
  QWidget* stats_ = nullptr;
};
