// The import of the open tree into a server tree, against the fake storage
// server: pictures uploaded once, the document stored, the stored copy opened;
// the sentences of each failure and what a failure leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/platform/media_storage.h"
#include "app/sync_test_support.h"
#include "app/server/veldra_schema.h"
#include "documents/pvox_integrity.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "pelvox/path.h"
#include "pelvox/patch.h"

namespace {

using namespace sync_test;
using fake_server::Json;
using fake_server::Script;
using storage_test::run;

// The length is given because the data holds zero bytes: built from the literal alone, the string
// would end at the first one, after 4 of the 16 bytes.
const std::string kJpeg = std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01", 16);

// Ann and Bob share one photo beside the file.
constexpr const char* kSharedPhoto =
    "0 HEAD\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Ann /Lee/\n1 OBJE\n2 FILE photo.jpg\n"
    "0 @I2@ INDI\n1 NAME Bob /Lee/\n1 OBJE\n2 FILE photo.jpg\n0 TRLR\n";

// Changes the first match only. A text that is not found is recorded as a failure and the input
// comes back unchanged, so a reworded fixture shows up here and not as a puzzling result further
// on.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The Smith family with a carried JPEG under m1 (no "file") and a BMP under m2.
const std::string kJpegAndBmp = replaced(
    replaced(pvox_genealogy_fixtures::kSmithFamilyDocument,
             "m1 { media-type \"image/png\", bytes ~hex:" + std::string(pvox_genealogy_fixtures::kPortraitHex) +
                 ", digest #sha256:" + pvox_genealogy_fixtures::kPortraitSha256,
             "m1 { media-type \"image/jpeg\", bytes ~hex:ffd8ffe000104a46494600010100000100010000, digest "
             "#sha256:a30f31a6a61325012e8c25deb3bd9b59dc9a2b4350b2b18e3c02dca9a87fea0b"),
    "m2 { media-type \"image/jpeg\"", "m2 { media-type \"image/bmp\"");

// The server's collection definitions as the carried configuration has them.
Json configuredCollections() {
  // Parses just the entries under "collections/", as the loaded configuration can hold other paths
  // too. The result is a fresh array on each call, so a test may alter its copy.
  Json all = Json::array();
  for (const auto& [path, text] : veldra_schema::loadVeldraConfig()) {
    if (path.starts_with("collections/")) all.push_back(Json::parse(text));
  }
  return all;
}

// Adds to the sync fixture a temporary folder for local files, a record of the progress calls and
// filters over the server's request log. Tests usually open a local file, create the empty server
// tree, then import into its id.
struct ImportFixture : SyncFixture {
  std::filesystem::path dir{tmp.path().toStdString()};
  // One entry for each progress call, as "stage done/total", for example "pictures 0/1". The order
  // of entries is the order of the calls.
  std::vector<std::string> progress;

  // The fake server starts with the full set of collections, because an import into a database
  // that lacks one is refused. The drifted-database case replaces this set after construction.
  ImportFixture() { server->collectionDefinitions = configuredCollections(); }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  // Renames John to Jon and lets the push run: true once the server's copy
  // of tree `id` holds the new name.
  bool editReachesServer(const std::string& id) {
    // The new name is pushed after a delay, so the fixture's timers are moved on by 1500 ms rather
    // than waited for. The server's copy is read only once the provider has nothing unsaved; it
    // must exist, as the result of document(id) is dereferenced unchecked.
    rename("@P1@", "Jon");
    timers.advance(1500ms);
    return waitUntil([&] { return !provider->unsaved(); }) && server->document(id)->find("\"Jon\"") != std::string::npos;
  }

  // A provider whose GEDCOM conversion is `convert`.
  void convertWith(ConvertDocumentFunction convert) { makeProvider(std::move(convert)); }

  // The assertion ends this helper only, not the calling test, so a failed load is reported and
  // the test runs on with whatever the provider then holds.
  void openLocal(const std::string& name, const std::string& text) {
    app_test::writeAll(dir / name, text);
    ASSERT_TRUE(QCoro::waitFor(provider->loadFromPath(path(name)))) << provider->error().value_or("");
  }

  // Creates the tree record on the server without a document. When creation fails, the id of a
  // default TreeMeta is returned. The request is logged, so tests that examine the whole log clear
  // it after this call.
  std::string newTree(const std::string& name = "Lees") {
    return run(provider->createTree(client, name)).value.value_or(TreeMeta{}).id;
  }

  // Starts the import and hands back the task unawaited, which lets a test act while a request is
  // outstanding. The callback writes to this fixture, so the fixture has to outlive the task.
  QCoro::Task<void> importTask(const std::string& id) {
    return provider->importCurrentToServer(client, id, [this](const std::string& stage, std::int64_t done,
                                                              std::int64_t total) {
      progress.push_back(stage + " " + std::to_string(done) + "/" + std::to_string(total));
    });
  }
  void import(const std::string& id) { QCoro::waitFor(importTask(id)); }

  // The same address also answers the GET that lists a tree's pictures, hence the filter on the
  // method: what remains are the uploads.
  std::vector<fake_server::LoggedRequest> pictureUploads() const {
    std::vector<fake_server::LoggedRequest> posts;
    for (const auto& r : server->requestsTo("/collections/media/records")) {
      if (r.method == "POST") posts.push_back(r);
    }
    return posts;
  }
  // The "media" records on the server.
  std::vector<DovrineRecord> storedPictures() {
    // Asks through the client, so the call adds a request to the server's log. A failed request
    // yields an empty list, just as a server without pictures does.
    return run(client->collection("media").list()).value.value_or(std::vector<DovrineRecord>{});
  }
  // A download of picture bytes has both parts in its path; listing or creating records lacks the
  // "/files/" part and is not counted.
  std::vector<fake_server::LoggedRequest> fileReads() const {
    std::vector<fake_server::LoggedRequest> reads;
    for (const auto& r : server->log()) {
      if (r.path.find("/collections/media/records/") != std::string::npos && r.path.find("/files/") != std::string::npos)
        reads.push_back(r);
    }
    return reads;
  }
};

// The formatted value at a path of a stored document; "<none>" when absent.
std::string at(const std::string& text, const std::string& path) {
  try {
    return pelvox::formatValue(pelvox::valueAt(pelvox::parse(text).body, path));
  } catch (const pelvox::PatchException&) {
    return "<none>";
  }
}

// Goes through the process-wide loader, not the fixture, so one has to be set. A completed import
// sets it; the failure tests check that it is unset again.
std::optional<std::string> load(const GedcomMedia& media) {
  return QCoro::waitFor(remoteMediaLoader()(media));
}

// Both people name the same file, so one upload has to serve two references. The test follows the
// picture from the local file to the server record and back through the loader.
TEST(GedcomProviderImport, APhotoOfTwoPeopleUploadsOnceAndTheStoredTreeOpens) {
  ImportFixture f;
  app_test::writeAll(f.dir / "photo.jpg", kJpeg);
  f.openLocal("lees.ged", kSharedPhoto);
  // Taken after the local file was opened, so the list already has its entry and the later
  // comparison shows that the import adds none.
  const std::vector<MruEntry> recent = f.provider->mruList();
  const std::string id = f.newTree();
  // Drops the requests made while creating the tree, so the first media request found below
  // belongs to the import.
  f.server->clearLog();
  const int before = f.notifications;
  f.import(id);

  ASSERT_FALSE(f.provider->error()) << *f.provider->error();
  EXPECT_EQ(f.progress, (std::vector<std::string>{"pictures 0/1", "pictures 1/1", "document 0/1", "document 1/1"}));
  EXPECT_EQ(f.notifications - before, 2) << "once bound, once done";
  const auto uploads = f.pictureUploads();
  ASSERT_EQ(uploads.size(), 1u);
  const auto media = f.server->requestsTo("/collections/media/records");
  EXPECT_EQ(media.front().method, "GET") << "the tree's pictures are listed first";
  // These fields are enough to match a picture by its digest and to read its file later.
  EXPECT_EQ(media.front().queryValue("fields"), "id,digest,file");

  // The stored document travels without the photo's bytes.
  const std::optional<std::string> stored = f.server->document(id);
  ASSERT_TRUE(stored);
  // The digits are the first four bytes of the test photo in hexadecimal, the form in which a
  // document carries bytes.
  EXPECT_EQ(stored->find("ffd8ffe0"), std::string::npos);
  const auto pictures = f.storedPictures();
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].json()["treeId"], id);
  EXPECT_EQ(pictures[0].json()["digest"], GedcomMedia::digestOf(kJpeg));
  EXPECT_EQ(pictures[0].json()["mime"], "image/jpeg");

  // The server tree is open: bound, synchronised, polled, not a local file.
  EXPECT_EQ(f.provider->remoteTreeId(), id);
  EXPECT_EQ(f.provider->client(), f.client);
  ASSERT_TRUE(f.provider->pvoxTree());
  EXPECT_TRUE(f.provider->syncBase());
  // The provider has to hold the revision of the tree record as the server has it now, since later
  // writes are made against it.
  EXPECT_EQ(f.provider->revision(), f.server->record("trees", id)->at("_revision").get<std::string>());
  EXPECT_FALSE(f.provider->filePath());
  EXPECT_FALSE(f.provider->unsaved());
  EXPECT_EQ(f.provider->mruList(), recent) << "no recent-file entry";
  EXPECT_EQ(f.timers.pending(), 1) << "the poll";

  // The pictures now come from the server, fetched once however often asked.
  const GedcomMedia& photo = f.provider->document()->individuals().entryAt(0).second.media().at(0);
  EXPECT_EQ(photo.digest(), GedcomMedia::digestOf(kJpeg));
  ASSERT_TRUE(media_storage::isRemoteMedia(photo));
  // Both loads begin before either is awaited, so the second has to join the first while it is
  // still running. The third, after both have finished, has to be answered from what was kept.
  // Together they make the single file read counted below.
  auto first = remoteMediaLoader()(photo);
  auto second = remoteMediaLoader()(photo);
  EXPECT_EQ(QCoro::waitFor(std::move(first)), kJpeg);
  EXPECT_EQ(QCoro::waitFor(std::move(second)), kJpeg);
  EXPECT_EQ(load(photo), kJpeg);
  EXPECT_EQ(f.fileReads().size(), 1u);
}

// A family of one partner and a marriage reaches the server tree; one the
// document cannot keep is named among the conversion's warnings.
TEST(GedcomProviderImport, FamiliesOfOnePartnerAreKeptOrNamed) {
  // F1 has two partners, F2 one partner and a marriage, F3 one partner and nothing else. The first
  // two have to survive the conversion, while F3 may go only with a warning.
  ImportFixture f;
  f.openLocal("lees.ged",
              "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 SEX F\n0 @I2@ INDI\n1 NAME Bob /Lee/\n1 SEX M\n"
              "0 @F1@ FAM\n1 HUSB @I2@\n1 WIFE @I1@\n0 @F2@ FAM\n1 HUSB @I2@\n1 MARR\n2 DATE 1950\n"
              "0 @F3@ FAM\n1 WIFE @I1@\n0 TRLR\n");
  const std::string id = f.newTree();
  f.import(id);
  ASSERT_FALSE(f.provider->error()) << *f.provider->error();
  ASSERT_TRUE(f.provider->pvoxTree());
  std::vector<std::string> families;
  for (const auto& [familyId, family] : f.provider->document()->families()) {
    // Each family becomes "husband wife marriage", with "-" for a missing partner and "none" for
    // no marriage. F2 thus reads "@I2@ - 1950"; a marriage without a date would leave the last
    // part empty.
    families.push_back(family.husbandId().value_or("-") + " " + family.wifeId().value_or("-") + " " +
                       (family.marriage() ? family.marriage()->date().value_or("") : "none"));
  }
  EXPECT_EQ(families, (std::vector<std::string>{"@I2@ @I1@ none", "@I2@ - 1950"}));
  const std::vector<std::string>& warnings = f.provider->conversionWarnings();
  // Counts the one expected warning instead of comparing the whole list, so warnings on other
  // matters do not disturb the test.
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const std::string& w) {
                            return w.starts_with("the family @F3@ names one partner and no child or marriage");
                          }),
            1);
}

// The match is made on the digest: the record put on the server has another file name than the
// local photo, yet it is taken as the same picture. Progress still counts it, ending at 1/1 as if
// it had been sent.
TEST(GedcomProviderImport, APictureAlreadyOnTheServerIsNotSentAgain) {
  ImportFixture f;
  app_test::writeAll(f.dir / "photo.jpg", kJpeg);
  f.openLocal("lees.ged", kSharedPhoto);
  const std::string id = f.newTree();
  // The record carries the tree's id and the photo's digest, and its bytes are added separately
  // below. Both are needed: the first for the import to find it, the second for the later read.
  const std::string existing = f.server->addRecord(
      "media", {{"treeId", id}, {"digest", GedcomMedia::digestOf(kJpeg)}, {"file", "earlier.jpeg"}},
      f.client->user()->id);
  f.server->addFile("media", existing, "earlier.jpeg", QByteArray::fromStdString(kJpeg));
  f.import(id);
  ASSERT_FALSE(f.provider->error()) << *f.provider->error();
  EXPECT_TRUE(f.pictureUploads().empty());
  EXPECT_EQ(f.progress, (std::vector<std::string>{"pictures 0/1", "pictures 1/1", "document 0/1", "document 1/1"}));
  // The listed record serves the picture: no lookup before the read.
  f.server->clearLog();
  EXPECT_EQ(load(f.provider->document()->individuals().entryAt(0).second.media().at(0)), kJpeg);
  // One request in total means the import remembered which record holds the picture; looking it up
  // by digest first would make two.
  ASSERT_EQ(f.server->log().size(), 1u);
  EXPECT_NE(f.server->log()[0].path.find("/files/earlier.jpeg"), std::string::npos);
}

TEST(GedcomProviderImport, ACarriedJpegLeavesTheDocumentABmpStays) {
  ImportFixture f;
  f.openLocal("smith.pvox", kJpegAndBmp);
  // Set before the import, so that the test can see the choice carried over to the stored copy and
  // written to the server's preferences.
  QCoro::waitFor(f.provider->setMeId(std::string("@P1@")));
  const std::string id = f.newTree("Smiths");
  f.import(id);
  ASSERT_FALSE(f.provider->error()) << *f.provider->error();

  const std::string stored = *f.server->document(id);
  // The picture's bytes give way to a file reference, and the last part of that reference,
  // m1.jpeg, is the file name of the uploaded record checked below.
  EXPECT_EQ(at(stored, "genealogy.media.m1.bytes"), "<none>");
  EXPECT_EQ(at(stored, "genealogy.media.m1.file"), "\"media/m1.jpeg\"");
  EXPECT_NE(at(stored, "genealogy.media.m2.bytes"), "<none>") << "a BMP is not stored on its own";
  const auto pictures = f.storedPictures();
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].json()["file"], "m1.jpeg");
  // The document has two pictures but the total is 1: the BMP, which stays inside the document, is
  // not counted as an upload.
  EXPECT_EQ(f.progress.front(), "pictures 0/1");

  // The stored copy is the open tree, named as before; the own person stays
  // and is stored on the server.
  EXPECT_EQ(f.provider->document()->filename(), "smith.pvox");
  EXPECT_EQ(f.provider->meId(), "@P1@");
  const auto preferences = run(f.client->collection("user_preferences").list()).value;
  ASSERT_TRUE(preferences);
  ASSERT_EQ(preferences->size(), 1u);
  EXPECT_EQ((*preferences)[0].json()["meId"], "@P1@");
  EXPECT_EQ((*preferences)[0].json()["treeId"], id);
}

// Kilobytes are rounded up, so 1500 bytes (1.46 KB) give "2 KB" and a single byte is not shown as
// zero. From 1048576 bytes on the unit is MB with one decimal: 20000000 / 1048576 is 19.07, shown
// as "19.1 MB". One byte below the limit still reads "1024 KB".
TEST(GedcomProviderImport, SizesInKilobytesAndMegabytes) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0 KB"},           {1, "1 KB"},          {1500, "2 KB"},       {1048575, "1024 KB"},
      {1048576, "1.0 MB"},   {16777216, "16.0 MB"}, {20000000, "19.1 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(GedcomProvider::megabytes(bytes), text) << bytes;
}

TEST(GedcomProviderImport, EachFailureNamesItsPhaseAndLeavesTheLocalTree) {
  // The message is checked at its start and end only, because some cases have the document's size
  // between the two, which would tie the test to the exact length of the converted text.
  struct Case {
    const char* name;
    std::function<void(ImportFixture&)> prepare;
    std::string prefix;
    std::string reason;
  };
  const auto refuse = [](ImportFixture& f, const std::string& method, const std::string& path, int status,
                         const std::string& message) {
    f.server->script(Script{.method = method,
                            .path = "/api/db/" + f.server->slug() + path,
                            .status = status,
                            .body = QByteArray::fromStdString(Json::object({{"message", message}}).dump())});
  };
  // The cases follow the order of the import's phases. The document case prepares nothing, since
  // the refusal of the PUT is set up for every case in the loop; the others have to fail before
  // that refusal is reached, or the reason would read "No room.".
  const std::vector<Case> cases = {
      {"listing", [&](ImportFixture& f) { refuse(f, "GET", "/collections/media/records", 503, "Busy."); },
       "Import failed while checking pictures already on the server: ", "Busy."},
      {"upload", [&](ImportFixture& f) { refuse(f, "POST", "/collections/media/records", 400, "No files today."); },
       "Import failed while uploading picture 1 of 1 (m1.jpeg): ", "No files today."},
      {"document", [](ImportFixture&) {}, "Import failed while storing the family tree (", " KB): No room."},
      {"old server", [](ImportFixture& f) { f.server->version = "0.22.4"; }, "Import failed while storing the family tree (",
       " KB): the server runs Dovrine 0.22.4, and Veldra needs 0.22.5 or later to store family trees. Update Dovrine "
       "on the server, then import again."},
      {"drifted database",
       [](ImportFixture& f) {
         Json collections = configuredCollections();
         // Removing one definition gives the "1 collection is missing" of the expected message.
         collections.erase(collections.begin());
         f.server->collectionDefinitions = collections;
       },
       "Import failed while storing the family tree (",
       " KB): this database was set up for an older version of Veldra (1 collection is missing). Its administrator "
       "can update it under Site administration, then import again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f;
    f.openLocal("smith.pvox", kJpegAndBmp);
    // Kept to compare identity, not content: the address check below holds only if the provider
    // still has the very same individuals, not an equal set built anew.
    const GedcomDocument local = *f.provider->document();
    const std::string id = f.newTree("Smiths");
    c.prepare(f);
    refuse(f, "PUT", "/collections/trees/records/" + id + "/pvox/document", 507, "No room.");
    const int before = f.notifications;
    f.import(id);
    ASSERT_TRUE(f.provider->error());
    EXPECT_TRUE(f.provider->error()->starts_with(c.prefix)) << *f.provider->error();
    EXPECT_TRUE(f.provider->error()->ends_with(c.reason)) << *f.provider->error();
    EXPECT_EQ(f.notifications - before, 2);
    // Nothing of a server tree stays: the local tree is open as it was.
    EXPECT_FALSE(f.provider->remoteTreeId());
    EXPECT_FALSE(f.provider->client());
    EXPECT_FALSE(f.provider->syncBase());
    EXPECT_FALSE(remoteMediaLoader());
    EXPECT_EQ(f.timers.pending(), 0);
    EXPECT_EQ(f.provider->filePath(), f.path("smith.pvox"));
    EXPECT_EQ(&f.provider->document()->individuals(), &local.individuals());
    EXPECT_FALSE(f.server->document(id));
    // Listing and upload fail before any picture is stored. The other three, the version and
    // collection checks among them, fail after the upload, so the JPEG's record is already there.
    EXPECT_EQ(f.storedPictures().size(), std::string(c.name) == "listing" || std::string(c.name) == "upload" ? 0u : 1u)
        << "pictures uploaded before the failure stay";
  }
}

TEST(GedcomProviderImport, ARefusedLargeDocumentIsExplainedBySize) {
  ImportFixture f;
  const std::string head = "%pelvox 1 genealogy\ngenealogy @doc/big {\n  conforms -> @vocab/genealogy/v0\n  title \"";
  const std::string tail = "\"\n}\n";
  // The title is padded so that head, filler and tail add up to exactly 20000000 bytes, which the
  // message has to show as 19.1 MB.
  const std::string big = head + std::string(20000000 - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(big.size(), 20000000u);
  // Ignores its input and returns the prepared text. It holds that text by reference, so the
  // string must live until the import is over.
  f.convertWith([&](const GedcomDocument&, const std::optional<PictureReader>&, bool carry) {
    EXPECT_TRUE(carry) << "pictures are carried into the document";
    return ConvertedDocument{big, ""};
  });
  // The import needs an open tree, and its content does not matter here because the converter
  // supplies the document.
  f.provider->createNew();
  const std::string id = f.newTree();
  // Status 413 has to be explained through the two sizes; the server's own sentence must not be
  // what the user reads.
  f.server->script(Script{.method = "PUT",
                          .path = f.documentPath(id),
                          .status = 413,
                          .body = R"({"message":"Request entity too large."})"});
  f.import(id);
  EXPECT_EQ(f.provider->error(),
            "Import failed while storing the family tree (19.1 MB): the family tree is 19.1 MB, over the 16.0 MB a "
            "server accepts by default.");
  const auto puts = f.server->requestsTo(f.documentPath(id));
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].bodyLength, 20000000);
  EXPECT_FALSE(puts[0].header("If-Match")) << "stored without a revision precondition";
}

TEST(GedcomProviderImport, ALossyWriteFailsFirstAndSendsNothing) {
  ImportFixture f;
  // Throws in place of converting, with one lost entity in the report, which gives the "drop 1
  // entities (persons/p1)" expected below. The log has to stay empty, so conversion must come
  // before even the listing of pictures.
  f.convertWith([](const GedcomDocument&, const std::optional<PictureReader>&, bool) -> ConvertedDocument {
    throw PvoxDataLossException(PvoxLossReport({"persons/p1"}, {}));
  });
  f.openLocal("lees.ged", kSharedPhoto);
  // Leaves an unsaved change in the local tree, so the last check can show that the failed import
  // neither dropped it nor marked it as saved.
  f.provider->updateIndividual("@I1@", {.givenName = "Anne", .surname = "Lee"});
  const std::string id = f.newTree();
  f.server->clearLog();
  f.import(id);
  ASSERT_TRUE(f.provider->error());
  EXPECT_TRUE(f.provider->error()->starts_with(
      "Import failed while preparing the family tree: this save would silently drop 1 entities (persons/p1)"))
      << *f.provider->error();
  EXPECT_TRUE(f.server->log().empty()) << "nothing on the server but the empty tree record";
  EXPECT_TRUE(f.server->record("trees", id));
  EXPECT_FALSE(f.server->document(id));
  EXPECT_FALSE(f.provider->remoteTreeId());
  EXPECT_EQ(f.provider->filePath(), f.path("lees.ged"));
  EXPECT_TRUE(f.provider->unsaved()) << "the edit is still there to save";
}

TEST(GedcomProviderImport, WithoutATreeNothingHappens) {
  ImportFixture f;
  const std::string id = f.newTree();
  f.server->clearLog();
  f.import(id);
  // Compared with zero, not with an earlier count: neither creating the server tree nor the import
  // without an open tree may notify.
  EXPECT_EQ(f.notifications, 0);
  EXPECT_TRUE(f.server->log().empty());
  EXPECT_TRUE(f.progress.empty());
  EXPECT_FALSE(f.provider->remoteTreeId());
}

// The preferences are asked for after the document is stored. By then the server tree is complete,
// so unlike in the earlier failures the provider stays bound to it and polls, while the error is
// still reported.
TEST(GedcomProviderImport, AFailedOwnPersonKeepsTheStoredTreeOpen) {
  ImportFixture f;
  f.openLocal("smith.pvox", kJpegAndBmp);
  const std::string id = f.newTree("Smiths");
  f.server->script(Script{.method = "GET",
                          .path = "/api/db/" + f.server->slug() + "/collections/user_preferences/records",
                          .status = 500,
                          .body = R"({"message":"Preferences are down."})"});
  f.import(id);
  ASSERT_TRUE(f.provider->error());
  EXPECT_TRUE(f.provider->error()->starts_with("Import failed while storing the family tree (")) << *f.provider->error();
  EXPECT_TRUE(f.provider->error()->ends_with(" KB): Preferences are down.")) << *f.provider->error();
  EXPECT_TRUE(f.server->document(id));
  EXPECT_EQ(f.provider->remoteTreeId(), id);
  EXPECT_TRUE(f.provider->syncBase());
  EXPECT_TRUE(remoteMediaLoader());
  EXPECT_EQ(f.timers.pending(), 1) << "polled";
  // Edits are pushed to the stored tree.
  EXPECT_TRUE(f.editReachesServer(id));
}

TEST(GedcomProviderImport, ATreeOpenedDuringTheImportKeepsNothingOfIt) {
  ImportFixture f;
  f.openLocal("smith.pvox", kJpegAndBmp);
  app_test::writeAll(f.dir / "other.ged", kSharedPhoto);
  const std::string id = f.newTree("Smiths");
  // The delayed answer keeps the import unfinished while the other file is opened.
  f.server->script(Script{.method = "PUT", .path = f.documentPath(id), .delay = 300ms});
  QCoro::Task<void> importing = f.importTask(id);
  ASSERT_TRUE(QCoro::waitFor(f.provider->loadFromPath(f.path("other.ged"))));
  // The overtaken import is run to its end before anything is checked, since it is its late
  // completion that could bind the server tree, set the loader or report an error over the newly
  // opened file.
  QCoro::waitFor(std::move(importing));
  EXPECT_FALSE(f.provider->error());
  EXPECT_EQ(f.provider->filePath(), f.path("other.ged"));
  EXPECT_FALSE(f.provider->pvoxTree());
  EXPECT_FALSE(f.provider->remoteTreeId());
  EXPECT_FALSE(remoteMediaLoader());
  EXPECT_EQ(f.timers.pending(), 0);
}

TEST(GedcomProviderImport, EditsAreHeldOffWhileTheImportRuns) {
  ImportFixture f;
  f.openLocal("smith.pvox", kJpegAndBmp);
  const std::string id = f.newTree("Smiths");
  f.server->script(Script{.method = "PUT", .path = f.documentPath(id), .delay = 300ms});
  QCoro::Task<void> importing = f.importTask(id);
  // Waits until the PUT has arrived, so the edits below are tried after the document was handed
  // over and before the delayed answer ends the import.
  ASSERT_TRUE(waitUntil([&] { return !f.server->requestsTo(f.documentPath(id)).empty(); }));
  EXPECT_TRUE(f.provider->importing());
  // An edit now would be replaced by the copy being stored: it is not taken.
  f.rename("@P1@", "Jon");
  // The two edits are turned away differently: the rename leaves the name as it was, while adding
  // a person throws a StateError with a sentence for the user.
  EXPECT_EQ(f.givenName("@P1@"), "John");
  try {
    f.provider->addIndividual({.givenName = "Ann"});
    ADD_FAILURE() << "a person was added during the import";
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), "This tree is being stored on the server. It can be changed again once that is done.");
  }
  EXPECT_FALSE(f.provider->unsaved());
  QCoro::waitFor(std::move(importing));
  ASSERT_FALSE(f.provider->error()) << *f.provider->error();
  EXPECT_FALSE(f.provider->importing());
  EXPECT_FALSE(f.provider->unsaved());

  // Once the stored tree is open, edits reach the server as usual.
  EXPECT_TRUE(f.editReachesServer(id));
}

TEST(GedcomProviderImport, AStoreAnsweredWithoutARevisionFails) {
  ImportFixture f;
  f.openLocal("smith.pvox", kJpegAndBmp);
  const std::string id = f.newTree("Smiths");
  // The status reports success, so only the missing revision can make this import fail.
  f.server->script(Script{.method = "PUT", .path = f.documentPath(id), .status = 200, .body = "{}"});
  f.import(id);
  ASSERT_TRUE(f.provider->error());
  EXPECT_TRUE(f.provider->error()->starts_with("Import failed while storing the family tree (")) << *f.provider->error();
  EXPECT_TRUE(f.provider->error()->ends_with(" KB): Malformed answer: The server's answer to a save names no revision."))
      << *f.provider->error();
  EXPECT_FALSE(f.provider->remoteTreeId()) << "no server tree without a revision to write against";
  EXPECT_EQ(f.provider->filePath(), f.path("smith.pvox"));
}

// The hold on edits has to be released on failure as well as on success; otherwise the local tree
// would stay open but could not be changed.
TEST(GedcomProviderImport, AFailedImportLetsTheTreeBeEditedAgain) {
  ImportFixture f;
  f.openLocal("smith.pvox", kJpegAndBmp);
  const std::string id = f.newTree("Smiths");
  f.server->script(Script{.method = "PUT", .path = f.documentPath(id), .status = 500, .body = R"({"message":"Down."})"});
  f.import(id);
  ASSERT_TRUE(f.provider->error());
  EXPECT_FALSE(f.provider->importing());
  f.rename("@P1@", "Jon");
  EXPECT_EQ(f.givenName("@P1@"), "Jon");
}

}  // namespace
