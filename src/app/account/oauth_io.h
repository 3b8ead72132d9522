#pragma once
// Browser sign-in: a one-shot HTTP listener on 127.0.0.1 that receives the
// provider's redirect, and the seam that opens the system browser.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "app/platform/app_errors.h"

// Opens an address in the system browser.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // False when the address could not be handed to a browser.
  virtual bool openUrl(const QUrl& url) = 0;
};

// The platform's URL launcher; on Windows, when that fails, the URL-protocol
// handler started once as a process.
class DesktopUrlLauncher : public UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override;
};

namespace oauth_io {

using Parameters = std::map<std::string, std::string>;

// The most a listener reads of one request (request line, headers and body).
constexpr qsizetype kMaxRequestBytes = 16 * 1024;

// One request to the listener.
struct ListenerRequest {
  QByteArray method;
  QByteArray path;   // percent-encoded, without the query
  QByteArray query;  // without "?"; empty when there is none
  bool hasQuery = false;
  QByteArray body;
};

enum class ParseStatus { needMore, complete, bad, tooLarge };

// Reads one request from the start of `buffer` (bodies by Content-Length).
ParseStatus parseRequest(const QByteArray& buffer, ListenerRequest& out);

// The listener's answer to one request, and the parameters it carries when
// it is a sign-in return.
struct ListenerReply {
  QByteArray response;
  std::optional<Parameters> parameters;
};
ListenerReply answer(const ListenerRequest& request, const QString& state);

// A query string split into names and values (percent-decoded, "+" read as
// a blank); the first value of a name wins.
Parameters splitQuery(const QByteArray& query);

// 12 base-36 characters from the system's secure random source.
QString drawState();

// The browser sign-in brought no answer: the user gave it up in the browser
// or it ran out of time.
class NoBrowserAnswer : public StateError {
 public:
  NoBrowserAnswer() : StateError("Sign-in timed out. Please try again.") {}
};

// Runs the browser sign-in from the provider's start address (http or https
// only) and gives the parameters of its return. Throws `NoBrowserAnswer`
// ("Sign-in timed out. Please try again.") when nothing returns within `limit`; the
// listener is closed whatever the outcome. A connection to the listener that
// neither sends nor takes a byte for `idleLimit` is closed.
QCoro::Task<Parameters> launchOAuth(QUrl start, UrlLauncher& launcher,
                                    std::chrono::milliseconds limit = std::chrono::seconds(300),
                                    std::chrono::milliseconds idleLimit = std::chrono::seconds(10));

}  // namespace oauth_io
