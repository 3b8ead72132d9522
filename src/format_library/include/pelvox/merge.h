#pragma once
// Value equality and the three-way merge of value trees.
#include <string>
#include <utility>
#include <vector>

#include "pelvox/model.h"

namespace pelvox {

// True when the two values have byte-identical canonical encodings: comments,
// layout, the order of block entries, the `ordered` flag, table column keys
// and document headers never count; kinds and exact content do.
//
// The answer is found from the structure where it can be: subtrees held by
// both values (one and the same object) are taken as equal without being
// looked at, blocks are matched through their key index, and the encodings
// are compared only when the structure does not show the two values equal.
// Throws the encoder's PelvoxException when either value cannot be encoded,
// also when the part the encoder refuses is held by both.
bool equalValues(const ValuePtr& a, const ValuePtr& b);

// One unresolved spot of a merge. Which values are absent (null) tells what
// happened: both sides changed it differently (all three present), both
// added it differently (`base` null), one side changed what the other
// removed (`ours` or `theirs` null), or the orders of an identified sequence
// could not be combined (the three whole sequences).
struct MergeConflict {
  std::string path;  // canonical path text of the spot
  ValuePtr base;
  ValuePtr ours;
  ValuePtr theirs;
};

// The outcome of `mergeValues`: the merged value when the merge is clean,
// null when at least one conflict was found; the conflicts in the order the
// merge met them (depth first).
class MergeResult {
 public:
  MergeResult(ValuePtr value, std::vector<MergeConflict> conflicts)
      : value_(std::move(value)), conflicts_(std::move(conflicts)) {}
  const ValuePtr& value() const { return value_; }
  const std::vector<MergeConflict>& conflicts() const { return conflicts_; }

 private:
  ValuePtr value_;
  std::vector<MergeConflict> conflicts_;
};

// Merges the changes from `base` to `ours` and from `base` to `theirs`.
// Blocks merge key by key; sequences whose items carry unique identifiers (or
// that hold only distinct references) merge member by member and combine the
// two orders; anything else changed on both sides is a conflict. The merged
// value shares unchanged subtrees with the inputs. Throws the encoder's
// PelvoxException when any of the three cannot be encoded (checked before
// merging); conflicts are results, never failures.
MergeResult mergeValues(const ValuePtr& base, const ValuePtr& ours, const ValuePtr& theirs);

// Makes the encodability check `mergeValues` makes of its inputs, and keeps a
// value that passes among the few it remembers as checked, so that a later
// merge over it (or over versions sharing most of it) does not walk it again.
// For a document just opened, whose merges would otherwise pay for that walk
// the first time. Throws the encoder's PelvoxException when it cannot be
// encoded.
void prepareMerge(const ValuePtr& value);

}  // namespace pelvox
