/*
 * Reads and writes the records of a server collection, together with their attached files and
 * document text, over HTTP. Plain record calls build a query and a JSON body and go through the
 * client's send, which hands back an object or throws. File and document calls build their own
 * request, add the token with authorise, and pass it to deliver with the longer transfer limit.
 * They then have to check the status themselves and call refuse. Answers are wrapped in
 * DovrineRecord or a document struct, whose readers check types, so a malformed field surfaces as
 * an exception or a fallback value.
 */
#include "app/server/collection.h"

#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QUrl>

#include "base/utf8.h"

namespace {

// Encodes a slash too, so an id such as "a/b" becomes "a%2Fb" and stays one path segment.
std::string encodeSegment(const std::string& text) {
  return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

std::string joinFields(const std::vector<std::string>& fields) {
  std::string out;
  for (const std::string& f : fields) {
    if (!out.empty()) out += ',';
    out += f;
  }
  return out;
}

// A key that is missing, null or not text gives the fallback, so a number under the key is not
// converted.
std::string textOr(const DovrineJson& json, const char* key, std::string fallback) {
  const auto it = json.find(key);
  return it != json.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// A multipart form value may not carry a quote or a line break in its header.
std::string headerSafe(std::string text) {
  // Replacing byte by byte cannot split a UTF-8 character, because these ASCII bytes do not occur
  // inside a multi-byte sequence.
  for (char& c : text) {
    if (c == '"' || c == '\r' || c == '\n') c = '_';
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Values

DovrineRecord::DovrineRecord(DovrineJson json) : json_(std::move(json)) {
  // The readers below rely on json_ being an object, so this is checked once at construction.
  if (!json_.is_object()) throw DovrineMalformedAnswer("a record is not an object");
}

// Returns a copy. A key that is present with the value null gives an optional holding JSON null,
// which differs from the empty optional of an absent key.
std::optional<DovrineJson> DovrineRecord::operator[](const std::string& key) const {
  const auto it = json_.find(key);
  if (it == json_.end()) return std::nullopt;
  return *it;
}

std::string DovrineRecord::id() const {
  const auto it = json_.find("id");
  if (it == json_.end() || !it->is_string()) throw DovrineMalformedAnswer("a record has no text id");
  return it->get<std::string>();
}

std::optional<std::string> DovrineRecord::revision() const {
  const auto it = json_.find("_revision");
  if (it == json_.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

QDateTime DovrineRecord::updated() const {
  const auto it = json_.find("updated");
  if (it != json_.end() && it->is_string()) {
    QString text = QString::fromStdString(it->get<std::string>()).trimmed();
    // The server writes "2024-05-01 10:00:00.000Z"; ISO 8601 has a "T".
    if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
    // The form with milliseconds is tried first, then the one without. A text that fits neither
    // falls through to the epoch below.
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid()) moment = QDateTime::fromString(text, Qt::ISODate);
    if (moment.isValid()) return moment;
  }
  return QDateTime::fromMSecsSinceEpoch(0).toLocalTime();
}

DovrineDocumentWrite DovrineDocumentWrite::fromJson(const DovrineJson& json) {
  if (!json.is_object()) throw DovrineMalformedAnswer("a document write answer is not an object");
  return DovrineDocumentWrite{textOr(json, "_revision", ""), textOr(json, "digest", "")};
}

// ---------------------------------------------------------------------------
// Collection

DovrineCollection DovrineClient::collection(std::string name) {
  // shared_from_this needs the client to be owned by a shared_ptr already; otherwise it throws
  // std::bad_weak_ptr. The collection then keeps the client alive.
  return DovrineCollection(shared_from_this(), std::move(name));
}

std::string DovrineCollection::records() const { return "collections/" + encodeSegment(name_) + "/records"; }

std::string DovrineCollection::recordPath(const std::string& id) const { return records() + "/" + encodeSegment(id); }

// Fetches one page, counted from 1. Options that are not given are left out of the query
// altogether. The values go in raw, because resolve encodes them later.
QCoro::Task<DovrineJson> DovrineCollection::page(int number, int perPage, std::optional<std::string> filter,
                                                 std::optional<std::string> sort,
                                                 std::optional<std::vector<std::string>> fields) {
  DovrineClient::SendOptions options;
  options.query.emplace_back("page", std::to_string(number));
  options.query.emplace_back("perPage", std::to_string(perPage));
  if (filter) options.query.emplace_back("filter", *filter);
  if (sort) options.query.emplace_back("sort", *sort);
  if (fields) options.query.emplace_back("fields", joinFields(*fields));
  co_return co_await client_->send("GET", records(), std::move(options));
}

namespace {

// Returns a reference into `answer`, so the answer must outlive the result. A missing or null
// "items" counts as an empty list, while any other type that is not a list is refused.
const DovrineJson& itemsOf(const DovrineJson& answer) {
  // Static, so that the returned reference stays valid after the function ends.
  static const DovrineJson empty = DovrineJson::array();
  const auto it = answer.find("items");
  if (it == answer.end() || it->is_null()) return empty;
  if (!it->is_array()) throw DovrineMalformedAnswer("\"items\" is not a list");
  return *it;
}

}  // namespace

// Collects the pages in order, 200 records at a time. With 450 records and totalPages 3 it asks
// for pages 1, 2 and 3, then stops because 3 >= 3.
QCoro::Task<std::vector<DovrineRecord>> DovrineCollection::list(std::optional<std::vector<std::string>> fields,
                                                                ListOptions options) {
  const auto client = client_;
  std::vector<DovrineRecord> result;
  for (int number = 1;; ++number) {
    const DovrineJson answer = co_await page(number, 200, options.filter, options.sort, fields);
    const DovrineJson& items = itemsOf(answer);
    for (const DovrineJson& item : items) result.emplace_back(item);
    // Without a numeric totalPages this stays 0, so the loop ends after the first page. An empty
    // page ends it too, even if totalPages promises more.
    double totalPages = 0;
    if (const auto t = answer.find("totalPages"); t != answer.end() && t->is_number()) totalPages = t->get<double>();
    if (items.empty() || number >= totalPages) break;
  }
  co_return result;
}

// Asks for a page of one record, so the filter is applied by the server and an empty page means no
// match.
QCoro::Task<std::optional<DovrineRecord>> DovrineCollection::first(std::optional<std::vector<std::string>> fields,
                                                                   std::optional<std::string> filter) {
  const auto client = client_;
  const DovrineJson answer = co_await page(1, 1, std::move(filter), std::nullopt, std::move(fields));
  const DovrineJson& items = itemsOf(answer);
  if (items.empty()) co_return std::nullopt;
  co_return DovrineRecord(items.front());
}

QCoro::Task<DovrineRecord> DovrineCollection::get(std::string id) {
  const auto client = client_;
  DovrineClient::SendOptions options;
  // Only the id and the revision are requested, so callers should not count on other fields being
  // in this record.
  options.query.emplace_back("fields", "id,_revision");
  co_return DovrineRecord(co_await client->send("GET", recordPath(id), std::move(options)));
}

QCoro::Task<DovrineRecord> DovrineCollection::create(DovrineJson body, std::optional<std::vector<std::string>> fields) {
  const auto client = client_;
  DovrineClient::SendOptions options;
  if (fields) options.query.emplace_back("fields", joinFields(*fields));
  // The body is moved into the options, and sendAny turns it into JSON text with its content type.
  options.body = std::move(body);
  co_return DovrineRecord(co_await client->send("POST", records(), std::move(options)));
}

QCoro::Task<DovrineRecord> DovrineCollection::update(std::string id, DovrineJson body,
                                                     std::optional<std::vector<std::string>> fields) {
  const auto client = client_;
  DovrineClient::SendOptions options;
  if (fields) options.query.emplace_back("fields", joinFields(*fields));
  options.body = std::move(body);
  co_return DovrineRecord(co_await client->send("PATCH", recordPath(id), std::move(options)));
}

QCoro::Task<void> DovrineCollection::remove(std::string id) {
  const auto client = client_;
  // The answer is dropped. An empty success body is fine here, as send turns it into an empty
  // object; a refusal still throws.
  co_await client->send("DELETE", recordPath(id), {});
}

// Builds a multipart body by hand: a JSON part named "@json", then the part "file" with the raw
// bytes. It does not go through sendAny, which can only send JSON, so the token, the status check
// and the decoding are done here.
QCoro::Task<DovrineRecord> DovrineCollection::createWithFile(DovrineJson data, QByteArray bytes,
                                                             std::optional<std::vector<std::string>> fields,
                                                             std::string fileName, std::string contentType) {
  const auto client = client_;
  DovrineClient::Query query;
  if (fields) query.emplace_back("fields", joinFields(*fields));
  QNetworkRequest request(client->resolve(records(), query));
  client->authorise(request);
  // Two random 64-bit numbers in hex make it very unlikely that the boundary occurs in the file's
  // bytes, where it would end the part early.
  const QByteArray boundary =
      "veldra-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
      QByteArray::number(QRandomGenerator::system()->generate64(), 16);
  request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
  QByteArray body;
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"@json\"\r\n"
          "Content-Type: application/json\r\n\r\n";
  // Invalid UTF-8 in the data is written as the replacement character; the default handler would
  // throw instead.
  body += QByteArray::fromStdString(data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  body += "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
          QByteArray::fromStdString(headerSafe(fileName)) + "\"\r\nContent-Type: " +
          QByteArray::fromStdString(headerSafe(contentType)) + "\r\n\r\n";
  body += bytes;
  // The two dashes after the boundary mark the end of the last part.
  body += "\r\n--" + boundary + "--\r\n";
  const DovrineClient::Response response =
      co_await client->deliver(request, DovrineClient::Outgoing{"POST", body}, client->limits_.transfer);
  const std::optional<DovrineJson> answer = DovrineClient::decode(response.body);
  // The answer is decoded before this check so that refuse can use the server's message. As refuse
  // throws, the lines below run for a 2xx status only.
  if (response.status < 200 || response.status > 299) co_await client->refuse(response, answer, true);
  if (!answer || !answer->is_object()) throw DovrineMalformedAnswer("the created record is not an object");
  co_return DovrineRecord(*answer);
}

QCoro::Task<QByteArray> DovrineCollection::fileBytes(std::string id, std::string fileName) {
  const auto client = client_;
  QNetworkRequest request(client->resolve(recordPath(id) + "/files/" + encodeSegment(fileName), {}));
  client->authorise(request);
  DovrineClient::Outgoing outgoing("GET");
  // Replaces the default ceiling for answers, limits_.answerBytes, with the one for transfers.
  outgoing.ceiling = client->limits_.transferBytes;
  const DovrineClient::Response response = co_await client->deliver(request, std::move(outgoing), client->limits_.transfer);
  if (response.status < 200 || response.status > 299)
    co_await client->refuse(response, DovrineClient::decode(response.body), true);
  co_return response.body;
}

QCoro::Task<DovrineDocument> DovrineCollection::getDocument(std::string id) {
  const auto client = client_;
  QNetworkRequest request(client->resolve(recordPath(id) + "/pvox/document", {}));
  client->authorise(request);
  DovrineClient::Outgoing outgoing("GET");
  // With this flag a 2xx answer arrives in response.text and any other in response.body, which is
  // why the refusal below decodes the body.
  outgoing.textAnswer = true;
  outgoing.ceiling = client->limits_.transferBytes;
  DovrineClient::Response response = co_await client->deliver(request, std::move(outgoing), client->limits_.transfer);
  if (response.status < 200 || response.status > 299)
    co_await client->refuse(response, DovrineClient::decode(response.body), true);
  DovrineDocument document;
  if (const auto etag = response.header("ETag")) {
    // Reduces the ETag to the bare revision: W/"abc" loses its first two characters, then its
    // quotes, and becomes abc. putDocument and sendAny put quotes around a revision again for
    // If-Match.
    QByteArray revision = etag->startsWith("W/") ? etag->mid(2) : *etag;
    revision.replace("\"", "");
    document.revision = revision.toStdString();
  }
  if (const auto digest = response.header("x-pvox-digest")) document.digest = digest->toStdString();
  // The text came in as raw bytes, so its encoding is checked before it is handed out.
  if (!base::isValidUtf8(response.text)) throw DovrineMalformedAnswer("the document is not UTF-8 text");
  document.text = std::move(response.text);
  co_return document;
}

QCoro::Task<DovrineDocumentWrite> DovrineCollection::putDocument(std::string id, std::string text,
                                                                 std::optional<std::string> ifMatch) {
  const auto client = client_;
  QNetworkRequest request(client->resolve(recordPath(id) + "/pvox/document", {}));
  client->authorise(request);
  request.setRawHeader("Content-Type", "text/plain; charset=utf-8");
  // Makes the write conditional on the revision. A 412 answer whose data has the code "stale"
  // surfaces as DovrineStaleException; without ifMatch no condition is sent.
  if (ifMatch) request.setRawHeader("If-Match", QByteArray::fromStdString("\"" + *ifMatch + "\""));
  // The request reads the text where it is; the request keeps it alive.
  const auto kept = std::make_shared<const std::string>(std::move(text));
  // fromRawData does not copy, so the bytes must neither move nor die while the request reads
  // them. The string sits in shared storage, and bodyOwner passes that ownership to the reply.
  DovrineClient::Outgoing outgoing("PUT", QByteArray::fromRawData(kept->data(), static_cast<qsizetype>(kept->size())));
  outgoing.bodyOwner = kept;
  const DovrineClient::Response response = co_await client->deliver(request, std::move(outgoing), client->limits_.transfer);
  const std::optional<DovrineJson> answer = DovrineClient::decode(response.body);
  if (response.status < 200 || response.status > 299) co_await client->refuse(response, answer, true);
  if (!answer) throw DovrineMalformedAnswer("the document write answer is not an object");
  co_return DovrineDocumentWrite::fromJson(*answer);
}

QCoro::Task<DovrineDocumentWrite> DovrineCollection::patchDocument(std::string id, std::string patchText,
                                                                   std::optional<std::string> revision) {
  const auto client = client_;
  DovrineClient::SendOptions options;
  options.body = DovrineJson::object({{"patch", patchText}});
  options.ifMatch = std::move(revision);
  // Uses sendAny because send would turn a missing or non-object answer into an empty object,
  // which fromJson would accept as a write with no revision and no digest.
  const std::optional<DovrineJson> answer =
      co_await client->sendAny("POST", recordPath(id) + "/pvox/document/patch", std::move(options));
  if (!answer) throw DovrineMalformedAnswer("the patch answer is not an object");
  co_return DovrineDocumentWrite::fromJson(*answer);
}
