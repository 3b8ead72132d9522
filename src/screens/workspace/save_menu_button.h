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

#include "app/open_tree/gedcom_provider.h"

class QWidget;

namespace save_menu {

using SaveTarget = GedcomProvider::SaveTarget;

struct Entry {
  QString title;
  QString subtitle;
  QString icon;
};

// The genealogy-document entry, then the GEDCOM entry.
std::array<Entry, 2> entries(bool documentBacked);
// The third entry: the tree's own format under a name the save dialog asks for.
Entry saveAsEntry(bool documentBacked);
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

// The name the unsaved-edits question gives the tree: its file name, or "New
// Family Tree".
QString treeName(const GedcomProvider& provider);
// Whether leaving, closing or replacing the open tree must first ask about
// its edits: a local or new tree with unsaved edits. A server tree finishes
// its push instead; a shared view has no edits.
bool mustAskBeforeLeaving(const GedcomProvider& provider);
QString unsavedTitle(const QString& treeName);
QString unsavedText(const QString& treeName);
inline const QString kDontSave = QStringLiteral("Don't Save");
inline const QString kSave = QStringLiteral("Save");

// The tree's own save, as the save menu's save entry and Ctrl+S run it
// (`ownFile`: in place, asking only for a tree without a file of its own), or
// its "Save as…" (`askForName`); the outcome is told in the notice area of
// `context`'s window. True when the tree was written.
QCoro::Task<bool> saveTree(QWidget* context, GedcomProvider& provider, SaveTarget target);
// Before the open tree is left, closed or replaced: when it has unsaved edits,
// asks "Save", "Don't Save" or "Cancel", naming the tree. True to go on: no
// edits to ask about, "Don't Save" (the edits are dropped), or "Save" and the
// save succeeded; false for "Cancel", a dismissed question, or a save that was
// cancelled or failed (the edits and the mark stay).
QCoro::Task<bool> settleUnsavedEdits(QWidget* context, GedcomProvider& provider);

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

  // The two flows; each takes the notice area when it starts and yields
  // whether the file was written. The format the tree was opened from is
  // saved into its own file (`ownFile`) unless asked for a name; the other
  // format always asks.
  QCoro::Task<bool> writePvox(save_menu::SaveTarget target = save_menu::SaveTarget::ownFile);
  QCoro::Task<bool> saveGedcom(save_menu::SaveTarget target = save_menu::SaveTarget::ownFile);
  // The picture question: false for the second choice, true for the main one,
  // none for "Cancel" or a dismissed dialog.
  static QCoro::Task<std::optional<bool>> askAboutMedia(const QWidget* context, QString title, QString text,
                                                        QString second, QString main);
  // The flows from any widget of the window.
  static QCoro::Task<bool> writePvoxFrom(QWidget* context, GedcomProvider& provider, save_menu::SaveTarget target);
  static QCoro::Task<bool> saveGedcomFrom(QWidget* context, GedcomProvider& provider, save_menu::SaveTarget target);

 private:
  GedcomProvider& provider_;
  QMenu* menu_;
};
