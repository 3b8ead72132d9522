#pragma once
// The pedigree wall chart: its sheet sizes and its builder.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/calendar_date.h"
#include "models/gedcom_document.h"
#include "reports/chart_artwork.h"
#include "reports/report_engine.h"
#include "reports/report_options.h"
#include "reports/report_template.h"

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

// A poster of one person's ancestors, two to five generations, each in a
// shield on an oak: drawn by the chart itself, hung on the bare painted oak,
// or lettered onto the painted oak's own shields.
class WallChartBuilder {
 public:
  // Person id to a "data:image/png;base64," portrait.
  using Portraits = std::map<std::string, std::string>;

  // The ids whose portraits may be needed: the root, then each generation's
  // recorded parents in order, over `generations` clamped to 2..5. A person
  // on two lines of descent occurs twice. Never fails.
  static std::vector<std::string> subjects(const GedcomDocument& document, const std::string& rootId, int generations);

  // The chart as one figure holding a vector scene, with the side table of the
  // people shown. `background` is the artwork's picture as a data URI; without
  // it, or without a known artwork, the chart draws everything itself. `today`
  // is the document's date and the year the living test counts from. Throws
  // std::invalid_argument when the root names nobody in the tree.
  static RichReport build(const GedcomDocument& document, const std::string& rootId, const ReportOptions& options,
                          const std::optional<ChartArtwork>& artwork = std::nullopt,
                          const std::optional<std::string>& background = std::nullopt,
                          const Portraits& portraits = {},
                          const CalendarDate& today = CalendarDate::systemToday());

  // How many of the asked generations (clamped to 2..5) the chart draws on a
  // sheet `sheetWidthMm` wide: the most whose smallest shield still letters
  // its years and place at full size, no smaller than 6 pt at print size.
  static int legibleGenerations(double sheetWidthMm, int asked);
  // What the user is told when the options' sheet holds fewer generations
  // than asked (and which sheet holds them all); nothing when it holds them
  // all or the options letter the painted oak's own shields.
  static std::optional<std::string> legibilityNote(const ReportOptions& options);

 private:
  static RichReport onArtwork(const GedcomDocument& document, const GedcomIndividual& root,
                              const ReportOptions& options, const ChartArtwork& artwork, const CalendarDate& moment,
                              const std::string& background, const Portraits& portraits,
                              const ReportTemplate& look);
};
