/*
 * Builds GEDCOM documents from fields or by parsing text, writes them with
 * GedcomService::serialize and compares the result with exact lines. The one-person tests go
 * through personLines, which wraps the person with withPeople, serializes, splits the text and
 * drops the header and trailer. Documents without header lines get the default header, so tests
 * that build or read such a document skip its eight lines instead. Where a change date may be
 * filled in, fixedToday stands in for the clock. The last test parses a record, edits its fields
 * and checks that the untouched lines survive.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "gedcom/gedcom_service.h"
#include "gedcom/rule_written.h"

namespace {

using Lines = std::vector<std::string>;

// Passed to serialize as its source of today's date, so a change record without a date gives "3
// MAR 2024" whenever the tests run.
CalendarDate fixedToday() { return CalendarDate{.year = 2024, .month = 3, .day = 3}; }

// Eight lines, written when a document has no header lines of its own. Tests that compare from
// begin() + 8 depend on this count.
const Lines kDefaultHeader = {"0 HEAD",        "1 GEDC",        "2 VERS 5.5.1",
                              "2 FORM LINEAGE-LINKED", "1 CHAR UTF-8", "1 SOUR Veldra",
                              "2 NAME Veldra GEDCOM Editor", "2 VERS 1.0"};

// The line feed ends a line rather than separating two, so "a\nb\n" gives two lines and no empty
// third. The text is expected to end in a line feed, as the writer's does.
Lines splitLines(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// One header line is set on purpose: it keeps the eight-line default out, so exactly one line
// stands before the first record. People are keyed by their own id, so a repeated id replaces the
// earlier entry.
GedcomDocument withPeople(std::vector<GedcomIndividual> people, std::vector<GedcomFamily> families = {}) {
  GedcomDocument::Fields f;
  f.headerLines = {"0 HEAD"};
  for (auto& p : people) f.individuals.insertOrAssign(p.id(), p);
  for (auto& family : families) f.families.insertOrAssign(family.id(), family);
  return GedcomDocument(std::move(f));
}

// The lines written for one person: after the "0 HEAD" line, before "0 TRLR".
Lines personLines(GedcomIndividual::Fields fields, const GedcomService::PictureSizeFunction& size = {}) {
  // An empty size function means no picture can be measured, which matters only to the crop tests.
  const auto text = GedcomService::serialize(withPeople({GedcomIndividual(std::move(fields))}), size, fixedToday);
  Lines lines = splitLines(text);
  // Dropping one line at each end works because withPeople sets a single header line and no family
  // or other record is added here.
  return Lines(lines.begin() + 1, lines.end() - 1);
}

// With no header lines the writer supplies its own, and the trailer follows even when there are no
// records.
TEST(GedcomWriter, EmptyDocumentGivesTheDefaultHeaderAndTrailer) {
  std::string expected;
  for (const auto& line : kDefaultHeader) expected += line + "\n";
  expected += "0 TRLR\n";
  EXPECT_EQ(GedcomService::serialize(GedcomDocument::empty()), expected);
}

// The text is UTF-8: a character set line stands as read when UTF-8 reads
// the text the same, else it says UTF-8.
TEST(GedcomWriter, KeptHeaderIsWrittenAsReadUnlessItsCharacterSetNoLongerFits) {
  // The two ANSEL rows differ only in the person's note, so the choice rests on the whole text and
  // not on the header alone. UNICODE is replaced even for plain ASCII, because a 16-bit set would
  // pair up the bytes.
  const struct {
    const char* name;
    const char* charLine;
    const char* note;
    const char* written;
  } cases[] = {
      {"a set that reads ASCII the same, all ASCII", "1 CHAR ANSEL", "plain", "1 CHAR ANSEL"},
      {"the same, with a letter beyond ASCII", "1 CHAR ANSEL", "caf\xC3\xA9", "1 CHAR UTF-8"},
      {"another set, all ASCII", "1 CHAR IBMPC", "plain", "1 CHAR IBMPC"},
      {"UTF-8 spelled otherwise", "1 CHAR utf8", "caf\xC3\xA9", "1 CHAR utf8"},
      {"a 16-bit set, all ASCII", "1 CHAR UNICODE", "plain", "1 CHAR UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GedcomDocument::Fields f;
    // The CHAR line at level 2 must stay as it is, since only the one at level 1 names the file's
    // set. The CR LF inside the note becomes a single blank, so six header lines stay six.
    f.headerLines = {"0 HEAD", "1 SOUR X", c.charLine, "2 VERS 1985", "2 CHAR inner", "1 NOTE two\r\nlines"};
    f.individuals.insertOrAssign("@I1@", GedcomIndividual({.id = "@I1@", .givenName = "A", .notes = c.note}));
    const Lines lines = splitLines(GedcomService::serialize(GedcomDocument(std::move(f))));
    // Only the header is compared; the person's lines after it vary with the note.
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 6),
              (Lines{"0 HEAD", "1 SOUR X", c.written, "2 VERS 1985", "2 CHAR inner", "1 NOTE two lines"}));
  }
}

// A U+FEFF that starts the text reads as a byte-order mark: a text read with
// one is written with exactly one, and a text without one gets none; the
// first write is then a fixed point.
TEST(GedcomWriter, AByteOrderMarkIsWrittenOnceWhenTheTextHadOne) {
  const std::string mark = "\xEF\xBB\xBF";
  // Five marks and two HEAD lines go in. One mark and one HEAD come out, with the "1 X" that
  // followed the second HEAD kept under it.
  const std::string input = mark + mark + "0 HEAD\n" + mark + mark + mark + "0 HEAD\n1 X\n";
  const auto once = GedcomService::serialize(GedcomService::parse(input, std::nullopt));
  EXPECT_EQ(once, mark + "0 HEAD\n1 X\n0 TRLR\n");
  // Reading the written text and writing it again must change nothing, so repeated saves cannot
  // pile up marks.
  EXPECT_EQ(GedcomService::serialize(GedcomService::parse(once, std::nullopt)), once);
  EXPECT_EQ(GedcomService::serialize(GedcomService::parse("0 HEAD\n1 X\n", std::nullopt)), "0 HEAD\n1 X\n0 TRLR\n");
}

TEST(GedcomWriter, NameLines) {
  // A person with no name parts still gets a NAME line, with Unknown in the surname slashes and no
  // GIVN or SURN below it.
  EXPECT_EQ(personLines({.id = "@I1@"}), (Lines{"0 @I1@ INDI", "1 NAME /Unknown/"}));
  EXPECT_EQ(personLines({.id = "@I1@", .givenName = "Ann"}), (Lines{"0 @I1@ INDI", "1 NAME Ann //", "2 GIVN Ann"}));
  EXPECT_EQ(personLines({.id = "@I1@", .surname = "Bell"}), (Lines{"0 @I1@ INDI", "1 NAME /Bell/", "2 SURN Bell"}));
  // A stored nameValue is written in place of one put together from the parts: "Ann Maria /Bell/"
  // stands although givenName is only "Ann". GIVN and SURN still come from the fields, and the
  // extra lines close the group.
  EXPECT_EQ(personLines({.id = "@I1@",
                         .givenName = "Ann",
                         .surname = "Bell",
                         .nameValue = "Ann Maria /Bell/",
                         .nameExtraLines = {"2 NICK Nan"}}),
            (Lines{"0 @I1@ INDI", "1 NAME Ann Maria /Bell/", "2 GIVN Ann", "2 SURN Bell", "2 NICK Nan"}));
}

TEST(GedcomWriter, Events) {
  // Every event here carries withinYears = 2, and none of the expected lines shows it: the value
  // is not written out.
  const auto event = [](std::optional<std::string> date, std::optional<std::string> place, Lines extra = {}) {
    return GedcomEvent(GedcomEvent::Fields{.date = date, .place = place, .extraLines = extra, .withinYears = 2});
  };
  EXPECT_EQ(personLines({.id = "@I1@", .sex = "F", .birth = event("1901", std::nullopt)}),
            (Lines{"0 @I1@ INDI", "1 NAME /Unknown/", "1 SEX F", "1 BIRT", "2 DATE 1901"}));
  // Empty strings count as absent. A death with nothing to say is written "1 DEAT Y", since the Y
  // states that the event took place.
  EXPECT_EQ(personLines({.id = "@I1@", .death = event("", "")}),
            (Lines{"0 @I1@ INDI", "1 NAME /Unknown/", "1 DEAT Y"}));
  // One kept line below the event is enough to drop the Y, even though date and place are still
  // empty.
  EXPECT_EQ(personLines({.id = "@I1@", .death = event(std::nullopt, "", {"2 CAUS Fever"})}),
            (Lines{"0 @I1@ INDI", "1 NAME /Unknown/", "1 DEAT", "2 CAUS Fever"}));
  // An empty date gives no DATE line, and the place comes before the kept lines.
  EXPECT_EQ(personLines({.id = "@I1@", .birth = event("", "Leeds", {"2 SOUR @S1@"})}),
            (Lines{"0 @I1@ INDI", "1 NAME /Unknown/", "1 BIRT", "2 PLAC Leeds", "2 SOUR @S1@"}));
}

TEST(GedcomWriter, NotesAreCutIntoPartsOf200Units) {
  // 450 units give parts of 200, 200 and 50. CONC continues the same line of text, whereas CONT
  // starts a new one.
  const std::string long450(450, 'x');
  EXPECT_EQ(personLines({.id = "@I1@", .notes = long450}),
            (Lines{"0 @I1@ INDI", "1 NAME /Unknown/", "1 NOTE " + std::string(200, 'x'),
                   "2 CONC " + std::string(200, 'x'), "2 CONC " + std::string(50, 'x')}));
  // Exactly 200 units fit in one part and must not leave an empty CONC behind.
  EXPECT_EQ(personLines({.id = "@I1@", .notes = std::string(200, 'y')}),
            (Lines{"0 @I1@ INDI", "1 NAME /Unknown/", "1 NOTE " + std::string(200, 'y')}));
  // Each line feed starts a CONT, so the empty line between "a" and "b" is kept as "2 CONT " with
  // its trailing blank.
  EXPECT_EQ(personLines({.id = "@I1@", .notes = "a\n\nb"}),
            (Lines{"0 @I1@ INDI", "1 NAME /Unknown/", "1 NOTE a", "2 CONT ", "2 CONT b"}));
  // CR LF and a lone CR are line feeds.
  EXPECT_EQ(personLines({.id = "@I1@", .notes = "a\r\nb\rc"}),
            (Lines{"0 @I1@ INDI", "1 NAME /Unknown/", "1 NOTE a", "2 CONT b", "2 CONT c"}));
  // An empty note on its own writes nothing; the next test has the case where it must be written.
  EXPECT_EQ(personLines({.id = "@I1@", .notes = ""}), (Lines{"0 @I1@ INDI", "1 NAME /Unknown/"}));
}

// An empty first note is written only when a later NOTE is kept, so that the
// later one is not read back as the person's note.
TEST(GedcomWriter, EmptyNoteStandsBeforeAKeptLaterNote) {
  const std::string input = "0 @I1@ INDI\n1 NAME A\n1 NOTE\n1 NOTE later\n2 CONT more\n";
  // ruleWritten clears the text each record was read from, so the lines are made from the fields.
  // That is why "2 GIVN A" appears although the input has no such line.
  const auto once = GedcomService::serialize(ruleWritten(GedcomService::parse(input, std::nullopt)), {}, fixedToday);
  const Lines lines = splitLines(once);
  EXPECT_EQ(Lines(lines.begin() + 8, lines.end()),
            (Lines{"0 @I1@ INDI", "1 NAME A", "2 GIVN A", "1 NOTE ", "1 NOTE later", "2 CONT more", "0 TRLR"}));
  const auto doc = GedcomService::parse(once, std::nullopt);
  // Were the empty NOTE left out, "later" would be the first one and would be read back here
  // instead of "".
  EXPECT_EQ(doc.individuals().at("@I1@").notes(), "");
  EXPECT_EQ(GedcomService::serialize(doc, {}, fixedToday), once);
}

TEST(GedcomWriter, NoteCutsNeverSplitASurrogatePair) {
  // 199 units, then a character of two units: the cut comes before it.
  const std::string emoji = "\xF0\x9F\x98\x80";
  // 199 + 2 = 201 units is one too many for a part, so the first stops at 199 and the whole emoji
  // moves to the next.
  const auto lines = personLines({.id = "@I1@", .notes = std::string(199, 'a') + emoji + "b"});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "1 NOTE " + std::string(199, 'a'));
  EXPECT_EQ(lines[3], "2 CONC " + emoji + "b");
  // 150 emoji are 300 units, so the cut falls after the hundredth, at exactly 200 units.
  std::string many;
  for (int i = 0; i < 150; ++i) many += emoji;
  for (const auto& line : personLines({.id = "@I1@", .notes = many})) {
    EXPECT_TRUE(base::isValidUtf8(line));
    // 207 is the limit of 200 plus the seven characters of "1 NOTE " or "2 CONC ".
    EXPECT_LE(base::utf16Length(line), 207u);
  }
}

TEST(GedcomWriter, ChangeRecordGetsTodayWhenItHasNoDate) {
  // Change notes alone are enough to bring a CHAN record, and the missing date is then taken from
  // fixedToday. The 201 units split into 200 and 1, with CONC at level 3 because the NOTE itself
  // is at level 2.
  EXPECT_EQ(personLines({.id = "@I1@", .changeNotes = {"checked", std::string(201, 'z')}}),
            (Lines{"0 @I1@ INDI", "1 NAME /Unknown/", "1 CHAN", "2 DATE 3 MAR 2024", "2 NOTE checked",
                   "2 NOTE " + std::string(200, 'z'), "3 CONC z"}));
  // A date that is present is written as it stands and today's is not used.
  EXPECT_EQ(personLines({.id = "@I1@", .changeDate = "1 JAN 2000"}),
            (Lines{"0 @I1@ INDI", "1 NAME /Unknown/", "1 CHAN", "2 DATE 1 JAN 2000"}));
}

TEST(GedcomWriter, FamilyLinksSkipThoseKeptWithTheirSubstructures) {
  // @F1@ is both a child family and a kept FAMC line with its PEDI below. Writing it from the ids
  // too would give the link twice and part one copy from its PEDI, so only @F2@ comes from
  // childFamilyIds.
  const auto lines = personLines({.id = "@I1@",
                                  .spouseFamilyIds = {"@F3@"},
                                  .childFamilyIds = {"@F1@", "@F2@"},
                                  .extraLines = {"1 FAMC @F1@", "2 PEDI adopted", "1 OCCU Smith"}});
  EXPECT_EQ(lines, (Lines{"0 @I1@ INDI", "1 NAME /Unknown/", "1 FAMS @F3@", "1 FAMC @F2@", "1 FAMC @F1@",
                          "2 PEDI adopted", "1 OCCU Smith"}));
}

TEST(GedcomWriter, Media) {
  const auto media = [](GedcomMedia::Fields f) { return GedcomMedia(std::move(f)); };
  const auto bytes = std::make_shared<const std::string>("not a picture");
  // Three entries go in and two OBJE come out, because a file name of blanks alone is skipped. The
  // third has no file name, so its path is made from key and media type: "k1" and "image/png" give
  // media/k1.png. Its linkTitle is not written.
  const auto lines = personLines(
      {.id = "@I1@",
       .media = {media({.file = "a.jpg", .form = "jpg", .title = "Portrait", .primary = true}),
                 media({.file = "  "}),
                 media({.file = "", .key = "k1", .mediaType = "image/png", .bytes = bytes, .linkTitle = "x"})}});
  EXPECT_EQ(lines, (Lines{"0 @I1@ INDI", "1 NAME /Unknown/", "1 OBJE", "2 FILE a.jpg", "2 FORM jpg",
                          "2 TITL Portrait", "2 _PRIM Y", "1 OBJE", "2 FILE media/k1.png"}));
}

TEST(GedcomWriter, CropLines) {
  // Each value is the fraction of the picture cut away from that side, not a position measured
  // from the top left.
  const MediaCrop tenth(MediaCrop::Fields{.left = 0.1, .top = 0.1, .right = 0.1, .bottom = 0.1});
  const PixelCrop stored(PixelCrop::Fields{.left = 7});
  const auto entry = [&](std::optional<MediaCrop> crop, std::optional<PixelCrop> pixels) {
    return GedcomMedia(GedcomMedia::Fields{.file = "p.jpg", .title = "T", .crop = crop, .pixelCrop = pixels, .primary = true});
  };
  const GedcomService::PictureSizeFunction measured = [](const GedcomMedia&) {
    return std::optional<picture_size::PictureSize>(picture_size::PictureSize{.height = 500, .width = 1000});
  };
  const GedcomService::PictureSizeFunction unknown = [](const GedcomMedia&) {
    return std::optional<picture_size::PictureSize>();
  };
  const Lines head = {"0 @I1@ INDI", "1 NAME /Unknown/", "1 OBJE", "2 FILE p.jpg", "2 TITL T"};
  // Puts the expected crop lines between the title and _PRIM, which is where the writer places
  // them.
  const auto with = [&](Lines middle) {
    Lines out = head;
    out.insert(out.end(), middle.begin(), middle.end());
    out.push_back("2 _PRIM Y");
    return out;
  };
  // With a picture 1000 wide and 500 high, the top is 0.1 * 500 = 50 and the left 0.1 * 1000 =
  // 100. The height left is 500 - 50 - 50 = 400 and the width 1000 - 100 - 100 = 800. The stored
  // pixel crop is passed over.
  EXPECT_EQ(personLines({.id = "@I1@", .media = {entry(tenth, stored)}}, measured),
            with({"2 CROP", "3 TOP 50", "3 LEFT 100", "3 HEIGHT 400", "3 WIDTH 800"}));
  // Without a size the fractions cannot become pixels, so the stored crop is used, and only the
  // sides it has set are written.
  EXPECT_EQ(personLines({.id = "@I1@", .media = {entry(tenth, stored)}}, unknown), with({"2 CROP", "3 LEFT 7"}));
  EXPECT_EQ(personLines({.id = "@I1@", .media = {entry(tenth, std::nullopt)}}), with({}));
  // A crop that leaves less than a pixel gives no lines.
  const MediaCrop tooMuch(MediaCrop::Fields{.left = 0.6, .right = 0.5});
  // Left and right take 0.6 + 0.5 = 1.1 of the width, so nothing remains. The stored crop is not
  // used in its place here, because the size is known.
  EXPECT_EQ(personLines({.id = "@I1@", .media = {entry(tooMuch, stored)}}, measured), with({}));
}

TEST(GedcomWriter, FamiliesAndPassthroughRecords) {
  GedcomDocument::Fields f;
  f.headerLines = {"0 HEAD"};
  // A formality without a marriage event leaves no trace in the text; only the kept line follows
  // the FAM line.
  f.families.insertOrAssign("@F1@", GedcomFamily(GedcomFamily::Fields{.id = "@F1@", .extraLines = {"1 _X y"}, .formality = "civil"}));
  f.families.insertOrAssign(
      "@F2@", GedcomFamily(GedcomFamily::Fields{
                  .id = "@F2@",
                  .husbandId = "@I1@",
                  .wifeId = "@I2@",
                  .childrenIds = {"@I3@", "@I4@"},
                  .marriage = GedcomEvent(GedcomEvent::Fields{.date = "1900"}),
              }));
  f.passthroughRecords = {{"0 @S1@ SOUR", "1 TITL Register"}};
  // The marriage comes between the spouses and the children, and passthrough records follow the
  // families, just before the trailer.
  EXPECT_EQ(GedcomService::serialize(GedcomDocument(std::move(f))),
            "0 HEAD\n0 @F1@ FAM\n1 _X y\n0 @F2@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 MARR\n2 DATE 1900\n"
            "1 CHIL @I3@\n1 CHIL @I4@\n0 @S1@ SOUR\n1 TITL Register\n0 TRLR\n");
}

// Line breaks in single-line values and kept lines are written as blanks, so
// no value adds lines or records; ids are written alike everywhere.
TEST(GedcomWriter, LineBreaksInValuesCannotInjectLines) {
  // The same broken id serves as map key, person id, husband and child. Each use must turn into
  // "@I 1@", or the pointers would no longer match the record.
  const std::string badId = "@I\n1@";
  const auto person = GedcomIndividual(GedcomIndividual::Fields{
      .id = badId,
      .givenName = "A\r\n0 @X@ INDI",
      .surname = "B\rC",
      .sex = "M\n1 SEX F",
      .birth = GedcomEvent(GedcomEvent::Fields{.date = "1900\n0 TRLR", .place = "P\nQ", .extraLines = {"2 X\ny"}}),
      .spouseFamilyIds = {"@F\n1@"},
      .childFamilyIds = {"@F\r2@"},
      .changeDate = "1 JAN\n2000",
      .media = {GedcomMedia(GedcomMedia::Fields{.file = "a\n.jpg", .form = "j\npg", .title = "T\nU"})},
      .nameValue = "A /B/\n1 NAME x",
      .nameExtraLines = {"2 NICK\nz"},
      .extraLines = {"1 FAMC @F\r2@\n2 PEDI birth"},
  });
  const auto family = GedcomFamily(GedcomFamily::Fields{.id = "@F\n1@", .husbandId = badId, .childrenIds = {badId}});
  GedcomDocument::Fields f;
  f.individuals.insertOrAssign(badId, person);
  f.families.insertOrAssign("@F\n1@", family);
  // If this break were kept, the text would end early at a false trailer.
  f.passthroughRecords = {{"0 @S1@ SOUR\n0 TRLR"}};
  const auto text = GedcomService::serialize(GedcomDocument(std::move(f)), {}, fixedToday);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const Lines lines = splitLines(text);
  const Lines expected = {
      "0 @I 1@ INDI", "1 NAME A /B/ 1 NAME x", "2 GIVN A 0 @X@ INDI", "2 SURN B C", "2 NICK z", "1 SEX M 1 SEX F",
      "1 BIRT", "2 DATE 1900 0 TRLR", "2 PLAC P Q", "2 X y", "1 FAMS @F 1@",
      // The kept FAMC line names the same link as the child family, so it is written once.
      "1 OBJE", "2 FILE a .jpg", "2 FORM j pg", "2 TITL T U", "1 FAMC @F 2@ 2 PEDI birth", "1 CHAN",
      "2 DATE 1 JAN 2000", "0 @F 1@ FAM", "1 HUSB @I 1@", "1 CHIL @I 1@", "0 @S1@ SOUR 0 TRLR", "0 TRLR"};
  EXPECT_EQ(Lines(lines.begin() + 8, lines.end()), expected);
  // Read back, the links still join the person and the family.
  const auto doc = GedcomService::parse(text, std::nullopt);
  ASSERT_TRUE(doc.individuals().contains(std::string("@I 1@")));
  EXPECT_EQ(doc.individuals().at(std::string("@I 1@")).spouseFamilyIds(), (Lines{"@F 1@"}));
  // Together with the next check this shows that the text hidden in the values made no records of
  // its own when read back.
  EXPECT_EQ(doc.families().size(), 1u);
  EXPECT_EQ(doc.passthroughRecords().size(), 1u);
}

}  // namespace

namespace changed_person {

// A person read from a file and changed: what the change did not touch stands
// as it stood, in its place; what it changed takes the place of what it replaces.
TEST(GedcomWriter, AChangedPersonIsWrittenOverItsRecord) {
  using Edit = std::function<void(GedcomIndividual::Fields&)>;
  // Each case gives a record, one edit and the whole text expected. Odd spacing, as in "1 NOTE
  // spaced" or "1 FAMS  @F1@", shows that a line was carried over and not made anew from the
  // fields.
  const struct {
    const char* name;
    std::string record;
    Edit edit;
    std::string written;
  } cases[] = {
      {"a changed sex stands where the old one stood; no NAME is added",
       "0 @I1@ INDI\n1 _UID 12\n1 SEX M\n1 NOTE  spaced\n",
       [](GedcomIndividual::Fields& f) { f.sex = "F"; },
       "0 @I1@ INDI\n1 _UID 12\n1 SEX F\n1 NOTE  spaced\n"},
      {"a new birth follows the parts before it",
       "0 @I1@ INDI\n1 NAME Ann\n1 FAMS @F1@\n1 _UID 12\n0 @F1@ FAM\n1 WIFE @I1@\n",
       [](GedcomIndividual::Fields& f) { f.birth = GedcomEvent(GedcomEvent::Fields{.date = "1900"}); },
       "0 @I1@ INDI\n1 NAME Ann\n1 BIRT\n2 DATE 1900\n1 FAMS @F1@\n1 _UID 12\n0 @F1@ FAM\n1 WIFE @I1@\n"},
      {"a removed link leaves, a kept one stays, a new one follows",
       "0 @I1@ INDI\n1 FAMS @F2@\n1 NAME Ann\n1 FAMS  @F1@\n",
       [](GedcomIndividual::Fields& f) { f.spouseFamilyIds = {"@F1@", "@F3@"}; },
       "0 @I1@ INDI\n1 NAME Ann\n1 FAMS  @F1@\n1 FAMS @F3@\n"},
      {"a cleared note is left out",
       "0 @I1@ INDI\n1 NOTE a\n2 CONT b\n1 SEX M\n",
       [](GedcomIndividual::Fields& f) { f.notes.reset(); },
       "0 @I1@ INDI\n1 SEX M\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GedcomDocument read = GedcomService::parse("0 HEAD\n" + c.record + "0 TRLR\n", std::nullopt);
    // These fields still hold the text the person was read from, which ruleWritten would clear.
    // The writer needs it to keep untouched lines in their places.
    GedcomIndividual::Fields f = read.individuals().at("@I1@").fields();
    c.edit(f);
    const GedcomDocument changed = read.withIndividual(GedcomIndividual(std::move(f)));
    EXPECT_EQ(GedcomService::serialize(changed, {}, fixedToday), "0 HEAD\n" + c.written + "0 TRLR\n");
  }
}

}  // namespace changed_person
