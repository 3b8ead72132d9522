/*
 * Turns a person's life timeline into a scrolling column of rows, with a year at the left, a dot
 * on a vertical rail and a card of text. `rowsOf` first works out what depends on an entry's
 * neighbours, then the `LifeTimelineView` constructor makes a `TimelineRow` per result, dated
 * entries before undated ones. The rail is not a widget: a row paints its own stretch of it, and
 * the stretches meet because the rows touch. A click on a card that names a person goes through
 * the row's event filter to the `onOpenPerson` callback. The widgets are built once, in the
 * constructors, and are not updated afterwards.
 */
#include "screens/life_timeline_view.h"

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

// A year is shown only where it changes from the entry just before: dates in 1877, 1877 and 1880
// give "1877", nothing, "1880". The comparison looks one entry back only, so an entry without a
// date in between makes the same year appear again.
std::vector<Row> rowsFor(const std::vector<TimelineEntry>& entries, bool withYears) {
  std::vector<Row> rows;
  rows.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A list of one entry is both first and last.
    Row row{entries[i], std::nullopt, i == 0, i + 1 == entries.size()};
    if (withYears && entries[i].date &&
        (i == 0 || !entries[i - 1].date || entries[i - 1].date->year() != entries[i].date->year())) {
      row.yearLabel = QString::number(entries[i].date->year());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

// The two lists are worked out apart, so the undated one has its own first and last row and with
// them its own rail.
Rows rowsOf(const LifeTimeline& timeline) {
  return {rowsFor(timeline.entries, true), rowsFor(timeline.undated, false)};
}

// An age wins over years before birth, and an entry with neither has no badge. An approximate age
// of 34 reads "age ~34"; an approximate 3 years before birth reads "~3 yrs before birth".
std::optional<QString> badgeText(const TimelineEntry& entry) {
  const QString mark = entry.approximate ? QStringLiteral("~") : QString();
  if (entry.age) return QStringLiteral("age %1%2").arg(mark).arg(*entry.age);
  if (!entry.yearsBeforeBirth) return std::nullopt;
  const int years = *entry.yearsBeforeBirth;
  // Zero whole years has its own wording, without the "~" even when the entry is approximate.
  if (years == 0) return QStringLiteral("<1 yr before birth");
  return QStringLiteral("%1%2 %3 before birth").arg(mark).arg(years).arg(years == 1 ? "yr" : "yrs");
}

// Births, deaths, burials, marriages, engagements and divorces keep one colour whoever they belong
// to; for the other categories the colour tells the person's own events from those of others.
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

// There is no default case, so a compiler can warn when a new category has no icon here; `other`
// leaves the switch and gets the note.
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

// The constructor reserves these widths and `paintEvent` draws into them, so both must use the
// same constants. The middle of the rail lies at 52 + 32 / 2 = 68 px from the left edge of the
// row.
constexpr int kYearWidth = 52;
constexpr int kRailWidth = 32;
// Measured from the top of the row, not from the middle of the card, so the dot stays level with
// the year however tall the card grows.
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

// A missing value and an empty one are treated alike, so that callers make no blank label.
std::optional<QString> text(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  return QString::fromStdString(*value);
}

}  // namespace

TimelineRow::TimelineRow(Row row, std::function<void(const std::string&)> onOpenPerson, QWidget* parent)
    : QWidget(parent), row_(std::move(row)), onOpenPerson_(std::move(onOpenPerson)) {
  setObjectName(QStringLiteral("timelineRow"));
  const ThemeData& theme = AppTheme::theme();
  // Read from `row_`, because the parameter `row` was moved from in the initialiser list.
  const TimelineEntry& entry = row_.entry;
  const QRgb rowColour = colour(entry.category, entry.isSelf);
  auto* line = new QHBoxLayout(this);
  // The 10 px gap between cards is a margin inside the row, not spacing in the outer column, so
  // the rail is painted across it without a break.
  line->setContentsMargins(0, 0, 0, 10);
  line->setSpacing(0);
  auto* year = new QLabel(this);
  year->setObjectName(QStringLiteral("yearLabel"));
  // The width is held even when the label stays empty, which keeps the cards of rows with and
  // without a year in line.
  year->setFixedWidth(kYearWidth);
  year->setAlignment(Qt::AlignRight | Qt::AlignTop);
  year->setContentsMargins(0, 14, 0, 0);
  year->setTextFormat(Qt::PlainText);
  if (row_.yearLabel) year->setText(*row_.yearLabel);
  QFont heading(app_theme::kPlayfair);
  heading.setBold(true);
  heading.setPixelSize(14);
  year->setFont(heading);
  year->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::text)));
  line->addWidget(year, 0, Qt::AlignTop);
  // Leaves the rail's column free of widgets for `paintEvent`, plus 8 px before the card.
  line->addSpacing(kRailWidth + 8);

  auto* card = new QFrame(this);
  card_ = card;
  card->setObjectName(QStringLiteral("timelineCard"));
  // The id selector keeps the border and background on the card itself; a bare rule would also
  // reach the labels inside it.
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
  // The dot of someone else's event is small and has no glyph, so the icon goes into the card; for
  // the person's own events `paintEvent` draws it in the dot.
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
    // 0.75 is points per pixel at 96 dpi (72 / 96), so this sets 10.125 pt.
    font.setPointSizeF(13.5 * 0.75);
    title->setFont(font);
  }
  column->addWidget(title);
  if (const auto description = text(entry.description)) {
    column->addWidget(selectable(*description, theme.text.bodySmall.withColour(ink::secondaryText), card));
  }
  // Collecting the parts first puts the separator only between a date and a place that are both
  // there.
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
    // Appended to the label's style sheet, since setting a new one would drop the style it already
    // has.
    pill->setStyleSheet(pill->styleSheet() + QStringLiteral(" background: %1; border-radius: 8px; padding: 2px 8px;")
                                                 .arg(app_theme::css(app_theme::withOpacity(ink::gold, 0.14))));
    inside->addWidget(pill, 0, Qt::AlignTop);
  }
  // Without a person to open, the card gets no arrow, no hand cursor and no event filter.
  if (entry.personId) {
    auto* chevron = new QLabel(card);
    chevron->setObjectName(QStringLiteral("chevron"));
    chevron->setPixmap(app_theme::iconPixmap(QStringLiteral("chevron-right"), ink::muted, 18));
    inside->addWidget(chevron, 0, Qt::AlignVCenter);
    card->setCursor(Qt::PointingHandCursor);
    card->installEventFilter(this);
  }
  line->addWidget(card, 1, Qt::AlignTop);
}

// Labels that hold only a picture have an empty text and are skipped, as is a year label left
// blank.
QStringList TimelineRow::texts() const {
  QStringList shown;
  for (QLabel* label : findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) shown << label->text();
  }
  return shown;
}

bool TimelineRow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == card_ && event->type() == QEvent::MouseButtonRelease && row_.entry.personId && onOpenPerson_) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Qt goes on sending mouse events to the widget that was pressed, so the release can come from
    // outside it; dragging off the card before letting go therefore cancels the click.
    if (mouse->button() == Qt::LeftButton && card_->rect().contains(mouse->position().toPoint())) {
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
  // The rail of a first row starts at its dot, so that no line stands above the first event.
  const double top = row_.isFirst ? kDotCentre : 0;
  const double bottom = row_.isLast ? top + kDotCentre : height();
  painter.fillRect(QRectF(centreX - 1, top, 2, bottom - top), QColor::fromRgba(kRailColour));
  const double diameter = entry.isSelf ? 26 : 16;
  // The 2 px pen is centred on the outline and reaches 1 px past it, so the rectangle is drawn in
  // by 1 px a side: for a 26 px dot it is 24 px wide. The dot is drawn after the rail and its fill
  // covers the line.
  const QRectF dot(centreX - diameter / 2 + 1, kDotCentre - diameter / 2 + 1, diameter - 2, diameter - 2);
  painter.setPen(QPen(QColor::fromRgba(rowColour), 2));
  painter.setBrush(QColor::fromRgba(entry.isSelf ? rowColour : kPaper));
  painter.drawEllipse(dot);
  if (entry.isSelf) {
    const QPixmap glyph = app_theme::iconPixmap(icon(entry.category), 0xFFFFFFFF, 14);
    // The source rectangle is in the pixmap's own pixels, so a pixmap made for a dense screen is
    // still scaled into 14 px.
    painter.drawPixmap(QRectF(centreX - 7, kDotCentre - 7, 14, 14), glyph, glyph.rect());
  }
}

// `document` and `personId` are used only while the timeline is built here; the rows get their own
// copies of what they show.
LifeTimelineView::LifeTimelineView(const GedcomDocument& document, std::string personId,
                                   std::function<void(const std::string&)> onOpenPerson, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("lifeTimeline"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  const Rows rows = rowsOf(LifeTimeline::build(document, personId));
  // With nothing to show there is neither scroll area nor row, so `rows()` is empty and
  // `emptyText()` finds its label.
  if (rows.empty()) {
    QLabel* empty = app_theme::plainLabel(kEmpty, AppTheme::theme().text.bodyMedium.withColour(ink::secondaryText), this);
    empty->setObjectName(QStringLiteral("emptyText"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(empty);
    return;
  }
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The card texts wrap to the width at hand instead of scrolling sideways.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("timelineList"));
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(8, 16, 16, 16);
  // Must stay 0: spacing here would cut the rail between rows.
  column->setSpacing(0);
  for (const Row& row : rows.dated) column->addWidget(new TimelineRow(row, onOpenPerson, list));
  if (!rows.undated.empty()) {
    column->addSpacing(24);
    auto* divider = new HeritageDivider(kUndated, list);
    divider->setObjectName(QStringLiteral("undatedDivider"));
    column->addWidget(divider);
    column->addSpacing(8);
    for (const Row& row : rows.undated) column->addWidget(new TimelineRow(row, onOpenPerson, list));
  }
  // Takes up the spare height when there are few rows; otherwise the rows would be stretched
  // apart.
  column->addStretch(1);
  scroll->setWidget(list);
  outer->addWidget(scroll);
}

// Children are found in the order they were made, so the dated rows come first, then the undated
// ones, as on the screen.
std::vector<TimelineRow*> LifeTimelineView::rows() const {
  const QList<TimelineRow*> all = findChildren<TimelineRow*>();
  return {all.begin(), all.end()};
}

QString LifeTimelineView::emptyText() const {
  auto* empty = findChild<QLabel*>(QStringLiteral("emptyText"));
  return empty ? empty->text() : QString();
}

bool LifeTimelineView::showsUndated() const { return findChild<HeritageDivider*>(QStringLiteral("undatedDivider")); }
