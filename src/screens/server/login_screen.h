#pragma once
// Signing in to the connected storage server: `SignInForm` (e-mail,
// password, create-account mode, browser sign-in) is shared by the sign-in
// page and the workspace's sign-in sheet; `LoginScreen` is the page, which
// after a sign-in closes with true or replaces itself with the tree picker.
// `login_screen` holds the checks and the preference keys.
#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>

class AuthProvider;
class OAuthButtons;
class Preferences;

namespace login_screen {

inline constexpr const char* kRememberKey = "veldra_remember_email";
inline constexpr const char* kSavedEmailKey = "veldra_saved_email";

// The field messages of a submit; none when the field passes.
std::optional<QString> emailError(const QString& email);
// At least 8 UTF-16 code units.
std::optional<QString> passwordError(const QString& password);

// The address to fill in at a visit: the saved one when remembered and not
// empty, else none.
std::optional<QString> rememberedEmail(const Preferences& preferences);
// Stores the flag, and the trimmed address when it is set (else removes it).
void storeRemembered(Preferences& preferences, bool remember, const QString& trimmedEmail);

}  // namespace login_screen

class SignInForm : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    // The sign-in page: the remember box (read and written in the
    // preferences), "Change server", and "Site administration" for a
    // remembered administrator.
    bool page = true;
  };
  SignInForm(AuthProvider& auth, Options options, QWidget* parent = nullptr);

  QLineEdit* emailField() const { return email_; }
  QLineEdit* passwordField() const { return password_; }
  QCheckBox* rememberBox() const { return remember_; }
  QPushButton* mainButton() const { return main_; }
  QPushButton* modeButton() const { return modeButton_; }
  QPushButton* changeServerButton() const { return changeServer_; }
  QPushButton* siteAdminButton() const { return siteAdmin_; }
  QToolButton* eyeButton() const { return eye_; }
  OAuthButtons* oauthButtons() const { return oauth_; }
  QString heading() const { return heading_->text(); }
  QString serverLine() const { return server_->text(); }
  QString emailMessage() const { return emailMessage_->isHidden() ? QString() : emailMessage_->text(); }
  QString passwordMessage() const { return passwordMessage_->isHidden() ? QString() : passwordMessage_->text(); }
  // The account state's error as shown; empty without one.
  QString errorText() const { return error_->isHidden() ? QString() : error_->text(); }
  bool busy() const { return busy_; }
  bool createMode() const { return createMode_; }
  bool offersSiteAdmin() const { return siteAdmin_ && !siteAdmin_->isHidden(); }

  // Validates, stores the remembered address and signs in or up; emits
  // `signedIn` when the account state is authenticated afterwards.
  QCoro::Task<void> submit();
  // Switches between signing in and creating an account; clears the messages.
  void toggleMode();

 signals:
  void signedIn();
  void changeServerRequested();
  void siteAdminRequested();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  void setBusy(bool busy);
  void showMessage(QLabel* label, QLineEdit* field, const std::optional<QString>& message);

  AuthProvider& auth_;
  Options options_;
  bool busy_ = false;
  bool createMode_ = false;
  bool loadedSaved_ = false;
  QLabel* heading_;
  QLabel* server_;
  QLineEdit* email_;
  QLabel* emailMessage_;
  QCheckBox* remember_ = nullptr;
  QLineEdit* password_;
  QToolButton* eye_;
  QLabel* passwordMessage_;
  QLabel* error_;
  QPushButton* main_;
  QWidget* ring_;
  OAuthButtons* oauth_;
  QLabel* modeText_;
  QPushButton* modeButton_;
  QPushButton* changeServer_ = nullptr;
  QPushButton* siteAdmin_ = nullptr;
};

class LoginScreen : public QWidget {
  Q_OBJECT

 public:
  // `closeWithResult`: after a sign-in close with true; else go on to the
  // tree picker in place of this page.
  explicit LoginScreen(bool closeWithResult, QWidget* parent = nullptr);
  SignInForm* form() const { return form_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void openTrees();
  QCoro::Task<void> changeServer();

  bool closeWithResult_;
  SignInForm* form_ = nullptr;
};
