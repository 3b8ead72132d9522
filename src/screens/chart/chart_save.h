#pragma once
// Saving an exported chart file (a chart view or the whole tree as PNG or
// SVG): the one place that applies the rule every exported file follows. The
// bytes are complete before the save dialog opens; the dialog proposes a
// name and offers only the one extension; the extension is appended when the
// chosen path does not already end with it; the file is replaced through a
// temporary file and flushed; the user is told the name as chosen. An
// appended extension never replaces a file unasked, and nothing is written
// over the open tree's own file.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

class FileDialogs;
class QImage;

namespace chart_save {

// The path written for a chosen one: as chosen when its lower-cased form ends
// with "." + extension, else the chosen path + "." + extension.
std::string exportPath(const std::string& chosen, std::string_view extension);

// Asks for a path with the save dialog titled `title`, proposing
// `proposedName` and allowing only `extension` (no dot), and writes `bytes`
// to `exportPath` of it (`file_dialogs::askSavePath`: an appended extension
// that names an existing file asks before replacing it; the open tree's own
// file `treeFile` is refused). The result is the last segment of the path as
// chosen (without an appended extension), none when the dialog was cancelled
// or the existing file kept. Throws what the write throws
// (data_files::FileAccessError) and the refusal (PlainException).
QCoro::Task<std::optional<std::string>> saveExportedFile(FileDialogs& dialogs, QString title, QString proposedName,
                                                         std::string extension, std::string bytes,
                                                         std::optional<std::string> treeFile);

// The picture as PNG bytes. Throws PlainException "Could not encode image"
// for a null picture (one that could not be allocated, or of no size) and
// when encoding gives no data.
QByteArray encodePng(const QImage& image);

}  // namespace chart_save
