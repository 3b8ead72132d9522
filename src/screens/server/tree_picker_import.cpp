// The tree picker's import of a file into a new server tree: the server's
// version first, then the file read locally, its name asked, the tree record
// made, and the pictures and the document uploaded under a progress dialog.
#include <QPointer>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/app_errors.h"
#include "screens/workspace/conversion_notes.h"
#include "screens/server/tree_picker_screen.h"
#include "screens/shell/app_scope.h"
#include "widgets/error_dialog.h"

QCoro::Task<void> TreePickerScreen::importFile() {
  // After each wait below, the screen is checked again for being alive and still shown before it
  // is touched.
  if (!scope_) co_return;
  QPointer<TreePickerScreen> self(this);
  AppScope* scope = scope_;
  GedcomProvider* trees = &scope->gedcomProvider();
  // The shared pointer keeps this client alive through all the waits, so the tree is created and
  // filled through the same client even if the account changes meanwhile.
  std::shared_ptr<DovrineClient> client = scope->authProvider().client();
  if (!client) co_return;
  std::optional<std::string> version;
  try {
    QCoro::Task<std::optional<std::string>> asking = client->serverVersion();
    version = co_await std::move(asking);
  } catch (...) {
    // No version: the import goes on.
  }
  if (!self || !self->shown()) co_return;
  // An unknown version passes. Just a version that is known and too old stops the import, before a
  // file is read.
  if (version && !DovrineClient::versionAtLeast(*version)) {
    co_await error_dialog::showErrorDialog(self, tree_picker_screen::serverNeedsUpdatingText(*version),
                                           QStringLiteral("Server needs updating"));
    co_return;
  }

  // The callback writes this flag by reference, which works because the coroutine frame outlasts
  // the awaited read. It stays false when no file name was reported, and then there is no dialog
  // to close.
  bool progressOpened = false;
  QCoro::Task<bool> reading = trees->loadFromFile([&progressOpened, self](const std::string& name) {
    if (!self) return;
    progressOpened = true;
    self->showProgress({QStringLiteral("Reading %1\u2026").arg(QString::fromStdString(name)), std::nullopt});
  });
  const bool read = co_await std::move(reading);
  if (progressOpened && self && self->shown()) self->closeProgress();
  if (!read) {
    // A read that failed without an error text ends quietly.
    if (trees->error() && self && self->shown()) {
      const QString text = QString::fromStdString(*trees->error());
      trees->clearError();
      co_await error_dialog::showErrorDialog(self, text, QStringLiteral("Could not read file"));
    }
    co_return;
  }
  if (!self || !self->shown()) co_return;
  const std::optional<std::string> fileName = trees->document() ? trees->document()->filename() : std::nullopt;
  const QString initial = fileName ? QString::fromStdString(*fileName) : QStringLiteral("New Family Tree");
  const std::optional<std::string> name =
      co_await tree_picker_screen::askName(self, QStringLiteral("Tree name"), QStringLiteral("Import as"), initial);
  // askName() gives no value for a dismissed dialog or a blank name, and both end the import
  // before a tree is created.
  if (!name || !self || !self->shown()) co_return;

  // Filled in the handler and shown after it, because co_await is not allowed inside a catch
  // block.
  QString failure;
  try {
    self->showProgress({QStringLiteral("Creating the tree\u2026"), std::nullopt});
    QCoro::Task<TreeMeta> creating = trees->createTree(client, *name);
    const TreeMeta created = co_await std::move(creating);
    if (!self || !self->shown()) co_return;
    QCoro::Task<void> uploading = trees->importCurrentToServer(
        client, created.id, [self](const std::string& stage, std::int64_t done, std::int64_t total) {
          if (self) self->showProgress(tree_picker_screen::uploadStep(stage, done, total));
        });
    co_await std::move(uploading);
    if (!self || !self->shown()) co_return;
    self->closeProgress();
    // An upload can also fail without throwing, leaving its error text in the provider.
    if (trees->error()) {
      const QString text = QString::fromStdString(*trees->error());
      trees->clearError();
      co_await error_dialog::showErrorDialog(self, text, QStringLiteral("Import failed"));
      co_return;
    }
    // The notice outlives this screen: it is the window's.
    conversion_notes::show(NoticeHandle(self), self->window(), trees->conversionWarnings());
    // Cleared once the notice has them, so a later import does not show them again. Replacing the
    // page comes last because the notice needs this screen's window.
    trees->clearConversionWarnings();
    self->replaceWithDashboard();
    co_return;
  } catch (const std::exception&) {
    failure = QString::fromStdString(app_errors::messageOfCurrent());
  }
  if (!self || !self->shown()) co_return;
  // The progress dialog ignores Escape, so it has to be closed here before the error is shown.
  self->closeProgress();
  co_await error_dialog::showErrorDialog(self, failure, QStringLiteral("Import failed"));
}
