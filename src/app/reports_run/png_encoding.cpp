#include "app/reports_run/png_encoding.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <new>
#include <vector>

namespace png_encoding {

namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  try {
    out->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}

void flush(png_structp) {}

// One row of premultiplied pixels as RGBA bytes.
void unpremultiplyRow(const QRgb* from, int width, png_bytep to) {
  for (int x = 0; x < width; ++x) {
    const QRgb pixel = qUnpremultiply(from[x]);
    to[0] = static_cast<png_byte>(qRed(pixel));
    to[1] = static_cast<png_byte>(qGreen(pixel));
    to[2] = static_cast<png_byte>(qBlue(pixel));
    to[3] = static_cast<png_byte>(qAlpha(pixel));
    to += 4;
  }
}

// Everything a failing libpng call jumps back over is made before setjmp:
// the row buffer and the output; the jump leaves only plain values behind.
bool write(const QImage& picture, std::vector<png_byte>& row, std::string& out) {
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
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  // The resolution QImage gives a picture and writes with it.
  if (picture.dotsPerMeterX() > 0 && picture.dotsPerMeterY() > 0) {
    png_set_pHYs(png, info, static_cast<png_uint_32>(picture.dotsPerMeterX()),
                 static_cast<png_uint_32>(picture.dotsPerMeterY()), PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    unpremultiplyRow(reinterpret_cast<const QRgb*>(picture.constScanLine(y)), width, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::optional<std::string> encodePremultiplied(const QImage& picture) {
  if (picture.isNull() || picture.format() != QImage::Format_ARGB32_Premultiplied) return std::nullopt;
  std::vector<png_byte> row(static_cast<std::size_t>(picture.width()) * 4);
  std::string out;
  if (!write(picture, row, out)) return std::nullopt;
  return out;
}

}  // namespace png_encoding
