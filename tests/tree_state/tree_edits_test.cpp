/*
 * Runs the tree_edits functions on small family trees and checks the document that comes back.
 * Links are kept on two sides, the person's lists of family ids and the family's husband, wife and
 * children, so most checks look at both. Adding and updating are driven by tables: a row holds the
 * input and a check function, and one shared test body makes the edit and hands the result to that
 * check. The remaining edits return an empty result when there is nothing to do, and the tests for
 * them test that result before reading the document. Two fixtures supply the input: smiths() for
 * links between people, johnWithEvents() for stored details an edit has to carry over.
 */
#include "tree_state/tree_edits.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Ids = std::vector<std::string>;

// Sets only the person's half of a link. The family has to name the same person itself, which is
// why smiths() spells out both halves.
GedcomIndividual person(std::string id, std::string given, std::optional<std::string> sex, Ids spouseOf = {},
                        Ids childOf = {}) {
  return GedcomIndividual(GedcomIndividual::Fields{.id = std::move(id),
                                                   .givenName = std::move(given),
                                                   .surname = "Smith",
                                                   .sex = std::move(sex),
                                                   .spouseFamilyIds = std::move(spouseOf),
                                                   .childFamilyIds = std::move(childOf)});
}

// Leaving marriage out means the family has no marriage at all, which is not the same as passing
// an empty GedcomEvent: the DeleteEmptyFamily test depends on that difference.
GedcomFamily family(std::string id, std::optional<std::string> husband, std::optional<std::string> wife,
                    Ids children = {}, std::optional<GedcomEvent> marriage = std::nullopt) {
  return GedcomFamily(GedcomFamily::Fields{.id = std::move(id),
                                           .husbandId = std::move(husband),
                                           .wifeId = std::move(wife),
                                           .childrenIds = std::move(children),
                                           .marriage = std::move(marriage)});
}

// John (M) and Mary (F) with their son Kid in @F1@; John's second family @F2@
// without a wife; Ann (F) and Uma (sex U) alone; @F3@ holds nobody; @F4@ has
// only a wife (Mary); @F5@ names a husband who is not in the tree.
GedcomDocument smiths() {
  // The expected ids further down follow from this fixture. People run to @I5@ and families to
  // @F5@, so the next ones handed out are @I6@ and @F6@, and the family count of 5 means no family
  // was made. Adding a person or a family here changes those numbers in many checks. @I77@, named
  // below as a husband, is no person and does not push the next id up.
  GedcomDocument doc;
  doc = doc.withIndividual(person("@I1@", "John", "M", {"@F1@", "@F2@"}));
  doc = doc.withIndividual(person("@I2@", "Mary", "F", {"@F1@", "@F4@"}));
  doc = doc.withIndividual(person("@I3@", "Kid", "M", {}, {"@F1@"}));
  doc = doc.withIndividual(person("@I4@", "Ann", "F"));
  doc = doc.withIndividual(person("@I5@", "Uma", "U"));
  doc = doc.withFamily(family("@F1@", "@I1@", "@I2@", {"@I3@"},
                              GedcomEvent(GedcomEvent::Fields{.date = "1845", .place = "Ashby"})));
  doc = doc.withFamily(family("@F2@", "@I1@", std::nullopt));
  doc = doc.withFamily(family("@F3@", std::nullopt, std::nullopt));
  doc = doc.withFamily(family("@F4@", std::nullopt, "@I2@"));
  // The link to Kid is one-sided on purpose of the data below: this family lists him as a child,
  // but his own record names only @F1@. Removing him has to clear this family too, so his own list
  // is not enough to find the places to empty.
  doc = doc.withFamily(family("@F5@", "@I77@", std::nullopt, {"@I3@"}));
  return doc;
}

// Both helpers return references, so the document must outlive what is read through them. They are
// for ids that should be there; where absence is expected, the tests ask contains() instead.
const GedcomFamily& fam(const GedcomDocument& doc, const std::string& id) { return doc.families().at(id); }
const GedcomIndividual& indi(const GedcomDocument& doc, const std::string& id) { return doc.individuals().at(id); }

// The check receives the edited document and the id given to the new person. The name becomes part
// of the GoogleTest test name, so it must be unique within the table and use only letters, digits
// and underscores.
struct AddCase {
  const char* name;
  tree_edits::NewIndividual person;
  std::function<void(const GedcomDocument&, const std::string&)> check;
};

class AddIndividualLinks : public ::testing::TestWithParam<AddCase> {};

// The id is compared with a fixed value because one row names "@I6@" as the spouse in order to
// point the new person at themselves. The ASSERT stops the test before the row's check would look
// up a person who was not added.
TEST_P(AddIndividualLinks, LinksBothSides) {
  const tree_edits::Added added = tree_edits::addIndividual(smiths(), GetParam().person);
  EXPECT_EQ(added.id, "@I6@");
  ASSERT_TRUE(added.document.individuals().contains(added.id));
  GetParam().check(added.document, added.id);
}

// Fields a row leaves out keep the defaults of NewIndividual, so a row shows just the inputs that
// matter to its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddIndividualLinks,
    ::testing::Values(
        AddCase{"mother_only_joins_her_first_family",
                {.givenName = "New", .motherId = "@I2@"},
                [](const GedcomDocument& d, const std::string& id) {
                  // Mary's list is @F1@, @F4@, and a mother given without a father leads to the
                  // first of them. The new child goes after Kid, and the count stays at 5 because
                  // no family is made.
                  EXPECT_EQ(fam(d, "@F1@").childrenIds(), (Ids{"@I3@", id}));
                  EXPECT_EQ(indi(d, id).childFamilyIds(), (Ids{"@F1@"}));
                  EXPECT_EQ(d.families().size(), 5u);
                }},
        AddCase{"parents_without_a_shared_family_get_a_new_one",
                {.givenName = "New", .fatherId = "@I1@", .motherId = "@I4@"},
                [](const GedcomDocument& d, const std::string& id) {
                  // John has @F1@ and @F2@, Ann has none, so they share no family. Although the
                  // wife's place in @F2@ is free, Ann is not put there: the couple gets @F6@,
                  // which is appended to John's list and starts Ann's.
                  const GedcomFamily& f = fam(d, "@F6@");
                  EXPECT_EQ(f.husbandId(), "@I1@");
                  EXPECT_EQ(f.wifeId(), "@I4@");
                  EXPECT_EQ(f.childrenIds(), (Ids{id}));
                  EXPECT_EQ(indi(d, "@I1@").spouseFamilyIds(), (Ids{"@F1@", "@F2@", "@F6@"}));
                  EXPECT_EQ(indi(d, "@I4@").spouseFamilyIds(), (Ids{"@F6@"}));
                  EXPECT_EQ(indi(d, id).childFamilyIds(), (Ids{"@F6@"}));
                }},
        AddCase{"missing_father_still_named_in_the_new_family",
                {.givenName = "New", .fatherId = "@I99@"},
                [](const GedcomDocument& d, const std::string& id) {
                  // An id that names nobody is still written into the husband's place, but no
                  // person is created for it. The child's link to the new family is made as usual.
                  EXPECT_EQ(fam(d, "@F6@").husbandId(), "@I99@");
                  EXPECT_FALSE(fam(d, "@F6@").wifeId());
                  EXPECT_FALSE(d.individuals().contains("@I99@"));
                  EXPECT_EQ(indi(d, id).childFamilyIds(), (Ids{"@F6@"}));
                }},
        AddCase{"spouse_already_married_gets_a_second_family",
                {.givenName = "New", .sex = "M", .spouseId = "@I2@"},
                [](const GedcomDocument& d, const std::string& id) {
                  // Mary's @F4@ has no husband, yet naming her as spouse does not fill it. The
                  // couple gets @F6@, added at the end of her list, so the order of her earlier
                  // families is kept.
                  EXPECT_EQ(fam(d, "@F6@").husbandId(), id);
                  EXPECT_EQ(fam(d, "@F6@").wifeId(), "@I2@");
                  EXPECT_TRUE(fam(d, "@F6@").childrenIds().empty());
                  EXPECT_EQ(indi(d, "@I2@").spouseFamilyIds(), (Ids{"@F1@", "@F4@", "@F6@"}));
                  EXPECT_EQ(indi(d, id).spouseFamilyIds(), (Ids{"@F6@"}));
                }},
        AddCase{"no_sex_beside_sex_u_is_the_husband",
                {.givenName = "New", .spouseId = "@I5@"},
                [](const GedcomDocument& d, const std::string& id) {
                  // Neither sex settles the places here: the new person has none and Uma has "U".
                  // In that case the new person becomes the husband.
                  EXPECT_EQ(fam(d, "@F6@").husbandId(), id);
                  EXPECT_EQ(fam(d, "@F6@").wifeId(), "@I5@");
                }},
        AddCase{"female_beside_sex_u_is_the_wife",
                {.givenName = "New", .sex = "F", .spouseId = "@I5@"},
                [](const GedcomDocument& d, const std::string& id) {
                  // Sex "F" on the new person does settle it, so Uma moves to the husband's place
                  // although her own sex is "U".
                  EXPECT_EQ(fam(d, "@F6@").husbandId(), "@I5@");
                  EXPECT_EQ(fam(d, "@F6@").wifeId(), id);
                }},
        AddCase{"spouse_of_self_links_nothing",
                {.givenName = "New", .spouseId = "@I6@"},
                [](const GedcomDocument& d, const std::string&) { EXPECT_EQ(d.families().size(), 5u); }},
        AddCase{"female_filling_an_empty_family_is_the_wife",
                {.givenName = "New", .sex = "F", .spouseFamilyId = "@F3@"},
                [](const GedcomDocument& d, const std::string& id) {
                  // Both places in @F3@ are free, so the sex decides and the husband's place stays
                  // empty.
                  EXPECT_FALSE(fam(d, "@F3@").husbandId());
                  EXPECT_EQ(fam(d, "@F3@").wifeId(), id);
                  EXPECT_EQ(indi(d, id).spouseFamilyIds(), (Ids{"@F3@"}));
                }},
        AddCase{"female_filling_a_family_with_a_wife_takes_the_husband_place",
                {.givenName = "New", .sex = "F", .spouseFamilyId = "@F4@"},
                [](const GedcomDocument& d, const std::string& id) {
                  // Mary exists in the tree and holds the wife's place, so a free place counts for
                  // more than the sex. She must not be pushed out.
                  EXPECT_EQ(fam(d, "@F4@").husbandId(), id);
                  EXPECT_EQ(fam(d, "@F4@").wifeId(), "@I2@");
                }},
        AddCase{"a_husband_id_naming_nobody_is_a_free_place",
                {.givenName = "New", .sex = "M", .spouseFamilyId = "@F5@"},
                [](const GedcomDocument& d, const std::string& id) {
                  // @I77@ is not in the tree, so the husband's place counts as free and the
                  // dangling id is replaced. Kid is a child here, so the new husband also becomes
                  // a parent, and that alone must not write a parentage entry.
                  EXPECT_EQ(fam(d, "@F5@").husbandId(), id);
                  EXPECT_FALSE(fam(d, "@F5@").wifeId());
                  EXPECT_TRUE(fam(d, "@F5@").parentageBasis().empty());  // presumed-birth is never stored
                }},
        AddCase{"a_full_family_takes_nobody",
                {.givenName = "New", .spouseFamilyId = "@F1@"},
                [](const GedcomDocument& d, const std::string& id) {
                  // With John and Mary both present there is no free place. The person is still
                  // added to the tree, only without a link, and neither partner is replaced.
                  EXPECT_EQ(fam(d, "@F1@").husbandId(), "@I1@");
                  EXPECT_EQ(fam(d, "@F1@").wifeId(), "@I2@");
                  EXPECT_TRUE(indi(d, id).spouseFamilyIds().empty());
                }},
        AddCase{"a_missing_child_family_links_nothing",
                {.givenName = "New", .childFamilyId = "@F99@"},
                [](const GedcomDocument& d, const std::string& id) {
                  // An unknown child family is ignored, not created. This differs from an unknown
                  // father, whose id does end up in a new family.
                  EXPECT_TRUE(indi(d, id).childFamilyIds().empty());
                  EXPECT_EQ(d.families().size(), 5u);
                }},
        AddCase{"joining_a_family_as_a_child",
                {.givenName = "New", .childFamilyId = "@F2@"},
                [](const GedcomDocument& d, const std::string& id) {
                  // @F2@ has a husband and no wife, which does not keep it from taking a child.
                  EXPECT_EQ(fam(d, "@F2@").childrenIds(), (Ids{id}));
                  EXPECT_EQ(indi(d, id).childFamilyIds(), (Ids{"@F2@"}));
                }},
        AddCase{"parent_without_basis_stores_no_entry",
                {.givenName = "New", .childId = "@I3@"},
                [](const GedcomDocument& d, const std::string& id) {
                  // Both parents' places in Kid's @F1@ are taken, and the new parent lands in @F6@
                  // with Kid as its child. Kid keeps @F1@ first in his list. With no entry stored,
                  // basisFor() still answers "presumed-birth", so an empty list of entries is the
                  // normal form of that value.
                  const GedcomFamily& f = fam(d, "@F6@");
                  EXPECT_EQ(f.husbandId(), id);
                  EXPECT_EQ(f.childrenIds(), (Ids{"@I3@"}));
                  EXPECT_TRUE(f.parentageBasis().empty());
                  EXPECT_EQ(f.basisFor(id, "@I3@"), "presumed-birth");
                  EXPECT_EQ(indi(d, "@I3@").childFamilyIds(), (Ids{"@F1@", "@F6@"}));
                }},
        AddCase{"adoptive_parent_stores_the_basis",
                {.givenName = "New", .sex = "F", .childId = "@I3@", .parentageBasis = "adoptive"},
                [](const GedcomDocument& d, const std::string& id) {
                  // A basis other than the presumed one needs an entry, and there is exactly one:
                  // for the new parent and Kid in @F6@.
                  const GedcomFamily& f = fam(d, "@F6@");
                  EXPECT_EQ(f.wifeId(), id);
                  EXPECT_EQ(f.parentageBasis().size(), 1u);
                  EXPECT_EQ(f.basisFor(id, "@I3@"), "adoptive");
                }},
        AddCase{"basis_applies_to_both_parents_of_the_new_child",
                {.givenName = "New", .fatherId = "@I1@", .motherId = "@I2@", .parentageBasis = "foster"},
                [](const GedcomDocument& d, const std::string& id) {
                  // The basis belongs to a pair of parent and child, not to the family. John and
                  // Mary each get "foster" for the new child, while John's pair with Kid in the
                  // same family keeps its presumed value.
                  EXPECT_EQ(fam(d, "@F1@").basisFor("@I1@", id), "foster");
                  EXPECT_EQ(fam(d, "@F1@").basisFor("@I2@", id), "foster");
                  EXPECT_EQ(fam(d, "@F1@").basisFor("@I1@", "@I3@"), "presumed-birth");
                }},
        AddCase{"formality_applies_to_the_new_couple",
                {.givenName = "New", .spouseId = "@I4@", .unionFormality = "undetermined"},
                [](const GedcomDocument& d, const std::string&) {
                  // The formality is stored on the family made for the couple; the existing @F1@
                  // stays without one.
                  EXPECT_EQ(fam(d, "@F6@").formality(), "undetermined");
                  EXPECT_FALSE(fam(d, "@F1@").formality());
                }},
        AddCase{"events_and_the_deceased_mark",
                {.givenName = "New", .birthPlace = "Leeds", .birthWithinYears = 2, .deathDate = "", .deceased = true},
                [](const GedcomDocument& d, const std::string& id) {
                  // The birth keeps its place and its span of years without having a date. The
                  // blank death date adds nothing by itself, but with the deceased mark there is
                  // still a death event: it counts as empty, and its line value "Y" is what says
                  // that the person died.
                  const GedcomIndividual& p = indi(d, id);
                  ASSERT_TRUE(p.birth());
                  EXPECT_EQ(p.birth()->place(), "Leeds");
                  EXPECT_EQ(p.birth()->withinYears(), 2);
                  ASSERT_TRUE(p.death());
                  EXPECT_TRUE(p.death()->isEmpty());
                  EXPECT_EQ(p.death()->lineValue(), "Y");
                  EXPECT_TRUE(p.isDeceased());
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// John with a stored birth and death that carry extra lines, a NAME value and notes.
GedcomDocument johnWithEvents() {
  // person() cannot set events, a name value or notes, so its fields are copied out, completed and
  // turned into a new individual. The date lines are built with the same text, "1900", as the
  // birth date they belong to. The death has no line value here, so a "Y" found on it after an
  // update comes from the update itself.
  GedcomIndividual::Fields f = person("@I1@", "John", "M").fields();
  f.birth = GedcomEvent(GedcomEvent::Fields{.date = "1900",
                                            .place = "Leeds",
                                            .extraLines = {"2 SOUR @S1@"},
                                            .lineValue = "at home",
                                            .dateLines = CarriedLines("1900", {"3 TIME 10:00"})});
  f.death = GedcomEvent(GedcomEvent::Fields{.date = "1950", .place = "York", .extraLines = {"2 CAUS Fever"}});
  f.nameValue = "John /Smith/";
  f.notes = "weaver";
  return GedcomDocument().withIndividual(GedcomIndividual(std::move(f)));
}

// The rows repeat John's names because an update carries the names outright. The other fields are
// changes, and one that is left out means keep: a row without .sex leaves "M" in place.
struct UpdateCase {
  const char* name;
  tree_edits::IndividualUpdate update;
  std::function<void(const GedcomIndividual&)> check;
};

class UpdateIndividual : public ::testing::TestWithParam<UpdateCase> {};

// An update that alters nothing still returns a document, so the ASSERT holds for those rows as
// well. An empty result is tested separately, for an id that names nobody.
TEST_P(UpdateIndividual, KeepsWhatTheFormDoesNotChange) {
  const auto edited = tree_edits::updateIndividual(johnWithEvents(), "@I1@", GetParam().update);
  ASSERT_TRUE(edited);
  GetParam().check(edited->individuals().at("@I1@"));
}

using tree_edits::eventChange;
using S = FieldChange<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateIndividual,
    ::testing::Values(
        UpdateCase{"blank_birth_keeps_the_stored_one",
                   {.givenName = "John", .surname = "Smith", .birth = eventChange("", "", std::nullopt)},
                   [](const GedcomIndividual& p) {
                     // Blank date, blank place and no span together mean that nothing was entered,
                     // so the 1900 birth stays whole. Removing an event takes an explicit clear(),
                     // as in the emptied_fields_clear row.
                     EXPECT_EQ(p.birth()->date(), "1900");
                     EXPECT_EQ(p.birth()->extraLines(), (Ids{"2 SOUR @S1@"}));
                   }},
        UpdateCase{"new_birth_keeps_the_stored_extra_lines",
                   {.givenName = "John", .surname = "Smith", .birth = eventChange("1901", std::nullopt, 3)},
                   [](const GedcomIndividual& p) {
                     // Date, place and span are replaced as a group: leaving the place out drops
                     // "Leeds" even though only the date was given anew. The extra lines are not
                     // part of the input, so they have to be carried over from the stored event.
                     EXPECT_EQ(p.birth()->date(), "1901");
                     EXPECT_FALSE(p.birth()->place());
                     EXPECT_EQ(p.birth()->withinYears(), 3);
                     EXPECT_EQ(p.birth()->extraLines(), (Ids{"2 SOUR @S1@"}));
                   }},
        UpdateCase{"deceased_with_blank_death_empties_it_but_keeps_its_extra_lines",
                   {.givenName = "John", .surname = "Smith", .death = eventChange("", "", 5), .deceased = true},
                   [](const GedcomIndividual& p) {
                     // The deceased mark changes what a blank death does. Without it the stored
                     // 1950 death stays, as the next row checks; with it the date and the place
                     // go, and the span of 5 is not kept either, since it has no date or place to
                     // go with. The event counts as empty even while it holds extra lines and a
                     // line value.
                     ASSERT_TRUE(p.death());
                     EXPECT_TRUE(p.death()->isEmpty());
                     EXPECT_FALSE(p.death()->withinYears());
                     EXPECT_EQ(p.death()->extraLines(), (Ids{"2 CAUS Fever"}));
                     // "1 DEAT Y" over the cause: the lines alone would not say the person died.
                     EXPECT_EQ(p.death()->lineValue(), "Y");
                     EXPECT_TRUE(p.isDeceased());
                   }},
        UpdateCase{"not_deceased_with_blank_death_keeps_it",
                   {.givenName = "John", .surname = "Smith", .death = eventChange(std::nullopt, "", std::nullopt)},
                   [](const GedcomIndividual& p) { EXPECT_EQ(p.death()->date(), "1950"); }},
        UpdateCase{"emptied_fields_clear",
                   {.givenName = "John",
                    .surname = "Smith",
                    .sex = S::clear(),
                    .notes = S::clear(),
                    .birth = FieldChange<tree_edits::EventInput>::clear(),
                    .death = FieldChange<tree_edits::EventInput>::clear()},
                   [](const GedcomIndividual& p) {
                     // clear() removes the whole event, extra lines included, unlike the blank
                     // death above, which leaves an emptied event behind.
                     EXPECT_FALSE(p.sex());
                     EXPECT_FALSE(p.notes());
                     EXPECT_FALSE(p.birth());
                     EXPECT_FALSE(p.death());
                   }},
        UpdateCase{"kept_sex_and_notes_stay_set_ones_change",
                   {.givenName = "John", .surname = "Smith", .notes = S::set("tailor")},
                   [](const GedcomIndividual& p) {
                     EXPECT_EQ(p.sex(), "M");
                     EXPECT_EQ(p.notes(), "tailor");
                     EXPECT_EQ(p.nameValue(), "John /Smith/");  // names unchanged
                   }},
        UpdateCase{"a_changed_surname_goes_into_the_name_value",
                   {.givenName = "John", .surname = "Smyth"},
                   [](const GedcomIndividual& p) {
                     // Both forms of the name have to agree: the part between the slashes follows
                     // the surname, so "John /Smith/" becomes "John /Smyth/".
                     EXPECT_EQ(p.surname(), "Smyth");
                     EXPECT_EQ(p.nameValue(), "John /Smyth/");
                   }},
        UpdateCase{"a_note_given_back_trimmed_keeps_the_stored_one",
                   {.givenName = "John", .surname = "Smith", .notes = S::set("weaver")},
                   [](const GedcomIndividual& p) {
                     EXPECT_EQ(p.notes(), "weaver");
                     EXPECT_FALSE(p.changeDate());  // nothing changed
                   }},
        UpdateCase{"an_event_given_back_unchanged_keeps_its_lines",
                   {.givenName = "John",
                    .surname = "Smith",
                    .birth = eventChange("1900", "Leeds", std::nullopt),
                    .death = eventChange("1950", "York", std::nullopt),
                    .deceased = true},
                   [](const GedcomIndividual& p) {
                     // eventChange() takes only date, place and span, so it cannot pass the line
                     // value or the "3 TIME" line. They survive because the given "1900" and
                     // "Leeds" equal the stored values and the event is then left as it is.
                     EXPECT_EQ(p.birth()->lineValue(), "at home");
                     EXPECT_EQ(p.birth()->dateLines().lines(), (Ids{"3 TIME 10:00"}));
                     EXPECT_EQ(p.birth()->extraLines(), (Ids{"2 SOUR @S1@"}));
                     EXPECT_FALSE(p.changeDate());
                   }},
        UpdateCase{"an_edit_dates_the_change_record",
                   {.givenName = "Jack",
                    .surname = "Smith",
                    .changedAt = LocalMoment{.date = {.year = 2026, .month = 2, .day = 3}, .hour = 7, .minute = 8,
                                             .second = 9}},
                   [](const GedcomIndividual& p) {
                     // The moment is split in two: the day is written without padding, "3 FEB
                     // 2026", while 7, 8 and 9 are padded to "07:08:09" on a separate line. That
                     // line is tied to the date text, which belongsTo() confirms.
                     EXPECT_EQ(p.nameValue(), "Jack /Smith/");
                     EXPECT_EQ(p.changeDate(), "3 FEB 2026");
                     EXPECT_EQ(p.changeDateLines().lines(), (Ids{"3 TIME 07:08:09"}));
                     EXPECT_TRUE(p.changeDateLines().belongsTo(p.changeDate()));
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// An unknown id gives an empty result, not an unchanged document, so a caller can tell the two
// apart.
TEST(UpdateIndividualMissing, NobodyWithTheIdIsNothingToDo) {
  EXPECT_FALSE(tree_edits::updateIndividual(johnWithEvents(), "@I9@", {.givenName = "x"}));
}

// John is the husband in @F1@ and @F2@, and both places are emptied. @F2@ is then left without
// partners or children and still stays, because removing a family is a separate edit,
// deleteEmptyFamily().
TEST(RemoveIndividual, EmptiesPlacesAndKeepsEmptyFamilies) {
  const auto edited = tree_edits::removeIndividual(smiths(), "@I1@");
  ASSERT_TRUE(edited);
  EXPECT_FALSE(edited->individuals().contains("@I1@"));
  EXPECT_FALSE(fam(*edited, "@F1@").husbandId());
  EXPECT_EQ(fam(*edited, "@F1@").wifeId(), "@I2@");
  EXPECT_EQ(fam(*edited, "@F1@").childrenIds(), (Ids{"@I3@"}));
  ASSERT_TRUE(edited->families().contains("@F2@"));  // left with nobody, still there
  EXPECT_FALSE(fam(*edited, "@F2@").husbandId());

  // Kid's own record lists @F1@ alone, so the check on @F5@ shows that removal also reaches
  // families the person does not list.
  const auto child = tree_edits::removeIndividual(smiths(), "@I3@");
  EXPECT_TRUE(fam(*child, "@F1@").childrenIds().empty());
  EXPECT_TRUE(fam(*child, "@F5@").childrenIds().empty());
  EXPECT_FALSE(tree_edits::removeIndividual(smiths(), "@I99@"));
}

// The kind decides which id counts: the person for a birth or a death, the family for a marriage.
// A row that expects a change must hold that id, because the test dereferences it.
struct DateCase {
  const char* name;
  const char* kind;
  std::optional<std::string> familyId;
  std::optional<std::string> personId;
  bool changes;
};

TEST(SetEventDate, OnlyExistingEventsOfFittingKinds) {
  // The document offers both outcomes for a kind: John has a birth and a death while Ann has
  // neither, and @F1@ has a marriage while @F2@ has none.
  GedcomDocument doc = johnWithEvents().withFamily(
      family("@F1@", "@I1@", std::nullopt, {}, GedcomEvent(GedcomEvent::Fields{.date = "1845", .place = "Ashby"})));
  doc = doc.withFamily(family("@F2@", "@I1@", std::nullopt));
  doc = doc.withIndividual(person("@I2@", "Ann", "F"));
  // The rows that expect no change fail for different reasons: the event is not stored, the person
  // or the family is missing, the id does not fit the kind, or the kind is not handled. The burial
  // row has two valid ids, so only its kind can be the reason. A date is never used to create an
  // event.
  const std::vector<DateCase> cases = {
      {"birth", "birth", std::nullopt, "@I1@", true},
      {"death", "death", std::nullopt, "@I1@", true},
      {"birth_of_a_person_without_one", "birth", std::nullopt, "@I2@", false},
      {"birth_of_a_missing_person", "birth", "@F1@", "@I9@", false},
      {"marriage_with_person_and_family", "marriage", "@F1@", "@I1@", true},
      {"marriage_without_event", "marriage", "@F2@", std::nullopt, false},
      {"marriage_of_a_missing_family", "marriage", "@F9@", std::nullopt, false},
      {"birth_of_a_family", "birth", "@F1@", std::nullopt, false},
      {"unknown_kind", "burial", "@F1@", "@I1@", false},
  };
  for (const DateCase& c : cases) {
    // All rows run inside one test, so the trace is what names the row in a failure message.
    SCOPED_TRACE(c.name);
    const auto edited = tree_edits::setEventDate(doc, "2 MAR 1901", c.kind, c.familyId, c.personId);
    // A mismatch ends the whole test, not just this row, and so keeps the code below from reading
    // an empty result.
    ASSERT_EQ(edited.has_value(), c.changes);
    if (!edited) continue;
    const std::string kind = c.kind;
    // Death is the last branch without a test of its own, which works because the rows that get
    // this far are births, deaths and marriages. A row with a further kind needs its own branch
    // here.
    const GedcomEvent& event = kind == "marriage" ? *fam(*edited, *c.familyId).marriage()
                               : kind == "birth"  ? *indi(*edited, *c.personId).birth()
                                                  : *indi(*edited, *c.personId).death();
    EXPECT_EQ(event.date(), "2 MAR 1901");
    EXPECT_TRUE(event.place());  // place kept
  }
}

TEST(DeleteEmptyFamily, OnlyWithoutChildrenAndMarriage) {
  const GedcomDocument doc = smiths();
  EXPECT_FALSE(tree_edits::deleteEmptyFamily(doc, "@F1@"));  // children and a marriage
  EXPECT_FALSE(tree_edits::deleteEmptyFamily(doc, "@F5@"));  // a child
  EXPECT_FALSE(tree_edits::deleteEmptyFamily(doc, "@F9@"));  // missing
  // The marriage is a GedcomEvent without any content, yet its presence alone keeps the family.
  // The new @F3@ takes the place of the stored one in a copy, so doc still holds the family
  // without a marriage.
  EXPECT_FALSE(tree_edits::deleteEmptyFamily(
      doc.withFamily(family("@F3@", std::nullopt, std::nullopt, {}, GedcomEvent())), "@F3@"));  // a marriage alone

  // John is still the husband of @F2@, so empty here means no children and no marriage, not no
  // partners. Deleting the family must also take its id out of John's list, or he would point to a
  // family that is gone.
  const auto edited = tree_edits::deleteEmptyFamily(doc, "@F2@");
  ASSERT_TRUE(edited);
  EXPECT_FALSE(edited->families().contains("@F2@"));
  EXPECT_EQ(indi(*edited, "@I1@").spouseFamilyIds(), (Ids{"@F1@"}));  // John stays
}

TEST(FamilyCodes, UnchangedValuesAreNoEdit) {
  const GedcomDocument doc = smiths();
  // The second call starts from the edited document, where "civil" is already stored, so it has
  // nothing to do. An unknown family gives the same empty result.
  const auto civil = tree_edits::setUnionFormality(doc, "@F1@", "civil");
  ASSERT_TRUE(civil);
  EXPECT_FALSE(tree_edits::setUnionFormality(*civil, "@F1@", "civil"));
  EXPECT_FALSE(tree_edits::setUnionFormality(doc, "@F9@", "civil"));

  // No entry is stored for John and Kid, which already reads as "presumed-birth", so setting that
  // value is no edit.
  EXPECT_FALSE(tree_edits::setParentageBasis(doc, "@F1@", "@I1@", "@I3@", "presumed-birth"));
  const auto adoptive = tree_edits::setParentageBasis(doc, "@F1@", "@I1@", "@I3@", "adoptive");
  ASSERT_TRUE(adoptive);
  EXPECT_EQ(fam(*adoptive, "@F1@").basisFor("@I1@", "@I3@"), "adoptive");
  // Going back to the presumed value is an edit, since "adoptive" is stored, but it removes the
  // entry and does not write a new one. The same state therefore has one form, with or without a
  // detour.
  const auto back = tree_edits::setParentageBasis(*adoptive, "@F1@", "@I1@", "@I3@", "presumed-birth");
  ASSERT_TRUE(back);
  EXPECT_TRUE(fam(*back, "@F1@").parentageBasis().empty());
}

}  // namespace
