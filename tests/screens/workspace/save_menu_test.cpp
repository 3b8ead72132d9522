// The save menu: titles by backing, the picture questions and the notices.
#include <gtest/gtest.h>

#include "documents/pvox_genealogy_fixtures.h"
#include "screens/support/screen_harness.h"
#include "widgets/choice_dialog.h"
#include "widgets/error_dialog.h"
#include "screens/workspace/save_menu_button.h"

namespace {

using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

// SaveFixture writes this text and no media/john.jpg beside it, so the picture question has to
// come from the OBJE record, not from a file found on disk.
const char* const kGedcomWithPicture =
    "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME John /Smith/\n1 OBJE\n2 FILE media/john.jpg\n2 FORM jpg\n0 TRLR\n";

// Opens a tree from a real file and puts the save button on the page stack. The name and text
// passed in decide the backing: the tests use family.ged for a GEDCOM tree and smith.pvox for a
// document.
struct SaveFixture {
  ShellHarness h;
  // Lives in the page stack after pushPage, so it must not be used once the page is popped.
  SaveMenuButton* button = nullptr;

  // The file has to be on disk before the load. A constructor cannot use ASSERT, which returns
  // from the function, so a failed load is recorded and the test runs on.
  explicit SaveFixture(const std::string& name, const std::string& text) {
    app_test::writeAll(h.dir / name, text);
    EXPECT_TRUE(QCoro::waitFor(h.trees().loadFromPath(h.path(name))));
    button = new SaveMenuButton(h.trees());
    h.navigator().pushPage(button);
  }

  // Answers the open question with the button of that name.
  void answer(const char* name) {
    // Saving runs asynchronously, so the dialog may not be there yet. ASSERT leaves only this
    // helper; the calling test continues after a timeout.
    ASSERT_TRUE(waitUntil([&] { return h.dialog<ChoiceDialog>() != nullptr; }));
    // The button is found by object name, not by its label.
    screen_test::click(h.dialog<ChoiceDialog>()->findChild<QPushButton*>(QLatin1String(name)));
  }
  // Does not wait: the caller must already have seen the dialog open, or this reads through a null
  // pointer.
  QString question() { return h.dialog<ChoiceDialog>()->findChild<QLabel*>(QStringLiteral("choiceText"))->text(); }
};

// Entry 0 is the Pelvox document and entry 1 is GEDCOM under either backing. The flag changes only
// the wording, so "Save" stands beside the format the tree was opened from and "Export" beside the
// other.
TEST(SaveMenuTest, TitlesFollowWhatTheTreeWasOpenedFrom) {
  const auto backed = save_menu::entries(true);
  EXPECT_EQ(backed[0].title, "Save genealogy document");
  EXPECT_EQ(backed[0].subtitle, "The working document \u2014 nothing is lost");
  EXPECT_EQ(backed[1].title, "Export GEDCOM\u2026");
  EXPECT_EQ(backed[1].subtitle, "Lossy, with a loss manifest");
  const auto gedcom = save_menu::entries(false);
  EXPECT_EQ(gedcom[0].title, "Export as Pelvox\u2026");
  EXPECT_EQ(gedcom[0].subtitle, "A genealogy document of this tree");
  EXPECT_EQ(gedcom[1].title, "Save GEDCOM");
  EXPECT_EQ(gedcom[1].subtitle, "The working file");

  SaveFixture f("family.ged", screen_test::kGedcom);
  EXPECT_EQ(save_menu::saveAsEntry(false).title, "Save GEDCOM as\u2026");
  EXPECT_EQ(save_menu::saveAsEntry(true).title, "Save genealogy document as\u2026");
  f.button->openMenu();
  // ASSERT, because the lines below index into the list: the two entries come first and the "as"
  // entry last.
  ASSERT_EQ(f.button->menu()->actions().size(), 3);
  EXPECT_EQ(f.button->menu()->actions()[0]->text(), "Export as Pelvox\u2026");
  EXPECT_EQ(f.button->menu()->actions()[2]->text(), "Save GEDCOM as\u2026");
  EXPECT_EQ(f.button->toolTip(), "Save or export");
  f.button->menu()->close();
}

TEST(SaveMenuTest, APictureFreeGedcomTreeExportsWithoutAQuestion) {
  SaveFixture f("family.ged", screen_test::kGedcom);
  // Queued before the save starts, since this path is the answer the save dialog will give.
  f.h.dialogs.saves.push_back(f.h.path("family.pvox"));
  f.button->writePvox();
  // The notice marks the end of the export; only then do the checks for the absent question and
  // the written file mean anything.
  ASSERT_TRUE(waitUntil([&] { return f.h.notices().current().has_value(); }));
  EXPECT_EQ(f.h.dialog<ChoiceDialog>(), nullptr);
  EXPECT_TRUE(f.h.noticeText().startsWith(QStringLiteral("Exported as a Pelvox genealogy document \u2014 ")))
      << f.h.noticeText().toStdString();
  EXPECT_EQ(f.h.notices().current()->durationMs, 5000);
  EXPECT_TRUE(std::filesystem::exists(f.h.dir / "family.pvox"));
}

// What the conversion could not carry reaches the user: after the summary a
// notice counts the notes, and its "Show" opens them in full.
TEST(SaveMenuTest, AnExportShowsTheConversionsNotes) {
  // Two notes are built in: @F1@ has a husband but no wife, child or marriage, and the header
  // names no submitter.
  SaveFixture f("family.ged",
                "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME John /Smith/\n0 @F1@ FAM\n1 HUSB @I1@\n0 TRLR\n");
  f.h.dialogs.saves.push_back(f.h.path("family.pvox"));
  f.button->writePvox();
  ASSERT_TRUE(waitUntil([&] { return f.h.noticeText().startsWith(QStringLiteral("Exported as")); }));
  // The summary is still showing, and the count of notes is read as the current notice, so the
  // summary has to go first.
  f.h.notices().hideCurrent();
  ASSERT_TRUE(waitUntil([&] { return f.h.noticeText().endsWith(QStringLiteral("from the conversion")); }));
  EXPECT_EQ(f.h.noticeText(), "2 notes from the conversion");
  EXPECT_EQ(f.h.notices().current()->actionLabel, "Show");
  auto* show = f.h.window().findChild<QPushButton*>(QStringLiteral("noticeAction"));
  ASSERT_NE(show, nullptr);
  screen_test::click(show);
  ASSERT_TRUE(waitUntil([&] { return f.h.dialog<ErrorDialog>() != nullptr; }));
  const QString notes = f.h.dialog<ErrorDialog>()->errorText();
  EXPECT_TRUE(notes.contains(QStringLiteral("the family @F1@ names one partner and no child or marriage")))
      << notes.toStdString();
  EXPECT_TRUE(notes.contains(QStringLiteral("names no submitter"))) << notes.toStdString();
  // Showing the notes also empties the list, so a later save cannot report them again.
  EXPECT_TRUE(f.h.trees().conversionWarnings().empty()) << "shown once";
  screen_test::click(f.h.dialog<ErrorDialog>()->closeButton());
}

TEST(SaveMenuTest, TheCarryQuestionOnlyForAGedcomTreeWithPictures) {
  SaveFixture f("family.ged", kGedcomWithPicture);
  f.button->writePvox();
  f.answer("choiceCancel");
  // Nothing can be waited for when nothing should happen, so this gives a wrongly opened save
  // dialog time to appear.
  settle(10);
  EXPECT_TRUE(f.h.dialogs.saveAsks.empty()) << "Cancel ends before any save dialog";
  EXPECT_FALSE(f.h.notices().current());

  f.button->writePvox();
  ASSERT_TRUE(waitUntil([&] { return f.h.dialog<ChoiceDialog>() != nullptr; }));
  EXPECT_EQ(f.h.dialog<ChoiceDialog>()->findChild<QLabel*>(QStringLiteral("choiceTitle"))->text(),
            "Carry the pictures inside the document?");
  EXPECT_EQ(f.question(), save_menu::kCarryText);
  f.answer("choiceSecond");  // "Link to them"; the save dialog is then cancelled
  // No path was queued in saves, so the dialog is asked and returns cancelled. The count of one
  // also covers the first round, which must not have asked.
  ASSERT_TRUE(waitUntil([&] { return f.h.dialogs.saveAsks.size() == 1; }));
  settle(10);
  EXPECT_FALSE(f.h.notices().current()) << "a cancelled save dialog shows nothing";
  EXPECT_FALSE(std::filesystem::exists(f.h.dir / "family.pvox"));
}

TEST(SaveMenuTest, ADocumentBackedTreeSavesWithoutTheCarryQuestion) {
  // No save path is queued: the tree goes back to its own file. If a save dialog opened, it would
  // be cancelled and the notice awaited below would not come.
  SaveFixture f("smith.pvox", pvox_genealogy_fixtures::kSmithFamilyDocument);
  f.button->writePvox();
  ASSERT_TRUE(waitUntil([&] { return f.h.notices().current().has_value(); }));
  EXPECT_EQ(f.h.dialog<ChoiceDialog>(), nullptr);
  EXPECT_FALSE(f.h.noticeText().startsWith(QStringLiteral("Exported as"))) << "the summary alone";
  EXPECT_EQ(f.h.notices().current()->durationMs, 5000);
}

TEST(SaveMenuTest, GedcomFromADocumentAsksAboutItsPicturesAndNamesTheManifest) {
  // One picture takes the singular "file", two take "files".
  EXPECT_TRUE(save_menu::writePicturesText(1).contains(QStringLiteral("carries 1 picture file inside")));
  EXPECT_TRUE(save_menu::writePicturesText(2).contains(QStringLiteral("carries 2 picture files inside")));
  SaveFixture f("smith.pvox", pvox_genealogy_fixtures::kSmithFamilyDocument);
  f.h.dialogs.saves.push_back(f.h.path("Family.ged"));
  f.button->saveGedcom();
  ASSERT_TRUE(waitUntil([&] { return f.h.dialog<ChoiceDialog>() != nullptr; }));
  // The fixture document carries one picture, hence the text for 1.
  EXPECT_EQ(f.question(), save_menu::writePicturesText(1));
  f.answer("choiceMain");
  ASSERT_TRUE(waitUntil([&] { return f.h.notices().current().has_value(); }));
  // Only the start is compared, because a sentence about the pictures follows. The manifest takes
  // its name from the chosen file: Family.ged gives Family.loss.pvox.
  EXPECT_TRUE(f.h.noticeText().startsWith(
      QStringLiteral("GEDCOM written. What it could not carry is listed in Family.loss.pvox. ")))
      << f.h.noticeText().toStdString();
  EXPECT_EQ(f.h.notices().current()->durationMs, 8000);
}

TEST(SaveMenuTest, MessagesAfterAGedcomSave) {
  struct Case {
    bool backed;
    std::optional<std::string> manifest;
    bool pictures;
    std::int64_t written, skipped;
    const char* message;
  };
  // Mixes both separators on purpose: the message must keep only what follows the last one,
  // Family.loss.pvox, on whichever platform the test runs.
  const std::optional<std::string> manifest = "C:\\trees/out\\Family.loss.pvox";
  for (const Case& c : {
           // The rows vary one thing at a time: 3 written and 0 skipped gives no "left as they
           // were", 2 and 1 adds it, 1 written takes the singular, and without pictures that
           // sentence is dropped. A GEDCOM-backed tree has no manifest and gets the short message.
           Case{true, manifest, true, 3, 0,
                "GEDCOM written. What it could not carry is listed in Family.loss.pvox. 3 picture files written."},
           Case{true, manifest, true, 2, 1,
                "GEDCOM written. What it could not carry is listed in Family.loss.pvox. 2 picture files written, 1 "
                "left as they were."},
           Case{true, manifest, true, 1, 0,
                "GEDCOM written. What it could not carry is listed in Family.loss.pvox. 1 picture file written."},
           Case{true, manifest, false, 0, 0, "GEDCOM written. What it could not carry is listed in Family.loss.pvox."},
           Case{false, std::nullopt, false, 0, 0, "Family tree saved"},
       }) {
    EXPECT_EQ(save_menu::gedcomSavedMessage(c.backed, c.manifest, c.pictures, c.written, c.skipped), c.message);
  }
  EXPECT_EQ(save_menu::gedcomSavedDurationMs(true), 8000);
  EXPECT_EQ(save_menu::gedcomSavedDurationMs(false), 4000);
}

TEST(SaveMenuTest, SavingAGedcomTreeAndItsErrors) {
  SaveFixture f("family.ged", screen_test::kGedcom);
  // The added name is the edit that is looked for in the file after the save.
  f.h.trees().addIndividual({.givenName = "Edith"});
  f.button->saveGedcom();
  ASSERT_TRUE(waitUntil([&] { return f.h.notices().current().has_value(); }));
  EXPECT_EQ(f.h.noticeText(), "Family tree saved");
  EXPECT_EQ(f.h.notices().current()->durationMs, 4000);
  EXPECT_TRUE(f.h.dialogs.saveAsks.empty()) << "saved in place";
  EXPECT_NE(app_test::readAll(f.h.dir / "family.ged").find("Edith"), std::string::npos);
  // Clears the first notice, or the next wait would be met by it at once.
  f.h.notices().hideCurrent();

  // The folder does not exist, so the write fails after a name was chosen. The message quotes the
  // file name without its folder.
  f.h.dialogs.saves.push_back(f.h.path("missing-folder/family.ged"));
  f.button->saveGedcom(save_menu::SaveTarget::askForName);
  ASSERT_TRUE(waitUntil([&] { return f.h.notices().current().has_value(); }));
  EXPECT_EQ(f.h.noticeText(), QStringLiteral("\u201cfamily.ged\u201d could not be saved because its folder no longer "
                                             "exists. Choose another folder and save again."));
  EXPECT_EQ(f.h.notices().current()->durationMs, 4000);
  EXPECT_FALSE(f.h.trees().error()) << "cleared after it was shown";
}

TEST(SaveMenuTest, TheOutcomeReachesTheWindowAfterTheButtonIsGone) {
  SaveFixture f("smith.pvox", pvox_genealogy_fixtures::kSmithFamilyDocument);
  f.h.dialogs.saves.push_back(f.h.path("Family.ged"));
  f.button->saveGedcom();
  ASSERT_TRUE(waitUntil([&] { return f.h.dialog<ChoiceDialog>() != nullptr; }));
  f.h.navigator().pop();  // the button goes while the question waits
  // Lets the removal finish before the answer is given. From here f.button points to nothing
  // usable.
  settle();
  f.answer("choiceSecond");
  ASSERT_TRUE(waitUntil([&] { return f.h.notices().current().has_value(); }));
  // "choiceSecond" declines the pictures, so the message ends after the manifest and counts no
  // files.
  EXPECT_EQ(f.h.noticeText(), "GEDCOM written. What it could not carry is listed in Family.loss.pvox.");
}

}  // namespace
