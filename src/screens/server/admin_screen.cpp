/*
 * Builds the site administration page: a waiting ring, a sign-in form, or the settings with a
 * database card, two switches and the account list. Its coroutines talk to the server through the
 * shared `admin_` client, put what they learn into members such as `plan_`, `accounts_` and
 * `error_`, and call `rebuild()`, which turns that state into widgets. The first show starts
 * `resume()`; a valid session or a successful sign-in leads on to `load()`, which also starts
 * `checkSchema()`. `busy_` keeps flows such as signing in, a switch change and a database update
 * from overlapping. After a wait, a flow checks that the page still exists and is mounted before
 * it touches members.
 */
#include "screens/server/admin_screen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/platform/app_errors.h"
#include "app/account/auth_provider.h"
#include "app/server/veldra_schema.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/error_dialog.h"
#include "widgets/notice_host.h"
#include "widgets/page_stack.h"
#include "widgets/progress_ring.h"
#include "widgets/toggle_switch.h"

namespace admin_screen {

// A missing and an empty email or role count the same. With no email and the role "owner" the line
// starts "Signed in as an administrator (owner)", followed by the host and the slug.
QString signedInText(const std::optional<std::string>& email, const std::optional<std::string>& role,
                     const QString& host, const std::string& slug) {
  QString who = email && !email->empty() ? QString::fromStdString(*email) : QStringLiteral("an administrator");
  if (role && !role->empty()) who += QStringLiteral(" (") + QString::fromStdString(*role) + QStringLiteral(")");
  return QStringLiteral("Signed in as ") + who + QStringLiteral(" \u00b7 ") + host + QStringLiteral(" \u00b7 ") +
         QString::fromStdString(slug);
}

QString noRightsText(const std::string& slug) {
  return QStringLiteral("This dashboard account can't manage the %1 database. Sign in as a superuser or a member of it.")
      .arg(QString::fromStdString(slug));
}

// The email stands in for an empty name. `accountSubtitle` tests the same field, so that the email
// appears once: in the title without a name, else in the subtitle.
QString accountTitle(const DovrineAccount& account) {
  return QString::fromStdString(account.name.empty() ? account.email : account.name);
}

// Only the parts that apply are joined, so no stray separator appears. A verified account without
// a name or a creation time gives an empty string, and the caller then adds no second line.
QString accountSubtitle(const DovrineAccount& account) {
  QStringList parts;
  if (!account.name.empty()) parts << QString::fromStdString(account.email);
  if (!account.verified) parts << QStringLiteral("email not verified");
  // The day is that of the user's own time zone: 23:30 UTC shows as the next day at UTC+1.
  if (account.created) parts << QStringLiteral("joined ") + account.created->toLocalTime().toString(u"yyyy-MM-dd");
  return parts.join(QStringLiteral(" \u00b7 "));
}

// One session gives "1 active session"; other counts take the plural, so 0 would read "0 active
// sessions". The account list asks for this text only above 0.
QString sessionsText(std::int64_t sessions) {
  return QStringLiteral("%1 active session%2").arg(sessions).arg(sessions == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace admin_screen

using namespace admin_screen;

namespace {

constexpr QRgb kQuiet = 0xFF7A5C44;

QLabel* line(const QString& text, int size, QRgb colour, QWidget* parent, int weight = 400) {
  QLabel* label = app_theme::plainLabel(text, TextStyle{app_theme::kLato, size, weight, {}, colour}, parent);
  label->setWordWrap(true);
  return label;
}

QWidget* card(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("adminCard"));
  box->setAttribute(Qt::WA_StyledBackground);
  // The rule is bound to the object name because a bare style would also be inherited by the
  // labels and buttons inside and draw a border round each of them.
  box->setStyleSheet(QStringLiteral("#adminCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                         .arg(app_theme::css(ink::card), app_theme::css(ink::hairline)));
  return box;
}

// Forgets nothing of the session: the caller reads what it holds.
AuthProvider* authOf(const QWidget* widget) {
  // Null when the widget has no `AppScope` above it, so callers test the result before use.
  AppScope* scope = AppScope::of(widget);
  return scope ? &scope->authProvider() : nullptr;
}

}  // namespace

namespace {
// Runs while the base class is still being constructed, so no member can keep the pointer yet. The
// object name is how the constructor finds the button again.
QPushButton* makeSignOutButton() {
  auto* button = new QPushButton(QStringLiteral("Sign out"));
  button->setObjectName(QStringLiteral("adminSignOut"));
  return button;
}
}  // namespace

// The default client is made from the member `address_`, as the parameter has already been moved
// from. `address_` must therefore be declared before `admin_` in the class, since members are
// initialised in that order.
AdminScreen::AdminScreen(DovrineAddress address, std::function<void()> onClose, std::shared_ptr<DovrineAdmin> admin,
                         QWidget* parent)
    : PaneScaffold(QStringLiteral("Site administration"), QStringLiteral("shield"), {makeSignOutButton()},
                   new QStackedWidget(), parent),
      address_(std::move(address)),
      admin_(admin ? std::move(admin) : std::make_shared<DovrineAdmin>(address_)) {
  setObjectName(QStringLiteral("adminScreen"));
  if (onClose) {
    // The leading button closes through the caller instead of going back.
    close_ = findChild<QToolButton*>(QStringLiteral("paneBack"));
    // Drops the connections of this signal that have the page as receiver, so that a click runs
    // only `onClose`. It has to come before the new `connect`, which also has the page as its
    // context and would be removed too.
    disconnect(close_, &QToolButton::clicked, this, nullptr);
    close_->setIcon(app_theme::icon(QStringLiteral("x"), ink::brown, 22));
    close_->setToolTip(QStringLiteral("Go to the site"));
    close_->setAccessibleName(close_->toolTip());
    connect(close_, &QToolButton::clicked, this, std::move(onClose));
  }
  setAttribute(Qt::WA_StyledBackground);
  // The selector matches the object name set at the top of the constructor; changing one without
  // the other loses the background.
  setStyleSheet(QStringLiteral("#adminScreen { background: %1; }").arg(app_theme::css(0xFFF5EDD8)));
  const ThemeData& theme = AppTheme::theme();
  signOut_ = findChild<QPushButton*>(QStringLiteral("adminSignOut"));
  signOut_->setProperty("variant", QStringLiteral("text"));
  signOut_->setIcon(app_theme::icon(QStringLiteral("logout"), theme.colours.primary, 18));
  connect(signOut_, &QPushButton::clicked, this, [this] { signOut(); });
  pages_ = findChild<QStackedWidget*>();

  // Resuming: a centred ring.
  auto* waiting = new QWidget(pages_);
  auto* waitingColumn = new QVBoxLayout(waiting);
  waitingColumn->addStretch(1);
  waitingColumn->addWidget(new ProgressRing(theme.colours.primary, 32, 3, waiting), 0, Qt::AlignCenter);
  waitingColumn->addStretch(1);
  // `rebuild()` uses the `View` value as the page index, so the order of the `addWidget` calls
  // matters: ring 0, form 1, settings 2. A new page needs its `View` value at the same position.
  pages_->addWidget(waiting);

  // The sign-in form, built once so that what was typed stays.
  auto* formScroll = new QScrollArea(pages_);
  formScroll->setWidgetResizable(true);
  formScroll->setFrameShape(QFrame::NoFrame);
  auto* formPage = new QWidget(formScroll);
  auto* formOuter = new QHBoxLayout(formPage);
  auto* form = new QWidget(formPage);
  form->setMaximumWidth(640);
  formOuter->addWidget(form);
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(24, 32, 24, 24);
  column->setSpacing(12);
  auto* mark = new QLabel(form);
  mark->setPixmap(app_theme::iconPixmap(QStringLiteral("shield-cog"), theme.colours.primary, 48));
  column->addWidget(mark, 0, Qt::AlignHCenter);
  QLabel* title = app_theme::plainLabel(QStringLiteral("Sign in to the Dovrine dashboard"), theme.text.titleLarge, form);
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  column->addWidget(title);
  QLabel* why = line(QStringLiteral("Site settings belong to Dovrine's dashboard, so this needs your dashboard account "
                                    "\u2014 a superuser, or a member of the %1 database. It is not the account you "
                                    "keep family trees with.")
                         .arg(QString::fromStdString(address_.slug())),
                     13, kQuiet, form);
  why->setAlignment(Qt::AlignCenter);
  column->addWidget(why);
  column->addWidget(line(QStringLiteral("Email"), 13, ink::secondaryText, form));
  email_ = new QLineEdit(form);
  email_->setObjectName(QStringLiteral("adminEmail"));
  email_->setAccessibleName(QStringLiteral("Email"));
  // The hints only steer on-screen keyboards and text prediction; they do not check what is typed.
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
  column->addWidget(email_);
  column->addWidget(line(QStringLiteral("Password"), 13, ink::secondaryText, form));
  password_ = new QLineEdit(form);
  password_->setObjectName(QStringLiteral("adminPassword"));
  password_->setAccessibleName(QStringLiteral("Password"));
  password_->setEchoMode(QLineEdit::Password);
  // The Return key does not go through the button, so it still arrives while the button is
  // disabled during a sign-in.
  connect(password_, &QLineEdit::returnPressed, this, [this] {
    if (!busy_) signIn();
  });
  column->addWidget(password_);
  formError_ = line({}, 13, theme.colours.error, form);
  formError_->setObjectName(QStringLiteral("adminError"));
  column->addWidget(formError_);
  signIn_ = new QPushButton(QStringLiteral("Sign in"), form);
  signIn_->setObjectName(QStringLiteral("adminSignIn"));
  connect(signIn_, &QPushButton::clicked, this, [this] { signIn(); });
  column->addWidget(signIn_);
  column->addStretch(1);
  formScroll->setWidget(formPage);
  pages_->addWidget(formScroll);

  // The settings, built again on every change.
  auto* settingsScroll = new QScrollArea(pages_);
  settingsScroll->setWidgetResizable(true);
  settingsScroll->setFrameShape(QFrame::NoFrame);
  auto* settingsPage = new QWidget(settingsScroll);
  auto* settingsOuter = new QHBoxLayout(settingsPage);
  settings_ = new QWidget(settingsPage);
  settings_->setMaximumWidth(640);
  settingsOuter->addWidget(settings_);
  // This column lasts as long as the page. What it holds, `content_`, is replaced by
  // `rebuildSettings()`.
  settingsColumn_ = new QVBoxLayout(settings_);
  settingsColumn_->setContentsMargins(24, 16, 24, 24);
  settingsScroll->setWidget(settingsPage);
  pages_->addWidget(settingsScroll);
  // Comes last because it touches the pages, the form's error line and both buttons, which must
  // exist by now.
  rebuild();
}

// The client is passed as a parameter, which a coroutine copies into its own frame. A captured
// pointer would live in the temporary lambda and be gone at the end of the statement, while the
// sign-out may still be waiting. The task is not awaited, as a destructor cannot wait.
AdminScreen::~AdminScreen() {
  // The client outlives the page until its sign-out is answered.
  [](std::shared_ptr<DovrineAdmin> admin) -> QCoro::Task<void> { co_await admin->signOut(); }(admin_);
}

void AdminScreen::showEvent(QShowEvent* event) {
  PaneScaffold::showEvent(event);
  // The scaffold shows its leading button only where there is a way back;
  // a close button is always there.
  if (close_) close_->show();
  // Show events come again whenever the page is hidden and shown, but the session is resumed once.
  // The flag is set before the call, so a second show during the wait starts nothing.
  if (started_) return;
  started_ = true;
  resume();
}

// Worked out from the state on each call and not stored, so it cannot disagree with the session.
// Resuming comes first: until that answer is in, neither the form nor the settings appear.
AdminScreen::View AdminScreen::view() const {
  if (resuming_) return View::resuming;
  return signedIn() ? View::settings : View::signInForm;
}

QString AdminScreen::signedInLine() const { return signedInLine_ ? signedInLine_->text() : QString(); }
QStringList AdminScreen::accountLines() const { return accountLines_; }
QStringList AdminScreen::databaseCard() const { return databaseCard_; }

QCoro::Task<void> AdminScreen::resume() {
  QPointer<AdminScreen> self(this);
  // The flows of this page copy the shared pointer into their own frame before waiting. If the
  // page is destroyed meanwhile, the client lives on until its call returns, and `self` turns null
  // to say that the members are gone.
  std::shared_ptr<DovrineAdmin> admin = admin_;
  const bool valid = co_await admin->resume();
  if (!self || !PageStack::isMounted(self)) co_return;
  if (valid) {
    if (AuthProvider* auth = authOf(this)) auth->setSiteAdmin(true);
  }
  // Cleared whether or not the session was valid. An invalid one leads to the sign-in form without
  // an error message; a valid one shows the settings at once, with both switches disabled until
  // `load()` has their values.
  resuming_ = false;
  rebuild();
  if (valid) co_await load();
}

// Holds `busy_` from the click until `load()` has finished, so the settings cannot be operated
// halfway through. A failed attempt ends on the form with the message in `error_`.
QCoro::Task<void> AdminScreen::signIn() {
  if (busy_) co_return;
  QPointer<AdminScreen> self(this);
  std::shared_ptr<DovrineAdmin> admin = admin_;
  busy_ = true;
  error_.reset();
  rebuild();
  std::optional<QString> failure;
  bool signedInNow = false;
  try {
    co_await admin->signIn(email_->text().toStdString(), password_->text().toStdString());
    signedInNow = true;
  } catch (const DovrineException& e) {
    failure = QString::fromStdString(e.message());
  } catch (const std::exception&) {
    failure = QString::fromStdString(app_errors::messageOfCurrent());
  }
  // Without this check, the lines below would use a destroyed page. The exception handlers above
  // write only to locals, which live in the coroutine frame, so they may run before it.
  if (!self || !PageStack::isMounted(self)) co_return;
  if (signedInNow) {
    // Cleared only on success. After a failure the password stays in the field, so the user can
    // correct it.
    password_->clear();
    if (AuthProvider* auth = authOf(this)) auth->setSiteAdmin(true);
    // `load()` catches its own failures and puts them in `error_`. The session stays signed in
    // then, and the message appears at the top of the settings, not on the form.
    co_await load();
    if (!self || !PageStack::isMounted(self)) co_return;
  } else {
    error_ = failure;
  }
  busy_ = false;
  rebuild();
}

// Reads both settings and the accounts into locals and stores them together, so a failure in
// between leaves the earlier values on show. Server errors and other standard exceptions end in
// `error_`; callers see neither thrown.
QCoro::Task<void> AdminScreen::load() {
  QPointer<AdminScreen> self(this);
  std::shared_ptr<DovrineAdmin> admin = admin_;
  // Inside signing in or a change, busy belongs to that flow and lasts until
  // it has ended; loading clears only the busy it set.
  const bool ownsBusy = !busy_;
  // Started but not awaited: the schema check goes on beside the reads below and reports through
  // `checking_`, `plan_` and `planError_`. A slow or failed check therefore does not hold up the
  // switches or the account list.
  checkSchema();
  busy_ = true;
  rebuild();
  std::optional<QString> failure;
  try {
    const bool registration = co_await admin->registrationOpen();
    bool welcome = true;
    try {
      welcome = co_await admin->welcomeScreen();
    } catch (const DovrineException& e) {
      // A 404 for this one setting leaves `welcome` at true. Other errors are thrown on to the
      // outer handler, and a 404 that arrives there, such as from `registrationOpen()`, becomes
      // the text about missing rights.
      if (e.status() != 404) throw;
    }
    std::optional<std::vector<DovrineAccount>> accounts;
    try {
      // A server error here costs only the list: `accounts` stays without a value, which the page
      // shows as "can't list the accounts", and the two settings are still stored.
      accounts = co_await admin->users();
    } catch (const DovrineException&) {
    }
    if (!self || !PageStack::isMounted(self)) co_return;
    registrationOpen_ = registration;
    welcomeScreen_ = welcome;
    accounts_ = std::move(accounts);
    error_.reset();
  } catch (const DovrineException& e) {
    failure = e.status() == 404 ? noRightsText(address_.slug()) : QString::fromStdString(e.message());
  } catch (const std::exception&) {
    failure = QString::fromStdString(app_errors::messageOfCurrent());
  }
  if (!self || !PageStack::isMounted(self)) co_return;
  if (failure) error_ = failure;
  // Example: the refresh button finds `busy_` false, so loading sets and clears it. Called from
  // `change()`, it finds it true and leaves it set, because that flow still has the site settings
  // to refresh.
  if (ownsBusy) busy_ = false;
  rebuild();
}

// Asks the server what the bundled configuration would change and applies nothing. The earlier
// `plan_` is kept during the check, so the card keeps its content and the ring appears only when
// there is no plan yet.
QCoro::Task<void> AdminScreen::checkSchema() {
  QPointer<AdminScreen> self(this);
  std::shared_ptr<DovrineAdmin> admin = admin_;
  checking_ = true;
  planError_.reset();
  rebuild();
  std::optional<QString> failure;
  try {
    std::map<std::string, std::string> files = veldra_schema::loadVeldraConfig();
    DovrineConfigPlan plan = co_await admin->planConfig(std::move(files));
    // The assignment needs its own test of `self`, because the common check comes only after the
    // handlers.
    if (self) plan_ = std::move(plan);
  } catch (const DovrineException& e) {
    failure = e.status() == 404 ? kCannotCheck : QString::fromStdString(e.message());
  } catch (const std::exception&) {
    failure = QString::fromStdString(app_errors::messageOfCurrent());
  }
  if (!self || !PageStack::isMounted(self)) co_return;
  // An older `plan_` may still be there, but `rebuildSettings()` tests `planError_` first, so the
  // error hides it until the next check resets the error.
  if (failure) planError_ = failure;
  checking_ = false;
  rebuild();
}

// Applies the bundled configuration, tells the user the outcome, then checks again so that the
// card shows what the server now reports. `busy_` is held throughout, which disables the update
// button and the other controls built from it.
QCoro::Task<void> AdminScreen::updateDatabase() {
  if (busy_) co_return;
  QPointer<AdminScreen> self(this);
  std::shared_ptr<DovrineAdmin> admin = admin_;
  const NoticeHandle notices(this);
  busy_ = true;
  rebuild();
  std::optional<QString> failure;
  try {
    std::map<std::string, std::string> files = veldra_schema::loadVeldraConfig();
    const DovrineConfigPlan plan = co_await admin->applyConfig(std::move(files));
    if (!self || !PageStack::isMounted(self)) co_return;
    // Blocked items are tested first, so they are reported even if the plan also says it was
    // applied.
    if (!plan.blocked.empty()) {
      QStringList items;
      for (const std::string& item : plan.blocked) items << QString::fromStdString(item);
      error_dialog::showErrorDialog(this, items.join(QLatin1Char(' ')), QStringLiteral("The database was not updated"));
    } else if (plan.applied || plan.upToDate()) {
      notices.show(QStringLiteral("The database is up to date."));
    } else {
      error_dialog::showErrorDialog(this, plan.message ? QString::fromStdString(*plan.message)
                                                       : QStringLiteral("Nothing was changed."),
                                    QStringLiteral("The database was not updated"));
    }
    // Awaited here, unlike in `load()`, so that the new plan is in place before `busy_` is
    // cleared. A failed check does not throw to this flow; it shows on the card.
    co_await checkSchema();
    if (!self || !PageStack::isMounted(self)) co_return;
    if (AuthProvider* auth = authOf(this)) co_await auth->refreshSiteSettings();
  } catch (const DovrineException& e) {
    failure = QString::fromStdString(e.message());
  } catch (const std::exception&) {
    failure = QString::fromStdString(app_errors::messageOfCurrent());
  }
  if (!self || !PageStack::isMounted(self)) co_return;
  if (failure) error_dialog::showErrorDialog(this, *failure, QStringLiteral("The database was not updated"));
  busy_ = false;
  rebuild();
}

// Runs one setting change from start to end: send it, read all values back with `load()`, then let
// the account state refresh its site settings. `what` is taken by value, so it stays in the
// coroutine frame while its task runs, even when the switch that made it is deleted by the first
// `rebuild()`.
QCoro::Task<void> AdminScreen::change(std::function<QCoro::Task<void>(std::shared_ptr<DovrineAdmin>)> what) {
  if (busy_) co_return;
  QPointer<AdminScreen> self(this);
  std::shared_ptr<DovrineAdmin> admin = admin_;
  busy_ = true;
  rebuild();
  std::optional<QString> failure;
  try {
    // If this throws a server error, the reload is skipped. The switches need no undoing, as they
    // still show the value last read.
    co_await what(admin);
    co_await load();
    if (self && PageStack::isMounted(self)) {
      if (AuthProvider* auth = authOf(this)) co_await auth->refreshSiteSettings();
    }
  } catch (const DovrineException& e) {
    failure = QString::fromStdString(e.message());
  }
  if (!self || !PageStack::isMounted(self)) co_return;
  if (failure) error_dialog::showErrorDialog(this, *failure, QStringLiteral("Not changed"));
  busy_ = false;
  rebuild();
}

// The local state is dropped only after the client has answered. The settings, accounts and plan
// are all reset so that the next account to sign in does not see what the previous one could. The
// email field is part of the lasting form and keeps its text.
QCoro::Task<void> AdminScreen::signOut() {
  QPointer<AdminScreen> self(this);
  std::shared_ptr<DovrineAdmin> admin = admin_;
  co_await admin->signOut();
  if (!self || !PageStack::isMounted(self)) co_return;
  if (AuthProvider* auth = authOf(this)) auth->setSiteAdmin(false);
  registrationOpen_.reset();
  welcomeScreen_.reset();
  accounts_.reset();
  plan_.reset();
  planError_.reset();
  rebuild();
}

// Brings the widgets in line with the state and may be called at any time after construction.
// Flows call it after they change `busy_` or a result; a changed member does not show before that.
void AdminScreen::rebuild() {
  const View shown = view();
  pages_->setCurrentIndex(static_cast<int>(shown));
  signOut_->setVisible(shown == View::settings);
  signOut_->setEnabled(!busy_);
  formError_->setText(errorText());
  formError_->setVisible(error_.has_value());
  signIn_->setEnabled(!busy_);
  // The ring belongs to the form. While the settings are shown, `busy_` only disables their
  // controls.
  progress_ring::setBusy(signIn_, busy_ && shown == View::signInForm);
  if (shown == View::settings) rebuildSettings();
}

// Replaces the whole content instead of adjusting single widgets. Nothing that must survive, such
// as typed text, may be kept in here, and pointers into the old content are void after the call.
void AdminScreen::rebuildSettings() {
  const ThemeData& theme = AppTheme::theme();
  // The old content may hold the control whose signal runs now.
  if (content_) {
    // Deletion waits for the event loop, so for a moment both contents are in the column. A hidden
    // widget takes no room in a layout, which keeps the old one from pushing the new one down.
    content_->hide();
    content_->deleteLater();
  }
  content_ = new QWidget(settings_);
  settingsColumn_->addWidget(content_);
  QWidget* settings = content_;
  auto* column = new QVBoxLayout(settings);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // These point into the content that is going away. `update_` stays null unless the plan asks for
  // changes.
  registrationSwitch_ = nullptr;
  welcomeSwitch_ = nullptr;
  update_ = nullptr;
  accountLines_.clear();
  databaseCard_.clear();

  signedInLine_ = line(signedInText(admin_->email(), admin_->role(), address_.origin().host(), address_.slug()), 12,
                       kQuiet, settings);
  signedInLine_->setObjectName(QStringLiteral("signedInLine"));
  column->addWidget(signedInLine_);
  if (error_) column->addWidget(line(*error_, 13, theme.colours.error, settings));

  // The database card.
  const auto cardText = [this](QLabel* label) {
    databaseCard_ << label->text();
    return label;
  };
  QWidget* database = card(settings);
  auto* dbColumn = new QVBoxLayout(database);
  dbColumn->setContentsMargins(16, 14, 16, 14);
  dbColumn->setSpacing(6);
  const auto headRow = [&](const QString& iconName, QRgb colour, const QString& text, bool checkAgain) {
    auto* row = new QHBoxLayout();
    auto* mark = new QLabel(database);
    mark->setPixmap(app_theme::iconPixmap(iconName, colour, 22));
    row->addWidget(mark);
    row->addWidget(cardText(line(text, 14, ink::text, database, 600)), 1);
    if (checkAgain) {
      auto* again = new QToolButton(database);
      again->setObjectName(QStringLiteral("checkAgain"));
      again->setAutoRaise(true);
      again->setIcon(app_theme::icon(QStringLiteral("refresh"), ink::secondaryText, 18));
      again->setToolTip(QStringLiteral("Check again"));
      again->setEnabled(!busy_);
      connect(again, &QToolButton::clicked, this, [this] { checkSchema(); });
      row->addWidget(again);
    }
    dbColumn->addLayout(row);
  };
  // The order of the tests decides: a first check shows the ring, an error goes before an older
  // plan, and without either there is no card. That last case occurs between resuming a session
  // and the start of the first check.
  bool showCard = true;
  if (checking_ && !plan_) {
    auto* row = new QHBoxLayout();
    row->addWidget(new ProgressRing(theme.colours.primary, 20, 2, database));
    row->addWidget(cardText(line(QStringLiteral("Checking the database\u2026"), 14, ink::text, database)), 1);
    dbColumn->addLayout(row);
  } else if (planError_) {
    headRow(QStringLiteral("alert-circle"), theme.colours.error, QStringLiteral("Couldn't check the database"), true);
    dbColumn->addWidget(cardText(line(*planError_, 13, kQuiet, database)));
  } else if (!plan_) {
    showCard = false;
  } else if (plan_->upToDate()) {
    headRow(QStringLiteral("circle-check"), 0xFF388E3C, QStringLiteral("Database is up to date"), true);
    dbColumn->addWidget(cardText(line(QStringLiteral("It has everything this version of Veldra needs."), 13, kQuiet,
                                      database)));
  } else {
    headRow(QStringLiteral("refresh"), 0xFFB8872A, QStringLiteral("The database needs updating"), false);
    dbColumn->addWidget(
        cardText(line(QStringLiteral("This version of Veldra needs these changes:"), 13, kQuiet, database)));
    for (const std::string& action : plan_->actions) {
      dbColumn->addWidget(cardText(line(QStringLiteral("\u2022 ") + QString::fromStdString(action), 13, ink::text,
                                        database)));
    }
    if (plan_->changesCode) {
      dbColumn->addWidget(cardText(line(QStringLiteral("This installs server functions Veldra uses, such as for "
                                                       "sharing trees. Nothing already in the database is removed."),
                                        12, kQuiet, database)));
    }
    for (const std::string& item : plan_->blocked) {
      dbColumn->addWidget(cardText(line(QString::fromStdString(item), 13, theme.colours.error, database)));
    }
    update_ = new QPushButton(QStringLiteral("Update database"), database);
    update_->setObjectName(QStringLiteral("updateDatabase"));
    update_->setIcon(app_theme::icon(QStringLiteral("tool"), 0xFFFFFFFF, 18));
    // One blocked item is enough to keep the button disabled, even when other actions could be
    // carried out.
    update_->setEnabled(!busy_ && plan_->blocked.empty());
    connect(update_, &QPushButton::clicked, this, [this] { updateDatabase(); });
    dbColumn->addWidget(update_, 0, Qt::AlignLeft);
  }
  if (showCard) {
    column->addWidget(database);
  } else {
    // Deleted at once, unlike the old content: it was made in this call, is in no layout and has
    // no signal running.
    delete database;
  }

  // The two switches.
  QWidget* switches = card(settings);
  auto* swColumn = new QVBoxLayout(switches);
  swColumn->setContentsMargins(16, 8, 16, 8);
  const auto addSwitch = [&](const QString& title, const QString& text, const std::optional<bool>& value,
                             auto setter) {
    auto* row = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    texts->addWidget(line(title, 14, ink::text, switches, 600));
    texts->addWidget(line(text, 12, kQuiet, switches));
    row->addLayout(texts, 1);
    auto* box = new ToggleSwitch(title, switches);
    // An unread value shows as on but disabled, so a click cannot send a change based on a guess.
    box->setChecked(value.value_or(true));
    box->setEnabled(!busy_ && value.has_value());
    // The switch shows what the server holds: a click asks for the change and
    // puts the switch back until the value is read again.
    connect(box, &QAbstractButton::clicked, this, [this, box, value, setter](bool wanted) {
      // Example: the value is true and the user clicks. The switch flips and `wanted` is false; it
      // is set back to true, the server is asked for false, and the rebuild after `load()` shows
      // what was read. `setChecked` does not emit `clicked`, so this does not call itself.
      box->setChecked(value.value_or(true));
      change([setter, wanted](std::shared_ptr<DovrineAdmin> admin) { return setter(admin, wanted); });
    });
    row->addWidget(box, 0, Qt::AlignVCenter);
    swColumn->addLayout(row);
    return box;
  };
  registrationSwitch_ = addSwitch(
      QStringLiteral("Allow new accounts"),
      QStringLiteral("When off, nobody can register; only accounts that exist, or that you create in the dashboard, "
                     "can sign in."),
      registrationOpen_,
      [](std::shared_ptr<DovrineAdmin> admin, bool value) { return admin->setRegistrationOpen(value); });
  auto* divider = new QWidget(switches);
  divider->setFixedHeight(1);
  divider->setAttribute(Qt::WA_StyledBackground);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(app_theme::css(ink::hairline)));
  swColumn->addWidget(divider);
  welcomeSwitch_ = addSwitch(
      QStringLiteral("Show the welcome screen"),
      QStringLiteral("On the hosted site. When off, visitors go straight to signing in and their trees, instead of "
                     "the open-a-file, new-tree and sign-in screen."),
      welcomeScreen_, [](std::shared_ptr<DovrineAdmin> admin, bool value) { return admin->setWelcomeScreen(value); });
  column->addWidget(switches);

  // The accounts.
  auto* header = new QHBoxLayout();
  header->addWidget(app_theme::plainLabel(QStringLiteral("Accounts"), theme.text.titleMedium, settings), 1);
  auto* refresh = new QToolButton(settings);
  refresh->setObjectName(QStringLiteral("refreshAccounts"));
  refresh->setAutoRaise(true);
  refresh->setIcon(app_theme::icon(QStringLiteral("refresh"), ink::secondaryText, 18));
  refresh->setToolTip(QStringLiteral("Refresh"));
  refresh->setEnabled(!busy_);
  connect(refresh, &QToolButton::clicked, this, [this] { load(); });
  header->addWidget(refresh);
  column->addLayout(header);
  // No value means that the list could not be read, an empty list that there are no accounts; the
  // two get different texts.
  if (!accounts_ || accounts_->empty()) {
    const QString text = !accounts_ ? QStringLiteral("This dashboard account can't list the accounts.")
                                    : QStringLiteral("Nobody has an account yet.");
    accountLines_ << text;
    column->addWidget(line(text, 13, kQuiet, settings));
  } else {
    QWidget* list = card(settings);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(12, 6, 12, 6);
    for (const DovrineAccount& account : *accounts_) {
      auto* row = new QHBoxLayout();
      auto* mark = new QLabel(list);
      mark->setPixmap(app_theme::iconPixmap(account.verified ? QStringLiteral("user-check") : QStringLiteral("user"),
                                            ink::secondaryText, 22));
      row->addWidget(mark);
      auto* texts = new QVBoxLayout();
      texts->setSpacing(0);
      texts->addWidget(line(accountTitle(account), 14, ink::text, list, 600));
      const QString subtitle = accountSubtitle(account);
      if (!subtitle.isEmpty()) texts->addWidget(line(subtitle, 12, kQuiet, list));
      row->addLayout(texts, 1);
      QString tooltip;
      if (account.activeSessions > 0) {
        tooltip = sessionsText(account.activeSessions);
        auto* dot = new QWidget(list);
        dot->setFixedSize(10, 10);
        dot->setAttribute(Qt::WA_StyledBackground);
        dot->setStyleSheet(QStringLiteral("background: #43a047; border-radius: 5px;"));
        dot->setToolTip(tooltip);
        row->addWidget(dot);
      }
      listColumn->addLayout(row);
      // Both separators stay when a part is empty: an account with neither subtitle nor active
      // sessions gives its title followed by " |  | ".
      accountLines_ << accountTitle(account) + QStringLiteral(" | ") + subtitle + QStringLiteral(" | ") + tooltip;
    }
    column->addWidget(list);
  }
  column->addStretch(1);
  // Shown now, not on a later turn of the event loop: what the state holds
  // is what the page shows once a flow has ended.
  settings->show();
}
