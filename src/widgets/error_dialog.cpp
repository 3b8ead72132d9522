/*
 * Shows a failure's text in a dialog with Copy, Close and an optional extra button, and wraps it
 * in coroutines that finish when the overlay closes. The constructor builds the row of buttons,
 * and `setCopied` alone sets the copy button's look. Only the extra button closes with true, which
 * `offerFromErrorDialog` passes on to its caller.
 */
#include "widgets/error_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/overlay.h"

ErrorDialog::ErrorDialog(const QString& title, const QString& error, QWidget* parent, const QString& action)
    : QWidget(parent), error_(error) {
  setObjectName(QStringLiteral("errorDialog"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#errorDialog { background: %1; border-radius: 16px; }").arg(app_theme::css(ink::card)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 16);
  column->setSpacing(16);
  auto* head = new QHBoxLayout();
  head->setSpacing(8);
  auto* glyph = new QLabel(this);
  glyph->setPixmap(app_theme::iconPixmap(QStringLiteral("alert-circle"), 0xFFF44336, 20));
  head->addWidget(glyph, 0, Qt::AlignTop);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("errorTitle"));
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  heading->setFont(AppTheme::theme().text.headlineSmall.font());
  head->addWidget(heading, 1);
  column->addLayout(head);
  auto* text = new QLabel(error, this);
  text->setObjectName(QStringLiteral("errorText"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Sentences for the user, in the theme's text font.
  text->setFont(AppTheme::theme().text.bodyMedium.font());
  text->setMinimumWidth(280);
  column->addWidget(text);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  copy_ = new QPushButton(this);
  copy_->setObjectName(QStringLiteral("errorCopy"));
  copy_->setProperty("variant", QStringLiteral("text"));
  connect(copy_, &QPushButton::clicked, this, &ErrorDialog::copy);
  buttons->addWidget(copy_);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  close_->setObjectName(QStringLiteral("errorClose"));
  connect(close_, &QPushButton::clicked, this, [this] { overlay::close(this); });
  // With an action offered, Close steps back to the text style, so that the action is the one
  // button in the row without that variant.
  if (!action.isEmpty()) close_->setProperty("variant", QStringLiteral("text"));
  buttons->addWidget(close_);
  if (!action.isEmpty()) {
    action_ = new QPushButton(action, this);
    action_->setObjectName(QStringLiteral("errorAction"));
    connect(action_, &QPushButton::clicked, this, [this] { overlay::close(this, true); });
    buttons->addWidget(action_);
  }
  column->addLayout(buttons);
  // The copy button was made without text or icon and gets both here, so this must come after it
  // is created.
  setCopied(false);
}

// Copies the whole stored text, whatever part of the label is selected.
void ErrorDialog::copy() {
  QGuiApplication::clipboard()->setText(error_);
  setCopied(true);
  // The timer belongs to the dialog: a closed dialog is never touched.
  QTimer::singleShot(2000, this, [this] { setCopied(false); });
}

// The flag, the text and the icon change together, so `copied()` agrees with what the button
// shows.
void ErrorDialog::setCopied(bool copied) {
  copied_ = copied;
  copy_->setText(copied ? QStringLiteral("Copied!") : QStringLiteral("Copy"));
  copy_->setIcon(app_theme::icon(copied ? QStringLiteral("check") : QStringLiteral("copy"), ink::brown, 16));
}

namespace error_dialog {

// The strings are taken by value, so the coroutine's frame keeps its own copies while it waits for
// the dialog.
QCoro::Task<void> showErrorDialog(const QWidget* context, QString error, QString title) {
  auto* dialog = new ErrorDialog(title, error);
  QVariant ignored = co_await overlay::showDialog(context, dialog, true);
  Q_UNUSED(ignored);
}

QCoro::Task<bool> offerFromErrorDialog(const QWidget* context, QString error, QString title, QString action) {
  auto* dialog = new ErrorDialog(title, error, nullptr, action);
  const QVariant answer = co_await overlay::showDialog(context, dialog, true);
  // An invalid answer also converts to false, so a dialog closed without a value counts as the
  // action not chosen.
  co_return answer.toBool();
}

// This is a plain function, not a coroutine: it reads what() before it returns. The exception may
// thus be gone while the dialog is still open.
QCoro::Task<void> showErrorDialog(const QWidget* context, const std::exception& error, QString title) {
  return showErrorDialog(context, QString::fromUtf8(error.what()), std::move(title));
}

}  // namespace error_dialog
