/*
 * Checks the arithmetic that frames a picture: which part of it fills a box, and how the framing
 * square starts, moves, resizes and is stored. Squares and source rectangles are in picture
 * pixels, while a stored crop holds four insets as fractions of the picture's sides. A starting
 * square comes from the picture and any earlier framing, drags change it within the picture, and
 * framingOf turns it back into insets. Before storing, storeIndex finds the opened picture in the
 * current list again.
 */
#include "tree_state/media_framing.h"

#include <gtest/gtest.h>

namespace {

using media_framing::Rect;
using media_framing::Square;

// The order is left, top, right, bottom, each a fraction measured inwards from its own edge, so
// 0.1 on the right of a 400 wide picture ends the frame at 360.
MediaCrop insets(double l, double t, double r, double b) { return MediaCrop({l, t, r, b}); }

void expectRect(const std::optional<Rect>& got, const Rect& want) {
  // ASSERT leaves only this helper when the optional is empty, which keeps the lines below from
  // dereferencing it; the calling test goes on with its next case.
  ASSERT_TRUE(got.has_value());
  EXPECT_NEAR(got->left, want.left, 1e-9);
  EXPECT_NEAR(got->top, want.top, 1e-9);
  EXPECT_NEAR(got->width, want.width, 1e-9);
  EXPECT_NEAR(got->height, want.height, 1e-9);
}

void expectSquare(const std::optional<Square>& got, double left, double top, double side) {
  ASSERT_TRUE(got.has_value());
  EXPECT_NEAR(got->left, left, 1e-9);
  EXPECT_NEAR(got->top, top, 1e-9);
  EXPECT_NEAR(got->side, side, 1e-9);
}

TEST(RegionSource, FillsTheBoxAboutTheFramesCentre) {
  struct Case {
    const char* name;
    std::optional<MediaCrop> frame;
    double w, h, bw, bh;
    Rect want;
  };
  const Case cases[] = {
      // 40..360 × 20..180 is wider than the square box: 160 × 160 centred at (200, 100).
      {"insets 0.1 in a square box", insets(0.1, 0.1, 0.1, 0.1), 400, 200, 90, 90, {120, 20, 160, 160}},
      {"no frame, same aspect", std::nullopt, 400, 200, 200, 100, {0, 0, 400, 200}},
      {"no frame, taller box", std::nullopt, 400, 200, 100, 100, {100, 0, 200, 200}},
      {"no frame, wider box", std::nullopt, 200, 400, 100, 50, {0, 150, 200, 100}},
      // Frames that keep nothing count as none (they would divide by zero).
      {"left and right reach 1", insets(0.5, 0, 0.5, 0), 400, 200, 200, 100, {0, 0, 400, 200}},
      {"top and bottom pass 1", insets(0, 0.7, 0, 0.6), 400, 200, 200, 100, {0, 0, 400, 200}},
      {"a negative inset", insets(-0.2, 0, 0, 0), 400, 200, 200, 100, {0, 0, 400, 200}},
  };
  // The largest part with the box's aspect is cut from the middle of the frame. For the 200 × 400
  // picture in a 100 × 50 box, the full width of 200 allows a height of 100, so the top is (400 −
  // 100) / 2 = 150.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRect(media_framing::regionSource(c.frame, c.w, c.h, c.bw, c.bh), c.want);
  }
}

TEST(RegionSource, AnEmptyBoxOrPictureDrawsNothing) {
  // A zero side leaves no aspect to fit, so the result is empty rather than a rectangle of zero
  // size.
  EXPECT_FALSE(media_framing::regionSource(std::nullopt, 400, 200, 0, 100));
  EXPECT_FALSE(media_framing::regionSource(std::nullopt, 400, 200, 100, 0));
  EXPECT_FALSE(media_framing::regionSource(insets(0.1, 0.1, 0.1, 0.1), 0, 200, 100, 100));
}

TEST(FramingSquare, StartsWhereThePictureAndItsFramingSay) {
  struct Case {
    const char* name;
    std::int64_t w, h;
    std::optional<MediaCrop> framing;
    double left, top, side;
  };
  const Case cases[] = {
      {"wide, no framing", 1000, 600, std::nullopt, 260, 42, 480},
      {"tall, no framing", 600, 1000, std::nullopt, 60, 182, 480},
      {"framed", 1000, 800, insets(0.1, 0.2, 0.3, 0.1), 120, 160, 560},
      {"8 × 8 takes the smallest side", 8, 8, std::nullopt, 0, 0, 8},
  };
  // Without framing the side is 80 % of the shorter side, centred across, with 35 % of the spare
  // height above it: for 1000 × 600 that is 480, (1000 − 480) / 2 = 260 and 0.35 × 120 = 42. The
  // framed case keeps 100..700 by 160..720, so the side is the shorter 560, centred on x = 400 and
  // starting at 120. For 8 × 8, 80 % would be 6.4, so the side is raised to 8.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectSquare(media_framing::initialSquare(c.w, c.h, c.framing), c.left, c.top, c.side);
  }
  EXPECT_FALSE(media_framing::initialSquare(7, 20, std::nullopt)) << "a side under 8 cannot be framed";
}

TEST(FramingSquare, SavingTheStartStoresItsInsets) {
  const auto square = media_framing::initialSquare(1000, 600, std::nullopt);
  ASSERT_TRUE(square);
  // Each inset is divided by the side it runs along. The square ends at x = 740 and y = 522, which
  // leaves 260 / 1000 = 0.26 on the right and 78 / 600 = 0.13 at the bottom.
  const MediaCrop crop = media_framing::framingOf(*square, 1000, 600);
  EXPECT_DOUBLE_EQ(crop.left(), 0.26);
  EXPECT_DOUBLE_EQ(crop.top(), 0.07);
  EXPECT_DOUBLE_EQ(crop.right(), 0.26);
  EXPECT_DOUBLE_EQ(crop.bottom(), 0.13);
  // A square over the whole of a square picture stores no framing.
  EXPECT_FALSE(GedcomMedia().withCrop(media_framing::framingOf(Square{0, 0, 500}, 500, 500)).crop());
}

TEST(FramingSquare, DragsStayInsideAndWithinTheSides) {
  // Shrinking without end stops at 5 % of the shorter side, or at 8.
  expectSquare(media_framing::resized(Square{100, 100, 2000}, -1e9, 4000, 3000), 100, 100, 150);
  // 5 % of 100 is only 5, so the floor of 8 decides here.
  expectSquare(media_framing::resized(Square{10, 10, 50}, -1e9, 100, 100), 10, 10, 8);
  // Growing without end makes the square the shorter side, pushed back inside.
  expectSquare(media_framing::resized(Square{260, 42, 480}, 1e9, 1000, 600), 260, 0, 600);
  // A side of 600 leaves room for a left edge of at most 1000 − 600 = 400, so the square slides
  // back from 700.
  expectSquare(media_framing::resized(Square{700, 10, 200}, 1e9, 1000, 600), 400, 0, 600);
  // A square dragged against an edge stops at it.
  expectSquare(media_framing::moved(Square{260, 42, 480}, 1e6, -1e6, 1000, 600), 520, 0, 480);
  expectSquare(media_framing::moved(Square{260, 42, 480}, -10, 5, 1000, 600), 250, 47, 480);
}

TEST(FramingSquare, PlacesThePictureWithAMargin) {
  // A margin of 16 on every side leaves 500 × 400. The scale is the smaller of 500 / 1000 and 400
  // / 600, and the 500 × 300 result is centred, which puts its top at (432 − 300) / 2 = 66.
  const auto wide = media_framing::placeInArea(1000, 600, 532, 432);
  EXPECT_DOUBLE_EQ(wide.scale, 0.5);
  EXPECT_DOUBLE_EQ(wide.originX, 16);
  EXPECT_DOUBLE_EQ(wide.originY, 66);
  // Small pictures are scaled up.
  EXPECT_DOUBLE_EQ(media_framing::placeInArea(10, 10, 132, 132).scale, 10);
}

}  // namespace

namespace {

// The index is only where the picture stood when it was opened. A result of nullopt means it is no
// longer in the list, so there is no place to store the framing.
TEST(FramingStore, FollowsThePictureOpenedNotTheIndex) {
  const auto item = [](const char* file, const char* digest) {
    return GedcomMedia(GedcomMedia::Fields{.file = file, .digest = std::string(digest)});
  };
  const GedcomMedia opened = item("a.jpg", "sha256:a");
  using List = std::vector<GedcomMedia>;
  EXPECT_EQ(media_framing::storeIndex(List{item("b.jpg", "sha256:b"), opened}, 1, opened), 1u);
  // A merge put another picture at the index: the opened one, where it is now.
  EXPECT_EQ(media_framing::storeIndex(List{opened, item("b.jpg", "sha256:b")}, 1, opened), 0u);
  // The same file with another digest is another picture.
  EXPECT_EQ(media_framing::storeIndex(List{item("a.jpg", "sha256:z")}, 0, opened), std::nullopt);
  EXPECT_EQ(media_framing::storeIndex(List{}, 0, opened), std::nullopt);
}

}  // namespace
