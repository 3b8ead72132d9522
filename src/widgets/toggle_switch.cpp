/*
 * Paints a checkable button as a track with a knob. The checked state that QAbstractButton keeps
 * decides both the track's colour and the knob's side.
 */
#include "widgets/toggle_switch.h"

#include <QPainter>

#include "theme/app_theme.h"

ToggleSwitch::ToggleSwitch(const QString& accessibleName, QWidget* parent, QRgb onColour)
    : QAbstractButton(parent), onColour_(onColour != 0 ? onColour : AppTheme::theme().colours.primary) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(accessibleName);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.45);
  const QRectF track(2, 4, 40, 18);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(isChecked() ? onColour_ : ink::ornament));
  p.drawRoundedRect(track, 9, 9);
  p.setBrush(Qt::white);
  // The track runs from 2 to 42 and the knob is 14 wide: checked it spans 26 to 40, unchecked 4 to
  // 18, 2 pixels from the end either way.
  const double x = isChecked() ? track.right() - 16 : track.left() + 2;
  p.drawEllipse(QRectF(x, track.top() + 2, 14, 14));
  if (hasFocus()) {
    // Undoes the fading of a disabled switch for the ring, whose radius of 11 is the track's 9
    // plus the 2 pixels it stands out.
    p.setOpacity(1);
    app_theme::paintFocusRing(p, track.adjusted(-2, -2, 2, 2), 11);
  }
}
