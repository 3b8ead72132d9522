#pragma once
// The application bar's "Export family chart as image": a sheet offering the
// whole tree as SVG or PNG, and the export itself, which draws the tree, asks
// where to save it and says how it went in the window's notices. After every
// wait it stops quietly when the workspace is no longer shown.
#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <string>

namespace export_sheet {

inline const QString kNoPeople = QStringLiteral("No people to export.");
inline const QString kExporting = QStringLiteral("Exporting full family tree\u2026");
inline constexpr int kExportingMs = 30000;

// The sheet over the workspace `dashboard`; nothing without an open tree, a
// notice instead for a tree without people.
QCoro::Task<void> openExportSheet(QWidget* dashboard);
// Exports every person of the open tree as "svg" or "png".
QCoro::Task<void> runFullExport(QWidget* dashboard, std::string format);

}  // namespace export_sheet
