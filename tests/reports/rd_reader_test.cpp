/*
 * Pins down how a rich document is read: single values into numbers and texts, a top-level value
 * into an RdDocument, styles into a resolved RdFormat, list positions into markers, and blocks
 * into plain text. The values are built in memory, and reportOf with RdDocument::of turns a body
 * into a document for the style and plain text tests. Number and marker reading run as tables of
 * named rows. Odd input is expected to give an empty or default result, except in RdDocument::of,
 * which throws.
 */
#include "reports/rd_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "reports/rich_document.h"
#include "reports_fixtures.h"

namespace {

using namespace rd_reader;
using namespace rich_document;
using namespace reports_test;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Takes digits as text, so mantissa and exponent can each go far beyond 64 bits. The UDecimal
// constructor takes the exponent first, the reverse of the parameter order here.
ValuePtr decimalOf(const std::string& mantissa, const std::string& exponent) {
  return mk<pelvox::UDecimal>(pelvox::Integer(exponent), pelvox::Integer(mantissa));
}

// ---- Accessors ----

struct IntCase {
  // Becomes the suffix of the test's name, where GoogleTest accepts letters, digits and
  // underscores and needs it unique within the table.
  const char* name;
  ValuePtr value;
  // nullopt means that the value is of a kind rdAsInt doesn't read; a number that is too large
  // gives kMax or kMin instead.
  std::optional<std::int64_t> expected;
};
// GoogleTest finds PrintTo through the argument's namespace, so it must stay beside IntCase; a
// failing row then shows its name.
void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }


class RdAsIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(RdAsIntTest, ReadsOrSaturates) { EXPECT_EQ(rdAsInt(GetParam().value), GetParam().expected); }

// Halves round away from zero: 25 × 10^-1 is 2.5 and gives 3, and -2.5 gives -3. A float is
// refused even when whole (2.0), and a unit is looked through, so 8 pt reads as 8. The 401-digit
// mantissas with an exponent of -10^30 are expected at the bound of their sign, while a mantissa
// of 1 with that exponent gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, RdAsIntTest,
    ::testing::Values(
        IntCase{"integer", integer(42), 42}, IntCase{"annotatedInteger", unitOf("pt", integer(8)), 8},
        IntCase{"decimalHalfUp", decimal(25, -1), 3}, IntCase{"decimalHalfDown", decimal(-25, -1), -3},
        IntCase{"float", floating(2.0), std::nullopt}, IntCase{"text", txt("4"), std::nullopt},
        IntCase{"null", nullptr, std::nullopt},
        IntCase{"integerBeyond64Bits", bigInteger("100000000000000000000000"), kMax},
        IntCase{"negativeIntegerBeyond64Bits", bigInteger("-100000000000000000000000"), kMin},
        IntCase{"decimalBeyond64Bits", decimal(1, 30), kMax}, IntCase{"negativeDecimalBeyond", decimal(-1, 30), kMin},
        IntCase{"decimalInfinite", decimalOf("1", "1000000000000000000000000000000"), kMax},
        IntCase{"decimalVanishing", decimalOf("1", "-1000000000000000000000000000000"), 0},
        IntCase{"decimalNaN", decimalOf("1" + std::string(400, '0'), "-1000000000000000000000000000000"), kMax},
        IntCase{"negativeDecimalNaN", decimalOf("-1" + std::string(400, '0'), "-1000000000000000000000000000000"),
                kMin}),
    [](const auto& info) { return std::string(info.param.name); });

struct DoubleCase {
  const char* name;
  std::function<std::optional<double>()> read;
  std::optional<double> expected;
};
void PrintTo(const DoubleCase& c, std::ostream* os) { *os << c.name; }


class RdNumberReadTest : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(RdNumberReadTest, Reads) {
  const auto actual = GetParam().read();
  const auto expected = GetParam().expected;
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (!expected) return;
  // Infinity minus infinity is NaN, which lies within no tolerance, so EXPECT_NEAR would fail on
  // two equal infinities.
  if (std::isinf(*expected)) {
    EXPECT_EQ(*actual, *expected);
  } else {
    EXPECT_NEAR(*actual, *expected, 1e-9);
  }
}

// Lengths come out in points, 72 to the inch: 20 mm is 20 × 72 / 25.4 = 56.69, and 4 px at 96 to
// the inch is 3. An em is multiplied by the second argument, 1.35 × 10.5 = 14.175; without one, 2
// em gives 21, so the default is 10.5 too. Percent and unknown units pass the bare number through.
// Unlike rdAsInt, rdAsDouble reads floats and lets huge numbers become infinity.
INSTANTIATE_TEST_SUITE_P(
    Table, RdNumberReadTest,
    ::testing::Values(
        DoubleCase{"decimal", [] { return rdAsDouble(decimal(14175, -3)); }, 14.175},
        DoubleCase{"integer", [] { return rdAsDouble(integer(-3)); }, -3.0},
        DoubleCase{"float", [] { return rdAsDouble(floating(2.5)); }, 2.5},
        DoubleCase{"symbol", [] { return rdAsDouble(rdSym("x")); }, std::nullopt},
        DoubleCase{"hugeInteger", [] { return rdAsDouble(bigInteger("1" + std::string(400, '0'))); }, INFINITY},
        DoubleCase{"hugeExponent", [] { return rdAsDouble(decimalOf("1", "1000000000000000000000000000000")); },
                   INFINITY},
        DoubleCase{"tinyExponent", [] { return rdAsDouble(decimalOf("5", "-1000000000000000000000000000000")); },
                   0.0},
        DoubleCase{"millimetres", [] { return rdPoints(unitOf("mm", integer(20))); }, 56.69291338582677},
        DoubleCase{"bareNumber", [] { return rdPoints(integer(12)); }, 12.0},
        DoubleCase{"points", [] { return rdPoints(unitOf("pt", decimal(95, -1))); }, 9.5},
        DoubleCase{"em", [] { return rdPoints(unitOf("em", decimal(135, -2)), 10.5); }, 14.175},
        DoubleCase{"emDefault", [] { return rdPoints(unitOf("em", integer(2))); }, 21.0},
        DoubleCase{"percent", [] { return rdPoints(unitOf("pct", integer(50))); }, 50.0},
        DoubleCase{"centimetres", [] { return rdPoints(unitOf("cm", integer(1))); }, 720.0 / 25.4},
        DoubleCase{"inches", [] { return rdPoints(unitOf("in", integer(2))); }, 144.0},
        DoubleCase{"pixels", [] { return rdPoints(unitOf("px", integer(4))); }, 3.0},
        DoubleCase{"unknownUnit", [] { return rdPoints(unitOf("furlong", integer(4))); }, 4.0},
        DoubleCase{"textLength", [] { return rdPoints(unitOf("mm", txt("4"))); }, std::nullopt},
        DoubleCase{"nullLength", [] { return rdPoints(nullptr); }, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The accessors look through identifier and unit layers but don't convert between kinds: a symbol
// isn't read as a text, nor a text as a reference. The wrong kind gives an empty sequence, null or
// nullopt.
TEST(RdAccessorsTest, KindsAfterUnwrapping) {
  EXPECT_TRUE(rdAsSeq(txt("a")).empty());
  EXPECT_TRUE(rdAsSeq(rdMap({{"a", txt("b")}})).empty());
  EXPECT_TRUE(rdAsSeq(nullptr).empty());
  EXPECT_EQ(rdAsSeq(identified("s", rdSeq({txt("a"), txt("b")}))).size(), 2u);

  const ValuePtr map = rdMap({{"k", txt("v")}});
  EXPECT_EQ(rdAsMap(identified("m", unitOf("u", map))), map);
  EXPECT_EQ(rdAsMap(txt("x")), nullptr);
  EXPECT_EQ(rdAsText(identified("t", txt("hi"))), "hi");
  EXPECT_EQ(rdAsText(rdSym("hi")), std::nullopt);
  EXPECT_EQ(rdSymbolName(rdSym("serif")), "serif");
  EXPECT_EQ(rdReferenceName(rdRef("styles.cell")), "styles.cell");
  EXPECT_EQ(rdReferenceName(txt("styles.cell")), std::nullopt);
}

TEST(RdAccessorsTest, GetTakesTheFirstEntryOfAKey) {
  // Built from raw entries so that the key a occurs twice. rdGet and rdFields both keep its first
  // value, 1, and rdFields folds the three entries into two.
  const auto map = pelvox::mk<pelvox::UMap>(
      std::vector<pelvox::MapEntry>{{"a", txt("1")}, {"b", txt("2")}, {"a", txt("3")}});
  EXPECT_EQ(rdAsText(rdGet(map, "a")), "1");
  EXPECT_EQ(rdGet(map, "z"), nullptr);
  EXPECT_EQ(rdGet(MapPtr{}, "a"), nullptr);
  const RdTable fields = rdFields(map);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(rdAsText(*fields.find("a")), "1");
  EXPECT_TRUE(rdFields(nullptr).empty());
}

// The two lookups are not symmetric. rdIdentifierOf goes through a unit to reach the identifier,
// but rdUnitOf stops at an identifier, so x around 1 mm has no unit.
TEST(RdAccessorsTest, IdentifierLooksInsideUnitReadsOuterLayerOnly) {
  const ValuePtr unitOutside = unitOf("mm", identified("x", integer(1)));
  EXPECT_EQ(rdIdentifierOf(unitOutside), "x");
  EXPECT_EQ(rdUnitOf(unitOutside), "mm");

  const ValuePtr identifierOutside = identified("x", unitOf("mm", integer(1)));
  EXPECT_EQ(rdUnitOf(identifierOutside), std::nullopt);
  EXPECT_EQ(rdIdentifierOf(identifierOutside), "x");
  EXPECT_EQ(rdIdentifierOf(integer(1)), std::nullopt);
  EXPECT_EQ(rdUnitOf(nullptr), std::nullopt);
}

// ---- RdDocument ----

ValuePtr reportOf(ValuePtr body) { return rdMap({{"report", identified("document/x/v0", std::move(body))}}); }

// The text under note is passed over; chart is the first entry that holds a map and becomes the
// body whatever its key, and other comes too late. content() counts the plain text as well, so its
// readers have to skip what isn't a block.
TEST(RdDocumentTest, TakesTheFirstMapEntryAsBody) {
  const ValuePtr body = rdMap({{"title", txt("T")},
                               {"locale", rdMap({{"language", txt("cy")}, {"direction", rdSym("rtl")}})},
                               {"content", rdSeq({txt("skipped")})}});
  const RdDocument doc = RdDocument::of(rdMap({{"note", txt("not a block")}, {"chart", body}, {"other", rdMap({})}}));
  EXPECT_EQ(doc.body(), body);
  EXPECT_EQ(doc.title(), "T");
  EXPECT_EQ(doc.language(), "cy");
  EXPECT_TRUE(doc.rightToLeft());
  EXPECT_EQ(doc.content().size(), 1u);
  EXPECT_EQ(doc.defaults(), nullptr);
  EXPECT_TRUE(doc.root().properties().empty());

  const RdDocument bare = RdDocument::of(reportOf(rdMap({})));
  EXPECT_EQ(bare.title(), "");
  EXPECT_EQ(bare.language(), std::nullopt);
  EXPECT_FALSE(bare.rightToLeft());
  EXPECT_TRUE(bare.styles().empty());
}

// Tries a map whose only entry is a text, an empty map, a text and null. Only invalid_argument is
// caught, so an exception of an unrelated type fails the test too.
TEST(RdDocumentTest, RefusesAValueWithoutABlock) {
  for (const ValuePtr& value : {rdMap({{"report", txt("x")}}), rdMap({}), txt("x"), ValuePtr{}}) {
    try {
      RdDocument::of(value);
      FAIL() << "accepted " << show(value);
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "not a document: no block at the top");
    }
  }
}

// b is dropped because it isn't a map, while c counts as one under its identifier and is stored so
// that as<UMap> finds the map directly. A numbering that isn't a map gives an empty table, not an
// error.
TEST(RdDocumentTest, TablesKeepOnlyMapEntries) {
  const RdDocument doc = RdDocument::of(reportOf(rdMap(
      {{"styles", rdMap({{"a", rdMap({})}, {"b", txt("no")}, {"c", identified("c", rdMap({}))}})},
       {"numbering", txt("none")}})));
  const RdTable styles = doc.styles();
  ASSERT_EQ(styles.size(), 2u);
  EXPECT_EQ(styles.entryAt(0).first, "a");
  EXPECT_EQ(styles.entryAt(1).first, "c");
  EXPECT_NE(pelvox::as<pelvox::UMap>(styles.entryAt(1).second), nullptr);
  EXPECT_TRUE(doc.numbering().empty());
}

// With true, the earliest master marked first wins (first-1), and one marked all serves when there
// is none. With false, the last one marked all wins (all-2); masters marked first or odd aren't
// used, so the answer can be null.
TEST(RdDocumentTest, MasterFor) {
  const auto master = [](const char* appliesTo, const char* doc) {
    return rdMap({{"doc", txt(doc)}, {"applies-to", rdSym(appliesTo)}});
  };
  const auto docOf = [](std::vector<RdField> masters) {
    return RdDocument::of(reportOf(rdMap({{"pages", rdMap(std::move(masters))}})));
  };
  const auto docText = [](const MapPtr& m) { return m ? rdAsText(rdGet(m, "doc")).value_or("?") : "<none>"; };

  const RdDocument onlyAll = docOf({{"sheet", master("all", "sheet")}});
  EXPECT_EQ(docText(onlyAll.masterFor(true)), "sheet");
  EXPECT_EQ(docText(onlyAll.masterFor(false)), "sheet");
  EXPECT_EQ(docText(docOf({}).masterFor(true)), "<none>");

  const RdDocument several = docOf({{"a", master("all", "all-1")},
                                    {"f1", master("first", "first-1")},
                                    {"b", master("all", "all-2")},
                                    {"f2", master("first", "first-2")},
                                    {"odd", master("odd", "odd")}});
  EXPECT_EQ(docText(several.masterFor(true)), "first-1");
  EXPECT_EQ(docText(several.masterFor(false)), "all-2");
  EXPECT_EQ(docText(docOf({{"f", master("first", "f")}}).masterFor(false)), "<none>");
}

// ---- Formats and resolution ----

RdFormat formatOf(std::vector<RdField> properties) {
  RdTable table;
  for (auto& [name, value] : properties) table.insertOrAssign(name, value);
  return RdFormat(std::move(table));
}

// An em in size multiplies the fixed 10.5, so 2 em is 21; a size that isn't a number falls back to
// 10.5 as well.
TEST(RdFormatTest, SizeIsReadAgainstTheFixedEmOtherLengthsAgainstTheFormatSize) {
  EXPECT_DOUBLE_EQ(formatOf({{"size", unitOf("em", integer(2))}}).size(), 21.0);
  EXPECT_DOUBLE_EQ(RdFormat().size(), 10.5);
  EXPECT_DOUBLE_EQ(formatOf({{"size", txt("big")}}).size(), 10.5);

  // A 20 pt block inheriting a line height of 1.35 em: 27 pt.
  const RdFormat root = formatOf({{"size", rdPt(10.5)}, {"line-height", rdEm(1.35)}});
  const ValuePtr block = rdMap({{"format", rdMap({{"size", rdPt(20)}})}});
  // The line height is inherited as 1.35 em, not as the 14.175 pt it came to at the root, which is
  // why it grows with the block's own size.
  const RdFormat resolved = rdResolve(block, root, {});
  EXPECT_DOUBLE_EQ(resolved.size(), 20.0);
  EXPECT_NEAR(*resolved.length("line-height"), 27.0, 1e-9);
  // The size itself in em is still read against 10.5, not the parent's 20.
  const RdFormat child = rdResolve(rdMap({{"format", rdMap({{"size", rdEm(2)}})}}), resolved, {});
  EXPECT_DOUBLE_EQ(child.size(), 21.0);
  // integer() reads the stored number under its unit, so 2 em gives 2 and not 21.
  EXPECT_EQ(child.integer("size"), 2);
  EXPECT_EQ(resolved.length("missing"), std::nullopt);
}

TEST(RdFormatTest, InheritedKeepsOnlyTheInheritedNamesInOrder) {
  const RdFormat format = formatOf({{"space-after", rdPt(5)},
                                    {"colour", txt("#111111")},
                                    {"fill", txt("#eeeeee")},
                                    {"writing-mode", rdSym("horizontal")},
                                    {"family", rdSym("serif")}});
  const RdFormat kept = format.inherited();
  ASSERT_EQ(kept.properties().size(), 3u);
  EXPECT_EQ(kept.properties().entryAt(0).first, "colour");
  EXPECT_EQ(kept.properties().entryAt(1).first, "writing-mode");
  EXPECT_EQ(kept.properties().entryAt(2).first, "family");
  EXPECT_EQ(kept.text("colour"), "#111111");
  EXPECT_EQ(kept.symbol("family"), "serif");
}

RdTable stylesOf(std::vector<RdField> styles) {
  return RdDocument::of(reportOf(rdMap({{"styles", rdMap(std::move(styles))}}))).styles();
}

// basedOn is the reference to the base style, such as styles.cell; null means that the style has
// no base.
ValuePtr styleWith(std::vector<RdField> properties, const char* basedOn = nullptr) {
  return rdMap({{"based-on", basedOn ? rdRef(basedOn) : nullptr}, {"properties", rdMap(std::move(properties))}});
}

TEST(RdResolveTest, ParentThenBaseStyleThenStyleThenFormat) {
  const RdTable styles = stylesOf({
      {"cell", styleWith({{"size", rdPt(9)}, {"colour", txt("#cell00")}, {"padding", rdPt(3)}})},
      {"head-cell", styleWith({{"weight", rdInt(700)}, {"colour", txt("#head00")}}, "styles.cell")},
  });
  // colour is an inherited property and fill is not, so fill must be gone from a node resolved
  // under this block even when no style replaces it.
  const RdFormat block = formatOf({{"colour", txt("#c0c0c0")}, {"fill", txt("#notinh")}});

  const RdFormat plainCell = rdResolve(rdMap({{"style", rdRef("styles.cell")}}), block, styles);
  EXPECT_EQ(plainCell.text("colour"), "#cell00");
  EXPECT_EQ(plainCell.text("fill"), std::nullopt);

  // colour goes from the parent's #c0c0c0 through #cell00 of the base to #head00. padding 3
  // survives from the base because nothing applied later sets it.
  const RdFormat run = rdResolve(rdMap({{"kind", rdSym("text")}, {"style", rdRef("styles.head-cell")}}), block, styles);
  EXPECT_EQ(run.text("colour"), "#head00");
  EXPECT_EQ(run.integer("weight"), 700);
  EXPECT_EQ(run.length("padding"), 3.0);
  // The colour keeps the position the parent gave it.
  EXPECT_EQ(run.properties().entryAt(0).first, "colour");

  // This reference has no prefix before head-cell and the style is still found. The node's own
  // format comes last and replaces colour alone.
  const RdFormat overridden = rdResolve(
      rdMap({{"style", rdRef("head-cell")}, {"format", rdMap({{"colour", txt("#own000")}})}}), block, styles);
  EXPECT_EQ(overridden.text("colour"), "#own000");
  EXPECT_EQ(overridden.integer("weight"), 700);
}

// A base chain ends at a style already visited or at a name missing from the table. That is no
// error: the styles collected up to there still apply.
TEST(RdResolveTest, CyclesAndUnknownStyles) {
  const RdTable styles = stylesOf({
      {"self", styleWith({{"weight", rdInt(700)}}, "styles.self")},
      {"a", styleWith({{"colour", txt("#aaaaaa")}, {"size", rdPt(12)}}, "styles.b")},
      {"b", styleWith({{"colour", txt("#bbbbbb")}, {"slant", rdSym("italic")}}, "styles.a")},
      {"orphan", styleWith({{"slant", rdSym("italic")}}, "styles.missing")},
  });
  const RdFormat parent = formatOf({{"colour", txt("#000000")}});

  const RdFormat self = rdResolve(rdMap({{"style", rdRef("styles.self")}}), parent, styles);
  EXPECT_EQ(self.integer("weight"), 700);
  EXPECT_EQ(self.properties().size(), 2u);

  // "a" applies "b" first and then itself.
  const RdFormat a = rdResolve(rdMap({{"style", rdRef("styles.a")}}), parent, styles);
  EXPECT_EQ(a.text("colour"), "#aaaaaa");
  EXPECT_EQ(a.symbol("slant"), "italic");
  // Entering the same cycle at b turns the order round: a first, then b, so the winning colour
  // depends on which style the node names.
  const RdFormat b = rdResolve(rdMap({{"style", rdRef("styles.b")}}), parent, styles);
  EXPECT_EQ(b.text("colour"), "#bbbbbb");

  const RdFormat unknown = rdResolve(rdMap({{"style", rdRef("styles.nothing")}}), parent, styles);
  EXPECT_EQ(unknown.properties().size(), 1u);
  EXPECT_EQ(unknown.text("colour"), "#000000");
  EXPECT_EQ(rdResolve(rdMap({{"style", rdRef("styles.orphan")}}), parent, styles).symbol("slant"), "italic");
  // A node that is not a map resolves to the parent's inherited properties.
  EXPECT_EQ(rdResolve(txt("run"), parent, styles).text("colour"), "#000000");
}

TEST(RdResolveTest, LongBaseChainsResolveWithoutRecursion) {
  std::vector<RdField> chain;
  constexpr int kStyles = 100000;
  // Each style but the last is based on the next one, s0 on s1 and so on, and sets weight to its
  // own number. Bases apply first, so the 0 of s0 must win over the weights of its bases. A nested
  // call for each of 100,000 styles could exhaust the stack.
  for (int i = 0; i < kStyles; ++i) {
    // The temporary string behind c_str() lives until the whole emplace_back statement ends, so
    // the pointer is valid while styleWith runs.
    chain.emplace_back(std::string("s").append(std::to_string(i)),
                       styleWith({{"weight", rdInt(i)}}, i + 1 < kStyles ? ("styles.s" + std::to_string(i + 1)).c_str()
                                                                        : nullptr));
  }
  const RdTable styles = stylesOf(std::move(chain));
  EXPECT_EQ(rdResolve(rdMap({{"style", rdRef("styles.s0")}}), RdFormat(), styles).integer("weight"), 0);
}

// ---- Counters ----

struct MarkerCase {
  const char* name;
  std::optional<std::string> style;
  std::optional<std::int64_t> start;
  // Position in the list, counted from 0. The number shown is start plus index, with a start of 1
  // when none is given.
  std::int64_t index;
  std::string expected;
};
void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }


class RdListMarkerTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(RdListMarkerTest, Marker) {
  const MarkerCase& c = GetParam();
  const ValuePtr scheme = rdMap({{"style", c.style ? rdSym(*c.style) : nullptr},
                                 {"start", c.start ? rdInt(*c.start) : nullptr}});
  EXPECT_EQ(rdListMarker(scheme, c.index), c.expected);
}

// An index of 1993 with the default start gives 1994, MCMXCIV, and 27 gives 28, AB. Zero has no
// Roman or letter form, so the marker is empty, dot included, but decimal writes 0. An unknown
// style counts in decimal. The sum stops at the 64-bit bounds, so kMax - 1 + 5 stays at kMax, and
// a Roman number that large is written in digits.
INSTANTIATE_TEST_SUITE_P(
    Table, RdListMarkerTest,
    ::testing::Values(MarkerCase{"noStyle", std::nullopt, std::nullopt, 0, "1."},
                      MarkerCase{"unknownStyle", "hebrew", std::nullopt, 2, "3."},
                      MarkerCase{"lowerRoman0", "lower-roman", std::nullopt, 0, "i."},
                      MarkerCase{"lowerRoman1", "lower-roman", std::nullopt, 1, "ii."},
                      MarkerCase{"lowerRoman2", "lower-roman", std::nullopt, 2, "iii."},
                      MarkerCase{"lowerRoman3", "lower-roman", std::nullopt, 3, "iv."},
                      MarkerCase{"upperRoman", "upper-roman", std::nullopt, 1993, "MCMXCIV."},
                      MarkerCase{"upperAlpha27", "upper-alpha", std::nullopt, 27, "AB."},
                      MarkerCase{"lowerAlpha", "lower-alpha", std::nullopt, 25, "z."},
                      MarkerCase{"decimalStart0", "decimal", 0, 0, "0."},
                      MarkerCase{"decimalNegative", "decimal", -5, 2, "-3."},
                      MarkerCase{"lowerRomanStart0", "lower-roman", 0, 0, ""},
                      MarkerCase{"lowerRomanStart0Next", "lower-roman", 0, 1, "i."},
                      MarkerCase{"alphaStart0", "upper-alpha", 0, 0, ""},
                      MarkerCase{"none0", "none", std::nullopt, 0, ""},
                      MarkerCase{"none5", "none", 3, 5, ""},
                      MarkerCase{"startNearTheBound", "decimal", kMax - 1, 5, "9223372036854775807."},
                      MarkerCase{"startNearTheLowerBound", "decimal", kMin, -1, "-9223372036854775808."},
                      MarkerCase{"romanNearTheBound", "upper-roman", kMax, 3, "9223372036854775807."}),
    [](const auto& info) { return std::string(info.param.name); });

// Letters count without a zero: 26 is Z, 27 goes on with AA, and 703 = 26 × 26 + 26 + 1 is AAA.
// Zero and negative numbers have no letters and give an empty text.
TEST(RdCounterTest, LettersAndNumerals) {
  const std::vector<std::pair<std::int64_t, std::string>> letters{
      {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {0, ""}, {-4, ""}};
  for (const auto& [n, expected] : letters) EXPECT_EQ(rdCounter("upper-alpha", n), expected) << n;
  EXPECT_EQ(rdCounter("lower-alpha", 703), "aaa");
  EXPECT_EQ(rdCounter("upper-alpha", kMax), "CRPXNLSKVLJFHG");

  EXPECT_EQ(rdCounter("upper-roman", 4000), "MMMM");
  EXPECT_EQ(rdCounter("lower-roman", 49), "xlix");
  EXPECT_EQ(rdCounter("upper-roman", 0), "");
  EXPECT_EQ(rdCounter("upper-roman", -1), "");
  // Above 3999 each further thousand adds an M, up to a thousand of them at 1,000,000. The next
  // number switches to digits, which keeps the length of the text bounded.
  EXPECT_EQ(rdCounter("upper-roman", kRomanLimit), std::string(1000, 'M'));
  EXPECT_EQ(rdCounter("upper-roman", kRomanLimit + 1), "1000001");

  EXPECT_EQ(rdCounter(std::nullopt, -12), "-12");
  EXPECT_EQ(rdCounter("none", 7), "");
  EXPECT_EQ(rdListMarker(nullptr, 0), "1.");
}

// ---- Plain text ----

ValuePtr para(const std::string& text) { return rdParagraph({txt(text)}, "body"); }
ValuePtr block(const char* kind, std::vector<ValuePtr> children) {
  return rdMap({{"block", rdSym(kind)}, {"children", rdSeq(std::move(children))}});
}

std::string plainTextOf(std::vector<ValuePtr> content, ValuePtr numbering = nullptr) {
  return rdPlainText(
      RdDocument::of(reportOf(rdMap({{"numbering", std::move(numbering)}, {"content", rdSeq(std::move(content))}}))));
}

TEST(RdPlainTextTest, ListItems) {
  // The blocks of an item are joined on one line with spaces, the one in the nested group
  // included. With the style none there is no marker, and no space is left before A.
  const ValuePtr item = block("list-item", {para("A"), block("group", {para("B")})});
  const auto schemes = [](const char* style) {
    return rdMap({{"children", rdMap({{"style", rdSym(style)}})}});
  };
  EXPECT_EQ(plainTextOf({rdList({item})}, schemes("lower-roman")), "i. A B");
  EXPECT_EQ(plainTextOf({rdList({item})}, schemes("none")), "A B");
  // Without numbering schemes a list counts in decimal from 1; a bare scheme
  // name is accepted too.
  EXPECT_EQ(plainTextOf({rdList({item, item})}), "1. A B\n2. A B");
  const ValuePtr bareName = rdMap({{"block", rdSym("list")}, {"numbering", rdRef("children")},
                                   {"children", rdSeq({item})}});
  EXPECT_EQ(plainTextOf({bareName}, schemes("upper-alpha")), "A. A B");
}

TEST(RdPlainTextTest, TablesSectionsAndOtherBlocks) {
  const ValuePtr cell1 = block("table-cell", {para("1")});
  const ValuePtr cellX = block("table-header", {para("x")});
  const ValuePtr cellEmpty = block("table-cell", {para("")});
  // The caption takes a line of its own and the cells of a row are joined with bars. The empty
  // third cell still counts, which is why the row ends with a separator; the text hidden must not
  // appear.
  const ValuePtr table = rdTable({rdCaption({txt("Children")}), rdRow({cell1, cellX, cellEmpty})}, {txt("hidden")});
  EXPECT_EQ(plainTextOf({table}), "Children\n1 | x | ");

  const ValuePtr section = rdSection({para("inside"), block("quotation", {para("quoted")})}, "generation-1",
                                     {txt("Generation "), txt("1")});
  const ValuePtr figure = rdMap({{"block", rdSym("figure")}, {"name", rdSeq({txt("drawing")})}});
  const ValuePtr term = rdMap({{"block", rdSym("term")}, {"content", rdSeq({txt("term")})}});
  const ValuePtr separator = rdMap({{"block", rdSym("separator")}});
  // The title's two runs join into the first line, and the section's blocks follow, one to a line.
  // Three items lie between quoted and term, but they leave just one empty line; the empty map at
  // the end adds none.
  EXPECT_EQ(plainTextOf({section, txt("not a block"), figure, separator, term, rdMap({})}),
            "Generation 1\ninside\nquoted\n\nterm");
  EXPECT_EQ(plainTextOf({}), "");
}

TEST(RdPlainTextTest, RunsText) {
  // A break gives a line feed, a link the text of its content, and a marker its own text; the
  // identifier around f is looked through. The page-number reference, the run without text, the
  // unknown kind, the entry without a kind and the integer add nothing. The third argument of
  // rdRun doesn't keep b or d out.
  const ValuePtr runs = rdSeq({
      txt("a"),
      rdMap({{"kind", rdSym("break")}}),
      rdRun("b", nullptr, "withheld"),
      rdMap({{"kind", rdSym("tab")}}),
      rdMap({{"kind", rdSym("link")}, {"to", rdRef("p-I1")}, {"content", rdSeq({txt("c"), rdRun("d", nullptr, "x")})}}),
      rdReference("page-number"),
      rdMap({{"kind", rdSym("marker")}, {"text", txt("e")}}),
      rdMap({{"kind", rdSym("text")}}),
      rdMap({{"kind", rdSym("picture")}, {"text", txt("no")}}),
      rdMap({{"text", txt("no kind")}}),
      integer(5),
      identified("x", txt("f")),
  });
  EXPECT_EQ(rdRunsText(runs), "a\nb\tcdef");
  EXPECT_EQ(rdRunsText(txt("not a sequence")), "");
}

TEST(RdPlainTextTest, DeepNestingIsCutNotOverflowed) {
  ValuePtr nested = para("deep");
  // The walk has a depth limit: text 100,000 groups down is left out without an error or an empty
  // line, and the block before the nest is still read.
  for (int i = 0; i < 100000; ++i) nested = block("group", {nested});
  EXPECT_EQ(plainTextOf({para("top"), nested}), "top");

  // Links nest through runs and not through blocks, so the limit on that path needs its own check.
  ValuePtr link = rdSeq({txt("x")});
  for (int i = 0; i < 100000; ++i) link = rdSeq({rdMap({{"kind", rdSym("link")}, {"content", link}})});
  EXPECT_EQ(rdRunsText(link), "");
}

}  // namespace
