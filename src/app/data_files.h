#pragma once
// File input and output of the Qt layer. Every file is written to a temporary
// file in its folder, flushed and renamed into place, so a failed save never
// leaves a half-written file. A path named by data (a picture reference in a
// tree or a document) is read only through `readReferencedFile`.
#include <QtGlobal>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_errors.h"
#include "tree_state/file_problems.h"

namespace data_files {

// A file that could not be read or written: a PlainException whose message
// names the path, with the kind of failure and the system's reason apart, so
// that a screen can say it in the user's words.
class FileAccessError : public PlainException {
 public:
  FileAccessError(const std::string& verb, std::string path, file_problems::Access access, std::string reason)
      : PlainException(verb + " " + path + ": " + reason),
        path_(std::move(path)),
        access_(access),
        reason_(std::move(reason)) {}
  const std::string& path() const { return path_; }
  file_problems::Access access() const { return access_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  file_problems::Access access_;
  std::string reason_;
};

// The most a data-named read takes: 64 MiB.
inline constexpr qint64 kMaxReadBytes = 64LL * 1024 * 1024;

// The bytes of a file the user chose (an open tree, a recent file). Throws
// FileAccessError for a path that is no regular file or cannot be read.
std::string readLocalFile(const std::string& path);

// Writes the bytes to `path` through a temporary file in the same folder,
// flushed to disk and renamed into place. The folder must exist. Throws
// FileAccessError with the system's reason on failure; the old file, if any,
// is then untouched.
void writeFileAtomically(const std::string& path, std::string_view bytes);

// Creates `folder` with its missing parents; throws PlainException on failure.
void makeFolders(const std::string& folder);

// The bytes a picture reference names, for a document or a server: backslashes
// read as slashes; a web address gives nothing; a relative reference is taken
// in `folder`, an absolute one as it stands. Only a regular file of at most
// 64 MiB is read (never a device, pipe or folder). Bytes from outside the
// folder (an absolute reference, one that climbs out, or a link leading out)
// are given only when they start with a known media signature
// (`base::knownMediaSignature`). Nothing for anything else; never throws.
std::optional<std::string> readReferencedFile(const std::optional<std::string>& folder, std::string_view reference);

}  // namespace data_files
