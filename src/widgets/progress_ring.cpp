/*
 * Draws a turning arc and lays it over a push button while work is under way. The timer runs only
 * while the ring is shown: showing starts it unless reduced motion is wished, each tick moves the
 * angle and repaints, and hiding stops it. setBusy keeps the button's label in its idleText
 * property, and the presence of that property is what isBusy reports.
 */
#include "widgets/progress_ring.h"

#include <QPainter>

#include "widgets/shell_seams.h"

ProgressRing::ProgressRing(QRgb colour, int size, double stroke, QWidget* parent)
    : QWidget(parent), colour_(colour), stroke_(stroke) {
  setObjectName(QStringLiteral("progressRing"));
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  timer_.setInterval(16);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // 8 degrees every 16 ms makes a full turn in 45 ticks, about 0.7 seconds.
    angle_ = (angle_ + 8) % 360;
    update();
  });
}

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor::fromRgba(colour_), stroke_);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  const double inset = stroke_ / 2;
  // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negated angle turns the
  // ring clockwise. The inset of half the stroke keeps the line inside the widget.
  painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -angle_ * 16, 270 * 16);
}

void ProgressRing::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!ShellSeams::current().reducedMotion()) timer_.start();
}

void ProgressRing::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

namespace progress_ring {

void setBusy(QPushButton* button, bool busy) {
  auto* ring = button->findChild<ProgressRing*>(QString(), Qt::FindDirectChildrenOnly);
  if (!ring && busy) ring = new ProgressRing(0xFFFFFFFF, 18, 2, button);
  if (busy) {
    // Saved only on the first busy call; a second one would otherwise store the emptied label.
    if (!button->property("idleText").isValid()) button->setProperty("idleText", button->text());
    button->setMinimumWidth(button->width());
    button->setText(QString());
    ring->move((button->width() - ring->width()) / 2, (button->height() - ring->height()) / 2);
    ring->show();
  } else if (button->property("idleText").isValid()) {
    button->setText(button->property("idleText").toString());
    // An invalid QVariant removes the dynamic property, which ends the busy state.
    button->setProperty("idleText", QVariant());
    if (ring) ring->hide();
  }
  button->setEnabled(!busy);
}

bool isBusy(const QPushButton* button) { return button->property("idleText").isValid(); }

}  // namespace progress_ring
