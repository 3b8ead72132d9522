#pragma once
// Pixel size of a PNG, GIF or JPEG picture, read from its header bytes only.
#include <cstdint>
#include <optional>
#include <string_view>

namespace picture_size {

struct PictureSize {
  std::int64_t height = 0;
  std::int64_t width = 0;
};

// The size found in the header, or nothing: for absent bytes, fewer than 10
// bytes, an unknown format, a JPEG without a baseline, extended or progressive
// frame header before its data, or a width or height of 0. Never fails.
std::optional<PictureSize> pictureSizeOf(std::optional<std::string_view> bytes);

}  // namespace picture_size
