#pragma once
// Stand-ins for the application shell's finished pieces that the root screen
// uses (the theme, the launch splash, the home screen and the shared-link
// screen), until the shell's own arrive. Each keeps the interface the root
// screen relies on and shows only a placeholder.
#include <QPalette>
#include <QString>
#include <QWidget>
#include <functional>

class AppScope;

namespace AppTheme {
// The application's light theme.
QPalette theme();
}  // namespace AppTheme

// Shows the start-up splash once over its child, then only the child.
class LaunchSplash : public QWidget {
  Q_OBJECT

 public:
  explicit LaunchSplash(QWidget* child, QWidget* parent = nullptr);
  bool splashShown() const;
  // Ends the splash now.
  void finish();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* splash_;
};

// The start screen. Its recent-files panel reads the open-tree state, which
// creates it on that first read.
class HomeScreen : public QWidget {
  Q_OBJECT

 public:
  explicit HomeScreen(AppScope& scope, QWidget* parent = nullptr);
};

// A tree shared through a link; `onDone` leaves it.
class SharedLinkScreen : public QWidget {
  Q_OBJECT

 public:
  SharedLinkScreen(QString link, std::function<void()> onDone, QWidget* parent = nullptr);
  const QString& link() const { return link_; }
  void done();

 private:
  QString link_;
  std::function<void()> onDone_;
};
