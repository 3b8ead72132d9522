/*
 * Checks the export of the whole family tree as a picture, from the choice of pixel size to the
 * saved file. A document is laid out, the layout's width and height decide scale and size, the
 * cards are painted and encoded as PNG, and the tests decode the bytes and compare them with the
 * same size functions. Painting and saving are coroutines, run to their end with QCoro::waitFor,
 * which keeps handling events meanwhile. The tests through the shell must queue the save dialog's
 * answer before they start the export.
 */
#include "screens/chart/full_tree_export.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "chart/full_tree_layout.h"
#include "screens/chart/family_chart_painter.h"
#include "screens/support/screen_harness.h"
#include "widgets/notice_host.h"

namespace {

using screen_test::ShellHarness;

// Declared ahead because the test of the cut picture uses it before its definition further down.
std::string readAll(const std::string& path);

// Bytes that are not a PNG give a null image of size 0 x 0, so broken output fails the callers'
// size checks.
QImage decoded(const QByteArray& bytes) {
  QImage picture;
  picture.loadFromData(bytes, "PNG");
  return picture.convertToFormat(QImage::Format_ARGB32);
}

TEST(FullTreePng, PixelSizes) {
  struct Case {
    double width;
    double height;
    QSize pixels;
  };
  // The scale is 2 until the longer side passes 6000 units, then 12000 divided by that side. For
  // 4000 x 9000 it is 1.333, and the width of 5333.3 pixels becomes 5334.
  const std::vector<Case> cases = {
      {4000, 9000, QSize(5334, 12000)},  // scale 12000 / 9000, sides rounded up
      {48, 96, QSize(96, 192)},          // the empty tree at scale 2
      {6000, 300, QSize(12000, 600)},    // exactly 12,000 stays at scale 2
      {12000, 50, QSize(12000, 50)},
      {0, 0, QSize(1, 1)},  // at least one pixel each way
  };
  for (const Case& c : cases) {
    EXPECT_EQ(family_tree_diagram::pngPixelSize(c.width, c.height), c.pixels) << c.width << " x " << c.height;
  }
  EXPECT_DOUBLE_EQ(family_tree_diagram::pngScale(4000, 9000), 12000.0 / 9000);
  EXPECT_EQ(family_tree_diagram::pngScale(6000, 10), 2);
}

// However large the tree, a card's name is at least 8 pixels high; a picture
// larger than the limits allow is cut to its top-left part.
TEST(FullTreePng, NamesStayReadableAndLargeTreesAreCut) {
  // Names are 11 units high, so 8 / 11 is the smallest scale that draws them 8 pixels high. It
  // takes over once the longer side passes 16,500 units, where 12000 / 16500 is just 8 / 11.
  constexpr double kSmallest = 8.0 / 11;
  struct Case {
    double width;
    double height;
    double scale;
    QSize size;
    bool cut;
  };
  // For 100000 x 20000 the full height is 14546 pixels, and 2^28 / 14546 leaves 18454 whole
  // columns, fewer than the 32767 allowed for one side.
  const std::vector<Case> cases = {
      {48, 96, 2, QSize(96, 192), false},
      {4000, 9000, 12000.0 / 9000, QSize(5334, 12000), false},
      // 12000 / 20000 would draw names 6.6 pixels high.
      {20000, 1000, kSmallest, QSize(14546, 728), false},
      // Wide: the height stays whole, the right side goes.
      {100000, 800, kSmallest, QSize(32767, 582), true},
      // Tall: the width stays whole, the lower part goes.
      {3000, 200000, kSmallest, QSize(2182, 32767), true},
      // Wide, and too many pixels at 32,767 across: the height stays whole.
      {100000, 20000, kSmallest, QSize(18454, 14546), true},
      // Too large both ways: a square part of 2^28 pixels.
      {500000, 400000, kSmallest, QSize(16384, 16384), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const family_tree_diagram::PngPlan plan = family_tree_diagram::pngPlan(c.width, c.height);
    EXPECT_DOUBLE_EQ(plan.scale, c.scale);
    // The small tolerance allows for rounding, since 11 times 8 / 11 need not come out as exactly
    // 8.
    EXPECT_GE(family_tree_diagram::kNameSize * plan.scale, 8 - 1e-9);
    EXPECT_EQ(plan.size, c.size);
    EXPECT_EQ(plan.cut(), c.cut);
    // The plan also keeps the uncut size: for 100000 x 800 that is 72728 x 582, of which 32767 x
    // 582 is painted.
    EXPECT_EQ(plan.whole, family_tree_diagram::pngPixelSize(c.width, c.height));
    // Widened before the multiplication. The last case uncut would be 363637 x 290910 pixels, a
    // product too large for an int.
    EXPECT_LE(qint64(plan.size.width()) * plan.size.height(), qint64(1) << 28);
  }
}

// `columns` x `rows` cards on the layout's pitch, without families.
FamilyLayout gridOfCards(int columns, int rows) {
  // Builds the layout by hand instead of computing it, so the number of rows is known exactly.
  // Document and positions must use the same ids.
  GedcomDocument::Fields fields;
  FamilyLayout::PointMap nodePos;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // Numbered row by row from 1: with ten columns, row 1 and column 2, both counted from 0,
      // give @I13@.
      const std::string id = "@I" + std::to_string(r * columns + c + 1) + "@";
      fields.individuals.insertOrAssign(
          id, GedcomIndividual(GedcomIndividual::Fields{.id = id, .givenName = "Ann", .surname = "Smith"}));
      nodePos.insertOrAssign(id, ChartPoint{48.0 + c * FamilyLayout::kColumnStep, 48.0 + r * FamilyLayout::kRowPitch});
    }
  }
  // 96 is the 48 unit margin on both sides.
  const double width = 96 + columns * FamilyLayout::kColumnStep;
  const double height = 96 + rows * FamilyLayout::kRowPitch;
  return FamilyLayout(GedcomDocument(std::move(fields)), {}, {}, std::move(nodePos), {}, width, height);
}

// The picture is painted and encoded on a worker: the window's thread handles
// its events meanwhile, and sees the progress rise band by band to its end.
TEST(FullTreePng, PaintedOnAWorkerWithRisingProgress) {
  // 60 rows of 10 cards, painted in several bands of whole rows.
  const FamilyLayout layout = gridOfCards(10, 60);
  std::vector<double> reported;
  bool offThread = false;
  bool turnWhileRunning = false;
  bool reportWhileRunning = false;
  bool finished = false;
  // Each flag, once set, stays set, so a single report from another thread is enough to fail the
  // test. Only reports strictly between 0 and 1 prove that progress came while painting went on.
  const family_tree_diagram::PaintProgress progress = [&](double done) {
    offThread = offThread || QThread::currentThread() != qApp->thread();
    if (done > 0 && done < 1 && !finished) reportWhileRunning = true;
    reported.push_back(done);
  };
  // The lambda needs a name: a coroutine reads its captures from the lambda object, which
  // therefore has to live until the task has ended.
  const auto rendering = [&]() -> QCoro::Task<family_tree_diagram::RenderedPng> {
    QCoro::Task<family_tree_diagram::RenderedPng> painting =
        family_tree_diagram::renderLayoutPicture(layout, layout.doc(), progress);
    family_tree_diagram::RenderedPng painted = co_await std::move(painting);
    finished = true;
    co_return painted;
  };
  QCoro::Task<family_tree_diagram::RenderedPng> task = rendering();
  // A timer of 0 ms fires only when the event loop turns, which happens inside waitFor. If the
  // painting blocked this thread until it was done, finished would already be true by then.
  QTimer::singleShot(0, [&] { turnWhileRunning = !finished; });
  const family_tree_diagram::RenderedPng picture = QCoro::waitFor(std::move(task));
  EXPECT_TRUE(turnWhileRunning) << "an event was handled while the picture was made";
  EXPECT_TRUE(reportWhileRunning) << "progress was shown while the picture was painted";
  EXPECT_FALSE(offThread) << "progress is reported on the window's thread";
  // At least three, so that one report lies between the first 0 and the last 1.
  ASSERT_GE(reported.size(), 3u);
  EXPECT_EQ(reported.front(), 0);
  EXPECT_EQ(reported.back(), 1);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  // Being sorted still allows repeats. Together with no equal neighbours it means that progress
  // strictly rises.
  EXPECT_EQ(std::adjacent_find(reported.begin(), reported.end()), reported.end()) << "each report rises";
  EXPECT_EQ(picture.people, 600);
  EXPECT_EQ(picture.peopleShown, 600);
  EXPECT_FALSE(picture.plan.cut());
  EXPECT_EQ(decoded(picture.bytes).size(), picture.plan.size);
}

// A tree wider than the largest picture at a readable scale: the PNG is its
// top-left part, and the user is told how many people it shows.
TEST(FullTreeExport, ACutPictureIsToldAfterTheSave) {
  // A couple with 300 children: one row of cards 48,600 units wide.
  std::string text = "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME John /Smith/\n0 @I2@ INDI\n1 NAME Mary /Jones/\n";
  // The family record is collected apart from the people, because both grow in the same loop and
  // the family is added after the last person.
  std::string family = "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n";
  for (int i = 3; i <= 302; ++i) {
    text += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME Ann /Smith/\n";
    family += "1 CHIL @I" + std::to_string(i) + "@\n";
  }
  ShellHarness h;
  DashboardScreen* dashboard = screen_test::openTree(h, text + family + "0 TRLR\n");
  const FamilyLayout layout = family_tree_diagram::computeFullLayout(*h.trees().document());
  const family_tree_diagram::PngPlan plan = family_tree_diagram::pngPlan(layout.width(), layout.height());
  // At 8 / 11 the row of 48,600 units needs about 35,345 pixels, more than 32,767. Without a cut
  // there would be no notice to check, so the test stops here.
  ASSERT_TRUE(plan.cut());
  h.dialogs.saves.push_back(h.path("wide"));
  // The result is the name as it was chosen, without folder and without the extension that the
  // written file gets.
  EXPECT_EQ(QCoro::waitFor(h.screens().exportFullTree(dashboard, h.trees(), "png")), "wide");
  EXPECT_EQ(decoded(QByteArray::fromStdString(readAll(h.path("wide.png")))).size(), plan.size);
  NoticeHost* notices = NoticeHost::of(dashboard);
  ASSERT_NE(notices, nullptr);
  ASSERT_TRUE(notices->current());
  const QString told = notices->current()->text;
  EXPECT_TRUE(told.startsWith(QStringLiteral("The tree is too large for one readable picture"))) << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral(" of 302 people"))) << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("SVG"))) << told.toStdString();
}

TEST(FullTreePng, EmptyTreeIsBackgroundOnly) {
  const QImage picture = decoded(QCoro::waitFor(family_tree_diagram::renderFullTreePng(GedcomDocument())));
  ASSERT_EQ(picture.size(), QSize(96, 192));
  for (int y = 0; y < picture.height(); ++y) {
    // ASSERT ends the test at the first wrong pixel; EXPECT could report all 18,432 of them.
    for (int x = 0; x < picture.width(); ++x) ASSERT_EQ(picture.pixel(x, y), 0xFFF5EDD8u) << x << "," << y;
  }
}

// A couple with a child: the picture is the layout's size at scale 2 with
// cards on the background, and the painting reports its bands.
TEST(FullTreePng, CardsOnTheBackground) {
  GedcomDocument::Fields fields;
  for (const char* id : {"@I1@", "@I2@", "@I3@"}) {
    fields.individuals.insertOrAssign(
        id, GedcomIndividual(GedcomIndividual::Fields{.id = id, .givenName = "Ann", .surname = "Smith"}));
  }
  fields.families.insertOrAssign("@F1@", GedcomFamily(GedcomFamily::Fields{
                                             .id = "@F1@", .husbandId = "@I1@", .wifeId = "@I2@",
                                             .childrenIds = {"@I3@"},
                                             .marriage = GedcomEvent(GedcomEvent::Fields{.date = "1900"})}));
  const GedcomDocument doc(std::move(fields));
  // Computed separately from the rendering, to know the expected size and where the child's card
  // lies.
  const FamilyLayout layout = family_tree_diagram::computeFullLayout(doc);
  std::vector<double> reported;
  const QImage picture = decoded(QCoro::waitFor(
      family_tree_diagram::renderFullTreePng(doc, [&](double done) { reported.push_back(done); })));
  ASSERT_EQ(picture.size(), family_tree_diagram::pngPixelSize(layout.width(), layout.height()));
  EXPECT_EQ(picture.pixel(2, 2), 0xFFF5EDD8u);
  // Inside a card, below its texts: the paper fill.
  const ChartPoint child = layout.nodePos().at("@I3@");
  // Layout units times 2 give pixels, which holds because three people stay far below the 6000
  // units where the scale starts to shrink. The point is 6 units above the lower edge of the 112
  // unit high card.
  EXPECT_EQ(picture.pixel(int((child.x + 10) * 2), int((child.y + 106) * 2)), 0xFFFCF8EFu);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.front(), 0);
  EXPECT_EQ(reported.back(), 1);
}

// Paints one card at scale 2 over white and gives the columns, in layout
// units, where the name's row holds dark ink.
std::pair<double, double> nameInk(const GedcomIndividual& person) {
  // 180 units are the 130 of the card with 25 free on each side, so a name running out over the
  // card's edge is still seen.
  QImage picture(2 * 180, 2 * 112, QImage::Format_ARGB32);
  picture.fill(Qt::white);
  {
    // The painter lives in its own block so that it has ended before the pixels are read.
    QPainter painter(&picture);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.scale(2, 2);
    family_tree_diagram::paintCard(painter, person, QPointF(25, 0));
  }
  // These start values mark "no ink": the result is then 155 and -25, a negative width, which
  // fails the caller's check that the line is filled.
  int left = picture.width();
  int right = -1;
  for (int y = 2 * 55; y < 2 * 69; ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (qRed(picture.pixel(x, y)) < 0x90) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  // Halving undoes the scale and 25 is the card's offset. The 1 added on the right gives the outer
  // edge of the last dark pixel.
  return {left / 2.0 - 25, (right + 1) / 2.0 - 25};
}

TEST(FullTreePng, LongGivenNameIsCutWithin114) {
  const GedcomIndividual person(GedcomIndividual::Fields{.id = "@I1@", .givenName = QString(60, QChar(u'W')).toStdString(),
                                                         .surname = "Smith"});
  const auto [left, right] = nameInk(person);
  // The text is centred at 65 and may be 114 wide, so 57 to each side. The extra 0.5 is one pixel
  // at scale 2.
  EXPECT_GE(left, 65 - 57 - 0.5);
  EXPECT_LE(right, 65 + 57 + 0.5);
  EXPECT_GT(right - left, 90) << "the cut name still fills the line";
  const QFontMetricsF metrics(TextStyle{app_theme::kLato, 11, 700, std::nullopt, 0}.font());
  // Confirms that the name really is too long for 114 units in this font; otherwise the checks
  // above would say nothing about cutting.
  EXPECT_TRUE(metrics.elidedText(QString(60, QChar(u'W')), Qt::ElideRight, 114).endsWith(QChar(0x2026)));
}

// A file that cannot be opened gives an empty string, so a missing export shows up as a failed
// comparison in the caller.
std::string readAll(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

TEST(FullTreeExport, SavesThroughTheShellEntry) {
  ShellHarness h;
  DashboardScreen* dashboard = screen_test::openTree(h);
  struct Case {
    const char* format;
    std::optional<std::string> chosen;
    std::optional<std::string> result;
    const char* written;
  };
  // An extension is added only where it is missing, and upper case counts as present: Chart.SVG is
  // written under that very name. The result repeats the chosen name, and a cancelled dialog gives
  // no result and no file.
  const std::vector<Case> cases = {
      {"png", "tree", "tree", "tree.png"},
      {"svg", "tree", "tree", "tree.svg"},
      {"svg", "Chart.SVG", "Chart.SVG", "Chart.SVG"},
      {"png", std::nullopt, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.chosen.value_or("cancel"));
    // Cleared for each case, so that the count of one below means one dialog in this export.
    h.dialogs.saveAsks.clear();
    h.dialogs.saves.push_back(c.chosen ? std::optional(h.path(*c.chosen)) : std::nullopt);
    const std::optional<std::string> result =
        QCoro::waitFor(h.screens().exportFullTree(dashboard, h.trees(), c.format));
    EXPECT_EQ(result, c.result);
    ASSERT_EQ(h.dialogs.saveAsks.size(), 1u);
    EXPECT_EQ(h.dialogs.saveAsks[0].title, "Export full family tree");
    EXPECT_EQ(h.dialogs.saveAsks[0].proposedName, std::string("full_family_tree.") + c.format);
    EXPECT_EQ(h.dialogs.saveAsks[0].extensions, std::vector<std::string>{c.format});
    if (!c.written) continue;
    const std::string bytes = readAll(h.path(c.written));
    if (std::string(c.format) == "png") {
      const QImage picture = decoded(QByteArray::fromStdString(bytes));
      const FamilyLayout layout = family_tree_diagram::computeFullLayout(*h.trees().document());
      EXPECT_EQ(picture.size(), family_tree_diagram::pngPixelSize(layout.width(), layout.height()));
    } else {
      // The SVG is text, so it can be compared byte for byte, provided the same function fits the
      // card lines here and in the export.
      EXPECT_EQ(bytes, family_tree_diagram::buildFullTreeSvg(*h.trees().document(), family_chart_painter::fitCardLine));
    }
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(h.path("tree.svg.png"))));
}

TEST(FullTreeExport, BusyPanelWhileThePictureIsPainted) {
  ShellHarness h;
  DashboardScreen* dashboard = screen_test::openTree(h);
  h.dialogs.saves.push_back(std::nullopt);
  // The flow runs up to its first wait: the panel is up before any band.
  QCoro::Task<std::optional<std::string>> task = h.screens().exportFullTree(dashboard, h.trees(), "png");
  // Looked up before anything waits on the task, while the export is still under way.
  auto* busy = h.window().findChild<QWidget*>(QStringLiteral("fullTreeBusy"));
  ASSERT_NE(busy, nullptr);
  EXPECT_TRUE(busy->isVisible());
  auto* label = busy->findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("Drawing the family tree\u2026 0%"));
  EXPECT_EQ(QCoro::waitFor(std::move(task)), std::nullopt);
  screen_test::settle();
  // findChild also finds hidden widgets, so a null result means that the panel has left the window
  // and is not merely out of sight.
  EXPECT_EQ(h.window().findChild<QWidget*>(QStringLiteral("fullTreeBusy")), nullptr);
}

TEST(FullTreeExport, FailedWriteIsThrownAndTheBusyPanelGoes) {
  ShellHarness h;
  DashboardScreen* dashboard = screen_test::openTree(h);
  // The folder does not exist, so the file cannot be opened for writing.
  h.dialogs.saves.push_back(h.path("missing folder/tree"));
  // Turns the exception into its text inside a coroutine, since the export has to be awaited
  // within the try block. If nothing is thrown, the empty text does not contain the expected words
  // and the test fails.
  const auto failure = [&]() -> QCoro::Task<std::string> {
    try {
      co_await h.screens().exportFullTree(dashboard, h.trees(), "png");
    } catch (const std::exception& error) {
      co_return error.what();
    }
    co_return "";
  };
  EXPECT_NE(QCoro::waitFor(failure()).find("Cannot write"), std::string::npos);
  screen_test::settle();
  EXPECT_EQ(h.window().findChild<QWidget*>(QStringLiteral("fullTreeBusy")), nullptr);
}

}  // namespace
