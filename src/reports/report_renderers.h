#pragma once
// Two renderers of a built report: one self-contained HTML page (a text
// report's blocks with inline styles under a fixed style sheet, or a drawing's
// SVG inside a minimal page), and the CSV file of the report's side table.
#include <string>

#include "pelvox/model.h"
#include "reports/rd_reader.h"
#include "reports/report_engine.h"

namespace report_renderers {

// The HTML page. Throws std::invalid_argument "not a document: no block at
// the top" for a report value without a body; nothing else fails.
std::string renderReportHtml(const RichReport& report);

// The CSV text: U+FEFF, the header and the rows joined by CR LF, a final CR
// LF. A cell that begins with "=", "+", "@", a tab or a CR gets a "'" in
// front; a cell holding a quote, comma, CR or LF is quoted, quotes doubled.
std::string renderCsv(const ReportTable& table);

namespace detail {
// The CSS declarations of a resolved format, joined by ";" (maybe empty);
// `block` adds the block-only ones (alignment, line height, spacing, fill).
std::string styleAttribute(const rd_reader::RdFormat& format, bool block = true);
// The HTML of a run sequence in a block of that resolved format.
std::string runsHtml(const pelvox::ValuePtr& runs, const rd_reader::RdFormat& format,
                     const rd_reader::RdTable& styles);
// The day of the page's closing line: "2024-03-05" gives "5 Mar 2024"; any
// other text is kept.
std::string day(const pelvox::ValuePtr& at);
}  // namespace detail

}  // namespace report_renderers
