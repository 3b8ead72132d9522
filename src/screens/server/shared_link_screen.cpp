/*
 * Opens the tree behind a share link and shows one of three pages in a stack: a spinner, a failure
 * page or the workspace. The first show event that finds an app scope builds the state object from
 * hooks onto the scope's providers. From then on account changes call react(), which queues open()
 * for after the frame, and each changed() signal from the state makes rebuild() choose the page.
 * The state object holds the decisions, while the screen only reads its flags and its failure
 * text.
 */
#include "screens/server/shared_link_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/open_tree/gedcom_provider.h"
#include "screens/workspace/dashboard_screen.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/page_stack.h"
#include "widgets/shell_seams.h"

SharedLinkState::SharedLinkState(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {}

void SharedLinkState::react() {
  const AuthState state = hooks_.authState();
  // seenState_ starts empty and an empty optional equals no state, so the first known state gets
  // through. Unknown is not recorded: signed in, unknown, signed in again makes one attempt, not
  // two.
  if (state == AuthState::unknown || seenState_ == state) return;
  seenState_ = state;
  // The state can be destroyed before the frame ends, so the queued call goes through a guarded
  // pointer.
  QPointer<SharedLinkState> self(this);
  hooks_.afterFrame([self] {
    if (self) self->open();
  });
}

QCoro::Task<void> SharedLinkState::open() {
  // Counted before the client check, so a call that finds no client also cancels the outcome of an
  // open still waiting.
  const std::uint64_t attempt = ++attempts_;
  if (!hooks_.hasClient()) {
    busy_ = false;
    message_ = shared_link::kNeedsSite;
    emit changed();
    co_return;
  }
  // Announced before the wait, so rebuild() takes down the dashboard of an earlier attempt before
  // the next tree is opened.
  busy_ = true;
  message_.reset();
  emit changed();
  QPointer<SharedLinkState> self(this);
  try {
    co_await hooks_.open();
  } catch (...) {
    // The open-tree state reports a failed open in its error text.
  }
  // self is tested first because the members are gone once the object is. Leaving before
  // takeError() keeps the error text for the attempt that is still current.
  if (!self || attempt != self->attempts_) co_return;
  const std::optional<QString> error = hooks_.takeError();
  busy_ = false;
  opened_ = !error.has_value();
  message_ = error;
  emit changed();
}

SharedLinkScreen::SharedLinkScreen(QString link, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), link_(std::move(link)), onDone_(std::move(onDone)) {
  setObjectName(QStringLiteral("sharedLinkScreen"));
  pages_ = new QStackedLayout(this);

  progress_ = new QWidget(this);
  auto* progressColumn = new QVBoxLayout(progress_);
  auto* spinner = new QProgressBar(progress_);
  spinner->setObjectName(QStringLiteral("sharedLinkProgress"));
  // A range of 0 to 0 turns the bar into a busy indicator without a value.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setMaximumWidth(160);
  progressColumn->addStretch();
  progressColumn->addWidget(spinner, 0, Qt::AlignCenter);
  progressColumn->addStretch();
  pages_->addWidget(progress_);

  failure_ = new QWidget(this);
  auto* outer = new QVBoxLayout(failure_);
  auto* box = new QWidget(failure_);
  box->setMaximumWidth(420);
  box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  auto* lock = new QLabel(box);
  lock->setPixmap(app_theme::iconPixmap(QStringLiteral("lock"), ink::muted, 48));
  lock->setAlignment(Qt::AlignCenter);
  column->addWidget(lock);
  message_ = app_theme::plainLabel(QString(), AppTheme::theme().text.titleMedium, box);
  message_->setObjectName(QStringLiteral("sharedLinkMessage"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  column->addWidget(message_);
  signIn_ = new QPushButton(QStringLiteral("Sign in"), box);
  signIn_->setObjectName(QStringLiteral("sharedLinkSignIn"));
  connect(signIn_, &QPushButton::clicked, this, &SharedLinkScreen::signIn);
  column->addWidget(signIn_, 0, Qt::AlignCenter);
  done_ = new QPushButton(QStringLiteral("Go to the site"), box);
  done_->setObjectName(QStringLiteral("sharedLinkDone"));
  done_->setProperty("variant", QStringLiteral("text"));
  connect(done_, &QPushButton::clicked, this, &SharedLinkScreen::done);
  column->addWidget(done_, 0, Qt::AlignCenter);
  auto* row = new QHBoxLayout();
  row->addStretch();
  // The box grows to its 420 pixel maximum first, and the side stretches share what is left, which
  // centres it.
  row->addWidget(box, 100);
  row->addStretch();
  outer->addStretch();
  outer->addLayout(row);
  outer->addStretch();
  pages_->addWidget(failure_);
  pages_->setCurrentWidget(progress_);
}

void SharedLinkScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events repeat, but the state and its connections must be made once. Without a scope
  // started_ stays false, so a later show tries again.
  if (started_) return;
  AppScope* scope = AppScope::of(this);
  if (!scope) return;
  started_ = true;
  AuthProvider* auth = &scope->authProvider();
  GedcomProvider* trees = &scope->gedcomProvider();
  QPointer<SharedLinkScreen> self(this);
  // The hooks keep plain pointers to the providers, which therefore have to outlive this state.
  state_ = new SharedLinkState(
      SharedLinkState::Hooks{
          .authState = [auth] { return auth->state(); },
          .hasClient = [auth] { return auth->client() != nullptr; },
          .open = [auth, trees, link = link_.toStdString()] { return trees->openSharedTree(auth->client(), link); },
          .takeError = [trees]() -> std::optional<QString> {
            if (!trees->error()) return std::nullopt;
            // Copied out before clearError(), and cleared so the next attempt does not take this
            // failure for its own.
            QString text = QString::fromStdString(*trees->error());
            trees->clearError();
            return text;
          },
          .afterFrame = [self](std::function<void()> fn) { ShellSeams::current().afterNextFrame(self, std::move(fn)); },
      },
      this);
  connect(state_, &SharedLinkState::changed, this, &SharedLinkScreen::rebuild);
  connect(auth, &AuthProvider::changed, state_, &SharedLinkState::react);
  // The account state may already be known, in which case no signal would come to start the first
  // attempt.
  state_->react();
}

void SharedLinkScreen::rebuild() {
  const bool showDashboard = state_->opened() && !state_->busy();
  // Dropping the old dashboard makes the next successful open build a new one.
  if (!showDashboard && dashboard_) {
    pages_->removeWidget(dashboard_);
    dashboard_->deleteLater();
    dashboard_ = nullptr;
  }
  if (showDashboard) {
    if (!dashboard_) {
      dashboard_ = new DashboardScreen(*AppScope::of(this), this);
      pages_->addWidget(dashboard_);
    }
    pages_->setCurrentWidget(dashboard_);
    return;
  }
  if (state_->busy()) {
    pages_->setCurrentWidget(progress_);
    return;
  }
  message_->setText(state_->failureText());
  signIn_->setVisible(AppScope::of(this)->authProvider().state() != AuthState::authenticated);
  pages_->setCurrentWidget(failure_);
}

QString SharedLinkScreen::shownMessage() const {
  // The label keeps its last text while another page is in front, so the page is checked first.
  return pages_->currentWidget() == failure_ ? message_->text() : QString();
}

void SharedLinkScreen::signIn() {
  AppScope* scope = AppScope::of(this);
  PageStack* stack = PageStack::of(this);
  if (!scope || !stack) return;
  // Nothing waits for the login here: a changed account state comes back through react() and
  // starts a new attempt.
  stack->pushPage(scope->screens().login(true));
}

void SharedLinkScreen::done() {
  if (onDone_) onDone_();
}
