// Draws the wall chart's two painted oaks into a folder (assets/charts when
// none is given): oak-pedigree.png with the fifteen shields and
// oak-pedigree-bare.png without them. Run from the top of the checkout after a
// build: build/<dir>/tools/draw_oak_artwork
#include <QGuiApplication>
#include <QDir>
#include <cstdio>

#include "oak_artwork.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  const QDir folder(arguments.size() > 1 ? arguments.at(1) : QStringLiteral("assets/charts"));
  if (!folder.exists() && !QDir().mkpath(folder.path())) {
    std::fprintf(stderr, "Could not make the folder %s\n", qPrintable(folder.path()));
    return 1;
  }
  for (const bool shields : {true, false}) {
    const QString path = folder.filePath(shields ? QStringLiteral("oak-pedigree.png")
                                                 : QStringLiteral("oak-pedigree-bare.png"));
    if (!oak_artwork::picture(shields).save(path, "PNG")) {
      std::fprintf(stderr, "Could not write %s\n", qPrintable(path));
      return 1;
    }
    std::printf("%s\n", qPrintable(path));
  }
  return 0;
}
