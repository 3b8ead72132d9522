// Keys, labels and the writing of keys and symbols that would read as
// literals; unique keys and the one map from xref to key.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "converter/pvox_conversion.h"
#include "converter/pvox_genealogy_service.h"
#include "pelvox/parser.h"
#include "pvox_conversion_test_support.h"

namespace {

namespace svc = pvox_genealogy_service;

// Pins how names become keys, labels and written symbols, and how one conversion keeps its keys
// unique. The table cases call the plain functions directly, while the later tests drive a
// svc::Conv, which remembers each key it has given. recordKeyFor, place and declare add to that
// state, keyOf and recordKeyOf read it, and build writes a document that the Pelvox parser must
// accept. Because a key depends on what was given before it, the order of the calls in a test
// decides which name gets a suffix.
struct KeyCase {
  const char* name;
  std::string text;
  std::string key;
};

// Shown by its name in test listings.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class DocumentKey : public testing::TestWithParam<KeyCase> {};

TEST_P(DocumentKey, FollowsTheKeyRule) { EXPECT_EQ(svc::key(GetParam().text), GetParam().key); }

INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentKey,
    testing::Values(KeyCase{"PersonXref", "@I12@", "i12"}, KeyCase{"FamilyXref", "@F3@", "f3"},
                    KeyCase{"LeadingDigit", "@1@", "n1"}, KeyCase{"OnlyAtSigns", "@@", ""},
                    KeyCase{"RepeatedAtSigns", "@@I@1@@", "i-1"}, KeyCase{"Text", "Ahnen Tafel (2)", "ahnen-tafel-2"},
                    KeyCase{"AccentsAreNoLetters", "Saint-\xC3\x89milion", "saint-milion"},
                    KeyCase{"KelvinSignLowerCasesToK", "@\xE2\x84\xAA" "1@", "k1"},
                    KeyCase{"DottedCapitalIGivesACombiningDot", "@\xC4\xB0" "1@", "i-1"},
                    KeyCase{"SharpSStaysOutside", "Stra\xC3\x9F" "e", "stra-e"},
                    KeyCase{"EdgesTrimmed", "--a  b--", "a-b"}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(DocumentLabel, FromTheFileName) {
  // Directories end at either kind of slash. The results fit taking off one ".ged" and then one
  // ".GED": "tree.GED.ged" loses both, "tree.ged.GED" only the last, and "mixed.Ged" neither. A
  // name that keys to nothing leaves the middle part of the label empty.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\trees\\Family Tree.GED", "genealogy/family-tree/v0"},
      {"smith.ged", "genealogy/smith/v0"},
      {"9th line.ged", "genealogy/n9th-line/v0"},
      {"/home/a/tree.GED.ged", "genealogy/tree/v0"},
      {"tree.ged.GED", "genealogy/tree-ged/v0"},
      {"mixed.Ged", "genealogy/mixed-ged/v0"},
      {"@@.ged", "genealogy//v0"},
  };
  for (const auto& [fileName, label] : cases) EXPECT_EQ(svc::defaultLabel(fileName), label) << fileName;
}

TEST(DocumentLabel, IsoDate) {
  EXPECT_EQ(svc::isoDate({2024, 3, 7}), "2024-03-07");
  // Years are padded to four digits, so 950 becomes "0950".
  EXPECT_EQ(svc::isoDate({950, 12, 31}), "0950-12-31");
}

// Keys and symbols that the format would read as literals are quoted, so a
// place called "Nan" or an event type "Null" still converts.
TEST(LiteralLookingNames, AreQuoted) {
  // Only a whole word that reads as a literal is quoted, in upper or lower case, so "nan-x" stays
  // bare. An empty name and one with a leading hyphen are quoted too. In a symbol the colon stays
  // outside the quotes.
  EXPECT_EQ(svc::keyText("i12"), "i12");
  EXPECT_EQ(svc::keyText("nan"), "\"nan\"");
  EXPECT_EQ(svc::keyText("Null"), "\"Null\"");
  EXPECT_EQ(svc::keyText("inf"), "\"inf\"");
  EXPECT_EQ(svc::keyText(""), "\"\"");
  EXPECT_EQ(svc::keyText("-x"), "\"-x\"");
  EXPECT_EQ(svc::keyText("nan-x"), "nan-x");
  EXPECT_EQ(svc::symbolText("false"), ":\"false\"");
  EXPECT_EQ(svc::symbolText("other"), ":other");
  for (const char* name : {"true", "false", "null", "nan", "inf", "TRUE", "Nan", "", "-inf", "a b"}) {
    // Each name is written as both key and value of a one-line document and parsed back. Without
    // the quotes the key or the symbol could come back as a literal instead of a name.
    const std::string text = svc::keyText(name) + " " + svc::symbolText(name) + "\n";
    const pelvox::PelvoxDocument document = pelvox::parse(text);
    const auto block = pelvox::as<pelvox::UMap>(document.body);
    ASSERT_NE(block, nullptr) << name;
    ASSERT_EQ(block->size(), 1u) << name;
    EXPECT_EQ(block->entries()[0].key.text(), name);
    const auto symbol = pelvox::as<pelvox::USymbol>(block->entries()[0].value);
    ASSERT_NE(symbol, nullptr) << name;
  }
}

// Returns a new Conv for each test, since keys left over from another test would add suffixes to
// the expected ones.
svc::Conv emptyConv() {
  return svc::Conv("t.ged", "genealogy/t/v0", "", "2024-03-07", {}, {}, true);
}

TEST(UniqueKeys, TheXSuffixRule) {
  svc::UniqueKeys keys;
  // "-x" is appended until the key is free, and the result is taken as well. The last call asks
  // for "a-x", finds it and "a-x-x" in use, and so gets "a-x-x-x".
  EXPECT_EQ(keys.give("a"), "a");
  EXPECT_EQ(keys.give("a"), "a-x");
  EXPECT_EQ(keys.give("a"), "a-x-x");
  EXPECT_EQ(keys.give("a-x"), "a-x-x-x");
  EXPECT_TRUE(keys.contains("a-x-x"));
}

// Two xrefs that give one key get two keys, and each pointer finds the key
// its own record was given.
TEST(UniqueKeys, EveryXrefResolvesToTheKeyItWasGiven) {
  using Kind = svc::Conv::RecordKind;
  svc::Conv conv = emptyConv();
  EXPECT_EQ(conv.recordKeyFor("@I1@", Kind::kPerson), "i1");
  EXPECT_EQ(conv.recordKeyFor("@i1@", Kind::kPerson), "i1-x");
  // "I-1" and "I_1" both key to "i-1", so the second of them takes the suffix.
  EXPECT_EQ(conv.recordKeyFor("@I-1@", Kind::kPerson), "i-1");
  EXPECT_EQ(conv.recordKeyFor("@I_1@", Kind::kPerson), "i-1-x");
  EXPECT_EQ(conv.keyOf("@I1@", Kind::kPerson), "i1");
  EXPECT_EQ(conv.keyOf("@i1@", Kind::kPerson), "i1-x");
  EXPECT_EQ(conv.keyOf("@I_1@", Kind::kPerson), "i-1-x");
  // An xref that no record has gives an empty key, not an error.
  EXPECT_EQ(conv.keyOf("@X9@", Kind::kPerson), "");
  // A repeated xref names its first record.
  EXPECT_EQ(conv.recordKeyFor("@I1@", Kind::kPerson), "i1-x-x");
  EXPECT_EQ(conv.keyOf("@I1@", Kind::kPerson), "i1");
}

// Records of different kinds that share an xref: a pointer names the first
// record of the kind it expects, and the first record of any kind when no
// record of that kind has the xref.
TEST(UniqueKeys, AnXrefSharedAcrossKindsResolvesByKind) {
  using Kind = svc::Conv::RecordKind;
  svc::Conv conv = emptyConv();
  EXPECT_EQ(conv.recordKeyFor("@X1@", Kind::kFamily), "x1");
  EXPECT_EQ(conv.recordKeyFor("@X1@", Kind::kPerson), "x1-x");
  EXPECT_EQ(conv.recordKeyFor("@X1@", Kind::kPerson), "x1-x-x");
  EXPECT_EQ(conv.recordKeyFor("@X1@", Kind::kFamily), "x1-x-x-x");
  EXPECT_EQ(conv.keyOf("@X1@", Kind::kPerson), "x1-x");
  EXPECT_EQ(conv.keyOf("@X1@", Kind::kFamily), "x1");
  // No media record has this xref, so keyOf falls back to the family, which came first.
  // recordKeyOf has no such fallback and returns null.
  EXPECT_EQ(conv.keyOf("@X1@", Kind::kMedia), "x1");
  EXPECT_EQ(conv.recordKeyOf("@X1@", Kind::kMedia), nullptr);
  ASSERT_NE(conv.recordKeyOf("@X1@", Kind::kPerson), nullptr);
  EXPECT_EQ(*conv.recordKeyOf("@X1@", Kind::kPerson), "x1-x");
}

TEST(UniqueKeys, RecordsWhoseXrefsGiveOneKeyConvert) {
  const svc::Parsed parsed =
      svc::parseGedcom("0 @I1@ INDI\n0 @i1@ INDI\n0 @I1@ INDI\n0 @F1@ FAM\n1 HUSB @i1@\n0 @f1@ FAM\n0 TRLR\n");
  svc::Conv conv = emptyConv();
  const std::string text = conv.build(parsed.roots);
  EXPECT_NO_THROW(pelvox::parse(text));
  std::vector<std::string> keys;
  for (const auto& [key, node] : conv.individuals) keys.push_back(key);
  // The third person repeats the first one's xref and is still converted under a key of its own.
  EXPECT_EQ(keys, (std::vector<std::string>{"i1", "i1-x", "i1-x-x"}));
  EXPECT_EQ(conv.keyOf("@i1@", svc::Conv::RecordKind::kPerson), "i1-x");
  EXPECT_EQ(conv.keyOf("@f1@", svc::Conv::RecordKind::kFamily), "f1-x");
}

// References name records by bare keys: a record without an xref, or with an
// xref that keys to nothing or to a literal, still gets a key a reference can
// name, and the document parses (these once built "-> @record/\"\"").
TEST(UniqueKeys, RecordsWhoseXrefsCannotStandBareConvert) {
  struct Case {
    const char* gedcom;
    std::vector<std::string> keys;
  };
  // "@-@" keys to nothing and falls back to "record", like a person without an xref. "@TRUE@" keys
  // to the literal "true" and moves on to "true-x", which pushes "@true@" to "true-x-x". Families
  // are not in the expected lists, which hold the keys of individuals only.
  const Case cases[] = {
      {"0 INDI\n", {"record"}},
      {"0 @-@ INDI\n0 INDI\n1 FAMS @F1@\n0 @F1@ FAM\n1 HUSB @-@\n", {"record", "record-x"}},
      {"0 @TRUE@ INDI\n1 NAME A\n0 @true@ INDI\n0 @NULL@ FAM\n1 WIFE @TRUE@\n", {"true-x", "true-x-x"}},
      {"0 @I1@ INDI\n0 INDI\n0 INDI\n", {"i1", "record", "record-x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gedcom);
    const svc::Parsed parsed = svc::parseGedcom(c.gedcom);
    svc::Conv conv = emptyConv();
    const std::string text = conv.build(parsed.roots);
    EXPECT_NO_THROW(pelvox::parse(text));
    std::vector<std::string> keys;
    for (const auto& [key, node] : conv.individuals) keys.push_back(key);
    EXPECT_EQ(keys, c.keys);
    EXPECT_NO_THROW(
        PvoxGenealogyService::convertGedcom(c.gedcom, false, "t.ged", {.today = pvox_conversion_test::fixedToday}));
  }
}

TEST(UniqueKeys, PlacesThatGiveOneKey) {
  svc::Conv conv = emptyConv();
  // The outer blanks are trimmed before spellings are compared, so the first two calls are one
  // place. "NaN" is another spelling with the same key and takes the suffix. Unlike a record, a
  // place may keep the key "nan", which is then written in quotes.
  EXPECT_EQ(conv.place(" Nan "), "nan");
  EXPECT_EQ(conv.place("Nan"), "nan");
  EXPECT_EQ(conv.place("NaN"), "nan-x");
  EXPECT_EQ(conv.placeOrder, (std::vector<std::string>{"Nan", "NaN"}));
  const pelvox::PelvoxDocument document = pelvox::parse(conv.build({}));
  EXPECT_EQ(pvox_conversion_test::keysAt(document, "places"), (std::vector<std::string>{"nan", "nan-x"}));
  EXPECT_EQ(conv.counts.at("places"), 2);
}

TEST(Declarations, SortedByKeyWithLiteralLookingSymbolsQuoted) {
  svc::Conv conv = emptyConv();
  conv.declare("event-types", "retirement", "retired", "other");
  conv.declare("event-types", "null", "a null event", "other");
  conv.declare("attribute-types", "x", "an x", "other");
  // Declaring the same name in the same vocabulary again replaces the earlier entry, so four calls
  // leave three rows.
  conv.declare("attribute-types", "x", "an x, replaced", "other");
  const pelvox::PelvoxDocument document = pelvox::parse(conv.build({}));
  const auto table = pelvox::as<pelvox::USeq>(pvox_conversion_test::bodyAt(document, "declared"));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->items().size(), 3u);
  const auto cell = [&](std::size_t row, std::string_view column) {
    return pvox_conversion_test::show(pelvox::as<pelvox::UMap>(table->items()[row])->get(column));
  };
  EXPECT_EQ(cell(0, "extends"), "attribute-types");
  EXPECT_EQ(cell(0, "value"), ":x");
  EXPECT_EQ(cell(0, "means"), "an x, replaced");
  EXPECT_EQ(cell(0, "nearest"), ":other");
  EXPECT_EQ(cell(1, "value"), ":\"null\"");
  EXPECT_EQ(cell(2, "value"), ":retirement");
  EXPECT_EQ(conv.counts.at("declarations"), 3);
}

}  // namespace
