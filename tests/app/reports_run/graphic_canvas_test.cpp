#include "app/reports_run/graphic_canvas.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

#include "app/reports_run/report_engine_runner.h"
#include "app/reports_run/reports_run_support.h"
#include "reports/graphic_svg.h"
#include "reports/rich_document.h"
#include "reports/scene_fixtures.h"

namespace {

using namespace rich_document;
using reports_run_test::encoded;
using reports_run_test::filled;
using reports_run_test::run;
using reports_test::paintOf;
using reports_test::txt;
using reports_test::point;
using reports_test::sceneWith;
using rd_reader::MapPtr;

MapPtr sceneOf(std::vector<ValuePtr> primitives) { return rd_reader::rdAsMap(sceneWith(std::move(primitives))); }

MapPtr sized(double width, double height, std::vector<ValuePtr> primitives = {}) {
  return rd_reader::rdAsMap(rdMap({{"space", rdMap({{"width", rdNumber(width)}, {"height", rdNumber(height)}})},
                                   {"scene", rdSeq(std::move(primitives))}}));
}

// The scene painted at one pixel per unit on a transparent picture.
QImage painted(const MapPtr& scene, QSize size = {420, 594}) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const graphic_canvas::SceneImages images = QCoro::waitFor(graphic_canvas::decodeSceneImages(scene));
  QPainter painter(&image);
  graphic_canvas::paintScene(painter, scene, images);
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

bool blank(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) != 0) return false;
    }
  }
  return true;
}

// The columns that hold ink.
std::pair<int, int> inkColumns(const QImage& image) {
  int first = image.width();
  int last = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 60) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
  }
  return {first, last};
}

ValuePtr rect(double x, double y, double w, double h, ValuePtr fill, std::optional<double> opacity = {}) {
  std::vector<std::pair<std::string, ValuePtr>> entries{{"role", rdSym("rect")}, {"x", rdNumber(x)},
                                                        {"y", rdNumber(y)},      {"width", rdNumber(w)},
                                                        {"height", rdNumber(h)}, {"fill", std::move(fill)}};
  if (opacity) entries.emplace_back("opacity", rdNumber(*opacity));
  return rdMap(std::move(entries));
}

ValuePtr text(const char* content, double x, const char* anchor, double size = 20) {
  return rdMap({{"role", rdSym("text")}, {"x", rdNumber(x)}, {"y", rdNumber(50)}, {"content", txt(content)},
                {"size", rdNumber(size)}, {"anchor", rdSym(anchor)}, {"fill", paintOf("#000000")}});
}

TEST(GraphicCanvasTest, PngSizeAtSixPixelsPerUnitAndTransparentWherePainted) {
  const auto a2 = run(graphic_canvas::renderScenePng(sceneOf({rect(0, 0, 10, 10, paintOf("#ff0000"))})));
  ASSERT_TRUE(a2.value) << a2.error;
  const QImage image = reports_run_test::decoded(*a2.value);
  EXPECT_EQ(image.size(), QSize(2520, 3564));
  EXPECT_EQ(image.pixelColor(30, 30), QColor(255, 0, 0));
  EXPECT_EQ(qAlpha(image.pixel(2000, 3000)), 0);
  const auto letter = run(graphic_canvas::renderScenePng(sized(215.9, 10)));
  ASSERT_TRUE(letter.value);
  EXPECT_EQ(reports_run_test::decoded(*letter.value).size(), QSize(1295, 60));
  // No area, or beyond what a picture can hold: nothing to encode.
  for (const MapPtr& scene : {sized(0, 10), sized(1e7, 10), sized(-5, 10)}) {
    const auto none = run(graphic_canvas::renderScenePng(scene));
    EXPECT_FALSE(none.value);
    EXPECT_EQ(none.error, graphic_canvas::kNotEncoded);
  }
  EXPECT_EQ(graphic_canvas::sceneSize(sized(215.9, 279.4)), QSizeF(215.9, 279.4));
  EXPECT_EQ(graphic_canvas::sceneSize(rd_reader::rdAsMap(rdMap({}))), QSizeF(420, 594));
}

TEST(GraphicCanvasTest, OpacitiesMultiply) {
  const QImage image = painted(sceneOf(
      {rect(0, 0, 20, 20, rdMap({{"paint", txt("#0000ff")}, {"opacity", rdNumber(0.5)}}), 0.5)}));
  EXPECT_EQ(qAlpha(image.pixel(10, 10)), 64);
  EXPECT_EQ(qBlue(image.pixel(10, 10)), 255);
}

TEST(GraphicCanvasTest, ColourTable) {
  const std::pair<const char*, QColor> rows[] = {
      {"#ff8000", QColor(255, 128, 0)},     {"#80ff8000", QColor(255, 128, 0)}, {"#00ff8000", QColor(255, 128, 0)},
      {"#FFF", QColor(0, 15, 255)},        {"red", QColor(Qt::black)},         {"#", QColor(Qt::black)},
      {"#12345g", QColor(Qt::black)},      {"#-12345", QColor(Qt::black)},
      {"#ffffffffffffffffff", QColor(Qt::black)},
  };
  for (const auto& [paint, colour] : rows) EXPECT_EQ(graphic_canvas::detail::colour(paint), colour) << paint;
}

TEST(GraphicCanvasTest, WhatDrawsNothing) {
  const ValuePtr fill = paintOf("#ff0000");
  const ValuePtr line = rdMap({{"role", rdSym("line")}, {"x1", rdNumber(0)}, {"y1", rdNumber(10)},
                               {"x2", rdNumber(400)}, {"y2", rdNumber(10)}, {"fill", fill}});
  const ValuePtr emptyPolygon = rdMap({{"role", rdSym("polygon")}, {"points", rdSeq({})}, {"fill", fill}});
  const ValuePtr elsewhere = rdMap({{"role", rdSym("image")}, {"x", rdNumber(0)}, {"y", rdNumber(0)},
                                    {"width", rdNumber(100)}, {"height", rdNumber(100)},
                                    {"source", txt("https://example.org/a.png")}});
  const ValuePtr noneFill = rect(0, 0, 50, 50, rdMap({{"paint", rdSym("none")}}));
  const ValuePtr unknown = rdMap({{"role", rdSym("star")}, {"fill", fill}});
  EXPECT_TRUE(blank(painted(sceneOf({line, emptyPolygon, elsewhere, noneFill, unknown, txt("not a map")}))));
  // The rest of the scene is painted.
  const QImage image = painted(sceneOf({line, emptyPolygon, elsewhere, rect(100, 100, 10, 10, fill)}));
  EXPECT_EQ(image.pixelColor(105, 105), QColor(255, 0, 0));
}

TEST(GraphicCanvasTest, StrokeWidthDefaultsAndAPolygonCloses) {
  const ValuePtr stroke = rdMap({{"paint", txt("#000000")}});
  const QImage image = painted(sceneOf(
      {rdMap({{"role", rdSym("line")}, {"x1", rdNumber(0)}, {"y1", rdNumber(10.5)}, {"x2", rdNumber(400)},
              {"y2", rdNumber(10.5)}, {"stroke", stroke}}),
       rdMap({{"role", rdSym("polygon")},
              {"points", rdSeq({point(100, 100), point(200, 100), point(200, 200), point(100, 200)})},
              {"fill", paintOf("#00ff00")}})}));
  // 0.4 wide: a faint line, not an opaque one.
  const int alpha = qAlpha(image.pixel(50, 10));
  EXPECT_GT(alpha, 40);
  EXPECT_LT(alpha, 160);
  EXPECT_EQ(image.pixelColor(150, 150), QColor(0, 255, 0));
}

TEST(GraphicCanvasTest, TextAnchorsAndFractionalSizes) {
  const auto [endFirst, endLast] = inkColumns(painted(sceneOf({text("Hallo", 100, "end")})));
  const auto [midFirst, midLast] = inkColumns(painted(sceneOf({text("Hallo", 100, "middle")})));
  const auto [startFirst, startLast] = inkColumns(painted(sceneOf({text("Hallo", 100, "centre")})));
  EXPECT_NEAR(endLast, 100, 3);
  EXPECT_NEAR((midFirst + midLast) / 2.0, 100, 3);
  EXPECT_NEAR(startFirst, 100, 3);
  EXPECT_GT(endFirst, 20);
  EXPECT_GT(startLast, 140);
  // A size of 10.5 is wider than 10 and narrower than 11.
  const auto width = [](double size) {
    const auto [first, last] = inkColumns(painted(sceneOf({text("MMMMMMMMMMMMMMMMMMMM", 10, "start", size)})));
    return last - first;
  };
  EXPECT_LT(width(10), width(10.5));
  EXPECT_LT(width(10.5), width(11));
}

TEST(GraphicCanvasTest, EachSourceDecodedOnceAndBothDrawn) {
  const std::string picture = "data:image/png;base64," +
                              QByteArray::fromStdString(encoded(filled(4, 4, Qt::red), "PNG")).toBase64().toStdString();
  const auto image = [&picture](double x) {
    return rdMap({{"role", rdSym("image")}, {"x", rdNumber(x)}, {"y", rdNumber(0)}, {"width", rdNumber(20)},
                  {"height", rdNumber(20)}, {"source", txt(picture)}});
  };
  const MapPtr scene = sceneOf({image(0), rdMap({{"role", rdSym("group")}, {"children", rdSeq({image(100)})}}),
                                rdMap({{"role", rdSym("image")}, {"source", txt("data:image/png;base64,!!")}})});
  const graphic_canvas::SceneImages images = QCoro::waitFor(graphic_canvas::decodeSceneImages(scene));
  EXPECT_EQ(images.size(), 1u);
  const QImage shown = painted(scene);
  EXPECT_EQ(shown.pixelColor(10, 10), QColor(255, 0, 0));
  EXPECT_EQ(shown.pixelColor(110, 10), QColor(255, 0, 0));
}

TEST(GraphicCanvasTest, DataUriTable) {
  const std::pair<const char*, std::optional<std::string>> rows[] = {
      {"data:image/png;base64,TWFu", std::string("Man")},
      {"data:;base64,TQ==", std::string("M")},
      {"data:text/plain,Man", std::nullopt},
      {"data:image/png;base64", std::nullopt},
      {"DATA:image/png;base64,TWFu", std::nullopt},
      {"data:image/png;base64,TW!u", std::nullopt},
      {"https://example.org/x.png", std::nullopt},
  };
  for (const auto& [text, bytes] : rows) EXPECT_EQ(graphic_canvas::bytesOfDataUri(text), bytes) << text;
}

// Long thin strokes and polygons crossing the whole sheet at steep angles:
// drawn near a picture's edge or a clip, Qt places their edges differently.
MapPtr crossingScene() {
  std::vector<ValuePtr> primitives{rect(0, 0, 420, 594, paintOf("#f1e8d6"))};
  for (int i = 0; i < 12; ++i) {
    const double x = 10 + 33.3 * i;
    primitives.push_back(rdMap({{"role", rdSym("polyline")},
                                {"points", rdSeq({point(x, 1.3), point(x + 17.7 - 3 * i, 590.1), point(x + 40, 300)})},
                                {"stroke", rdMap({{"paint", txt("#2b2118")}, {"width", rdNumber(0.3 + 0.5 * i)}})}}));
    primitives.push_back(rdMap({{"role", rdSym("polygon")},
                                {"points", rdSeq({point(x, 590), point(x + 3.1, 2.2), point(x + 9.7, 590)})},
                                {"fill", rdMap({{"paint", txt("#4c6b39")}, {"opacity", rdNumber(0.6)}})}}));
    primitives.push_back(rdMap({{"role", rdSym("ellipse")}, {"cx", rdNumber(x)}, {"cy", rdNumber(50.0 * i)},
                                {"rx", rdNumber(14.2)}, {"ry", rdNumber(31.7)}, {"fill", paintOf("#c19a5b")},
                                {"stroke", rdMap({{"paint", txt("#5b4228")}, {"width", rdNumber(0.2)}})}}));
    primitives.push_back(text("Hallo Welt", x, "start", 7.5 + i));
  }
  return rd_reader::rdAsMap(sceneWith(std::move(primitives)));
}

// The same lying down: long strokes and polygons across the sheet, which
// bands of rows share out better than bands of columns.
MapPtr acrossScene() {
  std::vector<ValuePtr> primitives{rect(0, 0, 420, 594, paintOf("#f1e8d6"))};
  for (int i = 0; i < 12; ++i) {
    const double y = 14 + 47.3 * i;
    primitives.push_back(rdMap({{"role", rdSym("polyline")},
                                {"points", rdSeq({point(1.3, y), point(418.1, y + 17.7 - 3 * i), point(210, y + 40)})},
                                {"stroke", rdMap({{"paint", txt("#2b2118")}, {"width", rdNumber(0.3 + 0.5 * i)}})}}));
    primitives.push_back(rdMap({{"role", rdSym("polygon")},
                                {"points", rdSeq({point(417, y), point(2.2, y + 3.1), point(417, y + 9.7)})},
                                {"fill", rdMap({{"paint", txt("#4c6b39")}, {"opacity", rdNumber(0.6)}})}}));
    primitives.push_back(text("Hallo Welt", 20 + 31.4 * i, "start", 7.5 + i));
  }
  return rd_reader::rdAsMap(sceneWith(std::move(primitives)));
}

// Painting in bands gives the very pixels of painting in one piece, for every
// kind of element, at sizes whose bands end at fractions of a scene unit, in
// bands of columns (the standing strokes, the wall chart's crown) and of rows
// (the lying ones).
TEST(GraphicCanvasTest, BandsPaintThePixelsOfOnePiece) {
  ReportOptions options;
  options.type = ReportType::wallChart;
  const RichReport chart = ReportEngine::build(reports_run_test::hallFamily(), "I1", options, std::nullopt, {});
  const std::pair<const char*, MapPtr> scenes[] = {
      {"every role", rd_reader::rdAsMap(reports_test::everyRoleScene())},
      {"crossing", crossingScene()},
      {"across", acrossScene()},
      {"wall chart", graphic_svg::sceneOf(chart)},
  };
  // The painting threads set up as the reports pane sets them up, and given
  // each list's fonts, paint as fresh ones do.
  graphic_canvas::warmPainters();
  for (const auto& [name, scene] : scenes) {
    ASSERT_TRUE(scene) << name;
    const graphic_canvas::PaintList list(scene);
    list.preparePainters();
    const graphic_canvas::SceneImages images = QCoro::waitFor(graphic_canvas::decodeSceneImages(scene));
    const QSizeF size = graphic_canvas::sceneSize(scene);
    for (const int width : {333, 640}) {
      const double scale = width / size.width();
      const QTransform toPixels = QTransform::fromScale(scale, scale);
      QImage whole(width, static_cast<int>(std::ceil(size.height() * scale)), QImage::Format_ARGB32_Premultiplied);
      whole.fill(Qt::white);
      {
        QPainter painter(&whole);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setTransform(toPixels);
        list.paint(painter, images);
      }
      for (const int bands : {1, 3, 7}) {
        QImage banded(whole.size(), whole.format());
        banded.fill(Qt::white);
        list.paintInBands(banded, toPixels, images, bands);
        EXPECT_TRUE(banded == whole) << name << " at " << width << " px in " << bands << " bands";
      }
    }
  }
}

TEST(SceneViewTest, ScalesToFitAndRepaintsWhenPicturesArrive) {
  const std::string picture = "data:image/png;base64," +
                              QByteArray::fromStdString(encoded(filled(4, 4, Qt::red), "PNG")).toBase64().toStdString();
  SceneView view(sceneOf({rdMap({{"role", rdSym("image")}, {"x", rdNumber(0)}, {"y", rdNumber(0)},
                                 {"width", rdNumber(20)}, {"height", rdNumber(20)}, {"source", txt(picture)}})}));
  view.resize(300, 600);
  EXPECT_DOUBLE_EQ(view.scale(), 300.0 / 420.0);
  EXPECT_EQ(view.heightForWidth(420), 594);
  EXPECT_TRUE(view.images().empty());
  view.show();
  QTRY_COMPARE(view.images().size(), std::size_t{1});
  const int before = view.paints();
  QTRY_VERIFY(view.paints() > before || before > 0);
  const QImage grabbed = view.grab().toImage();
  EXPECT_EQ(grabbed.pixelColor(5, 5), QColor(255, 0, 0));
}

// The wall chart painted here and by rsvg-convert from its SVG agree at a low
// resolution, up to the fonts' and smoothing's small differences.
TEST(GraphicCanvasTest, WallChartMatchesTheSvgRenderer) {
  if (QProcess::execute(QStringLiteral("rsvg-convert"), {QStringLiteral("--version")}) != 0) {
    GTEST_SKIP() << "rsvg-convert is not installed";
  }
  ReportOptions options;
  options.type = ReportType::wallChart;
  const RichReport chart = ReportEngine::build(reports_run_test::hallFamily(), "I1", options, std::nullopt, {});
  const MapPtr scene = graphic_svg::sceneOf(chart);
  ASSERT_TRUE(scene);
  const QSize size(210, 297);
  QImage ours(size, QImage::Format_ARGB32_Premultiplied);
  ours.fill(Qt::white);
  {
    QPainter painter(&ours);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.scale(0.5, 0.5);
    graphic_canvas::paintScene(painter, scene, {});
  }
  QTemporaryDir tmp;
  const QString svgPath = tmp.filePath(QStringLiteral("chart.svg"));
  const QString pngPath = tmp.filePath(QStringLiteral("chart.png"));
  QFile svg(svgPath);
  ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
  svg.write(QByteArray::fromStdString(*graphic_svg::renderReportSvg(chart)));
  svg.close();
  ASSERT_EQ(QProcess::execute(QStringLiteral("rsvg-convert"),
                              {QStringLiteral("-w"), QString::number(size.width()), QStringLiteral("-h"),
                               QString::number(size.height()), QStringLiteral("-b"), QStringLiteral("white"),
                               QStringLiteral("-o"), pngPath, svgPath}),
            0);
  const QImage theirs = QImage(pngPath).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(theirs.size(), size);
  const QImage mine = ours.convertToFormat(QImage::Format_ARGB32);
  double total = 0;
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      const QRgb a = mine.pixel(x, y);
      const QRgb b = theirs.pixel(x, y);
      total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    }
  }
  const double mean = total / (3.0 * size.width() * size.height());
  RecordProperty("mean_difference", std::to_string(mean));
  std::cout << "mean difference against rsvg-convert: " << mean << " of 255\n";
  EXPECT_LT(mean, 6.0);
}

}  // namespace
