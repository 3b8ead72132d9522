// The structural diff: the emitted operations for each shape, and a randomised
// check that every diff, applied to its source, gives its target.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pelvox/format.h"
#include "pelvox/merge.h"
#include "pelvox/parser.h"
#include "pelvox/patch.h"
#include "pelvox/sha256.h"

namespace {

using namespace pelvox;

// Parses the text as the value of a key x and takes it out again, because the parser reads a whole
// document with a map as its body and not a bare value.
ValuePtr val(const std::string& text) { return as<UMap>(parse("x " + text).body)->get("x"); }

// "op path" for each operation, plus "-> to" for a move.
std::vector<std::string> summary(const DocumentPatch& patch) {
  std::vector<std::string> out;
  for (const auto& op : patch.operations()) {
    // The root has an empty path, so an operation on it gives a line that ends in a blank, such as
    // "set ".
    std::string line = op.op() + " " + op.path();
    if (op.to()) line += " -> " + *op.to();
    out.push_back(line);
  }
  return out;
}

using Lines = std::vector<std::string>;

// Applies the operations to the source again, separately from the diff, and compares values rather
// than bytes of text. The result digest recorded in the patch must also be that of the target, so
// a patch with the right operations but a wrong digest fails.
void expectReproduces(const ValuePtr& from, const ValuePtr& to, const DocumentPatch& patch) {
  const auto edited = editValues(from, patch.operations()).value;
  EXPECT_TRUE(equalValues(edited, to)) << formatValue(edited) << "\nexpected\n" << formatValue(to);
  std::vector<int> digest;
  // Reading the digest as unsigned char keeps bytes above 127 positive; as plain char they could
  // turn into negative ints and differ from the numbers in the patch.
  for (unsigned char c : valueDigest(to)) digest.push_back(c);
  EXPECT_EQ(patch.result(), digest);
}

// The two sides differ only in the order of keys and in a comment, neither of which is part of the
// value. Base and result digests must therefore agree as well.
TEST(Diff, SameValuesGiveNoOperations) {
  const auto a = val("{ a 1\n -- note\n b [ 1, 2 ] }");
  const auto b = val("{ b [ 1, 2 ], a 1 }");
  const auto patch = diffValues(a, b);
  EXPECT_TRUE(patch.operations().empty());
  EXPECT_EQ(patch.base(), patch.result());
  EXPECT_EQ(patch.intent(), "veldra edit");
}

TEST(Diff, Shapes) {
  struct Case {
    std::string name;
    std::string from;
    std::string to;
    Lines operations;
  };
  // Operations take effect one after another, so their order is part of the expectation. Shrinking
  // [1, 2, 3] to one item drops [2] before [1], because dropping [1] first would shift the last
  // item. Items are matched by identifier only where each item has exactly one and none is
  // repeated. Otherwise positions are compared, which is why [@a 1, 2] to [2, @a 1] gives two sets
  // and no move.
  const std::vector<Case> cases = {
      {"roots of different kinds", "{ a 1 }", "[ 1 ]", {"set "}},
      {"blocks", "{ a 1, b 2 }", "{ b 3, c 4 }", {"drop \"a\"", "set \"b\"", "add \"c\""}},
      {"drops and changes in a's order, adds in b's order", "{ p 1, q 2, r 3 }", "{ z 0, r 4, y 9, p 1 }",
       {"drop \"q\"", "set \"r\"", "add \"z\"", "add \"y\""}},
      {"nested blocks", "{ a { b { c 1, d 2 } } }", "{ a { b { c 1, d 3 } } }", {"set \"a\".\"b\".\"d\""}},
      {"positions: change and shorten", "[ 1, 2, 3 ]", "[ 1, 9 ]", {"set [1]", "drop [2]"}},
      {"positions: grow", "[ 1 ]", "[ 1, 2, 3 ]", {"add [1]", "add [2]"}},
      {"positions: shrink from the end", "[ 1, 2, 3 ]", "[ 1 ]", {"drop [2]", "drop [1]"}},
      {"identities swapped", "[ @a 1, @b 2 ]", "[ @b 2, @a 1 ]", {"move [@b] -> [0]"}},
      {"identity inserted", "[ @a 1, @c 3 ]", "[ @a 1, @b 2, @c 3 ]", {"add [1]"}},
      {"identity removed", "[ @a 1, @b 2, @c 3 ]", "[ @a 1, @c 3 ]", {"drop [@b]"}},
      {"identity changed inside", "[ @a { n 1 }, @b { n 2 } ]", "[ @a { n 1 }, @b { n 5 } ]",
       {"set [@b].\"n\""}},
      {"moved and changed", "[ @a { n 1 }, @b { n 2 } ]", "[ @b { n 3 }, @a { n 1 } ]",
       {"move [@b] -> [0]", "set [@b].\"n\""}},
      {"empty sequence counts as identified", "[]", "[ @a 1, @b 2 ]", {"add [0]", "add [1]"}},
      {"one item without identifier", "[ @a 1, 2 ]", "[ 2, @a 1 ]", {"set [0]", "set [1]"}},
      {"an item carrying two identifiers", "[ @a @b 1, @c 2 ]", "[ @c 2, @a @b 1 ]", {"set [0]", "set [1]"}},
      {"a shared identifier", "[ @a 1, @a 2 ]", "[ @a 2, @a 1 ]", {"set [0]", "set [1]"}},
      {"a source identifier twice in the target", "[ @a 1, @b 2 ]", "[ @a 1, @a 2 ]", {"set [1]"}},
      {"a new identifier twice in the target", "[ @a 1 ]", "[ @a 1, @x 2, @x 3 ]", {"add [1]", "add [2]"}},
      {"annotated scalar changed", "{ v unit 5 }", "{ v unit 6 }", {"set \"v\""}},
      {"annotated block changed inside", "{ p person @p1 { n 1, m 2 } }", "{ p person @p1 { n 1, m 3 } }",
       {"set \"p\".\"m\""}},
      {"annotations changed", "{ p person @p1 { n 1 } }", "{ p people @p1 { n 1 } }", {"set \"p\""}},
      {"annotated against plain", "{ p unit 5 }", "{ p 5 }", {"set \"p\""}},
      {"kinds differ below", "{ a [ 1 ] }", "{ a { x 1 } }", {"set \"a\""}},
      {"decimals differ", "{ a 1.50 }", "{ a 1.5 }", {"set \"a\""}},
      {"keys needing quotes", "{ \"a.b\" 1, \"q\\\"\" 2 }", "{ \"a.b\" 2 }", {"set \"a.b\"", "drop \"q\\\"\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto from = val(c.from);
    const auto to = val(c.to);
    const auto patch = diffValues(from, to);
    EXPECT_EQ(summary(patch), c.operations);
    // The list above fixes the form of the plan; applying it shows that the form also works.
    expectReproduces(from, to, patch);
  }
}

TEST(Diff, IdentifiedSequenceWithDeletesInsertsAndMoves) {
  const auto from = val("[ @a 1, @b 2, @c 3, @d 4, @e 5 ]");
  const auto to = val("[ @e 5, @x 0, @c 3, @a 9, @d 4 ]");
  const auto patch = diffValues(from, to);
  // Traced on the names: the drop leaves a c d e, moving e gives e a c d, the add gives e x a c d,
  // and moving c to 2 gives e x c a d, the target order. Items a and d keep their order and stay
  // put, so two moves are enough. The change inside a comes last and finds it by identifier,
  // wherever it stands.
  EXPECT_EQ(summary(patch), (Lines{"drop [@b]", "move [@e] -> [0]", "add [1]", "move [@c] -> [2]", "set [@a]"}));
  expectReproduces(from, to, patch);
}

// The number of moves of the plain plan: walk b in order, and move every
// kept item that is not already next in a's remaining order.
std::size_t plainPlanMoves(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Starts with the items of a that survive in b, as the drops come before the moves and are not
  // counted.
  std::vector<std::string> working;
  for (const auto& name : a) {
    if (std::find(b.begin(), b.end(), name) != b.end()) working.push_back(name);
  }
  std::size_t moves = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const auto at = std::find(working.begin(), working.end(), b[i]);
    if (at == working.end()) {
      // A name that a does not have is an addition. It is put in place so that later positions
      // line up with b, but it is no move.
      working.insert(working.begin() + static_cast<std::ptrdiff_t>(i), b[i]);
      continue;
    }
    // Before step i the first i entries already match b. For x y z to z y x, z moves to the front,
    // then y stands at 2 instead of 1 and moves as well, and x is in place by then: two moves.
    if (static_cast<std::size_t>(at - working.begin()) != i) {
      ++moves;
      working.erase(at);
      // The name comes from b because the erase has made the iterator invalid.
      working.insert(working.begin() + static_cast<std::ptrdiff_t>(i), b[i]);
    }
  }
  return moves;
}

// Reordered identified sequences, with items added, dropped and changed: the
// patch reproduces the target, moves only the items outside a longest run
// that keeps its order, and never needs more operations than the plain plan.
// Some rounds are long enough to span many of the blocks a patch is applied in.
TEST(Diff, ReorderedIdentifiedSequencesMoveFewestItems) {
  // A fixed seed, so that a failing round can be repeated.
  std::mt19937 rng(18);
  // Every seventh item of the target (by name) holds another number.
  auto sequence = [](const std::vector<std::string>& names, bool target) {
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Depends on the name and not on the position, so reordering does not alter which items
      // change. Which names are hit is up to the library's hash, so no fixed number of set
      // operations can be expected below.
      const bool changed = target && std::hash<std::string>{}(names[i]) % 7 == 0;
      text += " @" + names[i] + " { n \"" + names[i] + "\", m " + (changed ? "2" : "1") + " },";
    }
    return val(text + " ]");
  };
  for (int round = 0; round < 306; ++round) {
    // Rounds 0 to 3 have 40 items, rounds 4 to 9 have 1500 and the others 1 to 30.
    const std::size_t n = round < 4 ? 40 : round < 10 ? 1500 : 1 + rng() % 30;
    std::vector<std::string> a;
    for (std::size_t i = 0; i < n; ++i) a.push_back(std::string("i").append(std::to_string(i)));
    std::vector<std::string> b;
    for (const auto& name : a) {
      if (rng() % 6 != 0) b.push_back(name);  // some are dropped
    }
    if (round == 0) {
      // Round 0 starts again from the full list, which undoes the random drops: it has to be a
      // pure reversal for the exact count at the end.
      b = a;
      std::reverse(b.begin(), b.end());
    } else if (round % 3 == 1 && !b.empty()) {
      // Both positions can be the same, in which case the order stays as it was. The test for an
      // empty b above guards the remainder by its size.
      std::swap(b[rng() % b.size()], b[rng() % b.size()]);
    } else {
      std::shuffle(b.begin(), b.end(), rng);
    }
    // Adds up to three items whose names cannot clash with the i names. The + 1 allows a place
    // behind the last item and also keeps the divisor above zero when b is empty.
    for (int k = 0; k < round % 4; ++k) b.insert(b.begin() + static_cast<std::ptrdiff_t>(rng() % (b.size() + 1)), "new" + std::to_string(k));
    SCOPED_TRACE(round);
    const ValuePtr from = sequence(a, false);
    const ValuePtr to = sequence(b, true);
    const auto patch = diffValues(from, to);
    expectReproduces(from, to, patch);
    std::size_t moves = 0;
    for (const auto& op : patch.operations()) moves += op.op() == "move" ? 1 : 0;
    // The plain plan is an upper bound: it may move many items past one that could have moved
    // alone.
    EXPECT_LE(moves, plainPlanMoves(a, b));
    // Nothing is dropped or added in this round, and in a reversal no two items keep their order.
    // The longest run is a single item, so 39 of the 40 must move.
    if (round == 0) {
      EXPECT_EQ(moves, n - 1);
    }
  }
}

// The moves of a reordering are exactly the items outside a longest run that
// keeps its order, for runs short and long (the plan keeps its search for
// them differently by length): reversed, shuffled, a few swaps, a few items
// moved far, shuffled within windows.
TEST(Diff, ReorderingMovesAllButALongestOrderedRun) {
  // Length of the longest increasing subsequence. tails[k] is the smallest number on which a run
  // of k + 1 items can end; a smaller one replaces it without changing the length. For 2 0 1 the
  // tails are [2], [0] and [0, 1]: a run of two, so one item moves.
  auto longestRun = [](const std::vector<int>& order) {
    std::vector<int> tails;
    for (int rank : order) {
      const auto at = std::lower_bound(tails.begin(), tails.end(), rank);
      if (at == tails.end()) {
        tails.push_back(rank);
      } else {
        *at = rank;
      }
    }
    return tails.size();
  };
  // The value under each identifier depends on the identifier alone, so the two sides differ in
  // nothing but order and the diff has no reason for a set.
  auto sequence = [](const std::vector<int>& order) {
    std::vector<ValuePtr> items;
    for (int k : order) {
      items.push_back(mk<UAnnotated>(std::vector<Annotation>{IdentifierAnnotation("i" + std::to_string(k))},
                                     mk<UInt>(k)));
    }
    return ValuePtr(mk<USeq>(std::move(items)));
  };
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    // Even rounds are long, odd ones have 1 to 400 items. Since the kind of reordering goes by
    // round % 5, each kind is tried at both lengths.
    const int n = round % 2 == 0 ? 3000 : 1 + static_cast<int>(rng() % 400);
    std::vector<int> a(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) a[static_cast<std::size_t>(k)] = k;
    std::vector<int> b = a;
    switch (round % 5) {
      case 0: std::reverse(b.begin(), b.end()); break;
      case 1: std::shuffle(b.begin(), b.end(), rng); break;
      case 2:
        for (int k = 0; k < 1 + n / 100; ++k) std::swap(b[rng() % b.size()], b[rng() % b.size()]);
        break;
      case 3:
        for (int k = 0; k < 1 + n / 50; ++k) {
          const int moved = b[rng() % b.size()];
          // Finding the item by its number is unambiguous because b is a permutation of 0 to n -
          // 1.
          b.erase(std::find(b.begin(), b.end(), moved));
          b.insert(b.begin() + static_cast<std::ptrdiff_t>(rng() % (b.size() + 1)), moved);
        }
        break;
      default:
        // Items stay within their window of 64, so disorder is local and long ordered runs remain
        // across windows. The min cuts the last window down to the end of b.
        for (std::size_t at = 0; at < b.size(); at += 64) {
          std::shuffle(b.begin() + static_cast<std::ptrdiff_t>(at),
                       b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + 64)), rng);
        }
        break;
    }
    SCOPED_TRACE(round);
    const ValuePtr from = sequence(a);
    const ValuePtr to = sequence(b);
    const auto patch = diffValues(from, to);
    expectReproduces(from, to, patch);
    // a holds 0, 1, 2 and so on, so the numbers in b are also the positions in a, and longestRun
    // can work on b directly. One move for each item outside the run is exact: fewer could not
    // give the order, more would be wasteful.
    EXPECT_EQ(patch.operations().size(), b.size() - longestRun(b));
    for (const auto& op : patch.operations()) EXPECT_EQ(op.op(), "move");
  }
}

// Identity lookups keep short names beside their hash and long ones apart:
// names on both sides of that length, and names alike but for the last
// character, are matched only with themselves.
TEST(Diff, IdentitiesOfEveryLengthAreMatchedExactly) {
  const std::vector<std::string> names = {"a", "abcdefghijklmn", "abcdefghijklmno", "abcdefghijklmnp",
                                          "abcdefghijklmnop", "abcdefghijklmnoq", "abcdefghijklmnopq",
                                          "a-name-much-longer-than-any-kept-beside-its-hash-1",
                                          "a-name-much-longer-than-any-kept-beside-its-hash-2"};
  auto sequence = [](const std::vector<std::string>& list) {
    std::string text = "[";
    for (const auto& name : list) text += " @" + name + " { n \"" + name + "\" },";
    return val(text + " ]");
  };
  std::mt19937 rng(15);
  for (std::size_t dropped = 0; dropped < names.size(); ++dropped) {
    SCOPED_TRACE(names[dropped]);
    std::vector<std::string> a = names;
    // One side lacks a single name and the other has them all in random order. The only correct
    // plan is one add and perhaps some moves, which is why the moves are not counted.
    a.erase(a.begin() + static_cast<std::ptrdiff_t>(dropped));
    std::vector<std::string> b = names;
    std::shuffle(b.begin(), b.end(), rng);
    const auto patch = diffValues(sequence(a), sequence(b));
    expectReproduces(sequence(a), sequence(b), patch);
    std::size_t adds = 0;
    for (const auto& op : patch.operations()) {
      // Two names mistaken for each other would show up here: the missing item would be matched to
      // one that only looks like it, and would need a set or a drop.
      EXPECT_NE(op.op(), "drop") << op.path();
      EXPECT_NE(op.op(), "set") << op.path();
      adds += op.op() == "add" ? 1 : 0;
    }
    EXPECT_EQ(adds, 1u);
  }
}

TEST(Diff, SetValuesAreTheWholeValues) {
  const auto from = val("{ v unit 5 }");
  const auto to = val("{ v unit 6 }");
  const auto patch = diffValues(from, to);
  ASSERT_EQ(patch.operations().size(), 1u);
  // Only the number differs, but the operation carries the annotated value as a whole on both
  // sides, unit included.
  EXPECT_TRUE(equalValues(patch.operations()[0].was(), val("unit 5")));
  EXPECT_TRUE(equalValues(patch.operations()[0].now(), val("unit 6")));
}

TEST(Diff, TextsThatAreOneValueGiveNoOperation) {
  // Malformed UTF-8 encodes as U+FFFD, so these two texts are one value even
  // though they are not the same bytes: nothing to emit, and the check passes.
  ValuePtr a = mk<UMap>(std::vector<MapEntry>{MapEntry("t", mk<UText>("x\xFF"))});
  ValuePtr b = mk<UMap>(std::vector<MapEntry>{MapEntry("t", mk<UText>("x\xFE"))});
  // States the premise first: if the two texts were different values, an empty patch would be the
  // wrong expectation.
  ASSERT_TRUE(equalValues(a, b));
  const auto patch = diffValues(a, b);
  EXPECT_TRUE(patch.operations().empty());
}

TEST(Diff, DeepValues) {
  // 1,000 levels on both sides, differing at the bottom: one set, no recursion.
  auto chain = [](int levels, int leaf) {
    ValuePtr v = mk<UInt>(leaf);
    for (int i = 0; i < levels; ++i) v = mk<USeq>(std::vector<ValuePtr>{v});
    return v;
  };
  // 1000 sequences and the leaf are 1001 levels, within the 1024 the encoder accepts, while the
  // 1100 used at the end are beyond it.
  const auto patch = diffValues(chain(1000, 1), chain(1000, 2));
  ASSERT_EQ(patch.operations().size(), 1u);
  // Each level adds the step [0] of three characters, and 1000 levels make 3000.
  EXPECT_EQ(patch.operations()[0].path().size(), 3000u);
  // Deeper than the encoder allows: refused before any walk.
  EXPECT_THROW(diffValues(chain(1100, 1), chain(1100, 2)), PelvoxException);
}

// Random values for the property test: small key and identifier pools, so
// that two values often share keys and members.
class RandomValues {
 public:
  explicit RandomValues(std::uint32_t seed) : rng_(seed) {}

  // Gives 0 to n - 1, so n must be above zero.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  ValuePtr scalar() {
    switch (pick(9)) {
      case 0:
        return mk<UInt>(pick(5));
      case 1:
        return mk<UText>(std::string(1, static_cast<char>('a' + pick(4))));
      case 2:
        return mk<UBool>(pick(2) == 0);
      case 3:
        return mk<UNull>();
      case 4:
        return mk<UFloat>(pick(3) * 0.5);
      // The exponent is 0 or -1 and the mantissa at most 19, so pairs such as 1 and 1.0 can come
      // up: the same number but different values.
      case 5:
        return mk<UDecimal>(-pick(2), pick(20));
      case 6:
        return mk<USymbol>(pick(2) ? "x" : "y");
      case 7:
        return mk<UReference>("r" + std::to_string(pick(3)));
      default:
        return mk<UTimestamp>(pick(2) ? "2020-01-01" : "2021-06");
    }
  }

  // depth falls with each nested value and a scalar is returned at zero, which ends the recursion.
  // Maps and identified sequences have two chances in seven each, the other forms one.
  ValuePtr value(int depth) {
    if (depth <= 0) return scalar();
    switch (pick(7)) {
      case 0:
      case 1:
        return block(depth);
      case 2:
        return plainSequence(depth);
      case 3:
      case 4:
        return identifiedSequence(depth);
      case 5:
        return mk<UAnnotated>(std::vector<Annotation>{SymbolAnnotation(pick(2) ? "unit" : "kind")}, value(depth - 1));
      default:
        return scalar();
    }
  }

  ValuePtr block(int depth) {
    std::vector<MapEntry> entries;
    // Each of the six keys is considered once and taken half of the time, so no key can occur
    // twice.
    for (int k = 0; k < 6; ++k) {
      if (pick(2)) entries.emplace_back(key(k), value(depth - 1));
    }
    std::shuffle(entries.begin(), entries.end(), rng_);
    return mk<UMap>(std::move(entries));
  }

  // The items carry no identifier of their own, as value puts only symbols on what it returns.
  // Such sequences therefore exercise the comparison by position.
  ValuePtr plainSequence(int depth) {
    std::vector<ValuePtr> items;
    const int n = pick(5);
    for (int i = 0; i < n; ++i) items.push_back(value(depth - 1));
    return mk<USeq>(std::move(items));
  }

  ValuePtr identifiedSequence(int depth) {
    std::vector<int> ids = {0, 1, 2, 3, 4, 5};
    // Shuffling before cutting the list gives zero to five different identifiers in random order,
    // so none is repeated within a sequence.
    std::shuffle(ids.begin(), ids.end(), rng_);
    ids.resize(static_cast<std::size_t>(pick(6)));
    std::vector<ValuePtr> items;
    for (int id : ids) items.push_back(identify(id, value(depth - 1)));
    return mk<USeq>(std::move(items));
  }

  ValuePtr identify(int id, ValuePtr inner) {
    std::vector<Annotation> annotations{IdentifierAnnotation("i" + std::to_string(id))};
    // Sometimes a symbol comes before the identifier, so the diff cannot count on finding the
    // identifier first.
    if (pick(3) == 0) annotations.insert(annotations.begin(), SymbolAnnotation("item"));
    return mk<UAnnotated>(std::move(annotations), std::move(inner));
  }

  // A variant of `v`: a few random edits, the rest shared.
  ValuePtr mutate(const ValuePtr& v, int depth) {
    // A quarter of the calls end here: one in three of those gives a fresh value, the others
    // return v itself. An unchanged result is thus possible at each level.
    if (pick(4) == 0) return pick(3) == 0 ? value(depth) : v;
    if (const auto* map = as<UMap>(v)) {
      std::vector<MapEntry> entries;
      for (const auto& e : map->entries()) {
        const int roll = pick(8);
        if (roll == 0) continue;  // dropped
        // Of the eight rolls, one drops the entry, two change its value and five keep it with the
        // value shared.
        entries.emplace_back(e.key, roll <= 2 ? mutate(e.value, depth - 1) : e.value, e.comments());
      }
      for (int k = 0; k < 6; ++k) {
        // The key is added only if it is still free, because a map with a repeated key cannot be
        // encoded.
        if (pick(6) == 0 && !std::any_of(entries.begin(), entries.end(),
                                         [&](const MapEntry& e) { return e.key.asText() == key(k); })) {
          entries.emplace_back(key(k), value(depth - 1));
        }
      }
      if (pick(3) == 0) std::shuffle(entries.begin(), entries.end(), rng_);
      return mk<UMap>(std::move(entries));
    }
    if (const auto* seq = as<USeq>(v)) {
      std::vector<ValuePtr> items;
      for (const auto& item : seq->items()) {
        const int roll = pick(6);
        if (roll == 0) continue;
        // A changed item may come back as a fresh value without identifier. The sequence is then
        // only partly identified, and the diff has to go by position.
        items.push_back(roll == 1 ? mutate(item, depth - 1) : item);
      }
      if (pick(3) == 0) std::shuffle(items.begin(), items.end(), rng_);
      if (pick(3) == 0) {
        // A new member with an identifier that is not in use yet.
        for (int id = 0; id < 6; ++id) {
          const std::string name = "i" + std::to_string(id);
          const bool used = std::any_of(items.begin(), items.end(), [&](const ValuePtr& item) {
            const auto* a = as<UAnnotated>(item);
            return a != nullptr && std::any_of(a->annotations().begin(), a->annotations().end(),
                                               [&](const Annotation& an) { return an.name() == name; });
          });
          // Takes the lowest free identifier and stops, so at most one item is added, and none
          // when all six are in use. The + 1 allows a place behind the last item.
          if (!used) {
            const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(items.size()) + 1));
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), identify(id, value(depth - 1)));
            break;
          }
        }
      }
      return mk<USeq>(std::move(items));
    }
    if (const auto* annotated = as<UAnnotated>(v)) {
      if (pick(5) == 0) {
        auto annotations = annotated->annotations();
        annotations.push_back(SymbolAnnotation("extra"));
        return mk<UAnnotated>(std::move(annotations), annotated->value());
      }
      // depth stays the same here. The recursion still ends, because it goes into the wrapped
      // value, which is smaller than v.
      return mk<UAnnotated>(annotated->annotations(), mutate(annotated->value(), depth));
    }
    return scalar();
  }

 private:
  static std::string key(int k) { return std::string(1, static_cast<char>('k' + k)); }
  std::mt19937 rng_;
};

TEST(Diff, RandomPairsApplyToTheirTarget) {
  RandomValues random(20261214);
  int withOperations = 0;
  std::map<std::string, int> kinds;
  for (int round = 0; round < 3000; ++round) {
    const int depth = 1 + random.pick(4);
    const ValuePtr a = random.value(depth);
    // One pair in four is unrelated, which mostly tests large replacements. The others are
    // variants that share much with a, where moves, adds and nested changes come up.
    const ValuePtr b = random.pick(4) == 0 ? random.value(depth) : random.mutate(a, depth);
    SCOPED_TRACE(formatValue(a) + "\n  to\n" + formatValue(b));
    DocumentPatch patch = diffValues(a, b);  // checks itself; throws on a failed plan
    if (!patch.operations().empty()) ++withOperations;
    // Operations whose path goes through an identifier are counted under a name with @ added, so
    // the check at the end can ask for them separately.
    for (const auto& op : patch.operations()) ++kinds[op.op() + (op.path().find("[@") != std::string::npos ? "@" : "")];
    const auto edited = editValues(a, patch.operations()).value;
    ASSERT_TRUE(equalValues(edited, b)) << formatValue(edited);
    // Tests both directions: equal values must have equal digests, and different values different
    // ones.
    EXPECT_EQ(patch.base() == patch.result(), equalValues(a, b));
  }
  // The generator must actually produce differences.
  EXPECT_GT(withOperations, 2000);
  // Every operation kind, and paths through identities, come up.
  for (const char* kind : {"set", "add", "drop", "move@", "set@", "drop@"}) EXPECT_GT(kinds[kind], 100) << kind;
}

TEST(Diff, ChainedPatchesApplyInOneGo) {
  // The operations of diff(a, b) followed by those of diff(b, c), applied to a
  // in one list, give c: the second half checks and edits values that the
  // first half already changed.
  RandomValues random(7);
  for (int round = 0; round < 1500; ++round) {
    const int depth = 1 + random.pick(4);
    const ValuePtr a = random.value(depth);
    const ValuePtr b = random.mutate(a, depth);
    const ValuePtr c = random.mutate(b, depth);
    SCOPED_TRACE(formatValue(a) + "\n  to\n" + formatValue(b) + "\n  to\n" + formatValue(c));
    std::vector<PatchOperation> operations = diffValues(a, b).operations();
    const auto second = diffValues(b, c).operations();
    // The order is essential: the paths and old values of the second patch describe b, which
    // exists only after the operations of the first have been applied.
    operations.insert(operations.end(), second.begin(), second.end());
    const auto edited = editValues(a, operations).value;
    ASSERT_TRUE(equalValues(edited, c)) << formatValue(edited);
  }
}

}  // namespace
