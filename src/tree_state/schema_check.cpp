/*
 * Compares the collection files the application carries with the definitions a server reports, and
 * words the difference as one sentence. compareSchema indexes the server's definitions by name,
 * parses and sorts the carried files, then checks the fields and rules of the carried collections
 * against their server counterparts. The comparison runs one way: a collection or field that
 * exists on the server alone is not reported. Lookups go through member, whose null pointer for an
 * absent key is accepted by textForm and sameValue, so an absent value and a JSON null compare as
 * equal.
 */
#include "tree_state/schema_check.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>

#include "base/numbers.h"

namespace {

constexpr std::array<const char*, 5> kRuleKeys = {"listRule", "viewRule", "createRule", "updateRule", "deleteRule"};

// A text as itself, null or a missing value as "null", anything else as JSON.
std::string textForm(const ModelJson* value) {
  if (!value || value->is_null()) return "null";
  if (value->is_string()) return value->get<std::string>();
  // With the replace handler, invalid UTF-8 in a text comes out as replacement characters; the
  // default handler would throw here.
  return value->dump(-1, ' ', false, ModelJson::error_handler_t::replace);
}

// The result points into `object` and is valid only as long as that object lives unchanged. A null
// result covers both a value that is no object and an absent key.
const ModelJson* member(const ModelJson& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool sameValue(const ModelJson* a, const ModelJson* b) {
  const bool aNull = !a || a->is_null();
  const bool bNull = !b || b->is_null();
  // Settles the null cases first, so the dereference below never meets a null pointer.
  if (aNull || bNull) return aNull == bNull;
  return *a == *b;
}

// "n word" with an "s" unless n is 1.
std::string counted(std::size_t n, std::string_view word) {
  std::string text = base::formatInt(static_cast<std::int64_t>(n));
  text += ' ';
  text += word;
  if (n != 1) text += 's';
  return text;
}

}  // namespace

bool SchemaDrift::upToDate() const {
  return missingCollections.empty() && missingFields.empty() && typeChanges.empty() && ruleChanges.empty();
}

// Each of the three parts is added only when its lists hold something, so the text is empty
// exactly when upToDate() is true.
std::string SchemaDrift::summary() const {
  std::vector<std::string> parts;
  const std::size_t collections = missingCollections.size();
  const std::size_t fields = missingFields.size();
  if (collections + fields > 0) {
    std::vector<std::string> missing;
    if (collections > 0) missing.push_back(counted(collections, "collection"));
    if (fields > 0) missing.push_back(counted(fields, "field"));
    std::string part = missing.front();
    if (missing.size() == 2) part += " and " + missing.back();
    // The singular needs one thing in total: one collection and no field gives "1 collection is
    // missing", one of each gives "1 collection and 1 field are missing".
    part += (missing.size() == 1 && collections + fields == 1) ? " is missing" : " are missing";
    parts.push_back(std::move(part));
  }
  if (!typeChanges.empty()) {
    parts.push_back(counted(typeChanges.size(), "field") + (typeChanges.size() == 1 ? " has" : " have") +
                    " a different type");
  }
  if (!ruleChanges.empty()) {
    parts.push_back(counted(ruleChanges.size(), "access rule") + (ruleChanges.size() == 1 ? " differs" : " differ"));
  }
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += "; ";
    text += part;
  }
  return text;
}

namespace schema_check {

SchemaDrift compareSchema(const std::map<std::string, std::string>& files, const std::vector<ModelJson>& server) {
  // Holds pointers into `server`, without copies. Of two definitions with the same name the later
  // one wins, and a definition without a text name is skipped here, whereas a carried one throws.
  std::unordered_map<std::string, const ModelJson*> serverByName;
  for (const ModelJson& definition : server) {
    const ModelJson* name = member(definition, "name");
    if (name && name->is_string()) serverByName[name->get<std::string>()] = &definition;
  }

  struct Carried {
    std::string sortKey;
    ModelJson definition;
  };
  std::vector<Carried> carried;
  for (const auto& [path, text] : files) {
    if (!path.starts_with("collections/") || !path.ends_with(".json")) continue;
    // The last argument turns parse exceptions off: bad text comes back as a discarded value, so
    // the error below can name the file.
    ModelJson definition = ModelJson::parse(text, nullptr, false);
    if (definition.is_discarded() || !definition.is_object()) {
      throw SchemaFormatError("The configuration file " + path + " is not a JSON object.");
    }
    std::string sortKey = textForm(member(definition, "name"));
    carried.push_back(Carried{std::move(sortKey), std::move(definition)});
  }
  // Orders the report by collection name instead of file path. The sort is stable, so files that
  // carry the same name stay in the path order of the map.
  std::stable_sort(carried.begin(), carried.end(),
                   [](const Carried& a, const Carried& b) { return a.sortKey < b.sortKey; });

  SchemaDrift drift;
  for (const Carried& entry : carried) {
    const ModelJson& asset = entry.definition;
    const ModelJson* name = member(asset, "name");
    if (!name || !name->is_string()) throw SchemaFormatError("A configured collection has no text \"name\".");
    const std::string& collection = name->get_ref<const std::string&>();
    auto found = serverByName.find(collection);
    if (found == serverByName.end()) {
      // A missing collection counts once; its fields are not listed as missing as well.
      drift.missingCollections.push_back(collection);
      continue;
    }
    const ModelJson& definition = *found->second;

    std::unordered_map<std::string, const ModelJson*> serverFields;
    if (const ModelJson* fields = member(definition, "fields"); fields && fields->is_array()) {
      for (const ModelJson& field : *fields) {
        const ModelJson* fieldName = member(field, "name");
        if (fieldName && fieldName->is_string()) serverFields[fieldName->get<std::string>()] = &field;
      }
    }
    if (const ModelJson* fields = member(asset, "fields"); fields && fields->is_array()) {
      for (const ModelJson& field : *fields) {
        if (!field.is_object()) throw SchemaFormatError("A field of " + collection + " is not an object.");
        const std::string fieldName = textForm(member(field, "name"));
        auto onServer = serverFields.find(fieldName);
        if (onServer == serverFields.end()) {
          drift.missingFields.push_back(collection + "." + fieldName);
          continue;
        }
        const ModelJson* serverType = member(*onServer->second, "type");
        const ModelJson* assetType = member(field, "type");
        if (!sameValue(serverType, assetType)) {
          drift.typeChanges.push_back(collection + "." + fieldName + ": " + textForm(serverType) + " -> " +
                                      textForm(assetType));
        }
      }
    }
    for (const char* rule : kRuleKeys) {
      const ModelJson* assetRule = member(asset, rule);
      if (!assetRule || assetRule->is_null()) continue;
      const ModelJson* serverRule = member(definition, rule);
      // The carried rule is not null at this point, so a rule the server lacks counts as a
      // difference and is written as "null -> ...".
      if (sameValue(serverRule, assetRule)) continue;
      drift.ruleChanges.push_back(collection + "." + rule + ": " + textForm(serverRule) + " -> " +
                                  textForm(assetRule));
    }
  }
  return drift;
}

}  // namespace schema_check
