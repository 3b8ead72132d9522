/*
 * Turns a built report into text: one HTML page, or CSV from its side table. The HTML path first
 * asks the SVG renderer for a drawing and, if it gets one, wraps it in a minimal page; otherwise
 * it walks the document's blocks. On that walk formats flow downwards: each block or run map is
 * resolved against the format around it, and the result becomes inline CSS and the parent for what
 * lies inside. Everything is appended in reading order to a single output string, so an element's
 * start, content and end must be written in that sequence.
 */
#include "reports/report_renderers.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "reports/graphic_svg.h"
#include "reports/rich_document.h"
#include "reports/text_isolates.h"

using namespace rd_reader;
using graphic_svg::detail::escape;
using graphic_svg::detail::n;
using pelvox::ValuePtr;

namespace report_renderers {

namespace {

// Blocks and links nested deeper than this are not written, so hostile
// nesting cannot exhaust the stack.
constexpr int kMaxNesting = 1024;

// The class names here have to match those the block writer emits: children and marker for lists,
// page-break for blocks, generated for the footer. Lists drop the browser's bullets because their
// markers are written out as text.
constexpr std::string_view kStyleSheet =
    "body { margin: 0; background: #f6f1e7; color: #2b2118; }\n"
    "main { max-width: 46rem; margin: 0 auto; padding: 2.5rem 1.25rem 4rem; background: #fffdf8; }\n"
    "section { margin: 0; }\n"
    "p { margin: 0; }\n"
    "h1, h2, h3, h4, h5, h6 { margin: 1.4em 0 .4em; }\n"
    "a { color: #6b1d2a; }\n"
    "ul.children { list-style: none; padding-left: 1.5rem; margin: .25rem 0 1rem; }\n"
    "ul.children li { display: flex; gap: .5rem; }\n"
    "ul.children .marker { min-width: 3.5rem; text-align: right; color: #7a6a58; font-variant-numeric: "
    "tabular-nums; }\n"
    "table { border-collapse: collapse; width: 100%; margin: .25rem 0 .75rem; }\n"
    "th, td { border: 1px solid #e3d7bf; text-align: left; vertical-align: top; }\n"
    "caption { text-align: left; }\n"
    ".page-break { break-before: page; }\n"
    "footer.generated { margin-top: 3rem; font-size: .8rem; color: #9a8a78; }\n"
    "@media print { body { background: none; } main { max-width: none; padding: 0; } }\n";

// The leading space lets callers join attributes straight after a tag name, with an empty string
// standing for an absent one. The value is written as it stands, so text that may hold a quote or
// ampersand must be escaped beforehand, as the id and href callers do.
std::string attribute(std::string_view name, std::string_view value) {
  std::string out = " ";
  out += name;
  out += "=\"";
  out += value;
  out += '"';
  return out;
}

// A run's text escaped, each right-to-left stretch in a bdi element so that
// it reads as an isolate inside the left-to-right sentence.
std::string runText(std::string_view text) {
  std::string out;
  // End of the part already written, as an offset into the text. The stretches must come in
  // ascending order without overlap, or the length from - done would wrap. With one stretch from 3
  // to 6, the loop writes 0 to 3 plain and 3 to 6 isolated, and the rest from 6 follows after it.
  std::size_t done = 0;
  for (const auto& [from, to] : text_isolates::rightToLeftStretches(text)) {
    out += escape(text.substr(done, from - done));
    out += "<bdi>" + escape(text.substr(from, to - from)) + "</bdi>";
    done = to;
  }
  out += escape(text.substr(done));
  return out;
}

// Walks a run sequence and calls itself for the content of links, one level deeper each time.
// Items that are neither text nor a map, and maps of an unlisted kind, add nothing. Past the
// nesting limit the result is empty, so the enclosing link is still closed properly.
std::string runsHtmlAt(const ValuePtr& runs, const RdFormat& format, const RdTable& styles, int level) {
  std::string out;
  if (level > kMaxNesting) return out;
  for (const ValuePtr& item : rdAsSeq(runs)) {
    const ValuePtr run = rdUnwrap(item);
    // A bare text has no format of its own, so it needs no span and takes its look from the
    // enclosing element.
    if (const auto text = rdAsText(run)) {
      out += runText(*text);
      continue;
    }
    if (!rdAsMap(run)) continue;
    const RdFormat f = rdResolve(run, format, styles);
    const std::optional<std::string> kind = rdSymbolName(rdGet(run, "kind"));
    if (kind == "text") {
      // Only the inline declarations are wanted: margins, padding and alignment belong to the
      // surrounding block and must not be repeated on a span.
      const std::string style = detail::styleAttribute(f, false);
      const std::string text = runText(rdAsText(rdGet(run, "text")).value_or(""));
      if (style.empty()) {
        out += text;
      } else {
        out += "<span" + attribute("style", style) + ">" + text + "</span>";
      }
    } else if (kind == "link") {
      // The target is a fragment of the same page and works because writeBlocks gives named blocks
      // that name as their id. An unreadable reference leaves a bare "#".
      out += "<a" + attribute("href", "#" + escape(rdReferenceName(rdGet(run, "to")).value_or(""))) + ">";
      out += runsHtmlAt(rdGet(run, "content"), f, styles, level + 1);
      out += "</a>";
    } else if (kind == "break") {
      out += "<br>";
    } else if (kind == "tab") {
      // HTML collapses a tab character into an ordinary space, whereas an em space keeps its
      // width.
      out += "&emsp;";
    }
  }
  return out;
}

// The page of a text report, written block by block.
class HtmlWriter {
 public:
  // Keeps a reference to the output string, which must outlive the writer. The heading is a
  // made-up map holding nothing but a style reference, so that section titles can go through the
  // same rdResolve as real blocks.
  HtmlWriter(const RdDocument& document, std::string& out)
      : styles_(document.styles()), numbering_(document.numbering()), out_(out) {
    heading_ = rich_document::rdMap({{"style", rich_document::rdRef("styles.heading")}});
  }

  // The two counters differ: depth rises only with sections and picks the heading rank, while
  // level rises with every container and enforces the nesting limit. A block of an unlisted kind
  // is dropped together with its children.
  void writeBlocks(const ValuePtr& blocks, const RdFormat& parent, int depth, int level) {
    if (level > kMaxNesting) return;
    for (const ValuePtr& value : rdAsSeq(blocks)) {
      const MapPtr block = rdAsMap(value);
      if (!block) continue;
      const RdFormat f = rdResolve(value, parent, styles_);
      std::string id;
      if (const auto name = rdIdentifierOf(value)) id = attribute("id", escape(*name));
      const std::string pageBreak = f.symbol("break-before") == "page" ? attribute("class", "page-break") : "";
      const std::string declarations = detail::styleAttribute(f);
      const std::string style = declarations.empty() ? "" : attribute("style", declarations);
      const std::string kind = rdSymbolName(rdGet(block, "block")).value_or("");
      // The section element carries no style itself. Its format reaches the page through f,
      // against which the heading and the children are resolved.
      if (kind == "section") {
        out_ += "<section" + id + pageBreak + ">\n";
        // The outermost section gets h2, the next h3, and so on; depth 4 gives h6, and deeper ones
        // stay there because HTML has no lower rank.
        const std::string level2 = std::to_string(std::clamp(depth + 2, 2, 6));
        const RdFormat h = rdResolve(heading_, f, styles_);
        out_ += "<h" + level2 + attribute("style", detail::styleAttribute(h)) + ">";
        out_ += runsHtmlAt(rdGet(block, "name"), f, styles_, 0);
        out_ += "</h" + level2 + ">\n";
        writeBlocks(rdGet(block, "children"), f, depth + 1, level + 1);
        out_ += "</section>\n";
      } else if (kind == "paragraph") {
        out_ += "<p" + id + pageBreak + style + ">" + runsHtmlAt(rdGet(block, "content"), f, styles_, 0) + "</p>\n";
      } else if (kind == "list") {
        list(block, f, depth, level);
      } else if (kind == "table") {
        table(block, f, id, pageBreak, depth, level);
      } else if (kind == "caption") {
        // A caption met here stands outside a table; those directly inside one are taken by
        // table() and become caption elements.
        out_ += "<p" + style + ">" + runsHtmlAt(rdGet(block, "content"), f, styles_, 0) + "</p>\n";
      } else if (kind == "separator") {
        out_ += "<hr>\n";
      } else if (kind == "group" || kind == "quotation" || kind == "list-item" || kind == "definition") {
        // These containers produce no element of their own. Their children keep the current depth,
        // so heading ranks do not shift, but level still grows to count against the limit.
        writeBlocks(rdGet(block, "children"), f, depth, level + 1);
      }
    }
  }

 private:
  void list(const MapPtr& block, const RdFormat& f, int depth, int level) {
    // Stays null when the list names no scheme or one the numbering table lacks; rdListMarker then
    // receives that null.
    ValuePtr scheme;
    if (const auto name = rd_reader::detail::schemeName(rdGet(block, "numbering"))) {
      if (const ValuePtr* found = numbering_.find(*name)) scheme = *found;
    }
    out_ += "<ul class=\"children\">\n";
    const std::vector<ValuePtr> items = rdAsSeq(rdGet(block, "children"));
    for (std::size_t i = 0; i < items.size(); ++i) {
      // The marker is computed from the zero-based position, so the first item passes 0. Marker
      // and content sit in two spans because the style sheet lays each li out as a flex row.
      out_ += "<li><span class=\"marker\">" + escape(rdListMarker(scheme, static_cast<std::int64_t>(i))) +
              "</span><span>\n";
      writeBlocks(rdGet(items[i], "children"), f, depth, level + 1);
      out_ += "</span></li>\n";
    }
    out_ += "</ul>\n";
  }

  // Takes the id and page break ready-made from writeBlocks. Every child map that is not a caption
  // is written as a row, whatever its kind, and cell contents go back through writeBlocks, so a
  // cell can hold lists or further tables.
  void table(const MapPtr& block, const RdFormat& f, const std::string& id, const std::string& pageBreak, int depth,
             int level) {
    out_ += "<table" + id + pageBreak + ">\n";
    for (const ValuePtr& child : rdAsSeq(rdGet(block, "children"))) {
      const MapPtr map = rdAsMap(child);
      if (!map) continue;
      if (rdSymbolName(rdGet(map, "block")) == "caption") {
        const RdFormat c = rdResolve(child, f, styles_);
        out_ += "<caption" + attribute("style", detail::styleAttribute(c)) + ">" +
                runsHtmlAt(rdGet(map, "content"), c, styles_, 0) + "</caption>\n";
        continue;
      }
      out_ += "<tr>\n";
      for (const ValuePtr& cellValue : rdAsSeq(rdGet(map, "children"))) {
        const MapPtr cell = rdAsMap(cellValue);
        if (!cell) continue;
        // Anything but a table-header becomes a plain td; only header cells can carry a scope.
        const std::string tag = rdSymbolName(rdGet(cell, "block")) == "table-header" ? "th" : "td";
        std::string start = "<" + tag;
        if (tag == "th") {
          if (const auto scope = rdSymbolName(rdGet(cell, "scope"))) start += attribute("scope", *scope);
        }
        if (const auto columns = rdAsInt(rdGet(rdGet(cell, "span"), "columns"))) {
          start += attribute("colspan", std::to_string(*columns));
        }
        out_ += start + ">";
        writeBlocks(rdGet(cell, "children"), rdResolve(cellValue, f, styles_), depth, level + 1);
        out_ += "</" + tag + ">\n";
      }
      out_ += "</tr>\n";
    }
    out_ += "</table>\n";
  }

  RdTable styles_;
  RdTable numbering_;
  // Shared with the caller, which goes on appending the footer after the blocks.
  std::string& out_;
  ValuePtr heading_;
};

// Leaves the head element open so that each kind of page can add its own style before closing it.
// The start tag must arrive complete, with its ">".
void headLines(std::string& out, const std::string& htmlStart, const std::string& title) {
  out += "<!DOCTYPE html>\n";
  out += htmlStart + "<head><meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + escape(title) + "</title>\n";
}

std::optional<double> plainNumber(const MapPtr& map, std::string_view group, std::string_view key) {
  return rdAsDouble(rdGet(rdGet(map, group), key));
}

// Accepts a number only if it fills the whole text: "05" gives 5, while "5x", an empty text or a
// value too large for int gives nothing.
std::optional<int> decimalInt(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string csvCell(const std::string& raw) {
  std::string text;
  // Spreadsheet programs may take such a first character as the start of a formula; the apostrophe
  // makes the cell text. It is added before the quoting test so that it ends up inside the quotes:
  // =a,"b" becomes "'=a,""b""".
  if (!raw.empty() && (raw[0] == '=' || raw[0] == '+' || raw[0] == '@' || raw[0] == '\t' || raw[0] == '\r')) {
    text = "'" + raw;
  } else {
    text = raw;
  }
  if (text.find_first_of("\",\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

std::string renderReportHtml(const RichReport& report) {
  const RdDocument document = RdDocument::of(report.value());
  std::string out;
  if (std::optional<std::string> svg = graphic_svg::renderReportSvg(report)) {
    // An XML declaration may stand only at the very start of an XML file, so it is cut before the
    // SVG goes into the HTML body, along with the white space after it. Without a closing "?>" the
    // text is left untouched.
    const std::size_t declaration = svg->find("<?xml");
    if (declaration != std::string::npos) {
      const std::size_t close = svg->find("?>", declaration);
      if (close != std::string::npos) {
        std::size_t end = close + 2;
        while (end < svg->size() && std::string_view(" \t\r\n").find((*svg)[end]) != std::string_view::npos) ++end;
        svg->erase(declaration, end - declaration);
      }
    }
    headLines(out, "<html lang=\"en\">", document.title());
    out += "<style>\n";
    out += "body { margin: 0; background: #e8e0d0; display: flex; justify-content: center; }\n";
    out += "svg { width: 100%; height: auto; max-width: 1400px; box-shadow: 0 2px 18px rgba(0, 0, 0, .25); }\n";
    out += "@media print { body { background: none; } svg { box-shadow: none; } }\n";
    out += "</style>\n";
    out += "</head><body>\n";
    out += *svg;
    out += "\n</body></html>\n";
    return out;
  }

  // These millimetre values feed only the @page rule for printing; the width on screen comes from
  // the style sheet.
  const MapPtr master = document.masterFor(true);
  const std::optional<double> width = plainNumber(master, "extent", "width");
  const std::optional<double> height = plainNumber(master, "extent", "height");
  const std::optional<double> margin = plainNumber(master, "margins", "start");
  std::string htmlStart = "<html" + std::string(" lang=\"") + escape(document.language().value_or("en")) + "\"";
  if (document.rightToLeft()) htmlStart += " dir=\"rtl\"";
  htmlStart += ">";
  headLines(out, htmlStart, document.title());
  out += "<style>";
  out += kStyleSheet;
  out += "@page { size: ";
  // The height counts only together with a width: a width alone is paired with 297, and a height
  // alone still gives A4.
  out += width ? n(*width) + "mm " + n(height.value_or(297)) + "mm" : std::string("A4");
  out += "; margin: " + n(margin.value_or(20)) + "mm; }</style>\n";
  const RdFormat root = document.root();
  out += "</head><body><main style=\"" + detail::styleAttribute(root) + "\">\n";
  // The root format is both the style of main and the first parent, so top-level blocks resolve
  // against what the page already shows.
  HtmlWriter(document, out).writeBlocks(rdGet(document.body(), "content"), root, 0, 0);
  out += "<footer class=\"generated\">Generated by Veldra on " + detail::day(rdGet(document.body(), "at")) +
         "</footer>\n";
  out += "</main></body></html>\n";
  return out;
}

std::string renderCsv(const ReportTable& table) {
  // The UTF-8 bytes of U+FEFF, by which spreadsheet programs recognise the encoding.
  std::string out = "\xEF\xBB\xBF";
  // Header and rows share this path. Rows are not padded to the header's length, and a row without
  // cells still gives a line end.
  const auto line = [&out](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out += ',';
      out += csvCell(cells[i]);
    }
    out += "\r\n";
  };
  line(table.header);
  for (const auto& row : table.rows) line(row);
  return out;
}

namespace detail {

std::string styleAttribute(const RdFormat& format, bool block) {
  std::vector<std::string> parts;
  const std::optional<double> size = format.length("size");
  if (size) parts.push_back("font-size:" + n(*size) + "pt");
  // Weights are reduced to bold or nothing: 600 becomes 700, while 500 writes no declaration and
  // leaves the weight to the surrounding CSS.
  if (const auto weight = format.integer("weight"); weight && *weight >= 600) parts.emplace_back("font-weight:700");
  if (format.symbol("slant") == "italic") parts.emplace_back("font-style:italic");
  if (const auto colour = format.text("colour")) parts.push_back("color:" + *colour);
  // Any family other than sans or mono falls to the serif list. The font name is in single quotes
  // because the result is placed inside a double-quoted attribute.
  if (const auto family = format.symbol("family")) {
    parts.push_back(std::string("font-family:") + (*family == "sans"   ? "system-ui, sans-serif"
                                                   : *family == "mono" ? "ui-monospace, monospace"
                                                                       : "Georgia, 'Times New Roman', serif"));
  }
  if (block) {
    if (const auto align = format.symbol("align"); align && *align != "start") {
      parts.push_back("text-align:" + (*align == "end" ? std::string("right") : *align));
    }
    // Written as a ratio without a unit, which needs the size: a line height of 14 at size 10
    // gives 1.4. Without a size nothing is written.
    if (const auto lineHeight = format.length("line-height"); lineHeight && size) {
      parts.push_back("line-height:" + n(*lineHeight / *size));
    }
    // A zero or negative length writes nothing, so the style sheet's margin applies instead: 0 for
    // a paragraph, 1.4em above a heading.
    const auto positive = [&](std::string_view property, std::string_view css) {
      if (const auto value = format.length(property); value && *value > 0) {
        parts.push_back(std::string(css) + ":" + n(*value) + "pt");
      }
    };
    positive("space-before", "margin-top");
    positive("space-after", "margin-bottom");
    // The padding shorthand sets all four sides, so the indent must come after it: padding 4 with
    // indent 12 gives 12 on the left and 4 elsewhere. In the opposite order the indent would be
    // lost.
    positive("padding", "padding");
    if (const auto fill = format.text("fill")) parts.push_back("background:" + *fill);
    positive("indent-start", "padding-left");
  }
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ';';
    out += part;
  }
  return out;
}

std::string runsHtml(const ValuePtr& runs, const RdFormat& format, const RdTable& styles) {
  return runsHtmlAt(runs, format, styles, 0);
}

// Reads a timestamp or a plain text; any other value gives an empty string.
std::string day(const ValuePtr& at) {
  const ValuePtr value = rdUnwrap(at);
  std::string text;
  if (const auto* stamp = pelvox::as<pelvox::UTimestamp>(value)) {
    text = stamp->text();
  } else if (const auto plain = rdAsText(value)) {
    text = *plain;
  }
  // The parts are views into text, which must stay unchanged while they are in use.
  // "2024-03-05T10:00" splits into "2024", "03" and "05T10:00", and the first two characters of
  // the third part give the day, 5. Further dashes only add parts that are ignored.
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  for (;;) {
    const std::size_t dash = rest.find('-');
    parts.push_back(rest.substr(0, dash));
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  if (parts.size() < 3) return text;
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::optional<int> month = decimalInt(parts[1]);
  const std::optional<int> dayNumber = decimalInt(parts[2].substr(0, 2));
  // The month's range is checked because it indexes kMonths: 3 reads entry 2, "Mar".
  if (!month || !dayNumber || *month < 1 || *month > 12) return text;
  return std::to_string(*dayNumber) + " " + kMonths[static_cast<std::size_t>(*month - 1)] + " " +
         std::string(parts[0]);
}

}  // namespace detail
}  // namespace report_renderers
