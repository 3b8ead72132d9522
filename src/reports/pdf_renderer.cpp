/*
 * Turns a report into PDF bytes by joining layout to a writer: layout calls back with the title
 * and then the pages, and the writer's finish gives the result. The other functions are stateless
 * helpers of the page model that choose faces, measure text, combine maps and read SVG colour and
 * font texts. Face choice is arithmetic on the order of PdfFont, so reordering that enum breaks
 * it.
 */
#include "reports/pdf_renderer.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"
#include "base/utf8.h"
#include "reports/pdf_page_model.h"
#include "reports/pdf_text.h"

std::string PdfReportRenderer::render(const RichReport& report) const {
  // Each page is written as soon as it is laid out and then dropped, so a
  // long report holds one page of the model at a time.
  report_renderers::PdfWriter writer;
  report_renderers::layoutReport(
      report, [&](std::string title) { writer.title(title); },
      [&](report_renderers::PdfPage page) { writer.page(page); });
  return writer.finish();
}

namespace report_renderers {

PdfFont timesFont(bool bold, bool italic) {
  return static_cast<PdfFont>(static_cast<int>(PdfFont::timesRoman) + (bold ? 1 : 0) + (italic ? 2 : 0));
}

double pdfTextWidth(PdfFont font, double size, std::string_view text) {
  return pdf_text::advance(font, size, text);
}

PdfMatrix compose(const PdfMatrix& o, const PdfMatrix& i) {
  // The outer map also acts on the inner offset: doubling after a shift of 10 gives an offset of
  // 20.
  return {o[0] * i[0] + o[2] * i[1],        o[1] * i[0] + o[3] * i[1],        o[0] * i[2] + o[2] * i[3],
          o[1] * i[2] + o[3] * i[3],        o[0] * i[4] + o[2] * i[5] + o[4], o[1] * i[4] + o[3] * i[5] + o[5]};
}

namespace detail {

PdfColour colour(const std::optional<std::string>& text, PdfColour fallback) {
  if (!text || text->empty() || (*text)[0] != '#' || text->size() == 1) return fallback;
  std::uint64_t value = 0;
  const char* first = text->data() + 1;
  const char* last = text->data() + text->size();
  const auto [end, error] = std::from_chars(first, last, value, 16);
  if (error != std::errc() || end != last) return fallback;
  // "#ff8000" gives 255, 128 and 0, so about 1, 0.5 and 0.
  return {static_cast<double>((value >> 16) & 0xFF) / 255.0, static_cast<double>((value >> 8) & 0xFF) / 255.0,
          static_cast<double>(value & 0xFF) / 255.0};
}

std::optional<PdfFont> svgFont(std::string_view family, std::string_view style, std::string_view weight) {
  const std::string lower = base::toLowerFull(family);
  int number = 400;
  const auto [end, error] = std::from_chars(weight.data(), weight.data() + weight.size(), number);
  // A partly read weight such as "700px" has already stored 700, so it is reset here.
  if (error != std::errc() || end != weight.data() + weight.size()) number = 400;
  const bool bold = weight == "bold" || number >= 600;
  const bool italic = style == "italic";
  int base;
  // The order matters: "sans-serif" also contains "serif", and a name with both "sans" and "mono"
  // is to be Courier.
  if (lower.find("mono") != std::string::npos) {
    base = static_cast<int>(PdfFont::courier);
  } else if (lower.find("sans") != std::string::npos) {
    base = static_cast<int>(PdfFont::helvetica);
  } else if (lower.find("serif") != std::string::npos || lower.find("times") != std::string::npos) {
    base = static_cast<int>(PdfFont::timesRoman);
  } else {
    return std::nullopt;
  }
  return static_cast<PdfFont>(base + (bold ? 1 : 0) + (italic ? 2 : 0));
}

}  // namespace detail
}  // namespace report_renderers
