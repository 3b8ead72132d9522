// A GEDCOM file opened, saved as a genealogy document and that document
// opened again shows the same people, families and links; so does saving
// the reopened document, and saving the file as GEDCOM again.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "base/text_decoding.h"
#include "converter/pvox_genealogy_service.h"
#include "documents/pvox_genealogy_reader.h"
#include "gedcom/gedcom_reading.h"
#include "gedcom/gedcom_service.h"
#include "pvox_conversion_test_support.h"
#include "support/test_support.h"

namespace {

// What a tree shows, counted.
struct Shown {
  std::size_t individuals = 0;
  std::size_t families = 0;
  // Links are counted from the person's side here and from the family's side in familyChildren, so
  // a link lost at one end only still changes a number.
  std::size_t childLinks = 0;
  std::size_t spouseLinks = 0;
  std::size_t familyChildren = 0;
  std::size_t births = 0;
  std::size_t deaths = 0;
  std::size_t marriages = 0;
  std::size_t notes = 0;
  std::size_t media = 0;

  // Compares every field, so a field added later is covered at once; the output operator and
  // shownBy must be extended by hand.
  bool operator==(const Shown&) const = default;
};

// GoogleTest finds this operator through the type's namespace and prints the counts of both sides
// when a comparison fails, in place of raw bytes.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << s.individuals << " individuals, " << s.families << " families, " << s.childLinks
             << " child links, " << s.spouseLinks << " spouse links, " << s.familyChildren << " family children, "
             << s.births << " births, " << s.deaths << " deaths, " << s.marriages << " marriages, " << s.notes
             << " notes, " << s.media << " pictures";
}

// Births, deaths, notes and marriages count who has one: a person with notes adds 1 however many
// there are. Links, family children and pictures are added up one by one.
Shown shownBy(const GedcomDocument& tree) {
  Shown s;
  s.individuals = tree.individuals().size();
  s.families = tree.families().size();
  for (const auto& [id, person] : tree.individuals()) {
    s.childLinks += person.childFamilyIds().size();
    s.spouseLinks += person.spouseFamilyIds().size();
    s.births += person.birth() ? 1 : 0;
    s.deaths += person.death() ? 1 : 0;
    s.notes += person.notes() ? 1 : 0;
    s.media += person.media().size();
  }
  for (const auto& [id, family] : tree.families()) {
    s.familyChildren += family.childrenIds().size();
    s.marriages += family.marriage() ? 1 : 0;
  }
  return s;
}

// The GEDCOM files of the outside test data, by file name.
std::map<std::string, std::filesystem::path> gedcomFiles(const std::filesystem::path& dir) {
  // The iterator visits files in no specified order, so the map sorts them by name. emplace keeps
  // the first path found when two folders hold the same file name.
  std::map<std::string, std::filesystem::path> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir / "gedcom")) {
    const std::string extension = item.path().extension().string();
    if (extension == ".ged" || extension == ".GED") files.emplace(item.path().filename().string(), item.path());
  }
  return files;
}

// The raw bytes are decoded to text before the reader sees them, and the reader is given the bare
// file name without its folder.
GedcomDocument opened(const std::filesystem::path& path) {
  return GedcomReading::read(base::decodeText(test_support::readFile(path)), path.filename().string()).document;
}

// Writes the tree as document text and loads that text again, so a test sees only what survived
// the writing. Media embedding is off and the day is fixed, which keeps the text independent of
// when the test runs.
PvoxTree savedAsDocument(const GedcomDocument& tree) {
  const PvoxConversionResult converted = PvoxGenealogyService::convertDocument(
      tree, {.embedMedia = false, .today = pvox_conversion_test::fixedToday});
  return PvoxGenealogyReader::load(converted.text, "saved.pvox");
}

TEST(ConversionRoundTrip, SampleWithAnAdoptionKeepsBothFamiliesOfTheChild) {
  VELDRA_REQUIRE_TESTDATA(dir);
  const GedcomDocument tree = opened(dir / "gedcom" / "samples-555" / "555SAMPLE.GED");
  // Checks the tree before the round trip; if both sides had lost a family on reading, comparing
  // them would prove nothing.
  ASSERT_EQ(tree.families().size(), 2U);
  const GedcomDocument reopened = savedAsDocument(tree).gedcom();
  ASSERT_EQ(reopened.families().size(), 2U);
  EXPECT_EQ(shownBy(reopened), shownBy(tree));
}

// A couple married twice is two families, each with its own marriage.
TEST(ConversionRoundTrip, SampleWithARemarriageKeepsEachMarriage) {
  VELDRA_REQUIRE_TESTDATA(dir);
  const GedcomDocument reopened = savedAsDocument(opened(dir / "gedcom" / "samples-555" / "REMARR.GED")).gedcom();
  std::vector<std::string> marriages;
  for (const auto& [id, family] : reopened.families()) {
    // Partners and date are put into one line for each family, with empty text for what is
    // missing, so a lost date or partner shows up in the comparison.
    marriages.push_back(family.husbandId().value_or("") + " " + family.wifeId().value_or("") + " " +
                        (family.marriage() ? family.marriage()->date().value_or("") : ""));
  }
  // @I1@ and @I2@ appear twice with another marriage of @I2@ between them. Joining families by
  // their couple would leave two lines here, and the order is checked as well.
  EXPECT_EQ(marriages, (std::vector<std::string>{"@I1@ @I2@ 1 JAN 1900", "@I3@ @I2@ 11 NOV 1911",
                                                 "@I1@ @I2@ 1 JAN 1912"}));
}

// A family record naming one partner and a marriage states no relation; the
// document keeps its marriage event, and reading the document makes the family
// again, also when the partner has a family with a child.
TEST(ConversionRoundTrip, FamilyOfOnePartnerKeepsItsMarriage) {
  // @F1@ and @F2@ share their only partner and differ in their marriages, so both must come back.
  // @F3@ has a bare MARR with neither date nor place, the least a marriage can say.
  const std::string gedcom =
      "0 HEAD\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 SEX F\n0 @I2@ INDI\n1 NAME Bo /Lee/\n"
      "0 @F1@ FAM\n1 WIFE @I1@\n1 MARR\n2 DATE 1497\n2 PLAC York\n"
      "0 @F2@ FAM\n1 WIFE @I1@\n1 MARR\n2 DATE 1502\n"
      "0 @F3@ FAM\n1 HUSB @I2@\n1 MARR\n0 TRLR\n";
  const GedcomDocument tree = GedcomService::parse(gedcom, "lee.ged");
  ASSERT_EQ(tree.families().size(), 3U);
  const PvoxTree document = savedAsDocument(tree);
  const GedcomDocument reopened = document.gedcom();
  EXPECT_EQ(shownBy(reopened), shownBy(tree));
  std::vector<std::string> families;
  for (const auto& [id, family] : reopened.families()) {
    // "-" marks a missing partner. A marriage is written as date, slash, place, so an empty one
    // gives "/" and a lost one "none"; the two must not look alike.
    families.push_back(family.husbandId().value_or("-") + " " + family.wifeId().value_or("-") + " " +
                       (family.marriage() ? family.marriage()->date().value_or("") + "/" +
                                                family.marriage()->place().value_or("")
                                          : "none"));
  }
  EXPECT_EQ(families, (std::vector<std::string>{"- @I1@ 1497/York", "- @I1@ 1502/", "@I2@ - /"}));
  EXPECT_TRUE(document.report().gate().violations().empty());

  // A second round trip: the reopened tree is written back through the document it came from. The
  // result is compared with the first reopening, so a difference belongs to this step alone.
  const PvoxTree resaved = PvoxGenealogyReader::load(PvoxGenealogyReader::write(document, reopened), "lee.pvox");
  EXPECT_EQ(shownBy(resaved.gedcom()), shownBy(reopened));
}

// The real files keep every family, but for those the conversion report names.
TEST(ConversionRoundTrip, RealFilesKeepTheirFamiliesOrNameThem) {
  VELDRA_REQUIRE_TESTDATA(dir);
  struct Case {
    std::string file;
    // How many families the report is expected to name, and so how many may be missing after
    // reopening.
    std::size_t named;
  };
  // royal92: three families of one partner and nothing else, and a second
  // family of one father whose child joins the first one's.
  for (const Case& row : {Case{"kennedy.ged", 0}, Case{"royal92.ged", 4}}) {
    SCOPED_TRACE(row.file);
    const GedcomDocument tree = opened(dir / "real" / row.file);
    const PvoxConversionResult converted = PvoxGenealogyService::convertDocument(
        tree, {.embedMedia = false, .today = pvox_conversion_test::fixedToday});
    std::size_t named = 0;
    // Counts the warnings by the same opening words that the relations tests look for.
    for (const std::string& warning : converted.report.warnings) named += warning.starts_with("the family ") ? 1 : 0;
    EXPECT_EQ(named, row.named);
    const GedcomDocument reopened = PvoxGenealogyReader::load(converted.text, "saved.pvox").gedcom();
    // Every missing family must be accounted for by a warning: with four named, the reopened tree
    // has exactly four fewer. Adding on the left avoids subtracting unsigned numbers.
    EXPECT_EQ(reopened.families().size() + named, tree.families().size());
    // No allowance is made for the named families here: not one marriage may be lost.
    EXPECT_EQ(shownBy(reopened).marriages, shownBy(tree).marriages);
  }
}

// Runs each file through three separate paths. The checks are EXPECTs, so one failing file does
// not hide the others, and the trace gives its name.
TEST(ConversionRoundTrip, EverySampleFileKeepsWhatItShows) {
  VELDRA_REQUIRE_TESTDATA(dir);
  for (const auto& [name, path] : gedcomFiles(dir)) {
    SCOPED_TRACE(name);
    const GedcomDocument tree = opened(path);
    const Shown before = shownBy(tree);

    const PvoxTree document = savedAsDocument(tree);
    EXPECT_EQ(shownBy(document.gedcom()), before) << "saved as a genealogy document";

    // Compared with the reopened document and not with the original, so a loss in the first saving
    // is not reported again as a fault of the second.
    const PvoxTree resaved = PvoxGenealogyReader::load(PvoxGenealogyReader::write(document, document.gedcom()), name);
    EXPECT_EQ(shownBy(resaved.gedcom()), shownBy(document.gedcom())) << "the document saved again";

    // Starts from the original tree and does not pass through the genealogy document.
    const GedcomDocument asGedcom =
        GedcomService::parse(GedcomService::serialize(tree, {}, pvox_conversion_test::fixedToday), name);
    EXPECT_EQ(shownBy(asGedcom), before) << "saved as GEDCOM";
  }
}

}  // namespace
