#pragma once
// One collection of records on the storage server, the records as the server
// sends them and the genealogy document kept with a tree record.
#include <QByteArray>
#include <QDateTime>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/server/dovrine_client.h"

// One record, unchanged as the server sent it.
class DovrineRecord {
 public:
  // Throws DovrineMalformedAnswer unless `json` is an object.
  explicit DovrineRecord(DovrineJson json);
  const DovrineJson& json() const { return json_; }
  // The value under the key; none when absent.
  std::optional<DovrineJson> operator[](const std::string& key) const;
  // The "id"; throws DovrineMalformedAnswer unless it is text.
  std::string id() const;
  // The "_revision" when it is a non-empty text.
  std::optional<std::string> revision() const;
  // The "updated" moment; the epoch's moment 0 (local time) when missing or unreadable.
  QDateTime updated() const;

 private:
  DovrineJson json_;
};

struct DovrineDocument {
  std::string text;
  std::string revision;  // empty when the server sent none
  std::string digest;    // empty when the server sent none
};

struct DovrineDocumentWrite {
  std::string revision;
  std::string digest;
  // Throws DovrineMalformedAnswer unless `json` is an object.
  static DovrineDocumentWrite fromJson(const DovrineJson& json);
};

// The filter and sort of a listing. Not an aggregate: see
// DovrineClient::SendOptions for the compiler fault that rules out
// aggregate-initialised arguments of coroutines.
struct DovrineListOptions {
  DovrineListOptions(std::optional<std::string> filter = std::nullopt, std::optional<std::string> sort = std::nullopt)
      : filter(std::move(filter)), sort(std::move(sort)) {}
  std::optional<std::string> filter;
  std::optional<std::string> sort;
};
static_assert(!std::is_aggregate_v<DovrineListOptions>);

class DovrineCollection {
 public:
  DovrineCollection(std::shared_ptr<DovrineClient> client, std::string name)
      : client_(std::move(client)), name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  using ListOptions = DovrineListOptions;
  QCoro::Task<std::vector<DovrineRecord>> list(std::optional<std::vector<std::string>> fields = std::nullopt,
                                               ListOptions options = {});
  QCoro::Task<std::optional<DovrineRecord>> first(std::optional<std::vector<std::string>> fields = std::nullopt,
                                                  std::optional<std::string> filter = std::nullopt);
  QCoro::Task<DovrineRecord> get(std::string id);
  QCoro::Task<DovrineRecord> create(DovrineJson body, std::optional<std::vector<std::string>> fields = std::nullopt);
  QCoro::Task<DovrineRecord> update(std::string id, DovrineJson body,
                                    std::optional<std::vector<std::string>> fields = std::nullopt);
  // The collection's `delete`.
  QCoro::Task<void> remove(std::string id);
  QCoro::Task<DovrineRecord> createWithFile(DovrineJson data, QByteArray bytes,
                                            std::optional<std::vector<std::string>> fields, std::string fileName,
                                            std::string contentType);
  QCoro::Task<QByteArray> fileBytes(std::string id, std::string fileName);
  QCoro::Task<DovrineDocument> getDocument(std::string id);
  QCoro::Task<DovrineDocumentWrite> putDocument(std::string id, std::string text,
                                                std::optional<std::string> ifMatch = std::nullopt);
  QCoro::Task<DovrineDocumentWrite> patchDocument(std::string id, std::string patchText,
                                                  std::optional<std::string> revision);

 private:
  std::string records() const;
  // The record path; the id is one encoded path segment.
  std::string recordPath(const std::string& id) const;
  QCoro::Task<DovrineJson> page(int number, int perPage, std::optional<std::string> filter,
                                std::optional<std::string> sort, std::optional<std::vector<std::string>> fields);

  std::shared_ptr<DovrineClient> client_;
  std::string name_;
};
