#include "app/reports_run/graphic_canvas.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QCoro/QCoroTimer>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "app/platform/app_errors.h"
#include "app/reports_run/png_encoding.h"
#include "base/base64.h"
#include "reports/graphic_svg.h"

namespace graphic_canvas {

namespace {

using rd_reader::MapPtr;
using rd_reader::rdAsDouble;
using rd_reader::rdAsMap;
using rd_reader::rdAsSeq;
using rd_reader::rdAsText;
using rd_reader::rdGet;
using rd_reader::rdSymbolName;
using rd_reader::rdUnwrap;
using rd_reader::ValuePtr;

// Texts are laid out at this pixel size and scaled to theirs, so a size of any
// fraction paints exactly.
constexpr double kTextReference = 100;

double at(const MapPtr& map, std::string_view key) { return graphic_svg::detail::number(map, key); }

double numberOr(const MapPtr& map, std::string_view key, double fallback) {
  return rdAsDouble(rdGet(map, key)).value_or(fallback);
}

std::optional<std::string> paintText(const MapPtr& part) {
  if (!part) return std::nullopt;
  return rdAsText(rdGet(part, "paint"));
}

QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 0.0));
  return colour;
}

// A point's first "x" and first "y" as numbers, 0 when missing or not a
// number, read in one pass over its entries.
QPointF pointOf(const ValuePtr& point) {
  const ValuePtr unwrapped = rdUnwrap(point);
  const auto* map = pelvox::as<pelvox::UMap>(unwrapped);
  if (!map) return {};
  std::optional<double> x;
  std::optional<double> y;
  for (const auto& entry : map->entries()) {
    const std::string& key = entry.key.text();
    if (!x && key == "x") x = rdAsDouble(entry.value).value_or(0.0);
    else if (!y && key == "y") y = rdAsDouble(entry.value).value_or(0.0);
    if (x && y) break;
  }
  return {x.value_or(0.0), y.value_or(0.0)};
}

// The chart's shields and limbs hold tens of thousands of points: they are
// read in place, without copying the sequence.
QPolygonF pointsOf(const MapPtr& map) {
  QPolygonF polygon;
  const ValuePtr points = rdUnwrap(rdGet(map, "points"));
  const auto* seq = pelvox::as<pelvox::USeq>(points);
  if (!seq) return polygon;
  const auto items = seq->items();
  polygon.reserve(static_cast<qsizetype>(items.size()));
  for (const ValuePtr& point : items) polygon.append(pointOf(point));
  return polygon;
}

void collectSources(const std::vector<ValuePtr>& elements, SceneImages& images, int depth) {
  for (const ValuePtr& element : elements) {
    const MapPtr map = rdAsMap(element);
    if (!map) continue;
    const std::string role = rdSymbolName(rdGet(map, "role")).value_or("");
    if (role == "group") {
      if (depth < graphic_svg::detail::kMaxGroupDepth) collectSources(rdAsSeq(rdGet(map, "children")), images, depth + 1);
    } else if (role == "image") {
      const std::optional<std::string> source = rdAsText(rdGet(map, "source"));
      if (!source || images.count(*source)) continue;
      // Marked as seen even when it gives no picture, so it is decoded once.
      QImage picture;
      if (auto bytes = bytesOfDataUri(*source)) picture = detail::decodePicture(*bytes);
      images.emplace(*source, std::move(picture));
    }
  }
}

// A transparent premultiplied picture. A large one (an A1 sheet is some 70 MB,
// a preview a few) is mapped on Linux in huge pages the kernel hands out
// zeroed (transparent), which spares a page fault for every 4 KB, some
// microseconds each, and a pass that clears it. The mapping starts on a huge
// page's boundary, or a picture of a few megabytes would get none.
QImage transparentRaster(int width, int height) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (width > 0 && height > 0 && bytes >= kHugePage) {
    const std::size_t mapped = (bytes + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
    void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
      const auto address = reinterpret_cast<std::uintptr_t>(memory);
      auto* start = reinterpret_cast<uchar*>((address + kHugePage - 1) / kHugePage * kHugePage);
      madvise(start, mapped - static_cast<std::size_t>(start - static_cast<uchar*>(memory)), MADV_HUGEPAGE);
      struct Mapping {
        void* memory;
        std::size_t bytes;
      };
      auto* mapping = new Mapping{memory, mapped};
      QImage raster(
          start, width, height, static_cast<qsizetype>(width) * 4, QImage::Format_ARGB32_Premultiplied,
          [](void* info) {
            auto* unmapped = static_cast<Mapping*>(info);
            munmap(unmapped->memory, unmapped->bytes);
            delete unmapped;
          },
          mapping);
      if (!raster.isNull()) return raster;
      munmap(memory, mapped);
      delete mapping;
    }
  }
#endif
  QImage raster(width, height, QImage::Format_ARGB32_Premultiplied);
  if (!raster.isNull()) raster.fill(Qt::transparent);
  return raster;
}

// At most this many bands paint a scene at once, each at least so many pixels
// across (the picture's longer side shared out).
constexpr int kMaxBands = 4;
constexpr int kMinBandPixels = 64;
// How far beyond its box, in pixels, a step may paint: antialiasing and thin
// strokes drawn a pixel wide reach a little beyond.
constexpr double kBandMargin = 2;
// What Qt's raster painting costs, in microseconds, as measured on a wall
// chart: a step, a pixel of a shape's box's width and height, a pixel of its
// area blended (a fill that is not opaque, a picture), a text line and a pixel
// of its size for each letter.
constexpr double kStepCost = 0.5;
constexpr double kOutlineCost = 0.1;
constexpr double kBlendCost = 0.006;
constexpr double kTextCost = 4;
constexpr double kGlyphCost = 0.09;

// The threads that paint bands, one per band: the calling thread only waits,
// so the fonts of a scene are loaded on these threads alone. They live as
// long as the application, so each keeps its fonts' glyphs between paints,
// and end with it, while its fonts are still there to let go of.
QThreadPool& bandPool() {
  static QPointer<QThreadPool> pool;
  if (!pool) {
    pool = new QThreadPool(QCoreApplication::instance());
    pool->setMaxThreadCount(kMaxBands);
    pool->setExpiryTimeout(-1);
  }
  return *pool;
}

// Runs `work` once on each of the band threads, and returns at once. Each run
// waits until all have started, so no thread takes two; a run that waits in
// vain (a thread the pool could not start) goes on after a moment, so a paint
// queued behind never waits for ever.
void onEveryBandThread(std::function<void()> work) {
  struct Gathering {
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
  };
  auto gathering = std::make_shared<Gathering>();
  auto shared = std::make_shared<std::function<void()>>(std::move(work));
  for (int index = 0; index < kMaxBands; ++index) {
    bandPool().start([gathering, shared] {
      {
        std::unique_lock lock(gathering->mutex);
        ++gathering->count;
        gathering->arrived.notify_all();
        gathering->arrived.wait_for(lock, std::chrono::milliseconds(250),
                                    [&] { return gathering->count >= kMaxBands; });
      }
      (*shared)();
    });
  }
}

}  // namespace

// Reads the scene's elements into steps, in the order they are painted.
struct PaintList::Reader {
  std::vector<Step>& steps;

  // The fill and the stroke of a primitive, each when its paint is a text.
  Shape paints(QPainterPath path, const MapPtr& primitive, double opacity, bool strokesOnly) const {
    Shape shape;
    shape.path = std::move(path);
    const MapPtr fill = rdAsMap(rdGet(primitive, "fill"));
    if (auto text = paintText(fill); text && !strokesOnly) {
      shape.fill = withAlpha(detail::colour(*text), opacity * numberOr(fill, "opacity", 1));
    }
    const MapPtr stroke = rdAsMap(rdGet(primitive, "stroke"));
    if (auto text = paintText(stroke)) {
      const std::string cap = rdSymbolName(rdGet(stroke, "cap")).value_or("");
      const std::string join = rdSymbolName(rdGet(stroke, "join")).value_or("");
      QPen pen(withAlpha(detail::colour(*text), opacity * numberOr(stroke, "opacity", 1)));
      pen.setWidthF(numberOr(stroke, "width", 0.4));
      pen.setCapStyle(cap == "round" ? Qt::RoundCap : cap == "square" ? Qt::SquareCap : Qt::FlatCap);
      pen.setJoinStyle(join == "round" ? Qt::RoundJoin : join == "bevel" ? Qt::BevelJoin : Qt::MiterJoin);
      shape.stroke = pen;
    }
    return shape;
  }

  // The box a shape paints within: its outline's, widened by its pen (a
  // miter or a square cap reaches at most a pen's width beyond it).
  static QRectF boundsOf(const Shape& shape, const QRectF& outline) {
    const double margin = shape.stroke ? shape.stroke->widthF() * std::max(1.0, shape.stroke->miterLimit()) : 0;
    return outline.adjusted(-margin, -margin, margin, margin);
  }

  void shape(QPainterPath path, const MapPtr& primitive, double opacity, bool strokesOnly) {
    Shape drawn = paints(std::move(path), primitive, opacity, strokesOnly);
    drawn.bounds = boundsOf(drawn, drawn.path.controlPointRect());
    if (drawn.fill || drawn.stroke) steps.emplace_back(std::move(drawn));
  }

  void text(const MapPtr& map, double opacity) {
    const std::string content = rdAsText(rdGet(map, "content")).value_or("");
    const double size = at(map, "size");
    if (content.empty() || !(size > 0) || !std::isfinite(size)) return;
    Text line;
    line.colour = Qt::black;
    if (auto text = paintText(rdAsMap(rdGet(map, "fill")))) line.colour = detail::colour(*text);
    line.colour = withAlpha(line.colour, opacity);

    const std::vector<ValuePtr> faces = rdAsSeq(rdGet(map, "font"));
    QString family = QStringLiteral("Georgia");
    if (!faces.empty()) {
      if (auto face = rdAsText(faces.front())) {
        family = QString::fromStdString(*face);
      } else if (auto symbol = rdSymbolName(faces.front())) {
        if (*symbol == "sans") family = QStringLiteral("Roboto");
        else if (*symbol == "mono") family = QStringLiteral("monospace");
      }
    }
    line.font.setFamilies({family});
    const std::string weight = rdSymbolName(rdGet(map, "weight")).value_or("");
    line.font.setWeight(weight == "bold" ? QFont::Bold : weight == "medium" ? QFont::Medium : QFont::Normal);
    line.font.setItalic(rdSymbolName(rdGet(map, "style")) == "italic");
    line.font.setPixelSize(static_cast<int>(kTextReference));
    line.rtl = rdSymbolName(rdGet(map, "direction")) == "rtl";
    const QString shown = QString::fromStdString(content);
    line.scale = size / kTextReference;
    const double width = QFontMetricsF(line.font).horizontalAdvance(shown) * line.scale;
    const std::string anchor = rdSymbolName(rdGet(map, "anchor")).value_or("");
    const double shift = anchor == "middle" ? width / 2 : anchor == "end" ? width : 0;
    line.origin = QPointF(at(map, "x") - shift, at(map, "y"));
    // A line's glyphs lie within an em above and below its baseline and an
    // em beyond either end.
    line.bounds = QRectF(line.origin.x() - size, line.origin.y() - 2 * size, width + 2 * size, 3 * size);
    // One line whose baseline is at y: its left end at x - shift in either
    // direction.
    line.line = (line.rtl ? QChar(0x202B) : QChar(0x202A)) + shown + QChar(0x202C);
    steps.emplace_back(std::move(line));
  }

  void primitive(const MapPtr& map, int depth) {
    const double opacity = numberOr(map, "opacity", 1);
    const std::string role = rdSymbolName(rdGet(map, "role")).value_or("");
    if (role == "rect") {
      QPainterPath path;
      const QRectF box(at(map, "x"), at(map, "y"), at(map, "width"), at(map, "height"));
      if (auto radius = rdAsDouble(rdGet(map, "radius"))) path.addRoundedRect(box, *radius, *radius);
      else path.addRect(box);
      shape(std::move(path), map, opacity, false);
    } else if (role == "ellipse") {
      QPainterPath path;
      path.addEllipse(QPointF(at(map, "cx"), at(map, "cy")), at(map, "rx"), at(map, "ry"));
      shape(std::move(path), map, opacity, false);
    } else if (role == "line") {
      QPainterPath path(QPointF(at(map, "x1"), at(map, "y1")));
      path.lineTo(at(map, "x2"), at(map, "y2"));
      shape(std::move(path), map, opacity, true);
    } else if (role == "polyline" || role == "polygon") {
      QPolygonF points = pointsOf(map);
      if (points.isEmpty()) return;
      Shape drawn = paints({}, map, opacity, false);
      drawn.points = std::move(points);
      drawn.closed = role == "polygon";
      drawn.bounds = boundsOf(drawn, drawn.points.boundingRect());
      if (drawn.fill || drawn.stroke) steps.emplace_back(std::move(drawn));
    } else if (role == "image") {
      const QRectF box(at(map, "x"), at(map, "y"), at(map, "width"), at(map, "height"));
      steps.emplace_back(Image{box.normalized(), box, rdAsText(rdGet(map, "source")).value_or("")});
    } else if (role == "text") {
      text(map, opacity);
    } else if (role == "group") {
      if (depth >= graphic_svg::detail::kMaxGroupDepth) return;
      steps.emplace_back(Save{});
      for (const ValuePtr& child : rdAsSeq(rdGet(map, "children"))) {
        if (const MapPtr childMap = rdAsMap(child)) element(childMap, depth + 1);
      }
      steps.emplace_back(Restore{});
    }
  }

  void element(const MapPtr& map, int depth) {
    const MapPtr turn = rdAsMap(rdGet(map, "transform"));
    if (!turn) {
      primitive(map, depth);
      return;
    }
    const std::size_t before = steps.size();
    steps.emplace_back(Save{});
    steps.emplace_back(QTransform(at(turn, "a"), at(turn, "b"), at(turn, "c"), at(turn, "d"), at(turn, "e"),
                                  at(turn, "f")));
    primitive(map, depth);
    // A transform around nothing painted is dropped with it.
    if (steps.size() == before + 2) steps.resize(before);
    else steps.emplace_back(Restore{});
  }
};

PaintList::PaintList(const MapPtr& scene) {
  Reader reader{steps_};
  for (const ValuePtr& element : rdAsSeq(rdGet(scene, "scene"))) {
    if (const MapPtr map = rdAsMap(element)) reader.element(map, 0);
  }
}

template <typename Visit>
void PaintList::forEachPlaced(const QTransform& start, Visit&& visit) const {
  QTransform current = start;
  std::vector<QTransform> saved;
  for (const Step& step : steps_) {
    if (std::holds_alternative<Save>(step)) {
      saved.push_back(current);
    } else if (std::holds_alternative<Restore>(step)) {
      if (saved.empty()) continue;
      current = saved.back();
      saved.pop_back();
    } else if (const auto* turn = std::get_if<QTransform>(&step)) {
      current = *turn * current;
    } else {
      visit(step, current);
    }
  }
}

void PaintList::paint(QPainter& painter, const SceneImages& images) const { paintSteps(painter, images, nullptr); }

void PaintList::paintSteps(QPainter& painter, const SceneImages& images, const QRect* band) const {
  // The painter is given a step's transform only when it paints the step:
  // its own save and restore cost more than most steps outside a band, and
  // every step sets the pen, brush and font it paints with.
  // Polygons set the painter's pen and brush: the caller's are given back.
  painter.save();
  forEachPlaced(painter.transform(), [&](const Step& step, const QTransform& placed) {
    // Whether the step's box lies outside the band; if not, the painter is
    // placed for it.
    const auto outside = [&](const QRectF& bounds) {
      const QRectF reach =
          placed.mapRect(bounds).adjusted(-kBandMargin, -kBandMargin, kBandMargin, kBandMargin);
      if (band && !reach.intersects(QRectF(*band))) return true;
      if (painter.transform() != placed) painter.setTransform(placed);
      return false;
    };
    if (const auto* shape = std::get_if<Shape>(&step)) {
      if (outside(shape->bounds)) return;
      if (shape->points.isEmpty()) {
        // Qt builds a path's painting form on first use inside the data its
        // copies share, so each band paints a path of its own.
        QPainterPath own;
        if (band && !shape->path.isEmpty()) {
          own = shape->path;
          own.setElementPositionAt(0, own.elementAt(0).x, own.elementAt(0).y);
        }
        const QPainterPath& path = band ? own : shape->path;
        if (shape->fill) painter.fillPath(path, *shape->fill);
        if (shape->stroke) painter.strokePath(path, *shape->stroke);
        return;
      }
      // The points drawn in place: the painter fills a polygon, then strokes
      // it closed, as it does the path through them; a polyline is filled as
      // if closed and stroked open.
      painter.setBrush(shape->fill ? *shape->fill : QBrush());
      painter.setPen(shape->closed && shape->stroke ? *shape->stroke : QPen(Qt::NoPen));
      if (shape->fill || shape->closed) painter.drawPolygon(shape->points);
      if (shape->stroke && !shape->closed) {
        painter.setPen(*shape->stroke);
        painter.drawPolyline(shape->points);
      }
    } else if (const auto* image = std::get_if<Image>(&step)) {
      const auto found = images.find(image->source);
      if (found == images.end() || outside(image->bounds)) return;
      const QImage& picture = found->second;
      painter.save();
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter.drawImage(image->box, picture, QRectF(picture.rect()));
      painter.restore();
    } else if (const auto* text = std::get_if<Text>(&step)) {
      if (outside(text->bounds)) return;
      painter.save();
      painter.translate(text->origin);
      painter.scale(text->scale, text->scale);
      // A font keeps the engine it found for a thread in the data its copies
      // share: each band sets one of its own.
      QFont font = text->font;
      if (band) font.setPixelSize(font.pixelSize());
      painter.setFont(font);
      painter.setPen(text->colour);
      painter.setLayoutDirection(text->rtl ? Qt::RightToLeft : Qt::LeftToRight);
      painter.drawText(QPointF(0, 0), text->line);
      painter.restore();
    }
  });
  painter.restore();
}

PaintList::Bands PaintList::bandsFor(const QTransform& toPixels, QSize size, int bands) const {
  // Each step's box in pixels, as far as the band's test (`paintSteps`) lets
  // it in, and what painting it costs.
  struct Weighed {
    QRectF box;
    double cost;
  };
  std::vector<Weighed> weighed;
  weighed.reserve(steps_.size());
  // Measured costs of Qt's raster painting, in microseconds: a shape's along
  // its outline, and over its area when its fill lets what is below show
  // (blending is dearer than covering); a text's by its glyphs' size.
  forEachPlaced(toPixels, [&](const Step& step, const QTransform& placed) {
    const auto add = [&](const QRectF& box, double cost) {
      weighed.push_back({box.adjusted(-kBandMargin, -kBandMargin, kBandMargin, kBandMargin), cost});
    };
    const auto weigh = [&](const QRectF& bounds, bool blended) {
      const QRectF box = placed.mapRect(bounds);
      add(box, kStepCost + kOutlineCost * (box.width() + box.height()) +
                   (blended ? kBlendCost * box.width() * box.height() : 0.0));
    };
    if (const auto* shape = std::get_if<Shape>(&step)) {
      weigh(shape->bounds, shape->fill && !shape->fill->isOpaque());
    } else if (const auto* image = std::get_if<Image>(&step)) {
      weigh(image->bounds, true);
    } else if (const auto* text = std::get_if<Text>(&step)) {
      // Its box is three of its pixel sizes high.
      const QRectF box = placed.mapRect(text->bounds);
      add(box, kTextCost + kGlyphCost * box.height() / 3 * static_cast<double>(text->line.size()));
    }
  });

  // A band paints every step whose box reaches it, whole: a step costs its
  // full weight in each band it reaches.
  const auto split = [&](bool columns) {
    const int extent = columns ? size.width() : size.height();
    // before[p]: the weight of the steps whose box begins at pixel p or
    // earlier; upTo[p]: of those ending there or earlier. Pixels a to b - 1
    // cost before[b - 1] - upTo[a - 1].
    std::vector<double> before(static_cast<std::size_t>(extent), 0.0);
    std::vector<double> upTo(static_cast<std::size_t>(extent), 0.0);
    for (const Weighed& step : weighed) {
      const double low = columns ? step.box.left() : step.box.top();
      const double high = columns ? step.box.right() : step.box.bottom();
      if (high < 0 || low >= extent || step.box.isEmpty()) continue;
      before[static_cast<std::size_t>(std::clamp(low, 0.0, extent - 1.0))] += step.cost;
      upTo[static_cast<std::size_t>(std::clamp(high, 0.0, extent - 1.0))] += step.cost;
    }
    std::partial_sum(before.begin(), before.end(), before.begin());
    std::partial_sum(upTo.begin(), upTo.end(), upTo.begin());
    const auto cost = [&](int a, int b) {
      return before[static_cast<std::size_t>(b - 1)] - (a > 0 ? upTo[static_cast<std::size_t>(a - 1)] : 0.0);
    };
    // The edges of bands, each as wide as it can be within `limit` (a pixel
    // at least); more than `bands` of them when the limit is too low.
    const auto within = [&](double limit) {
      std::vector<int> edges{0};
      while (edges.back() < extent && static_cast<int>(edges.size()) <= bands + 1) {
        const int first = edges.back();
        int end = first + 1;
        while (end < extent && cost(first, end + 1) <= limit) ++end;
        edges.push_back(end);
      }
      return edges;
    };
    // The least limit that `bands` bands keep within.
    double low = 0;
    double high = cost(0, extent);
    for (int round = 0; round < 40 && high - low > 1e-3 * high; ++round) {
      const double middle = (low + high) / 2;
      if (static_cast<int>(within(middle).size()) <= bands + 1) high = middle;
      else low = middle;
    }
    Bands chosen{columns, within(high), high};
    while (static_cast<int>(chosen.edges.size()) <= bands) chosen.edges.push_back(extent);
    chosen.edges.back() = extent;
    return chosen;
  };
  Bands across = split(false);
  if (size.width() < bands) return across;
  Bands down = split(true);
  return down.dearest < across.dearest ? down : across;
}

void PaintList::paintInBands(QImage& target, const QTransform& toPixels, const SceneImages& images, int bands) const {
  if (target.isNull()) return;
  const int width = target.width();
  const int height = target.height();
  const QImage::Format format = target.format();
  const qsizetype rowBytes = target.bytesPerLine();
  const int pixelBytes = target.depth() / 8;
  // The target's pixels taken once, here: the bands must not detach it.
  uchar* const pixels = target.bits();
  if (bands <= 0) {
    bands = std::min(std::max(width, height) / kMinBandPixels, QThread::idealThreadCount());
    bands = std::clamp(bands, 1, kMaxBands);
  }
  bands = std::min(bands, std::max(width, height));
  const auto prepare = [&](QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setTransform(toPixels);
  };
  if (bands == 1 || target.depth() % 8 != 0) {
    QImage whole(pixels, width, height, rowBytes, format);
    QPainter painter(&whole);
    prepare(painter);
    paintSteps(painter, images, nullptr);
    return;
  }
  // Each band is painted on a picture of the target's whole size, so that
  // every shape is drawn exactly as on the target (a clip or a smaller
  // picture changes the edges Qt draws), and only its own pixels, which
  // nothing else writes, go to and from the target. Pixels of the picture
  // outside the band are never read, so most of its memory is never touched.
  const Bands split = bandsFor(toPixels, target.size(), bands);
  const auto paintBand = [&](int index) {
    const int first = split.edges[static_cast<std::size_t>(index)];
    const int extent = split.edges[static_cast<std::size_t>(index) + 1] - first;
    if (extent <= 0) return;
    const QRect band = split.columns ? QRect(first, 0, extent, height) : QRect(0, first, width, extent);
    thread_local QImage whole;
    if (whole.size() != target.size() || whole.format() != format || whole.bytesPerLine() != rowBytes) {
      whole = format == QImage::Format_ARGB32_Premultiplied ? transparentRaster(width, height)
                                                             : QImage(width, height, format);
      if (whole.bytesPerLine() != rowBytes) whole = QImage(width, height, format);
    }
    if (whole.isNull()) return;
    // The band's pixels, row by row (a band across is one run).
    const auto copy = [&](uchar* to, const uchar* from) {
      const qsizetype left = static_cast<qsizetype>(band.left()) * pixelBytes;
      const qsizetype run = static_cast<qsizetype>(band.width()) * pixelBytes;
      if (!split.columns) {
        const qsizetype offset = static_cast<qsizetype>(band.top()) * rowBytes;
        std::memcpy(to + offset, from + offset, static_cast<std::size_t>(band.height() * rowBytes));
        return;
      }
      for (int row = band.top(); row <= band.bottom(); ++row) {
        const qsizetype offset = static_cast<qsizetype>(row) * rowBytes + left;
        std::memcpy(to + offset, from + offset, static_cast<std::size_t>(run));
      }
    };
    copy(whole.bits(), pixels);
    {
      QPainter painter(&whole);
      prepare(painter);
      paintSteps(painter, images, &band);
    }
    copy(pixels, whole.constBits());
  };
  std::latch done(bands);
  for (int index = 0; index < bands; ++index) {
    bandPool().start([&paintBand, &done, index] {
      paintBand(index);
      done.count_down();
    });
  }
  done.wait();
}

void warmPainters() {
  onEveryBandThread([] {
    // A thread's first paint sets up its painting engine, its allocator's
    // heap and the fonts it draws with: done here, on a little of each kind
    // of thing a scene holds.
    QImage sample = transparentRaster(96, 96);
    QPainter painter(&sample);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QPolygonF leaf({{10, 10}, {40, 14}, {30, 44}, {12, 30}});
    painter.setPen(QPen(QColor(40, 90, 40), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(60, 140, 60));
    painter.drawPolygon(leaf);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 128));
    painter.drawPolygon(leaf.translated(20, 20));
    QPainterPath curve(QPointF(4, 90));
    curve.cubicTo(30, 60, 60, 95, 92, 70);
    painter.strokePath(curve, QPen(QColor(90, 60, 30), 2.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.fillPath(curve, QColor(90, 60, 30, 90));
    // The scene's own serif, as the list reads it when a text names none.
    QFont font(QStringLiteral("Georgia"));
    font.setPixelSize(static_cast<int>(kTextReference));
    painter.setPen(Qt::black);
    painter.scale(0.2, 0.2);
    for (const auto& [weight, italic] : {std::pair{QFont::Normal, false}, {QFont::Bold, false}, {QFont::Normal, true}}) {
      font.setWeight(weight);
      font.setItalic(italic);
      painter.setFont(font);
      painter.drawText(QPointF(20, 300), QStringLiteral("Born 1902, Hebden Bridge"));
    }
  });
}

void PaintList::preparePainters() const {
  // A text's engine is found per thread and per font (every text is laid out
  // at one pixel size), so each distinct font is loaded once per thread, by
  // painting one of its lines small.
  std::vector<std::pair<QFont, QString>> fonts;
  for (const Step& step : steps_) {
    const auto* text = std::get_if<Text>(&step);
    if (!text) continue;
    const bool known = std::any_of(fonts.begin(), fonts.end(), [&](const auto& seen) { return seen.first == text->font; });
    if (!known) fonts.emplace_back(text->font, text->line);
  }
  if (fonts.empty()) return;
  onEveryBandThread([fonts] {
    QImage sample(16, 16, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sample);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.scale(0.1, 0.1);
    for (const auto& [shared, line] : fonts) {
      QFont font = shared;
      font.setPixelSize(font.pixelSize());
      painter.setFont(font);
      painter.drawText(QPointF(0, 0), line);
    }
  });
}

namespace detail {

QColor colour(std::string_view paint) {
  if (!paint.starts_with('#')) return QColor(Qt::black);
  const std::string_view digits = paint.substr(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return QColor(Qt::black);
  return QColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>(value & 0xFF));
}

QImage decodePicture(const std::string& bytes) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(kAllocationLimitMb);
  QImage picture;
  if (!reader.read(&picture)) return {};
  return picture;
}

}  // namespace detail

std::optional<std::string> bytesOfDataUri(std::string_view text) {
  if (!text.starts_with("data:")) return std::nullopt;
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  if (text.substr(0, comma).find(";base64") == std::string_view::npos) return std::nullopt;
  // The rules the PDF writer reads the same pictures by, so the PNG, the
  // preview and the PDF show the same ones.
  return base::decodeBase64(text.substr(comma + 1), base::Base64Rules::lenient);
}

void paintScene(QPainter& painter, const MapPtr& scene, const SceneImages& images) {
  PaintList(scene).paint(painter, images);
}

QSizeF sceneSize(const MapPtr& scene) {
  const graphic_svg::detail::SceneSpace space = graphic_svg::detail::spaceOf(scene);
  return {space.width, space.height};
}

QCoro::Task<SceneImages> decodeSceneImages(MapPtr scene) {
  SceneImages images;
  collectSources(rdAsSeq(rdGet(scene, "scene")), images, 0);
  std::erase_if(images, [](const auto& entry) { return entry.second.isNull(); });
  co_return images;
}

QCoro::Task<std::string> renderScenePng(MapPtr scene) {
  const QSizeF size = sceneSize(scene);
  const SceneImages images = co_await decodeSceneImages(scene);
  const double width = std::round(kPngScale * size.width());
  const double height = std::round(kPngScale * size.height());
  // QImage's own limits: a sheet beyond them, or of no area, gives no picture.
  if (!(width >= 1 && height >= 1 && width <= 32767 && height <= 32767)) throw StateError(kNotEncoded);
  std::optional<std::string> encoded;
  {
    QImage raster = transparentRaster(static_cast<int>(width), static_cast<int>(height));
    if (raster.isNull()) throw StateError(kNotEncoded);
    {
      QPainter painter(&raster);
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setRenderHint(QPainter::TextAntialiasing, true);
      painter.scale(kPngScale, kPngScale);
      PaintList(scene).paint(painter, images);
    }
    encoded = png_encoding::encodePremultiplied(raster);
  }
  if (!encoded || encoded->empty()) throw StateError(kNotEncoded);
  co_return std::move(*encoded);
}

}  // namespace graphic_canvas

SceneView::SceneView(rd_reader::MapPtr scene, QWidget* parent)
    : SceneView(scene, graphic_canvas::PaintList(scene), parent) {}

SceneView::SceneView(rd_reader::MapPtr scene, graphic_canvas::PaintList list, QWidget* parent)
    : QWidget(parent), scene_(std::move(scene)), list_(std::move(list)) {
  setObjectName(QStringLiteral("sceneView"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // The view paints every pixel, its background included.
  setAttribute(Qt::WA_OpaquePaintEvent);
  decode();
}

void SceneView::setScene(rd_reader::MapPtr scene) {
  if (scene.get() == scene_.get()) return;
  scene_ = std::move(scene);
  list_ = graphic_canvas::PaintList(scene_);
  images_.clear();
  update();
  decode();
}

double SceneView::scale() const {
  const QSizeF size = graphic_canvas::sceneSize(scene_);
  if (!(size.width() > 0) || !(size.height() > 0)) return 0;
  return std::clamp(width() / size.width(), 0.0, height() / size.height());
}

int SceneView::heightForWidth(int width) const {
  const QSizeF size = graphic_canvas::sceneSize(scene_);
  if (!(size.width() > 0) || !(size.height() > 0)) return 0;
  const double height = width * size.height() / size.width();
  return std::isfinite(height) ? static_cast<int>(std::clamp(std::ceil(height), 0.0, 1e6)) : 0;
}

QSize SceneView::sizeHint() const { return {420, heightForWidth(420)}; }

void SceneView::paintEvent(QPaintEvent*) {
  ++paints_;
  // The scene is painted in bands into a picture of the view's pixels over
  // its background, which the view then shows as it is.
  const double ratio = devicePixelRatioF();
  const QSize pixels(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
  if (pixels.isEmpty()) return;
  if (frame_.size() != pixels) frame_ = graphic_canvas::transparentRaster(pixels.width(), pixels.height());
  if (frame_.isNull()) return;
  frame_.setDevicePixelRatio(1);
  {
    QPainter background(&frame_);
    background.setCompositionMode(QPainter::CompositionMode_Source);
    background.fillRect(frame_.rect(), palette().brush(backgroundRole()));
  }
  const double s = scale();
  list_.paintInBands(frame_, QTransform::fromScale(s, s) * QTransform::fromScale(ratio, ratio), images_);
  frame_.setDevicePixelRatio(ratio);
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), frame_);
}

QCoro::Task<void> SceneView::decode() {
  const int generation = ++generation_;
  QPointer<SceneView> self(this);
  // The view paints the scene without its pictures first.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!self || generation != generation_) co_return;
  graphic_canvas::SceneImages images = co_await graphic_canvas::decodeSceneImages(scene_);
  if (!self || generation != generation_) co_return;
  images_ = std::move(images);
  update();
}
