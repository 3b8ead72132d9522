#pragma once

// What the user API client and the administration client share about one
// request: the cookie jar that keeps nothing, percent-encoding of path and
// query pieces, waiting for a reply within a time limit, and telling a
// transport failure from an HTTP answer.

#include <QCoro/QCoroTask>
#include <QNetworkCookieJar>
#include <chrono>
#include <string>

class QNetworkReply;

namespace dovrine_reply {

// Keeps no cookies: each client sends its own credentials by hand.
class NoCookieJar : public QNetworkCookieJar {
 public:
  using QNetworkCookieJar::QNetworkCookieJar;
  QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override;
  bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override;
};

// `text` percent-encoded as one path segment or query component.
QByteArray encodeComponent(const std::string& text);

// Waits until `reply` finishes; after `limit` it is aborted. True when the
// limit ran out. The abort is queued, so it resumes the waiting coroutine,
// which owns the timer.
QCoro::Task<bool> finishWithin(QNetworkReply* reply, std::chrono::milliseconds limit);

// True when the reply carries no HTTP answer: the server was not reached or
// the connection broke.
bool unreachable(const QNetworkReply& reply);

}  // namespace dovrine_reply
