#pragma once
// A browser for the tests of browser sign-in: it opens nothing, or, with a
// token, visits the loopback listener's address given as "redirect" with
// that token, as the server's sign-in page would send the browser back.
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/account/oauth_io.h"

namespace app_test {

class FakeLauncher : public UrlLauncher {
 public:
  std::optional<std::string> token;
  std::vector<QUrl> opened;
  QNetworkAccessManager nam;
  std::vector<QCoro::Task<void>> running;
  // The visits end before the browser goes: one still waiting for its answer
  // would never resume (a leak) once the sign-in it serves has returned. The
  // limit, that of `storage_test::kHangMs`, only ends a hung test.
  ~FakeLauncher() override {
    (void)QTest::qWaitFor(
        [this] { return std::all_of(running.begin(), running.end(), [](const auto& t) { return t.isReady(); }); },
        120000);
  }
  bool openUrl(const QUrl& url) override {
    opened.push_back(url);
    if (token) running.push_back(visit(QUrl(QUrlQuery(url).queryItemValue("redirect", QUrl::FullyDecoded))));
    return true;
  }
  QCoro::Task<void> visit(QUrl redirect) {
    QUrlQuery query;
    query.addQueryItem("token", QString::fromStdString(*token));
    redirect.setQuery(query);
    QNetworkReply* reply = nam.get(QNetworkRequest(redirect));
    co_await qCoro(reply).waitForFinished();
    reply->deleteLater();
  }
};

}  // namespace app_test
