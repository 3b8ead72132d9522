// Converting a tree read from a GEDCOM file: the tree is written as GEDCOM
// again before the conversion, and the lines its values carry (coordinates
// and notes under places, citations under dates, notes and name parts,
// relation codes under children, the text on an event line, an earlier date
// of the same event, a picture's caption) reach the converter as they stood
// in the file. Converting the tree counts what converting the file counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "converter/pvox_genealogy_service.h"
#include "gedcom/gedcom_service.h"
#include "pvox_conversion_test_support.h"

namespace {

constexpr const char* kCarryingFile = R"(0 HEAD
1 SOUR Test
1 GEDC
2 VERS 5.5.1
2 FORM LINEAGE-LINKED
1 CHAR UTF-8
0 @I1@ INDI
1 NAME John /Smith/
2 GIVN John
3 SOUR @S1@
4 PAGE entry 4
2 SURN Smith
3 NOTE spelt Smyth in the register
1 SEX M
1 BIRT Birth date needs to be confirmed
2 DATE 1 MAY 1820
3 SOUR @S1@
4 PAGE p. 12
2 PLAC Leeds, Yorkshire
3 MAP
4 LATI N53.8
4 LONG W1.55
1 DEAT
2 DATE 1880
2 PLAC Bath, Somerset
3 MAP
4 LATI N51.38
4 LONG W2.36
3 NOTE buried near the abbey
1 NOTE A weaver.
2 SOUR @S1@
3 PAGE p. 40
1 OBJE
2 FORM jpg
2 FILE photos/john.jpg
2 NOTE John at the loom
1 FAMS @F1@
0 @I2@ INDI
1 NAME Mary /Jones/
1 SEX F
1 FAMS @F1@
0 @I3@ INDI
1 NAME Ann /Smith/
1 SEX F
1 FAMC @F1@
0 @I4@ INDI
1 NAME Tom /Smith/
1 SEX M
1 FAMC @F1@
0 @F1@ FAM
1 HUSB @I1@
1 WIFE @I2@
1 MARR
2 DATE 1844
2 PLAC York
3 MAP
4 LATI N53.96
4 LONG W1.08
2 DATE 3 JUN 1845
2 PLAC Leeds, Yorkshire
3 SOUR @S1@
1 CHIL @I3@
2 _FREL Adopted
2 _MREL Natural
1 CHIL @I4@
2 _FREL Step
2 _MREL Natural
0 @S1@ SOUR
1 TITL Parish registers
0 TRLR
)";

std::map<std::string, std::int64_t> counts(const PvoxConversionResult& result) {
  std::map<std::string, std::int64_t> out;
  for (const auto& [name, n] : result.report.counts) out[name] = n;
  return out;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(ConversionOfAReadTree, CountsWhatConvertingTheFileCounts) {
  const PvoxConversionResult ofFile = PvoxGenealogyService::convertGedcom(
      kCarryingFile, false, "smith.ged", {.today = pvox_conversion_test::fixedToday});
  const GedcomDocument tree = GedcomService::parse(kCarryingFile, "smith.ged");
  const PvoxConversionResult ofTree = PvoxGenealogyService::convertDocument(
      tree, {.embedMedia = false, .fileName = "smith.ged", .today = pvox_conversion_test::fixedToday});
  EXPECT_EQ(counts(ofTree), counts(ofFile));

  // What the carried lines bring: the coordinates of the three places (York
  // is the earlier place of the marriage), the children's relation codes as
  // bases, the event line's text and the citation under the birth date.
  EXPECT_EQ(counts(ofTree)["coordinates"], 3);
  EXPECT_EQ(counts(ofTree)["places"], 3);
  const std::string& text = ofTree.text;
  EXPECT_TRUE(contains(text, "basis     :adoptive")) << text;
  EXPECT_TRUE(contains(text, "basis     :step"));
  EXPECT_TRUE(contains(text, "The file describes this event as: Birth date needs to be confirmed"));
  EXPECT_TRUE(contains(text, "GEDCOM DATE.SOUR.PAGE: p. 12"));
  EXPECT_TRUE(contains(text, "note        \"buried near the abbey\""));
}

}  // namespace
