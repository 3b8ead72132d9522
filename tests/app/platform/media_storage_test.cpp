// Picture stores, thumbnails and the helper that reads data-named files.
#include "app/platform/media_storage.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImage>
#include <gtest/gtest.h>
#include <functional>
#include <optional>
#include <sys/stat.h>

#include "app/platform/app_errors.h"
#include "app/platform/data_files.h"
#include "app/platform/media_thumbnails.h"
#include "app/app_test_support.h"
#include "base/platform_sha256.h"

namespace {

using app_test::readAll;
using app_test::writeAll;

const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "one";

struct TempFolder {
  QTemporaryDir tmp;
  std::filesystem::path dir{tmp.path().toStdString()};
};

TEST(LocalMediaStorage, ImportNamesAndReuse) {
  TempFolder t;
  LocalMediaStorage store(t.dir.string());
  EXPECT_TRUE(store.canImport());
  EXPECT_FALSE(LocalMediaStorage("  ").canImport());

  EXPECT_EQ(QCoro::waitFor(store.importBytes(kPng, "C:\\pics\\a.png")), "media/a.png");
  EXPECT_EQ(QCoro::waitFor(store.importBytes(kPng, "a.png")), "media/a.png");  // same bytes: reused
  EXPECT_EQ(QCoro::waitFor(store.importBytes("two", "a.png")), "media/a (1).png");
  EXPECT_EQ(QCoro::waitFor(store.importBytes("three", "a.png")), "media/a (2).png");
  EXPECT_EQ(QCoro::waitFor(store.importBytes("two", "a.png")), "media/a (3).png");  // only the plain name is compared
  EXPECT_EQ(QCoro::waitFor(store.importBytes("x", "   ")), "media/image");
  EXPECT_EQ(QCoro::waitFor(store.importBytes("y", "folder/")), "media/image (1)");
  EXPECT_EQ(QCoro::waitFor(store.importBytes("z", "..")), "media/image (2)");
  EXPECT_EQ(readAll(t.dir / "media" / "a (2).png"), "three");
  EXPECT_EQ(readAll(t.dir / "media" / "a.png"), kPng);
}

TEST(LocalMediaStorage, WritesOnlyInsideItsFolder) {
  TempFolder t;
  LocalMediaStorage store((t.dir / "tree").string());
  QCoro::waitFor(store.writeToReference("media\\sub\\b.png", "bytes"));
  EXPECT_EQ(readAll(t.dir / "tree" / "media" / "sub" / "b.png"), "bytes");
  for (const char* reference : {"../out.png", "/tmp/veldra-out.png", "C:\\out.png", "\\\\server\\s\\out.png"}) {
    SCOPED_TRACE(reference);
    EXPECT_EQ(app_test::stateErrorOf(store.writeToReference(reference, "bytes")),
              "This picture's file would lie outside the tree's folder.");
  }
  EXPECT_FALSE(std::filesystem::exists(t.dir / "out.png"));
}

// Links shipped inside a tree's folder: a folder link or a file link may not
// carry a write out of the folder; a folder link that stays inside is followed.
TEST(LocalMediaStorage, WritesNeverFollowALinkOutOfItsFolder) {
  namespace fs = std::filesystem;
  TempFolder t;
  const fs::path tree = t.dir / "tree";
  const fs::path outside = t.dir / "outside";
  fs::create_directories(tree / "media");
  fs::create_directories(outside);
  writeAll(outside / "kept.png", "kept");
  fs::create_directory_symlink(outside, tree / "linked");
  fs::create_directory_symlink("../outside", tree / "relative");
  fs::create_symlink(outside / "dangling.png", tree / "media" / "dangling.png");
  fs::create_symlink(outside / "kept.png", tree / "media" / "kept.png");
  fs::create_directory_symlink(tree / "media", tree / "alias");
  LocalMediaStorage store(tree.string());
  struct Case {
    const char* reference;
    const char* refusal;
  } cases[] = {
      {"linked/a.png", data_files::kOutsideFolder},
      {"linked/new/a.png", data_files::kOutsideFolder},
      {"relative/a.png", data_files::kOutsideFolder},
      {"media/dangling.png", data_files::kLinkTarget},
      {"media/kept.png", data_files::kLinkTarget},
      {".config/autostart/x.desktop", data_files::kOutsideFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(app_test::stateErrorOf(store.writeToReference(c.reference, "bytes")), c.refusal);
  }
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(outside), {}), std::vector<fs::path>{outside / "kept.png"})
      << "nothing was written or made outside";
  EXPECT_EQ(readAll(outside / "kept.png"), "kept");
  EXPECT_FALSE(fs::exists(tree / ".config"));

  QCoro::waitFor(store.writeToReference("alias/b.png", "inside"));
  EXPECT_EQ(readAll(tree / "media" / "b.png"), "inside");
}

// A picture added to a tree whose "media" folder is a link: written where the
// link leads only while that stays inside the tree's folder.
TEST(LocalMediaStorage, ImportsNeverFollowAMediaLinkOutOfItsFolder) {
  namespace fs = std::filesystem;
  TempFolder t;
  const fs::path outside = t.dir / "outside";
  fs::create_directories(outside);
  struct Case {
    const char* name;
    std::function<void(const fs::path& tree)> shape;
    std::optional<std::string> refusal;
  } cases[] = {
      {"absolute link out", [&](const fs::path& tree) { fs::create_directory_symlink(outside, tree / "media"); },
       data_files::kOutsideFolder},
      {"relative link out",
       [&](const fs::path& tree) { fs::create_directory_symlink("../outside", tree / "media"); },
       data_files::kOutsideFolder},
      {"link inside",
       [&](const fs::path& tree) {
         fs::create_directories(tree / "pictures");
         fs::create_directory_symlink("pictures", tree / "media");
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path tree = t.dir / c.name;
    fs::create_directories(tree);
    c.shape(tree);
    LocalMediaStorage store(tree.string());
    if (c.refusal) {
      EXPECT_EQ(app_test::stateErrorOf(store.importBytes(kPng, "a.png")), *c.refusal);
    } else {
      EXPECT_EQ(QCoro::waitFor(store.importBytes(kPng, "a.png")), "media/a.png");
      EXPECT_EQ(readAll(tree / "pictures" / "a.png"), kPng);
    }
  }
  EXPECT_TRUE(fs::is_empty(outside)) << "nothing was written outside";

  // A link inside the media folder is a taken name; a hidden name loses its dots.
  const fs::path tree = t.dir / "file link";
  fs::create_directories(tree / "media");
  fs::create_symlink(outside / "a.png", tree / "media" / "a.png");
  LocalMediaStorage store(tree.string());
  EXPECT_EQ(QCoro::waitFor(store.importBytes(kPng, "a.png")), "media/a (1).png");
  EXPECT_EQ(QCoro::waitFor(store.importBytes("two", ".b.png")), "media/b.png");
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST(RemoteMediaStorage, TypesNamesAndUploads) {
  std::vector<std::pair<std::string, std::string>> uploads;
  RemoteMediaStorage store([&](std::string bytes, std::string reference) -> QCoro::Task<void> {
    uploads.emplace_back(std::move(bytes), std::move(reference));
    co_return;
  });
  const std::string hex = base::sha256Hex(kPng).substr(0, 12);
  EXPECT_EQ(QCoro::waitFor(store.importBytes(kPng, "C:\\pics\\a.jpg")), "media/" + hex + "-a.png");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0], std::make_pair(kPng, "media/" + hex + "-a.png"));

  EXPECT_EQ(app_test::stateErrorOf(store.importBytes("plain text", "notes.txt")),
            "Only JPEG, PNG, GIF and WebP pictures can be stored on the server.");
  EXPECT_EQ(uploads.size(), 1u);
  QCoro::waitFor(store.writeToReference("media/x.png", "b"));
  EXPECT_EQ(uploads.back(), std::make_pair(std::string("b"), std::string("media/x.png")));
}

TEST(UnavailableMediaStorage, RefusesEverything) {
  UnavailableMediaStorage store;
  EXPECT_FALSE(store.canImport());
  EXPECT_EQ(app_test::stateErrorOf(store.importBytes(kPng, "a.png")), "Media import is not available in this mode.");
  EXPECT_EQ(app_test::stateErrorOf(store.writeToReference("media/a.png", kPng)),
            "Media import is not available in this mode.");
}

TEST(IsRemoteMedia, OnlyWhileTheHookIsSet) {
  const GedcomMedia picture(GedcomMedia::Fields{.file = "a.png", .digest = "sha256:00"});
  const GedcomMedia carried(GedcomMedia::Fields{.file = "a.png", .digest = "sha256:00",
                                                .bytes = std::make_shared<const std::string>("b")});
  const GedcomMedia noDigest(GedcomMedia::Fields{.file = "a.png"});
  const GedcomMedia notAnImage(GedcomMedia::Fields{.file = "a.pdf", .digest = "sha256:00"});
  remoteMediaLoader() = nullptr;
  EXPECT_FALSE(media_storage::isRemoteMedia(picture));
  remoteMediaLoader() = [](GedcomMedia) -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; };
  EXPECT_TRUE(media_storage::isRemoteMedia(picture));
  EXPECT_FALSE(media_storage::isRemoteMedia(carried));
  EXPECT_FALSE(media_storage::isRemoteMedia(noDigest));
  EXPECT_FALSE(media_storage::isRemoteMedia(notAnImage));
  remoteMediaLoader() = nullptr;
}

std::string pngOfSize(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

TEST(MakeThumbnail, LongerEdgeFitsAndEverythingIsJpeg) {
  struct Case {
    int width, height, maxEdge;
    int expectedWidth, expectedHeight;
  };
  for (const Case& c : std::vector<Case>{{1000, 500, 256, 256, 128},
                                         {500, 1000, 256, 128, 256},
                                         {200, 250, 256, 200, 250},
                                         {300, 300, 100, 100, 100}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto thumbnail = media_thumbnails::makeThumbnail(pngOfSize(c.width, c.height), c.maxEdge);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->mediaType, "image/jpeg");
    EXPECT_TRUE(thumbnail->bytes.starts_with("\xFF\xD8\xFF"));
    const QImage decoded = QImage::fromData(QByteArray::fromStdString(thumbnail->bytes));
    EXPECT_EQ(decoded.width(), c.expectedWidth);
    EXPECT_EQ(decoded.height(), c.expectedHeight);
  }
}

// The CRC-32 (ISO-HDLC) a PNG chunk carries over its type and data.
std::uint32_t pngCrc(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

TEST(MakeThumbnail, GarbageAndHugeClaimsGiveNothing) {
  EXPECT_FALSE(media_thumbnails::makeThumbnail(""));
  EXPECT_FALSE(media_thumbnails::makeThumbnail("not a picture at all"));
  // A PNG header claiming 100000 × 100000 pixels, with nothing behind it.
  std::string huge = pngOfSize(4, 4);
  huge[16] = 0; huge[17] = 0x01; huge[18] = static_cast<char>(0x86); huge[19] = static_cast<char>(0xA0);
  huge[20] = 0; huge[21] = 0x01; huge[22] = static_cast<char>(0x86); huge[23] = static_cast<char>(0xA0);
  const std::uint32_t crc = pngCrc(std::string_view(huge).substr(12, 17));  // "IHDR" and its 13 bytes
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
  EXPECT_FALSE(media_thumbnails::makeThumbnail(huge));
  EXPECT_FALSE(media_thumbnails::makeThumbnail(pngOfSize(8, 8).substr(0, 30)));  // cut short
}

TEST(ReadReferencedFile, RegularFilesInsideOrMediaFromOutside) {
  TempFolder t;
  const std::string folder = (t.dir / "tree").string();
  writeAll(t.dir / "tree" / "notes.txt", "inside text");
  writeAll(t.dir / "tree" / "media" / "a.png", kPng);
  writeAll(t.dir / "secret.txt", "-----BEGIN PRIVATE KEY-----");
  writeAll(t.dir / "outside.png", kPng);
  std::filesystem::create_symlink(t.dir / "secret.txt", t.dir / "tree" / "link.txt");
  ASSERT_EQ(::mkfifo((t.dir / "tree" / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directories(t.dir / "tree" / "folder");
  {
    std::ofstream big(t.dir / "tree" / "big.png", std::ios::binary);
    big << kPng;
  }
  std::filesystem::resize_file(t.dir / "tree" / "big.png", data_files::kMaxReadBytes + 1);

  struct Case {
    std::string reference;
    std::optional<std::string> bytes;
  };
  const std::vector<Case> cases = {
      {"notes.txt", "inside text"},
      {"media\\a.png", kPng},
      {"../secret.txt", std::nullopt},
      {(t.dir / "secret.txt").string(), std::nullopt},
      {"../outside.png", kPng},
      {(t.dir / "outside.png").string(), kPng},
      {"link.txt", std::nullopt},
      {"pipe", std::nullopt},
      {"folder", std::nullopt},
      {"big.png", std::nullopt},
      {"missing.png", std::nullopt},
      {"https://example.org/a.png", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(data_files::readReferencedFile(folder, c.reference), c.bytes);
  }
  // Without a folder every path counts as outside.
  EXPECT_EQ(data_files::readReferencedFile(std::nullopt, (t.dir / "tree" / "notes.txt").string()), std::nullopt);
  EXPECT_EQ(data_files::readReferencedFile(std::nullopt, (t.dir / "outside.png").string()), kPng);
}

TEST(JsonFilePreferences, DamagedFilesReadEmptyAndWritesAreAtomic) {
  TempFolder t;
  const QString path = QString::fromStdString((t.dir / "prefs.json").string());
  for (const char* damaged : {"{not json", "[1, 2]", "{\"mru_files\": [1, 2], \"s\": 3}", "\xFF\xFE"}) {
    SCOPED_TRACE(damaged);
    writeAll(t.dir / "prefs.json", damaged);
    JsonFilePreferences prefs(path);
    EXPECT_FALSE(prefs.getStringList("mru_files"));
    EXPECT_FALSE(prefs.getString("s"));
  }
  {
    JsonFilePreferences prefs(path);
    EXPECT_TRUE(prefs.setStringList("mru_files", {std::string("localFile\0/a\0a", 14)}));
    EXPECT_TRUE(prefs.setString("me_id_/a", "@I1@"));
    EXPECT_TRUE(prefs.setBool("flag", true));
    EXPECT_TRUE(prefs.remove("flag"));
  }
  JsonFilePreferences again(path);
  EXPECT_EQ(again.getStringList("mru_files"), (std::vector<std::string>{std::string("localFile\0/a\0a", 14)}));
  EXPECT_EQ(again.getString("me_id_/a"), "@I1@");
  EXPECT_FALSE(again.getBool("flag"));
  // Nothing but the store itself is left in the folder.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(t.dir)) ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
