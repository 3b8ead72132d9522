/*
 * Signs a user in or creates an account, with e-mail and password or through OAuthButtons, and
 * moves on to the next page. SignInForm checks the fields, calls the AuthProvider and redraws when
 * it reports a change; it doesn't navigate but emits signedIn, changeServerRequested and
 * siteAdminRequested. LoginScreen hosts the form as a page, answers those signals through the
 * PageStack and builds the form on show, from the AppScope it finds then. A widget may be gone
 * after an await, so self is checked before it is used.
 */
#include "screens/server/login_screen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/account/auth_provider.h"
#include "app/platform/preferences.h"
#include "screens/server/oauth_buttons.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/back_bar.h"
#include "widgets/page_stack.h"
#include "widgets/progress_ring.h"

namespace login_screen {

// Asks for an @ and nothing more. The text comes in untrimmed, so spaces around the address are no
// error; submit() trims before sending.
std::optional<QString> emailError(const QString& email) {
  if (!email.contains(QLatin1Char('@'))) return QStringLiteral("Enter a valid email");
  return std::nullopt;
}

// Spaces count too, as nothing is trimmed. Four emoji of two code units each make 8 and pass;
// seven plain letters don't.
std::optional<QString> passwordError(const QString& password) {
  // QString counts UTF-16 code units.
  if (password.size() < 8) return QStringLiteral("At least 8 characters");
  return std::nullopt;
}

std::optional<QString> rememberedEmail(const Preferences& preferences) {
  const bool remember = preferences.getBool(kRememberKey).value_or(false);
  const std::string saved = preferences.getString(kSavedEmailKey).value_or(std::string());
  if (!remember || saved.empty()) return std::nullopt;
  return QString::fromStdString(saved);
}

void storeRemembered(Preferences& preferences, bool remember, const QString& trimmedEmail) {
  preferences.setBool(kRememberKey, remember);
  if (remember) {
    preferences.setString(kSavedEmailKey, trimmedEmail.toStdString());
  } else {
    // Turning the choice off also erases the address stored earlier, not just the flag.
    preferences.remove(kSavedEmailKey);
  }
}

}  // namespace login_screen

namespace {

QLabel* fieldMessage(QWidget* parent) {
  QLabel* label = app_theme::plainLabel({}, AppTheme::theme().text.bodySmall.withColour(0xFFBA1A1A), parent);
  label->setContentsMargins(16, 4, 0, 0);
  label->hide();
  return label;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
  return app_theme::plainLabel(text, AppTheme::theme().text.labelLarge.withColour(ink::secondaryText), parent);
}

QPushButton* textButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setProperty("variant", QStringLiteral("text"));
  return button;
}

}  // namespace

// Builds the fields once; what depends on the mode or the account state is filled in by rebuild().
// auth is kept by reference, so it has to outlive the form.
SignInForm::SignInForm(AuthProvider& auth, Options options, QWidget* parent)
    : QWidget(parent), auth_(auth), options_(options) {
  setObjectName(QStringLiteral("signInForm"));
  const ThemeData& theme = AppTheme::theme();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  heading_ = app_theme::plainLabel({}, theme.text.headlineSmall, this);
  heading_->setObjectName(QStringLiteral("signInHeading"));
  column->addWidget(heading_);
  column->addSpacing(4);
  server_ = app_theme::plainLabel({}, theme.text.bodySmall.withColour(0xFF9E9E9E), this);
  server_->setObjectName(QStringLiteral("signInServer"));
  column->addWidget(server_);
  column->addSpacing(32);

  column->addWidget(fieldLabel(QStringLiteral("Email"), this));
  email_ = new QLineEdit(this);
  email_->setObjectName(QStringLiteral("emailField"));
  email_->setAccessibleName(QStringLiteral("Email"));
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
  column->addWidget(email_);
  emailMessage_ = fieldMessage(this);
  column->addWidget(emailMessage_);
  // The box here and the two buttons at the bottom are made only for a page. Code that uses
  // remember_ tests options_.page first, and rebuild() tests siteAdmin_ itself.
  if (options_.page) {
    column->addSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    remember_ = new QCheckBox(this);
    remember_->setObjectName(QStringLiteral("rememberBox"));
    remember_->setFixedSize(24, 24);
    row->addWidget(remember_);
    auto* label = new QPushButton(QStringLiteral("Remember email"), this);
    label->setFlat(true);
    label->setObjectName(QStringLiteral("rememberLabel"));
    label->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; font-size: 13px;"
                                        " font-weight: 400; padding: 0; letter-spacing: 0; }")
                             .arg(app_theme::css(ink::text)));
    connect(label, &QPushButton::clicked, remember_, &QCheckBox::toggle);
    row->addWidget(label);
    row->addStretch(1);
    column->addLayout(row);
  }
  column->addSpacing(12);

  column->addWidget(fieldLabel(QStringLiteral("Password"), this));
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("passwordField"));
  password_->setAccessibleName(QStringLiteral("Password"));
  password_->setEchoMode(QLineEdit::Password);
  eye_ = new QToolButton(password_);
  eye_->setObjectName(QStringLiteral("eyeButton"));
  eye_->setCursor(Qt::PointingHandCursor);
  eye_->setAutoRaise(true);
  eye_->setToolTip(QStringLiteral("Show password"));
  eye_->setIcon(app_theme::icon(QStringLiteral("eye-off"), ink::secondaryText, 20));
  connect(eye_, &QToolButton::clicked, this, [this] {
    const bool hidden = password_->echoMode() == QLineEdit::Password;
    password_->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
    eye_->setIcon(app_theme::icon(hidden ? QStringLiteral("eye") : QStringLiteral("eye-off"), ink::secondaryText, 20));
    eye_->setToolTip(hidden ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
  });
  auto* eyeRow = new QHBoxLayout(password_);
  eyeRow->setContentsMargins(0, 0, 8, 0);
  eyeRow->addStretch(1);
  eyeRow->addWidget(eye_);
  password_->setTextMargins(0, 0, 32, 0);
  column->addWidget(password_);
  passwordMessage_ = fieldMessage(this);
  column->addWidget(passwordMessage_);
  connect(email_, &QLineEdit::returnPressed, password_, [this] { password_->setFocus(); });
  connect(password_, &QLineEdit::returnPressed, this, [this] {
    if (!busy_) submit();
  });

  error_ = app_theme::plainLabel({}, theme.text.bodyMedium.withColour(0xFFBA1A1A), this);
  error_->setObjectName(QStringLiteral("signInError"));
  error_->setWordWrap(true);
  error_->setContentsMargins(0, 12, 0, 0);
  column->addWidget(error_);
  column->addSpacing(24);
  main_ = new QPushButton(this);
  main_->setObjectName(QStringLiteral("signInButton"));
  connect(main_, &QPushButton::clicked, this, [this] { submit(); });
  column->addWidget(main_);

  // A sign-in through these buttons ends in the same signal as one by password, so the host needs
  // a single handler.
  oauth_ = new OAuthButtons(auth_, [this] { emit signedIn(); }, this);
  column->addWidget(oauth_);

  column->addSpacing(12);
  auto* modeRow = new QHBoxLayout;
  modeRow->addStretch(1);
  modeText_ = app_theme::plainLabel({}, theme.text.bodyMedium.withColour(ink::secondaryText), this);
  modeRow->addWidget(modeText_);
  modeButton_ = textButton({}, this);
  modeButton_->setObjectName(QStringLiteral("modeButton"));
  connect(modeButton_, &QPushButton::clicked, this, &SignInForm::toggleMode);
  modeRow->addWidget(modeButton_);
  modeRow->addStretch(1);
  column->addLayout(modeRow);
  if (options_.page) {
    changeServer_ = textButton(QStringLiteral("Change server"), this);
    changeServer_->setObjectName(QStringLiteral("changeServerButton"));
    changeServer_->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(0xFF9E9E9E)));
    connect(changeServer_, &QPushButton::clicked, this, &SignInForm::changeServerRequested);
    column->addWidget(changeServer_, 0, Qt::AlignHCenter);
    siteAdmin_ = textButton(QStringLiteral("Site administration"), this);
    siteAdmin_->setObjectName(QStringLiteral("siteAdminButton"));
    siteAdmin_->setIcon(app_theme::icon(QStringLiteral("shield-cog"), 0xFF9E9E9E, 16));
    siteAdmin_->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(0xFF9E9E9E)));
    connect(siteAdmin_, &QPushButton::clicked, this, &SignInForm::siteAdminRequested);
    column->addWidget(siteAdmin_, 0, Qt::AlignHCenter);
  }
  // The error, the server address and the site administration button follow the provider, also for
  // changes made elsewhere. Qt drops the connection when the form is destroyed.
  connect(&auth_, &AuthProvider::changed, this, &SignInForm::rebuild);
  rebuild();
}

void SignInForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The saved address is filled in on the first show only; a later show, such as on coming back to
  // the page, must not overwrite what was typed.
  if (loadedSaved_ || !options_.page) return;
  loadedSaved_ = true;
  if (Preferences* preferences = auth_.preferences()) {
    if (const std::optional<QString> saved = login_screen::rememberedEmail(*preferences)) {
      remember_->setChecked(true);
      email_->setText(*saved);
    }
  }
}

void SignInForm::rebuild() {
  heading_->setText(createMode_ ? QStringLiteral("Create account") : QStringLiteral("Sign in"));
  if (!busy_) main_->setText(createMode_ ? QStringLiteral("Create account") : QStringLiteral("Sign in"));
  server_->setText(auth_.client() ? QString::fromStdString(auth_.serverUrl().value_or("")) : QString());
  error_->setText(auth_.error() ? QString::fromStdString(*auth_.error()) : QString());
  error_->setVisible(auth_.error().has_value());
  modeText_->setText(createMode_ ? QStringLiteral("Already have an account?") : QStringLiteral("Don't have an account?"));
  modeButton_->setText(createMode_ ? QStringLiteral("Sign in") : QStringLiteral("Sign up"));
  if (siteAdmin_) siteAdmin_->setVisible(auth_.client() && auth_.siteAdmin());
}

// Switches between the modes and keeps what was typed. The field messages are cleared, as they
// belong to the last attempt.
void SignInForm::toggleMode() {
  createMode_ = !createMode_;
  showMessage(emailMessage_, email_, std::nullopt);
  showMessage(passwordMessage_, password_, std::nullopt);
  rebuild();
}

void SignInForm::showMessage(QLabel* label, QLineEdit* field, const std::optional<QString>& message) {
  label->setText(message.value_or(QString()));
  label->setVisible(message.has_value());
  field->setProperty("error", message.has_value());
  // A style sheet rule on a dynamic property isn't evaluated again when the property changes;
  // unpolishing and polishing makes the field pick up its new look.
  field->style()->unpolish(field);
  field->style()->polish(field);
}

void SignInForm::setBusy(bool busy) {
  busy_ = busy;
  progress_ring::setBusy(main_, busy);
}

// Checks the fields, then signs up or in depending on createMode_. The outcome isn't taken from
// the awaited call: success is read from state(), and rebuild() shows the provider's error().
QCoro::Task<void> SignInForm::submit() {
  if (busy_) co_return;
  const std::optional<QString> emailProblem = login_screen::emailError(email_->text());
  const std::optional<QString> passwordProblem = login_screen::passwordError(password_->text());
  // Both fields are marked before either problem ends the attempt, so the user sees the two
  // together; a field that is now right loses its old message.
  showMessage(emailMessage_, email_, emailProblem);
  showMessage(passwordMessage_, password_, passwordProblem);
  if (emailProblem || passwordProblem) co_return;
  setBusy(true);
  const QString email = email_->text().trimmed();
  // Stored before the request, so the choice is kept even when signing in fails.
  if (options_.page && auth_.preferences()) {
    login_screen::storeRemembered(*auth_.preferences(), remember_->isChecked(), email);
  }
  QPointer<SignInForm> self(this);
  AuthProvider* auth = &auth_;
  if (createMode_) {
    co_await auth->signUp(email.toStdString(), password_->text().toStdString());
  } else {
    co_await auth->signIn(email.toStdString(), password_->text().toStdString());
  }
  // A form that still exists but is no longer mounted stops here as well, so a late answer can't
  // move the user on from another page.
  if (!self || !PageStack::isMounted(self)) co_return;
  self->setBusy(false);
  self->rebuild();
  // Emitted last, as the handler may replace or pop the page this form is on.
  if (auth->state() == AuthState::authenticated) emit self->signedIn();
}

LoginScreen::LoginScreen(bool closeWithResult, QWidget* parent) : QWidget(parent), closeWithResult_(closeWithResult) {
  setObjectName(QStringLiteral("loginScreen"));
}

void LoginScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The AppScope is looked up from this widget, so it is sought on show and not in the
  // constructor. Without one build() leaves form_ unset, and the next show tries again.
  if (!form_) build();
}

void LoginScreen::build() {
  AppScope* scope = AppScope::of(this);
  if (!scope) return;
  QWidget* body = back_bar::centredPage(this, 420);
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(32, 32, 32, 32);
  form_ = new SignInForm(scope->authProvider(), SignInForm::Options{.page = true}, body);
  bodyColumn->addWidget(form_);

  connect(form_, &SignInForm::signedIn, this, &LoginScreen::openTrees);
  connect(form_, &SignInForm::changeServerRequested, this, [this] { changeServer(); });
  connect(form_, &SignInForm::siteAdminRequested, this, [this] {
    AppScope* scope = AppScope::of(this);
    PageStack* stack = PageStack::of(this);
    // Checked at the click, since the client can have gone after the page was built; without a
    // client there is no address to administer.
    if (!scope || !stack || !scope->authProvider().client() || !scope->screens().siteAdmin) return;
    stack->pushPage(scope->screens().siteAdmin(scope->authProvider().client()->address()));
  });
}

// Leaves the page after a sign-in. With closeWithResult_ the page is popped with true as its
// result. Otherwise the tree picker takes this page's place, so going back doesn't lead to the
// login: at depth 2 the picker replaces it and the depth stays 2, while at depth 1 the page is
// left as it is.
void LoginScreen::openTrees() {
  PageStack* stack = PageStack::of(this);
  AppScope* scope = AppScope::of(this);
  if (!stack || !scope || !PageStack::isMounted(this)) return;
  if (closeWithResult_) {
    stack->pop(true);
    return;
  }
  if (stack->depth() > 1 && scope->screens().treePicker) stack->replacePage(scope->screens().treePicker());
}

// The provider's address is changed before the pages are popped, so the first page comes up after
// the change. If this page is no longer mounted by then, the stack is left alone.
QCoro::Task<void> LoginScreen::changeServer() {
  QPointer<LoginScreen> self(this);
  AppScope* scope = AppScope::of(this);
  if (!scope) co_return;
  co_await scope->authProvider().setServerUrl(std::string());
  if (!self || !PageStack::isMounted(self)) co_return;
  if (PageStack* stack = PageStack::of(self)) stack->popToFirst();
}
