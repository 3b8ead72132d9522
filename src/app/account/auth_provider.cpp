/*
 * Keeps the account state in step with one server client at a time. Choosing an address replaces
 * the client and drops the user, after which the public settings and any stored session are
 * fetched. A coroutine may resume after the object is gone, so it holds a QPointer to it. Those
 * that load settings or a session also compare the client they began with to the current one, so
 * that results from a replaced server are not applied.
 */
#include "app/account/auth_provider.h"

#include <QPointer>
#include <algorithm>

#include "app/platform/app_errors.h"
#include "app/server/collection.h"
#include "base/text.h"

namespace {

constexpr const char* kServerUrlKey = "veldra_server_url";
constexpr const char* kSiteAdminPrefix = "veldra_site_admin|";

}  // namespace

AuthProvider::AuthProvider(Services services, QObject* parent) : QObject(parent), services_(services) {}

AuthProvider::~AuthProvider() { closeClient(); }

std::optional<std::string> AuthProvider::serverUrl() const {
  if (!client_) return std::nullopt;
  return client_->address().toString();
}

// Closes the client before dropping the reference, because a suspended coroutine may hold its own
// shared_ptr and keep the object alive. Does nothing when there is no client.
void AuthProvider::closeClient() {
  if (client_) client_->close();
  client_.reset();
}

// Dereferences secrets and preferences, so both must be set. The user goes because it belonged to
// the old client; state_ and notify() are left to the caller.
void AuthProvider::connectTo(const DovrineAddress& address) {
  closeClient();
  client_ = std::make_shared<DovrineClient>(
      address,
      secure_token_storage::createTokenStorage(address.toString(), *services_.secrets, *services_.preferences),
      services_.limits);
  user_.reset();
}

// Dereferences client_, so callers test it first. The address in the key gives each server its own
// flag.
std::string AuthProvider::siteAdminKey() const { return kSiteAdminPrefix + client_->address().toString(); }

QCoro::Task<void> AuthProvider::init() {
  QPointer<AuthProvider> self(this);
  const auto address = DovrineAddress::parse(services_.preferences->getString(kServerUrlKey).value_or(""));
  if (!address) {
    state_ = AuthState::offline;
    notify();
    co_return;
  }
  connectTo(*address);
  // Comes after connectTo because the key contains the client's address. It may notify while
  // state_ is still unknown.
  checkSiteAdmin();
  const std::shared_ptr<DovrineClient> client = client_;
  bool failed = false;
  try {
    co_await fetchPublicConfig();
    co_await client->restoreSession();
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (client_ != client) {
    // The address changed meanwhile; that change decides the state.
    if (state_ == AuthState::unknown) state_ = AuthState::unauthenticated;
  } else if (failed) {
    state_ = AuthState::unauthenticated;
  } else {
    user_ = client->user();
    state_ = user_ ? AuthState::authenticated : AuthState::unauthenticated;
  }
  notify();
}

QCoro::Task<void> AuthProvider::fetchPublicConfig() {
  QPointer<AuthProvider> self(this);
  const std::shared_ptr<DovrineClient> client = client_;
  if (!client) co_return;
  std::vector<DovrineOAuthProvider> providers;
  try {
    providers = co_await client->oauthProviders();
  } catch (...) {
    providers.clear();
  }
  std::stable_sort(providers.begin(), providers.end(), [](const DovrineOAuthProvider& a, const DovrineOAuthProvider& b) {
    if (a.isGoogle() != b.isGoogle()) return a.isGoogle();
    return a.displayName < b.displayName;  // UTF-8 byte order is code-point order
  });
  // The object is tested first, since client_ cannot be read once it is gone.
  if (!self || client_ != client) co_return;
  signInProviders_ = std::move(providers);
  std::optional<bool> welcome;
  try {
    const std::optional<DovrineRecord> settings = co_await client->collection("site_settings").first();
    const auto induction = settings ? (*settings)["inductionEnabled"] : std::nullopt;
    // Only a stored boolean false turns the welcome screen off. A missing record, a missing field
    // or a non-boolean such as the text "false" turns it on.
    welcome = !(induction && induction->is_boolean() && !induction->get<bool>());
  } catch (...) {
    // Unreadable settings leave the flag as it was.
  }
  if (!self || client_ != client) co_return;
  if (welcome) welcomeScreenOn_ = *welcome;
}

QCoro::Task<void> AuthProvider::setServerUrl(std::string text) {
  QPointer<AuthProvider> self(this);
  const auto address = DovrineAddress::parse(text);
  if (!address) {
    services_.preferences->remove(kServerUrlKey);
    closeClient();
    user_.reset();
    // Blank text counts as a deliberate disconnect and shows no error; other text that does not
    // parse does.
    error_ = base::trim(text).empty() ? std::nullopt : std::optional<std::string>("Enter an http or https address");
    state_ = AuthState::offline;
    notify();
    co_return;
  }
  // Going on with the same address while signed in would replace the client and drop the user.
  // When signed out it does go on, which retries the connection.
  if (state_ == AuthState::authenticated && client_ && client_->address().toString() == address->toString()) co_return;
  services_.preferences->setString(kServerUrlKey, address->toString());
  connectTo(*address);
  const std::shared_ptr<DovrineClient> client = client_;
  error_.reset();
  state_ = AuthState::unauthenticated;
  // Notifies before the network calls, so screens can show the new server as signed out while
  // these are pending.
  notify();
  co_await fetchPublicConfig();
  if (!self || client_ != client) co_return;
  try {
    co_await client->restoreSession();
  } catch (...) {
    // A session that cannot be restored leaves the user signed out.
  }
  if (!self || client_ != client) co_return;
  user_ = client->user();
  if (user_) state_ = AuthState::authenticated;
  notify();
}

// Relies on DovrineAddress::parse refusing empty text, which takes setServerUrl through its
// offline branch and forgets the stored address.
QCoro::Task<void> AuthProvider::disconnectServer() { co_await setServerUrl(""); }

// Gathers the result in locals and applies it once the waiting is over and the object is known to
// exist. A failure sets error_ but keeps user_ and state_, so someone already signed in stays so.
// Action::browser needs a provider, which is dereferenced.
QCoro::Task<void> AuthProvider::authenticate(Action action, std::string email, std::string password,
                                             std::optional<DovrineOAuthProvider> provider) {
  QPointer<AuthProvider> self(this);
  error_.reset();
  std::optional<DovrineUser> user;
  std::optional<std::string> failure;
  try {
    if (!client_) throw StateError("Not connected to a server.");
    const std::shared_ptr<DovrineClient> client = client_;
    switch (action) {
      case Action::signIn:
        user = co_await client->signIn(email, password);
        break;
      case Action::signUp:
        user = co_await client->signUp(email, password);
        break;
      case Action::browser: {
        if (!services_.launcher) throw StateError("No browser is available for sign-in.");
        oauth_io::Parameters parameters =
            co_await oauth_io::launchOAuth(provider->start, *services_.launcher, services_.signInLimit);
        user = co_await client->completeOAuth(std::move(parameters));
        break;
      }
    }
  } catch (const oauth_io::NoBrowserAnswer&) {
    // A browser sign-in given up or run out of time ends quietly: no text,
    // no notification.
    co_return;
  } catch (const DovrineNetworkException&) {
    failure = "Cannot reach server";
  } catch (const DovrineException& e) {
    failure = e.isNotFound() ? std::string("No veldra database at this address") : e.message();
  } catch (const StateError& e) {
    failure = e.message();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!self) co_return;
  if (user) {
    user_ = std::move(user);
    state_ = AuthState::authenticated;
  } else {
    error_ = std::move(failure);
  }
  notify();
}

QCoro::Task<void> AuthProvider::signIn(std::string email, std::string password) {
  co_await authenticate(Action::signIn, std::move(email), std::move(password), std::nullopt);
}

QCoro::Task<void> AuthProvider::signUp(std::string email, std::string password) {
  co_await authenticate(Action::signUp, std::move(email), std::move(password), std::nullopt);
}

QCoro::Task<void> AuthProvider::signInWith(DovrineOAuthProvider provider) {
  co_await authenticate(Action::browser, {}, {}, std::move(provider));
}

QCoro::Task<void> AuthProvider::signOut() {
  QPointer<AuthProvider> self(this);
  if (const std::shared_ptr<DovrineClient> client = client_) co_await client->signOut();
  if (!self) co_return;
  user_.reset();
  // Reads client_ again, because a disconnect during the wait makes the state offline.
  state_ = client_ ? AuthState::unauthenticated : AuthState::offline;
  notify();
}

QCoro::Task<void> AuthProvider::refreshSiteSettings() {
  QPointer<AuthProvider> self(this);
  co_await fetchPublicConfig();
  if (self) notify();
}

void AuthProvider::checkSiteAdmin() {
  const bool value = client_ && services_.preferences->getBool(siteAdminKey()).value_or(false);
  if (value != siteAdmin_) {
    siteAdmin_ = value;
    notify();
  }
}

void AuthProvider::setSiteAdmin(bool value) {
  if (client_) {
    // False is stored as an absent key, which checkSiteAdmin reads as false. Without a client the
    // value lives in memory alone, until checkSiteAdmin next runs and clears it.
    if (value) services_.preferences->setBool(siteAdminKey(), true);
    else services_.preferences->remove(siteAdminKey());
  }
  if (value != siteAdmin_) {
    siteAdmin_ = value;
    notify();
  }
}
