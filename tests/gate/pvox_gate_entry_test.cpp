// The gate's entry: the subject entry, the result and exception texts, the
// root keys, conformance, status and the :declared rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "pelvox/parser.h"
#include "gate/pvox_gate.h"
#include "gate/pvox_gate_test_support.h"
#include "gate/pvox_gate_checker.h"

namespace {

using pvox_gate_test::documentText;
using pelvox::mk;
using pelvox::ValuePtr;

// Keeps just the body of the parse result, the value that both PvoxGate::check and
// pvoxSubjectEntry take.
ValuePtr body(const std::string& text) { return pelvox::parse(text).body; }

// Goes through the public entry, so the choice of the subject and the sorting of the sentences are
// part of what is tested. Tests that need the checker's own state build a Checker and call run on
// it instead.
PvoxGateResult checkText(const std::string& text) { return PvoxGate::check(body(text)); }

// The violations that begin with a location prefix.
std::vector<std::string> at(const PvoxGateResult& result, const std::string& prefix) {
  // The order of the result is kept, so an expected list must stand in the gate's sorted order,
  // not in document order. The prefix is plain text: "the document: :" picks the sentences on
  // required keys and passes over those that begin "the document: key :".
  std::vector<std::string> out;
  for (const auto& v : result.violations()) {
    // With a start position of 0, rfind can match at index 0 and nowhere else, which makes this a
    // test for a beginning and not a search through the whole sentence.
    if (v.rfind(prefix, 0) == 0) out.push_back(v);
  }
  return out;
}

// Adds one identifier annotation layer around a value. The name is free: the tests also pass
// "doc", which marks no view.
ValuePtr presentation(const std::string& name, ValuePtr value) {
  return mk<pelvox::UAnnotated>(std::vector<pelvox::Annotation>{pelvox::IdentifierAnnotation(name)}, std::move(value));
}

// Each row pairs a document with the key of the entry that must be chosen, so a new rule for
// telling views apart needs a row here.
TEST(PvoxGateSubject, FindsTheEntryThatIsNotAView) {
  struct Case {
    const char* text;
    const char* subject;  // "" for none
  };
  // An entry is a view when it is annotated presentation or presentation/..., with or without the
  // "@", or when it holds both :over and :emits. Views are set aside, and exactly one entry must
  // remain. Two ordinary entries give none, and so do two views with nothing beside them; a lone
  // entry is taken even if it is a view. In the last row "@presentations" does not mark a view, so
  // two ordinary entries remain and there is no subject.
  const Case cases[] = {
      {"genealogy { title \"x\" }", "genealogy"},
      {"summary @presentation/summary { a 1 }\ngenealogy { title \"x\" }", "genealogy"},
      {"view presentation { a 1 }\ngenealogy { title \"x\" }", "genealogy"},
      {"genealogy { title \"x\" }\nview { over -> @g, emits [] }", "genealogy"},
      // A view alone is the subject.
      {"only @presentation/summary { a 1 }", "only"},
      {"only { over 1, emits 2 }", "only"},
      // Only :over, or only :emits, is not a view.
      {"a { over 1 }\nb { title \"x\" }", ""},
      {"a { title \"x\" }\nb { title \"y\" }", ""},
      {"", ""},
      {"v1 @presentation { a 1 }\nv2 @presentation/x { a 2 }", ""},
      // "presentations" is not a presentation.
      {"v @presentations { a 1 }\ngenealogy { title \"x\" }", ""},
  };
  for (const auto& c : cases) {
    const auto entry = pvox_gate::pvoxSubjectEntry(body(c.text));
    // An empty expected key means that no entry may be found at all, which is different from an
    // entry whose key is empty.
    if (*c.subject == '\0') {
      EXPECT_FALSE(entry.has_value()) << c.text;
    } else {
      // ASSERT and not EXPECT, because the next line dereferences the optional. A failure here
      // leaves the test, so the rows after it are not run.
      ASSERT_TRUE(entry.has_value()) << c.text;
      EXPECT_EQ(entry->key.text(), c.subject) << c.text;
    }
  }
}

TEST(PvoxGateSubject, LooksThroughEveryAnnotationLayer) {
  // The tree is built by hand to control exactly which annotation layers lie on which value.
  const ValuePtr subject = mk<pelvox::UMap>(std::vector<pelvox::MapEntry>{{"title", mk<pelvox::UText>("x")}});
  // A presentation annotation under an outer, unrelated annotation.
  const ValuePtr view = mk<pelvox::UAnnotated>(std::vector<pelvox::Annotation>{pelvox::SymbolAnnotation("shown")},
                                               presentation("@presentation/summary", mk<pelvox::UMap>()));
  // The root map is annotated as well, so the search has to unwrap the root before it sees
  // entries, and then look below "shown" on v to find the presentation mark. Were it to stop at
  // the outer layer, v would count as an ordinary entry beside g, and two such entries give no
  // subject.
  const ValuePtr doc =
      presentation("doc", mk<pelvox::UMap>(std::vector<pelvox::MapEntry>{{"v", view}, {"g", subject}}));
  const auto entry = pvox_gate::pvoxSubjectEntry(doc);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->key.text(), "g");
  // A null root and a root that is not a map give no entry instead of failing, so a caller needs
  // no check of its own before asking.
  EXPECT_FALSE(pvox_gate::pvoxSubjectEntry(nullptr).has_value());
  EXPECT_FALSE(pvox_gate::pvoxSubjectEntry(mk<pelvox::UText>("x")).has_value());
}

TEST(PvoxGateCheck, NoSubjectBlockGivesOnlyTheShapeSentence) {
  // The inputs fail at different points: no value, a root that is no map, no entries, two
  // candidates, and a single candidate whose value is a text or null. All must end in the same
  // sentence.
  const ValuePtr inputs[] = {
      nullptr,
      mk<pelvox::UText>("genealogy"),
      body(""),
      body("a { title \"x\" }\nb { title \"y\" }"),
      body("genealogy \"not a block\""),
      mk<pelvox::UMap>(std::vector<pelvox::MapEntry>{{"genealogy", nullptr}}),
  };
  for (const auto& input : inputs) {
    const PvoxGateResult result = PvoxGate::check(input);
    // The whole list is compared, so a sentence about missing root keys after the shape sentence
    // would fail the test. Without a block there is nothing to miss keys from.
    EXPECT_EQ(result.violations(), std::vector<std::string>{"the document: expected a block"});
    EXPECT_TRUE(result.counts().empty());
    // The notes on what the gate does not enforce belong to the result even when no subject was
    // checked.
    EXPECT_EQ(result.unenforced().size(), 4u);
    EXPECT_FALSE(result.conforms());
  }
}

TEST(PvoxGateCheck, ASingleViewIsCheckedAsTheSubject) {
  // Being alone, the view becomes the subject and is held to the vocabulary like any other block.
  // Its :over and :emits, which would have set it aside beside another entry, are now undefined
  // keys, and :emits comes first because the sentences are sorted.
  const auto result = checkText("summary @presentation/summary { over 1, emits 2 }");
  EXPECT_EQ(at(result, "the document: key :"),
            (std::vector<std::string>{"the document: key :emits is not defined by this vocabulary",
                                      "the document: key :over is not defined by this vocabulary"}));
}

TEST(PvoxGateCheck, TheFourNotesInOrder) {
  const auto result = checkText(documentText(""));
  // Guards the indexing below: a shorter list ends the test here instead of being read past its
  // end.
  ASSERT_EQ(result.unenforced().size(), 4u);
  EXPECT_EQ(result.unenforced()[0],
            "a date not read off a record and carrying no :derived-from — nothing in a document distinguishes a read "
            "date from a computed one. The checkable half, that a :derived-from resolves, is enforced");
  EXPECT_EQ(result.unenforced()[1],
            "a :living person or assertion whose sensitivity is not carried onto a derived document — a claim about "
            "what a consumer does with a second document");
  EXPECT_EQ(result.unenforced()[2],
            "a persona whose :as-stated normalises what the record said — not decidable without the record");
  EXPECT_EQ(result.unenforced()[3],
            "a clipping whose :coverage.omits does not state its cut — prose. The cut a program needs is :clipping, "
            "and that is enforced");
}

TEST(PvoxGateCheck, SortsByUtf16CodeUnitsAndKeepsDuplicates) {
  // U+1F600 is a surrogate pair in UTF-16, so it sorts before U+FF5E although
  // its code point (and UTF-8) is larger. The key "zz" stands twice in a map
  // built by code: its sentence stays twice.
  std::vector<pelvox::MapEntry> entries;
  // U+1F600 is D83D DE00 in UTF-16 and begins with byte F0 in UTF-8; U+FF5E is the single unit
  // FF5E and begins with EF. D83D is below FF5E while F0 is above EF, so a plain byte sort would
  // swap the two. The keys are inserted out of order so that insertion order cannot pass for
  // sorting.
  for (const char* key : {"\uFF5E", "zz", "\U0001F600", "zz", "a"}) entries.emplace_back(key, mk<pelvox::UInt>(1));
  const ValuePtr doc = mk<pelvox::UMap>(std::vector<pelvox::MapEntry>{{"g", mk<pelvox::UMap>(std::move(entries))}});
  const auto result = PvoxGate::check(doc);
  // Leaves out the sentences about missing root keys, which this small map causes too.
  const auto keySentences = at(result, "the document: key :");
  EXPECT_EQ(keySentences, (std::vector<std::string>{
                              "the document: key :a is not defined by this vocabulary",
                              "the document: key :zz is not defined by this vocabulary",
                              "the document: key :zz is not defined by this vocabulary",
                              "the document: key :\U0001F600 is not defined by this vocabulary",
                              "the document: key :\uFF5E is not defined by this vocabulary",
                          }));
  // Checks the full list, with the missing-key sentences the filter above dropped. Equal
  // neighbours count as sorted, so the repeated "zz" sentence is allowed.
  EXPECT_TRUE(std::is_sorted(result.violations().begin(), result.violations().end(),
                             [](const std::string& a, const std::string& b) { return base::lessUtf16(a, b); }));
}

// Past kManySentences the ASCII sentences are sorted by their bytes eight at
// a time and merged with the others: the order must stay the UTF-16 one, with
// texts that share long beginnings, end inside or exactly at an eight-byte
// step, hold NUL bytes, repeat, or carry characters whose UTF-8 and UTF-16
// orders differ.
TEST(PvoxGateCheck, SortsManySentencesLikeFew) {
  // "persons." is exactly eight bytes, "persons" is one short and "persons.p" one over. The
  // strings with NUL bytes are given an explicit length, since a string built from the bare
  // literal would end at the first NUL; they must sort after "persons." and by their length, not
  // compare equal to it.
  const std::vector<std::string> seeds = {
      "persons.p1.names[0]: :assertion is required",
      "persons.p1.names[0]",
      "persons.p1.names[0]:",
      "persons.p1.names[0]: :assertion is required",  // a repeat
      "persons.",
      "persons",
      "persons.p",
      std::string("persons.\0", 9),
      std::string("persons.\0\0", 10),
      std::string("persons.p1\0x", 12),
      "persons.p10",
      "persons.p1 ",
      "",
      "a",
      "persons.p1.names[0]: key :\uFF5E is not defined by this vocabulary",
      "persons.p1.names[0]: key :\U0001F600 is not defined by this vocabulary",
      "persons.p1.names[0]: key :\u00E9 is not defined by this vocabulary",
      "\U0001F600",
      "\uFF5E",
  };
  // Many sentences with other characters (merged step by step), and a few
  // (each placed by halving).
  for (const std::size_t otherEvery : {std::size_t{1}, std::size_t{50}}) {
    std::vector<std::string> sentences;
    // The loop is bounded by the sentences gathered and not by i, because skipped seeds add
    // nothing. Three times the threshold keeps the list on the path for many sentences.
    for (std::size_t i = 0; sentences.size() < 3 * pvox_gate::kManySentences; ++i) {
      const std::string& seed = seeds[i % seeds.size()];
      // A set top bit marks a byte of a multi-byte UTF-8 character, so a seed without one is pure
      // ASCII.
      const bool ascii = std::all_of(seed.begin(), seed.end(), [](char c) { return (c & 0x80) == 0; });
      // With otherEvery 1 nothing is skipped. With 50 a seed with other characters stays only when
      // i is a multiple of 50: i = 17 is dropped, while i = 150, which is seed 17 again (150 %
      // 19), would stay. ASCII seeds always stay.
      if (!ascii && i % otherEvery != 0) continue;
      // Numbered copies that order differently as text and as numbers, and
      // unnumbered repeats of every seed.
      sentences.push_back(i % 3 == 0 ? seed : seed + std::to_string(i % 997) + seed);
    }
    // The reference order comes from an ordinary sort with the UTF-16 comparison. It need not be
    // stable, because sentences that compare equal have the same text and cannot be told apart.
    std::vector<std::string> expected = sentences;
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return base::lessUtf16(a, b); });
    EXPECT_EQ(pvox_gate::sortedByUtf16(sentences), expected) << "one in " << otherEvery;
  }
  // A short list goes the other way, to the same order.
  std::vector<std::string> few(seeds.begin(), seeds.end());
  std::vector<std::string> fewExpected = few;
  std::sort(fewExpected.begin(), fewExpected.end(),
            [](const std::string& a, const std::string& b) { return base::lessUtf16(a, b); });
  EXPECT_EQ(pvox_gate::sortedByUtf16(few), fewExpected);
}

TEST(PvoxGateCheck, RequiredRootKeysAndConformance) {
  // :conforms and :doc are present, so neither may appear among the missing keys. The reference
  // names v1, so it is present but wrong and gets a sentence under its own location.
  const auto result = checkText("genealogy { conforms -> @vocab/genealogy/v1, doc \"d\" }");
  EXPECT_EQ(at(result, "the document: :"), (std::vector<std::string>{
                                               "the document: :at is required",
                                               "the document: :coverage is required",
                                               "the document: :persons is required",
                                               "the document: :researcher is required",
                                               "the document: :scope is required",
                                               "the document: :sources is required",
                                               "the document: :status is required",
                                               "the document: :title is required",
                                           }));
  EXPECT_EQ(at(result, "conforms"), (std::vector<std::string>{"conforms: expected -> @vocab/genealogy/v0, the "
                                                              "vocabulary this block is written in"}));
  // A text is not a reference; one leading "@" of a reference name is dropped.
  std::string asText = documentText("");
  // The 22 characters replaced are the whole of "-> @vocab/genealogy/v0". The same name is put
  // back as a quoted text, so the refusal can come from the kind of value alone.
  asText.replace(asText.find("-> @vocab"), 22, "\"vocab/genealogy/v0\"");
  EXPECT_EQ(at(checkText(asText), "conforms").size(), 1u);
  // Built by code so that the "@" is part of the reference's name. It must be accepted just like
  // the name without it.
  std::vector<pelvox::MapEntry> root = {{"conforms", mk<pelvox::UReference>("@vocab/genealogy/v0")}};
  const auto atSign = PvoxGate::check(mk<pelvox::UMap>(std::vector<pelvox::MapEntry>{{"g", mk<pelvox::UMap>(root)}}));
  EXPECT_TRUE(at(atSign, "conforms").empty());
}

TEST(PvoxGateCheck, ACompleteRootConforms) {
  const auto result = checkText(documentText(""));
  EXPECT_TRUE(result.conforms()) << (result.violations().empty() ? "" : result.violations()[0]);
  // The summary names counts, and this root has none to name, so it ends right after the dash and
  // its space.
  EXPECT_EQ(result.summary(), "conforms — ");
}

TEST(PvoxGateCheck, StatusIsNeverAdmittedByADeclaration) {
  std::string text = documentText(
      "  declared [ { extends \"statuses\", value :archived, nearest :draft, means \"kept for the record\" } ]\n");
  // find stops at the first ":draft", which has to be the root's status and not the row's
  // :nearest. That holds as long as documentText puts the status before the added text; the
  // sentence expected at "status" depends on it.
  text.replace(text.find(":draft"), 6, ":archived");
  const auto result = checkText(text);
  EXPECT_EQ(at(result, "status"), (std::vector<std::string>{"status: :archived is in neither statuses nor :declared"}));
  EXPECT_EQ(at(result, "declared"),
            (std::vector<std::string>{
                "declared[0]: :extends names \"statuses\", which is not a closed set of this vocabulary"}));
  // A row is counted even when it is refused for the set it names.
  EXPECT_EQ(result.count("declarations"), 1);
}

TEST(PvoxGateCheck, DeclaredRows) {
  struct Case {
    const char* rows;
    // Listed in sorted order, as the result gives them: ":means" before ":nearest".
    std::vector<std::string> expected;
  };
  // A row needs a non-empty text for :extends and a symbol for :value; failing that, it gets one
  // sentence and its missing :nearest and :means are not mentioned. Entries that are not blocks
  // are dropped before the rows are numbered: in the last case the 1 is passed over, the calendars
  // row is declared[0] and the row without :extends is declared[1].
  const Case cases[] = {
      {"{ extends \"event-types\", value :hand-fasting, nearest :marriage, means \"m\" }", {}},
      {"{ extends \"event-types\", value :hand-fasting }",
       {"declared[0]: :means is required",
        "declared[0]: :nearest is required — an extension no other consumer can act on"}},
      {"\"a text\", { extends \"media-kinds\" }", {"declared[0]: :extends and :value are required"}},
      {"{ extends \"\", value :x }", {"declared[0]: :extends and :value are required"}},
      {"{ extends :media-kinds, value :x }", {"declared[0]: :extends and :value are required"}},
      {"{ extends \"media-kinds\", value \"x\" }", {"declared[0]: :extends and :value are required"}},
      {"{ extends \"dna test types\", value :x-str, nearest :y-str, means \"m\" }",
       {"declared[0]: :extends names \"dna test types\", which is not a closed set of this vocabulary"}},
      {"1, { extends \"calendars\", value :x, nearest :unknown, means \"m\" }, { value :y }",
       {"declared[1]: :extends and :value are required"}},
  };
  for (const auto& c : cases) {
    const auto result = checkText(documentText(std::string("  declared [ ") + c.rows + " ]\n"));
    EXPECT_EQ(at(result, "declared"), c.expected) << c.rows;
  }
  // A :declared that is not a list declares nothing and says nothing.
  const auto notAList = checkText(documentText("  declared { extends \"media-kinds\" }\n"));
  EXPECT_TRUE(at(notAList, "declared").empty());
  // The count is absent, not zero: a value of the wrong shape is never counted.
  EXPECT_FALSE(notAList.count("declarations").has_value());
}

TEST(PvoxGateCheck, ADeclarationAdmitsItsSymbolEverywhereEvenBeforeIt) {
  // The media entry stands before :declared in the document.
  const std::string media = "  media { m1 { media-type \"image/png\", file \"a.png\", kind :glass-plate } }\n";
  const std::string row = "  declared [ { extends \"media-kinds\", value :glass-plate } ]\n";  // no :nearest, no :means
  // Declarations have to be gathered before any symbol is tested. A single pass in document order
  // would refuse :glass-plate in the media entry.
  const auto result = checkText(documentText(media + row));
  EXPECT_TRUE(at(result, "media").empty());
  // The row is faulted for its missing :nearest and :means and still admits its symbol, so a
  // flawed declaration does not cause a second sentence wherever the symbol is used.
  EXPECT_EQ(at(result, "declared").size(), 2u);
  const auto undeclared = checkText(documentText(media));
  EXPECT_EQ(at(undeclared, "media"),
            (std::vector<std::string>{"media.m1.kind: :glass-plate is in neither media-kinds nor :declared"}));

  // A set outside the table of extendable sets still admits its symbol where it is tested.
  pvox_gate::Checker checker;
  const ValuePtr subject =
      body(documentText("  declared [ { extends \"dna test types\", value :x-str, nearest :y-str, means \"m\" } ]\n"));
  // The entry returned by pvoxSubjectEntry is a temporary that lives to the end of this statement,
  // which covers the whole run on the raw pointer taken from it.
  checker.run(*pvox_gate::_block(pvox_gate::pvoxSubjectEntry(subject)->value.get()));
  // The run already left a sentence about the set the row names, so the test compares the count
  // before and after and not with zero.
  const std::size_t before = checker.violations.size();
  const ValuePtr xStr = mk<pelvox::USymbol>("x-str");
  // sym returns the text of a symbol it admits.
  EXPECT_EQ(checker.sym(xStr.get(), pvox_gate::sets::dnaTestTypes, "dna-tests.t1.type"), "x-str");
  EXPECT_EQ(checker.violations.size(), before);
}

TEST(PvoxGateCheck, DefinedEntitiesOfTheKeyedCollections) {
  // m2 is a text and :records is a list, to separate an entry of the wrong shape from a collection
  // of the wrong shape.
  const ValuePtr doc =
      body(documentText("  media { m1 { media-type \"image/png\", file \"a\" }, m2 \"not a block\" }\n"
                        "  dna-tests { t1 {} }\n  records [ { r1 1 } ]\n  doc { x 1 }\n"));
  pvox_gate::Checker checker;
  checker.run(*pvox_gate::_block(pvox_gate::pvoxSubjectEntry(doc)->value.get()));
  // An entry is defined by its key under a kind name, even if its value is not a block, as with
  // m2. The kind is the one references use, so an entry of :dna-tests is "dna-test/t1".
  for (const char* name : {"media/m1", "media/m2", "dna-test/t1"}) EXPECT_TRUE(checker.defined.contains(name)) << name;
  // A list defines nothing, hence no record/r1, and neither a bare key nor the collection's own
  // name counts as an entity.
  for (const char* name : {"media/m3", "record/r1", "media", "m1", "person/m1", "dna-tests/t1", "doc/x"}) {
    EXPECT_FALSE(checker.defined.contains(name)) << name;
  }
}

TEST(PvoxGateCheck, ShapeSentencesOfSearchesAndMedia) {
  // A list in place of a keyed block gives one sentence for the collection and none for its
  // elements.
  const auto result = checkText(documentText("  searches [ 1 ]\n  media [ 2 ]\n"));
  EXPECT_EQ(
      at(result, "searches"),
      (std::vector<std::string>{"searches: expected a keyed block, so that an evidence entry can reference one"}));
  EXPECT_EQ(at(result, "media"),
            (std::vector<std::string>{
                "media: expected a keyed block, so that a person, event or record can reference an entry"}));
}

TEST(PvoxGateResult, CountsKeepTheirFirstCountedOrder) {
  // m1 and m3 are :living with the :public m2 between them, so :living must keep the place of its
  // first count when it is raised to 2.
  const auto result =
      checkText(documentText("  declared [ { extends \"media-kinds\", value :plate, nearest :photo, means \"m\" } ]\n"
                             "  media {\n"
                             "    m1 { media-type \"image/png\", file \"a.png\", sensitivity :living }\n"
                             "    m2 { media-type \"image/png\", file \"b.png\", sensitivity :public }\n"
                             "    m3 { media-type \"image/png\", file \"c.png\", sensitivity :living }\n"
                             "  }\n"));
  const PvoxGateResult::Counts expected = {
      {"declarations", 1}, {"media", 3}, {"sensitivity:living", 2}, {"sensitivity:public", 1}};
  // Rules added later may count more keys after these; the first ones stay in order.
  ASSERT_GE(result.counts().size(), expected.size());
  // Compares just the leading four counts, as many as expected holds; the size check above makes
  // begin() + 4 valid.
  const PvoxGateResult::Counts mine(result.counts().begin(), result.counts().begin() + 4);
  EXPECT_EQ(mine, expected);
}

TEST(PvoxGateResult, SummaryAndExceptionText) {
  // The summary has its own order, sources before persons, though the counts were given the other
  // way round. The 4 names and the 0 records do not appear in it.
  const PvoxGateResult counted({}, {{"names", 4}, {"persons", 2}, {"sources", 1}, {"records", 0}});
  EXPECT_TRUE(counted.conforms());
  EXPECT_EQ(counted.summary(), "conforms — 1 sources, 2 persons");
  const PvoxGateResult empty({}, {});
  EXPECT_EQ(empty.summary(), "conforms — ");

  // With a violation the summary turns to the refusal and leaves the counts out. One violation
  // takes the singular, two the plural.
  const PvoxGateResult one({"status: expected a symbol from statuses"}, {{"sources", 1}});
  EXPECT_FALSE(one.conforms());
  EXPECT_EQ(one.summary(), "the gate refuses this document — 1 violation");
  const PvoxGateResult two({"a: x", "b: y"}, {});
  EXPECT_EQ(two.summary(), "the gate refuses this document — 2 violations");

  // The exception's text is the summary followed by each violation on its own line, indented by
  // two spaces. It also carries the result, so a handler can read the list without taking the text
  // apart.
  const PvoxGateException error(two);
  EXPECT_EQ(error.toString(), "the gate refuses this document — 2 violations\n  a: x\n  b: y");
  EXPECT_STREQ(error.what(), error.toString().c_str());
  EXPECT_EQ(error.result().violations().size(), 2u);
}

}  // namespace
