// Whether applied operations give a target, answered in the draft without
// building the containers they reached: every answer must be the one the built
// value gives, for targets that differ in the reached entries, in the entries
// left alone, in their number, order and annotations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge_impl.h"
#include "patch_test_support.h"

namespace {

using namespace patch_test;

struct Case {
  std::string name;
  std::string from;
  std::vector<PatchOperation> operations;
  std::string to;
  bool produced;
};

std::vector<PatchOperation> ops(std::vector<PatchOperation> list) { return list; }

TEST(PatchOutcome, AnswersAsTheBuiltValueDoes) {
  const std::string block = "{ a 1, b { c 2, d 3 }, e [ 1, 2, 3 ], f @p { g 4 } }";
  const auto setC = [] { return ops({PatchOperation("set", "b.c", val("2"), val("9"))}); };
  const std::vector<Case> cases{
      {"SetInANestedBlock", block, setC(), "{ a 1, b { c 9, d 3 }, e [ 1, 2, 3 ], f @p { g 4 } }", true},
      {"EntriesInAnotherOrder", block, setC(), "{ f @p { g 4 }, e [ 1, 2, 3 ], b { d 3, c 9 }, a 1 }", true},
      {"ReachedEntryDiffers", block, setC(), "{ a 1, b { c 8, d 3 }, e [ 1, 2, 3 ], f @p { g 4 } }", false},
      {"SiblingOfTheReachedEntryDiffers", block, setC(), "{ a 1, b { c 9, d 4 }, e [ 1, 2, 3 ], f @p { g 4 } }",
       false},
      {"EntryLeftAloneDiffers", block, setC(), "{ a 2, b { c 9, d 3 }, e [ 1, 2, 3 ], f @p { g 4 } }", false},
      {"TargetHasOneEntryMore", block, setC(), "{ a 1, b { c 9, d 3 }, e [ 1, 2, 3 ], f @p { g 4 }, h 0 }", false},
      {"TargetLacksAnEntryLeftAlone", block, setC(), "{ b { c 9, d 3 }, e [ 1, 2, 3 ], f @p { g 4 } }", false},
      {"TargetLacksTheReachedBlock", block, setC(), "{ a 1, e [ 1, 2, 3 ], f @p { g 4 }, h { c 9, d 3 } }", false},
      {"ReachedBlockIsNoBlockThere", block, setC(), "{ a 1, b [ 9, 3 ], e [ 1, 2, 3 ], f @p { g 4 } }", false},
      {"Drop", block, ops({PatchOperation("drop", "a", val("1"))}), "{ b { c 2, d 3 }, e [ 1, 2, 3 ], f @p { g 4 } }",
       true},
      {"DroppedEntryStillInTarget", block, ops({PatchOperation("drop", "a", val("1"))}), block, false},
      {"AddGoesAnywhereInTheOrder", block, ops({PatchOperation("add", "h", nullptr, val("5"))}),
       "{ h 5, a 1, b { c 2, d 3 }, e [ 1, 2, 3 ], f @p { g 4 } }", true},
      {"AddedEntryDiffers", block, ops({PatchOperation("add", "h", nullptr, val("5"))}),
       "{ a 1, b { c 2, d 3 }, e [ 1, 2, 3 ], f @p { g 4 }, h 6 }", false},
      {"DroppedAndAddedAgain", block,
       ops({PatchOperation("drop", "a", val("1")), PatchOperation("add", "a", nullptr, val("7"))}),
       "{ a 7, b { c 2, d 3 }, e [ 1, 2, 3 ], f @p { g 4 } }", true},
      {"AddedThenDropped", block,
       ops({PatchOperation("add", "h", nullptr, val("5")), PatchOperation("drop", "h", val("5"))}), block, true},
      {"SetInASequence", block, ops({PatchOperation("set", "e[1]", val("2"), val("7"))}),
       "{ a 1, b { c 2, d 3 }, e [ 1, 7, 3 ], f @p { g 4 } }", true},
      {"ItemLeftAloneDiffers", block, ops({PatchOperation("set", "e[1]", val("2"), val("7"))}),
       "{ a 1, b { c 2, d 3 }, e [ 0, 7, 3 ], f @p { g 4 } }", false},
      {"ItemsInAnotherOrder", block, ops({PatchOperation("set", "e[1]", val("2"), val("7"))}),
       "{ a 1, b { c 2, d 3 }, e [ 7, 1, 3 ], f @p { g 4 } }", false},
      {"SequenceOneItemLonger", block, ops({PatchOperation("add", "e[3]", nullptr, val("4"))}),
       "{ a 1, b { c 2, d 3 }, e [ 1, 2, 3 ], f @p { g 4 } }", false},
      {"AddAndDropInASequence", block,
       ops({PatchOperation("add", "e[0]", nullptr, val("0")), PatchOperation("drop", "e[3]", val("3"))}),
       "{ a 1, b { c 2, d 3 }, e [ 0, 1, 2 ], f @p { g 4 } }", true},
      {"InsideAnAnnotatedBlock", block, ops({PatchOperation("set", "f.g", val("4"), val("5"))}),
       "{ a 1, b { c 2, d 3 }, e [ 1, 2, 3 ], f @p { g 5 } }", true},
      {"AnnotationDiffers", block, ops({PatchOperation("set", "f.g", val("4"), val("5"))}),
       "{ a 1, b { c 2, d 3 }, e [ 1, 2, 3 ], f @q { g 5 } }", false},
      {"AnnotationMissing", block, ops({PatchOperation("set", "f.g", val("4"), val("5"))}),
       "{ a 1, b { c 2, d 3 }, e [ 1, 2, 3 ], f { g 5 } }", false},
      {"WholeValueReplaced", block, ops({PatchOperation("set", "", val(block), val("[ 1 ]"))}), "[ 1 ]", true},
      {"NoOperations", block, {}, "{ a 1, b { c 2, d 3 }, e [ 1, 2, 3 ], f @p { g 4 } }", true},
      {"IdentifiedItemMovedAndChanged", "[ @a { n 1 }, @b { n 2 }, @c { n 3 } ]",
       ops({PatchOperation("move", "[@c]", nullptr, nullptr, std::string("[0]")),
            PatchOperation("set", "[@a].n", val("1"), val("5"))}),
       "[ @c { n 3 }, @a { n 5 }, @b { n 2 } ]", true},
      {"IdentifiedItemMovedElsewhere", "[ @a { n 1 }, @b { n 2 }, @c { n 3 } ]",
       ops({PatchOperation("move", "[@c]", nullptr, nullptr, std::string("[1]"))}),
       "[ @c { n 3 }, @a { n 1 }, @b { n 2 } ]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ValuePtr from = val(c.from);
    const ValuePtr to = val(c.to);
    const ValuePtr built = internal::applyOperations(from, c.operations);
    const bool expected = internal::same(built, to) || equalValues(built, to);
    EXPECT_EQ(expected, c.produced) << formatValue(built);
    EXPECT_EQ(internal::producesTarget(from, c.operations, to), expected);
  }
}

}  // namespace

namespace {

using namespace patch_test;

// A check that validates the operations as it applies them reports what
// validating all of them first and then applying would: an invalid operation
// anywhere before a failure to apply an earlier one. Applying as an edit does
// reports the first failure in order.
TEST(PatchOutcome, ValidatingCheckReportsInvalidOperationsFirst) {
  struct FailureCase {
    std::string name;
    std::vector<PatchOperation> operations;
    std::string checked;  // the failure of the validating check
    std::string edited;   // the failure of applying them in turn
  };
  const auto missing = [] { return PatchOperation("move", "[@z]", nullptr, nullptr, std::string("[0]")); };
  const std::vector<FailureCase> cases{
      {"InvalidPathAfterAFailedMove", {missing(), PatchOperation("drop", "[@", val("1"))}, "invalid path: [@",
       "identity missing or ambiguous"},
      {"InvalidShapeAfterAFailedMove", {missing(), PatchOperation("add", "[0]", val("1"), val("2"))},
       "invalid add operands", "identity missing or ambiguous"},
      {"InvalidBeforeAFailedMove", {PatchOperation("move", "[@a]", nullptr, nullptr, std::string("")), missing()},
       "cannot move to root", "cannot move to root"},
      {"FirstOfTwoInvalidOnes",
       {missing(), PatchOperation("set", "[0]", val("1"), val("1")), PatchOperation("bogus", "[0]")},
       "set must change content", "identity missing or ambiguous"},
      {"AllValidFailedMove", {PatchOperation("move", "[@b]", nullptr, nullptr, std::string("[0]")), missing()},
       "identity missing or ambiguous", "identity missing or ambiguous"},
  };
  const ValuePtr from = val("[ @a 1, @b 2, @c 3 ]");
  const ValuePtr to = val("[ @b 2, @a 1, @c 3 ]");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(patchMessage([&] {
                internal::producesTarget(from, c.operations, to, nullptr, nullptr, internal::Validation::each);
              }),
              c.checked);
    EXPECT_EQ(patchMessage([&] { internal::applyOperations(from, c.operations); }), c.edited);
  }
}

}  // namespace
