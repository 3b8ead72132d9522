/*
 * Converts recent entries to and from U+0000-separated texts and keeps the recent lists short,
 * newest first. An entry's identity in the list is its key, so withAdded removes the old entry of
 * that key through withoutKey before it inserts the new one. fromStored and toStored apply the
 * text form to whole lists without reordering or shortening them.
 */
#include "tree_state/mru_entry.h"

#include <algorithm>

std::string MruEntry::key() const { return treeId ? path + "#" + *treeId : path; }

std::string MruEntry::serialise() const {
  std::string text(mru_entry::typeName(type));
  // Appended as a char, since a "\0" literal would be read as an empty C string and add nothing.
  text += '\0';
  text += path;
  text += '\0';
  text += name;
  if (treeId) {
    text += '\0';
    text += *treeId;
  }
  return text;
}

std::optional<MruEntry> MruEntry::deserialise(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t nul = text.find('\0', start);
    if (nul == std::string_view::npos) {
      // The rest after the last U+0000 is a part even when empty, so a text ending in U+0000 after
      // the name yields a tree id that is set but empty.
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, nul - start));
    start = nul + 1;
  }
  if (parts.size() < 2) return std::nullopt;
  MruEntry entry;
  // serialise writes at least three parts, so two parts can only be the older form; the type stays
  // localFile.
  if (parts.size() == 2) {
    entry.path = parts[0];
    entry.name = parts[1];
    return entry;
  }
  entry.type = parts[0] == "remote" ? MruEntryType::remote : MruEntryType::localFile;
  entry.path = parts[1];
  entry.name = parts[2];
  if (parts.size() >= 4) entry.treeId = std::string(parts[3]);
  return entry;
}

namespace mru_entry {

std::string_view typeName(MruEntryType type) { return type == MruEntryType::remote ? "remote" : "localFile"; }

std::vector<MruEntry> withAdded(std::vector<MruEntry> entries, MruEntry entry) {
  // The key is taken before the entry is moved from.
  const std::string key = entry.key();
  entries = withoutKey(std::move(entries), key);
  entries.insert(entries.begin(), std::move(entry));
  if (entries.size() > kMaxEntries) entries.resize(kMaxEntries);
  return entries;
}

std::vector<MruEntry> withoutKey(std::vector<MruEntry> entries, std::string_view key) {
  std::erase_if(entries, [&](const MruEntry& e) { return e.key() == key; });
  return entries;
}

std::vector<MruEntry> fromStored(const std::vector<std::string>& texts) {
  std::vector<MruEntry> entries;
  for (const std::string& text : texts) {
    if (auto entry = MruEntry::deserialise(text)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<std::string> toStored(const std::vector<MruEntry>& entries) {
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const MruEntry& entry : entries) texts.push_back(entry.serialise());
  return texts;
}

std::vector<std::string> withViewed(std::vector<std::string> ids, const std::string& id) {
  // Only the first match is erased, which suffices while the list holds each id once, as this
  // function keeps it.
  if (auto it = std::find(ids.begin(), ids.end(), id); it != ids.end()) ids.erase(it);
  ids.insert(ids.begin(), id);
  if (ids.size() > kMaxRecentPeople) ids.resize(kMaxRecentPeople);
  return ids;
}

}  // namespace mru_entry
