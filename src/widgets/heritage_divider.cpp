/*
 * Draws a heading as one label between two painted lines that share the spare width equally.
 */
#include "widgets/heritage_divider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "theme/app_theme.h"
#include "widgets/section_label.h"

HeritageDivider::HeritageDivider(const QString& label, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(12);
  row->addWidget(new OrnamentalLine(this), 1);
  row->addWidget(section_label::sectionText(label, this));
  row->addWidget(new OrnamentalLine(this), 1);
}

// Reads the label back by object name, so a child label named "sectionText" must exist.
QString HeritageDivider::shownText() const { return findChild<QLabel*>(QStringLiteral("sectionText"))->text(); }

OrnamentalLine::OrnamentalLine(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(4);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OrnamentalLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int mid = height() / 2;
  // The dot and its margins take 10 px: at width 40 the rule covers 0 to 30 and the dot 33 to 37.
  // Below 10 px the rule's width is held at 0.
  const int lineEnd = width() - 4 - 6;
  painter.fillRect(QRect(0, mid, qMax(0, lineEnd), 1), QColor::fromRgba(ink::ornament));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(ink::gold));
  painter.drawEllipse(QRectF(width() - 3 - 4, mid - 1.5, 4, 4));
}
