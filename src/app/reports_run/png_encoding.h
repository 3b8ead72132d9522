#pragma once
// PNG files of painted pictures, written row by row from the picture, without
// a converted copy of the whole of it.
#include <QImage>
#include <optional>
#include <string>

namespace png_encoding {

// The zlib level of the files; rows are written unfiltered. A drawing's large
// flat areas compress smaller this way than with libpng's defaults (level 6,
// every filter tried on every row), in a third of the time.
inline constexpr int kCompressionLevel = 3;

// The PNG bytes of a picture in QImage::Format_ARGB32_Premultiplied as 8-bit
// RGBA, unpremultiplied as QImage's own conversion does (the pixels QImage's
// PNG writer would store); nothing for a picture of another format or when
// the encoder fails.
std::optional<std::string> encodePremultiplied(const QImage& picture);

}  // namespace png_encoding
