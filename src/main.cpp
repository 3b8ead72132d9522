// The process entry: the application object, the stores and seams the state
// objects use, and the window.
#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include "app/account/auth_provider.h"
#include "app/platform/file_dialogs.h"
#include "app/open_tree/gedcom_provider.h"
#include "app/account/oauth_io.h"
#include "app/platform/preferences.h"
#include "app/account/secure_token_storage.h"
#include "screens/assembly/veldra_app.h"

// The stores and seams are locals of this function, and the services get plain pointers to them.
// They are declared before the app object because locals are destroyed in reverse order, so they
// outlive everything the factories build.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Veldra"));
  QApplication::setOrganizationName(QStringLiteral("Veldra"));
  // Qt derives this path from the application and organization names, so both must be set first.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(folder);
  JsonFilePreferences preferences(folder + QStringLiteral("/preferences.json"));
  KeychainSecretStore secrets;
  DesktopUrlLauncher launcher;
  NativeFileDialogs dialogs;
  // The factories capture by reference, so they may only run while this function is still on the
  // stack, which exec() ensures by blocking until the application quits.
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
