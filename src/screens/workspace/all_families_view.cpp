/*
 * Lists the families of the open tree as searchable rows. A refresh runs the search over the
 * current document and hands the matches, with a copy of that document, to the model; the delegate
 * then paints each row from the model's roles, and the list's opener asks another role which
 * record a row leads to. The model resolves texts on demand, so it needs the document its families
 * came from.
 */
#include "screens/workspace/all_families_view.h"

#include <QListView>
#include <QPainter>

#include "app/open_tree/gedcom_provider.h"
#include "theme/app_theme.h"

namespace {
constexpr int kRowHeight = 68;
constexpr int kBadge = 44;
}  // namespace

FamilyListModel::FamilyListModel(QObject* parent) : QAbstractListModel(parent) {}

void FamilyListModel::setFamilies(GedcomDocument tree, std::vector<GedcomFamily> families) {
  // Tree and families change inside one reset, so a view never reads rows of the new list against
  // the old tree.
  beginResetModel();
  tree_ = std::move(tree);
  families_ = std::move(families);
  endResetModel();
}

int FamilyListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(families_.size());
}

QVariant FamilyListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const GedcomFamily& family = families_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return QString::fromStdString(workspace_lists::familyRowTitle(tree_, family));
    case subtitleRole:
      return QString::fromStdString(workspace_lists::familyRowSubtitle(tree_, family));
    case opensRole: {
      const std::optional<std::string> id = workspace_lists::familyOpens(tree_, family);
      // An invalid variant marks a row that opens nothing; the view's opener turns it into
      // `nullopt`.
      return id ? QVariant(QString::fromStdString(*id)) : QVariant();
    }
    default:
      return {};
  }
}

QSize FamilyListTile::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {240, kRowHeight}; }

void FamilyListTile::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect box = option.rect.adjusted(16, 0, -16, 0);
  // Centred vertically: in a row of 68 starting at 0, the 44 badge begins at (68 - 44) / 2 = 12.
  const QRectF badge(box.left(), box.top() + (box.height() - kBadge) / 2.0, kBadge, kBadge);
  painter->setPen(Qt::NoPen);
  painter->setBrush(QColor::fromRgba(app_theme::withOpacity(ink::gold, 0.12)));
  painter->drawEllipse(badge);
  painter->drawPixmap(QPointF(badge.center().x() - 11, badge.center().y() - 11),
                      app_theme::iconPixmap(QStringLiteral("users-group"), ink::gold, 22));

  const int textLeft = box.left() + kBadge + 16;
  // Keeps 16 for the chevron and 8 for a gap before it. A row 400 wide from 0 gives a box from 16
  // to 383, text from 76 and a width of 383 - 24 - 76 = 283; a very narrow row stops at 0 rather
  // than going negative.
  const int textWidth = qMax(0, box.right() - 16 - 8 - textLeft);
  const QFont titleFont = TextStyle{app_theme::kLato, 15, 700, {}, ink::text}.font();
  const QFont small = AppTheme::theme().text.bodySmall.font();
  const QFontMetrics titleMetrics(titleFont), smallMetrics(small);
  // Title, a gap of 2 and subtitle are centred as one block, so larger fonts spread evenly up and
  // down.
  const int textHeight = titleMetrics.height() + 2 + smallMetrics.height();
  const int top = box.top() + (box.height() - textHeight) / 2;
  painter->setFont(titleFont);
  painter->setPen(QColor::fromRgba(ink::text));
  painter->drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    titleMetrics.elidedText(index.data().toString(), Qt::ElideRight, textWidth));
  painter->setFont(small);
  painter->setPen(QColor::fromRgba(ink::secondaryText));
  painter->drawText(QRect(textLeft, top + titleMetrics.height() + 2, textWidth, smallMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    smallMetrics.elidedText(index.data(FamilyListModel::subtitleRole).toString(), Qt::ElideRight,
                                            textWidth));
  painter->drawPixmap(box.right() - 16, box.top() + (box.height() - 16) / 2,
                      app_theme::iconPixmap(QStringLiteral("chevron-right"), ink::muted, 16));
  painter->setPen(QPen(QColor::fromRgba(ink::hairline), 1));
  // `QRect::bottom()` is the last row of pixels inside the box, so adding 0.5 centres the one-wide
  // line on it and antialiasing doesn't smear it over two rows.
  painter->drawLine(QPointF(box.left(), box.bottom() + 0.5), QPointF(box.right(), box.bottom() + 0.5));
  if (option.state & QStyle::State_HasFocus) app_theme::paintFocusRing(*painter, option.rect, 4);
  painter->restore();
}

AllFamiliesView::AllFamiliesView(GedcomProvider& trees, QWidget* parent)
    : ListPane(QStringLiteral("All Families"), QStringLiteral("users-group"), AppTheme::theme().colours.tertiary,
               QStringLiteral("Search by name\u2026"), nullptr, new WorkspaceList(120), parent),
      trees_(trees) {
  setObjectName(QStringLiteral("allFamiliesView"));
  // The cast is unchecked: it relies on the list handed to `ListPane` above being a
  // `WorkspaceList`.
  list_ = static_cast<WorkspaceList*>(listView());
  list_->setObjectName(QStringLiteral("familyList"));
  model_ = new FamilyListModel(this);
  list_->setModel(model_);
  list_->setItemDelegate(new FamilyListTile(list_));
  list_->setOpener([this](int row) -> std::optional<std::string> {
    const QVariant id = model_->index(row).data(FamilyListModel::opensRole);
    if (!id.isValid()) return std::nullopt;
    return id.toString().toStdString();
  });
  onQuery = [this] { refresh(); };
  // Comes last because `refresh` uses both `list_` and `model_`.
  refresh();
}

void AllFamiliesView::refresh() {
  const std::optional<GedcomDocument>& tree = trees_.document();
  workspace_lists::FamilyList families;
  if (tree) families = search_.families(*tree, query().toStdString());
  // Both counts are read before the lambda below moves `families.shown` away. Without an open tree
  // the list stays empty and both are 0.
  const std::size_t shown = families.shown.size(), total = families.total;
  list_->resetKeepingPlace(
      [&] { model_->setFamilies(tree ? *tree : GedcomDocument(), std::move(families.shown)); });
  showCount(shown, total, query().isEmpty() ? QStringLiteral("No families yet") : QStringLiteral("No families found"));
}
