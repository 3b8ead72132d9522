/*
 * Shows a searchable list of people over a model that stores indexes instead of a widget per
 * person. Typing leads to refilter(), which normalises the text, lets the model work out the
 * matching rows, then updates the pinned row and switches between the list and the empty message.
 * Painting runs the other way: the delegate asks the model for each value by role, and the model
 * finds the person behind the row. The list widget owns the spec and the model refers to it, so
 * the spec must be stored first. Picks by click, key or pinned row end in the spec's onPick.
 */
#include "screens/person/person_picker.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "app/open_tree/gedcom_provider.h"
#include "base/text.h"
#include "screens/workspace/workspace_parts.h"
#include "theme/app_theme.h"
#include "widgets/pane_scaffold.h"
#include "widgets/picture_loader.h"

namespace person_picker {

// The model lowers the names with the same base::toLowerFull; the two must stay alike or the
// substring search misses matches. A query of spaces alone trims to nothing and shows everyone.
std::string normalisedQuery(std::string_view query) { return base::toLowerFull(base::trim(query)); }

// Returns positions, not names, so two people of the same name keep separate rows. For "anna
// berg", "carl" and "bo berg", the query "berg" gives {0, 2}.
std::vector<std::size_t> filtered(const std::vector<std::string>& loweredNames, const std::string& normalisedQuery) {
  std::vector<std::size_t> rows;
  rows.reserve(loweredNames.size());
  for (std::size_t i = 0; i < loweredNames.size(); ++i) {
    if (normalisedQuery.empty() || loweredNames[i].find(normalisedQuery) != std::string::npos) rows.push_back(i);
  }
  return rows;
}

// The ids are compared as optionals, so a missing selectedId differs from a present currentId:
// "I5" viewed with nobody selected shows the row, "I5" viewed and selected hides it.
bool pinnedShown(const std::string& normalisedQuery, const std::optional<std::string>& currentId,
                 const std::optional<std::string>& selectedId) {
  return normalisedQuery.empty() && currentId && currentId != selectedId;
}

// With selectedId and meId both "I1", the row for "I1" gets {true, false}, so a row never carries
// both the check mark and the badge.
RowMarks marksOf(const std::string& id, const std::optional<std::string>& selectedId,
                 const std::optional<std::string>& meId) {
  const bool chosen = selectedId && *selectedId == id;
  return RowMarks{chosen, meId && *meId == id && !chosen};
}

}  // namespace person_picker

namespace {

constexpr int kRowHeight = 60;
constexpr int kAvatar = 36;

// The list of people: Enter or Return picks the row the keyboard is on, as a
// click picks the row under the mouse.
class PickerListView : public QListView {
 public:
  PickerListView(QWidget* parent, std::function<void(int)> pick) : QListView(parent), pick_(std::move(pick)) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Without a current row the key goes on to QListView, as does every other key.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
      pick_(currentIndex().row());
      return;
    }
    QListView::keyPressEvent(event);
  }

 private:
  std::function<void(int)> pick_;
};

// Paints a picker row: avatar, name with the "YOU" badge, lifespan, check mark.
class PickerRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(200, kRowHeight); }

  // Works inwards from both edges. In an unmarked row 300 wide starting at 0, right is 299 - 16 =
  // 283 and left is 51 + 14 = 65, which leaves 218 for the name; a check mark takes 32 of that.
  // Keep save() and restore() paired, because the view goes on using the same painter for the next
  // row.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    const bool chosen = index.data(PersonPickerModel::chosenRole).toBool();
    // The row the keyboard is on, while the list has the focus.
    const bool focused = option.state & QStyle::State_HasFocus;
    if (chosen) painter->fillRect(row, QColor::fromRgba(app_theme::withOpacity(ink::brown, 0.10)));
    else if (option.state & QStyle::State_MouseOver || focused)
      painter->fillRect(row, QColor::fromRgba(app_theme::withOpacity(ink::brown, 0.05)));
    if (focused) app_theme::paintFocusRing(*painter, QRectF(row).adjusted(4, 3, -4, -3), 6);
    painter->setPen(QPen(QColor::fromRgba(ink::hairline), 1));
    painter->drawLine(row.left() + 16, row.bottom(), row.right(), row.bottom());

    const QPixmap avatar = index.data(PersonPickerModel::avatarRole).value<QPixmap>();
    const QRect avatarBox(row.left() + 16, row.top() + (row.height() - kAvatar) / 2, kAvatar, kAvatar);
    painter->drawPixmap(avatarBox.topLeft(), avatar);

    int right = row.right() - 16;
    if (chosen) {
      const QPixmap check = app_theme::iconPixmap(QStringLiteral("circle-check"), ink::brown, 22);
      painter->drawPixmap(right - 22, row.top() + (row.height() - 22) / 2, check);
      right -= 32;
    }
    const int left = avatarBox.right() + 14;
    const QString subtitle = index.data(PersonPickerModel::subtitleRole).toString();
    const QFont nameFont = TextStyle{app_theme::kLato, 15, 600, {}, ink::text}.font();
    const QFontMetrics nameMetrics(nameFont);
    const bool you = index.data(PersonPickerModel::youRole).toBool();
    const QFont badgeFont = TextStyle{app_theme::kLato, 9, 700, 0.8, ink::brown}.font();
    const int badgeWidth = you ? QFontMetrics(badgeFont).horizontalAdvance(person_picker::kYou) + 12 : 0;
    // The badge and its gap of 8 are set aside before the name is elided, so a long name is cut
    // instead of pushing the badge out. The floor of 10 keeps the width positive in a very narrow
    // list.
    const int nameRoom = std::max(10, right - left - (you ? badgeWidth + 8 : 0));
    const QString name = nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRoom);
    const int lines = subtitle.isEmpty() ? nameMetrics.height() : nameMetrics.height() + 18;
    const int top = row.top() + (row.height() - lines) / 2;
    painter->setFont(nameFont);
    painter->setPen(QColor::fromRgba(ink::text));
    painter->drawText(QRect(left, top, nameRoom, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (you) {
      const QRect badge(left + nameMetrics.horizontalAdvance(name) + 8, top + (nameMetrics.height() - 16) / 2,
                        badgeWidth, 16);
      painter->setPen(Qt::NoPen);
      painter->setBrush(QColor::fromRgba(app_theme::withOpacity(ink::brown, 0.12)));
      painter->drawRoundedRect(badge, 4, 4);
      painter->setFont(badgeFont);
      painter->setPen(QColor::fromRgba(ink::brown));
      painter->drawText(badge, Qt::AlignCenter, person_picker::kYou);
    }
    if (!subtitle.isEmpty()) {
      painter->setFont(AppTheme::theme().text.bodySmall.font());
      painter->setPen(QColor::fromRgba(ink::secondaryText));
      painter->drawText(QRect(left, top + nameMetrics.height() + 2, right - left, 16), Qt::AlignLeft | Qt::AlignVCenter,
                        subtitle);
    }
    painter->restore();
  }
};

// The pinned row of the person being viewed; a click picks them.
class PinnedRow : public QWidget {
 public:
  PinnedRow(const GedcomIndividual& person, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("pickerPinned"));
    // A QWidget subclass needs this for its style sheet background to be painted; the
    // #pickerPinned selector keeps that background off the labels inside.
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("#pickerPinned { background: %1; border-radius: 8px; }")
                      .arg(app_theme::css(app_theme::withOpacity(ink::gold, 0.14))));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);
    auto* eye = new QLabel(this);
    eye->setPixmap(app_theme::iconPixmap(QStringLiteral("eye"), ink::brown, 20));
    row->addWidget(eye);
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    auto* name = new ElidedLabel(this);
    name->setObjectName(QStringLiteral("pickerPinnedName"));
    name->setFont(TextStyle{app_theme::kLato, 15, 600, {}, ink::text}.font());
    name->setFullText(QString::fromStdString(person.fullName()));
    column->addWidget(name);
    auto* line = app_theme::plainLabel(person_picker::kCurrentlyViewing,
                                       AppTheme::theme().text.bodySmall.withColour(ink::secondaryText), this);
    column->addWidget(line);
    row->addLayout(column, 1);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release must fall inside the row, so dragging off it before letting go cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace

// lowered_ runs parallel to spec_.people and rows_ holds indexes into both, so the people must not
// change while the model is in use.
PersonPickerModel::PersonPickerModel(GedcomProvider& trees, const PersonPickerSpec& spec, QObject* parent)
    : QAbstractListModel(parent), trees_(trees), spec_(spec) {
  lowered_.reserve(spec_.people.size());
  for (const GedcomIndividual& person : spec_.people) lowered_.push_back(base::toLowerFull(person.fullName()));
  rows_ = person_picker::filtered(lowered_, {});
  connect(&picture_loader::Notifier::instance(), &picture_loader::Notifier::pictureReady, this, [this] {
    if (!waiting_ || rows_.empty()) return;
    // Cleared before the emit, since a row that asks again and is still loading sets it anew. All
    // shown rows are refreshed, because the slot does not learn whose picture arrived.
    waiting_ = false;
    emit dataChanged(index(0), index(rowCount() - 1), {avatarRole});
  });
}

int PersonPickerModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Does no range check: the row must exist under the current filter, which data() and pickRow()
// test first.
const GedcomIndividual& PersonPickerModel::personAt(int row) const { return spec_.people[rows_[row]]; }

QVariant PersonPickerModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const GedcomIndividual& person = personAt(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(person.fullName());
    case subtitleRole:
      return QString::fromStdString(person.lifespan());
    case chosenRole:
      return person_picker::marksOf(person.id(), spec_.selectedId, spec_.meId).chosen;
    case youRole:
      return person_picker::marksOf(person.id(), spec_.selectedId, spec_.meId).you;
    case avatarRole: {
      // Drawn once per person, when the row first shows.
      const int key = static_cast<int>(rows_[index.row()]);
      auto found = avatars_.find(key);
      if (found != avatars_.end()) return *found;
      bool loading = false;
      const QPixmap drawn = workspace_parts::avatarPicture(trees_, person, kAvatar, 0.15, &loading);
      // A picture still decoding is drawn again once it is ready.
      if (loading) {
        // The unfinished picture is returned but not cached; a cached one would be found again on
        // the later repaint and never replaced.
        waiting_ = true;
        return drawn;
      }
      return *avatars_.insert(key, drawn);
    }
    default:
      return {};
  }
}

// Expects a query already passed through normalisedQuery(). A full reset is used because any row
// may now mean another person; avatars_ survives it.
void PersonPickerModel::setQuery(const std::string& normalisedQuery) {
  beginResetModel();
  rows_ = person_picker::filtered(lowered_, normalisedQuery);
  endResetModel();
}

PersonPickerList::PersonPickerList(GedcomProvider& trees, PersonPickerSpec spec, QWidget* parent)
    : QWidget(parent), spec_(std::move(spec)) {
  setObjectName(QStringLiteral("personPicker"));
  // Takes the member, not the moved-from parameter, because the model keeps a reference to it.
  model_ = new PersonPickerModel(trees, spec_, this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("pickerSearch"));
  search_->setPlaceholderText(spec_.searchHint);
  search_->setAccessibleName(spec_.searchHint);
  search_->setClearButtonEnabled(true);
  search_->addAction(app_theme::icon(QStringLiteral("search"), ink::secondaryText, 18), QLineEdit::LeadingPosition);
  auto* searchRow = new QHBoxLayout();
  searchRow->setContentsMargins(16, 8, 16, 0);
  searchRow->addWidget(search_);
  column->addLayout(searchRow);

  if (spec_.currentPerson) {
    pinned_ = new PinnedRow(*spec_.currentPerson, [this] {
      if (spec_.onPick) spec_.onPick(*spec_.currentPerson);
    }, this);
    auto* pinnedRow = new QHBoxLayout();
    pinnedRow->setContentsMargins(16, 0, 16, 0);
    pinnedRow->addWidget(pinned_);
    column->addLayout(pinnedRow);
  }
  // Adding an item to the layout makes this widget its parent, so the picker takes over the
  // caller's header items.
  for (QWidget* item : spec_.headerItems) column->addWidget(item);

  body_ = new QStackedWidget(this);
  list_ = new PickerListView(body_, [this](int row) { pickRow(row); });
  list_->setObjectName(QStringLiteral("pickerList"));
  list_->setModel(model_);
  list_->setItemDelegate(new PickerRowDelegate(list_));
  list_->setUniformItemSizes(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  // The check mark comes from chosenRole, so Qt's own selection is not needed; the keyboard still
  // moves the current index.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->viewport()->setAutoFillBackground(false);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  workspace_parts::leadDownInto(search_, list_);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { pickRow(index.row()); });
  body_->addWidget(list_);
  empty_ = new QLabel(person_picker::kNoPeople, body_);
  empty_->setObjectName(QStringLiteral("pickerEmpty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::secondaryText)));
  body_->addWidget(empty_);
  column->addWidget(body_, 1);

  if (spec_.scrollPosition) {
    const std::shared_ptr<int> position = spec_.scrollPosition;
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [position](int value) { *position = value; });
    // Restores the stored position once the range can hold it: with 480 stored and the bar at 0, a
    // maximum of 900 moves it to 480, while a maximum of 300 sets nothing.
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this, position](int, int maximum) {
      if (*position <= maximum && list_->verticalScrollBar()->value() != *position)
        list_->verticalScrollBar()->setValue(*position);
    });
  }
  connect(search_, &QLineEdit::textChanged, this, &PersonPickerList::refilter);
  // Sets the first page and the pinned row's visibility. It reads the widgets made above, so it
  // has to come after them.
  refilter();
}

void PersonPickerList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Runs on the next turn of the event loop, after the show has been handled; with search_ as
  // context, nothing runs if the field is destroyed first.
  QTimer::singleShot(0, search_, [search = search_] { search->setFocus(Qt::OtherFocusReason); });
}

// Asks isHidden() because isVisible() is also false while a parent is not yet shown.
QWidget* PersonPickerList::pinnedRow() const { return pinned_ && !pinned_->isHidden() ? pinned_ : nullptr; }

void PersonPickerList::refilter() {
  const std::string query = person_picker::normalisedQuery(search_->text().toStdString());
  model_->setQuery(query);
  if (pinned_) {
    pinned_->setVisible(person_picker::pinnedShown(
        query, spec_.currentPerson ? std::optional(spec_.currentPerson->id()) : std::nullopt, spec_.selectedId));
  }
  // Must follow setQuery(), as the page depends on the new row count; emptyText() reads the choice
  // back from the current page.
  body_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(empty_) : list_);
}

QStringList PersonPickerList::shownNames() const {
  QStringList names;
  for (int row = 0; row < model_->rowCount(); ++row) names << model_->index(row).data().toString();
  return names;
}

QString PersonPickerList::emptyText() const { return body_->currentWidget() == empty_ ? empty_->text() : QString(); }

void PersonPickerList::pickRow(int row) {
  // Rows outside the filtered result are ignored, as is any pick when the spec has no onPick.
  if (row < 0 || row >= model_->rowCount() || !spec_.onPick) return;
  spec_.onPick(model_->personAt(row));
}
