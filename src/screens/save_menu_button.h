#pragma once
// The workspace's menu for saving the open tree as a genealogy document or a
// GEDCOM file. The format the tree was opened from is offered as a save, the
// other as an export (a new tree counts as GEDCOM). `save_menu` holds the
// texts and decisions; the button runs the flows and reports their outcome in
// the window's notice area, taken before the wait.
#include <QCoro/QCoroTask>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class GedcomProvider;

namespace save_menu {

struct Entry {
  QString title;
  QString subtitle;
  QString icon;
};

// The genealogy-document entry, then the GEDCOM entry.
std::array<Entry, 2> entries(bool documentBacked);
// Whether the genealogy document carries the pictures without asking: a
// document-backed tree, or a tree in which nobody has a picture.
bool carryWithoutAsking(bool documentBacked, bool hasMedia);
QString writePicturesText(std::int64_t carried);
// The notice after a successful GEDCOM save.
QString gedcomSavedMessage(bool documentBacked, const std::optional<std::string>& manifestPath, bool wrotePictures,
                           std::int64_t written, std::int64_t skipped);
int gedcomSavedDurationMs(bool documentBacked);
QString pvoxSavedMessage(bool documentBacked, const std::string& summary);

inline const QString kCarryTitle = QStringLiteral("Carry the pictures inside the document?");
inline const QString kCarryText = QStringLiteral(
    "Pictures found beside the GEDCOM are carried inside the genealogy document by default, so it opens with them "
    "anywhere \u2014 which can make it many times larger. Linking to them instead keeps it small for pictures that "
    "already live beside it. Either way, each file found is recorded by its digest.");
inline const QString kWritePicturesTitle = QStringLiteral("Write the pictures too?");

}  // namespace save_menu

class SaveMenuButton : public QToolButton {
  Q_OBJECT

 public:
  // How a question is asked (the dialog by default; tests answer it).
  using AskAboutMedia = std::function<QCoro::Task<std::optional<bool>>(const QWidget* context, QString title,
                                                                      QString text, QString second, QString main)>;

  explicit SaveMenuButton(GedcomProvider& provider, QWidget* parent = nullptr);

  QMenu* menu() const { return menu_; }
  // Opens the menu under the button (no nested event loop).
  void openMenu();

  // The two flows; each takes the notice area when it starts.
  QCoro::Task<void> writePvox();
  QCoro::Task<void> saveGedcom();
  // The picture question: false for the second choice, true for the main one,
  // none for "Cancel" or a dismissed dialog.
  static QCoro::Task<std::optional<bool>> askAboutMedia(const QWidget* context, QString title, QString text,
                                                        QString second, QString main);

 private:
  GedcomProvider& provider_;
  QMenu* menu_;
};
