#pragma once
// A card that answers the pointer and the keyboard alike. While the pointer is
// over it the card's hover look comes in over a short animation, from wherever
// it stood (timed by the shell's clock seam); a left click pressed and released
// inside it, or Enter, Return or Space while it has the focus, taps it. An
// inert card takes no focus and never taps; whether it still shows the hover
// look is the subclass's choice.
#include <QPointF>
#include <QWidget>

class ShellAnimation;

class TappableCard : public QWidget {
  Q_OBJECT

 public:
  enum class InertHover { shown, none };

  TappableCard(int hoverMs, InertHover inertHover, QWidget* parent = nullptr);
  bool hovered() const { return hovered_; }
  // How far the hover look is shown, 0 to 1.
  double hoverShown() const;
  bool tappable() const { return tappable_; }
  void setHovered(bool hovered);
  // Whether the card has the focus and gained it by the keyboard (Tab or
  // Backtab), not by a click or as the window's first focus.
  bool keyboardFocus() const { return hasFocus() && keyboardFocus_; }

 protected:
  // Makes the card tappable (pointing cursor, focus by tab and click) or inert.
  void setTappable(bool tappable);
  // A tap at `at`, in the card's coordinates (its centre for a key).
  virtual void tapped(QPointF at) = 0;
  // Every frame of the hover animation; repaints by default.
  virtual void hoverMoved();
  // The point a key's tap is given.
  virtual QPointF keyTapPoint() const;

  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Both repaint, so that a focus ring follows the focus.
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int hoverMs_;
  InertHover inertHover_;
  bool tappable_ = false;
  bool hovered_ = false;
  bool pressed_ = false;
  bool keyboardFocus_ = false;
  double from_ = 0;
  ShellAnimation* change_;
};
