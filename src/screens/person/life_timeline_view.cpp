/*
 * Turns a person's timeline into rows and shows them as a scrolling column of cards beside a
 * painted rail. The free functions settle year labels, badges, colours and icons without a widget;
 * TimelineRow builds its card once from them and paints the rail itself. Data enters through
 * LifeTimelineView::refresh, which builds fresh rows, matches them by card content to the widgets
 * on screen, moves the matches, creates the rest, retires the leftovers and lays the column out
 * again. The view's constructor has to install the outer layout before its first refresh, which
 * adds widgets to it.
 */
#include "screens/person/life_timeline_view.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/text.h"
#include "models/gedcom_document.h"
#include "theme/app_theme.h"
#include "widgets/heritage_divider.h"

namespace life_timeline_view {

namespace {

// Years 1900, 1900, 1902 give the labels "1900", none, "1902". The labels depend on neighbours, so
// the entries have to come in display order already; nothing is sorted here.
std::vector<Row> rowsFor(const std::vector<TimelineEntry>& entries, bool withYears) {
  std::vector<Row> rows;
  rows.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Row row{entries[i], std::nullopt, i == 0, i + 1 == entries.size()};
    // An entry without a date gets no label and also ends the run: the next dated entry shows its
    // year again, even if it is the same one.
    if (withYears && entries[i].date &&
        (i == 0 || !entries[i - 1].date || entries[i - 1].date->year() != entries[i].date->year())) {
      row.yearLabel = QString::number(entries[i].date->year());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

Rows rowsOf(const LifeTimeline& timeline) {
  return {rowsFor(timeline.entries, true), rowsFor(timeline.undated, false)};
}

// A kept row never rebuilds its card, so each entry field that the TimelineRow constructor reads
// has to be compared here. A field added to the card but not to this test would go stale after a
// refresh.
bool sameCard(const TimelineEntry& a, const TimelineEntry& b) {
  return a.title == b.title && a.description == b.description && a.dateText == b.dateText && a.place == b.place &&
         a.category == b.category && a.isSelf == b.isSelf && a.personId == b.personId && a.age == b.age &&
         a.yearsBeforeBirth == b.yearsBeforeBirth && a.approximate == b.approximate;
}

// A known age wins over the years before birth. With 3 years before birth and an approximate date
// the text is "~3 yrs before birth", with exactly 1 it is "1 yr before birth".
std::optional<QString> badgeText(const TimelineEntry& entry) {
  const QString mark = entry.approximate ? QStringLiteral("~") : QString();
  if (entry.age) return QStringLiteral("age %1%2").arg(mark).arg(*entry.age);
  if (!entry.yearsBeforeBirth) return std::nullopt;
  const int years = *entry.yearsBeforeBirth;
  // Zero whole years would read oddly as "0 yrs", and "<1" is already vague, so the "~" mark is
  // left out here.
  if (years == 0) return QStringLiteral("<1 yr before birth");
  return QStringLiteral("%1%2 %3 before birth").arg(mark).arg(years).arg(years == 1 ? "yr" : "yrs");
}

// The values are opaque 0xAARRGGBB. isSelf matters only for the kinds that reach the last line;
// birth, death, burial, marriage, engagement and divorce look the same whoever they belong to.
QRgb colour(TimelineCategory category, bool isSelf) {
  switch (category) {
    case TimelineCategory::birth:
      return 0xFF4A6FA5;
    case TimelineCategory::death:
    case TimelineCategory::burial:
      return 0xFF9B2335;
    case TimelineCategory::marriage:
    case TimelineCategory::engagement:
      return 0xFF9B4A6A;
    case TimelineCategory::divorce:
      return 0xFF8A7A6A;
    default:
      break;
  }
  return isSelf ? 0xFF7A4F2D : 0xFFB8872A;
}

// There is no default label, so a compiler that checks enum switches can point out a category
// added later; until it gets a case it falls through to "note".
QString icon(TimelineCategory category) {
  switch (category) {
    case TimelineCategory::birth:
      return QStringLiteral("baby-carriage");
    case TimelineCategory::death:
      return QStringLiteral("flower");
    case TimelineCategory::burial:
      return QStringLiteral("trees");
    case TimelineCategory::marriage:
      return QStringLiteral("heart-filled");
    case TimelineCategory::divorce:
      return QStringLiteral("heart-broken");
    case TimelineCategory::engagement:
      return QStringLiteral("heart");
    case TimelineCategory::religious:
      return QStringLiteral("droplet");
    case TimelineCategory::residence:
      return QStringLiteral("home");
    case TimelineCategory::occupation:
      return QStringLiteral("briefcase");
    case TimelineCategory::education:
      return QStringLiteral("school");
    case TimelineCategory::migration:
      return QStringLiteral("sailboat");
    case TimelineCategory::military:
      return QStringLiteral("medal");
    case TimelineCategory::legal:
      return QStringLiteral("gavel");
    case TimelineCategory::other:
      break;
  }
  return QStringLiteral("note");
}

}  // namespace life_timeline_view

using namespace life_timeline_view;

namespace {

// The constructor reserves these widths and paintEvent draws into them, so both have to use the
// same constants. The rail's centre lies at 52 + 32 / 2 = 68 px from the row's left edge.
constexpr int kYearWidth = 52;
constexpr int kRailWidth = 32;
// Measured from the top of the row, not of the rail, so dots keep their height beside the card
// however tall the card grows.
constexpr int kDotCentre = 22;
constexpr QRgb kPaper = 0xFFFCF8EF;
constexpr QRgb kParchment = 0xFFEDE3CA;
constexpr QRgb kRailColour = 0xFFE5D4B0;

QLabel* selectable(const QString& text, const TextStyle& style, QWidget* parent) {
  QLabel* label = app_theme::plainLabel(text, style, parent);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setWordWrap(true);
  return label;
}

// Treats an absent and an empty value alike, so the card gets no blank line and no stray separator
// for either.
std::optional<QString> text(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  return QString::fromStdString(*value);
}

}  // namespace

// Everything on the card is fixed here from the entry; moveTo later touches just the year text and
// the rail.
TimelineRow::TimelineRow(Row row, std::function<void(const std::string&)> onOpenPerson, QWidget* parent)
    : QWidget(parent), row_(std::move(row)), onOpenPerson_(std::move(onOpenPerson)) {
  setObjectName(QStringLiteral("timelineRow"));
  const ThemeData& theme = AppTheme::theme();
  const TimelineEntry& entry = row_.entry;
  const QRgb rowColour = colour(entry.category, entry.isSelf);
  auto* line = new QHBoxLayout(this);
  // The 10 px gap between cards is a margin inside the row, and the list's own spacing is 0. That
  // way the rail, painted over the row's full height, runs on without breaks.
  line->setContentsMargins(0, 0, 0, 10);
  line->setSpacing(0);
  auto* year = new QLabel(this);
  year_ = year;
  year->setObjectName(QStringLiteral("yearLabel"));
  year->setFixedWidth(kYearWidth);
  year->setAlignment(Qt::AlignRight | Qt::AlignTop);
  year->setContentsMargins(0, 14, 0, 0);
  year->setTextFormat(Qt::PlainText);
  // Without a label the widget stays empty but keeps its fixed width, so the cards of all rows
  // line up.
  if (row_.yearLabel) year->setText(*row_.yearLabel);
  QFont heading(app_theme::kPlayfair);
  heading.setBold(true);
  heading.setPixelSize(14);
  year->setFont(heading);
  year->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::text)));
  line->addWidget(year, 0, Qt::AlignTop);
  // Nothing is placed in this strip; paintEvent draws the rail and dot there, and the extra 8 px
  // hold the card off the rail.
  line->addSpacing(kRailWidth + 8);

  auto* card = new QFrame(this);
  card_ = card;
  card->setObjectName(QStringLiteral("timelineCard"));
  // The id selector keeps the border on the card itself. A bare declaration would also reach the
  // child labels, which are frames too.
  card->setStyleSheet(QStringLiteral("#timelineCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                          .arg(app_theme::css(entry.isSelf ? kPaper : kParchment),
                               app_theme::css(entry.isSelf ? app_theme::withOpacity(rowColour, 0.35) : kRailColour)));
  if (entry.isSelf) {
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor::fromRgba(0x12000000));
    card->setGraphicsEffect(shadow);
  }
  auto* inside = new QHBoxLayout(card);
  inside->setContentsMargins(12, entry.isSelf ? 10 : 8, 12, entry.isSelf ? 10 : 8);
  inside->setSpacing(8);
  if (!entry.isSelf) {
    auto* kind = new QLabel(card);
    kind->setPixmap(app_theme::iconPixmap(icon(entry.category), rowColour, 15));
    inside->addWidget(kind, 0, Qt::AlignTop);
  }
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  TextStyle titleStyle = theme.text.titleSmall.withSize(entry.isSelf ? 15 : 14);
  titleStyle.weight = entry.isSelf ? 700 : 600;
  QLabel* title = selectable(QString::fromStdString(entry.title), titleStyle, card);
  title->setObjectName(QStringLiteral("title"));
  if (!entry.isSelf) {
    // 13.5 px: the pixel sizes are whole, the point size is not.
    QFont font = title->font();
    // The factor 0.75 turns pixels into points at 96 dpi: 13.5 * 0.75 = 10.125 pt.
    font.setPointSizeF(13.5 * 0.75);
    title->setFont(font);
  }
  column->addWidget(title);
  if (const auto description = text(entry.description)) {
    column->addWidget(selectable(*description, theme.text.bodySmall.withColour(ink::secondaryText), card));
  }
  // Collecting the parts first means the dot separator appears only when both date and place are
  // there; with neither, no label is made.
  QStringList when;
  if (const auto date = text(entry.dateText)) when << *date;
  if (const auto place = text(entry.place)) when << *place;
  if (!when.isEmpty()) {
    QLabel* whenLabel =
        selectable(when.join(QStringLiteral("  \u00b7  ")), theme.text.bodySmall.withColour(ink::muted), card);
    whenLabel->setObjectName(QStringLiteral("when"));
    column->addWidget(whenLabel);
  }
  inside->addLayout(column, 1);
  if (const auto badge = badgeText(entry)) {
    QLabel* pill = app_theme::plainLabel(*badge, theme.text.labelSmall.withColour(ink::gold), card);
    pill->setObjectName(QStringLiteral("badge"));
    // Appended rather than set, so that any style plainLabel gave the label stays in force.
    pill->setStyleSheet(pill->styleSheet() + QStringLiteral(" background: %1; border-radius: 8px; padding: 2px 8px;")
                                                 .arg(app_theme::css(app_theme::withOpacity(ink::gold, 0.14))));
    inside->addWidget(pill, 0, Qt::AlignTop);
  }
  if (entry.personId) {
    auto* chevron = new QLabel(card);
    chevron->setObjectName(QStringLiteral("chevron"));
    chevron->setPixmap(app_theme::iconPixmap(QStringLiteral("chevron-right"), ink::muted, 18));
    inside->addWidget(chevron, 0, Qt::AlignVCenter);
    card->setCursor(Qt::PointingHandCursor);
    // The card is a plain frame, so its clicks are caught by this row's eventFilter. Rows without
    // a person get neither filter nor hand cursor; as sameCard compares personId, a kept row
    // cannot need a change here.
    card->installEventFilter(this);
  }
  line->addWidget(card, 1, Qt::AlignTop);
}

// The whole row is taken over, including the entry, whose date may differ although the card looks
// the same.
void TimelineRow::moveTo(Row row) {
  if (row.yearLabel != row_.yearLabel) year_->setText(row.yearLabel.value_or(QString()));
  // Has to be worked out before row_ is overwritten. Repainting is needed only for the rail's
  // ends, as the year label repaints itself.
  const bool railChanged = row.isFirst != row_.isFirst || row.isLast != row_.isLast;
  row_ = std::move(row);
  if (railChanged) update();
}

QStringList TimelineRow::texts() const {
  QStringList shown;
  // The search goes through nested children as well. Labels that hold only a pixmap, such as the
  // kind icon and the chevron, have no text and drop out.
  for (QLabel* label : findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) shown << label->text();
  }
  return shown;
}

bool TimelineRow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == card_ && event->type() == QEvent::MouseButtonRelease && row_.entry.personId && onOpenPerson_) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Qt sends the release to the widget that got the press, even when the pointer has left it.
    // The rectangle test lets the user call off a click by moving away before letting go.
    if (mouse->button() == Qt::LeftButton && card_->rect().contains(mouse->position().toPoint())) {
      // The callback may lead to a refresh that retires this very row, so nothing after it reads a
      // member.
      onOpenPerson_(*row_.entry.personId);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TimelineRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const TimelineEntry& entry = row_.entry;
  const QRgb rowColour = colour(entry.category, entry.isSelf);
  const double centreX = kYearWidth + kRailWidth / 2.0;
  // The first row's rail starts at the dot's centre, 22 px down, so nothing sticks out above it. A
  // middle row spans 0 to its full height and joins its neighbours.
  const double top = row_.isFirst ? kDotCentre : 0;
  const double bottom = row_.isLast ? top + kDotCentre : height();
  painter.fillRect(QRectF(centreX - 1, top, 2, bottom - top), QColor::fromRgba(kRailColour));
  const double diameter = entry.isSelf ? 26 : 16;
  // A 2 px pen straddles the outline, so the ellipse is inset by 1 px on each side: for a diameter
  // of 26 the rectangle is 24 wide and the drawn edge reaches 26.
  const QRectF dot(centreX - diameter / 2 + 1, kDotCentre - diameter / 2 + 1, diameter - 2, diameter - 2);
  painter.setPen(QPen(QColor::fromRgba(rowColour), 2));
  painter.setBrush(QColor::fromRgba(entry.isSelf ? rowColour : kPaper));
  painter.drawEllipse(dot);
  if (entry.isSelf) {
    const QPixmap glyph = app_theme::iconPixmap(icon(entry.category), 0xFFFFFFFF, 14);
    // Source and target rectangles are both given, so a pixmap with more pixels is scaled into the
    // same 14 px square.
    painter.drawPixmap(QRectF(centreX - 7, kDotCentre - 7, 14, 14), glyph, glyph.rect());
  }
}

LifeTimelineView::LifeTimelineView(const GedcomDocument& document, std::string personId,
                                   std::function<void(const std::string&)> onOpenPerson, QWidget* parent)
    : QWidget(parent), personId_(std::move(personId)), onOpenPerson_(std::move(onOpenPerson)) {
  setObjectName(QStringLiteral("lifeTimeline"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  refresh(document);
}

// Both the empty label and the scroll area are created when first needed and afterwards only shown
// or hidden.
void LifeTimelineView::refresh(const GedcomDocument& document) {
  const Rows rows = rowsOf(LifeTimeline::build(document, personId_));
  if (rows.empty()) {
    if (!empty_) {
      empty_ = app_theme::plainLabel(kEmpty, AppTheme::theme().text.bodyMedium.withColour(ink::secondaryText), this);
      empty_->setObjectName(QStringLiteral("emptyText"));
      empty_->setAlignment(Qt::AlignCenter);
      empty_->setTextInteractionFlags(Qt::TextSelectableByMouse);
      layout()->addWidget(empty_);
    }
    empty_->show();
  } else if (empty_) {
    empty_->hide();
  }
  if (!scroll_) {
    // Without a scroll area no row was ever made, so there is nothing to retire. Once it exists,
    // an empty result has to run on through the code below to remove the old rows.
    if (rows.empty()) return;
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget hands it to the scroll area, which then owns it
    // along with the rows and the divider.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("timelineList"));
    column_ = new QVBoxLayout(list);
    column_->setContentsMargins(8, 16, 16, 16);
    column_->setSpacing(0);
    undatedDivider_ = new HeritageDivider(kUndated, list);
    undatedDivider_->setObjectName(QStringLiteral("undatedDivider"));
    scroll_->setWidget(list);
    layout()->addWidget(scroll_);
  }
  scroll_->setVisible(!rows.empty());

  // The rows shown before, each taken at most once by a new row with the same
  // card; most often the one at the same place.
  std::vector<TimelineRow*> before = dated_;
  // Dated and undated rows go into one pool, so an event that changes between the two lists can
  // still keep its widget.
  before.insert(before.end(), undated_.begin(), undated_.end());
  std::vector<bool> taken(before.size(), false);
  QWidget* list = scroll_->widget();
  const auto place = [&](const std::vector<Row>& wanted, std::size_t offset) {
    std::vector<TimelineRow*> shown;
    shown.reserve(wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      TimelineRow* kept = nullptr;
      for (std::size_t k = 0; k < before.size() && !kept; ++k) {
        // The search starts at the row's own place and wraps round. With 5 old rows and a start of
        // 3 it tries 3, 4, 0, 1, 2, so an unchanged list matches at the first try. With no old
        // rows the loop does not run, which also avoids a remainder by zero.
        const std::size_t j = (offset + i + k) % before.size();
        if (!taken[j] && sameCard(before[j]->row().entry, wanted[i].entry)) {
          taken[j] = true;
          kept = before[j];
        }
      }
      if (kept) {
        kept->moveTo(wanted[i]);
      } else {
        kept = new TimelineRow(wanted[i], onOpenPerson_, list);
      }
      shown.push_back(kept);
    }
    return shown;
  };
  dated_ = place(rows.dated, 0);
  // The offset is the new count of dated rows; if that count is unchanged, each undated row begins
  // at its old place.
  undated_ = place(rows.undated, rows.dated.size());
  for (std::size_t j = 0; j < before.size(); ++j) {
    if (taken[j]) continue;
    // Later: the tap that led here may still be running in it.
    before[j]->hide();
    before[j]->deleteLater();
  }

  // The layout again in the new order; its items are cheap, the rows are kept.
  while (QLayoutItem* item = column_->takeAt(0)) delete item;
  // Deleting a layout item does not delete its widget, so the rows and the divider are still there
  // to be added again.
  for (TimelineRow* row : dated_) column_->addWidget(row);
  // Out of the layout the divider is still a child of the list and would stay on screen unless
  // hidden.
  undatedDivider_->setVisible(!undated_.empty());
  if (!undated_.empty()) {
    column_->addSpacing(24);
    column_->addWidget(undatedDivider_);
    column_->addSpacing(8);
    for (TimelineRow* row : undated_) column_->addWidget(row);
  }
  column_->addStretch(1);
  // Qt keeps a child hidden when it is added to a parent already visible, so new rows need this
  // call; kept rows are unaffected.
  for (TimelineRow* row : dated_) row->show();
  for (TimelineRow* row : undated_) row->show();
}

// The list still owns the rows; the next refresh may retire them, so the pointers should not be
// stored across it.
std::vector<TimelineRow*> LifeTimelineView::rows() const {
  std::vector<TimelineRow*> all = dated_;
  all.insert(all.end(), undated_.begin(), undated_.end());
  return all;
}

// isHidden reports only an explicit hide, so the answer is right even while the whole tab is not
// on screen.
QString LifeTimelineView::emptyText() const { return empty_ && !empty_->isHidden() ? empty_->text() : QString(); }

bool LifeTimelineView::showsUndated() const { return !undated_.empty(); }
