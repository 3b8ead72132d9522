#pragma once
// The server configuration the application carries among its resources,
// under "dovrine/": "dovrine.json" and one file per collection under
// "collections/".
#include <QString>
#include <map>
#include <string>

namespace veldra_schema {

// Every resource under "<bundle>dovrine/", keyed by its path below that
// folder, with its text. Throws StateError "This build of Veldra was made
// without its dovrine/ configuration." when "dovrine.json" is not among them.
// The default bundle is the application's own resources.
std::map<std::string, std::string> loadVeldraConfig(const QString& bundle = QStringLiteral(":/"));

}  // namespace veldra_schema
