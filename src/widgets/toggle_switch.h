#pragma once
// An on/off switch: a rounded track in the "on" colour while checked, else in
// the ornament colour, with a white knob at the end it points to. It is a
// checkable button: a click, or Space with the focus, turns it; while
// disabled it paints faded and takes no clicks.
#include <QAbstractButton>
#include <QRgb>

class ToggleSwitch : public QAbstractButton {
 public:
  // `onColour`: the track's colour while checked; none gives the theme's
  // primary colour.
  explicit ToggleSwitch(const QString& accessibleName, QWidget* parent = nullptr, QRgb onColour = 0);

  QSize sizeHint() const override { return {44, 26}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRgb onColour_;
};
