// The process entry: the application object, the stores and seams the state
// objects use, and the window.
#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include "app/auth_provider.h"
#include "app/file_dialogs.h"
#include "app/gedcom_provider.h"
#include "app/oauth_io.h"
#include "app/preferences.h"
#include "app/secure_token_storage.h"
#include "screens/veldra_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Veldra"));
  QApplication::setOrganizationName(QStringLiteral("Veldra"));
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(folder);
  JsonFilePreferences preferences(folder + QStringLiteral("/preferences.json"));
  KeychainSecretStore secrets;
  DesktopUrlLauncher launcher;
  NativeFileDialogs dialogs;
  VeldraApp app(AppScope::Factories{
      .auth =
          [&] {
            return std::make_unique<AuthProvider>(
                AuthProvider::Services{.preferences = &preferences, .secrets = &secrets, .launcher = &launcher});
          },
      .gedcom =
          [&] {
            return std::make_unique<GedcomProvider>(
                GedcomProvider::Services{.preferences = &preferences, .dialogs = &dialogs});
          },
  });
  app.window().show();
  return application.exec();
}
