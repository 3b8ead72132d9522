/*
 * Asks for a name in a small dialog and, for a server tree, sends the new name. `NameDialog`
 * reports through the overlay: a string when confirmed, no value when cancelled.
 * `showRenameTreeDialog` awaits that answer, lets `nameToSend` decide whether there is anything to
 * send, then awaits the rename and shows a failure if its page is still mounted.
 */
#include "screens/server/rename_tree_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/platform/app_errors.h"
#include "app/open_tree/gedcom_provider.h"
#include "base/text.h"
#include "theme/app_theme.h"
#include "widgets/error_dialog.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"

NameDialog::NameDialog(const QString& title, const QString& label, const QString& hint, const QString& initial,
                       const QString& confirm, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("nameDialog"));
  setMinimumWidth(340);
  const ThemeData& theme = AppTheme::theme();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 16);
  column->setSpacing(12);
  column->addWidget(app_theme::plainLabel(title, theme.text.headlineSmall, this));
  if (!label.isEmpty()) column->addWidget(app_theme::plainLabel(label, theme.text.labelLarge, this));
  field_ = new QLineEdit(initial, this);
  field_->setObjectName(QStringLiteral("nameField"));
  field_->setPlaceholderText(hint);
  column->addWidget(field_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setProperty("variant", QStringLiteral("text"));
  confirm_ = new QPushButton(confirm, this);
  buttons->addWidget(cancel_);
  buttons->addWidget(confirm_);
  column->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, [this] { overlay::close(this); });
  const auto answer = [this] { overlay::close(this, field_->text()); };
  connect(confirm_, &QPushButton::clicked, this, answer);
  connect(field_, &QLineEdit::returnPressed, this, answer);
}

void NameDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  field_->setFocus();
}

namespace rename_tree_dialog {

std::optional<std::string> nameToSend(const std::optional<QString>& typed, const std::string& current) {
  if (!typed) return std::nullopt;
  const std::string trimmed = base::trim(typed->toStdString());
  // With the current name "Oak", typing " Oak " trims to "Oak" and sends nothing; "oak" differs in
  // case and is sent.
  if (trimmed.empty() || trimmed == current) return std::nullopt;
  return trimmed;
}

// The strings and the client are taken by value, since the coroutine goes on after its caller's
// arguments may be gone.
QCoro::Task<std::optional<TreeMeta>> showRenameTreeDialog(QWidget* context, GedcomProvider& trees,
                                                          std::string currentName,
                                                          std::shared_ptr<DovrineClient> client, std::string treeId) {
  QPointer<QWidget> self(context);
  QPointer<GedcomProvider> provider(&trees);
  auto* dialog = new NameDialog(QStringLiteral("Rename tree"), QStringLiteral("Tree name"), {},
                                QString::fromStdString(currentName), QStringLiteral("Rename"));
  const QVariant answer = co_await overlay::showDialog(context, dialog, true);
  // An invalid variant is a dismissal, while a valid one may still hold an empty string;
  // `nameToSend` turns both into none.
  const std::optional<QString> typed = answer.isValid() ? std::optional<QString>(answer.toString()) : std::nullopt;
  const std::optional<std::string> name = nameToSend(typed, currentName);
  // The page or the provider may have gone while the dialog was open.
  if (!name || !PageStack::isMounted(self) || !provider) co_return std::nullopt;
  // C++ allows no `co_await` inside a catch handler, so the message is kept here and the dialog is
  // shown after the handler ends.
  QString failure;
  try {
    QCoro::Task<TreeMeta> renaming = provider->renameTree(std::move(client), std::move(treeId), *name);
    // Awaiting inside the try block is what lets a failure of the rename reach the handler below.
    co_return co_await std::move(renaming);
  } catch (const std::exception&) {
    failure = QString::fromStdString(app_errors::messageOfCurrent());
  }
  if (PageStack::isMounted(self)) {
    co_await error_dialog::showErrorDialog(self, failure, QStringLiteral("Could not rename the tree"));
  }
  co_return std::nullopt;
}

}  // namespace rename_tree_dialog
