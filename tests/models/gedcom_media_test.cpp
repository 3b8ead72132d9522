/*
 * Checks the two ways a picture frame is held and the media record that carries them. MediaCrop
 * stores insets as fractions of the picture's sides; PixelCrop stores top, left, height and width
 * in pixels and needs the picture size to convert either way. The media tests then cover paths,
 * names, digests and copies in which a new fractional frame replaces a pixel one. Expected numbers
 * are worked by hand from small pictures, so conversions can be followed in both directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "models/gedcom_media.h"

namespace {

// Takes the insets in the order left, top, right, bottom, unlike pixels() below, which starts with
// the top.
MediaCrop crop(double left, double top, double right, double bottom) {
  return MediaCrop(MediaCrop::Fields{.left = left, .top = top, .right = right, .bottom = bottom});
}

// An absent value means the side is not stated, which is different from a stated 0. The order is
// that of the written lines: top, left, height, width.
PixelCrop pixels(std::optional<std::int64_t> top, std::optional<std::int64_t> left,
                 std::optional<std::int64_t> height, std::optional<std::int64_t> width) {
  return PixelCrop(PixelCrop::Fields{.top = top, .left = left, .height = height, .width = width});
}

TEST(MediaCrop, OfRect) {
  // The arguments are the picture's width and height, then the rectangle's left, top, width and
  // height. Left is 100/1000 and top 50/500, both 0.1. The rectangle ends at 900 of 1000 and 450
  // of 500, which leaves 0.1 on the right and bottom as well.
  EXPECT_EQ(MediaCrop::ofRect(1000, 500, 100, 50, 800, 400), crop(0.1, 0.1, 0.1, 0.1));
  // Past the picture on the right and bottom: those insets clamp to 0.
  EXPECT_EQ(MediaCrop::ofRect(1000, 500, 100, 50, 2000, 900), crop(0.1, 0.1, 0, 0));
  // A rectangle of width 0 at the left edge: right inset just below 1.
  EXPECT_EQ(MediaCrop::ofRect(1000, 500, 0, 0, 0, 500).right(), 0.999999);
  // Negative positions clamp to 0.
  EXPECT_EQ(MediaCrop::ofRect(1000, 500, -10, -10, 1020, 520), crop(0, 0, 0, 0));
  // Six decimals, halves away from zero: 1/3 -> 0.333333, 2/3 -> 0.666667,
  // 0.0000005 -> 0.000001 (left 1 on a picture 2,000,000 wide).
  const auto thirds = MediaCrop::ofRect(3, 3, 1, 2, 0, 0);
  EXPECT_EQ(thirds.left(), 0.333333);
  EXPECT_EQ(thirds.top(), 0.666667);
  EXPECT_EQ(MediaCrop::ofRect(2000000, 1, 1, 0, 1999999, 1).left(), 0.000001);
  // A picture size of 0 never yields NaN insets.
  const auto zero = MediaCrop::ofRect(0, 0, 0, 0, 0, 0);
  EXPECT_EQ(zero, crop(0, 0, 0, 0));
}

TEST(MediaCrop, EqualityHashAndText) {
  EXPECT_EQ(crop(0.1, 0.2, 0.3, 0.4), crop(0.1, 0.2, 0.3, 0.4));
  EXPECT_NE(crop(0.1, 0.2, 0.3, 0.4), crop(0.1, 0.2, 0.3, 0.5));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The insets compare as doubles, so a crop holding NaN is unequal even to one built the same
  // way.
  EXPECT_NE(crop(nan, 0, 0, 0), crop(nan, 0, 0, 0));
  EXPECT_EQ(crop(-0.0, 0, 0, 0), crop(0.0, 0, 0, 0));
  // Equal values must hash alike or hash containers break. As -0.0 equals 0.0 but has other bits,
  // hashing the raw bits would put two equal crops in different places.
  EXPECT_EQ(crop(-0.0, 0, 0, 0).hash(), crop(0.0, 0, 0, 0).hash());
  std::unordered_set<MediaCrop> set{crop(0.1, 0.1, 0.1, 0.1), crop(0.1, 0.1, 0.1, 0.1), crop(0, 0, 0, 0)};
  EXPECT_EQ(set.size(), 2u);

  // Whole numbers keep one decimal in the text, so 0 reads 0.0 and 1 reads 1.0.
  EXPECT_EQ(crop(0.1, 0.1, 0.1, 0.1).toString(), "MediaCrop(l 0.1, t 0.1, r 0.1, b 0.1)");
  EXPECT_EQ(MediaCrop().toString(), "MediaCrop(l 0.0, t 0.0, r 0.0, b 0.0)");
  EXPECT_EQ(crop(0.25, 1, 0.333333, 0).toString(), "MediaCrop(l 0.25, t 1.0, r 0.333333, b 0.0)");
}

TEST(PixelCrop, OfAndLines) {
  const auto tenth = PixelCrop::of(crop(0.1, 0.1, 0.1, 0.1), 1000, 500);
  ASSERT_TRUE(tenth);
  // On a 1000 by 500 picture the insets are 100 pixels left and right and 50 at top and bottom.
  // That leaves 1000 - 200 = 800 for the width and 500 - 100 = 400 for the height.
  EXPECT_EQ(*tenth, pixels(50, 100, 400, 800));
  EXPECT_EQ(tenth->lines(2),
            (std::vector<std::string>{"2 CROP", "3 TOP 50", "3 LEFT 100", "3 HEIGHT 400", "3 WIDTH 800"}));

  const auto leftOnly = PixelCrop::of(crop(0.25, 0, 0, 0), 1000, 800);
  ASSERT_TRUE(leftOnly);
  // Sides that are not cut stay absent, so neither a top of 0 nor a full width is stated and the
  // written block has a single LEFT line.
  EXPECT_EQ(*leftOnly, pixels(std::nullopt, 250, std::nullopt, std::nullopt));
  EXPECT_EQ(leftOnly->lines(2), (std::vector<std::string>{"2 CROP", "3 LEFT 250"}));
  EXPECT_EQ(PixelCrop().lines(1), std::vector<std::string>{"1 CROP"});

  // Frames that keep less than one pixel.
  EXPECT_FALSE(PixelCrop::of(crop(0.6, 0, 0.5, 0), 1000, 500));
  // The frame keeps 1 - 0.5 - 0.4995 = 0.0005 of the height, half a pixel out of 1000.
  EXPECT_FALSE(PixelCrop::of(crop(0, 0.5, 0, 0.4995), 1000, 1000));
  EXPECT_FALSE(PixelCrop::of(crop(0, 0, 0, 0), 0, 500));
  // Round half up: 0.0005 * 1000 = 0.5 -> 1 pixel; negative insets count as 0.
  EXPECT_EQ(*PixelCrop::of(crop(0.0005, -0.2, 0, 0), 1000, 100), pixels(std::nullopt, 1, std::nullopt, std::nullopt));
  // A bottom cut states the height, a right cut the width.
  EXPECT_EQ(*PixelCrop::of(crop(0, 0, 0.5, 0.5), 100, 100), pixels(std::nullopt, std::nullopt, 50, 50));
}

// Converting a double that does not fit to an integer is undefined behaviour in C++, so the range
// has to be checked before the conversion, not after it.
TEST(PixelCrop, OfNeverConvertsOutOfRange) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(PixelCrop::of(crop(inf, 0, 0, 0), 1000, 500));
  EXPECT_FALSE(PixelCrop::of(crop(1e300, 0, 0, 0), 1000, 500));
  // A NaN inset cuts nothing.
  EXPECT_EQ(*PixelCrop::of(crop(nan, 0.1, 0, 0), 1000, 500), pixels(50, std::nullopt, std::nullopt, std::nullopt));
}

TEST(PixelCrop, ToFractions) {
  // The reverse of the first conversion above: the right inset is (1000 - 100 - 800) / 1000 and
  // the bottom one (500 - 50 - 400) / 500, both 0.1.
  EXPECT_EQ(*pixels(50, 100, 400, 800).toFractions(1000, 500), crop(0.1, 0.1, 0.1, 0.1));
  EXPECT_EQ(*pixels(std::nullopt, 250, std::nullopt, std::nullopt).toFractions(1000, 800), crop(0.25, 0, 0, 0));
  EXPECT_EQ(*pixels(1, std::nullopt, std::nullopt, std::nullopt).toFractions(3, 3), crop(0, 0.333333, 0, 0));
  EXPECT_FALSE(pixels(0, 100, 400, 901).toFractions(1000, 500));  // runs past the right edge
  EXPECT_FALSE(pixels(50, 100, 400, 800).toFractions(0, 500));
  EXPECT_FALSE(pixels(50, 100, 400, 800).toFractions(1000, -1));
  EXPECT_FALSE(PixelCrop().toFractions(1000, 500));  // cuts nothing
  // A negative position and a height of 0 describe no usable frame, so no fractions are given.
  EXPECT_FALSE(pixels(-1, 0, 10, 10).toFractions(100, 100));
  EXPECT_FALSE(pixels(0, 0, 0, 10).toFractions(100, 100));
  // Extreme stated values never overflow.
  const auto max = std::numeric_limits<std::int64_t>::max();
  const auto min = std::numeric_limits<std::int64_t>::min();
  EXPECT_FALSE(pixels(max, max, max, max).toFractions(100, 100));
  EXPECT_FALSE(pixels(std::nullopt, max, std::nullopt, std::nullopt).toFractions(100, 100));
  EXPECT_FALSE(pixels(min, min, std::nullopt, std::nullopt).toFractions(100, 100));
  // The picture is as wide as the type allows, so 10 plus the width would pass the largest 64-bit
  // value. The frame must be found too wide without forming that sum.
  EXPECT_FALSE(pixels(0, 10, 10, max).toFractions(max, max));
}

GedcomMedia media(GedcomMedia::Fields fields) { return GedcomMedia(std::move(fields)); }

TEST(GedcomMedia, ExportPath) {
  struct Case {
    const char* name;
    GedcomMedia::Fields fields;
    const char* path;
  };
  // A file with text in it is returned untouched, leading blank included. Otherwise the path is
  // "media/", then the key or "file", then an extension found from the type or form, with .bin as
  // the last resort.
  const Case cases[] = {
      {"file kept", {.file = " photos/a.jpg", .key = "k"}, " photos/a.jpg"},
      {"png by type", {.mediaType = "image/png"}, "media/file.png"},
      {"jpeg by type", {.key = "k1", .mediaType = "image/jpeg"}, "media/k1.jpeg"},
      {"heic from the form", {.form = " heic ", .mediaType = "image/heic"}, "media/file.heic"},
      {"nothing known", {}, "media/file.bin"},
      {"type match is case-sensitive", {.mediaType = "Image/PNG"}, "media/file.bin"},
      {"blank file counts as empty", {.file = " \t ", .key = "k2", .mediaType = "text/html"}, "media/k2.htm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(media(c.fields).exportPath(), c.path);
  }
}

TEST(GedcomMedia, IsImageIsUrlAndDisplayName) {
  // The stated type outranks the file name: a PDF type makes x.jpg no image, and an SVG type in
  // other capitals makes x.pdf one. Without a type or form the extension decides.
  EXPECT_FALSE(media({.file = "x.jpg", .mediaType = "application/pdf"}).isImage());
  EXPECT_TRUE(media({.file = "x.pdf", .mediaType = " Image/SVG+xml "}).isImage());
  EXPECT_TRUE(media({.file = "x.pdf", .form = " JPG ", .mediaType = "jpeg"}).isImage());
  EXPECT_TRUE(media({.file = "dir/x.HEIC"}).isImage());
  EXPECT_FALSE(media({.file = "dir/photo"}).isImage());
  EXPECT_FALSE(media({.file = "x.docx", .form = " "}).isImage());

  EXPECT_TRUE(media({.file = "  HTTPS://example.org/a.jpg"}).isUrl());
  EXPECT_TRUE(media({.file = "http://x"}).isUrl());
  EXPECT_FALSE(media({.file = "ftp://x"}).isUrl());

  // A blank title falls back to the last part of the file path, with backslashes also counting as
  // separators. "photos/" has nothing after its slash, so it is shown whole; with no file the key
  // is used.
  EXPECT_EQ(media({.file = "C:\\pics\\a.jpg", .title = "  "}).displayName(), "a.jpg");
  EXPECT_EQ(media({.file = "photos/"}).displayName(), "photos/");
  EXPECT_EQ(media({.file = "a.jpg", .title = " Portrait "}).displayName(), "Portrait");
  EXPECT_EQ(media({.key = "m1"}).displayName(), "m1");
  EXPECT_EQ(media({}).displayName(), "");
}

// The digest is the prefix "sha256:" followed by 64 lower-case hex digits, checked against
// well-known SHA-256 results.
TEST(GedcomMedia, DigestOf) {
  EXPECT_EQ(GedcomMedia::digestOf(""),
            "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(GedcomMedia::digestOf("abc"),
            "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(GedcomMedia, CropsAndCopies) {
  const auto bytes = std::make_shared<const std::string>("picture bytes");
  const auto withPixels =
      media({.file = "a.jpg", .title = "T", .bytes = bytes, .pixelCrop = pixels(50, 100, 400, 800)});
  EXPECT_EQ(*withPixels.cropFor(1000, 500), crop(0.1, 0.1, 0.1, 0.1));
  // Pixel values cannot become fractions without a picture size.
  EXPECT_FALSE(withPixels.cropFor(0, 0));

  // A fresh frame replaces the pixel crop; an all-zero frame leaves none.
  const auto framed = withPixels.withCrop(crop(0.2, 0, 0, 0));
  EXPECT_EQ(framed.crop(), crop(0.2, 0, 0, 0));
  EXPECT_FALSE(framed.pixelCrop());
  // The frame is now held as fractions, so it is given back even when the picture size is unknown.
  EXPECT_EQ(*framed.cropFor(0, 0), crop(0.2, 0, 0, 0));
  EXPECT_EQ(framed.bytes(), bytes);  // shared, not copied
  const auto unframed = framed.withCrop(crop(0, 0, 0, 0));
  EXPECT_FALSE(unframed.crop());
  EXPECT_FALSE(unframed.pixelCrop());
  // A negative inset cuts nothing, so this frame is treated like the all-zero one and no crop is
  // stored.
  EXPECT_FALSE(withPixels.withCrop(crop(-0.1, 0, 0, 0)).crop());
  EXPECT_FALSE(withPixels.withCrop(std::nullopt).pixelCrop());

  EXPECT_EQ(withPixels.withTitle("New").title(), "New");
  EXPECT_FALSE(withPixels.withTitle(std::nullopt).title());
  // A title change must leave the frame alone; withCrop is the call that replaces it.
  EXPECT_TRUE(withPixels.withTitle(std::nullopt).pixelCrop());
  const auto primary = withPixels.withPrimary(true).withDigest("sha256:00");
  EXPECT_TRUE(primary.primary());
  EXPECT_EQ(primary.digest(), "sha256:00");
  EXPECT_EQ(primary.title(), "T");
  EXPECT_FALSE(withPixels.primary());
  const auto preview = std::make_shared<const std::string>("small");
  EXPECT_EQ(withPixels.withPreview(preview).preview(), preview);
}

}  // namespace
