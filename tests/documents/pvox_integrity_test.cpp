// The loss check before a save: lost entities and relations, what goes with
// removed persons, and the texts of the report and of the refusal.
#include "documents/pvox_integrity.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "pelvox/parser.h"

namespace {

using Ids = std::unordered_set<std::string>;
using Texts = std::vector<std::string>;

// A document root whose subject block holds these entries.
pelvox::ValuePtr doc(const std::string& entries) { return pelvox::parse("genealogy {\n" + entries + "\n}\n").body; }

// The shared starting document, built so that each excuse rule has a near miss. Persona shared is
// unified by both p1 and p2. Event e1 pairs p1 with a persona, e2 pairs two persons, e3 names only
// a persona and e4 has no participants. The group and the plain string in p1's unifies list must
// not break or widen the lookup of personas. Changing an entry here shifts the expected lists of
// several tests below.
const std::string kLoaded =
    "persons {\n"
    "  p1 { unifies { of [-> @persona/a, -> @persona/shared, -> @group/g1, \"x\"] } }\n"
    "  p2 { unifies { of [-> @persona/shared] } }\n"
    "  p3 {}\n"
    "}\n"
    "personas { a {}, shared {}, b {} }\n"
    "groups { g1 {} }\n"
    "events {\n"
    "  e1 { participants [{ who -> @person/p1 }, { who -> @persona/b }] }\n"
    "  e2 { participants [{ who -> @person/p1 }, { who -> @person/p2 }] }\n"
    "  e3 { participants [{ who -> @persona/a }] }\n"
    "  e4 {}\n"
    "}\n"
    "places { x {} }\n"
    "naming-practices { np {} }\n"
    "coverage { depth 1 }\n"
    "relations [\n"
    "  { type :parent-of, from -> @person/p3, to -> @person/p1 }\n"
    "  { type :spouse-of, from -> @person/p1, to -> @person/p2 }\n"
    "  { type :associate-of, from -> @persona/a, to -> @group/g1 }\n"
    "]\n";

// One row of the table: after is the text inside the subject block of the saved document, while
// the loaded side is always kLoaded. The expected lists are vectors compared element by element,
// so they must be written in the report's sorted order.
struct Case {
  std::string name;
  std::string after;
  Ids removed;
  Texts entities;
  Texts relations;
};

TEST(PvoxIntegrity, Losses) {
  // The same three relations as in kLoaded, so a row that appends them expects no relation loss.
  const std::string keptRelations =
      "relations [\n"
      "  { type :parent-of, from -> @person/p3, to -> @person/p1 }\n"
      "  { type :spouse-of, from -> @person/p1, to -> @person/p2 }\n"
      "  { type :associate-of, from -> @persona/a, to -> @group/g1 }\n"
      "]\n";
  // Every compared key of kLoaded, but with empty entries and without naming-practices and
  // coverage. A row using it shows that a loss means a missing key, not missing contents.
  const std::string keptEntities =
      "persons { p1 {}, p2 {}, p3 {} }\npersonas { a {}, shared {}, b {} }\ngroups { g1 {} }\n"
      "events { e1 {}, e2 {}, e3 {}, e4 {} }\nplaces { x {} }\n";
  // With p1 removed, persona a is excused because p1 unifies it, and so is shared, although p2
  // still unifies it. Event e1 is excused since its other participant is a persona, but e2 is not
  // while p2 remains. Once p2 is removed as well, e2 is excused too. Events e3 and e4 name no
  // removed person directly, so losing them is reported, even though e3's persona a may go. In the
  // same way a relation is excused only when an end is the removed person itself, which leaves
  // persona/a to group/g1 reported.
  const std::vector<Case> cases = {
      {"the same document", kLoaded, {}, {}, {}},
      {"other root keys and entry contents are not compared", keptEntities + keptRelations, {}, {}, {}},
      {"a renamed key is lost under its old key",
       "persons { p1 {}, p2 {}, p3 {} }\npersonas { a {}, shared {}, b {} }\ngroups { g1 {} }\n"
       "events { e1 {}, e2 {}, e3 {}, e4 {} }\nplaces { y {} }\n" +
           keptRelations,
       {},
       {"places/x"},
       {}},
      {"a changed relation is lost under its old line",
       keptEntities + "relations [\n"
                      "  { type :parent-of, from -> @person/p3, to -> @person/p2 }\n"
                      "  { type :spouse-of, from -> @person/p1, to -> @person/p2 }\n"
                      "  { type :associate-of, from -> @persona/a, to -> @group/g1 }\n"
                      "]\n",
       {},
       {},
       {"parent-of|person/p3|person/p1"}},
      {"removing p1: its persona, its only-participant events, its relations",
       "persons { p2 {}, p3 {} }\npersonas { shared {}, b {} }\ngroups { g1 {} }\nevents { e1 {}, e2 {}, e4 {} }\n"
       "places { x {} }\n",
       {"p1"},
       {"events/e3"},
       {"associate-of|persona/a|group/g1"}},
      {"an event with a remaining person is not excused; a persona unified by another is",
       "persons { p2 {}, p3 {} }\npersonas { b {} }\ngroups { g1 {} }\nevents { e3 {}, e4 {} }\nplaces { x {} }\n",
       {"p1"},
       {"events/e2"},
       {"associate-of|persona/a|group/g1"}},
      {"an event only removed persons took part in is excused",
       "persons { p3 {} }\npersonas { b {} }\ngroups { g1 {} }\nevents { e3 {} }\nplaces { x {} }\n",
       {"p1", "p2"},
       {"events/e4"},
       {"associate-of|persona/a|group/g1"}},
      {"an unknown removed id excuses only its own person key",
       "persons { p1 {}, p2 {} }\n" + std::string("personas { a {}, shared {}, b {} }\ngroups { g1 {} }\n") +
           "events { e1 {}, e2 {}, e3 {}, e4 {} }\nplaces { x {} }\n" + keptRelations,
       {"zz"},
       {"persons/p3"},
       {}},
  };
  for (const auto& c : cases) {
    const auto report = PvoxIntegrity::losses(doc(kLoaded), doc(c.after), c.removed);
    EXPECT_EQ(report.entities(), c.entities) << c.name;
    EXPECT_EQ(report.relations(), c.relations) << c.name;
    EXPECT_EQ(report.isEmpty(), c.entities.empty() && c.relations.empty()) << c.name;
  }
}

// Text with two top-level keys has no single subject block, so as the saved side it counts as
// holding nothing. Of the twelve compared keys in kLoaded, removing p1 excuses four (p1, a, shared
// and e1), and the other eight are reported.
TEST(PvoxIntegrity, AnAfterWithoutABodyLosesWhatIsNotExcused) {
  const auto report = PvoxIntegrity::losses(doc(kLoaded), pelvox::parse("x 1\ny 2\n").body, {"p1"});
  EXPECT_EQ(report.entities(), (Texts{"events/e2", "events/e3", "events/e4", "groups/g1", "personas/b", "persons/p2",
                                      "persons/p3", "places/x"}));
  EXPECT_EQ(report.relations(), (Texts{"associate-of|persona/a|group/g1"}));
  // A loaded side without a body has nothing to lose, whatever the saved side holds.
  EXPECT_TRUE(PvoxIntegrity::losses(pelvox::parse("x 1\ny 2\n").body, doc(kLoaded), {}).isEmpty());
  // Null values on both sides are accepted and give an empty report, even with a removed id.
  EXPECT_TRUE(PvoxIntegrity::losses(nullptr, nullptr, {"p1"}).isEmpty());
}

// Relations have no key, so equal lines are counted instead of being collapsed into a set. Three
// before and one after give two losses.
TEST(PvoxIntegrity, RepeatedRelationLinesCountAsOftenAsTheyOccur) {
  const std::string line = "{ type :parent-of, from -> @person/p1, to -> @person/p2 }\n";
  const std::string other = "{ type :parent-of, from -> @person/p1, to -> @person/p3 }\n";
  const auto before = doc("relations [\n" + line + other + line + line + "]");
  EXPECT_EQ(PvoxIntegrity::losses(before, doc("relations [\n" + line + other + "]"), {}).relations(),
            (Texts{"parent-of|person/p1|person/p2", "parent-of|person/p1|person/p2"}));
  // Only the counts matter: the same four lines in another order lose nothing.
  EXPECT_EQ(PvoxIntegrity::losses(before, doc("relations [\n" + other + line + line + line + "]"), {}).relations(),
            Texts{});
  // Removing p3 excuses the line that names it, but not the missing copies of the line between p1
  // and p2.
  EXPECT_EQ(PvoxIntegrity::losses(before, doc("relations [\n" + line + "]"), {"p3"}).relations(),
            (Texts{"parent-of|person/p1|person/p2", "parent-of|person/p1|person/p2"}));
}

TEST(PvoxIntegrity, RelationLinesAndEntityKeys) {
  const auto value =
      doc("relations [\n"
          "  { type :spouse-of, from -> @person/p2, to -> @person/p1 }\n"
          "  { type \"parent-of\", from -> @person/p1 }\n"
          "  7\n"
          "  { type :spouse-of, from -> @person/p2, to -> @person/p1 }\n"
          "]\n"
          "dna-matches { m3 {} }\npersons [1]\nsources { s1 {}, s2 {} }\nnaming-practices { np {} }\n");
  // A part that can't be read becomes a question mark: a type given as a string, a missing end, or
  // all three parts for the entry 7. Such entries still yield a line, so their loss can be
  // counted. The result is sorted and keeps duplicates.
  EXPECT_EQ(pvox_integrity::relationLines(value),
            (Texts{"?|?|?", "?|person/p1|?", "spouse-of|person/p2|person/p1", "spouse-of|person/p2|person/p1"}));
  // A block that is not a record, such as persons [1], adds no keys, and naming-practices is not
  // among the compared blocks.
  EXPECT_EQ(pvox_integrity::entityKeys(value), (Ids{"dna-matches/m3", "sources/s1", "sources/s2"}));
  EXPECT_TRUE(pvox_integrity::relationLines(doc("relations { a 1 }")).empty());
  EXPECT_EQ(pvox_integrity::pvoxBody(pelvox::parse("x 1\ny 2\n").body), nullptr);
}

TEST(PvoxIntegrity, ReportAndRefusalTexts) {
  const PvoxLossReport example({"places/p9"}, {"spouse-of|person/p3|person/p8"});
  EXPECT_EQ(PvoxDataLossException(example).toString(),
            "this save would silently drop 1 entities (places/p9) and 1 relations (spouse-of|person/p3|person/p8). "
            "Nothing was written.");
  // Both pointers are used within this one statement because each belongs to a temporary exception
  // or string that dies at its end.
  EXPECT_STREQ(PvoxDataLossException(example).what(), PvoxDataLossException(example).toString().c_str());

  // At most five names are listed: a sixth is replaced by an ellipsis while the count stays 6, and
  // exactly five get no ellipsis. A kind without losses is left out together with the joining
  // word.
  const PvoxLossReport six({"a/1", "a/2", "a/3", "a/4", "a/5", "a/6"}, {});
  EXPECT_EQ(six.toString(), "6 entities (a/1, a/2, a/3, a/4, a/5, \u2026)");
  const PvoxLossReport five({}, {"r|1", "r|2", "r|3", "r|4", "r|5"});
  EXPECT_EQ(five.toString(), "5 relations (r|1, r|2, r|3, r|4, r|5)");
  EXPECT_EQ(PvoxLossReport().toString(), "");
  EXPECT_TRUE(PvoxLossReport().isEmpty());
}

TEST(PvoxIntegrity, ReportsSevenLostEntitiesInOrder) {
  // The keys are written in descending order so that the ascending result must come from sorting,
  // not from the order in the document.
  const auto before = doc("sources { s7 {}, s6 {}, s5 {}, s4 {}, s3 {}, s2 {}, s1 {} }");
  const auto report = PvoxIntegrity::losses(before, doc("sources {}"), {});
  // The report keeps all seven keys; only the text is cut to five.
  EXPECT_EQ(report.entities().size(), 7u);
  EXPECT_EQ(PvoxDataLossException(report).toString(),
            "this save would silently drop 7 entities (sources/s1, sources/s2, sources/s3, sources/s4, sources/s5, "
            "\u2026). Nothing was written.");
}

}  // namespace
