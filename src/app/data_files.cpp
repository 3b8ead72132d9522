/*
 * Reads files through POSIX calls and writes them through QSaveFile. Both public readers go
 * through readRegularFile: readLocalFile sets no limit and turns the failure into a
 * FileAccessError, while readReferencedFile sets kMaxReadBytes and answers every refusal with
 * nothing. For a reference, the place of the file decides how much is asked of its content, so the
 * path is resolved and judged before the bytes are.
 */
#include "app/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <filesystem>
#include <system_error>

#include "app/app_errors.h"
#include "base/media_signature.h"
#include "base/safe_path.h"
#include "models/media_storage.h"

namespace data_files {

namespace {

// Why a read failed: its kind and the system's words.
struct ReadFailure {
  file_problems::Access access = file_problems::Access::other;
  std::string reason;
};

// Takes the number as an argument so that the caller picks up errno right after the failed call,
// before another call can change it.
ReadFailure failureOf(int errorNumber) {
  return {file_problems::accessOf(errorNumber), std::generic_category().message(errorNumber)};
}

// Reads a regular file of at most `limit` bytes. The file is opened without
// blocking (a pipe never stalls the open) and checked on the open handle, so
// it cannot be swapped between the check and the read.
std::optional<std::string> readRegularFile(const std::string& path, qint64 limit, ReadFailure* failure) {
  // O_NONBLOCK does not alter reads of a regular file, the only kind that passes the check below.
  // O_CLOEXEC keeps the handle out of programs started meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (failure) *failure = failureOf(errno);
    return std::nullopt;
  }
  // Closes the handle on each way out, including an exception from the growing string.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // A folder can be opened read-only as well, so it is this test that turns it away.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (failure) *failure = {file_problems::Access::notAFile, "not a regular file"};
    return std::nullopt;
  }
  // A negative limit means none. The size test here spares reading a file that is already too
  // large.
  if (limit >= 0 && info.st_size > limit) {
    if (failure) *failure = {file_problems::Access::other, "the file is too large"};
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // A signal interrupted the read before it got any bytes; nothing is lost by trying again.
      if (errno == EINTR) continue;
      if (failure) *failure = failureOf(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // Counted again because the file may grow after fstat. At most one buffer, 65536 bytes, is
    // held beyond the limit.
    if (limit >= 0 && static_cast<qint64>(bytes.size()) > limit) {
      if (failure) *failure = {file_problems::Access::other, "the file is too large"};
      return std::nullopt;
    }
  }
  return bytes;
}

// The kind of a failed write, told by Qt's error and the folder.
file_problems::Access writeAccess(const QSaveFile& file, const std::string& path) {
  // Qt's own error is used where it is specific; the rest is worked out from the state of the
  // folder and the target.
  switch (file.error()) {
    case QFileDevice::PermissionsError:
      return file_problems::Access::noPermission;
    case QFileDevice::ResourceError:
      return file_problems::Access::diskFull;
    default:
      break;
  }
  const QFileInfo target(QString::fromStdString(path));
  // Asked before the writable test, since a missing folder is not writable either and would be
  // reported as a permission problem.
  if (!target.absoluteDir().exists()) return file_problems::Access::missing;
  if (target.isDir()) return file_problems::Access::notAFile;
  if (!QFileInfo(target.absolutePath()).isWritable()) return file_problems::Access::noPermission;
  return file_problems::Access::other;
}

// Whether `path` lies inside `folder`, links resolved.
bool liesInside(const std::string& folder, const std::string& path) {
  std::error_code ec;
  // weakly_canonical also accepts a path whose last parts do not exist: it resolves the links in
  // the existing part and tidies the rest.
  const auto base = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  const auto target = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  auto b = base.begin();
  auto t = target.begin();
  // Compared part by part, not as text: "/data/tree2/a.png" begins with the letters of
  // "/data/tree" but does not lie in it.
  for (; b != base.end(); ++b, ++t) {
    if (b->empty()) continue;  // a trailing separator
    if (t == target.end() || *b != *t) return false;
  }
  return true;
}

bool isWebAddress(std::string_view reference) {
  std::string lower(reference.substr(0, 8));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.starts_with("http://") || lower.starts_with("https://");
}

}  // namespace

std::string readLocalFile(const std::string& path) {
  ReadFailure failure;
  auto bytes = readRegularFile(path, -1, &failure);
  if (!bytes) throw FileAccessError("Cannot read", path, failure.access, failure.reason);
  return std::move(*bytes);
}

void writeFileAtomically(const std::string& path, std::string_view bytes) {
  QSaveFile file(QString::fromStdString(path));
  // Takes the kind and the reason before cancelWriting, while the error is still the one that
  // stopped the save. It always throws, so the lines after each check run only on success.
  const auto fail = [&] {
    const file_problems::Access access = writeAccess(file, path);
    const std::string reason = file.errorString().toStdString();
    file.cancelWriting();
    throw FileAccessError("Cannot write", path, access, reason);
  };
  if (!file.open(QIODevice::WriteOnly)) fail();
  // A short write counts as a failure too, so a truncated file is never committed.
  if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) fail();
  // Only this puts the new file in place; leaving earlier makes QSaveFile drop the temporary one.
  if (!file.commit()) fail();
}

void makeFolders(const std::string& folder) {
  // mkpath also succeeds when the folder is already there, so repeated calls do no harm.
  if (!QDir().mkpath(QString::fromStdString(folder))) throw PlainException("Cannot create the folder " + folder);
}

std::optional<std::string> readReferencedFile(const std::optional<std::string>& folder, std::string_view reference) {
  std::string ref(reference);
  for (char& c : ref) {
    if (c == '\\') c = '/';
  }
  // A NUL is refused because c_str() would end the path there and another file would be opened.
  // Slashes are already turned, so "http:\\host" counts as a web address too.
  if (ref.empty() || isWebAddress(ref) || ref.find('\0') != std::string::npos) return std::nullopt;
  const std::string path = media_storage::resolveMediaPath(ref, folder);
  // All three are needed: without a folder nothing is inside, the text of the reference must not
  // climb out, and the resolved path must not leave through a link.
  const bool inside = folder && base::relativeInsideFolder(ref) && liesInside(*folder, path);
  auto bytes = readRegularFile(path, kMaxReadBytes, nullptr);
  if (!bytes) return std::nullopt;
  // Inside the folder, content of any kind is given.
  if (!inside && !base::knownMediaSignature(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace data_files
