/*
 * Runs the page where a user picks people, sets how far to reach from them and exports that part
 * of the tree. ClippingState keeps the choices and derives the result: seeds and reach go through
 * resolve, ticks made by hand are laid over that set, and clip cuts the document, with the outcome
 * cached. The screen draws itself from that state. A control changes the state through update(),
 * which then asks for a rebuild, while typing in the search box refills just the member list.
 * Picking a person and exporting are coroutines that wait on other parts of the program and may
 * outlast the page.
 */
#include "screens/tree_tools/tree_clipping_screen.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QStyleOptionButton>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/platform/count_text.h"
#include "app/open_tree/gedcom_provider.h"
#include "base/text.h"
#include "screens/workspace/conversion_notes.h"
#include "screens/workspace/workspace_parts.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/notice_host.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"

// ---- ClippingState ----

namespace {

// A sorted id list as one text; the length before each id keeps two lists
// apart exactly when their ids differ.
std::string listText(const PersonIdSet& ids) {
  // Sorting makes the text independent of the set's own order, so equal sets give equal keys. The
  // ids I1 and I23 give "[2:I13:I23]"; without the lengths, the ids "a" and "b" would read the
  // same as the single id "ab".
  std::vector<std::string> sorted(ids.begin(), ids.end());
  std::sort(sorted.begin(), sorted.end());
  std::string out = "[";
  for (const std::string& id : sorted) out += std::to_string(id.size()) + ":" + id;
  return out + "]";
}

// The same tree object: the documents share their people and family maps.
bool sameTree(const GedcomDocument& a, const GedcomDocument& b) {
  // Compares addresses, not contents. Two documents with equal people held in different maps count
  // as different trees, which costs a fresh resolve and clip but keeps a result from being reused
  // for another tree.
  return &a.individuals() == &b.individuals() && &a.families() == &b.families();
}

}  // namespace

// Either tool may be passed in by the caller. An empty one is replaced by the TreeClipping
// function here, so the other methods can call both without checking.
ClippingState::ClippingState(std::optional<std::string> seedId, Tools tools)
    : seedId_(std::move(seedId)), tools_(std::move(tools)) {
  if (!tools_.resolve) tools_.resolve = [](const GedcomDocument& d, const ClippingRule& r) { return TreeClipping::resolve(d, r); };
  if (!tools_.clip) tools_.clip = [](const GedcomDocument& d, const PersonIdSet& s) { return TreeClipping::clip(d, s); };
}

// Puts the first person into the seeds, one time per state. Since build() calls this on each run,
// the flag is what lets a user remove that person without seeing them come back at the next
// rebuild.
void ClippingState::seedOnce(const GedcomDocument& tree, const std::optional<std::string>& meId) {
  if (seeded_) return;
  // Set before the lookup, so the one chance is used up even when the start person is missing from
  // this tree or there is no start person at all.
  seeded_ = true;
  // A seed id given to the constructor takes precedence over meId. If that id is not in the tree,
  // there is no second try with meId and the seeds stay empty.
  const std::optional<std::string>& start = seedId_ ? seedId_ : meId;
  if (start && tree.individuals().find(*start)) seeds_.insert(*start);
}

ClippingRule ClippingState::rule() const { return ClippingRule(seeds_, ancestors_, descendants_, siblings_, spouses_); }

// Spells out the choices that decide the clipping, for comparison with the cached key. Seed I1, 2
// up, 1 down, no siblings, spouses on and no ticks by hand give "[2:I1]|2|1|0|1|[]|[]". The search
// text, the show-everyone switch and the thumbnails setting are left out because they do not
// change who is clipped. A new setting that does must be added here, or the old result is
// returned.
std::string ClippingState::ruleKey() const {
  return listText(seeds_) + "|" + std::to_string(ancestors_) + "|" + std::to_string(descendants_) + "|" +
         (siblings_ ? "1" : "0") + "|" + (spouses_ ? "1" : "0") + "|" + listText(added_) + "|" + listText(removed_);
}

// Returns the cached result when both the tree and the key match, otherwise computes it anew. The
// pointer leads into the cache: it stays good across further calls with the same choices, and a
// later miss replaces what it points to. Null means there are no seeds.
const ClippingResult* ClippingState::clipping(const GedcomDocument& tree) {
  if (seeds_.empty()) return nullptr;
  std::string key = ruleKey();
  if (cacheDocument_ && sameTree(*cacheDocument_, tree) && cacheKey_ == key) return &*cacheResult_;
  // The document, key and resolved_ are stored before selection() is called, because selection()
  // looks at cacheDocument_ and resolved_ to decide whether it can skip resolving a second time.
  cacheDocument_ = tree;
  cacheKey_ = std::move(key);
  resolved_ = tools_.resolve(tree, rule());
  cacheResult_.emplace(tools_.clip(tree, selection(tree)));
  return &*cacheResult_;
}

// Lays the ticks made by hand over the set the rule gives. The rule itself is not compared here,
// just the tree; clipping() refreshes resolved_ right before calling this. An empty resolved_
// counts as not yet resolved.
PersonIdSet ClippingState::selection(const GedcomDocument& tree) const {
  const bool fresh = resolved_.empty() || !cacheDocument_ || !sameTree(*cacheDocument_, tree);
  PersonIdSet out = fresh ? tools_.resolve(tree, rule()) : resolved_;
  for (const std::string& id : added_) out.insert(id);
  for (const std::string& id : removed_) {
    // A seed stays in even if its id is also in removed_, for example when someone was unticked
    // first and chosen as a seed afterwards.
    if (!seeds_.contains(id)) out.erase(id);
  }
  return out;
}

// Records just the difference from what the rule gives, measured against resolved_ from the last
// clipping(). Unticking someone the rule includes puts them in removed_, and ticking them again
// clears that without touching added_. Someone outside the rule goes into added_ and back out in
// the same way. Each branch erases from the opposite set first, so a toggled id ends up in at most
// one of them.
void ClippingState::toggle(const std::string& id, bool ticked) {
  if (ticked) {
    removed_.erase(id);
    if (!resolved_.contains(id)) added_.insert(id);
  } else {
    added_.erase(id);
    if (resolved_.contains(id)) removed_.insert(id);
  }
}

// Walks the tree's sorted people instead of the seed set, so the chips follow the tree's order and
// a seed id that the tree lacks is dropped.
std::vector<GedcomIndividual> ClippingState::seedPeople(const GedcomDocument& tree) const {
  std::vector<GedcomIndividual> out;
  for (GedcomIndividual& person : tree.sortedIndividuals()) {
    if (seeds_.contains(person.id())) out.push_back(std::move(person));
  }
  return out;
}

// The counterpart of seedPeople(): the people still open to choose, so the picker cannot offer
// someone who is already a seed.
std::vector<GedcomIndividual> ClippingState::pickable(const GedcomDocument& tree) const {
  std::vector<GedcomIndividual> out;
  for (GedcomIndividual& person : tree.sortedIndividuals()) {
    if (!seeds_.contains(person.id())) out.push_back(std::move(person));
  }
  return out;
}

// Lists the people for the member rows, filtered by the search text. Sorting and lower-casing the
// names is done once per source and kept, so each typed letter costs one pass over ready-made
// names.
std::vector<GedcomIndividual> ClippingState::members(const GedcomDocument& tree, const ClippingResult& clipping) const {
  const GedcomDocument& source = showEveryone_ ? tree : clipping.document();
  // One index for the whole tree and one for the clipping, so flipping the switch back and forth
  // does not throw away the other one.
  std::optional<MemberIndex>& index = showEveryone_ ? everyoneIndex_ : clippedIndex_;
  // An index is rebuilt when its people map is no longer the one at hand, which is the case after
  // a new clipping or another tree. names[i] belongs to sorted[i], so the two vectors must be
  // filled in the same order.
  if (!index || &index->document.individuals() != &source.individuals()) {
    index = MemberIndex{source, source.sortedIndividuals(), {}};
    index->names.reserve(index->sorted.size());
    for (const GedcomIndividual& person : index->sorted) index->names.push_back(base::toLowerFull(person.fullName()));
  }
  // Trimmed and lower-cased like the names, so case and outer blanks do not matter and a query of
  // blanks alone lists everyone. The match is a plain substring: "ann" finds "Joanna" as well as
  // "Ann".
  const std::string query = base::toLowerFull(base::trim(query_));
  if (query.empty()) return index->sorted;
  std::vector<GedcomIndividual> people;
  for (std::size_t i = 0; i < index->names.size(); ++i) {
    if (index->names[i].find(query) != std::string::npos) people.push_back(index->sorted[i]);
  }
  return people;
}

// Being a seed wins over a tick by hand, so a seed that is also in added_ or removed_ is still
// marked as about.
ClippingState::Badge ClippingState::badge(const std::string& id) const {
  if (seeds_.contains(id)) return Badge::about;
  if (added_.contains(id) || removed_.contains(id)) return Badge::byHand;
  return Badge::none;
}

// Composes the sentence that goes along with the export. Seeds are named in the set's own order,
// joined by commas, and an id without a person in the tree is passed over.
std::string ClippingState::scopeNote(const GedcomDocument& tree) const {
  std::string names;
  for (const std::string& id : seeds_) {
    const GedcomIndividual* person = tree.individuals().find(id);
    if (!person) continue;
    if (!names.empty()) names += ", ";
    names += person->fullName();
  }
  return "A clipping of " + tree_clipping_screen::treeName(tree).toStdString() + ": " + names + " with " +
         rule().description() + ".";
}

// ---- Texts ----

namespace tree_clipping_screen {

QString treeName(const GedcomDocument& tree) {
  return tree.filename() ? QString::fromStdString(*tree.filename()) : QStringLiteral("New Family Tree");
}

QString seedCountText(std::size_t seeds) {
  if (seeds == 0) return QStringLiteral("Pick at least one person. Everything else is measured out from them.");
  return count_text::of(seeds, QStringLiteral("person"), QStringLiteral("people"));
}

// Without a clipping there is nothing to count. Otherwise the parts are people in the clipping,
// people in the whole tree and families in the clipping, as in "12 of 340 people · 5 families".
QString previewSubtitle(const ClippingResult* clipping, std::size_t total) {
  if (!clipping) return QStringLiteral("Nothing yet");
  return QStringLiteral("%1 of %2 \u00b7 %3")
      .arg(count_text::number(clipping->personCount()),
           count_text::of(total, QStringLiteral("person"), QStringLiteral("people")),
           count_text::of(clipping->familyCount(), QStringLiteral("family"), QStringLiteral("families")));
}

// An empty string for zero tells preview() to leave the note out. The verb is chosen along with
// the noun: 1 gives "link is", 3 gives "links are".
QString cutLinksNote(std::size_t cutLinks) {
  if (cutLinks == 0) return {};
  return QStringLiteral("%1 %2 cut at the edge of the clipping \u2014 people who belong to a family here but are not "
                        "themselves included.")
      .arg(count_text::number(cutLinks), cutLinks == 1 ? QStringLiteral("link is") : QStringLiteral("links are"));
}

// One piece is the normal case and zero has nothing to warn about, so both give an empty string
// and preview() adds no warning.
QString piecesWarning(std::size_t pieces) {
  if (pieces <= 1) return {};
  return QStringLiteral("This clipping is %1 separate pieces that are not connected to each other. That is allowed, "
                        "but if you meant one family, widen the reach or remove a person.")
      .arg(count_text::number(pieces));
}

QString exportLabel(const ClippingResult* clipping) {
  if (!clipping) return QStringLiteral("Export clipping");
  const std::size_t n = clipping->personCount();
  return QStringLiteral("Export ") + count_text::of(n, QStringLiteral("person"), QStringLiteral("people"));
}

// Decides both whether the button is enabled and whether exportClipping() goes ahead, so the two
// cannot disagree. The null test must come first because the count is read through the pointer.
bool exportEnabled(const ClippingResult* clipping, bool exporting) {
  return clipping && clipping->personCount() > 0 && !exporting;
}

QString searchHint(bool showEveryone) {
  return showEveryone ? QStringLiteral("Search everyone in the tree\u2026") : QStringLiteral("Search this clipping\u2026");
}

bool offersThumbnails(bool pvoxTree, bool hasMedia) { return pvoxTree && hasMedia; }

}  // namespace tree_clipping_screen

// ---- The page ----

using namespace tree_clipping_screen;

namespace {

constexpr QRgb kChipFill = 0xFFEDE3CA;
constexpr QRgb kNoteBrown = 0xFF7A5C44;
constexpr int kMemberRow = 40;
constexpr int kMembersMax = 320;

// Extra item data that MemberModel answers and MemberTile reads. Numbering starts just above
// Qt::UserRole, at 257, to keep clear of the roles Qt uses itself.
enum MemberRole { badgeRole = Qt::UserRole + 1, lifespanRole, inClippingRole, seedRole };

// The member rows, built only as the list shows them.
class MemberModel : public QAbstractListModel {
 public:
  MemberModel(ClippingState& state, std::function<void(const std::string&, bool)> onToggle, QObject* parent)
      : QAbstractListModel(parent), state_(state), onToggle_(std::move(onToggle)) {}

  // Rows and clipping are replaced within one model reset, so a view cannot read new people
  // against an old clipping. The model keeps its own copy of the document, and its tick marks
  // therefore do not depend on the cache in ClippingState, which may be replaced later.
  void setRows(std::vector<GedcomIndividual> people, const ClippingResult& clipping) {
    beginResetModel();
    people_ = std::move(people);
    clipped_ = clipping.document();
    endResetModel();
  }
  // A list has no children, so a valid parent has zero rows, as Qt expects of a flat model.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(people_.size());
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    const bool seed = state_.seeds().contains(person(index).id());
    // A seed keeps its box but is not enabled. MemberTile takes that flag both to draw the box
    // greyed and to ignore clicks on the row.
    return seed ? Qt::ItemIsUserCheckable : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const GedcomIndividual& p = person(index);
    switch (role) {
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole:
        return QString::fromStdString(p.fullName());
      case Qt::CheckStateRole:
        return inClipping(p) ? Qt::Checked : Qt::Unchecked;
      case badgeRole:
        return static_cast<int>(state_.badge(p.id()));
      case lifespanRole:
        return QString::fromStdString(p.lifespan());
      case inClippingRole:
        return inClipping(p);
      case seedRole:
        return state_.seeds().contains(p.id());
      default:
        return {};
    }
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    // Refuses seeds here too, so a caller that goes straight to the model cannot untick one.
    if (role != Qt::CheckStateRole || !index.isValid() || state_.seeds().contains(person(index).id())) return false;
    // The new tick is not stored in the model. The callback from memberList() changes
    // ClippingState and asks for a rebuild, and the rebuilt list then reads its ticks from the new
    // clipping.
    onToggle_(person(index).id(), value.toInt() == Qt::Checked);
    return true;
  }
  const GedcomIndividual& person(const QModelIndex& index) const {
    return people_[static_cast<std::size_t>(index.row())];
  }

 private:
  bool inClipping(const GedcomIndividual& p) const { return clipped_.individuals().find(p.id()) != nullptr; }

  ClippingState& state_;
  std::function<void(const std::string&, bool)> onToggle_;
  std::vector<GedcomIndividual> people_;
  GedcomDocument clipped_;
};

// A member row: the box, the name (bold for a seed, muted when out), the
// badge, and the lifespan below.
class MemberTile : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Each row has the same height, which setUniformItemSizes() relies on and which memberList()
  // multiplies by the row count to size the list.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, kMemberRow}; }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    QStyleOptionButton check;
    // An 18 pixel box, 4 pixels in from the left. In a 40 pixel row starting at 0 the centre is
    // 19, so the box covers 10 to 27. The text starts at 32, which leaves a gap of 10 after the
    // box.
    check.rect = QRect(option.rect.left() + 4, option.rect.center().y() - 9, 18, 18);
    check.state = (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off) |
                  ((index.flags() & Qt::ItemIsEnabled) ? QStyle::State_Enabled : QStyle::State_None);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, option.widget);

    // The view uses one painter for all its rows, so font, pen, brush and antialiasing are put
    // back at the end to keep them from leaking into the next row.
    painter->save();
    const bool seed = index.data(seedRole).toBool();
    const bool in = index.data(inClippingRole).toBool();
    const QString lifespan = index.data(lifespanRole).toString();
    QFont nameFont = TextStyle{app_theme::kLato, 13, seed ? 700 : 500, {}, ink::text}.font();
    const QFont small = TextStyle{app_theme::kLato, 11, 400, {}, ink::muted}.font();
    const QFontMetrics nameMetrics(nameFont), smallMetrics(small);
    const int left = option.rect.left() + 32;
    const auto badgeKind = static_cast<ClippingState::Badge>(index.data(badgeRole).toInt());
    const QString badge = badgeKind == ClippingState::Badge::about    ? QStringLiteral("ABOUT")
                          : badgeKind == ClippingState::Badge::byHand ? QStringLiteral("BY HAND")
                                                                      : QString();
    const QFont badgeFont = TextStyle{app_theme::kLato, 9, 700, {}, ink::brown}.font();
    const int badgeWidth = badge.isEmpty() ? 0 : QFontMetrics(badgeFont).horizontalAdvance(badge) + 12;
    // Width left for the name: an 8 pixel margin on the right, and the badge with a 6 pixel gap if
    // there is one. In a row 300 wide at x 0, right() is 299, so a name without a badge gets 299 -
    // 8 - 32 = 259, and 203 beside a badge 50 wide. A very narrow row gives 0, not a negative
    // width.
    const int room = qMax(0, option.rect.right() - 8 - left - (badgeWidth ? badgeWidth + 6 : 0));
    const int textHeight = nameMetrics.height() + (lifespan.isEmpty() ? 0 : smallMetrics.height());
    // Centres name and lifespan as one block; without a lifespan the name alone is centred in the
    // row.
    const int top = option.rect.top() + (option.rect.height() - textHeight) / 2;
    const QString name = nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, room);
    painter->setFont(nameFont);
    painter->setPen(QColor::fromRgba(in ? ink::text : ink::muted));
    painter->drawText(QRect(left, top, room, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (badgeWidth) {
      const QRgb colour = badgeKind == ClippingState::Badge::about ? ink::brown : ink::gold;
      // Placed after the shortened name, not the full one, so the badge follows the visible text
      // and stays within the space kept for it. The radius of 8 is half the height of 16, which
      // makes the ends round.
      const QRectF pill(left + nameMetrics.horizontalAdvance(name) + 6, top + (nameMetrics.height() - 16) / 2.0,
                        badgeWidth, 16);
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(Qt::NoPen);
      painter->setBrush(QColor::fromRgba(app_theme::withOpacity(colour, 0.14)));
      painter->drawRoundedRect(pill, 8, 8);
      painter->setFont(badgeFont);
      painter->setPen(QColor::fromRgba(colour));
      painter->drawText(pill, Qt::AlignCenter, badge);
    }
    if (!lifespan.isEmpty()) {
      painter->setFont(small);
      painter->setPen(QColor::fromRgba(ink::muted));
      painter->drawText(QRect(left, top + nameMetrics.height(), room, smallMetrics.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, lifespan);
    }
    painter->restore();
  }
  // A mouse release anywhere in the row flips the tick, not just one on the box. The base class is
  // not called, since it would handle the click on the box by itself.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem&,
                   const QModelIndex& index) override {
    if (event->type() != QEvent::MouseButtonRelease || !(index.flags() & Qt::ItemIsEnabled)) return false;
    const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  }
};

// Wraps by default, for running text. Callers that need a single line, such as chips and the bar's
// subtitle, turn wrapping off again.
QLabel* textLabel(const QString& text, int size, int weight, QRgb colour, QWidget* parent) {
  QLabel* label = app_theme::plainLabel(text, TextStyle{app_theme::kLato, size, weight, {}, colour}, parent);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// Builds the first page directly, so the widget is complete when the constructor returns; later
// changes in the tree arrive through refresh(). The background attribute is needed because Qt does
// not paint a style sheet background on a plain QWidget subclass without it.
TreeClippingScreen::TreeClippingScreen(GedcomProvider& trees, std::optional<std::string> seedId,
                                       ClippingState::Tools tools, QWidget* parent)
    : QWidget(parent), trees_(trees), state_(std::move(seedId), std::move(tools)) {
  setObjectName(QStringLiteral("treeClippingScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#treeClippingScreen { background: %1; }").arg(app_theme::css(ink::page)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  connect(&trees_, &GedcomProvider::changed, this, &TreeClippingScreen::refresh);
  build();
}

// Goes through rebuildLater_ and does not call build() itself, because the request often comes
// from a click on a control that the rebuild would replace.
void TreeClippingScreen::refresh() { rebuildLater_.request(); }

// Applies the change at once and then asks for a rebuild. The change has finished running when
// this returns, so callers may hand in lambdas that capture locals by reference.
void TreeClippingScreen::update(const std::function<void()>& change) {
  change();
  refresh();
}

void TreeClippingScreen::rebuild() { build(); }

// Relies on build() giving the object name noDocument to the label it shows when no tree is open;
// the two must be changed together.
bool TreeClippingScreen::showsNoDocument() const { return frame_ && frame_->objectName() == "noDocument"; }

// Replaces the whole page with a new one drawn from the current state. With no tree open the page
// is a single label and the control pointers stay null, so other methods test them before use.
void TreeClippingScreen::build() {
  // What was shown goes on a later turn: this may run inside one of its slots.
  const int scrolled = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
  if (frame_) {
    // Hidden and taken out of the layout right away, so the old page takes up no space next to the
    // new one while it waits to be deleted.
    frame_->hide();
    layout()->removeWidget(frame_);
    frame_->deleteLater();
  }
  // These point into the frame that is about to go. Clearing them before the early return below
  // keeps updateBack() and resizeEvent() from reaching into a deleted page.
  scroll_ = nullptr;
  back_ = nullptr;
  export_ = nullptr;
  search_ = nullptr;
  members_ = nullptr;
  const std::optional<GedcomDocument>& tree = trees_.document();
  if (!tree) {
    auto* label = textLabel(QStringLiteral("No document loaded"), 15, 400, ink::secondaryText, nullptr);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(QStringLiteral("noDocument"));
    frame_ = label;
    layout()->addWidget(frame_);
    return;
  }
  // Must run before clipping(), which returns null as long as the seeds are empty.
  state_.seedOnce(*tree, trees_.meId());
  // Used down to the export button. The member list asks for the clipping again while the page is
  // being built, but with an unchanged tree and key that hits the cache and leaves this pointer
  // good. Changing the state in the middle of a build would break that.
  const ClippingResult* clipping = state_.clipping(*tree);

  frame_ = new QWidget(this);
  frame_->setObjectName(QStringLiteral("clippingFrame"));
  auto* column = new QVBoxLayout(frame_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The title bar.
  auto* bar = new QWidget(frame_);
  bar->setObjectName(QStringLiteral("clippingBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setStyleSheet(QStringLiteral("#clippingBar { background: %1; }").arg(app_theme::css(ink::brown)));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(8, 8, 16, 8);
  back_ = new QToolButton(bar);
  back_->setObjectName(QStringLiteral("clippingBack"));
  back_->setIcon(app_theme::icon(QStringLiteral("arrow-left"), 0xFFFFFFFF, 22));
  back_->setToolTip(QStringLiteral("Back"));
  back_->setAutoRaise(true);
  connect(back_, &QToolButton::clicked, this, [this] {
    if (PageStack* s = PageStack::of(this)) s->maybePop();
  });
  barRow->addWidget(back_);
  updateBack();
  auto* titles = new QVBoxLayout();
  titles->setSpacing(0);
  titles->addWidget(app_theme::plainLabel(QStringLiteral("Tree clipping"),
                                          AppTheme::theme().text.titleLarge.withColour(0xFFFFFFFF), bar));
  QLabel* sub = textLabel(QStringLiteral("Isolate part of ") + treeName(*tree), 12, 400,
                          app_theme::withOpacity(0xFFFFFFFF, 0.7), bar);
  sub->setObjectName(QStringLiteral("clippingSubtitle"));
  sub->setWordWrap(false);
  titles->addWidget(sub);
  barRow->addLayout(titles, 1);
  column->addWidget(bar);

  scroll_ = new QScrollArea(frame_);
  scroll_->setObjectName(QStringLiteral("clippingScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget();
  body->setObjectName(QStringLiteral("clippingBody"));
  auto* cards = new QVBoxLayout(body);
  // The deep bottom margin leaves room below the last card, so it can be scrolled clear of the
  // export button floating over the corner.
  cards->setContentsMargins(16, 16, 16, 88);
  cards->setSpacing(12);
  cards->addWidget(card(QStringLiteral("map-pin"), QStringLiteral("What the clipping is about"),
                        seedCountText(state_.seeds().size()), seedList(*tree), "seedCard"));
  cards->addWidget(card(QStringLiteral("code"), QStringLiteral("How far it reaches"),
                        QString::fromStdString(state_.rule().description()), reach(), "reachCard"));
  cards->addWidget(card(QStringLiteral("eye"), QStringLiteral("What comes out"),
                        previewSubtitle(clipping, tree->individuals().size()), preview(*tree, clipping),
                        "previewCard"));
  cards->addWidget(note(QString::fromStdString(trees_.clippingNote()), false, "clippingNote"));
  cards->addStretch(1);
  scroll_->setWidget(body);
  column->addWidget(scroll_, 1);

  export_ = new QPushButton(frame_);
  export_->setObjectName(QStringLiteral("exportClipping"));
  export_->setText(exportLabel(clipping));
  const bool enabled = exportEnabled(clipping, state_.exporting());
  export_->setEnabled(enabled);
  if (state_.exporting()) {
    export_->setIcon(app_theme::icon(QStringLiteral("refresh"), 0xFFFFFFFF, 18));
  } else {
    export_->setIcon(app_theme::icon(QStringLiteral("scissors"), 0xFFFFFFFF, 18));
  }
  // The style has one background for all button states, so the muted colour for a disabled button
  // is chosen here, and a change of state shows after the next build.
  export_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 16px; "
                                        "padding: 12px 20px; font-weight: 700; }")
                             .arg(app_theme::css(enabled ? ink::brown : ink::muted)));
  connect(export_, &QPushButton::clicked, this, [this] { exportClipping(); });
  layout()->addWidget(frame_);
  // The button sits in no layout and is placed by hand 24 pixels from the lower right corner. Its
  // size must be settled first because the position depends on it: a 180 by 44 button on an 800 by
  // 600 page goes to 596, 532. raise() keeps it above the scroll area.
  export_->adjustSize();
  export_->raise();
  export_->move(qMax(0, width() - export_->width() - 24), qMax(0, height() - export_->height() - 24));
  scroll_->verticalScrollBar()->setValue(scrolled);
}

// The constructor builds the page when it may not be in a stack yet, so the back button is decided
// again once the page is shown.
void TreeClippingScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateBack();
}

// Shows the back button just when there is somewhere to go back to: the page is in a stack, the
// stack is deeper than one and this is not its bottom page. At depth 1, or outside a stack, it is
// hidden.
void TreeClippingScreen::updateBack() {
  if (!back_) return;
  PageStack* stack = PageStack::of(this);
  // This method runs again on each build, show and stack change. The unique connection keeps those
  // runs from piling up, which would otherwise call it several times per change.
  if (stack) connect(stack, &PageStack::changed, this, &TreeClippingScreen::updateBack, Qt::UniqueConnection);
  QWidget* page = stack ? stack->pageOf(this) : nullptr;
  back_->setVisible(page && stack->depth() > 1 && stack->pageAt(0) != page);
}

// Asks isHidden(), not isVisible(), so the answer reflects the choice made in updateBack() even
// while the page itself is not on screen.
bool TreeClippingScreen::backShown() const { return back_ && !back_->isHidden(); }

void TreeClippingScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout moves the export button, so it follows the corner here with the same sums as in
  // build(). On a page without a tree there is no button.
  if (export_) export_->move(qMax(0, width() - export_->width() - 24), qMax(0, height() - export_->height() - 24));
}

// The name serves as object name and as style selector, so background and border apply to the card
// and do not spread to the widgets inside it. The card takes over content as its child; null
// content gives a card with just its heading.
QWidget* TreeClippingScreen::card(const QString& icon, const QString& title, const QString& subtitle, QWidget* content,
                                  const char* name) {
  auto* box = new QWidget();
  box->setObjectName(QLatin1String(name));
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                         .arg(QLatin1String(name), app_theme::css(ink::card), app_theme::css(ink::hairline)));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);
  auto* head = new QHBoxLayout();
  head->setSpacing(10);
  auto* iconLabel = new QLabel(box);
  iconLabel->setPixmap(app_theme::iconPixmap(icon, ink::brown, 22));
  head->addWidget(iconLabel, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(2);
  QLabel* heading = app_theme::plainLabel(title, AppTheme::theme().text.titleMedium, box);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  titles->addWidget(heading);
  QLabel* sub = textLabel(subtitle, 12, 400, ink::secondaryText, box);
  sub->setObjectName(QStringLiteral("cardSubtitle"));
  titles->addWidget(sub);
  head->addLayout(titles, 1);
  column->addLayout(head);
  if (content) {
    content->setParent(box);
    column->addWidget(content);
  }
  return box;
}

// Shows one chip per seed found in the tree and the button to add another. With no such seed the
// row of chips is left out and the button reads as a first choice.
QWidget* TreeClippingScreen::seedList(const GedcomDocument& tree) {
  auto* box = new QWidget();
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const std::vector<GedcomIndividual> seeds = state_.seedPeople(tree);
  AppScope* scope = AppScope::of(this);
  if (!seeds.empty()) {
    auto* chips = new QWidget(box);
    auto* flow = new QHBoxLayout(chips);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setSpacing(8);
    for (const GedcomIndividual& person : seeds) {
      auto* chip = new QWidget(chips);
      chip->setObjectName(QStringLiteral("seedChip"));
      chip->setAttribute(Qt::WA_StyledBackground);
      chip->setStyleSheet(QStringLiteral("#seedChip { background: %1; border-radius: 16px; }").arg(app_theme::css(kChipFill)));
      auto* row = new QHBoxLayout(chip);
      row->setContentsMargins(4, 4, 4, 4);
      row->setSpacing(6);
      auto* fallback = textLabel(QString::fromStdString(person.initials()), 9, 700, ink::brown, nullptr);
      fallback->setWordWrap(false);
      fallback->setAlignment(Qt::AlignCenter);
      fallback->setFixedSize(24, 24);
      fallback->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px; color: %2;")
                                  .arg(app_theme::css(app_theme::withOpacity(ink::brown, 0.15)), app_theme::css(ink::brown)));
      QWidget* avatar = scope && scope->screens().personAvatar
                            ? scope->screens().personAvatar(trees_, person, 24, fallback)
                            : fallback;
      avatar->setParent(chip);
      row->addWidget(avatar);
      QLabel* name = textLabel(QString::fromStdString(person.fullName()), 13, 600, ink::text, chip);
      name->setWordWrap(false);
      name->setObjectName(QStringLiteral("seedName"));
      row->addWidget(name);
      auto* remove = new QToolButton(chip);
      remove->setObjectName(QStringLiteral("removeSeed"));
      remove->setIcon(app_theme::icon(QStringLiteral("x"), ink::secondaryText, 14));
      remove->setToolTip(QStringLiteral("Remove"));
      remove->setAutoRaise(true);
      // The id is copied into the slot because the list of seeds is a local that is gone by the
      // time of a click.
      connect(remove, &QToolButton::clicked, this,
              [this, id = person.id()] { update([this, &id] { state_.removeSeed(id); }); });
      row->addWidget(remove);
      flow->addWidget(chip);
    }
    flow->addStretch(1);
    column->addWidget(chips);
  }
  auto* add = new QPushButton(app_theme::icon(QStringLiteral("user-plus"), ink::brown, 18),
                              seeds.empty() ? QStringLiteral("Choose a person") : QStringLiteral("Add another"), box);
  add->setObjectName(QStringLiteral("addSeed"));
  add->setProperty("variant", QStringLiteral("outlined"));
  // The returned task is dropped and the coroutine carries on by itself, which is why addSeed()
  // checks on its own whether the page still exists after waiting.
  connect(add, &QPushButton::clicked, this, [this] { addSeed(); });
  column->addWidget(add, 0, Qt::AlignLeft);
  return box;
}

// A row of chips for the reach in one direction, where -1 is the value behind "All". The chip
// equal to value is drawn as chosen: with 3, the chip "3". A value outside the list leaves all of
// them plain.
QWidget* TreeClippingScreen::generationRow(const QString& title, const QString& subtitle, int value,
                                           std::function<void(int)> onChanged) {
  auto* box = new QWidget();
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(textLabel(title, 14, 600, ink::text, box));
  column->addWidget(textLabel(subtitle, 11, 400, ink::muted, box));
  auto* chips = new QHBoxLayout();
  chips->setSpacing(6);
  for (int v : {0, 1, 2, 3, 4, 5, -1}) {
    auto* chip = new QPushButton(v < 0 ? QStringLiteral("All") : QString::number(v), box);
    chip->setObjectName(QStringLiteral("generationChip"));
    chip->setCheckable(true);
    chip->setChecked(v == value);
    chip->setStyleSheet(v == value ? QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %2; "
                                                    "border-radius: 12px; padding: 4px 10px; }")
                                         .arg(app_theme::css(app_theme::withOpacity(ink::brown, 0.15)),
                                              app_theme::css(ink::brown))
                                   : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px "
                                                    "solid %2; border-radius: 12px; padding: 4px 10px; }")
                                         .arg(app_theme::css(ink::text), app_theme::css(ink::ornament)));
    // Listens to clicked, which setChecked() does not emit, so filling in the current value above
    // cannot pass for a choice. The slot holds its own copy of onChanged since the parameter ends
    // with this call.
    connect(chip, &QPushButton::clicked, this, [this, onChanged, v] { update([&] { onChanged(v); }); });
    chips->addWidget(chip);
  }
  chips->addStretch(1);
  column->addLayout(chips);
  return box;
}

QWidget* TreeClippingScreen::switchRow(const QString& title, const QString& subtitle, bool value,
                                       std::function<void(bool)> onChanged, const char* name) {
  auto* box = new QWidget();
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(1);
  texts->addWidget(textLabel(title, 14, 600, ink::text, box));
  texts->addWidget(textLabel(subtitle, 11, 400, ink::muted, box));
  row->addLayout(texts, 1);
  auto* toggle = new QCheckBox(box);
  toggle->setObjectName(QLatin1String(name));
  toggle->setChecked(value);
  // Connected after setChecked() on purpose: toggled is also emitted for changes made in code, so
  // the other order would report the starting value as a user's choice and ask for a new rebuild
  // on each build.
  connect(toggle, &QCheckBox::toggled, this, [this, onChanged](bool on) { update([&] { onChanged(on); }); });
  row->addWidget(toggle);
  return box;
}

QWidget* TreeClippingScreen::reach() {
  auto* box = new QWidget();
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  QWidget* up = generationRow(QStringLiteral("Ancestors"), QStringLiteral("Generations up from each person"),
                              state_.ancestors(), [this](int v) { state_.setAncestors(v); });
  up->setObjectName(QStringLiteral("ancestorsRow"));
  column->addWidget(up);
  QWidget* down = generationRow(QStringLiteral("Descendants"), QStringLiteral("Generations down from each person"),
                                state_.descendants(), [this](int v) { state_.setDescendants(v); });
  down->setObjectName(QStringLiteral("descendantsRow"));
  column->addWidget(down);
  column->addWidget(switchRow(QStringLiteral("Brothers and sisters"),
                              QStringLiteral("Of the people above, as names beside them"), state_.siblings(),
                              [this](bool on) { state_.setSiblings(on); }, "siblingsSwitch"));
  column->addWidget(switchRow(QStringLiteral("Husbands and wives"),
                              QStringLiteral("Included as leaves \u2014 their own families are not pulled in"),
                              state_.spouses(), [this](bool on) { state_.setSpouses(on); }, "spousesSwitch"));
  // The switch appears just when there is a pvoxTree and media to make small copies from;
  // exportClipping() likewise passes false for thumbnails when there is no pvoxTree.
  if (offersThumbnails(trees_.pvoxTree().has_value(), trees_.hasMedia())) {
    column->addWidget(switchRow(QStringLiteral("Thumbnails of primary pictures"),
                                QStringLiteral("Each person's first picture travels as a small copy in place of the "
                                               "full file, which stays named by its path and digest"),
                                state_.thumbnails(), [this](bool on) { state_.setThumbnails(on); },
                                "thumbnailsSwitch"));
  }
  return box;
}

// A tinted box with an icon and a line of text. A warning uses claret for text and tint alike; an
// ordinary note has brown text on a gold tint.
QWidget* TreeClippingScreen::note(const QString& text, bool warning, const char* name) {
  auto* box = new QWidget();
  box->setObjectName(QLatin1String(name));
  box->setAttribute(Qt::WA_StyledBackground);
  const QRgb colour = warning ? ink::claret : kNoteBrown;
  const QRgb fill = warning ? ink::claret : ink::gold;
  box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                         .arg(QLatin1String(name), app_theme::css(app_theme::withOpacity(fill, 0.08)),
                              app_theme::css(app_theme::withOpacity(fill, 0.4))));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(10, 8, 10, 8);
  auto* icon = new QLabel(box);
  icon->setPixmap(
      app_theme::iconPixmap(warning ? QStringLiteral("alert-triangle") : QStringLiteral("info-circle"), colour, 18));
  row->addWidget(icon, 0, Qt::AlignTop);
  QLabel* label = textLabel(text, 12, 400, colour, box);
  label->setObjectName(QStringLiteral("noteText"));
  row->addWidget(label, 1);
  return box;
}

// The order of steps matters here: memberList() connects to search_, so the field must exist
// first, and leadDownInto() needs members_, which memberList() sets. Without a clipping there is
// just a hint, and both pointers stay null.
QWidget* TreeClippingScreen::preview(const GedcomDocument& tree, const ClippingResult* clipping) {
  if (!clipping) {
    return textLabel(QStringLiteral("Choose a person above and the clipping appears here."), 13, 400,
                     ink::secondaryText, nullptr);
  }
  auto* box = new QWidget();
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const QString cut = cutLinksNote(clipping->cutLinkCount());
  if (!cut.isEmpty()) column->addWidget(note(cut, false, "cutNote"));
  const QString pieces = piecesWarning(TreeClipping::componentCount(clipping->document()));
  if (!pieces.isEmpty()) column->addWidget(note(pieces, true, "piecesWarning"));
  column->addSpacing(4);
  search_ = new QLineEdit(box);
  search_->setObjectName(QStringLiteral("memberSearch"));
  search_->addAction(app_theme::icon(QStringLiteral("search"), ink::muted, 18), QLineEdit::LeadingPosition);
  search_->setPlaceholderText(searchHint(state_.showEveryone()));
  // Puts the search text back from the state, since each rebuild makes a new field. The text is
  // stored as it is typed, so it survives a tick or a change of reach.
  search_->setText(QString::fromStdString(state_.query()));
  column->addWidget(search_);
  column->addWidget(switchRow(QStringLiteral("Show everyone in the tree"),
                              QStringLiteral("Tick anybody in, or untick anybody out, whatever the reach says"),
                              state_.showEveryone(), [this](bool on) { state_.setShowEveryone(on); },
                              "showEveryoneSwitch"));
  column->addWidget(memberList(tree, *clipping));
  workspace_parts::leadDownInto(search_, members_);
  return box;
}

// Builds the list and a "nobody" line beside it, of which fill shows one at a time. Filling is a
// lambda so that the first display and each typed letter take the same path.
QWidget* TreeClippingScreen::memberList(const GedcomDocument& tree, const ClippingResult& clipping) {
  auto* box = new QWidget();
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  QLabel* nobody = textLabel(QStringLiteral("Nobody matches that."), 13, 400, ink::secondaryText, box);
  nobody->setObjectName(QStringLiteral("nobodyMatches"));
  nobody->setContentsMargins(0, 16, 0, 16);
  column->addWidget(nobody);
  members_ = new QListView(box);
  members_->setObjectName(QStringLiteral("memberList"));
  members_->setUniformItemSizes(true);
  members_->setFrameShape(QFrame::NoFrame);
  members_->setSelectionMode(QAbstractItemView::NoSelection);
  members_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* model = new MemberModel(
      state_, [this](const std::string& id, bool ticked) { update([&] { state_.toggle(id, ticked); }); }, members_);
  members_->setModel(model);
  members_->setItemDelegate(new MemberTile(members_));
  column->addWidget(members_);
  // Only the list changes while typing: the clipping comes from the cache.
  const auto fill = [this, model, nobody] {
    // Tree and clipping are fetched anew on each run and not captured, because typing happens long
    // after this method has returned and its references may no longer hold.
    const std::optional<GedcomDocument>& current = trees_.document();
    const ClippingResult* now = current ? state_.clipping(*current) : nullptr;
    if (!now) return;
    model->setRows(state_.members(*current, *now), *now);
    const int rows = model->rowCount();
    nobody->setVisible(rows == 0);
    members_->setVisible(rows > 0);
    // Grows with its rows up to a limit, then scrolls: 5 rows give 202 pixels, 7 give 282, and 8
    // would need 322 and are held at 320.
    members_->setFixedHeight(qMin(kMembersMax, rows * kMemberRow + 2));
  };
  (void)tree;
  (void)clipping;
  fill();
  // textEdited fires for typing but not for setText(), so restoring the query in preview() does
  // not come back here. The slot refills the list without a rebuild, which leaves the field, its
  // cursor and its focus alone.
  connect(search_, &QLineEdit::textEdited, this, [this, fill](const QString& text) {
    state_.setQuery(text.toStdString());
    fill();
  });
  return box;
}

// Opens a sheet with the people who are not yet seeds and adds the one picked. Does nothing
// without a tree, a scope or a person picker to fill the sheet.
QCoro::Task<void> TreeClippingScreen::addSeed() {
  const std::optional<GedcomDocument>& tree = trees_.document();
  AppScope* scope = AppScope::of(this);
  if (!tree || !scope || !scope->screens().personPicker) co_return;
  auto* sheet = new QWidget();
  sheet->setObjectName(QStringLiteral("seedPicker"));
  sheet->setAttribute(Qt::WA_StyledBackground);
  sheet->setStyleSheet(QStringLiteral("#seedPicker { background: %1; border-top-left-radius: 20px; "
                                      "border-top-right-radius: 20px; }")
                           .arg(app_theme::css(ink::card)));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(16, 16, 16, 8);
  auto* head = new QHBoxLayout();
  auto* icon = new QLabel(sheet);
  icon->setPixmap(app_theme::iconPixmap(QStringLiteral("scissors"), ink::brown, 20));
  head->addWidget(icon);
  head->addWidget(app_theme::plainLabel(QStringLiteral("Clip around whom?"),
                                        TextStyle{app_theme::kPlayfair, 20, 700, {}, ink::text}, sheet));
  head->addStretch(1);
  column->addLayout(head);
  PersonPickerSpec spec;
  spec.people = state_.pickable(*tree);
  spec.searchHint = QStringLiteral("Search name\u2026");
  spec.onPick = [sheet](const GedcomIndividual& person) {
    // Closing the sheet with the id makes that id the value the wait below returns. A string is
    // passed, not the person, so nothing has to outlive the sheet.
    overlay::close(sheet, QString::fromStdString(person.id()));
  };
  column->addWidget(scope->screens().personPicker(trees_, std::move(spec)), 1);
  // The page can be destroyed while the sheet is open. The guarded pointer turns null in that
  // case, and it must be tested before the state is touched. An invalid value means that nobody
  // was picked.
  QPointer<TreeClippingScreen> self(this);
  const QVariant picked = co_await overlay::showSheet(this, sheet, SheetFractions{0.7, 0.4, 0.95});
  if (!self || !picked.isValid()) co_return;
  const std::string id = picked.toString().toStdString();
  update([this, &id] { state_.addSeed(id); });
}

// Exports what the page shows and reports the outcome. The checks are repeated here because the
// button reflects the last build, and tree or state may have changed since.
QCoro::Task<void> TreeClippingScreen::exportClipping() {
  const std::optional<GedcomDocument>& tree = trees_.document();
  if (!tree) co_return;
  const ClippingResult* shown = state_.clipping(*tree);
  if (!exportEnabled(shown, state_.exporting())) co_return;
  // Taken before the wait: the page may be gone when the dialog returns.
  NoticeHandle notices(this);
  // Copies, because shown points into the cache: a change of the seeds or the reach during the
  // wait would replace the result under the running export.
  ClippingResult clipping = *shown;
  ClippingRule rule = state_.rule();
  std::string scopeNote = state_.scopeNote(*tree);
  const bool thumbnails = trees_.pvoxTree() ? state_.thumbnails() : false;
  GedcomProvider* trees = &trees_;
  // Set before the first wait, so a second click that arrives before the button is redrawn as
  // disabled is stopped by the check above.
  update([this] { state_.setExporting(true); });
  QPointer<TreeClippingScreen> self(this);
  const std::optional<std::string> done =
      co_await trees->exportClipping(std::move(clipping), std::move(rule), std::move(scopeNote), thumbnails);
  // The state belongs to the page, so when the page is gone there is no exporting flag left to
  // reset and the coroutine ends here.
  if (!self) co_return;
  update([this] { state_.setExporting(false); });
  // An error is shown ahead of any result and then cleared, so it does not turn up again after the
  // next export. With neither an error nor a message, no notice appears.
  if (trees->error()) {
    notices.show(QString::fromStdString(*trees->error()), kErrorMs);
    trees->clearError();
  } else if (done) {
    notices.show(QString::fromStdString(*done), kDoneMs);
    conversion_notes::show(notices, window(), trees->conversionWarnings());
  }
  // Cleared whether the warnings were shown or not, so those from this export are not mixed with
  // those of the next.
  trees->clearConversionWarnings();
}
