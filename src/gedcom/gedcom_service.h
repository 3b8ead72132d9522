#pragma once
// Reading and writing GEDCOM 5.5.1 text for the family-tree model.
//
// `parse` is lenient: it never fails, drops lines it cannot read and keeps
// what it does not model (the header, unknown records and substructures) as
// raw lines that `serialize` writes back. Both are pure: texts in, texts out.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "models/calendar_date.h"
#include "models/gedcom_document.h"
#include "models/picture_size.h"

class GedcomService {
 public:
  // The pixel size of a media entry's picture, or nothing when it cannot tell.
  using PictureSizeFunction = std::function<std::optional<picture_size::PictureSize>(const GedcomMedia&)>;
  // Today's local date; the writer asks for it only for a change record without a date.
  using TodayFunction = std::function<CalendarDate()>;

  GedcomService() = delete;

  // The document of a GEDCOM text (already decoded), named `filename`. One
  // leading U+FEFF is skipped. Never fails.
  static GedcomDocument parse(std::string_view text, std::optional<std::string> filename);

  // The document as GEDCOM 5.5.1 text with LF line ends, ending "0 TRLR\n".
  // `pictureSize` measures pictures for fractional crops (when it is empty or
  // gives nothing, the carried bytes are measured); `today` dates change
  // records without a date (empty: the system's local date).
  static std::string serialize(const GedcomDocument& document, const PictureSizeFunction& pictureSize = {},
                               const TodayFunction& today = {});
};
