#pragma once
// The round portraits of a wall chart's shields: for each person the first
// picture that can be had, cut to a square that honours the picture's framing,
// scaled to 256 × 256, made transparent outside the inscribed circle with a
// soft edge, and handed over as a PNG data URI.
#include <QCoro/QCoroTask>
#include <optional>
#include <string>
#include <vector>

#include "models/gedcom_document.h"
#include "models/gedcom_media.h"
#include "app/reports_run/wall_chart_catalogue.h"

namespace portraits {

// Side of a portrait in pixels.
inline constexpr int kSide = 256;

// Person id to "data:image/png;base64,…"; a person without a usable picture
// has no entry. Ids are handled one after another; unknown ids are skipped.
QCoro::Task<WallChartBuilder::Portraits> collectPortraits(GedcomDocument document, std::vector<std::string> ids,
                                                          std::optional<std::string> folder);

namespace detail {

// A picture's encoded bytes and the media item they came from.
struct PickedPicture {
  std::string bytes;
  GedcomMedia item;
};

// The first picture of the list that can be had, in list order: an item's own
// bytes, else its preview, else the remote hook's answer (a failing hook
// skips the item, no answer falls to its file), else its file through the
// read helper (`data_files::readReferencedFile`: web addresses, anything but
// a regular file, files above 64 MiB and foreign bytes from outside the
// folder are refused, and the next item is tried). Items that are no
// pictures are skipped.
QCoro::Task<std::optional<PickedPicture>> bytesFor(std::vector<GedcomMedia> media, std::optional<std::string> folder);

// The square cut from a w × h picture: its left, top and side in pixels.
struct Square {
  int x0 = 0;
  int y0 = 0;
  int side = 0;
  bool operator==(const Square&) const = default;
};
// Without a crop the centred square, a tall picture's a little above its
// middle; with one the square centred in the crop box. Nothing for a crop
// with an inset that is not a finite number.
std::optional<Square> squareOf(int width, int height, const std::optional<MediaCrop>& crop);

// The PNG bytes of the round portrait, or nothing when the bytes do not
// decode (within the decoder's allocation limit) or the framing is unusable.
std::optional<std::string> roundPortrait(const std::string& bytes, const GedcomMedia& item);

}  // namespace detail

}  // namespace portraits
