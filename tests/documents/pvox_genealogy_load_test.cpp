// The genealogy document load: refusals, identifier and ids, families, dates,
// who takes an event as their own, the not-shown counts and the report's
// sentences, and the tolerant accessors and media projection beneath it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/platform_sha256.h"
#include "documents/pvox_genealogy_access.h"
#include "documents/pvox_genealogy_fixtures.h"
#include "documents/pvox_genealogy_reader.h"
#include "gate/pvox_gate.h"
#include "models/parentage.h"
#include "pelvox/model.h"
#include "pelvox/parser.h"

namespace {

namespace acc = pvox_genealogy_reader::detail;
using pelvox::mk;
using pelvox::ValuePtr;
using pvox_genealogy_fixtures::kSmithFamilyDocument;
using Texts = std::vector<std::string>;

// A tree loaded from a genealogy body holding these entries.
PvoxTree loadBody(const std::string& entries) {
  // The wrapper writes no header line and no identifier on the body, so trees made here have an
  // empty identifier. The entries go in as raw text, and a mistake in them surfaces as an
  // exception from the load or as a gate violation, not as an error of this helper.
  return PvoxGenealogyReader::load("genealogy {\n" + entries + "\n}\n", std::string("test.pvox"));
}

// One value written in the text syntax.
ValuePtr value(const std::string& text) {
  // The text becomes the value of a single top-level entry, v, and comes back as the parser built
  // it. Writing values this way lets a table of cases hold plain strings instead of hand-built
  // trees.
  const pelvox::PelvoxDocument document = pelvox::parse("v " + text + "\n");
  return pelvox::as<pelvox::UMap>(document.body)->get("v");
}

// A person entry with a persona recording its sex (or none for "").
std::string person(const std::string& key) { return key + " { unifies { of [-> @persona/" + key + "] } }\n"; }
// An empty sex leaves the entry out altogether, so the person's sex is absent rather than an empty
// text. The partner slots are filled differently for the two kinds of person, so the cases with a
// person "n" depend on this.
std::string persona(const std::string& key, const std::string& sex) {
  return key + (sex.empty() ? " {}\n" : " { sex-as-recorded \"" + sex + "\" }\n");
}

// Persons keyed by the first of each pair, with the sex of the second.
std::string personsWithSexes(const std::vector<std::pair<std::string, std::string>>& people) {
  // The person and their persona share one key, so the reference written by person() always
  // resolves. For {"m", "M"} the persons block gets m unifying @persona/m, and the personas block
  // gets m with sex-as-recorded "M".
  std::string persons = "persons {\n";
  std::string personas = "personas {\n";
  for (const auto& [key, sex] : people) {
    persons += person(key);
    personas += persona(key, sex);
  }
  return persons + "}\n" + personas + "}\n";
}

// The text in more goes inside the braces right after the to reference, so it must begin with a
// comma, as in ", formality :customary". Each relation ends with a newline, which is enough to
// separate list entries, so calls can be joined with + and no commas.
std::string spouse(const std::string& from, const std::string& to, const std::string& more = "") {
  return "{ type :spouse-of, from -> @person/" + from + ", to -> @person/" + to + more + " }\n";
}
// The parent is from and the child is to. The order in which these strings are joined is the
// relation's position in the list, which several expectations below refer to, counted from 0.
std::string parent(const std::string& from, const std::string& to, const std::string& more = "") {
  return "{ type :parent-of, from -> @person/" + from + ", to -> @person/" + to + more + " }\n";
}

// Ids are the projected ones with their @ signs, such as "@F1@". The reference points into the
// tree, so the tree must be a named variable that lives as long as the reference is used.
const GedcomFamily& family(const PvoxTree& tree, const std::string& id) { return tree.gedcom().families().at(id); }
const GedcomIndividual& individual(const PvoxTree& tree, const std::string& id) {
  return tree.gedcom().individuals().at(id);
}

// Keeps the set's own iteration order, so comparing the result with a list of texts checks the
// order as well as the contents.
template <typename Set>
Texts textsOf(const Set& set) {
  return Texts(set.begin(), set.end());
}

// Copies the keys in map order, which is the order of the persons in the document. Because the
// keys are copied, a temporary tree may be passed in within one expression.
Texts keysOf(const GedcomDocument::IndividualMap& map) {
  Texts keys;
  for (const auto& [key, unused] : map) keys.push_back(key);
  return keys;
}

// Used only as failure output: it puts each gate violation on its own line, so a broken fixture
// shows at once which rules it breaks.
std::string joined(const Texts& texts) {
  std::string all;
  for (const std::string& text : texts) all += text + "\n";
  return all;
}

// ---- The shared fixture ----------------------------------------------------

TEST(PvoxGenealogyFixture, SmithFamilyPassesTheGate) {
  // The load reports violations but does not refuse a document for them, so an edit that breaks a
  // rule in the fixture could still load. Checking the gate directly catches that edit here rather
  // than in some distant test.
  const PvoxGateResult result = PvoxGate::check(pelvox::parse(kSmithFamilyDocument).body);
  EXPECT_TRUE(result.conforms()) << joined(result.violations());
}

// Walks through the whole projection of the shared document. The comment at the top of the fixture
// header lists the same values, so a change to the document needs both places updated.
TEST(PvoxGenealogyLoad, ProjectsTheSmithFamily) {
  const PvoxTree tree = PvoxGenealogyReader::load(kSmithFamilyDocument, std::string("smith.pvox"));
  const GedcomDocument& doc = tree.gedcom();
  EXPECT_EQ(doc.filename(), "smith.pvox");
  EXPECT_EQ(keysOf(doc.individuals()), (Texts{"@P1@", "@P2@", "@P3@"}));
  // The next individual number looks only at ids of the form @I<number>@. The ids @P1@ to @P3@ are
  // not of that form, so numbering starts at 1, while the projected @F1@ moves the next family
  // number to 2.
  EXPECT_EQ(doc.nextIndiNum(), 1);
  EXPECT_EQ(doc.nextFamNum(), 2);
  EXPECT_TRUE(doc.headerLines().empty());
  EXPECT_TRUE(doc.passthroughRecords().empty());
  EXPECT_EQ(tree.identifier(), "doc/smith-family");

  const GedcomIndividual& john = individual(tree, "@P1@");
  EXPECT_EQ(john.givenName(), "John");
  EXPECT_EQ(john.surname(), "Smith");
  EXPECT_EQ(john.sex(), "M");
  EXPECT_EQ(john.nameValue(), "John /Smith/");
  EXPECT_EQ(john.notes(), "Weaver of Ashby");
  ASSERT_TRUE(john.birth());
  EXPECT_EQ(john.birth()->date(), "1 MAY 1820");
  EXPECT_EQ(john.birth()->place(), "Ashby");
  // The first birth date has no within entry, so there is no tolerance. The death below has one of
  // 5 years, and it is held beside the date: the date text stays "ABT 1880" without it.
  EXPECT_EQ(john.birth()->withinYears(), std::nullopt);
  ASSERT_TRUE(john.death());
  EXPECT_EQ(john.death()->date(), "ABT 1880");
  EXPECT_EQ(john.death()->place(), std::nullopt);
  EXPECT_EQ(john.death()->withinYears(), 5);
  EXPECT_EQ(john.spouseFamilyIds(), Texts{"@F1@"});
  EXPECT_TRUE(john.childFamilyIds().empty());
  EXPECT_FALSE(john.changeDate());

  ASSERT_EQ(john.media().size(), 1U);
  const GedcomMedia& portrait = john.media()[0];
  EXPECT_EQ(portrait.key(), "m1");
  // The media entry m1 carries bytes but names no file, so the file is empty rather than made up.
  // The form is the subtype of "image/png".
  EXPECT_EQ(portrait.file(), "");
  EXPECT_EQ(portrait.form(), "png");
  EXPECT_EQ(portrait.mediaType(), "image/png");
  EXPECT_EQ(portrait.title(), "Portrait of John Smith");
  EXPECT_EQ(portrait.digest(), std::string("sha256:") + pvox_genealogy_fixtures::kPortraitSha256);
  ASSERT_TRUE(portrait.bytes());
  // Two hex digits make one byte: the 66 digits of the portrait give 33 bytes, and the 40 digits
  // of the thumbnail give the 20 bytes of the preview below.
  EXPECT_EQ(portrait.bytes()->size(), 33U);
  // The preview belongs to no entry of m1 itself. It comes from m2, which says it is a rendition
  // of m1 and carries bytes.
  ASSERT_TRUE(portrait.preview());
  EXPECT_EQ(portrait.preview()->size(), 20U);
  ASSERT_TRUE(portrait.crop());
  // The crop stays as the fractions the document holds, each measured inward from its own edge, so
  // right 0.15 cuts 15 percent off the right side. No pixel crop is set on load; pixels appear
  // only when OBJE lines are written.
  EXPECT_EQ(*portrait.crop(), MediaCrop({.left = 0.1, .top = 0.05, .right = 0.15, .bottom = 0.2}));
  EXPECT_FALSE(portrait.pixelCrop());
  EXPECT_TRUE(portrait.primary());
  EXPECT_EQ(portrait.linkTitle(), "John at the loom");
  EXPECT_EQ(portrait.linkNote(), std::nullopt);

  const GedcomIndividual& mary = individual(tree, "@P2@");
  EXPECT_EQ(mary.sex(), "F");
  // Only the persona pa1 has an as-stated NAME. Mary's persona has none, so her stated name is
  // absent even though her given name and surname are known.
  EXPECT_EQ(mary.nameValue(), std::nullopt);
  ASSERT_TRUE(mary.birth());
  EXPECT_EQ(mary.birth()->date(), "1822");
  EXPECT_EQ(mary.birth()->place(), std::nullopt);
  EXPECT_FALSE(mary.death());
  EXPECT_TRUE(mary.media().empty());

  // William's own birth, not the one his parents are named in.
  const GedcomIndividual& william = individual(tree, "@P3@");
  ASSERT_TRUE(william.birth());
  EXPECT_EQ(william.birth()->date(), "3 FEB 1846");
  EXPECT_EQ(william.childFamilyIds(), Texts{"@F1@"});

  const GedcomFamily& smiths = family(tree, "@F1@");
  EXPECT_EQ(smiths.husbandId(), "@P1@");
  EXPECT_EQ(smiths.wifeId(), "@P2@");
  EXPECT_EQ(smiths.childrenIds(), Texts{"@P3@"});
  ASSERT_TRUE(smiths.marriage());
  EXPECT_EQ(smiths.marriage()->date(), "12 JUN 1845");
  EXPECT_EQ(smiths.marriage()->place(), "Ashby");
  EXPECT_EQ(smiths.formality(), "civil");
  // The basis is looked up by parent and child together, so one child can be presumed by birth of
  // one partner and adopted by the other within the same family.
  EXPECT_EQ(smiths.basisFor("@P1@", "@P3@"), "presumed-birth");
  EXPECT_EQ(smiths.basisFor("@P2@", "@P3@"), "adoptive");
  EXPECT_EQ(smiths.parentageBasis().size(), 2U);
  EXPECT_TRUE(smiths.extraLines().empty());

  // The maps from here on link the projected tree back to the document: they go from ids to
  // document keys and positions.
  EXPECT_EQ(tree.personKeyOfXref().at("@P2@"), "p2");
  EXPECT_EQ(tree.personasOfPerson().at("p3"), Texts{"pa3"});
  // Links are written with document keys, not ids, as parent, bar, child. Spouse pairs are stored
  // in both directions, so a lookup works whichever partner comes first.
  EXPECT_EQ(textsOf(tree.carriedParentLinks()), (Texts{"p1|p3", "p2|p3"}));
  EXPECT_EQ(textsOf(tree.carriedSpousePairs()), (Texts{"p1|p2", "p2|p1"}));
  EXPECT_EQ(textsOf(tree.familyXrefs()), Texts{"@F1@"});
  // The value is the union's index in the relations list. The spouse-of relation is the first of
  // the three, hence 0.
  EXPECT_EQ(tree.unionOfFamily().at("@F1@"), 0);
  EXPECT_EQ(tree.marriageEventOfFamily().at("@F1@"), "e4");
  // The digest is taken over the source text exactly as given and kept as 32 raw bytes, not as 64
  // hex digits. A single changed character in the text therefore changes it.
  EXPECT_EQ(tree.sourceDigest(), base::sha256(kSmithFamilyDocument));
  EXPECT_EQ(tree.sourceDigest().size(), 32U);

  const PvoxLoadReport& report = tree.report();
  EXPECT_TRUE(report.gate().conforms());
  EXPECT_EQ(report.gateSentence(), std::nullopt);
  EXPECT_TRUE(tree.inheritedViolations().empty());
  // The labels do not change with the count, hence "1 sources". Of the six events, the three
  // births, the death and the marriage are shown, which leaves the baptism as the one other event.
  EXPECT_EQ(report.notShownSentence(),
            "This document also holds 3 personas, 2 records, 1 sources, 1 other events, "
            "1 pictures linked from events, unions and records, which Veldra keeps and does not display.");
}

// ---- Refusals ----------------------------------------------------------------

TEST(PvoxGenealogyLoad, RefusesWhatIsNotAGenealogyDocument) {
  struct Case {
    std::string text;
    std::string message;
  };
  // A text with two top-level entries has no single body, so it gets the same message as an empty
  // text. The later cases go one step further each: a body that is a text, a body that is a list,
  // and a block without :persons.
  const std::vector<Case> cases = {
      {"", "not a genealogy document: no body"},
      {"a { persons {} }\nb { persons {} }\n", "not a genealogy document: no body"},
      {"genealogy \"a text\"\n", "not a genealogy document: the body is not a block"},
      {"genealogy [1, 2]\n", "not a genealogy document: the body is not a block"},
      {"genealogy { title \"no people\" }\n", "not a genealogy document: it has no :persons"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The try block is used because the message is compared, not only the type. ADD_FAILURE is
    // reached only when the load returns; an exception of another type escapes and fails the test
    // by itself.
    try {
      PvoxGenealogyReader::load(c.text);
      ADD_FAILURE() << "loaded";
    } catch (const pelvox::FormatError& error) {
      EXPECT_EQ(error.message(), c.message);
    }
  }
  // Text that breaks off in mid-block is a syntax error rather than a wrong kind of document, so
  // only the general exception type is asked for.
  EXPECT_THROW(PvoxGenealogyReader::load("genealogy { persons {"), pelvox::PelvoxException);
}

TEST(PvoxGenealogyLoad, LoadsPersonsOfAnotherKindAsNoIndividuals) {
  // The refusal depends on :persons being present, not on its kind. A list, a text and an empty
  // block all load as a tree with no individuals, and the gate result says that the document does
  // not conform.
  for (const std::string persons : {"persons [{ names [] }]", "persons \"none\"", "persons {}"}) {
    SCOPED_TRACE(persons);
    const PvoxTree tree = loadBody(persons);
    EXPECT_EQ(tree.gedcom().individualCount(), 0U);
    EXPECT_EQ(tree.gedcom().nextIndiNum(), 1);
    EXPECT_TRUE(tree.gedcom().families().empty());
    EXPECT_FALSE(tree.report().gate().conforms());
  }
}

// ---- Identifier and ids ------------------------------------------------------

TEST(PvoxGenealogyLoad, TakesTheIdentifierFromTheBodyOrTheHeader) {
  // An identifier on the body wins over the label in the header, and of two on the body the last
  // is taken, so @doc/a @doc/b gives "doc/b". Without one on the body the header's label is used
  // as written, case included. With neither, the identifier is empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"genealogy { persons {} }\n", ""},
      {"%pelvox 1\ngenealogy { persons {} }\n", ""},
      {"%pelvox 1 genealogy/Smith_Family/v0\ngenealogy { persons {} }\n", "genealogy/Smith_Family/v0"},
      {"%pelvox 1 label\ngenealogy @doc/a @doc/b { persons {} }\n", "doc/b"},
      {"genealogy @doc/only { persons {} }\n", "doc/only"},
  };
  for (const auto& [text, identifier] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(PvoxGenealogyReader::load(text).identifier(), identifier);
  }
}

TEST(PvoxGenealogyLoad, GivesEachPersonKeyAUniqueUpperCasedId) {
  // The id is the key in upper case between @ signs. Here anna and Anna both want @ANNA@; the
  // first in the document gets it.
  const PvoxTree tree = loadBody(
      "persons {\n"
      "  anna { names [{ parts [{ type :given, part \"Ann\" }] }] }\n"
      "  z {}\n"
      "  Anna { names [{ parts [{ type :given, part \"Anna\" }] }] }\n"
      "}\n");
  // Keys that differ only in case are two persons: the later one's id gets
  // "-X", so neither hides the other.
  EXPECT_EQ(keysOf(tree.gedcom().individuals()), (Texts{"@ANNA@", "@Z@", "@ANNA-X@"}));
  EXPECT_EQ(individual(tree, "@ANNA@").givenName(), "Ann");
  EXPECT_EQ(individual(tree, "@ANNA-X@").givenName(), "Anna");
  EXPECT_EQ(tree.personKeyOfXref().at("@ANNA@"), "anna");
  EXPECT_EQ(tree.personKeyOfXref().at("@ANNA-X@"), "Anna");
  // A person who unifies no persona still has an entry, with an empty list, so a lookup by any
  // person key succeeds.
  EXPECT_EQ(tree.personasOfPerson().size(), 3U);

  // "-X" skips ids that other keys have by their own right.
  const PvoxTree crowded = loadBody("persons { anna {}, Anna {}, anna-x {}, ANNA {} }");
  // Traced in document order: anna takes ANNA. Anna finds it taken, and ANNA-X is the id that
  // anna-x has by its own right, so it moves on to ANNA-X-X. ANNA then finds all three taken and
  // ends at ANNA-X-X-X. The own ids of later keys must therefore be known before any suffix is
  // given out.
  EXPECT_EQ(keysOf(crowded.gedcom().individuals()), (Texts{"@ANNA@", "@ANNA-X-X@", "@ANNA-X@", "@ANNA-X-X-X@"}));
  EXPECT_EQ(crowded.personKeyOfXref().at("@ANNA-X@"), "anna-x");

  // The full Unicode mapping beyond ASCII.
  EXPECT_EQ(keysOf(loadBody("persons { \"straße\" {}, \"émile-2\" {} }").gedcom().individuals()),
            (Texts{"@STRASSE@", "@ÉMILE-2@"}));
}

TEST(PvoxGenealogyLoad, NumbersNewIndividualsPastTheHighestId) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"i7 {}, i12 {}", 13},
      {"anna {}", 1},
      {"i0 {}", 1},
      {"i12x {}, i-3 {}, \"i\" {}", 1},
      {"i99999999999999999999 {}, i4 {}", 5},
  };
  for (const auto& [persons, next] : cases) {
    SCOPED_TRACE(persons);
    EXPECT_EQ(loadBody("persons { " + persons + " }").gedcom().nextIndiNum(), next);
  }
  // At the largest 64-bit value there is no number past the highest. The count stays at the
  // maximum, as adding one would overflow a signed integer, which is undefined behaviour.
  EXPECT_EQ(acc::highest({"@I9223372036854775807@"}), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(loadBody("persons { i9223372036854775807 {} }").gedcom().nextIndiNum(),
            std::numeric_limits<std::int64_t>::max());
}

TEST(PvoxGenealogyLoad, ReadsNamesSexAndTheStatedName) {
  // The person p mixes usable and unusable values on purpose: a part without text, an empty part,
  // a reference to a missing persona, a plain text where a reference belongs, and a NAME whose
  // value is a number.
  const PvoxTree tree = loadBody(
      "persons {\n"
      "  p { unifies { of [-> @persona/missing, -> @persona/a, -> @persona/b, \"x\"] }\n"
      "      names [{ parts [{ type :given }, { type :given, part \"\" }, { type :family, part \"Ray\" },\n"
      "                      { type :given, part \"Ada\" }, { type :given, part \"Eve\" }] },\n"
      "             { parts [{ type :given, part \"Other\" }] }] }\n"
      "  q { names [] }\n"
      "}\n"
      "personas {\n"
      "  a { as-stated [{ what \"NAME\", value 1 }, { what \"OCCU\", value \"x\" }] }\n"
      "  b { sex-as-recorded \"female\", as-stated [{ what \"NAME\", value \"Ada /Ray/\" }] }\n"
      "}\n");
  // Only the first names entry is read, and within it the first non-empty part of each type, so
  // "Ada" is taken and neither "Eve" nor "Other". The sex and the stated name come from the first
  // persona that has a usable one: missing and a give nothing, so both come from b.
  const GedcomIndividual& p = individual(tree, "@P@");
  EXPECT_EQ(p.givenName(), "Ada");
  EXPECT_EQ(p.surname(), "Ray");
  // The recorded sex is kept word for word; "female" is not turned into "F".
  EXPECT_EQ(p.sex(), "female");
  EXPECT_EQ(p.nameValue(), "Ada /Ray/");
  // Each persona reference is listed, even the one that resolves to nothing, while the text "x" is
  // left out because it is not a reference.
  EXPECT_EQ(tree.personasOfPerson().at("p"), (Texts{"missing", "a", "b"}));
  const GedcomIndividual& q = individual(tree, "@Q@");
  // An empty names list gives an empty given name, but a sex that nobody recorded is absent.
  // Readers of these two fields have to test them differently.
  EXPECT_EQ(q.givenName(), "");
  EXPECT_EQ(q.sex(), std::nullopt);
  EXPECT_TRUE(tree.personasOfPerson().at("q").empty());
}

// ---- Families ------------------------------------------------------------------

TEST(PvoxGenealogyLoad, FillsThePartnerSlotsBySex) {
  struct Case {
    std::string relation;
    std::string husband;
    std::string wife;
  };
  // The partners keep the order of the relation, from as husband and to as wife, unless the first
  // is recorded as "F": then the two change places. This holds whatever the other's sex is, so f
  // with n gives N and F, and f with f2 puts F2 in the husband slot.
  const std::vector<Case> cases = {
      {spouse("m", "f"), "@M@", "@F@"},         {spouse("f", "m"), "@M@", "@F@"}, {spouse("m", "m2"), "@M@", "@M2@"},
      {spouse("n", "f"), "@N@", "@F@"},         {spouse("f", "n"), "@N@", "@F@"}, {spouse("f", "f2"), "@F2@", "@F@"},
      {spouse("n", "lower"), "@N@", "@LOWER@"},
  };
  // The same six people serve all cases, so the families differ only through the relation under
  // test.
  const std::string people =
      personsWithSexes({{"m", "M"}, {"m2", "M"}, {"f", "F"}, {"f2", "F"}, {"n", ""}, {"lower", "f"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relation);
    const PvoxTree tree = loadBody(people + "relations [" + c.relation + "]");
    const GedcomFamily& couple = family(tree, "@F1@");
    EXPECT_EQ(couple.husbandId(), c.husband);
    EXPECT_EQ(couple.wifeId(), c.wife);
  }
}

TEST(PvoxGenealogyLoad, MakesEachUnionAFamilyThenEachChildsParentSets) {
  // By position the relations are: 0 a parent of d, 1 the union of a and b, 2 and 3 a and b
  // parents of c, 4 the union written from b to a. The parent link comes first on purpose, to show
  // that families are numbered with unions ahead of the children's parent sets.
  const PvoxTree tree =
      loadBody(personsWithSexes({{"a", "M"}, {"b", "F"}, {"c", ""}, {"d", ""}}) + "relations [\n" + parent("a", "d") +
               spouse("a", "b") + parent("a", "c") + parent("b", "c") + spouse("b", "a") + "]");
  // Positions 1 and 4 become @F1@ and @F2@. The child c has both a and b as parents and joins
  // @F1@; d has only a, and no union fits one parent alone, so @F3@ is made for it.
  EXPECT_EQ(textsOf(tree.familyXrefs()), (Texts{"@F1@", "@F2@", "@F3@"}));
  // Two unions of one couple (married twice) are two families; the
  // couple's children are shown in the first.
  for (const char* id : {"@F1@", "@F2@"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(family(tree, id).husbandId(), "@A@");
    EXPECT_EQ(family(tree, id).wifeId(), "@B@");
  }
  EXPECT_EQ(family(tree, "@F1@").childrenIds(), Texts{"@C@"});
  EXPECT_TRUE(family(tree, "@F2@").childrenIds().empty());
  const GedcomFamily& single = family(tree, "@F3@");
  // A lone parent goes in the slot of their sex, and the other slot is absent, not an empty id.
  EXPECT_EQ(single.husbandId(), "@A@");
  EXPECT_EQ(single.wifeId(), std::nullopt);
  EXPECT_EQ(single.childrenIds(), Texts{"@D@"});

  // The family of a lone parent also counts among the parent's spouse families, so code that walks
  // from a person to their children finds d through @F3@.
  EXPECT_EQ(individual(tree, "@A@").spouseFamilyIds(), (Texts{"@F1@", "@F2@", "@F3@"}));
  EXPECT_EQ(individual(tree, "@B@").spouseFamilyIds(), (Texts{"@F1@", "@F2@"}));
  EXPECT_EQ(individual(tree, "@C@").childFamilyIds(), Texts{"@F1@"});
  EXPECT_EQ(individual(tree, "@D@").childFamilyIds(), Texts{"@F3@"});
  EXPECT_TRUE(individual(tree, "@D@").spouseFamilyIds().empty());
  // The links follow the families, not the relations: c's two links from @F1@ come before a|d from
  // @F3@, although a|d stands first in the document.
  EXPECT_EQ(textsOf(tree.carriedParentLinks()), (Texts{"a|c", "b|c", "a|d"}));
  EXPECT_EQ(textsOf(tree.carriedSpousePairs()), (Texts{"a|b", "b|a"}));
  // Each union's family has the union's position.
  EXPECT_EQ(tree.unionOfFamily().size(), 2U);
  EXPECT_EQ(tree.unionOfFamily().at("@F1@"), 1);
  EXPECT_EQ(tree.unionOfFamily().at("@F2@"), 4);
  EXPECT_EQ(tree.gedcom().nextFamNum(), 4);
}

// A child's parents share a family only when a union joins them; a parent
// linked to the child again (an adoptive family beside the birth family)
// shows the child in another family. Every parent link is shown.
TEST(PvoxGenealogyLoad, ShowsAChildInAFamilyForEachSetOfItsParents) {
  // The children c and s have no recorded sex; their sex plays no part in these cases.
  const std::string people = personsWithSexes({{"a", "M"}, {"b", "F"}, {"x", "F"}, {"c", ""}, {"s", ""}});
  // An empty text in a partner pair stands for an absent slot, and the families are listed in the
  // order in which they are numbered.
  struct Case {
    const char* name;
    std::string relations;
    std::vector<std::pair<Texts, Texts>> families;  // partners and children of @F1@, @F2@, …
    Texts childFamilies;                            // of c
  };
  // In the first case a is linked to c twice. The first link joins b's in the couple's family
  // @F1@; the repeated one cannot join that set again, so it makes @F2@ with a alone. When s has
  // the same links as c, it joins both families instead of making new ones.
  const Case cases[] = {
      {"a couple and an adoptive father",
       spouse("a", "b") + parent("a", "c") + parent("b", "c") + parent("a", "c", ", basis :adoptive"),
       {{{"@A@", "@B@"}, {"@C@"}}, {{"@A@", ""}, {"@C@"}}},
       {"@F1@", "@F2@"}},
      {"a father's and a mother's family, no union between them", parent("a", "c") + parent("b", "c"),
       {{{"@A@", ""}, {"@C@"}}, {{"", "@B@"}, {"@C@"}}},
       {"@F1@", "@F2@"}},
      {"a third parent beside a couple", spouse("a", "b") + parent("x", "c") + parent("a", "c") + parent("b", "c"),
       {{{"@A@", "@B@"}, {"@C@"}}, {{"", "@X@"}, {"@C@"}}},
       {"@F1@", "@F2@"}},
      {"a sibling with the same parents shares the families",
       spouse("a", "b") + parent("a", "c") + parent("b", "c") + parent("a", "c") + parent("a", "s") +
           parent("b", "s") + parent("a", "s"),
       {{{"@A@", "@B@"}, {"@C@", "@S@"}}, {{"@A@", ""}, {"@C@", "@S@"}}},
       {"@F1@", "@F2@"}},
      {"a couple married twice keeps the child in the first union's family",
       spouse("a", "b") + spouse("a", "b") + parent("a", "c") + parent("b", "c"),
       {{{"@A@", "@B@"}, {"@C@"}}, {{"@A@", "@B@"}, {}}},
       {"@F1@"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PvoxTree tree = loadBody(people + "relations [\n" + c.relations + "]");
    // A fatal check, because the loop below indexes the tree's families by the expected count.
    ASSERT_EQ(tree.gedcom().families().size(), c.families.size());
    for (std::size_t k = 0; k < c.families.size(); ++k) {
      // Taken by position and not by id, so the order of the families is checked along with their
      // contents.
      const GedcomFamily& shown = tree.gedcom().families().entryAt(k).second;
      const auto& [partners, children] = c.families[k];
      EXPECT_EQ(shown.husbandId().value_or(""), partners[0]) << k;
      EXPECT_EQ(shown.wifeId().value_or(""), partners[1]) << k;
      EXPECT_EQ(shown.childrenIds(), children) << k;
    }
    EXPECT_EQ(individual(tree, "@C@").childFamilyIds(), c.childFamilies);
  }
}

TEST(PvoxGenealogyLoad, TakesAMarriageOnlyForItsExactGroup) {
  // Three of these people matter to the events: a and b are the couple, w is only a witness, and s
  // is the lone parent of k.
  const std::string people = personsWithSexes({{"a", "M"}, {"b", "F"}, {"w", ""}, {"s", "F"}, {"k", ""}});
  // The union has its own date, about 1850 within 2 years. It differs from the 1851 of the
  // marriage event, so the expected date shows which of the two was used.
  const std::string relations = "relations [\n" +
                                spouse("a", "b", ", began { form :about, value \"1850\", within 2 }") +
                                parent("s", "k") + "]\n";
  // The place has no entry in the document, so the event shows the key "nowhere" in place of a
  // name.
  const std::string marriage =
      "m1 { type :marriage, participants [{ who -> @person/a, role :spouse }, { who -> @person/b, role :spouse }],"
      " date { value \"1851\" }, place -> @place/nowhere }\n";
  const std::string witnessed =
      "m0 { type :marriage, participants [{ who -> @person/a }, { who -> @person/b }, { who -> @person/w }] }\n";
  const std::string single = "m2 { type :marriage, participants [{ who -> @person/s }], date { value \"1860\" } }\n";

  {
    SCOPED_TRACE("exact group");
    // The event m0 comes first but names three people, so it is no marriage of this couple and m1
    // is taken. The date of m1 then goes before the union's began date.
    const PvoxTree tree = loadBody(people + relations + "events {\n" + witnessed + marriage + single + "}");
    const GedcomFamily& couple = family(tree, "@F1@");
    ASSERT_TRUE(couple.marriage());
    EXPECT_EQ(couple.marriage()->date(), "1851");
    EXPECT_EQ(couple.marriage()->place(), "nowhere");
    EXPECT_EQ(tree.marriageEventOfFamily().at("@F1@"), "m1");
    // The marriage naming only s is the marriage of s's single-parent family.
    const GedcomFamily& alone = family(tree, "@F2@");
    EXPECT_EQ(alone.wifeId(), "@S@");
    ASSERT_TRUE(alone.marriage());
    EXPECT_EQ(alone.marriage()->date(), "1860");
    EXPECT_EQ(tree.marriageEventOfFamily().at("@F2@"), "m2");
  }
  {
    SCOPED_TRACE("a witness too: the union's began date");
    // With only the three-person event left, the couple falls back on the union's began date: form
    // :about gives "ABT 1850", and a plain within 2 is read as years.
    const PvoxTree tree = loadBody(people + relations + "events {\n" + witnessed + "}");
    const GedcomFamily& couple = family(tree, "@F1@");
    ASSERT_TRUE(couple.marriage());
    EXPECT_EQ(couple.marriage()->date(), "ABT 1850");
    EXPECT_EQ(couple.marriage()->withinYears(), 2);
    EXPECT_EQ(couple.marriage()->place(), std::nullopt);
    EXPECT_TRUE(couple.marriage()->extraLines().empty());
    // A date taken from the union comes from no event, so the family has a marriage and yet no
    // entry in this map. The family of s has no union to fall back on and shows no marriage at
    // all.
    EXPECT_FALSE(tree.marriageEventOfFamily().contains("@F1@"));
    EXPECT_FALSE(family(tree, "@F2@").marriage());
  }
  {
    SCOPED_TRACE("no marriage event and no began date");
    // Neither source exists here, so the marriage is absent rather than present and empty.
    const PvoxTree tree = loadBody(people + "relations [" + spouse("a", "b") + "]");
    EXPECT_FALSE(family(tree, "@F1@").marriage());
    EXPECT_EQ(family(tree, "@F1@").formality(), std::nullopt);
  }
}

// The first marriage event, in :events order, of exactly a family's persons;
// a group that names someone who is not a person, or names one person twice,
// is no family's group.
TEST(PvoxGenealogyLoad, TakesTheFirstMarriageOfAGroupAndNoneOfAGroupWithStrangers) {
  const std::string people = personsWithSexes({{"a", "M"}, {"b", "F"}, {"s", "F"}, {"k", ""}});
  const std::string relations = "relations [\n" + spouse("a", "b") + parent("s", "k") + "]\n";
  // Writes the participants without roles, dates or places, so that only the set of people decides
  // which family takes the event.
  const auto marriage = [](const std::string& key, const std::vector<std::string>& who) {
    std::string participants;
    for (const std::string& person : who) {
      participants += (participants.empty() ? "" : ", ") + std::string("{ who -> @person/") + person + " }";
    }
    return key + " { type :marriage, participants [" + participants + "] }\n";
  };
  struct Case {
    const char* name;
    std::string events;
    std::optional<std::string> couple;  // the event @F1@ (a and b) takes
    std::optional<std::string> single;  // the event @F2@ (s alone) takes
  };
  // Document order decides, not key order: m3 stands before m1 and is taken, and so is m2 before
  // m0. In m3 the participants are b then a, which shows that the group is compared without regard
  // to order. The key ghost appears in no persons entry.
  const Case cases[] = {
      {"first of two, whatever the order of its participants",
       marriage("m3", {"b", "a"}) + marriage("m1", {"a", "b"}) + marriage("m2", {"s"}) + marriage("m0", {"s"}), "m3",
       "m2"},
      {"a stranger in the group", marriage("m1", {"a", "b", "ghost"}) + marriage("m2", {"s", "ghost"}), std::nullopt,
       std::nullopt},
      {"a person named twice", marriage("m1", {"a", "b", "b"}) + marriage("m2", {"s", "s"}), std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PvoxTree tree = loadBody(people + relations + "events {\n" + c.events + "}");
    ASSERT_EQ(tree.gedcom().families().size(), 2U);
    // Returns the event the map names for the family, and also checks that the map and the family
    // agree: the map has an entry exactly when the family shows a marriage. That equivalence holds
    // here because the union has no began date.
    const auto takenBy = [&](const std::string& id) -> std::optional<std::string> {
      const std::string* event = tree.marriageEventOfFamily().find(id);
      EXPECT_EQ(event != nullptr, family(tree, id).marriage().has_value());
      return event ? std::optional<std::string>(*event) : std::nullopt;
    };
    EXPECT_EQ(takenBy("@F1@"), c.couple);
    EXPECT_EQ(takenBy("@F2@"), c.single);
  }
}

// A marriage naming one person and no family of theirs to take it (a family
// record of one partner and no child) makes a family of its own, one for each
// record the marriages come from, after the families of the relations.
TEST(PvoxGenealogyLoad, MarriagesOfOnePersonMakeTheirOwnFamilies) {
  const std::string people = personsWithSexes({{"a", "M"}, {"b", "F"}, {"s", "F"}});
  const std::string relations = "relations [\n" + spouse("a", "b") + "]\n";
  // The of-record entry is what sets these events apart. The records f2 and f3 are not in the
  // document, so the grouping goes by the reference alone and needs no record to exist.
  const auto marriage = [](const std::string& key, const std::string& who, const std::string& record) {
    return key + " { type :marriage, participants [{ who -> @person/" + who + " }], of-record -> @record/" + record +
           " }\n";
  };
  // The events m1 and m2 share the record f2, so they make one family, @F2@, which takes the first
  // of them, m1. The event m3 comes from f3 and makes @F3@. The couple's @F1@ comes first because
  // relations are projected before these events.
  const PvoxTree tree = loadBody(people + relations + "events {\n" + marriage("m1", "s", "f2") +
                                 marriage("m2", "s", "f2") + marriage("m3", "s", "f3") + "}");
  ASSERT_EQ(tree.gedcom().families().size(), 3U);
  EXPECT_EQ(family(tree, "@F1@").husbandId(), "@A@");
  for (const auto& [id, event] : {std::pair{"@F2@", "m1"}, std::pair{"@F3@", "m3"}}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(family(tree, id).husbandId(), std::nullopt);
    EXPECT_EQ(family(tree, id).wifeId(), "@S@");
    EXPECT_TRUE(family(tree, id).childrenIds().empty());
    // Stops the test here when the entry is missing, since the next line dereferences the pointer.
    ASSERT_NE(tree.marriageEventOfFamily().find(id), nullptr);
    EXPECT_EQ(*tree.marriageEventOfFamily().find(id), event);
  }
  EXPECT_EQ(tree.gedcom().individuals().find("@S@")->spouseFamilyIds(), (std::vector<std::string>{"@F2@", "@F3@"}));
}

// Each family shows the basis of its own link; a link without one shows none.
TEST(PvoxGenealogyLoad, KeepsFormalityAndOnlyRecordedBases) {
  // By position: 0 the union, 1 a to c with the basis genetic, 2 a to c again with step, 3 b to c
  // with none. The couple's family takes links 1 and 3, and the repeated link 2 makes a family of
  // a alone.
  const PvoxTree tree = loadBody(personsWithSexes({{"a", "M"}, {"b", "F"}, {"c", ""}}) + "relations [\n" +
                                 spouse("a", "b", ", formality :customary") + parent("a", "c", ", basis :genetic") +
                                 parent("a", "c", ", basis :step") + parent("b", "c") + "]");
  const GedcomFamily& couple = family(tree, "@F1@");
  EXPECT_EQ(couple.formality(), "customary");
  // The family holds two parent links but one basis: b's link records none, and that is left out
  // rather than stored as an empty text.
  ASSERT_EQ(couple.parentageBasis().size(), 1U);
  EXPECT_EQ(couple.parentageBasis().at(parentage::parentageKey("@A@", "@C@")), "genetic");
  const GedcomFamily& stepFamily = family(tree, "@F2@");
  EXPECT_EQ(stepFamily.formality(), std::nullopt);
  ASSERT_EQ(stepFamily.parentageBasis().size(), 1U);
  EXPECT_EQ(stepFamily.parentageBasis().at(parentage::parentageKey("@A@", "@C@")), "step");
  // The two relations of the one link are told apart by position.
  ASSERT_EQ(tree.familyOfRepeatedLink().size(), 2U);
  EXPECT_EQ(tree.familyOfRepeatedLink().at(1).family, "@F1@");
  EXPECT_EQ(tree.familyOfRepeatedLink().at(2).family, "@F2@");
}

TEST(PvoxGenealogyLoad, CountsRelationsReachingOutsideAClippedCut) {
  // The four relations are a union with a missing person, a missing parent, a union without a to,
  // and a union whose from is a persona. None of them can make a family.
  const std::string people = personsWithSexes({{"a", "M"}, {"b", "F"}});
  const std::string relations = "relations [\n" + spouse("a", "gone") + parent("gone", "b") +
                                "{ type :spouse-of, from -> @person/a }\n"
                                "{ type :spouse-of, from -> @persona/a, to -> @person/b }\n]\n";
  const PvoxTree clipped = loadBody(people + relations + "clipping {}");
  // Only the first two count, because both of their ends refer to persons and one of those is
  // missing. The other two lack a person reference at one end and so reach nowhere outside the
  // cut.
  EXPECT_EQ(clipped.report().notShown().at("relations reaching outside the cut"), 2);
  EXPECT_TRUE(clipped.gedcom().families().empty());
  EXPECT_TRUE(clipped.carriedSpousePairs().empty());

  // The same relations without a clipping block: the missing person is then no sign of a cut, so
  // nothing is counted, and still no family appears.
  const PvoxTree whole = loadBody(people + relations);
  EXPECT_FALSE(whole.report().notShown().contains("relations reaching outside the cut"));
  EXPECT_TRUE(whole.gedcom().families().empty());
}

TEST(PvoxGenealogyLoad, ProjectsUnionAndEventPicturesAsObjeLines) {
  // The one picture u is linked twice, from the union and from the birth, and only the union has a
  // framing row for it.
  const PvoxTree tree =
      loadBody(personsWithSexes({{"a", "M"}, {"b", "F"}}) + "relations [" +
               spouse("a", "b", ", media [-> @media/u], framing [{ of -> @media/u, primary true }]") +
               "]\n"
               "events { e { type :birth, participants [{ who -> @person/a }], media [-> @media/u] } }\n"
               "media { u { media-type \"image/tiff\", title \"Wedding\" } }\n");
  // The lines start at level 1 in a family and at level 2 inside an event. The path is made from
  // the key and the export extension, tif for "image/tiff", since the entry names no file. The
  // primary line comes from the union's framing row, so the event below has none.
  EXPECT_EQ(family(tree, "@F1@").extraLines(),
            (Texts{"1 OBJE", "2 FILE media/u.tif", "2 FORM tif", "2 TITL Wedding", "2 _PRIM Y"}));
  ASSERT_TRUE(individual(tree, "@A@").birth());
  EXPECT_EQ(individual(tree, "@A@").birth()->extraLines(),
            (Texts{"2 OBJE", "3 FILE media/u.tif", "3 FORM tif", "3 TITL Wedding"}));
  // Links are counted, not distinct pictures: u is linked from two places and gives 2.
  EXPECT_EQ(tree.report().notShown().at("pictures linked from events, unions and records"), 2);
}

// ---- Events: whose they are ------------------------------------------------

TEST(PvoxGenealogyLoad, OnlyTheSubjectTakesAnEventWithASubjectAsTheirOwn) {
  // Each event pairs a person it is about with someone who is only present. The events b1 and b2
  // differ in whether anyone has the role :subject.
  const PvoxTree tree = loadBody(
      "persons { dead {}, informant {}, child {}, godfather {}, both {}, other {} }\n"
      "events {\n"
      "  d1 { type :death, participants [{ who -> @person/dead, role :subject }, { who -> @person/informant, role "
      ":informant }],"
      " date { value \"1900\" } }\n"
      "  d2 { type :death, participants [{ who -> @person/informant, role :subject }], date { value \"1920\" } }\n"
      "  b1 { type :birth, participants [{ who -> @person/child, role :subject }, { who -> @person/godfather, role "
      ":godparent }],"
      " date { value \"1890\" } }\n"
      "  b2 { type :birth, participants [{ who -> @person/both }, { who -> @person/other, role :witness }], date { "
      "value \"1700\" } }\n"
      "  b3 { type :birth, participants [{ who -> @person/both, role :subject }], date { value \"1701\" } }\n"
      "}\n");
  // The informant is named in d1, which stands first, yet takes the death from d2: with a subject
  // present, d1 belongs to the subject alone.
  EXPECT_EQ(individual(tree, "@DEAD@").death()->date(), "1900");
  EXPECT_EQ(individual(tree, "@INFORMANT@").death()->date(), "1920");
  EXPECT_EQ(individual(tree, "@CHILD@").birth()->date(), "1890");
  EXPECT_FALSE(individual(tree, "@GODFATHER@").birth());
  // Without a subject every person named takes the event, in any role; the first in document order wins.
  EXPECT_EQ(individual(tree, "@BOTH@").birth()->date(), "1700");
  EXPECT_EQ(individual(tree, "@OTHER@").birth()->date(), "1700");
}

TEST(PvoxGenealogyAccess, NamesTheOwnersOfAnEvent) {
  struct Case {
    std::string participants;
    Texts owners;
  };
  // One subject excludes everyone else, wherever it stands. Without a subject each person
  // reference is an owner, repeats included, so a can appear twice. A subject who is only a
  // persona still counts as the subject, so the witness beside it gets nothing. The role must be a
  // symbol: with the text "subject" both people are owners.
  const std::vector<Case> cases = {
      {"[{ who -> @person/c, role :subject }, { who -> @person/g, role :godparent }]", {"c"}},
      {"[{ who -> @person/g, role :godparent }, { who -> @person/c, role :subject }]", {"c"}},
      {"[{ who -> @person/a, role :spouse }, { who -> @person/b, role :spouse }]", {"a", "b"}},
      {"[{ who -> @person/a }, { who -> @persona/x }, { who -> @person/a }]", {"a", "a"}},
      {"[{ who -> @persona/x, role :subject }, { who -> @person/w, role :witness }]", {}},
      {"[{ who -> @person/a, role \"subject\" }, { who -> @person/b }]", {"a", "b"}},
      {"\"nobody\"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.participants);
    EXPECT_EQ(acc::eventOwners(value("{ type :baptism, participants " + c.participants + " }")), c.owners);
  }
}

TEST(PvoxGenealogyLoad, ReadsAnEventWithoutDateOrPlaceAsAnEmptyEvent) {
  // The place known has a type but no name, and e3 has a place but no type, so each covers one
  // fallback.
  const PvoxTree tree = loadBody(
      "persons { p {} }\n"
      "places { known { type :country }, named { name \"Named\" } }\n"
      "events {\n"
      "  e1 { type :birth, participants [{ who -> @person/p }] }\n"
      "  e2 { type :death, participants [{ who -> @person/p }], place -> @place/known }\n"
      "  e3 { participants [{ who -> @person/p }], place -> @place/named }\n"
      "}\n");
  const GedcomIndividual& p = individual(tree, "@P@");
  // The event is present although it says nothing: that the document records a birth is itself
  // information, and differs from having no birth event.
  ASSERT_TRUE(p.birth());
  EXPECT_TRUE(p.birth()->isEmpty());
  ASSERT_TRUE(p.death());
  // A place without a name is shown by its key. The event without a type is no birth, death or
  // marriage, so it is counted among the other events.
  EXPECT_EQ(p.death()->place(), "known");
  EXPECT_EQ(tree.report().notShown().at("other events"), 1);
}

// ---- Dates ---------------------------------------------------------------------

TEST(PvoxGenealogyAccess, ReadsDateBlocksAsGedcomDates) {
  // A non-empty as-written text wins over everything else. A date :between needs both ends, and a
  // lone value does not replace them. A month out of range, 13 or 00, leaves just the year, but
  // the day is not checked against the month, so 31 FEB comes through. Text that is no date, or
  // whose year is too large, is passed on unchanged. The form must be a symbol; the text "about"
  // adds no prefix.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"{ as-written \"ABT 1850\", value \"1700\" }", "ABT 1850"},
      {"{ form :between, earliest \"1850\", latest \"1860-03\" }", "BET 1850 AND MAR 1860"},
      {"{ form :about, value \"1850-03-07\" }", "ABT 7 MAR 1850"},
      {"{ value \"1850-13\" }", "1850"},
      {"{ value 1850-03-07T10:00 }", "MAR 1850"},
      {"{ form :between, earliest \"1850\", value \"1850\" }", std::nullopt},
      {"{ form :before, value 1850 }", "BEF 1850"},
      {"{ form :after, value 2024-05 }", "AFT MAY 2024"},
      {"{ form :on, value \"0950-01-02-extra\" }", "2 JAN 950"},
      {"{ form :in, value \"1850-00\" }", "1850"},
      {"{ value \"1850-02-31\" }", "31 FEB 1850"},
      {"{ value \"-50\" }", "-50"},
      {"{ value -50 }", "-50"},
      {"{ value \"around 1850\" }", "around 1850"},
      {"{ value \"99999999999999999999-01\" }", "99999999999999999999-01"},
      {"{ as-written \"\", form :about, value \"1850\" }", "ABT 1850"},
      {"{ form \"about\", value \"1850\" }", "1850"},
      {"{ form :about }", std::nullopt},
      {"{ value 1.5 }", std::nullopt},
      {"\"1850\"", std::nullopt},
  };
  for (const auto& [date, expected] : cases) {
    SCOPED_TRACE(date);
    EXPECT_EQ(acc::dateString(value(date)), expected);
  }
  EXPECT_EQ(acc::dateString(nullptr), std::nullopt);
  // A plus sign is dropped and a month of one digit is accepted.
  EXPECT_EQ(acc::gedValue("+1850-3"), "MAR 1850");
}

TEST(PvoxGenealogyAccess, ReadsTheToleranceOfADate) {
  // The tolerance is an integer, either plain or under years; numbers written as text do not
  // count. An integer beyond 64 bits is held at the nearest limit instead of wrapping round to a
  // wrong value.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"{ within 5 }", 5},
      {"{ within { years 3 } }", 3},
      {"{ within \"5\" }", std::nullopt},
      {"{ within { years \"3\" } }", std::nullopt},
      {"{ value \"1850\" }", std::nullopt},
      {"{ within 99999999999999999999 }", std::numeric_limits<std::int64_t>::max()},
      {"{ within { years -99999999999999999999 } }", std::numeric_limits<std::int64_t>::min()},
      {"5", std::nullopt},
  };
  for (const auto& [date, expected] : cases) {
    SCOPED_TRACE(date);
    EXPECT_EQ(acc::withinYears(value(date)), expected);
  }
}

// ---- Not-shown counts and the report's sentences ------------------------------

TEST(PvoxGenealogyLoad, CountsWhatTheTreeDoesNotShow) {
  // Well-formed sections are mixed with ones of the wrong kind and with empty ones. The last two
  // kinds add no count and leave no label behind.
  const PvoxTree tree = loadBody(
      "persons { p { attributes [{ type :occupation }, { type :religion }] }, q { attributes \"none\" },"
      " r { attributes [{}] } }\n"
      "personas { a {}, b {} }\n"
      "records { r1 { image -> @media/x }, r2 {} }\n"
      "sources { s1 {} }\n"
      "events {\n"
      "  e1 { type :birth, media [-> @media/x] }\n"
      "  e2 { type :census-enumeration, media [-> @media/x, -> @media/y] }\n"
      "  e3 {}\n"
      "  e4 { type :marriage }\n"
      "  e5 { type \"birth\" }\n"
      "}\n"
      "relations [{ type :sibling-of, media [-> @media/x] }, { type :spouse-of, from -> @person/p, to -> @person/gone "
      "}]\n"
      "groups [{}, {}]\n"
      "searches { s {} }\n"
      "questions \"none\"\n"
      "arguments {}\n"
      "dna-tests { t {} }\n"
      "dna-matches [{}]\n"
      "declared [{ extends \"event-types\" }]\n"
      "clipping {}\n");
  // The attributes are two of p and one of r; q holds a text and adds none. The other events are
  // e2, e3 without a type, and e5, whose type is a text and not a symbol. The five pictures are
  // one from record r1, one from e1, two from e2 and one from the sibling relation. Only the
  // relation to gone reaches outside the cut, as the sibling relation names nobody.
  const PvoxLoadReport::NotShown expected = {
      {"personas", 2},
      {"records", 2},
      {"sources", 1},
      {"attributes", 3},
      {"other events", 3},
      {"groups", 2},
      {"searches", 1},
      {"dna tests", 1},
      {"dna matches", 1},
      {"declared extensions", 1},
      {"relations reaching outside the cut", 1},
      {"pictures linked from events, unions and records", 5},
  };
  EXPECT_TRUE(tree.report().notShown() == expected);
  EXPECT_EQ(tree.report().notShownSentence(),
            "This document also holds 2 personas, 2 records, 1 sources, 3 attributes, 3 other events, 2 groups, "
            "1 searches, 1 dna tests, 1 dna matches, 1 declared extensions, 1 relations reaching outside the cut, "
            "5 pictures linked from events, unions and records, which Veldra keeps and does not display.");
  // An empty list leaves the label out altogether, so the sentence never says "0 declared
  // extensions".
  EXPECT_FALSE(loadBody("persons {}\ndeclared []").report().notShown().contains("declared extensions"));
}

TEST(PvoxLoadReport, WritesItsTwoSentences) {
  // Built directly from counts and a gate result, with no document loaded, so that the wording
  // alone is checked. The counts appear in the order given.
  const PvoxLoadReport report({{"personas", 2}, {"other events", 5}}, PvoxGateResult({"x: one"}, {}));
  EXPECT_EQ(report.notShownSentence(),
            "This document also holds 2 personas, 5 other events, which Veldra keeps and does not display.");
  EXPECT_EQ(report.gateSentence(),
            "This document does not conform to the genealogy vocabulary: 1 violation. Veldra reports them and does "
            "not repair them, and a save will not add to them.");
  // Two violations switch the noun to the plural. With no counts there is no sentence, not a
  // sentence with an empty list.
  const PvoxLoadReport two({}, PvoxGateResult({"x: one", "y: two"}, {}));
  EXPECT_EQ(two.gateSentence(),
            "This document does not conform to the genealogy vocabulary: 2 violations. Veldra reports them and does "
            "not repair them, and a save will not add to them.");
  EXPECT_EQ(two.notShownSentence(), std::nullopt);
  const PvoxLoadReport none;
  EXPECT_EQ(none.notShownSentence(), std::nullopt);
  EXPECT_EQ(none.gateSentence(), std::nullopt);
}

TEST(PvoxGenealogyLoad, KeepsTheGateResultOfADocumentThatDoesNotConform) {
  // The inherited violations are the gate's violations at load time, in the same order. The person
  // without a name is still projected, with an empty given name.
  const PvoxTree tree = loadBody("persons { p { names [] } }");
  const auto& violations = tree.report().gate().violations();
  ASSERT_FALSE(violations.empty());
  EXPECT_EQ(textsOf(tree.inheritedViolations()), Texts(violations.begin(), violations.end()));
  EXPECT_TRUE(tree.report().gateSentence().has_value());
  EXPECT_EQ(individual(tree, "@P@").givenName(), "");
}

// The load runs the gate beside the projection: its verdict must be the gate's
// own on the same text, every sentence and tally in the same order, whichever
// finishes first. The document is large enough for the two to overlap, and
// breaks rules of several kinds (unknown keys, missing evidence, references to
// nothing, a person who is their own parent).
TEST(PvoxGenealogyLoad, KeepsTheGatesOwnVerdictWhateverTheTiming) {
  std::string people = "persons {\n";
  std::string relations = "relations [\n";
  // Every person has an unknown key, odd, and a union with one of eleven people who do not exist,
  // so violations appear all through the document.
  for (int i = 0; i < 1500; ++i) {
    std::string key = "p";
    key += std::to_string(i);
    std::string next = "p";
    next += std::to_string(i + 1);
    std::string nobody = "nobody";
    nobody += std::to_string(i % 11);
    people += key;
    people += " { names [{ parts [{ type :given, part \"N";
    people += std::to_string(i);
    people += "\" }] }], odd 1 }\n";
    // Every seventh person, from p0 to p1498, is their own parent. The others have the next person
    // as parent, and for p1499 that is p1500, whom no entry defines.
    relations += parent(i % 7 == 0 ? key : next, key, ", basis :genetic");
    relations += spouse(key, nobody);
  }
  const std::string text = "genealogy {\n" + people + "}\n" + relations + "]\n}\n";
  const PvoxGateResult alone = PvoxGate::check(pelvox::parse(text).body);
  // Guards the test itself: if the document stopped breaking the rules, the comparisons below
  // would compare almost nothing and still pass.
  ASSERT_GT(alone.violations().size(), 3000u);
  // Timing varies between runs, so one matching round proves little. Several rounds give an error
  // of ordering more chances to show.
  for (int round = 0; round < 8; ++round) {
    const PvoxTree tree = PvoxGenealogyReader::load(text);
    EXPECT_EQ(tree.report().gate().violations(), alone.violations()) << "round " << round;
    EXPECT_EQ(tree.report().gate().counts(), alone.counts()) << "round " << round;
    EXPECT_EQ(tree.gedcom().individualCount(), 1500u);
  }
}

// ---- Value access -------------------------------------------------------------

TEST(PvoxGenealogyAccess, SeesOnlyTheFirstEntryOfAKey) {
  // The key s holds a symbol first and a text second, to show what happens when the first entry is
  // of the wrong kind.
  const ValuePtr block = mk<pelvox::UMap>(std::vector<pelvox::MapEntry>{
      {"k", mk<pelvox::UText>("first")},
      {"k", mk<pelvox::UText>("second")},
      {"s", mk<pelvox::USymbol>("one")},
      {"s", mk<pelvox::UText>("two")},
  });
  EXPECT_EQ(acc::text(block, "k"), "first");
  EXPECT_EQ(acc::symbol(block, "s"), "one");
  // The lookup does not go on to the second entry when the first is of another kind, so the text
  // stays absent although one exists further down.
  EXPECT_EQ(acc::text(block, "s"), std::nullopt);
}

TEST(PvoxGenealogyAccess, LooksThroughEveryLayerOfAnnotations) {
  // Puts two nested annotation layers around a value, one with an identifier and one with a
  // symbol. An accessor that removed only the outer layer would still see an annotated value and
  // fail.
  const auto wrap = [](ValuePtr inner) {
    return mk<pelvox::UAnnotated>(
        std::vector<pelvox::Annotation>{pelvox::IdentifierAnnotation("outer")},
        mk<pelvox::UAnnotated>(std::vector<pelvox::Annotation>{pelvox::SymbolAnnotation("in")}, std::move(inner)));
  };
  // The block and each of its five values are wrapped, since an accessor has to look through the
  // layers twice: once to find the entry and once to read it.
  const ValuePtr block = wrap(mk<pelvox::UMap>(std::vector<pelvox::MapEntry>{
      {"t", wrap(mk<pelvox::UText>("text"))},
      {"s", wrap(mk<pelvox::USymbol>("sym"))},
      {"r", wrap(mk<pelvox::UReference>("person/p1"))},
      {"l", wrap(mk<pelvox::USeq>(std::vector<ValuePtr>{mk<pelvox::UInt>(1), mk<pelvox::UInt>(2)}))},
      {"m", wrap(mk<pelvox::UMap>())},
  }));
  EXPECT_EQ(acc::bare(block)->kind(), pelvox::ValueKind::map);
  ASSERT_TRUE(acc::map(block));
  EXPECT_EQ(acc::map(block)->size(), 5U);
  EXPECT_EQ(acc::text(block, "t"), "text");
  EXPECT_EQ(acc::symbol(block, "s"), "sym");
  EXPECT_EQ(acc::ref(block, "r", "person"), "p1");
  EXPECT_EQ(acc::list(block, "l").size(), 2U);
  EXPECT_TRUE(acc::map(acc::get(block, "m")));
  // `get` gives the entry as stored, annotations and all.
  EXPECT_EQ(acc::get(block, "t")->kind(), pelvox::ValueKind::annotated);
}

TEST(PvoxGenealogyAccess, ReadsMissingAndOtherKindsAsAbsent) {
  // Each entry has a kind that one accessor does not want: an integer for text, a text for symbol,
  // a place for person, a block for list.
  const ValuePtr block = value("{ t 1, s \"x\", r -> @place/p, l { a 1 } }");
  EXPECT_EQ(acc::get(nullptr, "t"), nullptr);
  EXPECT_EQ(acc::get(value("[1]"), "t"), nullptr);
  EXPECT_EQ(acc::get(block, "none"), nullptr);
  EXPECT_EQ(acc::map(value("[1]")), nullptr);
  EXPECT_EQ(acc::text(block, "t"), std::nullopt);
  EXPECT_EQ(acc::symbol(block, "s"), std::nullopt);
  EXPECT_EQ(acc::ref(block, "r", "person"), std::nullopt);
  // The section name has to match in full up to the slash; "pla" is only the beginning of "place"
  // and does not match.
  EXPECT_EQ(acc::ref(block, "r", "pla"), std::nullopt);
  EXPECT_EQ(acc::ref(block, "r", "place"), "p");
  EXPECT_EQ(acc::ref(value("{ p 1 }"), "p", "person"), std::nullopt);
  // A reference with nothing after the slash is still a reference to that section, so its key is
  // empty rather than absent. Callers cannot take a present result to be a usable key.
  const ValuePtr emptyKey = mk<pelvox::UMap>(std::vector<pelvox::MapEntry>{{"p", mk<pelvox::UReference>("person/")}});
  EXPECT_EQ(acc::ref(emptyKey, "p", "person"), "");
  EXPECT_TRUE(acc::list(block, "l").empty());
  EXPECT_TRUE(acc::list(nullptr, "l").empty());
  // A scalar is read as text whether it was written as a text or as an integer, while a block
  // gives nothing.
  EXPECT_EQ(acc::scalar(block, "s"), "x");
  EXPECT_EQ(acc::scalar(block, "t"), "1");
  EXPECT_EQ(acc::scalar(block, "l"), std::nullopt);
}

// ---- Media projection -----------------------------------------------------------

const char* const kMediaSection =
    "{\n"
    "  png { media-type \"image/png\", bytes ~hex:89504e470d0a1a0a0000000d49484452000000c800000064080200000000000000,"
    " title \"Portrait\" }\n"
    "  svg { media-type \"image/svg+xml\", file \"pictures/a.svg\", digest #sha256:00ff }\n"
    "  rec { as-recorded \"JPG\", media-type \"image/jpeg\" }\n"
    "  bare {}\n"
    "  r1 { media-type \"image/png\", rendition-of -> @media/png }\n"
    "  r2 { media-type \"image/png\", rendition-of -> @media/png, bytes ~hex:0102 }\n"
    "  r3 { media-type \"image/png\", rendition-of -> @media/png, bytes ~hex:0304 }\n"
    "}\n";

TEST(PvoxGenealogyAccess, ProjectsMediaEntries) {
  // The section is also needed by withRendition, because a rendition names its original and the
  // original does not name its renditions: finding a preview means searching the other entries.
  const acc::MapPtr section = acc::map(value(kMediaSection));
  const GedcomMedia svg = acc::projectMedia("svg", section->get("svg"));
  EXPECT_EQ(svg.file(), "pictures/a.svg");
  EXPECT_EQ(svg.form(), "svg+xml");
  EXPECT_EQ(svg.digest(), "sha256:00ff");
  EXPECT_EQ(svg.bytes(), nullptr);
  // An as-recorded form goes before the one from the media type, so "JPG" is kept in its own
  // spelling and not replaced by "jpeg".
  EXPECT_EQ(acc::projectMedia("rec", section->get("rec")).form(), "JPG");
  // The picture's form takes the subtype as it is; only the FORM line uses the export table (tif).
  EXPECT_EQ(acc::projectMedia("t", value("{ media-type \"image/tiff\" }")).form(), "tiff");
  const GedcomMedia bare = acc::projectMedia("bare", section->get("bare"));
  EXPECT_EQ(bare.file(), "");
  EXPECT_EQ(bare.form(), std::nullopt);
  EXPECT_EQ(bare.mediaType(), std::nullopt);
  EXPECT_EQ(bare.key(), "bare");
  EXPECT_FALSE(bare.primary());

  // The first rendition with bytes gives the preview; one without bytes is passed over.
  const GedcomMedia png = acc::withRendition(acc::projectMedia("png", section->get("png")), section);
  ASSERT_TRUE(png.preview());
  EXPECT_EQ(*png.preview(), std::string("\x01\x02"));
  // No entry is a rendition of svg, so it has no preview, and a missing section is treated in the
  // same way.
  EXPECT_EQ(acc::withRendition(svg, section).preview(), nullptr);
  EXPECT_EQ(acc::withRendition(svg, nullptr).preview(), nullptr);
  // The length is given because the first byte is zero: without it the string would end there and
  // be empty.
  EXPECT_EQ(acc::hex(std::string("\x00\xab", 2)), "00ab");
}

TEST(PvoxGenealogyAccess, ReadsMediaKeys) {
  // One leading @ is accepted and dropped, but not two. The rest must name the media section, and
  // the value must be a reference, not a text of the same spelling.
  EXPECT_EQ(acc::mediaKey(mk<pelvox::UReference>("media/m1")), "m1");
  EXPECT_EQ(acc::mediaKey(mk<pelvox::UReference>("@media/m1")), "m1");
  EXPECT_EQ(acc::mediaKey(mk<pelvox::UReference>("@@media/m1")), std::nullopt);
  EXPECT_EQ(acc::mediaKey(mk<pelvox::UReference>("person/m1")), std::nullopt);
  EXPECT_EQ(acc::mediaKey(mk<pelvox::UText>("media/m1")), std::nullopt);
  EXPECT_EQ(acc::mediaKey(nullptr), std::nullopt);
}

TEST(PvoxGenealogyAccess, ReadsFractionsExactly) {
  // The first number is the power of ten and the second the digits: -2 and 25 give 25 × 0.01 =
  // 0.25, and 3 and 2 below give 2 × 1000 = 2000. Integers and decimals are read; texts and binary
  // floats are not.
  EXPECT_EQ(acc::fractionOf(mk<pelvox::UDecimal>(-2, 25)), 0.25);
  EXPECT_EQ(acc::fractionOf(value("0.2500000000000000000000")), 0.25);
  EXPECT_EQ(acc::fractionOf(value("0.1")), 0.1);
  EXPECT_EQ(acc::fractionOf(value("1")), 1.0);
  EXPECT_EQ(acc::fractionOf(value("-3")), -3.0);
  EXPECT_EQ(acc::fractionOf(mk<pelvox::UDecimal>(3, 2)), 2000.0);
  EXPECT_EQ(acc::fractionOf(mk<pelvox::UDecimal>(0, 0)), 0.0);
  EXPECT_EQ(acc::fractionOf(value("\"0.5\"")), std::nullopt);
  EXPECT_EQ(acc::fractionOf(mk<pelvox::UFloat>(0.5)), std::nullopt);
  // Far outside a double's range: infinity or zero, never a fault.
  EXPECT_EQ(acc::fractionOf(mk<pelvox::UDecimal>(pelvox::Integer("100000000000000000000000"), pelvox::Integer(5))),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(acc::fractionOf(mk<pelvox::UDecimal>(pelvox::Integer(-400), pelvox::Integer(5))), 0.0);
  // The digits alone are 25 × 10^400, far past the largest double, but with the power -402 the
  // value is 0.25. Turning the digits into a double before scaling would give infinity, so the two
  // have to be combined first.
  const pelvox::Integer huge = boost::multiprecision::pow(pelvox::Integer(10), 400) * 25;
  EXPECT_DOUBLE_EQ(*acc::fractionOf(mk<pelvox::UDecimal>(pelvox::Integer(-402), huge)), 0.25);
}

TEST(PvoxGenealogyAccess, FramesPicturesByTheirRows) {
  const acc::MapPtr section = acc::map(value(kMediaSection));
  // The media list names png twice, a missing entry, a plain text and svg. The rows frame png
  // twice and svg once, and the last row refers to its picture by text.
  const ValuePtr personValue = value(
      "{ media [-> @media/png, -> @media/nothing, \"png\", -> @media/png, -> @media/svg],"
      " framing [{ of -> @media/png, crop { left 0.5 } },"
      "          { of -> @media/png, crop { left 0.25, top 1, right \"x\" }, title \"Last\" },"
      "          { of -> @media/svg, crop { left 0, top 0 }, primary true, title \"T\", note \"N\" },"
      "          { of \"png\", primary true }] }");
  const std::vector<GedcomMedia> pictures = acc::personMedia(personValue, section);
  // The missing entry and the text are dropped, while the repeated png is kept, which leaves png,
  // png, svg in list order.
  ASSERT_EQ(pictures.size(), 3U);
  for (std::size_t i : {0U, 1U}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pictures[i].key(), "png");
    ASSERT_TRUE(pictures[i].crop());
    // The last row for a picture replaces the earlier ones as a whole, so left is 0.25 and not
    // 0.5. A side that is missing or not a number, such as right "x", counts as 0.
    EXPECT_EQ(*pictures[i].crop(), MediaCrop({.left = 0.25, .top = 1.0, .right = 0, .bottom = 0}));
    EXPECT_EQ(pictures[i].linkTitle(), "Last");
    EXPECT_FALSE(pictures[i].primary());
    ASSERT_TRUE(pictures[i].preview());
  }
  EXPECT_EQ(pictures[2].key(), "svg");
  // A crop with all sides zero cuts nothing off and is read as no crop. The other fields of the
  // row still apply.
  EXPECT_EQ(pictures[2].crop(), std::nullopt);
  EXPECT_TRUE(pictures[2].primary());
  EXPECT_EQ(pictures[2].linkTitle(), "T");
  EXPECT_EQ(pictures[2].linkNote(), "N");
  EXPECT_TRUE(acc::personMedia(personValue, nullptr).empty());

  // Without a row the picture is unchanged.
  const GedcomMedia framedNothing = acc::framed(pictures[2], nullptr);
  EXPECT_TRUE(framedNothing.primary());
  // A negative side makes no crop, and neither does a list in place of a block.
  EXPECT_EQ(acc::cropOf(value("{ crop { left -0.5, top 0 } }")), std::nullopt);
  EXPECT_EQ(acc::cropOf(value("{ crop [0.1] }")), std::nullopt);
  // Only the boolean true counts; the text "true" and a missing value are both false.
  EXPECT_TRUE(acc::isTrue(value("true")));
  EXPECT_FALSE(acc::isTrue(value("\"true\"")));
  EXPECT_FALSE(acc::isTrue(nullptr));
}

TEST(PvoxGenealogyAccess, WritesObjeLines) {
  const acc::MapPtr section = acc::map(value(kMediaSection));
  // The list includes a missing entry and the number 1; neither writes any lines, not even an
  // empty OBJE.
  const std::vector<ValuePtr> refs = acc::list(
      value("{ m [-> @media/png, -> @media/bare, -> @media/missing, 1, -> @media/rec, -> @media/svg] }"), "m");
  // The three rows test what a row needs: png has all of it, svg has a crop but no bytes to take a
  // size from, and rec has a primary that is a text and not a boolean.
  const std::vector<ValuePtr> rows = acc::list(
      value("{ f [{ of -> @media/png, primary true, crop { left 0.1, top 0.05, right 0.15, bottom 0.2 } },"
            "     { of -> @media/svg, primary true, crop { left 0.1 } }, { of -> @media/rec, primary \"yes\" }] }"),
      "f");
  // The crop becomes pixels of the 200 × 100 picture: left 0.1 × 200 = 20, top 0.05 × 100 = 5,
  // width 200 × (1 - 0.1 - 0.15) = 150, height 100 × (1 - 0.05 - 0.2) = 75. Without a known size,
  // as for svg, no CROP is written. An entry with neither file nor type gets the extension bin and
  // no FORM line.
  EXPECT_EQ(acc::objeLines(2, refs, section, rows),
            (Texts{"2 OBJE", "3 FILE media/png.png", "3 FORM png", "3 TITL Portrait", "3 CROP", "4 TOP 5", "4 LEFT 20",
                   "4 HEIGHT 75", "4 WIDTH 150", "3 _PRIM Y", "2 OBJE", "3 FILE media/bare.bin", "2 OBJE",
                   "3 FILE media/rec.jpeg", "3 FORM JPG", "2 OBJE", "3 FILE pictures/a.svg", "3 _PRIM Y"}));
  // Without a media section no reference can be resolved, so nothing is written.
  EXPECT_TRUE(acc::objeLines(1, refs, nullptr, rows).empty());
}

}  // namespace
