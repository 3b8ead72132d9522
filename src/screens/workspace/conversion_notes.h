#pragma once
// The notes a conversion to a genealogy document left (lines of the file it
// skipped, families it could not keep as families, a file without a
// submitter): after an export or an import the window raises a notice that
// stays until dismissed, and its "Show" opens the notes in full.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "widgets/notice_host.h"

namespace conversion_notes {

// "1 note from the conversion", "3 notes from the conversion".
QString noticeText(std::size_t count);
// The notes, one paragraph each.
QString detailText(const std::vector<std::string>& notes);
// Raises the notice through `notices` (nothing for no notes); "Show" opens
// the notes over `window` while it lives.
void show(const NoticeHandle& notices, QPointer<QWidget> window, const std::vector<std::string>& notes);

}  // namespace conversion_notes
