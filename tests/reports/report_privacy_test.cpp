/*
 * Checks when a report treats a person as living and what each policy then hides. ReportPrivacy is
 * built from options and a date and, in some tests, a parsed tree, whose relatives can place a
 * person without dates in time. A table of hand-made people covers a person's own dates, short
 * GEDCOM texts cover the family estimates, and a royal tree from the test data checks both ways of
 * judging over many ancestors, along with what the ancestor report withholds. Dates are passed in
 * so that results don't follow the clock, save for one check of the system's year.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/text_decoding.h"
#include "gedcom/gedcom_reading.h"
#include "gedcom/gedcom_service.h"
#include "reports/report_builders.h"
#include "reports/report_options.h"
#include "support/test_support.h"

namespace {

// The birth has three forms: no event for nullopt, an event with an empty date for "", and a dated
// event. A death date counts only when dies is true; dies alone gives a death event without a
// date.
GedcomIndividual person(std::optional<std::string> birthDate, bool dies = false,
                        std::optional<std::string> deathDate = std::nullopt) {
  GedcomIndividual::Fields fields;
  fields.id = "@I1@";
  fields.givenName = "Ada";
  if (birthDate) fields.birth = GedcomEvent(GedcomEvent::Fields{.date = *birthDate});
  if (dies) fields.death = GedcomEvent(GedcomEvent::Fields{.date = std::move(deathDate)});
  return GedcomIndividual(std::move(fields));
}

// Passes no tree, so the person's own dates are all it can judge by. The date is 1 June of the
// year, which puts a birthday in March already behind it.
ReportPrivacy privacyIn(int year, LivingPolicy policy = LivingPolicy::nameOnly, int livingYears = 100) {
  return ReportPrivacy(ReportOptions{}.copyWith({.living = policy, .livingYears = livingYears}),
                       CalendarDate{year, 6, 1});
}

struct LivingCase {
  // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  GedcomIndividual person;
  int year;
  bool living;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LivingCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const LivingCase& c, std::ostream* os) { *os << c.name; }

class ReportPrivacyLivingTest : public ::testing::TestWithParam<LivingCase> {};

TEST_P(ReportPrivacyLivingTest, IsLiving) {
  EXPECT_EQ(privacyIn(GetParam().year).isLiving(GetParam().person), GetParam().living);
}

// The limit is 100 years: 2024 - 1925 = 99 is still living, 2025 - 1925 = 100 is not. A death
// event decides the matter even without a date, and a birth date that can't be read counts like no
// date, which leaves the person living.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportPrivacyLivingTest,
    ::testing::Values(LivingCase{"noEvents", person(std::nullopt), 2025, true},
                      LivingCase{"emptyDeathEvent", person(std::nullopt, true), 2025, false},
                      LivingCase{"deathWithOldBirth", person("1990", true, "2001"), 2025, false},
                      LivingCase{"aboutNineteenFifty", person("ABT 1950"), 2025, true},
                      LivingCase{"ninetyNineYears", person("12 MAR 1925"), 2024, true},
                      LivingCase{"hundredYears", person("12 MAR 1925"), 2025, false},
                      LivingCase{"nineteenHundred", person("1900"), 2025, false},
                      LivingCase{"isoBirth", person("1999-04-01"), 2025, true},
                      LivingCase{"unreadableBirth", person("unknown"), 2025, true},
                      LivingCase{"emptyBirthDate", person(""), 2025, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A person @X@ with no dates of their own, among relatives whose dates may
// place them in time; the test runs in 2025 with 100 living years.
TEST(ReportPrivacyTest, RelativesDatesPlaceAPersonWithoutDates) {
  struct Case {
    const char* name;
    const char* records;  // besides @X@, as GEDCOM
    // The expected answer when the tree is given; without it each case expects true.
    bool living;
  };
  // Joined with the case's records between HEAD and TRLR, so those must be whole level 0 records
  // that end in a line break.
  const std::string x = "0 @X@ INDI\n1 NAME Ada\n";
  // Not living means born by 2025 - 100 = 1925. A child born 1937 puts @X@ at 1937 - 12 = 1925 or
  // earlier, one born 1938 only at 1926. A parent born 1855 gives 1855 + 70 = 1925, a partner born
  // 1875 gives 1875 + 50 = 1925, and a grandchild born 1949 takes two steps, 1949 - 24 = 1925. For
  // the mother who died in 1900, 70 years more would reach 1970, so the false there needs her
  // death itself to bound the birth.
  const Case cases[] = {
      {"no relatives", "", true},
      {"an undated child", "0 @C@ INDI\n0 @F1@ FAM\n1 HUSB @X@\n1 CHIL @C@\n", true},
      // Born at least 12 years before a child.
      {"a child born 1937", "0 @C@ INDI\n1 BIRT\n2 DATE 1937\n0 @F1@ FAM\n1 WIFE @X@\n1 CHIL @C@\n", false},
      {"a child born 1938", "0 @C@ INDI\n1 BIRT\n2 DATE 1938\n0 @F1@ FAM\n1 WIFE @X@\n1 CHIL @C@\n", true},
      {"a child who died 1850", "0 @C@ INDI\n1 DEAT\n2 DATE 1850\n0 @F1@ FAM\n1 WIFE @X@\n1 CHIL @C@\n",
       false},
      // Born at most 70 years after a parent.
      {"a parent born 1855", "0 @P@ INDI\n1 BIRT\n2 DATE 1855\n0 @F1@ FAM\n1 HUSB @P@\n1 CHIL @X@\n", false},
      {"a parent born 1856", "0 @P@ INDI\n1 BIRT\n2 DATE 1856\n0 @F1@ FAM\n1 HUSB @P@\n1 CHIL @X@\n", true},
      {"a parent who died 1900", "0 @P@ INDI\n1 DEAT\n2 DATE 1900\n0 @F1@ FAM\n1 WIFE @P@\n1 CHIL @X@\n",
       false},
      // Born at most 50 years after a partner.
      {"a partner born 1875", "0 @S@ INDI\n1 BIRT\n2 DATE 1875\n0 @F1@ FAM\n1 HUSB @S@\n1 WIFE @X@\n", false},
      {"a partner born 1876", "0 @S@ INDI\n1 BIRT\n2 DATE 1876\n0 @F1@ FAM\n1 HUSB @S@\n1 WIFE @X@\n", true},
      {"a partner who died 1800", "0 @S@ INDI\n1 DEAT\n2 DATE 1800\n0 @F1@ FAM\n1 HUSB @S@\n1 WIFE @X@\n",
       false},
      // Born at least 12 years before their own marriage.
      {"married 1938", "0 @F1@ FAM\n1 HUSB @X@\n1 MARR\n2 DATE 1938\n", true},
      {"married 1937", "0 @F1@ FAM\n1 HUSB @X@\n1 MARR\n2 DATE 1937\n", false},
      // The estimates pass from generation to generation.
      {"a grandchild born 1949",
       "0 @C@ INDI\n0 @G@ INDI\n1 BIRT\n2 DATE 1949\n0 @F1@ FAM\n1 HUSB @X@\n1 CHIL @C@\n"
       "0 @F2@ FAM\n1 HUSB @C@\n1 CHIL @G@\n",
       false},
      {"a grandchild born 1950",
       "0 @C@ INDI\n0 @G@ INDI\n1 BIRT\n2 DATE 1950\n0 @F1@ FAM\n1 HUSB @X@\n1 CHIL @C@\n"
       "0 @F2@ FAM\n1 HUSB @C@\n1 CHIL @G@\n",
       true},
      {"the partner of someone with a child born 1700",
       "0 @S@ INDI\n0 @C@ INDI\n1 BIRT\n2 DATE 1700\n0 @F1@ FAM\n1 HUSB @S@\n1 CHIL @C@\n"
       "0 @F2@ FAM\n1 HUSB @S@\n1 WIFE @X@\n",
       false},
      // A loop of parentage in a broken file ends and places nobody.
      {"their own grandparent",
       "0 @C@ INDI\n0 @F1@ FAM\n1 HUSB @X@\n1 CHIL @C@\n0 @F2@ FAM\n1 HUSB @C@\n1 CHIL @X@\n", true},
  };
  const ReportOptions options = ReportOptions{}.copyWith({.livingYears = 100});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GedcomDocument tree = GedcomService::parse("0 HEAD\n" + x + c.records + "0 TRLR\n", "t.ged");
    const GedcomIndividual* ada = tree.individuals().find("@X@");
    // A failed assertion leaves the whole test, so the cases after it don't run; a failed
    // expectation lets them go on.
    ASSERT_NE(ada, nullptr);
    EXPECT_EQ(ReportPrivacy(options, CalendarDate{2025, 6, 1}, tree).isLiving(*ada), c.living);
    // Without the tree the rule is the person's own dates alone.
    EXPECT_TRUE(ReportPrivacy(options, CalendarDate{2025, 6, 1}).isLiving(*ada));
  }

  // Dates of their own decide, whatever the relatives hold.
  const GedcomDocument tree = GedcomService::parse(
      "0 HEAD\n0 @X@ INDI\n1 BIRT\n2 DATE 1950\n0 @C@ INDI\n1 BIRT\n2 DATE 1700\n"
      "0 @F1@ FAM\n1 HUSB @X@\n1 CHIL @C@\n0 TRLR\n",
      "t.ged");
  // 75 years since 1950 means living, although the child born 1700 would put the parent at 1688 or
  // earlier.
  EXPECT_TRUE(ReportPrivacy(options, CalendarDate{2025, 6, 1}, tree).isLiving(*tree.individuals().find("@X@")));
}

// In a royal line, every ancestor three or more generations above a person
// born in 1948 was born before 1925, dates of their own or not: none of them
// is withheld as living.
TEST(ReportPrivacyTest, AncestorsOfARoyalLineAreNotLiving) {
  VELDRA_REQUIRE_TESTDATA(dir);
  const GedcomDocument tree =
      GedcomReading::read(base::decodeText(test_support::readFile(dir / "real" / "royal92.ged")), "royal92.ged")
          .document;
  const GedcomIndividual* charles = tree.individuals().find("@I58@");
  ASSERT_NE(charles, nullptr);
  // The limits below rest on this year. For ancestors without dates, each generation takes off at
  // least 12 years: a parent was born by 1936, a grandparent by 1924, a great-grandparent by 1912.
  ASSERT_EQ(charles->birthYear(), 1948);
  // The ancestors by generation (1: the parents), each once, at the nearest.
  std::set<std::string> seen{"@I58@"};
  std::vector<std::pair<const GedcomIndividual*, int>> ancestors;
  std::vector<const GedcomIndividual*> generation{charles};
  // Goes up one whole generation at a time, so the first meeting with an ancestor is at the
  // nearest distance. It ends even if the tree holds a loop, as an id is taken only once.
  for (int g = 1; !generation.empty(); ++g) {
    std::vector<const GedcomIndividual*> next;
    for (const GedcomIndividual* person : generation) {
      for (const std::string& familyId : person->childFamilyIds()) {
        const GedcomFamily* family = tree.families().find(familyId);
        if (family == nullptr) continue;
        for (const auto& parent : {family->husbandId(), family->wifeId()}) {
          // The test for an absent parent must come first, since the id is read right after it.
          // insert() reports false for an id met before, which drops ancestors reached by a second
          // line.
          if (!parent || !seen.insert(*parent).second) continue;
          if (const GedcomIndividual* found = tree.individuals().find(*parent)) {
            next.push_back(found);
            ancestors.emplace_back(found, g);
          }
        }
      }
    }
    generation = std::move(next);
  }
  const ReportOptions options;
  // The same people are judged twice, first by their own dates and then with the family's, so the
  // two counts can be compared.
  const ReportPrivacy alone(options, CalendarDate{2025, 6, 1});
  const ReportPrivacy placed(options, CalendarDate{2025, 6, 1}, tree);
  std::size_t livingAlone = 0;
  std::size_t livingPlaced = 0;
  for (const auto& [person, g] : ancestors) {
    livingAlone += alone.isLiving(*person) ? 1 : 0;
    livingPlaced += placed.isLiving(*person) ? 1 : 0;
    // Parents and grandparents are counted above but not checked one by one.
    if (g >= 3) {
      EXPECT_FALSE(placed.isLiving(*person)) << person->fullName() << ", generation " << g;
    }
  }
  // Properties go into the test's XML result and don't affect whether it passes.
  RecordProperty("ancestors", std::to_string(ancestors.size()));
  RecordProperty("livingByTheirOwnDates", std::to_string(livingAlone));
  RecordProperty("livingWithTheFamilysDates", std::to_string(livingPlaced));
  // Strictly less: the tree has to place at least one ancestor whose own dates leave them living.
  EXPECT_LT(livingPlaced, livingAlone);

  // The ancestor report withholds nobody above the parents.
  const std::string report = AncestorReportBuilder::build(tree, "@I58@", options.copyWith({.generations = 99}),
                                                          CalendarDate{2025, 6, 1})
                                 .text();
  std::size_t withheld = 0;
  // Each search starts one character after the last hit, so it moves on and counts every
  // occurrence once.
  for (std::size_t at = report.find("withheld for a living"); at != std::string::npos;
       at = report.find("withheld for a living", at + 1)) {
    ++withheld;
  }
  RecordProperty("withheldInTheAncestorReport", std::to_string(withheld));
  // The root and at most the parents.
  EXPECT_LE(withheld, 3U);
}

TEST(ReportPrivacyTest, LivingYearsAndThisYear) {
  // With 30 years the limit moves to 2025 - 30 = 1995: a birth in 1996 is 29 years back and
  // living, one in 1995 is 30 years back and not.
  const ReportPrivacy privacy = privacyIn(2025, LivingPolicy::exclude, 30);
  EXPECT_EQ(privacy.thisYear(), 2025);
  EXPECT_EQ(privacy.livingYears(), 30);
  EXPECT_EQ(privacy.policy(), LivingPolicy::exclude);
  EXPECT_TRUE(privacy.isLiving(person("1996")));
  EXPECT_FALSE(privacy.isLiving(person("1995")));
  // Without a date the system's year is taken.
  EXPECT_EQ(ReportPrivacy(ReportOptions{}).thisYear(), CalendarDate::systemToday().year);
}

TEST(ReportPrivacyTest, PoliciesHideAndExclude) {
  const GedcomIndividual living = person("1990");
  const GedcomIndividual dead = person("1800", true);
  struct Row {
    LivingPolicy policy;
    bool hidesLiving, excludesLiving;
  };
  // The policies build on each other: nameOnly hides details but keeps the person, and exclude
  // also reports the details as hidden, so code that asks only about details still holds them
  // back. The dead are untouched by all three.
  for (const Row& row : {Row{LivingPolicy::include, false, false}, Row{LivingPolicy::nameOnly, true, false},
                         Row{LivingPolicy::exclude, true, true}}) {
    const ReportPrivacy privacy = privacyIn(2025, row.policy);
    EXPECT_EQ(privacy.hidesDetails(living), row.hidesLiving) << name(row.policy);
    EXPECT_EQ(privacy.excludes(living), row.excludesLiving) << name(row.policy);
    EXPECT_FALSE(privacy.hidesDetails(dead)) << name(row.policy);
    EXPECT_FALSE(privacy.excludes(dead)) << name(row.policy);
  }
}

}  // namespace
