#include "reports/pdf_text.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>
#include <unicode/normalizer2.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "base/utf8.h"
#include "reports/text_isolates.h"

namespace report_renderers::pdf_text {

namespace {

// Code points below U+0300 and the dashes, quotes, bullets and ellipsis of
// U+2010 to U+204F with a glyph in the face asked for are set from a table of
// nominal glyphs and advances, without shaping: kerning and ligatures are off
// for those faces, and these need no other feature, so shaping would give the
// same.
constexpr char32_t kSimpleLimit = 0x0300;
constexpr char32_t kPunctuationFirst = 0x2010;
constexpr char32_t kPunctuationEnd = 0x2050;
constexpr std::size_t kSimpleSlots = kSimpleLimit + (kPunctuationEnd - kPunctuationFirst);

// The table slot of a code point, or kSimpleSlots when it has none.
std::size_t simpleSlot(char32_t cp) {
  if (cp < kSimpleLimit) return cp;
  if (cp >= kPunctuationFirst && cp < kPunctuationEnd) return kSimpleLimit + (cp - kPunctuationFirst);
  return kSimpleSlots;
}

struct Wanted {
  const char* family;
  bool bold;
  bool italic;
};

// The faces of `PdfFont` in its order: metric-compatible with Times,
// Helvetica and Courier, so that Latin text keeps the standard advances.
constexpr std::array<Wanted, kPdfFontCount> kPrimary{{
    {"Liberation Serif", false, false}, {"Liberation Serif", true, false},
    {"Liberation Serif", false, true},  {"Liberation Serif", true, true},
    {"Liberation Sans", false, false},  {"Liberation Sans", true, false},
    {"Liberation Sans", false, true},   {"Liberation Sans", true, true},
    {"Liberation Mono", false, false},  {"Liberation Mono", true, false},
    {"Liberation Mono", false, true},   {"Liberation Mono", true, true},
}};

// Fallback faces are looked for among the installed fonts by what they
// cover: fontconfig sorts the installed faces for the generic family of the
// face asked for (serif, sans-serif, monospace) at its weight, and the first
// one that has the character is taken. Faces with CFF outlines are passed
// over while another face covers the character: cairo subsets TrueType
// outlines compactly, while its subsetter for CFF outlines (the Noto CJK
// faces) writes large subsets and leaks. Colour faces are passed over too.
constexpr std::array<const char*, 3> kGeneric{"serif", "sans-serif", "monospace"};
// More faces than any report needs; a lookup past it finds nothing.
constexpr std::size_t kMaxFaces = 256;

struct Face {
  hb_font_t* hb = nullptr;
  double upem = 1000;
  cairo_font_face_t* cairo = nullptr;
  // Kerning and ligatures off, and the table of simple glyphs filled.
  bool latin = false;
  std::array<std::uint32_t, kSimpleSlots> glyph{};
  std::array<std::int32_t, kSimpleSlots> advance{};

  bool has(char32_t cp) const {
    hb_codepoint_t id = 0;
    return hb && hb_font_get_nominal_glyph(hb, cp, &id) && id != 0;
  }
};

struct Located {
  std::string file;
  int index = 0;
};

bool sameFamily(const FcChar8* found, const char* wanted) {
  const auto* a = reinterpret_cast<const char*>(found);
  for (; *a && *wanted; ++a, ++wanted) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(*a) != lower(*wanted)) return false;
  }
  return *a == *wanted;
}

FcPattern* patternFor(FcConfig* config, const char* family, bool bold, bool italic, FcCharSet* characters) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (characters != nullptr) FcPatternAddCharSet(pattern, FC_CHARSET, characters);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  return pattern;
}

// The file of the installed face of that family closest to the weight and
// slant, or nothing when no face of the family is installed.
std::optional<Located> locate(FcConfig* config, const Wanted& wanted) {
  FcPattern* pattern = patternFor(config, wanted.family, wanted.bold, wanted.italic, nullptr);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return std::nullopt;
  std::optional<Located> found;
  bool family = false;
  FcChar8* name = nullptr;
  for (int k = 0; FcPatternGetString(match, FC_FAMILY, k, &name) == FcResultMatch; ++k) {
    family = family || sameFamily(name, wanted.family);
  }
  FcChar8* file = nullptr;
  int index = 0;
  if (family && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    found = Located{reinterpret_cast<const char*>(file), index};
  }
  FcPatternDestroy(match);
  return found;
}

void releaseFtFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

// Every face, loaded once per process and kept for its life: the twelve of
// `PdfFont` at once, the fallbacks when a text first needs them. Faces are
// only ever added, so an index handed out stays valid.
class FontSet {
 public:
  static const FontSet& get() {
    static const FontSet* set = new FontSet();
    return *set;
  }

  const Face& primary(PdfFont font) const { return *faces_[static_cast<int>(font)]; }
  const Face& face(int index) const { return *faces_[static_cast<std::size_t>(index)]; }

  // Held while a text's faces are chosen: fallbacks are found and loaded
  // under it.
  std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(mutex_); }

  // The index of the face that shows `cp` for text set in `font`, or -1;
  // call with the lock held.
  int faceFor(PdfFont font, char32_t cp) const {
    const int own = static_cast<int>(font);
    if (faces_[static_cast<std::size_t>(own)]->has(cp)) return own;
    return fallback(font, cp);
  }

  // The face that draws the replacement character; call with the lock held.
  int replacement(PdfFont font) const {
    const int index = fallback(font, base::kReplacementCharacter);
    return index >= 0 ? index : static_cast<int>(font);
  }

  // The family names of the faces loaded so far, in the order loaded.
  std::vector<std::string> families() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return familyNames_;
  }

 private:
  FontSet() {
    if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("The PDF writer could not start FreeType.");
    // Kept for the fallbacks, and given back when the process ends.
    struct Config {
      FcConfig* config = FcInitLoadConfigAndFonts();
      ~Config() {
        if (config) FcConfigDestroy(config);
      }
    };
    static Config held;
    config_ = held.config;
    faces_.resize(kMaxFaces);
    for (std::size_t i = 0; i < kPrimary.size(); ++i) {
      const std::optional<Located> located = config_ ? locate(config_, kPrimary[i]) : std::nullopt;
      if (!located) {
        throw std::runtime_error(std::string("The font \"") + kPrimary[i].family +
                                 "\" for PDF reports is not installed.");
      }
      faces_[i] = std::make_unique<Face>();
      load(*faces_[i], *located, true);
      byFile_.emplace(located->file + "#" + std::to_string(located->index), static_cast<int>(i));
      familyNames_.emplace_back(kPrimary[i].family);
      ++count_;
    }
  }

  // Fallbacks of one generic family and weight: 0 to 5.
  static int kindOf(PdfFont font) {
    const int own = static_cast<int>(font);
    return (own / 4) * 2 + (own % 2);
  }

  // A character's fallback: first the face its script's sample character
  // found, so that a name keeps one face for its script, then the faces that
  // cover the character itself.
  int fallback(PdfFont font, char32_t cp) const {
    const int kind = kindOf(font);
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(static_cast<UChar32>(cp), &error);
    if (U_SUCCESS(error) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_UNKNOWN) {
      const std::uint64_t key = (static_cast<std::uint64_t>(kind) << 32) | static_cast<std::uint32_t>(script);
      auto found = byScript_.find(key);
      if (found == byScript_.end()) {
        UChar sample[8]{};
        error = U_ZERO_ERROR;
        const int32_t length = uscript_getSampleString(script, sample, 8, &error);
        int index = -1;
        if (U_SUCCESS(error) && length > 0) {
          UChar32 first = 0;
          int32_t at = 0;
          U16_NEXT(sample, at, length, first);
          index = byCharacter(kind, static_cast<char32_t>(first));
        }
        found = byScript_.emplace(key, index).first;
      }
      if (found->second >= 0 && faces_[static_cast<std::size_t>(found->second)]->has(cp)) return found->second;
    }
    return byCharacter(kind, cp);
  }

  int byCharacter(int kind, char32_t cp) const {
    const std::uint64_t key = (static_cast<std::uint64_t>(kind) << 32) | cp;
    if (const auto found = byCharacter_.find(key); found != byCharacter_.end()) return found->second;
    const int index = search(kind, cp);
    byCharacter_.emplace(key, index);
    return index;
  }

  // The first face fontconfig sorts for the kind that has the character.
  int search(int kind, char32_t cp) const {
    if (config_ == nullptr) return -1;
    FcCharSet* characters = FcCharSetCreate();
    FcCharSetAddChar(characters, static_cast<FcChar32>(cp));
    FcPattern* pattern = patternFor(config_, kGeneric[static_cast<std::size_t>(kind / 2)], kind % 2 == 1, false,
                                    characters);
    FcCharSetDestroy(characters);
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(config_, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    if (sorted == nullptr) return -1;
    int chosen = -1;
    std::optional<Located> cff;
    for (int i = 0; i < sorted->nfont && chosen < 0; ++i) {
      FcPattern* font = sorted->fonts[i];
      FcCharSet* covered = nullptr;
      if (FcPatternGetCharSet(font, FC_CHARSET, 0, &covered) != FcResultMatch ||
          !FcCharSetHasChar(covered, static_cast<FcChar32>(cp))) {
        continue;
      }
      FcBool colour = FcFalse;
      if (FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour) continue;
      FcChar8* file = nullptr;
      if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
      int index = 0;
      FcPatternGetInteger(font, FC_INDEX, 0, &index);
      const Located located{reinterpret_cast<const char*>(file), index};
      FcChar8* format = nullptr;
      if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
          sameFamily(format, "CFF")) {
        if (!cff) cff = located;
        continue;
      }
      FcChar8* family = nullptr;
      FcPatternGetString(font, FC_FAMILY, 0, &family);
      chosen = loaded(located, family ? reinterpret_cast<const char*>(family) : "", cp);
    }
    FcFontSetDestroy(sorted);
    if (chosen < 0 && cff) chosen = loaded(*cff, "", cp);
    return chosen;
  }

  // The index of the face in that file, loaded if it was not, when it has
  // the character; else -1.
  int loaded(const Located& located, const char* family, char32_t cp) const {
    const std::string key = located.file + "#" + std::to_string(located.index);
    int index = -1;
    if (const auto found = byFile_.find(key); found != byFile_.end()) {
      index = found->second;
    } else {
      if (count_ >= kMaxFaces) return -1;
      auto face = std::make_unique<Face>();
      if (!load(*face, located, false)) {
        byFile_.emplace(key, -1);
        return -1;
      }
      index = static_cast<int>(count_);
      faces_[count_++] = std::move(face);
      byFile_.emplace(key, index);
      familyNames_.emplace_back(family);
    }
    return index >= 0 && faces_[static_cast<std::size_t>(index)]->has(cp) ? index : -1;
  }

  bool load(Face& face, const Located& located, bool latin) const {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(located.file.c_str());
    if (blob == nullptr) return false;
    hb_face_t* hbFace = hb_face_create(blob, static_cast<unsigned>(located.index));
    hb_blob_destroy(blob);
    FT_Face ftFace = nullptr;
    if (FT_New_Face(library_, located.file.c_str(), located.index, &ftFace) != 0) {
      hb_face_destroy(hbFace);
      return false;
    }
    face.hb = hb_font_create(hbFace);
    hb_face_destroy(hbFace);
    const unsigned upem = hb_face_get_upem(hb_font_get_face(face.hb));
    face.upem = upem > 0 ? upem : 1000;
    hb_font_set_scale(face.hb, static_cast<int>(face.upem), static_cast<int>(face.upem));
    hb_font_make_immutable(face.hb);
    face.cairo = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
    static const cairo_user_data_key_t key{};
    cairo_font_face_set_user_data(face.cairo, &key, ftFace, releaseFtFace);
    face.latin = latin;
    if (latin) {
      const auto fill = [&](char32_t cp) {
        hb_codepoint_t id = 0;
        if (!hb_font_get_nominal_glyph(face.hb, cp, &id)) return;
        face.glyph[simpleSlot(cp)] = id;
        face.advance[simpleSlot(cp)] = hb_font_get_glyph_h_advance(face.hb, id);
      };
      for (char32_t cp = 0x20; cp < kSimpleLimit; ++cp) fill(cp);
      // Not the invisible format characters of that block.
      for (char32_t cp = kPunctuationFirst; cp < kPunctuationEnd; ++cp) {
        if (cp < 0x2028 || cp > 0x202F) fill(cp);
      }
    }
    return true;
  }

  FT_Library library_ = nullptr;
  FcConfig* config_ = nullptr;
  mutable std::mutex mutex_;
  // Fixed in size, so that a face is read without the lock once its index
  // was handed out under it.
  mutable std::vector<std::unique_ptr<Face>> faces_;
  mutable std::size_t count_ = 0;
  mutable std::vector<std::string> familyNames_;
  mutable std::unordered_map<std::string, int> byFile_;
  mutable std::unordered_map<std::uint64_t, int> byScript_;
  mutable std::unordered_map<std::uint64_t, int> byCharacter_;
};

// A text the simple table sets: printable code points with a slot that the
// face has.
bool simple(const Face& face, std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) {
      std::size_t pos = 0;
      while (pos < text.size()) {
        const char32_t cp = base::decodeUtf8(text, pos);
        const std::size_t slot = simpleSlot(cp);
        if (slot == kSimpleSlots || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || face.glyph[slot] == 0) return false;
      }
      return true;
    }
    if (c < 0x20 || c == 0x7F || face.glyph[c] == 0) return false;
  }
  return true;
}

ShapedText shapeSimple(const Face& face, double size, std::string_view text) {
  ShapedText out;
  GlyphRun run;
  run.face = face.cairo;
  run.text = std::string(text);
  const double scale = size / face.upem;
  double x = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::size_t slot = simpleSlot(base::decodeUtf8(text, pos));
    run.glyphs.push_back({face.glyph[slot], x, 0});
    run.clusters.push_back({static_cast<int>(pos - start), 1});
    x += face.advance[slot] * scale;
  }
  out.width = x;
  if (!run.glyphs.empty()) out.runs.push_back(std::move(run));
  return out;
}

bool joinsPrevious(char32_t cp) {
  const auto category = U_GET_GC_MASK(static_cast<UChar32>(cp));
  return (category & (U_GC_MN_MASK | U_GC_ME_MASK | U_GC_MC_MASK)) != 0 ||
         u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool neutralScript(char32_t cp) {
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(cp), &error);
  return U_FAILURE(error) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED;
}

struct Character {
  char32_t cp;
  // Where it starts in the normalised UTF-8 text.
  std::size_t byte;
  // The face that shows it, and the code point shaped for it there.
  int face = -1;
  char32_t shown = 0;
};

// The clusters of a shaped run: glyphs with one cluster value form a group,
// which shows the bytes up to the next value in reading order.
std::vector<Cluster> clustersOf(const hb_glyph_info_t* info, unsigned count, std::size_t bytes, bool backward) {
  std::vector<Cluster> clusters;
  std::size_t covered = 0;
  unsigned g = 0;
  std::size_t previous = bytes;
  while (g < count) {
    const std::size_t value = info[g].cluster;
    unsigned end = g;
    while (end < count && info[end].cluster == value) ++end;
    std::size_t next = bytes;
    if (backward) {
      next = previous;
    } else if (end < count) {
      next = info[end].cluster;
    }
    if (next < value) return {{static_cast<int>(bytes), static_cast<int>(count)}};
    clusters.push_back({static_cast<int>(next - value), static_cast<int>(end - g)});
    covered += next - value;
    previous = value;
    g = end;
  }
  if (covered != bytes) return {{static_cast<int>(bytes), static_cast<int>(count)}};
  // Backward clusters are listed in the text's order, taking glyphs from the
  // end of the run.
  if (backward) std::reverse(clusters.begin(), clusters.end());
  return clusters;
}

class Shaper {
 public:
  Shaper(const FontSet& set, PdfFont font, double size) : set_(set), font_(font), size_(size) {}

  ShapedText run(std::string_view input) {
    UErrorCode error = U_ZERO_ERROR;
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(icu::StringPiece(input.data(), static_cast<int32_t>(input.size())));
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(error);
    if (U_SUCCESS(error)) {
      icu::UnicodeString normal = nfc->normalize(units, error);
      if (U_SUCCESS(error)) units = std::move(normal);
    }
    error = U_ZERO_ERROR;
    // Code points with their UTF-16 and UTF-8 places.
    std::vector<int32_t> characterOfUnit(static_cast<std::size_t>(units.length()) + 1, 0);
    bool anyRightToLeft = false;
    for (int32_t u = 0; u < units.length();) {
      UChar32 cp = units.char32At(u);
      const int32_t width = U16_LENGTH(cp);
      // An unpaired surrogate is not a character.
      if (U_IS_SURROGATE(cp)) cp = base::kReplacementCharacter;
      if (cp == '\t') cp = ' ';
      for (int32_t k = 0; k < width; ++k) characterOfUnit[static_cast<std::size_t>(u + k)] = static_cast<int32_t>(characters_.size());
      characters_.push_back({static_cast<char32_t>(cp), text_.size()});
      text_ += base::encodeUtf8(static_cast<char32_t>(cp));
      anyRightToLeft = anyRightToLeft || text_isolates::rightToLeft(static_cast<char32_t>(cp));
      u += width;
    }
    characterOfUnit.back() = static_cast<int32_t>(characters_.size());
    {
      const auto held = set_.lock();
      chooseFaces();
    }

    if (!anyRightToLeft) {
      shapeDirection(0, characters_.size(), false);
      return std::move(out_);
    }
    // Every right-to-left stretch of the line is an isolate, its direction
    // taken from its first strong character (see text_isolates.h).
    std::vector<int32_t> unitOfCharacter(characters_.size() + 1, units.length());
    for (int32_t u = units.length() - 1; u >= 0; --u) {
      unitOfCharacter[static_cast<std::size_t>(characterOfUnit[static_cast<std::size_t>(u)])] = u;
    }
    const auto characterAt = [&](std::size_t byte) {
      return static_cast<std::size_t>(
          std::lower_bound(characters_.begin(), characters_.end(), byte,
                           [](const Character& c, std::size_t at) { return c.byte < at; }) -
          characters_.begin());
    };
    std::size_t done = 0;
    for (const auto& [from, to] : text_isolates::rightToLeftStretches(text_)) {
      const std::size_t first = characterAt(from);
      const std::size_t last = characterAt(to);
      if (done < first) shapeDirection(done, first, false);
      isolate(units, unitOfCharacter, characterOfUnit, first, last);
      done = last;
    }
    if (done < characters_.size()) shapeDirection(done, characters_.size(), false);
    return std::move(out_);
  }

 private:
  // The characters [first, last) as one right-to-left paragraph, laid out
  // in its visual order.
  void isolate(const icu::UnicodeString& units, const std::vector<int32_t>& unitOfCharacter,
               const std::vector<int32_t>& characterOfUnit, std::size_t first, std::size_t last) {
    UErrorCode error = U_ZERO_ERROR;
    const int32_t from = unitOfCharacter[first];
    const int32_t to = unitOfCharacter[last];
    UBiDi* bidi = ubidi_open();
    ubidi_setPara(bidi, units.getBuffer() + from, to - from, 1, nullptr, &error);
    const int32_t runs = U_SUCCESS(error) ? ubidi_countRuns(bidi, &error) : 0;
    if (U_FAILURE(error)) {
      ubidi_close(bidi);
      shapeDirection(first, last, true);
      return;
    }
    for (int32_t r = 0; r < runs; ++r) {
      int32_t start = 0;
      int32_t length = 0;
      const UBiDiDirection direction = ubidi_getVisualRun(bidi, r, &start, &length);
      const auto a = static_cast<std::size_t>(characterOfUnit[static_cast<std::size_t>(from + start)]);
      const auto b = static_cast<std::size_t>(characterOfUnit[static_cast<std::size_t>(from + start + length)]);
      shapeDirection(a, b, direction == UBIDI_RTL);
    }
    ubidi_close(bidi);
  }

  // Letters, marks and symbols take the face asked for when it has them,
  // else a face that covers their script; digits, punctuation and blanks
  // stay in the face asked for when it has them, so a life span after a
  // name in another script keeps the line's face.
  void chooseFaces() {
    int previous = -1;
    const int own = static_cast<int>(font_);
    for (Character& c : characters_) {
      c.shown = c.cp;
      if (previous >= 0 && joinsPrevious(c.cp)) {
        c.face = previous;
        continue;
      }
      if (set_.face(own).has(c.cp)) {
        c.face = own;
      } else if (previous >= 0 && neutralScript(c.cp) && set_.face(previous).has(c.cp)) {
        c.face = previous;
      } else {
        c.face = set_.faceFor(font_, c.cp);
      }
      if (c.face < 0 && joinsPrevious(c.cp)) c.face = own;
      if (c.face < 0) {
        c.face = set_.replacement(font_);
        c.shown = base::kReplacementCharacter;
        ++out_.missing;
      }
      previous = c.face;
    }
  }

  // The characters [first, last) of one direction, cut where the face changes;
  // right to left, the pieces are laid out from the last.
  void shapeDirection(std::size_t first, std::size_t last, bool backward) {
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    for (std::size_t i = first; i < last;) {
      std::size_t end = i + 1;
      while (end < last && characters_[end].face == characters_[i].face) ++end;
      pieces.emplace_back(i, end);
      i = end;
    }
    if (backward) std::reverse(pieces.begin(), pieces.end());
    for (const auto& [from, to] : pieces) shapePiece(from, to, backward);
  }

  void shapePiece(std::size_t from, std::size_t to, bool backward) {
    const Face& face = set_.face(characters_[from].face);
    const std::size_t startByte = characters_[from].byte;
    const std::size_t endByte = to < characters_.size() ? characters_[to].byte : text_.size();
    hb_buffer_t* buffer = hb_buffer_create();
    for (std::size_t i = from; i < to; ++i) {
      hb_buffer_add(buffer, characters_[i].shown, static_cast<unsigned>(characters_[i].byte - startByte));
    }
    hb_buffer_set_content_type(buffer, HB_BUFFER_CONTENT_TYPE_UNICODE);
    hb_buffer_set_direction(buffer, backward ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    static const std::array<hb_feature_t, 2> latinFeatures{
        hb_feature_t{HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        hb_feature_t{HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END}};
    hb_shape(face.hb, buffer, face.latin ? latinFeatures.data() : nullptr, face.latin ? 2 : 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, nullptr);
    GlyphRun run;
    run.face = face.cairo;
    run.text = text_.substr(startByte, endByte - startByte);
    run.backward = backward;
    const double scale = size_ / face.upem;
    for (unsigned g = 0; g < count; ++g) {
      run.glyphs.push_back({info[g].codepoint, out_.width + position[g].x_offset * scale, -position[g].y_offset * scale});
      out_.width += position[g].x_advance * scale;
    }
    run.clusters = clustersOf(info, count, run.text.size(), backward);
    hb_buffer_destroy(buffer);
    if (!run.glyphs.empty()) out_.runs.push_back(std::move(run));
  }

  const FontSet& set_;
  PdfFont font_;
  double size_;
  std::vector<Character> characters_;
  std::string text_;
  ShapedText out_;
};

}  // namespace

ShapedText shape(PdfFont font, double size, std::string_view text) {
  const FontSet& set = FontSet::get();
  const Face& face = set.primary(font);
  if (simple(face, text)) return shapeSimple(face, size, text);
  return Shaper(set, font, size).run(text);
}

double advance(PdfFont font, double size, std::string_view text) {
  const FontSet& set = FontSet::get();
  const Face& face = set.primary(font);
  if (simple(face, text)) {
    double units = 0;
    std::size_t pos = 0;
    while (pos < text.size()) units += face.advance[simpleSlot(base::decodeUtf8(text, pos))];
    return units * size / face.upem;
  }
  return Shaper(set, font, size).run(text).width;
}

std::vector<std::string> familyNames() { return FontSet::get().families(); }

}  // namespace report_renderers::pdf_text
