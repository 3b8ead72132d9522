/*
 * Imitates a database service over HTTP on a loopback port, with its data held in memory, so that
 * client code can be tested over real sockets. Bytes gather in a connection's buffer until a whole
 * request is there. A matching script or the routes then decide the answer, the request is logged,
 * and the answer is written back in slices. The routes share users, sessions, records, tickets and
 * configuration files, and one counter keeps the generated ids, tokens and revisions distinct. The
 * threaded wrapper at the end runs its calls on the server's own thread and blocks the caller
 * meanwhile.
 */
#include "app/fake_storage_server.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cctype>

#include "base/platform_sha256.h"
#include "pelvox/format.h"
#include "pelvox/model.h"
#include "pelvox/parser.h"
#include "pelvox/patch.h"
#include "pelvox/sha256.h"

namespace fake_server {

namespace {

// The cast to unsigned char is needed because tolower is undefined for a negative char, which a
// byte above 127 can be.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Plus signs are replaced before the percent codes are read, so "a+b%2Bc" gives "a b+c"; the other
// order would turn the encoded plus into a blank too. Path segments pass false, since a plus
// stands for itself there.
std::string decode(std::string_view encoded, bool plusIsBlank) {
  QByteArray bytes(encoded.data(), static_cast<qsizetype>(encoded.size()));
  if (plusIsBlank) bytes.replace('+', ' ');
  return QByteArray::fromPercentEncoding(bytes).toStdString();
}

// Keeps empty parts: "a,,b" gives three, and an empty text gives one empty part. Callers that do
// not want them, such as route, skip them.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// Two digits a byte, high half first: 0xAF gives "af". The loop variable is unsigned because a
// negative char would index outside the digits.
std::string hex(const std::string& bytes) {
  static const char* const digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

QByteArray dump(const Json& json) { return QByteArray::fromStdString(json.dump()); }

// The body as JSON (discarded when it is not), read in place.
Json parseJson(const QByteArray& body) { return Json::parse(body.cbegin(), body.cend(), nullptr, false); }

// Terms `field = "value"` joined by " && "; none when the text is malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> parseFilter(std::string_view text) {
  // The filter treeId = "rec1" && level = "shared" gives two pairs. An empty text gives no terms,
  // which is not malformed: it lets each record through.
  std::vector<std::pair<std::string, std::string>> terms;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t eq = text.find(" = \"", i);
    if (eq == std::string_view::npos) return std::nullopt;
    std::string field(text.substr(i, eq - i));
    // Steps over the four characters found at eq: blank, equals sign, blank and opening quote.
    std::size_t j = eq + 4;
    std::string value;
    while (j < text.size() && text[j] != '"') {
      // A backslash is dropped and the character after it taken as it stands, so an escaped quote
      // does not end the value.
      if (text[j] == '\\' && j + 1 < text.size()) ++j;
      value += text[j++];
    }
    // The text ended before a closing quote came.
    if (j >= text.size()) return std::nullopt;
    terms.emplace_back(std::move(field), std::move(value));
    i = j + 1;
    if (i < text.size()) {
      if (text.substr(i, 4) != " && ") return std::nullopt;
      i += 4;
    }
  }
  return terms;
}

Json messageJson(const std::string& message) { return Json::object({{"message", message}}); }

}  // namespace

// Names are compared without regard to case, as HTTP requires. When a header was sent twice, the
// first one is returned.
std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers) {
    if (lower(key) == wanted) return value;
  }
  return std::nullopt;
}

std::vector<std::string> LoggedRequest::headerNames() const {
  std::vector<std::string> names;
  for (const auto& [key, value] : headers) names.push_back(lower(key));
  return names;
}

// Returns the first value of that name, decoded. A name without "=" yields an empty text rather
// than none, so a caller can tell a bare parameter from an absent one.
std::optional<std::string> LoggedRequest::queryValue(std::string_view name) const {
  if (query.empty()) return std::nullopt;
  for (const std::string& pair : split(query, '&')) {
    const std::size_t eq = pair.find('=');
    const std::string key = decode(pair.substr(0, eq), true);
    if (key == name) return eq == std::string::npos ? std::string() : decode(pair.substr(eq + 1), true);
  }
  return std::nullopt;
}

// What one socket has to remember between reads and writes. While pending is empty the buffer is
// searched for the end of a request's headers; once it is set, the buffer collects that request's
// body.
struct FakeStorageServer::Connection {
  QByteArray buffer;
  std::optional<LoggedRequest> pending;  // headers read, body still arriving
  qint64 contentLength = 0;
  // Points into scriptCopy, not into the server's list: a script that has served its last time is
  // erased there while its request may still be arriving.
  const Script* script = nullptr;
  std::optional<Script> scriptCopy;
  // No further request is taken from this connection, and bytes that still arrive are read and
  // dropped. The socket itself may stay open, as it does after a silent script.
  bool closed = false;
  QByteArray answerBody;  // an answer's body still being written
  qint64 answerSent = 0;
  qint64 streamLeft = 0;  // filler bytes of a streamed answer still to write
  bool closeAfterStream = false;
};

namespace {
// A large answer body goes to the socket a slice at a time, the next once the
// last has left the socket's buffer: its first bytes leave at once and the
// socket never holds a copy of all of it.
constexpr qint64 kAnswerSlice = qint64(1) << 20;
}  // namespace

// Port 0 lets the system choose a free port, so several servers can run side by side; port() tells
// which one it became.
FakeStorageServer::FakeStorageServer(std::string slug, QObject* parent) : QObject(parent), slug_(std::move(slug)) {
  connect(&server_, &QTcpServer::newConnection, this, &FakeStorageServer::onConnection);
  server_.listen(QHostAddress::LocalHost, 0);
}

FakeStorageServer::~FakeStorageServer() {
  server_.close();
  for (auto& [socket, connection] : connections_) {
    // Must come before abort, which emits disconnected: the handler would erase the entry from
    // connections_ while this loop walks over it.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
}

quint16 FakeStorageServer::port() const { return server_.serverPort(); }

QString FakeStorageServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QString FakeStorageServer::address() const { return origin() + "/api/db/" + QString::fromStdString(slug_); }

void FakeStorageServer::script(Script s) { scripts_.push_back(std::move(s)); }

// Compares the end of the path, without the query, so "/records" finds list requests of every
// collection. The size check comes first because the subtraction would wrap around for a path
// shorter than the suffix.
std::vector<LoggedRequest> FakeStorageServer::requestsTo(std::string_view suffix) const {
  std::vector<LoggedRequest> out;
  for (const LoggedRequest& r : log_) {
    if (r.path.size() >= suffix.size() && r.path.compare(r.path.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(r);
  }
  return out;
}

// Adds without looking for an equal e-mail; the register route makes that check before it calls
// this.
std::string FakeStorageServer::addUser(const std::string& email, const std::string& password, const std::string& name) {
  const std::string id = "user" + std::to_string(++counter_);
  users_.push_back(User{id, email, password, name});
  return id;
}

// Each call opens a further session and leaves earlier tokens of the user valid. An unknown e-mail
// gives an empty text.
std::string FakeStorageServer::tokenFor(const std::string& email) {
  for (const User& u : users_) {
    if (u.email == email) {
      const std::string token = "token-" + u.id + "-" + std::to_string(++counter_);
      sessions_[token] = u.id;
      return token;
    }
  }
  return {};
}

std::string FakeStorageServer::nextRevision() {
  std::string revision = "r";
  revision += std::to_string(++counter_);
  return revision;
}

// The revision is set here whatever the given fields say, while "updated" is filled in only when
// they lack it.
std::string FakeStorageServer::addRecord(const std::string& collection, Json fields, const std::string& ownerId) {
  Record r;
  r.id = "rec" + std::to_string(++counter_);
  r.owner = ownerId;
  r.fields = std::move(fields);
  r.fields["_revision"] = nextRevision();
  if (!r.fields.contains("updated")) r.fields["updated"] = "2024-05-01 10:00:00.000Z";
  records_[collection].push_back(r);
  return r.id;
}

// The pointer leads into the collection's vector, so it must not be used after a record was added
// to or removed from that collection.
FakeStorageServer::Record* FakeStorageServer::findRecord(const std::string& collection, const std::string& id) {
  auto it = records_.find(collection);
  if (it == records_.end()) return nullptr;
  for (Record& r : it->second) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

std::optional<Json> FakeStorageServer::record(const std::string& collection, const std::string& id) const {
  auto it = records_.find(collection);
  if (it == records_.end()) return std::nullopt;
  for (const Record& r : it->second) {
    if (r.id == id) return recordJson(r);
  }
  return std::nullopt;
}

void FakeStorageServer::setDocument(const std::string& treeId, const std::string& text) {
  if (Record* r = findRecord("trees", treeId)) storeDocument(*r, QByteArray::fromStdString(text));
}

// With parseDocuments set the digest is that of the parsed body, otherwise that of the raw bytes.
// It is computed first because parsing may throw: a text that does not parse then leaves document,
// digest and revision as they were. Each successful store gives a new revision, even for the same
// text.
void FakeStorageServer::storeDocument(Record& record, QByteArray text) {
  const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
  record.digest = parseDocuments ? "sha256:" + hex(pelvox::valueDigest(pelvox::parse(std::string(view)).body))
                                 : "sha256:" + base::sha256Hex(view);
  record.document = std::move(text);
  record.fields["_revision"] = nextRevision();
}

// None stands both for an unknown tree and for a tree that has no document yet.
std::optional<std::string> FakeStorageServer::document(const std::string& treeId) const {
  auto it = records_.find("trees");
  if (it == records_.end()) return std::nullopt;
  for (const Record& r : it->second) {
    if (r.id == treeId) return r.document ? std::optional<std::string>(r.document->toStdString()) : std::nullopt;
  }
  return std::nullopt;
}

// The returned path is also the key under which the bytes are kept; routeDatabase builds the same
// path again to find them.
std::string FakeStorageServer::addTicket(QByteArray bytes) {
  const std::string path = "/api/db/" + slug_ + "/tickets/t" + std::to_string(++counter_);
  tickets_[path] = std::move(bytes);
  return path;
}

void FakeStorageServer::addFile(const std::string& collection, const std::string& id, const std::string& name,
                                QByteArray bytes) {
  if (Record* r = findRecord(collection, id)) r->files[name] = std::move(bytes);
}

// The password stays out of the answer. An unknown id gives an empty object.
Json FakeStorageServer::userJson(const std::string& id) const {
  for (const User& u : users_) {
    if (u.id == id) return Json::object({{"id", u.id}, {"email", u.email}, {"name", u.name}});
  }
  return Json::object();
}

// The form in which clients see a record: its id and fields. Owner, files, document and digest
// stay out and are used only by the server itself.
Json FakeStorageServer::recordJson(const Record& record) const {
  Json out = Json::object({{"id", record.id}});
  for (const auto& [key, value] : record.fields.items()) out[key] = value;
  return out;
}

// ---------------------------------------------------------------------------
// The wire

void FakeStorageServer::onConnection() {
  // One signal may stand for several waiting connections, so the queue is emptied until it gives
  // null.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    connections_[socket] = std::make_unique<Connection>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pumpAnswer(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      connections_.erase(socket);
      // The socket is still emitting its signal here, so it is deleted later from the event loop
      // and not at once.
      socket->deleteLater();
    });
  }
}

// Reads what has arrived and answers as many whole requests as the buffer then holds. Whatever is
// incomplete stays in the connection, and the next readyRead goes on from there, in the headers or
// in the body.
void FakeStorageServer::onReadable(QTcpSocket* socket) {
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  if (c.closed) {
    socket->readAll();
    return;
  }
  // Read straight into the buffer, which holds room for a body once its
  // headers are read.
  const qint64 available = socket->bytesAvailable();
  if (available > 0) {
    const qsizetype at = c.buffer.size();
    c.buffer.resize(at + available);
    const qint64 got = socket->read(c.buffer.data() + at, available);
    // Cuts off the room that the read did not fill. A failed read returns -1 and counts as no
    // bytes.
    c.buffer.resize(at + std::max<qint64>(got, 0));
  }
  while (true) {
    if (!c.pending) {
      const qsizetype end = c.buffer.indexOf("\r\n\r\n");
      if (end < 0) return;
      const QByteArray head = c.buffer.left(end);
      c.buffer.remove(0, end + 4);
      LoggedRequest request;
      const QList<QByteArray> lines = head.split('\n');
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.method = first.value(0).toStdString();
      request.target = first.value(1).toStdString();
      const std::size_t q = request.target.find('?');
      request.path = request.target.substr(0, q);
      request.query = q == std::string::npos ? std::string() : request.target.substr(q + 1);
      c.contentLength = 0;
      for (qsizetype i = 1; i < lines.size(); ++i) {
        // The head was split at "\n" alone, so trimming also removes the "\r" left at the end of
        // each line.
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        std::string name = line.left(colon).trimmed().toStdString();
        std::string value = line.mid(colon + 1).trimmed().toStdString();
        if (lower(name) == "content-length") c.contentLength = std::stoll(value);
        request.headers.emplace_back(std::move(name), std::move(value));
      }
      c.script = nullptr;
      c.scriptCopy.reset();
      // The first script whose path fits wins; the query is not compared, and an empty method fits
      // any. A positive times counts down and the script is erased at zero: with times 2 it serves
      // two requests. With times 0 it stays. The copy is taken before the erasure, and the loop
      // must end after it, as the iterator is then invalid.
      for (auto s = scripts_.begin(); s != scripts_.end(); ++s) {
        if ((s->method.empty() || s->method == request.method) && s->path == request.path) {
          c.scriptCopy = *s;
          if (s->times > 0 && --s->times == 0) scripts_.erase(s);
          break;
        }
      }
      if (c.scriptCopy) c.script = &*c.scriptCopy;
      c.pending = std::move(request);
      // The body arrives in many reads: room for all of it at once.
      if (c.contentLength > 0 && c.contentLength < (qint64(1) << 32)) c.buffer.reserve(c.buffer.size() + c.contentLength);
    }
    const qint64 have = c.buffer.size();
    // Cuts the connection in the middle of an upload. With a limit of 4 and a body of 10 bytes it
    // acts once 4 or more have arrived, and a limit of 0 acts as soon as the headers are read. A
    // body no longer than the limit is answered as usual.
    if (c.script && c.script->dropAfterRequestBytes && have >= *c.script->dropAfterRequestBytes &&
        *c.script->dropAfterRequestBytes < c.contentLength) {
      c.pending->dropped = true;
      c.pending->bodyLength = have;
      // Logged before the abort, because abort can run the disconnected handler, which destroys c.
      // The entry holds the number of bytes received but not the bytes.
      log_.push_back(std::move(*c.pending));
      c.pending.reset();
      c.closed = true;
      socket->abort();
      return;
    }
    if (have < c.contentLength) return;
    LoggedRequest request = std::move(*c.pending);
    c.pending.reset();
    request.bodyLength = c.contentLength;
    // An exact fit hands the whole buffer over without copying it, which matters for large
    // uploads. Otherwise the rest belongs to the next request: of 15 bytes held for a body of 10,
    // 5 stay in the buffer.
    if (have == c.contentLength) {
      request.body = std::move(c.buffer);
      c.buffer = QByteArray();
    } else {
      request.body = c.buffer.left(c.contentLength);
      c.buffer.remove(0, c.contentLength);
    }
    // A copy on the stack, since answering may destroy the connection along with its scriptCopy.
    std::optional<Script> script = c.scriptCopy;
    handle(socket, std::move(request), script ? &*script : nullptr);
    // The answer may have ended the connection, and c would then refer to freed memory. It is
    // looked up anew before the loop touches c again.
    if (!connections_.count(socket) || connections_[socket]->closed) return;
  }
}

// Decides the answer, logs the request and sends. A script with a status replaces the routes
// altogether; one without a status leaves the routed answer as it is and only adds its delay or
// its cut-off.
void FakeStorageServer::handle(QTcpSocket* socket, LoggedRequest request, const Script* script) {
  std::optional<Script> s = script ? std::optional<Script>(*script) : std::nullopt;
  if (s && s->silent) {
    log_.push_back(std::move(request));
    // The socket stays open without an answer, so the client is left waiting until it gives up by
    // itself.
    connections_[socket]->closed = true;
    return;
  }
  // The answer is decided on arrival, so the log holds requests in order.
  Answer answer;
  if (s && s->status) {
    answer.status = *s->status;
    answer.body = s->body;
    answer.headers = s->headers;
    answer.streamLength = s->streamLength;
    answer.announcedLength = s->announcedLength;
    answer.withoutLength = s->withoutLength;
    answer.stallAfter = s->stallAfter;
  } else {
    answer = route(request);
  }
  LoggedRequest logged = std::move(request);
  // Only the bytes are dropped; bodyLength still tells how many there were.
  if (!keepBodies) logged.body.clear();
  log_.push_back(std::move(logged));
  const std::optional<qint64> dropAfter = s ? s->dropAfterResponseBytes : std::nullopt;
  if (s && s->delay.count() > 0) {
    // The guard turns null if the client leaves and the socket is deleted during the delay. The
    // timer is tied to this object, so it does not fire once the server is gone, and the answer
    // travels as a copy.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(s->delay, this, [this, guard, answer, dropAfter] {
      if (guard) send(guard, answer, dropAfter);
    });
  } else {
    send(socket, answer, dropAfter);
  }
}

void FakeStorageServer::send(QTcpSocket* socket, const Answer& answer, std::optional<qint64> dropAfter) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\n";
  bool hasType = false;
  for (const auto& [name, value] : answer.headers) {
    if (lower(name) == "content-type") hasType = true;
    head += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
  }
  // A content type is added only for an answer with a body, and only when a script has not set one
  // under any spelling of the name.
  if (!hasType && !answer.body.isEmpty()) head += "Content-Type: " + QByteArray::fromStdString(answer.contentType) + "\r\n";
  // Without a length the client can find the end of the body only by the end of the connection,
  // which is why it is announced here.
  if (answer.withoutLength) {
    head += "Connection: close\r\n\r\n";
  } else {
    // An announced length goes before the streamed one, and that before the size of the body.
    // Announcing 100 for a body of 10 bytes leaves the client waiting for 90 that do not come.
    const qint64 length = answer.announcedLength.value_or(answer.streamLength.value_or(answer.body.size()));
    head += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: keep-alive\r\n\r\n";
  }
  socket->write(head);
  // The headers still promise the full length while only the first bytes follow: a body of 10 cut
  // at 4 arrives as 4. disconnectFromHost lets the socket write out what it holds before it
  // closes, so those bytes do reach the client.
  if (dropAfter) {
    socket->write(answer.body.left(*dropAfter));
    auto it = connections_.find(socket);
    if (it != connections_.end()) it->second->closed = true;
    socket->disconnectFromHost();
    return;
  }
  auto it = connections_.find(socket);
  if (it == connections_.end()) {
    socket->write(answer.body);
    return;
  }
  Connection& c = *it->second;
  if (c.answerSent < c.answerBody.size()) socket->write(c.answerBody.mid(c.answerSent));
  c.answerBody = answer.body;
  c.answerSent = 0;
  c.streamLeft = answer.streamLength.value_or(0);
  c.closeAfterStream = answer.withoutLength;
  // The stream stops short with the connection left open: of 1000 bytes with a stall after 300,
  // the client receives 300 and then waits. Hence closeAfterStream is cleared, as a close would
  // end the wait.
  if (answer.stallAfter && *answer.stallAfter < c.streamLeft) {
    c.streamLeft = *answer.stallAfter;
    c.closeAfterStream = false;
  }
  pumpAnswer(socket);
}

// Called once by send and again whenever the socket has written some bytes. It tops the socket's
// buffer up only while less than one slice is waiting there, so less than two slices are held at a
// time. A body of 2.5 MiB goes out as 1, 1 and 0.5 MiB.
void FakeStorageServer::pumpAnswer(QTcpSocket* socket) {
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  while (c.answerSent < c.answerBody.size() && socket->bytesToWrite() < kAnswerSlice) {
    const qint64 n = std::min(kAnswerSlice, c.answerBody.size() - c.answerSent);
    socket->write(c.answerBody.constData() + c.answerSent, n);
    c.answerSent += n;
  }
  if (c.answerSent >= c.answerBody.size()) {
    // Frees the body as soon as the socket has taken all of it; the filler below waits for this
    // emptiness, so it follows the body.
    c.answerBody = QByteArray();
    c.answerSent = 0;
  }
  // One block shared by all streams, so a streamed answer of many gigabytes needs no more memory
  // than this.
  static const QByteArray filler(kAnswerSlice, 'x');
  while (c.answerBody.isEmpty() && c.streamLeft > 0 && socket->bytesToWrite() < kAnswerSlice) {
    const qint64 n = std::min(kAnswerSlice, c.streamLeft);
    socket->write(filler.constData(), n);
    c.streamLeft -= n;
    // Counts bytes handed to the socket, which may be more than the client has read.
    streamed_ += n;
    // Once the connection is closed c may no longer exist, so closed is set before the call and
    // nothing is read from c after it.
    if (c.streamLeft == 0 && c.closeAfterStream) {
      c.closed = true;
      socket->disconnectFromHost();  // may end the connection at once
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Routing

std::optional<std::string> FakeStorageServer::userOf(const LoggedRequest& request) const {
  // The token follows the seven characters of "Bearer ". An unknown token, one that was logged out
  // and a missing header all count as nobody signed in.
  const auto auth = request.header("Authorization");
  if (!auth || auth->rfind("Bearer ", 0) != 0) return std::nullopt;
  auto it = sessions_.find(auth->substr(7));
  if (it == sessions_.end()) return std::nullopt;
  return it->second;
}

FakeStorageServer::Answer FakeStorageServer::route(const LoggedRequest& request) {
  std::vector<std::string> segments;
  // The path is split before it is decoded, so an encoded slash stays inside its segment. Empty
  // segments are skipped, which makes a doubled or trailing slash harmless.
  for (const std::string& s : split(request.path, '/')) {
    if (!s.empty()) segments.push_back(decode(s, false));
  }
  Answer notFound{404, dump(messageJson("Not found.")), {}};
  if (segments.size() == 1 && segments[0] == "api" && request.method == "GET")
    return Answer{200, dump(Json::object({{"version", version}})), {}};
  if (segments.size() >= 2 && segments[0] == "api" && segments[1] == "admin") return routeAdmin(request, segments);
  if (segments.size() >= 3 && segments[0] == "api" && segments[1] == "db") {
    if (segments[2] != slug_) return Answer{404, dump(messageJson("No database " + segments[2] + ".")), {}};
    return routeDatabase(request, std::vector<std::string>(segments.begin() + 3, segments.end()));
  }
  return notFound;
}

// The segments are those after the database's name. Whoever is signed in is found once at the top,
// but each route decides for itself whether it needs a user, since login, tickets and
// configuration do not.
FakeStorageServer::Answer FakeStorageServer::routeDatabase(const LoggedRequest& request,
                                                           const std::vector<std::string>& segments) {
  const std::string& m = request.method;
  const Answer notFound{404, dump(messageJson("Not found.")), {}};
  const Answer unauthorised{401, dump(messageJson("Sign in first.")), {}};
  const auto user = userOf(request);
  // A document upload is text, never JSON: it is not read here.
  const bool text = lower(request.header("Content-Type").value_or("")).rfind("text/plain", 0) == 0;
  // No body, or a text one, becomes a null value, which fails the is_object checks of the routes
  // below.
  const Json body = request.body.isEmpty() || text ? Json() : parseJson(request.body);
  if (segments.empty()) return notFound;
  if (segments[0] == "auth" && segments.size() == 2) {
    const std::string& what = segments[1];
    if (what == "registration" && m == "GET") return Answer{200, dump(Json::object({{"registration", registration}})), {}};
    if (what == "oauth" && m == "GET") return Answer{200, dump(oauthProviders), {}};
    if ((what == "login" || what == "register") && m == "POST") {
      if (!body.is_object() || !body.contains("email") || !body["email"].is_string() || !body.contains("password") ||
          !body["password"].is_string())
        return Answer{400, dump(messageJson("Give an e-mail and a password.")), {}};
      const std::string email = body["email"], password = body["password"];
      // Registration only adds the user and then goes on to the login below, so both answer alike
      // with a token and the user's record.
      if (what == "register") {
        if (registration == "closed") return Answer{403, dump(messageJson("Registration is closed.")), {}};
        for (const User& u : users_) {
          if (u.email == email) return Answer{400, dump(messageJson("That e-mail is taken.")), {}};
        }
        addUser(email, password);
      }
      for (const User& u : users_) {
        if (u.email == email && u.password == password) {
          const std::string token = tokenFor(email);
          return Answer{200, dump(Json::object({{"token", token}, {"record", userJson(u.id)}})), {}};
        }
      }
      return Answer{400, dump(messageJson("Wrong e-mail or password.")), {}};
    }
    if (what == "me" && m == "GET") return user ? Answer{200, dump(userJson(*user)), {}} : unauthorised;
    if (what == "logout" && m == "POST") {
      if (!user) return unauthorised;
      // The header is known to be there and to start with "Bearer ", or userOf would have found
      // nobody. Only this session ends; others of the same user go on.
      sessions_.erase(request.header("Authorization")->substr(7));
      return Answer{204, {}, {}};
    }
    return notFound;
  }
  if (segments[0] == "collections" && segments.size() == 1 && m == "GET") {
    // Definitions set by a test win; otherwise only the names of the collections known to records_
    // are listed.
    if (collectionDefinitions) return Answer{200, dump(Json::object({{"items", *collectionDefinitions}})), {}};
    Json items = Json::array();
    for (const auto& [name, records] : records_) items.push_back(Json::object({{"name", name}}));
    return Answer{200, dump(Json::object({{"items", items}})), {}};
  }
  if (segments[0] == "collections" && segments.size() >= 3 && segments[2] == "records")
    return routeRecords(request, segments[1], std::vector<std::string>(segments.begin() + 3, segments.end()), user);
  if (segments[0] == "functions" && segments.size() == 2 && m == "POST") {
    if (!user) return unauthorised;
    if (segments[1] == "shared_trees") return Answer{200, dump(sharedTrees), {}};
    if (segments[1] == "open_shared_tree") return Answer{200, dump(openSharedTree(body, *user)), {}};
    return notFound;
  }
  if (segments[0] == "tickets" && segments.size() == 2 && m == "GET") {
    // The ticket's path is all that is asked for, with no sign-in, and the ticket stays valid
    // after it was fetched.
    auto it = tickets_.find("/api/db/" + slug_ + "/tickets/" + segments[1]);
    if (it == tickets_.end()) return notFound;
    return Answer{200, it->second, {}, "application/octet-stream"};
  }
  if (segments[0] == "config" && segments.size() == 2 && m == "POST" && (segments[1] == "plan" || segments[1] == "apply")) {
    // The configuration routes take the service key and not a user's token. No header at all gives
    // 401, a wrong key 403.
    const auto auth = request.header("Authorization");
    if (!auth) return Answer{401, dump(messageJson("A service key is required.")), {}};
    if (*auth != "Bearer " + serviceKey) return Answer{403, dump(messageJson("Wrong service key.")), {}};
    return configAnswer(body, segments[1] == "apply");
  }
  return notFound;
}

// Compares the sent files with the stored ones, the same way for plan and apply. With a = "1"
// stored, sending a = "2" and b = "x" gives an update of a and a create of b. An unchanged file
// gives no action, nor does a stored file that was not sent.
FakeStorageServer::Answer FakeStorageServer::configAnswer(const Json& body, bool apply) {
  if (!body.is_object() || !body.contains("files") || !body["files"].is_object())
    return Answer{400, dump(messageJson("Give the configuration files.")), {}};
  Json actions = Json::array();
  for (const auto& [path, text] : body["files"].items()) {
    if (!text.is_string()) continue;
    auto it = configFiles_.find(path);
    if (it == configFiles_.end())
      actions.push_back(Json::object({{"kind", "create"}, {"name", path}}));
    else if (it->second != text.get<std::string>())
      actions.push_back(Json::object({{"kind", "update"}, {"name", path}}));
  }
  Json plan = Json::object({{"actions", actions}, {"skipped", Json::array()}, {"blocked", configBlocked},
                            {"changesCode", false}, {"applied", false}});
  // A blocked configuration answers 409 with its plan and stores nothing, even when asked to
  // apply.
  if (!configBlocked.empty()) {
    plan["message"] = "The configuration is blocked.";
    return Answer{409, dump(plan), {}};
  }
  if (apply) {
    // Stored in a second pass, after the comparison, so the actions describe the state before the
    // change.
    for (const auto& [path, text] : body["files"].items()) {
      if (text.is_string()) configFiles_[path] = text.get<std::string>();
    }
    plan["applied"] = true;
  }
  return Answer{200, dump(plan), {}};
}

// Finds what the caller may see of a shared tree. Refusals come back as ordinary results with an
// "error" code, which the caller sends with status 200, so a client has to read the body to notice
// them.
Json FakeStorageServer::openSharedTree(const Json& body, const std::string& userId) {
  const std::string share =
      body.is_object() && body.contains("share") && body["share"].is_string() ? std::string(body["share"]) : "";
  const Record* sharing = findRecord("tree_sharing", share);
  if (!sharing) return Json::object({{"error", "not-found"}, {"message", "This tree cannot be opened."}});
  const Json& fields = sharing->fields;
  const std::string treeId = fields.value("treeId", "");
  // The owner is only pointed to the tree itself and gets no tickets, whatever the sharing says.
  if (sharing->owner == userId) {
    const Record* tree = findRecord("trees", treeId);
    return Json::object({{"owner", true}, {"treeId", treeId}, {"name", tree ? tree->fields.value("name", "") : ""}});
  }
  // The widest view the caller may read: named by address, then signed in.
  std::string email;
  for (const User& u : users_) {
    if (u.id == userId) email = u.email;
  }
  Json people = fields.value("people", Json::array());
  // The list may also be stored as JSON text. A text that does not parse gives a discarded value,
  // which is no array, so nobody counts as named.
  if (people.is_string()) people = Json::parse(people.get<std::string>(), nullptr, false);
  bool named = false;
  if (people.is_array()) {
    for (const Json& entry : people) named = named || (entry.is_object() && entry.value("email", "") == email);
  }
  const std::string audience = fields.value("audience", "private");
  // Being named goes before the audience: a named caller gets "shared" even for a private tree.
  // Anyone else signed in gets "signed-in" unless the audience is private, which leaves the level
  // empty and the request refused.
  const std::string level = named ? "shared" : audience != "private" ? "signed-in" : "";
  if (level.empty()) return Json::object({{"error", "not-shared"}, {"message", "This tree is not shared with you."}});
  for (const Record& view : records_["tree_views"]) {
    if (view.fields.value("treeId", "") != treeId || view.fields.value("level", "") != level) continue;
    // The view's document is its first file. A view without any file ends the search, and the
    // caller is told that the tree cannot be opened.
    const auto file = view.files.begin();
    if (file == view.files.end()) break;
    Json pictures = Json::object();
    // Each listed digest is matched to a media record of the same tree that has a file. Digests
    // without one are left out of the result and do not fail the request.
    for (const Json& digest : view.fields.value("pictures", Json::array())) {
      for (const Record& media : records_["media"]) {
        if (media.fields.value("treeId", "") == treeId && media.fields.value("digest", Json()) == digest &&
            !media.files.empty())
          pictures[digest.get<std::string>()] = addTicket(media.files.begin()->second);
      }
    }
    return Json::object({{"name", fields.value("name", "")},
                         {"document", addTicket(file->second)},
                         {"pictures", pictures},
                         {"sharedBy", fields.value("sharedBy", "")},
                         {"level", level}});
  }
  return Json::object({{"error", "not-found"}, {"message", "This tree cannot be opened."}});
}

// Serves lists, single records, their files and, for trees, their documents; rest holds the
// segments after "records". Apart from reading the site settings it needs a signed-in user and
// shows only that user's records.
FakeStorageServer::Answer FakeStorageServer::routeRecords(const LoggedRequest& request, const std::string& collection,
                                                          const std::vector<std::string>& rest,
                                                          const std::optional<std::string>& user) {
  const std::string& m = request.method;
  const Answer notFound{404, dump(messageJson("The record was not found.")), {}};
  const bool publicRead = collection == "site_settings" && m == "GET";
  if (!user && !publicRead) return Answer{401, dump(messageJson("Sign in first.")), {}};
  const auto visible = [&](const Record& r) { return publicRead || r.owner == user.value_or(""); };
  // Cuts a record down to the names in the "fields" parameter: "fields=id,name" keeps these two.
  // Names the record lacks are skipped silently, and without the parameter the record passes
  // whole.
  auto selectFields = [&](Json record) {
    const auto fields = request.queryValue("fields");
    if (!fields) return record;
    Json out = Json::object();
    for (const std::string& f : split(*fields, ',')) {
      if (record.contains(f)) out[f] = record[f];
    }
    return out;
  };
  const std::string type = lower(request.header("Content-Type").value_or(""));
  if (rest.empty()) {
    if (m == "GET") {
      std::vector<const Record*> matching;
      std::vector<std::pair<std::string, std::string>> terms;
      if (const auto filter = request.queryValue("filter")) {
        const auto parsed = parseFilter(*filter);
        if (!parsed) return Answer{400, dump(messageJson("Malformed filter.")), {}};
        terms = *parsed;
      }
      for (const Record& r : records_[collection]) {
        if (!visible(r)) continue;
        const Json j = recordJson(r);
        bool ok = true;
        for (const auto& [field, value] : terms) {
          // All terms must hold, and only text can match: a number or a missing field fails the
          // comparison.
          if (!j.contains(field) || !j[field].is_string() || j[field].get<std::string>() != value) ok = false;
        }
        if (ok) matching.push_back(&r);
      }
      if (const auto sort = request.queryValue("sort"); sort && !sort->empty()) {
        const bool descending = (*sort)[0] == '-';
        const std::string field = descending ? sort->substr(1) : *sort;
        // A leading "-" asks for descending order. Records with equal values keep the order in
        // which they were added, and a record without the field sorts as if it held an empty text.
        std::stable_sort(matching.begin(), matching.end(), [&](const Record* a, const Record* b) {
          const std::string x = recordJson(*a).value(field, Json("")).dump(), y = recordJson(*b).value(field, Json("")).dump();
          return descending ? y < x : x < y;
        });
      }
      // Text that is no number reads as 0 and is lifted to 1, as are negative values. Pages count
      // from 1, and perPage must not be 0 because it divides below.
      const int page = std::max(1, std::atoi(request.queryValue("page").value_or("1").c_str()));
      const int perPage = std::max(1, std::atoi(request.queryValue("perPage").value_or("30").c_str()));
      Json items = Json::array();
      // Page 2 with 30 a page covers the indexes 30 to 59. A page past the end gives an empty
      // list.
      for (std::size_t i = static_cast<std::size_t>(page - 1) * perPage;
           i < matching.size() && i < static_cast<std::size_t>(page) * perPage; ++i)
        items.push_back(selectFields(recordJson(*matching[i])));
      // Division rounded up: 61 records by 30 are (61 + 29) / 30 = 3 pages, and no records are 0
      // pages.
      const int total = static_cast<int>((matching.size() + perPage - 1) / perPage);
      return Answer{200,
                    dump(Json::object({{"page", page}, {"perPage", perPage}, {"totalItems", matching.size()},
                                       {"totalPages", total}, {"items", items}})),
                    {}};
    }
    if (m == "POST") {
      Json data;
      QByteArray file;
      std::string fileName;
      if (type.rfind("multipart/form-data", 0) == 0) {
        const std::size_t b = type.find("boundary=");
        // Taken from the header as it was sent, not from type, which is lower-cased: a boundary is
        // matched by case. The 9 is the length of "boundary=".
        const std::string boundary = "--" + request.header("Content-Type")->substr(b + 9);
        const std::string all = request.body.toStdString();
        for (const std::string& part : [&] {
               std::vector<std::string> parts;
               std::size_t at = all.find(boundary);
               while (at != std::string::npos) {
                 const std::size_t next = all.find(boundary, at + boundary.size());
                 if (next == std::string::npos) break;
                 // Drops the line end after this boundary and the one before the next, two
                 // characters each. With a boundary of 5 characters at 0 and the next at 20, the
                 // part starts at 7 and has 20 - 0 - 5 - 4 = 11 characters.
                 parts.push_back(all.substr(at + boundary.size() + 2, next - at - boundary.size() - 4));
                 at = next;
               }
               return parts;
             }()) {
          const std::size_t headEnd = part.find("\r\n\r\n");
          if (headEnd == std::string::npos) continue;
          const std::string head = part.substr(0, headEnd), content = part.substr(headEnd + 4);
          if (head.find("name=\"@json\"") != std::string::npos) data = Json::parse(content, nullptr, false);
          if (head.find("name=\"file\"") != std::string::npos) {
            file = QByteArray::fromStdString(content);
            const std::size_t f = head.find("filename=\"");
            // The 10 steps over filename=" to the first character of the name, which then runs up
            // to the closing quote.
            if (f != std::string::npos) fileName = head.substr(f + 10, head.find('"', f + 10) - f - 10);
          }
        }
      } else {
        data = parseJson(request.body);
      }
      if (!data.is_object()) return Answer{400, dump(messageJson("The record must be an object.")), {}};
      // The record names its file in the "file" field, and the bytes are kept under the same name,
      // so a client can build the file's address from the record.
      if (!fileName.empty()) data["file"] = fileName;
      const std::string id = addRecord(collection, data, *user);
      if (!fileName.empty()) addFile(collection, id, fileName, file);
      return Answer{200, dump(selectFields(*record(collection, id))), {}};
    }
    return notFound;
  }
  Record* r = findRecord(collection, rest[0]);
  // A record of another user answers just like a missing one, so its existence does not show.
  if (!r || !visible(*r)) return notFound;
  if (rest.size() == 1) {
    if (m == "GET") return Answer{200, dump(selectFields(recordJson(*r))), {}};
    if (m == "PATCH") {
      const Json data = parseJson(request.body);
      if (!data.is_object()) return Answer{400, dump(messageJson("The record must be an object.")), {}};
      // Overwrites the keys that were sent and leaves the others alone. The revision is renewed
      // after that, so a "_revision" in the body has no effect.
      for (const auto& [key, value] : data.items()) r->fields[key] = value;
      r->fields["_revision"] = nextRevision();
      return Answer{200, dump(selectFields(recordJson(*r))), {}};
    }
    if (m == "DELETE") {
      auto& list = records_[collection];
      // A copy is needed because r points into the list that is about to change: remove_if moves
      // later records forward over it, and r->id would turn into another id halfway.
      const std::string id = r->id;
      list.erase(std::remove_if(list.begin(), list.end(), [&](const Record& x) { return x.id == id; }), list.end());
      return Answer{204, {}, {}};
    }
    return notFound;
  }
  if (rest.size() == 3 && rest[1] == "files" && m == "GET") {
    auto it = r->files.find(rest[2]);
    if (it == r->files.end()) return notFound;
    return Answer{200, it->second, {}, "application/octet-stream"};
  }
  if (collection == "trees" && rest.size() >= 3 && rest[1] == "pvox" && rest[2] == "document")
    return routeDocument(request, *r, std::vector<std::string>(rest.begin() + 3, rest.end()));
  return notFound;
}

// Reads, replaces or patches a tree's document. Writes may name the revision they were based on in
// If-Match; without that header they go through unconditionally, and with an outdated one they get
// 412 and the current revision.
FakeStorageServer::Answer FakeStorageServer::routeDocument(const LoggedRequest& request, Record& record,
                                                           const std::vector<std::string>& rest) {
  const std::string& m = request.method;
  const std::string current = record.fields.value("_revision", "");
  const auto stale = [&] {
    return Answer{412,
                  dump(Json::object({{"message", "The tree changed on the server."},
                                     {"data", Json::object({{"code", "stale"}, {"revision", current}})}})),
                  {}};
  };
  const auto ifMatch = request.header("If-Match");
  std::string wanted;
  if (ifMatch) {
    wanted = *ifMatch;
    // Reduces an entity tag to the bare revision: W/"r7" becomes r7, the form kept in the record.
    if (wanted.rfind("W/", 0) == 0) wanted = wanted.substr(2);
    wanted.erase(std::remove(wanted.begin(), wanted.end(), '"'), wanted.end());
  }
  // Reads the record when it is called, after the store, so the client learns the new revision and
  // digest for its next write.
  const auto written = [&] {
    return Answer{200, dump(Json::object({{"_revision", record.fields["_revision"]}, {"digest", record.digest}})), {}};
  };
  if (rest.empty() && m == "GET") {
    if (!record.document) {
      // Tests choose by this switch how a tree without a document answers: with an empty text that
      // still carries the revision, or with 404.
      if (emptyDocumentWhenNone) return Answer{200, {}, {{"ETag", "\"" + current + "\""}}, "text/plain; charset=utf-8"};
      return Answer{404, dump(messageJson("This tree has no document yet.")), {}};
    }
    return Answer{200, *record.document,
                  {{"ETag", "\"" + current + "\""}, {"x-pvox-digest", record.digest}},
                  "text/plain; charset=utf-8"};
  }
  if (rest.empty() && m == "PUT") {
    if (ifMatch && wanted != current) return stale();
    try {
      // Throws when the text does not parse, and the record then keeps its previous document and
      // revision.
      storeDocument(record, request.body);
    } catch (const std::exception& e) {
      return Answer{400, dump(messageJson(std::string("The document does not read: ") + e.what())), {}};
    }
    return written();
  }
  if (rest.size() == 1 && rest[0] == "patch" && m == "POST") {
    if (ifMatch && wanted != current) return stale();
    const Json body = parseJson(request.body);
    if (!body.is_object() || !body.contains("patch") || !body["patch"].is_string())
      return Answer{400, dump(messageJson("Give the patch text.")), {}};
    // A patch needs the stored text as parsed values, and its base is compared with the digest of
    // such values, so it is refused when parseDocuments is off.
    if (!record.document || !parseDocuments) return Answer{400, dump(messageJson("Nothing to patch.")), {}};
    try {
      const pelvox::PelvoxDocument patchDocument = pelvox::parse(body["patch"].get<std::string>());
      const auto root = pelvox::as<pelvox::UMap>(patchDocument.body);
      auto patchValue = root ? root->get("patch") : nullptr;
      // The patch may be wrapped in an annotation, in which case the value inside is used. Each
      // cast gives null for another kind of value, and the checks below turn that into a 400.
      if (const auto annotated = pelvox::as<pelvox::UAnnotated>(patchValue)) patchValue = annotated->value();
      const auto patch = pelvox::as<pelvox::UMap>(patchValue);
      const auto base = patch ? pelvox::as<pelvox::UHash>(patch->get("base")) : nullptr;
      const auto ops = patch ? pelvox::as<pelvox::USeq>(patch->get("ops")) : nullptr;
      if (!base || !ops) return Answer{400, dump(messageJson("The patch is malformed.")), {}};
      // The base must be the very document stored now. Otherwise the answer is 409 with the
      // current digest, apart from the 412 for a stale revision, and nothing is changed.
      if ("sha256:" + hex(base->digest()) != record.digest) {
        return Answer{409,
                      dump(Json::object({{"message", "The document changed since the patch was made."},
                                         {"data", Json::object({{"code", "stale"}, {"digest", record.digest}})}})),
                      {}};
      }
      std::vector<pelvox::PatchOperation> operations;
      for (const auto& item : ops->items()) {
        const auto op = pelvox::as<pelvox::UMap>(item);
        if (!op) return Answer{400, dump(messageJson("The patch is malformed.")), {}};
        const auto name = pelvox::as<pelvox::USymbol>(op->get("op"));
        const auto path = pelvox::as<pelvox::UText>(op->get("path"));
        const auto to = pelvox::as<pelvox::UText>(op->get("to"));
        // Only the operation's name and path are required here. The old value, the new one and the
        // target path are passed on as they are, present or not.
        if (!name || !path) return Answer{400, dump(messageJson("The patch is malformed.")), {}};
        operations.emplace_back(name->name(), path->text(), op->get("was"), op->get("now"),
                                to ? std::optional<std::string>(to->text()) : std::nullopt);
      }
      // The edits are made on a freshly parsed copy and stored only when they all succeeded. If
      // one throws, the record stays untouched and the client gets 422.
      pelvox::PelvoxDocument document = pelvox::parse(record.document->toStdString());
      document.body = pelvox::editValues(document.body, operations).value;
      storeDocument(record, QByteArray::fromStdString(pelvox::formatDocument(document)));
    } catch (const std::exception& e) {
      return Answer{422, dump(messageJson(std::string("The patch does not apply: ") + e.what())), {}};
    }
    return written();
  }
  return Answer{404, dump(messageJson("Not found.")), {}};
}

// The dashboard has its own login: a session cookie together with a CSRF token, apart from the
// users' bearer tokens. Requests that change something have to bring both, except the login that
// creates them.
FakeStorageServer::Answer FakeStorageServer::routeAdmin(const LoggedRequest& request,
                                                        const std::vector<std::string>& segments) {
  const std::string& m = request.method;
  const Json body = request.body.isEmpty() ? Json() : parseJson(request.body);
  std::optional<std::string> session;
  // Cookies come as "a=1; b=2", so each part after the first starts with a blank that has to go.
  // The 14 characters of the cookie's name and equals sign are cut off, and the session is taken
  // only if it is still known.
  for (const std::string& part : split(request.header("Cookie").value_or(""), ';')) {
    std::string p = part;
    while (!p.empty() && p[0] == ' ') p.erase(0, 1);
    if (p.rfind("dovrine_admin=", 0) == 0 && adminSessions_.count(p.substr(14))) session = p.substr(14);
  }
  const Answer unauthorised{401, dump(messageJson("Sign in to the dashboard first.")), {}};
  // The token must be the one handed out with this very session. A missing header compares unequal
  // to any token, so it is refused as well.
  const auto csrfOk = [&] { return session && request.header("X-CSRF-Token") == adminSessions_[*session]; };
  const std::string what = segments.size() > 2 ? segments[2] : "";
  if (what == "login" && m == "POST") {
    if (!body.is_object() || body.value("email", "") != adminEmail || body.value("password", "") != adminPassword)
      return Answer{400, dump(messageJson("Wrong e-mail or password.")), {}};
    const std::string sid = "admin-session-" + std::to_string(++counter_);
    const std::string csrf = "csrf-" + std::to_string(++counter_);
    adminSessions_[sid] = csrf;
    return Answer{200, dump(Json::object({{"email", adminEmail}, {"csrfToken", csrf}})),
                  {{"Set-Cookie", "dovrine_admin=" + sid + "; Path=/api/admin; HttpOnly; SameSite=Strict"}}};
  }
  if (what == "session" && m == "GET") {
    if (!session) return unauthorised;
    return Answer{200, dump(Json::object({{"email", adminEmail}, {"csrfToken", adminSessions_[*session]}})), {}};
  }
  if (what == "logout" && m == "POST") {
    if (!session) return unauthorised;
    if (!csrfOk()) return Answer{403, dump(messageJson("The request lacks its CSRF token.")), {}};
    adminSessions_.erase(*session);
    // Max-Age=0 makes the browser forget the cookie, while the erasure above ends the session for
    // anyone who still sends it.
    return Answer{204, {}, {{"Set-Cookie", "dovrine_admin=; Path=/api/admin; Max-Age=0"}}};
  }
  if (what == "databases" && segments.size() >= 5) {
    // The order decides which answer a client sees: first 401 without a session, then 404 for
    // another database, then 403 for a change without its token. Plain reads need no token.
    if (!session) return unauthorised;
    if (segments[3] != slug_) return Answer{404, dump(messageJson("No database " + segments[3] + ".")), {}};
    if (m != "GET" && !csrfOk()) return Answer{403, dump(messageJson("The request lacks its CSRF token.")), {}};
    const std::string& part = segments[4];
    if (part == "users" && m == "GET" && segments.size() == 5) {
      Json items = Json::array();
      for (const User& u : users_) {
        Json item = userJson(u.id);
        item["verified"] = true;
        item["created"] = "2024-05-01 10:20:30.000Z";
        item["activeSessions"] = 1;
        items.push_back(item);
      }
      return Answer{200, dump(Json::object({{"items", items}})), {}};
    }
    if (part == "collections" && segments.size() >= 7 && segments[5] == "site_settings" && segments[6] == "records") {
      auto& list = records_["site_settings"];
      if (segments.size() == 7 && m == "GET") {
        Json items = Json::array();
        // The settings are treated as a single record: at most the first one is listed, and an
        // empty list tells the dashboard to create it by POST.
        if (!list.empty()) items.push_back(recordJson(list.front()));
        return Answer{200, dump(Json::object({{"page", 1}, {"perPage", 1}, {"items", items}})), {}};
      }
      if (segments.size() == 7 && m == "POST" && body.is_object()) {
        const std::string id = addRecord("site_settings", body);
        return Answer{200, dump(*record("site_settings", id)), {}};
      }
      if (segments.size() == 8 && m == "PATCH" && body.is_object()) {
        Record* r = findRecord("site_settings", segments[7]);
        if (!r) return Answer{404, dump(messageJson("The record was not found.")), {}};
        for (const auto& [key, value] : body.items()) r->fields[key] = value;
        return Answer{200, dump(recordJson(*r)), {}};
      }
    }
    if (part == "auth" && segments.size() == 6 && segments[5] == "registration") {
      if (m == "GET") return Answer{200, dump(Json::object({{"registration", registration}})), {}};
      if (m == "PUT" && body.is_object() && body.contains("registration") && body["registration"].is_string()) {
        // The same value governs the users' register route, so closing registration here takes
        // effect with the next request.
        registration = body["registration"];
        return Answer{200, dump(Json::object({{"registration", registration}})), {}};
      }
    }
    if (part == "config" && segments.size() == 6 && m == "POST" && (segments[5] == "plan" || segments[5] == "apply"))
      return configAnswer(body, segments[5] == "apply");
    // Within a known database an unmatched request gives 400, unlike the 404 for unknown paths
    // elsewhere.
    return Answer{400, dump(messageJson("Unsupported dashboard request.")), {}};
  }
  return Answer{404, dump(messageJson("Not found.")), {}};
}

// ---------------------------------------------------------------------------
// On a thread of its own

FakeStorageServerThread::FakeStorageServerThread(std::string slug)
    : thread_(std::make_unique<QThread>()), context_(std::make_unique<QObject>()) {
  // The context object is moved before the thread starts. Calls invoked on it are then run by that
  // thread's event loop, which gives the wrapper its way into the thread.
  thread_->setObjectName("fake server");
  context_->moveToThread(thread_.get());
  thread_->start();
  // The server is created on the thread so that its sockets and timers belong there. The blocking
  // call waits for the end of the constructor, so capturing slug by reference is sound and server_
  // is set before its address is read.
  QMetaObject::invokeMethod(
      context_.get(), [this, &slug] { server_ = new FakeStorageServer(std::move(slug)); },
      Qt::BlockingQueuedConnection);
  address_ = server_->address();
}

FakeStorageServerThread::~FakeStorageServerThread() {
  // The server has to be deleted on the thread its sockets live on, and before quit: the call
  // needs a running event loop to be served, and would otherwise block forever.
  QMetaObject::invokeMethod(
      context_.get(), [this] { delete server_; }, Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
}

// Gives a test access to the server's state without locks, since the work runs between the
// server's own events. It must not be called from within that thread: a blocking call to the own
// thread waits for itself. The caller waits until the work is done, so work may be passed by
// reference.
void FakeStorageServerThread::run(const std::function<void(FakeStorageServer&)>& work) {
  QMetaObject::invokeMethod(
      context_.get(), [this, &work] { work(*server_); }, Qt::BlockingQueuedConnection);
}

}  // namespace fake_server
