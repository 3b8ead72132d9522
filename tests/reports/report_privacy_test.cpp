#include <gtest/gtest.h>

#include "reports/report_options.h"

namespace {

GedcomIndividual person(std::optional<std::string> birthDate, bool dies = false,
                        std::optional<std::string> deathDate = std::nullopt) {
  GedcomIndividual::Fields fields;
  fields.id = "@I1@";
  fields.givenName = "Ada";
  if (birthDate) fields.birth = GedcomEvent(GedcomEvent::Fields{.date = *birthDate});
  if (dies) fields.death = GedcomEvent(GedcomEvent::Fields{.date = std::move(deathDate)});
  return GedcomIndividual(std::move(fields));
}

ReportPrivacy privacyIn(int year, LivingPolicy policy = LivingPolicy::nameOnly, int livingYears = 100) {
  return ReportPrivacy(ReportOptions{}.copyWith({.living = policy, .livingYears = livingYears}),
                       CalendarDate{year, 6, 1});
}

struct LivingCase {
  const char* name;
  GedcomIndividual person;
  int year;
  bool living;
};
void PrintTo(const LivingCase& c, std::ostream* os) { *os << c.name; }

class ReportPrivacyLivingTest : public ::testing::TestWithParam<LivingCase> {};

TEST_P(ReportPrivacyLivingTest, IsLiving) {
  EXPECT_EQ(privacyIn(GetParam().year).isLiving(GetParam().person), GetParam().living);
}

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

TEST(ReportPrivacyTest, LivingYearsAndThisYear) {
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
