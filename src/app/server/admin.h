#pragma once
// The client of a storage server's dashboard API, for the site
// administrator: its own HTTP client (no cookie jar, no redirects), the
// dashboard session cookie and CSRF token held in memory only, the
// database's users, open registration, the welcome screen and the
// configuration plan.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/server/dovrine_client.h"
#include "app/server/collection.h"

class QNetworkAccessManager;

// One user of the database as the dashboard lists it.
struct DovrineAccount {
  std::string id{};
  std::string email{};
  std::string name{};
  bool verified = false;
  // None when missing or unreadable.
  std::optional<QDateTime> created{};
  std::int64_t activeSessions = 0;

  static DovrineAccount fromJson(const DovrineJson& json);
};

class DovrineAdmin : public std::enable_shared_from_this<DovrineAdmin> {
 public:
  explicit DovrineAdmin(DovrineAddress address, std::chrono::milliseconds limit = std::chrono::seconds(30));
  ~DovrineAdmin();
  DovrineAdmin(const DovrineAdmin&) = delete;
  DovrineAdmin& operator=(const DovrineAdmin&) = delete;

  const DovrineAddress& address() const { return address_; }
  const std::optional<std::string>& cookie() const { return cookie_; }
  const std::optional<std::string>& csrfToken() const { return csrfToken_; }
  const std::optional<std::string>& email() const { return email_; }
  const std::optional<std::string>& role() const { return role_; }

  QCoro::Task<void> signIn(std::string email, std::string password);
  // Whether the held session is still valid; false on a refusal.
  QCoro::Task<bool> resume();
  // Only with a CSRF token: logs out (a refusal ignored) and forgets the session.
  QCoro::Task<void> signOut();
  QCoro::Task<std::vector<DovrineAccount>> users();
  QCoro::Task<bool> registrationOpen();
  QCoro::Task<void> setRegistrationOpen(bool open);
  QCoro::Task<bool> welcomeScreen();
  QCoro::Task<void> setWelcomeScreen(bool enabled);
  QCoro::Task<DovrineConfigPlan> planConfig(std::map<std::string, std::string> files);
  QCoro::Task<DovrineConfigPlan> applyConfig(std::map<std::string, std::string> files);

 private:
  using Query = std::vector<std::pair<std::string, std::string>>;
  struct SendOptions {
    Query query{};
    std::optional<DovrineJson> body{};
    // None: every method but GET is mutating.
    std::optional<bool> mutating{};
    std::vector<int> okStatuses{};
  };

  // "databases/" and the slug as one encoded path segment.
  std::string db() const;
  QCoro::Task<DovrineJson> send(std::string method, std::string path, SendOptions options);
  void keepCookie(const QByteArray& setCookie);
  void adopt(const DovrineJson& answer);
  QCoro::Task<std::optional<DovrineJson>> settingsRecord();
  QCoro::Task<DovrineConfigPlan> config(std::string what, std::map<std::string, std::string> files);

  DovrineAddress address_;
  std::unique_ptr<QNetworkAccessManager> httpClient_;
  std::optional<std::string> cookie_;
  std::optional<std::string> csrfToken_;
  std::optional<std::string> email_;
  std::optional<std::string> role_;
  std::chrono::milliseconds limit_;
};
