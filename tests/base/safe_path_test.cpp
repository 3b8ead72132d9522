#include "base/safe_path.h"

#include <gtest/gtest.h>

#include "base/media_signature.h"

namespace {

struct PathCase {
  const char* name;
  const char* reference;
  std::optional<std::string> expected;
};

class PathInsideFolder : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathInsideFolder, KeepsDataNamedPathsInside) {
  EXPECT_EQ(base::pathInsideFolder("/trees/smith", GetParam().reference), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathInsideFolder,
    ::testing::Values(PathCase{"plain", "media/a.png", "/trees/smith/media/a.png"},
                      PathCase{"backslashes", "media\\sub\\a.png", "/trees/smith/media/sub/a.png"},
                      PathCase{"dots_and_doubled_slashes", "./media//./a.png", "/trees/smith/media/a.png"},
                      PathCase{"climbs_back_inside", "media/../photos/a.png", "/trees/smith/photos/a.png"},
                      PathCase{"escapes", "../a.png", std::nullopt},
                      PathCase{"escapes_late", "media/../../a.png", std::nullopt},
                      PathCase{"escapes_by_backslash", "media\\..\\..\\a.png", std::nullopt},
                      PathCase{"absolute", "/etc/passwd", std::nullopt},
                      PathCase{"drive", "C:\\Users\\a.png", std::nullopt},
                      PathCase{"drive_relative", "c:a.png", std::nullopt},
                      PathCase{"drive_in_segment", "media/C:/a.png", std::nullopt},
                      PathCase{"unc", "\\\\server\\share\\a.png", std::nullopt},
                      PathCase{"unc_slashes", "//server/share/a.png", std::nullopt},
                      PathCase{"empty", "", std::nullopt},
                      PathCase{"only_dots", "./.", std::nullopt},
                      PathCase{"the_folder_itself", "media/..", std::nullopt},
                      PathCase{"dots_in_names", "a../b..png", "/trees/smith/a../b..png"},
                      PathCase{"hidden_folder", ".config/autostart/x.desktop", std::nullopt},
                      PathCase{"hidden_folder_late", "media/.cache/a.png", std::nullopt},
                      PathCase{"hidden_file", "media\\.a.png", std::nullopt},
                      PathCase{"hidden_after_climbing_back", "media/../.ssh/k", std::nullopt},
                      PathCase{"dots_before_a_name", "..a/b.png", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PathInsideFolderEdges, NulCharacterAndTrailingSlashOfTheFolder) {
  EXPECT_EQ(base::pathInsideFolder("/t", std::string("a\0/../../x", 10)), std::nullopt);
  EXPECT_EQ(base::pathInsideFolder("/t/", "a.png"), "/t/a.png");
  EXPECT_EQ(base::relativeInsideFolder("a/./b"), "a/b");
  EXPECT_EQ(base::relativeInsideFolder(".config/x"), ".config/x") << "only writes refuse hidden names";
}

struct SignatureCase {
  const char* name;
  std::string bytes;
  std::optional<std::string_view> type;
};

class KnownMediaSignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(KnownMediaSignature, RecognisesMediaAndNothingElse) {
  EXPECT_EQ(base::knownMediaSignature(GetParam().bytes), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KnownMediaSignature,
    ::testing::Values(SignatureCase{"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
                      SignatureCase{"png", "\x89PNG\r\n\x1A\n", "image/png"},
                      SignatureCase{"gif", "GIF89a", "image/gif"},
                      SignatureCase{"webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
                      SignatureCase{"wav", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "audio/wav"},
                      SignatureCase{"pdf", "%PDF-1.7\n", "application/pdf"},
                      SignatureCase{"mp3_tag", std::string("ID3\x03\0\0\0\0\0\0", 10), "audio/mpeg"},
                      SignatureCase{"mp4", std::string("\0\0\0\x18" "ftypisom", 12), "video/mp4"},
                      SignatureCase{"heic", std::string("\0\0\0\x18" "ftypheic", 12), "image/heic"},
                      SignatureCase{"tiff", std::string("II*\0", 4), "image/tiff"},
                      SignatureCase{"ogg", "OggS\0", "audio/ogg"},
                      SignatureCase{"private_key", "-----BEGIN OPENSSH PRIVATE KEY-----", std::nullopt},
                      SignatureCase{"plain_text", "hello", std::nullopt},
                      SignatureCase{"svg_text", "<svg xmlns='http://www.w3.org/2000/svg'/>", std::nullopt},
                      SignatureCase{"riff_other", std::string("RIFF\x10\0\0\0CDDA", 12), std::nullopt},
                      SignatureCase{"short_png", "\x89PN", std::nullopt},
                      SignatureCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
