// The screens' tests run headless: a QApplication on the offscreen platform,
// the bundled fonts and the theme.
#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "theme/app_theme.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app_theme::apply();
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
