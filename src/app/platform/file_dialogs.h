#pragma once
// The native open and save dialogs behind an interface, so that flows run
// headless in tests with a fake.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

namespace file_dialogs {

// Asks whether the existing file `fileName` (a name, not a path) may be
// replaced: true to replace it. The save dialog asks this itself for the path
// it returns; a writer that then appends an extension asks here for the path
// it writes.
using ReplaceQuestion = std::function<QCoro::Task<bool>(QString fileName)>;
// The application-wide question, set by the window (asked over it); while
// none is set, the file is kept.
ReplaceQuestion& replaceQuestion();

// The path with "." + extension appended unless it already ends with it (any case).
std::string withExtension(std::string_view path, std::string_view extension);

// Where a writer puts a file it does not open as the tree: the path the save
// dialog returned, and the path written (`withExtension` of it).
struct SavePath {
  std::string chosen;
  std::string path;
};

// Shows the save dialog titled `title`, proposing `proposedName` and offering
// only `extension` (no dot), and gives the path to write: none when the
// dialog was cancelled, or when the extension was appended, a file of that
// name exists (the dialog asked only about the name it returned) and the
// user keeps it (`replaceQuestion`). Throws PlainException "<name>
// is the open tree's own file, so nothing was written over it. Choose another
// name." when the path is `treeFile` (the open tree's file) or a link to it:
// only saving the tree writes there.
QCoro::Task<std::optional<SavePath>> askSavePath(FileDialogs& dialogs, QString title, QString proposedName,
                                                 std::string extension, std::optional<std::string> treeFile);

}  // namespace file_dialogs
