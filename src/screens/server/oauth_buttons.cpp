/*
 * Shows one browser sign-in button for each provider the account state offers and follows that
 * list as it changes. The account state's change signal leads to `rebuild`, which replaces the
 * row's contents only when the providers differ from the copy kept in `shown_`. A press hands its
 * provider to `signInWith`, which awaits the sign-in and runs the owner's callback if the account
 * state is authenticated afterwards.
 */
#include "screens/server/oauth_buttons.h"

#include <QFrame>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/account/auth_provider.h"
#include "theme/app_theme.h"

namespace oauth_buttons {

QString label(const DovrineOAuthProvider& provider) {
  return QStringLiteral("Continue with ") +
         (provider.isGoogle() ? QStringLiteral("Google") : QString::fromStdString(provider.displayName));
}

}  // namespace oauth_buttons

namespace {

QWidget* line(QWidget* parent) {
  auto* rule = new QWidget(parent);
  rule->setFixedHeight(1);
  rule->setStyleSheet(QStringLiteral("background: %1;").arg(app_theme::css(ink::divider)));
  return rule;
}

}  // namespace

OAuthButtons::OAuthButtons(AuthProvider& auth, std::function<void()> onSignedIn, QWidget* parent)
    : QWidget(parent), auth_(auth), onSignedIn_(std::move(onSignedIn)) {
  setObjectName(QStringLiteral("oauthButtons"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  connect(&auth_, &AuthProvider::changed, this, &OAuthButtons::rebuild);
  rebuild();
}

void OAuthButtons::rebuild() {
  const std::vector<DovrineOAuthProvider>& providers = auth_.signInProviders();
  const auto same = [](const DovrineOAuthProvider& a, const DovrineOAuthProvider& b) {
    return a.provider == b.provider && a.displayName == b.displayName;
  };
  // A change of the account state that leaves the ids, names and order of the providers as they
  // were keeps the present buttons.
  if (std::equal(providers.begin(), providers.end(), shown_.begin(), shown_.end(), same) && (divider_ || shown_.empty()))
    return;
  shown_ = providers;
  // `takeAt` gives up the layout item but not its widget, so both are disposed of here;
  // `deleteLater` keeps a button alive while its own click may still be running.
  while (QLayoutItem* item = column_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  divider_ = nullptr;
  buttons_.clear();
  if (providers.empty()) {
    setFixedHeight(0);
    return;
  }
  // Undoes `setFixedHeight(0)`, which pinned both the minimum and the maximum height.
  setMinimumHeight(0);
  setMaximumHeight(QWIDGETSIZE_MAX);
  column_->addSpacing(16);
  divider_ = new QWidget(this);
  auto* row = new QHBoxLayout(divider_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(line(divider_), 1, Qt::AlignVCenter);
  row->addWidget(app_theme::plainLabel(QStringLiteral("or"), AppTheme::theme().text.bodyMedium.withColour(0xFF9E9E9E),
                                       divider_));
  row->addWidget(line(divider_), 1, Qt::AlignVCenter);
  column_->addWidget(divider_);
  for (const DovrineOAuthProvider& provider : providers) {
    column_->addSpacing(12);
    auto* button = new QPushButton(oauth_buttons::label(provider), this);
    button->setObjectName(QStringLiteral("oauthButton"));
    button->setProperty("variant", QStringLiteral("outlined"));
    if (provider.isGoogle()) {
      button->setIcon(app_theme::icon(QStringLiteral("brand-google"), ink::brown, 28));
      button->setIconSize(QSize(28, 28));
    } else {
      button->setIcon(app_theme::icon(QStringLiteral("world"), ink::brown, 20));
      button->setIconSize(QSize(20, 20));
    }
    // The provider is captured by value because a rebuild can replace the list it came from.
    connect(button, &QPushButton::clicked, this, [this, provider] { signInWith(provider); });
    column_->addWidget(button);
    buttons_.append(button);
  }
}

QCoro::Task<void> OAuthButtons::signInWith(DovrineOAuthProvider provider) {
  // The row can be deleted during the await, so the account state is reached through a local
  // pointer and `self` is tested before the callback is touched.
  QPointer<OAuthButtons> self(this);
  AuthProvider* auth = &auth_;
  co_await auth->signInWith(std::move(provider));
  if (!self || auth->state() != AuthState::authenticated) co_return;
  if (self->onSignedIn_) self->onSignedIn_();
}
