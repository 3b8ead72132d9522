#include "base/safe_path.h"

#include <vector>

namespace base {

namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<std::string> relativeInsideFolder(std::string_view reference) {
  std::string ref(reference);
  for (char& c : ref) {
    if (c == '\\') c = '/';
    if (c == '\0') return std::nullopt;
  }
  if (ref.empty() || ref.front() == '/') return std::nullopt;  // absolute or UNC
  if (ref.size() >= 2 && isAsciiLetter(ref[0]) && ref[1] == ':') return std::nullopt;  // drive

  std::vector<std::string_view> kept;
  std::string_view rest(ref);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
      continue;
    }
    // A drive-qualified segment ("C:") means nothing on POSIX but a drive on
    // Windows; neither belongs in a reference.
    if (segment.size() >= 2 && isAsciiLetter(segment[0]) && segment[1] == ':') return std::nullopt;
    kept.push_back(segment);
  }
  if (kept.empty()) return std::nullopt;
  std::string out;
  for (const std::string_view segment : kept) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

std::optional<std::string> pathInsideFolder(std::string_view folder, std::string_view reference) {
  std::optional<std::string> relative = relativeInsideFolder(reference);
  if (!relative) return std::nullopt;
  // A hidden name (".config/autostart", ".bashrc") is never written for data.
  // The cleaned form holds no empty, "." or ".." segment: every segment that
  // starts with "." is hidden.
  for (std::size_t at = 0;;) {
    if ((*relative)[at] == '.') return std::nullopt;
    const std::size_t slash = relative->find('/', at);
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  std::string out(folder);
  if (out.empty()) return relative;
  if (out.back() != '/' && out.back() != '\\') out += '/';
  out += *relative;
  return out;
}

}  // namespace base
