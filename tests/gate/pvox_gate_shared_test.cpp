// The shared sub-rules of the gate: assertion wrappers, evidence entries, date
// blocks and sensitivity marks, run directly on a checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pelvox/parser.h"
#include "gate/pvox_gate_checker.h"
#include "gate/pvox_gate_test_support.h"

namespace {

using namespace pvox_gate_test;
using pvox_gate::Checker;

// Passed to the checker as the path of the wrapper and expected at the front of each sentence it
// reports.
constexpr const char* kW = "persons.p1.unifies.assertion";

// A complete evidence entry, with `extra` keys added.
std::string evidence(const std::string& bearing, const std::string& extra = "") {
  // The bearing is given without its colon. `extra` is pasted straight after the last key, so it
  // must begin with its own comma, as in ", searched -> @search/s1".
  return "{ record -> @record/r1, says \"x\", bearing :" + bearing +
         ", originality :original, informant :primary, directness :direct" + extra + " }";
}

TEST(PvoxGateAssertion, Sentences) {
  const std::string good = evidence("supports");
  const std::string absent = evidence("absent");
  const std::string w = kW;
  // Two absent entries in a list ask for :because once on the wrapper and for :searched under
  // from[0] and from[1]. Replace one by a supporting entry and the wrapper sentence goes. An entry
  // given without a list has its own wording. For confidence, :proved needs both :because and
  // :argument, while :speculative needs only :because.
  const std::vector<Case> cases = {
      {"\"no\"", {w + ": an assertion wrapper is required and must be a block"}},
      {"{ confidence :possible }", {w + ": :from is required — an assertion with no evidence is refused"}},
      {"{ from [], confidence :possible }", {w + ": :from is empty — an assertion with no evidence is refused"}},
      {"{ from [" + good + "] }", {w + ": :confidence is required"}},
      {"{ from [" + good + "], confidence :possible, colour :red }",
       {w + ": key :colour is not defined by this vocabulary"}},
      {"{ from [" + good + "], confidence :possible }", {}},
      // Every entry absent: the wrapper sentence once, each entry its own.
      {"{ from [" + absent + ", " + absent + "], confidence :possible }",
       {w + ": every evidence entry is :absent, so :because is required",
        w + ".from[0]: :bearing :absent requires :searched — an absence with no search behind it is a hunch",
        w + ".from[1]: :bearing :absent requires :searched — an absence with no search behind it is a hunch"}},
      {"{ from [" + absent + ", " + good + "], confidence :possible }",
       {w + ".from[0]: :bearing :absent requires :searched — an absence with no search behind it is a hunch"}},
      {"{ from " + evidence("absent", ", searched -> @search/s1") + ", confidence :possible }",
       {w + ": the evidence is :absent, so :because is required"}},
      {"{ from " + evidence("absent", ", searched -> @search/s1") + ", confidence :possible, because \"b\" }", {}},
      // Confidence.
      {"{ from [" + good + "], confidence :proved }",
       {w + ": :confidence :proved requires :because", w + ": :confidence :proved requires an :argument"}},
      {"{ from [" + good + "], confidence :speculative }", {w + ": :confidence :speculative requires :because"}},
      {"{ from [" + good + "], confidence :disproved, because \"b\" }", {}},
      {"{ from [" + good + "], confidence \"possible\" }",
       {w + ".confidence: expected a symbol from confidence-values"}},
      {"{ from [" + good + "], confidence :certain }",
       {w + ".confidence: :certain is in neither confidence-values nor :declared"}},
      {"{ from [" + good + "], confidence :proved, because \"b\", argument -> @argument/a1 }", {}},
      {"{ from [" + good + "], confidence :proved, because \"b\", argument -> @argument/a2 }",
       {w + ": :confidence :proved, and @argument/a2 carries no :searches"}},
      {"{ from [" + good + "], confidence :proved, because \"b\", argument -> @argument/unknown }", {}},
      {"{ from [" + good + "], confidence :proved, because \"b\", argument \"a2\" }",
       {w + ".argument: expected a reference to a argument, not an inline value"}},
      {"{ from [" + good + "], confidence :proved, because \"b\", argument -> @person/a2 }",
       {w + ".argument: expected a reference to a argument, got @person/a2",
        w + ": :confidence :proved, and @person/a2 carries no :searches"}},
      // State.
      {"{ from [" + good + "], confidence :possible, state :superseded }",
       {w + ": :state :superseded requires :superseded-by"}},
      {"{ from [" + good + "], confidence :possible, state :superseded, superseded-by -> @person/p2 }", {}},
      {"{ from [" + good + "], confidence :possible, state :gone }",
       {w + ".state: :gone is in neither assertion states nor :declared"}},
      // Conflicts: positions count block rows only.
      {"{ from [" + good + "], confidence :possible, conflicts [\"t\", { handling :ignored }] }",
       {w + ": :conflicts is present, so :because is required", w + ".conflicts[0]: :evidence is required",
        w + ".conflicts[0]: :because is required",
        w + ".conflicts[0].handling: :ignored is in neither conflict handlings nor :declared"}},
      {"{ from [" + good + "], confidence :possible, because \"b\", conflicts \"several\" }", {}},
      // Sensitivity on the wrapper.
      {"{ from [" + good + "], confidence :possible, sensitivity :restricted-by-law }",
       {w + ": :sensitivity :restricted-by-law requires :authority"}},
  };
  for (const auto& c : cases) {
    // Violations pile up in a checker, so each row needs a new one.
    Checker checker;
    // Keys are bare argument ids. With a1 true the :proved row passes, with a2 false it is
    // refused, and an id that is not in the map, such as "unknown", draws no sentence. The
    // @person/a2 row expects the missing-searches sentence beside the wrong-kind one, so a wrong
    // kind does not stop the lookup.
    checker.argumentHasSearches.emplace("a1", true);
    checker.argumentHasSearches.emplace("a2", false);
    checker.assertion(value(c.text).get(), kW);
    // Both sides are sorted, so the rows fix which sentences appear and how often, but not the
    // order in which the checker reports them.
    EXPECT_EQ(sorted(checker.violations), sorted(c.expected)) << c.text;
  }
}

TEST(PvoxGateAssertion, CountsAndReferences) {
  // One checker takes both wrappers, so the totals add up: two entries from the first and one from
  // the second make three pieces of evidence, one of them absent.
  Checker checker;
  checker.assertion(value("{ from [" + evidence("supports") + ", " + evidence("absent", ", searched -> @search/s1") +
                          "], confidence :possible, sensitivity :living }")
                        .get(),
                    kW);
  // Confidence given as text is no symbol and has no name to count under, so it lands on the bare
  // key "confidence:".
  checker.assertion(value("{ from [" + evidence("supports") + "], confidence \"x\" }").get(), kW);
  // The counts are compared as a list, so order matters here: a name stands where it was first
  // counted. "confidence:" comes last because only the second wrapper produces it.
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"assertions", 2},          {"evidence", 3},           {"negative-evidence", 1},
      {"confidence:possible", 1}, {"sensitivity:living", 1}, {"confidence:", 1}};
  EXPECT_EQ(checker.counts, expected);
  // Three entries cite @record/r1, yet it is listed once. References are kept without the leading
  // @.
  EXPECT_EQ(std::vector<std::string>(checker.referenced.items().begin(), checker.referenced.items().end()),
            (std::vector<std::string>{"record/r1", "search/s1"}));
}

TEST(PvoxGateEvidence, Sentences) {
  const std::string w = "e";
  // The empty block shows the six required keys. :says is tested for presence only, as the rows
  // with `says 1` draw no sentence for it, while the four symbol keys are each matched against a
  // set of their own.
  const std::vector<Case> cases = {
      {"-> @record/r1", {"e: an evidence entry must be a block"}},
      {"{}",
       {"e: :record is required", "e: :says is required", "e: :bearing is required", "e: :originality is required",
        "e: :informant is required", "e: :directness is required"}},
      {evidence("supports", ", seen true"), {"e: key :seen is not defined by this vocabulary"}},
      {"{ record -> @place/p1, says 1, bearing :maybe, originality :copied, informant :third, directness :oblique }",
       {"e.record: expected a reference to a record, got @place/p1",
        "e.bearing: :maybe is in neither evidence bearings nor :declared",
        "e.originality: :copied is in neither evidence originalities nor :declared",
        "e.informant: :third is in neither evidence informants nor :declared",
        "e.directness: :oblique is in neither evidence directnesses nor :declared"}},
      {"{ record \"r1\", says 1, bearing \"absent\", originality :original, informant :primary, directness :direct }",
       {"e.record: expected a reference to a record, not an inline value",
        "e.bearing: expected a symbol from evidence bearings"}},
      // :searched is looked at only next to an absent bearing.
      {evidence("supports", ", searched 12"), {}},
      {evidence("absent", ", searched -> @anything"), {}},
  };
  for (const auto& c : cases) {
    // Nothing is declared on this checker, so a symbol outside the built-in sets has no way to be
    // admitted.
    Checker checker;
    checker.evidence(value(c.text).get(), w);
    EXPECT_EQ(sorted(checker.violations), sorted(c.expected)) << c.text;
  }
}

TEST(PvoxGateEvidence, BearingCountsAndInlineSearch) {
  Checker checker;
  // The rule returns the name of the bearing, and an empty string when the entry is no block.
  EXPECT_EQ(checker.evidence(value("-> @record/r1").get(), "e"), "");
  // countOf gives -1, not 0, for a name that was never counted.
  EXPECT_EQ(countOf(checker, "evidence"), -1);  // not a block: not counted
  EXPECT_EQ(checker.evidence(value(evidence("contradicts")).get(), "e"), "contradicts");
  // An inline search goes to the search rule; the absence is counted whatever :searched holds.
  EXPECT_EQ(checker.evidence(value(evidence("absent", ", searched { in -> @source/s1 }")).get(), "e"), "absent");
  // This entry breaks the :searched rule and still counts as negative evidence: a violation does
  // not take an entry out of the totals.
  EXPECT_EQ(checker.evidence(value(evidence("absent")).get(), "e"), "absent");
  // The bare reference is left out, so the three are one contradicting and two absent entries.
  EXPECT_EQ(countOf(checker, "evidence"), 3);
  EXPECT_EQ(countOf(checker, "negative-evidence"), 2);
}

TEST(PvoxGateDate, Sentences) {
  // The form decides which other keys are needed: :before and :after need :value, :between needs
  // its bounds, and :about needs both :value and :within. A form that is unknown or not a symbol
  // gets just its own sentence, with no follow-up about missing values.
  const std::vector<Case> cases = {
      {"\"1900\"", {"d: a date must be a block"}},
      {"{ calendar :gregorian, form :on, value \"1900\" }", {}},
      {"{ calendar :gregorian, form :on, value \"1900\", era \"AD\" }",
       {"d: key :era is not defined by this vocabulary"}},
      {"{ form :on, value \"1900\" }", {"d: :calendar is required — a date with no calendar is refused"}},
      {"{ calendar :gregorian }", {"d: :form is required"}},
      {"{ calendar :julian, form :in, value \"1700\" }", {}},
      {"{ calendar :regnal, form :in, value \"1700\" }", {"d: :calendar :regnal requires :as-written"}},
      {"{ calendar :unknown, form :in, value \"1700\", as-written \"x\" }", {}},
      {"{ calendar :mayan, form :in, value \"1700\" }", {"d.calendar: :mayan is in neither calendars nor :declared"}},
      // Admitted by a declaration: no :as-written needed.
      {"{ calendar :coptic, form :in, value \"1700\" }", {}},
      {"{ calendar :gregorian, form :before }", {"d: :form :before requires :value"}},
      {"{ calendar :gregorian, form :after }", {"d: :form :after requires :value"}},
      {"{ calendar :gregorian, form :between, earliest \"1900\" }", {"d: :latest is required"}},
      {"{ calendar :gregorian, form :about, value \"1900\" }",
       {"d: :form :about requires :within — an approximate date with no tolerance has no interval"}},
      {"{ calendar :gregorian, form :about, within years 2 }", {"d: :form :about requires :value"}},
      {"{ calendar :gregorian, form :circa }", {"d.form: :circa is in neither date forms nor :declared"}},
      {"{ calendar :gregorian, form \"on\" }", {"d.form: expected a symbol from date forms"}},
  };
  for (const auto& c : cases) {
    Checker checker;
    // The key is the set name, a slash and the symbol, with the set named as in the sentences. It
    // admits :coptic alone, so :mayan is still refused.
    checker.declared.insert("calendars/coptic");
    checker.date(value(c.text).get(), "d");
    EXPECT_EQ(sorted(checker.violations), sorted(c.expected)) << c.text;
  }
}

TEST(PvoxGateDate, CountsDerivedDates) {
  Checker checker;
  // Only this date has :derived-from, so it alone raises the derived count, and the event it names
  // is recorded as referenced.
  checker.date(value("{ calendar :gregorian, form :in, value \"1900\", derived-from -> @event/e1 }").get(), "d");
  checker.date(value("{ calendar :gregorian, form :in, value \"1900\" }").get(), "d");
  // A bare number is no date block: it is a violation and leaves the total at two.
  checker.date(value("1900").get(), "d");
  EXPECT_EQ(countOf(checker, "dates"), 2);
  EXPECT_EQ(countOf(checker, "derived-dates"), 1);
  EXPECT_TRUE(checker.referenced.contains("event/e1"));
}

TEST(PvoxGateSensitivity, SentencesAndCounts) {
  // :public and :living stand alone, whereas :culturally-restricted also needs an :authority. A
  // missing mark is fine, as the empty block shows.
  const std::vector<Case> cases = {
      {"{}", {}},
      {"{ sensitivity :public }", {}},
      {"{ sensitivity :living }", {}},
      {"{ sensitivity :culturally-restricted }", {"s: :sensitivity :culturally-restricted requires :authority"}},
      {"{ sensitivity :informant-restricted, authority \"family\" }", {}},
      {"{ sensitivity :secret }", {"s.sensitivity: :secret is in neither sensitivity-values nor :declared"}},
      {"{ sensitivity \"living\" }", {"s.sensitivity: expected a symbol from sensitivity-values"}},
  };
  for (const auto& c : cases) {
    Checker checker;
    // The rule takes a map by reference and the cast is dereferenced unchecked, so each row's text
    // must be a block.
    checker.sensitivity(*pelvox::as<pelvox::UMap>(value(c.text)), "s");
    EXPECT_EQ(sorted(checker.violations), sorted(c.expected)) << c.text;
  }
  // Here one checker is shared on purpose, so that the marks add up over the four blocks.
  Checker checker;
  for (const char* text : {"{ sensitivity :living }", "{ sensitivity \"x\" }", "{}", "{ sensitivity :living }"}) {
    checker.sensitivity(*pelvox::as<pelvox::UMap>(value(text)), "s");
  }
  // Two :living marks add up to 2, the text "x" counts under the empty name, and the block with no
  // mark adds nothing.
  EXPECT_EQ(checker.counts,
            (std::vector<std::pair<std::string, std::int64_t>>{{"sensitivity:living", 2}, {"sensitivity:", 1}}));
}

}  // namespace
