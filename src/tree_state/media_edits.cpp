/*
 * Edits a person's picture list by value: each edit takes its own copy, changes it and returns it,
 * so the caller's list stays as it was. The edits that take an index check it with inside first
 * and hand the list back untouched when it fails. withIndividualMedia ties such an edit to the
 * tree by running it on the person's current list and storing the result in a new document.
 */
#include "tree_state/media_edits.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/text.h"

namespace media_edits {

namespace {

// The sign is tested before the cast, because a negative index would turn into a huge unsigned
// one.
bool inside(const MediaList& list, std::int64_t index) {
  return index >= 0 && static_cast<std::uint64_t>(index) < list.size();
}

std::ptrdiff_t at(std::int64_t index) { return static_cast<std::ptrdiff_t>(index); }

}  // namespace

MediaList added(MediaList list, GedcomMedia media) {
  list.push_back(std::move(media));
  return list;
}

MediaList removed(MediaList list, std::int64_t index) {
  if (inside(list, index)) list.erase(list.begin() + at(index));
  return list;
}

MediaList reordered(MediaList list, std::int64_t from, std::int64_t to) {
  if (!inside(list, from)) return list;
  GedcomMedia moved = list[static_cast<std::size_t>(from)];
  list.erase(list.begin() + at(from));
  // Taking the picture out shifts the later places down by one. In A B C, moving 0 to 2 gives
  // target 1 and so B A C; moving 2 to 0 needs no correction.
  std::int64_t target = from < to ? to - 1 : to;
  target = std::clamp<std::int64_t>(target, 0, static_cast<std::int64_t>(list.size()));
  list.insert(list.begin() + at(target), std::move(moved));
  const bool somePrimary = std::any_of(list.begin(), list.end(), [](const GedcomMedia& m) { return m.primary(); });
  // A primary mark further down would contradict the order, so the marks are cleared rather than
  // moved to the new first picture.
  if (!list.front().primary() && somePrimary) {
    for (GedcomMedia& media : list) {
      if (media.primary()) media = media.withPrimary(false);
    }
  }
  return list;
}

MediaList retitled(MediaList list, std::int64_t index, std::string_view title) {
  if (!inside(list, index)) return list;
  std::string trimmed = base::trim(title);
  GedcomMedia& media = list[static_cast<std::size_t>(index)];
  media = media.withTitle(trimmed.empty() ? std::nullopt : std::optional<std::string>(std::move(trimmed)));
  return list;
}

MediaList madePrimary(MediaList list, std::int64_t index) {
  if (!inside(list, index)) return list;
  MediaList out;
  out.reserve(list.size());
  out.push_back(list[static_cast<std::size_t>(index)].withPrimary(true));
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i == static_cast<std::size_t>(index)) continue;
    out.push_back(list[i].primary() ? list[i].withPrimary(false) : list[i]);
  }
  return out;
}

MediaList cropped(MediaList list, std::int64_t index, const std::optional<MediaCrop>& crop) {
  if (!inside(list, index)) return list;
  GedcomMedia& media = list[static_cast<std::size_t>(index)];
  media = media.withCrop(crop);
  return list;
}

// Nothing is copied unless a picture of that file has another digest, so a caller can tell "no
// change" from a new list.
std::optional<MediaList> withDigest(const MediaList& list, std::string_view file, std::string_view digest) {
  const auto needs = [&](const GedcomMedia& m) { return m.file() == file && m.digest() != digest; };
  if (std::none_of(list.begin(), list.end(), needs)) return std::nullopt;
  MediaList out = list;
  for (GedcomMedia& media : out) {
    if (media.file() == file) media = media.withDigest(std::string(digest));
  }
  return out;
}

std::optional<GedcomDocument> withIndividualMedia(const GedcomDocument& doc, std::string_view id,
                                                  const std::function<MediaList(const MediaList&)>& change) {
  const GedcomIndividual* person = doc.individuals().find(std::string(id));
  // The change function is not called when the person is missing.
  if (!person) return std::nullopt;
  return doc.withIndividual(person->copyWith({.media = change(person->media())}));
}

}  // namespace media_edits
