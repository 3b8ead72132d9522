#pragma once
// The comparison of the server configuration the application carries (its
// collection files) with the collection definitions a server reports, and
// the sentence that sums up the difference. Pure.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "models/model_json.h"

// What a server lacks or holds differently from the carried configuration.
struct SchemaDrift {
  // Names of carried collections the server lacks.
  std::vector<std::string> missingCollections{};
  // "collection.field" of carried fields the server's collection lacks.
  std::vector<std::string> missingFields{};
  // "collection.field: <server type> -> <carried type>".
  std::vector<std::string> typeChanges{};
  // "collection.rule: <server value> -> <carried value>".
  std::vector<std::string> ruleChanges{};

  bool upToDate() const;
  // "1 collection and 1 field are missing; 1 field has a different type;
  // 3 access rules differ"; empty when up to date.
  std::string summary() const;
};

// A carried collection file that is not a collection definition.
class SchemaFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace schema_check {

// Compares the files under "collections/" ending in ".json" of the
// configuration (path to text) with the server's definitions. Throws
// SchemaFormatError for a file that is not a JSON object, a collection
// without a text "name" or a field that is not an object.
SchemaDrift compareSchema(const std::map<std::string, std::string>& files, const std::vector<ModelJson>& server);

}  // namespace schema_check
