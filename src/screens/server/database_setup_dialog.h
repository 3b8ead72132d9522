#pragma once
// The dialog that sets up or updates a storage server's database for Veldra
// with the database's service key: the key, then the server's plan, then the
// plan applied. The key is used for this dialog's requests only; it is never
// stored, and it leaves with the dialog.
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/server/config_plan.h"

class DovrineClient;
class QVBoxLayout;

namespace database_setup_dialog {

QString title(bool updating);
QString explanation(bool updating);
inline const QString kNoKey = QStringLiteral("Paste the database service key.");
inline const QString kNothingChanged = QStringLiteral("Nothing was changed.");
inline const QString kCannotReach = QStringLiteral("Cannot reach the server.");
// The primary button's label: none for a plan with blocked items.
std::optional<QString> primaryLabel(bool updating, const std::optional<DovrineConfigPlan>& plan);

// Shows the dialog over the window of `context` (a tap outside does not
// close it); true when the database was set up, updated or needed nothing.
QCoro::Task<bool> showDatabaseSetupDialog(QWidget* context, std::shared_ptr<DovrineClient> client,
                                          bool updating = false);

}  // namespace database_setup_dialog

class DatabaseSetupDialog : public QWidget {
  Q_OBJECT

 public:
  using Files = std::map<std::string, std::string>;
  // `loadConfig` defaults to the application's own configuration.
  DatabaseSetupDialog(std::shared_ptr<DovrineClient> client, bool updating,
                      std::function<Files()> loadConfig = {}, QWidget* parent = nullptr);

  QLineEdit* keyField() const { return key_; }
  QToolButton* eyeButton() const { return eye_; }
  QPushButton* cancelButton() const { return cancel_; }
  // The primary button; hidden for a blocked plan.
  QPushButton* primaryButton() const { return primary_; }
  bool busy() const { return busy_; }
  const std::optional<DovrineConfigPlan>& plan() const { return plan_; }
  QString message() const { return message_ ? *message_ : QString(); }
  // The plan's heading and rows as shown; empty without a plan.
  QString planHeading() const;
  QStringList planLines() const;

  // "Review changes" (also Enter in the key field) and the apply button.
  QCoro::Task<void> review();
  QCoro::Task<void> apply();

 private:
  using Action = std::function<QCoro::Task<DovrineConfigPlan>(Files files, std::string key)>;
  QCoro::Task<void> run(Action action, bool applying);
  void rebuild();

  std::shared_ptr<DovrineClient> client_;
  bool updating_;
  std::function<Files()> loadConfig_;
  bool busy_ = false;
  std::optional<QString> message_;
  std::optional<DovrineConfigPlan> plan_;
  QLineEdit* key_;
  QToolButton* eye_;
  QWidget* planBox_;
  QVBoxLayout* planColumn_;
  QLabel* messageLabel_;
  QPushButton* cancel_;
  QPushButton* primary_;
};
