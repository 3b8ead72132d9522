/*
 * Shows the native file dialogs without blocking: each method opens one, suspends until it
 * finishes, and resumes with the choice or with nothing. The dialogs have no parent and delete
 * themselves on closing, so after the wait they are reached only through a guard pointer.
 */
#include "app/file_dialogs.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include "app/data_files.h"

namespace {

// "png" and "jpg" become "*.png *.jpg", so extensions are passed without their dot.
QString filterOf(const QStringList& extensions) {
  QStringList patterns;
  for (const QString& extension : extensions) patterns << QString::fromLatin1("*.") + extension;
  return patterns.join(QLatin1Char(' '));
}

}  // namespace

QCoro::Task<std::optional<PickedFile>> NativeFileDialogs::pickFile(QString title, QStringList extensions) {
  auto* dialog = new QFileDialog(nullptr, title, QString(), filterOf(extensions));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // Turns null if the dialog is destroyed, which the check after the wait treats like a cancelled
  // choice.
  QPointer<QFileDialog> guard(dialog);
  dialog->open();
  const auto result = co_await qCoro(dialog, &QFileDialog::finished);
  if (!guard || result != QDialog::Accepted || guard->selectedFiles().isEmpty()) co_return std::nullopt;
  const QString path = guard->selectedFiles().first();
  PickedFile picked{QFileInfo(path).fileName().toStdString(), path.toStdString(), std::nullopt};
  // A failed read still returns the name and path, so it can be told apart from a cancelled
  // dialog, which returns nothing.
  try {
    picked.bytes = data_files::readLocalFile(picked.path);
  } catch (const std::exception&) {
    // No bytes: the caller reports that the content could not be read.
  }
  co_return picked;
}

QCoro::Task<std::optional<std::string>> NativeFileDialogs::saveFile(QString title, QString proposedName,
                                                                   QStringList extensions) {
  auto* dialog = new QFileDialog(nullptr, title, proposedName, filterOf(extensions));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->selectFile(proposedName);
  QPointer<QFileDialog> guard(dialog);
  dialog->open();
  const auto result = co_await qCoro(dialog, &QFileDialog::finished);
  if (!guard || result != QDialog::Accepted || guard->selectedFiles().isEmpty()) co_return std::nullopt;
  // Gives only the chosen path; nothing has been created or written yet.
  co_return guard->selectedFiles().first().toStdString();
}
