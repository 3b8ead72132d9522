#pragma once
// Internal to the reports folder: the PDF renderer's page model. Layout turns a
// report into pages of placed items (texts, boxes, rules, paths, pictures) in
// points, origin at the top-left corner and y growing downward; emission
// writes them through the PDF library. Tests read the model.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "reports/rd_reader.h"
#include "reports/report_engine.h"

namespace report_renderers {

struct PdfColour {
  double r = 0;
  double g = 0;
  double b = 0;
  bool operator==(const PdfColour&) const = default;
};

inline constexpr PdfColour kBlack{0, 0, 0};
inline constexpr PdfColour kWhite{1, 1, 1};

// The twelve faces the renderer sets text in, by the standard faces they
// stand for; each is drawn with an embedded face of the same advances
// (see pdf_text.h), other scripts with fallback faces.
enum class PdfFont : std::uint8_t {
  timesRoman,
  timesBold,
  timesItalic,
  timesBoldItalic,
  helvetica,
  helveticaBold,
  helveticaOblique,
  helveticaBoldOblique,
  courier,
  courierBold,
  courierOblique,
  courierBoldOblique,
};
inline constexpr int kPdfFontCount = 12;
// The Times face of that weight and slant.
PdfFont timesFont(bool bold, bool italic);
// The advance of a text in points, as it is drawn.
double pdfTextWidth(PdfFont font, double size, std::string_view text);

// A 2-D affine map: x' = a·x + c·y + e, y' = b·x + d·y + f.
using PdfMatrix = std::array<double, 6>;
inline constexpr PdfMatrix kIdentity{1, 0, 0, 1, 0, 0};
// The map that applies `inner` first, then `outer`.
PdfMatrix compose(const PdfMatrix& outer, const PdfMatrix& inner);

// One line's piece of text. `y` is the baseline.
struct PdfText {
  double x = 0;
  double y = 0;
  double width = 0;
  // UTF-8, as written.
  std::string text;
  PdfFont font = PdfFont::timesRoman;
  double size = 10.5;
  PdfColour colour;
  // Drawings only: scene-to-page map, opacity and an outline.
  PdfMatrix matrix = kIdentity;
  double alpha = 1;
  std::optional<PdfColour> stroke;
  double strokeWidth = 1;
};

// A filled rectangle.
struct PdfBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  PdfColour fill;
};

// A straight line.
struct PdfRule {
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  double width = 0.5;
  PdfColour colour;
};

// A path of a drawing, in scene units mapped to the page by `matrix`.
struct PdfPath {
  enum class Op : std::uint8_t { move, line, curve, close };
  struct Segment {
    Op op = Op::move;
    // Up to three points (x, y pairs): one for move and line, three for curve.
    std::array<double, 6> points{};
  };
  std::vector<Segment> segments;
  PdfMatrix matrix = kIdentity;
  std::optional<PdfColour> fill;
  double fillAlpha = 1;
  std::optional<PdfColour> stroke;
  double strokeAlpha = 1;
  double strokeWidth = 1;
  // 0 butt, 1 round, 2 square; 0 miter, 1 round, 2 bevel.
  int cap = 0;
  int join = 0;
};

// A picture covering the box (x, y, width, height), cut off at the clip box.
struct PdfImage {
  // The encoded picture and its kind ("png" or "jpeg").
  std::string bytes;
  std::string kind;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::array<double, 4> clip{};
  PdfMatrix matrix = kIdentity;
};

using PdfItem = std::variant<PdfBox, PdfRule, PdfText, PdfPath, PdfImage>;

struct PdfPage {
  double width = 595;
  double height = 842;
  // Painted in order: a later item covers an earlier one.
  std::vector<PdfItem> items;
};

struct PdfPageModel {
  // The document information title.
  std::string title;
  std::vector<PdfPage> pages;
};

// The pages of a report. Throws std::runtime_error with a readable message
// when the pages leave no text area or a piece cannot fit on a page, and
// std::invalid_argument when the report holds no document.
PdfPageModel layoutReport(const RichReport& report);

// The same pages handed to `page` one at a time, in order, after `title` has
// received the document title; a page is built only after the one before was
// handed over, so a long report never holds all its pages at once.
void layoutReport(const RichReport& report, const std::function<void(std::string title)>& title,
                  const std::function<void(PdfPage page)>& page);

// One page of that size showing the scene fitted and centred, painted by the
// SVG writer's reading rules (pictures cover their box, texts are made safe
// for the standard fonts and set in the face `svgFont` picks).
PdfPage drawingPage(const rd_reader::MapPtr& scene, double width, double height);

// The PDF bytes of a page model, its fonts embedded as subsets. A page size
// outside 3 to 14400 points or a failure of the PDF library is thrown as
// std::runtime_error with a readable message.
std::string emitPdf(const PdfPageModel& model);

// The same writing a page at a time: `emitPdf` is a writer given the title,
// every page in order, then `finish`.
class PdfWriter {
 public:
  PdfWriter();
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  // Call once, before the first page.
  void title(std::string_view title);
  void page(const PdfPage& page);
  // The bytes of the document written so far; call once.
  std::string finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

namespace detail {
// A colour text "#rrggbb" (hexadecimal after the number sign); no text, any
// other text or a text that does not parse gives the fallback.
PdfColour colour(const std::optional<std::string>& text, PdfColour fallback);
// The standard face for an SVG text's family, style and weight texts, or
// nothing when the family names none of "mono", "sans", "serif", "times".
std::optional<PdfFont> svgFont(std::string_view family, std::string_view style, std::string_view weight);
}  // namespace detail

}  // namespace report_renderers
