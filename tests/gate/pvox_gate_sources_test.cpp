// The gate's rules for sources, records, places and personas, run directly on
// a checker, and the declarations and renditions they read from a whole run.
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

using Rule = void (Checker::*)(const pelvox::UValue*);

// The sentences of one collection rule for a block holding the entry `x`.
std::vector<std::string> sentences(Rule rule, const std::string& entry, Checker checker = {}) {
  (checker.*rule)(value("{ x " + entry + " }").get());
  // The checker came in by value, so the rule works on a copy: a caller can prepare one with
  // declarations or renditions and its own object stays unchanged. The entry sits under the key x,
  // hence paths such as "sources.x.kind".
  return sorted(checker.violations);
}

// A complete date that draws no sentence, so in the records rows each reported sentence comes from
// what the row itself changes.
const std::string kDate = "{ calendar :gregorian, form :in, value \"1851\" }";

TEST(PvoxGateSources, Sentences) {
  const std::string w = "sources.x";
  // The link between :url and :accessed runs one way: a :url without :accessed is refused, but
  // :accessed without :url passes. An unknown key is reported beside a missing one, so one fault
  // does not hide another.
  const std::vector<Case> cases = {
      {"{ kind :register, title \"Register\" }", {}},
      {"{ kind :website, title \"T\", author \"A\", repository \"R\", reference \"ref\", date \"1999\", "
       "publisher \"P\", url \"https://example.org\", accessed 2024-01-01, rights \"r\", note \"n\" }",
       {}},
      {"{ title \"Register\", pages 3 }",
       {w + ": :kind is required", w + ": key :pages is not defined by this vocabulary"}},
      {"{ kind :register }", {w + ": :title is required"}},
      {"{ kind :ledger, title \"T\" }", {w + ".kind: :ledger is in neither source-kinds nor :declared"}},
      {"{ kind \"register\", title \"T\" }", {w + ".kind: expected a symbol from source-kinds"}},
      {"{ kind :website, title \"T\", url \"https://example.org\" }",
       {w + ": :url is present, so :accessed is required"}},
      {"{ kind :website, title \"T\", accessed 2024-01-01 }", {}},
      {"{ kind :book, title \"T\", date { form :on } }", {}},  // a source's date is not a date block
  };
  for (const auto& c : cases) EXPECT_EQ(sentences(&Checker::sources, c.text), sorted(c.expected)) << c.text;
}

TEST(PvoxGateRecords, Sentences) {
  const std::string w = "records.x";
  // Holds the four required keys and no braces, so that a row can add keys before closing the
  // block.
  const std::string base = "in -> @source/s1, locator \"folio 1\", kind :census, made " + kDate;
  // :made and :covers both go through the date rule under their own paths. In the last row "1851"
  // is no block, and { calendar :gregorian } lacks :form, so each is reported where it stands.
  const std::vector<Case> cases = {
      {"{ " + base + " }", {}},
      {"{ " + base + ", covers " + kDate +
           ", language \"en\", script \"Latn\", transcription \"t\", translation \"t\", image -> @media/m1, "
           "condition \"worn\", provenance \"p\", note \"n\" }",
       {}},
      {"{ page 3 }",
       {w + ": :in is required", w + ": :locator is required", w + ": :kind is required", w + ": :made is required",
        w + ": key :page is not defined by this vocabulary"}},
      {"{ in -> @record/r2, locator \"1\", kind :census, made " + kDate + " }",
       {w + ".in: expected a reference to a source, got @record/r2"}},
      {"{ in \"register\", locator \"1\", kind :census, made " + kDate + " }",
       {w + ".in: expected a reference to a source, not an inline value"}},
      {"{ " + base + ", image -> @media/small }",
       {w + ".image: @media/small is a rendition — link its original, and a reader shows the rendition for it"}},
      {"{ " + base + ", image -> @place/p1 }", {w + ".image: expected a reference to a media, got @place/p1"}},
      {"{ " + base + ", image \"scan.jpg\" }", {w + ".image: expected a reference to a media, not an inline value"}},
      {"{ in -> @source/s1, locator \"1\", kind :ledger, made " + kDate + " }",
       {w + ".kind: :ledger is in neither record-kinds nor :declared"}},
      {"{ in -> @source/s1, locator \"1\", kind :census, made \"1851\", covers { calendar :gregorian } }",
       {w + ".made: a date must be a block", w + ".covers: :form is required"}},
  };
  for (const auto& c : cases) {
    Checker checker;
    // Run on its own, the records rule sees no :media block, so the rendition is entered by hand,
    // without the @. An id outside the set, such as @media/m1, passes: this rule does not ask
    // whether the media exists.
    checker.renditions.insert("media/small");
    EXPECT_EQ(sentences(&Checker::records, c.text, checker), sorted(c.expected)) << c.text;
  }
}

TEST(PvoxGatePlaces, Sentences) {
  const std::string w = "places.x";
  // One complete containment row, for the places whose type needs it.
  const std::string within = "within [{ place -> @place/y, purpose :civil }]";
  // :country, :body-of-water and :unlocated pass with no :within. Other symbols need it, even an
  // unknown one: :town gets a sentence for its type and another for :within. A type given as text,
  // or left out, draws only the sentence about the type. In the long row the text "Yorkshire"
  // takes no position, so { purpose :civil } is within[0].
  const std::vector<Case> cases = {
      {"{ name \"York\", type :settlement, " + within + " }", {}},
      {"{ name \"England\", type :country }", {}},
      {"{ name \"the Irish Sea\", type :body-of-water }", {}},
      {"{ name \"somewhere\", type :unlocated }", {}},
      {"{ name \"York\", names [\"Eboracum\"], type :settlement, " + within +
           ", existed \"always\", coordinates [53.96, -1.08], identifiers [], as-recorded \"Yorke\", note \"n\" }",
       {}},
      {"{ type :country, area 3 }", {w + ": :name is required", w + ": key :area is not defined by this vocabulary"}},
      {"{ name \"York\" }", {w + ": :type is required"}},
      {"{ name \"St Mary\", type :parish }", {w + ": :within is required for a :parish"}},
      {"{ name \"York\", type :town }",
       {w + ".type: :town is in neither place-types nor :declared", w + ": :within is required for a :town"}},
      {"{ name \"York\", type \"settlement\" }", {w + ".type: expected a symbol from place-types"}},
      // Containment rows: block items only; each checked for place and purpose.
      {"{ name \"York\", type :settlement, within [\"Yorkshire\", { purpose :civil }, { place -> @place/y }, "
       "{ place \"Yorkshire\", purpose :feudal }, { place -> @person/p1, purpose \"civil\" }] }",
       {w + ".within[0]: :place is required",
        w + ".within[1]: :purpose is required — one hierarchy silently standing in for six",
        w + ".within[2].place: expected a reference to a place, not an inline value",
        w + ".within[2].purpose: :feudal is in neither containment-purposes nor :declared",
        w + ".within[3].place: expected a reference to a place, got @person/p1",
        w + ".within[3].purpose: expected a symbol from containment-purposes"}},
      // A :within of any value satisfies the presence test.
      {"{ name \"York\", type :settlement, within \"Yorkshire\" }", {}},
      {"{ name \"York\", type :settlement, within [] }", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(sentences(&Checker::places, c.text), sorted(c.expected)) << c.text;

  // A declared place type is no top of a hierarchy: it needs :within.
  Checker declared;
  // This admits the type, so the sentence about the type that :town gets is absent here. Only the
  // one asking for :within is left.
  declared.declared.insert("place-types/township");
  EXPECT_EQ(sentences(&Checker::places, "{ name \"Y\", type :township }", declared),
            std::vector<std::string>{w + ": :within is required for a :township"});
}

TEST(PvoxGatePlaces, Counts) {
  Checker checker;
  // a, b and d are blocks and are counted. The number under c is reported and skipped, and the
  // rule goes on to d.
  checker.places(value("{ a { name \"A\", type :unlocated }, b { name \"B\", type :country }, c 3, "
                       "d { name \"D\", type :unlocated } }")
                     .get());
  EXPECT_EQ(checker.violations, std::vector<std::string>{"places.c: expected a block"});
  EXPECT_EQ(countOf(checker, "places"), 3);
  // Only a and d have the type :unlocated.
  EXPECT_EQ(countOf(checker, "unlocated-places"), 2);
}

TEST(PvoxGatePersonas, Sentences) {
  const std::string w = "personas.x";
  // A complete name, shared by the rows that test other keys.
  const std::string named = "as-named { parts [{ type :given, value \"Ann\" }], practice :p, use :as-recorded }";
  // :in-record may be one reference or a list holding exactly one. The length of the list and the
  // kind of each item are checked separately, so [-> @record/r1, -> @source/s1] is refused for
  // naming two and again for the source. A bare "r1" counts as one, and only its form is refused.
  const std::vector<Case> cases = {
      {"{ in-record -> @record/r1, " + named + ", role :subject }", {}},
      {"{ in-record [-> @record/r1], " + named +
           ", role :subject, as-stated \"Ann, 12\", position 3, sex-as-recorded \"F\", note \"n\" }",
       {}},
      {"{ age 12 }",
       {w + ": :in-record is required", w + ": :as-named is required", w + ": :role is required",
        w + ": key :age is not defined by this vocabulary"}},
      {"{ in-record [], " + named + ", role :subject }",
       {w + ": :in-record names 0 records — a persona belongs to exactly one"}},
      {"{ in-record [-> @record/r1, -> @source/s1], " + named + ", role :subject }",
       {w + ": :in-record names 2 records — a persona belongs to exactly one",
        w + ".in-record: expected a reference to a record, got @source/s1"}},
      {"{ in-record [\"r1\"], " + named + ", role :subject }",
       {w + ".in-record: expected a reference to a record, not an inline value"}},
      {"{ in-record \"r1\", " + named + ", role :subject }",
       {w + ".in-record: expected a reference to a record, not an inline value"}},
      {"{ in-record -> @record/r1, " + named + ", role :cousin }",
       {w + ".role: :cousin is in neither event-roles nor :declared"}},
      // The name rule without its assertion step.
      {"{ in-record -> @record/r1, as-named { parts [], practice :p, use :as-recorded, assertion \"x\" }, role "
       ":subject }",
       {w + ".as-named.parts: a name has at least one part"}},
      {"{ in-record -> @record/r1, as-named \"Ann\", role :subject }", {w + ".as-named: a name must be a block"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sentences(&Checker::personas, c.text), sorted(c.expected)) << c.text;
}

TEST(PvoxGateSources, CountsAndShapes) {
  Checker checker;
  // s2 is text, so it gives a violation and the source count stays at 1.
  checker.sources(value("{ s1 { kind :book, title \"T\" }, s2 \"x\" }").get());
  // A list where a keyed block belongs stops the rule before it counts anything, so "records" has
  // no count at all and countOf gives -1.
  checker.records(value("[]").get());
  // The name inside the persona is counted under "names" as well. Its part has no :value, and no
  // sentence is expected for that.
  checker.personas(value("{ pa1 { in-record -> @record/r1, as-named { parts [{ type :given }], practice :p, use "
                         ":legal }, role :subject } }")
                       .get());
  EXPECT_EQ(sorted(checker.violations), sorted({"records: expected a keyed block", "sources.s2: expected a block"}));
  EXPECT_EQ(countOf(checker, "sources"), 1);
  EXPECT_EQ(countOf(checker, "records"), -1);
  EXPECT_EQ(countOf(checker, "personas"), 1);
  EXPECT_EQ(countOf(checker, "names"), 1);
  EXPECT_TRUE(checker.referenced.contains("record/r1"));
}

// Through a whole run: a :declared row admits a place type written before it,
// and a record's image is tested against the renditions of the root :media.
TEST(PvoxGateSources, DeclarationsAndRenditionsOfARun) {
  // :media and :declared come after the records and places that depend on them, so the run must
  // have read both before it applies those rules. r1 links the rendition and r2 its original,
  // which gives one refused image and one accepted.
  const std::string text =
      "genealogy {\n"
      "  conforms -> @vocab/genealogy/v0, title \"F\", status :draft, at 2024-01-01, researcher \"R\", scope \"S\"\n"
      "  sources { s1 { kind :register, title \"T\" } }\n"
      "  records {\n"
      "    r1 { in -> @source/s1, locator \"1\", kind :census, made { calendar :gregorian, form :in, value \"1851\" }, "
      "image -> @media/small }\n"
      "    r2 { in -> @source/s1, locator \"2\", kind :census, made { calendar :gregorian, form :in, value \"1851\" }, "
      "image -> @media/big }\n"
      "  }\n"
      "  places { t { name \"T\", type :township, within [{ place -> @place/c, purpose :manorial }] }, "
      "c { name \"C\", type :country } }\n"
      "  persons {}\n"
      "  coverage { depth 1, as-of 2024-01-01, method \"m\", omits \"o\", unresolved 0 }\n"
      "  media { big { media-type \"image/jpeg\", file \"big.jpg\" }, small { media-type \"image/jpeg\", file "
      "\"small.jpg\", rendition-of -> @media/big } }\n"
      "  declared [{ extends \"place-types\", value :township, nearest :settlement, means \"m\" }, "
      "{ extends \"containment-purposes\", value :manorial, nearest :civil, means \"m\" }]\n"
      "}\n";
  const auto document = pelvox::parse(text);
  const PvoxGateResult result = PvoxGate::check(document.body);
  std::vector<std::string> mine;
  for (const auto& v : result.violations()) {
    // rfind with position 0 tests for a prefix. Sentences about other parts of the document are
    // dropped, so the text above need not conform as a whole.
    if (v.rfind("records", 0) == 0 || v.rfind("places", 0) == 0) mine.push_back(v);
  }
  // A single sentence, for r1. That there is none for places shows both declarations took effect:
  // otherwise :township and :manorial would each be reported as in neither their set nor
  // :declared.
  EXPECT_EQ(mine, std::vector<std::string>{
                      "records.r1.image: @media/small is a rendition — link its original, and a reader shows the "
                      "rendition for it"});
}

}  // namespace
