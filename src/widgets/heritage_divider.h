#pragma once
// `HeritageDivider`: a heading of an upper-cased label between two ornamental
// lines, each ending in a gold dot. `SectionLabel` is in section_label.h.
#include <QWidget>

class HeritageDivider : public QWidget {
  Q_OBJECT
 public:
  explicit HeritageDivider(const QString& label, QWidget* parent = nullptr);
  QString shownText() const;
};

// A 1 px rule in the ornament colour ending on its right in a gold 4 px dot
// with 3 px of margin either side.
class OrnamentalLine : public QWidget {
  Q_OBJECT
 public:
  explicit OrnamentalLine(QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(40, 4); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};
