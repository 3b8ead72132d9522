/*
 * Turns the bytes a browser sends into a request, and that request into a finished HTTP answer.
 * parseRequest is called with the buffer as it grows and fills its result only when it reports
 * complete; answer then chooses the reply. A result in the query gives its parameters at once.
 * Without one, the page sent back posts its fragment to the same path plus "/complete", and that
 * second request gives them. Nothing is remembered between the two: the state in the path ties
 * them together.
 */
#include <QByteArray>

#include "app/account/oauth_io.h"
#include "base/utf8.h"

// The listener's pure half: reading a request and answering it. Kept apart
// from the listener's sockets so that the fuzz target links it alone.
namespace oauth_io {

namespace {

const char* const kReturnedPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Veldra sign-in</title></head>\n"
    "<body><h1>%1</h1><p>%2</p></body></html>\n";

// The provider put the result after "#", which the browser does not send:
// the page posts it back to the listener.
const char* const kFragmentPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Veldra sign-in</title></head>\n"
    "<body><h1>Finishing sign-in\xe2\x80\xa6</h1><p id=\"line\">Returning securely to Veldra.</p>\n"
    "<script>\n"
    "(function () {\n"
    "  var line = document.getElementById('line');\n"
    "  var fragment = window.location.hash.substring(1);\n"
    "  if (!fragment) {\n"
    "    line.textContent = 'Veldra did not receive a sign-in. Return to the app and try again.';\n"
    "    return;\n"
    "  }\n"
    "  fetch(window.location.pathname + '/complete', {\n"
    "    method: 'POST', headers: {'Content-Type': 'text/plain'}, body: fragment\n"
    "  }).then(function (r) {\n"
    "    if (!r.ok) throw new Error('refused');\n"
    "    line.textContent = 'You are signed in. You can close this window.';\n"
    "  }).catch(function () {\n"
    "    line.textContent = 'Veldra could not finish sign-in. Return to the app and try again.';\n"
    "  });\n"
    "})();\n"
    "</script></body></html>\n";

// The length counts the bytes of the body as given, so text has to be UTF-8 encoded before it
// comes here. An empty type leaves its header out, as the 404 and 400 answers do.
QByteArray reply(int status, const char* reason, const QByteArray& type, const QByteArray& body) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
  if (!type.isEmpty()) out += "Content-Type: " + type + "\r\n";
  out += "Content-Length: " + QByteArray::number(body.size()) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
  return out;
}

QByteArray notFound() { return reply(404, "Not Found", {}, {}); }

// Both texts go into the page without HTML escaping, so they have to be fixed wording and never
// come from the request.
QByteArray html(const QString& heading, const QString& line) {
  return reply(200, "OK", "text/html; charset=utf-8", QString::fromUtf8(kReturnedPage).arg(heading, line).toUtf8());
}

}  // namespace

ParseStatus parseRequest(const QByteArray& buffer, ListenerRequest& out) {
  const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
  // Without the blank line that ends the headers, 16384 bytes still ask for more and 16385 are too
  // large.
  if (headEnd < 0) return buffer.size() > kMaxRequestBytes ? ParseStatus::tooLarge : ParseStatus::needMore;
  const QByteArray head = buffer.left(headEnd);
  const QList<QByteArray> lines = head.split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  // Exactly three pieces parted by single blanks, as in "GET /abc HTTP/1.1". A doubled blank makes
  // a fourth, empty piece and is refused.
  if (first.size() != 3 || first[0].isEmpty() || !first[1].startsWith('/') || !first[2].startsWith("HTTP/"))
    return ParseStatus::bad;
  // Stays 0 when no Content-Length comes, so a plain GET is complete at the end of its headers.
  qint64 length = 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    // Refuses a line without a colon and also one that starts with it, which would have no name.
    if (colon <= 0) return ParseStatus::bad;
    const QByteArray name = line.left(colon).trimmed().toLower();
    if (name == "transfer-encoding") return ParseStatus::bad;  // bodies by length only
    if (name == "content-length") {
      bool ok = false;
      length = line.mid(colon + 1).trimmed().toLongLong(&ok);
      if (!ok || length < 0) return ParseStatus::bad;
    }
  }
  // The length is tested alone first, so that the sum after it cannot overflow. With headEnd at
  // 96, a body of 16284 bytes just fits (96 + 4 + 16284 = 16384) and one of 16285 is refused
  // before it has arrived.
  if (length > kMaxRequestBytes || headEnd + 4 + length > kMaxRequestBytes) return ParseStatus::tooLarge;
  if (buffer.size() < headEnd + 4 + length) return ParseStatus::needMore;
  out.method = first[0];
  const QByteArray target = first[1];
  const qsizetype q = target.indexOf('?');
  // "/ab?x=1" gives the path "/ab" and the query "x=1"; "/ab?" gives an empty query with hasQuery
  // set.
  out.path = q < 0 ? target : target.left(q);
  out.hasQuery = q >= 0;
  out.query = q < 0 ? QByteArray() : target.mid(q + 1);
  out.body = buffer.mid(headEnd + 4, length);
  return ParseStatus::complete;
}

Parameters splitQuery(const QByteArray& query) {
  Parameters out;
  // Pairs are split before anything is decoded, so an encoded "%26" stays part of its value.
  for (const QByteArray& pair : query.split('&')) {
    if (pair.isEmpty()) continue;
    // Only the first "=" divides: "t=a=b" gives "t" the value "a=b". A pair without one becomes a
    // name with an empty value.
    const qsizetype eq = pair.indexOf('=');
    QByteArray name = eq < 0 ? pair : pair.left(eq);
    QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
    // Has to come before the percent-decoding: "a%2Bb+c" becomes "a+b c", while the other order
    // would turn the encoded plus into a blank too.
    name.replace('+', ' ');
    value.replace('+', ' ');
    // emplace leaves an entry that is already there alone, which is what makes the first value
    // win.
    out.emplace(QString::fromUtf8(QByteArray::fromPercentEncoding(name)).toStdString(),
                QString::fromUtf8(QByteArray::fromPercentEncoding(value)).toStdString());
  }
  return out;
}

ListenerReply answer(const ListenerRequest& request, const QString& state) {
  const QByteArray base = "/" + state.toLatin1();
  if (request.method == "GET" && request.path == base) {
    if (request.hasQuery && !request.query.isEmpty()) {
      Parameters parameters = splitQuery(request.query);
      const auto error = parameters.find("error");
      // Only the page shown depends on this. The parameters are handed over in both cases, so the
      // caller still sees the error.
      const bool failed = error != parameters.end() && !error->second.empty();
      return ListenerReply{failed ? html("Sign-in was not completed", "Return to Veldra and try again.")
                                  : html("Sign-in complete", "You can close this window."),
                           std::move(parameters)};
    }
    // Reached with no query or a bare "?". No parameters are given, so this request does not count
    // as the sign-in return.
    return ListenerReply{reply(200, "OK", "text/html; charset=utf-8", QByteArray(kFragmentPage)), std::nullopt};
  }
  if (request.method == "POST" && request.path == base + "/complete") {
    const std::string_view body(request.body.constData(), static_cast<std::size_t>(request.body.size()));
    // Checked first because fromUtf8 would quietly put replacement characters in place of bad
    // bytes.
    if (!base::isValidUtf8(body)) return ListenerReply{reply(400, "Bad Request", {}, {}), std::nullopt};
    return ListenerReply{reply(200, "OK", "text/plain; charset=utf-8", "You are signed in. You can close this window."),
                         splitQuery(request.body)};
  }
  return ListenerReply{notFound(), std::nullopt};
}

}  // namespace oauth_io
