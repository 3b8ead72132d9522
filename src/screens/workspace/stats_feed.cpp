/*
 * Shows figures about the open tree as a scrolling column of cards, with a sheet listing the day's
 * events. `StatsFeed::refresh` computes the figures from the provider's document and rebuilds the
 * whole column, giving each card a tap action that opens the sheet, opens a person or does
 * nothing. The sheet works on its own copy of the events, and a tapped row closes it before the
 * person's page is pushed on the page stack. Cards and the counts panel share one painted box, so
 * their labels have transparent backgrounds.
 */
#include "screens/workspace/stats_feed.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/platform/count_text.h"
#include "app/open_tree/gedcom_provider.h"
#include "screens/workspace/dashboard_screen.h"
#include "screens/workspace/events_view.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "tree_state/anniversaries.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"
#include "widgets/shell_animation.h"

using feed_figures::Panel;

namespace {

QString iconOf(Panel panel) {
  switch (panel) {
    case Panel::onThisDay:
      return QStringLiteral("calendar");
    case Panel::newestBorn:
      return QStringLiteral("baby-carriage");
    case Panel::mostChildren:
      return QStringLiteral("mood-kid");
    case Panel::longestLived:
      return QStringLiteral("hourglass-high");
    case Panel::earliestAncestor:
      return QStringLiteral("feather");
    case Panel::mostCommonSurname:
      return QStringLiteral("id-badge");
  }
  // The switch has no default; a value outside the listed panels falls through to an empty icon
  // name.
  return {};
}

QLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Names and other text from the tree pass through here, so markup characters in them must show
  // literally instead of being read as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setFont(style.font());
  // The transparent background lets the box and hover tint painted by the parent show through
  // behind the text.
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(app_theme::css(style.colour)));
  return label;
}

TextStyle panelLabelStyle() { return TextStyle{app_theme::kLato, 10, 700, 1.2, ink::muted}; }

// The box every panel is drawn in: radius 10, surface fill, light outline;
// tinted while a tappable panel is hovered.
// `tint` (0 to 1) is how far the hover tint has come in.
void paintPanel(QPainter& painter, const QRect& rect, double tint) {
  const ColourScheme& c = AppTheme::theme().colours;
  // The half-pixel inset puts the centre of the 1 px pen on pixel centres, so the straight edges
  // stay crisp and the outline is not cut off at the widget's border.
  const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor::fromRgba(c.outlineVariant), 1));
  painter.setBrush(QColor::fromRgba(c.surface));
  painter.drawRoundedRect(box, 10, 10);
  if (tint > 0) {
    painter.setPen(Qt::NoPen);
    // The tint is a second, outline-free pass over the finished box; halfway in (0.5) it has 3 %
    // opacity.
    painter.setBrush(QColor::fromRgba(app_theme::withOpacity(c.primary, 0.06 * tint)));
    painter.drawRoundedRect(box, 10, 10);
  }
}

// The panel of the counts: its label and four rows of label and number.
class StatsPanel : public QWidget {
 public:
  explicit StatsPanel(const feed_figures::Counts& counts, QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("treeStats"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setPixmap(app_theme::iconPixmap(QStringLiteral("chart-bar"), AppTheme::theme().colours.primary, 14));
    top->addWidget(icon);
    top->addWidget(plainLabel(QStringLiteral("TREE STATISTICS"), panelLabelStyle(), this), 1);
    column->addLayout(top);
    const std::pair<QString, std::size_t> rows[] = {{QStringLiteral("Total individuals"), counts.individuals},
                                                    {QStringLiteral("Total families"), counts.families},
                                                    {QStringLiteral("With birth year"), counts.withBirthYear},
                                                    {QStringLiteral("Deceased"), counts.deceased}};
    for (const auto& [label, value] : rows) {
      auto* row = new QHBoxLayout();
      QLabel* name = plainLabel(label, AppTheme::theme().text.bodySmall, this);
      // `StatsFeed::statRows` finds the labels and numbers by these object names and pairs them by
      // position, so each row must add exactly one of each.
      name->setObjectName(QStringLiteral("statLabel"));
      row->addWidget(name, 1);
      QLabel* number = plainLabel(count_text::number(value), AppTheme::theme().text.titleSmall, this);
      number->setObjectName(QStringLiteral("statValue"));
      row->addWidget(number);
      column->addLayout(row);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The counts panel does not react to taps, so it is painted with no hover tint.
    paintPanel(painter, rect(), 0);
  }
};

// A row of the sheet: badge, event text, chevron.
class SheetRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(option.rect.width(), 60);
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect r = option.rect;
    // The view shares one painter among its rows; save and restore keep this row's font and pen
    // from leaking into the next.
    painter->save();
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) {
      painter->fillRect(r, QColor::fromRgba(app_theme::withOpacity(AppTheme::theme().colours.primary, 0.06)));
    }
    const QString text = index.data().toString();
    // The badge is chosen by the wording alone: a text ending in "was born" passes true, anything
    // else false. Changing that phrase where the event texts are made would change the badge as
    // well.
    events_view::paintBadge(*painter, QPointF(r.left() + 40, r.center().y() + 0.5),
                            text.endsWith(QStringLiteral("was born")));
    const QFont font = AppTheme::theme().text.bodyLarge.font();
    painter->setFont(font);
    painter->setPen(QColor::fromRgba(ink::text));
    // Leaves 72 px on the left for the badge and 44 px on the right for the row end, so a 400 px
    // row has 284 px of text before it is elided.
    const QRect area = r.adjusted(72, 0, -44, 0);
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width()));
    // The last argument is true for each row that has another below it: with 3 rows, for rows 0
    // and 1 but not for row 2.
    events_view::paintRowEnd(*painter, r, index.row() + 1 < index.model()->rowCount());
    painter->restore();
  }
};

}  // namespace

FeedCard::FeedCard(const QString& icon, const feed_figures::Card& card, std::function<void()> onTap, QWidget* parent)
    : TappableCard(150, InertHover::none, parent), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("feedCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(4);
  auto* top = new QHBoxLayout();
  top->setSpacing(6);
  auto* iconLabel = new QLabel(this);
  iconLabel->setPixmap(app_theme::iconPixmap(icon, card.accent, 14));
  top->addWidget(iconLabel);
  label_ = plainLabel(QString::fromStdString(card.label), panelLabelStyle(), this);
  label_->setWordWrap(true);
  top->addWidget(label_, 1);
  column->addLayout(top);
  value_ = plainLabel(QString::fromStdString(card.value), AppTheme::theme().text.titleLarge.withSize(17), this);
  value_->setWordWrap(true);
  column->addWidget(value_);
  detail_ = plainLabel(QString::fromStdString(card.detail.value_or(std::string())),
                       AppTheme::theme().text.bodySmall.withColour(ink::brown), this);
  detail_->setWordWrap(true);
  // A card without a detail still gets the label, but hidden, and the layout gives a hidden label
  // no room.
  detail_->setVisible(card.detail.has_value());
  column->addWidget(detail_);
  setAccessibleName(label_->text() + QStringLiteral(": ") + value_->text());
  // Only a panel that reacts to a tap tints under the pointer.
  setTappable(static_cast<bool>(onTap_));
}

void FeedCard::tap() {
  // Calling an empty `std::function` throws, so a card without an action has to be checked here
  // even though it is not set tappable.
  if (onTap_) onTap_();
}

void FeedCard::tapped(QPointF) { tap(); }

void FeedCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintPanel(painter, rect(), tint());
  if (hasFocus()) app_theme::paintFocusRing(painter, QRectF(rect()), 10);
}

OnThisDaySheet::OnThisDaySheet(std::vector<feed_figures::OnThisDayEvent> events, const QString& day, PageStack* stack,
                               QWidget* parent)
    : QWidget(parent), events_(std::move(events)), stack_(stack) {
  setObjectName(QStringLiteral("onThisDaySheet"));
  // The sheet is filled (by its layer) in the surface colour, as its rows are.
  QPalette surface = palette();
  // The palette is changed on a copy and set on this widget, so the colour applies from the sheet
  // down and not to its parent.
  surface.setColor(QPalette::Window, QColor::fromRgba(ink::card));
  setPalette(surface);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(24, 8, 24, 12);
  header->setSpacing(12);
  auto* icon = new QLabel(this);
  icon->setPixmap(app_theme::iconPixmap(QStringLiteral("calendar"), AppTheme::theme().colours.secondary, 24));
  header->addWidget(icon);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(0);
  titles->addWidget(plainLabel(QStringLiteral("On This Day"), AppTheme::theme().text.headlineSmall, this));
  titles->addWidget(plainLabel(day, AppTheme::theme().text.bodyMedium.withColour(ink::secondaryText), this));
  header->addLayout(titles, 1);
  count_ = plainLabel(count_text::of(events_.size(), QStringLiteral("event"), QStringLiteral("events")),
                      AppTheme::theme().text.labelLarge.withColour(ink::secondaryText), this);
  count_->setObjectName(QStringLiteral("onThisDayCount"));
  header->addWidget(count_);
  column->addLayout(header);
  auto* hairline = new QWidget(this);
  hairline->setFixedHeight(1);
  hairline->setAttribute(Qt::WA_StyledBackground);
  hairline->setStyleSheet(QStringLiteral("background: %1;").arg(app_theme::css(ink::hairline)));
  column->addWidget(hairline);
  rows_ = events_view::rowList(this);
  rows_->setObjectName(QStringLiteral("onThisDayRows"));
  rows_->setItemDelegate(new SheetRowDelegate(rows_));
  auto* model = new QStandardItemModel(rows_);
  // One item is added per event in the same order, so a model row is also the index into
  // `events_`. `openRow` depends on that; sorting or filtering the model would open the wrong
  // person.
  for (const feed_figures::OnThisDayEvent& event : events_) {
    auto* item = new QStandardItem(QString::fromStdString(event.text));
    // Standard items are editable by default, which would let a user type over an event's text.
    item->setEditable(false);
    model->appendRow(item);
  }
  rows_->setModel(model);
  connect(rows_, &QListView::clicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
  column->addWidget(rows_, 1);
}

void OnThisDaySheet::openRow(int row) {
  // An invalid index has row -1, so the range check also covers a click that carries no row.
  if (row < 0 || row >= static_cast<int>(events_.size())) return;
  // The id is copied and the stack and scope are looked up before the sheet is closed, because the
  // sheet may not survive the close. After it, only these locals are used.
  const std::string id = events_[row].personId;
  QPointer<PageStack> stack = stack_;
  AppScope* scope = AppScope::of(this);
  overlay::close(this);
  // The sheet lies over the whole window: the page opens on the window's own
  // stack, above the dashboard, not in its pane.
  if (stack && scope) stack->pushPage(scope->screens().personDetail(scope->gedcomProvider(), id));
}

StatsFeed::StatsFeed(GedcomProvider& trees, QWidget* parent) : QWidget(parent), trees_(trees) {
  setObjectName(QStringLiteral("statsFeed"));
  setAttribute(Qt::WA_StyledBackground);
  // The selectors name the two containers by object name, so the band colour does not cascade into
  // the cards and labels inside them.
  setStyleSheet(QStringLiteral("#statsFeed, #feedColumn { background: %1; }").arg(app_theme::css(ink::headerBand)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The column takes the viewport's width, so with the horizontal bar off long texts wrap instead
  // of running out sideways.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: %1; }").arg(app_theme::css(ink::headerBand)));
  layout->addWidget(scroll_);
  // Comes last because `refresh` reads the scroll bar and puts the column into the scroll area
  // made above.
  refresh();
}

void StatsFeed::refresh() {
  // The position is remembered because replacing the column would otherwise send the reader back
  // to the top.
  const int scrolled = scroll_->verticalScrollBar()->value();
  // These pointers refer to widgets in the old column, which is deleted further down, so the list
  // is emptied first and refilled with the new cards.
  cards_.clear();
  // Built without a parent; `setWidget` hands it to the scroll area once it is complete.
  column_ = new QWidget();
  column_->setObjectName(QStringLiteral("feedColumn"));
  auto* column = new QVBoxLayout(column_);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setSpacing(6);
  auto* sparkle = new QLabel(column_);
  sparkle->setPixmap(app_theme::iconPixmap(QStringLiteral("sparkles"), ink::gold, 14));
  header->addWidget(sparkle);
  header->addWidget(plainLabel(QStringLiteral("INSIGHTS"), TextStyle{app_theme::kLato, 11, 700, 2, ink::gold}, column_), 1);
  column->addLayout(header);
  column->addSpacing(16);
  // Without an open document the column holds only its heading, with no cards and no counts.
  if (const std::optional<GedcomDocument>& tree = trees_.document()) {
    const CalendarDate today = events_view::today();
    const feed_figures::Feed figures =
        feed_figures::feed(*tree, today.month, today.day,
                           [](std::uint64_t n) { return count_text::number(n).toStdString(); });
    for (const feed_figures::Card& card : figures.cards) {
      // Stays empty for a card with neither a sheet nor a person, and `FeedCard` then leaves
      // itself untappable. If a card has both, the sheet wins.
      std::function<void()> onTap;
      if (card.opensSheet) {
        onTap = [this] { showAllToday(); };
      } else if (card.personId) {
        // The id is captured by value because `figures` is gone by the time the card is tapped.
        onTap = [this, id = *card.personId] { dashboard_screen::openPerson(this, id); };
      }
      auto* widget = new FeedCard(iconOf(card.panel), card, std::move(onTap), column_);
      cards_.push_back(widget);
      column->addWidget(widget);
      column->addSpacing(12);
    }
    stats_ = new StatsPanel(figures.counts, column_);
    column->addWidget(stats_);
  }
  column->addStretch(1);
  // `takeWidget` gives ownership back to the caller, so the old column must be deleted here. On
  // the first call it returns null, and deleting null does nothing.
  delete scroll_->takeWidget();
  scroll_->setWidget(column_);
  // The scroll bar limits the value to its range, so a position beyond the end of a shorter column
  // lands at its end.
  scroll_->verticalScrollBar()->setValue(scrolled);
}

std::vector<std::pair<QString, QString>> StatsFeed::statRows() const {
  std::vector<std::pair<QString, QString>> rows;
  if (!stats_) return rows;
  const QList<QLabel*> labels = stats_->findChildren<QLabel*>(QStringLiteral("statLabel"));
  const QList<QLabel*> values = stats_->findChildren<QLabel*>(QStringLiteral("statValue"));
  // Both lists follow the order in which the rows were created, so equal indexes belong together;
  // the double bound stops at the shorter list.
  for (qsizetype i = 0; i < labels.size() && i < values.size(); ++i) rows.emplace_back(labels[i]->text(), values[i]->text());
  return rows;
}

void StatsFeed::showAllToday() {
  const std::optional<GedcomDocument>& tree = trees_.document();
  if (!tree) return;
  // The date and events are worked out afresh instead of taken from the card, so a feed built
  // before midnight opens the sheet for the new day.
  const CalendarDate today = events_view::today();
  auto* sheet = new OnThisDaySheet(feed_figures::onThisDay(*tree, today.month, today.day),
                                   QString::fromStdString(anniversaries::dayKey(today.month, today.day)),
                                   PageStack::of(this));
  // The lambda captures nothing and takes its widgets as parameters on purpose: parameters are
  // copied into the coroutine's frame, whereas captures would die with the temporary lambda at the
  // first suspension. The task is not kept, so this method returns while the sheet is still open.
  [](QWidget* context, QWidget* content) -> QCoro::Task<void> {
    co_await overlay::showSheet(context, content, SheetFractions{0.5, 0.3, 0.85});
  }(this, sheet);
}
