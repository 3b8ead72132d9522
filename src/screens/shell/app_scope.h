#pragma once
// The scope that holds the two application-wide state objects above every
// screen, and the screen table the shell opens its screens from.
#include <QObject>
#include <functional>
#include <memory>

#include "app/account/auth_provider.h"
#include "app/open_tree/gedcom_provider.h"
#include "screens/shell/shell_screens.h"

class QWidget;

// Holds the account state and the open-tree state. Each is made when a screen
// first reads it: the account state then starts its `init` at once, the
// open-tree state runs its constructor. Tearing the scope down disposes them.
// It also holds the screen table the shell opens its screens from, as the
// application's assembly (or a test) gives it.
class AppScope : public QObject {
  Q_OBJECT

 public:
  struct Factories {
    std::function<std::unique_ptr<AuthProvider>()> auth;
    std::function<std::unique_ptr<GedcomProvider>()> gedcom;
  };
  explicit AppScope(Factories factories, ShellScreens screens = {}, QObject* parent = nullptr);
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
