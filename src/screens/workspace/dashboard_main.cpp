/*
 * Builds the scrolling home column: titled sections, each with a sideways row of person or family
 * cards, or a hint when there are none. DashboardMain::refresh() throws the column away and builds
 * it anew from the open tree, the random picks and the recently viewed ids, carrying scroll
 * positions and keyboard focus over by section and card position. A tapped card opens its person,
 * while the CardScroll around it filters the same mouse events to turn a press and a sideways move
 * into scrolling. Each section's row is stored as a plain widget and cast back to CardRow when its
 * cards are needed.
 */
#include "screens/workspace/dashboard_main.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "app/open_tree/gedcom_provider.h"
#include "screens/workspace/dashboard_screen.h"
#include "screens/workspace/workspace_parts.h"
#include "theme/app_theme.h"
#include "tree_state/random_picks.h"
#include "tree_state/workspace_lists.h"
#include "widgets/shell_animation.h"
#include "widgets/shell_seams.h"

namespace {

using app_theme::plainLabel;

constexpr int kHoverMs = 150;
constexpr int kCardGap = 12;
constexpr int kInset = 14;
constexpr QSize kPersonCard{160, 140};
constexpr QSize kFamilyCard{200, 130};
// Room around a row of cards for their shadows.
constexpr int kShadowRoom = 8;

TextStyle smallMuted() { return AppTheme::theme().text.bodySmall.withColour(ink::muted); }

// A plain label of `style` showing `text` in at most two lines of `width`,
// measured in the font the label ends up with: the style's font together with
// what it inherits, such as the application font's letter spacing.
QLabel* twoLineLabel(const QString& text, const TextStyle& style, int width, QWidget* parent) {
  // The label is created empty so that its resolved font can be asked for before the text is
  // broken into lines.
  QLabel* label = plainLabel(QString(), style, parent);
  label->setText(workspace_parts::twoLines(text, label->font(), width));
  return label;
}

}  // namespace

SectionHeader::SectionHeader(const QString& title, const QString& subtitle, const QString& icon, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("sectionHeader"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* iconLabel = new QLabel(this);
  iconLabel->setPixmap(app_theme::iconPixmap(icon, ink::gold, 16));
  row->addWidget(iconLabel, 0, Qt::AlignTop | Qt::AlignLeft);
  auto* column = new QVBoxLayout();
  column->setSpacing(2);
  title_ = plainLabel(title, TextStyle{app_theme::kPlayfair, 18, 700, {}, ink::text}, this);
  column->addWidget(title_);
  column->addWidget(plainLabel(subtitle, smallMuted(), this));
  row->addLayout(column, 1);
}

EmptyHint::EmptyHint(const QString& message, QWidget* parent) : QLabel(message, parent) {
  setObjectName(QStringLiteral("emptyHint"));
  setTextFormat(Qt::PlainText);
  setFixedHeight(80);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QFont italic = AppTheme::theme().text.bodyMedium.font();
  italic.setItalic(true);
  setFont(italic);
  setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::muted)));
}

// `opens` is the id of the person to show. Without one the card is still built and drawn, but it
// is not tappable.
HomeCard::HomeCard(QSize size, QRgb accent, double hoverFill, std::optional<std::string> opens, QWidget* parent)
    : TappableCard(kHoverMs, InertHover::shown, parent),
      accent_(accent),
      hoverFill_(hoverFill),
      opens_(std::move(opens)),
      shadow_(new QGraphicsDropShadowEffect(this)) {
  setFixedSize(size);
  shadow_->setColor(QColor::fromRgba(AppTheme::theme().colours.shadow));
  shadow_->setOffset(0, 1);
  shadow_->setBlurRadius(2);
  setGraphicsEffect(shadow_);
  setTappable(opens_.has_value());
}

void HomeCard::hoverMoved() {
  update();
  // The shadow spreads with the hover: blur 2 at rest, 5 halfway and 8 at full hover, which equals
  // the room CardScroll leaves around the cards.
  shadow_->setBlurRadius(2 + 6 * hoverShown());
}

void HomeCard::tapped(QPointF) { tap(); }

void HomeCard::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // A card reached by the keyboard scrolls into view.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(this, kShadowRoom, kShadowRoom);
  }
  // Repaints the card so that paintEvent() draws the focus ring.
  update();
}

void HomeCard::tap() {
  if (opens_) dashboard_screen::openPerson(this, *opens_);
}

// Makes the mouse ignore a child widget, so that a press on the name or avatar goes to the card
// itself. CardScroll installs its filter on the cards and not on their children, so dragging from
// a label depends on this too.
void HomeCard::addContent(QWidget* widget) { widget->setAttribute(Qt::WA_TransparentForMouseEvents); }

void HomeCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double t = hoverShown();
  // The half-pixel inset puts the one-pixel outline on pixel centres and inside the card.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // The surface gives way to the accent's tint, the light outline to the accent.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(ink::card));
  painter.drawRoundedRect(box, 12, 12);
  // The two states are cross-faded by t. For a person card at t = 0.5 the accent fill has opacity
  // 0.04, the hairline outline 0.5 and the accent outline 0.25; at t = 0 only the plain surface
  // and hairline show.
  painter.setBrush(QColor::fromRgba(app_theme::withOpacity(accent_, hoverFill_ * t)));
  painter.drawRoundedRect(box, 12, 12);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor::fromRgba(app_theme::withOpacity(ink::hairline, 1 - t)), 1));
  painter.drawRoundedRect(box, 12, 12);
  painter.setPen(QPen(QColor::fromRgba(app_theme::withOpacity(accent_, 0.5 * t)), 1));
  painter.drawRoundedRect(box, 12, 12);
  if (hasFocus()) app_theme::paintFocusRing(painter, rect(), 12);
}

IndividualCard::IndividualCard(GedcomProvider& trees, const GedcomIndividual& person, QWidget* parent)
    : HomeCard(kPersonCard, app_theme::sexColour(person.sex()), 0.08, person.id(), parent),
      name_(QString::fromStdString(person.fullName())),
      lifespan_(QString::fromStdString(person.lifespan())),
      deceased_(person.isDeceased()) {
  setObjectName(QStringLiteral("individualCard"));
  // The accessible name is the full name, whereas the label below may be cut to fit two lines.
  setAccessibleName(name_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kInset, kInset, kInset, kInset);
  column->setSpacing(4);
  auto* top = new QHBoxLayout();
  QWidget* avatar = workspace_parts::avatar(trees, person, 36, 0.15);
  avatar->setParent(this);
  addContent(avatar);
  top->addWidget(avatar, 0, Qt::AlignLeft | Qt::AlignTop);
  top->addStretch(1);
  if (deceased_) {
    auto* dot = new QLabel(this);
    dot->setObjectName(QStringLiteral("deceasedDot"));
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(app_theme::css(ink::muted)));
    addContent(dot);
    top->addWidget(dot, 0, Qt::AlignRight | Qt::AlignTop);
  }
  column->addLayout(top);
  column->addSpacing(4);
  const TextStyle nameStyle{app_theme::kLato, 14, 700, {}, ink::text};
  // The text width is the card's less both insets: 160 - 28 = 132.
  auto* name = twoLineLabel(name_, nameStyle, kPersonCard.width() - 2 * kInset, this);
  name->setObjectName(QStringLiteral("cardName"));
  addContent(name);
  column->addWidget(name);
  if (!lifespan_.isEmpty()) {
    auto* lifespan = plainLabel(lifespan_, smallMuted(), this);
    addContent(lifespan);
    column->addWidget(lifespan);
  }
  column->addStretch(1);
}

FamilyCard::FamilyCard(const GedcomDocument& tree, const GedcomFamily& family, QWidget* parent)
    : HomeCard(kFamilyCard, ink::gold, 0.07, workspace_lists::familyOpens(tree, family), parent),
      title_(QString::fromStdString(workspace_lists::familyCardTitle(tree, family))),
      heading_(QString::fromStdString(workspace_lists::familyHeading(workspace_lists::familySurname(tree, family)))),
      foot_(QString::fromStdString(workspace_lists::childCount(family.childrenIds().size()))) {
  setObjectName(QStringLiteral("familyCard"));
  setAccessibleName(title_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kInset, kInset, kInset, kInset);
  column->setSpacing(4);
  auto* heading = plainLabel(heading_, AppTheme::theme().text.bodySmall.withColour(ink::gold), this);
  addContent(heading);
  column->addWidget(heading);
  const TextStyle titleStyle{app_theme::kLato, 14, 700, {}, ink::text};
  // Here the same sum gives 200 - 28 = 172 for the title.
  auto* title = twoLineLabel(title_, titleStyle, kFamilyCard.width() - 2 * kInset, this);
  title->setObjectName(QStringLiteral("cardTitle"));
  addContent(title);
  column->addWidget(title);
  column->addStretch(1);
  auto* foot = plainLabel(foot_, smallMuted(), this);
  addContent(foot);
  column->addWidget(foot);
}

CardScroll::CardScroll(const std::vector<HomeCard*>& cards, int cardHeight, QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("cardScroll"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The row keeps its own width instead of being squeezed into the viewport, which is what gives
  // the area something to scroll. Both scroll bars are hidden, but the horizontal one still holds
  // the position.
  setWidgetResizable(false);
  // Person cards of 140 make the area 156 high, with 8 for shadows above and below.
  setFixedHeight(cardHeight + 2 * kShadowRoom);
  setStyleSheet(QStringLiteral("QScrollArea, #cardRow { background: transparent; }"));
  viewport()->setAutoFillBackground(false);
  auto* row = new QWidget();
  row->setObjectName(QStringLiteral("cardRow"));
  auto* layout = new QHBoxLayout(row);
  // The first card lines up with the section's heading; the shadows have room
  // above, below and after the last card.
  layout->setContentsMargins(0, kShadowRoom, kShadowRoom, kShadowRoom);
  layout->setSpacing(kCardGap);
  for (HomeCard* card : cards) {
    // The layout belongs to `row`, so adding a card also makes the row its parent and owner;
    // cards() later finds it among the row's children.
    layout->addWidget(card);
    card->installEventFilter(this);
  }
  // With widgetResizable off, the area does not size the row, so it takes the size its layout asks
  // for before it is handed over.
  row->adjustSize();
  setWidget(row);
  // A press in the gap between two cards is not handled by the row and passes up to the viewport,
  // so the filter is needed there as well for a drag to start from a gap.
  viewport()->installEventFilter(this);
}

std::vector<HomeCard*> CardScroll::cards() const {
  std::vector<HomeCard*> out;
  // Children are listed in the order they were added, so positions here match the vector given to
  // the constructor; refresh() relies on that to find the focused card again. The cast skips the
  // row's layout, which is a child too.
  for (QObject* child : widget()->children()) {
    if (auto* card = qobject_cast<HomeCard*>(child)) out.push_back(card);
  }
  return out;
}

// Watches the cards and the viewport. A press is noted but passed on, so a plain click still
// reaches the card; events are swallowed only once the pointer has moved far enough to count as a
// drag.
bool CardScroll::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        pressed_ = true;
        dragging_ = false;
        // Global coordinates are needed because the card moves along with the row while it is
        // dragged, which would shift a position measured relative to the card.
        pressX_ = mouse->globalPosition().x();
        startValue_ = horizontalScrollBar()->value();
      }
      break;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!pressed_ || !(mouse->buttons() & Qt::LeftButton)) break;
      const double dx = mouse->globalPosition().x() - pressX_;
      // Once set, the flag holds until the release or a new left press, so moving back near the
      // starting point keeps scrolling instead of becoming a click again.
      if (!dragging_ && std::abs(dx) >= QApplication::startDragDistance()) dragging_ = true;
      if (dragging_) {
        // The offset is always taken from the position at the press, so rounding does not add up.
        // Starting at 100, a pointer 30 to the left scrolls to 130; the bar clamps values past
        // either end.
        horizontalScrollBar()->setValue(startValue_ - static_cast<int>(std::lround(dx)));
        return true;
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      pressed_ = false;
      if (dragging_) {
        // The drag moved the row: the card under the pointer is not tapped.
        dragging_ = false;
        return true;
      }
      break;
    default:
      break;
  }
  return QScrollArea::eventFilter(watched, event);
}

CardRow::CardRow(const std::vector<HomeCard*>& cards, int cardHeight, const QString& emptyMessage, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // No CardScroll is made for an empty row, which is why callers test scroll() for null before
  // using it.
  if (cards.empty()) {
    column->addWidget(new EmptyHint(emptyMessage, this));
    return;
  }
  scroll_ = new CardScroll(cards, cardHeight, this);
  column->addWidget(scroll_);
}

namespace {
std::vector<HomeCard*> personCards(GedcomProvider& trees, const std::vector<GedcomIndividual>& people) {
  std::vector<HomeCard*> cards;
  // The cards start without a parent; the CardScroll they are passed to takes them over through
  // its layout.
  for (const GedcomIndividual& person : people) cards.push_back(new IndividualCard(trees, person));
  return cards;
}

std::vector<HomeCard*> familyCards(GedcomProvider& trees, const std::vector<GedcomFamily>& families) {
  std::vector<HomeCard*> cards;
  // Without an open tree there is nothing to resolve the families against, so the row comes out
  // empty and shows its hint.
  if (!trees.document()) return cards;
  for (const GedcomFamily& family : families) cards.push_back(new FamilyCard(*trees.document(), family));
  return cards;
}
}  // namespace

HorizontalIndividualScroll::HorizontalIndividualScroll(GedcomProvider& trees,
                                                       const std::vector<GedcomIndividual>& people, QWidget* parent)
    : CardRow(personCards(trees, people), kPersonCard.height(), QStringLiteral("No individuals to display"), parent) {}

HorizontalFamilyScroll::HorizontalFamilyScroll(const std::vector<GedcomFamily>& families, GedcomProvider& trees,
                                               QWidget* parent)
    : CardRow(familyCards(trees, families), kFamilyCard.height(), QStringLiteral("No families to display"), parent) {}

DashboardMain::DashboardMain(GedcomProvider& trees, int seed, QWidget* parent)
    : QScrollArea(parent), trees_(trees), seed_(seed) {
  setObjectName(QStringLiteral("dashboardMain"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setStyleSheet(QStringLiteral("#dashboardMain, #homeColumn { background: %1; }").arg(app_theme::css(ink::page)));
  // On this first call there are no sections yet, so the saving and restoring steps in refresh()
  // find nothing to carry over.
  refresh();
}

// Needs content_ to exist with its QVBoxLayout in place. `scroll` must be a CardRow, since the
// other methods cast it back without a check.
void DashboardMain::addSection(const QString& title, const QString& subtitle, const QString& icon, QWidget* scroll) {
  auto* column = static_cast<QVBoxLayout*>(content_->layout());
  // 28 between sections and 12 under a heading, counting the shadows' room
  // at the top and bottom of each row.
  if (!sections_.empty()) column->addSpacing(28 - kShadowRoom);
  auto* header = new SectionHeader(title, subtitle, icon, content_);
  column->addWidget(header);
  column->addSpacing(12 - kShadowRoom);
  scroll->setParent(content_);
  column->addWidget(scroll);
  sections_.emplace_back(header, scroll);
}

void DashboardMain::refresh() {
  // What the user was on survives the rebuild: the place in the column and
  // in each row, and the card that had the keyboard.
  const int scroll = verticalScrollBar()->value();
  std::vector<int> rowScrolls;
  std::optional<std::pair<std::size_t, std::size_t>> focused;
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    CardScroll* row = static_cast<CardRow*>(sections_[s].second)->scroll();
    // A section showing only a hint still records a 0, so that rowScrolls stays in step with
    // sections_.
    rowScrolls.push_back(row ? row->horizontalScrollBar()->value() : 0);
    if (!row) continue;
    const std::vector<HomeCard*> cards = row->cards();
    for (std::size_t c = 0; c < cards.size(); ++c) {
      // Focus is remembered as a section and card position, not as a person, so after a rebuild
      // the same place may hold a different card.
      if (cards[c]->hasFocus()) focused = std::make_pair(s, c);
    }
  }
  // The stored pointers lead into the old column, so they are dropped before it goes.
  sections_.clear();
  // takeWidget() hands ownership back to this method. deleteLater() keeps the old column alive
  // until control returns to the event loop, so a refresh set off by one of its own cards does not
  // delete that card in the middle of its event.
  if (QWidget* old = takeWidget()) old->deleteLater();
  content_ = new QWidget();
  content_->setObjectName(QStringLiteral("homeColumn"));
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);

  // With no open tree an empty document stands in, so the code below needs no separate path. The
  // two random sections are added in either case, while the recent ones appear only when they have
  // something to show.
  const GedcomDocument tree = trees_.document() ? *trees_.document() : GedcomDocument();
  const random_picks::Picks picks =
      random_picks::pickRandom(tree, random_picks::seedFor(ShellSeams::current().randomSeed, seed_));
  const QString shuffle = QStringLiteral("arrows-shuffle"), history = QStringLiteral("history");
  addSection(QStringLiteral("Random Individuals"), QStringLiteral("A selection from your tree"), shuffle,
             new HorizontalIndividualScroll(trees_, picks.people));
  addSection(QStringLiteral("Random Families"), QStringLiteral("Explore different family units"), shuffle,
             new HorizontalFamilyScroll(picks.families, trees_));
  const std::vector<GedcomIndividual> recentPeople = random_picks::recentPeople(tree, trees_.recentIndividualIds());
  if (!recentPeople.empty()) {
    addSection(QStringLiteral("Recently Viewed Individuals"), QStringLiteral("People you've visited"), history,
               new HorizontalIndividualScroll(trees_, recentPeople));
  }
  const std::vector<GedcomFamily> recentFamilies = random_picks::recentFamilies(tree, trees_.recentFamilyIds());
  if (!recentFamilies.empty()) {
    addSection(QStringLiteral("Recently Viewed Families"), QStringLiteral("Families you've explored"), history,
               new HorizontalFamilyScroll(recentFamilies, trees_));
  }
  column->addStretch(1);
  setWidget(content_);

  // A scroll bar clamps a value to its current range, so the new column is given its size before
  // the old positions are put back. Setting 300 while the maximum is still 0 would leave the
  // column at the top.
  content_->adjustSize();
  verticalScrollBar()->setValue(scroll);
  // The number of sections can change between builds. If two were shown before and three now, the
  // third has no saved position and stays at its start.
  for (std::size_t s = 0; s < sections_.size() && s < rowScrolls.size(); ++s) {
    if (CardScroll* row = static_cast<CardRow*>(sections_[s].second)->scroll()) {
      row->horizontalScrollBar()->setValue(rowScrolls[s]);
    }
  }
  // Focus comes back after the scroll positions, as focusInEvent() may scroll further to bring the
  // card into view. It is dropped if the section or the card position no longer exists.
  if (focused && focused->first < sections_.size()) {
    if (CardScroll* row = static_cast<CardRow*>(sections_[focused->first].second)->scroll()) {
      const std::vector<HomeCard*> cards = row->cards();
      if (focused->second < cards.size()) cards[focused->second]->setFocus(Qt::OtherFocusReason);
    }
  }
}

QStringList DashboardMain::sectionTitles() const {
  QStringList out;
  for (const auto& [header, scroll] : sections_) out << header->title();
  return out;
}

// Gives an empty list both for an unknown title and for a section that shows only its hint.
std::vector<HomeCard*> DashboardMain::cardsOf(const QString& title) const {
  for (const auto& [header, scroll] : sections_) {
    if (header->title() != title) continue;
    if (CardScroll* row = static_cast<CardRow*>(scroll)->scroll()) return row->cards();
  }
  return {};
}

QStringList DashboardMain::emptyHints() const {
  QStringList out;
  for (const auto& [header, scroll] : sections_) {
    // findChild() searches the row's descendants and gives null for a row with cards, so only the
    // sections without cards add a text.
    if (auto* hint = scroll->findChild<EmptyHint*>()) out << hint->text();
  }
  return out;
}
