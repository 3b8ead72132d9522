// Converting the relations of a GEDCOM file: unions, parentage with its
// bases, siblings, associations, and stable relation identities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/pvox_genealogy_service.h"
#include "gate/pvox_gate.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "pvox_conversion_test_support.h"

namespace {

// The gate's findings, except references to persons and records: their
// entries come from the persons and records writers, which these tests do
// not exercise.
std::vector<std::string> gateFindings(const pelvox::PelvoxDocument& document) {
  std::vector<std::string> out;
  // Both conditions must hold before a finding is dropped. A coverage finding in other words, or
  // an unresolved reference reported under another prefix, is still returned and fails the test.
  const PvoxGateResult result = PvoxGate::check(document.body);
  for (const std::string& v : result.violations()) {
    if (v.starts_with("coverage:") && v.find("resolve to nothing") != std::string::npos) continue;
    out.push_back(v);
  }
  return out;
}

using pvox_conversion_test::bodyAt;
using pvox_conversion_test::show;

// The day is fixed so that two conversions of one text can be compared byte for byte. The file
// name is a real input too: relation identities change with it, which the last test of this file
// relies on.
PvoxConversionResult convert(const std::string& gedcom, const std::string& fileName = "smith.ged") {
  return PvoxGenealogyService::convertGedcom(gedcom, true, fileName, {.today = pvox_conversion_test::fixedToday});
}

// One relation as read back: its identifier and its fields.
struct Relation {
  // Stays empty when the list item carries no annotation.
  std::string id;
  // Borrowed from the parsed document and not owned, so the document must stay alive while the
  // relation is read. It is null when the item is not a map.
  const pelvox::UMap* fields = nullptr;

  // Follows a dotted path one key per turn. For "assertion.because" the first turn fetches
  // "assertion", leaves "because" as the path and steps into the assertion map; the second turn
  // fetches "because" and empties the path, which ends the loop.
  std::string at(std::string_view path) const {
    const pelvox::UMap* block = fields;
    pelvox::ValuePtr value;
    while (block && !path.empty()) {
      const std::size_t dot = path.find('.');
      value = block->get(path.substr(0, dot));
      path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
      block = pelvox::as<pelvox::UMap>(value);
    }
    // A path with something left over broke off at a block that is not a map. Null is shown then;
    // otherwise the last value reached on the way would pass for the field that was asked for.
    return pvox_conversion_test::show(path.empty() ? value : nullptr);
  }
};

// Keeps the conversion result, the document parsed from its text and the relations together,
// because the relations point into that document.
struct Converted {
  PvoxConversionResult result;
  pelvox::PelvoxDocument document;
  std::vector<Relation> relations;

  // A counter that was never written reads as 0, so a test that must tell "absent" from "zero" has
  // to ask the counts map itself.
  std::int64_t count(const std::string& name) const {
    const std::int64_t* n = result.report.counts.find(name);
    return n ? *n : 0;
  }
};

// Converts, parses the written text back and collects the relations in document order. The gate
// check sits here, so every test that goes through this helper also checks that its document
// passes the gate; as an EXPECT it reports a finding and lets the test go on.
Converted relationsOf(const std::string& gedcom) {
  Converted out{convert(gedcom), {}, {}};
  out.document = pelvox::parse(out.result.text);
  EXPECT_EQ(gateFindings(out.document), std::vector<std::string>{});
  // A document without a relations list leaves the vector empty and is no failure here.
  if (const auto list = pelvox::as<pelvox::USeq>(bodyAt(out.document, "relations"))) {
    for (const pelvox::ValuePtr& item : list->items()) {
      Relation relation;
      if (const auto annotated = pelvox::as<pelvox::UAnnotated>(item)) {
        // The name of the first annotation is the identity, in the form "relation/" and a hash.
        // The annotated value is unwrapped so that both kinds of item are read by the same field
        // paths.
        relation.id = annotated->annotations().front().name();
        relation.fields = pelvox::as<pelvox::UMap>(annotated->value());
      } else {
        relation.fields = pelvox::as<pelvox::UMap>(item);
      }
      out.relations.push_back(relation);
    }
  }
  return out;
}

// The records must end with a line break, since the trailer is appended directly behind them.
std::string withHead(const std::string& records) { return "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n" + records + "0 TRLR\n"; }

// Numbers the persons from 1, so people(2) gives @I1@ and @I2@ and nobody else. Tests use a higher
// number, such as @I9@, for a pointer that names nobody.
std::string people(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME P" + std::to_string(i) + " /X/\n";
  return out;
}

// One union and two parents times two children make 1 + 2 * 2 = 5 relations. The union comes
// first, which the index arithmetic below depends on.
TEST(ConversionRelations, CoupleWithTwoChildrenGivesOneUnionAndFourParentLinks) {
  const Converted c = relationsOf(withHead(people(4) +
                                           "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n1 CHIL @I4@\n"
                                           "1 MARR\n2 DATE 3 MAY 1901\n2 PLAC St Mary's Church, York\n"));
  ASSERT_EQ(c.relations.size(), 5u);
  const Relation& u = c.relations[0];
  EXPECT_TRUE(u.id.starts_with("relation/")) << u.id;
  // The prefix has 9 characters and the hash 64 hexadecimal digits, 73 in all.
  EXPECT_EQ(u.id.size(), std::string("relation/").size() + 64);
  EXPECT_EQ(u.at("type"), ":spouse-of");
  EXPECT_EQ(u.at("from"), "-> @person/i1");
  EXPECT_EQ(u.at("to"), "-> @person/i2");
  EXPECT_EQ(u.at("formality"), ":religious");
  // The reason quotes the place name in full, so a reader of the document can judge the guess
  // without the GEDCOM file.
  EXPECT_EQ(u.at("assertion.because"),
            "inferred by the converter from the marriage place name \"St Mary's Church, York\", which reads as a "
            "place of worship. It is a heuristic and is recorded as one");
  EXPECT_NE(u.at("began"), "<none>");
  // The order is part of the expectation: child by child as the CHIL lines stand, and the husband
  // before the wife for each child.
  const std::vector<std::pair<std::string, std::string>> links = {
      {"i1", "i3"}, {"i2", "i3"}, {"i1", "i4"}, {"i2", "i4"}};
  for (std::size_t i = 0; i < links.size(); ++i) {
    // Index 0 is the union, so link i is relation i + 1.
    const Relation& r = c.relations[i + 1];
    EXPECT_EQ(r.at("type"), ":parent-of");
    EXPECT_EQ(r.at("from"), "-> @person/" + links[i].first);
    EXPECT_EQ(r.at("to"), "-> @person/" + links[i].second);
    EXPECT_EQ(r.at("basis"), ":presumed-birth");
    // Nothing in the file states how the children belong to the parents. The basis is therefore a
    // presumption, held at :possible and without a reason.
    EXPECT_EQ(r.at("assertion.confidence"), ":possible");
    EXPECT_EQ(r.at("assertion.because"), "<none>");
    EXPECT_NE(r.at("assertion.from").find("-> @record/f1"), std::string::npos) << r.at("assertion.from");
  }
  EXPECT_EQ(c.count("relations"), 5);
}

// The wording of the place decides. "st. peter" shows that case and a full stop do not matter,
// while "Stockton" begins with the same two letters and stays :civil. A family without a marriage
// line gets :undetermined and not :civil.
TEST(ConversionRelations, FormalityFollowsTheMarriagePlace) {
  struct Case {
    const char* marriage;
    const char* formality;
  };
  for (const Case& k : {Case{"1 MARR\n2 PLAC St Mary's Church\n", ":religious"},
                        Case{"1 MARR\n2 PLAC st. peter, Leeds\n", ":religious"},
                        Case{"1 MARR\n2 PLAC Register Office\n", ":civil"},
                        Case{"1 MARR\n2 PLAC Stockton\n", ":civil"}, Case{"", ":undetermined"}}) {
    const Converted c = relationsOf(withHead(people(2) + "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n" + k.marriage));
    ASSERT_EQ(c.relations.size(), 1u) << k.marriage;
    EXPECT_EQ(c.relations[0].at("formality"), k.formality) << k.marriage;
    // A reason is written only for the guessed :religious; the other two outcomes carry none.
    if (std::string(k.formality) != ":religious") {
      EXPECT_EQ(c.relations[0].at("assertion.because"), "<none>");
    }
  }
}

TEST(ConversionRelations, OneParentFamilyGivesNoUnionAndCountsItsUnwrittenLines) {
  const Converted c =
      relationsOf(withHead(people(2) + "0 @F1@ FAM\n1 WIFE @I1@\n1 CHIL @I2@\n1 NCHI 1\n1 RIN 7\n"));
  ASSERT_EQ(c.relations.size(), 1u);
  EXPECT_EQ(c.relations[0].at("type"), ":parent-of");
  EXPECT_EQ(c.relations[0].at("from"), "-> @person/i1");
  // The two are NCHI and RIN, the lines beside WIFE and CHIL. With two partners such a line would
  // travel in the union's note, but here there is no union to hold it.
  EXPECT_EQ(c.count("family-structures-with-no-union"), 2);
  // NCHI is counted, not carried: it stays out of the relations (the record's
  // transcription still quotes the whole family record).
  EXPECT_EQ(pelvox::formatValue(bodyAt(c.document, "relations")).find("NCHI"), std::string::npos);

  const Converted lone = relationsOf(withHead(people(1) + "0 @F1@ FAM\n1 HUSB @I1@\n1 RESN locked\n"));
  EXPECT_TRUE(lone.relations.empty());
  EXPECT_EQ(lone.count("families-asserting-no-relation"), 1);
  // The helper returns 0 for a missing counter as well, so the presence of the counter is checked
  // before its value.
  EXPECT_TRUE(lone.result.report.counts.contains("family-structures-with-no-union"));
  EXPECT_EQ(lone.count("family-structures-with-no-union"), 0);
}

// Three children who exist give 3 * 2 / 2 = 3 pairs, each written once with the earlier CHIL line
// as its from side. @I9@ names nobody, and its pairs are left out.
TEST(ConversionRelations, ChildrenWithoutParentsAreSiblingsPairwise) {
  const Converted c = relationsOf(
      withHead(people(3) + "0 @F1@ FAM\n1 CHIL @I1@\n1 CHIL @I9@\n1 CHIL @I2@\n1 CHIL @I3@\n"));
  ASSERT_EQ(c.relations.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> pairs = {{"i1", "i2"}, {"i1", "i3"}, {"i2", "i3"}};
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(c.relations[i].at("type"), ":sibling-of");
    EXPECT_EQ(c.relations[i].at("from"), "-> @person/" + pairs[i].first);
    EXPECT_EQ(c.relations[i].at("to"), "-> @person/" + pairs[i].second);
    EXPECT_EQ(c.relations[i].at("assertion.confidence"), ":possible");
  }
  // The pointer to nobody is counted once for the parentage pass and once
  // for every pair it is in.
  EXPECT_EQ(c.count("dangling-pointer"), 4);
}

// A family record that does not become a family of its own in the document
// is named among the report's warnings, with what it names; one the document
// keeps (a union, parent links, a marriage of one partner) is not.
TEST(ConversionRelations, FamiliesTheDocumentCannotKeepAreNamedInTheReport) {
  struct Case {
    std::string families;
    std::vector<std::string> named;  // what each warning says after the family's xref
  };
  // The rows mark where a family starts to count. A dated MARR keeps a family of one partner,
  // while DIV alone or "MARR N" does not, and neither does a MARR without any partner. In the last
  // row only @F2@ is named, because @F1@ came first with the same sole partner.
  const std::vector<Case> cases = {
      {"0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n", {}},
      {"0 @F1@ FAM\n1 HUSB @I1@\n1 MARR\n2 DATE 1497\n", {}},
      {"0 @F1@ FAM\n1 WIFE @I2@\n1 CHIL @I3@\n", {}},
      {"0 @F1@ FAM\n1 HUSB @I1@\n", {"@F1@ names one partner and no child or marriage"}},
      {"0 @F1@ FAM\n1 HUSB @I1@\n1 DIV\n", {"@F1@ names one partner and no child or marriage"}},
      {"0 @F1@ FAM\n1 HUSB @I1@\n1 MARR N\n", {"@F1@ names one partner and no child or marriage"}},
      // A child that names nobody is no child.
      {"0 @F1@ FAM\n1 WIFE @I2@\n1 CHIL @I9@\n", {"@F1@ names one partner and no child or marriage"}},
      {"0 @F1@ FAM\n1 MARR\n", {"@F1@ names no partner and no child"}},
      {"0 @F1@ FAM\n1 CHIL @I3@\n", {"@F1@ names no partner and one child"}},
      {"0 @F1@ FAM\n1 CHIL @I3@\n1 CHIL @I4@\n",
       {"@F1@ names no partner: its children are kept as siblings of one another"}},
      {"0 @F1@ FAM\n1 HUSB @I1@\n1 CHIL @I3@\n0 @F2@ FAM\n1 HUSB @I1@\n1 CHIL @I4@\n",
       {"@F2@ names the same one partner as an earlier family, so the two show as one family"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.families);
    const Converted c = relationsOf(withHead(people(4) + row.families));
    std::vector<std::string> named;
    for (const std::string& warning : c.result.report.warnings) {
      // Other warnings may stand in the same report and are not this test's concern.
      if (!warning.starts_with("the family ")) continue;
      // The fixed explanation after the semicolon is the same for each family, so it is cut off
      // and only the part that varies is compared.
      const std::size_t end = warning.find("; a genealogy document states a family only by");
      ASSERT_NE(end, std::string::npos) << warning;
      // "the family " is 11 characters long, so the piece begins at the xref and ends before the
      // semicolon.
      named.push_back(warning.substr(11, end - 11));
    }
    // Comparing whole lists also fails on a warning too many, which is what the rows with an empty
    // list are for.
    EXPECT_EQ(named, row.named);
  }
}

// The parentage basis of one child of @F1@ (husband @I1@, wife @I2@), from
// the child's FAMC, its ADOP and the CHIL line.
TEST(ConversionRelations, ParentageBasisAndItsReasons) {
  struct Case {
    const char* name;
    const char* child;       // lines under the child's INDI
    const char* chilLines;   // lines under the CHIL line
    const char* father;
    const char* mother;
    const char* because;
    const char* confidence;
  };
  // PEDI sets both parents, then _FREL replaces the father's basis and _MREL the mother's: in the
  // second row "adopted" gives two adoptive links and "_FREL Natural" turns the father's back to
  // :presumed-birth. An unknown PEDI word changes nothing, an unknown _FREL word gives
  // :unspecified. STAT moves the confidence and leaves the basis, and a FAMC that points to
  // another family has no effect on this one.
  const Case cases[] = {
      {"pedi adopted", "1 FAMC @F1@\n2 PEDI adopted\n", "", ":adoptive", ":adoptive",
       "the basis is the file's own: PEDI adopted", ":possible"},
      {"pedi then chil words", "1 FAMC @F1@\n2 PEDI adopted\n", "2 _FREL Natural\n2 _MREL Adopted\n",
       ":presumed-birth", ":adoptive", "the basis is the file's own: PEDI adopted _FREL Natural _MREL Adopted",
       ":possible"},
      {"pedi unknown word", "1 FAMC @F1@\n2 PEDI Guardian\n", "", ":presumed-birth", ":presumed-birth", "<none>",
       ":possible"},
      {"stat disproven", "1 FAMC @F1@\n2 PEDI foster\n2 STAT disproven\n", "", ":foster", ":foster",
       "the basis is the file's own: PEDI foster; the file marks this link STAT DISPROVEN, and the vocabulary keeps "
       "a disproved link rather than deleting it",
       ":disproved"},
      {"stat proven", "1 FAMC @F1@\n2 STAT PROVEN\n", "", ":presumed-birth", ":presumed-birth",
       "the file marks this link STAT PROVEN; it carries no argument, so it is :probable and not :proved",
       ":probable"},
      {"famc of another family", "1 FAMC @F2@\n2 PEDI adopted\n", "", ":presumed-birth", ":presumed-birth",
       "<none>", ":possible"},
      {"adop wife", "1 ADOP\n2 FAMC @F1@\n3 ADOP WIFE\n", "", ":presumed-birth", ":adoptive",
       "the basis is the file's own: ADOP FAMC WIFE", ":possible"},
      {"adop both", "1 ADOP\n2 FAMC @F1@\n3 ADOP BOTH\n", "", ":adoptive", ":adoptive",
       "the basis is the file's own: ADOP FAMC BOTH", ":possible"},
      {"unknown word", "1 FAMC @F1@\n2 _FREL Godly\n", "", ":unspecified", ":presumed-birth",
       "the basis is the file's own: _FREL Godly", ":possible"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The child is written by hand behind people(2) so that the row's lines fall under its INDI.
    // @F2@ exists only to give the row about another family a real target; having no members, it
    // adds no relation.
    const Converted c = relationsOf(withHead(people(2) + "0 @I3@ INDI\n" + k.child +
                                             "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n" + k.chilLines +
                                             "0 @F2@ FAM\n"));
    // The union and one link for each parent; the father's link is written before the mother's.
    ASSERT_EQ(c.relations.size(), 3u);
    const Relation& father = c.relations[1];
    const Relation& mother = c.relations[2];
    EXPECT_EQ(father.at("from"), "-> @person/i1");
    EXPECT_EQ(father.at("basis"), k.father);
    EXPECT_EQ(mother.at("basis"), k.mother);
    EXPECT_EQ(father.at("assertion.because"), k.because);
    // Both links carry the same reason even when it changes only one of them: with "ADOP WIFE" the
    // father stays :presumed-birth and still quotes it.
    EXPECT_EQ(mother.at("assertion.because"), k.because);
    EXPECT_EQ(father.at("assertion.confidence"), k.confidence);
    // Only the unknown _FREL word is counted. The unknown PEDI word in the third row leaves the
    // counter at 0.
    EXPECT_EQ(c.count("unknown-parentage-word"), std::string(k.name) == "unknown word" ? 1 : 0);
  }
}

// Both unions have the same type and the same two ends, so their identities must differ by
// something else; the family's xref is one of the inputs. The second family is counted as a
// repeated parent pair, yet its union is still written.
TEST(ConversionRelations, TwoFamiliesOfOneCoupleStayTwoUnions) {
  const std::string family = "1 HUSB @I1@\n1 WIFE @I2@\n";
  const Converted c = relationsOf(withHead(people(2) + "0 @F1@ FAM\n" + family + "0 @F2@ FAM\n" + family));
  ASSERT_EQ(c.relations.size(), 2u);
  EXPECT_NE(c.relations[0].id, c.relations[1].id);
  EXPECT_EQ(c.count("family-groupings-merged-into-one-parent-set"), 1);
}

// The free wording of RELA goes into the note, and the relation keeps the general type. The page
// of the citation under ASSO must reach the relation's evidence. The pointer to @I7@ gives no
// relation and is counted separately, so "associations" stays at 1.
TEST(ConversionRelations, AssociationCarriesItsRelationInTheNote) {
  const Converted c = relationsOf(withHead(people(2) +
                                           "0 @I3@ INDI\n1 ASSO @I2@\n2 RELA Godfather\n2 SOUR @S1@\n3 PAGE p. 4\n"
                                           "1 ASSO @I7@\n"));
  ASSERT_EQ(c.relations.size(), 1u);
  const Relation& r = c.relations[0];
  EXPECT_EQ(r.at("type"), ":associate-of");
  EXPECT_EQ(r.at("from"), "-> @person/i3");
  EXPECT_EQ(r.at("to"), "-> @person/i2");
  EXPECT_EQ(r.at("note"), "GEDCOM RELA: Godfather");
  EXPECT_NE(r.at("assertion.from").find("p. 4"), std::string::npos) << r.at("assertion.from");
  EXPECT_EQ(c.count("associations"), 1);
  EXPECT_EQ(c.count("associations-with-nobody-to-name"), 1);
}

TEST(ConversionRelations, HusbandAndWifeSubLinesTravelInTheUnionNote) {
  const Converted c = relationsOf(withHead(people(2) + "0 @F1@ FAM\n1 HUSB @I1@\n2 AGE 42\n1 WIFE @I2@\n1 RIN 9\n"));
  ASSERT_EQ(c.relations.size(), 1u);
  // HUSB is repeated in the note because it has a line below it, whose tag is joined on as
  // HUSB.AGE. WIFE has none and is left out. The family's own RIN comes first.
  EXPECT_EQ(c.relations[0].at("note"), "GEDCOM RIN: 9\n\nGEDCOM HUSB: @I1@\n\nGEDCOM HUSB.AGE: 42");
}

TEST(ConversionRelations, IdentitiesRepeatAcrossRunsAndDependOnTheLabel) {
  const std::string gedcom =
      withHead(people(3) + "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n0 @I4@ INDI\n1 ASSO @I1@\n");
  const PvoxConversionResult first = convert(gedcom);
  EXPECT_EQ(convert(gedcom).text, first.text);
  // Shows that the second name gives relations at all; without this, the search further down would
  // also succeed on a document that has none.
  EXPECT_NE(convert(gedcom, "jones.ged").text.find("relation/"), std::string::npos);
  const Converted a = relationsOf(gedcom);
  PvoxConversionResult other = convert(gedcom, "jones.ged");
  EXPECT_EQ(other.text.find(a.relations[0].id), std::string::npos);

  // The map remembers how often each combination has been asked for. Equal arguments therefore
  // give a second, different identity, and an empty map begins again at the first one.
  base::OrderedMap<std::string, std::int64_t> occurrences;
  const std::string one = PvoxGenealogyService::relationIdentity("l", "@F1@", "spouse-of", "i1", "i2", occurrences);
  const std::string two = PvoxGenealogyService::relationIdentity("l", "@F1@", "spouse-of", "i1", "i2", occurrences);
  EXPECT_EQ(one.size(), 64u);
  EXPECT_EQ(one.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(one, two);
  base::OrderedMap<std::string, std::int64_t> fresh;
  EXPECT_EQ(PvoxGenealogyService::relationIdentity("l", "@F1@", "spouse-of", "i1", "i2", fresh), one);
}

}  // namespace
