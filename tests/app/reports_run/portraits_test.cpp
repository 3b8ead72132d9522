/*
 * Follows a person's media items on their way to a round portrait, one stage at a time. `squareOf`
 * chooses which square of a picture to cut, `roundPortrait` turns picture bytes into a 256 × 256
 * PNG with that square in a circle, and `bytesFor` walks a list of items until one yields bytes.
 * `collectPortraits` is tried last, on a small tree, from person ids to data addresses. The remote
 * loader hook is global state shared by the whole program, so a test that sets it must also clear
 * it.
 */
#include "app/reports_run/portraits.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "app/app_test_support.h"
#include "app/platform/media_storage.h"
#include "app/reports_run/reports_run_support.h"

namespace {

using portraits::detail::bytesFor;
using portraits::detail::roundPortrait;
using portraits::detail::Square;
using portraits::detail::squareOf;
using reports_run_test::decoded;
using reports_run_test::encoded;
using reports_run_test::filled;

GedcomMedia mediaOf(std::string file, SharedBytes bytes = {}, std::optional<MediaCrop> crop = {},
                    std::optional<std::string> digest = {}) {
  GedcomMedia::Fields fields;
  fields.file = std::move(file);
  fields.bytes = std::move(bytes);
  fields.crop = crop;
  fields.digest = std::move(digest);
  return GedcomMedia(fields);
}

SharedBytes shared(std::string bytes) { return std::make_shared<const std::string>(std::move(bytes)); }

// The four numbers are insets, each a fraction of the picture measured inwards from its own edge.
// A right inset of 0.6 therefore leaves out the right 60 percent; it is not the x position of the
// right edge.
MediaCrop crop(double left, double top, double right, double bottom) {
  return MediaCrop(MediaCrop::Fields{left, top, right, bottom});
}

// The remote hook of one test, cleared afterwards.
struct HookScope {
  // Clearing sits in the destructor because a failed ASSERT returns from the test early. A hook
  // left behind would hold references to locals that are gone and would answer for later tests.
  explicit HookScope(RemoteMediaLoader loader) { remoteMediaLoader() = std::move(loader); }
  ~HookScope() { remoteMediaLoader() = {}; }
};

TEST(PortraitsTest, SquareCutTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    int w, h;
    std::optional<MediaCrop> crop;
    std::optional<Square> square;
  };
  // The 400 × 1000 row has 600 spare rows and starts at 210, 35 percent of them, where the middle
  // would be 300. In the 0.1, 0.2, 0.6, 0.6 row the box spans 100 to 400 across and 200 to 400
  // down, so the 200 square starts at 100 + (300 - 200) / 2 = 150.
  const Row rows[] = {
      // Whole square pictures, tall ones a little above the middle, wide ones
      // in the middle.
      {300, 300, std::nullopt, Square{0, 0, 300}},
      {400, 1000, std::nullopt, Square{0, 210, 400}},
      {1000, 400, std::nullopt, Square{300, 0, 400}},
      {401, 100, std::nullopt, Square{150, 0, 100}},
      // A 300 × 200 crop box on 1000 × 1000: a 200 square centred in it.
      {1000, 1000, crop(0.1, 0.2, 0.6, 0.6), Square{150, 200, 200}},
      // Insets summing above 1: the clamped 1-pixel square, still a portrait.
      {100, 100, crop(0.7, 0.7, 0.7, 0.7), Square{50, 50, 1}},
      // Negative insets reach past the edges: clamped to the picture.
      {100, 50, crop(-1, -1, -1, -1), Square{25, 0, 50}},
      // Insets that are no finite numbers: no portrait.
      {100, 100, crop(nan, 0, 0, 0), std::nullopt},
      {100, 100, crop(0, inf, 0, 0), std::nullopt},
      {100, 100, crop(0, 0, -inf, 0), std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(squareOf(row.w, row.h, row.crop), row.square)
        << row.w << "x" << row.h << (row.crop ? row.crop->toString() : "");
  }
}

TEST(PortraitsTest, RoundPortraitIsATransparentEdgedCircle) {
  // Top rows red, the rest blue: without a crop a 400 × 1000 picture is cut
  // from row 210, below the red band of 200 rows.
  QImage tall = filled(400, 1000, Qt::blue);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 400; ++x) tall.setPixelColor(x, y, Qt::red);
  }
  const std::optional<std::string> png = roundPortrait(encoded(tall, "PNG"), mediaOf("a.png"));
  ASSERT_TRUE(png);
  const QImage round = decoded(*png);
  EXPECT_EQ(round.size(), QSize(256, 256));
  EXPECT_TRUE(round.hasAlphaChannel());
  for (const QPoint corner : {QPoint(0, 0), QPoint(255, 0), QPoint(0, 255), QPoint(255, 255)}) {
    EXPECT_EQ(qAlpha(round.pixel(corner)), 0) << corner.x() << "," << corner.y();
  }
  EXPECT_EQ(round.pixelColor(128, 128), QColor(Qt::blue));
  // Row 2 of 256 comes from about source row 210 + 2 × 400 / 256 = 213, just under the red band. A
  // cut from the very top of the picture would show red here, which has no blue at all.
  EXPECT_EQ(round.pixelColor(128, 2).blue(), 255);
  // On the soft edge: d = 127.5 - 0.5 ... between 126.5 and 128.
  const int edge = qAlpha(round.pixel(0, 128));
  EXPECT_GT(edge, 0);
  EXPECT_LT(edge, 255);
}

TEST(PortraitsTest, UndecodableAndOversizedPicturesGiveNone) {
  const std::string jpeg = encoded(filled(64, 64, Qt::green), "JPG");
  // A PNG header declaring 100,000 × 100,000 pixels.
  std::string huge = encoded(filled(4, 4, Qt::green), "PNG");
  // PNG stores its numbers with the highest byte first, so the shift runs from 24 down to 0:
  // 100,000 is written as 00 01 86 A0.
  const auto put32 = [&huge](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) huge[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
  };
  // The width stands at byte 16, after the 8-byte signature and the 4-byte length and 4-byte type
  // of the first chunk; the height follows at 20.
  put32(16, 100000);
  put32(20, 100000);
  const std::string cases[] = {std::string(), "not a picture", jpeg.substr(0, jpeg.size() / 3), huge};
  for (const std::string& bytes : cases) {
    // A truncated JPEG may decode partly (grey below the cut); it must not
    // crash, and the others give nothing.
    const auto result = roundPortrait(bytes, mediaOf("x.jpg"));
    // The truncated JPEG is recognised by its address in the array, which works only because the
    // loop takes each case by reference.
    if (&bytes != &cases[2]) {
      EXPECT_FALSE(result) << bytes.size();
    }
  }
}

struct PickFixture : ::testing::Test {
  // `tmp` must be declared before `dir`, which is initialised from its path. The folder and
  // whatever a test put in it go away with the fixture.
  QTemporaryDir tmp;
  std::filesystem::path dir{tmp.path().toStdString()};
  std::string jpeg = encoded(filled(32, 32, Qt::green), "JPG");
  void SetUp() override { app_test::writeAll(dir / "face.jpg", jpeg); }
  std::optional<portraits::detail::PickedPicture> pick(std::vector<GedcomMedia> media) {
    return QCoro::waitFor(bytesFor(std::move(media), dir.string()));
  }
};

TEST_F(PickFixture, APdfThenAJpegGivesTheJpeg) {
  app_test::writeAll(dir / "letter.pdf", "%PDF-1.4");
  const auto picked = pick({mediaOf("letter.pdf"), mediaOf("face.jpg")});
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->bytes, jpeg);
  EXPECT_EQ(picked->item.file(), "face.jpg");
}

TEST_F(PickFixture, InlineBytesNeverTouchTheDisk) {
  // The file named is not there; the item's own bytes serve, then its preview.
  auto picked = pick({mediaOf("gone.jpg", shared("inline"))});
  ASSERT_TRUE(picked);
  // The text is no picture and still comes back, so `bytesFor` hands on an item's own bytes
  // undecoded; turning down what cannot be decoded is left to `roundPortrait`.
  EXPECT_EQ(picked->bytes, "inline");
  picked = pick({GedcomMedia(mediaOf("gone.jpg")).withPreview(shared("small"))});
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->bytes, "small");
}

TEST_F(PickFixture, WebAddressesAndRefusedReadsSkipToTheNextItem) {
  std::filesystem::create_directories(dir / "folder.jpg");
  // Opening a pipe that has no writer blocks, and reading `/dev/zero` never reaches an end. Either
  // would hang the test if the kind of file were not settled before reading.
  ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.jpg");
  for (const char* first : {"HTTPS://example.org/face.jpg", " http://example.org/a.jpg", "folder.jpg", "pipe.jpg",
                            "zero.jpg", "missing.jpg"}) {
    const auto picked = pick({mediaOf(first), mediaOf("face.jpg")});
    ASSERT_TRUE(picked) << first;
    EXPECT_EQ(picked->item.file(), "face.jpg") << first;
  }
  // An absolute path outside the folder whose bytes are no picture.
  QTemporaryDir elsewhere;
  const std::string secret = (std::filesystem::path(elsewhere.path().toStdString()) / "secret.jpg").string();
  app_test::writeAll(secret, "password=1");
  const auto picked = pick({mediaOf(secret), mediaOf("face.jpg")});
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->item.file(), "face.jpg");
  // With no further item to turn to, the answer is empty rather than an error.
  EXPECT_FALSE(pick({mediaOf("pipe.jpg")}));
}

TEST_F(PickFixture, TheRemoteHookFailingSkipsAndAnsweringNothingFallsToTheFile) {
  int calls = 0;
  // The lambda is a coroutine that reaches `calls` through its closure, so the closure has to
  // outlive the tasks it starts; the hook keeps it until the scope ends.
  HookScope hook([&calls](GedcomMedia media) -> QCoro::Task<std::optional<std::string>> {
    ++calls;
    if (media.file() == "boom.jpg") throw std::runtime_error("offline");
    if (media.file() == "face.jpg") co_return std::nullopt;
    co_return std::string("remote");
  });
  auto picked = pick({mediaOf("boom.jpg", {}, {}, "sha256:1"), mediaOf("face.jpg", {}, {}, "sha256:2")});
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->bytes, jpeg);
  // Both items were put to the hook once: the throw moved on to the next item, while the empty
  // answer stayed with `face.jpg` and read it from the folder.
  EXPECT_EQ(calls, 2);
  picked = pick({mediaOf("other.jpg", {}, {}, "sha256:3")});
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->bytes, "remote");
}

TEST(PortraitsCollectTest, OneEntryPerKnownPersonWithAPicture) {
  reports_test::TreeBuilder tree;
  tree.person("I1", "Ann", "Hall").person("I2", "Bob", "Hall").person("I3", "Cy", "Hall");
  tree.fields("I1").media = {mediaOf("a.png", shared(encoded(filled(40, 60, Qt::red), "PNG")))};
  tree.fields("I2").media = {mediaOf("b.png", shared("broken"))};
  // I1 is asked for twice, I9 is not in the tree, the bytes of I2 do not decode and I3 has no
  // media, so a single entry remains.
  const auto portraits = QCoro::waitFor(
      portraits::collectPortraits(tree.build(), {"I1", "I9", "I1", "I2", "I3"}, std::nullopt));
  ASSERT_EQ(portraits.size(), 1u);
  const std::string& uri = portraits.at("I1");
  ASSERT_TRUE(uri.starts_with("data:image/png;base64,"));
  // The prefix "data:image/png;base64," is 22 characters long; the encoded picture starts right
  // after it.
  const QImage round = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(uri.substr(22))));
  EXPECT_EQ(round.size(), QSize(256, 256));
}

}  // namespace
