#pragma once
// The naming rules of opening and saving local trees: which names open as a
// genealogy document, the names the save dialogs propose, and where the loss
// manifest of a GEDCOM export goes.
#include <optional>
#include <string>
#include <string_view>

namespace local_files {

// The name, lower-cased, ends with ".pvox".
bool isPvoxName(std::string_view fileName);
// The part of a path after the last "/" or "\".
std::string fileNameOf(std::string_view path);
// The folder part of a path (before the last "/" or "\"); nothing for a blank
// path, "." for a bare name, "/" for a file at the root.
std::optional<std::string> folderOf(const std::optional<std::string>& path);
// The tree's file name unchanged, else "family_tree.ged".
std::string proposedGedcomName(const std::optional<std::string>& treeFileName);
// The tree's file name (or "family_tree") less a final ".ged", ".gedcom" or
// ".pvox" (any case).
std::string treeStem(const std::optional<std::string>& treeFileName);
// The stem followed by ".pvox".
std::string proposedPvoxName(const std::optional<std::string>& treeFileName);
// The path with ".pvox" appended unless it already ends so (any case).
std::string withPvoxExtension(std::string_view path);
// The GEDCOM path less a final ".ged" or ".gedcom" (any case), then ".loss.pvox".
std::string lossManifestPathFor(std::string_view gedcomPath);

}  // namespace local_files
