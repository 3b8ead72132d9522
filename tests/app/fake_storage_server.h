#pragma once
// A fake storage server for the client's tests and benchmarks: an HTTP/1.1
// server on 127.0.0.1 at a port the system chooses, written from what the
// client sends and expects. It keeps users, sessions, records, files, tree
// documents, tickets, a configuration and a dashboard session in memory, logs
// every request, and answers scripted requests with a chosen delay, status,
// body, headers, a dropped connection or silence.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fake_server {

using Json = nlohmann::ordered_json;

// One request as it arrived.
struct LoggedRequest {
  std::string method;
  std::string target;  // path and query as sent, still percent-encoded
  std::string path;    // the target's path, still percent-encoded
  std::string query;   // the target's query without "?", still percent-encoded
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  QByteArray body;     // empty when bodies are not kept
  qint64 bodyLength = 0;
  bool dropped = false;  // the server closed the connection on purpose

  // The first header of this name (any case), or none.
  std::optional<std::string> header(std::string_view name) const;
  // The names of the headers in the order sent, lower-cased.
  std::vector<std::string> headerNames() const;
  // The decoded value of a query parameter ("+" read as a blank), or none.
  std::optional<std::string> queryValue(std::string_view name) const;
};

// A scripted answer for the requests whose method and path match.
struct Script {
  std::string method{};  // empty: any method
  std::string path{};    // the percent-encoded path, matched exactly
  int times = 1;        // how many requests it answers; -1 for all
  std::chrono::milliseconds delay{0};
  std::optional<int> status{};     // none: the server's own answer (after the delay)
  QByteArray body{};               // with a status: the answer's body
  std::vector<std::pair<std::string, std::string>> headers{};  // with a status: extra headers
  std::optional<qint64> dropAfterRequestBytes{};   // close once this many body bytes arrived
  std::optional<qint64> dropAfterResponseBytes{};  // close after this many answer body bytes
  bool silent = false;             // never answer, keep the connection open
  // With a status: the body is this many filler bytes, made as the connection
  // takes them (never held whole).
  std::optional<qint64> streamLength{};
  // With a status: the Content-Length announced instead of the body's length;
  // the connection then stays open after the body.
  std::optional<qint64> announcedLength{};
  // With a streamed answer: no Content-Length; the body ends when the server closes.
  bool withoutLength = false;
  // With a streamed answer: only this many of its bytes are written; the rest
  // never comes and the connection stays open, as a peer that stalls mid-answer.
  std::optional<qint64> stallAfter{};
};

class FakeStorageServer : public QObject {
  Q_OBJECT

 public:
  explicit FakeStorageServer(std::string slug = "veldra", QObject* parent = nullptr);
  ~FakeStorageServer() override;

  quint16 port() const;
  // "http://127.0.0.1:<port>"
  QString origin() const;
  // The canonical address text of the database: origin + "/api/db/" + slug.
  QString address() const;
  const std::string& slug() const { return slug_; }

  // Scripts are tried in the order added; a used-up script is dropped.
  void script(Script s);
  const std::vector<LoggedRequest>& log() const { return log_; }
  // Filler bytes of streamed answers handed to connections so far.
  qint64 streamedBytes() const { return streamed_; }
  void clearLog() { log_.clear(); }
  // Requests of the log whose path ends with `suffix`.
  std::vector<LoggedRequest> requestsTo(std::string_view suffix) const;

  // Settings.
  std::string version = "0.23.0";
  std::string registration = "open";
  Json oauthProviders = Json::array();
  bool keepBodies = true;
  // Without a document a tree's GET answers 404 (false) or 200 with an empty body (true).
  bool emptyDocumentWhenNone = false;
  // Documents are parsed to check them and to give value digests; off, the
  // digest is the SHA-256 of the text's bytes and a patch is refused.
  bool parseDocuments = true;
  std::string serviceKey = "service-key-1";
  std::vector<std::string> configBlocked;
  std::string adminEmail = "admin@example.org";
  std::string adminPassword = "admin-password";
  Json sharedTrees = Json::object({{"items", Json::array()}});
  // The collection definitions "collections" answers; none: a bare {"name"}
  // for each collection that holds records.
  std::optional<Json> collectionDefinitions;

  // Data.
  // Registers a user and returns its id.
  std::string addUser(const std::string& email, const std::string& password, const std::string& name = "");
  // Signs a user in and returns a valid session token.
  std::string tokenFor(const std::string& email);
  // Adds a record owned by a user (empty: nobody) and returns its id.
  std::string addRecord(const std::string& collection, Json fields, const std::string& ownerId = "");
  std::optional<Json> record(const std::string& collection, const std::string& id) const;
  void setDocument(const std::string& treeId, const std::string& text);
  std::optional<std::string> document(const std::string& treeId) const;
  // Serves bytes at a ticket path (under /api/db/<slug>/tickets/) and returns the path.
  std::string addTicket(QByteArray bytes);
  void addFile(const std::string& collection, const std::string& id, const std::string& name, QByteArray bytes);
  const std::map<std::string, std::string>& configFiles() const { return configFiles_; }

 private:
  struct Connection;
  struct Answer {
    int status = 200;
    QByteArray body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType = "application/json";
    std::optional<qint64> streamLength{};
    std::optional<qint64> announcedLength{};
    bool withoutLength = false;
    std::optional<qint64> stallAfter{};
  };
  struct Record {
    std::string id;
    std::string owner;
    Json fields;
    std::map<std::string, QByteArray> files;
    // Kept as bytes, so that a GET shares them with the answer and a PUT
    // keeps the request's body without copying it.
    std::optional<QByteArray> document;
    std::string digest;
  };

  void onConnection();
  void onReadable(QTcpSocket* socket);
  void handle(QTcpSocket* socket, LoggedRequest request, const Script* script);
  void send(QTcpSocket* socket, const Answer& answer, std::optional<qint64> dropAfter);
  void pumpAnswer(QTcpSocket* socket);
  Answer route(const LoggedRequest& request);
  Answer routeDatabase(const LoggedRequest& request, const std::vector<std::string>& segments);
  Answer routeRecords(const LoggedRequest& request, const std::string& collection,
                      const std::vector<std::string>& rest, const std::optional<std::string>& userId);
  Answer routeDocument(const LoggedRequest& request, Record& record, const std::vector<std::string>& rest);
  Answer routeAdmin(const LoggedRequest& request, const std::vector<std::string>& segments);
  // The server function "open_shared_tree": the view of the widest level the
  // caller may read (named by address: shared; else signed-in unless private).
  // A configuration plan for the files of the body; applied when asked.
  Answer configAnswer(const Json& body, bool apply);
  Json openSharedTree(const Json& body, const std::string& userId);
  std::optional<std::string> userOf(const LoggedRequest& request) const;
  Json userJson(const std::string& id) const;
  Json recordJson(const Record& record) const;
  std::string nextRevision();
  void storeDocument(Record& record, QByteArray text);
  Record* findRecord(const std::string& collection, const std::string& id);

  std::string slug_;
  QTcpServer server_;
  std::vector<Script> scripts_;
  std::vector<LoggedRequest> log_;
  std::map<QTcpSocket*, std::unique_ptr<Connection>> connections_;

  struct User {
    std::string id, email, password, name;
  };
  std::vector<User> users_;
  std::map<std::string, std::string> sessions_;  // token -> user id
  std::map<std::string, std::vector<Record>> records_;
  std::map<std::string, QByteArray> tickets_;
  std::map<std::string, std::string> configFiles_;
  std::map<std::string, std::string> adminSessions_;  // cookie -> csrf token
  int counter_ = 0;
  qint64 streamed_ = 0;
};

// A fake storage server on a thread of its own, so that a client on the
// calling thread does not share its time with the server (the transfer
// benchmarks). Set the server up through `run`, which runs a function on the
// server's thread and waits for it; the server's data is not guarded, so
// touch it only through `run`.
class FakeStorageServerThread {
 public:
  explicit FakeStorageServerThread(std::string slug = "veldra");
  ~FakeStorageServerThread();
  FakeStorageServerThread(const FakeStorageServerThread&) = delete;
  FakeStorageServerThread& operator=(const FakeStorageServerThread&) = delete;

  void run(const std::function<void(FakeStorageServer&)>& work);
  // The database address, fixed once the server listens.
  QString address() const { return address_; }

 private:
  std::unique_ptr<QThread> thread_;
  std::unique_ptr<QObject> context_;  // lives on the server's thread
  FakeStorageServer* server_ = nullptr;
  QString address_;
};

}  // namespace fake_server
