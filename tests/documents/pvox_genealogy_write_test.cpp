// The genealogy document write: the driver and its refusals, person keys,
// new and removed persons, person and name edits, the application record
// store, coverage and conformance bookkeeping, and the block primitives.
#include "documents/pvox_genealogy_write.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ordered_map.h"
#include "base/uuid.h"
#include "models/gedcom_document.h"
#include "pelvox/format.h"
#include "pelvox/merge.h"
#include "pelvox/parser.h"
#include "gate/pvox_gate.h"
#include "gate/pvox_gate_fixtures.h"
#include "documents/pvox_genealogy_access.h"
#include "documents/pvox_genealogy_reader.h"
#include "documents/pvox_genealogy_test_support.h"
#include "documents/pvox_integrity.h"
#include "documents/pvox_remote_document.h"

namespace {

namespace detail = pvox_genealogy_reader::detail;
using pelvox::ValuePtr;
using pvox_genealogy_test::canonical;
using pvox_genealogy_test::keysOf;
using pvox_genealogy_test::show;
using pvox_genealogy_test::valueAt;

// Replaces every "$A" by a well-formed assertion citing record r1.
std::string withAssertions(std::string text) {
  // Built on the first call and shared by the later ones. It holds no placeholder itself and cites
  // record r1, so text that uses it needs a record of that key.
  static const std::string kAssertion =
      "assertion { from [{ record -> @record/r1, says \"seen\", bearing :supports, originality :original, "
      "informant :primary, directness :direct }], confidence :probable }";
  // The search resumes behind the text just put in, so inserted text is not scanned again and the
  // loop ends once the last placeholder has been replaced.
  for (std::size_t at = text.find("$A"); at != std::string::npos; at = text.find("$A", at + kAssertion.size())) {
    text.replace(at, 2, kAssertion);
  }
  return text;
}

// The text with every "from" replaced by "to" (first occurrence each).
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
  // The edits run in order on the text as changed so far, so a later edit can match what an
  // earlier one put in. Put an edit that depends on another after it.
  for (const auto& [from, to] : edits) {
    const std::size_t position = text.find(from);
    // ASSERT_NE cannot be used in a function that returns a value, so a pattern that is not found
    // marks the test as failed, names the pattern, and the remaining edits still run.
    EXPECT_NE(position, std::string::npos) << from;
    if (position != std::string::npos) text.replace(position, from.size(), to);
  }
  return text;
}

// A small family that conforms to the vocabulary: John Smith and Mary Jones,
// married, and their daughter Ann, whose birth names her mother too.
const std::string kTemplate = R"pvox(%pelvox 1 genealogy

genealogy {
  conforms -> @vocab/genealogy/v0
  title "The Smiths"
  status :provisional
  at 2024-05-01
  researcher "A. Researcher"
  scope "The Smith family of London"
  naming-practices {
    given-family { note "given names, then the family name" }
  }
  sources {
    s1 { kind :register, title "Parish register" }
  }
  records {
    r1 { in -> @source/s1, locator "folio 1", kind :parish-register, made { calendar :gregorian, form :on, value "1851-03-02" } }
  }
  places {
    london { name "London", type :unlocated }
  }
  personas {
    pa1 { in-record -> @record/r1, as-named { parts [{ type :given, part "John" }], practice :given-family, use :as-recorded }, role :father, sex-as-recorded "M" }
    pa2 { in-record -> @record/r1, as-named { parts [{ type :given, part "Mary" }], practice :given-family, use :as-recorded }, role :mother, sex-as-recorded "F" }
    pa3 { in-record -> @record/r1, as-named { parts [{ type :given, part "Ann" }], practice :given-family, use :as-recorded }, role :subject, sex-as-recorded "F" }
  }
  persons {
    -- the father
    i1 {
      unifies { of [-> @persona/pa1], $A }
      names [{ parts [{ type :given, part "John" }, { type :family, part "Smith" }], practice :given-family, use :legal, $A }]
    }
    i2 {
      unifies { of [-> @persona/pa2], $A }
      names [{ parts [{ type :given, part "Mary" }, { type :family, part "Jones" }], practice :given-family, use :legal, $A }]
    }
    i3 {
      unifies { of [-> @persona/pa3], $A }
      names [{ parts [{ type :given, part "Ann" }, { type :family, part "Smith" }], practice :given-family, use :legal, $A }]
      note "Baptised the same week."
    }
    -- trailing comment of persons
  }
  events {
    e1 {
      type :birth
      participants [{ who -> @person/i3, role :subject }, { who -> @person/i2, role :mother }]
      date { calendar :gregorian, form :on, value "1851-03-02" }
      place -> @place/london
      $A
    }
    e2 {
      type :baptism
      participants [{ who -> @person/i3, role :subject }, { who -> @persona/pa3, role :subject }]
      $A
    }
  }
  relations [
    @relation/r1 { type :spouse-of, from -> @person/i1, to -> @person/i2, formality :civil, $A }
    @relation/r2 { type :parent-of, from -> @person/i1, to -> @person/i3, basis :presumed-birth, $A }
    @relation/r3 { type :parent-of, from -> @person/i2, to -> @person/i3, basis :presumed-birth, $A }
  ]
  coverage { depth 2, as-of 2024-05-01, method "registers", omits "nothing", unresolved 0 }
}
)pvox";

// Namespace-scope objects in one source file are initialised in order of definition, so this has
// to stay below kTemplate. It is the fixture with its assertions filled in, for tests that need no
// edits.
const std::string kFamily = withAssertions(kTemplate);

// The family with these edits of its text.
std::string family(const std::vector<std::pair<std::string, std::string>>& edits) {
  // The edits are made on the template, before the assertions are filled in. An edit can therefore
  // match "$A" as it stands in kTemplate, and text it inserts may use "$A" too.
  return withAssertions(replaced(kTemplate, edits));
}

// A new person takes three of these in turn: one for the evidence of its unifies entry, one for
// its name, and one for the evidence of that name.
const std::vector<std::string> kUuids = {
    "00000000-0000-4000-8000-0000000000a1", "00000000-0000-4000-8000-0000000000a2",
    "00000000-0000-4000-8000-0000000000a3", "00000000-0000-4000-8000-0000000000a4",
    "00000000-0000-4000-8000-0000000000a5", "00000000-0000-4000-8000-0000000000a6"};

// Effects fixed at 5 March 2026, with the UUIDs above handed out in order.
PvoxWriteEffects fixedEffects() {
  PvoxWriteEffects effects;
  effects.today = [] { return CalendarDate{.year = 2026, .month = 3, .day = 5}; };
  // The callback captures a shared pointer, so copies of the effects draw from one sequence. A new
  // call of fixedEffects starts again at the first UUID, which is why writing the same edit twice
  // gives the same text.
  auto uuids = std::make_shared<base::FixedUuidSource>(kUuids);
  effects.uuid4 = [uuids] { return uuids->nextUuid(); };
  return effects;
}

// Takes fresh effects on each call, so the result depends on the tree, the model and the gate
// alone. Tests turn the gate off when they look at what is written rather than at whether the save
// is allowed.
std::string write(const PvoxTree& tree, const GedcomDocument& doc, bool gate = true) {
  return PvoxGenealogyReader::write(tree, doc, gate, fixedEffects());
}

// The value at a dotted path of keys under the document's root.
ValuePtr at(const ValuePtr& root, std::string_view path) { return valueAt(root, path); }
// The parsed document is a temporary, so the returned pointer has to keep its value alive by
// itself. Each call parses the text again; tests that look up many paths parse once and use the
// overload above.
ValuePtr at(const std::string& text, std::string_view path) { return at(pelvox::parse(text).body, path); }

// Sets just the id and the two name fields. Passing an id that the model already holds replaces
// that individual as a whole, as the renamed person case of the count test does.
GedcomIndividual person(std::string id, std::string given, std::string surname = "") {
  return GedcomIndividual(
      GedcomIndividual::Fields{.id = std::move(id), .givenName = std::move(given), .surname = std::move(surname)});
}

// Returns a changed copy and leaves the given document as it is. An id the document does not have
// is a mistake in the test, since at() expects it to be there.
GedcomDocument withIndividual(const GedcomDocument& doc, const std::string& id,
                              const std::function<GedcomIndividual::CopyOptions()>& options) {
  return doc.withIndividual(doc.individuals().at(id).copyWith(options()));
}

// The other tests rest on this. If the fixture broke the vocabulary, a refusal seen elsewhere
// could come from the fixture instead of from the edit under test.
TEST(PvoxGenealogyWrite, FixtureConforms) {
  const PvoxTree tree = PvoxGenealogyReader::load(kFamily);
  // Comparing with an empty list, rather than asking for a yes or no, prints the violated
  // sentences when the check fails.
  EXPECT_EQ(tree.report().gate().violations(), std::vector<std::string>{});
  EXPECT_EQ(tree.gedcom().individuals().size(), 3u);
}

TEST(PvoxGenealogyWrite, WithoutEditsAConformingDocumentComesBackInCanonicalForm) {
  const PvoxTree tree = PvoxGenealogyReader::load(kFamily);
  const std::string once = write(tree, tree.gedcom());
  // The expected text is the source parsed and formatted, without the genealogy write in between,
  // so any difference comes from the write itself and not from layout.
  EXPECT_EQ(once, pelvox::formatDocument(pelvox::parse(kFamily)));
  const PvoxTree again = PvoxGenealogyReader::load(once);
  // A second load and save must give the same text, or a file would keep changing each time it is
  // saved without edits.
  EXPECT_EQ(write(again, again.gedcom()), once);
}

TEST(PvoxGenealogyWrite, WithoutEditsOnlyTheDocumentedNormalisationsApply) {
  // No conformance declaration, a carried parent link without a basis.
  const std::string text = family({{"  conforms -> @vocab/genealogy/v0\n", "  written-against \"0.3\"\n"},
                                   {"to -> @person/i3, basis :presumed-birth, $A }", "to -> @person/i3, $A }"}});
  // An edit reaches the first match alone, so relation r2 loses its basis while r3 keeps the one
  // it has. The document now carries written-against in place of conforms.
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  const std::string once = write(tree, tree.gedcom());
  // conforms comes first again; the parent link gets its presumed basis appended.
  const std::string expected =
      family({{"to -> @person/i3, basis :presumed-birth, $A }", "to -> @person/i3, $A, basis :presumed-birth }"}});
  // The basis is expected behind the assertion, not where the template has it, because an entry
  // the write adds goes to the end of its block. The expected text also has no written-against
  // left.
  EXPECT_EQ(once, pelvox::formatDocument(pelvox::parse(expected)));
  const PvoxTree again = PvoxGenealogyReader::load(once);
  EXPECT_EQ(write(again, again.gedcom()), once);
}

// A document using every collection of the vocabulary, written without edits.
TEST(PvoxGenealogyWrite, WithoutEditsEveryCollectionStaysAsItWas) {
  const std::string text = pvox_gate_fixtures::kFullCollectionsDocument;
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  // The write below runs with the gate on, so the document has to conform beforehand for the
  // comparison to mean anything.
  ASSERT_TRUE(tree.report().gate().conforms());
  const std::string once = write(tree, tree.gedcom());
  EXPECT_EQ(once, pelvox::formatDocument(pelvox::parse(text)));
}

TEST(PvoxGenealogyWrite, ADocumentWithoutHeaderIsWrittenWithoutOne) {
  // The header line has "genealogy" too, but without the brace after it, so the search finds the
  // root block and the cut removes the header and the blank line.
  const std::string text = kFamily.substr(kFamily.find("genealogy {"));
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  const std::string out = write(tree, tree.gedcom());
  // Searching backwards from position 0 can match at the start alone, so this checks that the
  // output begins with the root block.
  EXPECT_EQ(out.rfind("genealogy {", 0), 0u) << out.substr(0, 40);
  EXPECT_EQ(out, pelvox::formatDocument(pelvox::parse(text)));
}

// One typed name has to leave a full trail: the person unifies a persona, the persona stands in a
// record, the record lies in the application's source, and both the person and the persona use the
// as-entered practice for their names.
TEST(PvoxGenealogyWrite, NewPersonGetsPersonPersonaRecordPracticeAndSource) {
  const PvoxTree tree = PvoxGenealogyReader::load(kFamily);
  const std::string out = write(tree, tree.gedcom().withIndividual(person("@I7@", "Ann")));
  const ValuePtr root = pelvox::parse(out).body;

  // The same citation backs both the unifies entry and the name. They differ in the UUID of their
  // evidence alone.
  const std::string says =
      "says \"Entered in veldra: Ann\", bearing :supports, originality :authored, "
      "informant :undetermined, directness :direct";
  // The key i7 comes from the id @I7@, lower-cased and without its at signs. The order of the
  // UUIDs is part of the expectation: evidence of unifies, then the name, then the evidence of the
  // name.
  EXPECT_EQ(show(at(root, "genealogy.persons.i7")),
            canonical("{\n"
                      "  unifies { of [-> @persona/i7], assertion { from [@evidence/" +
                      kUuids[0] + " { record -> @record/veldra-i7, " + says +
                      " }], confidence :possible } }\n"
                      "  names [@name/" +
                      kUuids[1] +
                      " { parts [{ part \"Ann\", type :given }, { part \"\", type :unknown-family }], "
                      "practice :as-entered, use :as-recorded, assertion { from [@evidence/" +
                      kUuids[2] + " { record -> @record/veldra-i7, " + says + " }], confidence :possible } }]\n}"));
  // No surname was typed, so the family part is an empty text marked unknown-family. It is written
  // out rather than left away.
  EXPECT_EQ(
      show(at(root, "genealogy.personas.i7")),
      canonical("{ in-record -> @record/veldra-i7, as-named { parts [{ part \"Ann\", type :given }, "
                "{ part \"\", type :unknown-family }], practice :as-entered, use :as-recorded }, role :subject }"));
  // The locator keeps the id exactly as the model has it, at signs and capital included, while the
  // record's key uses the lower-cased form. The date is the fixed day of the effects.
  EXPECT_EQ(show(at(root, "genealogy.records.veldra-i7")),
            canonical("{ in -> @source/veldra, locator [{ element \"application\", value \"veldra\" }, "
                      "{ element \"id\", value \"@I7@\" }], kind :compiled, "
                      "made { calendar :gregorian, form :on, value 2026-03-05 }, "
                      "transcription \"Entered in veldra: Ann\" }"));
  // The new practice is added behind the stored one, which keeps its place. The sources checked
  // below follow the same rule.
  EXPECT_EQ(keysOf(at(root, "genealogy.naming-practices")), (std::vector<std::string>{"given-family", "as-entered"}));
  EXPECT_EQ(show(at(root, "genealogy.naming-practices.as-entered.order")), canonical("[:given, :family]"));
  EXPECT_EQ(show(at(root, "genealogy.naming-practices.as-entered.inherited")), canonical("[:family]"));
  EXPECT_EQ(detail::text(at(root, "genealogy.naming-practices.as-entered"), "means"),
            "what a user of this application typed into a given name field and a family name field. It is a fact "
            "about the form they filled in and not a finding about the person");
  EXPECT_EQ(keysOf(at(root, "genealogy.sources")), (std::vector<std::string>{"s1", "veldra"}));
  const ValuePtr source = at(root, "genealogy.sources.veldra");
  EXPECT_EQ(show(detail::get(source, "date")), "2026-03-05");
  EXPECT_EQ(show(detail::get(source, "kind")), ":compiled-work");
  EXPECT_EQ(detail::text(source, "title"), "veldra, this application");
  EXPECT_EQ(detail::text(source, "author"), "the user of this application");
  EXPECT_EQ(detail::text(source, "reference"), "veldra");
  // A note that is absent becomes an empty text, so the checks that follow fail with a message
  // instead of reading an empty optional.
  const std::string note = detail::text(source, "note").value_or("");
  EXPECT_EQ(note.find("The application's own store, which is a source like any other."), 0u);
  EXPECT_NE(note.find("@mapping/genealogy/gedcom/v0.\n\nTHREE CHOICES ARE THE APPLICATION'S AND NOT THE USER'S"),
            std::string::npos);
  EXPECT_TRUE(note.ends_with(" of what they typed and of nothing further.")) << note;
  // The new person reads back as typed, and the document stays stable.
  const PvoxTree again = PvoxGenealogyReader::load(out);
  // The lookup has to succeed before at() is used on the next line, so a new person that was not
  // read back stops the test here.
  ASSERT_NE(again.gedcom().individuals().find("@I7@"), nullptr);
  EXPECT_EQ(again.gedcom().individuals().at("@I7@").givenName(), "Ann");
  EXPECT_EQ(again.report().gate().violations(), std::vector<std::string>{});
  // On the second save the person is a loaded one, so no further record, source or practice may be
  // added for it.
  EXPECT_EQ(write(again, again.gedcom()), out);
}

TEST(PvoxGenealogyWrite, NewPersonSexAndNotes) {
  const PvoxTree tree = PvoxGenealogyReader::load(kFamily);
  // The two persons cover both sides of each optional field: @I8@ has a sex and a note, while @I9@
  // has no sex, an empty note and an empty given name.
  GedcomIndividual::Fields fields{.id = "@I8@", .givenName = "Bo", .surname = "Lee", .sex = "U", .notes = "Typed in."};
  GedcomIndividual::Fields noNote{.id = "@I9@", .givenName = "", .surname = "Lee", .notes = ""};
  const std::string out =
      write(tree, tree.gedcom().withIndividual(GedcomIndividual(fields)).withIndividual(GedcomIndividual(noNote)));
  const ValuePtr root = pelvox::parse(out).body;
  EXPECT_EQ(detail::text(at(root, "genealogy.personas.i8"), "sex-as-recorded"), "U");
  EXPECT_EQ(detail::text(at(root, "genealogy.persons.i8"), "note"), "Typed in.");
  // An unset sex and an empty note must leave no entry at all. An entry with an empty text would
  // read as something the user had stated.
  EXPECT_EQ(detail::get(at(root, "genealogy.personas.i9"), "sex-as-recorded"), nullptr);
  EXPECT_EQ(detail::get(at(root, "genealogy.persons.i9"), "note"), nullptr);
  EXPECT_EQ(show(at(root, "genealogy.personas.i9.as-named.parts")),
            canonical("[{ part \"\", type :unknown-given }, { part \"Lee\", type :family }]"));
  // With an empty given name the transcription is the surname alone, with no stray space in front
  // of it.
  EXPECT_EQ(detail::text(at(root, "genealogy.records.veldra-i9"), "transcription"), "Entered in veldra: Lee");
  EXPECT_EQ(keysOf(at(root, "genealogy.persons")), (std::vector<std::string>{"i1", "i2", "i3", "i8", "i9"}));
}

TEST(PvoxGenealogyWrite, NewPersonKeys) {
  // One case of key choice: what the document already holds, the ids added to the model in order,
  // and the keys expected for them in the same order.
  struct Case {
    std::string name;
    std::string persons;   // extra persons of the document
    std::string personas;  // extra personas of the document
    std::vector<std::string> ids;
    std::vector<std::string> keys;
  };
  // The text that follows a key in the persons block. It unifies nothing, so a case that adds a
  // person need not add a persona for it.
  const std::string stub =
      " { unifies { of [], $A }, names [{ parts [{ type :given, part \"X\" }], practice :given-family, use :legal, "
      "$A }] }\n";
  const std::string personaStub =
      " { in-record -> @record/r1, as-named { parts [{ type :given, part \"X\" }], practice :given-family, use "
      ":as-recorded }, role :subject }\n";
  // A taken key gets "-x" until it is free among persons and personas alike. With person i12 and
  // persona i12-x present, @i12@ tries i12, then i12-x, and ends as i12-x-x. The ids @I5@, @i5@
  // and I5 all reduce to i5, so the second and third must step aside for keys given out in the
  // same write. An id of at signs alone leaves nothing and falls back to "person".
  const std::vector<Case> cases = {
      {"lower-cased without @", "", "", {"@I12@"}, {"i12"}},
      {"a person of that key", "i12" + stub, "", {"@i12@"}, {"i12-x"}},
      {"a person and a persona", "i12" + stub, "i12-x" + personaStub, {"@i12@"}, {"i12-x-x"}},
      {"only at signs", "", "", {"@@"}, {"person"}},
      {"keys already given out", "", "", {"@I5@", "@i5@", "I5"}, {"i5", "i5-x", "i5-x-x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Extra persons take the place of the trailing comment, behind i3, and extra personas go in
    // front of pa1. With an empty text the first edit just drops the comment and the second
    // changes nothing.
    const std::string doc =
        family({{"    -- trailing comment of persons\n", c.persons}, {"    pa1 {", c.personas + "    pa1 {"}});
    const PvoxTree tree = PvoxGenealogyReader::load(doc);
    GedcomDocument model = tree.gedcom();
    for (const auto& id : c.ids) model = model.withIndividual(person(id, "New"));
    const std::vector<std::string> keys = keysOf(at(write(tree, model, false), "genealogy.persons"));
    // The next line steps back from the end by the number of expected keys, which would leave the
    // vector if fewer had been written.
    ASSERT_GE(keys.size(), c.keys.size());
    // New persons are written behind the stored ones, so the tail of the list is compared. In the
    // first case the keys are i1, i2, i3, i12 and the tail is i12.
    EXPECT_EQ(std::vector<std::string>(keys.end() - static_cast<std::ptrdiff_t>(c.keys.size()), keys.end()), c.keys);
  }
}

TEST(PvoxGenealogyWrite, RemovingAPersonDropsEntryPersonasLoneEventsAndRelations) {
  const PvoxTree tree = PvoxGenealogyReader::load(kFamily);
  // Leaving the gate on shows that a removal the user asked for, with all that goes along with it,
  // does not count as a silent loss.
  const std::string out = write(tree, tree.gedcom().withoutIndividual("@I3@"));  // the gate is on
  const ValuePtr root = pelvox::parse(out).body;
  EXPECT_EQ(keysOf(at(root, "genealogy.persons")), (std::vector<std::string>{"i1", "i2"}));
  EXPECT_EQ(keysOf(at(root, "genealogy.personas")), (std::vector<std::string>{"pa1", "pa2"}));
  // The child's birth goes with the child although it names the mother, so it
  // never becomes her birth; the baptism had no other person and goes.
  EXPECT_EQ(keysOf(at(root, "genealogy.events")), (std::vector<std::string>{}));
  // Had the birth event been kept with just its mother in it, loading it again could give the
  // mother a birth date that was her child's.
  EXPECT_FALSE(PvoxGenealogyReader::load(out).gedcom().individuals().at("@I2@").birth());
  const auto relations = detail::list(at(root, "genealogy"), "relations");
  // Both parent-of relations name i3 and go. The marriage of i1 and i2 remains, and it is the one
  // relation read below.
  ASSERT_EQ(relations.size(), 1u);
  EXPECT_EQ(detail::symbol(relations[0], "type"), "spouse-of");
  // The third argument names the person removed on purpose, so what was lost along with i3 is not
  // reported.
  EXPECT_TRUE(PvoxIntegrity::losses(pelvox::parse(kFamily).body, root, {"i3"}).isEmpty());
  // The persons block keeps its comments.
  EXPECT_NE(out.find("-- the father"), std::string::npos);
  EXPECT_NE(out.find("-- trailing comment of persons"), std::string::npos);
}

// A persona that a staying person unifies too is not dropped with the
// removed one, so no reference of the staying person is left dangling.
TEST(PvoxGenealogyWrite, RemovingAPersonKeepsAPersonaAnotherPersonUnifies) {
  // The mother now unifies pa3 as well as pa2, so pa3 has two persons leaning on it when i3 is
  // removed.
  const PvoxTree tree = PvoxGenealogyReader::load(
      family({{"unifies { of [-> @persona/pa2]", "unifies { of [-> @persona/pa2, -> @persona/pa3]"}}));
  const std::string out = write(tree, tree.gedcom().withoutIndividual("@I3@"));
  EXPECT_EQ(keysOf(at(out, "genealogy.personas")), (std::vector<std::string>{"pa1", "pa2", "pa3"}));
}

TEST(PvoxGenealogyWrite, UnlinkingALoadedChildIsRefusedWithTheGateOn) {
  const PvoxTree tree = PvoxGenealogyReader::load(kFamily);
  ASSERT_EQ(tree.gedcom().families().size(), 1u);
  const GedcomFamily& family = tree.gedcom().families().entryAt(0).second;
  // The model holds the link on both sides, in the family's children and in the child's families.
  // Both are emptied, here and on the next line, so that the model agrees with itself and the link
  // is really gone.
  GedcomDocument model = tree.gedcom().withFamily(family.copyWith({.childrenIds = std::vector<std::string>{}}));
  model = model.withIndividual(model.individuals().at("@I3@").copyWith({.childFamilyIds = std::vector<std::string>{}}));
  // The exception is caught by hand because its report is examined. A check that it is thrown
  // would not show which relations were named.
  try {
    write(tree, model);
    FAIL() << "expected a refusal";
  } catch (const PvoxDataLossException& e) {
    // Each lost relation is named by type, from and to, joined with bars. Both parents are listed,
    // since unlinking the child ends two parent-of relations.
    EXPECT_EQ(e.report().relations(),
              (std::vector<std::string>{"parent-of|person/i1|person/i3", "parent-of|person/i2|person/i3"}));
    EXPECT_EQ(std::string(e.what()).rfind("this save would silently drop ", 0), 0u) << e.what();
  }
  // With the gate off the same model is written as asked: both parent links go and the marriage
  // stays.
  const std::string out = write(tree, model, false);
  const auto relations = detail::list(at(out, "genealogy"), "relations");
  ASSERT_EQ(relations.size(), 1u);
  EXPECT_EQ(detail::symbol(relations[0], "type"), "spouse-of");
}

// The family with `coverage` stating `stated` while a household names three
// things that do not exist: persons i7 and i8 and the place nowhere.
std::string withUnresolved(const std::string& stated) {
  // The inserted household may use "$A" because family() fills in assertions after its edits.
  // Counted out, i7, i8 and nowhere make three, so "3" is the exact number and another value is a
  // wrong one.
  return family({{"unresolved 0", "unresolved " + stated},
                 {"  coverage {",
                  "  groups {\n    h1 { type :household, members [{ who -> @person/i7 }, { who -> "
                  "@person/i8 }], at -> @place/nowhere, of-record -> @record/r1, $A }\n  }\n  coverage {"}});
}

// A stated count that was exact at load is kept exact by the write. Adding i7 takes it from 3 to
// 2, and adding i8 to the result takes it to 1, with the place nowhere left over.
TEST(PvoxGenealogyWrite, ExactUnresolvedCountFollowsTheWrite) {
  const PvoxTree tree = PvoxGenealogyReader::load(withUnresolved("3"));
  EXPECT_EQ(tree.report().gate().violations(), std::vector<std::string>{});
  const std::string out = write(tree, tree.gedcom().withIndividual(person("@I7@", "Ann")));
  EXPECT_EQ(show(at(out, "genealogy.coverage.unresolved")), "2");
  const PvoxTree again = PvoxGenealogyReader::load(out);
  const std::string all = write(again, again.gedcom().withIndividual(person("@I8@", "Bo")), false);
  EXPECT_EQ(show(at(all, "genealogy.coverage.unresolved")), "1");
  // The number is checked against the references themselves, so a count that is right by chance,
  // with the wrong reference left over, would still fail.
  EXPECT_EQ(pvox_genealogy_reader::unresolvedReferences(pelvox::parse(all).body),
            (std::vector<std::string>{"place/nowhere"}));
}

// The exact count after writes that add and remove the things references
// name, checked against a count of the text read back. The household names
// i1 (defined), i7, i8 and the place nowhere (not defined); every write is
// made from the same loaded tree, one after the other.
TEST(PvoxGenealogyWrite, ExactUnresolvedCountAfterAddingAndRemovingWhatReferencesName) {
  const std::string text = family(
      {{"unresolved 0", "unresolved 3"},
       {"  coverage {",
        "  groups {\n    h1 { type :household, members [{ who -> @person/i1 }, { who -> @person/i7 }, { who -> "
        "@person/i8 }], at -> @place/nowhere, of-record -> @record/r1, $A }\n  }\n  coverage {"}});
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  const GedcomDocument& loaded = tree.gedcom();
  // Traced from a stated 3: adding i7 gives 2, adding i8 too gives 1. Removing i1 leaves the
  // household naming a person who is gone, so 4; removing i1 and adding i8 gives 3 + 1 - 1 = 3.
  // Removing i3 changes nothing, because the events and relations that named that person go as
  // well.
  const struct {
    const char* name;
    GedcomDocument model;
    const char* stated;
  } cases[] = {
      {"nothing changed", loaded, "3"},
      {"a renamed person", loaded.withIndividual(person("@I2@", "Mary")), "3"},
      {"a named person added", loaded.withIndividual(person("@I7@", "Ann")), "2"},
      {"two named persons added",
       loaded.withIndividual(person("@I7@", "Ann")).withIndividual(person("@I8@", "Bo")), "1"},
      {"a named person removed", loaded.withoutIndividual("@I1@"), "4"},
      {"one removed and one added", loaded.withoutIndividual("@I1@").withIndividual(person("@I8@", "Bo")), "3"},
      {"a person nothing else names removed", loaded.withoutIndividual("@I3@"), "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases write from the one tree, so a count left behind in the tree by an earlier write
    // would show up in a later case.
    const std::string out = write(tree, c.model, false);
    EXPECT_EQ(show(at(out, "genealogy.coverage.unresolved")), c.stated);
    // Counting again from the text that was read back checks the number by a second route, apart
    // from the bookkeeping that produced it.
    EXPECT_EQ(std::to_string(pvox_genealogy_reader::unresolvedReferences(pelvox::parse(out).body).size()),
              c.stated);
  }
}

// When the last unresolved reference is met, the entry is removed rather than set to 0. The
// neighbouring entries of coverage keep their order.
TEST(PvoxGenealogyWrite, AnExactCountOfOneResolvedLosesTheEntry) {
  const std::string text = family(
      {{"unresolved 0", "unresolved 1"},
       {"  coverage {",
        "  groups {\n    h1 { type :household, members [{ who -> @person/i7 }], of-record -> @record/r1, $A }\n  }\n"
        "  coverage {"}});
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  const std::string out = write(tree, tree.gedcom().withIndividual(person("@I7@", "Ann")));
  EXPECT_EQ(detail::get(at(out, "genealogy.coverage"), "unresolved"), nullptr);
  EXPECT_EQ(keysOf(at(out, "genealogy.coverage")), (std::vector<std::string>{"depth", "as-of", "method", "omits"}));
}

TEST(PvoxGenealogyWrite, AnInexactCountStaysAndANewViolationRefusesOnlyItself) {
  // Three things are unresolved and the text says 5, so the tree already carries one violation
  // when it is loaded.
  const PvoxTree tree = PvoxGenealogyReader::load(withUnresolved("5"));
  const std::vector<std::string> inherited = tree.report().gate().violations();
  ASSERT_EQ(inherited.size(), 1u);
  const GedcomDocument model = tree.gedcom().withIndividual(person("@I7@", "Ann"));
  const std::string out = write(tree, model, false);
  // A count that was wrong at load is the document's own statement, not one the write may correct,
  // so it stays 5 although i7 now exists.
  EXPECT_EQ(show(at(out, "genealogy.coverage.unresolved")), "5");
  // The count now disagrees in a new way: that sentence alone refuses the save.
  try {
    // With the gate on, a violation the document already had is let through, but adding i7 changes
    // the sentence: it now speaks of 5 against 2 instead of 5 against 3, and so counts as new.
    write(tree, model);
    FAIL() << "expected a refusal";
  } catch (const PvoxGateException& e) {
    // Exactly one violation must be reported. The next lines read the first element and tell it
    // apart from the inherited sentence.
    ASSERT_EQ(e.result().violations().size(), 1u);
    EXPECT_NE(e.result().violations()[0], inherited[0]);
    EXPECT_NE(e.result().violations()[0].find("says 5 and 2 distinct references"), std::string::npos)
        << e.result().violations()[0];
    EXPECT_EQ(e.result().unenforced().size(), 4u);
    EXPECT_TRUE(e.result().count("persons").has_value());
  }
  // A save that leaves the old violation as it was goes through.
  EXPECT_NO_THROW(write(tree, tree.gedcom()));
}

TEST(PvoxGenealogyWrite, ConformanceDeclaration) {
  struct Case {
    std::string name;
    std::string entries;
    std::string expected;
  };
  // The declaration goes to the front and pushes out both written-against and a declaration of
  // another vocabulary. Where the right declaration is present, the block stays as it is, even
  // with conforms in second place and written-against beside it.
  const std::vector<Case> cases = {
      {"missing", "title \"t\"\nwritten-against \"0.3\"", "conforms -> @vocab/genealogy/v0\ntitle \"t\""},
      {"another vocabulary", "title \"t\"\nconforms -> @vocab/other/v1\nwritten-against \"0.3\"",
       "conforms -> @vocab/genealogy/v0\ntitle \"t\""},
      {"conforming keeps written-against", "title \"t\"\nconforms -> @vocab/genealogy/v0\nwritten-against \"0.3\"",
       "title \"t\"\nconforms -> @vocab/genealogy/v0\nwritten-against \"0.3\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The entries are parsed as a body without a surrounding block, so declared() is tested by
    // itself, apart from a load or a save.
    const auto body = detail::map(pelvox::parse(c.entries).body);
    EXPECT_EQ(pelvox::formatDocument({std::nullopt, detail::declared(body)}),
              pelvox::formatDocument(pelvox::parse(c.expected)));
  }
}

TEST(PvoxGenealogyWrite, PersonEdits) {
  // One edit of person i1: how the fixture is changed first, what the user typed, and the names
  // and note expected afterwards.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> document;  // edits of the fixture
    std::function<GedcomIndividual::CopyOptions()> edit;        // of @I1@
    std::string names;                                          // expected names of i1
    std::optional<std::string> note;                            // expected note of i1
  };
  const std::string john = "{ type :given, part \"John\" }, { type :family, part \"Smith\" }";
  // Builds the expected names by parsing them as the value of a throwaway key x, so they go
  // through the same parser and printer as the output and spacing plays no part. The second
  // argument is put in as it stands, behind the first name.
  const auto names = [](const std::string& parts, const std::string& more = "") {
    return show(detail::get(pelvox::parse(withAssertions("x [{ parts [" + parts +
                                                         "], practice :given-family, use :legal, $A }" + more + "]\n"))
                                .body,
                            "x"));
  };
  // The document edits spell out the family part along with John's given part, because the persona
  // pa1 has the same given part earlier in the text and would be hit first. The part to rewrite is
  // the one the load read: with an empty given part in front of John, the empty one stays and John
  // becomes Jack. Clearing a name keeps its part with an empty text.
  const std::vector<Case> cases = {
      {"given name changed in place",
       {},
       [] { return GedcomIndividual::CopyOptions{.givenName = "Jack"}; },
       names("{ type :given, part \"Jack\" }, { type :family, part \"Smith\" }"),
       std::nullopt},
      {"cleared given name writes an empty text",
       {},
       [] { return GedcomIndividual::CopyOptions{.givenName = ""}; },
       names("{ type :given, part \"\" }, { type :family, part \"Smith\" }"),
       std::nullopt},
      {"surname changed",
       {},
       [] { return GedcomIndividual::CopyOptions{.surname = "Smyth"}; },
       names("{ type :given, part \"John\" }, { type :family, part \"Smyth\" }"),
       std::nullopt},
      {"a name without a given part gets one before its family part",
       {{"parts [{ type :given, part \"John\" }, { type :family", "parts [{ type :family"}},
       [] { return GedcomIndividual::CopyOptions{.givenName = "Jack"}; },
       names("{ type :given, part \"Jack\" }, { type :family, part \"Smith\" }"),
       std::nullopt},
      {"a part marked unknown takes the typed name and its kind",
       {{"parts [{ type :given, part \"John\" }, { type :family, part \"Smith\" }]",
         "parts [{ type :unknown-given, part \"\" }, { type :unknown-family, part \"\" }]"}},
       [] { return GedcomIndividual::CopyOptions{.givenName = "Jack", .surname = "Smith"}; },
       names("{ type :given, part \"Jack\" }, { type :family, part \"Smith\" }"),
       std::nullopt},
      {"the part the load reads is the one rewritten",
       {{"parts [{ type :given, part \"John\" }, { type :family",
         "parts [{ type :given, part \"\" }, { type :given, part \"John\" }, { type :family"}},
       [] { return GedcomIndividual::CopyOptions{.givenName = "Jack"}; },
       names("{ type :given, part \"\" }, { type :given, part \"Jack\" }, { type :family, part \"Smith\" }"),
       std::nullopt},
      {"other names stay",
       {{"use :legal, $A }]\n    }\n    i2",
         "use :legal, $A }, { parts [{ type :given, part \"Jo\" }], practice "
         ":given-family, use :called-by, $A }]\n    }\n    i2"}},
       [] { return GedcomIndividual::CopyOptions{.surname = "Smyth"}; },
       names("{ type :given, part \"John\" }, { type :family, part \"Smyth\" }",
             withAssertions(", { parts [{ type :given, part \"Jo\" }], practice :given-family, use :called-by, $A }")),
       std::nullopt},
      {"notes set", {}, [] { return GedcomIndividual::CopyOptions{.notes = "Weaver."}; }, names(john), "Weaver."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PvoxTree tree = PvoxGenealogyReader::load(family(c.document));
    // Each case loads its own document and writes with the gate off, so the outcome is the edit
    // alone and not whether the altered fixture would be accepted.
    const std::string out = write(tree, withIndividual(tree.gedcom(), "@I1@", c.edit), false);
    EXPECT_EQ(show(at(out, "genealogy.persons.i1.names")), c.names);
    EXPECT_EQ(detail::text(at(out, "genealogy.persons.i1"), "note"), c.note);
    // A person's name is a conclusion and a persona's is what the record says, so an edit of the
    // first must not reach the second. No case edits the personas, which is why the plain fixture
    // serves as the expectation.
    EXPECT_EQ(show(at(out, "genealogy.personas")), show(at(kFamily, "genealogy.personas")));
  }
}

// The document a write gives is the value its text reads back as, down to
// the patch from the loaded body, and it holds the loaded values the edit left
// alone, so comparing the two stops at those.
// In a family of many persons, an edit of one person writes the persons
// block as the loaded block with that person replaced; such versions read,
// write and merge as their texts read back do.
TEST(PvoxGenealogyWrite, OnePersonEditedAmongManySharesTheLoadedPersons) {
  // Adds i10 to i89, eighty persons, which with the three of the fixture makes the 83 checked
  // below. The block must be large for the write to prefer replacing one person over copying them
  // all.
  std::string more;
  for (int i = 10; i < 90; ++i) {
    const std::string n = std::to_string(i);
    more += "    i" + n + " { names [{ parts [{ type :given, part \"P" + n +
            "\" }], practice :given-family, use :legal, $A }] }\n";
  }
  const PvoxTree tree = PvoxGenealogyReader::load(family({{"    -- trailing comment of persons\n", more + "    -- trailing comment of persons\n"}}));
  ASSERT_EQ(tree.gedcom().individuals().size(), 83u);
  const ValuePtr base = tree.document().body;
  // A plain pointer to the loaded block, kept to compare identity later. It stays valid because
  // the tree, and with it the body, lives until the end of the test.
  const auto* loadedPersons = pelvox::as<pelvox::UMap>(at(base, "genealogy.persons"));
  ASSERT_NE(loadedPersons, nullptr);
  // Makes one edited version as a document and as text, checks that the two agree, and returns the
  // body for the merge below. Both writes take fresh effects, so they can be compared directly.
  const auto side = [&](const char* id, GedcomIndividual::CopyOptions edit) {
    const GedcomDocument edited = withIndividual(tree.gedcom(), id, [&] { return edit; });
    const pelvox::PelvoxDocument written = PvoxGenealogyReader::writeDocument(tree, edited, true, fixedEffects());
    const std::string text = write(tree, edited);
    EXPECT_EQ(pelvox::formatDocument(written), text);
    EXPECT_TRUE(pelvox::equalValues(written.body, pelvox::parse(text).body));
    const auto* persons = pelvox::as<pelvox::UMap>(at(written.body, "genealogy.persons"));
    // The written persons block must name the loaded block as the one it was laid over. A rebuilt
    // block with equal contents would pass the checks above but fail this one.
    EXPECT_EQ(persons != nullptr ? persons->overlayOf() : nullptr, loadedPersons);
    return written.body;
  };
  const ValuePtr mine = side("@I1@", {.givenName = "Jack"});
  const ValuePtr theirs = side("@I42@", {.notes = "Weaver"});
  // A three-way merge with the loaded body as the common base. The two sides changed different
  // persons, so no conflict may arise.
  const auto merged = pelvox::mergeValues(base, mine, theirs);
  // Printing and parsing gives a body that shares nothing with the loaded one, so the merge of
  // such bodies is the plain result that the shared one has to match.
  const auto readBack = [](const ValuePtr& body) {
    return pelvox::parse(pelvox::formatDocument(pelvox::PelvoxDocument{std::nullopt, body})).body;
  };
  const auto plain = pelvox::mergeValues(base, readBack(mine), readBack(theirs));
  ASSERT_TRUE(merged.conflicts().empty());
  ASSERT_TRUE(plain.conflicts().empty());
  EXPECT_EQ(pelvox::formatValue(merged.value()), pelvox::formatValue(plain.value()));
  // The merge must take each edited person from the side that changed it as the very same value,
  // not as an equal copy.
  EXPECT_EQ(at(merged.value(), "genealogy.persons.i1"), at(mine, "genealogy.persons.i1"));
  EXPECT_EQ(at(merged.value(), "genealogy.persons.i42"), at(theirs, "genealogy.persons.i42"));
  // The merged block is again laid over the loaded one, so the sharing lasts through a merge and
  // not just through the write.
  EXPECT_EQ(pelvox::as<pelvox::UMap>(at(merged.value(), "genealogy.persons"))->overlayOf(), loadedPersons);
}

TEST(PvoxGenealogyWrite, TheWrittenDocumentIsItsTextReadBackAndSharesWhatItLeftAlone) {
  const PvoxTree tree = PvoxGenealogyReader::load(kFamily);
  const GedcomDocument& loaded = tree.gedcom();
  struct Case {
    std::string name;
    GedcomDocument edited;
    std::vector<std::string> untouched;  // sections that must be the loaded values
  };
  // The listed paths lie outside what each edit may touch. A rename still leaves the neighbouring
  // person and the events as loaded values, while removing @I3@ changes the events and so they are
  // not listed there.
  const std::vector<Case> cases = {
      {"no edit", loaded, {"genealogy.persons", "genealogy.events", "genealogy.records"}},
      {"a renamed person",
       withIndividual(loaded, "@I1@", [] { return GedcomIndividual::CopyOptions{.givenName = "Jack"}; }),
       {"genealogy.events", "genealogy.records", "genealogy.persons.i2"}},
      {"a note", withIndividual(loaded, "@I2@", [] { return GedcomIndividual::CopyOptions{.notes = "Weaver"}; }),
       {"genealogy.events", "genealogy.persons.i1"}},
      {"a removed person", loaded.withoutIndividual("@I3@"), {"genealogy.persons.i1", "genealogy.persons.i2"}},
      {"a new person", loaded.withIndividual(person("@I9@", "Ada", "Lane")), {"genealogy.persons.i1"}},
  };
  const ValuePtr base = tree.document().body;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pelvox::PelvoxDocument written = PvoxGenealogyReader::writeDocument(tree, c.edited, true, fixedEffects());
    const std::string text = write(tree, c.edited);
    EXPECT_EQ(pelvox::formatDocument(written), text);
    const ValuePtr readBack = pelvox::parse(text).body;
    EXPECT_TRUE(pelvox::equalValues(written.body, readBack));
    // Equal values could still give different patches if the order or form differed, so the patch
    // from the loaded body is compared too, for the direct document and for the one read back.
    EXPECT_EQ(pvox_remote_document::patchTextBetween(base, written.body),
              pvox_remote_document::patchTextBetween(base, readBack));
    for (const std::string& path : c.untouched) {
      const ValuePtr before = at(base, path);
      // Two null pointers would compare equal, so a mistyped path has to fail here before the
      // identity check.
      ASSERT_TRUE(before) << path;
      // This compares pointers, not contents: an untouched section has to be the loaded value
      // itself, so that a comparison of the two bodies can stop there.
      EXPECT_EQ(at(written.body, path), before) << path << " is the loaded value itself";
    }
  }
  // The refusals are the text write's.
  const GedcomFamily& family = loaded.families().entryAt(0).second;
  GedcomDocument unlinked = loaded.withFamily(family.copyWith({.childrenIds = std::vector<std::string>{}}));
  unlinked = unlinked.withIndividual(
      unlinked.individuals().at("@I3@").copyWith({.childFamilyIds = std::vector<std::string>{}}));
  // The same model that the text write refuses must be refused here for the same reason, and
  // allowed once the gate is off, or the two ways of writing would differ in what they let be
  // lost.
  EXPECT_THROW(PvoxGenealogyReader::writeDocument(tree, unlinked, true), PvoxDataLossException);
  EXPECT_NO_THROW(PvoxGenealogyReader::writeDocument(tree, unlinked, false));
}

TEST(PvoxGenealogyWrite, NotesClearedOrEmptyAreRemoved) {
  const PvoxTree tree = PvoxGenealogyReader::load(kFamily);
  for (const std::optional<std::string>& notes : {std::optional<std::string>(), std::optional<std::string>("")}) {
    // The fields are copied and set directly, because an option left out of CopyOptions leaves the
    // field as it was and could not express "no note". An unset note and an empty one must end the
    // same way.
    GedcomIndividual::Fields fields = tree.gedcom().individuals().at("@I3@").fields();
    fields.notes = notes;
    const std::string out = write(tree, tree.gedcom().withIndividual(GedcomIndividual(fields)));
    EXPECT_EQ(detail::get(at(out, "genealogy.persons.i3"), "note"), nullptr);
    // The note entry goes as a whole and the other entries keep their order.
    EXPECT_EQ(keysOf(at(out, "genealogy.persons.i3")), (std::vector<std::string>{"unifies", "names"}));
  }
}

// Only what the model changed is written: what the load could not read
// survives a save, and a first name that is not a block never fails one.
TEST(PvoxGenealogyWrite, OnlyChangedPersonFieldsAreWritten) {
  // Two things the load cannot take as plain text: a note stored as a list and a family part
  // holding the number 7. The annotated given part tests that an annotation outlives an edit
  // beside it.
  const std::string odd =
      replaced(kFamily, {{"note \"Baptised the same week.\"", "note [\"Baptised\", \"the same week.\"]"},
                         {"parts [{ type :given, part \"Mary\" }, { type :family, part \"Jones\" }]",
                          "parts [@p1 { type :given, part \"Mary\" }, { type :family, part 7 }]"}});
  const PvoxTree tree = PvoxGenealogyReader::load(odd);
  const std::string out = write(tree, tree.gedcom(), false);
  // Nothing was edited, so the odd values must come back untouched, even though the model holds
  // less than the document does.
  EXPECT_EQ(out, pelvox::formatDocument(pelvox::parse(odd)));
  // A surname edit leaves the annotated given part as it was.
  const std::string edited =
      write(tree, withIndividual(tree.gedcom(), "@I2@", [] { return GedcomIndividual::CopyOptions{.surname = "Lee"}; }),
            false);
  // Typing a surname replaces the 7 with "Lee" in the part that is there. The given part keeps its
  // @p1 annotation because its text did not change.
  EXPECT_EQ(show(at(edited, "genealogy.persons.i2.names")),
            show(detail::get(
                pelvox::parse(withAssertions("x [{ parts [@p1 { type :given, part \"Mary\" }, { type :family, part "
                                             "\"Lee\" }], practice :given-family, use :legal, $A }]\n"))
                    .body,
                "x")));
  EXPECT_EQ(show(at(edited, "genealogy.persons.i3.note")), canonical("[\"Baptised\", \"the same week.\"]"));
}

// A typed name goes where the load reads it: into a first name without parts,
// or as a new first name when the person has none; a first name that is not a
// block cannot take it without moving it, and the save is refused.
TEST(PvoxGenealogyWrite, ATypedNameTheStoredNamesCannotTake) {
  // This must match the template letter for letter, with "$A" not yet filled in, because family()
  // searches for it before the assertions are put in.
  const std::string johnsName =
      "names [{ parts [{ type :given, part \"John\" }, { type :family, part \"Smith\" }], practice :given-family, "
      "use :legal, $A }]";
  // Types a given name and a note together, so a refusal has to come even when part of the edit
  // could have been saved.
  const auto typeJack = [](const PvoxTree& tree) {
    return withIndividual(tree.gedcom(), "@I1@",
                          [] { return GedcomIndividual::CopyOptions{.givenName = "Jack", .notes = "n"}; });
  };

  // The first name is a block but has no parts, so there is a place for the typed name without
  // adding a second name.
  const PvoxTree noParts = PvoxGenealogyReader::load(family({{johnsName, "names [{ practice :given-family, $A }]"}}));
  const std::string filled = write(noParts, typeJack(noParts), false);
  const std::vector<ValuePtr> names = detail::list(at(filled, "genealogy.persons.i1"), "names");
  ASSERT_EQ(names.size(), 1u);
  const std::vector<ValuePtr> parts = detail::list(names[0], "parts");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(detail::text(parts[0], "part"), "Jack");
  EXPECT_EQ(detail::symbol(parts[0], "type"), "given");
  // The surname was neither stored nor typed, so it is marked unknown-family, as for a new person.
  // The practice the name already had is kept, not changed to as-entered.
  EXPECT_EQ(detail::symbol(parts[1], "type"), "unknown-family");
  EXPECT_EQ(detail::symbol(names[0], "practice"), "given-family");
  EXPECT_EQ(PvoxGenealogyReader::load(filled).gedcom().individuals().at("@I1@").givenName(), "Jack");

  // With an empty list there is nothing to fill, so the write adds a whole name, and for that it
  // needs a record and a practice of its own.
  const PvoxTree none = PvoxGenealogyReader::load(family({{johnsName, "names []"}}));
  const std::string added = write(none, typeJack(none));
  ASSERT_EQ(detail::list(at(added, "genealogy.persons.i1"), "names").size(), 1u);
  // The record has "-name" behind the person's key because it backs a name typed for a stored
  // person, not the entry of a new one.
  EXPECT_TRUE(at(added, "genealogy.records.veldra-i1-name"));
  EXPECT_TRUE(at(added, "genealogy.naming-practices.as-entered"));
  EXPECT_EQ(PvoxGenealogyReader::load(added).gedcom().individuals().at("@I1@").givenName(), "Jack");

  // One case has a list whose first element is a text, the other a bare text in place of the list.
  // In both the load reads an empty given name, so typing one is a change the write has to place
  // somewhere.
  for (const char* stored : {"names [\"John Smith\"]", "names \"John Smith\""}) {
    SCOPED_TRACE(stored);
    const PvoxTree odd = PvoxGenealogyReader::load(family({{johnsName, stored}}));
    EXPECT_EQ(odd.gedcom().individuals().at("@I1@").givenName(), "");
    try {
      write(odd, typeJack(odd));
      // ADD_FAILURE notes the fault and goes on, so the second form is still tried when the first
      // one was saved.
      ADD_FAILURE() << "saved";
    } catch (const pelvox::FormatError& error) {
      // The message has to name the person's key, so that whoever meets the refusal can find the
      // entry in the document.
      EXPECT_NE(std::string(error.what()).find("person \"i1\""), std::string::npos) << error.what();
    }
    // A save that does not touch the name still succeeds.
    EXPECT_NO_THROW(write(odd, withIndividual(odd.gedcom(), "@I1@",
                                              [] { return GedcomIndividual::CopyOptions{.notes = "n"}; })));
  }
}

TEST(PvoxGenealogyWrite, ApplicationStore) {
  // The store starts out with the records already in the document. The year 950 has three digits
  // on purpose, to show the padding of the date in a new record.
  detail::AppStore store(detail::map(pelvox::parse("old { kept true }").body), CalendarDate{950, 1, 2});
  EXPECT_FALSE(store.used());
  // A key that exists is returned with its record unchanged, although the text given here differs
  // from what is stored. The store still counts as used from then on, because something now refers
  // to it.
  EXPECT_EQ(store.ensure("old", "@I1@", "differs"), "old");
  EXPECT_TRUE(store.used());
  EXPECT_EQ(show(store.records()), "{ old { kept true } }");
  EXPECT_EQ(store.ensure("veldra-i1", "@I1@", "Entered in veldra: X"), "veldra-i1");
  // A new record takes its date from the store, padded to four digits for the year, and goes
  // behind the records that were there.
  EXPECT_EQ(show(detail::get(detail::get(store.records(), "veldra-i1"), "made")),
            canonical("{ calendar :gregorian, form :on, value 0950-01-02 }"));
  EXPECT_EQ(keysOf(store.records()), (std::vector<std::string>{"old", "veldra-i1"}));
}

// Four digits is the least width of the year, not the most: 950 becomes 0950, and 12345 keeps its
// five digits.
TEST(PvoxGenealogyWrite, IsoDates) {
  EXPECT_EQ(detail::iso(CalendarDate{2026, 3, 5}), "2026-03-05");
  EXPECT_EQ(detail::iso(CalendarDate{950, 12, 31}), "0950-12-31");
  EXPECT_EQ(detail::iso(CalendarDate{12345, 1, 1}), "12345-01-01");
}

TEST(PvoxGenealogyWrite, AWriteWithoutNewFactsLeavesRecordsAndSourcesAlone) {
  // The document already has a veldra source, dated 2020. A rename in a stored name enters no new
  // record, so that date must not move to the day of the write.
  const std::string text = replaced(
      kFamily,
      {{"    s1 { kind :register, title \"Parish register\" }\n",
        "    s1 { kind :register, title \"Parish register\" }\n    veldra { kind :compiled-work, title \"veldra, "
        "this application\", date 2020-01-01 }\n"}});
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  const std::string out = write(
      tree, withIndividual(tree.gedcom(), "@I1@", [] { return GedcomIndividual::CopyOptions{.givenName = "Jack"}; }));
  EXPECT_EQ(show(at(out, "genealogy.sources")), show(at(text, "genealogy.sources")));
  EXPECT_EQ(show(at(out, "genealogy.records")), show(at(text, "genealogy.records")));
  EXPECT_EQ(detail::get(at(out, "genealogy"), "naming-practices") != nullptr, true);
  // The as-entered practice belongs to names the application adds. A name changed in place keeps
  // its own practice, so none may appear here.
  EXPECT_EQ(keysOf(at(out, "genealogy.naming-practices")), (std::vector<std::string>{"given-family"}));
}

// A section the write would add to or drop, stored as another kind of value,
// holds what the load could not read: it is kept, and never replaced.
TEST(PvoxGenealogyWrite, SectionsOfAnotherKindAreNeverReplaced) {
  // The order of the edits matters. The real sources block is renamed first, and only then is a
  // list put in under the name sources; the other way round, the document would have the two roles
  // swapped. The old events block lives on under another name.
  const std::string text = family({{"  events {", "  events [\"a loose line\"]\n  old-events {"},
                                   {"  sources {", "  naming-practices2 {"},
                                   {"  naming-practices {", "  sources [\"a loose source\"]\n  naming-practices {"}});
  const PvoxTree tree = PvoxGenealogyReader::load(text);
  // Without an edit there is nothing to add or drop in these sections, so the lists stay and the
  // save goes through.
  const std::string out = write(tree, tree.gedcom(), false);
  EXPECT_EQ(show(at(out, "genealogy.events")), canonical("[\"a loose line\"]"));
  EXPECT_EQ(show(at(out, "genealogy.sources")), canonical("[\"a loose source\"]"));
  // A new person needs an entry in sources, which is a list here and cannot take a keyed one. The
  // gate is off, so the refusal comes from the write itself, which gives up rather than overwrite
  // the list.
  EXPECT_THROW(write(tree, tree.gedcom().withIndividual(person("@I7@", "Ann")), false), pelvox::FormatError);
}

TEST(PvoxGenealogyWrite, BlockPrimitives) {
  // Two entries of one key can only be built in code.
  const auto one = [](int n) { return pelvox::mk<pelvox::UInt>(n); };
  // The key "a" stands at both ends with "b" between, and the first "a" has a comment of its own,
  // so the tests can see whether both entries are handled and whether comments stay.
  const auto block =
      pelvox::mk<pelvox::UMap>(std::vector<pelvox::MapEntry>{{"a", one(1), {"before a"}}, {"b", one(2)}, {"a", one(3)}},
                               std::vector<std::string>{"trailing"});
  // Replacing a key changes each entry that has it and moves none, so the size stays 3 and the
  // first entry keeps its comment. Changing just the first would leave an old 3 behind in the last
  // place.
  const auto replacedA = detail::with(block, "a", one(9));
  ASSERT_EQ(replacedA->size(), 3u);
  EXPECT_EQ(replacedA->entries()[0].comments(), std::vector<std::string>{"before a"});
  EXPECT_EQ(pelvox::formatValue(replacedA->entries()[2].value), "9");
  // Removing "a" takes out both entries and the first one's comment, while the comment at the end
  // of the block stays.
  EXPECT_EQ(pelvox::formatDocument({std::nullopt, detail::with(detail::without(block, "a"), "b", one(5))}),
            "b 5\n-- trailing\n");
  // A key the block does not have is added as the last entry, ahead of the trailing comment.
  const auto appended = detail::with(block, "c", detail::textValue("x"));
  EXPECT_EQ(appended->entries().back().key.text(), "c");
  EXPECT_EQ(appended->trailingComments(), std::vector<std::string>{"trailing"});
  // A null value asks for removal. As "z" is not there, the very same block comes back, so callers
  // can tell from the pointer that nothing changed.
  EXPECT_EQ(detail::withOrWithout(block, "z", nullptr), block);
  const ValuePtr annotated = detail::get(pelvox::parse("x @a @b { k 1 }\n").body, "x");
  // The value inside is replaced and the annotations around it are put back in their order. A
  // value without annotations, as below, simply gives way to the new one.
  EXPECT_EQ(show(detail::rewrap(annotated, detail::block({{"k", detail::symbolValue("two")}}))), "@a @b { k :two }");
  EXPECT_EQ(show(detail::rewrap(detail::textValue("plain"), detail::textValue("new"))), "\"new\"");
}

TEST(PvoxGenealogyWrite, UnresolvedReferences) {
  // Here p2 is named twice but counted once, and place/y is found inside an annotated block. The
  // record r9 counts although there is no records section. A vocabulary reference, a target
  // without a key and a target of an unknown kind are left out.
  const ValuePtr root = pelvox::parse(
                            "genealogy {\n"
                            "  persons { p1 { see [-> @person/p1, -> @person/p2, -> @person/p2] } }\n"
                            "  places { x { within @a { place -> @place/y } } }\n"
                            "  other { r -> @vocab/genealogy/v0, s -> @nothing, t -> @record/r9, u -> @unknown/k }\n"
                            "}\n")
                            .body;
  EXPECT_EQ(pvox_genealogy_reader::unresolvedReferences(root),
            (std::vector<std::string>{"person/p2", "place/y", "record/r9"}));
  // A target written with its own leading "@" names the same thing.
  const auto marked =
      pelvox::mk<pelvox::USeq>(std::vector<ValuePtr>{pelvox::mk<pelvox::UReference>(std::string("@person/p2"))});
  EXPECT_EQ(pvox_genealogy_reader::unresolvedReferences(marked), (std::vector<std::string>{"person/p2"}));
}

// A walk's lookups answer as the table's own, whatever order the keys come
// in: the guesses after the last key found never stand in for a hashed lookup
// that gives another answer.
TEST(PvoxGenealogyWrite, WalkLookupsAnswerAsTheTable) {
  const std::vector<std::string> keys{"a", "b", "c", "d", "e"};
  // Each walk strains the guess in its own way. Going a, a, b, b asks for the key just found
  // again, b, c, e skips one, and the backwards walk makes the next entry the wrong guess each
  // time. Keys the table lacks must give no result and must not upset the lookup after them.
  const std::vector<std::vector<std::string>> walks{
      {"a", "b", "c", "d", "e"},            // the table's order
      {"b", "c", "e", "a", "d"},            // one skipped, then from the start
      {"a", "a", "b", "b", "e", "e"},       // each again
      {"e", "d", "c", "b", "a"},            // backwards
      {"x", "a", "y", "b", "", "c", "zz"},  // missing keys among them
      {},
  };
  base::OrderedMap<std::string, int> flat;
  base::SharedOrderedMap<std::string, int> shared;
  base::OrderedSet<std::string> set;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    flat.insertOrAssign(keys[i], static_cast<int>(i));
    shared.insertOrAssign(keys[i], static_cast<int>(i));
    set.insert(keys[i]);
  }
  for (const auto& walk : walks) {
    // The lookups are made anew for each walk, since they remember where the last key was found
    // and one walk should not help the next.
    detail::WalkLookup inFlat(flat);
    detail::WalkLookup inShared(shared);
    detail::WalkLookup inSet(set);
    for (const std::string& key : walk) {
      SCOPED_TRACE(key);
      // The results of find are compared as returned, so the lookup must point at the table's own
      // entry and not merely at an equal number.
      EXPECT_EQ(inFlat.find(key), flat.find(key));
      EXPECT_EQ(inShared.find(key), shared.find(key));
      EXPECT_EQ(inSet.contains(key), set.contains(key));
      EXPECT_EQ(inFlat.contains(key), flat.contains(key));
    }
  }
  // An empty table.
  const base::OrderedMap<std::string, int> none;
  // With no entries there is no place to guess at, so the lookup has to answer "not found" without
  // reading one.
  detail::WalkLookup inNone(none);
  EXPECT_EQ(inNone.find("a"), nullptr);
  EXPECT_FALSE(inNone.contains(""));
}

TEST(PvoxGenealogyWrite, ATreeNotMadeByTheLoadIsRefused) {
  // A tree built by hand has no loaded document to write onto. The gate is off, so the refusal
  // does not depend on it, and the test asks for some exception without fixing its type.
  EXPECT_THROW(PvoxGenealogyReader::write(PvoxTree(), GedcomDocument(), false, fixedEffects()), std::exception);
}

}  // namespace
