#pragma once
// A GEDCOM text read with what the reader did to keep every record.
//
// A file may give one xref to two INDI records, or to two FAM records. Both
// are kept: the later one under a fresh xref of its kind ("@I<n>@" or
// "@F<n>@", past the numbers the file uses), while pointers with the repeated
// xref name the first; a later individual has no family links. The reading
// lists each record so renamed, and says so in one sentence for the user.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/gedcom_document.h"

struct GedcomReading {
  // A record whose xref an earlier record of its kind has, and the xref it is
  // kept under.
  struct Renamed {
    std::string xref;
    std::string keptAs;
  };

  GedcomDocument document;
  // In file order, families first (they are read in a pass of their own).
  std::vector<Renamed> renamed;

  // The document of a GEDCOM text as `GedcomService::parse` reads it (that
  // is this reading's document), and the records it renamed. A leading
  // U+FEFF is skipped and noted in the document's file form, with the end
  // of the first line, so that a save writes the file the same way.
  static GedcomReading read(std::string_view text, std::optional<std::string> filename);
  // The same for a text the caller hands over: it becomes the copy the
  // records share, so the reading makes no copy of its own (a file's text is
  // about a sixth of what its tree takes, and fresh memory is slow to touch
  // the first time).
  static GedcomReading readOwned(std::string text, std::optional<std::string> filename);

  // The text of a GEDCOM file's bytes (`base::decodeText`), led by U+FEFF
  // when the bytes began with a byte-order mark of UTF-8 or UTF-16, which
  // `read` then notes.
  static std::string decodeFile(std::string_view bytes);

  // The sentence that tells the user which xrefs the file repeats; nothing
  // when it repeats none.
  std::optional<std::string> notice() const;
};
