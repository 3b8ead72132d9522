/*
 * Checks how a tree's people and families are filtered, sorted and put into words for the
 * workspace lists. Small fixture trees feed tables of queries, each with the ids it must show, in
 * order. People go through both allPeople and a ListSearch, whose kept index has to agree with the
 * one-off search and follow whichever tree it is given. Families go through allFamilies and then
 * through the functions that build their titles, subtitles and headings.
 */
#include "tree_state/workspace_lists.h"

#include <gtest/gtest.h>

#include "tree_state/small_trees.h"

namespace {

using namespace workspace_lists;
using small_trees::Family;
using small_trees::Person;
using small_trees::ids;
using small_trees::tree;

using Ids = std::vector<std::string>;

// Sort-name order: BROWN, JONES, SMITH (Eve, John), SMITHERS, WOOD, ZOLA, Zed.
GedcomDocument people() {
  // I7 has no surname, so "Zed" itself is the sort name. It stands after ZOLA because capital O
  // comes before small e when case counts; a comparison that ignored case would swap the two and
  // break the expected lists.
  return tree({
      {"@I1@", "John", "Smith", "1818", "Leeds"},
      {"@I2@", "Mary", "Jones", "3 MAR 1880", "York", "Paris"},
      {"@I3@", "Ann", "Brown", "ABT 2018"},
      {"@I4@", "Tom", "Smithers", "1901", "Plot 18"},
      {"@I5@", "Eve", "Smith", std::nullopt, std::nullopt, "18 Rue Haute"},
      {"@I6@", "Al18", "Wood", "1901"},
      {"@I7@", "Zed", "", "19180"},
      {"@I8@", "\u00c9mile", "Zola", "1840", "Paris"},
  });
}

struct PeopleCase {
  // Becomes the test's name suffix, so it must be unique in its suite and hold just letters,
  // digits and underscores.
  const char* name;
  std::string query;
  PeopleSort sort;
  Ids shown;
};

class AllPeopleTable : public ::testing::TestWithParam<PeopleCase> {};

TEST_P(AllPeopleTable, FilterAndSort) {
  const PeopleCase& c = GetParam();
  const GedcomDocument t = people();
  const PeopleList list = allPeople(t, c.query, c.sort);
  EXPECT_EQ(ids(list.shown), c.shown);
  // The total counts the whole tree, whatever the query leaves in the list.
  EXPECT_EQ(list.total, 8u);
  ListSearch search;
  EXPECT_EQ(ids(search.people(t, c.query, c.sort).shown), c.shown) << "the kept index gives the same list";
}

// Dates are searched by their year, not as raw text: "19180" contains "18" and still does not
// match. Blanks are not trimmed: " smith" is found inside "John Smith", while "smith " finds
// nobody. In the birth sort I4 and I6 share 1901 and keep their name order, Smithers before Wood.
INSTANTIATE_TEST_SUITE_P(
    Cases, AllPeopleTable,
    ::testing::Values(
        PeopleCase{"no_query_is_sort_name_order", "", PeopleSort::name,
                   {"@I3@", "@I2@", "@I5@", "@I1@", "@I4@", "@I6@", "@I8@", "@I7@"}},
        // 1818, 1840, 1880 and 2018 by year; Plot 18 and 18 Rue Haute by place;
        // Al18 by name; 19180 has no standalone year.
        PeopleCase{"eighteen_years_names_places", "18", PeopleSort::name,
                   {"@I3@", "@I2@", "@I5@", "@I1@", "@I4@", "@I6@", "@I8@"}},
        PeopleCase{"upper_case_query_is_lowered", "SMITH", PeopleSort::name, {"@I5@", "@I1@", "@I4@"}},
        PeopleCase{"trailing_blank_counts", "smith ", PeopleSort::name, {}},
        PeopleCase{"leading_blank_counts", " smith", PeopleSort::name, {"@I5@", "@I1@", "@I4@"}},
        PeopleCase{"death_place", "paris", PeopleSort::name, {"@I2@", "@I8@"}},
        PeopleCase{"beyond_ascii_lowered_in_full", "\u00c9MILE", PeopleSort::name, {"@I8@"}},
        PeopleCase{"nothing_matches", "xyz", PeopleSort::name, {}},
        // Equal years keep name order; no year (I5, I7) last, in name order.
        PeopleCase{"birth_sort_no_year_last_stable", "", PeopleSort::birth,
                   {"@I1@", "@I8@", "@I2@", "@I4@", "@I6@", "@I3@", "@I5@", "@I7@"}},
        PeopleCase{"birth_sort_of_kept_list", "smith", PeopleSort::birth, {"@I1@", "@I4@", "@I5@"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AllPeopleTest, CountsAndTheEmptyTree) {
  const PeopleList none = allPeople(GedcomDocument::empty(), "", PeopleSort::name);
  EXPECT_EQ(none.shown.size(), 0u);
  EXPECT_EQ(none.total, 0u);
  // An empty tree and a query without matches both show nothing; the total, 0 against 8, tells
  // them apart.
  const PeopleList noMatch = allPeople(people(), "xyz", PeopleSort::birth);
  EXPECT_EQ(noMatch.shown.size(), 0u);
  EXPECT_EQ(noMatch.total, 8u);
}

TEST(AllPeopleTest, TheKeptIndexFollowsAnEditedTree) {
  ListSearch search;
  const GedcomDocument before = people();
  EXPECT_EQ(ids(search.people(before, "leeds", PeopleSort::name).shown), Ids{"@I1@"});
  // Replaces I2 in a new document and leaves `before` as it was. Asking for both documents in turn
  // through one ListSearch proves that the index is rebuilt or chosen for the tree passed in,
  // going back to the older tree included.
  const GedcomDocument after = before.withIndividual(small_trees::individual({"@I2@", "Mary", "Jones", "1880", "Leeds"}));
  EXPECT_EQ(ids(search.people(after, "leeds", PeopleSort::name).shown), (Ids{"@I2@", "@I1@"}));
  EXPECT_EQ(ids(search.people(before, "leeds", PeopleSort::name).shown), Ids{"@I1@"});
}

TEST(AllPeopleTest, EqualNamesKeepTheDocumentsOrderAndEveryYearIsSearchable) {
  // Equal sort names stay in stored order, as the document sorts them; the
  // index reads the people in stored order, not in name order.
  const GedcomDocument t = tree({
      {"@I9@", "Ann", "Lee", "9999"},
      {"@I2@", "Ann", "Lee", "1900"},
      {"@I5@", "Bea", "Ash"},
      {"@I1@", "Ann", "Lee"},
  });
  EXPECT_EQ(ids(allPeople(t, "", PeopleSort::name).shown), ids(t.sortedIndividuals()));
  // By id the three Lees would read I1, I2, I9, and by birth I2, I9, I1. The expected I9, I2, I1
  // is the order of the list above.
  EXPECT_EQ(ids(allPeople(t, "", PeopleSort::name).shown), (Ids{"@I5@", "@I9@", "@I2@", "@I1@"}));
  // If a missing year were indexed as 9999, I5 and I1 would turn up here too.
  EXPECT_EQ(ids(allPeople(t, "9999", PeopleSort::name).shown), Ids{"@I9@"});
  EXPECT_EQ(ids(allPeople(t, "ann", PeopleSort::birth).shown), (Ids{"@I2@", "@I9@", "@I1@"}));
}

GedcomDocument families() {
  // Some links lead nowhere on purpose: child I9 of F1 and both partners of F4 are not in the
  // tree. F1 still counts one child, since the listed ids are counted, while F4 is treated as
  // having no partners.
  return tree(
      {
          {"@I1@", "John", "Smith"},
          {"@I2@", "Mary", ""},
          {"@I3@", "Bob", ""},
          {"@I4@", "Jane", "Brown"},
          {"@I5@", "Ann", "Ash"},
          {"@I6@", "", "Cole"},
      },
      {
          {"@F1@", "@I1@", "@I2@", {"@I9@"}, GedcomEvent(GedcomEvent::Fields{.date = "ABT 1850"})},
          {"@F2@", "@I3@", "@I4@", {}, GedcomEvent(GedcomEvent::Fields{.place = "York"})},
          {"@F3@", std::nullopt, "@I5@", {"@I1@", "@I2@"}},
          {"@F4@", "@X1@", "@X2@"},
          {"@F5@", "@I1@", "@I6@"},
      });
}

struct FamilyCase {
  const char* name;
  std::string query;
  Ids shown;
};

class AllFamiliesTable : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(AllFamiliesTable, FilterAndSort) {
  const FamilyCase& c = GetParam();
  // The tree is a temporary that is gone after this line, while the list is still read below.
  const FamilyList list = allFamilies(families(), c.query);
  EXPECT_EQ(ids(list.shown), c.shown);
  EXPECT_EQ(list.total, 5u);
}

// Partners are searched, children are not: "mary" finds F1 through its wife but not F3, where she
// is a child. The displayed title is not searched either: "unknown" misses F4, and "smith " misses
// F1 although its title reads "John Smith & Mary". F2 sorts under the empty key even though its
// heading takes the name Brown from the wife.
INSTANTIATE_TEST_SUITE_P(
    Cases, AllFamiliesTable,
    ::testing::Values(
        // Keys: F4 "" (no partner), F2 "" (husband without surname), F3 "ash"
        // (wife only), F1 and F5 "smith" in stored order.
        FamilyCase{"sorted_by_sort_surname", "", {"@F2@", "@F4@", "@F3@", "@F1@", "@F5@"}},
        FamilyCase{"either_partner_matches", "mary", {"@F1@"}},
        FamilyCase{"wife_surname", "BROWN", {"@F2@"}},
        FamilyCase{"unknown_family_never_matches", "unknown", {}},
        FamilyCase{"trailing_blank_counts", "smith ", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AllFamiliesTest, TheUnknownFamilySortsFirstAmongEqualKeysInStoredOrder) {
  // F2 and F4 both have the empty key; stored order puts F2 first.
  EXPECT_EQ(ids(allFamilies(families(), "").shown).front(), "@F2@");
}

struct FamilyTextCase {
  const char* family;
  std::string rowTitle;
  std::string rowSubtitle;
  std::string cardTitle;
  std::string heading;
  // The husband's id when he is in the tree, otherwise the wife's, and nothing when neither is.
  std::optional<std::string> opens;
};

TEST(FamilyTextsTest, TitlesSubtitlesHeadingsAndWhatATapOpens) {
  const GedcomDocument t = families();
  const FamilyTextCase cases[] = {
      {"@F1@", "John Smith & Mary", "The Smith Family \u00b7 1 child \u00b7 married ABT 1850", "John & Mary",
       "The Smith Family", "@I1@"},
      // A husband without a surname passes the family surname to his wife.
      {"@F2@", "Bob & Jane Brown", "The Brown Family \u00b7 0 children", "Bob & Jane", "The Brown Family", "@I3@"},
      {"@F3@", "Ann Ash", "The Ash Family \u00b7 2 children", "Ann Ash", "The Ash Family", "@I5@"},
      {"@F4@", "Unknown Family", "0 children", "Unknown Family", "Family", std::nullopt},
      // A wife without a given name is named in full on the card.
      {"@F5@", "John Smith & Cole", "The Smith Family \u00b7 0 children", "John & Cole", "The Smith Family", "@I1@"},
  };
  for (const FamilyTextCase& c : cases) {
    const GedcomFamily& family = t.families().at(std::string(c.family));
    EXPECT_EQ(familyRowTitle(t, family), c.rowTitle) << c.family;
    EXPECT_EQ(familyRowSubtitle(t, family), c.rowSubtitle) << c.family;
    EXPECT_EQ(familyCardTitle(t, family), c.cardTitle) << c.family;
    // The heading is made from the surname alone; F4 has none to give and gets plain "Family".
    EXPECT_EQ(familyHeading(familySurname(t, family)), c.heading) << c.family;
    EXPECT_EQ(familyOpens(t, family), c.opens) << c.family;
  }
  EXPECT_EQ(childCount(1), "1 child");
  EXPECT_EQ(childCount(0), "0 children");
  EXPECT_EQ(childCount(2), "2 children");
}

}  // namespace
