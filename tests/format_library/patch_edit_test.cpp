// Patch edits: what they keep and share, annotations, depth, the patch
// document and duplicate keys in code-built blocks.
#include <algorithm>
#include <numeric>
#include <random>

#include "patch_test_support.h"
#include "sequence_impl.h"

namespace {

using namespace pelvox;
using namespace patch_test;

// Sharing is tested by address, since equal text would not tell a shared value from a copy. A set
// at b.y rebuilds the root and b; a and s must come through as the very same objects.
TEST(Patch, EditsKeepCommentsPlacesAndShareUntouchedParts) {
  const auto input = parse(
                         "-- before a\n"
                         "a { x 1 }\n"
                         "-- before b\n"
                         "b { y 2 }\n"
                         "s [\n"
                         "  -- first\n"
                         "  1\n"
                         "  2\n"
                         "]\n"
                         "-- trailing\n")
                         .body;
  const auto edited = apply(input, {PatchOperation("set", "b.y", val("2"), val("3"))});
  const auto& before = *as<UMap>(input);
  const auto& after = *as<UMap>(edited);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after.entries()[1].key.asText(), "b");
  // These lines belong to the map entry, not to the value under it, so b keeps them although its
  // value is a new object.
  EXPECT_EQ(after.entries()[1].comments(), std::vector<std::string>{"before b"});
  EXPECT_EQ(after.trailingComments(), std::vector<std::string>{"trailing"});
  EXPECT_EQ(after.get("a").get(), before.get("a").get());
  EXPECT_EQ(after.get("s").get(), before.get("s").get());
  // The differing address shows that the input's own b was left alone and a new block was built
  // for the result.
  EXPECT_NE(after.get("b").get(), before.get("b").get());

  // Dropping a key drops its comments too.
  const auto dropped = apply(input, {PatchOperation("drop", "a", val("{ x 1 }"))});
  // With a gone, b moves up to entry 0. Had a's comment line stayed behind, it would turn up here
  // beside "before b".
  EXPECT_EQ(as<UMap>(dropped)->entries()[0].comments(), std::vector<std::string>{"before b"});
}

TEST(Patch, SequenceEditsGiveOneCommentListPerItem) {
  // Code may give a comment list shorter than the items.
  auto seq = mk<USeq>(std::vector<ValuePtr>{mk<UInt>(1), mk<UInt>(2), mk<UInt>(3)}, std::nullopt,
                      std::vector<std::vector<std::string>>{{"one"}});
  ValuePtr holder = mk<UMap>(std::vector<MapEntry>{MapEntry("s", seq)});
  // Each operation starts again from the same holder, so the edited sizes are 3 for the set, 4 for
  // the add, 2 for the drop and 3 for the move. Item 0 is touched by none of them and must keep
  // "one".
  for (const auto& operation : {PatchOperation("set", "s[2]", val("3"), val("4")),
                                PatchOperation("add", "s[1]", nullptr, val("9")),
                                PatchOperation("drop", "s[1]", val("2")),
                                PatchOperation("move", "s[2]", nullptr, nullptr, "s[1]")}) {
    SCOPED_TRACE(operation.op());
    const auto result = apply(holder, {operation});
    const auto* edited = as<USeq>(as<UMap>(result)->get("s"));
    // This has to stop the test on failure: the checks below index the comment lists by item
    // position and would read past the end of a shorter list.
    ASSERT_EQ(edited->comments().size(), edited->size());
    EXPECT_EQ(edited->comments()[0], std::vector<std::string>{"one"});
    for (std::size_t i = 1; i < edited->size(); ++i) EXPECT_TRUE(edited->comments()[i].empty());
  }
}

TEST(Patch, AMovedItemLeavesItsCommentsBehind) {
  // A move is a drop and an add: the item's comment lines go with the drop,
  // within one sequence as between two.
  const auto input = parse(
                         "s [\n"
                         "  -- first\n"
                         "  @a 1\n"
                         "  -- second\n"
                         "  @b 2\n"
                         "  @c 3\n"
                         "]\n"
                         "t []\n")
                         .body;
  // The auto return type drops any reference, so the caller gets its own copy of the lists. That
  // matters because the calls below pass in temporary results, which are gone once the full
  // expression ends.
  auto commentsOf = [](const ValuePtr& value, const char* key) { return as<USeq>(as<UMap>(value)->get(key))->comments(); };
  using Comments = std::vector<std::vector<std::string>>;
  // The target index counts positions after the removal. Taking @a out leaves @b, @c, and index 2
  // puts it behind both: @b keeps "second", while @c had no lines and @a has lost "first".
  EXPECT_EQ(commentsOf(apply(input, {PatchOperation("move", "s[@a]", nullptr, nullptr, "s[2]")}), "s"),
            (Comments{{"second"}, {}, {}}));
  // Here the moved item is @b, named by position. The order becomes @b, @a, @c, so the empty first
  // list is the moved item's and "first" now stands at index 1 with @a.
  EXPECT_EQ(commentsOf(apply(input, {PatchOperation("move", "s[1]", nullptr, nullptr, "s[0]")}), "s"),
            (Comments{{}, {"first"}, {}}));
  const auto across = apply(input, {PatchOperation("move", "s[@b]", nullptr, nullptr, "t[0]")});
  EXPECT_EQ(commentsOf(across, "s"), (Comments{{"first"}, {}}));
  // One empty list, not no lists: t now holds one item, and that item came without its "second".
  EXPECT_EQ(commentsOf(across, "t"), (Comments{{}}));
}

// Lookups by identity in a sequence whose identity map is handed in give what
// lookups through the draft's own name index give, after items were dropped,
// added, replaced (under the same or another name) and moved; with hints of
// the member each operation names, right or wrong, too.
TEST(Patch, AHandedInIdentityMapFindsWhatTheNameIndexFinds) {
  const auto input = val("[ @a { n 1 }, @b { n 2 }, @c { n 3 }, @d { n 4 } ]");
  const auto members = internal::identified(static_cast<const USeq&>(*input));
  // The map is dereferenced in the calls below, so the test must stop here if the input gave none.
  ASSERT_TRUE(members.has_value());
  // Paths name members as the earlier operations left them, while the handed-in map describes the
  // input. In the second list @b starts at position 1, is dropped, and another @b is added at 0;
  // the set must then find n 9, not n 2. The sixth list renames @c to @x and then asks for @c, and
  // the last one moves to index 4, one past the final place among four items.
  const std::vector<std::vector<PatchOperation>> lists = {
      {PatchOperation("move", "[@d]", nullptr, nullptr, "[0]"), PatchOperation("set", "[@b].n", val("2"), val("5")),
       PatchOperation("move", "[@a]", nullptr, nullptr, "[3]")},
      {PatchOperation("drop", "[@b]", val("@b { n 2 }")), PatchOperation("add", "[0]", nullptr, val("@b { n 9 }")),
       PatchOperation("set", "[@b].n", val("9"), val("8")), PatchOperation("move", "[@b]", nullptr, nullptr, "[3]")},
      {PatchOperation("set", "[@c]", val("@c { n 3 }"), val("@e { n 3 }")),
       PatchOperation("set", "[@e].n", val("3"), val("7")), PatchOperation("move", "[@e]", nullptr, nullptr, "[0]")},
      {PatchOperation("set", "[@c]", val("@c { n 3 }"), val("@c { n 6 }")), PatchOperation("set", "[@c].n", val("6"), val("7"))},
      {PatchOperation("add", "[4]", nullptr, val("@a { n 0 }")), PatchOperation("drop", "[@a]", val("@a { n 1 }"))},
      {PatchOperation("set", "[@c]", val("@c { n 3 }"), val("@x { n 3 }")), PatchOperation("drop", "[@c]", val("@c { n 3 }"))},
      {PatchOperation("move", "[@a]", nullptr, nullptr, "[4]")},
  };
  // The member each operation's path names first in the input, or none.
  auto rightHints = [&](const std::vector<PatchOperation>& list) {
    // One hint is pushed per operation, so that the two lists line up by index.
    std::vector<std::size_t> hints;
    for (const auto& operation : list) {
      const std::string& path = operation.path();
      const auto close = path.find(']');
      // For "[@b].n" the bracket closes at 3, so substr(2, 1) gives "b". Paths that start with a
      // position, and names the input lacks such as @e, end up as kEmpty.
      const auto k = path.starts_with("[@") ? members->find(path.substr(2, close - 2)) : std::nullopt;
      hints.push_back(k.value_or(internal::MemberMap::kEmpty));
    }
    return hints;
  };
  for (std::size_t i = 0; i < lists.size(); ++i) {
    SCOPED_TRACE(i);
    std::string plain;
    ValuePtr expected;
    // This run without a map sets the standard. It leaves either a value in expected or a message
    // in plain, and the runs below must match whichever it was.
    try {
      expected = internal::applyOperations(input, lists[i]);
    } catch (const PatchException& e) {
      plain = e.message();
    }
    const std::size_t n = lists[i].size();
    // Wrong hints may cost a lookup but must not change the outcome. With four members the last
    // three lists hold 0, 3 and 7 for all operations, the 7 lying outside the map.
    const std::vector<std::pair<const char*, std::vector<std::size_t>>> hintings = {
        {"none", {}},
        {"right", rightHints(lists[i])},
        {"all the first member", std::vector<std::size_t>(n, 0)},
        {"all the last member", std::vector<std::size_t>(n, members->size() - 1)},
        {"past the members", std::vector<std::size_t>(n, members->size() + 3)},
    };
    for (const auto& [name, hints] : hintings) {
      SCOPED_TRACE(name);
      std::string handed;
      try {
        // An empty hint list selects the call without hints, so the map is also tried on its own.
        const auto result = hints.empty() ? internal::applyOperations(input, lists[i], false, &*members)
                                          : internal::applyOperations(input, lists[i], true, &*members, &hints);
        // Catches a list that succeeds here but failed without the map. The reverse case leaves a
        // message in handed while plain is empty, and the comparison after the try block reports
        // it.
        ASSERT_TRUE(expected != nullptr) << "expected " << plain;
        EXPECT_TRUE(equalValues(result, expected)) << formatValue(result) << "\nexpected " << formatValue(expected);
      } catch (const PatchException& e) {
        handed = e.message();
      }
      EXPECT_EQ(handed, plain);
    }
  }
}

// Moves inside a root sequence, which take a shorter way once the sequence is
// owned, fail and succeed as the same moves inside a sequence held by a block.
TEST(Patch, MovesInTheRootSequenceActAsMovesInANestedOne) {
  // The opening move in each case makes the sequence owned, so the moves after it take the shorter
  // way. It turns a, b, c into b, c, a, and later positions refer to that order: in the last case
  // @c goes to the front, giving c, b, a, and then [2] picks @a, giving a, c, b.
  const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
      {{"[@a]", "[2]"}, {"[@a]", "[2]"}},  // to where it is
      {{"[@a]", "[2]"}, {"[@x]", "[0]"}},  // no such item
      {{"[@a]", "[2]"}, {"[0]", "[0]"}},
      {{"[@a]", "[2]"}, {"[5]", "[0]"}},
      {{"[@a]", "[2]"}, {"[5]", "[5]"}},
      {{"[@a]", "[2]"}, {"[@b]", "[3]"}},  // past the end
      {{"[@a]", "[2]"}, {"[@b]", "[2]"}},
      {{"[@a]", "[2]"}, {"[0]", "[1]"}, {"[@c]", "[2]"}},
      {{"[@a]", "[2]"}, {"[@c]", "[0]"}, {"[2]", "[0]"}},
  };
  const auto root = val("[ @a 1, @b 2, @c 3 ]");
  const auto nested = val("{ s [ @a 1, @b 2, @c 3 ] }");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<PatchOperation> atRoot;
    std::vector<PatchOperation> inBlock;
    for (const auto& [from, to] : cases[i]) {
      atRoot.emplace_back("move", from, nullptr, nullptr, to);
      // The prefix turns "[@a]" into "s[@a]", so both lists name the same items and the same
      // target places.
      inBlock.emplace_back("move", "s" + from, nullptr, nullptr, "s" + to);
    }
    std::string rootMessage;
    std::string nestedMessage;
    ValuePtr rootResult;
    ValuePtr nestedResult;
    try {
      rootResult = editValues(root, atRoot).value;
    } catch (const PatchException& e) {
      rootMessage = e.message();
    }
    try {
      nestedResult = as<UMap>(editValues(nested, inBlock).value)->get("s");
    } catch (const PatchException& e) {
      nestedMessage = e.message();
    }
    // A move list that fails on one side only shows up here, as a message against an empty string.
    // The value comparison can therefore be left out when either result is null.
    EXPECT_EQ(rootMessage, nestedMessage);
    if (rootResult && nestedResult) {
      EXPECT_TRUE(equalValues(rootResult, nestedResult)) << formatValue(rootResult) << "\nexpected " << formatValue(nestedResult);
    }
  }
}

// A long sequence is edited in blocks: adds, drops and moves by position
// anywhere in it, blocks that fill and split, blocks that empty, all in one
// operation list, give what the same edits give on a plain list.
TEST(Patch, LongSequencesEditLikeAPlainList) {
  // The fixed seed yields the same operation list on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // The model is changed in step with the recorded operations. Nothing is applied to the input
  // until the end, so the model is the sole source for the sizes, positions and old values that
  // later operations need.
  std::vector<int> model(3000);
  std::iota(model.begin(), model.end(), 0);
  std::string text = "[";
  for (int v : model) text += " " + std::to_string(v) + ",";
  const ValuePtr input = val(text + " ]");
  std::vector<PatchOperation> operations;
  // Added numbers start far above the initial 0 to 2999, so all items stay distinct and one that
  // lands in the wrong place is noticed.
  int next = 100000;
  auto index = [](std::size_t k) { return "[" + std::to_string(k) + "]"; };
  auto randomAt = [&](std::size_t size) { return static_cast<std::size_t>(rng() % size); };
  for (int step = 0; step < 6000; ++step) {
    const int kind = step < 4000 ? static_cast<int>(rng() % 4) : 1;  // then mostly drops, from the front
    // An empty model forces an add, because the other branches take a remainder by its size or
    // read an item from it.
    if (kind == 0 || model.empty()) {
      // Adds cluster at a few places, so that blocks there fill and split.
      const std::size_t k = step % 3 == 0 ? model.size() : std::min(model.size(), (step % 5) * model.size() / 5);
      operations.emplace_back("add", index(k), nullptr, mk<UInt>(next));
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(k), next++);
    } else if (kind == 1) {
      const std::size_t k = step < 4000 ? randomAt(model.size()) : 0;
      // The old value must be read before the erase below, which shifts the following items down.
      operations.emplace_back("drop", index(k), mk<UInt>(model[k]));
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      // Moves to anywhere, or to either end.
      const std::size_t from = randomAt(model.size());
      // The target is a position after the removal, so it runs from 0 to size - 1, and size - 1 is
      // the end. The erase followed by the insert below does the same on the model.
      const std::size_t to = kind == 2 ? randomAt(model.size()) : (rng() % 2 ? 0 : model.size() - 1);
      // Skipped before the model or the list is touched, so the two stay in step.
      if (to == from) continue;
      const int moved = model[from];
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(from));
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(to), moved);
      operations.emplace_back("move", index(from), nullptr, nullptr, index(to));
    }
  }
  std::vector<ValuePtr> expected;
  for (int v : model) expected.push_back(mk<UInt>(v));
  // The whole list goes through one call, so the blocks carry over from one operation to the next.
  const auto result = editValues(input, operations).value;
  EXPECT_TRUE(equalValues(result, mk<USeq>(std::move(expected))));
}

TEST(Patch, EditsPassThroughAnnotationsAndKeepThem) {
  const auto input = val("{ p person @p1 { name \"A\" } }");
  // The path has no step for "person" or "@p1": p.name goes straight through to the block inside
  // them.
  const auto edited = apply(input, {PatchOperation("set", "p.name", val("\"A\""), val("\"B\""))});
  expectValue(edited, "{ p person @p1 { name \"B\" } }");
  // A set at the annotated value's own path replaces it whole.
  const auto replaced = apply(input, {PatchOperation("set", "p", val("person @p1 { name \"A\" }"), val("7"))});
  expectValue(replaced, "{ p 7 }");
  // Annotations of the root are kept by an edit below it.
  const auto root = val("doc { a 1 }");
  expectValue(apply(root, {PatchOperation("add", "b", nullptr, val("2"))}), "doc { a 1, b 2 }");
}

TEST(Patch, EditsMustLeaveAnEncodableValue) {
  // The input is checked before any operation...
  std::vector<MapEntry> entries;
  // The operation list below is empty, so the exception can come only from the check of the input.
  entries.emplace_back("k", mk<UInt>(1));
  entries.emplace_back("k", mk<UInt>(2));
  ValuePtr duplicate = mk<UMap>(std::move(entries));
  EXPECT_THROW(editValues(duplicate, {}), PelvoxException);
  // ...and the result after the last one.
  ValuePtr deep = mk<UInt>(0);
  for (int i = 0; i < 1100; ++i) deep = mk<USeq>(std::vector<ValuePtr>{deep});
  // The input is plain and the old value matches, so it is the 1,100 levels of the new value that
  // must be refused.
  EXPECT_THROW(editValues(val("{ a 1 }"), {PatchOperation("set", "a", val("1"), deep)}), PelvoxException);
  // An annotated value with no annotations can be built in code, outside the expected throw; the
  // refusal has to come from editValues.
  ValuePtr empty = mk<UAnnotated>(std::vector<Annotation>{}, mk<UInt>(1));
  EXPECT_THROW(editValues(val("{ a 1 }"), {PatchOperation("add", "b", nullptr, empty)}), PelvoxException);
}

TEST(Patch, DeepPathsAreEditedWithoutRecursion) {
  // 1,000 nested sequences: the edit walks down and rebuilds without recursing.
  ValuePtr deep = mk<UInt>(0);
  std::string path;
  for (int i = 0; i < 1000; ++i) {
    deep = mk<USeq>(std::vector<ValuePtr>{deep});
    // One step is added per wrapping level, so the finished path leads exactly to the innermost 0.
    path += "[0]";
  }
  const auto edited = apply(deep, {PatchOperation("set", path, val("0"), val("1"))});
  EXPECT_EQ(as<UInt>(valueAt(edited, path))->value(), 1);
}

TEST(DocumentPatch, ToDocument) {
  const auto one = val("1");
  const auto two = val("2");
  DocumentPatch patch(digestOf(one), digestOf(two),
                      {PatchOperation("set", "", one, two), PatchOperation("drop", "a", one),
                       PatchOperation("add", "b", nullptr, two), PatchOperation("move", "c", nullptr, nullptr, "d")});
  const auto document = patch.toDocument();
  ASSERT_TRUE(document.header.has_value());
  EXPECT_EQ(document.header->version, 0);
  EXPECT_EQ(document.header->label, "patch/tamber/v0");
  const auto* body = as<UMap>(document.body);
  ASSERT_EQ(body->size(), 1u);
  // The body has a single entry, patch. Its value carries the format label as an identifier
  // annotation, repeating the header's label, and the block with the patch's fields lies beneath
  // that.
  const auto* annotated = as<UAnnotated>(body->get("patch"));
  ASSERT_NE(annotated, nullptr);
  ASSERT_EQ(annotated->annotations().size(), 1u);
  EXPECT_TRUE(annotated->annotations()[0].isIdentifier());
  EXPECT_EQ(annotated->annotations()[0].name(), "patch/tamber/v0");
  const auto* block = as<UMap>(annotated->value());
  ASSERT_NE(block, nullptr);
  // Collecting the keys in entry order checks their sequence and the lack of extra entries, which
  // lookups by name would not show.
  std::vector<std::string> keys;
  for (const auto& e : block->entries()) keys.push_back(e.key.asText());
  EXPECT_EQ(keys, (std::vector<std::string>{"base", "result", "ops"}));  // no intent entry
  const auto* base = as<UHash>(block->get("base"));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->algorithm(), "sha256");
  EXPECT_EQ(base->digest(), valueDigest(one));
  const auto* ops = as<USeq>(block->get("ops"));
  ASSERT_EQ(ops->size(), 4u);
  // An operation's block lists just the fields it has: a null old or new value gives no was or now
  // entry, and only the move has a to.
  auto opKeys = [&](std::size_t i) {
    std::vector<std::string> out;
    for (const auto& e : as<UMap>(ops->items()[i])->entries()) out.push_back(e.key.asText());
    return out;
  };
  EXPECT_EQ(opKeys(0), (std::vector<std::string>{"op", "path", "was", "now"}));
  EXPECT_EQ(opKeys(1), (std::vector<std::string>{"op", "path", "was"}));
  EXPECT_EQ(opKeys(2), (std::vector<std::string>{"op", "path", "now"}));
  EXPECT_EQ(opKeys(3), (std::vector<std::string>{"op", "path", "to"}));
  EXPECT_EQ(as<USymbol>(as<UMap>(ops->items()[3])->get("op"))->name(), "move");
  // The root's path is written as empty text; the entry is not left out.
  EXPECT_EQ(as<UText>(as<UMap>(ops->items()[0])->get("path"))->text(), "");
  EXPECT_EQ(as<UText>(as<UMap>(ops->items()[3])->get("to"))->text(), "d");

  // With an intent, and as canonical text that reads back as the same value.
  DocumentPatch withIntent(digestOf(one), digestOf(two), {PatchOperation("set", "", one, two)}, "why");
  const auto document2 = withIntent.toDocument();
  EXPECT_EQ(as<UText>(as<UMap>(as<UAnnotated>(as<UMap>(document2.body)->get("patch"))->value())->get("intent"))->text(),
            "why");
  const std::string text = formatDocument(document2);
  EXPECT_TRUE(text.starts_with("%pelvox 0 patch/tamber/v0\n")) << text;
  const auto reread = parse(text);
  EXPECT_EQ(reread.header->label, "patch/tamber/v0");
  // The text is read back and compared as a value, so this covers the digests and operations
  // without fixing their layout.
  EXPECT_TRUE(equalValues(reread.body, document2.body)) << text;
}

TEST(Patch, OperationListsActOnTheValueLeftByTheOneBefore) {
  // Each list applied at once gives what applying its operations one by one
  // gives.
  const auto input = val("{ a 1, b { c [ 1, 2, 3 ] }, s [ @p { n 1 }, @q { n 2 } ] }");
  // Later operations depend on earlier results. In the second list the drop of b must give 20, the
  // number just set. In the third, s[0] is @q after the move and becomes @r, the name the next
  // path uses. In the fourth, b.c grows to four items, becomes z and loses its first, which leaves
  // b {} and z [ 2, 3, 4 ] for the final set of the root.
  const std::vector<std::vector<PatchOperation>> lists = {
      {PatchOperation("drop", "a", val("1")), PatchOperation("add", "a", nullptr, val("5")),
       PatchOperation("set", "a", val("5"), val("6"))},
      {PatchOperation("set", "b.c[1]", val("2"), val("20")), PatchOperation("drop", "b", val("{ c [ 1, 20, 3 ] }")),
       PatchOperation("add", "b", nullptr, val("[]")), PatchOperation("add", "b[0]", nullptr, val("7"))},
      {PatchOperation("set", "s[@q].n", val("2"), val("3")), PatchOperation("move", "s[@q]", nullptr, nullptr, "s[0]"),
       PatchOperation("set", "s[0]", val("@q { n 3 }"), val("@r { n 4 }")),
       PatchOperation("add", "s[@r].m", nullptr, val("1")), PatchOperation("drop", "s[@p]", val("@p { n 1 }"))},
      {PatchOperation("add", "b.c[3]", nullptr, val("4")), PatchOperation("move", "b.c", nullptr, nullptr, "z"),
       PatchOperation("drop", "z[0]", val("1")), PatchOperation("set", "", val("{ a 1, s [ @p { n 1 }, @q { n 2 } ], "
                                                                               "b {}, z [ 2, 3, 4 ] }"),
                                                  val("0"))},
  };
  for (std::size_t i = 0; i < lists.size(); ++i) {
    SCOPED_TRACE(i);
    ValuePtr stepwise = input;
    for (const auto& operation : lists[i]) stepwise = apply(stepwise, {operation});
    EXPECT_TRUE(equalValues(apply(input, lists[i]), stepwise)) << formatValue(stepwise);
  }
  // A result written out by hand, because the loop compares the code only with itself. Key a was
  // dropped and added again, so it now comes after b and s.
  expectValue(apply(input, lists[0]), "{ b { c [ 1, 2, 3 ] }, s [ @p { n 1 }, @q { n 2 } ], a 6 }");
}

TEST(Patch, DuplicateKeysInCodeBuiltBlocks) {
  // Only code builds such blocks (and the encoder refuses them, so editValues
  // does too): edits take the first entry of the key, lookups need exactly one.
  std::vector<MapEntry> entries{MapEntry("k", val("{ a 1 }")), MapEntry("j", mk<UInt>(0)),
                                MapEntry("k", val("{ a 2 }"))};
  // The block sits under the unique key m, so the lookups below can reach it without meeting the
  // ambiguous k.
  ValuePtr holder = mk<UMap>(std::vector<MapEntry>{MapEntry("m", mk<UMap>(entries))});
  const auto added = internal::applyOperations(holder, {PatchOperation("add", "m.k.b", nullptr, val("5"))});
  // The formatted text shows both k entries in order: the first gained b 5, and the second is
  // unchanged.
  EXPECT_EQ(formatValue(valueAt(added, "m")), "{ k { a 1, b 5 }, j 0, k { a 2 } }");
  // A drop operation carries an old value and has to look up the present one to compare them. That
  // lookup finds two entries for k and fails before anything is removed.
  EXPECT_EQ(patchMessage([&] { internal::applyOperations(holder, {PatchOperation("drop", "m.k", val("{ a 1 }"))}); }),
            "key missing or ambiguous");
  // Calling edit directly skips the old value and its lookup, so the drop goes through and takes
  // the first k.
  const auto dropped = internal::edit(holder, internal::parsePath("m.k"), internal::EditKind::drop, nullptr);
  EXPECT_EQ(formatValue(valueAt(dropped, "m")), "{ j 0, k { a 2 } }");
}

}  // namespace
