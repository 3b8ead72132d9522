// Converting the multimedia of a GEDCOM file: media entries and keys, media
// types and kinds, reading pictures through the caller's reader, and the
// links and framing rows of their owners.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/platform_sha256.h"
#include "converter/pvox_genealogy_service.h"
#include "gate/pvox_gate.h"
#include "pelvox/parser.h"
#include "pvox_conversion_test_support.h"

namespace {

using pvox_conversion_test::png;

// The gate's findings, except references to persons and records: their
// entries come from the persons and records writers, which these tests do
// not exercise.
std::vector<std::string> gateFindings(const pelvox::PelvoxDocument& document) {
  std::vector<std::string> out;
  const PvoxGateResult result = PvoxGate::check(document.body);
  // References to persons and records are the one kind of finding left out. Any other violation is
  // returned and fails the conversion that caused it.
  for (const std::string& v : result.violations()) {
    if (v.starts_with("coverage:") && v.find("resolve to nothing") != std::string::npos) continue;
    out.push_back(v);
  }
  return out;
}

using pvox_conversion_test::bodyAt;
using pvox_conversion_test::keysAt;
using pvox_conversion_test::show;

// One conversion seen from three sides: the result with its counters, the document parsed back
// from its text, and the paths the reader was asked for, in the order of asking.
struct Converted {
  PvoxConversionResult result;
  pelvox::PelvoxDocument document;
  std::vector<std::string> asked;

  // A counter missing from the report reads as 0, so the embedding test can expect 0 without
  // knowing whether the counter was written.
  std::int64_t count(const std::string& name) const {
    const std::int64_t* n = result.report.counts.find(name);
    return n ? *n : 0;
  }
  // Paths start at the document's root, such as "media.o1.note", because these tests also look
  // into events, persons and records.
  std::string at(const std::string& path) const { return show(bodyAt(document, path)); }
};

// Converts with a reader that serves `files` and records every path asked.
Converted convert(const std::string& records, const std::map<std::string, std::string>& files = {},
                  bool embed = true, const std::string& fileName = "smith.ged") {
  Converted out;
  // The list is shared because the reader may be copied along with the options. Copies of the
  // lambda hold the same pointer and append to one list, which is still readable here after the
  // conversion.
  auto asked = std::make_shared<std::vector<std::string>>();
  PvoxGedcomConversionOptions options{.readMedia = [files, asked](std::string_view path) -> std::optional<std::string> {
                                        asked->emplace_back(path);
                                        const auto it = files.find(std::string(path));
                                        // An empty result is how the reader says a file cannot be
                                        // read. The entry is still written, and the file is
                                        // counted as missing.
                                        if (it == files.end()) return std::nullopt;
                                        return it->second;
                                      },
                                      .today = pvox_conversion_test::fixedToday};
  out.result = PvoxGenealogyService::convertGedcom("0 HEAD\n1 GEDC\n2 VERS 5.5.1\n" + records + "0 TRLR\n", embed,
                                                   fileName, options);
  out.document = pelvox::parse(out.result.text);
  out.asked = *asked;
  EXPECT_EQ(gateFindings(out.document), std::vector<std::string>{}) << records;
  return out;
}

// The framing of family @F1@'s union written through an event of person
// @I1@: the birth event carries the links under test.
std::string birthWith(const std::string& links) { return "0 @I1@ INDI\n1 BIRT\n" + links; }

// Both files of a record become entries pointing back to that record, and one link to the record
// becomes links to both. What belongs to the record as a whole, its REFN, note and unknown tag,
// goes to the first entry alone, so it is not stated twice. b.pdf is not served by the reader, yet
// it keeps its entry and takes its media type from its name.
TEST(ConversionMedia, RecordWithTwoFilesGivesTwoEntries) {
  const Converted c = convert(
      "0 @O1@ OBJE\n1 FILE a.jpg\n1 FILE b.pdf\n1 REFN 77\n1 NOTE kept once\n1 _XYZ odd\n" + birthWith("2 OBJE @O1@\n"),
      {{"a.jpg", png(4, 2)}});
  EXPECT_EQ(keysAt(c.document, "media"), (std::vector<std::string>{"o1", "o1-2"}));
  EXPECT_EQ(c.at("events.i1-birth.media"), "[ -> @media/o1, -> @media/o1-2 ]");
  EXPECT_EQ(c.at("media.o1.of-record"), "-> @record/o1");
  EXPECT_EQ(c.at("media.o1-2.of-record"), "-> @record/o1");
  EXPECT_NE(c.at("media.o1.identifiers"), "<none>");
  EXPECT_EQ(c.at("media.o1-2.identifiers"), "<none>");
  EXPECT_EQ(c.at("media.o1.note"), "kept once\n\nGEDCOM _XYZ: odd");
  EXPECT_EQ(c.at("media.o1-2.note"), "<none>");
  EXPECT_EQ(c.at("media.o1.media-type"), "image/jpeg");
  EXPECT_EQ(c.at("media.o1-2.media-type"), "application/pdf");
  EXPECT_EQ(c.count("media"), 2);
  EXPECT_EQ(c.count("media-read"), 1);
  EXPECT_EQ(c.count("media-missing"), 1);
}

// Keys are lower case, so the xrefs @i1@ and @I1@ want the same one. The person keeps i1 and the
// multimedia record gets i1-x, although the record stands first in the file.
TEST(ConversionMedia, RecordKeysAreSharedWithPersons) {
  const Converted c = convert("0 @i1@ OBJE\n1 FILE a.jpg\n" + birthWith("2 OBJE @i1@\n"));
  EXPECT_EQ(keysAt(c.document, "media"), std::vector<std::string>{"i1-x"});
  EXPECT_EQ(c.at("events.i1-birth.media"), "[ -> @media/i1-x ]");
}

// A key that a multimedia record or a media entry wants may already be
// taken: by a person or family with the same xref, by another record's second
// file or rendition, or by an object written in place. Every record and entry
// is still written, under a key of its own, and links follow the keys given.
TEST(ConversionMedia, KeysAlreadyTakenAreMadeUnique) {
  // The key lists are compared whole and in order, so a lost, extra or renamed entry fails. `at`
  // adds paths whose values show that links follow the final keys.
  struct Case {
    const char* name;
    std::string records;
    std::vector<std::string> recordKeys;
    std::vector<std::string> mediaKeys;
    std::vector<std::pair<std::string, std::string>> at;
  };
  // Persons and families get their keys before multimedia records, wherever these stand in the
  // file. In the @X@ case the family takes x, the person x-x and the record x-x-x. Record keys and
  // media keys are separate sets: the second file of @O1@ takes the media key o1-2, so the file of
  // @O1-2@ moves to o1-2-x, while its of-record still names @record/o1-2. An object written in
  // place gives way to a record's entry in the same manner, as media-1-x.
  const std::vector<Case> cases = {
      {"record before a family of its xref",
       "0 @F2@ OBJE\n1 FILE a.jpg\n0 @F2@ FAM\n1 MARR\n",
       {"f2", "f2-x"},
       {"f2-x"},
       {{"media.f2-x.of-record", "-> @record/f2-x"}}},
      {"record after a family of its xref",
       "0 @F2@ FAM\n1 MARR\n0 @F2@ OBJE\n1 FILE a.jpg\n",
       {"f2", "f2-x"},
       {"f2-x"},
       {{"media.f2-x.of-record", "-> @record/f2-x"}}},
      {"record and person of one xref, linked",
       "0 @I1@ OBJE\n1 FILE a.jpg\n" + birthWith("2 OBJE @I1@\n"),
       {"i1", "i1-x"},
       {"i1-x"},
       {{"events.i1-birth.media", "[ -> @media/i1-x ]"}, {"media.i1-x.of-record", "-> @record/i1-x"}}},
      {"record, person and family of one xref",
       "0 @X@ OBJE\n1 FILE a.jpg\n0 @X@ FAM\n0 @X@ INDI\n1 BIRT\n2 OBJE @X@\n",
       {"x-x", "x", "x-x-x"},
       {"x-x-x"},
       {{"events.x-x-birth.media", "[ -> @media/x-x-x ]"}}},
      {"second file of another record",
       "0 @O1@ OBJE\n1 FILE a.jpg\n1 FILE b.jpg\n0 @O1-2@ OBJE\n1 FILE c.jpg\n",
       {"o1", "o1-2"},
       {"o1", "o1-2", "o1-2-x"},
       {{"media.o1-2.file", "b.jpg"}, {"media.o1-2-x.file", "c.jpg"},
        {"media.o1-2-x.of-record", "-> @record/o1-2"}}},
      {"rendition of another record",
       "0 @O1@ OBJE\n1 FILE a.jpg\n2 TRAN a.png\n0 @O1-TRAN-1@ OBJE\n1 FILE c.jpg\n",
       {"o1", "o1-tran-1"},
       {"o1", "o1-tran-1", "o1-tran-1-x"},
       {{"media.o1-tran-1.rendition-of", "-> @media/o1"}, {"media.o1-tran-1-x.file", "c.jpg"}}},
      {"object written in place",
       "0 @MEDIA-1@ OBJE\n1 FILE c.jpg\n" + birthWith("2 OBJE\n3 FILE d.jpg\n"),
       {"i1", "media-1"},
       {"media-1", "media-1-x"},
       {{"events.i1-birth.media", "[ -> @media/media-1-x ]"}, {"media.media-1-x.file", "d.jpg"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted converted = convert(c.records);
    EXPECT_EQ(keysAt(converted.document, "records"), c.recordKeys);
    EXPECT_EQ(keysAt(converted.document, "media"), c.mediaKeys);
    for (const auto& [path, value] : c.at) EXPECT_EQ(converted.at(path), value) << path;
    // A second conversion must give the same text, so the choice of a free key may not depend on
    // anything outside the input.
    EXPECT_EQ(convert(c.records).result.text, converted.result.text);
  }
}

TEST(ConversionMedia, InPlaceObjectsShareAnEntryByIdentity) {
  const std::string same = "2 OBJE\n3 FILE photo.jpg\n3 TITL Me\n";
  const Converted c = convert("0 @I1@ INDI\n1 BIRT\n" + same + "0 @I2@ INDI\n1 BIRT\n" + same +
                              "0 @I3@ INDI\n1 BIRT\n2 OBJE\n3 FILE other.jpg\n2 OBJE\n3 FILE \n2 OBJE @O9@\n");
  EXPECT_EQ(keysAt(c.document, "media"), (std::vector<std::string>{"media-1", "media-2"}));
  EXPECT_EQ(c.at("media.media-1.title"), "Me");
  EXPECT_EQ(c.at("events.i3-birth.media"), "[ -> @media/media-2 ]");
  EXPECT_EQ(c.count("media-with-no-file"), 2);
  EXPECT_EQ(c.count("dangling-media"), 1);
}

// A pixel crop becomes the share cut off on each side. For the 400 x 200 picture, LEFT 100 and
// WIDTH 200 give left 100/400 = 0.25 and right (400 - 100 - 200)/400 = 0.25. Without WIDTH or
// HEIGHT the crop reaches the far edge. Sides of 0 are not written, so a crop of the whole picture
// is counted but leaves no framing.
TEST(ConversionMedia, CropsBecomeFractions) {
  struct Case {
    const char* name;
    const char* form;  // lines under the record's FILE
    const char* crop;  // lines under the link
    bool read;         // whether the 400 x 200 picture is readable
    const char* framing;
    const char* counter;
  };
  // In "odd thirds" the right side is (400 - 133)/400 = 0.6675. "Too wide" ends at 300 + 101 =
  // 401, one pixel past the edge. The two values in "huge left" each fit in a signed 64-bit
  // integer but their sum does not, and the next row's number does not fit by itself; both must
  // end as beyond the picture. With no readable picture the size stated under FORM is used,
  // 200/800 = 0.25, and without that the crop cannot be measured.
  const Case cases[] = {
      {"quarter insets", "", "3 CROP\n4 LEFT 100\n4 TOP 50\n4 WIDTH 200\n4 HEIGHT 100\n", true,
       "[\n  {\n    of   -> @media/o1\n    crop { left 0.25, top 0.25, right 0.25, bottom 0.25 }\n  }\n]", "media-crops"},
      {"whole picture", "", "3 CROP\n4 LEFT 0\n4 TOP 0\n", true, "<none>", "media-crops"},
      {"odd thirds", "", "3 _CROP\n4 _LEFT 0\n4 _TOP 0\n4 _WDTH 133\n4 _HGHT 200\n", true,
       "[ { of -> @media/o1, crop { right 0.6675 } } ]", "media-crops"},
      {"negative left", "", "3 CROP\n4 LEFT -5\n", true, "<none>", "media-crops-beyond-the-picture"},
      {"too wide", "", "3 CROP\n4 LEFT 300\n4 WIDTH 101\n", true, "<none>", "media-crops-beyond-the-picture"},
      {"fractional width", "", "3 CROP\n4 WIDTH 12.5\n", true, "<none>", "media-crops-beyond-the-picture"},
      {"huge left", "", "3 CROP\n4 LEFT 9000000000000000000\n4 WIDTH 9000000000000000000\n", true, "<none>",
       "media-crops-beyond-the-picture"},
      {"beyond 64 bits", "", "3 CROP\n4 LEFT 99999999999999999999\n", true, "<none>",
       "media-crops-beyond-the-picture"},
      {"unmeasured", "", "3 CROP\n4 LEFT 100\n", false, "<none>", "media-crops-unmeasured"},
      {"declared size", "2 FORM jpg\n3 _WDTH 800\n3 _HGHT 600\n", "3 CROP\n4 LEFT 200\n", false,
       "[ { of -> @media/o1, crop { left 0.25 } } ]", "media-crops"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::map<std::string, std::string> files;
    // Leaving the file out of the map makes the reader fail, which forces the declared size or the
    // unmeasured case.
    if (k.read) files["a.jpg"] = png(400, 200);
    const Converted c =
        convert("0 @O1@ OBJE\n1 FILE a.jpg\n" + std::string(k.form) + birthWith("2 OBJE @O1@\n" + std::string(k.crop)),
                files);
    EXPECT_EQ(c.at("events.i1-birth.framing"), k.framing);
    EXPECT_EQ(c.count(k.counter), 1);
  }
}

// The record's first file is a PDF, so the crop goes to the JPEG behind it, entry o1-2. Its
// measured width of 4 turns LEFT 1 into 0.25.
TEST(ConversionMedia, CropFramesTheFirstPicture) {
  const Converted c = convert("0 @O1@ OBJE\n1 FILE scan.pdf\n1 FILE scan.jpg\n" +
                                  birthWith("2 OBJE @O1@\n3 CROP\n4 LEFT 1\n"),
                              {{"scan.jpg", png(4, 4)}});
  EXPECT_EQ(c.at("events.i1-birth.framing"), "[ { of -> @media/o1-2, crop { left 0.25 } } ]");
}

// The first link marked primary moves to the front, and the second mark is counted but not
// written. The title "Own" repeats the record's own title, so that link needs no framing. @O3@ is
// linked twice and keeps both links, but one framing: the first title, "Other", stays and the
// second is counted.
TEST(ConversionMedia, PrimariesTitlesAndRepeatedFrames) {
  const Converted c = convert(
      "0 @O1@ OBJE\n1 FILE a.jpg\n1 TITL Own\n0 @O2@ OBJE\n1 FILE b.jpg\n0 @O3@ OBJE\n1 FILE c.jpg\n" +
      birthWith("2 OBJE @O1@\n3 TITL Own\n2 OBJE @O2@\n3 _PRIM Y\n2 OBJE @O3@\n3 _PRIM Y\n3 TITL Other\n"
                "2 OBJE @O3@\n3 TITL Again\n"));
  EXPECT_EQ(c.at("events.i1-birth.media"), "[\n  -> @media/o2\n  -> @media/o1\n  -> @media/o3\n  -> @media/o3\n]");
  EXPECT_EQ(c.at("events.i1-birth.framing"),
            "[\n  { of -> @media/o2, primary true }\n  { of -> @media/o3, title \"Other\" }\n]");
  EXPECT_EQ(c.count("media-primaries-beyond-the-first"), 1);
  EXPECT_EQ(c.count("media-frames-beyond-the-first"), 1);
}

// A relative path is joined to the folder of the GEDCOM file, while drive, share and root paths
// keep their place; backslashes become forward slashes. The web address is neither asked for nor
// counted as missing, so five files give four of each.
TEST(ConversionMedia, PathsGivenToTheReader) {
  const Converted c = convert(
      "0 @O1@ OBJE\n1 FILE photos\\grandma.jpg\n1 FILE D:\\pics\\a.jpg\n1 FILE //server/share/a.jpg\n"
      "1 FILE /home/a.jpg\n1 FILE https://example.org/a.jpg\n",
      {}, true, "C:\\trees\\family.ged");
  EXPECT_EQ(c.asked, (std::vector<std::string>{"C:/trees/photos/grandma.jpg", "D:/pics/a.jpg",
                                               "//server/share/a.jpg", "/home/a.jpg"}));
  EXPECT_EQ(c.count("media-missing"), 4);

  // A file name without a folder leaves nothing to join, so the path reaches the reader unchanged.
  const Converted bare = convert("0 @O1@ OBJE\n1 FILE a.jpg\n", {{"a.jpg", "abc"}}, true, "family.ged");
  EXPECT_EQ(bare.asked, std::vector<std::string>{"a.jpg"});
}

// The digest is written whether or not the bytes are embedded, and the file counts as read in both
// runs. Embedding adds the content itself: "ab" is the bytes 61 and 62 in hexadecimal.
TEST(ConversionMedia, EmbeddingWritesBytesBesideTheDigest) {
  for (const bool embed : {true, false}) {
    const Converted c = convert("0 @O1@ OBJE\n1 FILE a.bin\n", {{"a.bin", "ab"}}, embed);
    EXPECT_EQ(c.result.text.find("#sha256:" + base::sha256Hex("ab")) != std::string::npos, true) << c.result.text;
    EXPECT_EQ(c.result.text.find("~hex:6162") != std::string::npos, embed);
    EXPECT_EQ(c.count("media-read"), 1);
    EXPECT_EQ(c.count("media-embedded"), embed ? 1 : 0);
  }
}

// FORM decides the media type and, without it, the file's extension in either letter case; an
// unknown extension gives application/octet-stream. A short form such as JPG is kept as recorded,
// while a full type such as image/png needs no such copy.
TEST(ConversionMedia, MediaTypesAndKinds) {
  struct Case {
    const char* lines;  // under the record
    const char* type;
    const char* asRecorded;
    const char* kind;
  };
  // The last three rows show how the kind is chosen. "Headstone photo" matches no known kind and
  // becomes a declared one. In the last row TYPE Foto is not known either, but _MTYPE headstone
  // is, so the known :tombstone is used in place of a new kind.
  const Case cases[] = {
      {"1 FILE a\n2 FORM JPG\n", "image/jpeg", "JPG", "<none>"},
      {"1 FILE a\n2 FORM image/png\n", "image/png", "<none>", "<none>"},
      {"1 FILE scan.TIFF\n", "image/tiff", "<none>", "<none>"},
      {"1 FILE notes.xyz\n", "application/octet-stream", "<none>", "<none>"},
      {"1 FILE a.jpg\n2 FORM jpg\n3 TYPE Photo\n", "image/jpeg", "jpg", ":photo"},
      {"1 FILE a.jpg\n2 FORM jpg\n3 TYPE Headstone photo\n", "image/jpeg", "jpg", ":headstone-photo"},
      {"1 FILE a.jpg\n2 FORM jpg\n3 _MTYPE portrait\n", "image/jpeg", "jpg", ":photo"},
      {"1 FILE a.jpg\n2 FORM jpg\n3 TYPE Foto\n3 _MTYPE headstone\n", "image/jpeg", "jpg", ":tombstone"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lines);
    const Converted c = convert("0 @O1@ OBJE\n" + std::string(k.lines));
    EXPECT_EQ(c.at("media.o1.media-type"), k.type);
    EXPECT_EQ(c.at("media.o1.as-recorded"), k.asRecorded);
    EXPECT_EQ(c.at("media.o1.kind"), k.kind);
  }
  // When the kind came from _MTYPE, the words of both tags are kept in the note, so the unmatched
  // "Foto" is not lost.
  const Converted foto = convert("0 @O1@ OBJE\n1 FILE a.jpg\n2 FORM jpg\n3 TYPE Foto\n3 _MTYPE headstone\n");
  EXPECT_EQ(foto.at("media.o1.note"), "GEDCOM FILE.FORM.TYPE: Foto\n\nGEDCOM FILE.FORM._MTYPE: headstone");
  const Converted declared = convert("0 @O1@ OBJE\n1 FILE a.jpg\n2 FORM jpg\n3 TYPE Headstone photo\n");
  // A declared kind quotes the file's wording in its description, with the inner quotes escaped in
  // the document text.
  EXPECT_NE(declared.result.text.find("from a GEDCOM media type \\\"Headstone photo\\\""), std::string::npos);
}

// A rendition's key is built from its file's key, o1 giving o1-tran-1, and not from the numbering
// of a record's further files, which would give o1-2. It points back to that file and has a media
// type of its own, here from FORM png.
TEST(ConversionMedia, RenditionsFollowTheirFile) {
  const Converted c = convert("0 @O1@ OBJE\n1 FILE a.jpg\n2 TRAN a-small.png\n3 FORM png\n");
  EXPECT_EQ(keysAt(c.document, "media"), (std::vector<std::string>{"o1", "o1-tran-1"}));
  EXPECT_EQ(c.at("media.o1-tran-1.rendition-of"), "-> @media/o1");
  EXPECT_EQ(c.at("media.o1-tran-1.media-type"), "image/png");
  EXPECT_EQ(c.count("media-renditions"), 1);
}

// A person's pictures follow the same rules as those of an event: the in-place picture is listed
// second in the file but is marked primary, so it comes first. The crop is that of the quarter
// insets above, stated one level higher because the link hangs directly under the person.
TEST(ConversionMedia, PersonsShowTheirPictures) {
  const Converted c = convert(
      "0 @O1@ OBJE\n1 FILE a.jpg\n0 @I1@ INDI\n1 NAME Ann /Ash/\n1 OBJE @O1@\n2 CROP\n3 LEFT 100\n3 TOP 50\n"
      "3 WIDTH 200\n3 HEIGHT 100\n1 OBJE\n2 FILE p.jpg\n2 _PRIM Y\n0 @I2@ INDI\n1 NAME Bo /Ash/\n",
      {{"a.jpg", png(400, 200)}});
  EXPECT_EQ(c.at("persons.i1.media"), "[ -> @media/media-1, -> @media/o1 ]");
  EXPECT_EQ(c.at("persons.i1.framing"),
            "[\n  { of -> @media/media-1, primary true }\n  {\n    of   -> @media/o1\n"
            "    crop { left 0.25, top 0.25, right 0.25, bottom 0.25 }\n  }\n]");
  // The primary mark frames the link; it is not a note of the picture.
  EXPECT_EQ(c.at("media.media-1.note"), "<none>");
  // A person without pictures gets neither field, rather than empty lists.
  EXPECT_EQ(c.at("persons.i2.media"), "<none>");
  EXPECT_EQ(c.at("persons.i2.framing"), "<none>");
}

// A citation keeps the links to its pictures (the first as its image) and
// counts their framings; its pictures are part of what makes it the same
// citation as another.
TEST(ConversionMedia, CitationsLinkTheirPicturesAndCountTheirFraming) {
  // The same lines are used for two citations, so these agree in page, pictures and crop. The
  // levels start at 3 because they hang under a level 2 SOUR.
  const std::string pictured = "3 PAGE 4\n3 OBJE @O1@\n4 CROP\n5 LEFT 1\n3 OBJE\n4 FILE scan.jpg\n";
  // Three citations give two records: the two pictured ones merge into cite-1, while the third has
  // the same page but no picture and becomes cite-2.
  const Converted c = convert("0 @S1@ SOUR\n1 TITL Parish book\n0 @O1@ OBJE\n1 FILE a.jpg\n0 @I1@ INDI\n1 BIRT\n"
                              "2 SOUR @S1@\n" + pictured + "2 SOUR @S1@\n" + pictured + "2 SOUR @S1@\n3 PAGE 4\n",
                              {{"a.jpg", png(4, 4)}});
  EXPECT_EQ(c.at("records.cite-1.image"), "-> @media/o1");
  EXPECT_EQ(c.at("records.cite-1.framing"), "<none>");
  EXPECT_EQ(c.at("records.cite-2.image"), "<none>");
  EXPECT_EQ(keysAt(c.document, "media"), (std::vector<std::string>{"o1", "media-1"}));
  EXPECT_EQ(c.count("citation-records"), 2);
  // The second picture is counted once, for the merged record. The crop is counted for both
  // citation lines, which gives 2 in the two counters below, although no framing is written on the
  // record.
  EXPECT_EQ(c.count("citation-images-beyond-the-first"), 1);
  EXPECT_EQ(c.count("citation-media-framing"), 2);
  EXPECT_EQ(c.count("media-crops"), 2);
}

}  // namespace
