#pragma once
// The application entry: the root screen that waits for the account state,
// and the application window over the scope (`AppScope`).
#include <QObject>
#include <QStackedWidget>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "screens/shell/app_scope.h"

class NoticeHost;
class PageStack;

// A text or none that notifies when it changes.
class SharedLinkNotifier : public QObject {
  Q_OBJECT

 public:
  const std::optional<QString>& value() const { return value_; }
  void setValue(std::optional<QString> value);

 signals:
  void changed();

 private:
  std::optional<QString> value_;
};

// The application's home page: the start-up progress page while the account
// state is unknown, then the home screen; a shared-link screen in its place
// while the shared-link notifier holds a non-empty text (the same screen for
// as long as the text stays the same).
class RootScreen : public QStackedWidget {
  Q_OBJECT

 public:
  enum class Page { progress, home, sharedLink };
  RootScreen(AppScope& scope, SharedLinkNotifier& sharedLink, QWidget* parent = nullptr);
  Page page() const { return page_; }
  QWidget* home() const { return home_; }

 private:
  void rebuild();

  AppScope& scope_;
  SharedLinkNotifier& sharedLink_;
  QWidget* progress_ = nullptr;
  QWidget* home_ = nullptr;
  QWidget* shared_ = nullptr;
  Page page_ = Page::progress;
};

// The application: the scope, the window titled "Veldra" (1,200 by 800, down
// to 360 wide) in the light theme, the launch splash over the page stack
// whose first page is the root screen, and the window's notice area. Closing
// the window first leaves the open server tree (`finishBeforeQuit`); edits
// that could not reach the server are named in a message before it closes.
class VeldraApp {
 public:
  explicit VeldraApp(AppScope::Factories factories);
  ~VeldraApp();
  AppScope& scope() { return *scope_; }
  QWidget& window() { return *window_; }
  RootScreen& root() { return *root_; }
  PageStack& navigator() { return *navigator_; }
  NoticeHost& notices() { return *notices_; }
  // The shared-link switch of the root screen (set by tests).
  SharedLinkNotifier& sharedLink() { return sharedLink_; }

 private:
  std::unique_ptr<AppScope> scope_;
  // Set by nothing in the desktop application.
  SharedLinkNotifier sharedLink_;
  std::unique_ptr<QWidget> window_;
  PageStack* navigator_ = nullptr;
  RootScreen* root_ = nullptr;
  NoticeHost* notices_ = nullptr;
};
