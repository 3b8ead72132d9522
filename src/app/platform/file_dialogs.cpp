#include "app/platform/file_dialogs.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <filesystem>
#include <system_error>
#include <QPointer>
#include <QStandardPaths>

#include "app/platform/app_errors.h"
#include "app/platform/data_files.h"
#include "app/platform/worker.h"
#include "tree_state/local_files.h"

namespace {

QString filterOf(const QStringList& extensions) {
  QStringList patterns;
  for (const QString& extension : extensions) patterns << QString::fromLatin1("*.") + extension;
  return patterns.join(QLatin1Char(' '));
}

// A dialog over the active window. It is not deleted on close: its answer is
// read after `finished` reaches the awaiting flow on a later turn of the event
// loop, and a dialog deleted on close would be gone by then. The flow deletes
// it once it has read the answer (unless its window took it along already).
QFileDialog* makeDialog(const QString& title, const QString& start, const QString& filter) {
  auto* dialog = new QFileDialog(QApplication::activeWindow(), title, start, filter);
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  return dialog;
}

struct DeleteLater {
  QPointer<QFileDialog> dialog;
  ~DeleteLater() {
    if (dialog) dialog->deleteLater();
  }
};

// Shows the dialog window-modal and awaits the chosen path; none when it was
// cancelled or went with its window.
QCoro::Task<std::optional<QString>> chosenPath(QFileDialog* dialog) {
  DeleteLater owner{dialog};
  dialog->open();
  const int result = co_await qCoro(dialog, &QFileDialog::finished);
  if (!owner.dialog || result != QDialog::Accepted || owner.dialog->selectedFiles().isEmpty()) co_return std::nullopt;
  co_return owner.dialog->selectedFiles().first();
}

}  // namespace

void NativeFileDialogs::useFolder(const std::string& folder) { lastFolder_ = QString::fromStdString(folder); }

QString NativeFileDialogs::startFolder() const {
  if (!lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir()) return QFileInfo(lastFolder_).absoluteFilePath();
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

QCoro::Task<std::optional<PickedFile>> NativeFileDialogs::pickFile(QString title, QStringList extensions) {
  QFileDialog* dialog = makeDialog(title, startFolder(), filterOf(extensions));
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  const std::optional<QString> path = co_await chosenPath(dialog);
  if (!path) co_return std::nullopt;
  lastFolder_ = QFileInfo(*path).absolutePath();
  PickedFile picked{QFileInfo(*path).fileName().toStdString(), path->toStdString(), std::nullopt};
  // Read off the user-interface thread: a large tree does not freeze the window.
  QCoro::Task<std::optional<std::string>> reading =
      worker::run([path = picked.path]() -> std::optional<std::string> {
        try {
          return data_files::readLocalFile(path);
        } catch (const std::exception&) {
          // No bytes: the caller reports that the content could not be read.
          return std::nullopt;
        }
      });
  picked.bytes = co_await std::move(reading);
  co_return picked;
}

QCoro::Task<std::optional<std::string>> NativeFileDialogs::saveFile(QString title, QString proposedName,
                                                                   QStringList extensions) {
  // A bare name is proposed in the start folder, not the working folder.
  const QString start =
      QFileInfo(proposedName).isAbsolute() ? proposedName : QDir(startFolder()).filePath(proposedName);
  QFileDialog* dialog = makeDialog(title, start, filterOf(extensions));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->selectFile(start);
  const std::optional<QString> path = co_await chosenPath(dialog);
  if (!path) co_return std::nullopt;
  lastFolder_ = QFileInfo(*path).absolutePath();
  co_return path->toStdString();
}

namespace file_dialogs {

ReplaceQuestion& replaceQuestion() {
  static ReplaceQuestion question;
  return question;
}

std::string withExtension(std::string_view path, std::string_view extension) {
  const QString ending = QString::fromLatin1(".") + QString::fromUtf8(extension.data(), qsizetype(extension.size()));
  if (QString::fromUtf8(path.data(), qsizetype(path.size())).toLower().endsWith(ending.toLower())) {
    return std::string(path);
  }
  return std::string(path) + ending.toStdString();
}

namespace {

// Whether `path` names the same file as `treeFile`: the same entry, or a
// link to it.
bool isTreeFile(const std::string& path, const std::optional<std::string>& treeFile) {
  if (!treeFile || treeFile->empty()) return false;
  std::error_code ec;
  if (std::filesystem::equivalent(path, *treeFile, ec) && !ec) return true;
  // A tree file that is gone from the disk is still the tree's name.
  std::error_code pathError;
  std::error_code treeError;
  const std::filesystem::path written = std::filesystem::weakly_canonical(path, pathError);
  const std::filesystem::path tree = std::filesystem::weakly_canonical(*treeFile, treeError);
  return !pathError && !treeError && written == tree;
}

}  // namespace

QCoro::Task<std::optional<SavePath>> askSavePath(FileDialogs& dialogs, QString title, QString proposedName,
                                                 std::string extension, std::optional<std::string> treeFile) {
  QStringList allowed{QString::fromStdString(extension)};
  auto asked = dialogs.saveFile(std::move(title), std::move(proposedName), std::move(allowed));
  const std::optional<std::string> chosen = co_await std::move(asked);
  if (!chosen) co_return std::nullopt;
  SavePath target{*chosen, withExtension(*chosen, extension)};
  if (isTreeFile(target.path, treeFile)) {
    throw PlainException(local_files::fileNameOf(target.path) +
                         " is the open tree's own file, so nothing was written over it. Choose another name.");
  }
  std::error_code ec;
  if (target.path != target.chosen && std::filesystem::exists(std::filesystem::symlink_status(target.path, ec))) {
    const ReplaceQuestion ask = replaceQuestion();
    if (!ask) co_return std::nullopt;
    QCoro::Task<bool> asking = ask(QString::fromStdString(local_files::fileNameOf(target.path)));
    if (!co_await std::move(asking)) co_return std::nullopt;
  }
  co_return target;
}

}  // namespace file_dialogs
