#pragma once
// `FormComboBox`: a combo box for a form that scrolls. The wheel turns it only
// while it has the focus; otherwise the wheel scrolls the form, so that
// scrolling past a choice never changes it. A click or Tab gives it the focus,
// the wheel does not.
#include <QComboBox>

class FormComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit FormComboBox(QWidget* parent = nullptr);

 protected:
  void wheelEvent(QWheelEvent* event) override;
};
