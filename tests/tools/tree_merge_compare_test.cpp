/*
 * Checks what TreeMergeService::compare makes of two trees before any answer is given. Compare
 * cleans up places and dates, pairs incoming people with open ones, settles differences that are
 * only a matter of writing, and leaves the rest as conflicts with a suggested side. The tests read
 * each of these stages from the plan: the two rewritten documents, matchedIds, toReview and the
 * counts of exact matches and new people. Small hand-made trees cover the single rules, while
 * generated multi-script trees and real GEDCOM files check that a tree merged with its own copy
 * pairs everyone with themselves.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/text_decoding.h"
#include "gedcom/gedcom_reading.h"
#include "support/test_support.h"
#include "tools/tree_merge_service.h"

namespace {

using Fields = GedcomIndividual::Fields;

// Passing std::nullopt as the date gives an event with a place alone, which the place tests use.
std::optional<GedcomEvent> event(std::optional<std::string> date, std::optional<std::string> place = std::nullopt) {
  return GedcomEvent(GedcomEvent::Fields{.date = std::move(date), .place = std::move(place)});
}

// Builds a tree of people only, without families, and leaves the id counters at their defaults.
// Tests that need either fill in the document fields themselves.
GedcomDocument treeOf(std::vector<Fields> people) {
  GedcomDocument::Fields fields;
  for (auto& person : people) {
    const std::string id = person.id;
    fields.individuals.insertOrAssign(id, GedcomIndividual(std::move(person)));
  }
  return GedcomDocument(std::move(fields));
}

// The lookup is dereferenced without a check, so callers must pass an id that is in the document.
// The person is returned as a copy and may outlive the document.
GedcomIndividual personIn(const GedcomDocument& document, const std::string& id) {
  return *document.individuals().find(id);
}

// The birth place of a one-person open tree after normalisation with the default options.
std::string normalisedPlace(const std::string& place) {
  // The incoming tree is empty, so nobody is matched and the place can have changed only through
  // normalisation.
  const TreeMergePlan plan = TreeMergeService::compare(
      treeOf({{.id = "@I1@", .givenName = "A", .surname = "B", .birth = event(std::nullopt, place)}}),
      GedcomDocument::empty());
  return *personIn(plan.currentDocument, "@I1@").birth()->place();
}

// The same route as for places, but with options the caller can choose, so that single
// normalisation steps can be switched on alone.
std::string normalisedDate(const std::string& date, const NormalizationOptions& options = NormalizationOptions()) {
  const TreeMergePlan plan = TreeMergeService::compare(
      treeOf({{.id = "@I1@", .givenName = "A", .surname = "B", .birth = event(date)}}), GedcomDocument::empty(), options);
  return *personIn(plan.currentDocument, "@I1@").birth()->date();
}

TEST(TreeMergeNormalisation, Places) {
  // In the first case the empty part between the two commas disappears, runs of spaces shrink to
  // one, and the parts are joined with a comma and a space. Hyphens and apostrophes start a new
  // capital, but letters after a digit do not, so "5th" keeps its small letters. An empty place
  // stays an empty string and does not turn into a missing one.
  const std::pair<const char*, const char*> cases[] = {
      {"  london ,, greater  london,england ", "London, Greater London, England"},
      {"saint-jean", "Saint-Jean"},
      {"o'neill", "O'Neill"},
      {"5th avenue", "5th Avenue"},
      {"PARIS", "Paris"},
      // Words in any script are capitalised as words.
      {"münchen", "München"},
      {"MÜNCHEN", "München"},
      {"são paulo", "São Paulo"},
      {"łódź", "Łódź"},
      {"ελλάδα", "Ελλάδα"},
      {"", ""},
  };
  for (const auto& [place, expected] : cases) {
    EXPECT_EQ(normalisedPlace(place), expected) << place;
  }
}

TEST(TreeMergeNormalisation, Dates) {
  // Ordinal endings and the punctuation after a word go, and month names shrink to three letters,
  // but only for words that are known as months: "septembers" is merely put in capitals. The
  // leading zero is dropped from a two-digit number at the start, so "05-03-1850" keeps its second
  // zero and "010" is left alone.
  const std::pair<const char*, const char*> cases[] = {
      {"12 March 1850", "12 MAR 1850"},
      {"1st january, 1850", "1 JAN 1850"},
      {"22ND  sept; 1850", "22 SEP 1850"},
      {"05 mar 1850", "5 MAR 1850"},
      {"05-03-1850", "5-03-1850"},
      {"010 MAR 1850", "010 MAR 1850"},
      {"may 1850", "MAY 1850"},
      {"32nd day", "32ND DAY"},
      {"21st\tdecember\n1850", "21 DEC 1850"},
      {"abt septembers 1850", "ABT SEPTEMBERS 1850"},
  };
  for (const auto& [date, expected] : cases) {
    EXPECT_EQ(normalisedDate(date), expected) << date;
  }
  // Each step only with its option.
  const NormalizationOptions none(NormalizationOptions::Fields{false, false, false, false, false, false, false, false});
  EXPECT_EQ(normalisedDate(" 05 march, 1850 ", none), " 05 march, 1850 ");
  EXPECT_EQ(normalisedDate("05 march 1850", none.copyWith({.dateLeadingZeros = true})), "5 march 1850");
  // The month is put in capitals but stays "MARCH", so shortening it is not part of the
  // capitalisation step.
  EXPECT_EQ(normalisedDate("05 march 1850", none.copyWith({.dateCapitalization = true})), "05 MARCH 1850");
}

TEST(TreeMergeNormalisation, KeepsWhatItDoesNotNormalise) {
  // Has parts that normalisation rewrites, the date and place, next to parts it must carry over,
  // the extra line and withinYears.
  const GedcomEvent birth(GedcomEvent::Fields{
      .date = "abt 1850", .place = "london", .extraLines = {"2 NOTE kept"}, .withinYears = 5});
  GedcomDocument::Fields fields;
  // The death is an event with nothing in it. That is not the same as no death, because the record
  // states that the person died, so it must not vanish when the person is rebuilt.
  fields.individuals.insertOrAssign(
      "@I1@", GedcomIndividual(Fields{.id = "@I1@", .givenName = "A", .surname = "B", .birth = birth,
                                      .death = GedcomEvent()}));
  fields.families.insertOrAssign(
      "@F1@", GedcomFamily(GedcomFamily::Fields{.id = "@F1@", .husbandId = "@I1@", .marriage = event("1 june 1870", "york")}));
  // The counter is set well ahead of the single person, so a value worked out anew from the ids
  // would not come to 7.
  fields.nextIndiNum = 7;
  const TreeMergePlan plan = TreeMergeService::compare(GedcomDocument(std::move(fields)), GedcomDocument::empty());

  const GedcomIndividual& person = personIn(plan.currentDocument, "@I1@");
  EXPECT_EQ(person.birth()->date(), "ABT 1850");
  EXPECT_EQ(person.birth()->place(), "London");
  EXPECT_EQ(person.birth()->extraLines(), (std::vector<std::string>{"2 NOTE kept"}));
  EXPECT_EQ(person.birth()->withinYears(), 5);
  // The check has to stop the test here, as the next line dereferences the death.
  ASSERT_TRUE(person.death().has_value());
  EXPECT_TRUE(person.death()->isEmpty());
  const GedcomFamily& family = *plan.currentDocument.families().find("@F1@");
  EXPECT_EQ(family.marriage()->date(), "1 JUN 1870");
  EXPECT_EQ(family.marriage()->place(), "York");
  EXPECT_EQ(plan.currentDocument.nextIndiNum(), 7);

  // The counts describe incoming people. An open person without a partner is neither a match nor
  // new, so an empty incoming tree gives zero throughout.
  EXPECT_TRUE(plan.matchedIds.empty());
  EXPECT_TRUE(plan.toReview.empty());
  EXPECT_EQ(plan.exactMatchCount, 0);
  EXPECT_EQ(plan.newPeopleCount, 0);
}

TEST(TreeMergeOptions, DefaultsAndCopies) {
  const NormalizationOptions defaults;
  EXPECT_TRUE(defaults.dateCapitalization() && defaults.dateLeadingZeros() && defaults.placeNamesPascalCase() &&
              defaults.placePunctuation() && defaults.namesPascalCase() && defaults.nonStandardDates() &&
              defaults.autoAcceptNumericDates());
  EXPECT_FALSE(defaults.autoAcceptSpecificDates());
  // A field left out of copyWith keeps its present value, while an explicit false is applied. The
  // checks below cover one option turned off, one turned on and one left alone.
  const NormalizationOptions changed = defaults.copyWith({.placePunctuation = false, .autoAcceptSpecificDates = true});
  EXPECT_FALSE(changed.placePunctuation());
  EXPECT_TRUE(changed.autoAcceptSpecificDates());
  EXPECT_TRUE(changed.dateCapitalization());
}

TEST(TreeMergeMatching, PairsPeopleByNameAndBirthYear) {
  // @O1@ and @O2@ are the same but for the id, which sets up the tie. @O3@ lacks a surname and
  // @O4@ differs from its incoming namesake by one birth year.
  const GedcomDocument open = treeOf({
      {.id = "@O1@", .givenName = "John", .surname = "Smith"},
      {.id = "@O2@", .givenName = "John", .surname = "Smith"},
      {.id = "@O3@", .givenName = "Ann", .surname = ""},
      {.id = "@O4@", .givenName = "Mary", .surname = "Jones", .birth = event("1850")},
  });
  // @N1@ takes @O1@ and @N2@ takes @O2@, whatever the letter case. That leaves no open John for
  // @N3@, so @N3@, @N4@ and @N5@ are the three new people.
  const GedcomDocument incoming = treeOf({
      {.id = "@N1@", .givenName = "John", .surname = "Smith"},
      {.id = "@N2@", .givenName = "JOHN", .surname = "smith"},
      {.id = "@N3@", .givenName = "John", .surname = "Smith"},
      {.id = "@N4@", .givenName = "Ann", .surname = "", .birth = event("1850")},
      {.id = "@N5@", .givenName = "Mary", .surname = "Jones", .birth = event("1851")},
  });
  const TreeMergePlan plan = TreeMergeService::compare(open, incoming);
  // A tie takes the first open person; a matched one is never scored again.
  ASSERT_EQ(plan.matchedIds.size(), 2u);
  EXPECT_EQ(*plan.matchedIds.find("@N1@"), "@O1@");
  EXPECT_EQ(*plan.matchedIds.find("@N2@"), "@O2@");
  // An open person without a surname matches only an identical twin, and
  // different birth years never match.
  EXPECT_FALSE(plan.matchedIds.contains("@N4@"));
  EXPECT_FALSE(plan.matchedIds.contains("@N5@"));
  EXPECT_EQ(plan.newPeopleCount, 3);
}

TEST(TreeMergeMatching, PrefersTheHigherScore) {
  struct Case {
    const char* name;
    std::vector<Fields> open;
    Fields incoming;
    const char* expected;
  };
  // Where there are two candidates the better one stands second. A tie would go to @O1@, so @O2@
  // can win only by a higher score. "ABT 1850" counts as the birth year 1850, and "leeds" agrees
  // with "Leeds".
  const Case cases[] = {
      {"birth year known on one side only still matches",
       {{.id = "@O1@", .givenName = "A", .surname = "B"}},
       {.id = "@N1@", .givenName = "A", .surname = "B", .birth = event("1850")},
       "@O1@"},
      {"equal birth years beat an unknown one",
       {{.id = "@O1@", .givenName = "A", .surname = "B"}, {.id = "@O2@", .givenName = "A", .surname = "B", .birth = event("ABT 1850")}},
       {.id = "@N1@", .givenName = "A", .surname = "B", .birth = event("1850")},
       "@O2@"},
      {"the same sex adds to the score",
       {{.id = "@O1@", .givenName = "A", .surname = "B", .sex = "F"}, {.id = "@O2@", .givenName = "A", .surname = "B", .sex = "M"}},
       {.id = "@N1@", .givenName = "A", .surname = "B", .sex = "M"},
       "@O2@"},
      {"the same birth place adds to the score",
       {{.id = "@O1@", .givenName = "A", .surname = "B", .birth = event("1850", "York")},
        {.id = "@O2@", .givenName = "A", .surname = "B", .birth = event("1850", "Leeds")}},
       {.id = "@N1@", .givenName = "A", .surname = "B", .birth = event("1850", "leeds")},
       "@O2@"},
      {"different birth years rule a person out",
       {{.id = "@O1@", .givenName = "A", .surname = "B", .birth = event("1849")}},
       {.id = "@N1@", .givenName = "A", .surname = "B", .birth = event("1850")},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TreeMergePlan plan = TreeMergeService::compare(treeOf(c.open), treeOf({c.incoming}));
    // The lookup gives a null pointer when the incoming person was not matched, which is the
    // expected result in the last case.
    const std::string* matched = plan.matchedIds.find("@N1@");
    if (c.expected == nullptr) {
      EXPECT_EQ(matched, nullptr);
    } else {
      ASSERT_NE(matched, nullptr);
      EXPECT_EQ(*matched, c.expected);
    }
  }
}

// The open and the incoming person of a one-pair merge after compare.
struct Pair {
  // The plan is held by value, and open() and incoming() read from its documents, so they show the
  // values after normalisation and settling, not those the test passed in.
  TreeMergePlan plan;
  GedcomIndividual open() const { return personIn(plan.currentDocument, "@O1@"); }
  GedcomIndividual incoming() const { return personIn(plan.incomingDocument, "@N1@"); }
  // Looks through every match under review and returns the first conflict on the field, or null if
  // there is none. The pointer leads into the plan and is valid only as long as this Pair lives.
  const MergeFieldConflict* conflict(const std::string& field) const {
    for (const auto& match : plan.toReview) {
      for (const auto& conflict : match.conflicts) {
        if (conflict.field() == field) return &conflict;
      }
    }
    return nullptr;
  }
};

// Sets fixed ids, one per side, and fills in missing names so that the two people match by
// default. Names given by a test must still be close enough to match, which the expectation at the
// end checks.
Pair pairOf(Fields open, Fields incoming, const NormalizationOptions& options = NormalizationOptions()) {
  open.id = "@O1@";
  incoming.id = "@N1@";
  if (open.givenName.empty()) open.givenName = "John";
  if (incoming.givenName.empty()) incoming.givenName = "John";
  if (open.surname.empty()) open.surname = "Smith";
  if (incoming.surname.empty()) incoming.surname = "Smith";
  Pair pair{TreeMergeService::compare(treeOf({std::move(open)}), treeOf({std::move(incoming)}), options)};
  EXPECT_EQ(pair.plan.matchedIds.size(), 1u);
  return pair;
}

TEST(TreeMergeSettling, DatesSettleToTheSameDay) {
  struct Case {
    const char* open;
    const char* incoming;
    const char* settled;
  };
  // "12/3/1850" and "3/12/1850" could each be read in two ways, and the other side's 12 March
  // decides between them. The version with the month in letters is the one kept, as written:
  // "1850.3.12" against "12-MAR-1850" settles to the latter with its hyphens.
  const Case cases[] = {
      {"12 March 1850", "12 MAR 1850", "12 MAR 1850"},
      {"12/3/1850", "12 March 1850", "12 MAR 1850"},
      {"3/12/1850", "12 March 1850", "12 MAR 1850"},
      {"12 mar 1850", "1850-03-12", "12 MAR 1850"},
      {"1850.3.12", "12-MAR-1850", "12-MAR-1850"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open);
    // The places differ on purpose. Settling the date must leave the open place at York, even
    // though the place itself is still in dispute.
    const Pair pair = pairOf({.birth = event(c.open, "York")}, {.birth = event(c.incoming, "Leeds")});
    EXPECT_EQ(pair.open().birth()->date(), c.settled);
    // The agreed text is written to both documents, so neither side shows the old form.
    EXPECT_EQ(pair.incoming().birth()->date(), c.settled);
    EXPECT_EQ(pair.open().birth()->place(), "York");
    EXPECT_EQ(pair.conflict("birthDate"), nullptr);
  }
  // Not the same day, or a year in the middle, or two-digit against four-digit years: a conflict.
  for (const auto& [open, incoming] : std::vector<std::pair<const char*, const char*>>{
           {"13/3/1850", "12 MAR 1850"}, {"12/1850/3", "12 MAR 1850"}, {"12/3/50", "12 MAR 1850"}, {"12/3", "12 MAR 1850"}}) {
    SCOPED_TRACE(open);
    // "13/3/1850" cannot be 12 March in either reading, and "12/3" names no year. These are death
    // dates, so the conflict is listed under deathDate.
    const Pair pair = pairOf({.death = event(open)}, {.death = event(incoming)});
    EXPECT_NE(pair.conflict("deathDate"), nullptr);
  }
}

TEST(TreeMergeSettling, SpecificDatesOnlyWhenAsked) {
  // With the option on, a full date beats a bare year it agrees with. The incoming event has no
  // place, and taking over its date must not wipe out York.
  const Pair on = pairOf({.birth = event("1850", "York")}, {.birth = event("12 MAR 1850")},
                         NormalizationOptions().copyWith({.autoAcceptSpecificDates = true}));
  EXPECT_EQ(on.open().birth()->date(), "12 MAR 1850");
  EXPECT_EQ(on.open().birth()->place(), "York");
  EXPECT_EQ(on.conflict("birthDate"), nullptr);
  // Once the date is settled nothing is left to review, so the pair counts as an exact match.
  EXPECT_EQ(on.plan.exactMatchCount, 1);

  // The rule works in both directions: here the incoming person receives the open date and keeps
  // its own place.
  const Pair reverse = pairOf({.birth = event("12 MAR 1850")}, {.birth = event("1850", "Leeds")},
                              NormalizationOptions().copyWith({.autoAcceptSpecificDates = true}));
  EXPECT_EQ(reverse.incoming().birth()->date(), "12 MAR 1850");
  EXPECT_EQ(reverse.incoming().birth()->place(), "Leeds");

  // With the option off, as it is by default, the same pair stays a conflict. The more exact
  // incoming date is then only suggested, through the default side.
  const Pair off = pairOf({.birth = event("1850")}, {.birth = event("12 MAR 1850")});
  ASSERT_NE(off.conflict("birthDate"), nullptr);
  EXPECT_EQ(off.conflict("birthDate")->defaultSide(), MergeSide::right);
}

TEST(TreeMergeSettling, NameCasing) {
  struct Case {
    const char* open;
    const char* incoming;
    const char* settled;  // null: a conflict remains
  };
  // Whichever side it is on, the form with a capital followed by small letters wins. "JOHN"
  // against "john" has no such form on either side, so nothing is made up and the conflict
  // remains. The accented names show that this holds beyond ASCII letters.
  const Case cases[] = {
      {"JOHN", "John", "John"},
      {"John", "JOHN", "John"},
      {"JOHN", "john", nullptr},
      {"ÉMILE", "Émile", "Émile"},
      {"émile", "Émile", "Émile"},
      {"ÉMILE", "émile", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open);
    const Pair pair = pairOf({.givenName = c.open}, {.givenName = c.incoming});
    if (c.settled != nullptr) {
      EXPECT_EQ(pair.open().givenName(), c.settled);
      EXPECT_EQ(pair.incoming().givenName(), c.settled);
      EXPECT_EQ(pair.plan.exactMatchCount, 1);
    } else {
      // The conflict must exist before its default side is read, since the pointer would otherwise
      // be null.
      ASSERT_NE(pair.conflict("givenName"), nullptr);
      EXPECT_EQ(pair.conflict("givenName")->defaultSide(), MergeSide::left);
    }
  }
}

TEST(TreeMergeConflicts, ListsDisagreementsWithTheirDefaultSide) {
  // The death dates are equal and so must not be listed. The places and notes are chosen so that
  // the fuller text is on the incoming side for the birth place and the notes, but on the open
  // side for the death place.
  const Pair pair = pairOf({.sex = "M", .birth = event(std::nullopt, "London"), .death = event("1900", "Leeds Road"), .notes = " Weaver "},
                           {.sex = "F", .birth = event(std::nullopt, "London, Middlesex, England"), .death = event("1900", "Leeds"), .notes = "Weaver of Ashby"});
  ASSERT_EQ(pair.plan.toReview.size(), 1u);
  std::vector<std::string> fields;
  for (const auto& conflict : pair.plan.toReview[0].conflicts) fields.push_back(conflict.field());
  // The order is checked as well as the content, because the conflicts are compared as a list.
  EXPECT_EQ(fields, (std::vector<std::string>{"sex", "birthPlace", "deathPlace", "notes"}));
  EXPECT_EQ(pair.conflict("sex")->label(), "Sex");
  EXPECT_EQ(pair.conflict("sex")->defaultSide(), MergeSide::left);
  // The suggested side follows the fuller text: "London, Middlesex, England" over "London", and
  // "Leeds Road" over "Leeds" for the death place. For the sex there is nothing to weigh, and the
  // open side is suggested.
  EXPECT_EQ(pair.conflict("birthPlace")->defaultSide(), MergeSide::right);
  EXPECT_EQ(pair.conflict("deathPlace")->defaultSide(), MergeSide::left);
  // The open note was " Weaver ", so the value shown in the conflict has its outer spaces removed.
  EXPECT_EQ(pair.conflict("notes")->currentValue(), "Weaver");
  EXPECT_EQ(pair.conflict("notes")->defaultSide(), MergeSide::right);
  EXPECT_EQ(pair.plan.exactMatchCount, 0);

  // A value on one side only is no conflict.
  const Pair gaps = pairOf({.sex = "M", .notes = "x"}, {.birth = event("1850", "York")});
  EXPECT_TRUE(gaps.plan.toReview.empty());
  EXPECT_EQ(gaps.plan.exactMatchCount, 1);
}

TEST(TreeMergeCanonicalNames, NamesInEveryScriptMatch) {
  struct Case {
    const char* openGiven;
    const char* openSurname;
    const char* incomingGiven;
    const char* incomingSurname;
    bool matches;
  };
  // Names are compared in a folded form without accents, case or punctuation, and in Latin
  // letters: "O'Brien" equals "OBRIEN", and "Петров" equals "Petrov". Characters used in Japanese
  // names are read the Chinese way, so "太郎" equals "Tai Lang". Folding does not make similar names
  // equal, as Müller against Miller shows.
  const Case cases[] = {
      {"Hans", "Müller", "Hans", "Muller", true},
      {"José", "Garcia", "Jose", "Garcia", true},
      {"Łukasz", "Nowak", "Lukasz", "Nowak", true},
      {"Ægir", "Olsen", "Aegir", "Olsen", true},
      {"Sean", "O'Brien", "Sean", "OBRIEN", true},
      {"Иван", "Петров", "Иван", "Петров", true},
      {"Иван", "Петров", "Ivan", "Petrov", true},
      {"太郎", "山田", "太郎", "山田", true},
      {"太郎", "山田", "Tai Lang", "Shan-Tian", true},
      {"Γιώργος", "Παπαδόπουλος", "Γιώργος", "Παπαδόπουλος", true},
      {"Hans", "Müller", "Hans", "Miller", false},
      // A name that folds to nothing scores 0, as an empty one does.
      {"---", "Smith", "---", "Smith", false},
      {"😀", "Smith", "😀", "Smith", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.openGiven) + " " + c.openSurname + " / " + c.incomingGiven + " " + c.incomingSurname);
    // The incoming person has a note, so that no pair is an identical twin
    // and only the names decide.
    const TreeMergePlan plan = TreeMergeService::compare(
        treeOf({{.id = "@O1@", .givenName = c.openGiven, .surname = c.openSurname}}),
        treeOf({{.id = "@N1@", .givenName = c.incomingGiven, .surname = c.incomingSurname, .notes = "theirs"}}));
    EXPECT_EQ(plan.matchedIds.contains("@N1@"), c.matches);
  }
}

// A tree of people with names drawn from several scripts, birth years and places.
GedcomDocument multiScriptTree(std::size_t count, std::uint32_t seed) {
  // Among the scripts there is one entry without a given name and one without a surname. These
  // cannot be matched by score and pair only through an identical twin.
  static const std::vector<std::pair<std::string, std::string>> kNames = {
      {"John", "Smith"},      {"Hans", "Müller"},  {"José", "García"},      {"Łukasz", "Wójcik"}, {"Иван", "Петров"},
      {"Анна", "Смирнова"},   {"Γιώργος", "Νίκου"}, {"דוד", "כהן"},          {"محمد", "حسن"},      {"太郎", "山田"},
      {"花子", "佐藤"},       {"伟", "王"},          {"Ægir", "Østergaard"}, {"Zoë", "Brontë"},    {"", "Nobody"},
      {"Someone", ""},        {"Марія", "Шевченко"}, {"Nguyễn", "Văn"},       {"Ἀλέξανδρος", "Μακεδών"},
  };
  // The seed is fixed by the caller, so the draws repeat from run to run and a failure can be
  // reproduced.
  std::mt19937 random(seed);
  std::vector<Fields> people;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& [given, surname] = kNames[random() % kNames.size()];
    std::optional<GedcomEvent> birth;
    // About two people in three get a birth, with a year from 1700 to 1999. The places are in
    // small letters, so normalisation has work to do on both trees.
    if (random() % 3 != 0) birth = event(std::to_string(1700 + random() % 300), random() % 2 ? "york" : "łódź");
    people.push_back({.id = "@I" + std::to_string(i + 1) + "@", .givenName = given, .surname = surname, .birth = birth});
  }
  return treeOf(std::move(people));
}

TEST(TreeMergeCanonicalNames, ATreeMergedWithItsCopyMatchesEveryoneToThemselves) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    // With 300 people and only 19 names, many share a name, and some may share everything that is
    // compared. The test therefore depends on the same id deciding between equal twins.
    const GedcomDocument tree = multiScriptTree(300, seed);
    const TreeMergePlan plan = TreeMergeService::compare(tree, tree);
    // Named or not, and also where two people share name, birth year and
    // place, each person is paired with their own copy.
    for (const auto& [id, person] : tree.individuals()) {
      const std::string* matched = plan.matchedIds.find(id);
      // Stops the test before the null pointer is read and prints the name of the person who was
      // not matched.
      ASSERT_NE(matched, nullptr) << person.fullName();
      EXPECT_EQ(*matched, id);
    }
    // The plan counts in signed 64-bit numbers, so the unsigned size is converted to avoid
    // comparing mixed signs.
    EXPECT_EQ(plan.exactMatchCount, static_cast<std::int64_t>(tree.individuals().size()));
    EXPECT_EQ(plan.newPeopleCount, 0);
    EXPECT_TRUE(plan.toReview.empty());
  }
}

// A person whose identical twin (the same eight compared fields) is in the
// open tree is paired with it whatever the names hold; a record with neither
// a name nor a date only with the twin of its own id.
TEST(TreeMergeMatching, IdenticalTwinsPairWhateverTheNames) {
  struct Case {
    const char* name;
    std::vector<Fields> open;
    Fields incoming;
    const char* expected;
  };
  // People without a surname, or with a name that folds to nothing, can pair only as twins, so a
  // different birth year or a note on one side leaves them new. In the case of the two John Smiths
  // the note makes @O2@ the twin, although @O1@ comes first. A record with only a sex has so
  // little to go on that it also needs the same id.
  const Case cases[] = {
      {"no surname",
       {{.id = "@O1@", .givenName = "Charlotte", .sex = "F", .birth = event("1744"), .death = event("1818")}},
       {.id = "@N1@", .givenName = "Charlotte", .sex = "F", .birth = event("1744"), .death = event("1818")},
       "@O1@"},
      {"no given name", {{.id = "@O1@", .surname = "Tudor"}}, {.id = "@N1@", .surname = "Tudor"}, "@O1@"},
      {"a name that folds to nothing",
       {{.id = "@O1@", .givenName = "😀", .surname = "---"}},
       {.id = "@N1@", .givenName = "😀", .surname = "---"},
       "@O1@"},
      {"no surname and another birth year is no twin",
       {{.id = "@O1@", .givenName = "Charlotte", .birth = event("1744")}},
       {.id = "@N1@", .givenName = "Charlotte", .birth = event("1745")},
       nullptr},
      {"no surname and a note on one side only is no twin",
       {{.id = "@O1@", .givenName = "Charlotte", .notes = "Queen"}},
       {.id = "@N1@", .givenName = "Charlotte"},
       nullptr},
      {"the twin is taken before an earlier namesake of the same score",
       {{.id = "@O1@", .givenName = "John", .surname = "Smith", .sex = "M"},
        {.id = "@O2@", .givenName = "John", .surname = "Smith", .sex = "M", .notes = "the smith"}},
       {.id = "@N1@", .givenName = "John", .surname = "Smith", .sex = "M", .notes = "the smith"},
       "@O2@"},
      {"of equal twins the one of the same id",
       {{.id = "@O1@", .givenName = "Ann"}, {.id = "@N1@", .givenName = "Ann"}},
       {.id = "@N1@", .givenName = "Ann"},
       "@N1@"},
      {"a record saying nothing with the same id",
       {{.id = "@O1@", .sex = "M"}, {.id = "@N1@", .sex = "M"}},
       {.id = "@N1@", .sex = "M"},
       "@N1@"},
      {"a record saying nothing with another id", {{.id = "@O1@", .sex = "M"}}, {.id = "@N1@", .sex = "M"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TreeMergePlan plan = TreeMergeService::compare(treeOf(c.open), treeOf({c.incoming}));
    const std::string* matched = plan.matchedIds.find("@N1@");
    if (c.expected == nullptr) {
      EXPECT_EQ(matched, nullptr);
      // The tree has a single incoming person, so one who is not matched must be counted as the
      // one new person.
      EXPECT_EQ(plan.newPeopleCount, 1);
    } else {
      ASSERT_NE(matched, nullptr);
      EXPECT_EQ(*matched, c.expected);
      EXPECT_EQ(plan.exactMatchCount, 1);
      EXPECT_EQ(plan.newPeopleCount, 0);
    }
  }
}

// Takes the same two steps as for a file, first decoding the bytes and then parsing, so a changed
// copy of the text passes through the real reader.
GedcomDocument readGedcom(const std::string& text) {
  return GedcomReading::read(base::decodeText(text), "copy.ged").document;
}

// The GEDCOM text with `added` records put before its trailer.
std::string withRecords(std::string text, const std::string& added) {
  // Searches from the end, so the same characters in an earlier note are not taken for the
  // trailer. If there is no trailer, the records are appended at the end of the text.
  const std::size_t trailer = text.rfind("0 TRLR");
  text.insert(trailer == std::string::npos ? text.size() : trailer, added);
  return text;
}

std::string withCrLf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // A carriage return is added only where the line feed has none yet. "a\nb\r\n" becomes
    // "a\r\nb\r\n", and text that already has these endings comes back unchanged.
    if (c == '\n' && (out.empty() || out.back() != '\r')) out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// Real files merged with themselves, with a copy in other line endings, and
// with a copy that has people added: every person of the file is an exact
// match and only the added people are new.
TEST(TreeMergeMatching, RealFilesMergedWithTheirCopies) {
  VELDRA_REQUIRE_TESTDATA(dir);
  // Added: a named person, one without a surname, one without any name, and
  // one whose record repeats an existing person's under a new id.
  const std::string added =
      "0 @XADD1@ INDI\n1 NAME Added /Person/\n1 SEX F\n"
      "0 @XADD2@ INDI\n1 NAME Adela\n1 BIRT\n2 DATE 1901\n"
      "0 @XADD3@ INDI\n1 SEX M\n";
  for (const char* file : {"kennedy.ged", "royal92.ged"}) {
    SCOPED_TRACE(file);
    const std::string text = test_support::readFile(dir / "real" / file);
    const GedcomDocument tree = readGedcom(text);
    const auto people = static_cast<std::int64_t>(tree.individuals().size());
    // Guards the lookup of the first person below and keeps the test from passing on a file that
    // was read as empty.
    ASSERT_GT(people, 0);
    // The first person's own record, under a new id.
    const std::string first = tree.individuals().entryAt(0).first;
    // Finds the record's opening line by level, id and tag together, because the id alone also
    // appears in the families that refer to the person.
    const std::size_t start = text.find("0 " + first + " INDI");
    ASSERT_NE(start, std::string::npos);
    // The record runs up to the next line of level 0. Adding one to the end keeps the closing line
    // feed, so the copy can be put straight in front of another record.
    const std::size_t end = text.find("\n0 ", start);
    std::string repeated = text.substr(start, end + 1 - start);
    // Position 2 is where the id starts, after the level and a space, so "0 @I1@ INDI" turns into
    // "0 @XADD4@ INDI".
    repeated.replace(2, first.size(), "@XADD4@");

    // The counts are written as std::int64_t so that all three tuples have the same type, which a
    // braced list in a range-based for needs.
    for (const auto& [name, copy, newPeople] :
         {std::tuple{"itself", text, std::int64_t{0}}, std::tuple{"CR LF", withCrLf(text), std::int64_t{0}},
          std::tuple{"four added", withRecords(text, added + repeated), std::int64_t{4}}}) {
      SCOPED_TRACE(name);
      const TreeMergePlan plan = TreeMergeService::compare(tree, readGedcom(copy));
      EXPECT_EQ(plan.exactMatchCount, people);
      EXPECT_TRUE(plan.toReview.empty());
      // The repeated record is new as well: the open person it copies is already paired with the
      // copy of the same id, and an open person is used only once.
      EXPECT_EQ(plan.newPeopleCount, newPeople);
      for (const auto& [incomingId, openId] : plan.matchedIds) EXPECT_EQ(incomingId, openId);
    }
  }
}

TEST(TreeMergeCanonicalNames, ComparesFromSeveralThreadsAtOnce) {
  // The two trees come from different seeds but the same names, so some people match and others do
  // not, and the threads have varied work to do.
  const GedcomDocument open = multiScriptTree(200, 4);
  const GedcomDocument incoming = multiScriptTree(200, 5);
  // Runs a full comparison and joins each pair of ids into one string. The order of the matches is
  // kept, so a run that found the same pairs in another order would fail too.
  const auto matchesOf = [&] {
    std::vector<std::string> pairs;
    for (const auto& [from, to] : TreeMergeService::compare(open, incoming).matchedIds) pairs.push_back(from + to);
    return pairs;
  };
  // The reference result is worked out before any thread starts. Checking that it is not empty
  // keeps the later comparison from holding between empty lists.
  const std::vector<std::string> expected = matchesOf();
  EXPECT_FALSE(expected.empty());
  // The vector gets its full size before the threads start and is not resized afterwards, so each
  // thread can write to its own element without a lock.
  std::vector<std::vector<std::string>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&] { result = matchesOf(); });
  // Joining comes before the results are read, which makes the writes of the threads visible here.
  // A std::thread destroyed while still joinable would end the program.
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
