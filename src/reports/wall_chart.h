#pragma once
// The pedigree wall chart's sheet sizes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One sheet size (portrait), from the fixed catalogue.
struct ChartPaper {
  std::string id;
  std::string label;
  double widthMm = 0;
  double heightMm = 0;

  // "a4", "a3", "a2", "a1", in menu order.
  static const std::vector<ChartPaper>& catalogue();
  // The entry of that id; any other id, or none, gives "a2".
  static const ChartPaper& byId(std::optional<std::string_view> id);
};
