#pragma once
// The searchable list of people that hands the tapped person to its caller:
// a search field, the person being viewed pinned above the list, the caller's
// header rows, and one row per person (avatar, name, "YOU", lifespan, a check
// mark on the chosen one), drawn from a model rather than a widget each.
#include <QAbstractListModel>
#include <QHash>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QStackedWidget>
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screens/shell/shell_screens.h"

class GedcomProvider;
class QLabel;

namespace person_picker {

// The query as the filter reads it: trimmed and lower-cased.
std::string normalisedQuery(std::string_view query);
// The rows shown: every index for an empty query, else those whose
// lower-cased name holds the query, in the order given.
std::vector<std::size_t> filtered(const std::vector<std::string>& loweredNames, const std::string& normalisedQuery);
// The "Currently viewing" row shows only without a query, for a viewed
// person who is not the chosen one.
bool pinnedShown(const std::string& normalisedQuery, const std::optional<std::string>& currentId,
                 const std::optional<std::string>& selectedId);
// A row's marks: the check mark on the chosen person; "YOU" on the user's own
// person unless chosen.
struct RowMarks {
  bool chosen = false;
  bool you = false;
  friend bool operator==(const RowMarks&, const RowMarks&) = default;
};
RowMarks marksOf(const std::string& id, const std::optional<std::string>& selectedId,
                 const std::optional<std::string>& meId);

inline const QString kCurrentlyViewing = QStringLiteral("Currently viewing");
inline const QString kNoPeople = QStringLiteral("No people found");
inline const QString kYou = QStringLiteral("YOU");

}  // namespace person_picker

// The rows of the picker: the filtered people.
class PersonPickerModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { subtitleRole = Qt::UserRole + 1, chosenRole, youRole, avatarRole };
  PersonPickerModel(GedcomProvider& trees, const PersonPickerSpec& spec, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void setQuery(const std::string& normalisedQuery);
  const GedcomIndividual& personAt(int row) const;

 private:
  GedcomProvider& trees_;
  const PersonPickerSpec& spec_;
  std::vector<std::string> lowered_;
  std::vector<std::size_t> rows_;
  mutable QHash<int, QPixmap> avatars_;
  // A row was drawn while its picture was still decoding.
  mutable bool waiting_ = false;
};

class PersonPickerList : public QWidget {
  Q_OBJECT

 public:
  PersonPickerList(GedcomProvider& trees, PersonPickerSpec spec, QWidget* parent = nullptr);

  QLineEdit* searchField() const { return search_; }
  QListView* listView() const { return list_; }
  // The pinned row, null when not shown.
  QWidget* pinnedRow() const;
  // The names shown, in order.
  QStringList shownNames() const;
  // "No people found" when the list is empty, else empty.
  QString emptyText() const;
  // Taps the row (as a click would).
  void pickRow(int row);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refilter();

  PersonPickerSpec spec_;
  PersonPickerModel* model_;
  QLineEdit* search_;
  QWidget* pinned_ = nullptr;
  QListView* list_;
  QLabel* empty_;
  QStackedWidget* body_;
};
