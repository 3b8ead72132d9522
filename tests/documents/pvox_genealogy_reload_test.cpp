// Load → edit → save → load: every save opens again, and every edit the tree
// makes is still there after the reload. Each test drives the write with the
// model edits the open tree makes and reads the saved text back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/uuid.h"
#include "models/gedcom_document.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "documents/pvox_genealogy_access.h"
#include "documents/pvox_genealogy_fixtures.h"
#include "documents/pvox_genealogy_reader.h"
#include "documents/pvox_genealogy_test_support.h"
#include "documents/pvox_integrity.h"

namespace {

namespace acc = pvox_genealogy_reader::detail;
using pelvox::ValuePtr;
using pvox_genealogy_fixtures::kSmithFamilyDocument;
using pvox_genealogy_test::valueAt;

PvoxWriteEffects fixedEffects() {
  PvoxWriteEffects effects;
  effects.today = [] { return CalendarDate{.year = 2026, .month = 3, .day = 5}; };
  auto n = std::make_shared<int>(0);
  effects.uuid4 = [n] { return "00000000-0000-4000-8000-0000000000" + std::to_string(10 + (*n)++); };
  return effects;
}

std::string save(const PvoxTree& tree, const GedcomDocument& model) {
  return PvoxGenealogyReader::write(tree, model, true, fixedEffects());
}

// The Smith family with these edits of its text (each `from` must occur).
std::string smith(const std::vector<std::pair<std::string, std::string>>& edits = {}) {
  std::string text = kSmithFamilyDocument;
  for (const auto& [from, to] : edits) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

ValuePtr at(const std::string& text, std::string_view path) {
  return valueAt(pelvox::parse(text).body, "genealogy." + std::string(path));
}

GedcomDocument withPerson(const GedcomDocument& doc, const std::string& id,
                          const std::function<void(GedcomIndividual::Fields&)>& edit) {
  GedcomIndividual::Fields fields = doc.individuals().at(id).fields();
  edit(fields);
  return doc.withIndividual(GedcomIndividual(std::move(fields)));
}

GedcomDocument withFamily(const GedcomDocument& doc, const std::string& id,
                          const std::function<void(GedcomFamily::Fields&)>& edit) {
  GedcomFamily::Fields fields = doc.families().at(id).fields();
  edit(fields);
  return doc.withFamily(GedcomFamily(std::move(fields)));
}

GedcomEvent event(std::optional<std::string> date, std::optional<std::string> place = std::nullopt) {
  return GedcomEvent(GedcomEvent::Fields{.date = std::move(date), .place = std::move(place)});
}

// A new person and, when `parent` is given, a new family in which `parent`
// is that person's father.
GedcomDocument withNewChild(GedcomDocument doc, const std::string& id, const std::optional<std::string>& parent) {
  doc = doc.withIndividual(GedcomIndividual(GedcomIndividual::Fields{.id = id, .givenName = "Kit"}));
  if (parent) {
    doc = doc.withFamily(
        GedcomFamily(GedcomFamily::Fields{.id = "@F90@", .husbandId = parent, .childrenIds = {id}}));
  }
  return doc;
}

// ---- References only to keys a reference can write -------------------------

TEST(PvoxSaveReload, KeysNoReferenceCanNameAreRefusedByNameOrAvoided) {
  const std::string text = smith({{"  persons {\n", "  persons {\n    \"Anna Smith\" {}\n"},
                                  {"  places {\n", "  places {\n    \"st mary\" { name \"St Mary\", type :parish }\n"}});
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  ASSERT_TRUE(tree.gedcom().individuals().contains("@ANNA SMITH@"));

  struct Case {
    std::string name;
    GedcomDocument model;
    std::string key;  // the key the refusal names
  };
  const std::vector<Case> refused = {
      {"a child linked to a person whose key holds a blank", withNewChild(tree.gedcom(), "@I7@", "@ANNA SMITH@"),
       "Anna Smith"},
      {"a birth typed for that person",
       withPerson(tree.gedcom(), "@ANNA SMITH@", [](auto& f) { f.birth = event("1850"); }), "Anna Smith"},
      {"a new person whose id makes a key with a blank", withNewChild(tree.gedcom(), "@I 7@", std::nullopt), "i 7"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    try {
      save(tree, c.model);
      ADD_FAILURE() << "saved";
    } catch (const pelvox::FormatError& error) {
      EXPECT_NE(std::string(error.what()).find("\"" + c.key + "\""), std::string::npos) << error.what();
    }
  }

  // A place named like a place whose key no reference can write gets a place of its own.
  const std::string saved =
      save(tree, withPerson(tree.gedcom(), "@P2@", [](auto& f) { f.birth = event("1822", "St Mary"); }));
  EXPECT_EQ(acc::ref(at(saved, "events.e3"), "place", "place"), "st-mary");
  EXPECT_EQ(acc::text(at(saved, "places.st-mary"), "name"), "St Mary");
  EXPECT_EQ(PvoxGenealogyReader::load(saved).gedcom().individuals().at("@P2@").birth()->place(), "St Mary");
}

// ---- Names typed later -----------------------------------------------------------

TEST(PvoxSaveReload, ANamePartTypedAfterTheFirstSaveIsWritten) {
  const PvoxTree tree = PvoxGenealogyReader::load(smith());
  // First saved without a given name and without a surname.
  const std::string first =
      save(tree, tree.gedcom().withIndividual(GedcomIndividual(GedcomIndividual::Fields{.id = "@I7@"})));
  const PvoxTree reloaded = PvoxGenealogyReader::load(first);
  const std::string second = save(reloaded, withPerson(reloaded.gedcom(), "@I7@", [](auto& f) {
                                    f.givenName = "Kit";
                                    f.surname = "Smith";
                                  }));
  const PvoxTree again = PvoxGenealogyReader::load(second);
  const GedcomIndividual& kit = again.gedcom().individuals().at("@I7@");
  EXPECT_EQ(kit.givenName(), "Kit");
  EXPECT_EQ(kit.surname(), "Smith");
}

// ---- A removed person's events ------------------------------------------------

TEST(PvoxSaveReload, ARemovedChildsBirthIsNoParentsBirth) {
  // Mary has no birth of her own; William's birth names her as his mother.
  const PvoxTree tree = PvoxGenealogyReader::load(smith({{"    e3 {\n      type :birth", "    e3 {\n      type :burial"}}));
  ASSERT_FALSE(tree.gedcom().individuals().at("@P2@").birth());
  const std::string saved = save(tree, tree.gedcom().withoutIndividual("@P3@"));
  EXPECT_FALSE(at(saved, "events.e5"));
  EXPECT_FALSE(PvoxGenealogyReader::load(saved).gedcom().individuals().at("@P2@").birth());
  // A birth whose subject stays keeps the other participants' removal to itself.
  const std::string without = save(tree, tree.gedcom().withoutIndividual("@P2@"));
  EXPECT_EQ(acc::list(at(without, "events.e5"), "participants").size(), 2u);
}

// ---- persons that is not a block -----------------------------------------------

TEST(PvoxSaveReload, PersonsAsASequenceSavesUnchangedAndRefusesANewPerson) {
  const std::string text =
      "%pelvox 1 genealogy\n\ngenealogy {\n  conforms -> @vocab/genealogy/v0\n"
      "  persons [{ name \"kept\" }]\n  events { e1 { type :census } }\n}\n";
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  EXPECT_EQ(save(tree, tree.gedcom()), pelvox::formatDocument(pelvox::parse(text)));
  try {
    save(tree, withNewChild(tree.gedcom(), "@I1@", std::nullopt));
    ADD_FAILURE() << "saved";
  } catch (const pelvox::FormatError& error) {
    EXPECT_NE(std::string(error.what()).find("persons is not a block"), std::string::npos) << error.what();
  }
}

// ---- Edits that used to be dropped ------------------------------------------------

TEST(PvoxSaveReload, EditsOfCouplesEventsAndSexSurviveTheReload) {
  // Smith without the marriage event, and a variant whose union has no `began` either.
  const std::string noMarriageEvent = smith({{"    e4 {\n      type :marriage", "    e4 {\n      type :engagement"}});
  const std::string noMarriage =
      smith({{"    e4 {\n      type :marriage", "    e4 {\n      type :engagement"},
             {", began { calendar :gregorian, form :on, value \"1845-06-12\" }", ""}});
  struct Case {
    std::string name;
    std::string document;
    std::function<GedcomDocument(const GedcomDocument&)> edit;
    std::function<void(const GedcomDocument&)> check;  // of the reloaded tree
  };
  const std::vector<Case> cases = {
      {"a new couple without a formality",
       smith(),
       [](const GedcomDocument& doc) {
         return doc.withIndividual(GedcomIndividual(GedcomIndividual::Fields{.id = "@I8@", .givenName = "Jo"}))
             .withFamily(GedcomFamily(GedcomFamily::Fields{.id = "@F8@", .husbandId = "@P3@", .wifeId = "@I8@"}));
       },
       [](const GedcomDocument& doc) {
         bool found = false;
         for (const auto& [id, family] : doc.families()) {
           if (family.husbandId() == "@P3@" && family.wifeId() == "@I8@") {
             found = true;
             EXPECT_EQ(family.formality(), "undetermined");
           }
         }
         EXPECT_TRUE(found);
       }},
      {"a marriage typed for a couple with neither marriage event nor beginning",
       noMarriage,
       [](const GedcomDocument& doc) {
         return withFamily(doc, "@F1@", [](auto& f) { f.marriage = event("ABT 1845", "Ashby"); });
       },
       [](const GedcomDocument& doc) {
         ASSERT_TRUE(doc.families().at("@F1@").marriage());
         EXPECT_EQ(doc.families().at("@F1@").marriage()->date(), "ABT 1845");
         EXPECT_EQ(doc.families().at("@F1@").marriage()->place(), "Ashby");
       }},
      {"a marriage place for a couple whose marriage is its union's beginning",
       noMarriageEvent,
       [](const GedcomDocument& doc) {
         return withFamily(doc, "@F1@", [](auto& f) { f.marriage = event("12 JUN 1845", "Ashby"); });
       },
       [](const GedcomDocument& doc) { EXPECT_EQ(doc.families().at("@F1@").marriage()->place(), "Ashby"); }},
      {"a removed birth",
       smith(),
       [](const GedcomDocument& doc) { return withPerson(doc, "@P2@", [](auto& f) { f.birth.reset(); }); },
       [](const GedcomDocument& doc) {
         const auto& birth = doc.individuals().at("@P2@").birth();
         EXPECT_TRUE(!birth || birth->isEmpty());
       }},
      {"a dated death replaced by the mark of a death",
       smith(),
       [](const GedcomDocument& doc) { return withPerson(doc, "@P1@", [](auto& f) { f.death = GedcomEvent(); }); },
       [](const GedcomDocument& doc) {
         ASSERT_TRUE(doc.individuals().at("@P1@").death());
         EXPECT_TRUE(doc.individuals().at("@P1@").death()->isEmpty());
       }},
      {"a death marked for a person without one",
       smith(),
       [](const GedcomDocument& doc) { return withPerson(doc, "@P2@", [](auto& f) { f.death = GedcomEvent(); }); },
       [](const GedcomDocument& doc) { EXPECT_TRUE(doc.individuals().at("@P2@").death()); }},
      {"a changed sex",
       smith(),
       [](const GedcomDocument& doc) { return withPerson(doc, "@P2@", [](auto& f) { f.sex = "U"; }); },
       [](const GedcomDocument& doc) { EXPECT_EQ(doc.individuals().at("@P2@").sex(), "U"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PvoxTree tree = PvoxGenealogyReader::load(c.document);
    std::string saved;
    ASSERT_NO_THROW(saved = save(tree, c.edit(tree.gedcom())));
    const PvoxTree reloaded = PvoxGenealogyReader::load(saved);
    c.check(reloaded.gedcom());
    EXPECT_EQ(save(reloaded, reloaded.gedcom()), saved);
  }
}

// The typed sex goes on the application's own persona, first among those the
// person unifies; the persona of the parish record stays as it was. A second
// change rewrites the application's persona in place.
TEST(PvoxSaveReload, ATypedSexIsTheApplicationsRecordNotTheSources) {
  const PvoxTree tree = PvoxGenealogyReader::load(smith());
  const std::string first = save(tree, withPerson(tree.gedcom(), "@P2@", [](auto& f) { f.sex = "U"; }));
  EXPECT_EQ(pvox_genealogy_test::show(at(first, "personas.pa2")),
            pvox_genealogy_test::show(at(kSmithFamilyDocument, "personas.pa2")));
  const std::vector<ValuePtr> of = acc::list(at(first, "persons.p2.unifies"), "of");
  ASSERT_EQ(of.size(), 2u);
  EXPECT_EQ(pvox_genealogy_test::show(of[0]), "-> @persona/p2-sex");
  EXPECT_EQ(acc::text(at(first, "personas.p2-sex"), "sex-as-recorded"), "U");
  EXPECT_EQ(acc::ref(at(first, "personas.p2-sex"), "in-record", "record"), "veldra-p2-sex");
  EXPECT_TRUE(at(first, "sources.veldra"));

  const PvoxTree reloaded = PvoxGenealogyReader::load(first);
  const std::string second = save(reloaded, withPerson(reloaded.gedcom(), "@P2@", [](auto& f) { f.sex = "M"; }));
  EXPECT_EQ(acc::list(at(second, "persons.p2.unifies"), "of").size(), 2u);
  EXPECT_EQ(acc::text(at(second, "personas.p2-sex"), "sex-as-recorded"), "M");
  EXPECT_EQ(PvoxGenealogyReader::load(second).gedcom().individuals().at("@P2@").sex(), "M");
}

// The persona of a typed sex never takes a key a stored persona holds: "-x"
// is appended while the key is in use.
TEST(PvoxSaveReload, ATypedSexPersonaTakesAKeyNotInUse) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> edits;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"free", {}, "p2-sex"},
      {"held by a persona", {{"    pa3 {", "    p2-sex {"}, {"-> @persona/pa3]", "-> @persona/p2-sex]"}}, "p2-sex-x"},
      {"held by two personas",
       {{"    pa3 {", "    p2-sex {"},
        {"-> @persona/pa3]", "-> @persona/p2-sex]"},
        {"    pa1 {", "    p2-sex-x {"},
        {"-> @persona/pa1]", "-> @persona/p2-sex-x]"}},
       "p2-sex-x-x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PvoxTree tree = PvoxGenealogyReader::load(smith(c.edits));
    std::string saved;
    ASSERT_NO_THROW(saved = save(tree, withPerson(tree.gedcom(), "@P2@", [](auto& f) { f.sex = "U"; })));
    const std::vector<ValuePtr> of = acc::list(at(saved, "persons.p2.unifies"), "of");
    ASSERT_EQ(of.size(), 2u);
    EXPECT_EQ(pvox_genealogy_test::show(of[0]), "-> @persona/" + c.key);
    EXPECT_EQ(acc::text(at(saved, "personas." + c.key), "sex-as-recorded"), "U");
    EXPECT_EQ(PvoxGenealogyReader::load(saved).gedcom().individuals().at("@P2@").sex(), "U");
  }
}

// ---- Keys that differ only in case -------------------------------------------

TEST(PvoxSaveReload, KeysThatDifferOnlyInCaseStayTwoPersons) {
  const std::string text =
      "genealogy {\n  persons {\n    anna { names [{ parts [{ type :given, part \"Ann\" }] }] }\n"
      "    Anna { names [{ parts [{ type :given, part \"Anna\" }] }] }\n  }\n}\n";
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  ASSERT_EQ(tree.gedcom().individuals().size(), 2u);
  std::string saved;
  ASSERT_NO_THROW(saved = save(tree, tree.gedcom()));
  saved = save(tree, withPerson(tree.gedcom(), "@ANNA-X@", [](auto& f) { f.givenName = "Annie"; }));
  const PvoxTree reloaded = PvoxGenealogyReader::load(saved);
  EXPECT_EQ(reloaded.gedcom().individuals().at("@ANNA@").givenName(), "Ann");
  EXPECT_EQ(reloaded.gedcom().individuals().at("@ANNA-X@").givenName(), "Annie");
  EXPECT_EQ(reloaded.personKeyOfXref().at("@ANNA-X@"), "Anna");
}

// ---- The saved text opens again -------------------------------------------------

// Whatever the document holds, a save either gives text that reads back or
// refuses; here a symbol annotation named like a literal, which reads when it
// touches its block.
TEST(PvoxSaveReload, ASaveNeverHandsOutTextThatDoesNotOpen) {
  for (const char* text : {"genea -inf{ persons {} }\n", "genealogy { persons { p1 { note \"b -inf:x\" } } }\n"}) {
    SCOPED_TRACE(text);
    const PvoxTree tree = PvoxGenealogyReader::load(text);
    std::string saved;
    try {
      saved = save(tree, tree.gedcom());
    } catch (const pelvox::FormatError& error) {
      EXPECT_NE(std::string(error.what()).find("would not open again"), std::string::npos) << error.what();
      continue;
    }
    EXPECT_NO_THROW(pelvox::parse(saved));
  }
}

// A place the load shows by the key of a reference to a place the document
// does not define is no edit: a save adds no place for it, and the stated
// count of unresolved references stays true.
TEST(PvoxSaveReload, ASaveAddsNoPlaceForAnUndefinedPlaceReference) {
  const std::string text = smith({{"      place -> @place/ashby\n      assertion { from [{ record -> @record/r1, says \"born 1 May",
                                   "      place -> @place/nowhere\n      assertion { from [{ record -> @record/r1, says \"born 1 May"},
                                  {"unresolved 0", "unresolved 1"}});
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  ASSERT_EQ(tree.gedcom().individuals().at("@P1@").birth()->place(), "nowhere");
  std::string saved;
  ASSERT_NO_THROW(saved = save(tree, tree.gedcom()));
  EXPECT_FALSE(at(saved, "places.nowhere"));
  // Typing that place for another event names a place, which is then added.
  const std::string typed =
      save(tree, withPerson(tree.gedcom(), "@P2@", [](auto& f) { f.birth = event("1822", "nowhere"); }));
  EXPECT_EQ(acc::text(at(typed, "places.nowhere"), "name"), "nowhere");
}

// Framing rows the tree never showed (of a picture the person's references do
// not name, of a reference to no media entry, of nothing) survive saves; the
// row of a picture the person no longer has goes with it.
TEST(PvoxSaveReload, FramingRowsTheTreeNeverShowedStay) {
  const std::string rows =
      "{ of -> @media/m2, title \"thumb\" }, { of -> @media/m9, title \"lost\" }, { note \"frames nothing\" }";
  const PvoxTree tree = PvoxGenealogyReader::load(smith({{"title \"John at the loom\" }]",
                                                          "title \"John at the loom\" }, " + rows + "]"}}));
  const std::string same = save(tree, tree.gedcom());
  EXPECT_EQ(acc::list(at(same, "persons.p1"), "framing").size(), 4u);
  // (The rows break the vocabulary, and their violations move with them, so
  // this save goes without the gate.)
  const std::string removed = PvoxGenealogyReader::write(
      tree, withPerson(tree.gedcom(), "@P1@", [](auto& f) { f.media.clear(); }), false, fixedEffects());
  EXPECT_EQ(pvox_genealogy_test::show(at(removed, "persons.p1.framing")), pvox_genealogy_test::canonical("[" + rows + "]"));
}

// A framing row of a picture the person links keeps the entries the tree does
// not show (an assertion, a key of a later vocabulary) through a save
// without edits and through an edit of the row.
TEST(PvoxSaveReload, AFramingRowKeepsWhatTheTreeDoesNotShow) {
  const std::string extra = ", use :legal, assertion { from [{ record -> @record/r1, says \"the portrait\" }] }";
  const PvoxTree tree =
      PvoxGenealogyReader::load(smith({{"title \"John at the loom\" }]", "title \"John at the loom\"" + extra + " }]"}}));
  const std::string same = save(tree, tree.gedcom());
  EXPECT_EQ(acc::symbol(acc::list(at(same, "persons.p1"), "framing").at(0), "use"), "legal");
  const std::string edited = save(tree, withPerson(tree.gedcom(), "@P1@", [](auto& f) {
    f.media.at(0) = f.media.at(0).withPrimary(false);
  }));
  const ValuePtr row = acc::list(at(edited, "persons.p1"), "framing").at(0);
  EXPECT_FALSE(acc::get(row, "primary"));
  EXPECT_EQ(acc::text(row, "title"), "John at the loom");
  EXPECT_EQ(acc::symbol(row, "use"), "legal");
  EXPECT_TRUE(acc::get(row, "assertion"));
}

// A crop edge stored with more digits than the tree keeps, or outside its
// range, is written back as stored while the crop is unchanged, so a save
// without edits neither changes it nor turns its violation into a new one.
TEST(PvoxSaveReload, AStoredCropStaysAsWrittenUntilItIsEdited) {
  for (const std::string bottom : {"0.123456789", "4.2555555555555555"}) {
    SCOPED_TRACE(bottom);
    const PvoxTree tree = PvoxGenealogyReader::load(smith({{"bottom 0.2 }", "bottom " + bottom + " }"}}));
    const std::string same = save(tree, tree.gedcom());
    EXPECT_NE(same.find(bottom), std::string::npos);
    const std::string edited = save(tree, withPerson(tree.gedcom(), "@P1@", [](auto& f) {
      f.media.at(0) = f.media.at(0).withCrop(MediaCrop(MediaCrop::Fields{.left = 0.25, .top = 0, .right = 0, .bottom = 0.5}));
    }));
    EXPECT_EQ(edited.find(bottom), std::string::npos);
    EXPECT_EQ(PvoxGenealogyReader::load(edited).gedcom().individuals().at("@P1@").media().at(0).crop()->left(), 0.25);
  }
}

// ---- Dates come back as typed -----------------------------------------------------

TEST(PvoxSaveReload, TypedDatesComeBackAsTyped) {
  struct Case {
    std::string typed;
    bool carriesText;  // the block needs the typed text to give it back
  };
  const std::vector<Case> cases = {
      {"FROM 1850 TO 1860", true}, {"CAL 1850", true},  {"EST 1850", true},         {"01 JAN 1850", true},
      {"@#DJULIAN@ 1700", true},   {"  1850 ", true},   {"(spring, perhaps)", true}, {"ABT 1850", false},
      {"1 JAN 1850", false},       {"BET 1850 AND 1860", false},
  };
  const PvoxTree tree = PvoxGenealogyReader::load(smith());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string saved =
        save(tree, withPerson(tree.gedcom(), "@P3@", [&](auto& f) { f.birth = event(c.typed, "Ashby"); }));
    EXPECT_EQ(acc::text(at(saved, "events.e5.date"), "as-written").has_value(), c.carriesText);
    EXPECT_EQ(PvoxGenealogyReader::load(saved).gedcom().individuals().at("@P3@").birth()->date(), c.typed);
  }
}

// ---- Parent links without a basis ---------------------------------------------------

// A parent link stored without a basis is saved with the presumed one, except
// where the link lies on a loop of biological links (the presumed ones
// included): the document did not say so, and the save must not turn it into
// a loop the vocabulary refuses. Such a link stays without a basis.
TEST(PvoxSaveReload, APresumedBasisNeverClosesABiologicalLoop) {
  struct Case {
    std::string name;
    std::string relations;
    std::vector<std::optional<std::string>> bases;  // of each relation after the save
  };
  const auto link = [](std::string from, std::string to, std::string more = "") {
    return "{ type :parent-of, from -> @person/" + from + ", to -> @person/" + to + more + " }";
  };
  const std::optional<std::string> none;
  const std::vector<Case> cases = {
      {"own parent", link("a", "a"), {none}},
      {"each other's parents", link("a", "b") + ", " + link("b", "a"), {none, none}},
      {"a loop a stated basis would close", link("a", "b", ", basis :genetic") + ", " + link("b", "a"), {"genetic", none}},
      {"a loop of three", link("a", "b") + ", " + link("b", "c") + ", " + link("c", "a"),
       {none, none, none}},
      {"a line of descent", link("a", "b") + ", " + link("b", "c"), {"presumed-birth", "presumed-birth"}},
      {"a line leading off a loop", link("a", "b") + ", " + link("b", "a") + ", " + link("b", "c"),
       {none, none, "presumed-birth"}},
      {"an adoptive loop", link("a", "b", ", basis :adoptive") + ", " + link("b", "a"), {"adoptive", "presumed-birth"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "genealogy { persons { a {}, b {}, c {} }, relations [ " + c.relations + " ] }\n";
    const PvoxTree tree = PvoxGenealogyReader::load(text);
    std::string saved;
    ASSERT_NO_THROW(saved = save(tree, tree.gedcom()));
    const std::vector<ValuePtr> relations = acc::list(valueAt(pelvox::parse(saved).body, "genealogy"), "relations");
    ASSERT_EQ(relations.size(), c.bases.size());
    for (std::size_t i = 0; i < relations.size(); ++i) EXPECT_EQ(acc::symbol(relations[i], "basis"), c.bases[i]) << i;
    const PvoxTree reloaded = PvoxGenealogyReader::load(saved);
    EXPECT_EQ(save(reloaded, reloaded.gedcom()), saved);
  }
}

// Two relations between one parent and child with different bases: the load
// shows the later basis, and a save without edits writes neither over the
// other; a basis the user sets goes on both.
TEST(PvoxSaveReload, ABasisIsWrittenOverAStoredOneOnlyWhenEdited) {
  const PvoxTree tree = PvoxGenealogyReader::load(
      "genealogy { persons { a {}, b {} }, relations [ { type :parent-of, from -> @person/a, to -> @person/b, "
      "basis :presumed-birth }, { type :parent-of, from -> @person/a, to -> @person/b, basis :adoptive } ] }\n");
  const auto bases = [](const std::string& saved) {
    std::vector<std::optional<std::string>> out;
    for (const ValuePtr& relation : acc::list(valueAt(pelvox::parse(saved).body, "genealogy"), "relations")) {
      out.push_back(acc::symbol(relation, "basis"));
    }
    return out;
  };
  using Bases = std::vector<std::optional<std::string>>;
  std::string saved;
  ASSERT_NO_THROW(saved = save(tree, tree.gedcom()));
  EXPECT_EQ(bases(saved), (Bases{"presumed-birth", "adoptive"}));
  // Each relation is shown in a family of its own, and takes only its own
  // family's basis.
  ASSERT_EQ(tree.gedcom().families().size(), 2U);
  for (const auto& [id, written] : {std::pair<std::string, Bases>{"@F1@", {"foster", "adoptive"}},
                                    std::pair<std::string, Bases>{"@F2@", {"presumed-birth", "foster"}}}) {
    SCOPED_TRACE(id);
    const GedcomDocument fostered =
        withFamily(tree.gedcom(), id, [](auto& f) { f.parentageBasis.insertOrAssign("@A@|@B@", "foster"); });
    ASSERT_NO_THROW(saved = save(tree, fostered));
    EXPECT_EQ(bases(saved), written);
    const PvoxTree reloaded = PvoxGenealogyReader::load(saved);
    EXPECT_EQ(reloaded.gedcom().families().size(), 2U);
  }
  // Taking the child out of one of the two families drops that family's
  // relation, which the other family's link does not hide: the save is
  // refused, as for any link dropped while both people stay.
  const GedcomDocument takenOut = withFamily(tree.gedcom(), "@F2@", [](auto& f) { f.childrenIds.clear(); });
  EXPECT_THROW(save(tree, takenOut), PvoxDataLossException);
}

// A basis the user states is written even when it makes a loop, and the gate
// then refuses the save for it.
TEST(PvoxSaveReload, AStatedBiologicalBasisThatMakesALoopIsRefused) {
  const PvoxTree tree = PvoxGenealogyReader::load(
      "genealogy { persons { a {} }, relations [ { type :parent-of, from -> @person/a, to -> @person/a } ] }\n");
  ASSERT_EQ(tree.gedcom().families().size(), 1u);
  const GedcomDocument stated = withFamily(tree.gedcom(), tree.gedcom().families().begin()->first, [](auto& f) {
    f.parentageBasis.insertOrAssign("@A@|@A@", "genetic");
  });
  try {
    save(tree, stated);
    FAIL() << "a loop the user stated was saved";
  } catch (const PvoxGateException& refused) {
    EXPECT_NE(std::string(refused.what()).find("@person/a is among their own ancestors"), std::string::npos)
        << refused.what();
  }
}

// ---- Violations the document had ----------------------------------------------------

// A save that drops list items (a removed person's relations, a picture's
// framing rows) moves the violations of the items after them to other
// positions; they are the document's own, and do not refuse the save.
TEST(PvoxSaveReload, ViolationsTheDocumentHadStillDoNotRefuseOnceMoved) {
  {
    SCOPED_TRACE("relations");
    const std::string unasserted = "{ type :spouse-of, from -> @person/p2, to -> @person/p1, formality :civil }";
    const PvoxTree tree = PvoxGenealogyReader::load(
        smith({{"confidence :probable } }\n  ]", "confidence :probable } }\n    " + unasserted + "\n  ]"}}));
    ASSERT_FALSE(tree.report().gate().conforms());
    std::string saved;
    ASSERT_NO_THROW(saved = save(tree, tree.gedcom().withoutIndividual("@P3@")));
    EXPECT_EQ(acc::list(valueAt(pelvox::parse(saved).body, "genealogy"), "relations").size(), 2u);
  }
  {
    SCOPED_TRACE("framing rows");
    const PvoxTree tree = PvoxGenealogyReader::load(
        smith({{"title \"John at the loom\" }]",
                "title \"John at the loom\" }, { of -> @media/m9, title \"lost\" }, { note \"frames nothing\" }]"}}));
    ASSERT_FALSE(tree.report().gate().conforms());
    std::string saved;
    ASSERT_NO_THROW(saved = save(tree, withPerson(tree.gedcom(), "@P1@", [](auto& f) { f.media.clear(); })));
    EXPECT_EQ(acc::list(at(saved, "persons.p1"), "framing").size(), 2u);
  }
}

}  // namespace
