/*
 * Turns pointer and key events into taps and a hover value from 0 to 1. Entering and leaving go
 * through setHovered, which restarts the ShellAnimation; its frames call hoverMoved, and
 * hoverShown gives the value to paint. Mouse and key taps both end in the subclass's tapped, and
 * only while setTappable has made the card tappable.
 */
#include "widgets/tappable_card.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "widgets/shell_animation.h"

TappableCard::TappableCard(int hoverMs, InertHover inertHover, QWidget* parent)
    : QWidget(parent),
      hoverMs_(hoverMs),
      inertHover_(inertHover),
      change_(new ShellAnimation([this] { hoverMoved(); }, this)) {
  setAttribute(Qt::WA_Hover);
}

void TappableCard::setTappable(bool tappable) {
  tappable_ = tappable;
  if (tappable) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  } else {
    unsetCursor();
    setFocusPolicy(Qt::NoFocus);
  }
}

double TappableCard::hoverShown() const {
  const double target = hovered_ ? 1.0 : 0.0;
  if (!change_->running()) return target;
  return from_ + (target - from_) * change_->progress();
}

void TappableCard::setHovered(bool hovered) {
  if (hovered == hovered_) return;
  // Has to be read before hovered_ changes, since hoverShown works from the old target. If the
  // pointer leaves at 0.4, the look runs from 0.4 to 0 and stands at 0.2 halfway.
  from_ = hoverShown();
  hovered_ = hovered;
  change_->start(hoverMs_);
}

void TappableCard::hoverMoved() { update(); }

QPointF TappableCard::keyTapPoint() const { return QRectF(rect()).center(); }

void TappableCard::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (tappable_ || inertHover_ == InertHover::shown) setHovered(true);
}

void TappableCard::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // Done for inert cards too, so a card made inert under the pointer does not keep its hover look.
  setHovered(false);
}

void TappableCard::mousePressEvent(QMouseEvent* event) {
  if (!tappable_ || event->button() != Qt::LeftButton) {
    // QWidget ignores the press, so it goes on to the parent widget.
    QWidget::mousePressEvent(event);
    return;
  }
  pressed_ = true;
  event->accept();
}

void TappableCard::mouseReleaseEvent(QMouseEvent* event) {
  const bool tap = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  // Any release clears the press, so letting go of another button meanwhile also cancels the tap.
  pressed_ = false;
  if (tap) {
    tapped(event->position());
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void TappableCard::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (tappable_ && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
    tapped(keyTapPoint());
    return;
  }
  QWidget::keyPressEvent(event);
}

void TappableCard::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  update();
}

void TappableCard::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}
