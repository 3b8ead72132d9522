/*
 * Turns a scene, a tree of loosely typed maps, into SVG text. A report is first searched for its
 * scene, then the root element is written from the scene's space, and each primitive is appended
 * to one output string, with groups recursing into their children. Numbers and texts pass through
 * the helpers in detail, which the PDF painter partly uses as well, so a change to them reaches
 * both outputs. Entries that are missing or of the wrong type fall back to defaults instead of
 * stopping the drawing.
 */
#include "reports/graphic_svg.h"

#include <charconv>
#include <cmath>

namespace graphic_svg {

using rd_reader::MapPtr;
using rd_reader::rdAsDouble;
using rd_reader::rdAsMap;
using rd_reader::rdAsSeq;
using rd_reader::rdAsText;
using rd_reader::rdGet;
using rd_reader::rdSymbolName;
using rd_reader::ValuePtr;

namespace {

// Names for the values that have no digits.
std::optional<std::string> special(double value) {
  // std::to_chars would write these as "nan" and "inf", so each number writer asks here before
  // formatting.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  return std::nullopt;
}

// The precision must stay small for the buffer to do: a sign, 309 digits, the point and six
// decimals make 317 characters of the 400.
std::string fixed(double value, int precision) {
  // 309 digits before the point at most, then the point and the fraction.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  return std::string(buffer, result.ptr);
}

// Infinities count as whole and NaN does not, so callers deal with both beforehand through
// special.
bool isWhole(double value) { return value == std::nearbyint(value); }

// The shortest decimal that reads back to the same double, with a fractional
// part always ("420.0").
std::string shortest(double value) {
  if (auto name = special(value)) return *name;
  char buffer[400];
  // Without a precision argument, to_chars picks the fewest digits that read back exactly: 215.9
  // stays "215.9", while 210 comes out as "210" and gets its ".0" below.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Transform numbers: a whole value as by `n`, any other with six digits after
// the point and its trailing zeros (and a bare point) removed.
std::string fine(double value) {
  if (auto name = special(value)) return *name;
  if (isWhole(value)) return detail::n(value);
  // Six digits matter because matrix entries multiply coordinates: 0.7071 cut to 0.71 would move a
  // point at x = 1000 by 2.9 units. Here 0.5 goes from "0.500000" to "0.5", and -0.0000001 goes
  // from "-0.000000" through "-0." and "-0" to "0". The text has a point at this stage, so the
  // stripping cannot eat zeros of the whole part.
  std::string text = fixed(value, 6);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

// The value is written as it comes, so text taken from the scene has to be escaped by the caller.
void attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

std::string at(const MapPtr& map, std::string_view key) { return detail::n(detail::number(map, key)); }

// One paint value as an SVG colour. A colour text is written as it stands
// (escaped, so that no paint can end the attribute).
std::string colour(const ValuePtr& paint) {
  // Only the symbol none means no paint; every other symbol becomes currentColor. A value that is
  // neither symbol nor text paints nothing.
  if (auto symbol = rdSymbolName(paint)) return *symbol == "none" ? "none" : "currentColor";
  if (auto text = rdAsText(paint)) return detail::escape(*text);
  return "none";
}

// One "font" entry as a CSS family.
std::string family(const ValuePtr& entry) {
  if (auto symbol = rdSymbolName(entry)) {
    // Any symbol other than sans and mono gets the serif list.
    if (*symbol == "sans") return "system-ui, sans-serif";
    if (*symbol == "mono") return "ui-monospace, monospace";
    return "Georgia, 'Times New Roman', serif";
  }
  if (auto text = rdAsText(entry)) {
    std::string quoted(1, '\'');
    quoted += detail::escape(*text);
    quoted += '\'';
    return quoted;
  }
  return "";
}

// The paint, opacity and transform attributes of a primitive.
std::string paint(const MapPtr& primitive, std::string_view role) {
  std::string out;
  // SVG fills shapes with black unless told otherwise, so a shape or group without a fill map must
  // say none. Text leaves the attribute out and takes the fill of the group around it, or black.
  if (const MapPtr fill = rdAsMap(rdGet(primitive, "fill"))) {
    attribute(out, "fill", colour(rdGet(fill, "paint")));
    if (auto opacity = rdAsDouble(rdGet(fill, "opacity"))) attribute(out, "fill-opacity", detail::n(*opacity));
  } else if (role != "text") {
    attribute(out, "fill", "none");
  }
  if (const MapPtr stroke = rdAsMap(rdGet(primitive, "stroke"))) {
    attribute(out, "stroke", colour(rdGet(stroke, "paint")));
    if (auto width = rdAsDouble(rdGet(stroke, "width"))) attribute(out, "stroke-width", detail::n(*width));
    if (auto cap = rdSymbolName(rdGet(stroke, "cap"))) attribute(out, "stroke-linecap", detail::escape(*cap));
    if (auto join = rdSymbolName(rdGet(stroke, "join"))) attribute(out, "stroke-linejoin", detail::escape(*join));
  }
  if (auto opacity = rdAsDouble(rdGet(primitive, "opacity"))) attribute(out, "opacity", detail::n(*opacity));
  if (const MapPtr transform = rdAsMap(rdGet(primitive, "transform"))) {
    std::string matrix = "matrix(";
    const char* keys[] = {"a", "b", "c", "d", "e", "f"};
    for (int i = 0; i < 6; ++i) {
      if (i > 0) matrix += ' ';
      // Entries that are missing read as 0, not as the identity. A transform that gives only e and
      // f has a and d at 0 and shrinks everything to one point, so a scene has to state all six.
      matrix += fine(detail::number(transform, keys[i]));
    }
    matrix += ')';
    attribute(out, "transform", matrix);
  }
  return out;
}

// Writes the points as "x,y" pairs parted by spaces, such as "0,0 10,5.50". A malformed point is
// not dropped but read as 0 for what it lacks.
std::string points(const MapPtr& primitive) {
  std::string out;
  bool first = true;
  for (const ValuePtr& point : rdAsSeq(rdGet(primitive, "points"))) {
    const MapPtr map = rdAsMap(point);
    if (!first) out += ' ';
    first = false;
    out += detail::n(detail::number(map, "x"));
    out += ',';
    out += detail::n(detail::number(map, "y"));
  }
  return out;
}

// Appends one element, and for a group its whole subtree. Elements that are not maps or have an
// unknown role add nothing.
void primitive(std::string& out, const ValuePtr& element, int depth) {
  const MapPtr map = rdAsMap(element);
  if (!map) return;
  const std::string role = rdSymbolName(rdGet(map, "role")).value_or("");
  if (role == "rect") {
    out += "<rect";
    for (const char* key : {"x", "y", "width", "height"}) attribute(out, key, at(map, key));
    if (auto radius = rdAsDouble(rdGet(map, "radius"))) attribute(out, "rx", detail::n(*radius));
    out += paint(map, role) + "/>\n";
  } else if (role == "ellipse") {
    out += "<ellipse";
    for (const char* key : {"cx", "cy", "rx", "ry"}) attribute(out, key, at(map, key));
    out += paint(map, role) + "/>\n";
  } else if (role == "line") {
    out += "<line";
    for (const char* key : {"x1", "y1", "x2", "y2"}) attribute(out, key, at(map, key));
    out += paint(map, role) + "/>\n";
  } else if (role == "polyline" || role == "polygon") {
    out += "<" + role;
    attribute(out, "points", points(map));
    out += paint(map, role) + "/>\n";
  } else if (role == "image") {
    out += "<image";
    for (const char* key : {"x", "y", "width", "height"}) attribute(out, key, at(map, key));
    // Scales the picture to cover its box, centred, and cuts off the overflow. The paint
    // attributes are not written for images, so a transform or opacity on the image itself has no
    // effect; one on a surrounding group does.
    attribute(out, "preserveAspectRatio", "xMidYMid slice");
    attribute(out, "href", detail::escape(rdAsText(rdGet(map, "source")).value_or("")));
    out += "/>\n";
  } else if (role == "text") {
    out += "<text";
    attribute(out, "x", at(map, "x"));
    attribute(out, "y", at(map, "y"));
    attribute(out, "font-size", at(map, "size"));
    attribute(out, "font-family", detail::fontFamily(rdGet(map, "font")));
    if (auto anchor = rdSymbolName(rdGet(map, "anchor"))) {
      // Symbols other than start and end are taken as middle. Without an anchor the attribute is
      // left out, and SVG then uses start.
      attribute(out, "text-anchor", *anchor == "start" ? "start" : *anchor == "end" ? "end" : "middle");
    }
    if (auto weight = rdSymbolName(rdGet(map, "weight"))) {
      attribute(out, "font-weight", *weight == "bold" ? "700" : *weight == "medium" ? "500" : "400");
    }
    if (rdSymbolName(rdGet(map, "style")) == "italic") attribute(out, "font-style", "italic");
    out += paint(map, role) + ">";
    out += detail::escape(rdAsText(rdGet(map, "content")).value_or(""));
    out += "</text>\n";
  } else if (role == "group") {
    // The test comes before the opening tag, so a group that is too deep vanishes whole and leaves
    // no unclosed element. The top level has depth 0.
    if (depth >= detail::kMaxGroupDepth) return;
    out += "<g" + paint(map, role) + ">\n";
    for (const ValuePtr& child : rdAsSeq(rdGet(map, "children"))) primitive(out, child, depth + 1);
    out += "</g>\n";
  }
}

}  // namespace

MapPtr sceneOf(const RichReport& report) {
  const rd_reader::RdDocument document = rd_reader::RdDocument::of(report.value());
  for (const ValuePtr& element : document.content()) {
    const MapPtr block = rdAsMap(element);
    if (!block || rdSymbolName(rdGet(block, "block")) != "figure") continue;
    const MapPtr source = rdAsMap(rdGet(block, "source"));
    if (!source) continue;
    // Looks for the key alone, so a figure qualifies even if its scene entry turns out to be empty
    // or malformed.
    for (const auto& entry : source->entries()) {
      if (entry.key.text() == "scene") return source;
    }
  }
  return nullptr;
}

std::optional<std::string> renderReportSvg(const RichReport& report) {
  const MapPtr scene = sceneOf(report);
  if (!scene) return std::nullopt;
  return renderSceneSvg(scene, report.title);
}

// Writes the root element first, then the primitives in scene order, which is also the painting
// order: later ones cover earlier ones.
std::string renderSceneSvg(const MapPtr& scene, std::string_view title) {
  const detail::SceneSpace space = detail::spaceOf(scene);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg";
  attribute(out, "xmlns", "http://www.w3.org/2000/svg");
  attribute(out, "role", "img");
  // With a real unit the drawing gets a physical size next to its viewBox: 210 by 297 in mm gives
  // width="210.0mm" and viewBox "0 0 210 297". For user units or none, only the viewBox is written
  // and the viewer chooses the size.
  if (space.unit && *space.unit != "user") {
    const std::string unit = detail::escape(*space.unit);
    attribute(out, "width", shortest(space.width) + unit);
    attribute(out, "height", shortest(space.height) + unit);
  }
  attribute(out, "viewBox", "0 0 " + detail::n(space.width) + " " + detail::n(space.height));
  out += ">\n<title>" + detail::escape(title) + "</title>\n";
  for (const ValuePtr& element : rdAsSeq(rdGet(scene, "scene"))) primitive(out, element, 0);
  out += "</svg>\n";
  return out;
}

namespace detail {

std::string n(double value) {
  if (auto name = special(value)) return *name;
  // 420 gives "420" and 12.5 gives "12.50". A value such as -0.001 is not whole, so it becomes
  // "-0.00" here and "0.00" below.
  std::string text = fixed(value, isWhole(value) ? 0 : 2);
  // Negative zero, and a small negative value that rounds to zero, are zero.
  if (text == "-0") return "0";
  if (text == "-0.00") return "0.00";
  return text;
}

// Works in a single pass, so the ampersands it writes are not escaped again. The bytes of
// multi-byte UTF-8 characters match none of the cases and pass through whole.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '/': out += "&#47;"; break;
      default: out += c;
    }
  }
  return out;
}

SceneSpace spaceOf(const MapPtr& scene) {
  SceneSpace space;
  const MapPtr map = rdAsMap(rdGet(scene, "space"));
  // Each extent is read separately, so a space with only a width keeps the default height. Zero,
  // negative and infinite numbers are passed on; the PDF side checks for them itself.
  if (auto width = rdAsDouble(rdGet(map, "width"))) space.width = *width;
  if (auto height = rdAsDouble(rdGet(map, "height"))) space.height = *height;
  space.unit = rdSymbolName(rdGet(map, "unit"));
  return space;
}

std::string fontFamily(const ValuePtr& font) {
  std::string families;
  for (const ValuePtr& entry : rdAsSeq(font)) {
    if (!families.empty()) families += ", ";
    // The order of the faces is kept, as it is their order of preference. A face text "Face A"
    // followed by the symbol mono gives "'Face A', ui-monospace, monospace".
    families += family(entry);
  }
  return families;
}

double number(const MapPtr& map, std::string_view key) { return rdAsDouble(rdGet(map, key)).value_or(0.0); }

}  // namespace detail
}  // namespace graphic_svg
