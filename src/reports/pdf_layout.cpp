// The text-report layout of the PDF renderer: blocks are laid out once on an
// endless strip, the strip is cut into pages at the allowed places, and the
// running heads and feet are laid out for each page once the count is known.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8.h"
#include "reports/graphic_svg.h"
#include "reports/pdf_page_model.h"
#include "reports/pdf_renderer.h"
#include "reports/rd_reader.h"

namespace report_renderers {

using namespace rd_reader;

namespace {

constexpr double kDefaultSize = 10.5;
// A line's height and the baseline's depth below its top, per point of size.
constexpr double kLineFactor = 1.15;
constexpr double kAscentFactor = 0.9;
constexpr double kHeadingAbove = 12;
constexpr double kHeadingBelow = 4;
constexpr double kMarkerWidth = 40;
constexpr double kMarkerGap = 8;
constexpr double kEntryIndent = 12;
constexpr double kEntrySpace = 1;
constexpr double kListSpace = 4;
constexpr double kTableSpace = 6;
constexpr double kRuleWidth = 0.5;
constexpr double kSeparatorBand = 16;
constexpr double kEpsilon = 1e-9;
constexpr int kMaxDepth = 1024;
const PdfColour kRuleColour = detail::colour("#BDBDBD", kBlack);
const PdfColour kMarkerColour = detail::colour("#616161", kBlack);

double finiteOr(std::optional<double> value, double fallback) {
  return value && std::isfinite(*value) ? *value : fallback;
}

// Whether a text without blanks may hold a place to break a line: any
// character outside ASCII, or one of the ASCII characters a line may break
// after (hyphen, slash, question and exclamation marks).
bool mayBreakInside(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80 || c == '-' || c == '/' || c == '?' || c == '!') return true;
  }
  return false;
}

// The byte offsets inside a text without blanks where a line may break
// (Unicode line breaking, ICU's root rules), in order; or, with `graphemes`,
// every boundary between user-perceived characters.
std::vector<std::size_t> breaksInside(std::string_view text, bool graphemes) {
  std::vector<std::size_t> out;
  thread_local std::unique_ptr<icu::BreakIterator> lines;
  thread_local std::unique_ptr<icu::BreakIterator> characters;
  std::unique_ptr<icu::BreakIterator>& iterator = graphemes ? characters : lines;
  if (!iterator) {
    UErrorCode error = U_ZERO_ERROR;
    iterator.reset(graphemes ? icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), error)
                             : icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), error));
    if (U_FAILURE(error)) iterator.reset();
    if (!iterator) return out;
  }
  const icu::UnicodeString units =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  iterator->setText(units);
  // UTF-16 offsets back to UTF-8 ones, walking both texts once.
  std::size_t byte = 0;
  int32_t unit = 0;
  for (int32_t at = iterator->next(); at != icu::BreakIterator::DONE && at < units.length();
       at = iterator->next()) {
    while (unit < at && byte < text.size()) {
      const char32_t cp = base::decodeUtf8(text, byte);
      unit += cp > 0xFFFF ? 2 : 1;
    }
    if (byte > 0 && byte < text.size()) out.push_back(byte);
  }
  return out;
}

struct TextStyle {
  PdfFont font = PdfFont::timesRoman;
  double size = kDefaultSize;
  PdfColour colour;
  double extra = 0;

  double lineHeight() const { return std::max(0.0, kLineFactor * size + extra); }
  double ascent() const { return std::max(0.0, kAscentFactor * size + extra / 2); }
};

struct Span {
  std::string text;
  TextStyle style;
};

enum class Align { left, centre, right, justify };

// One item on the strip with the vertical extent it occupies.
// A box or a rule on the strip.
struct Placed {
  // Where a horizontal rule on a page cut goes: the page below, both, or the
  // page above.
  enum class Edge : std::uint8_t { below, both, above };
  std::variant<PdfBox, PdfRule> item;
  double top = 0;
  double bottom = 0;
  Edge edge = Edge::below;
};

// A piece of a line of text on the strip, small so that long documents stay
// in cache; `top` is the top of its line. Its characters are the bytes
// [start, end) of the strip's text pool, so the strip holds no string per text.
struct LineText {
  double x = 0;
  double y = 0;
  double width = 0;
  double top = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  PdfFont font = PdfFont::timesRoman;
  double size = 0;
  PdfColour colour;

  PdfText placed(const std::string& pool, double dy) const {
    PdfText out;
    out.x = x;
    out.y = y + dy;
    out.width = width;
    out.text.assign(pool, start, end - start);
    out.font = font;
    out.size = size;
    out.colour = colour;
    return out;
  }
};

struct Strip {
  // Painted per page as boxes, then rules, then texts.
  std::vector<Placed> items;
  std::vector<LineText> texts;
  // The characters of all texts, each text's after the one before.
  std::string pool;
  // Lines of text: a page is never cut through one.
  std::vector<std::pair<double, double>> lines;
  // List entries and table rows: kept on one page when they fit on one.
  std::vector<std::pair<double, double>> keeps;
  std::vector<double> forcedBreaks;
  // Headings, each kept on a page with the line after it: the index of the
  // heading's first line and of the first line that follows it.
  std::vector<std::pair<std::size_t, std::size_t>> headings;
  // Tables: a cut through one closes it with a rule on both pages, and a
  // page that continues it below its header row repeats that row first
  // (`headerBottom` is `top` for a table without one).
  struct Band {
    double x0, x1, top, bottom;
    double headerBottom;
  };
  std::vector<Band> tables;

  void add(std::variant<PdfBox, PdfRule> item, double top, double bottom, Placed::Edge edge = Placed::Edge::below) {
    items.push_back({std::move(item), top, bottom, edge});
  }
  // Keeps each heading with the line after it, once all lines are laid out;
  // a heading nothing follows is left as it is.
  void keepHeadingsWithNextLine() {
    for (const auto& [first, next] : headings) {
      if (next < lines.size()) keeps.emplace_back(lines[first].first, lines[next].second);
    }
    headings.clear();
  }
  double contentBottom() const {
    double bottom = 0;
    for (const Placed& placed : items) bottom = std::max(bottom, placed.bottom);
    for (const LineText& text : texts) bottom = std::max(bottom, text.top);
    for (const auto& line : lines) bottom = std::max(bottom, line.second);
    return bottom;
  }
};

// A word: fragments of one or more spans with no blank between them.
struct Fragment {
  std::size_t span;
  std::string text;
  double width;
};

class Flow {
 public:
  Flow(const RdDocument& document) : styles_(document.styles()), numbering_(document.numbering()) {}

  Strip strip;

  TextStyle textStyle(const RdFormat& format) const {
    TextStyle style;
    const double size = format.size();
    style.size = std::isfinite(size) && size >= 0 ? size : kDefaultSize;
    const bool bold = format.integer("weight").value_or(400) >= 600;
    const bool italic = format.symbol("slant") == "italic";
    // The template's family chooses serif, sans-serif or monospaced faces;
    // a family naming none of them is set in the serif faces.
    const std::string family = format.symbol("family").value_or(format.text("family").value_or(""));
    style.font = detail::svgFont(family, italic ? "italic" : "normal", bold ? "700" : "400")
                     .value_or(timesFont(bold, italic));
    style.colour = detail::colour(format.text("colour"), kBlack);
    if (const auto lineHeight = format.length("line-height"); lineHeight && std::isfinite(*lineHeight)) {
      style.extra = *lineHeight - style.size;
    }
    return style;
  }

  std::vector<Span> spans(const ValuePtr& runs, const RdFormat& format, int depth = 0) const {
    std::vector<Span> out;
    appendSpans(out, runs, format, depth);
    return out;
  }

  double blocks(const std::vector<ValuePtr>& blocks, const RdFormat& format, double x, double width, double y,
                int depth) {
    if (depth > kMaxDepth) return y;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const MapPtr block = rdAsMap(blocks[i]);
      if (!block) continue;
      const RdFormat f = rdResolve(block, format, styles_);
      if (f.symbol("break-before") == "page") strip.forcedBreaks.push_back(y);
      const std::string kind = rdSymbolName(rdGet(block, "block")).value_or("");
      if (kind == "section") {
        const RdFormat heading = headingFormat(f);
        const std::size_t first = strip.lines.size();
        y = richText(textStyle(heading), spans(rdGet(block, "name"), heading), Align::left, x, width,
                     y + kHeadingAbove);
        strip.headings.emplace_back(first, strip.lines.size());
        y = this->blocks(rdAsSeq(rdGet(block, "children")), f, x, width, y + kHeadingBelow, depth + 1);
      } else if (kind == "paragraph" || kind == "caption") {
        // A caption heads its table, and a paragraph just before a list
        // introduces it: both stay with the line after them.
        const std::size_t first = strip.lines.size();
        y = paragraph(f, rdGet(block, "content"), x, width, y);
        if (kind == "caption" || introducesList(blocks, i)) strip.headings.emplace_back(first, strip.lines.size());
      } else if (kind == "list") {
        y = list(block, f, x, width, y, depth);
      } else if (kind == "table") {
        y = table(block, f, x, width, y, depth);
      } else if (kind == "separator") {
        strip.add(PdfRule{x, y + kSeparatorBand / 2, x + width, y + kSeparatorBand / 2, kRuleWidth, kRuleColour},
                  y + kSeparatorBand / 2, y + kSeparatorBand / 2);
        y += kSeparatorBand;
      } else if (kind == "group" || kind == "quotation" || kind == "list-item" || kind == "definition") {
        y = this->blocks(rdAsSeq(rdGet(block, "children")), f, x, width, y, depth + 1);
      }
    }
    return y;
  }

  static bool introducesList(const std::vector<ValuePtr>& blocks, std::size_t i) {
    return i + 1 < blocks.size() && rdSymbolName(rdGet(rdAsMap(blocks[i + 1]), "block")) == "list";
  }

  // One box across the width: spacing, padding, fill, then the runs' text.
  double paragraph(const RdFormat& f, const ValuePtr& runs, double x, double width, double y) {
    const double before = std::max(0.0, finiteOr(f.length("space-before"), 0));
    const double after = std::max(0.0, finiteOr(f.length("space-after"), 0));
    const double padding = std::max(0.0, finiteOr(f.length("padding"), 0));
    const auto fill = f.text("fill");
    const double top = y + before;
    const std::size_t slot = strip.items.size();
    if (fill) strip.add(PdfBox{}, top, top);
    const double inner =
        richText(textStyle(f), spans(runs, f), alignOf(f), x + padding, width - 2 * padding, top + padding);
    const double bottom = inner + padding;
    if (fill) strip.items[slot] = {PdfBox{x, top, width, bottom - top, detail::colour(fill, kWhite)}, top, bottom};
    return bottom + after;
  }

  // Lines of text from the spans, broken at blanks, a word wider than the
  // width broken between characters; returns the bottom of the last line.
  double richText(const TextStyle& root, const std::vector<Span>& spans, Align align, double x, double width,
                  double y) {
    LineBuilder builder{*this, root, spans, align, x, width, y};
    builder.run();
    return builder.y;
  }

  // The widest line the blocks would give with no width limit.
  double natural(const std::vector<ValuePtr>& blocks, const RdFormat& format, int depth) const {
    return widestBy(blocks, format, depth, Measure::natural);
  }

  // The widest piece of the blocks' text inside which no line may break:
  // the narrowest they can be set without breaking a word.
  double minimal(const std::vector<ValuePtr>& blocks, const RdFormat& format, int depth) const {
    return widestBy(blocks, format, depth, Measure::minimal);
  }

  enum class Measure { natural, minimal };

  // One walk for both widths: a line's whole width (natural), or its widest
  // unbreakable piece (minimal). A table's caption counts for the natural
  // width only.
  double widestBy(const std::vector<ValuePtr>& blocks, const RdFormat& format, int depth, Measure measure) const {
    const auto runs = [measure](const std::vector<Span>& pieces) {
      return measure == Measure::natural ? naturalRuns(pieces) : minimalRuns(pieces);
    };
    double widest = 0;
    if (depth > kMaxDepth) return widest;
    for (const ValuePtr& value : blocks) {
      const MapPtr block = rdAsMap(value);
      if (!block) continue;
      const RdFormat f = rdResolve(block, format, styles_);
      const std::string kind = rdSymbolName(rdGet(block, "block")).value_or("");
      if (kind == "section") {
        const RdFormat heading = headingFormat(f);
        widest = std::max({widest, runs(spans(rdGet(block, "name"), heading)),
                           widestBy(rdAsSeq(rdGet(block, "children")), f, depth + 1, measure)});
      } else if (kind == "paragraph" || kind == "caption") {
        const double padding = std::max(0.0, finiteOr(f.length("padding"), 0));
        widest = std::max(widest, runs(spans(rdGet(block, "content"), f)) + 2 * padding);
      } else if (kind == "list") {
        double items = 0;
        for (const ValuePtr& item : rdAsSeq(rdGet(block, "children"))) {
          items = std::max(items, widestBy(rdAsSeq(rdGet(item, "children")), f, depth + 1, measure));
        }
        widest = std::max(widest, kEntryIndent + kMarkerWidth + kMarkerGap + items);
      } else if (kind == "table") {
        double total = 0;
        for (double column : columnsBy(block, f, depth, measure == Measure::natural ? &Flow::natural : &Flow::minimal)) {
          total += column;
        }
        if (measure == Measure::natural) {
          for (const ValuePtr& child : rdAsSeq(rdGet(block, "children"))) {
            const MapPtr caption = rdAsMap(child);
            if (caption && rdSymbolName(rdGet(caption, "block")) == "caption") {
              total = std::max(total, natural({child}, f, depth + 1));
            }
          }
        }
        widest = std::max(widest, total);
      } else if (kind == "group" || kind == "quotation" || kind == "list-item" || kind == "definition") {
        widest = std::max(widest, widestBy(rdAsSeq(rdGet(block, "children")), f, depth + 1, measure));
      }
    }
    return widest;
  }

  // A running head or foot of one page: one paragraph per block, with the
  // page number, page count and title put in for the field runs.
  double running(const MapPtr& master, std::string_view key, const RdFormat& root, const std::string& title,
                 long page, long pages, double x, double width, double y) {
    if (!master) return y;
    for (const ValuePtr& value : rdAsSeq(rdGet(master, key))) {
      const MapPtr block = rdAsMap(value);
      if (!block) continue;
      std::vector<ValuePtr> runs;
      for (const ValuePtr& run : rdAsSeq(rdGet(block, "content"))) {
        const MapPtr map = rdAsMap(run);
        if (map && rdSymbolName(rdGet(map, "kind")) == "reference") {
          const std::string to = rdReferenceName(rdGet(map, "to")).value_or("");
          const std::string text = to == "page-number"      ? std::to_string(page)
                                   : to == "page-count"     ? std::to_string(pages)
                                   : to == "document-title" ? title
                                                            : "";
          runs.push_back(pelvox::mk<pelvox::UText>(text));
        } else {
          runs.push_back(run);
        }
      }
      y = paragraph(rdResolve(block, root, styles_), pelvox::mk<pelvox::USeq>(std::move(runs)), x, width, y);
    }
    return y;
  }

 private:
  struct LineBuilder {
    Flow& flow;
    const TextStyle& root;
    const std::vector<Span>& spans;
    Align align;
    double x;
    double width;
    double y;

    struct Piece {
      std::size_t span;
      std::string text;
      double width;
      bool blank;
    };
    std::vector<Piece> line{};
    double lineWidth = 0;
    std::vector<Piece> pendingBlanks{};

    void run() {
      std::vector<Fragment> word;
      for (std::size_t s = 0; s < spans.size(); ++s) {
        const std::string& text = spans[s].text;
        if (text == "\n") {
          placeWord(word);
          finishLine(true);
          continue;
        }
        std::size_t pos = 0;
        while (pos < text.size()) {
          if (text[pos] == ' ' || text[pos] == '\t') {
            placeWord(word);
            pendingBlanks.push_back({s, " ", measure(s, " "), true});
            ++pos;
            continue;
          }
          std::size_t end = pos;
          while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
          const std::string_view stretch = std::string_view(text).substr(pos, end - pos);
          // A line may also break inside the stretch where the Unicode rules
          // allow: after a hyphen, between Chinese characters, …
          std::size_t from = 0;
          if (mayBreakInside(stretch)) {
            for (std::size_t at : breaksInside(stretch, false)) {
              std::string piece(stretch.substr(from, at - from));
              const double pieceWidth = measure(s, piece);
              word.push_back({s, std::move(piece), pieceWidth});
              placeWord(word);
              from = at;
            }
          }
          std::string piece(stretch.substr(from));
          const double pieceWidth = measure(s, piece);
          word.push_back({s, std::move(piece), pieceWidth});
          pos = end;
        }
      }
      placeWord(word);
      if (!line.empty() || lineCount == 0) finishLine(true);
    }

    double measure(std::size_t span, std::string_view text) const {
      return pdfTextWidth(spans[span].style.font, spans[span].style.size, text);
    }

    void placeWord(std::vector<Fragment>& word) {
      if (word.empty()) return;
      double wordWidth = 0;
      for (const Fragment& fragment : word) wordWidth += fragment.width;
      double blanks = 0;
      for (const Piece& blank : pendingBlanks) blanks += blank.width;
      if (!line.empty() && lineWidth + blanks + wordWidth > width + kEpsilon) {
        finishLine(false);
      }
      if (!line.empty()) {
        for (Piece& blank : pendingBlanks) {
          lineWidth += blank.width;
          line.push_back(std::move(blank));
        }
      }
      pendingBlanks.clear();
      if (lineWidth + wordWidth <= width + kEpsilon) {
        for (Fragment& fragment : word) {
          lineWidth += fragment.width;
          line.push_back({fragment.span, std::move(fragment.text), fragment.width, false});
        }
      } else {
        // Wider than a whole line and with no place to break: between
        // user-perceived characters, never inside one, at least one a line.
        for (Fragment& fragment : word) {
          std::vector<std::size_t> ends = breaksInside(fragment.text, true);
          ends.push_back(fragment.text.size());
          std::size_t pos = 0;
          for (const std::size_t next : ends) {
            const std::string character = fragment.text.substr(pos, next - pos);
            const double characterWidth = measure(fragment.span, character);
            if (!line.empty() && lineWidth + characterWidth > width + kEpsilon) finishLine(false);
            if (!line.empty() && !line.back().blank && line.back().span == fragment.span) {
              line.back().text += character;
              line.back().width += characterWidth;
            } else {
              line.push_back({fragment.span, character, characterWidth, false});
            }
            lineWidth += characterWidth;
            pos = next;
          }
        }
      }
      word.clear();
    }

    int lineCount = 0;

    void finishLine(bool last) {
      ++lineCount;
      double ascent = root.ascent();
      double below = root.lineHeight() - root.ascent();
      for (const Piece& piece : line) {
        const TextStyle& style = flow.spansStyle(spans, piece.span);
        ascent = std::max(ascent, style.ascent());
        below = std::max(below, style.lineHeight() - style.ascent());
      }
      const double height = ascent + below;
      const double baseline = y + ascent;
      double offset = 0;
      double blankStretch = 0;
      if (align == Align::centre) offset = (width - lineWidth) / 2;
      if (align == Align::right) offset = width - lineWidth;
      if (align == Align::justify && !last) {
        int blanks = 0;
        for (const Piece& piece : line) blanks += piece.blank ? 1 : 0;
        if (blanks > 0 && width > lineWidth) blankStretch = (width - lineWidth) / blanks;
      }
      double cursor = x + offset;
      LineText* open = nullptr;
      for (Piece& piece : line) {
        const TextStyle& style = flow.spansStyle(spans, piece.span);
        const bool same =
            open && open->font == style.font && open->size == style.size && open->colour == style.colour;
        if (piece.blank && (blankStretch > 0 || !same)) {
          cursor += piece.width + blankStretch;
          open = nullptr;
          continue;
        }
        // The open text is the last one, so its characters end the pool.
        std::string& pool = flow.strip.pool;
        if (same) {
          pool += piece.text;
          open->end = pool.size();
          open->width += piece.width;
        } else {
          const std::size_t start = pool.size();
          pool += piece.text;
          flow.strip.texts.push_back(
              {cursor, baseline, piece.width, y, start, pool.size(), style.font, style.size, style.colour});
          open = &flow.strip.texts.back();
        }
        cursor += piece.width;
      }
      flow.strip.lines.emplace_back(y, y + height);
      y += height;
      line.clear();
      lineWidth = 0;
    }
  };

  const TextStyle& spansStyle(const std::vector<Span>& spans, std::size_t index) const {
    return spans[index].style;
  }

  void appendSpans(std::vector<Span>& out, const ValuePtr& runs, const RdFormat& format, int depth) const {
    if (depth > kMaxDepth) return;
    for (const ValuePtr& item : rdAsSeq(runs)) {
      const ValuePtr run = rdUnwrap(item);
      if (const auto* plain = pelvox::as<pelvox::UText>(run)) {
        out.push_back({plain->text(), textStyle(format)});
        continue;
      }
      const MapPtr map = rdAsMap(run);
      if (!map) continue;
      const RdFormat f = rdResolve(map, format, styles_);
      const std::string kind = rdSymbolName(rdGet(map, "kind")).value_or("");
      if (kind == "text") {
        out.push_back({rdAsText(rdGet(map, "text")).value_or(""), textStyle(f)});
      } else if (kind == "link") {
        appendSpans(out, rdGet(map, "content"), f, depth + 1);
      } else if (kind == "break") {
        out.push_back({"\n", textStyle(f)});
      } else if (kind == "tab") {
        out.push_back({"\t", textStyle(f)});
      }
    }
  }

  RdFormat headingFormat(const RdFormat& f) const {
    static const ValuePtr headingRef = pelvox::mk<pelvox::UMap>(std::vector<pelvox::MapEntry>{
        pelvox::MapEntry("style", pelvox::mk<pelvox::UReference>("styles.heading"))});
    return rdResolve(headingRef, f, styles_);
  }

  static Align alignOf(const RdFormat& f) {
    const auto align = f.symbol("align");
    if (align == "center") return Align::centre;
    if (align == "end") return Align::right;
    if (align == "justify") return Align::justify;
    return Align::left;
  }

  static double naturalRuns(const std::vector<Span>& spans) {
    double widest = 0;
    double current = 0;
    for (const Span& span : spans) {
      if (span.text == "\n") {
        current = 0;
        continue;
      }
      current += pdfTextWidth(span.style.font, span.style.size, span.text);
      widest = std::max(widest, current);
    }
    return widest;
  }

  ValuePtr schemeOf(const MapPtr& list) const {
    auto name = rdReferenceName(rdGet(list, "numbering"));
    if (!name) return nullptr;
    if (name->starts_with("numbering.")) name->erase(0, 10);
    const ValuePtr* found = numbering_.find(*name);
    return found ? *found : nullptr;
  }

  double list(const MapPtr& block, const RdFormat& f, double x, double width, double y, int depth) {
    const ValuePtr scheme = schemeOf(block);
    TextStyle markerStyle = textStyle(f);
    markerStyle.colour = kMarkerColour;
    const std::vector<ValuePtr> items = rdAsSeq(rdGet(block, "children"));
    const double markerX = x + kEntryIndent;
    const double columnX = markerX + kMarkerWidth + kMarkerGap;
    const double columnWidth = width - kEntryIndent - kMarkerWidth - kMarkerGap;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const MapPtr item = rdAsMap(items[i]);
      if (!item) continue;
      const double top = y;
      double bottom = top;
      const std::string marker = rdListMarker(scheme, static_cast<std::int64_t>(i));
      if (!marker.empty()) {
        bottom = richText(markerStyle, {Span{marker, markerStyle}}, Align::right, markerX, kMarkerWidth, top);
      }
      bottom = std::max(bottom, blocks(rdAsSeq(rdGet(item, "children")), f, columnX, columnWidth, top, depth + 1));
      strip.keeps.emplace_back(top, bottom);
      y = bottom + kEntrySpace;
    }
    return y + kListSpace;
  }

  std::vector<double> naturalColumns(const MapPtr& block, const RdFormat& f, int depth) const {
    return columnsBy(block, f, depth, &Flow::natural);
  }

  // Per column, the widest width its cells' blocks give by `measure`.
  std::vector<double> columnsBy(const MapPtr& block, const RdFormat& f, int depth,
                                double (Flow::*measure)(const std::vector<ValuePtr>&, const RdFormat&, int)
                                    const) const {
    std::vector<double> columns;
    for (const ValuePtr& child : rdAsSeq(rdGet(block, "children"))) {
      const MapPtr row = rdAsMap(child);
      if (!row || rdSymbolName(rdGet(row, "block")) == "caption") continue;
      std::size_t j = 0;
      for (const ValuePtr& cellValue : rdAsSeq(rdGet(row, "children"))) {
        const MapPtr cell = rdAsMap(cellValue);
        if (!cell) continue;
        if (columns.size() <= j) columns.push_back(0);
        columns[j] = std::max(columns[j],
                              (this->*measure)(rdAsSeq(rdGet(cell, "children")), rdResolve(cell, f, styles_), depth + 1));
        ++j;
      }
    }
    return columns;
  }


  static double minimalRuns(const std::vector<Span>& spans) {
    double widest = 0;
    for (const Span& span : spans) {
      const std::string_view text = span.text;
      std::size_t pos = 0;
      while (pos < text.size()) {
        if (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n') {
          ++pos;
          continue;
        }
        std::size_t end = pos;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') ++end;
        const std::string_view stretch = text.substr(pos, end - pos);
        std::size_t from = 0;
        std::vector<std::size_t> cuts = mayBreakInside(stretch) ? breaksInside(stretch, false) : std::vector<std::size_t>{};
        cuts.push_back(stretch.size());
        for (std::size_t at : cuts) {
          widest = std::max(widest, pdfTextWidth(span.style.font, span.style.size, stretch.substr(from, at - from)));
          from = at;
        }
        pos = end;
      }
    }
    return widest;
  }

  double table(const MapPtr& block, const RdFormat& f, double x, double width, double y, int depth) {
    std::vector<MapPtr> rows;
    for (const ValuePtr& child : rdAsSeq(rdGet(block, "children"))) {
      const MapPtr row = rdAsMap(child);
      if (!row) continue;
      if (rdSymbolName(rdGet(row, "block")) == "caption") {
        const std::size_t first = strip.lines.size();
        y = paragraph(rdResolve(row, f, styles_), rdGet(row, "content"), x, width, y);
        strip.headings.emplace_back(first, strip.lines.size());
      } else {
        rows.push_back(row);
      }
    }
    if (rows.empty()) return y;
    std::vector<double> columns = naturalColumns(block, f, depth);
    if (columns.empty()) columns.push_back(0);
    double total = 0;
    for (double column : columns) total += column;
    if (total <= width + kEpsilon) {
      for (double& column : columns) {
        column = total > 0 ? column * width / total : width / static_cast<double>(columns.size());
      }
    } else {
      // Too wide at their natural widths: every column keeps room for its
      // widest word, and the rest of the width goes to the columns in
      // proportion to what more they would take. Only when the words alone
      // are wider than the table are they scaled, and a word broken.
      std::vector<double> least = columnsBy(block, f, depth, &Flow::minimal);
      least.resize(columns.size(), 0);
      double leastTotal = 0;
      double slack = 0;
      for (std::size_t j = 0; j < columns.size(); ++j) {
        least[j] = std::min(least[j], columns[j]);
        leastTotal += least[j];
        slack += columns[j] - least[j];
      }
      for (std::size_t j = 0; j < columns.size(); ++j) {
        if (leastTotal >= width || slack <= 0) {
          columns[j] = leastTotal > 0 ? least[j] * width / leastTotal : width / static_cast<double>(columns.size());
        } else {
          columns[j] = least[j] + (columns[j] - least[j]) * (width - leastTotal) / slack;
        }
      }
    }
    const double top = y;
    std::vector<double> rowTops;
    const bool header = rdSymbolName(rdGet(rows.front(), "repeat")) == "header";
    for (const MapPtr& row : rows) {
      rowTops.push_back(y);
      double bottom = y;
      double cellX = x;
      std::size_t j = 0;
      for (const ValuePtr& cellValue : rdAsSeq(rdGet(row, "children"))) {
        const MapPtr cell = rdAsMap(cellValue);
        if (!cell) continue;
        const double cellWidth = columns[j];
        bottom = std::max(bottom, blocks(rdAsSeq(rdGet(cell, "children")), rdResolve(cell, f, styles_), cellX,
                                         cellWidth, y, depth + 1));
        cellX += cellWidth;
        ++j;
      }
      strip.keeps.emplace_back(y, bottom);
      y = bottom;
    }
    rowTops.push_back(y);
    for (std::size_t i = 0; i < rowTops.size(); ++i) {
      const double rowTop = rowTops[i];
      const Placed::Edge edge = i == 0                    ? Placed::Edge::below
                                : i + 1 == rowTops.size() ? Placed::Edge::above
                                                          : Placed::Edge::both;
      strip.add(PdfRule{x, rowTop, x + width, rowTop, kRuleWidth, kRuleColour}, rowTop, rowTop, edge);
    }
    double ruleX = x;
    for (std::size_t j = 0; j <= columns.size(); ++j) {
      strip.add(PdfRule{ruleX, top, ruleX, y, kRuleWidth, kRuleColour}, top, y);
      if (j < columns.size()) ruleX += columns[j];
    }
    strip.tables.push_back({x, x + width, top, y, header && rowTops.size() > 2 ? rowTops[1] : top});
    // The header row stays on a page with the first row below it.
    if (header && rowTops.size() > 2) strip.keeps.emplace_back(rowTops[0], rowTops[2]);
    return y + kTableSpace;
  }

  RdTable styles_;
  RdTable numbering_;
};

PdfItem shifted(const std::variant<PdfBox, PdfRule>& item, double dy) {
  if (const auto* box = std::get_if<PdfBox>(&item)) {
    PdfBox out = *box;
    out.y += dy;
    return out;
  }
  PdfRule out = std::get<PdfRule>(item);
  out.y1 += dy;
  out.y2 += dy;
  return out;
}

// The place a page may end: a line top or an entry's top where no line, and
// no entry short enough for one page, is cut.
std::vector<double> allowedCuts(const Strip& strip, double pageHeight) {
  std::vector<std::pair<double, double>> intervals = strip.lines;
  std::vector<double> candidates;
  candidates.reserve(strip.lines.size() + strip.keeps.size());
  for (const auto& line : strip.lines) candidates.push_back(line.first);
  for (const auto& keep : strip.keeps) {
    candidates.push_back(keep.first);
    if (keep.second - keep.first <= pageHeight + kEpsilon) intervals.push_back(keep);
  }
  std::sort(intervals.begin(), intervals.end());
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::vector<double> allowed;
  std::size_t next = 0;
  double reach = -std::numeric_limits<double>::infinity();
  for (double cut : candidates) {
    while (next < intervals.size() && intervals[next].first < cut - kEpsilon) {
      reach = std::max(reach, intervals[next].second);
      ++next;
    }
    if (reach <= cut + kEpsilon) allowed.push_back(cut);
  }
  return allowed;
}

struct PageRange {
  double start;
  double end;
};

// The table whose header row a page starting at `start` repeats: the one
// that page continues below its header; nothing when it continues none.
const Strip::Band* repeatedHeader(const Strip& strip, double start) {
  const Strip::Band* found = nullptr;
  for (const Strip::Band& band : strip.tables) {
    if (band.headerBottom > band.top + kEpsilon && band.headerBottom <= start + kEpsilon &&
        start < band.bottom - kEpsilon) {
      if (!found || band.headerBottom - band.top > found->headerBottom - found->top) found = &band;
    }
  }
  return found;
}

double repeatedHeight(const Strip& strip, double start) {
  const Strip::Band* band = repeatedHeader(strip, start);
  return band ? band->headerBottom - band->top : 0;
}

std::vector<PageRange> paginate(const Strip& strip, double firstHeight, double otherHeight) {
  const std::vector<double> firstCuts = allowedCuts(strip, firstHeight);
  const std::vector<double> otherCuts = allowedCuts(strip, otherHeight);
  std::vector<double> forced = strip.forcedBreaks;
  std::sort(forced.begin(), forced.end());
  forced.erase(std::unique(forced.begin(), forced.end()), forced.end());
  const double end = strip.contentBottom();
  const double infinity = std::numeric_limits<double>::infinity();
  std::vector<PageRange> pages;
  std::size_t nextForced = 0;
  double start = 0;
  while (true) {
    const bool first = pages.empty();
    const double limit = start + (first ? firstHeight : otherHeight) - (first ? 0 : repeatedHeight(strip, start));
    // A break before the very first block still gives a page of its own.
    while (nextForced < forced.size() &&
           (forced[nextForced] < start - kEpsilon || (!first && forced[nextForced] <= start + kEpsilon))) {
      ++nextForced;
    }
    if (nextForced < forced.size() && forced[nextForced] <= limit + kEpsilon) {
      const double cut = forced[nextForced++];
      pages.push_back({start, cut});
      start = cut;
      continue;
    }
    if (end <= limit + kEpsilon) {
      pages.push_back({start, infinity});
      return pages;
    }
    const std::vector<double>& cuts = first ? firstCuts : otherCuts;
    auto it = std::upper_bound(cuts.begin(), cuts.end(), limit + kEpsilon);
    if (it == cuts.begin() || *std::prev(it) <= start + kEpsilon) {
      throw std::runtime_error(
          "A part of the report is taller than the text area of a page and cannot be split; "
          "the PDF was not written.");
    }
    const double cut = *std::prev(it);
    pages.push_back({start, cut});
    start = cut;
  }
}

// The strip's items sorted by the pages they fall on, each moved to its
// page's text area; a page's items are built when it is asked for, so the
// pages need not all exist at once.
class Distribution {
 public:
  Distribution(const Strip& strip, const std::vector<PageRange>& ranges, const std::vector<double>& areaTops)
      : strip_(strip), ranges_(ranges), areaTops_(areaTops) {
    starts_.reserve(ranges.size());
    for (const PageRange& range : ranges) starts_.push_back(range.start);
    std::vector<Part> parts;
    parts.reserve(strip.items.size() + strip.tables.size());
    const auto put = [&](const std::variant<PdfBox, PdfRule>& item, std::size_t page) {
      parts.push_back({page, item});
    };
    for (const Placed& placed : strip.items) {
      const bool spans = placed.bottom > placed.top + kEpsilon && (std::holds_alternative<PdfBox>(placed.item) ||
                                                                   std::holds_alternative<PdfRule>(placed.item));
      std::size_t page = pageOf(placed.top);
      if (!spans) {
        const bool onCut = page > 0 && std::abs(ranges[page].start - placed.top) <= kEpsilon &&
                           ranges[page - 1].end > ranges[page - 1].start;
        // A rule between two rows on a cut closes the page above too; a table's
        // last rule belongs to the page above only.
        if (!onCut || placed.edge != Placed::Edge::above) put(placed.item, page);
        if (onCut && placed.edge != Placed::Edge::below) put(placed.item, page - 1);
        continue;
      }
      for (; page < ranges.size() && ranges[page].start < placed.bottom - kEpsilon; ++page) {
        const double top = std::max(placed.top, ranges[page].start);
        const double bottom = std::min(placed.bottom, ranges[page].end);
        if (bottom <= top + kEpsilon) continue;
        std::variant<PdfBox, PdfRule> part = placed.item;
        if (auto* box = std::get_if<PdfBox>(&part)) {
          box->y = top;
          box->height = bottom - top;
        } else if (auto* rule = std::get_if<PdfRule>(&part)) {
          rule->y1 = top;
          rule->y2 = bottom;
        }
        put(part, page);
      }
    }
    // Tables cut by a page end are closed below on one page and above on the next.
    for (const Strip::Band& band : strip.tables) {
      const auto firstCut = std::upper_bound(starts_.begin() + 1, starts_.end(), band.top + kEpsilon);
      for (auto it = firstCut; it != starts_.end() && *it < band.bottom - kEpsilon; ++it) {
        const std::size_t page = static_cast<std::size_t>(it - starts_.begin());
        const double cut = ranges[page].start;
        const PdfRule rule{band.x0, cut, band.x1, cut, kRuleWidth, kRuleColour};
        put(rule, page);
        put(rule, page - 1);
      }
    }
    // Grouped by page keeping their order within a page.
    partStart_ = startsOf(parts.size(), [&](std::size_t i) { return parts[i].page; });
    parts_.resize(parts.size());
    std::vector<std::size_t> next(partStart_.begin(), partStart_.end() - 1);
    for (Part& part : parts) parts_[next[part.page]++] = std::move(part);

    std::vector<std::uint32_t> pageOfText(strip.texts.size());
    for (std::size_t i = 0; i < strip.texts.size(); ++i) {
      pageOfText[i] = static_cast<std::uint32_t>(pageOf(strip.texts[i].top));
    }
    textStart_ = startsOf(pageOfText.size(), [&](std::size_t i) { return pageOfText[i]; });
    textOrder_.resize(pageOfText.size());
    next.assign(textStart_.begin(), textStart_.end() - 1);
    for (std::size_t i = 0; i < pageOfText.size(); ++i) {
      textOrder_[next[pageOfText[i]]++] = static_cast<std::uint32_t>(i);
    }
  }

  // Adds the boxes and rules of `page`, then its texts, to `out`; a page
  // that continues a table below its header row first gets a copy of that
  // row at the top of its text area, its own items below it.
  void fill(std::size_t page, PdfPage& out) const {
    double dy = areaTops_[page] - ranges_[page].start;
    if (const Strip::Band* band = page > 0 ? repeatedHeader(strip_, ranges_[page].start) : nullptr) {
      const double headerDy = areaTops_[page] - band->top;
      for (const Placed& placed : strip_.items) {
        if (placed.bottom < band->top - kEpsilon || placed.top > band->headerBottom + kEpsilon) continue;
        std::variant<PdfBox, PdfRule> part = placed.item;
        if (auto* box = std::get_if<PdfBox>(&part)) {
          if (box->x < band->x0 - kEpsilon || box->x > band->x1 + kEpsilon) continue;
          const double top = std::max(placed.top, band->top);
          box->y = top;
          box->height = std::min(placed.bottom, band->headerBottom) - top;
        } else if (auto* rule = std::get_if<PdfRule>(&part)) {
          if (std::min(rule->x1, rule->x2) < band->x0 - kEpsilon || std::max(rule->x1, rule->x2) > band->x1 + kEpsilon) {
            continue;
          }
          rule->y1 = std::max(rule->y1, band->top);
          rule->y2 = std::min(rule->y2, band->headerBottom);
        }
        out.items.push_back(shifted(part, headerDy));
      }
      for (const LineText& text : strip_.texts) {
        if (text.top >= band->top - kEpsilon && text.top < band->headerBottom - kEpsilon && text.x >= band->x0 - kEpsilon &&
            text.x <= band->x1 + kEpsilon) {
          out.items.push_back(text.placed(strip_.pool, headerDy));
        }
      }
      dy += band->headerBottom - band->top;
    }
    out.items.reserve(out.items.size() + (partStart_[page + 1] - partStart_[page]) +
                      (textStart_[page + 1] - textStart_[page]));
    for (std::size_t i = partStart_[page]; i < partStart_[page + 1]; ++i) {
      out.items.push_back(shifted(parts_[i].item, dy));
    }
    for (std::size_t i = textStart_[page]; i < textStart_[page + 1]; ++i) {
      out.items.push_back(strip_.texts[textOrder_[i]].placed(strip_.pool, dy));
    }
  }

 private:
  struct Part {
    std::size_t page = 0;
    std::variant<PdfBox, PdfRule> item;
  };

  std::size_t pageOf(double y) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), y + kEpsilon);
    std::size_t index = it == starts_.begin() ? 0 : static_cast<std::size_t>(it - starts_.begin()) - 1;
    // An empty page (a break before the first block) holds nothing.
    while (index + 1 < ranges_.size() && ranges_[index].end <= ranges_[index].start) ++index;
    return index;
  }

  // Where each page's run begins among `count` things on the pages `pageOfThing`
  // gives; one more entry holds the end.
  template <typename PageOf>
  std::vector<std::size_t> startsOf(std::size_t count, PageOf pageOfThing) const {
    std::vector<std::size_t> starts(ranges_.size() + 1, 0);
    for (std::size_t i = 0; i < count; ++i) ++starts[pageOfThing(i) + 1];
    for (std::size_t page = 0; page < ranges_.size(); ++page) starts[page + 1] += starts[page];
    return starts;
  }

  const Strip& strip_;
  const std::vector<PageRange>& ranges_;
  const std::vector<double>& areaTops_;
  std::vector<double> starts_;
  std::vector<Part> parts_;
  std::vector<std::size_t> partStart_;
  std::vector<std::uint32_t> textOrder_;
  std::vector<std::size_t> textStart_;
};

struct Margins {
  double start = 56, end = 56, before = 50, after = 50;
};

void layoutText(const RdDocument& document, const std::function<void(std::string title)>& titleSink,
                const std::function<void(PdfPage page)>& pageSink) {
  const MapPtr first = document.masterFor(true);
  const MapPtr other = document.masterFor(false);
  const MapPtr extent = rdAsMap(rdGet(first, "extent"));
  const double pageWidth = rdPoints(rdGet(extent, "width")).value_or(595);
  const double pageHeight = rdPoints(rdGet(extent, "height")).value_or(842);
  const MapPtr marginMap = rdAsMap(rdGet(first, "margins"));
  Margins margins;
  margins.start = rdPoints(rdGet(marginMap, "start")).value_or(margins.start);
  margins.end = rdPoints(rdGet(marginMap, "end")).value_or(margins.end);
  margins.before = rdPoints(rdGet(marginMap, "before")).value_or(margins.before);
  margins.after = rdPoints(rdGet(marginMap, "after")).value_or(margins.after);
  for (double value : {pageWidth, pageHeight, margins.start, margins.end, margins.before, margins.after}) {
    if (!std::isfinite(value)) throw std::runtime_error("The page size or a margin is not a finite length.");
  }
  const double textX = margins.start;
  const double textWidth = pageWidth - margins.start - margins.end;
  const double textTop = margins.before;
  const double textBottom = pageHeight - margins.after;

  const RdFormat root = document.root();
  const std::string title = document.title();
  // The running heads and feet are one line each whatever the page number,
  // so their height is measured once per master.
  const auto bandHeight = [&](const MapPtr& master, std::string_view key) {
    Flow band(document);
    return band.running(master, key, root, title, 1, 1, textX, textWidth, 0);
  };
  const double firstTop = textTop + bandHeight(first, "header");
  const double firstBottom = textBottom - bandHeight(first, "footer");
  const double otherTop = textTop + bandHeight(other, "header");
  const double otherBottom = textBottom - bandHeight(other, "footer");
  if (textWidth <= 0 || firstBottom <= firstTop || otherBottom <= otherTop) {
    throw std::runtime_error("The page margins leave no room for the text of the report.");
  }

  Flow flow(document);
  flow.blocks(document.content(), root, textX, textWidth, 0, 0);
  flow.strip.keepHeadingsWithNextLine();
  const std::vector<PageRange> ranges = paginate(flow.strip, firstBottom - firstTop, otherBottom - otherTop);

  titleSink(title);
  std::vector<double> areaTops(ranges.size(), otherTop);
  areaTops[0] = firstTop;
  const Distribution distribution(flow.strip, ranges, areaTops);
  const long count = static_cast<long>(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const MapPtr master = i == 0 ? first : other;
    Flow band(document);
    band.running(master, "header", root, title, static_cast<long>(i + 1), count, textX, textWidth, textTop);
    const double footerHeight =
        Flow(document).running(master, "footer", root, title, static_cast<long>(i + 1), count, textX, textWidth, 0);
    band.running(master, "footer", root, title, static_cast<long>(i + 1), count, textX, textWidth,
                 textBottom - footerHeight);
    PdfPage page{pageWidth, pageHeight, {}};
    for (const Placed& placed : band.strip.items) page.items.push_back(shifted(placed.item, 0));
    for (const LineText& text : band.strip.texts) page.items.push_back(text.placed(band.strip.pool, 0));
    distribution.fill(i, page);
    pageSink(std::move(page));
  }
}

}  // namespace

void layoutReport(const RichReport& report, const std::function<void(std::string title)>& title,
                  const std::function<void(PdfPage page)>& page) {
  const RdDocument document = RdDocument::of(report.value());
  if (const MapPtr scene = graphic_svg::sceneOf(report)) {
    const MapPtr first = document.masterFor(true);
    const MapPtr extent = rdAsMap(rdGet(first, "extent"));
    const double width = rdPoints(rdGet(extent, "width")).value_or(1191);
    const double height = rdPoints(rdGet(extent, "height")).value_or(1684);
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) {
      throw std::runtime_error("The drawing's page size is not a usable length.");
    }
    title(document.title());
    page(drawingPage(scene, width, height));
    return;
  }
  layoutText(document, title, page);
}

PdfPageModel layoutReport(const RichReport& report) {
  PdfPageModel model;
  layoutReport(
      report, [&](std::string title) { model.title = std::move(title); },
      [&](PdfPage page) { model.pages.push_back(std::move(page)); });
  return model;
}

}  // namespace report_renderers
