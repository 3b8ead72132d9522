#pragma once
// The application entry: the scope that holds the two application-wide state
// objects above every screen, the root screen that waits for the account
// state, and the application window.
#include <QObject>
#include <QStackedWidget>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/account/auth_provider.h"
#include "app/open_tree/gedcom_provider.h"
#include "screens/shell_screens.h"

class NoticeHost;
class PageStack;

// Holds the account state and the open-tree state. Each is made when a screen
// first reads it: the account state then starts its `init` at once, the
// open-tree state runs its constructor. Tearing the scope down disposes them.
// It also holds the screens the shell opens but other work provides.
class AppScope : public QObject {
  Q_OBJECT

 public:
  struct Factories {
    std::function<std::unique_ptr<AuthProvider>()> auth;
    std::function<std::unique_ptr<GedcomProvider>()> gedcom;
  };
  explicit AppScope(Factories factories, QObject* parent = nullptr);
  ~AppScope() override;

  AuthProvider& authProvider();
  GedcomProvider& gedcomProvider();
  bool hasAuthProvider() const { return auth_ != nullptr; }
  bool hasGedcomProvider() const { return gedcom_ != nullptr; }
  ShellScreens& screens() { return screens_; }

  // Makes the scope the one that the screens of `window` find.
  void attachTo(QWidget* window);
  // The scope of the window that holds `widget`, or null.
  static AppScope* of(const QWidget* widget);

 private:
  Factories factories_;
  std::unique_ptr<AuthProvider> auth_;
  std::unique_ptr<GedcomProvider> gedcom_;
  ShellScreens screens_;
};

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
