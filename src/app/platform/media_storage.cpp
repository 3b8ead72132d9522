#include "app/platform/media_storage.h"

#include <QFileInfo>

#include "app/platform/app_errors.h"
#include "app/platform/data_files.h"

LocalMediaStorage::LocalMediaStorage(std::string folder) : folder_(std::move(folder)) {}

bool LocalMediaStorage::canImport() const {
  for (char c : folder_) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return true;
  }
  return false;
}

std::string LocalMediaStorage::sanitiseName(const std::string& name) { return media_storage::sanitisedName(name); }

bool LocalMediaStorage::bytesEqual(const std::string& a, const std::string& b) { return a == b; }

std::string LocalMediaStorage::resolveTarget(const std::string& mediaFolder, const std::string& name,
                                             const std::string& bytes) const {
  const auto pathOf = [&](const std::string& fileName) { return mediaFolder + "/" + fileName; };
  const auto exists = [](const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); };
  const std::string first = pathOf(name);
  if (!exists(first)) return first;
  try {
    if (bytesEqual(data_files::readLocalFile(first), bytes)) return first;
  } catch (const std::exception&) {
    // An unreadable file is never replaced: a numbered name is taken instead.
  }
  const std::string stem = media_storage::stemOf(name);
  const std::string extension = media_storage::extensionOf(name);
  for (long n = 1;; ++n) {
    const std::string candidate = pathOf(stem + " (" + std::to_string(n) + ")" + extension);
    if (!exists(candidate)) return candidate;
  }
}

QCoro::Task<std::string> LocalMediaStorage::importBytes(std::string bytes, std::string fileName) {
  const std::string mediaFolder = folder_ + "/media";
  data_files::makeFolders(mediaFolder);
  const std::string target = resolveTarget(mediaFolder, sanitiseName(fileName), bytes);
  data_files::writeFileAtomically(target, bytes);
  co_return "media/" + target.substr(mediaFolder.size() + 1);
}

QCoro::Task<void> LocalMediaStorage::writeToReference(std::string reference, std::string bytes) {
  data_files::writeInsideFolder(folder_, reference, bytes);
  co_return;
}

RemoteMediaStorage::RemoteMediaStorage(UploadFunction upload) : upload_(std::move(upload)) {}

QCoro::Task<std::string> RemoteMediaStorage::importBytes(std::string bytes, std::string fileName) {
  const std::optional<std::string> type = media_storage::pictureMediaType(bytes, fileName);
  if (!type) throw StateError("Only JPEG, PNG, GIF and WebP pictures can be stored on the server.");
  std::string reference = media_storage::serverReference(bytes, fileName, *type);
  co_await upload_(std::move(bytes), reference);
  co_return reference;
}

QCoro::Task<void> RemoteMediaStorage::writeToReference(std::string reference, std::string bytes) {
  co_await upload_(std::move(bytes), std::move(reference));
}

QCoro::Task<std::string> UnavailableMediaStorage::importBytes(std::string, std::string) {
  throw StateError("Media import is not available in this mode.");
  co_return std::string();
}

QCoro::Task<void> UnavailableMediaStorage::writeToReference(std::string, std::string) {
  throw StateError("Media import is not available in this mode.");
  co_return;
}

RemoteMediaLoader& remoteMediaLoader() {
  static RemoteMediaLoader loader;
  return loader;
}

namespace media_storage {

bool isRemoteMedia(const GedcomMedia& media) {
  return static_cast<bool>(remoteMediaLoader()) && !media.bytes() && media.digest().has_value() && media.isImage();
}

}  // namespace media_storage
