#pragma once
// The native open and save dialogs behind an interface, so that flows run
// headless in tests with a fake.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

// One picked file: its name, its path and its bytes (none when they could not
// be read).
struct PickedFile {
  std::string name;
  std::string path;
  std::optional<std::string> bytes;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // An open dialog for one file with the given extensions (no dots); none
  // when cancelled.
  virtual QCoro::Task<std::optional<PickedFile>> pickFile(QString title, QStringList extensions) = 0;
  // A save dialog proposing `proposedName`; the chosen path, none when
  // cancelled. A proposed name with a folder (the open tree's) starts there.
  virtual QCoro::Task<std::optional<std::string>> saveFile(QString title, QString proposedName,
                                                           QStringList extensions) = 0;
  // The folder the next dialog starts in when its caller names none: the
  // open-tree state gives the tree's folder when it opens or saves a tree.
  virtual void useFolder(const std::string& folder) { (void)folder; }
};

// The platform's dialogs, shown window-modal and awaited without a nested
// event loop. Each starts in the folder last given or last chosen in one of
// them, else in the user's documents folder; never in the program's working
// folder.
class NativeFileDialogs : public FileDialogs {
 public:
  QCoro::Task<std::optional<PickedFile>> pickFile(QString title, QStringList extensions) override;
  QCoro::Task<std::optional<std::string>> saveFile(QString title, QString proposedName,
                                                   QStringList extensions) override;
  void useFolder(const std::string& folder) override;
  // Where a dialog without a folder of its own starts.
  QString startFolder() const;

 private:
  QString lastFolder_;
};
