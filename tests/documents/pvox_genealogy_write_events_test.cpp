// The events, places and relations passes of the genealogy document write,
// and the date-block translation.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "gedcom/pvox_genealogy_dates.h"
#include "gate/pvox_gate.h"
#include "documents/pvox_genealogy_access.h"
#include "documents/pvox_genealogy_reader.h"
#include "documents/pvox_genealogy_write.h"
#include "documents/pvox_genealogy_fixtures.h"

namespace {

namespace acc = pvox_genealogy_reader::detail;
using pelvox::ValuePtr;

// A family: i1 and i2 married (a marriage event and a civil union whose began
// year differs from the event), their child i3 whose birth event names the
// mother first, i4 unrelated. Two places share the name Springfield; i1's
// birth has a place the load cannot read (a text) and i4's birth a date it
// cannot read (a range without its end). i1 has a residence and a burial
// keyed i1-death and i1-death-2.
constexpr std::string_view kDocument = R"pvox(%pelvox 0 genealogy/test/v0

genealogy {
  conforms -> @vocab/genealogy/v0
  persons {
    i1 { unifies { of [-> @persona/i1] }, names [{ parts [{ part "John", type :given }, { part "Smith", type :family }] }] }
    i2 { unifies { of [-> @persona/i2] }, names [{ parts [{ part "Mary", type :given }, { part "Jones", type :family }] }] }
    i3 { unifies { of [-> @persona/i3] }, names [{ parts [{ part "Tom", type :given }, { part "Smith", type :family }] }] }
    i4 { unifies { of [-> @persona/i4] }, names [{ parts [{ part "Ann", type :given }, { part "Brown", type :family }] }] }
  }
  personas {
    i1 { sex-as-recorded "M" }
    i2 { sex-as-recorded "F" }
    i3 { sex-as-recorded "M" }
    i4 { sex-as-recorded "F" }
  }
  places {
    london { name "London" }
    spring1 { name "Springfield" }
    spring2 { name "Springfield" }
    farm { type :unlocated }
  }
  events {
    i1-birth {
      type :birth
      participants [{ who -> @person/i1, role :subject }]
      date { calendar :gregorian, form :in, value 1820 }
      place "Somewhere"
    }
    i2-birth {
      type :birth
      participants [{ who -> @person/i2, role :subject }]
      date { calendar :gregorian, form :on, value 1825-02-03 }
      place -> @place/london
    }
    -- the child's birth names the mother first
    i3-birth {
      type :birth
      participants [{ who -> @person/i2, role :mother }, { who -> @person/i3, role :subject }]
      date { calendar :julian, form :on, value 1850-01-05, as-written "@#DJULIAN@ 5 JAN 1850", note "kept" }
      place -> @place/spring1
    }
    i4-birth {
      type :birth
      participants [{ who -> @person/i4, role :subject }, { who -> @persona/i4, role :informant }]
      date { calendar :gregorian, form :between, earliest 1830 }
      place -> @place/farm
    }
    e0 { type :residence, participants [] }
    i1-death { type :residence, participants [{ who -> @person/i1, role :subject }] }
    i1-death-2 { type :burial, participants [{ who -> @person/i1, role :subject }] }
    m1 {
      type :marriage
      participants [{ who -> @person/i1, role :spouse }, { who -> @person/i2, role :spouse }]
      date { calendar :gregorian, form :on, value 1848-06-01 }
      place -> @place/london
    }
  }
  relations [
    { type :spouse-of, from -> @person/i1, to -> @person/i2, formality :civil, began { calendar :gregorian, form :in, value 1847 } }
    { type :parent-of, from -> @person/i1, to -> @person/i3, basis :presumed-birth }
    { type :parent-of, from -> @person/i2, to -> @person/i3, basis :presumed-birth }
  ]
}
)pvox";

PvoxWriteEffects effects() {
  PvoxWriteEffects effects;
  effects.today = [] { return CalendarDate{2026, 3, 5}; };
  effects.uuid4 = [n = 0]() mutable {
    std::string tail = std::to_string(++n);
    return "00000000-0000-4000-8000-" + std::string(12 - tail.size(), '0') + tail;
  };
  return effects;
}

std::string writeOf(const PvoxTree& tree, const GedcomDocument& doc, bool gate = false) {
  return PvoxGenealogyReader::write(tree, doc, gate, effects());
}

// The genealogy body of a document text.
ValuePtr bodyOf(std::string_view text) {
  const pelvox::PelvoxDocument document = pelvox::parse(text);
  const auto subject = pvox_gate::pvoxSubjectEntry(document.body);
  return subject ? subject->value : nullptr;
}

ValuePtr at(const ValuePtr& value, std::initializer_list<std::string_view> keys) {
  ValuePtr current = value;
  for (std::string_view key : keys) current = acc::get(current, key);
  return current;
}

std::string fmt(const ValuePtr& value) { return value ? pelvox::formatValue(value) : std::string("(absent)"); }

// A value written in the text notation.
ValuePtr parsed(std::string_view valueText) {
  return acc::get(pelvox::parse("%pelvox 0 test/value/v0\n\nv " + std::string(valueText) + "\n").body, "v");
}

// The canonical text of the block a body text describes.
std::string block(std::string_view body) { return fmt(acc::inlineBlock(body)); }

GedcomEvent event(std::optional<std::string> date, std::optional<std::string> place,
                  std::optional<std::int64_t> within = std::nullopt) {
  return GedcomEvent(GedcomEvent::Fields{std::move(date), std::move(place), {}, within});
}

// The model with one person's birth or death replaced (or cleared).
GedcomDocument withEvent(const GedcomDocument& doc, const std::string& id, std::string_view type,
                         std::optional<GedcomEvent> replacement) {
  GedcomIndividual::Fields fields = doc.individuals().at(id).fields();
  (type == "birth" ? fields.birth : fields.death) = std::move(replacement);
  return doc.withIndividual(GedcomIndividual(std::move(fields)));
}

GedcomDocument withPlaceOf(const GedcomDocument& doc, const std::string& id, std::string place) {
  const GedcomEvent birth = *doc.individuals().at(id).birth();
  return withEvent(doc, id, "birth", event(birth.date(), std::move(place), birth.withinYears()));
}

class WriteEvents : public ::testing::Test {
 protected:
  PvoxTree tree = PvoxGenealogyReader::load(kDocument);
  const GedcomDocument& doc = tree.gedcom();
  ValuePtr loaded = bodyOf(kDocument);
};

TEST_F(WriteEvents, AWriteWithoutEditsKeepsEventsPlacesAndRelationsAsStored) {
  const std::string first = writeOf(tree, doc);
  const ValuePtr written = bodyOf(first);
  for (std::string_view section : {"events", "places", "relations"}) {
    EXPECT_EQ(fmt(acc::get(written, section)), fmt(acc::get(loaded, section))) << section;
  }
  // The date and the place the load could not read are still there.
  EXPECT_EQ(fmt(at(written, {"events", "i4-birth", "date"})), block("calendar :gregorian, form :between, earliest 1830"));
  EXPECT_EQ(fmt(at(written, {"events", "i1-birth", "place"})), "\"Somewhere\"");
  // The comment before the child's birth stays, and a second write changes nothing.
  EXPECT_NE(first.find("-- the child's birth names the mother first"), std::string::npos);
  const PvoxTree again = PvoxGenealogyReader::load(first);
  EXPECT_EQ(writeOf(again, again.gedcom()), first);
}

TEST_F(WriteEvents, AnUnchangedDateKeepsItsBlockByteForByte) {
  // Only the place of the child's birth changes.
  const ValuePtr written = bodyOf(writeOf(tree, withPlaceOf(doc, "@I3@", "London")));
  EXPECT_EQ(fmt(at(written, {"events", "i3-birth", "date"})), fmt(at(loaded, {"events", "i3-birth", "date"})));
  EXPECT_EQ(fmt(at(written, {"events", "i3-birth", "place"})), "-> @place/london");
  // The mother's own birth is untouched.
  EXPECT_EQ(fmt(at(written, {"events", "i2-birth"})), fmt(at(loaded, {"events", "i2-birth"})));
}

TEST_F(WriteEvents, AChangedDateGetsTheTranslatedBlock) {
  struct Case {
    std::optional<std::string> date;
    std::optional<std::int64_t> within;
    std::string expected;  // block body, or "(absent)"
  };
  const Case cases[] = {
      {"ABT 1850", std::nullopt, "calendar :gregorian, form :about, value 1850, within years 5"},
      {"ABT 1850", 10, "calendar :gregorian, form :about, value 1850, within years 10"},
      {"BET 1849 AND 1851", std::nullopt, "calendar :gregorian, form :between, earliest 1849, latest 1851"},
      {"   ", std::nullopt, "calendar :unknown, form :about, value 0, within years 5, as-written \"   \""},
      // The stored text with a tolerance the block does not state: translated
      // again, and the typed text kept, since the reading would drop the escape.
      {"@#DJULIAN@ 5 JAN 1850", 3,
       "calendar :julian, form :on, value 1850-01-05, as-written \"@#DJULIAN@ 5 JAN 1850\""},
      {std::nullopt, std::nullopt, "(absent)"},
      {"", std::nullopt, "(absent)"},
  };
  for (const Case& c : cases) {
    const GedcomDocument edited = withEvent(doc, "@I3@", "birth", event(c.date, "Springfield", c.within));
    const ValuePtr date = at(bodyOf(writeOf(tree, edited)), {"events", "i3-birth", "date"});
    EXPECT_EQ(fmt(date), c.expected == "(absent)" ? c.expected : block(c.expected)) << c.date.value_or("(none)");
  }
}

TEST_F(WriteEvents, AnInjectedDateTranslationIsUsed) {
  PvoxWriteEffects injected = effects();
  std::string asked;
  injected.dateBlockBody = [&](std::string_view text, std::int64_t within) -> std::optional<std::string> {
    asked = std::string(text) + "|" + std::to_string(within);
    return "calendar :gregorian, form :in, value 1999";
  };
  const GedcomDocument edited = withEvent(doc, "@I3@", "birth", event("ABT 1850", "Springfield"));
  const ValuePtr written = bodyOf(PvoxGenealogyReader::write(tree, edited, false, injected));
  EXPECT_EQ(asked, "ABT 1850|5");
  // The block's reading is not the typed text, so the typed text rides along.
  EXPECT_EQ(fmt(at(written, {"events", "i3-birth", "date"})),
            block("calendar :gregorian, form :in, value 1999, as-written \"ABT 1850\""));

  // A body that does not parse ends the write with the parse error.
  injected.dateBlockBody = [](std::string_view, std::int64_t) -> std::optional<std::string> { return "value {"; };
  EXPECT_THROW(PvoxGenealogyReader::write(tree, edited, false, injected), pelvox::PelvoxException);
}

TEST_F(WriteEvents, TheMothersEditNeverLandsInHerChildsBirth) {
  const GedcomDocument edited = withEvent(doc, "@I2@", "birth", event("1826", "London"));
  const ValuePtr written = bodyOf(writeOf(tree, edited));
  EXPECT_EQ(fmt(at(written, {"events", "i2-birth", "date"})), block("calendar :gregorian, form :in, value 1826"));
  EXPECT_EQ(fmt(at(written, {"events", "i3-birth"})), fmt(at(loaded, {"events", "i3-birth"})));

  // Without a birth event of her own, she gets a new one; the child's stays as it is.
  std::string text(kDocument);
  const std::size_t from = text.find("    i2-birth {");
  text.erase(from, text.find("    -- the child's") - from);
  const PvoxTree withoutHers = PvoxGenealogyReader::load(text);
  const ValuePtr rewritten =
      bodyOf(writeOf(withoutHers, withEvent(withoutHers.gedcom(), "@I2@", "birth", event("1826", "London"))));
  EXPECT_EQ(fmt(at(rewritten, {"events", "i3-birth"})), fmt(at(loaded, {"events", "i3-birth"})));
  EXPECT_EQ(fmt(at(rewritten, {"events", "i2-birth", "date"})), block("calendar :gregorian, form :in, value 1826"));
}

TEST_F(WriteEvents, ANewDeathTakesTheFirstFreeKeyAndCitesItsRecord) {
  const GedcomDocument edited = withEvent(doc, "@I1@", "death", event("1 JAN 1890", "London"));
  const ValuePtr written = bodyOf(writeOf(tree, edited));
  const ValuePtr death = at(written, {"events", "i1-death-3"});
  ASSERT_TRUE(death);
  EXPECT_EQ(fmt(death), fmt(acc::inlineBlock(R"(type :death
      participants [@participant/00000000-0000-4000-8000-000000000001 { who -> @person/i1, role :subject }]
      of-record -> @record/veldra-i1-death
      assertion {
        from [@evidence/00000000-0000-4000-8000-000000000002 {
          record -> @record/veldra-i1-death, says "Entered in veldra: the death of i1, 1 JAN 1890, London"
          bearing :supports, originality :authored, informant :undetermined, directness :direct
        }]
        confidence :possible
      }
      date { calendar :gregorian, form :on, value 1890-01-01 }
      place -> @place/london)")));
  EXPECT_EQ(acc::text(at(written, {"records", "veldra-i1-death"}), "transcription"),
            "Entered in veldra: the death of i1, 1 JAN 1890, London");
  // The two stored events keyed i1-death and i1-death-2 are untouched.
  EXPECT_EQ(fmt(at(written, {"events", "i1-death"})), fmt(at(loaded, {"events", "i1-death"})));
  EXPECT_EQ(fmt(at(written, {"events", "i1-death-2"})), fmt(at(loaded, {"events", "i1-death-2"})));
}

// The event and its people stay; the date and place the model no longer has go.
TEST_F(WriteEvents, ABirthRemovedInTheModelLosesItsDateAndPlace) {
  const ValuePtr written = bodyOf(writeOf(tree, withEvent(doc, "@I2@", "birth", std::nullopt)));
  EXPECT_EQ(acc::get(at(written, {"events", "i2-birth"}), "date"), nullptr);
  EXPECT_EQ(acc::get(at(written, {"events", "i2-birth"}), "place"), nullptr);
  EXPECT_EQ(fmt(at(written, {"events", "i2-birth", "participants"})),
            fmt(at(loaded, {"events", "i2-birth", "participants"})));
}

TEST_F(WriteEvents, PlaceKeysOfNewPlaceTexts) {
  struct Case {
    std::string place;
    std::string key;
  };
  const Case cases[] = {
      {"St. Mary's, London", "st-mary-s-london"},
      {"1 High St", "n1-high-st"},
      {"?!", "place-6"},  // five texts are mapped before it
      {"London", "london"},
      {"Springfield", "spring2"},  // two stored places share the name: the later
      {"farm", "farm"},            // a stored place without a name goes by its key
      {"Spring 1", "spring-1"},
      {"SPRING1!", "spring1-x"},  // the key of a stored place is not taken again
      {"Spring1", "spring1-x-x"},
  };
  GedcomDocument model = GedcomDocument::empty();
  int n = 0;
  for (const Case& c : cases) {
    GedcomIndividual::Fields fields;
    fields.id = "@I" + std::to_string(++n) + "@";
    fields.birth = event(std::nullopt, c.place);
    model = model.withIndividual(GedcomIndividual(std::move(fields)));
  }
  const acc::PlaceKeys keys = acc::placeKeys(acc::map(loaded), model);
  for (const Case& c : cases) {
    const std::string* key = keys.find(c.place);
    ASSERT_NE(key, nullptr) << c.place;
    EXPECT_EQ(*key, c.key) << c.place;
  }

  // The places pass adds the texts no stored place is named by.
  const ValuePtr written = bodyOf(writeOf(tree, withPlaceOf(doc, "@I3@", "St. Mary's, London")));
  EXPECT_EQ(fmt(at(written, {"places", "st-mary-s-london"})),
            block(R"(name "St. Mary's, London", type :unlocated, as-recorded ["St. Mary's, London"])"));
  EXPECT_EQ(fmt(at(written, {"events", "i3-birth", "place"})), "-> @place/st-mary-s-london");
  EXPECT_EQ(acc::map(acc::get(written, "places"))->size(), 5u);
}

TEST_F(WriteEvents, WhereStoredPlacesShareANameAnUntouchedEventKeepsItsPlace) {
  // The child's birth names the first Springfield; only its date changes.
  const GedcomEvent birth = *doc.individuals().at("@I3@").birth();
  EXPECT_EQ(birth.place(), "Springfield");
  const ValuePtr written =
      bodyOf(writeOf(tree, withEvent(doc, "@I3@", "birth", event("1851", birth.place(), birth.withinYears()))));
  EXPECT_EQ(fmt(at(written, {"events", "i3-birth", "place"})), "-> @place/spring1");
  // A place typed as Springfield goes to the later of the two.
  const ValuePtr moved = bodyOf(writeOf(tree, withPlaceOf(doc, "@I2@", "Springfield")));
  EXPECT_EQ(fmt(at(moved, {"events", "i2-birth", "place"})), "-> @place/spring2");
}

TEST_F(WriteEvents, AFieldTheLoadCouldNotReadSurvivesAnEditOfTheOther) {
  // i4's date is unreadable: changing her place keeps it.
  const ValuePtr a = bodyOf(writeOf(tree, withPlaceOf(doc, "@I4@", "London")));
  EXPECT_EQ(fmt(at(a, {"events", "i4-birth", "date"})), fmt(at(loaded, {"events", "i4-birth", "date"})));
  EXPECT_EQ(fmt(at(a, {"events", "i4-birth", "place"})), "-> @place/london");
  // i1's place is unreadable: changing his date keeps it; clearing it in the model removes it.
  const ValuePtr b = bodyOf(writeOf(tree, withEvent(doc, "@I1@", "birth", event("1821", std::nullopt))));
  EXPECT_EQ(fmt(at(b, {"events", "i1-birth", "place"})), "\"Somewhere\"");
  EXPECT_EQ(fmt(at(b, {"events", "i1-birth", "date"})), block("calendar :gregorian, form :in, value 1821"));
  const ValuePtr c = bodyOf(writeOf(tree, withEvent(doc, "@I4@", "birth", event(std::nullopt, "London"))));
  EXPECT_EQ(fmt(at(c, {"events", "i4-birth", "date"})), fmt(at(loaded, {"events", "i4-birth", "date"})));
}

TEST_F(WriteEvents, RemovedPersonsLoseTheirEventsAndParticipations) {
  // i4's birth goes although her persona takes part; the mother leaves her
  // child's birth and the marriage.
  const ValuePtr written =
      bodyOf(writeOf(tree, doc.withoutIndividual("@I4@").withoutIndividual("@I2@")));
  EXPECT_FALSE(at(written, {"events", "i4-birth"}));
  EXPECT_EQ(fmt(at(written, {"events", "e0"})), fmt(at(loaded, {"events", "e0"})));
  EXPECT_FALSE(at(written, {"events", "i2-birth"}));
  EXPECT_EQ(fmt(at(written, {"events", "i3-birth", "participants"})), fmt(parsed("[{ who -> @person/i3, role :subject }]")));
  EXPECT_EQ(fmt(at(written, {"events", "m1", "participants"})), fmt(parsed("[{ who -> @person/i1, role :spouse }]")));
  // The couple's union goes with her; the father's link to the child stays.
  EXPECT_EQ(fmt(acc::get(written, "relations")),
            fmt(parsed("[{ type :parent-of, from -> @person/i1, to -> @person/i3, basis :presumed-birth }]")));
}

TEST_F(WriteEvents, AMarriageEditRewritesTheEventAndTheUnionsBegan) {
  const GedcomFamily& family = doc.families().at("@F1@");
  EXPECT_EQ(family.marriage()->date(), "1 JUN 1848");
  const GedcomFamily edited = family.copyWith({.marriage = event("1849", "London")});
  const ValuePtr written = bodyOf(writeOf(tree, doc.withFamily(edited)));
  EXPECT_EQ(fmt(at(written, {"events", "m1", "date"})), block("calendar :gregorian, form :in, value 1849"));
  const auto relations = acc::list(written, "relations");
  ASSERT_EQ(relations.size(), 3u);
  EXPECT_EQ(fmt(acc::get(relations[0], "began")), block("calendar :gregorian, form :in, value 1849"));
  // Without the edit the began year, which differs from the event, stays (first test).
}

// A loaded couple without a marriage event keeps a typed marriage date in its
// union's `began`; what `began` cannot hold (a place, or no `began` at all)
// gets a marriage event of its own.
TEST(WriteRelations, AMarriageWithoutItsEventGoesToTheUnionsBeganOrANewEvent) {
  std::string text(kDocument);
  const std::size_t from = text.find("    m1 {");
  text.erase(from, text.find("  }\n  relations") - from);
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  const GedcomFamily& family = tree.gedcom().families().at("@F1@");
  EXPECT_EQ(family.marriage()->date(), "1847");
  const ValuePtr dated =
      bodyOf(writeOf(tree, tree.gedcom().withFamily(family.copyWith({.marriage = event("1849", std::nullopt)}))));
  EXPECT_EQ(fmt(acc::get(acc::list(dated, "relations")[0], "began")),
            block("calendar :gregorian, form :in, value 1849"));
  EXPECT_EQ(fmt(acc::get(dated, "events")), fmt(acc::get(bodyOf(text), "events")));

  const ValuePtr placed =
      bodyOf(writeOf(tree, tree.gedcom().withFamily(family.copyWith({.marriage = event("1849", "London")}))));
  EXPECT_EQ(acc::eventOwners(at(placed, {"events", "i1-marriage"})), (std::vector<std::string>{"i1", "i2"}));
  EXPECT_EQ(acc::ref(at(placed, {"events", "i1-marriage"}), "place", "place"), "london");

  // A union without `began` gets none; the marriage is an event.
  const std::string began = ", began { calendar :gregorian, form :in, value 1847 }";
  text.erase(text.find(began), began.size());
  const PvoxTree plain = PvoxGenealogyReader::load(text);
  const GedcomFamily edited = plain.gedcom().families().at("@F1@").copyWith({.marriage = event("1849", std::nullopt)});
  const ValuePtr written = bodyOf(writeOf(plain, plain.gedcom().withFamily(edited)));
  EXPECT_EQ(acc::get(acc::list(written, "relations")[0], "began"), nullptr);
  EXPECT_EQ(fmt(at(written, {"events", "i1-marriage", "date"})), block("calendar :gregorian, form :in, value 1849"));
}

TEST_F(WriteEvents, ANewCoupleWithoutFormalityGetsAnUndeterminedUnion) {
  GedcomFamily::Fields fields;
  fields.id = "@F9@";
  fields.husbandId = "@I3@";
  fields.wifeId = "@I4@";
  const ValuePtr written = bodyOf(writeOf(tree, doc.withFamily(GedcomFamily(std::move(fields)))));
  const auto relations = acc::list(written, "relations");
  ASSERT_EQ(relations.size(), acc::list(loaded, "relations").size() + 1);
  EXPECT_EQ(acc::symbol(relations.back(), "type"), "spouse-of");
  EXPECT_EQ(acc::ref(relations.back(), "from", "person"), "i3");
  EXPECT_EQ(acc::ref(relations.back(), "to", "person"), "i4");
  EXPECT_EQ(acc::symbol(relations.back(), "formality"), "undetermined");
}

TEST(WriteRelations, AUnionWhoseFormalityTheLoadCouldNotReadIsKept) {
  std::string text(kDocument);
  const std::string civil = " formality :civil,";
  text.erase(text.find(civil), civil.size());
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  EXPECT_FALSE(tree.gedcom().families().at("@F1@").formality());
  // The union's missing formality was a violation at load; the save keeps the union.
  const std::string written = PvoxGenealogyReader::write(tree, tree.gedcom(), true, effects());
  EXPECT_EQ(fmt(acc::get(bodyOf(written), "relations")), fmt(acc::get(bodyOf(text), "relations")));
  // Clearing a formality the load read drops the union, and the gate refuses that.
  const PvoxTree civilTree = PvoxGenealogyReader::load(kDocument);
  GedcomFamily::Fields cleared = civilTree.gedcom().families().at("@F1@").fields();
  cleared.formality.reset();
  EXPECT_THROW(PvoxGenealogyReader::write(civilTree, civilTree.gedcom().withFamily(GedcomFamily(cleared)), true,
                                          effects()),
               PvoxDataLossException);
}

TEST(WriteEventsGate, NewEventsPlacesAndRelationsAddNoViolation) {
  const PvoxTree tree = PvoxGenealogyReader::load(pvox_genealogy_fixtures::kSmithFamilyDocument);
  ASSERT_TRUE(tree.report().gate().conforms());
  GedcomDocument doc = tree.gedcom();
  // Mary dies at a new place, William's birth becomes approximate, and
  // William marries a new person.
  doc = withEvent(doc, "@P2@", "death", event("ABT 1890", "St. Mary's, London"));
  doc = withEvent(doc, "@P3@", "birth", event("ABT 1846", "Ashby"));
  GedcomIndividual::Fields jane;
  jane.id = "@I9@";
  jane.givenName = "Jane";
  jane.sex = "F";
  jane.spouseFamilyIds = {"@F9@"};
  doc = doc.withIndividual(GedcomIndividual(std::move(jane)));
  GedcomFamily::Fields couple;
  couple.id = "@F9@";
  couple.husbandId = "@P3@";
  couple.wifeId = "@I9@";
  couple.formality = "religious";
  couple.marriage = event("12 MAY 1870", "Ashby");
  doc = doc.withFamily(GedcomFamily(std::move(couple)));

  const std::string text = writeOf(tree, doc, true);
  const ValuePtr written = bodyOf(text);
  EXPECT_EQ(fmt(at(written, {"events", "p2-death", "date"})),
            block("calendar :gregorian, form :about, value 1890, within years 5"));
  EXPECT_EQ(fmt(at(written, {"events", "p2-death", "place"})), "-> @place/st-mary-s-london");
  EXPECT_EQ(fmt(at(written, {"events", "e5", "date"})),
            block("calendar :gregorian, form :about, value 1846, within years 5"));
  EXPECT_EQ(acc::ref(at(written, {"events", "p3-marriage"}), "place", "place"), "ashby");
  EXPECT_EQ(acc::list(written, "relations").size(), 4u);
  // Written again without edits, nothing changes.
  const PvoxTree again = PvoxGenealogyReader::load(text);
  EXPECT_EQ(PvoxGenealogyReader::write(again, again.gedcom(), true, effects()), text);
}

// ---- The date-block translation ------------------------------------------

TEST(DateBlockBody, ReadsTheCommonGedcomDateForms) {
  struct Case {
    std::string_view text;
    std::int64_t within;
    std::optional<std::string_view> body;
  };
  const Case cases[] = {
      {"5 JAN 1900", 5, "calendar :gregorian, form :on, value 1900-01-05"},
      {"JAN 1900", 5, "calendar :gregorian, form :in, value 1900-01"},
      {"1900", 5, "calendar :gregorian, form :in, value 1900"},
      {"900", 5, "calendar :gregorian, form :in, value 900"},
      {"MAR 900", 5, "calendar :gregorian, form :in, value 0900-03"},
      {"January 5th 1900", 5, "calendar :gregorian, form :on, value 1900-01-05"},
      {"5 Sept. 1900", 5, "calendar :gregorian, form :on, value 1900-09-05"},
      {"ABT 1900", 5, "calendar :gregorian, form :about, value 1900, within years 5"},
      {"abt 1900", 10, "calendar :gregorian, form :about, value 1900, within years 10"},
      {"ABOUT 1900", 0, "calendar :gregorian, form :about, value 1900"},
      {"EST 1900", 5, "calendar :gregorian, form :about, value 1900, within years 5"},
      {"CAL 1900", 5, "calendar :gregorian, form :in, value 1900"},
      {"BEF 1900", 5, "calendar :gregorian, form :before, value 1900"},
      {"AFTER 3 MAR 1900", 5, "calendar :gregorian, form :after, value 1900-03-03"},
      {"BET 1900 AND 1910", 5, "calendar :gregorian, form :between, earliest 1900, latest 1910"},
      {"FROM 1900 TO 1910", 5, "calendar :gregorian, form :between, earliest 1900, latest 1910"},
      {"FROM 1900", 5, "calendar :gregorian, form :after, value 1900"},
      {"TO 1910", 5, "calendar :gregorian, form :before, value 1910"},
      {"@#DJULIAN@ 5 JAN 1700", 5, "calendar :julian, form :on, value 1700-01-05"},
      {"@#DROMAN@ 5 JAN 1700", 5,
       "calendar :regnal, form :on, value 1700-01-05, as-written \"@#DROMAN@ 5 JAN 1700\""},
      {"11 FEB 1750/51", 5, "calendar :julian, form :on, value 1751-02-11, as-written \"11 FEB 1750/51\""},
      {"1699/00", 5, "calendar :julian, form :in, value 1700, as-written \"1699/00\""},
      {"@#DGREGORIAN@ 11 FEB 1750/51", 5, "calendar :gregorian, form :on, value 1751-02-11"},
      {"INT 1900 (about when the war ended)", 5,
       "calendar :gregorian, form :about, value 1900, within years 5, as-written \"INT 1900 (about when the war "
       "ended)\""},
      {"INT 1900", 5, "calendar :gregorian, form :about, value 1900, within years 5"},
      {"(spring, year unknown)", 5,
       "calendar :unknown, form :about, value 0, within years 5, as-written \"(spring, year unknown)\""},
      {"Easter 1900", 0, "calendar :unknown, form :about, value 0, within years 0, as-written \"Easter 1900\""},
      {"ABT1900", 5, "calendar :unknown, form :about, value 0, within years 5, as-written \"ABT1900\""},
      {"1752/53", 5, "calendar :unknown, form :about, value 0, within years 5, as-written \"1752/53\""},
      {"  say \"1900\" \\ ", 5,
       "calendar :unknown, form :about, value 0, within years 5, as-written \"say \\\"1900\\\" \\\\\""},
      {"   ", 5, std::nullopt},
      {"", 5, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> body = pvox_genealogy_dates::dateBlockBody(c.text, c.within);
    ASSERT_EQ(body.has_value(), c.body.has_value()) << c.text;
    if (!body) continue;
    EXPECT_EQ(*body, *c.body) << c.text;
    // Every body parses as a block, and the load reads the date back.
    const ValuePtr date = acc::inlineBlock(*body);
    EXPECT_TRUE(acc::dateString(date)) << c.text;
  }
}

TEST(DateBlockBody, TheLoadReadsTheDateItWasGiven) {
  for (std::string_view text : {"5 JAN 1900", "ABT 1850", "BET 1900 AND MAR 1910", "BEF 1900", "AFT 1900"}) {
    EXPECT_EQ(acc::dateString(acc::inlineBlock(*pvox_genealogy_dates::dateBlockBody(text, 5))), text);
  }
}

}  // namespace
