/*
 * Holds the fixed table of painted chart pictures and finds one of them by its id. The table is
 * built on the first call to catalogue and shared from then on by reference, while byId walks that
 * same table and hands back a copy.
 */
#include "reports/chart_artwork.h"

const std::vector<ChartArtwork>& ChartArtwork::catalogue() {
  static const std::vector<ChartArtwork> artworks{
      {"oak",
       "Painted oak",
       "A painted oak with fifteen shields, four generations.",
       "assets/charts/oak-pedigree.png",
       0.7075788061703555,
       4,
       {
           {1, 0.4976, 0.7706, 0.1592, 0.1247},
           {2, 0.3498, 0.5976, 0.1308, 0.1046},
           {3, 0.6469, 0.5966, 0.1336, 0.1026},
           {4, 0.1791, 0.4115, 0.1194, 0.0946},
           {5, 0.3711, 0.4105, 0.1166, 0.0926},
           {6, 0.6242, 0.4125, 0.1166, 0.0926},
           {7, 0.8175, 0.4125, 0.1166, 0.0926},
           {8, 0.0796, 0.2284, 0.091, 0.0744},
           {9, 0.1962, 0.2294, 0.091, 0.0765},
           {10, 0.3171, 0.2294, 0.0938, 0.0765},
           {11, 0.4365, 0.2294, 0.0938, 0.0765},
           {12, 0.5588, 0.2284, 0.0938, 0.0744},
           {13, 0.6782, 0.2294, 0.0882, 0.0765},
           {14, 0.7991, 0.2294, 0.091, 0.0765},
           {15, 0.9156, 0.2274, 0.091, 0.0724},
       }},
      {"oak-bare",
       "Painted oak, bare",
       "A painted oak with no shields; the chart hangs its own.",
       "assets/charts/oak-pedigree-bare.png",
       0.7075788061703555,
       0,
       {}},
  };
  return artworks;
}

std::optional<ChartArtwork> ChartArtwork::byId(std::optional<std::string_view> id) {
  // No id and an unknown id give the same empty result, so a caller cannot tell them apart. The
  // comparison is case-sensitive: "Oak" finds nothing.
  if (!id) return std::nullopt;
  for (const ChartArtwork& artwork : catalogue()) {
    if (artwork.id == *id) return artwork;
  }
  return std::nullopt;
}
