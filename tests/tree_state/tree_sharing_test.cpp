/*
 * Checks who may see a shared tree and the people in it, and how those settings are read from and
 * written to JSON. A TreeSharing holds the audience of the tree, a list of addresses and a
 * PersonVisibility; the first two give the view levels, and a level then decides which person
 * audiences it shows. PersonVisibility picks the audience of a person from an override or from
 * whether the person counts as living. Reading is lenient: unusable values fall back to defaults
 * or are skipped, and only a missing or non-text id makes a record fail.
 */
#include "tree_state/tree_sharing.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// A fixed year keeps the age cases from changing with the clock. Their birth years are chosen
// against it: 2026 - 1927 = 99 and 2026 - 1926 = 100.
constexpr int kYear = 2026;

// Without a death argument the person has no death event at all; passing GedcomEvent() gives one
// with no content, and the living cases tell the two apart.
GedcomIndividual personBorn(std::optional<std::string> birthDate, std::optional<GedcomEvent> death = std::nullopt) {
  GedcomIndividual::Fields fields{.id = "@I1@"};
  if (birthDate) fields.birth = GedcomEvent(GedcomEvent::Fields{.date = std::move(birthDate)});
  fields.death = std::move(death);
  return GedcomIndividual(std::move(fields));
}

// The text itself must be valid JSON, since parse() throws otherwise. Broken inner JSON is tested
// by placing it inside a string value.
ModelJson record(std::string_view text) { return ModelJson::parse(text); }

TEST(SharingCodes, TablesAndLookups) {
  // Codes match by exact case, so "Public" is unknown. An unknown code means private_ for a tree,
  // the narrowest choice, whereas a person audience or a view level gives nullopt and leaves the
  // fallback to the caller.
  EXPECT_EQ(TreeAudience(TreeAudience::signedIn).code(), "signed-in");
  EXPECT_EQ(TreeAudience::of("public"), TreeAudience::public_);
  EXPECT_EQ(TreeAudience::of("Public"), TreeAudience::private_);
  EXPECT_EQ(TreeAudience::of(ModelJson(3)), TreeAudience::private_);
  EXPECT_EQ(PersonAudience(PersonAudience::onlyMe).label(), "Only me");
  EXPECT_EQ(PersonAudience::of("only-me"), PersonAudience::onlyMe);
  EXPECT_EQ(PersonAudience::of("nobody"), std::nullopt);
  EXPECT_EQ(PersonAudience::of(ModelJson(nullptr)), std::nullopt);
  EXPECT_EQ(ViewLevel::of("shared"), ViewLevel::shared);
  EXPECT_EQ(ViewLevel::of("private"), std::nullopt);
  ASSERT_EQ(PersonAudience::all().size(), 4u);
  EXPECT_EQ(PersonAudience::all()[1].label(), "Signed-in viewers and people it is shared with");
}

TEST(SharingCodes, WhoSeesWhom) {
  // Rows: view level; columns: person audience everyone, signedIn, shared, onlyMe.
  const bool expected[3][4] = {{true, false, false, false}, {true, true, false, false}, {true, true, true, false}};
  // index() picks the row and the column, so the table above holds only while both all() lists
  // keep their order. For example, signedIn is row 1 and sees everyone and signedIn, but not
  // shared or onlyMe.
  for (ViewLevel level : ViewLevel::all()) {
    for (PersonAudience audience : PersonAudience::all()) {
      EXPECT_EQ(level.shows(audience), expected[level.index()][audience.index()])
          << level.code() << " / " << audience.code();
    }
  }
}

struct LivingCase {
  const char* name;
  GedcomIndividual person;
  bool living;
};

class LivingTest : public ::testing::TestWithParam<LivingCase> {};

// The year is passed in, so the result depends on the person's record and this argument.
TEST_P(LivingTest, LivingAtTheCurrentYear) {
  EXPECT_EQ(PersonVisibility::isLiving(GetParam().person, kYear), GetParam().living);
}

// The limit lies at 100 years: 99 still counts as living, 100 does not. Without a readable birth
// year a person counts as living, which keeps them under the narrower default audience. A death
// with just a place is enough to end that, but an event without content is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, LivingTest,
    ::testing::Values(LivingCase{"born_99_years_ago", personBorn("1927"), true},
                      LivingCase{"born_100_years_ago", personBorn("12 MAR 1926"), false},
                      LivingCase{"no_birth", personBorn(std::nullopt), true},
                      LivingCase{"birth_without_year", personBorn("MAR"), true},
                      LivingCase{"iso_birth", personBorn("1900-05-01"), false},
                      LivingCase{"death_with_only_a_place",
                                 personBorn("2000", GedcomEvent(GedcomEvent::Fields{.place = "Leeds"})), false},
                      LivingCase{"empty_death_is_no_death", personBorn("2000", GedcomEvent()), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PersonVisibility, OverrideWinsOverTheLivingTest) {
  // Overrides are looked up by the key passed as the second argument, not by the record id: the
  // person here is "@I1@" and the key is "anna". An unknown key or no key falls through to the
  // living test, which gives shared for the living and everyone for others.
  const auto visibility = PersonVisibility::defaults().copyWith(
      {.people = PersonVisibility::Overrides{{"anna", PersonAudience::everyone}}});
  const GedcomIndividual living = personBorn("2000");
  EXPECT_EQ(visibility.audienceOf(living, std::string("anna"), kYear), PersonAudience::everyone);
  EXPECT_EQ(visibility.audienceOf(living, std::string("other"), kYear), PersonAudience::shared);
  EXPECT_EQ(visibility.audienceOf(living, std::nullopt, kYear), PersonAudience::shared);
  EXPECT_EQ(visibility.audienceOf(personBorn("1800"), std::nullopt, kYear), PersonAudience::everyone);
}

TEST(PersonVisibility, JsonRoundTripAndLenientRead) {
  // The overrides are given as "b" then "a" to show that the written JSON keeps their order and
  // does not sort them.
  const PersonVisibility visibility(PersonAudience::onlyMe, PersonAudience::signedIn,
                                    {{"b", PersonAudience::shared}, {"a", PersonAudience::everyone}});
  EXPECT_EQ(visibility.toJson().dump(),
            R"({"living":"only-me","others":"signed-in","people":{"b":"shared","a":"everyone"}})");
  EXPECT_EQ(PersonVisibility::fromJson(visibility.toJson()), visibility);
  EXPECT_EQ(PersonVisibility::fromJson(ModelJson::array()), PersonVisibility::defaults());
  // Each part is judged separately: "x" is no audience, so living falls back to shared; others is
  // absent and becomes everyone; the entry for "a" is dropped while the valid "b" stays.
  const auto lenient = PersonVisibility::fromJson(record(R"({"living":"x","people":{"a":"nope","b":"only-me"}})"));
  EXPECT_EQ(lenient.living(), PersonAudience::shared);
  EXPECT_EQ(lenient.others(), PersonAudience::everyone);
  ASSERT_EQ(lenient.people().size(), 1u);
  EXPECT_EQ(lenient.people().at("b"), PersonAudience::onlyMe);
}

// The expected fields name only what should differ from the defaults, so a value that was ignored
// shows up as a field left out.
struct RecordCase {
  const char* name;
  std::string record;
  TreeSharing::Fields expected;
};

class SharingRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(SharingRecordTest, ReadsLeniently) {
  EXPECT_EQ(TreeSharing::fromRecord(record(GetParam().record)), TreeSharing(GetParam().expected));
}

// People and visibility may come as JSON or as a string that contains JSON. Of the five people
// entries in the text, two have an email that is text, so a@x and c@x remain. Visibility text that
// does not parse gives the defaults, without an exception.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharingRecordTest,
    ::testing::Values(
        RecordCase{"minimal", R"({"id":"s1"})", {.id = "s1"}},
        RecordCase{"unknown_audience_is_private",
                   R"({"id":"s1","treeId":"t","name":"N","sharedBy":"Ann","audience":"friends"})",
                   {.id = "s1", .treeId = "t", .name = "N", .sharedBy = "Ann"}},
        RecordCase{"audience_not_text", R"({"id":"s1","audience":2})", {.id = "s1"}},
        RecordCase{"people_as_json_text_and_bad_entries_skipped",
                   R"({"id":"s1","audience":"public","people":"[{\"email\":\"a@x\"},{\"mail\":\"b\"},{\"email\":3},7,{\"email\":\"c@x\"}]"})",
                   {.id = "s1", .audience = TreeAudience::public_, .people = {"a@x", "c@x"}}},
        RecordCase{"people_not_a_list", R"({"id":"s1","people":{"email":"a@x"}})", {.id = "s1"}},
        RecordCase{"visibility_text_not_json", R"({"id":"s1","visibility":"{living"})", {.id = "s1"}},
        RecordCase{"visibility_as_json_text",
                   R"({"id":"s1","visibility":"{\"living\":\"only-me\",\"people\":{\"k\":\"bad\",\"j\":\"everyone\"}}"})",
                   {.id = "s1",
                    .visibility = PersonVisibility(PersonAudience::onlyMe, PersonAudience::everyone,
                                                   {{"j", PersonAudience::everyone}})}}),
    [](const auto& info) { return std::string(info.param.name); });

// The id is the one part without a fallback: a record without it, with a number in its place, or
// an array instead of an object throws.
TEST(TreeSharing, RecordNeedsAnObjectWithATextId) {
  EXPECT_THROW(TreeSharing::fromRecord(record(R"({"treeId":"t"})")), ModelJsonException);
  EXPECT_THROW(TreeSharing::fromRecord(record(R"({"id":5})")), ModelJsonException);
  EXPECT_THROW(TreeSharing::fromRecord(record("[]")), ModelJsonException);
}

TEST(TreeSharing, FieldsInOrderAndReadBack) {
  const TreeSharing sharing(TreeSharing::Fields{.id = "s1",
                                                .treeId = "t1",
                                                .name = "Smiths",
                                                .sharedBy = "Ann",
                                                .audience = TreeAudience::signedIn,
                                                .people = {"a@x", "b@x"},
                                                .visibility = PersonVisibility::defaults()});
  // toFields() leaves the id out, so the test puts it back before reading, as fromRecord() would
  // throw without it.
  const ModelJson fields = sharing.toFields();
  EXPECT_EQ(fields.dump(),
            R"({"treeId":"t1","name":"Smiths","sharedBy":"Ann","audience":"signed-in",)"
            R"("people":[{"email":"a@x"},{"email":"b@x"}],)"
            R"("visibility":{"living":"shared","others":"everyone","people":{}}})");
  ModelJson withId = fields;
  withId["id"] = "s1";
  EXPECT_EQ(TreeSharing::fromRecord(withId), sharing);
}

struct LevelsCase {
  const char* name;
  TreeAudience audience;
  std::vector<std::string> people;
  std::vector<ViewLevel> levels;
  bool shared;
};

class LevelsTest : public ::testing::TestWithParam<LevelsCase> {};

// Levels and isShared() both follow from the audience and the address list, so no id or tree is
// needed here.
TEST_P(LevelsTest, LevelsAndShared) {
  const TreeSharing sharing(TreeSharing::Fields{.audience = GetParam().audience, .people = GetParam().people});
  EXPECT_EQ(sharing.levels(), GetParam().levels);
  EXPECT_EQ(sharing.isShared(), GetParam().shared);
}

// The audience gives the wider levels and a non-empty address list adds shared. Public brings
// signedIn with it, signed-in brings itself alone, and private brings none, so a private tree with
// one address is shared and one without addresses is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelsTest,
    ::testing::Values(
        LevelsCase{"public_with_one_address", TreeAudience::public_, {"a@x"},
                   {ViewLevel::public_, ViewLevel::signedIn, ViewLevel::shared}, true},
        LevelsCase{"signed_in_with_nobody", TreeAudience::signedIn, {}, {ViewLevel::signedIn}, true},
        LevelsCase{"private_with_one_address", TreeAudience::private_, {"a@x"}, {ViewLevel::shared}, true},
        LevelsCase{"private_with_nobody", TreeAudience::private_, {}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A new sharing starts private and without an id. copyWith() replaces the fields it is given, here
// the id and the audience, and keeps the rest.
TEST(TreeSharing, CopyKeepsTheTreeAndWhatIsLeftOut) {
  const TreeSharing sharing = TreeSharing::unsaved("t1", "Smiths");
  EXPECT_FALSE(sharing.id());
  EXPECT_EQ(sharing.audience(), TreeAudience::private_);
  const TreeSharing copy = sharing.copyWith({.id = "s9", .audience = TreeAudience::public_});
  EXPECT_EQ(copy.id(), "s9");
  EXPECT_EQ(copy.treeId(), "t1");
  EXPECT_EQ(copy.name(), "Smiths");
  EXPECT_EQ(copy.audience(), TreeAudience::public_);
}

// The id is percent-encoded: in "abc 1&" the space becomes %20 and the ampersand %26, which would
// otherwise end the value. The old query and the fragment are cut before the new query is added.
// Without an id there is nothing to link to, so linkFrom() throws.
TEST(TreeSharing, LinkDropsTheFragmentAndReplacesTheQuery) {
  const TreeSharing sharing = TreeSharing::unsaved("t1", "").copyWith({.id = "abc 1&"});
  EXPECT_EQ(sharing.linkFrom("https://trees.example.org/apps/veldra/?x=1&y=2#people"),
            "https://trees.example.org/apps/veldra/?shared=abc%201%26");
  EXPECT_EQ(sharing.linkFrom("https://h/apps/v/"), "https://h/apps/v/?shared=abc%201%26");
  EXPECT_THROW(TreeSharing::unsaved("t1", "").linkFrom("https://h/"), std::logic_error);
}

}  // namespace
