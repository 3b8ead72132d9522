// The media views: which source a picture entry shows, its bytes, the framed
// portrait, locating a missing file, the avatar and the person picker.
#include <QBuffer>
#include <QPixmapCache>
#include <QTimer>

#include "app/platform/media_storage.h"
#include "screens/support/picture_bytes.h"
#include "screens/support/screen_harness.h"
#include "screens/person/locate_missing_media.h"
#include "screens/person/person_picker.h"
#include "widgets/media_view.h"
#include "widgets/pan_zoom_controller.h"
#include "widgets/pan_zoom_view.h"
#include "widgets/person_avatar.h"
#include "widgets/picture_loader.h"

namespace {

using screen_test::openTree;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

std::string png(int width, int height) { return screen_test::pngBytes(width, height); }

// Each call makes a new object, so two calls with equal contents still give different pointers.
// The framed image test relies on that difference.
SharedBytes shared(std::string bytes) { return std::make_shared<const std::string>(std::move(bytes)); }

GedcomMedia media(GedcomMedia::Fields fields) { return GedcomMedia(std::move(fields)); }

// Sets the remote picture loader for the life of the object.
struct LoaderScope {
  explicit LoaderScope(RemoteMediaLoader loader) { remoteMediaLoader() = std::move(loader); }
  // The slot is emptied, not put back to its earlier value, so these scopes must follow one
  // another and not be nested.
  ~LoaderScope() { remoteMediaLoader() = nullptr; }
};

RemoteMediaLoader answering(std::optional<std::string> answer, int* calls = nullptr) {
  // The captures of a coroutine lambda live in the closure, not in the coroutine's frame, so the
  // stored loader has to outlive the task it returned. The answer is captured by value and can be
  // given any number of times.
  return [answer, calls](GedcomMedia) -> QCoro::Task<std::optional<std::string>> {
    if (calls) ++*calls;
    co_return answer;
  };
}

// Takes ownership of the widget and deletes it on return. It waits until the reason is no longer
// the loading text; a picture that is shown gives an empty reason, and a wait that runs out
// returns the loading text, which fails the caller's comparison.
QString reasonOf(QWidget* element) {
  std::unique_ptr<QWidget> owned(element);
  waitUntil([&] { return media_view::shownReason(owned.get()) != media_view::kLoading; });
  return media_view::shownReason(owned.get());
}

struct MediaFolder {
  // Must stay declared before dir: members are initialised in the order of declaration, and dir
  // reads the path of this folder. The folder is deleted with the object.
  QTemporaryDir tmp;
  std::string dir = tmp.path().toStdString();
  std::string write(const std::string& name, const std::string& bytes) {
    app_test::writeAll(std::filesystem::path(dir) / name, bytes);
    return name;
  }
};

TEST(MediaView, ChoosesTheSourceInItsOrder) {
  screen_test::TestSeams seams;
  MediaFolder folder;
  folder.write("present.png", png(4, 4));
  const SharedBytes good = shared(png(4, 4));
  struct Case {
    const char* name;
    GedcomMedia item;
    media_view::Source source;
    QString shown;  // the placeholder's reason; empty for a picture
    bool viewable;
  };
  // The order under test is: bytes in memory, then a preview when the file is missing, then the
  // file. Bytes that fail to decode do not fall through to another source. The junk preview beside
  // present.png proves that the preview is not used there, since decoding it would give a reason.
  // An entry with a key shows its preview or says that it is not yet read.
  const Case cases[] = {
      {"bytes with a missing file", media({.file = "gone.png", .bytes = good}), media_view::Source::bytes, "", true},
      {"bytes that do not decode", media({.file = "x.png", .bytes = shared("not a picture")}),
       media_view::Source::bytes, media_view::kImageUnreadable, true},
      {"a preview, the file missing", media({.file = "gone.png", .preview = good}), media_view::Source::preview, "",
       true},
      {"a preview, the file present", media({.file = "present.png", .preview = shared("junk")}),
       media_view::Source::file, "", true},
      {"carried, not read, with a preview", media({.file = "a.png", .key = "m1", .preview = good}),
       media_view::Source::preview, "", true},
      {"carried, not read", media({.file = "a.png", .key = "m1"}), media_view::Source::notYetRead,
       media_view::kNotYetRead, false},
      {"a local file failing", media({.file = "gone.png"}), media_view::Source::file, media_view::kFileNotFound, true},
      {"a PDF", media({.file = "present.pdf"}), media_view::Source::noPreview, media_view::kNoPreview, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(media_view::sourceFor(c.item, folder.dir), c.source);
    // Asked without the folder, so the answer cannot depend on the file being there: gone.png
    // counts as viewable although its picture fails.
    EXPECT_EQ(media_view::mediaIsViewable(c.item), c.viewable);
    EXPECT_EQ(reasonOf(media_view::buildMediaImage(c.item, folder.dir, media_view::Fit::cover)), c.shown);
  }
}

TEST(MediaView, ServerAndWebPicturesNameTheirFailures) {
  screen_test::TestSeams seams;
  const GedcomMedia server = media({.file = "media/a.jpg", .digest = "sha256:aa"});
  {
    // The three scopes separate the outcomes for one entry: no answer means that the picture is
    // not on the server, good bytes give no reason, and bytes that do not decode are unreadable.
    LoaderScope loader(answering(std::nullopt));
    EXPECT_EQ(media_view::sourceFor(server, std::nullopt), media_view::Source::remote);
    EXPECT_TRUE(media_view::mediaIsViewable(server));
    EXPECT_EQ(reasonOf(media_view::buildMediaImage(server, std::nullopt, media_view::Fit::cover)),
              media_view::kNotOnServer);
  }
  {
    LoaderScope loader(answering(png(3, 3)));
    EXPECT_EQ(reasonOf(media_view::buildMediaImage(server, std::nullopt, media_view::Fit::cover)), "");
  }
  {
    LoaderScope loader(answering(std::string("garbage")));
    EXPECT_EQ(reasonOf(media_view::buildMediaImage(server, std::nullopt, media_view::Fit::cover)),
              media_view::kImageUnreadable);
  }
  // Nothing listens on port 1: the web picture fails.
  const GedcomMedia web = media({.file = "http://127.0.0.1:1/a.jpg"});
  EXPECT_EQ(media_view::sourceFor(web, std::nullopt), media_view::Source::web);
  EXPECT_EQ(reasonOf(media_view::buildMediaImage(web, std::nullopt, media_view::Fit::cover)),
            media_view::kImageUnavailable);
  // Other schemes are never fetched.
  EXPECT_FALSE(QCoro::waitFor(media_view::fetchWebPicture(QStringLiteral("file:///etc/passwd"))));
}

// A web picture is fetched over http from a loopback web server and shown.
TEST(MediaView, AWebPictureLoadsFromALoopbackServer) {
  fake_server::FakeStorageServer server;
  const std::string bytes = png(5, 3);
  server.script(fake_server::Script{.method = "GET",
                                    .path = "/pictures/a.png",
                                    .times = -1,
                                    .status = 200,
                                    .body = QByteArray::fromStdString(bytes),
                                    .headers = {{"Content-Type", "image/png"}}});
  const QString address = server.origin() + QStringLiteral("/pictures/a.png");
  // The fetch returns the body byte for byte. The widget built below goes through the same
  // address, but there the bytes must also decode for the reason to be empty.
  EXPECT_EQ(QCoro::waitFor(media_view::fetchWebPicture(address)), std::optional<std::string>(bytes));
  const GedcomMedia web = media({.file = address.toStdString()});
  ASSERT_EQ(media_view::sourceFor(web, std::nullopt), media_view::Source::web);
  EXPECT_EQ(reasonOf(media_view::buildMediaImage(web, std::nullopt, media_view::Fit::cover)), "");
}

// A thumbnail-sized placeholder shows its icon only, its texts in the
// tooltip; a larger one shows the name and the reason too.
TEST(MediaView, PlaceholderTextsOnlyWhereTheyFit) {
  for (const int side : {56, 200}) {
    SCOPED_TRACE(side);
    std::unique_ptr<QWidget> shown(
        media_view::buildMediaImage(media({.file = "gone/letter.jpg"}), std::nullopt, media_view::Fit::cover));
    // Sized and shown before anything is checked, because the labels depend on the space given and
    // isVisible() is false for a child of a window that is not shown.
    shown->resize(side, side);
    shown->show();
    auto* placeholder = shown->findChild<MediaPlaceholder*>();
    // findChild searches the descendants and not the widget itself, so the case where the returned
    // widget is the placeholder needs its own cast.
    if (!placeholder) placeholder = qobject_cast<MediaPlaceholder*>(shown.get());
    ASSERT_NE(placeholder, nullptr);
    waitUntil([&] { return placeholder->size() == QSize(side, side); });
    const QLabel* name = placeholder->findChild<QLabel*>(QStringLiteral("mediaName"));
    EXPECT_EQ(name->isVisible(), side > 56);
    EXPECT_EQ(placeholder->findChild<QLabel*>(QStringLiteral("mediaReason"))->isVisible(), side > 56);
    EXPECT_FALSE(name->text().isEmpty());
    // The tooltip holds both texts at either size, so a thumbnail that hides its labels still
    // tells the name and the reason.
    EXPECT_EQ(placeholder->toolTip(), name->text() + "\n" + placeholder->reason());
  }
}

TEST(MediaView, LoadsBytesFromTheLoaderThenTheFileThenThePreview) {
  MediaFolder folder;
  folder.write("a.png", "file bytes");
  // Each of the three sources holds different text, so the result tells which one was read.
  const GedcomMedia item = media({.file = "a.png", .digest = "sha256:aa", .preview = shared("preview")});
  const auto load = [&](const GedcomMedia& m) { return QCoro::waitFor(media_view::loadMediaBytes(m, folder.dir)); };
  {
    LoaderScope loader(answering(std::string()));
    // An empty string is an answer and ends the search; only std::nullopt moves on to the file and
    // then to the preview.
    EXPECT_EQ(load(item), std::optional<std::string>("")) << "the loader's zero bytes count";
  }
  {
    LoaderScope loader(answering(std::nullopt));
    EXPECT_EQ(load(item), std::optional<std::string>("file bytes"));
    EXPECT_EQ(load(media({.file = "gone.png", .digest = "sha256:aa", .preview = shared("preview")})),
              std::optional<std::string>("preview"));
  }
  // The loader slot is empty again here. The file a.png exists with other contents, so getting
  // "memory" shows that bytes held by the entry come before it.
  EXPECT_EQ(load(media({.file = "a.png", .bytes = shared("memory")})), std::optional<std::string>("memory"));
  EXPECT_EQ(load(media({.file = "gone.png"})), std::nullopt);
  {
    LoaderScope loader([](GedcomMedia) -> QCoro::Task<std::optional<std::string>> {
      throw std::runtime_error("offline");
      // Never reached, but a co_return in the body is what makes the lambda a coroutine. The
      // exception is then kept in the task and thrown where it is awaited, not at the call.
      co_return std::nullopt;
    });
    // Takes its arguments by value, so they live in the coroutine's frame for as long as it runs.
    // It turns the awaited exception into a bool that waitFor can hand back.
    const auto failed = [](GedcomMedia m, std::optional<std::string> dir) -> QCoro::Task<bool> {
      try {
        co_await media_view::loadMediaBytes(std::move(m), std::move(dir));
      } catch (const std::runtime_error&) {
        co_return true;
      }
      co_return false;
    };
    // The file and the preview are both available here, yet a loader that throws does not fall
    // back to them as one that answers nothing does.
    EXPECT_TRUE(QCoro::waitFor(failed(item, folder.dir))) << "the loader's failure passes";
  }
}

TEST(MediaView, FramedImageDecodesOnlyForANewItem) {
  screen_test::TestSeams seams;
  const SharedBytes bytes = shared(png(400, 200));
  const GedcomMedia framed = media({.file = "a.png", .digest = "sha256:1", .bytes = bytes,
                                    .crop = MediaCrop({0.1, 0.1, 0.1, 0.1})});
  FramedMediaImage image(framed, std::nullopt);
  image.resize(90, 90);
  EXPECT_EQ(image.decodesStarted(), 1);
  // The content becomes a RegionPainter once the decode has ended, so this waits for the first
  // picture before the entry is replaced.
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<RegionPainter*>(image.content()) != nullptr; }));
  // A new entry built from the same fields shares the same bytes pointer, and so needs no new
  // decode.
  image.setMedia(GedcomMedia(framed.fields()));
  EXPECT_EQ(image.decodesStarted(), 1) << "same file, digest and bytes object";
  GedcomMedia::Fields changed = framed.fields();
  changed.digest = "sha256:2";
  image.setMedia(GedcomMedia(changed));
  EXPECT_EQ(image.decodesStarted(), 2);
  // A copy whose bytes are equal but another object also counts as new.
  changed.bytes = shared(*bytes);
  // The bytes are compared by pointer, not by content, so an equal copy costs one more decode.
  // Callers that want to avoid it must pass the same object on.
  image.setMedia(GedcomMedia(changed));
  EXPECT_EQ(image.decodesStarted(), 3);

  // Bytes that do not decode show the unframed picture's placeholder.
  FramedMediaImage broken(media({.file = "b.png", .bytes = shared("junk"), .crop = MediaCrop({0.1, 0, 0, 0})}),
                          std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return media_view::shownReason(&broken) != media_view::kLoading; }));
  EXPECT_EQ(media_view::shownReason(&broken), media_view::kImageUnreadable);
}

TEST(MediaView, FramedImageDrawsTheFramedRegion) {
  screen_test::TestSeams seams;
  // Left half red, right half blue; framed to the right half.
  QImage picture(400, 200, QImage::Format_RGB32);
  picture.fill(Qt::red);
  for (int y = 0; y < 200; ++y)
    for (int x = 200; x < 400; ++x) picture.setPixel(x, y, qRgb(0, 0, 255));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  // PNG is lossless, so the drawn colours can be compared exactly.
  picture.save(&buffer, "PNG");
  FramedMediaImage image(media({.file = "a.png", .bytes = shared(data.toStdString()),
                                .crop = MediaCrop({0.5, 0, 0, 0})}),
                         std::nullopt);
  // The framed half is 200 × 200, so a square widget shows it whole, without cutting anything
  // more.
  image.resize(50, 50);
  image.show();
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<RegionPainter*>(image.content()) != nullptr; }));
  settle();
  const QImage drawn = image.grab().toImage();
  // One sample near each side edge: unframed, the left one would come from the red half.
  EXPECT_EQ(QColor(drawn.pixel(2, 25)), QColor(Qt::blue));
  EXPECT_EQ(QColor(drawn.pixel(47, 25)), QColor(Qt::blue));
}

TEST(PanZoom, KeepsScaleLimitsAndTheContentInView) {
  PanZoomController zoom(0.5, 5);
  zoom.setViewSize(400, 300);
  zoom.setContentSize(400, 300);
  zoom.zoomAt(100, 200, 150);
  // A factor of 100 is cut to the upper limit before the offset is worked out. Using the raw
  // factor there would move the content far from the pointer.
  EXPECT_DOUBLE_EQ(zoom.transform().scale, 5);
  // The point under the pointer stays put while zooming about it.
  EXPECT_DOUBLE_EQ(zoom.transform().dx, 200 - 200 * 5);
  zoom.panBy(1e6, -1e6);
  EXPECT_DOUBLE_EQ(zoom.transform().dx, 0) << "the content's left edge stops at the view's";
  // At scale 5 the content is 1500 high in a view of 300, so the lowest offset is -1200, where the
  // bottom edges meet.
  EXPECT_DOUBLE_EQ(zoom.transform().dy, 300 - 1500);
  zoom.zoomAt(0.001, 0, 0);
  // 5 × 0.001 is below the lower limit and stops at 0.5. The content is then 200 × 150, which
  // leaves 200 and 150 free, half of it on each side: 100 and 75.
  EXPECT_DOUBLE_EQ(zoom.transform().scale, 0.5);
  EXPECT_DOUBLE_EQ(zoom.transform().dx, 100) << "smaller content sits centred";
  EXPECT_DOUBLE_EQ(zoom.transform().dy, 75);
  // A free margin lets the content move past the view's edge by that much.
  PanZoomController margin(1, 3, 50);
  margin.setViewSize(100, 100);
  margin.setContentSize(300, 300);
  // Without a margin the offsets would stop at 0. With 50 the asked 500 is cut to 50 on both axes.
  margin.panBy(500, 500);
  EXPECT_EQ(margin.transform(), (PanZoomController::Transform{1, 50, 50}));
}

TEST(MediaView, ViewerShowsTheNameAndZoomsBetweenItsLimits) {
  screen_test::TestSeams seams;
  MediaViewer viewer(media({.file = "photos/wedding.png", .bytes = shared(png(20, 10))}), std::nullopt);
  viewer.resize(400, 300);
  viewer.show();
  settle();
  EXPECT_EQ(viewer.title(), "wedding.png");
  viewer.viewer()->zoomAt(10, QPointF(0, 0));
  // The factors multiply the present scale: 10 stops at 5, and then 5 × 0.01 = 0.05 is raised to
  // 0.5.
  EXPECT_DOUBLE_EQ(viewer.viewer()->controller().transform().scale, 5);
  viewer.viewer()->zoomAt(0.01, QPointF(0, 0));
  EXPECT_DOUBLE_EQ(viewer.viewer()->controller().transform().scale, 0.5);
}

// ---- Locating a missing picture ----

struct LocateFixture {
  ShellHarness h;
  LocateFixture() { openTree(h); }
  GedcomMedia missing(const std::string& file = "media/gone.png") { return media({.file = file}); }
  // Runs the whole operation to its end, including the answer of the file dialog, and tells
  // whether a file was imported. The context is the widget the request comes from, which may be
  // deleted before the call returns.
  bool locate(QWidget* context, const GedcomMedia& item) {
    return QCoro::waitFor(media_view::locateMissingMedia(context, h.trees(), item));
  }
};

TEST(LocateMissingMedia, ImportsThePickedFileAndSaysSo) {
  LocateFixture f;
  const std::string bytes = png(5, 5);
  const std::string path = media_storage::resolveMediaPath("media/gone.png", f.h.trees().gedcomDirectory());
  media_view::localPicture("media/gone.png", f.h.trees().gedcomDirectory());
  // The key must be the prefix plus the resolved path, as the cache is asked by that path. The
  // assertion below checks that the entry is really found; otherwise the later check for its
  // removal would prove nothing.
  QPixmapCache::insert(QStringLiteral("veldra-media:") + QString::fromStdString(path), QPixmap(2, 2));
  ASSERT_TRUE(media_view::pictureCached(path));
  f.h.dialogs.picks.push_back(PickedFile{"found.png", "/somewhere/found.png", bytes});
  EXPECT_TRUE(f.locate(f.h.dashboard(), f.missing()));
  // The notice and the target use the name in the reference, not the picked file's name: found.png
  // is stored as gone.png, so the entry itself need not change.
  EXPECT_EQ(f.h.noticeText(), "Imported gone.png");
  EXPECT_FALSE(media_view::pictureCached(path)) << "the stale picture is dropped";
  EXPECT_EQ(app_test::readAll(path), bytes);
}

TEST(LocateMissingMedia, RefusesOrFailsWithoutWriting) {
  LocateFixture f;
  // Cancelled: nothing shown.
  EXPECT_FALSE(f.locate(f.h.dashboard(), f.missing()));
  // No pick was queued, which the dialog stands for as a cancel. That ends without a notice,
  // unlike the failures below.
  EXPECT_EQ(f.h.noticeText(), "");
  // A file without bytes.
  f.h.dialogs.picks.push_back(PickedFile{"x.png", "/x.png", std::nullopt});
  EXPECT_FALSE(f.locate(f.h.dashboard(), f.missing()));
  EXPECT_EQ(f.h.noticeText(), media_view::kCouldNotRead);
  // The earlier notice is hidden so that the next text read can come only from the refused import.
  f.h.notices().hideCurrent();
  // A reference outside the tree's folder: the store refuses, nothing is written.
  f.h.dialogs.picks.push_back(PickedFile{"x.png", "/x.png", png(2, 2)});
  EXPECT_FALSE(f.locate(f.h.dashboard(), f.missing("../outside.png")));
  EXPECT_TRUE(f.h.noticeText().startsWith("Could not import: ")) << f.h.noticeText().toStdString();
  EXPECT_FALSE(f.h.noticeText().contains("Bad state")) << "the provider's message, not its kind";
  // The reference climbs one level, so a wrong write would land beside the tree's folder; that is
  // the place checked.
  EXPECT_FALSE(std::filesystem::exists(f.h.dir.parent_path() / "outside.png"));
}

TEST(LocateMissingMedia, WithoutAPictureStoreAsksNothing) {
  ShellHarness h;
  h.trees().createNew();  // no file, so no folder to import into
  // The count is compared before and after, which shows that the missing folder is noticed before
  // the user is asked for a file.
  const int asks = h.dialogs.pickAsks;
  EXPECT_FALSE(QCoro::waitFor(media_view::locateMissingMedia(&h.window(), h.trees(), media({.file = "a.png"}))));
  EXPECT_EQ(h.dialogs.pickAsks, asks);
  EXPECT_EQ(h.noticeText(), "");
}

TEST(LocateMissingMedia, ImportsSilentlyOnceTheScreenIsGone) {
  LocateFixture f;
  auto* screen = new QWidget(&f.h.window());
  // Deletes the requesting widget while the dialog is open, so the operation goes on with a
  // context that no longer exists and must not touch it. The import still succeeds; only its
  // notice is left out.
  f.h.dialogs.whilePicking = [screen] { delete screen; };
  f.h.dialogs.picks.push_back(PickedFile{"found.png", "/found.png", png(3, 3)});
  EXPECT_TRUE(f.locate(screen, f.missing()));
  EXPECT_EQ(f.h.noticeText(), "");
  EXPECT_TRUE(std::filesystem::exists(f.h.dir / "media" / "gone.png"));
}

// ---- The avatar ----

TEST(PersonAvatarTest, ShowsTheFirstUsablePictureOrTheFallbackAtItsOwnSize) {
  screen_test::TestSeams seams;
  MediaFolder folder;
  folder.write("me.png", png(10, 10));
  const auto person = [](std::vector<GedcomMedia> list) {
    return GedcomIndividual(GedcomIndividual::Fields{.id = "@I1@", .givenName = "Ann", .media = std::move(list)});
  };
  // A missing file without a preview: the fallback itself, at its own size.
  auto* fallback = new QWidget();
  // A size other than the requested 56 makes it visible whether the fallback is resized.
  fallback->setFixedSize(30, 30);
  std::unique_ptr<QWidget> shown(PersonAvatar::make(person({media({.file = "gone.png"})}), 56, fallback, folder.dir));
  // With no usable picture make returns the fallback itself, without an avatar around it. The
  // pointer held above therefore owns it.
  EXPECT_EQ(shown.get(), fallback);
  EXPECT_EQ(shown->size(), QSize(30, 30));
  // A PDF before an image: the image.
  const auto chosen = PersonAvatar::primaryImage(person({media({.file = "doc.pdf"}), media({.file = "me.png"})}),
                                                 folder.dir);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->file(), "me.png");
  std::unique_ptr<QWidget> avatar(PersonAvatar::make(
      person({media({.file = "doc.pdf"}), media({.file = "me.png"})}), 56, new QWidget(), folder.dir));
  // The result may be the plain fallback, so the cast is what shows that an avatar was built.
  auto* portrait = qobject_cast<PersonAvatar*>(avatar.get());
  ASSERT_NE(portrait, nullptr);
  EXPECT_EQ(portrait->size(), QSize(56, 56));
  ASSERT_TRUE(waitUntil([&] { return !portrait->loading(); }));
  // Drawn (as list rows draw it) through the circle: the corners stay clear.
  QImage drawn(56, 56, QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  // Drawing the children without the window background leaves the pixels outside the circle as
  // they were filled: transparent.
  portrait->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
  // The circle has its centre at 28, 28 and radius 28. The pixel at 1, 1 is about 38 away and so
  // lies outside it.
  EXPECT_EQ(qAlpha(drawn.pixel(1, 1)), 0);
  EXPECT_EQ(QColor(drawn.pixel(28, 28)), QColor(Qt::red));
  // A framed web picture is framed, not the plain web picture.
  std::unique_ptr<QWidget> framed(PersonAvatar::make(
      person({media({.file = "http://127.0.0.1:1/a.png", .crop = MediaCrop({0.1, 0, 0, 0})})}), 36, new QWidget(),
      folder.dir));
  ASSERT_NE(qobject_cast<PersonAvatar*>(framed.get()), nullptr);
  EXPECT_NE(qobject_cast<FramedMediaImage*>(qobject_cast<PersonAvatar*>(framed.get())->picture()), nullptr);
}

// A photograph of `width` × `height` as JPEG: a smooth picture with detail.
std::string jpeg(int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    // The RGB32 format stores one 32-bit value per pixel, which makes it valid to write the line
    // as QRgb.
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < width; ++x) line[x] = qRgb(x * 255 / width, y * 255 / height, (x ^ y) & 0xFF);
  }
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPEG", 85);
  return data.toStdString();
}

TEST(PictureLoader, DecodesAtTheSizeShown) {
  const std::string wide = png(400, 200);
  // Framed to the right half: a 200 × 200 region.
  const GedcomMedia rightHalf = media({.file = "a.png", .crop = MediaCrop({0.5, 0, 0, 0})});
  struct Case {
    const char* name;
    QSize box;
    picture_loader::Fill fill;
    std::optional<GedcomMedia> framing;
    QSize decoded;
  };
  // The 400 × 200 picture covers a 40 square at height 40, so 80 wide, and fits in it at width 40,
  // so 20 high. With the right half framed, the region of 200 must come down to 40, a fifth, which
  // again makes the whole picture 80 × 40. A box of 300 would need the region enlarged, so the
  // full size is kept.
  const Case cases[] = {
      {"covering a square", {40, 40}, picture_loader::Fill::cover, std::nullopt, {80, 40}},
      {"fitting in a square", {40, 40}, picture_loader::Fill::contain, std::nullopt, {40, 20}},
      {"no box: its own size", {}, picture_loader::Fill::cover, std::nullopt, {400, 200}},
      {"never enlarged", {1000, 1000}, picture_loader::Fill::cover, std::nullopt, {400, 200}},
      {"the framed region covers the box", {40, 40}, picture_loader::Fill::cover, rightHalf, {80, 40}},
      {"a framed region already small enough", {300, 300}, picture_loader::Fill::cover, rightHalf, {400, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const picture_loader::Picture picture = picture_loader::decode(wide, c.box, c.fill, c.framing);
    EXPECT_EQ(picture.image.size(), c.decoded);
    // The original size is reported whatever the decoded size is; pixel framings are measured
    // against it.
    EXPECT_EQ(picture.original, QSize(400, 200));
    EXPECT_EQ(picture.frame.has_value(), c.framing.has_value());
  }
  // A pixel framing is read on the picture's own size, not the decoded one.
  const GedcomMedia pixels =
      media({.file = "a.png", .pixelCrop = PixelCrop({.top = 0, .left = 200, .height = 200, .width = 200})});
  const picture_loader::Picture framed = picture_loader::decode(wide, {40, 40}, picture_loader::Fill::cover, pixels);
  ASSERT_TRUE(framed.frame.has_value());
  // 200 of 400 pixels are cut on the left. Measured on the decoded width of 80 the share would be
  // 2.5, outside the picture.
  EXPECT_DOUBLE_EQ(framed.frame->left(), 0.5);
  EXPECT_TRUE(picture_loader::decode("junk", {40, 40}, picture_loader::Fill::cover, std::nullopt).image.isNull());
}

// A 12-megapixel photograph in a 56-pixel avatar: decoded on a worker at the
// avatar's size while a placeholder shows, then taken from the cache by the
// next page at once; a file replaced on disk is read again.
TEST(PictureLoader, AvatarsDecodeOffTheWindowThreadAndStayCached) {
  screen_test::TestSeams seams;
  MediaFolder folder;
  folder.write("photo.jpg", jpeg(4000, 3000));
  const GedcomIndividual person(GedcomIndividual::Fields{.id = "@I1@", .givenName = "Ann",
                                                         .media = {media({.file = "photo.jpg"})}});
  // Empties the cache so that the first avatar has to decode. The counter is a running total, so
  // the checks below compare it with its value taken here.
  picture_loader::clear();
  const int before = picture_loader::decodesStarted();
  std::unique_ptr<QWidget> first(PersonAvatar::make(person, 56, new QWidget(), folder.dir));
  auto* portrait = qobject_cast<PersonAvatar*>(first.get());
  ASSERT_NE(portrait, nullptr);
  EXPECT_TRUE(portrait->loading()) << "the window does not wait for the picture";
  ASSERT_TRUE(waitUntil([&] { return !portrait->loading(); }));
  EXPECT_FALSE(portrait->showsFallback());
  EXPECT_EQ(picture_loader::decodesStarted(), before + 1);

  picture_loader::Request request;
  request.reference = "photo.jpg";
  request.baseDir = folder.dir;
  // The lookup must name the same file, folder and box as the avatar did. The box is in device
  // pixels, so the avatar's 56 has to go through deviceBox first.
  request.box = media_view::deviceBox(QSize(56, 56));
  const std::optional<picture_loader::Picture> kept = picture_loader::cached(request);
  ASSERT_TRUE(kept.has_value());
  // 112 is twice the avatar's 56, so the decoded height may lie between two and four times the
  // size shown, far below 3000.
  EXPECT_LE(kept->image.height(), 2 * 112) << "decoded near the size shown, not at 4000 × 3000";
  EXPECT_GE(kept->image.height(), 112);
  EXPECT_EQ(kept->original, QSize(4000, 3000));

  // The next page's avatar: at once, no decode.
  std::unique_ptr<QWidget> second(PersonAvatar::make(person, 56, new QWidget(), folder.dir));
  // Checked without any wait: a cached picture has to be there as soon as the avatar is made, or
  // each new page would flash its placeholder.
  EXPECT_FALSE(qobject_cast<PersonAvatar*>(second.get())->loading());
  EXPECT_EQ(picture_loader::decodesStarted(), before + 1);

  // Replaced by a picture of another size: read again.
  folder.write("photo.jpg", jpeg(300, 200));
  std::unique_ptr<QWidget> third(PersonAvatar::make(person, 56, new QWidget(), folder.dir));
  auto* replaced = qobject_cast<PersonAvatar*>(third.get());
  ASSERT_TRUE(waitUntil([&] { return !replaced->loading(); }));
  EXPECT_EQ(picture_loader::decodesStarted(), before + 2);
  // The request is unchanged, yet it now finds the new picture, so the cache tells apart two
  // states of a file with the same name.
  EXPECT_EQ(picture_loader::cached(request)->original, QSize(300, 200));

  // A file that is no picture: the fallback, once the decode has failed.
  folder.write("photo.jpg", "not a picture");
  auto* fallback = new QWidget();
  fallback->setFixedSize(30, 30);
  std::unique_ptr<QWidget> broken(PersonAvatar::make(person, 56, fallback, folder.dir));
  auto* unreadable = qobject_cast<PersonAvatar*>(broken.get());
  ASSERT_NE(unreadable, nullptr);
  // Whether the file can be read is known only after the decode. So an avatar comes back first,
  // unlike for a missing file, and later changes to the fallback and takes its size of 30.
  ASSERT_TRUE(waitUntil([&] { return unreadable->showsFallback(); }));
  EXPECT_EQ(unreadable->size(), QSize(30, 30));
}

// ---- The person picker ----

TEST(PersonPickerLogic, FiltersOnTheTrimmedLowerCasedQuery) {
  const std::vector<std::string> names = {"john smith", "mary jones", "[unknown]", "anne smithson"};
  struct Case {
    const char* query;
    std::vector<std::size_t> rows;
  };
  // The rows are indexes into names, in their order. The match may start anywhere in the name:
  // "ONES" becomes "ones" and is found within "mary jones", and an empty query keeps every row.
  const Case cases[] = {
      {"", {0, 1, 2, 3}}, {" SMI ", {0, 3}}, {"ONES", {1}}, {"unknown", {2}}, {"zzz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(person_picker::filtered(names, person_picker::normalisedQuery(c.query)), c.rows);
  }
}

TEST(PersonPickerLogic, PinsTheViewedPersonAndMarksRows) {
  using person_picker::RowMarks;
  EXPECT_TRUE(person_picker::pinnedShown("", "@I1@", std::nullopt));
  EXPECT_FALSE(person_picker::pinnedShown("jo", "@I1@", std::nullopt)) << "any query hides it";
  EXPECT_FALSE(person_picker::pinnedShown("", "@I1@", "@I1@")) << "the viewed person is the chosen one";
  EXPECT_FALSE(person_picker::pinnedShown("", std::nullopt, std::nullopt));
  EXPECT_EQ(person_picker::marksOf("@I1@", "@I1@", "@I1@"), (RowMarks{true, false})) << "chosen: no YOU";
  // The arguments are the row's person, the chosen one and the user's own. The second mark needs
  // the row to be the user's own person and not the chosen one; the chosen mark wins when both
  // would apply.
  EXPECT_EQ(person_picker::marksOf("@I1@", "@I2@", "@I1@"), (RowMarks{false, true}));
  EXPECT_EQ(person_picker::marksOf("@I1@", std::nullopt, std::nullopt), (RowMarks{false, false}));
}

TEST(PersonPickerWidget, FiltersPinsAndHandsOverThePerson) {
  ShellHarness h;
  openTree(h);
  const GedcomDocument& tree = *h.trees().document();
  std::vector<std::string> picked;
  PersonPickerSpec spec;
  spec.people = tree.sortedIndividuals();
  spec.currentPerson = *tree.individuals().find("@I2@");
  spec.meId = "@I1@";
  // Captures picked by reference, so the list has to outlive the picker that keeps this callback.
  spec.onPick = [&](const GedcomIndividual& person) { picked.push_back(person.id()); };
  spec.searchHint = QStringLiteral("Search name…");
  auto* picker = qobject_cast<PersonPickerList*>(h.screens().personPicker(h.trees(), spec));
  ASSERT_NE(picker, nullptr);
  picker->resize(400, 500);
  picker->show();
  settle();
  EXPECT_EQ(picker->searchField()->placeholderText(), "Search name…");
  EXPECT_NE(picker->pinnedRow(), nullptr);
  // The viewed person is pinned above and still listed below, and the list follows the surnames:
  // Jones before Smith.
  EXPECT_EQ(picker->shownNames(), QStringList({"Mary Jones", "John Smith"}));
  QTest::mouseClick(picker->pinnedRow(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(picked, std::vector<std::string>({"@I2@"}));

  QTest::keyClicks(picker->searchField(), " SMI ");
  EXPECT_EQ(picker->shownNames(), QStringList({"John Smith"}));
  EXPECT_EQ(picker->pinnedRow(), nullptr);
  // visualRect is in the viewport's coordinates, so the click has to go to the viewport and not to
  // the list view itself.
  const QRect row = picker->listView()->visualRect(picker->listView()->model()->index(0, 0));
  QTest::mouseClick(picker->listView()->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(picked.back(), "@I1@");

  // From the keyboard: Tab from the search field to the list, Down to the
  // second person, Return picks them.
  picked.clear();
  picker->searchField()->clear();
  // Keyboard focus needs an active window; without it the focus checks below could fail for
  // reasons unrelated to the picker.
  picker->activateWindow();
  picker->searchField()->setFocus();
  QTest::keyClick(picker->searchField(), Qt::Key_Tab);
  ASSERT_TRUE(picker->listView()->hasFocus());
  QTest::keyClick(picker->listView(), Qt::Key_Down);
  QTest::keyClick(picker->listView(), Qt::Key_Return);
  EXPECT_EQ(picked, std::vector<std::string>({"@I1@"}));
  // Down from the search field goes into the list too, on the first row the
  // query left.
  picked.clear();
  picker->searchField()->setFocus();
  QTest::keyClicks(picker->searchField(), "o");
  // "o" is in both names, so the full list stays and the first row, Mary Jones, can be told from
  // the second.
  ASSERT_EQ(picker->shownNames(), QStringList({"Mary Jones", "John Smith"}));
  QTest::keyClick(picker->searchField(), Qt::Key_Down);
  ASSERT_TRUE(picker->listView()->hasFocus());
  QTest::keyClick(picker->listView(), Qt::Key_Return);
  // Here Down enters the list on its first row. Above, Tab had already entered it, so Down went on
  // to the second.
  EXPECT_EQ(picked, std::vector<std::string>({"@I2@"}));

  picker->searchField()->setText("nobody");
  EXPECT_EQ(picker->emptyText(), person_picker::kNoPeople);
  // The picker is owned by the test and goes before the fixture and the captured list, which it
  // refers to.
  delete picker;
}

}  // namespace
