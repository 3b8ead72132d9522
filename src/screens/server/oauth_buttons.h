#pragma once
// The browser sign-in buttons: nothing while the server offers no provider;
// otherwise an "or" divider and one button per provider, in the account
// state's order. A press runs the browser sign-in and, once signed in, the
// row's action.
#include <QCoro/QCoroTask>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "app/server/dovrine_client.h"

class AuthProvider;
class QVBoxLayout;

namespace oauth_buttons {

// "Continue with Google" for the id "google" in any case, else "Continue
// with " and the display name.
QString label(const DovrineOAuthProvider& provider);

}  // namespace oauth_buttons

class OAuthButtons : public QWidget {
  Q_OBJECT

 public:
  OAuthButtons(AuthProvider& auth, std::function<void()> onSignedIn, QWidget* parent = nullptr);
  QList<QPushButton*> buttons() const { return buttons_; }
  bool showsDivider() const { return divider_ != nullptr; }
  // The browser sign-in of one provider, then the action when signed in.
  QCoro::Task<void> signInWith(DovrineOAuthProvider provider);

 private:
  void rebuild();

  AuthProvider& auth_;
  std::function<void()> onSignedIn_;
  QVBoxLayout* column_;
  QWidget* divider_ = nullptr;
  QList<QPushButton*> buttons_;
  std::vector<DovrineOAuthProvider> shown_;
};
