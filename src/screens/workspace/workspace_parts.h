#pragma once
// Pieces the workspace's home pane and lists share: a person's avatar with the
// initials disc as its fallback, and the frame of a list pane (header band
// with icon, title and count; the search field; the list, or a centred line
// when it is empty).
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "screens/shell/shell_screens.h"

class GedcomIndividual;
class QAbstractItemView;
class ShellAnimation;

// The person's initials, bold in the sex colour, on a disc of that colour at
// the given opacity.
class InitialsDisc : public QWidget {
  Q_OBJECT

 public:
  InitialsDisc(const GedcomIndividual& person, int diameter, double opacity, QWidget* parent = nullptr);
  const QString& initials() const { return initials_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString initials_;
  QRgb colour_;
  double opacity_;
};

namespace workspace_parts {

// `PersonAvatar` of the person, `size` across, with an initials disc as its
// fallback (`discOpacity` of the sex colour).
QWidget* avatar(GedcomProvider& trees, const GedcomIndividual& person, int size, double discOpacity);
// The same drawn into a picture, for list rows.
// `loading`, when given, says whether the picture is still being decoded (the
// drawing then shows the progress ring: draw it again once
// `picture_loader::Notifier::pictureReady` says a picture is ready).
QPixmap avatarPicture(GedcomProvider& trees, const GedcomIndividual& person, int size, double discOpacity,
                      bool* loading = nullptr);

}  // namespace workspace_parts

// The frame of a list pane; the pane fills the list and says what to show.
class ListPane : public QWidget, public PanePage {
  Q_OBJECT

 public:
  // `iconColour` tints the header's icon; `trailing` (may be null) ends the
  // header band; the frame takes the list view.
  ListPane(const QString& title, const QString& icon, QRgb iconColour, const QString& hint, QWidget* trailing,
           QAbstractItemView* list, QWidget* parent = nullptr);

  QLineEdit* searchField() const { return search_; }
  QAbstractItemView* listView() const { return list_; }
  QWidget* trailing() const { return trailing_; }
  QString query() const { return search_->text(); }
  QString countText() const { return count_->text(); }
  // The centred line shown instead of the list, or empty while the list shows.
  QString emptyText() const;

 protected:
  // Shows "<shown> of <total>" and, without rows, the empty line.
  void showCount(std::size_t shown, std::size_t total, const QString& emptyLine);
  // Runs on every change of the search text.
  std::function<void()> onQuery;

 private:
  QLineEdit* search_;
  QAbstractItemView* list_;
  QWidget* trailing_;
  QLabel* count_;
  QLabel* empty_;
  QStackedWidget* body_;
};

// A list of the workspace: uniform rows on the page's background, without
// frame or selection. The row under the pointer is tinted: the row entered
// fades in and the row left fades out over the hover time (the clock seam's
// animation). A click on a row, or Enter, Return or Space on the current row,
// opens the person the opener names for it in the pane.
class WorkspaceList : public QListView {
  Q_OBJECT

 public:
  explicit WorkspaceList(int hoverMs, QWidget* parent = nullptr);
  void setOpener(std::function<std::optional<std::string>(int row)> idOf);
  // 0 to 1: how far the row's tint is shown.
  double hoverAmount(int row) const;
  int hoveredRow() const { return row_; }
  // Runs `reset` (which resets the model) keeping the scroll position and
  // the current row.
  void resetKeepingPlace(const std::function<void()>& reset);

 protected:
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void hoverRow(int row);
  void open(int row);

  int hoverMs_;
  int row_ = -1;
  int previous_ = -1;
  ShellAnimation* change_;
  std::function<std::optional<std::string>(int row)> idOf_;
};

namespace workspace_parts {
// The text in at most two lines of `width` in `font`, the second cut with an
// ellipsis when more would follow.
QString twoLines(const QString& text, const QFont& font, int width);
// Down in the search field `field` moves the keyboard into `list`, on its
// current row or else its first. The key stays with the field while the list
// is hidden or has no rows.
void leadDownInto(QLineEdit* field, QAbstractItemView* list);
}  // namespace workspace_parts
