/*
 * Builds a heading row from a 14-pixel gold icon and an upper-cased label that takes the remaining
 * width. sectionText gives its label the object name "sectionText", and shownText finds the label
 * by that name and uses the result unchecked, so both places have to keep the same string.
 */
#include "widgets/section_label.h"

#include <QHBoxLayout>
#include <QLabel>

#include "theme/app_theme.h"

namespace section_label {

QLabel* sectionText(const QString& label, QWidget* parent) {
  auto* text = new QLabel(label.toUpper(), parent);
  text->setObjectName(QStringLiteral("sectionText"));
  // Otherwise QLabel would guess the format and could read a label containing tags as rich text.
  text->setTextFormat(Qt::PlainText);
  const TextStyle style = AppTheme::sectionLabel();
  text->setFont(style.font());
  text->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(style.colour)));
  return text;
}

}  // namespace section_label

SectionLabel::SectionLabel(const QString& label, const QString& icon, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 8);
  row->setSpacing(6);
  auto* glyph = new QLabel(this);
  glyph->setPixmap(app_theme::iconPixmap(icon, ink::gold, 14));
  row->addWidget(glyph);
  row->addWidget(section_label::sectionText(label, this), 1);
}

QString SectionLabel::shownText() const { return findChild<QLabel*>(QStringLiteral("sectionText"))->text(); }
