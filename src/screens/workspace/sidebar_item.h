#pragma once
// A row of the workspace sidebar: a section item, or a button that looks like
// an item that is not selected. Icon (20 px) and, in full size, the label; in
// icon mode the label is the tooltip. The current section's item is drawn in
// the primary colour with a bold label, a 3 px bar along its left edge and a
// 12 % tint; a change of current section fades between the two looks over
// 150 ms. Hovering tints the row with the primary colour at 10 %.
#include <QPixmap>
#include <QPushButton>
#include <QRgb>

#include "widgets/shell_animation.h"

namespace sidebar_item {

inline constexpr int kSelectionMs = 150;

// What a row shows at a selection of 0 (other section) to 1 (current).
struct Look {
  QRgb colour;      // icon and label
  QRgb background;  // under the hover tint
  QRgb bar;         // the left bar
  int weight;       // the label's weight
};
Look lookAt(double selection);

}  // namespace sidebar_item

class SidebarItem : public QPushButton {
  Q_OBJECT

 public:
  SidebarItem(const QString& icon, const QString& label, bool current, bool iconMode, QWidget* parent = nullptr);

  bool isCurrent() const { return current_; }
  // Marks the row current or not; the look follows over 150 ms.
  void setCurrent(bool current);
  // The selection drawn now, 0 to 1.
  double selectionShown() const;
  bool hovered() const { return hovered_; }
  bool iconMode() const { return iconMode_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap idleIcon_;
  QPixmap currentIcon_;
  bool current_;
  bool iconMode_;
  bool hovered_ = false;
  // The selection the change started from.
  double from_;
  ShellAnimation change_{[this] { update(); }, this};
};
