#pragma once
// A built report as the bytes of a PDF file: a text report as flowing pages
// on its page masters, a drawing as one page showing the scene fitted.
#include <string>
#include <string_view>

#include "reports/report_engine.h"

class PdfReportRenderer {
 public:
  // The PDF file's bytes. Throws std::invalid_argument "not a document: no
  // block at the top" for a value without a body, and std::runtime_error with
  // a readable message when the pages leave no text area, a piece cannot fit
  // on a page, or the PDF library fails; no bytes are returned then.
  std::string render(const RichReport& report) const;
};
