#pragma once
// The picture edits of one person as pure functions from the old list to the
// new list. An index outside the list gives the list unchanged; the open-tree
// state still commits it. The main picture is the first one: after a move or
// a choice of the main picture, at most the first picture is marked primary.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "models/gedcom_document.h"
#include "models/gedcom_media.h"

namespace media_edits {

using MediaList = std::vector<GedcomMedia>;

// The list with the picture appended.
MediaList added(MediaList list, GedcomMedia media);
// The list without the picture at the index.
MediaList removed(MediaList list, std::int64_t index);
// The picture taken out at `from` and put in at `to` (counted in the list
// before the move, so the last place is the list's length), clamped to the
// list; when the first picture is then not primary, no picture is.
MediaList reordered(MediaList list, std::int64_t from, std::int64_t to);
// The title trimmed; a blank one removes the title.
MediaList retitled(MediaList list, std::int64_t index, std::string_view title);
// The chosen picture first and primary, the others after it in their order,
// none of them primary.
MediaList madePrimary(MediaList list, std::int64_t index);
// The picture with that fractional frame (none, or one that cuts nothing,
// removes it) and without its pixel frame.
MediaList cropped(MediaList list, std::int64_t index, const std::optional<MediaCrop>& crop);
// Every picture whose file is `file` carries `digest`; nothing when none of
// them needed the change.
std::optional<MediaList> withDigest(const MediaList& list, std::string_view file, std::string_view digest);

// The tree with the person's pictures replaced by what `change` makes of
// them; nothing when no person has the id.
std::optional<GedcomDocument> withIndividualMedia(const GedcomDocument& doc, std::string_view id,
                                                  const std::function<MediaList(const MediaList&)>& change);

}  // namespace media_edits
