/*
 * Loads a JSON file of uncertain relationships, shows each one as a card, and applies the
 * confirmed ones to the open tree. `ReviewState` owns the document, the filter and the decisions;
 * the model turns it into a list of item indices, and the delegate measures, paints and hit-tests
 * cards from one shared `geometry()`. A click comes back from the delegate as a signal, changes
 * the state, and then updates just that row through `itemChanged()`. Loading, filtering and hiding
 * rebuild the whole content on a later turn. The model and the delegate read the state by
 * reference, so indices are checked against the current document before use.
 */
#include "screens/tree_tools/uncertainty_review_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "app/platform/count_text.h"
#include "app/open_tree/gedcom_provider.h"
#include "app/platform/worker.h"
#include "models/uncertainty_file.h"
#include "theme/app_theme.h"
#include "widgets/notice_host.h"

// ---- ReviewState ----

namespace {
// A picked file whose bytes could not be read.
constexpr std::string_view kUnreadable =
    "Could not read the file. Check that it still exists and that you may open it, then choose it again.";
}  // namespace

// The document already shown is left alone, so a cancelled or failed load falls back to it.
void ReviewState::startLoad() {
  loading_ = true;
  error_.reset();
}

// Uses only its argument, which is why `load()` can run it on a worker. Three outcomes come back:
// `picked` false when the dialog was cancelled, `error` set when reading failed, or `doc` set.
ReviewState::Loaded ReviewState::read(const std::optional<PickedFile>& picked) {
  Loaded loaded;
  if (!picked) return loaded;
  loaded.picked = true;
  loaded.fileName = picked->name;
  try {
    // Missing bytes are thrown as the same exception a malformed file gives, so the one catch
    // below turns both into a message.
    if (!picked->bytes) throw UncertaintyFileError(std::string(kUnreadable));
    loaded.doc = uncertainty_file::read(*picked->bytes);
  } catch (const UncertaintyFileError& e) {
    loaded.error = e.what();
  }
  return loaded;
}

// Takes the worker's result on the page's side. The loading flag falls first, on every path,
// because `load()` refuses to start while it is set.
void ReviewState::finishLoad(Loaded loaded) {
  loading_ = false;
  if (!loaded.picked) return;
  // A failed load stores only the message; an earlier document keeps its name, filter and
  // decisions.
  if (loaded.error || !loaded.doc) {
    error_ = loaded.error.value_or(std::string(kUnreadable));
    return;
  }
  doc_ = std::move(loaded.doc);
  fileName_ = std::move(loaded.fileName);
  // The new file may hold no item of the type filtered before, which would leave an empty list.
  // The choice to hide decided items is kept.
  filter_ = "all";
}

// Gives indices into the document's items, not copies, in ascending order;
// `ReviewItemsModel::rowOf` searches them by halves and relies on that order. With the types
// parentage, marriage-family, parentage and the filter "parentage", the result is {0, 2}.
std::vector<std::size_t> ReviewState::visible() const {
  std::vector<std::size_t> out;
  if (!doc_) return out;
  for (std::size_t i = 0; i < doc_->items().size(); ++i) {
    const UncertaintyItem& item = doc_->items()[i];
    if (filter_ != "all" && filter_ != item.type()) continue;
    if (hideDecided_ && item.decision() != UncertaintyDecision::pending) continue;
    out.push_back(i);
  }
  return out;
}

// Counts the whole document whatever the filter shows. Rejected and skipped items count as decided
// too: with 2 confirmed, 1 rejected and 2 pending the tally is 2 confirmed, 3 decided, 5 in total.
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

// The first chip's value "all" is the word `visible()` tests for; the others carry the raw type,
// and only their label is made readable.
std::vector<ReviewState::Chip> ReviewState::chips() const {
  std::vector<Chip> out;
  if (!doc_) return out;
  out.push_back({"all", QStringLiteral("All (%1)").arg(count_text::number(doc_->items().size()))});
  for (const auto& [type, count] : doc_->byType()) {
    // Clamped before the cast: a count of -1 turned straight into an unsigned number would show as
    // an enormous one.
    const auto shown = static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0));
    out.push_back({type, uncertainty_review_screen::typeLabel(type) + QStringLiteral(" (%1)").arg(count_text::number(shown))});
  }
  return out;
}

// Returns true only when a confirmation was refused, which is the caller's cue to show a notice.
// An index past the end changes nothing and is not a refusal.
bool ReviewState::decide(std::size_t index, UncertaintyDecision decision,
                         const std::function<bool(const UncertaintyItem&)>& apply) {
  if (!doc_ || index >= doc_->items().size()) return false;
  UncertaintyItem& item = doc_->items()[index];
  // Reject, skip and undo (back to pending) only mark the item; `apply`, which is what reaches the
  // tree, runs for a confirmation alone.
  if (decision != UncertaintyDecision::confirmed) {
    item.setDecision(decision);
    return false;
  }
  bool applied = false;
  try {
    applied = apply(item);
  } catch (const UncertaintyFormatException&) {
    // An id that is not a text names nothing in the tree.
    applied = false;
  }
  // A refused confirmation ends as skipped rather than pending, so its card offers Undo, and after
  // that the item can be confirmed again.
  item.setDecision(applied ? UncertaintyDecision::confirmed : UncertaintyDecision::skipped);
  return !applied;
}

// An index outside the document is ignored, as in `decide()`. The candidate is the position of its
// row on the card, counted from 0.
void ReviewState::choose(std::size_t index, std::int64_t candidate) {
  if (doc_ && index < doc_->items().size()) doc_->items()[index].setChosen(candidate);
}

// ---- Texts ----

namespace uncertainty_review_screen {

// A type without a label of its own is shown by its raw text, so an unfamiliar file still gets
// readable chips and badges.
QString typeLabel(const std::string& type) {
  if (type == "parentage") return QStringLiteral("Parent link");
  if (type == "marriage-family") return QStringLiteral("Marriage link");
  if (type == "death-identity") return QStringLiteral("Death link");
  if (type == "family-span") return QStringLiteral("Family span");
  return QString::fromStdString(type);
}

// "parentage" and types not named here share the last colour.
QRgb typeColour(const std::string& type) {
  if (type == "marriage-family") return 0xFFB8872A;
  if (type == "death-identity") return 0xFF9B2335;
  if (type == "family-span") return 0xFF8A7A6A;
  return 0xFF7A4F2D;
}

QString confidence(double score) {
  const QString band = score >= 0.78   ? QStringLiteral("Likely")
                       : score >= 0.70 ? QStringLiteral("Possible")
                                       : QStringLiteral("Tentative");
  return band + QStringLiteral(" \u00b7 %1%").arg(uncertainty_file::percent(score));
}

// The score is read from the candidate's raw JSON, so its shape is checked first. Data that is no
// object, a missing "score" or one that is not a number, such as the text "0.9", all count as 0.
QString candidateScore(const Candidate& candidate) {
  const UncertaintyJson& data = candidate.data();
  double score = 0;
  if (data.is_object()) {
    const auto it = data.find("score");
    if (it != data.end() && it->is_number()) score = it->get<double>();
  }
  return QStringLiteral("%1%").arg(uncertainty_file::percent(score));
}

QString tallyText(const ReviewState::Tally& t) {
  return QStringLiteral("%1 confirmed \u00b7 %2/%3 decided")
      .arg(count_text::number(t.confirmed), count_text::number(t.decided), count_text::number(t.total));
}

// Decides whether the band above the cards is needed, and gives none when the tree seems to fit.
// Without an open tree the counts are not looked at.
std::optional<Banner> banner(bool treeOpen, std::int64_t covered, std::int64_t total, const QString& treeName) {
  if (!treeOpen) {
    return Banner{0xFF9B2335, QStringLiteral("alert-triangle"),
                  QStringLiteral("No family tree is open. Open the .ged this file was generated alongside, then "
                                 "confirmations can be applied.")};
  }
  // The band appears when fewer than half the items match, compared without division so that odd
  // totals do not round: 3 of 7 gives 6 < 7 and warns, while 3 of 6 gives 6 >= 6 and does not. A
  // total of 0 says nothing about the tree and gives no band.
  if (total == 0 || covered * 2 >= total) return std::nullopt;
  // All three values go into one `arg` call, which fills the places in a single pass; a tree name
  // that itself contains "%1" therefore stays as it is.
  return Banner{0xFFB8872A, QStringLiteral("info-circle"),
                QStringLiteral("Only %1 of %2 items match the open tree \"%3\". This review file may belong to a "
                               "different GEDCOM.")
                    .arg(count_text::number(static_cast<std::uint64_t>(covered)),
                         count_text::number(static_cast<std::uint64_t>(total)), treeName)};
}

// Pending has no text. The switch has no default, so a compiler can point out a decision added
// later.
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
  return {};
}

// Pending falls under the default but is not asked for by the card, which paints a chip only for
// decided items.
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

// Labels made here wrap; a caller that needs a single line, like the tally in the header, turns
// wrapping off again.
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
  // The page's constructor looks the button up by this name, so the two must change together.
  button->setObjectName(QStringLiteral("loadAnother"));
  button->setIcon(app_theme::icon(QStringLiteral("folder-open"), ink::brown, 22));
  button->setToolTip(QStringLiteral("Load another file"));
  button->setAutoRaise(true);
  return button;
}

// These sizes feed `geometry()`, which both measures and places the card, so a change here moves
// the painting and the clickable areas together.
constexpr int kCardGap = 10;     // between two cards
constexpr int kSide = 16;        // the list's margin at either side
constexpr int kPadX = 14;        // inside a card
constexpr int kPadY = 12;
constexpr int kSpacing = 8;      // between the parts of a card
// Height of the first line, which holds the badge, the confidence and the decision chip.
constexpr int kTopLine = 22;
constexpr int kButtonHeight = 34;
constexpr int kUndoHeight = 28;
// Diameter of a radio button.
constexpr int kRadio = 18;

// The colour is only there to complete the style; a font carries none.
QFont fontOf(int size, int weight) { return TextStyle{app_theme::kLato, size, weight, {}, ink::text}.font(); }

// The height of a text wrapped at word boundaries into `width`.
int wrappedHeight(const QFont& font, int width, const QString& value) {
  // An empty text still takes the height of one line.
  if (value.isEmpty()) return QFontMetrics(font).height();
  // The width is kept at 1 or more, and the rectangle is tall enough not to limit the result. The
  // wrap flag has to match the one used in `paint()`, or the text would need another height than
  // was reserved.
  return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::TextWordWrap, value).height();
}

// The exception is caught for each candidate, so one that cannot be summed up does not spoil the
// rest of the card, and none escapes into Qt's painting or layout calls.
QString candidateLine(const Candidate& candidate) {
  try {
    return QString::fromStdString(candidate.summaryLine());
  } catch (const UncertaintyFormatException&) {
    return QStringLiteral("Unknown");
  }
}

// An empty result tells `geometry()` to reserve no room for the sources.
QString evidenceText(const UncertaintyItem& item) {
  if (item.evidence().empty()) return {};
  QString sources = QStringLiteral("Sources: ");
  for (std::size_t i = 0; i < item.evidence().size(); ++i) {
    if (i) sources += QStringLiteral(", ");
    sources += QString::fromStdString(item.evidence()[i]);
  }
  return sources;
}

const QString kInformational = QStringLiteral("Informational \u2014 resolve manually in the tree.");

// The card's buttons: name, label, decision.
struct Action {
  // What `actionsRole` reports and `actionRect()` looks for.
  const char* name;
  QString label;
  // What a click on the button passes on through `decided`.
  UncertaintyDecision decision;
};

// A pending item gets three buttons if it can be applied, a rejected or skipped one gets Undo, and
// the rest get none. A confirmed item has no Undo because going back to pending only changes the
// mark and would not take the change out of the tree.
std::vector<Action> actionsOf(const UncertaintyItem& item) {
  const bool pending = item.decision() == UncertaintyDecision::pending;
  if (pending && item.isApplicable()) {
    return {{"confirm", QStringLiteral("Confirm"), UncertaintyDecision::confirmed},
            {"reject", QStringLiteral("Reject"), UncertaintyDecision::rejected},
            {"skip", QStringLiteral("Skip"), UncertaintyDecision::skipped}};
  }
  if (!pending && item.decision() != UncertaintyDecision::confirmed) {
    return {{"undo", QStringLiteral("Undo"), UncertaintyDecision::pending}};
  }
  return {};
}

}  // namespace


// ---- The model ----

ReviewItemsModel::ReviewItemsModel(const ReviewState& state, QObject* parent)
    : QAbstractListModel(parent), state_(state), rows_(state.visible()) {}

// The list is flat: only the invisible root has rows, and a valid parent has no children.
int ReviewItemsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// A binary search, valid because the rows ascend. With rows {0, 2, 5}, item 2 is found at row 1,
// while item 3 stops at the 5 and gives none.
std::optional<int> ReviewItemsModel::rowOf(std::size_t item) const {
  const auto it = std::lower_bound(rows_.begin(), rows_.end(), item);
  if (it == rows_.end() || *it != item) return std::nullopt;
  return static_cast<int>(it - rows_.begin());
}

// The rows are replaced between the begin and end calls, as Qt requires, so that views drop their
// old indices.
void ReviewItemsModel::reload() {
  beginResetModel();
  rows_ = state_.visible();
  endResetModel();
}

// Updates a single row after its item was decided or chosen, without resetting the view. An item
// that is filtered out has no row and needs nothing.
void ReviewItemsModel::itemChanged(std::size_t item) {
  const std::optional<int> row = rowOf(item);
  if (!row || !state_.doc() || item >= state_.doc()->items().size()) return;
  const UncertaintyItem& changed = state_.doc()->items()[item];
  if (state_.hideDecided() && changed.decision() != UncertaintyDecision::pending) {
    // The view must hear of the removal before the row is erased. With rows {0, 2, 5}, deciding
    // item 2 while decided items are hidden leaves {0, 5}; the numbers are item indices, so they
    // stay valid.
    beginRemoveRows({}, *row, *row);
    rows_.erase(rows_.begin() + *row);
    endRemoveRows();
    return;
  }
  const QModelIndex at = index(*row);
  emit dataChanged(at, at);
}

QVariant ReviewItemsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || !state_.doc()) return {};
  // From the row to the index of the item in the document; the two differ as soon as something is
  // filtered out.
  const std::size_t at = rows_[static_cast<std::size_t>(index.row())];
  // A list on its way out may still be asked after another file loaded.
  if (at >= state_.doc()->items().size()) return {};
  const UncertaintyItem& item = state_.doc()->items()[at];
  switch (role) {
    case itemRole:
      // The delegate identifies a card by this index, which does not shift when rows above it
      // leave.
      return QVariant::fromValue(static_cast<qulonglong>(at));
    case badgeRole:
      return typeLabel(item.type()).toUpper();
    case confidenceRole:
      return confidence(item.score());
    case decisionRole:
      return decisionText(item.decision());
    case Qt::DisplayRole:
    case summaryRole:
      return QString::fromStdString(item.summary());
    case radiosRole:
      // The same limit of two candidates decides in `geometry()` whether room for radio buttons is
      // made.
      return item.candidates().size() >= 2;
    case candidateSummariesRole: {
      QStringList out;
      for (const Candidate& c : item.candidates()) out << candidateLine(c);
      return out;
    }
    case candidateScoresRole: {
      QStringList out;
      for (const Candidate& c : item.candidates()) out << candidateScore(c);
      return out;
    }
    case evidenceRole:
      return evidenceText(item);
    case informationalRole:
      // The same condition under which `geometry()` places this line: the item is pending but has
      // no buttons.
      return item.decision() == UncertaintyDecision::pending && !item.isApplicable() ? kInformational : QString();
    case actionsRole: {
      QStringList out;
      for (const Action& a : actionsOf(item)) out << QLatin1String(a.name);
      return out;
    }
    default:
      return {};
  }
}

// ---- The card ----

struct ReviewCardDelegate::Geometry {
  // The frame of the card, without the gaps around it. It and the other rectangles use the
  // coordinates of the row handed to `geometry()`.
  QRect card;
  QString badgeText;
  QRect badge;
  QString confidenceText;
  QRect confidence;
  // Stays null while the item is pending.
  QRect chip;
  QRect summary;
  struct Row {
    // `radio` stays null when the item has a single candidate; `box` is the whole clickable row.
    QRect box, radio, text, score;
    QString line, scoreText;
  };
  std::vector<Row> rows;
  QString evidenceText;
  QRect evidence;
  struct Button {
    Action action;
    QRect rect;
  };
  std::vector<Button> buttons;
  // Null unless the item is pending and cannot be applied; `paint()` tests this.
  QRect informational;
  // Height of the whole list row, including half a gap above and half below the card.
  int height = 0;
};

ReviewCardDelegate::ReviewCardDelegate(const ReviewState& state, QListView* view)
    : QStyledItemDelegate(view),
      state_(state),
      view_(view),
      badgeFont_(fontOf(10, 700)),
      smallFont_(fontOf(12, 400)),
      summaryFont_(fontOf(14, 500)),
      candidateFont_(fontOf(13, 400)),
      scoreFont_(fontOf(12, 600)),
      evidenceFont_(fontOf(11, 400)),
      infoFont_(fontOf(12, 400)),
      buttonFont_(fontOf(14, 600)) {
  // The spacing is part of the font, so the width measured for the badge includes it.
  badgeFont_.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  infoFont_.setItalic(true);
}

// The floor of 200 keeps the layout workable while the view is still very narrow. Cached heights
// are valid for this width only.
int ReviewCardDelegate::width() const { return std::max(view_->viewport()->width(), 200); }

// Needed whenever an item's decision changes: the cache checks the width alone and would go on
// giving the old height.
void ReviewCardDelegate::forget(std::size_t item) { heights_.erase(item); }

// Lays the card out from top to bottom, with `y` as the top of the next part. `sizeHint()`,
// `paint()`, `actionRect()` and `editorEvent()` all call it, so what is drawn, measured and
// clicked agrees. Only the row's left, top and width are used, so a row of height 0 will do for
// measuring. A row 400 wide gives a card of 368 and contents of 340.
ReviewCardDelegate::Geometry ReviewCardDelegate::geometry(const UncertaintyItem& item, const QRect& row) const {
  Geometry g;
  // The height is not known yet; the frame is set at the end, once `y` has passed every part.
  const QRect card(row.left() + kSide, row.top() + kCardGap / 2, row.width() - 2 * kSide, 0);
  const int x = card.left() + kPadX;
  const int w = std::max(card.width() - 2 * kPadX, 40);
  int y = card.top() + kPadY;

  g.badgeText = typeLabel(item.type()).toUpper();
  g.badge = QRect(x, y + 2, QFontMetrics(badgeFont_).horizontalAdvance(g.badgeText) + 12, 18);
  g.confidenceText = confidence(item.score());
  // `right()` is the last pixel inside the badge, so adding 9 leaves a gap of 8. The 2 extra
  // pixels of width keep the text from being cut.
  g.confidence =
      QRect(g.badge.right() + 9, y, QFontMetrics(smallFont_).horizontalAdvance(g.confidenceText) + 2, kTopLine);
  if (item.decision() != UncertaintyDecision::pending) {
    // Margin, icon, gap, text, margin. `paint()` places the icon and the text with the same 8, 14
    // and 4, so both places must change together.
    const int chipWidth = 8 + 14 + 4 + QFontMetrics(smallFont_).horizontalAdvance(decisionText(item.decision())) + 10;
    g.chip = QRect(x + w - chipWidth, y + 1, chipWidth, 20);
  }
  y += kTopLine + kSpacing;

  const QString summary = QString::fromStdString(item.summary());
  const int summaryHeight = wrappedHeight(summaryFont_, w, summary);
  g.summary = QRect(x, y, w, summaryHeight);
  y += summaryHeight + kSpacing;

  const bool several = item.candidates().size() >= 2;
  for (const Candidate& candidate : item.candidates()) {
    Geometry::Row r;
    r.line = candidateLine(candidate);
    r.scoreText = candidateScore(candidate);
    const int radioRoom = several ? kRadio + 8 : 0;
    const int scoreWidth = QFontMetrics(scoreFont_).horizontalAdvance(r.scoreText) + 2;
    // What remains beside the 8 at the left, the radio button, the score and two spaces of 10.
    // With contents of 340, several candidates and a score 30 wide, that is 340 - 8 - 26 - 10 - 30
    // - 10 = 256.
    const int textWidth = std::max(w - 8 - radioRoom - 10 - scoreWidth - 10, 20);
    // At least 20, so that even a one-line row is taller than its radio button.
    const int textHeight = std::max(wrappedHeight(candidateFont_, textWidth, r.line), 20);
    // The 12 is 6 above and 6 below the text.
    r.box = QRect(x, y, w, textHeight + 12);
    if (several) r.radio = QRect(x + 8, y + (r.box.height() - kRadio) / 2, kRadio, kRadio);
    r.text = QRect(x + 8 + radioRoom, y + 6, textWidth, textHeight);
    r.score = QRect(r.box.right() - 10 - scoreWidth, y + 6, scoreWidth, textHeight);
    y += r.box.height() + kSpacing;
    g.rows.push_back(std::move(r));
  }

  g.evidenceText = evidenceText(item);
  if (!g.evidenceText.isEmpty()) {
    const int h = wrappedHeight(evidenceFont_, w, g.evidenceText);
    g.evidence = QRect(x, y, w, h);
    y += h + kSpacing;
  }

  const std::vector<Action> actions = actionsOf(item);
  if (!actions.empty()) {
    // Undo comes alone, so the first action tells which kind of button row this is.
    const bool undo = actions.front().decision == UncertaintyDecision::pending;
    const int height = undo ? kUndoHeight : kButtonHeight;
    int left = x;
    const QFontMetrics metrics(buttonFont_);
    for (const Action& action : actions) {
      // Room for the check icon and its gap; `paint()` draws an icon on the Confirm button only.
      const int icon = action.decision == UncertaintyDecision::confirmed ? 16 + 6 : 0;
      const int padding = undo ? 10 : (action.decision == UncertaintyDecision::skipped ? 12 : 20);
      const QRect rect(left, y, icon + metrics.horizontalAdvance(action.label) + 2 * padding, height);
      g.buttons.push_back({action, rect});
      // One past the last pixel of this button, then a gap of 8.
      left = rect.right() + 1 + 8;
    }
    y += height;
  } else if (item.decision() == UncertaintyDecision::pending) {
    const int h = QFontMetrics(infoFont_).height();
    g.informational = QRect(x, y, w, h);
    y += h;
  } else {
    // Nothing follows on a confirmed card, so the space added after the last part is taken back;
    // otherwise the bottom would be 8 taller than the padding.
    y -= kSpacing;
  }
  y += kPadY;
  g.card = QRect(card.left(), card.top(), card.width(), y - card.top());
  // A confirmed item with a summary 20 high, no candidates and no sources comes to 5 + 12 + 22 + 8
  // + 20 + 12 + 5 = 84.
  g.height = y + kCardGap / 2 - row.top();
  return g;
}

// Measuring wraps every text of the card, so the height is kept for each item together with the
// width it was measured at; a resized view misses the cache and measures again.
QSize ReviewCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const std::size_t at = index.data(ReviewItemsModel::itemRole).toULongLong();
  const int w = width();
  const auto known = heights_.find(at);
  if (known != heights_.end() && known->second.first == w) return {w, known->second.second};
  // An item that is no longer in the document gets a token height, which is not cached.
  if (!state_.doc() || at >= state_.doc()->items().size()) return {w, 1};
  const int h = geometry(state_.doc()->items()[at], QRect(0, 0, w, 0)).height;
  heights_[at] = {w, h};
  return {w, h};
}

// Draws entirely from the state, without asking the model for more than the item's index.
// Rectangles that `geometry()` left null mark the parts to leave out.
void ReviewCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const std::size_t at = index.data(ReviewItemsModel::itemRole).toULongLong();
  if (!state_.doc() || at >= state_.doc()->items().size()) return;
  const UncertaintyItem& item = state_.doc()->items()[at];
  const Geometry g = geometry(item, option.rect);
  const QRgb colour = typeColour(item.type());
  const bool pending = item.decision() == UncertaintyDecision::pending;
  const auto qc = [](QRgb c) { return QColor::fromRgba(c); };
  // The view uses one painter for several rows, so pen, font and hints are put back at the end.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);

  painter->setPen(QPen(qc(pending ? app_theme::withOpacity(colour, 0.35) : ink::hairline), 1));
  painter->setBrush(qc(ink::card));
  // The inset of half a pixel puts the 1 pixel outline onto whole pixels; without it antialiasing
  // would smear it over two.
  painter->drawRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

  painter->setPen(Qt::NoPen);
  painter->setBrush(qc(app_theme::withOpacity(colour, 0.14)));
  painter->drawRoundedRect(g.badge, 6, 6);
  painter->setFont(badgeFont_);
  painter->setPen(qc(colour));
  painter->drawText(g.badge, Qt::AlignCenter, g.badgeText);
  painter->setFont(smallFont_);
  painter->setPen(qc(ink::secondaryText));
  painter->drawText(g.confidence, Qt::AlignLeft | Qt::AlignVCenter, g.confidenceText);
  if (!pending) {
    const QRgb c = decisionColour(item.decision());
    painter->setPen(Qt::NoPen);
    painter->setBrush(qc(app_theme::withOpacity(c, 0.14)));
    painter->drawRoundedRect(g.chip, 10, 10);
    painter->drawPixmap(QRect(g.chip.left() + 8, g.chip.top() + 3, 14, 14),
                        app_theme::iconPixmap(decisionIcon(item.decision()), c, 14));
    painter->setPen(qc(c));
    painter->drawText(g.chip.adjusted(8 + 14 + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      decisionText(item.decision()));
  }

  painter->setFont(summaryFont_);
  painter->setPen(qc(ink::text));
  painter->drawText(g.summary, Qt::TextWordWrap, QString::fromStdString(item.summary()));

  const bool several = g.rows.size() >= 2;
  for (std::size_t i = 0; i < g.rows.size(); ++i) {
    const Geometry::Row& r = g.rows[i];
    // Compared as signed numbers, so a chosen value that matches no row, such as -1, simply leaves
    // all the radio buttons empty.
    const bool atChosen = static_cast<std::int64_t>(i) == item.chosen();
    painter->setPen(QPen(qc(several && atChosen ? app_theme::withOpacity(colour, 0.5) : ink::hairline), 1));
    painter->setBrush(qc(app_theme::withOpacity(0xFFEDE3CA, 0.5)));
    painter->drawRoundedRect(QRectF(r.box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (several) {
      // Muted once the item is decided, since `editorEvent()` then no longer accepts another
      // choice.
      const QRgb ring = pending ? ink::brown : ink::muted;
      painter->setPen(QPen(qc(ring), 1.5));
      painter->setBrush(Qt::NoBrush);
      painter->drawEllipse(QRectF(r.radio).adjusted(1, 1, -1, -1));
      if (atChosen) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(qc(ring));
        // An inset of 5 on each side of 18 leaves a dot 8 across.
        painter->drawEllipse(QRectF(r.radio).adjusted(5, 5, -5, -5));
      }
    }
    painter->setFont(candidateFont_);
    painter->setPen(qc(ink::text));
    painter->drawText(r.text, Qt::TextWordWrap | Qt::AlignVCenter, r.line);
    painter->setFont(scoreFont_);
    painter->setPen(qc(ink::secondaryText));
    painter->drawText(r.score, Qt::AlignRight | Qt::AlignVCenter, r.scoreText);
  }

  if (!g.evidenceText.isEmpty()) {
    painter->setFont(evidenceFont_);
    painter->setPen(qc(ink::muted));
    painter->drawText(g.evidence, Qt::TextWordWrap, g.evidenceText);
  }

  painter->setFont(buttonFont_);
  for (const Geometry::Button& b : g.buttons) {
    const UncertaintyDecision d = b.action.decision;
    QRect label = b.rect;
    if (d == UncertaintyDecision::confirmed) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(qc(ink::brown));
      painter->drawRoundedRect(b.rect, 8, 8);
      const QRect icon(b.rect.left() + 20, b.rect.center().y() - 7, 16, 16);
      painter->drawPixmap(icon, app_theme::iconPixmap(QStringLiteral("check"), 0xFFFFFFFF, 16));
      // The label is centred in what is left after the icon, less the right padding of 20, not in
      // the whole button.
      label.setLeft(icon.right() + 6);
      painter->setPen(Qt::white);
      painter->drawText(label.adjusted(0, 0, -20, 0), Qt::AlignCenter, b.action.label);
      continue;
    }
    if (d == UncertaintyDecision::rejected) {
      painter->setPen(QPen(qc(ink::brown), 1.5));
      painter->setBrush(Qt::NoBrush);
      // Inset by half the pen's width, so the outline stays inside the button.
      painter->drawRoundedRect(QRectF(b.rect).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }
    // Reject, Skip and Undo share this text; of these only Reject has an outline.
    painter->setPen(qc(ink::brown));
    painter->drawText(label, Qt::AlignCenter, b.action.label);
  }
  if (!g.informational.isNull()) {
    painter->setFont(infoFont_);
    painter->setPen(qc(ink::muted));
    painter->drawText(g.informational, Qt::AlignLeft | Qt::AlignVCenter, kInformational);
  }
  painter->restore();
}

// Finds a button by its name, or a radio button as "candidate0", "candidate1" and so on. The
// result is null when the card does not offer it at the moment, for example "undo" on a pending
// item or "candidate0" with a single candidate.
QRect ReviewCardDelegate::actionRect(const QModelIndex& index, const QRect& row, const QString& action) const {
  const std::size_t at = index.data(ReviewItemsModel::itemRole).toULongLong();
  if (!state_.doc() || at >= state_.doc()->items().size()) return {};
  const Geometry g = geometry(state_.doc()->items()[at], row);
  for (const Geometry::Button& b : g.buttons) {
    if (action == QLatin1String(b.action.name)) return b.rect;
  }
  for (std::size_t i = 0; i < g.rows.size(); ++i) {
    if (action == QStringLiteral("candidate%1").arg(i)) return g.rows[i].radio;
  }
  return {};
}

// The buttons are painted, not widgets, so a click is matched against the rectangles here.
// Returning true tells the view that the event was used; the state itself is changed by the page,
// through the signals.
bool ReviewCardDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const std::size_t at = index.data(ReviewItemsModel::itemRole).toULongLong();
  if (!state_.doc() || at >= state_.doc()->items().size()) return false;
  const UncertaintyItem& item = state_.doc()->items()[at];
  // Laid out for the row's present place, in the same coordinates as the mouse position.
  const Geometry g = geometry(item, option.rect);
  const QPoint point = mouse->position().toPoint();
  for (const Geometry::Button& b : g.buttons) {
    if (b.rect.contains(point)) {
      emit decided(at, b.action.decision);
      return true;
    }
  }
  // A pending item with several candidates: its radio button, or anywhere on
  // the candidate's row, chooses it.
  if (g.rows.size() >= 2 && item.decision() == UncertaintyDecision::pending) {
    for (std::size_t i = 0; i < g.rows.size(); ++i) {
      if (g.rows[i].box.contains(point)) {
        emit chosen(at, static_cast<std::int64_t>(i));
        return true;
      }
    }
  }
  return false;
}

// ---- The page ----

UncertaintyReviewScreen::UncertaintyReviewScreen(GedcomProvider& trees, FileDialogs& dialogs, QWidget* parent)
    : PaneScaffold(QStringLiteral("Review Imports"), QStringLiteral("folder-check"), {loadAnotherButton()},
                   new QWidget(), parent),
      trees_(trees),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("uncertaintyReviewScreen"));
  loadAnother_ = findChild<QToolButton*>(QStringLiteral("loadAnother"));
  // Relies on the scaffold placing its body, the empty widget passed above, second in its layout.
  // The contents are swapped inside this holder, so the scaffold itself is not touched again.
  holder_ = layout()->itemAt(1)->widget();
  auto* column = new QVBoxLayout(holder_);
  column->setContentsMargins(0, 0, 0, 0);
  connect(loadAnother_, &QToolButton::clicked, this, [this] { load(); });
  connect(&trees_, &GedcomProvider::changed, this, &UncertaintyReviewScreen::refresh);
  // Called directly rather than posted, so the page has contents as soon as it is constructed.
  rebuild();
}

// The open tree changed: only the coverage band depends on it.
void UncertaintyReviewScreen::refresh() { bannerLater_.request(); }

// The change is made before this returns, so callers may pass lambdas that refer to their local
// variables. Only the rebuild waits, because the caller is often a slot of a widget the rebuild
// removes.
void UncertaintyReviewScreen::update(const std::function<void()>& change) {
  change();
  rebuildLater_.request();
}

// Replaces the whole content below the header bar. The new list gets a new model and delegate, so
// no cached height outlives a change of document or filter.
void UncertaintyReviewScreen::rebuild() {
  loadAnother_->setVisible(state_.doc().has_value());
  loadAnother_->setEnabled(!state_.loading());
  // What was shown goes on a later turn: this may run inside one of its slots.
  if (content_) {
    // Hidden and taken out of the layout now, so that it does not share the space with the new
    // content until it is deleted.
    content_->hide();
    holder_->layout()->removeWidget(content_);
    content_->deleteLater();
  }
  // These point into the content just dismissed. They must be null before building, since
  // `buildReview()` sets the list's pointers only when there are cards, and `refreshBanner()` and
  // `itemChanged()` take null to mean there is nothing to update.
  banner_ = nullptr;
  tally_ = nullptr;
  cards_ = nullptr;
  model_ = nullptr;
  delegate_ = nullptr;
  reviewColumn_ = nullptr;
  content_ = state_.doc() ? buildReview() : buildEmpty();
  holder_->layout()->addWidget(content_);
}

// Swaps the band alone, so the list keeps its scroll position when the tree changes. Does nothing
// while no document is shown.
void UncertaintyReviewScreen::refreshBanner() {
  if (!reviewColumn_) return;
  if (banner_) {
    reviewColumn_->removeWidget(banner_);
    banner_->hide();
    banner_->deleteLater();
  }
  banner_ = buildBanner();
  // Position 1 is right below the header, where `buildReview()` puts the band too.
  if (banner_) reviewColumn_->insertWidget(1, banner_);
}

// Picks, reads and takes over a file in three steps, with a return to the event loop between them.
// A cancelled dialog goes the same way to the end, since `finishLoad()` is what clears the loading
// flag.
QCoro::Task<void> UncertaintyReviewScreen::load() {
  // The buttons are disabled only by the later rebuild; until then this stops a second click from
  // opening another dialog.
  if (state_.loading()) co_return;
  update([this] { state_.startLoad(); });
  // Becomes null if the page is deleted while the coroutine waits. It has to be tested after each
  // wait before any member is used.
  QPointer<UncertaintyReviewScreen> self(this);
  QString title = QStringLiteral("Open uncertainties file");
  QStringList extensions{QStringLiteral("json")};
  std::optional<PickedFile> picked = co_await dialogs_.pickFile(std::move(title), std::move(extensions));
  // Dropped when the page was left meanwhile.
  if (!self) co_return;
  // Decoded and parsed on a worker: the window keeps painting.
  auto reading = worker::run([picked = std::move(picked)] { return ReviewState::read(picked); });
  ReviewState::Loaded loaded = co_await std::move(reading);
  if (!self) co_return;
  // Capturing `loaded` by reference is fine because `update()` runs the change at once.
  update([this, &loaded] { state_.finishLoad(std::move(loaded)); });
}

// The state decides and calls back to the provider for a confirmation. The row is updated after a
// refusal as well, since the item has then become skipped.
void UncertaintyReviewScreen::decide(std::size_t index, UncertaintyDecision decision) {
  GedcomProvider& trees = trees_;
  const bool refused =
      state_.decide(index, decision, [&trees](const UncertaintyItem& item) { return trees.applyUncertainty(item); });
  if (refused) NoticeHandle(this).show(kRefused, 4000);
  itemChanged(index);
}

// Brings one card and the tally up to date without a rebuild, which would lose the scroll
// position.
void UncertaintyReviewScreen::itemChanged(std::size_t index) {
  if (!model_) return;
  // Before the model speaks: its signal may make the view ask for the size at once, and it must
  // not get the old one.
  delegate_->forget(index);
  model_->itemChanged(index);
  if (model_->rowCount() == 0) {
    // The last card went: "Nothing to show" takes the list's place.
    rebuildLater_.request();
    return;
  }
  // `dataChanged` alone does not promise a new layout, and the height often differs: a pending
  // card has buttons 34 high, a skipped one an Undo of 28. A row that has just left gives none
  // here.
  if (const std::optional<int> row = model_->rowOf(index)) emit delegate_->sizeHintChanged(model_->index(*row));
  if (tally_) tally_->setText(tallyText(state_.tally()));
}

// Shown while there is no document: at the start, during the first load, and after a first load
// that failed, then with its message.
QWidget* UncertaintyReviewScreen::buildEmpty() {
  auto* page = new QWidget();
  page->setObjectName(QStringLiteral("reviewStart"));
  auto* outer = new QHBoxLayout(page);
  auto* box = new QWidget(page);
  box->setMaximumWidth(460);
  auto* column = new QVBoxLayout(box);
  column->setSpacing(12);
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
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(error);
  }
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

// Built from the state as it is now; a click on a chip changes the state and has the whole header
// built again, which also sets the checked look.
QWidget* UncertaintyReviewScreen::buildHeader() {
  auto* band = new QWidget();
  band->setObjectName(QStringLiteral("reviewHeader"));
  band->setAttribute(Qt::WA_StyledBackground);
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
  tally_ = text(tallyText(state_.tally()), 12, 400, ink::secondaryText, band);
  // Kept to one line; the file name beside it takes the remaining width and is shortened instead.
  tally_->setWordWrap(false);
  tally_->setObjectName(QStringLiteral("reviewTally"));
  first->addWidget(tally_);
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
    button->setChecked(chip.value == state_.filter());
    button->setStyleSheet(chipStyle(chip.value == state_.filter()));
    // The value is copied into the slot, because `chip` refers to a temporary list that is gone
    // after the loop. Clicking the active chip unchecks the button for a moment, and the rebuild
    // checks it again.
    connect(button, &QPushButton::clicked, this, [this, value = chip.value] { update([&] { state_.setFilter(value); }); });
    row->addWidget(button);
  }
  row->addSpacing(8);
  auto* hide = new QPushButton(QStringLiteral("Hide decided"), chips);
  hide->setObjectName(QStringLiteral("hideDecided"));
  hide->setCheckable(true);
  hide->setChecked(state_.hideDecided());
  hide->setStyleSheet(chipStyle(state_.hideDecided()));
  // Connected after the checked state is set. The other way round, building the header with the
  // option on would itself request a rebuild, again and again.
  connect(hide, &QPushButton::toggled, this, [this](bool on) { update([&] { state_.setHideDecided(on); }); });
  row->addWidget(hide);
  row->addStretch(1);
  chipsScroll->setWidget(chips);
  // Measured after the chips are in, so the strip is as high as they are; chips that do not fit
  // the width are reached by scrolling sideways.
  chipsScroll->setFixedHeight(chips->sizeHint().height() + 4);
  column->addWidget(chipsScroll);
  return band;
}

// Returns null when no band is needed. Needs a loaded document, which both callers make sure of.
QWidget* UncertaintyReviewScreen::buildBanner() {
  const std::optional<GedcomDocument>& tree = trees_.document();
  std::int64_t covered = 0, total = 0;
  if (tree) {
    try {
      // How many of the items match the open tree, and out of how many.
      std::tie(covered, total) = trees_.coverageFor(state_.doc()->items());
    } catch (const UncertaintyFormatException&) {
      // An id that is not a text matches nothing; no band.
      covered = total = 0;
    }
  }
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


// Header, optional band, then either the cards or a line saying there are none.
QWidget* UncertaintyReviewScreen::buildReview() {
  auto* page = new QWidget();
  page->setObjectName(QStringLiteral("reviewPage"));
  auto* column = new QVBoxLayout(page);
  // Set before the early return below, so the band can be refreshed even when the filter leaves no
  // cards.
  reviewColumn_ = column;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildHeader());
  banner_ = buildBanner();
  if (banner_) column->addWidget(banner_);
  if (state_.visible().empty()) {
    QLabel* nothing = text(QStringLiteral("Nothing to show"), 14, 400, ink::secondaryText, page);
    nothing->setObjectName(QStringLiteral("nothingToShow"));
    QFont italic = nothing->font();
    italic.setItalic(true);
    nothing->setFont(italic);
    nothing->setAlignment(Qt::AlignCenter);
    column->addWidget(nothing, 1);
    return page;
  }
  auto* list = new QListView(page);
  list->setObjectName(QStringLiteral("reviewCards"));
  list->setFrameShape(QFrame::NoFrame);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->verticalScrollBar()->setSingleStep(24);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lays the cards out again when the width changes, since wrapped texts then need other heights.
  list->setResizeMode(QListView::Adjust);
  list->setUniformItemSizes(false);
  // Long lists are laid out in batches over several turns of the event loop.
  list->setLayoutMode(QListView::Batched);
  list->setBatchSize(200);
  list->viewport()->setAutoFillBackground(false);
  list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // Model and delegate are children of the list and are deleted with it. Both keep a reference to
  // `state_`, which belongs to the page.
  auto* model = new ReviewItemsModel(state_, list);
  auto* delegate = new ReviewCardDelegate(state_, list);
  list->setItemDelegate(delegate);
  list->setModel(model);
  // Decided after the click has gone through the view: the row may leave.
  connect(delegate, &ReviewCardDelegate::decided, this, [this](std::size_t item, UncertaintyDecision decision) {
    QMetaObject::invokeMethod(this, [this, item, decision] { decide(item, decision); }, Qt::QueuedConnection);
  });
  // Handled at once, unlike a decision: the delegate offers a choice only on pending items, and
  // those are not the ones hidden.
  connect(delegate, &ReviewCardDelegate::chosen, this, [this](std::size_t item, std::int64_t candidate) {
    state_.choose(item, candidate);
    itemChanged(item);
  });
  // Set only when there is a list; `itemChanged()` relies on the model and the delegate being set
  // together.
  cards_ = list;
  model_ = model;
  delegate_ = delegate;
  column->addWidget(list, 1);
  return page;
}
