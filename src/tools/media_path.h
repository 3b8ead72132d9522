#pragma once
// Picture references as file paths, by the path rules of a platform. A
// reference is a path text (forward slashes, or backslashes from Windows
// files); relative ones are read against the tree's folder.
#include <optional>
#include <string>
#include <string_view>

enum class PathStyle {
  // "/" separates; a path is absolute when it begins with "/".
  posix,
  // "\" (or "/") separates; a path is absolute when it begins with a
  // separator (a root-relative path or a UNC name) or with a drive letter, ":"
  // and a separator.
  windows,
};

namespace media_path {

// The rules of the platform the program runs on.
PathStyle hostStyle();

bool isAbsolute(std::string_view path, PathStyle style);

// The folder and the path joined by the platform's separator (none added
// when the folder already ends with one); the path alone when the folder is
// empty.
std::string join(std::string_view folder, std::string_view path, PathStyle style);

// A picture reference as a file path: every backslash becomes a forward
// slash; a relative result is joined to the folder when one is given.
std::string resolve(std::string_view reference, const std::optional<std::string>& folder,
                    PathStyle style = hostStyle());

}  // namespace media_path
