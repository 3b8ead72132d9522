#include "chart/chart_curves.h"

#include <gtest/gtest.h>

namespace {

TEST(ChartCurves, ControlPointsLeaveAndEnterVertically) {
  struct Case {
    const char* name;
    ChartPoint start;
    ChartPoint end;
    ChartPoint first;
    ChartPoint second;
  };
  const Case cases[] = {
      {"end 100 below: 45 below the start, 45 above the end", {10, 100}, {50, 200}, {10, 145}, {50, 155}},
      {"same level: at least 16", {0, 50}, {80, 50}, {0, 66}, {80, 34}},
      {"a short drop still bends by 16", {0, 0}, {0, 20}, {0, 16}, {0, 4}},
      {"end 100 above mirrors", {10, 200}, {50, 100}, {10, 155}, {50, 145}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto points = chart_curves::curveCtrl(c.start, c.end);
    EXPECT_EQ(points[0], c.start);
    EXPECT_EQ(points[1], c.first);
    EXPECT_EQ(points[2], c.second);
    EXPECT_EQ(points[3], c.end);
  }
}

}  // namespace
