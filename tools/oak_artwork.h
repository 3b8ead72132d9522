#pragma once
// The two painted oaks a wall chart can be lettered onto, drawn with the wall
// chart's own tree over the "oak" artwork's fifteen slots: one with a shield
// around each slot's lettering area, one bare. draw_oak_artwork writes them to
// assets/charts/; the tests redraw them and compare.
#include <QImage>

#include "reports/rd_reader.h"

namespace oak_artwork {

// The pictures' size in pixels; the scene is drawn one unit per pixel.
inline constexpr int kWidth = 1055;
inline constexpr int kHeight = 1491;
// The paper behind the tree and the field of a shield, where the lettering
// stands.
inline constexpr const char* kPaper = "#f6ead1";
inline constexpr const char* kField = "#fffaee";

// The scene of the picture: space kWidth × kHeight, paper, tree and, when
// `shields`, a shield at every slot. No frame and no lettering.
rd_reader::MapPtr scene(bool shields);
// The scene painted, opaque, at one pixel per unit.
QImage picture(bool shields);

}  // namespace oak_artwork
