#include "oak_artwork.h"

#include <QPainter>
#include <utility>
#include <vector>

#include "app/reports_run/graphic_canvas.h"
#include "app/reports_run/wall_chart_catalogue.h"
#include "reports/rich_document.h"
#include "reports/wall_chart_kit.h"

// An artwork's shields are its `slots`, which Qt's keyword macro would take.
#undef slots

namespace oak_artwork {

namespace {

using namespace wall_chart::detail;

// The field is the shield drawn at this inset inside its gold rim.
constexpr double kFieldInset = 0.86;
// The field's width and height as multiples of the lettering area's, and how
// far its top stands above the area's top (a multiple of the area's height).
// The lettering narrows toward its foot as the shield does, so the area's
// middle row and its foot stay on the field.
constexpr double kFieldWidth = 1.0;
constexpr double kFieldHeight = 1.32;
constexpr double kFieldAbove = 0.066;

// The seat whose field holds the slot's lettering area.
Seat seatOf(const ChartSlot& slot) {
  const double areaWidth = slot.w * kWidth;
  const double areaHeight = slot.h * kHeight;
  const double fieldTop = slot.cy * kHeight - areaHeight / 2 - kFieldAbove * areaHeight;
  Seat seat;
  seat.number = slot.number;
  seat.generation = generationOf(slot.number);
  seat.x = slot.cx * kWidth;
  seat.y = fieldTop + kFieldHeight * areaHeight / 2;
  seat.width = kFieldWidth * areaWidth / kFieldInset;
  seat.height = kFieldHeight * areaHeight / kFieldInset;
  return seat;
}

// Shadow, gold rim and field, as the drawn chart hangs its shields, without
// the chart's portrait disc and ornaments: the chart letters the field.
void addShield(const Seat& seat, std::vector<ValuePtr>& parts) {
  Seat shadow = seat;
  shadow.x += 0.035 * seat.width;
  shadow.y += 0.03 * seat.height;
  parts.push_back(shield(shadow, "#2c1e10", std::nullopt, 0, 1.0, 0.22));
  const bool subject = seat.number == 1;
  parts.push_back(shield(seat, subject ? "#8b2e2e" : "#b8903c", "#5b4228", 0.012 * seat.width));
  parts.push_back(shield(seat, kField, subject ? "#8b2e2e" : "#caa64f", 0.008 * seat.width, kFieldInset));
}

}  // namespace

rd_reader::MapPtr scene(bool shields) {
  using namespace rich_document;
  const ChartArtwork oak = *ChartArtwork::byId("oak");
  std::vector<Seat> seats;
  for (const ChartSlot& slot : oak.slots) seats.push_back(seatOf(slot));
  std::vector<ValuePtr> parts;
  parts.push_back(rect(0, 0, kWidth, kHeight, {.fill = kPaper}));
  drawTree({kWidth, kHeight, 0.042 * kWidth, oak.generations}, seats, parts);
  if (shields) {
    for (const Seat& seat : seats) addShield(seat, parts);
  }
  return rd_reader::rdAsMap(rdMap({{"space", rdMap({{"width", rdNumber(kWidth)}, {"height", rdNumber(kHeight)}})},
                                   {"scene", rdSeq(std::move(parts))}}));
}

QImage picture(bool shields) {
  QImage raster(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  raster.fill(Qt::transparent);
  {
    QPainter painter(&raster);
    painter.setRenderHint(QPainter::Antialiasing, true);
    graphic_canvas::paintScene(painter, scene(shields), {});
  }
  return raster.convertToFormat(QImage::Format_RGB32);
}

}  // namespace oak_artwork
