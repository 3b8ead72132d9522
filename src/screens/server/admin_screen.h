#pragma once
// Site administration of a storage server, through its dashboard API with a
// dashboard account of its own (`DovrineAdmin`): open registration, the
// welcome screen, the accounts, and whether the database has what this
// version needs, with a one-button update. The dashboard session lives in
// memory only and ends when the page goes. `admin_screen` holds the texts.
#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/server/admin.h"
#include "widgets/pane_scaffold.h"

class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace admin_screen {

// "Signed in as <who><role> · <host> · <slug>".
QString signedInText(const std::optional<std::string>& email, const std::optional<std::string>& role,
                     const QString& host, const std::string& slug);
QString noRightsText(const std::string& slug);
// An account's row: the name, or the e-mail when the name is empty; the
// e-mail (when the title is the name), "email not verified" and "joined
// <yyyy-MM-dd>" (local time), joined with " · ".
QString accountTitle(const DovrineAccount& account);
QString accountSubtitle(const DovrineAccount& account);
// "<n> active session", with "s" unless n is 1.
QString sessionsText(std::int64_t sessions);
inline const QString kCannotCheck =
    QStringLiteral("This Dovrine can't check its configuration. Update Dovrine on the server.");

}  // namespace admin_screen

class AdminScreen : public PaneScaffold {
  Q_OBJECT

 public:
  enum class View { resuming, signInForm, settings };
  // With `onClose`, the leading button is "Go to the site" and calls it in
  // place of going back. `admin` defaults to a new dashboard client for the
  // address.
  explicit AdminScreen(DovrineAddress address, std::function<void()> onClose = {},
                       std::shared_ptr<DovrineAdmin> admin = {}, QWidget* parent = nullptr);
  // The dashboard session ends with the page, without waiting for it.
  ~AdminScreen() override;

  View view() const;
  bool busy() const { return busy_; }
  bool checking() const { return checking_; }
  QString errorText() const { return error_.value_or(QString()); }
  QLineEdit* emailField() const { return email_; }
  QLineEdit* passwordField() const { return password_; }
  QPushButton* signInButton() const { return signIn_; }
  QPushButton* signOutButton() const { return signOut_; }
  QAbstractButton* registrationSwitch() const { return registrationSwitch_; }
  QAbstractButton* welcomeSwitch() const { return welcomeSwitch_; }
  QPushButton* updateButton() const { return update_; }
  QString signedInLine() const;
  // The accounts' rows as "title | subtitle | tooltip", or the line shown
  // in their place.
  QStringList accountLines() const;
  // The database card's texts, top to bottom.
  QStringList databaseCard() const;
  const std::optional<DovrineConfigPlan>& plan() const { return plan_; }
  std::shared_ptr<DovrineAdmin> admin() const { return admin_; }

  QCoro::Task<void> resume();
  QCoro::Task<void> signIn();
  QCoro::Task<void> load();
  QCoro::Task<void> checkSchema();
  QCoro::Task<void> updateDatabase();
  QCoro::Task<void> signOut();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> change(std::function<QCoro::Task<void>(std::shared_ptr<DovrineAdmin>)> what);
  void rebuild();
  void rebuildSettings();
  bool signedIn() const { return admin_->csrfToken().has_value(); }

  DovrineAddress address_;
  std::shared_ptr<DovrineAdmin> admin_;
  bool started_ = false;
  bool resuming_ = true;
  bool busy_ = false;
  std::optional<QString> error_;
  std::optional<bool> registrationOpen_;
  std::optional<bool> welcomeScreen_;
  std::optional<std::vector<DovrineAccount>> accounts_;
  std::optional<DovrineConfigPlan> plan_;
  std::optional<QString> planError_;
  bool checking_ = false;

  QStackedWidget* pages_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLabel* formError_ = nullptr;
  QPushButton* signIn_ = nullptr;
  QPushButton* signOut_ = nullptr;
  QToolButton* close_ = nullptr;
  QWidget* settings_ = nullptr;
  QVBoxLayout* settingsColumn_ = nullptr;
  QPointer<QWidget> content_;
  QLabel* signedInLine_ = nullptr;
  QAbstractButton* registrationSwitch_ = nullptr;
  QAbstractButton* welcomeSwitch_ = nullptr;
  QPushButton* update_ = nullptr;
  QStringList accountLines_;
  QStringList databaseCard_;
};
