/*
 * Pins the JSON form of the document models: which keys are written, in which order, and what
 * reading accepts or refuses. The round-trip tests build a model, compare its JSON, add the
 * gedcomId that toJson() leaves out, read it with fromServerData() and compare again. The
 * remaining tests give hand-written JSON to the readers. Two rules run through them: a missing or
 * null field reads as absent, while a value of the wrong type throws ModelJsonException, apart
 * from a few lenient media keys.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/gedcom_document.h"

namespace {

using Json = ModelJson;

// Collects the keys in the order the object holds them, so that a test can check the order apart
// from the values.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Names and family lists are written even when empty, while other unset fields are left out. The
// id is absent as well, which is why the tests below add gedcomId before reading.
TEST(ModelJson, EmptyIndividualWritesExactlyItsFourKeys) {
  const GedcomIndividual person(GedcomIndividual::Fields{.id = "@I1@"});
  EXPECT_EQ(person.toJson().dump(), R"({"givenName":"","surname":"","spouseFamilyIds":[],"childFamilyIds":[]})");
}

TEST(ModelJson, IndividualWritesKeysInOrderAndReadsBack) {
  // Nearly every media field is set, so that a forgotten key shows up. The title is empty and the
  // bytes are filled on purpose: neither may appear in the JSON.
  const auto media = GedcomMedia(GedcomMedia::Fields{
      .file = "a.jpg",
      .form = "jpg",
      .title = "",
      .key = "k",
      .mediaType = "image/jpeg",
      .digest = "sha256:00",
      .bytes = std::make_shared<const std::string>("bytes"),
      .crop = MediaCrop(MediaCrop::Fields{.left = 0.25}),
      .pixelCrop = PixelCrop(PixelCrop::Fields{.top = 5, .width = 9}),
      .primary = true,
      .linkTitle = "lt",
      .linkNote = "ln",
  });
  const GedcomIndividual person(GedcomIndividual::Fields{
      .id = "@I1@",
      .givenName = "Ann",
      .surname = "Bell",
      .sex = "F",
      .birth = GedcomEvent(GedcomEvent::Fields{.extraLines = {"2 SOUR @S1@"}}),
      .death = GedcomEvent(GedcomEvent::Fields{.date = "1950", .place = "", .withinYears = 2}),
      .spouseFamilyIds = {"@F1@"},
      .childFamilyIds = {"@F2@"},
      .notes = "n",
      .changeDate = "1 JAN 2000",
      .changeNotes = {"c"},
      .media = {media},
      .nameValue = "Ann /Bell/",
      .nameExtraLines = {"2 NICK Nan"},
      .extraLines = {"1 OCCU x"},
  });
  const Json json = person.toJson();
  // The birth has neither date nor place, so it is not written.
  EXPECT_EQ(keysOf(json), (std::vector<std::string>{"givenName", "surname", "sex", "death", "spouseFamilyIds",
                                                    "childFamilyIds", "notes", "changeDate", "changeNotes", "media",
                                                    "nameValue", "nameExtraLines", "extraLines"}));
  // The place was given as an empty text and is skipped like an absent one.
  EXPECT_EQ(json["death"].dump(), R"({"date":"1950","withinYears":2})");
  EXPECT_EQ(json["media"][0].dump(),
            R"({"file":"a.jpg","form":"jpg","key":"k","mediaType":"image/jpeg","digest":"sha256:00",)"
            R"("crop":{"left":0.25},"pixelCrop":{"top":5,"width":9},"primary":true,"linkTitle":"lt","linkNote":"ln"})");

  // The id is put first here by building a new object, whereas the family test adds it at the end.
  // Reading must work either way.
  Json withId = Json::object();
  withId["gedcomId"] = "@I1@";
  // Copies the written keys over in their order, leaving json itself unchanged for the comparison
  // at the end.
  for (const auto& [key, value] : json.items()) withId[key] = value;
  const auto back = GedcomIndividual::fromServerData(withId);
  EXPECT_EQ(back.id(), "@I1@");
  EXPECT_EQ(back.givenName(), "Ann");
  EXPECT_EQ(back.sex(), "F");
  // The birth held just a source line. As it was not written, it cannot come back, so this round
  // trip does not preserve such an event.
  EXPECT_FALSE(back.birth());
  ASSERT_TRUE(back.death());
  EXPECT_EQ(back.death()->date(), "1950");
  EXPECT_FALSE(back.death()->place());  // the empty place is not written
  EXPECT_EQ(back.death()->withinYears(), 2);
  EXPECT_EQ(back.spouseFamilyIds(), person.spouseFamilyIds());
  EXPECT_EQ(back.changeNotes(), person.changeNotes());
  EXPECT_EQ(back.nameValue(), person.nameValue());
  EXPECT_EQ(back.nameExtraLines(), person.nameExtraLines());
  EXPECT_EQ(back.extraLines(), person.extraLines());
  // ASSERT guards the access to the first element on the next line.
  ASSERT_EQ(back.media().size(), 1u);
  const auto& m = back.media()[0];
  EXPECT_EQ(m.file(), "a.jpg");
  EXPECT_FALSE(m.title());
  // Picture bytes do not travel in the JSON; the digest and key do.
  EXPECT_FALSE(m.bytes());
  EXPECT_EQ(m.crop(), media.crop());
  EXPECT_EQ(m.pixelCrop(), media.pixelCrop());
  EXPECT_TRUE(m.primary());
  EXPECT_EQ(m.linkTitle(), "lt");
  EXPECT_EQ(m.linkNote(), "ln");
  // Compares the JSON and not the objects, since the empty title, the bytes and the birth are lost
  // on the way by design of the format.
  EXPECT_EQ(back.toJson(), json);
}

TEST(ModelJson, FamilyWritesKeysInOrderAndReadsBack) {
  GedcomFamily::BasisMap basis;
  // The key joins a parent's id and a child's id with a bar. basisFor("@I1@", "@I3@") below finds
  // the entry from the two ids.
  basis.insertOrAssign("@I1@|@I3@", "adoptive");
  const GedcomFamily family(GedcomFamily::Fields{
      .id = "@F1@",
      .husbandId = "@I1@",
      .childrenIds = {"@I3@"},
      .marriage = GedcomEvent(GedcomEvent::Fields{.place = "Leeds"}),
      .extraLines = {"1 DIV Y"},
      .formality = "civil",
      .parentageBasis = basis,
  });
  const Json json = family.toJson();
  EXPECT_EQ(json.dump(),
            R"({"husbandId":"@I1@","childrenIds":["@I3@"],"marriage":{"place":"Leeds"},"extraLines":["1 DIV Y"],)"
            R"("formality":"civil","parentageBasis":{"@I1@|@I3@":"adoptive"}})");
  Json withId = json;
  withId["gedcomId"] = "@F1@";
  const auto back = GedcomFamily::fromServerData(withId);
  EXPECT_EQ(back.id(), "@F1@");
  EXPECT_EQ(back.basisFor("@I1@", "@I3@"), "adoptive");
  EXPECT_EQ(back.toJson(), json);
  // An id alone is enough to read a family; lists and maps that are missing come back empty. When
  // written again, childrenIds appears as an empty list but the empty parentage map is left out.
  const auto bare = GedcomFamily::fromServerData(Json::parse(R"({"gedcomId":"@F2@"})"));
  EXPECT_TRUE(bare.childrenIds().empty());
  EXPECT_TRUE(bare.parentageBasis().empty());
  EXPECT_EQ(bare.toJson().dump(), R"({"childrenIds":[]})");
}

// The lines a model value carries travel with it; forms written before they
// existed read as carrying nothing.
TEST(ModelJson, CarriedLinesTravelWithTheirOwner) {
  // The date carries lines on both sides: those below it and, as the third argument, one that
  // stood before it. The place has no such earlier lines, so its JSON has no "before" key.
  const GedcomEvent marriage(GedcomEvent::Fields{
      .date = "3 JUN 1925",
      .place = "Leeds",
      .lineValue = "civil and church",
      .dateLines = CarriedLines("3 JUN 1925", {"3 NOTE civil"}, {"2 DATE 1 JUN 1925"}),
      .placeLines = CarriedLines("Leeds", {"3 MAP", "4 LATI N53.8"}),
  });
  const GedcomFamily family(GedcomFamily::Fields{
      .id = "@F1@",
      .husbandId = "@I1@",
      .childrenIds = {"@I3@"},
      .marriage = marriage,
      .husbandLines = CarriedLines("@I1@", {"2 _PREF Y"}),
      .childLines = {CarriedLines("@I3@", {"2 _FREL Adopted"})},
  });
  // Carried lines are written with the text of their owner, so the JSON keeps the link between the
  // two: "3 NOTE civil" belongs to "3 JUN 1925", and "2 _FREL Adopted" to the child @I3@.
  const Json json = family.toJson();
  EXPECT_EQ(json.dump(),
            R"({"husbandId":"@I1@","childrenIds":["@I3@"],"marriage":{"date":"3 JUN 1925","place":"Leeds",)"
            R"("lineValue":"civil and church","dateLines":{"owner":"3 JUN 1925","lines":["3 NOTE civil"],)"
            R"("before":["2 DATE 1 JUN 1925"]},"placeLines":{"owner":"Leeds","lines":["3 MAP","4 LATI N53.8"]}},)"
            R"("husbandLines":{"owner":"@I1@","lines":["2 _PREF Y"]},)"
            R"("childLines":[{"owner":"@I3@","lines":["2 _FREL Adopted"]}]})");
  Json withId = json;
  withId["gedcomId"] = "@F1@";
  const GedcomFamily back = GedcomFamily::fromServerData(withId);
  EXPECT_EQ(back.toJson(), json);
  EXPECT_EQ(back.marriage()->dateLines(), marriage.dateLines());
  EXPECT_EQ(back.childLines().front(), family.childLines().front());

  const GedcomIndividual person(GedcomIndividual::Fields{
      .id = "@I1@",
      .givenName = "Ann",
      .notes = "n",
      .media = {GedcomMedia(GedcomMedia::Fields{.file = "a.jpg", .linkLines = {"2 NOTE caption"}})},
      .noteLines = CarriedLines("n", {"2 SOUR @S1@"}),
      .givenNameLines = CarriedLines("Ann", {"3 SOUR @S2@"}),
      .surnameLines = CarriedLines("", {"3 NOTE x"}),
      .changeDateLines = CarriedLines("1 MAR 2018", {"3 TIME 20:26:18"}),
  });
  Json personJson = person.toJson();
  EXPECT_EQ(personJson["media"][0].dump(), R"({"file":"a.jpg","linkLines":["2 NOTE caption"]})");
  EXPECT_EQ(personJson["noteLines"].dump(), R"({"owner":"n","lines":["2 SOUR @S1@"]})");
  personJson["gedcomId"] = "@I1@";
  const GedcomIndividual personBack = GedcomIndividual::fromServerData(personJson);
  EXPECT_EQ(personBack.givenNameLines(), person.givenNameLines());
  // The surname was left empty and so is the owner text of its lines. They must still come back
  // and not be taken for nothing.
  EXPECT_EQ(personBack.surnameLines(), person.surnameLines());
  EXPECT_EQ(personBack.changeDateLines(), person.changeDateLines());
  EXPECT_EQ(personBack.media()[0].linkLines(), (std::vector<std::string>{"2 NOTE caption"}));

  const auto old = GedcomIndividual::fromServerData(Json::parse(R"({"gedcomId":"@I2@","birth":{"date":"1900"}})"));
  EXPECT_TRUE(old.noteLines().empty());
  EXPECT_TRUE(old.birth()->dateLines().empty());
  EXPECT_FALSE(old.birth()->lineValue());
  // Each row breaks one expected shape: text or a list where an object belongs, an object where a
  // list belongs, a number as owner, or a boolean as line value. Reading has to fail instead of
  // dropping the lines unnoticed.
  const char* wrong[] = {
      R"({"gedcomId":"@F1@","husbandLines":"2 _PREF Y"})",
      R"({"gedcomId":"@F1@","husbandLines":{"owner":1,"lines":[]}})",
      R"({"gedcomId":"@F1@","childLines":[["2 _FREL"]]})",
      R"({"gedcomId":"@F1@","childLines":{"owner":"@I3@"}})",
      R"({"gedcomId":"@F1@","marriage":{"dateLines":{"lines":"3 NOTE"}}})",
      R"({"gedcomId":"@F1@","marriage":{"lineValue":true}})",
  };
  for (const char* text : wrong) {
    SCOPED_TRACE(text);
    EXPECT_THROW(GedcomFamily::fromServerData(Json::parse(text)), ModelJsonException);
  }
  EXPECT_THROW(GedcomMedia::fromJson(Json::parse(R"({"linkLines":[1]})")), ModelJsonException);
}

TEST(ModelJson, CropsAndLenientKeys) {
  EXPECT_EQ(MediaCrop(MediaCrop::Fields{.left = 0.25}).toJson().dump(), R"({"left":0.25})");
  EXPECT_EQ(MediaCrop().toJson().dump(), "{}");
  EXPECT_EQ(MediaCrop::fromJson(Json::object()), MediaCrop());
  // An integer is accepted where a fraction is expected, so 1 reads as 1.0, and null leaves the
  // right inset at its default of 0.
  EXPECT_EQ(MediaCrop::fromJson(Json::parse(R"({"left":1,"top":0.5,"right":null})")),
            MediaCrop(MediaCrop::Fields{.left = 1, .top = 0.5}));
  // These keys are lenient: a primary that is not a boolean reads as false, and a crop that is not
  // an object reads as absent. Leniency stops at the outer shape, as a wrong type inside a crop
  // object throws in the next test.
  const auto media = GedcomMedia::fromJson(Json::parse(R"({"primary":"true","crop":"x","pixelCrop":[1]})"));
  EXPECT_EQ(media.file(), "");
  EXPECT_FALSE(media.primary());
  EXPECT_FALSE(media.crop());
  EXPECT_FALSE(media.pixelCrop());
  EXPECT_EQ(GedcomMedia(GedcomMedia::Fields{.file = "a"}).toJson().dump(), R"({"file":"a"})");
  EXPECT_EQ(GedcomEvent::fromJson(Json::parse(R"({"withinYears":2})")).withinYears(), 2);
}

TEST(ModelJson, WrongTypesFail) {
  // The first row has no gedcomId, the one key that must be present. Whole numbers must be written
  // as such: 2.0 and "2" are refused for withinYears. The last row is 2 to the power 64 minus 1,
  // too large for the field, and has to fail instead of wrapping round.
  const char* individuals[] = {
      R"({"givenName":"A"})",
      R"({"gedcomId":7})",
      R"({"gedcomId":"@I1@","givenName":3})",
      R"({"gedcomId":"@I1@","spouseFamilyIds":["@F1@",2]})",
      R"({"gedcomId":"@I1@","extraLines":"1 X"})",
      R"({"gedcomId":"@I1@","birth":"1900"})",
      R"({"gedcomId":"@I1@","birth":{"withinYears":2.0}})",
      R"({"gedcomId":"@I1@","birth":{"withinYears":"2"}})",
      R"({"gedcomId":"@I1@","media":[1]})",
      R"({"gedcomId":"@I1@","media":{}})",
      R"({"gedcomId":"@I1@","media":[{"pixelCrop":{"top":1.5}}]})",
      R"({"gedcomId":"@I1@","media":[{"crop":{"left":"0.1"}}]})",
      R"({"gedcomId":"@I1@","media":[{"title":false}]})",
      R"({"gedcomId":"@I1@","death":{"withinYears":18446744073709551615}})",
  };
  for (const char* text : individuals) {
    SCOPED_TRACE(text);
    EXPECT_THROW(GedcomIndividual::fromServerData(Json::parse(text)), ModelJsonException);
  }
  // A null inside a list is an error, although a null field reads as missing. An empty list is no
  // substitute for an object either, as the marriage and parentageBasis rows show.
  const char* families[] = {R"({"husbandId":"@I1@"})", R"({"gedcomId":"@F1@","parentageBasis":{"k":1}})",
                            R"({"gedcomId":"@F1@","parentageBasis":[]})", R"({"gedcomId":"@F1@","marriage":[]})",
                            R"({"gedcomId":"@F1@","childrenIds":[null]})"};
  for (const char* text : families) {
    SCOPED_TRACE(text);
    EXPECT_THROW(GedcomFamily::fromServerData(Json::parse(text)), ModelJsonException);
  }
  EXPECT_THROW(GedcomIndividual::fromServerData(Json::array()), ModelJsonException);
  // Null reads as missing.
  const auto person = GedcomIndividual::fromServerData(Json::parse(R"({"gedcomId":"@I1@","sex":null,"media":null})"));
  // For the media, null gives an empty list, the same result as leaving the key out.
  EXPECT_FALSE(person.sex());
  EXPECT_TRUE(person.media().empty());
}

}  // namespace
