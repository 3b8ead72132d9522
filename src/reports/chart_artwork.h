#pragma once
// The painted artworks a wall chart can be lettered onto, with the printed
// shields of each.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One printed shield: the Ahnentafel number lettered into it, its centre and
// its lettering area as fractions of the sheet (y measured from the top).
struct ChartSlot {
  int number = 0;
  double cx = 0;
  double cy = 0;
  double w = 0;
  double h = 0;
};

struct ChartArtwork {
  std::string id;
  std::string label;
  std::string description;
  // The picture among the application's assets.
  std::string asset;
  // Width divided by height of the picture.
  double aspect = 1;
  // Generations the shields hold; 0 without shields.
  int generations = 0;
  // In Ahnentafel order.
  std::vector<ChartSlot> slots;

  bool hasShields() const { return !slots.empty(); }

  // "oak", "oak-bare", in menu order.
  static const std::vector<ChartArtwork>& catalogue();
  // The entry of exactly that id, or nothing (the drawn tree).
  static std::optional<ChartArtwork> byId(std::optional<std::string_view> id);
};
