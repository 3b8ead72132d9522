#include "reports/pdf_renderer.h"

#include <hpdf.h>

#include <algorithm>
#include <charconv>
#include <mutex>

#include "base/text.h"
#include "base/utf8.h"
#include "reports/pdf_page_model.h"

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

namespace {

constexpr std::array<const char*, kPdfFontCount> kFontNames{
    "Times-Roman",       "Times-Bold",           "Times-Italic",      "Times-BoldItalic",
    "Helvetica",         "Helvetica-Bold",       "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",           "Courier-Bold",         "Courier-Oblique",   "Courier-BoldOblique"};

// Advances of the 256 WinAnsi codes of every face, in thousandths of the size,
// taken once from the PDF library's built-in metrics.
using WidthTable = std::array<std::array<double, 256>, kPdfFontCount>;

void ignoreErrors(HPDF_STATUS, HPDF_STATUS, void*) {}

WidthTable loadWidths() {
  WidthTable table{};
  for (auto& widths : table) widths.fill(500);
  HPDF_Doc pdf = HPDF_New(ignoreErrors, nullptr);
  if (pdf == nullptr) return table;
  for (int face = 0; face < kPdfFontCount; ++face) {
    HPDF_Font font = HPDF_GetFont(pdf, kFontNames[face], "WinAnsiEncoding");
    if (font == nullptr) continue;
    for (int code = 1; code < 256; ++code) {
      const HPDF_BYTE byte = static_cast<HPDF_BYTE>(code);
      table[face][code] = HPDF_Font_TextWidth(font, &byte, 1).width;
    }
  }
  HPDF_Free(pdf);
  return table;
}

// The WinAnsi byte the standard fonts draw for a code point (see `winAnsi`).
unsigned char winAnsiByte(char32_t cp) {
  if (cp == '\t') return ' ';
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp > 0xFF) return '?';
  return static_cast<unsigned char>(cp);
}

const WidthTable& widths() {
  static const WidthTable table = loadWidths();
  return table;
}

}  // namespace

const char* pdfFontName(PdfFont font) { return kFontNames[static_cast<int>(font)]; }

PdfFont timesFont(bool bold, bool italic) {
  return static_cast<PdfFont>(static_cast<int>(PdfFont::timesRoman) + (bold ? 1 : 0) + (italic ? 2 : 0));
}

double pdfTextWidth(PdfFont font, double size, std::string_view text) {
  const auto& table = widths()[static_cast<int>(font)];
  double total = 0;
  std::size_t pos = 0;
  while (pos < text.size()) total += table[winAnsiByte(base::decodeUtf8(text, pos))];
  return total * size / 1000.0;
}

PdfMatrix compose(const PdfMatrix& o, const PdfMatrix& i) {
  return {o[0] * i[0] + o[2] * i[1],        o[1] * i[0] + o[3] * i[1],        o[0] * i[2] + o[2] * i[3],
          o[1] * i[2] + o[3] * i[3],        o[0] * i[4] + o[2] * i[5] + o[4], o[1] * i[4] + o[3] * i[5] + o[5]};
}

std::string latin1Safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = base::decodeUtf8(text, pos);
    if (cp <= 0xFF && !(cp == base::kReplacementCharacter)) {
      out.append(text.substr(start, pos - start));
      continue;
    }
    switch (cp) {
      case 0x2013:
      case 0x2014: out += '-'; break;
      case 0x2018:
      case 0x2019: out += '\''; break;
      case 0x201C:
      case 0x201D: out += '"'; break;
      case 0x2026: out += "..."; break;
      case 0x2192: out += "->"; break;
      default: out += '?';
    }
  }
  return out;
}

namespace detail {

PdfColour colour(const std::optional<std::string>& text, PdfColour fallback) {
  if (!text || text->empty() || (*text)[0] != '#' || text->size() == 1) return fallback;
  std::uint64_t value = 0;
  const char* first = text->data() + 1;
  const char* last = text->data() + text->size();
  const auto [end, error] = std::from_chars(first, last, value, 16);
  if (error != std::errc() || end != last) return fallback;
  return {static_cast<double>((value >> 16) & 0xFF) / 255.0, static_cast<double>((value >> 8) & 0xFF) / 255.0,
          static_cast<double>(value & 0xFF) / 255.0};
}

std::optional<PdfFont> svgFont(std::string_view family, std::string_view style, std::string_view weight) {
  const std::string lower = base::toLowerFull(family);
  int number = 400;
  const auto [end, error] = std::from_chars(weight.data(), weight.data() + weight.size(), number);
  if (error != std::errc() || end != weight.data() + weight.size()) number = 400;
  const bool bold = weight == "bold" || number >= 600;
  const bool italic = style == "italic";
  int base;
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

std::string winAnsi(std::string_view text) {
  std::string out;
  appendWinAnsi(out, text);
  return out;
}

void appendWinAnsi(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out += static_cast<char>(winAnsiByte(base::decodeUtf8(text, pos)));
}

}  // namespace detail
}  // namespace report_renderers
