#pragma once
// The geometry of the curves that join a couple to its family box and the box
// to the children. The screen painter and the SVG writer both draw from these
// points, so a saved chart shows the same curves as the screen.
#include <array>

#include "chart/chart_point.h"

namespace chart_curves {

// The cubic curve from `start` to `end` as [start, first control, second
// control, end]. The curve leaves and enters its points vertically: with dy =
// end.y - start.y, s = 1 when dy >= 0 and -1 otherwise, and k = the larger of
// 0.45 * |dy| and 16, the controls are (start.x, start.y + s * k) and
// (end.x, end.y - s * k). Points on the same level still bend by 16.
std::array<ChartPoint, 4> curveCtrl(ChartPoint start, ChartPoint end);

}  // namespace chart_curves
