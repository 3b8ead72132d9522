#pragma once
// Paths named by data (a picture reference, an export path found in a document
// or a GEDCOM file). Writing through such a path must never leave the folder it
// belongs to.
#include <optional>
#include <string>
#include <string_view>

namespace base {

// The path at which `reference` lies inside `folder`, for writing: backslashes
// read as slashes, "." segments and empty segments dropped, ".." segments
// resolved inside the reference. Nothing when the reference is empty (or only
// "." segments), absolute ("/x"), names a drive ("C:", "c:x") or a UNC share
// ("//server", "\\server"), holds a NUL character, climbs above the folder
// with "..", or names a hidden file or folder (a segment other than "." and
// ".." that starts with ".", such as ".config"). The result is the folder, "/"
// and the cleaned reference (the folder as given, a trailing slash not
// doubled). It is lexical: links are resolved by the writer
// (`data_files::writeInsideFolder` in the Qt layer).
std::optional<std::string> pathInsideFolder(std::string_view folder, std::string_view reference);

// The cleaned relative form of `reference` as `pathInsideFolder` computes it
// (segments joined by "/"), or nothing where it refuses; hidden segments are
// kept (only a write refuses them).
std::optional<std::string> relativeInsideFolder(std::string_view reference);

}  // namespace base
