#pragma once
// The events calendar, the workspace pane of the "Events" section: the births
// and deaths of the open tree as anniversaries in three tabs (today, the next
// 30 days, the current month). A row names the person, the year and, when the
// user has marked a person as "me", how that person is related; a tap opens
// the person's page in the pane. The pane reads the tree and the local date
// afresh on every refresh and keeps its tab.
#include <QAbstractListModel>
#include <QListView>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "models/gedcom_document.h"
#include "screens/shell/shell_screens.h"
#include "tree_state/anniversaries.h"

class GedcomProvider;
class QLabel;
class QStackedWidget;
class QTabBar;

namespace events_view {

// Today's local date by the shell's clock.
CalendarDate today();
// The round badge of an anniversary row: a cake on the primary colour for a
// birth, a flower on the secondary colour for a death, each on its colour at
// 12 % opacity; radius 20 around `centre`.
void paintBadge(QPainter& painter, QPointF centre, bool birth);
// A list of tappable rows on the page: no frame, hover tracked, per-pixel
// scrolling, nothing editable.
QListView* rowList(QWidget* parent);
// The end of a row: its chevron at the right and, unless it is the last of its
// group, a hairline under it from the text's left edge (72).
void paintRowEnd(QPainter& painter, const QRect& row, bool hairline);
// The tab texts: "Today (<n>)", "Next 30 Days (<n>)", the month's full name.
QStringList tabTexts(std::size_t today, std::size_t upcoming, int month);
// The empty texts of the three lists.
QString emptyToday(CalendarDate today);
QString emptyUpcoming();
QString emptyMonth(int month);

}  // namespace events_view

// One list of anniversaries as rows, grouped under "<Mon> <D>" headers or not.
// Each row's relationship term is asked for once, when the row is first shown.
class EventListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { titleRole = Qt::UserRole + 1, subtitleRole, personRole, headerRole, birthRole };
  explicit EventListModel(QObject* parent = nullptr);
  void setEvents(std::vector<anniversaries::CalendarEvent> events, bool grouped,
                 std::optional<GedcomDocument> tree, std::optional<std::string> meId);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  std::size_t eventCount() const { return events_.size(); }

 private:
  struct Row {
    int event;  // -1 for a group header
    QString header;
  };
  QString subtitleOf(int event) const;

  std::vector<anniversaries::CalendarEvent> events_;
  std::vector<Row> rows_;
  std::optional<GedcomDocument> tree_;
  std::optional<std::string> meId_;
  mutable std::vector<std::optional<QString>> subtitles_;
};

// A list of the calendar with its empty text in place of the rows.
class EventList : public QWidget {
  Q_OBJECT

 public:
  explicit EventList(QWidget* parent = nullptr);
  void setEvents(std::vector<anniversaries::CalendarEvent> events, bool grouped, const QString& emptyText,
                 std::optional<GedcomDocument> tree, std::optional<std::string> meId);
  QListView* view() const { return view_; }
  EventListModel* model() const { return model_; }
  bool showsEmpty() const;
  QString emptyText() const;
  // The row of the n-th event (not counting headers), or an invalid index.
  QModelIndex indexOfEvent(int n) const;
  // Opens the person of the row in the pane.
  void open(const QModelIndex& index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:

  QStackedWidget* pages_;
  QListView* view_;
  EventListModel* model_;
  QLabel* empty_;
};

class EventsView : public QWidget, public PanePage {
  Q_OBJECT

 public:
  explicit EventsView(GedcomProvider& trees, QWidget* parent = nullptr);
  void refresh() override;

  QTabBar* tabs() const { return tabs_; }
  EventList* list(int tab) const { return lists_[tab]; }

 private:
  GedcomProvider& trees_;
  QTabBar* tabs_;
  QStackedWidget* pages_;
  EventList* lists_[3];
};
