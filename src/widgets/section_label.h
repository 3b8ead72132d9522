#pragma once
// `SectionLabel`: a small heading, an icon and an upper-cased label in the
// section-label style.
#include <QWidget>

class QLabel;

class SectionLabel : public QWidget {
  Q_OBJECT
 public:
  SectionLabel(const QString& label, const QString& icon, QWidget* parent = nullptr);
  QString shownText() const;
};

namespace section_label {

// `label` upper-cased as plain text in the section-label style, the child
// named "sectionText" that the headings show.
QLabel* sectionText(const QString& label, QWidget* parent);

}  // namespace section_label
