#pragma once
// A small turning progress ring, drawn in place of a busy button's label.
#include <QPushButton>
#include <QTimer>
#include <QWidget>

class ProgressRing : public QWidget {
  Q_OBJECT

 public:
  ProgressRing(QRgb colour, int size, double stroke, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QRgb colour_;
  double stroke_;
  int angle_ = 0;
  QTimer timer_;
};

namespace progress_ring {

// Shows or hides a white 18 px ring (stroke 2) over the button in place of
// its label; the button is disabled while busy. The ring is made once.
void setBusy(QPushButton* button, bool busy);
bool isBusy(const QPushButton* button);

}  // namespace progress_ring
