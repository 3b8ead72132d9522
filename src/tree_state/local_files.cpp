/*
 * Derives names and folders from the text of a path alone, without touching the disk. The
 * extension checks go through endsWithNoCase, and withoutSuffix uses it to cut at most one
 * extension before a new one is added. A missing tree file name and an empty one are treated
 * alike, falling back to a family_tree name. Both kinds of slash separate folders on every
 * platform.
 */
#include "tree_state/local_files.h"

namespace local_files {

namespace {

// Only A to Z change, so the bytes of UTF-8 letters pass through and no locale plays a part.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The suffix must be given in lower case, since only the text is lowered. The size test comes
// first because the subtraction would wrap around for a shorter text.
bool endsWithNoCase(std::string_view text, std::string_view lowerSuffix) {
  return text.size() >= lowerSuffix.size() && asciiLower(text.substr(text.size() - lowerSuffix.size())) == lowerSuffix;
}

// The text without the first of `suffixes` it ends with (any case).
std::string_view withoutSuffix(std::string_view text, std::initializer_list<std::string_view> suffixes) {
  for (std::string_view suffix : suffixes) {
    if (endsWithNoCase(text, suffix)) return text.substr(0, text.size() - suffix.size());
  }
  return text;
}

}  // namespace

bool isPvoxName(std::string_view fileName) { return endsWithNoCase(fileName, ".pvox"); }

std::string fileNameOf(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::optional<std::string> folderOf(const std::optional<std::string>& path) {
  if (!path || path->empty()) return std::nullopt;
  const std::size_t cut = path->find_last_of("/\\");
  if (cut == std::string::npos) return std::string(".");
  // For "/a.ged" the separator is itself the folder; the cut below would leave an empty text.
  if (cut == 0) return path->substr(0, 1);
  return path->substr(0, cut);
}

std::string proposedGedcomName(const std::optional<std::string>& treeFileName) {
  return treeFileName && !treeFileName->empty() ? *treeFileName : std::string("family_tree.ged");
}

std::string treeStem(const std::optional<std::string>& treeFileName) {
  const std::string_view name = treeFileName && !treeFileName->empty() ? std::string_view(*treeFileName) : "family_tree";
  // ".gedcom" is tried before ".ged" only for clarity; neither is a suffix of the other.
  return std::string(withoutSuffix(name, {".gedcom", ".ged", ".pvox"}));
}

std::string proposedPvoxName(const std::optional<std::string>& treeFileName) { return treeStem(treeFileName) + ".pvox"; }

std::string withPvoxExtension(std::string_view path) {
  return isPvoxName(path) ? std::string(path) : std::string(path) + ".pvox";
}

std::string lossManifestPathFor(std::string_view gedcomPath) {
  return std::string(withoutSuffix(gedcomPath, {".gedcom", ".ged"})) + ".loss.pvox";
}

}  // namespace local_files
