/*
 * Computes the control points from the vertical distance: a drop of 100 pulls by 45, one of 20 by
 * 16.
 */
#include "chart/chart_curves.h"

#include <algorithm>
#include <cmath>

namespace chart_curves {

std::array<ChartPoint, 4> curveCtrl(ChartPoint start, ChartPoint end) {
  const double dy = end.y - start.y;
  const double s = dy >= 0 ? 1.0 : -1.0;
  const double k = std::max(0.45 * std::abs(dy), 16.0);
  return {start, ChartPoint{start.x, start.y + s * k}, ChartPoint{end.x, end.y - s * k}, end};
}

}  // namespace chart_curves
