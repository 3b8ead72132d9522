// A file opened, one person edited as the person form edits, and saved:
// the saved text differs from the file only in that person's edited name
// and change record.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "gedcom/gedcom_reading.h"
#include "gedcom/gedcom_service.h"
#include "support/test_support.h"
#include "tree_state/tree_edits.h"

namespace save_round_trip {

using Lines = std::vector<std::string>;

const LocalMoment kNow{.date = {.year = 2026, .month = 12, .day = 18}, .hour = 9, .minute = 5, .second = 7};

std::optional<std::string> shown(const std::optional<std::string>& text) {
  std::string trimmed = base::trim(text.value_or(""));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// What the person form hands over when only the given name was changed: it
// shows every field of the person and gives each back trimmed.
tree_edits::IndividualUpdate givenNameChanged(const GedcomIndividual& p, const std::string& given) {
  tree_edits::IndividualUpdate u;
  u.givenName = given;
  u.surname = base::trim(p.surname());
  if (p.sex()) u.sex = FieldChange<std::string>::set(*p.sex());
  if (const auto notes = shown(p.notes())) u.notes = FieldChange<std::string>::set(*notes);
  const auto input = [](const std::optional<GedcomEvent>& event) -> std::optional<tree_edits::EventInput> {
    if (!event || (!shown(event->date()) && !shown(event->place()))) return std::nullopt;
    return tree_edits::EventInput{shown(event->date()), shown(event->place()), event->withinYears()};
  };
  if (const auto birth = input(p.birth())) u.birth = FieldChange<tree_edits::EventInput>::set(*birth);
  u.deceased = p.isDeceased();
  if (const auto death = input(p.death()); death && u.deceased) {
    u.death = FieldChange<tree_edits::EventInput>::set(*death);
  }
  u.changedAt = kNow;
  return u;
}

// The lines of a text, each with its own line end (CR LF, CR or LF).
Lines linesOf(std::string_view text) {
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      end = text.size();
    } else {
      end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string withoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// The lines only one of two texts has, in a stretch between what both share
// at the start and at the end, with where that stretch begins.
struct Difference {
  std::size_t from = 0;
  Lines removed;
  Lines added;
};

Difference differenceOf(std::string_view before, std::string_view after) {
  const Lines a = linesOf(before);
  const Lines b = linesOf(after);
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  Difference d;
  d.from = head;
  for (std::size_t i = head; i < a.size() - tail; ++i) d.removed.push_back(withoutLineEnd(a[i]));
  for (std::size_t i = head; i < b.size() - tail; ++i) d.added.push_back(withoutLineEnd(b[i]));
  return d;
}

// The lines of `one` that `other` lacks, counted.
Lines onlyIn(const Lines& one, const Lines& other) {
  std::multiset<std::string> rest(other.begin(), other.end());
  Lines out;
  for (const auto& line : one) {
    const auto found = rest.find(line);
    if (found == rest.end()) {
      out.push_back(line);
    } else {
      rest.erase(found);
    }
  }
  return out;
}

bool isNameOrChange(std::string_view line) {
  for (const std::string_view start : {"1 NAME ", "2 GIVN ", "1 CHAN", "2 DATE ", "3 TIME "}) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

// A file with old Macintosh line ends (a lone CR) is saved with line feeds.
std::string loneCrAsLineFeed(std::string text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) text[i] = '\n';
  }
  return text;
}

std::set<std::string> deceasedIn(const GedcomDocument& doc) {
  std::set<std::string> ids;
  for (const auto& [id, person] : doc.individuals()) {
    if (person.isDeceased()) ids.insert(id);
  }
  return ids;
}

std::vector<std::filesystem::path> gedcomFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"gedcom", "real"}) {
    if (!std::filesystem::is_directory(dir / folder)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / folder)) {
      std::string extension = entry.path().extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
      if (entry.is_regular_file() && extension == ".ged") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Every real file: saved unchanged, it is given back as it was decoded; with
// one given name edited, only that person's NAME (and GIVN) lines and its
// change record differ. A file in a character set other than UTF-8 is
// compared as decoded, since it is saved in UTF-8; its character set line
// then says so unless the text is all ASCII. A file with lone CR line ends
// is compared with line feeds in their place.
TEST(SaveRoundTrip, EveryRealFileChangesOnlyByTheEdit) {
  VELDRA_REQUIRE_TESTDATA(dir);
  const auto files = gedcomFiles(dir);
  ASSERT_GE(files.size(), 10u);
  std::size_t edited = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    const std::string bytes = test_support::readFile(path);
    const std::string text = loneCrAsLineFeed(GedcomReading::decodeFile(bytes));
    const bool utf8 = text == bytes;
    const GedcomDocument opened = GedcomReading::read(text, path.filename().string()).document;

    const Difference unchanged = differenceOf(text, GedcomService::serialize(opened));
    for (const auto& line : onlyIn(unchanged.removed, unchanged.added)) {
      EXPECT_TRUE(!utf8 && line.starts_with("1 CHAR ")) << "changed on a save without edits: " << line;
    }
    if (opened.individuals().empty()) continue;
    ++edited;

    const GedcomIndividual& first = opened.individuals().entryAt(0).second;
    const std::string given = first.givenName().empty() ? "Zed" : first.givenName() + " Zed";
    const auto changed = tree_edits::updateIndividual(opened, first.id(), givenNameChanged(first, given));
    ASSERT_TRUE(changed);
    const std::string saved = GedcomService::serialize(*changed);
    const Difference d = differenceOf(text, saved);
    for (const auto& line : onlyIn(d.removed, d.added)) {
      EXPECT_TRUE(isNameOrChange(line) || (!utf8 && line.starts_with("1 CHAR "))) << "lost: " << line;
    }
    const Lines added = onlyIn(d.added, d.removed);
    for (const auto& line : added) {
      EXPECT_TRUE(isNameOrChange(line) || (!utf8 && line.starts_with("1 CHAR "))) << "added: " << line;
    }
    EXPECT_NE(std::find(added.begin(), added.end(), "2 DATE 18 DEC 2026"), added.end());
    EXPECT_NE(std::find(added.begin(), added.end(), "3 TIME 09:05:07"), added.end());

    // The edited person reads back as edited, and everyone else as before.
    const GedcomDocument reopened = GedcomReading::read(saved, path.filename().string()).document;
    ASSERT_EQ(reopened.individuals().size(), opened.individuals().size());
    EXPECT_EQ(reopened.individuals().at(first.id()).givenName(), given);
    EXPECT_EQ(reopened.individuals().at(first.id()).surname(), first.surname());
    EXPECT_EQ(deceasedIn(reopened), deceasedIn(opened));
    EXPECT_EQ(reopened.fileForm().byteOrderMark, opened.fileForm().byteOrderMark);
  }
  EXPECT_GE(edited, 10u);
}

// Small files, each showing one thing an edit's save must leave as it was:
// the edit is the given name of @I1@, saved at 09:05:07 on 18 Dec 2026.
TEST(SaveRoundTrip, WhatTheEditDidNotTouchStandsAsItWas) {
  const struct {
    const char* name;
    std::string text;
    Lines removed;
    Lines added;
  } cases[] = {
      {"the change record's time: another person's stays, the edited one's is new",
       "0 HEAD\n0 @I1@ INDI\n1 NAME Ann /Bell/\n1 CHAN\n2 DATE 1 MAR 2018\n3 TIME 20:26:18\n"
       "0 @I2@ INDI\n1 NAME Bo /Bell/\n1 CHAN\n2 DATE 2 MAR 2018\n3 TIME 10:00:00\n0 TRLR\n",
       {"1 NAME Ann /Bell/", "2 DATE 1 MAR 2018", "3 TIME 20:26:18"},
       {"1 NAME Zoe /Bell/", "2 DATE 18 DEC 2026", "3 TIME 09:05:07"}},
      {"a bare death line stays bare, and the person alive",
       "0 HEAD\n0 @I1@ INDI\n1 NAME Ann /Bell/\n1 DEAT\n1 SEX F\n0 @I2@ INDI\n1 NAME Bo /Bell/\n1 DEAT\n0 TRLR\n",
       {"1 NAME Ann /Bell/"},
       {"1 NAME Zoe /Bell/", "1 CHAN", "2 DATE 18 DEC 2026", "3 TIME 09:05:07"}},
      {"the surname keeps the NAME value's spelling; its part keeps its own",
       "0 HEAD\n0 @I1@ INDI\n1 NAME Ann Eve /Schlossberg/ Jr.\n2 GIVN Ann, Eve\n2 SURN SCHLOSSBERG\n2 NSFX Jr.\n"
       "1 SEX F\n0 TRLR\n",
       {"1 NAME Ann Eve /Schlossberg/ Jr.", "2 GIVN Ann, Eve"},
       {"1 NAME Zoe /Schlossberg/ Jr.", "2 GIVN Zoe", "1 CHAN", "2 DATE 18 DEC 2026", "3 TIME 09:05:07"}},
      {"lone CR line ends become line feeds",
       "0 HEAD\r0 @I1@ INDI\r1 NAME Ann /Bell/\r1 SEX F\r0 TRLR\r",
       {"1 NAME Ann /Bell/"},
       {"1 NAME Zoe /Bell/", "1 CHAN", "2 DATE 18 DEC 2026", "3 TIME 09:05:07"}},
      {"a byte-order mark and CR LF line ends stay",
       "\xEF\xBB\xBF" "0 HEAD\r\n1 CHAR UTF-8\r\n0 @I1@ INDI\r\n1 NAME Ann /Bell/\r\n1 BIRT\r\n2 DATE 1900\r\n"
       "3 TIME 10:00\r\n0 TRLR\r\n",
       {"1 NAME Ann /Bell/"},
       {"1 NAME Zoe /Bell/", "1 CHAN", "2 DATE 18 DEC 2026", "3 TIME 09:05:07"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GedcomDocument opened = GedcomReading::read(c.text, "t.ged").document;
    const GedcomIndividual& ann = opened.individuals().at("@I1@");
    const auto edited = tree_edits::updateIndividual(opened, "@I1@", givenNameChanged(ann, "Zoe"));
    ASSERT_TRUE(edited);
    const std::string saved = GedcomService::serialize(*edited);
    const std::string expected = loneCrAsLineFeed(c.text);
    EXPECT_EQ(GedcomService::serialize(opened), expected);
    const Difference d = differenceOf(expected, saved);
    EXPECT_EQ(onlyIn(d.removed, d.added), c.removed);
    EXPECT_EQ(onlyIn(d.added, d.removed), c.added);
    EXPECT_EQ(saved.starts_with("\xEF\xBB\xBF"), c.text.starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(saved.find("\r\n") != std::string::npos, c.text.find("\r\n") != std::string::npos);
    const GedcomDocument reopened = GedcomReading::read(saved, "t.ged").document;
    EXPECT_EQ(deceasedIn(reopened), deceasedIn(opened));
  }
}

// The mark of a file in UTF-16 or UTF-8 reaches the reader, which notes it.
TEST(SaveRoundTrip, AByteOrderMarkOfAnyKindIsKeptAsUtf8) {
  const std::string utf16le("\xFF\xFE" "0\0 \0H\0E\0A\0D\0\n\0", 16);
  for (const std::string& bytes : {utf16le, std::string("\xEF\xBB\xBF" "0 HEAD\n")}) {
    const GedcomDocument doc = GedcomReading::read(GedcomReading::decodeFile(bytes), "t.ged").document;
    EXPECT_TRUE(doc.fileForm().byteOrderMark);
    EXPECT_EQ(GedcomService::serialize(doc), "\xEF\xBB\xBF" "0 HEAD\n0 TRLR\n");
  }
  EXPECT_FALSE(GedcomReading::read(GedcomReading::decodeFile("0 HEAD\n"), "t.ged").document.fileForm().byteOrderMark);
}

}  // namespace save_round_trip
