#pragma once
// The workspace's "All Families" pane: every family of the open tree, sorted
// by surname, with a search by partner name; a row opens the husband's page,
// else the wife's. It reads the open tree afresh on every refresh and keeps
// its query and focus.
#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <vector>

#include "models/gedcom_document.h"
#include "screens/workspace/workspace_parts.h"
#include "tree_state/workspace_lists.h"


// The families shown, one row each; texts are made when a row is drawn.
class FamilyListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { subtitleRole = Qt::UserRole + 1, opensRole };
  FamilyListModel(QObject* parent = nullptr);
  void setFamilies(GedcomDocument tree, std::vector<GedcomFamily> families);
  const std::vector<GedcomFamily>& families() const { return families_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  GedcomDocument tree_;
  std::vector<GedcomFamily> families_;
};

// One row: the gold family badge, the title in bold over the subtitle, a chevron.
class FamilyListTile : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class AllFamiliesView : public ListPane {
  Q_OBJECT

 public:
  explicit AllFamiliesView(GedcomProvider& trees, QWidget* parent = nullptr);
  void refresh() override;

  WorkspaceList* list() const { return list_; }
  FamilyListModel* model() const { return model_; }

 private:
  GedcomProvider& trees_;
  workspace_lists::ListSearch search_;
  WorkspaceList* list_;
  FamilyListModel* model_;
};
