// Patch operations: validation, digests, applying and the failures of apply.
#include "patch_test_support.h"

namespace {

using namespace pelvox;
using namespace patch_test;

// One operation written as texts, built when the test runs: the tables below
// hold only pointers to literals, which keeps their code small. `was` and
// `now` are value texts; null means absent.
struct OperationRow {
  const char* op;
  const char* path;
  const char* was;
  const char* now;
  // The path a move goes to. Null leaves the destination absent, while any other text is passed on
  // as a destination, even an invalid one.
  const char* to;
};

// Parses `was` and `now` only where they are given and passes a null value otherwise, which is how
// an operation lacks an operand. The destination is assigned only after the null test, because
// building a string from a null pointer is undefined.
PatchOperation operationOf(const OperationRow& row) {
  std::optional<std::string> to;
  if (row.to != nullptr) to = row.to;
  return PatchOperation(row.op, row.path, row.was != nullptr ? val(row.was) : nullptr,
                        row.now != nullptr ? val(row.now) : nullptr, std::move(to));
}

// Covers each kind of operation with an operand missing or one too many, then paths that do not
// parse and uses of the root that are refused. A row breaks one rule, so exactly one message fits
// it.
TEST(PatchOperation, ValidationMessages) {
  struct Case {
    OperationRow operation;
    const char* message;
  };
  // The row "set must change content" gives the same block twice, with its entries in another
  // order and a comment added. Neither counts as a change of content.
  static constexpr Case kCases[] = {
      {{"set", "a..b", "1", "2", nullptr}, "invalid path: a..b"},
      {{"set", "a", "1", nullptr, nullptr}, "invalid set operands"},
      {{"set", "a", nullptr, "2", nullptr}, "invalid set operands"},
      {{"set", "a", "1", "2", "b"}, "invalid set operands"},
      {{"add", "a", "1", "2", nullptr}, "invalid add operands"},
      {{"add", "a", nullptr, nullptr, nullptr}, "invalid add operands"},
      {{"drop", "a", "1", "2", nullptr}, "invalid drop operands"},
      {{"drop", "a", nullptr, nullptr, nullptr}, "invalid drop operands"},
      {{"move", "a", "1", nullptr, "b"}, "invalid move operands"},
      {{"move", "a", nullptr, nullptr, nullptr}, "invalid move operands"},
      {{"replace", "a", "1", "2", nullptr}, "invalid replace operands"},
      {{"set", "a", "{ p 1, q 2 }", "{ q 2\n -- note\n p 1 }", nullptr}, "set must change content"},
      {{"add", "", nullptr, "1", nullptr}, "only set can address the root"},
      {{"drop", "", "1", nullptr, nullptr}, "only set can address the root"},
      {{"move", "", nullptr, nullptr, "b"}, "only set can address the root"},
      {{"move", "a", nullptr, nullptr, ""}, "cannot move to root"},
      {{"move", "a", nullptr, nullptr, "[x"}, "invalid path: [x"},
  };
  // A well-formed digest used for both sides. Digests are checked before operations, so with a bad
  // one no row would reach the message it tests.
  auto digest = digestOf(val("1"));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    const PatchOperation operation = operationOf(c.operation);
    // Constructing the patch is enough to fail; no document is involved.
    EXPECT_EQ(patchMessage([&] { DocumentPatch(digest, digest, {operation}); }), c.message);
    // The same message has to come from editing a real value, before the operation is tried on it.
    // The row that sets `a` from a block shows this: `a` is 1 here, so applying it first would
    // report a mismatch of the old value instead.
    EXPECT_EQ(patchMessage([&] { editValues(val("{ a 1 }"), {operation}); }), c.message);
  }
}

TEST(DocumentPatch, RequiresTwoDigests) {
  // A digest is given as 32 numbers, each of which has to fit a byte.
  const std::vector<int> good(32, 7);
  std::vector<int> high = good;
  // One above the largest byte value, in a single position, so the range check has to look at
  // every number and not only at the first. The -1 below tests the other end of the range.
  high[5] = 256;
  std::vector<int> negative = good;
  negative[0] = -1;
  // Three wrong lengths, 31, 33 and 0, and two vectors of the right length with one number out of
  // range. Each is tried as the first and as the second digest, and the message does not tell
  // which one was bad.
  for (const auto& bad : {std::vector<int>(31, 0), std::vector<int>(33, 0), high, negative, std::vector<int>{}}) {
    EXPECT_EQ(patchMessage([&] { DocumentPatch(bad, good, {}); }), "patch requires two SHA-256 digests");
    EXPECT_EQ(patchMessage([&] { DocumentPatch(good, bad, {}); }), "patch requires two SHA-256 digests");
  }
  // The digests are checked before the operations.
  EXPECT_EQ(patchMessage([&] { DocumentPatch(high, good, {PatchOperation("bogus", "")}); }),
            "patch requires two SHA-256 digests");
  // Two good digests with no operations make a valid patch, so the failures above come from the
  // bad digest alone.
  EXPECT_EQ(DocumentPatch(good, good, {}).base(), good);
}

TEST(Patch, ApplyTable) {
  // Also serves as the old value in the "set root" row, where it has to match the whole document.
  static constexpr const char* kDoc = "{ a 1, b { c 2 }, s [ \"A\", \"B\", \"C\" ], ids [ @p { n 1 }, @q { n 2 } ] }";
  struct Case {
    const char* name;
    OperationRow operation;
    const char* expected;  // value text, or the PatchException message after "!"
  };
  // Positions show where the bounds lie. With three items in `s`, an add at s[3] appends and s[4]
  // is out of range, while a drop at s[3] already is. The destination of a move counts after the
  // item is taken out: without "A" the sequence is "B", "C", so s[2] is its end and gives "B",
  // "C", "A", and s[3] is too far. In "move identity below itself", ids[0] is the item @p itself,
  // reached by position instead of identity.
  static constexpr Case kCases[] = {
      {"set root", {"set", "", kDoc, "[ 1 ]", nullptr}, "[ 1 ]"},
      {"set key", {"set", "b.c", "2", "3", nullptr},
       "{ a 1, b { c 3 }, s [ \"A\", \"B\", \"C\" ], ids [ @p { n 1 }, @q { n 2 } ] }"},
      {"add key appends", {"add", "b.d", nullptr, "4", nullptr},
       "{ a 1, b { c 2, d 4 }, s [ \"A\", \"B\", \"C\" ], ids [ @p { n 1 }, @q { n 2 } ] }"},
      {"add existing key", {"add", "a", nullptr, "4", nullptr}, "!add key already exists"},
      {"add at the end", {"add", "s[3]", nullptr, "\"D\"", nullptr},
       "{ a 1, b { c 2 }, s [ \"A\", \"B\", \"C\", \"D\" ], ids [ @p { n 1 }, @q { n 2 } ] }"},
      {"add past the end", {"add", "s[4]", nullptr, "\"D\"", nullptr}, "!index out of range"},
      {"drop past the end", {"drop", "s[3]", "\"D\"", nullptr, nullptr}, "!index out of range"},
      {"drop at identity", {"drop", "ids[@p]", "@p { n 1 }", nullptr, nullptr},
       "{ a 1, b { c 2 }, s [ \"A\", \"B\", \"C\" ], ids [ @q { n 2 } ] }"},
      {"set through identity", {"set", "ids[@q].n", "2", "5", nullptr},
       "{ a 1, b { c 2 }, s [ \"A\", \"B\", \"C\" ], ids [ @p { n 1 }, @q { n 5 } ] }"},
      {"move 0 to 2", {"move", "s[0]", nullptr, nullptr, "s[2]"},
       "{ a 1, b { c 2 }, s [ \"B\", \"C\", \"A\" ], ids [ @p { n 1 }, @q { n 2 } ] }"},
      {"move past the end", {"move", "s[0]", nullptr, nullptr, "s[3]"}, "!index out of range"},
      {"move key to key", {"move", "a", nullptr, nullptr, "b.a"},
       "{ b { c 2, a 1 }, s [ \"A\", \"B\", \"C\" ], ids [ @p { n 1 }, @q { n 2 } ] }"},
      {"move identity", {"move", "ids[@q]", nullptr, nullptr, "ids[0]"},
       "{ a 1, b { c 2 }, s [ \"A\", \"B\", \"C\" ], ids [ @q { n 2 }, @p { n 1 } ] }"},
      {"move onto itself", {"move", "b", nullptr, nullptr, "b"}, "!cannot move into itself or its descendant"},
      {"move below itself", {"move", "b", nullptr, nullptr, "b.x"}, "!cannot move into itself or its descendant"},
      {"move identity below itself", {"move", "ids[@p]", nullptr, nullptr, "ids[0].m"},
       "!cannot move into itself or its descendant"},
      {"was mismatch", {"set", "a", "9", "3", nullptr}, "!was mismatch at a"},
      {"was of another kind", {"drop", "a", "1.0f", nullptr, nullptr}, "!was mismatch at a"},
      {"drop missing key", {"drop", "zz", "1", nullptr, nullptr}, "!key missing or ambiguous"},
      {"add under missing key", {"add", "zz.y", nullptr, "1", nullptr}, "!key missing"},
      {"add into scalar", {"add", "a.y", nullptr, "1", nullptr}, "!path does not address a container"},
      {"add into block by index", {"add", "b[0]", nullptr, "1", nullptr}, "!path does not address a container"},
      {"key on sequence", {"add", "s.k", nullptr, "1", nullptr},
       "!sequence requires numeric position (or unique identity for lookup)"},
      {"add at an identity that exists", {"add", "ids[@p]", nullptr, "1", nullptr},
       "!sequence requires numeric position (or unique identity for lookup)"},
      {"add at an identity that is missing", {"add", "ids[@zz]", nullptr, "1", nullptr},
       "!identity missing or ambiguous"},
      {"add at an identity in a plain sequence", {"add", "s[@zz]", nullptr, "1", nullptr},
       "!identity missing or ambiguous"},
  };
  // Parsed once and shared by all rows, so every expected text assumes that no earlier row changed
  // it. The comparison with `before` after the loop checks that.
  const auto input = val(kDoc);
  const std::string before = formatValue(input);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<PatchOperation> operations{operationOf(c.operation)};
    // A leading exclamation mark selects the failure branch and is cut off before the message is
    // compared. No expected value text may therefore begin with one.
    const std::string_view expected = c.expected;
    if (expected.starts_with("!")) {
      EXPECT_EQ(patchMessage([&] { apply(input, operations); }), expected.substr(1));
    } else {
      expectValue(apply(input, operations), c.expected);
    }
  }
  EXPECT_EQ(formatValue(input), before);
}

TEST(Patch, AFailingThirdOperationLeavesTheInputUnchanged) {
  const auto input = val("{ a 1, b 2, c 3 }");
  const Bytes encodingBefore = encode(input);
  // The first two operations fit the input and would change `a` and remove `b`. The third claims
  // that `c` was 4 while it is 3, so the failure comes when earlier changes have already been
  // worked out.
  std::vector<PatchOperation> operations = {PatchOperation("set", "a", val("1"), val("10")),
                                            PatchOperation("drop", "b", val("2")),
                                            PatchOperation("drop", "c", val("4"))};
  EXPECT_EQ(patchMessage([&] { editValues(input, operations); }), "was mismatch at c");
  // The encoding shows that neither `a` nor `b` was touched in the caller's value; the count below
  // confirms that the dropped entry is still there.
  EXPECT_EQ(encode(input), encodingBefore);
  EXPECT_EQ(as<UMap>(input)->size(), 3u);
}

TEST(Patch, WasIsComparedByEncoding) {
  // Both old values below hold the same entries as `m`. The first differs in order and has a
  // comment, the second differs only by the annotation `tag`, so that alone can cause the
  // mismatch.
  const auto input = val("{ m { p 1, q 2 } }");
  // Entry order and comments do not count...
  expectValue(apply(input, {PatchOperation("set", "m", val("{ q 2\n -- a note\n p 1 }"), val("5"))}), "{ m 5 }");
  // ...an annotation does.
  EXPECT_EQ(patchMessage([&] { apply(input, {PatchOperation("set", "m", val("tag { p 1, q 2 }"), val("5"))}); }),
            "was mismatch at m");
}

}  // namespace
