// The picture operations of the open tree: a person's picture list edited
// through tree_state/media_edits, the picture store the tree imports into,
// a located file attached to the pictures that name it, and the pictures of
// a server tree stored and fetched once per digest.
#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QPromise>

#include "app/open_tree/gedcom_provider.h"
#include "app/server/session.h"

using media_edits::MediaList;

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

// What the hooks give once the provider is gone.
QCoro::Task<std::optional<std::string>> noPicture() { co_return std::nullopt; }
QCoro::Task<void> noServerTree() {
  throw StateError(kNoServerTree);
  co_return;
}

}  // namespace

void GedcomProvider::setIndividualMedia(const std::string& personId,
                                        const std::function<MediaList(const MediaList&)>& change) {
  if (viewOnly() || !document_) return;
  if (auto edited = media_edits::withIndividualMedia(*document_, personId, change)) commit(std::move(*edited));
}

void GedcomProvider::addMedia(const std::string& personId, GedcomMedia media) {
  setIndividualMedia(personId, [&](const MediaList& list) { return media_edits::added(list, media); });
}

void GedcomProvider::removeMedia(const std::string& personId, std::int64_t index) {
  setIndividualMedia(personId, [&](const MediaList& list) { return media_edits::removed(list, index); });
}

void GedcomProvider::reorderMedia(const std::string& personId, std::int64_t from, std::int64_t to) {
  setIndividualMedia(personId, [&](const MediaList& list) { return media_edits::reordered(list, from, to); });
}

void GedcomProvider::updateMediaTitle(const std::string& personId, std::int64_t index, const std::string& title) {
  setIndividualMedia(personId, [&](const MediaList& list) { return media_edits::retitled(list, index, title); });
}

void GedcomProvider::makeMediaPrimary(const std::string& personId, std::int64_t index) {
  setIndividualMedia(personId, [&](const MediaList& list) { return media_edits::madePrimary(list, index); });
}

void GedcomProvider::setMediaCrop(const std::string& personId, std::int64_t index, std::optional<MediaCrop> crop) {
  setIndividualMedia(personId, [&](const MediaList& list) { return media_edits::cropped(list, index, crop); });
}

std::unique_ptr<MediaStorage> GedcomProvider::mediaStorage() const {
  // A server tree keeps its server store even when a local save gave it a file path.
  if (isServerTree()) {
    QPointer<GedcomProvider> self(const_cast<GedcomProvider*>(this));
    return std::make_unique<RemoteMediaStorage>([self](std::string bytes, std::string reference) {
      return self ? self->uploadPicture(std::move(bytes), std::move(reference)) : noServerTree();
    });
  }
  if (auto folder = gedcomDirectory()) return std::make_unique<LocalMediaStorage>(*folder);
  return std::make_unique<UnavailableMediaStorage>();
}

bool GedcomProvider::canManageMedia() const { return mediaStorage()->canImport(); }

QCoro::Task<void> GedcomProvider::resolveMediaFile(std::string reference, std::string bytes) {
  if (viewOnly()) co_return;
  const std::unique_ptr<MediaStorage> storage = mediaStorage();
  const std::optional<std::string> pathBefore = filePath_;
  const std::optional<std::string> treeBefore = remoteTreeId();
  // The bytes are stored before the tree changes; a failure passes as it is.
  QCoro::Task<void> write = storage->writeToReference(reference, bytes);
  co_await std::move(write);
  const bool sameTree = filePath_ == pathBefore && remoteTreeId() == treeBefore;
  if (document_ && sameTree) {
    const std::string digest = GedcomMedia::digestOf(bytes);
    const GedcomDocument snapshot = *document_;
    for (const auto& [id, person] : snapshot.individuals()) {
      if (!media_edits::withDigest(person.media(), reference, digest)) continue;
      setIndividualMedia(id, [&](const MediaList& list) {
        return media_edits::withDigest(list, reference, digest).value_or(list);
      });
    }
  }
  notify();
}

QCoro::Task<void> GedcomProvider::uploadPicture(std::string bytes, std::string name) {
  const Session session = session_;
  if (!session) throw StateError(kNoServerTree);
  const std::optional<std::string> type = media_storage::pictureMediaType(bytes, name);
  if (!type) throw StateError("Only JPEG, PNG, GIF and WebP pictures can be stored on the server.");
  const std::string digest = GedcomMedia::digestOf(bytes);
  QPointer<GedcomProvider> self(this);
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

QCoro::Task<std::optional<std::string>> GedcomProvider::loadRemoteMedia(GedcomMedia media) {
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

void GedcomProvider::serveRemotePictures() {
  QPointer<GedcomProvider> self(this);
  remoteMediaLoader() = [self](GedcomMedia media) {
    return self ? self->loadRemoteMedia(std::move(media)) : noPicture();
  };
}
