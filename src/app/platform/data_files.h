#pragma once
// File input and output of the Qt layer. Every file is written to a temporary
// file in its folder, flushed and renamed into place, so a failed save never
// leaves a half-written file. A path named by data (a picture reference in a
// tree or a document) is read only through `readReferencedFile`.
#include <QtGlobal>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/app_errors.h"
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
// flushed to disk and renamed into place; a path that is a link is written
// where the link leads (the user chose it). The folder must exist. Throws
// FileAccessError "Cannot write <path>: <reason>" on failure, the reason
// "No space left on the disk" for a full disk or a used-up quota, else the
// system's words; the old file, if any, is then untouched.
void writeFileAtomically(const std::string& path, std::string_view bytes);

// Creates `folder` with its missing parents; throws PlainException with the
// reason (as `writeFileAtomically` words it) on failure.
void makeFolders(const std::string& folder);

// The sentences of a refused data-named write.
inline constexpr const char* kOutsideFolder = "This picture's file would lie outside the tree's folder.";
inline constexpr const char* kLinkTarget = "This picture's file is a link, which Veldra does not write through.";

// Writes the bytes to the file a data-named reference (a picture of the tree,
// a carried picture) names inside `folder`, creating its missing folders. The
// reference must pass `base::pathInsideFolder` (nothing absolute, no drive or
// share, no climbing out, no hidden name); the folders on the way must lie
// inside `folder` with their links resolved, before and after any is made;
// and the file must not be a link (a dangling one included). Throws
// StateError with `kOutsideFolder` or `kLinkTarget` for a refused path, and
// as `writeFileAtomically` for a failed write; the file is never written
// through a link.
void writeInsideFolder(const std::string& folder, std::string_view reference, std::string_view bytes);

// The bytes a picture reference names, for a document or a server: backslashes
// read as slashes; a web address gives nothing; a relative reference is taken
// in `folder`, an absolute one as it stands. Only a regular file of at most
// 64 MiB is read (never a device, pipe or folder). Bytes from outside the
// folder (an absolute reference, one that climbs out, or a link leading out)
// are given only when they start with a known media signature
// (`base::knownMediaSignature`). Nothing for anything else; never throws.
std::optional<std::string> readReferencedFile(const std::optional<std::string>& folder, std::string_view reference);

}  // namespace data_files
