#pragma once
// A vector scene written as a standalone SVG document, and the scene found
// inside a built report. The number format and the text escaping are shared
// with the HTML renderer, which must write numbers and texts the same way.
#include <optional>
#include <string>
#include <string_view>

#include "reports/rd_reader.h"
#include "reports/report_engine.h"

namespace graphic_svg {

// The source map of the first top-level figure block whose source holds a
// "scene" entry; blocks nested in sections are not searched. Throws only when
// the report value holds no document body (`RdDocument::of`). Null when no
// figure qualifies.
rd_reader::MapPtr sceneOf(const RichReport& report);

// The SVG text of the report's first figure that has a scene, or nothing.
std::optional<std::string> renderReportSvg(const RichReport& report);

// The SVG document of one scene: XML declaration, root element, title, one
// line per primitive (groups span several), each line ended by a line feed.
// Never fails: malformed parts of the scene are skipped or read as defaults.
std::string renderSceneSvg(const rd_reader::MapPtr& scene, std::string_view title);

namespace detail {
// A whole value as its whole number ("420", "-3"); any other value with
// exactly two digits after the point ("12.50"); not a number gives "NaN".
std::string n(double value);
// "&", "<", ">", the double quote, the apostrophe and "/" as character
// references; everything else unchanged.
std::string escape(std::string_view text);

// The drawing's extent and unit as both scene readers take them from
// "space": a missing or non-numeric width is 420, height 594.
struct SceneSpace {
  double width = 420;
  double height = 594;
  std::optional<std::string> unit;
};
SceneSpace spaceOf(const rd_reader::MapPtr& scene);
// The font-family value of a text's "font" sequence: each face between single
// quotes, the generic symbol as its CSS family list, joined by ", ".
std::string fontFamily(const rd_reader::ValuePtr& font);
// A numeric entry of a primitive, 0 when missing or not a number.
double number(const rd_reader::MapPtr& map, std::string_view key);
// Groups nested deeper than this are not drawn.
inline constexpr int kMaxGroupDepth = 1024;
}  // namespace detail

}  // namespace graphic_svg
