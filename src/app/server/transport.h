#pragma once

// What the user API client and the administration client share about one
// request: the cookie jar that keeps nothing, percent-encoding of path and
// query pieces, waiting for a reply within a time limit, keeping its answer
// under a size ceiling, and telling a transport failure from an HTTP answer.

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QNetworkCookieJar>
#include <chrono>
#include <string>

class QNetworkReply;

namespace transport {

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

// Keeps the answer of `reply` under `ceiling` bytes while it arrives: once the
// announced length (Content-Length) or the bytes received pass the ceiling,
// the reply is aborted (queued, as the time limit does) and the ceiling
// counts as passed. The bytes received are those the caller took out of the
// reply (`admit`) and those still waiting in it. Lives while the reply runs.
class AnswerCeiling {
 public:
  AnswerCeiling(QNetworkReply* reply, qint64 ceiling);
  ~AnswerCeiling();
  AnswerCeiling(const AnswerCeiling&) = delete;
  AnswerCeiling& operator=(const AnswerCeiling&) = delete;

  // The bytes the answer may announce or hold before the reply is aborted.
  qint64 ceiling() const { return ceiling_; }
  // Counts `bytes` the caller read out of the reply; false once the ceiling is passed.
  bool admit(qint64 bytes);
  bool passed() const { return passed_; }
  // "The server's answer is larger than the <size> this call accepts."
  std::string sentence() const;

 private:
  void check();
  void refuse();

  QNetworkReply* reply_;
  qint64 ceiling_;
  qint64 taken_ = 0;
  bool passed_ = false;
  QMetaObject::Connection headers_;
  QMetaObject::Connection data_;
};

// True when the reply carries no HTTP answer: the server was not reached or
// the connection broke.
bool unreachable(const QNetworkReply& reply);

}  // namespace transport
