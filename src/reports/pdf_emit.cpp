// Writing a page model through the PDF library. The library reports failures
// through a C callback; it only records them here, and they are thrown as C++
// exceptions from this file's own frames, never from inside the library.
#include <hpdf.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

#include "reports/pdf_page_model.h"

namespace report_renderers {

namespace {

struct ErrorRecord {
  HPDF_STATUS error = HPDF_OK;
  HPDF_STATUS detail = 0;
};

void recordError(HPDF_STATUS error, HPDF_STATUS detail, void* data) noexcept {
  auto* record = static_cast<ErrorRecord*>(data);
  if (record->error == HPDF_OK) {
    record->error = error;
    record->detail = detail;
  }
}

std::string describe(HPDF_STATUS error) {
  switch (error) {
    case HPDF_PAGE_INVALID_SIZE: return "a page size outside 3 to 14400 points";
    case HPDF_FAILD_TO_ALLOC_MEM: return "out of memory";
    case HPDF_PAGE_OUT_OF_RANGE: return "a value outside the allowed range";
    case HPDF_PAGE_INVALID_FONT_SIZE: return "a font size outside the allowed range";
    case HPDF_INVALID_PNG_IMAGE: return "a picture that is not a valid PNG";
    default: return "see the library's error codes";
  }
}

struct DocDeleter {
  void operator()(HPDF_Doc doc) const { HPDF_Free(doc); }
};

// The library's objects are taken from blocks of this size that live as long
// as the document, instead of one allocation each.
constexpr HPDF_UINT kPoolBlock = 64 * 1024;

}  // namespace

class PdfWriter::Impl {
 public:
  Impl() : doc_(HPDF_NewEx(recordError, nullptr, nullptr, kPoolBlock, &record_)) {
    if (!doc_) throw std::runtime_error("The PDF writer could not start (out of memory).");
    HPDF_SetCompressionMode(doc(), HPDF_COMP_ALL);
    check();
  }

  void title(std::string_view title) {
    const std::string bytes = detail::winAnsi(title);
    HPDF_SetInfoAttr(doc(), HPDF_INFO_TITLE, bytes.c_str());
    check();
  }

  void page(const PdfPage& page) { emitPage(page); }

  std::string finish() {
    HPDF_SaveToStream(doc());
    check();
    std::string bytes(HPDF_GetStreamSize(doc()), '\0');
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
    HPDF_ResetStream(doc());
    HPDF_ReadFromStream(doc(), reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    bytes.resize(size);
    // The end of the stream is reported as an error code too.
    if (record_.error == HPDF_STREAM_EOF) record_ = {};
    check();
    return bytes;
  }

 private:
  HPDF_Doc doc() const { return doc_.get(); }

  void check() const {
    if (record_.error == HPDF_OK) return;
    char code[64];
    std::snprintf(code, sizeof code, "error 0x%04X, detail %u", static_cast<unsigned>(record_.error),
                  static_cast<unsigned>(record_.detail));
    throw std::runtime_error(std::string("The PDF writer failed (") + code + ": " + describe(record_.error) + ").");
  }

  HPDF_Font font(PdfFont face) {
    HPDF_Font& slot = fonts_[static_cast<int>(face)];
    if (!slot) slot = HPDF_GetFont(doc(), pdfFontName(face), "WinAnsiEncoding");
    return slot;
  }

  HPDF_ExtGState alpha(double fill, double stroke) {
    auto& state = alphas_[{fill, stroke}];
    if (!state) {
      state = HPDF_CreateExtGState(doc());
      HPDF_ExtGState_SetAlphaFill(state, static_cast<HPDF_REAL>(fill));
      HPDF_ExtGState_SetAlphaStroke(state, static_cast<HPDF_REAL>(stroke));
    }
    return state;
  }

  // Scene coordinates (y down) to the page's own (y up).
  void concat(HPDF_Page page, const PdfMatrix& m, double height) {
    const PdfMatrix flipped = compose({1, 0, 0, -1, 0, height}, m);
    HPDF_Page_Concat(page, static_cast<HPDF_REAL>(flipped[0]), static_cast<HPDF_REAL>(flipped[1]),
                     static_cast<HPDF_REAL>(flipped[2]), static_cast<HPDF_REAL>(flipped[3]),
                     static_cast<HPDF_REAL>(flipped[4]), static_cast<HPDF_REAL>(flipped[5]));
  }

  static HPDF_REAL r(double value) { return static_cast<HPDF_REAL>(value); }

  void emitPage(const PdfPage& model) {
    HPDF_Page page = HPDF_AddPage(doc());
    check();
    HPDF_Page_SetWidth(page, r(model.width));
    HPDF_Page_SetHeight(page, r(model.height));
    check();
    const double h = model.height;
    bool inText = false;
    HPDF_Font currentFont = nullptr;
    double currentSize = -1;
    // The fill colour the page holds now, when known.
    bool fillKnown = false;
    PdfColour currentFill;
    const auto endText = [&] {
      if (inText) HPDF_Page_EndText(page);
      inText = false;
    };
    for (const PdfItem& item : model.items) {
      if (const auto* text = std::get_if<PdfText>(&item)) {
        const bool plain = text->matrix == kIdentity && text->alpha == 1 && !text->stroke;
        // One buffer for every text of the document.
        bytes_.clear();
        detail::appendWinAnsi(bytes_, text->text);
        const std::string& bytes = bytes_;
        if (!plain) {
          endText();
          drawingText(page, *text, bytes, h);
          currentFont = nullptr;
          fillKnown = false;
          continue;
        }
        if (!inText) {
          HPDF_Page_BeginText(page);
          inText = true;
          currentFont = nullptr;
        }
        HPDF_Font face = font(text->font);
        if (face != currentFont || text->size != currentSize) {
          HPDF_Page_SetFontAndSize(page, face, r(text->size));
          currentFont = face;
          currentSize = text->size;
        }
        if (!fillKnown || !(currentFill == text->colour)) {
          HPDF_Page_SetRGBFill(page, r(text->colour.r), r(text->colour.g), r(text->colour.b));
          currentFill = text->colour;
          fillKnown = true;
        }
        HPDF_Page_TextOut(page, r(text->x), r(h - text->y), bytes.c_str());
        continue;
      }
      endText();
      if (const auto* box = std::get_if<PdfBox>(&item)) {
        HPDF_Page_SetRGBFill(page, r(box->fill.r), r(box->fill.g), r(box->fill.b));
        currentFill = box->fill;
        fillKnown = true;
        HPDF_Page_Rectangle(page, r(box->x), r(h - box->y - box->height), r(box->width), r(box->height));
        HPDF_Page_Fill(page);
      } else if (const auto* rule = std::get_if<PdfRule>(&item)) {
        HPDF_Page_SetLineWidth(page, r(rule->width));
        HPDF_Page_SetRGBStroke(page, r(rule->colour.r), r(rule->colour.g), r(rule->colour.b));
        HPDF_Page_MoveTo(page, r(rule->x1), r(h - rule->y1));
        HPDF_Page_LineTo(page, r(rule->x2), r(h - rule->y2));
        HPDF_Page_Stroke(page);
      } else if (const auto* path = std::get_if<PdfPath>(&item)) {
        drawPath(page, *path, h);
        fillKnown = false;
      } else if (const auto* image = std::get_if<PdfImage>(&item)) {
        drawImage(page, *image, h);
      }
    }
    endText();
    check();
  }

  void drawPath(HPDF_Page page, const PdfPath& path, double h) {
    HPDF_Page_GSave(page);
    concat(page, path.matrix, h);
    if (path.fillAlpha < 1 || path.strokeAlpha < 1) HPDF_Page_SetExtGState(page, alpha(path.fillAlpha, path.strokeAlpha));
    if (path.fill) HPDF_Page_SetRGBFill(page, r(path.fill->r), r(path.fill->g), r(path.fill->b));
    if (path.stroke) {
      HPDF_Page_SetRGBStroke(page, r(path.stroke->r), r(path.stroke->g), r(path.stroke->b));
      HPDF_Page_SetLineWidth(page, r(path.strokeWidth));
      HPDF_Page_SetLineCap(page, static_cast<HPDF_LineCap>(path.cap));
      HPDF_Page_SetLineJoin(page, static_cast<HPDF_LineJoin>(path.join));
      HPDF_Page_SetMiterLimit(page, 4);
    }
    for (const PdfPath::Segment& segment : path.segments) {
      const auto& p = segment.points;
      switch (segment.op) {
        case PdfPath::Op::move: HPDF_Page_MoveTo(page, r(p[0]), r(p[1])); break;
        case PdfPath::Op::line: HPDF_Page_LineTo(page, r(p[0]), r(p[1])); break;
        case PdfPath::Op::curve:
          HPDF_Page_CurveTo(page, r(p[0]), r(p[1]), r(p[2]), r(p[3]), r(p[4]), r(p[5]));
          break;
        case PdfPath::Op::close: HPDF_Page_ClosePath(page); break;
      }
    }
    if (path.fill && path.stroke) {
      HPDF_Page_FillStroke(page);
    } else if (path.fill) {
      HPDF_Page_Fill(page);
    } else if (path.stroke) {
      HPDF_Page_Stroke(page);
    } else {
      HPDF_Page_EndPath(page);
    }
    HPDF_Page_GRestore(page);
  }

  void drawingText(HPDF_Page page, const PdfText& text, const std::string& bytes, double h) {
    HPDF_Page_GSave(page);
    concat(page, text.matrix, h);
    if (text.alpha < 1) HPDF_Page_SetExtGState(page, alpha(text.alpha, text.alpha));
    HPDF_Page_SetRGBFill(page, r(text.colour.r), r(text.colour.g), r(text.colour.b));
    if (text.stroke) {
      HPDF_Page_SetRGBStroke(page, r(text.stroke->r), r(text.stroke->g), r(text.stroke->b));
      HPDF_Page_SetLineWidth(page, r(text.strokeWidth));
    }
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font(text.font), r(text.size));
    if (text.stroke) {
      HPDF_Page_SetTextRenderingMode(page, text.alpha > 0 ? HPDF_FILL_THEN_STROKE : HPDF_STROKE);
    }
    // Upright glyphs in the downward scene space.
    HPDF_Page_SetTextMatrix(page, 1, 0, 0, -1, r(text.x), r(text.y));
    HPDF_Page_ShowText(page, bytes.c_str());
    HPDF_Page_EndText(page);
    HPDF_Page_GRestore(page);
  }

  void drawImage(HPDF_Page page, const PdfImage& image, double h) {
    // A picture the library cannot read is left out rather than failing
    // the whole drawing.
    const ErrorRecord before = record_;
    HPDF_Image loaded = HPDF_LoadPngImageFromMem(doc(), reinterpret_cast<const HPDF_BYTE*>(image.bytes.data()),
                                                 static_cast<HPDF_UINT>(image.bytes.size()));
    if (!loaded || record_.error != before.error) {
      HPDF_ResetError(doc());
      record_ = before;
      return;
    }
    HPDF_Page_GSave(page);
    concat(page, image.matrix, h);
    HPDF_Page_Rectangle(page, r(image.clip[0]), r(image.clip[1]), r(image.clip[2]), r(image.clip[3]));
    HPDF_Page_Clip(page);
    HPDF_Page_EndPath(page);
    // The unit square of the picture, its top row at the box's top.
    HPDF_Page_Concat(page, r(image.width), 0, 0, r(-image.height), r(image.x), r(image.y + image.height));
    HPDF_Page_ExecuteXObject(page, loaded);
    HPDF_Page_GRestore(page);
  }

  ErrorRecord record_;
  std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocDeleter> doc_;
  std::array<HPDF_Font, kPdfFontCount> fonts_{};
  std::map<std::pair<double, double>, HPDF_ExtGState> alphas_;
  std::string bytes_;
};

PdfWriter::PdfWriter() : impl_(std::make_unique<Impl>()) {}
PdfWriter::~PdfWriter() = default;
void PdfWriter::title(std::string_view title) { impl_->title(title); }
void PdfWriter::page(const PdfPage& page) { impl_->page(page); }
std::string PdfWriter::finish() { return impl_->finish(); }

std::string emitPdf(const PdfPageModel& model) {
  PdfWriter writer;
  writer.title(model.title);
  for (const PdfPage& page : model.pages) writer.page(page);
  return writer.finish();
}

}  // namespace report_renderers
