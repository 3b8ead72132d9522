/*
 * Builds a family chart as one SVG string by appending to a single buffer, from a document
 * snapshot and a layout whose positions are already worked out. buildFamilyTreeSvg drives it: the
 * opening elements, then writeFamilies for curves and boxes, then writeCard per person, then the
 * script. SVG paints in document order, so this sequence also decides what covers what. Numbers
 * all pass through Number, and tree text reaches the buffer through appendEscaped. The layout must
 * have been computed beforehand, because nothing here moves a card or sizes the canvas.
 */
#include "chart/family_tree_svg.h"

#include <charconv>
#include <initializer_list>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"
#include "chart/chart_curves.h"

namespace family_tree_diagram {

namespace {

constexpr std::string_view kBackground = "#f5edd8";
constexpr std::string_view kCurve = "#cfb88a";
constexpr std::string_view kUnit = "#b8872a";
constexpr std::string_view kRoot = "#7a4f2d";
constexpr std::string_view kCardFill = "#fcf8ef";
constexpr std::string_view kNameText = "#2e1a0e";
constexpr std::string_view kSurnameText = "#7a5c44";
constexpr std::string_view kLifespanText = "#aa8c6e";

constexpr double kHalfCard = FamilyLayout::kCardWidth / 2;   // 65
constexpr double kHalfBox = FamilyLayout::kBoxWidth / 2;     // 36

// Only the exact values "M" and "F" pick their own colour; a missing sex or any other text, lower
// case included, gets the neutral one.
std::string_view sexColour(const GedcomIndividual& person) {
  const std::optional<std::string>& sex = person.sex();
  if (sex && *sex == "M") return "#4a6fa5";
  if (sex && *sex == "F") return "#9b4a6a";
  return "#8a7a6a";
}

// One attribute: its name and its value, written as is.
using Attribute = std::pair<std::string_view, std::string_view>;

// A number in `n`'s form held in place, to be written as an attribute value
// without a string of its own.
class Number {
 public:
  // std::to_chars ignores the locale, so the decimal mark stays a point, as SVG requires. It
  // writes no terminating zero, which is why the length is kept in size_.
  explicit Number(double value) {
    const auto result = std::to_chars(digits_, digits_ + sizeof digits_, value, std::chars_format::fixed, 1);
    size_ = static_cast<std::size_t>(result.ptr - digits_);
  }
  // The view points into this object. A Number made inside an attribute list lives until the end
  // of that full expression, long enough for the call that writes it; one used by several calls
  // needs a named variable.
  operator std::string_view() const { return {digits_, size_}; }

 private:
  // The longest double in fixed form with one decimal takes 311 characters.
  char digits_[320];
  std::size_t size_ = 0;
};

void appendNumber(std::string& out, double value) { out += std::string_view(Number(value)); }

// Appends `text` escaped as escapeXml escapes it.
void appendEscaped(std::string& out, std::string_view text) {
  // Alternates between copying a whole plain run and handling one decoded character, so ordinary
  // names cost a single append. For "A&B" it copies "A", writes "&amp;", then copies "B".
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A run of plain printable ASCII goes over as it is.
    std::size_t run = pos;
    while (run < text.size()) {
      const auto c = static_cast<unsigned char>(text[run]);
      if (c < 0x20 || c >= 0x80 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') break;
      ++run;
    }
    out.append(text.data() + pos, run - pos);
    pos = run;
    if (pos == text.size()) break;
    const std::size_t start = pos;
    // decodeUtf8 moves pos past what it read, so start to pos spans the source bytes of this
    // character, and each `continue` below drops exactly those bytes.
    const char32_t cp = base::decodeUtf8(text, pos);
    // A malformed sequence (an encoded surrogate among them) decodes byte by
    // byte to U+FFFD; a real U+FFFD takes three bytes.
    if (cp == base::kReplacementCharacter && pos - start == 1) continue;
    if (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') continue;
    if (cp == 0xFFFE || cp == 0xFFFF) continue;
    switch (cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Copies the original bytes instead of encoding cp again. Tab, line feed and carriage
        // return also end up here, since they stop the plain run but are allowed.
        out.append(text.substr(start, pos - start));
    }
  }
}

void appendCurveD(std::string& out, ChartPoint start, ChartPoint end) {
  const std::array<ChartPoint, 4> p = chart_curves::curveCtrl(start, end);
  out += 'M';
  for (std::size_t i = 0; i < p.size(); ++i) {
    // The " C" before the second point stands in for the blank that separates the later points, so
    // the three points after the start form one cubic segment.
    if (i == 1) out += " C";
    if (i > 1) out += ' ';
    appendNumber(out, p[i].x);
    out += ',';
    appendNumber(out, p[i].y);
  }
}

// The document's text buffer: elements each on a line of their own.
class SvgText {
 public:
  // `<name a="v" …` without the closing bracket.
  void open(std::string_view name, std::initializer_list<Attribute> attributes) {
    out_ += '<';
    out_ += name;
    for (const auto& [key, value] : attributes) {
      out_ += ' ';
      out_ += key;
      out_ += "=\"";
      // Values are not escaped here. Callers in this file pass only constants and formatted
      // numbers; text from the tree would have to go through escapeXml first.
      out_ += value;
      out_ += '"';
    }
  }
  void empty(std::string_view name, std::initializer_list<Attribute> attributes) {
    open(name, attributes);
    out_ += "/>\n";
  }
  void start(std::string_view name, std::initializer_list<Attribute> attributes) {
    open(name, attributes);
    out_ += ">\n";
  }
  void end(std::string_view name) {
    out_ += "</";
    out_ += name;
    out_ += ">\n";
  }
  // An element with text content, escaped here.
  void withText(std::string_view name, std::initializer_list<Attribute> attributes, std::string_view content) {
    open(name, attributes);
    out_ += '>';
    appendEscaped(out_, content);
    end(name);
  }
  // An element with text content written by `write(out)`.
  template <typename Write>
  void withContent(std::string_view name, std::initializer_list<Attribute> attributes, Write write) {
    open(name, attributes);
    out_ += '>';
    // The callback writes straight into the buffer, so it must escape tree text itself, unlike the
    // content given to withText.
    write(out_);
    end(name);
  }
  void curve(ChartPoint start, ChartPoint end) {
    out_ += "<path d=\"";
    appendCurveD(out_, start, end);
    out_ += "\"/>\n";
  }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  void line(std::string_view text) {
    out_ += text;
    out_ += '\n';
  }
  // Moves the buffer out, so it has to be the last call on this object.
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Goes over the families twice, first for all curves and then for all boxes, so that no family's
// curve is painted over another family's box or date.
void writeFamilies(SvgText& svg, const GedcomDocument& doc, const FamilyLayout& layout,
                   const FamilyLayout::IdSet& families) {
  const auto& nodePos = layout.nodePos();
  const auto& unitPos = layout.unitPos();
  svg.start("g", {{"fill", "none"}, {"stroke", kCurve}, {"stroke-width", "1.6"}, {"stroke-linecap", "round"}});
  for (const std::string& id : families) {
    const GedcomFamily* family = doc.families().find(id);
    const ChartPoint* unit = unitPos.find(id);
    // Without a record there are no partners or children to join, and without a box there is no
    // point for the curves to meet.
    if (!family || !unit) continue;
    for (const auto& [from, to] : familyCurves(*family, *unit, nodePos)) svg.curve(from, to);
  }
  svg.end("g");

  for (const std::string& id : families) {
    const ChartPoint* unit = unitPos.find(id);
    if (!unit) continue;
    // Width and height are literals that repeat kBoxWidth and kBoxHeight, so a change to those
    // constants must be made here too.
    svg.empty("rect", {{"x", Number(unit->x)},
                       {"y", Number(unit->y)},
                       {"width", "72.0"},
                       {"height", "22.0"},
                       {"rx", "5"},
                       {"fill", kUnit},
                       {"fill-opacity", "0.12"},
                       {"stroke", kUnit},
                       {"stroke-opacity", "0.45"}});
    const GedcomFamily* family = doc.families().find(id);
    // The box is already written at this point; a family without a marriage or with an empty date
    // just keeps a box without text.
    if (!family || !family->marriage()) continue;
    const std::optional<std::string>& date = family->marriage()->date();
    if (!date || date->empty()) continue;
    svg.withText("text",
                 {{"x", Number(unit->x + kHalfBox)},
                  {"y", Number(unit->y + 13.5)},
                  {"text-anchor", "middle"},
                  {"font-size", "7"},
                  {"font-weight", "600"},
                  {"fill", kUnit}},
                 *date);
  }
}

// Draws one card from its top-left corner `at`; every vertical offset below counts from at.y.
// Frame, circle and texts are written in that order so that the texts lie on top.
void writeCard(SvgText& svg, const GedcomIndividual& person, ChartPoint at, bool root, const FitCardLine& fit) {
  // An empty `fit` hands the text back whole, so the lines below need no check of their own.
  const auto fitted = [&fit](CardLine line, std::string text) { return fit ? fit(line, text) : text; };
  const std::string_view colour = sexColour(person);
  const double cx = at.x + kHalfCard;
  const Number cxText(cx);
  // data-cx and data-cy hold the card's centre, 65 across and 56 down (half of 112). The script
  // reads them when a card is clicked, so they must follow any change of card size.
  svg.start("g", {{"class", "node"}, {"data-cx", cxText}, {"data-cy", Number(at.y + 56)}});
  const std::string lifespan = person.lifespan();
  // The title takes the unfitted name and lifespan, so the full text stays available where the
  // visible lines are cut.
  svg.withContent("title", {}, [&](std::string& out) {
    appendEscaped(out, person.fullName());
    if (lifespan.empty()) return;
    out += " (";
    appendEscaped(out, lifespan);
    out += ')';
  });
  const Number x(at.x);
  const Number y(at.y);
  // Only the frame differs for the root; its circle and initials below still take the colour for
  // the person's sex.
  if (root) {
    svg.empty("rect", {{"x", x},
                       {"y", y},
                       {"width", "130.0"},
                       {"height", "112.0"},
                       {"rx", "12"},
                       {"fill", kRoot},
                       {"fill-opacity", "0.10"},
                       {"stroke", kRoot},
                       {"stroke-width", "2.5"}});
  } else {
    svg.empty("rect", {{"x", x},
                       {"y", y},
                       {"width", "130.0"},
                       {"height", "112.0"},
                       {"rx", "12"},
                       {"fill", kCardFill},
                       {"fill-opacity", "1"},
                       {"stroke", colour},
                       {"stroke-width", "1.5"}});
  }
  // With centre y + 30 and radius 21 the circle spans y + 9 to y + 51, which leaves room for the
  // name's baseline at y + 66.
  svg.empty("circle", {{"cx", cxText},
                       {"cy", Number(at.y + 30)},
                       {"r", "21"},
                       {"fill", colour},
                       {"fill-opacity", "0.15"},
                       {"stroke", colour},
                       {"stroke-opacity", "0.45"},
                       {"stroke-width", "1.5"}});
  svg.withText("text",
               {{"x", cxText},
                {"y", Number(at.y + 35)},
                {"text-anchor", "middle"},
                {"font-size", "15"},
                {"font-weight", "700"},
                {"fill", colour}},
               person.initials());
  const std::string& given = person.givenName();
  const std::string& surname = person.surname();
  // A person with only a surname shows it here, in its own case and fitted as a name line;
  // surnameLine is then false, so it isn't repeated below.
  svg.withText("text",
               {{"x", cxText},
                {"y", Number(at.y + 66)},
                {"text-anchor", "middle"},
                {"font-size", "11"},
                {"font-weight", "700"},
                {"fill", kNameText}},
               fitted(CardLine::name, given.empty() ? surname : given));
  const bool surnameLine = !given.empty() && !surname.empty();
  if (surnameLine) {
    svg.withText("text",
                 {{"x", cxText},
                  {"y", Number(at.y + 80)},
                  {"text-anchor", "middle"},
                  {"font-size", "9"},
                  {"font-weight", "600"},
                  {"letter-spacing", "0.8"},
                  {"fill", kSurnameText}},
                 fitted(CardLine::surname, base::toUpperFull(surname)));
  }
  // The lifespan moves up into the surname's place when that line is absent. For a card at y = 48
  // its baseline is 142.0 with a surname line and 128.0 without.
  if (!lifespan.empty()) {
    svg.withText("text",
                 {{"x", cxText},
                  {"y", Number(at.y + (surnameLine ? 94 : 80))},
                  {"text-anchor", "middle"},
                  {"font-size", "9"},
                  {"fill", kLifespanText}},
                 fitted(CardLine::lifespan, lifespan));
  }
  svg.end("g");
}

}  // namespace

std::string n(double value) {
  std::string out;
  appendNumber(out, value);
  return out;
}

std::string svgHex(std::uint32_t argb) {
  char digits[8];
  // The mask leaves at most six digits, so 6 - count below cannot wrap around. to_chars omits
  // leading zeros, hence the padding: 0xFF00AB12 gives "ab12" and becomes "#00ab12".
  const auto result = std::to_chars(digits, digits + sizeof digits, argb & 0xFFFFFFu, 16);
  const std::size_t count = static_cast<std::size_t>(result.ptr - digits);
  std::string out = "#";
  out.append(6 - count, '0');
  out.append(digits, count);
  return out;
}

std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

std::string curveD(ChartPoint start, ChartPoint end) {
  std::string out;
  appendCurveD(out, start, end);
  return out;
}

std::vector<std::pair<ChartPoint, ChartPoint>> familyCurves(const GedcomFamily& family, ChartPoint unit,
                                                           const FamilyLayout::PointMap& nodePos) {
  std::vector<std::pair<ChartPoint, ChartPoint>> curves;
  // For a unit at (100, 190) the partners' curves end at (136, 190) and the children's curves
  // start at (136, 212).
  const ChartPoint top{unit.x + kHalfBox, unit.y};
  const ChartPoint bottom{unit.x + kHalfBox, unit.y + FamilyLayout::kBoxHeight};
  // Walks pointers to the two optionals to avoid copying them: *partner asks whether an id is set,
  // **partner is the id itself.
  for (const std::optional<std::string>* partner : {&family.husbandId(), &family.wifeId()}) {
    if (const ChartPoint* card = *partner ? nodePos.find(**partner) : nullptr) {
      curves.emplace_back(ChartPoint{card->x + kHalfCard, card->y + FamilyLayout::kCardHeight}, top);
    }
  }
  for (const std::string& child : family.childrenIds()) {
    if (const ChartPoint* card = nodePos.find(child)) curves.emplace_back(bottom, ChartPoint{card->x + kHalfCard, card->y});
  }
  return curves;
}

// Pointer positions are turned into view-box units, the units of tx and ty, so a drag follows the
// pointer at any window size. Zooming keeps the point under the pointer still: with p.x = 100, tx
// = 0 and s going from 1 to 1.25, tx becomes -25, and 100 * 1.25 - 25 is 100 again. A click aims
// for two screen pixels per chart unit, within the limits of clamp.
std::string_view svgScript() {
  // The view: scale s and offsets tx, ty, applied as the viewport group's
  // matrix. The fit factor is how many screen pixels one view-box unit takes
  // with the whole chart fitted; scales stay within [0.4, 4 / fit], the lower
  // limit winning.
  static constexpr std::string_view kScript = R"(<script><![CDATA[
(function () {
  var svg = document.documentElement;
  var viewport = document.getElementById('viewport');
  var s = 1, tx = 0, ty = 0;
  var dragging = false, last = null;
  function apply() {
    viewport.setAttribute('transform', 'matrix(' + s + ',0,0,' + s + ',' + tx + ',' + ty + ')');
  }
  function toBox(event) {
    var p = svg.createSVGPoint();
    p.x = event.clientX;
    p.y = event.clientY;
    var m = svg.getScreenCTM();
    return m ? p.matrixTransform(m.inverse()) : p;
  }
  function fit() {
    var m = svg.getScreenCTM();
    return m && m.a ? m.a : 1;
  }
  function clamp(scale) {
    return Math.max(Math.min(scale, 4.0 / fit()), 0.4);
  }
  svg.addEventListener('wheel', function (event) {
    event.preventDefault();
    var distance = event.deltaY;
    if (event.deltaMode === 1) distance *= 16;
    else if (event.deltaMode === 2) distance *= 400;
    var factor = Math.min(Math.max(Math.exp(-distance * 0.0012), 0.8), 1.25);
    var next = clamp(s * factor);
    var p = toBox(event);
    tx = p.x - (p.x - tx) * next / s;
    ty = p.y - (p.y - ty) * next / s;
    s = next;
    apply();
  }, { passive: false });
  svg.addEventListener('mousedown', function (event) {
    dragging = true;
    last = toBox(event);
  });
  window.addEventListener('mousemove', function (event) {
    if (!dragging) return;
    var p = toBox(event);
    tx += p.x - last.x;
    ty += p.y - last.y;
    last = p;
    apply();
  });
  window.addEventListener('mouseup', function () {
    dragging = false;
  });
  var nodes = document.querySelectorAll('.node');
  for (var i = 0; i < nodes.length; i++) {
    nodes[i].addEventListener('click', function () {
      var box = svg.viewBox.baseVal;
      var cx = parseFloat(this.getAttribute('data-cx'));
      var cy = parseFloat(this.getAttribute('data-cy'));
      s = clamp(2.0 / fit());
      tx = box.width / 2 - cx * s;
      ty = box.height / 2 - cy * s;
      apply();
    });
  }
})();
]]></script>)";
  return kScript;
}

std::string buildFamilyTreeSvg(const GedcomDocument& doc, const FamilyLayout& layout, std::string_view rootId,
                               const FamilyLayout::IdSet& families, const FamilyLayout::IdSet& people,
                               const FitCardLine& fit) {
  SvgText svg;
  // About what a card and a family's box and curves take, so that the text
  // grows once.
  svg.reserve(4096 + svgScript().size() + 1100 * people.size() + 450 * families.size());
  // These strings are named because the attributes hold only views of them; they must outlive the
  // calls that write them.
  const std::string width = n(layout.width());
  const std::string height = n(layout.height());
  const std::string viewBox = "0 0 " + width + " " + height;
  const std::string background = "background:" + std::string(kBackground);
  svg.line(R"(<?xml version="1.0" encoding="UTF-8"?>)");
  svg.start("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                    {"viewBox", viewBox},
                    {"width", "100%"},
                    {"height", "100%"},
                    {"preserveAspectRatio", "xMidYMid meet"},
                    {"style", background},
                    {"font-family", "Lato, Helvetica, Arial, sans-serif"}});
  svg.withText("style", {}, ".node{cursor:pointer}");
  svg.start("g", {{"id", "viewport"}});
  // This background sits inside the viewport group and moves with the chart, while the style on
  // the root element colours the area around it.
  svg.empty("rect", {{"x", "0"}, {"y", "0"}, {"width", width}, {"height", height}, {"fill", kBackground}});
  // Families come before the cards so that the cards cover the ends of the curves.
  writeFamilies(svg, doc, layout, families);
  for (const std::string& id : people) {
    const ChartPoint* at = layout.nodePos().find(id);
    const GedcomIndividual* person = at ? doc.individuals().find(id) : nullptr;
    if (!person) continue;
    // The check for an empty rootId keeps "" meaning no root, even if a person's id were empty.
    writeCard(svg, *person, *at, !rootId.empty() && id == rootId, fit);
  }
  svg.end("g");
  // The script runs as soon as it is read and looks up the viewport group and the cards at once,
  // so it must follow them. It goes out through line, since escaping would break its CDATA
  // section.
  svg.line(svgScript());
  svg.end("svg");
  return svg.take();
}

std::string fileName(const GedcomDocument& doc, std::string_view rootId, std::string_view extension) {
  std::string word = "family";
  if (const GedcomIndividual* root = doc.individuals().find(rootId)) {
    word = base::toLowerFull(root->surname().empty() ? root->givenName() : root->surname());
    if (word.empty()) word = "chart";
  }
  // Comparing single bytes is enough in UTF-8, where the bytes of a multi-byte character are all
  // 0x80 or above. A surname "A/B" with extension "svg" gives "family_tree_a_b.svg".
  for (char& c : word) {
    if (c == '/' || c == '\\') c = '_';
  }
  return "family_tree_" + word + "." + std::string(extension);
}

}  // namespace family_tree_diagram
