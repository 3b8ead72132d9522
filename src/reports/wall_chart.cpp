/*
 * Holds the portrait sheet sizes and looks one up by exact id.
 */
#include "reports/wall_chart.h"

const std::vector<ChartPaper>& ChartPaper::catalogue() {
  static const std::vector<ChartPaper> papers{
      {"a4", "A4 (210 \u00d7 297)", 210.0, 297.0},
      {"a3", "A3 (297 \u00d7 420)", 297.0, 420.0},
      {"a2", "A2 (420 \u00d7 594)", 420.0, 594.0},
      {"a1", "A1 (594 \u00d7 841)", 594.0, 841.0},
  };
  return papers;
}

const ChartPaper& ChartPaper::byId(std::optional<std::string_view> id) {
  if (id) {
    for (const ChartPaper& paper : catalogue()) {
      if (paper.id == *id) return paper;
    }
  }
  // The fallback is found by position, so a sheet inserted before "a2" would change it.
  return catalogue()[2];
}
