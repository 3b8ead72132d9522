/*
 * Checks the two code tables and how a family record stores, looks up and copies the basis of
 * parentage. A basis sits in a map under a parent-and-child key, and a pair without an entry reads
 * as "presumed-birth". Each test builds its own families from a Fields aggregate, so the tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "models/gedcom_family.h"
#include "models/parentage.h"

namespace {

TEST(CodeTables, UnionFormality) {
  // The size check must be fatal, since front() and back() on an empty table would be undefined
  // behaviour.
  ASSERT_EQ(UnionFormality::all().size(), 8u);
  EXPECT_EQ(UnionFormality::all().front().code, "undetermined");
  EXPECT_EQ(UnionFormality::all().back().code, "irregular");
  ASSERT_TRUE(UnionFormality::of("civil"));
  EXPECT_EQ(UnionFormality::of("civil")->label, "Civil marriage");
  EXPECT_EQ(UnionFormality::of("common-law")->label, "Common law");
  EXPECT_FALSE(UnionFormality::of("Civil"));
  EXPECT_FALSE(UnionFormality::of(""));
}

TEST(CodeTables, ParentageBasis) {
  ASSERT_EQ(ParentageBasis::all().size(), 10u);
  EXPECT_EQ(ParentageBasis::all().front().code, "presumed-birth");
  EXPECT_EQ(ParentageBasis::all().back().code, "unspecified");
  ASSERT_TRUE(ParentageBasis::of("presumed-birth"));
  EXPECT_EQ(ParentageBasis::of("presumed-birth")->label, "Birth parent (presumed)");
  EXPECT_EQ(ParentageBasis::of("step")->meaning, "a parent's spouse who was not otherwise a parent");
  EXPECT_FALSE(ParentageBasis::of("adopted"));
}

TEST(Parentage, KeyAndBasisForInBothDirections) {
  EXPECT_EQ(parentage::parentageKey("@I1@", "@I4@"), "@I1@|@I4@");
  const GedcomFamily plain(GedcomFamily::Fields{.id = "@F1@"});
  EXPECT_EQ(plain.basisFor("@I1@", "@I4@"), "presumed-birth");

  const GedcomFamily adopted(GedcomFamily::Fields{.id = "@F1@", .parentageBasis = {{"@I1@|@I4@", "adoptive"}}});
  EXPECT_EQ(adopted.basisFor("@I1@", "@I4@"), "adoptive");
  // The key is directional, parent first. Swapping the arguments looks for "@I4@|@I1@", which has
  // no entry, so the default comes back.
  EXPECT_EQ(adopted.basisFor("@I4@", "@I1@"), "presumed-birth");
}

TEST(GedcomFamily, CopyWithKeepsIdExtraLinesAndLeftOutFields) {
  const GedcomFamily family(GedcomFamily::Fields{
      .id = "@F1@",
      .husbandId = "@I1@",
      .wifeId = "@I2@",
      .childrenIds = {"@I3@"},
      .extraLines = {"1 DIV Y"},
      .formality = "civil",
  });
  // An explicit nullopt counts as left out, so wifeId stays "@I2@" instead of being cleared.
  const auto copy = family.copyWith({.wifeId = std::nullopt, .childrenIds = std::vector<std::string>{"@I3@", "@I4@"},
                                     .parentageBasis = GedcomFamily::BasisMap{{"@I1@|@I4@", "step"}}});
  EXPECT_EQ(copy.id(), "@F1@");
  EXPECT_EQ(copy.husbandId(), "@I1@");
  EXPECT_EQ(copy.wifeId(), "@I2@");
  EXPECT_EQ(copy.childrenIds(), (std::vector<std::string>{"@I3@", "@I4@"}));
  EXPECT_EQ(copy.extraLines(), std::vector<std::string>{"1 DIV Y"});
  EXPECT_EQ(copy.formality(), "civil");
  EXPECT_EQ(copy.basisFor("@I1@", "@I4@"), "step");
  // The copy's new map entry must not reach the family it was made from.
  EXPECT_TRUE(family.parentageBasis().empty());
  EXPECT_EQ(family.copyWith({.formality = "religious"}).formality(), "religious");
}

}  // namespace
