// Converting a tree in memory is converting its GEDCOM text: the tree
// written with picture sizes measured through the same reader, under the
// same file name, gives the same document and the same counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "base/text.h"
#include "base/text_decoding.h"
#include "converter/pvox_genealogy_service.h"
#include "gedcom/gedcom_service.h"
#include "models/picture_size.h"
#include "pvox_conversion_test_support.h"

namespace {

using pvox_conversion_test::png;

std::vector<std::pair<std::string, std::int64_t>> countsOf(const PvoxConversionReport& report) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& [name, n] : report.counts) out.emplace_back(name, n);
  return out;
}

// The writer's picture sizes read through `reader` (the path as written);
// none without a reader.
GedcomService::PictureSizeFunction pictureSizeThrough(const PvoxReadMediaFunction& reader) {
  if (!reader) return {};
  return [reader](const GedcomMedia& media) -> std::optional<picture_size::PictureSize> {
    if (base::trimView(media.file()).empty()) return std::nullopt;
    const std::optional<std::string> bytes = reader(media.file());
    if (!bytes) return std::nullopt;
    return picture_size::pictureSizeOf(std::string_view(*bytes));
  };
}

// Checks that converting `tree` equals converting its text written with the
// reader's picture sizes, with and without a reader and embedding.
void expectSameAsItsText(const GedcomDocument& tree, const std::string& fileName,
                         const PvoxReadMediaFunction& readMedia) {
  for (const bool withReader : {true, false}) {
    for (const bool embed : {true, false}) {
      SCOPED_TRACE(fileName + (withReader ? " with a reader" : " without a reader") +
                   (embed ? ", embedding" : ", not embedding"));
      const PvoxReadMediaFunction reader = withReader ? readMedia : PvoxReadMediaFunction{};
      const std::string text =
          GedcomService::serialize(tree, pictureSizeThrough(reader), pvox_conversion_test::fixedToday);
      const PvoxConversionResult fromText = PvoxGenealogyService::convertGedcom(
          text, embed, fileName, {.readMedia = reader, .today = pvox_conversion_test::fixedToday});
      const PvoxConversionResult fromTree = PvoxGenealogyService::convertDocument(
          tree, {.embedMedia = embed, .fileName = fileName, .readMedia = reader,
                 .today = pvox_conversion_test::fixedToday});
      EXPECT_EQ(fromTree.text, fromText.text);
      EXPECT_EQ(countsOf(fromTree.report), countsOf(fromText.report));
    }
  }
}

// A tree whose pictures need the reader: a fractional crop (stated in pixels
// only when the picture is measured), a picture beside the tree's file, one
// outside it, a web address and a family picture; with citations, places,
// events and relations around them.
TEST(ConversionOfATree, EqualsTheConversionOfItsText) {
  const std::string gedcom =
      "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n1 PLAC\n2 FORM City, County, Country\n"
      "0 @S1@ SOUR\n1 TITL Parish register\n"
      "0 @I1@ INDI\n1 NAME John Paul /Smith/ Jr.\n1 SEX M\n"
      "1 BIRT\n2 DATE ABT 1850\n2 PLAC Preston, Lancashire, England\n2 SOUR @S1@\n3 PAGE 12\n3 QUAY 3\n"
      "1 OBJE\n2 FILE photos\\grandpa.png\n2 FORM png\n"
      "1 OBJE\n2 FILE D:\\pics\\wedding.png\n2 CROP\n3 LEFT 10\n3 TOP 5\n2 _PRIM Y\n"
      "1 OBJE\n2 FILE https://example.org/a.jpg\n"
      "1 FAMS @F1@\n"
      "0 @I2@ INDI\n1 NAME Mary /Jones/\n1 SEX F\n1 DEAT\n2 DATE 3 MAR 1901\n2 CAUS Fever\n1 FAMS @F1@\n"
      "0 @I3@ INDI\n1 NAME Ann /Smith/\n1 FAMC @F1@\n"
      "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n1 MARR\n2 DATE 1875\n2 PLAC St Mary's Church, Preston\n"
      "0 TRLR\n";
  const std::string fileName = "C:\\trees\\family.ged";
  GedcomDocument tree = GedcomService::parse(gedcom, fileName);

  // The picture beside the tree gets a fractional crop, as a document read back from a
  // genealogy document holds it.
  GedcomDocument::IndividualMap individuals = tree.individuals();
  GedcomIndividual* john = individuals.findMutable("@I1@");
  ASSERT_NE(john, nullptr);
  ASSERT_EQ(john->media().size(), 3u);
  std::vector<GedcomMedia> media = john->media();
  const auto grandpa = std::find_if(media.begin(), media.end(),
                                    [](const GedcomMedia& m) { return m.file() == "photos\\grandpa.png"; });
  ASSERT_NE(grandpa, media.end());
  *grandpa = grandpa->withCrop(MediaCrop({.left = 0.25, .top = 0.25, .right = 0.25, .bottom = 0.25}));
  *john = john->copyWith({.media = media});
  tree = tree.withIndividuals(std::move(individuals), tree.nextIndiNum());

  const std::map<std::string, std::string> files = {
      {"photos\\grandpa.png", png(400, 200)},     // as written: the writer's picture sizes
      {"C:/trees/photos/grandpa.png", png(400, 200)},  // resolved: the converter's reads
      {"D:/pics/wedding.png", png(40, 20)},
  };
  std::vector<std::string> asked;
  const PvoxReadMediaFunction readMedia = [&](std::string_view path) -> std::optional<std::string> {
    asked.emplace_back(path);
    const auto it = files.find(std::string(path));
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  expectSameAsItsText(tree, fileName, readMedia);

  // The crop went through the measured size: a quarter of 400 x 200 on every side.
  const std::string text =
      GedcomService::serialize(tree, pictureSizeThrough(readMedia), pvox_conversion_test::fixedToday);
  EXPECT_NE(text.find("2 CROP\n3 TOP 50\n3 LEFT 100\n3 HEIGHT 100\n3 WIDTH 200\n"), std::string::npos) << text;
  const PvoxConversionResult converted = PvoxGenealogyService::convertDocument(
      tree, {.fileName = fileName, .readMedia = readMedia, .today = pvox_conversion_test::fixedToday});
  EXPECT_NE(converted.text.find("crop { left 0.25, top 0.25, right 0.25, bottom 0.25 }"), std::string::npos);
  // The pixel crop the file stated is kept: 10 and 5 pixels of 40 x 20.
  EXPECT_NE(converted.text.find("{ left 0.25, top 0.25 }"), std::string::npos);
  // Web addresses are never asked for.
  for (const std::string& path : asked) EXPECT_FALSE(path.starts_with("https:")) << path;
}

// Every shared sample converts the same as a tree and as its text, its
// pictures read from the shared media folder by their file name.
TEST(ConversionOfATree, OutsideSampleFilesEqualTheirText) {
  VELDRA_REQUIRE_TESTDATA(dir);
  const std::filesystem::path mediaFolder = dir / "gedcom" / "media";
  const PvoxReadMediaFunction readMedia = [mediaFolder](std::string_view path) -> std::optional<std::string> {
    const std::size_t slash = path.find_last_of("/\\");
    const std::filesystem::path picture = mediaFolder / std::string(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
    if (!std::filesystem::is_regular_file(picture)) return std::nullopt;
    return test_support::readFile(picture);
  };
  int files = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir / "gedcom")) {
    const std::string extension = item.path().extension().string();
    if (extension != ".ged" && extension != ".GED") continue;
    ++files;
    const std::string fileName = item.path().filename().string();
    const GedcomDocument tree = GedcomService::parse(base::decodeText(test_support::readFile(item.path())), fileName);
    expectSameAsItsText(tree, fileName, readMedia);
  }
  EXPECT_GT(files, 0);
}

// Without a file name the tree's own name is used, else "family_tree.ged".
TEST(ConversionOfATree, TakesTheTreesNameWhenGivenNone) {
  const GedcomDocument tree =
      GedcomService::parse("0 HEAD\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 OBJE\n2 FILE a.png\n0 TRLR\n", "C:\\x\\Lee Line.GED");
  std::vector<std::string> asked;
  const PvoxReadMediaFunction readMedia = [&](std::string_view path) -> std::optional<std::string> {
    asked.emplace_back(path);
    return std::nullopt;
  };
  const PvoxConversionResult named =
      PvoxGenealogyService::convertDocument(tree, {.readMedia = readMedia, .today = pvox_conversion_test::fixedToday});
  EXPECT_EQ(named.text, PvoxGenealogyService::convertGedcom(GedcomService::serialize(tree, {}, pvox_conversion_test::fixedToday),
                                                            true, "C:\\x\\Lee Line.GED",
                                                            {.readMedia = readMedia, .today = pvox_conversion_test::fixedToday})
                            .text);
  EXPECT_EQ(asked.back(), "C:/x/a.png");
}

}  // namespace
