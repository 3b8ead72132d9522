// Value equality, structural sameness, member order and the three-way merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "merge_impl.h"
#include "pelvox/cbor.h"
#include "pelvox/format.h"
#include "pelvox/merge.h"
#include "pelvox/parser.h"
#include "pelvox/patch.h"
#include "pelvox/path.h"
#include "sequence_impl.h"

namespace {

using namespace pelvox;

// Checks pelvox's value comparison and its three-way merge, where two edited versions are combined
// against a common base. Values come from short texts, which this helper parses under the key x
// and takes out again, or from nodes built directly with mk. The equality tests come first because
// the merge tests lean on equalValues to judge results. It ignores entry order and comments in
// blocks, so tests that care about those read the entries, compare formatted text or compare
// pointers. A merge is expected to give a value or a list of conflicts, and to throw when an input
// cannot be encoded.
ValuePtr val(const std::string& text) { return as<UMap>(parse("x " + text).body)->get("x"); }

// The three texts are parsed separately, so equal parts of the versions are equal in content
// without being one shared object. Tests about sharing build their versions from a common base
// value instead.
MergeResult merge3(const std::string& base, const std::string& ours, const std::string& theirs) {
  return mergeValues(val(base), val(ours), val(theirs));
}

// "path: b o t" with "-" for an absent value.
std::vector<std::string> conflictLines(const MergeResult& result) {
  // Lines keep the order of result.conflicts(), so a comparison with an expected list also checks
  // the order in which conflicts are reported.
  std::vector<std::string> out;
  for (const auto& c : result.conflicts()) {
    // A null pointer means the version has no value at that path, which is different from any
    // written value, so it is shown as "-" and not passed to formatValue.
    auto show = [](const ValuePtr& v) { return v ? formatValue(v) : std::string("-"); };
    out.push_back(c.path + ": " + show(c.base) + " | " + show(c.ours) + " | " + show(c.theirs));
  }
  return out;
}

// An ASSERT failing in here returns from this helper only; the calling test goes on with its next
// line. The comparison accepts any entry order in blocks but not in sequences.
void expectClean(const MergeResult& result, const std::string& expected) {
  // The message is evaluated only when the assertion fails, which means there is at least one
  // conflict, so taking element 0 is in range.
  ASSERT_TRUE(result.conflicts().empty()) << conflictLines(result)[0];
  // Stops before the value is formatted for the message below when the merge gave none.
  ASSERT_NE(result.value(), nullptr);
  EXPECT_TRUE(equalValues(result.value(), val(expected))) << formatValue(result.value()) << "\nexpected " << expected;
}

// --- equality -------------------------------------------------------------

TEST(Equality, WhatCountsAndWhatDoesNot) {
  // One pair of texts and the answer expected from both comparisons.
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  // Numbers count by kind and written form, not by amount: 1.50 differs from 1.5, 1 from 1.0f, and
  // 0.0f from -0.0f. In the other direction nan equals nan, unlike a floating-point ==. Entry
  // order, comments and the table form of a sequence do not count, whereas sequence order, tags,
  // identifiers and annotations do.
  const std::vector<Case> cases = {
      {"{ a 1, b 2 }", "{ b 2, a 1 }", true},
      {"{ a 1\n -- note\n b 2 }", "{ a 1, b 2 }", true},
      {"[\n | p q\n | 1 2\n | 3 4\n]", "[ { p 1, q 2 }, { p 3, q 4 } ]", true},
      {"{ a 1 }", "tag { a 1 }", false},
      {"{ a 1 }", "{ a 1, b 2 }", false},
      {"{ a 1, b 2 }", "{ a 1, c 2 }", false},
      {"@p1 { a 1 }", "@p2 { a 1 }", false},
      {"1.50", "1.5", false},
      {"1", "1.0f", false},
      {"1", "1e0", false},
      {"1.0f", "1e0", false},
      {"0", "0.0f", false},
      {"0.0f", "-0.0f", false},
      {"nan", "nan", true},
      {"\"a\"", ":a", false},
      {"-> @a", "@a", false},
      {"[ 1, 2 ]", "[ 2, 1 ]", false},
      {"2020-01-01", "2020-01-01", true},
      {"2020-01-01", "\"2020-01-01\"", false},
      {"#sha256:0102", "#sha256:0102", true},
      {"#sha256:0102", "#sha256:0103", false},
      {"!ext { a 1 }", "!ext { a 1 }", true},
      {"!ext { a 1 }", "!other { a 1 }", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    const auto a = val(c.a);
    const auto b = val(c.b);
    // Asked in both directions, because a comparison that walks one side and looks keys up in the
    // other could answer differently when the sides are swapped.
    EXPECT_EQ(equalValues(a, b), c.equal);
    EXPECT_EQ(equalValues(b, a), c.equal);
    EXPECT_EQ(internal::same(a, b), c.equal);
  }
}

TEST(Equality, OrderedFlagDoesNotCount) {
  // Both blocks take the same entries, so the only differences are the list of strings and the
  // flag passed after them.
  std::vector<MapEntry> entries{MapEntry("a", mk<UInt>(1))};
  ValuePtr ordered = mk<UMap>(entries, std::vector<std::string>{}, true);
  // Differs from the first block in two ways at once, the extra string and the flag; neither may
  // make the values unequal.
  ValuePtr unordered = mk<UMap>(entries, std::vector<std::string>{"trailing"}, false);
  EXPECT_TRUE(equalValues(ordered, unordered));
  EXPECT_TRUE(internal::same(ordered, unordered));
}

TEST(Equality, TaggedValuesCanSpellOtherKinds) {
  // Tag 4 over [exponent, mantissa] is the encoding of a decimal.
  ValuePtr tagged = mk<UTagged>(4, mk<USeq>(std::vector<ValuePtr>{mk<UInt>(-2), mk<UInt>(150)}));
  // Takes exponent and mantissa in the same order as the tagged sequence: 150 times 10 to the
  // power -2, that is 1.50. Two different node types therefore have one encoding and must compare
  // equal.
  ValuePtr decimal = mk<UDecimal>(-2, 150);
  EXPECT_TRUE(equalValues(tagged, decimal));
  EXPECT_TRUE(internal::same(tagged, decimal));
  // The same idea for symbols: tag 70100 over a text equals the symbol with that text. The check
  // against "b" shows that the content is still compared and not just the kind.
  ValuePtr symbol = mk<UTagged>(70100, mk<UText>("a"));
  EXPECT_TRUE(equalValues(symbol, mk<USymbol>("a")));
  EXPECT_FALSE(equalValues(symbol, mk<USymbol>("b")));
}

TEST(Equality, MalformedTextsAreOneValueButNotTheSame) {
  // The encoding writes malformed UTF-8 as U+FFFD; sameness compares code units.
  ValuePtr a = mk<UText>("x\xFF");
  // The bytes FF and FE cannot occur in valid UTF-8, so both texts encode as "x" followed by
  // U+FFFD, while their stored bytes differ.
  ValuePtr b = mk<UText>("x\xFE");
  EXPECT_TRUE(equalValues(a, b));
  EXPECT_FALSE(internal::same(a, b));
  // Keys too: found only through the encodings.
  ValuePtr ma = mk<UMap>(std::vector<MapEntry>{MapEntry("k\xFF", mk<UInt>(1))});
  // Looking up "k\xFE" by its stored bytes finds nothing in the other block, so a comparison that
  // stopped at a failed lookup would wrongly answer unequal here.
  ValuePtr mb = mk<UMap>(std::vector<MapEntry>{MapEntry("k\xFE", mk<UInt>(1))});
  EXPECT_TRUE(equalValues(ma, mb));
  EXPECT_FALSE(internal::same(ma, mb));
}

TEST(Equality, SharedSubtreesAndLargeBlocks) {
  // Two large blocks that share all entries but one, which is equal in content.
  std::vector<MapEntry> entries;
  // Five thousand entries, p0 to p4999, each holding its own small block { n i }.
  for (int i = 0; i < 5000; ++i) entries.emplace_back(std::string("p").append(std::to_string(i)), val("{ n " + std::to_string(i) + " }"));
  ValuePtr a = mk<UMap>(entries);
  // Copies the entries but not the values they point to, so both blocks start out sharing all 5000
  // value objects.
  std::vector<MapEntry> changed = entries;
  // Replaces one shared value by a new object with the same content, so comparing pointers alone
  // would not be enough to find the blocks equal.
  changed[4000].value = val("{ n 4000 }");
  // Puts the entries in the opposite order, so no entry can be matched by position.
  std::reverse(changed.begin(), changed.end());
  ValuePtr b = mk<UMap>(changed);
  EXPECT_TRUE(equalValues(a, b));
  EXPECT_TRUE(internal::same(a, b));
  // After the reversal, index 999 holds the entry that was at 4999 - 999 = 4000, so this changes
  // p4000 again, now to different content. One differing entry among 5000 must be found.
  changed[999].value = val("{ n -1 }");
  ValuePtr c = mk<UMap>(changed);
  EXPECT_FALSE(equalValues(a, c));
  EXPECT_FALSE(internal::same(a, c));
}

TEST(Equality, UnencodableValuesThrowWhenCompared) {
  // The key k stands twice with the same value, which the encoding does not allow.
  std::vector<MapEntry> entries{MapEntry("k", mk<UInt>(1)), MapEntry("k", mk<UInt>(1))};
  ValuePtr duplicate = mk<UMap>(entries);
  // Chosen to tempt a shortcut: it has two entries, as the duplicate has, and both k entries of
  // the duplicate would be found here with the value 1. Counting and looking up in that direction
  // would report equality instead of the error.
  ValuePtr lookalike = mk<UMap>(std::vector<MapEntry>{MapEntry("k", mk<UInt>(1)), MapEntry("j", mk<UInt>(1))});
  EXPECT_THROW(equalValues(duplicate, lookalike), PelvoxException);
  EXPECT_THROW(equalValues(lookalike, duplicate), PelvoxException);
  // An annotated value with an empty annotation list cannot be encoded either, so comparing it
  // with an identical one throws rather than returning true.
  ValuePtr empty = mk<UAnnotated>(std::vector<Annotation>{}, mk<UInt>(1));
  EXPECT_THROW(equalValues(empty, mk<UAnnotated>(std::vector<Annotation>{}, mk<UInt>(1))), PelvoxException);
  // Wraps a 0 in the given number of one-element sequences. Each call makes new nodes, so the two
  // sides of a comparison share nothing and have to be walked to the bottom.
  auto chain = [](int levels) {
    ValuePtr v = mk<UInt>(0);
    for (int i = 0; i < levels; ++i) v = mk<USeq>(std::vector<ValuePtr>{v});
    return v;
  };
  EXPECT_TRUE(equalValues(chain(1000), chain(1000)));
  // Both chains are equal in content, yet they exceed the depth the encoding allows. The error
  // takes precedence over the answer.
  EXPECT_THROW(equalValues(chain(1100), chain(1100)), PelvoxException);
  // Sameness has no limit of its own and never recurses.
  EXPECT_TRUE(internal::same(chain(100000), chain(100000)));
}

TEST(Equality, SharedUnencodableSubtreesStillThrow) {
  // First of three values that cannot be encoded, each for its own reason: a repeated key here,
  // then an empty annotation list, then nesting that is too deep.
  const ValuePtr duplicate =
      mk<UMap>(std::vector<MapEntry>{MapEntry("k", mk<UInt>(1)), MapEntry("k", mk<UInt>(2))});
  const ValuePtr bare = mk<UAnnotated>(std::vector<Annotation>{}, mk<UInt>(1));
  ValuePtr deep = mk<UInt>(0);
  for (int i = 0; i < 1100; ++i) deep = mk<USeq>(std::vector<ValuePtr>{deep});
  // Shallow on its own, too deep one level down.
  ValuePtr limit = mk<UInt>(0);
  // With 1023 sequences this value still encodes, and one more level around it, 1024 in all, is
  // too deep.
  for (int i = 0; i < 1023; ++i) limit = mk<USeq>(std::vector<ValuePtr>{limit});
  // Passes at the top level, which matters for the last check of this test: the same object must
  // not be taken as valid wherever it appears later.
  EXPECT_TRUE(equalValues(limit, limit));
  for (const ValuePtr& bad : {duplicate, bare, deep}) {
    // The two arguments are one object, so an early return on equal pointers would hide the
    // failure.
    EXPECT_THROW(equalValues(bad, bad), PelvoxException);
    // Both sides hold the one invalid subtree inside blocks that differ only in
    // their entry order.
    const ValuePtr a = mk<UMap>(std::vector<MapEntry>{MapEntry("bad", bad), MapEntry("n", mk<UInt>(1))});
    const ValuePtr b = mk<UMap>(std::vector<MapEntry>{MapEntry("n", mk<UInt>(1)), MapEntry("bad", bad)});
    // The entries under "bad" point to one object on both sides, so a comparison that skips shared
    // subtrees would return true without noticing that the value cannot be encoded.
    EXPECT_THROW(equalValues(a, b), PelvoxException);
    EXPECT_THROW(equalValues(b, a), PelvoxException);
  }
  // Places the 1023-level value one level further down, which makes 1024. Whether a subtree passes
  // depends on the depth at which it stands, not on the subtree alone.
  const ValuePtr a = mk<USeq>(std::vector<ValuePtr>{limit, mk<UInt>(1)});
  const ValuePtr b = mk<USeq>(std::vector<ValuePtr>{limit, mk<UInt>(1)});
  EXPECT_THROW(equalValues(a, b), PelvoxException);
}

// --- members and their order ----------------------------------------------

TEST(Members, IdentifiedAndReferenceSequences) {
  // Turns the result of members() into a plain list of keys, with nullopt kept for a sequence
  // whose elements cannot serve as members.
  auto keys = [](const std::string& text) -> std::optional<std::vector<std::string>> {
    auto map = internal::members(*as<USeq>(val(text)));
    // Kept apart from an empty list: "[]" has members, just none of them, and merges by member,
    // whereas "[ 1, 2 ]" has no member view at all.
    if (!map) return std::nullopt;
    return map->keys();
  };
  using Keys = std::vector<std::string>;
  EXPECT_EQ(keys("[]"), Keys{});
  // Further annotations beside the identifier, such as big, do not get in the way. Two identifiers
  // on one element do, as the check on "[ @a @b 1 ]" shows.
  EXPECT_EQ(keys("[ @a 1, big @b { x 1 } ]"), (Keys{"a", "b"}));
  // The "->" in front of the key keeps a reference to a apart from an element identified as a.
  EXPECT_EQ(keys("[ -> @a, -> @b ]"), (Keys{"->a", "->b"}));
  EXPECT_EQ(keys("[ @a 1, 2 ]"), std::nullopt);
  EXPECT_EQ(keys("[ @a @b 1 ]"), std::nullopt);
  // A repeated key rules out the member view for the whole sequence, because a key must pick out
  // one element.
  EXPECT_EQ(keys("[ @a 1, @a 2 ]"), std::nullopt);
  EXPECT_EQ(keys("[ -> @a, -> @a ]"), std::nullopt);
  EXPECT_EQ(keys("[ -> @a, note -> @b ]"), std::nullopt);
  EXPECT_EQ(keys("[ 1, 2 ]"), std::nullopt);
  // An empty identifier or one holding "]" cannot be written in a path.
  auto odd = [](const std::string& name) {
    // Builds the node directly, so any string can be tried as the identifier without having to be
    // written as text.
    return mk<USeq>(std::vector<ValuePtr>{
        mk<UAnnotated>(std::vector<Annotation>{IdentifierAnnotation(name)}, mk<UInt>(1))});
  };
  EXPECT_TRUE(internal::identified(*odd("fine")));
  EXPECT_FALSE(internal::identified(*odd("")));
  EXPECT_FALSE(internal::identified(*odd("a]b")));
}

TEST(Members, MergeOrder) {
  using Keys = std::vector<std::string>;
  // Arguments are the member keys of base, ours and theirs, then the set of keys that survive the
  // merge. The answer is one order of the surviving keys, or nullopt when the two sides' orders
  // cannot be reconciled.
  auto order = [](const Keys& a, const Keys& b, const Keys& c, const Keys& kept) {
    return internal::mergeOrder(a, b, c, std::unordered_set<std::string>(kept.begin(), kept.end()));
  };
  // Appends after the same member: code-point order decides.
  EXPECT_EQ(order({"p", "q"}, {"p", "q", "y"}, {"p", "q", "x"}, {"p", "q", "x", "y"}), (Keys{"p", "q", "x", "y"}));
  // é is U+00E9 and z is U+007A, so z goes first although ours contributed é. The tie is broken by
  // the key and not by the side.
  EXPECT_EQ(order({"p"}, {"p", "é"}, {"p", "z"}, {"p", "é", "z"}), (Keys{"p", "z", "é"}));
  // One side reorders: its order wins, the other side's insertions keep their neighbours.
  EXPECT_EQ(order({"a", "b", "c"}, {"c", "b", "a"}, {"a", "b", "c", "n"}, {"a", "b", "c", "n"}),
            (Keys{"c", "b", "a", "n"}));
  // An insertion between two members that the other side swapped cannot be placed.
  EXPECT_EQ(order({"a", "b", "c"}, {"c", "b", "a"}, {"a", "n", "b", "c"}, {"a", "b", "c", "n"}), std::nullopt);
  // Here theirs swaps a and b while ours leaves base's order alone. A reordering wins whichever
  // side makes it.
  EXPECT_EQ(order({"a", "b", "c"}, {"a", "b", "c"}, {"b", "a", "c"}, {"a", "b", "c"}), (Keys{"b", "a", "c"}));
  // Both reorder differently.
  EXPECT_EQ(order({"a", "b", "c"}, {"b", "a", "c"}, {"a", "c", "b"}, {"a", "b", "c"}), std::nullopt);
  // Dropped members do not count.
  EXPECT_EQ(order({"a", "b", "c"}, {"c", "a"}, {"a", "b", "c"}, {"a", "c"}), (Keys{"c", "a"}));
  // Contradicting insertions form a cycle.
  EXPECT_EQ(order({}, {"x", "y"}, {"y", "x"}, {"x", "y"}), std::nullopt);
}

// --- merge ----------------------------------------------------------------

TEST(Merge, OneSidedChanges) {
  // Both sides made the same change, which is no conflict even though base differs from both.
  expectClean(merge3("{ a 1 }", "{ a 2 }", "{ a 2 }"), "{ a 2 }");
  expectClean(merge3("{ a 1 }", "{ a 1 }", "{ a 5 }"), "{ a 5 }");
  expectClean(merge3("{ a 1 }", "{ a 7 }", "{ a 1 }"), "{ a 7 }");
  // A key missing on one side and unchanged on the other is a removal, so b goes away. The next
  // line has both sides removing it.
  expectClean(merge3("{ a 1, b 2 }", "{ a 1, b 2 }", "{ a 1 }"), "{ a 1 }");
  expectClean(merge3("{ a 1, b 2 }", "{ a 1 }", "{ a 1 }"), "{ a 1 }");
  // Plain sequences have no members to merge by, but two equal ones still need no merging.
  expectClean(merge3("[ 1, 2 ]", "[ 3 ]", "[ 3 ]"), "[ 3 ]");
  // Equal values win even when base is of another kind.
  expectClean(merge3("\"x\"", "{ a 1 }", "{ a 1 }"), "{ a 1 }");
}

TEST(Merge, DisjointBlockEdits) {
  // Changes are found per key against base: x changed only in ours and y only in theirs, so both
  // new values are taken and z stays.
  expectClean(merge3("{ x 1, y 2, z 3 }", "{ x 10, y 2, z 3 }", "{ x 1, y 20, z 3 }"), "{ x 10, y 20, z 3 }");
  // The key p changed on both sides, so the merge goes into it: a comes from theirs, b from ours,
  // and c is theirs' addition.
  expectClean(merge3("{ p { a 1, b 2 } }", "{ p { a 1, b 3 } }", "{ p { a 0, b 2, c 9 } }"),
              "{ p { a 0, b 3, c 9 } }");
  // Additions: ours' keys first in ours' order, then theirs'.
  const auto added = merge3("{ a 1 }", "{ a 1, x 2 }", "{ y 3, a 1 }");
  expectClean(added, "{ a 1, x 2, y 3 }");
  // The comparison above accepts any entry order, so the order of the keys is read out and checked
  // separately.
  std::vector<std::string> keys;
  for (const auto& e : as<UMap>(added.value())->entries()) keys.push_back(e.key.asText());
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "x", "y"}));
}

TEST(Merge, ConflictShapes) {
  // The expected conflicts are written as conflictLines prints them, path first and then base,
  // ours and theirs.
  struct Case {
    std::string name;
    std::string base, ours, theirs;
    std::vector<std::string> conflicts;
  };
  // In a path, block keys are quoted and members stand as [@a]; at the root the path is empty, so
  // that line starts with a colon. Equal annotations are looked through: unit 1, unit 2 and unit 3
  // conflict as 1 | 2 | 3. If one side changes the annotation and the other the content, the whole
  // annotated value conflicts. Where several conflicts arise, they follow ours' key order: ours
  // writes b before a, so "b" is reported first.
  const std::vector<Case> cases = {
      {"both changed a scalar", "{ k 1 }", "{ k 2 }", "{ k 3 }", {"\"k\": 1 | 2 | 3"}},
      {"both added differently", "{}", "{ k 2 }", "{ k 3 }", {"\"k\": - | 2 | 3"}},
      {"both added different blocks", "{}", "{ k { a 1 } }", "{ k { b 2 } }", {"\"k\": - | { a 1 } | { b 2 }"}},
      {"ours changed, theirs removed", "{ k 1 }", "{ k 2 }", "{}", {"\"k\": 1 | 2 | -"}},
      {"ours removed, theirs changed", "{ k 1 }", "{}", "{ k 3 }", {"\"k\": 1 | - | 3"}},
      {"kinds differ", "{ k 1 }", "{ k [ 1 ] }", "{ k { a 1 } }", {"\"k\": 1 | [ 1 ] | { a 1 }"}},
      {"plain sequences changed in different places", "{ s [ 1, 2, 3 ] }", "{ s [ 9, 2, 3 ] }",
       "{ s [ 1, 2, 8 ] }", {"\"s\": [ 1, 2, 3 ] | [ 9, 2, 3 ] | [ 1, 2, 8 ]"}},
      {"members reordered differently", "{ s [ @a 1, @b 2, @c 3 ] }", "{ s [ @b 2, @a 1, @c 3 ] }",
       "{ s [ @a 1, @c 3, @b 2 ] }",
       {"\"s\": [ @a 1, @b 2, @c 3 ] | [ @b 2, @a 1, @c 3 ] | [ @a 1, @c 3, @b 2 ]"}},
      {"conflict inside a member", "{ s [ @a { n 1 }, @b 2 ] }", "{ s [ @b 2, @a { n 5 } ] }",
       "{ s [ @a { n 6 }, @b 2 ] }", {"\"s\"[@a].\"n\": 1 | 5 | 6"}},
      {"annotated contents conflict", "{ v unit 1 }", "{ v unit 2 }", "{ v unit 3 }", {"\"v\": 1 | 2 | 3"}},
      {"annotations against contents", "{ v unit 1 }", "{ v unit 2 }", "{ v size 1 }",
       {"\"v\": unit 1 | unit 2 | size 1"}},
      {"two conflicts, depth first in key order", "{ a { x 1 }, b 1 }", "{ b 2, a { x 2 } }",
       "{ a { x 3 }, b 3 }", {"\"b\": 1 | 2 | 3", "\"a\".\"x\": 1 | 2 | 3"}},
      {"contradicting insertions", "{ s [] }", "{ s [ @x 1, @y 2 ] }", "{ s [ @y 2, @x 1 ] }",
       {"\"s\": [] | [ @x 1, @y 2 ] | [ @y 2, @x 1 ]"}},
      {"root scalars", "1", "2", "3", {": 1 | 2 | 3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = merge3(c.base, c.ours, c.theirs);
    // One conflict is enough to leave the result without a value; there is no partly merged one.
    // EXPECT lets the list below be checked even if this fails.
    EXPECT_EQ(result.value(), nullptr);
    EXPECT_EQ(conflictLines(result), c.conflicts);
  }
}

// Sequence order counts in equalValues, so the expected texts here check the positions as well as
// the contents. For example, theirs inserts @n after @b while ours removes @b; @n then follows @a
// and still stands ahead of @c.
TEST(Merge, MemberSequences) {
  // Appends after the same last member: code-point order.
  expectClean(merge3("[ @p 1 ]", "[ @p 1, @y 2 ]", "[ @p 1, @x 3 ]"), "[ @p 1, @x 3, @y 2 ]");
  // Ours reorders while theirs edits one member.
  expectClean(merge3("[ @a { n 1 }, @b { n 2 }, @c { n 3 } ]", "[ @c { n 3 }, @a { n 1 }, @b { n 2 } ]",
                     "[ @a { n 1 }, @b { n 20 }, @c { n 3 } ]"),
              "[ @c { n 3 }, @a { n 1 }, @b { n 20 } ]");
  // And the other way round.
  expectClean(merge3("[ @a 1, @b 2 ]", "[ @a 10, @b 2 ]", "[ @b 2, @a 1 ]"), "[ @b 2, @a 10 ]");
  // Removals on one side, additions on the other.
  expectClean(merge3("[ @a 1, @b 2, @c 3 ]", "[ @a 1, @c 3 ]", "[ @a 1, @b 2, @n 0, @c 3 ]"),
              "[ @a 1, @n 0, @c 3 ]");
  // An empty base sequence is identified.
  expectClean(merge3("[]", "[ @a 1 ]", "[ @b 2 ]"), "[ @a 1, @b 2 ]");
  // Reference members never conflict.
  expectClean(merge3("[ -> @a, -> @b ]", "[ -> @a, -> @b, -> @c ]", "[ -> @b ]"), "[ -> @b, -> @c ]");
}

// Uses whole parsed documents, because comments and columns are invisible to equalValues and have
// to be looked up in the merged entries.
TEST(Merge, KeepsCommentsColumnsAndAnnotationsOfOurs) {
  const auto base = parse("-- ours' note\na 1\nb 2\n").body;
  const auto ours = parse("-- ours' note\na 1\nb 3\n").body;
  // Theirs changes the note on a without changing its value and adds c with a note of its own. The
  // first must not replace ours' note, while the second has to arrive along with its key.
  const auto theirs = parse("-- their note\na 1\nb 2\n-- their new key\nc 4\n").body;
  const auto result = mergeValues(base, ours, theirs);
  ASSERT_TRUE(result.conflicts().empty());
  const auto& map = *as<UMap>(result.value());
  // The entries are read by position below, so the test stops here if the count is wrong. The
  // expected order is a, b, c.
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.entries()[0].comments(), std::vector<std::string>{"ours' note"});
  EXPECT_EQ(map.entries()[2].key.asText(), "c");
  EXPECT_EQ(map.entries()[2].comments(), std::vector<std::string>{"their new key"});

  // The annotation and the identifier are the same in all three versions, so the merge works on
  // the block under them and puts them back around the result.
  const auto annotated = merge3("person @p { a 1, b 1 }", "person @p { a 2, b 1 }", "person @p { a 1, b 2 }");
  expectClean(annotated, "person @p { a 2, b 2 }");

  // Ours changes a cell and theirs adds u ahead of the table. Both sides have thus changed the
  // outer block, and the merge has to build a new one that carries ours' table.
  const auto table = mergeValues(parse("t [\n | id n\n | 1 2\n]").body, parse("t [\n | id n\n | 1 3\n]").body,
                                 parse("u 1\nt [\n | id n\n | 1 2\n]").body);
  ASSERT_TRUE(table.conflicts().empty());
  // A table equals the same sequence written as blocks, so losing the columns would go unnoticed
  // unless they are asked for directly.
  EXPECT_EQ(as<USeq>(as<UMap>(table.value())->get("t"))->columns(), (std::vector<std::string>{"id", "n"}));
}

TEST(Merge, SharesUnchangedSubtrees) {
  // The three versions are parsed on their own, so the identity checks below can tell which
  // version a subtree was taken from.
  const auto base = val("{ a { big 1 }, b { big 2 }, c 3 }");
  const auto ours = val("{ a { big 1 }, b { big 2 }, c 4 }");
  const auto theirs = val("{ a { big 1 }, b { big 20 }, c 3 }");
  const auto result = mergeValues(base, ours, theirs);
  ASSERT_NE(result.value(), nullptr);
  const auto& map = *as<UMap>(result.value());
  // Nobody changed a, and the merge takes ours' object rather than base's or a copy. For b, which
  // only theirs changed, it is theirs' object.
  EXPECT_EQ(map.get("a").get(), as<UMap>(ours)->get("a").get());
  EXPECT_EQ(map.get("b").get(), as<UMap>(theirs)->get("b").get());
}

TEST(Merge, UnencodableInputsAndDeepValues) {
  std::vector<MapEntry> entries{MapEntry("k", mk<UInt>(1)), MapEntry("k", mk<UInt>(2))};
  ValuePtr duplicate = mk<UMap>(entries);
  const auto fine = val("{ k 1 }");
  // The other two inputs are one and the same valid value, so the result could be chosen without
  // reading base. The repeated key must be reported all the same, and likewise when it is in
  // theirs.
  EXPECT_THROW(mergeValues(duplicate, fine, fine), PelvoxException);
  EXPECT_THROW(mergeValues(fine, fine, duplicate), PelvoxException);

  // 1,000 nested blocks, a conflict at the bottom: no recursion.
  auto chain = [](int levels, int leaf) {
    // Nests blocks under the key d with a given number at the bottom. The levels are built in a
    // loop, so making the value does not recurse.
    ValuePtr v = mk<UInt>(leaf);
    for (int i = 0; i < levels; ++i) v = mk<UMap>(std::vector<MapEntry>{MapEntry("d", v)});
    return v;
  };
  const auto result = mergeValues(chain(1000, 1), chain(1000, 2), chain(1000, 3));
  ASSERT_EQ(result.conflicts().size(), 1u);
  // A step of the path is "d" with its quotes, three characters, and steps are joined by a dot:
  // 1000 * 3 + 999 = 3999, which is 1000 * 4 - 1.
  EXPECT_EQ(result.conflicts()[0].path.size(), 1000u * 4 - 1);
  EXPECT_THROW(mergeValues(chain(1100, 1), chain(1100, 2), chain(1100, 3)), PelvoxException);

  // Checked ahead of a merge: a value that fails is not remembered as passed,
  // and one that passes merges as before.
  const ValuePtr deep = chain(1100, 1);
  EXPECT_THROW(prepareMerge(deep), PelvoxException);
  // Repeats the check after prepareMerge has already failed on the same object. Had the failed
  // attempt been recorded as done, this merge would go through.
  EXPECT_THROW(mergeValues(deep, fine, fine), PelvoxException);
  EXPECT_THROW(prepareMerge(duplicate), PelvoxException);
  EXPECT_THROW(mergeValues(fine, duplicate, fine), PelvoxException);
  const ValuePtr base = val("{ a 1, b 2 }");
  // Optional step: it checks base ahead of time, and the merge afterwards must give the result it
  // gives without it.
  prepareMerge(base);
  const auto merged = mergeValues(base, val("{ a 3, b 2 }"), val("{ a 1, b 4 }"));
  ASSERT_TRUE(merged.conflicts().empty());
  EXPECT_TRUE(equalValues(merged.value(), val("{ a 3, b 4 }")));
}

// Ownership is read from use_count: with no copy of the pointer left anywhere, only the local
// variable counts.
TEST(MergeValues, ACheckedValueIsNotKeptOnceItsHoldersLetGo) {
  // A value checked ahead of a merge, or merged, leaves nothing behind that
  // holds it: a parsed document's nodes share one arena, and holding any of
  // them would keep the whole document in memory after it is closed.
  const ValuePtr a = mk<UMap>(std::vector<MapEntry>{MapEntry("k", mk<UInt>(1))});
  const ValuePtr b = mk<UMap>(std::vector<MapEntry>{MapEntry("k", mk<UInt>(2))});
  prepareMerge(a);
  // A second call meets a value that was already checked, and must not add a holder either.
  prepareMerge(a);
  // The merge result is a temporary that is gone at the end of this statement, so anything it held
  // is released before the counts are read.
  ASSERT_TRUE(mergeValues(a, b, a).conflicts().empty());
  // A count above 1 would mean that some record of checked values owns a pointer to the value.
  EXPECT_EQ(a.use_count(), 1);
  EXPECT_EQ(b.use_count(), 1);
}

// The failure a value meets when encoded, or "" when it encodes.
std::string encodeFailure(const ValuePtr& value) {
  try {
    (void)encode(value);
    // The empty string stands for success, so callers that expect a failure first assert that the
    // text is not empty.
    return "";
  } catch (const std::exception& e) {
    // The message is copied into the returned string, so it stays valid after the exception object
    // is gone.
    return e.what();
  }
}

// Works like encodeFailure, so the two messages can be compared directly. A merge that ends in
// conflicts does not throw and therefore also gives "".
std::string mergeFailure(const ValuePtr& base, const ValuePtr& ours, const ValuePtr& theirs) {
  try {
    (void)mergeValues(base, ours, theirs);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The expected failure is not written down but taken from encoding the bad version alone. The
// merge must report exactly that message, even though most of the version is shared with a base
// that is known to be valid.
TEST(Merge, InputsFailAsTheirEncodingDoesWhenSharingWithBase) {
  // A block of 40 people (keyed index) whose entries the versions share.
  std::vector<MapEntry> people;
  for (int i = 0; i < 40; ++i) {
    people.emplace_back(std::string("p").append(std::to_string(i)), val("{ name \"N" + std::to_string(i) + "\", born 1900 }"));
  }
  const ValuePtr block = mk<UMap>(people);
  // Each call parses a new head, so the wrapped versions agree there in content but not by object,
  // while their people entries can be shared.
  const auto wrap = [](const ValuePtr& persons) {
    return mk<UMap>(std::vector<MapEntry>{MapEntry("head", val("{ v 1 }")), MapEntry("persons", persons)});
  };
  const ValuePtr base = wrap(block);
  const auto nested = [](int levels) {
    ValuePtr v = mk<UInt>(1);
    for (int i = 0; i < levels; ++i) v = mk<USeq>(std::vector<ValuePtr>{v});
    return v;
  };
  // A block with a repeated key, one of two small values that cannot be encoded. The other, bare,
  // has an empty annotation list, so the two can fail with different messages when both are
  // present.
  const ValuePtr twice = mk<UMap>(std::vector<MapEntry>{MapEntry("k", mk<UInt>(1)), MapEntry("k", mk<UInt>(2))});
  const ValuePtr bare = mk<UAnnotated>(std::vector<Annotation>{}, mk<UInt>(1));
  // `persons` with some entries replaced (or added, for a key beyond p39).
  const auto edited = [&](std::vector<std::pair<std::string, ValuePtr>> changes) {
    // Copying the entries keeps the pointers to the values, so whatever is not replaced below is
    // the very object that base holds.
    std::vector<MapEntry> entries = people;
    for (auto& [key, value] : changes) {
      bool found = false;
      for (auto& entry : entries) {
        if (entry.key.asText() == key) {
          entry.value = value;
          found = true;
        }
      }
      // A key that is not among the 40 goes to the end. Stored order and encoding order can
      // therefore differ, which the row with "a" relies on.
      if (!found) entries.emplace_back(key, value);
    }
    return wrap(mk<UMap>(std::move(entries)));
  };
  // A label for the trace and the one bad version; the loop places that version in each of the
  // three positions.
  struct Case {
    const char* what;
    ValuePtr ours;
  };
  const std::vector<Case> cases{
      {"one bad person", edited({{"p7", bare}})},
      // The encoder meets "a" before "p12" (shorter keys first), though "a"
      // is stored last.
      {"two bad people", edited({{"p12", twice}, {"a", bare}})},
      {"a bad person added", edited({{"p40", twice}})},
      {"too deep under a shared block", edited({{"p5", nested(1100)}})},
      {"two keys that repair to one", edited({{"\xff", mk<UInt>(1)}, {"\xfe", bare}})},
      {"a null value", edited({{"p9", nullptr}})},
      {"a tag number below zero", edited({{"p2", mk<UTagged>(-1, mk<UInt>(1))}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Encoding the bad version by itself decides which message is right, including which of two
    // bad entries is met first.
    const std::string expected = encodeFailure(c.ours);
    // Guards the row itself: if the version did encode, the comparisons below would only show that
    // two empty strings match.
    ASSERT_NE(expected, "");
    EXPECT_EQ(mergeFailure(base, c.ours, base), expected);
    EXPECT_EQ(mergeFailure(base, base, c.ours), expected);
    // A bad base is reported first, whatever the other two hold.
    EXPECT_EQ(mergeFailure(c.ours, base, edited({{"p1", twice}})), expected);
  }
  // Base is valid at the level where ours holds its subtree, but deeper down
  // the same subtree is too deep.
  const ValuePtr deep = nested(1022);
  // One block around 1022 sequences makes 1023 levels, which still encodes.
  const ValuePtr shallow = mk<UMap>(std::vector<MapEntry>{MapEntry("a", deep)});
  const ValuePtr other = val("{ a 1, b { c 1 } }");
  // Puts the same object under a block and two more sequences, 1 + 2 + 1022 = 1025 levels, which
  // is too deep. Since base holds it validly higher up, remembering the object as valid without
  // its depth would miss this.
  const ValuePtr moved = mk<UMap>(
      std::vector<MapEntry>{MapEntry("a", mk<USeq>(std::vector<ValuePtr>{mk<USeq>(std::vector<ValuePtr>{deep})}))});
  ASSERT_EQ(encodeFailure(shallow), "");
  ASSERT_NE(encodeFailure(moved), "");
  EXPECT_EQ(mergeFailure(shallow, moved, shallow), encodeFailure(moved));
  // Ours is now a third, valid value, so the failure has to be found in theirs while both sides
  // differ from base.
  EXPECT_EQ(mergeFailure(shallow, other, moved), encodeFailure(moved));
  // Checked once, the inputs merge again alike.
  const ValuePtr ours = edited({{"p1", val("{ name \"Mine\" }")}});
  const ValuePtr theirs = edited({{"p2", val("{ name \"Theirs\" }")}});
  // The second round repeats the merge on inputs that were already checked in the first, and must
  // give the same choice of objects.
  for (int round = 0; round < 2; ++round) {
    const auto result = mergeValues(base, ours, theirs);
    ASSERT_NE(result.value(), nullptr);
    const auto& merged = *as<UMap>(as<UMap>(result.value())->get("persons"));
    // The merged people point to the versions' own objects: p1 to ours', p2 to theirs', and the
    // untouched p3 to the one all three versions share.
    EXPECT_EQ(merged.get("p1").get(), as<UMap>(as<UMap>(ours)->get("persons"))->get("p1").get());
    EXPECT_EQ(merged.get("p2").get(), as<UMap>(as<UMap>(theirs)->get("persons"))->get("p2").get());
    EXPECT_EQ(merged.get("p3").get(), as<UMap>(block)->get("p3").get());
  }
}

// Which version a block merge returns when versions agree in structure but
// not in entry order or comments: the rules pick one version whole.
TEST(Merge, BlocksSameInStructurePickAWholeVersion) {
  // Here the question is not what the merged content is but which input object comes back, or
  // whether a new block is made.
  struct Case {
    const char* base;
    const char* ours;
    const char* theirs;
    const char* picked;  // "ours", "theirs" or "new"
  };
  // Reordering entries is not a change of structure. With base { a 1, b 2 }, ours { b 2, a 1 } and
  // theirs { a 1, b 3 }, ours counts as unchanged and theirs is returned whole, with its own
  // order. If neither side has changed, or both made the same change, ours is returned. A new
  // block appears only when both sides contribute something, as with a 5 from ours and b 3 from
  // theirs.
  const std::vector<Case> cases{
      {"{ a 1, b 2 }", "{ b 2, a 1 }", "{ a 1, b 2 }", "ours"},
      {"{ a 1, b 2 }", "{ b 2, a 1 }", "{ a 1, b 3 }", "theirs"},
      {"{ a 1, b 2 }", "{ a 1, b 3 }", "{ b 2, a 1 }", "ours"},
      {"{ a 1, b 2 }", "{ a 5, b 2 }", "{ b 3, a 1 }", "new"},
      {"{ a 1 }", "{ a 1, b 2 }", "{ a 1, b 2 }", "ours"},
      {"{ a 1, c 3 }", "{ a 1 }", "{ c 3, a 1 }", "ours"},
      {"{ a 1, c 3 }", "{ a 1, b 2 }", "{ a 1, c 3 }", "ours"},
      {"{ a 1, c 3 }", "{ a 1, c 3 }", "{ c 3, a 2 }", "theirs"},
      {"{ a 1, c 3 }", "{ a 2, c 3 }", "{ a 1, d 4 }", "new"},
      {"{ a { x 1 } }", "{ a { x 1 } }", "{ a { x 2 } }", "theirs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " " + c.ours + " " + c.theirs);
    const ValuePtr ours = val(c.ours);
    const ValuePtr theirs = val(c.theirs);
    const auto result = mergeValues(val(c.base), ours, theirs);
    ASSERT_TRUE(result.conflicts().empty());
    // Compares pointers, not contents. The two sides are parsed separately and so are never one
    // object, which makes the answer unambiguous.
    const std::string picked = result.value() == ours ? "ours" : result.value() == theirs ? "theirs" : "new";
    EXPECT_EQ(picked, c.picked);
  }
}

// Versions made by editing one base share every value the edits left alone,
// as the versions of a document do; the merge reads those by object.
TEST(Merge, VersionsSharingValuesWithBase) {
  // Text of the base document: forty people p0 to p39, a chain of nested blocks under deep, and a
  // single value under tail. The closing braces are added after the loop.
  std::string text = "genealogy @g { people { ";
  for (int i = 0; i < 40; ++i) text += (i > 0 ? ", p" : "p") + std::to_string(i) + " { n " + std::to_string(i) + " }";
  text += " }, deep { a { b { c { d { e { f 1, g 2 } } } } } }, tail 1 }";
  const ValuePtr base = parse(text).body;
  // An edit of base: "set path now", "add path now" or "drop path".
  const auto apply = [](ValuePtr value, const std::vector<std::string>& edits) {
    for (const std::string& edit : edits) {
      // The first space ends the operation and the second ends the path. What follows is the new
      // value, which may contain spaces itself, as in "{ n 0 }".
      const std::size_t first = edit.find(' ');
      const std::size_t second = edit.find(' ', first + 1);
      const std::string op = edit.substr(0, first);
      // A "drop" edit has no second space, so the path then runs to the end of the string.
      const std::string path = edit.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
      // The old value is read from the current state and not from base, so a later edit in a list
      // sees the effect of the earlier ones. An "add" has no old value.
      const ValuePtr was = op == "add" ? nullptr : valueAt(value, path);
      const ValuePtr now = op == "drop" ? nullptr : val(edit.substr(second + 1));
      // Applies one operation at a time and goes on with the new value. The value passed in is
      // left as it was, so base can serve for several versions.
      value = editValues(value, {PatchOperation(op, path, was, now)}).value;
    }
    return value;
  };
  // Edits for the half-open range from..to: renumber(0, 20) touches p0 to p19 and sets n to 1000
  // up to 1019.
  const auto renumber = [](int from, int to) {
    std::vector<std::string> edits;
    for (int i = from; i < to; ++i) {
      edits.push_back("set genealogy.people.p" + std::to_string(i) + ".n " + std::to_string(1000 + i));
    }
    return edits;
  };
  struct Case {
    std::string name;
    std::vector<std::string> ours;
    std::vector<std::string> theirs;
    std::vector<std::string> merged;  // the merge as edits of base
    std::vector<std::string> order;   // the people's keys in the merge
  };
  std::vector<std::string> numbered;
  for (int i = 0; i < 40; ++i) numbered.push_back(std::string("p").append(std::to_string(i)));
  // Expected key order after a removal and some additions: the numbered keys without the given
  // one, then the added keys in the order listed.
  const auto without = [&](const std::string& key, std::vector<std::string> add) {
    std::vector<std::string> out;
    for (const auto& k : numbered) {
      if (k != key) out.push_back(k);
    }
    out.insert(out.end(), add.begin(), add.end());
    return out;
  };
  // All forty edits together, which is what the two halves in the last row have to add up to.
  std::vector<std::string> many = renumber(0, 40);
  // In the row with added and dropped keys, ours' q comes before theirs' p40, since additions go
  // to the end with ours first. In the row with the same edit on both sides, the new values are
  // parsed separately, so they agree by content and not by object.
  const std::vector<Case> cases{
      {"disjoint people",
       {"set genealogy.people.p3.n 100"},
       {"set genealogy.people.p30.n 300"},
       {"set genealogy.people.p3.n 100", "set genealogy.people.p30.n 300"},
       numbered},
      {"added and dropped keys",
       {"set genealogy.people.p7.n 70", "add genealogy.people.q { n 0 }"},
       {"drop genealogy.people.p5", "add genealogy.people.p40 { n 40 }"},
       {"set genealogy.people.p7.n 70", "add genealogy.people.q { n 0 }", "drop genealogy.people.p5",
        "add genealogy.people.p40 { n 40 }"},
       without("p5", {"q", "p40"})},
      {"deep edits",
       {"set genealogy.deep.a.b.c.d.e.f 10"},
       {"set genealogy.deep.a.b.c.d.e.g 20", "set genealogy.tail 2"},
       {"set genealogy.deep.a.b.c.d.e.f 10", "set genealogy.deep.a.b.c.d.e.g 20", "set genealogy.tail 2"},
       numbered},
      {"the same edit on both sides",
       {"set genealogy.people.p3.n 9"},
       {"set genealogy.people.p3.n 9", "set genealogy.people.p9.n 3"},
       {"set genealogy.people.p3.n 9", "set genealogy.people.p9.n 3"},
       numbered},
      {"many people on each side", renumber(0, 20), renumber(20, 40), many, numbered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both versions start from the same base object, which is what makes them share the values
    // their edits leave alone.
    const ValuePtr ours = apply(base, c.ours);
    const ValuePtr theirs = apply(base, c.theirs);
    const auto result = mergeValues(base, ours, theirs);
    ASSERT_TRUE(result.conflicts().empty()) << conflictLines(result)[0];
    // The expected value is base with the combined edits applied. This ignores entry order, so the
    // keys are compared separately below.
    EXPECT_TRUE(equalValues(result.value(), apply(base, c.merged))) << formatValue(result.value());
    std::vector<std::string> keys;
    for (const auto& e : as<UMap>(valueAt(result.value(), "genealogy.people"))->entries()) keys.push_back(e.key.asText());
    EXPECT_EQ(keys, c.order);
    // A person neither side changed is ours' own object.
    EXPECT_EQ(valueAt(result.value(), "genealogy.people.p11"), valueAt(ours, "genealogy.people.p11"));
  }

  // Both sides set p3.n to different numbers, while theirs alone also changes p9. Only the first
  // is a conflict, and the second must not show up in the list.
  const auto conflict = mergeValues(base, apply(base, {"set genealogy.people.p3.n 4"}),
                                    apply(base, {"set genealogy.people.p3.n 5", "set genealogy.people.p9.n 3"}));
  EXPECT_EQ(conflictLines(conflict), (std::vector<std::string>{R"("genealogy"."people"."p3"."n": 3 | 4 | 5)"}));

  // A version whose values are all new objects equal to base's counts as
  // unchanged: the merge is the other version itself.
  const ValuePtr copy = parse(text).body;
  const ValuePtr changed = apply(base, {"set genealogy.people.p3.n 4"});
  // Expects the very object that was passed in and not an equal new one, first with the copy as
  // ours and then with it as theirs.
  EXPECT_EQ(mergeValues(base, copy, changed).value(), changed);
  EXPECT_EQ(mergeValues(base, changed, copy).value(), changed);
}

// Versions whose people are overlays of base's people block merge exactly as
// the same versions built as plain blocks: the same result, conflicts and
// failures.
TEST(Merge, OverlaysOfBasesBlockMergeAsPlainBlocks) {
  std::vector<MapEntry> people;
  // The entry at position 4 carries a comment line, so the test can see whether comments survive
  // when the entry is replaced in an overlay.
  for (int i = 0; i < 80; ++i) {
    people.emplace_back(std::string("p").append(std::to_string(i)), val("{ name \"N" + std::to_string(i) + "\", born 1900 }"),
                        i == 4 ? std::vector<std::string>{"fourth"} : std::vector<std::string>{});
  }
  // The block that overlays refer to and from which the plain versions are copied. Its trailing
  // string and flag are repeated in both forms, so these cannot cause a difference.
  const auto block = mk<UMap>(people, std::vector<std::string>{"end"}, true);
  const auto wrap = [](const ValuePtr& persons) {
    return mk<UMap>(std::vector<MapEntry>{MapEntry("head", val("{ v 1 }")), MapEntry("persons", persons)});
  };
  const ValuePtr base = wrap(block);
  const ValuePtr bare = mk<UAnnotated>(std::vector<Annotation>{}, mk<UInt>(1));
  const ValuePtr twice = mk<UMap>(std::vector<MapEntry>{MapEntry("k", mk<UInt>(1)), MapEntry("k", mk<UInt>(2))});
  // A version of `persons`: position and new value text, or a value itself,
  // or new comment lines ("#text").
  struct Change {
    // An index into people, which for this block is also the number in the key: 10 is p10.
    std::size_t at;
    std::string text;
    // When set, it is used in place of the text. This is how values that cannot be encoded get
    // into a version.
    ValuePtr value = nullptr;
  };
  // Builds one and the same version in two ways, as an overlay of block or as a plain block with
  // all 80 entries, so that any difference in the merge comes from the representation.
  const auto version = [&](const std::vector<Change>& changes, bool overlay) {
    std::vector<std::pair<std::size_t, MapEntry>> replaced;
    for (const Change& change : changes) {
      const MapEntry& was = people[change.at];
      // Only the comment changes: the entry keeps its key and the very value object that base
      // holds.
      if (change.text.starts_with('#')) {
        replaced.emplace_back(change.at, MapEntry(was.key, was.value, std::vector<std::string>{change.text.substr(1)}));
      } else {
        replaced.emplace_back(change.at, MapEntry(was.key, change.value ? change.value : val(change.text), was.comments()));
      }
    }
    // Rows may list their changes in any order, as the one with positions 12 and 2 does; the
    // overlay is handed them by ascending position.
    std::sort(replaced.begin(), replaced.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    if (overlay) return wrap(mk<UMap>(block, std::move(replaced), std::vector<std::string>{"end"}, true));
    // The plain form copies all entries and overwrites the changed ones, sharing the untouched
    // values with block just as the overlay does.
    std::vector<MapEntry> entries = people;
    for (auto& [at, entry] : replaced) entries[at] = entry;
    return wrap(mk<UMap>(std::move(entries), std::vector<std::string>{"end"}, true));
  };
  std::vector<Change> many;
  // Positions 0, 4, 8 up to 76, so the change at 77 in theirs does not meet any of them.
  for (std::size_t i = 0; i < 20; ++i) many.push_back({i * 4, "{ name \"Many\", born 1900 }"});
  struct Case {
    const char* what;
    std::vector<Change> ours;
    std::vector<Change> theirs;
  };
  // The rows cover the different outcomes: clean merges, a conflict inside one person, a version
  // that equals base, and values that cannot be encoded on one side or on both. Where two entries
  // are bad, the message also shows which of them is met first.
  const std::vector<Case> cases{
      {"disjoint people", {{10, "{ name \"Mine\", born 1900 }"}}, {{70, "{ name \"Theirs\", born 1900 }"}}},
      {"one person, disjoint fields", {{10, "{ name \"Mine\", born 1900 }"}}, {{10, "{ name \"N10\", born 1901 }"}}},
      {"the same edit", {{10, "{ name \"Same\" }"}}, {{10, "{ name \"Same\" }"}, {11, "{ name \"X\" }"}}},
      {"a conflict", {{10, "{ name \"Mine\", born 1900 }"}}, {{10, "{ name \"Theirs\", born 1900 }"}}},
      {"a person dropped by both edits", {{10, "{ born 1900 }"}}, {{10, "{ name \"N10\" }"}}},
      {"comment lines", {{4, "#mine"}, {20, "#twenty"}}, {{4, "{ name \"N4\", born 2000 }"}}},
      {"ours unchanged", {}, {{33, "{ name \"Theirs\" }"}}},
      {"many on ours", many, {{77, "{ name \"Theirs\", born 1900 }"}}},
      {"one bad person", {{12, "", bare}}, {{13, "{ name \"T\" }"}}},
      {"two bad people", {{12, "", twice}, {2, "", bare}}, {}},
      {"bad on both sides", {{30, "", bare}}, {{20, "", twice}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ValuePtr plainOurs = version(c.ours, false);
    const ValuePtr plainTheirs = version(c.theirs, false);
    const ValuePtr ours = version(c.ours, true);
    const ValuePtr theirs = version(c.theirs, true);
    // The merge of the plain versions is the standard; its message, or the lack of one, is what
    // the overlays have to match.
    const std::string failure = mergeFailure(base, plainOurs, plainTheirs);
    EXPECT_EQ(mergeFailure(base, ours, theirs), failure);
    EXPECT_EQ(mergeFailure(base, ours, plainTheirs), failure);
    // A failing row has no result to compare, so it ends with the messages.
    if (!failure.empty()) continue;
    const auto expected = mergeValues(base, plainOurs, plainTheirs);
    // Overlays on both sides, then on one side with a plain block on the other, in both
    // directions. The two forms can meet in one merge, and the outcome must not depend on which
    // side has which.
    for (const auto& [o, t] : {std::pair(ours, theirs), std::pair(ours, plainTheirs), std::pair(plainOurs, theirs)}) {
      const auto result = mergeValues(base, o, t);
      EXPECT_EQ(conflictLines(result), conflictLines(expected));
      // Both results must have a value or both must lack one. The test stops here otherwise, as
      // the lines below use both values.
      ASSERT_EQ(result.value() == nullptr, expected.value() == nullptr);
      if (!result.value()) continue;
      // Formatted text shows entry order and comments, which equalValues would let pass; the
      // encoded bytes are compared as well.
      EXPECT_EQ(formatValue(result.value()), formatValue(expected.value()));
      EXPECT_EQ(encode(result.value()), encode(expected.value()));
    }
    const auto result = mergeValues(base, ours, theirs);
    const auto persons = [](const ValuePtr& version) { return as<UMap>(as<UMap>(version)->get("persons")); };
    // Applies only where the merge made a new value and both inputs really are overlays. If it
    // returned ours or theirs as it stands, there is nothing newly built to look at.
    if (result.value() && result.value() != ours && result.value() != theirs && persons(ours)->overlayOf() &&
        persons(theirs)->overlayOf()) {
      // Made of base's block and the merged people alone.
      EXPECT_EQ(persons(result.value())->overlayOf(), block.get());
    }
  }
}

}  // namespace
