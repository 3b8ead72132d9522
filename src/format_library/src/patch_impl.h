#pragma once
// Applying patch operations. Library-internal.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "path_impl.h"
#include "pelvox/patch.h"
#include "sequence_impl.h"

namespace pelvox::internal {

enum class EditKind : std::uint8_t { set, add, drop };

// One set, add or drop along a parsed path: builds new containers along the
// path and shares everything else. The empty path replaces the whole value.
ValuePtr edit(const ValuePtr& value, const Segments& segments, EditKind kind, const ValuePtr& newValue);

// Validates one operation as `PatchOperation::validate` does, keeping its
// parsed `path` and `to` (empty when it has none).
void validateOperation(const PatchOperation& operation, Segments& path, Segments& to);

// Whether the operations still need validating: `done` (the caller has), or
// `each` just before it is applied. `allFirst` validates each as it is
// applied too, but reports a failure to apply one only once all the later
// ones have validated, so that an invalid operation anywhere is the failure
// reported, as if all had been validated before any applied.
enum class Validation : std::uint8_t { done, each, allFirst };

// Validates (unless `validated` says that was done) and applies the
// operations in order; throws on the first failure. `members`, when given,
// is `identified(value)` of an identified sequence: lookups by identity in
// it then use that map rather than indexing the items' names again.
// `hints`, when given with validated operations, holds for each operation
// the member of `members` that its path most likely names first (or
// MemberMap::kEmpty): that member's key is compared first, and its memory
// is requested ahead. A wrong hint costs time only.
ValuePtr applyOperations(const ValuePtr& value, const std::vector<PatchOperation>& operations,
                         bool validated = false, const MemberMap* members = nullptr,
                         const std::vector<std::size_t>* hints = nullptr);

// Applies operations as `applyOperations` does (`members` and `hints` alike;
// `validation` other than `done` validates them, every one before any
// failure to apply is reported) and tells whether the outcome is `same` as `target` or, when
// not, equal to it (`equalValues`). The containers the operations reached are
// compared where they lie in the draft, without building them: after an edit
// in a large block this costs a pass over the block's entries, not a copy of
// the block. Only a doubt (a tagged target, an outcome not the same) builds
// the outcome and compares it whole.
//
// `places`, when given with `members` and `hints`, says where a reordering
// plan expects the items to lie: places in one fixed order, one per member of
// `members` before any move and one per operation for where its move puts the
// item. A patch of root moves only is then settled by following the places
// with a count of the live ones, confirming for every move that its item
// really is the member it names, not at its destination already, and that
// its destination has exactly that many live items before it; and then by
// comparing the order reached with `target` item by item. Anything that does
// not fit (another kind of operation, a nested path, an expectation that
// fails, an item not the same as the target's) sends the whole check to the
// draft, which gives the verdict and the failures of the general path.
struct PlannedPlaces {
  static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
  std::vector<std::uint32_t> member;
  std::vector<std::uint32_t> operation;
  std::uint32_t count = 0;
};

bool producesTarget(const ValuePtr& value, const std::vector<PatchOperation>& operations, const ValuePtr& target,
                    const MemberMap* members = nullptr, const std::vector<std::size_t>* hints = nullptr,
                    Validation validation = Validation::done, const PlannedPlaces* places = nullptr);

// The patch operations a diff of `from` and `to` emits, with what its check
// uses: the identity map of `from` when it is an identified sequence compared
// by identity, and then each operation's member (see `applyOperations`) and
// the plan's places (see `producesTarget`).
struct DiffPlan {
  std::vector<PatchOperation> operations;
  std::optional<MemberMap> members;
  std::vector<std::size_t> hints;
  PlannedPlaces places;
};
DiffPlan planDiff(const ValuePtr& from, const ValuePtr& to);

// Whether the root moves of a plan can be settled without the draft (see
// `producesTarget`): true when they were, and the outcome is the target;
// false when the draft must decide.
bool movesSettled(const ValuePtr& value, const std::vector<PatchOperation>& operations, const ValuePtr& target,
                  const MemberMap& members, const std::vector<std::size_t>& hints, const PlannedPlaces& places,
                  Validation validation);

class PatchAccess {
 public:
  static void validate(const PatchOperation& operation) { operation.validate(); }
  // A patch whose digests are checked but whose operations are not: the
  // caller validates them.
  static DocumentPatch withOperationsUnvalidated(std::vector<int> base, std::vector<int> result,
                                                 std::vector<PatchOperation> operations,
                                                 std::optional<std::string> intent) {
    return DocumentPatch(DocumentPatch::DigestsOnly{}, std::move(base), std::move(result), std::move(operations),
                         std::move(intent));
  }
};

}  // namespace pelvox::internal
