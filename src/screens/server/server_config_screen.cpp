/*
 * Takes a server address, checks it and makes it the account state's server before going on to
 * another page. Both buttons run the same steps: validate the field, find the app scope, await
 * `setServerUrl`, and test that this page is still there. They differ in the last step, as
 * connecting replaces this page and administering pushes a page on top of it. The input helpers
 * stand apart from the page and work on the pair of widgets they are given.
 */
#include "screens/server/server_config_screen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/account/auth_provider.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/back_bar.h"
#include "widgets/page_stack.h"
#include "widgets/progress_ring.h"

namespace server_config_screen {

std::optional<QString> addressError(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("Required");
  const QUrl url(trimmed, QUrl::StrictMode);
  // Text such as "localhost" parses as a valid relative URL, so validity alone is not enough and
  // the scheme is tested as well.
  if (!url.isValid() || url.scheme().isEmpty()) return QStringLiteral("Enter a valid URL");
  return std::nullopt;
}

AddressInputs addAddressInputs(QVBoxLayout* form, QWidget* parent) {
  const ThemeData& theme = AppTheme::theme();
  form->addWidget(app_theme::plainLabel(QStringLiteral("Server URL"),
                                        theme.text.labelLarge.withColour(ink::secondaryText), parent));
  auto* field = new QLineEdit(QStringLiteral("http://"), parent);
  field->setObjectName(QStringLiteral("addressField"));
  field->setAccessibleName(QStringLiteral("Server URL"));
  field->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText);
  form->addWidget(field);
  QLabel* message = app_theme::plainLabel({}, theme.text.bodySmall.withColour(theme.colours.error), parent);
  message->setObjectName(QStringLiteral("addressMessage"));
  message->setContentsMargins(16, 4, 0, 0);
  message->hide();
  form->addWidget(message);
  // The widgets belong to `parent`; the returned pointers are borrowed and last only as long as it
  // does.
  return {field, message};
}

bool checkAddress(const AddressInputs& inputs) {
  const std::optional<QString> problem = addressError(inputs.field->text());
  inputs.message->setText(problem.value_or(QString()));
  inputs.message->setVisible(problem.has_value());
  inputs.field->setProperty("error", problem.has_value());
  // A style sheet rule that depends on a dynamic property is not evaluated again when the property
  // changes, so the field is unpolished and polished to take on or drop its error look.
  inputs.field->style()->unpolish(inputs.field);
  inputs.field->style()->polish(inputs.field);
  return !problem;
}

}  // namespace server_config_screen

ServerConfigScreen::ServerConfigScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("serverConfigScreen"));
  const ThemeData& theme = AppTheme::theme();
  QWidget* body = back_bar::centredPage(this, 420);
  auto* form = new QVBoxLayout(body);
  form->setContentsMargins(24, 24, 24, 24);
  form->setSpacing(0);
  form->addWidget(app_theme::plainLabel(QStringLiteral("Connect to server"), theme.text.headlineSmall, body));
  form->addSpacing(8);
  QLabel* line = app_theme::plainLabel(QStringLiteral("Enter the address of the Dovrine server holding your trees."),
                                       theme.text.bodyMedium.withColour(0xFF757575), body);
  line->setWordWrap(true);
  form->addWidget(line);
  form->addSpacing(24);
  const server_config_screen::AddressInputs inputs = server_config_screen::addAddressInputs(form, body);
  address_ = inputs.field;
  message_ = inputs.message;
  address_->setPlaceholderText(QStringLiteral("http://127.0.0.1:8090"));
  QLabel* helper = app_theme::plainLabel(
      QStringLiteral("Uses the \"veldra\" database; add /api/db/<slug> for another"),
      theme.text.bodySmall.withColour(ink::secondaryText), body);
  helper->setContentsMargins(16, 4, 0, 0);
  helper->setWordWrap(true);
  form->addWidget(helper);
  form->addSpacing(24);
  connect_ = new QPushButton(QStringLiteral("Connect"), body);
  connect_->setObjectName(QStringLiteral("connectButton"));
  connect(connect_, &QPushButton::clicked, this, [this] { connectToServer(); });
  connect(address_, &QLineEdit::returnPressed, this, [this] {
    if (!busy_) connectToServer();
  });
  form->addWidget(connect_);
  form->addSpacing(8);
  administer_ = new QPushButton(QStringLiteral("Administer this server"), body);
  administer_->setObjectName(QStringLiteral("administerButton"));
  administer_->setProperty("variant", QStringLiteral("text"));
  connect(administer_, &QPushButton::clicked, this, [this] { administer(); });
  form->addWidget(administer_);
}

bool ServerConfigScreen::validate() { return server_config_screen::checkAddress({address_, message_}); }

// Connects and puts the sign-in page in this page's place. `busy_` is tested before `validate`, so
// a second call during the await neither starts again nor changes the message under the field.
QCoro::Task<void> ServerConfigScreen::connectToServer() {
  if (busy_ || !validate()) co_return;
  AppScope* scope = AppScope::of(this);
  if (!scope) co_return;
  // Set only after the checks, so a refused address or a missing scope leaves the page usable.
  busy_ = true;
  progress_ring::setBusy(connect_, true);
  administer_->setEnabled(false);
  QPointer<ServerConfigScreen> self(this);
  co_await scope->authProvider().setServerUrl(address_->text().trimmed().toStdString());
  // The user can leave during the await; a page that is deleted or no longer mounted must not move
  // the stack.
  if (!self || !PageStack::isMounted(self)) co_return;
  // The page goes; busy stays with it.
  if (PageStack* stack = PageStack::of(self); stack && scope->screens().login) {
    stack->replacePage(scope->screens().login(false));
  }
}

// Sets the same server as connecting does, but keeps this page underneath, so going back from site
// administration returns to the address.
QCoro::Task<void> ServerConfigScreen::administer() {
  if (busy_ || !validate()) co_return;
  AppScope* scope = AppScope::of(this);
  if (!scope) co_return;
  QPointer<ServerConfigScreen> self(this);
  co_await scope->authProvider().setServerUrl(address_->text().trimmed().toStdString());
  if (!self || !PageStack::isMounted(self)) co_return;
  // Site administration is given the address held by the client that `setServerUrl` left behind,
  // not the text of the field; without a client nothing opens.
  const std::shared_ptr<DovrineClient>& client = scope->authProvider().client();
  PageStack* stack = PageStack::of(self);
  if (!client || !stack || !scope->screens().siteAdmin) co_return;
  stack->pushPage(scope->screens().siteAdmin(client->address()));
}
