// The gate's rules over the whole subject block: the reference walk, row
// identities, parentage loops, sibling conflicts, conditional root keys,
// coverage and clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gate/pvox_gate.h"
#include "gate/pvox_gate_checker.h"
#include "pelvox/parser.h"

namespace {

using pelvox::mk;
using pelvox::ValuePtr;
using pvox_gate::Checker;

// Parsed values are kept for the whole test run: a checker holds views into
// the document it checks. Never destroyed, so that no value is released
// during static destruction.
ValuePtr keep(ValuePtr value) {
  static auto* kept = new std::vector<ValuePtr>();
  kept->push_back(value);
  return value;
}

// The subject block written by these root entries.
ValuePtr subject(const std::string& entries) {
  // The text must parse to a block holding a genealogy entry, as the result is used without a
  // check. The entries may be empty or span several lines. Paths in the expected sentences start
  // below this wrapper, so they read doc.a and not genealogy.doc.a.
  const auto doc = pelvox::parse("genealogy {\n" + entries + "\n}\n");
  // Only the inner value is kept, so the pointer stored by keep is what holds the block once doc
  // goes out of scope.
  return keep(pelvox::as<pelvox::UMap>(doc.body)->get("genealogy"));
}

// The subject with a :relations list of one relation block identified by `id`.
ValuePtr withRelation(const std::string& entries, const std::string& id, const std::string& relation) {
  // The entries must not write :relations themselves, because the list built below is appended as
  // a further entry and would then give the key twice.
  const auto base = subject(entries);
  // The relation's keys are parsed as if they were root entries, which yields a plain block that
  // can serve as a list item.
  const auto item = subject(relation);
  // A copy of the entries, so that appending to it leaves the parsed block as it was.
  std::vector<pelvox::MapEntry> rootEntries = pelvox::as<pelvox::UMap>(base)->entries();
  // The identifier is set in code and not written in the text, so it reaches the checker exactly
  // as given, including forms such as "relation/" and "relation/a]b" that the cases below rely on.
  std::vector<ValuePtr> items{
      mk<pelvox::UAnnotated>(std::vector<pelvox::Annotation>{pelvox::IdentifierAnnotation(id)}, item)};
  rootEntries.emplace_back("relations", mk<pelvox::USeq>(std::move(items)));
  return keep(mk<pelvox::UMap>(std::move(rootEntries)));
}

// A text that lives to the end of the tests, for the checker's views.
std::string_view kept(std::string text) {
  // A deque does not move its elements when it grows at the end, so views handed out earlier stay
  // valid. A vector would relocate its strings, and the characters of short ones, stored inside
  // the string object, would move with them.
  static std::deque<std::string> texts;
  return texts.emplace_back(std::move(text));
}

// Adds a parentage record (basis, parent) for `child`, as the relations rule does.
void parentOf(Checker& checker, const std::string& parent, const std::string& child, const std::string& basis) {
  // The helper takes the parent first, recordParent the child first. All three arguments have the
  // same type, so the compiler would not notice a swap. Each text goes through kept because the
  // callers pass temporaries.
  checker.recordParent(kept(child), kept(parent), kept(basis));
}

// Each row pairs a root key with the kind its references start with: @person/p1 resolves if
// persons has an entry p1. Relations have no row, and the cases below expect @relation/r1 not to
// count as unresolved.
constexpr std::string_view kCollections[][2] = {
    {"sources", "source"},     {"records", "record"},     {"places", "place"},          {"personas", "persona"},
    {"persons", "person"},     {"events", "event"},       {"groups", "group"},          {"searches", "search"},
    {"arguments", "argument"}, {"dna-tests", "dna-test"}, {"dna-matches", "dna-match"}, {"media", "media"}};

// Runs the whole-document rules alone, in the run's order, on a checker
// prepared as the run prepares it (keyed collections, naming practices) plus
// `setup`, and gives their sentences in the order they were added.
std::vector<std::string> crossSentences(const ValuePtr& subjectValue,
                                        const std::function<void(Checker&)>& setup = nullptr) {
  const auto& block = *pelvox::as<pelvox::UMap>(subjectValue);
  Checker checker;
  for (const auto& [rootKey, kind] : kCollections) {
    // Called for each row, also where the document lacks the root key, so add has to accept
    // whatever _block gives for a missing value.
    checker.defined.add(kind, pvox_gate::_block(pvox_gate::_at(&block, rootKey)));
  }
  // Without this root key, or with a value that is no block, the set of practices stays empty.
  // Only the entry keys are collected, not what the practices contain.
  if (const auto* practices = pvox_gate::_block(pvox_gate::_at(&block, "naming-practices"))) {
    for (const auto& entry : practices->entries()) checker.namingPractices.insert(entry.key.text());
  }
  // The setup comes after the preparation and before the rules. The rules for single collections
  // do not run here, so parent records, sibling pairs and the tally of names have to be put in by
  // hand.
  if (setup) setup(checker);
  // The walk goes first because it collects the references that the later rules judge. Coverage
  // must precede clipping, which reads the unresolved names that coverage leaves behind. The
  // expected lists depend on this order too: root key sentences, then coverage, then clipping.
  checker.walkDocument(block);
  checker.parentageLoops();
  checker.siblingConflicts();
  checker.conditionalRootKeys(block);
  checker.coverage(block);
  checker.clipping(block);
  return checker.violations;
}

// All required fields are present but :unresolved is left out on purpose, so a single reference
// that resolves to nothing already produces the "is absent" sentence.
const std::string kCoverage = "coverage { depth 1, as-of 2024-01-01, method \"m\", omits \"o\" }\n";
// The seed @person/p1 resolves only when kPersons is part of the same subject, so the two are used
// together.
const std::string kClipping =
    "clipping { of -> @doc/tree, digest #sha256:00ff, seeds [-> @person/p1], ancestors 2, descendants :all,\n"
    "  includes [:siblings], at 2024-01-01 }\n";
const std::string kPersons = "persons { p1 {}, p2 {}, p3 {} }\n";

// One subject and the exact sentences it must give, in order. An empty expected list means that
// the rules must stay silent, and a null setup leaves the prepared checker as it is.
struct Case {
  std::string name;
  ValuePtr subject;
  std::function<void(Checker&)> setup;
  std::vector<std::string> expected;
};

TEST(PvoxGateDocument, WholeDocumentRules) {
  // Stands in for names met in the persons: the naming practices rule looks at this tally, so the
  // subject needs no written names.
  const auto names = [](Checker& c) { c.count("names", 2); };
  // The relation carries no :assertion. That draws no sentence here, since the rules for single
  // relations are not run by crossSentences.
  const std::string relationItem = "type :parent-of, from -> @person/p1, to -> @person/p2";
  const std::string relationSentenceEnd =
      ", and a relation's identifier is @relation/<token> with a token that is not empty and holds no ]";
  // In "doc { a @y @z @y { b @y 1 } }" the first @y claims doc.a, the third annotation repeats it
  // on the same value, and the inner b repeats it again. That makes two sentences, both naming
  // doc.a as the holder. Under coverage, a list of @place/y, @place/x, @place/y counts as 2 and is
  // printed in sorted order, x before y.
  const std::vector<Case> cases = {
      // Conditional root keys.
      {"a record named only under :doc",
       subject("doc { cites -> @record/r1 }"),
       nullptr,
       {"the document: :records is required — an evidence entry or an event cites a record"}},
      {"an empty :records satisfies it", subject("doc { cites -> @record/r1 }\nrecords {}"), nullptr, {}},
      {"a name without naming practices",
       subject(kPersons),
       names,
       {"the document: :naming-practices is required — a name names a practice"}},
      {"an empty :naming-practices satisfies it", subject(kPersons + "naming-practices {}"), names, {}},
      {"no names, no practices needed", subject(kPersons), nullptr, {}},
      {"every conditional key, in key order",
       subject("doc [-> @record/r, -> @place/p, -> @persona/q, -> @media/m]"),
       names,
       {"the document: :media is required — a person, event, relation or record links a picture",
        "the document: :naming-practices is required — a name names a practice",
        "the document: :personas is required — a person unifies a persona",
        "the document: :places is required — an event, attribute or record names a place",
        "the document: :records is required — an evidence entry or an event cites a record"}},
      {"a reference under :conforms is not walked", subject("conforms -> @record/r1"), nullptr, {}},
      // Row identities.
      {"an identifier repeated on a person and an event",
       subject("persons { p1 @x {} }\nevents { e1 { participants [@x {}] } }"),
       nullptr,
       {"events.e1.participants[0]: repeats @x, which already identifies persons.p1"}},
      {"every identifier of a layer, and inner layers",
       subject("doc { a @y @z @y { b @y 1 } }"),
       nullptr,
       {"doc.a: repeats @y, which already identifies doc.a", "doc.a.b: repeats @y, which already identifies doc.a"}},
      {"relation @rel/1",
       withRelation("", "rel/1", relationItem),
       nullptr,
       {"relations[0]: is identified @rel/1" + relationSentenceEnd}},
      {"relation @relation/",
       withRelation("", "relation/", relationItem),
       nullptr,
       {"relations[0]: is identified @relation/" + relationSentenceEnd}},
      {"relation @relation/a]b",
       withRelation("", "relation/a]b", relationItem),
       nullptr,
       {"relations[0]: is identified @relation/a]b" + relationSentenceEnd}},
      {"relation @relation/r1", withRelation("", "relation/r1", relationItem), nullptr, {}},
      {"an identifier inside a relation is not a relation's",
       withRelation("", "relation/r1", "type :parent-of, from @q1 -> @person/p1"),
       nullptr,
       {}},
      // Parentage loops.
      {"a biological loop reports both, in name order",
       subject(""),
       [](Checker& c) {
         // The two records use different biological bases, so the loop closes only if all of them
         // are treated as one kind of link: p2 has parent p1, and p1 has parent p2.
         parentOf(c, "person/p1", "person/p2", "gestational");
         parentOf(c, "person/p2", "person/p1", "genetic");
       },
       {"relations: @person/p1 is among their own ancestors under a biological parentage",
        "relations: @person/p2 is among their own ancestors under a biological parentage"}},
      {"an adoptive loop is no loop",
       subject(""),
       [](Checker& c) {
         parentOf(c, "person/p1", "person/p2", "adoptive");
         parentOf(c, "person/p2", "person/p1", "adoptive");
       },
       {}},
      {"a loop closed only by a missing basis is no loop",
       subject(""),
       [](Checker& c) {
         // Going up from p2 reaches p1 by the genetic record and must stop there, because the
         // record from p1 back to p2 has an empty basis.
         parentOf(c, "person/p1", "person/p2", "genetic");
         parentOf(c, "person/p2", "person/p1", "");
       },
       {}},
      {"own parent; descendants of a loop are not on it",
       subject(""),
       [](Checker& c) {
         // A person recorded as their own parent is the shortest loop. Going up from p4 reaches p9
         // and then circles there without meeting p4 again, so p4 must not be reported.
         parentOf(c, "person/p9", "person/p9", "presumed-birth");
         parentOf(c, "person/p9", "person/p4", "genetic");
       },
       {"relations: @person/p9 is among their own ancestors under a biological parentage"}},
      // Sibling conflicts.
      {"one sentence, for the first conflicting pair",
       subject(""),
       [](Checker& c) {
         // The records for a and b come first, but the pair c and d stands first in siblingPairs.
         // The order of the pairs decides which conflict is reported, and the second conflict adds
         // no sentence.
         parentOf(c, "person/m", "person/a", "genetic");
         parentOf(c, "person/m", "person/b", "genetic");
         parentOf(c, "person/f", "person/c", "genetic");
         parentOf(c, "person/f", "person/d", "genetic");
         c.siblingPairs = {{"person/c", "person/d"}, {"person/a", "person/b"}};
       },
       {"relations: an authored :sibling-of between @person/c and @person/d, who share the asserted parent "
        "@person/f"}},
      {"a parent shared by adoption conflicts too; the first record of a decides",
       subject(""),
       [](Checker& c) {
         // The parents of a are recorded as x, m, f and those of b as f, m. Both m and f are
         // shared. Going through a's records in order, x is no match and m is the first, so m is
         // named although f comes first for b.
         parentOf(c, "person/x", "person/a", "legal");
         parentOf(c, "person/m", "person/a", "adoptive");
         parentOf(c, "person/f", "person/a", "genetic");
         parentOf(c, "person/f", "person/b", "genetic");
         parentOf(c, "person/m", "person/b", "adoptive");
         c.siblingPairs = {{"person/a", "person/b"}};
       },
       {"relations: an authored :sibling-of between @person/a and @person/b, who share the asserted parent "
        "@person/m"}},
      {"siblings without a shared parent",
       subject(""),
       [](Checker& c) {
         // The first pair has parents but none in common. In the second pair, person/z has no
         // parent record at all, which must count as nothing shared.
         parentOf(c, "person/m", "person/a", "genetic");
         parentOf(c, "person/f", "person/b", "genetic");
         c.siblingPairs = {{"person/a", "person/b"}, {"person/a", "person/z"}};
       },
       {}},
      // Coverage.
      {"coverage: nothing unresolved, :unresolved 0",
       subject(kPersons + "doc -> @person/p1\ncoverage { depth 1, as-of 2024-01-01, method \"m\", omits \"o\", "
                          "unresolved 0 }"),
       nullptr,
       {}},
      {"coverage: nothing unresolved, :unresolved 2",
       subject(kPersons + "coverage { depth 1, as-of 2024-01-01, method \"m\", omits \"o\", unresolved 2 }"),
       nullptr,
       {"coverage: :unresolved says 2 and every reference resolves"}},
      {"coverage: one unresolved place, :unresolved absent",
       subject(kCoverage + "doc -> @place/x\nplaces {}"),
       nullptr,
       {"coverage: 1 distinct references resolve to nothing and :unresolved is absent (@place/x)"}},
      {"coverage: a text :unresolved is absent",
       subject("coverage { depth 1, as-of 2024-01-01, method \"m\", omits \"o\", unresolved \"1\" }\n"
               "doc [-> @place/y, -> @place/x, -> @place/y]\nplaces {}"),
       nullptr,
       {"coverage: 2 distinct references resolve to nothing and :unresolved is absent (@place/x, @place/y)"}},
      {"coverage: a wrong count",
       subject("coverage { depth 1, as-of 2024-01-01, method \"m\", omits \"o\", unresolved -3 }\n"
               "doc -> @person/q\n" +
               kPersons),
       nullptr,
       {"coverage: :unresolved says -3 and 1 distinct references resolve to nothing (@person/q)"}},
      {"coverage: references without a collection kind never count",
       subject(kCoverage + "doc [-> @p1, -> @vocab/genealogy/v0, -> @relation/r1]"),
       nullptr,
       {}},
      {"coverage: not a block", subject("coverage [1]"), nullptr, {"coverage: expected a block"}},
      {"coverage: its keys",
       subject("coverage { depth 1, extra 2 }"),
       nullptr,
       {"coverage: key :extra is not defined by this vocabulary", "coverage: :as-of is required",
        "coverage: :method is required", "coverage: :omits is required"}},
      // Clipping.
      {"a complete clipping", subject(kPersons + kCoverage + kClipping), nullptr, {}},
      {"a clipping leaves an unresolved person but not a place",
       subject(kPersons + kClipping +
               "coverage { depth 1, as-of 2024-01-01, method \"m\", omits \"o\", unresolved 2 }\n"
               "doc [-> @person/gone, -> @place/x]\nplaces {}"),
       nullptr,
       {"clipping: @place/x resolves to nothing — a clipping may leave only PERSONS outside its cut, and a place "
        "that something kept rests on must come with it"}},
  };
  // Whole lists are compared, so a missing, extra or reordered sentence fails. The case name is
  // printed because each case shares this one line.
  for (const auto& c : cases) EXPECT_EQ(crossSentences(c.subject, c.setup), c.expected) << c.name;
}

// A clipping whose field `key` is written `value` (left out when empty).
std::string clippingWith(const std::string& key, const std::string& value) {
  // A complete set of clipping fields except :media, whose empty value keeps it out unless a case
  // supplies one.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"of", "-> @doc/tree"},  {"digest", "#sha256:00ff"},  {"seeds", "[-> @person/p1]"}, {"ancestors", "2"},
      {"descendants", ":all"}, {"includes", "[:siblings]"}, {"at", "2024-01-01"},         {"media", ""},
      {"by", "\"me\""}};
  std::string text = "clipping {";
  bool seen = false;
  for (const auto& [k, v] : fields) {
    // Both branches are existing strings, so the reference binds to one of them without a copy and
    // stays valid for the loop body.
    const std::string& written = k == key ? value : v;
    if (k == key) seen = true;
    // An empty value drops the field, which is how a case asks for a missing key: "at" with ""
    // gives a clipping without :at.
    if (!written.empty()) text += " " + k + " " + written + ",";
  }
  // A key outside the table, such as "extra", is appended as an additional field instead of
  // replacing one.
  if (!seen) text += " " + key + " " + value + ",";
  // The last character is the comma after the final field, and it becomes a space. At least one
  // field has always been written, since a call can empty only one of them, so the opening brace
  // is not overwritten.
  text.back() = ' ';
  return text + "}\n";
}

TEST(PvoxGateDocument, ClippingFields) {
  // The extra text holds further root entries placed after the clipping, such as "media {}" for
  // the rule that links :media in the clipping to the collection of that name.
  struct FieldCase {
    std::string key, value, extra;
    std::vector<std::string> expected;
  };
  // The long negative number is far beyond 64 bits and must appear digit for digit in its
  // sentence. In the case with four seeds, the seeds themselves are walked as references:
  // @person/zz and @place/p2 make the 2 unresolved names. The place is reported for its kind, for
  // not being kept and for lying outside the cut, whereas the missing person is reported only as a
  // seed.
  const std::vector<FieldCase> cases = {
      {"ancestors", "0", "", {}},
      {"ancestors", "-2", "", {"clipping.ancestors: -2 generations — write :all for no limit"}},
      {"ancestors", ":all", "", {}},
      {"ancestors", "\"all\"", "", {"clipping.ancestors: expected a number of generations or :all"}},
      {"descendants",
       "-99999999999999999999999",
       "",
       {"clipping.descendants: -99999999999999999999999 generations — write :all for no limit"}},
      {"descendants", ":some", "", {"clipping.descendants: expected a number of generations or :all"}},
      {"media",
       "",
       "media {}",
       {"clipping: :media is required where a clipping carries media — say whether pictures travelled :whole or "
        "as :renditions"}},
      {"media", ":thumbnails", "media {}", {"clipping.media: expected :whole or :renditions"}},
      {"media", ":renditions", "media {}", {}},
      {"media", ":whole", "", {}},
      {"of", "\"tree\"", "", {"clipping.of: expected a reference to the document this was cut from"}},
      {"digest",
       "\"00ff\"",
       "",
       {"clipping.digest: expected the hash of the document this was cut from, written #algorithm:hex"}},
      {"seeds", "[]", "", {"clipping.seeds: expected at least one person — a cut around nobody"}},
      {"seeds", "-> @person/p1", "", {"clipping.seeds: expected at least one person — a cut around nobody"}},
      {"seeds",
       "[-> @person/p1, -> @person/zz, \"p2\", -> @place/p2]",
       "",
       {"the document: :places is required — an event, attribute or record names a place",
        "coverage: 2 distinct references resolve to nothing and :unresolved is absent (@person/zz, @place/p2)",
        "clipping.seeds[1]: @person/zz is not a person in this document, and every seed of a clipping is kept",
        "clipping.seeds[2]: expected a reference to a person, not an inline value",
        "clipping.seeds[3]: expected a reference to a person, got @place/p2",
        "clipping.seeds[3]: @place/p2 is not a person in this document, and every seed of a clipping is kept",
        "clipping: @place/p2 resolves to nothing — a clipping may leave only PERSONS outside its cut, and a place "
        "that something kept rests on must come with it"}},
      {"includes", "[]", "", {}},
      {"includes", ":siblings", "", {"clipping.includes: expected a list, which may be empty"}},
      {"includes",
       "[:spouses, :cousins, \"x\"]",
       "",
       {"clipping.includes[1]: :cousins is in neither clipping-includes nor :declared",
        "clipping.includes[2]: expected a symbol from clipping-includes"}},
      {"at", "\"yesterday\"", "", {"clipping.at: expected the date the cut was taken"}},
      {"at", "", "", {"clipping: :at is required"}},
      {"extra", "1", "", {"clipping: key :extra is not defined by this vocabulary"}},
  };
  for (const auto& c : cases) {
    // Coverage is always written, because clipping sees unresolved names only after coverage has
    // recorded them. The persons make the default seed resolve, so a case that changes one field
    // gets no sentences from the others.
    const auto value = subject(kPersons + kCoverage + clippingWith(c.key, c.value) + c.extra);
    EXPECT_EQ(crossSentences(value), c.expected) << c.key << " " << c.value;
  }
  // A clipping that is no block gives this single sentence, without a further one for each
  // required field.
  EXPECT_EQ(crossSentences(subject("clipping 1")), std::vector<std::string>{"clipping: expected a block"});
}

}  // namespace

namespace {

// The literal walk of the loop rule: does a walk from `child` along
// biological records come back to it?
bool walksBack(const Checker& c, const std::string& child, const std::string& current,
               std::vector<std::string>& visited) {
  // A person already seen ends this branch, which keeps the walk finite on loops that do not
  // contain the starting child. The list is shared by all branches: a person explored once without
  // success need not be explored again.
  if (std::find(visited.begin(), visited.end(), current) != visited.end()) return false;
  visited.push_back(current);
  for (const auto& record : c.parentRecords) {
    // Records hold positions in parentageNames, not the names themselves, so they are looked up
    // before comparing.
    if (c.parentageNames.items()[record.child] != current) continue;
    const std::string_view basis = record.basis;
    // Only these three bases are followed. Adoptive, step and empty ones end the path here.
    if (basis != "gestational" && basis != "genetic" && basis != "presumed-birth") continue;
    const std::string parent(c.parentageNames.items()[record.parent]);
    // The test comes before the recursion because the child is already in the visited list, and
    // the guard above would otherwise hide the return. With p1 under p2 and p2 under p1, the walk
    // goes from p1 to p2, finds p1 as the parent and reports true.
    if (parent == child) return true;
    if (walksBack(c, child, parent, visited)) return true;
  }
  return false;
}

TEST(PvoxGateDocument, LoopsAgreeWithTheWalkOnRandomGraphs) {
  const char* const bases[] = {"gestational", "genetic", "presumed-birth", "adoptive", "step", ""};
  // The fixed seed repeats the same graphs on each run of a build, so a failing round number can
  // be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    Checker checker;
    // Between 2 and 10 people share 0 to 15 records. So few people make loops, repeated records
    // and several parents for one child likely.
    const int people = 2 + static_cast<int>(rng() % 9);
    const int records = static_cast<int>(rng() % 16);
    for (int r = 0; r < records; ++r) {
      // Parent and child are drawn independently, so a person can turn out to be their own parent.
      // Half of the six bases are biological.
      parentOf(checker, "person/p" + std::to_string(rng() % people), "person/p" + std::to_string(rng() % people),
               bases[rng() % std::size(bases)]);
    }
    std::vector<std::string> expected;
    std::vector<std::string> children;
    // Only people recorded as a child can be on a loop, since every step of a loop leads from a
    // child to a parent.
    for (const auto& record : checker.parentRecords) children.emplace_back(checker.parentageNames.items()[record.child]);
    // Sorting brings equal names together, which unique needs, as it removes only neighbouring
    // duplicates. Each person then yields at most one expected sentence.
    std::sort(children.begin(), children.end());
    children.erase(std::unique(children.begin(), children.end()), children.end());
    for (const auto& child : children) {
      // A fresh list for each child. People left over from an earlier walk would cut this one
      // short and hide a loop.
      std::vector<std::string> visited;
      if (walksBack(checker, child, child, visited)) {
        expected.push_back("relations: @" + child + " is among their own ancestors under a biological parentage");
      }
    }
    // The sentences share their beginning up to the name, so sorting them gives name order, the
    // order in which parentageLoops must report.
    std::sort(expected.begin(), expected.end());
    checker.parentageLoops();
    EXPECT_EQ(checker.violations, expected) << "round " << round;
  }
}

TEST(PvoxGateDocument, LongLoopsAndChainsNeedNoDeepStack) {
  Checker checker;
  // Long enough that a search using one stack frame for each generation would risk running out of
  // stack.
  const int length = 200000;
  for (int i = 0; i < length; ++i) {
    // Each person's parent is the next one, and the modulo closes the ring: the parent of p199999
    // is p0.
    parentOf(checker, "person/p" + std::to_string((i + 1) % length), "person/p" + std::to_string(i), "genetic");
  }
  parentOf(checker, "person/p0", "person/tail", "genetic");  // a descendant of the loop, not on it
  checker.parentageLoops();
  // One sentence for each member of the ring. If the tail were counted as well, the size would be
  // 200001.
  EXPECT_EQ(checker.violations.size(), static_cast<std::size_t>(length));
}

TEST(PvoxGateDocument, DeepNestingIsWalkedWithoutRecursion) {
  // The value is built from the inside out: the reference is the innermost part and each round
  // wraps it once more.
  ValuePtr deep = mk<pelvox::UReference>("place/deep");
  for (int i = 0; i < 200000; ++i) {
    // True for i = 0, 10000 and so on up to 190000, so @same occurs 20 times. The outermost
    // occurrence lies below 10000 lists and is met first, which leaves 19 repeats.
    if (i % 10000 == 0) {
      deep = mk<pelvox::UAnnotated>(std::vector<pelvox::Annotation>{pelvox::IdentifierAnnotation("same")}, deep);
    }
    deep = mk<pelvox::USeq>(std::vector<ValuePtr>{deep});
  }
  // The coverage block is parsed on its own and then combined with the nested value, so the deep
  // nesting does not pass through the parser.
  const auto coverageValue = pelvox::as<pelvox::UMap>(subject(kCoverage))->get("coverage");
  const auto value = keep(mk<pelvox::UMap>(std::vector<pelvox::MapEntry>{{"doc", deep}, {"coverage", coverageValue}}));
  const auto sentences = crossSentences(value);
  // An assertion that ends the test on failure, because the lines below index into the list.
  ASSERT_EQ(sentences.size(), 21u);  // 19 repeats, then :places, then coverage
  EXPECT_EQ(sentences[19], "the document: :places is required — an event, attribute or record names a place");
  EXPECT_EQ(sentences.back(),
            "coverage: 1 distinct references resolve to nothing and :unresolved is absent (@place/deep)");
  // The path itself is very long, so only its start is compared, together with the part of the
  // sentence that names the first holder.
  EXPECT_EQ(sentences.front().find("doc[0][0]"), 0u);
  EXPECT_NE(sentences.front().find(": repeats @same, which already identifies doc[0][0]"), std::string::npos);
}

// Through the whole gate: the reference walk over every root entry, the
// counts, and the sentences in the result.
TEST(PvoxGateDocument, ThroughTheGate) {
  const auto body =
      keep(pelvox::parse("genealogy {\n"
                         "  conforms -> @vocab/genealogy/v0\n"
                         "  title \"Family\"\n"
                         "  status :draft\n"
                         "  at 2024-01-01\n"
                         "  researcher \"R\"\n"
                         "  scope \"S\"\n"
                         "  sources {}\n"
                         "  persons {}\n"
                         "  places {}\n"
                         "  doc [-> @place/b, -> @place/a, -> @person/gone]\n"
                         "  coverage { depth 1, as-of 2024-01-01, method \"m\", omits \"o\", unresolved 3 }\n"
                         "  clipping { of -> @doc/t, digest #sha256:00, seeds [-> @person/gone],\n"
                         "    ancestors 1, descendants 1, includes [], at 2024-01-01 }\n"
                         "}\n")
               .body);
  const auto result = PvoxGate::check(body);
  // The names are @place/a, @place/b and @person/gone. The last is written both under :doc and as
  // a seed but counts once, while @vocab and @doc references do not count. This matches
  // :unresolved 3, so coverage adds no sentence.
  EXPECT_EQ(result.count("unresolved"), 3);
  EXPECT_EQ(result.count("clippings"), 1);
  // The places come in sorted order although :doc names b first. The missing person is reported
  // only as a seed, since a clipping may leave persons outside.
  const std::vector<std::string> expected = {
      "clipping.seeds[0]: @person/gone is not a person in this document, and every seed of a clipping is kept",
      "clipping: @place/a resolves to nothing — a clipping may leave only PERSONS outside its cut, and a place that "
      "something kept rests on must come with it",
      "clipping: @place/b resolves to nothing — a clipping may leave only PERSONS outside its cut, and a place that "
      "something kept rests on must come with it"};
  EXPECT_EQ(result.violations(), expected);

  // Without :coverage nothing is counted as unresolved, and a clipping sees nothing.
  Checker checker;
  const auto* subjectBlock = pelvox::as<pelvox::UMap>(subject("places {}\ndoc -> @place/b"));
  checker.walkDocument(*subjectBlock);
  checker.coverage(*subjectBlock);
  EXPECT_TRUE(checker.unresolved.empty());
  // Not even a tally of zero may be recorded when the document has no :coverage.
  EXPECT_TRUE(checker.counts.empty());
}

// A whole run sums the names up on the walk's side and goes through the
// collections' entries rather than each name: it must find what coverage and
// the conditional root keys find name by name.
TEST(PvoxGateDocument, RunFindsTheUnresolvedNamesThroughTheCollections) {
  // Persons built in code with one key twice: two names, one entry key.
  std::vector<pelvox::MapEntry> twice;
  twice.emplace_back("p1", mk<pelvox::UMap>());
  // With two entries and two referenced names, comparing mere numbers would make everything look
  // resolved. Only p1 is defined, so person/p2 must still be found.
  twice.emplace_back("p1", mk<pelvox::UMap>());
  std::vector<pelvox::MapEntry> rootEntries =
      pelvox::as<pelvox::UMap>(subject(kCoverage + "doc [-> @person/p1, -> @person/p2]"))->entries();
  rootEntries.emplace_back("persons", mk<pelvox::UMap>(std::move(twice)));
  const ValuePtr repeatedKey = keep(mk<pelvox::UMap>(std::move(rootEntries)));

  // One case also refers to this key with "-missing" added. The two names agree in all of the
  // shorter one's characters, so a comparison of leading characters alone would wrongly resolve
  // the longer one.
  const std::string longKey = "a-person-key-longer-than-a-slot";
  struct RunCase {
    std::string name;
    ValuePtr subject;
    std::vector<std::string> unresolved;
  };
  // The expected names are sorted. A list under :places defines nothing, so @place/1 stays
  // unresolved even though the list contains a 1, and a reference to a group counts although the
  // document has no :groups.
  const std::vector<RunCase> cases = {
      {"every name resolves", subject(kCoverage + kPersons + "doc [-> @person/p1, -> @person/p3]"), {}},
      {"a key given twice resolves one name only", repeatedKey, {"person/p2"}},
      {"long names, resolved and not",
       subject(kCoverage + "persons { " + longKey + " {} }\ndoc [-> @person/" + longKey +
               ", -> @person/" + longKey + "-missing, -> @person/p1]"),
       {"person/" + longKey + "-missing", "person/p1"}},
      {"a collection that is not a block defines nothing",
       subject(kCoverage + "places [1]\ndoc [-> @place/x, -> @place/1]"), {"place/1", "place/x"}},
      {"a kind named with no collection", subject(kCoverage + kPersons + "doc [-> @group/g1, -> @person/p2]"),
       {"group/g1"}},
      {"names of no collection kind never count",
       subject(kCoverage + kPersons + "doc [-> @p1, -> @vocab/genealogy/v0, -> @relation/r1, -> @person/p9]"),
       {"person/p9"}},
  };
  for (const auto& c : cases) {
    Checker checker;
    // The checker gets no preparation here, unlike in crossSentences, because run fills in the
    // collections itself. Only the unresolved names are compared, not the violations.
    checker.run(*pelvox::as<pelvox::UMap>(c.subject));
    EXPECT_EQ(checker.unresolved, c.unresolved) << c.name;
  }

  // The conditional root keys come from the same summary.
  Checker checker;
  checker.run(*pelvox::as<pelvox::UMap>(subject(kCoverage + kPersons + "doc [-> @record/r1, -> @media/m1]")));
  for (const std::string sentence :
       {"the document: :records is required — an evidence entry or an event cites a record",
        "the document: :media is required — a person, event, relation or record links a picture"}) {
    // The sentence is searched for anywhere in the list, as run applies further rules that may add
    // their own sentences.
    EXPECT_NE(std::find(checker.violations.begin(), checker.violations.end(), sentence), checker.violations.end())
        << sentence;
  }
  // The dash after "is required" sets these sentences apart from those about a missing field,
  // which end at that word. Exactly two means that no other conditional key was demanded.
  EXPECT_EQ(std::count_if(checker.violations.begin(), checker.violations.end(),
                          [](const std::string& v) { return v.find("is required —") != std::string::npos; }),
            2);
  // A rule run on its own afterwards works from the names again.
  checker.unresolved.clear();
  // A name that persons does not define. It joins the names still held from the run above.
  checker.referenced.add("person/p7");
  // This subject has no :doc, so record/r1 and media/m1 can only come from what the checker
  // collected earlier.
  checker.coverage(*pelvox::as<pelvox::UMap>(subject(kCoverage + kPersons)));
  EXPECT_EQ(checker.unresolved, (std::vector<std::string>{"media/m1", "person/p7", "record/r1"}));
}

// Every reference a collection rule reads counts toward the coverage, wherever
// it sits (an annotated reference, a list item, an evidence entry, a
// relation's ends), and each distinct name once.
TEST(PvoxGateDocument, ReferencesReadByTheRulesReachTheCoverage) {
  const auto body =
      keep(pelvox::parse("genealogy {\n"
                         "  conforms -> @vocab/genealogy/v0\n"
                         "  title \"Family\"\n"
                         "  status :draft\n"
                         "  at 2024-01-01\n"
                         "  researcher \"R\"\n"
                         "  scope \"S\"\n"
                         "  sources {}\n"
                         "  records {}\n"
                         "  places {}\n"
                         "  personas {}\n"
                         "  persons {}\n"
                         "  events { e1 { type :birth, participants [{ who -> @person/a, role :subject }],\n"
                         "    place @note -> @place/p,\n"
                         "    assertion { from [{ record -> @record/r, says \"s\", bearing :supports, originality :original,\n"
                         "      informant :primary, directness :direct }], confidence :probable } } }\n"
                         "  relations [{ type :spouse-of, from -> @person/a, to -> @person/b, formality :civil,\n"
                         "    assertion { from [{ record -> @record/r, says \"s\", bearing :supports, originality :original,\n"
                         "      informant :primary, directness :direct }], confidence :probable } }]\n"
                         "  coverage { depth 1, as-of 2024-01-01, method \"m\", omits \"o\", unresolved 0 }\n"
                         "}\n")
               .body);
  const auto result = PvoxGate::check(body);
  // The names are @person/a, @person/b, @place/p and @record/r. The person a and the record r are
  // each read from both the event and the relation but count once.
  EXPECT_EQ(result.count("unresolved"), 4);
  const std::vector<std::string> expected = {
      "coverage: :unresolved says 0 and 4 distinct references resolve to nothing (@person/a, @person/b, @place/p, "
      "@record/r)"};
  // The stated :unresolved 0 is the only fault in the document, so the comparison also shows that
  // the other rules accept it.
  EXPECT_EQ(result.violations(), expected);
}

}  // namespace

// A document with enough entries is checked on four threads (the walk over
// every value in two halves, the relations, the other collections), a small
// one on one: the same faults give the same sentences and the same tallies in
// the same order, whichever checker met them. The large one's walk is cut
// inside its places, between "first" and "last".
TEST(PvoxGateDocument, ALargeDocumentIsCheckedAsASmallOne) {
  const auto text = [](int places) {
    std::string padding;
    // The padding places add no sentences, so the two documents may differ only in their number of
    // places.
    for (int i = 0; i < places; ++i) padding += "    q" + std::to_string(i) + " { name \"Q\", type :country }\n";
    return "genealogy {\n"
           "  conforms -> @vocab/genealogy/v0\n"
           "  title \"Family\"\n"
           "  status :draft\n"
           "  at 2024-01-01\n"
           "  researcher \"R\"\n"
           "  scope @s \"S\"\n"
           "  sources {}\n"
           "  places {\n"
           "    first @pl { name \"F\", type :country, within -> @place/gone1 }\n" +
           padding +
           "    last @pl { name \"L\", type :country, within -> @place/gone2 }\n"
           "  }\n"
           "  persons { a @s { names [{ parts [] }] } }\n"
           "  events { e1 { type :birth, participants [{ who -> @person/a, role :subject }] } }\n"
           "  relations [\n"
           "    @relation/r1 { type :parent-of, from -> @person/a, to -> @person/a, basis :genetic }\n"
           "    @relation/r1 { type :sibling-of, from -> @person/a, to -> @person/b }\n"
           "  ]\n"
           "  groups { g1 { } }\n"
           "  coverage { depth 1, as-of 2024-01-01, method \"m\", omits \"o\" }\n"
           "}\n";
  };
  const auto small = PvoxGate::check(keep(pelvox::parse(text(1)).body));
  // The 5000 padding places push "first" and "last" far apart, while the small document has a
  // single place between them.
  const auto large = PvoxGate::check(keep(pelvox::parse(text(5000)).body));
  EXPECT_EQ(large.violations(), small.violations());
  // The counts are taken by value, so the result is not changed. The places entry is set to zero
  // and not removed, since it is the one tally that must differ between the two documents.
  const auto withoutPlaces = [](PvoxGateResult::Counts counts) {
    for (auto& [key, total] : counts) {
      if (key == "places") total = 0;
    }
    return counts;
  };
  EXPECT_EQ(withoutPlaces(large.counts()), withoutPlaces(small.counts()));
  // The 5000 padding places plus "first" and "last".
  EXPECT_EQ(large.count("places"), 5002);
  // Faults met by the walk, the relations, the other collections, and the
  // rules across the document run after them.
  // An identifier is first met where the document first holds it, whichever
  // checker walked that part and whenever.
  for (const std::string_view fault : {"persons.a: repeats @s, which already identifies scope",
                                       "places.last: repeats @pl, which already identifies places.first",
                                       "@place/gone1, @place/gone2",
                                       "repeats @relation/r1", "relations[0]: :assertion is required",
                                       "events.e1: :assertion is required", "groups.g1",
                                       "is among their own ancestors", "resolve to nothing"}) {
    // Equal results alone would also pass if both runs missed the same fault, so each expected
    // fault is looked for in the large result. A part of the sentence is enough.
    EXPECT_TRUE(std::any_of(large.violations().begin(), large.violations().end(),
                            [&](const std::string& sentence) { return sentence.find(fault) != std::string::npos; }))
        << fault;
  }
}
