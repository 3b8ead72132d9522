// Opening, saving and exporting local trees through the open-tree state, with
// scripted dialogs and real files in a temporary folder.
#include <QCoro/QCoroTask>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cctype>
#include <functional>

#include "app/platform/data_files.h"
#include "app/open_tree/gedcom_provider.h"
#include "app/app_test_support.h"
#include "app/sync_test_support.h"
#include "documents/pvox_genealogy_fixtures.h"

namespace {

using app_test::ProviderFixture;
using app_test::readAll;
using app_test::writeAll;
namespace fixtures = pvox_genealogy_fixtures;

// Two people without a family or pictures. Tests rely on the count of 2 and on the ids: Ann is
// @I1@ and Bob is @I2@.
constexpr const char* kGedcom =
    "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 SEX F\n0 @I2@ INDI\n1 NAME Bob /Lee/\n0 TRLR\n";

// waitFor runs an event loop until the load has finished, so on return the provider has either
// taken over the new tree or set its error. The result is false when the file was not opened.
bool waitLoad(GedcomProvider& p, const std::string& path) { return QCoro::waitFor(p.loadFromPath(path)); }

// Only the last extension counts, in upper or lower case: "TREE.PVOX" opens as a document, while
// "tree.pvox.ged" opens as GEDCOM although it has .pvox in its name.
TEST(GedcomProviderOpen, TheNameDecidesHowAFileOpens) {
  ProviderFixture f;
  struct Case {
    std::string name;
    std::string text;
    bool document;
  };
  const std::vector<Case> cases = {{"TREE.PVOX", fixtures::kSmithFamilyDocument, true},
                                   {"tree.pvox.ged", kGedcom, false},
                                   {"family.GED", kGedcom, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeAll(f.dir / c.name, c.text);
    ASSERT_TRUE(waitLoad(*f.provider, f.path(c.name))) << f.provider->error().value_or("");
    // One provider opens the three files in turn, so the second row also shows that opening a
    // GEDCOM file drops the document tree of the first.
    EXPECT_EQ(f.provider->pvoxTree().has_value(), c.document);
    EXPECT_EQ(f.provider->document()->filename(), c.name);
    EXPECT_EQ(f.provider->filePath(), f.path(c.name));
    EXPECT_FALSE(f.provider->error());
  }
  EXPECT_EQ(f.provider->document()->individuals().at("@I1@").givenName(), "Ann");
}

// The byte E9 followed by a space is no valid UTF-8 sequence, so the text is read again with one
// character per byte: E9 becomes U+00E9 and FC becomes U+00FC.
TEST(GedcomProviderOpen, BytesThatAreNotUtf8ReadAsLatin1) {
  ProviderFixture f;
  writeAll(f.dir / "latin.ged", "0 @I1@ INDI\n1 NAME Jos\xE9 /M\xFCller/\n0 TRLR\n");
  ASSERT_TRUE(waitLoad(*f.provider, f.path("latin.ged")));
  const GedcomIndividual& p = f.provider->document()->individuals().at("@I1@");
  EXPECT_EQ(p.givenName(), "Jos\u00E9");
  EXPECT_EQ(p.surname(), "M\u00FCller");
}

// The ids in the file are I1, I2 and I1 again. The second I1 becomes I3, since I2 is taken, and
// the notice names both the repeated id and the new one.
TEST(GedcomProviderOpen, AFileThatRepeatsAnXrefKeepsBothRecordsAndSaysSo) {
  ProviderFixture f;
  writeAll(f.dir / "repeats.ged",
           "0 @I1@ INDI\n1 NAME Ann /Lee/\n0 @I2@ INDI\n1 NAME Bob /Lee/\n0 @I1@ INDI\n1 NAME Cy /Lee/\n0 TRLR\n");
  ASSERT_TRUE(waitLoad(*f.provider, f.path("repeats.ged")));
  EXPECT_EQ(f.provider->syncNotice(),
            "This file uses the xref @I1@ for two records. Both are kept: the later one as @I3@, and links to @I1@ go "
            "to the first.");
  EXPECT_EQ(f.provider->document()->individuals().at("@I3@").givenName(), "Cy");

  // The dialogs are scripted: an answer pushed here is used up by the next save dialog.
  f.dialogs.saves.push_back(f.path("saved.ged"));
  ASSERT_TRUE(QCoro::waitFor(f.provider->saveToFile(false)));
  const std::string saved = readAll(f.dir / "saved.ged");
  // The new id has to reach the written file too, or saving would bring the repeated xref back.
  EXPECT_NE(saved.find("0 @I1@ INDI\n1 NAME Ann /Lee/\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("0 @I3@ INDI\n1 NAME Cy /Lee/\n"), std::string::npos) << saved;

  // A file without repeats says nothing.
  f.provider->clearSyncNotice();
  writeAll(f.dir / "plain.ged", kGedcom);
  // The notice was cleared beforehand, so what is checked next can only come from this open.
  ASSERT_TRUE(waitLoad(*f.provider, f.path("plain.ged")));
  EXPECT_FALSE(f.provider->syncNotice());
}

// A picked file carries its name, its path and, if it could be read, its bytes. Without bytes the
// open fails with an error that names the file, and no tree is opened.
TEST(GedcomProviderOpen, PickedFileWithAndWithoutBytes) {
  ProviderFixture f;
  f.dialogs.picks.push_back(PickedFile{"a.ged", "/x/a.ged", std::nullopt});
  EXPECT_FALSE(QCoro::waitFor(f.provider->loadFromFile()));
  EXPECT_EQ(f.provider->error(),
            "\u201ca.ged\u201d could not be read. Check that the disk it is on is connected, then try again.");
  EXPECT_FALSE(f.provider->document());

  std::string pickedName;
  f.dialogs.picks.push_back(PickedFile{"b.ged", "/x/b.ged", std::string(kGedcom)});
  // The callback receives the name of the picked file. The content comes from the pick itself, so
  // nothing has to exist at /x/b.ged.
  EXPECT_TRUE(QCoro::waitFor(f.provider->loadFromFile([&](const std::string& name) { pickedName = name; })));
  EXPECT_EQ(pickedName, "b.ged");
  EXPECT_FALSE(f.provider->error());
  EXPECT_EQ(f.provider->filePath(), "/x/b.ged");
  EXPECT_EQ(f.provider->mruList().front(), (MruEntry{"/x/b.ged", "b.ged"}));
}

// Leaves an error behind by a pick that cannot be read, then cancels a second dialog. The
// cancelled call returns false like a failure, but it changes neither the old error nor the
// connection to the server tree.
TEST(GedcomProviderOpen, ACancelledDialogIsNoFailure) {
  sync_test::SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  f.dialogs.picks.push_back(PickedFile{"a.ged", "/x/a.ged", std::nullopt});
  QCoro::waitFor(f.provider->loadFromFile());
  // Kept by value, to compare with the error after the cancelled dialog.
  const auto error = f.provider->error();
  EXPECT_EQ(f.provider->remoteTreeId(), f.tree) << "a file that cannot be read leaves the server tree";
  const int before = f.notifications;

  EXPECT_FALSE(QCoro::waitFor(f.provider->loadFromFile()));  // the script is empty: cancelled
  EXPECT_EQ(f.provider->error(), error);
  EXPECT_EQ(f.provider->remoteTreeId(), f.tree);
  EXPECT_EQ(f.notifications - before, 2);  // at the start and at the end
}

// A file is parsed before the open tree is given up. The broken document therefore costs neither
// the server connection nor the edit made just before, and only the good file that follows
// disconnects the server tree.
TEST(GedcomProviderOpen, AFileThatFailsToParseLeavesTheServerTreeConnected) {
  sync_test::SyncFixture f;
  const std::filesystem::path dir = f.tmp.path().toStdString();
  ASSERT_TRUE(f.open(f.tree));
  // This edit raises the edit generation to 1, which lets the checks below tell a tree left alone
  // from one loaded afresh.
  const std::string added = f.provider->addIndividual({.givenName = "Kept"});
  writeAll(dir / "broken.pvox", "%pelvox 1 genealogy\ngenealogy { persons {");

  EXPECT_FALSE(waitLoad(*f.provider, (dir / "broken.pvox").string()));
  ASSERT_TRUE(f.provider->error());
  EXPECT_TRUE(f.provider->error()->starts_with(
      "\u201cbroken.pvox\u201d could not be read as a genealogy document (line 2, column "))
      << *f.provider->error();
  EXPECT_EQ(f.provider->remoteTreeId(), f.tree);
  EXPECT_EQ(f.provider->editGeneration(), 1);
  EXPECT_TRUE(f.provider->document()->individuals().contains(added));

  writeAll(dir / "good.ged", kGedcom);
  ASSERT_TRUE(waitLoad(*f.provider, (dir / "good.ged").string()));
  EXPECT_FALSE(f.provider->remoteTreeId());
  // The generation starts again from 0 with the newly opened tree.
  EXPECT_EQ(f.provider->editGeneration(), 0);
}

// Both files hold the same text and so the same ids. Recent people or an own person left over from
// a.ged would still fit b.ged, so only a real reset on opening passes.
TEST(GedcomProviderOpen, OpensResetRecentPeopleAndTheOwnPerson) {
  ProviderFixture f;
  writeAll(f.dir / "a.ged", kGedcom);
  ASSERT_TRUE(waitLoad(*f.provider, f.path("a.ged")));
  f.provider->recordIndividualView("@I1@");
  QCoro::waitFor(f.provider->setMeId(std::string("@I2@")));
  f.provider->addIndividual({.givenName = "New"});
  // Makes sure that there is an unsaved edit, so that the flag being clear after the next open
  // means something.
  ASSERT_TRUE(f.provider->unsaved());

  writeAll(f.dir / "b.ged", kGedcom);
  ASSERT_TRUE(waitLoad(*f.provider, f.path("b.ged")));
  EXPECT_TRUE(f.provider->recentIndividualIds().empty());
  EXPECT_TRUE(f.provider->recentFamilyIds().empty());
  EXPECT_FALSE(f.provider->meId());
  EXPECT_FALSE(f.provider->unsaved());

  f.provider->createNew();
  EXPECT_EQ(f.provider->document()->individualCount(), 0u);
  EXPECT_FALSE(f.provider->filePath());
  // Opens add a recent file; a new tree does not.
  const auto mru = f.provider->mruList();
  // The newest file comes first, and createNew has added no third entry.
  ASSERT_EQ(mru.size(), 2u);
  EXPECT_EQ(mru[0].path, f.path("b.ged"));
  EXPECT_EQ(mru[1].path, f.path("a.ged"));
}

TEST(GedcomProviderOpen, FailuresNameTheFileAndSayWhatToDo) {
  ProviderFixture f;
  // A folder with a .ged name exists but cannot be read as a file, which gives a different message
  // from a path where nothing exists.
  std::filesystem::create_directories(f.dir / "folder.ged");
  struct Case {
    std::string name;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"nowhere.ged",
       "\u201cnowhere.ged\u201d could not be opened because it is no longer where it was. It may have been moved, "
       "renamed or deleted; open it from where it is now."},
      {"folder.ged",
       "\u201cfolder.ged\u201d could not be opened because it is a folder or a device, not a file. Choose a "
       "family-tree file instead."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(waitLoad(*f.provider, f.path(c.name)));
    EXPECT_EQ(f.provider->error(), c.error);
    // Cleared so that the next row cannot pass on the error of this one.
    f.provider->clearError();
  }
  EXPECT_TRUE(f.provider->mruList().empty());
}

TEST(GedcomProviderOpen, AFileWithNothingOfGedcomInItIsRefused) {
  ProviderFixture f;
  // With a tree already open, each refusal can also be checked for leaving it and the recent files
  // as they were.
  writeAll(f.dir / "kept.ged", kGedcom);
  ASSERT_TRUE(waitLoad(*f.provider, f.path("kept.ged")));
  struct Case {
    std::string name;
    std::string bytes;
  };
  // An empty file, plain prose and binary data. The picture's header is built with an explicit
  // length of 20 because it contains NUL bytes, and a plain C string would end at the first of
  // them, after 8 bytes.
  const std::vector<Case> cases = {
      {"empty.ged", ""},
      {"letter.ged", "Dear Ann,\n\nthe parish book says Jos was born in 1820.\n\nYours, Bob\n"},
      {"picture.ged", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20) + std::string(200, '\xff')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeAll(f.dir / c.name, c.bytes);
    EXPECT_FALSE(waitLoad(*f.provider, f.path(c.name)));
    EXPECT_EQ(f.provider->error(), "\u201c" + c.name +
                                       "\u201d holds no family-tree records, so it is not a GEDCOM file. Choose a "
                                       "GEDCOM file (.ged) or a genealogy document (.pvox).");
    f.provider->clearError();
    EXPECT_EQ(f.provider->document()->filename(), "kept.ged") << "the open tree stays";
    // The one entry is kept.ged.
    EXPECT_EQ(f.provider->mruList().size(), 1u) << "not added to the recent files";
  }
  // A header alone, or a record alone, is a GEDCOM file (an empty tree).
  for (const std::string text : {"0 HEAD\n1 CHAR UTF-8\n0 TRLR\n", "0 @N1@ NOTE a note\n"}) {
    // The same name is written again for each text, so the second open reads the new content from
    // the same path.
    writeAll(f.dir / "small.ged", text);
    EXPECT_TRUE(waitLoad(*f.provider, f.path("small.ged"))) << text;
  }
}

// Looks at the provider while an open is still under way. The task starts running at the call and
// stops where it waits for the worker, and no event loop runs until waitFor, so the state in
// between can be checked step by step.
TEST(GedcomProviderOpen, ReadingAndParsingRunOffTheUserInterfaceThread) {
  ProviderFixture f;
  writeAll(f.dir / "a.ged", kGedcom);
  const int before = f.notifications;
  QCoro::Task<bool> opening = f.provider->loadFromPath(f.path("a.ged"));
  // The call returned while the worker reads: nothing is adopted yet.
  ASSERT_FALSE(opening.isReady());
  EXPECT_TRUE(f.provider->busy());
  EXPECT_EQ(f.provider->progress(), "Opening a.ged\u2026");
  EXPECT_FALSE(f.provider->document());
  EXPECT_EQ(f.notifications - before, 2) << "at the start and when the busy state shows";

  // Meanwhile every other local open, save or export is refused at once.
  QCoro::Task<bool> second = f.provider->loadFromPath(f.path("a.ged"));
  QCoro::Task<bool> picked = f.provider->loadFromFile();
  ASSERT_TRUE(second.isReady());
  ASSERT_TRUE(picked.isReady());
  EXPECT_FALSE(QCoro::waitFor(std::move(second)));
  EXPECT_FALSE(QCoro::waitFor(std::move(picked)));
  // The refusal comes before the file dialog, so the user is not asked to pick a file that could
  // not be opened.
  EXPECT_EQ(f.dialogs.pickAsks, 0);
  EXPECT_FALSE(f.provider->error());

  // Only here does the event loop run, so that the worker's result is taken over and the busy
  // state ends.
  EXPECT_TRUE(QCoro::waitFor(std::move(opening)));
  EXPECT_EQ(f.provider->document()->individualCount(), 2u);
  EXPECT_FALSE(f.provider->busy());
  EXPECT_FALSE(f.provider->progress());
  writeAll(f.dir / "b.ged", kGedcom);
  EXPECT_TRUE(waitLoad(*f.provider, f.path("b.ged"))) << "the next open runs";
}

// A tree without a file gets a proposed name without a folder. Saving makes the chosen file the
// tree's own: the path, the file name, the unsaved flag and the recent files all follow it. No
// loss manifest is written, since no document stands behind the tree.
TEST(GedcomProviderSave, ANewTreeBecomesALocalGedcomFile) {
  ProviderFixture f;
  f.provider->createNew();
  f.provider->addIndividual({.givenName = "Ann"});
  f.dialogs.saves.push_back(f.path("mine.ged"));
  ASSERT_TRUE(QCoro::waitFor(f.provider->saveToFile(true)));
  ASSERT_EQ(f.dialogs.saveAsks.size(), 1u);
  EXPECT_EQ(f.dialogs.saveAsks[0].title, "Save Family Tree");
  EXPECT_EQ(f.dialogs.saveAsks[0].proposedName, "family_tree.ged");
  EXPECT_EQ(f.dialogs.saveAsks[0].extensions, (std::vector<std::string>{"ged"}));
  EXPECT_TRUE(readAll(f.dir / "mine.ged").starts_with("0 HEAD"));
  EXPECT_EQ(f.provider->filePath(), f.path("mine.ged"));
  EXPECT_EQ(f.provider->document()->filename(), "mine.ged");
  EXPECT_FALSE(f.provider->unsaved());
  EXPECT_FALSE(f.provider->lossManifestPath());
  EXPECT_EQ(f.provider->picturesWritten(), 0);  // no document: no pictures
  EXPECT_EQ(f.provider->picturesSkipped(), 0);
  EXPECT_EQ(f.provider->mruList().front(), (MruEntry{f.path("mine.ged"), "mine.ged"}));
}

// The manifest's name comes from the chosen one. A .ged ending in any case is replaced, so
// "Family.GED" gives "Family.loss.pvox"; another ending stays, so "export.txt" gives
// "export.txt.loss.pvox". Both saves are exports, after which the tree still belongs to
// smith.pvox.
TEST(GedcomProviderSave, ADocumentBackedTreeGetsItsLossManifest) {
  ProviderFixture f;
  writeAll(f.dir / "smith.pvox", fixtures::kSmithFamilyDocument);
  ASSERT_TRUE(waitLoad(*f.provider, f.path("smith.pvox")));
  for (const auto& [chosen, manifest] : std::vector<std::pair<std::string, std::string>>{
           {"Family.GED", "Family.loss.pvox"}, {"export.txt", "export.txt.loss.pvox"}}) {
    SCOPED_TRACE(chosen);
    f.dialogs.saves.push_back(f.path(chosen));
    ASSERT_TRUE(QCoro::waitFor(f.provider->saveToFile(false))) << f.provider->error().value_or("");
    EXPECT_EQ(f.provider->lossManifestPath(), f.path(manifest));
    EXPECT_TRUE(readAll(f.dir / manifest).starts_with("%pelvox"));
    EXPECT_TRUE(f.provider->pvoxTree());  // still backed by its document, and on it
    EXPECT_EQ(f.provider->filePath(), f.path("smith.pvox"));
  }
  // A GEDCOM name beside the document, never the document's own name.
  EXPECT_EQ(f.dialogs.saveAsks[0].proposedName, f.path("smith.ged"));
}

// The Smith document with more carried pictures whose references are a web
// address, an absolute path and one that climbs out of the folder.
std::string smithWithOddPictures() {
  std::string text = fixtures::kSmithFamilyDocument;
  const std::string anchor = "  media {\n";
  const std::size_t at = text.find(anchor);
  // Without the anchor, find returns npos, and adding the anchor's 10 characters wraps round to 9.
  // The insert would then land near the start of the text instead of failing, so the check reports
  // it.
  EXPECT_NE(at, std::string::npos);
  // The new entries go right after the opening brace, ahead of the pictures already in the
  // document. In w4 four backslashes in the source leave two in the document's text, and its path
  // climbs with backslashes instead of slashes.
  text.insert(at + anchor.size(),
              "    w1 { file \"https://example.org/w.png\", media-type \"image/png\", bytes ~hex:89504e47 }\n"
              "    w2 { file \"/tmp/absolute-veldra.png\", media-type \"image/png\", bytes ~hex:89504e47 }\n"
              "    w3 { file \"../escaped.png\", media-type \"image/png\", bytes ~hex:89504e47 }\n"
              "    w4 { file \"media\\\\..\\\\..\\\\escaped2.png\", media-type \"image/png\", bytes ~hex:89504e47 }\n");
  return text;
}

TEST(GedcomProviderSave, CarriedPicturesAreWrittenOnlyInsideTheFolder) {
  ProviderFixture f;
  // The document and the export have separate folders, so whatever appears under "out" was written
  // by the save.
  writeAll(f.dir / "in" / "smith.pvox", smithWithOddPictures());
  ASSERT_TRUE(waitLoad(*f.provider, (f.dir / "in" / "smith.pvox").string()));
  f.dialogs.saves.push_back((f.dir / "out" / "smith.ged").string());
  std::filesystem::create_directories(f.dir / "out");
  ASSERT_TRUE(QCoro::waitFor(f.provider->saveToFile(true))) << f.provider->error().value_or("");
  // The written picture is the fixture's own m1; the four skipped ones are w1 to w4.
  EXPECT_EQ(f.provider->picturesWritten(), 1);
  EXPECT_EQ(f.provider->picturesSkipped(), 4);
  EXPECT_EQ(readAll(f.dir / "out" / "media" / "m1.png").substr(0, 4), "\x89PNG");
  // From "out", "../escaped.png" leads to this place, and w4 would get here as well by going into
  // media and up two levels.
  EXPECT_FALSE(std::filesystem::exists(f.dir / "escaped.png"));
  EXPECT_FALSE(std::filesystem::exists(f.dir / "escaped2.png"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/absolute-veldra.png"));

  // An existing file is left as it was.
  writeAll(f.dir / "out" / "media" / "m1.png", "mine");
  f.dialogs.saves.push_back((f.dir / "out" / "smith.ged").string());
  ASSERT_TRUE(QCoro::waitFor(f.provider->saveToFile(true)));
  EXPECT_EQ(f.provider->picturesWritten(), 0);
  // The same four as before, and m1, whose file now exists.
  EXPECT_EQ(f.provider->picturesSkipped(), 5);
  EXPECT_EQ(readAll(f.dir / "out" / "media" / "m1.png"), "mine");
}

// A document's GEDCOM is an export: a failure after it is written leaves it
// written, the tree on its document and still unsaved, and the manifest's
// path and the picture counts say only what this save wrote (none of the
// last save's values).
TEST(GedcomProviderSave, AFailureAfterTheExportedGedcomLeavesItWritten) {
  ProviderFixture f;
  writeAll(f.dir / "smith.pvox", fixtures::kSmithFamilyDocument);
  ASSERT_TRUE(waitLoad(*f.provider, f.path("smith.pvox")));
  // A first save that succeeds sets a manifest path and a picture count of 1. If the failing save
  // below did not reset them, the last checks would find these values.
  f.dialogs.saves.push_back(f.path("First.ged"));
  ASSERT_TRUE(QCoro::waitFor(f.provider->saveToFile(true))) << f.provider->error().value_or("");
  ASSERT_EQ(f.provider->picturesWritten(), 1);
  ASSERT_TRUE(f.provider->lossManifestPath());
  // An edit that only saving the document itself can settle, as the unsaved check after the failed
  // export shows.
  f.provider->setUnionFormality("@F1@", "religious");
  ASSERT_TRUE(f.provider->unsaved());
  std::filesystem::create_directories(f.dir / "Family.loss.pvox");  // the manifest cannot be written
  f.dialogs.saves.push_back(f.path("Family.ged"));

  // The GEDCOM is written first, then the manifest, then the pictures. The folder standing at the
  // manifest's name stops the save after the first step.
  EXPECT_FALSE(QCoro::waitFor(f.provider->saveToFile(true)));
  ASSERT_TRUE(f.provider->error());
  EXPECT_EQ(f.provider->error(),
            "\u201cFamily.loss.pvox\u201d could not be saved because a folder or a device has that name. Choose "
            "another name and save again.");
  EXPECT_TRUE(readAll(f.dir / "Family.ged").starts_with("0 HEAD"));
  EXPECT_EQ(f.provider->filePath(), f.path("smith.pvox"));
  EXPECT_EQ(f.provider->mruList().front().path, f.path("smith.pvox"));
  EXPECT_TRUE(f.provider->unsaved()) << "the document does not hold the edit yet";
  EXPECT_FALSE(f.provider->lossManifestPath());
  EXPECT_EQ(f.provider->picturesWritten(), 0);
  // The first save already put m1.png in this folder, so reaching the pictures would have counted
  // it as skipped. A count of 0 shows that the save stopped before them.
  EXPECT_EQ(f.provider->picturesSkipped(), 0);
}

// A small file system of its own, filled up; skipped where mounting is not
// permitted (it needs root).
struct FullDisk {
  // The order of the members matters: dir is built from tmp, and mounted needs dir. On destruction
  // the body of the destructor unmounts first, and only then does tmp remove its folder.
  QTemporaryDir tmp;
  std::filesystem::path dir{tmp.path().toStdString()};
  // mount returns 0 on success. The file system lives in memory and holds 256 KiB, which is 64
  // pages of 4096 bytes.
  bool mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") == 0;
  int fillers = 0;

  ~FullDisk() {
    // MNT_DETACH takes the mount out of the folder tree at once, even if something in it is still
    // in use.
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
  }
  // Fills every page with files of one page each.
  void fill() {
    const std::string page(4096, 'x');
    while (true) {
      const std::string name = (dir / ("filler" + std::to_string(fillers))).string();
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // On a full disk a file can often still be created while its write fails, so both a failed
      // open and a short write count as full.
      const bool whole = fd >= 0 && ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
      if (fd >= 0) ::close(fd);
      if (!whole) {
        ::unlink(name.c_str());
        // The incomplete file is removed and not counted, so the files left are filler0 up to
        // fillers - 1, each one page long.
        return;
      }
      ++fillers;
    }
  }
  // Frees one page.
  bool freePage() { return fillers > 0 && ::unlink((dir / ("filler" + std::to_string(--fillers))).c_str()) == 0; }
};

// Exporting into a folder that fills up: while the GEDCOM does not fit,
// nothing is written and the cause is named; once it fits alone, it is
// written, and the manifest that did not fit is named as such.
TEST(GedcomProviderSave, AFullDiskIsNamedAndTheStateSaysWhatWasWritten) {
  // Must come before the check of mounted, which is also why the test is skipped without the right
  // to mount.
  FullDisk disk;
  if (!disk.mounted) GTEST_SKIP() << "mounting a small file system is not permitted here";
  ProviderFixture f;
  // The document lies in the fixture's own folder; only the export goes to the full disk.
  writeAll(f.dir / "smith.pvox", fixtures::kSmithFamilyDocument);
  ASSERT_TRUE(waitLoad(*f.provider, f.path("smith.pvox")));
  f.provider->setUnionFormality("@F1@", "religious");
  disk.fill();
  const std::string gedcom = (disk.dir / "Family.ged").string();
  const auto diskFull = [](const std::string& name) {
    return "\u201c" + name +
           "\u201d could not be saved because the disk is full. Free some space or choose another disk, and save again.";
  };
  // Each round tries the save and, if the GEDCOM did not fit, frees one page. The loop ends at the
  // first round in which the GEDCOM exists, although that save fails too, now because of the
  // manifest.
  int refusals = 0;
  while (true) {
    // Each save uses up one scripted answer, so the path is pushed again in every round.
    f.dialogs.saves.push_back(gedcom);
    ASSERT_FALSE(QCoro::waitFor(f.provider->saveToFile(true)));
    if (std::filesystem::exists(gedcom)) break;
    ++refusals;
    EXPECT_EQ(f.provider->error(), diskFull("Family.ged"));
    EXPECT_TRUE(f.provider->unsaved());
    EXPECT_FALSE(std::filesystem::exists(gedcom));
    ASSERT_TRUE(disk.freePage()) << "the GEDCOM never fitted";
  }
  // At least one round must have failed on the GEDCOM itself, or the first half of the test would
  // not have run.
  EXPECT_GE(refusals, 1);
  EXPECT_EQ(f.provider->error(), diskFull("Family.loss.pvox"));
  EXPECT_TRUE(readAll(gedcom).starts_with("0 HEAD"));
  EXPECT_TRUE(f.provider->unsaved());
  EXPECT_FALSE(f.provider->lossManifestPath());
  EXPECT_EQ(f.provider->picturesWritten(), 0);
  // Only the fillers and the finished GEDCOM may be there; a temporary or partly written file
  // would have another name and be reported.
  for (const auto& entry : std::filesystem::directory_iterator(disk.dir)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.starts_with("filler") || name == "Family.ged") << name << ": no half-written file is left";
  }
}

// A downloaded document's carried pictures: a hidden export path and bytes
// that are no known media file are left alone; a folder link leading out of
// the save folder, or a link standing where a picture goes, fails the save
// before anything is written through it.
TEST(GedcomProviderSave, CarriedPicturesSkipHiddenNamesAndUnknownBytesAndNeverFollowLinks) {
  namespace fs = std::filesystem;
  ProviderFixture f;
  std::string text = fixtures::kSmithFamilyDocument;
  const std::string anchor = "  media {\n";
  // h1 is refused for its path and h2 for its bytes, although both state an image type. Together
  // they make the two skipped pictures counted below, while the document's own m1 is written.
  text.insert(text.find(anchor) + anchor.size(),
              "    h1 { file \".config/autostart/x.desktop\", media-type \"image/png\", bytes ~hex:89504e470d0a1a0a00 }\n"
              "    h2 { file \"media/run.png\", media-type \"image/png\", bytes ~hex:23212f62696e2f73680a }\n");
  writeAll(f.dir / "in" / "smith.pvox", text);
  ASSERT_TRUE(waitLoad(*f.provider, (f.dir / "in" / "smith.pvox").string()));
  fs::create_directories(f.dir / "out");
  f.dialogs.saves.push_back((f.dir / "out" / "smith.ged").string());
  ASSERT_TRUE(QCoro::waitFor(f.provider->saveToFile(true))) << f.provider->error().value_or("");
  EXPECT_EQ(f.provider->picturesWritten(), 1);
  EXPECT_EQ(f.provider->picturesSkipped(), 2);
  EXPECT_FALSE(fs::exists(f.dir / "out" / ".config"));
  EXPECT_FALSE(fs::exists(f.dir / "out" / "media" / "run.png"));

  // Lies beside the save folders, so a file found in it can only have come through one of the
  // links.
  const fs::path outside = f.dir / "outside";
  fs::create_directories(outside);
  // Each row prepares its save folder with one link: in the first the media folder itself is a
  // link, in the second media is a real folder and m1.png in it is a link to a file that does not
  // exist. Each has its own refusal text.
  struct Case {
    const char* folder;
    std::function<void(const fs::path&)> plant;
    std::string refusal;
  } cases[] = {
      {"linked", [&](const fs::path& out) { fs::create_directory_symlink(outside, out / "media"); },
       data_files::kOutsideFolder},
      {"dangling",
       [&](const fs::path& out) {
         fs::create_directories(out / "media");
         fs::create_symlink(outside / "m1.png", out / "media" / "m1.png");
       },
       data_files::kLinkTarget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path out = f.dir / c.folder;
    fs::create_directories(out);
    c.plant(out);
    f.dialogs.saves.push_back((out / "smith.ged").string());
    EXPECT_FALSE(QCoro::waitFor(f.provider->saveToFile(true)));
    // The refusal, as the save failure's sentence carries it.
    std::string refusal(c.refusal);
    // The refusal is a sentence of its own, but the error carries it in brackets. Its first letter
    // is therefore made small and its last character dropped. The cast to unsigned char is needed
    // because tolower is undefined for negative values.
    refusal[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(refusal[0])));
    refusal.pop_back();
    EXPECT_EQ(f.provider->error(),
              "\u201csmith.ged\u201d could not be saved (" + refusal + "). Choose another folder or name and save again.");
    // The GEDCOM is written before the pictures, so it is there in spite of the failure.
    EXPECT_TRUE(readAll(out / "smith.ged").starts_with("0 HEAD"));
    EXPECT_EQ(f.provider->picturesWritten(), 0);
    EXPECT_TRUE(fs::is_empty(outside)) << "nothing was written through the link";
  }
}

// Without an open tree both calls return before a dialog is shown, and the interface is not told
// of anything.
TEST(GedcomProviderSave, NoTreeNoSaveAndNoNotification) {
  ProviderFixture f;
  const int before = f.notifications;
  EXPECT_FALSE(QCoro::waitFor(f.provider->saveToFile(true)));
  EXPECT_FALSE(QCoro::waitFor(f.provider->exportPvox(false)));
  EXPECT_EQ(f.notifications, before);
  EXPECT_TRUE(f.dialogs.saveAsks.empty());
}

TEST(GedcomProviderExport, AGedcomTreeIsConvertedAndStaysAsItWas) {
  // Declared before the fixture, whose converter writes to it, so that it also outlives the
  // fixture.
  struct Call {
    bool reader = false;
    bool carry = false;
  } call;
  // This converter stands in for the real one. Its text shows how many people it was given and its
  // summary is fixed, so the test can tell what was passed in and what was passed on.
  ProviderFixture f([&](const GedcomDocument& tree, const std::optional<PictureReader>& reader, bool carry) {
    call = {reader.has_value(), carry};
    return ConvertedDocument{"converted " + std::to_string(tree.individualCount()), "2 persons"};
  });
  writeAll(f.dir / "tree.GEDCOM", kGedcom);
  ASSERT_TRUE(waitLoad(*f.provider, f.path("tree.GEDCOM")));
  // Makes three people, so "converted 3" below shows that the export takes the tree as it is open,
  // with its unsaved edit, and not the file on disk.
  f.provider->addIndividual({.givenName = "Unsaved"});

  // A name without the ending gets .pvox added; one that already has it, in any case, stays as
  // chosen.
  for (const auto& [chosen, written] : std::vector<std::pair<std::string, std::string>>{
           {"copy", "copy.pvox"}, {"copy.PVOX", "copy.PVOX"}}) {
    SCOPED_TRACE(chosen);
    f.dialogs.saves.push_back(f.path(chosen));
    EXPECT_EQ(QCoro::waitFor(f.provider->exportPvox(true)), "2 persons");
    EXPECT_EQ(readAll(f.dir / written), "converted 3");
  }
  EXPECT_TRUE(call.reader);
  EXPECT_TRUE(call.carry);
  EXPECT_EQ(f.dialogs.saveAsks[0].title, "Export as Pelvox genealogy document");
  EXPECT_EQ(f.dialogs.saveAsks[0].proposedName, f.path("tree.pvox"));
  EXPECT_EQ(f.dialogs.saveAsks[0].extensions, (std::vector<std::string>{"pvox"}));
  EXPECT_FALSE(f.provider->pvoxTree());
  EXPECT_EQ(f.provider->filePath(), f.path("tree.GEDCOM"));
  // Exporting a GEDCOM tree does not count as saving it: the path, the kind of tree and the
  // unsaved edit remain.
  EXPECT_TRUE(f.provider->unsaved());

  // "copy.pvox" exists now: the dialog confirmed "copy" only, so the appended
  // name asks, and kept, nothing is written.
  app_test::ReplaceAnswers replace;
  replace.answers.push_back(false);
  f.dialogs.saves.push_back(f.path("copy"));
  EXPECT_EQ(QCoro::waitFor(f.provider->exportPvox(true)), std::nullopt);
  // Only the name the file would really get is asked about. Declining gives no summary and no
  // error, like a cancelled dialog.
  EXPECT_EQ(replace.asked, (std::vector<std::string>{"copy.pvox"}));
  EXPECT_FALSE(f.provider->error());
}

// The conversion runs before the user is asked for a name. The scripted answer pushed in the loop
// is never used, and the empty list of dialog calls proves it. The kind of exception decides how
// the message begins.
TEST(GedcomProviderExport, RefusalsComeBeforeTheDialogAndWriteNothing) {
  struct Case {
    const char* name;
    std::function<ConvertedDocument()> convert;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"data_loss", [] () -> ConvertedDocument { throw PvoxDataLossException(PvoxLossReport({"persons/p1"}, {})); },
       "Nothing was written, because this save would have lost data:\nthis save would silently drop "},
      {"vocabulary", [] () -> ConvertedDocument { throw PvoxGateException(PvoxGateResult({"a violation"}, {})); },
       "This save would produce a document the vocabulary refuses, so nothing was written:\n"},
      {"other", [] () -> ConvertedDocument { throw PlainException("boom"); },
       "Failed to write the genealogy document: boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderFixture f([&](const GedcomDocument&, const std::optional<PictureReader>&, bool) { return c.convert(); });
    f.provider->createNew();
    f.dialogs.saves.push_back(f.path("out.pvox"));
    EXPECT_FALSE(QCoro::waitFor(f.provider->exportPvox(false)));
    ASSERT_TRUE(f.provider->error());
    EXPECT_TRUE(f.provider->error()->starts_with(c.prefix)) << *f.provider->error();
    EXPECT_TRUE(f.dialogs.saveAsks.empty());
    EXPECT_FALSE(std::filesystem::exists(f.dir / "out.pvox"));
  }
}

TEST(GedcomProviderExport, AFailedWriteIsAFailureToWriteTheDocument) {
  ProviderFixture f([](const GedcomDocument&, const std::optional<PictureReader>&, bool) {
    return ConvertedDocument{"text", "summary"};
  });
  f.provider->createNew();
  // The conversion succeeds here and the dialog is answered, so only the write can fail. The
  // missing folder is reported, not created.
  f.dialogs.saves.push_back(f.path("missing-folder/out.pvox"));
  EXPECT_FALSE(QCoro::waitFor(f.provider->exportPvox(false)));
  ASSERT_TRUE(f.provider->error());
  EXPECT_EQ(f.provider->error(),
            "\u201cout.pvox\u201d could not be saved because its folder no longer exists. Choose another folder and "
            "save again.");
  // Without a folder no picture reader is given.
}

// For a tree that came from a document this is a real save. The provider takes over the written
// file as its path, its recent entry and its saved state, unlike the export of a GEDCOM tree.
TEST(GedcomProviderExport, ADocumentBackedTreeMovesOntoTheWrittenFile) {
  ProviderFixture f;
  writeAll(f.dir / "smith.pvox", fixtures::kSmithFamilyDocument);
  ASSERT_TRUE(waitLoad(*f.provider, f.path("smith.pvox")));
  f.provider->setUnionFormality("@F1@", "religious");
  // The ending is added here as well, so the tree ends up on saved.pvox.
  f.dialogs.saves.push_back(f.path("saved"));
  const auto summary = QCoro::waitFor(f.provider->exportPvox(false));
  ASSERT_TRUE(summary) << f.provider->error().value_or("");
  EXPECT_EQ(*summary, "Saved into " + f.provider->pvoxTree()->identifier());
  EXPECT_EQ(f.dialogs.saveAsks[0].title, "Save genealogy document");
  // The document's own path is proposed, so accepting it saves over the file that was opened.
  EXPECT_EQ(f.dialogs.saveAsks[0].proposedName, f.path("smith.pvox"));
  EXPECT_EQ(f.provider->filePath(), f.path("saved.pvox"));
  EXPECT_EQ(f.provider->document()->filename(), "saved.pvox");
  // The edit made before the save is still in the tree now open.
  EXPECT_EQ(f.provider->document()->families().at("@F1@").formality(), "religious");
  EXPECT_FALSE(f.provider->unsaved());
  EXPECT_EQ(f.provider->mruList().front().path, f.path("saved.pvox"));
  EXPECT_TRUE(readAll(f.dir / "saved.pvox").starts_with("%pelvox"));
}

// Given no conversion, the provider converts with the converter itself.
TEST(GedcomProviderExport, WithoutAGivenConverterANewTreeIsConvertedByTheConverter) {
  ProviderFixture f;
  f.provider->createNew();
  f.dialogs.saves.push_back(f.path("new"));
  // An empty tree gives an empty summary. That is still a success, since a failure gives no value
  // at all.
  EXPECT_EQ(QCoro::waitFor(f.provider->exportPvox(false)), "");
  EXPECT_FALSE(f.provider->error());
  EXPECT_TRUE(readAll(f.dir / "new.pvox").starts_with("%pelvox"));
  EXPECT_EQ(f.dialogs.saveAsks[0].proposedName, "family_tree.pvox");
}

}  // namespace
