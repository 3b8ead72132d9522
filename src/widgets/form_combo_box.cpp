#include "widgets/form_combo_box.h"

#include <QWheelEvent>

FormComboBox::FormComboBox(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

void FormComboBox::wheelEvent(QWheelEvent* event) {
  if (!hasFocus()) {
    // Ignored, it goes on to the form's scroll area.
    event->ignore();
    return;
  }
  QComboBox::wheelEvent(event);
}
