// The clipping page: the starting seed, the reach, hand ticks as sequences of
// steps, the cache (resolving and cutting only when the tree object or the
// rule changed), the texts, the member search, the seed picker and the export
// with its notices.
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>

#include "screens/person/person_picker.h"

#include "screens/support/screen_harness.h"
#include "screens/tree_tools/tree_clipping_screen.h"

namespace {

using screen_test::openTree;
using screen_test::settle;
using screen_test::ShellHarness;
using screen_test::waitUntil;
using Badge = ClippingState::Badge;

// John (@I1@) is the child of Old Smith and Old Wife with a brother Tom; he
// married Mary and they have Ann. Old Smith's father is Great and his father
// Eldest. Zed and Zoe stand apart.
const char* const kTree =
    "0 HEAD\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n1 BIRT\n2 DATE 1880\n1 FAMC @F1@\n1 FAMS @F2@\n"
    "0 @I2@ INDI\n1 NAME Mary /Jones/\n1 SEX F\n1 FAMS @F2@\n"
    "0 @I3@ INDI\n1 NAME Old /Smith/\n1 SEX M\n1 FAMS @F1@\n1 FAMC @F0@\n"
    "0 @I4@ INDI\n1 NAME Old /Wife/\n1 SEX F\n1 FAMS @F1@\n"
    "0 @I5@ INDI\n1 NAME Ann /Smith/\n1 SEX F\n1 FAMC @F2@\n"
    "0 @I6@ INDI\n1 NAME Tom /Smith/\n1 SEX M\n1 FAMC @F1@\n"
    "0 @I7@ INDI\n1 NAME Zed /Other/\n1 SEX M\n1 FAMS @F3@\n"
    "0 @I8@ INDI\n1 NAME Zoe /Other/\n1 SEX F\n1 FAMS @F3@\n"
    "0 @I9@ INDI\n1 NAME Great /Smith/\n1 SEX M\n1 FAMS @F0@\n1 FAMC @F9@\n"
    "0 @I10@ INDI\n1 NAME Eldest /Smith/\n1 SEX M\n1 FAMS @F9@\n"
    "0 @F0@ FAM\n1 HUSB @I9@\n1 CHIL @I3@\n"
    "0 @F1@ FAM\n1 HUSB @I3@\n1 WIFE @I4@\n1 CHIL @I1@\n1 CHIL @I6@\n"
    "0 @F2@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I5@\n"
    "0 @F3@ FAM\n1 HUSB @I7@\n1 WIFE @I8@\n"
    "0 @F9@ FAM\n1 HUSB @I10@\n1 CHIL @I9@\n0 TRLR\n";

// Writes the text to family.ged, loads it through a real provider and keeps a copy of the
// resulting document. Each instance has its own folder and its own tree object, even when the text
// is the same, which the cache tests rely on.
struct Tree {
  app_test::ProviderFixture fixture;
  GedcomDocument document;
  explicit Tree(const char* text = kTree) {
    app_test::writeAll(fixture.dir / "family.ged", text);
    // A constructor cannot use the fatal assertions, since they return from the function, so a
    // failed load is only recorded here.
    EXPECT_TRUE(QCoro::waitFor(fixture.provider->loadFromPath(fixture.path("family.ged"))));
    document = *fixture.provider->document();
  }
};

// Tools that count how often the rule is resolved and the tree cut.
struct Counted {
  int resolves = 0;
  int clips = 0;
  // The returned functions do the real work and count the calls through a pointer to this object,
  // so it has to outlive the state that uses them.
  ClippingState::Tools tools() {
    return {[this](const GedcomDocument& d, const ClippingRule& r) {
              ++resolves;
              return TreeClipping::resolve(d, r);
            },
            [this](const GedcomDocument& d, const PersonIdSet& s) {
              ++clips;
              return TreeClipping::clip(d, s);
            }};
  }
};

// Sorted ids of the people in the current clipping. Having no clipping and having an empty one
// both give an empty list, so a test that needs the difference asks clipping() itself.
std::vector<std::string> kept(ClippingState& state, const GedcomDocument& tree) {
  const ClippingResult* clipping = state.clipping(tree);
  std::vector<std::string> ids;
  if (!clipping) return ids;
  for (const auto& [id, person] : clipping->document().individuals()) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Sorted as text, the same way as in kept(), so an expected list may be written in any order. As
// text @I10@ comes before @I1@, because the character 0 sorts before @.
std::vector<std::string> ids(std::initializer_list<const char*> list) {
  std::vector<std::string> out(list.begin(), list.end());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ClippingStateTest, StartingSeedIsLookedUpOnce) {
  Tree t;
  struct Case {
    std::optional<std::string> seedId, meId;
    std::vector<std::string> seeds;
  };
  // An explicit seed beats the user's own person. A seed unknown to the tree, @I99@, does not fall
  // back to that person but leaves the page without a seed.
  for (const Case& c : std::vector<Case>{{std::nullopt, std::nullopt, {}},
                                         {std::string("@I99@"), std::string("@I1@"), {}},
                                         {std::nullopt, std::string("@I2@"), {"@I2@"}},
                                         {std::string("@I5@"), std::string("@I2@"), {"@I5@"}}}) {
    ClippingState state(c.seedId);
    state.seedOnce(t.document, c.meId);
    // The second call offers a person who does exist and must still change nothing, even when the
    // first call found nobody.
    state.seedOnce(t.document, std::string("@I7@"));
    EXPECT_EQ(std::vector<std::string>(state.seeds().begin(), state.seeds().end()), c.seeds);
    if (c.seeds.empty()) {
      // Without seeds the clipping is null rather than empty, and the texts below are the ones for
      // that null.
      EXPECT_EQ(state.clipping(t.document), nullptr);
      EXPECT_EQ(tree_clipping_screen::seedCountText(0),
                "Pick at least one person. Everything else is measured out from them.");
      EXPECT_EQ(tree_clipping_screen::previewSubtitle(nullptr, 10), "Nothing yet");
      EXPECT_EQ(tree_clipping_screen::exportLabel(nullptr), "Export clipping");
      EXPECT_FALSE(tree_clipping_screen::exportEnabled(nullptr, false));
    }
  }
}

TEST(ClippingStateTest, Reach) {
  Tree t;
  ClippingState state(std::string("@I1@"));
  state.seedOnce(t.document, std::nullopt);
  EXPECT_EQ(state.rule().description(), "2 generations of ancestors, 2 generations of descendants, siblings, spouses");
  // With two generations upwards from John, Old Smith and Great are reached, while Eldest, three
  // generations up, is not. Tom comes in as a sibling and Mary as a spouse.
  EXPECT_EQ(kept(state, t.document), ids({"@I1@", "@I2@", "@I3@", "@I4@", "@I5@", "@I6@", "@I9@"}));
  // A value of -1 removes the limit, which brings in Eldest, @I10@.
  state.setAncestors(-1);
  EXPECT_EQ(state.rule().ancestors(), -1);
  EXPECT_EQ(kept(state, t.document), ids({"@I1@", "@I2@", "@I3@", "@I4@", "@I5@", "@I6@", "@I9@", "@I10@"}));
  // With both distances at 0 and siblings and spouses off, the seed alone remains.
  state.setAncestors(0);
  state.setDescendants(0);
  state.setSiblings(false);
  state.setSpouses(false);
  EXPECT_EQ(kept(state, t.document), ids({"@I1@"}));
}

// Each step is applied in turn; after the last, the clipping and the badges.
TEST(ClippingStateTest, HandTicksAsSequences) {
  Tree t;
  enum class Op { untick, tick, ancestors, descendants, removeSeed, addSeed };
  struct Step {
    Op op;
    std::string id;
    // Read only by the two steps that set a distance; the others use the id.
    int value = 0;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> kept;
    std::vector<std::pair<std::string, Badge>> badges;
  };
  // Each case starts from John with the default reach, which gives the seven people of the Reach
  // test. The expected lists show what a hand tick adds to or takes from those seven, and that it
  // outlasts later changes of the reach.
  const std::vector<Case> cases = {
      {"untick a reached person: out, and out after a wider reach",
       {{Op::untick, "@I5@"}, {Op::descendants, "", 5}},
       ids({"@I1@", "@I2@", "@I3@", "@I4@", "@I6@", "@I9@"}),
       {{"@I5@", Badge::byHand}, {"@I1@", Badge::about}, {"@I2@", Badge::none}}},
      {"tick again while reached: back, without a badge",
       {{Op::untick, "@I5@"}, {Op::tick, "@I5@"}},
       ids({"@I1@", "@I2@", "@I3@", "@I4@", "@I5@", "@I6@", "@I9@"}),
       {{"@I5@", Badge::none}}},
      {"tick in an unreached person: in, by hand",
       {{Op::tick, "@I7@"}},
       ids({"@I1@", "@I2@", "@I3@", "@I4@", "@I5@", "@I6@", "@I9@", "@I7@"}),
       {{"@I7@", Badge::byHand}}},
      {"ticked in, then reached: stays in with the badge",
       {{Op::tick, "@I10@"}, {Op::ancestors, "", -1}},
       ids({"@I1@", "@I2@", "@I3@", "@I4@", "@I5@", "@I6@", "@I9@", "@I10@"}),
       {{"@I10@", Badge::byHand}}},
      {"ticked in, reached, unticked: stays out",
       {{Op::tick, "@I10@"}, {Op::ancestors, "", -1}, {Op::untick, "@I10@"}, {Op::descendants, "", 1}},
       ids({"@I1@", "@I2@", "@I3@", "@I4@", "@I5@", "@I6@", "@I9@"}),
       {{"@I10@", Badge::byHand}}},
      {"a seed cannot be ticked out",
       {{Op::untick, "@I1@"}},
       ids({"@I1@", "@I2@", "@I3@", "@I4@", "@I5@", "@I6@", "@I9@"}),
       {{"@I1@", Badge::about}}},
      {"removing the last seed: nothing; adding it again restores the ticks",
       {{Op::untick, "@I5@"}, {Op::tick, "@I7@"}, {Op::removeSeed, "@I1@"}, {Op::addSeed, "@I1@"}},
       ids({"@I1@", "@I2@", "@I3@", "@I4@", "@I6@", "@I9@", "@I7@"}),
       {{"@I5@", Badge::byHand}, {"@I7@", Badge::byHand}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClippingState state(std::string("@I1@"));
    state.seedOnce(t.document, std::nullopt);
    ASSERT_NE(state.clipping(t.document), nullptr);
    for (const Step& step : c.steps) {
      switch (step.op) {
        case Op::untick:
          state.toggle(step.id, false);
          break;
        case Op::tick:
          state.toggle(step.id, true);
          break;
        case Op::ancestors:
          state.setAncestors(step.value);
          break;
        case Op::descendants:
          state.setDescendants(step.value);
          break;
        case Op::removeSeed:
          state.removeSeed(step.id);
          // Holds because the cases remove their only seed. A case with two seeds would still have
          // a clipping at this point.
          EXPECT_EQ(state.clipping(t.document), nullptr);
          break;
        case Op::addSeed:
          state.addSeed(step.id);
          break;
      }
      // Brings the clipping up to date after each step, so the next tick is made against the
      // current reach. @I10@, for example, is already reached when it is unticked.
      state.clipping(t.document);
    }
    EXPECT_EQ(kept(state, t.document), c.kept);
    for (const auto& [id, badge] : c.badges) EXPECT_EQ(state.badge(id), badge) << id;
  }
}

TEST(ClippingStateTest, ResolvesAndCutsOnlyOnAMiss) {
  Tree t;
  Counted counted;
  ClippingState state(std::string("@I1@"), counted.tools());
  state.seedOnce(t.document, std::nullopt);
  // The first request misses the cache, so the rule is resolved once and the tree cut once.
  ASSERT_NE(state.clipping(t.document), nullptr);
  EXPECT_EQ(counted.resolves, 1);
  EXPECT_EQ(counted.clips, 1);

  // Search, showing everyone, thumbnails, and a notification that keeps the
  // tree object (a copy of the same document) reuse the clipping.
  state.setQuery("smith");
  state.setShowEveryone(true);
  state.setThumbnails(true);
  // A separate GedcomDocument value, but a copy of the same loaded tree. The cache must recognise
  // the tree behind the value and not the address of the variable.
  const GedcomDocument same = *t.fixture.provider->document();
  const ClippingResult* first = state.clipping(t.document);
  // Comparing the pointers shows that the stored result itself comes back, not an equal one made
  // again.
  EXPECT_EQ(state.clipping(same), first);
  (void)state.members(same, *first);
  EXPECT_EQ(counted.resolves, 1);
  EXPECT_EQ(counted.clips, 1);

  // The key does not follow the order of picking.
  ClippingState ab, ba;
  // The two states receive the same seeds and the same ticks in opposite orders, so their keys
  // have to agree until a real part of the rule differs.
  ab.addSeed("@I1@");
  ab.addSeed("@I7@");
  ba.addSeed("@I7@");
  ba.addSeed("@I1@");
  ab.toggle("@I5@", true);
  ab.toggle("@I6@", true);
  ba.toggle("@I6@", true);
  ba.toggle("@I5@", true);
  EXPECT_EQ(ab.ruleKey(), ba.ruleKey());
  ba.setSpouses(false);
  EXPECT_NE(ab.ruleKey(), ba.ruleKey());

  // A new tree object, even one read from the same text, is a miss; so is a
  // change of the rule.
  Tree again;
  // Equal text does not make an equal key: this tree was loaded separately, so both counters rise
  // by one.
  state.clipping(again.document);
  EXPECT_EQ(counted.resolves, 2);
  EXPECT_EQ(counted.clips, 2);
  state.setDescendants(1);
  state.clipping(again.document);
  EXPECT_EQ(counted.resolves, 3);
  EXPECT_EQ(counted.clips, 3);
}

TEST(ClippingStateTest, MembersPickerAndScopeNote) {
  Tree t;
  ClippingState state;
  state.addSeed("@I5@");
  state.addSeed("@I1@");
  // Not a person of the tree, yet kept as a seed. It counts in the seed total but adds nobody to
  // the members, the chips or the scope note.
  state.addSeed("@I99@");
  state.setAncestors(0);
  state.setDescendants(0);
  state.setSiblings(false);
  state.setSpouses(false);
  // Refers to the result stored inside the state. Only the query and the show-everyone switch
  // change from here on, and neither makes a new clipping.
  const ClippingResult& clipping = *state.clipping(t.document);
  const auto names = [&] {
    std::vector<std::string> out;
    for (const GedcomIndividual& p : state.members(t.document, clipping)) out.push_back(p.fullName());
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"Ann Smith", "John Smith"}));
  // The query is trimmed and compared without regard to case, so this finds the same two people as
  // no query at all.
  state.setQuery(" SMITH ");
  EXPECT_EQ(names(), (std::vector<std::string>{"Ann Smith", "John Smith"}));
  state.setQuery("john");
  EXPECT_EQ(names(), std::vector<std::string>{"John Smith"});
  // Widens the search from the clipping to the whole tree, so the two Others, who are not in the
  // clipping, can be found.
  state.setShowEveryone(true);
  state.setQuery("other");
  EXPECT_EQ(names(), (std::vector<std::string>{"Zed Other", "Zoe Other"}));
  state.setQuery("nobody here");
  EXPECT_TRUE(names().empty());

  for (const GedcomIndividual& p : state.pickable(t.document)) {
    EXPECT_FALSE(state.seeds().contains(p.id())) << p.id();
  }
  // Ten people less the two seeds that exist in the tree; @I99@ takes nobody away.
  EXPECT_EQ(state.pickable(t.document).size(), 8u);
  // The seed count counts every id; the chips only people of the tree, by name.
  EXPECT_EQ(tree_clipping_screen::seedCountText(state.seeds().size()), "3 people");
  ASSERT_EQ(state.seedPeople(t.document).size(), 2u);
  EXPECT_EQ(state.seedPeople(t.document)[0].id(), "@I5@");
  EXPECT_EQ(state.scopeNote(t.document),
            "A clipping of family.ged: Ann Smith, John Smith with no ancestors, no descendants.");
}

// The search keeps the people and their names between keystrokes; a new tree
// object, or another clipping, is searched afresh.
TEST(ClippingStateTest, MemberSearchFollowsANewTreeAndAnotherClipping) {
  Tree t;
  ClippingState state;
  state.addSeed("@I1@");
  state.setAncestors(0);
  state.setDescendants(0);
  // Siblings are left on, which is why Tom appears next to John below.
  state.setSpouses(false);
  // The tree is a parameter, so the same state can be asked about one document and then the other,
  // as happens when the tree is edited.
  const auto names = [&state](const GedcomDocument& tree) {
    std::vector<std::string> out;
    for (const GedcomIndividual& p : state.members(tree, *state.clipping(tree))) out.push_back(p.fullName());
    return out;
  };
  state.setQuery("smith");
  EXPECT_EQ(names(t.document), (std::vector<std::string>{"John Smith", "Tom Smith"}));
  state.setShowEveryone(true);
  // The whole tree has six Smiths: John, Old, Ann, Tom, Great and Eldest.
  EXPECT_EQ(names(t.document).size(), 6u);

  // John renamed in a new tree object: found by his new name only.
  const GedcomDocument renamed =
      t.document.withIndividual(t.document.individuals().find("@I1@")->copyWith({.surname = std::string("Brown")}));
  // The query is still "smith", and John no longer matches it, so names remembered from the old
  // tree would give 6 here.
  EXPECT_EQ(names(renamed).size(), 5u);
  state.setQuery("brown");
  EXPECT_EQ(names(renamed), std::vector<std::string>{"John Brown"});
  // Back to searching the clipping alone, where John is found by the new name too.
  state.setShowEveryone(false);
  EXPECT_EQ(names(renamed), std::vector<std::string>{"John Brown"});

  // A wider reach is another clipping: its new members are found.
  state.setQuery("old");
  // Neither parent is within reach yet. One generation of ancestors brings in both, and the
  // unchanged query must then find them.
  EXPECT_TRUE(names(renamed).empty());
  state.setAncestors(1);
  EXPECT_EQ(names(renamed), (std::vector<std::string>{"Old Smith", "Old Wife"}));
}

TEST(ClippingTextsTest, Table) {
  using namespace tree_clipping_screen;
  EXPECT_EQ(seedCountText(1), "1 person");
  EXPECT_EQ(seedCountText(2), "2 people");
  EXPECT_EQ(cutLinksNote(0), "");
  EXPECT_EQ(cutLinksNote(1), "1 link is cut at the edge of the clipping \u2014 people who belong to a family here "
                             "but are not themselves included.");
  EXPECT_TRUE(cutLinksNote(2).startsWith("2 links are cut"));
  EXPECT_EQ(piecesWarning(1), "");
  EXPECT_EQ(piecesWarning(2), "This clipping is 2 separate pieces that are not connected to each other. That is "
                              "allowed, but if you meant one family, widen the reach or remove a person.");
  EXPECT_EQ(searchHint(true), "Search everyone in the tree\u2026");
  EXPECT_EQ(searchHint(false), "Search this clipping\u2026");
  // Thumbnails are offered only when both conditions hold, so all four combinations are listed.
  for (const auto& [pvox, media, offered] :
       std::vector<std::tuple<bool, bool, bool>>{{false, false, false}, {false, true, false}, {true, false, false},
                                                 {true, true, true}}) {
    EXPECT_EQ(offersThumbnails(pvox, media), offered);
  }
  Tree t;
  // These are cut straight from sets of ids, without a seed or a rule. An unknown id gives an
  // empty clipping, which is not the same as a null one and has its own label.
  const ClippingResult one = TreeClipping::clip(t.document, PersonIdSet{"@I1@"});
  const ClippingResult none = TreeClipping::clip(t.document, PersonIdSet{"@I99@"});
  const ClippingResult two = TreeClipping::clip(t.document, PersonIdSet{"@I1@", "@I2@"});
  EXPECT_EQ(exportLabel(&one), "Export 1 person");
  EXPECT_EQ(exportLabel(&none), "Export 0 people");
  EXPECT_EQ(exportLabel(&two), "Export 2 people");
  // Export needs at least one person and must not be running already; the second argument is the
  // running state.
  EXPECT_FALSE(exportEnabled(&none, false));
  EXPECT_FALSE(exportEnabled(&one, true));
  EXPECT_TRUE(exportEnabled(&one, false));
  // John and Mary are the couple of @F2@, which makes the one family counted here.
  EXPECT_EQ(previewSubtitle(&two, 10), "2 of 10 people \u00b7 1 family");
  // A default-constructed locale takes on the current default, so this keeps the value to put
  // back. The thousands separator in "3,010" depends on the locale, hence the fixed one for this
  // check.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(previewSubtitle(&two, 3010), "2 of 3,010 people \u00b7 1 family");
  QLocale::setDefault(saved);
}

// ---- The page ----

TreeClippingScreen* openClipping(DashboardScreen* dashboard) {
  // Opens the page the way a user does and returns null if something else is on top of the pane. A
  // seed that is to come from the user's own person has to be set before this.
  dashboard->actionButton(dashboard_screen::Action::clip)->click();
  settle();
  return qobject_cast<TreeClippingScreen*>(dashboard->pane()->top());
}

// Subtitle of the named card, or an empty string when there is no such card. A card that exists is
// expected to have a subtitle label.
QString subtitleOf(TreeClippingScreen* screen, const char* card) {
  QWidget* box = screen->findChild<QWidget*>(QLatin1String(card));
  return box ? box->findChild<QLabel*>(QStringLiteral("cardSubtitle"))->text() : QString();
}

TEST(TreeClippingScreenTest, NoDocumentThenSeedPickedFromTheSheet) {
  ShellHarness h;
  // Constructed while the harness has no tree, and kept apart from the page that is later opened
  // in the pane.
  TreeClippingScreen empty(h.trees());
  EXPECT_TRUE(empty.showsNoDocument());

  DashboardScreen* dashboard = openTree(h, kTree);
  TreeClippingScreen* screen = openClipping(dashboard);
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->backShown());
  // Nobody was set as the user's own person, so the page starts without a seed and shows the texts
  // for that.
  EXPECT_EQ(subtitleOf(screen, "seedCard"), "Pick at least one person. Everything else is measured out from them.");
  EXPECT_EQ(subtitleOf(screen, "previewCard"), "Nothing yet");
  EXPECT_EQ(screen->exportButton()->text(), "Export clipping");
  EXPECT_FALSE(screen->exportButton()->isEnabled());
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("clippingSubtitle"))->text(), "Isolate part of family.ged");
  EXPECT_EQ(screen->findChild<QCheckBox*>(QStringLiteral("thumbnailsSwitch")), nullptr);

  auto* add = screen->findChild<QPushButton*>(QStringLiteral("addSeed"));
  EXPECT_EQ(add->text(), "Choose a person");
  add->click();
  settle();
  auto* picker = h.window().findChild<PersonPickerList*>();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->shownNames().size(), 10);
  const int john = static_cast<int>(picker->shownNames().indexOf(QStringLiteral("John Smith")));
  ASSERT_GE(john, 0);
  QListView* list = picker->listView();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(john, 0)).center());
  settle();
  EXPECT_EQ(std::vector<std::string>(screen->state().seeds().begin(), screen->state().seeds().end()),
            std::vector<std::string>{"@I1@"});
  EXPECT_EQ(subtitleOf(screen, "seedCard"), "1 person");
  // The three families are @F0@, @F1@ and @F2@. @F9@ has only Great inside the clipping and is not
  // counted.
  EXPECT_EQ(subtitleOf(screen, "previewCard"), "7 of 10 people \u00b7 3 families");
  EXPECT_EQ(screen->exportButton()->text(), "Export 7 people");
  EXPECT_EQ(screen->findChild<QPushButton*>(QStringLiteral("addSeed"))->text(), "Add another");

  // The picker no longer offers John; closing it without a pick changes nothing.
  screen->findChild<QPushButton*>(QStringLiteral("addSeed"))->click();
  settle();
  picker = h.window().findChild<PersonPickerList*>();
  ASSERT_NE(picker, nullptr);
  EXPECT_FALSE(picker->shownNames().contains(QStringLiteral("John Smith")));
  EXPECT_EQ(picker->shownNames().size(), 9);
  // Closes the picker as a tap beside it would, which ends it without a person.
  OverlayLayer::layersOf(&h.window()).value(0)->tapOutside();
  settle();
  EXPECT_EQ(screen->state().seeds().size(), 1u);

  // Search: only the list changes, and the field keeps its text.
  QLineEdit* search = screen->searchField();
  // The text matches nobody, so the list gives way to its message. The field must stay the same
  // object, or the cursor would be lost between keystrokes.
  QTest::keyClicks(search, QStringLiteral("zzz"));
  settle();
  EXPECT_TRUE(screen->findChild<QLabel*>(QStringLiteral("nobodyMatches"))->isVisibleTo(screen));
  EXPECT_EQ(screen->searchField(), search);
}

TEST(TreeClippingScreenTest, HandTickOnTheListRebuildsAfterItsEvent) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  // Done before the page is opened, because the page looks for its starting seed only once.
  QCoro::waitFor(h.trees().setMeId(std::string("@I1@")));
  TreeClippingScreen* screen = openClipping(dashboard);
  ASSERT_EQ(screen->state().seeds().size(), 1u);
  auto* list = screen->findChild<QListView*>(QStringLiteral("memberList"));
  int ann = -1;
  // The row is searched by its displayed name, so the test does not depend on the order of the
  // list.
  for (int r = 0; r < list->model()->rowCount(); ++r) {
    if (list->model()->index(r, 0).data().toString() == "Ann Smith") ann = r;
  }
  ASSERT_GE(ann, 0);
  // A row outside the visible part would put the click outside the viewport, so it is scrolled
  // into view first.
  list->scrollTo(list->model()->index(ann, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(ann, 0)).center());
  settle();
  EXPECT_EQ(screen->state().badge("@I5@"), Badge::byHand);
  // Seven people by default, less Ann.
  EXPECT_EQ(screen->exportButton()->text(), "Export 6 people");
  // The seed's box cannot be unticked.
  list = screen->findChild<QListView*>(QStringLiteral("memberList"));
  // The list was looked up again just above because the tick rebuilt it. A disabled row cannot be
  // ticked, which is how the page protects the seed.
  for (int r = 0; r < list->model()->rowCount(); ++r) {
    const QModelIndex index = list->model()->index(r, 0);
    if (index.data().toString() == "John Smith") {
      EXPECT_FALSE(index.flags() & Qt::ItemIsEnabled);
    }
  }
}

TEST(TreeClippingScreenTest, ExportNotices) {
  ShellHarness h;
  DashboardScreen* dashboard = openTree(h, kTree);
  QCoro::waitFor(h.trees().setMeId(std::string("@I1@")));
  TreeClippingScreen* screen = openClipping(dashboard);

  // Cancelled: no notice.
  screen->exportButton()->click();
  settle();
  ASSERT_EQ(h.dialogs.saveAsks.size(), 1u);
  EXPECT_FALSE(h.notices().current().has_value());

  // Written: the text for 5 s.
  h.dialogs.saves.push_back(h.path("out.pvox"));
  screen->exportButton()->click();
  // The export goes on after the click returns, so its notice is awaited.
  ASSERT_TRUE(waitUntil([&] { return h.notices().current().has_value(); }));
  EXPECT_TRUE(h.notices().current()->text.startsWith("Clipping written \u2014 "));
  EXPECT_EQ(h.notices().current()->durationMs, 5000);
  EXPECT_TRUE(std::filesystem::exists(h.dir / "out.pvox"));
  // The two notices come one after the other, so the first has to be hidden before the second can
  // be read as the current one.
  h.notices().hideCurrent();
  // Then what the conversion noted (the tree names no submitter), until dismissed.
  ASSERT_TRUE(waitUntil([&] { return h.notices().current().has_value(); }));
  EXPECT_TRUE(h.notices().current()->text.endsWith("from the conversion")) << h.notices().current()->text.toStdString();
  EXPECT_EQ(h.notices().current()->actionLabel, "Show");
  h.notices().hideCurrent();
  settle();

  // Failed: the error for 4 s, then cleared.
  // A file where the folder should be.
  h.dialogs.saves.push_back(h.path("family.ged") + "/out.pvox");
  // The path treats family.ged as a folder, so nothing can be written there and the export has to
  // report it.
  screen->exportButton()->click();
  ASSERT_TRUE(waitUntil([&] { return h.notices().current().has_value(); }));
  EXPECT_TRUE(h.notices().current()->text.contains("out.pvox")) << h.notices().current()->text.toStdString();
  EXPECT_FALSE(h.notices().current()->text.startsWith("Clipping written"));
  EXPECT_EQ(h.notices().current()->durationMs, 4000);
  // The page clears the provider's error once it has been shown, so no other page reports it
  // again.
  EXPECT_FALSE(h.trees().error().has_value());
}

// A save dialog during which the page is closed.
class ClosingDialogs : public app_test::FakeFileDialogs {
 public:
  // Runs as soon as the dialog is asked for, before the wait; the path is handed back afterwards,
  // when the page may already be gone.
  std::function<void()> whileSaving;
  std::string path;
  QCoro::Task<std::optional<std::string>> saveFile(QString, QString, QStringList) override {
    if (whileSaving) whileSaving();
    // The dialog stays open over a few turns of the event loop.
    co_await QCoro::sleepFor(std::chrono::milliseconds(30));
    co_return path;
  }
};

TEST(TreeClippingScreenTest, ClosedDuringTheSaveDialogShowsNothing) {
  // Assembled by hand, since this test needs its own file dialogs. The provider keeps pointers to
  // the preferences and the dialogs, so both are declared first and outlive it.
  screen_test::TestSeams seams;
  QTemporaryDir tmp;
  const std::filesystem::path dir(tmp.path().toStdString());
  JsonFilePreferences prefs(tmp.filePath("prefs.json"));
  ClosingDialogs dialogs;
  GedcomProvider trees(GedcomProvider::Services{.preferences = &prefs, .dialogs = &dialogs});
  app_test::writeAll(dir / "family.ged", kTree);
  ASSERT_TRUE(QCoro::waitFor(trees.loadFromPath((dir / "family.ged").string())));
  QWidget window;
  NoticeHost notices(&window);
  // The seed is passed in directly, so there is a clipping to export without any picking.
  auto* screen = new TreeClippingScreen(trees, std::string("@I1@"), {}, &window);
  dialogs.path = (dir / "out.pvox").string();
  // Deletion is deferred because this is called from inside the page's own export; deleting at
  // once would destroy the page while its code is still on the stack.
  dialogs.whileSaving = [screen] { screen->deleteLater(); };
  QPointer<TreeClippingScreen> watch(screen);
  screen->exportButton()->click();
  ASSERT_TRUE(waitUntil([&] {
    // Deferred deletions wait for the right level of the event loop, so they are delivered
    // explicitly while the test polls.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Both must become true: the page is gone and the file has been written all the same. Only
    // then does the absence of a notice mean anything.
    return watch.isNull() && std::filesystem::exists(dir / "out.pvox");
  }));
  settle();
  EXPECT_FALSE(notices.current().has_value());
}

}  // namespace
