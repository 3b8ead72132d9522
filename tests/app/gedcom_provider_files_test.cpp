// Opening, saving and exporting local trees through the open-tree state, with
// scripted dialogs and real files in a temporary folder.
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include "app/gedcom_provider.h"
#include "app_test_support.h"
#include "app/sync_test_support.h"
#include "documents/pvox_genealogy_fixtures.h"

namespace {

using app_test::ProviderFixture;
using app_test::readAll;
using app_test::writeAll;
namespace fixtures = pvox_genealogy_fixtures;

// Drives the provider through loads, saves and exports, then checks the tree, path, recent files,
// unsaved mark and error it leaves behind. Dialog answers are queued beforehand in `dialogs.picks`
// and `dialogs.saves`, and an empty queue reads as a cancel. QCoro::waitFor runs each asynchronous
// call to its end, so the checks after it see the finished state. Tests that need a server tree
// use SyncFixture, the others ProviderFixture with its temporary folder. A failed step must leave
// the earlier tree in place, while a successful open replaces it and its per-tree state.
constexpr const char* kGedcom =
    "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 SEX F\n0 @I2@ INDI\n1 NAME Bob /Lee/\n0 TRLR\n";

// Blocks on the load by running an event loop until the coroutine finishes, and passes on its
// result; the reason for a false is then in `error()`.
bool waitLoad(GedcomProvider& p, const std::string& path) { return QCoro::waitFor(p.loadFromPath(path)); }

// The ending alone decides, in upper or lower case; the content is not what is tested here.
TEST(GedcomProviderOpen, TheNameDecidesHowAFileOpens) {
  ProviderFixture f;
  struct Case {
    std::string name;
    std::string text;
    bool document;
  };
  // "tree.pvox.ged" has ".pvox" in the middle, so a check that looked for it anywhere in the name
  // would fail on this case. It also follows a document case on the same provider, which shows
  // that `pvoxTree` is emptied again by a GEDCOM load.
  const std::vector<Case> cases = {{"TREE.PVOX", fixtures::kSmithFamilyDocument, true},
                                   {"tree.pvox.ged", kGedcom, false},
                                   {"family.GED", kGedcom, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeAll(f.dir / c.name, c.text);
    ASSERT_TRUE(waitLoad(*f.provider, f.path(c.name))) << f.provider->error().value_or("");
    EXPECT_EQ(f.provider->pvoxTree().has_value(), c.document);
    EXPECT_EQ(f.provider->document()->filename(), c.name);
    EXPECT_EQ(f.provider->filePath(), f.path(c.name));
    EXPECT_FALSE(f.provider->error());
  }
  // The last case is still open here; "Ann /Lee/" splits at the slashes, so the given name is
  // "Ann" without the blank.
  EXPECT_EQ(f.provider->document()->individuals().at("@I1@").givenName(), "Ann");
}

TEST(GedcomProviderOpen, BytesThatAreNotUtf8ReadAsLatin1) {
  ProviderFixture f;
  // The byte E9 followed by a blank is no valid UTF-8 sequence, which forces the fallback. In
  // Latin-1, E9 is U+00E9 and FC is U+00FC. The hex escapes end correctly only because a blank and
  // "l" are not hex digits; a following letter from a to f would be taken into the escape.
  writeAll(f.dir / "latin.ged", "0 @I1@ INDI\n1 NAME Jos\xE9 /M\xFCller/\n0 TRLR\n");
  ASSERT_TRUE(waitLoad(*f.provider, f.path("latin.ged")));
  const GedcomIndividual& p = f.provider->document()->individuals().at("@I1@");
  EXPECT_EQ(p.givenName(), "Jos\u00E9");
  EXPECT_EQ(p.surname(), "M\u00FCller");
}

TEST(GedcomProviderOpen, PickedFileWithAndWithoutBytes) {
  ProviderFixture f;
  // A pick without bytes is a failure even though it carries a path.
  f.dialogs.picks.push_back(PickedFile{"a.ged", "/x/a.ged", std::nullopt});
  EXPECT_FALSE(QCoro::waitFor(f.provider->loadFromFile()));
  EXPECT_EQ(f.provider->error(), "Failed to load file: Exception: Could not read file content");
  EXPECT_FALSE(f.provider->document());

  std::string pickedName;
  // The tree is read from the picked bytes, so /x/b.ged need not exist; the path is kept as the
  // file's place and for the recent files.
  f.dialogs.picks.push_back(PickedFile{"b.ged", "/x/b.ged", std::string(kGedcom)});
  EXPECT_TRUE(QCoro::waitFor(f.provider->loadFromFile([&](const std::string& name) { pickedName = name; })));
  EXPECT_EQ(pickedName, "b.ged");
  // The error of the first pick is gone, so a successful load clears it.
  EXPECT_FALSE(f.provider->error());
  EXPECT_EQ(f.provider->filePath(), "/x/b.ged");
  EXPECT_EQ(f.provider->mruList().front(), (MruEntry{"/x/b.ged", "b.ged"}));
}

TEST(GedcomProviderOpen, ACancelledDialogIsNoFailure) {
  sync_test::SyncFixture f;
  ASSERT_TRUE(f.open(f.tree));
  // This failing pick sets an error first, so that the cancel below has something it could wrongly
  // clear or replace.
  f.dialogs.picks.push_back(PickedFile{"a.ged", "/x/a.ged", std::nullopt});
  QCoro::waitFor(f.provider->loadFromFile());
  const auto error = f.provider->error();
  EXPECT_EQ(f.provider->remoteTreeId(), f.tree) << "a file that cannot be read leaves the server tree";
  // Counted from here, so that the notifications of the failed pick are left out of the
  // difference.
  const int before = f.notifications;

  EXPECT_FALSE(QCoro::waitFor(f.provider->loadFromFile()));  // the script is empty: cancelled
  EXPECT_EQ(f.provider->error(), error);
  EXPECT_EQ(f.provider->remoteTreeId(), f.tree);
  EXPECT_EQ(f.notifications - before, 2);  // at the start and at the end
}

TEST(GedcomProviderOpen, AFileThatFailsToParseLeavesTheServerTreeConnected) {
  sync_test::SyncFixture f;
  const std::filesystem::path dir = f.tmp.path().toStdString();
  ASSERT_TRUE(f.open(f.tree));
  // The edit raises the edit generation to 1 and leaves a person to look for, which tells the kept
  // tree from a freshly loaded one.
  const std::string added = f.provider->addIndividual({.givenName = "Kept"});
  // The braces are never closed, so the parse fails after the file itself was read.
  writeAll(dir / "broken.pvox", "%pelvox 1 genealogy\ngenealogy { persons {");

  EXPECT_FALSE(waitLoad(*f.provider, (dir / "broken.pvox").string()));
  ASSERT_TRUE(f.provider->error());
  EXPECT_TRUE(f.provider->error()->starts_with("Failed to load file: "));
  EXPECT_EQ(f.provider->remoteTreeId(), f.tree);
  EXPECT_EQ(f.provider->editGeneration(), 1);
  EXPECT_TRUE(f.provider->document()->individuals().contains(added));

  // A file that does parse replaces the server tree: the remote id goes and the edit generation
  // falls from 1 to 0.
  writeAll(dir / "good.ged", kGedcom);
  ASSERT_TRUE(waitLoad(*f.provider, (dir / "good.ged").string()));
  EXPECT_FALSE(f.provider->remoteTreeId());
  EXPECT_EQ(f.provider->editGeneration(), 0);
}

TEST(GedcomProviderOpen, OpensResetRecentPeopleAndTheOwnPerson) {
  ProviderFixture f;
  writeAll(f.dir / "a.ged", kGedcom);
  ASSERT_TRUE(waitLoad(*f.provider, f.path("a.ged")));
  // The next three steps set a recent person, an own person and the unsaved mark, so that the
  // second open has something to reset.
  f.provider->recordIndividualView("@I1@");
  QCoro::waitFor(f.provider->setMeId(std::string("@I2@")));
  f.provider->addIndividual({.givenName = "New"});
  ASSERT_TRUE(f.provider->unsaved());

  // The second file has the same text, so @I1@ and @I2@ exist there too: the entries must go
  // because of the open, not because their ids are unknown.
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
  // Newest first: b.ged, then a.ged. A third entry would mean that createNew had added one.
  ASSERT_EQ(mru.size(), 2u);
  EXPECT_EQ(mru[0].path, f.path("b.ged"));
  EXPECT_EQ(mru[1].path, f.path("a.ged"));
}

TEST(GedcomProviderOpen, AMissingFileFails) {
  ProviderFixture f;
  EXPECT_FALSE(waitLoad(*f.provider, f.path("nowhere.ged")));
  ASSERT_TRUE(f.provider->error());
  EXPECT_TRUE(f.provider->error()->starts_with("Failed to load file: Exception: "));
  // A path enters the recent files only after a load that worked.
  EXPECT_TRUE(f.provider->mruList().empty());
}

TEST(GedcomProviderSave, ANewTreeBecomesALocalGedcomFile) {
  ProviderFixture f;
  f.provider->createNew();
  f.provider->addIndividual({.givenName = "Ann"});
  f.dialogs.saves.push_back(f.path("mine.ged"));
  ASSERT_TRUE(QCoro::waitFor(f.provider->saveToFile(true)));
  ASSERT_EQ(f.dialogs.saveAsks.size(), 1u);
  EXPECT_EQ(f.dialogs.saveAsks[0].title, "Save Family Tree");
  // A tree that never had a file is offered under this fixed name.
  EXPECT_EQ(f.dialogs.saveAsks[0].proposedName, "family_tree.ged");
  EXPECT_EQ(f.dialogs.saveAsks[0].extensions, (std::vector<std::string>{"ged"}));
  EXPECT_TRUE(readAll(f.dir / "mine.ged").starts_with("0 HEAD"));
  EXPECT_EQ(f.provider->filePath(), f.path("mine.ged"));
  EXPECT_EQ(f.provider->document()->filename(), "mine.ged");
  EXPECT_FALSE(f.provider->unsaved());
  // The tree has no genealogy document behind it, so no loss manifest is written; the next test
  // shows the other case.
  EXPECT_FALSE(f.provider->lossManifestPath());
  EXPECT_EQ(f.provider->picturesWritten(), 0);  // no document: no pictures
  EXPECT_EQ(f.provider->picturesSkipped(), 0);
  EXPECT_EQ(f.provider->mruList().front(), (MruEntry{f.path("mine.ged"), "mine.ged"}));
}

TEST(GedcomProviderSave, ADocumentBackedTreeGetsItsLossManifest) {
  ProviderFixture f;
  writeAll(f.dir / "smith.pvox", fixtures::kSmithFamilyDocument);
  ASSERT_TRUE(waitLoad(*f.provider, f.path("smith.pvox")));
  // The manifest's name comes from the chosen one: a GEDCOM ending in any case is replaced
  // (Family.GED gives Family.loss.pvox), another ending is kept and added to (export.txt gives
  // export.txt.loss.pvox).
  for (const auto& [chosen, manifest] : std::vector<std::pair<std::string, std::string>>{
           {"Family.GED", "Family.loss.pvox"}, {"export.txt", "export.txt.loss.pvox"}}) {
    SCOPED_TRACE(chosen);
    f.dialogs.saves.push_back(f.path(chosen));
    ASSERT_TRUE(QCoro::waitFor(f.provider->saveToFile(false))) << f.provider->error().value_or("");
    EXPECT_EQ(f.provider->lossManifestPath(), f.path(manifest));
    EXPECT_TRUE(readAll(f.dir / manifest).starts_with("%pelvox"));
    EXPECT_TRUE(f.provider->pvoxTree());  // still backed by its document
    EXPECT_EQ(f.provider->filePath(), f.path(chosen));
  }
  // The first dialog was asked while the tree still came from smith.pvox, hence that name; the
  // later one came after the path had moved to Family.GED.
  EXPECT_EQ(f.dialogs.saveAsks[0].proposedName, "smith.pvox");
}

// The Smith document with more carried pictures whose references are a web
// address, an absolute path and one that climbs out of the folder.
std::string smithWithOddPictures() {
  std::string text = fixtures::kSmithFamilyDocument;
  const std::string anchor = "  media {\n";
  const std::size_t at = text.find(anchor);
  EXPECT_NE(at, std::string::npos);
  // The entries go in right after the opening of the media block, ahead of the document's own. The
  // fourth climbs with backslashes, so a check that splits on "/" alone would let it through.
  text.insert(at + anchor.size(),
              "    w1 { file \"https://example.org/w.png\", media-type \"image/png\", bytes ~hex:89504e47 }\n"
              "    w2 { file \"/tmp/absolute-veldra.png\", media-type \"image/png\", bytes ~hex:89504e47 }\n"
              "    w3 { file \"../escaped.png\", media-type \"image/png\", bytes ~hex:89504e47 }\n"
              "    w4 { file \"media\\\\..\\\\..\\\\escaped2.png\", media-type \"image/png\", bytes ~hex:89504e47 }\n");
  return text;
}

TEST(GedcomProviderSave, CarriedPicturesAreWrittenOnlyInsideTheFolder) {
  ProviderFixture f;
  // Source and target are sibling folders. From "out", "../escaped.png" would land directly in
  // `f.dir`, and so would the backslash path, which enters "media" and climbs twice; those are the
  // places checked below.
  writeAll(f.dir / "in" / "smith.pvox", smithWithOddPictures());
  ASSERT_TRUE(waitLoad(*f.provider, (f.dir / "in" / "smith.pvox").string()));
  f.dialogs.saves.push_back((f.dir / "out" / "smith.ged").string());
  std::filesystem::create_directories(f.dir / "out");
  ASSERT_TRUE(QCoro::waitFor(f.provider->saveToFile(true))) << f.provider->error().value_or("");
  // Only the document's own m1 is written; the four added pictures, w1 to w4, are skipped and
  // counted without failing the save.
  EXPECT_EQ(f.provider->picturesWritten(), 1);
  EXPECT_EQ(f.provider->picturesSkipped(), 4);
  // The reference is resolved against the folder of the saved file, and the save creates "media"
  // itself, as the test made only "out".
  EXPECT_EQ(readAll(f.dir / "out" / "media" / "m1.png").substr(0, 4), "\x89PNG");
  EXPECT_FALSE(std::filesystem::exists(f.dir / "escaped.png"));
  EXPECT_FALSE(std::filesystem::exists(f.dir / "escaped2.png"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/absolute-veldra.png"));

  // An existing file is left as it was.
  writeAll(f.dir / "out" / "media" / "m1.png", "mine");
  f.dialogs.saves.push_back((f.dir / "out" / "smith.ged").string());
  ASSERT_TRUE(QCoro::waitFor(f.provider->saveToFile(true)));
  EXPECT_EQ(f.provider->picturesWritten(), 0);
  // The four odd references plus m1, whose file now exists: 4 + 1 = 5.
  EXPECT_EQ(f.provider->picturesSkipped(), 5);
  EXPECT_EQ(readAll(f.dir / "out" / "media" / "m1.png"), "mine");
}

TEST(GedcomProviderSave, AFailureAfterTheGedcomLeavesItWrittenAndPointedAt) {
  ProviderFixture f;
  writeAll(f.dir / "smith.pvox", fixtures::kSmithFamilyDocument);
  ASSERT_TRUE(waitLoad(*f.provider, f.path("smith.pvox")));
  // An edit, so that the unsaved mark is set and its survival can be checked after the failure.
  f.provider->setUnionFormality("@F1@", "religious");
  ASSERT_TRUE(f.provider->unsaved());
  // A folder under the manifest's name makes that write fail, while Family.ged beside it can still
  // be written.
  std::filesystem::create_directories(f.dir / "Family.loss.pvox");  // the manifest cannot be written
  f.dialogs.saves.push_back(f.path("Family.ged"));

  EXPECT_FALSE(QCoro::waitFor(f.provider->saveToFile(false)));
  ASSERT_TRUE(f.provider->error());
  EXPECT_TRUE(f.provider->error()->starts_with("Failed to save file: Exception: Cannot write ")) << *f.provider->error();
  EXPECT_TRUE(readAll(f.dir / "Family.ged").starts_with("0 HEAD"));
  // The path and the recent files moved once the GEDCOM file was written, although the save as a
  // whole returns false.
  EXPECT_EQ(f.provider->filePath(), f.path("Family.ged"));
  EXPECT_EQ(f.provider->mruList().front().path, f.path("Family.ged"));
  // The mark is cleared only by a save that completes, so the user is still told that work is
  // open.
  EXPECT_TRUE(f.provider->unsaved());
}

TEST(GedcomProviderSave, NoTreeNoSaveAndNoNotification) {
  ProviderFixture f;
  const int before = f.notifications;
  EXPECT_FALSE(QCoro::waitFor(f.provider->saveToFile(true)));
  // exportPvox returns an optional summary, so false here means none; an empty summary would count
  // as true.
  EXPECT_FALSE(QCoro::waitFor(f.provider->exportPvox(false)));
  EXPECT_EQ(f.notifications, before);
  EXPECT_TRUE(f.dialogs.saveAsks.empty());
}

TEST(GedcomProviderExport, AGedcomTreeIsConvertedAndStaysAsItWas) {
  struct Call {
    bool reader = false;
    bool carry = false;
  } call;
  // The fixture hands this function to the provider in place of its own converter. `call` is
  // overwritten by each export and so holds the arguments of the last one.
  ProviderFixture f([&](const GedcomDocument& tree, const std::optional<PictureReader>& reader, bool carry) {
    call = {reader.has_value(), carry};
    return ConvertedDocument{"converted " + std::to_string(tree.individualCount()), "2 persons"};
  });
  writeAll(f.dir / "tree.GEDCOM", kGedcom);
  ASSERT_TRUE(waitLoad(*f.provider, f.path("tree.GEDCOM")));
  f.provider->addIndividual({.givenName = "Unsaved"});

  // ".pvox" is added when the chosen name lacks it and left alone when it is there in another
  // case.
  for (const auto& [chosen, written] : std::vector<std::pair<std::string, std::string>>{
           {"copy", "copy.pvox"}, {"copy.PVOX", "copy.PVOX"}}) {
    SCOPED_TRACE(chosen);
    f.dialogs.saves.push_back(f.path(chosen));
    EXPECT_EQ(QCoro::waitFor(f.provider->exportPvox(true)), "2 persons");
    // Two persons from the file and the unsaved one make 3: the export takes the tree in memory,
    // not the file on disk.
    EXPECT_EQ(readAll(f.dir / written), "converted 3");
  }
  // A reader is given because the tree was opened from a folder; `carry` is the argument of
  // exportPvox passed through.
  EXPECT_TRUE(call.reader);
  EXPECT_TRUE(call.carry);
  EXPECT_EQ(f.dialogs.saveAsks[0].title, "Export as Pelvox genealogy document");
  EXPECT_EQ(f.dialogs.saveAsks[0].proposedName, "tree.pvox");
  EXPECT_EQ(f.dialogs.saveAsks[0].extensions, (std::vector<std::string>{"pvox"}));
  // Exporting a GEDCOM tree makes a copy: the tree gains no document, keeps its path and stays
  // unsaved.
  EXPECT_FALSE(f.provider->pvoxTree());
  EXPECT_EQ(f.provider->filePath(), f.path("tree.GEDCOM"));
  EXPECT_TRUE(f.provider->unsaved());
}

TEST(GedcomProviderExport, RefusalsComeBeforeTheDialogAndWriteNothing) {
  struct Case {
    const char* name;
    std::function<ConvertedDocument()> convert;
    std::string prefix;
  };
  // Each converter throws a different type. Data loss and vocabulary refusals get a wording of
  // their own that says nothing was written; any other exception gets the general one.
  const std::vector<Case> cases = {
      {"data_loss", [] () -> ConvertedDocument { throw PvoxDataLossException(PvoxLossReport({"persons/p1"}, {})); },
       "Nothing was written, because this save would have lost data:\nthis save would silently drop "},
      {"vocabulary", [] () -> ConvertedDocument { throw PvoxGateException(PvoxGateResult({"a violation"}, {})); },
       "This save would produce a document the vocabulary refuses, so nothing was written:\n"},
      {"other", [] () -> ConvertedDocument { throw PlainException("boom"); },
       "Failed to write the genealogy document: Exception: boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case, so that `saveAsks` and the folder start empty.
    ProviderFixture f([&](const GedcomDocument&, const std::optional<PictureReader>&, bool) { return c.convert(); });
    f.provider->createNew();
    // An answer is queued on purpose: if the dialog were asked after all, the name would be
    // recorded in `saveAsks` and the checks below would notice.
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
  // The conversion succeeds here, so the failure comes after the dialog: the export does not
  // create the missing folder.
  f.dialogs.saves.push_back(f.path("missing-folder/out.pvox"));
  EXPECT_FALSE(QCoro::waitFor(f.provider->exportPvox(false)));
  ASSERT_TRUE(f.provider->error());
  EXPECT_TRUE(f.provider->error()->starts_with("Failed to write the genealogy document: Exception: Cannot write "));
  // Without a folder no picture reader is given.
}

TEST(GedcomProviderExport, ADocumentBackedTreeMovesOntoTheWrittenFile) {
  ProviderFixture f;
  writeAll(f.dir / "smith.pvox", fixtures::kSmithFamilyDocument);
  ASSERT_TRUE(waitLoad(*f.provider, f.path("smith.pvox")));
  // The edit must reach the written file's tree; formality is read back below, after the move.
  f.provider->setUnionFormality("@F1@", "religious");
  f.dialogs.saves.push_back(f.path("saved"));
  const auto summary = QCoro::waitFor(f.provider->exportPvox(false));
  ASSERT_TRUE(summary) << f.provider->error().value_or("");
  EXPECT_EQ(*summary, "Saved into " + f.provider->pvoxTree()->identifier());
  EXPECT_EQ(f.dialogs.saveAsks[0].title, "Save genealogy document");
  EXPECT_EQ(f.dialogs.saveAsks[0].proposedName, "smith.pvox");
  // Unlike the export of a GEDCOM tree, this one is a save: path, name and recent files move to
  // saved.pvox and the unsaved mark is cleared.
  EXPECT_EQ(f.provider->filePath(), f.path("saved.pvox"));
  EXPECT_EQ(f.provider->document()->filename(), "saved.pvox");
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
  // An empty summary, not none: a failed export would give no value and would not compare equal to
  // "".
  EXPECT_EQ(QCoro::waitFor(f.provider->exportPvox(false)), "");
  EXPECT_FALSE(f.provider->error());
  EXPECT_TRUE(readAll(f.dir / "new.pvox").starts_with("%pelvox"));
  EXPECT_EQ(f.dialogs.saveAsks[0].proposedName, "family_tree.pvox");
}

}  // namespace
