#pragma once
// The workspace's "All People" pane: every person of the open tree in a list
// with a search field and a sort by name or birth year; a row opens the
// person's page in the pane. It reads the open tree afresh on every refresh
// and keeps its query, sort and focus.
#include <QAbstractListModel>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <vector>

#include "screens/workspace/workspace_parts.h"
#include "tree_state/workspace_lists.h"

class QMenu;
class QToolButton;

// The people shown, one row each; the row's avatar is drawn on first use.
class PersonListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { idRole = Qt::UserRole + 1, lifespanRole, avatarRole, sexColourRole };
  explicit PersonListModel(GedcomProvider& trees, QObject* parent = nullptr);
  void setPeople(std::vector<GedcomIndividual> people);
  const std::vector<GedcomIndividual>& people() const { return people_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  GedcomProvider& trees_;
  std::vector<GedcomIndividual> people_;
  mutable QHash<QString, QPixmap> avatars_;
  // A row was drawn while its picture was still decoding.
  mutable bool waiting_ = false;
};

// One row: avatar, name, lifespan, chevron; tinted in the sex colour while hovered.
class CompactPersonRow : public QStyledItemDelegate {
  Q_OBJECT

 public:
  CompactPersonRow(const WorkspaceList* list, QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const WorkspaceList* list_;
};

class AllPeopleView : public ListPane {
  Q_OBJECT

 public:
  explicit AllPeopleView(GedcomProvider& trees, QWidget* parent = nullptr);
  void refresh() override;

  workspace_lists::PeopleSort sort() const { return sort_; }
  void setSort(workspace_lists::PeopleSort sort);
  WorkspaceList* list() const { return list_; }
  PersonListModel* model() const { return model_; }
  QToolButton* sortButton() const { return sortButton_; }
  QMenu* sortMenu() const { return sortMenu_; }

 private:
  GedcomProvider& trees_;
  workspace_lists::PeopleSort sort_ = workspace_lists::PeopleSort::name;
  workspace_lists::ListSearch search_;
  WorkspaceList* list_;
  PersonListModel* model_;
  QToolButton* sortButton_;
  QMenu* sortMenu_;
};
