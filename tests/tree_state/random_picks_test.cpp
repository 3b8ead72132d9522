/*
 * Checks the choice of people and families to show, either drawn at random or taken from those
 * viewed last. The random path runs from seedFor, which joins a seed and a counter, through one
 * SeededRandom to pick, which shuffles positions. Results depend on the exact order and number of
 * draws, so an added, dropped or reordered draw changes the picks. The recent path uses no random
 * numbers and keeps the order of the ids it is given.
 */
#include "tree_state/random_picks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tree_state/small_trees.h"

namespace {

using random_picks::pick;
using random_picks::pickRandom;
using small_trees::ids;
using Ids = std::vector<std::string>;

TEST(SeededRandomTest, TheSameNumbersEverywhere) {
  // SplitMix64's published first outputs for seed 0.
  SeededRandom random(0);
  EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ULL);
  EXPECT_EQ(random.next(), 0x06C45D188009454FULL);
}

TEST(SeededRandomTest, BelowStaysInItsRange) {
  SeededRandom random(99);
  // The last bound is just over half the 64-bit range and no power of two, so it also tries a
  // bound that a small range would not reach.
  for (std::uint64_t bound : {1ULL, 2ULL, 3ULL, 7ULL, 1000ULL, (1ULL << 63) + 1}) {
    for (int i = 0; i < 200; ++i) EXPECT_LT(random.below(bound), bound);
  }
  EXPECT_EQ(random.below(1), 0u);
}

TEST(RandomPicksTest, PickShufflesACopyAndTakesTheFirstN) {
  SeededRandom none(1);
  EXPECT_TRUE(pick(0, 8, none).empty());
  // Comparing the next output with that of a fresh generator of the same seed shows whether any
  // number was used up.
  EXPECT_EQ(none.next(), SeededRandom(1).next()) << "an empty list draws nothing";

  // Under n: every position once, in shuffled order.
  SeededRandom few(5);
  std::vector<std::size_t> all = pick(5, 8, few);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(std::set<std::size_t>(all.begin(), all.end()).size(), 5u);

  // The backward walk draws size − 1 numbers, whatever n is.
  SeededRandom a(3), b(3);
  pick(10, 2, a);
  // Repeats the nine draws of a shuffle of ten, with bounds 10 down to 2. Equal next outputs then
  // show that both generators stand at the same place, though only two positions were asked for.
  for (std::size_t k = 10; k >= 2; --k) b.below(k);
  EXPECT_EQ(a.next(), b.next());
}

// The families stay the same whatever the count, so with 3 people some of them name people who are
// not in the tree.
GedcomDocument twelvePeopleThreeFamilies(int people = 12) {
  std::vector<small_trees::Person> ps;
  for (int i = 1; i <= people; ++i) ps.push_back({std::string("@I").append(std::to_string(i)).append("@"), std::string("P").append(std::to_string(i)), "S"});
  return small_trees::tree(ps, {{"@F1@", "@I1@", "@I2@"}, {"@F2@", "@I3@", "@I4@"}, {"@F3@", "@I5@", "@I6@"}});
}

TEST(RandomPicksTest, FixedSeedsGiveFixedPicks) {
  // Frozen: these are the picks on every platform.
  const GedcomDocument tree = twelvePeopleThreeFamilies();
  const random_picks::Picks first = pickRandom(tree, random_picks::seedFor(0x5eed, 0));
  // A change in the generator, the shuffle or the order of the draws shows up here as different
  // ids.
  EXPECT_EQ(ids(first.people), (Ids{"@I7@", "@I8@", "@I10@", "@I3@", "@I12@", "@I5@", "@I4@", "@I6@"}));
  EXPECT_EQ(ids(first.families), (Ids{"@F2@", "@F3@", "@F1@"}));
  const random_picks::Picks again = pickRandom(tree, random_picks::seedFor(0x5eed, 0));
  EXPECT_EQ(ids(again.people), ids(first.people)) << "a rebuild keeps the picks";
  EXPECT_EQ(ids(again.families), ids(first.families));
  const random_picks::Picks next = pickRandom(tree, random_picks::seedFor(0x5eed, 1));
  EXPECT_NE(ids(next.people), ids(first.people)) << "the next counter draws again";
}

TEST(RandomPicksTest, FamiliesFollowThePeopleDrawnBeforeThem) {
  const std::uint64_t seed = random_picks::seedFor(0x5eed, 0);
  const random_picks::Picks twelve = pickRandom(twelvePeopleThreeFamilies(12), seed);
  // People and families share one generator. Shuffling 13 people takes 12 draws instead of 11, so
  // the family shuffle starts one number later.
  const random_picks::Picks thirteen = pickRandom(twelvePeopleThreeFamilies(13), seed);
  EXPECT_NE(ids(twelve.families), ids(thirteen.families));
}

TEST(RandomPicksTest, FewPeopleAllShownAndAnEmptyTreeNone) {
  const random_picks::Picks three = pickRandom(twelvePeopleThreeFamilies(3), 0);
  Ids people = ids(three.people);
  std::sort(people.begin(), people.end());
  EXPECT_EQ(people, (Ids{"@I1@", "@I2@", "@I3@"}));
  const random_picks::Picks none = pickRandom(GedcomDocument::empty(), 0);
  EXPECT_TRUE(none.people.empty());
  EXPECT_TRUE(none.families.empty());
}

TEST(RandomPicksTest, SeedsMixTheShellSeedWithTheCounter) {
  EXPECT_EQ(random_picks::seedFor(0, 0), 0u);
  // The first argument fills the upper 32 bits and the counter the lower ones, so (1, 2) gives
  // 4294967298 and successive counters give different seeds.
  EXPECT_EQ(random_picks::seedFor(1, 2), (1ULL << 32) | 2u);
  EXPECT_NE(random_picks::seedFor(7, 1), random_picks::seedFor(7, 2));
}

TEST(RandomPicksTest, RecentlyViewedSkipsTheMissingAndKeepsTheNewestEight) {
  const GedcomDocument tree = twelvePeopleThreeFamilies();
  const Ids viewed{"@I3@", "@I99@", "@I1@", "@I2@", "@I4@", "@I5@", "@I6@", "@I7@", "@I8@", "@I9@", "@I10@"};
  // Missing ids are skipped before counting: "@I99@" takes no place, so the eight run on to
  // "@I8@", and "@I9@" and "@I10@" are left out.
  EXPECT_EQ(ids(random_picks::recentPeople(tree, viewed)),
            (Ids{"@I3@", "@I1@", "@I2@", "@I4@", "@I5@", "@I6@", "@I7@", "@I8@"}));
  EXPECT_TRUE(random_picks::recentPeople(tree, {"@I99@"}).empty());
  EXPECT_EQ(ids(random_picks::recentFamilies(tree, {"@F9@", "@F2@"})), Ids{"@F2@"});
}

}  // namespace
