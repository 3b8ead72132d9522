#pragma once
// The application-wide account state: the connected storage server, who is
// signed in, the last sign-in error, the server's public sign-in settings and
// the remembered site-administrator flag. Screens read it and rebuild on
// `changed()`.
#include <QObject>
#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/server/dovrine_client.h"
#include "app/account/oauth_io.h"
#include "app/platform/preferences.h"
#include "app/account/secure_token_storage.h"

enum class AuthState { unknown, offline, unauthenticated, authenticated };

class AuthProvider : public QObject {
  Q_OBJECT

 public:
  struct Services {
    Preferences* preferences = nullptr;
    SecretStore* secrets = nullptr;
    UrlLauncher* launcher = nullptr;
    DovrineClient::Limits limits{};
    // How long a browser sign-in waits for its return.
    std::chrono::milliseconds signInLimit{std::chrono::seconds(300)};
  };

  explicit AuthProvider(Services services, QObject* parent = nullptr);
  ~AuthProvider() override;

  const std::shared_ptr<DovrineClient>& client() const { return client_; }
  const std::optional<DovrineUser>& user() const { return user_; }
  AuthState state() const { return state_; }
  bool welcomeScreenOn() const { return welcomeScreenOn_; }
  const std::vector<DovrineOAuthProvider>& signInProviders() const { return signInProviders_; }
  const std::optional<std::string>& error() const { return error_; }
  bool siteAdmin() const { return siteAdmin_; }
  std::optional<std::string> serverUrl() const;
  // The preferences store the account state was given (the sign-in screen
  // keeps the remembered address there); null when none.
  Preferences* preferences() const { return services_.preferences; }

  QCoro::Task<void> init();
  QCoro::Task<void> setServerUrl(std::string text);
  QCoro::Task<void> disconnectServer();
  QCoro::Task<void> signIn(std::string email, std::string password);
  QCoro::Task<void> signUp(std::string email, std::string password);
  QCoro::Task<void> signInWith(DovrineOAuthProvider provider);
  QCoro::Task<void> signOut();
  QCoro::Task<void> refreshSiteSettings();
  void checkSiteAdmin();
  void setSiteAdmin(bool value);

 signals:
  void changed();

 private:
  void connectTo(const DovrineAddress& address);
  void closeClient();
  QCoro::Task<void> fetchPublicConfig();
  // What a sign-in runs: the e-mail and password, or the provider's browser sign-in.
  enum class Action { signIn, signUp, browser };
  QCoro::Task<void> authenticate(Action action, std::string email, std::string password,
                                 std::optional<DovrineOAuthProvider> provider);
  std::string siteAdminKey() const;
  void notify() { emit changed(); }

  Services services_;
  std::shared_ptr<DovrineClient> client_;
  std::optional<DovrineUser> user_;
  AuthState state_ = AuthState::unknown;
  bool welcomeScreenOn_ = true;
  std::vector<DovrineOAuthProvider> signInProviders_;
  std::optional<std::string> error_;
  bool siteAdmin_ = false;
};
