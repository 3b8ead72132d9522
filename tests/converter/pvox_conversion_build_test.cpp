// Converting GEDCOM text: the document around the sections, the header, the
// researcher, the document date, the report and its summary, bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "base/text_decoding.h"
#include "converter/pvox_conversion.h"
#include "converter/pvox_genealogy_service.h"
#include "gate/pvox_gate.h"
#include "models/gedcom_document.h"
#include "pelvox/parser.h"
#include "pvox_conversion_test_support.h"
#include "support/test_support.h"

namespace {

namespace svc = pvox_genealogy_service;
using pvox_conversion_test::bodyAt;
using pvox_conversion_test::keysAt;
using pvox_conversion_test::show;

// Runs the public conversion with a pinned "today", so any document date that falls back to the
// current day comes out as 2024-03-07. With no scope given, the conversion writes its own sentence
// naming the file.
PvoxConversionResult convert(const std::string& gedcom, const std::string& fileName = "smith.ged",
                             std::optional<std::string> scope = std::nullopt) {
  return PvoxGenealogyService::convertGedcom(gedcom, true, fileName,
                                             {.scope = std::move(scope), .today = pvox_conversion_test::fixedToday});
}

// The conversion state after building, for what the result does not carry.
struct Built {
  // The parser's warnings stay in here: build() doesn't hand them to the Conv, so conv.warnings
  // holds what building itself raised.
  svc::Parsed parsed;
  // Label and date match what convert() yields for smith.ged, which lets tests mix both helpers
  // and expect the same values. The empty scope stands for "none given", and the fifth argument,
  // empty here, is where the reader's warnings would go.
  svc::Conv conv{"smith.ged", "genealogy/smith/v0", "", "2024-03-07", {}, {}, true};
  std::string text;
};

// Hands back the same heap object that was filled, so neither the parsed roots nor the Conv is
// moved once conv.build() has run over them.
std::unique_ptr<Built> build(const std::string& gedcom) {
  auto built = std::make_unique<Built>();
  built->parsed = svc::parseGedcom(gedcom);
  built->text = built->conv.build(built->parsed.roots);
  return built;
}

// Has no DATE, SUBM, CORP or COPR, so the date and the researcher take their fallbacks and no
// rights entry is written. SOUR.NAME is present to supply the file source's title.
const char* const kHeaderOnly = "0 HEAD\n1 SOUR Veldra\n2 NAME Veldra Family Tree\n1 GEDC\n2 VERS 5.5.1\n0 TRLR\n";

TEST(Conversion, AHeaderOnlyFileGivesTheDocumentShell) {
  const PvoxConversionResult result = convert(kHeaderOnly);
  const pelvox::PelvoxDocument document = pelvox::parse(result.text);
  ASSERT_TRUE(document.header);
  EXPECT_EQ(document.header->label, "genealogy/smith/v0");
  // Compares the whole key list in order, so a new, missing or moved top-level section fails here.
  // "rights" is absent because the header has no COPR line.
  EXPECT_EQ(keysAt(document), (std::vector<std::string>{"conforms", "title", "status", "at", "researcher", "scope",
                                                        "naming-practices", "sources", "records", "personas",
                                                        "persons", "coverage"}));
  EXPECT_EQ(show(bodyAt(document, "conforms")), "-> @vocab/genealogy/v0");
  EXPECT_EQ(show(bodyAt(document, "title")), "Converted from smith.ged");
  EXPECT_EQ(show(bodyAt(document, "status")), ":draft");
  EXPECT_EQ(show(bodyAt(document, "at")), "2024-03-07");
  EXPECT_EQ(show(bodyAt(document, "researcher")), "unknown-author");
  EXPECT_EQ(show(bodyAt(document, "scope")),
            "Everything in smith.ged, converted whole. The file's own coverage is not stated by the file and is not "
            "known.");
  EXPECT_EQ(show(bodyAt(document, "naming-practices.gedcom-slash-parse.order")), "[ :given, :family ]");
  EXPECT_EQ(keysAt(document, "sources"), (std::vector<std::string>{"file"}));
  // The file source takes its title from HEAD.SOUR.NAME, while the document title above is made
  // from the file name.
  EXPECT_EQ(show(bodyAt(document, "sources.file.title")), "Veldra Family Tree");
  EXPECT_EQ(show(bodyAt(document, "sources.file.author")), "unknown-author");
  EXPECT_EQ(show(bodyAt(document, "sources.file.reference")), "smith.ged");
  EXPECT_EQ(show(bodyAt(document, "coverage.as-of")), "2024-03-07");
  const std::string note = show(bodyAt(document, "sources.file.note"));
  EXPECT_TRUE(note.starts_with("Imported by veldra under @mapping/genealogy/gedcom/v0.\n\nFOUR CHOICES")) << note;
  // Header lines are kept as markers in file order, each headed by its dotted tag path. GEDC
  // carries no value, so its marker has no colon. Matching the end of the note also proves that
  // nothing is written after them.
  EXPECT_TRUE(note.ends_with("GEDCOM HEAD.SOUR: Veldra\n\nGEDCOM HEAD.SOUR.NAME: Veldra Family Tree\n\n"
                             "GEDCOM HEAD.GEDC\n\nGEDCOM HEAD.GEDC.VERS: 5.5.1"))
      << note;
  EXPECT_TRUE(show(bodyAt(document, "coverage.note")).ends_with("a file that was not found has neither."));

  for (const char* counter : {"assumed-gregorian", "unparseable-date", "dual-dated", "approximated"}) {
    // find() gives a null pointer for a missing counter. These four must exist even at zero, and
    // the ASSERT stops the test before at() is asked for a counter that isn't there.
    ASSERT_NE(result.report.counts.find(counter), nullptr) << counter;
    EXPECT_EQ(result.report.counts.at(counter), 0) << counter;
  }
  // The converted file itself counts as one source, even when it has no SOUR records. The summary
  // on the next line is still empty because it doesn't report sources.
  EXPECT_EQ(result.report.counts.at("sources"), 1);
  EXPECT_EQ(result.report.summary(), "");
  // The text is already canonical.
  EXPECT_EQ(pelvox::formatDocument(document), result.text);
}

TEST(Conversion, TheGateFindsNoViolationInTheShell) {
  // Three shapes of input: a header alone, no text at all, and a person with a family but no
  // header. Comparing with an empty list makes a failure print the violations themselves.
  for (const char* gedcom : {kHeaderOnly, "", "0 @I1@ INDI\n1 NAME A /B/\n0 @F1@ FAM\n1 HUSB @I1@\n"}) {
    const PvoxConversionResult result = convert(gedcom);
    const pelvox::PelvoxDocument document = pelvox::parse(result.text);
    const PvoxGateResult gate = PvoxGate::check(document.body);
    EXPECT_EQ(gate.violations(), std::vector<std::string>{}) << gedcom;
  }
}

// File names give labels and titles that still parse: an empty key, a key
// that reads as a literal, quotes and backslashes.
TEST(Conversion, OddFileNames) {
  // The label's middle part is the last path component without its extension, in lower case, with
  // runs of other characters turned into one hyphen: my "best" tree becomes my-best-tree. "@@" and
  // ".GED" leave nothing, so the two slashes meet.
  const std::pair<const char*, const char*> cases[] = {
      {"@@.ged", "genealogy//v0"},
      {"Null.ged", "genealogy/null/v0"},
      {"C:\\my \"best\" tree.ged", "genealogy/my-best-tree/v0"},
      {".GED", "genealogy//v0"},
  };
  for (const auto& [fileName, label] : cases) {
    const PvoxConversionResult result = convert("0 HEAD\n", fileName);
    const pelvox::PelvoxDocument document = pelvox::parse(result.text);
    EXPECT_EQ(document.header->label, label) << fileName;
    // Unlike the label, the reference keeps the name exactly as given, with its folders, quotes
    // and backslashes, so this also checks that they survive escaping and parsing.
    EXPECT_EQ(show(bodyAt(document, "sources.file.reference")), fileName);
  }
}

TEST(Conversion, WithoutAHeader) {
  const auto built = build("0 @N1@ NOTE nobody points here\n0 TRLR\n");
  const pelvox::PelvoxDocument document = pelvox::parse(built->text);
  EXPECT_EQ(show(bodyAt(document, "title")), "Converted from smith.ged");
  EXPECT_EQ(show(bodyAt(document, "sources.file.title")), "smith.ged");
  EXPECT_EQ(show(bodyAt(document, "at")), "2024-03-07");
  EXPECT_EQ(show(bodyAt(document, "researcher")), "unknown-author");
  // The full list is compared, so leaving out the unreferenced note, checked below, raises no
  // warning of its own.
  EXPECT_EQ(built->conv.warnings,
            std::vector<std::string>{
                "the file names no submitter, so :researcher is `unknown-author`. See an-unattributed-file-says-so"});
  EXPECT_EQ(built->text.find("nobody points here"), std::string::npos);
}

TEST(Conversion, TheReadersWarningsComeFirst) {
  const auto built = std::make_unique<Built>();
  built->parsed = svc::parseGedcom("1 CONT x\n0 HEAD\n");
  // Warnings passed to the constructor come before those that building adds. The second one
  // expected here arises in build(), as the header names no submitter.
  svc::Conv conv("a.ged", "genealogy/a/v0", "", "2024-03-07", built->parsed.warnings, {}, true);
  conv.build(built->parsed.roots);
  ASSERT_EQ(conv.warnings.size(), 2u);
  EXPECT_EQ(conv.warnings[0], "line 1: CONT with nothing above it");
}

struct ResearcherCase {
  const char* name;
  std::string gedcom;
  std::string researcher;
  // True when building is expected to add exactly one warning; false means none at all.
  bool warned;
};

// Shown by its name in test listings.
void PrintTo(const ResearcherCase& c, std::ostream* out) { *out << c.name; }

class Researcher : public testing::TestWithParam<ResearcherCase> {};

TEST_P(Researcher, IsTheSubmitterCorporationOrUnknown) {
  const auto built = build(GetParam().gedcom);
  const pelvox::PelvoxDocument document = pelvox::parse(built->text);
  EXPECT_EQ(show(bodyAt(document, "researcher")), GetParam().researcher);
  // The researcher and the author of the file source come from the same choice and must stay
  // equal.
  EXPECT_EQ(show(bodyAt(document, "sources.file.author")), GetParam().researcher);
  EXPECT_EQ(built->conv.warnings.size(), GetParam().warned ? 1u : 0u);
}

// The order of choice is the submitter's name, then HEAD.SOUR.CORP, then unknown-author with a
// warning. Names are trimmed before they are judged, so a blank one counts as missing. A pointer
// must match a record: @U9@ does not fall back to the @U1@ record that is there. A SUBM value that
// isn't a pointer is taken as the name itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, Researcher,
    testing::Values(
        ResearcherCase{"SubmitterRecord", "0 HEAD\n1 SUBM @U1@\n0 @U1@ SUBM\n1 NAME  Ann Lee \n", "Ann Lee", false},
        ResearcherCase{"BlankSubmitterNameFallsToTheCorporation",
                       "0 HEAD\n1 SOUR X\n2 CORP  Acme \n1 SUBM @U1@\n0 @U1@ SUBM\n1 NAME  \n", "Acme", false},
        ResearcherCase{"PointerToNoRecord", "0 HEAD\n1 SUBM @U9@\n0 @U1@ SUBM\n1 NAME Ann\n", "unknown-author", true},
        ResearcherCase{"PlainName", "0 HEAD\n1 SUBM Bob Hill\n", "Bob Hill", false},
        ResearcherCase{"Nothing", "0 HEAD\n", "unknown-author", true}),
    [](const testing::TestParamInfo<ResearcherCase>& info) { return std::string(info.param.name); });

struct HeadDateCase {
  const char* name;
  std::string date;
  std::string documentDate;
  // Expected counters after converting a file whose single date is the header's.
  std::int64_t assumed, unparseable, approximated;
};

// Shown by its name in test listings.
void PrintTo(const HeadDateCase& c, std::ostream* out) { *out << c.name; }

class HeadDate : public testing::TestWithParam<HeadDateCase> {};

TEST_P(HeadDate, SetsTheDocumentDate) {
  const HeadDateCase& c = GetParam();
  const PvoxConversionResult result = convert("0 HEAD\n1 DATE " + c.date + "\n");
  const pelvox::PelvoxDocument document = pelvox::parse(result.text);
  EXPECT_EQ(show(bodyAt(document, "at")), c.documentDate);
  EXPECT_EQ(show(bodyAt(document, "sources.file.date")), c.documentDate);
  EXPECT_EQ(show(bodyAt(document, "coverage.as-of")), c.documentDate);
  // The date appears in three places of the document, yet the counters go up by one at most: they
  // count dates read, not places written.
  EXPECT_EQ(result.report.counts.at("assumed-gregorian"), c.assumed);
  EXPECT_EQ(result.report.counts.at("unparseable-date"), c.unparseable);
  EXPECT_EQ(result.report.counts.at("approximated"), c.approximated);
  EXPECT_EQ(result.report.counts.at("dual-dated"), 0);
}

// A missing month or day becomes 01, and the year is padded to four digits, so "950" gives
// 0950-01-01. "ABT 2020" is understood, hence both counters at 1, but it is not exact enough to
// date the document, which then takes the pinned day. "last Tuesday" takes it too, counted as
// unparseable.
INSTANTIATE_TEST_SUITE_P(Cases, HeadDate,
                         testing::Values(HeadDateCase{"Day", "5 JAN 2020", "2020-01-05", 1, 0, 0},
                                         HeadDateCase{"Month", "JAN 2020", "2020-01-01", 1, 0, 0},
                                         HeadDateCase{"Year", "2020", "2020-01-01", 1, 0, 0},
                                         HeadDateCase{"ShortYear", "950", "0950-01-01", 1, 0, 0},
                                         HeadDateCase{"About", "ABT 2020", "2024-03-07", 1, 0, 1},
                                         HeadDateCase{"NoDate", "last Tuesday", "2024-03-07", 0, 1, 0}),
                         [](const testing::TestParamInfo<HeadDateCase>& info) { return std::string(info.param.name); });

TEST(Conversion, RightsPlaceFormAndScope) {
  const PvoxConversionResult result = convert("0 HEAD\n1 COPR  (c) the Lees \n1 PLAC\n2 FORM City, County \n",
                                              "lee.ged", "Only the Lees of Leeds.");
  const pelvox::PelvoxDocument document = pelvox::parse(result.text);
  EXPECT_EQ(show(bodyAt(document, "rights")), "(c) the Lees");
  EXPECT_EQ(show(bodyAt(document, "sources.file.rights")), "(c) the Lees");
  EXPECT_EQ(show(bodyAt(document, "scope")), "Only the Lees of Leeds.");

  const auto built = build("0 HEAD\n1 PLAC\n2 FORM City, County \n");
  // The place form is trimmed like the rights text, and is read from the Conv because the result
  // doesn't carry it.
  EXPECT_EQ(built->conv.placeForm, "City, County");
  EXPECT_EQ(show(bodyAt(pelvox::parse(built->text), "rights")), "<none>");
}

TEST(Conversion, RepositoriesNoSourceCarriesGoToTheFileSourceNote) {
  const PvoxConversionResult result =
      convert("0 HEAD\n1 SOUR X\n0 @R1@ REPO\n1 NAME County Archive\n1 ADDR Main St\n2 CONT Leeds\n0 TRLR\n");
  // With no SOUR record to carry it, the repository is written after the header's markers. Its
  // CONT line is folded into the ADDR value as a line break and gets no marker of its own.
  const std::string note = show(bodyAt(pelvox::parse(result.text), "sources.file.note"));
  EXPECT_TRUE(note.ends_with("GEDCOM HEAD.SOUR: X\n\nGEDCOM REPO: @R1@\n\nGEDCOM REPO.NAME: County Archive\n\n"
                             "GEDCOM REPO.ADDR: Main St\nLeeds"))
      << note;
}

TEST(Conversion, DroppedByDesign) {
  const auto built = build(
      "0 HEAD\n1 _FOOT x\n2 _SUB y\n3 _SUBSUB z\n1 SOUR X\n0 @U1@ SUBM\n1 NAME Ann\n1 ADDR x\n2 CONT y\n0 SUBN\n1 X y\n");
  // The _FOOT subtree once, each line below SUBM (NAME, ADDR) and SUBN (X) once.
  EXPECT_EQ(built->conv.counts.at("dropped-by-design"), 1 + 2 + 1);
  EXPECT_EQ(built->text.find("_FOOT"), std::string::npos);
  // The two tallies overlap: NAME and ADDR below SUBM are counted as read here and also among the
  // four dropped lines above.
  EXPECT_EQ(built->conv.readCounts.at("NAME"), 1);
  EXPECT_EQ(built->conv.readCounts.at("ADDR"), 1);
  EXPECT_EQ(built->conv.readCounts.at("SOUR"), 2);  // HEAD.SOUR is read, and carried as a marker
  // The census reaches tags inside a dropped subtree, three levels down here. CONT never appears
  // in it, since continuation lines are already part of the value above them.
  EXPECT_EQ(built->conv.tagCensus.at("_SUBSUB"), 1);
  EXPECT_EQ(built->conv.tagCensus.find("CONT"), nullptr);
}

TEST(Conversion, MarkersFoldBlankLinesAndTrim) {
  // Outer white space goes and three line breaks shrink to two, so one blank line is left. A value
  // that is blank after trimming drops the colon as well.
  EXPECT_EQ(svc::marker("NOTE", "  a\n\n\nb \n"), "GEDCOM NOTE: a\n\nb");
  EXPECT_EQ(svc::marker("HEAD.GEDC", " "), "GEDCOM HEAD.GEDC");
  // Blank texts and empty groups are skipped, so they leave no stray separators. The texts that
  // remain are joined by a blank line and not trimmed: " b " keeps its spaces.
  EXPECT_EQ(svc::joinNotes({{"a", " \n"}, {}, {" b "}}), "a\n\n b ");
}

TEST(Conversion, FlattenWritesOneLinePerGedcomLine) {
  const svc::Parsed parsed = svc::parseGedcom("0 @S1@ SOUR\n1 TITL A\n2 CONT B\n1 NOTE\n2 _X deep\n");
  // The continuation is joined with " / " to keep TITL on one line. Levels and the record's xref
  // are written back, and there is no line break at the end.
  EXPECT_EQ(svc::Conv::flatten(*parsed.roots.at(0)), "0 @S1@ SOUR\n1 TITL A / B\n1 NOTE\n2 _X deep");
}

TEST(ConversionReport, Summary) {
  PvoxConversionReport report;
  EXPECT_EQ(report.summary(), "");
  report.counts.insertOrAssign("relations", 1);
  report.counts.insertOrAssign("events", 0);
  report.counts.insertOrAssign("persons", 2);
  report.counts.insertOrAssign("sources", 4);
  // The order is fixed and not that of insertion: relations went in first but follow persons. Zero
  // counts and sources are left out, and the nouns don't change for a count of one.
  EXPECT_EQ(report.summary(), "2 persons, 1 relations");
  report.counts.insertOrAssign("records", 1);
  report.counts.insertOrAssign("places", 3);
  EXPECT_EQ(report.summary(), "2 persons, 1 relations, 3 places, 1 records");
  PvoxConversionReport zeros;
  for (const char* name : {"persons", "events", "relations", "places", "records"}) zeros.counts.insertOrAssign(name, 0);
  EXPECT_EQ(zeros.summary(), "");
}

TEST(Conversion, ConvertingATreeWritesItAsGedcomFirst) {
  // With neither an option nor a document file name, the label falls back to "family-tree".
  const PvoxConversionResult unnamed =
      PvoxGenealogyService::convertDocument(GedcomDocument::empty(), {.today = pvox_conversion_test::fixedToday});
  EXPECT_EQ(pelvox::parse(unnamed.text).header->label, "genealogy/family-tree/v0");
  const GedcomDocument named = GedcomDocument::empty().copyWith(std::string("C:\\x\\Lee Line.GED"));
  const PvoxConversionResult result = PvoxGenealogyService::convertDocument(
      named, {.fileName = std::nullopt, .scope = "Clip", .today = pvox_conversion_test::fixedToday});
  const pelvox::PelvoxDocument document = pelvox::parse(result.text);
  EXPECT_EQ(document.header->label, "genealogy/lee-line/v0");
  EXPECT_EQ(show(bodyAt(document, "scope")), "Clip");
  const PvoxConversionResult renamed = PvoxGenealogyService::convertDocument(
      named, {.fileName = "x-clipping.ged", .today = pvox_conversion_test::fixedToday});
  EXPECT_EQ(pelvox::parse(renamed.text).header->label, "genealogy/x-clipping/v0");
}

// Every sample and torture-test file converts into a document that parses and
// that the gate finds nothing wrong with.
TEST(Conversion, OutsideSampleFilesConvert) {
  VELDRA_REQUIRE_TESTDATA(dir);
  int files = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir / "gedcom")) {
    const std::string extension = item.path().extension().string();
    if (extension != ".ged" && extension != ".GED") continue;
    ++files;
    const std::string text = base::decodeText(test_support::readFile(item.path()));
    const PvoxConversionResult result = convert(text, item.path().filename().string());
    const pelvox::PelvoxDocument document = pelvox::parse(result.text);
    EXPECT_EQ(PvoxGate::check(document.body).violations(), std::vector<std::string>{}) << item.path();

    // The counts match the records of the file, counted line by line here
    // (a file with carriage returns only is one long line, one record).
    std::map<std::string, std::int64_t> records;
    // Matches level 0 lines that have an xref and captures the tag. Leading white space is
    // allowed, and records without an xref, such as HEAD and TRLR, don't match.
    static const std::regex kRecord(R"(^\s*0\s+@[^@]+@\s+([A-Za-z0-9_]+))");
    std::size_t start = 0;
    while (start < text.size()) {
      // When no line break is left, find() returns npos and min() cuts it to the text size, so a
      // last line without a break is still counted. The start then passes the end and the loop
      // stops.
      const std::size_t end = std::min(text.find('\n', start), text.size());
      std::smatch match;
      const std::string line = text.substr(start, end - start);
      if (std::regex_search(line, match, kRecord)) ++records[match[1].str()];
      start = end + 1;
    }
    const auto count = [&](const char* name) {
      const std::int64_t* n = result.report.counts.find(name);
      return n ? *n : 0;
    };
    EXPECT_EQ(count("persons"), records["INDI"]) << item.path();
    EXPECT_EQ(count("personas"), records["INDI"]) << item.path();
    // Each person, family and media object gives one record. Indexing the map with a tag the file
    // lacks adds it with 0, so the sums hold for files without families or media.
    EXPECT_EQ(count("records"), records["INDI"] + records["FAM"] + records["OBJE"])
        << item.path();
    EXPECT_EQ(keysAt(document, "persons").size(), static_cast<std::size_t>(records["INDI"])) << item.path();
    // A lower bound, because the file itself is a source besides its SOUR records.
    EXPECT_GE(count("sources"), records["SOUR"]) << item.path();
  }
  // Guards against a pass on a folder that holds no GEDCOM file.
  EXPECT_GT(files, 0);
}

// The thread setting changes where the work runs, never what is written:
// every sample file, and the real trees (large enough for the records
// section's own thread and sections of many pieces), give the same text,
// counters (in the same order) and warnings on one thread as on several.
TEST(Conversion, TheTextIsTheSameOnAnyNumberOfThreads) {
  VELDRA_REQUIRE_TESTDATA(dir);
  // Copies the counters into a list in iteration order, so a different order fails the comparison
  // as well as a different number.
  const auto flat = [](const PvoxConversionReport& report) {
    std::vector<std::pair<std::string, std::int64_t>> counts;
    for (const auto& [name, n] : report.counts) counts.emplace_back(name, n);
    return counts;
  };
  int files = 0;
  for (const char* folder : {"gedcom", "real"}) {
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir / folder)) {
      const std::string extension = item.path().extension().string();
      if (extension != ".ged" && extension != ".GED") continue;
      ++files;
      const std::string text = base::decodeText(test_support::readFile(item.path()));
      const std::string name = item.path().filename().string();
      const PvoxConversionResult one = PvoxGenealogyService::convertGedcom(
          text, true, name, {.today = pvox_conversion_test::fixedToday, .threads = 1});
      for (const std::size_t threads : {std::size_t{0}, std::size_t{2}, std::size_t{8}}) {
        const PvoxConversionResult many = PvoxGenealogyService::convertGedcom(
            text, true, name, {.today = pvox_conversion_test::fixedToday, .threads = threads});
        // Compared inside EXPECT_TRUE so that a mismatch names the file and thread count without
        // printing two whole documents.
        EXPECT_TRUE(many.text == one.text) << item.path() << " on " << threads << " threads";
        EXPECT_EQ(flat(many.report), flat(one.report)) << item.path() << " on " << threads << " threads";
        EXPECT_EQ(many.report.warnings, one.report.warnings) << item.path() << " on " << threads << " threads";
      }
    }
  }
  EXPECT_GT(files, 2);
}

// Bad input converts or fails with a clear error; nothing recurses.
TEST(Conversion, AMegabyteOfCarriageReturns) {
  const PvoxConversionResult result = convert(std::string(1 << 20, '\r'));
  EXPECT_EQ(keysAt(pelvox::parse(result.text), "sources"), (std::vector<std::string>{"file"}));
}

TEST(Conversion, HundredThousandNestedLevelsFailCleanly) {
  std::string gedcom = "0 HEAD\n";
  for (int level = 1; level <= 100000; ++level) gedcom += std::to_string(level) + " _X v\n";
  try {
    convert(gedcom);
    // FAIL() returns from the test and throws nothing, so the catch below sees only conversion
    // errors. An exception of another type escapes it and fails the test.
    FAIL() << "converted";
  } catch (const PvoxConversionException& e) {
    EXPECT_EQ(std::string(e.what()), "line 1001: GEDCOM lines nested deeper than 1000 levels cannot be converted");
  }
}

TEST(Conversion, DeepButConvertibleNesting) {
  std::string gedcom = "0 HEAD\n";
  // Stops at level 999, which makes 1000 levels with HEAD: the deepest nesting that still
  // converts, one short of the failing case above.
  for (int level = 1; level < 1000; ++level) gedcom += std::to_string(level) + " _X v\n";
  const PvoxConversionResult result = convert(gedcom);
  const std::string note = show(bodyAt(pelvox::parse(result.text), "sources.file.note"));
  // The colon right after the third _X pins this to the marker of level 3, since deeper paths
  // continue with another dot there.
  EXPECT_NE(note.find("GEDCOM HEAD._X._X._X: v"), std::string::npos);
}

}  // namespace
