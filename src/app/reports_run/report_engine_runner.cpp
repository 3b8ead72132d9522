/*
 * Takes a report from its options to the bytes of a file. For a wall chart, backgroundFor and
 * portraitsFor first gather the pictures that build takes as arguments; for other types they
 * answer empty without reading anything. build then hands over to the builder of the chosen type,
 * and render to the renderer of the chosen format. No state is kept between these calls, so the
 * caller carries each result to the next.
 */
#include "app/reports_run/report_engine_runner.h"

#include <QFile>

#include "app/platform/app_errors.h"
#include "app/platform/worker.h"
#include "app/reports_run/graphic_canvas.h"
#include "app/reports_run/portraits.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "reports/graphic_svg.h"
#include "reports/pdf_renderer.h"
#include "reports/rd_reader.h"
#include "reports/report_builders.h"
#include "reports/report_renderers.h"

RichReport ReportEngine::build(const GedcomDocument& document, const std::string& rootId,
                               const ReportOptions& options, const std::optional<std::string>& background,
                               const Portraits& portraits) {
  switch (options.type) {
    case ReportType::descendant:
      return DescendantReportBuilder::build(document, rootId, options);
    case ReportType::ancestor:
      return AncestorReportBuilder::build(document, rootId, options);
    case ReportType::familyGroup:
      return FamilyGroupReportBuilder::build(document, rootId, options);
    case ReportType::wallChart:
      return WallChartBuilder::build(document, rootId, options, ChartArtwork::byId(options.artworkId), background,
                                     portraits);
  }
  // Each case above returns, so only a value outside the listed types gets here.
  throw StateError("Unknown report type.");
}

void ReportEngine::notADrawing() { throw StateError(kNotADrawing); }

QCoro::Task<std::string> ReportEngine::render(RichReport report, ReportFormat format) {
  switch (format) {
    case ReportFormat::pdf: {
      // The lambda captures its own copy of the report, so the worker does not refer to this
      // coroutine's parameter. The other worker cases do the same.
      auto task = worker::run([report] { return PdfReportRenderer().render(report); });
      co_return co_await std::move(task);
    }
    // A report of tens of thousands of people takes its time in every
    // format: each is written on a worker.
    case ReportFormat::html: {
      auto task = worker::run([report] { return report_renderers::renderReportHtml(report); });
      co_return co_await std::move(task);
    }
    case ReportFormat::csv: {
      auto task = worker::run([report] { return report_renderers::renderCsv(report.table); });
      co_return co_await std::move(task);
    }
    case ReportFormat::svg: {
      auto task = worker::run([report] { return graphic_svg::renderReportSvg(report); });
      std::optional<std::string> svg = co_await std::move(task);
      // Whether there is a drawing is known only from the worker's result, so the check follows
      // the await.
      if (!svg) notADrawing();
      co_return std::move(*svg);
    }
    case ReportFormat::png: {
      // The scene is taken out before the painting is awaited, so a report without one fails
      // before any pixels are made.
      rd_reader::MapPtr scene = graphic_svg::sceneOf(report);
      if (!scene) notADrawing();
      co_return co_await graphic_canvas::renderScenePng(std::move(scene));
    }
    case ReportFormat::pvox: {
      auto task = worker::run([report] { return report.text(); });
      co_return co_await std::move(task);
    }
  }
  throw StateError("Unknown report format.");
}

// Works in two passes: forbidden characters go first, then blanks are joined. Trimming sits
// between them, so a blank laid bare by a dropped character goes too: "Tree ?" becomes "Tree " and
// then "Tree". Tabs and line breaks are below 0x20 and are dropped, not turned into "_".
std::string ReportEngine::fileName(const RichReport& report, ReportFormat format) {
  std::string kept;
  const std::string_view title = report.title;
  // The loop has no step of its own: decodeUtf8 moves pos past the character it reads.
  for (std::size_t pos = 0; pos < title.size();) {
    const char32_t cp = base::decodeUtf8(title, pos);
    if (cp < 0x20) continue;
    if (cp == U'<' || cp == U'>' || cp == U':' || cp == U'"' || cp == U'/' || cp == U'\\' || cp == U'|' ||
        cp == U'?' || cp == U'*') {
      continue;
    }
    base::appendUtf8(kept, cp);
  }
  const std::string trimmed = base::trim(kept);
  std::string name;
  bool inBlank = false;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const char32_t cp = base::decodeUtf8(trimmed, pos);
    if (base::isWhiteSpace(cp)) {
      // Only the first blank of a run writes "_", so "Anna  Lind" becomes "Anna_Lind".
      if (!inBlank) name += '_';
      inBlank = true;
    } else {
      base::appendUtf8(name, cp);
      inBlank = false;
    }
  }
  if (name.empty()) name = "report";
  return name + "." + std::string(extension(format));
}

QCoro::Task<std::optional<std::string>> ReportEngine::backgroundFor(ReportOptions options) {
  if (options.type != ReportType::wallChart) co_return std::nullopt;
  const std::optional<ChartArtwork> artwork = ChartArtwork::byId(options.artworkId);
  if (!artwork) co_return std::nullopt;
  // The ":/" prefix makes this a path in Qt's resource system, so the picture is read from the
  // program's built-in resources and not from disk.
  QFile file(QStringLiteral(":/") + QString::fromStdString(artwork->asset));
  if (!file.open(QIODevice::ReadOnly)) throw PlainException("The chart's picture " + artwork->asset + " is missing.");
  const QByteArray bytes = file.readAll();
  co_return "data:image/png;base64," + bytes.toBase64().toStdString();
}

QCoro::Task<ReportEngine::Portraits> ReportEngine::portraitsFor(GedcomDocument document, std::string rootId,
                                                                ReportOptions options,
                                                                std::optional<std::string> folder) {
  if (options.type != ReportType::wallChart) co_return Portraits{};
  // The ids must be worked out before the next line, which moves the document away.
  std::vector<std::string> ids = WallChartBuilder::subjects(document, rootId, options.generations);
  co_return co_await portraits::collectPortraits(std::move(document), std::move(ids), std::move(folder));
}

std::string ReportEngine::plainText(const RichReport& report) {
  return rd_reader::rdPlainText(rd_reader::RdDocument::of(report.value()));
}
