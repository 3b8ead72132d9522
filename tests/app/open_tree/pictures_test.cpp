// Picture operations of the open tree: a person's list edited, the picture
// store chosen, a located file attached.
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <functional>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/media_storage.h"
#include "app/sync_test_support.h"
#include "app/app_test_support.h"

namespace {

using app_test::ProviderFixture;
using app_test::readAll;
using app_test::writeAll;
using namespace std::string_literals;
using namespace std::chrono_literals;

// Ann has three pictures: a.jpg (primary, titled), b.jpg (titled) and c.jpg
// (a pixel frame); Bob has one picture of b.jpg and one of c.jpg.
constexpr const char* kPictures =
    "0 @I1@ INDI\n1 NAME Ann /Lee/\n"
    "1 OBJE\n2 FILE a.jpg\n2 TITL A\n2 _PRIM Y\n"
    "1 OBJE\n2 FILE b.jpg\n2 TITL Bee\n"
    "1 OBJE\n2 FILE c.jpg\n2 CROP\n3 TOP 1\n3 LEFT 2\n3 HEIGHT 10\n3 WIDTH 10\n"
    "0 @I2@ INDI\n1 NAME Bob /Lee/\n1 OBJE\n2 FILE b.jpg\n1 OBJE\n2 FILE c.jpg\n0 TRLR\n";

// Gives a reference into the document open at the time of the call. A test that compares a list
// before and after an edit therefore takes a copy first.
const std::vector<GedcomMedia>& picturesOf(const GedcomProvider& p, const std::string& id) {
  return p.document()->individuals().at(id).media();
}

// "a*,b,c": the files in order, "*" after a primary one.
std::string order(const std::vector<GedcomMedia>& media) {
  std::string out;
  for (const GedcomMedia& m : media) {
    if (!out.empty()) out += ',';
    // Cuts the name at its first dot, so a primary a.jpg becomes "a*". A name without a dot is
    // kept whole, since substr accepts npos as a length.
    out += m.file().substr(0, m.file().find('.'));
    if (m.primary()) out += '*';
  }
  return out;
}

// The length is given because the bytes contain zeros. Without it the string would end at the
// first one, after four bytes.
const std::string kJpeg = std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01", 12);

// The Smith family open as a server tree of the fake server, beside a local folder.
struct ServerPictures : sync_test::SyncFixture {
  // Shares the temporary folder of the base fixture, which is constructed before this member is
  // initialized.
  std::filesystem::path dir{tmp.path().toStdString()};

  ServerPictures() { EXPECT_TRUE(open(tree)) << provider->error().value_or(""); }

  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::string mediaPath() const { return "/api/db/" + server->slug() + "/collections/media/records"; }

  // A "media" record of the tree holding the bytes as `file`.
  std::string storePicture(const std::string& treeId, const std::string& bytes, const std::string& file) {
    // Record and file are put into the fake server directly, past the provider. The open tree
    // knows nothing of the picture until it looks it up.
    const std::string id = server->addRecord(
        "media", {{"treeId", treeId}, {"digest", GedcomMedia::digestOf(bytes)}, {"file", file}}, client->user()->id);
    server->addFile("media", id, file, QByteArray::fromStdString(bytes));
    return id;
  }
  // Requests about pictures: lookups and uploads ("GET", "POST") and file reads ("FILE").
  std::vector<std::string> pictureRequests() const {
    std::vector<std::string> seen;
    for (const auto& r : server->log()) {
      // Skips other traffic, such as that of the tree itself. The result keeps the order of the
      // log, so tests can check the sequence as well as the number of requests.
      if (!r.path.starts_with(mediaPath())) continue;
      seen.push_back(r.path.find("/files/") != std::string::npos ? "FILE" : r.method);
    }
    return seen;
  }
};

// The file name is the same for all pictures on purpose: the loader has to find a stored picture
// such as ann.jpg by its digest.
GedcomMedia withDigest(const std::string& bytes) {
  return GedcomMedia(GedcomMedia::Fields{.file = "x.jpg", .digest = GedcomMedia::digestOf(bytes)});
}

// Asks for the loader anew on each call, so the request is answered for the tree open at that
// moment. No value means that the picture could not be had.
std::optional<std::string> loadRemote(const GedcomMedia& media) { return QCoro::waitFor(remoteMediaLoader()(media)); }

// The message of the failure a task ends with, or none.
template <typename T>
std::optional<std::string> failureOf(QCoro::Task<T> task) {
  // Runs the task through a helper that hands back a thrown failure as a value, because
  // QCoro::waitFor does not return from a task that throws.
  const auto outcome = storage_test::run(std::move(task));
  if (!outcome.error) return std::nullopt;
  try {
    // Rethrown to find out its type: the two application errors carry their text in message(), the
    // others in what(). Their handlers come before the general one, which would otherwise take any
    // of them that derives from std::exception.
    std::rethrow_exception(outcome.error);
  } catch (const StateError& e) {
    return e.message();
  } catch (const DovrineException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

void openPictures(ProviderFixture& f) {
  writeAll(f.dir / "tree.ged", kPictures);
  ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("tree.ged"))));
  // Pins down the starting order and mark. The expected orders in the table of edits are
  // meaningful only from here.
  ASSERT_EQ(order(picturesOf(*f.provider, "@I1@")), "a*,b,c");
  ASSERT_FALSE(f.provider->unsaved());
}

TEST(GedcomProviderPictures, EachEditCommitsEvenWhenTheIndexIsOutside) {
  struct Case {
    const char* name;
    std::function<void(GedcomProvider&)> edit;
    std::string order;
    // Optional. The empty default lets a case state its order alone, and the loop tests for it
    // before calling.
    std::function<void(const std::vector<GedcomMedia>&)> check = {};
  };
  const MediaCrop zero;
  const MediaCrop negative(MediaCrop::Fields{.left = -0.1, .top = 0, .right = -0.2, .bottom = 0});
  const MediaCrop frame(MediaCrop::Fields{.left = 0.1, .top = 0.2, .right = 0, .bottom = 0});
  // The expected orders hold the rules. A move that puts another picture first drops the primary
  // mark, and one behind the first keeps it. Targets are clamped, so -7 is the front and 99 the
  // end. Choosing a main picture moves it to the front with the mark, and removing the main one
  // promotes nobody. An index outside the list changes no picture.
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
         // Fractional and pixel frames are separate fields. Leaving the old pixel frame beside the
         // new one would give the picture two frames at once.
         EXPECT_FALSE(m[2].pixelCrop());
       }},
      {"a frame outside", [&](GedcomProvider& p) { p.setMediaCrop("@I1@", 3, frame); }, "a*,b,c",
       [](const auto& m) { EXPECT_TRUE(m[2].pixelCrop()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so every edit starts from the list "a*,b,c" and a saved tree.
    ProviderFixture f;
    openPictures(f);
    // A copy, because the edit replaces the document this list belongs to.
    const std::vector<GedcomMedia> bobBefore = picturesOf(*f.provider, "@I2@");
    const int before = f.notifications;
    c.edit(*f.provider);
    const std::vector<GedcomMedia>& after = picturesOf(*f.provider, "@I1@");
    EXPECT_EQ(order(after), c.order);
    if (c.check) c.check(after);
    // Holds for indexes outside the list too: the edit is committed and announced once even when
    // no picture differs.
    EXPECT_TRUE(f.provider->unsaved());
    EXPECT_EQ(f.notifications - before, 1);
    // Bob also has b.jpg. Changing the title of Ann's picture must not reach his, although both
    // name the same file.
    EXPECT_EQ(picturesOf(*f.provider, "@I2@")[0].fields().title, bobBefore[0].fields().title);
  }
}

TEST(GedcomProviderPictures, NoPersonOrAViewOnlyTreeSkipsTheCommit) {
  ServerPictures f;
  // No such person exists, so here, unlike with an index outside the list, there is nothing to
  // commit and the tree stays saved.
  f.provider->removeMedia("@P9@", 0);
  f.provider->addMedia("@P9@", GedcomMedia(GedcomMedia::Fields{.file = "d.png"}));
  EXPECT_FALSE(f.provider->unsaved());
  // An index outside still commits, and the server tree pushes it.
  const int before = f.notifications;
  f.provider->removeMedia("@P1@", 5);
  EXPECT_EQ(f.notifications - before, 1);
  EXPECT_TRUE(f.provider->unsaved());
  // The push timer runs as after a real edit. Since the body equals the server's, the tree is
  // marked saved without a write.
  f.timers.advance(1500ms);
  ASSERT_TRUE(sync_test::waitUntil([&] { return !f.provider->unsaved(); }));
  EXPECT_EQ(f.writes(f.tree), 0u) << "the unchanged body sends nothing";

  f.provider->showSharedView(GedcomService::parse(kPictures, "shared.ged"), OpenedSharedTree{"Ann"});
  // Read after the view is shown, so its own notification is not counted and the three calls below
  // have to add none.
  const int shown = f.notifications;
  f.provider->makeMediaPrimary("@I1@", 2);
  f.provider->addMedia("@I1@", GedcomMedia(GedcomMedia::Fields{.file = "d.png"}));
  // Resolving a file in a view-only tree returns quietly. It neither throws nor attaches the
  // digest.
  QCoro::waitFor(f.provider->resolveMediaFile("b.jpg", "bytes"));
  EXPECT_EQ(order(picturesOf(*f.provider, "@I1@")), "a*,b,c");
  EXPECT_EQ(f.notifications, shown);
  EXPECT_FALSE(f.provider->unsaved());
}

TEST(GedcomProviderPictures, TheStoreFollowsTheTreeMode) {
  ProviderFixture f;
  EXPECT_FALSE(f.provider->canManageMedia());
  f.provider->createNew();
  // A new tree has no file yet, and so no folder in which pictures could be put.
  EXPECT_NE(dynamic_cast<UnavailableMediaStorage*>(f.provider->mediaStorage().get()), nullptr);

  openPictures(f);
  auto local = f.provider->mediaStorage();
  ASSERT_NE(dynamic_cast<LocalMediaStorage*>(local.get()), nullptr);
  EXPECT_EQ(dynamic_cast<LocalMediaStorage*>(local.get())->folder(), f.dir.string());
  EXPECT_TRUE(f.provider->canManageMedia());

  // A server tree whose file path a local save set keeps the server store.
  ServerPictures s;
  // Answers the save dialog of the export, which then becomes the tree's file path.
  s.dialogs.saves.push_back(s.path("smiths.pvox"));
  ASSERT_TRUE(QCoro::waitFor(s.provider->exportPvox(false))) << s.provider->error().value_or("");
  // Both a file path and a server id are set now. The store type checked below shows that the
  // server id decides.
  ASSERT_TRUE(s.provider->filePath());
  ASSERT_TRUE(s.provider->remoteTreeId());
  EXPECT_NE(dynamic_cast<RemoteMediaStorage*>(s.provider->mediaStorage().get()), nullptr);
  EXPECT_TRUE(s.provider->canManageMedia());
}

TEST(GedcomProviderPictures, ALocatedFileIsWrittenThenItsDigestAttached) {
  ProviderFixture f;
  openPictures(f);
  const std::string digest = GedcomMedia::digestOf("picture bytes");
  int before = f.notifications;
  QCoro::waitFor(f.provider->resolveMediaFile("b.jpg", "picture bytes"));
  EXPECT_EQ(readAll(f.dir / "b.jpg"), "picture bytes");
  // Ann and Bob each committed, then one more notification.
  EXPECT_EQ(f.notifications - before, 3);
  EXPECT_EQ(picturesOf(*f.provider, "@I1@")[1].digest(), digest);
  EXPECT_EQ(picturesOf(*f.provider, "@I2@")[0].digest(), digest);
  // Her third picture is c.jpg, another file, so it gets no digest.
  EXPECT_FALSE(picturesOf(*f.provider, "@I1@")[2].digest());
  EXPECT_TRUE(f.provider->unsaved());

  // Again with the digest already there: the file is written, nobody changes.
  writeAll(f.dir / "b.jpg", "old");
  const GedcomDocument tree = *f.provider->document();
  before = f.notifications;
  QCoro::waitFor(f.provider->resolveMediaFile("b.jpg", "picture bytes"));
  EXPECT_EQ(readAll(f.dir / "b.jpg"), "picture bytes");
  // With no person to commit, the closing notification alone remains of the three.
  EXPECT_EQ(f.notifications - before, 1);
  // The same address shows that the individuals were not even rebuilt, which equal contents would
  // not prove.
  EXPECT_EQ(&f.provider->document()->individuals(), &tree.individuals());
}

TEST(GedcomProviderPictures, AStoreFailurePassesUnchangedAndTheTreeStays) {
  ProviderFixture f;
  f.provider->createNew();
  EXPECT_EQ(app_test::stateErrorOf(f.provider->resolveMediaFile("a.jpg", "x")),
            "Media import is not available in this mode.");

  openPictures(f);
  // A reference outside the tree's folder is refused before anything is written.
  const std::string outside = (f.dir.parent_path() / "escape.jpg").string();
  for (const std::string& reference : {outside, "../escape.jpg"s}) {
    SCOPED_TRACE(reference);
    const int before = f.notifications;
    EXPECT_TRUE(app_test::stateErrorOf(f.provider->resolveMediaFile(reference, "x")));
    EXPECT_EQ(f.notifications, before);
  }
  EXPECT_FALSE(std::filesystem::exists(f.dir.parent_path() / "escape.jpg"));

  // On the server: a refused upload passes as it is, a BMP is refused before
  // anything is sent, and a store kept past the tree finds no tree.
  ServerPictures s;
  s.server->script(fake_server::Script{.method = "POST",
                                       .path = s.mediaPath(),
                                       .status = 400,
                                       .body = R"({"message":"No pictures today."})"});
  const GedcomDocument tree = *s.provider->document();
  const int before = s.notifications;
  // The server's own message arrives unaltered, not wrapped in a text of the provider.
  EXPECT_EQ(failureOf(s.provider->resolveMediaFile("media/x.jpg", kJpeg)), "No pictures today.");
  s.server->clearLog();
  EXPECT_EQ(failureOf(s.provider->resolveMediaFile("media/x.bmp", "BM\x01\x02")),
            "Only JPEG, PNG, GIF and WebP pictures can be stored on the server.");
  // The log was cleared after the refused upload, so an empty list means the BMP did not cause
  // even a lookup.
  EXPECT_TRUE(s.pictureRequests().empty());
  EXPECT_EQ(&s.provider->document()->individuals(), &tree.individuals());
  EXPECT_FALSE(s.provider->unsaved());
  // Counted over both failures: neither may announce a change.
  EXPECT_EQ(s.notifications, before);

  // The caller owns this store and may keep it after the tree is left. It must look at the
  // provider's present state when used, not at the state it was created in.
  const std::unique_ptr<MediaStorage> kept = s.provider->mediaStorage();
  s.provider->createNew();
  EXPECT_EQ(failureOf(kept->importBytes(kJpeg, "a.jpg")), "No shared tree is open.");
}

TEST(GedcomProviderPictures, AServerTreeStoresEachPictureOnce) {
  ServerPictures f;
  const std::unique_ptr<MediaStorage> store = f.provider->mediaStorage();
  const auto imported = storage_test::run(store->importBytes(kJpeg, "C:\\Photos\\Ann at home.jpg"));
  ASSERT_TRUE(imported.value) << imported.message().value_or("");
  // The expected name is built from 12 characters of the digest, starting at index 7, and the file
  // name without its Windows folders. The digest part keeps pictures of equal name but different
  // content apart.
  const std::string reference =
      std::string("media/").append(GedcomMedia::digestOf(kJpeg).substr(7, 12)).append("-Ann at home.jpg");
  EXPECT_EQ(*imported.value, reference);
  EXPECT_EQ(f.pictureRequests(), (std::vector<std::string>{"GET", "POST"})) << "looked up, then sent";
  const std::vector<DovrineRecord> records =
      storage_test::run(f.client->collection("media").list()).value.value_or(std::vector<DovrineRecord>{});
  ASSERT_EQ(records.size(), 1u);
  const DovrineJson& record = records[0].json();
  EXPECT_EQ(record["treeId"], f.tree);
  EXPECT_EQ(record["digest"], GedcomMedia::digestOf(kJpeg));
  EXPECT_EQ(record["mime"], "image/jpeg");
  // The record holds the name without the folder: substr(6) drops the six characters of "media/".
  EXPECT_EQ(record["file"], reference.substr(6));

  // The same bytes again, and the views of them, ask the server nothing.
  f.server->clearLog();
  // Another name but the same bytes. The upload above made the digest known to the open tree, so
  // neither a lookup nor an upload is needed.
  EXPECT_FALSE(storage_test::run(store->writeToReference("media/again.jpg", kJpeg)).error);
  EXPECT_EQ(loadRemote(withDigest(kJpeg)), kJpeg);
  EXPECT_TRUE(f.pictureRequests().empty());

  // A picture the tree already has on the server is found, not sent.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
  // Added after the tree was opened and used, so the tree has to ask the server to learn of it.
  f.storePicture(f.tree, png, "earlier.png");
  f.server->clearLog();
  EXPECT_FALSE(storage_test::run(store->writeToReference("media/p.png", png)).error);
  // The lookup finds the record by its digest and the upload is skipped, although the two file
  // names differ.
  EXPECT_EQ(f.pictureRequests(), (std::vector<std::string>{"GET"}));
}

TEST(GedcomProviderPictures, AServerTreeFetchesEachPictureOnce) {
  ServerPictures f;
  f.storePicture(f.tree, kJpeg, "ann.jpg");
  f.server->clearLog();
  // Two views asking at once share one lookup and one read; later ones ask nothing.
  auto first = remoteMediaLoader()(withDigest(kJpeg));
  auto second = remoteMediaLoader()(withDigest(kJpeg));
  EXPECT_EQ(QCoro::waitFor(std::move(first)), kJpeg);
  EXPECT_EQ(QCoro::waitFor(std::move(second)), kJpeg);
  EXPECT_EQ(loadRemote(withDigest(kJpeg)), kJpeg);
  EXPECT_EQ(f.pictureRequests(), (std::vector<std::string>{"GET", "FILE"}));

  // Without a digest nothing is asked; a picture without a record is missing
  // and not asked for again while the tree is open.
  f.server->clearLog();
  EXPECT_FALSE(loadRemote(GedcomMedia(GedcomMedia::Fields{.file = "x.jpg"})));
  EXPECT_FALSE(loadRemote(withDigest("unknown")));
  EXPECT_FALSE(loadRemote(withDigest("unknown")));
  // One lookup for three calls: the first has no digest to ask by, the second asks, and the third
  // uses the remembered answer that there is none.
  EXPECT_EQ(f.pictureRequests(), (std::vector<std::string>{"GET"}));

  // A failed read gives nothing, and the next request reads again.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
  const std::string id = f.storePicture(f.tree, png, "bob.png");
  // Fails the read of the file, not the lookup of the record. The script serves one request, so
  // the retry below gets the real bytes.
  f.server->script(fake_server::Script{.method = "GET",
                                       .path = f.mediaPath() + "/" + id + "/files/bob.png",
                                       .status = 500,
                                       .body = R"({"message":"Disk error."})"});
  EXPECT_FALSE(loadRemote(withDigest(png)));
  // A failed read is not remembered as a missing picture, unlike a lookup that finds no record.
  EXPECT_EQ(loadRemote(withDigest(png)), png);

  // Reopened, the tree asks again.
  ASSERT_TRUE(f.open(f.tree));
  f.server->clearLog();
  EXPECT_EQ(loadRemote(withDigest(kJpeg)), kJpeg);
  EXPECT_EQ(f.pictureRequests(), (std::vector<std::string>{"GET", "FILE"}));
}

TEST(GedcomProviderPictures, AnswersForALeftTreeReachNoOtherTree) {
  ServerPictures f;
  const std::string other = f.addTree("Others", pvox_genealogy_fixtures::kSmithFamilyDocument);
  f.storePicture(f.tree, kJpeg, "ann.jpg");

  // A fetch still running when the tree is left ends for its caller only.
  f.server->script(fake_server::Script{.method = "GET", .path = f.mediaPath(), .delay = 300ms});
  QCoro::Task<std::optional<std::string>> fetching = remoteMediaLoader()(withDigest(kJpeg));
  ASSERT_TRUE(f.open(other, "Others"));
  EXPECT_EQ(QCoro::waitFor(std::move(fetching)), kJpeg);
  f.server->clearLog();
  EXPECT_FALSE(loadRemote(withDigest(kJpeg))) << "the other tree has no such picture";
  // One lookup and no file read. It also guards the index in the next line.
  ASSERT_EQ(f.server->log().size(), 1u);
  // The filter names the newly opened tree, so the lookup does not search the pictures of the one
  // that was left.
  EXPECT_NE(f.server->log()[0].queryValue("filter")->find(other), std::string::npos);

  // An upload answered after the tree was left records nothing in the next
  // one, even when that is the same tree opened again.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
  // Delays the answer to the upload this time, so the tree is reopened before it arrives.
  f.server->script(fake_server::Script{.method = "POST", .path = f.mediaPath(), .delay = 300ms});
  const std::unique_ptr<MediaStorage> store = f.provider->mediaStorage();
  QCoro::Task<std::string> uploading = store->importBytes(png, "p.png");
  ASSERT_TRUE(f.open(other, "Others"));
  // The upload still ends well for its caller. Only what the tree remembers about pictures is left
  // without it.
  EXPECT_TRUE(storage_test::run(std::move(uploading)).value);
  f.server->clearLog();
  EXPECT_EQ(loadRemote(withDigest(png)), png);
  EXPECT_EQ(f.pictureRequests(), (std::vector<std::string>{"GET", "FILE"})) << "looked up and read anew";
}

TEST(GedcomProviderPictures, AnotherTreeOpenedDuringTheWriteIsLeftAlone) {
  ServerPictures f;
  // This tree also has a b.jpg. A digest attached to whatever tree is open after the upload would
  // show up in Ann's second picture.
  app_test::writeAll(f.dir / "other.ged", kPictures);
  f.server->script(fake_server::Script{.method = "POST", .path = f.mediaPath(), .delay = 300ms});
  // Starts at the call and then waits for the delayed upload. The digest would be attached after
  // that.
  QCoro::Task<void> resolving = f.provider->resolveMediaFile("b.jpg", kJpeg);
  // The user opens another file while the upload runs.
  ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("other.ged"))));
  QCoro::waitFor(std::move(resolving));
  EXPECT_EQ(f.provider->filePath(), f.path("other.ged"));
  EXPECT_FALSE(picturesOf(*f.provider, "@I1@")[1].digest());
  // The late end of the upload must not commit anything to the newly opened file, not even an edit
  // without effect.
  EXPECT_FALSE(f.provider->unsaved());
}

}  // namespace
