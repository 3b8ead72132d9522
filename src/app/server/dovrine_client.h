#pragma once
// The client of one storage server's user API: the address, the transport
// (headers, time limits, refusals), the session calls and the public
// configuration. Collections, records and documents are in collection.h,
// which builds on this client; the plan of a configuration change is in
// config_plan.h.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/server/config_plan.h"
#include "app/server/token_store.h"

class QNetworkAccessManager;
class QNetworkRequest;
class QNetworkReply;
class DovrineCollection;

// JSON values keep the order of their keys as the server sent them.
using DovrineJson = nlohmann::ordered_json;

// A server address: the origin (scheme, host and port, a default port left
// out) and the database slug.
class DovrineAddress {
 public:
  DovrineAddress(QUrl origin, std::string slug) : origin_(std::move(origin)), slug_(std::move(slug)) {}
  // Trims the text; none without a host or with a scheme other than http or https.
  static std::optional<DovrineAddress> parse(const std::string& text);

  const QUrl& origin() const { return origin_; }
  const std::string& slug() const { return slug_; }
  // The origin's text, "/api/db/" and the slug.
  std::string toString() const;
  // The origin with the path "/api/db/<slug>/".
  QUrl apiRoot() const;

 private:
  static std::string slugFromPath(const QString& path);
  QUrl origin_;
  std::string slug_;
};

// The server refused a call, or an answer lacked what the call needs. Its
// printable text is its message.
class DovrineException : public std::exception {
 public:
  explicit DovrineException(std::string message, std::optional<int> status = std::nullopt)
      : message_(std::move(message)), status_(status) {}
  const std::string& message() const { return message_; }
  const std::optional<int>& status() const { return status_; }
  bool isNotFound() const { return status_ == 404; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  std::optional<int> status_;
};

// A revision precondition failed: the record changed (412).
class DovrineStaleException : public DovrineException {
 public:
  explicit DovrineStaleException(std::string message) : DovrineException(std::move(message), 412) {}
};

// A patch was made against a body that is no longer current (409).
class DovrineStalePatchException : public DovrineException {
 public:
  explicit DovrineStalePatchException(std::string message) : DovrineException(std::move(message), 409) {}
};

// No complete answer within the time limit, or the server was unreachable.
class DovrineNetworkException : public DovrineException {
 public:
  explicit DovrineNetworkException(std::string message) : DovrineException(std::move(message)) {}
};

// The connection dropped while a body of more than 262,144 bytes was sent.
class DovrineUploadInterruptedException : public DovrineNetworkException {
 public:
  DovrineUploadInterruptedException()
      : DovrineNetworkException(
            "The server closed the connection before the upload finished, which usually means it refused the "
            "upload.") {}
  static const DovrineUploadInterruptedException& instance();
};

// An answer of the wrong shape where an object or a text is required. Not a
// DovrineException: callers that catch only those let it pass.
class DovrineMalformedAnswer : public std::runtime_error {
 public:
  explicit DovrineMalformedAnswer(const std::string& what) : std::runtime_error("Malformed answer: " + what) {}
};

struct DovrineUser {
  std::string id;
  std::string email;
  std::string name;
  // Throws DovrineMalformedAnswer unless `json` is an object with a text "id".
  static DovrineUser fromJson(const DovrineJson& json);
};

struct DovrineOAuthProvider {
  std::string provider;
  std::string displayName;
  QUrl start;
  bool isGoogle() const;
};

// Time limits on the whole answer: 30 s for calls, 300 s for transfers. Size
// ceilings on an answer: 8 MiB for a JSON answer (a page of 200 records, a
// function's result, the answer to a write), 256 MiB for the raw bytes of a
// document, a file or a ticket (sixteen times the 16 MiB a server accepts by
// default, twice the largest tree measured here).
struct DovrineLimits {
  std::chrono::milliseconds call{30000};
  std::chrono::milliseconds transfer{300000};
  qint64 answerBytes = qint64(8) << 20;
  qint64 transferBytes = qint64(256) << 20;
};

class DovrineClient : public std::enable_shared_from_this<DovrineClient> {
 public:
  // The oldest server version that can store family trees.
  static constexpr const char* minimumServerVersion = "0.22.5";

  using Limits = DovrineLimits;
  // A plain request's body above this many bytes makes a dropped connection
  // an interrupted upload.
  static constexpr qint64 kUploadInterruptedAbove = 262144;

  DovrineClient(DovrineAddress address, std::unique_ptr<DovrineTokenStorage> tokenStorage, Limits limits = {});
  ~DovrineClient();
  DovrineClient(const DovrineClient&) = delete;
  DovrineClient& operator=(const DovrineClient&) = delete;

  const DovrineAddress& address() const { return address_; }
  const std::optional<std::string>& token() const { return token_; }
  const std::optional<DovrineUser>& user() const { return user_; }
  DovrineTokenStorage& tokenStorage() { return *tokenStorage_; }

  // Closes the HTTP client: calls in flight and later calls fail as transport failures.
  void close();
  bool closed() const { return closed_; }
  // Defined with the collection (collection.cpp).
  DovrineCollection collection(std::string name);

  // Session.
  QCoro::Task<void> restoreSession();
  QCoro::Task<DovrineUser> signIn(std::string email, std::string password);
  QCoro::Task<DovrineUser> signUp(std::string email, std::string password);
  QCoro::Task<DovrineUser> completeOAuth(std::map<std::string, std::string> parameters);
  QCoro::Task<void> signOut();

  // Public configuration.
  QCoro::Task<std::vector<DovrineOAuthProvider>> oauthProviders();
  QCoro::Task<bool> registrationOpen();
  QCoro::Task<std::optional<std::string>> serverVersion();
  static bool versionAtLeast(const std::string& version);

  // Collection definitions, server functions, tickets and the configuration.
  QCoro::Task<std::vector<DovrineJson>> collections();
  QCoro::Task<std::optional<DovrineJson>> runFunction(std::string name, std::optional<DovrineJson> body = std::nullopt);
  QCoro::Task<QByteArray> ticketBytes(std::string path);
  QCoro::Task<DovrineConfigPlan> planConfig(std::map<std::string, std::string> files, std::string serviceKey);
  QCoro::Task<DovrineConfigPlan> applyConfig(std::map<std::string, std::string> files, std::string serviceKey);

 private:
  friend class DovrineCollection;
  friend class DovrineAdmin;  // shares the strict answer decoding
  friend struct DovrineClientProbe;  // tests reach the transport directly

  using Query = std::vector<std::pair<std::string, std::string>>;
  // The structs handed by value to the transport's coroutines have
  // constructors of their own. GCC 12 destroys an aggregate-initialised
  // temporary in a co_await expression twice (once through a bitwise copy it
  // makes of it), which released a request's byte arrays one time too many;
  // a class with a user-provided constructor is built and destroyed once.
  struct SendOptions {
    SendOptions() {}
    Query query;
    std::optional<DovrineJson> body;
    bool authenticated = true;
    std::optional<std::string> bearer;
    std::optional<std::string> ifMatch;
    std::set<int> okStatuses;
  };
  struct Response {
    Response() {}
    int status = 0;
    QByteArray body;
    // With Outgoing::textAnswer, a successful answer's body, read as it arrives.
    std::string text;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> header(const QByteArray& name) const;
  };
  struct Outgoing {
    explicit Outgoing(QByteArray method, QByteArray body = {}) : method(std::move(method)), body(std::move(body)) {}
    QByteArray method;
    QByteArray body;
    // Keeps the bytes of a body made with QByteArray::fromRawData alive until
    // the request is deleted.
    std::shared_ptr<const void> bodyOwner;
    // Read a successful answer into Response::text instead of Response::body.
    bool textAnswer = false;
    // The most bytes the answer may hold; none: the JSON answer ceiling.
    std::optional<qint64> ceiling;
  };
  static_assert(!std::is_aggregate_v<SendOptions> && !std::is_aggregate_v<Response> && !std::is_aggregate_v<Outgoing>);

  QUrl resolve(const std::string& relativePath, const Query& query) const;
  QCoro::Task<std::optional<DovrineJson>> sendAny(std::string method, std::string path, SendOptions options);
  QCoro::Task<DovrineJson> send(std::string method, std::string path, SendOptions options);
  void authorise(QNetworkRequest& request) const;
  QCoro::Task<Response> deliver(QNetworkRequest request, Outgoing outgoing, std::chrono::milliseconds limit);
  static std::optional<DovrineJson> decode(const QByteArray& body);
  // Always ends by throwing the refusal's exception.
  QCoro::Task<void> refuse(Response response, std::optional<DovrineJson> answer, bool authenticated);
  QCoro::Task<void> clearSession();
  QCoro::Task<DovrineUser> establishSession(std::string path, std::string email, std::string password);
  std::optional<DovrineOAuthProvider> provider(const DovrineJson& json) const;
  QCoro::Task<DovrineConfigPlan> config(std::string what, std::map<std::string, std::string> files,
                                        std::string serviceKey);

  DovrineAddress address_;
  std::unique_ptr<QNetworkAccessManager> httpClient_;
  std::unique_ptr<DovrineTokenStorage> tokenStorage_;
  Limits limits_;
  std::optional<std::string> token_;
  std::optional<DovrineUser> user_;
  bool closed_ = false;
  std::vector<QNetworkReply*> inFlight_;
};

namespace dovrine_client {

// `field = "value"` with backslashes doubled and double quotes escaped.
std::string dovrineEq(const std::string& field, const std::string& value);

// The text of a DovrineJson value as the server gave it: a text as itself,
// anything else as its JSON form.
std::string textForm(const DovrineJson& value);

}  // namespace dovrine_client
