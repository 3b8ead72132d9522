/*
 * Helpers that carry one network request from encoding its address to judging its reply. The time
 * limit and the size ceiling both stop a reply with a queued abort, which makes it emit `finished`
 * and so wakes whoever waits in `finishWithin`. Each keeps its own flag that tells why the reply
 * ended.
 */
#include "app/server/transport.h"

#include <QCoro/QCoroSignal>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace transport {

QList<QNetworkCookie> NoCookieJar::cookiesForUrl(const QUrl&) const { return {}; }

bool NoCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) { return false; }

QByteArray encodeComponent(const std::string& text) {
  return QUrl::toPercentEncoding(QString::fromStdString(text));
}

QCoro::Task<bool> finishWithin(QNetworkReply* reply, std::chrono::milliseconds limit) {
  bool timedOut = false;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, reply, [&timedOut, reply] {
    timedOut = true;
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
  });
  timer.start(limit);
  // A reply that is already finished does not emit the signal again, so waiting for it would never
  // end.
  if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
  timer.stop();
  co_return timedOut;
}

AnswerCeiling::AnswerCeiling(QNetworkReply* reply, qint64 ceiling) : reply_(reply), ceiling_(ceiling) {
  headers_ = QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { check(); });
  data_ = QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { check(); });
  // Headers or data may have arrived before the signals were connected.
  check();
}

AnswerCeiling::~AnswerCeiling() {
  QObject::disconnect(headers_);
  QObject::disconnect(data_);
}

bool AnswerCeiling::admit(qint64 bytes) {
  // Call this after reading, when the bytes have left the reply, or they count twice. With a
  // ceiling of 100, 60 taken and 50 waiting make 110 and refuse.
  taken_ += bytes;
  check();
  return !passed_;
}

void AnswerCeiling::check() {
  if (passed_) return;
  bool known = false;
  const qint64 announced = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
  if ((known && announced > ceiling_) || taken_ + reply_->bytesAvailable() > ceiling_) refuse();
}

void AnswerCeiling::refuse() {
  passed_ = true;
  QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
}

std::string AnswerCeiling::sentence() const {
  constexpr qint64 kMiB = qint64(1) << 20;
  // Rounded up to whole KB unless it is an exact number of MB: 5242880 reads "5 MB", 1500000 reads
  // "1465 KB".
  const std::string size = ceiling_ % kMiB == 0 ? std::to_string(ceiling_ / kMiB) + " MB"
                                                : std::to_string((ceiling_ + 1023) / 1024) + " KB";
  return "The server's answer is larger than the " + size + " this call accepts.";
}

bool unreachable(const QNetworkReply& reply) {
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QNetworkReply::NetworkError error = reply.error();
  // Qt's codes below 200 are connection and proxy errors, including the one for an abort; a 404
  // has a higher code and counts as an answer.
  return !status.isValid() || (error != QNetworkReply::NoError && static_cast<int>(error) < 200) ||
         error == QNetworkReply::ProtocolFailure;
}

}  // namespace transport
