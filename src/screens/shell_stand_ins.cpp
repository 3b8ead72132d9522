#include "screens/shell_stand_ins.h"

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "screens/veldra_app.h"

namespace AppTheme {

QPalette theme() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0xfa, 0xf8, 0xf5));
  palette.setColor(QPalette::WindowText, QColor(0x22, 0x22, 0x22));
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, QColor(0x22, 0x22, 0x22));
  palette.setColor(QPalette::Button, QColor(0xee, 0xea, 0xe4));
  palette.setColor(QPalette::ButtonText, QColor(0x22, 0x22, 0x22));
  palette.setColor(QPalette::Highlight, QColor(0x3b, 0x6e, 0x8f));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  return palette;
}

}  // namespace AppTheme

LaunchSplash::LaunchSplash(QWidget* child, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
  splash_ = new QLabel(QStringLiteral("Veldra"), this);
  splash_->setObjectName(QStringLiteral("launchSplash"));
  static_cast<QLabel*>(splash_)->setAlignment(Qt::AlignCenter);
  splash_->setAutoFillBackground(true);
  splash_->raise();
  QTimer::singleShot(900, this, &LaunchSplash::finish);
}

bool LaunchSplash::splashShown() const { return !splash_->isHidden(); }

void LaunchSplash::finish() { splash_->hide(); }

void LaunchSplash::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  splash_->setGeometry(rect());
}

HomeScreen::HomeScreen(AppScope& scope, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("homeScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Veldra"), this));
  // The recent-files panel.
  GedcomProvider& trees = scope.gedcomProvider();
  auto* recent = new QLabel(this);
  recent->setObjectName(QStringLiteral("recentFiles"));
  const auto show = [recent, &trees] {
    recent->setText(QStringLiteral("%1 recent files").arg(trees.mruList().size()));
  };
  show();
  connect(&trees, &GedcomProvider::changed, recent, show);
  layout->addWidget(recent);
}

SharedLinkScreen::SharedLinkScreen(QString link, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), link_(std::move(link)), onDone_(std::move(onDone)) {
  setObjectName(QStringLiteral("sharedLinkScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Shared tree %1").arg(link_), this));
  auto* close = new QPushButton(QStringLiteral("Done"), this);
  connect(close, &QPushButton::clicked, this, &SharedLinkScreen::done);
  layout->addWidget(close);
}

void SharedLinkScreen::done() {
  if (onDone_) onDone_();
}
