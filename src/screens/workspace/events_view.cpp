/*
 * Shows the births and deaths of the open tree in three tabbed lists and opens a person's page
 * from a row. EventsView::refresh reads the tree and the date, splits the events into three lists
 * and hands each to an EventList, which fills its EventListModel and shows either the rows or an
 * empty text. The model turns events into rows, some of them group headers, and EventDelegate
 * paints them from the model's roles alone. Clicks and Enter both end in EventList::open. Nothing
 * here watches the tree, so the lists keep their content until refresh runs again.
 */
#include "screens/workspace/events_view.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/open_tree/gedcom_provider.h"
#include "screens/workspace/dashboard_screen.h"
#include "theme/app_theme.h"
#include "tools/relationship_engine.h"
#include "widgets/shell_seams.h"

namespace events_view {

CalendarDate today() {
  const QDate date = ShellSeams::current().now().date();
  return CalendarDate{date.year(), date.month(), date.day()};
}

void paintBadge(QPainter& painter, QPointF centre, bool birth) {
  const ColourScheme& c = AppTheme::theme().colours;
  const QRgb colour = birth ? c.primary : c.secondary;
  // The caller goes on painting its row with the same painter, so the pen, brush and antialiasing
  // set here are put back at the end.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(app_theme::withOpacity(colour, 0.12)));
  painter.drawEllipse(centre, 20, 20);
  const QPixmap icon = app_theme::iconPixmap(birth ? QStringLiteral("cake") : QStringLiteral("flower"), colour, 20);
  // The whole pixmap is fitted into a 20 by 20 box around the centre, so a pixmap with more pixels
  // is scaled down rather than cropped.
  painter.drawPixmap(QRectF(centre.x() - 10, centre.y() - 10, 20, 20), icon, QRectF(icon.rect()));
  painter.restore();
}

QListView* rowList(QWidget* parent) {
  auto* view = new QListView(parent);
  view->setFrameShape(QFrame::NoFrame);
  view->setMouseTracking(true);
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return view;
}

void paintRowEnd(QPainter& painter, const QRect& r, bool hairline) {
  const QPixmap chevron = app_theme::iconPixmap(QStringLiteral("chevron-right"), ink::muted, 18);
  // The 18 pixel chevron starts 34 pixels before the right edge. EventDelegate ends its text 44
  // pixels before that edge, which leaves a gap of 10.
  painter.drawPixmap(QRectF(r.right() - 34, r.center().y() - 9, 18, 18), chevron, QRectF(chevron.rect()));
  // The line lies on the row's own last pixel line, because QRect::bottom() is top + height - 1;
  // one pixel lower it would belong to the next row.
  if (hairline) painter.fillRect(QRect(r.left() + 72, r.bottom(), r.width() - 72, 1), QColor::fromRgba(ink::hairline));
}

// For 2 events today, 5 upcoming and month 3 the texts are "Today (2)", "Next 30 Days (5)" and
// "March". Their order must match the lists in EventsView::refresh, which assigns them by index.
QStringList tabTexts(std::size_t today, std::size_t upcoming, int month) {
  return {QStringLiteral("Today (%1)").arg(today), QStringLiteral("Next 30 Days (%1)").arg(upcoming),
          QString::fromStdString(anniversaries::longMonth(month))};
}

QString emptyToday(CalendarDate today) {
  return QStringLiteral("No births or deaths recorded on ") +
         QString::fromStdString(anniversaries::dayKey(today.month, today.day));
}

QString emptyUpcoming() { return QStringLiteral("No events in the next 30 days"); }

QString emptyMonth(int month) {
  return QStringLiteral("No events in ") + QString::fromStdString(anniversaries::longMonth(month));
}

}  // namespace events_view

namespace {

constexpr int kRowHeight = 64;
constexpr int kHeaderHeight = 34;

// Paints the rows: group headers small, bold, spaced and gold; event rows
// with their badge, title, muted subtitle and chevron; hairlines between.
class EventDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Rows have two heights, so the view must not be set to uniform item sizes.
    return QSize(option.rect.width(), index.data(EventListModel::headerRole).toBool() ? kHeaderHeight : kRowHeight);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const ColourScheme& c = AppTheme::theme().colours;
    const QRect r = option.rect;
    painter->save();
    // Headers are painted completely in this branch and return early, so the branch needs its own
    // restore to match the save above.
    if (index.data(EventListModel::headerRole).toBool()) {
      // A hairline closes the group before.
      if (index.row() > 0) painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), QColor::fromRgba(ink::hairline));
      painter->setFont(TextStyle{app_theme::kLato, 11, 700, 1.2, ink::gold}.font());
      painter->setPen(QColor::fromRgba(c.tertiary));
      painter->drawText(r.adjusted(20, 8, -20, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        index.data(EventListModel::titleRole).toString().toUpper());
      painter->restore();
      return;
    }
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) {
      painter->fillRect(r, QColor::fromRgba(app_theme::withOpacity(c.primary, 0.06)));
    }
    const bool birth = index.data(EventListModel::birthRole).toBool();
    events_view::paintBadge(*painter, QPointF(r.left() + 40, r.center().y() + 0.5), birth);
    const QString subtitle = index.data(EventListModel::subtitleRole).toString();
    // The badge covers 20 to 60 from the left, the text starts at 72, and the hairline in
    // paintRowEnd starts there too. These offsets have to change together.
    const QRect text = r.adjusted(72, 0, -44, 0);
    const QFont titleFont = AppTheme::theme().text.bodyLarge.font();
    const QFont subFont = AppTheme::theme().text.bodySmall.font();
    const QString title =
        QFontMetrics(titleFont).elidedText(index.data(EventListModel::titleRole).toString(), Qt::ElideRight, text.width());
    painter->setFont(titleFont);
    painter->setPen(QColor::fromRgba(ink::text));
    // A title alone is centred over the full row height. With a subtitle the two boxes span 12 to
    // 34 and 34 to 52, leaving 12 pixels above and below in a 64 pixel row, so a change of
    // kRowHeight needs new offsets here.
    if (subtitle.isEmpty()) {
      painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title);
    } else {
      painter->drawText(QRect(text.left(), r.top() + 12, text.width(), 22), Qt::AlignLeft | Qt::AlignVCenter, title);
      painter->setFont(subFont);
      painter->setPen(QColor::fromRgba(ink::muted));
      painter->drawText(QRect(text.left(), r.top() + 34, text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(subFont).elidedText(subtitle, Qt::ElideRight, text.width()));
    }
    // Hairlines between rows of a group (and of an ungrouped list).
    const QModelIndex next = index.sibling(index.row() + 1, 0);
    // Past the last row the sibling is invalid and no line is drawn. None is drawn before a header
    // either, since the header paints one at its own top and the two would add up.
    events_view::paintRowEnd(*painter, r, next.isValid() && !next.data(EventListModel::headerRole).toBool());
    painter->restore();
  }
};

}  // namespace

EventListModel::EventListModel(QObject* parent) : QAbstractListModel(parent) {}

// Rebuilds the rows inside a model reset, so that views drop their old indexes. If events 0 and 1
// share a key and event 2 has another, the grouped result is five rows: header, 0, 1, header, 2.
// Ungrouped it is just 0, 1, 2.
void EventListModel::setEvents(std::vector<anniversaries::CalendarEvent> events, bool grouped,
                               std::optional<GedcomDocument> tree, std::optional<std::string> meId) {
  beginResetModel();
  // The events must be stored before the rows are built, because the groups are made from events_
  // and their members are positions in it.
  events_ = std::move(events);
  tree_ = std::move(tree);
  meId_ = std::move(meId);
  rows_.clear();
  if (grouped) {
    for (const auto& [key, members] : anniversaries::groups(events_)) {
      rows_.push_back(Row{-1, QString::fromStdString(key)});
      for (std::size_t i : members) rows_.push_back(Row{static_cast<int>(i), {}});
    }
  } else {
    rows_.reserve(events_.size());
    for (std::size_t i = 0; i < events_.size(); ++i) rows_.push_back(Row{static_cast<int>(i), {}});
  }
  // There is one slot per event, not per row. Old texts cannot be kept, since the same position
  // may now stand for another event, or the tree or "me" may have changed.
  subtitles_.assign(events_.size(), std::nullopt);
  endResetModel();
}

int EventListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is itself a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

Qt::ItemFlags EventListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Headers cannot be selected but stay enabled, so a click on one still reaches EventList::open,
  // which has to ignore it.
  return rows_[index.row()].event < 0 ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Takes a position in events_, not a row number. Doing the relationship lookup here instead of in
// setEvents spares it for rows that are never asked for their subtitle.
QString EventListModel::subtitleOf(int event) const {
  std::optional<QString>& cached = subtitles_[event];
  // An unset slot means not asked yet, while an empty string means asked with nothing to show, so
  // such rows are not looked up again.
  if (!cached) {
    const anniversaries::CalendarEvent& e = events_[event];
    std::optional<std::string> term;
    // The term stays unset when nobody is marked as "me", when there is no tree, and for the
    // events of "me".
    if (meId_ && tree_ && *meId_ != e.personId()) term = RelationshipEngine::describe(*tree_, *meId_, e.personId());
    cached = QString::fromStdString(anniversaries::subtitle(e, term).value_or(std::string()));
  }
  return *cached;
}

QVariant EventListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[index.row()];
  // This role is answered for both kinds of row. The header check after it must stay ahead of the
  // access to events_, because a header's event is -1. Asked for a person or a subtitle, a header
  // gives an invalid value.
  if (role == headerRole) return row.event < 0;
  if (row.event < 0) return role == titleRole || role == Qt::DisplayRole ? QVariant(row.header) : QVariant();
  const anniversaries::CalendarEvent& e = events_[row.event];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case titleRole:
      return QString::fromStdString(e.title());
    case subtitleRole:
      return subtitleOf(row.event);
    case personRole:
      return QString::fromStdString(e.personId());
    case birthRole:
      return e.isBirth;
    default:
      return {};
  }
}

EventList::EventList(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The order of the pages matters: the rows are added first as page 0 and the empty text second
  // as page 1, and setEvents and showsEmpty rely on these numbers.
  pages_ = new QStackedWidget(this);
  column->addWidget(pages_);
  view_ = events_view::rowList(pages_);
  view_->setObjectName(QStringLiteral("eventList"));
  view_->setStyleSheet(QStringLiteral("QListView { background: %1; }").arg(app_theme::css(ink::page)));
  // The view does not take ownership of a delegate or a model set on it, so it is made the parent
  // of both and they are deleted with it.
  view_->setItemDelegate(new EventDelegate(view_));
  model_ = new EventListModel(view_);
  view_->setModel(model_);
  connect(view_, &QListView::clicked, this, &EventList::open);
  // Key presses go to the focused view and not to this widget, so Enter has to be caught by a
  // filter.
  view_->installEventFilter(this);
  pages_->addWidget(view_);

  auto* empty = new QWidget(pages_);
  auto* emptyColumn = new QVBoxLayout(empty);
  // One part of stretch above and two below put the icon and text a third of the way down the free
  // space.
  emptyColumn->addStretch(1);
  auto* icon = new QLabel(empty);
  icon->setPixmap(app_theme::iconPixmap(QStringLiteral("calendar-off"), ink::ornament, 56));
  icon->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(icon);
  empty_ = new QLabel(empty);
  empty_->setObjectName(QStringLiteral("eventsEmpty"));
  empty_->setTextFormat(Qt::PlainText);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  QFont italic = AppTheme::theme().text.bodyLarge.font();
  italic.setItalic(true);
  empty_->setFont(italic);
  empty_->setStyleSheet(QStringLiteral("color: %1; padding: 12px 24px;").arg(app_theme::css(ink::muted)));
  emptyColumn->addWidget(empty_);
  emptyColumn->addStretch(2);
  pages_->addWidget(empty);
}

void EventList::setEvents(std::vector<anniversaries::CalendarEvent> events, bool grouped, const QString& emptyText,
                          std::optional<GedcomDocument> tree, std::optional<std::string> meId) {
  // Has to be read before the next line moves the events away.
  const bool none = events.empty();
  model_->setEvents(std::move(events), grouped, std::move(tree), std::move(meId));
  empty_->setText(emptyText);
  pages_->setCurrentIndex(none ? 1 : 0);
}

bool EventList::showsEmpty() const { return pages_->currentIndex() == 1; }
QString EventList::emptyText() const { return empty_->text(); }

// Counts n down over the event rows. With the rows header, A, B, header, C, an n of 2 passes A and
// B, skips both headers and returns row 4. A negative n or one past the last event gives an
// invalid index.
QModelIndex EventList::indexOfEvent(int n) const {
  for (int row = 0; row < model_->rowCount(); ++row) {
    const QModelIndex index = model_->index(row);
    if (index.data(EventListModel::headerRole).toBool()) continue;
    if (n-- == 0) return index;
  }
  return {};
}

bool EventList::eventFilter(QObject* watched, QEvent* event) {
  // Enter on the row with the keyboard opens it, as a tap does.
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && view_->currentIndex().isValid()) {
      open(view_->currentIndex());
      // The key is consumed, so the view does not act on it a second time.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void EventList::open(const QModelIndex& index) {
  if (!index.isValid() || index.data(EventListModel::headerRole).toBool()) return;
  dashboard_screen::openPerson(this, index.data(EventListModel::personRole).toString().toStdString());
}

EventsView::EventsView(GedcomProvider& trees, QWidget* parent) : QWidget(parent), trees_(trees) {
  setObjectName(QStringLiteral("eventsView"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#eventsView { background: %1; } #eventsHeader { background: %2; }")
                    .arg(app_theme::css(ink::page), app_theme::css(ink::headerBand)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("eventsHeader"));
  header->setAttribute(Qt::WA_StyledBackground);
  auto* headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(24, 18, 24, 0);
  headerColumn->setSpacing(2);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(10);
  auto* icon = new QLabel(header);
  icon->setPixmap(app_theme::iconPixmap(QStringLiteral("calendar"), AppTheme::theme().colours.secondary, 24));
  titleRow->addWidget(icon);
  auto* title = new QLabel(QStringLiteral("Events"), header);
  title->setObjectName(QStringLiteral("eventsTitle"));
  title->setFont(AppTheme::theme().text.headlineSmall.font());
  titleRow->addWidget(title);
  titleRow->addStretch(1);
  headerColumn->addLayout(titleRow);
  auto* subtitle = new QLabel(QStringLiteral("Births and deaths across your family tree"), header);
  subtitle->setWordWrap(true);
  subtitle->setFont(AppTheme::theme().text.bodyMedium.font());
  subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::secondaryText)));
  headerColumn->addWidget(subtitle);
  headerColumn->addSpacing(8);
  tabs_ = new QTabBar(header);
  tabs_->setObjectName(QStringLiteral("eventsTabs"));
  tabs_->setExpanding(false);
  tabs_->setDrawBase(false);
  tabs_->setElideMode(Qt::ElideNone);
  tabs_->setUsesScrollButtons(true);
  const ColourScheme& c = AppTheme::theme().colours;
  tabs_->setStyleSheet(QStringLiteral("QTabBar::tab { background: transparent; border: none; padding: 8px 14px;"
                                      " color: %1; font-family: '%3'; font-size: 13px; }"
                                      " QTabBar::tab:selected { color: %2; font-weight: 700;"
                                      " border-bottom: 2px solid %2; }")
                           .arg(app_theme::css(c.onSurfaceVariant), app_theme::css(c.primary), app_theme::kLato));
  // The tabs start without text and refresh names them by index. The same index picks the page in
  // pages_ and the list in lists_, so all three must keep one order.
  for (int i = 0; i < 3; ++i) tabs_->addTab(QString());
  headerColumn->addWidget(tabs_);
  column->addWidget(header);

  pages_ = new QStackedWidget(this);
  // The loop variable refers to the array element itself, so each new list is stored in lists_.
  for (EventList*& list : lists_) {
    list = new EventList(pages_);
    pages_->addWidget(list);
  }
  column->addWidget(pages_, 1);
  connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
  // Comes last because refresh writes to the tabs and to all three lists.
  refresh();
}

void EventsView::refresh() {
  const std::optional<GedcomDocument>& tree = trees_.document();
  // The date is read once for the whole refresh, so that around midnight the lists, tab texts and
  // empty texts cannot mix two days.
  const CalendarDate today = events_view::today();
  const std::vector<anniversaries::CalendarEvent> events =
      tree ? anniversaries::buildEvents(*tree) : std::vector<anniversaries::CalendarEvent>{};
  std::vector<anniversaries::CalendarEvent> lists[3] = {anniversaries::todayEvents(events, today),
                                                        anniversaries::upcomingEvents(events, today),
                                                        anniversaries::monthEvents(events, today.month)};
  // The counts must be taken before the loop below moves the lists away.
  const QStringList texts = events_view::tabTexts(lists[0].size(), lists[1].size(), today.month);
  for (int i = 0; i < 3; ++i) tabs_->setTabText(i, texts[i]);
  const QString empties[3] = {events_view::emptyToday(today), events_view::emptyUpcoming(),
                              events_view::emptyMonth(today.month)};
  // Today's list holds a single date and goes without date headers; the other two are grouped. The
  // tree and the "me" id passed here also serve the relationship lookups made later, when rows are
  // shown.
  for (int i = 0; i < 3; ++i) lists_[i]->setEvents(std::move(lists[i]), i > 0, empties[i], tree, trees_.meId());
}
