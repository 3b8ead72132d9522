// The gate's rules for events and relations, run directly on a checker: the
// sentences, the counts, and the parentage and sibling records the
// cross-document rules read.
#include <array>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pelvox/parser.h"
#include "gate/pvox_gate.h"
#include "gate/pvox_gate_checker.h"
#include "gate/pvox_gate_test_support.h"

namespace {

using namespace pvox_gate_test;
using pvox_gate::Checker;

// A complete assertion that draws no sentence of its own, so whatever a row reports comes from the
// part it varies. It refers to record r1, which no test here defines: the rules called directly do
// not check that a reference resolves.
const std::string kA =
    "{ from [{ record -> @record/r1, says \"x\", bearing :supports, originality :original, informant :primary, "
    "directness :direct }], confidence :possible }";
// One valid participant, for rows that test something else.
const std::string kWho = "participants [{ who -> @person/p1, role :subject }]";
const std::string kDate = "{ calendar :gregorian, form :on, value \"1851-03-02\" }";

TEST(PvoxGateEvents, Sentences) {
  // The location every expected sentence starts with; the loop below wraps each row's text as the
  // entry e1.
  const std::string w = "events.e1";
  // When the type is missing or is a text, the :manner sentence ends in a bare ":", because there
  // is no symbol to name. An empty participants list and a block in its place give the same
  // sentence. Participants that are not blocks are dropped before numbering: in the long row the
  // text "p1" takes no index, so the entry with :persona is participants[0] and the one with the
  // text role is participants[3]. :who must be present, but a text such as "Ann" passes.
  const std::vector<Case> cases = {
      {"{ type :birth, " + kWho + ", assertion " + kA + " }", {}},
      {"{ type :birth, " + kWho + ", date " + kDate +
           ", place -> @place/york, of-record -> @record/r1, note \"n\", media [-> @media/m1], assertion " + kA + " }",
       {}},
      {"{ assertion " + kA + " }", {w + ": :participants is required", w + ": :type is required"}},
      {"{ type :birth, " + kWho + ", witnesses 2, assertion " + kA + " }",
       {w + ": key :witnesses is not defined by this vocabulary"}},
      {"{ type :birth, " + kWho + " }", {w + ": :assertion is required"}},
      {"{ type :christening, " + kWho + ", assertion " + kA + " }",
       {w + ".type: :christening is in neither event-types nor :declared"}},
      {"{ type \"birth\", " + kWho + ", assertion " + kA + " }", {w + ".type: expected a symbol from event-types"}},
      // Manner qualifies a separation only.
      {"{ type :separation, manner :divorce, " + kWho + ", assertion " + kA + " }", {}},
      {"{ type :death, manner :divorce, " + kWho + ", assertion " + kA + " }",
       {w + ": :manner qualifies a :separation and this event is a :death"}},
      {"{ manner :divorce, " + kWho + ", assertion " + kA + " }",
       {w + ": :manner qualifies a :separation and this event is a :", w + ": :type is required"}},
      {"{ type \"separation\", manner :divorce, " + kWho + ", assertion " + kA + " }",
       {w + ".type: expected a symbol from event-types",
        w + ": :manner qualifies a :separation and this event is a :"}},
      {"{ type :separation, manner :parted, " + kWho + ", assertion " + kA + " }",
       {w + ".manner: :parted is in neither separation-manners nor :declared"}},
      // Participants.
      {"{ type :birth, participants [], assertion " + kA + " }",
       {w + ": :participants is empty — an event nobody was at is evidence of nothing"}},
      {"{ type :birth, participants { who -> @person/p1, role :subject }, assertion " + kA + " }",
       {w + ": :participants is empty — an event nobody was at is evidence of nothing"}},
      {"{ type :birth, participants [\"p1\", { persona -> @persona/pa1, role :subject }, { who \"Ann\" }, "
       "{ who -> @person/p1, role :cousin, as \"cousin\", note \"n\" }, { who -> @person/p1, role \"subject\" }], "
       "assertion " +
           kA + " }",
       {w + ".participants[0]: key :persona is not defined by this vocabulary",
        w + ".participants[0]: :who is required", w + ".participants[1]: :role is required",
        w + ".participants[2].role: :cousin is in neither event-roles nor :declared",
        w + ".participants[3].role: expected a symbol from event-roles"}},
      // Date, place, record.
      {"{ type :birth, " + kWho + ", date \"1851\", assertion " + kA + " }", {w + ".date: a date must be a block"}},
      {"{ type :birth, " + kWho + ", place -> @record/r1, of-record -> @place/york, assertion " + kA + " }",
       {w + ".of-record: expected a reference to a record, got @place/york",
        w + ".place: expected a reference to a place, got @record/r1"}},
      {"{ type :birth, " + kWho + ", place \"York\", of-record \"r1\", assertion " + kA + " }",
       {w + ".of-record: expected a reference to a record, not an inline value",
        w + ".place: expected a reference to a place, not an inline value"}},
      {"{ type :birth, " + kWho + ", media [-> @media/m1], framing [{ of -> @media/m1, primary false }], assertion " +
           kA + " }",
       {w + ".framing[0].primary: false is refused — absence already says it"}},
  };
  for (const auto& c : cases) {
    // A fresh checker for each row, since violations, counts and references pile up in it.
    Checker checker;
    checker.events(value("{ e1 " + c.text + " }").get());
    // Both sides are sorted because a checker called directly has not been through the gate's
    // sorting. A row may list its sentences in whatever order reads best.
    EXPECT_EQ(sorted(checker.violations), sorted(c.expected)) << c.text;
  }
}

TEST(PvoxGateEvents, CountsAndReferences) {
  Checker checker;
  // Admitted symbols are held as set name, slash, symbol. Inserting them here stands for a
  // :declared list, which events does not read itself.
  checker.declared.insert("event-types/hand-fasting");
  checker.declared.insert("event-roles/handfasted");
  // e1 has two participant blocks and a number, e2 is not a block, and e3 has participants of the
  // wrong shape, so that the counts below can tell these cases apart.
  checker.events(value("{ e1 { type :hand-fasting, participants [{ who -> @person/p1, role :handfasted }, "
                       "{ who -> @persona/pa2, role :witness }, 3], assertion " +
                       kA + " }, e2 [], e3 { type :birth, participants {}, assertion " + kA + " } }")
                     .get());
  EXPECT_EQ(sorted(checker.violations),
            sorted({"events.e2: expected a block",
                    "events.e3: :participants is empty — an event nobody was at is evidence of nothing"}));
  // e1 and e3 are counted, and e2 is not because it is no block. A violation inside an event does
  // not keep it from being counted.
  EXPECT_EQ(countOf(checker, "events"), 2);
  // Both come from e1: the number 3 is passed over, and the empty block in e3 adds nothing.
  EXPECT_EQ(countOf(checker, "participants"), 2);
  // Participants of any kind are referenced, nothing is said of their kind.
  EXPECT_TRUE(checker.referenced.contains("person/p1"));
  // References are kept as kind and name without the "@".
  EXPECT_TRUE(checker.referenced.contains("persona/pa2"));

  Checker notBlock;
  // The wrong shape for the whole collection gives one sentence, with no event looked at.
  notBlock.events(value("[]").get());
  EXPECT_EQ(notBlock.violations, std::vector<std::string>{"events: expected a keyed block"});
}

TEST(PvoxGateRelations, Sentences) {
  const std::string w = "relations[0]";
  // Two valid ends for rows that test something else. Neither person is defined, and the relation
  // rules say nothing about that.
  const std::string ends = "from -> @person/p1, to -> @person/p2";
  // Which key is demanded depends on the type: :basis for :parent-of, :formality for :spouse-of.
  // On another type the same key is not looked at, so a :sibling-of with texts for both passes,
  // and so does a :spouse-of with an unknown basis. :from and :to must be present, but their shape
  // is not checked here. A date that is no block gets one sentence, while a block is checked for
  // its own keys, as the missing :form shows.
  const std::vector<Case> cases = {
      {"{ type :parent-of, " + ends + ", basis :genetic, assertion " + kA + " }", {}},
      {"{ type :spouse-of, " + ends + ", formality :civil, began " + kDate + ", ended " + kDate +
           ", ended-by -> @event/e9, note \"n\", media [-> @media/m1], assertion " + kA + " }",
       {}},
      {"{ type :associate-of, from \"Ann\", to 3, assertion " + kA + " }", {}},  // ends of any shape
      {"{ assertion " + kA + " }", {w + ": :from is required", w + ": :to is required", w + ": :type is required"}},
      {"{ type :parent-of, " + ends + ", basis :genetic, since 1850, assertion " + kA + " }",
       {w + ": key :since is not defined by this vocabulary"}},
      {"{ type :associate-of, " + ends + " }", {w + ": :assertion is required"}},
      {"{ type :cousin-of, " + ends + ", assertion " + kA + " }",
       {w + ".type: :cousin-of is in neither relation-types nor :declared"}},
      {"{ type \"parent-of\", " + ends + ", assertion " + kA + " }",
       {w + ".type: expected a symbol from relation-types"}},
      // Parent-of needs its basis; spouse-of its formality.
      {"{ type :parent-of, " + ends + ", assertion " + kA + " }",
       {w + ": a :parent-of with no :basis is refused — five different facts flattened into one link"}},
      {"{ type :parent-of, " + ends + ", basis :natural, assertion " + kA + " }",
       {w + ".basis: :natural is in neither parentage-bases nor :declared"}},
      {"{ type :spouse-of, " + ends + ", assertion " + kA + " }",
       {w + ": a :spouse-of with no :formality is refused — asserting a marriage nobody has found"}},
      {"{ type :spouse-of, " + ends + ", formality \"civil\", assertion " + kA + " }",
       {w + ".formality: expected a symbol from union formalities"}},
      // Each is checked only on its own type.
      {"{ type :sibling-of, " + ends + ", formality \"civil\", basis \"x\", assertion " + kA + " }", {}},
      {"{ type :spouse-of, " + ends + ", formality :civil, basis :whatever, assertion " + kA + " }", {}},
      // Dates and the ending event.
      {"{ type :associate-of, " + ends + ", began \"1850\", ended { calendar :gregorian }, assertion " + kA + " }",
       {w + ".began: a date must be a block", w + ".ended: :form is required"}},
      {"{ type :associate-of, " + ends + ", ended-by -> @place/york, assertion " + kA + " }",
       {w + ".ended-by: expected a reference to a event, got @place/york"}},
      {"{ type :associate-of, " + ends + ", ended-by \"e1\", assertion " + kA + " }",
       {w + ".ended-by: expected a reference to a event, not an inline value"}},
      {"{ type :associate-of, " + ends + ", media -> @media/m1, assertion " + kA + " }",
       {w + ".media: expected a list of references to :media entries"}},
  };
  for (const auto& c : cases) {
    Checker checker;
    // Each row becomes the sole element of a list, which is why every expected location is
    // relations[0].
    checker.relations(value("[" + c.text + "]").get());
    EXPECT_EQ(sorted(checker.violations), sorted(c.expected)) << c.text;
  }
}

TEST(PvoxGateRelations, ShapesAndCounts) {
  Checker checker;
  // The text between the two blocks keeps its index, so the third element is relations[2]. This
  // differs from participants, where entries that are not blocks are left out of the numbering.
  checker.relations(value("[{ type :associate-of, from -> @person/p1, to -> @person/p2, assertion " + kA +
                          " }, \"p1 and p2\", { type :associate-of, from -> @person/p1, assertion " + kA + " }]")
                        .get());
  EXPECT_EQ(sorted(checker.violations), sorted({"relations[1]: expected a block", "relations[2]: :to is required"}));
  // The text is not counted. The third relation is, although its :to is missing.
  EXPECT_EQ(countOf(checker, "relations"), 2);

  Checker notList;
  notList.relations(value("{ r1 { type :parent-of } }").get());
  EXPECT_EQ(notList.violations, std::vector<std::string>{"relations: expected a list"});
  // countOf gives -1 when the key was never counted, which separates a value of the wrong shape
  // from a count of zero.
  EXPECT_EQ(countOf(notList, "relations"), -1);
}

TEST(PvoxGateRelations, ParentageAndSiblings) {
  Checker checker;
  // Eight relations, each changing one thing: a good basis, no basis, a basis given as text, a
  // parent given as text, a second good basis, a sibling pair, a sibling given as text, and a
  // union. The missing basis and the text basis are violations too, but this test looks at the
  // records alone.
  checker.relations(value("["
                          "{ type :parent-of, from -> @person/m, to -> @person/c, basis :gestational, assertion " +
                          kA +
                          " }\n"
                          "{ type :parent-of, from -> @person/f, to -> @person/d, assertion " +
                          kA +
                          " }\n"
                          "{ type :parent-of, from -> @person/f, to -> @person/c, basis \"legal\", assertion " +
                          kA +
                          " }\n"
                          "{ type :parent-of, from \"Ann\", to -> @person/c, basis :legal, assertion " +
                          kA +
                          " }\n"
                          "{ type :parent-of, from -> @person/f, to -> @person/c, basis :step, assertion " +
                          kA +
                          " }\n"
                          "{ type :sibling-of, from -> @person/c, to -> @person/d, assertion " +
                          kA +
                          " }\n"
                          "{ type :sibling-of, from -> @person/c, to \"d\", assertion " +
                          kA +
                          " }\n"
                          "{ type :spouse-of, from -> @person/m, to -> @person/f, formality :civil, assertion " +
                          kA + " }]")
                        .get());
  // Each parent-of record between two references as (child, basis, parent),
  // in document order; the basis is empty when missing or not a symbol.
  std::vector<std::array<std::string, 3>> records;
  // A record holds child and parent as indexes into parentageNames, so they are turned back into
  // names here. Copying into strings lets the comparison below work on text, whatever index each
  // name was given.
  for (const auto& record : checker.parentRecords) {
    records.push_back({std::string(checker.parentageNames.items()[record.child]), std::string(record.basis),
                       std::string(checker.parentageNames.items()[record.parent])});
  }
  // Four of the five :parent-of relations are recorded. The one from "Ann" has no reference for a
  // parent and leaves nothing. The second and third are recorded with an empty basis although both
  // are refused, so code that reads the records must expect an empty basis.
  EXPECT_EQ(records, (std::vector<std::array<std::string, 3>>{{"person/c", "gestational", "person/m"},
                                                              {"person/d", "", "person/f"},
                                                              {"person/c", "", "person/f"},
                                                              {"person/c", "step", "person/f"}}));
  using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;
  // The pair is held as from and to. The sibling given as the text "d" makes no pair, since both
  // ends have to be references.
  EXPECT_EQ(checker.siblingPairs, (Pairs{{"person/c", "person/d"}}));
  // All eight are counted, including those that left no record and no pair.
  EXPECT_EQ(countOf(checker, "relations"), 8);
}

}  // namespace
