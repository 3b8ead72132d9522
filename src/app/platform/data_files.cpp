#include "app/platform/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/platform/app_errors.h"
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

ReadFailure failureOf(int errorNumber) {
  return {file_problems::accessOf(errorNumber), std::generic_category().message(errorNumber)};
}

// Reads a regular file of at most `limit` bytes. The file is opened without
// blocking (a pipe never stalls the open) and checked on the open handle, so
// it cannot be swapped between the check and the read.
std::optional<std::string> readRegularFile(const std::string& path, qint64 limit, ReadFailure* failure) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (failure) *failure = failureOf(errno);
    return std::nullopt;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (failure) *failure = {file_problems::Access::notAFile, "not a regular file"};
    return std::nullopt;
  }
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
      if (errno == EINTR) continue;
      if (failure) *failure = failureOf(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (limit >= 0 && static_cast<qint64>(bytes.size()) > limit) {
      if (failure) *failure = {file_problems::Access::other, "the file is too large"};
      return std::nullopt;
    }
  }
  return bytes;
}

// Whether `path` lies inside `folder`, links resolved.
bool liesInside(const std::string& folder, const std::string& path) {
  std::error_code ec;
  const auto base = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  const auto target = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  auto b = base.begin();
  auto t = target.begin();
  for (; b != base.end(); ++b, ++t) {
    if (b->empty()) continue;  // a trailing separator
    if (t == target.end() || *b != *t) return false;
  }
  return true;
}

// The cause of a failed file operation in words: a full disk, or a quota
// used up, is named as such; anything else as the system words it.
std::string reasonOf(int error) {
  if (error == ENOSPC || error == EDQUOT) return "No space left on the disk";
  return std::generic_category().message(error);
}

[[noreturn]] void failWriting(const std::string& path, int error) {
  throw FileAccessError("Cannot write", path, file_problems::accessOf(error), reasonOf(error));
}

// Writes the bytes to a new temporary file beside `path`, flushed to disk,
// and renames it over `path`: an entry already at `path` (a link included) is
// replaced, never written through. The temporary file is removed on failure.
void writeReplacing(const std::string& path, std::string_view bytes) {
  struct stat existing {};
  const bool replacing = ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(QRandomGenerator::system()->generate64()));
    temporary = path + suffix;
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 16)) failWriting(path, errno);
  }
  const auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    failWriting(path, error);
  };
  if (replacing && ::fchmod(fd, existing.st_mode & 07777) != 0) fail(errno);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<std::size_t>(put);
  }
  if (::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    failWriting(path, error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    failWriting(path, error);
  }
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
  // A path the user chose that is a link is written where the link leads.
  std::error_code ec;
  const std::filesystem::path chosen(path);
  std::string target = path;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(chosen, ec))) {
    const auto resolved = std::filesystem::weakly_canonical(chosen, ec);
    if (!ec) target = resolved.string();
  }
  writeReplacing(target, bytes);
}

void makeFolders(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw PlainException("Cannot create the folder " + folder + ": " + reasonOf(ec.value()));
}

void writeInsideFolder(const std::string& folder, std::string_view reference, std::string_view bytes) {
  namespace fs = std::filesystem;
  const std::optional<std::string> lexical = base::pathInsideFolder(folder, reference);
  if (!lexical) throw StateError(kOutsideFolder);
  const fs::path target(*lexical);
  const fs::path parent = target.parent_path();
  // No folder is made on a way that leads out: the deepest entry that
  // exists on it must lie inside, links resolved.
  // (The lexical path is the folder's text followed by the reference.)
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::error_code ec;
  fs::path existing = parent;
  while (existing.native().size() > base.size() && !fs::exists(fs::symlink_status(existing, ec))) {
    existing = existing.parent_path();
  }
  if (!liesInside(folder, existing.string())) throw StateError(kOutsideFolder);
  makeFolders(parent.string());
  if (!liesInside(folder, parent.string())) throw StateError(kOutsideFolder);
  if (fs::is_symlink(fs::symlink_status(target, ec))) throw StateError(kLinkTarget);
  writeReplacing(target.string(), bytes);
}

std::optional<std::string> readReferencedFile(const std::optional<std::string>& folder, std::string_view reference) {
  std::string ref(reference);
  for (char& c : ref) {
    if (c == '\\') c = '/';
  }
  if (ref.empty() || isWebAddress(ref) || ref.find('\0') != std::string::npos) return std::nullopt;
  const std::string path = media_storage::resolveMediaPath(ref, folder);
  const bool inside = folder && base::relativeInsideFolder(ref) && liesInside(*folder, path);
  auto bytes = readRegularFile(path, kMaxReadBytes, nullptr);
  if (!bytes) return std::nullopt;
  if (!inside && !base::knownMediaSignature(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace data_files
