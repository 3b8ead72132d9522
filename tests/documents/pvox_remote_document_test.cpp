/*
 * Checks the helpers that turn bytes and parsed values into hex text, a digest and a patch, and
 * the one that takes pictures out of a document. The digest and patch tests parse short texts
 * through body() and compare the resulting strings. The detachMedia tests wrap a few media entries
 * into a whole document with withMedia(), pass a predicate that decides which media types may
 * leave, and look at both halves of the result: the list of pictures and the remaining text. at()
 * parses that text again, so the checks run on what a later load would see.
 */
#include "documents/pvox_remote_document.h"

#include <gtest/gtest.h>

#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "pelvox/patch.h"
#include "pelvox/path.h"

namespace {

using pelvox::ValuePtr;

ValuePtr body(std::string_view text) { return pelvox::parse(text).body; }

TEST(PvoxRemoteDocumentTest, HexOfWritesTwoLowerCaseDigitsPerByte) {
  // The explicit length 3 is needed because the bytes begin with a NUL, at which a plain C string
  // would end.
  EXPECT_EQ(pvox_remote_document::hexOf(std::string("\x00\x0f\xff", 3)), "000fff");
  EXPECT_EQ(pvox_remote_document::hexOf(""), "");
}

TEST(PvoxRemoteDocumentTest, DigestHexFollowsTheValueNotItsLayout) {
  const std::string a = pvox_remote_document::digestHex(body("t { a 1, b \"x\" }"));
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Same entries in another order and over several lines, so neither order nor blanks may enter
  // the digest; the next check changes only a value.
  EXPECT_EQ(a, pvox_remote_document::digestHex(body("t {\n  b \"x\"\n  a 1\n}")));
  EXPECT_NE(a, pvox_remote_document::digestHex(body("t { a 2, b \"x\" }")));
}

TEST(PvoxRemoteDocumentTest, PatchTextHoldsOnlyTheChangedPathAndReadsBackAsAPatch) {
  const ValuePtr from = body("t { keep { deep \"unchanged text\" }, name \"Anna\" }");
  const ValuePtr to = body("t { keep { deep \"unchanged text\" }, name \"Anne\" }");
  const std::string text = pvox_remote_document::patchTextBetween(from, to);
  EXPECT_NE(text.find("Anne"), std::string::npos) << text;
  // The text under keep is equal on both sides, so finding it here would mean the patch carries
  // more than the changed name.
  EXPECT_EQ(text.find("unchanged text"), std::string::npos) << text;
  EXPECT_NE(text.find("patch/tamber/v0"), std::string::npos) << text;
  EXPECT_NO_THROW(pelvox::parse(text));
}

// ---- detachMedia ----------------------------------------------------------

bool storableImage(std::string_view type) {
  return type == "image/jpeg" || type == "image/png" || type == "image/gif" || type == "image/webp";
}

// A genealogy document whose media block holds `entries` (one entry a line);
// the view beside the subject leaves the subject to be found by the gate's rule.
std::string withMedia(const std::string& entries) {
  // The closing brace follows `entries` directly, so each entry has to bring its own line break.
  return "%pelvox 1 genealogy\n"
         "card { over -> @doc/t, emits \"html\" }\n"
         "genealogy @doc/t {\n"
         "  conforms -> @vocab/genealogy/v0\n"
         "  media {\n" +
         entries +
         "  }\n"
         "}\n";
}

// The value at a path of the detached document, formatted; "<none>" when absent.
std::string at(const std::string& text, const std::string& path) {
  try {
    return pelvox::formatValue(pelvox::valueAt(pelvox::parse(text).body, path));
  } catch (const pelvox::PatchException&) {
    return "<none>";
  }
}

constexpr const char* kJpegSha = "a30f31a6a61325012e8c25deb3bd9b59dc9a2b4350b2b18e3c02dca9a87fea0b";

TEST(PvoxDetachMedia, StorablePicturesLeaveTheDocumentOthersStay) {
  // Just m1 and the quoted key meet every condition: an accepted type, a byte string and a digest.
  // Each other entry misses one of these or is no block at all.
  const std::string text = withMedia(
      "    m1 { media-type \"image/jpeg\", bytes ~hex:ffd8ff01, digest #sha256:" + std::string(kJpegSha) +
      ", title \"John\" }\n"
      "    m2 { media-type \"image/bmp\", bytes ~hex:424d00, digest #sha256:" + std::string(64, '1') + " }\n"
      "    \"m \\\"3\\\"\" { file \"photos/x.png\", media-type \"image/png\", bytes kept ~hex:89504e47, digest #sha256:" +
      std::string(64, '2') + " }\n"
      "    m4 { media-type \"image/gif\", bytes ~hex:474946 }\n"
      "    m5 { media-type \"image/png\", bytes \"not bytes\", digest #sha256:" + std::string(64, '3') + " }\n"
      "    m6 { bytes ~hex:00, digest #sha256:" + std::string(64, '4') + " }\n"
      "    m7 \"not an entry\"\n");
  const DetachedDocument detached = pvox_remote_document::detachMedia(text, storableImage);

  // An ASSERT, since the lines below index the list and must not run on a shorter one.
  ASSERT_EQ(detached.pictures.size(), 2u);
  const CarriedPicture& jpeg = detached.pictures[0];
  EXPECT_EQ(jpeg.digest, "sha256:" + std::string(kJpegSha));
  EXPECT_EQ(jpeg.mediaType, "image/jpeg");
  EXPECT_EQ(jpeg.bytes, std::string("\xff\xd8\xff\x01", 4));
  // The extension is the part of the media type after the slash, so image/jpeg gives .jpeg and not
  // .jpg.
  EXPECT_EQ(jpeg.fileName, "m1.jpeg");
  // A key with a quote and a backslash is addressed through its quoted form;
  // an annotated byte string goes with its annotation.
  EXPECT_EQ(detached.pictures[1].fileName, "m \"3\".png");
  // The digest is expected back exactly as the entry wrote it, 64 twos, and not worked out from
  // the bytes.
  EXPECT_EQ(detached.pictures[1].digest, "sha256:" + std::string(64, '2'));

  const std::string& out = detached.text;
  EXPECT_EQ(at(out, "genealogy.media.m1.bytes"), "<none>");
  // m1 had no file entry and gains one pointing under media/, while the second picture below keeps
  // the path it came with.
  EXPECT_EQ(at(out, "genealogy.media.m1.file"), "\"media/m1.jpeg\"");
  EXPECT_EQ(at(out, "genealogy.media.m1.title"), "\"John\"");
  EXPECT_EQ(at(out, "genealogy.media.\"m \\\"3\\\"\".bytes"), "<none>");
  EXPECT_EQ(at(out, "genealogy.media.\"m \\\"3\\\"\".file"), "\"photos/x.png\"");
  // A BMP, an entry without a digest or without a byte string, and one the
  // test refuses as "application/octet-stream" keep everything.
  EXPECT_EQ(at(out, "genealogy.media.m2.bytes"), "~hex:424d00");
  EXPECT_EQ(at(out, "genealogy.media.m2.file"), "<none>");
  EXPECT_EQ(at(out, "genealogy.media.m4.bytes"), "~hex:474946");
  EXPECT_EQ(at(out, "genealogy.media.m5.bytes"), "\"not bytes\"");
  EXPECT_EQ(at(out, "genealogy.media.m6.bytes"), "~hex:00");
  EXPECT_EQ(at(out, "card.emits"), "\"html\"");
}

TEST(PvoxDetachMedia, AMissingTypeIsOctetStreamAndTakesTheBinExtension) {
  std::vector<std::string> asked;
  const DetachedDocument detached = pvox_remote_document::detachMedia(
      withMedia("    m1 { bytes ~hex:00, digest #sha256:" + std::string(64, '4') + " }\n"),
      [&](std::string_view type) {
        // Copied into a string, because the view is only sure to be valid during the call.
        asked.emplace_back(type);
        return true;
      });
  EXPECT_EQ(asked, std::vector<std::string>{"application/octet-stream"});
  ASSERT_EQ(detached.pictures.size(), 1u);
  EXPECT_EQ(detached.pictures[0].fileName, "m1.bin");
  EXPECT_EQ(at(detached.text, "genealogy.media.m1.file"), "\"media/m1.bin\"");
}

TEST(PvoxDetachMedia, NothingToTakeGivesTheTextBackAsItWas) {
  // Texts whose layout formatting would change: they must come back byte for byte.
  const std::vector<std::string> texts = {
      withMedia("    m2 { media-type   \"image/bmp\", bytes ~hex:424d00, digest #sha256:" + std::string(64, '1') + " }\n"),
      "%pelvox 1 genealogy\ngenealogy   @doc/t { conforms -> @vocab/genealogy/v0 }\n",
      "%pelvox 1 genealogy\ngenealogy @doc/t { media [ { bytes ~hex:00 } ] }\n",
      "%pelvox 1 genealogy\na { media { m1 { bytes ~hex:00, digest #sha256:" + std::string(64, '1') +
          " } } }\nb { }\n",
  };
  // The four texts have, in turn, a type the predicate refuses, no media, media as a sequence, and
  // media under one of two root entries.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const DetachedDocument detached = pvox_remote_document::detachMedia(text, storableImage);
    EXPECT_EQ(detached.text, text);
    EXPECT_TRUE(detached.pictures.empty());
  }
  EXPECT_THROW(pvox_remote_document::detachMedia("genealogy {", storableImage), pelvox::PelvoxException);
}

}  // namespace
