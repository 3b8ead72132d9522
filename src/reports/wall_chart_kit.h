#pragma once
// The wall chart's drawing kit: the seat record that places one shield, the
// writers of scene primitives, the ornaments, the drawn tree's pieces, the
// deterministic wobble and the lettering. Internal to src/reports; open to the
// tests and to the artwork tool of the reports screen.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/gedcom_individual.h"
#include "pelvox/model.h"

namespace wall_chart::detail {

using pelvox::ValuePtr;

// One shield position of a chart.
struct Seat {
  int number = 1;
  int generation = 1;
  std::optional<GedcomIndividual> person;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double top() const { return y - height / 2; }
};

struct Point {
  double x = 0;
  double y = 0;
};

// The junction just above a shield: (x, top - 0.16 height).
Point nodeOf(const Seat& seat);

// One line of lettering and the size it is set in.
struct NameLine {
  double size = 0;
  std::string text;
  bool operator==(const NameLine&) const = default;
};

// A value in [-amplitude, amplitude) decided by the seed alone: the seed times
// 2654435761 modulo 2^64, read back as signed, its non-negative remainder
// modulo 1000 scaled to the amplitude.
double wobble(std::int64_t seed, double amplitude = 1.0);
// A double rounded to the nearest whole seed (halves away from zero),
// saturated to the 64-bit range.
std::int64_t seedOf(double value);
// To hundredths, halves away from zero.
double hundredths(double value);

struct Paint {
  std::optional<std::string> fill{};
  std::optional<std::string> stroke{};
  double strokeWidth = 0;
};

ValuePtr pt(double x, double y);
ValuePtr rect(double x, double y, double width, double height, const Paint& paint = {});
ValuePtr ellipse(double cx, double cy, double rx, double ry, const Paint& paint = {});
ValuePtr polygon(std::vector<ValuePtr> points, const std::optional<std::string>& fill,
                 std::optional<double> opacity = std::nullopt, const std::optional<std::string>& stroke = std::nullopt,
                 double strokeWidth = 0);
ValuePtr image(const std::string& source, double x, double y, double width, double height);

struct TextStyle {
  std::vector<std::string> faces{};
  bool italic = false;
  ValuePtr transform{};
  std::optional<std::string> weight{};
};
ValuePtr text(const std::string& content, const std::string& colour, double x, double y, double size,
              const TextStyle& style = {});
ValuePtr turn(double angle, double cx, double cy);

ValuePtr shield(const Seat& seat, const std::optional<std::string>& fill, const std::optional<std::string>& stroke,
                double strokeWidth, double inset = 1.0, std::optional<double> opacity = std::nullopt);
std::vector<ValuePtr> fleur(const std::string& colour, double x, double y, double size);
std::vector<ValuePtr> corner(double x, double y, double sx, double sy, const std::string& colour, double size);
ValuePtr leaf(double x, double y, double angle, const std::string& colour, std::optional<double> opacity, double length,
              const std::optional<std::string>& outline = std::nullopt);
std::vector<ValuePtr> acorn(double x, double y, double size, double angle);

// Advance width of one UTF-16 code unit as a fraction of the font size.
double charWidth(char16_t unit);
// The width of a whole code point: the sum over its UTF-16 units.
double charWidth(char32_t codePoint);

// The advance of a text as a fraction of the font size: `charWidth` summed
// over its code points.
double textWidth(std::string_view text);
// `size`, or the largest size in hundredths at which the text is at most
// `maxWidth` wide.
double fittedSize(std::string_view text, double size, double maxWidth);
// The surnames of the ribbon joined by " · " at `size`, shrunk to `maxWidth`
// down to 0.7 of the size; below that, at 0.7 of the size, the line stops at
// the last whole surname that fits and ends in " …" (the first surname alone
// shrinks further rather than being cut).
NameLine ribbonLine(const std::vector<std::string>& names, double maxWidth, double size);

// The smallest size any text of a chart is printed in: 6 pt, in millimetres
// of the printed sheet.
constexpr double kSmallestPrintSize = 6 * 25.4 / 72;

// The fitting rules shrink a line step by step and then shorten it. With
// `smallest` above zero no step goes below it: a line that does not fit at
// `smallest` is set at `smallest` and shortened there (a line that may not be
// cut stays whole).
NameLine fitLine(const std::string& text, double maxWidth, double size, bool cut = true, double smallest = 0);
NameLine fitName(const std::string& text, double maxWidth, double size, double smallest = 0);
std::vector<NameLine> nameLines(const GedcomIndividual& person, double maxWidth, double size, double smallest = 0);
// A one-line title at `size`, shrunk to `maxWidth` by the Times advances but
// never below `smallest`; one still too wide there is cut and ends in "…".
NameLine titleLine(const std::string& title, double maxWidth, double size, double smallest);
std::optional<std::string> shortPlace(const GedcomIndividual& person);

struct Lettering {
  const GedcomIndividual* person = nullptr;
  bool hidden = false;
  std::string nameColour;
  std::string mutedColour;
  bool showPlace = true;
  double bottom = 0;
  double top = 0;
  double cx = 0;
  double height = 0;
  double maxWidth = 0;
  double base = 0;
  // No line is set smaller than this (see `fitLine`).
  double smallest = 0;
};
std::vector<ValuePtr> letter(const Lettering& lettering);
// With `smallest` above zero the letters are never smaller than it; a title
// too long for 0.76 of the width at that size is cut and ends in "…".
std::vector<ValuePtr> bannerTitle(const std::string& title, double width, double height, double smallest = 0);
// The curved title's ink, and the light band a painted chart lays under it so
// the title reads on the picture whatever lies beneath (at least 6.5:1 over
// black).
inline constexpr const char* kBannerInk = "#1e4d33";
inline constexpr const char* kBannerBand = "#fffaee";
inline constexpr double kBannerBandOpacity = 0.85;
// That band: a strip along the title's arc from below its descenders to
// above its capitals, one letter size beyond each end.
ValuePtr bannerBand(const std::string& title, double width, double height, double smallest = 0);

// The drawn tree's pieces.
struct Sample {
  Point point;
  double angle = 0;
};
Point cubicAt(Point p0, Point p1, Point p2, Point p3, double t);
std::vector<Sample> sampleCurve(Point p0, Point p1, Point p2, Point p3);
ValuePtr limbFrom(const std::vector<Sample>& samples, const std::string& colour, double w0, double w1,
                  double strokeWidth);
double limbWidth(int generation, double sheetWidth);
std::vector<ValuePtr> arc(double x0, double y0, double cx, double cy, double x1, double y1);

// Sheet and seats the tree is drawn for.
struct TreeFrame {
  double width = 0;
  double height = 0;
  double margin = 0;
  int generations = 2;
};
// Appends the tree (roots, ground, grass, trunk, boughs, limbs, twigs,
// sprouts) and then its leaves to the scene.
void drawTree(const TreeFrame& frame, const std::vector<Seat>& seats, std::vector<ValuePtr>& scene);

// The first six distinct trimmed surnames of the seated people in code-unit
// order.
std::vector<std::string> surnames(const std::vector<Seat>& seats);
// "<min> – <max>", or the one year, or nothing.
std::optional<std::string> yearSpan(const std::vector<Seat>& seats);
// 1 plus how often n halves before it reaches 1.
int generationOf(int number);

}  // namespace wall_chart::detail
