// The photos page and the framing editor over a local tree.
#include <QBuffer>
#include <QLineEdit>

#include "screens/support/picture_bytes.h"
#include "screens/support/screen_harness.h"
#include "screens/person/crop_photo_screen.h"
#include "screens/person/locate_missing_media.h"
#include "screens/person/manage_media_screen.h"
#include "widgets/media_view.h"

namespace {

using manage_media::RowAction;
using screen_test::openTree;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

std::string png(int width, int height) { return screen_test::pngBytes(width, height); }

GedcomMedia picture(const std::string& file, bool primary = false) {
  return GedcomMedia(GedcomMedia::Fields{.file = file, .primary = primary});
}

// Reads the provider's present document on each call, so it shows edits already applied and keeps
// the order of the entries, which the reorder and undo tests compare. The person must exist,
// because the result of find is dereferenced unchecked.
std::vector<std::string> filesOf(GedcomProvider& trees, const std::string& id = "@I1@") {
  std::vector<std::string> files;
  for (const GedcomMedia& m : trees.document()->individuals().find(id)->media()) files.push_back(m.file());
  return files;
}

struct PhotosFixture {
  ShellHarness h;
  ManageMediaScreen* screen = nullptr;
  // The tree is opened first because addMedia needs the person in it, and each file is written
  // before its entry is added, so that no row counts as missing. With the default empty list the
  // loop does not run and the page opens on a person without photos.
  explicit PhotosFixture(std::vector<std::string> files = {}) {
    openTree(h);
    for (const std::string& file : files) {
      app_test::writeAll(h.dir / file, png(40, 30));
      h.trees().addMedia("@I1@", picture(file));
    }
    screen = new ManageMediaScreen(h.trees(), "@I1@");
    h.navigator().pushPage(screen);
    settle();
  }
};

TEST(ManageMediaLogic, FormsMenusAndDropPlaces) {
  EXPECT_EQ(manage_media::formOf("media/a.JPG"), std::optional<std::string>("jpg"));
  EXPECT_EQ(manage_media::formOf("media/photo"), std::nullopt);
  EXPECT_EQ(manage_media::formOf("media/photo."), std::nullopt);
  struct Case {
    const char* name;
    GedcomMedia media;
    bool first, missing;
    std::vector<RowAction> menu;
  };
  // The four crop values are the shares cut off the left, top, right and bottom, so this one cuts
  // a tenth off the left. That is enough to turn the framing entry from frame into changeFraming.
  const GedcomMedia framed(GedcomMedia::Fields{.file = "a.jpg", .crop = MediaCrop({0.1, 0, 0, 0})});
  const Case cases[] = {
      {"a picture", picture("a.jpg"), false, false,
       {RowAction::editCaption, RowAction::frame, RowAction::makePrimary, RowAction::remove}},
      {"a missing file", picture("a.jpg"), false, true,
       {RowAction::locate, RowAction::editCaption, RowAction::frame, RowAction::makePrimary, RowAction::remove}},
      {"a document", picture("a.pdf"), false, false, {RowAction::editCaption, RowAction::makePrimary, RowAction::remove}},
      {"a framed picture", framed, false, false,
       {RowAction::editCaption, RowAction::changeFraming, RowAction::makePrimary, RowAction::remove}},
      {"a primary first row", picture("a.jpg", true), true, false,
       {RowAction::editCaption, RowAction::frame, RowAction::remove}},
      {"an unmarked first row", picture("a.jpg"), true, false,
       {RowAction::editCaption, RowAction::frame, RowAction::makePrimary, RowAction::remove}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison covers the order of the entries as well as their presence. A missing file
    // puts locate on top, a PDF loses the framing entry, and makePrimary goes away when the row is
    // both first and marked primary; being first is not enough.
    EXPECT_EQ(manage_media::rowMenu(c.media, c.first, c.missing), c.menu);
  }
  // Qt's move destination: dropping the first of three on the second lands at 2.
  EXPECT_EQ(manage_media::dropDestination(0, 1), 2);
  // Moving up needs no shift: the third row dropped on the first lands at 0, since removing it
  // leaves the indexes before it unchanged.
  EXPECT_EQ(manage_media::dropDestination(2, 0), 0);
}

TEST(ManageMediaScreen, ShowsPrimaryOnTheFirstRowAndTheMenus) {
  PhotosFixture f({"a.png", "b.png"});
  ASSERT_EQ(f.screen->rows().size(), 2u);
  EXPECT_EQ(f.screen->rows()[0]->lines().front(), manage_media::kPrimary);
  EXPECT_NE(f.screen->rows()[1]->lines().front(), manage_media::kPrimary);
  EXPECT_EQ(f.screen->rows()[1]->menuLabels(),
            QStringList({"Edit caption", "Frame this person", "Make primary", "Remove"}));
  // Making b.png primary also moves it to the front of the stored list. The rows are asked for
  // again after settle(), as the first row is then another entry with another menu.
  f.screen->rows()[1]->trigger(RowAction::makePrimary);
  settle();
  EXPECT_EQ(filesOf(f.h.trees()), (std::vector<std::string>{"b.png", "a.png"}));
  EXPECT_EQ(f.screen->rows()[0]->menuLabels(), QStringList({"Edit caption", "Frame this person", "Remove"}));
}

TEST(ManageMediaScreen, RemovingThenUndoRestoresInPlaceEvenAfterLeaving) {
  PhotosFixture f({"a.png", "b.png", "c.png"});
  f.screen->rows()[1]->trigger(RowAction::remove);
  settle();
  EXPECT_EQ(filesOf(f.h.trees()), (std::vector<std::string>{"a.png", "c.png"}));
  EXPECT_EQ(f.h.noticeText(), "Removed \"b.png\"");
  // Leaving the page before the undo shows that the notice's action works without it. The picture
  // has to return to index 1, between its old neighbours, and not to the end.
  f.h.navigator().pop();
  settle();
  f.h.notices().triggerAction();
  settle();
  EXPECT_EQ(filesOf(f.h.trees()), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
}

TEST(ManageMediaScreen, RemovingTheOnlyPhotoShowsTheEmptyViewUntilUndo) {
  PhotosFixture f({"a.png"});
  f.screen->rows()[0]->trigger(RowAction::remove);
  settle();
  EXPECT_EQ(f.screen->shownText(), manage_media::kNoPhotos);
  f.h.notices().triggerAction();
  settle();
  // An empty text means that rows are shown again in place of the empty view.
  EXPECT_EQ(f.screen->shownText(), "");
  EXPECT_EQ(filesOf(f.h.trees()), (std::vector<std::string>{"a.png"}));
}

TEST(ManageMediaScreen, UndoDoesNothingOnceAnotherTreeIsOpened) {
  PhotosFixture f({"a.png", "b.png"});
  f.screen->rows()[0]->trigger(RowAction::remove);
  settle();
  ASSERT_TRUE(f.h.notices().current());
  // The action is copied out because the notice goes away when the tree is loaded again. Calling
  // the copy afterwards is the one way left to run a late undo.
  const std::function<void()> undo = f.h.notices().current()->action;
  // The same tree reopened: a namesake @I1@ must not get the picture.
  ASSERT_TRUE(QCoro::waitFor(f.h.trees().loadFromPath(f.h.path("family.ged"))));
  settle();
  EXPECT_FALSE(f.h.notices().current()) << "the notice goes with its tree";
  // Taken after the reload, so the comparison tells whether the old undo touched the reopened
  // tree, not whether the reload changed the list.
  const std::vector<std::string> before = filesOf(f.h.trees());
  undo();
  EXPECT_EQ(filesOf(f.h.trees()), before);
}

TEST(ManageMediaScreen, AddsAPickedPhotoAtTheEnd) {
  PhotosFixture f;
  EXPECT_EQ(f.screen->shownText(), manage_media::kNoPhotos);
  f.h.dialogs.picks.push_back(PickedFile{"Holiday.JPG", "/x/Holiday.JPG", png(8, 8)});
  QTest::mouseClick(f.screen->addButton(), Qt::LeftButton);
  // The click starts work that ends later, so the wait asks for both the end of the busy state and
  // the new row.
  ASSERT_TRUE(waitUntil([&] { return !f.screen->busy() && f.screen->rows().size() == 1; }));
  const GedcomMedia added = f.h.trees().document()->individuals().find("@I1@")->media().front();
  // The stored name keeps the capitals of the picked one, while the form is lower-cased. The
  // digest is that of the picked bytes.
  EXPECT_EQ(added.file(), "media/Holiday.JPG");
  EXPECT_EQ(added.form(), std::optional<std::string>("jpg"));
  EXPECT_EQ(added.digest(), GedcomMedia::digestOf(png(8, 8)));
  // A file without bytes, then a failing store.
  f.h.dialogs.picks.push_back(PickedFile{"x.png", "/x.png", std::nullopt});
  // Called directly rather than by a click, so that waitFor returns once the whole operation has
  // ended and the notice can be read at once.
  QCoro::waitFor(f.screen->addPhoto());
  EXPECT_EQ(f.h.noticeText(), media_view::kCouldNotRead);
}

TEST(ManageMediaScreen, ATreeWithoutAFolderCannotAddPhotos) {
  ShellHarness h;
  h.trees().createNew();
  const std::string id = h.trees().addIndividual(tree_edits::NewIndividual{.givenName = "Ann"});
  auto* screen = new ManageMediaScreen(h.trees(), id);
  h.navigator().pushPage(screen);
  settle();
  QCoro::waitFor(screen->addPhoto());
  EXPECT_EQ(h.noticeText(), manage_media::kCannotImport);
  // The refusal must also release the busy state, or the page would stay blocked after the notice.
  EXPECT_FALSE(screen->busy());
  auto* gone = new ManageMediaScreen(h.trees(), "@NOBODY@");
  h.navigator().pushPage(gone);
  settle();
  EXPECT_EQ(gone->shownText(), manage_media::kNoPerson);
}

TEST(ManageMediaScreen, DraggingARowPassesQtsDestination) {
  PhotosFixture f({"a.png", "b.png", "c.png"});
  MediaRow* first = f.screen->rows()[0];
  MediaRow* second = f.screen->rows()[1];
  QWidget* handle = first->handle();
  QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(5, 5));
  // The target is the middle of another row, expressed in the handle's own coordinates because the
  // handle receives the whole drag.
  const QPoint target = handle->mapFromGlobal(second->mapToGlobal(second->rect().center()));
  // A move names no button as changed but carries the left one as held; without the held button it
  // would not be a drag.
  QMouseEvent move(QEvent::MouseMove, target, handle->mapToGlobal(target), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(handle, &move);
  QTest::mouseRelease(handle, Qt::LeftButton, {}, target);
  settle();
  // Dropping row 0 on row 1 gives destination 2, counted before the removal. Once a.png is taken
  // out, that is the place after b.png.
  EXPECT_EQ(filesOf(f.h.trees()), (std::vector<std::string>{"b.png", "a.png", "c.png"}));
}

TEST(ManageMediaScreen, EditsTheCaptionThroughItsDialog) {
  PhotosFixture f({"a.png"});
  f.screen->rows()[0]->trigger(RowAction::editCaption);
  settle();
  auto* field = f.h.window().findChild<QLineEdit*>(QStringLiteral("captionField"));
  ASSERT_NE(field, nullptr);
  // The blanks around the text are typed on purpose: the stored title has them trimmed and keeps
  // the one between the words.
  QTest::keyClicks(field, "  Wedding day ");
  QTest::keyClick(field, Qt::Key_Return);
  settle();
  EXPECT_EQ(f.h.trees().document()->individuals().find("@I1@")->media().front().title(),
            std::optional<std::string>("Wedding day"));
}

// ---- The framing editor ----

struct CropFixture {
  ShellHarness h;
  CropPhotoScreen* screen = nullptr;
  // The picture is added as the person's first entry, matching the index 0 given to the screen and
  // the front() read by stored(). Decoding ends later, so the constructor waits for it; the result
  // of the wait is not checked, which is why tests assert area() before using it.
  CropFixture(int width, int height, std::optional<MediaCrop> crop = std::nullopt) {
    openTree(h);
    app_test::writeAll(h.dir / "p.png", png(width, height));
    h.trees().addMedia("@I1@", GedcomMedia(GedcomMedia::Fields{.file = "p.png", .crop = crop}));
    screen = new CropPhotoScreen(h.trees(), "@I1@", 0);
    h.navigator().pushPage(screen);
    waitUntil([&] { return screen->decoded(); });
    settle();
  }
  std::optional<MediaCrop> stored() {
    return h.trees().document()->individuals().find("@I1@")->media().front().crop();
  }
};

TEST(CropPhotoScreen, SavesTheStartingSquare) {
  CropFixture f(1000, 600);
  ASSERT_NE(f.screen->area(), nullptr);
  EXPECT_EQ(f.screen->title(), "Frame John Smith");
  EXPECT_FALSE(f.screen->useWholeShown());
  EXPECT_TRUE(f.screen->hint().startsWith("Drag the square onto John Smith;"));
  QTest::mouseClick(f.h.window().findChild<QPushButton*>(QStringLiteral("saveFraming")), Qt::LeftButton);
  settle();
  ASSERT_TRUE(f.stored());
  // In pixels the square has side 480, four fifths of the height 600. It leaves 260 on the left
  // and right, 42 above and 78 below, so it is centred across but sits above the middle.
  EXPECT_DOUBLE_EQ(f.stored()->left(), 0.26);
  EXPECT_DOUBLE_EQ(f.stored()->top(), 0.07);
  EXPECT_DOUBLE_EQ(f.stored()->right(), 0.26);
  EXPECT_DOUBLE_EQ(f.stored()->bottom(), 0.13);
  EXPECT_NE(f.h.navigator().top(), f.screen);
}

TEST(CropPhotoScreen, OffersTheWholePhotoOnlyWhenFramedAtOpening) {
  CropFixture f(1000, 800, MediaCrop({0.1, 0.2, 0.3, 0.1}));
  ASSERT_NE(f.screen->area(), nullptr);
  // The crop keeps 100 to 700 across and 160 to 720 down, a region of 600 × 560. The square takes
  // the shorter side, 560, and is centred in the spare width: 100 + 40 / 2 = 120.
  EXPECT_NEAR(f.screen->area()->square().left, 120, 1e-9);
  EXPECT_NEAR(f.screen->area()->square().top, 160, 1e-9);
  EXPECT_NEAR(f.screen->area()->square().side, 560, 1e-9);
  ASSERT_TRUE(f.screen->useWholeShown());
  f.screen->useWhole();
  settle();
  // Choosing the whole photo removes the crop altogether instead of storing one of four zeros.
  EXPECT_FALSE(f.stored());
}

TEST(CropPhotoScreen, ACornerDragWithoutEndStaysInside) {
  CropFixture f(1000, 600);
  f.h.resize(900, 800);
  FramingArea* area = f.screen->area();
  ASSERT_NE(area, nullptr);
  const QPoint handle = area->handleCentre().toPoint();
  QTest::mousePress(area, Qt::LeftButton, {}, handle);
  QMouseEvent move(QEvent::MouseMove, QPointF(handle + QPoint(5000, 5000)),
                   area->mapToGlobal(QPointF(handle + QPoint(5000, 5000))), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(area, &move);
  QTest::mouseRelease(area, Qt::LeftButton, {}, handle + QPoint(5000, 5000));
  // The side stops at the picture's height. The square started 42 pixels from the top, so it must
  // also slide up to 0 to reach the full 600.
  EXPECT_EQ(area->square().side, 600);
  EXPECT_LE(area->square().right(), 1000);
  EXPECT_EQ(area->square().top, 0);
}

TEST(CropPhotoScreen, ASmallPictureCannotBeFramed) {
  CropFixture f(7, 20);
  // The shorter side decides: 7 pixels is too little although the other side is 20. At 8 × 8 the
  // square is the whole picture, not four fifths of it.
  EXPECT_EQ(f.screen->failureText(), kCannotFrame);
  CropFixture g(8, 8);
  ASSERT_NE(g.screen->area(), nullptr);
  EXPECT_EQ(g.screen->area()->square().side, 8);
}

}  // namespace
