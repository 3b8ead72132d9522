/*
 * Draws a sidebar row whose look slides between idle and current. `setCurrent` stores the starting
 * point and starts the animation, whose ticks repaint the row; `paintEvent` then asks
 * `selectionShown` for a value from 0 to 1 and `lookAt` turns it into colours and weight. Nothing
 * but the start value, the flag and the animation is stored.
 */
#include "screens/workspace/sidebar_item.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "theme/app_theme.h"

namespace sidebar_item {

namespace {

// Blends each channel, alpha included, on a straight line: 100 towards 200 at t = 0.25 gives 125.
QRgb mix(QRgb a, QRgb b, double t) {
  const auto channel = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  return qRgba(channel(qRed(a), qRed(b)), channel(qGreen(a), qGreen(b)), channel(qBlue(a), qBlue(b)),
               channel(qAlpha(a), qAlpha(b)));
}

}  // namespace

Look lookAt(double selection) {
  const ColourScheme& c = AppTheme::theme().colours;
  // The colours move smoothly, but the weight switches at the midpoint: at 0.5 the tint has 6 %
  // opacity and the label is already 700.
  const double t = std::clamp(selection, 0.0, 1.0);
  return Look{mix(c.onSurfaceVariant, c.primary, t), app_theme::withOpacity(c.primary, 0.12 * t),
              app_theme::withOpacity(c.primary, t), t >= 0.5 ? 700 : 500};
}

}  // namespace sidebar_item

SidebarItem::SidebarItem(const QString& icon, const QString& label, bool current, bool iconMode, QWidget* parent)
    : QPushButton(label, parent),
      idleIcon_(app_theme::iconPixmap(icon, AppTheme::theme().colours.onSurfaceVariant, 20)),
      currentIcon_(app_theme::iconPixmap(icon, AppTheme::theme().colours.primary, 20)),
      current_(current),
      iconMode_(iconMode),
      from_(current ? 1 : 0) {
  setObjectName(QStringLiteral("sidebarEntry"));
  setCursor(Qt::PointingHandCursor);
  setFlat(true);
  // Qt tooltips detect rich text, so the label is escaped to keep markup characters literal.
  setToolTip(iconMode ? label.toHtmlEscaped() : QString());
  setAccessibleName(label);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarItem::setCurrent(bool current) {
  if (current == current_) return;
  // Must be read before `current_` flips, since it depends on the old target. A row turned back at
  // 0.4 fades from 0.4 instead of jumping.
  from_ = selectionShown();
  current_ = current;
  change_.start(sidebar_item::kSelectionMs);
}

double SidebarItem::selectionShown() const {
  const double target = current_ ? 1.0 : 0.0;
  if (!change_.running()) return target;
  return from_ + (target - from_) * change_.progress();
}

QSize SidebarItem::sizeHint() const { return {iconMode_ ? 64 : 220, 44}; }
QSize SidebarItem::minimumSizeHint() const { return {44, 44}; }

void SidebarItem::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QPushButton::enterEvent(event);
}

void SidebarItem::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QPushButton::leaveEvent(event);
}

void SidebarItem::paintEvent(QPaintEvent*) {
  const double selection = selectionShown();
  const sidebar_item::Look look = sidebar_item::lookAt(selection);
  const ColourScheme& c = AppTheme::theme().colours;
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(look.background));
  if (hovered_) painter.fillRect(rect(), QColor::fromRgba(app_theme::withOpacity(c.primary, 0.10)));
  if (qAlpha(look.bar) > 0) painter.fillRect(QRect(0, 0, 3, height()), QColor::fromRgba(look.bar));

  // In icon mode the icon is centred, at x = 22 in a 64 px row.
  const int x = iconMode_ ? (width() - 20) / 2 : 19;
  const QRect iconBox(x, (height() - 20) / 2, 20, 20);
  // The two icon colours cross-fade with the selection.
  if (selection < 1) {
    painter.setOpacity(1 - selection);
    painter.drawPixmap(iconBox, idleIcon_);
  }
  if (selection > 0) {
    painter.setOpacity(selection);
    painter.drawPixmap(iconBox, currentIcon_);
  }
  painter.setOpacity(1);
  if (hasFocus()) app_theme::paintFocusRing(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 6);
  if (iconMode_) return;
  painter.setFont(TextStyle{app_theme::kLato, 14, look.weight, {}, look.colour}.font());
  painter.setPen(QColor::fromRgba(look.colour));
  // `right()` is the last pixel inside the box, so with the icon at 19 it is 38 and the text
  // starts at 51, leaving a 12 px gap.
  const QRect textBox = rect().adjusted(iconBox.right() + 13, 0, -12, 0);
  painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   painter.fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
}
