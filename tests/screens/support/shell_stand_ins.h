#pragma once
// Stand-ins the screens' tests put into slots of the screen table in place of
// a real screen: a page that shows one line and counts how often the frame
// asked it to show the tree again.
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>

#include "screens/shell/shell_screens.h"
#include "widgets/pane_scaffold.h"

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
