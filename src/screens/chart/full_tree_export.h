#pragma once
// The whole-tree export: every person of the open tree in one picture, as SVG
// (the chart's SVG writer) or PNG (painted here on an off-screen picture,
// with the look of the chart's cards), saved where the user chooses.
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

// Scale and pixel size of a chart picture of `width` x `height` units: 2, or
// 12000 / the longer side when twice that side would pass 12,000 pixels (a
// scale that is not positive becomes 1); each side taken up to the next whole
// pixel, at least 1.
double pngScale(double width, double height);
QSize pngPixelSize(double width, double height);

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

// The layout as PNG bytes on the chart's background, at `pngScale`; painted
// in bands, turning back to the event loop between them. Throws
// PlainException "Could not encode image" when the picture cannot be made or
// encoded.
QCoro::Task<QByteArray> renderLayoutPng(FamilyLayout layout, GedcomDocument doc, PaintProgress progress = {});
QCoro::Task<QByteArray> renderFullTreePng(GedcomDocument doc, PaintProgress progress = {});

// Saves the open tree's people in one picture: "svg" makes an SVG, any other
// format a PNG (with a busy panel over `context`'s window while it is
// painted). The save dialog "Export full family tree" proposes
// "full_family_tree." + format. The result is the chosen file's name, none
// when the dialog was cancelled; failures are thrown.
QCoro::Task<std::optional<std::string>> exportFullTree(QWidget* context, GedcomProvider& trees, std::string format);

}  // namespace family_tree_diagram
