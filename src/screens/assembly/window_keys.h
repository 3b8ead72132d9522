#pragma once
// The keys that work wherever the user is in the window:
// - Ctrl+O and Ctrl+N open a file or start a new tree, from the home screen
//   and from the workspace alike (the workspace's pages are asked first, as
//   leaving them would, and the tree's unsaved edits are settled);
// - Escape closes the topmost dialog or sheet, and with none open goes back
//   where the back arrow would;
// - Alt+Left goes back where the back arrow would.
// None of them acts under an open dialog or sheet, except Escape on it.
#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;
class PageStack;
class RootScreen;

class WindowKeys final : public QObject {
  Q_OBJECT

 public:
  // Lives as long as `window`.
  WindowKeys(QWidget& window, PageStack& navigator, RootScreen& root);

  // The back arrow the window shows on its frontmost page: of the visible
  // arrows outside dialogs and sheets, the innermost. Null when none shows.
  QAbstractButton* backArrow() const;
  // Goes back where the back arrow would; false when none shows.
  bool goBack();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Start { open, create };
  bool dialogOpen() const;
  void start(Start what);

  QWidget& window_;
  QPointer<PageStack> navigator_;
  QPointer<RootScreen> root_;
};
