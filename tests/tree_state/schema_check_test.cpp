/*
 * Checks how local collection definitions are compared with those a server holds, and how the
 * result is put into words. A map from path to file text and a list of server definitions go into
 * compareSchema, which returns a drift of four lists: missing collections, missing fields, changed
 * types and changed rules. The summary cases fill such a drift by hand, so wording and comparing
 * are tested apart.
 */
#include "tree_state/schema_check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

struct SummaryCase {
  const char* name;
  SchemaDrift drift;
  std::string summary;
};

class SchemaSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SchemaSummary, Sentence) {
  EXPECT_EQ(GetParam().drift.summary(), GetParam().summary);
  EXPECT_EQ(GetParam().drift.upToDate(), GetParam().summary.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SchemaSummary,
    ::testing::Values(
        SummaryCase{"up_to_date", {}, ""},
        SummaryCase{"one_collection", {.missingCollections = {"a"}}, "1 collection is missing"},
        SummaryCase{"collection_and_field", {.missingCollections = {"a"}, .missingFields = {"b.c"}},
                    "1 collection and 1 field are missing"},
        SummaryCase{"two_fields_type_and_three_rules",
                    {.missingFields = {"a.x", "a.y"}, .typeChanges = {"a.z: text -> json"},
                     .ruleChanges = {"a.listRule: x -> y", "a.viewRule: x -> y", "b.listRule: x -> y"}},
                    "2 fields are missing; 1 field has a different type; 3 access rules differ"},
        SummaryCase{"two_collections_one_field_three_rules",
                    {.missingCollections = {"a", "b"}, .missingFields = {"c.d"}, .ruleChanges = {"1", "2", "3"}},
                    "2 collections and 1 field are missing; 3 access rules differ"},
        SummaryCase{"two_types_one_rule", {.typeChanges = {"1", "2"}, .ruleChanges = {"1"}},
                    "2 fields have a different type; 1 access rule differs"}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<ModelJson> server(std::string_view text) { return ModelJson::parse(text).get<std::vector<ModelJson>>(); }

TEST(CompareSchema, ListsWhatTheServerLacksOrHoldsDifferently) {
  // dovrine.json has no name, and the two "not read" texts are not JSON. Treating one of them as a
  // collection would throw, so the path must lie under collections/ and end in .json.
  const std::map<std::string, std::string> files = {
      {"dovrine.json", "{}"},
      {"collections/b.json",
       R"({"name":"b","fields":[{"name":"x","type":"text"},{"name":"y","type":"json"},{"name":"z","type":"text"}],)"
       R"("listRule":"owner = @me","viewRule":null,"createRule":"","deleteRule":"owner = @me"})"},
      {"collections/a.json", R"({"name":"a","fields":[{"name":"x","type":"text"}]})"},
      {"collections/rules_only.json", R"({"name":"rules_only","updateRule":"x"})"},
      {"collections/notes.txt", "not read"},
      {"other/c.json", "not read"},
  };
  // Server entries are read leniently: the field "odd", the field without a name and the
  // collection named 7 are passed over, whereas a field that is no object or a numeric name in a
  // local file throws.
  const auto drift = schema_check::compareSchema(
      files, server(R"([{"name":"b","fields":[{"name":"x","type":"text"},{"name":"z","type":"number"},"odd",{"type":"t"}],)"
                    R"("listRule":null,"viewRule":"anything","createRule":"","deleteRule":"owner = @me"},)"
                    R"({"name":"rules_only","updateRule":"y"},{"name":7}])"));
  EXPECT_EQ(drift.missingCollections, std::vector<std::string>{"a"});
  // Field x of the missing collection a is not listed as well.
  EXPECT_EQ(drift.missingFields, std::vector<std::string>{"b.y"});
  // The server's type stands left of the arrow, the file's right.
  EXPECT_EQ(drift.typeChanges, std::vector<std::string>{"b.z: number -> text"});
  // A null rule in the file asks for nothing: b.viewRule is null there and "anything" on the
  // server, yet gives no entry. A null on the server does count, as b.listRule shows.
  EXPECT_EQ(drift.ruleChanges,
            (std::vector<std::string>{"b.listRule: null -> owner = @me", "rules_only.updateRule: y -> x"}));
}

TEST(CompareSchema, ALaterServerDefinitionReplacesAnEarlierOne) {
  const std::map<std::string, std::string> files = {{"collections/a.json", R"({"name":"a","listRule":"x"})"}};
  // If the first definition counted, the drift would hold "a.listRule: y -> x".
  EXPECT_TRUE(schema_check::compareSchema(files, server(R"([{"name":"a","listRule":"y"},{"name":"a","listRule":"x"}])"))
                  .upToDate());
}

TEST(CompareSchema, MalformedAssetsFail) {
  for (const char* text : {"[1]", "{bad", R"({"fields":[]})", R"({"name":3})", R"({"name":"a","fields":[1]})"}) {
    const std::map<std::string, std::string> files = {{"collections/a.json", text}};
    EXPECT_THROW(schema_check::compareSchema(files, server(R"([{"name":"a"}])")), SchemaFormatError) << text;
  }
}

}  // namespace
