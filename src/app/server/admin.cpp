/*
 * Talks to a Dovrine server's admin interface over HTTP and keeps the administrator's session. The
 * operations build a path and a JSON body and pass them to send, which adds the session's cookie
 * and token, waits for the answer, and either returns a JSON object or throws. signIn and resume
 * fill the session through adopt, send itself updates the cookie from each answer that sets one,
 * and signOut or a 401 clears it. A sign-in or a resumed session therefore comes before changes
 * that need the token.
 */
#include "app/server/admin.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>

#include "app/server/transport.h"
#include "base/text.h"

namespace {

// The "=" belongs to the constant because it serves both to find the value in a received header
// and to write the one sent back.
constexpr std::string_view kCookieName = "dovrine_admin=";
// A plan is also read from a 409 (a blocked plan).
const std::vector<int> kPlanStatuses = {409};

// A key that is missing and one whose value is not text are treated alike: both give the fallback.
std::string textOr(const DovrineJson& object, const char* key, std::string fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

std::optional<std::string> optionalText(const DovrineJson& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string encodeComponent(const std::string& text) { return transport::encodeComponent(text).toStdString(); }

}  // namespace

// Only an answer that is no object is refused; a missing or wrongly typed field leaves a default,
// so one odd field does not lose the whole account.
DovrineAccount DovrineAccount::fromJson(const DovrineJson& json) {
  if (!json.is_object()) throw DovrineMalformedAnswer("an account is not an object");
  DovrineAccount account;
  account.id = textOr(json, "id", "");
  account.email = textOr(json, "email", "");
  account.name = textOr(json, "name", "");
  auto verified = json.find("verified");
  // The type is checked before get, which would throw on another type; the text "true" therefore
  // counts as not verified.
  account.verified = verified != json.end() && verified->is_boolean() && verified->get<bool>();
  if (auto created = optionalText(json, "created")) {
    QString text = QString::fromStdString(*created);
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The second attempt covers a moment written with a blank between day and time. If both fail,
    // created keeps its default.
    if (!moment.isValid()) moment = QDateTime::fromString(text.replace(' ', 'T'), Qt::ISODateWithMs);
    if (moment.isValid()) account.created = moment;
  }
  auto sessions = json.find("activeSessions");
  if (sessions != json.end() && sessions->is_number_integer()) {
    account.activeSessions = sessions->get<std::int64_t>();
  } else if (sessions != json.end() && sessions->is_number()) {
    // A count sent as a fraction loses its decimals: 2.7 becomes 2.
    account.activeSessions = static_cast<std::int64_t>(sessions->get<double>());
  }
  return account;
}

DovrineAdmin::DovrineAdmin(DovrineAddress address, std::chrono::milliseconds limit)
    : address_(std::move(address)), httpClient_(std::make_unique<QNetworkAccessManager>()), limit_(limit) {
  // The session's cookie lives in cookie_ and is written into the header by send, so the manager's
  // own jar is replaced. The manager takes ownership of the new one.
  httpClient_->setCookieJar(new transport::NoCookieJar(httpClient_.get()));
  // A redirect is not followed; its 3xx status reaches send, which treats it as a refusal unless
  // the caller listed it.
  httpClient_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// Defined here, where QNetworkAccessManager is a complete type, as deleting it through the
// unique_ptr requires.
DovrineAdmin::~DovrineAdmin() = default;

std::string DovrineAdmin::db() const { return "databases/" + encodeComponent(address_.slug()); }

// Takes the value up to the next ";" or ",", or to the end of the header: "dovrine_admin=abc;
// Path=/" gives "abc". A header without the name leaves the cookie as it was, while an empty value
// removes it.
void DovrineAdmin::keepCookie(const QByteArray& setCookie) {
  const std::string_view header(setCookie.constData(), static_cast<std::size_t>(setCookie.size()));
  const std::size_t at = header.find(kCookieName);
  if (at == std::string_view::npos) return;
  const std::size_t start = at + kCookieName.size();
  const std::size_t end = std::min(header.find_first_of(";,", start), header.size());
  std::string value(header.substr(start, end - start));
  if (value.empty()) {
    cookie_.reset();
  } else {
    cookie_ = std::move(value);
  }
}

// Overwrites all three fields, so one that the answer lacks is cleared and not carried over from
// an earlier session.
void DovrineAdmin::adopt(const DovrineJson& answer) {
  csrfToken_ = optionalText(answer, "csrfToken");
  email_ = optionalText(answer, "email");
  role_ = optionalText(answer, "role");
}

QCoro::Task<DovrineJson> DovrineAdmin::send(std::string method, std::string path, SendOptions options) {
  // Keeps this object alive across the await below, since its members are used afterwards. It must
  // therefore be owned by a shared pointer when a request starts.
  const auto keep = shared_from_this();
  // The leading "/" replaces any path of the origin. The path counts as already encoded, so
  // callers must encode the parts they insert, as db() does.
  QUrl url = address_.origin().resolved(QUrl::fromEncoded(QByteArray::fromStdString("/api/admin/" + path)));
  if (!options.query.empty()) {
    QByteArray text;
    for (const auto& [key, value] : options.query) {
      if (!text.isEmpty()) text += '&';
      text += QByteArray::fromStdString(encodeComponent(key) + '=' + encodeComponent(value));
    }
    url.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
  }
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setRawHeader("Accept", "application/json");
  if (cookie_) request.setRawHeader("Cookie", QByteArray::fromStdString(std::string(kCookieName) + *cookie_));
  // Without a choice by the caller, everything but GET counts as a change and carries the token.
  // signIn opts out, so a leftover token is not sent with a login.
  const bool mutating = options.mutating.value_or(method != "GET");
  if (mutating && csrfToken_) request.setRawHeader("X-CSRF-Token", QByteArray::fromStdString(*csrfToken_));
  QByteArray body;
  if (options.body) {
    request.setRawHeader("Content-Type", "application/json");
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw.
    body = QByteArray::fromStdString(options.body->dump(-1, ' ', false, DovrineJson::error_handler_t::replace));
  }
  const QByteArray verb = QByteArray::fromStdString(method);
  QNetworkReply* reply = options.body ? httpClient_->sendCustomRequest(request, verb, body)
                                      : httpClient_->sendCustomRequest(request, verb);
  transport::AnswerCeiling ceiling(reply, DovrineLimits{}.answerBytes);
  const bool timedOut = co_await transport::finishWithin(reply, limit_);
  // Deletion waits for the event loop, so the reply stays readable below only as long as no
  // further co_await is placed before its last use.
  reply->deleteLater();

  // The size limit is checked first, so its sentence is the one reported when the request also
  // timed out or failed.
  if (ceiling.passed() || !ceiling.admit(0)) throw DovrineException(ceiling.sentence());
  if (timedOut) throw DovrineNetworkException("The server did not respond in time.");
  if (transport::unreachable(*reply))
    throw DovrineNetworkException("Cannot reach server: " + reply->errorString().toStdString());
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // The cookie is taken before the status is judged, so a refused answer can renew or remove it
  // too; a 401 then drops it in any case.
  if (reply->hasRawHeader("Set-Cookie")) keepCookie(reply->rawHeader("Set-Cookie"));
  const std::optional<DovrineJson> answer = DovrineClient::decode(reply->readAll());

  const bool accepted = (status >= 200 && status <= 299) ||
                        std::find(options.okStatuses.begin(), options.okStatuses.end(), status) !=
                            options.okStatuses.end();
  if (!accepted) {
    // The server no longer accepts the session, so later requests go out without its cookie and
    // token.
    if (status == 401) {
      cookie_.reset();
      csrfToken_.reset();
    }
    std::string message = "Dovrine returned " + std::to_string(status) + ".";
    if (answer && answer->is_object()) {
      // The server's "message" is preferred, then its "error"; the sentence with the status
      // remains when neither is text.
      if (auto text = optionalText(*answer, "message")) {
        message = *text;
      } else if (auto errorText = optionalText(*answer, "error")) {
        message = *errorText;
      }
    }
    throw DovrineException(message, status);
  }
  // An answer that is not an object becomes an empty one, so callers can look up keys without
  // checking the type first.
  co_return answer && answer->is_object() ? *answer : DovrineJson::object();
}

// Blanks around the email are removed, but the password is sent exactly as given. A refused login
// throws before adopt, so the email and role held so far stay.
QCoro::Task<void> DovrineAdmin::signIn(std::string email, std::string password) {
  DovrineJson body = DovrineJson::object();
  body["email"] = base::trim(email);
  body["password"] = std::move(password);
  SendOptions options{.body = std::move(body), .mutating = false};
  const DovrineJson answer = co_await send("POST", "login", std::move(options));
  adopt(answer);
}

// Asks the server about the session whose cookie is held; success also brings in the token that
// later changes need. A DovrineException is answered with false, other exceptions pass through.
QCoro::Task<bool> DovrineAdmin::resume() {
  try {
    SendOptions options;
    const DovrineJson answer = co_await send("GET", "session", std::move(options));
    adopt(answer);
  } catch (const DovrineException&) {
    co_return false;
  }
  co_return true;
}

QCoro::Task<void> DovrineAdmin::signOut() {
  // Without a token no request is sent and the fields are left alone.
  if (!csrfToken_) co_return;
  try {
    SendOptions options;
    co_await send("POST", "logout", std::move(options));
  } catch (const DovrineException&) {
    // A refused logout still ends the session here.
  }
  // Cleared only after the request, which needs the cookie and the token itself.
  cookie_.reset();
  csrfToken_.reset();
  email_.reset();
  role_.reset();
}

QCoro::Task<std::vector<DovrineAccount>> DovrineAdmin::users() {
  SendOptions options;
  options.query = Query{{"page", "1"}, {"perPage", "100"}};
  const DovrineJson answer = co_await send("GET", db() + "/users", std::move(options));
  std::vector<DovrineAccount> accounts;
  auto items = answer.find("items");
  // A missing list means no accounts, but a value of another kind is an error.
  if (items == answer.end()) co_return accounts;
  if (!items->is_array()) throw DovrineMalformedAnswer("\"items\" is not a list");
  for (const DovrineJson& item : *items) accounts.push_back(DovrineAccount::fromJson(item));
  co_return accounts;
}

// Asks for a single record because only the first is used. No list or an empty one gives nothing;
// a first entry that is no object throws.
QCoro::Task<std::optional<DovrineJson>> DovrineAdmin::settingsRecord() {
  SendOptions options;
  options.query = Query{{"page", "1"}, {"perPage", "1"}};
  const DovrineJson answer = co_await send("GET", db() + "/collections/site_settings/records", std::move(options));
  auto items = answer.find("items");
  if (items == answer.end() || !items->is_array() || items->empty()) co_return std::nullopt;
  if (!items->front().is_object()) throw DovrineMalformedAnswer("a settings record is not an object");
  co_return items->front();
}

QCoro::Task<bool> DovrineAdmin::welcomeScreen() {
  const std::optional<DovrineJson> record = co_await settingsRecord();
  if (!record) co_return true;
  auto enabled = record->find("inductionEnabled");
  // Only a stored false turns the screen off; a missing record, a missing field or another type
  // counts as on.
  co_return !(enabled != record->end() && enabled->is_boolean() && !enabled->get<bool>());
}

// Looks for the record first, then creates it with POST or changes it with PATCH under its id. The
// body holds just this one field.
QCoro::Task<void> DovrineAdmin::setWelcomeScreen(bool enabled) {
  const std::optional<DovrineJson> record = co_await settingsRecord();
  DovrineJson body = DovrineJson::object();
  body["inductionEnabled"] = enabled;
  const std::string records = db() + "/collections/site_settings/records";
  if (!record) {
    SendOptions options{.body = std::move(body)};
    co_await send("POST", records, std::move(options));
    co_return;
  }
  auto id = record->find("id");
  if (id == record->end() || !id->is_string()) throw DovrineMalformedAnswer("the settings record has no text id");
  SendOptions options{.body = std::move(body)};
  const std::string path = records + "/" + encodeComponent(id->get<std::string>());
  co_await send("PATCH", path, std::move(options));
}

QCoro::Task<bool> DovrineAdmin::registrationOpen() {
  SendOptions options;
  const DovrineJson answer = co_await send("GET", db() + "/auth/registration", std::move(options));
  auto registration = answer.find("registration");
  // Only the text "closed" counts as closed; a missing or unknown value reads as open.
  co_return !(registration != answer.end() && registration->is_string() &&
              registration->get<std::string>() == "closed");
}

QCoro::Task<void> DovrineAdmin::setRegistrationOpen(bool open) {
  DovrineJson body = DovrineJson::object();
  body["registration"] = open ? "open" : "closed";
  SendOptions options{.body = std::move(body)};
  co_await send("PUT", db() + "/auth/registration", std::move(options));
}

QCoro::Task<DovrineConfigPlan> DovrineAdmin::planConfig(std::map<std::string, std::string> files) {
  co_return co_await config("plan", std::move(files));
}

QCoro::Task<DovrineConfigPlan> DovrineAdmin::applyConfig(std::map<std::string, std::string> files) {
  co_return co_await config("apply", std::move(files));
}

// Plan and apply differ only in the last part of the path. Both send the files as one object from
// path to text under "files".
QCoro::Task<DovrineConfigPlan> DovrineAdmin::config(std::string what, std::map<std::string, std::string> files) {
  DovrineJson filesJson = DovrineJson::object();
  for (auto& [path, text] : files) filesJson[path] = std::move(text);
  DovrineJson body = DovrineJson::object();
  body["files"] = std::move(filesJson);
  // With 409 accepted, a blocked plan comes back as a result to be shown and not as an exception,
  // for apply as well.
  SendOptions options{.body = std::move(body), .okStatuses = kPlanStatuses};
  const DovrineJson answer =
      co_await send("POST", db() + "/config/" + what, std::move(options));
  co_return DovrineConfigPlan::fromJson(answer);
}
