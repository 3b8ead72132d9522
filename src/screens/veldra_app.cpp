/*
 * Builds the application's long-lived objects: a scope that makes the account and open-tree state
 * on first request, a stacked root widget that shows one page according to that state, and the
 * window around it. The root widget picks its page again on every change signal from the account
 * state or the shared link. A non-empty link wins over the progress page, which wins over home.
 */
#include "screens/veldra_app.h"

#include <QLocale>
#include <QProgressBar>
#include <QVBoxLayout>

#include "screens/shell_stand_ins.h"

AppScope::AppScope(Factories factories, QObject* parent) : QObject(parent), factories_(std::move(factories)) {}

AppScope::~AppScope() {
  if (gedcom_) gedcom_->dispose();
}

AuthProvider& AppScope::authProvider() {
  if (!auth_) {
    // Stored before `init` starts, so a call back into this accessor finds the object instead of
    // making a second. The pointer is passed as a parameter because a coroutine copies parameters
    // into its frame, while captures would die with the temporary lambda.
    auth_ = factories_.auth();
    // Started without waiting; it ends by notifying.
    [](AuthProvider* auth) -> QCoro::Task<void> { co_await auth->init(); }(auth_.get());
  }
  return *auth_;
}

GedcomProvider& AppScope::gedcomProvider() {
  if (!gedcom_) gedcom_ = factories_.gedcom();
  return *gedcom_;
}

void SharedLinkNotifier::setValue(std::optional<QString> value) {
  if (value == value_) return;
  value_ = std::move(value);
  emit changed();
}

RootScreen::RootScreen(AppScope& scope, SharedLinkNotifier& sharedLink, QWidget* parent)
    : QStackedWidget(parent), scope_(scope), sharedLink_(sharedLink) {
  progress_ = new QWidget(this);
  progress_->setObjectName(QStringLiteral("startupProgress"));
  auto* layout = new QVBoxLayout(progress_);
  auto* spinner = new QProgressBar(progress_);
  spinner->setRange(0, 0);  // busy
  spinner->setTextVisible(false);
  spinner->setMaximumWidth(160);
  layout->addStretch();
  layout->addWidget(spinner, 0, Qt::AlignCenter);
  layout->addStretch();
  addWidget(progress_);
  connect(&scope_.authProvider(), &AuthProvider::changed, this, &RootScreen::rebuild);
  connect(&sharedLink_, &SharedLinkNotifier::changed, this, &RootScreen::rebuild);
  rebuild();
}

void RootScreen::rebuild() {
  const std::optional<QString>& link = sharedLink_.value();
  if (link && !link->isEmpty()) {
    if (shared_) {
      removeWidget(shared_);
      shared_->deleteLater();
    }
    shared_ = new SharedLinkScreen(*link, [this] { sharedLink_.setValue(std::nullopt); }, this);
    addWidget(shared_);
    setCurrentWidget(shared_);
    page_ = Page::sharedLink;
    return;
  }
  if (shared_) {
    removeWidget(shared_);
    // Deferred deletion matters here: the screen's own callback clears the link, which emits
    // `changed` and reaches this line while that callback is still running.
    shared_->deleteLater();
    shared_ = nullptr;
  }
  if (scope_.authProvider().state() == AuthState::unknown) {
    setCurrentWidget(progress_);
    page_ = Page::progress;
    return;
  }
  // Made once and then kept, so returning from a shared link shows the same home screen again.
  if (!home_) {
    home_ = new HomeScreen(scope_, this);
    addWidget(home_);
  }
  setCurrentWidget(home_);
  page_ = Page::home;
}

VeldraApp::VeldraApp(AppScope::Factories factories)
    : scope_(std::make_unique<AppScope>(std::move(factories))) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  window_ = std::make_unique<QWidget>();
  window_->setWindowTitle(QStringLiteral("Veldra"));
  window_->setPalette(AppTheme::theme());
  window_->setAutoFillBackground(true);
  root_ = new RootScreen(*scope_, sharedLink_);
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new LaunchSplash(root_, window_.get()));
  window_->resize(1100, 760);
}

VeldraApp::~VeldraApp() {
  window_.reset();
  scope_.reset();
}
