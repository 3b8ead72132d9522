#include "app/platform/count_text.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

// Sets the default locale for one test and restores the one before.
class LocaleScope {
 public:
  explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
  ~LocaleScope() { QLocale::setDefault(saved_); }

 private:
  QLocale saved_;
};

}  // namespace

TEST(CountText, GroupsDigitsAndPicksTheNoun) {
  const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
  struct Case {
    std::uint64_t n;
    const char* number;
    const char* people;
  };
  for (const Case& c : {Case{0, "0", "0 people"}, Case{1, "1", "1 person"}, Case{2, "2", "2 people"},
                        Case{1000, "1,000", "1,000 people"}, Case{3010, "3,010", "3,010 people"},
                        Case{50000, "50,000", "50,000 people"}}) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(count_text::number(c.n), QString::fromLatin1(c.number));
    EXPECT_EQ(count_text::of(c.n, QStringLiteral("person"), QStringLiteral("people")), QString::fromLatin1(c.people));
  }
  EXPECT_EQ(count_text::of(1, QStringLiteral("source"), QStringLiteral("sources")), QStringLiteral("1 source"));
  EXPECT_EQ(count_text::shownOf(3010, 3010), QStringLiteral("3,010 of 3,010"));
}

TEST(CountText, FollowsTheLocalesSeparator) {
  const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(count_text::of(50000, QStringLiteral("Person"), QStringLiteral("Personen")),
            QStringLiteral("50.000 Personen"));
}
