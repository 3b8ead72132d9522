/*
 * Builds a pane page whose single plain-text label is filled from a caller's function at
 * construction and again on each refresh, which is also counted.
 */
#include "screens/support/shell_stand_ins.h"

#include <QLabel>
#include <QVBoxLayout>

#include "theme/app_theme.h"

StandInPage::StandInPage(const QString& title, const QString& icon, std::function<QString()> text, QWidget* parent)
    : PaneScaffold(title, icon, {}, new QWidget(), parent), text_(std::move(text)) {
  setObjectName(QStringLiteral("standInPage"));
  // The body was handed to the scaffold without a kept pointer, so it is fetched back as its
  // layout's second item.
  QWidget* body = layout()->itemAt(1)->widget();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 24, 24, 24);
  label_ = new QLabel(body);
  label_->setObjectName(QStringLiteral("standInText"));
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  label_->setFont(AppTheme::theme().text.bodyLarge.font());
  column->addWidget(label_);
  column->addStretch(1);
  label_->setText(text_ ? text_() : QString());
}

void StandInPage::refresh() {
  ++refreshes_;
  if (text_) label_->setText(text_());
}

QString StandInPage::text() const { return label_->text(); }
