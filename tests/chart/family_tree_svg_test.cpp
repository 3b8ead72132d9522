/*
 * Checks the SVG text that buildFamilyTreeSvg writes for a laid-out family tree, and the helpers
 * beside it for numbers, curves, colours, escaping and file names. A test builds a small
 * GedcomDocument, adjusts its records through named and married, computes a FamilyLayout and
 * searches the resulting string. One test compares a whole document literally, while others pick
 * out single cards, curves or labels by their exact markup. The builder takes document, layout,
 * root id and visible sets separately, so some tests pass it combinations that do not match.
 */
#include "chart/family_tree_svg.h"

#include <gtest/gtest.h>

#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "chart/chart_tree.h"

namespace {

using chart_test::Family;
using family_tree_diagram::buildFamilyTreeSvg;

// Braced lists fill the members in this order, so a case with only a death date has to put
// std::nullopt in the place of born.
struct Names {
  std::string given;
  std::string surname;
  std::optional<std::string> sex{};
  std::optional<std::string> born{};
  std::optional<std::string> died{};
};

// The document with the person's names, sex and life dates replaced.
GedcomDocument named(const GedcomDocument& doc, const std::string& id, const Names& names) {
  // Starting from the person's present fields keeps whatever is not replaced below.
  GedcomIndividual::Fields fields = doc.individuals().at(id).fields();
  fields.givenName = names.given;
  fields.surname = names.surname;
  // Sex is assigned even when absent, so leaving it out clears it. The dates below differ: an
  // absent date leaves the event that is already there.
  fields.sex = names.sex;
  if (names.born) fields.birth = GedcomEvent(GedcomEvent::Fields{.date = names.born});
  if (names.died) fields.death = GedcomEvent(GedcomEvent::Fields{.date = names.died});
  return doc.withIndividual(GedcomIndividual(fields));
}

GedcomDocument married(const GedcomDocument& doc, const std::string& id, const std::string& date) {
  // Husband, wife and children come along with the copied fields. An empty date still creates a
  // marriage event, one whose date is the empty string, which MarriageDateOnlyWhenItHasText relies
  // on.
  GedcomFamily::Fields fields = doc.families().at(id).fields();
  fields.marriage = GedcomEvent(GedcomEvent::Fields{.date = date});
  return doc.withFamily(GedcomFamily(fields));
}

// Shows the whole tree, people and families alike, arranged around root. The positions are read
// only after compute has run.
FamilyLayout laidOut(const GedcomDocument& doc, const std::string& root) {
  FamilyLayout layout(doc, chart_test::allPeople(doc), chart_test::allFamilies(doc));
  layout.compute(root);
  return layout;
}

// The two ids are separate because root steers the layout while drawnAsRoot only picks the card
// drawn as the root. An empty drawnAsRoot gives a drawing without a root card from the same
// positions.
std::string svgOf(const GedcomDocument& doc, const std::string& root, const std::string& drawnAsRoot) {
  const FamilyLayout layout = laidOut(doc, root);
  return buildFamilyTreeSvg(doc, layout, drawnAsRoot, layout.visibleFams(), layout.visibleIds());
}

// A couple married in 1925 with one child; the wife's names hold every
// character XML escapes.
GedcomDocument coupleWithChild() {
  // The three people cover three lifespans: both dates, a birth only, and none. Tom also has no
  // sex, so his card shows the neutral colour wherever he is not drawn as the root.
  GedcomDocument doc = chart_test::tree({"@I1@", "@I2@", "@I3@"},
                                        {{.id = "@F1@", .husband = "@I1@", .wife = "@I2@", .children = {"@I3@"}}});
  doc = named(doc, "@I1@", {"John", "Smith", "M", "1900", "1980"});
  doc = named(doc, "@I2@", {"Ann & <Jo>", "O'Brien \"Q\"", "F", "1905"});
  doc = named(doc, "@I3@", {"Tom", "Smith"});
  return married(doc, "@F1@", "12 JUN 1925");
}

TEST(FamilyTreeSvg, GoldenDocumentOfACoupleWithAChild) {
  const GedcomDocument doc = coupleWithChild();
  const FamilyLayout layout = laidOut(doc, "@I3@");
  // The positions the expected text is written from.
  ASSERT_EQ(layout.nodePos().at("@I1@"), (ChartPoint{48, 48}));
  // Cards are 130 by 112 and the box is 72 by 22. The couple's centres are 113 and 275, their
  // middle is 194, and both the box (158 + 36) and the child (129 + 65) are centred on it. The
  // width is 210 + 130 + 48 = 388 and the height 300 + 112 + 48 = 460.
  ASSERT_EQ(layout.nodePos().at("@I2@"), (ChartPoint{210, 48}));
  ASSERT_EQ(layout.nodePos().at("@I3@"), (ChartPoint{129, 300}));
  ASSERT_EQ(layout.unitPos().at("@F1@"), (ChartPoint{158, 219}));
  ASSERT_EQ(layout.width(), 388);
  ASSERT_EQ(layout.height(), 460);

  // The curves run from a card's bottom centre to the box's top centre and from the box's bottom
  // to the child's top. For John the drop is 219 - 160 = 59, and 45% of it is 26.55, which puts
  // the control points at 186.6 and 192.4 after rounding. Boxes come before the cards, and the
  // script is appended from svgScript, so editing the script does not break this text.
  const std::string expected =
      R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 388.0 460.0" width="100%" height="100%" preserveAspectRatio="xMidYMid meet" style="background:#f5edd8" font-family="Lato, Helvetica, Arial, sans-serif">
<style>.node{cursor:pointer}</style>
<g id="viewport">
<rect x="0" y="0" width="388.0" height="460.0" fill="#f5edd8"/>
<g fill="none" stroke="#cfb88a" stroke-width="1.6" stroke-linecap="round">
<path d="M113.0,160.0 C113.0,186.6 194.0,192.4 194.0,219.0"/>
<path d="M275.0,160.0 C275.0,186.6 194.0,192.4 194.0,219.0"/>
<path d="M194.0,241.0 C194.0,267.6 194.0,273.4 194.0,300.0"/>
</g>
<rect x="158.0" y="219.0" width="72.0" height="22.0" rx="5" fill="#b8872a" fill-opacity="0.12" stroke="#b8872a" stroke-opacity="0.45"/>
<text x="194.0" y="232.5" text-anchor="middle" font-size="7" font-weight="600" fill="#b8872a">12 JUN 1925</text>
<g class="node" data-cx="113.0" data-cy="104.0">
<title>John Smith (1900 – 1980)</title>
<rect x="48.0" y="48.0" width="130.0" height="112.0" rx="12" fill="#fcf8ef" fill-opacity="1" stroke="#4a6fa5" stroke-width="1.5"/>
<circle cx="113.0" cy="78.0" r="21" fill="#4a6fa5" fill-opacity="0.15" stroke="#4a6fa5" stroke-opacity="0.45" stroke-width="1.5"/>
<text x="113.0" y="83.0" text-anchor="middle" font-size="15" font-weight="700" fill="#4a6fa5">JS</text>
<text x="113.0" y="114.0" text-anchor="middle" font-size="11" font-weight="700" fill="#2e1a0e">John</text>
<text x="113.0" y="128.0" text-anchor="middle" font-size="9" font-weight="600" letter-spacing="0.8" fill="#7a5c44">SMITH</text>
<text x="113.0" y="142.0" text-anchor="middle" font-size="9" fill="#aa8c6e">1900 – 1980</text>
</g>
<g class="node" data-cx="275.0" data-cy="104.0">
<title>Ann &amp; &lt;Jo&gt; O&#39;Brien &quot;Q&quot; (b. 1905)</title>
<rect x="210.0" y="48.0" width="130.0" height="112.0" rx="12" fill="#fcf8ef" fill-opacity="1" stroke="#9b4a6a" stroke-width="1.5"/>
<circle cx="275.0" cy="78.0" r="21" fill="#9b4a6a" fill-opacity="0.15" stroke="#9b4a6a" stroke-opacity="0.45" stroke-width="1.5"/>
<text x="275.0" y="83.0" text-anchor="middle" font-size="15" font-weight="700" fill="#9b4a6a">AO</text>
<text x="275.0" y="114.0" text-anchor="middle" font-size="11" font-weight="700" fill="#2e1a0e">Ann &amp; &lt;Jo&gt;</text>
<text x="275.0" y="128.0" text-anchor="middle" font-size="9" font-weight="600" letter-spacing="0.8" fill="#7a5c44">O&#39;BRIEN &quot;Q&quot;</text>
<text x="275.0" y="142.0" text-anchor="middle" font-size="9" fill="#aa8c6e">b. 1905</text>
</g>
<g class="node" data-cx="194.0" data-cy="356.0">
<title>Tom Smith</title>
<rect x="129.0" y="300.0" width="130.0" height="112.0" rx="12" fill="#7a4f2d" fill-opacity="0.10" stroke="#7a4f2d" stroke-width="2.5"/>
<circle cx="194.0" cy="330.0" r="21" fill="#8a7a6a" fill-opacity="0.15" stroke="#8a7a6a" stroke-opacity="0.45" stroke-width="1.5"/>
<text x="194.0" y="335.0" text-anchor="middle" font-size="15" font-weight="700" fill="#8a7a6a">TS</text>
<text x="194.0" y="366.0" text-anchor="middle" font-size="11" font-weight="700" fill="#2e1a0e">Tom</text>
<text x="194.0" y="380.0" text-anchor="middle" font-size="9" font-weight="600" letter-spacing="0.8" fill="#7a5c44">SMITH</text>
</g>
</g>
)" + std::string(family_tree_diagram::svgScript()) +
      "\n</svg>\n";
  EXPECT_EQ(buildFamilyTreeSvg(doc, layout, "@I3@", layout.visibleFams(), layout.visibleIds()), expected);
}

TEST(FamilyTreeSvg, ScriptKeepsTheNamesTheDocumentUses) {
  // The script sits in a CDATA section so that characters such as < and & in it need no escaping
  // inside the XML.
  const std::string_view script = family_tree_diagram::svgScript();
  EXPECT_TRUE(script.starts_with("<script><![CDATA["));
  EXPECT_TRUE(script.ends_with("]]></script>"));
  // These are the id, class and attributes that the drawing puts on its viewport group and card
  // groups. The quotes belong to the search, so a longer name that merely contains one of them
  // does not count.
  for (const char* name : {"'viewport'", "'.node'", "'data-cx'", "'data-cy'"}) {
    EXPECT_NE(script.find(name), std::string_view::npos) << name;
  }
  // Only the section's own end may close it.
  EXPECT_EQ(script.find("]]>"), script.size() - std::string_view("]]></script>").size());
}

// The lines of the card group of `id`, from its start tag to its end tag.
std::vector<std::string> cardLines(const std::string& svg, const std::string& dataCx) {
  // The card is found by the text of its centre x, such as "113.0", and the first match wins, so a
  // test must choose an x that no earlier card shares. A missing card gives an empty list.
  std::vector<std::string> lines;
  const std::size_t start = svg.find("<g class=\"node\" data-cx=\"" + dataCx + "\"");
  if (start == std::string::npos) return lines;
  std::size_t at = start;
  // Works because each element of a card stands on its own line and a card holds no nested group:
  // the first line that is exactly </g> closes it.
  while (true) {
    const std::size_t end = svg.find('\n', at);
    lines.push_back(svg.substr(at, end - at));
    at = end + 1;
    if (lines.back() == "</g>") break;
  }
  return lines;
}

// The card stands at y 48, so the name line is at 48 + 66 = 114 and the line after it at 48 + 80 =
// 128. A line that is left out gives its place to the next one, which is why a lifespan can appear
// at 128 instead of 142.
TEST(FamilyTreeSvg, CardTextLines) {
  struct Case {
    const char* name;
    Names names;
    // The card's text lines after the initials.
    std::vector<std::string> texts;
  };
  // The surname line is in capitals by full Unicode rules, so ß becomes SS and the text grows by a
  // letter. A surname standing in for a missing given name keeps its own spelling.
  const std::vector<Case> cases = {
      {"given name only: the lifespan moves up to y + 80",
       {"Ann", "", "F", "1900"},
       {R"(<text x="113.0" y="114.0" text-anchor="middle" font-size="11" font-weight="700" fill="#2e1a0e">Ann</text>)",
        R"(<text x="113.0" y="128.0" text-anchor="middle" font-size="9" fill="#aa8c6e">b. 1900</text>)"}},
      {"surname only: on the name line as written, no surname line",
       {"", "van Dyke", "M", std::nullopt, "1950"},
       {R"(<text x="113.0" y="114.0" text-anchor="middle" font-size="11" font-weight="700" fill="#2e1a0e">van Dyke</text>)",
        R"(<text x="113.0" y="128.0" text-anchor="middle" font-size="9" fill="#aa8c6e">d. 1950</text>)"}},
      {"both names, no dates: no lifespan line",
       {"Ann", "Straße"},
       {R"(<text x="113.0" y="114.0" text-anchor="middle" font-size="11" font-weight="700" fill="#2e1a0e">Ann</text>)",
        R"(<text x="113.0" y="128.0" text-anchor="middle" font-size="9" font-weight="600" letter-spacing="0.8" fill="#7a5c44">STRASSE</text>)"}},
      {"no names: an empty name line",
       {"", "", "U"},
       {R"(<text x="113.0" y="114.0" text-anchor="middle" font-size="11" font-weight="700" fill="#2e1a0e"></text>)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GedcomDocument doc = named(chart_test::tree({"@I1@", "@I2@"}, {}), "@I1@", c.names);
    const std::vector<std::string> lines = cardLines(svgOf(doc, "@I1@", ""), "113.0");
    // Six lines are the least for which begin() + 5 does not pass end() - 1. With fewer, the range
    // below would be invalid.
    ASSERT_GE(lines.size(), 6u);
    // Skips the group tag, title, card rectangle, circle and initials at the front and the closing
    // </g> at the back.
    const std::vector<std::string> texts(lines.begin() + 5, lines.end() - 1);
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(FamilyTreeSvg, SexColoursAreExact) {
  // The match is on the exact capital letter: a lowercase "m" gets the same neutral colour as "U"
  // or no sex at all.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"M", "#4a6fa5"}, {"F", "#9b4a6a"}, {"m", "#8a7a6a"}, {"U", "#8a7a6a"}, {std::nullopt, "#8a7a6a"}};
  for (const auto& [sex, colour] : cases) {
    SCOPED_TRACE(sex.value_or("none"));
    GedcomDocument doc = named(chart_test::tree({"@I1@"}, {}), "@I1@", {"A", "B", sex});
    const std::vector<std::string> lines = cardLines(svgOf(doc, "@I1@", ""), "113.0");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[2].find("stroke=\"" + colour + "\""), std::string::npos) << lines[2];
  }
}

TEST(FamilyTreeSvg, RootCardIsBrownAndOnlyWithARootId) {
  const GedcomDocument doc = coupleWithChild();
  const std::string rootCard =
      R"(fill="#7a4f2d" fill-opacity="0.10" stroke="#7a4f2d" stroke-width="2.5")";
  const std::string withRoot = svgOf(doc, "@I3@", "@I3@");
  // at(2) throws when the card was not found, so a missing card fails the test instead of passing
  // the search that expects npos.
  EXPECT_EQ(cardLines(withRoot, "194.0").at(2).find(rootCard) != std::string::npos, true);
  EXPECT_EQ(cardLines(withRoot, "113.0").at(2).find(rootCard), std::string::npos);
  const std::string whole = svgOf(doc, "@I3@", "");
  // Searches the entire output, script included, so the root's brown may not occur anywhere in it.
  EXPECT_EQ(whole.find("#7a4f2d"), std::string::npos);
  EXPECT_NE(cardLines(whole, "194.0").at(2).find(R"(fill="#fcf8ef" fill-opacity="1" stroke="#8a7a6a")"),
            std::string::npos);
}

TEST(FamilyTreeSvg, FamilyWhoseHusbandHasNoCardKeepsItsBoxAndOtherCurves) {
  GedcomDocument doc = chart_test::tree({"@I1@", "@I2@", "@I3@"},
                                        {{.id = "@F1@", .husband = "@I1@", .wife = "@I2@", .children = {"@I3@"}}});
  // The husband stays in the document and in the family record but is left out of the visible
  // people, so the layout gives him no position.
  FamilyLayout::IdSet people;
  people.insert("@I2@");
  people.insert("@I3@");
  FamilyLayout layout(doc, people, chart_test::allFamilies(doc));
  layout.compute("@I3@");
  ASSERT_FALSE(layout.nodePos().contains("@I1@"));
  const ChartPoint box = layout.unitPos().at("@F1@");
  const std::string svg = buildFamilyTreeSvg(doc, layout, "@I3@", layout.visibleFams(), layout.visibleIds());
  EXPECT_NE(svg.find("<rect x=\"" + family_tree_diagram::n(box.x) + "\" y=\"" + family_tree_diagram::n(box.y) +
                     "\" width=\"72.0\""),
            std::string::npos);
  std::size_t paths = 0;
  // Moving on by one character after each hit counts every path once.
  for (std::size_t at = svg.find("<path "); at != std::string::npos; at = svg.find("<path ", at + 1)) ++paths;
  EXPECT_EQ(paths, 2u);  // the wife's and the child's
  const ChartPoint wife = layout.nodePos().at("@I2@");
  // The curve starts at the middle of the card's lower edge (half of 130 across, 112 down) and
  // ends at the middle of the box's upper edge (half of 72 across).
  EXPECT_NE(svg.find(family_tree_diagram::curveD({wife.x + 65, wife.y + 112}, {box.x + 36, box.y})),
            std::string::npos);
}

TEST(FamilyTreeSvg, MissingRecordsAndPositionsArePassedOver) {
  GedcomDocument doc = coupleWithChild();
  const FamilyLayout layout = laidOut(doc, "@I3@");
  // The family and the wife leave the document after the layout: the box
  // stays, its date and curves go; the wife's card goes.
  const GedcomDocument later = doc.withoutFamily("@F1@").withoutIndividual("@I2@");
  // The added ids have neither a record nor a position. The builder must skip them and still draw
  // the rest.
  FamilyLayout::IdSet families = layout.visibleFams();
  families.insert("@F9@");
  FamilyLayout::IdSet people = layout.visibleIds();
  people.insert("@I9@");
  const std::string svg = buildFamilyTreeSvg(later, layout, "@I3@", families, people);
  EXPECT_NE(svg.find(R"(<rect x="158.0" y="219.0" width="72.0")"), std::string::npos);
  // The box needs only its position from the layout, but the curves need the family record to know
  // whom to join, so without it even John and Tom lose theirs.
  EXPECT_EQ(svg.find("<path "), std::string::npos);
  EXPECT_EQ(svg.find("12 JUN 1925"), std::string::npos);
  EXPECT_TRUE(cardLines(svg, "275.0").empty());
  EXPECT_FALSE(cardLines(svg, "113.0").empty());
}

TEST(FamilyTreeSvg, MarriageDateOnlyWhenItHasText) {
  GedcomDocument doc = married(coupleWithChild(), "@F1@", "");
  // Size 7 is used by the marriage label alone, so its absence means that no label was written,
  // not even an empty one.
  EXPECT_EQ(svgOf(doc, "@I3@", "").find(R"(font-size="7")"), std::string::npos);
  doc = married(doc, "@F1@", "ABT 1925 & <later>");
  EXPECT_NE(svgOf(doc, "@I3@", "").find(R"(fill="#b8872a">ABT 1925 &amp; &lt;later&gt;</text>)"),
            std::string::npos);
}

TEST(FamilyTreeSvg, LongNamesAreWrittenWhole) {
  const std::string longName(300, 'W');
  GedcomDocument doc = named(chart_test::tree({"@I1@"}, {}), "@I1@", {longName, "Smith"});
  // The surrounding > and </text> tie the match to the name line. The title would not match, since
  // the surname follows the name there, and a shortened name would not either.
  EXPECT_NE(svgOf(doc, "@I1@", "").find(">" + longName + "</text>"), std::string::npos);
}

// A decimal comma in the global locale changes nothing: numbers are written
// without the locale.
class CommaDecimals : public std::numpunct<char> {
 protected:
  // With these three overrides a locale-aware stream would write 1234567.0 as 1.234.567,0, which
  // is no valid SVG number.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(FamilyTreeSvg, NumbersHaveOneDecimalUnderAnyLocale) {
  // The new locale owns the facet and deletes it, so there is no matching delete here. The old
  // global locale is kept to be restored at the end, because later tests in the same process would
  // otherwise run with the comma.
  const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
  // The drop is 100 and each control point lies 45% of it from its own end: 200 + 45 = 245 and 300
  // - 45 = 255.
  EXPECT_EQ(family_tree_diagram::curveD({100, 200}, {150, 300}),
            "M100.0,200.0 C100.0,245.0 150.0,255.0 150.0,300.0");
  EXPECT_EQ(family_tree_diagram::n(48), "48.0");
  EXPECT_EQ(family_tree_diagram::n(310.5), "310.5");
  EXPECT_EQ(family_tree_diagram::n(-16), "-16.0");
  // Rounding goes to the nearest tenth, so .04 disappears here and 0.06 below becomes 0.1.
  EXPECT_EQ(family_tree_diagram::n(1234567.04), "1234567.0");
  EXPECT_EQ(family_tree_diagram::n(0.06), "0.1");
  // Points on one level still bend by 16; upwards the controls turn round.
  EXPECT_EQ(family_tree_diagram::curveD({0, 10}, {40, 10}), "M0.0,10.0 C0.0,26.0 40.0,-6.0 40.0,10.0");
  EXPECT_EQ(family_tree_diagram::curveD({0, 100}, {0, 0}), "M0.0,100.0 C0.0,55.0 0.0,45.0 0.0,0.0");
  std::locale::global(saved);
}

TEST(FamilyTreeSvg, ColoursDropAlpha) {
  // The top byte is the alpha and is ignored whatever its value. The remaining three bytes are
  // written as six lowercase digits with leading zeros kept, so 0x00000005 gives #000005.
  EXPECT_EQ(family_tree_diagram::svgHex(0xFFF5EDD8u), "#f5edd8");
  EXPECT_EQ(family_tree_diagram::svgHex(0x80112233u), "#112233");
  EXPECT_EQ(family_tree_diagram::svgHex(0x00ABCDEFu), "#abcdef");
  EXPECT_EQ(family_tree_diagram::svgHex(0xFF000000u), "#000000");
  EXPECT_EQ(family_tree_diagram::svgHex(0x00000005u), "#000005");
}

TEST(FamilyTreeSvg, Escaping) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  // Input is taken as plain text, so an existing &amp; is escaped again. The literal with \x01 is
  // split into pieces because a hex escape would otherwise swallow the b and c that follow, and
  // the zero byte is added as a string of its own because it would end a literal. U+FFFD is an
  // allowed character and stays.
  const std::vector<Case> cases = {
      {"Tom & Jerry <b>", "Tom &amp; Jerry &lt;b&gt;"},
      {"\"O'Hara\"", "&quot;O&#39;Hara&quot;"},
      {"&amp;", "&amp;amp;"},
      {"Zoë 李 🌳", "Zoë 李 🌳"},
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      // Characters XML 1.0 forbids are dropped: C0 controls, an encoded
      // (lone) surrogate, U+FFFE and U+FFFF, and bytes that are no UTF-8.
      {std::string("a\x01" "b\x1f" "c") + std::string(1, '\0') + "d", "abcd"},
      {"x\xED\xA0\x80y", "xy"},
      {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},
      {"x\xFFy\xC3", "xy"},
      {"keep \xEF\xBF\xBD", "keep \xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(family_tree_diagram::escapeXml(c.text), c.escaped) << c.text;
  }
}

// The name is the lowercased surname, then the given name if there is no surname, then "chart" for
// a person with neither. An id that names nobody, the empty one included, gives "family". Spaces
// stay, and letters outside ASCII are lowercased too.
TEST(FamilyTreeSvg, FileNameRule) {
  GedcomDocument doc = chart_test::tree({"@I1@", "@I2@", "@I3@", "@I4@", "@I5@"}, {});
  doc = named(doc, "@I1@", {"Jan", "Van Dyke"});
  doc = named(doc, "@I2@", {"Ann", ""});
  doc = named(doc, "@I3@", {"", ""});
  doc = named(doc, "@I4@", {"Ann", "AC/DC\\Ltd"});
  doc = named(doc, "@I5@", {"", "ÆSIR"});
  struct Case {
    const char* root;
    const char* extension;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"@I1@", "png", "family_tree_van dyke.png"},
      {"@I2@", "svg", "family_tree_ann.svg"},
      {"@I3@", "svg", "family_tree_chart.svg"},
      {"@I9@", "svg", "family_tree_family.svg"},
      {"", "svg", "family_tree_family.svg"},
      // Slashes would make the proposal a path.
      {"@I4@", "png", "family_tree_ac_dc_ltd.png"},
      {"@I5@", "svg", "family_tree_æsir.svg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(family_tree_diagram::fileName(doc, c.root, c.extension), c.name) << c.root;
  }
}

}  // namespace
