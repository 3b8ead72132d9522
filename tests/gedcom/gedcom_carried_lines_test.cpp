// Lines that stand under modelled lines (a place's coordinates, a child's
// relation codes, a photo's caption) are read with their owner, written right
// under it, and left out once the owner has changed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gedcom/gedcom_service.h"
#include "gedcom/rule_written.h"

namespace {

using Lines = std::vector<std::string>;

// The last line gets its LF too. recordLines and the whole-line searches below rely on each line
// ending that way; an empty list gives an empty text.
std::string join(const Lines& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// Passed to serialize as its source of today's date, so that two writes of one document can be
// compared as plain strings on whatever day the tests run.
CalendarDate fixedToday() { return CalendarDate{.year = 2024, .month = 3, .day = 3}; }
// Written by the rules for a changed record, which place carried lines.
std::string write(const GedcomDocument& doc) { return GedcomService::serialize(ruleWritten(doc), {}, fixedToday); }

// John's record mixes modelled lines with deeper ones that hang under them: a source under GIVN, a
// note under SURN, a map under PLAC, a source with a page under NOTE. Apart from the FAMS line
// that fixtureText adds, the lines already stand in the order the writer gives them.
const Lines kPerson = {
    "0 @I1@ INDI",
    "1 NAME John /Smith/",
    "2 GIVN John",
    "3 SOUR @S1@",
    "2 SURN Smith",
    "3 NOTE Spelled Smyth in the register",
    "1 SEX M",
    "1 BIRT Birth date needs to be confirmed",
    "2 DATE 12 MAR 1901",
    "3 SOUR @S2@",
    "2 PLAC Leeds",
    "3 MAP",
    "4 LATI N53.8",
    "4 LONG W1.55",
    "3 NOTE Town centre",
    "2 SOUR @S1@",
    "1 NOTE First line",
    "2 CONT second",
    "2 SOUR @S3@",
    "3 PAGE 7",
    "1 OBJE",
    "2 FILE photos/john.jpg",
    "2 FORM jpg",
    "2 TITL John at ten",
    "2 NOTE Taken at the fair",
    "2 _DATE 1911",
};

// This is also the expected output of the write test, compared line by line, so a line added here
// must stand where the writer would put it. It holds two DATE lines on purpose, each with its own
// note, to show which one counts.
const Lines kFamily = {
    "0 @F1@ FAM",
    "1 HUSB @I1@",
    "2 _PREF Y",
    "1 WIFE @I2@",
    "2 NOTE second wife",
    "1 MARR",
    "2 DATE 1 JUN 1925",
    "3 NOTE church ceremony",
    "2 DATE 3 JUN 1925",
    "3 NOTE civil ceremony",
    "2 PLAC Register office",
    "1 CHIL @I3@",
    "2 _FREL Natural",
    "2 _MREL Natural",
    "1 CHIL @I4@",
    "2 _FREL Adopted",
    "2 _MREL Step",
    "2 SLGC",
    "3 DATE 1950",
};

// Mary links to the shared object @M1@ and puts lines of her own under the link; Ann and Tom are
// the two children whose CHIL lines carry relation codes.
const Lines kOthers = {
    "0 @I2@ INDI", "1 NAME Mary /Jones/", "2 GIVN Mary", "2 SURN Jones", "1 FAMS @F1@", "1 OBJE @M1@",
    "2 _PRIM Y",   "2 NOTE Her wedding photograph", "0 @I3@ INDI", "1 NAME Ann /Smith/", "2 GIVN Ann",
    "2 SURN Smith", "1 FAMC @F1@", "0 @I4@ INDI", "1 NAME Tom /Smith/", "2 GIVN Tom", "2 SURN Smith",
    "1 FAMC @F1@",
};

// The fixture as a file: the header, the people, the family, a shared media
// object and the trailer.
std::string fixtureText() {
  // The object @M1@ is added last, after Mary's link to it, so the reader has to resolve a link to
  // a record that stands further down.
  Lines all = {"0 HEAD", "1 CHAR UTF-8"};
  for (const auto& line : kPerson) all.push_back(line);
  // Added behind John's photo, this level-1 line still belongs to @I1@. The writer places it
  // before the NOTE, which is why the expected record in the write test differs in order from
  // kPerson.
  all.push_back("1 FAMS @F1@");
  for (const auto& line : kOthers) all.push_back(line);
  for (const auto& line : kFamily) all.push_back(line);
  for (const std::string line : {"0 @M1@ OBJE", "1 FORM jpg", "1 FILE photos/wedding.jpg", "0 TRLR"}) {
    all.push_back(line);
  }
  return join(all);
}

GedcomDocument fixture() { return GedcomService::parse(fixtureText(), "f.ged"); }

// The lines of one record in a written text, from its level-0 line up to the next.
Lines recordLines(const std::string& text, const std::string& head) {
  // Stays empty when the head line is not found, so a missing record shows up as a failed
  // comparison with the expected lines.
  Lines out;
  std::size_t pos = text.find(head + "\n");
  if (pos == std::string::npos) return out;
  while (pos < text.size()) {
    // The text must end in LF. With no line end left, end would be npos, and end + 1 would wrap to
    // 0 and send the scan back to the start.
    const std::size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end - pos);
    // The head itself starts with "0 ", so the test for the next record applies once the head has
    // been stored.
    if (!out.empty() && line.rfind("0 ", 0) == 0) break;
    out.push_back(line);
    pos = end + 1;
  }
  return out;
}

TEST(GedcomCarriedLines, AreReadWithTheirOwner) {
  const GedcomDocument doc = fixture();
  const GedcomIndividual& john = doc.individuals().at("@I1@");
  // The owner is the value the lines were read under. The edits further down change such a value
  // and expect the lines to go with it.
  EXPECT_EQ(john.givenNameLines().owner(), "John");
  EXPECT_EQ(john.givenNameLines().lines(), (Lines{"3 SOUR @S1@"}));
  EXPECT_EQ(john.surnameLines().lines(), (Lines{"3 NOTE Spelled Smyth in the register"}));
  const GedcomEvent& birth = *john.birth();
  // The text on the BIRT line is kept apart from date and place.
  EXPECT_EQ(birth.lineValue(), "Birth date needs to be confirmed");
  EXPECT_EQ(birth.dateLines().lines(), (Lines{"3 SOUR @S2@"}));
  EXPECT_EQ(birth.placeLines().owner(), "Leeds");
  // The block is stored flat, with the level numbers still in the lines: LATI and LONG at level 4
  // follow the MAP at level 3 they belong to.
  EXPECT_EQ(birth.placeLines().lines(), (Lines{"3 MAP", "4 LATI N53.8", "4 LONG W1.55", "3 NOTE Town centre"}));
  // A level-2 source belongs to the event as a whole, not to its date or place, so it must survive
  // an edit of either one.
  EXPECT_EQ(birth.extraLines(), (Lines{"2 SOUR @S1@"}));
  EXPECT_EQ(john.notes(), "First line\nsecond");
  EXPECT_EQ(john.noteLines().lines(), (Lines{"2 SOUR @S3@", "3 PAGE 7"}));
  ASSERT_EQ(john.media().size(), 1u);
  // FILE, FORM and TITL have fields of their own; what remains under the link is kept as raw
  // lines.
  EXPECT_EQ(john.media()[0].linkLines(), (Lines{"2 NOTE Taken at the fair", "2 _DATE 1911"}));

  const GedcomIndividual& mary = doc.individuals().at("@I2@");
  ASSERT_EQ(mary.media().size(), 1u);
  EXPECT_EQ(mary.media()[0].file(), "photos/wedding.jpg");
  EXPECT_EQ(mary.media()[0].form(), "jpg");  // the older layout: FORM before FILE
  EXPECT_TRUE(mary.media()[0].primary());
  // The _PRIM line went into primary() above, so it must not be repeated here, or a write would
  // give it twice.
  EXPECT_EQ(mary.media()[0].linkLines(), (Lines{"2 NOTE Her wedding photograph"}));

  const GedcomFamily& family = doc.families().at("@F1@");
  EXPECT_EQ(family.husbandLines().owner(), "@I1@");
  EXPECT_EQ(family.husbandLines().lines(), (Lines{"2 _PREF Y"}));
  EXPECT_EQ(family.wifeLines().lines(), (Lines{"2 NOTE second wife"}));
  // Two dates: the later one counts, the earlier one is carried before it.
  EXPECT_EQ(family.marriage()->date(), "3 JUN 1925");
  // The earlier date is carried with its own note as raw lines, ahead of the date that counts.
  // Dropping it would lose "church ceremony" on the next save.
  EXPECT_EQ(family.marriage()->dateLines().before(), (Lines{"2 DATE 1 JUN 1925", "3 NOTE church ceremony"}));
  EXPECT_EQ(family.marriage()->dateLines().lines(), (Lines{"3 NOTE civil ceremony"}));
  // Checked with ASSERT because the lines below index the second entry.
  ASSERT_EQ(family.childLines().size(), 2u);
  EXPECT_EQ(family.childLines()[1].owner(), "@I4@");
  // Lines of any depth under the CHIL line belong to the child, so the DATE below SLGC comes along
  // as well.
  EXPECT_EQ(family.childLines()[1].lines(), (Lines{"2 _FREL Adopted", "2 _MREL Step", "2 SLGC", "3 DATE 1950"}));
}

TEST(GedcomCarriedLines, AreWrittenRightUnderTheirOwnerAndReadBackTheSame) {
  const std::string once = write(fixture());
  // The FAMS line now stands before the NOTE, though it came last in the input. Everything carried
  // still follows the line it was read under.
  EXPECT_EQ(recordLines(once, "0 @I1@ INDI"),
            (Lines{"0 @I1@ INDI", "1 NAME John /Smith/", "2 GIVN John", "3 SOUR @S1@", "2 SURN Smith",
                   "3 NOTE Spelled Smyth in the register", "1 SEX M", "1 BIRT Birth date needs to be confirmed",
                   "2 DATE 12 MAR 1901", "3 SOUR @S2@", "2 PLAC Leeds", "3 MAP", "4 LATI N53.8", "4 LONG W1.55",
                   "3 NOTE Town centre", "2 SOUR @S1@", "1 FAMS @F1@", "1 NOTE First line", "2 CONT second",
                   "2 SOUR @S3@", "3 PAGE 7", "1 OBJE", "2 FILE photos/john.jpg", "2 FORM jpg", "2 TITL John at ten",
                   "2 NOTE Taken at the fair", "2 _DATE 1911"}));
  // The family comes back exactly as given, both marriage dates included.
  EXPECT_EQ(recordLines(once, "0 @F1@ FAM"), kFamily);
  // The shared object's media are written inline, with the link's own lines.
  EXPECT_EQ(recordLines(once, "0 @I2@ INDI"),
            (Lines{"0 @I2@ INDI", "1 NAME Mary /Jones/", "2 GIVN Mary", "2 SURN Jones", "1 FAMS @F1@", "1 OBJE",
                   "2 FILE photos/wedding.jpg", "2 FORM jpg", "2 _PRIM Y", "2 NOTE Her wedding photograph"}));
  // A second round through parse and write must not move or repeat a line. This catches carried
  // lines that would be read back under a different owner.
  const std::string twice = write(GedcomService::parse(once, "f.ged"));
  EXPECT_EQ(once, twice);
}

// An edit of the owner drops the lines it carried, and only those.
TEST(GedcomCarriedLines, AreLeftOutOnceTheirOwnerChanged) {
  using Edit = std::function<GedcomDocument(const GedcomDocument&)>;
  // Takes John out of the document, applies the edit to him, and gives back a new document with
  // the result; the document passed in is const.
  const auto editPerson = [](const GedcomDocument& doc, const std::function<GedcomIndividual(const GedcomIndividual&)>& f) {
    return doc.withIndividual(f(doc.individuals().at("@I1@")));
  };
  // Families are edited through their plain Fields and built anew, so the carried lines travel
  // inside the fields and the edit itself does not touch them. Leaving them out is up to the write
  // that follows.
  const auto editFamily = [](const GedcomDocument& doc, const std::function<GedcomFamily::Fields(GedcomFamily::Fields)>& f) {
    return doc.withFamily(GedcomFamily(f(doc.families().at("@F1@").fields())));
  };
  // In each row, gone lists lines that must be missing after the edit and kept lists lines that
  // must still be there. The kept lines guard against an edit that drops more than its own owner's
  // lines.
  const struct {
    const char* name;
    Edit edit;
    Lines gone;
    Lines kept;
  } cases[] = {
      {"birth place edited",
       [&](const GedcomDocument& doc) {
         // Only the place changes. The map and the note under Leeds would be wrong for Bradford,
         // while the source under the date still holds.
         return editPerson(doc, [](const GedcomIndividual& p) {
           GedcomEvent::Fields birth = p.birth()->fields();
           birth.place = "Bradford";
           return p.copyWith({.birth = GedcomEvent(birth)});
         });
       },
       {"3 MAP", "4 LATI N53.8", "3 NOTE Town centre"},
       {"2 PLAC Bradford", "3 SOUR @S2@", "2 SOUR @S1@", "1 BIRT Birth date needs to be confirmed"}},
      {"birth date edited",
       [&](const GedcomDocument& doc) {
         // The reverse of the case above: the date's source goes and the map under the place
         // stays.
         return editPerson(doc, [](const GedcomIndividual& p) { return p.copyWith({.birth = p.birth()->copyWith("1902")}); });
       },
       {"3 SOUR @S2@"},
       {"2 DATE 1902", "3 MAP"}},
      {"note edited",
       [&](const GedcomDocument& doc) {
         return editPerson(doc, [](const GedcomIndividual& p) { return p.copyWith({.notes = "Rewritten"}); });
       },
       {"2 SOUR @S3@", "3 PAGE 7"},
       {"1 NOTE Rewritten"}},
      {"given name edited",
       [&](const GedcomDocument& doc) {
         // The stored NAME text still says John, so the edit asks for it to be cleared along with
         // the new given name. The note on the surname stays, as Smith is unchanged.
         return editPerson(doc, [](const GedcomIndividual& p) {
           return p.copyWith({.givenName = "Jack", .clearNameValue = true});
         });
       },
       {"3 SOUR @S1@"},
       {"2 GIVN Jack", "3 NOTE Spelled Smyth in the register"}},
      {"second marriage date edited",
       [&](const GedcomDocument& doc) {
         // A new date replaces the whole set: the earlier date, its note, and the note under the
         // later date. The place is untouched.
         return editFamily(doc, [](GedcomFamily::Fields f) {
           f.marriage = f.marriage->copyWith("4 JUN 1925");
           return f;
         });
       },
       {"2 DATE 1 JUN 1925", "3 NOTE church ceremony", "3 NOTE civil ceremony"},
       {"2 DATE 4 JUN 1925", "2 PLAC Register office"}},
      {"adopted child removed",
       [&](const GedcomDocument& doc) {
         // Lines are matched to children by id. With @I4@ gone from the list its codes go too, and
         // @I3@ keeps its own.
         return editFamily(doc, [](GedcomFamily::Fields f) {
           f.childrenIds = {"@I3@"};
           return f;
         });
       },
       {"1 CHIL @I4@", "2 _FREL Adopted", "2 _MREL Step", "2 SLGC"},
       {"1 CHIL @I3@", "2 _FREL Natural"}},
      {"husband replaced",
       [&](const GedcomDocument& doc) {
         // @I9@ names no person in the fixture; the family still writes the pointer. The wife's
         // note shows that the two spouses' lines are kept separately.
         return editFamily(doc, [](GedcomFamily::Fields f) {
           f.husbandId = "@I9@";
           return f;
         });
       },
       {"2 _PREF Y"},
       {"1 HUSB @I9@", "2 NOTE second wife"}},
      {"husband clipped away",
       [&](const GedcomDocument& doc) {
         // With no husband left there is no HUSB line to write, so the line under it must not end
         // up below another one.
         return editFamily(doc, [](GedcomFamily::Fields f) {
           f.husbandId.reset();
           return f;
         });
       },
       {"1 HUSB @I1@", "2 _PREF Y"},
       {"1 WIFE @I2@"}},
  };
  // Shared by the cases; each edit returns a new document, so no case sees the change of another.
  const GedcomDocument doc = fixture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GedcomDocument edited = c.edit(doc);
    const std::string text = write(edited);
    // A line end on both sides makes this a match of whole lines, so "2 DATE 1902" is not found
    // inside a longer line.
    for (const auto& line : c.gone) EXPECT_EQ(text.find("\n" + line + "\n"), std::string::npos) << line;
    for (const auto& line : c.kept) EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line;
    // The edits leave the family links of the people as they were, which
    // the writer rebuilds; after that the text is a fixed point.
    const std::string again = write(GedcomService::parse(text, "f.ged"));
    EXPECT_EQ(write(GedcomService::parse(again, "f.ged")), again);
  }
}

TEST(GedcomCarriedLines, FollowTheirChildWhenChildrenAreReordered) {
  const GedcomDocument doc = fixture();
  GedcomFamily::Fields f = doc.families().at("@F1@").fields();
  // @I4@ is listed twice on purpose. The first mention takes the carried lines and the second is
  // written bare, so the codes are not duplicated.
  f.childrenIds = {"@I4@", "@I3@", "@I4@"};
  const Lines written = recordLines(write(doc.withFamily(GedcomFamily(f))), "0 @F1@ FAM");
  // Nine lines: five for @I4@ with its codes, three for @I3@, and one for the repeated @I4@.
  const Lines tail(written.end() - 9, written.end());
  EXPECT_EQ(tail, (Lines{"1 CHIL @I4@", "2 _FREL Adopted", "2 _MREL Step", "2 SLGC", "3 DATE 1950", "1 CHIL @I3@",
                         "2 _FREL Natural", "2 _MREL Natural", "1 CHIL @I4@"}));
}

// Each row gives the lines of one event as read and as written. Y, a remark, and nothing at all on
// the line must stay distinct, and of two places the first is written ahead of the second, each
// with its own lines.
TEST(GedcomCarriedLines, EventLineTextAndEmptyValues) {
  const struct {
    const char* name;
    Lines input;
    Lines written;
  } cases[] = {
      {"remark on the line", {"1 BIRT Birth date needs to be confirmed"}, {"1 BIRT Birth date needs to be confirmed"}},
      {"Y with a date", {"1 DEAT Y", "2 DATE 1950"}, {"1 DEAT Y", "2 DATE 1950"}},
      {"bare Y", {"1 DEAT Y"}, {"1 DEAT Y"}},
      {"nothing", {"1 DEAT"}, {"1 DEAT"}},
      // A blank DATE with lines under it keeps them.
      {"blank date with lines", {"1 BIRT", "2 DATE", "3 NOTE unreadable in the register"},
       {"1 BIRT", "2 DATE ", "3 NOTE unreadable in the register"}},
      {"two places", {"1 BIRT", "2 PLAC A", "3 MAP", "2 PLAC B", "3 MAP", "4 LATI N1"},
       {"1 BIRT", "2 PLAC A", "3 MAP", "2 PLAC B", "3 MAP", "4 LATI N1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lines input = {"0 @I1@ INDI", "1 NAME A /B/"};
    input.insert(input.end(), c.input.begin(), c.input.end());
    const std::string once = write(GedcomService::parse(join(input), std::nullopt));
    // The input has just the NAME line; GIVN and SURN are added by the writer from the parts of "A
    // /B/".
    Lines expected = {"0 @I1@ INDI", "1 NAME A /B/", "2 GIVN A", "2 SURN B"};
    expected.insert(expected.end(), c.written.begin(), c.written.end());
    EXPECT_EQ(recordLines(once, "0 @I1@ INDI"), expected);
    EXPECT_EQ(write(GedcomService::parse(once, std::nullopt)), once);
  }
}

// Covers what stays with a media link when the layout changes. Lines before the first FILE go with
// that file. One OBJE with two files becomes two, and "3 FORM png" is raised to level 2 while the
// TYPE under it keeps its level 4.
TEST(GedcomCarriedLines, MediaLinkLines) {
  const struct {
    const char* name;
    Lines input;
    Lines written;
  } cases[] = {
      {"older layout",
       {"1 OBJE", "2 FORM jpg", "2 TITL Portrait", "2 FILE a.jpg", "2 NOTE caption"},
       {"1 OBJE", "2 FILE a.jpg", "2 FORM jpg", "2 TITL Portrait", "2 NOTE caption"}},
      {"lines follow their file",
       {"1 OBJE", "2 _TYPE album", "2 FILE a.jpg", "3 _SIZE 10", "2 FILE b.jpg", "3 FORM png", "4 TYPE photo"},
       {"1 OBJE", "2 FILE a.jpg", "2 _TYPE album", "3 _SIZE 10", "1 OBJE", "2 FILE b.jpg", "2 FORM png",
        "4 TYPE photo"}},
      {"framing is not carried",
       {"1 OBJE", "2 FILE a.jpg", "2 CROP", "3 TOP 5", "2 _PRIM Y", "2 NOTE caption"},
       {"1 OBJE", "2 FILE a.jpg", "2 CROP", "3 TOP 5", "2 _PRIM Y", "2 NOTE caption"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lines input = {"0 @I1@ INDI", "1 NAME A /B/"};
    input.insert(input.end(), c.input.begin(), c.input.end());
    const GedcomDocument doc = GedcomService::parse(join(input), std::nullopt);
    const std::string once = write(doc);
    Lines expected = {"0 @I1@ INDI", "1 NAME A /B/", "2 GIVN A", "2 SURN B"};
    expected.insert(expected.end(), c.written.begin(), c.written.end());
    // In the framing row, CROP and _PRIM must appear once each. They are written from the model,
    // and a carried copy would double them.
    EXPECT_EQ(recordLines(once, "0 @I1@ INDI"), expected);
    EXPECT_EQ(write(GedcomService::parse(once, std::nullopt)), once);
  }
  // A copy of a media entry keeps the lines of its link.
  const GedcomDocument doc =
      GedcomService::parse(join({"0 @I1@ INDI", "1 OBJE", "2 FILE a.jpg", "2 NOTE caption"}), std::nullopt);
  // Setting a crop builds a new media entry, which must take the link's lines along.
  const GedcomMedia framed = doc.individuals().at("@I1@").media()[0].withCrop(MediaCrop(MediaCrop::Fields{.left = 0.1}));
  EXPECT_EQ(framed.linkLines(), (Lines{"2 NOTE caption"}));
}

// Carried blocks of any depth and size are read and written without
// recursion, in time linear in their size.
TEST(GedcomCarriedLines, DeepAndLargeBlocks) {
  // Each line is one level deeper than the one before, from 3 to 99999, so a reader or writer that
  // called itself per level would need nearly 100,000 nested calls.
  std::string deep = "1 BIRT\n2 DATE 1900\n";
  for (int level = 3; level < 100000; ++level) deep += std::to_string(level) + " NOTE x\n";
  // A quarter of a million children with three lines each: looking up each child's lines by
  // walking the whole list would take time quadratic in the number of children.
  std::string wide = "1 HUSB @I1@\n";
  for (int k = 0; k < 250000; ++k) wide += "1 CHIL @I" + std::to_string(k) + "@\n2 _FREL Natural\n2 _MREL Natural\n3 X y\n";
  // The body is held by reference, so the large strings are not copied into the table; deep and
  // wide outlive it.
  const struct {
    std::string head;
    const std::string& body;
  } cases[] = {{"0 @I1@ INDI\n1 NAME A\n", deep}, {"0 @F1@ FAM\n", wide}};
  for (const auto& c : cases) {
    const std::string once = write(GedcomService::parse(c.head + c.body, std::nullopt));
    // Every carried line is written, in its place.
    EXPECT_NE(once.find(c.body), std::string::npos);
    EXPECT_EQ(write(GedcomService::parse(once, std::nullopt)), once);
  }
}

}  // namespace
