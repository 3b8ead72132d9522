// The merge screen's state without widgets: the composer's cuts, palettes and
// edits as tables, the choices and history ticks after sequences of actions,
// re-comparisons, the new people and the texts the screen shows.
#include <gtest/gtest.h>

#include <functional>

#include "screens/support/tree_merge_fixture.h"
#include "screens/merge/tree_merge_state.h"

namespace {

using merge_composer::Composition;
using Texts = std::vector<std::string>;

// ---- the composer ----

TEST(MergeComposer, CutsJoinsAndTellsPostcodes) {
  struct Case {
    const char* value;
    const char* field;
    Texts parts;
  };
  // Places are cut at commas, notes at line breaks and other fields at white space. Parts are
  // trimmed and blank ones dropped, so ",," or an empty line yields no part.
  const std::vector<Case> cases{
      {"Leeds ,West Yorkshire,, England ", "birthPlace", {"Leeds", "West Yorkshire", "England"}},
      {"First line\r\nSecond\n\n  Third  ", "notes", {"First line", "Second", "Third"}},
      {"  12   JAN\t1927 ", "birthDate", {"12", "JAN", "1927"}},
      // A non-breaking space separates words like any white space.
      {"Mary\u00A0Ann", "givenName", {"Mary", "Ann"}},
      {"   ", "givenName", {}},
      {"", "notes", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_composer::extractComponents(c.value, c.field), c.parts) << c.value;
  }
  // Joining uses the field's own separator and does not restore the original spacing: "Leeds ,West
  // Yorkshire,, England " would come back as "Leeds, West Yorkshire, England".
  EXPECT_EQ(merge_composer::joinComponents({"Leeds", "England"}, "deathPlace"), "Leeds, England");
  EXPECT_EQ(merge_composer::joinComponents({"a", "b"}, "notes"), "a\nb");
  EXPECT_EQ(merge_composer::joinComponents({"ABT", "1927"}, "birthDate"), "ABT 1927");
  EXPECT_EQ(merge_composer::joinComponents({}, "surname"), "");

  struct Postcode {
    const char* part;
    const char* field;
    bool expected;
  };
  // Within a place, the digits of "LS1 4AP" or the brackets of "(Leeds)" are enough. The field
  // decides first: "1927" in a date and "12" in a name are ordinary parts.
  for (const Postcode& p : std::vector<Postcode>{{"LS1 4AP", "birthPlace", true},
                                                 {"(Leeds)", "deathPlace", true},
                                                 {"ls1", "birthPlace", true},
                                                 {"Leeds", "birthPlace", false},
                                                 {"1927", "birthDate", false},
                                                 {"12", "givenName", false}}) {
    EXPECT_EQ(merge_composer::isPostcodeOrSuperfluous(p.part, p.field), p.expected) << p.part;
  }
}

TEST(MergeComposer, PaletteAndPreselection) {
  struct Case {
    const char* current;
    const char* incoming;
    const char* field;
    // The palette holds every part on offer, the current value's first and then the incoming
    // value's new ones. The composition is the preselected share of it, and value is that share
    // joined.
    Texts palette;
    Texts composition;
    const char* value;
  };
  // A part can be offered without being preselected: "LS1 4AP" for its digits, and "West
  // Yorkshire" and "MaryAnn", which contain the parts "Yorkshire" and "Mary". "York" in the fifth
  // row has no such reason against it and is selected.
  const std::vector<Case> cases{
      {"Leeds, Yorkshire, England", "Leeds, West Yorkshire, England, LS1 4AP", "birthPlace",
       {"Leeds", "Yorkshire", "England", "West Yorkshire", "LS1 4AP"}, {"Leeds", "Yorkshire", "England"},
       "Leeds, Yorkshire, England"},
      // Digits count against place parts only.
      {"12 JAN 1927", "ABT 12 JAN 1927", "birthDate", {"12", "JAN", "1927", "ABT"}, {"12", "JAN", "1927", "ABT"},
       "12 JAN 1927 ABT"},
      {"First line\r\nSecond", "Second\n\nThird", "notes", {"First line", "Second", "Third"},
       {"First line", "Second", "Third"}, "First line\nSecond\nThird"},
      {"Mary Ann", "MaryAnn", "givenName", {"Mary", "Ann", "MaryAnn"}, {"Mary", "Ann"}, "Mary Ann"},
      // The open tree's capitalisation wins.
      {"leeds", "LEEDS, York", "deathPlace", {"leeds", "York"}, {"leeds", "York"}, "leeds, York"},
      // A blank-only value offers nothing.
      {"   ", "\u00A0", "surname", {}, {}, ""},
  };
  for (const Case& c : cases) {
    const Composition made = Composition::initial(c.current, c.incoming, c.field);
    EXPECT_EQ(made.palette, c.palette) << c.current;
    EXPECT_EQ(made.composition, c.composition) << c.current;
    EXPECT_EQ(merge_composer::joinComponents(made.composition, c.field), c.value) << c.current;
  }
}

TEST(MergeComposer, Edits) {
  struct Case {
    const char* name;
    // Written as palette first, then composition. The composition lists texts, not indexes, and
    // follows the palette's order when chips move.
    Composition start;
    std::function<void(Composition&)> edit;
    Texts palette;
    Texts composition;
  };
  const Texts leeds{"Leeds", "Yorkshire", "England", "West Yorkshire", "LS1 4AP"};
  // The two moves count differently. move(0, 2) names the place the chip ends up in, so A of A, B,
  // C becomes third. moveRow(0, 3) names the gap before the row is taken out, so 3, the number of
  // rows, means after the last.
  const std::vector<Case> cases{
      {"ABT dragged onto 12", {{"12", "JAN", "1927", "ABT"}, {"12", "JAN", "1927", "ABT"}},
       [](Composition& c) { c.move(3, 0); }, {"ABT", "12", "JAN", "1927"}, {"ABT", "12", "JAN", "1927"}},
      {"first chip onto the third", {{"A", "B", "C"}, {"A", "C"}}, [](Composition& c) { c.move(0, 2); },
       {"B", "C", "A"}, {"C", "A"}},
      {"a note's row moved down", {{"A", "B", "C"}, {"A", "B", "C"}}, [](Composition& c) { c.moveRow(0, 3); },
       {"B", "C", "A"}, {"B", "C", "A"}},
      {"a note's row moved up", {{"A", "B", "C"}, {"B"}}, [](Composition& c) { c.moveRow(2, 0); }, {"C", "A", "B"},
       {"B"}},
      {"West onto Yorkshire, Yorkshire selected", {{"West", "Yorkshire"}, {"Yorkshire"}},
       [](Composition& c) { c.appendTo(0, 1); }, {"Yorkshire West"}, {"Yorkshire West"}},
      {"Yorkshire onto West, West not selected", {{"West", "Yorkshire"}, {"Yorkshire"}},
       [](Composition& c) { c.appendTo(1, 0); }, {"West Yorkshire"}, {}},
      {"Yorkshire onto West, West selected", {{"West", "Yorkshire"}, {"West"}},
       [](Composition& c) { c.appendTo(1, 0); }, {"West Yorkshire"}, {"West Yorkshire"}},
      {"split after the first word", {{"West Yorkshire", "England"}, {"West Yorkshire", "England"}},
       [](Composition& c) { c.split(0, 0); }, {"West", "Yorkshire", "England"}, {"West", "Yorkshire", "England"}},
      {"split an unselected chip", {{"A B C"}, {}}, [](Composition& c) { c.split(0, 1); }, {"A B", "C"}, {}},
      {"typed over the preview", {leeds, {"Leeds", "Yorkshire", "England"}},
       [](Composition& c) { c.applyTyped("Leeds, England, Leeds", "birthPlace"); },
       {"Leeds", "England", "West Yorkshire", "LS1 4AP"}, {"Leeds", "England"}},
      {"typed empty", {{"A", "B"}, {"A"}}, [](Composition& c) { c.applyTyped("  ", "givenName"); }, {"B"}, {}},
      {"toggled in palette order", {{"A", "B", "C"}, {"C"}},
       [](Composition& c) {
         // B is selected before A, yet the result reads A, B, C: toggling puts a text at its place
         // in the palette and not at the end.
         c.toggle(1);
         c.toggle(0);
       },
       {"A", "B", "C"}, {"A", "B", "C"}},
      {"every chip unselected", {{"A", "B"}, {"A", "B"}},
       [](Composition& c) {
         c.toggle(0);
         c.toggle(1);
       },
       {"A", "B"}, {}},
      // After a join the palette holds one text twice: edits go on, no chip is lost.
      {"a text twice after a join", {{"West", "Yorkshire", "West Yorkshire"}, {"West"}},
       [](Composition& c) {
         // The join makes "West Yorkshire" a second time, and since selection goes by text, both
         // chips show it. toggle(1) therefore clears it for both and toggle(0) brings it back.
         // Splitting the second chip then replaces the selected text with its two words, leaving
         // the first chip unselected.
         c.appendTo(1, 0);
         c.toggle(1);
         c.toggle(0);
         c.move(1, 0);
         c.split(1, 0);
       },
       // The split item's text left the composition; both chips showed it.
       {"West Yorkshire", "West", "Yorkshire"}, {"West", "Yorkshire"}},
      {"out-of-range edits change nothing", {{"A"}, {"A"}},
       [](Composition& c) {
         // In turn: there is no fourth chip to move, a chip cannot be appended to itself, "A" has
         // no gap to split at, and there is no chip 9.
         c.move(3, 0);
         c.appendTo(0, 0);
         c.split(0, 0);
         c.toggle(9);
       },
       {"A"}, {"A"}},
  };
  for (const Case& c : cases) {
    // Edited on a copy, since the table is const and an edit works in place.
    Composition edited = c.start;
    c.edit(edited);
    EXPECT_EQ(edited.palette, c.palette) << c.name;
    EXPECT_EQ(edited.composition, c.composition) << c.name;
  }
}

TEST(MergeComposer, LongAndBlankValuesKeepWorking) {
  std::string note;
  // 143 turns add 5 characters and 857 add 9, which makes 8428, so the resize below pads the last
  // line with 1572 x's into one long word.
  for (int i = 0; i < 1000; ++i) note += i % 7 == 0 ? "line\n" : "<b>x</b> ";
  note.resize(10000, 'x');
  Composition c = Composition::initial(note, "other", "notes");
  ASSERT_FALSE(c.palette.empty());
  c.toggle(0);
  // The number of rows is a valid target and means after the last one.
  c.moveRow(0, c.palette.size());
  c.applyTyped(note, "notes");
  EXPECT_NE(merge_composer::joinComponents(c.composition, "notes").find("<b>x</b>"), std::string::npos);
}

// ---- the choices ----

struct Keys {
  // A key is the person's id, a colon and the field's name. The screen's choices, ticks and
  // compositions are all filed under it.
  static constexpr const char* given = "@I1@:givenName";
  static constexpr const char* birthDate = "@I1@:birthDate";
  static constexpr const char* birthPlace = "@I1@:birthPlace";
  static constexpr const char* deathDate = "@I1@:deathDate";
  static constexpr const char* sex = "@I2@:sex";
};

// Looks the conflict up in the state's present plan. The reference points into that plan, so it
// must not be kept across updateNormalization. A key that is no longer in conflict throws, which
// fails the test instead of returning something wrong.
const MergeFieldConflict& conflictOf(const tree_merge::MergeState& state, const std::string& key) {
  for (const MergePersonMatch& match : state.plan().toReview) {
    for (const MergeFieldConflict& conflict : match.conflicts) {
      if (tree_merge::choiceKey(match, conflict) == key) return conflict;
    }
  }
  throw std::runtime_error("no conflict " + key);
}

// A choice is a set of sides, so keeping both is simply the set holding the two.
const MergeSides kLeft{MergeSide::left};
const MergeSides kRight{MergeSide::right};
const MergeSides kBoth{MergeSide::left, MergeSide::right};

TEST(MergeChoices, TheFixtureComparesAsTheScreenExpects) {
  const TreeMergePlan plan = merge_fixture::plan();
  EXPECT_EQ(plan.exactMatchCount, 1);
  EXPECT_EQ(plan.newPeopleCount, 3);
  tree_merge::MergeState state(plan);
  std::vector<std::string> keys;
  for (const auto& [key, sides] : state.choices()) keys.push_back(key);
  // The choices come in the order of the conflicts, not alphabetically: the given name stands
  // before the birth date.
  EXPECT_EQ(keys, (std::vector<std::string>{Keys::given, Keys::birthDate, Keys::birthPlace, Keys::deathDate, Keys::sex}));
  // An id may hold a colon itself. Cutting at the first one would give "1@:birthPlace" instead of
  // the field.
  EXPECT_EQ(tree_merge::fieldOfKey("@I:1@:birthPlace"), "birthPlace");
  EXPECT_EQ(tree_merge::matchTitle(plan.toReview[0]), "Mary-Ann Smith \u2194 Mary Ann Smith");
}

TEST(MergeChoices, SequencesOfActions) {
  using Step = std::function<void(tree_merge::MergeState&)>;
  // Makes a step to be run later. Key and sides are captured by value because the step outlives
  // this call, and the conflict is looked up only when the step runs, on the state of its own
  // case.
  const auto choose = [](const char* key, MergeSides sides) -> Step {
    return [key, sides](tree_merge::MergeState& s) { s.setChoice(key, sides, conflictOf(s, key)); };
  };
  const auto tick = [](const char* key, bool on) -> Step {
    return [key, on](tree_merge::MergeState& s) { s.setHistory(key, on); };
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* key;
    MergeSides sides;
    bool ticked;
    bool enabled;
    // nullopt means that no composition was ever made, which differs from an empty one. Returning
    // to one side does not discard it: "one side again" ends on the left side and still holds
    // "Mary", "Ann".
    std::optional<Texts> composition;
  };
  const std::vector<Case> cases{
      {"defaults: a longer place takes the incoming side", {}, Keys::birthPlace, kRight, false, true, std::nullopt},
      {"defaults: a given name keeps the current side", {}, Keys::given, kLeft, false, true, std::nullopt},
      {"ticked on one side", {tick(Keys::given, true)}, Keys::given, kLeft, true, true, std::nullopt},
      {"switching sides keeps the tick", {tick(Keys::given, true), choose(Keys::given, kRight)}, Keys::given, kRight,
       true, true, std::nullopt},
      {"both sides untick and disable",
       {tick(Keys::birthPlace, true), choose(Keys::birthPlace, kBoth)},
       Keys::birthPlace, kBoth, false, false, Texts{"Leeds", "Yorkshire"}},
      {"a tick refused while both are kept",
       {choose(Keys::birthPlace, kBoth), tick(Keys::birthPlace, true)},
       Keys::birthPlace, kBoth, false, false, Texts{"Leeds", "Yorkshire"}},
      {"one side again: enabled, unticked",
       {tick(Keys::given, true), choose(Keys::given, kBoth), choose(Keys::given, kLeft)},
       Keys::given, kLeft, false, true, Texts{"Mary", "Ann"}},
      {"a composition survives both, one, both",
       {choose(Keys::birthDate, kBoth),
        [](tree_merge::MergeState& s) { s.findComposer(Keys::birthDate)->move(3, 0); },
        choose(Keys::birthDate, kLeft), choose(Keys::birthDate, kBoth)},
       Keys::birthDate, kBoth, false, false, Texts{"ABT", "12", "JAN", "1927"}},
  };
  for (const Case& c : cases) {
    // A new state for each case, so that no choice or tick leaks into the next one.
    tree_merge::MergeState state(merge_fixture::plan());
    for (const Step& step : c.steps) step(state);
    EXPECT_EQ(state.choices().at(c.key), c.sides) << c.name;
    EXPECT_EQ(state.historyKeys().contains(c.key), c.ticked) << c.name;
    EXPECT_EQ(state.historyEnabled(c.key), c.enabled) << c.name;
    // Null when both sides were never chosen for this key, which becomes nullopt for the
    // comparison.
    const Composition* composition = state.compositions().find(c.key);
    EXPECT_EQ(composition ? std::optional<Texts>(composition->composition) : std::nullopt, c.composition) << c.name;
  }
}

TEST(MergeChoices, TheSwitchShowsTheSides) {
  EXPECT_EQ(tree_merge::shownChoice(kRight), tree_merge::ShownChoice::right);
  EXPECT_EQ(tree_merge::shownChoice(kBoth), tree_merge::ShownChoice::both);
  EXPECT_EQ(tree_merge::shownChoice(kLeft), tree_merge::ShownChoice::left);
}

TEST(MergeChoices, CustomValuesOnlyForBothSidesWithAComposition) {
  tree_merge::MergeState state(merge_fixture::plan());
  state.setChoice(Keys::birthPlace, kBoth, conflictOf(state, Keys::birthPlace));
  state.setChoice(Keys::birthDate, kBoth, conflictOf(state, Keys::birthDate));
  // The composition made a line earlier is kept, but with one side chosen it must not be handed on
  // as a value.
  state.setChoice(Keys::birthDate, kLeft, conflictOf(state, Keys::birthDate));
  // Every chip unselected: the empty text is the value.
  state.setChoice(Keys::given, kBoth, conflictOf(state, Keys::given));
  Composition* given = state.findComposer(Keys::given);
  // The toggles below go by index, so the palette is pinned down first. "Mary-Ann" was never
  // preselected, so unselecting "Mary" and "Ann" leaves nothing.
  ASSERT_EQ(given->palette, (Texts{"Mary-Ann", "Mary", "Ann"}));
  given->toggle(1);
  given->toggle(2);
  ASSERT_TRUE(given->composition.empty());
  state.toggleExcluded("@I5@");
  state.setHistory(Keys::deathDate, true);
  const tree_merge::MergeArguments args = state.mergeArguments();
  // The birth place and the given name, the two fields still keeping both sides. The given name's
  // value is an empty text, and it counts.
  EXPECT_EQ(args.customValues.size(), 2u);
  EXPECT_EQ(args.customValues.at(Keys::birthPlace), "Leeds, Yorkshire");
  EXPECT_EQ(args.customValues.at(Keys::given), "");
  EXPECT_FALSE(args.customValues.contains(Keys::birthDate));
  EXPECT_TRUE(args.excludedIds.contains("@I5@"));
  EXPECT_TRUE(args.historyKeys.contains(Keys::deathDate));
  // The choices of all five conflicts are passed on, including those that were never touched.
  EXPECT_EQ(args.choices.size(), 5u);
}

TEST(MergeChoices, ARecomparisonKeepsWhatStillHolds) {
  tree_merge::MergeState state(merge_fixture::plan());
  state.setChoice(Keys::birthDate, kBoth, conflictOf(state, Keys::birthDate));
  state.setHistory(Keys::given, true);
  state.setChoice(Keys::given, kRight, conflictOf(state, Keys::given));
  state.setChoice(Keys::birthPlace, kBoth, conflictOf(state, Keys::birthPlace));
  // Unselects "Yorkshire", an edit that can be recognised after the re-comparison.
  state.findComposer(Keys::birthPlace)->toggle(1);
  state.setHistory(Keys::deathDate, true);
  state.toggleExcluded("@I4@");
  // A drag is left open on purpose, to see that the re-comparison ends it; its chip index might
  // not fit a rebuilt palette.
  state.startDrag(0, Keys::birthPlace);

  // More specific dates settle the birth date: its choice, tick and
  // composition go; the rest is kept.
  state.updateNormalization(state.plan().normalizationOptions.copyWith({.autoAcceptSpecificDates = true}));
  EXPECT_FALSE(state.choices().contains(Keys::birthDate));
  EXPECT_FALSE(state.compositions().contains(Keys::birthDate));
  // The right side was chosen by hand and differs from the default, the left, so this would fail
  // if choices were merely set up again.
  EXPECT_EQ(state.choices().at(Keys::given), kRight);
  EXPECT_TRUE(state.historyKeys().contains(Keys::given));
  EXPECT_TRUE(state.historyKeys().contains(Keys::deathDate));
  EXPECT_EQ(state.compositions().at(Keys::birthPlace).composition, Texts{"Leeds"});
  EXPECT_TRUE(state.excludedIds().contains("@I4@"));
  EXPECT_FALSE(state.draggingKey());

  // Date capitalisation off compares the opened plan's documents, whose dates
  // are already upper-cased: no lower-case date comes back.
  state.updateNormalization(state.plan().normalizationOptions.copyWith({.dateCapitalization = false}));
  EXPECT_EQ(conflictOf(state, Keys::deathDate).incomingValue(), "1 FEB 1991");
  EXPECT_TRUE(state.historyKeys().contains(Keys::deathDate));
}

TEST(MergeChoices, ChangedValuesLoseOnlyTheComposition) {
  // Place capitalisation on compared with a plan made without it: the place's
  // values change, its choice stays and its palette is rebuilt at once.
  const TreeMergePlan opened = TreeMergeService::compare(
      GedcomService::parse(
          "0 @I1@ INDI\n1 NAME Ann /Lee/\n1 BIRT\n2 DATE 1900\n2 PLAC leeds\n1 NOTE a\n0 TRLR\n", "a.ged"),
      GedcomService::parse(
          "0 @I1@ INDI\n1 NAME Ann /Lee/\n1 BIRT\n2 DATE 1900\n2 PLAC leeds, york\n1 NOTE b\n0 TRLR\n", "b.ged"),
      NormalizationOptions().copyWith({.placeNamesPascalCase = false}));
  tree_merge::MergeState state(opened);
  const std::string place = "@I1@:birthPlace";
  const std::string notes = "@I1@:notes";
  ASSERT_TRUE(state.choices().contains(place));
  state.setChoice(place, kBoth, conflictOf(state, place));
  // Unselects "leeds". The edit is meant to be lost below, because the place's values change with
  // the new spelling.
  state.findComposer(place)->toggle(0);
  state.setChoice(notes, kBoth, conflictOf(state, notes));
  // The note's palette is "a", "b", so this leaves "b" alone, an edit that has to survive.
  state.findComposer(notes)->toggle(0);
  state.updateNormalization(opened.normalizationOptions.copyWith({.placeNamesPascalCase = true}));
  EXPECT_EQ(state.choices().at(place), kBoth);
  // The palette is made from the new values "Leeds" and "Leeds, York", with both parts preselected
  // again; the old lower-case parts and the toggle are gone.
  EXPECT_EQ(state.compositions().at(place).palette, (Texts{"Leeds", "York"}));
  EXPECT_EQ(state.customValues().at(place), "Leeds, York");
  // The note's values did not change: its composition stays as edited.
  EXPECT_EQ(state.customValues().at(notes), "b");
}

// ---- new people and texts ----

TEST(MergeNewPeople, SortedAndDescribed) {
  const TreeMergePlan plan = merge_fixture::plan();
  std::vector<std::string> names;
  for (const GedcomIndividual* person : tree_merge::newPeople(plan)) names.push_back(person->fullName());
  // Sorted by surname without regard to case. By character code "Smith" would come before "smith"
  // and put bob ahead of Ann.
  EXPECT_EQ(names, (std::vector<std::string>{"Carl Adams", "Ann smith", "bob Smith"}));
  EXPECT_EQ(tree_merge::newPeopleCount(plan), 3u);
  EXPECT_TRUE(tree_merge::isNewPerson(plan, "@I4@"));
  EXPECT_FALSE(tree_merge::isNewPerson(plan, "@I1@")) << "matched";
  EXPECT_FALSE(tree_merge::isNewPerson(plan, "@I99@")) << "not in the incoming tree";
  // A death without a date still gets its "d.", and the place follows as an entry of its own. A
  // person with nothing to tell gets an empty text.
  EXPECT_EQ(tree_merge::personDetails(*tree_merge::newPeople(plan)[0]), "d. (date unknown)   \u00B7   d. York");
  EXPECT_EQ(tree_merge::personDetails(*tree_merge::newPeople(plan)[1]), "");

  struct Heading {
    std::size_t included, listed;
    const char* text;
  };
  // Each row gives included, then listed. The noun goes by the second number, so 0 of 1 reads
  // PERSON.
  for (const Heading& h : std::vector<Heading>{{2, 3, "2 OF 3 PEOPLE WILL BE ADDED"},
                                               {0, 1, "0 OF 1 PERSON WILL BE ADDED"},
                                               {1, 1, "1 OF 1 PERSON WILL BE ADDED"}}) {
    EXPECT_EQ(tree_merge::newPeopleHeading(h.included, h.listed), h.text);
  }
}

// A review card stays across a re-comparison only while its pair reads the
// same: people, title and every conflict's texts.
TEST(MergeChoices, ACardStaysOnlyWhileItsPairReadsTheSame) {
  // Copied out of the plan, which is a temporary and gone after this line.
  const MergePersonMatch shown = merge_fixture::plan().toReview[0];
  // Each case changes its own copy, so the shown pair stays as it was for every comparison.
  const auto changed = [&shown](const std::function<void(MergePersonMatch&)>& change) {
    MergePersonMatch next = shown;
    change(next);
    return next;
  };
  // Keeps the field and the label and replaces only the two values, so a difference found can come
  // from nothing else.
  const auto conflict = [](const MergeFieldConflict& c, const char* current, const char* incoming) {
    return MergeFieldConflict(c.field(), c.label(), current, incoming);
  };
  struct Case {
    const char* what;
    MergePersonMatch next;
    bool same;
  };
  const std::vector<Case> cases{
      {"unchanged", shown, true},
      {"an incoming value", changed([&](MergePersonMatch& m) {
         // The text pointer comes from the conflict being overwritten. That works because the new
         // conflict is complete before the assignment begins.
         m.conflicts[0] = conflict(m.conflicts[0], m.conflicts[0].currentValue().c_str(), "Other");
       }),
       false},
      {"a current value", changed([&](MergePersonMatch& m) {
         m.conflicts[0] = conflict(m.conflicts[0], "Other", m.conflicts[0].incomingValue().c_str());
       }),
       false},
      {"a conflict fewer", changed([](MergePersonMatch& m) { m.conflicts.pop_back(); }), false},
      {"the conflicts reordered",
       changed([](MergePersonMatch& m) { std::swap(m.conflicts.front(), m.conflicts.back()); }), false},
      {"another incoming person", merge_fixture::plan().toReview[1], false},
  };
  for (const Case& c : cases) EXPECT_EQ(tree_merge::sameCard(shown, c.next), c.same) << c.what;
}

}  // namespace
