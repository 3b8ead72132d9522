#include "screens/chart/full_tree_export.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

#include "chart/full_tree_layout.h"
#include "screens/support/screen_harness.h"

namespace {

using screen_test::ShellHarness;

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

TEST(FullTreePng, EmptyTreeIsBackgroundOnly) {
  const QImage picture = decoded(QCoro::waitFor(family_tree_diagram::renderFullTreePng(GedcomDocument())));
  ASSERT_EQ(picture.size(), QSize(96, 192));
  for (int y = 0; y < picture.height(); ++y) {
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
  const FamilyLayout layout = family_tree_diagram::computeFullLayout(doc);
  std::vector<double> reported;
  const QImage picture = decoded(QCoro::waitFor(
      family_tree_diagram::renderFullTreePng(doc, [&](double done) { reported.push_back(done); })));
  ASSERT_EQ(picture.size(), family_tree_diagram::pngPixelSize(layout.width(), layout.height()));
  EXPECT_EQ(picture.pixel(2, 2), 0xFFF5EDD8u);
  // Inside a card, below its texts: the paper fill.
  const ChartPoint child = layout.nodePos().at("@I3@");
  EXPECT_EQ(picture.pixel(int((child.x + 10) * 2), int((child.y + 106) * 2)), 0xFFFCF8EFu);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.front(), 0);
  EXPECT_EQ(reported.back(), 1);
}

// Paints one card at scale 2 over white and gives the columns, in layout
// units, where the name's row holds dark ink.
std::pair<double, double> nameInk(const GedcomIndividual& person) {
  QImage picture(2 * 180, 2 * 112, QImage::Format_ARGB32);
  picture.fill(Qt::white);
  {
    QPainter painter(&picture);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.scale(2, 2);
    family_tree_diagram::paintCard(painter, person, QPointF(25, 0));
  }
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
  return {left / 2.0 - 25, (right + 1) / 2.0 - 25};
}

TEST(FullTreePng, LongGivenNameIsCutWithin114) {
  const GedcomIndividual person(GedcomIndividual::Fields{.id = "@I1@", .givenName = QString(60, QChar(u'W')).toStdString(),
                                                         .surname = "Smith"});
  const auto [left, right] = nameInk(person);
  EXPECT_GE(left, 65 - 57 - 0.5);
  EXPECT_LE(right, 65 + 57 + 0.5);
  EXPECT_GT(right - left, 90) << "the cut name still fills the line";
  const QFontMetricsF metrics(TextStyle{app_theme::kLato, 11, 700, std::nullopt, 0}.font());
  EXPECT_TRUE(metrics.elidedText(QString(60, QChar(u'W')), Qt::ElideRight, 114).endsWith(QChar(0x2026)));
}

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
  const std::vector<Case> cases = {
      {"png", "tree", "tree", "tree.png"},
      {"svg", "tree", "tree", "tree.svg"},
      {"svg", "Chart.SVG", "Chart.SVG", "Chart.SVG"},
      {"png", std::nullopt, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.chosen.value_or("cancel"));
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
      EXPECT_EQ(bytes, family_tree_diagram::buildFullTreeSvg(*h.trees().document()));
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
  auto* busy = h.window().findChild<QWidget*>(QStringLiteral("fullTreeBusy"));
  ASSERT_NE(busy, nullptr);
  EXPECT_TRUE(busy->isVisible());
  auto* label = busy->findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("Drawing the family tree\u2026 0%"));
  EXPECT_EQ(QCoro::waitFor(std::move(task)), std::nullopt);
  screen_test::settle();
  EXPECT_EQ(h.window().findChild<QWidget*>(QStringLiteral("fullTreeBusy")), nullptr);
}

TEST(FullTreeExport, FailedWriteIsThrownAndTheBusyPanelGoes) {
  ShellHarness h;
  DashboardScreen* dashboard = screen_test::openTree(h);
  h.dialogs.saves.push_back(h.path("missing folder/tree"));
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
