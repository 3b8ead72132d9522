// Places: typing by a PLAC FORM, unlocated places, keys, coordinates, names,
// identifiers and notes of the places section, and the place-of-worship test.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "converter/pvox_conversion.h"

namespace {

namespace svc = pvox_genealogy_service;

// A conversion state with its parsed lines; places are registered by calling
// `placeAt` on the events of the first record.
struct Fixture {
  svc::Parsed parsed;
  svc::Conv conv{"smith.ged", "genealogy/smith/v0", "", "2024-03-07", {}, {}, true};

  // The form stands for the one a file's header would give. It is set before any event is read,
  // since placeAt uses it to decide between typed levels and one unlocated place. Empty means that
  // no such form was stated.
  explicit Fixture(const std::string& gedcom, std::string form = "") {
    parsed = svc::parseGedcom(gedcom);
    conv.placeForm = std::move(form);
  }
  // The place keys of every event of the first record.
  std::vector<std::string> keys() {
    // Calling this also registers the places in conv, so it has to come before section, info or
    // counter are read. It should run once per fixture: names and identifiers are added again at
    // each use of a place.
    std::vector<std::string> out;
    // Every direct child of the record counts as an event here, and one without a usable place
    // adds an empty key. The result lines up with the event lines one to one.
    for (const svc::Node* event : parsed.roots.front()->children) out.push_back(conv.placeAt(*event));
    return out;
  }
  // The whole places section as written.
  std::string section() {
    std::string out;
    // placeOrder lists place texts in the order they were registered and placeKeys turns each text
    // into its key, so blocks come out in that order and not sorted.
    for (const std::string& text : conv.placeOrder) conv.placeBlock(out, text, conv.placeKeys.at(text));
    return out;
  }
  std::int64_t counter(std::string_view name) const {
    const std::int64_t* n = conv.counts.find(name);
    return n ? *n : 0;
  }
};

// The levels of the form are matched to the parts by position: City makes Preston a settlement,
// County makes Lancashire a county, Country makes England a country. Each key is built from the
// part and everything after it.
TEST(Places, AFittingFormGivesAChainOfTypedPlaces) {
  Fixture f("0 @I1@ INDI\n1 BIRT\n2 PLAC Preston, Lancashire, England\n", "City, County, Country");
  EXPECT_EQ(f.keys(), std::vector<std::string>{"preston-lancashire-england"});
  // The country is registered first, so each block's within names a place already written above
  // it.
  EXPECT_EQ(f.conv.placeOrder,
            (std::vector<std::string>{"England", "Lancashire, England", "Preston, Lancashire, England"}));
  // The count is per place string, not per level: three places come from it and the counter rises
  // by one.
  EXPECT_EQ(f.counter("places-typed-by-a-form"), 1);
  const std::string hierarchy =
      "      note \"The hierarchy is the file's own PLAC FORM, read level by level from the country down.\"\n";
  EXPECT_EQ(f.section(),
            "    england {\n      name \"England\"\n      type :country\n      as-recorded [ \"England\" ]\n" +
                hierarchy +
                "    }\n"
                "    lancashire-england {\n      name \"Lancashire\"\n      type :county\n"
                "      within [ | place purpose, | -> @place/england :civil ]\n"
                "      as-recorded [ \"Lancashire, England\" ]\n" +
                hierarchy +
                "    }\n"
                "    preston-lancashire-england {\n      name \"Preston\"\n      type :settlement\n"
                "      within [ | place purpose, | -> @place/lancashire-england :civil ]\n"
                "      as-recorded [ \"Preston, Lancashire, England\" ]\n" +
                hierarchy + "    }\n");
}

// The header's form has three levels and would not fit "Leeds, England". The FORM below the PLAC
// has two and is used in its stead. Both events give the same key, and the second one adds no
// second marker.
TEST(Places, TheFormOnThePlacWinsAndIsKeptAsAMarkerOnce) {
  Fixture f("0 @I1@ INDI\n1 BIRT\n2 PLAC Leeds, England\n3 FORM Town, Country\n1 DEAT\n2 PLAC Leeds, England\n"
            "3 FORM Town, Country\n",
            "City, County, Country");
  EXPECT_EQ(f.keys(), (std::vector<std::string>{"leeds-england", "leeds-england"}));
  EXPECT_EQ(f.conv.info("leeds-england").notes, std::vector<std::string>{"GEDCOM FORM: Town, Country"});
  EXPECT_EQ(f.conv.info("leeds-england").type, "settlement");
}

// The empty first part yields no place of its own. The text is still registered as written, with
// its leading comma, while key and name come from Lancashire, the first part that is filled.
TEST(Places, AMissingTownMakesTheCountyTheMostSpecificLevel) {
  Fixture f("0 @I1@ INDI\n1 BIRT\n2 PLAC , Lancashire, England\n", "City, County, Country");
  EXPECT_EQ(f.keys(), std::vector<std::string>{"lancashire-england"});
  EXPECT_EQ(f.conv.placeOrder, (std::vector<std::string>{"England", ", Lancashire, England"}));
  EXPECT_EQ(f.conv.info("lancashire-england").within, "england");
  EXPECT_EQ(f.conv.info("lancashire-england").name, "Lancashire");
}

// The counter is the name of the reason expected for not using the form, so a case fails if the
// form is turned down on other grounds.
struct UnfitForm {
  const char* name;
  const char* form;
  const char* counter;
};

class FormsThatDoNotApply : public testing::TestWithParam<UnfitForm> {};

// When a form does not apply, nothing is taken from it in part: one place holds the whole string
// as its name, has type :unlocated and no within. The key is the same as with a fitting form.
TEST_P(FormsThatDoNotApply, LeaveOneUnlocatedPlace) {
  Fixture f("0 @I1@ INDI\n1 BIRT\n2 PLAC Preston, Lancashire, England\n", GetParam().form);
  EXPECT_EQ(f.keys(), std::vector<std::string>{"preston-lancashire-england"});
  EXPECT_EQ(f.counter(GetParam().counter), 1);
  EXPECT_EQ(f.counter("places-typed-by-a-form"), 0);
  EXPECT_EQ(f.section(),
            "    preston-lancashire-england {\n      name \"Preston, Lancashire, England\"\n      type :unlocated\n"
            "      as-recorded [ \"Preston, Lancashire, England\" ]\n    }\n");
}

// Each form misses one condition: the last level must be a country, every level must be a known
// word, and there must be as many levels as parts. "City, Country" has two levels for the three
// parts of the string.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormsThatDoNotApply,
    testing::Values(UnfitForm{"NoCountryOnTop", "City, County, Region", "place-forms-with-no-country-at-the-top"},
                    UnfitForm{"UnknownLevel", "Town, Shire, Kingdom", "place-forms-with-a-level-not-known"},
                    UnfitForm{"TooFewLevels", "City, Country", "place-forms-that-do-not-fit-the-string"}),
    [](const testing::TestParamInfo<UnfitForm>& info) { return std::string(info.param.name); });

// "PARIS" is a different text whose key is already taken, so it gets paris-x. "?" leaves nothing
// for a key and is numbered as the third new text. " Paris " is trimmed and meets the first entry
// again. A blank PLAC and an event without one both give an empty key.
TEST(Places, KeysOfUnformedPlaces) {
  Fixture f("0 @I1@ INDI\n1 BIRT\n2 PLAC Paris\n1 DEAT\n2 PLAC PARIS\n1 BURI\n2 PLAC ?\n1 CHR\n2 PLAC  Paris \n"
            "1 RESI\n2 PLAC   \n1 CENS\n");
  EXPECT_EQ(f.keys(), (std::vector<std::string>{"paris", "paris-x", "place-3", "paris", "", ""}));
  EXPECT_EQ(f.counter("unnameable-place"), 1);
  // 89 is the length of the expected block, so the two have to change together.
  EXPECT_EQ(f.section().substr(0, 89),
            "    paris {\n      name \"Paris\"\n      type :unlocated\n      as-recorded [ \"Paris\" ]\n    }\n");
}

struct MapCase {
  const char* name;
  const char* lati;
  const char* longi;
  const char* coordinates;  // "" when the MAP does not read
};

class Maps : public testing::TestWithParam<MapCase> {};

// An empty latitude or longitude leaves its line out of the MAP altogether. A MAP that reads gives
// coordinates and no notes; one that does not gives no coordinates and its lines are kept as
// notes, the MAP line first and LATI next.
TEST_P(Maps, ReadOrAreCarriedAsMarkers) {
  const MapCase& c = GetParam();
  std::string gedcom = "0 @I1@ INDI\n1 BIRT\n2 PLAC London\n3 MAP\n";
  if (*c.lati) gedcom += std::string("4 LATI ") + c.lati + "\n";
  if (*c.longi) gedcom += std::string("4 LONG ") + c.longi + "\n";
  Fixture f(gedcom);
  f.keys();
  const svc::PlaceInfo& info = f.conv.info("london");
  EXPECT_EQ(info.coordinates, c.coordinates);
  if (*c.coordinates) {
    EXPECT_EQ(f.counter("coordinates"), 1);
    EXPECT_TRUE(info.notes.empty());
  } else {
    ASSERT_FALSE(info.notes.empty());
    EXPECT_EQ(info.notes.front(), "GEDCOM MAP");
    if (*c.lati) {
      EXPECT_EQ(info.notes[1], std::string("GEDCOM MAP.LATI: ") + c.lati);
    }
  }
}

// S and W make the number negative. Precision follows the value with more decimals: 51.5 and
// 0.12345 give 0.00001. Digits are kept as text, so S033.80 loses its leading zero but keeps the
// last one and counts two decimals. A sign after the letter, a plus, an exponent, a bare trailing
// point or a missing number makes the whole MAP unreadable.
INSTANTIATE_TEST_SUITE_P(
    Cases, Maps,
    testing::Values(
        MapCase{"LongitudeFiner", "N51.5", "W0.12345",
                "latitude 51.5, longitude -0.12345, datum \"WGS84\", precision 0.00001"},
        MapCase{"EqualLengthsTakeTheLatitude", "N51.5074", "W0.1278",
                "latitude 51.5074, longitude -0.1278, datum \"WGS84\", precision 0.0001"},
        MapCase{"SouthKeepsItsDigits", "S033.80", "E151", "latitude -33.80, longitude 151, datum \"WGS84\", precision 0.01"},
        MapCase{"NoLetterReadAsWritten", "51.5", "e2", "latitude 51.5, longitude 2, datum \"WGS84\", precision 0.1"},
        MapCase{"BareFraction", "N.5", "W0", "latitude 0.5, longitude -0, datum \"WGS84\", precision 0.1"},
        MapCase{"MissingLongitude", "N51.5", "", ""}, MapCase{"SignAfterLetter", "S-33.8", "E151", ""},
        MapCase{"TrailingPoint", "51.", "E1", ""}, MapCase{"PlusSign", "+51.5", "E1", ""},
        MapCase{"Exponent", "N5e1", "E1", ""}, MapCase{"LetterOnly", "N", "E1", ""}),
    [](const testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

// Both events name the same place. The second MAP reads well but differs, and it neither replaces
// the first nor raises the counter.
TEST(Places, OnlyTheFirstReadableMapCounts) {
  Fixture f("0 @I1@ INDI\n1 BIRT\n2 PLAC London\n3 MAP\n4 LATI N51.5\n4 LONG W0.1\n1 DEAT\n2 PLAC London\n3 MAP\n"
            "4 LATI N1\n4 LONG W1\n");
  f.keys();
  EXPECT_EQ(f.conv.info("london").coordinates, "latitude 51.5, longitude -0.1, datum \"WGS84\", precision 0.1");
  EXPECT_EQ(f.counter("coordinates"), 1);
}

// The same sub-lines stand under two events at one place. Names and identifiers are listed once
// per event, hence two equal entries, while an equal note is added only once. LANG directly under
// the PLAC is kept as a marker in the notes.
TEST(Places, NamesAndIdentifiersRepeatPerUseNotesDoNot) {
  const std::string event =
      "2 PLAC London\n3 TRAN Londres\n4 LANG fr\n3 EXID 123\n4 TYPE http://ids.example/\n3 NOTE Big\n3 LANG en\n";
  Fixture f("0 @I1@ INDI\n1 BIRT\n" + event + "1 DEAT\n" + event);
  f.keys();
  const svc::PlaceInfo& info = f.conv.info("london");
  EXPECT_EQ(info.names, (std::vector<std::string>(2, "{ name \"Londres\", language \"fr\" }")));
  EXPECT_EQ(info.identifiers,
            (std::vector<std::string>(2, "{ scheme \"EXID http://ids.example/\", value \"123\" }")));
  EXPECT_EQ(info.notes, (std::vector<std::string>{"Big", "GEDCOM LANG: en"}));
  const std::string section = f.section();
  EXPECT_NE(section.find("      names [ { name \"Londres\", language \"fr\" }, { name \"Londres\", language \"fr\" } ]\n"),
            std::string::npos)
      << section;
  // The search text leaves the closing quote off, because the LANG marker follows "Big" within the
  // same note.
  EXPECT_NE(section.find("      note \"Big"), std::string::npos) << section;
}

// A word only has to begin like one of the known ones, in upper or lower case, so Churchill and
// Templeton count too. A true result therefore speaks of the wording and does not prove that the
// place is a church.
TEST(Places, PlacesOfWorship) {
  for (const char* text : {"St Mary's Church, Preston", "Saint-Denis", "Holy Trinity Parish", "Churchill",
                           "Templeton", "st. Ives", "the Meeting House", "ABBEY road"}) {
    EXPECT_TRUE(svc::religiousPlace(text)) << text;
  }
  // St has to be a word with something after it, so Stockport, Stanford and a lone "St" do not
  // count. Westminster and East show that a match inside or at the end of a word is not enough.
  for (const char* text : {"Stockport", "Stanford", "Westminster", "East", "St", ""}) {
    EXPECT_FALSE(svc::religiousPlace(text)) << text;
  }
}

// Empty parts have to survive because form levels are matched by position; dropping one would
// shift the rest. Three commas give four trimmed parts, and an empty string gives one empty part,
// not an empty list.
TEST(Places, SplitCommasKeepsEmptyParts) {
  EXPECT_EQ(svc::splitCommas(" a ,, b,"), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(svc::splitCommas(""), std::vector<std::string>{""});
}

}  // namespace
