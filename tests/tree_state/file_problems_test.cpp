// The sentences shown when a local tree cannot be opened or saved, and what
// counts as a GEDCOM file.
#include "tree_state/file_problems.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "gedcom/gedcom_service.h"

namespace {

using file_problems::Access;

TEST(FileProblemsTest, SystemErrorsByKind) {
  const std::vector<std::pair<int, Access>> cases = {
      {ENOENT, Access::missing},       {ENOTDIR, Access::missing},    {EACCES, Access::noPermission},
      {EPERM, Access::noPermission},   {EROFS, Access::noPermission}, {EISDIR, Access::notAFile},
      {ENOSPC, Access::diskFull},      {EIO, Access::other},
  };
  for (const auto& [error, access] : cases) EXPECT_EQ(file_problems::accessOf(error), access) << error;
}

TEST(FileProblemsTest, TheSystemsReasonOnlyWhereNothingBetterIsKnown) {
  // A known kind says it in words and drops the system's reason.
  EXPECT_EQ(file_problems::cannotOpen("a.ged", Access::noPermission, "Permission denied"),
            "\u201ca.ged\u201d could not be opened because you are not allowed to read it. Ask whoever owns the file "
            "for access, or open a copy of it.");
  EXPECT_EQ(file_problems::cannotSave("a.ged", Access::diskFull, "No space left on device"),
            "\u201ca.ged\u201d could not be saved because the disk is full. Free some space or choose another disk, "
            "and save again.");
  // Otherwise the reason is part of the sentence, lower-cased and without its
  // own full stop; without one the sentence does without.
  EXPECT_EQ(file_problems::cannotOpen("a.ged", Access::other, "Input/output error."),
            "\u201ca.ged\u201d could not be read (input/output error). Check that the disk it is on is connected, "
            "then try again.");
  EXPECT_EQ(file_problems::cannotSave("a.ged", Access::other, ""),
            "\u201ca.ged\u201d could not be saved. Choose another folder or name and save again.");
  EXPECT_EQ(file_problems::notADocument("t.pvox", "line 2, column 5: expected a value"),
            "\u201ct.pvox\u201d could not be read as a genealogy document (line 2, column 5: expected a value). It "
            "may be damaged; open another copy of it, or the GEDCOM file it was made from.");
  // The reader's grammar term becomes what to write; other reasons stay.
  EXPECT_EQ(file_problems::notADocument(
                "t.pvox", "line 4, column 9: " + file_problems::documentReason(
                                                     "annotation \"May\" has no value \u2014 did you mean \":May\"?")),
            "\u201ct.pvox\u201d could not be read as a genealogy document (line 4, column 9: the word \u201cMay\u201d "
            "has nothing after it; if \u201cMay\u201d is itself the value, write it with a colon in front, as "
            "\u201c:May\u201d). It may be damaged; open another copy of it, or the GEDCOM file it was made from.");
  EXPECT_EQ(file_problems::documentReason("expected a value"), "expected a value");
  EXPECT_EQ(file_problems::documentReason("annotation \"x\" is unknown"), "annotation \"x\" is unknown");
  // An abbreviation keeps its capitals.
  EXPECT_EQ(file_problems::openFailed("t.ged", "UTF-8 trouble"),
            "\u201ct.ged\u201d could not be opened (UTF-8 trouble). Check that it is a GEDCOM file or a genealogy "
            "document.");
}

TEST(FileProblemsTest, AGedcomFileHoldsAHeaderOrARecord) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {"Dear Ann,\nthe parish book says 1820.\n", false},
      {"1 NAME Ann /Lee/\n2 GIVN Ann\n", false},  // lines outside any record
      {"0 TRLR\n", false},
      {"0 HEAD\n0 TRLR\n", true},
      {"0 @I1@ INDI\n", true},
      {"0 @F1@ FAM\n", true},
      {"0 @S1@ SOUR\n1 TITL Parish book\n", true},
  };
  for (const auto& [text, holds] : cases) {
    EXPECT_EQ(file_problems::holdsGedcom(GedcomService::parse(text, "t.ged")), holds) << text;
  }
}

}  // namespace
