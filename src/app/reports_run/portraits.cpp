/*
 * Makes small round PNG pictures of people from their media items. For each id in turn,
 * collectPortraits has bytesFor find encoded bytes; roundPortrait then decodes them, cuts out the
 * square that squareOf computes, scales it and fades its rim. A stage that finds nothing answers
 * with an empty optional, which leaves that one person out and lets the loop go on to the next id.
 */
#include "app/reports_run/portraits.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <cmath>

#include "app/platform/data_files.h"
#include "app/platform/media_storage.h"
#include "app/reports_run/graphic_canvas.h"

namespace portraits {

namespace detail {

// Both parameters are taken by value, so the coroutine's frame owns them while it waits for the
// loader.
QCoro::Task<std::optional<PickedPicture>> bytesFor(std::vector<GedcomMedia> media, std::optional<std::string> folder) {
  for (const GedcomMedia& item : media) {
    if (!item.isImage()) continue;
    if (item.bytes()) co_return PickedPicture{*item.bytes(), item};
    if (item.preview()) co_return PickedPicture{*item.preview(), item};
    if (media_storage::isRemoteMedia(item)) {
      std::optional<std::string> loaded;
      bool failed = false;
      try {
        loaded = co_await remoteMediaLoader()(item);
      } catch (...) {
        failed = true;
      }
      if (failed) continue;
      if (loaded) co_return PickedPicture{std::move(*loaded), item};
    }
    // Web addresses, devices, pipes, folders, oversized files and foreign
    // bytes from outside the tree's folder give nothing here.
    if (auto bytes = data_files::readReferencedFile(folder, item.file())) co_return PickedPicture{std::move(*bytes), item};
  }
  co_return std::nullopt;
}

std::optional<Square> squareOf(int width, int height, const std::optional<MediaCrop>& crop) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const double w = width;
  const double h = height;
  // For 600 × 1000 the side is 600 and the spare height 400, so the cut starts at y = 140; a wide
  // picture has no spare height and starts at 0.
  if (!crop) {
    const int side = std::min(width, height);
    const int y0 = static_cast<int>(std::clamp(std::round((h - side) * 0.35), 0.0, h - side));
    return Square{(width - side) / 2, y0, side};
  }
  const double left = crop->left();
  const double top = crop->top();
  const double right = crop->right();
  const double bottom = crop->bottom();
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) {
    return std::nullopt;
  }
  // The insets are fractions of the picture: 1000 × 800 with left 0.1, right 0.3, top and bottom
  // 0.25 gives a box of 600 × 400, hence side 400 at (200, 200).
  const double cw = (1 - left - right) * w;
  const double ch = (1 - top - bottom) * h;
  // Insets adding up to more than 1 make the box negative; the side is then still 1 pixel, and the
  // clamps below keep the square inside the picture.
  const double side = std::clamp(std::round(std::min(cw, ch)), 1.0, std::min(w, h));
  const double x0 = std::clamp(std::round(left * w + (cw - side) / 2), 0.0, w - side);
  const double y0 = std::clamp(std::round(top * h + (ch - side) / 2), 0.0, h - side);
  return Square{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(side)};
}

std::optional<std::string> roundPortrait(const std::string& bytes, const GedcomMedia& item) {
  const QImage picture = graphic_canvas::detail::decodePicture(bytes);
  if (picture.isNull()) return std::nullopt;
  const std::optional<Square> square = squareOf(picture.width(), picture.height(),
                                                item.cropFor(picture.width(), picture.height()));
  if (!square) return std::nullopt;
  QImage round = picture.copy(square->x0, square->y0, square->side, square->side)
                     .scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32);
  if (round.isNull()) return std::nullopt;
  for (int y = 0; y < kSide; ++y) {
    auto* row = reinterpret_cast<QRgb*>(round.scanLine(y));
    for (int x = 0; x < kSide; ++x) {
      // Pixel centres run from 0 to 255, so the middle is 127.5. Alpha falls to zero between the
      // radii 126.5 and 128: an opaque pixel at x = 0, y = 127 lies 127.501 out and keeps alpha
      // 85.
      const double d = std::hypot(x - 127.5, y - 127.5);
      if (d <= 126.5) continue;
      const int alpha = d > 128 ? 0
                                : static_cast<int>(std::clamp(std::round(qAlpha(row[x]) * (128 - d) / 1.5), 0.0, 255.0));
      row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), alpha);
    }
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!round.save(&buffer, "PNG") || png.isEmpty()) return std::nullopt;
  return png.toStdString();
}

}  // namespace detail

QCoro::Task<WallChartBuilder::Portraits> collectPortraits(GedcomDocument document, std::vector<std::string> ids,
                                                          std::optional<std::string> folder) {
  WallChartBuilder::Portraits out;
  for (const std::string& id : ids) {
    const GedcomIndividual* person = document.individuals().find(id);
    if (!person) continue;
    const std::optional<detail::PickedPicture> picked = co_await detail::bytesFor(person->media(), folder);
    if (!picked) continue;
    // Only the picked item is tried: if its bytes do not decode, the person's later items are not
    // looked at.
    if (auto png = detail::roundPortrait(picked->bytes, picked->item)) {
      out[id] = "data:image/png;base64," + QByteArray::fromStdString(*png).toBase64().toStdString();
    }
  }
  co_return out;
}

}  // namespace portraits
