#pragma once
// A window as the application's is when a screen's work starts: shown, with a
// text on it, and painted once (its backing store made and filled, its fonts
// loaded), so that none of that is counted in what a benchmark then measures.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <QWindow>

namespace bench_support {

inline void showPainted(QWidget& window, QSize size, const QString& text) {
  window.resize(size);
  auto* label = new QLabel(text, &window);
  label->move(24, 16);
  window.show();
  QElapsedTimer exposing;
  exposing.start();
  while (!(window.windowHandle() && window.windowHandle()->isExposed()) && exposing.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  window.repaint();
  QApplication::processEvents();
}

}  // namespace bench_support
