// The wall chart's drawing kit: primitive writers, ornaments and lettering.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/text.h"
#include "base/utf8.h"
#include "reports/pdf_page_model.h"
#include "reports/rich_document.h"
#include "reports/wall_chart_kit.h"

using namespace rich_document;

namespace wall_chart::detail {

namespace {

ValuePtr textValue(std::string value) { return pelvox::mk<pelvox::UText>(std::move(value)); }
// Coordinates and sizes written through here carry at most two decimals, since the value passes
// through hundredths first.
ValuePtr num(double value) { return rdNumber(hundredths(value)); }

// An absent colour becomes an explicit "none" paint here. The rect and ellipse writers test for a
// colour first and pass null instead, while polygon relies on the "none".
ValuePtr fillMap(const std::optional<std::string>& colour) {
  return rdMap({{"paint", colour ? textValue(*colour) : rdSym("none")}});
}

// Without a colour there is no stroke entry at all, and the width is ignored.
ValuePtr strokeMap(const std::optional<std::string>& colour, double width) {
  if (!colour) return nullptr;
  return rdMap({{"paint", textValue(*colour)}, {"width", num(width)}});
}

// The scale is the reciprocal of the step: with 100, 2.346 becomes 234.6, rounds to 235 and comes
// back as 2.35. Halves round away from zero, as std::round does.
double roundTo(double value, double scale) { return std::round(value * scale) / scale; }

// The first character of a text, a surrogate pair's code point whole.
std::string firstCharacter(std::string_view text) {
  // The decoder below reads at position 0, so an empty text has to leave first.
  if (text.empty()) return {};
  std::size_t pos = 0;
  const char32_t cp = base::decodeUtf8(text, pos);
  return base::encodeUtf8(cp);
}

// The first `units` code units, never ending inside a surrogate pair.
std::string firstUnits(std::string_view text, double units) {
  // Written as a negated comparison so that NaN leaves here too, along with zero and negative
  // counts.
  if (!(units > 0)) return {};
  // The cap is at least the text's length in UTF-16 units, so it removes nothing from the text. It
  // keeps a huge or infinite count within what the cast to size_t can hold.
  const double limit = std::min(units, static_cast<double>(text.size()) * 2);
  return base::cutUtf16(text, static_cast<std::size_t>(limit));
}

bool isBlank(char32_t cp) {
  return cp == U' ' || cp == U'\t' || cp == U'\n' || cp == U'\r' || cp == U'\f' || cp == U'\v' || cp == 0x00A0 ||
         cp == 0x3000 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x1680 || cp == 0x0085;
}

// Scans forward and remembers the byte offset just after the last character that isn't blank, so
// multi-byte blanks such as U+3000 go whole. A text of blanks alone leaves the offset at 0 and
// comes back empty.
std::string trimEnd(std::string text) {
  std::size_t end = 0;
  for (auto it = base::CodePoints(text).begin(); it != base::CodePoints(text).end(); ++it) {
    if (!isBlank(*it)) {
      std::size_t next = it.offset();
      base::decodeUtf8(text, next);
      end = next;
    }
  }
  text.resize(end);
  return text;
}

// Splits at the characters isBlank knows, no-break and ideographic spaces included. Runs of them,
// and those at either end, give no empty words.
std::vector<std::string> splitWhite(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (auto it = base::CodePoints(text).begin(); it != base::CodePoints(text).end(); ++it) {
    std::size_t next = it.offset();
    base::decodeUtf8(text, next);
    if (isBlank(*it)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it must be cleared before the next word
      // is gathered in it.
      word.clear();
    } else {
      word.append(text.substr(it.offset(), next - it.offset()));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Splits at the plain space only, so a tab or a no-break space stays inside its word, unlike in
// splitWhite. Runs of spaces give no empty words.
std::vector<std::string> splitBlank(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) words.emplace_back(text.substr(start, end - start));
    // When the last word ends at the text's end, this sets start to size + 1, which ends the loop.
    start = end + 1;
  }
  return words;
}

double units(std::string_view text) { return static_cast<double>(base::utf16Length(text)); }

// The advance of a text in ems as it is drawn: in the Times-metric face the
// scene names first, other scripts in the faces the PDF writer falls back to.
double drawnEms(std::string_view text) {
  return report_renderers::pdfTextWidth(report_renderers::PdfFont::timesRoman, 1.0, text);
}

// Whether the Times width table holds the character.
bool inWidthTable(char32_t cp) {
  // This set has to match the letters, digits and switch cases of charWidth(char16_t). A character
  // in one but not the other would be counted by a different rule in fitUnits than in textWidth.
  return (cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9') ||
         std::u32string_view(U" !#%&'()*+,-./:;?").find(cp) != std::u32string_view::npos;
}

// A text's length for the fitting rules, which count `perUnit` ems a code
// unit. A character of the width table and the ellipsis count one unit each,
// as the rules have it. So does every other stretch of letters drawn about as
// wide as Latin ones (accented Latin, Greek, Cyrillic: up to 0.55 em a code
// unit, which the rules' margins inside a shield absorb). A stretch drawn
// wider, such as Chinese, Japanese and Korean at a whole em a letter, counts
// its drawn advance in units of `perUnit`.
constexpr double kWideLetter = 0.55;

// Gathers neighbouring characters outside the width table into one stretch and judges that stretch
// by its average advance. Three letters drawn at a whole em each have 3 ems against a limit of
// 1.65, so at 0.44 ems a unit they count 3 / 0.44, about 6.8 units, instead of 3.
double fitUnits(std::string_view text, double perUnit) {
  double total = 0;
  std::string other;
  const auto flush = [&] {
    if (other.empty()) return;
    const double count = units(other);
    const double ems = drawnEms(other);
    // The larger of the two counts is taken so that a stretch never counts less than its code
    // units, even if a caller passes a perUnit above the wide-letter limit.
    total += ems > kWideLetter * count ? std::max(count, ems / perUnit) : count;
    other.clear();
  };
  for (char32_t cp : base::CodePoints(text)) {
    if (inWidthTable(cp) || cp == U'\u2026') {
      flush();
      total += 1;
    } else {
      other += base::encodeUtf8(cp);
    }
  }
  // A text may end in the middle of a stretch, which would otherwise go uncounted.
  flush();
  return total;
}

// `text` cut to its first `count` code units (white space at the end
// dropped when `trim`) followed by "…", shortened further while its length
// by `fitUnits`, at `perUnit` ems a unit, is wider than `maxWidth` at `size`;
// at least the first character and "…".
std::string cutWithEllipsis(std::string_view text, double count, double size, double perUnit, double maxWidth,
                            bool trim) {
  // Takes off one code unit at a time and measures the whole candidate again, ellipsis included,
  // because wide letters make the length uneven per unit. At n = 1 the result is returned even if
  // it is too wide. A count below 1 skips the loop altogether.
  for (double n = std::floor(count); n >= 1; --n) {
    std::string head = firstUnits(text, n);
    if (trim) head = trimEnd(std::move(head));
    std::string cut = head + "\u2026";
    if (fitUnits(cut, perUnit) * perUnit * size <= maxWidth || n <= 1) return cut;
  }
  return firstCharacter(text) + "\u2026";
}

}  // namespace

// The point lies above the seat's top edge by 16% of its height, as y grows downwards on the
// sheet.
Point nodeOf(const Seat& seat) { return {seat.x, seat.top() - 0.16 * seat.height}; }

// A repeatable offset: the same seed gives the same result, so a chart drawn twice looks the same.
// Results run from -amplitude to just under +amplitude. Seed 1 leaves a remainder of 761 and so
// gives 0.522 times the amplitude; seed 0 gives -amplitude.
double wobble(std::int64_t seed, double amplitude) {
  // Multiplied as unsigned because that wraps on overflow, where a signed product would be
  // undefined.
  const std::uint64_t product = static_cast<std::uint64_t>(seed) * std::uint64_t{2654435761u};
  const auto signedProduct = static_cast<std::int64_t>(product);
  // The signed remainder can be negative, so adding 1000 and reducing again brings it into 0 to
  // 999.
  const std::int64_t r = ((signedProduct % 1000) + 1000) % 1000;
  return (static_cast<double>(r) / 1000.0 - 0.5) * 2.0 * amplitude;
}

// Rounds a measure to a whole seed for any input. NaN gives 0 and values near or beyond the 64-bit
// range go to its ends, because casting such a double directly would be undefined.
std::int64_t seedOf(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

double hundredths(double value) { return roundTo(value, 100); }

// Both coordinates are rounded to hundredths, so outlines should be computed in full precision and
// passed through here last.
ValuePtr pt(double x, double y) { return rdMap({{"x", num(x)}, {"y", num(y)}}); }

// x and y are the top left corner. A missing fill or stroke colour puts a null entry in the map,
// and strokeWidth matters only with a stroke colour.
ValuePtr rect(double x, double y, double width, double height, const Paint& paint) {
  return rdMap({{"role", rdSym("rect")},
                {"x", num(x)},
                {"y", num(y)},
                {"width", num(width)},
                {"height", num(height)},
                {"fill", paint.fill ? fillMap(paint.fill) : nullptr},
                {"stroke", strokeMap(paint.stroke, paint.strokeWidth)}});
}

ValuePtr ellipse(double cx, double cy, double rx, double ry, const Paint& paint) {
  return rdMap({{"role", rdSym("ellipse")},
                {"cx", num(cx)},
                {"cy", num(cy)},
                {"rx", num(rx)},
                {"ry", num(ry)},
                {"fill", paint.fill ? fillMap(paint.fill) : nullptr},
                {"stroke", strokeMap(paint.stroke, paint.strokeWidth)}});
}

// Takes over the points in drawing order. Opacity is written as given, not rounded to hundredths
// like the stroke width, and the round join keeps sharp corners of the outline from growing
// spikes.
ValuePtr polygon(std::vector<ValuePtr> points, const std::optional<std::string>& fill, std::optional<double> opacity,
                 const std::optional<std::string>& stroke, double strokeWidth) {
  ValuePtr strokeEntry;
  if (stroke) {
    strokeEntry = rdMap({{"paint", textValue(*stroke)}, {"width", num(strokeWidth)}, {"join", rdSym("round")}});
  }
  return rdMap({{"role", rdSym("polygon")},
                {"points", rdSeq(std::move(points))},
                {"fill", fillMap(fill)},
                {"stroke", strokeEntry},
                {"opacity", opacity ? rdNumber(*opacity) : nullptr}});
}

ValuePtr image(const std::string& source, double x, double y, double width, double height) {
  return rdMap({{"role", rdSym("image")},
                {"x", num(x)},
                {"y", num(y)},
                {"width", num(width)},
                {"height", num(height)},
                {"source", textValue(source)}});
}

ValuePtr text(const std::string& content, const std::string& colour, double x, double y, double size,
              const TextStyle& style) {
  // Every text is measured with Times advances (`charWidth`), so the face
  // named first is the installed Times-metric face: the canvas, the SVG
  // reader and the PDF writer then draw it in the face it was fitted for,
  // rather than in whatever serif the system gives.
  std::vector<ValuePtr> font{textValue("Liberation Serif")};
  for (const std::string& face : style.faces) {
    // A style that names the leading face again must not list it twice.
    if (face != "Liberation Serif") font.push_back(textValue(face));
  }
  // The generic family stands last, as the fallback when none of the named faces is there.
  font.push_back(rdSym("serif"));
  return rdMap({{"role", rdSym("text")},
                {"x", num(x)},
                {"y", num(y)},
                {"content", textValue(content)},
                {"font", rdSeq(std::move(font))},
                {"size", num(size)},
                {"anchor", rdSym("middle")},
                {"weight", style.weight ? rdSym(*style.weight) : nullptr},
                {"style", style.italic ? rdSym("italic") : nullptr},
                {"fill", rdMap({{"paint", textValue(colour)}})},
                {"transform", style.transform}});
}

// A rotation about (cx, cy) as the six numbers of an affine matrix, with x' = a x + c y + e and y'
// = b x + d y + f. The offsets e and f are chosen so that the centre maps onto itself.
ValuePtr turn(double angle, double cx, double cy) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  // The four factors keep five decimals because they get multiplied by sheet coordinates. At x =
  // 1000, rounding to hundredths could move a point by 5 units, while five decimals keep the error
  // within 0.005.
  return rdMap({{"a", rdNumber(roundTo(c, 1e5))},
                {"b", rdNumber(roundTo(s, 1e5))},
                {"c", rdNumber(roundTo(-s, 1e5))},
                {"d", rdNumber(roundTo(c, 1e5))},
                {"e", num(cx - cx * c + cy * s)},
                {"f", num(cy - cx * s - cy * c)}});
}

// Samples the right half of the outline from cubic curves, then mirrors it about seat.x. The inset
// scales width and height about the seat's centre, so a value below 1 gives a smaller shield
// sitting concentrically inside the full one.
ValuePtr shield(const Seat& seat, const std::optional<std::string>& fill, const std::optional<std::string>& stroke,
                double strokeWidth, double inset, std::optional<double> opacity) {
  // Control points of the right edge from top centre to the bottom tip: the first number is a
  // fraction of the half width, the second a fraction of the height measured from the top.
  static constexpr double kSegments[7][4][2] = {
      {{0.0, 0.026}, {0.18, 0.118}, {0.34, 0.142}, {0.52, 0.126}},
      {{0.52, 0.126}, {0.66, 0.106}, {0.78, 0.078}, {0.86, 0.064}},
      {{0.86, 0.072}, {0.93, 0.098}, {0.99, 0.132}, {1.0, 0.18}},
      {{1.0, 0.18}, {1.02, 0.3}, {0.99, 0.398}, {0.93, 0.47}},
      {{0.93, 0.47}, {0.9, 0.6}, {0.8, 0.692}, {0.62, 0.762}},
      {{0.62, 0.762}, {0.44, 0.852}, {0.26, 0.93}, {0.07, 0.972}},
      {{0.07, 0.972}, {0.05, 0.984}, {0.02, 0.992}, {0.0, 1.0}},
  };
  const double hw = seat.width * inset / 2;
  const double h = seat.height * inset;
  const double top = seat.y - h / 2;
  std::vector<Point> right;
  right.reserve(70);
  for (const auto& segment : kSegments) {
    // Starting at 1 leaves out a segment's own start, where the last point of the segment before
    // it serves. Seven segments of ten points give the 70 reserved above.
    for (int j = 1; j <= 10; ++j) {
      const double t = j / 10.0;
      const double a = (1 - t) * (1 - t) * (1 - t), b = 3 * (1 - t) * (1 - t) * t, c = 3 * (1 - t) * t * t,
                   d = t * t * t;
      const double u = a * segment[0][0] + b * segment[1][0] + c * segment[2][0] + d * segment[3][0];
      const double v = a * segment[0][1] + b * segment[1][1] + c * segment[2][1] + d * segment[3][1];
      right.push_back({u, v});
    }
  }
  std::vector<ValuePtr> points;
  points.reserve(141);
  // One point on the axis opens the outline. The right side then runs down to the tip, and the
  // left side is the same list reversed, running back up, so the polygon closes without crossing
  // itself: 1 + 70 + 70 points.
  points.push_back(pt(seat.x, top + 0.01 * h));
  for (const Point& p : right) points.push_back(pt(seat.x + p.x * hw, top + p.y * h));
  for (auto it = right.rbegin(); it != right.rend(); ++it) points.push_back(pt(seat.x - it->x * hw, top + it->y * h));
  return polygon(std::move(points), fill, opacity, stroke, strokeWidth);
}

// Built from five shapes about (x, y), with s as the unit: a centre petal, two mirrored side
// petals, a crossbar and a foot. The whole reaches from y - s to y + 0.62 s and 0.7 s to either
// side, so callers can reserve room from s alone.
std::vector<ValuePtr> fleur(const std::string& colour, double x, double y, double s) {
  const auto poly = [&](std::initializer_list<Point> ps) {
    std::vector<ValuePtr> points;
    for (const Point& p : ps) points.push_back(pt(p.x, p.y));
    return polygon(std::move(points), colour);
  };
  return {
      poly({{x, y - s}, {x + 0.2 * s, y - 0.45 * s}, {x + 0.12 * s, y - 0.1 * s}, {x - 0.12 * s, y - 0.1 * s},
            {x - 0.2 * s, y - 0.45 * s}}),
      poly({{x - 0.16 * s, y - 0.3 * s}, {x - 0.62 * s, y - 0.44 * s}, {x - 0.7 * s, y - 0.1 * s},
            {x - 0.34 * s, y + 0.06 * s}, {x - 0.1 * s, y}}),
      poly({{x + 0.16 * s, y - 0.3 * s}, {x + 0.62 * s, y - 0.44 * s}, {x + 0.7 * s, y - 0.1 * s},
            {x + 0.34 * s, y + 0.06 * s}, {x + 0.1 * s, y}}),
      rect(x - 0.46 * s, y + 0.02 * s, 0.92 * s, 0.16 * s, {.fill = colour}),
      poly({{x - 0.22 * s, y + 0.18 * s}, {x + 0.22 * s, y + 0.18 * s}, {x, y + 0.62 * s}}),
  };
}

// The signs of sx and sy mirror the ornament, so one routine serves the four corners. With both at
// 1 it grows right and down from (x, y).
std::vector<ValuePtr> corner(double x, double y, double sx, double sy, const std::string& colour, double size) {
  // For each curl: its starting radius as a share of size, its sweep in half turns, and its line
  // width as a share of size.
  static constexpr double kCurls[3][3] = {{1.0, 0.95, 0.055}, {0.66, 0.8, 0.045}, {0.38, 0.7, 0.035}};
  std::vector<ValuePtr> out;
  for (const auto& curl : kCurls) {
    std::vector<ValuePtr> points;
    for (int j = 0; j <= 18; ++j) {
      // The sweep starts at a quarter turn, where the cosine is 0, so a curl begins straight above
      // or below the corner point and swings out towards sx.
      const double phi = (curl[1] * j / 18.0 + 0.5) * std::numbers::pi;
      // The radius shrinks steadily by 35% over the sweep, which winds the arc into a spiral: the
      // first curl goes from size to 0.65 size.
      const double r = size * curl[0] * (1 - 0.35 * j / 18.0);
      points.push_back(pt(x - sx * r * std::cos(phi), y + sy * r * std::sin(phi)));
    }
    out.push_back(rdMap({{"role", rdSym("polyline")},
                         {"points", rdSeq(std::move(points))},
                         {"fill", rdMap({{"paint", rdSym("none")}})},
                         {"stroke", rdMap({{"paint", textValue(colour)},
                                           {"width", num(size * curl[2])},
                                           {"cap", rdSym("round")}})}}));
  }
  out.push_back(leaf(x + sx * size * 0.3, y + sy * size * 0.62, std::atan2(0.6 * sy, sx), "#4c6b39", 0.9, 0.42 * size));
  out.push_back(leaf(x + sx * size * 0.7, y + sy * size * 0.26, std::atan2(sy, 0.4 * sx), "#4c6b39", 0.75, 0.36 * size));
  return out;
}

// Runs from the base at (x, y) to the tip one length away along the angle. The two edges are the
// same offsets laid on either side of that line.
ValuePtr leaf(double x, double y, double angle, const std::string& colour, std::optional<double> opacity, double length,
              const std::optional<std::string>& outline) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const auto side = [&](double k) {
    std::vector<ValuePtr> points;
    for (int i = 0; i <= 9; ++i) {
      const double t = i / 9.0;
      // The exponent moves the widest part towards the base: the sine peaks at e = 0.5, which is
      // reached at t of about 0.38. The last step is set to exactly 1 so that the edges meet at
      // the tip.
      const double e = i == 9 ? 1.0 : std::pow(t, 0.72);
      // The half width is up to 0.3 of the length, and the cosine ripples it by up to 30% either
      // way for a lobed edge.
      const double b = length * 0.3 * std::sin(e * std::numbers::pi) * (1 + 0.3 * std::cos(16.336281798666924 * t));
      points.push_back(pt(x + c * length * t - s * b * k, y + s * length * t + c * b * k));
    }
    return points;
  };
  std::vector<ValuePtr> points = side(1);
  std::vector<ValuePtr> back = side(-1);
  // The second edge is added backwards, from tip to base, so that the two form one closed outline.
  points.insert(points.end(), back.rbegin(), back.rend());
  return polygon(std::move(points), colour, opacity, outline, outline ? length * 0.035 : 0);
}

std::vector<ValuePtr> acorn(double x, double y, double size, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  // Turns acorn coordinates into sheet coordinates: u runs along the angle from cup to nut, v
  // across it, both in units of size.
  const auto at = [&](double u, double v) {
    return Point{x + c * size * u - s * size * v, y + s * size * u + c * size * v};
  };
  const Point nut = at(0.62, 0);
  const Point cup = at(0.2, 0);
  const Point a = at(-0.1, 0.06), b = at(-0.3, 0), d = at(-0.1, -0.06);
  // Order matters, as later shapes cover earlier ones: the cup has to come after the nut to
  // overlap its end. The small triangle at negative u is the stem.
  return {
      ellipse(nut.x, nut.y, 0.34 * size, 0.44 * size, {.fill = "#c19a5b", .stroke = "#5b4228", .strokeWidth = 0.06 * size}),
      ellipse(cup.x, cup.y, 0.4 * size, 0.3 * size, {.fill = "#8a6434", .stroke = "#5b4228", .strokeWidth = 0.06 * size}),
      polygon({pt(a.x, a.y), pt(b.x, b.y), pt(d.x, d.y)}, "#8a6434"),
  };
}

// Returns ems from a table in thousandths, so 'A' gives 0.722. Characters without an entry count
// half an em. Multiply by the type size to get a width on the sheet.
double charWidth(char16_t unit) {
  static constexpr int kUpper[26] = {722, 667, 667, 722, 611, 556, 722, 722, 333, 389, 722, 611, 889,
                                     722, 722, 556, 722, 667, 556, 611, 722, 722, 944, 722, 722, 611};
  static constexpr int kLower[26] = {444, 500, 444, 500, 444, 333, 500, 500, 278, 278, 500, 278, 778,
                                     500, 500, 500, 500, 333, 389, 278, 500, 500, 722, 500, 500, 444};
  int width = 500;
  if (unit >= u'A' && unit <= u'Z') {
    width = kUpper[unit - u'A'];
  } else if (unit >= u'a' && unit <= u'z') {
    width = kLower[unit - u'a'];
  } else if (unit >= u'0' && unit <= u'9') {
    width = 500;
  } else {
    switch (unit) {
      case u' ': width = 250; break;
      case u'!': width = 333; break;
      case u'#': width = 500; break;
      case u'%': width = 833; break;
      case u'&': width = 778; break;
      case u'\'': width = 180; break;
      case u'(': case u')': width = 333; break;
      case u'*': width = 500; break;
      case u'+': width = 564; break;
      case u',': width = 250; break;
      case u'-': width = 333; break;
      case u'.': width = 250; break;
      case u'/': width = 278; break;
      case u':': case u';': width = 278; break;
      case u'?': width = 444; break;
      default: width = 500;
    }
  }
  return width / 1000.0;
}

double charWidth(char32_t codePoint) {
  // A character beyond U+FFFF counts as its two surrogates. Neither has an entry, so it comes to
  // one em.
  if (codePoint > 0xFFFF) return charWidth(char16_t(0xD800)) + charWidth(char16_t(0xDC00));
  // The cast picks the char16_t overload; without it this function would call itself forever.
  return charWidth(static_cast<char16_t>(codePoint));
}

// The plain sum of advances in ems at size 1, without kerning. This is the measure behind titles
// and ribbons, whereas the shield lettering goes by fitUnits.
double textWidth(std::string_view text) {
  double sum = 0;
  for (char32_t cp : base::CodePoints(text)) sum += charWidth(cp);
  return sum;
}

// Shrinks only, never enlarges. A text of 7 ems at size 12 needs 84; with 50 to spare it gets 50 /
// 7 = 7.142…, cut to 7.14, which takes 49.98. The tiny addend keeps a quotient that falls a hair
// short of a whole hundredth from losing that hundredth. An empty text has no width, so with a
// maxWidth of zero or more it keeps its size and nothing is divided by zero.
double fittedSize(std::string_view text, double size, double maxWidth) {
  const double width = textWidth(text);
  // Down to hundredths, as the scene writes sizes, so rounding never widens it.
  return width * size > maxWidth ? std::floor(maxWidth / width * 100 + 1e-9) / 100 : size;
}

NameLine titleLine(const std::string& title, double maxWidth, double size, double smallest) {
  const double fitted = fittedSize(title, size, maxWidth);
  // A smallest of zero or less turns cutting off: the title then shrinks as far as it must.
  if (fitted >= smallest || !(smallest > 0)) return {fitted, title};
  const double ellipsis = 1.0;  // the Times advance of "…"
  std::string kept;
  double width = 0;
  for (char32_t cp : base::CodePoints(title)) {
    // Room for the ellipsis is held back before a letter is accepted. At a smallest size of 8 and
    // a width of 40 there are 5 ems, of which 4 are left for letters.
    if ((width + charWidth(cp) + ellipsis) * smallest > maxWidth) break;
    width += charWidth(cp);
    kept += base::encodeUtf8(cp);
  }
  return {smallest, trimEnd(std::move(kept)) + "\u2026"};
}

// Tries three things in turn: all names shrunk to no less than 70% of the size, then fewer names
// at that 70%, and finally the first name alone, shrunk as far as it needs.
NameLine ribbonLine(const std::vector<std::string>& names, double maxWidth, double size) {
  const auto joined = [&](std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out += " \u00b7 ";
      out += names[i];
    }
    // The trailing ellipsis shows only when names were left out, and it is part of the line that
    // gets measured.
    return count < names.size() ? out + " \u2026" : out;
  };
  std::string line = joined(names.size());
  const double smallest = 0.7 * size;
  // An empty list also returns here, because an empty line keeps its full size. The loop below
  // relies on that: its size() - 1 would wrap around for no names.
  if (const double fitted = fittedSize(line, size, maxWidth); fitted >= smallest) return {fitted, line};
  for (std::size_t count = names.size() - 1; count > 1; --count) {
    line = joined(count);
    if (textWidth(line) * smallest <= maxWidth) return {smallest, line};
  }
  line = joined(std::min<std::size_t>(names.size(), 1));
  return {fittedSize(line, smallest, maxWidth), line};
}

// Steps the size down before touching the text. With 20 units, a width of 80 and size 10, the
// estimates are 88, then 80.96, then 73.92 at factor 0.84, so the line is set at 8.4.
NameLine fitLine(const std::string& text, double maxWidth, double size, bool cut, double smallest) {
  const double length = fitUnits(text, 0.44);
  for (double factor : {1.0, 0.92, 0.84, 0.76, 0.68}) {
    if (factor * size < smallest) break;
    if (length * (factor * size) * 0.44 <= maxWidth) return {factor * size, text};
  }
  // The loop may have stopped early at the smallest size, so the text is tested once more at s.
  // With cut off, the whole text is returned even when it is too wide.
  const double s = std::max(0.68 * size, smallest);
  if (!cut || length * s * 0.44 <= maxWidth) return {s, text};
  const double n = std::floor(maxWidth / (0.44 * s));
  // One unit of the n that fit is given to the ellipsis. Below two units there is no room for it,
  // and the first character stands alone.
  if (n >= 2) return {s, cutWithEllipsis(text, n - 1, s, 0.44, maxWidth, true)};
  return {s, firstCharacter(text)};
}

NameLine fitName(const std::string& text, double maxWidth, double size, double smallest) {
  // Names keep an 8% margin and count 0.47 ems a unit, a more cautious estimate than the 0.44 of
  // fitLine.
  const double budget = maxWidth * 0.92;
  const double length = fitUnits(text, 0.47);
  for (double factor : {1.0, 0.92, 0.84, 0.76}) {
    if (factor * size < smallest) break;
    if (length <= budget / (0.47 * factor * size)) return {factor * size, text};
  }
  const double s = std::max(0.76 * size, smallest);
  const double capacity = budget / (0.47 * s);
  if (length <= capacity) return {s, text};
  // A name that is still too long is shortened in order of how much it keeps: initials with the
  // last word, so "Anna Maria Berg" becomes "A. M. Berg", then the last word alone, then a cut
  // with an ellipsis. A single word goes straight to the cut.
  const std::vector<std::string> words = splitBlank(text);
  if (words.size() >= 2) {
    std::string initials;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      if (!initials.empty()) initials += ' ';
      initials += firstCharacter(words[i]) + ".";
    }
    initials += " " + words.back();
    if (fitUnits(initials, 0.47) <= capacity) return {s, initials};
    if (fitUnits(words.back(), 0.47) <= capacity) return {s, words.back()};
  }
  const double n = std::floor(capacity);
  if (n >= 2) return {s, cutWithEllipsis(text, n - 1, s, 0.47, budget, false)};
  return {s, firstCharacter(text)};
}

// Returns one line with the full name if that fits at 87% of the size or more, otherwise the given
// name above the surname. The result has at least one line.
std::vector<NameLine> nameLines(const GedcomIndividual& person, double maxWidth, double size, double smallest) {
  const std::string full = person.fullName();
  const double length = fitUnits(full, 0.44);
  for (double factor : {1.0, 0.93, 0.87}) {
    if (factor * size < smallest) break;
    if (length * factor * size * 0.44 <= maxWidth) return {{factor * size, full}};
  }
  std::string given = base::trim(person.givenName());
  const std::string surname = base::trim(person.surname());
  // Two lines need both parts; with one missing, the full name is squeezed into a single line.
  if (given.empty() || surname.empty()) return {fitName(full, maxWidth, size, smallest)};
  const double s = std::max(0.9 * size, smallest);
  // A given name that is too long keeps its first word and reduces the rest to initials: "Johann
  // Sebastian" becomes "Johann S.". fitName takes over below if even that is too wide.
  if (fitUnits(given, 0.44) * s * 0.44 > maxWidth) {
    const std::vector<std::string> words = splitWhite(given);
    std::string shortened;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i == 0) {
        shortened = words[0];
      } else {
        shortened += ' ';
        shortened += firstCharacter(words[i]);
        shortened += '.';
      }
    }
    given = shortened;
  }
  NameLine first =
      fitUnits(given, 0.44) * s * 0.44 <= maxWidth ? NameLine{s, given} : fitName(given, maxWidth, s, smallest);
  return {std::move(first), fitName(surname, maxWidth, s, smallest)};
}

std::optional<std::string> shortPlace(const GedcomIndividual& person) {
  if (!person.birth() || !person.birth()->place()) return std::nullopt;
  const std::string place = base::trim(*person.birth()->place());
  if (place.empty()) return std::nullopt;
  // Keeps the part before the first comma, so "Lund, Uppland, Sweden" gives "Lund". Without a
  // comma, find returns npos and substr takes the whole place.
  return base::trim(std::string_view(place).substr(0, place.find(',')));
}

std::vector<ValuePtr> letter(const Lettering& in) {
  std::vector<ValuePtr> out;
  if (in.person == nullptr) return out;
  // The share of maxWidth open to a line at baseline f, as the shield tapers downwards: 0.92 at
  // the top, falling to 0.47 from half the height on. A quarter of the height down the ratio is
  // 0.5 and the share 0.695. A seat without height counts as the top, and NaN is replaced because
  // clamp would pass it through.
  const auto narrowing = [&](double f) {
    const double ratio = in.height > 0 ? (f - in.top) / (0.5 * in.height) : 0.0;
    return 0.92 - 0.45 * std::clamp(std::isnan(ratio) ? 0.0 : ratio, 0.0, 1.0);
  };
  const double g = 0.14 * in.height;
  // f is the baseline of the next line, moved on after each one drawn. The name lines share the
  // width found at this first baseline, while later lines are measured at their own.
  double f = in.base + 0.85 * g;
  for (const NameLine& line : nameLines(*in.person, in.maxWidth * narrowing(f), g, in.smallest)) {
    out.push_back(text(line.text, in.nameColour, in.cx, f, line.size));
    f += 1.08 * line.size;
  }
  const double l = 0.108 * in.height;
  f += 0.12 * l;
  // For a hidden person the word "living" replaces dates and place, and the return keeps both from
  // being drawn. The name lines above are already in the output.
  if (in.hidden) {
    out.push_back(text("living", in.mutedColour, in.cx, f, std::max(l, in.smallest), {.italic = true}));
    return out;
  }
  const std::string lifespan = in.person->lifespan();
  // A line whose baseline has passed the bottom is dropped. The dates may shrink but are not cut,
  // hence the false below; the place may be cut. Without dates the place moves up into their
  // position.
  if (!lifespan.empty() && f <= in.bottom) {
    const NameLine line = fitLine(lifespan, in.maxWidth * narrowing(f), l, false, in.smallest);
    out.push_back(text(line.text, in.mutedColour, in.cx, f, line.size));
    f += 1.12 * l;
  }
  if (in.showPlace) {
    const std::optional<std::string> place = shortPlace(*in.person);
    if (place && f <= in.bottom) {
      const NameLine line = fitLine(*place, in.maxWidth * narrowing(f), 0.94 * l, true, in.smallest);
      out.push_back(text(line.text, in.mutedColour, in.cx, f, line.size, {.italic = true}));
    }
  }
  return out;
}

namespace {

// The curved title's letters with their advances (in ems) and its size.
struct Banner {
  std::vector<std::pair<char32_t, double>> letters;
  double sum = 0;
  double size = 0;
};

Banner bannerOf(const std::string& title, double width, double smallest) {
  Banner banner;
  for (char32_t cp : base::CodePoints(title)) {
    banner.letters.emplace_back(cp, charWidth(cp));
    banner.sum += charWidth(cp);
  }
  // Takes the smaller of 3.4% of the width and the size at which the title spans 38% of it. At
  // width 1000, a title of 10 ems gets 34 and one of 20 ems gets 19.
  banner.size = std::min(0.034 * width, 0.38 * width / banner.sum);
  if (banner.size < smallest) {
    // Legible first: the arc grows up to 0.76 of the width, then the title
    // keeps the letters that fit and ends in an ellipsis.
    banner.size = smallest;
    const double room = 0.76 * width;
    if (banner.sum * banner.size > room) {
      const double ellipsis = 1.0;  // the Times advance of "…"
      // Letters are dropped from the end until the rest and the ellipsis fit, and blanks go too so
      // that the ellipsis follows a letter. The sum must shrink with the list, as both banner
      // functions centre the arc by it.
      while (!banner.letters.empty() &&
             ((banner.sum + ellipsis) * banner.size > room || isBlank(banner.letters.back().first))) {
        banner.sum -= banner.letters.back().second;
        banner.letters.pop_back();
      }
      banner.letters.emplace_back(U'\u2026', ellipsis);
      banner.sum += ellipsis;
    }
  }
  return banner;
}

// The arc's radius as a share of the sheet's width, and the height of its top as a share of the
// sheet's height. Letters and band both use these, which keeps them on the same arc.
constexpr double kBannerRadius = 1.043;
constexpr double kBannerCrest = 0.0872;

}  // namespace

// Sets each letter as its own text, turned to stand upright on the arc. bannerBand works out the
// same layout again, so both must be given the same title, width, height and smallest size for the
// band to lie under the letters.
std::vector<ValuePtr> bannerTitle(const std::string& title, double width, double height, double smallest) {
  const Banner banner = bannerOf(title, width, smallest);
  const double d = banner.size;
  const double radius = kBannerRadius * width;
  const double crest = kBannerCrest * height;
  // g is the distance along the arc from its middle to the left edge of the next letter. Starting
  // at minus half the title's length centres the title.
  double g = -(banner.sum * d) / 2;
  std::vector<ValuePtr> out;
  for (const auto& [cp, em] : banner.letters) {
    const double advance = em * d;
    if (!isBlank(cp)) {
      // The letter is placed by its centre, because its text is anchored in the middle; arc length
      // divided by radius gives the angle.
      const double theta = (advance / 2 + g) / radius;
      const double x = width / 2 + radius * std::sin(theta);
      const double y = crest + radius - radius * std::cos(theta);
      out.push_back(text(base::encodeUtf8(cp), kBannerInk, x, y, d,
                         {.faces = {"Times New Roman", "Times"}, .transform = turn(theta, x, y)}));
    }
    // Blanks draw nothing but still take up their advance.
    g += advance;
  }
  return out;
}

ValuePtr bannerBand(const std::string& title, double width, double height, double smallest) {
  const Banner banner = bannerOf(title, width, smallest);
  const double d = banner.size;
  const double radius = kBannerRadius * width;
  const double crest = kBannerCrest * height;
  // The arc the letters stand on, one size beyond each end; from below the
  // descenders to above the capitals.
  const double half = (banner.sum * d / 2 + d) / radius;
  const double inner = radius - 0.4 * d;
  const double outer = radius + 1.05 * d;
  constexpr int kSteps = 24;
  std::vector<ValuePtr> points;
  const auto at = [&](double r, double theta) {
    return pt(width / 2 + r * std::sin(theta), crest + radius - r * std::cos(theta));
  };
  // The outer edge runs left to right and the inner edge back again, so the 50 points form a band
  // that doesn't cross itself.
  for (int i = 0; i <= kSteps; ++i) points.push_back(at(outer, -half + 2 * half * i / kSteps));
  for (int i = kSteps; i >= 0; --i) points.push_back(at(inner, -half + 2 * half * i / kSteps));
  return polygon(std::move(points), kBannerBand, kBannerBandOpacity);
}

Point cubicAt(Point p0, Point p1, Point p2, Point p3, double t) {
  // The four weights add up to 1; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8. At t = 0 and t = 1
  // the result is p0 and p3.
  const double a = (1 - t) * (1 - t) * (1 - t), b = 3 * (1 - t) * (1 - t) * t, c = 3 * (1 - t) * t * t, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

std::vector<Sample> sampleCurve(Point p0, Point p1, Point p2, Point p3) {
  std::vector<Sample> samples;
  samples.reserve(13);
  for (int i = 0; i <= 12; ++i) {
    const double t = i / 12.0;
    // The direction is that of a short chord around t, clamped to the curve at both ends. It still
    // has a direction at an end whose control point coincides with it, where the curve's
    // derivative would vanish.
    const Point a = cubicAt(p0, p1, p2, p3, std::max(t - 0.01, 0.0));
    const Point b = cubicAt(p0, p1, p2, p3, std::min(t + 0.01, 1.0));
    samples.push_back({cubicAt(p0, p1, p2, p3, t), std::atan2(b.y - a.y, b.x - a.x)});
  }
  return samples;
}

// Turns a sampled centre line into a tapering outline by stepping half the width to either side of
// each sample, at right angles to its angle. The samples must be in order along the curve.
ValuePtr limbFrom(const std::vector<Sample>& samples, const std::string& colour, double w0, double w1,
                  double strokeWidth) {
  std::vector<ValuePtr> left;
  std::vector<ValuePtr> right;
  const std::size_t n = samples.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double e = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
    // Eases the taper so that the width changes slowly at both ends. From 20 to 10, a quarter of
    // the way along, s is 0.156 and the width 18.4, where a straight taper would give 17.5.
    const double s = e * e * (3 - 2 * e);
    const double h = (w0 + (w1 - w0) * s) / 2;
    const Sample& sample = samples[i];
    left.push_back(pt(sample.point.x - std::sin(sample.angle) * h, sample.point.y + std::cos(sample.angle) * h));
    right.push_back(pt(sample.point.x + std::sin(sample.angle) * h, sample.point.y - std::cos(sample.angle) * h));
  }
  // The second side is added in reverse so that the outline runs up one side and down the other.
  left.insert(left.end(), right.rbegin(), right.rend());
  return polygon(std::move(left), colour, std::nullopt, "#5b4228", strokeWidth);
}

// Generation 1 gets 5.2% of the sheet's width and each further one 66% of the one before: on a
// sheet of 1000 that is 52, 34.3 and 22.7.
double limbWidth(int generation, double sheetWidth) { return 0.052 * sheetWidth * std::pow(0.66, generation - 1); }

// Returns 27 points of a quadratic curve from (x0, y0) to (x1, y1), both ends included. The point
// (cx, cy) pulls the curve towards itself without generally lying on it.
std::vector<ValuePtr> arc(double x0, double y0, double cx, double cy, double x1, double y1) {
  std::vector<ValuePtr> points;
  for (int i = 0; i <= 26; ++i) {
    const double t = i / 26.0;
    const double a = (1 - t) * (1 - t), b = 2 * (1 - t) * t, c = t * t;
    points.push_back(pt(a * x0 + b * cx + c * x1, a * y0 + b * cy + c * y1));
  }
  return points;
}

std::vector<std::string> surnames(const std::vector<Seat>& seats) {
  std::vector<std::string> names;
  for (const Seat& seat : seats) {
    if (!seat.person) continue;
    std::string name = base::trim(seat.person->surname());
    // Duplicates are matched exactly after trimming, so spellings that differ in case count as
    // separate names.
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  // Sorting comes before the cut to six, so the names kept depend on their order by UTF-16 code
  // units and not on the order of the seats.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return base::lessUtf16(a, b); });
  if (names.size() > 6) names.resize(6);
  return names;
}

std::optional<std::string> yearSpan(const std::vector<Seat>& seats) {
  std::optional<int> low;
  std::optional<int> high;
  for (const Seat& seat : seats) {
    if (!seat.person) continue;
    // Both years feed both bounds, so a person with only a death year still widens the span.
    for (std::optional<int> year : {seat.person->birthYear(), seat.person->deathYear()}) {
      if (!year) continue;
      if (!low || *year < *low) low = year;
      if (!high || *year > *high) high = year;
    }
  }
  // The two bounds are set together by the first year found, so testing one is enough.
  if (!low) return std::nullopt;
  if (*low == *high) return std::to_string(*low);
  return std::to_string(*low) + " \u2013 " + std::to_string(*high);
}

// Counts how many halvings bring the number down to 1. Since 2n and 2n + 1 both halve to n, 2 and
// 3 are in generation 2 and 4 to 7 in generation 3; 13 goes to 6, 3 and 1, which makes generation
// 4. Numbers below 1 give generation 1.
int generationOf(int number) {
  int generation = 1;
  while (number > 1) {
    number /= 2;
    ++generation;
  }
  return generation;
}

}  // namespace wall_chart::detail
