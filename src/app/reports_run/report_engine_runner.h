#pragma once
// The one entry of the reports screen: what a wall chart needs from outside
// the tree (the artwork's picture and the portraits), the build of a report of
// the chosen type, its bytes in the chosen format, its file name and its
// preview text. Static operations without state.
#include <QCoro/QCoroTask>
#include <optional>
#include <string>

#include "models/gedcom_document.h"
#include "reports/report_engine.h"
#include "reports/report_options.h"
#include "app/reports_run/wall_chart_catalogue.h"

class ReportEngine {
 public:
  using Portraits = WallChartBuilder::Portraits;

  static constexpr const char* kNotADrawing = "Only a wall chart can be saved as a picture.";

  // The report of `options.type` from `rootId`; only the wall chart uses the
  // background and the portraits. The builders' errors (a starting id naming
  // nobody) pass unchanged.
  static RichReport build(const GedcomDocument& document, const std::string& rootId, const ReportOptions& options,
                          const std::optional<std::string>& background, const Portraits& portraits);
  // The file's bytes. A picture format (png, svg) of a report without a
  // drawing fails with StateError `kNotADrawing`; the renderers' failures pass
  // unchanged. Every format is written on a worker thread; the result comes
  // back on the awaiting thread on a later turn of its event loop.
  static QCoro::Task<std::string> render(RichReport report, ReportFormat format);
  // The title without < > : " / \ | ? * and control characters, trimmed, each
  // run of blanks made one "_" ("report" when nothing is left), then "." and
  // the format's extension.
  static std::string fileName(const RichReport& report, ReportFormat format);
  // The artwork's picture as a PNG data URI for a wall chart on an artwork;
  // nothing otherwise. A missing asset fails with PlainException.
  static QCoro::Task<std::optional<std::string>> backgroundFor(ReportOptions options);
  // The portraits of the wall chart's people, pictures beside the tree looked
  // for in `folder`; an empty map, without reading any picture, for every
  // other report.
  static QCoro::Task<Portraits> portraitsFor(GedcomDocument document, std::string rootId, ReportOptions options,
                                             std::optional<std::string> folder);
  // The plain text a preview shows for a report without a drawing.
  static std::string plainText(const RichReport& report);

 private:
  [[noreturn]] static void notADrawing();
};
