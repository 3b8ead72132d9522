/*
 * Computes in picture pixels what a framed picture shows and where the editor's square may lie.
 * initialSquare, moved and resized each build a raw square and pass it through clamped, which
 * alone enforces the limits; framingOf then turns a square into stored insets. regionSource serves
 * drawing, placeInArea fits the picture into the editing area, and storeIndex finds the list item
 * to write to.
 */
#include "tree_state/media_framing.h"

#include <algorithm>
#include <cmath>

namespace media_framing {

std::optional<Rect> regionSource(const std::optional<MediaCrop>& frame, double pictureWidth, double pictureHeight,
                                 double boxWidth, double boxHeight) {
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
  if (!(boxWidth > 0) || !(boxHeight > 0) || !(pictureWidth > 0) || !(pictureHeight > 0)) return std::nullopt;
  double l = 0, t = 0, r = 0, b = 0;
  if (frame) {
    const MediaCrop& f = *frame;
    const bool usable = f.left() >= 0 && f.top() >= 0 && f.right() >= 0 && f.bottom() >= 0 &&
                        f.left() + f.right() < 1 && f.top() + f.bottom() < 1;
    if (usable) {
      l = f.left();
      t = f.top();
      r = f.right();
      b = f.bottom();
    }
  }
  Rect source{l * pictureWidth, t * pictureHeight, (1 - l - r) * pictureWidth, (1 - t - b) * pictureHeight};
  const double sourceAspect = source.width / source.height;
  const double boxAspect = boxWidth / boxHeight;
  // The rectangle is only ever cut down, equally on both sides, to reach the box's aspect. An
  // unframed 400 × 200 picture in a square box keeps a width of 200 starting at left 100.
  if (sourceAspect > boxAspect) {
    const double width = boxAspect * source.height;
    source.left += (source.width - width) / 2;
    source.width = width;
  } else if (sourceAspect < boxAspect) {
    const double height = source.width / boxAspect;
    source.top += (source.height - height) / 2;
    source.height = height;
  }
  return source;
}

double smallestSide(std::int64_t width, std::int64_t height) {
  return std::max(8.0, 0.05 * static_cast<double>(std::min(width, height)));
}

std::optional<Square> clamped(Square square, std::int64_t width, std::int64_t height) {
  const double shorter = static_cast<double>(std::min(width, height));
  const double least = smallestSide(width, height);
  // This also guarantees that the lower bound of the clamp below does not exceed the upper one,
  // which std::clamp requires.
  if (least > shorter) return std::nullopt;
  // The side is settled first because the limits of left and top depend on it. On a 100 × 60
  // picture, a square at 90, 50 with side 80 becomes side 60 at 40, 0.
  const double side = std::clamp(square.side, least, shorter);
  const double left = std::clamp(square.left, 0.0, static_cast<double>(width) - side);
  const double top = std::clamp(square.top, 0.0, static_cast<double>(height) - side);
  return Square{left, top, side};
}

std::optional<Square> initialSquare(std::int64_t width, std::int64_t height, const std::optional<MediaCrop>& framing) {
  const double w = static_cast<double>(width);
  const double h = static_cast<double>(height);
  if (!framing) {
    // A 1000 × 600 picture starts with side 480 at left 260 and top 42, which is 0.35 of the 120
    // spare pixels.
    const double side = 0.8 * std::min(w, h);
    return clamped(Square{(w - side) / 2, (h - side) * 0.35, side}, width, height);
  }
  const double cw = (1 - framing->left() - framing->right()) * w;
  const double ch = (1 - framing->top() - framing->bottom()) * h;
  const double side = std::min(cw, ch);
  const double centreX = framing->left() * w + cw / 2;
  const double centreY = framing->top() * h + ch / 2;
  return clamped(Square{centreX - side / 2, centreY - side / 2, side}, width, height);
}

std::optional<Square> moved(Square square, double dx, double dy, std::int64_t width, std::int64_t height) {
  return clamped(Square{square.left + dx, square.top + dy, square.side}, width, height);
}

// Growth past the picture's edge makes clamped shift the top-left corner back: on 100 × 60, a
// square at 70, 10 with side 30 grown by 20 ends at 50, 10.
std::optional<Square> resized(Square square, double delta, std::int64_t width, std::int64_t height) {
  return clamped(Square{square.left, square.top, square.side + delta}, width, height);
}

MediaCrop framingOf(Square square, std::int64_t width, std::int64_t height) {
  return MediaCrop::ofRect(width, height, square.left, square.top, square.side, square.side);
}

Placement placeInArea(std::int64_t width, std::int64_t height, double areaWidth, double areaHeight) {
  if (width <= 0 || height <= 0) return {};
  const double w = static_cast<double>(width);
  const double h = static_cast<double>(height);
  // The 32 is 16 on each side; an area smaller than that gives scale 0, not a negative one.
  const double scale = std::max(0.0, std::min((areaWidth - 32) / w, (areaHeight - 32) / h));
  return Placement{scale, (areaWidth - w * scale) / 2, (areaHeight - h * scale) / 2};
}

std::optional<std::size_t> storeIndex(const std::vector<GedcomMedia>& list, std::size_t index,
                                      const GedcomMedia& opened) {
  const auto matches = [&](const GedcomMedia& item) {
    return item.file() == opened.file() && item.digest() == opened.digest();
  };
  // The original index is tried first so that, among identical items, the opened one is kept.
  if (index < list.size() && matches(list[index])) return index;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (matches(list[i])) return i;
  }
  return std::nullopt;
}

}  // namespace media_framing
