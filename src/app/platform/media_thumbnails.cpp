/*
 * Turns encoded picture bytes into a small JPEG entirely in memory: one buffer feeds the decoder,
 * the image is shrunk if needed, and a second buffer collects the encoded result.
 */
#include "app/platform/media_thumbnails.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace media_thumbnails {

namespace {

constexpr qint64 kMaxPixels = 100'000'000;

}  // namespace

std::optional<Thumbnail> makeThumbnail(std::string_view bytes, int maxEdge, int quality) {
  if (bytes.empty() || maxEdge <= 0) return std::nullopt;
  // Wraps the caller's bytes without copying, so they must stay alive until decoding ends.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  // The size a header claims is checked before anything is allocated for it.
  const QSize claimed = reader.size();
  // Widened before multiplying, since 50,000 x 50,000 overflows an int. A format that reports no
  // size skips this check.
  if (claimed.isValid() && static_cast<qint64>(claimed.width()) * claimed.height() > kMaxPixels) return std::nullopt;
  QImage image;
  if (!reader.read(&image) || image.isNull()) return std::nullopt;
  const int width = image.width();
  const int height = image.height();
  // Only shrinks: at 256, 4000x3000 becomes 256x192, while 100x50 keeps its size.
  if (std::max(width, height) > maxEdge) {
    image = height > width ? image.scaledToHeight(maxEdge, Qt::SmoothTransformation)
                           : image.scaledToWidth(maxEdge, Qt::SmoothTransformation);
  }
  QByteArray out;
  QBuffer outBuffer(&out);
  outBuffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&outBuffer, "jpeg");
  writer.setQuality(quality);
  if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) return std::nullopt;
  return Thumbnail{std::string(out.constData(), static_cast<std::size_t>(out.size())), "image/jpeg"};
}

}  // namespace media_thumbnails
