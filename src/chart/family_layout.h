#pragma once
// The drawing plan of a family chart: where each person card and each
// family-unit box stands for a chosen set of visible people and families, and
// how large the canvas is. Pure computation over one document snapshot; it
// draws nothing and never changes the document.
//
// Every person stands in the row of their generation relative to the root
// (rows 252 apart, the top row at y = 48). Sideways placement is a contour
// layout of trees done twice, once down from the root's parent family over
// descendants and once up over ancestor families, joined at the root's parent
// family. Visible people neither pass reaches stand in columns to the right.
//
// The maps keep insertion order; when two steps place the same card, the later
// write wins and the card keeps its first place. See docs/chart.md.
#include <string>
#include <string_view>

#include "base/ordered_map.h"
#include "chart/chart_point.h"
#include "models/gedcom_document.h"

class FamilyLayout {
 public:
  using IdSet = base::OrderedSet<std::string>;
  // Id to the top-left corner of its card or box.
  using PointMap = base::OrderedMap<std::string, ChartPoint>;

  // Geometry, in canvas units.
  static constexpr double kCardWidth = 130;
  static constexpr double kCardHeight = 112;
  static constexpr double kGap = 32;
  static constexpr double kColumnStep = kCardWidth + kGap;        // 162
  static constexpr double kCoupleWidth = 2 * kCardWidth + kGap;   // 292
  static constexpr double kRowGap = 140;
  static constexpr double kRowPitch = kCardHeight + kRowGap;      // 252
  static constexpr double kMargin = 48;
  static constexpr double kBoxWidth = 72;
  static constexpr double kBoxHeight = 22;

  // A record over `doc` with the visible people and families; nothing laid
  // out yet (empty maps, width and height 0). Ids that name no person of the
  // document are never laid out.
  FamilyLayout(GedcomDocument doc, IdSet visibleIds, IdSet visibleFams);
  // A record whose positions and canvas were worked out elsewhere (the
  // whole-tree export stacks the layouts of its parts); `compute` would
  // replace them.
  FamilyLayout(GedcomDocument doc, IdSet visibleIds, IdSet visibleFams, PointMap nodePos, PointMap unitPos,
               double width, double height);

  // Lays out the chart around the root person, replacing what an earlier call
  // placed. A root that is not a visible person of the document leaves both
  // maps empty and width and height as they were.
  void compute(std::string_view rootId);

  const GedcomDocument& doc() const { return doc_; }
  const IdSet& visibleIds() const { return visibleIds_; }
  const IdSet& visibleFams() const { return visibleFams_; }
  // Person id to the top-left corner of the person's card (130 x 112).
  const PointMap& nodePos() const { return nodePos_; }
  // Family id to the top-left corner of the family's unit box (72 x 22); a
  // family gets a box only when one of its partners has a card.
  const PointMap& unitPos() const { return unitPos_; }
  // The canvas, margins included; 0 until a root is laid out.
  double width() const { return width_; }
  double height() const { return height_; }

  // Where edges enter the card of `id` from above, (x + 65, y), and leave it
  // below, (x + 65, y + 112). Throws std::out_of_range when `id` has no card.
  ChartPoint nodeTop(std::string_view id) const;
  ChartPoint nodeBottom(std::string_view id) const;

 private:
  GedcomDocument doc_;
  IdSet visibleIds_;
  IdSet visibleFams_;
  PointMap nodePos_;
  PointMap unitPos_;
  double width_ = 0;
  double height_ = 0;
};
