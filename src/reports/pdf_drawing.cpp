// The drawing page of the PDF renderer: a vector scene painted by the same
// reading rules as the SVG writer, so the PDF shows what the SVG file shows.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/base64.h"
#include "reports/graphic_svg.h"
#include "reports/pdf_page_model.h"
#include "reports/pdf_renderer.h"

namespace report_renderers {

using namespace rd_reader;
using graphic_svg::detail::number;

namespace {

// Four cubic curves through the quarter points approximate an ellipse.
constexpr double kKappa = 0.5522847498307936;
// The PDF library's limits for a line width and a font size.
constexpr double kMaxLineWidth = 100;
// A larger size is reduced to this and the text is still drawn.
constexpr double kMaxFontSize = 600;

// What a primitive inherits from the groups around it, as SVG does: a group
// always states its fill (none without a fill map), so a text inside a group
// takes the group's fill unless it has its own.
struct Inherited {
  // An empty optional means not painted. The defaults are those SVG starts with: black fill, no
  // stroke, width 1.
  std::optional<PdfColour> fill = kBlack;
  double fillAlpha = 1;
  std::optional<PdfColour> stroke;
  double strokeWidth = 1;
  int cap = 0;
  int join = 0;
  // The product of the opacities of all the groups outside and the primitive itself, unlike
  // fillAlpha, which an inner value replaces.
  double opacity = 1;
  PdfMatrix matrix = kIdentity;
};

// Gives no colour for the symbol none and for a value that is neither symbol nor text. Callers
// rely on the empty result to leave out the fill or stroke.
std::optional<PdfColour> paintColour(const ValuePtr& paint) {
  if (auto symbol = rdSymbolName(paint)) {
    if (*symbol == "none") return std::nullopt;
    return kBlack;  // currentColor, black when nothing sets a colour
  }
  if (auto text = rdAsText(paint)) return detail::colour(text, kBlack);
  return std::nullopt;
}

bool finite(const PdfMatrix& matrix) {
  return std::all_of(matrix.begin(), matrix.end(), [](double v) { return std::isfinite(v); });
}

// The primitive's own paints over what it inherits.
Inherited paintsOf(const MapPtr& primitive, const std::string& role, const Inherited& outer) {
  // Starts from a copy of the outer state, so whatever the primitive does not mention stays
  // inherited and its siblings are unaffected.
  Inherited paints = outer;
  if (const MapPtr fill = rdAsMap(rdGet(primitive, "fill"))) {
    paints.fill = paintColour(rdGet(fill, "paint"));
    if (auto opacity = rdAsDouble(rdGet(fill, "opacity"))) paints.fillAlpha = std::clamp(*opacity, 0.0, 1.0);
  } else if (role != "text") {
    paints.fill = std::nullopt;
  }
  if (const MapPtr stroke = rdAsMap(rdGet(primitive, "stroke"))) {
    // A stroke map always replaces the inherited paint, even with none, but width, cap and join
    // change only if they are given.
    paints.stroke = paintColour(rdGet(stroke, "paint"));
    if (auto width = rdAsDouble(rdGet(stroke, "width"))) paints.strokeWidth = *width;
    if (auto cap = rdSymbolName(rdGet(stroke, "cap"))) paints.cap = *cap == "round" ? 1 : *cap == "square" ? 2 : 0;
    if (auto join = rdSymbolName(rdGet(stroke, "join"))) {
      paints.join = *join == "round" ? 1 : *join == "bevel" ? 2 : 0;
    }
  }
  if (auto opacity = rdAsDouble(rdGet(primitive, "opacity"))) {
    // Nested opacities multiply: 0.5 inside 0.5 gives 0.25. NaN is tested first because std::clamp
    // would let it through and spoil the product for everything inside a group.
    paints.opacity *= std::isnan(*opacity) ? 1.0 : std::clamp(*opacity, 0.0, 1.0);
  }
  // The SVG writer puts no transform on images, so one is ignored here too. The matrix inherited
  // from the groups outside still applies.
  if (role != "image") {
    if (const MapPtr t = rdAsMap(rdGet(primitive, "transform"))) {
      paints.matrix = compose(outer.matrix, {number(t, "a"), number(t, "b"), number(t, "c"), number(t, "d"),
                                             number(t, "e"), number(t, "f")});
    }
  }
  return paints;
}

// Pictures above this many pixels are left out rather than decoded.
constexpr std::uint64_t kMaxPixels = 64ull * 1024 * 1024;

// Whether libpng reads the whole picture without an error. The PDF library
// reads PNG data through libpng with no recovery, and damaged data would end
// the process there, so every picture is read once here first.
bool decodes(const std::string& bytes) {
  png_image image{};
  // libpng's simplified reader refuses a structure whose version is not set, and expects the rest
  // zeroed.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  // Checked between reading the header and allocating, so a huge declared size costs no memory.
  // The product is formed in 64 bits, where two 32-bit sides cannot overflow. The limit equals
  // 8192 by 8192 pixels, which at four bytes each is 256 MiB.
  if (std::uint64_t{image.width} * image.height > kMaxPixels) {
    png_image_free(&image);
    return false;
  }
  // Set after the header is read, since that step fills in the file's own format, and before
  // PNG_IMAGE_SIZE, which derives the buffer size from it.
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  // The row stride 0 asks for tightly packed rows, which is what the buffer was sized for. The
  // pixels are then dropped; only the verdict is kept.
  const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// The PNG picture of a data URI and its size in pixels, or nothing.
struct Picture {
  // The encoded PNG file, not its pixels; this is what goes into the page.
  std::string bytes;
  double width = 0;
  double height = 0;
};
// Runs the cheap checks first and the full trial decoding last. Any failure gives nothing, and the
// caller then leaves the picture out.
std::optional<Picture> pictureOf(const std::string& source) {
  constexpr std::string_view prefix = "data:image/png;base64,";
  if (!source.starts_with(prefix)) return std::nullopt;
  auto decoded = base::decodeBase64(std::string_view(source).substr(prefix.size()), base::Base64Rules::lenient);
  if (!decoded) return std::nullopt;
  Picture picture;
  picture.bytes = std::move(*decoded);
  // 24 bytes reach exactly to the end of the height: 8 of signature, 4 of chunk length, 4 of chunk
  // type, then width at offset 16 and height at 20. Shorter data would be read past its end below.
  if (picture.bytes.size() < 24 || picture.bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
  const auto u32 = [&](std::size_t at) {
    // PNG numbers are big-endian, so the bytes 00 00 01 2C are 300. Going through unsigned char
    // keeps bytes from 0x80 up from turning negative where char is signed.
    const auto* p = reinterpret_cast<const unsigned char*>(picture.bytes.data() + at);
    return static_cast<double>((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                               (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]});
  };
  picture.width = u32(16);
  picture.height = u32(20);
  // The sizes are divisors when the picture is scaled into its box, so zero must not get through.
  if (picture.width <= 0 || picture.height <= 0) return std::nullopt;
  if (!decodes(picture.bytes)) return std::nullopt;
  return picture;
}

// Walks the scene and appends finished items to the page in drawing order, so later items lie on
// top. It keeps only a reference, so the page must outlive it; the inherited state travels down as
// an argument instead of being stored.
class Painter {
 public:
  explicit Painter(PdfPage& page) : page_(page) {}

  void primitive(const ValuePtr& element, const Inherited& outer, int depth) {
    const MapPtr map = rdAsMap(element);
    if (!map) return;
    const std::string role = rdSymbolName(rdGet(map, "role")).value_or("");
    const Inherited paints = paintsOf(map, role, outer);
    // Leaves out a primitive whose matrix has an infinite or NaN entry, and for a group everything
    // inside it.
    if (!finite(paints.matrix)) return;
    if (role == "group") {
      if (depth >= graphic_svg::detail::kMaxGroupDepth) return;
      for (const ValuePtr& child : rdAsSeq(rdGet(map, "children"))) primitive(child, paints, depth + 1);
    } else if (role == "rect") {
      rect(map, paints);
    } else if (role == "ellipse") {
      const double cx = number(map, "cx"), cy = number(map, "cy"), rx = number(map, "rx"), ry = number(map, "ry");
      // Written as a negated test so that NaN is refused too; rx <= 0 would be false for NaN and
      // let it pass.
      if (!(rx > 0 && ry > 0)) return;
      PdfPath path = pathOf(paints, true);
      ellipse(path, cx, cy, rx, ry);
      add(std::move(path));
    } else if (role == "line") {
      // A line encloses no area, so its path takes no fill and, without a stroke, add drops it.
      PdfPath path = pathOf(paints, false);
      path.segments.push_back({PdfPath::Op::move, {number(map, "x1"), number(map, "y1")}});
      path.segments.push_back({PdfPath::Op::line, {number(map, "x2"), number(map, "y2")}});
      add(std::move(path));
    } else if (role == "polyline" || role == "polygon") {
      PdfPath path = pathOf(paints, true);
      for (const ValuePtr& point : rdAsSeq(rdGet(map, "points"))) {
        const MapPtr p = rdAsMap(point);
        path.segments.push_back({path.segments.empty() ? PdfPath::Op::move : PdfPath::Op::line,
                                 {number(p, "x"), number(p, "y")}});
      }
      // Counted before the close segment is added, so a polygon with a single point is also left
      // out.
      if (path.segments.size() < 2) return;
      if (role == "polygon") path.segments.push_back({PdfPath::Op::close, {}});
      add(std::move(path));
    } else if (role == "image") {
      image(map, paints);
    } else if (role == "text") {
      text(map, paints);
    }
  }

 private:
  // Turns inherited state into the paint settings of a path. The overall opacity scales both fill
  // and stroke, the fill's own alpha only the fill. A stroke width that is zero, negative or NaN
  // means no stroke.
  static PdfPath pathOf(const Inherited& paints, bool filled) {
    PdfPath path;
    path.matrix = paints.matrix;
    if (filled) path.fill = paints.fill;
    path.fillAlpha = paints.fillAlpha * paints.opacity;
    if (paints.stroke && paints.strokeWidth > 0) {
      path.stroke = paints.stroke;
      path.strokeWidth = std::min(paints.strokeWidth, kMaxLineWidth);
    }
    path.strokeAlpha = paints.opacity;
    path.cap = paints.cap;
    path.join = paints.join;
    return path;
  }

  // The last gate for every path: one without paint would show nothing, and a single coordinate
  // that is not finite drops the whole path, not just the segment.
  void add(PdfPath path) {
    if (!path.fill && !path.stroke) return;
    for (const PdfPath::Segment& segment : path.segments) {
      for (double value : segment.points) {
        if (!std::isfinite(value)) return;
      }
    }
    page_.items.push_back(std::move(path));
  }

  static void ellipse(PdfPath& path, double cx, double cy, double rx, double ry) {
    // The control points lie this far from the quarter points along the tangents. For a radius of
    // 100 that is about 55.23.
    const double kx = rx * kKappa, ky = ry * kKappa;
    path.segments.push_back({PdfPath::Op::move, {cx + rx, cy}});
    path.segments.push_back({PdfPath::Op::curve, {cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry}});
    path.segments.push_back({PdfPath::Op::curve, {cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy}});
    path.segments.push_back({PdfPath::Op::curve, {cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry}});
    path.segments.push_back({PdfPath::Op::curve, {cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy}});
    path.segments.push_back({PdfPath::Op::close, {}});
  }

  void rect(const MapPtr& map, const Inherited& paints) {
    const double x = number(map, "x"), y = number(map, "y"), w = number(map, "width"), h = number(map, "height");
    if (!(w > 0 && h > 0)) return;
    PdfPath path = pathOf(paints, true);
    double r = rdAsDouble(rdGet(map, "radius")).value_or(0);
    // The radius cannot exceed half of either side, or the corners would overlap: 30 in a box of
    // 40 by 20 becomes 10. A radius that is not finite counts as 0 and gives plain corners.
    r = std::min({std::isfinite(r) ? r : 0.0, w / 2, h / 2});
    using Op = PdfPath::Op;
    if (r <= 0) {
      path.segments = {{Op::move, {x, y}}, {Op::line, {x + w, y}}, {Op::line, {x + w, y + h}},
                       {Op::line, {x, y + h}}, {Op::close, {}}};
    } else {
      // The distance of the control points from the sharp corner, while the curve itself starts at
      // distance r. For r = 10 it is about 4.48.
      const double k = r * (1 - kKappa);
      path.segments = {{Op::move, {x + r, y}},
                       {Op::line, {x + w - r, y}},
                       {Op::curve, {x + w - k, y, x + w, y + k, x + w, y + r}},
                       {Op::line, {x + w, y + h - r}},
                       {Op::curve, {x + w, y + h - k, x + w - k, y + h, x + w - r, y + h}},
                       {Op::line, {x + r, y + h}},
                       {Op::curve, {x + k, y + h, x, y + h - k, x, y + h - r}},
                       {Op::line, {x, y + r}},
                       {Op::curve, {x, y + k, x + k, y, x + r, y}},
                       {Op::close, {}}};
    }
    add(std::move(path));
  }

  // A picture covering its box: proportions kept, centred, overflow cut off.
  void image(const MapPtr& map, const Inherited& paints) {
    const double x = number(map, "x"), y = number(map, "y"), w = number(map, "width"), h = number(map, "height");
    // One infinite or NaN term makes the whole sum not finite, so a single test covers all four
    // numbers.
    if (!(w > 0 && h > 0) || !std::isfinite(x + y + w + h)) return;
    auto picture = pictureOf(rdAsText(rdGet(map, "source")).value_or(""));
    if (!picture) return;
    // The larger ratio covers the box in both directions. A 200 by 100 picture in a 100 by 100 box
    // has ratios 0.5 and 1, so it stays 200 wide, starts 50 left of the box, and the clip cuts 50
    // off each side.
    const double scale = std::max(w / picture->width, h / picture->height);
    PdfImage placed;
    placed.kind = "png";
    placed.width = picture->width * scale;
    placed.height = picture->height * scale;
    placed.x = x + (w - placed.width) / 2;
    placed.y = y + (h - placed.height) / 2;
    placed.clip = {x, y, w, h};
    placed.matrix = paints.matrix;
    placed.bytes = std::move(picture->bytes);
    page_.items.push_back(std::move(placed));
  }

  void text(const MapPtr& map, const Inherited& paints) {
    const double size = number(map, "size");
    // Also refuses a size of NaN. Text with neither fill nor stroke would be invisible.
    if (!(size > 0) || (!paints.fill && !paints.stroke)) return;
    const std::string family = graphic_svg::detail::fontFamily(rdGet(map, "font"));
    std::string weight;
    if (auto symbol = rdSymbolName(rdGet(map, "weight"))) {
      weight = *symbol == "bold" ? "700" : *symbol == "medium" ? "500" : "400";
    }
    const std::string style = rdSymbolName(rdGet(map, "style")) == "italic" ? "italic" : "";
    PdfText text;
    text.font = detail::svgFont(family, style, weight).value_or(PdfFont::timesRoman);
    text.size = std::min(size, kMaxFontSize);
    text.text = rdAsText(rdGet(map, "content")).value_or("");
    // Measured with the final font and the reduced size, because the anchor below shifts the text
    // by this width.
    text.width = pdfTextWidth(text.font, text.size, text.text);
    text.x = number(map, "x");
    text.y = number(map, "y");
    if (auto anchor = rdSymbolName(rdGet(map, "anchor")); anchor && *anchor != "start") {
      // The page text starts at x, so other anchors are worked out here. A text 80 wide at x = 200
      // starts at 120 for end and at 160 for any other symbol, as the SVG writer's middle does.
      text.x -= *anchor == "end" ? text.width : text.width / 2;
    }
    if (!std::isfinite(text.x) || !std::isfinite(text.y)) return;
    text.colour = paints.fill.value_or(kBlack);
    // Text with only a stroke still needs some fill colour, so it gets black with alpha 0, which
    // leaves just the outline visible.
    text.alpha = paints.fill ? paints.fillAlpha * paints.opacity : 0;
    if (paints.stroke && paints.strokeWidth > 0) {
      text.stroke = paints.stroke;
      text.strokeWidth = std::min(paints.strokeWidth, kMaxLineWidth);
    }
    text.matrix = paints.matrix;
    page_.items.push_back(std::move(text));
  }

  PdfPage& page_;
};

}  // namespace

// Fits the whole scene onto a page of the given size, keeping its proportions and centring it in
// the direction with space left.
PdfPage drawingPage(const MapPtr& scene, double width, double height) {
  PdfPage page{width, height, {}};
  const graphic_svg::detail::SceneSpace space = graphic_svg::detail::spaceOf(scene);
  // An unusable extent falls back to the same 420 by 594 that spaceOf uses for a missing one,
  // which also keeps the divisions below from meeting zero.
  const double sceneWidth = std::isfinite(space.width) && space.width > 0 ? space.width : 420;
  const double sceneHeight = std::isfinite(space.height) && space.height > 0 ? space.height : 594;
  const double scale = std::min(width / sceneWidth, height / sceneHeight);
  Inherited root;
  // A scene of 420 by 594 on a page of 595 by 842 has ratios of about 1.4167 and 1.4175. The
  // smaller one fills the width, the height comes to 841.5, and the remaining 0.5 is split into a
  // shift of 0.25 down.
  root.matrix = {scale, 0, 0, scale, (width - sceneWidth * scale) / 2, (height - sceneHeight * scale) / 2};
  Painter painter(page);
  for (const ValuePtr& element : rdAsSeq(rdGet(scene, "scene"))) painter.primitive(element, root, 0);
  return page;
}

}  // namespace report_renderers
