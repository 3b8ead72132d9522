/*
 * Reads the files below a bundle's "dovrine/" folder into a map and insists on the main one.
 */
#include "app/server/veldra_schema.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "app/platform/app_errors.h"

namespace veldra_schema {

std::map<std::string, std::string> loadVeldraConfig(const QString& bundle) {
  // Joined as is, so `bundle` must end with a slash.
  const QString folder = bundle + QStringLiteral("dovrine/");
  std::map<std::string, std::string> files;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = file.readAll();
    // The folder prefix is cut off: ":/dovrine/collections/a.json" gets the key
    // "collections/a.json".
    files[path.mid(folder.size()).toStdString()] = bytes.toStdString();
  }
  if (!files.contains("dovrine.json")) {
    throw StateError("This build of Veldra was made without its Dovrine configuration.");
  }
  return files;
}

}  // namespace veldra_schema
