/*
 * Checks how individual and event records turn stored texts into names, years and life spans, and
 * how they copy, edit and give back their fields. Several tests walk a local table of cases, build
 * a fresh object from a Fields value per row and compare its getters with the expected texts;
 * SCOPED_TRACE names the row that fails. Later tests send records through fields() and toJson() to
 * show that no value is lost, and push handles through copies, moves and self-assignment. No state
 * is shared between tests, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "models/gedcom_event.h"
#include "models/gedcom_individual.h"

namespace {

// The id is fixed and the other fields keep their defaults, which leaves the two names as the one
// thing that differs between cases. Both strings are taken by value and moved on, so literals and
// temporaries work alike.
GedcomIndividual person(std::string given, std::string surname) {
  return GedcomIndividual(GedcomIndividual::Fields{.id = "@I1@", .givenName = std::move(given), .surname = std::move(surname)});
}

// Leaving out the place passes an absent place, which is not the same input as an empty text:
// event("1901") has none, while event("1901", "") hands over an empty one. The tests below use
// both forms to pin that they read alike in summaries and life spans.
GedcomEvent event(std::optional<std::string> date, std::optional<std::string> place = std::nullopt) {
  return GedcomEvent(GedcomEvent::Fields{.date = std::move(date), .place = std::move(place)});
}

TEST(GedcomIndividual, NameTexts) {
  struct Case {
    const char* given;
    const char* surname;
    const char* fullName;
    const char* sortName;
    const char* initials;
    const char* gedcomName;
  };
  // Rows with a missing part pin the fallbacks. With neither name the full name reads [Unknown]
  // while the sort name stays empty and the initials become a question mark. A surname alone sorts
  // as SMITH, without the comma that joins the parts in "SMITH, Ann".
  const Case cases[] = {
      {"", "", "[Unknown]", "", "?", "/Unknown/"},
      {"Ann", "", "Ann", "Ann", "A", "Ann //"},
      {"", "smith", "smith", "SMITH", "S", "/smith/"},
      {"Ann", "Smith", "Ann Smith", "SMITH, Ann", "AS", "Ann /Smith/"},
      // Full case mapping: the sharp s upper-cases to two letters.
      {"\u00DFara", "stra\u00DFe", "\u00DFara stra\u00DFe", "STRASSE, \u00DFara", "SSS", "\u00DFara /stra\u00DFe/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.given) + "|" + c.surname);
    const auto individual = person(c.given, c.surname);
    EXPECT_EQ(individual.fullName(), c.fullName);
    EXPECT_EQ(individual.sortName(), c.sortName);
    EXPECT_EQ(individual.initials(), c.initials);
    EXPECT_EQ(individual.gedcomName(), c.gedcomName);
  }
}

// Both characters lie above U+FFFF, where UTF-8 takes four bytes and UTF-16 two units. Taking the
// first byte or unit as the initial would leave invalid text, so initials have to step by whole
// code points.
TEST(GedcomIndividual, InitialsNeverSplitACharacterOutsideTheBasicPlane) {
  // U+10428 (Deseret small letter long i) upper-cases to U+10400; U+1F600 has no case.
  EXPECT_EQ(person("\U00010428ee", "\U0001F600x").initials(), "\U00010400\U0001F600");
  // With no given name the surname supplies the single initial, and a character without case
  // passes through unchanged.
  EXPECT_EQ(person("", "\U0001F600").initials(), "\U0001F600");
}

TEST(GedcomIndividual, YearsFromDateTexts) {
  struct Case {
    const char* date;
    std::optional<int> year;
  };
  // A year is a run of exactly four digits that touches no further digit, ASCII letter or
  // underscore. A dot ends a word, so "c.1850" gives 1850, and so does an accented letter in
  // front. The first match wins: the range gives 1850, while "18501 1851" passes over the
  // five-digit run and gives 1851.
  const Case cases[] = {
      {"12 MAR 1901", 1901},  {"ABT 1850", 1850},   {"BET 1850 AND 1860", 1850}, {"c.1850", 1850},
      {"12 MAR 18500", std::nullopt}, {"_1850", std::nullopt}, {"1850_", std::nullopt}, {"x1850", std::nullopt},
      {"185", std::nullopt},  {"", std::nullopt},   {"\u00E91850", 1850},        {"18501 1851", 1851},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    // The same event serves as birth and death, so one table covers both getters.
    const auto individual =
        GedcomIndividual(GedcomIndividual::Fields{.birth = event(c.date), .death = event(c.date)});
    EXPECT_EQ(individual.birthYear(), c.year);
    EXPECT_EQ(individual.deathYear(), c.year);
  }
  // A missing event and an event without a date both give no year, so callers need not tell them
  // apart.
  EXPECT_EQ(GedcomIndividual().birthYear(), std::nullopt);
  EXPECT_EQ(GedcomIndividual(GedcomIndividual::Fields{.birth = event(std::nullopt, "Leeds")}).birthYear(),
            std::nullopt);
}

// The life span and the deceased flag are checked side by side because they can differ in what
// they show: a birth in 1900 with an undated death at York reads "b. 1900", yet the person counts
// as deceased.
TEST(GedcomIndividual, Lifespan) {
  struct Case {
    const char* name;
    std::optional<GedcomEvent> birth;
    std::optional<GedcomEvent> death;
    const char* lifespan;
    bool deceased;
  };
  // A death counts when it has a date or place with text in it, or when its line says Y, blanks
  // around it ignored. Empty texts, a lone source line or a remark such as "unsure" do not count.
  // With a counted death but no year on either side the text falls back to "d. (date unknown)".
  const Case cases[] = {
      {"both years", event("1 JAN 1900"), event("1980"), "1900 \u2013 1980", true},
      {"approximate birth only", event("ABT 1900"), std::nullopt, "b. 1900", false},
      {"death with a place only", std::nullopt, event(std::nullopt, "York"), "d. (date unknown)", true},
      {"death year only", std::nullopt, event("1950"), "d. 1950", true},
      {"birth and a death without a year", event("1900"), event(std::nullopt, "York"), "b. 1900", true},
      {"empty death event", std::nullopt, event(std::nullopt), "", false},
      {"death with empty texts", std::nullopt, event("", ""), "", false},
      // "1 DEAT Y": the death asserted without date or place.
      {"death saying Y", std::nullopt, GedcomEvent(GedcomEvent::Fields{.lineValue = " Y"}), "d. (date unknown)", true},
      {"death saying Y over a cause", event("1900"),
       GedcomEvent(GedcomEvent::Fields{.extraLines = {"2 CAUS Fever"}, .lineValue = "Y"}), "b. 1900", true},
      {"death holding only a source", std::nullopt, GedcomEvent(GedcomEvent::Fields{.extraLines = {"2 SOUR @S1@"}}), "",
       false},
      {"death with a remark on its line", std::nullopt, GedcomEvent(GedcomEvent::Fields{.lineValue = "unsure"}), "",
       false},
      {"nothing", std::nullopt, std::nullopt, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GedcomIndividual individual(GedcomIndividual::Fields{.birth = c.birth, .death = c.death});
    EXPECT_EQ(individual.lifespan(), c.lifespan);
    EXPECT_EQ(individual.isDeceased(), c.deceased);
  }
}

TEST(GedcomIndividual, CopyWithKeepsWhatIsLeftOut) {
  const GedcomIndividual original(GedcomIndividual::Fields{
      .id = "@I1@",
      .givenName = "Ann",
      .surname = "Lee",
      .sex = "F",
      .birth = event("1900"),
      .spouseFamilyIds = {"@F1@"},
      .nameValue = "Ann /Lee/",
      .nameExtraLines = {"2 NICK Annie"},
      .extraLines = {"1 OCCU Weaver"},
  });
  // Kept arguments keep the value; a clear empties the field.
  const auto same = original.copyWith({.sex = FieldChange<std::string>::keep(), .birth = FieldChange<GedcomEvent>::keep()});
  EXPECT_EQ(same.sex(), "F");
  // ASSERT stops the test here if the birth is missing, since the next line dereferences it.
  ASSERT_TRUE(same.birth());
  EXPECT_EQ(same.birth()->date(), "1900");
  EXPECT_EQ(same.nameValue(), "Ann /Lee/");
  EXPECT_EQ(same.spouseFamilyIds(), original.spouseFamilyIds());

  // A plain value in the argument sets that field, and a field left out keeps its value. Here the
  // given name, death and child families change; the surname and the carried lines must come
  // through untouched.
  const auto renamed = original.copyWith({.givenName = "Anne", .death = event("1980"), .childFamilyIds = std::vector<std::string>{"@F2@"}});
  EXPECT_EQ(renamed.givenName(), "Anne");
  EXPECT_EQ(renamed.surname(), "Lee");
  EXPECT_EQ(renamed.deathYear(), 1980);
  EXPECT_EQ(renamed.childFamilyIds(), std::vector<std::string>{"@F2@"});
  // Renaming does not rewrite the stored NAME value: it still says Ann although the given name is
  // now Anne. The old text stays in place until it is dropped, as clearNameValue does further
  // down.
  EXPECT_EQ(renamed.nameValue(), "Ann /Lee/");
  EXPECT_EQ(renamed.nameExtraLines(), std::vector<std::string>{"2 NICK Annie"});
  EXPECT_EQ(renamed.extraLines(), std::vector<std::string>{"1 OCCU Weaver"});
  // The original is untouched.
  EXPECT_EQ(original.givenName(), "Ann");
  EXPECT_FALSE(original.death());

  const auto emptied = original.copyWith({.sex = FieldChange<std::string>::clear(), .birth = FieldChange<GedcomEvent>::clear(),
                                          .notes = FieldChange<std::string>::clear()});
  // Three states have to stay distinct for these fields: left out, kept and cleared. The notes
  // were not set in the original, so this also shows that clearing an absent field leaves it
  // absent.
  EXPECT_FALSE(emptied.sex());
  EXPECT_FALSE(emptied.birth());
  EXPECT_FALSE(emptied.notes());
  EXPECT_EQ(emptied.givenName(), "Ann");

  // clearNameValue drops the NAME value even when the names stay the same.
  const auto cleared = original.copyWith({.clearNameValue = true});
  EXPECT_FALSE(cleared.nameValue());
  EXPECT_EQ(cleared.nameExtraLines(), std::vector<std::string>{"2 NICK Annie"});
}

// The separator dot appears when date and place both have text. An empty text counts as missing,
// so event("", "Leeds") gives "Leeds" with no leading separator.
TEST(GedcomEvent, SummaryEmptinessAndCopy) {
  EXPECT_EQ(event("12 MAR 1901", "Leeds").summary(), "12 MAR 1901 \u00B7 Leeds");
  EXPECT_EQ(event(std::nullopt, "Leeds").summary(), "Leeds");
  EXPECT_EQ(event("", "Leeds").summary(), "Leeds");
  EXPECT_EQ(event("1901", "").summary(), "1901");
  // Emptiness here is about what the event says, not about what it stores: the source line is held
  // in extraLines, yet isEmpty() is true and the summary is empty.
  const GedcomEvent onlyExtra(GedcomEvent::Fields{.extraLines = {"2 SOUR @S1@"}});
  EXPECT_TRUE(onlyExtra.isEmpty());
  EXPECT_EQ(onlyExtra.summary(), "");
  EXPECT_FALSE(event(std::nullopt, "Leeds").isEmpty());

  const GedcomEvent full(GedcomEvent::Fields{
      .date = "ABT 1850", .place = "York", .extraLines = {"2 NOTE x"}, .withinYears = 2});
  // The event's copyWith takes the new date as its argument and carries over place, extra lines
  // and withinYears. Passing nullopt, as at the end of this test, removes the date; it does not
  // mean "keep", unlike a field left out of the individual's copyWith.
  const auto redated = full.copyWith("1851");
  EXPECT_EQ(redated.date(), "1851");
  EXPECT_EQ(redated.place(), "York");
  EXPECT_EQ(redated.extraLines(), std::vector<std::string>{"2 NOTE x"});
  EXPECT_EQ(redated.withinYears(), 2);
  EXPECT_FALSE(full.copyWith(std::nullopt).date());
}

}  // namespace

// Values most records lack are stored apart from the rest; each one given
// alone must still be kept, given back by `fields()` and written.
TEST(GedcomRecords, KeepEachRarelySetValueGivenAlone) {
  using E = GedcomEvent::Fields;
  const CarriedLines carried("12 MAR 1901", {"3 SOUR @S1@"});
  // Each entry pairs a JSON key with an event that sets the matching field and little else. The
  // carried-line rows also set the date or place, with the same text as the owner named in
  // CarriedLines.
  const std::pair<const char*, E> events[] = {
      {"extraLines", E{.extraLines = {"2 AGE 3"}}},
      {"withinYears", E{.withinYears = 5}},
      {"lineValue", E{.lineValue = "Y"}},
      {"dateLines", E{.date = "12 MAR 1901", .dateLines = carried}},
      {"placeLines", E{.place = "Leeds", .placeLines = CarriedLines("Leeds", {"3 MAP"})}},
  };
  for (const auto& [key, fields] : events) {
    SCOPED_TRACE(key);
    const GedcomEvent stored(fields);
    EXPECT_TRUE(stored.toJson().contains(key));
    // A full round trip: fields() is taken out, a second event is built from it, and both are
    // compared as JSON. A value dropped on the way out or in would make the two forms differ.
    EXPECT_EQ(GedcomEvent(stored.fields()).toJson(), stored.toJson());
  }

  using F = GedcomIndividual::Fields;
  const std::pair<const char*, F> people[] = {
      {"notes", F{.notes = "A note"}},
      {"changeNotes", F{.changeNotes = {"Checked"}}},
      {"media", F{.media = {GedcomMedia(GedcomMedia::Fields{.file = "p.jpg"})}}},
      {"nameExtraLines", F{.nameExtraLines = {"2 NICK Jack"}}},
      {"extraLines", F{.extraLines = {"1 OCCU Farmer"}}},
      {"noteLines", F{.notes = "A note", .noteLines = CarriedLines("A note", {"2 SOUR @S1@"})}},
      {"givenNameLines", F{.givenName = "Ann", .givenNameLines = CarriedLines("Ann", {"3 SOUR @S1@"})}},
      {"surnameLines", F{.surname = "Hall", .surnameLines = CarriedLines("Hall", {"3 SOUR @S1@"})}},
      {"changeDateLines",
       F{.changeDate = "1 MAR 2018", .changeDateLines = CarriedLines("1 MAR 2018", {"3 TIME 20:26:18"})}},
      {"sex", F{.sex = "X"}},
      {"death", F{.death = GedcomEvent(E{.date = "1950"})}},
  };
  for (const auto& [key, fields] : people) {
    SCOPED_TRACE(key);
    // The table entry is const, so the id is added to a copy.
    F withId = fields;
    withId.id = "@I1@";
    const GedcomIndividual stored(withId);
    EXPECT_TRUE(stored.toJson().contains(key));
    EXPECT_EQ(GedcomIndividual(stored.fields()).toJson(), stored.toJson());
    // The id is not among the keys toJson() writes, so the comparison above cannot notice its loss
    // and it needs a check of its own.
    EXPECT_EQ(stored.fields().id, "@I1@");
  }
}

// A sex is given back exactly as it was given, whether it is one of the
// common values or any other text.
TEST(GedcomRecords, SexGivenBackAsGiven) {
  // The near misses matter most: "m" and "M " must not be folded into "M", and an empty text must
  // stay different from an absent value.
  const std::optional<std::string> values[] = {std::nullopt, "M", "F", "U", "X", "", "m", "M "};
  for (const auto& value : values) {
    SCOPED_TRACE(value.value_or("(absent)"));
    // The sex is tested once beside a rarely set value, the notes, and once without it, so that
    // both ways of holding the record are covered. Neither value may disturb the other.
    const GedcomIndividual stored(GedcomIndividual::Fields{.id = "@I1@", .sex = value, .notes = "kept"});
    EXPECT_EQ(stored.sex(), value);
    EXPECT_EQ(stored.fields().sex, value);
    EXPECT_EQ(stored.notes(), "kept");
    const GedcomIndividual alone(GedcomIndividual::Fields{.id = "@I1@", .sex = value});
    EXPECT_EQ(alone.sex(), value);
    // Changing another field must carry the sex along, including the absent and the empty one.
    EXPECT_EQ(alone.copyWith({.givenName = "Ann"}).sex(), value);
  }
}

// Copies share the data, and assigning or moving one handle over another
// leaves every remaining handle whole.
TEST(GedcomRecords, HandlesCopyAssignAndMove) {
  // Kept const and copied for each use, so the moves below cannot empty the source the later
  // records are built from.
  const GedcomEvent::Fields full{.date = "1901", .place = "York", .extraLines = {"2 AGE 3"}};
  GedcomEvent a{GedcomEvent::Fields(full)};
  GedcomEvent b = a;
  GedcomEvent c{GedcomEvent::Fields{.date = "1800"}};
  c = b;
  // At this point a and c still use the data b held. Giving b a new value must release only b's
  // hold, which the loop below confirms by reading 1901 through c.
  b = GedcomEvent{GedcomEvent::Fields{.place = "Leeds", .withinYears = 1}};
  GedcomEvent& alias = a;
  a = std::move(alias);  // a self-move keeps the value whole
  GedcomEvent& self = c;
  c = self;
  // The value has now passed through a copy, a self-move and a move. From here on a is not read
  // again, as it has been moved from.
  GedcomEvent d = std::move(a);
  for (const GedcomEvent* e : {&c, &d}) {
    EXPECT_EQ(e->date(), "1901");
    EXPECT_EQ(e->extraLines(), std::vector<std::string>{"2 AGE 3"});
  }
  EXPECT_EQ(b.place(), "Leeds");
  EXPECT_EQ(b.withinYears(), 1);

  GedcomIndividual p(GedcomIndividual::Fields{.id = "@I1@", .death = GedcomEvent(GedcomEvent::Fields(full)), .notes = "n"});
  GedcomIndividual q = p;
  GedcomIndividual r;
  r = q;
  q = GedcomIndividual(GedcomIndividual::Fields{.id = "@I2@"});
  GedcomIndividual& same = r;
  r = same;
  GedcomIndividual s = std::move(p);
  // A moved-from handle must still accept a new value, so p is filled again from r before it is
  // read.
  p = r;
  // All three handles should now show the first person, including the nested death event, whose
  // own extra lines must survive the copying of its owner.
  for (const GedcomIndividual* person : {&p, &r, &s}) {
    EXPECT_EQ(person->id(), "@I1@");
    ASSERT_TRUE(person->death());
    EXPECT_EQ(person->death()->extraLines(), std::vector<std::string>{"2 AGE 3"});
    EXPECT_EQ(person->notes(), "n");
  }
  // Having been reassigned earlier, q must show the second person alone, with no death left over
  // from the first.
  EXPECT_EQ(q.id(), "@I2@");
  EXPECT_FALSE(q.death());
  EXPECT_FALSE(GedcomIndividual().death());
  EXPECT_FALSE(GedcomIndividual().sex());
}

// An edited given name or surname goes into the stored NAME value; what was
// not edited keeps its spelling there.
TEST(GedcomIndividualNameValue, EditedPartsGoIntoTheStoredValue) {
  // The given and surname columns are the names as the record holds them, and the new ones are
  // what an edit asks for. An expected nullopt means the stored value cannot take the edit and the
  // name has to be built from its parts.
  const struct {
    const char* name;
    std::optional<std::string> value;
    const char* given;
    const char* surname;
    const char* newGiven;
    const char* newSurname;
    std::optional<std::string> expected;
  } cases[] = {
      {"given edited, surname part in other capitals", "Ann Eve /Schlossberg/", "Ann, Eve", "SCHLOSSBERG", "Zoe",
       "SCHLOSSBERG", "Zoe /Schlossberg/"},
      {"suffix and blanks stay", "Victoria  /Hanover/ Jr.", "Victoria", "Hanover", "Vicky", "Hanover",
       "Vicky  /Hanover/ Jr."},
      {"no blank before the slash stays so", "Robert/Williams/", "Robert", "Williams", "Bob", "Williams",
       "Bob/Williams/"},
      {"surname edited", "Ann /Bell/ Jr.", "Ann", "Bell", "Ann", "Belle", "Ann /Belle/ Jr."},
      {"both edited", "Ann /Bell/", "Ann", "Bell", "Zoe", "Ray", "Zoe /Ray/"},
      {"given name put where there was none", "/Bell/", "", "Bell", "Zoe", "Bell", "Zoe /Bell/"},
      {"given name taken out", "Ann /Bell/", "Ann", "Bell", "", "Bell", "/Bell/"},
      {"given name after the surname", "/Bell/ Ann", "Ann", "Bell", "Zoe", "Bell", "/Bell/ Zoe"},
      {"no slashes, given edited", "Ann", "Ann", "", "Zoe", "", "Zoe"},
      {"no slashes, surname edited: built from the parts", "Ann", "Ann", "", "Ann", "Bell", std::nullopt},
      {"a slash in a new name: built from the parts", "Ann /Bell/", "Ann", "Bell", "A/B", "Bell", std::nullopt},
      {"no stored value", std::nullopt, "Ann", "Bell", "Zoe", "Bell", std::nullopt},
      {"nothing edited", "Ann  /Bell/", "Ann", "Bell", "Ann", "Bell", "Ann  /Bell/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GedcomIndividual person(
        GedcomIndividual::Fields{.id = "@I1@", .givenName = c.given, .surname = c.surname, .nameValue = c.value});
    // A part counts as edited when its new text differs from the record's, not from the NAME
    // value. So SCHLOSSBERG passed unchanged leaves "Schlossberg" as spelt there, while Ann to Zoe
    // is put in. Blanks follow the edit: "/Bell/" gains one to become "Zoe /Bell/", and removing
    // Ann from "Ann /Bell/" takes its blank away too.
    EXPECT_EQ(person.nameValueFor(c.newGiven, c.newSurname), c.expected);
  }
}
