/*
 * Checks the pure string work behind opening and saving local trees: splitting a path into file
 * and folder, telling a document name by its ending, and deriving the name or path a save
 * proposes. Both slash kinds separate file names, and extensions are matched without regard to
 * case.
 */
#include "tree_state/local_files.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalFiles, WhichNamesOpenAsDocuments) {
  EXPECT_TRUE(local_files::isPvoxName("TREE.PVOX"));
  EXPECT_TRUE(local_files::isPvoxName("a.pvox"));
  // Only the last extension counts, and the bare word without its dot is not one.
  EXPECT_FALSE(local_files::isPvoxName("tree.pvox.ged"));
  EXPECT_FALSE(local_files::isPvoxName("pvox"));
}

TEST(LocalFiles, FileAndFolderOfAPath) {
  EXPECT_EQ(local_files::fileNameOf("C:\\trees\\a.ged"), "a.ged");
  EXPECT_EQ(local_files::fileNameOf("/t/b/a.ged"), "a.ged");
  EXPECT_EQ(local_files::fileNameOf("a.ged"), "a.ged");
  EXPECT_EQ(local_files::folderOf(std::string("/t/b/a.ged")), "/t/b");
  // A file directly under the root keeps the slash as its folder, since an empty folder would name
  // nothing.
  EXPECT_EQ(local_files::folderOf(std::string("/a.ged")), "/");
  EXPECT_EQ(local_files::folderOf(std::string("a.ged")), ".");
  EXPECT_EQ(local_files::folderOf(std::string("")), std::nullopt);
  EXPECT_EQ(local_files::folderOf(std::nullopt), std::nullopt);
}

struct NameCase {
  std::optional<std::string> treeName;
  std::string gedcom;
  std::string pvox;
};

TEST(LocalFiles, ProposedNames) {
  const std::vector<NameCase> cases = {
      {std::nullopt, "family_tree.ged", "family_tree.pvox"},
      {std::string(""), "family_tree.ged", "family_tree.pvox"},
      {std::string("tree.GEDCOM"), "tree.GEDCOM", "tree.pvox"},
      {std::string("tree.ged"), "tree.ged", "tree.pvox"},
      {std::string("Smith.PVOX"), "Smith.PVOX", "Smith.pvox"},
      {std::string("notes.txt"), "notes.txt", "notes.txt.pvox"},
      {std::string("a.ged.ged"), "a.ged.ged", "a.ged.pvox"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.treeName.value_or("<none>"));
    EXPECT_EQ(local_files::proposedGedcomName(c.treeName), c.gedcom);
    EXPECT_EQ(local_files::proposedPvoxName(c.treeName), c.pvox);
  }
}

TEST(LocalFiles, ChosenDocumentPathsAndManifests) {
  EXPECT_EQ(local_files::withPvoxExtension("/t/copy"), "/t/copy.pvox");
  EXPECT_EQ(local_files::withPvoxExtension("/t/copy.PVOX"), "/t/copy.PVOX");
  EXPECT_EQ(local_files::lossManifestPathFor("/t/Family.GED"), "/t/Family.loss.pvox");
  EXPECT_EQ(local_files::lossManifestPathFor("/t/f.gedcom"), "/t/f.loss.pvox");
  // An extension other than the GEDCOM ones stays in the manifest's name.
  EXPECT_EQ(local_files::lossManifestPathFor("/t/export.txt"), "/t/export.txt.loss.pvox");
}

}  // namespace
