// The chart painter's short cut must not change the picture: a curve cut to
// the view strokes the view as the whole curve does, and a frame painted
// through a clip shows what the whole canvas shows there.
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart/family_tree_svg.h"
#include "screens/chart/family_chart_painter.h"
#include "theme/app_theme.h"

namespace {

QImage blank(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

int channelDifference(QRgb p, QRgb q) {
  return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                   std::abs(qAlpha(p) - qAlpha(q))});
}

// The pixels of `a` that `b` shows nowhere within `distance` pixels (no
// channel more than 40 apart), and the same the other way round: ink
// missing, added or moved further. Two strokes of one curve differ by a shade
// here and there, as each is flattened into straight pieces of its own.
int pixelsAstray(const QImage& a, const QImage& b, int distance = 1) {
  const auto astray = [&](const QImage& from, const QImage& to) {
    int count = 0;
    for (int y = 0; y < from.height(); ++y) {
      for (int x = 0; x < from.width(); ++x) {
        bool near = false;
        for (int dy = -distance; dy <= distance && !near; ++dy) {
          for (int dx = -distance; dx <= distance && !near; ++dx) {
            const int u = x + dx, v = y + dy;
            if (u < 0 || v < 0 || u >= to.width() || v >= to.height()) continue;
            near = channelDifference(from.pixel(x, y), to.pixel(u, v)) <= 40;
          }
        }
        count += !near;
      }
    }
    return count;
  };
  return astray(a, b) + astray(b, a);
}

// One curve stroked whole and cut to `keep`, both seen through `clip` (canvas
// units) at `scale`.
struct CurveView {
  const char* what;
  ChartPoint start;
  ChartPoint end;
  QRectF clip;
  double scale;
};

QImage strokeThrough(const CurveView& v, const QPainterPath& path) {
  QImage image = blank((v.clip.size() * v.scale).toSize());
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(v.scale, v.scale);
  painter.translate(-v.clip.topLeft());
  painter.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(path);
  return image;
}

TEST(FamilyChartPainter, ACurveCutToTheViewStrokesTheViewAsTheWholeCurve) {
  const CurveView views[] = {
      {"far wider than the view, crossing it", {-400000, 300}, {500000, 552}, {-300, 0, 1920, 1080}, 1},
      {"leaving the view to the right", {100, 300}, {90000, 552}, {0, 0, 1920, 1080}, 1},
      {"zoomed out", {-40000, 300}, {60000, 552}, {-2000, 0, 9600, 5400}, 0.2},
      {"zoomed in, one end in view", {700, 400}, {-30000, 652}, {500, 350, 768, 432}, 2.5},
      {"upwards", {-50000, 552}, {80000, 300}, {-300, 0, 1920, 1080}, 1},
  };
  for (const CurveView& v : views) {
    const QPainterPath whole = family_chart_painter::curvePath(v.start, v.end);
    const QRectF keep = v.clip.adjusted(-4, -4, 4, 4);
    const QPainterPath cut = family_chart_painter::curvePathWithin(v.start, v.end, keep);
    EXPECT_EQ(pixelsAstray(strokeThrough(v, cut), strokeThrough(v, whole)), 0) << v.what;
    // What is left reaches at most a quarter of the view's longer side beyond it.
    const double quarter = std::max(keep.width(), keep.height()) / 4;
    const QRectF reach = keep.adjusted(-quarter, -quarter, quarter, quarter);
    EXPECT_FALSE(cut.isEmpty()) << v.what;
    EXPECT_TRUE(reach.contains(cut.boundingRect())) << v.what;
  }
}

TEST(FamilyChartPainter, ACurveIsCutIntoOneLinePerVisit) {
  const QRectF keep(0, 0, 1000, 1000);
  struct Case {
    const char* what;
    ChartPoint start;
    ChartPoint end;
    int lines;
  };
  const Case cases[] = {
      {"wholly inside", {100, 100}, {300, 400}, 1},
      {"wholly outside", {2000, 100}, {3000, 400}, 0},
      {"crossing once", {-50000, 100}, {50000, 900}, 1},
      {"an upright line", {500, -5000}, {500, 6000}, 1},
  };
  for (const Case& c : cases) {
    const QPainterPath cut = family_chart_painter::curvePathWithin(c.start, c.end, keep);
    int lines = 0;
    for (int i = 0; i < cut.elementCount(); ++i) lines += cut.elementAt(i).isMoveTo();
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

// Curves alone, on the page's colour, painted by `paintCanvas` at `scale`
// (onto a picture of `ratio` device pixels per pixel) and stroked by the
// painter with the chart's pen.
struct CurveFrame {
  double scale;
  double ratio;
};

QImage curvesOnPage(const ChartScene& scene, CurveFrame f, bool byPainter) {
  QImage image((QSizeF(480, 300) * f.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(f.ratio);
  image.fill(QColor(0xF5, 0xED, 0xD8));
  QPainter painter(&image);
  painter.translate(20, 20);
  painter.scale(f.scale, f.scale);
  if (byPainter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xCF, 0xB8, 0x8A), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const ChartCurve& c : scene.curves) painter.drawPath(family_chart_painter::curvePath(c.start, c.end));
  } else {
    family_chart_painter::TextCache texts;
    family_chart_painter::paintCanvas(painter, scene, texts);
  }
  return image;
}

// Zoomed out, where the pen is a pixel wide or less on the device, the curves
// are drawn by hand; they must look like the painter's own stroke: level,
// steep, upwards and bent, one over another. Closer in, the painter strokes
// them itself, to the pixel.
TEST(FamilyChartPainter, ZoomedOutCurvesLookAsThePainterStrokesThem) {
  ChartScene scene;
  scene.curves = {{{0, 0}, {2200, 252}},    {{0, 0}, {2150, 252}},  {{300, 600}, {340, 1300}},
                  {{900, 1300}, {100, 40}}, {{1200, 0}, {1260, 0}}, {{1500, 100}, {1400, 1350}},
                  {{0, 700}, {2300, 700}}};
  const CurveFrame frames[] = {{0.2, 1}, {0.35, 1}, {0.6, 1}, {0.2, 2}, {0.3, 1.5}};
  for (const CurveFrame f : frames) {
    const QImage own = curvesOnPage(scene, f, false);
    const QImage stroked = curvesOnPage(scene, f, true);
    EXPECT_EQ(pixelsAstray(own, stroked), 0) << "scale " << f.scale << " ratio " << f.ratio;
    // As much ink, give or take the rounding of so faint a line (at 0.2 it is
    // a dozen shades darker than the page).
    const auto ink = [](const QImage& image) {
      double sum = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) sum += 0xF5 - qRed(image.pixel(x, y));
      }
      return sum;
    };
    EXPECT_NEAR(ink(own), ink(stroked), 0.12 * ink(stroked)) << "scale " << f.scale << " ratio " << f.ratio;
  }
  for (const CurveFrame f : {CurveFrame{0.7, 1}, CurveFrame{1, 1}, CurveFrame{2.5, 1}, CurveFrame{0.5, 2}}) {
    EXPECT_EQ(curvesOnPage(scene, f, false), curvesOnPage(scene, f, true)) << "scale " << f.scale;
  }
}

// A widget painting curves through the chart painter as the diagram does:
// the page, then the canvas at `scale` through the part being repainted.
class CurvesWidget : public QWidget {
 public:
  CurvesWidget(ChartScene scene, double scale, QWidget* parent)
      : QWidget(parent), scene_(std::move(scene)), scale_(scale) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(0xF5, 0xED, 0xD8));
    painter.scale(scale_, scale_);
    const QRectF shown = event->rect();
    const QRectF clip(shown.topLeft() / scale_, shown.size() / scale_);
    family_chart_painter::TextCache texts;
    family_chart_painter::paintCanvas(painter, scene_, texts, clip);
  }

 private:
  ChartScene scene_;
  double scale_;
};

double inkWithin(const QImage& image, const QRect& area) {
  double sum = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) sum += 0xF5 - qRed(image.pixel(x, y));
  }
  return sum;
}

// A widget inside a window paints into the window's picture, away from its
// corner: the hand-drawn curves must still reach every part of the widget.
TEST(FamilyChartPainter, ZoomedOutCurvesReachAllOfAWidgetInsideAWindow) {
  ChartScene scene;
  for (int i = 0; i < 8; ++i) scene.curves.push_back({{100.0 + 250 * i, 50}, {2100.0 - 200 * i, 1150}});
  QWidget window;
  window.resize(700, 450);
  auto* view = new CurvesWidget(scene, 0.2, &window);
  view->setGeometry(250, 180, 440, 260);
  QImage alone(view->size(), QImage::Format_ARGB32_Premultiplied);
  view->render(&alone);
  QImage whole(window.size(), QImage::Format_ARGB32_Premultiplied);
  window.render(&whole);
  const QImage inWindow = whole.copy(view->geometry());
  const QRect quarters[] = {{0, 0, 220, 130}, {220, 0, 220, 130}, {0, 130, 220, 130}, {220, 130, 220, 130}};
  for (const QRect& quarter : quarters) {
    ASSERT_GT(inkWithin(alone, quarter), 100) << "the scene covers every quarter";
    EXPECT_NEAR(inkWithin(inWindow, quarter), inkWithin(alone, quarter), 0.02 * inkWithin(alone, quarter))
        << quarter.x() << "," << quarter.y();
  }
}

// A couple with many children: the curves to the outer children run far
// beyond a view of the middle.
GedcomDocument wideFamily(int children) {
  GedcomDocument::Fields fields;
  GedcomFamily::Fields family{.id = "@F@", .husbandId = "@H@", .wifeId = "@W@"};
  const auto add = [&](const std::string& id, GedcomIndividual::Fields person) {
    person.id = id;
    fields.individuals.insertOrAssign(id, GedcomIndividual(std::move(person)));
  };
  add("@H@", {.givenName = "Paul", .surname = "Smith", .sex = "M", .spouseFamilyIds = {"@F@"}});
  add("@W@", {.givenName = "Mary", .surname = "Jones", .sex = "F", .spouseFamilyIds = {"@F@"}});
  for (int i = 0; i < children; ++i) {
    const std::string id = "@C" + std::to_string(i) + "@";
    add(id, {.givenName = "Child " + std::to_string(i),
             .surname = "Smith",
             .birth = GedcomEvent(GedcomEvent::Fields{.date = "1900"}),
             .childFamilyIds = {"@F@"}});
    family.childrenIds.push_back(id);
  }
  fields.families.insertOrAssign("@F@", GedcomFamily(std::move(family)));
  return GedcomDocument(std::move(fields));
}

TEST(FamilyChartPainter, AFrameThroughAClipShowsWhatTheWholeCanvasShowsThere) {
  const GedcomDocument doc = wideFamily(60);
  FamilyTreeState state("@H@");
  const ChartScene& scene = state.build(doc);
  ASSERT_GT(scene.width, 9000);
  struct View {
    double scale;
    QPointF centre;
  };
  for (const View view : {View{1, {scene.width / 2, 250}}, View{0.2, {scene.width / 2, 250}},
                          View{2.5, {scene.width / 2 + 700, 300}}}) {
    const QSize size(480, 300);
    const QRectF clip(view.centre.x() - size.width() / 2 / view.scale, view.centre.y() - size.height() / 2 / view.scale,
                      size.width() / view.scale, size.height() / view.scale);
    const auto paint = [&](const QRectF& paintClip) {
      QImage image = blank(size);
      QPainter painter(&image);
      painter.scale(view.scale, view.scale);
      painter.translate(-clip.topLeft());
      family_chart_painter::TextCache texts;
      family_chart_painter::paintCanvas(painter, scene, texts, paintClip);
      return image;
    };
    // The whole curves, flattened from far away, may lie a pixel off.
    EXPECT_EQ(pixelsAstray(paint(clip), paint(QRectF()), 2), 0) << "scale " << view.scale;
  }
}

// The content of the first `<text>` element of the SVG whose attributes
// include `attribute`; empty when there is none.
std::string svgText(const std::string& svg, const std::string& attribute) {
  std::size_t at = 0;
  while ((at = svg.find("<text ", at)) != std::string::npos) {
    const std::size_t open = svg.find('>', at);
    const std::size_t close = svg.find("</text>", open);
    if (svg.substr(at, open - at).find(attribute) != std::string::npos) return svg.substr(open + 1, close - open - 1);
    at = close;
  }
  return {};
}

// A card's name and surname lines, on screen, in the PNG (the same painter)
// and in the SVG: cut at their end with "…" to the card's text width, never at
// their start, whatever the script. The lines fit as a painter lays them out
// (the application's font has letter spacing of its own, which a line
// measured without it would gain when drawn, spilling past the card on both
// sides, and the clip to the card then took its first letter).
TEST(FamilyChartPainter, ALongNameIsCutAtItsEndToTheCardAlikeInThePainterAndTheSvg) {
  using family_chart_painter::kTextWidth;
  using family_tree_diagram::CardLine;
  struct Case {
    const char* what;
    std::string given;
    std::string surname;
    bool cut;
  };
  const Case cases[] = {
      {"short", "Ann", "Smith", false},
      {"long Latin", "Henry William Frederick Albert", "Mountbatten-Windsor-Battenberg", true},
      {"long right-to-left", "\u05D0\u05D1\u05E8\u05D4\u05DD \u05D9\u05E6\u05D7\u05E7 \u05D1\u05DF "
                             "\u05D9\u05E2\u05E7\u05D1 \u05DE\u05E9\u05D4 \u05D0\u05D4\u05E8\u05DF "
                             "\u05D3\u05D5\u05D3",
       "\u05D4\u05DC\u05D5\u05D9", true},
      {"long CJK", "\u611B\u65B0\u89BA\u7F85\u6EA5\u5100\u611B\u65B0\u89BA\u7F85\u6EA5\u5100\u611B\u65B0"
                   "\u89BA\u7F85\u6EA5\u5100",
       "\u611B\u65B0\u89BA\u7F85", true},
  };
  QImage device = blank(QSize(200, 40));
  QPainter painter(&device);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GedcomIndividual person(
        GedcomIndividual::Fields{.id = "@I@", .givenName = c.given, .surname = c.surname, .sex = "M"});
    const auto texts = family_chart_painter::cardTexts(person);
    const QString given = QString::fromStdString(c.given);
    EXPECT_EQ(texts.name.front(), given.front());
    EXPECT_EQ(texts.name.endsWith(QChar(0x2026)), c.cut);
    if (!c.cut) {
      EXPECT_EQ(texts.name, given);
    }
    // Laid out as the painter lays it out, centred in the card's text width.
    for (const auto& [line, text] : {std::pair{CardLine::name, texts.name}, {CardLine::surname, texts.surname}}) {
      painter.setFont(family_chart_painter::lineFont(line));
      const QRectF box(0, 0, kTextWidth, 20);
      const QRectF laid = painter.boundingRect(box, Qt::AlignCenter, text);
      EXPECT_GE(laid.left(), box.left() - 0.01) << text.toStdString();
      EXPECT_LE(laid.right(), box.right() + 0.01) << text.toStdString();
    }

    // The SVG writer, handed the painter's measure, writes the same lines and
    // keeps the full name as the card's title.
    const GedcomDocument doc(GedcomDocument::Fields{.individuals = {{"@I@", person}}});
    FamilyTreeState state("@I@");
    state.build(doc);
    const std::string svg =
        family_tree_diagram::buildFamilyTreeSvg(doc, *state.lastLayout(), "@I@", state.lastVisibleFams(),
                                                state.lastVisibleIds(), family_chart_painter::fitCardLine);
    EXPECT_EQ(svgText(svg, R"(font-size="11")"), texts.name.toStdString());
    EXPECT_EQ(svgText(svg, R"(letter-spacing="0.8")"), texts.surname.toStdString());
    EXPECT_NE(svg.find("<title>" + c.given + " " + c.surname), std::string::npos);
  }
}

}  // namespace
