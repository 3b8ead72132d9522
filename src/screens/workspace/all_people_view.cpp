/*
 * Fills a list with the people of the open tree and paints each as one row. A new query or a
 * chosen sort ends in refresh(), which has the search pick and order the people, then swaps them
 * into the model while the list keeps its place. The delegate holds no person data: at paint time
 * it asks the model, role by role, for name, lifespan, colour and avatar. Finished avatars are
 * cached in the model by person id until the next swap.
 */
#include "screens/workspace/all_people_view.h"

#include <QActionGroup>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include "app/open_tree/gedcom_provider.h"
#include "theme/app_theme.h"
#include "widgets/picture_loader.h"

using workspace_lists::PeopleSort;

namespace {
constexpr int kRowHeight = 48;
constexpr int kAvatar = 28;
// Measured from the row's left edge: 16 of margin, 28 of avatar and a gap of 12.
constexpr int kTextLeft = 56;
constexpr int kHoverMs = 120;
}  // namespace

PersonListModel::PersonListModel(GedcomProvider& trees, QObject* parent) : QAbstractListModel(parent), trees_(trees) {
  // The signal is handled without asking which picture arrived, so every row's avatar is marked as
  // changed; rows already cached cost only a lookup. waiting_ keeps pictures that no row is
  // waiting for from causing a repaint.
  connect(&picture_loader::Notifier::instance(), &picture_loader::Notifier::pictureReady, this, [this] {
    if (!waiting_ || people_.empty()) return;
    // Cleared before the emit: if a repainted row finds its picture still decoding, data() sets
    // the flag again and the next signal is not missed.
    waiting_ = false;
    emit dataChanged(index(0), index(rowCount() - 1), {avatarRole});
  });
}

void PersonListModel::setPeople(std::vector<GedcomIndividual> people) {
  beginResetModel();
  people_ = std::move(people);
  // Pictures may have changed with the tree.
  avatars_.clear();
  endResetModel();
}

int PersonListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invalid root index has rows, a row itself has none.
  return parent.isValid() ? 0 : static_cast<int>(people_.size());
}

QVariant PersonListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const GedcomIndividual& person = people_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return QString::fromStdString(person.fullName());
    case idRole:
      return QString::fromStdString(person.id());
    case lifespanRole:
      return QString::fromStdString(person.lifespan());
    case sexColourRole:
      return static_cast<uint>(app_theme::sexColour(person.sex()));
    case avatarRole: {
      const QString id = QString::fromStdString(person.id());
      auto it = avatars_.find(id);
      if (it != avatars_.end()) return *it;
      bool loading = false;
      const QPixmap drawn = workspace_parts::avatarPicture(trees_, person, kAvatar, 0.14, &loading);
      // A picture still decoding is drawn again once it is ready.
      if (loading) {
        // The provisional pixmap is returned but not cached, since the lookup above would
        // otherwise keep finding it after the real picture is ready.
        waiting_ = true;
        return drawn;
      }
      return *avatars_.insert(id, drawn);
    }
    default:
      return {};
  }
}

CompactPersonRow::CompactPersonRow(const WorkspaceList* list, QObject* parent) : QStyledItemDelegate(parent), list_(list) {}

QSize CompactPersonRow::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {200, kRowHeight}; }

void CompactPersonRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect box = option.rect;
  const QRgb sex = index.data(PersonListModel::sexColourRole).toUInt();
  // The tint grows with the hover animation: an amount of 0.5 gives an opacity of 0.025, and 1
  // gives 0.05.
  if (const double hovered = list_->hoverAmount(index.row()); hovered > 0) {
    painter->fillRect(box, QColor::fromRgba(app_theme::withOpacity(sex, 0.05 * hovered)));
  }
  const QPixmap avatar = index.data(PersonListModel::avatarRole).value<QPixmap>();
  // Sizes are taken in device-independent units, so a high-density pixmap is centred by the size
  // it shows at. A 24 wide avatar starts 18 from the left edge instead of 16.
  const QSizeF avatarSize = avatar.deviceIndependentSize();
  painter->drawPixmap(QPointF(box.left() + 16 + (kAvatar - avatarSize.width()) / 2,
                              box.top() + (box.height() - avatarSize.height()) / 2),
                      avatar);

  const QString lifespan = index.data(PersonListModel::lifespanRole).toString();
  const QFont small = AppTheme::theme().text.bodySmall.font();
  // The row is laid out from the right, and the name gets what is left. In a box from 0 to 299 the
  // chevron starts at 267 and the text may reach 259; a lifespan 60 wide starts at 199 and pulls
  // the name's end back to 187, leaving it 131 after the 56 on the left.
  const int chevronLeft = box.right() - 16 - 16;
  int nameRight = chevronLeft - 8;
  if (!lifespan.isEmpty()) {
    const QFontMetrics metrics(small);
    const int width = metrics.horizontalAdvance(lifespan);
    const QRect lifespanBox(nameRight - width, box.top(), width, box.height());
    painter->setFont(small);
    painter->setPen(QColor::fromRgba(ink::muted));
    painter->drawText(lifespanBox, Qt::AlignVCenter | Qt::AlignRight, lifespan);
    nameRight = lifespanBox.left() - 12;
  }
  const QFont nameFont = AppTheme::theme().text.bodyLarge.font();
  painter->setFont(nameFont);
  painter->setPen(QColor::fromRgba(ink::text));
  // In a very narrow row the difference can go below zero, so the width is held at 0 or more.
  const QRect nameBox(box.left() + kTextLeft, box.top(), qMax(0, nameRight - box.left() - kTextLeft), box.height());
  painter->drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(nameFont).elidedText(index.data().toString(), Qt::ElideRight, nameBox.width()));
  painter->drawPixmap(chevronLeft, box.top() + (box.height() - 16) / 2,
                      app_theme::iconPixmap(QStringLiteral("chevron-right"), ink::muted, 16));
  // The hairline runs under the text, not under the avatar.
  painter->setPen(QPen(QColor::fromRgba(ink::hairline), 1));
  painter->drawLine(QPointF(box.left() + kTextLeft, box.bottom() + 0.5), QPointF(box.right(), box.bottom() + 0.5));
  if (option.state & QStyle::State_HasFocus) app_theme::paintFocusRing(*painter, box, 4);
  painter->restore();
}

namespace {

QString sortLabel(PeopleSort sort) {
  return sort == PeopleSort::name ? QStringLiteral("Name") : QStringLiteral("Birth");
}

}  // namespace

AllPeopleView::AllPeopleView(GedcomProvider& trees, QWidget* parent)
    : ListPane(QStringLiteral("All People"), QStringLiteral("users"), AppTheme::theme().colours.primary,
               QStringLiteral("Search by name, place, year\u2026"), new QToolButton(), new WorkspaceList(kHoverMs), parent),
      trees_(trees) {
  setObjectName(QStringLiteral("allPeopleView"));
  // The cast is unchecked and holds because a WorkspaceList was passed to the base constructor
  // above; the QToolButton cast further down rests on the same arrangement.
  list_ = static_cast<WorkspaceList*>(listView());
  list_->setObjectName(QStringLiteral("peopleList"));
  model_ = new PersonListModel(trees_, this);
  list_->setModel(model_);
  list_->setItemDelegate(new CompactPersonRow(list_, list_));
  list_->setOpener([this](int row) -> std::optional<std::string> {
    // The row is used as a plain index into the model's current people, without a range check.
    return model_->people()[static_cast<std::size_t>(row)].id();
  });

  sortButton_ = static_cast<QToolButton*>(trailing());
  sortButton_->setObjectName(QStringLiteral("sortButton"));
  sortButton_->setToolTip(QStringLiteral("Sort by"));
  sortButton_->setAccessibleName(QStringLiteral("Sort by"));
  sortButton_->setIcon(app_theme::icon(QStringLiteral("arrows-sort"), ink::brown, 18));
  sortButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  sortButton_->setAutoRaise(true);
  sortMenu_ = new QMenu(sortButton_);
  // An action group is exclusive by default, so checking one sort unchecks the other.
  auto* group = new QActionGroup(sortMenu_);
  for (const auto& [label, key] : {std::pair{QStringLiteral("Sort by Name"), PeopleSort::name},
                                   std::pair{QStringLiteral("Sort by Birth Year"), PeopleSort::birth}}) {
    QAction* action = sortMenu_->addAction(label);
    action->setCheckable(true);
    action->setData(static_cast<int>(key));
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, key] { setSort(key); });
  }
  // Shown without a nested event loop, below the button's right end.
  connect(sortButton_, &QToolButton::clicked, this, [this] {
    // The menu's right edge meets the button's: with a button 90 wide and a menu 160 wide, it
    // starts 70 left of the button.
    sortMenu_->popup(sortButton_->mapToGlobal(
        QPoint(sortButton_->width() - sortMenu_->sizeHint().width(), sortButton_->height())));
  });

  onQuery = [this] { refresh(); };
  // Must come last, because refresh() uses the list, the model, the button and the menu set up
  // above.
  refresh();
}

void AllPeopleView::setSort(PeopleSort sort) {
  sort_ = sort;
  refresh();
}

void AllPeopleView::refresh() {
  sortButton_->setText(sortLabel(sort_));
  // setChecked() does not emit triggered, so syncing the menu here does not call setSort() again.
  for (QAction* action : sortMenu_->actions()) action->setChecked(action->data().toInt() == static_cast<int>(sort_));
  const std::optional<GedcomDocument>& tree = trees_.document();
  workspace_lists::PeopleList people;
  if (tree) people = search_.people(*tree, query().toStdString(), sort_);
  // The counts are read before the list is moved into the model, which would leave its size
  // unreliable. Without an open tree both are 0 and the model is emptied.
  const std::size_t shown = people.shown.size(), total = people.total;
  list_->resetKeepingPlace([&] { model_->setPeople(std::move(people.shown)); });
  showCount(shown, total, query().isEmpty() ? QStringLiteral("No people yet") : QStringLiteral("No people found"));
}
