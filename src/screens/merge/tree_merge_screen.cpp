/*
 * Shows how an incoming family tree compares with the current one, lets the user settle conflicts
 * and leave people out, and then applies the merge. The plan and the decisions live in the merge
 * state: rows and cards write to it and then read themselves back from it, so no widget holds a
 * decision of its own. A changed normalisation switch updates the state and leads to showPlan,
 * which refreshes the counts and the two scrolling columns but keeps cards that would read the
 * same. The columns build their cards in batches, and only while their tab is showing. Merging
 * hands the decisions to the tree provider and pops the page with the outcome, which the coroutine
 * at the end awaits and returns to its caller.
 */
#include "screens/merge/tree_merge_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "app/platform/count_text.h"
#include "screens/merge/tree_merge_composer.h"
#include "widgets/merge_choice_switch.h"
#include "widgets/notice_host.h"
#include "widgets/page_stack.h"
#include "widgets/pane_scaffold.h"
#include "theme/app_theme.h"

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Coloured through its palette, not a style sheet of its own: a sheet per
// label is parsed and polished again for every label of every card.
void setTextColour(QWidget* widget, QRgb colour) {
  QPalette colours = widget->palette();
  colours.setColor(QPalette::WindowText, QColor::fromRgba(colour));
  widget->setPalette(colours);
}

QLabel* plain(const QString& text, const TextStyle& style, QWidget* parent, bool wrap = false) {
  auto* label = new QLabel(text, parent);
  // Labels show text taken from the trees, and a QLabel left to detect the format would render a
  // value such as "<b>Ann</b>" as rich text instead of showing it as written.
  label->setTextFormat(Qt::PlainText);
  label->setFont(style.font());
  setTextColour(label, style.colour);
  label->setWordWrap(wrap);
  return label;
}

// A card's surface: filled, outlined, rounded.
void paintCard(QWidget* card, double radius) {
  QPainter painter(card);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor::fromRgba(ink::hairline), 1));
  painter.setBrush(QColor::fromRgba(ink::card));
  // Half a pixel is taken off each side because the 1-pixel pen is centred on the path: on a card
  // 100 wide the outline runs from 0.5 to 99.5 and fills the outermost pixels exactly, without
  // being blurred or cut off.
  painter.drawRoundedRect(QRectF(card->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// A matched pair's card.
class MatchCard : public QWidget {
 public:
  MatchCard() { setObjectName(QStringLiteral("matchCard")); }

 protected:
  void paintEvent(QPaintEvent*) override { paintCard(this, 12); }
};

TextStyle lato(int size, int weight, QRgb colour) { return TextStyle{app_theme::kLato, size, weight, std::nullopt, colour}; }

// "CURRENT TREE", "INCOMING TREE" and the new-people heading.
TextStyle headingStyle() { return TextStyle{app_theme::kLato, 11, 700, 1.4, ink::muted}; }

// Filled from its palette: a style sheet of its own on every line of every
// card makes a list of cards slow to build.
QFrame* thinLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette fill = line->palette();
  fill.setColor(QPalette::Window, QColor::fromRgba(ink::divider));
  line->setPalette(fill);
  return line;
}

QLabel* centred(const QString& text, QWidget* parent) {
  QLabel* label = plain(text, lato(14, 400, ink::secondaryText), parent, true);
  label->setAlignment(Qt::AlignCenter);
  label->setObjectName(QStringLiteral("emptyTabText"));
  return label;
}

// One normalisation flag: where its switch stands, its texts and its field.
struct FlagRow {
  const char* title;
  const char* subtitle;
  // A pointer to member, so one table row serves both for reading the flag when its switch is
  // built and for writing it when the switch changes.
  bool NormalizationOptions::Fields::*flag;
};

// The order matters: row 0 stands by itself at the top of the panel and the others go into the
// collapsible section. A row's index is also what its switch passes to changeNormalization.
const std::array<FlagRow, 8> kFlagRows{{
    {"Auto-accept more specific dates", "Resolve date conflicts automatically if one side is more specific.",
     &NormalizationOptions::Fields::autoAcceptSpecificDates},
    {"Normalise date capitalisation", "Use GEDCOM-style uppercase dates (e.g. 12-JAN-1927).",
     &NormalizationOptions::Fields::dateCapitalization},
    {"Remove date leading zeros", "Strip leading zeros from day numbers (e.g. 05 to 5).",
     &NormalizationOptions::Fields::dateLeadingZeros},
    {"Normalise non-standard dates",
     "Convert ordinal days (18th -> 18), full months (April -> APR), and strip stray punctuation (19, JAN, 1954 -> "
     "19 JAN 1954).",
     &NormalizationOptions::Fields::nonStandardDates},
    {"Auto-accept numeric date formats",
     "Match numeric dates (e.g. 2/12/2021) to standard dates like 2 DEC 2021, trying both day/month and month/day "
     "order.",
     &NormalizationOptions::Fields::autoAcceptNumericDates},
    {"Normalise placenames to Pascal Case", "Convert place names to Pascal Case (e.g. \"London, England\").",
     &NormalizationOptions::Fields::placeNamesPascalCase},
    {"Normalise placename punctuation",
     "Collapse redundant commas and spacing (e.g. \"London,, England\" -> \"London, England\").",
     &NormalizationOptions::Fields::placePunctuation},
    {"Auto-accept Pascal-case names",
     "Resolve names differing only by case (e.g. FULLER vs Fuller), keeping the Pascal-case form.",
     &NormalizationOptions::Fields::namesPascalCase},
}};

}  // namespace

// A scrolling column: a fixed head, then `count` items built in batches as
// they scroll into view, or a text when there are none.
class LazyColumn : public QScrollArea {
 public:
  explicit LazyColumn(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("lazyColumn"));
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(16, 12, 16, 16);
    column_->setSpacing(12);
    // This stretch stays the last entry of the column. Items and the empty text are inserted at
    // count() - 1, just before it, so a short list sits at the top instead of being spread over
    // the height.
    column_->addStretch(1);
    setWidget(content_);
    // No style sheet: the cards paint themselves, so that none of their
    // widgets is polished through one.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
    // A batch that makes the content taller changes the range and so calls fill again. Batches
    // follow one another this way until enough is built below the visible part, even if the user
    // never scrolls.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fill(); });
  }

  // The head stays across resets.
  void setHead(QWidget* head) { column_->insertWidget(0, head); }

  // `keep(i)` tells whether the item built at `i` shows item `i` of the new
  // list as it is: the built items up to the first that does not stay, the
  // rest are built again as they scroll into view.
  void reset(std::size_t count, std::function<QWidget*(std::size_t)> build, const QString& emptyText,
             const std::function<bool(std::size_t)>& keep = {}) {
    // Only an unbroken run from the start can stay, since an item's place in items_ is its index
    // in the list. With 20 items built and keep failing at 3, items 0 to 2 stay, 3 to 19 go, and
    // building resumes at index 3. Without a keep function everything is built again.
    std::size_t kept = 0;
    while (keep && kept < items_.size() && kept < count && keep(kept)) ++kept;
    for (std::size_t i = kept; i < items_.size(); ++i) {
      // deleteLater acts only once control is back in the event loop. Hiding the item takes it out
      // of the layout at once, so old and new items don't show together in the meantime.
      items_[i]->hide();
      items_[i]->deleteLater();
    }
    items_.resize(kept);
    if (empty_) {
      empty_->hide();
      empty_->deleteLater();
      empty_ = nullptr;
    }
    count_ = count;
    // build is stored and called again on later scrolls, so it may not capture locals of the
    // caller by reference. keep is used only before reset returns, so it may.
    build_ = std::move(build);
    if (count == 0) {
      empty_ = centred(emptyText, content_);
      // The text gets a stretch of its own and so shares the free height with the stretch at the
      // end.
      column_->insertWidget(column_->count() - 1, empty_, 1);
    }
    fill();
  }

  std::size_t built() const { return items_.size(); }
  std::size_t count() const { return count_; }
  void buildAll() {
    while (items_.size() < count_) add();
  }
  QWidget* emptyText() const { return empty_; }

  // What a scroll area asks for by default is the size of everything in it,
  // which lays out the text of every built card at its natural width each
  // time a card comes; the column fills whatever room it is given instead.
  QSize sizeHint() const override {
    const int line = fontMetrics().height();
    // With a font line of 16 pixels this asks for 576 by 384, however many items are built.
    return {36 * line, 24 * line};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    fill();
  }
  // fill does nothing for a column on a hidden tab, so becoming visible is what gives such a
  // column its first batch.
  void showEvent(QShowEvent* event) override {
    QScrollArea::showEvent(event);
    fill();
  }

 private:
  static constexpr std::size_t kBatch = 20;

  // The number of items built so far is the index of the next one, so items must be added in order
  // and one at a time. The builder may return a widget without a parent: inserting it into the
  // layout makes it a child of content_.
  void add() {
    QWidget* item = build_(items_.size());
    column_->insertWidget(column_->count() - 1, item);
    items_.push_back(item);
  }

  // Adds a batch while the end of what is built is near the visible part.
  void fill() {
    // A column on a tab not shown waits until it is.
    if (filling_ || items_.size() >= count_ || !isVisibleTo(window())) return;
    // Adding items can move the scroll range, whose signal calls fill again. The flag turns such a
    // nested call away, so a batch is never started inside another.
    filling_ = true;
    const QScrollBar* bar = verticalScrollBar();
    const int viewHeight = viewport()->height();
    // The height laid out, not the size hint: a hint lays out the text of
    // every built card again at its natural width.
    const bool nearEnd = items_.empty() || bar->maximum() - bar->value() < viewHeight ||
                         content_->height() < bar->value() + 2 * viewHeight;
    // Near means that less than one view height is left below the visible part. With a view of 600
    // and content of 1600 the bar's maximum is 1000: at 300 there are 700 left and nothing is
    // added, at 500 there are 500 left and a batch is. The content height is tested as well, so
    // the answer doesn't rest on the bar's range alone.
    if (nearEnd) {
      for (std::size_t i = 0; i < kBatch && items_.size() < count_; ++i) add();
    }
    filling_ = false;
  }

  QWidget* content_;
  QVBoxLayout* column_;
  std::vector<QWidget*> items_;
  QLabel* empty_ = nullptr;
  std::size_t count_ = 0;
  std::function<QWidget*(std::size_t)> build_;
  bool filling_ = false;
};

// ---- summary ----

MergeSummary::MergeSummary(const QString& icon, const QString& one, const QString& many, std::function<void()> onTap,
                           QWidget* parent)
    : TappableCard(0, InertHover::none, parent), iconName_(icon), one_(one), many_(many), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("mergeSummary"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 6, 6, 8);
  row->setSpacing(6);
  icon_ = new QLabel(this);
  text_ = plain(QString(), lato(14, 600, ink::text), this);
  row->addWidget(icon_);
  row->addWidget(text_);
  // tapped calls onTap_ without checking it, and calling an empty std::function throws. A summary
  // made without an action must therefore stay untappable.
  setTappable(static_cast<bool>(onTap_));
  // Sets the first text and, through restyle, the icon and colours, so it has to come after both
  // labels are made.
  setCount(0);
}

QString MergeSummary::text() const { return text_->text(); }

void MergeSummary::setCount(std::uint64_t count) {
  text_->setText(count_text::of(count, one_, many_));
  setAccessibleName(text_->text());
  restyle();
}

void MergeSummary::setSelected(bool on) {
  selected_ = on;
  restyle();
}

void MergeSummary::restyle() {
  // A summary without an action keeps the normal text colour, as it can't be selected. The others
  // are brown while their tab is showing and muted otherwise.
  const QRgb colour = !onTap_ ? ink::text : selected_ ? ink::brown : ink::muted;
  icon_->setPixmap(app_theme::iconPixmap(iconName_, colour, 18));
  setTextColour(text_, colour);
  update();
}

void MergeSummary::tapped(QPointF) { onTap_(); }

void MergeSummary::paintEvent(QPaintEvent*) {
  if (!onTap_) return;
  QPainter painter(this);
  if (selected_) painter.fillRect(QRect(0, height() - 2, width(), 2), QColor::fromRgba(ink::brown));
  // The ring's rectangle ends 3 pixels above the bottom edge, which leaves the 2-pixel underline
  // of a selected summary clear.
  if (keyboardFocus()) app_theme::paintFocusRing(painter, QRectF(rect()).adjusted(0, 0, 0, -3), 6);
}

// ---- conflict rows ----

MergeConflictRow::MergeConflictRow(tree_merge::MergeState& state, const MergePersonMatch& match,
                                   const MergeFieldConflict& conflict, QWidget* parent)
    : QWidget(parent), state_(state), key_(tree_merge::choiceKey(match, conflict)), conflict_(conflict) {
  setObjectName(QStringLiteral("mergeConflictRow"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 8, 0, 4);
  column->setSpacing(6);
  column->addWidget(plain(qs(conflict.label()), lato(11, 700, ink::muted), this));
  auto* values = new QHBoxLayout();
  values->setSpacing(12);
  QLabel* current = plain(qs(conflict.currentValue()), lato(14, 400, ink::text), this, true);
  current->setObjectName(QStringLiteral("currentValue"));
  current->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QLabel* incoming = plain(qs(conflict.incomingValue()), lato(14, 400, ink::text), this, true);
  incoming->setObjectName(QStringLiteral("incomingValue"));
  incoming->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Long values (a long note) may not widen the row past its column.
  current->setMinimumWidth(40);
  incoming->setMinimumWidth(40);
  current->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  incoming->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The result of find is used unchecked here and in refresh, so the state must already hold a
  // choice for this key when the row is built. The second argument is false for "sex", the same
  // field for which refresh never opens a composer.
  switch_ = new MergeChoiceSwitch(*state_.choices().find(key_), conflict.field() != "sex",
                                  [this](const MergeSides& sides) { choose(sides); }, this);
  values->addWidget(current, 1);
  values->addWidget(switch_, 0, Qt::AlignVCenter);
  values->addWidget(incoming, 1);
  column->addLayout(values);
  composerSlot_ = new QWidget(this);
  auto* slot = new QHBoxLayout(composerSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  column->addWidget(composerSlot_);
  history_ = new QCheckBox(QStringLiteral("Preserve rejected value in change history"), this);
  history_->setObjectName(QStringLiteral("historyBox"));
  // clicked is emitted for the user's clicks but not for setChecked. refresh can therefore set the
  // box from the state without the change being written back as if the user had made it.
  connect(history_, &QCheckBox::clicked, this, [this](bool on) {
    state_.setHistory(key_, on);
    refresh();
  });
  column->addWidget(history_);
  QLabel* note = plain(QStringLiteral("Stored as a GEDCOM CHAN note."), lato(11, 400, ink::muted), this);
  note->setContentsMargins(26, 0, 0, 0);
  column->addWidget(note);
  refresh();
}

// The switch reports the sides but the row doesn't keep them: they go to the state first, and
// refresh then reads them back. Calling refresh before setChoice would show the old choice.
void MergeConflictRow::choose(const MergeSides& sides) {
  state_.setChoice(key_, sides, conflict_);
  refresh();
}

void MergeConflictRow::refresh() {
  const MergeSides& sides = *state_.choices().find(key_);
  switch_->setSelected(sides);
  const bool both = sides.size() == 2 && conflict_.field() != "sex";
  // An open composer is left alone while both sides stay chosen, so ticking the history box, which
  // also ends in refresh, doesn't rebuild it under the user.
  if (both && !composer_) {
    composer_ = new MergeComposer(state_, key_, conflict_, composerSlot_);
    auto* slot = static_cast<QHBoxLayout*>(composerSlot_->layout());
    if (conflict_.field() == "notes") {
      // A note's composer takes the full width of the row. For other fields it is at least 320
      // wide and centred between two stretches.
      slot->addWidget(composer_, 1);
    } else {
      composer_->setMinimumWidth(320);
      slot->addStretch(1);
      slot->addWidget(composer_);
      slot->addStretch(1);
    }
  } else if (!both && composer_) {
    // The composition stays in the state; the composer's widgets go.
    composer_->hide();
    composer_->deleteLater();
    // With the pointer cleared, choosing both sides again makes a new composer. The loop after it
    // empties the slot's layout, stretches included, which would otherwise pile up each time the
    // composer is reopened. Deleting a layout item doesn't delete its widget; deleteLater above
    // sees to that.
    composer_ = nullptr;
    while (QLayoutItem* item = composerSlot_->layout()->takeAt(0)) delete item;
  }
  composerSlot_->setVisible(composer_ != nullptr);
  history_->setEnabled(state_.historyEnabled(key_));
  history_->setChecked(state_.historyKeys().contains(key_));
}

// ---- new people ----

NewPersonCard::NewPersonCard(tree_merge::MergeState& state, const GedcomIndividual& person,
                             std::function<void()> onToggled, QWidget* parent)
    : TappableCard(0, InertHover::none, parent), state_(state), id_(person.id()), onToggled_(std::move(onToggled)) {
  setObjectName(QStringLiteral("newPersonCard"));
  setTappable(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(12);
  // Its round backing is painted by the card.
  avatar_ = plain(qs(person.initials()), lato(14, 700, ink::brown), this);
  avatar_->setFixedSize(40, 40);
  avatar_->setAlignment(Qt::AlignCenter);
  avatar_->setObjectName(QStringLiteral("newPersonAvatar"));
  row->addWidget(avatar_);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  name_ = plain(qs(person.fullName()), TextStyle{app_theme::kPlayfair, 15, 700, std::nullopt, ink::text}, this, true);
  name_->setObjectName(QStringLiteral("newPersonName"));
  texts->addWidget(name_);
  const std::string details = tree_merge::personDetails(person);
  details_ = plain(qs(details), lato(12, 400, ink::secondaryText), this, true);
  details_->setObjectName(QStringLiteral("newPersonDetails"));
  // A hidden label takes neither height nor spacing, so the name of a person without details is
  // centred beside the avatar.
  details_->setVisible(!details.empty());
  texts->addWidget(details_);
  row->addLayout(texts, 1);
  check_ = new QCheckBox(this);
  check_->setAccessibleName(QStringLiteral("Add %1").arg(qs(person.fullName())));
  connect(check_, &QCheckBox::clicked, this, [this] { toggle(); });
  row->addWidget(check_);
  restyle();
}

// Reached both from a click on the box and from a tap elsewhere on the card. A click has already
// flipped the box by itself, a tap hasn't; restyle sets it from the state, so both end the same.
void NewPersonCard::toggle() {
  state_.toggleExcluded(id_);
  restyle();
  if (onToggled_) onToggled_();
}

void NewPersonCard::restyle() {
  const bool included = state_.included(id_);
  check_->setChecked(included);
  setTextColour(name_, included ? ink::text : ink::muted);
}

void NewPersonCard::tapped(QPointF) { toggle(); }

void NewPersonCard::paintEvent(QPaintEvent*) {
  // paintCard opens a painter of its own on this widget and closes it on return. It has to finish
  // before the next one is made, as a widget can have only one active painter at a time.
  paintCard(this, 10);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(app_theme::withOpacity(ink::brown, 0.12)));
  // The disc follows the label's laid-out place. The label is fixed at 40 by 40, so the ellipse is
  // a circle, and the initials, being a child widget, are drawn on top of it.
  painter.drawEllipse(QRectF(avatar_->geometry()));
  if (keyboardFocus()) app_theme::paintFocusRing(painter, rect(), 10);
}

// ---- the screen ----

TreeMergeScreen::TreeMergeScreen(GedcomProvider& trees, FileMerge merge, tree_merge::MergeState::Compare compare,
                                 QWidget* parent)
    : QWidget(parent),
      trees_(trees),
      comparedTree_(std::move(merge.comparedTree)),
      state_(std::move(merge.plan), std::move(compare)) {
  setObjectName(QStringLiteral("treeMergeScreen"));
  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* band = new QWidget(body);
  band->setObjectName(QStringLiteral("summaryBand"));
  auto* bandRow = new QHBoxLayout(band);
  bandRow->setContentsMargins(16, 6, 16, 0);
  bandRow->setSpacing(16);
  summaries_[0] = new MergeSummary(QStringLiteral("check"), QStringLiteral("exact match"),
                                   QStringLiteral("exact matches"), {}, band);
  // The numbers given to showTab are page positions in tabs_, so they follow the order of the
  // addWidget calls below: 0 for the review column, 1 for the new people. The currentChanged
  // handler uses the same numbers.
  summaries_[1] = new MergeSummary(QStringLiteral("list-check"), QStringLiteral("to review"),
                                   QStringLiteral("to review"), [this] { showTab(0); }, band);
  summaries_[2] = new MergeSummary(QStringLiteral("user-plus"), QStringLiteral("new person"),
                                   QStringLiteral("new people"), [this] { showTab(1); }, band);
  bandRow->addStretch(1);
  for (MergeSummary* s : summaries_) bandRow->addWidget(s);
  bandRow->addStretch(1);
  column->addWidget(band);
  column->addWidget(thinLine(body));

  tabs_ = new QStackedWidget(body);
  review_ = new LazyColumn(tabs_);
  review_->setObjectName(QStringLiteral("reviewTab"));
  review_->setHead(buildNormalizationPanel());
  tabs_->addWidget(review_);
  auto* peoplePage = new QWidget(tabs_);
  peoplePage->setObjectName(QStringLiteral("newPeopleTab"));
  auto* peopleColumn = new QVBoxLayout(peoplePage);
  peopleColumn->setContentsMargins(0, 0, 0, 0);
  people_ = new LazyColumn(peoplePage);
  heading_ = plain(QString(), headingStyle(), peoplePage);
  heading_->setObjectName(QStringLiteral("newPeopleHeading"));
  people_->setHead(heading_);
  peopleColumn->addWidget(people_);
  tabs_->addWidget(peoplePage);
  connect(tabs_, &QStackedWidget::currentChanged, this, [this](int index) {
    summaries_[1]->setSelected(index == 0);
    summaries_[2]->setSelected(index == 1);
  });
  column->addWidget(tabs_, 1);

  auto* bottom = new QWidget(body);
  bottom->setObjectName(QStringLiteral("mergeBottomBar"));
  bottom->setAttribute(Qt::WA_StyledBackground);
  bottom->setStyleSheet(QStringLiteral("#mergeBottomBar { background: %1; border-top: 1px solid %2; }")
                            .arg(app_theme::css(ink::card), app_theme::css(ink::hairline)));
  auto* bottomRow = new QHBoxLayout(bottom);
  bottomRow->setContentsMargins(16, 10, 16, 10);
  bottomRow->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), bottom);
  cancel_->setFlat(true);
  cancel_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                                        "padding: 8px 16px; font-weight: 600; }")
                             .arg(app_theme::css(ink::brown)));
  connect(cancel_, &QPushButton::clicked, this, [this] { close({}); });
  bottomRow->addWidget(cancel_);
  merge_ = new QPushButton(app_theme::icon(QStringLiteral("git-merge"), 0xFFFFFFFF, 18), QStringLiteral("Merge trees"),
                           bottom);
  merge_->setObjectName(QStringLiteral("mergeTrees"));
  merge_->setProperty("filled", true);
  merge_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; "
                                       "padding: 8px 16px; font-weight: 600; }")
                            .arg(app_theme::css(ink::brown)));
  connect(merge_, &QPushButton::clicked, this, &TreeMergeScreen::merge);
  bottomRow->addWidget(merge_);
  column->addWidget(bottom);

  auto* scaffold = new PaneScaffold(QStringLiteral("Merge family trees"), QStringLiteral("git-merge"), {}, body, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold);
  // Fills in the counts, both columns and the heading, so it can run only after all of these
  // exist.
  showPlan();
  // The first page became current as it was added, before the currentChanged handler was
  // connected, so its summary has to be marked here by hand.
  summaries_[1]->setSelected(true);
}

// Members are destroyed before the QWidget base class deletes its children. Left to Qt, the rows
// and composers would outlive state_, to which they hold references.
TreeMergeScreen::~TreeMergeScreen() {
  // The widgets go before the state they read: a preview field that loses
  // the focus as it goes still asks its composer for the composition.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

QWidget* TreeMergeScreen::buildNormalizationPanel() {
  panel_ = new QWidget();
  panel_->setObjectName(QStringLiteral("normalizationPanel"));
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  const NormalizationOptions::Fields& flags = state_.plan().normalizationOptions.fields();
  const auto switchRow = [this, &flags](std::size_t index, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(plain(QString::fromUtf8(kFlagRows[index].title), lato(14, 600, ink::text), row));
    texts->addWidget(plain(QString::fromUtf8(kFlagRows[index].subtitle), lato(12, 400, ink::secondaryText), row, true));
    layout->addLayout(texts, 1);
    auto* toggle = new QCheckBox(row);
    toggle->setObjectName(QStringLiteral("normalizationSwitch"));
    toggle->setAccessibleName(QString::fromUtf8(kFlagRows[index].title));
    toggle->setChecked(flags.*(kFlagRows[index].flag));
    // Connected after setChecked on purpose: toggled is also emitted for changes made in code, and
    // a flag that is already on would otherwise start changeNormalization while the screen is
    // still being built. The handler captures the index and not the flags, because that reference
    // is good only while the panel is being made.
    connect(toggle, &QCheckBox::toggled, this, [this, index](bool on) { changeNormalization(index, on); });
    layout->addWidget(toggle);
    switches_.push_back(toggle);
    return row;
  };
  column->addWidget(switchRow(0, panel_));
  column->addWidget(thinLine(panel_));

  // The collapsible section of the other seven, collapsed at first.
  auto* header = new QToolButton(panel_);
  header->setObjectName(QStringLiteral("normalizationHeader"));
  header->setAutoRaise(true);
  header->setCheckable(true);
  header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header->setIcon(app_theme::icon(QStringLiteral("sparkles"), ink::brown, 18));
  header->setText(QStringLiteral("Automatic Normalisation\nStandardise dates and places to avoid redundant conflicts."));
  header->setAccessibleName(QStringLiteral("Automatic Normalisation"));
  header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  header->setStyleSheet(QStringLiteral("QToolButton { text-align: left; color: %1; font-weight: 600; padding: 4px; }")
                            .arg(app_theme::css(ink::text)));
  column->addWidget(header);
  section_ = new QWidget(panel_);
  section_->setObjectName(QStringLiteral("normalizationSection"));
  auto* sectionColumn = new QVBoxLayout(section_);
  sectionColumn->setContentsMargins(12, 0, 0, 0);
  for (std::size_t i = 1; i < kFlagRows.size(); ++i) sectionColumn->addWidget(switchRow(i, section_));
  // Hidden to agree with the header, which starts unchecked. From then on the header's toggled
  // signal carries the visibility, so the first click opens the section.
  section_->setVisible(false);
  connect(header, &QToolButton::toggled, section_, &QWidget::setVisible);
  column->addWidget(section_);
  column->addWidget(thinLine(panel_));

  auto* captions = new QHBoxLayout();
  QLabel* current = plain(QStringLiteral("CURRENT TREE"), headingStyle(), panel_);
  current->setAlignment(Qt::AlignCenter);
  QLabel* incoming = plain(QStringLiteral("INCOMING TREE"), headingStyle(), panel_);
  incoming->setAlignment(Qt::AlignCenter);
  captions->addWidget(current, 1);
  captions->addWidget(incoming, 1);
  column->addLayout(captions);
  return panel_;
}

// Called by the review column with an index into the state's current plan, possibly long after
// showPlan, as the user scrolls. It therefore reads the plan afresh instead of holding on to a
// match.
QWidget* TreeMergeScreen::matchCard(std::size_t index) {
  const MergePersonMatch& match = state_.plan().toReview[index];
  auto* card = new MatchCard();
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(4);
  QLabel* title = plain(qs(tree_merge::matchTitle(match)), TextStyle{app_theme::kPlayfair, 17, 700, std::nullopt, ink::text},
                        card, true);
  title->setObjectName(QStringLiteral("matchTitle"));
  column->addWidget(title);
  for (const MergeFieldConflict& conflict : match.conflicts) {
    column->addWidget(thinLine(card));
    column->addWidget(new MergeConflictRow(state_, match, conflict, card));
  }
  return card;
}

QWidget* TreeMergeScreen::newPersonCard(std::size_t index) {
  // The list is made when the first card is needed, so a tab that is never opened costs only the
  // count. It must have as many entries as newPeopleCount_, since the column asks for indexes up
  // to that count.
  if (newPeople_.empty()) newPeople_ = tree_merge::newPeople(*shownPlan_);
  return new NewPersonCard(state_, *newPeople_[index], [this] { updateHeading(); });
}

void TreeMergeScreen::showPlan() {
  const TreeMergePlan& plan = state_.plan();
  summaries_[0]->setCount(static_cast<std::uint64_t>(plan.exactMatchCount));
  summaries_[1]->setCount(plan.toReview.size());
  summaries_[2]->setCount(static_cast<std::uint64_t>(plan.newPeopleCount));
  // A card stays while a re-comparison shows its pair as it was: its
  // choices, ticks and composition are kept by key, so it reads the same.
  const std::shared_ptr<const TreeMergePlan> before = std::exchange(shownPlan_, state_.sharedPlan());
  // shownPlan_ already holds the new plan at this point, while before keeps the old one alive for
  // the comparison. On the first call before is null, so nothing counts as kept and everything is
  // built.
  review_->reset(
      plan.toReview.size(), [this](std::size_t i) { return matchCard(i); },
      QStringLiteral("No conflicting records. The trees are ready to merge."), [&before, &plan](std::size_t i) {
        return before && i < before->toReview.size() && tree_merge::sameCard(before->toReview[i], plan.toReview[i]);
      });
  // The new people stay, cards and all, while a re-comparison leaves the
  // incoming people and the matches as they were.
  const bool samePeople = before &&
                          &before->incomingDocument.individuals() == &plan.incomingDocument.individuals() &&
                          before->matchedIds == plan.matchedIds;
  // The individuals are compared by address, not by content. If they are the same list, the
  // pointers in newPeople_ still hold under the new plan. If not, the list must be cleared before
  // reset, which may build cards at once and would take them from the old list.
  if (!samePeople) {
    newPeople_.clear();
    newPeopleCount_ = tree_merge::newPeopleCount(plan);
    heading_->setVisible(newPeopleCount_ > 0);
    people_->reset(
        newPeopleCount_, [this](std::size_t i) { return newPersonCard(i); },
        QStringLiteral("No new people \u2014 every incoming record matched an existing person."));
  }
  updateHeading();
}

void TreeMergeScreen::updateHeading() {
  // Only the left-out people are looked at: few against the thousands listed.
  std::size_t left = 0;
  // An excluded id counts only if the shown plan has it as a new person. With 10 new people and 3
  // excluded ids, one of which is not a new person in this plan, left is 2 and the heading is made
  // from 8 and 10.
  for (const std::string& id : state_.excludedIds()) left += tree_merge::isNewPerson(*shownPlan_, id) ? 1 : 0;
  heading_->setText(qs(tree_merge::newPeopleHeading(newPeopleCount_ - left, newPeopleCount_)));
}

void TreeMergeScreen::changeNormalization(std::size_t flag, bool on) {
  // Works on a copy of all the flags, so changing one leaves the others as they were. The state
  // must be updated before showPlan, which reads the plan from it.
  NormalizationOptions::Fields fields = state_.plan().normalizationOptions.fields();
  fields.*(kFlagRows[flag].flag) = on;
  state_.updateNormalization(NormalizationOptions(fields));
  showPlan();
}

int TreeMergeScreen::currentTab() const { return tabs_->currentIndex(); }

// The summaries aren't touched here: changing the page emits currentChanged, and its handler marks
// the right one. Asking for the page already showing emits nothing and changes nothing.
void TreeMergeScreen::showTab(int index) { tabs_->setCurrentIndex(index); }

void TreeMergeScreen::buildAllCards() {
  review_->buildAll();
  people_->buildAll();
}

void TreeMergeScreen::merge() {
  const tree_merge::MergeArguments args = state_.mergeArguments();
  // comparedTree_ goes along with the decisions, and the provider may answer that nothing was
  // applied. Only an applied result is handed to close; otherwise a notice gives the reason and
  // the page closes with an empty result, just as Cancel does.
  const AppliedMerge applied = trees_.applyMerge(state_.plan(), args.choices, args.customValues, args.excludedIds,
                                                 args.historyKeys, comparedTree_);
  if (applied.applied) {
    close(QVariant::fromValue(applied));
    return;
  }
  NoticeHandle(this).show(trees_.sharedView() ? QStringLiteral("This tree is view-only, so nothing was merged.")
                                            : QStringLiteral("The tree changed while you were reviewing, so nothing "
                                                             "was merged."));
  close({});
}

// Does nothing when the screen is not inside a page stack.
void TreeMergeScreen::close(QVariant result) {
  if (PageStack* stack = PageStack::of(this)) stack->pop(std::move(result));
}

namespace tree_merge_screen {

QCoro::Task<std::optional<AppliedMerge>> open(QWidget* context, GedcomProvider& trees, FileMerge merge) {
  PageStack* stack = PageStack::of(context);
  if (!stack) co_return std::nullopt;
  const QVariant result = co_await stack->push(new TreeMergeScreen(trees, std::move(merge)));
  // Cancelling or a merge that was not applied pops an empty QVariant, which can't be converted,
  // so the caller gets nullopt. A value means that the merge took place.
  if (!result.canConvert<AppliedMerge>()) co_return std::nullopt;
  co_return result.value<AppliedMerge>();
}

}  // namespace tree_merge_screen
