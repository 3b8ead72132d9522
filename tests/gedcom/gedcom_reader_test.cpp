/*
 * Checks how GEDCOM text turns into a document of people, families, header lines and
 * passed-through records. Most tests build a short text from lines, parse it and compare the
 * fields of one person or family; raw lines that the model has no field for are expected in
 * extraLines or passthroughRecords. Links between people and families are expected to follow the
 * family records, and a repeated id to be kept under a fresh one, which GedcomReading also reports
 * in a notice. The later tests use long texts to reach the line scan and reading in parts, and the
 * last compares the reader's two entry points.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gedcom/gedcom_reading.h"
#include "gedcom/gedcom_service.h"
#include "gedcom/rule_written.h"
#include "support/test_support.h"

namespace {

using Lines = std::vector<std::string>;

// Joins lines with LF; the reader is tested with other line ends separately.
std::string text(const Lines& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// Parses with a fixed file name; tests that care about line ends, a byte-order mark or a missing
// name call parse directly.
GedcomDocument read(const Lines& lines) { return GedcomService::parse(text(lines), "t.ged"); }

// Returns a copy on purpose. Many tests write person(read(...)), where the document is a temporary
// that dies at the end of the statement; binding the returned copy to a const reference keeps the
// person alive, which a reference into the document would not.
GedcomIndividual person(const GedcomDocument& doc, const std::string& id = "@I1@") {
  return doc.individuals().at(id);
}

TEST(GedcomReader, ReadsTheBasicFileWithEveryLineEnd) {
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    // The line end itself would be invisible in a failure message, so it is named.
    SCOPED_TRACE(end == "\r" ? "CR" : end == "\n" ? "LF" : "CR LF");
    const std::string input = "0 HEAD" + end + "1 CHAR UTF-8" + end + "0 @I1@ INDI" + end + "1 NAME John /Smith/" +
                              end + "0 TRLR" + end;
    const auto doc = GedcomService::parse(input, "family.ged");
    ASSERT_EQ(doc.individuals().size(), 1u);
    EXPECT_EQ(person(doc).givenName(), "John");
    EXPECT_EQ(person(doc).surname(), "Smith");
    EXPECT_EQ(person(doc).nameValue(), "John /Smith/");
    EXPECT_EQ(doc.headerLines(), (Lines{"0 HEAD", "1 CHAR UTF-8"}));
    // The trailer is a level-0 line too, but it must not be kept as a record.
    EXPECT_TRUE(doc.passthroughRecords().empty());
    // The next free number is one past the largest in the file: @I1@ gives 2, and with no family
    // the count starts at 1.
    EXPECT_EQ(doc.nextIndiNum(), 2);
    EXPECT_EQ(doc.nextFamNum(), 1);
    EXPECT_EQ(doc.filename(), "family.ged");
  }
}

TEST(GedcomReader, SkipsOneByteOrderMarkSoTheHeaderIsKept) {
  // The literal is split because a hex escape takes in as many hex digits as follow: joined up,
  // the 0 of "0 HEAD" would become part of the last byte.
  const auto doc = GedcomService::parse("\xEF\xBB\xBF" "0 HEAD\n1 GEDC\n0 TRLR\n", std::nullopt);
  // With the mark left in place the first line would not begin with a level number, and the header
  // would be lost as an unreadable line.
  EXPECT_EQ(doc.headerLines(), (Lines{"0 HEAD", "1 GEDC"}));
}

TEST(GedcomReader, DropsUnreadableLinesAndLinesOutsideRecords) {
  const auto doc = read({"1 NOTE before any record", "", "TRLR", "X NAME y", "0 @I1@ INDI", "   ", "X NAME y",
                         "\t 1 SEX F", "0 TRLR", "1 NOTE after the trailer"});
  // The NOTE before the first record and the one after the trailer have no record to belong to and
  // are not kept anywhere.
  EXPECT_TRUE(doc.headerLines().empty());
  EXPECT_TRUE(doc.passthroughRecords().empty());
  // A tab and a blank before the level number do not make the line unreadable.
  EXPECT_EQ(person(doc).sex(), "F");
  // "X NAME y" stands inside the person but has no level, so it is dropped instead of being
  // carried as an extra line.
  EXPECT_TRUE(person(doc).extraLines().empty());
}

TEST(GedcomReader, EmptyTextGivesAnEmptyDocument) {
  const auto doc = GedcomService::parse("", std::nullopt);
  EXPECT_TRUE(doc.headerLines().empty());
  EXPECT_TRUE(doc.individuals().empty());
  EXPECT_TRUE(doc.families().empty());
  EXPECT_TRUE(doc.passthroughRecords().empty());
  // An empty document must still hand out valid first ids, so both counters start at 1.
  EXPECT_EQ(doc.nextIndiNum(), 1);
  EXPECT_EQ(doc.nextFamNum(), 1);
}

TEST(GedcomReader, NameRule) {
  struct Case {
    std::string line;
    std::string given;
    std::string surname;
    std::string nameValue;
  };
  // The surname is what stands between two slashes; the given name is the rest, trimmed at its
  // ends. "John /Smith/ Jr" leaves "John  Jr" with both inner blanks, and a single slash, as in
  // "John /Smith", encloses nothing. The name value keeps the text as written, less the one blank
  // after the tag.
  const Case cases[] = {
      {"1 NAME John /Smith/ Jr", "John  Jr", "Smith", "John /Smith/ Jr"},
      {"1 NAME John /Smith", "John /Smith", "", "John /Smith"},
      {"1 NAME /Smith/", "", "Smith", "/Smith/"},
      {"1 NAME  John /Smith/", "John", "Smith", " John /Smith/"},
      {"1 NAME John / Smith /", "John", "Smith", "John / Smith /"},
      {"1 NAME Ann //", "Ann", "", "Ann //"},
      // Every occurrence of the enclosed part is removed.
      {"1 NAME /X/ Ann /X/", "Ann", "X", "/X/ Ann /X/"},
      {"1 NAME", "", "", ""},
  };
  // A bare NAME line gives empty strings, not unset values, for the three fields.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto& p = person(read({"0 @I1@ INDI", c.line}));
    EXPECT_EQ(p.givenName(), c.given);
    EXPECT_EQ(p.surname(), c.surname);
    EXPECT_EQ(p.nameValue(), c.nameValue);
  }
}

TEST(GedcomReader, NamePartsAndNameSubstructures) {
  const auto& p = person(read({"0 @I1@ INDI", "1 NAME John /Smith/", "2 GIVN Johann", "3 SOUR @S1@", "2 SURN  ",
                               "2 NICK Jack", "3 NOTE x", "1 NAME Jack /Smith/", "2 GIVN Jack"}));
  // The GIVN line wins over the part taken from NAME.
  EXPECT_EQ(p.givenName(), "Johann");
  EXPECT_EQ(p.surname(), "Smith");  // a blank SURN leaves the surname
  // Lines under NAME without a field, here NICK with its note, stay with the name. The source
  // under GIVN is not among them, as it belongs to the given name.
  EXPECT_EQ(p.nameExtraLines(), (Lines{"2 NICK Jack", "3 NOTE x"}));
  // The person has one name; a second NAME is kept raw, together with its own GIVN, which must not
  // overwrite Johann.
  EXPECT_EQ(p.extraLines(), (Lines{"1 NAME Jack /Smith/", "2 GIVN Jack"}));
  const auto& blank = person(read({"0 @I1@ INDI", "1 NAME John /Smith/", "2 GIVN   "}));
  // A blank GIVN counts as absent and leaves the name from the NAME line.
  EXPECT_EQ(blank.givenName(), "John");
}

TEST(GedcomReader, Sex) {
  const struct {
    std::string value;
    std::optional<std::string> sex;
  } cases[] = {{"m", "M"}, {" F ", "F"}, {"u", "U"}, {"X", std::nullopt}, {"", std::nullopt}};
  // The value is trimmed and its case ignored; a letter other than M, F or U leaves the sex unset.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(person(read({"0 @I1@ INDI", "1 SEX " + c.value})).sex(), c.sex);
  }
  // A later SEX replaces an earlier one, even when it is not readable.
  EXPECT_EQ(person(read({"0 @I1@ INDI", "1 SEX M", "1 SEX ?"})).sex(), std::nullopt);
}

TEST(GedcomReader, DeathWithY) {
  const auto& y = person(read({"0 @I1@ INDI", "1 DEAT Y"}));
  ASSERT_TRUE(y.death());
  // An empty date, as opposed to an unset one, is how a lone Y is remembered. The bare DEAT below
  // leaves both fields unset, so the two can be told apart.
  EXPECT_EQ(y.death()->date(), "");
  EXPECT_EQ(y.death()->place(), "");

  const auto& bare = person(read({"0 @I1@ INDI", "1 DEAT"}));
  ASSERT_TRUE(bare.death());
  EXPECT_FALSE(bare.death()->date());
  EXPECT_FALSE(bare.death()->place());

  // Y with substructures is an ordinary death.
  const auto& withLines = person(read({"0 @I1@ INDI", "1 DEAT Y", "2 CAUS Fever"}));
  // Once there are lines under it, the Y no longer shows in date or place.
  EXPECT_FALSE(withLines.death()->date());
  EXPECT_EQ(withLines.death()->extraLines(), (Lines{"2 CAUS Fever"}));
}

// GEDCOM 5.5.1: a death is asserted by a date, a place or a "Y" on its line;
// a death line without any, or with only a source under it, asserts nothing.
// Written again by the rules for a changed record, each reads the same.
TEST(GedcomReader, WhichDeathsMakeThePersonDeceased) {
  const struct {
    const char* name;
    Lines death;
    bool deceased;
    bool afterWriting;
  } cases[] = {
      {"Y alone", {"1 DEAT Y"}, true, true},
      {"Y with blanks", {"1 DEAT  Y "}, true, true},
      {"Y with a cause", {"1 DEAT Y", "2 CAUS Fever"}, true, true},
      {"a date", {"1 DEAT", "2 DATE 1950"}, true, true},
      {"a place", {"1 DEAT", "2 PLAC York"}, true, true},
      {"only a source", {"1 DEAT", "2 SOUR @S1@"}, false, false},
      {"a remark on the line", {"1 DEAT not known"}, false, false},
      {"nothing", {"1 DEAT"}, false, false},
      {"no death", {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lines lines = {"0 @I1@ INDI"};
    lines.insert(lines.end(), c.death.begin(), c.death.end());
    const GedcomDocument first = read(lines);
    // "Y with a cause" has neither date nor place set, as the test above shows, and still counts
    // as deceased, so the answer cannot rest on those two fields alone. "not known" is text on the
    // line too, but not a Y.
    EXPECT_EQ(person(first).isDeceased(), c.deceased);
    // Goes through a write and a second read, so that a Y lost by the writer would turn a deceased
    // person into a living one here.
    const GedcomDocument again = GedcomService::parse(GedcomService::serialize(ruleWritten(first)), std::nullopt);
    EXPECT_EQ(person(again).isDeceased(), c.afterWriting);
  }
}

TEST(GedcomReader, BirthWithDatePlaceAndExtras) {
  const auto& p = person(read({"0 @I1@ INDI", "1 BIRT at home", "2 DATE 12 MAR 1901", "3 TIME 10:00",
                               "2 PLAC  Leeds ", "2 SOUR @S1@", "3 PAGE 4", "2 DATE 1902"}));
  ASSERT_TRUE(p.birth());
  // Of two DATE lines the later one counts, so 12 MAR 1901 gives way to 1902.
  EXPECT_EQ(p.birth()->date(), "1902");
  EXPECT_EQ(p.birth()->place(), "Leeds");
  // The TIME line hung under the first date, not under the event, so it does not appear among the
  // event's lines; the source does, with its page.
  EXPECT_EQ(p.birth()->extraLines(), (Lines{"2 SOUR @S1@", "3 PAGE 4"}));
  EXPECT_FALSE(p.birth()->withinYears());
}

TEST(GedcomReader, RepeatedSingularStructuresGoWholeToExtraLines) {
  const auto& p = person(read({"0 @I1@ INDI", "1 BIRT", "2 DATE 1900", "1 BIRT", "2 DATE 1901", "1 NOTE one",
                               "1 NOTE two", "2 CONT more", "1 DEAT", "1 DEAT", "2 PLAC X"}));
  // The first BIRT fills the field, and the second may not overwrite it or add its date to it.
  EXPECT_EQ(p.birth()->date(), "1900");
  EXPECT_EQ(p.notes(), "one");
  // Later repeats are kept with their sub-lines, in file order. The first DEAT is empty but still
  // takes the field, so the second goes here although it has a place.
  EXPECT_EQ(p.extraLines(), (Lines{"1 BIRT", "2 DATE 1901", "1 NOTE two", "2 CONT more", "1 DEAT", "2 PLAC X"}));
}

TEST(GedcomReader, NoteContinuation) {
  const auto& p = person(read({"0 @I1@ INDI", "1 NOTE first", "2 CONC  part", "2 CONT second", "2 SOUR @S1@",
                               "3 CONC deep", "2 CONT", "2 CONT  "}));
  // CONC joins without a blank of its own and CONT starts a new line: "first" and " part" join up,
  // then "second" follows on a new line. The CONC under SOUR adds "deep" to it, an empty CONT
  // gives an empty line, and the last one a line of one blank.
  EXPECT_EQ(p.notes(), "first part\nseconddeep\n\n ");
  // A pointer to a note record is kept as the note's text and not replaced by the record it names.
  EXPECT_EQ(person(read({"0 @I1@ INDI", "1 NOTE @N1@"})).notes(), "@N1@");
  const auto doc = read({"0 @I1@ INDI", "1 NOTE @N1@", "0 @N1@ NOTE text"});
  // The note record itself is passed through whole, so the pointer still has its target after a
  // save.
  EXPECT_EQ(doc.passthroughRecords(), (std::vector<Lines>{{"0 @N1@ NOTE text"}}));
}

TEST(GedcomReader, ChangeRecord) {
  const auto& p = person(read({"0 @I1@ INDI", "1 CHAN", "2 DATE  3 MAR 2024 ", "3 TIME 10:00", "2 NOTE a",
                               "3 CONT b", "2 NOTE c", "2 _X y", "3 DATE 1 JAN 2000", "2 DATE 4 MAR 2024"}));
  // The later DATE directly under CHAN counts. The one at level 3 belongs to _X and must not be
  // taken for the change date.
  EXPECT_EQ(p.changeDate(), "4 MAR 2024");
  // Each NOTE is an entry of its own, and the CONT continues the note it stands under.
  EXPECT_EQ(p.changeNotes(), (Lines{"a\nb", "c"}));
  // Neither TIME nor _X reaches the person's extra lines.
  EXPECT_TRUE(p.extraLines().empty());
}

TEST(GedcomReader, FamilyLinksComeFromTheFamilies) {
  const auto doc = read({"0 @I1@ INDI", "1 FAMC @F1@", "1 FAMC @F9@", "2 PEDI adopted", "1 FAMS @F7@", "0 @I2@ INDI",
                         "0 @I3@ INDI", "0 @F1@ FAM", "1 HUSB @I2@", "1 WIFE @I2@", "1 CHIL @I1@", "1 CHIL @I1@",
                         "0 @F2@ FAM", "1 HUSB @I1@", "1 HUSB I2", "1 WIFE @I3@", "2 AGE 30", "1 CHIL I3",
                         "1 CHIL @I9@"});
  const auto& child = person(doc, "@I1@");
  // @F1@ names this person twice as a child, yet the family is listed once.
  EXPECT_EQ(child.childFamilyIds(), (Lines{"@F1@"}));
  // @F2@ named @I1@ as husband first, but its second HUSB line cleared that, so no family is left
  // in which this person is a spouse. The person's own FAMS line to @F7@ does not count.
  EXPECT_EQ(child.spouseFamilyIds(), Lines{});
  // Of the three link lines, the one with a line under it is kept raw, because dropping it would
  // lose the PEDI.
  EXPECT_EQ(child.extraLines(), (Lines{"1 FAMC @F9@", "2 PEDI adopted"}));
  EXPECT_EQ(person(doc, "@I2@").spouseFamilyIds(), (Lines{"@F1@"}));  // once, though named twice
  EXPECT_EQ(person(doc, "@I3@").spouseFamilyIds(), (Lines{"@F2@"}));
  const auto& f1 = doc.families().at("@F1@");
  // The family's own list keeps the repeat, as the file has it.
  EXPECT_EQ(f1.childrenIds(), (Lines{"@I1@", "@I1@"}));
  const auto& f2 = doc.families().at("@F2@");
  EXPECT_FALSE(f2.husbandId());  // the malformed later HUSB clears it
  EXPECT_EQ(f2.wifeId(), "@I3@");
  // "I3" lacks its @ signs and is dropped; @I9@ is well formed and stays, although no such person
  // exists.
  EXPECT_EQ(f2.childrenIds(), (Lines{"@I9@"}));
  EXPECT_TRUE(f2.extraLines().empty());
  EXPECT_FALSE(f2.formality());
  EXPECT_TRUE(f2.parentageBasis().empty());
  // The families @F1@ and @F2@ set the counter; the pointers to @F7@ and @F9@ do not raise it.
  EXPECT_EQ(doc.nextFamNum(), 3);
}

TEST(GedcomReader, FamilyMarriageAndExtras) {
  const auto doc = read({"0 @F1@ FAM", "1 MARR", "2 DATE 1900", "1 MARR", "2 PLAC X", "1 DIV Y", "1 NOTE n"});
  const auto& f = doc.families().at("@F1@");
  // As with a person's birth, the first MARR fills the field and the second is kept raw below. DIV
  // and NOTE have no field in a family and join it there.
  EXPECT_EQ(f.marriage()->date(), "1900");
  EXPECT_EQ(f.extraLines(), (Lines{"1 MARR", "2 PLAC X", "1 DIV Y", "1 NOTE n"}));
}

TEST(GedcomReader, InlineMediaObjects) {
  const auto& p = person(read({"0 @I1@ INDI", "1 OBJE", "2 FORM jpg", "2 FILE a.jpg", "2 TITL Portrait", "2 FILE b.png",
                               "1 OBJE", "2 TITL Family album", "2 FILE c.jpg", "3 FORM jpeg", "2 FILE d.jpg",
                               "2 FILE   ", "1 OBJE", "2 TITL nothing"}));
  // Two files in the first object and two in the second. A blank FILE gives no entry, nor does an
  // object with a title alone.
  ASSERT_EQ(p.media().size(), 4u);
  EXPECT_EQ(p.media()[0].file(), "a.jpg");
  EXPECT_EQ(p.media()[0].title(), "Portrait");
  EXPECT_EQ(p.media()[0].form(), "jpg");  // a FORM before the first FILE is that file's
  EXPECT_EQ(p.media()[1].file(), "b.png");
  // The title stood after a.jpg, so it is that file's and does not pass on to b.png.
  EXPECT_FALSE(p.media()[1].title());
  EXPECT_FALSE(p.media()[1].form());
  // This title stood before the first FILE of its object and therefore applies to both c.jpg and
  // d.jpg.
  EXPECT_EQ(p.media()[2].title(), "Family album");
  EXPECT_EQ(p.media()[2].form(), "jpeg");
  EXPECT_EQ(p.media()[3].title(), "Family album");
  for (const auto& m : p.media()) EXPECT_FALSE(m.primary());
}

TEST(GedcomReader, SharedMediaWithPrimaryAndCrop) {
  const auto doc = read({"0 @I1@ INDI", "1 OBJE", "2 FILE first.jpg", "1 OBJE @M1@", "2 _PRIM Y", "2 TITL On the link",
                         "2 CROP", "3 LEFT 10", "3 TOP x", "3 LEFT 99", "4 WIDTH 5", "1 OBJE @M9@", "0 @I2@ INDI",
                         "1 OBJE @M1@", "0 @M1@ OBJE", "1 FILE notes.pdf", "1 FILE p.jpg", "2 TITL Photo"});
  const auto& p = person(doc, "@I1@");
  // One inline file plus the two files of @M1@. The link to @M9@ names no object and adds nothing.
  ASSERT_EQ(p.media().size(), 3u);
  // The first image of the record gets the frame, is primary and stands first.
  EXPECT_EQ(p.media()[0].file(), "p.jpg");
  EXPECT_TRUE(p.media()[0].primary());
  ASSERT_TRUE(p.media()[0].pixelCrop());
  // The first LEFT counts: 99 comes too late, "TOP x" is not a number, and WIDTH stands one level
  // too deep. That leaves a frame with left set to 10 and no other side.
  EXPECT_EQ(*p.media()[0].pixelCrop(), PixelCrop(PixelCrop::Fields{.left = 10}));
  // The link's title is kept beside the title of the shared record, which differs from it.
  EXPECT_EQ(p.media()[0].linkTitle(), "On the link");
  // The frame was given in pixels, so it is held as a pixel crop and the other kind of crop stays
  // unset.
  EXPECT_FALSE(p.media()[0].crop());
  EXPECT_EQ(p.media()[1].file(), "first.jpg");
  EXPECT_EQ(p.media()[2].file(), "notes.pdf");
  EXPECT_FALSE(p.media()[2].pixelCrop());
  // The shared record's own list is not changed by the first person's link.
  const auto& other = person(doc, "@I2@");
  // This person's link has no lines under it, so the files come in the order of the record and
  // entry 1 is p.jpg, the one that was framed for the first person.
  ASSERT_EQ(other.media().size(), 2u);
  EXPECT_FALSE(other.media()[1].pixelCrop());
  EXPECT_FALSE(other.media()[1].primary());
  // Although its files were copied to the people, the record itself is still kept for writing.
  EXPECT_EQ(doc.passthroughRecords().size(), 1u);
  EXPECT_EQ(doc.passthroughRecords()[0].front(), "0 @M1@ OBJE");
}

// Each link to a shared object copies its whole list; the copies are bounded
// in proportion to the text's size, so a small file cannot ask for millions.
TEST(GedcomReader, CopiesThroughSharedObjectLinksAreBounded) {
  std::string input = "0 @M1@ OBJE\n";
  // 3000 files and 3000 links to them would make nine million entries from a text of about 86 KB.
  for (int i = 0; i < 3000; ++i) input += "1 FILE f" + std::to_string(i) + ".jpg\n";
  input += "0 @I1@ INDI\n";
  for (int i = 0; i < 3000; ++i) input += "1 OBJE @M1@\n";
  input += "0 @I2@ INDI\n1 OBJE @M1@\n";
  const auto doc = GedcomService::parse(input, std::nullopt);
  const std::size_t copies = doc.individuals().at("@I1@").media().size();
  // A list is copied whole or not at all, so the total is a multiple of 3000.
  EXPECT_EQ(copies % 3000, 0u);
  EXPECT_GT(copies, 3000u);
  // For this text the bound comes to roughly 444,000 entries, enough for 147 whole copies.
  EXPECT_LE(copies, 4 * input.size() + 100'000);
  // The allowance is shared by the whole document: the first person has used it up, so the next
  // one gets no copy.
  EXPECT_TRUE(doc.individuals().at("@I2@").media().empty());
  // An ordinary file stays far inside the bound.
  const auto small = read({"0 @M1@ OBJE", "1 FILE a.jpg", "0 @I1@ INDI", "1 OBJE @M1@", "1 OBJE @M1@"});
  EXPECT_EQ(person(small).media().size(), 2u);
}

TEST(GedcomReader, LinkTitleEqualToTheTitleIsDroppedAndOnlyTheFirstPrimaryStays) {
  const auto& p = person(read({"0 @I1@ INDI", "1 OBJE", "2 FILE a.jpg", "1 OBJE @M1@", "2 TITL Photo", "1 OBJE",
                               "2 FILE b.jpg", "2 _PRIM y", "1 OBJE", "2 FILE c.jpg", "2 _PRIM Y", "0 @M1@ OBJE",
                               "1 FILE p.jpg", "2 TITL Photo"}));
  ASSERT_EQ(p.media().size(), 4u);
  // The primary photo moves to the front; the others keep their file order behind it. A lower-case
  // y is accepted as well.
  EXPECT_EQ(p.media()[0].file(), "b.jpg");
  EXPECT_TRUE(p.media()[0].primary());
  EXPECT_EQ(p.media()[1].file(), "a.jpg");
  EXPECT_EQ(p.media()[2].file(), "p.jpg");
  // The link says "Photo" and so does the record, so the link title would tell nothing new.
  EXPECT_FALSE(p.media()[2].linkTitle());
  EXPECT_EQ(p.media()[3].file(), "c.jpg");
  // c.jpg was marked primary too, but b.jpg came first and a person has one primary photo.
  EXPECT_FALSE(p.media()[3].primary());
}

TEST(GedcomReader, RecordsTheModelDoesNotInterpretArePassedThrough) {
  const auto doc = read({"0 HEAD", "1 SOUR A", "0 @I1@ INDI", "1 NAME A", "0 INDI", "1 NAME No /Id/",
                         "0 @I2@ indi", "1 name x", "0 @S1@ SOUR", "1 TITL Register", "0 HEAD", "1 SOUR B",
                         "0 @I3@ INDI", "1 name y", "0 _EXT x"});
  // @I1@ and @I3@. Tags are matched by exact case, so "indi" opens no person, and an INDI without
  // an id cannot be referred to and is passed through.
  EXPECT_EQ(doc.individuals().size(), 2u);
  // A later header replaces the earlier one whole; the lines of the two are not merged.
  EXPECT_EQ(doc.headerLines(), (Lines{"0 HEAD", "1 SOUR B"}));
  EXPECT_EQ(doc.passthroughRecords(),
            (std::vector<Lines>{{"0 INDI", "1 NAME No /Id/"}, {"0 @I2@ indi", "1 name x"},
                                {"0 @S1@ SOUR", "1 TITL Register"}, {"0 _EXT x"}}));
  // The lower-case tag is unknown here as well, and the line is kept as it stands.
  EXPECT_EQ(person(doc, "@I3@").extraLines(), (Lines{"1 name y"}));
  EXPECT_EQ(doc.nextIndiNum(), 4);
}

TEST(GedcomReader, ALaterIndividualWithAnEarlierIdIsKeptUnderAFreshId) {
  const GedcomReading reading =
      GedcomReading::read(text({"0 @I1@ INDI", "1 NAME A", "0 @I5@ INDI", "0 @I1@ INDI", "1 NAME B", "1 FAMS @F1@",
                                "0 @F1@ FAM", "1 HUSB @I1@", "1 CHIL @I5@", "0 @I1@ INDI", "1 NAME C"}),
                          "t.ged");
  const GedcomDocument& doc = reading.document;
  // ASSERT, because the checks below read entries by position.
  ASSERT_EQ(doc.individuals().size(), 4u);
  // In file order; the fresh ids start past the file's largest number.
  EXPECT_EQ(doc.individuals().entryAt(0).first, "@I1@");
  // The largest number in the file is 5, so the repeats get 6 and 7. Taking the next number seen
  // so far would risk an id that a later record already uses.
  EXPECT_EQ(doc.individuals().entryAt(2).first, "@I6@");
  EXPECT_EQ(doc.individuals().entryAt(3).first, "@I7@");
  EXPECT_EQ(person(doc, "@I1@").givenName(), "A");
  EXPECT_EQ(person(doc, "@I6@").givenName(), "B");
  // The record's own id must change with its key in the document, or the two would disagree.
  EXPECT_EQ(person(doc, "@I6@").id(), "@I6@");
  EXPECT_EQ(person(doc, "@I7@").givenName(), "C");
  // The family's pointer names the first @I1@.
  EXPECT_EQ(person(doc, "@I1@").spouseFamilyIds(), (Lines{"@F1@"}));
  // B's own FAMS line names @F1@, but the family's HUSB pointer belongs to the first @I1@, so B
  // has no family.
  EXPECT_TRUE(person(doc, "@I6@").spouseFamilyIds().empty());
  // The fresh ids count as used, so the next number is 8.
  EXPECT_EQ(doc.nextIndiNum(), 8);
  // There is one entry for each renamed record, in file order, while the notice below names the
  // shared xref once.
  ASSERT_EQ(reading.renamed.size(), 2u);
  EXPECT_EQ(reading.renamed[0].xref, "@I1@");
  EXPECT_EQ(reading.renamed[0].keptAs, "@I6@");
  EXPECT_EQ(reading.renamed[1].keptAs, "@I7@");
  EXPECT_EQ(reading.notice(),
            "This file uses the same xref for more than one record: @I1@. Every record is kept: each later one under a "
            "new xref, and links go to the first.");

  // A save writes every record, and reads back as it was saved.
  const GedcomDocument again = GedcomService::parse(GedcomService::serialize(doc), "t.ged");
  // The fresh ids were written out, so this second read meets no repeats and has nothing to
  // rename.
  ASSERT_EQ(again.individuals().size(), 4u);
  EXPECT_EQ(person(again, "@I6@").givenName(), "B");
  EXPECT_EQ(person(again, "@I1@").spouseFamilyIds(), (Lines{"@F1@"}));
}

TEST(GedcomReader, ALaterFamilyWithAnEarlierIdIsKeptUnderAFreshIdWithItsLinks) {
  const GedcomReading reading =
      GedcomReading::read(text({"0 @I1@ INDI", "0 @I2@ INDI", "0 @F1@ FAM", "1 HUSB @I1@", "0 @F2@ FAM", "1 WIFE @I1@",
                                "0 @F1@ FAM", "1 HUSB @I2@", "1 CHIL @I1@"}),
                          "t.ged");
  const GedcomDocument& doc = reading.document;
  ASSERT_EQ(doc.families().size(), 3u);
  EXPECT_EQ(doc.families().entryAt(0).first, "@F1@");
  EXPECT_EQ(doc.families().at("@F1@").husbandId(), "@I1@");
  // One past @F2@, the largest family number in the text, even though the first @F1@ stands before
  // it.
  EXPECT_EQ(doc.families().entryAt(2).first, "@F3@");
  EXPECT_EQ(doc.families().at("@F3@").id(), "@F3@");
  EXPECT_EQ(doc.families().at("@F3@").husbandId(), "@I2@");
  EXPECT_EQ(person(doc, "@I1@").spouseFamilyIds(), (Lines{"@F1@", "@F2@"}));
  // The renamed family keeps its own pointers: it names @I1@ as a child, so the link leads to @F3@
  // and not to the first @F1@.
  EXPECT_EQ(person(doc, "@I1@").childFamilyIds(), (Lines{"@F3@"}));
  EXPECT_EQ(person(doc, "@I2@").spouseFamilyIds(), (Lines{"@F3@"}));
  EXPECT_EQ(doc.nextFamNum(), 4);
  // With a single repeat the notice can say exactly which id the later record got; with more it
  // falls back to the general wording tested above.
  EXPECT_EQ(reading.notice(),
            "This file uses the xref @F1@ for two records. Both are kept: the later one as @F3@, and links to @F1@ go "
            "to the first.");

  // A file without repeats renames nothing and says nothing.
  const GedcomReading plain = GedcomReading::read(text({"0 @I1@ INDI", "0 @F1@ FAM", "1 HUSB @I1@"}), "t.ged");
  EXPECT_TRUE(plain.renamed.empty());
  // No notice at all, not an empty one, when nothing was renamed.
  EXPECT_FALSE(plain.notice());
}

TEST(GedcomReader, TheNoticeNamesTheFirstFiveRepeatedXrefs) {
  Lines lines;
  // Seven ids used twice give 14 records, and the third @I1@ added below makes 15.
  for (int n = 1; n <= 7; ++n) {
    for (int copy = 0; copy < 2; ++copy) lines.push_back("0 @I" + std::to_string(n) + "@ INDI");
  }
  lines.push_back("0 @I1@ INDI");
  const GedcomReading reading = GedcomReading::read(text(lines), "t.ged");
  EXPECT_EQ(reading.document.individuals().size(), 15u);
  // Seven xrefs are repeated, so five are named and two counted. The third @I1@ does not raise
  // that number, as xrefs are counted and not records.
  EXPECT_EQ(reading.notice(),
            "This file uses the same xref for more than one record: @I1@, @I2@, @I3@, @I4@, @I5@ and 2 more. Every "
            "record is kept: each later one under a new xref, and links go to the first.");
}

TEST(GedcomReader, TokenizerEdges) {
  // Level with a sign and white space around it, an id glued to its tag, a
  // tag followed by two blanks, deep level jumps and out-of-range levels.
  const auto doc = read({"+0 @I1@INDI", "01 SEX  F", "1  NAME x", "5 NAME jump", "1 _A", "3 _B",
                         "99999999999999999999 _C", "-1 _D", "1 _E"});
  const auto& p = person(doc);
  // The level "01" reads as 1, and the extra blank before F is trimmed.
  EXPECT_EQ(p.sex(), "F");
  // Two blanks after the level leave an empty tag: an unknown structure.
  EXPECT_FALSE(p.nameValue());
  // The jump from level 1 to 5 simply hangs the line under the structure before it. Nothing from
  // the out-of-range level on is kept: the negative level closes the record, so "1 _E" belongs to
  // none.
  EXPECT_EQ(p.extraLines(), (Lines{"1  NAME x", "5 NAME jump", "1 _A", "3 _B"}));
  EXPECT_TRUE(doc.passthroughRecords().empty());
}

TEST(GedcomReader, FindsEveryRecordAfterRunsOfDeeperLines) {
  // Each pass passes over the deeper lines of the records it does not read
  // (people in the first, families in the second). Lines of every length put
  // the line ends at every place in a scan's step; indented and "0"-led
  // lines still open records, a negative level still closes one, and the
  // last line has no line end.
  constexpr int kCount = 40;
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(end == "\r" ? "CR" : end == "\n" ? "LF" : "CR LF");
    std::string input = "0 HEAD" + end;
    for (int n = 1; n <= kCount; ++n) {
      const std::string id = std::to_string(n);
      // The padding grows by one letter per record, so the line ends shift step by step against
      // the scan.
      const std::string pad(static_cast<std::size_t>(n), 'x');
      // Numbers divisible by 7 get a blank and a tab before the level, those divisible by 5 a
      // level written "00". For 35 the first rule applies.
      input += (n % 7 == 0 ? " \t0 @I" : n % 5 == 0 ? "00 @I" : "0 @I") + id + "@ INDI" + end;
      input += "1 NAME P" + id + " /" + pad + "/" + end + "2 NOTE " + pad + end + "1 SEX M" + end;
      input += "0 @F" + id + "@ FAM" + end + "1 HUSB @I" + id + "@" + end + "1 NOTE " + pad + end;
      input += "2 CONT " + pad + pad + end;
      // The CHIL line comes after the negative level and so outside the family. Were the record
      // still open, @I1@ would become a child of @F3@, which the check after the loop would catch.
      if (n % 3 == 0) input += "-1 CLOSE" + end + "1 CHIL @I1@" + end;
    }
    input += "0 @S1@ SOUR" + end + "1 TITL " + std::string(20, 'y');
    const auto doc = GedcomService::parse(input, std::nullopt);
    ASSERT_EQ(doc.individuals().size(), static_cast<std::size_t>(kCount));
    ASSERT_EQ(doc.families().size(), static_cast<std::size_t>(kCount));
    for (int n = 1; n <= kCount; ++n) {
      const std::string id = std::to_string(n);
      const auto& p = person(doc, "@I" + id + "@");
      EXPECT_EQ(p.givenName(), "P" + id);
      EXPECT_EQ(p.surname(), std::string(static_cast<std::size_t>(n), 'x'));
      EXPECT_EQ(p.sex(), "M");
      EXPECT_EQ(p.spouseFamilyIds(), (Lines{"@F" + id + "@"}));
      // The NOTE and its CONT; the closing line and the CHIL behind it must not be counted here.
      EXPECT_EQ(doc.families().at("@F" + id + "@").extraLines().size(), 2u);
    }
    EXPECT_TRUE(person(doc).childFamilyIds().empty());
    ASSERT_EQ(doc.passthroughRecords().size(), 1u);
    // Shows that the last line is read in full although the text stops without a line end.
    EXPECT_EQ(doc.passthroughRecords()[0], (Lines{"0 @S1@ SOUR", "1 TITL " + std::string(20, 'y')}));
  }
}

TEST(GedcomReader, ALargeFileReadsAsOneText) {
  // Enough people that the reader may read parts of the text at the same
  // time: everything that depends on file order must still follow it, with
  // every line end, and with records whose lines start with blanks.
  constexpr int kPeople = 12000;
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(end == "\r" ? "CR" : end == "\n" ? "LF" : "CR LF");
    std::string input = "0 HEAD" + end + "1 SOUR First" + end;
    for (int n = 1; n <= kPeople; ++n) {
      const std::string id = std::to_string(n);
      // Every third person line is indented, so a search for record starts cannot simply look for
      // a 0 right after a line end.
      input += (n % 3 == 0 ? "  0 @I" : "0 @I") + id + "@ INDI" + end + "1 NAME P" + id + " /S/" + end;
      if (n % 2 == 0) input += "1 FAMS @F" + id + "@" + end;
      if (n % 3000 == 0) input += "0 @S" + id + "@ SOUR" + end + "1 TITL " + id + end;
      if (n % 2 == 0) {
        // Family n, for even n, has person n as husband and person n - 1 as child. Each link can
        // thus be worked out from the number alone in the checks below.
        input += "\t0 @F" + id + "@ FAM" + end + "1 HUSB @I" + id + "@" + end + "1 CHIL @I" + std::to_string(n - 1) +
                 "@" + end;
      }
    }
    // A repeated id keeps the first record and the later one gets a fresh
    // id past the largest number, in its own place; a repeated family is
    // kept so too, with its links; the last header counts; the counter
    // follows the largest number, wherever it is.
    input += "0 @I7@ INDI" + end + "1 NAME Again /S/" + end + "0 HEAD" + end + "1 SOUR Last" + end;
    input += "0 @I900000@ INDI" + end + "0 @F2@ FAM" + end + "1 WIFE @I3@" + end + "0 @X1@ _END" + end + "0 TRLR";
    const auto doc = GedcomService::parse(input, std::nullopt);
    // The 12000 people, the repeated @I7@ and @I900000@; for families, the 6000 even numbers and
    // the repeated @F2@.
    ASSERT_EQ(doc.individuals().size(), static_cast<std::size_t>(kPeople + 2));
    ASSERT_EQ(doc.families().size(), static_cast<std::size_t>(kPeople / 2 + 1));
    for (int n = 1; n <= kPeople; ++n) {
      const std::string id = std::to_string(n);
      const auto& [key, p] = doc.individuals().entryAt(static_cast<std::size_t>(n - 1));
      // The position gives the id, so a person out of file order, as after joining parts wrongly,
      // fails here.
      ASSERT_EQ(key, "@I" + id + "@");
      // @I3@ is also the wife in the repeated @F2@ and so has a spouse family that the pattern
      // does not give; it is checked separately below.
      if (n == 3) continue;
      EXPECT_EQ(p.givenName(), "P" + id);
      EXPECT_EQ(p.spouseFamilyIds(), n % 2 == 0 ? Lines{"@F" + id + "@"} : Lines{});
      EXPECT_EQ(p.childFamilyIds(), n % 2 == 1 ? Lines{"@F" + std::to_string(n + 1) + "@"} : Lines{});
    }
    // The repeat of @I7@ stands before @I900000@ in the text and still gets 900001, so the largest
    // number must be known for the whole text before a fresh id is given.
    EXPECT_EQ(doc.individuals().entryAt(kPeople).first, "@I900001@");
    EXPECT_EQ(person(doc, "@I900001@").givenName(), "Again");
    // @F8@ names @I7@ as its child, and that link stays with the first record.
    EXPECT_TRUE(person(doc, "@I900001@").childFamilyIds().empty());
    // The largest family number is 12000, so the repeated @F2@ became @F12001@ and took its WIFE
    // pointer along.
    EXPECT_EQ(person(doc, "@I3@").spouseFamilyIds(), (Lines{"@F12001@"}));
    EXPECT_EQ(doc.families().entryAt(0).first, "@F2@");
    EXPECT_EQ(doc.families().at("@F2@").husbandId(), "@I2@");
    EXPECT_EQ(doc.families().entryAt(kPeople / 2).first, "@F12001@");
    EXPECT_EQ(doc.individuals().entryAt(kPeople + 1).first, "@I900000@");
    EXPECT_EQ(doc.nextIndiNum(), 900002);
    // 12002, as 12001 has gone to the repeated family.
    EXPECT_EQ(doc.nextFamNum(), kPeople + 2);
    EXPECT_EQ(doc.headerLines(), (Lines{"0 HEAD", "1 SOUR Last"}));
    // Sources after people 3000, 6000, 9000 and 12000, and the @X1@ record near the end, in file
    // order.
    ASSERT_EQ(doc.passthroughRecords().size(), 5u);
    for (int k = 0; k < 4; ++k) {
      const std::string id = std::to_string((k + 1) * 3000);
      EXPECT_EQ(doc.passthroughRecords()[static_cast<std::size_t>(k)],
                (Lines{"0 @S" + id + "@ SOUR", "1 TITL " + id}));
    }
    EXPECT_EQ(doc.passthroughRecords()[4], (Lines{"0 @X1@ _END"}));
  }
}

// A text handed over to the reader reads as the same text lent to it: the
// same tree written back the same way (byte-order mark and line ends
// included) and the same records renamed.
TEST(GedcomReader, AHandedOverTextReadsAsALentOne) {
  // Four small texts: a byte-order mark with CR LF, bare CR with a continued note, repeated ids of
  // both kinds, and an empty text.
  std::vector<std::string> texts = {
      "\xEF\xBB\xBF" "0 HEAD\r\n1 CHAR UTF-8\r\n0 @I1@ INDI\r\n1 NAME Ann /Lee/\r\n0 TRLR\r\n",
      "0 HEAD\r0 @I1@ INDI\r1 NAME Ann /Lee/\r1 NOTE a\r2 CONT b\r0 TRLR\r",
      "0 HEAD\n0 @I1@ INDI\n1 NAME A\n0 @I1@ INDI\n1 NAME B\n0 @F1@ FAM\n1 HUSB @I1@\n0 @F1@ FAM\n0 TRLR\n",
      "",
  };
  // The sample files are optional. Without the directory the test still runs on the four texts
  // above.
  if (const auto dir = test_support::testdataDir()) {
    for (const auto& item : std::filesystem::recursive_directory_iterator(*dir / "gedcom")) {
      const std::string extension = item.path().extension().string();
      if (extension == ".ged" || extension == ".GED") {
        // Files are read as bytes and decoded first, since the reader takes text.
        texts.push_back(GedcomReading::decodeFile(test_support::readFile(item.path())));
      }
    }
  }
  // Inside this loop the name text means the string and hides the helper function of that name.
  for (const std::string& text : texts) {
    const GedcomReading lent = GedcomReading::read(text, "a.ged");
    // A copy is handed over, so the original is still there for the failure messages below.
    const GedcomReading handed = GedcomReading::readOwned(std::string(text), "a.ged");
    // Serialized as read, without ruleWritten, so the comparison also covers the mark and the line
    // ends. The message shows just the first 80 characters, as sample files can be long.
    EXPECT_EQ(GedcomService::serialize(handed.document), GedcomService::serialize(lent.document)) << text.substr(0, 80);
    EXPECT_EQ(handed.notice(), lent.notice()) << text.substr(0, 80);
    EXPECT_EQ(handed.document.filename(), lent.document.filename());
  }
}

}  // namespace
