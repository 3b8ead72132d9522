/*
 * Talks HTTP to the storage server: it parses the server address, sends requests, decodes JSON
 * answers and keeps the session. Most JSON calls run from send through sendAny to deliver, which
 * is the one place where a network request is started. A status outside the accepted ones ends in
 * refuse, which throws. The token held in memory is attached to authenticated calls and mirrored
 * in the token storage; a 401 on such a call clears both. Coroutines that need the client after a
 * suspension hold a shared pointer to it, so the client must be owned by a shared_ptr.
 */
#include "app/server/dovrine_client.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <algorithm>
#include <charconv>

#include "app/server/transport.h"
#include "base/text.h"
#include "base/utf8.h"

namespace {

// JSON nesting deeper than this reads as a malformed answer.
constexpr int kMaxJsonDepth = 512;

// Counts open brackets in a plain loop, so deep input costs no stack. It does not check that
// brackets match, which is left to the parser. With a limit of 2, "[[1]]" passes and "[[[" fails
// at its third bracket.
bool nestingWithin(const QByteArray& body, int limit) {
  int depth = 0;
  bool inString = false;
  for (qsizetype i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (inString) {
      // Skips the escaped character, so an escaped quote does not end the string. Brackets inside
      // strings are not counted.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

QByteArray jsonBytes(const DovrineJson& json) {
  // Invalid UTF-8 becomes the replacement character instead of making dump throw.
  return QByteArray::fromStdString(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

using transport::encodeComponent;

// Appends what the reply holds to `text`, making room for the whole answer
// (as its Content-Length says, up to the ceiling) on the first read. Once the
// answer passes the ceiling the text is dropped and nothing more is read.
void readInto(QNetworkReply& reply, std::string& text, transport::AnswerCeiling& ceiling) {
  if (ceiling.passed()) return;
  const qint64 available = reply.bytesAvailable();
  if (available <= 0) return;
  if (text.empty()) {
    bool known = false;
    const qint64 length = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // The announced length is capped at the ceiling, so a huge Content-Length cannot reserve more
    // memory than an accepted answer could need.
    if (known && length > 0) text.reserve(static_cast<std::size_t>(std::min(length, ceiling.ceiling())));
  }
  const std::size_t at = text.size();
  text.resize(at + static_cast<std::size_t>(available));
  // read may give fewer bytes than announced, or -1 on an error, which counts as 0. The text is
  // then cut to what really came: with 1000 available and 600 read, it ends at `at` + 600.
  const qint64 got = std::max<qint64>(reply.read(text.data() + at, available), 0);
  text.resize(at + static_cast<std::size_t>(got));
  // Swapping with an empty string releases the memory; clear() would usually keep the capacity.
  if (!ceiling.admit(got)) std::string().swap(text);
}

// A relative address has no scheme and is refused, as is a web address without a host.
bool isHttp(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

}  // namespace

// ---------------------------------------------------------------------------
// Address

std::optional<DovrineAddress> DovrineAddress::parse(const std::string& text) {
  const std::string trimmed = base::trim(text);
  const QUrl url(QString::fromStdString(trimmed), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme != "http" && scheme != "https") return std::nullopt;
  // The origin is built afresh from scheme, host and port, so user info, query and fragment of the
  // typed address are dropped. The path only serves to find the slug.
  QUrl origin;
  origin.setScheme(scheme);
  origin.setHost(url.host());
  const int defaultPort = scheme == "http" ? 80 : 443;
  // A port equal to the scheme's default is left out, so an https address with port 443 and one
  // without give the same origin.
  if (url.port() != -1 && url.port() != defaultPort) origin.setPort(url.port());
  return DovrineAddress(origin, slugFromPath(url.path(QUrl::FullyDecoded)));
}

// Takes the slug from a pasted address: "/api/db/family/x" and "/apps/family" both give "family".
// A path matching neither form gives "veldra".
std::string DovrineAddress::slugFromPath(const QString& path) {
  const QStringList segments = path.split('/', Qt::SkipEmptyParts);
  const qsizetype db = segments.indexOf("db");
  // db > 0 guards the look at the segment before it, and the last test guards the one after it, so
  // a path ending in "/api/db" is passed over.
  if (db > 0 && segments[db - 1] == "api" && db + 1 < segments.size()) return segments[db + 1].toStdString();
  const qsizetype apps = segments.indexOf("apps");
  if (apps >= 0 && apps + 1 < segments.size()) return segments[apps + 1].toStdString();
  return "veldra";
}

std::string DovrineAddress::toString() const {
  return origin_.toString(QUrl::FullyEncoded).toStdString() + "/api/db/" + slug_;
}

QUrl DovrineAddress::apiRoot() const {
  QUrl root = origin_;
  // The final slash matters: relative paths replace whatever follows the last slash. Without it,
  // "auth/me" would resolve to "/api/db/auth/me" and lose the slug.
  root.setPath(QString::fromStdString("/api/db/" + slug_ + "/"));
  return root;
}

// ---------------------------------------------------------------------------
// Values

const DovrineUploadInterruptedException& DovrineUploadInterruptedException::instance() {
  // Created on first use and shared; deliver throws a copy of it.
  static const DovrineUploadInterruptedException one;
  return one;
}

// Only the id is required. An email or name that is missing or not text becomes an empty string.
DovrineUser DovrineUser::fromJson(const DovrineJson& json) {
  if (!json.is_object()) throw DovrineMalformedAnswer("the user record is not an object");
  const auto id = json.find("id");
  if (id == json.end() || !id->is_string()) throw DovrineMalformedAnswer("the user record has no text id");
  const auto text = [&](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  return DovrineUser{id->get<std::string>(), text("email"), text("name")};
}

bool DovrineOAuthProvider::isGoogle() const { return QString::fromStdString(provider).toLower() == "google"; }

// Lenient except for the actions: a list that is missing or of another type reads as empty. A
// value that is not an object would therefore give an empty plan that looks up to date, so config
// checks for an object before calling this.
DovrineConfigPlan DovrineConfigPlan::fromJson(const DovrineJson& json) {
  DovrineConfigPlan plan;
  const auto list = [&](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_array() ? *it : DovrineJson::array();
  };
  for (const DovrineJson& action : list("actions")) {
    if (!action.is_object()) throw DovrineMalformedAnswer("a plan action is not an object");
    const auto summary = action.find("summary");
    if (summary != action.end() && summary->is_string()) {
      plan.actions.push_back(summary->get<std::string>());
    } else {
      // Without a text summary the action is described by its kind and name: kind "create" and
      // name "people" give "create people". A missing part reads as "null".
      const auto part = [&](const char* key) {
        const auto it = action.find(key);
        return it == action.end() ? std::string("null") : dovrine_client::textForm(*it);
      };
      plan.actions.push_back(part("kind") + " " + part("name"));
    }
  }
  for (const DovrineJson& s : list("skipped")) plan.skipped.push_back(dovrine_client::textForm(s));
  for (const DovrineJson& b : list("blocked")) plan.blocked.push_back(dovrine_client::textForm(b));
  // Only a JSON true counts; a text "true" or a number 1 reads as false.
  const auto flag = [&](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_boolean() && it->get<bool>();
  };
  plan.changesCode = flag("changesCode");
  plan.applied = flag("applied");
  if (const auto m = json.find("message"); m != json.end() && m->is_string()) plan.message = m->get<std::string>();
  return plan;
}

namespace dovrine_client {

// Builds an equality filter with the value as a quoted text: field name and value a"b give name =
// "a\"b". Backslashes are escaped too, as one at the end of the value would otherwise escape the
// closing quote. The field is inserted unchanged, so it must be a plain field name.
std::string dovrineEq(const std::string& field, const std::string& value) {
  std::string out = field + " = \"";
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  return out + "\"";
}

std::string textForm(const DovrineJson& value) {
  // Text is returned without JSON quotes; any other value appears as JSON, so the number 5 gives
  // "5" and null gives "null".
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace dovrine_client

// ---------------------------------------------------------------------------
// Client

DovrineClient::DovrineClient(DovrineAddress address, std::unique_ptr<DovrineTokenStorage> tokenStorage, Limits limits)
    : address_(std::move(address)),
      httpClient_(std::make_unique<QNetworkAccessManager>()),
      tokenStorage_(std::move(tokenStorage)),
      limits_(limits) {
  // The session travels in the Authorization header, not in cookies. The access manager takes
  // ownership of the jar.
  httpClient_->setCookieJar(new transport::NoCookieJar(httpClient_.get()));
  // Redirects are not followed: a 302 comes back as an ordinary response, and the status checks of
  // the callers treat it as a refusal.
  httpClient_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// deliver holds a shared pointer to the client while it waits, so a running call delays this
// destructor. Call close() to end running calls sooner.
DovrineClient::~DovrineClient() { close(); }

void DovrineClient::close() {
  // Set before the aborts, so that a caller resumed by one of them cannot start a new request:
  // deliver throws once this is true.
  closed_ = true;
  // Aborting finishes each reply, which ends its call as a transport failure.
  const std::vector<QNetworkReply*> running = inFlight_;
  // Runs over a copy of the list, because an abort can resume deliver, which erases its reply from
  // inFlight_ and would upset a loop over the original.
  for (QNetworkReply* reply : running) reply->abort();
}

// Compares part by part as numbers with 0.22.5: "0.22.10" passes since 10 > 5, while "0.22" reads
// as 0.22.0 and fails.
bool DovrineClient::versionAtLeast(const std::string& version) {
  static const int minimum[3] = {0, 22, 5};
  const QStringList parts = QString::fromStdString(base::trim(version)).split('.');
  std::vector<long long> numbers;
  for (const QString& part : parts) {
    const std::string digits = part.toStdString();
    long long n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // A part that is not entirely a number makes the whole version count as new enough, so
    // "0.22.4-beta" gives true.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return true;
    numbers.push_back(n);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const long long mine = i < numbers.size() ? numbers[i] : 0;
    if (mine != minimum[i]) return mine > minimum[i];
  }
  return true;
}

// Header names are compared without regard to case, and the first match wins if a header occurs
// more than once.
std::optional<QByteArray> DovrineClient::Response::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

QUrl DovrineClient::resolve(const std::string& relativePath, const Query& query) const {
  // The path must already be percent-encoded and must not begin with a slash, which would replace
  // the "/api/db/<slug>/" root instead of extending it.
  QUrl url = address_.apiRoot().resolved(QUrl::fromEncoded(QByteArray::fromStdString(relativePath)));
  if (!query.empty()) {
    QByteArray text;
    for (const auto& [name, value] : query) {
      if (!text.isEmpty()) text += '&';
      // Names and values are encoded separately, so an "&" or "=" inside a filter does not split
      // the query.
      text += encodeComponent(name) + '=' + encodeComponent(value);
    }
    url.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
  }
  return url;
}

// For callers that build their own request and do not pass through sendAny. Signed out, the
// request simply goes without an Authorization header.
void DovrineClient::authorise(QNetworkRequest& request) const {
  request.setRawHeader("Accept", "application/json");
  if (token_) request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + *token_));
}

// Sends one request and waits for its answer or the time limit. An HTTP error status is returned
// as a normal Response for the caller to judge; exceptions here mean no usable answer: closed, too
// large, too late or unreachable.
QCoro::Task<DovrineClient::Response> DovrineClient::deliver(QNetworkRequest request, Outgoing outgoing,
                                                            std::chrono::milliseconds limit) {
  const auto keep = shared_from_this();
  if (closed_) throw DovrineNetworkException("Cannot reach server: the connection was closed.");
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  const qint64 sent = outgoing.body.size();
  // POST, PUT and PATCH pass their body even when it is empty; other methods without a body use
  // the overload that takes none.
  QNetworkReply* reply = outgoing.body.isEmpty() && outgoing.method != "POST" && outgoing.method != "PUT" &&
                                 outgoing.method != "PATCH"
                             ? httpClient_->sendCustomRequest(request, outgoing.method)
                             : httpClient_->sendCustomRequest(request, outgoing.method, outgoing.body);
  inFlight_.push_back(reply);
  // The empty lambda exists to hold the owner: it is released with the connection when the reply
  // is destroyed. Until then a body made with fromRawData stays valid, even if this coroutine has
  // already ended.
  if (outgoing.bodyOwner) QObject::connect(reply, &QObject::destroyed, [owner = std::move(outgoing.bodyOwner)] {});
  // An answer that announces or brings more than its ceiling is aborted as
  // soon as it does, and its bytes are dropped.
  transport::AnswerCeiling ceiling(reply, outgoing.ceiling.value_or(limits_.answerBytes));
  // A large answer is read as it arrives, straight into its text: no buffer
  // of the whole answer in the reply and no copy of it afterwards.
  std::string text;
  QMetaObject::Connection reading;
  if (outgoing.textAnswer)
    reading = QObject::connect(reply, &QNetworkReply::readyRead, reply,
                               [reply, &text, &ceiling] { readInto(*reply, text, ceiling); });
  const bool timedOut = co_await transport::finishWithin(reply, limit);
  // The handler refers to `text` and `ceiling` in this coroutine, so it must be cut off before
  // they go away.
  QObject::disconnect(reading);
  inFlight_.erase(std::remove(inFlight_.begin(), inFlight_.end(), reply), inFlight_.end());
  // The reply is deleted only when control returns to the event loop. The code below still reads
  // from it, so no co_await may be added between here and the end.
  reply->deleteLater();

  // The order of these checks matters: passing the ceiling or the time limit also aborts the
  // reply, which would otherwise be reported as an unreachable server.
  if (ceiling.passed()) throw DovrineException(ceiling.sentence());
  if (timedOut) throw DovrineNetworkException("The server did not respond in time.");
  if (transport::unreachable(*reply)) {
    // `sent` is the full size of the body, not the bytes that got through. A failure with a body
    // above the threshold is reported as an interrupted upload, a smaller one as a network
    // failure.
    if (sent > kUploadInterruptedAbove) throw DovrineUploadInterruptedException::instance();
    throw DovrineNetworkException("Cannot reach server: " + reply->errorString().toStdString());
  }
  Response response;
  response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (outgoing.textAnswer) {
    // Picks up bytes that no readyRead handler has taken yet.
    readInto(*reply, text, ceiling);
    if (ceiling.passed()) throw DovrineException(ceiling.sentence());
    // A refusal goes to `body` even for a text call, because that is where callers decode the
    // server's error message.
    if (response.status >= 200 && response.status <= 299) response.text = std::move(text);
    else response.body = QByteArray::fromStdString(text);
  } else {
    ceiling.admit(0);
    if (ceiling.passed()) throw DovrineException(ceiling.sentence());
    response.body = reply->readAll();
  }
  // Copied out because the reply will be gone by the time the caller looks at them.
  for (const auto& pair : reply->rawHeaderPairs()) response.headers.emplace_back(pair.first, pair.second);
  co_return response;
}

// Gives none for a body that is empty, not UTF-8, too deeply nested or not JSON, so callers cannot
// tell these apart. The JSON text null is a value, not none.
std::optional<DovrineJson> DovrineClient::decode(const QByteArray& body) {
  if (body.isEmpty()) return std::nullopt;
  const std::string_view text(body.constData(), static_cast<std::size_t>(body.size()));
  if (!base::isValidUtf8(text) || !nestingWithin(body, kMaxJsonDepth)) return std::nullopt;
  // The last argument turns parse exceptions off; a failure yields a discarded value, tested next.
  DovrineJson json = DovrineJson::parse(text, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

// Turns a refused response into an exception and does not return normally. It takes its arguments
// by value because it may suspend while the session is cleared.
QCoro::Task<void> DovrineClient::refuse(Response response, std::optional<DovrineJson> answer, bool authenticated) {
  // A 401 ends the session only when the call was made as the signed-in user. Login, ticket and
  // service key calls pass false, so their 401 leaves the held token alone.
  if (response.status == 401 && authenticated && token_) co_await clearSession();
  std::string message = "Dovrine returned " + std::to_string(response.status) + ".";
  std::optional<DovrineJson> data;
  if (answer && answer->is_object()) {
    const auto m = answer->find("message");
    if (m != answer->end() && m->is_string()) message = m->get<std::string>();
    const auto d = answer->find("data");
    if (d != answer->end()) data = *d;
  }
  // Reads a key of the answer's "data" object; none when there is no such object or key.
  const auto code = [&](const char* key) -> std::optional<DovrineJson> {
    if (!data || !data->is_object()) return std::nullopt;
    const auto it = data->find(key);
    if (it == data->end()) return std::nullopt;
    return *it;
  };
  const auto stale = code("code");
  const bool isStale = stale && stale->is_string() && stale->get<std::string>() == "stale";
  // The exception type depends on status and data together: 412 with code "stale" is a stale
  // write, and 409 with code "stale" and a text digest is a stale patch. A 409 without the digest
  // falls through to the general exception, which carries the status.
  if (response.status == 412 && isStale) throw DovrineStaleException(message);
  const auto digest = code("digest");
  if (response.status == 409 && isStale && digest && digest->is_string()) throw DovrineStalePatchException(message);
  throw DovrineException(message, response.status);
}

QCoro::Task<std::optional<DovrineJson>> DovrineClient::sendAny(std::string method, std::string path,
                                                               SendOptions options) {
  const auto keep = shared_from_this();
  QNetworkRequest request(resolve(path, options.query));
  request.setRawHeader("Accept", "application/json");
  if (options.ifMatch) request.setRawHeader("If-Match", QByteArray::fromStdString("\"" + *options.ifMatch + "\""));
  // An explicit bearer wins over the session token, and the session token is used only for
  // authenticated calls. With neither, no Authorization header is sent.
  std::optional<std::string> bearer = options.bearer;
  if (!bearer && options.authenticated && token_) bearer = token_;
  if (bearer) request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + *bearer));
  Outgoing outgoing{QByteArray::fromStdString(method), {}};
  if (options.body) {
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    outgoing.body = jsonBytes(*options.body);
  }
  Response response = co_await deliver(request, std::move(outgoing), limits_.call);
  std::optional<DovrineJson> answer = decode(response.body);
  // Statuses listed in okStatuses are returned like a success; config uses this for 409. The
  // answer may still be none if the body was empty or not JSON.
  if ((response.status >= 200 && response.status <= 299) || options.okStatuses.count(response.status))
    co_return answer;
  co_await refuse(std::move(response), std::move(answer), options.authenticated);
  co_return std::nullopt;  // not reached: refuse always throws
}

// Turns an answer that is missing or not an object into an empty object, so callers can look up
// keys directly. Use sendAny where a list is expected or where a missing answer must be noticed.
QCoro::Task<DovrineJson> DovrineClient::send(std::string method, std::string path, SendOptions options) {
  std::optional<DovrineJson> answer = co_await sendAny(std::move(method), std::move(path), std::move(options));
  if (answer && answer->is_object()) co_return std::move(*answer);
  co_return DovrineJson::object();
}

// ---------------------------------------------------------------------------
// Session

QCoro::Task<void> DovrineClient::clearSession() {
  // Memory is cleared before the wait on the storage, so code that runs meanwhile already sees no
  // session.
  token_.reset();
  user_.reset();
  co_await tokenStorage_->remove();
}

QCoro::Task<DovrineUser> DovrineClient::establishSession(std::string path, std::string email, std::string password) {
  const auto keep = shared_from_this();
  SendOptions options;
  options.body = DovrineJson::object({{"email", email}, {"password", password}});
  // A token still held from an earlier session is not sent along with the login.
  options.authenticated = false;
  const DovrineJson answer = co_await send("POST", std::move(path), std::move(options));
  const auto token = answer.find("token");
  const auto record = answer.find("record");
  if (token == answer.end() || !token->is_string() || record == answer.end() || !record->is_object())
    throw DovrineException("The server did not return a session.");
  // Parsed before the session fields are set, so a malformed user record throws and leaves any
  // earlier session as it was.
  DovrineUser user = DovrineUser::fromJson(*record);
  token_ = token->get<std::string>();
  user_ = user;
  co_await tokenStorage_->write(*token_);
  co_return user;
}

QCoro::Task<DovrineUser> DovrineClient::signIn(std::string email, std::string password) {
  co_return co_await establishSession("auth/login", std::move(email), std::move(password));
}

QCoro::Task<DovrineUser> DovrineClient::signUp(std::string email, std::string password) {
  co_return co_await establishSession("auth/register", std::move(email), std::move(password));
}

QCoro::Task<void> DovrineClient::restoreSession() {
  const auto keep = shared_from_this();
  const std::optional<std::string> stored = co_await tokenStorage_->read();
  if (!stored || stored->empty()) co_return;
  // Set before the user is known, because the auth/me call below has to carry it.
  token_ = *stored;
  bool refused = false;
  try {
    const DovrineJson me = co_await send("GET", "auth/me", {});
    user_ = DovrineUser::fromJson(me);
  } catch (const DovrineNetworkException&) {
    token_.reset();  // the stored token stays for a later attempt
    throw;
  } catch (const DovrineException&) {
    // Only noted here: C++ does not allow co_await inside a catch block, so the session is cleared
    // after it.
    refused = true;
  }
  if (refused) co_await clearSession();
}

// Finishes a browser sign-in from the parameters it returned. A non-empty "error" takes precedence
// over a token.
QCoro::Task<DovrineUser> DovrineClient::completeOAuth(std::map<std::string, std::string> parameters) {
  const auto keep = shared_from_this();
  if (const auto error = parameters.find("error"); error != parameters.end() && !error->second.empty())
    throw DovrineException(error->second);
  const auto token = parameters.find("token");
  if (token == parameters.end() || token->second.empty())
    throw DovrineException("The provider did not return a session.");
  // Held in memory for the auth/me check below; it reaches the storage only once the server has
  // returned a valid user for it.
  token_ = token->second;
  DovrineUser user;
  try {
    user = DovrineUser::fromJson(co_await send("GET", "auth/me", {}));
  } catch (...) {
    token_.reset();
    throw;
  }
  co_await tokenStorage_->write(*token_);
  user_ = user;
  co_return user;
}

QCoro::Task<void> DovrineClient::signOut() {
  const auto keep = shared_from_this();
  if (token_) {
    try {
      // The logout call needs the token, so it has to come before clearSession.
      co_await send("POST", "auth/logout", {});
    } catch (...) {
      // The session ends here whatever the server says.
    }
  }
  // Runs without a token in memory too, so a stored token that was never restored is also removed.
  co_await clearSession();
}

// ---------------------------------------------------------------------------
// Public configuration

std::optional<DovrineOAuthProvider> DovrineClient::provider(const DovrineJson& json) const {
  const auto id = json.find("provider");
  const auto start = json.find("start");
  if (id == json.end() || !id->is_string() || start == json.end() || !start->is_string()) return std::nullopt;
  const QString startText = QString::fromStdString(start->get<std::string>());
  const QUrl startUrl(startText, QUrl::StrictMode);
  if (startText.isEmpty() || !startUrl.isValid()) return std::nullopt;
  // A relative start is resolved against the API root: "oauth/start" becomes
  // "/api/db/<slug>/oauth/start" on the server's origin. An absolute one is taken as it is.
  const QUrl resolved = startUrl.scheme().isEmpty() ? address_.apiRoot().resolved(startUrl) : startUrl;
  // The browser opens this address: only web addresses, never a local file.
  if (!isHttp(resolved)) return std::nullopt;
  const auto name = json.find("displayName");
  // Without a text displayName the provider's id serves as its label.
  return DovrineOAuthProvider{id->get<std::string>(),
                              name != json.end() && name->is_string() ? name->get<std::string>() : id->get<std::string>(),
                              resolved};
}

QCoro::Task<std::vector<DovrineOAuthProvider>> DovrineClient::oauthProviders() {
  const auto keep = shared_from_this();
  SendOptions options;
  options.authenticated = false;
  // sendAny rather than send, because the answer may be a bare list, which send would replace with
  // an empty object. An object holding a "providers" list is accepted as well.
  const std::optional<DovrineJson> answer = co_await sendAny("GET", "auth/oauth", std::move(options));
  DovrineJson list = DovrineJson::array();
  if (answer && answer->is_array()) {
    list = *answer;
  } else if (answer && answer->is_object()) {
    const auto it = answer->find("providers");
    if (it != answer->end() && it->is_array()) list = *it;
  }
  std::vector<DovrineOAuthProvider> providers;
  for (const DovrineJson& element : list) {
    // An unusable entry is skipped, so the remaining providers can still be offered.
    if (!element.is_object()) continue;
    if (auto p = provider(element)) providers.push_back(std::move(*p));
  }
  co_return providers;
}

QCoro::Task<bool> DovrineClient::registrationOpen() {
  SendOptions options;
  options.authenticated = false;
  const DovrineJson answer = co_await send("GET", "auth/registration", std::move(options));
  const auto it = answer.find("registration");
  // Only the exact text "closed" counts as closed; a missing or unknown value reads as open.
  co_return !(it != answer.end() && it->is_string() && it->get<std::string>() == "closed");
}

QCoro::Task<std::optional<std::string>> DovrineClient::serverVersion() {
  const auto keep = shared_from_this();
  // The version is asked at "/api" on the origin, outside the database's root, so the URL is not
  // built with resolve. The session token is not sent.
  QUrl url = address_.origin();
  url.setPath("/api");
  QNetworkRequest request(url);
  request.setRawHeader("Accept", "application/json");
  const Response response = co_await deliver(request, Outgoing{"GET", {}}, limits_.call);
  // Any status but 200 gives none instead of an exception, while network failures from deliver
  // still throw.
  if (response.status != 200) co_return std::nullopt;
  const std::optional<DovrineJson> answer = decode(response.body);
  if (!answer || !answer->is_object()) co_return std::nullopt;
  const auto it = answer->find("version");
  if (it == answer->end() || !it->is_string()) co_return std::nullopt;
  co_return it->get<std::string>();
}

// ---------------------------------------------------------------------------
// Collection definitions, functions, tickets, configuration

QCoro::Task<std::vector<DovrineJson>> DovrineClient::collections() {
  const DovrineJson answer = co_await send("GET", "collections", {});
  std::vector<DovrineJson> out;
  const auto items = answer.find("items");
  if (items != answer.end() && items->is_array()) {
    for (const DovrineJson& item : *items) {
      // Entries that are not objects are left out, so callers may look up keys in each result.
      if (item.is_object()) out.push_back(item);
    }
  }
  co_return out;
}

QCoro::Task<std::optional<DovrineJson>> DovrineClient::runFunction(std::string name, std::optional<DovrineJson> body) {
  SendOptions options;
  // Without a body an empty JSON object is sent, so the request still has a JSON content type.
  options.body = body ? std::move(*body) : DovrineJson::object();
  co_return co_await sendAny("POST", "functions/" + encodeComponent(name).toStdString(), std::move(options));
}

QCoro::Task<QByteArray> DovrineClient::ticketBytes(std::string path) {
  const auto keep = shared_from_this();
  // The path may be relative to the origin or a complete address, which can name another host.
  const QUrl url = address_.origin().resolved(QUrl(QString::fromStdString(path)));
  // A ticket is fetched over the web only, never from a local file or resource.
  if (!isHttp(url)) throw DovrineException("The server gave a download address that is not an http or https address.");
  Outgoing outgoing("GET");
  outgoing.ceiling = limits_.transferBytes;
  // The request is built without authorise, so the session token does not go to the ticket's
  // address.
  const Response response = co_await deliver(QNetworkRequest(url), std::move(outgoing), limits_.transfer);
  if (response.status < 200 || response.status > 299) co_await refuse(response, decode(response.body), false);
  co_return response.body;
}

QCoro::Task<DovrineConfigPlan> DovrineClient::config(std::string what, std::map<std::string, std::string> files,
                                                     std::string serviceKey) {
  const auto keep = shared_from_this();
  SendOptions options;
  DovrineJson fileJson = DovrineJson::object();
  for (const auto& [path, text] : files) fileJson[path] = text;
  options.body = DovrineJson::object({{"files", fileJson}});
  // The service key takes the place of the session token. With authenticated off, a 401 about the
  // key does not end the user's session.
  options.authenticated = false;
  options.bearer = base::trim(serviceKey);
  // A 409 is read as a plan too, so its blocked entries reach the caller instead of an exception.
  options.okStatuses = {409};
  std::optional<DovrineJson> answer;
  std::optional<int> keyRefused;
  try {
    answer = co_await sendAny("POST", "config/" + what, std::move(options));
  } catch (const DovrineException& e) {
    // Only 401 and 403 are taken as a refused key; other failures keep their own message and type.
    if (e.status() != 401 && e.status() != 403) throw;
    keyRefused = e.status();
  }
  if (keyRefused) throw DovrineException("That isn't this database's service key.", keyRefused);
  if (!answer || !answer->is_object()) throw DovrineException("The server returned no plan.");
  co_return DovrineConfigPlan::fromJson(*answer);
}

QCoro::Task<DovrineConfigPlan> DovrineClient::planConfig(std::map<std::string, std::string> files,
                                                         std::string serviceKey) {
  // Differs from applyConfig only in the last path segment. Whether something was applied is read
  // from the answer's "applied" flag.
  co_return co_await config("plan", std::move(files), std::move(serviceKey));
}

QCoro::Task<DovrineConfigPlan> DovrineClient::applyConfig(std::map<std::string, std::string> files,
                                                          std::string serviceKey) {
  co_return co_await config("apply", std::move(files), std::move(serviceKey));
}
