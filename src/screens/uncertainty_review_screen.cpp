/*
 * Lets the user load a JSON file of uncertain links, narrow its items by type and decision, and
 * settle them one card at a time, with confirmations sent to the open tree through GedcomProvider.
 * `ReviewState` holds the document, the filters and the load status, and the page reads it to
 * build its widgets. A click changes the state first and then requests a rebuild, which replaces
 * the whole content below the title, so the widgets keep no state of their own worth saving. Items
 * are addressed by their index in the file throughout, from `visible()` to the card's buttons and
 * back into `decide` and `choose`. A load runs as a coroutine: the loading flag is set before the
 * file dialog opens and cleared when its answer is handled.
 */
#include "screens/uncertainty_review_screen.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <tuple>

#include "app/open_tree/gedcom_provider.h"
#include "models/uncertainty_file.h"
#include "theme/app_theme.h"
#include "widgets/notice_host.h"

// ---- ReviewState ----

void ReviewState::startLoad() {
  // Stays set until `finishLoad`; meanwhile `load` returns at once and the load buttons are
  // disabled.
  loading_ = true;
  error_.reset();
}

// Takes the dialog's answer and leaves the state either fully switched to the new document or as
// it was, plus an error text. `hideDecided_` is not reset, so a new file opens with that switch as
// the user left it.
void ReviewState::finishLoad(const std::optional<PickedFile>& picked) {
  // Cleared before the early return below, so a cancelled dialog also enables the load buttons
  // again.
  loading_ = false;
  if (!picked) return;
  try {
    // A file that was picked but gave no bytes takes the same path as one that cannot be parsed:
    // the catch below turns both into the error text.
    if (!picked->bytes) throw UncertaintyFileError("Exception: Could not read file");
    // Parsed into a local first: if `read` throws, `doc_`, `fileName_` and `filter_` have not been
    // touched and still belong together.
    UncertaintyDoc doc = uncertainty_file::read(*picked->bytes);
    doc_ = std::move(doc);
    fileName_ = picked->name;
    // The type filtered on before may not occur in the new file, which would leave the list empty
    // with no chip marked.
    filter_ = "all";
  } catch (const UncertaintyFileError& e) {
    error_ = e.what();
  }
}

// The results are positions in the full item list, not in the filtered one, so they can be handed
// to `decide` and `choose` as they are. With types parentage, death-identity, parentage and the
// filter on "parentage", the result is 0, 2. It is empty without a document.
std::vector<std::size_t> ReviewState::visible() const {
  std::vector<std::size_t> out;
  if (!doc_) return out;
  for (std::size_t i = 0; i < doc_->items().size(); ++i) {
    const UncertaintyItem& item = doc_->items()[i];
    // "all" is the value of the first chip and lets each type through; other values are compared
    // with the item's raw type, not its label.
    if (filter_ != "all" && filter_ != item.type()) continue;
    if (hideDecided_ && item.decision() != UncertaintyDecision::pending) continue;
    out.push_back(i);
  }
  return out;
}

// Confirmed items count in both figures. Of five items with two confirmed, one rejected and two
// pending, this gives confirmed 2, decided 3 and total 5.
ReviewState::Tally ReviewState::tally() const {
  Tally t;
  if (!doc_) return t;
  t.total = doc_->items().size();
  for (const UncertaintyItem& item : doc_->items()) {
    if (item.decision() != UncertaintyDecision::pending) ++t.decided;
    if (item.decision() == UncertaintyDecision::confirmed) ++t.confirmed;
  }
  return t;
}

// `value` is the raw type that `visible()` compares with, while `label` is only for display. Keep
// them apart: a filter set to the label would match no item of a type that has its own wording.
std::vector<ReviewState::Chip> ReviewState::chips() const {
  std::vector<Chip> out;
  if (!doc_) return out;
  out.push_back({"all", QStringLiteral("All (%1)").arg(doc_->items().size())});
  for (const auto& [type, count] : doc_->byType()) {
    out.push_back({type, uncertainty_review_screen::typeLabel(type) + QStringLiteral(" (%1)").arg(count)});
  }
  return out;
}

// The result is true only for a confirmation that could not be applied. Rejecting, skipping,
// undoing and an index outside the file all give false, so the caller has no refusal to report for
// them.
bool ReviewState::decide(std::size_t index, UncertaintyDecision decision,
                         const std::function<bool(const UncertaintyItem&)>& apply) {
  if (!doc_ || index >= doc_->items().size()) return false;
  UncertaintyItem& item = doc_->items()[index];
  // Undo comes this way too, as a decision of pending. None of these decisions calls `apply`, so
  // the tree is not asked to change.
  if (decision != UncertaintyDecision::confirmed) {
    item.setDecision(decision);
    return false;
  }
  bool applied = false;
  try {
    // Runs before the decision is recorded, so an item is marked confirmed only after `apply` has
    // returned true.
    applied = apply(item);
  } catch (const UncertaintyFormatException&) {
    // An id that is not a text names nothing in the tree.
    applied = false;
  }
  // A refused confirmation ends as skipped rather than pending, so it counts as decided in the
  // tally and its card offers Undo, from where it can be tried again.
  item.setDecision(applied ? UncertaintyDecision::confirmed : UncertaintyDecision::skipped);
  return !applied;
}

// Only the item index is checked here. The candidate number is stored as given, so the caller must
// pass a valid position; the cards pass the index of their own candidate row.
void ReviewState::choose(std::size_t index, std::int64_t candidate) {
  if (doc_ && index < doc_->items().size()) doc_->items()[index].setChosen(candidate);
}

// ---- Texts ----

namespace uncertainty_review_screen {

// A type without its own wording is shown as the file spells it, so new types still get a readable
// chip and badge.
QString typeLabel(const std::string& type) {
  if (type == "parentage") return QStringLiteral("Parent link");
  if (type == "marriage-family") return QStringLiteral("Marriage link");
  if (type == "death-identity") return QStringLiteral("Death link");
  if (type == "family-span") return QStringLiteral("Family span");
  return QString::fromStdString(type);
}

// "parentage" has no line of its own: it shares the final brown with types that are not listed.
QRgb typeColour(const std::string& type) {
  if (type == "marriage-family") return 0xFFB8872A;
  if (type == "death-identity") return 0xFF9B2335;
  if (type == "family-span") return 0xFF8A7A6A;
  return 0xFF7A4F2D;
}

// The limits are inclusive and tested from the top: 0.78 is Likely, 0.77 and 0.70 are Possible,
// 0.69 is Tentative. The band comes from the raw score, not from the percentage printed beside it.
QString confidence(double score) {
  const QString band = score >= 0.78   ? QStringLiteral("Likely")
                       : score >= 0.70 ? QStringLiteral("Possible")
                                       : QStringLiteral("Tentative");
  return band + QStringLiteral(" \u00b7 %1%").arg(uncertainty_file::percent(score));
}

QString candidateScore(const Candidate& candidate) {
  const UncertaintyJson& data = candidate.data();
  // Stays 0 when the data is not an object, has no "score" or holds something other than a number
  // there, such as a text; the type is checked before the value is converted.
  double score = 0;
  if (data.is_object()) {
    const auto it = data.find("score");
    if (it != data.end() && it->is_number()) score = it->get<double>();
  }
  return QStringLiteral("%1%").arg(uncertainty_file::percent(score));
}

// Reads "2 confirmed · 3/5 decided" for confirmed 2, decided 3 and total 5.
QString tallyText(const ReviewState::Tally& t) {
  return QStringLiteral("%1 confirmed \u00b7 %2/%3 decided").arg(t.confirmed).arg(t.decided).arg(t.total);
}

// The missing tree is tested first, so without one the red band appears whatever the counts are.
std::optional<Banner> banner(bool treeOpen, std::int64_t covered, std::int64_t total, const QString& treeName) {
  if (!treeOpen) {
    return Banner{0xFF9B2335, QStringLiteral("alert-triangle"),
                  QStringLiteral("No family tree is open. Open the .ged this file was generated alongside, then "
                                 "confirmations can be applied.")};
  }
  // Doubling the covered count avoids the rounding of an integer division. With 3 of 7 covered, 6
  // is below 7 and the band shows, whereas 7 / 2 would round to 3 and hide it. Exactly half, such
  // as 5 of 10, shows no band, and neither does a file without items.
  if (total == 0 || covered * 2 >= total) return std::nullopt;
  return Banner{0xFFB8872A, QStringLiteral("info-circle"),
                QStringLiteral("Only %1 of %2 items match the open tree \"%3\". This review file may belong to a "
                               "different GEDCOM.")
                    .arg(covered)
                    .arg(total)
                    .arg(treeName)};
}

QString decisionText(UncertaintyDecision decision) {
  switch (decision) {
    case UncertaintyDecision::confirmed:
      return QStringLiteral("Confirmed");
    case UncertaintyDecision::rejected:
      return QStringLiteral("Rejected");
    case UncertaintyDecision::skipped:
      return QStringLiteral("Skipped");
    case UncertaintyDecision::pending:
      break;
  }
  // Pending has no text; the card draws its decision chip only for other decisions.
  return {};
}

// The default covers confirmed, and also pending, for which the card draws no chip.
QRgb decisionColour(UncertaintyDecision decision) {
  switch (decision) {
    case UncertaintyDecision::rejected:
      return 0xFF9B2335;
    case UncertaintyDecision::skipped:
      return 0xFFAA8C6E;
    default:
      return 0xFF7A4F2D;
  }
}

}  // namespace uncertainty_review_screen

// ---- The page ----

using namespace uncertainty_review_screen;

namespace {

// Wraps by default, for the summaries and notes of unknown length. Short labels that share a row
// with others, such as the tally and the scores, have wrapping switched off again by the caller.
QLabel* text(const QString& value, int size, int weight, QRgb colour, QWidget* parent) {
  QLabel* label = app_theme::plainLabel(value, TextStyle{app_theme::kLato, size, weight, {}, colour}, parent);
  label->setWordWrap(true);
  return label;
}

QString decisionIcon(UncertaintyDecision decision) {
  switch (decision) {
    case UncertaintyDecision::rejected:
      return QStringLiteral("circle-x");
    case UncertaintyDecision::skipped:
      return QStringLiteral("circle-minus");
    default:
      return QStringLiteral("circle-check");
  }
}

// The header's "Load another file" button.
QWidget* loadAnotherButton() {
  auto* button = new QToolButton();
  // The constructor finds the button again by this name, so the two must change together.
  button->setObjectName(QStringLiteral("loadAnother"));
  button->setIcon(app_theme::icon(QStringLiteral("folder-open"), ink::brown, 22));
  button->setToolTip(QStringLiteral("Load another file"));
  button->setAutoRaise(true);
  return button;
}

}  // namespace

// The button is created inside the call to the base constructor, before this class's own members
// are initialised. It therefore cannot be stored in `loadAnother_` there and is looked up by name
// in the body.
UncertaintyReviewScreen::UncertaintyReviewScreen(GedcomProvider& trees, FileDialogs& dialogs, QWidget* parent)
    : PaneScaffold(QStringLiteral("Review Imports"), QStringLiteral("folder-check"), {loadAnotherButton()},
                   new QWidget(), parent),
      trees_(trees),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("uncertaintyReviewScreen"));
  loadAnother_ = findChild<QToolButton*>(QStringLiteral("loadAnother"));
  // Takes the second entry of the scaffold's layout as the body, so this depends on the order in
  // which `PaneScaffold` lays out its parts.
  holder_ = layout()->itemAt(1)->widget();
  auto* column = new QVBoxLayout(holder_);
  column->setContentsMargins(0, 0, 0, 0);
  connect(loadAnother_, &QToolButton::clicked, this, [this] { load(); });
  // A change of the tree rebuilds the page too, because the coverage band depends on which tree is
  // open.
  connect(&trees_, &GedcomProvider::changed, this, &UncertaintyReviewScreen::refresh);
  // Called directly rather than through `refresh`, so the page already has content when the
  // constructor ends.
  rebuild();
}

// Goes through the posted call instead of rebuilding here, since callers are often slots of the
// very widgets a rebuild replaces.
void UncertaintyReviewScreen::refresh() { rebuildLater_.request(); }

// Runs the change at once and only then asks for the rebuild, so callers may pass lambdas that
// capture locals by reference. The name hides QWidget::update within this class.
void UncertaintyReviewScreen::update(const std::function<void()>& change) {
  change();
  refresh();
}

void UncertaintyReviewScreen::rebuild() {
  // The start page has its own load button, so this one appears only once there is a document.
  loadAnother_->setVisible(state_.doc().has_value());
  loadAnother_->setEnabled(!state_.loading());
  // What was shown goes on a later turn: this may run inside one of its slots.
  if (content_) {
    // Hidden and taken out of the layout at once, because deleteLater keeps the widget alive until
    // control returns to the event loop; until then it would share the space with the new content.
    content_->hide();
    holder_->layout()->removeWidget(content_);
    content_->deleteLater();
  }
  // The document alone decides which page appears. After a failed first load there is still none,
  // so the start page returns and shows the error.
  content_ = state_.doc() ? buildReview() : buildEmpty();
  holder_->layout()->addWidget(content_);
}

// Opens the file dialog and waits for it without blocking the page. Both load buttons come here,
// and the guard on the first line lets only one load run at a time.
QCoro::Task<void> UncertaintyReviewScreen::load() {
  if (state_.loading()) co_return;
  // Must come before the co_await: a second click while the dialog is open then finds the loading
  // flag set.
  update([this] { state_.startLoad(); });
  // The page can be destroyed while the dialog is open. The pointer then becomes null, and it is
  // tested before `this` is used again.
  QPointer<UncertaintyReviewScreen> self(this);
  QString title = QStringLiteral("Open uncertainties file");
  QStringList extensions{QStringLiteral("json")};
  const std::optional<PickedFile> picked = co_await dialogs_.pickFile(std::move(title), std::move(extensions));
  // Dropped when the page was left meanwhile.
  if (!self) co_return;
  // `picked` can be captured by reference because `update` runs the change before it returns.
  update([this, &picked] { state_.finishLoad(picked); });
}

// Records the decision through `ReviewState`, which calls `applyUncertainty` only for a
// confirmation. A refusal is reported in a notice, as the card itself will only say Skipped.
void UncertaintyReviewScreen::decide(std::size_t index, UncertaintyDecision decision) {
  GedcomProvider& trees = trees_;
  const bool refused =
      state_.decide(index, decision, [&trees](const UncertaintyItem& item) { return trees.applyUncertainty(item); });
  if (refused) NoticeHandle(this).show(kRefused, 4000);
  // Requested after a refusal as well, because the item has then become skipped and its card, the
  // tally and perhaps the visible list have changed.
  refresh();
}

QWidget* UncertaintyReviewScreen::buildEmpty() {
  auto* page = new QWidget();
  page->setObjectName(QStringLiteral("reviewStart"));
  auto* outer = new QHBoxLayout(page);
  auto* box = new QWidget(page);
  box->setMaximumWidth(460);
  auto* column = new QVBoxLayout(box);
  column->setSpacing(12);
  // Together with the stretch added at the end, this keeps the column centred vertically.
  column->addStretch(1);
  auto* icon = new QLabel(box);
  icon->setPixmap(app_theme::iconPixmap(QStringLiteral("folder-check"), ink::brown, 64));
  column->addWidget(icon, 0, Qt::AlignHCenter);
  QLabel* heading = app_theme::plainLabel(QStringLiteral("Review imported relationships"),
                                          AppTheme::theme().text.headlineSmall, box);
  heading->setAlignment(Qt::AlignCenter);
  heading->setWordWrap(true);
  column->addWidget(heading);
  QLabel* intro = text(QStringLiteral("Load an \"uncertainties.json\" produced by the BMD importer. Open the matching "
                                      ".ged first so confirmations can be applied to it."),
                       14, 400, ink::secondaryText, box);
  intro->setAlignment(Qt::AlignCenter);
  column->addWidget(intro);
  if (state_.error()) {
    QLabel* error = text(QString::fromStdString(*state_.error()), 13, 400, AppTheme::theme().colours.error, box);
    error->setObjectName(QStringLiteral("reviewError"));
    error->setAlignment(Qt::AlignCenter);
    // Lets the user select the error text and copy it.
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(error);
  }
  // While a load runs the button shows the refresh icon and is disabled; the rebuild requested by
  // `startLoad` and `finishLoad` through `update` switches it both ways.
  auto* button = new QPushButton(state_.loading() ? app_theme::icon(QStringLiteral("refresh"), 0xFFFFFFFF, 18)
                                                  : app_theme::icon(QStringLiteral("file-upload"), 0xFFFFFFFF, 18),
                                 QStringLiteral("Load uncertainties.json"), box);
  button->setObjectName(QStringLiteral("loadFile"));
  button->setEnabled(!state_.loading());
  connect(button, &QPushButton::clicked, this, [this] { load(); });
  column->addWidget(button, 0, Qt::AlignHCenter);
  column->addStretch(1);
  outer->addWidget(box);
  return page;
}

QWidget* UncertaintyReviewScreen::buildHeader() {
  auto* band = new QWidget();
  band->setObjectName(QStringLiteral("reviewHeader"));
  // Makes this plain QWidget paint the background given by its style sheet.
  band->setAttribute(Qt::WA_StyledBackground);
  // The selector by object name keeps the background on the band itself; a bare rule would also
  // apply to the labels and chips inside it.
  band->setStyleSheet(QStringLiteral("#reviewHeader { background: %1; }").arg(app_theme::css(ink::headerBand)));
  auto* column = new QVBoxLayout(band);
  column->setContentsMargins(16, 10, 16, 10);
  auto* first = new QHBoxLayout();
  auto* icon = new QLabel(band);
  icon->setPixmap(app_theme::iconPixmap(QStringLiteral("folder-check"), ink::brown, 18));
  first->addWidget(icon);
  auto* name = new ElidedLabel(band);
  name->setObjectName(QStringLiteral("reviewFileName"));
  name->setFullText(state_.fileName() ? QString::fromStdString(*state_.fileName()) : QStringLiteral("uncertainties"));
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  first->addWidget(name, 1);
  QLabel* tally = text(tallyText(state_.tally()), 12, 400, ink::secondaryText, band);
  tally->setWordWrap(false);
  tally->setObjectName(QStringLiteral("reviewTally"));
  first->addWidget(tally);
  column->addLayout(first);
  auto* chipsScroll = new QScrollArea(band);
  chipsScroll->setFrameShape(QFrame::NoFrame);
  chipsScroll->setWidgetResizable(true);
  chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipsScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* chips = new QWidget();
  chips->setObjectName(QStringLiteral("reviewChips"));
  auto* row = new QHBoxLayout(chips);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  // A chip that is on uses brown for both text and border, which is why %2 appears twice in its
  // style; one that is off uses separate colours for the two.
  const auto chipStyle = [](bool on) {
    return on ? QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %2; border-radius: 12px; "
                               "padding: 4px 10px; }")
                    .arg(app_theme::css(app_theme::withOpacity(ink::brown, 0.15)), app_theme::css(ink::brown))
              : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                               "border-radius: 12px; padding: 4px 10px; }")
                    .arg(app_theme::css(ink::text), app_theme::css(ink::ornament));
  };
  for (const ReviewState::Chip& chip : state_.chips()) {
    auto* button = new QPushButton(chip.label, chips);
    button->setObjectName(QStringLiteral("filterChip"));
    button->setCheckable(true);
    // The chips are not in a button group. Only one is marked because each is compared with the
    // current filter, and the rebuild after a click sets the check marks and styles anew.
    button->setChecked(chip.value == state_.filter());
    button->setStyleSheet(chipStyle(chip.value == state_.filter()));
    // The value is copied into the slot, since `chip` refers to a list that is gone once the loop
    // ends.
    connect(button, &QPushButton::clicked, this, [this, value = chip.value] { update([&] { state_.setFilter(value); }); });
    row->addWidget(button);
  }
  row->addSpacing(8);
  auto* hide = new QPushButton(QStringLiteral("Hide decided"), chips);
  hide->setObjectName(QStringLiteral("hideDecided"));
  hide->setCheckable(true);
  // Set before the signal is connected. Connected first, a build with the switch on would emit
  // toggled, request another rebuild, and so on without end.
  hide->setChecked(state_.hideDecided());
  hide->setStyleSheet(chipStyle(state_.hideDecided()));
  connect(hide, &QPushButton::toggled, this, [this](bool on) { update([&] { state_.setHideDecided(on); }); });
  row->addWidget(hide);
  row->addStretch(1);
  chipsScroll->setWidget(chips);
  // Measured after the chips have been added, so the strip is as tall as its buttons; chips that
  // do not fit the width are reached by scrolling sideways.
  chipsScroll->setFixedHeight(chips->sizeHint().height() + 4);
  column->addWidget(chipsScroll);
  return band;
}

// Gives null when no band is needed, and the caller must test for that. It reads the document
// without checking it, so it may run only while one is loaded, as it does from `buildReview`.
QWidget* UncertaintyReviewScreen::buildBanner() {
  const std::optional<GedcomDocument>& tree = trees_.document();
  // Both stay 0 without a tree; `banner` does not look at them in that case.
  std::int64_t covered = 0, total = 0;
  if (tree) {
    try {
      std::tie(covered, total) = trees_.coverageFor(state_.doc()->items());
    } catch (const UncertaintyFormatException&) {
      // An id that is not a text matches nothing; no band.
      covered = total = 0;
    }
  }
  // The fallback name also covers the case without a tree, but the text of the red band does not
  // use it.
  const QString name = tree && tree->filename() ? QString::fromStdString(*tree->filename()) : QStringLiteral("New Family Tree");
  const std::optional<Banner> band = banner(tree.has_value(), covered, total, name);
  if (!band) return nullptr;
  auto* box = new QWidget();
  box->setObjectName(QStringLiteral("coverageBanner"));
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(
      QStringLiteral("#coverageBanner { background: %1; }").arg(app_theme::css(app_theme::withOpacity(band->colour, 0.12))));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(16, 8, 16, 8);
  auto* icon = new QLabel(box);
  icon->setPixmap(app_theme::iconPixmap(band->icon, band->colour, 18));
  row->addWidget(icon, 0, Qt::AlignTop);
  QLabel* label = text(band->text, 12, 400, band->colour, box);
  label->setObjectName(QStringLiteral("coverageText"));
  row->addWidget(label, 1);
  return box;
}

// The header and the coverage band are built whether or not the filters leave anything to show, so
// the user can always change the filters back. Requires a loaded document.
QWidget* UncertaintyReviewScreen::buildReview() {
  auto* page = new QWidget();
  page->setObjectName(QStringLiteral("reviewPage"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildHeader());
  if (QWidget* band = buildBanner()) column->addWidget(band);
  const std::vector<std::size_t> shown = state_.visible();
  if (shown.empty()) {
    QLabel* nothing = text(QStringLiteral("Nothing to show"), 14, 400, ink::secondaryText, page);
    nothing->setObjectName(QStringLiteral("nothingToShow"));
    QFont italic = nothing->font();
    italic.setItalic(true);
    nothing->setFont(italic);
    nothing->setAlignment(Qt::AlignCenter);
    column->addWidget(nothing, 1);
    return page;
  }
  auto* scroll = new QScrollArea(page);
  scroll->setFrameShape(QFrame::NoFrame);
  // Makes the list follow the width of the pane, so the texts on the cards wrap instead of running
  // out of view.
  scroll->setWidgetResizable(true);
  auto* list = new QWidget();
  list->setObjectName(QStringLiteral("reviewCards"));
  auto* cards = new QVBoxLayout(list);
  cards->setContentsMargins(16, 12, 16, 16);
  cards->setSpacing(10);
  // `index` is the item's position in the file, not its place among the cards shown.
  for (std::size_t index : shown) cards->addWidget(buildCard(index));
  // Takes up the spare height, so that a few cards stay at the top at their natural size.
  cards->addStretch(1);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);
  return page;
}

// Builds one card from the item as it stands now. `item` is used only during the build; the slots
// keep the index and have `ReviewState` look the item up again, with a range check.
QWidget* UncertaintyReviewScreen::buildCard(std::size_t index) {
  const UncertaintyItem& item = state_.doc()->items()[index];
  const QRgb colour = typeColour(item.type());
  const bool pending = item.decision() == UncertaintyDecision::pending;
  auto* card = new QWidget();
  card->setObjectName(QStringLiteral("reviewCard"));
  card->setAttribute(Qt::WA_StyledBackground);
  // A pending card has a border in a faint shade of its type's colour; once decided, it falls back
  // to the neutral hairline.
  card->setStyleSheet(QStringLiteral("#reviewCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                          .arg(app_theme::css(ink::card),
                               app_theme::css(pending ? app_theme::withOpacity(colour, 0.35) : ink::hairline)));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(8);
  auto* top = new QHBoxLayout();
  QLabel* badge = new QLabel(typeLabel(item.type()).toUpper(), card);
  badge->setObjectName(QStringLiteral("typeBadge"));
  // The label can be a type taken straight from the file, and QLabel would otherwise detect markup
  // in it and render it.
  badge->setTextFormat(Qt::PlainText);
  badge->setStyleSheet(QStringLiteral("background: %1; color: %2; font-weight: 700; font-size: 10px; "
                                      "letter-spacing: 1px; border-radius: 6px; padding: 2px 6px;")
                           .arg(app_theme::css(app_theme::withOpacity(colour, 0.14)), app_theme::css(colour)));
  top->addWidget(badge);
  QLabel* sure = text(confidence(item.score()), 12, 400, ink::secondaryText, card);
  sure->setObjectName(QStringLiteral("confidence"));
  sure->setWordWrap(false);
  top->addWidget(sure);
  top->addStretch(1);
  if (!pending) {
    const QRgb c = decisionColour(item.decision());
    auto* chip = new QLabel(card);
    chip->setObjectName(QStringLiteral("decisionChip"));
    chip->setTextFormat(Qt::PlainText);
    chip->setText(decisionText(item.decision()));
    chip->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 2px 8px;")
                            .arg(app_theme::css(app_theme::withOpacity(c, 0.14)), app_theme::css(c)));
    auto* chipIcon = new QLabel(card);
    chipIcon->setPixmap(app_theme::iconPixmap(decisionIcon(item.decision()), c, 14));
    top->addWidget(chipIcon);
    top->addWidget(chip);
  }
  column->addLayout(top);
  QLabel* summary = text(QString::fromStdString(item.summary()), 14, 500, ink::text, card);
  summary->setObjectName(QStringLiteral("itemSummary"));
  column->addWidget(summary);

  const std::vector<Candidate>& candidates = item.candidates();
  // With a single candidate there is nothing to choose, so the row gets neither a radio button nor
  // a highlighted border.
  const bool several = candidates.size() >= 2;
  // Each radio button sits in its own row widget, and Qt makes radio buttons exclusive only among
  // those with the same parent. The group makes them exclusive across the rows.
  auto* group = new QButtonGroup(card);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Converted to the signed type of `chosen()` before comparing. A chosen number outside the
    // list matches no row, so no candidate is marked.
    const bool atChosen = static_cast<std::int64_t>(i) == item.chosen();
    auto* row = new QWidget(card);
    row->setObjectName(QStringLiteral("candidateRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(QStringLiteral("#candidateRow { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(app_theme::css(app_theme::withOpacity(0xFFEDE3CA, 0.5)),
                                app_theme::css(several && atChosen ? app_theme::withOpacity(colour, 0.5)
                                                                   : ink::hairline)));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 6, 10, 6);
    if (several) {
      auto* radio = new QRadioButton(row);
      radio->setObjectName(QStringLiteral("candidateRadio"));
      radio->setChecked(atChosen);
      // The choice is locked once the item is decided and opens again after Undo.
      radio->setEnabled(pending);
      group->addButton(radio, static_cast<int>(i));
      // `clicked` is not emitted by setChecked, so marking the chosen row above does not count as
      // a choice by the user.
      connect(radio, &QRadioButton::clicked, this,
              [this, index, i] { update([&] { state_.choose(index, static_cast<std::int64_t>(i)); }); });
      line->addWidget(radio);
    }
    std::string summaryLine;
    // A candidate whose line cannot be formed is shown as Unknown, and the rest of the card is
    // still built.
    try {
      summaryLine = candidates[i].summaryLine();
    } catch (const UncertaintyFormatException&) {
      summaryLine = "Unknown";
    }
    QLabel* what = text(QString::fromStdString(summaryLine), 13, 400, ink::text, row);
    what->setObjectName(QStringLiteral("candidateSummary"));
    line->addWidget(what, 1);
    QLabel* score = text(candidateScore(candidates[i]), 12, 600, ink::secondaryText, row);
    score->setObjectName(QStringLiteral("candidateScore"));
    score->setWordWrap(false);
    line->addWidget(score);
    column->addWidget(row);
  }
  if (!item.evidence().empty()) {
    QString sources = QStringLiteral("Sources: ");
    for (std::size_t i = 0; i < item.evidence().size(); ++i) {
      // The separator goes before each source but the first, so two sources a and b read "Sources:
      // a, b".
      if (i) sources += QStringLiteral(", ");
      sources += QString::fromStdString(item.evidence()[i]);
    }
    QLabel* evidence = text(sources, 11, 400, ink::muted, card);
    evidence->setObjectName(QStringLiteral("evidence"));
    column->addWidget(evidence);
  }
  auto* foot = new QHBoxLayout();
  // Creates a button in the foot row and returns it for further setup. The slot copies `index` and
  // `decision`, because it runs long after this function has returned. A null `variant` leaves the
  // property unset.
  const auto button = [&](const QString& label, const char* name, const char* variant, UncertaintyDecision decision) {
    auto* b = new QPushButton(label, card);
    b->setObjectName(QLatin1String(name));
    if (variant) b->setProperty("variant", QLatin1String(variant));
    connect(b, &QPushButton::clicked, this, [this, index, decision] { decide(index, decision); });
    foot->addWidget(b);
    return b;
  };
  // The foot depends on the decision: a pending item that can be applied gets three buttons, one
  // that cannot gets a note, and a rejected or skipped one gets Undo. A confirmed card gets an
  // empty foot, as its change has already been applied to the tree.
  if (pending && item.isApplicable()) {
    button(QStringLiteral("Confirm"), "confirm", nullptr, UncertaintyDecision::confirmed)
        ->setIcon(app_theme::icon(QStringLiteral("check"), 0xFFFFFFFF, 16));
    button(QStringLiteral("Reject"), "reject", "outlined", UncertaintyDecision::rejected);
    button(QStringLiteral("Skip"), "skip", "text", UncertaintyDecision::skipped);
    foot->addStretch(1);
  } else if (pending) {
    QLabel* info = text(QStringLiteral("Informational \u2014 resolve manually in the tree."), 12, 400, ink::muted, card);
    info->setObjectName(QStringLiteral("informational"));
    QFont italic = info->font();
    italic.setItalic(true);
    info->setFont(italic);
    foot->addWidget(info);
  } else if (item.decision() != UncertaintyDecision::confirmed) {
    // Undo sends pending through `decide`, which only resets the decision. That is enough here,
    // because a rejected or skipped item has applied nothing that would need taking back.
    button(QStringLiteral("Undo"), "undo", "text", UncertaintyDecision::pending);
    foot->addStretch(1);
  }
  column->addLayout(foot);
  return card;
}
