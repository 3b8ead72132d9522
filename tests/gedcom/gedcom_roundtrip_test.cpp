// Round trips of real GEDCOM files through the reader and the writer's rules
// for changed records, and malformed input that must still give a document.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_decoding.h"
#include "base/utf8.h"
#include "gedcom/gedcom_line.h"
#include "gedcom/gedcom_service.h"
#include "gedcom/rule_written.h"
#include "support/test_support.h"

namespace {

using gedcom_line::GedcomLine;

CalendarDate fixedToday() { return CalendarDate{.year = 2024, .month = 3, .day = 3}; }

// Written by the rules for changed records: a file read and written
// unchanged is given back as it stood (tests/tree_state), so these round
// trips check what an edit's save keeps.
std::string write(const GedcomDocument& doc) { return GedcomService::serialize(ruleWritten(doc), {}, fixedToday); }

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    lines.push_back(text.substr(start, end - start));
    start = end;
    if (start < text.size()) start += (text[start] == '\r' && start + 1 < text.size() && text[start + 1] == '\n') ? 2 : 1;
  }
  return lines;
}

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  return text && !text->empty() ? text : std::nullopt;
}

void expectSameEvent(const std::optional<GedcomEvent>& a, const std::optional<GedcomEvent>& b, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(a.has_value(), b.has_value());
  if (!a) return;
  EXPECT_EQ(nonEmpty(a->date()), nonEmpty(b->date()));
  EXPECT_EQ(nonEmpty(a->place()), nonEmpty(b->place()));
  EXPECT_EQ(a->extraLines(), b->extraLines());
}

void expectSameIndividual(const GedcomIndividual& a, const GedcomIndividual& b) {
  SCOPED_TRACE(a.id());
  EXPECT_EQ(a.id(), b.id());
  // A person without a NAME is written with the placeholder "/Unknown/",
  // which reads back as a surname.
  if (a.nameValue() || b.nameValue() != a.gedcomName()) {
    EXPECT_EQ(a.nameValue(), b.nameValue());
    EXPECT_EQ(a.givenName(), b.givenName());
    EXPECT_EQ(a.surname(), b.surname());
  }
  EXPECT_EQ(a.nameExtraLines(), b.nameExtraLines());
  EXPECT_EQ(a.sex(), b.sex());
  expectSameEvent(a.birth(), b.birth(), "birth");
  expectSameEvent(a.death(), b.death(), "death");
  EXPECT_EQ(a.spouseFamilyIds(), b.spouseFamilyIds());
  EXPECT_EQ(a.childFamilyIds(), b.childFamilyIds());
  EXPECT_EQ(nonEmpty(a.notes()), nonEmpty(b.notes()));
  // A change record without a date is dated today when written.
  if (a.changeDate() || a.changeNotes().empty()) {
    EXPECT_EQ(a.changeDate(), b.changeDate());
  }
  EXPECT_EQ(a.changeNotes(), b.changeNotes());
  ASSERT_EQ(a.media().size(), b.media().size());
  for (std::size_t i = 0; i < a.media().size(); ++i) {
    const auto& x = a.media()[i];
    const auto& y = b.media()[i];
    EXPECT_EQ(x.file(), y.file());
    EXPECT_EQ(nonEmpty(x.form()), nonEmpty(y.form()));
    EXPECT_EQ(nonEmpty(x.title()), nonEmpty(y.title()));
    EXPECT_EQ(x.pixelCrop(), y.pixelCrop());
    EXPECT_EQ(x.crop(), y.crop());
    EXPECT_EQ(x.primary(), y.primary());
  }
  EXPECT_EQ(a.extraLines(), b.extraLines());
}

void expectSameFamily(const GedcomFamily& a, const GedcomFamily& b) {
  SCOPED_TRACE(a.id());
  EXPECT_EQ(a.id(), b.id());
  EXPECT_EQ(a.husbandId(), b.husbandId());
  EXPECT_EQ(a.wifeId(), b.wifeId());
  EXPECT_EQ(a.childrenIds(), b.childrenIds());
  expectSameEvent(a.marriage(), b.marriage(), "marriage");
  EXPECT_EQ(a.extraLines(), b.extraLines());
}

bool isCharLine(std::string_view raw) {
  GedcomLine line;
  return gedcom_line::tokenize(raw, line) && line.level == 1 && line.tag == "CHAR";
}

void expectSameDocument(const GedcomDocument& a, const GedcomDocument& b) {
  ASSERT_EQ(a.individuals().size(), b.individuals().size());
  for (std::size_t i = 0; i < a.individuals().size(); ++i) {
    expectSameIndividual(a.individuals().entryAt(i).second, b.individuals().entryAt(i).second);
  }
  ASSERT_EQ(a.families().size(), b.families().size());
  for (std::size_t i = 0; i < a.families().size(); ++i) {
    expectSameFamily(a.families().entryAt(i).second, b.families().entryAt(i).second);
  }
  EXPECT_EQ(a.nextIndiNum(), b.nextIndiNum());
  EXPECT_EQ(a.nextFamNum(), b.nextFamNum());
  // A document without a stored header is written with the default one.
  if (a.headerLines().empty()) {
    EXPECT_EQ(b.headerLines().size(), 8u);
    EXPECT_EQ(b.headerLines().front(), "0 HEAD");
    EXPECT_EQ(a.passthroughRecords(), b.passthroughRecords());
    return;
  }
  ASSERT_EQ(a.headerLines().size(), b.headerLines().size());
  for (std::size_t i = 0; i < a.headerLines().size(); ++i) {
    if (isCharLine(a.headerLines()[i])) {
      // The line read, unless the text no longer fits its character set.
      if (b.headerLines()[i] != a.headerLines()[i]) {
        EXPECT_EQ(b.headerLines()[i], "1 CHAR UTF-8");
      }
    } else {
      EXPECT_EQ(a.headerLines()[i], b.headerLines()[i]);
    }
  }
  EXPECT_EQ(a.passthroughRecords(), b.passthroughRecords());
}

// A line compared by level, id, tag and trimmed value.
std::string lineKey(const GedcomLine& line) {
  return std::to_string(line.level) + "|" + std::string(line.xref) + "|" + std::string(line.tag) + "|" +
         std::string(gedcom_line::trimView(line.value));
}

bool contains(std::initializer_list<std::string_view> set, std::string_view tag) {
  return std::find(set.begin(), set.end(), tag) != set.end();
}

// Every line of `input` that `output` lacks must be one the reader drops or
// the writer leaves out; returns the others.
std::vector<std::string> unexplainedLosses(std::string_view input, std::string_view output) {
  std::map<std::string, int> written;
  GedcomLine line;
  for (const auto physical : splitLines(output)) {
    if (gedcom_line::tokenize(physical, line)) ++written[lineKey(line)];
  }
  std::vector<GedcomLine> lines;
  for (const auto physical : splitLines(input)) {
    if (gedcom_line::tokenize(physical, line)) lines.push_back(line);
  }
  std::size_t lastHead = lines.size();
  std::map<std::string, std::size_t> lastRecordWithId;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].level != 0) continue;
    if (lines[i].tag == "HEAD") lastHead = i;
    if ((lines[i].tag == "INDI" || lines[i].tag == "FAM") && !lines[i].xref.empty()) {
      lastRecordWithId[std::string(lines[i].tag) + std::string(lines[i].xref)] = i;
    }
  }
  // Lines the rules allow to be lost use up written lines only after every
  // other line has, so that a dropped line never takes a kept line's match.
  std::vector<std::string> unexplained;
  std::vector<bool> mayBeLost(lines.size(), false);
  std::vector<std::string> describe(lines.size());
  std::vector<std::pair<std::int64_t, std::string>> stack;  // (level, tag) of the open lines
  bool inRecord = false;
  std::size_t recordStart = 0;
  std::string_view levelOneValue;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const GedcomLine& l = lines[i];
    if (l.level <= 0) {
      inRecord = l.level == 0 && l.tag != "TRLR";
      recordStart = i;
      stack.clear();
    }
    while (!stack.empty() && stack.back().first >= l.level) stack.pop_back();
    const bool orphan = !stack.empty() && stack.back().first != l.level - 1;
    stack.emplace_back(l.level, std::string(l.tag));
    mayBeLost[i] = true;
    if (!inRecord) continue;  // outside any record, or the trailer
    const GedcomLine& head = lines[recordStart];
    const std::string_view recordTag = head.tag;
    if (recordTag == "HEAD") {
      if (recordStart != lastHead || (l.level == 1 && l.tag == "CHAR")) continue;
    }
    const bool modelled = (recordTag == "INDI" || recordTag == "FAM") && !head.xref.empty();
    if (modelled) {
      if (lastRecordWithId[std::string(recordTag) + std::string(head.xref)] != recordStart) continue;
      const std::string_view top = stack.size() > 1 ? std::string_view(stack[1].second) : std::string_view();
      const std::string_view second = stack.size() > 2 ? std::string_view(stack[2].second) : std::string_view();
      const bool plainLink = l.level == 1 && (l.tag == "FAMC" || l.tag == "FAMS") &&
                             (i + 1 >= lines.size() || lines[i + 1].level <= 1);
      if (plainLink) continue;
      if (orphan && stack.size() <= 3) continue;
      // Rebuilt by design: the change record's time, the sex as M, F or U,
      // the first note's continuations (cut anew), and "Y" or nothing on an
      // event line.
      if (top == "CHAN" && l.level > 1 && !(l.level == 2 && contains({"DATE", "NOTE"}, l.tag)) &&
          !(second == "NOTE" && l.level == 3)) {
        continue;
      }
      if (top == "SEX") continue;
      if (contains({"CONT", "CONC"}, l.tag) || (l.level == 1 && l.tag == "NOTE")) continue;
      if (l.level == 1 && contains({"BIRT", "DEAT", "MARR"}, l.tag) &&
          contains({"", "Y"}, gedcom_line::trimView(l.value))) {
        continue;
      }
      if (l.level == 2 && contains({"GIVN", "SURN"}, l.tag) && gedcom_line::trimView(l.value).empty()) continue;
      // A link to a shared object is written inline, without its pointer
      // and its own title; a primary mark is written as Y.
      if (l.level == 1) levelOneValue = gedcom_line::trimView(l.value);
      const bool pointerLink = top == "OBJE" && !levelOneValue.empty() && levelOneValue.front() == '@';
      if (pointerLink && l.level == 1) continue;
      if (pointerLink && l.level == 2 && l.tag == "TITL") continue;
      if (top == "OBJE" && l.level == 2 && l.tag == "_PRIM") continue;
    }
    mayBeLost[i] = false;
    describe[i] = std::string(recordTag) + " " + std::string(head.xref) + ": " + std::string(l.raw);
  }
  for (const bool pass : {false, true}) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (mayBeLost[i] != pass) continue;
      const auto it = written.find(lineKey(lines[i]));
      if (it != written.end() && it->second > 0) {
        --it->second;
      } else if (!pass) {
        unexplained.push_back(describe[i]);
      }
    }
  }
  return unexplained;
}

// Every part of every modelled note and change note is at most 200 UTF-16 units.
void expectShortNoteParts(const GedcomDocument& doc) {
  for (const auto& [id, person] : doc.individuals()) {
    if (!person.notes() && person.changeNotes().empty()) continue;
    GedcomDocument::Fields only;
    only.individuals.insertOrAssign(id, GedcomIndividual(GedcomIndividual::Fields{
                                            .id = id,
                                            .notes = person.notes(),
                                            .changeDate = person.changeDate(),
                                            .changeNotes = person.changeNotes(),
                                        }));
    GedcomLine line;
    const std::string text = write(GedcomDocument(std::move(only)));
    for (const auto physical : splitLines(text)) {
      if (!gedcom_line::tokenize(physical, line)) continue;
      if (line.tag == "NOTE" || line.tag == "CONT" || line.tag == "CONC") {
        EXPECT_LE(base::utf16Length(line.value), 200u) << id;
      }
    }
  }
}

TEST(GedcomRoundTrip, EveryTestFileReachesAFixedPointAndKeepsItsData) {
  VELDRA_REQUIRE_TESTDATA(dir);
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "gedcom")) {
    if (!entry.is_regular_file()) continue;
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (extension != ".ged") continue;
    ++files;
    SCOPED_TRACE(entry.path().string());
    const std::string text = base::decodeText(test_support::readFile(entry.path()));
    const GedcomDocument first = GedcomService::parse(text, entry.path().filename().string());
    const std::string once = write(first);
    const GedcomDocument second = GedcomService::parse(once, entry.path().filename().string());
    const std::string twice = write(second);

    EXPECT_TRUE(base::isValidUtf8(once));
    EXPECT_EQ(once.find('\r'), std::string::npos);
    ASSERT_GE(once.size(), 7u);
    EXPECT_EQ(once.substr(once.size() - 7), "0 TRLR\n");

    // One cycle reaches the fixed point, except where a placeholder (the
    // unknown name, today's change date) was written that reads back as data.
    bool placeholder = false;
    for (const auto& [id, person] : first.individuals()) {
      if (!person.nameValue() || (!person.changeDate() && !person.changeNotes().empty())) placeholder = true;
    }
    if (placeholder && once != twice) {
      const std::string thrice = write(GedcomService::parse(twice, std::nullopt));
      EXPECT_EQ(twice, thrice);
    } else {
      EXPECT_EQ(once, twice);
    }

    expectSameDocument(first, second);
    const std::string_view withoutMark =
        std::string_view(text).substr(std::string_view(text).substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0);
    for (const auto& loss : unexplainedLosses(withoutMark, once)) ADD_FAILURE() << "lost: " << loss;
    expectShortNoteParts(first);

    // A file with a byte-order mark keeps its header.
    if (std::string_view(text).substr(0, 3) == "\xEF\xBB\xBF" || text.find("0 HEAD") != std::string::npos) {
      if (text.find("0 HEAD") != std::string::npos) {
        EXPECT_FALSE(first.headerLines().empty());
      }
    }
  }
  EXPECT_GE(files, 10);
}

TEST(GedcomRoundTrip, TortureTestIsReadInFull) {
  VELDRA_REQUIRE_TESTDATA(dir);
  const std::string text =
      base::decodeText(test_support::readFile(dir / "gedcom" / "torture-test-55" / "TGC551LF.ged"));
  const GedcomDocument doc = GedcomService::parse(text, "TGC551LF.ged");
  EXPECT_GT(doc.individuals().size(), 10u);
  EXPECT_GT(doc.families().size(), 3u);
  EXPECT_FALSE(doc.headerLines().empty());
  EXPECT_FALSE(doc.passthroughRecords().empty());
  // The same file with CR line ends reads the same.
  const std::string crOnly =
      base::decodeText(test_support::readFile(dir / "gedcom" / "torture-test-55" / "TGC551.ged"));
  const GedcomDocument fromCr = GedcomService::parse(crOnly, "TGC551.ged");
  EXPECT_EQ(write(doc), write(fromCr));
}

// The samples in UTF-16 read as the same sample in UTF-8 (their headers
// name different character sets), and an ANSEL file's accents come out as
// the characters its notes describe.
TEST(GedcomRoundTrip, FilesInOtherEncodingsAreDecoded) {
  VELDRA_REQUIRE_TESTDATA(dir);
  const auto readFile = [&](const char* path) {
    return GedcomService::parse(base::decodeText(test_support::readFile(dir / "gedcom" / path)), std::nullopt);
  };
  const GedcomDocument utf8 = readFile("samples-555/555SAMPLE.GED");
  ASSERT_GT(utf8.individuals().size(), 0u);
  for (const char* path : {"samples-555/555SAMPLE16LE.GED", "samples-555/555SAMPLE16BE.GED"}) {
    SCOPED_TRACE(path);
    const GedcomDocument doc = readFile(path);
    ASSERT_EQ(doc.individuals().size(), utf8.individuals().size());
    for (std::size_t i = 0; i < doc.individuals().size(); ++i) {
      EXPECT_EQ(doc.individuals().entryAt(i).second.nameValue(), utf8.individuals().entryAt(i).second.nameValue());
    }
    EXPECT_EQ(doc.families().size(), utf8.families().size());
  }

  const GedcomDocument ansel = readFile("torture-test-55/TGC55CLF.ged");
  std::string notes;
  for (const auto& record : ansel.passthroughRecords()) {
    for (const auto& line : record) notes += line + "\n";
  }
  EXPECT_TRUE(base::isValidUtf8(notes));
  for (const std::string expected : {"A1 slash l - uppercase (\xC5\x81)", "B6 ligature oe - lowercase (\xC5\x93)",
                                     "CF es zet (\xC3\x9F)", "C3 copyright symbol (\xC2\xA9)"}) {
    EXPECT_NE(notes.find(expected), std::string::npos) << expected;
  }
  // The acute (E2) on a to e: composed where a precomposed letter exists,
  // else after its letter.
  EXPECT_NE(notes.find("\xC3\xA1" "b\xCC\x81\xC4\x87" "d\xCC\x81\xC3\xA9"), std::string::npos);
}

TEST(GedcomRoundTrip, MalformedInputStillGivesADocument) {
  static constexpr char kBadBytes[] = "0 @I1@ INDI\n1 NAME \xFF\xFE /\xC3/\n1 SEX \xE2\x80\n0 TRLR\n\0\0\0";
  const std::string hugeLine(2'000'000, 'x');
  std::string deepJumps = "0 @I1@ INDI\n";
  for (int level = 1; level < 5000; level += 7) deepJumps += std::to_string(level) + " NAME x\n";
  std::string deepNesting = "0 @I1@ INDI\n";
  for (int level = 1; level < 20000; ++level) deepNesting += std::to_string(level) + " NOTE x\n";
  const std::string inputs[] = {
      hugeLine,
      "0 HEAD\n" + hugeLine + "\n0 TRLR",
      "0 @I1@ INDI\n99999999999999999999999 NAME x\n-99999999999999999999 X\n1 NAME a /b/\n",
      "0 @I1@ INDI\n-1 NAME x\n1 NAME y\n0 @F1@ FAM\n1 CHIL @I1@\n",
      "0\n0 \n0 @\n0 @@\n0 @@ INDI\n1 \n1 @X@\n 1 NOTE\n\t\t2 CONC\n0 @I1@ \n",
      deepJumps,
      deepNesting,
      std::string(kBadBytes, sizeof kBadBytes - 1),
      "0 @I1@ INDI\n1 OBJE @M1@\n2 CROP\n3 TOP 99999999999999999999\n0 @M1@ OBJE\n1 FILE a.jpg\n",
      "0 @I1@ INDI\n1 OBJE\n2 CROP\n3 WIDTH -9223372036854775808\n2 FILE a.jpg\n",
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.substr(0, 60));
    GedcomDocument doc;
    ASSERT_NO_THROW(doc = GedcomService::parse(input, std::nullopt));
    const std::string out = write(doc);
    EXPECT_EQ(out.substr(out.size() - 7), "0 TRLR\n");
    const std::string again = write(GedcomService::parse(out, std::nullopt));
    EXPECT_EQ(write(GedcomService::parse(again, std::nullopt)), again);
  }
}

}  // namespace
