// The converter's entry points and the conversion report.
#include "converter/pvox_genealogy_service.h"

#include "base/numbers.h"
#include "base/text.h"
#include "converter/pvox_conversion.h"
#include "gedcom/pvox_genealogy_dates.h"

using pvox_genealogy_service::Conv;

std::string PvoxConversionReport::summary() const {
  std::string out;
  for (const std::string_view name : {"persons", "events", "relations", "places", "records"}) {
    const std::int64_t* n = counts.find(name);
    if (!n || *n <= 0) continue;
    if (!out.empty()) out += ", ";
    out += base::formatInt(*n);
    out += ' ';
    out += name;
  }
  return out;
}

PvoxConversionResult PvoxGenealogyService::convertDocument(const GedcomDocument& document,
                                                           const DocumentOptions& options) {
  GedcomService::PictureSizeFunction pictureSize;
  if (options.readMedia) {
    pictureSize = [&readMedia = options.readMedia](const GedcomMedia& media) -> std::optional<picture_size::PictureSize> {
      if (base::trimView(media.file()).empty()) return std::nullopt;
      const std::optional<std::string> bytes = readMedia(media.file());
      if (!bytes) return std::nullopt;
      return picture_size::pictureSizeOf(std::string_view(*bytes));
    };
  }
  const std::string text = GedcomService::serialize(document, pictureSize, options.today);
  const std::string fileName = options.fileName ? *options.fileName : document.filename().value_or("family_tree.ged");
  return convertGedcom(text, options.embedMedia, fileName, {options.readMedia, options.scope, options.today, options.threads});
}

PvoxConversionResult PvoxGenealogyService::convertGedcom(std::string_view text, bool embedMedia,
                                                         const std::string& fileName, const GedcomOptions& options) {
  // The read lines view `text`, which outlives the whole conversion.
  pvox_genealogy_service::Parsed parsed = pvox_genealogy_service::parseGedcomView(text);
  if (parsed.tooDeepLine != 0) {
    throw PvoxConversionException("line " + base::formatUInt(parsed.tooDeepLine) + ": GEDCOM lines nested deeper than " +
                                  base::formatUInt(pvox_genealogy_service::kMaxDepth) +
                                  " levels cannot be converted");
  }
  const CalendarDate today = options.today ? options.today() : CalendarDate::systemToday();
  const std::string scope = options.scope.value_or("");
  PvoxConversionResult result;
  // The document as the writers build it. The lines already read serve the
  // first assembly; a second one (see `canonicalText`) reads them again. The
  // conversion's tables and the read lines are released before the document
  // is written out, and each section once it is written.
  std::optional<pvox_genealogy_service::Parsed> read = std::move(parsed);
  const auto assemble = [&](bool direct) {
    pvox_genealogy_service::Assembled assembled;
    {
      pvox_genealogy_service::Parsed lines = read ? std::move(*read) : pvox_genealogy_service::parseGedcomView(text);
      read.reset();
      Conv conv(fileName, pvox_genealogy_service::defaultLabel(fileName), scope, pvox_genealogy_service::isoDate(today),
                std::move(lines.warnings), options.readMedia, embedMedia);
      conv.directEvidence = direct;
      conv.threads = options.threads;
      conv.releasedLines = lines.store.get();
      assembled = conv.assemble(lines.roots);
      result.report.counts = std::move(conv.counts);
      result.report.warnings = std::move(conv.warnings);
    }
    // The read lines and the conversion's tables are gone: their pages go
    // back to the system before the document text, far larger, is written.
    pvox_genealogy_service::releaseFreePages();
    return assembled;
  };
  // Values are written directly unless a text of the input could hold the
  // mark of their stand-ins.
  const auto unmarked = [](std::string_view input) {
    return input.find(pvox_genealogy_service::DirectValues::kMark) == std::string_view::npos;
  };
  result.text = pvox_genealogy_service::canonicalText(assemble, unmarked(text) && unmarked(fileName) && unmarked(scope));
  return result;
}

std::optional<std::string> PvoxGenealogyService::dateBlockBody(std::string_view dateText, std::int64_t withinYears) {
  return pvox_genealogy_dates::dateBlockBody(dateText, withinYears);
}
