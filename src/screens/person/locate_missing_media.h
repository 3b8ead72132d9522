#pragma once
// Lets the user point to a picture file that cannot be found and imports it
// through the open tree's picture store.
#include <QCoro/QCoroTask>
#include <QWidget>

#include "models/gedcom_media.h"

class GedcomProvider;

namespace media_view {

// False, showing nothing, when the tree cannot take pictures or the pick is
// cancelled. Otherwise the picked bytes are written where the item's
// reference points; the cached picture of that file is dropped and "Imported
// <name>" is shown (true), or "Could not import: <reason>" (false). Once the
// `context` screen is gone the import still happens, silently.
QCoro::Task<bool> locateMissingMedia(QWidget* context, GedcomProvider& trees, GedcomMedia media);

inline const QString kCouldNotRead = QStringLiteral("Could not read the selected file.");

}  // namespace media_view
