#pragma once
// One recent file of the open-tree state (a local file or a server tree), its
// stored text form, and the rules of the recent-file and recent-people lists.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class MruEntryType { localFile, remote };

struct MruEntry {
  // A local file's path, or a server's canonical address text.
  std::string path;
  // The name shown: the file name, or the server tree's name.
  std::string name;
  MruEntryType type = MruEntryType::localFile;
  // The server tree's record id; none for a local file.
  std::optional<std::string> treeId{};

  // The path, or the path, "#" and the tree id.
  std::string key() const;
  // The type's name, U+0000, the path, U+0000, the name, and when a tree id is
  // set U+0000 and the tree id.
  std::string serialise() const;
  // The entry of a stored text: two parts are the older local form (path,
  // name); three or more give the type (an unknown name reads as localFile),
  // the path, the name and, from four parts on, the tree id (later parts are
  // ignored). A text without U+0000 is no entry: nothing.
  static std::optional<MruEntry> deserialise(std::string_view text);

  friend bool operator==(const MruEntry&, const MruEntry&) = default;
};

namespace mru_entry {

inline constexpr std::size_t kMaxEntries = 10;
inline constexpr std::size_t kMaxRecentPeople = 20;

// "localFile" or "remote".
std::string_view typeName(MruEntryType type);

// The list with `entry` first, every other entry of the same key removed, cut
// to the first 10.
std::vector<MruEntry> withAdded(std::vector<MruEntry> entries, MruEntry entry);
// The list without any entry of that key.
std::vector<MruEntry> withoutKey(std::vector<MruEntry> entries, std::string_view key);
// The stored texts read back; texts that are no entry are skipped.
std::vector<MruEntry> fromStored(const std::vector<std::string>& texts);
std::vector<std::string> toStored(const std::vector<MruEntry>& entries);

// The recent people with `id` moved (or put) first and cut to 20.
std::vector<std::string> withViewed(std::vector<std::string> ids, const std::string& id);

}  // namespace mru_entry
