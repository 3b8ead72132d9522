// The media pass of the genealogy document write: a person's references to
// media entries and its framing rows, found, made and refreshed media entries,
// the decimals of crops, digests and media types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/numbers.h"
#include "base/platform_sha256.h"
#include "models/gedcom_document.h"
#include "models/gedcom_media.h"
#include "pelvox/format.h"
#include "pelvox/merge.h"
#include "pelvox/parser.h"
#include "documents/pvox_genealogy_access.h"
#include "documents/pvox_genealogy_fixtures.h"
#include "documents/pvox_genealogy_reader.h"
#include "documents/pvox_genealogy_test_support.h"
#include "documents/pvox_genealogy_write.h"

namespace {

namespace detail = pvox_genealogy_reader::detail;
using pelvox::ValuePtr;
using pvox_genealogy_test::canonical;
using pvox_genealogy_test::keysOf;
using pvox_genealogy_test::show;
using pvox_genealogy_test::valueAt;
using pvox_genealogy_fixtures::kPortraitHex;
using pvox_genealogy_fixtures::kPortraitSha256;
using pvox_genealogy_fixtures::kSmithFamilyDocument;

// Reads two hex digits per byte, so "8950" gives the two bytes 0x89 and 0x50. The bound i + 1 <
// size drops a lone last digit and gives an empty string for empty input; a pair that starts with
// no hex digit makes std::stoi throw.
std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// The fixture with every "from" replaced by "to" (first occurrence each).
std::string smith(const std::vector<std::pair<std::string, std::string>>& edits = {}) {
  std::string text = kSmithFamilyDocument;
  for (const auto& [from, to] : edits) {
    const std::size_t position = text.find(from);
    // EXPECT rather than ASSERT, since an ASSERT cannot leave a function that returns a value. The
    // check for npos below is therefore needed too: std::string::replace throws when its position
    // is past the end.
    EXPECT_NE(position, std::string::npos) << from;
    if (position != std::string::npos) text.replace(position, from.size(), to);
  }
  return text;
}

// The opening of the media block and its m1 entry, without the closing brace, because m2 follows
// in the fixture. It is a search key for smith(), so it must match the fixture byte for byte,
// spaces and line end included.
const std::string kMediaBlock =
    "  media {\n"
    "    m1 { media-type \"image/png\", bytes ~hex:89504e470d0a1a0a0000000d49484452000000c800000064080200000000000000, "
    "digest #sha256:a64c8be0a71697c2aa2249b8957eba99f8d452d6a0629584bc8ac67b1e1a4873, title \"Portrait of John "
    "Smith\" }\n";

// Adds these lines to the fixture's media block, after m1.
std::pair<std::string, std::string> moreMedia(const std::string& lines) { return {kMediaBlock, kMediaBlock + lines}; }

// The date is pinned so that no output depends on the day the tests run. Tests whose text holds a
// reference with no target, such as @media/gone, pass false for the gate.
std::string write(const PvoxTree& tree, const GedcomDocument& doc, bool gate = true) {
  PvoxWriteEffects effects;
  effects.today = [] { return CalendarDate{.year = 2026, .month = 3, .day = 5}; };
  return PvoxGenealogyReader::write(tree, doc, gate, effects);
}

// The value at a dotted path of keys under the genealogy body.
ValuePtr at(const std::string& text, std::string_view path) {
  return valueAt(detail::get(pelvox::parse(text).body, "genealogy"), path);
}


// Fields that the designated initializer leaves out keep their defaults, so a test names just what
// its picture says.
GedcomMedia picture(GedcomMedia::Fields fields) { return GedcomMedia(std::move(fields)); }

// John's pictures as the load gave them, or replaced.
const std::vector<GedcomMedia>& pictures(const PvoxTree& tree) {
  // The reference points into the tree's loaded document. Tests that add or change pictures copy
  // the vector first and hand the copy to withPictures().
  return tree.gedcom().individuals().at("@P1@").media();
}

// Makes the edited document from the loaded one and leaves the tree as it was, so write() gets
// both the stored state and the wanted one. The list replaces all of John's pictures: an empty one
// removes them, and loaded pictures that should stay must be in it.
GedcomDocument withPictures(const PvoxTree& tree, std::vector<GedcomMedia> media) {
  const GedcomDocument& doc = tree.gedcom();
  return doc.withIndividual(doc.individuals().at("@P1@").copyWith({.media = std::move(media)}));
}

// John's loaded picture with some of its fields replaced.
GedcomMedia loadedPortrait(const PvoxTree& tree, const std::function<void(GedcomMedia::Fields&)>& edit) {
  // Works on a copy of the fields. What the edit leaves alone, including what ties the picture to
  // its stored entry, stays as loaded, so the result is a change to m1 and not a new picture.
  // Needs at least one loaded picture, or at() throws.
  GedcomMedia::Fields fields = pictures(tree).at(0).fields();
  edit(fields);
  return GedcomMedia(std::move(fields));
}

TEST(PvoxGenealogyWriteMedia, AnUnchangedPersonIsUntouched) {
  // A comment and an annotation on the picture lines, which a rewrite would drop.
  const std::string text =
      smith({{"      media [-> @media/m1]\n", "      -- his one picture\n      media [-> @media/m1]\n"},
             {"framing [{ of", "framing [@frame/f1 { of"}});
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  ASSERT_EQ(pictures(tree).size(), 1u);
  const std::string out = write(tree, tree.gedcom(), /*gate=*/false);
  EXPECT_EQ(show(at(out, "persons.p1")), show(at(text, "persons.p1")));
  // The equality above would also hold if show() printed no comments, so this makes sure that the
  // comment is really in the compared text.
  EXPECT_NE(show(at(out, "persons.p1")).find("-- his one picture"), std::string::npos);
  EXPECT_EQ(show(at(out, "media")), show(at(text, "media")));

  // The same pictures rebuilt field by field by an editor are no edit either.
  std::vector<GedcomMedia> copies;
  // New objects with equal fields: the write has to compare what pictures say, not which objects
  // they are. The next check compares the whole document text, not just John's part.
  for (const auto& media : pictures(tree)) copies.push_back(GedcomMedia(media.fields()));
  EXPECT_EQ(write(tree, withPictures(tree, copies), false), out);

  // A person whose pictures changed keeps the rows and links that did not.
  copies.push_back(picture({.file = "photos/new.jpg", .linkTitle = "New"}));
  // The kept row still has its annotation and its stored order, with primary before crop. A row
  // that is written anew puts crop and title before primary, as the crop test below shows, so a
  // needless rewrite of this row would be seen here.
  const std::string added = write(tree, withPictures(tree, copies), false);
  EXPECT_EQ(
      show(at(added, "persons.p1.framing")),
      canonical("[@frame/f1 { of -> @media/m1, primary true, crop { left 0.1, top 0.05, right 0.15, bottom 0.2 }, "
                "title \"John at the loom\" }, { of -> @media/veldra-media-1, title \"New\" }]"));
}

// The picture has no file, form or key, so nothing can match it to a stored entry and nothing
// tells its type. It gets a generated key and the type application/octet-stream.
TEST(PvoxGenealogyWriteMedia, APictureWithOnlyBytesGetsTheNextFreeEntry) {
  const std::string bytes = "not a picture format anyone knows";
  const std::string digest = base::sha256Hex(bytes);
  struct Case {
    const char* name;
    std::string text;
    const char* key;
  };
  // Keys count up from 1 past those in use: with veldra-media-1 already stored, the picture
  // becomes veldra-media-2 and the stored entry is not overwritten.
  const Case cases[] = {
      {"first", smith(), "veldra-media-1"},
      {"one taken", smith({moreMedia("    veldra-media-1 { media-type \"image/png\", file \"old.png\" }\n")}),
       "veldra-media-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PvoxTree tree = PvoxGenealogyReader::load(c.text);
    std::vector<GedcomMedia> media = pictures(tree);
    // Appended after the loaded picture, so the link to m1 must stay first in the list checked
    // below.
    media.push_back(picture({.bytes = std::make_shared<const std::string>(bytes)}));
    const std::string out = write(tree, withPictures(tree, media));
    EXPECT_EQ(show(at(out, std::string("media.") + c.key)),
              canonical("{ media-type \"application/octet-stream\", digest #sha256:" + digest +
                        ", bytes ~hex:" + base::toHex(bytes) + " }"));
    EXPECT_EQ(show(at(out, "persons.p1.media")), canonical(std::string("[-> @media/m1, -> @media/") + c.key + "]"));
  }
}

// Two entries stand before the right one to catch a loose search: copy has the same file but is a
// rendition, and other differs in the case of one letter. The match must be exact and must pass
// over renditions, which leaves orig.
TEST(PvoxGenealogyWriteMedia, AFileLinksTheStoredEntryThatIsNoRendition) {
  const std::string text =
      smith({moreMedia("    copy { media-type \"image/jpeg\", file \"photos/a.jpg\", rendition-of -> @media/orig }\n"
                       "    other { media-type \"image/jpeg\", file \"photos/A.jpg\" }\n"
                       "    orig { media-type \"image/jpeg\", file \"photos/a.jpg\", title \"The mill\" }\n")});
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  std::vector<GedcomMedia> media = pictures(tree);
  // The title equals the stored one on purpose. A used entry takes its title from the picture, so
  // without it orig would lose its title and the last check would fail.
  media.push_back(picture({.file = "photos/a.jpg", .title = "The mill"}));
  // Twice: one link, and no second entry.
  media.push_back(picture({.file = "photos/a.jpg", .title = "The mill"}));
  const std::string out = write(tree, withPictures(tree, media));
  EXPECT_EQ(show(at(out, "persons.p1.media")), canonical("[-> @media/m1, -> @media/orig]"));
  EXPECT_EQ(show(at(out, "media")), show(at(text, "media")));
}

TEST(PvoxGenealogyWriteMedia, ANewPictureEntryHoldsWhatThePictureSays) {
  const PvoxTree tree = PvoxGenealogyReader::load(smith());
  std::vector<GedcomMedia> media = pictures(tree);
  // The form is trimmed and its case ignored to find image/tiff, yet as-recorded keeps it with its
  // spaces.
  media.push_back(picture({.file = "photos/mill.TIF", .form = " TIF ", .title = "The mill"}));
  // Blank file, form and title count as absent and leave no keys in the entry. The key "gone"
  // names no stored entry; it is not taken over, and the picture gets the next generated key.
  media.push_back(picture(
      {.file = "  ", .form = "  ", .title = " ", .key = "gone", .bytes = std::make_shared<const std::string>("x")}));
  const std::string out = write(tree, withPictures(tree, media));
  EXPECT_EQ(
      show(at(out, "media.veldra-media-1")),
      canonical("{ media-type \"image/tiff\", file \"photos/mill.TIF\", as-recorded \" TIF \", title \"The mill\" }"));
  // The second new picture of the same write gets number 2, so keys handed out earlier in the pass
  // count as taken. The byte "x" is hex 78.
  EXPECT_EQ(show(at(out, "media.veldra-media-2")),
            canonical("{ media-type \"application/octet-stream\", digest #sha256:" + base::sha256Hex("x") +
                      ", bytes ~hex:78 }"));
}

// The edits must remove the whole block and each link into it. kMediaBlock takes its opening and
// m1, and the last edit takes m2 with the closing brace; one without the other would leave
// unbalanced braces.
TEST(PvoxGenealogyWriteMedia, ANewMediaBlockGoesRightAfterPlaces) {
  // The fixture without pictures: no media block, no links to one.
  const std::string text = smith({{"      image -> @media/m1\n", ""},
                                  {"      media [-> @media/m1]\n", ""},
                                  {"      framing [{ of -> @media/m1, primary true, crop { left 0.1, top 0.05, right "
                                   "0.15, bottom 0.2 }, title \"John at the loom\" }]\n",
                                   ""},
                                  {kMediaBlock, ""},
                                  {"    m2 { media-type \"image/jpeg\", bytes "
                                   "~hex:ffd8ffe000104a46494600010100000100010000, digest "
                                   "#sha256:a30f31a6a61325012e8c25deb3bd9b59dc9a2b4350b2b18e3c02dca9a87fea0b, "
                                   "rendition-of -> @media/m1 }\n  }\n",
                                   ""}});
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  // Checked first because the writes below run with the gate on: a leftover link would otherwise
  // show up as a confusing failure of the write.
  ASSERT_TRUE(tree.report().gate().conforms()) << tree.report().gate().violations().front();
  ASSERT_FALSE(at(text, "media"));
  // With no pictures to store, the pass must not add an empty media block, so the output is just
  // the formatted input.
  EXPECT_EQ(write(tree, tree.gedcom()), pelvox::formatDocument(pelvox::parse(text)));

  const std::string out = write(tree, withPictures(tree, {picture({.file = "photos/john.jpg"})}));
  // An empty path gives the genealogy body itself, whose keys are looked at in order.
  const std::vector<std::string> keys = keysOf(at(out, ""));
  const auto places = std::find(keys.begin(), keys.end(), "places");
  ASSERT_NE(places, keys.end());
  // places could be the last key, and then reading the one behind it would be undefined, so this
  // has to stop the test.
  ASSERT_NE(places + 1, keys.end());
  EXPECT_EQ(*(places + 1), "media");
  EXPECT_EQ(show(at(out, "media")),
            canonical("{ veldra-media-1 { media-type \"image/jpeg\", file \"photos/john.jpg\" } }"));
  // The person's new `media` sits at the end, where no `framing` was.
  EXPECT_EQ(keysOf(at(out, "persons.p1")).back(), "media");
}

TEST(PvoxGenealogyWriteMedia, ANewPersonLinksAndFramesItsPictures) {
  const PvoxTree tree = PvoxGenealogyReader::load(smith());
  // A person the stored document does not have: there is no old media list or framing to compare
  // with or keep, and both are built from the pictures alone. The first picture needs a new entry,
  // the second reaches m1 by its key.
  const GedcomIndividual ann(
      GedcomIndividual::Fields{.id = "@I7@",
                               .givenName = "Ann",
                               .media = {picture({.file = "ann.jpg", .primary = true}), picture({.key = "m1"})}});
  const std::string out = write(tree, tree.gedcom().withIndividual(ann));
  EXPECT_EQ(show(at(out, "persons.i7.media")), canonical("[-> @media/veldra-media-1, -> @media/m1]"));
  // One row for two links: the picture of m1 has no crop, title, note or primary flag, and a
  // picture that says nothing about its framing gets no row.
  EXPECT_EQ(show(at(out, "persons.i7.framing")), canonical("[{ of -> @media/veldra-media-1, primary true }]"));
  const std::vector<std::string> keys = keysOf(at(out, "persons.i7"));
  // size() is unsigned, so with fewer than two keys the subtraction below would wrap round to a
  // huge index.
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[keys.size() - 2], "media");
  EXPECT_EQ(keys.back(), "framing");
  // A picture that names a stored entry and says nothing else takes away its title.
  EXPECT_EQ(detail::get(at(out, "media.m1"), "title"), nullptr);
}

TEST(PvoxGenealogyWriteMedia, CropInsetsAreWrittenWithSixDecimalPlaces) {
  const PvoxTree tree = PvoxGenealogyReader::load(smith());
  const GedcomMedia third = loadedPortrait(tree, [](GedcomMedia::Fields& f) {
    // The zero top is left out, but bottom is not zero before rounding. It is therefore written,
    // and at six places 0.0000004 becomes 0.
    f.crop = MediaCrop({.left = 1.0 / 3, .top = 0, .right = 0.25, .bottom = 0.0000004});
  });
  const std::string out = write(tree, withPictures(tree, {third}));
  // Searches the raw text, comma included, to prove that the digits end after the sixth.
  EXPECT_NE(out.find("left 0.333333,"), std::string::npos) << out;
  EXPECT_EQ(show(at(out, "persons.p1.framing")),
            canonical("[{ of -> @media/m1, crop { left 0.333333, right 0.25, bottom 0 }, title \"John at the loom\", "
                      "primary true }]"));
}

// A fraction is rounded to six places and then stripped of trailing zeros: 0.25 is 250000
// millionths, which shortens to mantissa 25 with exponent -2. A result without a fractional part
// is an integer value, not a decimal with exponent 0.
TEST(PvoxGenealogyWriteMedia, Decimals) {
  struct Case {
    double fraction;
    // The value is mantissa × 10^exponent. When this is empty, an integer is expected and the next
    // field holds it.
    std::optional<std::pair<std::int64_t, std::int64_t>> decimal;  // exponent, mantissa
    std::int64_t integer;
  };
  const Case cases[] = {
      {0.25, std::pair<std::int64_t, std::int64_t>{-2, 25}, 0},
      {0.125, std::pair<std::int64_t, std::int64_t>{-3, 125}, 0},
      {1.0 / 3, std::pair<std::int64_t, std::int64_t>{-6, 333333}, 0},
      {2.0 / 3, std::pair<std::int64_t, std::int64_t>{-6, 666667}, 0},
      {-0.25, std::pair<std::int64_t, std::int64_t>{-2, -25}, 0},
      {0.1, std::pair<std::int64_t, std::int64_t>{-1, 1}, 0},
      {1.0, std::nullopt, 1},
      {7.0, std::nullopt, 7},
      {0.0, std::nullopt, 0},
      {0.0000004, std::nullopt, 0},
      {0.0000006, std::pair<std::int64_t, std::int64_t>{-6, 1}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fraction);
    // Kept in a named pointer because as() gives a plain pointer into the value, which must stay
    // alive while it is read.
    const ValuePtr value = detail::decimal(c.fraction);
    if (c.decimal) {
      const auto* d = pelvox::as<pelvox::UDecimal>(value);
      ASSERT_NE(d, nullptr) << show(value);
      EXPECT_EQ(d->exponent(), c.decimal->first);
      EXPECT_EQ(d->mantissa(), c.decimal->second);
    } else {
      const auto* i = pelvox::as<pelvox::UInt>(value);
      ASSERT_NE(i, nullptr) << show(value);
      EXPECT_EQ(i->value(), c.integer);
    }
  }
  // Past any 64-bit integer without overflow; nothing for what no number says.
  const ValuePtr largeValue = detail::decimal(1e13);
  // 1e13 itself fits in 64 bits, but scaled to millionths it is 1e19, above the signed limit of
  // about 9.22e18. A conversion that scales in a 64-bit integer first would go wrong here.
  const auto* large = pelvox::as<pelvox::UInt>(largeValue);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->value(), pelvox::Integer(10000000000000LL));
  EXPECT_NE(detail::decimal(1e300), nullptr);
  // Infinity and NaN give null instead of a value, so a caller has to check before it puts the
  // result into a block.
  EXPECT_EQ(detail::decimal(std::numeric_limits<double>::infinity()), nullptr);
  EXPECT_EQ(detail::decimal(std::numeric_limits<double>::quiet_NaN()), nullptr);
}

TEST(PvoxGenealogyWriteMedia, OrderAndFramingFollowThePictures) {
  const PvoxTree tree = PvoxGenealogyReader::load(smith());
  const GedcomMedia portrait = pictures(tree).at(0);
  ASSERT_TRUE(portrait.primary());
  // The pixel crop case needs real image bytes, since the width and height are read from them.
  const auto png = std::make_shared<const std::string>(fromHex(kPortraitHex));  // 200 × 100
  // A crop that is present with four zero insets, which is not the same as no crop: the first
  // still asks for a framing row.
  const GedcomMedia zeroCrop = loadedPortrait(tree, [](GedcomMedia::Fields& f) {
    f.crop = MediaCrop();
    f.primary = false;
  });
  struct Case {
    const char* name;
    std::vector<GedcomMedia> media;
    std::string links;
    std::string framing;  // "<none>" for no framing
  };
  // In the pixel case, left is 50 / 200 = 0.25 and right is (200 - 50 - 100) / 200 = 0.25; top and
  // bottom come to zero and are left out. The picture without bytes has no size to divide by, so
  // it keeps its link and gets no row. In the first case, b.jpg moves to the front as the first
  // primary, while m1 and c.jpg keep their order.
  const Case cases[] = {
      {"two primaries: the first leads, the second follows the others and is no longer primary",
       {portrait.withPrimary(false), picture({.file = "b.jpg", .primary = true}),
        picture({.file = "c.jpg", .primary = true, .linkTitle = "C"})},
       "[-> @media/veldra-media-1, -> @media/m1, -> @media/veldra-media-2]",
       "[{ of -> @media/veldra-media-1, primary true }, { of -> @media/m1, crop { left 0.1, top 0.05, right 0.15, "
       "bottom 0.2 }, title \"John at the loom\" }, { of -> @media/veldra-media-2, title \"C\" }]"},
      {"removed", {}, "<none>", "<none>"},
      {"four zero insets and nothing else to say: a row of only its picture",
       {zeroCrop, picture({.file = "z.jpg", .crop = MediaCrop(), .linkTitle = ""})},
       "[-> @media/m1, -> @media/veldra-media-1]",
       "[{ of -> @media/m1, title \"John at the loom\" }, { of -> @media/veldra-media-1 }]"},
      {"a pixel crop: fractions when the bytes give a size, no row without bytes",
       {picture({.file = "d.png", .bytes = png, .pixelCrop = PixelCrop({.left = 50, .width = 100})}),
        picture({.file = "e.png", .pixelCrop = PixelCrop({.left = 50, .width = 100})})},
       "[-> @media/veldra-media-1, -> @media/veldra-media-2]",
       "[{ of -> @media/veldra-media-1, crop { left 0.25, right 0.25 } }]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = write(tree, withPictures(tree, c.media));
    EXPECT_EQ(show(at(out, "persons.p1.media")), c.links == "<none>" ? c.links : canonical(c.links));
    EXPECT_EQ(show(at(out, "persons.p1.framing")), c.framing == "<none>" ? c.framing : canonical(c.framing));
    // Entries are never removed with a link.
    EXPECT_TRUE(at(out, "media.m1"));
  }

  // An empty link note is a note; an empty link title is none.
  GedcomMedia::Fields noted = portrait.fields();
  // With crop, primary flag and link title gone, the empty note is the one thing left that can
  // cause a row.
  noted.crop = std::nullopt;
  noted.primary = false;
  noted.linkTitle = "";
  noted.linkNote = "";
  const std::string out = write(tree, withPictures(tree, {GedcomMedia(noted)}));
  EXPECT_EQ(show(at(out, "persons.p1.framing")), canonical("[{ of -> @media/m1, note \"\" }]"));
}

// A picture has two titles: title belongs to the media entry and linkTitle to the person's framing
// row. Editing the first must change m1 and leave "John at the loom" in the row alone.
TEST(PvoxGenealogyWriteMedia, TitlesOfUsedEntriesFollowThePictures) {
  const PvoxTree tree = PvoxGenealogyReader::load(smith());
  struct Case {
    const char* name;
    std::optional<std::string> title;
    std::string entry;
  };
  // The stored entry up to its title, left open so that each case can close it with or without
  // one. Bytes and digest must come through a change of title as they were.
  const std::string head =
      "{ media-type \"image/png\", bytes ~hex:" + std::string(kPortraitHex) + ", digest #sha256:" + kPortraitSha256;
  const Case cases[] = {
      {"cleared", std::nullopt, head + " }"},
      {"blank", std::string("  "), head + " }"},
      {"changed", std::string("John, 1850"), head + ", title \"John, 1850\" }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GedcomMedia edited = loadedPortrait(tree, [&](GedcomMedia::Fields& f) { f.title = c.title; });
    const std::string out = write(tree, withPictures(tree, {edited}));
    EXPECT_EQ(show(at(out, "media.m1")), canonical(c.entry));
    // The person's links and framing did not change.
    EXPECT_EQ(show(at(out, "persons.p1")), show(at(smith(), "persons.p1")));
  }
}

// The list is given one reference without an entry and one string that is no reference, plus a
// framing row for the former. The model shows neither, so an editor cannot have meant to delete
// them, and the write has to carry them over.
TEST(PvoxGenealogyWriteMedia, AReferenceTheModelCannotShowStaysWithItsRow) {
  const std::string text = smith(
      {{"media [-> @media/m1]", "media [-> @media/gone, -> @media/m1, \"odd\"]"},
       {"title \"John at the loom\" }]", "title \"John at the loom\" }, { of -> @media/gone, title \"Lost\" }]"}});
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  ASSERT_EQ(pictures(tree).size(), 1u);
  // Replaces the whole crop, so the three insets not named become zero and drop out of the row.
  const GedcomMedia moved = loadedPortrait(tree, [](GedcomMedia::Fields& f) { f.crop = MediaCrop({.left = 0.5}); });
  const std::string out = write(tree, withPictures(tree, {moved}), /*gate=*/false);
  // Links of the model's pictures come first and the carried items follow in their stored order,
  // which moves gone behind m1.
  EXPECT_EQ(show(at(out, "persons.p1.media")), canonical("[-> @media/m1, -> @media/gone, \"odd\"]"));
  EXPECT_EQ(show(at(out, "persons.p1.framing")),
            canonical("[{ of -> @media/m1, crop { left 0.5 }, title \"John at the loom\", primary true }, "
                      "{ of -> @media/gone, title \"Lost\" }]"));
}

// hashOf() throws on text such as "sha256:zz", which has an even number of characters that are not
// hex. The write must not pass that on: a spoiled digest may cost the entry its digest but never
// the user's save.
TEST(PvoxGenealogyWriteMedia, AnUnreadableDigestTextNeverBlocksASave) {
  const PvoxTree tree = PvoxGenealogyReader::load(smith());
  const auto bytes = std::make_shared<const std::string>("abc");
  const std::string abc = base::sha256Hex("abc");
  struct Case {
    const char* name;
    GedcomMedia picture;
    std::string entry;
  };
  // With bytes, a sha256 digest is computed from them whatever the text says, and a readable
  // digest of another algorithm stays. Without bytes there is nothing to compute from, so a
  // readable text is kept, in lower case (00FF becomes 00ff), and any other is dropped.
  const Case cases[] = {
      {"bytes: the digest of the bytes", picture({.file = "a.jpg", .digest = "sha256:zz", .bytes = bytes}),
       "{ media-type \"image/jpeg\", file \"a.jpg\", digest #sha256:" + abc + ", bytes ~hex:616263 }"},
      {"bytes and a stale sha256: the digest of the bytes",
       picture({.file = "a.jpg", .digest = "sha256:00ff", .bytes = bytes}),
       "{ media-type \"image/jpeg\", file \"a.jpg\", digest #sha256:" + abc + ", bytes ~hex:616263 }"},
      {"bytes and a digest of another algorithm: kept",
       picture({.file = "a.jpg", .digest = "md5:900150983cd24fb0d6963f7d28e17f72", .bytes = bytes}),
       "{ media-type \"image/jpeg\", file \"a.jpg\", digest #md5:900150983cd24fb0d6963f7d28e17f72, bytes ~hex:616263 "
       "}"},
      {"no bytes: none", picture({.file = "a.jpg", .digest = "sha256:zz"}),
       "{ media-type \"image/jpeg\", file \"a.jpg\" }"},
      {"no bytes, an empty digest: none", picture({.file = "a.jpg", .digest = "sha256:"}),
       "{ media-type \"image/jpeg\", file \"a.jpg\" }"},
      {"no bytes, a readable digest: kept", picture({.file = "a.jpg", .digest = "sha256:00FF"}),
       "{ media-type \"image/jpeg\", file \"a.jpg\", digest #sha256:00ff }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    // out is declared outside because the macro runs its statement in a block of its own. The
    // loaded portrait goes along unchanged, so the case's picture is the only new entry and its
    // key is veldra-media-1.
    ASSERT_NO_THROW(out = write(tree, withPictures(tree, {pictures(tree).at(0), c.picture})));
    EXPECT_EQ(show(at(out, "media.veldra-media-1")), canonical(c.entry));
  }

  // A loaded picture whose digest text was spoiled keeps the stored digest.
  const GedcomMedia spoiled = loadedPortrait(tree, [](GedcomMedia::Fields& f) { f.digest = "sha256:not hex"; });
  // Comparing with an unedited write shows that the spoiled text counts as no change at all.
  EXPECT_EQ(write(tree, withPictures(tree, {spoiled})), write(tree, tree.gedcom()));
}

// The edit that adds m3 has to come before the one that spoils m1's digest, because it searches
// for the media block with the right digest still in it.
TEST(PvoxGenealogyWriteMedia, StoredDigestsWithoutBytesStayAndWrongOnesOfBytesAreMended) {
  // m3 carries no bytes; m1's digest is not that of its bytes.
  const std::string text =
      smith({moreMedia("    m3 { media-type \"image/jpeg\", file \"m3.jpg\", digest #sha256:00ff }\n"),
             {"digest #sha256:a64c8be0", "digest #sha256:064c8be0"},
             {"media [-> @media/m1]", "media [-> @media/m1, -> @media/m3]"}});
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  ASSERT_EQ(pictures(tree).size(), 2u);
  std::vector<GedcomMedia> media = pictures(tree);
  GedcomMedia::Fields third = media[1].fields();
  // The new text is unreadable and m3 has no bytes to compute a digest from, so the stored
  // #sha256:00ff is the only one there is and must survive.
  third.digest = "sha256:zz";
  media[1] = GedcomMedia(third);
  const std::string out = write(tree, withPictures(tree, media));
  EXPECT_EQ(show(at(out, "media.m3")), show(at(text, "media.m3")));
  // John's first picture was not edited, yet its entry is mended: the digest is checked against
  // the stored bytes, not just when a picture changes.
  EXPECT_EQ(show(detail::get(at(out, "media.m1"), "digest")), canonical(std::string("#sha256:") + kPortraitSha256));
}

TEST(PvoxGenealogyWriteMedia, AMediaEntryThatIsNotABlockIsLeftAsItIs) {
  const std::string text =
      smith({moreMedia("    m9 \"not a block\"\n"), {"media [-> @media/m1]", "media [-> @media/m1, -> @media/m9]"}});
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  // The link to m9 still loads as a picture although the entry is a plain string, so an editor can
  // change it like any other.
  ASSERT_EQ(pictures(tree).size(), 2u);
  std::vector<GedcomMedia> media = pictures(tree);
  GedcomMedia::Fields ninth = media[1].fields();
  // Asks for a title that the entry has no place for: adding a key would mean replacing the
  // string. The entry must stay, the write must not throw, and the link must remain.
  ninth.title = "A title for it";
  ninth.linkTitle = "Framed";
  media[1] = GedcomMedia(ninth);
  std::string out;
  ASSERT_NO_THROW(out = write(tree, withPictures(tree, media)));
  EXPECT_EQ(show(at(out, "media.m9")), canonical("\"not a block\""));
  EXPECT_EQ(show(at(out, "persons.p1.media")), canonical("[-> @media/m1, -> @media/m9]"));
}

// In the last edit, "unused {" opens a new block that takes in m2 and the old closing brace.
// Without it the rest of the media block would not parse.
TEST(PvoxGenealogyWriteMedia, AMediaSectionThatIsNotABlockIsNeverReplaced) {
  const std::string text = smith({{"      image -> @media/m1\n", ""},
                                  {"      media [-> @media/m1]\n", ""},
                                  {"      framing [{ of -> @media/m1, primary true, crop { left 0.1, top 0.05, right "
                                   "0.15, bottom 0.2 }, title \"John at the loom\" }]\n",
                                   ""},
                                  {kMediaBlock, "  media \"kept elsewhere\"\n  unused {\n"}});
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  const std::string out = write(tree, tree.gedcom(), /*gate=*/false);
  EXPECT_EQ(show(at(out, "media")), canonical("\"kept elsewhere\""));
  // A new picture needs an entry, and the section is a string that cannot hold one. The write
  // fails with an exception instead of overwriting the user's value; above, with no picture to
  // store, it passes.
  EXPECT_THROW(write(tree, withPictures(tree, {picture({.file = "john.jpg"})}), false), pelvox::FormatError);
}

TEST(PvoxGenealogyWriteMedia, HashValuesOfDigestTexts) {
  struct Case {
    std::optional<std::string> text;
    std::string hash;  // canonical text, or "<none>"
  };
  // Needs a non-empty algorithm name, a colon, and a non-empty, even number of characters after
  // the first colon; anything short of that gives null. Letters, digits, dots and hyphens pass in
  // the name, a space does not. Hex digits come out in lower case.
  const Case cases[] = {
      {std::nullopt, "<none>"},      {"sha256:00FFab", "#sha256:00ffab"},
      {"sha256", "<none>"},          {":00ff", "<none>"},
      {"sha256:abc", "<none>"},      {"sha256:", "<none>"},
      {"sha 256:00", "<none>"},      {"sha256:00:ff", "<none>"},  // odd after the first colon
      {"x.y-z:0a0b", "#x.y-z:0a0b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    const ValuePtr hash = detail::hashOf(c.text);
    EXPECT_EQ(hash ? pelvox::formatValue(hash) : "<none>", c.hash == "<none>" ? c.hash : canonical(c.hash));
  }
  // The shape is right here, an even count after the colon, but g is no hex digit, and this throws
  // instead of giving null. Callers have to deal with both outcomes.
  EXPECT_THROW(detail::hashOf(std::string("sha256:0g")), pelvox::FormatError);
}

TEST(PvoxGenealogyWriteMedia, MediaTypes) {
  struct Case {
    GedcomMedia::Fields fields;
    const char* type;
  };
  // The sources are tried in order: mediaType, then form, then the file's extension. A full type
  // is used as it stands, while a bare "jpeg" is mapped. Form " JPEG " beats the .png of its file;
  // a blank form is passed over. Only the last extension counts, so a.jpg.svg is not a JPEG, and
  // unknown or missing ones give application/octet-stream.
  const Case cases[] = {
      {{.file = "a.jpg", .mediaType = "image/x-own"}, "image/x-own"},
      {{.file = "a.jpg", .mediaType = "jpeg"}, "image/jpeg"},
      {{.file = "a.png", .form = " JPEG "}, "image/jpeg"},
      {{.file = "dir.v2/A.TIFF", .form = " "}, "image/tiff"},
      {{.file = "a.tif"}, "image/tiff"},
      {{.file = "a.gif"}, "image/gif"},
      {{.file = "a.bmp"}, "image/bmp"},
      {{.file = "a.webp"}, "image/webp"},
      {{.file = "a.heic"}, "image/heic"},
      {{.file = "scan.PDF"}, "application/pdf"},
      {{.file = "a.jpg.svg"}, "application/octet-stream"},
      {{.file = "no-extension"}, "application/octet-stream"},
      {{}, "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields.file);
    EXPECT_EQ(detail::mediaTypeOf(GedcomMedia(c.fields)), c.type);
  }
}

TEST(PvoxGenealogyWriteMedia, InsertAfterAndFramingPlacement) {
  // Parses the text as the value of a key x, since the parser takes a document and not a lone
  // block, and returns it as the map that the placing functions work on.
  const auto block = [](const std::string& text) {
    return detail::map(detail::get(pelvox::parse("x " + text + "\n").body, "x"));
  };
  const ValuePtr one = pelvox::mk<pelvox::UInt>(1);
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // Inserts k with a as the key to follow. A k that is already there keeps its place and only its
  // value changes; without k it goes right behind a; without either it goes to the end.
  const Case afterCases[] = {
      {"in place", "{ a 0, k 0, b 0 }", "{ a 0, k 1, b 0 }"},
      {"behind the after key", "{ a 0, b 0 }", "{ a 0, k 1, b 0 }"},
      {"appended", "{ c 0, b 0 }", "{ c 0, b 0, k 1 }"},
  };
  for (const auto& c : afterCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pelvox::formatValue(detail::withAfter(block(c.before), "a", "k", one)), canonical(c.after));
  }

  const std::vector<ValuePtr> rows = {block("{ of -> @media/m1 }")};
  // An existing framing keeps its place even when it stands before media, so a save does not
  // reorder a person's lines. Otherwise the rows go right behind media, or to the end when there
  // is no media.
  const Case framingCases[] = {
      {"after media", "{ media [], note \"n\" }", "{ media [], framing [{ of -> @media/m1 }], note \"n\" }"},
      {"in place", "{ framing [], media [], note \"n\" }", "{ framing [{ of -> @media/m1 }], media [], note \"n\" }"},
      {"appended", "{ note \"n\" }", "{ note \"n\", framing [{ of -> @media/m1 }] }"},
  };
  for (const auto& c : framingCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pelvox::formatValue(detail::withFraming(block(c.before), rows)), canonical(c.after));
  }
  // No rows at all and an empty list of rows both remove the key, so an empty framing [] is never
  // left behind.
  EXPECT_EQ(pelvox::formatValue(detail::withFraming(block("{ framing [], note \"n\" }"), std::nullopt)),
            canonical("{ note \"n\" }"));
  EXPECT_EQ(pelvox::formatValue(detail::withFraming(block("{ framing [], note \"n\" }"), std::vector<ValuePtr>{})),
            canonical("{ note \"n\" }"));
}

}  // namespace
