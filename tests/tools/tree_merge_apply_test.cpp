/*
 * Builds small family trees in memory, compares them with TreeMergeService::compare, applies the
 * resulting plan with a set of answers, and checks the merged document. Data runs from the Fields
 * literals through treeOf into two documents, from there into a TreeMergePlan, and through merged
 * into the result that personIn reads. The tests pin down which value wins a conflict, what goes
 * into the change history, how gaps and pictures are filled in, and how people and families are
 * renumbered and linked. The current date is handed in as a function, so change dates come out the
 * same on every run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/tree_merge_service.h"

namespace {

using Fields = GedcomIndividual::Fields;
using Ids = std::vector<std::string>;

// The optional returned here holds an event even when date and place are both missing, so a person
// given one has a birth that says nothing rather than no birth.
std::optional<GedcomEvent> event(std::optional<std::string> date, std::optional<std::string> place = std::nullopt) {
  return GedcomEvent(GedcomEvent::Fields{.date = std::move(date), .place = std::move(place)});
}

GedcomFamily familyOf(std::string id, std::optional<std::string> husband, std::optional<std::string> wife, Ids children,
                      std::optional<GedcomEvent> marriage = std::nullopt) {
  return GedcomFamily(GedcomFamily::Fields{.id = std::move(id),
                                           .husbandId = std::move(husband),
                                           .wifeId = std::move(wife),
                                           .childrenIds = std::move(children),
                                           .marriage = std::move(marriage)});
}

// Builds a document as if it had been read from a file: each record is stored under its own id,
// and the counters for new ids are raised past the ids in use. A repeated id replaces the earlier
// record.
GedcomDocument treeOf(std::vector<Fields> people, std::vector<GedcomFamily> families = {}) {
  GedcomDocument::Fields fields;
  for (auto& person : people) {
    // The id is copied first because person is moved from on the next line, while both the key and
    // the counter still need it.
    const std::string id = person.id;
    fields.individuals.insertOrAssign(id, GedcomIndividual(std::move(person)));
    fields.nextIndiNum = gedcom_document::raisedCounter(id, "@I", fields.nextIndiNum);
  }
  // Families are already built objects, so the id comes from the accessor, again before the move.
  for (auto& family : families) {
    const std::string id = family.id();
    fields.nextFamNum = gedcom_document::raisedCounter(id, "@F", fields.nextFamNum);
    fields.families.insertOrAssign(id, std::move(family));
  }
  return GedcomDocument(std::move(fields));
}

// Passed to apply in place of a clock. The history test depends on it: this date must appear there
// as "5 MAR 2026".
CalendarDate fixedToday() { return CalendarDate{2026, 3, 5}; }

// The user's side of a merge. Choices, custom values and history are keyed by person id and field
// name, as in "@I1@:birthPlace", while excluded holds bare ids of incoming people. A default
// object means that nothing was answered.
struct Answers {
  TreeMergeService::Choices choices{};
  TreeMergeService::CustomValues custom{};
  TreeMergeService::KeySet excluded{};
  TreeMergeService::KeySet history{};
};

GedcomDocument merged(const TreeMergePlan& plan, const Answers& answers = {}) {
  return TreeMergeService::apply(plan, answers.choices, answers.custom, answers.excluded, answers.history, fixedToday);
}

// Returns a copy, so the person stays valid when the document is a temporary, as in
// personIn(mergedPair(...), "@I1@"). A missing id throws and fails the test instead of
// dereferencing null.
GedcomIndividual personIn(const GedcomDocument& document, const std::string& id) {
  const GedcomIndividual* person = document.individuals().find(id);
  if (person == nullptr) throw std::out_of_range("no person " + id);
  return *person;
}

// One open person @I1@ John Smith and one incoming person @I1@ John Smith
// with the given differences, merged with the answers.
GedcomDocument mergedPair(Fields open, Fields incoming, const Answers& answers = {}) {
  // Names are filled in only where a test left them empty, so both sides match by default. A test
  // that sets two different given names has to pick ones that still match, such as "Mary Ann" and
  // "Mary-Ann".
  for (Fields* person : {&open, &incoming}) {
    person->id = "@I1@";
    if (person->givenName.empty()) person->givenName = "John";
    if (person->surname.empty()) person->surname = "Smith";
  }
  const TreeMergePlan plan = TreeMergeService::compare(treeOf({std::move(open)}), treeOf({std::move(incoming)}));
  // Without a match the incoming person would be added as a new one, and checks on @I1@ would look
  // at a person that was not merged.
  EXPECT_EQ(plan.matchedIds.size(), 1u);
  return merged(plan, answers);
}

TEST(TreeMergeApply, WithoutAnswersKeepsTheOpenValuesAndAddsNewPeople) {
  // The highest open id is @I7@, so the first new person gets number 8. The gap between 1 and 7 is
  // not filled.
  const GedcomDocument open = treeOf({{.id = "@I1@", .givenName = "John", .surname = "Smith", .birth = event("1850", "London")},
                                      {.id = "@I7@", .givenName = "Ann", .surname = "Smith"}});
  const GedcomDocument incoming = treeOf({{.id = "@X1@", .givenName = "Tom", .surname = "Brown"},
                                          {.id = "@X2@", .givenName = "John", .surname = "Smith", .birth = event("1850", "York")},
                                          {.id = "@X3@", .givenName = "Eve", .surname = "Brown"}},
                                         {familyOf("@F1@", "@X1@", "@X3@", {})});
  const TreeMergePlan plan = TreeMergeService::compare(open, incoming);
  // The only disagreement is John's birth place, London against York. Tom and Eve have no partner
  // in the open tree and need no review.
  ASSERT_EQ(plan.toReview.size(), 1u);
  const GedcomDocument result = merged(plan);

  EXPECT_EQ(personIn(result, "@I1@").birth()->place(), "London");
  EXPECT_TRUE(personIn(result, "@I1@").changeNotes().empty());
  // New people and families take the numbers after the open tree's counters.
  EXPECT_EQ(personIn(result, "@I8@").fullName(), "Tom Brown");
  // Numbers are given in the order of the incoming tree. John, who stands between Tom and Eve
  // there, was matched and uses none, so Tom is 8, Eve is 9 and the counter ends at 10.
  EXPECT_EQ(personIn(result, "@I9@").fullName(), "Eve Brown");
  EXPECT_EQ(result.nextIndiNum(), 10);
  const GedcomFamily& family = *result.families().find("@F1@");
  // The incoming family named @X1@ and @X3@. Its references must follow the people to their new
  // ids, or the family would point at nobody.
  EXPECT_EQ(family.husbandId(), "@I8@");
  EXPECT_EQ(family.wifeId(), "@I9@");
  EXPECT_EQ(result.nextFamNum(), 2);
  // Tom's incoming record had no family list, so this entry is derived from the family itself.
  EXPECT_EQ(personIn(result, "@I8@").spouseFamilyIds(), (Ids{"@F1@"}));
  // The plan is unchanged and may be applied again.
  EXPECT_EQ(plan.currentDocument.individuals().size(), 2u);
}

// Each case sets up one disagreement on one field, answers it with sides and perhaps a custom
// text, and reads one value back. The value read may belong to another field than the one
// answered, which shows that the answer does not spill over.
TEST(TreeMergeApply, SettlesConflictsAsChosen) {
  struct Case {
    const char* name;
    Fields open;
    Fields incoming;
    const char* field;
    MergeSides sides;
    std::optional<std::string> custom;
    std::function<std::string(const GedcomIndividual&)> read;
    std::string expected;
  };
  const auto birthPlace = [](const GedcomIndividual& p) { return p.birth()->place().value_or("<none>"); };
  const auto birthDate = [](const GedcomIndividual& p) { return p.birth()->date().value_or("<none>"); };
  const auto sex = [](const GedcomIndividual& p) { return p.sex().value_or("<none>"); };
  const auto notes = [](const GedcomIndividual& p) { return p.notes().value_or("<none>"); };
  // Custom text is used exactly as typed, with its leading space, except for the sex, where "X" is
  // dropped and the chosen side decides. The sex cannot be joined either: choosing both sides
  // gives "M", not "M / F". Taking the incoming birth date "12 MAR 1850" leaves the place at
  // London, because date and place are answered separately.
  const Case cases[] = {
      {"both sides join the values", {.birth = event("1850", "London")}, {.birth = event("1850", "Westminster")},
       "birthPlace", {MergeSide::left, MergeSide::right}, std::nullopt, birthPlace, "London / Westminster"},
      {"the incoming side", {.birth = event("1850", "London")}, {.birth = event("1850", "Westminster")}, "birthPlace",
       {MergeSide::right}, std::nullopt, birthPlace, "Westminster"},
      {"a custom value wins over the sides", {.birth = event("1850", "London")}, {.birth = event("1850", "Westminster")},
       "birthPlace", {MergeSide::right}, " Greater London", birthPlace, " Greater London"},
      {"a custom value for the sex is ignored", {.sex = "M"}, {.sex = "F"}, "sex", {MergeSide::right}, "X", sex, "F"},
      {"the sex of the open side", {.sex = "M"}, {.sex = "F"}, "sex", {MergeSide::left, MergeSide::right},
       std::nullopt, sex, "M"},
      {"an empty choice keeps the open sex", {.sex = "M"}, {.sex = "F"}, "sex", {}, std::nullopt, sex, "M"},
      {"an empty choice keeps the open value", {.notes = "a"}, {.notes = "b"}, "notes", {}, std::nullopt, notes, "a"},
      {"a date keeps the open place", {.birth = event("1850", "London")}, {.birth = event("12 MAR 1850", "York")},
       "birthDate", {MergeSide::right}, std::nullopt, birthPlace, "London"},
      {"a date from the incoming side", {.birth = event("ABT 1850", "London")}, {.birth = event("1850", "York")},
       "birthDate", {MergeSide::right}, std::nullopt, birthDate, "1850"},
      {"both sides keep both notes", {.notes = "Weaver"}, {.notes = "Weaver of Ashby"}, "notes",
       {MergeSide::left, MergeSide::right}, std::nullopt, notes, "Weaver / Weaver of Ashby"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    // Both people carry @I1@ here, so the key is the same whichever side's id it is formed from.
    answers.choices.insertOrAssign(std::string("@I1@:") + c.field, c.sides);
    if (c.custom) answers.custom.insertOrAssign(std::string("@I1@:") + c.field, *c.custom);
    const GedcomDocument result = mergedPair(c.open, c.incoming, answers);
    EXPECT_EQ(c.read(personIn(result, "@I1@")), c.expected);
  }
}

// Four answers to one kind of conflict, each with history switched on. A line is written when one
// side wins and the other value would be lost; nothing is written when both values are kept or an
// empty choice is given.
TEST(TreeMergeApply, WritesTheChangeHistoryForOneChosenSide) {
  Answers right;
  right.choices.insertOrAssign("@I1@:givenName", {MergeSide::right});
  right.history.insert("@I1@:givenName");
  const GedcomDocument renamed = mergedPair({.givenName = "Mary Ann", .nameValue = "Mary Ann /Smith/"},
                                            {.givenName = "Mary-Ann", .changeNotes = {"imported"}}, right);
  // The reference is bound to the copy that personIn returns, which extends the copy's life to the
  // end of the test.
  const GedcomIndividual& person = personIn(renamed, "@I1@");
  EXPECT_EQ(person.givenName(), "Mary-Ann");
  EXPECT_EQ(person.changeDate(), "5 MAR 2026");
  // The incoming person's own notes are carried over first and the history line is put after them.
  // It records the replaced open value, since the incoming one now stands in the field.
  EXPECT_EQ(person.changeNotes(), (Ids{"imported", "Merge history \u2014 previous Given name: Mary Ann"}));
  // The stored NAME no longer says the name, so the name is written from its parts.
  EXPECT_FALSE(person.nameValue().has_value());

  // There is no entry in choices at all, which counts as keeping the open side. The value that
  // loses is then the incoming "Mary-Ann", and that is what the history names.
  Answers none;
  none.history.insert("@I1@:givenName");
  const GedcomIndividual& kept = personIn(mergedPair({.givenName = "Mary Ann", .nameValue = "Mary Ann /Smith/"},
                                                     {.givenName = "Mary-Ann"}, none),
                                          "@I1@");
  EXPECT_EQ(kept.givenName(), "Mary Ann");
  EXPECT_EQ(kept.changeNotes(), (Ids{"Merge history \u2014 previous Given name: Mary-Ann"}));
  // The given name did not change, so the stored NAME still agrees with it and is kept.
  EXPECT_EQ(kept.nameValue(), "Mary Ann /Smith/");

  Answers both;
  both.choices.insertOrAssign("@I1@:givenName", {MergeSide::left, MergeSide::right});
  both.history.insert("@I1@:givenName");
  const GedcomIndividual& joined =
      personIn(mergedPair({.givenName = "Mary Ann"}, {.givenName = "Mary-Ann"}, both), "@I1@");
  // Both spellings survive in the joined value, so there is nothing to record, and the change date
  // stays unset as well.
  EXPECT_EQ(joined.givenName(), "Mary Ann / Mary-Ann");
  EXPECT_TRUE(joined.changeNotes().empty());
  EXPECT_FALSE(joined.changeDate().has_value());

  // An answer of no side keeps the open value and, choosing no side, writes
  // no history.
  Answers empty;
  // An entry with an empty list differs from a missing entry: both keep the open value, but only
  // the missing one leads to a history line.
  empty.choices.insertOrAssign("@I1@:sex", {});
  empty.history.insert("@I1@:sex");
  const GedcomIndividual& unchanged =
      personIn(mergedPair({.givenName = "Mary", .sex = "M"}, {.givenName = "Mary", .sex = "F"}, empty), "@I1@");
  EXPECT_EQ(unchanged.sex(), "M");
  EXPECT_TRUE(unchanged.changeNotes().empty());
  EXPECT_FALSE(unchanged.changeDate().has_value());
}

TEST(TreeMergeApply, FillsGapsFromTheIncomingPerson) {
  const GedcomEvent incomingBirth(GedcomEvent::Fields{
      .date = "1850", .place = "York", .extraLines = {"2 NOTE born at home"}, .withinYears = 2});
  // The open person has no birth, so the incoming event is taken over whole, with its extra lines
  // and withinYears and not just its date and place.
  const GedcomIndividual& whole = personIn(mergedPair({}, {.sex = "F", .birth = incomingBirth, .notes = "n"}), "@I1@");
  EXPECT_EQ(whole.birth()->extraLines(), incomingBirth.extraLines());
  EXPECT_EQ(whole.birth()->withinYears(), 2);
  EXPECT_EQ(whole.sex(), "F");
  EXPECT_EQ(whole.notes(), "n");

  // Here the open birth has a date but no place, so only the place is filled in. Notes of nothing
  // but spaces count as empty and are replaced by "n".
  const GedcomIndividual& place =
      personIn(mergedPair({.birth = event("1850"), .notes = "  "}, {.birth = incomingBirth, .notes = "n"}), "@I1@");
  EXPECT_EQ(place.birth()->date(), "1850");
  EXPECT_EQ(place.birth()->place(), "York");
  EXPECT_EQ(place.notes(), "n");

  // Change notes are united without repeats, which also removes the second "a" the open person
  // already had. Extra lines are not united: the open list stays when it has entries, and the
  // incoming one is used only where the open list is empty.
  const GedcomIndividual& notes = personIn(
      mergedPair({.changeNotes = {"a", "b", "a"}, .extraLines = {"1 OCCU Weaver"}},
                 {.changeNotes = {"b", "c"}, .nameExtraLines = {"2 NICK Jack"}, .extraLines = {"1 OCCU Smith"}}),
      "@I1@");
  EXPECT_EQ(notes.changeNotes(), (Ids{"a", "b", "c"}));
  EXPECT_EQ(notes.extraLines(), (Ids{"1 OCCU Weaver"}));
  EXPECT_EQ(notes.nameExtraLines(), (Ids{"2 NICK Jack"}));
}

GedcomMedia picture(std::string file, std::optional<std::string> digest = std::nullopt) {
  return GedcomMedia(GedcomMedia::Fields{.file = std::move(file), .digest = std::move(digest)});
}

TEST(TreeMergeApply, MergesPicturesByFileOrDigest) {
  struct Case {
    const char* name;
    std::vector<GedcomMedia> open;
    std::vector<GedcomMedia> incoming;
    std::size_t expected;
  };
  // The count is of pictures after the merge. In the third case the open tree has aa and the
  // incoming one bb and aa, so only bb is added and the result is 2. In the fourth, blank files
  // without a digest cannot be shown to be equal, so 1 and 2 make 3.
  const Case cases[] = {
      {"the same file after trimming is added once", {}, {picture("photos/a.jpg"), picture(" photos/a.jpg ")}, 1},
      {"a file the open person has is not added", {picture("photos/a.jpg")}, {picture("photos/a.jpg")}, 1},
      {"pictures without a file are told apart by their digest", {picture("", "sha256:aa")},
       {picture("", "sha256:bb"), picture("", "sha256:aa")}, 2},
      {"pictures without file or digest are all kept", {picture("")}, {picture(""), picture(" ")}, 3},
      {"a digest does not match a picture with a file", {picture("a.jpg", "sha256:aa")}, {picture("", "sha256:aa")}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GedcomDocument result = mergedPair({.media = c.open}, {.media = c.incoming});
    EXPECT_EQ(personIn(result, "@I1@").media().size(), c.expected);
  }
}

TEST(TreeMergeApply, CarriesFamiliesOverAndJoinsTheSameCouple) {
  // Some family lists are deliberately at odds with the families: @I3@ claims to be a spouse in
  // @F9@, which does not exist, and @I4@ does not mention @F2@, whose child it is.
  const GedcomDocument open = treeOf(
      {{.id = "@I1@", .givenName = "John", .surname = "Smith", .spouseFamilyIds = {"@F1@"}},
       {.id = "@I2@", .givenName = "Mary", .surname = "Smith", .spouseFamilyIds = {"@F1@"}},
       {.id = "@I3@", .givenName = "Will", .surname = "Smith", .spouseFamilyIds = {"@F9@"}},
       {.id = "@I4@", .givenName = "Jane", .surname = "Smith"}},
      {familyOf("@F1@", "@I1@", "@I2@", {"@I3@"}, event("1845")),
       familyOf("@F2@", std::nullopt, std::nullopt, {"@I4@"})});
  // John, Mary and Will match @I1@, @I2@ and @I3@. Lucy and Tom are new and become @I5@ and @I6@.
  // @K1@ and @K2@ name the same couple, @K3@ has no partners, and @K4@ refers to an id that no
  // person has.
  const GedcomDocument incoming = treeOf(
      {{.id = "@A@", .givenName = "John", .surname = "Smith"},
       {.id = "@B@", .givenName = "Mary", .surname = "Smith"},
       {.id = "@C@", .givenName = "Will", .surname = "Smith"},
       {.id = "@D@", .givenName = "Lucy", .surname = "Smith"},
       {.id = "@E@", .givenName = "Tom", .surname = "Other"},
       {.id = "@G@", .givenName = "Left", .surname = "Out"}},
      {familyOf("@K1@", "@A@", "@B@", {"@C@", "@D@", "@D@"}, event("1846")),
       familyOf("@K2@", "@A@", "@B@", {"@E@"}),
       familyOf("@K3@", std::nullopt, std::nullopt, {"@E@"}),
       familyOf("@K4@", "@G@", "@nobody@", {"@G@"})});
  Answers answers;
  answers.excluded.insert("@G@");
  const GedcomDocument result = merged(TreeMergeService::compare(open, incoming), answers);

  // The couple's open family takes only the children it lacks and keeps its marriage.
  const GedcomFamily& f1 = *result.families().find("@F1@");
  // Will is already a child here, Lucy is added once although @K1@ lists her twice, and Tom comes
  // from @K2@, the couple's second incoming family.
  EXPECT_EQ(f1.childrenIds(), (Ids{"@I3@", "@I5@", "@I6@"}));
  EXPECT_EQ(f1.marriage()->date(), "1845");
  // A family without partners joins no other: Tom does not become Jane's brother.
  EXPECT_EQ(result.families().find("@F2@")->childrenIds(), (Ids{"@I4@"}));
  // @K3@ gets the first free number, 3, because @K1@ and @K2@ were folded into @F1@ and used none.
  const GedcomFamily& f3 = *result.families().find("@F3@");
  EXPECT_FALSE(f3.husbandId() || f3.wifeId());
  EXPECT_EQ(f3.childrenIds(), (Ids{"@I6@"}));
  // Excluded and unmatched members only: the family is dropped.
  EXPECT_EQ(result.families().size(), 3u);
  // @I7@ is the number the excluded person would have received after Tom's @I6@.
  EXPECT_FALSE(result.individuals().contains("@I7@"));
  EXPECT_EQ(result.nextFamNum(), 4);

  // Family lists agree with the families, also where they did not before.
  EXPECT_EQ(personIn(result, "@I3@").spouseFamilyIds(), Ids{});
  EXPECT_EQ(personIn(result, "@I3@").childFamilyIds(), (Ids{"@F1@"}));
  EXPECT_EQ(personIn(result, "@I4@").childFamilyIds(), (Ids{"@F2@"}));
  EXPECT_EQ(personIn(result, "@I6@").childFamilyIds(), (Ids{"@F1@", "@F3@"}));
  EXPECT_EQ(personIn(result, "@I1@").spouseFamilyIds(), (Ids{"@F1@"}));
}

TEST(TreeMergeApply, NewIdsSkipIdsTheOpenTreeAlreadyUses) {
  // The document is put together by hand because treeOf would raise the counters past the ids in
  // use, and this test needs them to lag behind.
  GedcomDocument::Fields fields;
  fields.individuals.insertOrAssign("@I1@", GedcomIndividual(Fields{.id = "@I1@", .givenName = "Kept", .surname = "A"}));
  fields.families.insertOrAssign("@F1@", familyOf("@F1@", "@I1@", std::nullopt, {}));
  // Counters behind the ids in use.
  fields.nextIndiNum = 1;
  fields.nextFamNum = 1;
  const GedcomDocument incoming = treeOf({{.id = "@X@", .givenName = "New", .surname = "B"},
                                          {.id = "@Y@", .givenName = "Other", .surname = "C"}},
                                         {familyOf("@K@", "@X@", "@Y@", {})});
  // The counter offers 1 first, but @I1@ and @F1@ are taken, so the new person and the new family
  // move on to 2. Reusing the number would make two records share an id.
  const GedcomDocument result = merged(TreeMergeService::compare(GedcomDocument(std::move(fields)), incoming));
  EXPECT_EQ(personIn(result, "@I1@").givenName(), "Kept");
  EXPECT_EQ(personIn(result, "@I2@").givenName(), "New");
  EXPECT_EQ(result.families().find("@F1@")->husbandId(), "@I1@");
  EXPECT_EQ(result.families().find("@F2@")->husbandId(), "@I2@");
}

}  // namespace
