#pragma once
// The application bar of a full page that holds only a back button; the
// button asks the nearest page stack to go back one page.
#include <QWidget>

namespace back_bar {

QWidget* make(QWidget* page);

}  // namespace back_bar
