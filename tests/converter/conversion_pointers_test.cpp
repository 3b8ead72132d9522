// Pointers to records whose xref another kind of record shares: each
// pointer names the record of the kind its tag expects, whichever of them
// comes first in the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "converter/pvox_genealogy_service.h"
#include "pelvox/parser.h"
#include "pvox_conversion_test_support.h"

namespace {

using pvox_conversion_test::convert;

// A counter the conversion never raised has no entry and reads as 0, which the many cases that
// expect no dangling pointer depend on.
std::int64_t counter(const PvoxConversionResult& result, const std::string& name) {
  const std::int64_t* n = result.report.counts.find(name);
  return n ? *n : 0;
}

// Each case lets two kinds of record share an xref and puts the unwanted kind first, so a lookup
// by xref alone would find the wrong record. The last case has no record of the wanted kind at
// all.
TEST(ConversionPointers, NameTheRecordOfTheKindTheirTagExpects) {
  struct Case {
    const char* name;
    std::string records;
    // Texts the converted document holds, and the counters it leaves.
    std::vector<std::string> holds;
    // Only the counters listed are checked; a case says nothing about others the conversion may
    // raise.
    std::vector<std::pair<std::string, std::int64_t>> counts;
  };
  // Two plain persons that serve as parents or as the remaining spouse. Cases place them after the
  // family, so pointers have to resolve forwards as well.
  const std::string couple = "0 @I1@ INDI\n0 @I2@ INDI\n";
  // The ending -x in the expected texts shows which record was chosen: the first record of @X1@
  // has the key x1, so the person who comes later under the same xref is x1-x. The three relations
  // of the CHIL case are the couple and one parent link from each of them to the child.
  const std::vector<Case> cases = {
      {"HUSB and WIFE past a family of the husband's xref",
       "0 @X1@ FAM\n1 HUSB @X1@\n1 WIFE @I2@\n0 @X1@ INDI\n0 @I2@ INDI\n",
       {"-> @person/x1-x", ":spouse-of"},
       {{"dangling-pointer", 0}, {"relations", 1}}},
      {"WIFE past a family of the wife's xref", "0 @X2@ FAM\n0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @X2@\n" + couple +
                                                    "0 @X2@ INDI\n",
       {"-> @person/x2-x"},
       {{"dangling-pointer", 0}, {"relations", 1}}},
      {"CHIL past a family of the child's xref",
       "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @C1@\n0 @C1@ FAM\n" + couple + "0 @C1@ INDI\n",
       {"-> @person/c1-x", ":parent-of"},
       {{"dangling-pointer", 0}, {"relations", 3}}},
      {"CHIL of a family naming no parent",
       "0 @F1@ FAM\n1 CHIL @I1@\n1 CHIL @S1@\n0 @S1@ FAM\n0 @I1@ INDI\n0 @S1@ INDI\n",
       {"-> @person/s1-x", ":sibling-of"},
       {{"dangling-pointer", 0}, {"relations", 1}}},
      {"ASSO of a person", "0 @A1@ FAM\n0 @I1@ INDI\n1 ASSO @A1@\n2 RELA Godfather\n0 @A1@ INDI\n",
       {":associate-of", "-> @person/a1-x"},
       {{"dangling-pointer", 0}, {"associations", 1}}},
      {"ASSO of an event", "0 @A1@ FAM\n0 @I1@ INDI\n1 BIRT\n2 ASSO @A1@\n3 ROLE Witness\n0 @A1@ INDI\n",
       {"-> @person/a1-x"},
       {{"dangling-pointer", 0}}},
      {"HUSB and CHIL of a family event", "0 @X1@ FAM\n0 @F1@ FAM\n1 HUSB @X1@\n1 CHIL @I2@\n1 CENS\n2 DATE 1881\n" +
                                              couple + "0 @X1@ INDI\n",
       {"-> @person/x1-x"},
       {{"dangling-pointer", 0}, {"spouseless-family-event", 0}}},
      {"ALIA past a family of the other person's xref",
       "0 @P2@ FAM\n0 @I1@ INDI\n1 ALIA @P2@\n0 @P2@ INDI\n",
       {"-> @person/p2-x"},
       {{"aliases", 1}, {"aliases-with-nobody-to-name", 0}}},
      {"FAMC with PEDI past a person of the family's xref",
       "0 @F1@ INDI\n0 @C1@ INDI\n1 FAMC @F1@\n2 PEDI adopted\n" + couple +
           "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @C1@\n",
       {":adoptive", "the basis is the file's own: PEDI adopted"},
       {{"dangling-pointer", 0}}},
      {"FAMC under ADOP past a person of the family's xref",
       "0 @F1@ INDI\n0 @C1@ INDI\n1 ADOP\n2 FAMC @F1@\n3 ADOP WIFE\n" + couple +
           "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @C1@\n",
       {":adoptive", "the basis is the file's own: ADOP FAMC WIFE"},
       {{"dangling-pointer", 0}}},
      {"SOUR past a person of the source's xref",
       "0 @S1@ INDI\n0 @I1@ INDI\n1 BIRT\n2 SOUR @S1@\n3 PAGE p. 4\n0 @S1@ SOUR\n1 TITL Parish register\n",
       {"title \"Parish register\""},
       {{"undefined-sources", 0}}},
      {"NOTE past a person of the note's xref", "0 @N1@ INDI\n0 @I1@ INDI\n1 NOTE @N1@\n0 @N1@ NOTE Kept apart\n",
       {"Kept apart"},
       {}},
      {"REPO past a person of the repository's xref",
       "0 @R1@ INDI\n0 @S1@ SOUR\n1 TITL Register\n1 REPO @R1@\n0 @R1@ REPO\n1 NAME County archive\n",
       {"County archive"},
       {}},
      {"OBJE past a family of the record's xref",
       "0 @M1@ FAM\n0 @I1@ INDI\n1 OBJE @M1@\n0 @M1@ OBJE\n1 FILE a.jpg\n",
       {"[ -> @media/m1-x ]"},
       {{"dangling-media", 0}}},
      {"SUBM past a person of the submitter's xref",
       "0 HEAD\n1 SUBM @U1@\n0 @U1@ INDI\n0 @U1@ SUBM\n1 NAME Ann Archivist\n",
       {"\"Ann Archivist\""},
       {}},
      {"no record of the expected kind: a family's key names no person",
       "0 @X1@ FAM\n1 HUSB @X1@\n1 WIFE @I2@\n0 @I2@ INDI\n",
       {},
       {{"dangling-pointer", 2}, {"families-asserting-no-relation", 1}}},
  };
  for (const Case& c : cases) {
    // All cases run inside one test, so the trace is what tells which of them a failure belongs
    // to.
    SCOPED_TRACE(c.name);
    const PvoxConversionResult result = convert(c.records);
    // The output has to be readable as a document before its text is searched. A failure here ends
    // the whole test, and the cases after it are not run.
    ASSERT_NO_THROW(pelvox::parse(result.text));
    for (const std::string& text : c.holds) EXPECT_NE(result.text.find(text), std::string::npos) << text;
    for (const auto& [name, n] : c.counts) EXPECT_EQ(counter(result, name), n) << name;
  }
}

// A warning is due when an xref is shared between kinds, not when it is merely repeated. @X1@
// stands on a FAM and two INDI records and is still reported once.
TEST(ConversionPointers, WarnOnceOfEachXrefThatRecordsOfTwoKindsShare) {
  const PvoxConversionResult shared = convert(
      "0 @X1@ FAM\n1 HUSB @X1@\n1 WIFE @I2@\n0 @X1@ INDI\n0 @I2@ INDI\n0 @X1@ INDI\n0 @I2@ OBJE\n1 FILE a.jpg\n"
      "0 @F1@ FAM\n1 HUSB @I2@\n1 OBJE @I2@\n");
  // Only warnings that speak of an xref are collected, so others the conversion may give do not
  // disturb the comparison.
  std::vector<std::string> clashes;
  for (const std::string& warning : shared.report.warnings) {
    if (warning.find("xref") != std::string::npos) clashes.push_back(warning);
  }
  // The two kinds are named in the order their records stand in the file, and the warnings follow
  // the same order: @X1@ before @I2@.
  EXPECT_EQ(clashes, (std::vector<std::string>{
                         "the file gives the xref @X1@ to records of two kinds, FAM and INDI: each pointer names "
                         "the record of the kind its tag expects",
                         "the file gives the xref @I2@ to records of two kinds, INDI and OBJE: each pointer names "
                         "the record of the kind its tag expects"}));

  // The counterpart with a separate xref for each record: a family, a person and a picture, none
  // of which may cause the warning.
  const PvoxConversionResult apart = convert("0 @F1@ FAM\n1 HUSB @I1@\n0 @I1@ INDI\n0 @M1@ OBJE\n1 FILE a.jpg\n");
  for (const std::string& warning : apart.report.warnings) EXPECT_EQ(warning.find("xref"), std::string::npos) << warning;
}

}  // namespace
