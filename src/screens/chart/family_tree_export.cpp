// The chart's "Save chart" flows: the chart as last built, as a PNG picture
// or an SVG document, written where the user chooses.
#include <QPointer>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/app_errors.h"
#include "app/platform/file_dialogs.h"
#include "chart/family_tree_svg.h"
#include "screens/chart/chart_save.h"
#include "screens/chart/family_tree_diagram.h"
#include "widgets/notice_host.h"

namespace {

// (Constants outside the coroutines: the compiler cannot take a string
// literal of Qt's into a coroutine's frame.)
const QString kFailed = QStringLiteral("Could not save chart: ");
const QString kSaved = QStringLiteral("Chart saved: ");
const QString kPng = QStringLiteral("png");
const QString kSvg = QStringLiteral("svg");
const QString kPngTitle = QStringLiteral("Save chart as PNG");
const QString kSvgTitle = QStringLiteral("Save chart as SVG");

// The state object's dialogs when it was given some, else the platform's.
FileDialogs& dialogsOf(GedcomProvider& trees) {
  static NativeFileDialogs native;
  return trees.dialogs() ? *trees.dialogs() : native;
}

}  // namespace

QCoro::Task<void> FamilyTreeDiagram::savePng() {
  if (state_.exporting()) co_return;
  QPointer<FamilyTreeDiagram> self(this);
  try {
    // The canvas exists once the chart has been laid out in its area.
    if (!state_.viewSize() || !state_.lastLayout()) throw PlainException("Chart not ready");
    QByteArray bytes;
    {
      const ChartScene& shown = scene();
      bytes = chart_save::encodePng(
          family_tree_diagram::renderCanvas(shown, family_tree_diagram::pngPixelRatio(shown.width, shown.height)));
    }
    co_await exportBytes(std::move(bytes), kPng, kPngTitle);
  } catch (...) {
    if (self) NoticeHandle(self).show(kFailed + QString::fromStdString(app_errors::messageOfCurrent()));
  }
}

QCoro::Task<void> FamilyTreeDiagram::saveSvg() {
  if (state_.exporting() || !state_.lastLayout()) co_return;
  QPointer<FamilyTreeDiagram> self(this);
  try {
    const std::string svg =
        family_tree_diagram::buildFamilyTreeSvg(state_.lastLayout()->doc(), *state_.lastLayout(), state_.rootId(),
                                                state_.lastVisibleFams(), state_.lastVisibleIds(),
                                                family_chart_painter::fitCardLine);
    co_await exportBytes(QByteArray::fromStdString(svg), kSvg, kSvgTitle);
  } catch (...) {
    if (self) NoticeHandle(self).show(kFailed + QString::fromStdString(app_errors::messageOfCurrent()));
  }
}

QCoro::Task<void> FamilyTreeDiagram::exportBytes(QByteArray bytes, QString extension, QString title) {
  QPointer<FamilyTreeDiagram> self(this);
  // The notice area as of now: the outcome is told even after the chart closed.
  const NoticeHandle notices(this);
  FileDialogs& dialogs = dialogsOf(trees_);
  const QString proposed = QString::fromStdString(
      family_tree_diagram::fileName(document(), state_.rootId(), extension.toStdString()));
  setExporting(true);
  std::optional<std::string> saved;
  try {
    saved = co_await chart_save::saveExportedFile(dialogs, title, proposed, extension.toStdString(),
                                                  bytes.toStdString(), trees_.filePath());
  } catch (...) {
    if (self) setExporting(false);
    throw;
  }
  if (saved) notices.show(kSaved + QString::fromStdString(*saved));
  if (self) setExporting(false);
}
