#include "screens/chart/full_tree_export.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <cmath>
#include <memory>

#include "app/platform/count_text.h"
#include "app/open_tree/gedcom_provider.h"
#include "app/platform/file_dialogs.h"
#include "app/platform/worker.h"
#include "base/text.h"
#include "chart/chart_curves.h"
#include "chart/family_tree_svg.h"
#include "chart/full_tree_layout.h"
#include "screens/chart/chart_save.h"
#include "screens/chart/family_chart_painter.h"
#include "widgets/notice_host.h"
#include "widgets/progress_ring.h"

namespace family_tree_diagram {

namespace {

constexpr double kMaxPixels = 12000;
constexpr QRgb kBackground = 0xFFF5EDD8;
constexpr QRgb kCurve = 0xFFCFB88A;
constexpr QRgb kUnit = 0xFFB8872A;
constexpr QRgb kCardFill = 0xFFFCF8EF;
constexpr double kHalfCard = FamilyLayout::kCardWidth / 2;
constexpr double kHalfBox = FamilyLayout::kBoxWidth / 2;
// A band of the picture holds whole rows of cards, at least this many cards
// (or the rows of this many pixels), so that progress moves in even steps.
constexpr int kBandCards = 256;
constexpr qint64 kBandPixels = 8'000'000;
// How long the whole-tree notice of a cut picture stays.
constexpr int kCutNoticeMs = 12000;

QColor faded(QRgb colour, double opacity) {
  QColor c = QColor::fromRgba(colour);
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

TextStyle lato(int size, int weight, QRgb colour, std::optional<double> letterSpacing = std::nullopt) {
  return TextStyle{app_theme::kLato, size, weight, letterSpacing, colour};
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Whether the rows from `top` to `bottom` reach into the painted rows (with
// room for strokes and antialiasing).
bool reaches(double top, double bottom, double paintTop, double paintBottom) {
  return bottom >= paintTop - 2 && top <= paintBottom + 2;
}

void paintCurve(QPainter& painter, ChartPoint from, ChartPoint to, double paintTop, double paintBottom) {
  const auto p = chart_curves::curveCtrl(from, to);
  const auto [low, high] = std::minmax({p[0].y, p[1].y, p[2].y, p[3].y});
  if (!reaches(low, high, paintTop, paintBottom)) return;
  QPainterPath path(QPointF(p[0].x, p[0].y));
  path.cubicTo(QPointF(p[1].x, p[1].y), QPointF(p[2].x, p[2].y), QPointF(p[3].x, p[3].y));
  painter.drawPath(path);
}

// A family's box at `unit`, with its marriage date when `family` has one.
void paintFamilyBox(QPainter& painter, ChartPoint unit, const GedcomFamily* family) {
  const QRectF box(unit.x, unit.y, FamilyLayout::kBoxWidth, FamilyLayout::kBoxHeight);
  painter.setPen(Qt::NoPen);
  painter.setBrush(faded(kUnit, 0.12));
  painter.drawRoundedRect(box, 5, 5);
  painter.setPen(QPen(faded(kUnit, 0.45), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(box, 5, 5);
  if (!family || !family->marriage()) return;
  const std::optional<std::string>& date = family->marriage()->date();
  if (date && !date->empty()) drawText(painter, qs(*date), QPointF(unit.x + kHalfBox, unit.y + 11), lato(7, 600, kUnit));
}

// A small panel over the window while the picture is painted: a turning
// ring and what is happening.
class BusyPanel : public QFrame {
 public:
  explicit BusyPanel(QWidget* window) : QFrame(window) {
    setObjectName(QStringLiteral("fullTreeBusy"));
    setStyleSheet(QStringLiteral("#fullTreeBusy { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(app_theme::css(ink::card), app_theme::css(ink::hairline)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(12);
    row->addWidget(new ProgressRing(ink::gold, 18, 2, this));
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::text)));
    row->addWidget(label_);
    report(0);
    show();
    raise();
  }
  void report(double done) {
    label_->setText(done < 1 ? QStringLiteral("Drawing the family tree\u2026 %1%").arg(int(done * 100))
                             : QStringLiteral("Preparing the picture file\u2026"));
    adjustSize();
    if (QWidget* window = parentWidget()) move((window->width() - width()) / 2, (window->height() - height()) / 2);
  }

 private:
  QLabel* label_ = nullptr;
};

}  // namespace

double pngScale(double width, double height) {
  const double longer = std::max(width, height);
  double scale = 2 * longer > kMaxPixels ? kMaxPixels / longer : 2;
  if (!(scale > 0)) scale = 1;
  // A large tree is drawn larger than 12,000 pixels rather than unreadable.
  return std::max(scale, kSmallestNamePixels / kNameSize);
}

QSize pngPixelSize(double width, double height) {
  const double scale = pngScale(width, height);
  const auto side = [&](double units) {
    return static_cast<int>(std::clamp(std::ceil(units * scale), 1.0, double(std::numeric_limits<int>::max())));
  };
  return QSize(side(width), side(height));
}

PngPlan pngPlan(double width, double height, PngLimits limits) {
  PngPlan plan;
  plan.scale = pngScale(width, height);
  plan.whole = pngPixelSize(width, height);
  const qint64 side = std::max(1, limits.side);
  const qint64 pixels = std::max<qint64>(1, limits.pixels);
  const qint64 whole[2] = {plan.whole.width(), plan.whole.height()};
  // The shorter side stays whole where it can, so a wide tree loses its right
  // side and a tall one its lower part; a tree too large both ways keeps a
  // square top-left part.
  const int shorter = whole[0] <= whole[1] ? 0 : 1;
  qint64 sides[2] = {std::min(whole[0], side), std::min(whole[1], side)};
  if (sides[0] * sides[1] > pixels) {
    const auto root = static_cast<qint64>(std::sqrt(static_cast<double>(pixels)));
    if (sides[shorter] <= root) {
      sides[1 - shorter] = std::max<qint64>(1, pixels / sides[shorter]);
    } else {
      sides[0] = std::min(sides[0], root);
      sides[1] = std::min(sides[1], root);
    }
  }
  const qint64 w = sides[0];
  const qint64 h = sides[1];
  plan.size = QSize(static_cast<int>(w), static_cast<int>(h));
  return plan;
}

void drawText(QPainter& painter, const QString& text, QPointF centre, const TextStyle& style,
              std::optional<double> maxWidth) {
  if (text.isEmpty()) return;
  const QFont font = family_chart_painter::chartFont(style);
  const QFontMetricsF metrics(font, painter.device());
  const QString shown = maxWidth ? metrics.elidedText(text, Qt::ElideRight, *maxWidth) : text;
  const double width = metrics.horizontalAdvance(shown);
  painter.setFont(font);
  painter.setPen(QColor::fromRgba(style.colour));
  painter.drawText(QPointF(centre.x() - width / 2, centre.y() - metrics.height() / 2 + metrics.ascent()), shown);
}

void paintCard(QPainter& painter, const GedcomIndividual& person, QPointF at) {
  const QRgb colour = app_theme::sexColour(person.sex());
  const double x = at.x();
  const double y = at.y();
  painter.setPen(QPen(faded(colour, 0.35), 1.5));
  painter.setBrush(QColor::fromRgba(kCardFill));
  painter.drawRoundedRect(QRectF(x, y, FamilyLayout::kCardWidth, FamilyLayout::kCardHeight), 12, 12);
  painter.setPen(QPen(faded(colour, 0.45), 1.5));
  painter.setBrush(faded(colour, 0.15));
  painter.drawEllipse(QPointF(x + kHalfCard, y + 30), 21, 21);
  painter.setBrush(Qt::NoBrush);
  drawText(painter, qs(person.initials()), QPointF(x + kHalfCard, y + 30),
           TextStyle{app_theme::kPlayfair, 15, 700, std::nullopt, colour});
  const std::string& given = person.givenName();
  const std::string& surname = person.surname();
  drawText(painter, qs(given.empty() ? surname : given), QPointF(x + kHalfCard, y + 62),
           lato(static_cast<int>(kNameSize), 700, ink::text), 114);
  double next = y + 78;
  if (!given.empty() && !surname.empty()) {
    drawText(painter, qs(base::toUpperFull(surname)), QPointF(x + kHalfCard, y + 78),
             lato(9, 600, ink::secondaryText, 0.8), 118);
    next = y + 92;
  }
  const std::string lifespan = person.lifespan();
  drawText(painter, qs(lifespan), QPointF(x + kHalfCard, next), lato(9, 400, ink::muted));
}

void paintFamilyTree(QPainter& painter, const FamilyLayout& layout, const GedcomDocument& doc,
                     const FamilyLayout::IdSet& families, double top, double bottom) {
  const auto& nodePos = layout.nodePos();
  const auto& unitPos = layout.unitPos();
  QPen curvePen(QColor::fromRgba(kCurve), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(curvePen);
  painter.setBrush(Qt::NoBrush);
  for (const std::string& id : families) {
    const GedcomFamily* family = doc.families().find(id);
    const ChartPoint* unit = unitPos.find(id);
    if (!family || !unit) continue;
    for (const auto& [from, to] : familyCurves(*family, *unit, nodePos)) paintCurve(painter, from, to, top, bottom);
  }
  for (const std::string& id : families) {
    const ChartPoint* unit = unitPos.find(id);
    if (!unit || !reaches(unit->y, unit->y + FamilyLayout::kBoxHeight, top, bottom)) continue;
    paintFamilyBox(painter, *unit, doc.families().find(id));
  }
  for (const auto& [id, at] : nodePos) {
    if (!reaches(at.y, at.y + FamilyLayout::kCardHeight, top, bottom)) continue;
    if (const GedcomIndividual* person = doc.individuals().find(id)) paintCard(painter, *person, QPointF(at.x, at.y));
  }
}

namespace {

// The layout's cards and families in the order of their rows, so that each
// band of the picture paints only what reaches it.
class BandPainter {
 public:
  BandPainter(const FamilyLayout& layout, const GedcomDocument& doc, const PngPlan& plan)
      : plan_(plan) {
    const double scale = plan.scale;
    const double shownWidth = plan.size.width() / scale;
    const double shownHeight = plan.size.height() / scale;
    for (const auto& [id, at] : layout.nodePos()) {
      const GedcomIndividual* person = doc.individuals().find(id);
      if (!person) continue;
      ++people_;
      if (at.x + FamilyLayout::kCardWidth <= shownWidth + 1e-9 && at.y + FamilyLayout::kCardHeight <= shownHeight + 1e-9)
        ++peopleShown_;
      // Cards wholly right of or below the picture are not painted at all.
      if (at.x * scale > plan.size.width() + 2 || at.y * scale > plan.size.height() + 2) continue;
      cards_.push_back(Card{at, person});
    }
    std::stable_sort(cards_.begin(), cards_.end(), [](const Card& a, const Card& b) { return a.at.y < b.at.y; });
    int order = 0;
    for (const std::string& id : layout.visibleFams()) {
      const int place = order++;
      const GedcomFamily* family = doc.families().find(id);
      const ChartPoint* unit = layout.unitPos().find(id);
      if (!family || !unit) continue;
      Family entry{place, family, *unit, familyCurves(*family, *unit, layout.nodePos()), unit->y,
                   unit->y + FamilyLayout::kBoxHeight};
      for (const auto& [from, to] : entry.curves) {
        for (const ChartPoint& p : chart_curves::curveCtrl(from, to)) {
          entry.low = std::min(entry.low, p.y);
          entry.high = std::max(entry.high, p.y);
        }
      }
      families_.push_back(std::move(entry));
    }
    std::stable_sort(families_.begin(), families_.end(),
                     [](const Family& a, const Family& b) { return a.low < b.low; });
  }

  int people() const { return people_; }
  int peopleShown() const { return peopleShown_; }
  bool done() const { return row_ >= plan_.size.height(); }

  // Paints the next band (whole rows of cards) and gives the share of the
  // picture's cards painted so far.
  double paintNextBand(QImage& picture) {
    const double scale = plan_.scale;
    const int height = plan_.size.height();
    const int top = row_;
    // Whole rows of cards, until the band holds enough cards or pixels.
    std::size_t end = nextCard_;
    const qint64 rowPixels = plan_.size.width();
    while (end < cards_.size()) {
      const double rowY = cards_[end].at.y;
      const bool full = end - nextCard_ >= static_cast<std::size_t>(kBandCards) ||
                        (end > nextCard_ && (std::floor(rowY * scale) - top) * rowPixels >= kBandPixels);
      if (full) break;
      while (end < cards_.size() && cards_[end].at.y == rowY) ++end;
    }
    int bottom = end < cards_.size() ? static_cast<int>(std::floor(cards_[end].at.y * scale)) : height;
    bottom = std::clamp(bottom, top + 1, height);
    // Without cards (or between far rows) a band is at most kBandPixels high.
    if (end == nextCard_) bottom = std::min(height, top + static_cast<int>(std::max<qint64>(64, kBandPixels / rowPixels)));
    paint(picture, top, bottom);
    // Every card whose top is above the band's end is painted (cards in
    // bands below only reach up into this one).
    while (nextCard_ < cards_.size() && cards_[nextCard_].at.y * scale < bottom) ++nextCard_;
    row_ = bottom;
    if (done()) return 1;
    return cards_.empty() ? static_cast<double>(row_) / height : static_cast<double>(nextCard_) / cards_.size();
  }

 private:
  struct Card {
    ChartPoint at;
    const GedcomIndividual* person;
  };
  struct Family {
    int order;
    const GedcomFamily* family;
    ChartPoint unit;
    std::vector<std::pair<ChartPoint, ChartPoint>> curves;
    double low;
    double high;
  };

  void paint(QImage& picture, int rowTop, int rowBottom) {
    const double scale = plan_.scale;
    const double top = rowTop / scale;
    const double bottom = rowBottom / scale;
    // Families whose curves or box reach the band: those met so far that
    // reach down to it (bands go down the picture, so one that ends above
    // this band ends above every later one).
    while (nextFamily_ < families_.size() && families_[nextFamily_].low <= bottom + 2) active_.push_back(nextFamily_++);
    std::erase_if(active_, [&](std::size_t i) { return families_[i].high < top - 2; });
    std::vector<std::size_t> shown = active_;
    std::sort(shown.begin(), shown.end(), [&](std::size_t a, std::size_t b) { return families_[a].order < families_[b].order; });

    QPainter painter(&picture);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setClipRect(QRect(0, rowTop, plan_.size.width(), rowBottom - rowTop));
    painter.scale(scale, scale);
    QPen curvePen(QColor::fromRgba(kCurve), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(curvePen);
    painter.setBrush(Qt::NoBrush);
    for (std::size_t i : shown) {
      for (const auto& [from, to] : families_[i].curves) paintCurve(painter, from, to, top, bottom);
    }
    for (std::size_t i : shown) {
      const Family& f = families_[i];
      if (reaches(f.unit.y, f.unit.y + FamilyLayout::kBoxHeight, top, bottom)) paintFamilyBox(painter, f.unit, f.family);
    }
    // Cards reaching the band: from one card height above its top.
    const auto first = std::lower_bound(cards_.begin(), cards_.end(), top - FamilyLayout::kCardHeight - 2,
                                        [](const Card& card, double y) { return card.at.y < y; });
    for (auto card = first; card != cards_.end() && card->at.y <= bottom + 2; ++card) {
      if (!reaches(card->at.y, card->at.y + FamilyLayout::kCardHeight, top, bottom)) continue;
      paintCard(painter, *card->person, QPointF(card->at.x, card->at.y));
    }
  }

  PngPlan plan_;
  std::vector<Card> cards_;
  std::vector<Family> families_;
  std::vector<std::size_t> active_;
  std::size_t nextCard_ = 0;
  std::size_t nextFamily_ = 0;
  int row_ = 0;
  int people_ = 0;
  int peopleShown_ = 0;
};

// Progress reported from a worker, shown on the thread that awaits it, in
// order, rising only, and not after the rendering has ended.
struct ProgressChannel {
  PaintProgress progress;
  std::atomic<bool> open{true};
  double last = -1;

  static void post(const std::shared_ptr<ProgressChannel>& channel, double done) {
    if (!channel->progress || !QCoreApplication::instance()) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [channel, done] {
          if (!channel->open || done <= channel->last) return;
          channel->last = done;
          channel->progress(done);
        },
        Qt::QueuedConnection);
  }
};

QByteArray encodeOpaque(QImage& picture) {
  // Opaque premultiplied pixels are the same words as opaque ones without
  // alpha; so the encoder takes the picture as it is, as RGB, instead of
  // converting a copy to straight alpha first.
  if (!picture.isNull()) picture.reinterpretAsFormat(QImage::Format_RGB32);
  return chart_save::encodePng(picture);
}

}  // namespace

namespace {

// Paints and encodes the picture of `layout` (on a worker: text drawn on a
// QImage is safe there), reporting each band through `channel`.
RenderedPng paintPicture(const FamilyLayout& layout, const GedcomDocument& doc, PngLimits limits,
                         const std::shared_ptr<ProgressChannel>& channel) {
  RenderedPng result;
  result.plan = pngPlan(layout.width(), layout.height(), limits);
  BandPainter bands(layout, doc, result.plan);
  result.people = bands.people();
  result.peopleShown = bands.peopleShown();
  QImage picture(result.plan.size, QImage::Format_ARGB32_Premultiplied);
  if (!picture.isNull()) {
    // The background once, over every pixel: the picture is opaque.
    picture.fill(QColor::fromRgba(kBackground));
    while (!bands.done()) ProgressChannel::post(channel, bands.paintNextBand(picture));
  }
  result.bytes = encodeOpaque(picture);
  return result;
}

std::shared_ptr<ProgressChannel> openChannel(PaintProgress progress) {
  auto channel = std::make_shared<ProgressChannel>();
  channel->progress = std::move(progress);
  if (channel->progress) {
    channel->last = 0;
    channel->progress(0);
  }
  return channel;
}

// Awaits the worker; only its small result comes back to this thread (the
// layout and the picture are made and let go of on the worker).
QCoro::Task<RenderedPng> finish(QCoro::Task<RenderedPng> painting, std::shared_ptr<ProgressChannel> channel) {
  RenderedPng out;
  try {
    out = co_await std::move(painting);
  } catch (...) {
    channel->open = false;
    throw;
  }
  // Reports still queued come before the end; the last is 1.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  channel->open = false;
  if (channel->progress && channel->last < 1) channel->progress(1);
  co_return out;
}

}  // namespace

QCoro::Task<RenderedPng> renderLayoutPicture(FamilyLayout layout, GedcomDocument doc, PaintProgress progress,
                                             PngLimits limits) {
  std::shared_ptr<ProgressChannel> channel = openChannel(std::move(progress));
  auto painting = worker::run([layout = std::move(layout), doc = std::move(doc), limits, channel] {
    return paintPicture(layout, doc, limits, channel);
  });
  co_return co_await finish(std::move(painting), channel);
}

QCoro::Task<QByteArray> renderLayoutPng(FamilyLayout layout, GedcomDocument doc, PaintProgress progress) {
  RenderedPng picture = co_await renderLayoutPicture(std::move(layout), std::move(doc), std::move(progress));
  co_return std::move(picture.bytes);
}

QCoro::Task<RenderedPng> renderFullTreePicture(GedcomDocument doc, PaintProgress progress, PngLimits limits) {
  std::shared_ptr<ProgressChannel> channel = openChannel(std::move(progress));
  auto painting = worker::run([doc = std::move(doc), limits, channel] {
    const FamilyLayout layout = computeFullLayout(doc);
    return paintPicture(layout, doc, limits, channel);
  });
  co_return co_await finish(std::move(painting), channel);
}

QCoro::Task<QByteArray> renderFullTreePng(GedcomDocument doc, PaintProgress progress) {
  RenderedPng picture = co_await renderFullTreePicture(std::move(doc), std::move(progress));
  co_return std::move(picture.bytes);
}

QString cutNotice(const RenderedPng& picture) {
  if (!picture.plan.cut()) return {};
  return QStringLiteral("The tree is too large for one readable picture: the PNG shows its top-left part, %1 of %2 "
                        "people. Export it as SVG to keep everyone.")
      .arg(count_text::number(picture.peopleShown), count_text::number(picture.people));
}

QCoro::Task<std::optional<std::string>> exportFullTree(QWidget* context, GedcomProvider& trees, std::string format) {
  const GedcomDocument doc = trees.document().value_or(GedcomDocument());
  FileDialogs* dialogs = trees.dialogs();
  std::string bytes;
  // Told after the save when the picture holds only part of the tree.
  QString cut;
  const NoticeHandle notices(context);
  if (format == "svg") {
    bytes = buildFullTreeSvg(doc, family_chart_painter::fitCardLine);
  } else {
    QPointer<BusyPanel> busy = context && context->window() ? new BusyPanel(context->window()) : nullptr;
    const auto removeBusy = [&busy] {
      if (busy) busy->deleteLater();
    };
    try {
      QCoro::Task<RenderedPng> rendering = renderFullTreePicture(doc, [busy](double done) {
        if (busy) busy->report(done);
      });
      RenderedPng png = co_await std::move(rendering);
      bytes = png.bytes.toStdString();
      cut = cutNotice(png);
    } catch (...) {
      removeBusy();
      throw;
    }
    removeBusy();
  }
  if (!dialogs) co_return std::nullopt;
  const QString proposed = QStringLiteral("full_family_tree.") + qs(format);
  std::optional<std::string> saved = co_await chart_save::saveExportedFile(
      *dialogs, QStringLiteral("Export full family tree"), proposed, format, std::move(bytes), trees.filePath());
  if (saved && !cut.isEmpty()) notices.show(cut, kCutNoticeMs);
  co_return saved;
}

}  // namespace family_tree_diagram
