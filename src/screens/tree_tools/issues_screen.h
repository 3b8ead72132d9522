#pragma once
// The issues page of the workspace pane: pictures whose files cannot be found,
// couples recorded with nothing but their union, and dates written as numbers,
// each kind in a panel with its fixes. The page keeps nothing of its own: every
// change of the open tree scans it again. `issues_screen` holds what needs no
// widget.
#include <QListView>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screens/shell/shell_screens.h"
#include "widgets/posted_call.h"
#include "tools/issue_scanner.h"

class GedcomDocument;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace issues_screen {

// What one scan of the open tree found; `fixable` are the numeric dates that
// have a suggestion, in the scanner's order.
struct Findings {
  std::vector<MissingMediaIssue> missing;
  std::vector<EmptyUnionIssue> unions;
  std::vector<NumericDateIssue> dates;
  std::vector<NumericDateIssue> fixable;
  bool empty() const { return missing.empty() && unions.empty() && dates.empty(); }
};

// Scans `document` (none: nothing found); relative picture paths resolve
// against `folder`.
Findings scan(const GedcomDocument* document, const std::optional<std::string>& folder);

enum class Panel { missingMedia, emptyUnions, numericDates };
struct PanelPlan {
  Panel panel;
  QString title;
  QString description;
  int count = 0;
  bool initiallyExpanded = false;
};
// The panels shown, in order: only kinds with issues; the first one open.
std::vector<PanelPlan> panels(const Findings& findings);

// "Birth: 13/6/1877 → 13 JUN 1877", or the note that day and month could be
// either way round.
QString dateLine(const NumericDateIssue& issue);
// The family id, with the note on a partner's sex when it contradicts.
QString unionLine(const EmptyUnionIssue& issue);
// The removal question's text.
QString removeText(const EmptyUnionIssue& issue);
// "Fix all <k>", shown only for two or more fixable dates; empty otherwise.
QString fixAllLabel(const Findings& findings);

// Rewrites the date as suggested; the open-tree state's answer.
bool fixDate(GedcomProvider& trees, const NumericDateIssue& issue);
// Rewrites every date of the list in order; each call reads the tree the one
// before left.
void fixAll(GedcomProvider& trees, const std::vector<NumericDateIssue>& fixable);

// One row of an issue list: a round badge with an icon, a title over up to
// the list's number of detail lines, an optional text button at the end, and
// what the button and a tap on the row do (a tap does nothing without
// `onTap`).
struct Row {
  QString icon;
  QRgb iconColour = 0;
  QRgb badgeColour = 0;
  QString title;
  QString detail;
  QString button;
  QString buttonIcon;
  std::function<void()> onButton;
  std::function<void()> onTap;
};

}  // namespace issues_screen

// An expandable card: icon, bold title with a count badge, a description, and
// the rows shown while it is open. A tap on its head, or Enter, Return or
// Space while the head has the focus, opens or closes it.
class IssuePanel : public QWidget {
  Q_OBJECT

 public:
  IssuePanel(const QString& icon, const issues_screen::PanelPlan& plan, std::vector<QWidget*> rows,
             bool expanded, QWidget* parent = nullptr);
  bool expanded() const;
  void setExpanded(bool expanded);
  QString badgeText() const;

 signals:
  void toggled(bool expanded);

 private:
  QWidget* head_;
  QWidget* content_;
  class QLabel* badge_;
  class QLabel* chevron_;
};

class IssuesScreen : public QWidget, public PanePage {
  Q_OBJECT

 public:
  explicit IssuesScreen(GedcomProvider& trees, QWidget* parent = nullptr);

  // Asks for a rebuild on a later turn of the event loop; several requests
  // before it runs make one rebuild, so a control is never deleted inside
  // its own slot.
  void refresh() override;
  // Builds the body now from the open tree.
  void rebuild();
  int rebuilds() const { return rebuilds_; }
  const issues_screen::Findings& findings() const { return findings_; }
  bool backShown() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Back shows when the page lies above another in its stack.
  void updateBack();
  QWidget* buildHeader();
  QWidget* buildPanel(const issues_screen::PanelPlan& plan);
  issues_screen::Row missingRow(const MissingMediaIssue& issue);
  issues_screen::Row unionRow(const EmptyUnionIssue& issue);
  issues_screen::Row dateRow(const NumericDateIssue& issue);
  QWidget* noIssues();

  GedcomProvider& trees_;
  issues_screen::Findings findings_;
  // Open or closed as the user left each panel; a panel not yet toggled
  // follows its plan.
  std::optional<bool> expanded_[3];
  QWidget* back_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  PostedCall rebuildLater_{this, [this] { rebuild(); }};
  int rebuilds_ = 0;
};

// The rows of one panel as a list view: the rows are painted, not widgets, so
// a long list costs only the rows in sight. The outer page scrolls; the list
// is as tall as its rows. A click on a row's button runs `onButton`, a click
// elsewhere on the row `onTap`. Keys: the arrows move between rows, Space
// presses the current row's button, Return opens it as a tap would.
class IssueList : public QListView {
  Q_OBJECT

 public:
  IssueList(std::vector<issues_screen::Row> rows, int detailLines, QWidget* parent = nullptr);
  ~IssueList() override;

  int rowCount() const { return static_cast<int>(rows_.size()); }
  const issues_screen::Row& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
  int detailLines() const { return detailLines_; }
  int rowHeight() const;
  // Where a row and its button lie in the viewport; the button's is empty
  // for a row without one.
  QRect rowRect(int index) const;
  QRect buttonRect(int index) const;
  // The row and whether the button is under a viewport point.
  struct Hit {
    int row = -1;
    bool onButton = false;
  };
  Hit hitAt(const QPoint& point) const;
  Hit hovered() const { return hovered_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  // Runs a row's button or tap; the action may rebuild the page later, never
  // now.
  void run(int index, bool button);

  std::vector<issues_screen::Row> rows_;
  int detailLines_;
  Hit pressed_;
  Hit hovered_;
};
