// Picture operations of the open tree: a person's list edited, the picture
// store chosen, a located file attached.
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <functional>

#include "app/gedcom_provider.h"
#include "app/media_storage.h"
#include "app_test_support.h"

namespace {

using app_test::ProviderFixture;
using app_test::readAll;
using app_test::writeAll;
using namespace std::string_literals;

// Ann has three pictures: a.jpg (primary, titled), b.jpg (titled) and c.jpg
// (a pixel frame); Bob has one picture of b.jpg and one of c.jpg.
constexpr const char* kPictures =
    "0 @I1@ INDI\n1 NAME Ann /Lee/\n"
    "1 OBJE\n2 FILE a.jpg\n2 TITL A\n2 _PRIM Y\n"
    "1 OBJE\n2 FILE b.jpg\n2 TITL Bee\n"
    "1 OBJE\n2 FILE c.jpg\n2 CROP\n3 TOP 1\n3 LEFT 2\n3 HEIGHT 10\n3 WIDTH 10\n"
    "0 @I2@ INDI\n1 NAME Bob /Lee/\n1 OBJE\n2 FILE b.jpg\n1 OBJE\n2 FILE c.jpg\n0 TRLR\n";

// The document must be open and hold the id. The result is a reference rather than a copy, so a
// test that needs the pictures from before an edit copies them first, as bobBefore does below.
const std::vector<GedcomMedia>& picturesOf(const GedcomProvider& p, const std::string& id) {
  return p.document()->individuals().at(id).media();
}

// "a*,b,c": the files in order, "*" after a primary one.
std::string order(const std::vector<GedcomMedia>& media) {
  // For kPictures, Ann gives "a*,b,c" and Bob "b,c". The name is cut at its first dot; without a
  // dot, find returns npos and substr keeps the whole name. An empty list gives an empty string.
  std::string out;
  for (const GedcomMedia& m : media) {
    if (!out.empty()) out += ',';
    out += m.file().substr(0, m.file().find('.'));
    if (m.primary()) out += '*';
  }
  return out;
}

// Puts the open tree into the server-tree mode with that push and picture upload
// (a no-op until a test can open a server tree with a picture upload here; the
// tests that need it skip).
void serveTree(GedcomProvider&, std::function<void()>, RemoteMediaStorage::UploadFunction = {}) {}

// An ASSERT that fails here returns from this helper only, not from the calling test, so the test
// goes on with the failure recorded. The function has to return void for ASSERT to compile.
void openPictures(ProviderFixture& f) {
  writeAll(f.dir / "tree.ged", kPictures);
  ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("tree.ged"))));
  // The expected orders in the tests are written against this starting order, so a change to
  // kPictures is caught here first.
  ASSERT_EQ(order(picturesOf(*f.provider, "@I1@")), "a*,b,c");
  // A tree just opened counts as saved. Without this the later checks that an edit sets unsaved
  // would prove nothing.
  ASSERT_FALSE(f.provider->unsaved());
}

// Runs a table of edits on Ann's list, each on a freshly opened tree, and compares the order, the
// unsaved flag and the number of notifications. An index outside the list changes no picture but
// still counts as an edit: removeMedia at -1 leaves "a*,b,c", yet the tree becomes unsaved and one
// notification is sent.
TEST(GedcomProviderPictures, EachEditCommitsEvenWhenTheIndexIsOutside) {
  // A row that needs no more than the order leaves check empty, and the loop tests the function
  // before it calls it.
  struct Case {
    const char* name;
    std::function<void(GedcomProvider&)> edit;
    std::string order;
    std::function<void(const std::vector<GedcomMedia>&)> check = {};
  };
  // The frame rows use index 2 because c.jpg is the one picture of Ann's with a pixel frame, so
  // they can show that setting or removing a frame also drops the pixel frame. A default frame and
  // one with insets below 0 are both expected to act like no frame at all.
  const MediaCrop zero;
  const MediaCrop negative(MediaCrop::Fields{.left = -0.1, .top = 0, .right = -0.2, .bottom = 0});
  const MediaCrop frame(MediaCrop::Fields{.left = 0.1, .top = 0.2, .right = 0, .bottom = 0});
  // The target of reorderMedia is a gap in the list as it was before the move. With a,b,c, moving
  // 0 to 3 gives b,c,a, and moving 1 to 3 gives a,c,b. A target of -7 acts as 0 and 99 as 3. The
  // primary mark survives only while its picture stays first: moving b behind c keeps "a*", while
  // moving c to the front leaves no mark. makeMediaPrimary moves the picture to the front and
  // marks it, and removing the main picture promotes no other.
  const std::vector<Case> cases = {
      {"first to the length goes last, the mark goes", [](GedcomProvider& p) { p.reorderMedia("@I1@", 0, 3); },
       "b,c,a"},
      {"third to the front, the mark goes", [](GedcomProvider& p) { p.reorderMedia("@I1@", 2, 0); }, "c,a,b"},
      {"a move behind the main one keeps it", [](GedcomProvider& p) { p.reorderMedia("@I1@", 1, 3); }, "a*,c,b"},
      {"a target below 0 is the front", [](GedcomProvider& p) { p.reorderMedia("@I1@", 1, -7); }, "b,a,c"},
      {"a target past the end is the end", [](GedcomProvider& p) { p.reorderMedia("@I1@", 0, 99); }, "b,c,a"},
      {"a move from outside", [](GedcomProvider& p) { p.reorderMedia("@I1@", 3, 0); }, "a*,b,c"},
      {"choose the third as main", [](GedcomProvider& p) { p.makeMediaPrimary("@I1@", 2); }, "c*,a,b"},
      {"choose -1 as main", [](GedcomProvider& p) { p.makeMediaPrimary("@I1@", -1); }, "a*,b,c"},
      {"remove -1", [](GedcomProvider& p) { p.removeMedia("@I1@", -1); }, "a*,b,c"},
      {"remove the length", [](GedcomProvider& p) { p.removeMedia("@I1@", 3); }, "a*,b,c"},
      {"remove the main one", [](GedcomProvider& p) { p.removeMedia("@I1@", 0); }, "b,c"},
      {"add", [](GedcomProvider& p) { p.addMedia("@I1@", GedcomMedia(GedcomMedia::Fields{.file = "d.png"})); },
       "a*,b,c,d"},
      {"a blank title removes it", [](GedcomProvider& p) { p.updateMediaTitle("@I1@", 1, " \t "); }, "a*,b,c",
       [](const auto& m) { EXPECT_FALSE(m[1].title()); }},
      {"a title is trimmed", [](GedcomProvider& p) { p.updateMediaTitle("@I1@", 1, "  Bea "); }, "a*,b,c",
       [](const auto& m) { EXPECT_EQ(m[1].title(), "Bea"); }},
      {"a title outside", [](GedcomProvider& p) { p.updateMediaTitle("@I1@", 3, "X"); }, "a*,b,c",
       [](const auto& m) { EXPECT_EQ(m[1].title(), "Bee"); }},
      {"a zero frame removes both frames", [&](GedcomProvider& p) { p.setMediaCrop("@I1@", 2, zero); }, "a*,b,c",
       [](const auto& m) { EXPECT_FALSE(m[2].crop() || m[2].pixelCrop()); }},
      {"insets below 0 remove both frames", [&](GedcomProvider& p) { p.setMediaCrop("@I1@", 2, negative); },
       "a*,b,c", [](const auto& m) { EXPECT_FALSE(m[2].crop() || m[2].pixelCrop()); }},
      {"no frame removes both frames", [](GedcomProvider& p) { p.setMediaCrop("@I1@", 2, std::nullopt); }, "a*,b,c",
       [](const auto& m) { EXPECT_FALSE(m[2].crop() || m[2].pixelCrop()); }},
      {"a frame replaces the pixel frame", [&](GedcomProvider& p) { p.setMediaCrop("@I1@", 2, frame); }, "a*,b,c",
       [&](const auto& m) {
         EXPECT_EQ(m[2].crop(), frame);
         EXPECT_FALSE(m[2].pixelCrop());
       }},
      {"a frame outside", [&](GedcomProvider& p) { p.setMediaCrop("@I1@", 3, frame); }, "a*,b,c",
       [](const auto& m) { EXPECT_TRUE(m[2].pixelCrop()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is made inside the loop, so a row never sees the edits or the unsaved flag of
    // the row before it.
    ProviderFixture f;
    openPictures(f);
    // A copy, not a reference, since the edit below may replace the document that the list lives
    // in.
    const std::vector<GedcomMedia> bobBefore = picturesOf(*f.provider, "@I2@");
    // Opening the tree has its own notifications, so only the difference from here is compared.
    const int before = f.notifications;
    c.edit(*f.provider);
    // Fetched again through the provider after the edit, so that it reads the document now open.
    const std::vector<GedcomMedia>& after = picturesOf(*f.provider, "@I1@");
    EXPECT_EQ(order(after), c.order);
    if (c.check) c.check(after);
    EXPECT_TRUE(f.provider->unsaved());
    // One edit is one notification, also where it touches several pictures, as when a new main
    // picture takes the mark from the old one.
    EXPECT_EQ(f.notifications - before, 1);
    // Bob's first picture is the same b.jpg that the title rows edit in Ann's list at index 1. His
    // has no title, so a title set by file name instead of by person would show up here.
    EXPECT_EQ(picturesOf(*f.provider, "@I2@")[0].fields().title, bobBefore[0].fields().title);
  }
}

TEST(GedcomProviderPictures, NoPersonOrAViewOnlyTreeSkipsTheCommit) {
  GTEST_SKIP() << "needs the server tree's picture upload, which is not wired in yet";
  ProviderFixture f;
  openPictures(f);
  int pushes = 0;
  serveTree(*f.provider, [&] { ++pushes; });
  // kPictures holds only @I1@ and @I2@, so this id belongs to no person.
  f.provider->removeMedia("@I9@", 0);
  f.provider->addMedia("@I9@", GedcomMedia(GedcomMedia::Fields{.file = "d.png"}));
  EXPECT_FALSE(f.provider->unsaved());
  EXPECT_EQ(pushes, 0);
  // An index outside still commits, and a server tree schedules its push.
  const int before = f.notifications;
  f.provider->removeMedia("@I1@", 5);
  EXPECT_EQ(pushes, 1);
  EXPECT_EQ(f.notifications - before, 1);

  f.provider->showSharedView(GedcomService::parse(kPictures, "shared.ged"), OpenedSharedTree{"Ann"});
  const int shown = f.notifications;
  f.provider->makeMediaPrimary("@I1@", 2);
  f.provider->addMedia("@I1@", GedcomMedia(GedcomMedia::Fields{.file = "d.png"}));
  QCoro::waitFor(f.provider->resolveMediaFile("b.jpg", "bytes"));
  EXPECT_EQ(order(picturesOf(*f.provider, "@I1@")), "a*,b,c");
  EXPECT_EQ(f.notifications, shown);
  EXPECT_FALSE(f.provider->unsaved());
}

TEST(GedcomProviderPictures, TheStoreFollowsTheTreeMode) {
  GTEST_SKIP() << "needs the server tree's picture upload, which is not wired in yet";
  ProviderFixture f;
  EXPECT_FALSE(f.provider->canManageMedia());
  f.provider->createNew();
  EXPECT_NE(dynamic_cast<UnavailableMediaStorage*>(f.provider->mediaStorage().get()), nullptr);

  openPictures(f);
  auto local = f.provider->mediaStorage();
  // An ASSERT, because the next line dereferences the result of the same cast.
  ASSERT_NE(dynamic_cast<LocalMediaStorage*>(local.get()), nullptr);
  EXPECT_EQ(dynamic_cast<LocalMediaStorage*>(local.get())->folder(), f.dir.string());
  EXPECT_TRUE(f.provider->canManageMedia());

  // A server tree whose file path a local save set keeps the server store.
  serveTree(*f.provider, {}, [](std::string, std::string) -> QCoro::Task<void> { co_return; });
  ASSERT_TRUE(f.provider->filePath());
  EXPECT_NE(dynamic_cast<RemoteMediaStorage*>(f.provider->mediaStorage().get()), nullptr);
  EXPECT_TRUE(f.provider->canManageMedia());
  // Without an upload the server tree has nowhere to put pictures.
  serveTree(*f.provider, {});
  EXPECT_FALSE(f.provider->canManageMedia());
}

// Resolves a file that two people refer to. The bytes go to the reference's place in the tree's
// folder, and the digest goes to the pictures with that reference, whoever they belong to.
TEST(GedcomProviderPictures, ALocatedFileIsWrittenThenItsDigestAttached) {
  ProviderFixture f;
  openPictures(f);
  // Taken from the same bytes that are handed over below, so the test does not depend on how a
  // digest is written.
  const std::string digest = GedcomMedia::digestOf("picture bytes");
  int before = f.notifications;
  QCoro::waitFor(f.provider->resolveMediaFile("b.jpg", "picture bytes"));
  EXPECT_EQ(readAll(f.dir / "b.jpg"), "picture bytes");
  // Ann and Bob each committed, then one more notification.
  EXPECT_EQ(f.notifications - before, 3);
  // b.jpg is at index 1 in Ann's list and at index 0 in Bob's.
  EXPECT_EQ(picturesOf(*f.provider, "@I1@")[1].digest(), digest);
  EXPECT_EQ(picturesOf(*f.provider, "@I2@")[0].digest(), digest);
  // Ann's c.jpg has another file name and must not receive the digest.
  EXPECT_FALSE(picturesOf(*f.provider, "@I1@")[2].digest());
  EXPECT_TRUE(f.provider->unsaved());

  // Again with the digest already there: the file is written, nobody changes.
  writeAll(f.dir / "b.jpg", "old");
  // This copy keeps the state before the second call, for the address comparison at the end of the
  // test.
  const GedcomDocument tree = *f.provider->document();
  before = f.notifications;
  QCoro::waitFor(f.provider->resolveMediaFile("b.jpg", "picture bytes"));
  // The file held "old" just before the call, so finding the new bytes proves that a digest
  // already in place does not stop the write.
  EXPECT_EQ(readAll(f.dir / "b.jpg"), "picture bytes");
  // Only the closing notification is left of the three above, because neither person had anything
  // to commit.
  EXPECT_EQ(f.notifications - before, 1);
  // Compares addresses, not contents: equal addresses mean that the provider still shows the very
  // same container and rebuilt no person. This relies on copies of a GedcomDocument sharing their
  // individuals.
  EXPECT_EQ(&f.provider->document()->individuals(), &tree.individuals());
}

TEST(GedcomProviderPictures, AStoreFailurePassesUnchangedAndTheTreeStays) {
  GTEST_SKIP() << "needs the server tree's picture upload, which is not wired in yet";
  ProviderFixture f;
  f.provider->createNew();
  EXPECT_EQ(app_test::stateErrorOf(f.provider->resolveMediaFile("a.jpg", "x")),
            "Media import is not available in this mode.");

  openPictures(f);
  // A reference outside the tree's folder is refused before anything is written.
  const std::string outside = (f.dir.parent_path() / "escape.jpg").string();
  // An absolute path and a relative one that climbs out of the folder; both name the same file, so
  // one existence check after the loop covers both.
  for (const std::string& reference : {outside, "../escape.jpg"s}) {
    SCOPED_TRACE(reference);
    const int before = f.notifications;
    EXPECT_TRUE(app_test::stateErrorOf(f.provider->resolveMediaFile(reference, "x")));
    EXPECT_EQ(f.notifications, before);
  }
  EXPECT_FALSE(std::filesystem::exists(f.dir.parent_path() / "escape.jpg"));

  // A failed upload passes as it is.
  serveTree(*f.provider, {}, [](std::string, std::string) -> QCoro::Task<void> {
    throw StateError("upload refused");
    // Never reached, but it makes the lambda a coroutine. Without it the error would be thrown by
    // the call itself instead of being carried by the returned task.
    co_return;
  });
  EXPECT_EQ(app_test::stateErrorOf(f.provider->resolveMediaFile("b.jpg", "x")), "upload refused");
  EXPECT_FALSE(picturesOf(*f.provider, "@I1@")[1].digest());
  EXPECT_FALSE(f.provider->unsaved());
}

TEST(GedcomProviderPictures, AnotherTreeOpenedDuringTheWriteIsLeftAlone) {
  GTEST_SKIP() << "needs the server tree's picture upload, which is not wired in yet";
  ProviderFixture f;
  openPictures(f);
  writeAll(f.dir / "other.ged", kPictures);
  serveTree(*f.provider, {}, [&](std::string, std::string) -> QCoro::Task<void> {
    // The user opens another file while the upload runs.
    co_await f.provider->loadFromPath(f.path("other.ged"));
  });
  QCoro::waitFor(f.provider->resolveMediaFile("b.jpg", "x"));
  EXPECT_EQ(f.provider->filePath(), f.path("other.ged"));
  EXPECT_FALSE(picturesOf(*f.provider, "@I1@")[1].digest());
  EXPECT_FALSE(f.provider->unsaved());
}

}  // namespace
