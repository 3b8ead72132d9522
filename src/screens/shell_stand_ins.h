#pragma once
// Stand-ins for pieces the shell uses that other work provides: the
// screens and flows of `ShellScreens` (the workspace's panes and pages). Each
// keeps the interface the shell relies on and shows only a placeholder that
// names what it stands for.
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>

#include "screens/shell_screens.h"
#include "widgets/launch_splash.h"
#include "widgets/pane_scaffold.h"

class AppScope;
class QLineEdit;
class QListWidget;

// A placeholder page: a scaffold with a title and one line of text, which a
// function may refresh from the open tree.
class StandInPage : public PaneScaffold, public PanePage {
  Q_OBJECT

 public:
  StandInPage(const QString& title, const QString& icon, std::function<QString()> text, QWidget* parent = nullptr);
  void refresh() override;
  QString text() const;
  int refreshes() const { return refreshes_; }

 private:
  std::function<QString()> text_;
  QLabel* label_;
  int refreshes_ = 0;
};

// A placeholder panel (not a page): one text refreshed from the open tree.
class StandInPanel : public QLabel, public PanePage {
  Q_OBJECT

 public:
  explicit StandInPanel(std::function<QString()> text, QWidget* parent = nullptr);
  void refresh() override;

 private:
  std::function<QString()> text_;
};

// A plain person picker: a search field over the names, filtered on the
// trimmed, lower-cased text; a click on a name hands the person over.
class StandInPicker : public QWidget {
  Q_OBJECT

 public:
  explicit StandInPicker(PersonPickerSpec spec, QWidget* parent = nullptr);

 private:
  void fill();
  PersonPickerSpec spec_;
  QLineEdit* search_;
  QListWidget* list_;
};

namespace shell_stand_ins {

// The placeholders, with the open-tree state's own server-tree and
// background-save operations (`shell_screens::withOpenTreeState`).
ShellScreens screens();

}  // namespace shell_stand_ins
