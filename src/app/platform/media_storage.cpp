/*
 * Puts picture bytes where a tree can find them again and hands back the reference text that names
 * them. The local store turns a picked name into a path under "media", cuts the reference out of
 * that path and writes through `data_files::writeInsideFolder`; the remote store builds a
 * reference from the bytes, name and type, then awaits its upload function. The third store throws
 * from both operations. An import chooses its reference itself, while `writeToReference` uses the
 * caller's as given.
 */
#include "app/platform/media_storage.h"

#include <filesystem>
#include <system_error>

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
  namespace fs = std::filesystem;
  const auto pathOf = [&](const std::string& fileName) { return mediaFolder + "/" + fileName; };
  // A link counts as taken, a dangling one too: the write never goes through one.
  const auto taken = [](const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
  };
  const std::string first = pathOf(name);
  if (!taken(first)) return first;
  std::error_code ec;
  // `symlink_status` describes the link itself, so a link to an identical file is not reused and
  // falls through to the numbering.
  if (fs::is_regular_file(fs::symlink_status(first, ec))) {
    try {
      if (bytesEqual(data_files::readLocalFile(first), bytes)) return first;
    } catch (const std::exception&) {
      // An unreadable file is never replaced: a numbered name is taken instead.
    }
  }
  const std::string stem = media_storage::stemOf(name);
  const std::string extension = media_storage::extensionOf(name);
  // Numbered names are tested only for being free, not for equal bytes: with other pictures under
  // "a.jpg" and "a (1).jpg", the result is "a (2).jpg".
  for (long n = 1;; ++n) {
    const std::string candidate = pathOf(stem + " (" + std::to_string(n) + ")" + extension);
    if (!taken(candidate)) return candidate;
  }
}

QCoro::Task<std::string> LocalMediaStorage::importBytes(std::string bytes, std::string fileName) {
  // A hidden name would be refused by the folder's writer; the picture keeps
  // its name without the leading dots.
  std::string name = sanitiseName(fileName);
  const std::size_t visible = name.find_first_not_of('.');
  name = visible == std::string::npos ? "image" : name.substr(visible);
  const std::string mediaFolder = folder_ + "/media";
  const std::string target = resolveTarget(mediaFolder, name, bytes);
  // Cutting by length works because `resolveTarget` puts exactly the folder and one slash before
  // the name: "/t/media/a (1).jpg" loses nine characters and gives "media/a (1).jpg".
  std::string reference = "media/" + target.substr(mediaFolder.size() + 1);
  // Through the folder's one writer: a "media" link that leads out of the
  // tree's folder is refused, not written through.
  data_files::writeInsideFolder(folder_, reference, bytes);
  co_return reference;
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
  // The reference is built before this line because the bytes are moved away here. An upload that
  // throws ends the import, so the caller gets no reference.
  co_await upload_(std::move(bytes), reference);
  co_return reference;
}

QCoro::Task<void> RemoteMediaStorage::writeToReference(std::string reference, std::string bytes) {
  co_await upload_(std::move(bytes), std::move(reference));
}

QCoro::Task<std::string> UnavailableMediaStorage::importBytes(std::string, std::string) {
  throw StateError("Media import is not available in this mode.");
  // Never reached, but it makes the function a coroutine: the error is kept in the task and thrown
  // to whoever awaits it, not out of the call.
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
