// The server configuration among the application's resources.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "app/platform/app_errors.h"
#include "app/server/veldra_schema.h"
#include "tree_state/schema_check.h"

namespace {

using Json = nlohmann::ordered_json;

// Checks the server configuration built into the application: that loadVeldraConfig returns each
// expected collection with its fields and access rules, and that compareSchema agrees with it. The
// first test parses the bundled files, gathers the definitions and compares them with the files
// they came from, then again with one left out. The second points the loader at a temporary folder
// instead, to show that the top-level dovrine.json is required while collection files are not.
TEST(VeldraSchemaTest, TheBuildCarriesEveryCollectionWithOwnerOnlyRules) {
  const auto files = veldra_schema::loadVeldraConfig();
  ASSERT_TRUE(files.contains("dovrine.json"));
  const std::map<std::string, std::vector<std::string>> expected = {
      {"trees", {"name"}},
      {"media", {"treeId", "digest", "mime", "file"}},
      {"tree_sharing", {"treeId", "name", "sharedBy", "audience", "people", "visibility"}},
      {"tree_views", {"treeId", "level", "pictures", "file"}},
      {"user_preferences", {"type", "treeId", "meId", "meName"}},
      {"site_settings", {"inductionEnabled"}},
  };
  std::vector<Json> definitions;
  for (const auto& [name, fields] : expected) {
    const auto it = files.find("collections/" + name + ".json");
    ASSERT_NE(it, files.end()) << name;
    const Json collection = Json::parse(it->second);
    EXPECT_EQ(collection["name"], name);
    std::set<std::string> names;
    for (const Json& field : collection["fields"]) names.insert(field["name"].get<std::string>());
    // Only the listed fields are looked for, so a collection may gain others without failing here.
    for (const std::string& field : fields) EXPECT_TRUE(names.contains(field)) << name << "." << field;
    // The one collection without owner rules; its create, update and delete rules must be null.
    if (name == "site_settings") {
      EXPECT_EQ(collection["listRule"], "");
      EXPECT_EQ(collection["viewRule"], "");
      for (const char* rule : {"createRule", "updateRule", "deleteRule"}) EXPECT_TRUE(collection[rule].is_null());
    } else {
      EXPECT_TRUE(names.contains("owner")) << name;
      for (const char* rule : {"listRule", "viewRule", "updateRule", "deleteRule"}) {
        // A search, not an equality check, so a rule may hold further conditions around the owner
        // test.
        EXPECT_NE(collection[rule].get<std::string>().find("owner = @request.auth.id"), std::string::npos)
            << name << "." << rule;
      }
      EXPECT_NE(collection["createRule"].get<std::string>().find("@request.auth.id != ''"), std::string::npos);
    }
    definitions.push_back(collection);
  }
  // A server set up from these files is up to date with them.
  EXPECT_TRUE(schema_check::compareSchema(files, definitions).upToDate());
  // The map iterates in key order, so this drops user_preferences, the last name, and leaves five
  // definitions for six files.
  definitions.pop_back();
  EXPECT_EQ(schema_check::compareSchema(files, definitions).summary(), "1 collection is missing");
}

TEST(VeldraSchemaTest, DovrineJsonAloneLoadsAndWithoutItTheBuildIsIncomplete) {
  QTemporaryDir bundle;
  const QString root = bundle.path() + "/";
  EXPECT_TRUE(QDir(root).mkpath("dovrine/collections"));
  QFile collection(root + "dovrine/collections/a.json");
  ASSERT_TRUE(collection.open(QIODevice::WriteOnly));
  collection.write("{}");
  collection.close();
  try {
    veldra_schema::loadVeldraConfig(root);
    FAIL() << "loaded without dovrine.json";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), "This build of Veldra was made without its Dovrine configuration.");
  }
  // Leaves the collections folder in place but empty.
  ASSERT_TRUE(QFile::remove(root + "dovrine/collections/a.json"));
  QFile top(root + "dovrine/dovrine.json");
  ASSERT_TRUE(top.open(QIODevice::WriteOnly));
  top.write("{\"name\":\"x\"}");
  // Closing flushes the buffered text, so the loader, which opens the file on its own, finds it
  // whole.
  top.close();
  // Keys are paths relative to the dovrine folder, and the content comes back as unchanged text.
  EXPECT_EQ(veldra_schema::loadVeldraConfig(root), (std::map<std::string, std::string>{{"dovrine.json", "{\"name\":\"x\"}"}}));
}

}  // namespace
