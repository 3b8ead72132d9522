#pragma once
// A point of the family chart's canvas: x to the right, y downwards, in
// canvas units.

struct ChartPoint {
  double x = 0;
  double y = 0;

  friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};
