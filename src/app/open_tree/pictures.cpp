// The picture operations of the open tree: a person's picture list edited
// through tree_state/media_edits, the picture store the tree imports into,
// and a located file attached to the pictures that name it. A server tree's
// pictures are the server half's (server_pictures.cpp).
#include <QPointer>

#include "app/open_tree/server_tree.h"
#include "app/platform/app_errors.h"
#include "app/platform/media_storage.h"
#include "tree_state/media_edits.h"

using media_edits::MediaList;

namespace {

constexpr const char* kNoServerTree = "No shared tree is open.";

// What the store gives once the provider is gone.
QCoro::Task<void> noServerTree() {
  throw StateError(kNoServerTree);
  co_return;
}

}  // namespace

void GedcomProvider::setIndividualMedia(const std::string& personId,
                                        const std::function<MediaList(const MediaList&)>& change) {
  if (viewOnly() || !state_.document) return;
  if (auto edited = media_edits::withIndividualMedia(*state_.document, personId, change)) commit(std::move(*edited));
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
  if (server_->isOpen()) {
    QPointer<GedcomProvider> self(const_cast<GedcomProvider*>(this));
    return std::make_unique<RemoteMediaStorage>([self](std::string bytes, std::string reference) {
      return self ? self->server_->uploadPicture(std::move(bytes), std::move(reference)) : noServerTree();
    });
  }
  if (auto folder = gedcomDirectory()) return std::make_unique<LocalMediaStorage>(*folder);
  return std::make_unique<UnavailableMediaStorage>();
}

bool GedcomProvider::canManageMedia() const { return mediaStorage()->canImport(); }

QCoro::Task<void> GedcomProvider::resolveMediaFile(std::string reference, std::string bytes) {
  if (viewOnly()) co_return;
  const std::unique_ptr<MediaStorage> storage = mediaStorage();
  const std::optional<std::string> pathBefore = state_.filePath;
  const std::optional<std::string> treeBefore = remoteTreeId();
  // The bytes are stored before the tree changes; a failure passes as it is.
  QCoro::Task<void> write = storage->writeToReference(reference, bytes);
  co_await std::move(write);
  const bool sameTree = state_.filePath == pathBefore && remoteTreeId() == treeBefore;
  if (state_.document && sameTree) {
    const std::string digest = GedcomMedia::digestOf(bytes);
    const GedcomDocument snapshot = *state_.document;
    for (const auto& [id, person] : snapshot.individuals()) {
      if (!media_edits::withDigest(person.media(), reference, digest)) continue;
      setIndividualMedia(id, [&](const MediaList& list) {
        return media_edits::withDigest(list, reference, digest).value_or(list);
      });
    }
  }
  notify();
}
