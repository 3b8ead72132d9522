/*
 * Turns a picture into PNG bytes, and puts finished bytes of an export into a file the user picks.
 * Saving runs in sequence: the dialog settles the path, a worker writes, and only then does the
 * caller get a name to show.
 */
#include "screens/chart/chart_save.h"

#include <QBuffer>
#include <QImage>
#include <utility>

#include "app/platform/app_errors.h"

#include "app/platform/data_files.h"
#include "app/platform/file_dialogs.h"
#include "app/platform/worker.h"
#include "tree_state/local_files.h"

namespace chart_save {

std::string exportPath(const std::string& chosen, std::string_view extension) {
  return file_dialogs::withExtension(chosen, extension);
}

QCoro::Task<std::optional<std::string>> saveExportedFile(FileDialogs& dialogs, QString title, QString proposedName,
                                                         std::string extension, std::string bytes,
                                                         std::optional<std::string> treeFile) {
  QCoro::Task<std::optional<file_dialogs::SavePath>> asking =
      file_dialogs::askSavePath(dialogs, std::move(title), std::move(proposedName), extension, std::move(treeFile));
  const std::optional<file_dialogs::SavePath> target = co_await std::move(asking);
  if (!target) co_return std::nullopt;
  // Written off the user-interface thread: a whole-tree picture can take
  // tens of megabytes.
  QCoro::Task<void> writing = worker::run(
      [path = target->path, bytes = std::move(bytes)] { data_files::writeFileAtomically(path, bytes); });
  co_await std::move(writing);
  // For "tree" chosen with extension "png", the file written is "tree.png" but the result is
  // "tree".
  co_return local_files::fileNameOf(target->chosen);
}

QByteArray encodePng(const QImage& image) {
  QByteArray bytes;
  if (!image.isNull()) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed save may leave part of a picture in the buffer; clearing it makes the check below
    // throw, as it does for a null image.
    if (!image.save(&buffer, "PNG")) bytes.clear();
  }
  if (bytes.isEmpty()) throw PlainException("Could not encode image");
  return bytes;
}

}  // namespace chart_save
