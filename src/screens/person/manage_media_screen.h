#pragma once
// The page on which the user keeps one person's pictures: the ordered list
// (the first is the main picture), adding a picture from disk, ordering by
// dragging, making one the main picture, captions, framing, finding a missing
// file, and removing with the chance to undo.
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/gedcom_media.h"

class GedcomProvider;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace manage_media {

// The form of an imported picture: the text after the reference's last "."
// lower-cased; none without a dot or with nothing after it.
std::optional<std::string> formOf(std::string_view reference);

// The entries of a row's menu, in order.
enum class RowAction { locate, editCaption, frame, changeFraming, makePrimary, remove };
std::vector<RowAction> rowMenu(const GedcomMedia& media, bool firstRow, bool fileMissing);
QString label(RowAction action);

// The caption line: the caption, or the display name when it is blank.
QString captionLine(const GedcomMedia& media);
// "Removed "<name>"".
QString removedText(const GedcomMedia& media);
// Qt's move destination for a row dragged from `from` and dropped on row
// `onto` (counted in the list before the move, as `reorderMedia` counts).
int dropDestination(int from, int onto);

inline const QString kTitle = QStringLiteral("Photos & Media");
inline const QString kNoPerson = QStringLiteral("This person no longer exists.");
inline const QString kNoPhotos = QStringLiteral("No photos yet");
inline const QString kCannotImport = QStringLiteral("Photos can be added with a local file or a shared tree open.");
inline const QString kPrimary = QStringLiteral("PRIMARY");
inline const QString kFramed = QStringLiteral("Framed for this person");

}  // namespace manage_media

// One picture of the list.
class MediaRow : public QFrame {
  Q_OBJECT

 public:
  MediaRow(int index, const GedcomMedia& media, const std::optional<std::string>& baseDir, bool first,
           bool fileMissing, QWidget* parent = nullptr);
  int index() const { return index_; }
  QMenu* menu() const { return menu_; }
  QStringList menuLabels() const;
  QStringList lines() const;
  QWidget* handle() const { return handle_; }
  // Runs the menu entry, as a click on it would.
  void trigger(manage_media::RowAction action);

 signals:
  void chosen(int index, manage_media::RowAction action);
  void dragged(int from, QPoint globalPosition, bool released);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int index_;
  QMenu* menu_;
  QWidget* handle_;
  std::vector<QLabel*> lines_;
};

class ManageMediaScreen : public QWidget {
  Q_OBJECT

 public:
  ManageMediaScreen(GedcomProvider& trees, std::string personId, QWidget* parent = nullptr);

  bool busy() const { return busy_; }
  std::vector<MediaRow*> rows() const;
  // The centred sentence shown instead of the list (the empty view's heading
  // or the missing person's sentence), empty while the list shows.
  QString shownText() const;
  QPushButton* addButton() const;
  // The actions, as the buttons and menus run them.
  QCoro::Task<void> addPhoto();
  QCoro::Task<void> editCaption(int index);
  void remove(int index);
  void act(int index, manage_media::RowAction action);

 private:
  void rebuild();
  void dragRow(int from, QPoint globalPosition, bool released);
  void setBusy(bool busy);

  GedcomProvider& trees_;
  std::string personId_;
  bool busy_ = false;
  QLabel* personName_;
  QStackedWidget* body_;
  QLabel* gone_;
  QWidget* empty_;
  QPushButton* emptyAdd_;
  QScrollArea* scroll_;
  QWidget* listHost_;
  QVBoxLayout* list_;
  QPushButton* fab_;
  std::vector<MediaRow*> rows_;
  int dropTarget_ = -1;
};
