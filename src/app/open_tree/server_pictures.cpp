// The pictures of an open server tree: stored once per digest, and fetched
// once per digest for every view that asks.
#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QPromise>

#include "app/open_tree/server_tree.h"
#include "app/platform/app_errors.h"
#include "app/platform/media_storage.h"

namespace {

using PictureFuture = QFuture<std::optional<std::string>>;

constexpr const char* kNoServerTree = "No shared tree is open.";

std::string pictureFilter(const std::string& treeId, const std::string& digest) {
  return dovrine_client::dovrineEq("treeId", treeId) + " && " + dovrine_client::dovrineEq("digest", digest);
}

// Looks the picture up (unless its record is known) and reads its bytes;
// none when the tree has no record of it. Touches only the session.
QCoro::Task<std::optional<std::string>> fetchPicture(std::shared_ptr<ServerTreeSession> session, std::string digest) {
  DovrineCollection media = session->client->collection("media");
  std::pair<std::string, std::string> stored;
  if (const auto known = session->serverMedia.find(digest); known != session->serverMedia.end()) {
    stored = known->second;
  } else {
    QCoro::Task<std::optional<DovrineRecord>> finding =
        media.first(std::vector<std::string>{"id", "file"}, pictureFilter(session->treeId, digest));
    const std::optional<DovrineRecord> record = co_await std::move(finding);
    if (!record) co_return std::nullopt;
    stored = storedPictureOf(*record);
    session->serverMedia[digest] = stored;
  }
  QCoro::Task<QByteArray> reading = media.fileBytes(stored.second, stored.first);
  const QByteArray bytes = co_await std::move(reading);
  co_return bytes.toStdString();
}

// Runs one fetch into its promise. A failure gives none and drops the cache
// entry (unless an upload has put the bytes there meanwhile).
QCoro::Task<void> settleFetch(std::shared_ptr<ServerTreeSession> session, std::string digest,
                              std::shared_ptr<QPromise<std::optional<std::string>>> promise) {
  std::optional<std::string> bytes;
  bool failed = false;
  try {
    QCoro::Task<std::optional<std::string>> fetching = fetchPicture(session, digest);
    bytes = co_await std::move(fetching);
  } catch (...) {
    failed = true;
  }
  if (failed) {
    const auto entry = session->pictureCache.find(digest);
    if (entry != session->pictureCache.end() && !entry->second.isFinished()) session->pictureCache.erase(entry);
  }
  promise->addResult(std::move(bytes));
  promise->finish();
}

// What the hook gives once the provider is gone.
QCoro::Task<std::optional<std::string>> noPicture() { co_return std::nullopt; }

}  // namespace

QCoro::Task<void> ServerTree::uploadPicture(std::string bytes, std::string name) {
  const Session session = session_;
  if (!session) throw StateError(kNoServerTree);
  const std::optional<std::string> type = media_storage::pictureMediaType(bytes, name);
  if (!type) throw StateError("Only JPEG, PNG, GIF and WebP pictures can be stored on the server.");
  const std::string digest = GedcomMedia::digestOf(bytes);
  QPointer<GedcomProvider> self(&provider_);
  if (!session->serverMedia.contains(digest)) {
    DovrineCollection media = session->client->collection("media");
    QCoro::Task<std::optional<DovrineRecord>> finding =
        media.first(std::vector<std::string>{"id", "file"}, pictureFilter(session->treeId, digest));
    std::optional<DovrineRecord> record = co_await std::move(finding);
    if (!record) {
      DovrineJson data{{"treeId", session->treeId}, {"digest", digest}, {"mime", *type}};
      QCoro::Task<DovrineRecord> creating =
          media.createWithFile(std::move(data), QByteArray::fromStdString(bytes),
                               std::vector<std::string>{"id", "digest", "file"}, media_storage::sanitisedName(name), *type);
      record = co_await std::move(creating);
    }
    // A tree left meanwhile learns nothing of this picture.
    if (!self || !isCurrent(session)) co_return;
    session->serverMedia[digest] = storedPictureOf(*record);
  }
  // Views of this picture get the bytes without a download.
  session->pictureCache[digest] = QtFuture::makeReadyFuture(std::optional<std::string>(std::move(bytes)));
}

QCoro::Task<std::optional<std::string>> ServerTree::loadRemoteMedia(GedcomMedia media) {
  if (!media.digest() || !session_) co_return std::nullopt;
  // Only the session is used from here on: its answer reaches no later tree.
  const Session session = session_;
  const std::string digest = *media.digest();
  PictureFuture future;
  if (const auto entry = session->pictureCache.find(digest); entry != session->pictureCache.end()) {
    future = entry->second;
  } else {
    auto promise = std::make_shared<QPromise<std::optional<std::string>>>();
    promise->start();
    future = promise->future();
    session->pictureCache.emplace(digest, future);
    settleFetch(session, digest, promise);  // runs on its own; the future carries its outcome
  }
  co_return co_await future;
}

void ServerTree::serveRemotePictures() {
  QPointer<GedcomProvider> self(&provider_);
  // The server half lives as long as its provider.
  remoteMediaLoader() = [self, this](GedcomMedia media) {
    return self ? loadRemoteMedia(std::move(media)) : noPicture();
  };
}
