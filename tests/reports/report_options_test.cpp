/*
 * Checks that report options and presets load sensibly from JSON of many shapes. fromJson must
 * turn missing, mistyped and out-of-range fields into usable options, toJson must read back as the
 * same options, and copyWith must keep the fields it isn't given. The store tests put a
 * ReportPresetStore on a FakePresetStorage and set or inspect its value directly: saved() reads
 * it, save() and remove() rewrite the list, and all() puts the built-in presets in front. The
 * storage is declared before the store, so it outlives it.
 */
#include "reports/report_options.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

using Json = ReportJson;

TEST(ReportOptionsTest, EmptyMapGivesTheDefaults) {
  const ReportOptions options = ReportOptions::fromJson(Json::object());
  EXPECT_EQ(options.type, ReportType::descendant);
  EXPECT_EQ(options.generations, 4);
  EXPECT_EQ(options.living, LivingPolicy::nameOnly);
  EXPECT_EQ(options.livingYears, 100);
  EXPECT_EQ(options.numbering, DescendantNumbering::register_);
  EXPECT_TRUE(options.includeSpouses);
  EXPECT_TRUE(options.includePlaces);
  EXPECT_FALSE(options.includeNotes);
  EXPECT_EQ(options.pageSize, ReportPageSize::a4);
  EXPECT_EQ(options.templateId, "classic");
  EXPECT_EQ(options.paperId, "a2");
  EXPECT_EQ(options.artworkId, std::nullopt);
  // Compares the whole object, which also covers a field that the checks above don't list.
  EXPECT_EQ(options, ReportOptions{});
}

struct FieldCase {
  const char* name;
  const char* json;
  // A predicate and not an expected value, so that a row can check one field, several together or
  // the whole object.
  std::function<bool(const ReportOptions&)> holds;
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }


class ReportOptionsFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ReportOptionsFieldTest, ClampsAndFallsBack) {
  const ReportOptions options = ReportOptions::fromJson(Json::parse(GetParam().json));
  EXPECT_TRUE(GetParam().holds(options)) << GetParam().json << " -> " << options.toJson().dump();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportOptionsFieldTest,
    ::testing::Values(
        FieldCase{"generationsZero", R"({"generations": 0})", [](auto& o) { return o.generations == 1; }},
        FieldCase{"generationsNegative", R"({"generations": -7})", [](auto& o) { return o.generations == 1; }},
        FieldCase{"generations150", R"({"generations": 150})", [](auto& o) { return o.generations == 99; }},
        FieldCase{"generationsFloat", R"({"generations": 4.0})", [](auto& o) { return o.generations == 4; }},
        FieldCase{"generationsFloatOther", R"({"generations": 7.0})", [](auto& o) { return o.generations == 4; }},
        FieldCase{"generationsText", R"({"generations": "4"})", [](auto& o) { return o.generations == 4; }},
        FieldCase{"generationsText7", R"({"generations": "7"})", [](auto& o) { return o.generations == 4; }},
        FieldCase{"generationsUnsignedMax", R"({"generations": 18446744073709551615})",
                  [](auto& o) { return o.generations == 99; }},
        FieldCase{"generationsBeyond64Bits", R"({"generations": 123456789012345678901234567890})",
                  [](auto& o) { return o.generations == 4; }},
        FieldCase{"generationsKept", R"({"generations": 12})", [](auto& o) { return o.generations == 12; }},
        FieldCase{"livingYearsZero", R"({"livingYears": 0})", [](auto& o) { return o.livingYears == 1; }},
        FieldCase{"livingYears500", R"({"livingYears": 500})", [](auto& o) { return o.livingYears == 150; }},
        FieldCase{"livingYearsMin64", R"({"livingYears": -9223372036854775808})",
                  [](auto& o) { return o.livingYears == 1; }},
        FieldCase{"livingCapitalised", R"({"living": "Exclude"})",
                  [](auto& o) { return o.living == LivingPolicy::nameOnly; }},
        FieldCase{"livingExclude", R"({"living": "exclude"})",
                  [](auto& o) { return o.living == LivingPolicy::exclude; }},
        FieldCase{"livingNumber", R"({"living": 2})", [](auto& o) { return o.living == LivingPolicy::nameOnly; }},
        FieldCase{"typeKebab", R"({"type": "wall-chart"})",
                  [](auto& o) { return o.type == ReportType::descendant; }},
        FieldCase{"typeDeclared", R"({"type": "familyGroup"})",
                  [](auto& o) { return o.type == ReportType::familyGroup; }},
        FieldCase{"numberingRegister", R"({"numbering": "ngsq"})",
                  [](auto& o) { return o.numbering == DescendantNumbering::ngsq; }},
        FieldCase{"pageSizeLetter", R"({"pageSize": "letter"})",
                  [](auto& o) { return o.pageSize == ReportPageSize::letter; }},
        FieldCase{"flagsMustBeBooleans", R"({"includeSpouses": 0, "includePlaces": "false", "includeNotes": 1})",
                  [](auto& o) { return o.includeSpouses && o.includePlaces && !o.includeNotes; }},
        FieldCase{"flagsRead", R"({"includeSpouses": false, "includePlaces": false, "includeNotes": true})",
                  [](auto& o) { return !o.includeSpouses && !o.includePlaces && o.includeNotes; }},
        FieldCase{"textsMustBeTexts", R"({"templateId": 3, "paperId": null, "artworkId": ["oak"]})",
                  [](auto& o) { return o.templateId == "classic" && o.paperId == "a2" && !o.artworkId; }},
        FieldCase{"textsRead", R"({"templateId": "plain", "paperId": "a1", "artworkId": "oak"})",
                  [](auto& o) { return o.templateId == "plain" && o.paperId == "a1" && o.artworkId == "oak"; }},
        FieldCase{"notAnObject", R"(["generations", 7])", [](auto& o) { return o == ReportOptions{}; }},
        FieldCase{"nullValue", "null", [](auto& o) { return o == ReportOptions{}; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportOptionsTest, ToJsonKeyOrderAndNames) {
  const ReportOptions options = ReportOptions{}.copyWith({.type = ReportType::familyGroup,
                                                          .living = LivingPolicy::nameOnly,
                                                          .numbering = DescendantNumbering::register_,
                                                          .pageSize = ReportPageSize::letter});
  // Compares the dumped text, so the order of the keys counts as well as their values. artworkId
  // is unset and its key is left out, leaving 11 keys; setting it below adds the twelfth at the
  // end.
  EXPECT_EQ(options.toJson().dump(),
            R"({"type":"familyGroup","generations":4,"living":"nameOnly","livingYears":100,"numbering":"register",)"
            R"("includeSpouses":true,"includePlaces":true,"includeNotes":false,"pageSize":"letter",)"
            R"("templateId":"classic","paperId":"a2"})");
  const Json withArtwork = options.copyWith({.type = ReportType::wallChart, .artworkId = "oak"}).toJson();
  EXPECT_EQ(withArtwork.size(), 12u);
  EXPECT_EQ(withArtwork.items().begin().value(), "wallChart");
  EXPECT_EQ(std::prev(withArtwork.end()).key(), "artworkId");
  EXPECT_EQ(std::prev(withArtwork.end()).value(), "oak");

  // Reads the name of each type back. 99 is the top of the range for generations and must come
  // through fromJson unchanged.
  for (ReportType type : kReportTypes) {
    const ReportOptions typed = ReportOptions{}.copyWith({.type = type, .generations = 99, .artworkId = "a"});
    EXPECT_EQ(ReportOptions::fromJson(typed.toJson()), typed);
  }
}

TEST(ReportOptionsTest, CopyWith) {
  const ReportOptions base = ReportOptions{}.copyWith({.artworkId = "oak"});
  EXPECT_EQ(base.copyWith({}), base);
  // In copyWith nullopt means keep, so it can't clear artworkId. drawOwnTree does that, and it
  // wins even over an artworkId given in the same call.
  EXPECT_EQ(base.copyWith({.artworkId = std::nullopt}).artworkId, "oak");
  EXPECT_EQ(base.copyWith({.artworkId = "elm"}).artworkId, "elm");
  EXPECT_EQ(base.copyWith({.artworkId = "elm", .drawOwnTree = true}).artworkId, std::nullopt);
  const ReportOptions changed = base.copyWith({.generations = 7, .includeNotes = true, .templateId = "plain"});
  EXPECT_EQ(changed.generations, 7);
  EXPECT_TRUE(changed.includeNotes);
  EXPECT_EQ(changed.templateId, "plain");
  EXPECT_EQ(changed.artworkId, "oak");
  EXPECT_EQ(changed.paperId, "a2");
}

TEST(ReportOptionsTest, EnumerationTexts) {
  EXPECT_EQ(label(ReportType::wallChart), "Pedigree wall chart");
  EXPECT_EQ(description(ReportType::ancestor), "Ahnentafel-numbered, from one person up");
  EXPECT_EQ(label(ReportFormat::png), "PNG image");
  EXPECT_EQ(extension(ReportFormat::pvox), "pvox");
  EXPECT_EQ(label(ReportPageSize::letter), "US Letter");
  EXPECT_EQ(label(DescendantNumbering::ngsq), "NGSQ");
  // The enumerator ends in an underscore because register is a C++ keyword; the name written to
  // JSON has none.
  EXPECT_EQ(name(DescendantNumbering::register_), "register");
  EXPECT_EQ(label(LivingPolicy::nameOnly), "Names only, no dates or places");
}

TEST(ReportPresetTest, FromJsonNeedsTextIdAndNameAndAnOptionsMap) {
  const auto preset = ReportPreset::fromJson(Json::parse(R"({"id":"user:1","name":"Mine","options":{"generations":6}})"));
  ASSERT_TRUE(preset);
  EXPECT_EQ(preset->id, "user:1");
  EXPECT_EQ(preset->name, "Mine");
  EXPECT_EQ(preset->options.generations, 6);
  EXPECT_FALSE(preset->builtIn);
  // These are refused as a whole and not repaired: an id that is a number, no name, options that
  // are an array or absent, a bare text, and a preset wrapped in an array. Faulty fields inside
  // options fall back to defaults instead.
  for (const char* bad : {R"({"id":1,"name":"n","options":{}})", R"({"id":"i","options":{}})",
                          R"({"id":"i","name":"n","options":[]})", R"({"id":"i","name":"n"})", R"("text")",
                          R"([{"id":"i","name":"n","options":{}}])"}) {
    EXPECT_FALSE(ReportPreset::fromJson(Json::parse(bad))) << bad;
  }
}

TEST(ReportPresetTest, BuiltIns) {
  const std::vector<ReportPreset> presets = ReportPreset::builtIns();
  ASSERT_EQ(presets.size(), 5u);
  // The order is checked along with the ids, so a preset added or moved in builtIns() needs the
  // same change here.
  const std::vector<std::string> ids{"builtin:descendants-register", "builtin:descendants-ngsq-all",
                                     "builtin:ancestors-5", "builtin:wall-chart", "builtin:family-group"};
  for (std::size_t i = 0; i < presets.size(); ++i) {
    EXPECT_EQ(presets[i].id, ids[i]);
    EXPECT_TRUE(presets[i].builtIn);
    EXPECT_EQ(presets[i].options.living, LivingPolicy::nameOnly);
    EXPECT_EQ(presets[i].options.paperId, "a2");
  }
  EXPECT_EQ(presets[1].name, "All descendants (NGSQ)");
  EXPECT_EQ(presets[1].options.generations, 99);
  EXPECT_EQ(presets[1].options.numbering, DescendantNumbering::ngsq);
  EXPECT_EQ(presets[2].options.type, ReportType::ancestor);
  EXPECT_EQ(presets[2].options.generations, 5);
  EXPECT_EQ(presets[3].name, "Pedigree wall chart, 4 generations (A2)");
  EXPECT_EQ(presets[3].options.templateId, "heirloom");
  EXPECT_EQ(presets[3].options.artworkId, "oak");
  EXPECT_EQ(presets[4].options.type, ReportType::familyGroup);
  EXPECT_EQ(presets[4].options.artworkId, std::nullopt);
}

// ---- The store on an in-memory preferences entry ----

class FakePresetStorage : public ReportPresetStorage {
 public:
  Json value;  // what "report_presets" holds; null when absent
  int writes = 0;
  // Makes read and writeTexts throw before value or writes is touched, so a failed write is not
  // counted.
  bool failing = false;

  // Returns a copy, so the store sees what the test assigned last and can change value only
  // through writeTexts.
  Json read(std::string_view key) override {
    EXPECT_EQ(key, "report_presets");
    if (failing) throw std::runtime_error("preferences unavailable");
    return value;
  }
  void writeTexts(std::string_view key, const std::vector<std::string>& texts) override {
    EXPECT_EQ(key, "report_presets");
    if (failing) throw std::runtime_error("preferences unavailable");
    value = texts;
    ++writes;
  }
  // The conversion throws unless value is an array of texts, so it also checks the shape of what
  // the store wrote.
  std::vector<std::string> texts() const { return value.get<std::vector<std::string>>(); }
};

// nlohmann/json turns a braced list of pairs that each start with a text into an object. Only
// generations is stored, which leaves the other options to their defaults.
std::string storedText(const char* id, const char* name, int generations = 4) {
  return Json{{"id", id}, {"name", name}, {"options", {{"generations", generations}}}}.dump();
}

// The final false is builtIn, the same as in a loaded preset, so the result can be compared with
// what saved() returns.
ReportPreset userPreset(const char* id, const char* name, int generations) {
  return ReportPreset{id, name, ReportOptions{}.copyWith({.generations = generations}), false};
}

TEST(ReportPresetStoreTest, AllIsBuiltInsThenTheReadableStoredPresets) {
  FakePresetStorage storage;
  ReportPresetStore store(storage);
  // value is still null here, as when nothing was ever stored: there are no saved presets, and
  // that is not an error.
  EXPECT_EQ(store.all().size(), 5u);
  EXPECT_TRUE(store.saved().empty());

  // The broken first text is skipped without losing the one after it. The same store object sees
  // the new value, so it must not hold on to the earlier, empty list.
  storage.value = Json::array({"{not json", storedText("user:1", "Mine")});
  const auto all = store.all();
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0].id, "builtin:descendants-register");
  EXPECT_EQ(all[5].id, "user:1");
  EXPECT_FALSE(all[5].builtIn);
}

TEST(ReportPresetStoreTest, StoredValuesOfAnyShapeLoadWhatIsReadable) {
  FakePresetStorage storage;
  ReportPresetStore store(storage);
  // Correctly paired brackets, so this is valid JSON, but nested deeply enough to exhaust the
  // stack of a reader that calls itself for each level.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  // Four shapes aren't arrays. The fifth is an array with no text at its top level, and the preset
  // in its inner array must not be found. The last mixes unreadable texts and JSON that isn't a
  // preset with one good entry, user:2, the only one that may load.
  const std::vector<Json> shapes{
      Json("a text"), Json(true), Json::object({{"id", "x"}}), Json(12),
      Json::array({1, nullptr, Json::array({storedText("user:n", "Nested")}), Json::object(), false}),
      Json::array({deep, R"({"id":"user:big","name":"Big","options":{"generations":1e400,"livingYears":)"
                         R"(123456789012345678901234567890}})",
                   "\"just a text\"", "[]", "", storedText("user:2", "Two", 9)})};
  for (const Json& shape : shapes) {
    storage.value = shape;
    std::vector<ReportPreset> saved;
    EXPECT_NO_THROW(saved = store.saved()) << shape.dump().substr(0, 80);
    // Compares addresses to recognise the last shape, which works because the loop takes each one
    // by reference.
    if (&shape == &shapes.back()) {
      ASSERT_EQ(saved.size(), 1u);
      EXPECT_EQ(saved[0].id, "user:2");
      EXPECT_EQ(saved[0].options.generations, 9);
    } else {
      EXPECT_TRUE(saved.empty()) << shape.dump().substr(0, 80);
    }
  }
  // A number past the double range does not read as JSON, so that preset is
  // skipped; within range it loads with the defaults.
  storage.value = Json::array({R"({"id":"user:big","name":"Big","options":{"generations":1e300,"livingYears":)"
                               R"(123456789012345678901234567890}})"});
  const auto big = store.saved();
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].options.generations, 4);
  EXPECT_EQ(big[0].options.livingYears, 100);
}

TEST(ReportPresetStoreTest, SaveReplacesByIdAtTheEndAndWritesCompactTexts) {
  FakePresetStorage storage;
  ReportPresetStore store(storage);
  store.save(userPreset("user:1", "One", 3));
  store.save(userPreset("user:2", "Two", 5));
  // The id user:1 is used again: its old entry goes and the new one is added at the end, so user:2
  // moves to the front.
  store.save(userPreset("user:1", "One again", 7));
  const auto texts = storage.texts();
  ASSERT_EQ(texts.size(), 2u);
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(texts[0].rfind(R"({"id":"user:2","name":"Two","options":{"type":"descendant","generations":5,)", 0), 0u)
      << texts[0];
  EXPECT_EQ(texts[1].rfind(R"({"id":"user:1","name":"One again","options":{)", 0), 0u) << texts[1];
  // The search starts at options because the name One again holds a space of its own.
  EXPECT_EQ(texts[1].find(' ', texts[1].find("options")), std::string::npos);
  const auto saved = store.saved();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[1], userPreset("user:1", "One again", 7));
}

TEST(ReportPresetStoreTest, BuiltInsAreNeverStoredOrRemoved) {
  FakePresetStorage storage;
  ReportPresetStore store(storage);
  storage.value = Json::array({storedText("user:1", "Mine"), "broken"});
  // Saving a built-in makes no write at all, so even the unreadable text broken stays in the
  // storage.
  store.save(ReportPreset::builtIns()[0]);
  EXPECT_EQ(storage.writes, 0);
  EXPECT_EQ(storage.value.size(), 2u);

  // Removing a built-in id rewrites the readable list unchanged.
  store.remove("builtin:ancestors-5");
  // The rewrite holds only the entries that could be loaded, so broken is gone and the count drops
  // from 2 to 1.
  EXPECT_EQ(storage.writes, 1);
  ASSERT_EQ(storage.texts().size(), 1u);
  EXPECT_EQ(ReportPreset::fromJson(Json::parse(storage.texts()[0]))->id, "user:1");
  EXPECT_EQ(store.all().size(), 6u);
}

TEST(ReportPresetStoreTest, RemoveDropsEveryEntryOfTheId) {
  FakePresetStorage storage;
  ReportPresetStore store(storage);
  // save() keeps one entry for an id, but stored data may repeat it, so removal must not stop at
  // the first match: A and C both go.
  storage.value = Json::array({storedText("user:1", "A"), storedText("user:2", "B"), storedText("user:1", "C")});
  store.remove("user:1");
  const auto saved = store.saved();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].name, "B");
}

TEST(ReportPresetStoreTest, BrokenUtf8InANameIsWrittenReplaced) {
  FakePresetStorage storage;
  ReportPresetStore store(storage);
  // The byte ff never occurs in valid UTF-8, and dump() in nlohmann/json throws on it by default.
  // The store must have it replaced instead, so the name comes back with ef bf bd, the UTF-8 form
  // of U+FFFD.
  store.save(userPreset("user:1", "Bad \xff name", 3));
  const auto saved = store.saved();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].name, "Bad \xef\xbf\xbd name");
}

TEST(ReportPresetStoreTest, StoreFailuresReachTheCaller) {
  FakePresetStorage storage;
  storage.failing = true;
  ReportPresetStore store(storage);
  // Even all() passes the exception on and doesn't fall back to the built-ins alone. The
  // constructor stands outside these checks with failing already set, so it must not touch the
  // storage.
  EXPECT_THROW(store.all(), std::runtime_error);
  EXPECT_THROW(store.save(userPreset("user:1", "One", 3)), std::runtime_error);
  EXPECT_THROW(store.remove("user:1"), std::runtime_error);
}

}  // namespace
