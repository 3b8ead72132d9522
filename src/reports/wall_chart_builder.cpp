// The pedigree wall chart's builder: the people by Ahnentafel number, their
// seats, the scene (drawn, on the bare painted oak, or lettered onto the
// painted oak's shields), the side table and the document around them.
#include <algorithm>
#include <stdexcept>

#include "base/text.h"
#include "reports/report_builders.h"
#include "reports/rich_document.h"
#include "reports/wall_chart.h"
#include "reports/wall_chart_kit.h"

using namespace rich_document;
using namespace wall_chart::detail;

namespace {

// The sheet of an artwork: its width over its height.
constexpr double kArtworkAspect = 0.7075788061703555;

ValuePtr textValue(std::string value) { return pelvox::mk<pelvox::UText>(std::move(value)); }

// The first child family that names a family in the tree gives the parents.
struct Parents {
  // Both point into the document's own records and are null when that parent is not recorded.
  const GedcomIndividual* father = nullptr;
  const GedcomIndividual* mother = nullptr;
};

// A family id that leads nowhere is skipped, but the first family found decides the answer, even
// if it names neither parent. Later families are then not looked at, so the two parents never come
// from different families.
Parents parentsOf(const GedcomDocument& document, const GedcomIndividual& person) {
  for (const std::string& familyId : person.childFamilyIds()) {
    const GedcomFamily* family = document.families().find(familyId);
    if (family == nullptr) continue;
    Parents parents;
    if (family->husbandId()) parents.father = document.individuals().find(*family->husbandId());
    if (family->wifeId()) parents.mother = document.individuals().find(*family->wifeId());
    return parents;
  }
  return {};
}

using People = std::map<int, GedcomIndividual>;

// Person n has the father at 2n and the mother at 2n + 1, with the root at 1. For three
// generations `last` is 3, so the parents of 1, 2 and 3 are looked up and the highest number is 7.
// Since a parent's number is higher than the child's, a rising loop meets each person after they
// were added. The fixed bound also ends the walk when the records run in a circle. Someone on two
// lines of descent is stored under both numbers.
People peopleOf(const GedcomDocument& document, const GedcomIndividual& root, int generations) {
  People people{{1, root}};
  const int last = (1 << (generations - 1)) - 1;
  for (int n = 1; n <= last; ++n) {
    const auto found = people.find(n);
    // A gap in the tree closes off the whole branch above it.
    if (found == people.end()) continue;
    const Parents parents = parentsOf(document, found->second);
    if (parents.father != nullptr) people.emplace(2 * n, *parents.father);
    if (parents.mother != nullptr) people.emplace(2 * n + 1, *parents.mother);
  }
  return people;
}

// An absent text and a blank one both become the empty string, so table cells need no further
// test.
std::string trimmedOr(const std::optional<std::string>& text) { return text ? base::trim(*text) : std::string(); }

// The cells must follow the order of kHeader. The first four are the same on both paths; a hidden
// person then gets four blanks for the dates and places, which keeps the row at eight cells.
// Places are also left blank when the options leave them out.
std::vector<std::string> tableRow(int number, int generation, const GedcomIndividual& person, bool hidden,
                                  bool includePlaces) {
  std::vector<std::string> row{std::to_string(number), std::to_string(generation), person.fullName(),
                               report_builders::detail::sexLabel(person.sex())};
  const auto date = [](const std::optional<GedcomEvent>& event) {
    return event ? trimmedOr(event->date()) : std::string();
  };
  const auto place = [&](const std::optional<GedcomEvent>& event) {
    return event && includePlaces ? trimmedOr(event->place()) : std::string();
  };
  if (hidden) {
    row.insert(row.end(), 4, std::string());
  } else {
    row.push_back(date(person.birth()));
    row.push_back(place(person.birth()));
    row.push_back(date(person.death()));
    row.push_back(place(person.death()));
  }
  return row;
}

// The width of a generation's shields: the chart's rule for a sheet `W` wide
// with side margins `P`.
double shieldWidth(double W, double P, int generation) {
  // A generation has 2^(generation - 1) shields side by side, and the cell is the room for one of
  // them between the margins.
  const double cell = (W - 2 * P) / (1 << (generation - 1));
  // The first term tapers the shields gently going up the tree, the second keeps neighbours apart.
  // On a 420 mm sheet with margins of 17.64 mm, generation 3 gets 49.56 mm from the taper, while
  // generation 5 has cells of 24.05 mm and so is held to 19.24 mm.
  return std::min(0.15 * W - (generation - 1) * 0.016 * W, 0.8 * cell);
}

// The column names for tableRow(); a column added here needs a cell on both of its paths.
const std::vector<std::string> kHeader{"Number", "Generation", "Name", "Sex", "Born", "Birth place", "Died",
                                       "Death place"};

// What differs between the drawn chart and the lettered artwork apart from the scene itself. Width
// and height are in millimetres and serve for the figure, its coordinate space and the page alike.
struct Envelope {
  std::string title;
  CalendarDate at;
  std::vector<std::string> needs;
  std::string sheetDoc;
  std::string description;
  double width = 0;
  double height = 0;
};

// Wraps the scene in a figure and the figure in a document of one kind of page. The page has the
// size of the figure and no margins, so scene coordinates are millimetres from the top left corner
// of the sheet, with y growing downwards. No numbering schemes are written, so a list built with
// rdList would have nothing to refer to here.
ValuePtr chartBody(const Envelope& envelope, const ReportTemplate& look, std::vector<ValuePtr> scene) {
  std::vector<ValuePtr> needs;
  for (const std::string& symbol : envelope.needs) needs.push_back(rdSym(symbol));
  const ValuePtr figure = rdMap({
      {"block", rdSym("figure")},
      {"format", rdMap({{"width", rdMm(envelope.width)}})},
      {"name", rdSeq({rdRun(envelope.title)})},
      {"description", rdSeq({rdRun(envelope.description)})},
      {"source", rdMap({{"space", rdMap({{"width", rdMm(envelope.width)},
                                         {"height", rdMm(envelope.height)},
                                         {"unit", rdSym("mm")},
                                         {"y-axis", rdSym("down")}})},
                        {"precision", rdMap({{"coordinate", rdNumber(0.01)}, {"rounding", rdSym("half-even")}})},
                        {"scene", rdSeq(std::move(scene))}})},
  });
  return rdMap({
      {"conforms", rdRef("vocab/rich-document/v0")},
      {"title", textValue(envelope.title)},
      {"status", rdSym("final")},
      {"at", rdDate(envelope.at)},
      {"locale", rdMap({{"language", textValue("en")}, {"direction", rdSym("ltr")}})},
      {"flow", rdSym("paginated")},
      {"requires", rdSeq(std::move(needs))},
      {"metadata", rdMap({{"subject", textValue("A pedigree wall chart from a family tree kept in Veldra.")},
                          {"keywords", rdSeq({textValue("genealogy"), textValue("pedigree"), textValue("wall chart")})}})},
      {"defaults", look.defaults()},
      {"styles", look.styles()},
      {"pages", rdMap({{"sheet", rdMap({{"doc", textValue(envelope.sheetDoc)},
                                        {"extent", rdMap({{"width", rdMm(envelope.width)},
                                                          {"height", rdMm(envelope.height)}})},
                                        {"margins", rdMap({{"start", rdMm(0)},
                                                           {"end", rdMm(0)},
                                                           {"before", rdMm(0)},
                                                           {"after", rdMm(0)}})},
                                        {"applies-to", rdSym("all")}})}})},
      {"content", rdSeq({figure})},
  });
}

RichReport reportOf(const std::string& rootId, const std::string& title, ValuePtr body,
                    std::vector<std::vector<std::string>> rows) {
  RichReport report;
  report.id = "document/veldra-wall-chart-" + report_builders::detail::anchor(rootId) + "/v0";
  report.key = "chart";
  report.title = title;
  // The cast is not checked at run time, so `body` must be a map. chartBody() returns the result
  // of rdMap, which is one.
  report.body = pelvox::static_pointer_cast<const pelvox::UMap>(std::move(body));
  report.table = {kHeader, std::move(rows)};
  return report;
}

}  // namespace

// Works upwards one generation at a time and uses the same parentsOf() as the chart, so the two
// agree on who the parents are. It follows the number of generations asked for, while build() may
// draw fewer on a small sheet, so some of these people may not appear there. A root that is not in
// the tree gives a list holding just its own id.
std::vector<std::string> WallChartBuilder::subjects(const GedcomDocument& document, const std::string& rootId,
                                                    int generations) {
  const int g = std::clamp(generations, 2, 5);
  std::vector<std::string> result{rootId};
  std::vector<std::string> current{rootId};
  for (int step = 1; step < g; ++step) {
    std::vector<std::string> next;
    for (const std::string& id : current) {
      const GedcomIndividual* person = document.individuals().find(id);
      if (person == nullptr) continue;
      const Parents parents = parentsOf(document, *person);
      if (parents.father != nullptr) next.push_back(parents.father->id());
      if (parents.mother != nullptr) next.push_back(parents.mother->id());
    }
    result.insert(result.end(), next.begin(), next.end());
    // The next round starts from this generation alone; the people before it are already in the
    // result.
    current = std::move(next);
  }
  return result;
}

int WallChartBuilder::legibleGenerations(double sheetWidthMm, int asked) {
  // The place line is the smallest text of a shield: 0.94 of the small size,
  // which is 0.108 of the lettering height (0.72 of the shield's 1.26 widths).
  // Measured with the bare oak's wider margins, so both roads agree.
  constexpr double kPlacePerWidth = 0.94 * 0.108 * 0.72 * 1.26;
  // Shields get narrower going up, so testing the top generation covers the rest. On a sheet 210
  // mm wide, the top shields for 5, 4 and 3 generations are 9.24, 18.48 and 24.78 mm wide, which
  // gives place lines of about 0.85, 1.70 and 2.28 mm. With a limit of 6 pt, about 2.12 mm, three
  // generations are kept. Two are drawn even if they fall below the limit.
  int g = std::clamp(asked, 2, 5);
  while (g > 2 && kPlacePerWidth * shieldWidth(sheetWidthMm, 0.06 * sheetWidthMm, g) < kSmallestPrintSize) --g;
  return g;
}

namespace {

// The note for a sheet that holds fewer generations than asked, naming the
// first larger sheet that holds them all.
std::optional<std::string> sheetNote(const ChartPaper& paper, int generations) {
  // Clamped as in legibleGenerations(). Otherwise a request for 9 would be compared with at most 5
  // and would produce a note about generations the chart never offers.
  const int asked = std::clamp(generations, 2, 5);
  const int held = WallChartBuilder::legibleGenerations(paper.widthMm, asked);
  if (held == asked) return std::nullopt;
  const auto shortName = [](const ChartPaper& sheet) { return sheet.label.substr(0, sheet.label.find(' ')); };
  std::string note = "The " + shortName(paper) + " sheet holds " + std::to_string(held) + " of the " +
                     std::to_string(asked) + " generations with lettering of at least 6 pt";
  // The catalogue runs from narrow to wide, so the first sheet that passes is also the smallest.
  for (const ChartPaper& larger : ChartPaper::catalogue()) {
    if (larger.widthMm > paper.widthMm && WallChartBuilder::legibleGenerations(larger.widthMm, asked) == asked) {
      return note + "; all " + std::to_string(asked) + " fit on the " + shortName(larger) + " sheet.";
    }
  }
  // No larger sheet in the catalogue holds them all, so the note ends without a suggestion.
  return note + ".";
}

}  // namespace

std::optional<std::string> WallChartBuilder::legibilityNote(const ReportOptions& options) {
  // With shields of its own, the artwork fixes where people go and how wide the shields are, so
  // the rule for the sheet's width has no say.
  if (const std::optional<ChartArtwork> artwork = ChartArtwork::byId(options.artworkId);
      artwork && artwork->hasShields()) {
    return std::nullopt;
  }
  return sheetNote(ChartPaper::byId(options.paperId), options.generations);
}

// Chooses between three ways of making the chart. Artwork with shields and a picture goes to
// onArtwork(). Otherwise seats are laid out here, either over the picture of a bare oak or over a
// frame and tree drawn by the chart. From there the order is people, seats, background, shields,
// title and document, since each step uses the results of those before it.
RichReport WallChartBuilder::build(const GedcomDocument& document, const std::string& rootId,
                                   const ReportOptions& options, const std::optional<ChartArtwork>& artwork,
                                   const std::optional<std::string>& background, const Portraits& portraits,
                                   const CalendarDate& today) {
  const GedcomIndividual* root = document.individuals().find(rootId);
  if (root == nullptr) throw std::invalid_argument("No person " + rootId + " in this tree");
  const ReportTemplate& look = ReportTemplate::byId(options.templateId);
  // The artwork alone is not enough: without its picture there would be nothing under the
  // lettering, so the chart is drawn instead.
  if (artwork && artwork->hasShields() && background) {
    return onArtwork(document, *root, options, *artwork, today, *background, portraits, look);
  }
  const ReportPrivacy privacy(options, today, document);
  const bool painted = artwork.has_value() && background.has_value();
  const ChartPaper& paper = ChartPaper::byId(options.paperId);
  const double W = paper.widthMm;
  // Fewer generations rather than lettering too small to read at print size.
  const int g = legibleGenerations(W, options.generations);
  // Uses the same rule as `g`, so a note is present exactly when fewer generations are drawn than
  // were asked for after clamping.
  const std::optional<std::string> note = sheetNote(paper, options.generations);
  // A painted sheet takes its height from the picture's proportions so that the picture is not
  // stretched: 420 mm wide gives about 593.57 mm, not the 594 mm of the paper.
  const double H = painted ? W / kArtworkAspect : paper.heightMm;
  const double C = W / 2;
  const People people = peopleOf(document, *root, g);

  // Seats, generation by generation from the subject up, left to right.
  const double P = painted ? 0.06 * W : 0.042 * W;
  const double Q = W - 2 * P;
  // The centre lines of the lowest and highest rows, leaving room for the title above. The painted
  // oak has its own pair of values.
  const double y1 = painted ? 0.70 * H : 0.69 * H;
  const double topRow = painted ? 0.225 * H : 0.285 * H;
  // Never divides by zero, because `g` is at least 2. For four generations drawn on a sheet 594 mm
  // high, the rows run from 409.86 up to 169.29 mm, 80.19 mm apart.
  const double step = (y1 - topRow) / (g - 1);
  std::vector<Seat> seats;
  for (int k = 1; k <= g; ++k) {
    const int count = 1 << (k - 1);
    const double cell = Q / count;
    const double w = shieldWidth(W, P, k);
    const double row = y1 - (k - 1) * step;
    for (int i = 0; i < count; ++i) {
      Seat seat;
      // The numbers of row k start at 2^(k - 1), so the third row holds 4 to 7. This is the
      // numbering of peopleOf(), which puts a father to the left of the mother.
      seat.number = count + i;
      seat.generation = k;
      // A seat with nobody recorded is kept, without a person, so that its place on the tree shows
      // as a question mark.
      if (const auto found = people.find(seat.number); found != people.end()) seat.person = found->second;
      // The half centres the seat in its cell. A shield fills at most 0.8 of the cell, which
      // leaves a tenth of it on either side to take up the shift.
      seat.x = P + (i + 0.5) * cell + wobble(7 * seat.number + 3, 0.05 * cell);
      seat.y = row + wobble(13 * seat.number + k, 0.014 * H);
      seat.width = w;
      // The same 1.26 is part of the size rule in legibleGenerations(); changing one without the
      // other would make that rule wrong.
      seat.height = 1.26 * w;
      seats.push_back(std::move(seat));
    }
  }

  // Used for the ground of the sheet and again for the letters on the ribbon, which therefore look
  // cut out of it.
  const std::string paperColour = look.frame == "cameo" ? "#f7f2e4" : "#f6ead1";
  std::vector<ValuePtr> scene;
  const auto add = [&scene](std::vector<ValuePtr> parts) {
    for (ValuePtr& part : parts) scene.push_back(std::move(part));
  };
  // The scene is filled from back to front: background first, then tree, shields and lettering.
  // Moving a step changes what covers what.
  if (painted) {
    scene.push_back(image(*background, 0, 0, W, H));
  } else {
    scene.push_back(rect(0, 0, W, H, {.fill = paperColour}));
    scene.push_back(rect(0.022 * W, 0.016 * H, W - 0.044 * W, H - 0.032 * H, {.stroke = look.gold, .strokeWidth = 0.0045 * W}));
    scene.push_back(rect(0.031 * W, 0.022 * H, W - 0.062 * W, H - 0.044 * H, {.stroke = look.gold, .strokeWidth = 0.0012 * W}));
    // The signs turn the ornament for its corner: 1, 1 at the top left, -1, -1 at the bottom
    // right.
    add(corner(0.031 * W, 0.022 * H, 1, 1, look.gold, 0.075 * W));
    add(corner(W - 0.031 * W, 0.022 * H, -1, 1, look.gold, 0.075 * W));
    add(corner(0.031 * W, H - 0.022 * H, 1, -1, look.gold, 0.075 * W));
    add(corner(W - 0.031 * W, H - 0.022 * H, -1, -1, look.gold, 0.075 * W));
    add(fleur(look.gold, C, 0.0325 * H, 0.02 * W));
    add(fleur(look.gold, C, H - 0.0325 * H, 0.02 * W));
    // Needs the finished seats, and comes before the shields so that they lie over the branches.
    drawTree({W, H, P, g}, seats, scene);
  }

  std::vector<std::vector<std::string>> rows;
  for (const Seat& seat : seats) {
    const double width = seat.width;
    const double height = seat.height;
    const double top = seat.top();
    if (!painted) scene.push_back(ellipse(seat.x, top + 0.035 * height, 0.085 * width, 0.05 * width, {.fill = "#5b4228"}));
    // The shadow is a shifted copy, so the layers after it still use the seat's own centre.
    Seat shadow = seat;
    shadow.x += 0.035 * width;
    shadow.y += 0.03 * height;
    scene.push_back(shield(shadow, "#2c1e10", std::nullopt, 0, 1.0, 0.22));
    const bool subject = seat.number == 1;
    scene.push_back(shield(seat, subject ? look.accent : look.gold, "#5b4228", 0.012 * width));
    scene.push_back(shield(seat, "#fffaee", subject ? look.accent : std::string("#caa64f"), 0.008 * width, 0.86));
    // Left off narrow shields, where it would crowd the lettering. In the drawn chart a
    // fourth-generation shield is 0.0916 of the sheet's width and keeps the line, a
    // fifth-generation one is 0.0458 and does not. The limit of 0.08 for the place text below
    // divides them the same way.
    if (width > 0.07 * W) scene.push_back(shield(seat, std::nullopt, look.gold, 0.007 * width, 0.76));
    // An empty seat ends here, with no portrait, lettering or table row, so the side table can be
    // shorter than the list of seats.
    if (!seat.person) {
      scene.push_back(text("?", look.gold, seat.x, seat.y + 0.12 * width, 0.3 * width, {.weight = "bold"}));
      continue;
    }
    const GedcomIndividual& person = *seat.person;
    const double discY = top + 0.315 * height;
    const double r = 0.205 * width;
    // Decided once and then used for the portrait, the lettering and the table row, so the three
    // cannot disagree about one person.
    const bool hidden = privacy.hidesDetails(person);
    const auto portrait = portraits.find(person.id());
    // A hidden person gets the plain disc even if a portrait was supplied, as does a person
    // without one. The gold ring is drawn in both cases.
    if (!hidden && portrait != portraits.end()) {
      scene.push_back(image(portrait->second, seat.x - r, discY - r, 2 * r, 2 * r));
    } else {
      scene.push_back(ellipse(seat.x, discY, r, r, {.fill = "#ece0c6"}));
    }
    scene.push_back(ellipse(seat.x, discY, r, r, {.stroke = look.gold, .strokeWidth = 0.02 * width}));
    add(fleur(look.gold, seat.x, top + 0.09 * height, 0.115 * width));
    // The 0.72 is also part of the size rule in legibleGenerations(), so the two have to change
    // together.
    const double h = 0.72 * height;
    add(letter({.person = &person,
                .hidden = hidden,
                .nameColour = look.text,
                .mutedColour = look.muted,
                .showPlace = options.includePlaces && width > 0.08 * W,
                .bottom = top + 0.8 * height,
                .top = top + 0.42 * height,
                .cx = seat.x,
                .height = h,
                .maxWidth = 0.74 * width,
                .base = top + 0.54 * height - 0.85 * 0.14 * h,
                .smallest = kSmallestPrintSize}));
    rows.push_back(tableRow(seat.number, seat.generation, person, hidden, options.includePlaces));
  }

  const std::string title = "The Family of " + root->fullName();
  // The painted sheet carries its title on a banner. The subtitle and the ribbon of surnames
  // belong to the drawn sheet alone.
  if (painted) {
    scene.push_back(bannerBand(title, W, H, kSmallestPrintSize));
    add(bannerTitle(title, W, H, kSmallestPrintSize));
  } else {
    // Fitted between the frame's top corner ornaments, which reach 0.106 of
    // the width in from each side at the title's height.
    const NameLine titleText = titleLine(title, 0.78 * W, 0.042 * W, kSmallestPrintSize);
    scene.push_back(text(titleText.text, look.accent, C, 0.07 * H, titleText.size));
    scene.push_back(polygon({pt(C - 0.16 * W, 0.086 * H), pt(C, 0.079 * H), pt(C + 0.16 * W, 0.086 * H), pt(C, 0.093 * H)},
                            look.gold, 0.85));
    // Counts the rows drawn, not the number asked for, and includes a row in which nobody is
    // recorded.
    std::string subtitle = std::to_string(g) + " generations";
    if (const std::optional<std::string> span = yearSpan(seats)) subtitle += "  \u00b7  " + *span;
    scene.push_back(text(subtitle, look.muted, C, 0.115 * H, 0.02 * W, {.italic = true}));
    const std::vector<std::string> names = surnames(seats);
    // Without surnames the whole ribbon is left out, not drawn blank.
    if (!names.empty()) {
      const double b = 0.938 * H;
      const double t = 0.034 * H;
      // Draws the two tails as mirror images. They begin 0.3 of the width from the centre and the
      // band reaches 0.31, so the band, drawn afterwards, covers their inner ends.
      for (double k : {-1.0, 1.0}) {
        scene.push_back(polygon({pt(C + 0.3 * k * W, b + 0.1 * t), pt(C + 0.38 * k * W, b - 0.15 * t),
                                 pt(C + 0.38 * k * W, b + 0.85 * t), pt(C + 0.3 * k * W, b + 0.75 * t)},
                                look.accent, 0.55));
      }
      scene.push_back(polygon({pt(C - 0.31 * W, b), pt(C + 0.31 * W, b), pt(C + 0.31 * W, b + t), pt(C, b + 1.26 * t),
                               pt(C - 0.31 * W, b + t)},
                              look.accent));
      // The ribbon's band is 0.62 W wide; its line keeps a margin inside it.
      const NameLine line = ribbonLine(names, 0.58 * W, 0.021 * W);
      scene.push_back(text(line.text, paperColour, C, b + 0.7 * t, line.size));
    }
  }

  Envelope envelope;
  envelope.title = title;
  envelope.at = today;
  envelope.needs = {"pagination", "vector"};
  if (!portraits.empty()) envelope.needs.push_back("raster");
  envelope.sheetDoc = "The whole sheet: the chart fills it, edge to edge.";
  // The number counts seats, recorded or not: four generations have 15 seats and so 14 ancestors.
  // The sentence on question marks accounts for the unrecorded ones, and the note on legibility is
  // added at the end when there is one.
  envelope.description = "A pedigree wall chart: " + root->fullName() + " at the foot of a tree, with " +
                         std::to_string(seats.size() - 1) +
                         " ancestors on its branches, each in a shield bearing their portrait, name" +
                         (options.includePlaces ? ", years and birthplace" : " and years") +
                         ". A shield marked with a question mark is an ancestor nobody has recorded yet." +
                         (note ? " " + *note : std::string());
  envelope.width = W;
  envelope.height = H;
  return reportOf(rootId, title, chartBody(envelope, look, std::move(scene)), std::move(rows));
}

// Places people by the artwork's slots, so the generations and the shield sizes asked for in the
// options play no part. The paper still sets the scale through its width, and the picture's
// proportions give the height.
RichReport WallChartBuilder::onArtwork(const GedcomDocument& document, const GedcomIndividual& root,
                                       const ReportOptions& options, const ChartArtwork& artwork,
                                       const CalendarDate& moment, const std::string& background,
                                       const Portraits& portraits, const ReportTemplate& look) {
  const double W = ChartPaper::byId(options.paperId).widthMm;
  const double H = W / kArtworkAspect;
  const ReportPrivacy privacy(options, moment, document);
  // The painted shields decide the generations; bounded so the numbers stay small.
  const People people = peopleOf(document, root, std::clamp(artwork.generations, 1, 16));
  std::vector<ValuePtr> scene{image(background, 0, 0, W, H)};
  std::vector<std::vector<std::string>> rows;
  // Slots set the order of the drawing and of the table rows. A slot whose number has nobody in
  // `people` is passed over, and its painted shield stays bare.
  for (const ChartSlot& slot : artwork.slots) {
    const auto found = people.find(slot.number);
    if (found == people.end()) continue;
    const GedcomIndividual& person = found->second;
    // Comes before anything is added, so an excluded person leaves neither a name nor a portrait
    // nor a table row.
    if (privacy.excludes(person)) continue;
    const bool hidden = privacy.hidesDetails(person);
    // Slot positions and sizes are fractions of the sheet, which lets one artwork serve any paper
    // size.
    const double cx = slot.cx * W;
    const double cy = slot.cy * H;
    const double sw = slot.w * W;
    const double sh = slot.h * H;
    bool placed = false;
    const auto portrait = portraits.find(person.id());
    if (!hidden && portrait != portraits.end()) {
      // The smaller limit wins, so the disc fits narrow and low shields alike: a shield 50 by 60
      // mm gives 11.5 from the width and 14.1 from the height, hence a radius of 11.5 mm.
      const double r = std::min(0.23 * sw, 0.235 * sh);
      // At the largest radius, 0.235 of the shield's height, the disc ends 0.01 of that height
      // below the shield's centre. The lettering under a portrait starts from 0.02, just clear of
      // it.
      const double centre = cy - 0.225 * sh;
      scene.push_back(image(portrait->second, cx - r, centre - r, 2 * r, 2 * r));
      scene.push_back(ellipse(cx, centre, r, r, {.stroke = look.gold, .strokeWidth = 0.09 * r}));
      placed = true;
    }
    // Without a portrait the lettering starts higher, at 0.2 of the height above the centre, and
    // uses the space the disc would have taken.
    for (ValuePtr& line : letter({.person = &person,
                                  .hidden = hidden,
                                  .nameColour = look.text,
                                  .mutedColour = look.muted,
                                  .showPlace = options.includePlaces,
                                  .bottom = cy + 0.46 * sh,
                                  .top = cy,
                                  .cx = cx,
                                  .height = sh,
                                  .maxWidth = sw,
                                  .base = placed ? cy + 0.02 * sh : cy - 0.2 * sh,
                                  .smallest = kSmallestPrintSize})) {
      scene.push_back(std::move(line));
    }
    rows.push_back(tableRow(slot.number, generationOf(slot.number), person, hidden, options.includePlaces));
  }
  const std::string title = "The Family of " + root.fullName();
  // The band goes in before the letters, which would otherwise be covered by it.
  scene.push_back(bannerBand(title, W, H, kSmallestPrintSize));
  for (ValuePtr& letterValue : bannerTitle(title, W, H, kSmallestPrintSize)) scene.push_back(std::move(letterValue));

  Envelope envelope;
  envelope.title = title;
  envelope.at = moment;
  envelope.needs = {"pagination", "raster"};
  envelope.sheetDoc = "The whole sheet: the artwork fills it, edge to edge.";
  // Here the number is that of the table rows, so it counts the shields that were lettered, the
  // root's included, and not the slots of the artwork.
  envelope.description = "A pedigree chart painted as an oak, with " + std::to_string(rows.size()) +
                         " shields lettered from the family tree: " + root.fullName() +
                         " at the foot of the trunk and their ancestors above. A shield left empty is an ancestor "
                         "nobody has recorded yet.";
  envelope.width = W;
  envelope.height = H;
  return reportOf(root.id(), title, chartBody(envelope, look, std::move(scene)), std::move(rows));
}
