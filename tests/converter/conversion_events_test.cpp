// Converting the events of a GEDCOM file: types, keys, notes, participants,
// ages and associations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/pvox_conversion.h"
#include "converter/pvox_genealogy_service.h"
#include "gate/pvox_gate.h"
#include "pelvox/parser.h"
#include "pvox_conversion_test_support.h"

namespace {

// The gate's findings, except references to persons and records: their
// entries come from the persons and records writers, which these tests do
// not exercise.
std::vector<std::string> gateFindings(const pelvox::PelvoxDocument& document) {
  std::vector<std::string> out;
  const PvoxGateResult result = PvoxGate::check(document.body);
  for (const std::string& v : result.violations()) {
    // Both conditions must hold before a finding is dropped, so a coverage finding with other
    // wording, or an unresolved reference reported under another prefix, still fails the test.
    if (v.starts_with("coverage:") && v.find("resolve to nothing") != std::string::npos) continue;
    out.push_back(v);
  }
  return out;
}

namespace svc = pvox_genealogy_service;
using pvox_conversion_test::bodyAt;
using pvox_conversion_test::keysAt;
using pvox_conversion_test::show;

// Pairs the conversion result with the document parsed back from its text. Expectations on keys
// and fields therefore go through the written text, while counters come straight from the report.
struct Converted {
  PvoxConversionResult result;
  pelvox::PelvoxDocument document;

  // A counter missing from the report reads as 0, so a lookup needs no null check in the tests.
  std::int64_t count(const std::string& name) const {
    const std::int64_t* n = result.report.counts.find(name);
    return n ? *n : 0;
  }
  std::string at(const std::string& path) const { return show(bodyAt(document, "events." + path)); }
  std::vector<std::string> keys() const { return keysAt(document, "events"); }
};

// The trailer is appended directly, so `records` must end with a newline or its last line would
// run into "0 TRLR".
std::string withHead(const std::string& records) { return "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n" + records + "0 TRLR\n"; }

// Shared path of the tests here: wrap the records, convert them with a fixed date, parse the
// output and run the gate over it. A test that calls this also checks that its output passes the
// gate, apart from the findings filtered out above.
Converted convert(const std::string& records) {
  // The document starts empty because it can be parsed only once the result's text exists.
  Converted out{PvoxGenealogyService::convertGedcom(withHead(records), true, "smith.ged",
                                                    {.today = pvox_conversion_test::fixedToday}),
                {}};
  out.document = pelvox::parse(out.result.text);
  // This is EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
  // returns a value. The records are printed to identify the failing input.
  EXPECT_EQ(gateFindings(out.document), std::vector<std::string>{}) << records;
  return out;
}

// One event line under person @I1@.
Converted personEvent(const std::string& lines) { return convert("0 @I1@ INDI\n1 NAME A /B/\n" + lines); }

// BIRT N and RESI N are counted as denied and get no entry, which leaves three events. A denied
// line also uses up no key: the bare RESI is the third RESI line, yet its key ends in -2.
TEST(ConversionEvents, DeniedAndAffirmedEvents) {
  const Converted c = personEvent("1 BIRT N\n1 DEAT Y\n1 RESI\n2 PLAC York\n1 RESI N\n1 RESI\n");
  EXPECT_EQ(c.keys(), (std::vector<std::string>{"i1-death", "i1-residence-recorded", "i1-residence-recorded-2"}));
  EXPECT_EQ(c.count("events-the-file-denies"), 2);
  EXPECT_EQ(c.count("events"), 3);
  // The value Y only affirms the event. It is not taken as a description, unlike "BIRT at home" in
  // the table below.
  EXPECT_EQ(c.at("i1-death.note"), "<none>");
  EXPECT_EQ(c.at("i1-death.type"), ":death");
  EXPECT_EQ(c.at("i1-death.of-record"), "-> @record/i1");
  EXPECT_NE(c.at("i1-death.assertion.from").find("\"DEAT\""), std::string::npos) << c.at("i1-death.assertion.from");
  EXPECT_NE(c.at("i1-residence-recorded.place"), "<none>");
  EXPECT_NE(c.at("i1-residence-recorded.assertion.from").find("\"RESI, York\""), std::string::npos);
}

// The type, manner and note of one event line.
TEST(ConversionEvents, TypesMannersAndNotesByTag) {
  struct Case {
    const char* lines;
    const char* owner;  // "i1" or "f1"
    const char* key;
    const char* type;
    const char* manner;
    const char* note;
  };
  // Tags that share a type are told apart by manner or note: CHR and BAPM both give :baptism, but
  // BAPM is named in the note. Note parts are separated by blank lines, with a description or
  // address first, then the original tag, then leftover sub-lines. The last two rows differ in
  // their date: TIME under 2 JAN 1900 adds no note, while under the unreadable "sometime" it is
  // kept as "GEDCOM DATE.TIME: 10:30".
  const Case cases[] = {
      {"1 CREM\n", "i1", "i1-burial", ":burial", "<none>", "The file wrote this event as CREM"},
      {"1 BAPM\n", "i1", "i1-baptism", ":baptism", "<none>", "The file wrote this event as BAPM"},
      {"1 CHR\n", "i1", "i1-baptism", ":baptism", "<none>", "<none>"},
      {"1 IMMI\n", "i1", "i1-migration", ":migration", "<none>", "an arrival, which the file wrote as IMMI"},
      {"1 EMIG\n", "i1", "i1-migration", ":migration", "<none>", "a departure, which the file wrote as EMIG"},
      {"1 BIRT at home\n", "i1", "i1-birth", ":birth", "<none>", "The file describes this event as: at home"},
      {"1 BAPL\n", "i1", "i1-ordinance", ":ordinance", "<none>", "The file wrote this event as BAPL"},
      {"1 DIVF\n", "f1", "f1-separation", ":separation", ":separation-recorded", "<none>"},
      {"1 _SEPR\n", "f1", "f1-separation", ":separation", ":separation-recorded",
       "The file wrote this event as _SEPR"},
      {"1 ANUL\n", "f1", "f1-separation", ":separation", ":annulment", "<none>"},
      {"1 DIV\n", "f1", "f1-separation", ":separation", ":divorce", "<none>"},
      {"1 EVEN\n2 TYPE Military Service\n", "i1", "i1-military-service", ":military-service", "<none>",
       "The file wrote this event as EVEN\n\nGEDCOM TYPE: Military Service"},
      {"1 EVEN\n2 TYPE Barn raising\n", "i1", "i1-barn-raising", ":barn-raising", "<none>", "<none>"},
      {"1 EVEN\n", "i1", "i1-other", ":other", "<none>", "<none>"},
      {"1 EVEN immigration\n", "i1", "i1-migration", ":migration", "<none>",
       "The file describes this event as: immigration\n\nThe file wrote this event as EVEN"},
      {"1 EVEN\n2 TYPE Arrival\n", "i1", "i1-migration", ":migration", "<none>",
       "an arrival, which the file wrote as an EVEN\n\nThe file wrote this event as EVEN\n\nGEDCOM TYPE: Arrival"},
      {"1 BIRT\n2 ADDR 1 High St\n3 CITY York\n2 _XYZ odd\n", "i1", "i1-birth", ":birth", "<none>",
       "The file gives this address: 1 High St\n\nGEDCOM ADDR.CITY: York\n\nGEDCOM _XYZ: odd"},
      {"1 BIRT\n2 DATE 2 JAN 1900\n3 TIME 10:30\n", "i1", "i1-birth", ":birth", "<none>", "<none>"},
      {"1 BIRT\n2 DATE sometime\n3 TIME 10:30\n", "i1", "i1-birth", ":birth", "<none>",
       "GEDCOM DATE.TIME: 10:30"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lines);
    // The family gets a husband because a family event with no known spouse is not written, as the
    // participants test shows.
    const std::string owner = std::string(k.owner) == "i1" ? "0 @I1@ INDI\n" + std::string(k.lines)
                                                            : "0 @F1@ FAM\n1 HUSB @I1@\n" + std::string(k.lines);
    // For a family case the person record is added in front, so that HUSB @I1@ names somebody.
    const Converted c = convert((std::string(k.owner) == "f1" ? "0 @I1@ INDI\n" : "") + owner);
    // Comparing the whole key list also shows that the line produced no second event.
    EXPECT_EQ(c.keys(), std::vector<std::string>{k.key});
    EXPECT_EQ(c.at(std::string(k.key) + ".type"), k.type);
    EXPECT_EQ(c.at(std::string(k.key) + ".manner"), k.manner);
    EXPECT_EQ(c.at(std::string(k.key) + ".note"), k.note);
  }
}

// Of the four EVEN lines, "Military Service" matches a known type, "Barn raising" is declared as a
// new one, and the bare EVEN has no type. The "!!" line adds to none of these three counters, but
// still becomes an event of type :other.
TEST(ConversionEvents, EvenTypesAreMatchedDeclaredOrOther) {
  const Converted c = personEvent(
      "1 EVEN\n2 TYPE Military Service\n1 EVEN\n2 TYPE Barn raising\n1 EVEN\n1 GRAD\n1 GRAD\n1 EVEN\n2 TYPE !!\n");
  EXPECT_EQ(c.count("even-matched"), 1);
  EXPECT_EQ(c.count("even-declared"), 1);
  EXPECT_EQ(c.count("even-with-no-type"), 1);
  const std::string& text = c.result.text;
  // The declaration quotes the file's own TYPE. Those inner quotes are escaped in the document
  // text, hence the doubled escapes here.
  EXPECT_NE(text.find("\"from a GEDCOM EVEN whose TYPE is \\\"Barn raising\\\". The converter has no synonym for it "
                      "and does not guess what it means\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"the completion of a course of education, from GEDCOM's GRAD\""), std::string::npos);
  // One declaration is for barn raising and one for GRAD, so the two GRAD lines share theirs.
  EXPECT_EQ(c.count("declarations"), 2);
  // The bare EVEN takes the key i1-other first, so the "!!" event gets the suffix -2.
  EXPECT_EQ(c.at("i1-other-2.type"), ":other");
}

// The event's type decides who takes part: a marriage lists the spouses, while a census also lists
// the family's children, after the spouses.
TEST(ConversionEvents, FamilyEventParticipants) {
  const std::string people = "0 @I1@ INDI\n0 @I2@ INDI\n0 @I3@ INDI\n";
  const Converted c = convert(people + "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n1 CHIL @I8@\n"
                                       "1 MARR\n2 HUSB\n3 AGE 42\n4 PHRASE forty-two\n1 CENS\n");
  const std::string marriage = c.at("f1-marriage.participants");
  EXPECT_NE(marriage.find("who -> @person/i1, role :spouse"), std::string::npos) << marriage;
  EXPECT_NE(marriage.find("who -> @person/i2, role :spouse"), std::string::npos);
  EXPECT_EQ(marriage.find("i3"), std::string::npos);
  const std::string census = c.at("f1-census-enumeration.participants");
  EXPECT_LT(census.find("@person/i2"), census.find("who -> @person/i3, role :child")) << census;
  EXPECT_EQ(c.count("ages"), 1);

  // The converter is driven directly here so that the rows it keeps for a person can be read as
  // they are, before they become part of the document text.
  svc::Conv conv{"smith.ged", "genealogy/smith/v0", "", "2024-03-07", {}, {}, true};
  const svc::Parsed parsed =
      svc::parseGedcom(withHead(people + "0 @F1@ FAM\n1 HUSB @I1@\n1 MARR\n2 HUSB\n3 AGE 42\n4 PHRASE forty-two\n"));
  // The rows are filled in while building, so `asStated` is read after this call.
  conv.build(parsed.roots);
  ASSERT_NE(conv.asStated.find("i1"), nullptr);
  // An age in a family event is kept under the spouse it belongs to. The row names the event's
  // key, and the phrase follows as a row of its own.
  EXPECT_EQ(*conv.asStated.find("i1"), (std::vector<std::string>{"| \"AGE at f1-marriage\" \"42\"",
                                                                  "| \"AGE PHRASE at f1-marriage\" \"forty-two\""}));

  // Neither @I5@ nor @I6@ has a record, so the marriage has nobody to attach to: it is counted and
  // left out.
  const Converted nobody = convert("0 @F1@ FAM\n1 HUSB @I5@\n1 WIFE @I6@\n1 MARR\n");
  EXPECT_TRUE(nobody.keys().empty());
  EXPECT_EQ(nobody.count("spouseless-family-event"), 1);
}

// An association under an event adds a second participant after the event's owner. The file's
// wording is kept beside the role, so "witness to the will" gives :witness without losing the
// rest. ROLE OTHER gives :mentioned, with its phrase appended to the kept text.
TEST(ConversionEvents, AssociationsBecomeParticipants) {
  struct Case {
    const char* asso;
    const char* role;
    const char* as;
  };
  const Case cases[] = {
      {"2 ASSO @I2@\n3 ROLE WITN\n", ":witness", "ROLE WITN"},
      {"2 ASSO @I2@\n3 RELA Godmother\n", ":godparent", "RELA Godmother"},
      {"2 ASSO @I2@\n3 RELA witness to the will\n", ":witness", "RELA witness to the will"},
      {"2 ASSO @I2@\n3 ROLE OTHER\n4 PHRASE Best man\n", ":mentioned", "ROLE OTHER Best man"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.asso);
    const Converted c = convert("0 @I2@ INDI\n0 @I1@ INDI\n1 BAPM\n" + std::string(k.asso));
    const std::string participants = c.at("i1-baptism.participants");
    const std::size_t second = participants.find("-> @person/i2");
    ASSERT_NE(second, std::string::npos) << participants;
    // Searching from the second participant keeps the owner's own role from satisfying the check.
    EXPECT_NE(participants.find("role " + std::string(k.role), second), std::string::npos) << participants;
    EXPECT_NE(participants.find(std::string("\"").append(k.as).append("\""), second), std::string::npos) << participants;
    EXPECT_LT(participants.find("@person/i1"), participants.find("@person/i2"));
  }
  // The assertion lists its sources in a fixed order: the event's tag, the event's own citation,
  // then the one under the association. @I9@ has no record, so that association is counted apart
  // and not among the converted ones.
  const Converted cited =
      convert("0 @I2@ INDI\n0 @I1@ INDI\n1 BURI\n2 SOUR @S1@\n3 PAGE own\n2 ASSO @I2@\n3 SOUR @S2@\n4 PAGE asso\n"
              "2 ASSO @I9@\n");
  const std::string from = cited.at("i1-burial.assertion.from");
  EXPECT_LT(from.find("\"BURI\""), from.find("\"own\"")) << from;
  EXPECT_LT(from.find("\"own\""), from.find("\"asso\"")) << from;
  EXPECT_EQ(cited.count("associations"), 1);
  EXPECT_EQ(cited.count("associations-with-nobody-to-name"), 1);
}

}  // namespace
