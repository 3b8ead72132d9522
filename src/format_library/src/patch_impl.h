#pragma once
// Applying patch operations. Library-internal.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "path_impl.h"
#include "pelvox/patch.h"

namespace pelvox::internal {

enum class EditKind : std::uint8_t { set, add, drop };

// One set, add or drop along a parsed path: builds new containers along the
// path and shares everything else. The empty path replaces the whole value.
ValuePtr edit(const ValuePtr& value, const Segments& segments, EditKind kind, const ValuePtr& newValue);

class MemberMap;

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

// Applies validated operations as `applyOperations` does (`members` and
// `hints` alike) and tells whether the outcome is `same` as `target` or, when
// not, equal to it (`equalValues`). The containers the operations reached are
// compared where they lie in the draft, without building them: after an edit
// in a large block this costs a pass over the block's entries, not a copy of
// the block. Only a doubt (a tagged target, an outcome not the same) builds
// the outcome and compares it whole.
bool producesTarget(const ValuePtr& value, const std::vector<PatchOperation>& operations, const ValuePtr& target,
                    const MemberMap* members = nullptr, const std::vector<std::size_t>* hints = nullptr);

class PatchAccess {
 public:
  static void validate(const PatchOperation& operation) { operation.validate(); }
};

}  // namespace pelvox::internal
