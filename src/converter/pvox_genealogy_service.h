#pragma once
// GEDCOM to genealogy document conversion.
//
// `PvoxGenealogyService` turns a family tree written as GEDCOM (or the tree in
// memory, written as GEDCOM first) into a genealogy document in the Pelvox
// text format, under `@vocab/genealogy/v0` and `@mapping/genealogy/gedcom/v0`,
// and counts what it converted. One conversion is one synchronous, pure call:
// texts in, a text and counters out; the only outside input besides the text
// is the caller's picture reader. The document is built as text, then parsed
// and written back in canonical form once at the end.
#include <cstdint>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/ordered_map.h"
#include "gedcom/gedcom_service.h"
#include "models/gedcom_document.h"

// The counters of one conversion, by name (lower-case kebab-case words), in
// the order they first rose. The four date counters "assumed-gregorian",
// "unparseable-date", "dual-dated" and "approximated" are always present.
struct PvoxConversionReport {
  base::OrderedMap<std::string, std::int64_t> counts;
  // The reading's and the conversion's warnings, in the order they arose:
  // lines skipped, a file that names no submitter, records of different
  // kinds that share an xref.
  std::vector<std::string> warnings;

  // "2 persons, 1 relations": the counters persons, events, relations, places
  // and records, in that order, each only when above 0; "" when none is.
  std::string summary() const;
};

// The canonical document text of a conversion and its counters.
struct PvoxConversionResult {
  std::string text;
  PvoxConversionReport report;
};

// A GEDCOM text the converter cannot take at all (a level number beyond 64
// bits, lines nested too deep to convert). Its message names the line.
class PvoxConversionException : public std::runtime_error {
 public:
  explicit PvoxConversionException(const std::string& message) : std::runtime_error(message) {}
};

// The bytes of a picture named by a path as the GEDCOM file writes it, or
// nothing when it cannot be read.
using PvoxReadMediaFunction = std::function<std::optional<std::string>(std::string_view path)>;

// The settings of `PvoxGenealogyService::convertDocument`; all optional.
struct PvoxDocumentConversionOptions {
  bool embedMedia = true;
  // Default: the tree's own file name, else "family_tree.ged".
  std::optional<std::string> fileName{};
  PvoxReadMediaFunction readMedia{};
  // Default: the sentence that says the file was converted whole.
  std::optional<std::string> scope{};
  // Today's local date (empty: the system clock).
  GedcomService::TodayFunction today{};
  // As `PvoxGedcomConversionOptions::threads`.
  std::size_t threads = 0;
};

// The optional settings of `PvoxGenealogyService::convertGedcom`.
struct PvoxGedcomConversionOptions {
  PvoxReadMediaFunction readMedia{};
  std::optional<std::string> scope{};
  GedcomService::TodayFunction today{};
  // The most threads a conversion works on, the calling thread included: 1
  // does all of it on the calling thread. 0 lets the converter choose (the
  // records section beside the other sections, and a section's pieces
  // written on up to four threads). The text is the same for every setting.
  std::size_t threads = 0;
};

class PvoxGenealogyService {
 public:
  using ReadMediaFunction = PvoxReadMediaFunction;
  using DocumentOptions = PvoxDocumentConversionOptions;
  using GedcomOptions = PvoxGedcomConversionOptions;

  PvoxGenealogyService() = delete;

  // The tree written as GEDCOM (pictures measured through `readMedia` so that
  // crops are stated in pixels), then converted.
  static PvoxConversionResult convertDocument(const GedcomDocument& document, const DocumentOptions& options = {});

  // The conversion of a GEDCOM text (already decoded). Throws
  // `PvoxConversionException` for a text it cannot take, and the format
  // library's exception if the built document does not parse.
  static PvoxConversionResult convertGedcom(std::string_view text, bool embedMedia, const std::string& fileName,
                                            const GedcomOptions& options = {});

  // The date block body for a GEDCOM date text typed by the user, with
  // `withinYears` as the tolerance of approximate dates; nothing when blank.
  static std::optional<std::string> dateBlockBody(std::string_view dateText, std::int64_t withinYears);

  // The identity of a relation: 64 lower-case hexadecimal digits from the
  // label, the xref of the record that states it, its type and ends, and its
  // occurrence number (counted in `occurrences`).
  static std::string relationIdentity(std::string_view label, std::string_view xref, std::string_view type,
                                      std::string_view from, std::string_view to,
                                      base::OrderedMap<std::string, std::int64_t>& occurrences);
};
