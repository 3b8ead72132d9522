#include "oak_artwork.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include "app/reports_run/wall_chart_catalogue.h"

// An artwork's shields are its `slots`, which Qt's keyword macro would take.
#undef slots

namespace {

const char* assetOf(bool shields) {
  return shields ? ":/assets/charts/oak-pedigree.png" : ":/assets/charts/oak-pedigree-bare.png";
}

// The bundled pictures are what the tool draws today, pixel for pixel, at the
// artworks' aspect.
TEST(OakArtworkTest, TheBundledPicturesAreTheToolsDrawing) {
  for (const bool shields : {true, false}) {
    SCOPED_TRACE(shields ? "with shields" : "bare");
    const QImage bundled(QString::fromLatin1(assetOf(shields)));
    ASSERT_FALSE(bundled.isNull());
    ASSERT_EQ(bundled.size(), QSize(oak_artwork::kWidth, oak_artwork::kHeight));
    EXPECT_EQ(static_cast<double>(bundled.width()) / bundled.height(), ChartArtwork::byId("oak")->aspect);
    const QImage drawn = oak_artwork::picture(shields);
    EXPECT_TRUE(bundled.convertToFormat(QImage::Format_RGB32) == drawn);
  }
  for (const ChartArtwork& artwork : ChartArtwork::catalogue()) {
    EXPECT_EQ(":/" + artwork.asset, assetOf(artwork.hasShields()));
  }
}

// Every "oak" slot's centre and the top and foot of its lettering area stand
// on a shield's field; the bare oak has no field anywhere there.
TEST(OakArtworkTest, EachSlotsLetteringAreaLiesOnTheField) {
  const QColor field(QString::fromLatin1(oak_artwork::kField));
  const QImage withShields(QString::fromLatin1(assetOf(true)));
  const QImage bare(QString::fromLatin1(assetOf(false)));
  ASSERT_FALSE(withShields.isNull());
  ASSERT_FALSE(bare.isNull());
  const auto pixel = [](const QImage& image, double x, double y) {
    return image.pixelColor(static_cast<int>(x * image.width()), static_cast<int>(y * image.height()));
  };
  const ChartArtwork oak = *ChartArtwork::byId("oak");
  for (const ChartSlot& slot : oak.slots) {
    SCOPED_TRACE(slot.number);
    for (const double y : {slot.cy, slot.cy - slot.h / 2, slot.cy + slot.h / 2}) {
      EXPECT_EQ(pixel(withShields, slot.cx, y), field) << y;
      EXPECT_NE(pixel(bare, slot.cx, y), field) << y;
    }
  }
}

}  // namespace
