#include "screens/assembly/veldra_app.h"

#include <QCloseEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/platform/file_dialogs.h"
#include "screens/workspace/home_screen.h"
#include "screens/workspace/save_menu_button.h"
#include "screens/server/shared_link_screen.h"
#include "screens/assembly/shell_screens.h"
#include "screens/assembly/window_keys.h"
#include "widgets/choice_dialog.h"
#include "widgets/launch_splash.h"
#include "theme/app_theme.h"
#include "widgets/notice_host.h"
#include "widgets/page_stack.h"

namespace {

// Holds the window open while the open tree has edits to settle: a local or
// new tree with unsaved edits first asks "Save", "Don't Save" or "Cancel"
// (the window stays for "Cancel" and for a save that did not succeed); a
// server tree's close waits for `GedcomProvider::finishBeforeQuit`, and when
// edits had to be kept on this computer, a message says where before the
// window goes.
class CloseGuard final : public QObject {
 public:
  CloseGuard(AppScope& scope, QWidget& window) : QObject(&window), scope_(scope), window_(window) {
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_ || event->type() != QEvent::Close || done_ || !scope_.hasGedcomProvider()) return false;
    event->ignore();
    if (!finishing_) {
      finishing_ = true;
      finish();
    }
    return true;
  }

 private:
  QCoro::Task<void> finish() {
    QPointer<CloseGuard> self(this);
    GedcomProvider& gedcom = scope_.gedcomProvider();
    const bool goOn = co_await save_menu::settleUnsavedEdits(&window_, gedcom);
    if (!self) co_return;
    if (!goOn) {
      finishing_ = false;
      co_return;
    }
    co_await gedcom.finishBeforeQuit();
    if (!self) co_return;
    if (const std::optional<std::string> notice = gedcom.syncNotice()) {
      gedcom.clearSyncNotice();
      auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Unsent changes"),
                                  QString::fromStdString(*notice), QMessageBox::Ok, &window_);
      box->setObjectName(QStringLiteral("unsentChanges"));
      box->setAttribute(Qt::WA_DeleteOnClose);
      connect(box, &QMessageBox::finished, this, &CloseGuard::closeWindow);
      box->open();
      co_return;
    }
    closeWindow();
  }

  // Closes the window once the close in hand has been handled.
  void closeWindow() {
    done_ = true;
    QMetaObject::invokeMethod(&window_, &QWidget::close, Qt::QueuedConnection);
  }

  AppScope& scope_;
  QWidget& window_;
  bool finishing_ = false;
  bool done_ = false;
};
}  // namespace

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
  const bool linkShown = link && !link->isEmpty();
  // The shared-link screen follows the account state itself: it stays while
  // its link stays, so that a change of the account state reaches it.
  auto* shared = static_cast<SharedLinkScreen*>(shared_);
  if (shared && (!linkShown || shared->link() != *link)) {
    removeWidget(shared_);
    shared_->deleteLater();
    shared_ = nullptr;
  }
  if (scope_.authProvider().state() == AuthState::unknown) {
    setCurrentWidget(progress_);
    page_ = Page::progress;
    return;
  }
  if (linkShown) {
    if (!shared_) {
      shared_ = new SharedLinkScreen(*link, [this] { sharedLink_.setValue(std::nullopt); }, this);
      addWidget(shared_);
    }
    setCurrentWidget(shared_);
    page_ = Page::sharedLink;
    return;
  }
  if (!home_) {
    home_ = new HomeScreen(scope_, this);
    addWidget(home_);
  }
  setCurrentWidget(home_);
  page_ = Page::home;
}

namespace {

QCoro::Task<bool> askReplaceOver(QPointer<QWidget> window, QString fileName) {
  if (!window) co_return false;
  QCoro::Task<bool> asking = choice_dialog::askReplace(window, std::move(fileName));
  co_return co_await std::move(asking);
}

}  // namespace

VeldraApp::VeldraApp(AppScope::Factories factories)
    : scope_(std::make_unique<AppScope>(std::move(factories), shell_screens::all())) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  app_theme::apply();
  window_ = std::make_unique<QWidget>();
  window_->setWindowTitle(QStringLiteral("Veldra"));
  window_->setAutoFillBackground(true);
  scope_->attachTo(window_.get());
  new CloseGuard(*scope_, *window_);
  navigator_ = new PageStack();
  navigator_->setObjectName(QStringLiteral("navigator"));
  root_ = new RootScreen(*scope_, sharedLink_);
  navigator_->pushPage(root_);
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new LaunchSplash(navigator_, window_.get()));
  notices_ = new NoticeHost(window_.get());
  new WindowKeys(*window_, *navigator_, *root_);
  window_->setMinimumWidth(360);
  window_->resize(1200, 800);
  // A writer that appends an extension to the name the save dialog confirmed
  // asks over the window before it replaces the file of the final name.
  file_dialogs::replaceQuestion() = [window = QPointer<QWidget>(window_.get())](QString fileName) {
    return askReplaceOver(window, std::move(fileName));
  };
}

VeldraApp::~VeldraApp() {
  file_dialogs::replaceQuestion() = nullptr;
  window_.reset();
  scope_.reset();
}
