#include "app/reports_run/png_encoding.h"

#include <QImage>
#include <gtest/gtest.h>

#include "app/reports_run/reports_run_support.h"

namespace {

// Every alpha with colours that lose bits when unpremultiplied, an opaque
// and a transparent corner: the file holds what QImage's own conversion
// gives, channel for channel.
TEST(PngEncodingTest, HoldsTheUnpremultipliedPixels) {
  QImage picture(256, 3, QImage::Format_ARGB32_Premultiplied);
  for (int x = 0; x < 256; ++x) {
    picture.setPixel(x, 0, qPremultiply(qRgba(200, 100, 7, x)));
    picture.setPixel(x, 1, qRgba(x / 3, x / 2, x, x));
    picture.setPixel(x, 2, x < 128 ? qRgba(0, 0, 0, 0) : qRgba(10, 20, 30, 255));
  }
  const std::optional<std::string> bytes = png_encoding::encodePremultiplied(picture);
  ASSERT_TRUE(bytes);
  const QImage read = reports_run_test::decoded(*bytes).convertToFormat(QImage::Format_ARGB32);
  const QImage expected = picture.convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(read.size(), expected.size());
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 256; ++x) ASSERT_EQ(read.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
  }
}

TEST(PngEncodingTest, OnlyPremultipliedPicturesAreWritten) {
  EXPECT_FALSE(png_encoding::encodePremultiplied(QImage()));
  EXPECT_FALSE(png_encoding::encodePremultiplied(QImage(4, 4, QImage::Format_RGB32)));
}

}  // namespace
