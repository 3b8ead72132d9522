// The tree's own save: in place without a dialog, "Save as…" into the tree's
// folder with its pictures brought along, failures that keep the edits and
// the old file, and edits made while a save runs.
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>

#include "app/app_test_support.h"
#include "app/open_tree/gedcom_provider.h"
#include "documents/pvox_genealogy_fixtures.h"

namespace {

namespace fs = std::filesystem;
using app_test::ProviderFixture;
using app_test::readAll;
using app_test::writeAll;
using Target = GedcomProvider::SaveTarget;

constexpr const char* kGedcom =
    "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 SEX F\n1 OBJE\n2 FILE media/ann.png\n2 FORM png\n"
    "0 @I2@ INDI\n1 NAME Bob /Lee/\n0 TRLR\n";
const std::string kPicture = std::string("\x89PNG\r\n\x1a\n", 8) + "ann's picture";

bool open(GedcomProvider& p, const fs::path& path) { return QCoro::waitFor(p.loadFromPath(path.string())); }

// What is in a folder besides the given names: a temporary file left behind.
std::vector<std::string> strayFiles(const fs::path& folder, const std::vector<std::string>& expected) {
  std::vector<std::string> stray;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) stray.push_back(name);
  }
  return stray;
}

// The own save of either format: a GEDCOM tree's `saveToFile`, a document's `exportPvox`.
struct Format {
  const char* name;
  std::string fileName;
  std::string text;
  std::function<bool(GedcomProvider&, Target)> save;
  std::string marker;  // what the saved file holds once the edit is in it
};

std::vector<Format> formats() {
  return {
      {"gedcom", "kedit.ged", kGedcom,
       [](GedcomProvider& p, Target t) { return QCoro::waitFor(p.saveToFile(false, t)); }, "Edith"},
      {"document", "smith.pvox", pvox_genealogy_fixtures::kSmithFamilyDocument,
       [](GedcomProvider& p, Target t) { return QCoro::waitFor(p.exportPvox(false, t)).has_value(); }, "Edith"},
  };
}

TEST(GedcomProviderOwnSave, WritesTheFileItWasOpenedFromInPlaceWithoutADialog) {
  for (const Format& format : formats()) {
    SCOPED_TRACE(format.name);
    ProviderFixture f;
    const fs::path file = f.dir / "x" / format.fileName;
    writeAll(file, format.text);
    ASSERT_TRUE(open(*f.provider, file));
    EXPECT_EQ(f.provider->ownFile(), file.string());
    f.provider->addIndividual({.givenName = "Edith"});
    ASSERT_TRUE(format.save(*f.provider, Target::ownFile)) << f.provider->error().value_or("");
    EXPECT_TRUE(f.dialogs.saveAsks.empty()) << "no dialog";
    EXPECT_NE(readAll(file).find(format.marker), std::string::npos);
    EXPECT_EQ(f.provider->filePath(), file.string());
    EXPECT_EQ(f.provider->document()->filename(), format.fileName);
    EXPECT_FALSE(f.provider->unsaved());
    EXPECT_EQ(strayFiles(file.parent_path(), {format.fileName}), std::vector<std::string>{}) << "no temporary file";
  }
}

TEST(GedcomProviderOwnSave, ATreeWithoutAFileOfItsFormatAsksInItsFolder) {
  ProviderFixture f;
  // A new tree: its first save asks.
  f.provider->createNew();
  EXPECT_FALSE(f.provider->ownFile());
  EXPECT_FALSE(QCoro::waitFor(f.provider->saveToFile(false, Target::ownFile)));  // cancelled
  ASSERT_EQ(f.dialogs.saveAsks.size(), 1u);
  EXPECT_EQ(f.dialogs.saveAsks[0].proposedName, "family_tree.ged");

  // A document's GEDCOM is an export: asked for, proposed beside it with a
  // GEDCOM name, and the tree stays on its document.
  writeAll(f.dir / "smith.pvox", pvox_genealogy_fixtures::kSmithFamilyDocument);
  ASSERT_TRUE(open(*f.provider, f.dir / "smith.pvox"));
  f.provider->setUnionFormality("@F1@", "religious");
  f.dialogs.saves.push_back(f.path("smith.ged"));
  ASSERT_TRUE(QCoro::waitFor(f.provider->saveToFile(false, Target::ownFile))) << f.provider->error().value_or("");
  EXPECT_EQ(f.dialogs.saveAsks[1].proposedName, f.path("smith.ged"));
  EXPECT_TRUE(readAll(f.dir / "smith.ged").starts_with("0 HEAD"));
  EXPECT_EQ(f.provider->filePath(), f.path("smith.pvox"));
  EXPECT_EQ(f.provider->ownFile(), f.path("smith.pvox"));
  EXPECT_TRUE(f.provider->unsaved()) << "the document itself was not saved";

  // "Save as…" always asks, proposing the tree's name in its folder.
  f.dialogs.saves.push_back(f.path("other.pvox"));
  ASSERT_TRUE(QCoro::waitFor(f.provider->exportPvox(false, Target::askForName)));
  EXPECT_EQ(f.dialogs.saveAsks[2].proposedName, f.path("smith.pvox"));
  EXPECT_EQ(f.provider->ownFile(), f.path("other.pvox"));
  EXPECT_FALSE(f.provider->unsaved());
}

// Pictures stored beside the tree ("media/…") are copied into the folder of
// a "Save as…", so the saved tree shows them; a file already there is kept.
TEST(GedcomProviderOwnSave, SaveAsIntoAnotherFolderBringsThePicturesAlong) {
  ProviderFixture f;
  writeAll(f.dir / "a" / "kedit.ged", kGedcom);
  writeAll(f.dir / "a" / "media" / "ann.png", kPicture);
  ASSERT_TRUE(open(*f.provider, f.dir / "a" / "kedit.ged"));
  f.provider->addIndividual({.givenName = "Edith"});

  fs::create_directories(f.dir / "b");
  f.dialogs.saves.push_back((f.dir / "b" / "copy.ged").string());
  ASSERT_TRUE(QCoro::waitFor(f.provider->saveToFile(false, Target::askForName))) << f.provider->error().value_or("");
  EXPECT_EQ(f.dialogs.saveAsks[0].proposedName, (f.dir / "a" / "kedit.ged").string());
  EXPECT_EQ(readAll(f.dir / "b" / "media" / "ann.png"), kPicture);
  EXPECT_EQ(f.provider->picturesCopied(), 1);
  EXPECT_NE(readAll(f.dir / "b" / "copy.ged").find("2 FILE media/ann.png"), std::string::npos) << "reference kept";
  EXPECT_EQ(f.provider->gedcomDirectory(), (f.dir / "b").string());
  EXPECT_FALSE(f.provider->unsaved());
  EXPECT_EQ(readAll(f.dir / "a" / "kedit.ged"), kGedcom) << "the original is left as it was";

  writeAll(f.dir / "c" / "media" / "ann.png", "someone else's");
  f.dialogs.saves.push_back((f.dir / "c" / "copy.ged").string());
  ASSERT_TRUE(QCoro::waitFor(f.provider->saveToFile(false, Target::askForName)));
  EXPECT_EQ(readAll(f.dir / "c" / "media" / "ann.png"), "someone else's");
  EXPECT_EQ(f.provider->picturesCopied(), 0);
}

// A folder of its own that cannot be written: a read-only mount for root
// (who writes through permission bits), else a folder without write permission.
struct ReadOnlyFolder {
  QTemporaryDir tmp;
  fs::path dir{tmp.path().toStdString()};
  bool mounted = false;
  bool ready = false;

  explicit ReadOnlyFolder(const std::string& name, const std::string& text) {
    if (::geteuid() == 0) {
      mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") == 0;
      if (!mounted) return;
    }
    writeAll(dir / name, text);
    ready = mounted ? ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=1m") == 0
                    : ::chmod(dir.c_str(), 0555) == 0;
  }
  ~ReadOnlyFolder() {
    if (mounted) {
      ::umount2(dir.c_str(), MNT_DETACH);
    } else {
      ::chmod(dir.c_str(), 0755);
    }
  }
};

// A small file system filled up but for the tree's file; needs root to mount.
struct FullFolder {
  QTemporaryDir tmp;
  fs::path dir{tmp.path().toStdString()};
  bool ready = false;

  explicit FullFolder(const std::string& name, const std::string& text) {
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) return;
    writeAll(dir / name, text);
    const std::string page(4096, 'x');
    for (int i = 0;; ++i) {
      const std::string filler = (dir / ("filler" + std::to_string(i))).string();
      const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const bool whole = fd >= 0 && ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
      if (fd >= 0) ::close(fd);
      if (!whole) {
        ::unlink(filler.c_str());
        break;
      }
    }
    ready = true;
  }
  ~FullFolder() { ::umount2(dir.c_str(), MNT_DETACH); }
};

// A save that fails names the file, keeps the edits and the unsaved mark, and
// leaves the old file whole, with no temporary file beside it.
TEST(GedcomProviderOwnSave, AFailedSaveKeepsTheEditsAndTheOldFile) {
  for (const Format& format : formats()) {
    SCOPED_TRACE(format.name);
    const std::string quoted = "\u201c" + format.fileName + "\u201d could not be saved because ";
    {
      SCOPED_TRACE("read-only folder");
      ReadOnlyFolder folder(format.fileName, format.text);
      if (!folder.ready) {
        ADD_FAILURE() << "no read-only folder could be made";
        continue;
      }
      ProviderFixture f;
      ASSERT_TRUE(open(*f.provider, folder.dir / format.fileName));
      const std::size_t people = f.provider->document()->individualCount();
      f.provider->addIndividual({.givenName = "Edith"});
      EXPECT_FALSE(format.save(*f.provider, Target::ownFile));
      EXPECT_EQ(f.provider->error(), quoted + "you are not allowed to write there. Choose another folder, such as your "
                                              "Documents folder, and save again.");
      EXPECT_TRUE(f.provider->unsaved());
      EXPECT_EQ(f.provider->document()->individualCount(), people + 1) << "the edit is kept";
      EXPECT_EQ(readAll(folder.dir / format.fileName), format.text);
    }
    {
      SCOPED_TRACE("full disk");
      FullFolder folder(format.fileName, format.text);
      if (folder.ready) {
        ProviderFixture f;
        ASSERT_TRUE(open(*f.provider, folder.dir / format.fileName));
        // Enough for the saved file not to fit in what the filler left.
        for (int i = 0; i < 200; ++i) f.provider->addIndividual({.givenName = "Edith", .surname = std::string(40, 'q')});
        EXPECT_FALSE(format.save(*f.provider, Target::ownFile));
        EXPECT_EQ(f.provider->error(), quoted + "the disk is full. Free some space or choose another disk, and save "
                                                "again.");
        EXPECT_TRUE(f.provider->unsaved());
        EXPECT_EQ(readAll(folder.dir / format.fileName), format.text);
        for (const std::string& name : strayFiles(folder.dir, {format.fileName})) {
          EXPECT_TRUE(name.starts_with("filler")) << name << " is left behind";
        }
      } else {
        std::cout << "(full disk not tried: mounting a small file system is not permitted here)\n";
      }
    }
    {
      SCOPED_TRACE("folder removed meanwhile");
      ProviderFixture f;
      writeAll(f.dir / "gone" / format.fileName, format.text);
      ASSERT_TRUE(open(*f.provider, f.dir / "gone" / format.fileName));
      f.provider->addIndividual({.givenName = "Edith"});
      fs::remove_all(f.dir / "gone");
      EXPECT_FALSE(format.save(*f.provider, Target::ownFile));
      EXPECT_EQ(f.provider->error(), quoted + "its folder no longer exists. Choose another folder and save again.");
      EXPECT_TRUE(f.provider->unsaved());
      EXPECT_EQ(f.provider->filePath(), (f.dir / "gone" / format.fileName).string());
    }
    {
      // The file alone removed: the save puts it back where it was.
      ProviderFixture f;
      writeAll(f.dir / format.fileName, format.text);
      ASSERT_TRUE(open(*f.provider, f.dir / format.fileName));
      f.provider->addIndividual({.givenName = "Edith"});
      fs::remove(f.dir / format.fileName);
      EXPECT_TRUE(format.save(*f.provider, Target::ownFile)) << f.provider->error().value_or("");
      EXPECT_NE(readAll(f.dir / format.fileName).find("Edith"), std::string::npos);
    }
  }
}

// An edit made while a save runs is not in the file: the tree keeps it and
// stays unsaved, and the next save writes it.
TEST(GedcomProviderOwnSave, AnEditMadeWhileTheSaveRunsStaysUnsaved) {
  struct Case {
    Format format;
    std::function<QCoro::Task<bool>(GedcomProvider&)> start;
  };
  const std::vector<Format> all = formats();
  const std::vector<Case> cases = {
      {all[0], [](GedcomProvider& p) { return p.saveToFile(false, Target::ownFile); }},
      {all[1], [](GedcomProvider& p) -> QCoro::Task<bool> {
         co_return (co_await p.exportPvox(false, Target::ownFile)).has_value();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.name);
    ProviderFixture f;
    const fs::path file = f.dir / c.format.fileName;
    writeAll(file, c.format.text);
    ASSERT_TRUE(open(*f.provider, file));
    f.provider->addIndividual({.givenName = "Before"});
    QCoro::Task<bool> saving = c.start(*f.provider);
    ASSERT_FALSE(saving.isReady()) << "the writing runs on a worker";
    const std::string during = f.provider->addIndividual({.givenName = "During"});
    ASSERT_TRUE(QCoro::waitFor(std::move(saving))) << f.provider->error().value_or("");
    const std::string written = readAll(file);
    EXPECT_NE(written.find("Before"), std::string::npos);
    EXPECT_EQ(written.find("During"), std::string::npos);
    EXPECT_TRUE(f.provider->unsaved()) << "the edit made meanwhile is not in the file";
    ASSERT_TRUE(f.provider->document()->individuals().contains(during)) << "and it is kept";
    EXPECT_EQ(f.provider->document()->individuals().at(during).givenName(), "During");
    EXPECT_EQ(f.provider->filePath(), file.string());

    ASSERT_TRUE(c.format.save(*f.provider, Target::ownFile)) << f.provider->error().value_or("");
    EXPECT_NE(readAll(file).find("During"), std::string::npos);
    EXPECT_FALSE(f.provider->unsaved());
  }
}

// Whatever way a local open, save or export ends, the last notification
// already sees it ended, so screens that wait for it take up their work.
TEST(GedcomProviderOwnSave, TheEndOfEveryLocalWorkIsNotified) {
  struct Case {
    const char* name;
    std::function<void(GedcomProvider&)> run;
  };
  const std::vector<Case> cases = {
      {"save dialog cancelled", [](GedcomProvider& p) { QCoro::waitFor(p.saveToFile(false, Target::askForName)); }},
      {"export dialog cancelled", [](GedcomProvider& p) { QCoro::waitFor(p.exportPvox(false)); }},
      {"open dialog cancelled", [](GedcomProvider& p) { QCoro::waitFor(p.loadFromFile()); }},
      {"saved in place", [](GedcomProvider& p) { QCoro::waitFor(p.saveToFile(false, Target::ownFile)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderFixture f;
    writeAll(f.dir / "kedit.ged", kGedcom);
    ASSERT_TRUE(open(*f.provider, f.dir / "kedit.ged"));
    std::vector<bool> busyAtNotice;
    QObject::connect(f.provider.get(), &GedcomProvider::changed,
                     [&] { busyAtNotice.push_back(f.provider->busy()); });
    c.run(*f.provider);
    ASSERT_FALSE(busyAtNotice.empty());
    EXPECT_TRUE(busyAtNotice.front());
    EXPECT_FALSE(busyAtNotice.back());
  }
}

TEST(GedcomProviderOwnSave, DiscardingChangesDropsTheMarkOfALocalTreeOnly) {
  ProviderFixture f;
  f.provider->createNew();
  f.provider->addIndividual({.givenName = "Edith"});
  ASSERT_TRUE(f.provider->unsaved());
  f.provider->discardChanges();
  EXPECT_FALSE(f.provider->unsaved());
  EXPECT_EQ(f.provider->document()->individualCount(), 1u) << "the tree stays until another replaces it";
}

}  // namespace
