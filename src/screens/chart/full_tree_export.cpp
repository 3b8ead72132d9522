#include "screens/chart/full_tree_export.h"

#include <QCoro/QCoroTimer>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/file_dialogs.h"
#include "base/text.h"
#include "chart/chart_curves.h"
#include "chart/family_tree_svg.h"
#include "chart/full_tree_layout.h"
#include "screens/chart/chart_save.h"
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
// Pixels painted per band of the picture before the window gets a turn.
constexpr qint64 kBandPixels = 8'000'000;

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
  return scale;
}

QSize pngPixelSize(double width, double height) {
  const double scale = pngScale(width, height);
  const auto side = [&](double units) { return std::max(1, static_cast<int>(std::ceil(units * scale))); };
  return QSize(side(width), side(height));
}

void drawText(QPainter& painter, const QString& text, QPointF centre, const TextStyle& style,
              std::optional<double> maxWidth) {
  if (text.isEmpty()) return;
  const QFont font = style.font();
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
  drawText(painter, qs(given.empty() ? surname : given), QPointF(x + kHalfCard, y + 62), lato(11, 700, ink::text),
           114);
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
    const QRectF box(unit->x, unit->y, FamilyLayout::kBoxWidth, FamilyLayout::kBoxHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(kUnit, 0.12));
    painter.drawRoundedRect(box, 5, 5);
    painter.setPen(QPen(faded(kUnit, 0.45), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 5, 5);
    const GedcomFamily* family = doc.families().find(id);
    if (!family || !family->marriage()) continue;
    const std::optional<std::string>& date = family->marriage()->date();
    if (date && !date->empty()) {
      drawText(painter, qs(*date), QPointF(unit->x + kHalfBox, unit->y + 11), lato(7, 600, kUnit));
    }
  }
  for (const auto& [id, at] : nodePos) {
    if (!reaches(at.y, at.y + FamilyLayout::kCardHeight, top, bottom)) continue;
    if (const GedcomIndividual* person = doc.individuals().find(id)) paintCard(painter, *person, QPointF(at.x, at.y));
  }
}

QCoro::Task<QByteArray> renderLayoutPng(FamilyLayout layout, GedcomDocument doc, PaintProgress progress) {
  const double width = layout.width();
  const double height = layout.height();
  const double scale = pngScale(width, height);
  const QSize size = pngPixelSize(width, height);
  QByteArray bytes;
  {
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    if (!picture.isNull()) {
      // The background once, over every pixel: the picture is opaque.
      picture.fill(QColor::fromRgba(kBackground));
      const int bandRows = static_cast<int>(std::max<qint64>(64, kBandPixels / size.width()));
      for (int row = 0; row < size.height(); row += bandRows) {
        // The window paints the busy state before each band and after the last.
        if (progress) progress(static_cast<double>(row) / size.height());
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        const int rows = std::min(bandRows, size.height() - row);
        QPainter painter(&picture);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.setClipRect(QRect(0, row, size.width(), rows));
        painter.scale(scale, scale);
        paintFamilyTree(painter, layout, doc, layout.visibleFams(), row / scale, (row + rows) / scale);
      }
      if (progress) progress(1);
      co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }
    // Opaque premultiplied pixels are the same words as opaque ones without
    // alpha; so the encoder takes the picture as it is, as RGB, instead of
    // converting a copy to straight alpha first.
    if (!picture.isNull()) picture.reinterpretAsFormat(QImage::Format_RGB32);
    bytes = chart_save::encodePng(picture);
  }
  co_return bytes;
}

QCoro::Task<QByteArray> renderFullTreePng(GedcomDocument doc, PaintProgress progress) {
  FamilyLayout layout = computeFullLayout(doc);
  co_return co_await renderLayoutPng(std::move(layout), std::move(doc), std::move(progress));
}

QCoro::Task<std::optional<std::string>> exportFullTree(QWidget* context, GedcomProvider& trees, std::string format) {
  const GedcomDocument doc = trees.document().value_or(GedcomDocument());
  FileDialogs* dialogs = trees.dialogs();
  std::string bytes;
  if (format == "svg") {
    bytes = buildFullTreeSvg(doc);
  } else {
    QPointer<BusyPanel> busy = context && context->window() ? new BusyPanel(context->window()) : nullptr;
    const auto removeBusy = [&busy] {
      if (busy) busy->deleteLater();
    };
    try {
      QCoro::Task<QByteArray> rendering = renderFullTreePng(doc, [busy](double done) {
        if (busy) busy->report(done);
      });
      const QByteArray png = co_await std::move(rendering);
      bytes = png.toStdString();
    } catch (...) {
      removeBusy();
      throw;
    }
    removeBusy();
  }
  if (!dialogs) co_return std::nullopt;
  const QString proposed = QStringLiteral("full_family_tree.") + qs(format);
  co_return co_await chart_save::saveExportedFile(*dialogs, QStringLiteral("Export full family tree"), proposed,
                                                  format, std::move(bytes), trees.filePath());
}

}  // namespace family_tree_diagram
