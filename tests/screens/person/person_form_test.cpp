// The add-and-edit person form: its rules as tables (approximate dates,
// tolerances, names, sex chips, relationship questions, the links and the
// keep-or-clear edit), and the form itself on the real open-tree state.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "gedcom/gedcom_service.h"
#include "screens/person/add_edit_person_screen.h"
#include "screens/support/screen_harness.h"
#include "widgets/choice_dialog.h"
#include "widgets/shell_seams.h"

// Intents are written with designated initializers; the fields left out are
// meant to be empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using person_form::SexChip;
using person_form::Values;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;
using Field = AddEditPersonScreen::Field;
using Kind = FieldChange<std::string>::Kind;
using EventKind = FieldChange<tree_edits::EventInput>::Kind;

// Only a whole leading word counts as the qualifier: case and blanks before it are ignored, but it
// must be followed by a blank and more text. So "ABT1920", "Abt. 1920" and a bare "ABT" all fail,
// and "BEF" is a qualifier that does not make a date approximate.
TEST(PersonFormRulesTest, ApproximateDates) {
  const struct {
    const char* date;
    bool approximate;
  } cases[] = {
      {"abt 1920", true},   {" ABOUT 1920", true}, {"EST 1900", true},  {"cal 1850", true},
      {"ABT1920", false},   {"Abt. 1920", false},  {"BEF 1920", false}, {"1920", false},
      {"ABT", false},       {"", false},           {"ABOUTS 1920", false},
  };
  // The streamed value names the failing row, since the loop reports the same source line for each
  // case.
  for (const auto& c : cases) EXPECT_EQ(person_form::isApproximate(c.date), c.approximate) << c.date;
}

// Blanks around the number are dropped, but what is left must be a whole number with nothing after
// it. "0" gives a real tolerance of zero, which is not the same as no tolerance. The twenty-digit
// row does not fit in 64 bits and must give nothing instead of a wrapped or clamped number.
TEST(PersonFormRulesTest, TolerancesReadAsWholeNumbers) {
  const struct {
    const char* text;
    std::optional<std::int64_t> years;
  } cases[] = {
      {"3", 3}, {" 12 ", 12}, {"0", 0}, {"3.5", std::nullopt}, {"x", std::nullopt}, {"", std::nullopt},
      {"  ", std::nullopt}, {"3 years", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(person_form::tolerance(c.text), c.years) << c.text;
}

// Names are judged after trimming, so blanks and tabs count as empty. One part with real text is
// enough, whichever it is.
TEST(PersonFormRulesTest, AGivenNameOrASurnameIsEnough) {
  const struct {
    const char* given;
    const char* surname;
    bool passes;
  } cases[] = {{"", "", false}, {"  ", "\t ", false}, {"", "Smith", true}, {"John", "", true}, {" John ", "Smith", true}};
  for (const auto& c : cases) {
    const auto error = person_form::nameError(c.given, c.surname);
    // nameError returns a message on refusal and nothing on success, so a passing row is one with
    // no error.
    EXPECT_EQ(!error, c.passes) << "'" << c.given << "' '" << c.surname << "'";
    if (error) {
      EXPECT_EQ(*error, "Enter at least a given name or surname");
    }
  }
}

// The first table checks the sex left after a tap, the second which chip looks selected for a
// stored sex. Tapping the selected chip clears the sex, and "Unknown" gives no value rather than
// "U".
TEST(PersonFormRulesTest, SexChips) {
  const std::optional<std::string> none;
  const struct {
    std::optional<std::string> sex;
    SexChip tapped;
    std::optional<std::string> after;
  } taps[] = {
      {none, SexChip::male, "M"},          {"M", SexChip::male, none},         {"M", SexChip::female, "F"},
      {"F", SexChip::female, none},        {"F", SexChip::unknown, none},      {"U", SexChip::male, "M"},
      {"X", SexChip::female, "F"},         {"X", SexChip::unknown, none},
  };
  for (const auto& t : taps) {
    EXPECT_EQ(person_form::afterTap(t.tapped, t.sex), t.after) << t.sex.value_or("none") << " " << int(t.tapped);
  }
  // No sex and a stored "U" both light "Unknown". A sex without a chip of its own, such as "X",
  // lights none of the three, so the form does not show it as unknown.
  const struct {
    std::optional<std::string> sex;
    bool male, female, unknown;
  } shown[] = {
      {none, false, false, true}, {"U", false, false, true}, {"M", true, false, false},
      {"F", false, true, false},  {"X", false, false, false},
  };
  for (const auto& s : shown) {
    EXPECT_EQ(person_form::chipSelected(SexChip::male, s.sex), s.male) << s.sex.value_or("none");
    EXPECT_EQ(person_form::chipSelected(SexChip::female, s.sex), s.female) << s.sex.value_or("none");
    EXPECT_EQ(person_form::chipSelected(SexChip::unknown, s.sex), s.unknown) << s.sex.value_or("none");
  }
}

TEST(PersonFormRulesTest, TheQuestionAnIntentAsks) {
  const struct {
    PersonFormIntent intent;
    const char* heading;  // empty: no relationship section
    const char* label;
    // True for the union question and false for the parentage one. It also picks the expected
    // option count and first option further down.
    bool formality;
    // Whether the form offers its own father and mother lists. In this table only the empty intent
    // does: any link to a relative, or editing, hides them.
    bool parents;
  } cases[] = {
      {{}, "", "", false, true},
      {{.spouseFamilyId = "@F1@", .presetSex = "M"}, "The union", "What kind of union is this?", true, false},
      {{.spouseOfId = "@I1@"}, "The union", "What kind of union is this?", true, false},
      {{.fatherId = "@I1@"}, "Parentage", "How is this person their child?", false, false},
      {{.motherId = "@I2@"}, "Parentage", "How is this person their child?", false, false},
      {{.childOfFamilyId = "@F1@"}, "Parentage", "How is this person their child?", false, false},
      {{.parentOfId = "@I3@"}, "Parentage", "How is this person their parent?", false, false},
      // A child and a spouse at once: the parentage question wins.
      {{.fatherId = "@I1@", .spouseOfId = "@I2@"}, "Parentage", "How is this person their child?", false, false},
      // Editing shows neither section.
      {{.personId = "@I1@"}, "", "", false, false},
      {{.personId = "@I1@", .fatherId = "@I2@"}, "", "", false, false},
  };
  for (const auto& c : cases) {
    const auto question = person_form::relationshipQuestion(c.intent);
    SCOPED_TRACE(c.label);
    EXPECT_EQ(person_form::showsParents(c.intent), c.parents);
    // Tests the first character, so an empty heading stands for a row that expects no question.
    // The continue keeps such rows away from the checks that read the question.
    if (!*c.heading) {
      EXPECT_FALSE(question.has_value());
      continue;
    }
    // An ASSERT is needed here because the lines below read through the optional, which must not
    // happen when it is empty. It ends the whole test, so later rows are not run after such a
    // failure.
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ(question->heading, c.heading);
    EXPECT_EQ(question->label, c.label);
    EXPECT_EQ(question->formality, c.formality);
    ASSERT_EQ(question->options.size(), c.formality ? 8u : 10u);
    // The first option is the one a form left alone passes on, so its value matters as much as its
    // text: the links test below expects these same two values from untouched start values.
    EXPECT_EQ(question->options[0].value, c.formality ? "undetermined" : "presumed-birth");
    EXPECT_EQ(question->options[0].label, c.formality ? "Undetermined" : "Birth parent (presumed)");
    // The presumed birth option carries an explaining note, while "Undetermined" has none.
    EXPECT_EQ(question->options[0].note.has_value(), !c.formality);
  }
}

// Each row pairs an intent with the values held at save and lists the links that should come out.
// A link not listed in a row is expected to be empty, so the row also proves that nothing extra is
// passed.
TEST(PersonFormRulesTest, TheLinksANewPersonIsGiven) {
  using S = std::optional<std::string>;
  const S none;
  // The empty initializers let a row name only the links it expects, with the others compared
  // against no value.
  struct Expect {
    S father{}, mother{}, spouse{}, childFamily{}, spouseFamily{}, child{}, basis{}, formality{};
  };
  // The father here sits in the form's values while the intent stays empty, as when he is picked
  // from the list. That is why no basis is expected, unlike the row where the intent itself names
  // the father.
  Values chosen = person_form::startValues({});
  chosen.fatherId = "@I7@";
  Values adoptive = person_form::startValues({.parentOfId = "@I3@"});
  adoptive.parentageBasis = "adoptive";
  // Both answers are filled on purpose: for a spouse the formality "civil" must go through and the
  // basis "step" must be dropped, because the intent decides which of the two applies.
  Values civil = person_form::startValues({.spouseOfId = "@I1@"});
  civil.unionFormality = "civil";
  civil.parentageBasis = "step";
  const struct {
    const char* name;
    PersonFormIntent intent;
    Values values;
    Expect expect;
  } cases[] = {
      {"nothing", {}, person_form::startValues({}), {}},
      {"a father chosen in the parents section has no basis", {}, chosen, {.father = "@I7@"}},
      {"the intent's father and mother",
       {.fatherId = "@I1@", .motherId = "@I2@"},
       person_form::startValues({.fatherId = "@I1@", .motherId = "@I2@"}),
       {.father = "@I1@", .mother = "@I2@", .basis = "presumed-birth"}},
      {"a child of a family",
       {.childOfFamilyId = "@F1@"},
       person_form::startValues({.childOfFamilyId = "@F1@"}),
       {.childFamily = "@F1@", .basis = "presumed-birth"}},
      {"a new spouse left alone", {.spouseOfId = "@I1@"}, person_form::startValues({.spouseOfId = "@I1@"}),
       {.spouse = "@I1@", .formality = "undetermined"}},
      {"a spouse passes the formality only", {.spouseOfId = "@I1@"}, civil, {.spouse = "@I1@", .formality = "civil"}},
      {"the missing husband of a family",
       {.spouseFamilyId = "@F1@", .presetSex = "M"},
       person_form::startValues({.spouseFamilyId = "@F1@", .presetSex = "M"}),
       {.spouseFamily = "@F1@", .formality = "undetermined"}},
      {"an adoptive parent", {.parentOfId = "@I3@"}, adoptive, {.child = "@I3@", .basis = "adoptive"}},
  };
  // All eight links are compared in each row, so a value that lands in the wrong link fails twice:
  // once where it is missing and once where it turned up.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tree_edits::NewIndividual p = person_form::newIndividual(c.intent, c.values);
    EXPECT_EQ(p.fatherId, c.expect.father);
    EXPECT_EQ(p.motherId, c.expect.mother);
    EXPECT_EQ(p.spouseId, c.expect.spouse);
    EXPECT_EQ(p.childFamilyId, c.expect.childFamily);
    EXPECT_EQ(p.spouseFamilyId, c.expect.spouseFamily);
    EXPECT_EQ(p.childId, c.expect.child);
    EXPECT_EQ(p.parentageBasis, c.expect.basis);
    EXPECT_EQ(p.unionFormality, c.expect.formality);
  }
}

TEST(PersonFormRulesTest, TheValuesOfANewPerson) {
  // The first person has blanks around or in place of the names and notes, and death fields filled
  // while the deceased switch is off.
  Values v;
  v.givenName = "  Ann ";
  v.surname = " ";
  v.birthDate = "1920";  // not approximate: its tolerance is read all the same
  v.birthTolerance = "2";
  v.notes = "   ";
  v.deathDate = "1990";  // hidden by the switch
  v.deathPlace = "Leeds";
  tree_edits::NewIndividual p = person_form::newIndividual({}, v);
  EXPECT_EQ(p.givenName, "Ann");
  // A blank surname becomes an empty string, while blank notes further down become no value at
  // all. The two empties are different and both are checked.
  EXPECT_EQ(p.surname, "");
  EXPECT_EQ(p.birthDate, "1920");
  EXPECT_EQ(p.birthWithinYears, 2);
  EXPECT_EQ(p.notes, std::nullopt);
  EXPECT_FALSE(p.deceased);
  EXPECT_EQ(p.deathDate, std::nullopt) << "death fields hidden by the switch are not passed";
  EXPECT_EQ(p.deathPlace, std::nullopt);

  // "Deceased" with both fields empty passes the flag alone.
  Values dead;
  dead.givenName = "Bo";
  dead.deceased = true;
  // A tolerance with no date beside it must not bring a death date or place into being; the checks
  // below still expect both to be absent.
  dead.deathTolerance = "4";
  p = person_form::newIndividual({}, dead);
  EXPECT_TRUE(p.deceased);
  EXPECT_EQ(p.deathDate, std::nullopt);
  EXPECT_EQ(p.deathPlace, std::nullopt);
}

// What an edit keeps, sets and clears, by what the form was filled with and
// what it holds at save.
TEST(PersonFormRulesTest, AnEditKeepsOrClearsByWhatTheFormWasFilledWith) {
  // Stands for the form as it was filled from a complete person. The other values are made from it
  // or from the blank one, so each differs only in the lines that matter to its row.
  Values stored;
  stored.givenName = "John";
  stored.surname = "Smith";
  stored.birthDate = "ABT 1900";
  stored.birthPlace = "York";
  stored.birthTolerance = "3";
  stored.deathDate = "1970";
  stored.deathPlace = "Leeds";
  stored.notes = "A note";
  stored.sex = "M";
  stored.deceased = true;
  Values blank;  // a person stored with none of these parts

  // Built by a lambda called on the spot so the result can be const. The birth tolerance "3" and
  // the death date "1970" stay in place: a tolerance alone does not keep a birth, and a death date
  // behind the switch turned off does not keep a death.
  const auto emptied = [&] {
    Values v = stored;
    v.birthDate = v.birthPlace = v.notes = "";
    v.sex.reset();
    v.deceased = false;
    return v;
  }();
  const auto hiddenDeath = [&] {
    Values v = blank;
    v.givenName = "Ann";
    v.deathDate = "1999";  // typed, then the switch turned off
    return v;
  }();
  const auto switchedOnEmpty = [&] {
    Values v = stored;
    v.deathDate = v.deathPlace = "";
    return v;
  }();
  // Date and tolerance are emptied but the place "York" stays, which is enough for the birth to be
  // set and not cleared.
  const auto placeOnly = [&] {
    Values v = stored;
    v.birthDate = "";
    v.birthTolerance = "";
    return v;
  }();

  // The row gives what the form holds now and what it was filled with, then the expected kind of
  // change for each part. An empty part is cleared only if it was filled before, as "York" and
  // "ABT 1900" were; empty both times means keep, so saving does not touch what the form never
  // showed.
  const struct {
    const char* name;
    Values now;
    Values filled;
    Kind sex, notes;
    EventKind birth, death;
    bool deceased;
  } cases[] = {
      {"unchanged", stored, stored, Kind::set, Kind::set, EventKind::set, EventKind::set, true},
      {"emptied parts are cleared", emptied, stored, Kind::clear, Kind::clear, EventKind::clear, EventKind::clear, false},
      {"parts empty before and after are kept", blank, blank, Kind::keep, Kind::keep, EventKind::keep, EventKind::keep,
       false},
      {"hidden death fields are not read", hiddenDeath, blank, Kind::keep, Kind::keep, EventKind::keep, EventKind::keep,
       false},
      {"the switch alone marks the death", switchedOnEmpty, stored, Kind::set, Kind::set, EventKind::set,
       EventKind::keep, true},
      {"a place without a date", placeOnly, stored, Kind::set, Kind::set, EventKind::set, EventKind::set, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tree_edits::IndividualUpdate u = person_form::individualUpdate(c.now, c.filled);
    EXPECT_EQ(u.sex.kind(), c.sex);
    EXPECT_EQ(u.notes.kind(), c.notes);
    EXPECT_EQ(u.birth.kind(), c.birth);
    EXPECT_EQ(u.death.kind(), c.death);
    EXPECT_EQ(u.deceased, c.deceased);
  }
  // The kinds alone do not show what a change carries. Applying it to no event leaves only the
  // change's own content, so the date and the tolerance 3 must have come from the form values.
  const tree_edits::IndividualUpdate same = person_form::individualUpdate(stored, stored);
  const auto birth = same.birth.applyTo(std::nullopt);
  ASSERT_TRUE(birth.has_value());
  EXPECT_EQ(birth->date, "ABT 1900");
  EXPECT_EQ(birth->withinYears, 3);
  const auto place = person_form::individualUpdate(placeOnly, stored).birth.applyTo(std::nullopt);
  ASSERT_TRUE(place.has_value());
  // The emptied date must arrive as no value, not as an empty string, while the place stays.
  EXPECT_EQ(place->date, std::nullopt);
  EXPECT_EQ(place->place, "York");
  EXPECT_EQ(place->withinYears, std::nullopt);
}

// The text shown for a person in the father and mother lists. The birth year is set off by two
// blanks and appears only when there is a birth; the same text is used further down to find a
// person's row.
TEST(PersonFormRulesTest, PeopleInTheParentLists) {
  const GedcomIndividual born(GedcomIndividual::Fields{
      .id = "@I1@", .givenName = "Ann", .surname = "Lee", .birth = GedcomEvent(GedcomEvent::Fields{.date = "1901"})});
  const GedcomIndividual plain(GedcomIndividual::Fields{.id = "@I2@", .givenName = "Bo", .surname = "Lee"});
  EXPECT_EQ(person_form::personOptionText(born), "Ann Lee  (b. 1901)");
  EXPECT_EQ(person_form::personOptionText(plain), "Bo Lee");
}

// ---- The form on the real open-tree state ----

const char* const kFamily =
    "0 HEAD\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n1 BIRT\n2 DATE ABT 1900\n2 PLAC York\n1 DEAT\n2 DATE 1970\n"
    "1 NOTE Kept the mill\n1 FAMS @F1@\n"
    "0 @I2@ INDI\n1 NAME Mary /Jones/\n1 SEX F\n1 FAMS @F1@\n"
    "0 @I3@ INDI\n1 NAME Anne /Smith/\n1 SEX F\n1 FAMC @F1@\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n"
    "0 @F2@ FAM\n1 WIFE @I2@\n"
    "0 TRLR\n";

// One window with one open tree, built anew by each test or table row so that edits do not carry
// over. The dashboard pointer is borrowed from the harness and is set once the tree has been
// opened in the constructor body.
struct FormFixture {
  ShellHarness h;
  DashboardScreen* dashboard = nullptr;

  explicit FormFixture(const char* tree = kFamily) { dashboard = screen_test::openTree(h, tree); }

  // The form opened for `intent` on the workspace pane.
  AddEditPersonScreen* open(PersonFormIntent intent) {
    // The form is handed to the pane as a raw pointer and the fixture does not delete it. The
    // intent is moved in, so a caller's own copy stays usable.
    auto* form = new AddEditPersonScreen(h.trees(), std::move(intent));
    dashboard->pane()->pushPage(form);
    settle();
    return form;
  }
  // Compares addresses and does not read through the form, so it can also be asked after the form
  // has closed.
  bool shown(AddEditPersonScreen* form) { return dashboard->pane()->top() == form; }
  // Null when the tree has no such person. Tests look people up again after a save instead of
  // keeping the pointer from before it.
  const GedcomIndividual* person(const std::string& id) { return h.trees().document()->individuals().find(id); }
  // The person added last: the one with the highest number.
  const GedcomIndividual* newest() {
    // Remembers the address of the last person visited, so the answer rests on the order in which
    // the collection is walked. An empty tree gives null.
    const GedcomIndividual* last = nullptr;
    for (const auto& [id, person] : h.trees().document()->individuals()) last = &person;
    return last;
  }
  std::size_t people() { return h.trees().document()->individuals().size(); }
};

// Replaces a field's text through key presses, so the form sees the edits a user would make, one
// character at a time. An empty text would press no key and leave the old one standing, which is
// why tests that empty a field call clear() instead.
void type(QLineEdit* field, const QString& text) {
  field->selectAll();
  QTest::keyClicks(field, text);
}

TEST(AddEditPersonScreenTest, TheWorkspaceAddsAPersonAndBlankNamesAreRefused) {
  FormFixture f;
  auto* add = f.dashboard->findChild<QPushButton*>(QStringLiteral("addPerson"));
  ASSERT_NE(add, nullptr);
  screen_test::click(add);
  settle();
  // The cast gives null if another kind of page is on top, so the assert below also proves that
  // the button opened this form.
  auto* form = qobject_cast<AddEditPersonScreen*>(f.dashboard->pane()->top());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->title(), "Add Person");
  EXPECT_EQ(form->mainButton()->text(), "Add to Family Tree");
  EXPECT_TRUE(form->bannerText().isEmpty());
  EXPECT_TRUE(form->parentsShown());
  EXPECT_EQ(form->relationshipDropdown(), nullptr);
  EXPECT_TRUE(form->sexChip(SexChip::unknown)->property("selected").toBool());
  EXPECT_FALSE(form->deathFieldsShown());

  const std::size_t before = f.people();
  // Three blanks rather than nothing: the field is not empty, and the refusal has to come from
  // trimming. The count taken before shows that no person was added.
  type(form->field(Field::givenName), QStringLiteral("   "));
  screen_test::click(form->mainButton());
  EXPECT_EQ(form->nameErrorText(), "Enter at least a given name or surname");
  EXPECT_EQ(f.people(), before);
  EXPECT_TRUE(f.shown(form));

  // A surname alone passes; "Save" submits as the main button does.
  type(form->field(Field::surname), QStringLiteral(" Brown "));
  // A QPointer turns null by itself if the form is deleted on closing, so the comparison at the
  // end does not depend on a stale address.
  QPointer<AddEditPersonScreen> alive(form);
  screen_test::click(form->saveAction());
  settle();
  EXPECT_EQ(f.people(), before + 1);
  EXPECT_EQ(f.newest()->surname(), "Brown");
  EXPECT_EQ(f.newest()->givenName(), "");
  EXPECT_NE(f.dashboard->pane()->top(), alive.data()) << "the form closed";
}

// Leaving by the window's back asks only when something was typed; the
// form as it was filled (an edit with a birth, a death, notes, a sex) is no
// change.
TEST(AddEditPersonScreenTest, LeavingAsksOnlyAfterTypedChanges) {
  // The change is a function, so rows can type, set text, click or do nothing between opening the
  // form and going back.
  struct Case {
    const char* name;
    PersonFormIntent intent;
    std::function<void(AddEditPersonScreen*)> change;
    bool asks;
  } cases[] = {
      {"a new person untouched", {}, [](AddEditPersonScreen*) {}, false},
      {"an edit untouched", {.personId = "@I1@"}, [](AddEditPersonScreen*) {}, false},
      {"a name typed", {}, [](AddEditPersonScreen* form) { type(form->field(Field::givenName), QStringLiteral("Ada")); },
       true},
      {"notes changed", {.personId = "@I1@"},
       [](AddEditPersonScreen* form) { form->notesField()->setPlainText(QStringLiteral("Sold the mill")); }, true},
      {"a sex chip tapped", {.personId = "@I1@"},
       [](AddEditPersonScreen* form) { screen_test::click(form->sexChip(SexChip::unknown)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window for each row, so a question left open by one row is not found by the next.
    FormFixture f;
    AddEditPersonScreen* form = f.open(c.intent);
    c.change(form);
    f.dashboard->back();
    settle();
    // The question and the form go together: when it asks, the form must still be on top behind
    // it, and when it does not, the form must already be gone.
    EXPECT_EQ(f.h.dialog<ChoiceDialog>() != nullptr, c.asks);
    EXPECT_EQ(f.shown(form), c.asks);
    // Whatever was typed stays in the form: going back alone must not write to the tree, even in
    // the rows that ask.
    EXPECT_FALSE(f.h.trees().unsaved());
  }
}

// "Save" in the question saves as the form's own button does: names the form
// refuses keep it open, with the error, the tree unchanged.
TEST(AddEditPersonScreenTest, SaveInTheLeaveQuestionFollowsTheNameRule) {
  // John has both names in the tree, so emptying both fields is a change that brings up the
  // question and also one the name rule refuses.
  FormFixture f;
  AddEditPersonScreen* form = f.open({.personId = "@I1@"});
  form->field(Field::givenName)->clear();
  form->field(Field::surname)->clear();
  f.dashboard->back();
  // The dialog is waited for and asserted because the next line reads through it; a null dialog
  // would crash the test instead of failing it.
  ASSERT_TRUE(waitUntil([&] { return f.h.dialog<ChoiceDialog>() != nullptr; }));
  screen_test::click(f.h.dialog<ChoiceDialog>()->findChild<QPushButton*>(QStringLiteral("choiceMain")));
  // The question must be gone before the form is checked, otherwise the form could be judged
  // before the answer has been handled.
  ASSERT_TRUE(waitUntil([&] { return f.h.dialog<ChoiceDialog>() == nullptr; }));
  settle();
  EXPECT_TRUE(f.shown(form));
  EXPECT_EQ(form->nameErrorText(), "Enter at least a given name or surname");
  EXPECT_EQ(f.person("@I1@")->givenName(), "John");
  EXPECT_FALSE(f.h.trees().unsaved());
}

TEST(AddEditPersonScreenTest, ToleranceFieldsFollowTheDatesAndTheSwitchShowsTheDeath) {
  FormFixture f;
  AddEditPersonScreen* form = f.open({});
  // The field for an approximate date's tolerance appears and goes as the text changes, without
  // leaving the field. With "abt 1920" it shows; the full stop in "Abt. 1920" takes it away again.
  EXPECT_FALSE(form->toleranceShown(Field::birthDate));
  type(form->field(Field::birthDate), QStringLiteral("abt 1920"));
  EXPECT_TRUE(form->toleranceShown(Field::birthDate));
  type(form->field(Field::birthDate), QStringLiteral("Abt. 1920"));
  EXPECT_FALSE(form->toleranceShown(Field::birthDate));

  screen_test::click(form->deceasedSwitch());
  settle();
  EXPECT_TRUE(form->deathFieldsShown());
  // Turning the switch on shows the death fields but not the tolerance, which waits for an
  // approximate date just as the birth's does.
  EXPECT_FALSE(form->toleranceShown(Field::deathDate));
  type(form->field(Field::deathDate), QStringLiteral("EST 1990"));
  EXPECT_TRUE(form->toleranceShown(Field::deathDate));

  // Tapping "Male" twice leaves no sex; "Female" over "Male" selects at once.
  screen_test::click(form->sexChip(SexChip::male));
  EXPECT_EQ(form->values().sex, "M");
  screen_test::click(form->sexChip(SexChip::male));
  EXPECT_EQ(form->values().sex, std::nullopt);
  EXPECT_TRUE(form->sexChip(SexChip::unknown)->property("selected").toBool());
  screen_test::click(form->sexChip(SexChip::male));
  screen_test::click(form->sexChip(SexChip::female));
  EXPECT_EQ(form->values().sex, "F");
  EXPECT_TRUE(form->sexChip(SexChip::female)->property("selected").toBool());
  EXPECT_FALSE(form->sexChip(SexChip::male)->property("selected").toBool());
}

// The chips fade to their new colours over 150 ms by the clock seam, from
// wherever they were; reduced motion changes them at once.
TEST(AddEditPersonScreenTest, TheSexChipsFadeToTheirNewColours) {
  // The clock is shared between the test and the seam's lambda, so moving it here moves the time
  // the animation reads. It stands still otherwise, and real waiting does not advance the fade.
  auto now = std::make_shared<QDateTime>(QDate(2024, 5, 1), QTime(12, 0));
  FormFixture f;
  AddEditPersonScreen* form = f.open({});
  ShellSeams& seams = ShellSeams::current();
  // A scale of 1 runs the fade at its full 150 ms, so the two steps of 75 ms below are its middle
  // and its end.
  seams.animationScale = 1;
  seams.now = [now] { return *now; };
  // Opaque colours in ARGB order: the three selected chips each have their own, and an unselected
  // chip has the shared fourth one.
  constexpr QRgb kMale = 0xFF4A6FA5, kFemale = 0xFF9B4A6A, kUnknown = 0xFF8A7A6A, kUnselected = 0xFFCFB88A;
  const auto colour = [form](SexChip chip) { return form->sexChipColour(chip); };
  EXPECT_EQ(colour(SexChip::unknown), kUnknown);
  EXPECT_EQ(colour(SexChip::male), kUnselected);

  screen_test::click(form->sexChip(SexChip::male));
  EXPECT_TRUE(form->sexChip(SexChip::male)->property("selected").toBool()) << "selected at once";
  // The selection changes with the click, but no time has passed on the held clock, so the colour
  // is still the old one.
  EXPECT_EQ(colour(SexChip::male), kUnselected) << "the fade starts where the chip was";
  *now = now->addMSecs(75);
  // Moving the clock does not repaint by itself; the wait lets the animation run and read the new
  // time. At 75 of 150 ms the chip must have left its old colour without having reached the new
  // one, and "Unknown" must be on its way out as well.
  ASSERT_TRUE(waitUntil([&] { return colour(SexChip::male) != kUnselected; }));
  EXPECT_NE(colour(SexChip::male), kMale);
  EXPECT_NE(colour(SexChip::unknown), kUnknown);
  *now = now->addMSecs(75);
  EXPECT_TRUE(waitUntil([&] { return colour(SexChip::male) == kMale; }));
  EXPECT_EQ(colour(SexChip::unknown), kUnselected);

  // The clock is not moved after this click, so the final colours can only come from skipping the
  // fade.
  seams.reducedMotion = [] { return true; };
  screen_test::click(form->sexChip(SexChip::female));
  EXPECT_EQ(colour(SexChip::female), kFemale);
  EXPECT_EQ(colour(SexChip::male), kUnselected);
}

TEST(AddEditPersonScreenTest, DeceasedWithEmptyFieldsAddsADeathWithoutDateOrPlace) {
  FormFixture f;
  // A title in the intent replaces the usual "Add Person", and the preset sex lights its chip
  // without a tap. The main button keeps its text.
  AddEditPersonScreen* form = f.open({.presetSex = "F", .title = "Add Sibling"});
  EXPECT_EQ(form->title(), "Add Sibling");
  EXPECT_EQ(form->mainButton()->text(), "Add to Family Tree");
  EXPECT_TRUE(form->sexChip(SexChip::female)->property("selected").toBool());
  type(form->field(Field::givenName), QStringLiteral("Ruth"));
  screen_test::click(form->deceasedSwitch());
  screen_test::click(form->mainButton());
  settle();
  const GedcomIndividual* ruth = f.newest();
  ASSERT_EQ(ruth->givenName(), "Ruth");
  EXPECT_EQ(ruth->sex(), "F");
  // The death must exist while its date and place do not: the switch alone is recorded as a death
  // with nothing known about it.
  ASSERT_TRUE(ruth->death().has_value());
  EXPECT_EQ(ruth->death()->date(), std::nullopt);
  EXPECT_EQ(ruth->death()->place(), std::nullopt);

  // Opened again, saved, and opened again after the tree went through a
  // GEDCOM file: "Deceased" stays on.
  const std::string id = ruth->id();
  // The checks live in the lambda, so the last call of the test does its work although its result
  // is dropped.
  const auto reopened = [&] {
    AddEditPersonScreen* edit = f.open({.personId = id});
    EXPECT_TRUE(edit->deceasedSwitch()->isChecked());
    EXPECT_TRUE(edit->values().deceased);
    return edit;
  };
  // Saving without touching anything must keep the death, even though the form has no date or
  // place to show for it.
  screen_test::click(reopened()->mainButton());
  settle();
  ASSERT_TRUE(f.person(id)->isDeceased());
  QTemporaryDir folder;
  const std::string path = folder.filePath(QStringLiteral("family.ged")).toStdString();
  // The stream is a temporary that ends with this statement, so the file is written out and closed
  // before it is loaded. Binary mode keeps the line ends as serialized.
  std::ofstream(path, std::ios::binary) << GedcomService::serialize(*f.h.trees().document());
  ASSERT_TRUE(QCoro::waitFor(f.h.trees().loadFromPath(path)));
  settle();
  reopened();
}

TEST(AddEditPersonScreenTest, AFailedAddShowsTheErrorAndKeepsTheForm) {
  FormFixture f;
  // A copy, so that the tree being shown as shared does not depend on the open one it replaces.
  GedcomDocument tree = *f.h.trees().document();
  f.h.trees().showSharedView(tree, OpenedSharedTree{"Ann Smith"});
  settle();
  auto* form = new AddEditPersonScreen(f.h.trees(), {});
  // This form goes on the window's navigator and not on the dashboard's pane, so the check that it
  // stayed open asks that navigator too.
  f.h.navigator().pushPage(form);
  settle();
  type(form->field(Field::givenName), QStringLiteral("Zed"));
  screen_test::click(form->mainButton());
  settle();
  EXPECT_EQ(f.h.noticeText(), "Error: This tree was shared with you to look at, not to change.");
  EXPECT_EQ(f.h.navigator().top(), form);
  // The failed save must hand the form back ready for another try: no longer busy, both save
  // buttons enabled and the typed name still there.
  EXPECT_FALSE(form->busy());
  EXPECT_TRUE(form->saveAction()->isEnabled());
  EXPECT_TRUE(form->mainButton()->isEnabled());
  EXPECT_EQ(form->field(Field::givenName)->text(), "Zed");
}

TEST(AddEditPersonScreenTest, EditingFillsTheFormAndSavesWhatWasTyped) {
  FormFixture f;
  AddEditPersonScreen* form = f.open({.personId = "@I1@"});
  EXPECT_EQ(form->title(), "Edit Person");
  EXPECT_EQ(form->mainButton()->text(), "Save Changes");
  EXPECT_FALSE(form->parentsShown());
  EXPECT_EQ(form->field(Field::givenName)->text(), "John");
  EXPECT_EQ(form->field(Field::birthDate)->text(), "ABT 1900");
  EXPECT_EQ(form->field(Field::birthPlace)->text(), "York");
  EXPECT_TRUE(form->toleranceShown(Field::birthDate));
  EXPECT_TRUE(form->deathFieldsShown());
  EXPECT_EQ(form->field(Field::deathDate)->text(), "1970");
  EXPECT_EQ(form->notesField()->toPlainText(), "Kept the mill");
  EXPECT_TRUE(form->sexChip(SexChip::male)->property("selected").toBool());

  type(form->field(Field::givenName), QStringLiteral("Johnny"));
  // This field can be used because John's birth is "ABT 1900"; the number typed as text must come
  // back from the tree as the whole number 3.
  type(form->field(Field::birthTolerance), QStringLiteral("3"));
  screen_test::click(form->mainButton());
  settle();
  EXPECT_FALSE(f.shown(form));
  const GedcomIndividual* john = f.person("@I1@");
  EXPECT_EQ(john->givenName(), "Johnny");
  ASSERT_TRUE(john->birth().has_value());
  EXPECT_EQ(john->birth()->withinYears(), 3);
  // The death and the notes were not touched, so they go back as they were filled in and must come
  // through the save unchanged.
  EXPECT_EQ(john->death()->date(), "1970");
  EXPECT_EQ(john->notes(), "Kept the mill");
}

// The form was filled with a birth, a death, notes and a sex; the user
// empties them, turns "Deceased" off and taps "Unknown": they go.
TEST(AddEditPersonScreenTest, EmptiedPartsAreRemovedOnSave) {
  FormFixture f;
  AddEditPersonScreen* form = f.open({.personId = "@I1@"});
  form->field(Field::birthDate)->clear();
  form->field(Field::birthPlace)->clear();
  form->notesField()->clear();
  // The death date is not emptied first: "1970" is merely hidden when the switch goes off, and the
  // death must still be removed.
  screen_test::click(form->deceasedSwitch());
  screen_test::click(form->sexChip(SexChip::unknown));
  screen_test::click(form->saveAction());
  settle();
  const GedcomIndividual* john = f.person("@I1@");
  EXPECT_FALSE(john->birth().has_value());
  EXPECT_FALSE(john->death().has_value());
  EXPECT_EQ(john->notes(), std::nullopt);
  EXPECT_EQ(john->sex(), std::nullopt);
}

TEST(AddEditPersonScreenTest, EditingSomeoneNotInTheTreeLeavesTheFieldsEmptyAndCloses) {
  FormFixture f;
  AddEditPersonScreen* form = f.open({.personId = "@I99@"});
  EXPECT_TRUE(form->field(Field::givenName)->text().isEmpty());
  // A copy, so that its count still shows the state before the save.
  const GedcomDocument before = *f.h.trees().document();
  type(form->field(Field::givenName), QStringLiteral("Nobody"));
  screen_test::click(form->mainButton());
  settle();
  // There is nobody to update, so the save must neither add a person nor keep the form open.
  EXPECT_FALSE(f.shown(form));
  EXPECT_EQ(f.people(), before.individuals().size());
  EXPECT_EQ(f.person("@I99@"), nullptr);
}

TEST(AddEditPersonScreenTest, TheRelationshipQuestionAndItsAnswerReachTheTree) {
  FormFixture f;
  // A child of John's: the parentage question with its note.
  AddEditPersonScreen* child = f.open({.fatherId = "@I1@", .subtitle = "Child of John Smith"});
  EXPECT_EQ(child->bannerText(), "Child of John Smith");
  // The form shows the heading in capitals, while the rule behind it gives "Parentage".
  EXPECT_EQ(child->relationshipHeading(), "PARENTAGE");
  EXPECT_FALSE(child->parentsShown());
  QComboBox* basis = child->relationshipDropdown();
  ASSERT_NE(basis, nullptr);
  EXPECT_EQ(basis->currentText(), "Birth parent (presumed)");
  EXPECT_EQ(child->relationshipNote(),
            "the record treats this person as the birth parent and nothing distinguishes the finer claims");
  // Looks the option up by its stored value and not by its shown text; a value not in the list
  // gives -1, which the assert catches.
  const int adoptive = basis->findData(QStringLiteral("adoptive"));
  ASSERT_GE(adoptive, 0);
  basis->setCurrentIndex(adoptive);
  // QComboBox sends activated() only when a user picks an entry, not when code sets the index, so
  // the test sends it to stand in for the pick.
  emit basis->activated(adoptive);
  EXPECT_EQ(child->relationshipNote(), "adopted, by whatever the jurisdiction's process was");
  type(child->field(Field::givenName), QStringLiteral("Tom"));
  screen_test::click(child->mainButton());
  settle();
  const GedcomIndividual* tom = f.newest();
  ASSERT_EQ(tom->givenName(), "Tom");
  const GedcomFamily* family = f.h.trees().document()->families().find("@F1@");
  ASSERT_NE(family, nullptr);
  EXPECT_EQ(family->childrenIds().back(), tom->id()) << "John's first family with any mother";
  // The intent named only John, but the child joins the family he has with Mary, and the one
  // answer is recorded for both parents.
  EXPECT_EQ(family->basisFor("@I1@", tom->id()), "adoptive");
  EXPECT_EQ(family->basisFor("@I2@", tom->id()), "adoptive");

  // The missing husband of Mary's second family: the union question.
  AddEditPersonScreen* husband = f.open({.spouseFamilyId = "@F2@", .presetSex = "M"});
  EXPECT_EQ(husband->relationshipHeading(), "THE UNION");
  QComboBox* union_ = husband->relationshipDropdown();
  EXPECT_EQ(union_->currentText(), "Undetermined");
  EXPECT_TRUE(husband->relationshipNote().isEmpty());
  const int civil = union_->findData(QStringLiteral("civil"));
  union_->setCurrentIndex(civil);
  emit union_->activated(civil);
  type(husband->field(Field::givenName), QStringLiteral("Hal"));
  screen_test::click(husband->mainButton());
  settle();
  const GedcomFamily* second = f.h.trees().document()->families().find("@F2@");
  EXPECT_EQ(second->husbandId(), f.newest()->id());
  EXPECT_EQ(second->formality(), "civil");

  AddEditPersonScreen* parent = f.open({.parentOfId = "@I3@"});
  EXPECT_EQ(parent->relationshipHeading(), "PARENTAGE");
  bool asked = false;
  // Collects over all labels in the form, since the question's label has no accessor here; one
  // match is enough.
  for (auto* label : parent->findChildren<QLabel*>()) asked |= label->text() == "How is this person their parent?";
  EXPECT_TRUE(asked);
}

// A parents' family whose husband names nobody, with no mother and no other
// child: the new father takes the husband's place.
TEST(AddEditPersonScreenTest, ANewFatherFillsAHusbandPlaceThatNamesNobody) {
  FormFixture f(
      "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 FAMC @F1@\n"
      "0 @F1@ FAM\n1 HUSB @I9@\n1 CHIL @I1@\n0 TRLR\n");
  // The father is added as the missing spouse of the parents' family, not as a parent of Ann. The
  // family points to "@I9@", for whom the tree holds no person, so that place counts as free.
  AddEditPersonScreen* form = f.open({.spouseFamilyId = "@F1@", .presetSex = "M", .title = "Add Father"});
  type(form->field(Field::givenName), QStringLiteral("Carl"));
  screen_test::click(form->mainButton());
  settle();
  const GedcomIndividual* carl = f.newest();
  ASSERT_EQ(carl->givenName(), "Carl");
  EXPECT_EQ(f.h.trees().document()->families().find("@F1@")->husbandId(), carl->id());
  EXPECT_EQ(carl->sex(), "M");
}

TEST(AddEditPersonScreenTest, TheParentListsOfferTheTreeAndFollowIt) {
  FormFixture f;
  AddEditPersonScreen* form = f.open({});
  QComboBox* fathers = form->parentDropdown(true);
  QComboBox* mothers = form->parentDropdown(false);
  // Three people in the tree and the "None" row on top.
  ASSERT_EQ(fathers->count(), 4);
  EXPECT_EQ(fathers->itemText(0), QStringLiteral("\u2014 None \u2014"));
  // At index -1 QComboBox shows its placeholder text, so an untouched list shows the hint and not
  // the "None" row.
  EXPECT_EQ(fathers->currentIndex(), -1);
  EXPECT_EQ(fathers->placeholderText(), "Select father");
  EXPECT_EQ(mothers->placeholderText(), "Select mother");
  // The lists as shown, and the tree's people in their sorted order.
  const auto shown = [fathers] {
    QStringList texts;
    // Starts at 1 to skip the "None" row, which is not a person and is missing from the list it is
    // compared with.
    for (int i = 1; i < fathers->count(); ++i) texts << fathers->itemText(i);
    return texts;
  };
  const auto offered = [&f] {
    QStringList texts;
    for (const GedcomIndividual& p : f.h.trees().document()->sortedIndividuals()) {
      texts << QString::fromStdString(person_form::personOptionText(p));
    }
    return texts;
  };
  EXPECT_EQ(shown(), offered());
  EXPECT_EQ(mothers->count(), fathers->count()) << "both lists offer everyone";

  // A father chosen, then "— None —": no father.
  const int john = fathers->findText(QString::fromStdString(person_form::personOptionText(*f.person("@I1@"))));
  fathers->setCurrentIndex(john);
  emit fathers->activated(john);
  EXPECT_EQ(form->values().fatherId, "@I1@");
  // "None" is a command rather than a lasting choice: picking row 0 clears the father and sends
  // the list back to -1.
  fathers->setCurrentIndex(0);
  emit fathers->activated(0);
  EXPECT_EQ(form->values().fatherId, std::nullopt);
  EXPECT_EQ(fathers->currentIndex(), -1) << "the hint shows again";

  // A woman as father is allowed; the lists follow a change of the tree and
  // keep the choice.
  const int mary = fathers->findText(QString::fromStdString(person_form::personOptionText(*f.person("@I2@"))));
  fathers->setCurrentIndex(mary);
  emit fathers->activated(mary);
  // Added straight to the tree behind the form's back, so the open form has to notice the change
  // by itself. A new row can shift the others, which is why the choice is checked by its text and
  // not by its index.
  const std::string aaron = f.h.trees().addIndividual({.givenName = "Aaron", .surname = "Aaby"});
  settle();
  EXPECT_EQ(fathers->count(), 5);
  EXPECT_EQ(fathers->currentText().toStdString(), person_form::personOptionText(*f.person("@I2@")));
  EXPECT_EQ(shown(), offered());
  // A person renamed and one given a death move and change their texts; a
  // removed one leaves.
  f.h.trees().updateIndividual("@I3@", {.givenName = "Anne", .surname = "Zeal"});
  f.h.trees().updateIndividual("@I2@", {.givenName = "Mary", .surname = "Jones", .deceased = true});
  settle();
  EXPECT_EQ(shown(), offered());
  // The new surname moves this person to the end, so the lists must be sorted again and not just
  // have one text replaced.
  EXPECT_EQ(shown().last(), "Anne Zeal");
  // The chosen person's own text changed with the death, and the choice must follow the person and
  // not the old text.
  EXPECT_EQ(fathers->currentText(), "Mary Jones  (d. (date unknown))");
  f.h.trees().removeIndividual(aaron);
  settle();
  EXPECT_EQ(shown(), offered());
  EXPECT_EQ(fathers->count(), 4);
  EXPECT_EQ(fathers->currentText(), "Mary Jones  (d. (date unknown))");

  type(form->field(Field::givenName), QStringLiteral("Kit"));
  screen_test::click(form->mainButton());
  settle();
  const GedcomIndividual* kit = f.newest();
  ASSERT_EQ(kit->givenName(), "Kit");
  ASSERT_EQ(kit->childFamilyIds().size(), 1u);
  const GedcomFamily* family = f.h.trees().document()->families().find(kit->childFamilyIds()[0]);
  // Mary is recorded as the husband although her sex is "F": the list the person was chosen from
  // decides the place.
  EXPECT_EQ(family->husbandId(), "@I2@");
  // With nothing recorded, asking for the basis still answers "presumed-birth". The next check is
  // what tells this default from a stored answer.
  EXPECT_EQ(family->basisFor("@I2@", kit->id()), "presumed-birth");
  EXPECT_TRUE(family->parentageBasis().empty()) << "no basis is passed from the parents section";
}

}  // namespace
