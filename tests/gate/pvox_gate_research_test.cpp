// The gate's rules for groups, DNA tests and matches, arguments, searches and
// questions, run directly on a checker and through a whole run.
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

// One complete evidence entry and a confidence, so that a case using it draws sentences for its
// own fault and not for the wrapper. No record r1 exists for the direct calls and they do not
// report that, so a reference to something undefined is no fault at this level.
const std::string kA =
    "{ from [{ record -> @record/r1, says \"x\", bearing :supports, originality :original, informant :primary, "
    "directness :direct }], confidence :possible }";

// The keys a DNA test block may have, handed to dna() by the caller. A key outside the list is
// reported as not defined, as :kit is below; being in the list does not make a key required.
constexpr std::string_view kDnaTestKeys[] = {"tester",     "type",     "provider",   "on",  "consent",
                                             "haplogroup", "coverage", "identifier", "note"};
// Of these, :between, :as-of and :by are required. The measured figures may be left out, as in the
// first case of the Matches test.
constexpr std::string_view kDnaMatchKeys[] = {
    "between", "shared-total", "largest-segment", "segment-count", "genetic-distance", "as-of", "by", "note"};

// Whether :of-record is required depends on the type: :household, :vessel-company,
// :institution-roll and :enumeration need it, and :congregation passes without it.
TEST(PvoxGateGroups, Sentences) {
  const std::string w = "groups.x";
  const std::string members = "members [{ who -> @person/p1 }]";
  // A refused type does not also bring the demand for :of-record: :family draws one sentence, and
  // so does the text "household", although the symbol :household needs a record. In the :holding
  // case the three optional values are checked and reported under their own keys. In the last case
  // the text "p1" takes no position, so the block with just :as is members[0]; the blocks with a
  // text :who and with an extra :role pass.
  const std::vector<Case> cases = {
      {"{ type :congregation, " + members + ", assertion " + kA + " }", {}},
      {"{ type :household, name \"H\", " + members +
           ", at -> @place/york, when { calendar :gregorian, form :in, value \"1861\" }, of-record -> @record/r1, "
           "note \"n\", assertion " +
           kA + " }",
       {}},
      {"{ assertion " + kA + ", size 3 }",
       {w + ": :type is required", w + ": :members is required", w + ": key :size is not defined by this vocabulary"}},
      {"{ type :congregation, " + members + " }", {w + ": :assertion is required"}},
      {"{ type :household, " + members + ", assertion " + kA + " }", {w + ": a :household requires :of-record"}},
      {"{ type :vessel-company, " + members + ", assertion " + kA + " }",
       {w + ": a :vessel-company requires :of-record"}},
      {"{ type :institution-roll, " + members + ", assertion " + kA + " }",
       {w + ": a :institution-roll requires :of-record"}},
      {"{ type :enumeration, " + members + ", assertion " + kA + " }", {w + ": a :enumeration requires :of-record"}},
      {"{ type :family, " + members + ", assertion " + kA + " }",
       {w + ".type: :family is in neither group-types nor :declared"}},
      {"{ type \"household\", " + members + ", assertion " + kA + " }",
       {w + ".type: expected a symbol from group-types"}},
      {"{ type :holding, " + members + ", of-record -> @source/s1, at \"York\", when \"1861\", assertion " + kA + " }",
       {w + ".of-record: expected a reference to a record, got @source/s1",
        w + ".at: expected a reference to a place, not an inline value", w + ".when: a date must be a block"}},
      // Members: block items only; a member of any kind, :who of any shape.
      {"{ type :congregation, members [\"p1\", { as \"head\" }, { who \"Ann\" }, { who -> @persona/pa1, role 3 }], "
       "assertion " +
           kA + " }",
       {w + ".members[0]: :who is required"}},
  };
  for (const auto& c : cases) {
    Checker checker;
    // Wrapping the case under the key x gives the path groups.x that the expected sentences start
    // with.
    checker.groups(value("{ x " + c.text + " }").get());
    EXPECT_EQ(sorted(checker.violations), sorted(c.expected)) << c.text;
  }

  // A second checker for the totals, fed one block with three entries, of which y is a number and
  // no group.
  Checker checker;
  checker.groups(value("{ x { type :congregation, members [\"p1\", { as \"head\" }, { who -> @persona/pa1 }], "
                       "assertion " +
                       kA + " }, y 3, z { type :holding, members {}, assertion " + kA + " } }")
                     .get());
  // x and z count and y does not; z counts although its :members is an empty block instead of a
  // list.
  EXPECT_EQ(countOf(checker, "groups"), 2);
  // Both come from x, where the text "p1" is no member; z adds none.
  EXPECT_EQ(countOf(checker, "group-members"), 2);  // the member without :who counts too
  // The reference in a member's :who is recorded with its kind, so a group can point to a persona
  // as well as to a person.
  EXPECT_TRUE(checker.referenced.contains("persona/pa1"));
}

// A test is refused without a :consent, but the wording of the consent is not judged: "signed" and
// "s" both pass.
TEST(PvoxGateDna, Tests) {
  const std::string w = "dna-tests.x";
  // Holds the required keys apart from :consent, so that the consent rule can be shown on its own.
  const std::string base = "tester -> @person/p1, type :autosomal, provider \"Lab\"";
  // The tester has to be a reference and has to name a person: @persona/pa1 is refused for its
  // kind and "me" for being inline. An unknown type symbol and a type given as text also get
  // different sentences, both naming the set as dna test types.
  const std::vector<Case> cases = {
      {"{ " + base + ", consent \"signed\" }", {}},
      {"{ " + base +
           ", consent \"signed\", on 2024-01-01, haplogroup \"H\", coverage 30, identifier \"k\", note "
           "\"n\" }",
       {}},
      {"{ " + base + " }", {w + ": a genetic test with no :consent is refused — data about people who never agreed"}},
      {"{ consent \"signed\", kit 3 }",
       {w + ": :tester is required", w + ": :type is required", w + ": :provider is required",
        w + ": key :kit is not defined by this vocabulary"}},
      {"{ tester -> @persona/pa1, type :x-str, provider \"Lab\", consent \"s\" }",
       {w + ".tester: expected a reference to a person, got @persona/pa1",
        w + ".type: :x-str is in neither dna test types nor :declared"}},
      {"{ tester \"me\", type \"y-str\", provider \"Lab\", consent \"s\" }",
       {w + ".tester: expected a reference to a person, not an inline value",
        w + ".type: expected a symbol from dna test types"}},
  };
  for (const auto& c : cases) {
    Checker checker;
    // One rule serves both DNA blocks. The last argument, in the singular, selects the required
    // keys, the count and the path: dna-test gives dna-tests.x here, and dna-match gives
    // dna-matches.x in the next test.
    checker.dna(value("{ x " + c.text + " }").get(), kDnaTestKeys, "dna-test");
    EXPECT_EQ(sorted(checker.violations), sorted(c.expected)) << c.text;
    // An entry counts whether or not it conforms, even the one refused for three missing keys.
    EXPECT_EQ(countOf(checker, "dna-tests"), 1);
  }
  // A row naming a set outside the table of closed sets still admits its symbol.
  Checker declared;
  declared.declared.insert("dna test types/x-str");
  // Cuts base before its first "type", which leaves the :tester entry with its comma, and then
  // writes a type of its own. Using base whole would put :type in the block twice.
  declared.dna(
      value("{ x { " + base.substr(0, base.find("type")) + "type :x-str, provider \"L\", consent \"s\" } }").get(),
      kDnaTestKeys, "dna-test");
  EXPECT_EQ(declared.violations, std::vector<std::string>{});
}

TEST(PvoxGateDna, Matches) {
  const std::string w = "dna-matches.x";
  // The common tail of the sentences for :as-of and :by. It starts with a space because it is
  // joined directly to the key.
  const std::string figure = " is required — a figure providers recompute, recorded so it cannot be reproduced";
  // Presence is what is asked for: "anything" as :between, "x" as :as-of and 3 as :by all pass. A
  // missing :between gets the plain sentence, while :as-of and :by get the longer one that gives
  // the reason.
  const std::vector<Case> cases = {
      {"{ between [-> @dna-test/t1, -> @dna-test/t2], as-of 2024-01-01, by \"v2\" }", {}},
      {"{ between \"anything\", shared-total 850, largest-segment 40, segment-count 30, genetic-distance 2, "
       "as-of \"x\", by 3, note \"n\" }",
       {}},
      {"{ between [] }", {w + ": :as-of" + figure, w + ": :by" + figure}},
      {"{ as-of 2024-01-01, by \"v\", centimorgans 3 }",
       {w + ": :between is required", w + ": key :centimorgans is not defined by this vocabulary"}},
  };
  for (const auto& c : cases) {
    Checker checker;
    checker.dna(value("{ x " + c.text + " }").get(), kDnaMatchKeys, "dna-match");
    EXPECT_EQ(sorted(checker.violations), sorted(c.expected)) << c.text;
    EXPECT_EQ(countOf(checker, "dna-matches"), 1);
    // The two blocks share a rule but not a count: -1 shows that a match did not create the count
    // of tests.
    EXPECT_EQ(countOf(checker, "dna-tests"), -1);
  }
  Checker notBlock;
  // An empty list is still a list, so it is refused for its shape instead of passing as a block
  // with no entries.
  notBlock.dna(value("[]").get(), kDnaMatchKeys, "dna-match");
  EXPECT_EQ(notBlock.violations, std::vector<std::string>{"dna-matches: expected a keyed block"});
}

TEST(PvoxGateArguments, Sentences) {
  const std::string w = "arguments.x";
  // The seven required keys. Empty lists for :considers and :searches are enough, because the rule
  // asks for the key and not for its content.
  const std::string full =
      "question \"q\", considers [], alternatives \"a\", concludes \"c\", written \"w\", on 2024-01-01, searches []";
  // The empty block draws seven sentences, one for each key in full. :conflicts, :standard and :by
  // are optional, while :note, which groups and searches accept, is refused here.
  const std::vector<Case> cases = {
      {"{ " + full + " }", {}},
      {"{ " + full + ", conflicts \"c\", standard \"s\", by \"me\" }", {}},
      {"{ " + full + ", note \"n\" }", {w + ": key :note is not defined by this vocabulary"}},
      {"{ }",
       {w + ": :question is required", w + ": :considers is required", w + ": :alternatives is required",
        w + ": :concludes is required", w + ": :written is required", w + ": :on is required",
        w + ": :searches is required"}},
      // No value is checked.
      {"{ question 1, considers 2, alternatives 3, concludes 4, written 5, on 6, searches 7 }", {}},
  };
  for (const auto& c : cases) {
    Checker checker;
    checker.arguments(value("{ x " + c.text + " }").get());
    EXPECT_EQ(sorted(checker.violations), sorted(c.expected)) << c.text;
    // The empty block counts as an argument too, so the count says how many blocks were met and
    // not how many conform.
    EXPECT_EQ(countOf(checker, "arguments"), 1);
  }
}

TEST(PvoxGateSearches, Sentences) {
  const std::string w = "searches.x";
  // Leaves out :in and :method, the two keys that vary below. The cases about :result write their
  // keys out in full instead, since this text already holds a :result.
  const std::string rest = "extent \"all\", on 2024-01-01, result :nothing, would-have-missed \"w\"";
  // Of the methods tried here, :page-by-page alone passes without :terms. An unknown symbol is
  // treated like the index methods, so :browsing draws two sentences, one for the symbol and one
  // for the terms. A method given as text draws one, as there is no symbol to ask terms for. A
  // bare reference to a search gets the same sentence as plain text when it is handed to this rule
  // itself.
  const std::vector<Case> cases = {
      {"{ in -> @source/s1, method :page-by-page, " + rest + " }", {}},
      {"{ in -> @source/s1, method :name-index, terms [\"Arden\"], by \"me\", note \"n\", " + rest + " }", {}},
      {"-> @search/s1", {w + ": a search must be a block or a reference to one"}},
      {"\"the register\"", {w + ": a search must be a block or a reference to one"}},
      {"{ hours 3 }",
       {w + ": :in is required", w + ": :extent is required", w + ": :method is required", w + ": :on is required",
        w + ": :result is required", w + ": :would-have-missed is required",
        w + ": key :hours is not defined by this vocabulary"}},
      {"{ in -> @record/r1, method :page-by-page, " + rest + " }",
       {w + ".in: expected a reference to a source, got @record/r1"}},
      {"{ in \"s1\", method :page-by-page, " + rest + " }",
       {w + ".in: expected a reference to a source, not an inline value"}},
      {"{ in -> @source/s1, method :every-name-index, " + rest + " }",
       {w + ": :method :every-name-index requires :terms"}},
      {"{ in -> @source/s1, method :name-index, " + rest + " }", {w + ": :method :name-index requires :terms"}},
      {"{ in -> @source/s1, method :partial-index, " + rest + " }", {w + ": :method :partial-index requires :terms"}},
      {"{ in -> @source/s1, method :enquiry-to-holder, " + rest + " }",
       {w + ": :method :enquiry-to-holder requires :terms"}},
      {"{ in -> @source/s1, method :browsing, " + rest + " }",
       {w + ".method: :browsing is in neither search methods nor :declared",
        w + ": :method :browsing requires :terms"}},
      {"{ in -> @source/s1, method \"page-by-page\", " + rest + " }",
       {w + ".method: expected a symbol from search methods"}},
      {"{ in -> @source/s1, method :page-by-page, extent \"all\", on 2024-01-01, result \"none\", would-have-missed "
       "\"w\" }",
       {w + ".result: expected a symbol from search results"}},
      {"{ in -> @source/s1, method :page-by-page, extent \"all\", on 2024-01-01, result :empty, would-have-missed "
       "\"w\" }",
       {w + ".result: :empty is in neither search results nor :declared"}},
  };
  for (const auto& c : cases) {
    Checker checker;
    // The value goes in unwrapped, so w serves as the path of the search and not as a key looked
    // up in a block.
    checker.searched(value(c.text).get(), w);
    EXPECT_EQ(sorted(checker.violations), sorted(c.expected)) << c.text;
  }
  // A declared method still needs its terms.
  Checker declared;
  // Declaring the symbol removes the sentence about the set, so one of the two that :browsing drew
  // in the table remains.
  declared.declared.insert("search methods/browsing");
  declared.searched(value("{ in -> @source/s1, method :browsing, " + rest + " }").get(), w);
  EXPECT_EQ(declared.violations, std::vector<std::string>{w + ": :method :browsing requires :terms"});
  // A search counts even when it is refused for its terms.
  EXPECT_EQ(countOf(declared, "searches"), 1);
}

TEST(PvoxGateQuestions, Sentences) {
  // Holds the required keys except :state, since the state decides which further key is needed.
  const std::string base = "asks \"q\", about -> @person/p1, would-answer \"w\"";
  // The state :answered needs :answered-by and :abandoned needs :because, and one does not stand
  // in for the other: :answered with a :because is still refused. A state outside the set brings
  // no such demand. Unlike in the members of a group, a text item keeps its position here, so in
  // the list of three "why?" is questions[0] and the block without :state is questions[2].
  const std::vector<Case> cases = {
      {"[{ " + base + ", state :open }]", {}},
      {"[{ " + base + ", state :answered, answered-by -> @argument/a1 }]", {}},
      {"[{ " + base + ", state :abandoned, because \"no records survive\" }]", {}},
      {"[{ " + base + ", state :answered }]", {"questions[0]: :state :answered requires :answered-by"}},
      {"[{ " + base + ", state :abandoned }]", {"questions[0]: :state :abandoned requires :because"}},
      {"[{ " + base + ", state :answered, because \"b\" }]", {"questions[0]: :state :answered requires :answered-by"}},
      {"[{ " + base + ", state :closed }]",
       {"questions[0].state: :closed is in neither question states nor :declared"}},
      {"[{ " + base + ", state \"open\" }]", {"questions[0].state: expected a symbol from question states"}},
      {"[{ priority 1 }]",
       {"questions[0]: :asks is required", "questions[0]: :about is required", "questions[0]: :state is required",
        "questions[0]: :would-answer is required", "questions[0]: key :priority is not defined by this vocabulary"}},
      {"[\"why?\", { " + base + ", state :open }, { " + base + " }]",
       {"questions[0]: expected a block", "questions[2]: :state is required"}},
      {"{ q1 { " + base + ", state :open } }", {"questions: expected a list"}},
  };
  for (const auto& c : cases) {
    Checker checker;
    checker.questions(value(c.text).get());
    EXPECT_EQ(sorted(checker.violations), sorted(c.expected)) << c.text;
  }
  Checker checker;
  checker.questions(value("[\"why?\", { " + base + ", state :open }, { " + base + " }]").get());
  // The two blocks count, the one without :state included; the text does not.
  EXPECT_EQ(countOf(checker, "questions"), 2);
}

// Through a whole run: searches as a list, an inline search in an evidence
// entry, and a proved assertion resting on an argument without searches.
TEST(PvoxGateResearch, InARun) {
  // Puts the extra entries into a document that already has source s1 and record r1, which they
  // refer to. The text goes in just before the closing brace of genealogy, so it must consist of
  // whole root entries.
  const auto run = [](const std::string& extra) {
    const std::string text =
        "genealogy {\n"
        "  conforms -> @vocab/genealogy/v0, title \"F\", status :draft, at 2024-01-01, researcher \"R\", scope "
        "\"S\"\n"
        "  sources { s1 { kind :register, title \"T\" } }\n"
        "  records { r1 { in -> @source/s1, locator \"1\", kind :census, made { calendar :gregorian, form :in, value "
        "\"1851\" } } }\n"
        "  persons {}\n"
        "  coverage { depth 1, as-of 2024-01-01, method \"m\", omits \"o\" }\n" +
        extra + "}\n";
    // Allocated once and not freed, so the parsed bodies stay alive after run() has returned its
    // result and for the rest of the process.
    static auto* kept = new std::vector<pelvox::ValuePtr>();
    kept->push_back(pelvox::parse(text).body);
    // The body was stored first, so back() is the document just parsed and not the one of an
    // earlier call.
    return PvoxGate::check(kept->back());
  };
  // Keeps the sentences that start with the prefix, so that one about another part of the document
  // does not fail a case. They stay in the order of the report and are not sorted, so an expected
  // list with more than one sentence depends on that order.
  const auto mine = [](const PvoxGateResult& result, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& v : result.violations()) {
      // A search with rfind from position 0 can match at the very start and nowhere else, which
      // makes this a test for a prefix.
      if (v.rfind(prefix, 0) == 0) out.push_back(v);
    }
    return out;
  };

  const auto listed = run("  searches [{ in -> @source/s1 }]\n");
  // The listed search lacks the other required keys beside :in, yet one sentence is expected: the
  // list is refused as a whole and its items are not checked.
  EXPECT_EQ(mine(listed, "searches"),
            std::vector<std::string>{"searches: expected a keyed block, so that an evidence entry can reference one"});
  // nullopt means that no count was created, which is not the same as a count of 0.
  EXPECT_EQ(listed.count("searches"), std::nullopt);

  // Complete except for :terms, which :name-index requires, so the single sentence it draws proves
  // that the search rule reached the inline block.
  const std::string inline_search =
      "searched { in -> @source/s1, extent \"all\", method :name-index, on 2024-01-01, result :nothing, "
      "would-have-missed \"w\" }";
  const auto inlined = run(
      "  groups { g1 { type :congregation, members [{ who -> @person/p9 }], assertion { from [{ record -> @record/r1, "
      "says \"x\", bearing :absent, originality :original, informant :primary, directness :negative, " +
      inline_search + " }], confidence :possible, because \"b\" } } }\n");
  // The location follows the nesting from the group through its assertion to the evidence entry,
  // so it leads straight to the inline block.
  EXPECT_EQ(mine(inlined, "groups"),
            std::vector<std::string>{"groups.g1.assertion.from[0].searched: :method :name-index requires :terms"});
  // Counted although the document has no :searches block of its own.
  EXPECT_EQ(inlined.count("searches"), 1);

  // This takes a whole run, since the assertion sits in a group and the argument it names sits in
  // another root block. The argument has its required keys except :searches.
  const auto proved = run(
      "  arguments { a1 { question \"q\", considers [], alternatives \"a\", concludes \"c\", written \"w\", on "
      "2024-01-01 } }\n"
      "  groups { g1 { type :congregation, members [], assertion { from [{ record -> @record/r1, says \"x\", bearing "
      ":supports, originality :original, informant :primary, directness :direct }], confidence :proved, because "
      "\"b\", argument -> @argument/a1 } } }\n");
  // One gap is reported twice: here at the argument, and below at the assertion whose :proved
  // rests on it.
  EXPECT_EQ(mine(proved, "arguments"), std::vector<std::string>{"arguments.a1: :searches is required"});
  EXPECT_EQ(mine(proved, "groups"),
            std::vector<std::string>{"groups.g1.assertion: :confidence :proved, and @argument/a1 carries no "
                                     ":searches"});

  // DNA matches are located under their root key.
  const std::string figure = " is required — a figure providers recompute, recorded so it cannot be reproduced";
  const auto matches = run("  dna-matches { m1 { between [] } }\n");
  // The outer parentheses are needed because the preprocessor would otherwise split the braced
  // list at its comma and hand the macro too many arguments. :as-of comes before :by because
  // mine() keeps the order of the report.
  EXPECT_EQ(mine(matches, "dna-matches"),
            (std::vector<std::string>{"dna-matches.m1: :as-of" + figure, "dna-matches.m1: :by" + figure}));
  EXPECT_EQ(matches.count("dna-matches"), 1);

  // A row naming a set outside the table still admits a DNA test's type.
  const auto declared =
      run("  dna-tests { t1 { tester -> @person/p1, type :x-str, provider \"L\", consent \"s\" } }\n"
          "  declared [{ extends \"dna test types\", value :x-str, nearest :y-str, means \"m\" }]\n");
  // The type :x-str draws no sentence, so the row has taken effect even though it is itself
  // refused below.
  EXPECT_EQ(mine(declared, "dna-tests"), std::vector<std::string>{});
  // The whole list for the row: the set it names is the one fault, and its :value, :nearest and
  // :means draw nothing.
  EXPECT_EQ(mine(declared, "declared"),
            std::vector<std::string>{
                "declared[0]: :extends names \"dna test types\", which is not a closed set of this vocabulary"});
}

}  // namespace
