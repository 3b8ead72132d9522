// The gate's rules for persons, names, attributes and identity claims, run
// directly on a checker, and the hand-written document that holds every
// collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pelvox/parser.h"
#include "gate/pvox_gate.h"
#include "gate/pvox_gate_checker.h"
#include "gate/pvox_gate_test_support.h"
#include "gate/pvox_gate_fixtures.h"

namespace {

using namespace pvox_gate_test;
using pvox_gate::Checker;

// A conforming assertion wrapper.
const std::string kA =
    "{ from [{ record -> @record/r1, says \"x\", bearing :supports, originality :original, informant :primary, "
    "directness :direct }], confidence :possible }";
// Built from kA, so it must stay below it: strings at namespace scope in one file are constructed
// in order of definition, and above kA this one would read a string not yet built. The practice
// :given-family passes because a fresh checker holds no naming practices to test it against.
const std::string kName =
    "{ parts [{ type :given, value \"Ann\" }], practice :given-family, use :legal, assertion " + kA + " }";

// The sentences of the persons rule for a :persons block holding one entry p1.
std::vector<std::string> personSentences(const std::string& entry, std::vector<std::string> practices = {}) {
  // A fresh checker for each call, because sentences and counts pile up on the checker and a case
  // would otherwise show the sentences of the case before it.
  Checker checker;
  // The practices have to be in place before the block is walked, since the name rule reads them
  // while it runs.
  for (auto& p : practices) checker.namingPractices.insert(p);
  // The entry is wrapped under the key p1, which is why the expected sentences start with
  // persons.p1.
  checker.persons(value("{ p1 " + entry + " }").get());
  // Sorted here and again on the expected side, so a case does not depend on the order in which
  // the rules report, while a missing or surplus sentence still fails it.
  return sorted(checker.violations);
}

// A person with a complete unifies block and one name, with `extra` entries.
std::string person(const std::string& extra) {
  // The extra text lands straight after the closing bracket of :names, so it must be empty or
  // start with a comma. For example ", colour :red" becomes one more key of the person block,
  // beside :unifies and :names and not inside either of them.
  return "{ unifies { of [-> @persona/pa1], assertion " + kA + " }, names [" + kName + "]" + extra + " }";
}

// A case lists the complete set of sentences for its entry, so an empty list means that the entry
// must pass, and a rule that starts to report more breaks the case.
TEST(PvoxGatePersons, Persons) {
  // A fault of the person block itself, such as a missing or unknown key, is located at this path.
  // A fault inside a value is located at the path plus its key, as in persons.p1.names[0].
  const std::string w = "persons.p1";
  // Several cases pin what is let through. Text in place of the :names list draws nothing,
  // although an empty list is refused and text inside the list is refused by position. The :of
  // list with three items draws two sentences, one for the wrong kind and one for the inline
  // value, so the reference @pa3, which has no kind, passes. The sex claim with the value 12 and
  // an unknown :certainty is reported for its assertion alone.
  const std::vector<Case> cases = {
      {person(""), {}},
      {person(", identifiers [{ scheme \"x\", value \"y\" }], note \"n\""), {}},
      {person(", colour :red"), {w + ": key :colour is not defined by this vocabulary"}},
      {"{ unifies { of [], assertion " + kA + " } }", {w + ": :names is required"}},
      {"{ unifies { of [], assertion " + kA + " }, names [] }", {w + ".names: at least one name is required"}},
      {"{ unifies { of [], assertion " + kA + " }, names \"Ann\" }", {}},
      {"{ unifies { of [], assertion " + kA + " }, names [\"Ann\"] }", {w + ".names[0]: a name must be a block"}},
      {"{ names [" + kName + "] }", {w + ": :unifies is required"}},
      // The unifies block.
      {"{ unifies [], names [" + kName + "] }", {w + ".unifies: expected a block of :of and :assertion"}},
      {"{ unifies { assertion " + kA + ", by \"me\" }, names [" + kName + "] }",
       {w + ".unifies: :of is required, and may be empty", w + ".unifies: key :by is not defined by this vocabulary"}},
      {"{ unifies { of [] }, names [" + kName + "] }",
       {w + ".unifies: :assertion is required — a person with no evidence of existing is a name somebody typed"}},
      {"{ unifies { of [-> @person/p2, \"pa1\", -> @pa3], assertion " + kA + " }, names [" + kName + "] }",
       {w + ".unifies.of: expected a reference to a persona, got @person/p2",
        w + ".unifies.of: expected a reference to a persona, not an inline value"}},
      {"{ unifies { of -> @persona/pa1, assertion " + kA + " }, names [" + kName + "] }", {}},
      {"{ unifies { of [], assertion { from [] } }, names [" + kName + "] }",
       {w + ".unifies.assertion: :confidence is required",
        w + ".unifies.assertion: :from is empty — an assertion with no evidence is refused"}},
      // Sex and gender claims.
      {person(", sex { value :female, assertion " + kA + " }, gender { value :woman, assertion " + kA + " }"), {}},
      {person(", sex { value :female }"), {w + ".sex: :assertion is required — an unsourced sex claim is refused"}},
      {person(", gender { value :man }"),
       {w + ".gender: :assertion is required — an unsourced gender claim is refused"}},
      {person(", sex :female, gender \"man\""),
       {w + ".gender: expected a block carrying :value and :assertion",
        w + ".sex: expected a block carrying :value and :assertion"}},
      {person(", sex { value 12, certainty :high, assertion { confidence :possible } }"),
       {w + ".sex.assertion: :from is required — an assertion with no evidence is refused"}},
      // Sensitivity and media links run on the person block.
      {person(", sensitivity :living"), {}},
      {person(", sensitivity :restricted-by-law"), {w + ": :sensitivity :restricted-by-law requires :authority"}},
      {person(", sensitivity :restricted-by-law, authority \"a court order\""), {}},
      {person(", media -> @media/m1"), {w + ".media: expected a list of references to :media entries"}},
      {person(", media [-> @media/m1], framing [{ of -> @media/m2 }]"),
       {w + ".framing[0].of: @media/m2 is not in :media here — a frame of a picture this owner does not link"}},
      // Lists of attributes and claims; other values are not looked at.
      {person(", attributes [\"weaver\"], same-as [12]"),
       {w + ".attributes[0]: an attribute must be a block", w + ".same-as[0]: expected a block"}},
      {person(", attributes \"weaver\", same-as 12"), {}},
  };
  // The entry text is printed with a failure because EXPECT_EQ lets the loop go on, and the text
  // is what tells one case from the next.
  for (const auto& c : cases) EXPECT_EQ(personSentences(c.text), sorted(c.expected)) << c.text;
}

// All four entries go through one checker, since the counts are totals over the whole block. They
// are a full person, a person with mixed list items, a value that is no block and a person without
// names.
TEST(PvoxGatePersons, Counts) {
  Checker checker;
  checker.persons(value("{ p1 " +
                        person(", attributes [{ type :title, value \"Sir\", assertion " + kA +
                               " }], same-as [{ claim :same-as, other -> @person/p9, assertion " + kA + " }]") +
                        ", p2 { unifies { of [-> @persona/a, -> @persona/b, 3], assertion " + kA + " }, names [" +
                        kName + ", \"x\", " + kName + "] }, p3 \"not a block\", p4 { unifies { of [] } } }")
                      .get());
  // p1, p2 and p4 count, the last one even though it has neither :names nor an assertion; p3 is
  // text and does not.
  EXPECT_EQ(countOf(checker, "persons"), 3);
  // One name comes from p1 and two from p2; p4 has none.
  EXPECT_EQ(countOf(checker, "names"), 3);             // the text item is not a name
  // One from p1, three from p2 with the number 3 among them, and none from the empty list of p4.
  EXPECT_EQ(countOf(checker, "unified-personas"), 4);  // every item of :of, references or not
  EXPECT_EQ(countOf(checker, "attributes"), 1);
  EXPECT_EQ(countOf(checker, "identity-claims"), 1);
  // Looked up in the list rather than compared with the whole of it, because p2 and p4 draw
  // sentences of their own.
  EXPECT_NE(std::find(checker.violations.begin(), checker.violations.end(), "persons.p3: expected a block"),
            checker.violations.end());
  // The identity claim's other end and the unified personas are referenced.
  EXPECT_TRUE(checker.referenced.contains("person/p9"));
  // References are recorded as kind/name without the @ sign, so a lookup has to be written in that
  // form.
  EXPECT_TRUE(checker.referenced.contains("persona/b"));

  // An empty :of creates the count at 0.
  Checker empty;
  // Present at 0 and absent are different results: countOf gives -1 for a count that was not
  // created, as the next two checkers show.
  empty.persons(value("{ p1 { unifies { of [], assertion " + kA + " }, names [" + kName + "] } }").get());
  EXPECT_EQ(countOf(empty, "unified-personas"), 0);

  // Text in place of the :of list creates no count at all, where the empty list above creates one
  // at 0.
  Checker notAList;
  notAList.persons(value("{ p1 { unifies { of \"pa1\", assertion " + kA + " }, names [" + kName + "] } }").get());
  EXPECT_EQ(countOf(notAList, "unified-personas"), -1);

  // A list in place of the keyed block is refused once, at the root path. Its items draw nothing
  // more, and not even the persons count comes into being.
  Checker notBlock;
  notBlock.persons(value("[1, 2]").get());
  EXPECT_EQ(notBlock.violations, std::vector<std::string>{"persons: expected a keyed block"});
  EXPECT_EQ(countOf(notBlock, "persons"), -1);
}

// Calls the name rule directly, without a person around it, so the location in a sentence is built
// on the path handed in.
TEST(PvoxGateNames, Sentences) {
  const std::string w = "persons.p1.names[0]";
  // Works like personSentences, but for a single name. The practices default to none, and that is
  // why cases below can use a bare :p as their practice.
  const auto nameSentences = [](const std::string& text, std::vector<std::string> practices = {}) {
    Checker checker;
    for (auto& p : practices) checker.namingPractices.insert(p);
    // The last argument says whether an assertion is asked for: with true, a name without one is
    // reported, while the AssertionNotRequired test passes false to the same rule.
    checker.name(value(text).get(), "persons.p1.names[0]", true);
    return sorted(checker.violations);
  };
  // The smallest list of parts used here that passes, shared so that a case about another key is
  // not clouded by sentences about parts.
  const std::string parts = "parts [{ type :given, value \"Ann\" }]";
  // Text in the :parts list takes no position: in the list of four items that starts with "Ann",
  // the three blocks are located as parts[0], parts[1] and parts[2]. A list of text alone, or text
  // in place of the list, therefore counts as having no part. The values of :since and :until are
  // not checked as dates here, so "1850" and 3 pass, unlike in an attribute. A missing assertion
  // is reported at the name, one of the wrong shape at the .assertion path.
  const std::vector<Case> cases = {
      {"{ " + parts + ", practice :given-family, use :legal, assertion " + kA + " }", {}},
      {"{ " + parts +
           ", practice :given-family, use :legal, since \"1850\", until 3, script :latin, index-under \"Arden\", "
           "note \"n\", assertion " +
           kA + " }",
       {}},
      {"\"Ann Arden\"", {w + ": a name must be a block"}},
      {"{ assertion " + kA + " }",
       {w + ": :parts is required", w + ": :practice is required", w + ": :use is required"}},
      {"{ " + parts + ", practice :given-family, use :legal, assertion " + kA + ", sort \"A\" }",
       {w + ": key :sort is not defined by this vocabulary"}},
      {"{ " + parts + ", practice :given-family, use :legal }", {w + ": :assertion is required"}},
      // Parts: block items only, positions counting block items.
      {"{ parts [], practice :p, use :legal, assertion " + kA + " }", {w + ".parts: a name has at least one part"}},
      {"{ parts [\"Ann\"], practice :p, use :legal, assertion " + kA + " }",
       {w + ".parts: a name has at least one part"}},
      {"{ parts \"Ann\", practice :p, use :legal, assertion " + kA + " }",
       {w + ".parts: a name has at least one part"}},
      {"{ parts [\"Ann\", { value \"Ann\" }, { type :forename }, { type \"given\" }], practice :p, use :legal, "
       "assertion " +
           kA + " }",
       {w + ".parts[0]: :type is required", w + ".parts[1].type: :forename is in neither name-part-types nor :declared",
        w + ".parts[2].type: expected a symbol from name-part-types"}},
      // Uses.
      {"{ " + parts + ", practice :p, use :nickname, assertion " + kA + " }",
       {w + ".use: :nickname is in neither name-uses nor :declared"}},
      {"{ " + parts + ", practice :p, use \"legal\", assertion " + kA + " }",
       {w + ".use: expected a symbol from name-uses"}},
      // A romanisation names its scheme.
      {"{ " + parts + ", practice :p, use :transliteration, romanisation-of \"Анна\", assertion " + kA + " }",
       {w + ": :romanisation-of requires :scheme"}},
      {"{ " + parts + ", practice :p, use :transliteration, romanisation-of \"Анна\", scheme \"ISO 9\", assertion " +
           kA + " }",
       {}},
      {"{ " + parts + ", practice :p, use :legal, assertion \"trust me\" }",
       {w + ".assertion: an assertion wrapper is required and must be a block"}},
  };
  // No practices are passed, so the table covers the rules that hold while :naming-practices is
  // empty.
  for (const auto& c : cases) EXPECT_EQ(nameSentences(c.text), sorted(c.expected)) << c.text;

  // Practices: tested only while the document declares some, and only symbols.
  const std::string given = "{ " + parts + ", practice :given-family, use :legal, assertion " + kA + " }";
  // Two practices are declared and :given-family is neither of them, so the name that passes as
  // the first case of the table now draws one sentence.
  EXPECT_EQ(nameSentences(given, {"as-entered", "patronymic"}),
            std::vector<std::string>{w + ".practice: :given-family is not declared in :naming-practices"});
  EXPECT_EQ(nameSentences(given, {"given-family"}), std::vector<std::string>{});
  // With no practices declared there is nothing to test against, so the symbol is accepted rather
  // than refused.
  EXPECT_EQ(nameSentences(given), std::vector<std::string>{});
  EXPECT_EQ(
      nameSentences("{ " + parts + ", practice \"given-family\", use :legal, assertion " + kA + " }", {"as-entered"}),
      std::vector<std::string>{});

  // A declared part type and use are admitted.
  Checker declared;
  // An admitted symbol is stored as the name of its set, a slash and the symbol without its colon.
  // The set name is the one that the refusing sentences print.
  declared.declared.insert("name-part-types/clan");
  declared.declared.insert("name-uses/pen-name");
  // The part has a :type and no :value, which is enough for a part to pass.
  declared.name(value("{ parts [{ type :clan }], practice :p, use :pen-name, assertion " + kA + " }").get(), w, true);
  EXPECT_EQ(declared.violations, std::vector<std::string>{});
}

TEST(PvoxGateNames, AssertionNotRequired) {
  // As a persona's :as-named: no assertion is asked for, and one present is not checked.
  for (const std::string text : {"{ parts [{ type :given }], practice :p, use :as-recorded }",
                                 "{ parts [{ type :given }], practice :p, use :as-recorded, assertion \"x\" }"}) {
    Checker checker;
    checker.name(value(text).get(), "personas.pa1.as-named", false);
    EXPECT_EQ(checker.violations, std::vector<std::string>{}) << text;
    // The name itself is still counted; leaving out the assertion does not leave out the name.
    EXPECT_EQ(countOf(checker, "names"), 1);
    // The second text does carry an :assertion, and its count stays absent, which shows that the
    // wrapper was passed over and not merely forgiven.
    EXPECT_EQ(countOf(checker, "assertions"), -1);
  }
}

// An attribute is held to more than a name: its :since and :until must be date blocks with a
// calendar, its :place must refer to a place, and :note is not among its keys.
TEST(PvoxGateAttributes, Sentences) {
  const std::string w = "persons.p1.attributes[0]";
  // A complete date block, used for both ends of the period, so that the passing case puts real
  // values through the date rule instead of leaving the two keys out.
  const std::string date = "{ calendar :gregorian, form :in, value \"1851\" }";
  // In the case with two bad dates, each is reported under its own key: the text "1851" fails for
  // its shape, while the block for "1861" gets as far as its missing :calendar. For :place, a
  // reference of the wrong kind and an inline text get different sentences, and the first one
  // quotes the reference.
  const std::vector<Case> cases = {
      {"{ type :occupation, value \"weaver\", assertion " + kA + " }", {}},
      {"{ type :occupation, value \"weaver\", as-recorded \"wever\", since " + date + ", until " + date +
           ", place -> @place/york, assertion " + kA + " }",
       {}},
      {"[\"weaver\"]", {w + ": an attribute must be a block"}},
      {"{ type :occupation, value \"weaver\", note \"n\", assertion " + kA + " }",
       {w + ": key :note is not defined by this vocabulary"}},
      {"{ assertion " + kA + " }", {w + ": :type is required", w + ": :value is required"}},
      {"{ type :occupation, value \"weaver\" }", {w + ": :assertion is required"}},
      {"{ type :trade, value \"weaver\", assertion " + kA + " }",
       {w + ".type: :trade is in neither attribute-types nor :declared"}},
      {"{ type \"occupation\", value \"weaver\", assertion " + kA + " }",
       {w + ".type: expected a symbol from attribute-types"}},
      {"{ type :residence, value \"York\", since \"1851\", until { form :in, value \"1861\" }, assertion " + kA + " }",
       {w + ".since: a date must be a block",
        w + ".until: :calendar is required — a date with no calendar is refused"}},
      {"{ type :residence, value \"York\", place -> @person/p2, assertion " + kA + " }",
       {w + ".place: expected a reference to a place, got @person/p2"}},
      {"{ type :residence, value \"York\", place \"York\", assertion " + kA + " }",
       {w + ".place: expected a reference to a place, not an inline value"}},
  };
  for (const auto& c : cases) {
    Checker checker;
    // The path is handed over as finished text, so the [0] in it is not an index worked out by
    // this rule.
    checker.attribute(value(c.text).get(), w);
    EXPECT_EQ(sorted(checker.violations), sorted(c.expected)) << c.text;
  }
}

TEST(PvoxGateSameAs, Sentences) {
  const std::string w = "persons.p1.same-as[0]";
  // The evidence of kA with :confidence left out. The entry is otherwise complete, so the missing
  // key alone accounts for the sentences it draws.
  const std::string noConfidence =
      "{ from [{ record -> @record/r1, says \"x\", bearing :supports, originality :original, informant :primary, "
      "directness :direct }] }";
  // The confidence is looked at on two levels. With no assertion the claim gets one sentence; with
  // an assertion that lacks :confidence it gets two, one at the claim and one at .assertion; with
  // a list as the assertion the wrong shape alone is reported.
  const std::vector<Case> cases = {
      {"{ claim :possibly-same-as, other -> @person/p2, note \"n\", assertion " + kA + " }", {}},
      {"{ claim :same-as, other -> @elsewhere/x, assertion " + kA + " }", {}},  // any kind
      {"\"p2\"", {w + ": expected a block"}},
      {"{ assertion " + kA + " }", {w + ": :claim is required", w + ": :other is required"}},
      {"{ claim :same-as, other -> @person/p2, by \"me\", assertion " + kA + " }",
       {w + ": key :by is not defined by this vocabulary"}},
      {"{ claim :identical, other -> @person/p2, assertion " + kA + " }",
       {w + ".claim: :identical is in neither same-as claims nor :declared"}},
      {"{ claim \"same-as\", other -> @person/p2, assertion " + kA + " }",
       {w + ".claim: expected a symbol from same-as claims"}},
      {"{ claim :same-as, other -> @person/p2 }",
       {w + ": :assertion is required — an identity claim with no confidence is refused"}},
      {"{ claim :same-as, other -> @person/p2, assertion " + noConfidence + " }",
       {w + ": an identity claim with no confidence is refused", w + ".assertion: :confidence is required"}},
      {"{ claim :same-as, other -> @person/p2, assertion [] }",
       {w + ".assertion: an assertion wrapper is required and must be a block"}},
  };
  for (const auto& c : cases) {
    Checker checker;
    checker.sameAs(value(c.text).get(), w);
    EXPECT_EQ(sorted(checker.violations), sorted(c.expected)) << c.text;
  }
  // A declaration cannot extend the same-as claims, but a row naming the set still admits its symbol.
  Checker declared;
  // The set is called by the phrase that the sentences print, space included, followed by the
  // slash and the symbol.
  declared.declared.insert("same-as claims/twin-of");
  declared.sameAs(value("{ claim :twin-of, other -> @person/p2, assertion " + kA + " }").get(), w);
  EXPECT_EQ(declared.violations, std::vector<std::string>{});
  EXPECT_EQ(countOf(declared, "identity-claims"), 1);
}

// The hand-written document that holds every collection conforms, and its
// summary counts what it holds (one assertion per ":confidence", one evidence
// entry per ":bearing" in its text).
TEST(PvoxGateFullDocument, Conforms) {
  // Held in a local variable to the end of the test, so the parsed document outlives the result
  // that is read below.
  const auto document = pelvox::parse(pvox_gate_fixtures::kFullCollectionsDocument);
  const PvoxGateResult result = PvoxGate::check(document.body);
  // Compared as a list and not by its size, so that a failure prints the sentences the document
  // drew.
  EXPECT_EQ(result.violations(), std::vector<std::string>{});
  // Nine totals follow the word conforms. Adding an entry to the fixture changes this text, and an
  // entry that carries an assertion with one piece of evidence adds one to each of the last two
  // totals.
  EXPECT_EQ(result.summary(),
            "conforms — 2 sources, 2 records, 3 places, 2 personas, 4 persons, 3 events, 3 relations, "
            "19 assertions, 19 evidence");
  // Counts that the summary line leaves out, read by key. A key with a colon joins a kind and a
  // symbol, so confidence:proved is a tally for one level of confidence, apart from the total of
  // 19 assertions. A change to the fixture may need a new number here as well as in the summary.
  const std::pair<const char*, std::int64_t> expected[] = {{"names", 6},
                                                           {"attributes", 1},
                                                           {"identity-claims", 1},
                                                           {"unified-personas", 2},
                                                           {"participants", 6},
                                                           {"groups", 1},
                                                           {"group-members", 2},
                                                           {"dna-tests", 1},
                                                           {"dna-matches", 1},
                                                           {"arguments", 1},
                                                           {"searches", 3},
                                                           {"questions", 2},
                                                           {"media", 2},
                                                           {"framing", 1},
                                                           {"declarations", 1},
                                                           {"unlocated-places", 1},
                                                           {"negative-evidence", 2},
                                                           {"confidence:proved", 1},
                                                           {"sensitivity:public", 1}};
  // A count that was not created compares unequal to any number, so a misspelt key fails here
  // instead of passing as 0. The key is printed because the numbers alone would not tell which row
  // failed.
  for (const auto& [key, total] : expected) EXPECT_EQ(result.count(key), total) << key;
}

}  // namespace
