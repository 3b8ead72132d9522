// Sources, records and citations: source entries and their keys, record
// entries, citation records shared by identical citations, the quality
// table, evidence lists and row identities.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/platform_sha256.h"
#include "converter/pvox_conversion.h"
#include "converter/pvox_genealogy_service.h"
#include "gate/pvox_gate.h"
#include "pelvox/parser.h"
#include "pvox_conversion_test_support.h"

namespace {

namespace svc = pvox_genealogy_service;
using pvox_conversion_test::bodyAt;
using pvox_conversion_test::keysAt;
using pvox_conversion_test::show;

using pvox_conversion_test::convert;

// A conversion state over parsed lines, for the parts the result hides.
struct Fixture {
  // Owns the parsed lines. The conversion state below keeps plain pointers to them, so the two
  // must live and die together.
  svc::Parsed parsed;
  // The second value is the label that goes into each evidence identity; the first test below
  // hashes the same label by hand.
  svc::Conv conv{"smith.ged", "genealogy/smith/v0", "", "2024-03-07", {}, {}, true};
  // Registers only top-level SOUR records that have an xref. Persons and notes are not registered,
  // so a test that needs them adds them to the state itself.
  explicit Fixture(const std::string& gedcom) {
    parsed = svc::parseGedcom(gedcom);
    for (const svc::Node* root : parsed.roots) {
      if (root->tag == "SOUR" && !root->xref.empty()) conv.sourceRecords.insertOrAssign(std::string(root->xref), root);
    }
  }
  // An index beyond the roots throws, so a wrong test text fails there and does not read past the
  // end.
  const svc::Node& root(std::size_t i) const { return *parsed.roots.at(i); }
  // A counter that was never written reads as 0.
  std::int64_t counter(std::string_view name) const {
    const std::int64_t* n = conv.counts.find(name);
    return n ? *n : 0;
  }
};

// The canonical encoding of a sequence of short texts and one small integer,
// written out byte by byte.
std::string cborTexts(const std::vector<std::string>& texts, int occurrence) {
  std::string out;
  // The array header holds the number of items, here the texts and the integer: four texts give
  // 0x80 + 5 = 0x85. This short form is good for up to 23 items.
  out.push_back(static_cast<char>(0x80 + texts.size() + 1));
  for (const std::string& text : texts) {
    // CBOR puts a length below 24 into the header byte itself, so the 6 characters of "cite-1"
    // give 0x66. From 24 on, the length has a byte of its own: the 28 characters of
    // "pelvox/gedcom/evidence-id/v1" give 0x78 0x1C. One such byte reaches to 255.
    if (text.size() < 24) {
      out.push_back(static_cast<char>(0x60 + text.size()));
    } else {
      out.push_back(static_cast<char>(0x78));
      out.push_back(static_cast<char>(text.size()));
    }
    out += text;
  }
  // An integer from 0 to 23 is its own single byte in CBOR, which is enough for the occurrences 1
  // and 2.
  out.push_back(static_cast<char>(occurrence));
  return out;
}

TEST(Citations, IdenticalCitationsShareOneRecordAndCountOccurrences) {
  const PvoxConversionResult result = convert(
      "0 @I1@ INDI\n1 NAME Ann /Lee/\n1 SOUR @S1@\n2 PAGE p. 4\n1 SOUR @S1@\n2 PAGE p. 4\n0 @S1@ SOUR\n1 TITL Parish "
      "register\n");
  const pelvox::PelvoxDocument document = pelvox::parse(result.text);
  // Both citations name the same source and page, so there is one cite-1 beside the record of the
  // person.
  EXPECT_EQ(keysAt(document, "records"), (std::vector<std::string>{"i1", "cite-1"}));
  EXPECT_EQ(result.report.counts.at("citation-records"), 1);
  EXPECT_EQ(show(bodyAt(document, "records.cite-1.in")), "-> @source/s1");
  EXPECT_EQ(show(bodyAt(document, "records.cite-1.locator")), "[ { element \"page\", value \"p. 4\" } ]");

  // The two pieces of evidence agree in label, record and text. Only the occurrence at the end, 1
  // or 2, keeps their identities apart.
  const std::string first = "evidence/" + base::sha256Hex(cborTexts(
                                              {"pelvox/gedcom/evidence-id/v1", "genealogy/smith/v0", "cite-1", "p. 4"}, 1));
  const std::string second = "evidence/" + base::sha256Hex(cborTexts(
                                               {"pelvox/gedcom/evidence-id/v1", "genealogy/smith/v0", "cite-1", "p. 4"}, 2));
  // The sign in front and the space behind make sure that a whole annotation name is matched.
  EXPECT_NE(result.text.find("@" + first + " "), std::string::npos) << result.text;
  EXPECT_NE(result.text.find("@" + second + " "), std::string::npos) << result.text;
  EXPECT_EQ(PvoxGate::check(document.body).violations(), std::vector<std::string>{});
}

TEST(Citations, DifferentPagesGiveTwoRecordsInOrder) {
  Fixture f("0 @I1@ INDI\n1 SOUR @S1@\n2 PAGE 1\n1 SOUR @S1@\n2 PAGE 2\n1 SOUR @S1@\n2 PAGE 1\n");
  std::vector<std::string> items;
  // cite returns the evidence item and whether it lifts the confidence; only the item matters
  // here. The calls must follow the file's order, because new record keys are numbered as they are
  // met.
  for (const svc::Node* sour : f.root(0).children) items.push_back(f.conv.cite(*sour).first);
  EXPECT_EQ(f.conv.citationKeys.size(), 2u);
  // The comma closes the key, so cite-1 cannot match a longer number such as cite-10. The third
  // citation repeats the first page and gets the first record again.
  EXPECT_NE(items[0].find("record -> @record/cite-1,"), std::string::npos);
  EXPECT_NE(items[1].find("record -> @record/cite-2,"), std::string::npos);
  EXPECT_NE(items[2].find("record -> @record/cite-1,"), std::string::npos);
  // @S1@ has no SOUR record in this text. It is cited three times and still counted once.
  EXPECT_EQ(f.counter("undefined-sources"), 1);
}

struct Quality {
  const char* name;
  const char* quay;  // nullptr: no QUAY line
  const char* originality;
  const char* informant;
  // Whether the citation raises the fact it supports from :possible to :probable.
  bool lifts;
};

class Qualities : public testing::TestWithParam<Quality> {};

TEST_P(Qualities, SetOriginalityInformantAndLift) {
  const Quality& c = GetParam();
  std::string gedcom = "0 @I1@ INDI\n1 SOUR @S1@\n";
  // A null QUAY leaves the line out altogether, which is a different input from "QUAY 0" although
  // the rows expect the same outcome.
  if (c.quay) gedcom += std::string("2 QUAY ") + c.quay + "\n";
  Fixture f(gedcom);
  const auto [item, lifts] = f.conv.cite(*f.root(0).children.front());
  EXPECT_NE(item.find(std::string("originality ") + c.originality + ", informant " + c.informant + ","),
            std::string::npos)
      << item;
  EXPECT_EQ(lifts, c.lifts);
  // The person's line is passed as the place to look for citations, so the fact's confidence
  // follows from the single SOUR below it.
  const auto [list, confidence] = f.conv.from("i1", "Ann", &f.root(0));
  EXPECT_EQ(confidence, c.lifts ? ":probable" : ":possible");
}

// Only "3" lifts, with or without blanks around it; "2" is still :original but has a :secondary
// informant and does not. The names become part of the test names, so they must be plain letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Cases, Qualities,
                         testing::Values(Quality{"Three", "3", ":original", ":primary", true},
                                         Quality{"ThreePadded", " 3 ", ":original", ":primary", true},
                                         Quality{"Two", "2", ":original", ":secondary", false},
                                         Quality{"One", "1", ":derivative", ":undetermined", false},
                                         Quality{"Zero", "0", ":authored", ":undetermined", false},
                                         Quality{"None", nullptr, ":authored", ":undetermined", false}),
                         [](const testing::TestParamInfo<Quality>& info) { return std::string(info.param.name); });

// One strong citation is enough, and the weaker one beside it does not pull the fact down again.
TEST(Citations, OneLiftingCitationAmongOthersMakesTheFactProbable) {
  Fixture f("0 @I1@ INDI\n1 SOUR @S1@\n2 QUAY 3\n1 SOUR @S1@\n2 QUAY 1\n");
  const auto [list, confidence] = f.conv.from("i1", "Ann", &f.root(0));
  EXPECT_EQ(confidence, ":probable");
  EXPECT_TRUE(list.starts_with("@evidence/")) << list;
  EXPECT_NE(list.find("record -> @record/i1, says \"Ann\", bearing :supports, originality :authored"),
            std::string::npos);
  // One piece of evidence for the person's own record, which says "Ann", and one for each of the
  // two citations.
  EXPECT_EQ(f.counter("evidence"), 3);
}

// A SOUR line with text in place of a pointer has no source record to refer to. Its text becomes
// the transcription of a citation record, and the two records share one "inline" source.
TEST(Citations, InlineCitationsGoUnderTheInlineSourceWrittenOnce) {
  const PvoxConversionResult result =
      convert("0 @I1@ INDI\n1 SOUR Family bible\n1 NAME Ann /Lee/\n2 SOUR The bible again\n3 QUAY 2\n");
  const pelvox::PelvoxDocument document = pelvox::parse(result.text);
  EXPECT_EQ(keysAt(document, "sources"), (std::vector<std::string>{"file", "inline"}));
  EXPECT_EQ(show(bodyAt(document, "records.cite-1.in")), "-> @source/inline");
  EXPECT_EQ(show(bodyAt(document, "records.cite-1.transcription")), "Family bible");
  EXPECT_EQ(show(bodyAt(document, "records.cite-2.transcription")), "The bible again");
  // The citation gives no date, so the record gets a filler that says so in words: calendar
  // :unknown, the value 0 and a width of 0 years.
  EXPECT_EQ(show(bodyAt(document, "records.cite-1.made")),
            "{\n  calendar   :unknown\n  form       :about\n  value      0\n  within     years 0\n  as-written \"not stated by the citation\"\n}");
}

// Each line goes to the field that fits it: PAGE and WWW to the locator, DATE to made, TEXT to the
// transcription, _APID to the provenance. EVEN and the EXTRA under DATA have no field, so they
// follow the NOTE text as quoted GEDCOM lines and nothing is lost.
TEST(Citations, DataLinesFillTheRecord) {
  const PvoxConversionResult result = convert(
      "0 @I1@ INDI\n1 SOUR @S1@\n2 PAGE f. 2\n2 DATA\n3 DATE 5 MAR 1901\n3 TEXT Ann was born\n3 WWW "
      "http://x.example/1\n3 EXTRA kept\n2 _APID 1,7\n2 NOTE Read in 1990\n2 EVEN BIRT\n0 @S1@ SOUR\n1 TITL Register\n");
  const pelvox::PelvoxDocument document = pelvox::parse(result.text);
  EXPECT_EQ(show(bodyAt(document, "records.cite-1.locator")),
            "[\n  | element value\n  | \"page\"  \"f. 2\"\n  | \"url\"   \"http://x.example/1\"\n]");
  EXPECT_EQ(show(bodyAt(document, "records.cite-1.transcription")), "Ann was born");
  EXPECT_EQ(show(bodyAt(document, "records.cite-1.provenance")), "_APID 1,7");
  EXPECT_EQ(show(bodyAt(document, "records.cite-1.note")), "Read in 1990\n\nGEDCOM EVEN: BIRT\n\nGEDCOM DATA.EXTRA: kept");
  EXPECT_NE(show(bodyAt(document, "records.cite-1.made")).find("1901"), std::string::npos);
}

TEST(Sources, KeysAndStubs) {
  const PvoxConversionResult result =
      convert("0 @FILE@ SOUR\n1 TITL The Daily Gazette\n0 @123@ SOUR\n1 TITL Births index\n0 @S3@ SOUR\n1 TITL "
              "Indexes of wills\n0 @I1@ INDI\n1 SOUR @S9@\n1 SOUR @S9@\n");
  const pelvox::PelvoxDocument document = pelvox::parse(result.text);
  // "file" is the key of the converted file itself, so a pointer @FILE@ has to move to
  // source-file. @123@ gets a letter in front of its digits. @S9@ is cited and never defined, so a
  // stub is made for it.
  EXPECT_EQ(keysAt(document, "sources"), (std::vector<std::string>{"file", "source-file", "n123", "s3", "s9"}));
  // The kind is read from words in the title. "index" makes a database, but "Indexes" is another
  // word and leaves the source a :compiled-work.
  EXPECT_EQ(show(bodyAt(document, "sources.source-file.kind")), ":newspaper");
  EXPECT_EQ(show(bodyAt(document, "sources.n123.kind")), ":database");
  EXPECT_EQ(show(bodyAt(document, "sources.s3.kind")), ":compiled-work");
  EXPECT_EQ(show(bodyAt(document, "sources.s9.title")), "the source the file cites as @S9@");
  EXPECT_EQ(show(bodyAt(document, "sources.s9.note")),
            "The file cites this source as @S9@ and does not contain it, so nothing is known of it except that it "
            "was cited.");
  EXPECT_EQ(result.report.counts.at("undefined-sources"), 1);
  // The file, three SOUR records and one stub; citing @S9@ twice adds nothing.
  EXPECT_EQ(result.report.counts.at("sources"), 5);
  EXPECT_EQ(PvoxGate::check(document.body).violations(), std::vector<std::string>{});
}

// Two pointers that the key rule makes one key still give a document that reads.
TEST(Sources, PointersSharingAKeyStayApart) {
  const PvoxConversionResult result = convert("0 @S-1@ SOUR\n1 TITL A\n0 @S_1@ SOUR\n1 TITL B\n");
  const pelvox::PelvoxDocument document = pelvox::parse(result.text);
  // "-" and "_" both become "-", so @S-1@ and @S_1@ want the same key. The first keeps it and the
  // later one gets "-x" added.
  EXPECT_EQ(keysAt(document, "sources"), (std::vector<std::string>{"file", "s-1", "s-1-x"}));
  EXPECT_EQ(show(bodyAt(document, "sources.s-1-x.title")), "B");
}

TEST(Sources, FieldsRepositoriesAndNotes) {
  const PvoxConversionResult result = convert(
      "0 @S1@ SOUR\n1 ABBR Reg\n1 AUTH Vicar\n1 PUBL Parish\n2 DATE 1900\n1 REPO @R1@\n2 CALN 42\n3 MEDI Book\n1 NOTE "
      "@N1@\n1 DATA\n2 AGNC Church\n0 @R1@ REPO\n1 NAME County Archive\n1 ADDR Preston\n0 @R2@ REPO\n1 NAME "
      "Unused\n0 @N1@ NOTE Kept dry\n");
  const pelvox::PelvoxDocument document = pelvox::parse(result.text);
  // There is no TITL, so ABBR serves as the title; it is also quoted in the note below, which
  // keeps its original tag known.
  EXPECT_EQ(show(bodyAt(document, "sources.s1.title")), "Reg");
  EXPECT_EQ(show(bodyAt(document, "sources.s1.author")), "Vicar");
  EXPECT_EQ(show(bodyAt(document, "sources.s1.publisher")), "Parish");
  EXPECT_EQ(show(bodyAt(document, "sources.s1.repository")), "County Archive");
  EXPECT_EQ(show(bodyAt(document, "sources.s1.reference")), "42");
  // The text behind @N1@ comes first, then the lines without a field of their own, each with its
  // path. The address of the repository is here too, because the repository field holds only the
  // name.
  EXPECT_EQ(show(bodyAt(document, "sources.s1.note")),
            "Kept dry\n\nGEDCOM ABBR: Reg\n\nGEDCOM DATA\n\nGEDCOM DATA.AGNC: Church\n\nGEDCOM PUBL.DATE: "
            "1900\n\nGEDCOM REPO.CALN.MEDI: Book\n\nGEDCOM REPOSITORY.ADDR: Preston");
  // A repository that no source refers to would vanish, so @R2@ is kept in the note of the file's
  // own source. @R1@ is used by @S1@ and must not be repeated there.
  const std::string fileNote = show(bodyAt(document, "sources.file.note"));
  EXPECT_NE(fileNote.find("GEDCOM REPO: @R2@\n\nGEDCOM REPO.NAME: Unused"), std::string::npos) << fileNote;
  EXPECT_EQ(fileNote.find("@R1@"), std::string::npos) << fileNote;
}

// A record without CHAN takes its made date from the date in HEAD, as @I1@ does, and one with CHAN
// takes its own. For @I3@, whose CHAN date equals the HEAD date, the line is also quoted in the
// note.
TEST(Records, MadeAndNoteFromChan) {
  const PvoxConversionResult result =
      convert("0 HEAD\n1 DATE 1 JAN 2020\n0 @I1@ INDI\n0 @I2@ INDI\n1 CHAN\n2 DATE 3 FEB 2010\n3 TIME 10:00\n2 NOTE "
              "Edited\n0 @I3@ INDI\n1 CHAN\n2 DATE 1 JAN 2020\n0 @F1@ FAM\n");
  const pelvox::PelvoxDocument document = pelvox::parse(result.text);
  EXPECT_EQ(keysAt(document, "records"), (std::vector<std::string>{"i1", "i2", "i3", "f1"}));
  EXPECT_EQ(show(bodyAt(document, "records.i1.made")), "{ calendar :gregorian, form :on, value 2020-01-01 }");
  // A record with nothing to note has no note field at all, not an empty one.
  EXPECT_EQ(bodyAt(document, "records.i1.note"), nullptr);
  EXPECT_EQ(show(bodyAt(document, "records.i1.in")), "-> @source/file");
  EXPECT_EQ(show(bodyAt(document, "records.i1.locator")),
            "[\n  | element value\n  | \"file\"  \"smith.ged\"\n  | \"xref\"  \"@I1@\"\n]");
  EXPECT_EQ(show(bodyAt(document, "records.i1.transcription")), "0 @I1@ INDI");
  EXPECT_EQ(show(bodyAt(document, "records.i2.made")), "{ calendar :gregorian, form :on, value 2010-02-03 }");
  EXPECT_EQ(show(bodyAt(document, "records.i2.note")), "GEDCOM CHAN.NOTE: Edited");
  EXPECT_EQ(show(bodyAt(document, "records.i3.note")), "GEDCOM CHAN.DATE: 1 JAN 2020");
  EXPECT_EQ(result.report.counts.at("records"), 4);
}

// Blanks around the text are removed before counting, so exactly 400 units pass unchanged. The
// ellipsis is added only after a cut and comes on top of the 400.
TEST(Says, CutAt400UnitsWithoutSplittingAPair) {
  const std::string exact(400, 'a');
  EXPECT_EQ(svc::trimSays("  " + exact + "  "), exact);
  EXPECT_EQ(svc::trimSays(exact + "b"), exact + "\u2026");
  // U+1F600 takes two units: at units 400 and 401 it would be split.
  const std::string face = "\xF0\x9F\x98\x80";
  EXPECT_EQ(svc::trimSays(std::string(399, 'a') + face + "b"), std::string(399, 'a') + "\u2026");
  // Here 398 + 2 = 400, so the whole face fits and only the "b" is cut; one more letter in front,
  // as in the case before, and the face goes too.
  EXPECT_EQ(svc::trimSays(std::string(398, 'a') + face + "b"), std::string(398, 'a') + face + "\u2026");
}

// The texts differ only in their last letter, beyond the cut at 400 units. What stands from " {"
// on is therefore equal, and only the identity in front tells them apart.
TEST(Says, TheIdentityComesFromTheWholeText) {
  Fixture f("");
  const std::string a = f.conv.evidence("i1", std::string(400, 'a') + "b");
  const std::string b = f.conv.evidence("i1", std::string(400, 'a') + "c");
  EXPECT_EQ(a.substr(a.find(" {")), b.substr(b.find(" {")));
  EXPECT_NE(a.substr(0, a.find(" {")), b.substr(0, b.find(" {")));
}

// have gives the key back when a person is registered under it and empty text otherwise. Only the
// key counts, so a null record will do here.
TEST(Pointers, HaveResolvesPersonsOnly) {
  Fixture f("");
  f.conv.individuals.insertOrAssign("i1", nullptr);
  EXPECT_EQ(f.conv.have("i1"), "i1");
  EXPECT_EQ(f.conv.have(""), "");
  EXPECT_EQ(f.conv.have("void"), "");
  EXPECT_EQ(f.conv.have("i9"), "");
  // A "void" pointer and one to nobody have separate counters. Both stand at 1, so neither the
  // known key nor the empty one was counted.
  EXPECT_EQ(f.counter("void-pointer"), 1);
  EXPECT_EQ(f.counter("dangling-pointer"), 1);
}

TEST(Notes, RecordsResolvedAndBlankSkipped) {
  Fixture f("0 @I1@ INDI\n1 NOTE @N1@\n1 NOTE  \n1 SNOTE @N2@\n1 NOTE plain\n0 @N1@ NOTE  From record \n");
  // Note records are registered under the full xref with its @ signs, unlike persons, whose keys
  // look like i1.
  f.conv.noteRecords.insertOrAssign("@N1@", &f.root(1));
  // A pointer to a registered note gives its trimmed text, and one that leads nowhere stays as it
  // is written. The blank note adds no empty paragraph between the others.
  EXPECT_EQ(f.conv.notesOf(f.root(0)), "From record\n\n@N2@\n\nplain");
}

TEST(Quoting, GoQuoteEscapesControls) {
  // Quotes, backslashes, line breaks, tabs and carriage returns are escaped, while the four bytes
  // of the emoji pass through unchanged.
  EXPECT_EQ(svc::goQuote("a\"b\\c\nd\te\rf\xF0\x9F\x98\x80"), "\"a\\\"b\\\\c\\nd\\te\\rf\xF0\x9F\x98\x80\"");
}

}  // namespace
