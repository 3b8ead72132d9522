/*
 * Keeps cookies out of requests, encodes text for addresses and limits the wait for a reply. Once
 * finishWithin returns, the status and error that unreachable reads are settled.
 */
#include "app/dovrine_reply.h"

#include <QCoro/QCoroSignal>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace dovrine_reply {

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
  // A reply that has already finished does not send the signal again, so waiting for it here would
  // miss it.
  if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
  timer.stop();
  co_return timedOut;
}

bool unreachable(const QNetworkReply& reply) {
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QNetworkReply::NetworkError error = reply.error();
  // Error codes from 1 to 199 are connection and proxy failures. A status of 200 followed by a
  // broken connection is therefore unreachable, while a 404 (error 203) is an answer.
  return !status.isValid() || (error != QNetworkReply::NoError && static_cast<int>(error) < 200) ||
         error == QNetworkReply::ProtocolFailure;
}

}  // namespace dovrine_reply
