#pragma once
// PNG files of painted pictures, written row by row straight from the
// picture, without a converted copy of it.
#include <QImage>
#include <optional>
#include <string>

namespace png_encoding {

// The zlib level and the row filter of the files: a drawing's large flat
// areas compress nearly as well this way as with the slow defaults.
inline constexpr int kCompressionLevel = 3;

// The PNG bytes of a picture in QImage::Format_ARGB32_Premultiplied as 8-bit
// RGBA, each pixel unpremultiplied as QImage's own conversion does; nothing
// for a picture of another format or when the encoder fails.
std::optional<std::string> encodePremultiplied(const QImage& picture);

}  // namespace png_encoding
