/*
 * Has the user settle the conflicts of a document merge and hands back the combined tree.
 * `settlePendingMerge` runs the whole course: it fetches the waiting merge, `resolveConflicts`
 * pushes the page and awaits its answer, `acceptObjections` asks about problems in the result, and
 * `whileCombining` covers the write with a dialog. Between these steps a null body means that no
 * combined tree was chosen. `MergeConflictsState` holds the answers and carries them out; the page
 * changes it and then calls `rebuild()` to show it. Widgets may disappear during an await, so they
 * are checked again afterwards.
 */
#include "screens/merge/merge_conflicts_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "app/platform/count_text.h"
#include "app/open_tree/gedcom_provider.h"
#include "app/platform/app_errors.h"
#include "screens/workspace/dashboard_screen.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/choice_dialog.h"
#include "widgets/notice_host.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"
#include "widgets/progress_ring.h"

namespace merge_conflicts {

// Joined with `+` rather than `arg`, so a "%1" inside the other side's name stays as it is.
QString headerText(const QString& otherName, int conflicts) {
  return QStringLiteral("You and ") + otherName + QStringLiteral(" changed ") +
         dashboard_screen::sameDetailsText(conflicts) +
         QStringLiteral(" in different ways. Everything else has been combined. Choose which version of each to keep.");
}

// Negative counts are raised to 0 before the cast, which would otherwise turn -1 into a huge
// unsigned number.
QString counterText(int chosen, int total) { return QStringLiteral("%1 of %2 chosen")
      .arg(count_text::number(static_cast<std::uint64_t>(std::max(chosen, 0))),
           count_text::number(static_cast<std::uint64_t>(std::max(total, 0)))); }

QString theirsLabel(const QString& otherName) { return otherName.toUpper(); }

// Groups follow the first appearance of their subject and hold indexes into `items`, not copies:
// subjects A, B, A give A with {0, 2} and B with {1}. The indexes mean something only for the very
// list passed in.
std::vector<SubjectGroup> groupBySubject(const std::vector<MergeConflictItem>& items) {
  std::vector<SubjectGroup> groups;
  std::map<std::string, std::size_t> at;
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    const std::string& subject = items[i].subject();
    // `emplace` leaves a known subject alone, so `it->second` is the position of its existing
    // group; for a new one it is the position the next `push_back` fills.
    auto [it, added] = at.emplace(subject, groups.size());
    if (added) groups.push_back(SubjectGroup{subject, {}});
    groups[it->second].items.push_back(i);
  }
  return groups;
}

// The order here is the order of the rows on the card. The original is a third choice only when
// the item reports that it differs.
std::vector<MergePick> choicesOf(const MergeConflictItem& item) {
  std::vector<MergePick> choices{MergePick::mine, MergePick::theirs};
  if (item.originalDiffers()) choices.push_back(MergePick::original);
  return choices;
}

// Lists at most 12 problems so that the dialog keeps a bounded length: 15 problems give 12 lines
// and "…and 3 more", exactly 12 give no closing line.
QString objectionsText(const std::vector<std::string>& problems) {
  constexpr std::size_t kShown = 12;
  QString text = QStringLiteral("Neither version had these, but the combination does:\n\n");
  QStringList lines;
  for (std::size_t i = 0; i < problems.size() && i < kShown; ++i) lines << QString::fromStdString(problems[i]);
  text += lines.join(QLatin1Char('\n'));
  if (problems.size() > kShown) text += QStringLiteral("\n\u2026and %1 more").arg(count_text::number(problems.size() - kShown));
  return text;
}

// A merge that already has a result returns it without showing a page. A null result means that
// there was no page stack or that the page was closed without an answer. `merge` is a reference,
// but it is read only before the await, and the page works on its own copy.
QCoro::Task<pelvox::ValuePtr> resolveConflicts(QWidget* context, const DocumentMerge& merge, QString otherName) {
  if (pelvox::ValuePtr body = merge.merged()) co_return body;
  PageStack* stack = PageStack::of(context);
  if (!stack) co_return pelvox::ValuePtr();
  const QVariant answer = co_await stack->push(new MergeConflictsScreen(merge, std::move(otherName)));
  // "Not now" pops the page without a value, which arrives here as an invalid variant.
  if (!answer.isValid()) co_return pelvox::ValuePtr();
  co_return answer.value<pelvox::ValuePtr>();
}

// True lets the caller go on. With no problems it is given at once, without a dialog.
QCoro::Task<bool> acceptObjections(QWidget* context, const DocumentMerge& merge, const pelvox::ValuePtr& body) {
  const std::vector<std::string> problems = GedcomProvider::mergeObjections(merge, body);
  if (problems.empty()) co_return true;
  co_return co_await choice_dialog::askBetween(context, QStringLiteral("The combined tree has problems"),
                                               objectionsText(problems), QStringLiteral("Go back"),
                                               QStringLiteral("Keep it anyway"));
}

namespace {

// The dialog's content; its flow alone closes it.
class CombiningView : public QWidget {
 public:
  CombiningView() {
    setObjectName(QStringLiteral("combiningDialog"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(16);
    row->addWidget(new ProgressRing(AppTheme::theme().colours.primary, 24, 3, this));
    row->addWidget(app_theme::plainLabel(kCombiningText, AppTheme::theme().text.bodyLarge, this), 1);
  }

 protected:
  // Watches the overlay layer, where `whileCombining` installs it. Swallowing Escape here keeps
  // the key from reaching the layer, so it cannot close the dialog while the work runs.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) return true;
    return QWidget::eventFilter(watched, event);
  }
};

}  // namespace

// Shows the dialog for as long as `operation` runs and passes on its failure. The exception is
// held until the dialog is closed, so a failed operation does not leave the dialog standing.
QCoro::Task<void> whileCombining(QWidget* context, QCoro::Task<void> operation) {
  auto* view = new CombiningView();
  // The dialog can be destroyed during the await, for instance with its window; the pointer then
  // turns null and there is nothing left to close.
  const QPointer<QWidget> shown(view);
  overlay::showDialog(context, view, false);
  // The layer is looked up from the view, so this has to follow `showDialog`. Qt drops the filter
  // by itself when the view is destroyed.
  if (OverlayLayer* layer = OverlayLayer::of(view)) layer->installEventFilter(view);
  std::exception_ptr failure;
  try {
    co_await std::move(operation);
  } catch (...) {
    failure = std::current_exception();
  }
  if (shown) overlay::close(shown);
  if (failure) std::rethrow_exception(failure);
}

// Does nothing without an app scope, a page stack or a waiting merge. When the user backs out at
// any question, it ends before the provider is asked to settle anything.
QCoro::Task<void> settlePendingMerge(QWidget* dashboard) {
  QPointer<QWidget> self(dashboard);
  AppScope* scope = AppScope::of(dashboard);
  if (!scope || !PageStack::of(dashboard)) co_return;
  GedcomProvider& trees = scope->gedcomProvider();
  // Held in the coroutine's frame, because the calls below take the merge by reference across
  // their awaits.
  const std::optional<DocumentMerge> merge = trees.refreshPendingMerge();
  if (!merge) co_return;
  const pelvox::ValuePtr body = co_await resolveConflicts(dashboard, *merge, kOtherSideOfServer);
  // The user may have left the dashboard while the page was open, so it is checked again before it
  // serves as the parent of the next dialog.
  if (!body || !PageStack::isMounted(self)) co_return;
  // The order matters: the question is awaited first, and the dashboard is then checked once more,
  // since it can go away while the question stands.
  if (!co_await acceptObjections(self, *merge, body) || !PageStack::isMounted(self)) co_return;
  // Made while the dashboard is known to be there, so the catch block needs no widget pointer
  // after the await.
  NoticeHandle notices(self);
  try {
    co_await whileCombining(self, trees.settlePendingMerge(body));
  } catch (...) {
    notices.show(QStringLiteral("Could not combine: ") + QString::fromStdString(app_errors::messageOfCurrent()));
  }
}

}  // namespace merge_conflicts

MergeConflictsState::MergeConflictsState(DocumentMerge merge, Resolve resolve)
    : merge_(std::move(merge)), resolve_(std::move(resolve)) {
  // An empty `resolve` falls back to the merge's own `resolve`; one that is passed in takes the
  // place of that step.
  if (!resolve_) resolve_ = [](const DocumentMerge& m, const Answers& answers) { return m.resolve(answers); };
}

// Answers are kept by the path of the conflict, not by its position. No value means not answered
// yet, which is different from any of the picks.
std::optional<MergePick> MergeConflictsState::pickOf(const MergeConflictItem& item) const {
  const auto it = picks_.find(item.conflict().path);
  if (it == picks_.end()) return std::nullopt;
  return it->second;
}

// Counts the items that have an answer rather than the size of `picks_`, so an answer for a path
// outside the present list would not count. `contains` adds 0 or 1.
int MergeConflictsState::chosen() const {
  int k = 0;
  for (const MergeConflictItem& item : items()) k += picks_.contains(item.conflict().path);
  return k;
}

bool MergeConflictsState::allAnswered() const { return chosen() == static_cast<int>(items().size()); }

// A later answer for the same conflict replaces the earlier one.
void MergeConflictsState::pick(const MergeConflictItem& item, MergePick answer) {
  picks_[item.conflict().path] = answer;
}

// Also overwrites answers the user gave one by one.
void MergeConflictsState::pickAll(MergePick answer) {
  for (const MergeConflictItem& item : items()) picks_[item.conflict().path] = answer;
}

// Has three outcomes. A body means the merge is complete. Null with a higher `pass_` means that
// the answers led to further conflicts, which are now the items. Null with `error_` set means that
// combining failed; the merge and the answers stay as they were, so the user can change a choice
// and try again.
pelvox::ValuePtr MergeConflictsState::apply() {
  try {
    // The result goes into a local first, so an exception leaves `merge_` untouched.
    DocumentMerge next = resolve_(merge_, picks_);
    if (next.merged()) return next.merged();
    merge_ = std::move(next);
    // These answers belonged to the conflicts just settled; the next ones must be answered afresh.
    picks_.clear();
    error_.reset();
    // Tells the page that the items have changed and that its list must be made anew.
    ++pass_;
  } catch (const std::exception& e) {
    error_ = QStringLiteral("These choices could not be combined: ") + QString::fromUtf8(e.what());
  } catch (...) {
    error_ = QStringLiteral("These choices could not be combined: ") + QStringLiteral("unknown error");
  }
  return nullptr;
}

namespace {

// Gives the value of a row's "answer" property; the user sees the labels set in `rebuildList`
// instead.
QString pickName(MergePick pick) {
  switch (pick) {
    case MergePick::mine:
      return QStringLiteral("mine");
    case MergePick::theirs:
      return QStringLiteral("theirs");
    case MergePick::original:
      return QStringLiteral("original");
  }
  return {};
}

// One answer of a card: a radio mark, a small label over the value; the whole
// row answers on a click, or on Space or Enter when it has the keyboard.
class ChoiceRow : public QFrame {
 public:
  ChoiceRow(const QString& label, const QString& value, std::function<void()> onPick, QWidget* parent)
      : QFrame(parent), onPick_(std::move(onPick)) {
    setObjectName(QStringLiteral("choiceRow"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    radio_ = new QLabel(this);
    row->addWidget(radio_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    TextStyle labelStyle = AppTheme::theme().text.labelSmall;
    labelStyle.size = 11;
    labelStyle.weight = 700;
    labelStyle.letterSpacing = 0.4;
    labelStyle.colour = ink::secondaryText;
    label_ = app_theme::plainLabel(label, labelStyle, this);
    texts->addWidget(label_);
    TextStyle valueStyle = AppTheme::theme().text.bodyMedium;
    valueStyle.size = 14;
    auto* shown = app_theme::plainLabel(value, valueStyle, this);
    shown->setWordWrap(true);
    // A label that handles its text would take the mouse itself; without that, a click on the
    // value reaches the row.
    shown->setTextInteractionFlags(Qt::NoTextInteraction);
    texts->addWidget(shown);
    row->addLayout(texts, 1);
    // Comes last because it needs `radio_`, and gives the row its first picture and border.
    setChosen(false);
  }

  // May be called again with the same value, as `rebuild()` does for rows that did not change.
  // Only the unchosen style has a focus rule, since a chosen row already has the 2 px brown border
  // that marks focus.
  void setChosen(bool chosen) {
    chosen_ = chosen;
    radio_->setPixmap(app_theme::iconPixmap(chosen ? QStringLiteral("circle-dot") : QStringLiteral("circle"),
                                            chosen ? ink::brown : ink::muted, 20));
    setStyleSheet(chosen ? QStringLiteral("#choiceRow { border: 2px solid %1; border-radius: 8px; background: %2; }")
                               .arg(app_theme::css(ink::brown), app_theme::css(app_theme::withOpacity(ink::brown, 0.06)))
                         : QStringLiteral("#choiceRow { border: 1px solid %1; border-radius: 8px; background: "
                                          "transparent; } #choiceRow:focus { border: 2px solid %2; }")
                               .arg(app_theme::css(ink::ornament), app_theme::css(ink::brown)));
    setProperty("chosen", chosen);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Letting go outside the row cancels the click. On the page `onPick_` ends in `rebuild()`,
    // which keeps this row, because a pick does not change the pass.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onPick_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Return and the keypad's Enter are separate keys in Qt. Other keys go to the base class, so
    // that moving the focus and the like still work.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      onPick_();
      return;
    }
    QFrame::keyPressEvent(event);
  }

 private:
  std::function<void()> onPick_;
  QLabel* radio_;
  QLabel* label_;
  bool chosen_ = false;
};

QPushButton* outlined(const QString& text, const QString& icon, QWidget* parent) {
  auto* button = new QPushButton(app_theme::icon(icon, ink::brown, 18), text, parent);
  button->setProperty("variant", QStringLiteral("outlined"));
  return button;
}

}  // namespace

MergeConflictsScreen::MergeConflictsScreen(DocumentMerge merge, QString otherName,
                                           MergeConflictsState::Resolve resolve, QWidget* parent)
    : PaneScaffold(QStringLiteral("Combine changes"), QString(), {}, new QWidget(), parent),
      state_(std::move(merge), std::move(resolve)),
      otherName_(std::move(otherName)) {
  setObjectName(QStringLiteral("mergeConflictsScreen"));
  // Fetches the empty widget given to `PaneScaffold` above. This relies on the body being the
  // second item of the scaffold's layout, so a change of that order would build the page into the
  // wrong widget.
  QWidget* body = layout()->itemAt(1)->widget();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* band = new QWidget(body);
  band->setObjectName(QStringLiteral("conflictsHeader"));
  band->setAttribute(Qt::WA_StyledBackground);
  band->setStyleSheet(QStringLiteral("#conflictsHeader { background: %1; }").arg(app_theme::css(ink::headerBand)));
  auto* bandColumn = new QVBoxLayout(band);
  bandColumn->setContentsMargins(24, 12, 24, 12);
  bandColumn->setSpacing(10);
  TextStyle sentence = AppTheme::theme().text.bodyMedium;
  sentence.size = 13;
  header_ = app_theme::plainLabel(QString(), sentence, band);
  header_->setObjectName(QStringLiteral("conflictsSentence"));
  header_->setWordWrap(true);
  bandColumn->addWidget(header_);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  allMine_ = outlined(QStringLiteral("Keep all mine"), QStringLiteral("user"), band);
  allTheirs_ = outlined(QStringLiteral("Take all theirs"), QStringLiteral("users"), band);
  buttons->addWidget(allMine_);
  buttons->addWidget(allTheirs_);
  buttons->addStretch(1);
  bandColumn->addLayout(buttons);
  column->addWidget(band);
  connect(allMine_, &QPushButton::clicked, this, [this] {
    state_.pickAll(MergePick::mine);
    rebuild();
  });
  connect(allTheirs_, &QPushButton::clicked, this, [this] {
    state_.pickAll(MergePick::theirs);
    rebuild();
  });

  auto* divider = new QFrame(body);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::divider)));
  column->addWidget(divider);

  auto* scroll = new QScrollArea(body);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  list_ = new QWidget(scroll);
  listColumn_ = new QVBoxLayout(list_);
  listColumn_->setContentsMargins(24, 16, 24, 16);
  listColumn_->setSpacing(10);
  scroll->setWidget(list_);
  // The list alone takes the spare height, so the header, the error and the buttons stay in view
  // while it scrolls.
  column->addWidget(scroll, 1);

  TextStyle red = AppTheme::theme().text.bodyMedium;
  red.colour = AppTheme::theme().colours.error;
  error_ = app_theme::plainLabel(QString(), red, body);
  error_->setObjectName(QStringLiteral("conflictsError"));
  error_->setWordWrap(true);
  error_->setContentsMargins(24, 8, 24, 0);
  column->addWidget(error_);

  auto* bottom = new QWidget(body);
  auto* bottomRow = new QHBoxLayout(bottom);
  bottomRow->setContentsMargins(24, 8, 16, 12);
  counter_ = app_theme::plainLabel(QString(), AppTheme::theme().text.bodyMedium, bottom);
  counter_->setObjectName(QStringLiteral("conflictsCounter"));
  bottomRow->addWidget(counter_, 1);
  notNow_ = new QPushButton(QStringLiteral("Not now"), bottom);
  notNow_->setProperty("variant", QStringLiteral("text"));
  combine_ = new QPushButton(QStringLiteral("Combine"), bottom);
  combine_->setObjectName(QStringLiteral("combine"));
  bottomRow->addWidget(notNow_);
  bottomRow->addWidget(combine_);
  column->addWidget(bottom);
  connect(notNow_, &QPushButton::clicked, this, [this] {
    // Popping without a value is the "no answer" that `resolveConflicts` turns into a null body;
    // the picks go with the page.
    if (PageStack* stack = PageStack::of(this)) stack->pop();
  });
  connect(combine_, &QPushButton::clicked, this, &MergeConflictsScreen::combine);
  // Must come last, since it writes to the header, list, error, counter and button made above.
  rebuild();
}

// The button is disabled until everything is answered, and the check here holds the same rule for
// any other caller.
void MergeConflictsScreen::combine() {
  if (!state_.allAnswered()) return;
  if (pelvox::ValuePtr body = state_.apply()) {
    // The variant must hold exactly a `pelvox::ValuePtr`, the type `resolveConflicts` reads back
    // from it.
    if (PageStack* stack = PageStack::of(this)) stack->pop(QVariant::fromValue(body));
    return;
  }
  // No body came back: there are either further conflicts or an error, and `rebuild()` shows both
  // from the state.
  rebuild();
}

// Throws the whole list away and makes it from the present items. `rebuild()` calls it only when
// the pass has changed, because it replaces the row widgets and with them any keyboard focus they
// had.
void MergeConflictsScreen::rebuildList() {
  // `takeAt` hands over the layout item but not its widget, so the two are deleted separately. The
  // closing stretch has no widget and only its item goes.
  while (QLayoutItem* item = listColumn_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // Both hold plain pointers to the widgets just given up, so they are emptied before new ones are
  // added.
  rows_.clear();
  headings_.clear();
  const std::vector<MergeConflictItem>& items = state_.items();
  for (const merge_conflicts::SubjectGroup& group : merge_conflicts::groupBySubject(items)) {
    TextStyle headingStyle = AppTheme::theme().text.titleMedium;
    headingStyle.size = 15;
    headingStyle.weight = 700;
    QLabel* heading = app_theme::plainLabel(QString::fromStdString(group.subject), headingStyle, list_);
    heading->setWordWrap(true);
    headings_.push_back(heading);
    listColumn_->addWidget(heading);
    for (int index : group.items) {
      const MergeConflictItem& item = items[index];
      auto* card = new QFrame(list_);
      card->setObjectName(QStringLiteral("conflictCard"));
      card->setStyleSheet(QStringLiteral("#conflictCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                              .arg(app_theme::css(ink::card), app_theme::css(ink::hairline)));
      auto* cardColumn = new QVBoxLayout(card);
      cardColumn->setContentsMargins(16, 14, 16, 14);
      cardColumn->setSpacing(8);
      TextStyle title = AppTheme::theme().text.titleSmall;
      title.size = 14;
      title.weight = 600;
      QLabel* detail = app_theme::plainLabel(QString::fromStdString(item.detail()), title, card);
      detail->setWordWrap(true);
      cardColumn->addWidget(detail);
      TextStyle muted = AppTheme::theme().text.bodySmall;
      muted.size = 12;
      muted.colour = ink::secondaryText;
      QLabel* before = app_theme::plainLabel(
          QStringLiteral("Before either change: ") + QString::fromStdString(item.originalText()), muted, card);
      before->setWordWrap(true);
      cardColumn->addWidget(before);
      for (MergePick answer : merge_conflicts::choicesOf(item)) {
        QString label;
        QString value;
        switch (answer) {
          case MergePick::mine:
            label = QStringLiteral("YOURS");
            value = QString::fromStdString(item.mineText());
            break;
          case MergePick::theirs:
            label = merge_conflicts::theirsLabel(otherName_);
            value = QString::fromStdString(item.theirsText());
            break;
          case MergePick::original:
            label = merge_conflicts::kNeitherLabel;
            value = QString::fromStdString(item.originalText());
            break;
        }
        auto* row = new ChoiceRow(label, value,
                                  [this, index, answer] {
                                    state_.pick(state_.items()[index], answer);
                                    rebuild();
                                  },
                                  card);
        // The row is a plain frame to assistive tools, so it is given its label and value as one
        // name, such as "YOURS: 13 JUN 1877".
        row->setAccessibleName(label + QStringLiteral(": ") + value);
        row->setProperty("answer", pickName(answer));
        // The key pairs the item's index with the answer, so `rebuild()` can tell which row
        // matches the current pick.
        rows_[{index, answer}] = row;
        cardColumn->addWidget(row);
      }
      listColumn_->addWidget(card);
    }
  }
  // Keeps a short list at the top; it was removed with the other items, so it is added again.
  listColumn_->addStretch(1);
  listedPass_ = state_.pass();
}

// Brings the page in line with the state after any change. For a mere pick the row widgets stay
// and only their marks change, which keeps the focus and the scroll position; new rows come only
// with a new pass.
void MergeConflictsScreen::rebuild() {
  const int total = static_cast<int>(state_.items().size());
  header_->setText(merge_conflicts::headerText(otherName_, total));
  if (listedPass_ != state_.pass()) rebuildList();
  for (auto& [key, row] : rows_) {
    const std::optional<MergePick> pick = state_.pickOf(state_.items()[key.first]);
    // An unanswered item gives an empty optional, which equals no answer, so none of its rows is
    // marked.
    static_cast<ChoiceRow*>(row)->setChosen(pick == key.second);
  }
  error_->setText(state_.error().value_or(QString()));
  // Hidden when there is no error, so that the empty label and its margins take no room.
  error_->setVisible(state_.error().has_value());
  counter_->setText(merge_conflicts::counterText(state_.chosen(), total));
  combine_->setEnabled(state_.allAnswered());
}

QString MergeConflictsScreen::header() const { return header_->text(); }
QString MergeConflictsScreen::counter() const { return counter_->text(); }
// `isVisibleTo` asks whether the label would show along with the page, so the answer is right even
// while the page itself is not on the screen.
QString MergeConflictsScreen::errorShown() const { return error_->isVisibleTo(this) ? error_->text() : QString(); }

// Null when the index is not in the list, or when the item does not offer that answer, as with an
// original that does not differ.
QWidget* MergeConflictsScreen::choiceRow(int item, MergePick answer) const {
  const auto it = rows_.find({item, answer});
  return it == rows_.end() ? nullptr : it->second;
}

// In the order shown, which is the order in which the subjects first appear among the items.
QStringList MergeConflictsScreen::headings() const {
  QStringList texts;
  for (QLabel* heading : headings_) texts << heading->text();
  return texts;
}
