#pragma once
// The arithmetic of framed pictures, in picture pixels: which part of a
// picture a framed portrait shows in a box, and the square the framing editor
// lets the user move and resize (its start, its limits, and the framing it
// stores).
#include <cstdint>
#include <optional>
#include <vector>

#include "models/gedcom_media.h"

namespace media_framing {

// A rectangle in picture pixels.
struct Rect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The part of a W × H picture drawn, scaled, onto a box Bw × Bh when the
// picture is framed by `frame` (none: the whole picture): the frame's
// rectangle, widened or heightened about its centre to the box's aspect so
// that it fills the box. A frame that keeps nothing (left + right or top +
// bottom reaching 1, or any inset below 0) counts as none. None for an empty
// box or picture: nothing is drawn.
std::optional<Rect> regionSource(const std::optional<MediaCrop>& frame, double pictureWidth, double pictureHeight,
                                 double boxWidth, double boxHeight);

// The editor's square: left, top and side, all in picture pixels.
struct Square {
  double left = 0;
  double top = 0;
  double side = 0;
  double right() const { return left + side; }
  double bottom() const { return top + side; }
  friend bool operator==(const Square&, const Square&) = default;
};

// The smallest side a square may have on a W × H picture: 8, or 5 % of the
// shorter side when that is more.
double smallestSide(std::int64_t width, std::int64_t height);

// The square made whole: its side within the smallest side and the shorter
// side, then moved inside the picture. None when the picture's shorter side is
// under 8 pixels (it cannot be framed).
std::optional<Square> clamped(Square square, std::int64_t width, std::int64_t height);

// The square the editor starts with: a framed area's largest square centred
// on it; without a framing, 0.8 of the shorter side, centred across and a
// little above the middle. None when the picture cannot be framed.
std::optional<Square> initialSquare(std::int64_t width, std::int64_t height, const std::optional<MediaCrop>& framing);

// One drag step, in picture pixels: the square moved, or grown by `delta` at
// its bottom-right corner with the top-left corner fixed; clamped.
std::optional<Square> moved(Square square, double dx, double dy, std::int64_t width, std::int64_t height);
std::optional<Square> resized(Square square, double delta, std::int64_t width, std::int64_t height);

// The framing the square stores: its four insets as fractions of the picture.
MediaCrop framingOf(Square square, std::int64_t width, std::int64_t height);

// The scale and origin of a W × H picture in an editing area Vw × Vh: at least
// 16 px free on every side, centred; small pictures are scaled up.
struct Placement {
  double scale = 0;
  double originX = 0;
  double originY = 0;
};
Placement placeInArea(std::int64_t width, std::int64_t height, double areaWidth, double areaHeight);

// Where the framing of the picture read at `index` when the editor opened is
// stored now: that index while its item still has the same file and digest,
// else the first item that has them (a background merge may have moved it),
// else nowhere.
std::optional<std::size_t> storeIndex(const std::vector<GedcomMedia>& list, std::size_t index,
                                      const GedcomMedia& opened);

}  // namespace media_framing
