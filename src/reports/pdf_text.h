#pragma once
// Internal to the reports folder: the PDF renderer's text path. A text is cut
// into runs of one direction (the Unicode bidirectional algorithm, every
// right-to-left stretch an isolate in the left-to-right line) and one font
// (the face asked for, else an installed face that covers the character,
// found through fontconfig), and each run is shaped into positioned glyphs.
// Faces are loaded when first needed and stay loaded for the process.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reports/pdf_page_model.h"

typedef struct _cairo_font_face cairo_font_face_t;

namespace report_renderers::pdf_text {

struct Glyph {
  std::uint32_t id = 0;
  // From the text's start on its baseline, in points, y growing downward.
  double x = 0;
  double y = 0;
};

// Which bytes of a run's text a group of consecutive glyphs shows.
struct Cluster {
  int bytes = 0;
  int glyphs = 0;
};

// Glyphs of one face in visual order, left to right.
struct GlyphRun {
  cairo_font_face_t* face = nullptr;
  std::vector<Glyph> glyphs;
  // The characters the glyphs show, in logical order, and the clusters that
  // tie them to the glyphs; `backward` when the run reads right to left, the
  // clusters then taking the text from its end.
  std::string text;
  std::vector<Cluster> clusters;
  bool backward = false;
};

struct ShapedText {
  std::vector<GlyphRun> runs;
  double width = 0;
  // Characters no installed face has, each shown as the replacement glyph.
  int missing = 0;
};

// The runs that show a text at `size` points in the face of `font` and its
// fallbacks. A character no installed face has is shown as one U+FFFD glyph
// that still stands for the character in the text layer.
ShapedText shape(PdfFont font, double size, std::string_view text);

// The advance of the same text, what `shape` gives as its width.
double advance(PdfFont font, double size, std::string_view text);

// The family names of the faces the text path has loaded: the twelve faces
// of `PdfFont`, then the fallbacks in the order texts first needed them.
std::vector<std::string> familyNames();

}  // namespace report_renderers::pdf_text
