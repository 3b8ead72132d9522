/*
 * Checks how picture bytes and file names become a media type, a local path and the reference used
 * for stored media. The type is found from the leading bytes first and from the extension second.
 * The final test joins the pieces: a reference is built from a digest of the bytes, the cleaned
 * stem of the name and an extension that follows the type.
 */
#include "models/media_storage.h"

#include <gtest/gtest.h>

#include "base/platform_sha256.h"

namespace {

struct TypeCase {
  const char* name;
  // A std::string, not a C string, because the WebP rows contain zero bytes that would end a C
  // string early.
  std::string bytes;
  const char* fileName;
  std::optional<std::string> type;
};

class PictureMediaType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(PictureMediaType, SignatureFirstThenName) {
  EXPECT_EQ(media_storage::pictureMediaType(GetParam().bytes, GetParam().fileName), GetParam().type);
}

// WebP needs 12 bytes: "RIFF", four size bytes and "WEBP". The 11-byte row stops one short, so the
// type comes from a.png instead. The explicit lengths keep the zero bytes in the strings, and the
// last argument turns each row's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureMediaType,
    ::testing::Values(TypeCase{"jpeg_signature", "\xFF\xD8\xFF\xE0rest", "x.bin", "image/jpeg"},
                      TypeCase{"png_signature_wins_over_jpg_name", "\x89PNGrest", "a.jpg", "image/png"},
                      TypeCase{"gif_signature", "GIF89a", "", "image/gif"},
                      TypeCase{"webp_signature", std::string("RIFF\x10\0\0\0WEBP", 12), "a.png", "image/webp"},
                      TypeCase{"riff_not_webp_falls_back_to_name", std::string("RIFF\x10\0\0\0WAVE", 12), "a.gif", "image/gif"},
                      TypeCase{"riff_too_short_for_webp", std::string("RIFF\x10\0\0\0WEB", 11), "a.png", "image/png"},
                      TypeCase{"jpeg_signature_too_short", "\xFF\xD8", "a.png", "image/png"},
                      TypeCase{"name_any_case", "xx", "PHOTO.JPEG", "image/jpeg"},
                      TypeCase{"webp_by_name", "no signature", "a.webp", "image/webp"},
                      TypeCase{"nothing", "no signature", "a.tiff", std::nullopt},
                      TypeCase{"empty", "", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResolveMediaPath, BackslashesAndFolders) {
  EXPECT_EQ(media_storage::resolveMediaPath("media\\a.png", std::nullopt), "media/a.png");
  EXPECT_EQ(media_storage::resolveMediaPath("media\\a.png", std::string("/trees")), "/trees/media/a.png");
  EXPECT_EQ(media_storage::resolveMediaPath("/pics/a.png", std::string("/trees")), "/pics/a.png");
  // A folder that already ends in a slash gets no second one, and an absolute path, as in the
  // check before, ignores the folder.
  EXPECT_EQ(media_storage::resolveMediaPath("a.png", std::string("/trees/")), "/trees/a.png");
}

// Names that leave nothing usable, such as blanks, "folder/" or "..", become "image". Stem and
// extension split at the last dot, so "a.b.png" gives "a.b" and ".png".
TEST(MediaNames, SanitisedStemAndExtension) {
  EXPECT_EQ(media_storage::sanitisedName("C:\\Users\\ann\\photo.jpg"), "photo.jpg");
  EXPECT_EQ(media_storage::sanitisedName("  spaced.png  "), "spaced.png");
  EXPECT_EQ(media_storage::sanitisedName("   "), "image");
  EXPECT_EQ(media_storage::sanitisedName("folder/"), "image");
  EXPECT_EQ(media_storage::sanitisedName(".."), "image");
  EXPECT_EQ(media_storage::stemOf("a.b.png"), "a.b");
  EXPECT_EQ(media_storage::extensionOf("a.b.png"), ".png");
  EXPECT_EQ(media_storage::extensionOf("README"), "");
}

TEST(ServerReference, DigestPrefixStemAndTypeExtension) {
  const std::string png = "\x89PNG\r\n\x1A\n-bytes";
  // Twelve hex digits of the digest begin the name, so different pictures both called a.jpg get
  // different references.
  const std::string hex = base::sha256Hex(png).substr(0, 12);
  // The extension follows the type and not the name: a.jpg holding a PNG is stored with .png.
  EXPECT_EQ(media_storage::serverReference(png, "C:\\pics\\a.jpg", "image/png"), "media/" + hex + "-a.png");
  EXPECT_EQ(media_storage::serverReference(png, "  ", "image/jpeg"), "media/" + hex + "-image.jpg");
}

}  // namespace
