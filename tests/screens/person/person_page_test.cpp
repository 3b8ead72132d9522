// The person page, its details tab with the family panels, and the life
// timeline: their rules as tables, and the page headless over a local tree.
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "gedcom/gedcom_service.h"
#include "models/parentage.h"
#include "screens/support/picture_bytes.h"
#include "screens/support/screen_harness.h"
#include "screens/workspace/all_people_view.h"
#include "screens/person/life_timeline_view.h"
#include "screens/person/manage_media_screen.h"
#include "screens/person/person_body.h"
#include "screens/person/person_detail_screen.h"
#include "screens/workspace/sidebar_item.h"
#include "widgets/heritage_divider.h"
#include "widgets/media_view.h"
#include "widgets/pane_scaffold.h"

namespace {

using person_body::AddKind;
using person_body::Role;
using person_page::Tab;
using screen_test::openTree;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;

// John (I1) is the child of Adam and Eve (F1) with a sister Ann and an id
// the tree lacks; he married Mary (F2) with three children of all sexes; F3
// has John alone; F9 is named by nobody's record.
const char* const kFamily =
    "0 HEAD\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n1 BIRT\n2 DATE 1 JAN 1870\n2 PLAC York\n1 FAMC @F1@\n"
    "1 FAMS @F2@\n1 FAMS @F3@\n1 NOTE A carpenter.\n"
    "0 @I2@ INDI\n1 NAME Adam /Smith/\n1 SEX M\n1 FAMS @F1@\n"
    "0 @I3@ INDI\n1 NAME Eve /Stone/\n1 SEX F\n1 FAMS @F1@\n"
    "0 @I4@ INDI\n1 NAME Ann /Smith/\n1 SEX F\n1 FAMC @F1@\n"
    "0 @I5@ INDI\n1 NAME Mary /Jones/\n1 SEX F\n1 FAMS @F2@\n"
    "0 @I6@ INDI\n1 NAME Tom /Smith/\n1 SEX M\n1 FAMC @F2@\n"
    "0 @I7@ INDI\n1 NAME Sue /Smith/\n1 SEX F\n1 FAMC @F2@\n"
    "0 @I8@ INDI\n1 NAME Kit /Smith/\n1 SEX U\n1 FAMC @F2@\n"
    "0 @F1@ FAM\n1 HUSB @I2@\n1 WIFE @I3@\n1 CHIL @I1@\n1 CHIL @I4@\n1 CHIL @I99@\n"
    "0 @F2@ FAM\n1 HUSB @I1@\n1 WIFE @I5@\n1 MARR\n2 DATE 5 MAY 1895\n2 PLAC Leeds\n1 CHIL @I6@\n1 CHIL @I7@\n"
    "1 CHIL @I8@\n"
    "0 @F3@ FAM\n1 HUSB @I1@\n"
    "0 TRLR\n";

// Parses GEDCOM text as though it came from a file called family.ged. Without an argument the tree
// is kFamily; tests that need other records pass their own text, or kFamily with a record put in.
GedcomDocument parsed(const std::string& text = kFamily) { return GedcomService::parse(text, "family.ged"); }

// Dereferences the lookup at once, so the id has to be in the tree: an absent id gives a null
// pointer here. The result refers into the document passed in, which is why callers keep that
// document in a local variable for as long as they use the person.
const GedcomIndividual& personOf(const GedcomDocument& tree, const std::string& id) {
  return *tree.individuals().find(id);
}

// Turns an unset value into "-", so a trace or a recorded call still shows that something was
// missing instead of an empty text.
std::string some(const std::optional<std::string>& value) { return value.value_or("-"); }

// An intent as one line: the fields that are set, in the struct's order.
std::string describe(const PersonFormIntent& intent) {
  std::string out;
  // Appends "name=value" for a set field and skips an unset one; the blank goes in only when
  // something stands before it. A field set to an empty text still prints as "name=", so it stays
  // distinct from one that is not set.
  const auto add = [&out](const char* name, const std::optional<std::string>& value) {
    if (value) out += std::string(out.empty() ? "" : " ") + name + "=" + *value;
  };
  // The expected texts in the tests below depend on this order, for example "childOfFamilyId=@F1@
  // title=Add Sibling subtitle=Sibling of John Smith". Moving a call breaks them, and a field
  // without a call here would change without a test noticing.
  add("personId", intent.personId);
  add("fatherId", intent.fatherId);
  add("motherId", intent.motherId);
  add("spouseOfId", intent.spouseOfId);
  add("childOfFamilyId", intent.childOfFamilyId);
  add("spouseFamilyId", intent.spouseFamilyId);
  add("parentOfId", intent.parentOfId);
  add("presetSex", intent.presetSex);
  add("title", intent.title);
  add("subtitle", intent.subtitle);
  return out;
}

// Puts the button's text before the intent it opens, so one comparison checks which buttons are
// offered, their order, their wording and the form each one leads to.
std::vector<std::string> describe(const std::vector<person_body::AddRelative>& actions) {
  std::vector<std::string> out;
  for (const auto& add : actions) out.push_back(person_body::label(add.kind).toStdString() + ": " + describe(add.intent));
  return out;
}

// Writes each member as its id, then the badge in square brackets and the detail in round ones
// where they are set. Mary in F2 becomes "@I5@ (5 MAY 1895 · Leeds)", while a child without either
// is the bare id "@I6@".
std::vector<std::string> membersOf(const person_body::Panel& panel) {
  std::vector<std::string> out;
  for (const auto& m : panel.members) {
    out.push_back(m.personId + (m.badge ? " [" + m.badge->toStdString() + "]" : "") +
                  (m.detail ? " (" + m.detail->toStdString() + ")" : ""));
  }
  return out;
}

// ---- Pure rules ----

TEST(PersonPageRules, SexTextsRelationshipLabelsAndTheDeleteTitle) {
  const GedcomDocument tree = parsed();
  // Only the exact letters M and F name a sex. U, no value and the lower-case "m" all end in the
  // same neutral text and icon, so the match is case-sensitive.
  const struct {
    std::optional<std::string> sex;
    const char* text;
    const char* icon;
  } sexes[] = {{"M", "Male", "gender-male"}, {"F", "Female", "gender-female"}, {"U", "Unknown sex", "gender-agender"},
               {std::nullopt, "Unknown sex", "gender-agender"}, {"m", "Unknown sex", "gender-agender"}};
  for (const auto& c : sexes) {
    SCOPED_TRACE(some(c.sex));
    EXPECT_EQ(person_page::sexText(c.sex), c.text);
    EXPECT_EQ(person_page::sexIcon(c.sex), c.icon);
  }
  // The label reads from the own person towards the page: with Mary (@I5@) as the own person,
  // Tom's page (@I6@) says "Your son". No tree, no own person and an id that nobody joins, such as
  // @I77@, each give no label instead of an empty one.
  const struct {
    const char* name;
    const GedcomDocument* tree;
    std::optional<std::string> me;
    std::string page;
    std::optional<QString> label;
  } labels[] = {
      {"no own person", &tree, std::nullopt, "@I2@", std::nullopt},
      {"no tree", nullptr, "@I1@", "@I2@", std::nullopt},
      {"the own person", &tree, "@I1@", "@I1@", QStringLiteral("You")},
      {"a father", &tree, "@I1@", "@I2@", QStringLiteral("Your father")},
      {"a wife's son", &tree, "@I5@", "@I6@", QStringLiteral("Your son")},
      {"nobody joins them", &tree, "@I1@", "@I77@", std::nullopt},
  };
  for (const auto& c : labels) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(person_page::relationshipLabel(c.tree, c.me, c.page), c.label);
  }
  // A record without a NAME line has nothing to put into the title, so the question falls back to
  // "[Unknown]" and still reads as a sentence.
  const GedcomDocument nameless = parsed("0 HEAD\n0 @I1@ INDI\n1 SEX U\n0 TRLR\n");
  EXPECT_EQ(person_page::deleteTitle(personOf(nameless, "@I1@")), "Delete [Unknown]?");
  EXPECT_EQ(person_page::deleteTitle(personOf(tree, "@I1@")), "Delete John Smith?");
}

TEST(PersonPageRules, TheConnectionPathListsTheOwnPersonThenEachHop) {
  const GedcomDocument tree = parsed();
  // A path from a person to themselves holds that one entry and also counts as no connection. The
  // dialog on one's own page relies on both: it lists "you" and then "No connection found."
  const person_page::Connection self = person_page::connectionPath(tree, "@I1@", "@I1@");
  ASSERT_EQ(self.entries.size(), 1u);
  EXPECT_EQ(self.entries[0].name, "John Smith");
  EXPECT_EQ(self.entries[0].line, "you");
  EXPECT_TRUE(self.noConnection);

  // Tom (@I6@) reaches his aunt Ann (@I4@) through his father John. Entry 0 is Tom himself, so
  // entry 1 is the first hop, with its kinship word and the id of the family that joins the two.
  // Of the later hops only the end is checked, which leaves the way from John to Ann open.
  const person_page::Connection sister = person_page::connectionPath(tree, "@I6@", "@I4@");
  ASSERT_GE(sister.entries.size(), 2u);
  EXPECT_FALSE(sister.noConnection);
  EXPECT_EQ(sister.entries[1].name, "John Smith");
  EXPECT_EQ(sister.entries[1].line, "your father  \u00b7  @F2@");
  EXPECT_EQ(sister.entries.back().name, "Ann Smith");

  // An own person the tree lacks reads "You".
  EXPECT_EQ(person_page::connectionPath(tree, "@I77@", "@I1@").entries[0].name, "You");
}

TEST(PersonBodyRules, SectionsShownForBirthDeathPhotosAndNotes) {
  // The photos section shows when there are pictures or when they may be managed; the gallery
  // needs pictures, and the button needs the right to manage. Hence no pictures with management
  // gives "add", pictures with it give "manage", and pictures without it give a gallery and no
  // button. Birth and death differ on an empty event: an empty BIRT hides the section, while an
  // empty DEAT still tells that the person died and shows as an unknown date.
  const struct {
    const char* name;
    const char* record;
    bool mayManage;
    bool birth;
    person_body::DeathShown death;
    bool photos, gallery;
    person_body::PhotoButton button;
    bool notes;
  } cases[] = {
      {"nothing known, view-only", "", false, false, person_body::DeathShown::none, false, false,
       person_body::PhotoButton::none, false},
      {"an empty birth", "1 BIRT\n", false, false, person_body::DeathShown::none, false, false,
       person_body::PhotoButton::none, false},
      {"a birth place alone", "1 BIRT\n2 PLAC York\n", false, true, person_body::DeathShown::none, false, false,
       person_body::PhotoButton::none, false},
      {"an empty death", "1 DEAT\n", false, false, person_body::DeathShown::unknownDate, false, false,
       person_body::PhotoButton::none, false},
      {"a dated death", "1 DEAT\n2 DATE 1900\n", false, false, person_body::DeathShown::event, false, false,
       person_body::PhotoButton::none, false},
      {"no pictures where the store imports", "", true, false, person_body::DeathShown::none, true, false,
       person_body::PhotoButton::add, false},
      {"pictures, view-only", "1 OBJE\n2 FILE a.jpg\n", false, false, person_body::DeathShown::none, true, true,
       person_body::PhotoButton::none, false},
      {"pictures where the store imports", "1 OBJE\n2 FILE a.jpg\n", true, false, person_body::DeathShown::none,
       true, true, person_body::PhotoButton::manage, false},
      {"notes", "1 NOTE Kept.\n", false, false, person_body::DeathShown::none, false, false,
       person_body::PhotoButton::none, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's lines land directly under @I1@'s NAME, so each record has to start at level 1 and
    // end with a line break; otherwise the closing TRLR would run into its last line.
    const GedcomDocument tree = parsed(std::string("0 HEAD\n0 @I1@ INDI\n1 NAME A /B/\n") + c.record + "0 TRLR\n");
    const person_body::Sections s = person_body::sectionsFor(personOf(tree, "@I1@"), c.mayManage);
    EXPECT_EQ(s.birth, c.birth);
    EXPECT_EQ(s.death, c.death);
    EXPECT_EQ(s.photos, c.photos);
    EXPECT_EQ(s.gallery, c.gallery);
    EXPECT_EQ(s.photoButton, c.button);
    EXPECT_EQ(s.notes, c.notes);
  }
  EXPECT_EQ(person_body::label(person_body::PhotoButton::add), "Add photos");
  EXPECT_EQ(person_body::label(person_body::PhotoButton::manage), "Manage photos");
  // The first argument wins over the second: (true, true) locates the file although the second
  // flag would allow viewing. Only when the first is false does the second decide between the
  // viewer and no reaction at all.
  EXPECT_EQ(person_body::thumbTap(true, true), person_body::ThumbTap::locate);
  EXPECT_EQ(person_body::thumbTap(false, true), person_body::ThumbTap::view);
  EXPECT_EQ(person_body::thumbTap(false, false), person_body::ThumbTap::nothing);
}

TEST(PersonBodyRules, RoleLabelsColoursAndBadges) {
  // For a parent the role alone decides: a father recorded with sex F is still "Father" in blue.
  // For siblings, spouses and children the sex decides the colour, where M is blue and everything
  // else, including no value, is rose. "Spouse" keeps its word for either sex, while siblings and
  // children change theirs.
  const struct {
    Role role;
    std::optional<std::string> sex;
    const char* label;
    QRgb colour;
  } roles[] = {
      {Role::father, "F", "Father", person_body::kBlue},   {Role::mother, "M", "Mother", person_body::kRose},
      {Role::sibling, "M", "Brother", person_body::kBlue}, {Role::sibling, "F", "Sister", person_body::kRose},
      {Role::sibling, "U", "Sibling", person_body::kRose}, {Role::spouse, "M", "Spouse", person_body::kBlue},
      {Role::spouse, std::nullopt, "Spouse", person_body::kRose}, {Role::child, "M", "Son", person_body::kBlue},
      {Role::child, "F", "Daughter", person_body::kRose},  {Role::child, "X", "Child", person_body::kRose},
  };
  for (const auto& c : roles) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(person_body::roleLabel(c.role, c.sex), c.label);
    EXPECT_EQ(person_body::roleColour(c.role, c.sex), c.colour);
  }
  // A basis is stored per pair of parent and child, so one family can hold different ones: Adam is
  // John's adoptive parent here, but has another basis towards Ann.
  GedcomFamily::BasisMap bases;
  bases.insertOrAssign(parentage::parentageKey("@I2@", "@I1@"), "adoptive");
  bases.insertOrAssign(parentage::parentageKey("@I3@", "@I1@"), "presumed-birth");
  bases.insertOrAssign(parentage::parentageKey("@I2@", "@I4@"), "by-moonlight");
  const GedcomFamily family(GedcomFamily::Fields{.id = "@F1@", .parentageBasis = bases});
  // Three outcomes are kept apart. A known basis shows its label; "presumed-birth" and a pair
  // without an entry (@I3@ with @I4@) show nothing; a value outside the known ones,
  // "by-moonlight", is shown as it stands so that the record's wording is not lost. The adoptive
  // label is taken from ParentageBasis itself, so rewording it there does not break this row.
  const struct {
    const char* parent;
    const char* child;
    std::optional<QString> badge;
  } pairs[] = {
      {"@I2@", "@I1@", QString::fromUtf8(ParentageBasis::of("adoptive")->label.data())},
      {"@I3@", "@I1@", std::nullopt},
      {"@I3@", "@I4@", std::nullopt},
      {"@I2@", "@I4@", QStringLiteral("by-moonlight")},
  };
  for (const auto& c : pairs) {
    SCOPED_TRACE(std::string(c.parent) + c.child);
    EXPECT_EQ(person_body::parentageBadge(family, c.parent, c.child), c.badge);
  }
  // The formality of a union follows the same pattern as the parentage badge: nothing for no value
  // or "undetermined", a readable label for a known value, and the raw text for an unknown one.
  EXPECT_EQ(person_body::formalityBadge(std::nullopt), std::nullopt);
  EXPECT_EQ(person_body::formalityBadge("undetermined"), std::nullopt);
  EXPECT_EQ(person_body::formalityBadge("civil"), QStringLiteral("Civil marriage"));
  EXPECT_EQ(person_body::formalityBadge("handfast-ish"), QStringLiteral("handfast-ish"));
  // The result becomes the preset sex of a new spouse. With U or no sex there is no opposite, and
  // so the "Add spouse" intents below leave presetSex out for such a person.
  EXPECT_EQ(person_body::oppositeSex("M"), "F");
  EXPECT_EQ(person_body::oppositeSex("F"), "M");
  EXPECT_EQ(person_body::oppositeSex("U"), std::nullopt);
  EXPECT_EQ(person_body::oppositeSex(std::nullopt), std::nullopt);
}

TEST(PersonBodyRules, FamilyPanelsTitlesMembersAndActions) {
  const GedcomDocument tree = parsed();
  // The last argument says whether the tree may be edited. The panels come with the parents'
  // family F1 first and then F2 and F3, in the order of John's FAMS lines; the checks below
  // address them by these positions. The panel references point into this section, so it has to
  // stay alive until the end.
  const person_body::FamilySection section = person_body::familySection(tree, personOf(tree, "@I1@"), true);
  ASSERT_TRUE(section.shown);
  ASSERT_EQ(section.panels.size(), 3u);
  const person_body::Panel& parents = section.panels[0];
  EXPECT_EQ(parents.title, "Parents & siblings");
  EXPECT_EQ(parents.subtitle, QStringLiteral("Adam Smith & Eve Stone"));
  EXPECT_EQ(membersOf(parents), (std::vector<std::string>{"@I2@", "@I3@", "@I4@"})) << "the missing @I99@ is left out";
  // F1 has both a husband and a wife, so a sibling is all that can be added to it. The sibling
  // joins through the family's id, not through John's.
  EXPECT_EQ(describe(parents.actions),
            (std::vector<std::string>{
                "Add sibling: childOfFamilyId=@F1@ title=Add Sibling subtitle=Sibling of John Smith"}));

  const person_body::Panel& marriage = section.panels[1];
  EXPECT_EQ(marriage.title, "With Mary Jones");
  // The subtitle joins the marriage's date, its place and the number of children with middle dots.
  // The spouse's tile carries date and place again as its detail, without the count.
  EXPECT_EQ(marriage.subtitle, QStringLiteral("5 MAY 1895 \u00b7 Leeds \u00b7 3 children"));
  EXPECT_EQ(membersOf(marriage),
            (std::vector<std::string>{"@I5@ (5 MAY 1895 \u00b7 Leeds)", "@I6@", "@I7@", "@I8@"}));
  EXPECT_EQ(describe(marriage.actions),
            (std::vector<std::string>{
                "Add child: childOfFamilyId=@F2@ title=Add Child subtitle=Child of John Smith & Mary Jones"}));

  // F3 names John and nobody else: there is no spouse for the title, no event or child for the
  // subtitle, and no member, since John is not listed on his own page. The panel still appears,
  // because it is the place to fill that family.
  const person_body::Panel& alone = section.panels[2];
  EXPECT_EQ(alone.title, "Family");
  EXPECT_EQ(alone.subtitle, std::nullopt);
  EXPECT_TRUE(alone.members.empty());
  // "Add spouse" here carries spouseFamilyId=@F3@ and fills the open place in this family, while
  // the button below the panels carries spouseOfId=@I1@ and names John alone. Swapping the two
  // would send the new person to the wrong place. John is M, hence the preset F.
  EXPECT_EQ(describe(alone.actions),
            (std::vector<std::string>{
                "Add child: childOfFamilyId=@F3@ title=Add Child subtitle=Child of John Smith",
                "Add spouse: spouseFamilyId=@F3@ presetSex=F title=Add Spouse subtitle=Spouse of John Smith"}));
  EXPECT_EQ(describe(section.below),
            (std::vector<std::string>{
                "Add spouse: spouseOfId=@I1@ presetSex=F title=Add Spouse subtitle=Spouse of John Smith"}))
      << "a parents' panel: no father or mother below; spouse families: no child below";

  // The same person view-only: the panels without actions, nothing below.
  const person_body::FamilySection viewOnly = person_body::familySection(tree, personOf(tree, "@I1@"), false);
  ASSERT_EQ(viewOnly.panels.size(), 3u);
  for (const auto& panel : viewOnly.panels) EXPECT_TRUE(panel.actions.empty());
  EXPECT_TRUE(viewOnly.below.empty());

  // One child reads "1 child".
  const person_body::FamilySection mary = person_body::familySection(tree, personOf(tree, "@I2@"), true);
  ASSERT_EQ(mary.panels.size(), 1u);
  EXPECT_EQ(mary.panels[0].subtitle, QStringLiteral("2 children"));
  const GedcomDocument one = parsed(
      "0 HEAD\n0 @I1@ INDI\n1 NAME A /B/\n1 FAMS @F1@\n0 @I2@ INDI\n1 NAME C /B/\n0 @F1@ FAM\n1 HUSB @I1@\n"
      "1 CHIL @I2@\n0 TRLR\n");
  // The child is tied to the family by the CHIL line alone and has no FAMC of its own, which is
  // enough to be counted.
  EXPECT_EQ(person_body::familySection(one, personOf(one, "@I1@"), true).panels[0].subtitle, QStringLiteral("1 child"));
}

TEST(PersonBodyRules, TheButtonsBelowThePanels) {
  // Each case leaves the person without any panel, so everything on offer has to come from the
  // buttons below. A woman becomes the new child's mother (motherId), while any other sex here
  // goes into fatherId. In the last case F8 does not exist and F1 has no relative to show, yet F1
  // is there: the new parents get its id as spouseFamilyId, so they join the family that already
  // lists the person as a child instead of going through parentOfId.
  const struct {
    const char* name;
    const char* records;
    bool editable;
    bool shown;
    std::vector<std::string> below;
  } cases[] = {
      {"no families, view-only: no section", "0 @I1@ INDI\n1 NAME Jo /Lee/\n1 SEX F\n", false, false, {}},
      {"no families: a woman adds parents, a spouse and a child as mother",
       "0 @I1@ INDI\n1 NAME Jo /Lee/\n1 SEX F\n",
       true,
       true,
       {"Add father: parentOfId=@I1@ presetSex=M title=Add Father subtitle=Father of Jo Lee",
        "Add mother: parentOfId=@I1@ presetSex=F title=Add Mother subtitle=Mother of Jo Lee",
        "Add spouse: spouseOfId=@I1@ presetSex=M title=Add Spouse subtitle=Spouse of Jo Lee",
        "Add child: motherId=@I1@ title=Add Child subtitle=Child of Jo Lee"}},
      {"another sex: the child's father, a spouse of no preset sex", "0 @I1@ INDI\n1 NAME Jo /Lee/\n1 SEX U\n",
       true,
       true,
       {"Add father: parentOfId=@I1@ presetSex=M title=Add Father subtitle=Father of Jo Lee",
        "Add mother: parentOfId=@I1@ presetSex=F title=Add Mother subtitle=Mother of Jo Lee",
        "Add spouse: spouseOfId=@I1@ title=Add Spouse subtitle=Spouse of Jo Lee",
        "Add child: fatherId=@I1@ title=Add Child subtitle=Child of Jo Lee"}},
      {"an empty parents' family (its husband names nobody): parents join it",
       "0 @I1@ INDI\n1 NAME Jo /Lee/\n1 SEX M\n1 FAMC @F8@\n1 FAMC @F1@\n"
       "0 @F1@ FAM\n1 HUSB @I50@\n1 CHIL @I1@\n",
       true,
       true,
       {"Add father: spouseFamilyId=@F1@ presetSex=M title=Add Father subtitle=Father of Jo Lee",
        "Add mother: spouseFamilyId=@F1@ presetSex=F title=Add Mother subtitle=Mother of Jo Lee",
        "Add spouse: spouseOfId=@I1@ presetSex=F title=Add Spouse subtitle=Spouse of Jo Lee",
        "Add child: fatherId=@I1@ title=Add Child subtitle=Child of Jo Lee"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The records are placed between the header and the trailer, so a case may hold several
    // level-0 records, as the one with a family does.
    const GedcomDocument tree = parsed(std::string("0 HEAD\n") + c.records + "0 TRLR\n");
    const person_body::FamilySection section = person_body::familySection(tree, personOf(tree, "@I1@"), c.editable);
    EXPECT_TRUE(section.panels.empty());
    EXPECT_EQ(section.shown, c.shown);
    EXPECT_EQ(describe(section.below), c.below);
  }

  // Spouse-family ids that all name missing families (the reader drops such
  // links, an edit may leave them): no panel and no "Add child" below.
  GedcomDocument::Fields fields;
  fields.individuals.insertOrAssign(
      "@I1@", GedcomIndividual(GedcomIndividual::Fields{
                  .id = "@I1@", .givenName = "Jo", .surname = "Lee", .sex = "M", .spouseFamilyIds = {"@F7@", "@F8@"}}));
  const GedcomDocument dangling(std::move(fields));
  const person_body::FamilySection lone = person_body::familySection(dangling, personOf(dangling, "@I1@"), true);
  EXPECT_TRUE(lone.panels.empty());
  // Compared with a man without any family, "Add child" is gone: the spouse-family ids alone hold
  // it back, even though neither family can be shown.
  EXPECT_EQ(describe(lone.below),
            (std::vector<std::string>{
                "Add father: parentOfId=@I1@ presetSex=M title=Add Father subtitle=Father of Jo Lee",
                "Add mother: parentOfId=@I1@ presetSex=F title=Add Mother subtitle=Mother of Jo Lee",
                "Add spouse: spouseOfId=@I1@ presetSex=F title=Add Spouse subtitle=Spouse of Jo Lee"}));

  // A parents' panel without a husband or wife offers to add them into it;
  // a husband id naming nobody is no father but offers no "Add father".
  const GedcomDocument tree = parsed(
      "0 HEAD\n0 @I1@ INDI\n1 NAME Jo /Lee/\n1 FAMC @F1@\n1 FAMC @F2@\n0 @I2@ INDI\n1 NAME Al /Lee/\n"
      "0 @F1@ FAM\n1 CHIL @I1@\n1 CHIL @I2@\n0 @F2@ FAM\n1 HUSB @I50@\n1 CHIL @I1@\n1 CHIL @I2@\n0 TRLR\n");
  // Al is a child in both families only to give each panel a member; with Jo alone neither would
  // appear, as the empty parents' family above shows.
  const person_body::FamilySection section = person_body::familySection(tree, personOf(tree, "@I1@"), true);
  ASSERT_EQ(section.panels.size(), 2u);
  // Neither parent is known, so there are no names to join, and the subtitle is left out instead
  // of showing a lone "&".
  EXPECT_EQ(section.panels[0].subtitle, std::nullopt);
  EXPECT_EQ(describe(section.panels[0].actions),
            (std::vector<std::string>{
                "Add sibling: childOfFamilyId=@F1@ title=Add Sibling subtitle=Sibling of Jo Lee",
                "Add father: spouseFamilyId=@F1@ presetSex=M title=Add Father subtitle=Father of Jo Lee",
                "Add mother: spouseFamilyId=@F1@ presetSex=F title=Add Mother subtitle=Mother of Jo Lee"}));
  EXPECT_EQ(describe(section.panels[1].actions),
            (std::vector<std::string>{
                "Add sibling: childOfFamilyId=@F2@ title=Add Sibling subtitle=Sibling of Jo Lee",
                "Add mother: spouseFamilyId=@F2@ presetSex=F title=Add Mother subtitle=Mother of Jo Lee"}));
}

TEST(LifeTimelineRules, YearLabelsFirstAndLastRows) {
  // Builds an entry that has a year and nothing else, since the year is what the labels depend on.
  const auto entry = [](int year) {
    TimelineEntry e;
    e.date = TimelineDate(year);
    return e;
  };
  LifeTimeline timeline;
  timeline.entries = {entry(1901), entry(1901), entry(1902)};
  timeline.undated = {TimelineEntry{}, TimelineEntry{}};
  // A year is written only on the first row of a run: 1901, 1901, 1902 gives a label, none, and a
  // label. The undated entries form a list of their own with their own first and last row, so the
  // last dated row ends its line even when undated rows follow.
  const life_timeline_view::Rows rows = life_timeline_view::rowsOf(timeline);
  ASSERT_EQ(rows.dated.size(), 3u);
  EXPECT_EQ(rows.dated[0].yearLabel, QStringLiteral("1901"));
  EXPECT_EQ(rows.dated[1].yearLabel, std::nullopt);
  EXPECT_EQ(rows.dated[2].yearLabel, QStringLiteral("1902"));
  EXPECT_TRUE(rows.dated[0].isFirst && !rows.dated[0].isLast);
  EXPECT_TRUE(!rows.dated[2].isFirst && rows.dated[2].isLast);
  ASSERT_EQ(rows.undated.size(), 2u);
  EXPECT_TRUE(rows.undated[0].isFirst && !rows.undated[0].isLast && !rows.undated[0].yearLabel);
  EXPECT_TRUE(rows.undated[1].isLast);
  EXPECT_TRUE(life_timeline_view::rowsOf(LifeTimeline{}).empty());
}

TEST(LifeTimelineRules, BadgeTextsAndColours) {
  // An age carries a tilde when it is approximate, even at 0. Time before the birth has its own
  // rule at the low end: 0 reads "<1 yr" without a tilde whether or not it is approximate, because
  // the wording is already inexact. One year is singular, more are plural. With neither number set
  // the approximate flag alone makes no badge.
  const struct {
    std::optional<int> age, before;
    bool approximate;
    std::optional<QString> badge;
  } cases[] = {
      {34, std::nullopt, false, QStringLiteral("age 34")},
      {34, std::nullopt, true, QStringLiteral("age ~34")},
      {0, std::nullopt, true, QStringLiteral("age ~0")},
      {std::nullopt, 0, false, QStringLiteral("<1 yr before birth")},
      {std::nullopt, 0, true, QStringLiteral("<1 yr before birth")},
      {std::nullopt, 1, false, QStringLiteral("1 yr before birth")},
      {std::nullopt, 3, true, QStringLiteral("~3 yrs before birth")},
      {std::nullopt, std::nullopt, true, std::nullopt},
  };
  for (const auto& c : cases) {
    TimelineEntry e;
    e.age = c.age;
    e.yearsBeforeBirth = c.before;
    e.approximate = c.approximate;
    EXPECT_EQ(life_timeline_view::badgeText(e), c.badge) << c.badge.value_or("none").toStdString();
  }
  using C = TimelineCategory;
  // The second argument of colour() tells the person's own event from a relative's. It matters
  // only for religious, occupation and other, where own events are brown and relatives' are gold;
  // the remaining categories look the same for both.
  const struct {
    C category;
    QRgb own, relative;
  } colours[] = {
      {C::birth, 0xFF4A6FA5, 0xFF4A6FA5},     {C::death, 0xFF9B2335, 0xFF9B2335},
      {C::burial, 0xFF9B2335, 0xFF9B2335},    {C::marriage, 0xFF9B4A6A, 0xFF9B4A6A},
      {C::divorce, 0xFF8A7A6A, 0xFF8A7A6A},   {C::engagement, 0xFF9B4A6A, 0xFF9B4A6A},
      {C::religious, 0xFF7A4F2D, 0xFFB8872A}, {C::occupation, 0xFF7A4F2D, 0xFFB8872A},
      {C::other, 0xFF7A4F2D, 0xFFB8872A},
  };
  for (const auto& c : colours) {
    SCOPED_TRACE(static_cast<int>(c.category));
    EXPECT_EQ(life_timeline_view::colour(c.category, true), c.own);
    EXPECT_EQ(life_timeline_view::colour(c.category, false), c.relative);
  }
}

// ---- The page over a local tree ----

PersonDetailScreen* openPage(DashboardScreen* dashboard, const std::string& id) {
  // Opens the person from whatever page is on top of the pane, so repeated calls stack pages. The
  // event loop then runs until the page has settled. The cast gives null when something else ended
  // up on top, which is why some tests assert on it before going on.
  dashboard_screen::openPerson(dashboard->pane()->top(), id);
  settle();
  return qobject_cast<PersonDetailScreen*>(dashboard->pane()->top());
}

void setMe(ShellHarness& h, std::optional<std::string> id) {
  // Setting the own person is a coroutine; waiting for it makes sure the change has been made, and
  // the settle after it lets open pages rebuild before the test reads them.
  QCoro::waitFor(h.trees().setMeId(std::move(id)));
  settle();
}

TEST(PersonPageScreen, AnUnknownIdShowsTheMissingFrameAndIsRecordedOnce) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kFamily);
  PersonDetailScreen* gone = openPage(dashboard, "@I99@");
  ASSERT_NE(gone, nullptr);
  EXPECT_TRUE(gone->showsMissing());
  auto* frame = gone->findChild<PaneScaffold*>();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->title()->fullText(), "Person");
  EXPECT_TRUE(frame->backShown());
  EXPECT_EQ(gone->findChild<QLabel*>(QStringLiteral("missingText"))->text(), "This person no longer exists.");
  // The visit is recorded some time after the page opens, so the test waits for the list to fill
  // instead of reading it at once. Even an id that the tree lacks is recorded.
  ASSERT_TRUE(waitUntil([&] { return !h.trees().recentIndividualIds().empty(); }));
  EXPECT_EQ(h.trees().recentIndividualIds(), (std::vector<std::string>{"@I99@"}));

  // Another page is recorded after it; rebuilding the first does not record it again.
  PersonDetailScreen* john = openPage(dashboard, "@I1@");
  ASSERT_TRUE(waitUntil([&] { return h.trees().recentIndividualIds().size() == 2; }));
  dashboard->pane()->pop();
  settle();
  // After the pop the page of @I99@ is on top again, and this change makes it rebuild. The list is
  // newest first, so a second recording would bring @I99@ back to the front; the expected order
  // with @I1@ first shows that none took place.
  h.trees().setUnionFormality("@F2@", "civil");
  emit h.trees().changed();
  settle();
  EXPECT_EQ(h.trees().recentIndividualIds(), (std::vector<std::string>{"@I1@", "@I99@"}));
  (void)john;

  // A person deleted elsewhere turns an open page into the missing frame.
  PersonDetailScreen* ann = openPage(dashboard, "@I4@");
  EXPECT_FALSE(ann->showsMissing());
  // The removal reaches the page that is already open: the same screen object switches to the
  // missing frame and gives up its header, so header() has to be checked for null after a change
  // of the tree.
  h.trees().removeIndividual("@I4@");
  settle();
  EXPECT_TRUE(ann->showsMissing());
  EXPECT_EQ(ann->header(), nullptr);
}

TEST(PersonPageScreen, HeaderTextsLabelsAndTheOwnPerson) {
  ShellHarness h;
  // Puts a person with no NAME and a sex other than M, F or U in front of the first family record.
  // The search text "0 @F1@" matches only that record's start, not the FAMS and FAMC lines that
  // also mention F1.
  DashboardScreen* dashboard = openTree(
      h, std::string(kFamily).insert(std::string(kFamily).find("0 @F1@"), "0 @I30@ INDI\n1 SEX X\n"));
  PersonDetailScreen* adam = openPage(dashboard, "@I2@");
  // The surname is shown in capitals. Adam has no birth in the tree, so there is no year after the
  // sex, unlike John's header further down.
  EXPECT_EQ(adam->headerTexts(), (QStringList{"Adam", "SMITH", "Male"}));
  EXPECT_EQ(adam->relationshipRow(), nullptr) << "no own person, no label";
  EXPECT_TRUE(adam->backButton()->isVisibleTo(adam));
  EXPECT_EQ(adam->meButton()->toolTip(), "Set as me");

  // With John as the own person, his father's page reads "Your father".
  setMe(h, "@I1@");
  // Adam's page stayed open while the own person changed; its label appears on the same screen
  // object without opening the page anew.
  EXPECT_EQ(adam->relationshipText(), "Your father");
  dashboard->pane()->pop();
  settle();

  // John's own page: "You", the filled icon's tooltip, and the dialog.
  PersonDetailScreen* john = openPage(dashboard, "@I1@");
  EXPECT_EQ(john->headerTexts(), (QStringList{"John", "SMITH", "Male", "\u00b7 b. 1870", "You"}));
  EXPECT_EQ(john->meButton()->toolTip(), "This is you (tap to clear)");
  QTest::mouseClick(john->relationshipRow(), Qt::LeftButton);
  settle();
  QWidget* dialog = nullptr;
  // Takes the content of the last overlay in the list. It stays null when the tap opened nothing,
  // and the assertion after it stops the test before the pointer is used.
  for (OverlayLayer* layer : OverlayLayer::layersOf(&h.window())) dialog = layer->content();
  ASSERT_NE(dialog, nullptr);
  QStringList texts;
  // Labels without text are passed over, so the list holds just the words a reader sees, in order:
  // the heading, the one entry for oneself, and the sentence for no connection.
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) texts << label->text();
  }
  EXPECT_EQ(texts, (QStringList{"How you're connected", "John Smith", "you", "No connection found."}));
  screen_test::click(dialog->findChild<QPushButton*>(QStringLiteral("closeButton")));
  settle();
  EXPECT_TRUE(OverlayLayer::layersOf(&h.window()).isEmpty());

  // Pressing the button clears the own person; the label goes.
  QTest::mouseClick(john->meButton(), Qt::LeftButton);
  // The tap starts a change that finishes later, so the test waits for the value itself and then
  // settles for the rebuilt header. Pressing the button again sets John once more, which shows
  // that it works as a toggle.
  ASSERT_TRUE(waitUntil([&] { return !h.trees().meId(); }));
  settle();
  EXPECT_EQ(john->relationshipRow(), nullptr);
  EXPECT_EQ(john->meButton()->toolTip(), "Set as me");
  QTest::mouseClick(john->meButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return h.trees().meId() == std::optional<std::string>("@I1@"); }));
  dashboard->pane()->pop();
  settle();

  // No names and another sex: no name lines, "?" and the neutral texts.
  PersonDetailScreen* nobody = openPage(dashboard, "@I30@");
  EXPECT_EQ(nobody->headerTexts(), (QStringList{"Unknown sex"}));
}

TEST(PersonPageScreen, TheTabSurvivesRebuildsAndAViewOnlyTreeKeepsOnlySetAsMe) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kFamily);
  PersonDetailScreen* john = openPage(dashboard, "@I1@");
  EXPECT_EQ(john->currentTab(), Tab::details);
  ASSERT_EQ(john->tabBar()->count(), 3);
  EXPECT_EQ(john->tabBar()->tabText(0), "Details");
  EXPECT_EQ(john->tabBar()->tabText(1), "Family Tree");
  EXPECT_EQ(john->tabBar()->tabText(2), "Timeline");
  EXPECT_NE(john->editButton(), nullptr);
  ASSERT_NE(john->menu(), nullptr);
  QStringList entries;
  // The order is fixed for the other tests too: they trigger these entries by position, 0 for
  // clipping and 1 for deleting.
  for (QAction* action : john->menu()->actions()) entries << action->text();
  EXPECT_EQ(entries, (QStringList{"Clip from here\u2026", "Delete Person"}));

  john->selectTab(Tab::timeline);
  // Counted after the tab was chosen, so a rise can only come from the changes of the tree that
  // follow.
  const int before = john->rebuilds();
  // The new header shows at once, not a frame after the old one went.
  emit h.trees().changed();
  ASSERT_NE(john->header(), nullptr);
  EXPECT_TRUE(john->header()->isVisible());
  setMe(h, "@I5@");
  EXPECT_GT(john->rebuilds(), before);
  EXPECT_EQ(john->currentTab(), Tab::timeline);
  EXPECT_EQ(john->relationshipText(), "Your husband");

  // Takes a copy of the document so that the shared view shows the same people: John's page then
  // stays valid, and only the right to edit is lost. The edit and menu buttons vanish altogether,
  // while choosing the own person remains possible.
  GedcomDocument tree = *h.trees().document();
  h.trees().showSharedView(tree, OpenedSharedTree{"Ann Smith"});
  settle();
  EXPECT_NE(john->meButton(), nullptr);
  EXPECT_EQ(john->editButton(), nullptr);
  EXPECT_EQ(john->menuButton(), nullptr);
  EXPECT_EQ(john->currentTab(), Tab::timeline);
}

// The pointer goes from the menu button onto its menu, and Escape closes the
// menu there. While the menu holds the pointer the window system's leave
// never reaches the button (seen under X11; the offscreen platform does not
// lose it, so the test leaves the button as X11 does): once the menu has
// closed, the button no longer counts the pointer as over it.
TEST(PersonPageScreen, TheMenuButtonLooksPlainAgainOnceItsMenuCloses) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kFamily);
  PersonDetailScreen* john = openPage(dashboard, "@I1@");
  QToolButton* more = john->menuButton();
  QMenu* menu = john->menu();
  ASSERT_NE(menu, nullptr);
  QTest::mouseMove(more, more->rect().center());
  settle();
  // Confirms that the button really counts the pointer as over it beforehand; without that the
  // final check would hold for a button that never noticed the pointer.
  ASSERT_TRUE(more->underMouse());
  bool shown = false;
  // The timer is set up before the press because a QToolButton showing its menu runs an event loop
  // that lasts until the menu closes; steps written after the press would come too late. Inside
  // that loop the pointer moves onto the menu and Escape ends it.
  QTimer::singleShot(0, menu, [&] {
    shown = menu->isVisible();
    QCursor::setPos(menu->mapToGlobal(menu->rect().center()));
    more->setAttribute(Qt::WA_UnderMouse, true);
    QTest::keyClick(menu, Qt::Key_Escape);
  });
  QTest::mousePress(more, Qt::LeftButton, {}, more->rect().center());
  settle();
  // Proves that the menu was open when the timer fired. If it had never appeared, the check for a
  // hidden menu below would pass for the wrong reason.
  EXPECT_TRUE(shown);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_FALSE(more->isDown());
  EXPECT_FALSE(more->underMouse());
}

TEST(PersonPageScreen, EditAndClipOpenTheirPagesWithThePerson) {
  ShellHarness h;
  std::vector<std::string> opened;
  // Replaces the two page factories, so the test sees what the buttons hand over without building
  // the real form or clipping page. Both write into the same list, which also fixes the order of
  // the calls.
  h.screens().addPerson = [&opened](PersonFormIntent intent) -> QWidget* {
    opened.push_back("form " + describe(intent));
    return new QWidget;
  };
  h.screens().clipping = [&opened](std::optional<std::string> seed) -> QWidget* {
    opened.push_back("clipping " + some(seed));
    return new QWidget;
  };
  DashboardScreen* dashboard = openTree(h, kFamily);
  PersonDetailScreen* john = openPage(dashboard, "@I1@");
  QTest::mouseClick(john->editButton(), Qt::LeftButton);
  settle();
  // Three pages: the one the pane starts with, John's, and the form on top of it. The form is
  // popped again so that the menu entry is used from John's page.
  EXPECT_EQ(dashboard->pane()->depth(), 3);
  dashboard->pane()->pop();
  settle();
  john->menu()->actions().at(0)->trigger();
  settle();
  EXPECT_EQ(opened, (std::vector<std::string>{"form personId=@I1@", "clipping @I1@"}));
}

TEST(PersonPageScreen, OnlyDeleteRemovesThePersonAndClosesThePage) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(
      h, std::string(kFamily).insert(std::string(kFamily).find("0 @F1@"), "0 @I30@ INDI\n1 SEX X\n"));
  // Looks up the open dialog anew on each call and gives null when there is none, so a pointer
  // from an earlier, closed dialog is never used again.
  const auto dialog = [&h]() -> QWidget* {
    for (OverlayLayer* layer : OverlayLayer::layersOf(&h.window())) return layer->content();
    return nullptr;
  };
  // Two ways to say no. An entry without a button name closes the overlay itself, as opposed to
  // pressing "Cancel"; both have to leave the person in the tree and the page on top.
  const struct {
    const char* name;
    const char* button;
  } refusals[] = {{"Cancel", "cancelButton"}, {"dismissed", nullptr}};
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    PersonDetailScreen* page = openPage(dashboard, "@I30@");
    page->confirmDelete();
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->findChild<QLabel*>(QStringLiteral("deleteTitle"))->text(), "Delete [Unknown]?");
    if (c.button) {
      screen_test::click(dialog()->findChild<QPushButton*>(QLatin1String(c.button)));
    } else {
      OverlayLayer::layersOf(&h.window()).first()->close();
    }
    settle();
    EXPECT_NE(h.trees().document()->individuals().find("@I30@"), nullptr);
    EXPECT_EQ(dashboard->pane()->top(), page);
    // Takes the page off again so that the next case opens its own and starts from the same stack.
    dashboard->pane()->pop();
    settle();
  }

  // The page left before the answer: nothing is deleted.
  PersonDetailScreen* page = openPage(dashboard, "@I30@");
  // The dialog belongs to the window's overlay, not to the page, so it stays when the page is
  // popped. Pressing its delete button then must have no effect, since the page that asked is no
  // longer there.
  page->confirmDelete();
  settle();
  dashboard->pane()->pop();
  settle();
  ASSERT_NE(dialog(), nullptr);
  screen_test::click(dialog()->findChild<QPushButton*>(QStringLiteral("deleteButton")));
  settle();
  EXPECT_NE(h.trees().document()->individuals().find("@I30@"), nullptr);

  // "Delete" through the menu: removed, and the page below shows again.
  setMe(h, "@I4@");
  page = openPage(dashboard, "@I4@");
  // The pane's bottom page, remembered as a pointer, so the later check proves that the very same
  // page comes back and not a new one like it.
  QWidget* below = dashboard->pane()->pageAt(0);
  page->menu()->actions().at(1)->trigger();
  settle();
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->findChild<QLabel*>(QStringLiteral("deleteTitle"))->text(), "Delete Ann Smith?");
  screen_test::click(dialog()->findChild<QPushButton*>(QStringLiteral("deleteButton")));
  settle();
  EXPECT_EQ(h.trees().document()->individuals().find("@I4@"), nullptr);
  EXPECT_EQ(dashboard->pane()->top(), below);
  EXPECT_EQ(h.trees().meId(), std::nullopt) << "deleting the own person clears it";
}

TEST(PersonDetailsScreen, TheAccordionOpensOnePanelAndStartsFreshPerPerson) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kFamily);
  PersonDetailScreen* john = openPage(dashboard, "@I1@");
  // openPanel() is an index or nothing. The first panel starts open; tapping its header closes it
  // and leaves none open, and tapping another one opens that.
  FamilyPanels* panels = john->body()->panels();
  ASSERT_NE(panels, nullptr);
  ASSERT_EQ(panels->count(), 3);
  EXPECT_EQ(panels->openPanel(), 0);
  EXPECT_TRUE(panels->body(0)->isVisibleTo(panels));
  EXPECT_FALSE(panels->body(1)->isVisibleTo(panels));
  QTest::mouseClick(panels->header(0), Qt::LeftButton);
  EXPECT_EQ(panels->openPanel(), std::nullopt);
  EXPECT_FALSE(panels->body(0)->isVisibleTo(panels));
  QTest::mouseClick(panels->header(1), Qt::LeftButton);
  EXPECT_EQ(panels->openPanel(), 1);

  // The open panel survives a rebuild of the same page.
  h.trees().setUnionFormality("@F2@", "civil");
  emit h.trees().changed();
  settle();
  // Fetched again after the rebuild, as the body may have made new panels; the old pointer should
  // not be relied on after the tree has changed.
  panels = john->body()->panels();
  EXPECT_EQ(panels->openPanel(), 1);
  std::vector<PersonTile*> tiles;
  // The body lists the tiles of all panels, closed ones included, so they are filtered by the
  // panel that contains them. The second panel has four: Mary and the three children of F2.
  for (PersonTile* tile : john->body()->tiles()) {
    if (panels->body(1)->isAncestorOf(tile)) tiles.push_back(tile);
  }
  ASSERT_EQ(tiles.size(), 4u);
  // The formality set above appears as a badge on the spouse's role line. Kit has sex U, so that
  // tile falls back to the neutral "Child".
  EXPECT_EQ(tiles[0]->lines(), (QStringList{"Mary Jones", "Spouse Civil marriage", "5 MAY 1895 \u00b7 Leeds"}));
  EXPECT_EQ(tiles[1]->lines(), (QStringList{"Tom Smith", "Son"}));
  EXPECT_EQ(tiles[3]->lines(), (QStringList{"Kit Smith", "Child"}));

  // A tile opens the relative's page, whose accordion starts at its first panel.
  QTest::mouseClick(tiles[0], Qt::LeftButton);
  settle();
  auto* mary = qobject_cast<PersonDetailScreen*>(dashboard->pane()->top());
  ASSERT_NE(mary, nullptr);
  EXPECT_EQ(mary->personId(), "@I5@");
  // Mary has a single family panel. Starting at 0 shows that the 1 from John's page was not
  // carried over to hers.
  EXPECT_EQ(mary->body()->panels()->openPanel(), 0);

  // View-only with no family: no "Families" at all.
  h.trees().showSharedView(parsed("0 HEAD\n0 @I1@ INDI\n1 NAME Jo /Lee/\n0 TRLR\n"), OpenedSharedTree{"Ann"});
  settle();
  PersonDetailScreen* jo = openPage(dashboard, "@I1@");
  // Other dividers may be on the page, so each is compared by its text, in capitals so that the
  // way the heading is written makes no difference.
  for (HeritageDivider* divider : jo->body()->findChildren<HeritageDivider*>()) {
    EXPECT_NE(divider->shownText().toUpper(), "FAMILIES");
  }
  EXPECT_TRUE(jo->body()->buttons().empty());
}

TEST(PersonDetailsScreen, AddRelativeButtonsOpenTheFormAndAFatherJoinsTheEmptyFamily) {
  ShellHarness h;
  std::vector<PersonFormIntent> forms;
  h.screens().addPerson = [&forms](PersonFormIntent intent) -> QWidget* {
    forms.push_back(intent);
    return new QWidget;
  };
  DashboardScreen* dashboard =
      openTree(h, "0 HEAD\n0 @I1@ INDI\n1 NAME Jo /Lee/\n1 SEX M\n1 FAMC @F1@\n"
                  "0 @F1@ FAM\n1 HUSB @I50@\n1 CHIL @I1@\n0 TRLR\n");
  PersonDetailScreen* jo = openPage(dashboard, "@I1@");
  // F1 exists but its husband id names nobody and Jo is its only child. There is no panel for it,
  // and the four buttons take its place.
  EXPECT_EQ(jo->body()->panels(), nullptr);
  QStringList labels;
  for (QPushButton* button : jo->body()->buttons()) labels << button->text();
  ASSERT_EQ(labels, (QStringList{"Add father", "Add mother", "Add spouse", "Add child"}));
  QTest::mouseClick(jo->body()->buttons().front(), Qt::LeftButton);
  settle();
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(describe(forms[0]), "spouseFamilyId=@F1@ presetSex=M title=Add Father subtitle=Father of Jo Lee");

  // What the form does with that intent: the new man becomes the husband.
  const std::string father =
      h.trees().addIndividual({.givenName = "Al", .surname = "Lee", .sex = "M", .spouseFamilyId = forms[0].spouseFamilyId});
  // The new man was added with the family id from the recorded intent. The family then names him
  // instead of the absent @I50@, and because it now has a member to show, the page that is already
  // open gains its first panel.
  settle();
  EXPECT_EQ(h.trees().document()->families().find("@F1@")->husbandId(), father);
  ASSERT_NE(jo->body()->panels(), nullptr);
  EXPECT_EQ(jo->body()->panels()->count(), 1);
}

TEST(PersonDetailsScreen, AThumbnailLocatesAMissingFileElseOpensTheViewer) {
  ShellHarness h;
  std::vector<std::string> located;
  // Stands in for the search for a missing file: it notes which file was asked for and answers
  // false, so nothing in the tree changes through it.
  h.screens().locateMissingMedia = [&located](QWidget*, GedcomProvider&, const GedcomMedia& media) -> QCoro::Task<bool> {
    located.push_back(media.file());
    co_return false;
  };
  DashboardScreen* dashboard = openTree(h, kFamily);
  // Only here.png is written next to the tree. The second medium names gone.png, which never
  // exists, and that difference alone decides what a tap does.
  app_test::writeAll(h.dir / "here.png", screen_test::pngBytes(30, 20));
  h.trees().addMedia("@I1@", GedcomMedia(GedcomMedia::Fields{.file = "here.png", .title = "At home"}));
  h.trees().addMedia("@I1@", GedcomMedia(GedcomMedia::Fields{.file = "gone.png"}));
  PersonDetailScreen* john = openPage(dashboard, "@I1@");
  ASSERT_EQ(john->body()->thumbnails().size(), 2u);
  auto* manage = john->body()->findChild<QPushButton*>(QStringLiteral("photosButton"));
  ASSERT_NE(manage, nullptr);
  EXPECT_EQ(manage->text(), "Manage photos");

  // The thumbnails follow the order in which the media were added, so index 1 is gone.png and
  // index 0 is here.png. The point lies inside the thumbnail, where the tap has to land.
  QTest::mouseClick(john->body()->thumbnails()[1], Qt::LeftButton, {}, QPoint(20, 20));
  settle();
  EXPECT_EQ(located, (std::vector<std::string>{"gone.png"}));

  // Read from the window's navigator and not from the pane, because the viewer goes above the
  // whole dashboard. It is taken after the first tap, so the rise by one belongs to the second tap
  // alone.
  const int depth = h.navigator().depth();
  QTest::mouseClick(john->body()->thumbnails()[0], Qt::LeftButton, {}, QPoint(20, 20));
  settle();
  ASSERT_EQ(h.navigator().depth(), depth + 1) << "the viewer fills the window";
  EXPECT_NE(qobject_cast<MediaViewer*>(h.navigator().top()), nullptr);
}

TEST(LifeTimelineScreen, EmptyUndatedAndRelativesCards) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(
      h, "0 HEAD\n0 @I1@ INDI\n1 NAME Jo /Lee/\n0 @I2@ INDI\n1 NAME Al /Lee/\n1 OCCU Smith\n"
         "0 @I3@ INDI\n1 NAME Bo /Lee/\n1 BIRT\n2 DATE 1920\n1 FAMC @F1@\n"
         "0 @I4@ INDI\n1 NAME Cy /Lee/\n1 BIRT\n2 DATE 1900\n1 FAMS @F1@\n"
         "0 @F1@ FAM\n1 HUSB @I4@\n1 CHIL @I3@\n0 TRLR\n");
  PersonDetailScreen* jo = openPage(dashboard, "@I1@");
  jo->selectTab(Tab::timeline);
  ASSERT_NE(jo->timeline(), nullptr);
  // Jo has no event at all, not even an undated one; that is the only case in this test in which
  // the empty text appears.
  EXPECT_EQ(jo->timeline()->emptyText(),
            "No dated events yet.\nAdd birth, death or marriage dates to build a timeline.");
  dashboard->pane()->pop();

  PersonDetailScreen* al = openPage(dashboard, "@I2@");
  al->selectTab(Tab::timeline);
  // Al's occupation has no date. It still makes a row, so the undated part shows and the empty
  // text stays away.
  EXPECT_TRUE(al->timeline()->emptyText().isEmpty());
  EXPECT_TRUE(al->timeline()->showsUndated());
  ASSERT_EQ(al->timeline()->rows().size(), 1u);
  dashboard->pane()->pop();

  PersonDetailScreen* cy = openPage(dashboard, "@I4@");
  cy->selectTab(Tab::timeline);
  std::vector<TimelineRow*> rows = cy->timeline()->rows();
  ASSERT_GE(rows.size(), 2u);
  // Cy's own birth of 1900 comes before the child's of 1920, so the first row is his. It has no
  // chevron because his page is already open, and a tap on it leaves the pane as it was.
  TimelineRow* own = rows[0];
  ASSERT_TRUE(own->row().entry.isSelf);
  EXPECT_EQ(own->findChild<QLabel*>(QStringLiteral("chevron")), nullptr);
  QTest::mouseClick(own->card(), Qt::LeftButton, {}, QPoint(10, 10));
  settle();
  EXPECT_EQ(dashboard->pane()->top(), cy) << "one's own event ignores taps";
  TimelineRow* child = nullptr;
  // Picks the child's row by the person it belongs to instead of by position, so further rows in
  // the timeline would not disturb the test.
  for (TimelineRow* row : rows) {
    if (row->row().entry.personId == std::optional<std::string>("@I3@")) child = row;
  }
  ASSERT_NE(child, nullptr);
  EXPECT_NE(child->findChild<QLabel*>(QStringLiteral("chevron")), nullptr);
  QTest::mouseClick(child->card(), Qt::LeftButton, {}, QPoint(10, 10));
  settle();
  auto* bo = qobject_cast<PersonDetailScreen*>(dashboard->pane()->top());
  ASSERT_NE(bo, nullptr);
  EXPECT_EQ(bo->personId(), "@I3@");
}

// Cy (born 1900) with two children, Bo (1920) and Di (1925).
const char* const kCyAndChildren =
    "0 HEAD\n0 @I1@ INDI\n1 NAME Cy /Lee/\n1 BIRT\n2 DATE 1900\n1 FAMS @F1@\n"
    "0 @I2@ INDI\n1 NAME Bo /Lee/\n1 BIRT\n2 DATE 1920\n1 FAMC @F1@\n"
    "0 @I3@ INDI\n1 NAME Di /Lee/\n1 BIRT\n2 DATE 1925\n1 FAMC @F1@\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 CHIL @I2@\n1 CHIL @I3@\n0 TRLR\n";

TEST(LifeTimelineScreen, ARebuildKeepsTheRowsWhoseCardsDidNotChange) {
  ShellHarness h;
  PersonDetailScreen* cy = openPage(openTree(h, kCyAndChildren), "@I1@");
  cy->selectTab(Tab::timeline);
  LifeTimelineView* view = cy->timeline();
  const std::vector<TimelineRow*> before = view->rows();
  ASSERT_EQ(before.size(), 3u);
  // The rows are the births of 1900, 1920 and 1925. Making sure that the third is Di's matters,
  // because the comparisons below identify rows by their place in this first list.
  ASSERT_EQ(before[2]->row().entry.personId, std::optional<std::string>("@I3@"));
  // Builds an update with a new birth date and the person's unchanged name, so the date is the
  // only thing that differs on the card.
  const auto birthOf = [](const char* given, const char* date) {
    tree_edits::IndividualUpdate update{.givenName = given, .surname = "Lee"};
    update.birth = tree_edits::eventChange(std::string(date), std::nullopt, std::nullopt);
    return update;
  };

  // A change that leaves Cy's timeline as it was: the same rows stay.
  h.trees().addIndividual(tree_edits::NewIndividual{.givenName = "Ed"});
  settle();
  EXPECT_EQ(cy->timeline(), view);
  EXPECT_EQ(view->rows(), before);

  // Di born before Bo: Di's row moves up with its card kept, Bo's too.
  h.trees().updateIndividual("@I3@", birthOf("Di", "1910"));
  settle();
  std::vector<TimelineRow*> after = view->rows();
  ASSERT_EQ(after.size(), 3u);
  // The pointers in "before" are only compared here, never followed, since a replaced row may be
  // gone. Cy's row is the same object. Di's is a new one, because its text went from 1925 to 1910.
  // Bo's is reused one place further down.
  EXPECT_EQ(after[0], before[0]);
  EXPECT_NE(after[1], before[2]) << "the date shown changed";
  EXPECT_TRUE(after[1]->texts().contains("1910"));
  EXPECT_EQ(after[1]->row().yearLabel, QStringLiteral("1910"));
  EXPECT_EQ(after[2], before[1]);
  // Bo's row was in the middle before. Reusing it has to bring its place in the line up to date as
  // well, or the timeline would not end at the last row.
  EXPECT_TRUE(after[2]->row().isLast);
  EXPECT_TRUE(after[2]->texts().contains("1920"));

  // Every dated event gone: the empty text, and the rows with it.
  for (const char* id : {"@I2@", "@I3@"}) h.trees().removeIndividual(id);
  // The children's births are gone with their records; clearing Cy's own birth removes the last
  // event there was. The same view then has to drop its rows and show the empty text, and go back
  // again once a birth is added.
  h.trees().updateIndividual("@I1@", tree_edits::IndividualUpdate{
                                         .givenName = "Cy", .surname = "Lee",
                                         .birth = FieldChange<tree_edits::EventInput>::clear()});
  settle();
  EXPECT_TRUE(view->rows().empty());
  EXPECT_FALSE(view->emptyText().isEmpty());
  h.trees().updateIndividual("@I1@", birthOf("Cy", "1901"));
  settle();
  ASSERT_EQ(view->rows().size(), 1u);
  EXPECT_TRUE(view->emptyText().isEmpty());
  EXPECT_EQ(view->rows()[0]->row().yearLabel, QStringLiteral("1901"));
}

// ---- The flow in the application window, by mouse ----

TEST(PersonPageFlow, FromThePeopleListThroughTheTabsToThePhotosAndTheViewer) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kFamily);
  app_test::writeAll(h.dir / "here.png", screen_test::pngBytes(60, 40));
  h.trees().addMedia("@I1@", GedcomMedia(GedcomMedia::Fields{.file = "here.png", .title = "At home"}));
  settle();
  // Finds the sidebar entry by its section and not by its position, and clicks it as a user would.
  for (const auto& [section, entry] : dashboard->sectionItems()) {
    if (section == NavItem::allPeople) QTest::mouseClick(entry, Qt::LeftButton);
  }
  settle();
  auto* people = qobject_cast<AllPeopleView*>(dashboard->pane()->top());
  ASSERT_NE(people, nullptr);
  QAbstractItemModel* model = people->list()->model();
  int row = 0;
  while (row < model->rowCount() && model->index(row, 0).data().toString() != "John Smith") ++row;
  // The search stops at the row count when no name matches, so this check turns a missing John
  // into a clear failure before the index is used.
  ASSERT_LT(row, model->rowCount());
  // An item view receives its mouse events on the viewport, and visualRect() gives the row in the
  // viewport's coordinates, so the click goes there and not to the list widget itself.
  QTest::mouseClick(people->list()->viewport(), Qt::LeftButton, {},
                    people->list()->visualRect(model->index(row, 0)).center());
  settle();
  auto* john = qobject_cast<PersonDetailScreen*>(dashboard->pane()->top());
  ASSERT_NE(john, nullptr);
  EXPECT_EQ(john->personId(), "@I1@");
  ASSERT_TRUE(waitUntil([&] { return !h.trees().recentIndividualIds().empty(); }));
  EXPECT_EQ(h.trees().recentIndividualIds().front(), "@I1@") << "\"Recently Viewed\" of the home pane";

  // The tabs by mouse; the chosen one stays through a change of the tree.
  QTabBar* tabs = john->tabBar();
  // The positions follow the tab bar: 0 for the details, 1 for the family tree, 2 for the
  // timeline. The later clicks are checked without a settle, so switching a tab has to take effect
  // within the click.
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
  settle();
  ASSERT_EQ(john->currentTab(), Tab::timeline);
  ASSERT_NE(john->timeline(), nullptr);
  EXPECT_TRUE(john->timeline()->isVisible());
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  EXPECT_EQ(john->currentTab(), Tab::familyTree);
  EXPECT_NE(john->familyChart(), nullptr);
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
  EXPECT_EQ(john->currentTab(), Tab::details);

  // "Manage photos" opens the photos page in the pane; its Back returns.
  auto* manage = john->body()->findChild<QPushButton*>(QStringLiteral("photosButton"));
  ASSERT_NE(manage, nullptr);
  ASSERT_TRUE(manage->isVisible());
  QTest::mouseClick(manage, Qt::LeftButton);
  settle();
  auto* photos = qobject_cast<ManageMediaScreen*>(dashboard->pane()->top());
  ASSERT_NE(photos, nullptr);
  // The single picture added at the start has its row on the photos page; the test then leaves by
  // the pane's own Back button, and the same page of John has to come up again.
  ASSERT_EQ(photos->rows().size(), 1u);
  auto* back = photos->findChild<QToolButton*>(QStringLiteral("paneBack"));
  ASSERT_NE(back, nullptr);
  QTest::mouseClick(back, Qt::LeftButton);
  settle();
  ASSERT_EQ(dashboard->pane()->top(), john);

  // The thumbnail opens the picture in the viewer over the whole window.
  ASSERT_EQ(john->body()->thumbnails().size(), 1u);
  QWidget* thumb = john->body()->thumbnails()[0];
  ASSERT_TRUE(thumb->isVisible());
  // The click lies well inside the thumbnail. The viewer is then looked for in the window's
  // navigator, and its title comes from the medium's title, not from the file name.
  QTest::mouseClick(thumb, Qt::LeftButton, {}, QPoint(54, 40));
  settle();
  auto* viewer = qobject_cast<MediaViewer*>(h.navigator().top());
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->title(), "At home");

  // The header's Back takes the page off the pane.
  h.navigator().pop();
  settle();
  QTest::mouseClick(john->backButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(dashboard->pane()->top(), people);
}

}  // namespace
