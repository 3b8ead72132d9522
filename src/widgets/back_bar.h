#pragma once
// Full pages with an application bar that holds only a back button (the
// button asks the nearest page stack to go back one page).
#include <QWidget>

namespace back_bar {

// Lays the page out as the bar above a scrolling area whose body, at most
// `maxWidth` wide, is centred; returns the body for the page to fill.
QWidget* centredPage(QWidget* page, int maxWidth);

}  // namespace back_bar
