/*
 * Checks how a cut around chosen people is taken from a genealogy document and written out as a
 * document of its own. The tests load a fixture text, sometimes edited first, pass it with a
 * selection and a rule to the clip call, then parse the text that comes back and compare values by
 * dotted path. Counts and the summary are read from the result object instead. Thumbnail making,
 * picture loading and the current day are supplied by the tests, so the output is repeatable and
 * no image is decoded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/numbers.h"
#include "base/platform_sha256.h"
#include "pelvox/parser.h"
#include "documents/pvox_genealogy_fixtures.h"
#include "documents/pvox_genealogy_reader.h"
#include "documents/pvox_genealogy_test_support.h"

namespace {

using pvox_genealogy_test::keysOf;
using pvox_genealogy_test::show;
using pvox_genealogy_test::valueAt;
using Keys = std::vector<std::string>;

base::OrderedSet<std::string> keys(std::initializer_list<std::string> list) { return base::OrderedSet<std::string>(list); }

// Seeds are written in the "@P1@" form, while reach uses the document's own person keys such as
// "p1". Both generation counts default to 0, and -1 is written to the clipping as :all.
PvoxClipRule ruleOf(std::vector<std::string> seeds, std::vector<std::string> reach, std::int64_t ancestors = 0,
                    std::int64_t descendants = 0) {
  PvoxClipRule rule;
  rule.seeds = std::move(seeds);
  rule.ancestors = ancestors;
  rule.descendants = descendants;
  // This text stays the same whatever counts are passed. The test that looks for the description
  // in the output sets its own after calling this.
  rule.description = "no ancestors, no descendants";
  // Reach is what the rule alone would take. The clip compares it with the actual selection to
  // decide whether a note about changes by hand is written.
  rule.reach = std::move(reach);
  return rule;
}

// A thumbnail maker that remembers what it was asked.
struct StubThumbnails {
  std::vector<std::string> seen;
  int maxEdge = 0;
  int quality = 0;
  // The thumbnail callback captures this stub by pointer, so the stub must outlive every use of
  // the returned effects. Tests therefore declare it as a local before the clip and inspect it
  // afterwards.
  PvoxClipEffects effects() {
    PvoxClipEffects effects;
    // A fixed day lets clipping.at be compared exactly.
    effects.today = [] { return CalendarDate{2026, 3, 5}; };
    effects.makeThumbnail = [this](std::string_view bytes, int edge, int q) -> std::optional<PvoxThumbnail> {
      // The bytes are copied into a string because the view is only lent for the call, and the
      // tests look at them after the clip has finished.
      seen.emplace_back(bytes);
      maxEdge = edge;
      quality = q;
      // This one input plays the picture that can't be decoded; a maker reports that by returning
      // no thumbnail.
      if (bytes == "not a picture") return std::nullopt;
      // The result depends on the first four input bytes, so a test can tell which picture was
      // used: a PNG gives "small:" followed by 0x89 and "PNG".
      return PvoxThumbnail{"small:" + std::string(bytes.substr(0, 4)), "image/jpeg"};
    };
    return effects;
  }
};

// Keeps the result's counters beside the parsed form of its text, so that a test can check one
// against the other.
struct Clipped {
  PvoxClipResult result;
  pelvox::PelvoxDocument document;
  // Covers the genealogy block alone. Other top-level blocks, such as a view, have to be looked up
  // from document.body.
  pelvox::ValuePtr body() const { return valueAt(document.body, "genealogy"); }
};

// The scope text is fixed here and is expected back in the clipping. Without a loader argument the
// clip gets an empty one, so a picture that has just a file name can't be read.
Clipped clipOf(const PvoxTree& tree, const base::OrderedSet<std::string>& selected, const PvoxClipRule& rule,
               bool thumbnails, StubThumbnails& stub, const PvoxPictureLoader& loader = {}) {
  PvoxClipResult result = PvoxGenealogyReader::clip(tree, selected, loader, rule, "John and his kin", thumbnails,
                                                    stub.effects());
  // Parsing has to come before the return statement, which moves the result and its text away.
  pelvox::PelvoxDocument document = pelvox::parse(result.text());
  return Clipped{std::move(result), std::move(document)};
}

// Changes the first occurrence only. A missing pattern fails the test but doesn't stop it, and the
// text comes back unedited, so look at this failure first when later checks also fail after a
// fixture change.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(PvoxGenealogyClip, CutsThePersonWithWhatTheirEntriesNeed) {
  const PvoxTree tree = PvoxGenealogyReader::load(pvox_genealogy_fixtures::kSmithFamilyDocument);
  StubThumbnails stub;
  const Clipped clipped = clipOf(tree, keys({"p1"}), ruleOf({"@P1@"}, {"p1"}), false, stub);

  EXPECT_EQ(clipped.document.header->label, "doc/smith-family-clipping/v0");
  EXPECT_EQ(clipped.document.header->version, 1);
  EXPECT_EQ(keysOf(valueAt(clipped.body(), "persons")), (Keys{"p1"}));
  EXPECT_EQ(keysOf(valueAt(clipped.body(), "personas")), (Keys{"pa1"}));
  EXPECT_EQ(keysOf(valueAt(clipped.body(), "events")), (Keys{"e1", "e2", "e4", "e5", "e6"}));
  EXPECT_EQ(keysOf(valueAt(clipped.body(), "records")), (Keys{"r1", "r2"}));
  EXPECT_EQ(keysOf(valueAt(clipped.body(), "places")), (Keys{"england", "ashby"}));
  EXPECT_EQ(keysOf(valueAt(clipped.body(), "media")), (Keys{"m1", "m2"}));
  // Both relations of John; Mary's link to William is not his.
  const auto* relations = pelvox::as<pelvox::USeq>(pvox_genealogy_reader::detail::bare(valueAt(clipped.body(), "relations")));
  // A fatal assertion is needed here because the next line dereferences the pointer.
  ASSERT_NE(relations, nullptr);
  EXPECT_EQ(relations->size(), 2u);
  EXPECT_EQ(show(valueAt(clipped.body(), "scope")), "\"John and his kin\"");

  const PvoxClipResult& result = clipped.result;
  EXPECT_EQ(result.personCount(), 1);
  EXPECT_EQ(result.eventCount(), 5);
  EXPECT_EQ(result.relationCount(), 2);
  // Mary and William are named by kept entries but are outside the cut.
  EXPECT_EQ(result.outsideCount(), 2);
  EXPECT_EQ(show(valueAt(clipped.body(), "coverage.unresolved")), "2");
  EXPECT_EQ(result.sectionCounts().size(), 5u);
  EXPECT_EQ(*result.sectionCounts().find("personas"), 1);
  EXPECT_EQ(*result.sectionCounts().find("media"), 2);
  // The prefix is exactly 37 characters: 10 for the person part, 13 for relations, 10 for events
  // and 4 for "1 pe". A change in any of these counts' digits means adjusting the length.
  EXPECT_EQ(result.summary().substr(0, 37), "1 person, 2 relations, 5 events, 1 pe");
  EXPECT_TRUE(result.summary().ends_with(", 2 people named outside the cut")) << result.summary();
}

TEST(PvoxGenealogyClip, WritesTheClippingBlockAfterTheScope) {
  const PvoxTree tree = PvoxGenealogyReader::load(pvox_genealogy_fixtures::kSmithFamilyDocument);
  StubThumbnails stub;
  // The rule and the selection disagree on purpose. The rule reaches p1 and p3, the selection
  // holds p2 and an unknown key, and one of the two seeds matches nobody.
  PvoxClipRule rule = ruleOf({"@P1@", "@NOBODY@"}, {"p1", "p3"}, -1, 2);
  rule.siblings = true;
  rule.spouses = true;
  rule.description = "all ancestors, 2 generations of descendants, siblings, spouses";
  const Clipped clipped = clipOf(tree, keys({"p2", "ghost"}), rule, false, stub);

  // The keys are held in a local so that begin and end belong to the same vector.
  const Keys bodyKeys = keysOf(clipped.body());
  const auto scope = std::find(bodyKeys.begin(), bodyKeys.end(), "scope");
  ASSERT_NE(scope, bodyKeys.end());
  EXPECT_EQ(*(scope + 1), "clipping");
  EXPECT_EQ(keysOf(valueAt(clipped.body(), "clipping")),
            (Keys{"of", "digest", "seeds", "ancestors", "descendants", "includes", "media", "at", "by", "note"}));
  EXPECT_EQ(show(valueAt(clipped.body(), "clipping.of")), "-> @doc/smith-family");
  // The digest covers the source text exactly as it was loaded, which ties the clipping to that
  // one state of the document.
  EXPECT_EQ(show(valueAt(clipped.body(), "clipping.digest")),
            "#sha256:" + base::toHex(base::sha256(pvox_genealogy_fixtures::kSmithFamilyDocument)));
  // The seed that matches nobody is dropped without a refusal as long as another seed is found.
  EXPECT_EQ(show(valueAt(clipped.body(), "clipping.seeds")), "[ -> @person/p1 ]");
  EXPECT_EQ(show(valueAt(clipped.body(), "clipping.ancestors")), ":all");
  EXPECT_EQ(show(valueAt(clipped.body(), "clipping.descendants")), "2");
  EXPECT_EQ(show(valueAt(clipped.body(), "clipping.includes")), "[ :siblings, :spouses ]");
  EXPECT_EQ(show(valueAt(clipped.body(), "clipping.media")), ":whole");
  EXPECT_EQ(show(valueAt(clipped.body(), "clipping.at")), "2026-03-05");
  EXPECT_EQ(show(valueAt(clipped.body(), "clipping.by")), "\"veldra\"");
  // Mary was ticked by hand; William, whom the rule reaches, was left out.
  EXPECT_EQ(show(valueAt(clipped.body(), "clipping.note")),
            "\"Adjusted by hand after the rule: added @person/p2; left out @person/p3. The rule alone takes 2 people "
            "and this clipping holds 2.\"");
  // p1 is here although it wasn't selected, because it is a seed. The unknown key "ghost" is
  // ignored. That leaves p1 and p2, the 2 people the note says the clipping holds.
  EXPECT_EQ(keysOf(valueAt(clipped.body(), "persons")), (Keys{"p1", "p2"}));

  const std::string omits = show(valueAt(clipped.body(), "coverage.omits"));
  EXPECT_NE(omits.find("THIS IS A CLIPPING, and what it leaves out is everyone in @doc/smith-family the cut did not "
                       "reach: 2 of that document's 3 people are here, taken around John Smith \u2014 all ancestors, 2 "
                       "generations of descendants, siblings, spouses. A relation"),
            std::string::npos)
      << omits;
  // The source's own omissions are carried on after the new statement. The closing quote belongs
  // to the expected text because strings are shown with their quotes.
  EXPECT_TRUE(omits.ends_with("What the source document itself omits: the census returns\"")) << omits;
  // The subject is relabelled with the new identifier.
  EXPECT_NE(clipped.result.text().find("genealogy @doc/smith-family-clipping/v0 {"), std::string::npos);
}

// When nobody is named outside the cut, coverage.unresolved is left out rather than written as 0,
// just as the note is left out when selection and reach agree.
TEST(PvoxGenealogyClip, NoNoteWhenTheSelectionIsWhatTheRuleReaches) {
  const PvoxTree tree = PvoxGenealogyReader::load(pvox_genealogy_fixtures::kSmithFamilyDocument);
  StubThumbnails stub;
  const Clipped clipped = clipOf(tree, keys({"p1", "p2", "p3"}), ruleOf({"@P1@"}, {"p1", "p2", "p3"}, 0, 1), false, stub);
  EXPECT_EQ(valueAt(clipped.body(), "clipping.note"), nullptr);
  EXPECT_EQ(valueAt(clipped.body(), "coverage.unresolved"), nullptr);
  EXPECT_EQ(clipped.result.outsideCount(), 0);
  EXPECT_EQ(clipped.result.relationCount(), 3);
}

TEST(PvoxGenealogyClip, RemovesReferencesToWhatWasNotTaken) {
  // A second family whose source only their own events cite, a presentation
  // view citing that source, and a reference to a source that never existed.
  std::string text = replaced(pvox_genealogy_fixtures::kSmithFamilyDocument,
                              "    s1 { kind :register, title \"Ashby parish registers\", repository \"County record office\" }",
                              "    s1 { kind :register, title \"Ashby parish registers\", repository \"County record office\" }\n"
                              "    s2 { kind :register, title \"Other registers\" }");
  text = replaced(text, "  scope \"John Smith of Ashby, his wife and their son, 1820 to 1880\"",
                  "  scope \"John Smith of Ashby, his wife and their son, 1820 to 1880\"\n"
                  "  see-also [-> @source/s2, -> @source/gone]");
  text += "view {\n  over -> @doc/smith-family\n  emits \"html\"\n  cites -> @source/s2\n  also [-> @source/s1, -> @source/s2]\n}\n";
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  StubThumbnails stub;
  const Clipped clipped = clipOf(tree, keys({"p1"}), ruleOf({"@P1@"}, {"p1"}), false, stub);
  EXPECT_EQ(keysOf(valueAt(clipped.body(), "sources")), (Keys{"s1"}));
  // Neither target is in the clipping: s2 exists but wasn't taken, and the other was never
  // defined. Both go, and the emptied list itself stays.
  EXPECT_EQ(show(valueAt(clipped.body(), "see-also")), "[]");
  // A field holding a single reference disappears with it, whereas the list below loses just the
  // s2 element. Blocks outside the genealogy get the same treatment.
  EXPECT_EQ(valueAt(clipped.document.body, "view.cites"), nullptr);
  EXPECT_EQ(show(valueAt(clipped.document.body, "view.also")), "[ -> @source/s1 ]");
}

TEST(PvoxGenealogyClip, PersonsComeOnlyBySelection) {
  const PvoxTree tree = PvoxGenealogyReader::load(pvox_genealogy_fixtures::kSmithFamilyDocument);
  StubThumbnails stub;
  // William's birth names John and Mary; neither is brought in by it.
  const Clipped clipped = clipOf(tree, keys({"p3"}), ruleOf({"@P3@"}, {"p3"}), false, stub);
  EXPECT_EQ(keysOf(valueAt(clipped.body(), "persons")), (Keys{"p3"}));
  EXPECT_EQ(keysOf(valueAt(clipped.body(), "personas")), (Keys{"pa3"}));
  // The two parents named by the kept birth are still counted, even though they aren't written as
  // persons.
  EXPECT_EQ(clipped.result.outsideCount(), 2);
}

TEST(PvoxGenealogyClip, ThumbnailsReplaceCarriedPictures) {
  struct Case {
    const char* name;
    std::string document;
    bool thumbnails;
    Keys media;
    const char* newKey;        // the thumbnail's key, or null for none
    bool pictureKeepsBytes;
  };
  const std::string source = pvox_genealogy_fixtures::kSmithFamilyDocument;
  const std::string rendition =
      "    m2 { media-type \"image/jpeg\", bytes ~hex:ffd8ffe000104a46494600010100000100010000, digest "
      "#sha256:a30f31a6a61325012e8c25deb3bd9b59dc9a2b4350b2b18e3c02dca9a87fea0b, rendition-of -> @media/m1 }";
  const std::string withoutRendition = replaced(source, rendition, "");
  const std::string picture = "m1 { media-type \"image/png\", ";
  const std::string withFile = replaced(withoutRendition, picture, picture + "file \"john.png\", ");
  const std::string taken = replaced(withFile, "  media {\n", "  media {\n    m1-thumbnail { media-type \"image/png\", file \"x.png\" }\n");
  const Case cases[] = {
      {"an existing rendition is enough", source, true, {"m1", "m2"}, nullptr, true},
      {"a picture without a file keeps its bytes", withoutRendition, true, {"m1", "m1-thumbnail"}, "m1-thumbnail", true},
      {"a picture with a file travels as its rendition", withFile, true, {"m1", "m1-thumbnail"}, "m1-thumbnail", false},
      {"a taken key gets a number", taken, true, {"m1", "m1-thumbnail-2"}, "m1-thumbnail-2", false},
      {"thumbnails off", withFile, false, {"m1"}, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PvoxTree tree = PvoxGenealogyReader::load(c.document);
    // A fresh stub for each case keeps an earlier call from satisfying the checks on edge, quality
    // and seen.
    StubThumbnails stub;
    const Clipped clipped = clipOf(tree, keys({"p1"}), ruleOf({"@P1@"}, {"p1"}), c.thumbnails, stub);
    EXPECT_EQ(keysOf(valueAt(clipped.body(), "media")), c.media);
    EXPECT_EQ(show(valueAt(clipped.body(), "clipping.media")), c.thumbnails ? ":renditions" : ":whole");
    EXPECT_EQ(valueAt(clipped.body(), "media.m1.bytes") != nullptr, c.pictureKeepsBytes);
    if (c.newKey != nullptr) {
      const std::string key = std::string("media.") + c.newKey;
      EXPECT_EQ(stub.maxEdge, 256);
      EXPECT_EQ(stub.quality, 80);
      EXPECT_EQ(show(valueAt(clipped.body(), key + ".media-type")), "\"image/jpeg\"");
      // The stub saw the original picture: its first four bytes, 89 50 4e 47, follow "small:" in
      // the new entry. The digest below is taken over these thumbnail bytes, not over the picture.
      EXPECT_EQ(show(valueAt(clipped.body(), key + ".bytes")), "~hex:" + base::toHex("small:\x89PNG"));
      EXPECT_EQ(show(valueAt(clipped.body(), key + ".digest")), "#sha256:" + base::toHex(base::sha256("small:\x89PNG")));
      EXPECT_EQ(show(valueAt(clipped.body(), key + ".rendition-of")), "-> @media/m1");
      EXPECT_EQ(show(valueAt(clipped.body(), key + ".title")), "\"Thumbnail of Portrait of John Smith\"");
      EXPECT_EQ(*clipped.result.sectionCounts().find("media"), 2);
    } else {
      EXPECT_TRUE(stub.seen.empty());
    }
  }
}

TEST(PvoxGenealogyClip, PicturesWithoutBytesAreLoadedOrPassedOver) {
  const std::string rendition =
      "    m2 { media-type \"image/jpeg\", bytes ~hex:ffd8ffe000104a46494600010100000100010000, digest "
      "#sha256:a30f31a6a61325012e8c25deb3bd9b59dc9a2b4350b2b18e3c02dca9a87fea0b, rendition-of -> @media/m1 }";
  std::string text = replaced(pvox_genealogy_fixtures::kSmithFamilyDocument, rendition, "");
  // Swaps the embedded bytes for a file name, so a thumbnail can be made only if the loader
  // delivers the content.
  text = replaced(text,
                  "m1 { media-type \"image/png\", bytes ~hex:89504e470d0a1a0a0000000d49484452000000c800000064080200000000000000, ",
                  "m1 { media-type \"image/png\", file \" john.png\", ");
  const PvoxTree tree = PvoxGenealogyReader::load(text);

  StubThumbnails loaded;
  std::vector<std::string> asked;
  const Clipped withLoader = clipOf(tree, keys({"p1"}), ruleOf({"@P1@"}, {"p1"}), true, loaded,
                                    [&](std::string_view file) -> std::optional<std::string> {
                                      asked.emplace_back(file);
                                      return std::string("JPEGbytes");
                                    });
  // The loader is asked once and gets the name as written, with its leading space untrimmed.
  EXPECT_EQ(asked, (Keys{" john.png"}));
  EXPECT_EQ(keysOf(valueAt(withLoader.body(), "media")), (Keys{"m1", "m1-thumbnail"}));

  StubThumbnails undecodable;
  const Clipped notDecoded = clipOf(tree, keys({"p1"}), ruleOf({"@P1@"}, {"p1"}), true, undecodable,
                                    [](std::string_view) { return std::optional<std::string>("not a picture"); });
  // A picture that can't be decoded stays in the clipping without a thumbnail, and the clip still
  // succeeds.
  EXPECT_EQ(keysOf(valueAt(notDecoded.body(), "media")), (Keys{"m1"}));

  StubThumbnails noLoader;
  const Clipped unread = clipOf(tree, keys({"p1"}), ruleOf({"@P1@"}, {"p1"}), true, noLoader);
  EXPECT_EQ(keysOf(valueAt(unread.body(), "media")), (Keys{"m1"}));
  // With no loader there are no bytes to pass on, so the maker is never called.
  EXPECT_TRUE(noLoader.seen.empty());
}

TEST(PvoxGenealogyClip, IdentifierAndOmissions) {
  std::string text = replaced(pvox_genealogy_fixtures::kSmithFamilyDocument, "genealogy @doc/smith-family {",
                              "genealogy @doc/smith-family/v0 {");
  text = replaced(text, ", omits \"the census returns\"", "");
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  StubThumbnails stub;
  const Clipped clipped = clipOf(tree, keys({"p1"}), ruleOf({"@P1@"}, {"p1"}), false, stub);
  // The suffix goes before the version part, so doc/smith-family/v0 gives the same label as the
  // unversioned identifier does.
  EXPECT_EQ(clipped.document.header->label, "doc/smith-family-clipping/v0");
  // With no omissions in the source, the sentence ends right after its colon and space.
  EXPECT_TRUE(show(valueAt(clipped.body(), "coverage.omits")).ends_with("What the source document itself omits: \""));
}

TEST(PvoxGenealogyClip, RefusesAClippingTheVocabularyWouldRefuse) {
  const PvoxTree tree = PvoxGenealogyReader::load(pvox_genealogy_fixtures::kSmithFamilyDocument);
  StubThumbnails stub;
  // No seed is a person of the document: a cut around nobody.
  try {
    // p1 is selected, yet the clip is refused, since a selected person doesn't stand in for a
    // seed.
    PvoxGenealogyReader::clip(tree, keys({"p1"}), {}, ruleOf({"@NOBODY@"}, {}), "scope", false, stub.effects());
    FAIL() << "expected a refusal";
  } catch (const PvoxGateException& refusal) {
    EXPECT_FALSE(refusal.result().violations().empty());
    // The first violation has to name the field at fault, so a refusal for some other reason
    // doesn't pass.
    EXPECT_NE(refusal.result().violations().front().find("clipping.seeds"), std::string::npos);
  }
}

TEST(PvoxClipResultSummary, CountsWhatWasWritten) {
  struct Case {
    // The numbers after the text are persons, events and relations in that order, while the
    // summary prints relations before events.
    PvoxClipResult result;
    const char* expected;
  };
  PvoxClipResult::SectionCounts two;
  two.insertOrAssign("sources", 2);
  PvoxClipResult::SectionCounts several;
  several.insertOrAssign("personas", 3);
  several.insertOrAssign("sources", 1);
  const Case cases[] = {
      {PvoxClipResult("", 1, 0, 1, two, 0), "1 person, 1 relations, 2 sources"},
      {PvoxClipResult("", 3, 4, 2, several, 1),
       "3 people, 2 relations, 4 events, 3 personas, 1 sources, 1 person named outside the cut"},
      {PvoxClipResult("", 0, 1, 0, {}, 2), "0 people, 1 events, 2 people named outside the cut"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result.summary(), c.expected);
}

}  // namespace
