// Browser sign-in: the one-shot listener, driven by a scripted browser.
#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QTest>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QRegularExpression>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "app/platform/app_errors.h"
#include "app/account/oauth_io.h"
#include "app/storage_test_support.h"

namespace {

using storage_test::run;

// One scripted request. A body that is not empty goes out as text/plain; an empty one sets no
// content type.
struct Visit {
  QByteArray method;
  QString path;  // relative to the listener's origin; "{state}" is replaced
  QByteArray body;
};

// What came back for one visit. The status stays 0 when the reply carries no HTTP status, since an
// absent attribute converts to 0.
struct Seen {
  int status = 0;
  QByteArray type;
  QByteArray body;
};

// Records the address it is asked to open and then visits the listener with
// the scripted requests, one after the other.
class ScriptedBrowser : public UrlLauncher {
 public:
  std::vector<Visit> visits;
  std::vector<Seen> seen;
  QUrl opened;
  QUrl redirect;
  QNetworkAccessManager nam;
  // Holds the tasks that openUrl starts, since it returns before their visits have ended.
  std::vector<QCoro::Task<void>> running;

  // Reads the listener's address out of the opened one, fully decoded so that an encoded
  // "http%3A%2F%2F" becomes an address again. The visits then go on from the event loop while
  // launchOAuth waits for the return.
  bool openUrl(const QUrl& url) override {
    opened = url;
    redirect = QUrl(QUrlQuery(url).queryItemValue("redirect", QUrl::FullyDecoded));
    running.push_back(visitAll());
    return true;
  }

  QCoro::Task<void> visitAll() {
    for (const Visit& v : visits) {
      QString path = v.path;
      // The listener's path is "/" followed by the state, so mid(1) leaves the state alone.
      path.replace("{state}", redirect.path().mid(1));
      QUrl url = redirect;
      // With its path emptied the address is the bare origin. The scripted path is joined as text
      // and parsed again, so that a "?" in it starts a query; setPath would encode it as part of
      // the path.
      url.setPath(QString());
      url = QUrl(url.toString() + path);
      QNetworkRequest request(url);
      if (!v.body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
      QNetworkReply* reply = nam.sendCustomRequest(request, v.method, v.body);
      // Each visit ends before the next begins, which keeps seen in the order of visits.
      co_await qCoro(reply).waitForFinished();
      seen.push_back(Seen{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                          reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()});
      reply->deleteLater();
    }
  }
};

// Runs the event loop until the browser saw its answers (or the test hung).
void settle(const std::function<bool()>& done) { (void)QTest::qWaitFor(done, storage_test::kHangMs); }

// The time limit of a sign-in that is meant to succeed: only a hung one ends by it.
constexpr std::chrono::milliseconds kSignInLimit{storage_test::kHangMs};

// Already carries a redirect, so a test can tell whether the listener's address replaces it or is
// merely added beside it.
const QUrl kStart("https://auth.example.org/start?client=veldra&redirect=old");

// The first two visits must not end the sign-in: one has a foreign path, the other posts to the
// state path. The third hands over, with "A+B%26C" read as "A B&C" and the first token, "abc",
// kept over the later "late".
TEST(OAuthListenerTest, QueryReturnHandsOverItsParameters) {
  ScriptedBrowser browser;
  browser.visits = {{"GET", "/elsewhere?token=x", {}},
                    {"POST", "/{state}", "token=x"},
                    {"GET", "/{state}?token=abc&name=A+B%26C&token=late", {}}};
  const auto outcome = run(oauth_io::launchOAuth(kStart, browser, kSignInLimit));
  ASSERT_TRUE(outcome.value) << outcome.message().value_or("");
  EXPECT_EQ(*outcome.value, (oauth_io::Parameters{{"token", "abc"}, {"name", "A B&C"}}));
  EXPECT_EQ(browser.redirect.scheme(), "http");
  EXPECT_EQ(browser.redirect.host(), "127.0.0.1");
  const QString state = browser.redirect.path().mid(1);
  EXPECT_EQ(state.size(), 12);
  EXPECT_TRUE(QRegularExpression("^[0-9a-z]{12}$").match(state).hasMatch()) << state.toStdString();
  const QUrlQuery opened(browser.opened);
  EXPECT_EQ(opened.queryItemValue("client"), "veldra");
  EXPECT_EQ(opened.allQueryItemValues("redirect").size(), 1);
  // The sign-in may return before the browser has read the last answer, so the test waits for all
  // three before it looks at them.
  settle([&] { return browser.seen.size() == 3; });
  ASSERT_EQ(browser.seen.size(), 3u);
  EXPECT_EQ(browser.seen[0].status, 404);
  EXPECT_TRUE(browser.seen[0].body.isEmpty());
  EXPECT_EQ(browser.seen[1].status, 404) << "the state path takes GET only";
  EXPECT_EQ(browser.seen[2].status, 200);
  EXPECT_EQ(browser.seen[2].type, "text/html; charset=utf-8");
  EXPECT_TRUE(browser.seen[2].body.contains("<title>Veldra sign-in</title>"));
  EXPECT_TRUE(browser.seen[2].body.contains("Sign-in complete"));

  // The listener is closed once it handed over.
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(browser.redirect.port()));
  EXPECT_FALSE(probe.waitForConnected(2000));
}

TEST(OAuthListenerTest, FragmentReturnPostsBackAndFirstParametersWin) {
  ScriptedBrowser browser;
  // The first visit brings no parameters and gets the page that sends them on. The second plays
  // that page's part and posts them to "/complete"; "t%2B1" decodes to "t+1", and "error=" stays
  // as an empty value.
  browser.visits = {{"GET", "/{state}", {}}, {"POST", "/{state}/complete", "token=t%2B1&error="}};
  const auto outcome = run(oauth_io::launchOAuth(kStart, browser, kSignInLimit));
  ASSERT_TRUE(outcome.value) << outcome.message().value_or("");
  EXPECT_EQ(*outcome.value, (oauth_io::Parameters{{"token", "t+1"}, {"error", ""}}));
  settle([&] { return browser.seen.size() == 2; });
  ASSERT_EQ(browser.seen.size(), 2u);
  EXPECT_TRUE(browser.seen[0].body.contains("Finishing sign-in"));
  EXPECT_TRUE(browser.seen[0].body.contains("Returning securely to Veldra."));
  EXPECT_TRUE(browser.seen[0].body.contains("/complete"));
  EXPECT_EQ(browser.seen[1].type, "text/plain; charset=utf-8");
  EXPECT_EQ(browser.seen[1].body, "You are signed in. You can close this window.");

  // Later returns to the same listener change nothing.
  oauth_io::ListenerRequest first{"GET", "/abc", "error=denied", true, {}};
  // Calls the answering function directly, without a socket. The request's path "/abc" matches the
  // state "abc", so the error parameter alone decides that the page reports a failure.
  const auto reply = oauth_io::answer(first, "abc");
  EXPECT_TRUE(reply.response.contains("Sign-in was not completed"));
  EXPECT_TRUE(reply.response.contains("Return to Veldra and try again."));
}

TEST(OAuthListenerTest, TimesOutAndRefusesLocalStartAddresses) {
  ScriptedBrowser browser;
  // No visits are scripted, so nothing returns and the 200 ms limit has to end the sign-in.
  const auto late = run(oauth_io::launchOAuth(kStart, browser, std::chrono::milliseconds(200)));
  ASSERT_TRUE(late.threw<StateError>());
  try {
    std::rethrow_exception(late.error);
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), "Sign-in timed out. Please try again.");
  }
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(browser.redirect.port()));
  EXPECT_FALSE(probe.waitForConnected(2000)) << "closed after a time-out too";

  for (const char* start : {"file:///etc/passwd", "qrc:/login", "javascript:alert(1)"}) {
    ScriptedBrowser never;
    EXPECT_TRUE(run(oauth_io::launchOAuth(QUrl(start), never, std::chrono::milliseconds(100))).threw<StateError>());
    // A time-out throws StateError as well, so the exception alone does not prove a refusal. That
    // the browser was not asked to open anything does.
    EXPECT_TRUE(never.opened.isEmpty()) << start;
  }
}

// Holds idle connections to the listener: one that sends nothing and one
// that stops in the middle of its request line; then returns as a browser.
class IdleHolder : public UrlLauncher {
 public:
  // How long it waits for the listener to close them: a limit on a hung test.
  std::chrono::milliseconds patience{storage_test::kHangMs};
  // One entry for each held socket, the silent one first; false means that patience ran out before
  // the socket was closed.
  std::vector<bool> closedByListener;
  QUrl redirect;
  QNetworkAccessManager nam;
  std::vector<QCoro::Task<void>> running;

  bool openUrl(const QUrl& url) override {
    redirect = QUrl(QUrlQuery(url).queryItemValue("redirect", QUrl::FullyDecoded));
    running.push_back(hold());
    return true;
  }

  QCoro::Task<void> hold() {
    const auto port = static_cast<quint16>(redirect.port());
    QTcpSocket silent;
    QTcpSocket partial;
    silent.connectToHost(QHostAddress::LocalHost, port);
    partial.connectToHost(QHostAddress::LocalHost, port);
    co_await qCoro(silent).waitForConnected(storage_test::kHangMs);
    co_await qCoro(partial).waitForConnected(storage_test::kHangMs);
    // Stops inside the query, with no line end, so the listener holds a request that cannot be
    // parsed yet.
    partial.write("GET /" + redirect.path().mid(1).toLatin1() + "?tok");
    for (QTcpSocket* socket : {&silent, &partial}) {
      // The second socket may have been closed while the first was awaited; there is then no
      // disconnection left to wait for.
      if (socket->state() != QAbstractSocket::UnconnectedState)
        co_await qCoro(*socket).waitForDisconnected(patience);
      closedByListener.push_back(socket->state() == QAbstractSocket::UnconnectedState);
    }
    QUrl back = redirect;
    // The real return comes only after both sockets were dealt with, so the sign-in can succeed
    // only if the listener outlives its idle connections.
    back.setQuery("token=abc");
    QNetworkReply* reply = nam.get(QNetworkRequest(back));
    co_await qCoro(reply).waitForFinished();
    reply->deleteLater();
  }
};

// The last argument of launchOAuth, 200 ms, is the idle limit under test. The limit of the whole
// sign-in is far longer, so the connections end by the former.
TEST(OAuthListenerTest, IdleConnectionsAreClosedAndSignInStillReturns) {
  IdleHolder holder;
  const auto outcome =
      run(oauth_io::launchOAuth(kStart, holder, kSignInLimit, std::chrono::milliseconds(200)));
  ASSERT_TRUE(outcome.value) << outcome.message().value_or("");
  EXPECT_EQ(*outcome.value, (oauth_io::Parameters{{"token", "abc"}}));
  EXPECT_EQ(holder.closedByListener, (std::vector<bool>{true, true}))
      << "a connection idle past the limit is closed by the listener, silent or in mid-request";
  // The browser's last request ends before the test does.
  EXPECT_TRUE(QTest::qWaitFor([&] { return holder.running.back().isReady(); }, storage_test::kHangMs));
}

TEST(OAuthListenerTest, RequestParsing) {
  using oauth_io::ParseStatus;
  // Bytes as they stand in the buffer and the verdict expected on them. In BodyUnfinished 3 of 10
  // announced bytes are there, so more is needed. HugeLength is refused from its headers alone,
  // without waiting for the body, and EndlessHead exceeds the limit before any line has ended.
  struct Case {
    const char* name;
    QByteArray bytes;
    ParseStatus status;
  } cases[] = {
      {"Complete", "GET /x?a=1 HTTP/1.1\r\nHost: h\r\n\r\n", ParseStatus::complete},
      {"HeadUnfinished", "GET /x HTTP/1.1\r\nHost:", ParseStatus::needMore},
      {"BodyUnfinished", "POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", ParseStatus::needMore},
      {"NoVersion", "GET /x\r\n\r\n", ParseStatus::bad},
      {"RelativeTarget", "GET x HTTP/1.1\r\n\r\n", ParseStatus::bad},
      {"NegativeLength", "POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", ParseStatus::bad},
      {"Chunked", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", ParseStatus::bad},
      {"HugeLength", "POST /x HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", ParseStatus::tooLarge},
      {"EndlessHead", "GET /" + QByteArray(oauth_io::kMaxRequestBytes + 10, 'a'), ParseStatus::tooLarge},
  };
  for (const Case& c : cases) {
    oauth_io::ListenerRequest request;
    EXPECT_EQ(oauth_io::parseRequest(c.bytes, request), c.status) << c.name;
  }
  oauth_io::ListenerRequest post;
  // Parsing counts bytes and accepts these three. Whether they are valid text is decided later, by
  // answer, which must refuse with a 400 and give no parameters.
  ASSERT_EQ(oauth_io::parseRequest("POST /s/complete HTTP/1.1\r\nContent-Length: 3\r\n\r\n\xff\xfe\xfd", post),
            ParseStatus::complete);
  const auto refused = oauth_io::answer(post, "s");
  EXPECT_FALSE(refused.parameters) << "a body that is not UTF-8 hands nothing over";
  EXPECT_TRUE(refused.response.startsWith("HTTP/1.1 400"));
}

// The state is the path on which a return is accepted, so two sign-ins must not share one.
TEST(OAuthListenerTest, StatesDiffer) {
  EXPECT_NE(oauth_io::drawState(), oauth_io::drawState());
}

}  // namespace
