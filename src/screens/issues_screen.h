#pragma once
// The issues page of the workspace pane: pictures whose files cannot be found,
// couples recorded with nothing but their union, and dates written as numbers,
// each kind in a panel with its fixes. The page keeps nothing of its own: every
// change of the open tree scans it again. `issues_screen` holds what needs no
// widget.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "screens/shell_screens.h"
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

}  // namespace issues_screen

// An expandable card: icon, bold title with a count badge, a description, and
// the rows shown while it is open. A click on its head opens or closes it.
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

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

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
  QWidget* missingRow(const MissingMediaIssue& issue);
  QWidget* unionRow(const EmptyUnionIssue& issue);
  QWidget* dateRow(const NumericDateIssue& issue);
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

// The row of one issue: a round badge, a title over a line of detail, and an
// optional button at the end; a tap on the row runs `onTap` when given.
class IssueRow : public QWidget {
  Q_OBJECT

 public:
  IssueRow(const QString& icon, QRgb iconColour, QRgb badgeColour, const QString& title, const QString& detail,
           int detailLines, QWidget* parent = nullptr);
  void setOnTap(std::function<void()> onTap);
  // Adds the end button; the row owns it.
  QPushButton* addButton(const QString& text, const QString& icon);
  QString titleText() const;
  QString detailText() const;
  bool tappable() const { return static_cast<bool>(onTap_); }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onTap_;
  class QLabel* title_;
  class QLabel* detail_;
  class QHBoxLayout* row_;
};
