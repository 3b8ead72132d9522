/*
 * Pins the values that the paper and artwork lookups return for known and unknown ids. Both
 * compare ids by case, but they fail differently: an unknown paper id falls back to A2, while an
 * unknown artwork id gives an empty optional that the caller has to test.
 */
#include <gtest/gtest.h>

#include "reports/chart_artwork.h"
#include "reports/wall_chart.h"

namespace {

TEST(ChartPaperTest, UnknownOrMissingIdsGiveA2) {
  // The empty string and nullopt are separate inputs that must take the same fallback.
  for (const std::optional<std::string_view> id : {std::optional<std::string_view>("a0"),
                                                   std::optional<std::string_view>(""),
                                                   std::optional<std::string_view>("A4"),
                                                   std::optional<std::string_view>()}) {
    const ChartPaper& paper = ChartPaper::byId(id);
    EXPECT_EQ(paper.id, "a2");
    EXPECT_EQ(paper.widthMm, 420.0);
    EXPECT_EQ(paper.heightMm, 594.0);
  }
  EXPECT_EQ(ChartPaper::byId("a1").heightMm, 841.0);
  ASSERT_EQ(ChartPaper::catalogue().size(), 4u);
  EXPECT_EQ(ChartPaper::catalogue()[0].label, "A4 (210 \u00d7 297)");
}

TEST(ChartArtworkTest, IdsCompareExactly) {
  EXPECT_FALSE(ChartArtwork::byId("OAK").has_value());
  EXPECT_FALSE(ChartArtwork::byId("").has_value());
  EXPECT_FALSE(ChartArtwork::byId(std::nullopt).has_value());
  // The bare oak is a valid entry with 0 generations and no shields, unlike an unknown id.
  const auto bare = ChartArtwork::byId("oak-bare");
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE(bare->hasShields());
  EXPECT_EQ(bare->generations, 0);
  EXPECT_EQ(bare->asset, "assets/charts/oak-pedigree-bare.png");
}

TEST(ChartArtworkTest, OakSlotsAreTheFifteenAncestorsInOrder) {
  const auto oak = ChartArtwork::byId("oak");
  ASSERT_TRUE(oak.has_value());
  EXPECT_TRUE(oak->hasShields());
  EXPECT_EQ(oak->generations, 4);
  ASSERT_EQ(oak->slots.size(), 15u);
  // Four generations make 1 + 2 + 4 + 8 = 15 slots, and slot i holds ancestor i + 1.
  for (std::size_t i = 0; i < oak->slots.size(); ++i) {
    EXPECT_EQ(oak->slots[i].number, static_cast<int>(i + 1));
    EXPECT_GT(oak->slots[i].cx, 0.0);
    EXPECT_LT(oak->slots[i].cx, 1.0);
  }
  EXPECT_DOUBLE_EQ(oak->slots[0].h, 0.1247);
  EXPECT_DOUBLE_EQ(oak->slots[14].cy, 0.2274);
}

}  // namespace
