/*
 * The leading bytes decide the format, and the size is then read at fixed offsets for PNG and GIF
 * or found by walking the segments of a JPEG. Each format has its own byte order and its own order
 * of height and width, which the small readers and the argument order even out. All sizes pass
 * through one check that turns a zero side into no result.
 */
#include "models/picture_size.h"

#include <cstddef>

namespace picture_size {

namespace {

// Goes through unsigned char because plain char may be signed, where 0xFF would come out as -1 and
// match no marker.
unsigned byteAt(std::string_view bytes, std::size_t position) {
  return static_cast<unsigned char>(bytes[position]);
}

std::uint32_t bigEndian32(std::string_view bytes, std::size_t position) {
  return (static_cast<std::uint32_t>(byteAt(bytes, position)) << 24) |
         (static_cast<std::uint32_t>(byteAt(bytes, position + 1)) << 16) |
         (static_cast<std::uint32_t>(byteAt(bytes, position + 2)) << 8) |
         static_cast<std::uint32_t>(byteAt(bytes, position + 3));
}

unsigned bigEndian16(std::string_view bytes, std::size_t position) {
  return (byteAt(bytes, position) << 8) | byteAt(bytes, position + 1);
}

// The low byte comes first: the bytes 0x2C 0x01 give 300.
unsigned littleEndian16(std::string_view bytes, std::size_t position) {
  return byteAt(bytes, position) | (byteAt(bytes, position + 1) << 8);
}

std::optional<PictureSize> sizeOf(std::int64_t height, std::int64_t width) {
  if (height == 0 || width == 0) return std::nullopt;
  return PictureSize{.height = height, .width = width};
}

// Expects the caller to have checked the two opening bytes, which the walk skips by starting at 2.
std::optional<PictureSize> jpegSize(std::string_view bytes) {
  // Every step moves forward by at least one byte, so the walk always ends.
  std::size_t position = 2;
  // The furthest read below is at position + 8, the low byte of the width, so this bound keeps
  // each step inside the data.
  while (position + 9 < bytes.size() && byteAt(bytes, position) == 0xFF) {
    const unsigned marker = byteAt(bytes, position + 1);
    // These markers stand alone with no length after them.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      position += 2;
    } else if (marker == 0xFF) {
      // A repeated 0xFF is padding before the marker.
      position += 1;
    } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      // Height and width follow the marker, a two-byte length and one precision byte.
      return sizeOf(bigEndian16(bytes, position + 5), bigEndian16(bytes, position + 7));
    } else {
      // The length counts its own two bytes but not the marker: a length of 16 moves 18 bytes on.
      position += 2 + static_cast<std::size_t>(bigEndian16(bytes, position + 2));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> pictureSizeOf(std::optional<std::string_view> maybeBytes) {
  if (!maybeBytes || maybeBytes->size() < 10) return std::nullopt;
  const std::string_view bytes = *maybeBytes;
  // The height ends at byte 23, hence the minimum of 24.
  if (bytes.size() >= 24 && bytes.substr(0, 4) == "\x89PNG" && bytes.substr(12, 4) == "IHDR") {
    return sizeOf(bigEndian32(bytes, 20), bigEndian32(bytes, 16));
  }
  if (bytes.substr(0, 4) == "GIF8") return sizeOf(littleEndian16(bytes, 8), littleEndian16(bytes, 6));
  if (byteAt(bytes, 0) == 0xFF && byteAt(bytes, 1) == 0xD8) return jpegSize(bytes);
  return std::nullopt;
}

}  // namespace picture_size
