#pragma once
// Picture stores: where the open tree imports a picture and writes one to a
// known reference. A local tree keeps pictures in the "media" folder beside
// its file; a server tree uploads them; otherwise no store is available.
// Also the app-wide hook that loads pictures of a server tree or shared view.
#include <QCoro/QCoroTask>
#include <functional>
#include <optional>
#include <string>

#include "models/gedcom_media.h"
#include "models/media_storage.h"

class MediaStorage {
 public:
  virtual ~MediaStorage() = default;
  // Whether pictures can be added to this store.
  virtual bool canImport() const = 0;
  // Stores the picked picture and gives the reference to put into the
  // person's picture entry.
  virtual QCoro::Task<std::string> importBytes(std::string bytes, std::string fileName) = 0;
  // Stores the bytes so that the reference finds them.
  virtual QCoro::Task<void> writeToReference(std::string reference, std::string bytes) = 0;
};

class LocalMediaStorage : public MediaStorage {
 public:
  explicit LocalMediaStorage(std::string folder);
  const std::string& folder() const { return folder_; }

  // True when the folder text is not blank.
  bool canImport() const override;
  // Copies into the folder's "media" subfolder (created when missing) under
  // the picked file's last path element, leading dots dropped ("image" when
  // blank); an existing file with the same bytes is reused, another name (or
  // a link) gets " (1)", " (2)" … before its extension. Gives "media/" and the
  // file's name. Written as `writeToReference` writes: a "media" folder that
  // is a link leading out of the folder is refused with a StateError.
  QCoro::Task<std::string> importBytes(std::string bytes, std::string fileName) override;
  // Writes the file the reference names inside the folder, creating its
  // folders (`data_files::writeInsideFolder`). A reference that would lie
  // outside the folder (absolute, a drive, a share, "..", a folder link
  // leading out) or names a hidden file, and a file that is a link, are
  // refused with a StateError.
  QCoro::Task<void> writeToReference(std::string reference, std::string bytes) override;

 private:
  static std::string sanitiseName(const std::string& name);
  // The file to write: the name when free or holding the same bytes, else
  // the first free numbered name.
  std::string resolveTarget(const std::string& mediaFolder, const std::string& name, const std::string& bytes) const;
  static bool bytesEqual(const std::string& a, const std::string& b);

  std::string folder_;
};

class RemoteMediaStorage : public MediaStorage {
 public:
  // The open tree's upload of bytes under a reference.
  using UploadFunction = std::function<QCoro::Task<void>(std::string bytes, std::string reference)>;
  explicit RemoteMediaStorage(UploadFunction upload);

  bool canImport() const override { return true; }
  // Types the picture by its signature, else its name (StateError "Only JPEG,
  // PNG, GIF and WebP pictures can be stored on the server." otherwise),
  // uploads it as "media/<12 hex>-<stem>.<ext>" and gives that reference.
  QCoro::Task<std::string> importBytes(std::string bytes, std::string fileName) override;
  QCoro::Task<void> writeToReference(std::string reference, std::string bytes) override;

 private:
  UploadFunction upload_;
};

class UnavailableMediaStorage : public MediaStorage {
 public:
  bool canImport() const override { return false; }
  // Both fail with StateError "Media import is not available in this mode.".
  QCoro::Task<std::string> importBytes(std::string bytes, std::string fileName) override;
  QCoro::Task<void> writeToReference(std::string reference, std::string bytes) override;
};

// Loads the bytes of a picture of the open server tree or shared view.
using RemoteMediaLoader = std::function<QCoro::Task<std::optional<std::string>>(GedcomMedia media)>;

// The app-wide picture-loading hook: set while a server tree or a shared view
// is open, empty otherwise. Only the open-tree state sets and clears it.
RemoteMediaLoader& remoteMediaLoader();

namespace media_storage {

// True when the hook is set and the picture carries no bytes, has a digest
// and is an image.
bool isRemoteMedia(const GedcomMedia& media);

}  // namespace media_storage
