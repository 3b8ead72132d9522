// The export support of loaded genealogy documents: what a GEDCOM export
// cannot carry, the pictures carried inside a document, and the loss manifest.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/numbers.h"
#include "base/platform_sha256.h"
#include "pelvox/parser.h"
#include "documents/pvox_genealogy_reader.h"
#include "documents/pvox_loss_manifest.h"

namespace {

using pelvox::as;
using pelvox::UMap;
using pelvox::USeq;
using pelvox::UText;

// A genealogy document whose body holds `entries` after an empty `persons`
// (unless `entries` brings its own).
std::string docText(const std::string& entries, const std::string& label = "genealogy/test/v0") {
  // The test looks for the literal text "persons {", so entries that bring their own persons must
  // spell it exactly so. Otherwise the document would hold the key twice.
  const bool ownPersons = entries.find("persons {") != std::string::npos;
  return "%pelvox 0 " + label + "\n\ngenealogy {\n" + (ownPersons ? "" : "  persons {}\n") + entries + "\n}\n";
}

PvoxTree treeOf(const std::string& entries) { return PvoxGenealogyReader::load(docText(entries)); }

// In the order in which exportLosses enters them. The helper walked skips as many entries as this
// list has, so a key added at the front of the result must be added here too.
const std::vector<std::string> kFixedKeys = {"personas", "groups", "searches", "dna", "because"};

// The counts after the five that are always entered, by key.
std::map<std::string, std::int64_t> walked(const base::OrderedMap<std::string, std::int64_t>& counts) {
  std::map<std::string, std::int64_t> out;
  // Starts after the fixed keys and relies on their coming first, which
  // FiveKeysAreAlwaysEnteredFirst checks. The copy is sorted by key, so comparing it says nothing
  // about the order of entry.
  for (std::size_t i = kFixedKeys.size(); i < counts.size(); ++i) out.insert(counts.entryAt(i));
  return out;
}

// Gives 0 both for a key entered with zero and for one never entered. Tests that care about the
// difference use contains or walked instead.
std::int64_t countOf(const base::OrderedMap<std::string, std::int64_t>& counts, const std::string& key) {
  const auto* found = counts.find(key);
  return found ? *found : 0;
}

// ---- exportLosses ---------------------------------------------------------

TEST(PvoxExportLosses, FiveKeysAreAlwaysEnteredFirst) {
  const auto counts = PvoxGenealogyReader::exportLosses(treeOf(""));
  // An empty document gives exactly the fixed keys, each with zero. Any other key appears only
  // when the document holds something that calls for it.
  ASSERT_EQ(counts.size(), 5u);
  for (std::size_t i = 0; i < kFixedKeys.size(); ++i) {
    EXPECT_EQ(counts.entryAt(i).first, kFixedKeys[i]);
    EXPECT_EQ(counts.entryAt(i).second, 0);
  }
  EXPECT_FALSE(counts.contains("evidence"));
}

TEST(PvoxExportLosses, SectionsCountTheirEntriesOrItems) {
  // A section written as a block counts its entries and one written as a list its items. Any other
  // value, such as the text under searches, counts as nothing. The dna count adds up two sections,
  // one test and two matches, and the annotation @m before the list does not hide its items.
  const auto counts =
      PvoxGenealogyReader::exportLosses(treeOf("  personas { a {}, b {} }\n"
                                               "  groups [ {}, {}, {} ]\n"
                                               "  searches \"not a section\"\n"
                                               "  dna-tests { t1 {} }\n"
                                               "  dna-matches @m [ {}, {} ]\n"));
  EXPECT_EQ(countOf(counts, "personas"), 2);
  EXPECT_EQ(countOf(counts, "groups"), 3);
  EXPECT_EQ(countOf(counts, "searches"), 0);
  EXPECT_EQ(countOf(counts, "dna"), 3);
  EXPECT_EQ(countOf(counts, "because"), 0);
}

TEST(PvoxExportLosses, BecauseCountsArgumentsAndEveryBecauseKey) {
  const auto counts = PvoxGenealogyReader::exportLosses(
      treeOf("  arguments { a1 { claim \"the two Annas are one\" } }\n"
             "  facts { f1 { because \"the census says so\" }, f2 { inner [ { because -> @arguments/a1 } ] } }\n"));
  // One entry under arguments, the because of f1, and the one inside the list of f2. A because
  // counts at any depth, whether its value is a text or a reference.
  EXPECT_EQ(countOf(counts, "because"), 3);
}

TEST(PvoxExportLosses, PersonsUnifyingTwoOrMorePersonas) {
  // Only references count, and two are needed. p1 and p4 qualify, which shows that unifies may
  // hold the list directly or under "of". p2 has a single reference, and the two items of p3 are
  // not references.
  const auto counts =
      PvoxGenealogyReader::exportLosses(treeOf("  persons {\n"
                                               "    p1 { unifies { of [ -> @persona/a, -> @persona/b ] } }\n"
                                               "    p2 { unifies { of [ -> @persona/c ] } }\n"
                                               "    p3 { unifies { of [ 1, \"two\" ] } }\n"
                                               "    p4 { unifies [ -> @persona/d, -> @persona/e ] }\n"
                                               "  }\n"));
  EXPECT_EQ(countOf(counts, "multi-persona-persons"), 2);
}

// A fragment of a document and the counts it must add after the fixed keys. A key left out of
// expected must not be entered at all, not even with zero.
struct WalkCase {
  std::string name;
  std::string entries;
  std::map<std::string, std::int64_t> expected;
};

// No block here says what it is: the walk recognises it by the keys it holds. A block counts as a
// date only when it has a calendar, so an :about form without one adds nothing. Evidence needs
// both a bearing and a record. Sensitivity, confidence, conflicts and a locator count by presence
// alone, even when the value is null or an empty list. The walk goes through annotations and
// nested lists but does not enter a value marked as an extension.
TEST(PvoxExportLosses, BlocksAreCountedByTheirKeys) {
  // Symbols and texts are told apart. The calendar "gregorian" as text is not the symbol
  // :gregorian and counts as lost, the form "about" as text is not :about, and a basis given as
  // text is ignored. A spouse-of relation counts under formality whatever its basis. A picture
  // with a rendition-of counts once as a rendition, and its bytes and description are not counted
  // again. Bytes, description and rights count only beside a media type.
  const std::vector<WalkCase> cases = {
      {"julian about date", "d { calendar :julian, form :about }", {{"calendar", 1}, {"within", 1}}},
      {"gregorian about date", "d { calendar :gregorian, form :about }", {{"within", 1}}},
      {"about date without calendar", "d { form :about, within 5 }", {}},
      {"calendar of another kind", "d { calendar \"gregorian\", form \"about\" }", {{"calendar", 1}}},
      {"three participants",
       "e { participants [ { who -> @person/a }, { who -> @person/b }, { who -> @person/c } ] }",
       {{"extra-participants", 1}}},
      {"two participants", "e { participants [ { who -> @person/a }, { who -> @person/b } ] }", {}},
      // The export writes no PEDI, so even the bases PEDI has are lost.
      {"parent-of adoptive", "r { type :parent-of, basis :adoptive }", {{"pedi", 1}}},
      {"parent-of foster", "r { type :parent-of, basis :foster }", {{"pedi", 1}}},
      {"parent-of legal", "r { type :parent-of, basis :legal }", {{"pedi", 1}}},
      {"parent-of presumed birth", "r { type :parent-of, basis :presumed-birth }", {}},
      {"parent-of genetic", "r { type :parent-of, basis :genetic }", {{"basis", 1}}},
      {"parent-of without basis", "r { type :parent-of }", {}},
      {"parent-of basis as text", "r { type :parent-of, basis \"genetic\" }", {}},
      {"spouse-of", "r { type :spouse-of, basis :genetic }", {{"formality", 1}}},
      {"rendition",
       "m { media-type \"image/png\", rendition-of -> @media/a, bytes ~hex:00, description \"d\" }",
       {{"media-renditions", 1}}},
      {"carried picture",
       "m { media-type \"image/png\", bytes ~hex:00, description \"d\", rights \"r\" }",
       {{"media-bytes", 1}, {"media-descriptions", 1}, {"media-rights", 1}}},
      {"no media type", "m { bytes ~hex:00, description \"d\", rights \"r\" }", {}},
      {"place within", "p { name \"Town\", within -> @place/county }", {{"place-within", 1}}},
      {"evidence", "a { bearing :direct, record -> @record/r1 }", {{"evidence", 1}}},
      {"absent evidence", "a { bearing :absent, record -> @record/r1 }", {{"evidence", 1}, {"absent-evidence", 1}}},
      {"bearing without record", "a { bearing :absent }", {}},
      {"culturally restricted", "s { sensitivity :culturally-restricted }", {{"sensitivity", 1}, {"restricted", 1}}},
      {"informant restricted", "s { sensitivity :informant-restricted }", {{"sensitivity", 1}, {"restricted", 1}}},
      {"private", "s { sensitivity :private }", {{"sensitivity", 1}}},
      {"presence whatever the value",
       "c { confidence 5, conflicts null, locator [] }",
       {{"confidence", 1}, {"conflicts", 1}, {"locators", 1}}},
      {"annotated and nested", "x [ [ @x { confidence :probable } ] ]", {{"confidence", 1}}},
      {"under an extension", "x !ext { confidence :probable }", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole map is compared, so a case also fails when the walk enters a key it does not
    // expect.
    EXPECT_EQ(walked(PvoxGenealogyReader::exportLosses(treeOf("  " + c.entries + "\n"))), c.expected);
  }
}

TEST(PvoxExportLosses, MediaLinksOnlyWhereGedcomHasNoObje) {
  // The birth and the spouse-of relation have a place for an OBJE in the export, so their links
  // are not lost. An event without a type is treated like one of another type.
  const auto counts = PvoxGenealogyReader::exportLosses(
      treeOf("  events {\n"
             "    b1 { type :birth, media [ -> @media/m1, -> @media/m2 ] }\n"
             "    c1 { type :census, media [ -> @media/m1, -> @media/m2 ] }\n"
             "    n1 { media [ -> @media/m1 ] }\n"
             "  }\n"
             "  relations [\n"
             "    { type :parent-of, from -> @person/a, to -> @person/b, media [ -> @media/m1 ] }\n"
             "    { type :spouse-of, from -> @person/a, to -> @person/c, media [ -> @media/m1 ] }\n"
             "  ]\n"
             "  records { r1 { image -> @media/m1 }, r2 { title \"no image\" } }\n"));
  // In document order: two links of the census, one of the event without a type, one of the
  // parent-of relation and the image of r1.
  EXPECT_EQ(countOf(counts, "media-links"), 2 + 1 + 1 + 1);
}

// What the export writes nothing of: every other event, attribute, name after
// the first, source, record and question is counted as lost.
TEST(PvoxExportLosses, WhatTheExportDoesNotWriteAtAllIsCounted) {
  // An event is written only for a birth, death or marriage, so the census and the event without a
  // type are lost. Names are counted per person beyond the first: p1 has three and loses two, p2
  // has one and loses none. Attributes add up over both persons, one and two.
  const auto counts = PvoxGenealogyReader::exportLosses(
      treeOf("  sources { s1 {}, s2 {} }\n"
             "  records { r1 {} }\n"
             "  questions [ { asks \"who?\" } ]\n"
             "  persons {\n"
             "    p1 { names [{ parts [] }, { parts [] }, { parts [] }], attributes [{ type :occupation }] }\n"
             "    p2 { names [{ parts [] }], attributes [{ type :religion }, { type :title }] }\n"
             "  }\n"
             "  events { b1 { type :birth }, c1 { type :census }, n1 { note \"no type\" }, m1 { type :marriage } }\n"));
  EXPECT_EQ(countOf(counts, "other-events"), 2);
  EXPECT_EQ(countOf(counts, "attributes"), 3);
  EXPECT_EQ(countOf(counts, "extra-names"), 2);
  EXPECT_EQ(countOf(counts, "sources"), 2);
  EXPECT_EQ(countOf(counts, "records"), 1);
  EXPECT_EQ(countOf(counts, "questions"), 1);
  // None of them is entered for a document that holds none.
  const auto none = PvoxGenealogyReader::exportLosses(treeOf("  persons { p1 { names [{ parts [] }] } }\n"));
  for (const char* key : {"other-events", "attributes", "extra-names", "sources", "records", "questions", "pedi"}) {
    // contains is needed here, because countOf would give 0 for a key that was wrongly entered
    // with zero as well.
    EXPECT_FALSE(none.contains(key)) << key;
  }
}

TEST(PvoxExportLosses, MediaLinksPresentWithZeroOnceAnotherEventTypeExists) {
  // The census holds no media, yet media-links is entered with zero, because meeting an event of
  // another type is enough to create the key. A birth creates neither key. The comparison is
  // exact, so leaving out the zero entry would fail it.
  EXPECT_EQ(walked(PvoxGenealogyReader::exportLosses(treeOf("  events { c1 { type :census } }\n"))),
            (std::map<std::string, std::int64_t>{{"media-links", 0}, {"other-events", 1}}));
  EXPECT_EQ(walked(PvoxGenealogyReader::exportLosses(treeOf("  events { b1 { type :birth } }\n"))),
            (std::map<std::string, std::int64_t>{}));
}

TEST(PvoxExportLosses, KeysEnterInTheOrderFirstCounted) {
  // The fixed keys come first, then the persons that unify several personas. Block x counts its
  // own sensitivity before the walk goes down into d for the calendar, and y follows. The census
  // enters media-links, with zero, just before other-events.
  const auto counts =
      PvoxGenealogyReader::exportLosses(treeOf("  persons { p1 { unifies { of [ -> @persona/a, -> @persona/b ] } } }\n"
                                               "  x { sensitivity :private, d { calendar :julian } }\n"
                                               "  y { confidence :probable }\n"
                                               "  events { c1 { type :census } }\n"));
  // The keys go into a vector because the order is what is tested here. The sorted map from walked
  // would hide it.
  std::vector<std::string> keys;
  for (const auto& [key, count] : counts) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"personas", "groups", "searches", "dna", "because", "multi-persona-persons",
                                            "sensitivity", "calendar", "confidence", "media-links",
                                            "other-events"}));
}

// ---- carriedMediaFiles ----------------------------------------------------

TEST(PvoxCarriedMediaFiles, PathsInMediaOrderWithoutRenditions) {
  // Only entries with bytes that are not renditions are carried, so p3 and p1-small drop out. An
  // entry with a rendition-of is left out even when its value is no reference, as in "odd".
  // Without a file the path is built from the entry's key and its media type, which gives
  // "media/p1.png". p2 and p4 name the same path: it is listed once, at the place of p2, with the
  // bytes of p4, since the later entry wins.
  const auto files = PvoxGenealogyReader::carriedMediaFiles(
      treeOf("  media {\n"
             "    p1 { media-type \"image/png\", bytes ~hex:89504e47 }\n"
             "    p2 { file \"photos/p2.jpg\", media-type \"image/jpeg\", bytes ~hex:ffd8 }\n"
             "    p3 { file \"photos/p3.png\", media-type \"image/png\" }\n"
             "    p1-small { media-type \"image/png\", rendition-of -> @media/p1, bytes ~hex:0102 }\n"
             "    odd { file \"odd.bin\", rendition-of \"not a reference\", bytes ~hex:03 }\n"
             "    p4 { file \"photos/p2.jpg\", bytes ~hex:aa }\n"
             "  }\n"));
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& [path, bytes] : files) got.emplace_back(path, bytes ? *bytes : "<none>");
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"media/p1.png", std::string("\x89PNG", 4)},
                     {"photos/p2.jpg", std::string("\xaa", 1)},
                 }));
}

TEST(PvoxCarriedMediaFiles, NoMediaBlockGivesNothing) {
  EXPECT_TRUE(PvoxGenealogyReader::carriedMediaFiles(treeOf("")).empty());
  // A media section written as a list gives nothing even though its item has bytes. Its items have
  // no keys, unlike the entries of a block.
  EXPECT_TRUE(PvoxGenealogyReader::carriedMediaFiles(treeOf("  media [ { bytes ~hex:00 } ]\n")).empty());
}

// ---- PvoxLossManifest -----------------------------------------------------

CalendarDate fixedDay() { return CalendarDate{.year = 2024, .month = 3, .day = 5}; }

std::string manifestOf(const std::string& text, const std::optional<std::string>& fileName = std::nullopt) {
  // The same text is loaded as the tree and passed on beside it, because the manifest records a
  // digest of the text itself. The day comes from a function, so the result does not depend on the
  // clock.
  return PvoxLossManifest::build(PvoxGenealogyReader::load(text), text, fileName, fixedDay);
}

// The subject block of a parsed manifest.
pelvox::ValuePtr subjectOf(const std::string& manifest) {
  // The parsed documents are kept for the whole run and never freed on purpose. The tests take
  // plain pointers out of a manifest and use them after the temporary values they came from are
  // gone. Those pointers stay valid only because the document here still holds the nodes.
  static auto* kept = new std::vector<pelvox::PelvoxDocument>();
  kept->push_back(pelvox::parse(manifest));
  return as<UMap>(kept->back().body)->get("gen-loss");
}

// The subject and the blocks inside it may be written with an annotation, as in "gen-loss
// @gen-loss/x/v0 {", which wraps the map in another value. All such layers are taken off first.
// The result is null when what remains is not a map, and it does not own the map.
const UMap* blockOf(const pelvox::ValuePtr& value) {
  const pelvox::UValue* v = value.get();
  while (const auto* annotated = as<pelvox::UAnnotated>(v)) v = annotated->value().get();
  return as<UMap>(v);
}

TEST(PvoxLossManifest, SlugOfTheIdentifier) {
  // Letters are lower-cased, each run of other characters becomes one hyphen, hyphens at the ends
  // are dropped, and an empty result becomes "document". Letters outside ASCII count as other
  // characters: in the last case the first one is trimmed away and the second becomes the hyphen
  // of "n-code". That literal is split because "c" would otherwise be read as part of the hex
  // escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"genealogy/Smith_Family/v0", "genealogy-smith-family-v0"},
      {"---", "document"},
      {"ABC", "abc"},
      {"a..b__c", "a-b-c"},
      {"-x-", "x"},
      {"\xC3\x9Cn\xC3\xAF"
       "code",
       "n-code"},
  };
  for (const auto& [id, slug] : cases) {
    SCOPED_TRACE(id);
    const std::string manifest = manifestOf(docText("", id));
    EXPECT_EQ(manifest.substr(0, manifest.find('\n')), "%pelvox 0 gen-loss/" + slug + "/v0");
    // The header and the annotation of the subject must carry the same slug.
    EXPECT_NE(manifest.find("gen-loss @gen-loss/" + slug + "/v0 {"), std::string::npos);
    const auto* about = as<pelvox::UReference>(blockOf(subjectOf(manifest))->get("about"));
    ASSERT_NE(about, nullptr);
    // The reference keeps the identifier as the document spells it, with capitals and underscores.
    // Only the manifest's own label is reduced to a slug.
    EXPECT_EQ(about->name(), id);
  }
}

TEST(PvoxLossManifest, IdentifierFromTheBodyAnnotation) {
  const std::string text = "%pelvox 0 genealogy/header/v0\n\ngenealogy @family/one { persons {} }\n";
  const std::string manifest = manifestOf(text);
  // The annotation on the body takes precedence over the label in the header, so nothing of
  // "genealogy/header/v0" appears here.
  EXPECT_EQ(manifest.substr(0, manifest.find('\n')), "%pelvox 0 gen-loss/family-one/v0");
}

// Where building the manifest of `text` fails, as "line:column"; "" when it does not.
std::string failureOf(const std::string& text) {
  // Loading stays outside the try block, so a text that cannot even be loaded fails the test
  // instead of being reported as a failure of the manifest.
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  try {
    PvoxLossManifest::build(tree, text, std::nullopt, fixedDay);
  } catch (const pelvox::PelvoxException& e) {
    // The place of the error stands in for the whole error, so that two failures can be compared
    // without depending on the wording of a message.
    return base::formatInt(e.line()) + ":" + base::formatInt(e.column());
  }
  return "";
}

TEST(PvoxLossManifest, IdentifierThatIsNotOneWordFailsAsAnEmptyOneDoes) {
  // With neither a header nor an annotation the identifier is empty, which leaves the manifest
  // nothing to refer to. Where that build fails is the measure for the labels below.
  const std::string text = "genealogy { persons {} }\n";
  ASSERT_EQ(PvoxGenealogyReader::load(text).identifier(), "");
  const std::string empty = failureOf(text);
  // failureOf returns an empty text on success. Without this check, an empty identifier that built
  // without error would let the labels below pass by building without error too.
  ASSERT_NE(empty, "");

  // Each label would otherwise end the reference early: a comma starts a new
  // entry, a quote a text, a brace closes the block.
  const std::vector<std::string> labels = {
      "x,extra,1", "a\"b", "x}", "a;b", "x\xC2\xA0y", "@x",
  };
  for (const auto& label : labels) {
    SCOPED_TRACE(label);
    const std::string labelled = docText("", label);
    // Makes sure that the reader hands over the label unchanged, so that the failure below comes
    // from building the manifest and not from a label cut short while loading.
    ASSERT_EQ(PvoxGenealogyReader::load(labelled).identifier(), label);
    EXPECT_EQ(failureOf(labelled), empty);
  }
}

TEST(PvoxLossManifest, EveryRowIsListedWithItsCount) {
  // The document has three kinds of loss: one persona, one date in another calendar, and the
  // tolerance of the same date because its form is :about.
  const std::string manifest = manifestOf(docText("  personas { a {} }\n  d { calendar :julian, form :about }\n"));
  const UMap* subject = blockOf(subjectOf(manifest));
  ASSERT_NE(subject, nullptr);
  const auto* lost = as<USeq>(subject->get("lost"));
  const auto* refused = as<USeq>(subject->get("refused"));
  ASSERT_NE(lost, nullptr);
  ASSERT_NE(refused, nullptr);
  // Every row is written even when its count is zero, whereas exportLosses leaves most absent
  // constructs out. A new kind of loss needs a row in the manifest and a new number here, and it
  // changes the golden text below.
  ASSERT_EQ(lost->size(), 29u);
  ASSERT_EQ(refused->size(), 2u);
  EXPECT_EQ(lost->columns(), (std::vector<std::string>{"construct", "count", "what-gedcom-does-with-it"}));
  EXPECT_EQ(refused->columns(), (std::vector<std::string>{"construct", "count", "why"}));
  std::map<std::string, std::int64_t> nonZero;
  // Both tables go into one map, so a count that strayed into the refused rows would show up as
  // well.
  for (const USeq* table : {lost, refused}) {
    for (const auto& row : table->items()) {
      const auto* construct = as<UText>(as<UMap>(row)->get("construct"));
      const auto* count = as<pelvox::UInt>(as<UMap>(row)->get("count"));
      // Checked before use, so that a row whose construct is no text or whose count is no integer
      // stops the test instead of dereferencing null.
      ASSERT_NE(construct, nullptr);
      ASSERT_NE(count, nullptr);
      // The zero rows are skipped, which leaves only what the document really holds to compare.
      // The names are the descriptive ones of the table, not the keys of exportLosses.
      if (count->value() != 0) nonZero[construct->text()] = static_cast<std::int64_t>(count->value());
    }
  }
  EXPECT_EQ(nonZero, (std::map<std::string, std::int64_t>{
                         {"personas", 1}, {"a date's :calendar", 1}, {":within on an :about date", 1}}));
}

TEST(PvoxLossManifest, SourceBlock) {
  const std::string text = docText("");
  const auto sourceOf = [](const std::string& manifest) {
    return blockOf(blockOf(subjectOf(manifest))->get("source"));
  };

  // Without a file name the entry is left out altogether, so the block has two entries and not a
  // third, empty one.
  const UMap* without = sourceOf(manifestOf(text));
  ASSERT_NE(without, nullptr);
  ASSERT_EQ(without->size(), 2u);
  EXPECT_EQ(as<UText>(without->get("document"))->text(), "genealogy/test/v0");
  // The digest covers the exact bytes of the text given to build, so even a change in white space
  // gives another one.
  EXPECT_EQ(as<UText>(without->get("digest"))->text(), "sha-256:" + base::sha256Hex(text));

  // The quotes and the backslash must be escaped when the manifest is written. Reading it back and
  // comparing with the original shows that nothing was lost or doubled.
  const std::string fileName = "my \"tree\" \\ copy.ged";
  const UMap* with = sourceOf(manifestOf(text, fileName));
  ASSERT_NE(with, nullptr);
  ASSERT_EQ(with->size(), 3u);
  EXPECT_EQ(as<UText>(with->get("file"))->text(), fileName);
}

TEST(PvoxLossManifest, SameTreeTextAndDayGiveTheSameManifest) {
  const std::string text = docText("  personas { a {} }\n");
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  const std::string first = PvoxLossManifest::build(tree, text, "f.ged", fixedDay);
  // Equal input must give the same text byte for byte, so a clock reading or an unstable order
  // inside build would fail here.
  EXPECT_EQ(PvoxLossManifest::build(tree, text, "f.ged", fixedDay), first);
  // Only the function for the day differs from the calls above. Its year has three digits, to show
  // that the date is padded to "0987-11-30" and read back as a timestamp and not as some other
  // value.
  const std::string later =
      PvoxLossManifest::build(tree, text, "f.ged", [] { return CalendarDate{.year = 987, .month = 11, .day = 30}; });
  const auto* at = as<pelvox::UTimestamp>(blockOf(subjectOf(later))->get("at"));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->text(), "0987-11-30");
}

TEST(PvoxLossManifest, Golden) {
  // Chosen to make rows of both tables differ from zero. The two personas count 2 and the person
  // unifying them 1. The birth date adds one calendar and one tolerance, and the spouse-of
  // relation one formality. The single DNA test counts in both refused rows and under sensitivity,
  // because it is also culturally restricted.
  const std::string text = docText(
      "  personas { a {}, b {} }\n"
      "  persons { p1 { unifies { of [ -> @persona/a, -> @persona/b ] } } }\n"
      "  events { e1 { type :birth, date { calendar :julian, form :about, value \"1850\", within 5 } } }\n"
      "  relations [ { type :spouse-of, from -> @person/p1, to -> @person/p2 } ]\n"
      "  dna-tests { t1 { sensitivity :culturally-restricted } }\n",
      "genealogy/Smith_Family/v0");
  // The raw string needs its own delimiter because the text is full of quotes and parentheses. The
  // comparison is exact, down to the padding: cells are filled to the widest one in their column,
  // so rewording the longest construct moves every row of its table. The digest under source is
  // that of the document above, so any edit to that text changes this line too. The identifier
  // keeps its capitals in the title, the reference and the source block, while the header and the
  // annotation carry the slug.
  const std::string expected = R"golden(%pelvox 0 gen-loss/genealogy-smith-family-v0/v0

-- What a GEDCOM export of @genealogy/Smith_Family/v0 does not carry.
-- Required by the-loss-manifest-is-required of
-- @mapping/genealogy/gedcom/v0: without it an exported file is
-- indistinguishable from a file that never held the material.
gen-loss @gen-loss/genealogy-smith-family-v0/v0 {
  title      "What the GEDCOM export of genealogy/Smith_Family/v0 lost"
  status     :draft
  about      -> @genealogy/Smith_Family/v0
  at         2024-03-05
  target     "GEDCOM 5.5.1"
  source     {
    document "genealogy/Smith_Family/v0"
    digest   "sha-256:daf9ca42f46189fceadb84d15691bc7004f2b59a9b4def69a024fc0bbd464a30"
    file     "smith.ged"
  }
  read-under {
    vocabulary "vocab/genealogy/v0"
    digest     "sha-256:aa54896d97d7af346af3b59e730d945dde0b3f9a9cc9a6d64067566acdaa10e3"
    mapping    "mapping/genealogy/gedcom/v0"
    profile    "gen/target/veldra/v0"
  }
  lost       [
    | construct                                                                                                                           count what-gedcom-does-with-it
    | "personas"                                                                                                                          2     "nothing. There is no such record"
    | "a person unifying several personas"                                                                                                1     "one INDI, in which the identification is no longer visible"
    | "an assertion's evidence set"                                                                                                       0     "SOUR citations, where the evidence's record maps to a source; nothing otherwise"
    | "confidence"                                                                                                                        0     "QUAY, for the three values that have one. A :disproved assertion is never emitted: GEDCOM cannot say `this is wrong and is kept as a finding`"
    | ":because and :arguments"                                                                                                           0     "a NOTE, in prose"
    | ":conflicts"                                                                                                                        0     "nothing; emitted as a NOTE"
    | ":searches"                                                                                                                         0     "nothing. The research log does not survive export in any form"
    | "an :absent evidence entry"                                                                                                         0     "a NO structure in 7.0; nothing in 5.5.1"
    | ":basis outside PEDI's four"                                                                                                        0     "PEDI for the four it has, and _FREL/_MREL beyond them. :gestational, :genetic, :donor, :reputed and :legal all become `birth` or nothing"
    | ":formality"                                                                                                                        1     "nothing typed. A MARR is emitted only for :civil and :religious"
    | "an event with more than two participants"                                                                                          0     "the event, with the participants GEDCOM has slots for"
    | "a place's :within"                                                                                                                 0     "a comma-joined PLAC string"
    | "a date's :calendar"                                                                                                                1     "an escape, for the five calendars GEDCOM knows"
    | ":within on an :about date"                                                                                                         1     "nothing. ABT carries no tolerance, so it is lost on every approximate date"
    | ":sensitivity and :authority"                                                                                                       1     "RESN, coarsely"
    | "typed :locator elements"                                                                                                           0     "a PAGE string"
    | "groups"                                                                                                                            0     "nothing. A household has no GEDCOM representation that is not a lie about a family"
    | "a picture linked from an event other than a birth, death or marriage, from a relation other than a union, or as a record's :image" 0     "nothing. This export writes an OBJE only under a person, their birth, death and marriage, and a union"
    | "a :media entry's :description"                                                                                                     0     "nothing. An OBJE has no slot for it"
    | "a :media entry's :rights"                                                                                                          0     "nothing. An OBJE has no slot for it"
    | "a :media entry's carried :bytes"                                                                                                   0     "a file beside the GEDCOM at the entry's path, only when the save is asked to write it; otherwise nothing"
    | "a rendition of a picture"                                                                                                          0     "nothing. GEDCOM has no copy of a picture, and a second OBJE is a second picture"
    | "an :adoptive, :foster or :legal parent link"                                                                                       0     "a FAMC without PEDI, which reads as a birth link. This export writes no PEDI"
    | "an event other than a birth, death or marriage"                                                                                    0     "nothing. This export writes a BIRT, DEAT and MARR and no other event"
    | "a person's :attributes"                                                                                                            0     "nothing. This export writes no attribute"
    | "a person's names after the first"                                                                                                  0     "nothing. This export writes one NAME, from the first name"
    | "sources"                                                                                                                           0     "nothing. This export writes no SOUR record"
    | "records"                                                                                                                           0     "nothing. This export writes no record a source holds"
    | ":questions"                                                                                                                        0     "nothing. An open question has no GEDCOM representation"
  ]
  refused    [
    | construct                                   count why
    | "DNA tests and matches"                     1     "they carry consent terms GEDCOM cannot carry, so exporting them strips the consent and keeps the data"
    | "culturally and informant-restricted items" 1     "GEDCOM cannot carry :authority, so the export would remove the restriction while preserving the content"
  ]
  note       "Every count above is of instances in the document named by :source, not of lines in the GEDCOM file. A count of zero means the document held none of that construct, not that the export carried it. The two rows under :refused were withheld deliberately: GEDCOM can carry their content and cannot carry the consent or the authority attached to it, so exporting them would strip the protection and keep the data — an-export-is-a-disclosure."
}
)golden";
  EXPECT_EQ(manifestOf(text, "smith.ged"), expected);
}

}  // namespace
