#include "app/reports_run/png_encoding.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <new>

namespace png_encoding {

namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    out->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    stored = false;
  }
  // libpng's error jumps back to setjmp: never from inside the handler.
  if (!stored) png_error(png, "out of memory");
}

void flush(png_structp) {}

// Rows are unpremultiplied by QImage's own conversion, a band at a time: its
// rounding differs from qUnpremultiply's in some pixels of low alpha.
constexpr int kBandRows = 64;

// Everything a failing libpng call jumps back over is made by the caller: the
// converted band and the output; the jump leaves only plain values behind.
bool write(const QImage& picture, QImage& band, std::string& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const int width = picture.width();
  const int height = picture.height();
  png_set_write_fn(png, &out, append, flush);
  png_set_compression_level(png, kCompressionLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  // The resolution QImage gives a picture and writes with it.
  if (picture.dotsPerMeterX() > 0 && picture.dotsPerMeterY() > 0) {
    png_set_pHYs(png, info, static_cast<png_uint_32>(picture.dotsPerMeterX()),
                 static_cast<png_uint_32>(picture.dotsPerMeterY()), PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  for (int top = 0; top < height; top += kBandRows) {
    const int rows = std::min(kBandRows, height - top);
    band = QImage(picture.constScanLine(top), width, rows, picture.bytesPerLine(), picture.format())
               .convertToFormat(QImage::Format_RGBA8888);
    if (band.isNull()) png_error(png, "out of memory");
    for (int y = 0; y < rows; ++y) png_write_row(png, const_cast<png_bytep>(band.constScanLine(y)));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::optional<std::string> encodePremultiplied(const QImage& picture) {
  if (picture.isNull() || picture.format() != QImage::Format_ARGB32_Premultiplied) return std::nullopt;
  QImage band;
  std::string out;
  if (!write(picture, band, out)) return std::nullopt;
  return out;
}

}  // namespace png_encoding
