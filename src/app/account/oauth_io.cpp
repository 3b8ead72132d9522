/*
 * Runs a sign-in through the user's browser. launchOAuth listens on a loopback port, opens the
 * start address with a redirect back to that port, and waits for the Listener to signal that
 * parameters arrived. The Listener gathers each connection's bytes until parseRequest reaches a
 * verdict, and answer() gets the drawn state along with the request. The listener is closed before
 * the parameters are returned or NoBrowserAnswer is thrown.
 */
#include "app/account/oauth_io.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <memory>
#include <vector>

#include "app/platform/app_errors.h"

bool DesktopUrlLauncher::openUrl(const QUrl& url) {
  if (QDesktopServices::openUrl(url)) return true;
#ifdef Q_OS_WIN
  // True here means the helper process started, not that a browser opened.
  return QProcess::startDetached(QStringLiteral("rundll32"),
                                 {QStringLiteral("url.dll,FileProtocolHandler"), url.toString(QUrl::FullyEncoded)});
#else
  return false;
#endif
}

namespace oauth_io {

namespace {

QByteArray refusal(int status, const char* reason) {
  return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The one-shot listener: answers requests and keeps the first parameters.
class Listener : public QObject {
  Q_OBJECT

 public:
  Listener(QString state, std::chrono::milliseconds idleLimit) : state_(std::move(state)), idleLimit_(idleLimit) {
    connect(&server_, &QTcpServer::newConnection, this, &Listener::accept);
  }
  ~Listener() override { close(); }

  // Port 0 lets the system choose a free port, so port() is known only after this. LocalHost is
  // the IPv4 loopback address that the redirect names.
  bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
  quint16 port() const { return server_.serverPort(); }
  const std::optional<Parameters>& parameters() const { return parameters_; }
  // The connection that handed the parameters over, while its page is still being sent.
  QTcpSocket* handing() const { return handing_ && handing_->state() != QAbstractSocket::UnconnectedState ? handing_.data() : nullptr; }

  // Cuts the signals to this object before aborting, so no read() runs during the teardown.
  // Sockets already deleted are null in the list, and a second call, as from the destructor, finds
  // the list empty.
  void close() {
    server_.close();
    for (const QPointer<QTcpSocket>& socket : sockets_) {
      if (socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
      }
    }
    sockets_.clear();
  }

 signals:
  void handedOver();

 private:
  void accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      sockets_.emplace_back(socket);
      auto buffer = std::make_shared<QByteArray>();
      connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] { read(socket, *buffer); });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      // A connection that neither sends nor takes bytes for the idle limit is
      // ended, so no local process can hold sockets open until the listener closes.
      auto* idle = new QTimer(socket);
      idle->setSingleShot(true);
      idle->setInterval(idleLimit_);
      connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
      const auto active = [idle] { idle->start(); };
      connect(socket, &QTcpSocket::readyRead, idle, active);
      connect(socket, &QTcpSocket::bytesWritten, idle, active);
      idle->start();
    }
  }

  void read(QTcpSocket* socket, QByteArray& buffer) {
    // A buffer one byte past the limit marks a connection that has had its answer; later bytes are
    // drained and dropped.
    if (buffer.size() > kMaxRequestBytes) {
      socket->readAll();
      return;
    }
    buffer += socket->read(kMaxRequestBytes + 1 - buffer.size());
    ListenerRequest request;
    switch (parseRequest(buffer, request)) {
      case ParseStatus::needMore:
        return;
      case ParseStatus::bad:
        buffer.resize(kMaxRequestBytes + 1);  // answered; read nothing more
        socket->write(refusal(400, "Bad Request"));
        socket->disconnectFromHost();
        return;
      case ParseStatus::tooLarge:
        buffer.resize(kMaxRequestBytes + 1);
        socket->write(refusal(413, "Content Too Large"));
        socket->disconnectFromHost();
        return;
      case ParseStatus::complete:
        break;
    }
    buffer.resize(kMaxRequestBytes + 1);
    ListenerReply answered = answer(request, state_);
    // Later requests with parameters still get their reply, but neither replace the first ones nor
    // signal again.
    const bool first = answered.parameters && !parameters_;
    if (first) {
      parameters_ = std::move(answered.parameters);
      handing_ = socket;
    }
    socket->write(answered.response);
    socket->disconnectFromHost();
    // Emitted last, so the reply is already queued when launchOAuth resumes and checks handing().
    if (first) emit handedOver();
  }

  QString state_;
  std::chrono::milliseconds idleLimit_;
  QTcpServer server_;
  std::vector<QPointer<QTcpSocket>> sockets_;
  std::optional<Parameters> parameters_;
  QPointer<QTcpSocket> handing_;
};

}  // namespace

QString drawState() {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  QString state;
  // bounded(36) gives 0 to 35, one index for each digit. Twelve draws allow 36^12 values, about 62
  // bits, from the system's secure generator.
  for (int i = 0; i < 12; ++i) state += QChar::fromLatin1(digits[QRandomGenerator::system()->bounded(36)]);
  return state;
}

QCoro::Task<Parameters> launchOAuth(QUrl start, UrlLauncher& launcher, std::chrono::milliseconds limit,
                                    std::chrono::milliseconds idleLimit) {
  const QString scheme = start.scheme().toLower();
  if ((scheme != "http" && scheme != "https") || start.host().isEmpty())
    throw StateError("The sign-in address is not an http or https address.");
  const QString state = drawState();
  auto listener = std::make_unique<Listener>(state, idleLimit);
  if (!listener->listen()) throw StateError("Could not start listening for the sign-in.");
  const QString redirect = QStringLiteral("http://127.0.0.1:%1/%2").arg(listener->port()).arg(state);
  QUrlQuery query(start);
  // Drops a redirect already in the start address, so the query carries just one.
  query.removeAllQueryItems(QStringLiteral("redirect"));
  // Encoded by hand because QUrlQuery leaves ':' and '/' as they are; here they become %3A and
  // %2F.
  query.addQueryItem(QStringLiteral("redirect"), QString::fromLatin1(QUrl::toPercentEncoding(redirect)));
  QUrl browser = start;
  browser.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  launcher.openUrl(browser);
  // The parameters may already be here if events ran while the browser was being opened. The
  // signal would then have passed, and waiting for it would use up the whole limit.
  if (!listener->parameters()) co_await qCoro(listener.get(), &Listener::handedOver, limit);
  std::optional<Parameters> parameters = listener->parameters();
  // Let the last page reach the browser (briefly) before the listener closes.
  for (int i = 0; i < 100 && listener->handing(); ++i) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
  // close() aborts sockets, which would cut off a page still being sent; the loop above allows it
  // at most 100 × 20 ms, about 2 seconds.
  listener->close();
  if (!parameters) throw NoBrowserAnswer();
  co_return std::move(*parameters);
}

}  // namespace oauth_io

#include "oauth_io.moc"
