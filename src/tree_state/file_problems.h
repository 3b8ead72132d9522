#pragma once
// What the user reads when a local tree cannot be opened or saved: the file
// by its name (never its whole path), what happened and what to do, in words
// a genealogist uses; no exception kinds, no system jargon beyond the
// system's own reason where nothing better is known.
#include <string>
#include <string_view>

#include "models/gedcom_document.h"

namespace file_problems {

// Why a file could not be read or written.
enum class Access { missing, noPermission, notAFile, diskFull, other };

// The kind of a system error number (errno).
Access accessOf(int errorNumber);

// An open that could not read the file; `reason` is the system's words, used
// only when nothing better is known.
std::string cannotOpen(std::string_view fileName, Access access, std::string_view reason);
// A file that holds no GEDCOM header and no GEDCOM record.
std::string notGedcom(std::string_view fileName);
// The text format's reason for refusing a document, in the user's words: the
// reader's grammar terms are replaced by what to write instead; any other
// reason comes back unchanged.
std::string documentReason(std::string_view reason);
// A genealogy document that could not be read; `detail` says where and why.
std::string notADocument(std::string_view fileName, std::string_view detail);
// Any other failure of an open, `detail` in the failure's own words.
std::string openFailed(std::string_view fileName, std::string_view detail);
// A save that could not write the file.
std::string cannotSave(std::string_view fileName, Access access, std::string_view reason);

// Whether a parsed GEDCOM text held anything of a GEDCOM file: a header or a
// record (a person, a family or any other level-0 record).
bool holdsGedcom(const GedcomDocument& document);

}  // namespace file_problems
