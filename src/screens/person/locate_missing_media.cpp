/*
 * Asks for a picture file and hands its bytes to the open tree under the media item's existing
 * reference. Screen and provider may go away during either wait, so both are held through guarded
 * pointers.
 */
#include "screens/person/locate_missing_media.h"

#include <QPointer>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/app_errors.h"
#include "app/platform/file_dialogs.h"
#include "app/platform/media_storage.h"
#include "widgets/media_view.h"
#include "widgets/notice_host.h"

namespace media_view {

namespace {

QStringList pictureExtensions() {
  return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
          QStringLiteral("bmp"), QStringLiteral("webp")};
}

}  // namespace

// The item is taken by value because the coroutine runs on after its caller has returned.
QCoro::Task<bool> locateMissingMedia(QWidget* context, GedcomProvider& trees, GedcomMedia media) {
  if (!trees.canManageMedia() || !trees.dialogs()) co_return false;
  QPointer<QWidget> screen(context);
  const NoticeHandle notices(context);
  // Notices only while the screen that asked is still shown.
  const auto tell = [&](const QString& text) {
    if (screen) notices.show(text);
  };
  QPointer<GedcomProvider> state(&trees);
  const QStringList extensions = pictureExtensions();
  std::optional<PickedFile> picked = co_await trees.dialogs()->pickFile(QStringLiteral("Locate picture"), extensions);
  if (!picked || !state) co_return false;
  // A file was chosen but its content did not arrive, which, unlike a cancelled pick, is reported.
  if (!picked->bytes) {
    tell(kCouldNotRead);
    co_return false;
  }
  try {
    co_await trees.resolveMediaFile(media.file(), *picked->bytes);
  } catch (...) {
    tell(QStringLiteral("Could not import: ") + QString::fromStdString(app_errors::messageOfCurrent()));
    co_return false;
  }
  // The path is the same as before, so a picture cached under it could otherwise be shown again.
  if (state) dropCachedPicture(media_storage::resolveMediaPath(media.file(), trees.gedcomDirectory()));
  tell(QStringLiteral("Imported ") + QString::fromStdString(media.displayName()));
  co_return true;
}

}  // namespace media_view
