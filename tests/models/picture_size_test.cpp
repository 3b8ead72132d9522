#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "models/picture_size.h"
#include "support/test_support.h"

namespace {

using picture_size::pictureSizeOf;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int value : values) out.push_back(static_cast<char>(value));
  return out;
}

std::string png(std::uint32_t width, std::uint32_t height) {
  std::string out = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
  for (const std::uint32_t value : {width, height}) {
    out += bytes({int(value >> 24) & 0xFF, int(value >> 16) & 0xFF, int(value >> 8) & 0xFF, int(value) & 0xFF});
  }
  return out;
}

std::string gif(int width, int height) {
  return "GIF89a" + bytes({width & 0xFF, width >> 8, height & 0xFF, height >> 8, 0, 0});
}

// A frame header segment: marker, length 17, precision 8, height, width, then
// enough component bytes for the walk's bound.
std::string frame(int marker, int height, int width) {
  return bytes({0xFF, marker, 0, 17, 8, height >> 8, height & 0xFF, width >> 8, width & 0xFF, 3, 1, 0x22, 0, 2,
                0x11, 1, 3, 0x11, 1});
}

std::string jpegStart() { return bytes({0xFF, 0xD8}); }

std::string app0() { return bytes({0xFF, 0xE0, 0, 6, 'J', 'F', 'I', 'F'}); }

void expectSize(const std::string& data, std::int64_t height, std::int64_t width) {
  const auto size = pictureSizeOf(data);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->height, height);
  EXPECT_EQ(size->width, width);
}

TEST(PictureSize, Png) {
  expectSize(png(640, 480), 480, 640);
  expectSize(png(0xFFFFFFFF, 1), 1, 0xFFFFFFFF);
  EXPECT_FALSE(pictureSizeOf(png(0, 480)));
  EXPECT_FALSE(pictureSizeOf(png(640, 0)));
  EXPECT_FALSE(pictureSizeOf(png(640, 480).substr(0, 23)));  // too short for IHDR
  std::string notIhdr = png(640, 480);
  notIhdr[12] = 'X';
  EXPECT_FALSE(pictureSizeOf(notIhdr));
}

TEST(PictureSize, Gif) {
  expectSize(gif(0x1234, 100), 100, 0x1234);
  EXPECT_FALSE(pictureSizeOf(gif(0, 100)));
  EXPECT_FALSE(pictureSizeOf(gif(100, 0)));
}

TEST(PictureSize, Jpeg) {
  expectSize(jpegStart() + app0() + frame(0xC0, 300, 400), 300, 400);
  expectSize(jpegStart() + frame(0xC1, 2, 3), 2, 3);
  // Progressive frame header (SOF2).
  expectSize(jpegStart() + app0() + frame(0xC2, 1080, 1920), 1080, 1920);
  // Fill bytes and standalone markers are stepped over.
  expectSize(jpegStart() + bytes({0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xD0}) + frame(0xC0, 7, 9), 7, 9);
  // An empty segment (length 2) is stepped over; a zero length steps only over
  // the marker, lands on the length bytes and ends the walk.
  expectSize(jpegStart() + bytes({0xFF, 0xE1, 0, 2}) + frame(0xC0, 5, 6), 5, 6);
  EXPECT_FALSE(pictureSizeOf(jpegStart() + bytes({0xFF, 0xE1, 0, 0}) + frame(0xC0, 5, 6)));
  const std::string zeroSegments = jpegStart() + std::string(64, '\0');
  EXPECT_FALSE(pictureSizeOf(zeroSegments));
  // Long runs of fill bytes and empty segments without a frame reach the end.
  std::string noFrame = jpegStart();
  for (int i = 0; i < 1000; ++i) noFrame += bytes({0xFF, 0xFF, 0xFF, 0xE1, 0, 2});
  EXPECT_FALSE(pictureSizeOf(noFrame));
  EXPECT_FALSE(pictureSizeOf(jpegStart() + std::string(64, '\xFF')));
  // A frame marker beyond C2 gives no size; so does a zero dimension.
  EXPECT_FALSE(pictureSizeOf(jpegStart() + frame(0xC3, 300, 400)));
  EXPECT_FALSE(pictureSizeOf(jpegStart() + frame(0xC0, 0, 400)));
  // A segment length that runs past the end stops the walk.
  EXPECT_FALSE(pictureSizeOf(jpegStart() + bytes({0xFF, 0xE0, 0xFF, 0xFF}) + frame(0xC0, 5, 6)));
  // A byte other than FF where a marker should stand ends the walk.
  EXPECT_FALSE(pictureSizeOf(jpegStart() + bytes({0x00}) + frame(0xC0, 5, 6)));
}

TEST(PictureSize, NothingForShortOrUnknownBytes) {
  EXPECT_FALSE(pictureSizeOf(std::nullopt));
  EXPECT_FALSE(pictureSizeOf(std::string()));
  EXPECT_FALSE(pictureSizeOf(gif(100, 100).substr(0, 9)));
  EXPECT_FALSE(pictureSizeOf(std::string("BM") + std::string(60, '\x10')));
  EXPECT_FALSE(pictureSizeOf(std::string("not a picture at all")));
}

TEST(PictureSize, SamplePictures) {
  VELDRA_REQUIRE_TESTDATA(dir);
  const auto media = dir / "gedcom" / "media";
  for (const char* name : {"ImgFile.PNG", "ImgFile.GIF", "ImgFile.JPG"}) {
    SCOPED_TRACE(name);
    expectSize(test_support::readFile(media / name), 100, 100);
  }
  EXPECT_FALSE(pictureSizeOf(test_support::readFile(media / "ImgFile.BMP")));
}

}  // namespace
