#include "screens/workspace/conversion_notes.h"

#include <QLocale>

#include "widgets/error_dialog.h"

namespace conversion_notes {

QString noticeText(std::size_t count) {
  const QString number = QLocale().toString(static_cast<qulonglong>(count));
  return count == 1 ? QStringLiteral("1 note from the conversion")
                    : QStringLiteral("%1 notes from the conversion").arg(number);
}

QString detailText(const std::vector<std::string>& notes) {
  QStringList paragraphs;
  for (const std::string& note : notes) paragraphs.push_back(QString::fromStdString(note));
  return paragraphs.join(QStringLiteral("\n\n"));
}

void show(const NoticeHandle& notices, QPointer<QWidget> window, const std::vector<std::string>& notes) {
  if (notes.empty()) return;
  Notice notice{noticeText(notes.size()), 4000, QStringLiteral("Show"), {}};
  notice.action = [window, text = detailText(notes)] {
    if (window) error_dialog::showErrorDialog(window, text, QStringLiteral("Conversion notes"));
  };
  notices.show(std::move(notice));
}

}  // namespace conversion_notes
