#pragma once
// The "Timeline" tab of the person page: a person's life as a vertical list
// of rows (year, rail with a dot, card), in the order `LifeTimeline::build`
// gives, then the undated own events under "Undated". A relative's card
// opens that relative. `life_timeline_view` holds the rows, badges, colours
// and icons, which need no widget.
#include <QColor>
#include <QFrame>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/life_timeline.h"

class GedcomDocument;
class HeritageDivider;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace life_timeline_view {

inline const QString kEmpty =
    QStringLiteral("No dated events yet.\nAdd birth, death or marriage dates to build a timeline.");
inline const QString kUndated = QStringLiteral("Undated");

struct Row {
  TimelineEntry entry;
  // None when the row continues the previous row's year.
  std::optional<QString> yearLabel;
  bool isFirst = false;
  bool isLast = false;
};

struct Rows {
  std::vector<Row> dated;
  std::vector<Row> undated;
  bool empty() const { return dated.empty() && undated.empty(); }
};
Rows rowsOf(const LifeTimeline& timeline);

// True when the two entries show the same card: texts, badge, kind, whose
// event and where a tap leads. The date counts only through the texts.
bool sameCard(const TimelineEntry& a, const TimelineEntry& b);

// "age ~34", "<1 yr before birth", "~3 yrs before birth", or none.
std::optional<QString> badgeText(const TimelineEntry& entry);

// The row's colour by kind, and for the kinds that have two, by whose event.
QRgb colour(TimelineCategory category, bool isSelf);
// The icon's name in the bundled set.
QString icon(TimelineCategory category);

}  // namespace life_timeline_view

// One row: year column, rail and dot, card.
class TimelineRow : public QWidget {
  Q_OBJECT

 public:
  TimelineRow(life_timeline_view::Row row, std::function<void(const std::string&)> onOpenPerson,
              QWidget* parent = nullptr);
  const life_timeline_view::Row& row() const { return row_; }
  QWidget* card() const { return card_; }
  // Takes the place of `row`, whose card is the same (`sameCard`): its year
  // label and the ends of the rail.
  void moveTo(life_timeline_view::Row row);
  // The texts of the card and the year label, as shown.
  QStringList texts() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  life_timeline_view::Row row_;
  std::function<void(const std::string&)> onOpenPerson_;
  QWidget* card_;
  QLabel* year_;
};

// The rows of one person's timeline. `refresh` reads the tree again and
// keeps the rows whose cards did not change: laying out a card's selectable
// texts is most of the cost of a row.
class LifeTimelineView : public QWidget {
  Q_OBJECT

 public:
  LifeTimelineView(const GedcomDocument& document, std::string personId,
                   std::function<void(const std::string&)> onOpenPerson, QWidget* parent = nullptr);
  void refresh(const GedcomDocument& document);
  // The rows shown, dated then undated.
  std::vector<TimelineRow*> rows() const;
  // The empty text while no row shows, else empty.
  QString emptyText() const;
  bool showsUndated() const;

 private:
  std::string personId_;
  std::function<void(const std::string&)> onOpenPerson_;
  QLabel* empty_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  HeritageDivider* undatedDivider_ = nullptr;
  std::vector<TimelineRow*> dated_;
  std::vector<TimelineRow*> undated_;
};
