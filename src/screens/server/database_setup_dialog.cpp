/*
 * Takes a database service key, has the server work out what it would change for the app's
 * configuration, shows that plan and applies it once the user confirms. review() and apply() both
 * go through run(), which makes the request, turns failures into text and either closes the dialog
 * or keeps the new plan. What is on screen is drawn by rebuild() from busy_, message_ and plan_,
 * so a change to one of them shows only after a rebuild. The bool passed to overlay::close is what
 * showDatabaseSetupDialog gives its caller.
 */
#include "screens/server/database_setup_dialog.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "app/platform/app_errors.h"
#include "app/server/dovrine_client.h"
#include "app/server/veldra_schema.h"
#include "theme/app_theme.h"
#include "widgets/overlay.h"
#include "widgets/progress_ring.h"

namespace database_setup_dialog {

QString title(bool updating) {
  return updating ? QStringLiteral("Update this database for Veldra") : QStringLiteral("Set up this database for Veldra");
}

QString explanation(bool updating) {
  return updating ? QStringLiteral("This database was set up for an older version of Veldra and is missing what this "
                                   "version stores family trees in. If you own it, Veldra can update it now.")
                  : QStringLiteral("This database doesn't have the collections Veldra stores family trees in. If you "
                                   "own it, Veldra can add them now.");
}

// Blocked items win over actions: a plan with 2 actions and 1 blocked item yields no label, and
// rebuild() then hides the button, so such a plan can't be applied from here.
std::optional<QString> primaryLabel(bool updating, const std::optional<DovrineConfigPlan>& plan) {
  if (!plan) return QStringLiteral("Review changes");
  if (!plan->blocked.empty()) return std::nullopt;
  return updating ? QStringLiteral("Update Database") : QStringLiteral("Setup Database");
}

QCoro::Task<bool> showDatabaseSetupDialog(QWidget* context, std::shared_ptr<DovrineClient> client, bool updating) {
  auto* dialog = new DatabaseSetupDialog(std::move(client), updating);
  const QVariant answer = co_await overlay::showDialog(context, dialog, false);
  co_return answer.isValid() && answer.toBool();
}

}  // namespace database_setup_dialog

using namespace database_setup_dialog;

DatabaseSetupDialog::DatabaseSetupDialog(std::shared_ptr<DovrineClient> client, bool updating,
                                         std::function<Files()> loadConfig, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), updating_(updating), loadConfig_(std::move(loadConfig)) {
  setObjectName(QStringLiteral("databaseSetupDialog"));
  // Only the loader is chosen here; run() calls it for each request, inside its try, so a
  // configuration that fails to load shows as a message in the dialog.
  if (!loadConfig_) loadConfig_ = [] { return veldra_schema::loadVeldraConfig(); };
  const ThemeData& theme = AppTheme::theme();
  // The 460 of the content plus the margin of 24 on either side, 508 in all.
  setMaximumWidth(460 + 48);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 16);
  outer->setSpacing(16);
  QLabel* heading = app_theme::plainLabel(title(updating), theme.text.headlineSmall, this);
  heading->setWordWrap(true);
  outer->addWidget(heading);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  content->setMaximumWidth(460);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  QLabel* text = app_theme::plainLabel(explanation(updating), theme.text.bodyMedium, content);
  text->setWordWrap(true);
  column->addWidget(text);
  column->addWidget(app_theme::plainLabel(QStringLiteral("Database service key"),
                                          theme.text.labelLarge.withColour(ink::secondaryText), content));
  key_ = new QLineEdit(content);
  key_->setObjectName(QStringLiteral("serviceKeyField"));
  key_->setAccessibleName(QStringLiteral("Database service key"));
  key_->setEchoMode(QLineEdit::Password);
  key_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
  eye_ = new QToolButton(key_);
  eye_->setObjectName(QStringLiteral("eyeButton"));
  eye_->setAutoRaise(true);
  eye_->setCursor(Qt::PointingHandCursor);
  auto* eyeRow = new QHBoxLayout(key_);
  eyeRow->setContentsMargins(0, 0, 8, 0);
  eyeRow->addStretch(1);
  eyeRow->addWidget(eye_);
  key_->setTextMargins(0, 0, 32, 0);
  connect(eye_, &QToolButton::clicked, this, [this] {
    key_->setEchoMode(key_->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
    rebuild();
  });
  // Enter asks for the plan but doesn't apply one: with a plan on screen, changing the database
  // takes the primary button.
  connect(key_, &QLineEdit::returnPressed, this, [this] {
    if (!busy_ && !plan_) review();
  });
  column->addWidget(key_);
  QLabel* helper = app_theme::plainLabel(
      QStringLiteral("Shown in the Dovrine dashboard when the database was created, or after rotating it. Used once, "
                     "not saved."),
      theme.text.bodySmall.withColour(ink::secondaryText), content);
  helper->setWordWrap(true);
  column->addWidget(helper);
  planBox_ = new QWidget(content);
  planBox_->setObjectName(QStringLiteral("planBox"));
  planColumn_ = new QVBoxLayout(planBox_);
  planColumn_->setContentsMargins(0, 4, 0, 0);
  planColumn_->setSpacing(6);
  column->addWidget(planBox_);
  messageLabel_ = app_theme::plainLabel({}, theme.text.bodyMedium.withColour(theme.colours.error), content);
  messageLabel_->setObjectName(QStringLiteral("setupMessage"));
  messageLabel_->setWordWrap(true);
  column->addWidget(messageLabel_);
  column->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("setupCancel"));
  cancel_->setProperty("variant", QStringLiteral("text"));
  connect(cancel_, &QPushButton::clicked, this, [this] { overlay::close(this, false); });
  buttons->addWidget(cancel_);
  primary_ = new QPushButton(this);
  primary_->setObjectName(QStringLiteral("setupPrimary"));
  connect(primary_, &QPushButton::clicked, this, [this] {
    if (plan_) {
      apply();
    } else {
      review();
    }
  });
  buttons->addWidget(primary_);
  outer->addLayout(buttons);
  rebuild();
}

QString DatabaseSetupDialog::planHeading() const {
  if (!plan_) return {};
  return plan_->blocked.empty() ? QStringLiteral("This will:") : QStringLiteral("This setup cannot be applied:");
}

// Builds the same texts in the same order as the rows rebuild() lays out, but separately, so a
// change to one has to be made in the other. With blocked items the actions are left out: 2
// actions, 1 blocked and 1 skipped, without server functions, give the blocked line, the "Left as
// is" line and the closing line.
QStringList DatabaseSetupDialog::planLines() const {
  QStringList lines;
  if (!plan_) return lines;
  const std::vector<std::string>& items = plan_->blocked.empty() ? plan_->actions : plan_->blocked;
  for (const std::string& item : items) lines << QString::fromStdString(item);
  for (const std::string& item : plan_->skipped) lines << QStringLiteral("Left as is: ") + QString::fromStdString(item);
  if (plan_->changesCode) {
    lines << QStringLiteral("This includes server functions: code that will run on the server with access to the "
                            "database.");
  }
  lines << QStringLiteral("Nothing already in the database is removed.");
  return lines;
}

void DatabaseSetupDialog::rebuild() {
  const ThemeData& theme = AppTheme::theme();
  const bool hidden = key_->echoMode() == QLineEdit::Password;
  eye_->setIcon(app_theme::icon(hidden ? QStringLiteral("eye-off") : QStringLiteral("eye"), ink::secondaryText, 20));
  eye_->setToolTip(hidden ? QStringLiteral("Show key") : QStringLiteral("Hide key"));
  // The key is locked once there is a plan, so the plan is applied with the key it was reviewed
  // with. Nothing sets plan_ back to empty, so another key takes a new dialog.
  key_->setEnabled(!busy_ && !plan_);
  cancel_->setEnabled(!busy_);
  const std::optional<QString> label = primaryLabel(updating_, plan_);
  primary_->setVisible(label.has_value());
  progress_ring::setBusy(primary_, busy_);
  if (label && !busy_) primary_->setText(*label);
  messageLabel_->setText(message());
  messageLabel_->setVisible(message_.has_value());

  // takeAt hands over the layout item but leaves its widget a child of planBox_, so both are
  // deleted; otherwise the old rows would stay on screen beside the new ones.
  while (QLayoutItem* item = planColumn_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  planBox_->setVisible(plan_.has_value());
  if (!plan_) return;
  planColumn_->addWidget(app_theme::plainLabel(planHeading(), theme.text.titleSmall, planBox_));
  const bool blocked = !plan_->blocked.empty();
  const std::vector<std::string>& items = blocked ? plan_->blocked : plan_->actions;
  for (const std::string& item : items) {
    auto* row = new QWidget(planBox_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* mark = new QLabel(row);
    mark->setPixmap(blocked ? app_theme::iconPixmap(QStringLiteral("ban"), theme.colours.error, 16)
                            : app_theme::iconPixmap(QStringLiteral("circle-plus"), 0xFF388E3C, 16));
    layout->addWidget(mark, 0, Qt::AlignTop);
    QLabel* text = app_theme::plainLabel(QString::fromStdString(item), theme.text.bodyMedium, row);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    planColumn_->addWidget(row);
  }
  const auto small = [&](const QString& text, QRgb colour) {
    QLabel* label = app_theme::plainLabel(text, theme.text.bodySmall.withColour(colour), planBox_);
    label->setWordWrap(true);
    planColumn_->addWidget(label);
  };
  for (const std::string& item : plan_->skipped) {
    small(QStringLiteral("Left as is: ") + QString::fromStdString(item), ink::text);
  }
  if (plan_->changesCode) {
    small(QStringLiteral("This includes server functions: code that will run on the server with access to the "
                         "database."),
          theme.colours.error);
  }
  small(QStringLiteral("Nothing already in the database is removed."), ink::text);
}

// Shared path of both requests: checks the key, goes busy, awaits the action and then reads the
// answer according to applying. busy_ is set before the await, so a second call meanwhile returns
// at once.
QCoro::Task<void> DatabaseSetupDialog::run(Action action, bool applying) {
  if (busy_) co_return;
  if (key_->text().trimmed().isEmpty()) {
    message_ = kNoKey;
    rebuild();
    co_return;
  }
  busy_ = true;
  message_.reset();
  rebuild();
  // The dialog can be destroyed while the request is out. The outcome is therefore gathered in
  // locals, and no member is touched after the await until self has been checked.
  QPointer<DatabaseSetupDialog> self(this);
  std::optional<QString> failure;
  std::optional<DovrineConfigPlan> answer;
  try {
    Files files = loadConfig_();
    answer = co_await action(std::move(files), key_->text().toStdString());
  } catch (const DovrineNetworkException&) {
    failure = kCannotReach;
  } catch (const DovrineException& e) {
    failure = QString::fromStdString(e.message());
  } catch (...) {
    failure = QString::fromStdString(app_errors::messageOfCurrent());
  }
  if (!self) co_return;
  busy_ = false;
  if (failure) {
    // A failed apply leaves plan_ as it was, so the button offers to apply again.
    message_ = failure;
  } else if (applying) {
    // An answer that was not applied keeps the dialog open with the server's message, or
    // kNothingChanged without one. The message is copied out before the answer is moved into
    // plan_, and the new plan decides afresh whether the button stays: blocked items in it hide
    // it.
    if (answer->applied) {
      overlay::close(this, true);
      co_return;
    }
    message_ = answer->message ? QString::fromStdString(*answer->message) : kNothingChanged;
    plan_ = std::move(answer);
  } else if (answer->actions.empty() && answer->blocked.empty()) {
    // A review with nothing to do counts as success and ends the dialog without an apply. Skipped
    // items don't hold it open: 0 actions, 0 blocked and 3 skipped close it with true.
    overlay::close(this, true);
    co_return;
  } else {
    plan_ = std::move(answer);
  }
  rebuild();
}

QCoro::Task<void> DatabaseSetupDialog::review() {
  // The lambda holds its own reference to the client, and run() holds the lambda for as long as it
  // runs, so the client outlives the request even if the dialog goes. QCoro tasks start at once
  // and go on when the returned task is dropped, which lets the click handlers ignore it.
  std::shared_ptr<DovrineClient> client = client_;
  return run(
      [client](Files files, std::string key) { return client->planConfig(std::move(files), std::move(key)); }, false);
}

QCoro::Task<void> DatabaseSetupDialog::apply() {
  std::shared_ptr<DovrineClient> client = client_;
  return run(
      [client](Files files, std::string key) { return client->applyConfig(std::move(files), std::move(key)); }, true);
}
