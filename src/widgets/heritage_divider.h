#pragma once
// Small shared headings: `SectionLabel` (an icon and an upper-cased label in
// the section-label style) and `HeritageDivider` (an upper-cased label between
// two ornamental lines, each ending in a gold dot).
#include <QWidget>

class SectionLabel : public QWidget {
  Q_OBJECT
 public:
  SectionLabel(const QString& label, const QString& icon, QWidget* parent = nullptr);
  QString shownText() const;
};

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
