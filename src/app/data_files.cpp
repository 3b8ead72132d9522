#include "app/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QSaveFile>
#include <filesystem>
#include <system_error>

#include "app/app_errors.h"
#include "base/media_signature.h"
#include "base/safe_path.h"
#include "models/media_storage.h"

namespace data_files {

namespace {

// Reads a regular file of at most `limit` bytes. The file is opened without
// blocking (a pipe never stalls the open) and checked on the open handle, so
// it cannot be swapped between the check and the read.
std::optional<std::string> readRegularFile(const std::string& path, qint64 limit, std::string* reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (reason) *reason = std::generic_category().message(errno);
    return std::nullopt;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (reason) *reason = "not a regular file";
    return std::nullopt;
  }
  if (limit >= 0 && info.st_size > limit) {
    if (reason) *reason = "the file is too large";
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (reason) *reason = std::generic_category().message(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (limit >= 0 && static_cast<qint64>(bytes.size()) > limit) {
      if (reason) *reason = "the file is too large";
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

bool isWebAddress(std::string_view reference) {
  std::string lower(reference.substr(0, 8));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.starts_with("http://") || lower.starts_with("https://");
}

}  // namespace

std::string readLocalFile(const std::string& path) {
  std::string reason;
  auto bytes = readRegularFile(path, -1, &reason);
  if (!bytes) throw PlainException("Cannot read " + path + ": " + reason);
  return std::move(*bytes);
}

void writeFileAtomically(const std::string& path, std::string_view bytes) {
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) {
    throw PlainException("Cannot write " + path + ": " + file.errorString().toStdString());
  }
  if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
    const std::string reason = file.errorString().toStdString();
    file.cancelWriting();
    throw PlainException("Cannot write " + path + ": " + reason);
  }
  if (!file.commit()) throw PlainException("Cannot write " + path + ": " + file.errorString().toStdString());
}

void makeFolders(const std::string& folder) {
  if (!QDir().mkpath(QString::fromStdString(folder))) throw PlainException("Cannot create the folder " + folder);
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
