/*
 * Sums up conversion notes in a counted notice whose button opens the joined text in a dialog.
 */
#include "screens/workspace/conversion_notes.h"

#include "app/platform/count_text.h"
#include "widgets/error_dialog.h"

namespace conversion_notes {

QString noticeText(std::size_t count) {
  return count_text::of(count, QStringLiteral("note"), QStringLiteral("notes")) + QStringLiteral(" from the conversion");
}

QString detailText(const std::vector<std::string>& notes) {
  QStringList paragraphs;
  for (const std::string& note : notes) paragraphs.push_back(QString::fromStdString(note));
  return paragraphs.join(QStringLiteral("\n\n"));
}

void show(const NoticeHandle& notices, QPointer<QWidget> window, const std::vector<std::string>& notes) {
  if (notes.empty()) return;
  Notice notice{noticeText(notes.size()), 4000, QStringLiteral("Show"), {}};
  // The text is joined now and held by the action, so `notes` need not outlive this call. The
  // QPointer turns null when the window is destroyed, and the button then does nothing.
  notice.action = [window, text = detailText(notes)] {
    if (window) error_dialog::showErrorDialog(window, text, QStringLiteral("Conversion notes"));
  };
  notices.show(std::move(notice));
}

}  // namespace conversion_notes
