#pragma once
// A vector scene written as a standalone SVG document, and the scene found
// inside a built report. The number format and the text escaping are shared
// with the HTML renderer, which must write numbers and texts the same way.
#include <optional>
#include <string>
#include <string_view>

#include "reports/report_engine.h"

namespace graphic_svg {

// The SVG text of the report's first figure that has a scene, or nothing.
std::optional<std::string> renderReportSvg(const RichReport& report);

namespace detail {
// A whole value as its whole number ("420", "-3"); any other value with
// exactly two digits after the point ("12.50"); not a number gives "NaN".
std::string n(double value);
// "&", "<", ">", the double quote, the apostrophe and "/" as character
// references; everything else unchanged.
std::string escape(std::string_view text);
}  // namespace detail

}  // namespace graphic_svg
