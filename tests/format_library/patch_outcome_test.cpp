// Whether applied operations give a target, answered in the draft without
// building the containers they reached: every answer must be the one the built
// value gives, for targets that differ in the reached entries, in the entries
// left alone, in their number, order and annotations.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "merge_impl.h"
#include "patch_test_support.h"

namespace {

using namespace patch_test;

// One row of the table: `from` and `to` are value texts parsed when the row runs, and `produced`
// is the hand-written answer. That answer is itself checked against the built value, so a mistaken
// row fails by itself instead of hiding behind an equally mistaken check.
struct Case {
  std::string name;
  std::string from;
  std::vector<PatchOperation> operations;
  std::string to;
  bool produced;
};

// Gives a braced list the type of a vector. The lambda `setC` below needs this, since a return
// type cannot be deduced from a bare braced list.
std::vector<PatchOperation> ops(std::vector<PatchOperation> list) { return list; }

TEST(PatchOutcome, AnswersAsTheBuiltValueDoes) {
  // The starting value of most rows: a scalar, a nested block, a sequence and an annotated block.
  // An operation reaches one of them, so the target can differ either there or in the entries it
  // leaves alone.
  const std::string block = "{ a 1, b { c 2, d 3 }, e [ 1, 2, 3 ], f @p { g 4 } }";
  // The old value must be the 2 that `block` holds at b.c, since a mismatch fails the operation
  // before any target is compared.
  const auto setC = [] { return ops({PatchOperation("set", "b.c", val("2"), val("9"))}); };
  // Operations in a row apply in turn, and paths count from the state left by the earlier ones. In
  // AddAndDropInASequence the add at e[0] turns 1, 2, 3 into 0, 1, 2, 3, so the drop has to name
  // e[3] for the 3. In IdentifiedItemMovedElsewhere moving @c to [1] gives @a, @c, @b, which is
  // not the target that starts with @c.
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
    // Applies the operations for real, which is the reference the draft's answer is held to.
    const ValuePtr built = internal::applyOperations(from, c.operations);
    const bool expected = internal::same(built, to) || equalValues(built, to);
    // Checks the table against the built value first; the next line then checks the draft against
    // that same value. When only the second fails, the fault lies between drafting and building,
    // not in the row.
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
  // Both messages are kept for each row because the two routes may stop at different operations of
  // the same list. Where the invalid operation comes first, or none is invalid, the two are equal.
  struct FailureCase {
    std::string name;
    std::vector<PatchOperation> operations;
    std::string checked;  // the failure of the validating check
    std::string edited;   // the failure of applying them in turn
  };
  // A well-formed move of an identity that `from` does not have: it passes validation and fails
  // only when it is applied.
  const auto missing = [] { return PatchOperation("move", "[@z]", nullptr, nullptr, std::string("[0]")); };
  // The invalid operations are constructed here, outside `patchMessage`, so constructing one must
  // not throw; the failure is expected from the check or the edit. In FirstOfTwoInvalidOnes the
  // set from 1 to 1 comes before the unknown operation, so its message is the one reported.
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
  // The value that moving @b to [0] gives. In AllValidFailedMove the first operation therefore
  // already reaches the target, and the move after it must still be reported as a failure.
  const ValuePtr to = val("[ @b 2, @a 1, @c 3 ]");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No member table and no hints are passed, so this runs the check with nothing but the
    // operations and the target.
    EXPECT_EQ(patchMessage([&] {
                internal::producesTarget(from, c.operations, to, nullptr, nullptr, internal::Validation::each);
              }),
              c.checked);
    EXPECT_EQ(patchMessage([&] { internal::applyOperations(from, c.operations); }), c.edited);
  }
}

// A diff's check of a reordering follows the plan's places rather than the
// draft when every operation is a root move that fits them. Whichever way it
// goes, the verdict and the failure must be the draft's own: for the plans a
// diff makes of many orders, and for the same plans broken on purpose.
TEST(PatchOutcome, PlannedMovesAnswerAsTheDraftDoes) {
  // Writes a sequence in which item k has identity @ik and value k. The order 1, 0 gives "[ @i1 1,
  // @i0 0 ]": each item ends in a comma and the last comma is then overwritten by a space. The
  // order must not be empty, or the opening bracket would be overwritten instead.
  auto sequence = [](const std::vector<int>& order) {
    std::string text = "[";
    for (int k : order) text += " @i" + std::to_string(k) + " " + std::to_string(k) + ",";
    text.back() = ' ';
    return val(text + "]");
  };
  using Order = std::function<void(std::vector<int>&, std::mt19937&)>;
  // Each entry reorders the vector in place and must keep the same items, so that a plan made of
  // moves can lead from one order to the other. The generator is passed to all of them, though
  // only the shuffles draw from it.
  const std::vector<std::pair<std::string, Order>> orders{
      {"Reversed", [](auto& b, auto&) { std::reverse(b.begin(), b.end()); }},
      {"Shuffled", [](auto& b, auto& rng) { std::shuffle(b.begin(), b.end(), rng); }},
      {"WindowsShuffled",
       [](auto& b, auto& rng) {
         // Shuffles within windows of eight, so no item leaves its window. The end is clipped to
         // the size: 17 items give the windows 0 to 8, 8 to 16 and 16 to 17, and the last item
         // stays where it is.
         for (std::size_t w = 0; w < b.size(); w += 8) {
           std::shuffle(b.begin() + static_cast<std::ptrdiff_t>(w),
                        b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), w + 8)), rng);
         }
       }},
      {"RotatedByOne", [](auto& b, auto&) { std::rotate(b.begin(), b.begin() + 1, b.end()); }},
      {"RotatedBack", [](auto& b, auto&) { std::rotate(b.rbegin(), b.rbegin() + 1, b.rend()); }},
      {"PairsSwapped",
       [](auto& b, auto&) {
         // Stops before a lone last item, so three items 0, 1, 2 become 1, 0, 2.
         for (std::size_t k = 0; k + 1 < b.size(); k += 2) std::swap(b[k], b[k + 1]);
       }},
      {"HalvesSwapped",
       [](auto& b, auto&) { std::rotate(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2), b.end()); }},
  };
  // The parts of a diff plan that a break may alter. The three vectors run in parallel: entry j of
  // `hints` and `places` belongs to operation j, so a break that inserts, removes or swaps
  // operations does the same to all three.
  struct Plan {
    std::vector<PatchOperation> operations;
    std::vector<std::size_t> hints;
    std::vector<std::uint32_t> places;
  };
  // Makes a move of the same item to another root position. The position is signed so that callers
  // can subtract one; a destination of 0 made one earlier is -1 here and turns into the largest
  // `size_t`, a position no sequence in this test has.
  const auto move = [](const PatchOperation& operation, std::int64_t to) {
    return PatchOperation("move", operation.path(), nullptr, nullptr,
                          internal::indexPath("", static_cast<std::size_t>(to)));
  };
  // Reads the position from the last step of the destination path. The operation must have a
  // destination, because the optional is dereferenced unchecked.
  const auto destination = [](const PatchOperation& operation) {
    return internal::parsePath(*operation.to()).back().position;
  };
  // Each breaks the plan at its j-th operation, leaving the places as they were.
  using Break = std::function<void(Plan&, std::size_t)>;
  // The index j must be valid for the operations on entry. The loop below ensures that by skipping
  // empty plans.
  const std::vector<std::pair<std::string, Break>> breaks{
      {"Intact", [](Plan&, std::size_t) {}},
      {"DestinationOneLater",
       [&](Plan& p, std::size_t j) { p.operations[j] = move(p.operations[j], destination(p.operations[j]) + 1); }},
      {"DestinationOneEarlier",
       [&](Plan& p, std::size_t j) { p.operations[j] = move(p.operations[j], destination(p.operations[j]) - 1); }},
      {"DestinationFirst", [&](Plan& p, std::size_t j) { p.operations[j] = move(p.operations[j], 0); }},
      {"DestinationPastTheEnd", [&](Plan& p, std::size_t j) { p.operations[j] = move(p.operations[j], 100000); }},
      {"MoveMissing",
       [](Plan& p, std::size_t j) {
         // Removes the operation together with its hint and place, so that the later entries still
         // line up. A plan of one move becomes empty.
         p.operations.erase(p.operations.begin() + static_cast<std::ptrdiff_t>(j));
         p.hints.erase(p.hints.begin() + static_cast<std::ptrdiff_t>(j));
         p.places.erase(p.places.begin() + static_cast<std::ptrdiff_t>(j));
       }},
      {"MoveRepeated",
       [](Plan& p, std::size_t j) {
         // Passes an element of the vector to its own `insert`. The overload taking a const
         // reference has to work for that even if the vector reallocates, so no copy is made
         // first.
         p.operations.insert(p.operations.begin() + static_cast<std::ptrdiff_t>(j), p.operations[j]);
         p.hints.insert(p.hints.begin() + static_cast<std::ptrdiff_t>(j), p.hints[j]);
         p.places.insert(p.places.begin() + static_cast<std::ptrdiff_t>(j), p.places[j]);
       }},
      {"ExtraMoveToTheEnd",
       [&](Plan& p, std::size_t j) {
         // Moves the item of operation j once more, to half the number of places: with 16 places
         // the destination is [8]. The size is read before the new place is appended.
         p.operations.push_back(move(p.operations[j], static_cast<std::int64_t>(p.places.size()) / 2));
         p.hints.push_back(p.hints[j]);
         p.places.push_back(p.places[j]);
       }},
      {"TwoMovesSwapped",
       [](Plan& p, std::size_t j) {
         // The partner is the next operation, or the first when j is the last: of three
         // operations, j = 2 is swapped with 0. With a single operation both indices are 0 and the
         // plan stays as it was.
         const std::size_t k = j + 1 < p.operations.size() ? j + 1 : 0;
         std::swap(p.operations[j], p.operations[k]);
         std::swap(p.hints[j], p.hints[k]);
         std::swap(p.places[j], p.places[k]);
       }},
      {"WrongExpectedMember",
       [](Plan& p, std::size_t j) { p.hints[j] = p.hints[j] == 0 ? 1 : p.hints[j] - 1; }},
      {"UnknownIdentity",
       [](Plan& p, std::size_t j) {
         // Keeps the destination and replaces only the identity, so the lookup of the item is the
         // one thing that can fail.
         p.operations[j] = PatchOperation("move", "[@nobody]", nullptr, nullptr, *p.operations[j].to());
       }},
      {"InvalidOperationLater",
       [](Plan& p, std::size_t) {
         // Setting 1 to 1 changes nothing and is therefore invalid. It goes at the end whatever j
         // is, behind all the moves, and `kNone` records that it has no place in the plan.
         p.operations.emplace_back("set", "[0]", val("1"), val("1"));
         p.hints.push_back(0);
         p.places.push_back(internal::PlannedPlaces::kNone);
       }},
      {"OtherOperationAmongMoves",
       [](Plan& p, std::size_t j) {
         // A set without an old value, placed among the moves. It is not a root move, so the list
         // no longer consists of moves alone; the hint 0 and `kNone` only keep the vectors
         // aligned.
         p.operations.insert(p.operations.begin() + static_cast<std::ptrdiff_t>(j),
                             PatchOperation("set", "[0]", nullptr, val("0")));
         p.hints.insert(p.hints.begin() + static_cast<std::ptrdiff_t>(j), 0);
         p.places.insert(p.places.begin() + static_cast<std::ptrdiff_t>(j), internal::PlannedPlaces::kNone);
       }},
  };
  // Turns the three possible outcomes into one text: target produced, target not produced, or the
  // message of the exception. Comparing two verdicts therefore compares failure messages as well
  // as answers.
  const auto verdict = [](const std::function<bool()>& check) {
    std::string message = "<produced>";
    const std::string thrown = patchMessage([&] { message = check() ? "<produced>" : "<differs>"; });
    return thrown == "<no PatchException>" ? message : thrown;
  };
  // The fixed seed makes the shuffled orders repeat from run to run with the same standard
  // library. All sizes and orders share this generator, so adding or reordering entries changes
  // the orders drawn after them.
  std::mt19937 rng(11);
  for (const int n : {2, 3, 17, 300, 700}) {
    std::vector<int> a(static_cast<std::size_t>(n));
    // The starting order is 0 to n - 1, so item k sits at position k.
    for (int k = 0; k < n; ++k) a[static_cast<std::size_t>(k)] = k;
    const ValuePtr from = sequence(a);
    for (const auto& [orderName, reorder] : orders) {
      std::vector<int> b = a;
      reorder(b, rng);
      const ValuePtr to = sequence(b);
      internal::DiffPlan plan = internal::planDiff(from, to);
      // A shuffle may leave the order unchanged, which needs no operations. Going on would make
      // `size() - 1` below wrap around and index an empty vector.
      if (plan.operations.empty()) continue;
      ASSERT_TRUE(plan.members.has_value());
      for (const auto& [breakName, breakPlan] : breaks) {
        // Breaks the first, the middle and the last operation: 0, 2 and 4 of five. For a plan of
        // one operation all three are 0 and the same check is repeated.
        for (const std::size_t at : {std::size_t{0}, plan.operations.size() / 2, plan.operations.size() - 1}) {
          SCOPED_TRACE(orderName + " " + breakName + " n=" + std::to_string(n) + " at " + std::to_string(at));
          // A fresh copy for each break, so that one break never carries over into the next.
          Plan p{plan.operations, plan.hints, plan.places.operation};
          breakPlan(p, at);
          // Takes over only the per-operation list from the broken copy; whatever else the plan's
          // places hold still describes the intact plan.
          internal::PlannedPlaces places = plan.places;
          places.operation = p.places;
          // Without the places argument the draft alone decides, which makes this the reference
          // for the call that follows with the same operations, members and hints.
          const std::string drafted = verdict([&] {
            return internal::producesTarget(from, p.operations, to, &*plan.members, &p.hints,
                                            internal::Validation::each);
          });
          const std::string planned = verdict([&] {
            return internal::producesTarget(from, p.operations, to, &*plan.members, &p.hints,
                                            internal::Validation::each, &places);
          });
          EXPECT_EQ(planned, drafted);
          // Asks the shortcut directly, since equal verdicts alone would not show whether it was
          // used or the draft had to answer. For an intact plan it must settle the matter itself.
          const bool settled =
              internal::movesSettled(from, p.operations, to, *plan.members, p.hints, places, internal::Validation::each);
          if (breakName == "Intact") {
            EXPECT_EQ(drafted, "<produced>");
            EXPECT_TRUE(settled);
          } else if (settled) {
            // Settling says the target is produced: the draft must agree.
            EXPECT_EQ(drafted, "<produced>");
          }
          // A wrong destination can be mended by a later move (or be the
          // right one, for the front), a missing move can be one the order
          // did not need: the others always fail.
          const bool mendable = breakName == "Intact" || breakName == "TwoMovesSwapped" ||
                                breakName == "MoveMissing" || breakName == "WrongExpectedMember" || breakName == "DestinationFirst" ||
                                (breakName.starts_with("Destination") && breakName != "DestinationPastTheEnd" &&
                                 at + 1 != plan.operations.size());
          // Either a plain difference or a failure message counts as not produced. With five
          // operations, DestinationOneLater is exempt at 0 and 2 but not at 4, where no move
          // follows that could put the item right.
          if (!mendable) {
            EXPECT_NE(drafted, "<produced>");
          }
        }
      }
    }
  }
}

}  // namespace
