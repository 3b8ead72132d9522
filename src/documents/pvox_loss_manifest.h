#pragma once
// The loss manifest written beside a GEDCOM file exported from a genealogy
// document: a Pelvox document that names the source document and its digest
// and lists, construct by construct, what the export lost and what it refused
// to export, each with its count in the document.
#include <optional>
#include <string>
#include <string_view>

#include "gedcom/gedcom_service.h"
#include "documents/pvox_genealogy_reader.h"

class PvoxLossManifest {
 public:
  PvoxLossManifest() = delete;

  // The manifest text, in canonical layout. `documentText` is the document's
  // text as the caller has it (only its SHA-256 is written); `fileName`, when
  // given, is written as the source's file; `today` gives the manifest's date
  // (empty: the system's local date). Throws PelvoxException when the tree's
  // identifier is empty or is not one word of the text syntax; nothing is
  // built then.
  static std::string build(const PvoxTree& tree, std::string_view documentText,
                           const std::optional<std::string>& fileName, const GedcomService::TodayFunction& today = {});

 private:
  // The text in double quotes, with every backslash doubled and every double
  // quote preceded by a backslash.
  static std::string q(std::string_view text);
  // The identifier lower-cased, every run of characters outside a-z and 0-9
  // made one "-", leading and trailing "-" removed; "document" when empty.
  static std::string slug(std::string_view identifier);
};
