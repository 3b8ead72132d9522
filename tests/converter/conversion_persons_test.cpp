// Personas, persons and names: the name grammar, name uses, married names,
// sensitivity, identifiers, same-as claims, attributes and a whole fixture
// that the gate accepts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "converter/pvox_conversion.h"
#include "converter/pvox_genealogy_service.h"
#include "gate/pvox_gate.h"
#include "pelvox/parser.h"
#include "pvox_conversion_test_support.h"

namespace {

namespace svc = pvox_genealogy_service;
using pvox_conversion_test::bodyAt;
using pvox_conversion_test::keysAt;
using pvox_conversion_test::show;

using pvox_conversion_test::convert;

// Parses GEDCOM text and holds a conversion state next to it, so that a test can call one step of
// the converter, such as allNames or sensitivity, without running a whole conversion. The steps
// take nodes out of parsed and leave counts and declarations behind in conv. Each test therefore
// builds its own fixture; a shared one would carry counts from one case into the next.
struct Fixture {
  svc::Parsed parsed;
  // The file name given here comes back in expected text: the authority written for a confidential
  // record ends with "in smith.ged, and names no other authority". Changing it means changing that
  // case too.
  svc::Conv conv{"smith.ged", "genealogy/smith/v0", "", "2024-03-07", {}, {}, true};
  explicit Fixture(const std::string& gedcom) { parsed = svc::parseGedcom(gedcom); }
  const svc::Node& root(std::size_t i = 0) const { return *parsed.roots.at(i); }
  // A counter that was never raised has no entry, and find then gives null. Reading that as 0 lets
  // a case expect 0 without the counter having to exist.
  std::int64_t counter(std::string_view name) const {
    const std::int64_t* n = conv.counts.find(name);
    return n ? *n : 0;
  }
};

// The parts are the expected rows as the converter writes them, in order and with their quotes.
// The name becomes part of the test's name, so it must be unique in the list and hold no spaces or
// punctuation.
struct NameCase {
  const char* name;
  const char* lines;  // the NAME line and its sub-lines
  std::vector<std::string> parts;
};

class NameParts : public testing::TestWithParam<NameCase> {};

// The lines of a case start at level 1, so a level 0 record is put before them for the NAME to
// hang under. Only the first half of what partsOf returns is compared.
TEST_P(NameParts, FollowTheSlashes) {
  Fixture f(std::string("0 @I1@ INDI\n") + GetParam().lines);
  EXPECT_EQ(svc::partsOf(*f.root().first("NAME")).first, GetParam().parts);
}

// Text before the slashes is the given name, between them the family name, after them the suffix.
// A single slash encloses nothing, so neither name is taken from "John /Smith". TYPE Married turns
// the slashed part into :married. Where piece lines such as GIVN and SURN exist they replace the
// value: x, y and z do not appear in the result.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameParts,
    testing::Values(
        NameCase{"GivenFamilySuffix", "1 NAME John Paul /Smith/ Jr.\n",
                 {"| \"John Paul\" :given", "| \"Smith\" :family", "| \"Jr.\" :suffix"}},
        NameCase{"SingleSlash", "1 NAME John /Smith\n", {"| \"\" :unknown-given", "| \"\" :unknown-family"}},
        NameCase{"NoSlash", "1 NAME Mary\n", {"| \"Mary\" :given", "| \"\" :unknown-family"}},
        NameCase{"MarriedType", "1 NAME /Smith/\n2 TYPE Married\n", {"| \"\" :unknown-given", "| \"Smith\" :married"}},
        NameCase{"Pieces", "1 NAME x /y/ z\n2 NPFX Dr\n2 GIVN Ann\n2 SPFX van\n2 SURN Berg\n2 NSFX III\n",
                 {"| \"Dr\" :prefix", "| \"Ann\" :given", "| \"van\" :particle", "| \"Berg\" :family",
                  "| \"III\" :suffix"}},
        NameCase{"QuotesEscaped", "1 NAME Jo \"Red\" /O\"Neil/\n",
                 {"| \"Jo \\\"Red\\\"\" :given", "| \"O\\\"Neil\" :family"}}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// One NAME with four alternative forms under it, then two ALIA lines. The ALIA that holds text
// becomes a name; the one that points at @I2@ does not, which is why six names are expected and
// not seven.
TEST(Names, MarriedAndOtherForms) {
  Fixture f("0 @I1@ INDI\n1 NAME Mary /Smith/\n2 _MARNM Jones\n2 NICK Polly\n2 _AKA Molly /Brown/\n2 ROMN Mari\n"
            "1 ALIA May /Smythe/\n2 PHRASE said so\n1 ALIA @I2@\n");
  // The result is not in file order: the NAME comes first, then ROMN, NICK, _MARNM, _AKA and last
  // the ALIA, although _MARNM stands first under the NAME. The indexes below rely on this order.
  const std::vector<svc::NameRec> names = f.conv.allNames(f.root());
  // This has to stop the test on a mismatch, because the lines below index up to names[5].
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[0].use, ":as-recorded");
  EXPECT_EQ(names[1].what, "ROMN");
  EXPECT_EQ(names[1].use, ":transliteration");
  // The romanised form refers to its original by the NAME value as written, slashes included, not
  // by the parsed parts.
  EXPECT_EQ(names[1].romanisationOf, "Mary /Smith/");
  EXPECT_EQ(names[1].scheme, "not stated by the file");
  EXPECT_EQ(names[1].note, "The file wrote this name as ROMN");
  EXPECT_EQ(names[2].parts, std::vector<std::string>{"| \"Polly\" :nickname"});
  EXPECT_EQ(names[3].what, "_MARNM");
  EXPECT_EQ(names[3].use, ":assumed");
  // _MARNM gives only a surname. The given name is borrowed from the NAME above it, so "Jones"
  // under "Mary /Smith/" yields Mary and Jones, and the birth surname Smith is left out.
  EXPECT_EQ(names[3].parts, (std::vector<std::string>{"| \"Mary\" :given", "| \"Jones\" :married"}));
  EXPECT_EQ(names[4].parts, (std::vector<std::string>{"| \"Molly\" :given", "| \"Brown\" :family"}));
  EXPECT_EQ(names[5].what, "ALIA");
  // The PHRASE is kept as a marker behind the sentence on the tag, with a blank line between the
  // two.
  EXPECT_EQ(names[5].note, "The file wrote this name as ALIA\n\nGEDCOM PHRASE: said so");
}

// The type field holds complete GEDCOM lines, not just the word, so that a case can add a PHRASE
// below its TYPE or leave the line out altogether.
struct UseCase {
  const char* name;
  const char* type;
  const char* use;
  const char* declared;  // "" when nothing is declared
};

class NameUses : public testing::TestWithParam<UseCase> {};

// nameUse does two things: it returns the use and, for a word outside the known ones, records a
// declaration in conv. It has to be called before the declarations are looked at.
TEST_P(NameUses, ReadTheType) {
  const UseCase& c = GetParam();
  Fixture f(std::string("0 @I1@ INDI\n1 NAME A /B/\n") + c.type);
  EXPECT_EQ(f.conv.nameUse(*f.root().first("NAME")), c.use);
  if (*c.declared) {
    // Declarations are keyed by section and word, as in "name-uses/professional". The case holds
    // the word alone, without the colon that the returned use carries.
    const svc::Declaration* row = f.conv.declarations.find(std::string("name-uses/") + c.declared);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->nearest, "as-recorded");
  } else {
    // A use that needs no declaration must leave none behind, so the whole table is checked and
    // not just one key.
    EXPECT_TRUE(f.conv.declarations.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameUses,
    testing::Values(UseCase{"None", "", ":as-recorded", ""}, UseCase{"Birth", "2 TYPE birth\n", ":legal", ""},
                    UseCase{"Maiden", "2 TYPE MAIDEN\n", ":legal", ""}, UseCase{"Aka", "2 TYPE aka\n", ":called-by", ""},
                    UseCase{"Immigrant", "2 TYPE immigrant\n", ":assumed", ""},
                    UseCase{"Professional", "2 TYPE professional\n", ":professional", "professional"},
                    UseCase{"OtherWithPhrase", "2 TYPE OTHER\n3 PHRASE Stage name\n", ":stage-name", "stage-name"},
                    UseCase{"Punctuation", "2 TYPE ???\n", ":as-recorded", ""}),
    [](const testing::TestParamInfo<UseCase>& info) { return std::string(info.param.name); });

// The fields are the exact text expected, line ends and indent included, and are empty when the
// restriction adds nothing to the person.
struct ResnCase {
  const char* name;
  const char* value;
  const char* fields;
  std::int64_t unknown;
};

class Sensitivity : public testing::TestWithParam<ResnCase> {};

// The second argument of sensitivity is the indent put before each line it writes, which is why
// the expected fields begin with two spaces.
TEST_P(Sensitivity, FromResn) {
  Fixture f(std::string("0 @I1@ INDI\n1 RESN ") + GetParam().value + "\n");
  EXPECT_EQ(f.conv.sensitivity(f.root(), "  "), GetParam().fields);
  EXPECT_EQ(f.counter("restrictions-with-an-unknown-word"), GetParam().unknown);
}

// When confidential and privacy stand together, confidential decides, and the authority quotes the
// whole RESN value as the file wrote it. An unknown word writes no field and is only counted. The
// two empty entries after "privacy,," are skipped, so the count stays 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sensitivity,
    testing::Values(
        ResnCase{"ConfidentialWins", "confidential, privacy",
                 "  sensitivity :restricted-by-law\n  authority \"the file marks this RESN confidential, privacy in "
                 "smith.ged, and names no other authority\"\n",
                 0},
        ResnCase{"PrivacyAlone", "Privacy", "  sensitivity :living\n", 0},
        ResnCase{"UnknownWord", "secret", "", 1}, ResnCase{"EmptyWordsIgnored", "privacy,,", "  sensitivity :living\n", 0}),
    [](const testing::TestParamInfo<ResnCase>& info) { return std::string(info.param.name); });

// attributeSpan returns the start and the end of a date as two texts, and an empty one means that
// side is not stated. "FROM 1900 TO 1910" fills both, "to 1910" only the end, and "ABT 1900" and
// "FROM 1900" leave the end empty. The date is passed in directly, so the fixture needs no GEDCOM
// lines.
TEST(Attributes, SpansOfDates) {
  Fixture f("");
  EXPECT_EQ(f.conv.attributeSpan("FROM 1900 TO 1910").first.empty(), false);
  EXPECT_EQ(f.conv.attributeSpan("FROM 1900 TO 1910").second.empty(), false);
  EXPECT_EQ(f.conv.attributeSpan("to 1910").first, "");
  EXPECT_NE(f.conv.attributeSpan("to 1910").second.find("1910"), std::string::npos);
  EXPECT_NE(f.conv.attributeSpan("ABT 1900").first.find("1900"), std::string::npos);
  EXPECT_EQ(f.conv.attributeSpan("ABT 1900").second, "");
  EXPECT_EQ(f.conv.attributeSpan("FROM 1900").second, "");
}

// One fixture with every kind of name, sex with evidence, restrictions,
// identifiers, aliases and attributes: it converts, parses and the gate
// finds nothing wrong.
const char* const kFixture =
    "0 HEAD\n1 PLAC\n2 FORM City, County, Country\n"
    "0 @I1@ INDI\n1 NAME John Paul /Smith/ Jr.\n2 SOUR @S1@\n3 QUAY 3\n2 _MARNM Jones\n1 NAME /Smith/\n2 TYPE "
    "professional\n1 NAME Jo\n2 TYPE OTHER\n3 PHRASE Stage name\n1 SEX M\n2 SOUR @S1@\n3 PAGE p. 1\n1 RESN "
    "confidential\n1 REFN 77\n2 TYPE user\n1 ALIA @I2@\n2 PHRASE same man\n1 ALIA @I9@\n1 ALIA Johnny\n1 OCCU "
    "Weaver\n2 DATE FROM 1900 TO 1910\n2 PLAC Preston, Lancashire, England\n2 AGNC Mill\n2 RESN privacy\n1 OCCU\n"
    "1 FACT Blue\n2 TYPE Eye colour\n1 DEAT\n2 DATE 1950\n2 CAUS Fever\n1 PHON 123\n1 FAMC @F1@\n2 PEDI birth\n2 NOTE adopted later\n1 NOTE Kind\n"
    "0 @I2@ INDI\n1 SEX F\n1 RESN privacy\n0 @F1@ FAM\n0 @S1@ SOUR\n1 TITL Register\n";

TEST(Persons, TheWholeFixtureConvertsAndPassesTheGate) {
  const PvoxConversionResult result = convert(kFixture);
  const pelvox::PelvoxDocument document = pelvox::parse(result.text);
  // Comparing with an empty list, rather than checking for emptiness, makes a failure print the
  // violations themselves.
  EXPECT_EQ(PvoxGate::check(document.body).violations(), std::vector<std::string>{});
  EXPECT_EQ(keysAt(document, "persons"), (std::vector<std::string>{"i1", "i2"}));
  EXPECT_EQ(keysAt(document, "personas"), (std::vector<std::string>{"i1", "i2"}));
  // The vectors are compared element by element, so this fixes the order in which a person's
  // fields are written as well as which ones there are.
  EXPECT_EQ(keysAt(document, "persons.i1"),
            (std::vector<std::string>{"unifies", "names", "sex", "sensitivity", "authority", "identifiers", "same-as",
                                      "attributes", "note"}));
  EXPECT_EQ(show(bodyAt(document, "persons.i1.sensitivity")), ":restricted-by-law");
  EXPECT_EQ(show(bodyAt(document, "persons.i2.sensitivity")), ":living");
  // Family @F1@ has no lines of its own, so no parent can be drawn from it. The pointer and the
  // NOTE under it are kept as markers in the person's note, after the person's own note.
  EXPECT_EQ(show(bodyAt(document, "persons.i1.note")),
            "Kind\n\nGEDCOM FAMC: @F1@\n\nGEDCOM FAMC.NOTE: adopted later");
  EXPECT_EQ(show(bodyAt(document, "personas.i1.sex-as-recorded")), "M");
  EXPECT_EQ(show(bodyAt(document, "personas.i1.in-record")), "-> @record/i1");
  const std::string text = result.text;
  for (const char* expected :
       {":professional", ":stage-name", "\"Jones\"", ":married", "\"Jr.\"", ":suffix", "-> @person/i2",
        "GEDCOM PHRASE: same man", ":occupation", ":eye-colour", "-> @place/preston-lancashire-england",
        "GEDCOM AGNC: Mill", "GEDCOM RESN: privacy", ":probable", "\"REFN user\""}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // One PLAC under the occupation yields three places, because the header's FORM names a level for
  // each of its three parts. The country comes first and the town last.
  EXPECT_EQ(keysAt(document, "places"),
            (std::vector<std::string>{"england", "lancashire-england", "preston-lancashire-england"}));
  const auto& counts = result.report.counts;
  EXPECT_EQ(counts.at("names"), 6);
  EXPECT_EQ(counts.at("aliases"), 2);
  EXPECT_EQ(counts.at("aliases-with-nobody-to-name"), 1);
  // The dangling pointer is the ALIA to @I9@, the only xref used in the fixture that no record
  // defines.
  EXPECT_EQ(counts.at("dangling-pointer"), 1);
  EXPECT_EQ(counts.at("attributes"), 2);
  EXPECT_EQ(counts.at("sexes-with-evidence"), 1);
  EXPECT_EQ(counts.at("causes"), 1);
  EXPECT_NE(text.find(":health"), std::string::npos);
  EXPECT_EQ(counts.at("contact-details-of-a-person"), 1);
  EXPECT_EQ(counts.at("identifiers"), 1);
  EXPECT_EQ(counts.at("places-typed-by-a-form"), 1);
}

// A record with no lines at all must still give a persona with a name. It gets one empty part of
// type :unknown-given, with no family part beside it, and a text naming the xref so that a reader
// can find the entry.
TEST(Persons, AnEntryWithoutNameGetsThePlaceholder) {
  const PvoxConversionResult result = convert("0 @I7@ INDI\n");
  const pelvox::PelvoxDocument document = pelvox::parse(result.text);
  EXPECT_EQ(show(bodyAt(document, "personas.i7.as-named")),
            "{\n  parts    [ { part \"\", type :unknown-given } ]\n  practice :gedcom-slash-parse\n  use      "
            ":as-recorded\n}");
  EXPECT_NE(result.text.find("\"the file's entry for @I7@\""), std::string::npos) << result.text;
  // bodyAt gives null for a path the document does not hold, so this says that the field is left
  // out, not that it is empty.
  EXPECT_EQ(bodyAt(document, "personas.i7.as-stated"), nullptr);
}

}  // namespace
