/*
 * Checks that each change to a GedcomDocument gives a new document and leaves the old one as it
 * was, sharing the parts that did not change. Sharing is proved by comparing addresses, not
 * values. The tests also pin how ids raise the next free person and family numbers, that removal
 * never lowers them, and how people are sorted.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "models/gedcom_document.h"

namespace {

GedcomIndividual person(std::string id, std::string given = "", std::string surname = "") {
  return GedcomIndividual(
      GedcomIndividual::Fields{.id = std::move(id), .givenName = std::move(given), .surname = std::move(surname)});
}

GedcomFamily family(std::string id) { return GedcomFamily(GedcomFamily::Fields{.id = std::move(id)}); }

// Lists the ids in the map's own order, which is the order of insertion, so tests can see whether
// a replaced person kept its place.
std::vector<std::string> idsOf(const GedcomDocument::IndividualMap& map) {
  std::vector<std::string> ids;
  for (const auto& [id, individual] : map) ids.push_back(id);
  return ids;
}

TEST(GedcomDocument, EmptyHasDefaults) {
  const auto doc = GedcomDocument::empty();
  EXPECT_FALSE(doc.filename());
  EXPECT_EQ(doc.individualCount(), 0u);
  EXPECT_TRUE(doc.families().empty());
  EXPECT_EQ(doc.nextIndiNum(), 1);
  EXPECT_EQ(doc.nextFamNum(), 1);
  // The default header belongs to the writer; an empty document itself holds no header lines.
  EXPECT_TRUE(doc.headerLines().empty());
  EXPECT_TRUE(doc.passthroughRecords().empty());
}

TEST(GedcomDocument, WithIndividualRaisesTheCounter) {
  const auto start = GedcomDocument(GedcomDocument::Fields{.nextIndiNum = 3, .nextFamNum = 3});
  struct Case {
    const char* id;
    std::int64_t next;
  };
  // The counter becomes the number plus one, if that is higher: @I7@ gives 8, while @I2@ leaves 3.
  // A number counts wherever "@I", digits and "@" stand together in the id, so "x@I9@y" gives 10,
  // and "@I5x@I9@" passes over the 5 because an x follows it. "@I12" lacks its closing sign and
  // counts for nothing.
  const Case cases[] = {
      {"@I7@", 8},          {"@I2@", 3},   {"@I3@", 4},         {"@P5@", 3},
      {"@I0012@", 13},      {"@I@", 3},    {"@Ix12@", 3},       {"@I12", 3},
      {"x@I9@y", 10},       {"@I@I5@", 6},  {"@I5x@I9@", 10},    {"@F9@", 3},
      // Too large to read: counts as nothing and leaves the counter.
      {"@I99999999999999999999@", 3},
      // Leading zeros are not a large number.
      {"@I000000000000000000000012@", 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto doc = start.withIndividual(person(c.id));
    EXPECT_EQ(doc.nextIndiNum(), c.next);
    EXPECT_EQ(doc.nextFamNum(), 3);
    // An id without a usable number is still stored; it only leaves the counter alone.
    EXPECT_TRUE(doc.individuals().contains(std::string(c.id)));
  }
}

TEST(GedcomDocument, CounterSaturatesAtTheTopOfTheRange) {
  const auto max = std::numeric_limits<std::int64_t>::max();
  // This id holds the largest 64-bit value, so adding one would overflow; the counter stays at the
  // top instead.
  const auto doc = GedcomDocument::empty().withIndividual(person("@I9223372036854775807@"));
  EXPECT_EQ(doc.nextIndiNum(), max);
  // One below the top reaches the maximum by the normal step, and the next check shows the family
  // counter stopping there too.
  EXPECT_EQ(doc.withFamily(family("@F9223372036854775806@")).nextFamNum(), max);
  EXPECT_EQ(doc.withFamily(family("@F9223372036854775807@")).nextFamNum(), max);
}

TEST(GedcomDocument, WithFamilyRaisesOnlyTheFamilyCounter) {
  // The second family has an id in the form of a person's. It is stored, yet moves neither
  // counter.
  const auto doc = GedcomDocument::empty().withFamily(family("@F4@")).withFamily(family("@I9@"));
  EXPECT_EQ(doc.nextFamNum(), 5);
  EXPECT_EQ(doc.nextIndiNum(), 1);
  EXPECT_EQ(doc.families().size(), 2u);
}

TEST(GedcomDocument, ReplacingKeepsThePlaceAndSharesTheRest) {
  auto doc = GedcomDocument(GedcomDocument::Fields{.filename = "tree.ged", .headerLines = {"0 HEAD"}});
  // @I2@ goes in before @I1@, so the order check below can tell insertion order from sorted order.
  doc = doc.withIndividual(person("@I2@", "B")).withIndividual(person("@I1@", "A")).withFamily(family("@F1@"));
  const auto replaced = doc.withIndividual(person("@I2@", "Bee"));
  EXPECT_EQ(idsOf(replaced.individuals()), (std::vector<std::string>{"@I2@", "@I1@"}));
  EXPECT_EQ(replaced.individuals().at("@I2@").givenName(), "Bee");
  EXPECT_EQ(doc.individuals().at("@I2@").givenName(), "B");
  // Only the individuals map is copied; families, header and unchanged people are shared.
  EXPECT_EQ(&replaced.families(), &doc.families());
  EXPECT_EQ(&replaced.headerLines(), &doc.headerLines());
  EXPECT_EQ(&replaced.passthroughRecords(), &doc.passthroughRecords());
  // Equal addresses of the id strings mean that the copied map still points to the same person
  // data.
  EXPECT_EQ(&replaced.individuals().at("@I1@").id(), &doc.individuals().at("@I1@").id());
  EXPECT_EQ(replaced.filename(), "tree.ged");

  const auto withFamily = doc.withFamily(family("@F2@"));
  EXPECT_EQ(&withFamily.individuals(), &doc.individuals());
  EXPECT_EQ(withFamily.families().size(), 2u);
  EXPECT_EQ(doc.families().size(), 1u);
}

TEST(GedcomDocument, RemovalTouchesOneMapOnly) {
  const auto husband = person("@I1@");
  const GedcomFamily fam(GedcomFamily::Fields{.id = "@F1@", .husbandId = "@I1@", .childrenIds = {"@I2@"}});
  const auto doc = GedcomDocument::empty()
                       .withIndividual(husband)
                       .withIndividual(person("@I2@"))
                       .withIndividual(person("@I3@"))
                       .withFamily(fam);
  const auto without = doc.withoutIndividual("@I1@");
  EXPECT_EQ(idsOf(without.individuals()), (std::vector<std::string>{"@I2@", "@I3@"}));
  // Removing a person does not clean up the families: the husband link stays, and a caller that
  // wants it gone must change the family as well.
  EXPECT_EQ(without.families().at("@F1@").husbandId(), "@I1@");
  // The counter stays at 4 after a removal, so a freed number is not handed out again.
  EXPECT_EQ(without.nextIndiNum(), 4);
  EXPECT_EQ(&without.families(), &doc.families());
  // Removing an id that is not there is no error and leaves all three people.
  EXPECT_EQ(doc.withoutIndividual("@I9@").individualCount(), 3u);

  const auto noFamily = doc.withoutFamily("@F1@");
  EXPECT_TRUE(noFamily.families().empty());
  EXPECT_EQ(noFamily.nextFamNum(), 2);
  EXPECT_EQ(&noFamily.individuals(), &doc.individuals());
}

TEST(GedcomDocument, CopyWithChangesOnlyTheFileName) {
  const auto doc = GedcomDocument::empty().withIndividual(person("@I1@"));
  const auto named = doc.copyWith("family.ged");
  EXPECT_EQ(named.filename(), "family.ged");
  // A new file name copies none of the people; both documents use the same map.
  EXPECT_EQ(&named.individuals(), &doc.individuals());
  EXPECT_FALSE(doc.filename());
}

TEST(GedcomDocument, SortedIndividualsUseUtf16Order) {
  // The people go in exactly opposite to the expected order, so a sort that did nothing would
  // fail. The surname leads: Bob Adams comes before Ann smith. Comparing UTF-8 bytes would put
  // @I1@ before @I2@, since U+FF5E starts with EF and U+1F600 with F0.
  const auto doc = GedcomDocument::empty()
                       .withIndividual(person("@I1@", "\uFF5E"))
                       .withIndividual(person("@I2@", "\U0001F600"))
                       .withIndividual(person("@I3@", "Ann", "smith"))
                       .withIndividual(person("@I4@", "Bob", "Adams"))
                       .withIndividual(person("@I5@"));
  std::vector<std::string> ids;
  for (const auto& individual : doc.sortedIndividuals()) ids.push_back(individual.id());
  // Empty sort name first; then ADAMS, SMITH; U+1F600 (a surrogate pair, 0xD83D...)
  // sorts before U+FF5E by code units although its code point is larger.
  EXPECT_EQ(ids, (std::vector<std::string>{"@I5@", "@I4@", "@I3@", "@I2@", "@I1@"}));
}

}  // namespace
