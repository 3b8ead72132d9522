#pragma once
// A small JPEG rendition of a picture.
#include <optional>
#include <string>
#include <string_view>

namespace media_thumbnails {

struct Thumbnail {
  std::string bytes;
  std::string mediaType;  // "image/jpeg"
};

// The picture decoded (format found from the bytes), scaled with averaging so
// that its longer edge is at most `maxEdge` (a taller picture by its height,
// otherwise by its width), encoded as JPEG at `quality`. Nothing for bytes
// that do not decode or that claim more than 100 million pixels.
std::optional<Thumbnail> makeThumbnail(std::string_view bytes, int maxEdge = 256, int quality = 80);

}  // namespace media_thumbnails
