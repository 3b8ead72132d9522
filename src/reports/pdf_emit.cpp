// Writing a page model through cairo's PDF surface: texts are shaped by the
// text path and drawn as glyphs of embedded subset fonts, with the characters
// they show kept in the text layer.
#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "base/utf8.h"
#include "reports/pdf_page_model.h"
#include "reports/pdf_text.h"

namespace report_renderers {

namespace {

// The page sizes a PDF reader accepts.
constexpr double kMinPage = 3;
constexpr double kMaxPage = 14400;

// Cairo calls this with each stretch of output as it is produced; `closure` is the string given
// when the surface was created.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Holds the picture's bytes by reference, so the image must outlive the read; `at` counts the
// bytes already handed out.
struct PngSource {
  const std::string& bytes;
  std::size_t at = 0;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
  auto* source = static_cast<PngSource*>(closure);
  // `at` never passes the size, so the subtraction cannot wrap. With 10 bytes, 8 of them read, a
  // request for 4 finds 2 left and fails without moving `at`.
  if (source->bytes.size() - source->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, source->bytes.data() + source->at, length);
  source->at += length;
  return CAIRO_STATUS_SUCCESS;
}

void setColour(cairo_t* cr, const PdfColour& colour, double alpha = 1) {
  if (alpha < 1) {
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, alpha);
  } else {
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
  }
}

// Multiplies onto the current matrix, so callers save the context first and restore it after. The
// order is cairo's: {2, 0, 0, 2, 10, 20} takes the point (3, 4) to (16, 28).
void transform(cairo_t* cr, const PdfMatrix& m) {
  const cairo_matrix_t matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
  cairo_transform(cr, &matrix);
}

}  // namespace

// Owns the surface and one context used for the whole document. Pages are written in call order
// and `finish` comes last, since it gives up the context that drawing needs. `plainColour_` and
// `fontSize_` mirror state set on the context, so code that changes the colour or font behind them
// must reset them.
class PdfWriter::Impl {
 public:
  Impl() {
    // The first page's size is set when it is written.
    surface_ = cairo_pdf_surface_create_for_stream(appendTo, &bytes_, 595, 842);
    // Has to come before anything is drawn on the surface.
    cairo_pdf_surface_restrict_to_version(surface_, CAIRO_PDF_VERSION_1_5);
    cr_ = cairo_create(surface_);
    check();
  }

  // After `finish` the context is null, which cairo_destroy accepts. Without it, destroying the
  // surface still writes to `bytes_`, which outlives this body.
  ~Impl() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }

  void title(std::string_view title) {
    // Valid UTF-8 up to the first NUL, which would end the C string.
    std::string text;
    std::size_t pos = 0;
    while (pos < title.size()) {
      const char32_t cp = base::decodeUtf8(title, pos);
      if (cp == 0) break;
      text += base::encodeUtf8(cp);
    }
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, text.c_str());
  }

  void page(const PdfPage& page) {
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    if (!(page.width >= kMinPage && page.width <= kMaxPage && page.height >= kMinPage && page.height <= kMaxPage)) {
      throw std::runtime_error("The PDF writer failed (a page size outside 3 to 14400 points).");
    }
    // Cairo applies a new size to the current page only if nothing has been drawn on it yet.
    cairo_pdf_surface_set_size(surface_, page.width, page.height);
    for (const PdfItem& item : page.items) {
      if (const auto* text = std::get_if<PdfText>(&item)) {
        drawText(*text);
        continue;
      }
      // Everything else sets its own source.
      plainColour_.reset();
      if (const auto* box = std::get_if<PdfBox>(&item)) {
        setColour(cr_, box->fill);
        cairo_rectangle(cr_, box->x, box->y, box->width, box->height);
        cairo_fill(cr_);
      } else if (const auto* rule = std::get_if<PdfRule>(&item)) {
        cairo_set_line_width(cr_, rule->width);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
        setColour(cr_, rule->colour);
        cairo_move_to(cr_, rule->x1, rule->y1);
        cairo_line_to(cr_, rule->x2, rule->y2);
        cairo_stroke(cr_);
      } else if (const auto* path = std::get_if<PdfPath>(&item)) {
        drawPath(*path);
      } else if (const auto* image = std::get_if<PdfImage>(&item)) {
        drawImage(*image);
      }
    }
    cairo_show_page(cr_);
    plainColour_.reset();
    // Cairo's errors stick to the object they occur on, so one check here catches a failure in an
    // earlier call of the page.
    check();
  }

  // Finishing the surface writes the last of the file through `appendTo`, so the status is read
  // and the bytes moved out only afterwards. The string is given away, so this can be called once.
  std::string finish() {
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    const cairo_status_t status = cairo_surface_status(surface_);
    if (status != CAIRO_STATUS_SUCCESS) fail(status);
    return std::move(bytes_);
  }

 private:
  [[noreturn]] static void fail(cairo_status_t status) {
    throw std::runtime_error(std::string("The PDF writer failed (") + cairo_status_to_string(status) + ").");
  }

  void check() const {
    if (const cairo_status_t status = cairo_status(cr_); status != CAIRO_STATUS_SUCCESS) fail(status);
    if (const cairo_status_t status = cairo_surface_status(surface_); status != CAIRO_STATUS_SUCCESS) fail(status);
  }

  // The glyphs of a text placed at its origin, run by run; `show` fills
  // them as text, else their outlines are added to the path.
  void glyphs(const PdfText& text, bool show) {
    const pdf_text::ShapedText shaped = pdf_text::shape(text.font, text.size, text.text);
    for (const pdf_text::GlyphRun& run : shaped.runs) {
      // Cairo's current face is compared by pointer, the size with our own record; a difference in
      // either sets both again.
      if (run.face != cairo_get_font_face(cr_) || text.size != fontSize_) {
        cairo_set_font_face(cr_, run.face);
        cairo_set_font_size(cr_, text.size);
        fontSize_ = text.size;
      }
      glyphs_.clear();
      for (const pdf_text::Glyph& glyph : run.glyphs) glyphs_.push_back({glyph.id, text.x + glyph.x, text.y + glyph.y});
      if (!show) {
        cairo_glyph_path(cr_, glyphs_.data(), static_cast<int>(glyphs_.size()));
        continue;
      }
      clusters_.clear();
      // Each cluster ties a number of text bytes to a number of glyphs; cairo reports an error
      // unless they add up to the whole run.
      for (const pdf_text::Cluster& cluster : run.clusters) clusters_.push_back({cluster.bytes, cluster.glyphs});
      cairo_show_text_glyphs(cr_, run.text.data(), static_cast<int>(run.text.size()), glyphs_.data(),
                             static_cast<int>(glyphs_.size()), clusters_.data(), static_cast<int>(clusters_.size()),
                             run.backward ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD : cairo_text_cluster_flags_t(0));
    }
  }

  void drawText(const PdfText& text) {
    // Plain texts need no save and restore, so colour and font carry over from one to the next.
    const bool plain = text.matrix == kIdentity && text.alpha == 1 && !text.stroke;
    if (plain) {
      // Runs of texts in one colour set it once.
      if (plainColour_ != text.colour) setColour(cr_, text.colour);
      plainColour_ = text.colour;
      glyphs(text, true);
      return;
    }
    plainColour_.reset();
    cairo_save(cr_);
    transform(cr_, text.matrix);
    // An outlined text with no fill is still there to be read, unseen.
    setColour(cr_, text.colour, text.alpha);
    glyphs(text, true);
    if (text.stroke) {
      cairo_new_path(cr_);
      glyphs(text, false);
      // With alpha 0 the fill is invisible but the outline is drawn opaque; with 0.5 both are half
      // transparent.
      setColour(cr_, *text.stroke, text.alpha > 0 ? text.alpha : 1);
      // The width is measured under the text's matrix: a width of 1 at a scale of 2 strokes 2
      // points wide.
      cairo_set_line_width(cr_, text.strokeWidth);
      cairo_stroke(cr_);
    }
    cairo_restore(cr_);
    // The restore brought back the font size before the save.
    fontSize_ = -1;
  }

  void drawPath(const PdfPath& path) {
    cairo_save(cr_);
    transform(cr_, path.matrix);
    cairo_new_path(cr_);
    for (const PdfPath::Segment& segment : path.segments) {
      const auto& p = segment.points;
      switch (segment.op) {
        case PdfPath::Op::move: cairo_move_to(cr_, p[0], p[1]); break;
        case PdfPath::Op::line: cairo_line_to(cr_, p[0], p[1]); break;
        case PdfPath::Op::curve: cairo_curve_to(cr_, p[0], p[1], p[2], p[3], p[4], p[5]); break;
        case PdfPath::Op::close: cairo_close_path(cr_); break;
      }
    }
    if (path.fill) {
      setColour(cr_, *path.fill, path.fillAlpha);
      // Keeps the path for the stroke, which then lies over the edge of the fill.
      cairo_fill_preserve(cr_);
    }
    if (path.stroke) {
      setColour(cr_, *path.stroke, path.strokeAlpha);
      cairo_set_line_width(cr_, path.strokeWidth);
      // The cast needs the model's caps numbered as cairo's are: butt 0, round 1, square 2. Joins
      // likewise: miter 0, round 1, bevel 2.
      cairo_set_line_cap(cr_, static_cast<cairo_line_cap_t>(path.cap));
      cairo_set_line_join(cr_, static_cast<cairo_line_join_t>(path.join));
      // A mitred corner sharper than about 29 degrees is cut to a bevel, as 1 / sin(14.5°) is
      // about 4.
      cairo_set_miter_limit(cr_, 4);
      cairo_stroke_preserve(cr_);
    }
    // The path is not part of what cairo saves, so the restore alone would leave it for the next
    // item.
    cairo_new_path(cr_);
    cairo_restore(cr_);
  }

  void drawImage(const PdfImage& image) {
    // A picture cairo cannot read is left out rather than failing the page.
    PngSource source{image.bytes};
    cairo_surface_t* picture = cairo_image_surface_create_from_png_stream(readPng, &source);
    const int pw = cairo_image_surface_get_width(picture);
    const int ph = cairo_image_surface_get_height(picture);
    // The size test also keeps the divisions in the scale below from dividing by zero.
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS || pw <= 0 || ph <= 0) {
      cairo_surface_destroy(picture);
      return;
    }
    cairo_save(cr_);
    transform(cr_, image.matrix);
    // The clip is x, y, width and height under the image's matrix, so it is set before the
    // picture's own shift and scale.
    cairo_rectangle(cr_, image.clip[0], image.clip[1], image.clip[2], image.clip[3]);
    cairo_clip(cr_);
    cairo_translate(cr_, image.x, image.y);
    // One unit becomes one pixel of the picture: 200 pixels shown 50 wide give a scale of 0.25.
    cairo_scale(cr_, image.width / pw, image.height / ph);
    cairo_set_source_surface(cr_, picture, 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(picture);
  }

  // The surface holds this string's address, so an Impl must stay where it was built.
  std::string bytes_;
  // The source plain texts last set, and the font size last set.
  std::optional<PdfColour> plainColour_;
  // -1 means unknown and makes the next run set its font afresh.
  double fontSize_ = -1;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  // Reused for every text of the document.
  std::vector<cairo_glyph_t> glyphs_;
  std::vector<cairo_text_cluster_t> clusters_;
};

PdfWriter::PdfWriter() : impl_(std::make_unique<Impl>()) {}
// Defined here because the unique_ptr needs the complete Impl to destroy it.
PdfWriter::~PdfWriter() = default;
void PdfWriter::title(std::string_view title) { impl_->title(title); }
void PdfWriter::page(const PdfPage& page) { impl_->page(page); }
std::string PdfWriter::finish() { return impl_->finish(); }

// An exception from any step passes to the caller, so a partial PDF is never returned.
std::string emitPdf(const PdfPageModel& model) {
  PdfWriter writer;
  writer.title(model.title);
  for (const PdfPage& page : model.pages) writer.page(page);
  return writer.finish();
}

}  // namespace report_renderers
