/*
 * Turns picture references into file paths by text work alone: resolve unifies the slashes, then
 * isAbsolute decides whether join prepends the folder.
 */
#include "tools/media_path.h"

namespace media_path {

namespace {

bool isSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

PathStyle hostStyle() {
#ifdef _WIN32
  return PathStyle::windows;
#else
  return PathStyle::posix;
#endif
}

bool isAbsolute(std::string_view path, PathStyle style) {
  if (path.empty()) return false;
  if (isSeparator(path[0], style)) return true;
  // The size check keeps path[2] in range; "C:/a.jpg" passes, "C:a.jpg" counts as relative.
  return style == PathStyle::windows && path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == ':' &&
         isSeparator(path[2], style);
}

std::string join(std::string_view folder, std::string_view path, PathStyle style) {
  if (folder.empty()) return std::string(path);
  std::string out(folder);
  // The early return for an empty folder keeps back() valid.
  if (!isSeparator(out.back(), style)) out += style == PathStyle::windows ? '\\' : '/';
  out += path;
  return out;
}

std::string resolve(std::string_view reference, const std::optional<std::string>& folder, PathStyle style) {
  std::string path(reference);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // Tested after the slash change, so "\pics\a.jpg" counts as absolute under posix rules too.
  if (!folder || isAbsolute(path, style)) return path;
  return join(*folder, path, style);
}

}  // namespace media_path
