// Exporting a GEDCOM tree as a genealogy document through the converter the
// open-tree state uses when it is given none.
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include "app/open_tree/gedcom_provider.h"
#include "app/app_test_support.h"
#include "base/platform_sha256.h"
#include "documents/pvox_genealogy_reader.h"

namespace {

using app_test::ProviderFixture;
using app_test::readAll;
using app_test::writeAll;

// A picture file: the header of a 4 x 2 PNG.
std::string png() {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes += std::string("\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x02\x08\x02\0\0\0", 21);
  return bytes;
}

constexpr const char* kGedcom =
    "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 SEX F\n1 BIRT\n2 DATE 3 MAR 1901\n2 PLAC Leeds\n"
    "1 OBJE\n2 FILE photos/ann.png\n1 FAMS @F1@\n0 @I2@ INDI\n1 NAME Bob /Lee/\n1 FAMS @F1@\n"
    "0 @F1@ FAM\n1 HUSB @I2@\n1 WIFE @I1@\n0 TRLR\n";

TEST(GedcomProviderConvert, AGedcomTreeExportsAsAGenealogyDocument) {
  for (const bool carry : {true, false}) {
    SCOPED_TRACE(carry ? "carrying pictures" : "without pictures");
    ProviderFixture f;
    writeAll(f.dir / "lee.ged", kGedcom);
    writeAll(f.dir / "photos" / "ann.png", png());
    ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("lee.ged"))));
    f.dialogs.saves.push_back(f.path("lee"));

    const std::optional<std::string> summary = QCoro::waitFor(f.provider->exportPvox(carry));
    ASSERT_TRUE(summary) << f.provider->error().value_or("");
    EXPECT_EQ(*summary, "2 persons, 1 events, 1 relations, 1 places, 3 records");
    const std::string text = readAll(f.dir / "lee.pvox");
    // The picture beside the tree was read: its digest always, its bytes
    // only when carried.
    EXPECT_NE(text.find("#sha256:" + base::sha256Hex(png())), std::string::npos);
    EXPECT_EQ(text.find("~hex:") != std::string::npos, carry);
    // The written document opens again as a tree of the same people.
    const PvoxTree reopened = PvoxGenealogyReader::load(text, "lee.pvox");
    EXPECT_EQ(reopened.gedcom().individualCount(), 2u);
    // The GEDCOM tree stays open as it was.
    EXPECT_FALSE(f.provider->pvoxTree());
    EXPECT_EQ(f.provider->filePath(), f.path("lee.ged"));
    EXPECT_FALSE(f.provider->error());
  }
}

}  // namespace
