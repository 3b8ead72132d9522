#pragma once
// The whole-tree export: every person of the open tree in one picture, as SVG
// (the chart's SVG writer) or PNG (painted here on an off-screen picture,
// with the look of the chart's cards), saved where the user chooses.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "chart/family_layout.h"
#include "models/gedcom_document.h"
#include "theme/app_theme.h"

class GedcomProvider;
class QWidget;

namespace family_tree_diagram {

// The name on a card is this many units high; a picture never draws it
// smaller than `kSmallestNamePixels` pixels.
inline constexpr double kNameSize = 11;
inline constexpr double kSmallestNamePixels = 8;

// Scale and pixel size of a chart picture of `width` x `height` units: 2, or
// 12000 / the longer side when twice that side would pass 12,000 pixels (a
// scale that is not positive becomes 1), but never below the scale at which a
// card's name is 8 pixels high; each side taken up to the next whole pixel,
// at least 1.
double pngScale(double width, double height);
QSize pngPixelSize(double width, double height);

// The largest picture written: sides of at most 32,767 pixels and at most
// 2^28 pixels in all (1 GiB painted).
struct PngLimits {
  int side = 32767;
  qint64 pixels = qint64(1) << 28;
};

// What the PNG of a layout holds: the scale, the whole layout at that scale,
// and the part written: the whole, or its top-left part when the whole is
// larger than `PngLimits` allow (the shorter side stays whole where it can:
// a wide tree loses its right side, a tall one its lower part; a tree too
// large both ways keeps a square top-left part).
struct PngPlan {
  double scale = 2;
  QSize whole;
  QSize size;
  bool cut() const { return size != whole; }
};
PngPlan pngPlan(double width, double height, PngLimits limits = {});

// `text` on one line in `style`, centred on `centre` both ways; cut with "…"
// when wider than `maxWidth`. Plain text; an empty text draws nothing.
void drawText(QPainter& painter, const QString& text, QPointF centre, const TextStyle& style,
              std::optional<double> maxWidth = std::nullopt);

// One person's card with its top-left corner at `at` (no root highlight).
void paintCard(QPainter& painter, const GedcomIndividual& person, QPointF at);

// The chart in layout units: the curves and boxes of `families`, then every
// card of the layout in the order it was placed. Only what reaches the rows
// from `top` to `bottom` (layout units) is drawn.
void paintFamilyTree(QPainter& painter, const FamilyLayout& layout, const GedcomDocument& doc,
                     const FamilyLayout::IdSet& families, double top, double bottom);

// What the picture's painting has reached, from 0 to 1, reported between the
// bands it is painted in.
using PaintProgress = std::function<void(double done)>;

// A painted picture and what it shows.
struct RenderedPng {
  QByteArray bytes;
  PngPlan plan;
  // The people of the layout, and those whose cards lie wholly in the picture.
  int people = 0;
  int peopleShown = 0;
};

// The layout as PNG bytes on the chart's background, at `pngPlan`'s scale and
// size. Painted on a worker in bands of card rows and encoded there; the
// progress (cards painted / cards in the picture) is reported on the calling
// thread, from 0 to 1. Throws PlainException "Could not encode image" when the
// picture cannot be made or encoded.
QCoro::Task<RenderedPng> renderLayoutPicture(FamilyLayout layout, GedcomDocument doc, PaintProgress progress = {},
                                             PngLimits limits = {});
QCoro::Task<QByteArray> renderLayoutPng(FamilyLayout layout, GedcomDocument doc, PaintProgress progress = {});
// The whole tree, laid out on a worker too.
QCoro::Task<RenderedPng> renderFullTreePicture(GedcomDocument doc, PaintProgress progress = {}, PngLimits limits = {});
QCoro::Task<QByteArray> renderFullTreePng(GedcomDocument doc, PaintProgress progress = {});

// What the user is told when the picture holds only part of the tree.
QString cutNotice(const RenderedPng& picture);

// Saves the open tree's people in one picture: "svg" makes an SVG, any other
// format a PNG (with a busy panel over `context`'s window while it is
// painted; when the tree is too large for one readable picture, a notice
// says what the picture holds). The save dialog "Export full family tree" proposes
// "full_family_tree." + format. The result is the chosen file's name, none
// when the dialog was cancelled; failures are thrown.
QCoro::Task<std::optional<std::string>> exportFullTree(QWidget* context, GedcomProvider& trees, std::string format);

}  // namespace family_tree_diagram
